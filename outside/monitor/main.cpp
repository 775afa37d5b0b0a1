// OrvantaJobMonitor (stand-in): runs and watches submitted lists for the
// application. Started without arguments; it detaches, serves the private
// folder it works in (one monitor per folder, held by a lock file),
// listens on 127.0.0.1, writes its port file, keeps the monitor database
// and the list process-id table, starts the run-list program for each
// submitted list as its own child and passes the run-list program's
// reports on to the application that submitted the list.
//
// Transactions it answers (all carry the user's token; see Xaction.h):
//   GUIPID  "pid|port"                  an application registers
//   RUNLST  "guiPid|choice|listPath"    start ov_batcher -x on the list;
//                                       replies "OK <pid>" or "ERR <status>"
//   SETREC  "guiPid|<database line>"    store the line, GETBLK to the app
//   MOLEND  "guiPid|<UNLMOL payload>"   passed on as UNLMOL
//   OUTPUT  "guiPid|<OUTPTH payload>"   passed on as OUTPTH
//   LSTEND  "guiPid|<UNLLST payload>"   passed on as UNLLST
// A list whose run-list program ends without LSTEND (stopped, crashed) is
// reported by the monitor itself: its record "Aborted", UNLLST with the
// exit status (128 + signal for a signal).
// It leaves after ten idle minutes with nothing running, or on SIGTERM.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "CLMacGUI/documents/HostParamsPath.h"
#include "CLMacGUI/jobs/MonitorLink.h"
#include "CLMacGUI/jobs/MonitorRecords.h"
#include "CLMacGUI/jobs/Xaction.h"
#include "CLMacGUI/documents/AppFolders.h"
#include "platform/system/Processes.h"

namespace {

constexpr int kIdleSeconds = 600;

struct Worker {
    int guiPid;
    std::string listPath;
    bool reported;  // LSTEND seen
};

volatile sig_atomic_t gStop = 0;
std::string gFolder;
std::string gToken;
std::string gDatabase;
std::map<int, int> gApplications;  // application pid -> its port
std::map<pid_t, Worker> gWorkers;
int gPort = 0;
int gListener = -1;
FILE* gLogFile = nullptr;

void onTerm(int) { gStop = 1; }

void note(const char* format, ...) __attribute__((format(printf, 1, 2)));
void note(const char* format, ...) {
    if (!gLogFile) return;
    char text[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::fprintf(gLogFile, "[MON %d]%ld: %s\n", int(getpid()), long(time(nullptr)), text);
    std::fflush(gLogFile);
}

void openLog() {
    int fd = open((gFolder + "/OrvantaJobMonitor.log").c_str(),
                  O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) gLogFile = fdopen(fd, "a");
}

// "number|" at the start of text.
bool takeInt(std::string* text, long* value) {
    const char* p = text->c_str();
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(p, &end, 10);
    if (end == p || errno || *end != '|') return false;
    *value = v;
    text->erase(0, size_t(end - p) + 1);
    return true;
}

void sendToApplication(int guiPid, const char* verb, const std::string& payload) {
    auto it = gApplications.find(guiPid);
    if (it == gApplications.end()) {
        note("%s for application %d dropped: not registered", verb, guiPid);
        return;
    }
    std::string body = payload + "\n";
    if (SendXactionToSocketNoWait("127.0.0.1", std::to_string(it->second).c_str(), verb, body.data(), body.size()))
        note("%s to application %d (port %d) not delivered", verb, guiPid, it->second);
}

void storeRecord(int guiPid, const std::string& line) {
    if (MonitorDBSetRecord(&gDatabase, line)) {
        note("SETREC refused: not a database line");
        return;
    }
    if (int s = WriteMonitorDatabase(gDatabase)) note("database not written (%d)", s);
    sendToApplication(guiPid, "GETBLK", "");
}

std::string selfFolder() {
    char folder[PATH_MAX];
    return GetImagePath(folder, sizeof folder) == noErr ? folder : "";
}

bool plainChoice(const std::string& choice) {
    if (choice.empty() || choice.size() > 19) return false;
    for (char c : choice)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-') return false;
    return true;
}

// Starts the run-list program on a list as a child of the monitor.
std::string runList(std::string payload) {
    long guiPid = 0;
    if (!takeInt(&payload, &guiPid) || guiPid <= 1) return "ERR -50";
    size_t bar = payload.find('|');
    if (bar == std::string::npos) return "ERR -50";
    std::string choice = payload.substr(0, bar), list = payload.substr(bar + 1);
    if (!plainChoice(choice) || list.empty() || list[0] != '/') return "ERR -50";
    for (char c : list)
        if (static_cast<unsigned char>(c) < 0x20) return "ERR -50";
    std::string program = selfFolder() + "/ov_batcher";
    std::string gui = std::to_string(guiPid), port = std::to_string(gPort);
    const char* argv[] = {program.c_str(), "-x", list.c_str(), "-g", gui.c_str(), "-r", choice.c_str(),
                          "-m", port.c_str(), nullptr};
    pid_t child = 0;
    OSStatus s = OVSpawnProcess(program.c_str(), argv, nullptr, nullptr, &child, nullptr);
    if (s != noErr) {
        note("RUNLST: %s could not be started (%d)", program.c_str(), int(s));
        return "ERR " + std::to_string(int(s));
    }
    gWorkers[child] = Worker{int(guiPid), list, false};
    if (AddListPIDRecord(int32_t(child), 0)) note("RUNLST: list table full");
    note("RUNLST: list %s runs as %d for application %ld", list.c_str(), int(child), guiPid);
    return "OK " + std::to_string(int(child));
}

void handle(int connection, const XactionRec& x) {
    std::string payload = x.payload, verb = x.verb;
    if (verb == "GUIPID") {
        long pid = 0;
        std::string rest = payload;
        char* end = nullptr;
        long port = 0;
        if (takeInt(&rest, &pid) && pid > 1 && (port = std::strtol(rest.c_str(), &end, 10)) > 0 && port < 65536 &&
            end && !*end) {
            gApplications[int(pid)] = int(port);
            note("GUIPID: application %ld at port %ld", pid, port);
        } else {
            note("GUIPID refused: payload not understood");
        }
        return;
    }
    if (verb == "RUNLST") {
        std::string reply = runList(payload) + "\n";
        if (write(connection, reply.data(), reply.size()) < 0) note("RUNLST: reply not written");
        return;
    }
    long guiPid = 0;
    if (!takeInt(&payload, &guiPid)) {
        note("%s refused: no application pid", x.verb);
        return;
    }
    if (verb == "SETREC") storeRecord(int(guiPid), payload);
    else if (verb == "MOLEND") sendToApplication(int(guiPid), "UNLMOL", payload);
    else if (verb == "OUTPUT") sendToApplication(int(guiPid), "OUTPTH", payload);
    else if (verb == "LSTEND") {
        ListEndRec end;
        if (ParseListEnd(payload, &end) == 0) {
            auto it = gWorkers.find(pid_t(end.pid));
            if (it != gWorkers.end()) it->second.reported = true;
        }
        sendToApplication(int(guiPid), "UNLLST", payload);
    } else {
        note("verb %s ignored", x.verb);
    }
}

void serve(int listener) {
    int connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) return;
    std::string data;
    XactionRec x;
    std::string reason;
    int s = ReadXaction(connection, kXactionReadTimeoutMs, &data);
    if (s) note("refused: could not read the whole transaction (%d)", s);
    else if (ParseXaction(data.data(), data.size(), gToken, &x, &reason)) note("refused: %s", reason.c_str());
    else handle(connection, x);
    close(connection);
}

// Serves every transaction already queued.
void drain() {
    pollfd p = {gListener, POLLIN, 0};
    while (poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) serve(gListener);
}

// A list whose program ended without its report is reported here.
void reap() {
    for (;;) {
        int status = 0;
        pid_t pid = waitpid(-1, &status, WNOHANG);
        if (pid <= 0) return;
        auto it = gWorkers.find(pid);
        if (it == gWorkers.end()) continue;
        SetListPIDTable(int32_t(pid), 2);
        // Its last report was queued before it ended.
        if (!it->second.reported) drain();
        if (!it->second.reported) {
            long code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            if (code == 0) code = 1;  // ended without its report
            note("list %d ended without its report (%ld)", int(pid), code);
            // Its records show the end.
            std::string prefix = MonitorRecordKey("", int(pid), 0, 0).substr(30, 8);
            std::string updated;
            size_t at = 0;
            while (at < gDatabase.size()) {
                size_t end = gDatabase.find('\n', at);
                if (end == std::string::npos) end = gDatabase.size();
                std::string line = gDatabase.substr(at, end - at);
                if (line.size() > size_t(kMonitorKeyLength) && line.compare(30, 8, prefix) == 0 &&
                    line.find("JSTAT=\"In Progress\"") != std::string::npos)
                    line.replace(line.find("JSTAT=\"In Progress\""), 19, "JSTAT=\"Aborted\"");
                updated += line + "\n";
                at = end + 1;
            }
            gDatabase = updated;
            WriteMonitorDatabase(gDatabase);
            char payload[64];
            std::snprintf(payload, sizeof payload, "%ld|0|%x|", code, unsigned(pid));
            sendToApplication(it->second.guiPid, "GETBLK", "");
            sendToApplication(it->second.guiPid, "UNLLST", payload + it->second.listPath);
        }
        gWorkers.erase(it);
    }
}

int makeListener() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // loopback only
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 16) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

int main() {
    char folder[PATH_MAX];
    if (GetHostParamsPath(folder, sizeof folder) != 0) {
        std::fprintf(stderr, "OrvantaJobMonitor: no private folder\n");
        return 1;
    }
    gFolder = folder;
    if (GetXactionToken(nullptr, &gToken) != 0) {
        std::fprintf(stderr, "OrvantaJobMonitor: no transaction token\n");
        return 1;
    }
    // The launcher returns once the monitor serves (port file written).
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) return 1;
    pid_t child = fork();
    if (child < 0) return 1;
    if (child > 0) {
        close(ready[1]);
        char byte = 1;
        ssize_t n;
        do n = read(ready[0], &byte, 1);
        while (n < 0 && errno == EINTR);
        return n == 1 ? byte : 1;
    }
    close(ready[0]);
    setsid();
    auto tell = [&](char code) {
        ssize_t ignored = write(ready[1], &code, 1);
        (void)ignored;
        close(ready[1]);
    };
    auto fail = [&](char code) {
        tell(code);
        _exit(code);
    };
    if (chdir(folder) != 0) fail(1);
    int lock = open((gFolder + "/OrvantaJobMonitor.lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (lock < 0) fail(1);
    if (flock(lock, LOCK_EX | LOCK_NB) != 0) fail(0);  // this folder's monitor runs already
    int devnull = open("/dev/null", O_RDWR);
    if (devnull >= 0) {
        dup2(devnull, 0), dup2(devnull, 1), dup2(devnull, 2);
        if (devnull > 2) close(devnull);
    }
    openLog();
    int listener = makeListener();
    if (listener < 0) fail(1);
    gListener = listener;
    sockaddr_in address = {};
    socklen_t size = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
    gPort = ntohs(address.sin_port);
    // The database of an earlier monitor describes lists that are gone.
    WriteMonitorDatabase("");
    if (WriteMonitorPortFile(int(getpid()), gPort) != 0) fail(1);
    struct sigaction term = {};
    term.sa_handler = onTerm;
    sigaction(SIGTERM, &term, nullptr);
    sigaction(SIGINT, &term, nullptr);
    signal(SIGPIPE, SIG_IGN);
    note("serving %s at port %d", folder, gPort);
    tell(0);

    time_t lastActivity = time(nullptr);
    while (!gStop) {
        pollfd p = {listener, POLLIN, 0};
        if (poll(&p, 1, 1000) > 0 && (p.revents & POLLIN)) {
            drain();
            lastActivity = time(nullptr);
        }
        reap();
        if (!gWorkers.empty()) lastActivity = time(nullptr);
        else if (time(nullptr) - lastActivity > kIdleSeconds) break;
    }
    note("leaving");
    unlink(MonitorPortFilePath(int(getpid())).c_str());
    close(listener);
    return 0;
}
