// The submit options dialog: the engine build to use, chosen by hand; OK
// keeps the choice and submits the current list. Main thread only.
#pragma once

#include "CLMacGUI/shell/Documents.h"

constexpr SInt32 kSubmitOptionsBuild = 1001;  // popup: G3, G4, G5, P4

OSStatus SubmitOptionsInitDocument(_DocInfo* doc, const void* data);
// Opens the dialog and runs it until OK or Cancel (command 'SubO').
OSStatus RunSubmitOptionsDialog();
WindowRef SubmitOptionsWindow();
// The popup item (1-4) that shows a back-end choice.
int SubmitOptionsItemFor(const char* choice);
