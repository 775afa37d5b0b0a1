/*
 * Tests the transactions that reach the application as framed text: the token that admits them,
 * the refusals and their log lines, the payload of each verb, and delivery over a loopback socket.
 * The fixture installs handlers that append to gCalls, so a test can compare the calls made with
 * those it expects. Some tests hand a frame straight to process_xaction; the socket tests instead
 * turn the event loop themselves, because the server accepts and reads during those turns.
 */
#include "CLMacGUI/jobs/Xaction.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "CLMacGUI/jobs/tests/support/JobsSandbox.h"
#include "platform/carbon/events/OVEventHarness.h"

namespace {

// Global because the handler lambdas capture nothing; SetUp clears it, so no test sees the calls
// of an earlier one.
std::vector<std::string> gCalls;

// A private folder of its own: the token and the log live there.
class XactionTest : public testing::Test {
  protected:
    void SetUp() override {
        folder = sandbox.privateFolder().string();
        // The null folder selects the default one, which lies in the sandbox because the sandbox
        // member was built, and the environment redirected, before SetUp runs.
        ASSERT_EQ(GetXactionToken(nullptr, &token), 0);
        ASSERT_EQ(FEXactionLog(nullptr), 0);
        gCalls.clear();
        SetXactionHandlers({[] { gCalls.push_back("GETBLK"); },
                            [](const UnlockMoleculeRec& r) { gCalls.push_back("UNLMOL " + r.path); },
                            [](const ListEndRec& r) { gCalls.push_back("UNLLST " + r.path); },
                            [](const OpenListRec& r) { gCalls.push_back("OPNLST " + r.path); },
                            [](const OutputPathRec& r) { gCalls.push_back("OUTPTH " + r.output); }});
    }
    void TearDown() override {
        CloseXactionLog();
        SetXactionHandlers({});
        OVEventLoopReset();
    }
    std::string log() const {
        std::ifstream in(folder + "/FEXactionLog");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    JobsSandbox sandbox{"ov-xaction"};
    std::string folder, token;
};

}  // namespace

TEST_F(XactionTest, TokenFileIsPrivateAndStable) {
    EXPECT_EQ(token.size(), size_t(kXactionTokenLength));
    struct stat info;
    // lstat does not follow links, so a symbolic link in place of the token file would show its
    // own mode and fail the check.
    ASSERT_EQ(lstat((folder + "/xaction_token").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    std::string again;
    ASSERT_EQ(GetXactionToken(nullptr, &again), 0);
    EXPECT_EQ(again, token);
    // A token file others may read is refused.
    chmod((folder + "/xaction_token").c_str(), 0644);
    EXPECT_NE(GetXactionToken(nullptr, &again), 0);
}

TEST_F(XactionTest, RefusedTransactionsLogTheirReason) {
    std::string other(kXactionTokenLength, 'a');
    std::string good = FrameXaction("GETBLK", "x\n", 2, token);
    // A frame is the verb, the payload's length and the token joined by bars, then a newline and
    // the payload. "x\n" is 2 bytes, so a stated 9 is a lie. The stated 2000000 is wrong for those
    // 2 bytes too, yet it is reported as too long: the limit of 1048576 is tested before the
    // length is compared.
    struct Row {
        const char* name;
        std::string data;
        int status;
        const char* reason;
    } rows[] = {
        {"missing token", "GETBLK|2|\nx\n", kXactionBadToken, "wrong or missing token"},
        {"wrong token", FrameXaction("GETBLK", "x\n", 2, other), kXactionBadToken, "wrong or missing token"},
        {"lying length", "GETBLK|9|" + token + "\nx\n", kXactionBadLength, "length unlike the bytes received"},
        {"oversize", "GETBLK|2000000|" + token + "\nx\n", kXactionTooLong, "payload over 1 MiB"},
        {"lower-case verb", FrameXaction("getblk", "x\n", 2, token), kXactionBadVerb,
         "verb not six upper-case letters"},
        {"no header line", std::string(200, 'G'), kXactionBadHeader, "no header line"},
        {"OPNLST for another process", FrameXaction("OPNLST", "1|/tmp/a.omol\n", 13, token), -7,
         "OPNLST for another process"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(process_xaction(r.data.data(), r.data.size()), r.status);
        EXPECT_NE(log().find(std::string("PX: refused: ") + r.reason), std::string::npos) << log();
    }
    EXPECT_TRUE(gCalls.empty());
    EXPECT_EQ(log().find(token), std::string::npos);  // the secret never reaches the log
    EXPECT_EQ(process_xaction("GETB", 4), 4);          // too short: ignored
    // The same handlers do answer a good frame, so the empty gCalls above comes from the refusals
    // and not from handlers that were never reached.
    EXPECT_EQ(process_xaction(good.data(), good.size()), 0);
    EXPECT_EQ(gCalls, std::vector<std::string>{"GETBLK"});
}

TEST_F(XactionTest, PayloadsOfEachVerb) {
    char mine[64];
    // OPNLST carries a process id in hexadecimal and is served when it is this process's own; the
    // refused row of the test above names process 1.
    snprintf(mine, sizeof mine, "%x|/w/list.omol\n", unsigned(getpid()));
    struct Row {
        const char* verb;
        std::string payload;
        // Null where no handler may run. Such a frame still returns 0, since its header and token
        // are good and just the payload or verb is unknown.
        const char* call;
    } rows[] = {
        {"UNLMOL", "1f|/w/a.omol\n", "UNLMOL /w/a.omol"},
        {"UNLLST", "0|2a|3b|/w/list.omol\n", "UNLLST /w/list.omol"},
        {"OPNLST", mine, "OPNLST /w/list.omol"},
        {"OUTPTH", "7|M \"/w/a.omol\" \"/w/out \\\"1\\\"\"\n", "OUTPTH /w/out \"1\""},
        {"UNLMOL", "zz/w/a.omol\n", nullptr},  // not of its form: ignored
        {"NOSUCH", "x\n", nullptr},
    };
    for (const Row& r : rows) {
        gCalls.clear();
        std::string data = FrameXaction(r.verb, r.payload.data(), r.payload.size(), token);
        EXPECT_EQ(process_xaction(data.data(), data.size()), 0) << r.verb;
        if (r.call) EXPECT_EQ(gCalls, std::vector<std::string>{r.call}) << r.verb;
        else EXPECT_TRUE(gCalls.empty()) << r.verb;
    }
    ListEndRec list;
    // The status may be negative, and the third field is the process id in hexadecimal: 3b is 59.
    ASSERT_EQ(ParseListEnd("-3|2a|3b|/w/l", &list), 0);
    EXPECT_EQ(list.status, -3);
    EXPECT_EQ(list.pid, 0x3bu);
}

TEST_F(XactionTest, LoopbackServerTakesASplitTransactionWhole) {
    int server = -1;
    // Port 0 lets the system pick a free port, so parallel runs do not collide; the real number is
    // asked for afterwards.
    ASSERT_EQ(RawMakeTCPServerSocketForCarbonApp(0, &server), 0);
    struct sockaddr_in address = {};
    socklen_t size = sizeof address;
    ASSERT_EQ(getsockname(server, reinterpret_cast<sockaddr*>(&address), &size), 0);
    EXPECT_EQ(ntohl(address.sin_addr.s_addr), INADDR_LOOPBACK);
    int port = XactionServerPort(server);
    ASSERT_GT(port, 0);

    std::string frame = FrameXaction("UNLMOL", "1|/w/split.omol\n", 16, token);
    // The client needs its own thread: it sleeps between its writes while this thread keeps
    // turning the loop that reads them.
    std::thread client([&] {
        std::string message;
        int fd = ConnectXactionSocket("monitor", std::to_string(port).c_str(), &message);
        ASSERT_GT(fd, 0) << message;
        size_t half = frame.size() / 2;
        ASSERT_EQ(write(fd, frame.data(), half), ssize_t(half));
        // The pause lets the server see the first half alone, so it has to keep it until the rest
        // arrives.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ASSERT_EQ(write(fd, frame.data() + half, frame.size() - half), ssize_t(frame.size() - half));
        close(fd);
    });
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (gCalls.empty() && std::chrono::steady_clock::now() < until) {
        OVRunEventLoopIterations(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The thread uses frame, port and token by reference, so it must end before they go out of
    // scope.
    client.join();
    EXPECT_EQ(gCalls, std::vector<std::string>{"UNLMOL /w/split.omol"});

    // The senders reach the same server.
    gCalls.clear();
    std::thread sender([&] {
        // Just the verb and the bare payload are passed, so the sender itself adds the header and
        // the token that the server demands.
        EXPECT_EQ(SendXactionToSocketNoWait("app", std::to_string(port).c_str(), "GETBLK", "\n", 1), 0);
    });
    until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (gCalls.empty() && std::chrono::steady_clock::now() < until) {
        OVRunEventLoopIterations(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    sender.join();
    EXPECT_EQ(gCalls, std::vector<std::string>{"GETBLK"});
    ReleaseCarbonAppTCPSocket(&server);
    EXPECT_EQ(server, -1);

    std::string reply;
    // Port 0 cannot be connected to: the call returns 1 and the reply holds the error text, with
    // the sender's name, the port as given and its parsed value.
    EXPECT_EQ(SendXactionToSocketWait("app", "0", "GETBLK", "\n", 1, &reply), 1);
    EXPECT_EQ(reply, "%CONN_ERR|Bad Server port number 'app' '0' (0)");
}

// A transaction that came in full is served however late the loop comes
// back to its connection: a handler that held the loop past the
// connection's deadline let the deadline come first, and the transaction
// (a molecule's or a list's end) was dropped as one that never arrived.
TEST_F(XactionTest, ATransactionInFullIsServedWhenTheLoopComesBackLate) {
    int server = -1;
    ASSERT_EQ(RawMakeTCPServerSocketForCarbonApp(0, &server), 0);
    const std::string port = std::to_string(XactionServerPort(server));
    // This works before the loop has run, because the system completes the connection on the
    // listening socket and holds the few bytes until they are read.
    ASSERT_EQ(SendXactionToSocketNoWait("monitor", port.c_str(), "UNLMOL", "1|/w/late.omol\n", 15), 0);
    OVRunEventLoopIterations(1);  // accepted
    std::this_thread::sleep_for(std::chrono::milliseconds(kXactionConnectionDeadlineMs + 200));
    // These turns find both an expired deadline and waiting data, and the data has to win.
    OVRunEventLoopIterations(3);
    EXPECT_EQ(gCalls, std::vector<std::string>{"UNLMOL /w/late.omol"}) << log();
    ReleaseCarbonAppTCPSocket(&server);
}

// Connections that say nothing, or stop half-way, hold up no other
// transaction and no other event: each is dropped at its deadline.
TEST_F(XactionTest, SilentConnectionsHoldUpNothingAndAreDropped) {
    int server = -1;
    ASSERT_EQ(RawMakeTCPServerSocketForCarbonApp(0, &server), 0);
    const std::string port = std::to_string(XactionServerPort(server));
    std::vector<int> silent;
    std::string message;
    for (int i = 0; i < 4; ++i) {
        silent.push_back(ConnectXactionSocket("silent", port.c_str(), &message));
        ASSERT_GT(silent.back(), 0) << message;
    }
    // "UNLMOL|12|" takes 10 bytes, and the token, a newline and 12 payload bytes follow, so 20
    // bytes cannot be a whole frame.
    const std::string half = FrameXaction("UNLMOL", "1|/w/x.omol\n", 12, token).substr(0, 20);
    ASSERT_EQ(write(silent[3], half.data(), half.size()), ssize_t(half.size()));
    OVRunEventLoopIterations(3);  // all of them accepted first

    const auto start = std::chrono::steady_clock::now();
    std::thread sender([&] { EXPECT_EQ(SendXactionToSocketNoWait("app", port.c_str(), "GETBLK", "\n", 1), 0); });
    while (gCalls.empty() && std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
        OVRunEventLoopIterations(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    sender.join();
    EXPECT_EQ(gCalls, std::vector<std::string>{"GETBLK"});
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kXactionConnectionDeadlineMs))
        << "served only after a silent connection was given up";

    // Past the deadline every silent connection is hung up on.
    int hungUp = 0;
    while (hungUp < 4 && std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
        OVRunEventLoopIterations(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Counted afresh each turn, because a closed connection reports its end at every look and
        // a running total would count it again.
        hungUp = 0;
        for (int fd : silent) {
            char byte;
            // recv gives 0 once the server has closed its end and -1 while the connection is open
            // and silent. MSG_DONTWAIT keeps the loop turning, and MSG_PEEK takes nothing from the
            // socket.
            hungUp += recv(fd, &byte, 1, MSG_DONTWAIT | MSG_PEEK) == 0;
        }
    }
    EXPECT_EQ(hungUp, 4);
    EXPECT_EQ(gCalls.size(), 1u) << "the half transaction was taken";
    size_t drops = 0;
    // Each search starts one past the last hit, so four dropped connections, the half-sent one
    // included, count as 4.
    for (size_t at = log().find("did not arrive in time"); at != std::string::npos;
         at = log().find("did not arrive in time", at + 1))
        ++drops;
    EXPECT_EQ(drops, 4u);
    for (int fd : silent) close(fd);
    ReleaseCarbonAppTCPSocket(&server);
}
