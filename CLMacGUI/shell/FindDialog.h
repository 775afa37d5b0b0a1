// The shared search context of the find dialog and the find-next command,
// and the search in the text of an output window (its MLTE text object,
// window property ('OvPr', 'tObj')). Main thread only.
#pragma once

#include <cstdint>

#include "CLMacGUI/shell/Documents.h"
#include "platform/cf/CFString.h"

struct FindContextRec {
    WindowRef target;       // the window searched
    _DocInfo* targetDoc;    // its record, from the window property ('OvPr', 'dPtr')
    CFStringRef searchText; // owned; released when replaced
    int16_t status;         // of the last search; 0 found
    int16_t row, column;    // spreadsheet cell of the last hit
    int32_t startOffset;    // where the next text search starts
    int32_t matchStart;     // the last match in a text
    int32_t matchEnd;
    int32_t ignoreCase;     // from the preference "IgnoreCaseForFind"
};
extern FindContextRec gFindContext;

constexpr OSType kTextObjectTag = OVFourCC('t', 'O', 'b', 'j');  // an output window's text object

// The search text of the next searches (copied) and the case option read
// from "IgnoreCaseForFind" ("yes" by default; stored back when missing).
void FindSetSearchText(CFStringRef text);
// True when the user-focus window is an output or spreadsheet window.
bool FindDialogCanFind();
// True when find next can run for the window: a window other than the
// target becomes the target, searched from its top with the old text.
bool FindDialogCanFindNext(WindowRef window);
// Runs the search of the target's type; its status (0 for other types).
OSStatus FindDialogFindNext();
// Find next in an output window's text: from the start offset to the end.
// A match is selected and scrolled into view; a miss beeps and the next
// search starts at the top. The status of the text calls (a miss is noErr).
OSStatus OutputWinFind(FindContextRec* context);

// ------------------------------------------------------------ the dialog

// Controls of the find dialog (interface "FindDialog", window "Find").
enum : SInt32 { kFindTextField = 1000, kFindNotFoundText = 1001, kFindIgnoreCaseBox = 1002 };

OSStatus FindDialogInitDocument(_DocInfo* doc, const void* data);
// Opens the dialog for the user-focus window (an output or spreadsheet
// window); its window, or null when it could not be made.
WindowRef OpenFindDialog();
// Opens the dialog and runs it application-modally until it closes
// ('Fnd?' of the output and spreadsheet windows).
OSStatus RunFindDialog();
