// The name database's browser options: which levels of theory the hit table
// lists, and where retrieved hits go. Loaded from the preferences at
// start-up; the options dialog changes and stores them.
#pragma once

#include <string>
#include <vector>

#include "platform/carbon/windows/MacWindows.h"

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

// One theory check box of the options dialog: its title names the theory.
struct DBOptionsBox {
    std::string title;
    int value = 0;
};
// Loading: each box takes its item's value (any case); a title that is not
// an item yet becomes one with the box's value.
void DBOptionsLoadBoxes(DBOptions& options, std::vector<DBOptionsBox>& boxes);
// Storing: the items take the boxes' values (unknown titles appended), the
// destination the radio buttons' (new document on: 0), and "Other" decides
// again for theories without an item.
void DBOptionsStoreBoxes(DBOptions& options, const std::vector<DBOptionsBox>& boxes, bool newDocumentOn);
// The "DBTheoryFilterOptions" text of the items: "name~value~" each.
std::string DBOptionsFilterText(const DBOptions& options);
// Stores both preferences of the options and synchronises them.
void DBOptionsStore(const DBOptions& options);

// The options dialog (document 'DBop', window "DBBrowser_options"), run
// application-modal from the browser; OK stores, Cancel changes nothing.
OSStatus DBOptionsDialogNibInitDocument(struct _DocInfo* doc, const void* data);
OSStatus RunDBOptionsDialog();
