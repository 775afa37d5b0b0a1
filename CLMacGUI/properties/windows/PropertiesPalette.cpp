// The properties palette: its window, the pane table and the switching
// between panes (see PropertiesPalette.h).
#include "CLMacGUI/properties/windows/PropertiesPalette.h"

#include <cstring>

#include "CLMacGUI/MacGLX/OpenGL/GLXPickStack.h"
#include "CLMacGUI/MacGLX/OpenGL/ViewHooks.h"
#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "CLMacGUI/jobs/JobRun.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/properties/windows/PropertiesPanes.h"
#include "CLMacGUI/shell/Alerts.h"
#include "CLMacGUI/shell/App.h"
#include "CLMacGUI/shell/Commands.h"
#include "CLMacGUI/shell/DocWindows.h"
#include "CLMacGUI/shell/Documents.h"
#include "CLMacGUI/shell/MainWindow.h"
#include "CLMacGUI/shell/Modes.h"
#include "CLMacGUI/shell/WindowHelpers.h"
#include "platform/carbon/ui/Nib.h"

namespace {

// The pane table: the masks are fixed, the rest comes from the add
// functions at set-up.
PropertyPaneRec gPanes[kPropertyPaneCount] = {
    {0x100000, nullptr, nullptr, nullptr, nullptr, nullptr},  // molecule
    {0x801, nullptr, nullptr, nullptr, nullptr, nullptr},     // atom, atom label
    {0x2, nullptr, nullptr, nullptr, nullptr, nullptr},       // point
    {0x800008, nullptr, nullptr, nullptr, nullptr, nullptr},  // bond, hydrogen bond
    {0x70, nullptr, nullptr, nullptr, nullptr, nullptr},      // distance, angle, dihedral constraint
    {0x80, nullptr, nullptr, nullptr, nullptr, nullptr},      // plane
    {0xF000, nullptr, nullptr, nullptr, nullptr, nullptr},    // surfaces and slice
    {0x20000, nullptr, nullptr, nullptr, nullptr, nullptr},   // plot axes
    {0xC0000, nullptr, nullptr, nullptr, nullptr, nullptr},   // plot curves
    {0x400000, nullptr, nullptr, nullptr, nullptr, nullptr},  // residue
    {0, nullptr, nullptr, nullptr, nullptr, nullptr},         // selected items: never by a pick
};
// PropPaneForKinds reads this array, and set-up writes its values over the masks in gPanes, so the
// two lists must keep the same numbers in the order of PropertyPaneIndex. No bit occurs in two
// entries, so a single-bit kind fits at most one pane. The 0 at the end can't pass a bit test;
// SwapPropPane chooses that pane by the size of the pick stack instead.
const uint32_t kPaneMasks[kPropertyPaneCount] = {0x100000, 0x801, 0x2, 0x800008, 0x70, 0x80,
                                                 0xF000, 0x20000, 0xC0000, 0x400000, 0};

// A pane without an add function is not built; its picks show the
// molecule pane.
const PropertyPaneAddProc kPaneAdders[kPropertyPaneCount] = {
    AddMolPane,     AddAtomPane, AddPointPane, AddBondPane, AddConstPane,        AddPlanePane,
    AddSurfacePane, AddPlotPane, AddCurvePane, AddResPane,  AddSelectedItemsPane};

// A null window means that there is no palette, and most entry points test it first. The other
// members are only meaningful while it is set; disposePanes clears them all together.
struct PaletteState {
    WindowRef window;
    // Index into gPanes, used by the command and key handlers without a range check, so it must
    // stay within 0 to kPropertyPaneCount - 1. The cleared state gives 0, the molecule pane.
    int current;
    // The view that SwapPropPane hides when it changes panes; it must be set together with
    // current.
    ControlRef currentView;
    ControlRef labelField, labelCaption, labelDisplay;
};
PaletteState gPPC = {};

// While a pane handles a key or a command, the refill its own edit asks for
// (the molecule changed) waits until the pane is done.
struct PaneWork {
    // Counts nested paneWork calls; above 0, updatePropPalette only notes the request.
    int depth;
    bool refillAsked;
};
PaneWork gWork = {};

// Runs a pane's procedure; true when it says so or a refill was asked
// for meanwhile (the caller refills).
template <typename Work>
bool paneWork(Work work) {
    // While depth is above 0, updatePropPalette sets refillAsked and returns, so the pane's
    // controls are not refilled under its own procedure. An edit that asks three times still gives
    // one refill, made by the caller after this returns.
    ++gWork.depth;
    const bool result = work();
    // The decrement stands left of the && so that it runs each time. In a nested call depth goes
    // from 2 to 1, asked is false and the flag stays set for the outermost call, which takes it
    // and clears it.
    const bool asked = --gWork.depth == 0 && gWork.refillAsked;
    if (gWork.depth == 0) gWork.refillAsked = false;
    return result || asked;
}

_Molecule* currentMolecule() {
    _MoleculeView* view = PropPaneCurrentView();
    return view ? view->molecule : nullptr;
}

// With no view this gives 0, the value for which PropPaneForKinds answers the molecule pane.
int32_t currentKinds() {
    _MoleculeView* view = PropPaneCurrentView();
    return view ? view->pickKind : 0;
}

void sizeWindow() {
    if (gPPC.window) SizeWindow(gPPC.window, kPropPaletteWidth, kPropPaletteHeight, true);
}

OSStatus PropPaletteCommandHandler(EventHandlerCallRef, EventRef event, void*) {
    // Close events are offered to the shared handler first; any answer but eventNotHandledErr ends
    // the matter here, before the event is read as a command.
    OSStatus shunted = ShuntMainWindowCloseEvent(event);
    if (shunted != eventNotHandledErr) return shunted;
    HICommand command;
    if (GetEventParameter(event, kEventParamDirectObject, typeHICommand, nullptr, sizeof command, nullptr, &command) !=
        noErr)
        return eventNotHandledErr;
    // After disposePanes the records hold null procedures, so a late command falls through as not
    // handled.
    const PropertyPaneRec& pane = gPanes[gPPC.current];
    if (!pane.command) return eventNotHandledErr;
    OSStatus status = eventNotHandledErr;
    // The lambda returns false because the pane's answer travels in status, not in the result. The
    // palette is therefore refilled only if the command asked for it through updatePropPalette,
    // and the pane's status goes back to the event system unchanged.
    if (paneWork([&] {
            status = pane.command(command);
            return false;
        }))
        updatePropPalette();
    return status;
}

// Return or Enter in a watched text field goes to the current pane; other
// keys go on to the field.
OSStatus PropPaletteFieldKeyHandler(EventHandlerCallRef next, EventRef event, void* data) {
    // Both values start at 0, which matches none of the tests below, so a key whose parameters
    // can't be read goes on to the field.
    UInt32 keyCode = 0;
    char charCode = 0;
    GetEventParameter(event, kEventParamKeyCode, typeUInt32, nullptr, sizeof keyCode, nullptr, &keyCode);
    GetEventParameter(event, kEventParamKeyMacCharCodes, typeChar, nullptr, sizeof charCode, nullptr, &charCode);
    if (keyCode != 36 && keyCode != 76 && charCode != 3) return CallNextEventHandler(next, event);
    auto field = static_cast<ControlRef>(data);
    const PropertyPaneRec& pane = gPanes[gPPC.current];
    // The refill follows when the pane took the text or when its edit asked for one; a pane
    // without an enter procedure just swallows the key.
    if (pane.enter && paneWork([&] { return pane.enter(field); })) updatePropPalette();
    // Visibility is tested after the refill, which may have switched panes and hidden this field.
    // Selecting the text lets the next typing replace it.
    if (IsControlVisible(field)) TextBoxControlSelectAll(field);
    return noErr;  // Return and Enter never reach the field
}

// A click makes the palette the window that takes the keys.
OSStatus PropPaletteClickHandler(EventHandlerCallRef, EventRef, void*) {
    if (gPPC.window) SetUserFocusWindow(gPPC.window);
    // Answering not handled lets the click go on to the control under it.
    return eventNotHandledErr;
}

// The view marks the evaluated point only while the palette is shown: it
// is drawn again when the palette shows or hides.
void redrawEvaluationPointer() {
    if (_Molecule* molecule = HaveEvaluatePoint() ? currentMolecule() : nullptr) PropPaneRedraw(molecule);
}

// The close box hides the palette; it keeps its panes.
OSStatus PropPaletteCloseHandler(EventHandlerCallRef, EventRef, void*) {
    // The window is hidden before the redraw, because evaluationPointer decides by visibility
    // whether the view gets a point. Returning noErr keeps the standard handler from disposing of
    // the window.
    if (gPPC.window) HideWindow(gPPC.window);
    redrawEvaluationPointer();
    return noErr;
}

// Goes through the event queue, so the view's call returns before any pane is switched or filled.
void swapHook(_Molecule* molecule, int32_t kinds) { setVisiblePropPane(molecule, kinds); }

// The point evaluated on the picked surface or slice, while the palette is
// shown.
int evaluationPointer(float points[6]) {
    // On 0 the array is left untouched. On 1 it holds the evaluated point in elements 0 to 2 and
    // its marker in 3 to 5.
    if (!IsPropPaletteVisible() || !HaveEvaluatePoint()) return 0;
    const SurfaceEvalPointRec* evaluated = SurfaceEvalPoint();
    for (int k = 0; k < 3; ++k) {
        points[k] = evaluated->point[k];
        points[3 + k] = evaluated->marker[k];
    }
    return 1;
}

// The view's calls into the palette while it is open (ViewHooks.h).
void setViewHooks(bool open) {
    // The whole set is read, three entries are changed and the set is written back, so hooks that
    // belong to others survive.
    OVViewHooks hooks = OVGetViewHooks();
    hooks.propertiesSwap = open ? swapHook : nullptr;
    hooks.propertiesUpdate = open ? updatePropPalette : nullptr;
    hooks.evaluationPointer = open ? evaluationPointer : nullptr;
    OVSetViewHooks(hooks);
}

OSStatus install(_DocInfo* doc, WindowRef window, EventHandlerProcPtr handler, EventClass cls, EventKind kind) {
    EventTypeSpec spec = {cls, kind};
    return InstallWindowEventHandler(window, NewEHUPP(doc, handler), 1, &spec, doc, nullptr);
}

// Runs as the document's setUp procedure. The label controls are found before the add functions
// run, and the first pane that fails ends the set-up with window null again, so the palette counts
// as not existing.
OSStatus PropPaletteWindowSetup(_DocInfo* doc, WindowRef window) {
    gPPC = PaletteState{};
    gPPC.window = window;
    gPPC.labelField = GetControlByRefID(window, kPropLabelField);
    gPPC.labelCaption = GetControlByRefID(window, kPropLabelCaption);
    gPPC.labelDisplay = GetControlByRefID(window, kPropLabelDisplay);
    PropPaletteWatchField(gPPC.labelField);
    for (int i = 0; i < kPropertyPaneCount; ++i) {
        // The record is emptied before its add function runs. A pane without one keeps a null
        // view, which SwapPropPane takes as the sign to show the molecule pane.
        gPanes[i] = PropertyPaneRec{kPaneMasks[i], nullptr, nullptr, nullptr, nullptr, nullptr};
        if (!kPaneAdders[i]) continue;
        if (OSStatus status = kPaneAdders[i](window, &gPanes[i])) {
            gPPC.window = nullptr;
            return status;
        }
    }
    // The add functions leave only the molecule pane's view visible, so the state has to name that
    // pane before the first SwapPropPane. For a picked atom that call then sees a change from pane
    // 0 to pane 1 and hides the right view.
    gPPC.current = kMolPane;
    gPPC.currentView = gPanes[kMolPane].view;
    if (OSStatus status = PropPaletteMakeDragSources(window)) {
        gPPC.window = nullptr;
        return status;
    }
    // Each step runs only if those before it succeeded, so status keeps the first error.
    OSStatus status = install(doc, window, HandleCommandUpdateStatus, kEventClassCommand, kEventCommandUpdateStatus);
    if (!status) status = install(doc, window, PropPaletteCommandHandler, kEventClassCommand, kEventCommandProcess);
    if (!status) status = install(doc, window, PropPaletteClickHandler, kEventClassWindow, kEventWindowClickContentRgn);
    if (!status) status = install(doc, window, PropPaletteCloseHandler, kEventClassWindow, kEventWindowClose);
    // Made once and kept for every later palette; the window travels as the handler's data.
    static EventHandlerUPP tracking = NewEventHandlerUPP(PropPaletteTrackingHandler);
    const EventTypeSpec mouse[] = {{kEventClassMouse, kEventMouseEntered}, {kEventClassMouse, kEventMouseExited}};
    if (!status) status = InstallWindowEventHandler(window, tracking, 2, mouse, window, nullptr);
    setViewHooks(true);
    // Shows the present pick at once, since no pick event need follow the opening.
    if (_Molecule* molecule = currentMolecule()) SwapPropPane(molecule, currentKinds());
    return status;
}

// The hooks go first so that the view can't call into panes being freed. The panes' own dispose
// procedures run while the window still exists, and clearing gPPC at the end makes the palette
// count as gone.
void disposePanes() {
    setViewHooks(false);
    PropPaletteForgetDragSources();
    for (PropertyPaneRec& pane : gPanes) {
        if (pane.dispose) pane.dispose();
        // Only the mask is kept; the null procedures make a second pass over the table harmless.
        pane = PropertyPaneRec{pane.mask, nullptr, nullptr, nullptr, nullptr, nullptr};
    }
    gPPC = PaletteState{};
}

// The window goes: every pane is freed and the next ShowPropPalette builds
// a new palette.
void closePalette() {
    // Copied because disposePanes clears gPPC. If PropPaletteDispose is then called for this
    // window, its comparison fails and the panes are not freed twice.
    WindowRef window = gPPC.window;
    if (!window) return;
    disposePanes();
    SizeWindow(window, kPropPaletteWidth, kPropPaletteHeight, false);
    DisposeDocumentWindow(window);
}

OSStatus PropPaletteDispose(_DocInfo* doc, WindowRef window) {
    // True only when the document closes without closePalette having freed the panes first. The
    // document itself is disposed of in either case.
    if (window && window == gPPC.window) {
        disposePanes();
        SizeWindow(window, kPropPaletteWidth, kPropPaletteHeight, false);
    }
    return DisposeDocument(&doc);
}

// Compares addresses only and never reads the entity, so it may be given a pointer to a record
// already freed.
bool belongs(void* entity, void** list, int32_t count) {
    for (int32_t i = 0; i < count; ++i)
        if (list[i] == entity) return true;
    return false;
}

}  // namespace

// ================================================================ palette

OSStatus PropPaletteInitDocument(_DocInfo* doc, const void*) {
    doc->setUp = PropPaletteWindowSetup;
    doc->closed = PropPaletteDispose;
    return noErr;
}

WindowRef GetPropPaletteWindow() { return gPPC.window; }

// Hands back the window rather than a flag, so callers can use it as a condition or as the window
// itself.
WindowRef IsPropPaletteVisible() { return gPPC.window && IsWindowVisible(gPPC.window) ? gPPC.window : nullptr; }

int CurrentPropPaneID() { return IsPropPaletteVisible() ? gPPC.current : -1; }

OSStatus ShowPropPalette() {
    if (!gPPC.window) {
        WindowRef window = nullptr;
        OSStatus status =
            NewDocumentNibWindow('Prop', &window, true, nullptr, CFSTR("PropPalette"), CFSTR("Properties"));
        // gPPC.window is tested besides the status because PropPaletteWindowSetup sets it, and
        // clears it again when a pane can't be set up.
        if (status == noErr && gPPC.window) SetUserFocusWindow(gPPC.window);
        redrawEvaluationPointer();
        return status;
    }
    ShowWindow(gPPC.window);
    // updatePropPalette and the posted switches do nothing while the window is hidden, so the pane
    // may show an older pick and is brought up to date here.
    if (_Molecule* molecule = currentMolecule()) SwapPropPane(molecule, currentKinds());
    SelectWindow(gPPC.window);
    SetUserFocusWindow(gPPC.window);
    redrawEvaluationPointer();
    return noErr;
}

OSStatus setVisiblePropPane(_Molecule* molecule, int32_t kinds) {
    if (!gPPC.window) return noErr;
    EventRef event = nullptr;
    OSStatus status =
        CreateEvent(nullptr, kEventClassOrvanta, kEventSwapPropPane, 0, kEventAttributeUserEvent, &event);
    if (status == noErr) status = SetEventParameter(event, kEventParamPickKinds, typeSInt32, sizeof kinds, &kinds);
    // The parameter holds the pointer itself, not the molecule's contents. The molecule may be
    // gone when the event arrives, which is why HandleSwapPropPaneEvent compares it first. A null
    // molecule is posted too and closes the palette.
    if (status == noErr) status = SetEventParameter(event, kEventParamMolecule, typeVoidPtr, sizeof molecule, &molecule);
    if (status == noErr) status = PostEventToQueue(GetMainEventQueue(), event, kEventPriorityStandard);
    // The queue holds its own reference, so this one is released whether posting succeeded or not.
    if (event) ReleaseEvent(event);
    return status;
}

OSStatus HandleSwapPropPaneEvent(_Molecule* molecule, int32_t kinds) {
    if (!gPPC.window) return noErr;
    // Tested before the comparison with the current molecule, and regardless of visibility: a
    // hidden palette is closed as well.
    if (!molecule) {
        closePalette();
        return noErr;
    }
    // A switch posted for a molecule that is no longer the current view's
    // may name one freed since (its document closed before the event came):
    // it is compared, never read.
    if (molecule != currentMolecule()) return noErr;
    // A hidden palette ignores the switch; ShowPropPalette catches up later.
    if (IsPropPaletteVisible()) SwapPropPane(molecule, kinds);
    return noErr;
}

int PropPaneForKinds(int32_t kinds, int current) {
    if (kinds == 0) return kMolPane;
    // The current pane wins when it shares a bit with the kinds. For kinds 0x3, the point pane
    // (mask 0x2) stays if it is current; from the molecule pane the search below finds the atom
    // pane (mask 0x801) first. Kinds such as 0x100, found in no mask, end at the molecule pane. A
    // current of -1 simply skips this step.
    if (current >= 0 && current < kPropertyPaneCount && (kPaneMasks[current] & uint32_t(kinds))) return current;
    for (int i = 0; i < kPropertyPaneCount; ++i)
        if (kPaneMasks[i] & uint32_t(kinds)) return i;
    return kMolPane;
}

void SwapPropPane(_Molecule* molecule, int32_t kinds) {
    if (!gPPC.window) return;
    if (!molecule) {
        closePalette();
        return;
    }
    const int old = gPPC.current;
    ControlRef oldView = gPPC.currentView;
    // Several picked items share the selected-items pane.
    _glx* glx = molecule->view ? molecule->view->glx : nullptr;
    int index = sizePickStack(glx) > 1 ? int(kSelectedItemsPane) : PropPaneForKinds(kinds, old);
    // A pane that was not built (its module is missing) shows the molecule.
    if (!gPanes[index].view) index = kMolPane;
    // The state names the new pane before its fill procedure runs, so palette functions called
    // from there work on the new pane.
    gPPC.current = index;
    gPPC.currentView = gPanes[index].view;
    const PropertyPaneRec& pane = gPanes[index];
    // Only a real change of pane drops the keyboard focus and swaps views. The focus is cleared
    // before the old view is hidden, so no hidden field keeps taking keys, and the new pane is
    // filled before it is shown, so its former values don't flash up. A pick of another atom while
    // the atom pane is current just refills it in place.
    if (index != old && oldView) {
        ClearKeyboardFocus(gPPC.window);
        sizeWindow();
        HideControl(oldView);
        if (pane.view) {
            ActivateControl(pane.view);
            if (pane.fill) pane.fill(molecule, kinds);
            ShowControl(pane.view);
        }
    } else if (pane.fill) {
        pane.fill(molecule, kinds);
    }
    if (pane.view) HIViewSetNeedsDisplay(pane.view, true);
}

void updatePropPalette() {
    if (!IsPropPaletteVisible()) return;
    // Reached when a pane's own edit reports a changed molecule; paneWork passes the request on
    // when the pane is done.
    if (gWork.depth > 0) {
        gWork.refillAsked = true;
        return;
    }
    _Molecule* molecule = currentMolecule();
    const PropertyPaneRec& pane = gPanes[gPPC.current];
    if (!molecule) {
        // Without a molecule the palette stays open, unlike in SwapPropPane, so every fill
        // procedure must accept a null molecule with kinds 0.
        if (pane.fill) pane.fill(nullptr, 0);
        return;
    }
    // An undo rebuilds the molecule's records: a pick that is gone is
    // dropped and the molecule is shown.
    _MoleculeView* view = molecule->view;
    // Passing the pick's own kind as the mask makes this purely a test of whether the record still
    // exists. The kinds are read afresh on the next line because the pick may just have been
    // cleared.
    if (view && view->pickKind && !PropPanePicked(molecule, view->pickKind)) clearMVPick(view);
    SwapPropPane(molecule, currentKinds());
}

// ================================================================ helpers

void PropPaletteEditableLabel(bool editable) {
    if (!gPPC.labelField) return;
    if (editable) {
        if (gPPC.labelDisplay) HideControl(gPPC.labelDisplay);
        ShowControl(gPPC.labelField);
        ActivateControl(gPPC.labelField);
        HIViewSetNeedsDisplay(gPPC.labelField, true);
        return;
    }
    ControlRef focus = nullptr;
    // The focus is taken away only if the label field has it; another field being typed in keeps
    // it.
    if (GetKeyboardFocus(gPPC.window, &focus) == noErr && focus == gPPC.labelField) ClearKeyboardFocus(gPPC.window);
    // The display copies whatever the field holds, so a pane sets the field's text before it asks
    // for the read-only label.
    const std::string text = PropPaneText(gPPC.labelField);
    DeactivateControl(gPPC.labelField);
    HideControl(gPPC.labelField);
    if (gPPC.labelDisplay) {
        PropPaneSetText(gPPC.labelDisplay, text.c_str());
        ShowControl(gPPC.labelDisplay);
    }
}

void SetControlStateByDocState(ControlRef control, const _DocInfo* doc) {
    if (!control) return;
    // No document counts as editable, as it does in PropPaneWritable.
    if (doc && doc->readOnly != 0)
        DeactivateControl(control);
    else
        ActivateControl(control);
    HIViewSetNeedsDisplay(control, true);
}

void PropPaletteWatchField(ControlRef field) {
    static EventHandlerUPP handler = NewEventHandlerUPP(PropPaletteFieldKeyHandler);
    // Repeats are watched as well, so a held Return doesn't slip through to the field.
    EventTypeSpec keys[] = {{kEventClassKeyboard, kEventRawKeyDown}, {kEventClassKeyboard, kEventRawKeyRepeat}};
    if (field) InstallControlEventHandler(field, handler, 2, keys, field, nullptr);
}

void PropPaletteSetTitle(const char* title) {
    if (!gPPC.window) return;
    CFStringRef s = CFStringCreateWithCString(nullptr, title, kCFStringEncodingUTF8);
    SetWindowTitleWithCFString(gPPC.window, s);
    // Creation gives null for bytes that are not valid UTF-8, and CFRelease must not be given
    // null.
    if (s) CFRelease(s);
}

ControlRef PropPaletteLabelField() { return gPPC.labelField; }

bool PropPaletteShownLabel(std::string* label) {
    // The display is looked at first. The caller's string is written only when true is returned.
    for (ControlRef c : {gPPC.labelDisplay, gPPC.labelField})
        if (c && IsControlVisible(c)) {
            *label = PropPaneText(c);
            return true;
        }
    return false;
}

std::string PropPaneText(ControlRef field) { return field ? OVControlText(field) : std::string(); }

void PropPaneSetText(ControlRef field, const char* text) {
    if (!field) return;
    CFStringRef s = CFStringCreateWithCString(nullptr, text ? text : "", kCFStringEncodingUTF8);
    SetControlData(field, 0, kControlEditTextCFStringTag, sizeof s, &s);
    if (s) CFRelease(s);
    HIViewSetNeedsDisplay(field, true);
}

_MoleculeView* PropPaneCurrentView() {
    _MoleculeView* view = GetCurrentMoleculeView();
    // A view without a molecule counts as no view, so callers may read view->molecule without a
    // test of their own.
    return view && view->molecule ? view : nullptr;
}

bool PropPaneWritable(const _Molecule* molecule) {
    return molecule && (!molecule->doc || !molecule->doc->readOnly || ReadOnlyForItsJobAlone(molecule));
}

bool PropPaneMayChange(const _Molecule* molecule) {
    // The order matters: a molecule that isn't writable is refused silently, and only a writable
    // one reaches the job check, which may put up a note.
    return PropPaneWritable(molecule) && !RefuseEditWhileJobRuns(molecule);
}

void* PropPanePicked(const _Molecule* molecule, int32_t kinds) {
    _MoleculeView* view = molecule ? molecule->view : nullptr;
    if (!view || !(view->pickKind & kinds) || !view->pickedObject || !molecule->main) return nullptr;
    // May point to a record that an undo has freed, so it is only compared until it is found in a
    // list.
    void* picked = view->pickedObject;
    const _Structure* s = molecule->main;
    bool found = false;
    // Compares the whole pickKind, not single bits. Atoms and bonds are sought in the main
    // structure, the other listed kinds in lists on the molecule itself.
    switch (view->pickKind) {
    case kElemAtom: case kElemLabel:
        found = belongs(picked, reinterpret_cast<void**>(s->centres), s->centreCount);
        break;
    case kElemBond: found = belongs(picked, reinterpret_cast<void**>(s->links), s->linkCount); break;
    case kElemHBond: found = belongs(picked, reinterpret_cast<void**>(molecule->hLinks), molecule->hLinkCount); break;
    case kElemDistance: case kElemAngle: case kElemDihedral:
        found = belongs(picked, reinterpret_cast<void**>(molecule->constraints), molecule->constraintCount);
        break;
    case kElemPoint: found = belongs(picked, reinterpret_cast<void**>(molecule->points), molecule->pointCount); break;
    case kElemPlane: found = belongs(picked, reinterpret_cast<void**>(molecule->planes), molecule->planeCount); break;
    case kElemResidue:
        found = belongs(picked, reinterpret_cast<void**>(molecule->residues), molecule->residueCount);
        break;
    // These picks are returned without a search, so a non-null result does not prove that the
    // record still exists.
    default: found = true; break;  // records the panes check themselves
    }
    return found ? picked : nullptr;
}

void PropPaneRedraw(_Molecule* molecule) {
    if (molecule && molecule->view && molecule->view->glx) InvalGLXView(molecule->view->glx);
}

void PropPaneRefuse(const char* message, const char* explanation) {
    NewCenteredAlert(kAlertNoteAlert, message, explanation, nullptr, nullptr, nullptr, 8, 0);
}
