// The shared progress window (document type 'Prgs'): one bar per long
// operation, stacked newest at the bottom; the window grows and shrinks
// with its bars and closes with the last one.
//
// Every update does nothing for a null bar, a bar without a window or a
// closed progress window, so operations may report progress whether or not
// their bar exists. An operation that can stop activates its bar's Stop
// button; Escape or Command-period in the window stops the newest such bar.
// Main thread only.
#pragma once

#include <cstdint>

#include "CLMacGUI/shell/Documents.h"
#include "platform/cf/CFString.h"

// One bar (heap; owned by its operation through a pointer; linked newest
// first from the module's head).
struct ProgressBarRec {
    WindowRef window;       // the progress window
    ControlRef root;        // its root control
    ControlRef groupBox;    // 'CNTL' 350, in the root
    ControlRef text;        // 'CNTL' 351, in the group box: the message
    ControlRef bar;         // 'CNTL' 352, in the group box; range 0 .. 100
    ControlRef stop;        // 'CNTL' 353, in the group box: "Stop", active for operations that can stop
    uint32_t lastDrawTick;  // TickCount of the last drawing
    uint32_t lastServeTick; // TickCount when its input was last served; one before its creation at first
    int32_t maximum;        // the value meaning 100 %; 100 when none was given
    int32_t stopAsked;      // 1 once the user clicked Stop (or pressed Escape / Command-period)
    ProgressBarRec* next;   // older bar
};

// What an operation that counts items keeps.
struct ItemProgressRec {
    int32_t itemCount;      // becomes the bar's maximum
    int32_t total;          // a second measure for the caller's decision (bytes)
    uint32_t startTick;     // TickCount at InitItemProgressRec
    CFStringRef parts[3];   // owned copies, each may be null: verb, object kind, name
    ProgressBarRec* bar;    // null while no bar is shown
};

OSStatus ProgressWindowInitDocument(_DocInfo* doc, const void* data);
// The progress window, made first when there is none.
OSStatus NewProgressWindow(WindowRef* window);
// -108 when the record cannot be allocated, or the control error (the
// record then stays linked and *bar is set).
OSStatus NewProgressBarWithCFString(ProgressBarRec** bar, CFStringRef message, int32_t maximum);
void DisplayCFStringProgressMessage(ProgressBarRec* bar, CFStringRef message, int32_t maximum);
void SetProgress(ProgressBarRec* bar, int32_t value);
void DisposeProgressBar(ProgressBarRec** bar);
uint32_t InitItemProgressRec(ItemProgressRec* record, CFStringRef part1, CFStringRef part2, CFStringRef part3);
void ReleaseItemProgressRec(ItemProgressRec* record);
void MakeProgressWindow(ItemProgressRec* record);
// The progress window while it exists.
WindowRef GetProgressWindow();

// The bar's Stop button becomes active: its operation ends when asked.
void EnableProgressStop(ProgressBarRec* bar);
// For an operation on the main thread that shows a bar: at most once a
// tick, the input waiting now is served (the Stop button, the keys of the
// progress window) and the windows are drawn. True once the user asked the
// bar's operation to stop, or the program is quitting.
bool ServeProgressWindow(ProgressBarRec* bar);

// Ticks before the bar of a file being read (FileReadProgress.h) appears.
constexpr uint32_t kFileProgressDelay = 100;
