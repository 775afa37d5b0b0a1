// ov_batcher (stand-in for the run-list program): runs the jobs of a
// submitted list package, one molecule after another.
//
//   ov_batcher <list> -g <app pid> -r <choice> -m <monitor port>
//       the launcher the application starts: asks the monitor to run the
//       list (RUNLST) and ends; the run is the monitor's child, so the
//       monitor window may stop it.
//   ov_batcher -x <list> -g <app pid> -r <choice> -m <monitor port>
//       the run itself (started by the monitor); it waits "Pending" until
//       its state in the list table lets it run.
//
// Per molecule document: its command list is composed from what the
// document holds (CmdList5); a molecule with work to do is split into a
// mkdtemp folder "<name>_Fld.XXXXXX" of the private folder, its commands
// run there as PlanCommandList says (the main step and pre-optimisations
// with their own keywords: RunMechanics ov_mechanics, other engine steps
// ov_engine; RunGraphics ov_graphics of P4/ or G3/; archive commands as
// file operations), and the folder is merged back into the document (written
// through a temporary file and renamed). Every step is a child started
// without a shell; its record in the monitor database carries its pid.
// The monitor hears SETREC for each record, MOLEND for each molecule,
// OUTPUT for the output files and LSTEND at the end.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "CLMacGUI/documents/CmdList.h"
#include "CLMacGUI/documents/FileHelpers.h"
#include "CLMacGUI/documents/HostParamsPath.h"
#include "CLMacGUI/documents/JobFolder.h"
#include "CLMacGUI/documents/ListPackage.h"
#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/jobs/CommandList.h"
#include "CLMacGUI/jobs/MonitorLink.h"
#include "CLMacGUI/jobs/Submit.h"
#include "CLMacGUI/jobs/Xaction.h"
#include "CLMacGUI/documents/AppFolders.h"
#include "kx/KXStart.h"
#include "outside/batcher/Batcher.h"
#include "outside/engine/EngineJob.h"
#include "outside/engine/EngineRun.h"
#include "platform/system/Processes.h"

extern char** environ;

namespace {

constexpr int kCommandListSize = 65536;
constexpr int kNoNewTasks = 109;

volatile sig_atomic_t gStop = 0;
void onTerm(int) { gStop = 1; }

struct Run {
    std::string list;    // the list document path as submitted
    std::string choice;  // back-end choice (P4, G3, ...)
    std::string port;    // the monitor's port
    int guiPid = 0;
    std::string shared;  // SharedSupport: the folder of this program
    std::string binDir;  // engines (SetBinaryDirectory, else shared)
    std::string folder;  // private folder
    std::string tag;     // list tag of the database keys
    FILE* log = nullptr;
};

void note(Run& run, const char* format, ...) __attribute__((format(printf, 2, 3)));
void note(Run& run, const char* format, ...) {
    if (!run.log) return;
    va_list args;
    va_start(args, format);
    std::fprintf(run.log, "[BAT %d]%ld: ", int(getpid()), long(time(nullptr)));
    std::vfprintf(run.log, format, args);
    std::fputc('\n', run.log);
    std::fflush(run.log);
    va_end(args);
}

void tell(Run& run, const char* verb, const std::string& payload) {
    std::string body = std::to_string(run.guiPid) + "|" + payload + "\n";
    if (SendXactionToSocketNoWait("127.0.0.1", run.port.c_str(), verb, body.data(), body.size()))
        note(run, "%s not delivered to the monitor", verb);
}

std::string clockText() {
    timeval now;
    gettimeofday(&now, nullptr);
    return std::to_string(long(now.tv_sec)) + "~" + std::to_string(long(now.tv_usec));
}

// cpu: the processor time of an ended record ("s~us"), or "".
void record(Run& run, int molecule, int step, const std::string& description, const char* status,
            const std::string& start, const std::string& end, pid_t pid, pid_t parent,
            const std::string& progress = "", const std::string& cpu = "") {
    std::string pidText = std::to_string(int(pid)), parentText = std::to_string(int(parent));
    std::vector<const char*> chosen = {"DESC", description.c_str(), "JSTAT", status, "WSTART", start.c_str()};
    if (!progress.empty()) chosen.insert(chosen.end(), {"DESC2", progress.c_str()});
    if (!end.empty()) chosen.insert(chosen.end(), {"WEND", end.c_str()});
    if (!cpu.empty()) chosen.insert(chosen.end(), {"CPU", cpu.c_str()});
    if (pid) chosen.insert(chosen.end(), {"PID", pidText.c_str()});
    if (parent) chosen.insert(chosen.end(), {"PARPID", parentText.c_str()});
    std::string key = MonitorRecordKey(run.tag.c_str(), int(getpid()), molecule, step);
    tell(run, "SETREC", MonitorRecordLine(key, chosen.data(), int(chosen.size() / 2)));
}

std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';  // as parseString reads them
        out += c;
    }
    return out + "\"";
}

std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool writeText(const std::string& path, const std::string& text) {
    std::string temp = path + ".tmp";
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = write(fd, text.data(), text.size()) == ssize_t(text.size()) && fsync(fd) == 0;
    close(fd);
    return ok && rename(temp.c_str(), path.c_str()) == 0;
}

bool copyFile(const std::string& from, const std::string& to) {
    struct stat info;
    if (lstat(from.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    return writeText(to, slurp(from));
}

// The first number of the return-code file, or fallback when there is none.
int retCodeOf(const std::string& folder, int fallback) {
    std::string text = slurp(folder + "/ret_code");
    int code = 0;
    return std::sscanf(text.c_str(), "%d", &code) == 1 ? code : fallback;
}

// Runs one engine step as a child and waits for it. 0 when it ended with
// status 0 and its return code says 0.
int runProgram(Run& run, const std::string& program, const std::string& folder, int molecule, int step,
               const std::string& description) {
    struct stat info;
    if (stat(program.c_str(), &info) != 0 || !(info.st_mode & S_IXUSR)) {
        writeText(folder + "/ret_code", " -43 0   0 ov_batcher\nThe program " +
                                            program.substr(program.rfind('/') + 1) + " is not installed.\n");
        record(run, molecule, step, description, "Failed", clockText(), clockText(), 0, 0);
        return -43;
    }
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "ORVA_EXEC=", 10) != 0) environment.push_back(*e);
    environment.push_back("ORVA_EXEC=" + program.substr(0, program.rfind('/')));
    std::vector<const char*> envp;
    for (const std::string& e : environment) envp.push_back(e.c_str());
    envp.push_back(nullptr);
    // The provisional return code an engine writes at its start, written
    // here first: a step that dies before it gets that far says so too.
    const std::string name = program.substr(program.rfind('/') + 1);
    char provisional[512];
    std::snprintf(provisional, sizeof provisional,
                  " %4d %d %3d %s (This should be rewritten when task finishes)\n"
                  " Job terminated via a system signal, see output.\n",
                  125, 0, 0, name.c_str());
    writeText(folder + "/ret_code", provisional);
    std::string dirArg = folder + "/";
    const char* argv[] = {program.c_str(), "-d", dirArg.c_str(), nullptr};
    pid_t child = 0;
    const std::string start = clockText();
    const timeval cpuBefore = ChildrenCpuTime();
    if (OVSpawnProcess(program.c_str(), argv, envp.data(), folder.c_str(), &child, nullptr) != noErr) {
        record(run, molecule, step, description, "Failed", start, clockText(), 0, 0);
        return -1;
    }
    note(run, "step %s runs as %d", description.c_str(), int(child));
    record(run, molecule, step, description, "In Progress", start, "", child, getpid());
    // A stopped list stops its step: TERM first, KILL when the step has not
    // ended five seconds later. What the engine says of its progress goes
    // to the step's record as its second line.
    int status = 0;
    std::string progress;
    time_t lastLook = 0;
    auto tick = [&]() {
        if (time(nullptr) == lastLook) return;
        lastLook = time(nullptr);
        std::string now = slurp(folder + "/progress");
        if (now.size() > 200) return;  // not a progress line
        while (!now.empty() && (now.back() == '\n' || now.back() == '\r')) now.pop_back();
        if (now.empty() || now == progress) return;
        progress = now;
        record(run, molecule, step, description, "In Progress", start, "", child, getpid(), progress);
    };
    if (OVWaitStartedProcessPolling(child, &gStop, 5, tick, &status, nullptr) != noErr)
        note(run, "step %d could not be waited for", int(child));
    bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!WIFEXITED(status)) {
        note(run, "step %d ended on signal %d", int(child), WTERMSIG(status));
        // The engines' own logs (psi4's and MOPAC's output) tell how far it got.
        const BatcherKilledStep files = KilledStepFiles(
            name, WTERMSIG(status), slurp(folder + "/output"),
            {{"psi4.out", slurp(folder + "/psi4.out")}, {"mopac.out", slurp(folder + "/mopac.out")}});
        writeText(folder + "/ret_code", files.retCode);
        writeText(folder + "/output", files.output);
    } else if (slurp(folder + "/ret_code") == provisional) {
        // A program that ended without its own return code: its exit status.
        char code[512];
        std::snprintf(code, sizeof code, " %4d %d %3d %s\n%s\n", WEXITSTATUS(status), 0, 0, name.c_str(),
                      ok ? "Successful completion" : "Error Occurred, see output for details");
        writeText(folder + "/ret_code", code);
    }
    // A step that was killed could not end its own children (psi4, MOPAC):
    // they end here, before its folder is merged back and removed. Only a
    // group of this program's own: never one it merely belongs to.
    if (int left = getpgrp() == getpid() ? EndLeftoverProcesses(getpgrp(), getpid(), 2000) : 0)
        note(run, "step %d left %d processes running; they were ended", int(child), left);
    // A step that died keeps its provisional return code (125).
    int code = retCodeOf(folder, ok ? 0 : 125);
    record(run, molecule, step, description, ok && code == 0 ? "Completed" : "Failed", start, clockText(), 0, 0,
           progress, ChildrenCpuSince(cpuBefore));
    return ok && code == 0 ? 0 : (code ? code : -1);
}

// The job's first refusal, before any step runs: a main engine step whose
// level no engine here has, or whose input cannot be used, ends the job
// with the engine's own status, reason and output.
int refuseBeforeRunning(const std::string& folder, const std::string& input,
                        const std::vector<BatcherStep>& steps, const std::vector<BatcherPlanItem>& plan,
                        std::string* command) {
    for (size_t k = 0; k < steps.size(); ++k) {
        if (plan[k].action != BatcherAction::kMainStep || std::strcmp(BatcherProgramFor(steps[k].command), "ov_engine"))
            continue;
        EngineJob job;
        EngineLevel level;
        std::string output;
        EngineOutcome outcome = ReadEngineStep(InputWithKeywords(input, plan[k].keywords), &job, &level, &output);
        if (outcome.status == kEngineDone) return 0;
        *command = steps[k].command;
        char code[64];
        std::snprintf(code, sizeof code, " %4d %d %3d %s\n", outcome.status, 0, 0, "ov_engine");
        writeText(folder + "/output", output);
        writeText(folder + "/ret_code", code + outcome.message + "\n");
        return outcome.status;
    }
    return 0;
}

// Carries out the command list in folder. 0, or the first failing status.
int runCommands(Run& run, const std::vector<BatcherStep>& steps, const std::string& folder, int molecule,
                bool* keepFolder) {
    std::string binDir = run.binDir;
    int number = 0;
    const std::vector<BatcherPlanItem> plan = PlanCommandList(steps);
    // The job's input as its document gives it; every program step gets it
    // with its own keywords, and a pre-optimisation passes its geometry on.
    std::string input = slurp(folder + "/input");
    std::string refusedStep;
    if (int refused = refuseBeforeRunning(folder, input, steps, plan, &refusedStep)) {
        record(run, molecule, 1, refusedStep, "Failed", clockText(), clockText(), 0, 0);
        return refused;
    }
    for (size_t k = 0; k < steps.size(); ++k) {
        const BatcherStep& s = steps[k];
        const BatcherPlanItem& item = plan[k];
        if (gStop) return 128 + SIGTERM;
        if (s.command == "SetBinaryDirectory") {
            std::string chosen;
            if (BatcherBinaryDirectory(run.shared.c_str(), s.argument.c_str(), &chosen) == 0) binDir = chosen;
            else note(run, "BINARYDIR=%s dropped: not a folder of SharedSupport", s.argument.c_str());
        } else if (s.command == "SaveDebugFiles") {
            *keepFolder = true;
        } else if (s.command == "CopyArchiveToPreviousArchive") {
            copyFile(folder + "/archive", folder + "/prevarch");
        } else if (s.command == "MergePreviousArchiveIntoArchive") {
            // The stand-in engines write whole archives: the previous one
            // only stands in when a step left none.
            struct stat info;
            if (stat((folder + "/archive").c_str(), &info) != 0) copyFile(folder + "/prevarch", folder + "/archive");
        } else if (item.action == BatcherAction::kNotRun) {
            note(run, "%s (%s) not run: %s", s.command.c_str(), item.keywords.c_str(), item.why.c_str());
        } else if (item.action == BatcherAction::kGraphics) {
            std::string program = run.shared + (run.choice.compare(0, 1, "P") == 0 ? "/P4/" : "/G3/") +
                                  BatcherProgramFor(s.command);
            int status = runProgram(run, program, folder, molecule, ++number, s.command);
            if (status) return status;
        } else if (item.action == BatcherAction::kMainStep || item.action == BatcherAction::kPreOptimisation) {
            std::string program = binDir + "/" + BatcherProgramFor(s.command);
            // The mechanics program reads its keyword line alone.
            const bool mechanics = std::strcmp(BatcherProgramFor(s.command), "ov_mechanics") == 0;
            const std::string keywords = item.action == BatcherAction::kMainStep && mechanics
                                             ? KeywordsWithBlockWords(item.keywords, input)
                                             : item.keywords;
            if (!writeText(folder + "/input", InputWithKeywords(input, keywords))) return -1;
            int status = runProgram(run, program, folder, molecule, ++number, s.command);
            if (status) return status;
            if (item.action == BatcherAction::kPreOptimisation) {
                std::string why;
                std::string moved = InputWithArchiveGeometry(input, slurp(folder + "/archive"), &why);
                if (moved.empty()) {
                    writeText(folder + "/ret_code", "  -1 0   0 ov_batcher\n" + why + "\n");
                    return -1;
                }
                input = moved;
            }
        } else {
            // The input is written before the commands run; the rest keeps
            // its files as they are in this stand-in.
            note(run, "%s: nothing to do here", s.command.c_str());
        }
    }
    return 0;
}

// One molecule document of the list. Returns 1 when it had work, 0 when
// there was nothing to do; *failed tells whether it ended with an error,
// *unrecorded whether that error could not be written into the document.
int runMolecule(Run& run, int index, const ListMemberItem& member, bool* failed, bool* unrecorded) {
    *failed = *unrecorded = false;
    const std::string start = clockText();
    const timeval cpuBefore = ChildrenCpuTime();
    record(run, index, 0, member.path, "In Progress", start, "", 0, 0);
    int fd = open(member.path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    FILE* document = fd >= 0 ? fdopen(fd, "r+") : nullptr;
    if (!document || flock(fd, LOCK_EX | LOCK_NB) != 0) {
        note(run, "%s cannot be opened for the job", member.path.c_str());
        if (document) fclose(document);
        else if (fd >= 0) close(fd);
        record(run, index, 0, member.path, "Failed", start, clockText(), 0, 0);
        *failed = *unrecorded = true;
        return 1;
    }
    CmdListParams params = {};
    std::vector<char> commands(kCommandListSize);
    const bool read = GetCmdListParams(document, &params) == 0;
    int state = read ? CmdList5ForParams(&params, 0, commands.data(), kCommandListSize) : kJobError;
    std::string keywords = params.keywords ? GetOVStringBuffer(params.keywords) : "";
    // Never run what the checks before submission refuse (its input as
    // written, its charge, a word no step honours): refused by name, as
    // they name it.
    const std::string refusal = read ? CmdListChargeRefusal(&params, member.name.c_str()) : "";
    DisposeCmdListParams(&params);
    note(run, "%s: state %d, command list:\n%s", member.name.c_str(), state, commands.data());
    if (state == kJobCompleted) {
        fclose(document);
        record(run, index, 0, member.path, "Completed", start, clockText(), 0, 0);
        return 0;
    }
    std::string templ = run.folder + "/" + SafeFolderComponent(member.name) + "_Fld.XXXXXX";
    std::vector<char> name(templ.begin(), templ.end());
    name.push_back('\0');
    int status = 0;
    if (!mkdtemp(name.data())) {
        note(run, "no working folder for %s", member.path.c_str());
        fclose(document);
        record(run, index, 0, member.path, "Failed", start, clockText(), 0, 0);
        *failed = *unrecorded = true;
        return 1;
    }
    const std::string folder = name.data();
    status = UnbundleMacMol(document, folder.c_str());
    if (status) {
        // Split nothing off: the document is as it was; merging the
        // folder back could only lose its sections.
        note(run, "%s could not be split (%d)", member.path.c_str(), status);
        fclose(document);
        deletePOSIXDirectory(folder.c_str());
        record(run, index, 0, member.path, "Failed", start, clockText(), 0, 0);
        *failed = *unrecorded = true;
        return 1;
    }
    status = MakeInputFile(document, (folder + "/input").c_str(), keywords.c_str());
    if (!status) status = UnbundleMacGraphics(document, folder.c_str());
    bool keep = false;
    std::vector<BatcherStep> steps;
    if (!status) {
        char id[32];
        std::snprintf(id, sizeof id, "%x|M ", unsigned(index));
        tell(run, "OUTPUT", id + quoted(member.path) + " " + quoted(folder + "/output"));
        if (!refusal.empty()) {
            writeText(folder + "/ret_code", "  -1 0   0 ov_batcher\n" + refusal + "\n");
            status = -1;
        } else if (state == kJobError || ReadCommandList(commands.data(), &steps) != 0) {
            writeText(folder + "/ret_code", "  -1 0   0 ov_batcher\nThe job's command list could not be made.\n");
            status = -1;
        } else {
            status = runCommands(run, steps, folder, index, &keep);
        }
    }
    // Whatever the steps left is merged back; the document stays whole.
    int merged = BundleMacMol(document, folder.c_str(), keep ? 1 : 0, 0);
    if (merged) note(run, "merging %s back failed (%d)", folder.c_str(), merged);
    fclose(document);
    *failed = status != 0 || merged != 0;
    record(run, index, 0, member.path, *failed ? "Failed" : "Completed", start, clockText(), 0, 0, "",
           ChildrenCpuSince(cpuBefore));
    char id[32];
    std::snprintf(id, sizeof id, "%x|", unsigned(index));
    tell(run, "MOLEND", id + member.path);
    return 1;
}

int runList(Run& run) {
    const std::string package = SubmittedListFolder(run.list.c_str());
    std::vector<ListMemberItem> members;
    uint64_t bytes = 0;
    const std::string start = clockText();
    const timeval cpuBefore = ChildrenCpuTime();
    record(run, 0, 0, run.list, "In Progress", start, "", getpid(), getppid());
    int status = ScanListPackageMembers(package.c_str(), &members, &bytes);
    int worked = 0, failed = 0, unrecorded = 0;
    for (size_t i = 0; !status && i < members.size() && !gStop; ++i) {
        bool bad = false, silent = false;
        worked += runMolecule(run, int(i) + 1, members[i], &bad, &silent);
        failed += bad;
        unrecorded += silent;
    }
    if (gStop) status = 128 + SIGTERM;
    else if (!status && !worked) status = kNoNewTasks;
    else if (!status && unrecorded) status = 1;  // the list says what its documents cannot
    const char* end = status == kNoNewTasks || (!status && !failed) ? "Completed" : gStop ? "Aborted" : "Failed";
    record(run, 0, 0, run.list, end, start, clockText(), 0, 0, "", ChildrenCpuSince(cpuBefore));
    char head[64];
    std::snprintf(head, sizeof head, "%d|0|%x|", status, unsigned(getpid()));
    tell(run, "LSTEND", head + run.list);
    return status == kNoNewTasks ? 0 : status;
}

// A submitted list waits for its turn: its record says "Pending" until the
// monitor lets it run (fewer lists than the quota running) or the monitor
// window's Start List does. False when it was stopped meanwhile.
bool waitForTurn(Run& run) {
    bool announced = false;
    while (!gStop) {
        if (ListPIDState(int32_t(getpid())) == kListReleased) return true;
        if (!announced) record(run, 0, 0, run.list, "Pending", clockText(), "", getpid(), getppid());
        announced = true;
        usleep(100000);
    }
    return false;
}

// The end of a list stopped before its turn: nothing of it ran, so its
// documents go back as they were.
int endUnstarted(Run& run) {
    const int status = 128 + SIGTERM;
    char head[64];
    std::snprintf(head, sizeof head, "%d|0|%x|", status, unsigned(getpid()));
    tell(run, "LSTEND", head + run.list);
    return status;
}

std::string selfFolder() {
    char folder[PATH_MAX];
    return GetImagePath(folder, sizeof folder) == noErr ? folder : "";
}

int usage() {
    std::fprintf(stderr, "usage: ov_batcher [-x] <list> -g <pid> -r <choice> -m <port>\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    Run run;
    bool worker = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "-x") worker = true;
        else if ((a == "-g" || a == "-r" || a == "-m") && i + 1 < argc) {
            std::string v = argv[++i];
            if (a == "-g") run.guiPid = std::atoi(v.c_str());
            else if (a == "-r") run.choice = v.substr(0, 19);
            else run.port = v;
        } else if (run.list.empty() && a[0] == '/') run.list = a;
        else return usage();
    }
    if (run.list.empty() || run.guiPid <= 1 || std::atoi(run.port.c_str()) <= 0) return usage();
    if (!worker) {
        std::string payload = std::to_string(run.guiPid) + "|" + run.choice + "|" + run.list + "\n";
        std::string reply;
        int s = SendXactionToSocketWait("127.0.0.1", run.port.c_str(), "RUNLST", payload.data(), payload.size(),
                                        &reply);
        if (s == 0 && reply.compare(0, 3, "OK ") == 0) return 0;
        if (s == kXactionNoAnswer) {
            // It has the list and may run it: not a refusal.
            std::fprintf(stderr, "ov_batcher: the job monitor took the list and did not answer in time\n");
            return kBatcherLaunchUnanswered;
        }
        std::fprintf(stderr, "ov_batcher: the job monitor did not take the list (%s)\n", reply.c_str());
        return 1;
    }
    char folder[PATH_MAX];
    if (GetHostParamsPath(folder, sizeof folder) != 0) return 1;
    run.folder = folder;
    run.shared = selfFolder();
    run.binDir = run.shared;
    char tag[32];
    std::snprintf(tag, sizeof tag, "ORVANTA%010ld", long(time(nullptr)));
    run.tag = tag;
    int logFd = open((run.folder + "/ov_batcher.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC,
                     0600);
    if (logFd >= 0) run.log = fdopen(logFd, "a");
    struct sigaction term = {};
    term.sa_handler = onTerm;  // no SA_RESTART: a waiting step is stopped too
    sigaction(SIGTERM, &term, nullptr);
    // The list's steps (and their engines) form its process group, which
    // the monitor ends should this program die; and this program stops
    // when the monitor that runs it dies.
    setpgid(0, 0);
    KXTermWithParent();
    signal(SIGPIPE, SIG_IGN);
    if (!waitForTurn(run)) return endUnstarted(run);
    note(run, "running %s for application %d", run.list.c_str(), run.guiPid);
    return runList(run);
}
