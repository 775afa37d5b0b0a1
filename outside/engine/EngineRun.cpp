// One quantum engine step; see EngineRun.h.
#include "outside/engine/EngineRun.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "CLMacGUI/documents/SafeWrite.h"
#include "CLMacGUI/jobs/MonitorLink.h"
#include "CLMacGUI/jobs/Steps.h"
#include "CLMacGUI/model/CalcSetup.h"
#include "CLMacGUI/model/JobWords.h"
#include "CLMacGUI/model/Psi4Memory.h"
#include "kx/KXStart.h"
#include "kx/PropArchive.h"
#include "outside/engine/EngineJob.h"
#include "outside/engine/ModeSymmetry.h"
#include "outside/engine/MopacEngine.h"
#include "outside/engine/OrbitalArchive.h"
#include "outside/engine/Psi4Engine.h"
#include "platform/system/Processes.h"

extern char** environ;

namespace {

constexpr double kBohrPerAngstrom = 1.889726878;
constexpr int kElementSlots = 104;  // atomic numbers 0..103, as the level's electrons are counted

// The modes' symmetry species in the molecule's point group (at the
// archive's geometry); where the group's species are not named here, the
// engine's own labels, else "A".
std::vector<std::string> modeSpecies(const OrbitalArchive& archive, const std::vector<double>& modes, size_t count,
                                     const std::vector<std::string>& engineLabels) {
    std::vector<double> angstrom;
    for (double bohr : archive.coordinates) angstrom.push_back(bohr / kBohrPerAngstrom);
    std::vector<std::string> species = ModeSymmetrySpecies(archive.atomicNumbers, angstrom, modes, count);
    if (species.size() == count) return species;
    if (engineLabels.size() == count) return engineLabels;
    return std::vector<std::string>(count, "A");
}

constexpr size_t kMaxReadBytes = size_t(1) << 30;
constexpr int kKeptOutputLines = 30;

volatile sig_atomic_t gStopRequested = 0;
void onTerm(int) { gStopRequested = 1; }

std::string slurp(const std::string& path, bool* found = nullptr) {
    std::ifstream in(path, std::ios::binary);
    if (found) *found = bool(in);
    std::string text;
    char buffer[65536];
    while (in && text.size() < kMaxReadBytes) {
        in.read(buffer, sizeof buffer);
        text.append(buffer, size_t(in.gcount()));
    }
    return text;
}

bool writeText(const std::string& path, const std::string& text) {
    return SafeWriteBytes(path.c_str(), text.data(), text.size()) == 0;
}

constexpr size_t kKeptConsoleBytes = 65536;

struct ChildEnd {
    std::string console;   // the last of what it printed on its standard output
    bool started = false;
    bool stopped = false;  // this step was asked to stop
    int exitStatus = -1;   // when it exited
    int signal = 0;        // when a signal ended it
    // The most its process tree held at once (MB), as seen while it ran:
    // the largest sum of the tree's resident sizes, or of one process's
    // own high-water mark where that is larger.
    long peakMB = 0;
};

// A /proc status figure of a process in kB ("VmRSS:", "VmHWM:"); 0 when
// the process is gone.
long procStatusKB(pid_t pid, const char* field) {
    FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "re");
    if (!f) return 0;
    char line[256];
    long kB = 0;
    const size_t length = std::strlen(field);
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, field, length) == 0 && std::sscanf(line + length, "%ld", &kB) == 1) break;
    std::fclose(f);
    return kB;
}

// The processes of the system with their parents, from /proc/<pid>/stat.
std::vector<std::pair<pid_t, pid_t>> processParents() {
    std::vector<std::pair<pid_t, pid_t>> parents;
    DIR* proc = opendir("/proc");
    if (!proc) return parents;
    while (const dirent* entry = readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end) continue;
        FILE* f = std::fopen(("/proc/" + std::string(entry->d_name) + "/stat").c_str(), "re");
        if (!f) continue;
        char text[1024];
        const size_t n = std::fread(text, 1, sizeof text - 1, f);
        std::fclose(f);
        text[n] = '\0';
        const char* close = std::strrchr(text, ')');  // the name may hold blanks and parentheses
        char state = 0;
        long parent = 0;
        if (close && std::sscanf(close + 1, " %c %ld", &state, &parent) == 2) parents.emplace_back(pid_t(pid), pid_t(parent));
    }
    closedir(proc);
    return parents;
}

}  // namespace

ProcessTreeMemory ProcessTreeMemoryKB(pid_t root) {
    std::vector<pid_t> tree{root};
    const std::vector<std::pair<pid_t, pid_t>> parents = processParents();
    for (size_t k = 0; k < tree.size(); ++k)
        for (const auto& [pid, parent] : parents)
            if (parent == tree[k] && pid != root) tree.push_back(pid);
    ProcessTreeMemory memory;
    for (pid_t pid : tree) {
        memory.residentKB += procStatusKB(pid, "VmRSS:");
        memory.largestHighWaterKB = std::max(memory.largestHighWaterKB, procStatusKB(pid, "VmHWM:"));
    }
    return memory;
}

namespace {

// Reads what was added to a file since offset (at most a megabyte a call).
std::string readAddedText(const std::string& path, off_t* offset) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "";
    std::string text;
    char buffer[65536];
    ssize_t n;
    while (text.size() < (size_t(1) << 20) && (n = pread(fd, buffer, sizeof buffer, *offset)) > 0) {
        text.append(buffer, size_t(n));
        *offset += n;
    }
    close(fd);
    return text;
}

// Runs program with argv in folder, its environment ours plus extra, and
// waits; a TERM to this program is passed on (KILL ten seconds later).
// While it runs, its output file engineOutput (in folder) is followed and
// the progress file kept up to date.
ChildEnd runChild(const std::string& program, const std::vector<std::string>& args, const std::string& folder,
                  const std::vector<std::string>& extraEnvironment, const char* engineOutput,
                  EngineProgress* progressSoFar = nullptr) {
    // Ours less what extra sets: the first of two equal names is the one a program reads.
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
        bool replaced = false;
        for (const std::string& x : extraEnvironment)
            if (std::strncmp(*e, x.c_str(), x.find('=') + 1) == 0) replaced = true;
        if (!replaced) environment.push_back(*e);
    }
    for (const std::string& e : extraEnvironment) environment.push_back(e);
    std::vector<const char*> envp, argv;
    for (const std::string& e : environment) envp.push_back(e.c_str());
    envp.push_back(nullptr);
    argv.push_back(program.c_str());
    for (const std::string& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    struct sigaction term = {};
    term.sa_handler = onTerm;
    sigaction(SIGTERM, &term, nullptr);
    ChildEnd end;
    pid_t child = 0;
    int console = -1;
    unlink((folder + kEngineProgressFile).c_str());
    if (OVSpawnProcess(program.c_str(), argv.data(), envp.data(), folder.c_str(), &child, &console) != noErr) return end;
    end.started = true;
    fcntl(console, F_SETFL, fcntl(console, F_GETFL) | O_NONBLOCK);
    EngineProgress ownProgress;
    EngineProgress& progress = progressSoFar ? *progressSoFar : ownProgress;
    std::string shown;
    off_t outputRead = 0;
    time_t lastLook = 0;
    auto tick = [&]() {
        const ProcessTreeMemory memory = ProcessTreeMemoryKB(child);
        end.peakMB = std::max(end.peakMB, std::max(memory.residentKB, memory.largestHighWaterKB) / 1024);
        char buffer[8192];
        ssize_t n;
        while ((n = read(console, buffer, sizeof buffer)) > 0) {
            end.console.append(buffer, size_t(n));
            if (end.console.size() > 2 * kKeptConsoleBytes) end.console.erase(0, end.console.size() - kKeptConsoleBytes);
        }
        if (time(nullptr) == lastLook) return;  // the output is looked at once a second
        lastLook = time(nullptr);
        progress.Feed(readAddedText(folder + engineOutput, &outputRead));
        std::string text = progress.Text();
        if (text != shown && writeText(folder + kEngineProgressFile, text + "\n")) shown = text;
    };
    int status = 0;
    OVWaitStartedProcessPolling(child, &gStopRequested, 10, tick, &status, &end.stopped);
    struct rusage usage = {};
    // A run too short to be seen running takes the children's rusage,
    // which may count this program's own size.
    if (end.peakMB == 0 && getrusage(RUSAGE_CHILDREN, &usage) == 0) end.peakMB = long(usage.ru_maxrss / 1024);
    lastLook = 0;  // the last word of a short run too
    tick();
    close(console);
    if (WIFEXITED(status)) end.exitStatus = WEXITSTATUS(status);
    else if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
    return end;
}

std::string header(const EngineJob& job, const EngineLevel& level, const char* engine) {
    std::string text = " ov_engine: " + level.pretty + " with " + engine + "\n";
    text += " Keywords: " + job.keywords + "\n";
    text += " Atoms: " + std::to_string(job.atoms.size()) + "  Charge: " + std::to_string(job.charge) +
            "  Multiplicity: " + std::to_string(job.multiplicity) + "\n\n";
    return text;
}

EngineOutcome fail(int status, const std::string& message) { return EngineOutcome{status, message}; }

// The output of a failed step: the header, the reason, the engine's last lines.
EngineOutcome failWithOutput(const std::string& folder, const std::string& head, const std::string& engineOutput,
                             int status, const std::string& message, const std::string& console = "") {
    std::string text = head + " " + message + "\n";
    if (!engineOutput.empty())
        text += "\n Last lines of the engine's output:\n" + LastLines(engineOutput, kKeptOutputLines);
    if (!console.empty()) text += "\n Last lines it printed:\n" + LastLines(console, kKeptOutputLines);
    writeText(folder + "output", text);
    return fail(status, message);
}

// Why a child run did not end well, naming the engine; "" when it did.
std::string childFailure(const ChildEnd& end, const char* engine, const std::string& output) {
    if (end.stopped) return std::string(engine) + " was stopped.";
    if (end.signal) {
        if (end.signal == SIGKILL && (output.find("MemoryError") != std::string::npos ||
                                      output.find("bad_alloc") != std::string::npos))
            return std::string(engine) + " ran out of memory.";
        return std::string(engine) + " was killed by signal " + std::to_string(end.signal) + ".";
    }
    if (output.find("MemoryError") != std::string::npos || output.find("std::bad_alloc") != std::string::npos)
        return std::string(engine) + " ran out of memory.";
    if (end.exitStatus != 0) return std::string(engine) + " ended with status " + std::to_string(end.exitStatus) + ".";
    return "";
}

// The processor time counters of /proc/stat's "cpu" line: idle (idle and
// waiting for input) and all. False when they cannot be read.
bool processorTimes(unsigned long long* idle, unsigned long long* all) {
    std::ifstream in("/proc/stat");
    std::string name;
    unsigned long long value = 0;
    if (!(in >> name) || name != "cpu") return false;
    *idle = *all = 0;
    for (int k = 0; k < 8 && in >> value; ++k) {
        *all += value;
        if (k == 3 || k == 4) *idle += value;  // idle, iowait
    }
    return *all > 0;
}

// The processor time this process's threads have used (user and system),
// in the units of /proc/stat; 0 when it cannot be read.
unsigned long long ownProcessorTime() {
    std::ifstream in("/proc/self/stat");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t nameEnd = text.rfind(')');
    if (nameEnd == std::string::npos) return 0;
    std::istringstream fields(text.substr(nameEnd + 1));
    unsigned long long used = 0, value = 0;
    std::string field;
    for (int k = 3; k <= 15 && fields >> field; ++k)  // fields 14 and 15: utime, stime
        if (k >= 14 && std::sscanf(field.c_str(), "%20llu", &value) == 1) used += value;
    return used;
}

// How many processors were idle over a quarter of a second, counting those
// this process used as free (its library threads may spin while it waits);
// -1 when not known.
int idleProcessors(int processors) {
    unsigned long long idle0, all0, idle1, all1;
    if (!processorTimes(&idle0, &all0)) return -1;
    const unsigned long long own0 = ownProcessorTime();
    usleep(250000);
    const unsigned long long own1 = ownProcessorTime();
    if (!processorTimes(&idle1, &all1) || all1 <= all0 || idle1 < idle0) return -1;
    const unsigned long long free = std::min(all1 - all0, idle1 - idle0 + (own1 >= own0 ? own1 - own0 : 0));
    return int(double(processors) * double(free) / double(all1 - all0) + 0.5);
}

// This step's threads: each list the monitor runs is one job at a time.
int engineThreads() {
    const int processors = int(MPProcessors());
    return EngineThreadShare(processors, MonitorListsRunning(), idleProcessors(processors));
}

// The folder of psi4's basis library.
std::string psi4BasisFolder(const std::string& psi4) {
    if (const char* data = std::getenv("PSIDATADIR")) return std::string(data) + "/basis";
    char real[PATH_MAX];
    std::string path = realpath(psi4.c_str(), real) ? real : psi4;
    std::string bin = path.substr(0, path.rfind('/'));
    return bin.substr(0, bin.rfind('/')) + "/share/psi4/basis";
}

void addThermo(PropDict* dict, const std::string& name, double value) {
    add2propCg(dict, name.c_str(), 1, 1, kPropValue, &value, nullptr);
}

// The vibrational, rotational and translational entropies psi4 printed,
// cal/(mol K).
void addEntropies(PropDict* dict, const std::string& output) {
    const struct {
        const char* label;
        const char* name;
    } rows[] = {{"Translational S", "S_TRAN"}, {"Rotational S", "S_ROT"}, {"Vibrational S", "S_VIB"}};
    for (const auto& row : rows) {
        size_t at = output.rfind(row.label);
        if (at == std::string::npos) continue;
        double value = 0;
        if (std::sscanf(output.c_str() + at + std::strlen(row.label), "%lf", &value) == 1) addThermo(dict, row.name, value);
    }
}

// The property archive's text.
std::string propArchiveText(PropDict* dict) {
    char* buffer = nullptr;
    size_t size = 0;
    FILE* memory = open_memstream(&buffer, &size);
    if (!memory) return "";
    int count = 0;
    writePropArc(dict, memory, &count);
    std::fclose(memory);
    std::string text = count >= 0 && buffer ? std::string(buffer, size) : "";
    std::free(buffer);
    return text;
}

// The step's files, each whole or not at all; the dictionary is emptied.
EngineOutcome writeResults(const std::string& folder, const OrbitalArchive& archive, PropDict* dict,
                           const std::string& output, const char* engine) {
    std::string proparc = propArchiveText(dict);
    deletePropDict(dict);
    if (proparc.empty() || !writeText(folder + "archive", WriteOrbitalArchive(archive)) ||
        !writeText(folder + "proparc", proparc) || !writeText(folder + "output", output))
        return fail(kEngineFailed, std::string("The results of ") + engine + " could not be written.");
    return fail(kEngineDone, "Successful completion");
}

}  // namespace

void EngineProgress::Feed(const std::string& more) {
    partial_ += more;
    size_t begin = 0, newline;
    while ((newline = partial_.find('\n', begin)) != std::string::npos) {
        readLine(partial_.substr(begin, newline - begin));
        begin = newline + 1;
    }
    partial_.erase(0, begin);
    if (partial_.size() > 4096) partial_.clear();  // no line of interest is that long
}

void EngineProgress::readLine(const std::string& line) {
    int number = 0;
    double heat = 0;
    size_t at;
    if (line.find("OPTKING") != std::string::npos && line.find("for geometry optimizations") != std::string::npos) {
        ++geometryStep_;
        scfIteration_ = -1;
    } else if ((at = line.find(" iter ")) != std::string::npos && line.find('@') < at &&
               std::sscanf(line.c_str() + at + 6, "%d:", &number) == 1) {
        scfIteration_ = number;
    } else if (std::sscanf(line.c_str(), " STEP: %d", &number) == 1) {
        forceStep_ = number;
    } else if (std::sscanf(line.c_str(), " ITERATION %d PLS=", &number) == 1) {
        scfIteration_ = number;  // MOPAC's SCF (its PL keyword)
    } else if (std::sscanf(line.c_str(), " CYCLE: %d", &number) == 1) {
        cycle_ = number;
        scfIteration_ = -1;
        if ((at = line.find("HEAT:")) != std::string::npos && std::sscanf(line.c_str() + at + 5, "%lf", &heat) == 1)
            heat_ = heat;
    }
}

std::string EngineProgress::Text() const {
    char text[128] = "";
    if (forceStep_ > 0)
        std::snprintf(text, sizeof text, "Force constants, step %d", forceStep_);
    else if (cycle_ > 0 && scfIteration_ >= 0)
        std::snprintf(text, sizeof text, "Cycle %d, heat of formation %.2f kcal/mol, SCF iteration %d", cycle_,
                      heat_, scfIteration_);
    else if (cycle_ > 0)
        std::snprintf(text, sizeof text, "Cycle %d, heat of formation %.2f kcal/mol", cycle_, heat_);
    else if (geometryStep_ > 0 && scfIteration_ >= 0)
        std::snprintf(text, sizeof text, "Geometry step %d, SCF iteration %d", geometryStep_ + 1, scfIteration_);
    else if (geometryStep_ > 0)
        std::snprintf(text, sizeof text, "Geometry step %d", geometryStep_);
    else if (scfIteration_ >= 0)
        std::snprintf(text, sizeof text, "SCF iteration %d", scfIteration_);
    return text;
}

int EngineThreadShare(int processors, int jobsRunning, int idleProcessors) {
    int share = processors / std::max(1, jobsRunning);
    if (idleProcessors >= 0) share = std::min(share, idleProcessors);
    return std::max(1, share);
}

int MonitorListsRunning() {
    ListPIDRec lists[kListPIDTableMax];
    int count = 0, running = 0;
    if (ReadListPIDTable(lists, &count) != 0) return 0;
    for (int i = 0; i < count && i < kListPIDTableMax; ++i)
        if (lists[i].key > 1 && lists[i].state == kListReleased &&
            (kill(pid_t(lists[i].key), 0) == 0 || errno == EPERM))
            ++running;
    return running;
}

std::string LastLines(const std::string& text, int count) {
    size_t at = text.size();
    if (at && text[at - 1] == '\n') --at;
    for (int n = 0; n < count && at != std::string::npos && at > 0; ++n) at = text.rfind('\n', at - 1);
    std::string tail = at == std::string::npos || at == 0 ? text : text.substr(at + 1);
    if (!tail.empty() && tail.back() != '\n') tail += '\n';
    return tail;
}

namespace {

// The UV-vis spectrum properties of excited singlets: UVVIS_WAVELENGTH
// (nm) and UVVIS_INTENSITY (oscillator strength), one row each, in the
// order given (ascending energy), as the spectra read them.
void addSpectrum(PropDict* dict, const std::vector<double>& wavelengths, const std::vector<double>& strengths) {
    if (wavelengths.empty() || wavelengths.size() != strengths.size()) return;
    add2propCg(dict, "UVVIS_WAVELENGTH", int(wavelengths.size()), 1, kPropVector, wavelengths.data(), nullptr);
    add2propCg(dict, "UVVIS_INTENSITY", int(strengths.size()), 1, kPropVector, strengths.data(), nullptr);
}

constexpr double kNanometreElectronVolts = 1239.841984;  // hc: wavelength (nm) x energy (eV)
constexpr double kNanometreHartree = 45.56335253;         // the same with the energy in hartree

// Removes what psi4's processes of a job pass on to each other: a job
// starts from its input, never from another run's work.
void removePsi4Work(const std::string& folder) {
    for (const char* file : {kPsi4Work, kPsi4Process}) unlink((folder + file).c_str());
    if (DIR* dir = opendir(folder.c_str())) {
        std::vector<std::string> carried;
        while (const dirent* entry = readdir(dir))
            if (std::strncmp(entry->d_name, kPsi4CarriedPrefix, std::strlen(kPsi4CarriedPrefix)) == 0)
                carried.push_back(entry->d_name);
        closedir(dir);
        for (const std::string& name : carried) unlink((folder + name).c_str());
    }
}

EngineOutcome runPsi4(const std::string& folder, const EngineJob& job, const EngineLevel& level) {
    std::string head = header(job, level, "psi4");
    std::string psi4;
    if (!OVFindProgram("psi4", &psi4))
        return failWithOutput(folder, head, "", kEngineNotAvailable, "psi4 is not installed on this system.");
    std::string basisFile = psi4BasisFolder(psi4) + "/" + Psi4BasisFileName(level.basis);
    struct stat info;
    if (stat(basisFile.c_str(), &info) != 0)
        return failWithOutput(folder, head, "", kEngineNotAvailable, level.pretty + " is not available on this system");
    Psi4Limits limits;
    limits.memoryMB = JobMemoryLimitMB() > 0 ? JobMemoryLimitMB() : kPsi4DefaultMemoryMB;
    std::string missing;
    limits.basisFunctions = Psi4BasisFunctionCount(slurp(basisFile), job.atoms, &missing);
    const long setting = Psi4MemorySettingMB(limits.memoryMB);
    const Psi4JobParts parts = Psi4JobPartsFor(job, limits.basisFunctions, setting);
    limits.threads = Psi4ThreadsWithinSetting(limits.basisFunctions, setting, engineThreads(), parts);
    std::string error;
    std::string input = MakePsi4Input(job, level, limits, &error);
    if (input.empty()) return failWithOutput(folder, head, "", kEngineBadInput, error);
    removePsi4Work(folder);
    for (const char* stale : {kPsi4Output, kPsi4Checkpoint, kPsi4Results}) unlink((folder + stale).c_str());
    if (!writeText(folder + "psi4.in", input))
        return failWithOutput(folder, head, "", kEngineFailed, "The psi4 input could not be written.");
    // psi4's threads are its OpenMP threads (-n); a threaded BLAS called
    // inside them multiplies the threads past the processors, and made a
    // B3LYP job four times slower on 8 threads than on one. The input runs
    // a bounded count of the job's SCFs in each psi4 process and says
    // whether the job goes on in a new one.
    EngineProgress progress;
    std::vector<Psi4Process> processes;
    std::string output, why;
    ChildEnd end;
    long peakMB = 0;  // the most any of the job's psi4 processes held
    for (;;) {
        unlink((folder + kPsi4Process).c_str());
        end = runChild(psi4, {"-n", std::to_string(limits.threads), "-i", "psi4.in", "-o", kPsi4Output}, folder,
                       {"PSI_SCRATCH=" + folder, "OPENBLAS_NUM_THREADS=1"}, kPsi4Output, &progress);
        peakMB = std::max(peakMB, end.peakMB);
        const std::string last = slurp(folder + kPsi4Output);
        if (!processes.empty())
            output += "\n ov_engine: psi4 process " + std::to_string(processes.size() + 1) + " of the job\n\n";
        output += last;
        if (!end.started) break;
        why = childFailure(end, "psi4", last);
        if (!why.empty() && !end.stopped) why = Psi4FailureMessage(why, last, end.console);
        if (!why.empty()) break;
        Psi4Process process;
        why = ReadPsi4Process(slurp(folder + kPsi4Process), &process);
        if (!why.empty()) {
            why = "psi4's results cannot be read: " + why;
            break;
        }
        processes.push_back(process);
        if (!process.more) break;
        if (process.scfs == 0) {  // a process with no room for the next SCF would repeat forever
            why = "psi4 could not go on with the job in a new process.";
            break;
        }
    }
    removePsi4Work(folder);
    if (!end.started) return failWithOutput(folder, head, "", kEngineNotAvailable, "psi4 could not be started.");
    head += Psi4MemoryLine(limits, parts, peakMB);
    head += Psi4ProcessesLine(processes, Psi4MemoryMB(limits.basisFunctions, setting, limits.threads, parts).scfsPerProcess);
    if (!why.empty())
        return failWithOutput(folder, head, output, end.stopped ? kEngineStopped : kEngineFailed, why, end.console);

    Psi4Results results;
    FchkFields fchk;
    OrbitalArchive archive;
    std::string note;
    why = ReadPsi4Results(slurp(folder + kPsi4Results), job.atoms.size(), &results);
    if (why.empty()) why = ReadFchk(slurp(folder + kPsi4Checkpoint), &fchk);
    if (why.empty()) why = ArchiveFromFchk(fchk, &archive, &note);
    if (why.empty() && archive.atomicNumbers.size() != job.atoms.size()) why = "Its atoms are not the job's.";
    if (!why.empty())
        return failWithOutput(folder, head, output, kEngineFailed, "psi4's results cannot be read: " + why, end.console);
    if (level.reference == "rohf" && archive.betaEnergies.empty() && !archive.shells.empty()) {
        // One set of orbitals for both spins: the beta set repeats it, so
        // readers fill the open shells as alpha.
        archive.betaEnergies = archive.alphaEnergies;
        archive.betaOrbitals = archive.alphaOrbitals;
    }
    archive.titleLine = "OrvantaModel archive: " + level.pretty + " by psi4";
    archive.descriptionLine = level.task == EngineTask::kEnergy ? "Single point" : "Optimised geometry";
    archive.method = level.method;
    archive.basis = level.basis;
    archive.orbitalSetName = "psi4";
    archive.energyKnown = true;
    archive.energies[0] = level.correlated && results.hasScfEnergy ? results.scfEnergy : results.energy;
    archive.energies[1] = level.correlated ? results.energy : 0.0;

    PropDict dict;
    std::string intensityNote;
    AddFchkOrbitalEnergies(fchk, &dict);
    if (results.hasDipole) add2propCg(&dict, "DIPOLE", 1, 3, kPropBlock, results.dipole, nullptr);
    if (!results.mulliken.empty())
        add2propCg(&dict, "MULLIKEN", int(results.mulliken.size()), 1, kPropBlock, results.mulliken.data(), nullptr);
    if (!results.frequencies.empty()) {
        const size_t modes = results.frequencies.size(), width = 1 + 3 * job.atoms.size();
        std::vector<double> values;
        const std::vector<std::string> species = modeSpecies(archive, results.modes, modes, {});
        std::vector<const char*> labels;
        for (const std::string& label : species) labels.push_back(label.c_str());
        for (size_t m = 0; m < modes; ++m) {
            values.push_back(results.frequencies[m]);
            values.insert(values.end(), results.modes.begin() + m * (width - 1),
                          results.modes.begin() + (m + 1) * (width - 1));
        }
        add2propCg(&dict, "VIBFREQ", int(modes), int(width), kPropVibrations, values.data(), labels.data());
        // No intensities is "not known", never zero: the entry is left out.
        if (results.intensities.size() == modes)
            add2propCg(&dict, "IR_INTENS", int(modes), 1, kPropVector, results.intensities.data(), nullptr);
        else
            intensityNote = " No IR intensities: psi4 gives no dipole derivatives at " + level.pretty + ".\n\n";
        for (const auto& t : results.thermo)
            if (t.first == "ZPVE") addThermo(&dict, "ZEROPOINT", t.second * 627.5094740631);
            else if (t.first == "GIBBS_FREE_ENERGY_CORRECTION") addThermo(&dict, "G_THERMO", t.second * 627.5094740631);
        addEntropies(&dict, output);
    }
    if (HasKeyword(job.words, "UVVIS")) {
        if (results.excitations.empty()) {
            deletePropDict(&dict);
            return failWithOutput(folder, head, output, kEngineFailed, "psi4 gave no excited states for the UV-vis spectrum.",
                                  end.console);
        }
        std::vector<double> wavelengths;
        for (double excitation : results.excitations) wavelengths.push_back(kNanometreHartree / excitation);
        addSpectrum(&dict, wavelengths, results.strengths);
        head += " UV-vis: " + std::to_string(wavelengths.size()) +
                " excited singlets by CIS (psi4's determinant CI of the single excitations)\n\n";
    }
    std::string text = head + (level.frequencies ? Psi4NotStationaryNote(output) : "") + intensityNote;
    if (!note.empty()) text += " The archive holds no orbitals: " + note + ".\n\n";
    text += output;
    return writeResults(folder, archive, &dict, text, "psi4");
}

constexpr double kHartreePerKcal = 0.0015936001;

// The archive's first energy of a semi-empirical level: the heat of
// formation in kcal/mol where the archive's readers take it so (AM1, PM3,
// MNDO), else in hartree.
double archiveHeat(const EngineLevel& level, double kcal) {
    for (const char* word : {"AM1", "PM3", "MNDO"})
        if (level.basis.find(word) != std::string::npos) return kcal;
    return kcal * kHartreePerKcal;
}

// MOPAC's refusal of FORCE at a geometry that is not stationary.
constexpr const char* kMopacNotStationary = "GRADIENT IS TOO LARGE TO ALLOW THE FORCE MATRIX";

// The vibrations and thermochemistry of MOPAC's FORCE job (the last of
// its AUX jobs) into the property archive, in the psi4 path's entries and
// units, thermochemistry at kelvin; "" or the reason they cannot be had,
// naming MOPAC.
std::string addMopacVibrations(const std::vector<std::string>& jobs, const OrbitalArchive& archive,
                               const std::string& output, int kelvin, PropDict* dict) {
    if (output.find(kMopacNotStationary) != std::string::npos)
        return "MOPAC gave no frequencies: the geometry is not at a stationary point.";
    AuxFields force;
    std::string why = jobs.size() == 2 ? ReadAux(jobs.back(), &force) : "It holds no vibrations.";
    std::vector<double> geometry;
    for (double bohr : archive.coordinates) geometry.push_back(bohr / kBohrPerAngstrom);
    MopacVibrations v;
    if (why.empty()) why = ReadMopacVibrations(force, geometry, kelvin, &v);
    if (!why.empty()) return "MOPAC's vibrations cannot be read: " + why;
    const size_t modes = v.frequencies.size(), width = 1 + geometry.size();
    std::vector<double> values;
    const std::vector<std::string> species = modeSpecies(archive, v.modes, modes, v.labels);
    std::vector<const char*> labels;
    for (size_t m = 0; m < modes; ++m) {
        values.push_back(v.frequencies[m]);
        values.insert(values.end(), v.modes.begin() + m * (width - 1), v.modes.begin() + (m + 1) * (width - 1));
        labels.push_back(species[m].c_str());
    }
    if (modes > 0) add2propCg(dict, "VIBFREQ", int(modes), int(width), kPropVibrations, values.data(), labels.data());
    if (modes > 0 && v.intensities.size() == modes)
        add2propCg(dict, "IR_INTENS", int(modes), 1, kPropVector, v.intensities.data(), nullptr);
    if (v.hasZeroPoint) addThermo(dict, "ZEROPOINT", v.zeroPoint);
    // The free-energy correction as psi4 gives it: zero-point energy plus
    // thermal enthalpy less T S, from MOPAC's own values at the temperature.
    if (v.hasZeroPoint && v.hasThermo)
        addThermo(dict, "G_THERMO", v.zeroPoint + (v.enthalpy - kelvin * v.entropy) / 1000.0);
    double entropies[3];
    if (ReadMopacEntropies(output, kelvin, entropies)) {
        addThermo(dict, "S_TRAN", entropies[0]);
        addThermo(dict, "S_ROT", entropies[1]);
        addThermo(dict, "S_VIB", entropies[2]);
    }
    return "";
}

// The UV-vis spectrum at a MOPAC level: CIS of the closed shell at the
// job's final geometry, a MOPAC run of its own (mopac_uv.mop) whose active
// space comes from the first job's orbital energies. "" or the reason,
// naming MOPAC; *output gets that run's printed output, *summary a line
// for the step's output.
std::string addMopacSpectrum(const std::string& folder, const std::string& mopac, const EngineJob& job,
                             const EngineLevel& level, const OrbitalArchive& archive, const AuxFields& aux,
                             int threads, PropDict* dict, std::string* output, std::string* summary) {
    const std::vector<double> energies = AuxNumbers(aux, "EIGENVALUES"),
                              occupancies = AuxNumbers(aux, "MOLECULAR_ORBITAL_OCCUPANCIES");
    int occupied = 0;
    for (size_t i = 0; i < occupancies.size(); ++i)
        if (occupancies[i] > 1.5) occupied = int(i) + 1;
    int wantedOccupied = 0, wantedEmpty = 0, active = 0, empty = 0;
    std::string why = MopacCisOrbitalsAsked(job, &wantedOccupied, &wantedEmpty);
    if (!why.empty()) return why;
    if (energies.empty() || occupancies.size() != energies.size() ||
        !MopacCisActiveSpace(energies, occupied, wantedOccupied, wantedEmpty, &active, &empty))
        return "MOPAC gave no orbitals for the UV-vis spectrum of a closed shell.";
    std::vector<double> geometry;
    for (double bohr : archive.coordinates) geometry.push_back(bohr / kBohrPerAngstrom);
    for (const char* stale : {"mopac_uv.out", "mopac_uv.aux", "mopac_uv.arc"}) unlink((folder + stale).c_str());
    if (!writeText(folder + "mopac_uv.mop", MakeMopacSpectrumInput(job, level, geometry, active, empty, threads)))
        return "The MOPAC input of the UV-vis spectrum could not be written.";
    const std::string count = std::to_string(threads);
    ChildEnd end = runChild(mopac, {"mopac_uv.mop"}, folder,
                            {"OPENBLAS_NUM_THREADS=" + count, "OMP_NUM_THREADS=" + count, "OMP_WAIT_POLICY=PASSIVE",
                             "OPENBLAS_THREAD_TIMEOUT=4"},
                            "mopac_uv.out");
    *output = slurp(folder + "mopac_uv.out");
    why = childFailure(end, "MOPAC", *output);
    if (!why.empty()) return why;
    const std::string stop = MopacStopReason(*output);
    if (!stop.empty()) return "MOPAC stopped the UV-vis job: " + stop;
    std::vector<MopacExcitedState> states;
    why = ReadMopacExcitedStates(*output, &states);
    if (!why.empty()) return why;
    std::vector<double> wavelengths, strengths;
    for (const MopacExcitedState& state : states) {
        wavelengths.push_back(kNanometreElectronVolts / state.energyEV);
        strengths.push_back(MopacOscillatorStrength(state));
    }
    addSpectrum(dict, wavelengths, strengths);
    *summary = " UV-vis: " + std::to_string(states.size()) + " excited singlets by CIS over " +
               MopacCisSpaceText(active, empty, occupied, int(energies.size())) + " (MOPAC's state table below)\n\n";
    return "";
}

EngineOutcome runMopac(const std::string& folder, const EngineJob& job, const EngineLevel& level) {
    std::string head = header(job, level, "MOPAC");
    std::string mopac;
    if (!OVFindProgram("mopac", &mopac))
        return failWithOutput(folder, head, "", kEngineNotAvailable, "MOPAC is not installed on this system.");
    // One thread for small jobs; larger ones take their share, with every
    // library told to wait for work without spinning (busy-waiting threads
    // made a thousand orbitals ten times slower on a busy machine).
    const int threads = MopacOrbitalCount(job) >= kMopacThreadedOrbitals ? engineThreads() : 1;
    std::string error;
    std::string input = MakeMopacInput(job, level, &error, threads);
    int unusedOccupied = 0, unusedEmpty = 0;  // the spectrum's orbitals: a refused value stops the job before MOPAC runs
    if (!input.empty() && HasKeyword(job.words, "UVVIS")) error = MopacCisOrbitalsAsked(job, &unusedOccupied, &unusedEmpty);
    if (input.empty() || !error.empty()) return failWithOutput(folder, head, "", kEngineBadInput, error);
    for (const char* stale : {"mopac.out", "mopac.aux", "mopac.arc"}) unlink((folder + stale).c_str());
    if (!writeText(folder + "mopac.mop", input))
        return failWithOutput(folder, head, "", kEngineFailed, "The MOPAC input could not be written.");
    const std::string count = std::to_string(threads);
    ChildEnd end = runChild(mopac, {"mopac.mop"}, folder,
                            {"OPENBLAS_NUM_THREADS=" + count, "OMP_NUM_THREADS=" + count, "OMP_WAIT_POLICY=PASSIVE",
                             "OPENBLAS_THREAD_TIMEOUT=4"},
                            "mopac.out");
    std::string output = slurp(folder + "mopac.out");
    if (!end.started) return failWithOutput(folder, head, "", kEngineNotAvailable, "MOPAC could not be started.");
    std::string why = childFailure(end, "MOPAC", output);
    if (!why.empty())
        return failWithOutput(folder, head, output, end.stopped ? kEngineStopped : kEngineFailed, why, end.console);

    // MOPAC ends with status 0 after errors of its own: its AUX tells. The
    // first job's AUX holds the job's results, a second one the vibrations.
    const std::vector<std::string> jobs = SplitAuxJobs(slurp(folder + "mopac.aux"));
    AuxFields aux;
    why = ReadAux(jobs.empty() ? "" : jobs.front(), &aux);
    std::vector<double> heat = AuxNumbers(aux, "HEAT_OF_FORMATION:KCAL/MOL");
    if (why.empty() && heat.size() != 1) why = "It holds no heat of formation.";
    OrbitalArchive archive;
    std::string note;
    std::vector<int> numbers;
    for (const EngineAtom& a : job.atoms) numbers.push_back(a.z);
    if (why.empty()) why = ArchiveFromAux(aux, numbers, &archive, &note);
    // MOPAC's own words where it stopped the job (a geometry in error, no
    // self-consistence, missing parameters, too many cycles, FORCE away
    // from a stationary point ...), whatever it left.
    const std::string stop = MopacStopReason(output);
    if (!stop.empty())
        return failWithOutput(folder, head, output, kEngineFailed, "MOPAC stopped the job: " + stop, end.console);
    if (!why.empty())
        return failWithOutput(folder, head, output, kEngineFailed, "MOPAC's results cannot be read: " + why, end.console);
    if (level.mopacMethod == "RM1" && !archive.shells.empty()) {
        archive.shells.clear();  // the archive's readers know valence-only cores by AM1, PM3 and MNDO
        note = "the graphics engine has no valence-core rule for RM1";
    }
    archive.titleLine = "OrvantaModel archive: " + level.pretty + " by MOPAC";
    archive.descriptionLine = level.task == EngineTask::kEnergy ? "Single point" : "Optimised geometry";
    archive.method = level.method;
    archive.basis = level.basis;
    archive.charge = job.charge;
    archive.multiplicity = job.multiplicity;
    archive.orbitalSetName = "mopac";
    archive.energyKnown = true;
    archive.energies[0] = archiveHeat(level, heat[0]);

    PropDict dict;
    AddMopacOrbitalEnergies(aux, &dict);
    std::vector<double> dipole = AuxNumbers(aux, "DIP_VEC:DEBYE"), charges = AuxNumbers(aux, "ATOM_CHARGES");
    if (dipole.size() == 3) add2propCg(&dict, "DIPOLE", 1, 3, kPropBlock, dipole.data(), nullptr);
    if (charges.size() == job.atoms.size())
        add2propCg(&dict, "MULLIKEN", int(charges.size()), 1, kPropBlock, charges.data(), nullptr);
    if (level.frequencies) {
        std::string unused;  // the input was made, so the temperature was taken
        const int kelvin = MopacTemperature(job, &unused);
        why = addMopacVibrations(jobs, archive, output, kelvin, &dict);
        if (!why.empty()) {
            deletePropDict(&dict);
            return failWithOutput(folder, head, output, kEngineFailed, why, end.console);
        }
        head += " Thermochemistry at " + std::to_string(kelvin) + " K\n\n";
    }
    std::string spectrumOutput;
    if (HasKeyword(job.words, "UVVIS")) {
        std::string summary;
        why = addMopacSpectrum(folder, mopac, job, level, archive, aux, threads, &dict, &spectrumOutput, &summary);
        if (!why.empty()) {
            deletePropDict(&dict);
            return failWithOutput(folder, head, spectrumOutput.empty() ? output : spectrumOutput, kEngineFailed, why);
        }
        head += summary;
    }
    std::string text = head;
    if (!note.empty()) text += " The archive holds no orbitals: " + note + ".\n\n";
    return writeResults(folder, archive, &dict, text + output + spectrumOutput, "MOPAC");
}

}  // namespace

namespace {

// The text of the psi4 basis file a job's level names; "" when psi4 or
// the file is not here (the run then says so).
std::string psi4BasisText(const EngineLevel& level) {
    std::string psi4;
    if (!OVFindProgram("psi4", &psi4)) return "";
    return slurp(psi4BasisFolder(psi4) + "/" + Psi4BasisFileName(level.basis));
}

}  // namespace

std::string EngineMemoryRefusal(const EngineJob& job, const EngineLevel& level, long limitMB, long machineMB,
                                const std::string& basisText, const std::string& limitFile) {
    if (machineMB <= 0) return "";
    if (level.engine == EngineKind::kMopac) {
        // MOPAC has no limit of its own: it takes what its matrices need.
        const long orbitals = MopacOrbitalCount(job), needed = MopacMemoryMB(orbitals);
        const long mayUse = limitMB > 0 ? limitMB : machineMB;
        if (needed <= mayUse && needed <= machineMB) return "";
        return JobMemoryRefusal(needed, std::to_string(orbitals) + " orbitals", mayUse, machineMB, limitFile);
    }
    if (level.engine != EngineKind::kPsi4 || basisText.empty()) return "";
    std::string missing;
    const long functions = Psi4BasisFunctionCount(basisText, job.atoms, &missing);
    if (functions <= 0) return "";  // psi4 itself names an element its basis lacks
    int32_t counts[kElementSlots] = {};
    for (const EngineAtom& a : job.atoms)
        if (a.z > 0 && a.z < kElementSlots) ++counts[a.z];
    return Psi4JobMemoryRefusal(job.keywords.c_str(), job.multiplicity, job.charge, counts, kElementSlots, functions,
                                limitMB, machineMB, limitFile);
}

namespace {

// Whether a refusal is that of a value outside its range (JobWordNumber):
// an input the step cannot use rather than a level or word it lacks.
bool valueRefused(const EngineJob& job, const std::string& refusal) {
    for (const std::vector<std::string>* words : {&job.words, &job.propertyWords})
        for (const std::string& w : *words) {
            double number = 0;
            std::string why;
            if (!JobWordNumber(w, &number, &why) && why == refusal) return true;
        }
    return false;
}

}  // namespace

EngineOutcome ReadEngineStep(const std::string& inputText, EngineJob* job, EngineLevel* level, std::string* output) {
    std::string why = ReadEngineJob(inputText, job);
    if (!why.empty()) {
        *output = " ov_engine: " + why + "\n";
        return fail(kEngineBadInput, why);
    }
    *level = ChooseEngineLevel(*job);
    if (level->engine == EngineKind::kNone) {
        *output = header(*job, *level, "no engine") + " " + level->refusal + "\n";
        return fail(valueRefused(*job, level->refusal) ? kEngineBadInput : kEngineNotAvailable, level->refusal);
    }
    // The charge and multiplicity the level's electrons cannot make, as
    // the dialogs and the run-list program refuse them.
    int32_t counts[kElementSlots] = {};
    for (const EngineAtom& a : job->atoms)
        if (a.z > 0 && a.z < kElementSlots) ++counts[a.z];
    const std::string impossible =
        JobRefusal(job->title.c_str(), job->keywords.c_str(), PropertyKeywordsOf(*job).c_str(), counts, kElementSlots,
                   job->charge, job->multiplicity);
    if (!impossible.empty()) {
        *output = header(*job, *level, level->engine == EngineKind::kMopac ? "MOPAC" : "psi4") + " " + impossible + "\n";
        return fail(kEngineNotAvailable, impossible);
    }
    const std::string tooLarge =
        EngineMemoryRefusal(*job, *level, JobMemoryLimitMB(), MachineMemoryMB(),
                            level->engine == EngineKind::kPsi4 ? psi4BasisText(*level) : "", JobMemoryLimitFile());
    if (!tooLarge.empty()) {
        *output = header(*job, *level, level->engine == EngineKind::kMopac ? "MOPAC" : "psi4") + " " + tooLarge + "\n";
        return fail(kEngineNotAvailable, tooLarge);
    }
    return fail(kEngineDone, "");
}

EngineOutcome RunEngineStep(const std::string& folderArg) {
    char real[PATH_MAX];
    if (!realpath(folderArg.c_str(), real)) return fail(kEngineBadInput, "The job's folder cannot be found.");
    const std::string folder = std::string(real) + "/";
    bool found = false;
    std::string text = slurp(folder + "input", &found);
    if (!found) {
        writeText(folder + "output", " ov_engine: The job's input could not be read.\n");
        return fail(kEngineBadInput, "The job's input could not be read.");
    }
    EngineJob job;
    EngineLevel level;
    std::string output;
    EngineOutcome read = ReadEngineStep(text, &job, &level, &output);
    if (read.status == kEngineBadInput) {
        writeText(folder + "output", output);
        return read;
    }
    // The job monitor's test step: wait as a long engine step would.
    for (const std::string& w : job.words)
        if (w.compare(0, 14, "SPIN_AND_WATCH") == 0) {
            double seconds = w.size() > 15 && w[14] == '=' ? std::atof(w.c_str() + 15) : 0;
            if (spin_and_watch(seconds > 0 ? seconds : 0, 2) != 0) return fail(kEngineStopped, "The monitor test step was stopped.");
        }
    if (read.status != kEngineDone) {
        writeText(folder + "output", output);
        return read;
    }
    if (level.engine == EngineKind::kMopac) return runMopac(folder, job, level);
    return runPsi4(folder, job, level);
}
