/*
 * Keeps the database browser's options in one shared object and converts them to and from their
 * preference texts. Loading parses both texts into that object, the theory filter consults it for
 * each entry, and the dialog changes it through the box functions before DBOptionsStore writes it
 * back. Names are compared without regard to case throughout.
 */
#include "CLMacGUI/formats/windows/DBOptions.h"

#include <strings.h>

#include <cstdlib>

#include "CLMacGUI/model/Preferences.h"

const char* const kDBTheoryFilterDefault = "3-21G~1~6-31G*~0~EDF1/6-31G*~0~B3LYP/6-31G*~0~MP2/6-31G*~0~Other~0~";

// The object is built from the defaults on first use, so the filter works even before the
// preferences are loaded.
DBOptions& DBCurrentOptions() {
    static DBOptions options = DBOptionsParse(kDBTheoryFilterDefault, "NewDocument");
    return options;
}

DBOptions DBOptionsParse(const char* filter, const char* destination) {
    DBOptions options;
    std::vector<std::string> fields;
    std::string field;
    for (const char* p = filter ? filter : ""; *p; ++p) {
        // A field is complete only at its '~', so text after the last one is dropped.
        // "3-21G~1~Other~0~" gives two items, while "3-21G~1" gives none.
        if (*p == '~') {
            fields.push_back(field);
            field.clear();
        } else {
            field += *p;
        }
    }
    // An odd count drops the last name, which has no value.
    for (size_t i = 0; i + 1 < fields.size(); i += 2) {
        DBTheoryItem item {fields[i], std::atoi(fields[i + 1].c_str())};
        if (strcasecmp(item.name.c_str(), "Other") == 0) options.other = item.enabled;
        options.items.push_back(item);
    }
    // Any text but "CurrDocument", or null, means a new document.
    options.retrieveDestination = destination && strcasecmp(destination, "CurrDocument") == 0 ? 1 : 0;
    return options;
}

void DBOptionsDialogLoadDBOptions() {
    char filter[kMainPrefStringSize];
    char destination[kMainPrefStringSize];
    GetMainPrefString(filter, kDBTheoryFilterDefault, "DBTheoryFilterOptions");
    GetMainPrefString(destination, "NewDocument", "DBRetrieveDestination");
    DBCurrentOptions() = DBOptionsParse(filter, destination);
}

bool DBOptionsDialogMatchTheory(std::string theory) {
    const DBOptions& options = DBCurrentOptions();
    // A matching item settles the question even when it is off and "Other" is on. With the
    // defaults, "3-21g" passes and an unlisted theory does not.
    for (const DBTheoryItem& item : options.items)
        if (strcasecmp(item.name.c_str(), theory.c_str()) == 0) return item.enabled != 0;
    return options.other != 0;
}

int DBOptionsRetrieveDestination() { return DBCurrentOptions().retrieveDestination; }

namespace {

// The pointer refers into the vector, so it must not be kept across a push_back.
DBTheoryItem* itemNamed(DBOptions& options, const std::string& name) {
    for (DBTheoryItem& item : options.items)
        if (strcasecmp(item.name.c_str(), name.c_str()) == 0) return &item;
    return nullptr;
}

int otherValue(DBOptions& options) {
    DBTheoryItem* other = itemNamed(options, "Other");
    return other ? other->enabled : options.other;
}

}  // namespace

void DBOptionsLoadBoxes(DBOptions& options, std::vector<DBOptionsBox>& boxes) {
    for (DBOptionsBox& box : boxes) {
        if (DBTheoryItem* item = itemNamed(options, box.title)) box.value = item->enabled;
        else options.items.push_back({box.title, box.value});
    }
}

void DBOptionsStoreBoxes(DBOptions& options, const std::vector<DBOptionsBox>& boxes, bool newDocumentOn) {
    for (const DBOptionsBox& box : boxes) {
        if (DBTheoryItem* item = itemNamed(options, box.title)) item->enabled = box.value;
        else options.items.push_back({box.title, box.value});
    }
    options.retrieveDestination = newDocumentOn ? 0 : 1;
    // This must follow the loop, which may just have changed or appended the "Other" item that
    // otherValue reads.
    options.other = otherValue(options);
}

// The inverse of the filter half of DBOptionsParse. The closing '~' is required, or the last value
// would be lost on reading. Names are not escaped, so they must not contain '~'.
std::string DBOptionsFilterText(const DBOptions& options) {
    std::string text;
    for (const DBTheoryItem& item : options.items) text += item.name + "~" + std::to_string(item.enabled) + "~";
    return text;
}

void DBOptionsStore(const DBOptions& options) {
    SetMainPrefString(options.retrieveDestination == 1 ? "CurrDocument" : "NewDocument", "DBRetrieveDestination");
    SetMainPrefString(DBOptionsFilterText(options).c_str(), "DBTheoryFilterOptions");
    // Synchronising comes last so that it covers both values.
    SyncMainPrefs();
}
