/*
 * Fills and serves the data browser table that lists database hits. DBBrowserDBTableSetup installs
 * the callbacks, and DBBrowserDBTableAddHit then turns clusters of the hit list into
 * heap-allocated rows whose addresses serve as item ids. The browser hands those ids back to the
 * callbacks, which cast them to rows to supply cell text, ordering and child rows, and which free
 * a row when its removal is reported. Selection changes flow out to the browser window as the
 * entry to show and the state of its retrieve command. Setup must come before rows are added,
 * since the callbacks are what give the ids meaning.
 */
#include "CLMacGUI/formats/windows/DBBrowser.h"
#include "CLMacGUI/formats/windows/DBHitTable.h"
#include "CLMacGUI/formats/windows/DBOptions.h"
#include "CLMacGUI/shell/WindowHelpers.h"

#include "platform/carbon/controls/Controls.h"

#include <mutex>

namespace {

constexpr DataBrowserPropertyID kNameColumn = 'CNam';
constexpr DataBrowserPropertyID kWeightColumn = 'Wght';
constexpr DataBrowserPropertyID kTheoryColumn = 'Bsis';

// The row borrows the entry and owns its two strings. The entry must outlive the row, because the
// name cell and the selection functions read it later.
DBHitRow* newRow(CNameEntry* entry) {
    auto* row = new DBHitRow();
    row->entry = entry;
    char weight[32];
    // The field is padded to eight characters, so 18.015 is stored with two leading spaces and the
    // decimal points line up.
    snprintf(weight, sizeof weight, "%8.3f", entry->GetWeight());
    row->weightText = CFStringCreateWithCString(nullptr, weight, kCFStringEncodingWindowsLatin1);
    row->theoryText = CFStringCreateWithCString(nullptr, entry->theory.c_str(), kCFStringEncodingWindowsLatin1);
    return row;
}

// Releases what newRow created and leaves the entries alone. The null test also covers the id
// kDataBrowserNoItem, which is zero.
void freeRow(DBHitRow* row) {
    if (!row) return;
    if (row->weightText) CFRelease(row->weightText);
    if (row->theoryText) CFRelease(row->theoryText);
    delete row;
}

DBHitRow* rowOf(DataBrowserItemID item) { return reinterpret_cast<DBHitRow*>(item); }

// Walks from the root and recurses, so child rows are listed along with top-level ones. A failed
// query gives an empty list, which callers treat as no rows.
std::vector<DataBrowserItemID> items(ControlRef table, bool selectedOnly) {
    std::vector<DataBrowserItemID> out;
    if (GetDataBrowserItems(table, kDataBrowserNoItem, true,
                            selectedOnly ? kDataBrowserItemIsSelected : kDataBrowserItemAnyState, &out) != noErr)
        out.clear();
    return out;
}

OSStatus itemData(ControlRef, DataBrowserItemID item, DataBrowserPropertyID property, DataBrowserItemDataRef data,
                  Boolean set) {
    // A set request is an attempt to edit the cell; refusing it keeps the table read-only.
    if (set) return errDataBrowserPropertyNotSupported;
    DBHitRow* row = rowOf(item);
    if (!row) return errDataBrowserPropertyNotSupported;
    switch (property) {
    // This answer decides whether the row gets a disclosure triangle. A structure with one passing
    // entry has no children and so shows none, and neither do child rows, whose list newRow leaves
    // empty.
    case kDataBrowserItemIsContainerProperty: return SetDataBrowserItemDataBooleanValue(data, !row->children.empty());
    case kNameColumn: return SetDataBrowserItemDataText(data, row->entry->GetCompoundName());
    case kWeightColumn: return SetDataBrowserItemDataText(data, row->weightText);
    case kTheoryColumn: return SetDataBrowserItemDataText(data, row->theoryText);
    default: return errDataBrowserPropertyNotSupported;
    }
}

// Passes null unless exactly one row is selected, so extending a selection to two rows withdraws
// the entry shown.
void showSelection(ControlRef table) {
    DBBrowserShowEntry(DBBrowserDBTableSingleSelection(table));
}

void itemNotification(ControlRef table, DataBrowserItemID item, DataBrowserItemNotification message) {
    switch (message) {
    // This is where rows are released, both top-level and child ones. Nothing may use the item id
    // as a row afterwards.
    case kDataBrowserItemRemoved: freeRow(rowOf(item)); break;
    case kDataBrowserItemSelected:
        showSelection(table);
        DBBrowserUserCanRetrieve(1);
        break;
    case kDataBrowserItemDeselected:
        // Retrieving stays enabled while other rows remain selected: dropping one of three leaves
        // it on, dropping the last turns it off.
        if (items(table, true).empty()) DBBrowserUserCanRetrieve(0);
        showSelection(table);
        break;
    // Child rows are built when the triangle is opened, not when the hit is added; until then the
    // parent holds just the entry pointers. Each opening allocates new rows, which are freed
    // through the removal message.
    case kDataBrowserContainerOpened: {
        DBHitRow* parent = rowOf(item);
        if (!parent) break;
        std::vector<DataBrowserItemID> children;
        for (CNameEntry* entry : parent->children) children.push_back(reinterpret_cast<DataBrowserItemID>(newRow(entry)));
        DataBrowserPropertyID sort = 0;
        GetDataBrowserSortProperty(table, &sort);
        AddDataBrowserItems(table, item, UInt32(children.size()), children.data(), sort);
        break;
    }
    default: break;
    }
}

// Answers whether a sorts strictly before b, so equal texts give false both ways. Ids without a
// row, and unknown columns, fall back to the order of the ids.
Boolean itemCompare(ControlRef, DataBrowserItemID a, DataBrowserItemID b, DataBrowserPropertyID property) {
    DBHitRow* x = rowOf(a);
    DBHitRow* y = rowOf(b);
    if (!x || !y) return a < b;
    switch (property) {
    case kTheoryColumn:
        return CFStringCompare(x->theoryText, y->theoryText, kCFCompareCaseInsensitive) == kCFCompareLessThan;
    case kNameColumn:
        return CFStringCompare(x->entry->GetCompoundName(), y->entry->GetCompoundName(), kCFCompareCaseInsensitive) ==
               kCFCompareLessThan;
    case kWeightColumn:
        // Digit runs are compared by value. This matters once a weight outgrows the padded field:
        // 9999.000 comes before 10000.000, where a plain text comparison would reverse them.
        return CFStringCompare(x->weightText, y->weightText, kCFCompareNumerically) == kCFCompareLessThan;
    default: return a < b;
    }
}

// The name, weight and theory cells show their text as their tag; nothing
// else of the table has one.
void helpContent(ControlRef table, DataBrowserItemID item, DataBrowserPropertyID property, HMContentRequest request,
                 HMContentProvidedType* provided, HMHelpContentPtr content) {
    const bool known = property == kNameColumn || property == kWeightColumn || property == kTheoryColumn;
    if (known) CellTextHelpContent(table, item, property, request, provided, content);
    // Only a request for content is answered here. If the column has no tag, or the cell text
    // helper supplied nothing, the search ends without passing on to an enclosing element.
    if (request == kHMSupplyContent && provided && (!known || *provided != kHMContentProvided))
        *provided = kHMContentNotProvidedDontPropagate;
}

}  // namespace

OSStatus DBBrowserDBTableSetup(ControlRef table) {
    DataBrowserCallbacks callbacks;
    // The version has to be set before InitDataBrowserCallbacks, which reads it to know which
    // structure layout to clear.
    callbacks.version = kDataBrowserLatestCallbacks;
    InitDataBrowserCallbacks(&callbacks);
    callbacks.itemDataCallback = NewDataBrowserItemDataUPP(itemData);
    callbacks.itemNotificationCallback = NewDataBrowserItemNotificationUPP(itemNotification);
    callbacks.itemCompareCallback = NewDataBrowserItemCompareUPP(itemCompare);
    callbacks.itemHelpContentCallback = NewDataBrowserItemHelpContentUPP(helpContent);
    OSStatus status = SetDataBrowserCallbacks(table, &callbacks);
    // The first failing step skips the rest and its status is returned.
    if (status == noErr) status = SetDataBrowserSortProperty(table, kNameColumn);
    if (status == noErr) status = SetDataBrowserListViewDisclosureColumn(table, kNameColumn, true);
    return status;
}

// A count of zero with no item array means all items of the root. The rows themselves are freed by
// itemNotification, and the hit count is refreshed once they are gone.
void DBBrowserDBTableClear(ControlRef table) {
    RemoveDataBrowserItems(table, kDataBrowserNoItem, 0, nullptr, 0);
    DBBrowserUpdateHitCount();
}

OSStatus DBBrowserDBTableAddHit(ControlRef table, CNameDatabase* database, uint32_t first, uint32_t count) {
    if (!table || !database) return paramErr;
    std::vector<DataBrowserItemID> rows;
    {
        // The lock covers the reading of the hit list and its clusters. It is released before the
        // table is touched, so callbacks that run while rows are added do not run under it.
        std::lock_guard<std::mutex> lock(database->seam.lock);
        // The range is cut at the end of the list: with 12 hits, first 10 and count 5 reads
        // positions 10 and 11.
        for (uint32_t p = first; p < first + count && p < database->hits.size(); ++p) {
            CNameCluster* cluster = database->hits[p];
            if (!cluster) continue;
            DBHitRow* row = nullptr;
            for (CNameEntry* entry : cluster->entries) {
                if (!DBOptionsDialogMatchTheory(entry->theory)) continue;
                // The first entry that passes becomes the row and later ones its children. If the
                // first of three entries is filtered out, the second heads the row and the third
                // goes beneath it; if none passes, the structure gets no row.
                if (!row) row = newRow(entry);
                else row->children.push_back(entry);
            }
            if (row) rows.push_back(reinterpret_cast<DataBrowserItemID>(row));
        }
    }
    if (rows.empty()) return noErr;
    DataBrowserPropertyID sort = 0;
    GetDataBrowserSortProperty(table, &sort);
    OSStatus status = AddDataBrowserItems(table, kDataBrowserNoItem, UInt32(rows.size()), rows.data(), sort);
    // A sort property of zero means no sort column, and the rows then stay as added.
    if (status == noErr && sort) SortDataBrowserContainer(table, kDataBrowserNoItem, true);
    return status;
}

void DBHitTableColumnWidths(int d, int columns, int* name, int* weight, int* theory) {
    // The column widths add up to e once it exceeds the sum of the minimum widths; below that the
    // minimums stand. With two columns, d = 400 gives 260 + 110 = 370, d = 370 gives 250 + 90 =
    // 340, and d = 260 keeps 150 + 80 = 230.
    const int e = d - 30;
    *name = 150;
    *weight = 80;
    *theory = 70;
    if (columns == 2) {
        if (e > 360) *name = d - 140, *weight = 110;
        else if (e > 330) *name = 250, *weight = d - 280;
        else if (e > 230) *name = d - 110;
    } else {
        // The same steps with 70 set aside for theory: d = 500 gives 290 + 110 + 70 = 470, and d =
        // 440 gives 250 + 90 + 70 = 410.
        if (e > 430) *name = d - 210, *weight = 110;
        else if (e > 400) *name = 250, *weight = d - 350;
        else if (e > 300) *name = d - 180;
    }
}

OSStatus DBBrowserDBTableSetColWidths(ControlRef table) {
    if (!table) return paramErr;
    Rect bounds;
    GetControlBounds(table, &bounds);
    const SInt32 scrollBar = 15;  // the platform's scroll bar width
    UInt16 unused = 0;
    // Asking for the theory column's width doubles as a test for the column: an error means the
    // table has two columns.
    const int columns = GetDataBrowserTableViewNamedColumnWidth(table, kTheoryColumn, &unused) == noErr ? 3 : 2;
    int name, weight, theory;
    DBHitTableColumnWidths(bounds.right - bounds.left - int(scrollBar), columns, &name, &weight, &theory);
    SetDataBrowserTableViewNamedColumnWidth(table, kNameColumn, UInt16(name));
    SetDataBrowserTableViewNamedColumnWidth(table, kWeightColumn, UInt16(weight));
    if (columns == 3) SetDataBrowserTableViewNamedColumnWidth(table, kTheoryColumn, UInt16(theory));
    return noErr;
}

void DBBrowserDBTableSelectDefaultItem(ControlRef table) {
    if (!table || !items(table, true).empty()) return;
    std::vector<DataBrowserItemID> all = items(table, false);
    if (all.empty()) return;
    DataBrowserItemID last = all.back();
    SetDataBrowserSelectedItems(table, 1, &last, kDataBrowserItemsAssign);
}

std::vector<CNameEntry*> DBBrowserDBTableSelectedEntries(ControlRef table) {
    std::vector<CNameEntry*> out;
    if (!table) return out;
    for (DataBrowserItemID item : items(table, true))
        if (DBHitRow* row = rowOf(item)) out.push_back(row->entry);
    return out;
}

// A selected child row counts like a top-level one, so a single theory of a structure can be
// picked.
CNameEntry* DBBrowserDBTableSingleSelection(ControlRef table) {
    if (!table) return nullptr;
    std::vector<DataBrowserItemID> selected = items(table, true);
    return selected.size() == 1 && rowOf(selected[0]) ? rowOf(selected[0])->entry : nullptr;
}
