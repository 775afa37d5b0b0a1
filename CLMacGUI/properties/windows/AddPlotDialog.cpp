// The add-plot dialog.
#include "CLMacGUI/properties/windows/AddPlotDialog.h"

#include <strings.h>

#include <cmath>
#include <string>
#include <vector>

#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "CLMacGUI/MacGLX/OpenGL/PlotDraw.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/model/Properties.h"
#include "CLMacGUI/properties/Plot.h"
#include "CLMacGUI/properties/PlotAxis.h"
#include "CLMacGUI/properties/PlotCurve.h"
#include "CLMacGUI/shell/Alerts.h"
#include "CLMacGUI/properties/windows/PlotYAxisTable.h"
#include "CLMacGUI/properties/windows/PlotsInSight.h"
#include "CLMacGUI/properties/windows/PropertiesPalette.h"
#include "CLMacGUI/shell/DocWindows.h"
#include "CLMacGUI/shell/Modes.h"
#include "CLMacGUI/shell/WindowHelpers.h"
#include "CLMacGUI/sheet/ColumnTitles.h"
#include "platform/carbon/controls/Controls.h"
#include "platform/carbon/menus/Menus.h"
#include "platform/carbon/windows/MacWindows.h"

namespace {

// Lets the user build one plot in a modal window and keep or drop it. The document's set-up
// callback binds the controls, fills the X menu and the table rows, and installs the command
// handler; from then on ticks in the table make the plot through PlotAddNibAddPlot. The plot is
// not held in this state: the table carries it, and the handler asks the table for it at each
// command. Both OK and Cancel end in closeDialog, which clears the shared state that marks the
// dialog as open.
constexpr int32_t kPlotPickKind = 0x20000;

// A null window means that the dialog is closed; OpenAddPlotDialog and closeDialog both decide by
// it.
struct AddPlotState {
    WindowRef window;
    ControlRef xAxisMenu, yAxisTable, okButton;
};
AddPlotState gAddPlot = {};
// The X column chosen last; it stays chosen when the dialog opens again.
std::string gLastXTitle;

// Gives "" when there is no menu or no readable current item, so callers need no separate check.
// The copied text belongs to this function and is released once its bytes are in the buffer.
std::string currentXTitle() {
    ControlRef menu = gAddPlot.xAxisMenu;
    MenuRef items = menu ? GetControlPopupMenuHandle(menu) : nullptr;
    CFStringRef text = nullptr;
    if (!items || CopyMenuItemTextAsCFString(items, MenuItemIndex(GetControl32BitValue(menu)), &text) != noErr ||
        !text)
        return "";
    char buffer[1024] = "";
    CFStringGetCString(text, buffer, sizeof buffer, kCFStringEncodingUTF8);
    CFRelease(text);
    return buffer;
}

void fillXAxisMenu(const std::vector<std::string>& titles) {
    MenuRef menu = gAddPlot.xAxisMenu ? GetControlPopupMenuHandle(gAddPlot.xAxisMenu) : nullptr;
    if (!menu) return;
    DeleteMenuItems(menu, 1, CountMenuItems(menu));
    // Menu items count from 1, so the first column is the choice when the remembered title is not
    // among the new ones.
    SInt32 chosen = 1;
    for (size_t i = 0; i < titles.size(); ++i) {
        CFStringRef text = CFStringCreateWithCString(nullptr, titles[i].c_str(), kCFStringEncodingUTF8);
        AppendMenuItemTextWithCFString(menu, text, 0, 0, nullptr);
        CFRelease(text);
        // With titles Molecule, Energy, Dipole and "energy" remembered, the match comes at i = 1
        // and chosen becomes 2. When titles repeat, the last match wins.
        if (strcasecmp(titles[i].c_str(), gLastXTitle.c_str()) == 0) chosen = SInt32(i + 1);
    }
    // The maximum goes first: a control's value is held within its range, so a later column could
    // be cut back to the old maximum.
    SetControl32BitMaximum(gAddPlot.xAxisMenu, SInt32(titles.size()));
    SetControl32BitValue(gAddPlot.xAxisMenu, chosen);
}

void PlotAddNibBindControls(WindowRef window) {
    gAddPlot.window = window;
    gAddPlot.xAxisMenu = GetControlByRefID(window, kAddPlotXAxisMenu);
    gAddPlot.yAxisTable = GetControlByRefID(window, kAddPlotYAxisTable);
    gAddPlot.okButton = GetControlByRefID(window, kAddPlotOKButton);
    PlotYAxisDBTableSetup(gAddPlot.yAxisTable);
    // The table needs the menu to disable the items of ticked columns.
    PlotYAxisDBTableSetPairedXAxisMenu(gAddPlot.yAxisTable, gAddPlot.xAxisMenu);
}

// Why the plot being made would show no point: "" when some row holds a
// number on the X axis and on a ticked column.
std::string whyNoPoints(NPlot* plot, _MoleculeList* list) {
    // Without a plot or list there is nothing to report, and the empty answer lets OK close the
    // dialog.
    if (!plot || !list) return "";
    // Loading the values drops the title and label textures made from the
    // old ones: the plot reloads them before it is drawn next.
    plot->dirty = 1;
    PlotVectorLoadData(&plot->xAxis->data, list);
    const PlotVector& x = plot->xAxis->data;
    // A cell counts only when it is neither the no-value marker nor NaN or infinite.
    auto set = [](double v) { return v != kPropNoValue && std::isfinite(v); };
    bool anyX = false;
    for (int i = 0; i < x.count; ++i) anyX = anyX || set(x.values[i]);
    const std::string xTitle = x.title ? GetOVStringBuffer(x.title) : "";
    if (!anyX) return "The column \u201c" + xTitle + "\u201d holds no numbers to put on the X axis.";
    for (int c = 0; c < plot->curveCount; ++c) {
        PlotVector* y = &plot->curves[c]->yAxis->data;
        PlotVectorLoadData(y, list);
        // Both values must stand in the same row. X values in rows 0 and 1 with a Y value only in
        // row 2 give no point, though both columns hold numbers. The loop stops at the shorter
        // vector.
        for (int i = 0; i < x.count && i < y->count; ++i)
            if (set(x.values[i]) && set(y->values[i])) return "";
    }
    // Also reached when the plot has no curve at all, since the loop above then finds nothing.
    return "No row holds numbers both in \u201c" + xTitle + "\u201d and in a ticked column.";
}

// The state is cleared before the loop is ended and the window disposed, so whatever runs during
// the disposal sees the dialog as closed, and a second call returns at once. The window is copied
// first because the clearing wipes it.
void closeDialog() {
    WindowRef window = gAddPlot.window;
    if (!window) return;
    gAddPlot = AddPlotState{};
    QuitAppModalLoopForWindow(window);
    DisposeDocumentWindow(window);
}

OSStatus PlotAddNibCommandHandler(EventHandlerCallRef, EventRef event, void*) {
    HICommand command;
    if (GetEventParameter(event, kEventParamDirectObject, typeHICommand, nullptr, sizeof command, nullptr, &command) !=
        noErr)
        return eventNotHandledErr;
    // Read afresh for each command, because ticks may have made or deleted the plot since the last
    // one. It is null while no column is ticked.
    NPlot* plot = PlotYAxisDBTableGetCurrentPlot(gAddPlot.yAxisTable);
    _MoleculeView* view = GetCurrentMoleculeView();
    switch (command.commandID) {
    case 'cXax':
        // Remembered even when no plot exists yet, so the next opening starts with this column.
        gLastXTitle = currentXTitle();
        PlotYAxisDBTableChangeXAxis(gAddPlot.yAxisTable, gAddPlot.xAxisMenu, plot, view);
        if (view && plot) {
            // Picks the plot in the view, so that the properties pane switched to below is the one
            // for plots.
            view->pickKind = kPlotPickKind;
            view->pickedObject = plot;
            setVisiblePropPane(view->molecule, kPlotPickKind);
        }
        // The event is left unhandled on purpose of the return value alone: the work is done, and
        // other handlers may still see the command.
        return eventNotHandledErr;
    case 'not!':
        if (plot) {
            // The view's pick and the table's property both hold the plot's address, so both are
            // cleared before the plot is deleted.
            if (view) {
                view->pickKind = 0;
                view->pickedObject = nullptr;
            }
            PlotYAxisDBTableSetCurrentPlot(gAddPlot.yAxisTable, nullptr);
            PlotDelete(plot);
            if (view && view->glx) InvalGLXView(view->glx);
        }
        closeDialog();
        return noErr;
    case 'ok  ':
        // Only an empty reason closes the dialog. The check also reloads the plot's values from
        // the list, so it judges the current sheet.
        if (const std::string why = whyNoPoints(plot, view ? view->list : nullptr); !why.empty()) {
            // The choice stays open to be mended: another X axis or other ticks.
            NewCenteredAlert(kAlertNoteAlert, "This plot would show no points.", why.c_str(), nullptr, nullptr,
                             nullptr, 6, 0);
            return noErr;
        }
        if (view && view->glx) InvalGLXView(view->glx);
        closeDialog();
        return noErr;
    default: return eventNotHandledErr;
    }
}

OSStatus PlotAddNibWindowSetup(_DocInfo* doc, WindowRef window) {
    _MoleculeView* view = GetCurrentMoleculeView();
    if (!view || !view->list) {
        DisposeDocumentWindow(window);
        return paramErr;
    }
    // The order below matters. Binding comes first because the later steps find the controls in
    // the shared state; the menu is filled before currentXTitle reads it; and the rows must exist
    // before the X column's row can be disabled.
    gAddPlot = AddPlotState{};
    PlotAddNibBindControls(window);
    view->pickKind = 0;
    view->pickedObject = nullptr;
    std::vector<std::string> titles;
    GetSpreadsheetColumnVector(view->list, &titles);
    fillXAxisMenu(titles);
    // No plot is passed, so no row starts ticked.
    PlotYAxisDBTableAddRows(gAddPlot.yAxisTable, titles, nullptr, view->list->encoding);
    PlotYAxisDBTableDisableChoice(gAddPlot.yAxisTable, currentXTitle());
    // OK stays off until PlotYAxisDBTableToggleRow reports a plot.
    PlotAddSetOKButton(false);
    EventTypeSpec process = {kEventClassCommand, kEventCommandProcess};
    return InstallWindowEventHandler(window, NewEHUPP(doc, PlotAddNibCommandHandler), 1, &process, doc, nullptr);
}

OSStatus PlotAddNibDispose(_DocInfo* doc, WindowRef) {
    gAddPlot = AddPlotState{};
    return DisposeDocument(&doc);
}

}  // namespace

// Only stores the callbacks; the controls do not exist for this code until the set-up callback
// receives the window.
OSStatus PlotAddNibInitDocument(_DocInfo* doc, const void*) {
    doc->setUp = PlotAddNibWindowSetup;
    doc->closed = PlotAddNibDispose;
    return noErr;
}

OSStatus OpenAddPlotDialog() {
    // An open dialog counts as success and no second window is made.
    if (gAddPlot.window) return noErr;
    if (!GetCurrentMoleculeView()) return paramErr;
    if (GetCurrentMode() != 'View') switchMainMode('View');
    WindowRef window = nullptr;
    // The local window is not kept: callers learn of the dialog through the shared state, which
    // the set-up callback fills.
    return NewDocumentNibWindow('Plot', &window, true, nullptr, CFSTR("AddPlot"), CFSTR("Add_Plot"));
}

OSStatus RunAddPlotDialog() {
    OSStatus status = OpenAddPlotDialog();
    // A successful status is not enough to run the loop; the set-up callback must also have
    // recorded a window.
    if (status != noErr || !gAddPlot.window) return status;
    return RunAppModalLoopForWindow(gAddPlot.window);
}

WindowRef GetAddPlotDialogWindow() { return gAddPlot.window; }

// Called by the table on the first tick. The plot is returned without a curve and without being
// recorded here: PlotYAxisDBTableToggleRow adds the curve and stores the plot in the table.
NPlot* PlotAddNibAddPlot() {
    _MoleculeView* view = GetCurrentMoleculeView();
    if (!view || !view->list) return nullptr;
    NPlot* plot = PlotAdd(view->list);
    if (!plot) return nullptr;
    PlaceNewPlotInSight(plot, view->glx);
    SetOVString(&plot->xAxis->data.title, currentXTitle().c_str());
    if (view->list->document) view->list->document->dirty = 1;
    return plot;
}

void PlotAddSetOKButton(bool on) {
    // The table calls this after each toggle, also when it is used outside this dialog; then there
    // is no button and nothing happens.
    if (!gAddPlot.okButton) return;
    if (on) ActivateControl(gAddPlot.okButton);
    else DeactivateControl(gAddPlot.okButton);
}

bool CanAddPlot() {
    _MoleculeView* view = GetCurrentMoleculeView();
    // One column serves as X and its row cannot be ticked, so at least a second one is needed for
    // a curve.
    return view && view->list && SpreadsheetCountDataColumns(view->list) > 1;
}
