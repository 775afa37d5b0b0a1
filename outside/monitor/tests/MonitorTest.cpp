// The staged job monitor in a private folder of its own: one per folder,
// loopback only, its files private, refusals logged, database lines kept
// in key order and announced to the registered application.
#include <gtest/gtest.h>
#include <signal.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "CLMacGUI/jobs/MonitorLink.h"
#include "CLMacGUI/jobs/Xaction.h"
#include "CLMacGUI/jobs/tests/support/JobsSandbox.h"
#include "platform/carbon/events/OVEventHarness.h"
#include "platform/system/Processes.h"

namespace {

// Folder that holds the monitor program, fixed at build time through OV_BUNDLE_DIR. The fixture's
// launch and the second start in the first test both take the program from here.
const std::string kShared = std::string(OV_BUNDLE_DIR) + "/SharedSupport";

// A file that is missing or can't be opened gives an empty string, so callers may poll for text
// before the file exists.
std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// At file scope because the handler that counts in it is a lambda without captures.
int gChanges = 0;

class MonitorTest : public testing::Test {
  protected:
    // The process started here is only a launcher: it must exit with 0, and the monitor's own pid
    // is looked up afterwards. A failed assertion skips the test body, but TearDown still runs,
    // with monitor possibly still 0.
    void SetUp() override {
        int launcher = 0;
        ASSERT_EQ(FindOrLaunchMonitorFE(kShared.c_str(), &launcher), 1);
        int status = 0;
        OVWaitStartedProcess(launcher, &status);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        monitor = FindMonitorPid();
        ASSERT_GT(monitor, 0);
        port = ReadMonitorPort(monitor);
        ASSERT_GT(port, 0);
    }
    void TearDown() override {
        // With pid 0, kill would signal the test's own process group.
        if (monitor > 0) {
            kill(monitor, SIGTERM);
            std::string proc = "/proc/" + std::to_string(monitor);
            // Waits up to 300 x 10 ms, about 3 s, for the process entry to vanish, so that the
            // monitor has ended before the sandbox member is destroyed.
            for (int i = 0; i < 300 && access(proc.c_str(), F_OK) == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        OVEventLoopReset();
    }
    // Writes raw bytes to the monitor on one connection.
    void sendRaw(const std::string& bytes) {
        std::string message;
        // A failed assertion here leaves only this helper; the calling test carries on with the
        // failure recorded.
        int fd = ConnectXactionSocket("monitor", std::to_string(port).c_str(), &message);
        ASSERT_GT(fd, 0) << message;
        ASSERT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
        close(fd);
    }
    // The monitor logs from its own process, so the text may appear late: the whole log is read
    // again every 10 ms, for about 3 s, before giving up.
    bool logHas(const std::string& text) {
        for (int i = 0; i < 300; ++i) {
            if (slurp(sandbox.privateFolder() / "OrvantaJobMonitor.log").find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    JobsSandbox sandbox{"ov-monitor"};
    int monitor = 0;
    int port = 0;
};

}  // namespace

TEST_F(MonitorTest, OneMonitorPerFolderOnLoopbackWithPrivateFiles) {
    // Its port file is private, and its listener is the loopback one.
    struct stat info;
    ASSERT_EQ(stat(MonitorPortFilePath(monitor).c_str(), &info), 0);
    // The mask drops the file type bits; what remains must be read and write for the owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(FindListeningPortOfProcess(monitor), port);
    // A second start finds the folder served and leaves.
    const std::string program = kShared + "/OrvantaJobMonitor";
    const char* argv[] = {program.c_str(), nullptr};
    pid_t second = 0;
    // Spawned directly, since FindOrLaunchMonitorFE could settle for the monitor already running.
    ASSERT_EQ(OVSpawnProcess(program.c_str(), argv, nullptr, nullptr, &second, nullptr), noErr);
    int status = 0;
    OVWaitStartedProcess(second, &status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Leaves a moment for any change of pid or port to show before both are compared.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(FindMonitorPid(), monitor);
    EXPECT_EQ(ReadMonitorPort(monitor), port);
}

TEST_F(MonitorTest, BadTransactionsAreRefusedWithTheirReason) {
    std::string token;
    // The real token is needed so that the verb and length cases are refused for their own fault
    // and not for the token.
    ASSERT_EQ(GetXactionToken(nullptr, &token), 0);
    struct Case {
        std::string bytes;
        const char* reason;
    } cases[] = {
        {FrameXaction("GUIPID", "5|6\n", 4, std::string(64, 'a')), "refused: wrong or missing token"},
        {"GUIPID|4|\n5|6\n", "refused: wrong or missing token"},
        {FrameXaction("guipid", "5|6\n", 4, token), "refused: verb not six upper-case letters"},
        {FrameXaction("GUIPID", "5|6\n", 2, token) + "XY", "refused: length unlike the bytes received"},
        {"GUIPID|99999999|" + token + "\n", "could not read the whole transaction"},
    };
    for (const Case& c : cases) {
        sendRaw(c.bytes);
        EXPECT_TRUE(logHas(c.reason)) << c.reason;
    }
    // The token never reaches the log.
    EXPECT_EQ(slurp(sandbox.privateFolder() / "OrvantaJobMonitor.log").find(token), std::string::npos);
}

TEST_F(MonitorTest, RecordsKeptInKeyOrderAndAnnounced) {
    // This test's own listener stands for the application.
    ASSERT_EQ(RawMakeTCPServerSocketForCarbonApp(0, &gServerSock), 0);
    // Set before registering and sending, so that no announcement arrives uncounted.
    SetXactionHandlers({[] { ++gChanges; }, nullptr, nullptr, nullptr, nullptr});
    ASSERT_EQ(RegisterFEWithMonitor(port), 0);
    const std::string list = MonitorRecordKey("ORVANTA0000000001", 0x1234, 0, 0);
    const std::string molecule = MonitorRecordKey("ORVANTA0000000001", 0x1234, 1, 0);
    // Name and value alternate, so a count of 2 covers these four strings. The quotes inside the
    // path exercise the escaping checked below.
    const char* fields[] = {"DESC", "/w/a \"b\".olst", "JSTAT", "In Progress"};
    const std::string pid = std::to_string(getpid());
    // The molecule's record goes first and the list's second, the reverse of the key order
    // expected in the database.
    for (const std::string& line : {MonitorRecordLine(molecule, fields, 2), MonitorRecordLine(list, fields, 2)}) {
        std::string payload = pid + "|" + line + "\n";
        ASSERT_EQ(SendXactionToSocketNoWait("127.0.0.1", std::to_string(port).c_str(), "SETREC", payload.data(),
                                            payload.size()),
                  0);
    }
    // Announcements are taken in while this thread runs the event loop, so sleeping alone would
    // never raise the count. Ends at two changes, or after 500 rounds.
    for (int i = 0; i < 500 && gChanges < 2; ++i) {
        OVRunEventLoopIterations(5);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(gChanges, 2);
    std::string database;
    ASSERT_EQ(ReadMonitorDatabase(&database), 0);
    EXPECT_EQ(database, MonitorRecordLine(list, fields, 2) + "\n" + MonitorRecordLine(molecule, fields, 2) + "\n");
    EXPECT_NE(database.find("DESC=\"/w/a \\\"b\\\".olst\""), std::string::npos);
    ReleaseCarbonAppTCPSocket(&gServerSock);
    SetXactionHandlers({});
}

// After the application quit with a list running, the monitor logged
// "GETBLK ... not delivered" every second as the list's records changed.
// It notes once that the application ended and sends it nothing more.
TEST_F(MonitorTest, AnApplicationThatEndedIsNotSentToAgain) {
    // The child leaves through _exit, which skips the exit handlers and stream buffers copied from
    // the test process.
    const pid_t gone = fork();
    if (gone == 0) _exit(0);
    ASSERT_GT(gone, 0);
    // Reaps the child; as a zombie it would still hold its pid and could pass for a living
    // process.
    waitpid(gone, nullptr, 0);
    // A port nobody listens on any more.
    int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // Port 0 in the zeroed address lets the system pick a free port, which getsockname then
    // reports. The socket never listens and is closed, so connections there are refused.
    ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size), 0);
    close(probe);
    const std::string pid = std::to_string(gone);
    const std::string guipid = pid + "|" + std::to_string(ntohs(address.sin_port)) + "\n";
    ASSERT_EQ(SendXactionToSocketNoWait("127.0.0.1", std::to_string(port).c_str(), "GUIPID", guipid.data(),
                                        guipid.size()),
              0);
    const char* fields[] = {"JSTAT", "In Progress"};
    const std::string line = pid + "|" + MonitorRecordLine(MonitorRecordKey("ORVANTA0000000002", 0x99, 0, 0), fields, 1) + "\n";
    // The same record three times gives the monitor repeated occasions to announce a change to the
    // ended application.
    for (int k = 0; k < 3; ++k)
        ASSERT_EQ(SendXactionToSocketNoWait("127.0.0.1", std::to_string(port).c_str(), "SETREC", line.data(),
                                            line.size()),
                  0);
    ASSERT_TRUE(logHas("application " + pid + " has ended: nothing more is sent to it"));
    // Gives the later records time to leave a wrong line in the log before it is read.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::string log = slurp(sandbox.privateFolder() / "OrvantaJobMonitor.log");
    EXPECT_EQ(log.find("not delivered"), std::string::npos) << log;
    // First and last occurrence coincide only if the notice stands once; the wait above has
    // already shown that it is there.
    EXPECT_EQ(log.find("has ended"), log.rfind("has ended")) << "noted once: " << log;
}
