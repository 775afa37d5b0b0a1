// Command lists, programs and the binary-directory rule; see Batcher.h.
#include "outside/batcher/Batcher.h"

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "CLMacGUI/jobs/CommandList.h"
#include "CLMacGUI/model/InputText.h"
#include "CLMacGUI/model/JobWords.h"
#include "outside/engine/EngineJob.h"

// Splits the text into steps. Outside a step, the first word of a line is the command and the rest
// its argument; blank lines and lines starting with # are skipped. A command starting with "Run"
// opens a body that lasts until EndStep, and its lines are joined by single blanks: "  A B", an
// empty line and " C" become "A B C". Returns -1 for a null pointer, an overflow mark or a body
// left open; in that last case the steps read so far stay in the vector.
int ReadCommandList(const char* text, std::vector<BatcherStep>* steps) {
    if (!text || !steps) return -1;
    steps->clear();
    // The mark starts with #, so the loop below would skip it as a comment if it stood on its own
    // line. It has to be looked for first.
    if (std::strstr(text, "#$Overflow$")) return -1;
    std::istringstream in(text);
    std::string line;
    BatcherStep* open = nullptr;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (open) {
            // The end line must match exactly, without blanks around it; otherwise it is taken as
            // part of the body. Lines starting with # are body text here too.
            if (line == "EndStep") {
                open = nullptr;
                continue;
            }
            size_t first = line.find_first_not_of(' ');
            if (first == std::string::npos) continue;
            if (!open->text.empty()) open->text += ' ';
            open->text += line.substr(first);
            continue;
        }
        size_t first = line.find_first_not_of(' ');
        if (first == std::string::npos || line[first] == '#') continue;
        BatcherStep step;
        size_t blank = line.find(' ', first);
        step.command = line.substr(first, blank == std::string::npos ? std::string::npos : blank - first);
        // With nothing but blanks after the command, the start is the line's size, which substr
        // accepts and answers with an empty argument.
        if (blank != std::string::npos) step.argument = line.substr(line.find_first_not_of(' ', blank) == std::string::npos
                                                                        ? line.size()
                                                                        : line.find_first_not_of(' ', blank));
        steps->push_back(step);
        // The pointer into the vector stays valid because nothing is pushed until EndStep has
        // cleared it.
        if (step.command.compare(0, 3, "Run") == 0) open = &steps->back();
    }
    return open ? -1 : 0;
}

// Accepts value only if it is an existing directory that is sharedSupport itself or lies below it.
// Both paths are resolved first, so links and ".." are gone before they are compared. On success
// folder, which may be null, receives the resolved path.
int BatcherBinaryDirectory(const char* sharedSupport, const char* value, std::string* folder) {
    if (!sharedSupport || !value || !*value) return -1;
    char base[PATH_MAX], target[PATH_MAX];
    if (!realpath(sharedSupport, base) || !realpath(value, target)) return -1;
    struct stat info;
    if (stat(target, &info) != 0 || !S_ISDIR(info.st_mode)) return -1;
    size_t n = std::strlen(base);
    // The character after the common part must be a slash or the end. With base /a/Shared,
    // /a/Shared/bin passes and /a/SharedOld does not.
    if (std::strncmp(base, target, n) != 0 || (target[n] != '/' && target[n] != '\0')) return -1;
    if (folder) *folder = target;
    return 0;
}

// The order of the tests matters: the named commands must come before the general "Run" prefix, or
// they would all go to ov_engine. An empty result means that the command has no program.
const char* BatcherProgramFor(const std::string& command) {
    if (command == "RunMechanics") return "ov_mechanics";
    if (command == "RunGraphics") return "ov_graphics";
    if (command == "RunInitializeJob" || command == "RunPruneArchive") return "";
    if (command.compare(0, 3, "Run") == 0) return "ov_engine";  // psi4 or MOPAC by the level
    return "";
}

namespace {

constexpr double kBohrPerAngstrom = 1.889726878;

std::vector<std::string> wordsOf(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// Compares whole words, so a search for OPT does not find TSOPT.
bool hasWord(const std::string& text, const char* word) {
    for (const std::string& w : wordsOf(text))
        if (w == word) return true;
    return false;
}

std::string trimmed(const std::string& text) {
    size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Steps that a program carries out for the job's molecule.
bool isEngineStep(const BatcherStep& s) {
    // RunProperty falls under the general prefix and would count as an ov_engine step, so it is
    // excluded by name.
    const std::string program = BatcherProgramFor(s.command);
    return s.command != "RunProperty" && (program == "ov_engine" || program == "ov_mechanics");
}

// Lines ended by LF, CR LF or CR, as the input's reader takes them.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    for (std::string line; NextInputLine(text.data(), text.size(), &at, &line);) lines.push_back(line);
    return lines;
}


}  // namespace

// Needs two passes, because the fate of a step depends on where the main step is, and that is the
// last engine step without ONLYPROPIN. For an OPT step, a plain step and an ONLYPROPIN step the
// plan is pre-optimisation, main step, not run. The result has one item for each step, in the same
// order.
std::vector<BatcherPlanItem> PlanCommandList(const std::vector<BatcherStep>& steps) {
    std::vector<BatcherPlanItem> plan(steps.size());
    // The size of the list stands for "no main step".
    size_t main = steps.size();
    bool propertyStep = false;
    for (size_t k = 0; k < steps.size(); ++k) {
        if (isEngineStep(steps[k]) && !hasWord(steps[k].text, "ONLYPROPIN")) main = k;
        propertyStep |= steps[k].command == "RunProperty";
    }
    for (size_t k = 0; k < steps.size(); ++k) {
        const BatcherStep& s = steps[k];
        BatcherPlanItem& item = plan[k];
        // An engine step gets the words its program honours of those the
        // composition writes into every step.
        item.keywords = isEngineStep(s) ? KeywordsForStepProgram(trimmed(s.text)) : trimmed(s.text);
        if (s.command == "RunGraphics") {
            item.action = BatcherAction::kGraphics;
        } else if (s.command == "RunProperty") {
            if (main < steps.size()) {
                item.action = BatcherAction::kNotRun;
                item.why = "the property archive is written by the main step";
            } else {
                item.action = BatcherAction::kMainStep;  // a job of its properties alone
            }
        } else if (!isEngineStep(s)) {
            item.action = BatcherAction::kCommand;
        } else if (k == main) {
            item.action = BatcherAction::kMainStep;
            // The mechanics program gets this keyword only if the list also has a RunProperty
            // step, whose own item is then marked as not run.
            if (std::strcmp(BatcherProgramFor(s.command), "ov_mechanics") == 0 && propertyStep &&
                !hasWord(item.keywords, "DO_PROPARC"))
                item.keywords += " DO_PROPARC";
        } else if (k > main) {
            // Only steps with ONLYPROPIN can follow the main step, since any other engine step
            // would itself have become the main one.
            item.action = BatcherAction::kNotRun;
            item.why = "a property pre-step: the main step's engine writes the properties";
        } else if (hasWord(s.text, "OPT") || hasWord(s.text, "TSOPT")) {
            item.action = BatcherAction::kPreOptimisation;
        } else {
            item.action = BatcherAction::kNotRun;
            item.why = "the main step's engine makes its own guess and Hessian";
        }
    }
    return plan;
}

// Adds the words of the input's property block to those of the step, keeping the step's words
// first. Each word is looked up in the growing list, so step words "A B" and block words "B C C"
// give "A B C" before the final selection for the program.
std::string KeywordsWithBlockWords(const std::string& stepKeywords, const std::string& input) {
    std::string keywords = stepKeywords;
    InputText read;
    ReadInputText(input.data(), input.size(), &read);
    const std::string& block = read.propertyBlock;
    for (const std::string& w : KeywordWords(SortJobInputWords(nullptr, block.c_str()).keywords.c_str()))
        if (!hasWord(keywords, w.c_str())) keywords += (keywords.empty() ? "" : " ") + w;
    return KeywordsForStepProgram(keywords);
}

std::string InputWithKeywords(const std::string& input, const std::string& keywords) {
    // The lines from the title on, each ended by LF.
    InputText read;
    ReadInputText(input.data(), input.size(), &read);
    // Everything before the title is replaced by one keyword line. If no title position was found,
    // that line is the whole result.
    std::string out = InputKeywordLine(keywords) + "\n";
    for (const std::string& line : linesOf(read.titleAt > 0 ? input.substr(read.titleAt) : "")) out += line + "\n";
    return out;
}

// Puts the coordinates of a pre-optimisation archive into the job's input. Both must list the same
// elements in the same order; otherwise the result is empty and why, which must not be null, gets
// the reason.
std::string InputWithArchiveGeometry(const std::string& input, const std::string& archive, std::string* why) {
    struct Atom {
        int z;
        double xyz[3];
    };
    std::vector<Atom> moved;
    std::vector<std::string> archiveLines = linesOf(archive);
    size_t at = 0;
    while (at < archiveLines.size() && trimmed(archiveLines[at]) != "GEOMETRY") ++at;
    // The first step moves past the GEOMETRY line. Without such a line the index is already beyond
    // the end and no atom is read.
    for (++at; at < archiveLines.size(); ++at) {
        Atom a;
        char tail = 0;
        // The list ends at the first line that is not exactly four numbers. The extra %c turns the
        // count into 5 when something follows them, while trailing blanks do no harm.
        if (std::sscanf(archiveLines[at].c_str(), "%d %lf %lf %lf %c", &a.z, &a.xyz[0], &a.xyz[1], &a.xyz[2], &tail) != 4)
            break;
        moved.push_back(a);
    }
    if (moved.empty()) {
        *why = "The pre-optimisation left no geometry.";
        return "";
    }
    InputText read;
    ReadInputText(input.data(), input.size(), &read);
    // The input is split at the title so that the lines before it can be counted, however many
    // there are.
    std::vector<std::string> lines = linesOf(input.substr(0, read.titleAt));
    const size_t head = lines.size();
    for (const std::string& line : linesOf(input.substr(read.titleAt))) lines.push_back(line);
    size_t i = head + 2;  // the title and the charge and multiplicity
    size_t next = 0;
    bool fits = true;
    for (; fits && i < lines.size() && lines[i].find("ENDCART") == std::string::npos; ++i) {
        int z = 0, used = 0;
        double x, y, w;
        // Lines that do not start with a positive integer and three numbers stay as they are and
        // use up no archive atom. The %n is not counted in the result; it records where the
        // coordinates end.
        if (std::sscanf(lines[i].c_str(), "%d %lf %lf %lf%n", &z, &x, &y, &w, &used) != 4 || z <= 0) continue;
        fits = next < moved.size() && moved[next].z == z;
        if (!fits) break;
        const Atom& a = moved[next++];
        char line[128];
        // The archive coordinates are divided from bohr into angstrom: 1.889726878 becomes
        // 1.0000000000.
        std::snprintf(line, sizeof line, "%d %.10f %.10f %.10f", z, a.xyz[0] / kBohrPerAngstrom,
                      a.xyz[1] / kBohrPerAngstrom, a.xyz[2] / kBohrPerAngstrom);
        // Whatever followed the old coordinates is kept: "6 0 0 0 12" keeps its " 12".
        lines[i] = line + lines[i].substr(size_t(used));
    }
    // Also fails if ENDCART was never reached or if archive atoms are left over.
    if (!fits || i >= lines.size() || next != moved.size()) {
        *why = "The pre-optimisation's geometry is not of the job's atoms.";
        return "";
    }
    std::string out;
    for (const std::string& line : lines) out += line + "\n";
    return out;
}

// Turns a name into a single folder name of at most 64 bytes. Letters, digits, '-', '_' and '.'
// stay and each other byte becomes '_', so "a/b c" gives "a_b_c". Different names can therefore
// give the same result.
std::string SafeFolderComponent(const std::string& name) {
    std::string out;
    for (char c : name) {
        if (out.size() >= 64) break;
        // The cast is needed because isalnum is undefined for negative char values.
        out += std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.' ? c : '_';
    }
    // "." and ".." would mean the current and the parent folder, not a new one.
    if (out.empty() || out == "." || out == "..") out = "molecule";
    return out;
}

// The system counts only children that have ended and been waited for, so a running program adds
// nothing yet.
timeval ChildrenCpuTime() {
    rusage usage = {};
    getrusage(RUSAGE_CHILDREN, &usage);
    timeval total;
    timeradd(&usage.ru_utime, &usage.ru_stime, &total);
    return total;
}

// Take the starting value before the program is launched and call this after waiting for it. The
// microseconds are not padded: 1.05 seconds gives "1~50000".
std::string ChildrenCpuSince(const timeval& before) {
    const timeval now = ChildrenCpuTime();
    timeval spent;
    timersub(&now, &before, &spent);
    if (spent.tv_sec < 0) spent = {0, 0};
    return std::to_string(long(spent.tv_sec)) + "~" + std::to_string(long(spent.tv_usec));
}

namespace {

// The living members of a process group (zombies are ended already), read
// from /proc/<pid>/stat: the state and the group follow the name's ')'.
std::vector<pid_t> groupMembers(pid_t group, pid_t keep) {
    std::vector<pid_t> members;
    DIR* proc = opendir("/proc");
    if (!proc) return members;
    while (dirent* entry = readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        // Entries of /proc that are not plain numbers are not processes.
        if (pid <= 0 || *end || pid == keep) continue;
        std::ifstream in("/proc/" + std::string(entry->d_name) + "/stat");
        std::string stat;
        std::getline(in, stat);
        // Searched from the end because a process name may itself contain ')'. If the process
        // ended in the meantime, the line is empty and the entry is skipped.
        const size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        long parent = 0, pgrp = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %ld %ld", &state, &parent, &pgrp) == 3 && pgrp == group &&
            state != 'Z' && state != 'X')
            members.push_back(pid_t(pid));
    }
    closedir(proc);
    return members;
}

}  // namespace

// Kills the group's members one by one rather than by a signal to the whole group, so that keep
// survives. The list is read again after each round because a member may have started another
// process before it died. Returns how many were found at first, even if some remain at the
// timeout; with a timeout of 0 none is killed.
int EndLeftoverProcesses(pid_t group, pid_t keep, int timeoutMs) {
    std::vector<pid_t> members = groupMembers(group, keep);
    const int ended = int(members.size());
    for (int waited = 0; !members.empty() && waited < timeoutMs; waited += 10) {
        for (pid_t pid : members) kill(pid, SIGKILL);
        usleep(10000);
        members = groupMembers(group, keep);
    }
    return ended;
}

namespace {

// The last count lines of text, ending with a newline.
std::string lastLines(const std::string& text, int count) {
    size_t at = text.size();
    // The final newline ends the last line and must not count as a line of its own. For
    // "a\nb\nc\n" and a count of 2, the search steps back from 5 to 3 and then to 1, and the tail
    // is "b\nc\n".
    if (at && text[at - 1] == '\n') --at;
    while (count-- > 0 && at > 0) {
        const size_t newline = text.rfind('\n', at - 1);
        if (newline == std::string::npos) {
            at = 0;
            break;
        }
        at = newline;
    }
    std::string tail = text.substr(at == 0 ? 0 : at + 1);
    if (!tail.empty() && tail.back() != '\n') tail += '\n';
    return tail;
}

}  // namespace

// Builds the result files for a program that a signal ended before it could report. The
// return-code text is a line such as "  125 0   0 ov_engine" followed by the reason. The output
// keeps what the program printed, then the reason, then the end of each engine log that is not
// empty.
BatcherKilledStep KilledStepFiles(const std::string& program, int signal, const std::string& output,
                                  const std::vector<std::pair<std::string, std::string>>& engineLogs) {
    const std::string reason = program + " was killed by signal " + std::to_string(signal) + ".";
    char line[512];
    std::snprintf(line, sizeof line, " %4d %d %3d %s\n", 125, 0, 0, program.c_str());
    BatcherKilledStep files;
    files.retCode = line + reason + "\n";
    // A killed program may have stopped in the middle of a line, so a newline is added where
    // needed to keep the reason on its own line.
    files.output = output + (output.empty() || output.back() == '\n' ? "" : "\n") + " " + reason + "\n";
    for (const auto& log : engineLogs)
        if (!log.second.empty()) files.output += "\n Last lines of " + log.first + ":\n" + lastLines(log.second, 30);
    return files;
}
