// The spectra palette.
#include "CLMacGUI/properties/windows/SpectraPalette.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "CLMacGUI/MacGLX/OpenGL/PlotDraw.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/properties/Plot.h"
#include "CLMacGUI/model/Properties.h"
#include "CLMacGUI/properties/SpectrumPlots.h"
#include "CLMacGUI/properties/Vibration.h"
#include "CLMacGUI/properties/windows/PlotsInSight.h"
#include "CLMacGUI/properties/windows/PropertiesPalette.h"
#include "CLMacGUI/shell/Animator.h"
#include "CLMacGUI/shell/Commands.h"
#include "CLMacGUI/shell/DocWindows.h"
#include "CLMacGUI/shell/MainWindow.h"
#include "CLMacGUI/shell/Modes.h"
#include "CLMacGUI/shell/StatusBar.h"
#include "CLMacGUI/shell/WindowHelpers.h"
#include "platform/carbon/controls/Controls.h"
#include "platform/carbon/controls/DataBrowser.h"

namespace {

// Runs one palette window that lists a molecule's vibrational modes and plays, exports or plots
// them. The shared gSpectra holds the window, its controls and the molecule shown; a null window
// means closed. Opening goes through the document's setUp hook, which finds the controls, installs
// the handlers and fills the table. Later changes of molecule meet in SpectraPaletteShowMolecule,
// which rebuilds or redraws the rows and then has SpectraPaletteSetIRControlStates bring fields
// and buttons into line. Rows are heap objects whose addresses serve as browser item IDs; the
// browser's removal notification deletes them.
constexpr const char* kUnavailable = "<unavailable>";
constexpr SInt16 kReturnKeyCode = 36;
constexpr UniChar kEnterCharacter = 3;
constexpr int32_t kPlotPickKind = 0x20000;

// One row of the IR table: the molecule's mode and its cell texts.
struct SpectraIRRow {
    // Not owned. SpectraIRTableToggleMode checks it with validMolecule, and
    // SpectraPaletteMoleculeGone removes the rows that hold it.
    _Molecule* molecule;
    // Counts from 0, like vibration.mode, with which it is compared to decide whether the row's
    // box is ticked.
    int mode;
    // Made when the row is built, so changed results show only after a rebuild; a plain redraw
    // repeats these texts. Sorting parses the numbers back out of them.
    std::string frequency, label, intensity;
};

// What the palette remembers between events. The controls belong to the window, so the whole
// struct is reset together when the window goes; a pointer kept longer would name a dead control.
struct SpectraPaletteState {
    WindowRef window;
    _Molecule* molecule;
    int32_t paneValue;
    ControlRef paneSelector, irTable, animateButton, amplitudeField, framesField, frameListButton, irPlotButton;
};
SpectraPaletteState gSpectra = {};

std::string format(const char* pattern, double value) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

void setFieldText(ControlRef field, const std::string& text) {
    if (!field) return;
    CFStringRef s = CFStringCreateWithCString(nullptr, text.c_str(), kCFStringEncodingUTF8);
    SetControlData(field, kControlEditTextPart, kControlEditTextCFStringTag, sizeof s, &s);
    CFRelease(s);
    Draw1Control(field);
}

std::string fieldText(ControlRef field) {
    char text[257] = "";
    Size actual = 0;
    if (!field || GetControlData(field, kControlEditTextPart, kControlEditTextTextTag, 256, text, &actual) != noErr)
        return "";
    // The control may report a length beyond the 256 bytes asked for, so the end is clamped; the
    // buffer's 257th byte is there for the terminator.
    text[actual < 256 ? actual : 256] = 0;
    return text;
}

void setEnabled(ControlRef control, bool on) {
    if (!control) return;
    if (on) EnableControl(control);
    else DisableControl(control);
}

bool hasModes(const _Molecule* m) { return m && m->vibration.modeCount > 0 && m->vibration.present; }

_MoleculeList* listOf(_Molecule* m) { return m && m->view ? m->view->list : nullptr; }

void redrawView(_Molecule* m) {
    _glx* glx = m && m->view && m->view->glx ? m->view->glx : GetMainGLX();
    if (glx) InvalGLXView(glx);
}

// ------------------------------------------------------------ IR table

void redrawRows() {
    // No container, a count of 0 and a null list address all rows. One row is not enough: starting
    // a mode also unticks the row that was playing.
    if (gSpectra.irTable) UpdateDataBrowserItems(gSpectra.irTable, kDataBrowserNoItem, 0, nullptr, 0, 0);
}

void SpectraPaletteSetIRControlStates(_Molecule* m);

// Goes through text so that the molecule holds what the fields show. Typing 0.256 and 12.7 stores
// and shows 0.26 and 12. An empty or non-numeric field parses as 0 and is rewritten as 0.00 or 0.
void SpectraPaletteEvaluateTextFields(_Molecule* m) {
    if (!m) return;
    const std::string amplitude = format("%.2f", std::strtod(fieldText(gSpectra.amplitudeField).c_str(), nullptr));
    m->vibration.amplitude = static_cast<float>(std::strtod(amplitude.c_str(), nullptr));
    char frames[32];
    std::snprintf(frames, sizeof frames, "%i", int(std::strtol(fieldText(gSpectra.framesField).c_str(), nullptr, 10)));
    m->vibration.frameSteps = int32_t(std::strtol(frames, nullptr, 10));
    setFieldText(gSpectra.amplitudeField, amplitude);
    setFieldText(gSpectra.framesField, frames);
}

// The check box, a double-click and the 'SAnm' command all end here. The row of the playing mode
// stops it; another row starts its own mode instead. Ticks are read from vibration.mode, so there
// is no separate state to keep in step.
void SpectraIRTableToggleMode(ControlRef, SpectraIRRow* row) {
    _Molecule* m = row->molecule;
    if (!validMolecule(m)) return;
    if (GetCurrentMode() != 'View') switchMainMode('View');
    if (m->vibration.mode == row->mode) {
        VibrationTurnMolAnimationOff(m);
    } else {
        // Must precede the start, which would otherwise run with the previous amplitude and frame
        // count. The stop branch skips it, and the control update below then puts the stored
        // values back over unconfirmed typing.
        SpectraPaletteEvaluateTextFields(m);
        if (VibrationTurnMolAnimationOn(m, row->mode) == 0 && m->vibration.frames) WakeWindowAnimator(nullptr);
    }
    SpectraPaletteSetIRControlStates(m);
    redrawRows();
}

OSStatus SpectraIRTableItemData(ControlRef browser, DataBrowserItemID item, DataBrowserPropertyID property,
                                DataBrowserItemDataRef data, Boolean setValue) {
    SpectraIRRow* row = reinterpret_cast<SpectraIRRow*>(item);
    if (setValue) {
        if (property != 'spCk') return errDataBrowserPropertyNotSupported;
        SetDataBrowserSelectedItems(browser, 1, &item, kDataBrowserItemsAssign);
        SpectraIRTableToggleMode(browser, row);
        return noErr;
    }
    // MacRoman assigns a character to every byte, so a label with bytes above 127 still converts;
    // a failed conversion would hand null to CFRelease.
    auto text = [data](const std::string& s) {
        CFStringRef cf = CFStringCreateWithCString(nullptr, s.c_str(), kCFStringEncodingMacRoman);
        SetDataBrowserItemDataText(data, cf);
        CFRelease(cf);
        return OSStatus(noErr);
    };
    switch (property) {
    case 'spCk':
        return SetDataBrowserItemDataButtonValue(
            data, row->molecule->vibration.mode == row->mode ? kThemeButtonOn : kThemeButtonOff);
    case 'spFq': return text(row->frequency);
    case 'spIn': return text(row->intensity);
    case 'spMd': return text(row->label);
    case kDataBrowserItemIsEditableProperty: return SetDataBrowserItemDataBooleanValue(data, true);
    default: return errDataBrowserPropertyNotSupported;
    }
}

// The numeric value a frequency text stands for ("(i)" marks a negative one).
double frequencyValue(const std::string& text) {
    // Undoes SpectraFrequencyText: "(i)412.50" gives -412.5, which sorts below the real
    // frequencies.
    if (text.compare(0, 3, "(i)") == 0) return -std::strtod(text.c_str() + 3, nullptr);
    return std::strtod(text.c_str(), nullptr);
}

// A strict less-than, as sorting needs: equal rows give false both ways round. Numbers are
// compared as numbers, so 95.10 comes before 1020.30, which text order would reverse. The text for
// a missing intensity does not start with a number, parses as 0 and ranks with 0.00.
Boolean SpectraIRTableCompare(ControlRef, DataBrowserItemID one, DataBrowserItemID two, DataBrowserPropertyID by) {
    const SpectraIRRow* a = reinterpret_cast<const SpectraIRRow*>(one);
    const SpectraIRRow* b = reinterpret_cast<const SpectraIRRow*>(two);
    switch (by) {
    case 'spFq': return frequencyValue(a->frequency) < frequencyValue(b->frequency);
    case 'spIn': return std::strtod(a->intensity.c_str(), nullptr) < std::strtod(b->intensity.c_str(), nullptr);
    case 'spMd': return strcasecmp(a->label.c_str(), b->label.c_str()) < 0;
    default: return a->mode < b->mode;
    }
}

// A row's life ends here, so code that takes rows out of the table must not delete them itself. A
// double-click acts only with exactly one row selected, the condition toggleSelectedRow also uses.
void SpectraIRTableNotification(ControlRef browser, DataBrowserItemID item, DataBrowserItemNotification message) {
    SpectraIRRow* row = reinterpret_cast<SpectraIRRow*>(item);
    if (message == kDataBrowserItemRemoved) {
        delete row;
        return;
    }
    if (message != kDataBrowserItemDoubleClicked) return;
    UInt32 selected = 0;
    GetDataBrowserItemCount(browser, kDataBrowserNoItem, false, kDataBrowserItemIsSelected, &selected);
    if (selected == 1) SpectraIRTableToggleMode(browser, row);
}

// The frequency, intensity and label cells show their text as their tag.
void SpectraIRTableHelpContent(ControlRef table, DataBrowserItemID item, DataBrowserPropertyID property,
                               HMContentRequest request, HMContentProvidedType* provided, HMHelpContentPtr content) {
    if (property == 'spFq' || property == 'spIn' || property == 'spMd')
        CellTextHelpContent(table, item, property, request, provided, content);
    else if (provided)
        *provided = kHMContentNotProvided;
}

void SpectraIRTableSetup(ControlRef table) {
    DataBrowserCallbacks callbacks;
    InitDataBrowserCallbacks(&callbacks);
    callbacks.itemDataCallback = NewDataBrowserItemDataUPP(SpectraIRTableItemData);
    callbacks.itemCompareCallback = NewDataBrowserItemCompareUPP(SpectraIRTableCompare);
    callbacks.itemNotificationCallback = NewDataBrowserItemNotificationUPP(SpectraIRTableNotification);
    callbacks.itemHelpContentCallback = NewDataBrowserItemHelpContentUPP(SpectraIRTableHelpContent);
    SetDataBrowserCallbacks(table, &callbacks);
    SetDataBrowserSortProperty(table, 'spFq');
}

void SpectraIRTableClear(ControlRef table) {
    // Removing the rows raises a notification for each of them, and that is where
    // SpectraIRTableNotification frees them.
    if (table) RemoveDataBrowserItems(table, kDataBrowserNoItem, 0, nullptr, 0);
}

void SpectraIRTableAddRows(ControlRef table, _Molecule* m) {
    if (!table || !m || !propertyExists(m->properties, "FREQ_VAL") || !propertyExists(m->properties, "FREQ_LAB"))
        return;
    int freqRows = 0, labelRows = 0, cols = 0, kind = 0;
    propGetAttrs(m->properties, "FREQ_VAL", &freqRows, &cols, &kind);
    propGetAttrs(m->properties, "FREQ_LAB", &labelRows, &cols, &kind);
    // The three counts may differ, and the smallest bounds the loop: 9 modes with 9 frequencies
    // and 7 labels make 7 rows. Intensities do not limit it, since a missing one has a text of its
    // own.
    const int rows = std::min({m->vibration.modeCount, freqRows, labelRows});
    std::vector<DataBrowserItemID> items;
    for (int mode = 0; mode < rows; ++mode) {
        SpectraIRRow* row = new (std::nothrow) SpectraIRRow{
            m, mode, SpectraFrequencyText(m, mode), SpectraModeLabelText(m, mode), SpectraIntensityText(m, mode)};
        if (row) items.push_back(reinterpret_cast<DataBrowserItemID>(row));
    }
    if (items.empty()) return;
    DataBrowserPropertyID sort = 0;
    GetDataBrowserSortProperty(table, &sort);
    AddDataBrowserItems(table, kDataBrowserNoItem, UInt32(items.size()), items.data(), sort);
}

// ------------------------------------------------------------ control states

void SpectraPaletteSetIRControlStates(_Molecule* m) {
    gSpectra.molecule = m;
    const bool edited = m && (m->editFlags & kEditStructure);
    const bool plotted = m && listOf(m) && Find2DPlotByAxesName(listOf(m), "FREQ_VAL", "IR_INTENS");
    setEnabled(gSpectra.irPlotButton, m && m->vibration.present && !edited && !plotted);
    setEnabled(gSpectra.frameListButton, m && m->vibration.mode >= 0);
    if (hasModes(m)) {
        setFieldText(gSpectra.amplitudeField, format("%.2f", m->vibration.amplitude));
        char frames[32];
        std::snprintf(frames, sizeof frames, "%i", int(m->vibration.frameSteps));
        setFieldText(gSpectra.framesField, frames);
        setEnabled(gSpectra.animateButton, true);
    } else {
        setFieldText(gSpectra.amplitudeField, "");
        setFieldText(gSpectra.framesField, "");
        setEnabled(gSpectra.animateButton, false);
        // Overrides the choice made above for a molecule whose vibration is marked present but has
        // a mode count of 0.
        setEnabled(gSpectra.irPlotButton, false);
    }
    for (ControlRef c : {gSpectra.irPlotButton, gSpectra.frameListButton, gSpectra.animateButton})
        if (c) Draw1Control(c);
}

// The comparison must come before SpectraPaletteSetIRControlStates, which overwrites
// gSpectra.molecule; the other way round a new molecule would pass for the old one and the old
// rows would stay. force covers the same molecule with new results.
void SpectraPaletteShowMolecule(_Molecule* m, bool force) {
    if (m != gSpectra.molecule || force) {
        SpectraIRTableClear(gSpectra.irTable);
        SpectraIRTableAddRows(gSpectra.irTable, m);
    } else {
        redrawRows();
    }
    if (m && m->vibration.frames) WakeWindowAnimator(nullptr);
    SpectraPaletteSetIRControlStates(m);
}

// ------------------------------------------------------------ commands and keys

_Molecule* currentViewMolecule() {
    _MoleculeView* view = GetCurrentMoleculeView();
    return view && view->molecule ? view->molecule : nullptr;
}

// The state is cleared before the window is disposed of, so palette code reached during disposal
// finds it closed; a local keeps the window for the call.
void closePalette() {
    WindowRef window = gSpectra.window;
    gSpectra = SpectraPaletteState{};
    if (window) DisposeDocumentWindow(window);
}

// Runs a spectrum command; a plot made disables its button.
void addSpectrum(NPlot* (*add)(), ControlRef button) {
    if (GetCurrentMode() != 'View') switchMainMode('View');
    if (add() && button) {
        DisableControl(button);
        Draw1Control(button);
    }
}

// The selected row's mode, played or stopped.
void toggleSelectedRow() {
    std::vector<DataBrowserItemID> selected;
    if (!gSpectra.irTable) return;
    GetDataBrowserItems(gSpectra.irTable, kDataBrowserNoItem, false, kDataBrowserItemIsSelected, &selected);
    if (selected.size() == 1)
        SpectraIRTableToggleMode(gSpectra.irTable, reinterpret_cast<SpectraIRRow*>(selected[0]));
}

// Closing events get their turn first, and any answer but eventNotHandledErr ends the work here.
// Commands not listed return eventNotHandledErr, which passes them on to the next handler.
OSStatus SpectraPaletteCommandHandler(EventHandlerCallRef, EventRef event, void*) {
    OSStatus shunted = ShuntMainWindowCloseEvent(event);
    if (shunted != eventNotHandledErr) return shunted;
    HICommand command;
    if (GetEventParameter(event, kEventParamDirectObject, typeHICommand, nullptr, sizeof command, nullptr, &command) !=
        noErr)
        return eventNotHandledErr;
    switch (command.commandID) {
    case 'SIRp': addSpectrum(AddIRPlot, gSpectra.irPlotButton); return noErr;
    // The window has no UV/vis or NMR plot buttons; their commands work.
    case 'SUVp': addSpectrum(AddUVPlot, nullptr); return noErr;
    // addSpectrum takes a plain function pointer without arguments, so a lambda with no captures
    // carries the property name.
    case 'SCpp': addSpectrum([] { return AddNMRPlot("NMR_SHIFTS_6"); }, nullptr); return noErr;
    case 'SHpp': addSpectrum([] { return AddNMRPlot("NMR_SHIFTS_1"); }, nullptr); return noErr;
    case 'SAnm': toggleSelectedRow(); return noErr;
    case 'SpcL':
        if (gSpectra.molecule && validMolecule(gSpectra.molecule)) {
            VibrationMakeStandaloneMoleculeList(gSpectra.molecule);
            // The status bar's list popup names the frames of the new list.
            StatusBarSetMoleculeView(GetCurrentMoleculeView());
            SpectraPaletteShowMolecule(gSpectra.molecule, false);
        }
        return noErr;
    case 'Sptb':
        if (gSpectra.paneSelector && GetControl32BitValue(gSpectra.paneSelector) != gSpectra.paneValue) {
            ClearKeyboardFocus(gSpectra.window);
            SpectraPaletteShowMolecule(gSpectra.molecule, true);
        }
        return noErr;
    default: return eventNotHandledErr;
    }
}

// Return or Enter in a number field applies that field to the molecule; other keys go to
// CallNextEventHandler so that typing still reaches the field. The value is stored as parsed,
// without the rounding of SpectraPaletteEvaluateTextFields: 0.126 stays 0.126 here and would
// become 0.13 there.
OSStatus SpectraPaletteTextFieldKeyHandler(EventHandlerCallRef next, EventRef event, void*) {
    _Molecule* m = gSpectra.molecule;
    UniChar text[8] = {0};
    UInt32 size = 0;
    GetEventParameter(event, kEventParamTextInputSendText, typeUnicodeText, nullptr, sizeof text, &size, text);
    UInt32 keyCode = 0;
    EventRef raw = nullptr;
    if (GetEventParameter(event, kEventParamTextInputSendKeyboardEvent, typeEventRef, nullptr, sizeof raw, nullptr,
                          &raw) == noErr &&
        raw)
        GetEventParameter(raw, kEventParamKeyCode, typeUInt32, nullptr, sizeof keyCode, nullptr, &keyCode);
    const bool enter = keyCode == kReturnKeyCode || text[0] == kEnterCharacter || text[0] == '\r';
    ControlRef focus = nullptr;
    GetKeyboardFocus(gSpectra.window, &focus);
    if (!m || !enter || !focus || (focus != gSpectra.amplitudeField && focus != gSpectra.framesField))
        return CallNextEventHandler(next, event);
    if (focus == gSpectra.amplitudeField)
        m->vibration.amplitude = static_cast<float>(std::strtod(fieldText(focus).c_str(), nullptr));
    else
        m->vibration.frameSteps = int32_t(std::strtol(fieldText(focus).c_str(), nullptr, 10));
    TextBoxControlSelectAll(focus);
    // A playing mode is stopped and started again with the new value. Its number is copied first,
    // so the restart does not depend on what stopping does to vibration.mode.
    if (m->vibration.mode >= 0) {
        const int mode = m->vibration.mode;
        VibrationTurnMolAnimationOff(m);
        VibrationTurnMolAnimationOn(m, mode);
        WakeWindowAnimator(nullptr);
    }
    redrawView(m);
    return noErr;
}

// Fails with paramErr when the table or a number field is missing. The pane selector and the
// buttons are optional, and code that uses them tests for null.
OSStatus SpectraPaletteSetupControls(WindowRef window) {
    gSpectra.window = window;
    gSpectra.paneSelector = GetControlByRefID(window, kSpectraPaneSelector);
    gSpectra.animateButton = GetControlByRefID(window, kSpectraAnimateButton);
    gSpectra.amplitudeField = GetControlByRefID(window, kSpectraAmplitudeField);
    gSpectra.framesField = GetControlByRefID(window, kSpectraFramesField);
    gSpectra.frameListButton = GetControlByRefID(window, kSpectraFrameListButton);
    gSpectra.irPlotButton = GetControlByRefID(window, kSpectraIRPlotButton);
    gSpectra.irTable = GetControlByRefID(window, kSpectraIRTable);
    if (!gSpectra.irTable || !gSpectra.amplitudeField || !gSpectra.framesField) return paramErr;
    SpectraIRTableSetup(gSpectra.irTable);
    if (gSpectra.animateButton) HideControl(gSpectra.animateButton);
    gSpectra.paneValue = 1;
    if (gSpectra.paneSelector) ShowControl(gSpectra.paneSelector);
    return noErr;
}

// The controls must be in gSpectra before SpectraPaletteShowMolecule fills them. If a handler
// fails to install, the later ones are skipped, but the molecule is still shown and the failure
// returned.
OSStatus SpectraPaletteWindowSetup(_DocInfo* doc, WindowRef window) {
    gSpectra = SpectraPaletteState{};
    SetUserFocusWindow(window);
    OSStatus status = SpectraPaletteSetupControls(window);
    if (status != noErr) return status;
    EventTypeSpec typing = {kEventClassTextInput, kEventTextInputUnicodeForKeyEvent};
    EventTypeSpec update = {kEventClassCommand, kEventCommandUpdateStatus};
    EventTypeSpec process = {kEventClassCommand, kEventCommandProcess};
    status = InstallWindowEventHandler(window, NewEHUPP(doc, SpectraPaletteTextFieldKeyHandler), 1, &typing, doc,
                                       nullptr);
    if (status == noErr)
        status = InstallWindowEventHandler(window, NewEHUPP(doc, HandleCommandUpdateStatus), 1, &update, doc, nullptr);
    if (status == noErr)
        status = InstallWindowEventHandler(window, NewEHUPP(doc, SpectraPaletteCommandHandler), 1, &process, doc,
                                           nullptr);
    SpectraPaletteShowMolecule(currentViewMolecule(), true);
    return status;
}

// Leaves gSpectra empty so that the next ShowSpectraPalette opens a new window instead of
// selecting one that is gone. After closePalette the reset changes nothing.
OSStatus SpectraPaletteDispose(_DocInfo* doc, WindowRef) {
    gSpectra = SpectraPaletteState{};
    return DisposeDocument(&doc);
}

// Shared by the three Add functions. Without a view, a list or a new plot it returns null and
// leaves the view's pick as it was. Otherwise the plot is placed before it is picked and the view
// redrawn, so it first appears at its final place.
NPlot* addSpectrumToView(SpectrumKind kind, const char* shiftProperty) {
    _MoleculeView* view = GetCurrentMoleculeView();
    if (!view || !view->list) return nullptr;
    NPlot* plot = AddSpectrumPlot(view->list, view->molecule, kind, shiftProperty);
    if (!plot) return nullptr;
    // Its texts keep a legible size: the plot is made small enough for the
    // part of the view in sight to show it whole, apart from the list's other
    // plots.
    PlaceNewPlotInSight(plot, view->glx);
    view->pickKind = kPlotPickKind;
    view->pickedObject = plot;
    setVisiblePropPane(view->molecule, kPlotPickKind);
    redrawView(view->molecule);
    return plot;
}

}  // namespace

// Property rows count from 1, so mode 0 reads row 1. A frequency of -412.5 becomes "(i)412.50",
// the form frequencyValue reads back.
std::string SpectraFrequencyText(const _Molecule* m, int mode) {
    const double* f = propGetValue(m->properties, "FREQ_VAL", mode + 1, 1);
    if (!f) return "";
    return *f < 0 ? format("(i)%.2f", -*f) : format("%.2f", *f);
}

std::string SpectraIntensityText(const _Molecule* m, int mode) {
    const double* v = propGetValue(m->properties, "IR_INTENS", mode + 1, 1);
    return v ? format("%.2f", *v) : kUnavailable;
}

std::string SpectraModeLabelText(const _Molecule* m, int mode) {
    const char* label = propGetString(m->properties, "FREQ_LAB", mode + 1, 1);
    return label ? label : "";
}

OSStatus SpectraPaletteInitDocument(_DocInfo* doc, const void*) {
    doc->setUp = SpectraPaletteWindowSetup;
    doc->closed = SpectraPaletteDispose;
    return noErr;
}

// An open palette is refreshed without force, so an unchanged molecule keeps its rows. When
// opening, the local window is not kept: SpectraPaletteSetupControls records the window in
// gSpectra.
OSStatus ShowSpectraPalette() {
    if (gSpectra.window) {
        SpectraPaletteShowMolecule(currentViewMolecule(), false);
        SelectWindow(gSpectra.window);
        return noErr;
    }
    WindowRef window = nullptr;
    return NewDocumentNibWindow('Spct', &window, true, nullptr, CFSTR("Spectra"), CFSTR("Spectra"));
}

void SwapSpectraPalette(_Molecule* molecule) {
    if (!gSpectra.window) return;
    if (!molecule) {
        closePalette();
        return;
    }
    SpectraPaletteShowMolecule(molecule, false);
}

void SpectraPaletteForceReload(_Molecule* molecule) {
    if (!gSpectra.window) return;
    if (!molecule) {
        closePalette();
        return;
    }
    SpectraPaletteShowMolecule(molecule, true);
}

// The rows and gSpectra.molecule are plain pointers, so both must be dropped before the molecule's
// memory is. SwapSpectraPalette with null would not do, since it closes the window.
void SpectraPaletteMoleculeGone(_Molecule* molecule) {
    if (gSpectra.window && molecule && molecule == gSpectra.molecule) SpectraPaletteShowMolecule(nullptr, true);
}

// Writes the window even when the result is false, so a caller can tell a hidden palette from a
// closed one.
bool IsSpectraPaletteVisible(WindowRef* window) {
    if (window) *window = gSpectra.window;
    return gSpectra.window && IsWindowVisible(gSpectra.window);
}

_Molecule* SpectraPaletteMolecule() { return gSpectra.molecule; }

// An edited structure is refused at once, whatever results are stored; otherwise one kind of
// result is enough.
bool MoleculeHasSpectra(const _Molecule* m) {
    if (!m || (m->editFlags & kEditStructure)) return false;
    return hasModes(m) || propertyExists(m->properties, "UVVIS_WAVELENGTH") ||
           propertyExists(m->properties, "NMR_SHIFTS_1") || propertyExists(m->properties, "NMR_SHIFTS_6");
}

NPlot* AddIRPlot() { return addSpectrumToView(kSpectrumIR, nullptr); }
NPlot* AddUVPlot() { return addSpectrumToView(kSpectrumUV, nullptr); }
NPlot* AddNMRPlot(const char* shiftProperty) { return addSpectrumToView(kSpectrumNMR, shiftProperty); }
