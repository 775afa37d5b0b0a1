// The name database's browser options: which levels of theory the hit table
// lists, and where retrieved hits go. Loaded from the preferences at
// start-up; the options dialog changes and stores them.
#pragma once

#include <string>
#include <vector>

struct DBTheoryItem {
    std::string name;
    int enabled = 0;
};

struct DBOptions {
    std::vector<DBTheoryItem> items;
    int other = 0;                // decides for theories that match no item
    int retrieveDestination = 0;  // 0 a new document, 1 the current one
};

extern const char* const kDBTheoryFilterDefault;

// Builds the options from "DBTheoryFilterOptions" and "DBRetrieveDestination".
void DBOptionsDialogLoadDBOptions();
// The options from a filter text ("name~value~" pairs) and a destination text.
DBOptions DBOptionsParse(const char* filter, const char* destination);
// The first item whose name equals the theory (any case) decides; else "Other".
bool DBOptionsDialogMatchTheory(std::string theory);
int DBOptionsRetrieveDestination();
DBOptions& DBCurrentOptions();
