// The application's side of the link with the job monitor: finding or
// starting it, learning its port and registering with it (GUIPID), and the
// two files shared with it in the private folder, the monitor database and
// the table of list process ids, both under whole-file fcntl write locks.
#pragma once

#include <cstdint>
#include <string>

constexpr const char* kMonitorProgram = "OrvantaJobMonitor";
constexpr int kListPIDTableMax = 100;

// The process id of a running, non-zombie monitor of this user that serves
// this private folder (its working folder; read from /proc), or 0.
int FindMonitorPid();
// Finds a monitor, else starts folder/OrvantaJobMonitor without arguments.
// 1 when one was started (pid set), 0 when one was found or none could be
// started.
int FindOrLaunchMonitorFE(const char* sharedSupport, int* pid);
// The monitor's port file "OrvantaJobMonitor_<pid>" in the private folder.
std::string MonitorPortFilePath(int pid);
// The port the monitor's port file names, 0 when it names none, -43 when
// there is no port file or it is not the user's own.
int ReadMonitorPort(int pid);
// The port of a loopback socket the process listens on, from /proc, or 0.
int FindListeningPortOfProcess(int pid);
// Writes the port file ("%d\n", 0600, through a temporary file).
int WriteMonitorPortFile(int pid, int port);
// Makes sure a monitor runs, learns its port and registers; 0 with the
// port, else a status, its alert shown.
int EstablishMonitorConnection(int* port);
// The same with the monitor program taken from sharedSupport.
int EstablishMonitorConnectionFrom(const char* sharedSupport, int* port);
// Sends GUIPID "pid|port\n" to the monitor; the alert on failure.
int RegisterFEWithMonitor(int monitorPort);

// The database path; 0 or the private folder's status.
int get_mon_db(std::string* path);
// The whole database text, read under a write lock; 0 with "" when the
// file does not exist.
int ReadMonitorDatabase(std::string* text);
// The next line of text at *cursor without its end; its length, or -1 for
// the last line (no line end after it).
int next_monbuf_rec(const char** cursor, std::string* line);

// The list process-id table, "ORVANTA_List_PIDs" in the private folder:
// records of two int32 (list key, state). Operation 0 or 1 sets the state
// of the key's record, 2 removes it; records are never added here.
std::string ListPIDTablePath();
int SetListPIDTable(int32_t listKey, int operation);
struct ListPIDRec {
    int32_t key;
    int32_t state;
};
// Reads the table (at most kListPIDTableMax records) under its lock.
int ReadListPIDTable(ListPIDRec* records, int* count);

// Adds the list's record with state to the table (the monitor does, when a
// list is submitted); an existing record of the key only takes the state.
// At most kListPIDTableMax records: -1 when full.
int AddListPIDRecord(int32_t listKey, int32_t state);

// States of a list in the table: waiting for its turn, or let run (by the
// monitor when fewer lists than the quota run, or by the monitor window's
// Start List).
constexpr int32_t kListPending = 0;
constexpr int32_t kListReleased = 1;
// The state of the key's record; -1 when the table holds none (or cannot
// be read).
int32_t ListPIDState(int32_t listKey);

// How many lists the job monitor runs at once: the application's stored
// preference "concListQuota" (read again from its file), else the
// processor count; never below 1.
int ConcurrentListQuota();

// --- The monitor's side of the database.
// A record key: the list tag (30 characters, blank-padded), the list
// process id as 8 hexadecimal digits, 5 blanks, then "%04d.%04d.%04d.%04d"
// with the molecule (1 on, 0 for the list's own record) and the step (1 on,
// 0 for the molecule's own record): levels 0, 1 and 2.
std::string MonitorRecordKey(const char* listTag, int listPid, int molecule, int step);
// A database line: key then NAME="value" fields; quotes and backslashes in
// values are escaped and control characters blanked.
std::string MonitorRecordLine(const std::string& key, const char* const* namesAndValues, int pairs);
// Puts line into text (the whole database): replaces the line with the
// same first 62 characters, else inserts it in key order. -1 for a line
// shorter than a key or holding a line end.
int MonitorDBSetRecord(std::string* text, const std::string& line);
// Replaces the database with text, under the file's write lock (the file
// is rewritten in place: the lock is on that file). 0 or an errno value.
int WriteMonitorDatabase(const std::string& text);
