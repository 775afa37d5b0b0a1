// The browser's hit table: one top-level row per hit structure (its first
// entry that the theory filter passes), the other passing entries of the
// structure as child rows under a disclosure triangle.
#pragma once

#include <vector>

#include "CLMacGUI/formats/NameDatabase.h"
#include "platform/carbon/controls/DataBrowser.h"

// One row; its pointer is the row's item id. The retrieve takes `entry`.
struct DBHitRow {
    CNameEntry* entry = nullptr;
    CFStringRef weightText = nullptr;
    CFStringRef theoryText = nullptr;
    std::vector<CNameEntry*> children;  // top-level rows only
};

OSStatus DBBrowserDBTableSetup(ControlRef table);
void DBBrowserDBTableClear(ControlRef table);
// Rows for the hit list positions first .. first + count - 1.
OSStatus DBBrowserDBTableAddHit(ControlRef table, CNameDatabase* database, uint32_t first, uint32_t count);
OSStatus DBBrowserDBTableSetColWidths(ControlRef table);
// With no selection, selects the last row the table lists.
void DBBrowserDBTableSelectDefaultItem(ControlRef table);
// The entries of the selected rows, in the table's order.
std::vector<CNameEntry*> DBBrowserDBTableSelectedEntries(ControlRef table);
// The entry of the one selected row, or null.
CNameEntry* DBBrowserDBTableSingleSelection(ControlRef table);
// The column widths (name, weight, theory) for a usable width d.
void DBHitTableColumnWidths(int d, int columns, int* name, int* weight, int* theory);
