// The plot and curve panes: a picked plot's X axis, its curves (the Y-axis
// table) and the shown range of its X axis; a picked curve's fit, marker,
// error column, point labels, sphere and the shown range of its Y axis.
// Plot edits mark the list changed and redraw its view; they have no undo.
#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "CLMacGUI/MacGLX/OpenGL/GLXPickStack.h"
#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/properties/Plot.h"
#include "CLMacGUI/properties/PlotAxis.h"
#include "CLMacGUI/properties/PlotCurve.h"
#include "CLMacGUI/properties/windows/PlotYAxisTable.h"
#include "CLMacGUI/properties/windows/PropertiesPanes.h"
#include "CLMacGUI/sheet/ColumnTitles.h"
#include "CLMacGUI/sheet/Sheet.h"
#include "CLMacGUI/shell/Documents.h"
#include "CLMacGUI/shell/KeyFilters.h"
#include "CLMacGUI/shell/WindowHelpers.h"
#include "platform/carbon/menus/Menus.h"

namespace {

// Reference IDs of the controls in the palette window. AddPlotPane and AddCurvePane look them up
// once; after that the panes work with the stored references, so an ID has to match the window's
// layout and nothing else.
enum : SInt32 {
    kPlotView = 407, kPlotXMenu = 772, kPlotFrom = 774, kPlotTo = 775, kPlotReset = 776, kPlotYTable = 780,
    kCurveView = 408, kCurveFit = 785, kCurveMarker = 786, kCurveError = 787, kCurveFrom = 789, kCurveTo = 790,
    kCurveReset = 791, kCurveLabels = 792, kCurveSphere = 793
};

// The plot pane's controls, all null before AddPlotPane and again after PlotPaneDispose. Only the
// view is required: another control the window lacks stays null, which is why setters here test
// for null first.
struct PlotPane {
    ControlRef view, xMenu, from, to, reset, yTable;
};
PlotPane gPlot = {};

// The curve pane's controls, under the same rule: the view must exist, the others may be null.
struct CurvePane {
    ControlRef view, fit, marker, error, from, to, reset, labels, sphere;
};
CurvePane gCurve = {};

// The fit popup's items in order; fits without an item show Spline.
constexpr int32_t kFitOfItem[] = {kFitNone,      kFitSpline,    kFitSkyline, kFitPointToPoint, kFitLinear,
                                  kFitQuadratic, kFitCubic,     kFitFourier, kFitLorentzian};
// Popup items count from 1 and the table from 0, so item n stands for kFitOfItem[n - 1], and
// kFitItems is also the highest valid item. Reordering the popup means reordering the table.
constexpr int kFitItems = sizeof kFitOfItem / sizeof kFitOfItem[0];

// A vector without a title gives an empty string, not null, so callers can test the first
// character or build a std::string directly.
const char* titleOf(const PlotVector& vector) { return vector.title ? GetOVStringBuffer(vector.title) : ""; }

_MoleculeList* listOf(_MoleculeView* view) { return view ? view->list : nullptr; }

// The cast relies on the element kind asked for: kElemPlotAxes has to yield an NPlot. Null means
// no molecule or no such pick.
NPlot* pickedPlot(_Molecule* molecule) {
    return molecule ? static_cast<NPlot*>(PropPanePicked(molecule, kElemPlotAxes)) : nullptr;
}

// Either of the two curve kinds counts as a picked curve, and both are taken to be a PlotCurve.
PlotCurve* pickedCurve(_Molecule* molecule) {
    return molecule ? static_cast<PlotCurve*>(PropPanePicked(molecule, kElemPlotCurve | kElemPlotCurve2)) : nullptr;
}

// Both the molecule and the list's document must allow changes. A list that is null or has no
// document does not forbid them.
bool listWritable(const _Molecule* molecule, const _MoleculeList* list) {
    return PropPaneWritable(molecule) && !(list && list->document && list->document->readOnly);
}

// Replaces the popup's whole menu. The control's value is not set here, so callers set it
// afterwards, once the new maximum lets it reach the last item.
void setPopupItems(ControlRef popup, const std::vector<std::string>& items) {
    MenuRef menu = popup ? GetControlPopupMenuHandle(popup) : nullptr;
    if (!menu) return;
    DeleteMenuItems(menu, 1, CountMenuItems(menu));
    for (const std::string& item : items) {
        CFStringRef text = CFStringCreateWithCString(nullptr, item.c_str(), kCFStringEncodingUTF8);
        AppendMenuItemTextWithCFString(menu, text, 0, 0, nullptr);
        // CFRelease must not be given null, and the string is null when the title is not valid
        // UTF-8.
        if (text) CFRelease(text);
    }
    SetControl32BitMaximum(popup, SInt32(items.size()));
}

// 1-based item of the title among the items (case ignored), or 0.
SInt32 itemOf(const std::vector<std::string>& items, const char* title) {
    for (size_t i = 0; i < items.size(); ++i)
        if (strcasecmp(items[i].c_str(), title) == 0) return SInt32(i + 1);
    return 0;
}

void enable(ControlRef control, bool on) {
    if (!control) return;
    if (on)
        EnableControl(control);
    else
        DisableControl(control);
}

void watchRangeField(ControlRef field) {
    if (!field) return;
    ControlKeyFilterUPP filter = gFloatCharFilter;
    // The filter is passed by address with its own size, as SetControlData copies the data from
    // there. Without a filter the field takes any key but is still watched.
    if (filter) SetControlData(field, kControlEditTextPart, kControlEditTextKeyFilterTag, sizeof filter, &filter);
    PropPaletteWatchField(field);
}

// A number as typed, kept to eight significant digits; 0 when not a number.
double rangeNumber(ControlRef field, OSStatus* status) {
    double value = 0;
    *status = TextBoxToDouble(field, &value);
    // Text that does not parse, and an infinite or NaN value, become 0 so that no such number
    // reaches an axis.
    if (*status || !std::isfinite(value)) value = 0;
    char text[32];
    // Printing and reading back rounds the value with the same format the range boxes use, so the
    // stored limit agrees with its display: 1.23456789 becomes 1.2345679.
    std::snprintf(text, sizeof text, "%.8g", value);
    return std::strtod(text, nullptr);
}

// ---------------------------------------------------------------- plot

void PlotPaneClear() {
    // The focus is taken away before the boxes are blanked, so no field of the pane is left in the
    // middle of an edit. The palette window may not exist.
    if (GetPropPaletteWindow()) ClearKeyboardFocus(GetPropPaletteWindow());
    PlotPropSetRangeBox(nullptr, gPlot.from, gPlot.to);
    PlotYAxisDBTableClear(gPlot.yTable);
}

// Rebuilds the pane from the picked plot: title and label, then the X menu and the table rows,
// then the range, and last what may be edited. Without a list, a plot or an X axis it clears the
// pane instead.
void PlotPaneFill(_Molecule* molecule, int32_t) {
    _MoleculeView* view = molecule ? molecule->view : nullptr;
    _MoleculeList* list = listOf(view);
    NPlot* plot = pickedPlot(molecule);
    if (!list || !plot || !plot->xAxis) {
        PlotPaneClear();
        return;
    }
    PropPaletteSetTitle("Plot Properties");
    const std::string label = std::string(list->name ? list->name : "") + ":" +
                              (plot->name ? GetOVStringBuffer(plot->name) : "");
    PropPaneSetText(PropPaletteLabelField(), label.c_str());
    PropPaletteEditableLabel(false);
    // The old rows go first, because both branches below add rows to the table.
    PlotYAxisDBTableClear(gPlot.yTable);
    const char* xTitle = titleOf(plot->xAxis->data);
    std::vector<std::string> columns;
    GetSpreadsheetColumnVector(list, &columns);
    // The grid's first column (the molecule index) counts as no column.
    const SInt32 xItem = titleGetIndexByName(list, xTitle) ? itemOf(columns, xTitle) : 0;
    if (xItem) {
        // The X axis shows a column: any column can become the X axis.
        enable(gPlot.xMenu, true);
        setPopupItems(gPlot.xMenu, columns);
        if (gPlot.xMenu) SetControl32BitValue(gPlot.xMenu, xItem);
        PlotYAxisDBTableAddRows(gPlot.yTable, columns, plot, list->encoding);
        // The column already on the X axis can't be chosen as a curve too. xItem counts from 1, so
        // item 3 is columns[2]; the branch guarantees that it is at least 1.
        PlotYAxisDBTableDisableChoice(gPlot.yTable, columns[size_t(xItem - 1)]);
    } else {
        // A property or the molecule index: the X axis stays, the rows are the curves.
        enable(gPlot.xMenu, false);
        // The menu holds the X title alone, so item 1 is the only valid value.
        setPopupItems(gPlot.xMenu, {xTitle});
        if (gPlot.xMenu) SetControl32BitValue(gPlot.xMenu, 1);
        // Empty curve slots and curves without a Y axis get no row, so a row number need not equal
        // an index into plot->curves.
        std::vector<std::string> curves;
        for (int32_t i = 0; i < plot->curveCount; ++i)
            if (plot->curves[i] && plot->curves[i]->yAxis) curves.push_back(titleOf(plot->curves[i]->yAxis->data));
        PlotYAxisDBTableAddRows(gPlot.yTable, curves, plot, list->encoding);
        PlotYAxisDBTableDisableChoice(gPlot.yTable, xTitle);
    }
    PlotPropSetRangeBox(plot->xAxis, gPlot.from, gPlot.to);
    const bool writable = listWritable(molecule, list);
    for (ControlRef c : {gPlot.reset, gPlot.from, gPlot.to}) enable(c, writable);
    // This has to follow the branches above, since the column branch enables the menu. It only
    // ever disables: a menu that shows a property stays disabled in a writable list as well.
    if (!writable) enable(gPlot.xMenu, false);
    enable(gPlot.yTable, writable);
}

// With no plot picked the command counts as handled and does nothing. Codes that are not the plot
// pane's are passed on with eventNotHandledErr.
OSStatus PlotPaneCommand(const HICommand& command) {
    const UInt32 code = command.commandID;
    _MoleculeView* view = PropPaneCurrentView();
    NPlot* plot = view ? pickedPlot(view->molecule) : nullptr;
    if (!plot || !plot->xAxis) return noErr;
    if (code == 'PlXC') {
        PlotYAxisDBTableChangeXAxis(gPlot.yTable, gPlot.xMenu, plot, view);
        // plot->xAxis is read again here, after the call that changes the X axis, so the boxes
        // show the axis now in place.
        PlotPropSetRangeBox(plot->xAxis, gPlot.from, gPlot.to);
        return noErr;
    }
    if (code == 'PlXr') {
        PlotAxisResetRange(plot->xAxis);
        PlotPropSetRangeBox(plot->xAxis, gPlot.from, gPlot.to);
        PlotPropMarkChanged(plot, view);
        return noErr;
    }
    return eventNotHandledErr;
}

// Typing in either box takes both limits from the boxes.
bool PlotPaneEnter(ControlRef field) {
    if (field != gPlot.from && field != gPlot.to) return false;
    _MoleculeView* view = PropPaneCurrentView();
    NPlot* plot = view ? pickedPlot(view->molecule) : nullptr;
    if (!plot || !plot->xAxis) return false;
    if (PlotPropHandleRangeKeystroke(plot->xAxis, gPlot.from, gPlot.to) == noErr) PlotPropMarkChanged(plot, view);
    return false;  // the pane shows what was taken already
}

// Forgets the references only; no control is disposed of here.
void PlotPaneDispose() { gPlot = PlotPane{}; }

// ---------------------------------------------------------------- curve

int fitItem(const PlotCurve* curve) {
    // Gives the popup item for the curve's fit: kFitSkyline is at index 2, so item 3. A fit that
    // is not in the table is only shown as Spline; curve->fit keeps its value until the user
    // chooses an item.
    for (int i = 0; i < kFitItems; ++i)
        if (kFitOfItem[i] == curve->fit) return i + 1;
    return 2;  // Spline stands for the fits the popup does not offer
}

void CurvePaneClear() {
    if (GetPropPaletteWindow()) ClearKeyboardFocus(GetPropPaletteWindow());
    PlotPropSetRangeBox(nullptr, gCurve.from, gCurve.to);
}

// Rebuilds the error popup from the sheet's current columns on each fill, then sets the controls
// from the curve and enables them only if the list is writable.
void CurvePaneFill(_Molecule* molecule, int32_t) {
    _MoleculeView* view = molecule ? molecule->view : nullptr;
    _MoleculeList* list = listOf(view);
    PlotCurve* curve = pickedCurve(molecule);
    if (!list || !curve) {
        CurvePaneClear();
        return;
    }
    PropPaletteSetTitle("Curve Properties");
    PlotAxis* y = curve->yAxis;
    if (!y) return;
    const std::string label = std::string(list->name ? list->name : "") + ":" + titleOf(y->data);
    PropPaneSetText(PropPaletteLabelField(), label.c_str());
    PropPaletteEditableLabel(false);
    std::vector<std::string> columns;
    GetSpreadsheetColumnVector(list, &columns);
    if (columns.empty()) return;
    // "None" takes item 1, so the columns start at item 2: the first column is errorItems[1].
    std::vector<std::string> errorItems = {"None"};
    errorItems.insert(errorItems.end(), columns.begin(), columns.end());
    setPopupItems(gCurve.error, errorItems);
    const SInt32 errorItem = titleOf(y->error)[0] ? itemOf(errorItems, titleOf(y->error)) : 0;
    // No error title, or one that no longer names a column, gives 0 and shows as "None". The curve
    // itself is not changed by this.
    if (gCurve.error) SetControl32BitValue(gCurve.error, errorItem > 1 ? errorItem : 1);
    if (gCurve.fit) SetControl32BitValue(gCurve.fit, fitItem(curve));
    // Markers count from 0 and popup items from 1; the 'curM' command subtracts the 1 again.
    if (gCurve.marker) SetControl32BitValue(gCurve.marker, curve->marker + 1);
    if (gCurve.labels) SetControl32BitValue(gCurve.labels, curve->pointLabels ? 1 : 0);
    if (gCurve.sphere) SetControl32BitValue(gCurve.sphere, curve->sphere ? 1 : 0);
    PlotPropSetRangeBox(y, gCurve.from, gCurve.to);
    const bool writable = listWritable(molecule, list);
    for (ControlRef c : {gCurve.fit, gCurve.marker, gCurve.error, gCurve.from, gCurve.to, gCurve.reset,
                         gCurve.labels, gCurve.sphere})
        enable(c, writable);
}

// The error-column popup's item: 1 ("None") drops the error column, any
// other makes that column the error column (its values load with the next
// drawing).
void setErrorColumn(PlotAxis* y, SInt32 item) {
    if (item <= 1) {
        PlotVectorDispose(&y->error);
        return;
    }
    char title[1024] = "";
    // The title is fetched before the old error column is dropped, so a failure here leaves the
    // curve as it was.
    if (GetTextFromPopupMenuChoice(gCurve.error, item, title) != noErr) return;
    PlotVectorDispose(&y->error);
    SetOVString(&y->error.title, title);
}

// Cases that change the curve break out to the shared PlotPropMarkChanged at the end; an unknown
// code returns before it, leaving the document unmarked.
OSStatus CurvePaneCommand(const HICommand& command) {
    const UInt32 code = command.commandID;
    _MoleculeView* view = PropPaneCurrentView();
    PlotCurve* curve = view ? pickedCurve(view->molecule) : nullptr;
    if (!curve || !curve->yAxis) return noErr;
    auto value = [](ControlRef c) { return c ? GetControl32BitValue(c) : 0; };
    switch (code) {
    case 'curF': {
        const SInt32 item = value(gCurve.fit);
        // Item 3 gives kFitOfItem[2], the skyline fit. An item outside the table, such as the 0 of
        // a missing control, gives Spline.
        curve->fit = item >= 1 && item <= kFitItems ? kFitOfItem[item - 1] : kFitSpline;
        break;
    }
    case 'curM': curve->marker = value(gCurve.marker) - 1; break;
    case 'crPL': curve->pointLabels = value(gCurve.labels); break;
    case 'crSp': curve->sphere = value(gCurve.sphere); break;
    case 'curE': setErrorColumn(curve->yAxis, value(gCurve.error)); break;
    case 'crRs':
        PlotAxisResetRange(curve->yAxis);
        PlotPropSetRangeBox(curve->yAxis, gCurve.from, gCurve.to);
        break;
    default: return eventNotHandledErr;
    }
    PlotPropMarkChanged(static_cast<NPlot*>(curve->plot), view);
    return noErr;
}

bool CurvePaneEnter(ControlRef field) {
    if (field != gCurve.from && field != gCurve.to) return false;
    _MoleculeView* view = PropPaneCurrentView();
    PlotCurve* curve = view ? pickedCurve(view->molecule) : nullptr;
    if (!curve || !curve->yAxis) return false;
    if (PlotPropHandleRangeKeystroke(curve->yAxis, gCurve.from, gCurve.to) == noErr)
        PlotPropMarkChanged(static_cast<NPlot*>(curve->plot), view);
    return false;
}

void CurvePaneDispose() { gCurve = CurvePane{}; }

}  // namespace

// ---------------------------------------------------------------- shared

void PlotPropSetRangeBox(const PlotAxis* axis, ControlRef fromBox, ControlRef toBox) {
    // A null axis blanks both boxes with a single space. With eight significant digits even a
    // signed number with a three-digit exponent fits in 32 bytes.
    char from[32] = " ", to[32] = " ";
    if (axis) {
        std::snprintf(from, sizeof from, "%.8g", GetPlotAxisFrom(axis));
        std::snprintf(to, sizeof to, "%.8g", GetPlotAxisTo(axis));
    }
    PropPaneSetText(fromBox, from);
    PropPaneSetText(toBox, to);
}

OSStatus PlotPropHandleRangeKeystroke(PlotAxis* axis, ControlRef fromBox, ControlRef toBox) {
    OSStatus fromStatus = noErr, toStatus = noErr;
    axis->from = rangeNumber(fromBox, &fromStatus);
    axis->to = rangeNumber(toBox, &toStatus);
    // The boxes are rewritten from the axis, so the user sees the limits as taken, after rounding,
    // and not the text as typed.
    PlotPropSetRangeBox(axis, fromBox, toBox);
    return toStatus;
}

// Returns the shown range to the extent of the data. PlotAxisSetLimits runs before dataMin and
// dataMax are read and again once from and to have changed. Refilling the boxes and marking the
// plot changed are left to the caller.
void PlotAxisResetRange(PlotAxis* axis) {
    PlotAxisSetLimits(axis);
    axis->from = axis->dataMin;
    axis->to = axis->dataMax;
    PlotAxisSetLimits(axis);
}

// The plot's own list is preferred and the view's list is the fallback, so a null plot still marks
// a document. Every step tolerates a missing object, and the redraw needs a view with a GLX view.
void PlotPropMarkChanged(NPlot* plot, _MoleculeView* view) {
    _MoleculeList* list = plot && plot->list ? plot->list : listOf(view);
    if (list && list->document) list->document->dirty = 1;
    if (plot) plot->dirty = 1;
    if (view && view->glx) InvalGLXView(view->glx);
}

// Only empties the table; the next PlotPaneFill puts the rows back.
void PlotPropInvalidateYAxisTable() { PlotYAxisDBTableClear(gPlot.yTable); }

// Old references are dropped before the window is tested, so a call with no window leaves the pane
// empty, reports noErr and does not touch the record. A window without the plot view is an error.
// The callbacks are filled in last, once the controls are ready.
OSStatus AddPlotPane(WindowRef window, PropertyPaneRec* pane) {
    gPlot = PlotPane{};
    if (!window) return noErr;
    gPlot.view = GetControlByRefID(window, kPlotView);
    if (!gPlot.view) return paramErr;
    gPlot.xMenu = GetControlByRefID(window, kPlotXMenu);
    gPlot.from = GetControlByRefID(window, kPlotFrom);
    gPlot.to = GetControlByRefID(window, kPlotTo);
    gPlot.reset = GetControlByRefID(window, kPlotReset);
    gPlot.yTable = GetControlByRefID(window, kPlotYTable);
    watchRangeField(gPlot.from);
    watchRangeField(gPlot.to);
    PlotYAxisDBTableSetup(gPlot.yTable);
    PlotYAxisDBTableSetPairedXAxisMenu(gPlot.yTable, gPlot.xMenu);
    // The pane starts hidden.
    HideControl(gPlot.view);
    pane->view = gPlot.view;
    pane->fill = PlotPaneFill;
    pane->dispose = PlotPaneDispose;
    pane->command = PlotPaneCommand;
    pane->enter = PlotPaneEnter;
    return noErr;
}

// Follows the same order as AddPlotPane: reset, find the view, find the other controls, watch the
// range fields, hide, then hand over the callbacks.
OSStatus AddCurvePane(WindowRef window, PropertyPaneRec* pane) {
    gCurve = CurvePane{};
    if (!window) return noErr;
    gCurve.view = GetControlByRefID(window, kCurveView);
    if (!gCurve.view) return paramErr;
    // ids and slots run in parallel: the nth ID fills the nth reference. The loop counts ids only,
    // so a new control needs an entry at the same place in both.
    const SInt32 ids[] = {kCurveFit, kCurveMarker, kCurveError, kCurveFrom, kCurveTo, kCurveReset, kCurveLabels,
                          kCurveSphere};
    ControlRef* slots[] = {&gCurve.fit, &gCurve.marker, &gCurve.error, &gCurve.from, &gCurve.to, &gCurve.reset,
                           &gCurve.labels, &gCurve.sphere};
    for (size_t i = 0; i < sizeof ids / sizeof ids[0]; ++i) *slots[i] = GetControlByRefID(window, ids[i]);
    watchRangeField(gCurve.from);
    watchRangeField(gCurve.to);
    HideControl(gCurve.view);
    pane->view = gCurve.view;
    pane->fill = CurvePaneFill;
    pane->dispose = CurvePaneDispose;
    pane->command = CurvePaneCommand;
    pane->enter = CurvePaneEnter;
    return noErr;
}
