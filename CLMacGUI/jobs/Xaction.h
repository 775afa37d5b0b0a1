// Transactions between the application and the job monitor: one framed
// message per TCP connection on the loopback address. The header is
// "VERB|length|token\n" and the payload exactly length bytes. The token is
// a per-user secret (32 random bytes, hex) kept in a 0600 file of the
// private folder; a transaction without the right token is refused, both
// ways, so no other user's process can drive the application.
#pragma once

#include <cstddef>
#include <string>

constexpr size_t kXactionMaxPayload = 1 << 20;
constexpr int kXactionTokenLength = 64;
constexpr int kXactionReadTimeoutMs = 5000;
// A connection that has not delivered its whole transaction this long after
// it was accepted is dropped: a silent peer never holds up the others.
constexpr int kXactionConnectionDeadlineMs = 1000;
// Connecting and writing a transaction give up after this long.
constexpr int kXactionSendTimeoutMs = 2000;

// Status of a refused transaction.
enum : int {
    kXactionShort = -1,      // fewer than 8 bytes: ignored
    kXactionBadHeader = -2,  // no "VERB|length|token\n"
    kXactionBadVerb = -3,    // not six upper-case letters
    kXactionBadToken = -4,
    kXactionTooLong = -5,    // payload over kXactionMaxPayload
    kXactionBadLength = -6,  // bytes received unlike the length
};

// The token of this user, made on first use in folder (the private folder
// when null) as the file "xaction_token": created with O_EXCL and
// O_NOFOLLOW, mode 0600, owner checked on every read. 0 or an errno value.
int GetXactionToken(const char* folder, std::string* token);

// The framed transaction: header then payload.
std::string FrameXaction(const char* verb, const char* payload, size_t length, const std::string& token);

struct XactionRec {
    char verb[7];
    std::string payload;  // the last byte (the sender's newline) dropped
};

// Checks and splits one whole transaction. 0, or a kXaction* status with
// the reason in reason (may be null).
int ParseXaction(const char* data, size_t length, const std::string& token, XactionRec* out, std::string* reason);

// Reads what a connected socket holds now, without waiting, into data;
// *want (0 at the start) is the whole transaction's size once its header
// is in. kXactionMore while the transaction is not complete, 0 when it is
// (or the peer closed: the parser judges the length), or a negative status.
constexpr int kXactionMore = 1;
int ReadXactionAvailable(int fd, std::string* data, size_t* want);

// Reads one transaction from a connected socket: until the header's length
// is complete, the peer closes, the size bound is passed or timeoutMs
// pass without data. 0 or a negative status.
int ReadXaction(int fd, int timeoutMs, std::string* data);

// Connects a stream socket to 127.0.0.1 at the port text; host only names
// the peer in messages. The socket, or 0 with the message in message.
int ConnectXactionSocket(const char* host, const char* port, std::string* message);
// Sends one transaction and closes: 0 sent, 1 no connection.
int SendXactionToSocketNoWait(const char* host, const char* port, const char* verb, const char* payload,
                              size_t length);
// Sends one transaction and reads the reply until the peer closes (bounded
// by kXactionMaxPayload and the read timeout): 0 with the reply, 1 no
// connection (reply "%CONN_ERR|" and the message), kXactionNoAnswer when
// the peer took the transaction and neither answered nor closed in time
// (what it did with it is not known).
constexpr int kXactionNoAnswer = 2;
int SendXactionToSocketWait(const char* host, const char* port, const char* verb, const char* payload,
                            size_t length, std::string* reply);

// The application's listening socket on 127.0.0.1 (port 0: the system's
// choice), served from the main event loop: every accepted connection is a
// source of the loop of its own, read as its bytes come and dropped at its
// deadline (kXactionConnectionDeadlineMs), so other connections and events
// are served meanwhile. 0 or an errno value.
int RawMakeTCPServerSocketForCarbonApp(int port, int* socketHolder);
// The port the socket listens on, or 0.
int XactionServerPort(int socket);
void ReleaseCarbonAppTCPSocket(int* socketHolder);
extern int gServerSock;

// Checks and dispatches one transaction: 0 handled or ignored verb, a
// negative status for a refused one (its reason logged), or the length of
// data shorter than 8 bytes.
int process_xaction(const char* data, size_t length);

// Payload handlers, one per verb; 0, or -1 for a payload not of its form.
struct UnlockMoleculeRec {
    unsigned long id;
    std::string path;
};
struct ListEndRec {
    long status;
    unsigned long id;
    unsigned long pid;
    std::string path;
};
struct OpenListRec {
    unsigned long pid;
    std::string path;
};
struct OutputPathRec {
    unsigned long id;
    char kind;  // 'L' list, 'M' molecule output, 'V' second output
    std::string document;
    std::string output;
};
int ParseUnlockMolecule(const std::string& payload, UnlockMoleculeRec* out);
int ParseListEnd(const std::string& payload, ListEndRec* out);
int ParseOpenList(const std::string& payload, OpenListRec* out);
int ParseOutputPath(const std::string& payload, OutputPathRec* out);

// What the application does with each verb. The shell installs them; a
// verb without its handler is logged and ignored.
struct XactionHandlers {
    void (*monitorChanged)();  // GETBLK
    void (*moleculeDone)(const UnlockMoleculeRec&);
    void (*listDone)(const ListEndRec&);
    void (*openList)(const OpenListRec&);  // only for this process
    void (*outputPath)(const OutputPathRec&);
};
void SetXactionHandlers(const XactionHandlers& handlers);
// Only the GETBLK handler (the monitor window's).
void SetMonitorChangedHandler(void (*monitorChanged)());

// The transaction log: "FEXactionLog" in the private folder, 0600, opened
// by FEXactionLog when the "FEXactionDebug" preference is set. log_msg
// writes a line "[FE pid]date: text" there; nothing while it is closed.
int FEXactionLog(const char* folder);
void CloseXactionLog();
void log_msg(const char* format, ...) __attribute__((format(printf, 1, 2)));
