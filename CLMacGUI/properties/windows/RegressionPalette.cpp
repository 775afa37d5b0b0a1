// The regression palette.
#include "CLMacGUI/properties/windows/RegressionPalette.h"

#include <strings.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "CLMacGUI/jobs/JobRun.h"
#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/properties/Plot.h"
#include "CLMacGUI/properties/Regression.h"
#include "CLMacGUI/properties/windows/PropertiesPanes.h"
#include "CLMacGUI/shell/Commands.h"
#include "CLMacGUI/shell/DocWindows.h"
#include "CLMacGUI/shell/MainWindow.h"
#include "CLMacGUI/shell/WindowHelpers.h"
#include "CLMacGUI/sheet/Formula.h"
#include "CLMacGUI/sheet/LWGrid.h"
#include "CLMacGUI/sheet/Sheet.h"
#include "CLMacGUI/sheet/Spreadsheet.h"
#include "platform/carbon/controls/Controls.h"
#include "platform/carbon/controls/DataBrowser.h"
#include "platform/carbon/menus/Menus.h"

namespace {

// Of the two columns, only the check box column can be set by the user; itemData refuses writes to
// the other.
constexpr DataBrowserPropertyID kCheckColumn = 'rgCk', kTitleColumn = 'rgTl';

// One candidate column of the term table.
struct TermRow {
    // Compared without regard to case when matched with the dependent or with a regression's
    // terms.
    std::string title;
    // 0 or 1; cleared when the row becomes the dependent.
    int32_t checked;
    int32_t dependent;  // the dependent's row: dimmed, never a term
};

// State of the single open palette. It is replaced as a whole on set-up and on closing, and a null
// window is how the other functions tell that no palette is open.
struct RegPaletteState {
    WindowRef window;
    ControlRef popup, table, plotBox, rmsd, rSquared, equation;
    // Borrowed, not owned: RegPaletteListGone must be told before the list is freed, or this
    // pointer dangles.
    _MoleculeList* list;
    // Candidate column names in popup order; menu items count from 1, so item n is titles[n - 1].
    std::vector<std::string> titles;
};
RegPaletteState gReg = {};

// A regression labelled Fit1 gives "=@fitval(Fit1)". Without a regression or a label the result is
// empty, which candidateTitles takes as nothing to filter out.
std::string fitValRule(const RegObject* r) { return r && r->label ? std::string("=@fitval(") + r->label + ")" : ""; }

std::string fitValTitle(const RegObject* r) {
    char title[512] = "";
    if (r) RegObjectMakeColumnTitle(r, title, sizeof title);
    return title;
}

// A control missing from the window is skipped, since set-up insists only on the popup and the
// table. The control data is the string reference itself, hence its address and the size of a
// pointer.
void setText(ControlRef c, const std::string& text) {
    if (!c) return;
    CFStringRef s = CFStringCreateWithCString(nullptr, text.c_str(), kCFStringEncodingUTF8);
    SetControlData(c, 0, kControlStaticTextCFStringTag, sizeof s, &s);
    CFRelease(s);
    Draw1Control(c);
}

// The range check also covers the disabled "Empty" item: its value is 1 while titles has no
// entries, so the result is an empty string.
std::string chosenDependent() {
    const SInt32 item = gReg.popup ? GetControl32BitValue(gReg.popup) : 0;
    return item >= 1 && size_t(item) <= gReg.titles.size() ? gReg.titles[size_t(item) - 1] : "";
}

// An item ID in the table is the address of its TermRow, so the browser's item list doubles as the
// row list. The pointers hold only until the items are removed.
std::vector<TermRow*> rows() {
    std::vector<DataBrowserItemID> items;
    if (gReg.table) GetDataBrowserItems(gReg.table, kDataBrowserNoItem, false, kDataBrowserItemAnyState, &items);
    std::vector<TermRow*> out;
    for (DataBrowserItemID item : items) out.push_back(reinterpret_cast<TermRow*>(item));
    return out;
}

// No items and a count of 0 stand for every row of the table.
void redrawRows() {
    if (gReg.table) UpdateDataBrowserItems(gReg.table, kDataBrowserNoItem, 0, nullptr, 0, 0);
}

void redrawView() {
    if (_glx* glx = GetMainGLX()) InvalGLXView(glx);
}

// The candidate columns: the sheet's columns after the legends (or the
// stored column definitions without a grid), less the fitted values of R.
std::vector<std::string> candidateTitles(_MoleculeList* list, const RegObject* r) {
    std::vector<std::string> titles;
    // The regression's own output column carries this rule; leaving it out keeps a fit from being
    // offered its own fitted values as input.
    const std::string fitted = fitValRule(r);
    auto take = [&](const char* name, const char* rule) {
        if (name && *name && !(rule && !fitted.empty() && strcasecmp(rule, fitted.c_str()) == 0))
            titles.push_back(name);
    };
    if (LWRec* grid = SpreadsheetGridOfList(list)) {
        // Row 0 holds the column headers and column 0 the legends, so the scan starts at column 1.
        for (int32_t c = 1; c < grid->colCount; ++c)
            if (const SSCellRec* t = SheetCell(grid, LWCell(0, c))) take(t->name, t->rule);
    } else if (list) {
        // The stored definitions are read from index 0, unlike the grid.
        for (int32_t i = 0; i < list->columnCells.count; ++i)
            take(list->columnCells.cells[i].name, list->columnCells.cells[i].rule);
    }
    return titles;
}

// Flags the row of the title as the dependent (unchecked, dimmed).
void RegPaletteDisableIndependentChoice(const std::string& title) {
    // Runs over all rows, so the former dependent is released too. When the choice moves from A to
    // B, A can be checked again but stays unchecked, and B loses its check. An empty title matches
    // no row, because candidates have names.
    for (TermRow* row : rows()) {
        row->dependent = strcasecmp(row->title.c_str(), title.c_str()) == 0;
        if (row->dependent) row->checked = 0;
    }
    redrawRows();
}

bool anyTermChecked() {
    for (TermRow* row : rows())
        if (row->checked) return true;
    return false;
}

void RegPaletteShowResults(RegObject* r) {
    double value = 0;
    // Both getters write into the shared value, and each call finishes before the lambda body
    // reads it. A nonzero status or a result that is not finite gives blank text instead of a
    // misleading number.
    auto number = [&](int status) {
        char text[64] = "";
        if (status == 0 && std::isfinite(value)) std::snprintf(text, sizeof text, "%f", value);
        return std::string(text);
    };
    setText(gReg.rmsd, r ? number(RegObjectGetRMSD(r, &value)) : "");
    setText(gReg.rSquared, r ? number(RegObjectGetRSquared(r, &value)) : "");
    setText(gReg.equation, RegPaletteEquationText(r));
    // The box reflects whether the list has a plot with the dependent on its X axis, whoever made
    // that plot.
    const bool plotted = r && r->dependent && r->dependent->title && PlotFindXAxisByName(r->list, r->dependent->title);
    if (gReg.plotBox) SetControl32BitValue(gReg.plotBox, plotted ? 1 : 0);
}

void RegPaletteMakeRegressionPlot(RegObject* r) {
    if (!r || !r->list || !r->dependent || !r->dependent->title) return;
    NPlot* plot = PlotAdd(r->list);
    if (!plot) return;
    SetOVString(&plot->xAxis->data.title, r->dependent->title);
    if (r->list->document) r->list->document->dirty = 1;
    // The new axis belongs to this function until PlotAddCurve accepts it; if that fails, its
    // contents are disposed of and the block is freed here.
    if (PlotAxis* y = PlotAxisNew(&plot->colorHints)) {
        SetOVString(&y->data.title, fitValTitle(r).c_str());
        if (!PlotAddCurve(plot, y)) {
            PlotAxisDispose(&plot->colorHints, y);
            std::free(y);
        }
    }
}

// Removes every plot of the list that has the dependent as its X axis, not just one made by the
// palette. The loop ends only because a deleted plot is no longer found by the lookup.
void deletePlotsOf(RegObject* r) {
    if (!r || !r->dependent || !r->dependent->title) return;
    while (NPlot* plot = PlotFindXAxisByName(r->list, r->dependent->title)) PlotDelete(plot);
}

void toggle(TermRow* row) {
    if (!row || row->dependent || !gReg.list) return;
    // The flag changes before the fit is rebuilt, because RegPaletteMakeRegressionObject reads its
    // terms from the rows. Clearing the last check leaves nothing to fit, so the regression is
    // removed instead.
    row->checked = !row->checked;
    redrawRows();
    if (anyTermChecked()) RegPaletteMakeRegressionObject(gReg.list);
    else RegPaletteDeleteRegressionObject(RegObjectGetSelected(gReg.list));
    redrawView();
}

// The browser calls this both to read a cell and, with setValue, to report a click.
OSStatus itemData(ControlRef, DataBrowserItemID item, DataBrowserPropertyID property, DataBrowserItemDataRef data,
                  Boolean setValue) {
    TermRow* row = reinterpret_cast<TermRow*>(item);
    if (setValue) {
        if (property != kCheckColumn || row->dependent) return paramErr;
        // The value in data is not read; the row's own flag is flipped, which also rebuilds the
        // regression.
        toggle(row);
        return noErr;
    }
    switch (property) {
    case kDataBrowserItemIsActiveProperty:
        // Only the dependent answers this property, with false, which dims it; for other rows the
        // browser keeps its default, active.
        if (!row->dependent) return errDataBrowserPropertyNotSupported;
        return SetDataBrowserItemDataBooleanValue(data, false);
    case kTitleColumn: {
        CFStringRef text = CFStringCreateWithCString(nullptr, row->title.c_str(), kCFStringEncodingUTF8);
        SetDataBrowserItemDataText(data, text);
        CFRelease(text);
        return noErr;
    }
    case kCheckColumn:
        return SetDataBrowserItemDataButtonValue(data, row->checked && !row->dependent ? kThemeButtonOn : kThemeButtonOff);
    default: return errDataBrowserPropertyNotSupported;
    }
}

void notification(ControlRef, DataBrowserItemID item, DataBrowserItemNotification message) {
    TermRow* row = reinterpret_cast<TermRow*>(item);
    // The browser's removal notice is the one place where rows are freed, so a row must not be
    // deleted elsewhere or used after its item is removed.
    if (message == kDataBrowserItemRemoved) delete row;
    else if (message == kDataBrowserItemDoubleClicked) toggle(row);
}

void fillTable(const RegObject* r) {
    if (!gReg.table) return;
    // Removes all items; the notification callback frees their rows before new ones are built.
    RemoveDataBrowserItems(gReg.table, kDataBrowserNoItem, 0, nullptr, 0);
    std::vector<DataBrowserItemID> items;
    for (const std::string& title : gReg.titles) {
        int32_t checked = 0;
        for (int32_t k = 0; r && k < r->termCount; ++k)
            if (r->terms[k] && r->terms[k]->title && strcasecmp(r->terms[k]->title, title.c_str()) == 0) checked = 1;
        // The row passes to the browser with its item. No row is marked dependent yet; showList
        // does that once the table is filled.
        items.push_back(reinterpret_cast<DataBrowserItemID>(new TermRow{title, checked, 0}));
    }
    if (!items.empty()) AddDataBrowserItems(gReg.table, kDataBrowserNoItem, UInt32(items.size()), items.data(), 0);
}

void fillPopup(const RegObject* r) {
    MenuRef menu = gReg.popup ? GetControlPopupMenuHandle(gReg.popup) : nullptr;
    if (!menu) return;
    const std::string previous = chosenDependent();
    DeleteMenuItems(menu, 1, CountMenuItems(menu));
    // An empty menu would have nothing to display, so one placeholder item stands in and the popup
    // is disabled below.
    const std::vector<std::string> shown = gReg.titles.empty() ? std::vector<std::string>{"Empty"} : gReg.titles;
    SInt32 chosen = 1;
    for (size_t i = 0; i < shown.size(); ++i) {
        CFStringRef text = CFStringCreateWithCString(nullptr, shown[i].c_str(), kCFStringEncodingUTF8);
        AppendMenuItemTextWithCFString(menu, text, 0, 0, nullptr);
        CFRelease(text);
        if (shown[i] == previous) chosen = SInt32(i + 1);
        if (r && r->dependent && r->dependent->title && strcasecmp(shown[i].c_str(), r->dependent->title) == 0)
            chosen = SInt32(i + 1);
    }
    // The maximum is set before the value, since a control limits its value to its range.
    SetControl32BitMaximum(gReg.popup, SInt32(shown.size()));
    SetControl32BitValue(gReg.popup, chosen);
    if (gReg.titles.empty()) DeactivateControl(gReg.popup);
    else ActivateControl(gReg.popup);
}

// The order matters: the titles feed both the popup and the table, and the dependent can be
// flagged only once the popup has its choice and the rows exist.
void showList(_MoleculeList* list) {
    gReg.list = list;
    RegObject* r = RegObjectGetSelected(list);
    gReg.titles = candidateTitles(list, r);
    fillPopup(r);
    fillTable(r);
    RegPaletteDisableIndependentChoice(chosenDependent());
    RegPaletteShowResults(r);
}

void closePalette() {
    // The window is copied out and the state cleared first, so that code run while the window is
    // disposed of already finds no open palette.
    WindowRef window = gReg.window;
    gReg = RegPaletteState{};
    if (window) DisposeDocumentWindow(window);
}

OSStatus RegPaletteCommand(EventHandlerCallRef, EventRef event, void*) {
    // Close events are dealt with first; only an event left unhandled there is read as a palette
    // command.
    OSStatus shunted = ShuntMainWindowCloseEvent(event);
    if (shunted != eventNotHandledErr) return shunted;
    HICommand command;
    if (GetEventParameter(event, kEventParamDirectObject, typeHICommand, nullptr, sizeof command, nullptr, &command) !=
        noErr)
        return eventNotHandledErr;
    switch (command.commandID) {
    case 'RgDp':
        // The new dependent is unchecked as a term before the fit is made. If it was the only
        // checked term, no new fit follows.
        RegPaletteDisableIndependentChoice(chosenDependent());
        if (anyTermChecked() && gReg.list) RegPaletteMakeRegressionObject(gReg.list);
        redrawView();
        return noErr;
    case 'RgPl': {
        RegObject* r = RegObjectGetSelected(gReg.list);
        // Without a regression the box has nothing to plot or delete, and only the view is
        // redrawn.
        if (r) {
            if (GetControl32BitValue(gReg.plotBox)) RegPaletteMakeRegressionPlot(r);
            else deletePlotsOf(r);
        }
        redrawView();
        return noErr;
    }
    default: return eventNotHandledErr;
    }
}

OSStatus RegPaletteWindowSetup(_DocInfo* doc, WindowRef window) {
    SetUserFocusWindow(window);
    gReg = RegPaletteState{};
    gReg.window = window;
    gReg.popup = GetControlByRefID(window, kRegDependentPopup);
    gReg.table = GetControlByRefID(window, kRegTermTable);
    gReg.plotBox = GetControlByRefID(window, kRegPlotBox);
    gReg.rmsd = GetControlByRefID(window, kRegRMSDText);
    gReg.rSquared = GetControlByRefID(window, kRegRSquaredText);
    gReg.equation = GetControlByRefID(window, kRegEquationText);
    // Without these two there is no way to choose columns, so set-up fails; the text controls may
    // be absent.
    if (!gReg.popup || !gReg.table) return paramErr;
    // The callbacks must be in place before SwapRegPalette fills the table below: they supply the
    // cell contents and free the rows.
    DataBrowserCallbacks callbacks;
    InitDataBrowserCallbacks(&callbacks);
    callbacks.itemDataCallback = NewDataBrowserItemDataUPP(itemData);
    callbacks.itemNotificationCallback = NewDataBrowserItemNotificationUPP(notification);
    SetDataBrowserCallbacks(gReg.table, &callbacks);
    EventTypeSpec update = {kEventClassCommand, kEventCommandUpdateStatus};
    EventTypeSpec process = {kEventClassCommand, kEventCommandProcess};
    OSStatus status = InstallWindowEventHandler(window, NewEHUPP(doc, HandleCommandUpdateStatus), 1, &update, doc, nullptr);
    if (status == noErr)
        status = InstallWindowEventHandler(window, NewEHUPP(doc, RegPaletteCommand), 1, &process, doc, nullptr);
    if (_MoleculeView* view = GetCurrentMoleculeView()) SwapRegPalette(view->molecule);
    return status;
}

OSStatus RegPaletteDispose(_DocInfo* doc, WindowRef) {
    gReg = RegPaletteState{};
    return DisposeDocument(&doc);
}

}  // namespace

std::string RegPaletteEquationText(const RegObject* r) {
    if (!r || !r->coefficients || !r->dependent) return "";
    char text[256];
    // Only this fixed buffer limits a piece, cutting it at 255 characters; the joined equation can
    // grow longer.
    std::snprintf(text, sizeof text, "%s(%s) = %g", r->label ? r->label : "",
                  r->dependent->title ? r->dependent->title : "", r->coefficients[0]);
    std::string out = text;
    // coefficients holds termCount + 1 values, the constant first, so term k uses entry k + 1.
    // With 1.5 and -0.25 the text reads "Fit1(Energy) = 1.5 + -0.25(Volume)": the plus sign is
    // fixed and the number keeps its own sign.
    for (int32_t k = 0; k < r->termCount; ++k) {
        std::snprintf(text, sizeof text, " + %g(%s)", r->coefficients[k + 1],
                      r->terms[k] && r->terms[k]->title ? r->terms[k]->title : "");
        out += text;
    }
    return out;
}

int RegPaletteMakeRegressionObject(_MoleculeList* list) {
    SpreadsheetRec* sheet = SpreadsheetOfList(list);
    // The fit adds its column to the list's sheet.
    if (!sheet || RefuseListChangeWhileJobRuns(list)) return 0;
    // A sheet holds one palette regression at a time. The old object goes before the new one is
    // made, so a RegObject pointer obtained earlier must not be used after this call.
    RegObjectDelete(&sheet->regression);
    sheet->regressionCount = 0;
    RegObject* r = RegObjectNew(list, nullptr);
    if (!r) return 0;
    if (list->document) list->document->dirty = 1;
    sheet->regression = r;
    sheet->regressionCount = 1;
    if (!RegObjectAddColumn(r, &r->dependent, chosenDependent().c_str())) return -108;
    for (TermRow* row : rows())
        if (row->checked && !row->dependent && !RegObjectAddColumn(r, &r->termChain, row->title.c_str())) return 1;
    // The title is built only after the dependent and the terms have been added to the regression.
    const std::string title = fitValTitle(r);
    // A column of the same label left by the regression replaced above
    // evaluates the new one: no second copy.
    if (FindColumnByName(sheet->grid, title.c_str()).h < 0)
        SpreadsheetAddColumn(sheet, title.c_str(), fitValRule(r).c_str(), 0);
    SpreadsheetDisableRegColumnHeaders(sheet);
    // The fitted-values column is in the sheet by now, so this recalculation covers it; the
    // results are shown only afterwards.
    SpreadsheetRecalcAllCells(sheet, list);
    LoadRegression(r);
    RegPaletteShowResults(r);
    if (gReg.plotBox && GetControl32BitValue(gReg.plotBox) && !PlotFindXAxisByName(list, r->dependent->title))
        RegPaletteMakeRegressionPlot(r);
    return 0;
}

int RegPaletteDeleteRegressionObject(RegObject* r) {
    if (!r) return 0;
    SpreadsheetRec* sheet = SpreadsheetOfList(r->list);
    const Point column = sheet ? FindColumnByName(sheet->grid, fitValTitle(r).c_str()) : Point{-1, -1};
    // A column of -1 means not found and 0 is the legend column, so neither is deleted. The
    // regression is not touched after this point, and the results are cleared with a null one.
    if (sheet && column.h > 0) SpreadsheetDeleteColumn(sheet, column.h);
    PlotPropInvalidateYAxisTable();  // the list lost a column
    // Follows the invalidation, so that a refill of the plot pane builds its table from the
    // remaining columns.
    updatePropPalette();
    RegPaletteShowResults(nullptr);
    return 0;
}

OSStatus RegPaletteInitDocument(_DocInfo* doc, const void*) {
    doc->setUp = RegPaletteWindowSetup;
    doc->closed = RegPaletteDispose;
    return noErr;
}

OSStatus ShowRegPalette() {
    // One palette at most: an open one comes to the front. For a new one, set-up records the
    // window in the shared state, so the local variable is not kept.
    if (gReg.window) {
        SelectWindow(gReg.window);
        return noErr;
    }
    WindowRef window = nullptr;
    return NewDocumentNibWindow('Rgrs', &window, true, nullptr, CFSTR("Regression"), CFSTR("Regression"));
}

WindowRef IsRegPaletteVisible() { return gReg.window; }

void RegPaletteListGone(_MoleculeList* list) {
    // The list is compared by address, so the palette is left alone when some other list goes
    // away.
    if (gReg.window && list && list == gReg.list) showList(nullptr);
}

void SwapRegPalette(_Molecule* molecule) {
    if (!gReg.window) return;
    if (!molecule) {
        closePalette();
        return;
    }
    // A molecule without a view leaves the palette open but showing no list; only a null molecule
    // closes it.
    showList(molecule->view ? molecule->view->list : nullptr);
}
