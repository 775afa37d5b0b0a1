/*
 * Exercises the link to the job monitor: the table of list pids shared between processes, the
 * quota of concurrent lists, the monitor's database and port files, and the search for a running
 * monitor. Tests put files or preferences in place, then read them back through the link's own
 * functions. Where the behaviour depends on other processes, real children are started, and each
 * is waited for before its test ends.
 */
#include "CLMacGUI/jobs/MonitorLink.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "CLMacGUI/jobs/Xaction.h"
#include "CLMacGUI/jobs/tests/support/JobsSandbox.h"
#include "platform/carbon/events/OVEventHarness.h"
#include "platform/cf/CFNumber.h"
#include "platform/cf/CFPreferences.h"
#include "platform/system/Processes.h"

namespace {

// Member order matters: runtime is initialised from sandbox, so sandbox has to be declared first.
class MonitorLinkTest : public testing::Test {
  protected:
    void TearDown() override { OVEventLoopReset(); }
    // The table file is a bare array of ListPIDRec with no header. The stream is closed before the
    // mode is set, so the data is on file by then, and 0600 limits access to the owner whatever
    // the umask allowed.
    void writeTable(const std::vector<ListPIDRec>& records) {
        std::ofstream out(ListPIDTablePath(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(records.data()), std::streamsize(records.size() * sizeof(ListPIDRec)));
        out.close();
        chmod(ListPIDTablePath().c_str(), 0600);
    }
    std::vector<ListPIDRec> table() {
        ListPIDRec records[kListPIDTableMax];
        int count = 0;
        EXPECT_EQ(ReadListPIDTable(records, &count), 0);
        return std::vector<ListPIDRec>(records, records + count);
    }
    JobsSandbox sandbox{"ov-monlink"};
    std::filesystem::path runtime = sandbox.root();
};

}  // namespace

// Operations 0 and 1 store a state, 2 removes the record, and other values change nothing. Setting
// a key that is absent adds no record. Removing key 5 moves 7 and 9 down to places 0 and 1, which
// is why the last check finds key 9 at index 1.
TEST_F(MonitorLinkTest, ListPIDTableUpdatesInPlace) {
    EXPECT_EQ(SetListPIDTable(7, 1), 0);  // created, and empty it stays
    EXPECT_TRUE(table().empty());
    writeTable({{5, 0}, {7, 0}, {9, 1}});
    EXPECT_EQ(SetListPIDTable(7, 1), 0);
    std::vector<ListPIDRec> t = table();
    // An assertion that stops the test, because the lines below index into the vector.
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[1].key, 7);
    EXPECT_EQ(t[1].state, 1);
    EXPECT_EQ(SetListPIDTable(5, 2), 0);
    t = table();
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].key, 7);
    EXPECT_EQ(SetListPIDTable(99, 2), 0);  // unknown key: nothing changes
    EXPECT_EQ(table().size(), 2u);
    EXPECT_EQ(SetListPIDTable(9, 5), 0);   // unknown operation
    EXPECT_EQ(table()[1].state, 1);
}

// The monitor's quota of concurrent lists: the stored preference, else the
// processor count, never below one list.
TEST_F(MonitorLinkTest, ConcurrentListQuotaFollowsThePreference) {
    // A stored 0 or -2 is raised to 1, so a bad preference cannot stop lists from running
    // altogether.
    const struct {
        int32_t stored;  // -99: none stored
        int quota;
    } cases[] = {{-99, int(MPProcessors())}, {3, 3}, {1, 1}, {0, 1}, {-2, 1}};
    for (const auto& c : cases) {
        CFNumberRef value = c.stored == -99 ? nullptr : CFNumberCreate(nullptr, kCFNumberSInt32Type, &c.stored);
        // A null value removes the preference, which is how the -99 row reaches the processor
        // count.
        CFPreferencesSetAppValue(CFSTR("concListQuota"), value, kCFPreferencesCurrentApplication);
        if (value) CFRelease(value);
        CFPreferencesAppSynchronize(kCFPreferencesCurrentApplication);
        EXPECT_EQ(ConcurrentListQuota(), c.quota) << c.stored;
    }
    // Removed again so that the last row's value does not reach later tests.
    CFPreferencesSetAppValue(CFSTR("concListQuota"), nullptr, kCFPreferencesCurrentApplication);
    CFPreferencesAppSynchronize(kCFPreferencesCurrentApplication);
}

// States are looked up by key, and a key missing from the table gives -1.
TEST_F(MonitorLinkTest, ListStateOfAKey) {
    writeTable({{5, kListPending}, {7, kListReleased}});
    EXPECT_EQ(ListPIDState(5), kListPending);
    EXPECT_EQ(ListPIDState(7), kListReleased);
    EXPECT_EQ(ListPIDState(9), -1);
}

TEST_F(MonitorLinkTest, PIDTableIsSharedByTwoProcesses) {
    writeTable({{1, 0}, {2, 0}, {3, 0}, {4, 0}});
    // Each process updates its own half many times; the lock keeps every
    // record, whatever the interleaving.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child works on keys 1 and 2 and the parent on 3 and 4. A process writing back an
        // outdated copy of the table would undo the other's changes.
        for (int i = 0; i < 200; ++i) SetListPIDTable(1 + (i & 1), i % 2 == 0 ? 1 : 0);
        // Leaves without running destructors or exit handlers, which would otherwise act on the
        // child's copy of the sandbox and test state.
        _exit(0);
    }
    for (int i = 0; i < 200; ++i) SetListPIDTable(3 + (i & 1), 1);
    int status = 0;
    // The table is read only after the child has ended, so no update is still under way.
    waitpid(child, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::vector<ListPIDRec> t = table();
    ASSERT_EQ(t.size(), 4u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(t[size_t(i)].key, i + 1);
    EXPECT_EQ(t[2].state, 1);
    EXPECT_EQ(t[3].state, 1);
}

TEST_F(MonitorLinkTest, DatabaseLinesAndPortFiles) {
    std::string text;
    EXPECT_EQ(ReadMonitorDatabase(&text), 0);  // none yet
    EXPECT_EQ(text, "");
    std::string db;
    ASSERT_EQ(get_mon_db(&db), 0);
    std::ofstream(db) << "key one DESC=\"a\"\nkey two JSTAT=\"Completed\"";
    chmod(db.c_str(), 0600);
    ASSERT_EQ(ReadMonitorDatabase(&text), 0);
    const char* cursor = text.c_str();
    std::string line;
    // The result is the length of the line without its newline, and the cursor moves on to the
    // next one. A last line without a newline gives -1 but is still delivered, so a reading loop
    // must use the line before it stops.
    EXPECT_EQ(next_monbuf_rec(&cursor, &line), 16);
    EXPECT_EQ(line, "key one DESC=\"a\"");
    EXPECT_EQ(next_monbuf_rec(&cursor, &line), -1);
    EXPECT_EQ(line, "key two JSTAT=\"Completed\"");

    // A missing file gives an error, while a file without a number gives 0. Callers have to treat
    // both as having no port.
    EXPECT_EQ(ReadMonitorPort(4242), -43);
    std::ofstream(MonitorPortFilePath(4242)) << "\n";
    chmod(MonitorPortFilePath(4242).c_str(), 0600);
    EXPECT_EQ(ReadMonitorPort(4242), 0);  // no number: no port
    ASSERT_EQ(WriteMonitorPortFile(4242, 5151), 0);
    EXPECT_EQ(ReadMonitorPort(4242), 5151);
    struct stat info;
    ASSERT_EQ(stat(MonitorPortFilePath(4242).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(MonitorLinkTest, MonitorFoundFromProcAndItsPort) {
    // Our own listener is found the way a monitor's is when its port file is gone.
    int server = -1;
    // Port 0 lets the system pick a free port, and XactionServerPort then tells which one to
    // expect.
    ASSERT_EQ(RawMakeTCPServerSocketForCarbonApp(0, &server), 0);
    EXPECT_EQ(FindListeningPortOfProcess(getpid()), XactionServerPort(server));
    ReleaseCarbonAppTCPSocket(&server);

    // A program named like the monitor is found while it runs in our
    // private folder, not as a zombie, and never one serving another folder.
    std::filesystem::path program = runtime / kMonitorProgram;
    std::filesystem::copy_file("/bin/sleep", program);
    const char* argv[] = {program.c_str(), "30", nullptr};
    pid_t other = 0;
    // Two copies run under the monitor's name and differ only in their working folder. Only the
    // second, started in the private folder, may be found.
    ASSERT_EQ(OVSpawnProcess(program.c_str(), argv, nullptr, runtime.c_str(), &other, nullptr), noErr);
    pid_t pid = 0;
    ASSERT_EQ(OVSpawnProcess(program.c_str(), argv, nullptr, sandbox.privateFolder().c_str(), &pid, nullptr), noErr);
    int found = 0;
    // A new process may not show its program name or folder at once, so the search is repeated for
    // about two seconds at most.
    for (int i = 0; i < 200 && found != pid; ++i) {
        found = FindMonitorPid();
        if (found != pid) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(found, pid);
    ASSERT_EQ(OVKillStartedProcess(other, SIGKILL), noErr);
    int otherStatus = 0;
    OVWaitStartedProcess(other, &otherStatus);
    int launched = 0;
    EXPECT_EQ(FindOrLaunchMonitorFE(runtime.c_str(), &launched), 0);  // found, none started
    EXPECT_EQ(launched, pid);
    ASSERT_EQ(OVKillStartedProcess(pid, SIGKILL), noErr);
    // The killed process is deliberately not waited for yet: until then it stays in the process
    // table as a zombie, the case checked next. The pause gives the signal time to take effect.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_NE(FindMonitorPid(), pid);  // a zombie now
    int status = 0;
    OVWaitStartedProcess(pid, &status);
}
