// The retrieve-by-name window: typing part of a compound name lists the
// matching names of the name database; the chosen one is retrieved as a new
// molecule list document.
#pragma once

#include <vector>

#include "CLMacGUI/formats/NameDatabase.h"
#include "CLMacGUI/shell/Documents.h"

constexpr OSType kRetrieveByNameDocType = 'Rtrv';

OSStatus RetrieveByNameInitDocument(_DocInfo* doc, const void* data);
// Opens the window and runs it as an application-modal loop.
OSStatus RunRetrieveByName();
// The "3-21G" entries whose compound names contain the query (any case;
// null or empty: all of them).
std::vector<CNameEntry*> RetrieveByNameMatches(CNameDatabase* database, CFStringRef query);
// Retrieves the entry into a new molecule list document. 0 or the error.
OSStatus RetrieveByNameEntry(CNameDatabase* database, CNameEntry* entry);
// The name database is about to be freed: an open window lets go of the
// names it lists, which are its records.
void RetrieveByNameDatabaseGone();
