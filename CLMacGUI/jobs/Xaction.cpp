// Transactions and the application's TCP server; see Xaction.h.
#include "CLMacGUI/jobs/Xaction.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <pwd.h>
#include <unistd.h>

#include <ctime>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <cctype>
#include <vector>

#include "CLMacGUI/documents/HostParamsPath.h"
#include "CLMacGUI/documents/TextHelpers.h"
#include "CLMacGUI/jobs/JobRun.h"
#include "platform/carbon/events/OVEventHarness.h"
#include "platform/presenter/ScreenReport.h"

// Sends and receives short commands over loopback TCP, each framed as a verb, a length and a
// shared token on one header line, then the payload. The event loop calls acceptConnection, which
// gives each connection a watch and a deadline; serveConnection gathers the bytes and passes a
// finished transaction to process_xaction. That one checks the frame with ParseXaction, parses the
// payload by verb and calls a function from gHandlers. Senders build the same frame with
// FrameXaction, taking the token from the same private folder. The open listeners and connections
// are kept in gListeners and gConnections until they are released.
int gServerSock = -1;

namespace {

// Verb, bar, 20 places for the length, bar, token and newline. Twenty digits are what the largest
// 64-bit number takes.
constexpr size_t kHeaderMax = 6 + 1 + 20 + 1 + kXactionTokenLength + 1;
// Returned by process_xaction when an OPNLST names another process.
constexpr int kXactionNotOurs = -7;

// Null until FEXactionLog succeeds; until then log_msg drops what it is given.
FILE* gLog = nullptr;
int gListsEnded = 0;  // lists whose end the monitor reported
// The jobs' own handlers; the monitor window adds GETBLK when it opens.
// The job's transactions are its news, kept in the order they came.
XactionHandlers gHandlers = {nullptr, DeliverAsJobNews<UnlockMoleculeRec, UnlockMoleculeXaction>,
                             DeliverAsJobNews<ListEndRec, BGListEnd>, DeliverAsJobNews<OpenListRec, OpenListXaction>,
                             DeliverAsJobNews<OutputPathRec, SetOutputPath>};
// Listening sockets and their watches on the loop.
std::vector<std::pair<int, OVFDWatchRef>> gListeners;

// An empty result means that the folder could not be found; both callers turn it into EACCES.
std::string privateFolder(const char* folder) {
    if (folder) return folder;
    char path[PATH_MAX];
    if (GetHostParamsPath(path, sizeof path) != 0) return "";
    return path;
}

// Opens a file of the private folder that must be the user's own regular
// file, never through a link.
int openOwnFile(const std::string& path, int flags, int* fd) {
    // The checks are made on the open descriptor, not on the path, so the file examined is the
    // file used even if the path is changed meanwhile. The mode 0600 applies just to a file
    // created here.
    int f = open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (f < 0) return errno;
    struct stat info;
    // The mask 077 covers the rights of group and others: a file of mode 0644 leaves 044 and is
    // refused.
    if (fstat(f, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != getuid() || (info.st_mode & 077)) {
        close(f);
        return EACCES;
    }
    *fd = f;
    return 0;
}

// Goes on after a partial write and after a signal. On a socket with a send time limit, running
// into the limit shows up as an error and ends the write with false, perhaps with part of the data
// sent.
bool writeAll(int fd, const char* data, size_t length) {
    while (length > 0) {
        ssize_t n = write(fd, data, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        length -= size_t(n);
    }
    return true;
}

// Looks at the whole string even after a difference, so the time taken does not tell how many
// leading characters were right.
bool tokensEqual(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

void refuse(std::string* reason, const char* text) {
    if (reason) *reason = text;
}

// A connection of the listening socket: a source of the loop of its own,
// read as its bytes come and dropped at its deadline.
struct Connection {
    int listener = -1;  // the listening socket that accepted it
    int fd = -1;
    std::string data;
    size_t want = 0;  // the transaction's size once its header is in
    OVFDWatchRef watch = nullptr;
    EventLoopTimerRef deadline = nullptr;
};
// Owns its entries: acceptConnection allocates them and endConnection frees them.
std::vector<Connection*> gConnections;

// Takes the watch and the timer off the loop before closing and freeing, since both hold c as
// their user pointer. Either may be null when setting up failed. The connection must be in
// gConnections, and c is gone on return.
void endConnection(Connection* c) {
    if (c->watch) OVEventLoopRemoveFD(c->watch);
    if (c->deadline) RemoveEventLoopTimer(c->deadline);
    close(c->fd);
    gConnections.erase(std::find(gConnections.begin(), gConnections.end(), c));
    delete c;
}

// Reads what has come and serves the transaction once it is whole. At the
// connection's deadline it is read once more, as the loop may come back to
// it late (after a long handler): only a transaction still short is dropped.
void serveConnection(Connection* c, bool atDeadline) {
    int status = ReadXactionAvailable(c->fd, &c->data, &c->want);
    if (status == kXactionMore && !atDeadline) return;
    // Moved out first, because endConnection deletes c.
    std::string data = std::move(c->data);
    // Closed before the handler runs: a handler may show an alert and run
    // the loop, which must not serve this connection again.
    endConnection(c);
    if (status == kXactionMore) {
        log_msg("PX: refused: the transaction did not arrive in time\n");
        return;
    }
    if (status) {
        log_msg("PX: refused: could not read the whole transaction (%d)\n", status);
        return;
    }
    // No bytes at all means that the peer connected and closed again, which is passed over without
    // a log line.
    if (!data.empty()) process_xaction(data.data(), data.size());
}

void connectionReadable(int, short, void* user) { serveConnection(static_cast<Connection*>(user), false); }
void connectionTooSlow(EventLoopTimerRef, void* user) { serveConnection(static_cast<Connection*>(user), true); }

// Takes all waiting connections in one call; the listening socket is non-blocking, so accept4
// fails instead of waiting once the queue is empty. Each new socket gets its own flags here, as
// accepted sockets do not inherit them.
void acceptConnection(int fd, short, void*) {
    for (;;) {
        int connection = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (connection < 0) return;  // none left (or a failure: the next readiness retries)
        Connection* c = new Connection;
        c->listener = fd;
        c->fd = connection;
        // Listed before the watch and timer are made, so that endConnection can find it if either
        // fails.
        gConnections.push_back(c);
        c->watch = OVEventLoopAddFD(connection, POLLIN, connectionReadable, c);
        // The interval of 0 makes the timer fire once.
        InstallEventLoopTimer(GetMainEventLoop(), kXactionConnectionDeadlineMs * kEventDurationMillisecond, 0,
                              connectionTooSlow, c, &c->deadline);
        // A connection without its watch would not be read, and one without its deadline could
        // stay open for good, so both are required.
        if (!c->watch || !c->deadline) endConnection(c);
    }
}

}  // namespace

// Adds process number and time in front but no newline, so the format has to end with one. The
// text is cut to 8191 characters. Flushing at each call hands the line to the system at once, so
// it is kept even if the process then dies.
void log_msg(const char* format, ...) {
    if (!gLog) return;
    char text[8192];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    time_t now = time(nullptr);
    struct tm local;
    char date[64] = "";
    // asctime_r ends its text with a newline, which would split the log line.
    if (localtime_r(&now, &local) && asctime_r(&local, date)) date[strcspn(date, "\n")] = '\0';
    std::fprintf(gLog, "[FE %d]%s: %s", int(getpid()), date, text);
    std::fflush(gLog);
}

// Opens the log for appending and returns 0 or an errno value.
int FEXactionLog(const char* folder) {
    std::string base = privateFolder(folder);
    if (base.empty()) return EACCES;
    int fd = -1;
    if (int s = openOwnFile(base + "/FEXactionLog", O_WRONLY | O_CREAT | O_APPEND, &fd)) return s;
    // The earlier log is closed after the new file has opened, so a folder that is refused leaves
    // the old log running.
    CloseXactionLog();
    gLog = fdopen(fd, "a");
    if (!gLog) {
        close(fd);
        return errno;
    }
    log_msg("---OrvantaFE started---\n");
    struct passwd entry, *user = nullptr;
    char buffer[4096];
    // getpwuid_r also returns 0 when there is no such user, hence the second test on the pointer.
    if (getpwuid_r(geteuid(), &entry, buffer, sizeof buffer, &user) == 0 && user)
        log_msg("Effective UID is %s \"%s\"(%u)\n", user->pw_name, user->pw_gecos ? user->pw_gecos : "",
                unsigned(user->pw_uid));
    else
        log_msg("ERROR getting user information\n");
    return 0;
}

void CloseXactionLog() {
    if (gLog) std::fclose(gLog);
    gLog = nullptr;
}

// Reads the shared token, making the file when it does not exist yet. Returns 0 or an errno value,
// and token is written just on success.
int GetXactionToken(const char* folder, std::string* token) {
    if (!token) return EINVAL;
    std::string base = privateFolder(folder);
    if (base.empty()) return EACCES;
    std::string path = base + "/xaction_token";
    // A pass that creates the file does not return its own bytes: the second pass reads them back,
    // so the creator and later callers take the token the same way.
    for (int attempt = 0; attempt < 2; ++attempt) {
        int fd = -1;
        int s = openOwnFile(path, O_RDONLY, &fd);
        if (s == 0) {
            char text[kXactionTokenLength + 1] = {0};
            ssize_t n = read(fd, text, kXactionTokenLength);
            close(fd);
            // A file shorter than a token, or with a character that is not a hex digit, is refused
            // and not replaced.
            if (n != kXactionTokenLength) return EINVAL;
            for (int i = 0; i < kXactionTokenLength; ++i)
                if (!std::isxdigit(static_cast<unsigned char>(text[i]))) return EINVAL;
            *token = text;
            return 0;
        }
        if (s != ENOENT) return s;
        // Made once; a process that loses the race reads the winner's.
        fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return errno;
        }
        unsigned char bytes[32];
        if (getrandom(bytes, sizeof bytes, 0) != ssize_t(sizeof bytes)) {
            // The new file is removed on failure; left empty, it would make later calls stop with
            // EINVAL instead of trying again.
            close(fd);
            unlink(path.c_str());
            return EIO;
        }
        char text[kXactionTokenLength + 1];
        // 32 bytes become 64 hex digits, so kXactionTokenLength has to be 64 for the buffer and
        // the length check to agree.
        for (int i = 0; i < 32; ++i) std::snprintf(text + 2 * i, 3, "%02x", bytes[i]);
        bool ok = writeAll(fd, text, kXactionTokenLength) && fsync(fd) == 0;
        close(fd);
        if (!ok) {
            unlink(path.c_str());
            return EIO;
        }
    }
    // Reached when neither pass got to read a token, for example because the file was removed
    // again between them.
    return EAGAIN;
}

// Verb GETBLK with the two bytes "x" and newline gives the header GETBLK|2|token, a newline, then
// those bytes. A null payload needs length 0, or the header promises bytes that do not follow.
// ParseXaction drops the last payload byte, so the caller's text must end in one that can go.
std::string FrameXaction(const char* verb, const char* payload, size_t length, const std::string& token) {
    char header[kHeaderMax + 8];
    std::snprintf(header, sizeof header, "%.6s|%zu|%s\n", verb ? verb : "", length, token.c_str());
    std::string out = header;
    if (payload) out.append(payload, length);
    return out;
}

// Checks a complete transaction step by step and stops at the first failure, with a reason for the
// log. The caller's record is filled in after the last check, so a refused transaction leaves it
// untouched.
int ParseXaction(const char* data, size_t length, const std::string& token, XactionRec* out, std::string* reason) {
    if (!data || length < 8) {
        refuse(reason, "shorter than 8 bytes");
        return kXactionShort;
    }
    // The search stops at the longest possible header, so a newline deep in the payload is not
    // taken for the end of the header.
    const void* nl = std::memchr(data, '\n', std::min(length, kHeaderMax));
    if (!nl) {
        refuse(reason, "no header line");
        return kXactionBadHeader;
    }
    std::string header(data, size_t(static_cast<const char*>(nl) - data));
    size_t bar1 = header.find('|'), bar2 = bar1 == std::string::npos ? bar1 : header.find('|', bar1 + 1);
    if (bar1 != 6 || bar2 == std::string::npos) {
        refuse(reason, "bad header");
        return kXactionBadHeader;
    }
    for (int i = 0; i < 6; ++i)
        if (header[size_t(i)] < 'A' || header[size_t(i)] > 'Z') {
            refuse(reason, "verb not six upper-case letters");
            return kXactionBadVerb;
        }
    std::string digits = header.substr(7, bar2 - 7);
    // Nineteen digits stay below 2^64, about 1.8e19, so strtoull cannot overflow on what passes
    // here.
    if (digits.empty() || digits.size() > 19 || digits.find_first_not_of("0123456789") != std::string::npos) {
        refuse(reason, "bad length");
        return kXactionBadHeader;
    }
    // The size test on our own token matters when that token is empty: an empty one in the header
    // would compare equal to it.
    if (!tokensEqual(header.substr(bar2 + 1), token) || token.size() != size_t(kXactionTokenLength)) {
        refuse(reason, "wrong or missing token");
        return kXactionBadToken;
    }
    unsigned long long declared = std::strtoull(digits.c_str(), nullptr, 10);
    if (declared > kXactionMaxPayload) {
        refuse(reason, "payload over 1 MiB");
        return kXactionTooLong;
    }
    size_t start = header.size() + 1;
    // The newline lies within length, so start is at most length and the subtraction cannot wrap.
    // Both missing and extra bytes are refused.
    if (length - start != declared) {
        refuse(reason, "length unlike the bytes received");
        return kXactionBadLength;
    }
    if (out) {
        // With a declared length of 5, the payload "abcd" and newline is stored as "abcd"; a
        // length of 0 gives an empty text.
        std::memcpy(out->verb, data, 6);
        out->verb[6] = '\0';
        // The sender's final byte (a newline) ends the text.
        out->payload.assign(data + start, declared > 0 ? size_t(declared) - 1 : 0);
    }
    return 0;
}

// Takes what the socket holds without waiting. kXactionMore means call again with the same data
// and want; 0 means that the wanted size is reached or the peer has closed. want is 0 until the
// header line is in and at least 1 afterwards, so 0 can stand for "not known yet".
int ReadXactionAvailable(int fd, std::string* data, size_t* want) {
    if (fd < 0 || !data || !want) return kXactionShort;
    char buffer[16384];
    for (;;) {
        // Tested before reading, so a complete transaction is served without waiting for the peer
        // to close. Bytes beyond want stay in data, and ParseXaction then refuses the length.
        if (*want && data->size() >= *want) return 0;
        ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return kXactionMore;
        if (n < 0) return kXactionBadLength;
        if (n == 0) return 0;  // the peer closed: the parser judges the length
        data->append(buffer, size_t(n));
        if (!*want) {
            size_t nl = data->find('\n');
            if (nl == std::string::npos) {
                // Without a newline by this size it cannot be a valid header, so gathering more is
                // pointless.
                if (data->size() > kHeaderMax) return kXactionBadHeader;
                continue;
            }
            size_t bar1 = data->find('|');
            // A missing bar gives npos, which is larger than nl, so the length becomes 0 and the
            // parser gets to refuse the header.
            unsigned long long declared = bar1 < nl ? std::strtoull(data->c_str() + bar1 + 1, nullptr, 10) : 0;
            // Refused on the declared size, before a large payload is gathered in memory.
            if (declared > kXactionMaxPayload) return kXactionTooLong;
            *want = nl + 1 + size_t(declared);
        }
        if (data->size() > kHeaderMax + kXactionMaxPayload) return kXactionTooLong;
    }
}

// The waiting form of ReadXactionAvailable. timeoutMs applies to each wait and not to the whole
// transaction, so a peer that keeps sending a little at a time can take longer.
int ReadXaction(int fd, int timeoutMs, std::string* data) {
    if (fd < 0 || !data) return kXactionShort;
    data->clear();
    size_t want = 0;
    for (;;) {
        int status = ReadXactionAvailable(fd, data, &want);
        if (status != kXactionMore) return status;
        struct pollfd p = {fd, POLLIN, 0};
        int ready = poll(&p, 1, timeoutMs);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return kXactionBadLength;  // timed out mid-transaction
    }
}

// Returns the connected socket, or 0 on failure with the cause in message. The connection goes to
// this machine's loopback address whatever host says; host is just quoted in the messages.
int ConnectXactionSocket(const char* host, const char* port, std::string* message) {
    char text[512];
    // Text that is not a number gives 0 and is refused with the out-of-range ports.
    int number = port ? std::atoi(port) : 0;
    if (number <= 0 || number > 65535) {
        std::snprintf(text, sizeof text, "Bad Server port number '%s' '%s' (%d)", host ? host : "", port ? port : "",
                      number);
        if (message) *message = text;
        return 0;
    }
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        std::snprintf(text, sizeof text, "tcp socket call failed for %s, %s", host ? host : "", std::strerror(errno));
        if (message) *message = text;
        return 0;
    }
    struct sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(number));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A peer whose queue of connections is full, or that does not read,
    // never holds the sender: connecting and writing have a time limit.
    struct timeval limit = {kXactionSendTimeoutMs / 1000, (kXactionSendTimeoutMs % 1000) * 1000};
    // Set before connect, because on Linux the send limit also bounds connecting. The limit is
    // split into seconds and microseconds: 2500 ms would be 2 s and 500000 us.
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        std::snprintf(text, sizeof text, "tcp connect call failed for %s, %s", host ? host : "",
                      std::strerror(errno));
        if (message) *message = text;
        close(fd);
        return 0;
    }
    return fd;
}

// Returns 0 once the whole frame is handed to the system, which says nothing of whether the
// receiver accepted it. Failures to get the token or to connect are logged.
int SendXactionToSocketNoWait(const char* host, const char* port, const char* verb, const char* payload,
                              size_t length) {
    std::string token, message;
    if (int s = GetXactionToken(nullptr, &token)) {
        log_msg("SendXaction: no token (%d)\n", s);
        return 1;
    }
    int fd = ConnectXactionSocket(host, port, &message);
    if (!fd) {
        log_msg("%s\n", message.c_str());
        return 1;
    }
    std::string frame = FrameXaction(verb, payload, length, token);
    bool ok = writeAll(fd, frame.data(), frame.size());
    close(fd);
    return ok ? 0 : 1;
}

// Sends the frame, then gathers the answer until the peer closes. serveConnection closes without
// answering and before the handler runs, so with that server a 0 does not say that the command was
// carried out.
int SendXactionToSocketWait(const char* host, const char* port, const char* verb, const char* payload,
                            size_t length, std::string* reply) {
    std::string token, message;
    if (reply) reply->clear();
    int fd = GetXactionToken(nullptr, &token) == 0 ? ConnectXactionSocket(host, port, &message) : 0;
    if (!fd) {
        // ConnectXactionSocket sets a message on each of its failures, so an empty one means that
        // the token was missing.
        if (message.empty()) message = "no transaction token";
        if (reply) *reply = "%CONN_ERR|" + message;
        return 1;
    }
    std::string frame = FrameXaction(verb, payload, length, token);
    if (!writeAll(fd, frame.data(), frame.size())) {
        close(fd);
        return 1;
    }
    // Ends the sending side alone: the peer sees the end of the data while the answer can still
    // come back.
    shutdown(fd, SHUT_WR);
    char buffer[16384];
    for (;;) {
        struct pollfd p = {fd, POLLIN, 0};
        int ready = poll(&p, 1, kXactionReadTimeoutMs);
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) {
            // What has arrived so far stays in reply.
            close(fd);
            return kXactionNoAnswer;
        }
        if (ready < 0) break;
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        if (reply) {
            // Tested before appending, so reply stays within the limit and keeps the earlier part.
            if (reply->size() + size_t(n) > kXactionMaxPayload) {
                close(fd);
                return 148;
            }
            reply->append(buffer, size_t(n));
        }
    }
    close(fd);
    return 0;
}

// Opens a listening socket and puts it on the event loop. Returns 0 or an errno value, and
// socketHolder is set just on success. Port 0 lets the system choose a free port, which
// XactionServerPort can then report.
int RawMakeTCPServerSocketForCarbonApp(int port, int* socketHolder) {
    if (!socketHolder) return EINVAL;
    // Non-blocking is needed by acceptConnection, whose loop ends when accept4 has nothing left to
    // give.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return errno;
    // Loopback only, and no SO_REUSEPORT: no other process may share the port.
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    struct sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 16) != 0) {
        // Saved first, as close may change errno.
        int e = errno;
        close(fd);
        return e;
    }
    OVFDWatchRef watch = OVEventLoopAddFD(fd, POLLIN, acceptConnection, nullptr);
    if (!watch) {
        close(fd);
        return ENOMEM;
    }
    // ReleaseCarbonAppTCPSocket finds the watch through this entry.
    gListeners.push_back({fd, watch});
    *socketHolder = fd;
    return 0;
}

// Asks the system for the port really bound, in host byte order; 0 when the socket is not valid.
int XactionServerPort(int socket) {
    struct sockaddr_in address = {};
    socklen_t size = sizeof address;
    if (socket < 0 || getsockname(socket, reinterpret_cast<sockaddr*>(&address), &size) != 0) return 0;
    return ntohs(address.sin_port);
}

// Stops the watch first, then ends the connections this socket accepted, then closes it. The
// connections are walked from the back because endConnection erases from the same vector. The
// holder becomes -1, so a second call does nothing.
void ReleaseCarbonAppTCPSocket(int* socketHolder) {
    if (!socketHolder || *socketHolder < 0) return;
    const int fd = *socketHolder;
    for (auto it = gListeners.begin(); it != gListeners.end(); ++it)
        if (it->first == fd) {
            OVEventLoopRemoveFD(it->second);
            gListeners.erase(it);
            break;
        }
    // Transactions still arriving are dropped with the socket.
    for (size_t i = gConnections.size(); i-- > 0;)
        if (gConnections[i]->listener == fd) endConnection(gConnections[i]);
    close(*socketHolder);
    *socketHolder = -1;
}

// Replaces the whole set, the job handlers included; a null entry means that its verb is accepted
// without effect.
void SetXactionHandlers(const XactionHandlers& handlers) { gHandlers = handlers; }

// Changes the GETBLK handler alone and leaves the job handlers in place.
void SetMonitorChangedHandler(void (*monitorChanged)()) { gHandlers.monitorChanged = monitorChanged; }

namespace {

// "hex|" at the start of text: the number and where the rest begins.
bool takeNumber(const char** p, int base, unsigned long* value) {
    char* end = nullptr;
    // strtoul reports a number that is too large just through errno, which has to be cleared
    // first. On failure neither the position nor the value is changed.
    errno = 0;
    unsigned long v = std::strtoul(*p, &end, base);
    if (end == *p || errno || *end != '|') return false;
    *value = v;
    *p = end + 1;
    return true;
}

}  // namespace

// The number is hexadecimal and the rest is the path, further bars included: "1f|/tmp/a" gives id
// 31 and path "/tmp/a". An empty path is refused, and out is written just on success.
int ParseUnlockMolecule(const std::string& payload, UnlockMoleculeRec* out) {
    const char* p = payload.c_str();
    UnlockMoleculeRec r;
    if (!takeNumber(&p, 16, &r.id) || !*p) return -1;
    r.path = p;
    if (out) *out = r;
    return 0;
}

// The status is decimal and may be negative; the two numbers after it are hexadecimal.
// "0|1f|4d2|/tmp/a" gives status 0, id 31, pid 1234 and path "/tmp/a".
int ParseListEnd(const std::string& payload, ListEndRec* out) {
    const char* p = payload.c_str();
    ListEndRec r;
    char* end = nullptr;
    r.status = std::strtol(p, &end, 10);
    if (end == p || *end != '|') return -1;
    p = end + 1;
    if (!takeNumber(&p, 16, &r.id) || !takeNumber(&p, 16, &r.pid) || !*p) return -1;
    r.path = p;
    if (out) *out = r;
    return 0;
}

// The payload is a hexadecimal process number, a bar and a path that must not be empty.
int ParseOpenList(const std::string& payload, OpenListRec* out) {
    const char* p = payload.c_str();
    OpenListRec r;
    if (!takeNumber(&p, 16, &r.pid) || !*p) return -1;
    r.path = p;
    if (out) *out = r;
    return 0;
}

// After the hexadecimal id come one letter, L, M or V, one separator and two strings read by
// parseString with one character between them.
int ParseOutputPath(const std::string& payload, OutputPathRec* out) {
    const char* p = payload.c_str();
    OutputPathRec r;
    if (!takeNumber(&p, 16, &r.id)) return -1;
    r.kind = *p;
    if (r.kind != 'L' && r.kind != 'M' && r.kind != 'V') return -1;
    // Makes sure that a character follows the letter, so that moving on by two stays inside the
    // text.
    if (!p[1]) return -1;
    p += 2;
    std::vector<char> document(PATH_MAX + 1), output(PATH_MAX + 1);
    if (parseString(&p, document.data(), document.size()) == kTokenNone || !*p) return -1;
    ++p;
    if (parseString(&p, output.data(), output.size()) == kTokenNone) return -1;
    r.document = document.data();
    r.output = output.data();
    if (out) *out = r;
    return 0;
}

// Checks one received transaction and runs the handler for its verb. A frame that is refused
// returns its error code; a payload that cannot be parsed or an unknown verb is logged and returns
// 0, as the frame itself was good.
int process_xaction(const char* data, size_t length) {
    if (!data || length < 8) return int(length);
    std::string token, reason;
    // Read from its file for each transaction, so nothing is accepted while the token cannot be
    // read.
    if (int s = GetXactionToken(nullptr, &token)) {
        log_msg("PX: refused: no transaction token (%d)\n", s);
        return kXactionBadToken;
    }
    XactionRec x;
    if (int s = ParseXaction(data, length, token, &x, &reason)) {
        log_msg("PX: refused: %s\n", reason.c_str());
        return s;
    }
    // The token stays out of the log.
    log_msg("PX: xaction is:\n%s|%s\n", x.verb, x.payload.c_str());
    const std::string verb = x.verb;
    if (verb == "GETBLK") {
        if (gHandlers.monitorChanged) gHandlers.monitorChanged();
    } else if (verb == "UNLMOL") {
        UnlockMoleculeRec r;
        if (ParseUnlockMolecule(x.payload, &r)) return log_msg("PX: UNLMOL payload not understood\n"), 0;
        if (gHandlers.moleculeDone) gHandlers.moleculeDone(r);
    } else if (verb == "UNLLST") {
        ListEndRec r;
        if (ParseListEnd(x.payload, &r)) return log_msg("PX: UNLLST payload not understood\n"), 0;
        if (gHandlers.listDone) gHandlers.listDone(r);
        OVReportState("jobs.ended", std::to_string(++gListsEnded));  // results written, its news waiting
    } else if (verb == "OPNLST") {
        OpenListRec r;
        if (ParseOpenList(x.payload, &r)) return log_msg("PX: OPNLST payload not understood\n"), 0;
        // A list is opened just by the process the sender named, so a request that reaches a
        // different one is turned down.
        if (r.pid != static_cast<unsigned long>(getpid())) {
            log_msg("PX: refused: OPNLST for another process %lx\n", r.pid);
            return kXactionNotOurs;
        }
        if (gHandlers.openList) gHandlers.openList(r);
    } else if (verb == "OUTPTH") {
        OutputPathRec r;
        if (ParseOutputPath(x.payload, &r)) return log_msg("PX: OUTPTH payload not understood\n"), 0;
        if (gHandlers.outputPath) gHandlers.outputPath(r);
    } else {
        log_msg("PX: verb %s ignored\n", x.verb);
    }
    return 0;
}
