// The location dialog of the name database: shown when the database folder
// holds no index, it lets the user choose the database's folder, give up,
// or ask not to be asked again.
#pragma once

#include "CLMacGUI/formats/NameDatabase.h"
#include "CLMacGUI/shell/Documents.h"

OSStatus LocateStdNamesInitDocument(_DocInfo* doc, const void* data);
// Runs the dialog application-modal for the database (the loader's
// NameDatabaseLocator): its dialogResult is 0 when a folder was chosen.
int RunLocateStdNamesDialog(CNameDatabase* database);
