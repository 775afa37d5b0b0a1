// The application's standard name database: attached to the main window at
// start-up, loaded one second later by the database's loader thread
// (NameDatabase.h), replaced when another folder is chosen, and shown in
// the database menu. Main thread only.
#pragma once

#include <string>

class CNameDatabase;

CNameDatabase* GetStandardNamesDB();
int AttachStandardNamesDB(CNameDatabase* database);
bool OVDatabaseIsSearching();
// The attached database has finished loading (its names are published).
bool StandardNamesDBLoaded();
// Sets the text of item 1 of the database menu (137), e.g. "Database [unavailable]".
void OVDatabaseSetDatabaseMenuItem(const char* text);

// Start-up: the bundle's own database folder, a database attached to the
// main window and its load one second later, and the mini database browser
// made (hidden). 0 or the first error.
int StartDatabase();
// The application's own database folder inside the bundle's resources.
std::string StandardDatabaseFolder();
// The 'DBL!' handler's part: publishes the loaded database to the name
// lookups when it is still the attached one.
void PublishLoadedNameDatabase(CNameDatabase* database);
// Detaches and destroys the attached database (the main window closes).
void DisposeStandardNamesDB();
// Another database folder was chosen: the attached database is destroyed
// (the menu item reads "Database [unavailable]") and a new one is attached
// and loads from the folder without asking for another. 0 when the load
// started.
int ReplaceStandardNamesDB(const std::string& folder);
