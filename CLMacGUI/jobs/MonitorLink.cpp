// Job-monitor link; see MonitorLink.h.
#include "CLMacGUI/jobs/MonitorLink.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "CLMacGUI/documents/HostParamsPath.h"
#include "CLMacGUI/documents/SafeWrite.h"
#include "CLMacGUI/jobs/JobRun.h"
#include "CLMacGUI/jobs/MonitorRecords.h"
#include "CLMacGUI/jobs/Xaction.h"
#include "CLMacGUI/shell/Alerts.h"
#include "CLMacGUI/documents/AppFolders.h"
#include "platform/cf/CFPreferences.h"
#include "platform/system/Processes.h"

namespace {

// Connects the application to its job monitor and reads and writes the files the two share. A
// connection looks for a monitor working in the private folder, starts one if there is none, takes
// its port from the port file or else from the process's sockets, and then sends it this process's
// id and port. The database and the list table are separate from that path: each access opens the
// file, waits for a whole-file lock, works, and closes, which gives the lock up. The one state
// kept in memory is the id of the monitor whose end is watched.
std::string privateFolder() {
    char path[PATH_MAX];
    return GetHostParamsPath(path, sizeof path) == 0 ? path : "";
}

// Opens a shared file of the private folder: the user's own regular file,
// never through a link, mode 0600.
int openShared(const std::string& path, int flags) {
    int fd = open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != getuid()) {
        close(fd);
        // Set after close, which could change errno, so that callers can tell a refused file from
        // a missing one (ENOENT).
        errno = EACCES;
        return -1;
    }
    return fd;
}

// A whole-file write lock, waited for.
int lockWhole(int fd) {
    // Zeroed start and length with SEEK_SET cover the file from its first byte to its end, however
    // far it grows. A write lock needs a descriptor open for writing, which is why even the
    // readers open with O_RDWR. The lock belongs to the process, so closing any descriptor it has
    // on the file drops it.
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    for (;;) {
        if (fcntl(fd, F_SETLKW, &lock) == 0) return 0;
        // A signal only interrupts the wait, so the request is made again; other errors go back as
        // the errno value.
        if (errno != EINTR) return errno;
    }
}

// Reads to the end of the stream without asking for a size, since files under /proc report 0. A
// file that cannot be opened, such as that of a process that has just ended, gives an empty
// string.
std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The monitor whose end is watched; 0 for none.
int gWatchedMonitor = 0;

void onMonitorEnd(pid_t pid, int, void*) {
    // The end of a monitor that has since been replaced by another is ignored.
    if (int(pid) != gWatchedMonitor) return;
    // Cleared before the call, so MonitorEnded already runs with no monitor marked as watched.
    gWatchedMonitor = 0;
    MonitorEnded(int(pid));
}

// The end of the monitor the application's jobs run under is noticed at
// once, whatever transactions may still be owed.
void watchMonitor(int pid) {
    if (pid == gWatchedMonitor) return;
    // The id is kept only when the watch was accepted; after a failure the next connection tries
    // again.
    if (OVWatchProcessEnd(pid_t(pid), onMonitorEnd, nullptr, nullptr) == noErr) gWatchedMonitor = pid;
}

}  // namespace

int FindMonitorPid() {
    const std::string folder = privateFolder();
    DIR* proc = opendir("/proc");
    if (!proc) return 0;
    int found = 0;
    while (struct dirent* entry = readdir(proc)) {
        char* end = nullptr;
        long pid = std::strtol(entry->d_name, &end, 10);
        // Only entries that are wholly a number are processes; "self" or "net" leaves *end on a
        // letter.
        if (*end || pid <= 0) continue;
        std::string base = std::string("/proc/") + entry->d_name;
        // The name in stat is cut to 15 characters: "OrvantaJobMonit".
        std::string stat = slurp(base + "/stat");
        // The line reads like "4711 (OrvantaJobMonit) S 1 ...". The last ')' is sought because a
        // process name may itself hold parentheses, and the state letter stands two characters
        // after it.
        size_t open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 2 >= stat.size()) continue;
        std::string name = stat.substr(open + 1, close - open - 1);
        // The name must be a beginning of the program's name, as the kernel cuts it. The least
        // length of 13 keeps out short names, down to the empty one, which would match as
        // beginnings too.
        if (std::strncmp(kMonitorProgram, name.c_str(), name.size()) != 0 || name.size() < 13) continue;
        if (stat[close + 2] == 'Z') continue;
        std::istringstream status(slurp(base + "/status"));
        std::string line;
        long uid = -1;
        // The first number after "Uid:" is the real user id. If the process has gone meanwhile,
        // uid stays -1 and the entry is passed over.
        while (std::getline(status, line))
            if (line.compare(0, 4, "Uid:") == 0) uid = std::strtol(line.c_str() + 4, nullptr, 10);
        if (uid != long(getuid())) continue;
        // Each private folder has its own monitor; it works in that folder.
        char cwd[PATH_MAX];
        // readlink writes no terminator, so one byte is held back for it.
        ssize_t n = readlink((base + "/cwd").c_str(), cwd, sizeof cwd - 1);
        if (n <= 0) continue;
        cwd[n] = '\0';
        char ours[PATH_MAX];
        // The cwd link gives a resolved path, so the private folder must go through realpath
        // before the two are compared. Without a private folder no process matches.
        if (folder.empty() || !realpath(folder.c_str(), ours) || std::strcmp(ours, cwd) != 0) continue;
        log_msg("findOrLaunchMonitor: found a non-zombie monitor at PID %ld\n", pid);
        found = int(pid);
        break;
    }
    closedir(proc);
    return found;
}

int FindOrLaunchMonitorFE(const char* sharedSupport, int* pid) {
    if (pid) *pid = 0;
    // A monitor found and a failed start both return 0; the caller tells them apart by pid, which
    // is left at 0 on failure.
    if (int found = FindMonitorPid()) {
        if (pid) *pid = found;
        return 0;
    }
    if (!sharedSupport) return 0;
    std::string program = std::string(sharedSupport) + "/" + kMonitorProgram;
    log_msg("findOrLaunchMonitor: didn't find a monitor, trying to fork\n");
    const char* argv[] = {program.c_str(), nullptr};
    pid_t child = 0;
    OSStatus s = OVSpawnProcess(program.c_str(), argv, nullptr, nullptr, &child, nullptr);
    if (s != noErr) {
        log_msg("Orvanta: Error (%d) trying to start OrvantaJobMonitor with command %s\n", int(s), program.c_str());
        return 0;
    }
    // This is the process just started, not the lasting monitor, which detaches from it;
    // monitorPortFrom therefore waits for it and searches again.
    if (pid) *pid = int(child);
    return 1;
}

std::string MonitorPortFilePath(int pid) {
    std::string folder = privateFolder();
    if (folder.empty()) return "";
    return folder + "/OrvantaJobMonitor_" + std::to_string(pid);
}

int ReadMonitorPort(int pid) {
    std::string path = MonitorPortFilePath(pid);
    int fd = path.empty() ? -1 : openShared(path, O_RDONLY);
    // -43 is kept for a file that cannot be opened, because monitorPortFrom rebuilds the file for
    // that value alone. A file with unusable content, such as "70000", gives 0 instead.
    if (fd < 0) return -43;
    char text[32] = {0};
    ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    int port = n > 0 ? std::atoi(text) : 0;
    return port > 0 && port <= 65535 ? port : 0;
}

int WriteMonitorPortFile(int pid, int port) {
    std::string path = MonitorPortFilePath(pid);
    if (path.empty()) return -43;
    std::string text = std::to_string(port) + "\n";
    if (int s = SafeWriteBytes(path.c_str(), text.data(), text.size())) return s;
    // The mode is set after the write, whatever mode the new file was given.
    return chmod(path.c_str(), 0600) == 0 ? 0 : errno;
}

int FindListeningPortOfProcess(int pid) {
    // The socket inodes the process holds, then the loopback listener among them.
    std::string fdFolder = "/proc/" + std::to_string(pid) + "/fd";
    DIR* dir = opendir(fdFolder.c_str());
    if (!dir) return 0;
    // Each inode is kept with a blank on both sides, so that looking for " 234 " does not hit
    // inside " 1234 ".
    std::string inodes = " ";
    while (struct dirent* entry = readdir(dir)) {
        char target[128];
        ssize_t n = readlink((fdFolder + "/" + entry->d_name).c_str(), target, sizeof target - 1);
        if (n <= 0) continue;
        target[n] = '\0';
        unsigned long inode = 0;
        if (std::sscanf(target, "socket:[%lu]", &inode) == 1) inodes += std::to_string(inode) + " ";
    }
    closedir(dir);
    std::istringstream table(slurp("/proc/" + std::to_string(pid) + "/net/tcp"));
    std::string line;
    std::getline(table, line);  // heading
    while (std::getline(table, line)) {
        unsigned int address = 0, port = 0, state = 0;
        unsigned long inode = 0;
        char remote[64];
        unsigned int uid = 0, timeout = 0;
        // Addresses and ports are hexadecimal: "0100007F:C000" is port 49152 on the loopback
        // address. The starred fields are skipped and not counted, so a complete row gives exactly
        // 7 conversions.
        if (std::sscanf(line.c_str(), " %*d: %8X:%4X %63s %2X %*s %*s %*s %u %u %lu", &address, &port, remote,
                        &state, &uid, &timeout, &inode) != 7)
            continue;
        // State 0A is LISTEN; 0100007F is 127.0.0.1 in the table's byte order.
        if (state == 0x0A && address == 0x0100007Fu && inodes.find(" " + std::to_string(inode) + " ") != std::string::npos)
            return int(port);
    }
    return 0;
}

namespace {

void alertNoMonitorConnection() {
    NewCenteredAlert(kAlertStopAlert, "OrvantaModel was unable to make a connection to the Orvanta Job Monitor.",
                     "If you continue to receive this message, you may need to quit Orvanta and restart this "
                     "computer to submit calculations successfully.",
                     nullptr, nullptr, nullptr, 5, 0);
}

// The port of this folder's monitor, which is started from shared when
// none runs; 0 with the port, else -43.
int monitorPortFrom(const std::string& shared, int* monitorPort) {
    int pid = 0;
    // The result 1 means only that a launcher was started. Once it has ended, the search gives the
    // id that the port file and the watch need, or 0 if the monitor did not stay up.
    if (FindOrLaunchMonitorFE(shared.c_str(), &pid) == 1) {
        log_msg("EstablishMonitorConnection: We launched the Monitor (PID %d)\n", pid);
        int status = 0;
        OVWaitStartedProcess(pid_t(pid), &status);  // the monitor detaches; its launcher ends
        pid = FindMonitorPid();
    }
    if (pid <= 0) return -43;
    watchMonitor(pid);
    *monitorPort = ReadMonitorPort(pid);
    // Only a missing or refused port file is rebuilt, from the socket the process is listening on.
    // A port of 0 falls through to the last line and fails.
    if (*monitorPort == -43) {
        log_msg("EstablishMonitorConnection: found Monitor at PID %d, no port file, recreating\n", pid);
        *monitorPort = FindListeningPortOfProcess(pid);
        if (*monitorPort <= 0) return -43;
        if (WriteMonitorPortFile(pid, *monitorPort)) {
            log_msg("EstablishMonitorConnection: couldn't recreate %s\n", MonitorPortFilePath(pid).c_str());
            return -43;
        }
    }
    return *monitorPort > 0 ? 0 : -43;
}

}  // namespace

int RegisterFEWithMonitor(int monitorPort) {
    char payload[64];
    // Tells the monitor which process this is and the port of gServerSock. Two ints with their
    // separators take at most 24 characters, well within the buffer.
    std::snprintf(payload, sizeof payload, "%d|%d\n", int(getpid()), XactionServerPort(gServerSock));
    int s = SendXactionToSocketNoWait("127.0.0.1", std::to_string(monitorPort).c_str(), "GUIPID", payload,
                                      std::strlen(payload));
    if (s) alertNoMonitorConnection();
    return s;
}

int EstablishMonitorConnection(int* port) {
    if (port) *port = 0;
    char image[PATH_MAX];
    if (OSStatus s = GetImagePath(image, sizeof image)) {
        alertNoMonitorConnection();
        return int(s);
    }
    return EstablishMonitorConnectionFrom((std::string(image) + "/../SharedSupport").c_str(), port);
}

int EstablishMonitorConnectionFrom(const char* sharedSupport, int* port) {
    if (port) *port = 0;
    int monitorPort = 0;
    // A monitor that cannot be found or started is said, as a failed
    // registration is: the submission would otherwise end in silence.
    if (int s = monitorPortFrom(sharedSupport ? sharedSupport : "", &monitorPort)) {
        alertNoMonitorConnection();
        return s;
    }
    // Stored before registering, so a failed registration still leaves the port set; the status
    // decides. That call shows its own alert, so none is added here.
    if (port) *port = monitorPort;
    return RegisterFEWithMonitor(monitorPort);
}

int get_mon_db(std::string* path) {
    std::string folder = privateFolder();
    if (folder.empty()) return EACCES;
    if (path) *path = folder + "/ORVANTA_Monitor_DB";
    return 0;
}

int ReadMonitorDatabase(std::string* text) {
    if (!text) return -50;
    text->clear();
    std::string path;
    if (int s = get_mon_db(&path)) return s;
    int fd = openShared(path, O_RDWR);
    // A database not yet written counts as an empty one, not as an error.
    if (fd < 0) return errno == ENOENT ? 0 : errno;
    int status = lockWhole(fd);
    struct stat info;
    // The size is taken under the lock, so another process that keeps to the lock cannot change it
    // before the read.
    if (!status && fstat(fd, &info) != 0) status = errno;
    if (!status) {
        text->resize(size_t(info.st_size));
        ssize_t n = pread(fd, &(*text)[0], text->size(), 0);
        if (n != ssize_t(text->size())) status = 603;
    }
    close(fd);  // releases the lock
    return status;
}

// With "a\nbc" the first call gives "a" and 1, the second "bc" and -1. An empty line gives 0, so a
// loop must stop on -1, and the line delivered with -1 may still hold text.
int next_monbuf_rec(const char** cursor, std::string* line) {
    if (!cursor || !*cursor) return -1;
    const char* p = *cursor;
    const char* end = std::strchr(p, '\n');
    if (!end) {
        if (line) *line = p;
        *cursor = p + std::strlen(p);
        return -1;
    }
    if (line) line->assign(p, size_t(end - p));
    *cursor = end + 1;
    return int(end - p);
}

std::string ListPIDTablePath() {
    std::string folder = privateFolder();
    return folder.empty() ? "" : folder + "/ORVANTA_List_PIDs";
}

int SetListPIDTable(int32_t listKey, int operation) {
    std::string path = ListPIDTablePath();
    if (path.empty()) return EACCES;
    int fd = openShared(path, O_RDWR | O_CREAT);
    if (fd < 0) return 0;
    int status = lockWhole(fd);
    struct stat info;
    if (!status && fstat(fd, &info) == 0 && info.st_size > 0) {
        ListPIDRec records[kListPIDTableMax];
        // Counts whole records only, so a broken one at the end is left out, and no more than the
        // array holds.
        int count = int(std::min<off_t>(info.st_size / off_t(sizeof(ListPIDRec)), kListPIDTableMax));
        ssize_t n = pread(fd, records, size_t(count) * sizeof(ListPIDRec), 0);
        if (n == ssize_t(size_t(count) * sizeof(ListPIDRec))) {
            int kept = 0;
            for (int i = 0; i < count; ++i) {
                if (records[i].key == listKey) {
                    if (operation == 2) continue;
                    if (operation == 0 || operation == 1) records[i].state = operation;
                }
                // Packs the records in place; kept never passes i, so no unread record is
                // overwritten. Removing key 7 from keys 5, 7, 9 leaves 5 and 9, and the file
                // shrinks from 24 to 16 bytes.
                records[kept++] = records[i];
            }
            size_t bytes = size_t(kept) * sizeof(ListPIDRec);
            if (pwrite(fd, records, bytes, 0) != ssize_t(bytes) || ftruncate(fd, off_t(bytes)) != 0) status = errno;
        }
    }
    close(fd);
    return status;
}

// The array behind records must have room for kListPIDTableMax entries, since that many are asked
// for whatever the table holds.
int ReadListPIDTable(ListPIDRec* records, int* count) {
    if (count) *count = 0;
    std::string path = ListPIDTablePath();
    int fd = path.empty() ? -1 : openShared(path, O_RDWR);
    if (fd < 0) return errno == ENOENT ? 0 : errno;
    int status = lockWhole(fd);
    if (!status) {
        ssize_t n = pread(fd, records, sizeof(ListPIDRec) * kListPIDTableMax, 0);
        if (n < 0) status = errno;
        else if (count) *count = int(size_t(n) / sizeof(ListPIDRec));
    }
    close(fd);
    return status;
}

int AddListPIDRecord(int32_t listKey, int32_t state) {
    std::string path = ListPIDTablePath();
    if (path.empty()) return EACCES;
    int fd = openShared(path, O_RDWR | O_CREAT);
    if (fd < 0) return errno;
    int status = lockWhole(fd);
    if (!status) {
        ListPIDRec records[kListPIDTableMax];
        ssize_t n = pread(fd, records, sizeof records, 0);
        int count = n > 0 ? int(size_t(n) / sizeof(ListPIDRec)) : 0;
        // Starts out as the place after the last record and moves back if the key is there. With 3
        // records, a new key is written at byte 24, while a key at index 1 is overwritten at byte
        // 8.
        int at = count;
        for (int i = 0; i < count; ++i)
            if (records[i].key == listKey) at = i;
        // Reached only when the table is full and the key is not in it; a key already present can
        // still change its state.
        if (at == kListPIDTableMax) {
            status = -1;
        } else {
            ListPIDRec r = {listKey, state};
            if (pwrite(fd, &r, sizeof r, off_t(at) * off_t(sizeof r)) != ssize_t(sizeof r)) status = errno;
        }
    }
    close(fd);
    return status;
}

int32_t ListPIDState(int32_t listKey) {
    ListPIDRec records[kListPIDTableMax];
    int count = 0;
    if (ReadListPIDTable(records, &count) != 0) return -1;
    for (int i = 0; i < count; ++i)
        if (records[i].key == listKey) return records[i].state;
    return -1;
}

int ConcurrentListQuota() {
    // Synchronizing first picks up a value that another process has stored since the last read.
    CFPreferencesAppSynchronize(kCFPreferencesCurrentApplication);
    Boolean stored = false;
    const CFIndex quota =
        CFPreferencesGetAppIntegerValue(CFSTR("concListQuota"), kCFPreferencesCurrentApplication, &stored);
    const long count = stored ? long(quota) : long(MPProcessors());
    // Held between one list and what the process-id table can hold: a stored 0 gives 1, and 250
    // gives 100.
    return int(std::clamp(count, 1L, long(kListPIDTableMax)));
}

std::string MonitorRecordKey(const char* listTag, int listPid, int molecule, int step) {
    char key[kMonitorKeyLength + 8];
    // Fixed widths and zero padding make plain text order the record order: a list's own record
    // (0000.0000) comes before its molecules, and a molecule before its steps. Tag "job", process
    // 255, molecule 3 and step 0 give the padded tag, "000000FF", 5 blanks and
    // "0003.0000.0000.0000". The remainders keep numbers to four digits, so 12345 is written as
    // 2345.
    std::snprintf(key, sizeof key, "%-30.30s%08X     %04d.%04d.%04d.%04d", listTag ? listTag : "",
                  unsigned(listPid), molecule % 10000, step % 10000, 0, 0);
    std::string k(key, kMonitorKeyLength);
    // A line end inside the tag would split the record in two.
    for (char& c : k)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    return k;
}

// The array alternates names and values, so it holds twice pairs entries. A null value is written
// as "", names go in as they are, and nothing is put between one field and the next.
std::string MonitorRecordLine(const std::string& key, const char* const* namesAndValues, int pairs) {
    std::string line = key;
    for (int i = 0; i < pairs; ++i) {
        line += namesAndValues[2 * i];
        line += "=\"";
        for (const char* v = namesAndValues[2 * i + 1]; v && *v; ++v) {
            unsigned char c = static_cast<unsigned char>(*v);
            if (c == '"' || c == '\\') line += '\\';
            line += c < 0x20 || c == 0x7f ? ' ' : char(c);
        }
        line += '"';
    }
    return line;
}

int MonitorDBSetRecord(std::string* text, const std::string& line) {
    if (!text || line.size() < size_t(kMonitorKeyLength) || line.find('\n') != std::string::npos) return -1;
    size_t at = 0;
    while (at < text->size()) {
        size_t end = text->find('\n', at);
        if (end == std::string::npos) end = text->size();
        // Compares keys only, so a record is replaced even when its fields differ. The text must
        // already be in key order, since the walk stops at the first greater key and inserts
        // there.
        int order = text->compare(at, std::min<size_t>(kMonitorKeyLength, end - at), line, 0, kMonitorKeyLength);
        if (order == 0) {
            text->replace(at, end - at, line);
            return 0;
        }
        if (order > 0) break;
        at = end + 1;
    }
    // When the last line has no line end, stepping past it puts at one beyond the text. It is
    // pulled back, and the missing line end is added so that the new record does not join that
    // line.
    if (at > text->size()) at = text->size();
    if (at == text->size() && !text->empty() && text->back() != '\n') text->push_back('\n'), ++at;
    text->insert(at, line + "\n");
    return 0;
}

int WriteMonitorDatabase(const std::string& text) {
    std::string path;
    if (int s = get_mon_db(&path)) return s;
    // Opened without O_TRUNC, which would empty the file before the lock is held, perhaps while
    // another process is reading it.
    int fd = openShared(path, O_RDWR | O_CREAT);
    if (fd < 0) return errno;
    int status = lockWhole(fd);
    // Emptying the file first keeps the tail of a longer old text from staying behind. A short
    // write may leave errno at 0, so EIO stands in and the failure is not returned as success.
    if (!status && (ftruncate(fd, 0) != 0 || pwrite(fd, text.data(), text.size(), 0) != ssize_t(text.size())))
        status = errno ? errno : EIO;
    close(fd);
    return status;
}
