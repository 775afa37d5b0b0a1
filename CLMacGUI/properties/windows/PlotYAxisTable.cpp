// The Y-axis table.
#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/properties/Plot.h"
#include "CLMacGUI/properties/windows/AddPlotDialog.h"
#include "CLMacGUI/properties/windows/PlotYAxisTable.h"
#include "CLMacGUI/properties/windows/PropertiesPalette.h"
#include "CLMacGUI/shell/Documents.h"
#include "CLMacGUI/shell/WindowHelpers.h"

#include <strings.h>

#include "platform/carbon/menus/Menus.h"

namespace {

// Turns check boxes in a data browser into curves of a plot. Each item ID is the address of a
// heap-allocated row, and the row's curve pointer is the tick itself. The current plot and the
// paired X menu travel with the control as properties, so several tables can work side by side.
// Clicks and double-clicks both end in PlotYAxisDBTableToggleRow, which makes or deletes the curve
// and, at the first and last tick, the plot. Set-up must come before rows are added, since its
// notification callback is what frees them.
constexpr OSType kCreator = 'OvPr';
constexpr OSType kPlotTag = 'pYpt', kMenuTag = 'pYXa';
constexpr DataBrowserPropertyID kTitleColumn = 'pYcL', kCheckColumn = 'pYck';
constexpr int32_t kPlotPickKind = 0x20000;
// Counts the terminating zero, so a title keeps at most 1023 bytes.
constexpr size_t kTitleBytes = 1024;

// Reads a pointer stored on the control. T must be a pointer type, and null stands for a missing
// table, an unset property and a stored null alike.
template <typename T>
T property(ControlRef table, OSType tag) {
    T value = nullptr;
    UInt32 size = 0;
    if (!table || GetControlProperty(table, kCreator, tag, sizeof value, &size, &value) != noErr) return nullptr;
    return value;
}

// Returns borrowed pointers: the browser's items own the rows, and removing an item frees its row.
std::vector<PlotYAxisRow*> rowsOf(ControlRef table) {
    std::vector<DataBrowserItemID> items;
    GetDataBrowserItems(table, kDataBrowserNoItem, false, kDataBrowserItemAnyState, &items);
    std::vector<PlotYAxisRow*> rows;
    for (DataBrowserItemID item : items) rows.push_back(reinterpret_cast<PlotYAxisRow*>(item));
    return rows;
}

std::string menuItemText(MenuRef menu, MenuItemIndex item) {
    CFStringRef text = nullptr;
    if (!menu || CopyMenuItemTextAsCFString(menu, item, &text) != noErr || !text) return "";
    char buffer[kTitleBytes] = "";
    CFStringGetCString(text, buffer, sizeof buffer, kCFStringEncodingUTF8);
    CFRelease(text);
    return buffer;
}

// Enables or disables the title's item of the paired menu.
void setMenuChoice(ControlRef table, const std::string& title, bool enabled) {
    ControlRef popup = PlotYAxisDBTableGetPairedXAxisMenu(table);
    MenuRef menu = popup ? GetControlPopupMenuHandle(popup) : nullptr;
    if (!menu) return;
    // Items count from 1. The loop does not stop at the first match, so columns whose titles
    // differ only in case are switched together.
    for (UInt16 i = 1; i <= CountMenuItems(menu); ++i)
        if (strcasecmp(menuItemText(menu, i).c_str(), title.c_str()) == 0) {
            if (enabled) EnableMenuItem(menu, i);
            else DisableMenuItem(menu, i);
        }
}

// A title as the list's C strings carry it, at most 1024 bytes.
std::string cTitle(const std::string& title) { return title.substr(0, kTitleBytes - 1); }

// A missing axis or title reads as "", so the result can go straight into strcasecmp.
const char* axisTitle(const PlotAxis* axis) {
    return axis && axis->data.title ? GetOVStringBuffer(axis->data.title) : "";
}

void markListChanged(_MoleculeList* list) {
    if (list && list->document) list->document->dirty = 1;
}

void redraw(_MoleculeView* view) {
    if (view && view->glx) InvalGLXView(view->glx);
}

// Serves both directions: with setValue the browser passes on a user's change, otherwise it asks
// what to show.
OSStatus itemData(ControlRef table, DataBrowserItemID item, DataBrowserPropertyID property,
                  DataBrowserItemDataRef data, Boolean setValue) {
    PlotYAxisRow* row = reinterpret_cast<PlotYAxisRow*>(item);
    if (setValue) {
        if (property != kCheckColumn) return errDataBrowserPropertyNotSupported;
        // The X column's dimmed box refuses the click.
        if (!row->enabled) return paramErr;
        // The new value in the data is not read; the toggle goes by whether the row has a curve.
        PlotYAxisDBTableToggleRow(table, row);
        return noErr;
    }
    switch (property) {
    case kDataBrowserItemIsActiveProperty:
        // Only a disabled row answers. For the others the unsupported code leaves the browser's
        // default, an active item.
        if (row->enabled) return errDataBrowserPropertyNotSupported;
        return SetDataBrowserItemDataBooleanValue(data, false);
    case kTitleColumn: {
        CFStringRef text = CFStringCreateWithCString(nullptr, row->title.c_str(), kCFStringEncodingUTF8);
        SetDataBrowserItemDataText(data, text);
        CFRelease(text);
        return noErr;
    }
    // The box is drawn from the curve pointer, so there is no second flag to keep in step, but the
    // table must be updated after the pointer changes.
    case kCheckColumn: return SetDataBrowserItemDataButtonValue(data, row->curve ? kThemeButtonOn : kThemeButtonOff);
    default: return errDataBrowserPropertyNotSupported;
    }
}

void notification(ControlRef table, DataBrowserItemID item, DataBrowserItemNotification message) {
    PlotYAxisRow* row = reinterpret_cast<PlotYAxisRow*>(item);
    // The only place where a row is deleted. Any row pointer kept elsewhere is dead once its item
    // is removed.
    if (message == kDataBrowserItemRemoved) delete row;
    else if (message == kDataBrowserItemDoubleClicked && row->enabled) PlotYAxisDBTableToggleRow(table, row);
}

// True only when the first item sorts strictly before the second, so equal titles give false both
// ways. For other columns the item IDs, and so the row addresses, give a steady but meaningless
// order.
Boolean compare(ControlRef, DataBrowserItemID one, DataBrowserItemID two, DataBrowserPropertyID property) {
    if (property != kTitleColumn) return one < two;
    return strcasecmp(reinterpret_cast<PlotYAxisRow*>(one)->title.c_str(),
                      reinterpret_cast<PlotYAxisRow*>(two)->title.c_str()) < 0;
}

// The name cell shows the row's title as its tag.
void helpContent(ControlRef table, DataBrowserItemID item, DataBrowserPropertyID property, HMContentRequest request,
                 HMContentProvidedType* provided, HMHelpContentPtr content) {
    if (property == kTitleColumn)
        CellTextHelpContent(table, item, property, request, provided, content);
    else if (provided)
        *provided = kHMContentNotProvided;
}

}  // namespace

void PlotYAxisDBTableSetup(ControlRef table) {
    if (!table) return;
    DataBrowserCallbacks callbacks;
    InitDataBrowserCallbacks(&callbacks);
    callbacks.itemDataCallback = NewDataBrowserItemDataUPP(itemData);
    callbacks.itemCompareCallback = NewDataBrowserItemCompareUPP(compare);
    callbacks.itemNotificationCallback = NewDataBrowserItemNotificationUPP(notification);
    callbacks.itemHelpContentCallback = NewDataBrowserItemHelpContentUPP(helpContent);
    SetDataBrowserCallbacks(table, &callbacks);
    SetDataBrowserSortProperty(table, kTitleColumn);
}

void PlotYAxisDBTableSetCurrentPlot(ControlRef table, NPlot* plot) {
    // The property holds the pointer itself, hence its address and size here. The plot is not
    // owned by the table, so whoever deletes it must also store null or another plot.
    if (table) SetControlProperty(table, kCreator, kPlotTag, sizeof plot, &plot);
}

NPlot* PlotYAxisDBTableGetCurrentPlot(ControlRef table) { return property<NPlot*>(table, kPlotTag); }

void PlotYAxisDBTableSetPairedXAxisMenu(ControlRef table, ControlRef menu) {
    if (table) SetControlProperty(table, kCreator, kMenuTag, sizeof menu, &menu);
}

ControlRef PlotYAxisDBTableGetPairedXAxisMenu(ControlRef table) { return property<ControlRef>(table, kMenuTag); }

void PlotYAxisDBTableClear(ControlRef table) {
    if (!table) return;
    // A zero count without an item array stands for all items; the removal notification then
    // deletes each row.
    RemoveDataBrowserItems(table, kDataBrowserNoItem, 0, nullptr, 0);
    PlotYAxisDBTableSetCurrentPlot(table, nullptr);
}

void PlotYAxisDBTableAddRows(ControlRef table, const std::vector<std::string>& titles, NPlot* plot,
                             uint32_t encoding) {
    if (!table) return;
    // Stored before the rows are built, so the property is right even when there are no titles.
    PlotYAxisDBTableSetCurrentPlot(table, plot);
    std::vector<DataBrowserItemID> items;
    for (const std::string& title : titles) {
        PlotCurve* curve = nullptr;
        // Stops at the first curve whose Y title matches; without a plot the loop never runs and
        // the row starts unticked.
        for (int32_t i = 0; plot && i < plot->curveCount && !curve; ++i)
            if (plot->curves[i] && strcasecmp(axisTitle(plot->curves[i]->yAxis), title.c_str()) == 0)
                curve = plot->curves[i];
        // Reaches the menu through the table's property, so the pairing has to be made before the
        // rows are added.
        if (curve) setMenuChoice(table, title, false);
        // Every row starts enabled; PlotYAxisDBTableDisableChoice marks the X column afterwards. A
        // row that cannot be allocated is left out.
        PlotYAxisRow* row = new (std::nothrow) PlotYAxisRow{1, title, encoding, curve};
        if (row) items.push_back(reinterpret_cast<DataBrowserItemID>(row));
    }
    if (items.empty()) return;
    DataBrowserPropertyID sort = 0;
    GetDataBrowserSortProperty(table, &sort);
    AddDataBrowserItems(table, kDataBrowserNoItem, UInt32(items.size()), items.data(), sort);
}

void PlotYAxisDBTableDisableChoice(ControlRef table, const std::string& title) {
    if (!table) return;
    for (PlotYAxisRow* row : rowsOf(table)) {
        // Set anew for every row, which also frees the former X column: going from Energy to
        // Dipole gives Energy 1 and Dipole 0. Ticks are not touched, because a ticked column's
        // menu item is disabled and so cannot be chosen as X.
        row->enabled = strcasecmp(row->title.c_str(), title.c_str()) != 0;
        if (!row->enabled) {
            const DataBrowserItemID item = reinterpret_cast<DataBrowserItemID>(row);
            SetDataBrowserSelectedItems(table, 1, &item, kDataBrowserItemsRemove);
        }
    }
}

void PlotYAxisDBTableChangeXAxis(ControlRef table, ControlRef menu, NPlot* plot, _MoleculeView* view) {
    if (!table || !menu) return;
    const std::string title =
        menuItemText(GetControlPopupMenuHandle(menu), MenuItemIndex(GetControl32BitValue(menu)));
    // The rows follow the menu even before a plot exists; only the steps after the null check need
    // one.
    PlotYAxisDBTableDisableChoice(table, title);
    UpdateDataBrowserItems(table, kDataBrowserNoItem, 0, nullptr, 0, 0);
    if (!plot) return;
    if (PlotAxis* axis = PlotAddXAxis(plot)) SetOVString(&axis->data.title, cTitle(title).c_str());
    markListChanged(plot->list);
    // Makes the plot reload its values, which still belong to the former X column.
    plot->dirty = 1;
    redraw(view);
}

// Example: ticking two rows and unticking them gives curve counts 1, 2, 1, 0. The first tick makes
// the plot, and at 0 it is deleted, the pick is cleared and OK goes off. Without a current
// molecule view nothing changes.
void PlotYAxisDBTableToggleRow(ControlRef table, PlotYAxisRow* row) {
    _MoleculeView* view = GetCurrentMoleculeView();
    if (!table || !row || !view) return;
    NPlot* plot = PlotYAxisDBTableGetCurrentPlot(table);
    if (!plot) plot = PlotAddNibAddPlot();
    if (!plot) return;
    // Kept aside because the plot may be deleted below, while its list must still be marked as
    // changed.
    _MoleculeList* list = plot->list;
    if (row->curve) {
        PlotCurveDelete(row->curve, plot);
        // Cleared at once: this pointer is the row's tick and would otherwise name a deleted
        // curve.
        row->curve = nullptr;
        if (plot->curveCount == 0) {
            PlotDelete(plot);
            plot = nullptr;
        }
        // An unticked column may serve as the X axis again.
        setMenuChoice(table, row->title, true);
    } else if (PlotAxis* axis = PlotAxisNew(&plot->colorHints)) {
        SetOVString(&axis->data.title, cTitle(row->title).c_str());
        // Null when the curve could not be made; the row then stays unticked.
        row->curve = PlotAddCurve(plot, axis);
        if (row->curve) {
            setMenuChoice(table, row->title, false);
        } else {
            // Without a curve nothing else holds the new axis, so it is released here: first what
            // it holds, with the same colour hints it was made from, then the record itself.
            PlotAxisDispose(&plot->colorHints, axis);
            std::free(axis);
        }
    }
    markListChanged(list);
    // Kind and object change together: a deleted plot leaves kind 0 and a null object, so the view
    // keeps no stale pick.
    view->pickKind = plot ? kPlotPickKind : 0;
    view->pickedObject = plot;
    PlotAddSetOKButton(plot != nullptr);
    // Stores null after the last untick, which makes the next tick start a new plot.
    PlotYAxisDBTableSetCurrentPlot(table, plot);
    // The properties palette follows later, from the event loop: the table
    // may be its own, and its rows go when it is refilled.
    setVisiblePropPane(view->molecule, view->pickKind);
    // Redraws all rows, since the boxes show the curve pointers changed above.
    UpdateDataBrowserItems(table, kDataBrowserNoItem, 0, nullptr, 0, 0);
    redraw(view);
}
