// The database browser window: searches the name database for structures
// holding the molecule of the current view, lists the hits and retrieves the
// chosen ones. The search and retrieve workers report through events that
// the application's custom-event handler passes to
// DBBrowserHandleSearchEvents.
#pragma once

#include "CLMacGUI/formats/NameDatabase.h"
#include "CLMacGUI/shell/Documents.h"
#include "platform/carbon/events/CarbonEvents.h"

constexpr OSType kDBBrowserDocType = 'DBbr';

OSStatus DBBrowserInitDocument(_DocInfo* doc, const void* data);
// Makes the window the first time, then shows it.
OSStatus ShowDBBrowser();
bool IsDBBrowserVisible(WindowRef* window);
void DBBrowserInitializeControlsForSearch();
void DBBrowserInitializeControlsForRetrieve();
// While no worker runs, enables (1) or disables (0) the retrieve button.
void DBBrowserUserCanRetrieve(int flag);
void DBBrowserUpdateHitCount();
// Shows the entry in the view, its atoms that match the query marked, and
// its name (null: none).
void DBBrowserShowEntry(CNameEntry* entry);
// 'DBR!', 'DBrp', 'DBS!', 'DBht' and 'DBsp'; other kinds are not handled.
OSStatus DBBrowserHandleSearchEvents(EventHandlerCallRef next, EventRef event);
// The window's command handler ('DBsr', 'DBrt', 'not!', 'DBop').
OSStatus DBBrowserCommand(UInt32 command);
// The name database is about to be freed (the main window closes, another
// folder was chosen): the hits and the entry shown, which are its records,
// are let go and the buttons stand at rest.
void DBBrowserDatabaseGone();
