// The monitor window's model: one record per line of the monitor database
// (list, molecule, engine step) in key order, the block operations that
// apply the database to it, the times text, the CPU measurement of running
// steps, and the stop and start commands.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

constexpr int kMonitorKeyLength = 62;

struct MonitorRec {
    char key[kMonitorKeyLength + 1];
    char description[80];
    char analysis[80];
    char status[16];
    char times[80];
    uint16_t statusColor[3];
    int seen;
    int level;
    int open;
    MonitorRec* previous;
    MonitorRec* next;
    int32_t wallStart[2], wallEnd[2], cpu[2];  // seconds, microseconds
    int32_t measuredCpu[2];
    int32_t pid, parentPid;
};

struct MonitorDoc {
    MonitorRec* head;
    int runningTasks;
};

// Level of a record from its key: the leading non-zero numbers of
// characters 44-62 that are followed by further key text.
int MonitorKeyLevel(const char* key);
// Reads the fields from character 63 of line into the record.
void ParseMonitorRecFields(MonitorRec* record, const char* line);
// Adds or updates the block's lines; 0 or -108.
int ADDBLK(MonitorDoc* doc, const char* block, size_t length);
// Makes the records those of the block: unseen records are deleted.
int SNDBLK(MonitorDoc* doc, const char* block, size_t length);
// Deletes every record whose key begins with the block's text.
int DELBLK(MonitorDoc* doc, const char* block, size_t length);
// Re-reads the monitor database into the records; 0 or the read status.
int GETBLK(MonitorDoc* doc);
void FreeMonitorRecs(MonitorDoc* doc);
int CountMonitorRecs(const MonitorDoc* doc);

// The wall/CPU text of a record; now is the wall-clock time in seconds.
void FormatMonitorTimes(MonitorRec* record, double now);
// CPU time of a process (user and system) from /proc/<pid>/stat; 0 and
// zero time when it cannot be read.
int accumProcessTime(pid_t pid, int32_t* seconds, int32_t* microseconds);
// The timer's work: running tasks counted, leaf steps measured and their
// time added up the tree, the times texts made again.
void MonitorTimerProc(MonitorDoc* doc, double now);

// Stops a list (SIGTERM to the list process of the record's key) or the
// running step below a molecule (SIGKILL). A process of pid 1 or less, of
// our own process group, of another user or not descended from monitorPid
// is refused. 0, or -1 with the reason in reason.
int killList(const MonitorRec* record, pid_t monitorPid, std::string* reason);
int killMol(const MonitorRec* record, pid_t monitorPid, std::string* reason);
// Marks the list of the record's key for starting in the list table.
int StartList(const MonitorRec* record);
// The list process id in characters 31-38 of a key (hexadecimal), or 0.
pid_t MonitorKeyListPid(const char* key);

// "<model> <clock> [n processors] <arch>" from /sys/class/dmi/id and
// /proc/cpuinfo; a part that is not known is left out.
std::string BuildCPUDescription(const char* architecture);
