// The application's side of the link with the job monitor: finding or
// starting it, learning its port and registering with it (GUIPID), and the
// two files shared with it in the private folder, the monitor database and
// the table of list process ids, both under whole-file fcntl write locks.
#pragma once

#include <cstdint>
#include <string>

constexpr const char* kMonitorProgram = "OrvantaJobMonitor";
constexpr int kListPIDTableMax = 100;

// The process id of a running, non-zombie monitor of this user (read from
// /proc), or 0.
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
// port, else a status (a failed registration has shown its alert).
int EstablishMonitorConnection(int* port);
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
