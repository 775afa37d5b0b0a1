// Engine builds, job records and the run-list start; see Submit.h.
#include "CLMacGUI/jobs/Submit.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <new>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "CLMacGUI/jobs/Xaction.h"
#include "CLMacGUI/documents/AppFolders.h"
#include "platform/system/Processes.h"

namespace {

// Holds the two processor texts and the linked list of job records, and starts the run-list
// program. getNativeArch runs the tool and passes its output to ParseNativeArchOutput, which fills
// gChoice and gMonitorArch; StartBatcher hands on whatever gChoice holds at that moment, so a
// choice set beforehand applies to the next start. StartBatcher adds no job record itself:
// NewJobRec is a separate call, and the find functions then walk the list from gJobListHead.
std::string gChoice = "G4";
// Shown by the monitor window only: empty until the tool names the processor.
std::string gMonitorArch;

}  // namespace

JobRec* gJobListHead = nullptr;

const char* SubmitOptionsGetDefault() { return gChoice.c_str(); }
const char* MonitorArchGetDefault() { return gMonitorArch.c_str(); }
// Null gives an empty choice, and longer text is cut to 19 characters. The assignment may move or
// overwrite the string's storage, so a pointer obtained earlier from SubmitOptionsGetDefault must
// not be used afterwards.
void SubmitOptionsSetChoice(const char* choice) { gChoice = std::string(choice ? choice : "").substr(0, 19); }

// The first line selects the form. With "Mac OSX" in it, the second line supplies both texts, cut
// to 9 characters. With "Intel" or "AMD", the fourth line supplies monitor (up to 20 characters)
// and the fifth choice (up to 9), hence the need for at least five lines. Either pointer may be
// null.
void ParseNativeArchOutput(const char* output, std::string* choice, std::string* monitor) {
    std::istringstream in(output ? output : "");
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    if (lines.empty()) return;
    if (lines[0].find("Mac OSX") != std::string::npos && lines.size() > 1) {
        if (choice) *choice = lines[1].substr(0, 9);
        if (monitor) *monitor = lines[1].substr(0, 9);
    } else if ((lines[0].find("Intel") != std::string::npos || lines[0].find("AMD") != std::string::npos) &&
               lines.size() > 4) {
        if (monitor) *monitor = lines[3].substr(0, 20);
        if (choice) *choice = lines[4].substr(0, 9);
    }
}

// A result of 0 means the tool was started, not that its output was understood: the exit status is
// not examined, and unrecognised output leaves both texts as they were.
int getNativeArchFrom(const char* toolPath) {
    if (!toolPath || access(toolPath, X_OK) != 0) return -43;
    log_msg("getNativeArch:shelling out for our architecture\n");
    const char* argv[] = {toolPath, "-v", nullptr};
    pid_t pid = 0;
    int fd = -1;
    if (OVSpawnProcess(toolPath, argv, nullptr, nullptr, &pid, &fd) != noErr) return -43;
    log_msg("getNativeArch: have a good pipe\n");
    std::string output;
    // The output is read before the wait because a child that fills the pipe blocks until it is
    // drained; waiting first could leave both processes stuck.
    OVReadChildOutput(fd, 65536, &output);
    int status = 0;
    OVWaitStartedProcess(pid, &status);
    log_msg("getNativeArch: returned %s\n", output.substr(0, output.find('\n')).c_str());
    ParseNativeArchOutput(output.c_str(), &gChoice, &gMonitorArch);
    log_msg("getNativeArch: sBEArchChoice is |%s|\n", gChoice.c_str());
    log_msg("getNativeArch: sMonitorArch is |%s|\n", gMonitorArch.c_str());
    return 0;
}

int getNativeArch() {
    char image[PATH_MAX];
    if (OSStatus s = GetImagePath(image, sizeof image)) return int(s);
    return getNativeArchFrom((std::string(image) + "/../SharedSupport/ov_arch").c_str());
}

void SubmitOptionsSetDefault() { getNativeArch(); }

// Records are appended, so the list keeps the order of creation and the find functions return the
// oldest of several matches.
JobRec* NewJobRec(int pid, const char* listPath, const char* name, _DocInfo* listDoc) {
    JobRec* r = new (std::nothrow) JobRec{pid, listPath ? listPath : "", name && *name ? name : "<unknown>", 0,
                                          listDoc, nullptr, {}};
    if (!r) return nullptr;
    // tail points at the link to fill, not at a record, so an empty list needs no case of its own.
    JobRec** tail = &gJobListHead;
    while (*tail) tail = &(*tail)->next;
    *tail = r;
    return r;
}

void deleteJobRec(JobRec* record) {
    if (!record) {
        while (gJobListHead) {
            JobRec* next = gJobListHead->next;
            delete gJobListHead;
            gJobListHead = next;
        }
        return;
    }
    // Walking the links lets the head be removed like any other record. A pointer that is not in
    // the list is only compared, and nothing is freed.
    for (JobRec** link = &gJobListHead; *link; link = &(*link)->next)
        if (*link == record) {
            *link = record->next;
            delete record;
            return;
        }
}

JobRec* findJobRecForPID(int pid) {
    for (JobRec* r = gJobListHead; r; r = r->next)
        if (r->pid == pid) return r;
    return nullptr;
}

// Both sides are resolved with realpath, so two spellings of one file, such as through a symbolic
// link, match. When a path cannot be resolved, for instance because the file is gone, its text is
// compared as given.
JobRec* findJobRecForPath(const char* listPath) {
    if (!listPath) return nullptr;
    char a[PATH_MAX], b[PATH_MAX];
    const char* wanted = realpath(listPath, a) ? a : listPath;
    for (JobRec* r = gJobListHead; r; r = r->next) {
        const char* have = realpath(r->listPath.c_str(), b) ? b : r->listPath.c_str();
        if (std::strcmp(have, wanted) == 0) return r;
    }
    return nullptr;
}

// Compares addresses only; a null document matches the first record that has no list document.
JobRec* findJobRecForListDocPtr(const _DocInfo* document) {
    for (JobRec* r = gJobListHead; r; r = r->next)
        if (r->listDoc == document) return r;
    return nullptr;
}

std::vector<std::string> BatcherArguments(const char* program, const char* listPath, int guiPid,
                                          const char* choice, int monitorPort) {
    return {program ? program : "", listPath ? listPath : "", "-g", std::to_string(guiPid),
            "-r", choice ? choice : "", "-m", std::to_string(monitorPort)};
}

int StartBatcher(const char* sharedSupport, const char* listPath, int monitorPort, pid_t* pid) {
    if (pid) *pid = 0;
    if (!sharedSupport || !listPath) return -50;
    std::string program = std::string(sharedSupport) + "/ov_batcher";
    std::vector<std::string> args =
        BatcherArguments(program.c_str(), listPath, int(getpid()), SubmitOptionsGetDefault(), monitorPort);
    std::vector<const char*> argv;
    // argv borrows the text of args, so args must stay alive and unchanged until the spawn call
    // returns.
    for (const std::string& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    pid_t child = 0;
    OSStatus s = OVSpawnProcess(program.c_str(), argv.data(), nullptr, nullptr, &child, nullptr);
    if (s != noErr) {
        log_msg("SubmitJob: %s could not be started (%d)\n", program.c_str(), int(s));
        return int(s);
    }
    // raw is a wait status, not an exit code: 768 decodes to exit status 3 and counts as
    // submitted, 256 decodes to 1 and gives -1, as does a launcher ended by a signal.
    int raw = 0;
    OVWaitStartedProcess(child, &raw);
    log_msg("SubmitJob: wait finished (%d), raw status int from process was %d\n", int(child), raw);
    // The launcher ends with 0 once the monitor has taken the list. One
    // that got no answer cannot tell whether the monitor runs it: the list
    // counts as started, and the monitor's reports (or its end) settle it.
    if (WIFEXITED(raw) && WEXITSTATUS(raw) == kBatcherLaunchUnanswered)
        log_msg("SubmitJob: the monitor did not answer; the list counts as submitted\n");
    else if (!WIFEXITED(raw) || WEXITSTATUS(raw) != 0)
        return -1;
    if (pid) *pid = child;
    return 0;
}
