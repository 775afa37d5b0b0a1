// The command dispatcher and the menu status handler. Menu items and
// palette buttons send HICommands named by four-character codes; the main
// window sees them first (MainWindowCommandHandler), then the application's
// OrvantaCommandHandler. HandleCommandUpdateStatus enables, checks and
// retitles the items from the current molecule view, the mode and the
// documents at the moment of the event.
#pragma once

#include <string>

#include "platform/carbon/events/CarbonEvents.h"

struct _DocInfo;
struct ShellContext;

OSStatus OrvantaCommandHandler(EventHandlerCallRef next, EventRef event, void* userData);
OSStatus HandleCommandUpdateStatus(EventHandlerCallRef next, EventRef event, void* userData);
// Carries out one command (a change of a molecule or list whose job runs
// is refused first, RefuseCommandWhileJobRuns); eventNotHandledErr for a
// code it does not handle.
OSStatus DoShellCommand(const HICommand& command);
// Delete Molecule(s) acts on the rows selected in the current list's
// spreadsheet while that sheet is the front floating window: how many of
// them may go (0: none). While the list's job holds its documents the
// selected rows count, so that the deletion is refused with its note.
int DeletableRowsInFrontSheet(const ShellContext& c);
// The window Close acts on when it is not the main window's list: the
// front window of the user's focus (the output window, a dialog, a list's
// spreadsheet, which floats but closes on its own), when it has a close
// box. A palette closes by its close box only: while one has the keys (a
// click in one of its fields), Close acts on the front document window
// under it. Null when there is none.
WindowRef ClosableFocusWindow();
// The list document of the current molecule view, or null.
_DocInfo* ListDocumentOfCurrentView();
// The text of the command's menu item, else a name for the command.
std::string CommandItemText(const HICommand& command);
// Opens the help book's index page with the desktop's browser.
OSStatus OpenHelpPage();
// Opens a file of the bundle's Resources folder (one name, e.g. the release
// notes "ReleaseNotes.pdf") with the desktop's opener: 0, fnfErr when the
// file or xdg-open is missing, bdNamErr for a name with a "/".
OSStatus ShowPDFDocument(const char* fileName);
