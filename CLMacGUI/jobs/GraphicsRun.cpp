// Graphics-engine runs; see GraphicsRun.h.
#include "CLMacGUI/jobs/GraphicsRun.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "CLMacGUI/jobs/Xaction.h"
#include "platform/system/Processes.h"

extern char** environ;

namespace {

struct Watch {
    GraphicsRunEndProc done;
    void* userData;
};

void exited(pid_t pid, int waitStatus, void* userData) {
    Watch* w = static_cast<Watch*>(userData);
    TerminateFunction(pid, waitStatus);
    // TODO(surfaces): the molecules whose graphics child this was get the
    // negated pid and their surfaces read back (loadORVANTAGraphics), or
    // their temporary files cleaned up.
    if (w && w->done) w->done(pid, waitStatus, w->userData);
    delete w;
}

}  // namespace

std::string GraphicsEngineFolder(const char* sharedSupport, const char* choice) {
    std::string base = sharedSupport ? sharedSupport : "";
    return base + (choice && choice[0] == 'P' ? "/P4/" : "/G3/");
}

void TerminateFunction(pid_t pid, int waitStatus) {
    log_msg("TerminateFunction: PID %d returned\n", int(pid));
    if (WIFEXITED(waitStatus)) {
        int status = WEXITSTATUS(waitStatus);
        if (status == 0) log_msg("TerminateFunction: PID %d returned success status %d\n", int(pid), status);
        else log_msg("TerminateFunction: PID %d returned error status of %d\n", int(pid), status);
    } else if (WIFSIGNALED(waitStatus)) {
        log_msg("TerminateFunction: PID %d returned on SIGNAL [%d]\n", int(pid), WTERMSIG(waitStatus));
    }
}

int WatchChildUsingKqueue(pid_t pid, GraphicsRunEndProc done, void* userData) {
    Watch* w = new (std::nothrow) Watch{done, userData};
    if (!w) return -108;
    OSStatus s = OVWatchProcessExit(pid, exited, w, nullptr);
    if (s != noErr) {
        log_msg("WatchChildUsingKqueue:couldn't set the kevent: %d\n", int(s));
        delete w;
        return int(s);
    }
    return 0;
}

int InstallMachTerminationNotifier(pid_t pid, void (*callback)(pid_t), void*, int* systemError) {
    if (systemError) *systemError = 0;
    if (pid <= 0) return -1;
    if (!callback) return -2;
    return -3;
}

int SubmitModelGraphics(const char* engineFolder, const char* documentPath, GraphicsRunEndProc done,
                        void* userData, pid_t* pid) {
    if (pid) *pid = 0;
    if (!engineFolder || !documentPath) return -50;
    std::string program = std::string(engineFolder) + "ov_graphics";
    std::string folder = documentPath;
    size_t slash = folder.rfind('/');
    folder = slash == std::string::npos ? "." : slash == 0 ? "/" : folder.substr(0, slash);
    // ORVA_EXEC goes to the child alone; our own environment stays as it is.
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e)
        if (std::strncmp(*e, "ORVA_EXEC=", 10) != 0) env.push_back(*e);
    env.push_back("ORVA_EXEC=" + std::string(engineFolder));
    std::vector<const char*> envp;
    for (const std::string& e : env) envp.push_back(e.c_str());
    envp.push_back(nullptr);
    const char* argv[] = {program.c_str(), documentPath, nullptr};
    log_msg("SubmitModelGraphics: %s %s in %s\n", program.c_str(), documentPath, folder.c_str());
    pid_t child = 0;
    OSStatus s = OVSpawnProcess(program.c_str(), argv, envp.data(), folder.c_str(), &child, nullptr);
    if (s != noErr) {
        log_msg("fork child failed exec'ing %s %s %s\n", program.c_str(), program.c_str(), documentPath);
        return int(s);
    }
    log_msg("SubmitModelGraphics:after fork\n");
    if (pid) *pid = child;
    WatchChildUsingKqueue(child, done, userData);
    return 0;
}
