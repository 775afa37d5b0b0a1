/*
 * Follows job records from the monitor's database lines to what is shown and controlled. SNDBLK
 * turns a block of lines into a linked list in key order, DELBLK removes records by key, and
 * FreeMonitorRecs empties the document at the end. On these records the tests check levels, status
 * colours, time texts, CPU time summed up the tree, and the stopping of a list's process, whose
 * pid is read from the key.
 */
#include "CLMacGUI/jobs/MonitorRecords.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace {

// A database line: key of 62 characters (list pid in 31-38, tree place
// from 44), then the fields.
std::string Line(unsigned listPid, const char* place, const std::string& fields) {
    char key[80];
    // The widths 30, 8, 5 and 19 add up to 62. The pid is written as eight hex digits, so 0x1a2b
    // becomes "00001a2b". A place longer than 19 characters would be cut off below.
    snprintf(key, sizeof key, "%-30s%08x%-5s%-19s", "job", listPid, "", place);
    return std::string(key, 62) + fields + "\n";
}

}  // namespace

// The level is the number of dots in the tree place: "1.2.3" is at level 2. A key too short to
// have a place counts as level 0.
TEST(MonitorRecords, LevelsFromTheKey) {
    EXPECT_EQ(MonitorKeyLevel(Line(1, "1", "").c_str()), 0);
    EXPECT_EQ(MonitorKeyLevel(Line(1, "1.2", "").c_str()), 1);
    EXPECT_EQ(MonitorKeyLevel(Line(1, "1.2.3", "").c_str()), 2);
    EXPECT_EQ(MonitorKeyLevel("short"), 0);
    EXPECT_EQ(MonitorKeyListPid(Line(0x1a2b, "1", "").c_str()), 0x1a2b);
}

TEST(MonitorRecords, BlocksAddUpdateAndRemoveLines) {
    MonitorDoc doc = {nullptr, 0};
    // The child's line comes before its list's line on purpose, to show that the key decides the
    // order and not the arrival.
    std::string block = Line(7, "1.2", "DESC=\"/w/water.omol\" JSTAT=\"Aborted\"") +
                        Line(7, "1", "DESC=\"/w/set.olst\" JSTAT=\"In Progress\" WSTART=\"100~500000\"") +
                        Line(7, "1.2.1", "DESC=\"step\" PID=\"55\" PARPID=\"54\" CPU=\"3\"");
    ASSERT_EQ(SNDBLK(&doc, block.c_str(), block.size()), 0);
    ASSERT_EQ(CountMonitorRecs(&doc), 3);
    MonitorRec* list = doc.head;
    EXPECT_STREQ(list->description, "/w/set");  // key order; extension dropped
    EXPECT_EQ(list->level, 0);
    EXPECT_EQ(list->open, 1);
    // "100~500000" holds seconds and microseconds, and the second part lands in element 1.
    EXPECT_EQ(list->wallStart[1], 500000);
    MonitorRec* mol = list->next;
    EXPECT_STREQ(mol->description, "/w/water");
    EXPECT_EQ(mol->statusColor[0], 65535);  // red
    EXPECT_EQ(mol->open, 0);
    EXPECT_EQ(mol->next->pid, 55);
    EXPECT_EQ(mol->next->parentPid, 54);

    // Sending a list's line again replaces its whole subtree: 1.2 and 1.2.1 disappear, leaving 1
    // and the new 1.3.
    std::string update = Line(7, "1", "DESC=\"/w/set.olst\" JSTAT=\"Completed\"") + Line(7, "1.3", "DESC=\"b\"");
    ASSERT_EQ(SNDBLK(&doc, update.c_str(), update.size()), 0);
    ASSERT_EQ(CountMonitorRecs(&doc), 2);
    EXPECT_STREQ(doc.head->status, "Completed");
    EXPECT_EQ(doc.head->statusColor[1], 65535);
    EXPECT_STREQ(doc.head->next->description, "b");
    // The 62 characters of the key, without any fields, are enough to pick the record to delete.
    std::string prefix = Line(7, "1.3", "").substr(0, 62);
    DELBLK(&doc, prefix.c_str(), prefix.size());
    EXPECT_EQ(CountMonitorRecs(&doc), 1);
    FreeMonitorRecs(&doc);
    EXPECT_EQ(doc.head, nullptr);
}

// Wall time comes first, then CPU time, and both use the layout the larger one needs. 3900 s is 1
// h 5 min, so a CPU time of zero also gets hours; 125 s needs minutes, which turns 7.25 s into
// "00:07.25"; 12 s needs neither.
TEST(MonitorRecords, TimesText) {
    struct Row {
        int32_t wallStart, wallEnd, cpu, cpuUs;
        const char* text;
    } rows[] = {
        {1000, 1000 + 3900, 0, 0, "001:05:00.00/000:00:00.00"},
        {1000, 1000 + 125, 7, 250000, "02:05.00/00:07.25"},
        {1000, 1012, 1, 500000, "12.00/01.50"},
    };
    for (const Row& r : rows) {
        MonitorRec rec = {};
        rec.wallStart[0] = r.wallStart;
        rec.wallEnd[0] = r.wallEnd;
        rec.cpu[0] = r.cpu;
        rec.cpu[1] = r.cpuUs;
        FormatMonitorTimes(&rec, 0);
        EXPECT_STREQ(rec.times, r.text);
    }
    MonitorRec running = {};
    running.wallStart[0] = 1000;
    FormatMonitorTimes(&running, 1030.5);  // no end yet: up to now
    EXPECT_STREQ(running.times, "30.50/00.00");
}

TEST(MonitorRecords, CpuFromProcAndTheTimer) {
    // Uses up enough CPU time to be measurable. The volatile variable keeps the compiler from
    // dropping the loop.
    volatile double x = 0;
    for (long i = 0; i < 40000000; ++i) x += 1e-9 * double(i);
    int32_t s = 0, us = 0;
    EXPECT_EQ(accumProcessTime(getpid(), &s, &us), 0);
    EXPECT_GT(s * 1000000L + us, 0);
    // A pid without a process is not an error, but the times must be reset to zero rather than
    // keep the values read before.
    EXPECT_EQ(accumProcessTime(-5, &s, &us), 0);
    EXPECT_EQ(s + us, 0);

    MonitorDoc doc = {nullptr, 0};
    // Only the innermost record has a PID, this test's own process. It is therefore the one
    // running task, and its CPU time must appear unchanged in both records above it.
    std::string block = Line(7, "1", "JSTAT=\"In Progress\"") + Line(7, "1.2", "JSTAT=\"In Progress\"") +
                        Line(7, "1.2.1", "PID=\"" + std::to_string(getpid()) + "\" WSTART=\"1\"");
    ASSERT_EQ(SNDBLK(&doc, block.c_str(), block.size()), 0);
    MonitorTimerProc(&doc, 100.0);
    EXPECT_EQ(doc.runningTasks, 1);
    MonitorRec* step = doc.head->next->next;
    EXPECT_GT(step->measuredCpu[0] * 1000000L + step->measuredCpu[1], 0);
    EXPECT_EQ(doc.head->measuredCpu[0], step->measuredCpu[0]);  // added up the tree
    EXPECT_EQ(doc.head->next->measuredCpu[1], step->measuredCpu[1]);
    FreeMonitorRecs(&doc);
}

TEST(MonitorRecords, KillsOnlyTheMonitorsOwnDescendants) {
    std::string reason;
    MonitorRec rec = {};
    // Only the key is filled in, as killList takes the pid from there and not from the record's
    // pid field.
    std::string key = Line(1, "1", "").substr(0, 62);
    std::strcpy(rec.key, key.c_str());
    EXPECT_EQ(killList(&rec, 4242, &reason), -1);
    EXPECT_EQ(reason, "no such process");

    // Stopping a process of the caller's own group is refused; here that would end the test
    // itself.
    key = Line(unsigned(getpid()), "1", "").substr(0, 62);
    std::strcpy(rec.key, key.c_str());
    EXPECT_EQ(killList(&rec, 4242, &reason), -1);
    EXPECT_EQ(reason, "a process of our own group");

    // A detached child of ours: ours to stop only when we are its monitor.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A session of its own takes the child out of the test's process group. Otherwise killList
        // would refuse it for that reason and the monitor check would not be reached.
        setsid();
        pause();
        _exit(0);
    }
    // Waits up to a second for the child's setsid, which may run after the parent continues.
    for (int i = 0; i < 100 && getpgid(child) == getpgrp(); ++i) usleep(10000);
    key = Line(unsigned(child), "1", "").substr(0, 62);
    std::strcpy(rec.key, key.c_str());
    EXPECT_EQ(killList(&rec, 999999, &reason), -1);
    EXPECT_EQ(reason, "not started by the job monitor");
    // With this process named as the monitor, the child counts as its descendant and gets SIGTERM,
    // whose default action ends the pause.
    EXPECT_EQ(killList(&rec, getpid(), &reason), 0);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

TEST(MonitorRecords, CpuDescriptionNamesTheProcessorInWords) {
    const std::string text = BuildCPUDescription("AMD EPYC 7B13");
    // The name has 13 characters; a shorter text would make the subtraction below wrap around.
    ASSERT_GE(text.size(), 13u);
    EXPECT_EQ(text.substr(text.size() - 13), "AMD EPYC 7B13") << text;
    EXPECT_EQ(text.find("hz"), std::string::npos) << text;  // GHz or MHz, as the unit is written
    // Without the tool's name for the processor nothing stands in for it.
    const std::string unnamed = BuildCPUDescription("");
    EXPECT_EQ(unnamed.find("G4"), std::string::npos) << unnamed;
    EXPECT_TRUE(unnamed.empty() || (unnamed.front() != ' ' && unnamed.back() != ' ')) << "[" << unnamed << "]";
}
