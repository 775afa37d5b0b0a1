// The preferences palette (document type 'Pref', interface file
// "PrefPalette"): the settings of the preferences, the van der Waals radii
// of the elements and the names-database folder. Every change applies at
// once to the open views; OK stores, Cancel restores what the settings and
// radii were when the palette opened. Main thread only.
#pragma once

#include "CLMacGUI/shell/Documents.h"
#include "platform/carbon/dialogs/Navigation.h"

OSStatus PrefPaletteInitDocument(_DocInfo* doc, const void* data);
// Brings the palette forward, or opens it; command 'pref'.
void ShowPrefPalette();
WindowRef GetPrefPaletteWindow();  // null while closed
OSStatus PrefPaletteWindowSetup(_DocInfo* doc, WindowRef window);
OSStatus PrefPaletteWindowClosed(_DocInfo* doc, WindowRef window);
OSStatus PrefPaletteCommandHandler(EventHandlerCallRef next, EventRef event, void* data);
// Asks for the names-database folder: 0 when one was chosen (and
// StdNamesDatabasePath replaced), -128 when cancelled, else the error.
OSStatus PrefPaletteChooseDatabase();
// The folder filter of the choose dialog: true when the item at `path` is
// shown. Files are hidden; a plain folder is shown; a package (a folder
// whose name has an extension) only when one of its entries has a name
// containing ".ovindex".
bool PrefNavChooseFilterProc(const char* path);
// The choose dialog's event procedure: on the user's choice, each chosen
// item the filter accepts replaces StdNamesDatabasePath in turn (the last
// wins) and sets *(bool*)chosen.
void PrefNavChooseEventProc(NavEventCallbackMessage message, NavCBRecPtr params, void* chosen);

// For every live view (at most 10): the projection of the preferences, the
// Show* display flags, the current van der Waals radii.
void ApplyProjectionToViews();
void ApplyDisplayFlagsToViews();
void ReloadRadiiInViews();
