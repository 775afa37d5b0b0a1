// The monitor window: the jobs the job monitor runs, one row per list,
// molecule and engine step (a tree), with description, status, analysis and
// wall/CPU times, and a header that counts the running molecules. Its rows
// are a copy of the monitor database, read again whenever the monitor says
// it changed; every 3 seconds the CPU time of running steps is measured.
// Main thread only.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "CLMacGUI/jobs/MonitorRecords.h"
#include "CLMacGUI/shell/Documents.h"

// Control numbers of the window.
enum MonitorWindowControl : SInt32 { kMonitorHeader = 1, kMonitorList = 2 };

OSStatus MonitorWindowInitDocument(_DocInfo* doc, const void* data);
// Brings the open window to the front or opens it (command 'Jmon').
OSStatus ShowMonitor();
// The open window, or null.
WindowRef IsMonitorVisible();
// The window's records (null while it is closed).
MonitorDoc* MonitorWindowRecords();
// Measures now and again every 3 seconds while the window is open.
void ScheduleMonitorTimer(_DocInfo* doc);
// Runs a block operation on the open window's records (nothing while it is
// closed); a success reschedules the timer; the rows are shown again.
typedef int (*MonitorBlockOp)(MonitorDoc* records, const char* block, size_t length);
int DoMonXaction(MonitorBlockOp operation, const char* payload, size_t length);
// GETBLK as a block operation: the database read again.
int MonitorGetBlock(MonitorDoc* records, const char* block, size_t length);
// What a contextual click on a row offers: the running molecule above it
// (the nearest earlier level-1 record "In Progress", or itself) and its
// list (the nearest level-0 record): "Stop Molecule" for the molecule,
// "Stop List" for a list in progress, "Start List" for a pending one.
struct MonitorContext {
    MonitorRec* molecule = nullptr;
    MonitorRec* list = nullptr;
    bool stopList = false, startList = false;
};
MonitorContext MonitorContextFor(MonitorRec* clicked);
// The menu's item texts for the context, in order, with their commands
// ('StpM', 'StpL', 'StaL').
struct MonitorContextItem {
    std::string text;
    UInt32 command;
};
std::vector<MonitorContextItem> MonitorContextItems(const MonitorContext& context);
// Carries out a chosen command; 0, or -1 after its alert.
int DoMonitorContextCommand(const MonitorContext& context, UInt32 command);

// The header: "%d task(s) running on "host" (cpu)", or "No jobs running".
std::string MonitorHeaderText(const MonitorDoc* records, const char* host, const char* cpu);
