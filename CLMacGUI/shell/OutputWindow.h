// The output window ('Outp'): the read-only text that calculations leave
// for a molecule list. One window per list; it shows the current
// molecule's output, verbose output, archive or property archive, or the
// list's own output, and while a job runs it re-reads its source every 10
// seconds, appending only the bytes it has not shown yet.
//
//   OpenOutputWindow -> window set-up -> load (timer, 0 s then every 10 s)
//        load: source of the choice -> follow file from read position
//              -> append (CR, CR LF -> LF) -> insertion becomes "append"
//        messages ("(No output available)", modified) reset the record
//
// Sources a document names (an "@" line or a job's live output path) are
// opened only inside the molecule's or list's own folder, or inside a job
// working folder ("*_Fld*") of the private job folder, never through a
// link. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "CLMacGUI/shell/Documents.h"

struct _MoleculeList;

constexpr int16_t kOutputWindowID = 180;
constexpr int16_t kOutputHeaderID = 6200;  // header bar, 30 pixels high
constexpr int16_t kOutputChoiceID = 6210;  // choice popup in the header

extern const char* const kOutputNotAvailable;  // "(No output available)"
extern const char* const kOutputModified;      // "(No output- Structure or settings have been modified)"
// In place of "(No output available)" while the list's job runs.
extern const char* const kOutputJobRunning;

OSStatus OutputWinInitDocument(_DocInfo* doc, const void* data);
// Opens (or refreshes and brings forward) the output window of the current
// molecule view's list; 0 without a current molecule view.
OSStatus OpenOutputWindow();
// The list's output window, or null.
WindowRef GetListOutputWindow(const _MoleculeList* list);
// Closes the list's output window, if any (list animation, list closing).
void CloseListOutputWindow(const _MoleculeList* list);
// Titles the window for its choice and the list's current molecule.
void SetOutputWinTitle(WindowRef window);
// Reloads the window's text (the list's current molecule changed).
void SetOutputWindowToCurrentMolecule(WindowRef window);
// Chooses what the window shows ('Mout', 'Vout', 'Aout', 'Pout', 'Lout'),
// reloads from the start and schedules the next refresh 10 seconds later.
OSStatus OutputWinSetChoice(WindowRef window, OSType choice);
// Loads what is new in the window's source (the refresh timer's step).
void OutputWinRefresh(WindowRef window);

// Opens a source that a document or a job names, read-only and without
// following a link in its last component: a single name inside ownFolder,
// or an absolute path whose folder is ownFolder, or a file directly inside
// a job working folder ("*_Fld*") of jobsFolder. ".." and every other path
// are refused. The descriptor, or a negative errno (-EPERM when refused).
int OpenOutputSource(const std::string& named, const std::string& ownFolder, const std::string& jobsFolder);

// Turns every CR and CR LF of bytes[0..size) into one LF in place; the new
// size. *pendingCR carries a CR that ended the previous piece, so that an
// LF opening this piece is not a second break; it is set when this piece
// ends in CR.
size_t NormalizeOutputLineEnds(char* bytes, size_t size, bool* pendingCR);
