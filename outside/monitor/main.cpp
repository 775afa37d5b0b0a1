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
// reported by the monitor itself: its record "Aborted", the molecule it
// was running merged back as a failed job, then UNLLST with the exit
// status (128 + signal for a signal).
// Lists beyond the quota of concurrent lists (the application's preference
// "concListQuota", else the processor count) wait "Pending" in submission
// order; each starts when a running one ends, or when the monitor window's
// Start List lets it. A pending list that is stopped never runs: its
// records go and the application hears its end.
// It leaves after ten idle minutes with nothing running, or on SIGTERM.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "CLMacGUI/documents/FileHelpers.h"
#include "CLMacGUI/documents/HostParamsPath.h"
#include "CLMacGUI/documents/JobFolder.h"
#include "CLMacGUI/jobs/MonitorLink.h"
#include "CLMacGUI/jobs/MonitorRecords.h"
#include "CLMacGUI/jobs/Xaction.h"
#include "CLMacGUI/documents/AppFolders.h"
#include "platform/system/Processes.h"

namespace {

constexpr int kIdleSeconds = 600;

// A molecule's working folder (OUTPUT) and its document, until the
// molecule's end is reported (MOLEND).
struct WorkFolder {
    std::string folder;
    std::string document;
};

struct Worker {
    int guiPid;
    std::string listPath;
    bool reported;  // LSTEND seen
    std::vector<WorkFolder> folders;  // molecules begun and not ended
    bool started = false;  // let run (its state in the list table)
};

// A connection being read: served as its bytes come, dropped at its
// deadline, so that a silent peer never holds up the others.
struct Incoming {
    int fd;
    std::string data;
    size_t want;  // the transaction's size once its header is in
    std::chrono::steady_clock::time_point deadline;
};

// The process group of a list that ended without its report, when its
// members that did not heed TERM get KILL, and the molecules it left
// unfinished: once the group is empty (its steps may still write there
// until then) each is recorded as failed and the list's end reported.
struct Straggler {
    pid_t group;
    std::chrono::steady_clock::time_point killAt;
    std::vector<WorkFolder> folders;
    bool killed;
    int guiPid;
    std::string listPath;
    long code;  // the list program's exit status (128 + signal)
};
constexpr int kStragglerGraceSeconds = 10;

volatile sig_atomic_t gStop = 0;
std::string gFolder;
std::string gToken;
std::string gDatabase;
std::map<int, int> gApplications;  // application pid -> its port
std::map<pid_t, Worker> gWorkers;
std::deque<pid_t> gQueue;  // lists waiting for their turn, in submission order
std::vector<Incoming> gIncoming;
std::vector<Straggler> gStragglers;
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

// Applications that ended while their lists ran: their lists' news stays
// in the database, and nothing more is sent or logged for them (a list's
// records change every second while it runs).
std::set<int> gEndedApplications;

void sendToApplication(int guiPid, const char* verb, const std::string& payload) {
    if (gEndedApplications.count(guiPid)) return;
    auto it = gApplications.find(guiPid);
    if (it == gApplications.end()) {
        note("%s for application %d dropped: not registered", verb, guiPid);
        return;
    }
    std::string body = payload + "\n";
    if (!SendXactionToSocketNoWait("127.0.0.1", std::to_string(it->second).c_str(), verb, body.data(), body.size()))
        return;
    if (kill(pid_t(guiPid), 0) != 0 && errno == ESRCH) {
        note("application %d has ended: nothing more is sent to it", guiPid);
        gEndedApplications.insert(guiPid);
        gApplications.erase(it);
        return;
    }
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

// The list package folder of a list path (the package, or its listoutput).
std::string packageOf(const std::string& listPath) {
    const size_t slash = listPath.rfind('/');
    const std::string last = slash == std::string::npos ? listPath : listPath.substr(slash + 1);
    return last.find('.') == std::string::npos || last == "listoutput" ? listPath.substr(0, slash) : listPath;
}

// An OUTPUT report names a molecule's working folder ("M": folder/output):
// kept with the list the molecule belongs to, so that the folder can be
// cleaned up when the list's program dies without doing so itself.
void rememberFolder(const std::string& payload) {
    OutputPathRec r;
    if (ParseOutputPath(payload, &r) || r.kind != 'M') return;
    const std::string folder = r.output.substr(0, r.output.rfind('/'));
    const std::string package = r.document.substr(0, r.document.rfind('/'));
    for (auto& w : gWorkers)
        if (packageOf(w.second.listPath) == package) w.second.folders.push_back({folder, r.document});
}

// A molecule's end (MOLEND "id|document"): its folder was merged back.
void forgetFolder(const std::string& payload) {
    const std::string document = payload.substr(payload.find('|') + 1);
    for (auto& w : gWorkers) {
        std::vector<WorkFolder>& folders = w.second.folders;
        for (size_t i = 0; i < folders.size();)
            if (folders[i].document == document) folders.erase(folders.begin() + long(i));
            else ++i;
    }
}

// Whether a job's input asks to keep its files (SAVEFILES).
bool keepsFiles(const std::string& folder) {
    std::string keywords;
    if (FILE* input = std::fopen((folder + "/input").c_str(), "re")) {
        char line[4096] = "";
        if (std::fgets(line, sizeof line, input)) keywords = " " + std::string(line);
        std::fclose(input);
    }
    for (char& c : keywords)
        if (c == '\t' || c == '\n' || c == '=') c = ' ';
    return keywords.find(" SAVEFILES ") != std::string::npos;
}

// The return code of a molecule whose list's program ended before the
// molecule did: the program's exit status. A step it was running was
// stopped with it, so the program's end is the job's failure.
void writeListFailure(const std::string& folder, long code) {
    char text[256];
    std::snprintf(text, sizeof text, " %4ld 0   0 ov_batcher\nThe run-list program ended (status %ld) before the job was done.\n",
                  code, code);
    const std::string path = folder + "/ret_code", temp = path + ".tmp";
    if (FILE* f = std::fopen(temp.c_str(), "we")) {
        const bool ok = std::fputs(text, f) >= 0;
        if (std::fclose(f) == 0 && ok) std::rename(temp.c_str(), path.c_str());
    }
}

// The molecules a dead list's program left unfinished are failed jobs:
// each folder is merged back into its document with the failure as its
// return code, and goes unless the job asked to keep its files
// (SAVEFILES). Only folders the list's program made in this folder are
// touched; a document that cannot be locked keeps its contents.
void failUnfinishedMolecules(const std::vector<WorkFolder>& folders, long code) {
    for (const WorkFolder& w : folders) {
        const std::string& folder = w.folder;
        const size_t slash = folder.rfind('/');
        struct stat info;
        if (slash == std::string::npos || folder.substr(0, slash) != gFolder ||
            folder.find("_Fld.", slash) == std::string::npos || lstat(folder.c_str(), &info) != 0 ||
            !S_ISDIR(info.st_mode))
            continue;
        const bool keep = keepsFiles(folder);
        writeListFailure(folder, code);
        int merged = -1;
        int fd = open(w.document.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0) {
            if (FILE* document = fdopen(fd, "r+")) {
                fd = -1;
                merged = BundleMacMol(document, folder.c_str(), keep ? 1 : 0, 0);
                std::fclose(document);
            }
        }
        if (fd >= 0) close(fd);
        if (merged) note("working folder %s not merged into %s (%d)", folder.c_str(), w.document.c_str(), merged);
        if (merged && !keep)
            if (int s = deletePOSIXDirectory(folder.c_str())) note("working folder %s not removed (%d)", folder.c_str(), s);
    }
}

// The end of a list whose program died: its unfinished molecules fail,
// then the application hears of the list's end.
void reportDeadList(const Straggler& s) {
    failUnfinishedMolecules(s.folders, s.code);
    char payload[64];
    std::snprintf(payload, sizeof payload, "%ld|0|%x|", s.code, unsigned(s.group));
    sendToApplication(s.guiPid, "GETBLK", "");
    sendToApplication(s.guiPid, "UNLLST", payload + s.listPath);
}

// Whatever a dead list's program left running (its steps and their
// engines, in its process group) gets TERM now and KILL after the grace;
// its molecules are recorded when nothing of it runs any more.
void endStragglers(const Straggler& dead) {
    if (kill(-dead.group, SIGTERM) != 0) {
        reportDeadList(dead);  // nothing was left running
        return;
    }
    gStragglers.push_back(dead);
}

void killStragglers() {
    const auto now = std::chrono::steady_clock::now();
    for (size_t i = 0; i < gStragglers.size();) {
        Straggler& s = gStragglers[i];
        if (kill(-s.group, 0) != 0 && errno == ESRCH) {
            const Straggler done = s;
            gStragglers.erase(gStragglers.begin() + long(i));
            reportDeadList(done);
            continue;
        }
        if (!s.killed && now >= s.killAt) {
            kill(-s.group, SIGKILL);
            s.killed = true;
        }
        ++i;
    }
}

// Database lines of a list (its process id in the keys) taken out, and
// the file written.
void forgetListRecords(pid_t pid) {
    const std::string prefix = MonitorRecordKey("", int(pid), 0, 0).substr(30, 8);
    std::string kept;
    size_t at = 0;
    while (at < gDatabase.size()) {
        size_t end = gDatabase.find('\n', at);
        if (end == std::string::npos) end = gDatabase.size();
        const std::string line = gDatabase.substr(at, end - at);
        if (!(line.size() > size_t(kMonitorKeyLength) && line.compare(30, 8, prefix) == 0)) kept += line + "\n";
        at = end + 1;
    }
    gDatabase = kept;
    if (int s = WriteMonitorDatabase(gDatabase)) note("database not written (%d)", s);
}

void dropFromQueue(pid_t pid) { gQueue.erase(std::remove(gQueue.begin(), gQueue.end(), pid), gQueue.end()); }

// Whether a list's program ran it: its own record says more than
// "Pending" (the program records its run before it reports its end). Being
// let run does not tell: the monitor window's Start List lets a list run
// unknown to the monitor until its next look at the list table, and a list
// stopped just as it was let run never ran.
bool listRan(pid_t pid) {
    const std::string ownKey = MonitorRecordKey("", int(pid), 0, 0).substr(30);
    size_t at = 0;
    while (at < gDatabase.size()) {
        size_t end = gDatabase.find('\n', at);
        if (end == std::string::npos) end = gDatabase.size();
        if (end - at > size_t(kMonitorKeyLength) && gDatabase.compare(at + 30, ownKey.size(), ownKey) == 0)
            return gDatabase.substr(at, end - at).find("JSTAT=\"Pending\"") == std::string::npos;
        at = end + 1;
    }
    return false;
}

// Lets queued lists run, in submission order, while fewer than the quota
// run. A list the monitor window started by hand runs (and counts) too.
void startQueuedLists() {
    for (pid_t pid : std::deque<pid_t>(gQueue))
        if (ListPIDState(int32_t(pid)) == kListReleased) {
            gWorkers[pid].started = true;
            dropFromQueue(pid);
            note("list %d started by hand", int(pid));
        }
    if (gQueue.empty()) return;
    int running = 0;
    for (const auto& w : gWorkers) running += w.second.started && !w.second.reported;
    const int quota = ConcurrentListQuota();
    while (running < quota && !gQueue.empty()) {
        const pid_t pid = gQueue.front();
        gQueue.pop_front();
        if (int s = SetListPIDTable(int32_t(pid), kListReleased)) note("list %d not let run (%d)", int(pid), s);
        gWorkers[pid].started = true;
        ++running;
        note("list %d runs (%d of %d)", int(pid), running, quota);
    }
}

// Starts the run-list program on a list as a child of the monitor; it
// waits in the queue for its turn.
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
    if (int full = AddListPIDRecord(int32_t(child), kListPending)) {
        // A list the table cannot hold could never be let run.
        note("RUNLST: list table full (%d)", full);
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        return "ERR -1";
    }
    gWorkers[child] = Worker{int(guiPid), list, false, {}};
    gQueue.push_back(child);
    note("RUNLST: list %s submitted as %d for application %ld", list.c_str(), int(child), guiPid);
    startQueuedLists();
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
            gEndedApplications.erase(int(pid));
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
    else if (verb == "MOLEND") {
        forgetFolder(payload);
        sendToApplication(int(guiPid), "UNLMOL", payload);
    }
    else if (verb == "OUTPUT") {
        rememberFolder(payload);
        sendToApplication(int(guiPid), "OUTPTH", payload);
    }
    else if (verb == "LSTEND") {
        ListEndRec end;
        if (ParseListEnd(payload, &end) == 0) {
            auto it = gWorkers.find(pid_t(end.pid));
            if (it != gWorkers.end()) {
                it->second.reported = true;
                // Stopped while it waited: it leaves the queue and the monitor.
                if (!listRan(it->first)) {
                    dropFromQueue(it->first);
                    forgetListRecords(it->first);
                    sendToApplication(int(guiPid), "GETBLK", "");
                }
            }
        }
        sendToApplication(int(guiPid), "UNLLST", payload);
    } else {
        note("verb %s ignored", x.verb);
    }
}

void finish(Incoming& c, int status) {
    XactionRec x;
    std::string reason;
    if (status == kXactionMore) note("refused: the transaction did not arrive in time");
    else if (status) note("refused: could not read the whole transaction (%d)", status);
    else if (ParseXaction(c.data.data(), c.data.size(), gToken, &x, &reason)) note("refused: %s", reason.c_str());
    else handle(c.fd, x);
    close(c.fd);
}

// Waits up to timeoutMs (less when a connection's deadline comes first)
// for connections and their bytes; handles every transaction that is whole
// and drops the connections past their deadline. Returns the number of
// connections ended.
int serveReady(int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    std::vector<pollfd> fds = {{gListener, POLLIN, 0}};
    Clock::time_point wake = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (const Incoming& c : gIncoming) {
        fds.push_back({c.fd, POLLIN, 0});
        wake = std::min(wake, c.deadline);
    }
    const long wait = std::chrono::duration_cast<std::chrono::milliseconds>(wake - Clock::now()).count();
    poll(fds.data(), nfds_t(fds.size()), int(std::max(0L, wait)));
    for (int fd; (fd = accept4(gListener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK)) >= 0;)
        gIncoming.push_back(Incoming{fd, "", 0, Clock::now() + std::chrono::milliseconds(kXactionConnectionDeadlineMs)});
    int ended = 0;
    for (size_t i = 0; i < gIncoming.size();) {
        Incoming& c = gIncoming[i];
        int status = ReadXactionAvailable(c.fd, &c.data, &c.want);
        if (status == kXactionMore && Clock::now() < c.deadline) {
            ++i;
            continue;
        }
        Incoming done = std::move(c);
        gIncoming.erase(gIncoming.begin() + long(i));
        finish(done, status);
        ++ended;
    }
    return ended;
}

// Serves every transaction already queued.
void drain() {
    while (serveReady(0) > 0) {
    }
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
        dropFromQueue(pid);
        // Its last report was queued before it ended.
        if (!it->second.reported) drain();
        if (!it->second.reported) {
            long code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            if (code == 0) code = 1;  // ended without its report
            note("list %d ended without its report (%ld)", int(pid), code);
            // Its records show the end; those of a list that never ran go.
            if (!listRan(pid)) forgetListRecords(pid);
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
            endStragglers({pid, std::chrono::steady_clock::now() + std::chrono::seconds(kStragglerGraceSeconds),
                           it->second.folders, false, it->second.guiPid, it->second.listPath, code});
        }
        gWorkers.erase(it);
    }
}

int makeListener() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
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
        // A queued list starts soon after a running one ends.
        if (serveReady(gQueue.empty() ? 1000 : 250) > 0) lastActivity = time(nullptr);
        reap();
        startQueuedLists();
        killStragglers();
        if (!gWorkers.empty() || !gStragglers.empty()) lastActivity = time(nullptr);
        else if (time(nullptr) - lastActivity > kIdleSeconds) break;
    }
    note("leaving");
    unlink(MonitorPortFilePath(int(getpid())).c_str());
    close(listener);
    return 0;
}
