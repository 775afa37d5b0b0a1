// The model kit window: set-up, the level selector, the preview area, the
// modal buttons and the command handler (see ModelKit.h). The panes of the
// levels are in ModelKitAtoms.cpp and ModelKitSequences.cpp.
#include "CLMacGUI/builder/ModelKit.h"

#include <cstdio>
#include <cstdlib>

#include "CLMacGUI/shell/GLXHIView.h"
#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "CLMacGUI/builder/ModelKitInternal.h"
#include "CLMacGUI/builder/ModelKitLibrary.h"
#include "CLMacGUI/builder/ModelKitState.h"
#include "CLMacGUI/builder/ModelKitView.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/mechanics/Minimizer.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/shell/Alerts.h"
#include "CLMacGUI/shell/Commands.h"
#include "CLMacGUI/shell/DocWindows.h"
#include "CLMacGUI/shell/KeyFilters.h"
#include "CLMacGUI/shell/MainWindow.h"
#include "CLMacGUI/shell/Modes.h"
#include "CLMacGUI/model/Preferences.h"
#include "CLMacGUI/shell/WindowHelpers.h"
#include "platform/agl/AGL.h"
#include "platform/carbon/qd/QDCanvas.h"
#include "platform/carbon/qd/QDThemeText.h"
#include "platform/carbon/windows/MacWindows.h"

// Runs the model kit window from set-up to disposal and routes its commands. kitSetUp fills gKit,
// prepares the panes and installs the handlers; after that kitCommand deals with the modal buttons
// and the level tabs itself and passes the rest to the handler of the current level. gKit holds
// the window's controls and preview state, while gModelKit holds the choices that the builder
// reads. Controls are looked up through KitControl, which first drops pointers to a window that
// has been disposed of, so a missing window shows up as a null control.
KitRecord gKit;

namespace {

// The kit window; outlives nothing but its document.
WindowRef gKitWindow = nullptr;

constexpr short kKitWidth = 240;

// ------------------------------------------------------------ the picture

// A picture: the caption centred on white, 14-point black text, baseline
// 28 pixels from the top when it is one line.
GWorldPtr composePicture(ControlRef well, const std::string& caption) {
    Rect bounds;
    GetControlBounds(well, &bounds);
    Rect area = {0, 0, short(bounds.bottom - bounds.top), short(bounds.right - bounds.left)};
    GWorldPtr picture = nullptr;
    // An empty well or a failed allocation gives null, so the caller must expect to have no
    // picture.
    if (area.bottom <= 0 || area.right <= 0 || NewGWorld(&picture, 32, &area, nullptr, nullptr, 0) != noErr)
        return nullptr;
    // The current port and device are put back at the end; otherwise later drawing would go into
    // the picture instead of the window.
    CGrafPtr saved = nullptr;
    GDHandle device = nullptr;
    GetGWorld(&saved, &device);
    SetGWorld(picture, nullptr);
    RGBColor white = {0xffff, 0xffff, 0xffff}, black = {0, 0, 0};
    RGBForeColor(&white);
    PaintRect(&area);
    RGBForeColor(&black);
    TextFont(kFontIDHelvetica);
    TextSize(14);
    // A Rect is ordered top, left, bottom, right. The text starts 10 pixels above the middle, at
    // 40 for a well 100 pixels high, and keeps 4 pixels free on either side.
    Rect box = {short(area.bottom / 2 - 10), 4, area.bottom, short(area.right - 4)};
    DrawThemeTextBox(caption, kThemeCurrentPortFont, kThemeStateActive, true, &box, teCenter, nullptr);
    SetGWorld(saved, device);
    return picture;
}

// The 3-D preview draws into the window only while its drawable is
// attached: a hidden view must not be presented over the other states.
void attachViewDrawable(bool attach) {
    _glx* glx = gKit.view;
    if (!glx || !glx->aglContext) return;
    aglSetDrawable(glx->aglContext, attach ? GetWindowPort(gKit.window) : nullptr);
}

// ------------------------------------------------------------ levels

void enableTrackingRegions(bool enable) {
    for (SInt32 id : {kKitView, kKitSequenceBox, SInt32(3820), SInt32(3830), SInt32(2761), SInt32(2771)})
        if (ControlRef c = KitControl(id)) ManageControlAreaCursor(gKit.window, c, id, nullptr, enable);
}

OSStatus showLevel(int level) {
    switch (level) {
    case 1: return KitShowLevel1();
    case 2: return KitShowLevel2();
    case 3: return KitShowLevel3();
    case 4: return KitShowLevel4();
    default: return noErr;
    }
}

// The sequence box's text goes with its level: each of levels 3 and 4
// keeps its own.
void carrySequenceText(int from, int to) {
    ControlRef box = KitControl(kKitSequenceBox);
    if (!box) return;
    // The text is read before anything is written, as the box is shared. Going from level 3 to 4
    // stores it as the peptide text and then shows the nucleotide text; going from 3 to 1 stores
    // it and leaves the box as it is.
    std::string text = OVControlText(box);
    if (from == 3) gKit.peptideText = text;
    if (from == 4) gKit.nucleotideText = text;
    if (to != 3 && to != 4) return;
    const std::string& shown = to == 3 ? gKit.peptideText : gKit.nucleotideText;
    CFStringRef t = CFStringCreateWithCString(nullptr, shown.c_str(), kCFStringEncodingUTF8);
    SetControlData(box, kControlEntireControl, kControlEditTextCFStringTag, sizeof t, &t);
    CFRelease(t);
    // The key filter is set again on each entry to level 3 or 4, and both levels use the same one.
    ControlKeyFilterUPP filter = AppPepSeqFilter;
    SetControlData(box, kControlEntireControl, kControlEditTextKeyFilterTag, sizeof filter, &filter);
    Draw1Control(box);
}

OSStatus switchLevel() {
    ControlRef tabs = KitControl(kKitLevelTabs);
    int v = tabs ? int(GetControl32BitValue(tabs)) : 0;
    OSStatus status = noErr;
    int old = gModelKit.level;
    // Choosing the tab already shown switches no level. It only activates the pane again, which
    // HiliteModelKitBuildButtons may have turned off.
    if (v == old) {
        if (ControlRef pane = KitControl(kKitPanes[old])) ActivateControl(pane);
    } else if (v >= 1 && v <= 4) {
        KitEnsureAddMode();
        ClearKeyboardFocus(gKit.window);
        if (old >= 1 && old <= 4) {
            if (ControlRef pane = KitControl(kKitPanes[old])) {
                HideControl(pane);
                // The pane is activated while hidden, so a pane that was dimmed when the user left
                // it comes back usable.
                ActivateControl(pane);
            }
        }
        // This must come before the new level is shown and recorded, because the box still holds
        // the old level's text.
        carrySequenceText(old, v);
        // All the cursor regions go off here, so none of the old level's regions stays live under
        // the new pane.
        enableTrackingRegions(false);
        status = showLevel(v);
        // The level is recorded after showLevel, so the KitShowLevel functions run while
        // gModelKit.level still holds the old value. It is recorded even when showLevel returns an
        // error.
        gModelKit.level = v;
    }
    EnableModelKitModalButtons();
    KitEnsureAddMode();
    return status;
}

// ------------------------------------------------------------ handlers

OSStatus kitCommand(EventHandlerCallRef, EventRef event, void*) {
    // Close events are offered to the main window first; only an event it does not handle goes on
    // to the kit's own commands.
    OSStatus shunted = ShuntMainWindowCloseEvent(event);
    if (shunted != eventNotHandledErr) return shunted;
    HICommand command;
    if (GetEventParameter(event, kEventParamDirectObject, typeHICommand, nullptr, sizeof command, nullptr, &command) !=
        noErr)
        return eventNotHandledErr;
    // The sender stays null when the event carries no control, as for a menu command, so code that
    // uses it must allow for null.
    ControlRef sender = nullptr;
    GetEventParameter(event, kEventParamControlRef, typeControlRef, nullptr, sizeof sender, nullptr, &sender);
    const UInt32 c = command.commandID;
    // The menu item index is meaningful only when the command came from a menu; otherwise the
    // level handlers get 0.
    const MenuItemIndex item = (command.attributes & kHICommandFromMenu) ? command.menu.menuItemIndex : 0;
    switch (c) {
    case 'Dele': case 'Bbnd': case 'Mnmz': case 'Mbnd':
        // A click on the modal button that is already selected is swallowed without a mode change.
        // A command with no sender still goes through.
        if (!sender || sender != gKit.modal) {
            // While a minimization runs, the same command acts as a stop and leaves the mode
            // switch out.
            if (c == 'Mnmz' && isMinimizerRunning()) cancelMinimizer();
            else switchMainMode(c);
        }
        return noErr;
    case 'BTab': return switchLevel();
    default: break;
    }
    switch (gModelKit.level) {
    case 1: return KitLevel1Command(c, sender, item);
    case 2: return KitLevel2Command(c, sender, item);
    case 3: return KitLevel3Command(c, sender, item);
    case 4: return KitLevel4Command(c, sender, item);
    default:
        OVringbell();
        return noErr;
    }
}

// Closing the kit leaves the add mode; the window is hidden, not disposed.
OSStatus kitClose(EventHandlerCallRef, EventRef, void*) {
    switchMainMode('View');
    HideModelKit();
    return noErr;
}

OSStatus kitCursor(EventHandlerCallRef, EventRef event, void*) {
    UInt32 kind = GetEventKind(event);
    MouseTrackingRef region = nullptr;
    GetEventParameter(event, kEventParamMouseTrackingRef, typeMouseTrackingRef, nullptr, sizeof region, nullptr,
                      &region);
    // An event without a region keeps ID 0, which matches no control below and so ends with the
    // arrow cursor.
    MouseTrackingRegionID id = {0, 0};
    if (region) GetMouseTrackingRegionID(region, &id);
    if (kind == kEventMouseExited) {
        SetThemeCursor(kThemeArrowCursor);
        return noErr;
    }
    if (id.id == kKitView) {
        GLXHIViewModelKitSetDragCursor(GetCurrentEventKeyModifiers(), 1);
        return noErr;
    }
    bool text = id.id == kKitSequenceBox || id.id == 3820 || id.id == 3830 || id.id == 2761 || id.id == 2771;
    ControlRef c = text ? KitControl(id.id) : nullptr;
    // The I-beam shows only over an active text box; a dimmed or missing one gets the arrow.
    SetThemeCursor(c && IsControlActive(c) ? kThemeIBeamCursor : kThemeArrowCursor);
    return noErr;
}

OSStatus installHandlers(_DocInfo* doc, WindowRef window) {
    EventTypeSpec cursor[] = {{kEventClassMouse, kEventMouseEntered}, {kEventClassMouse, kEventMouseExited}};
    EventTypeSpec close = {kEventClassWindow, kEventWindowClose};
    EventTypeSpec update = {kEventClassCommand, kEventCommandUpdateStatus};
    EventTypeSpec process = {kEventClassCommand, kEventCommandProcess};
    // Each installation runs only if the one before it succeeded, so the first error is the one
    // returned and the later handlers are then absent.
    OSStatus status = InstallWindowEventHandler(window, NewEHUPP(doc, kitCursor), 2, cursor, doc, nullptr);
    if (status == noErr) status = InstallWindowEventHandler(window, NewEHUPP(doc, kitClose), 1, &close, doc, nullptr);
    if (status == noErr)
        status = InstallWindowEventHandler(window, NewEHUPP(doc, HandleCommandUpdateStatus), 1, &update, doc, nullptr);
    if (status == noErr) status = InstallWindowEventHandler(window, NewEHUPP(doc, kitCommand), 1, &process, doc, nullptr);
    return status;
}

OSStatus kitSetUp(_DocInfo* doc, WindowRef window) {
    // The record is cleared first, so nothing from an earlier window survives. The window must be
    // stored before the first KitControl call, which returns null without it.
    gKit = KitRecord{};
    gKit.window = window;
    gKitWindow = window;
    // The tab control doubles as a check that the nib holds the expected controls; the later calls
    // use it without testing for null.
    if (!KitControl(kKitLevelTabs)) return paramErr;
    OSStatus status = KitSetUpShared(window);
    if (status == noErr) status = KitSetUpLevel3(window);
    if (status == noErr) status = KitSetUpLevel2(window);
    if (status == noErr) status = KitSetUpLevel4(window);
    if (status != noErr) return status;
    SetControl32BitValue(KitControl(kKitLevelTabs), 1);
    KitSetStartChoices();
    gModelKit.strand = 1;
    gModelKit.amideAngle = 180;
    KitStartLevel3();
    KitStartLevel4();
    // Level 1 is the starting pane, so the other three are hidden and the tab value, the visible
    // pane and gModelKit.level all agree on 1.
    for (int level = 2; level <= 4; ++level)
        if (ControlRef pane = KitControl(kKitPanes[level])) HideControl(pane);
    ShowControl(KitControl(kKitPanes[1]));
    gModelKit.level = 1;
    gModelKit.bondKind = 1;
    gModelKit.atomType = 1;
    gModelKit.residue = gModelKit.element = gModelKit.group = gModelKit.ring = gModelKit.ligand = 0;
    gModelKit.base = 0;
    // Handlers go in last, so no kit command can arrive while the controls and choices are only
    // partly set.
    return installHandlers(doc, window);
}

// The window and view pointers go with the window; the library stays.
void forgetWindow() {
    // Library molecules may still point at the kit's view. Those pointers are cleared while
    // gKit.view still holds the value to compare with, so this loop must stay ahead of the resets
    // below.
    if (const _MoleculeList* lib = gModelKitLibrary)
        for (int32_t i = 0; i < lib->count; ++i)
            if (lib->molecules[i]->view && lib->molecules[i]->view->glx == gKit.view) lib->molecules[i]->view->glx = nullptr;
    ForgetModelKitLibraryView(gKit.view);
    gKit.view = nullptr;
    gKit.viewControl = nullptr;
    gKit.window = nullptr;
    gKit.modal = nullptr;
    gKitWindow = nullptr;
}

OSStatus kitClosed(_DocInfo* doc, WindowRef) {
    // The pointers are dropped before the document is disposed of, so nothing reached during
    // disposal finds the old window through gKit.
    forgetWindow();
    return DisposeDocument(&doc);
}

// A window disposed with its document (DisposeDocumentWindow) gets no
// closed callback.
void forgetDisposedWindow() {
    // The stored pointer is only looked up among the live windows here. Entry points call this
    // before they use gKitWindow or gKit.window.
    if (gKitWindow && !OVIsLiveWindow(gKitWindow)) forgetWindow();
}

}  // namespace

// ============================================================ shared helpers

ControlRef KitControl(SInt32 id) {
    forgetDisposedWindow();
    return gKit.window ? GetControlByRefID(gKit.window, id) : nullptr;
}

SInt32 KitControlID(ControlRef control) {
    ControlID id = {0, 0};
    if (!control || GetControlID(control, &id) != noErr) return 0;
    return id.id;
}

// Gives a set of buttons radio behaviour, with the caller's pointer remembering the one that is
// on. Passing null for b turns the old button off and leaves none selected; passing the selected
// button again keeps it on.
void KitSelectButton(ControlRef* selected, ControlRef b) {
    if (*selected && *selected != b) SetControl32BitValue(*selected, 0);
    if (b && GetControl32BitValue(b) == 0) SetControl32BitValue(b, 1);
    *selected = b;
}

void KitEnsureAddMode() {
    if (GetCurrentMode() != 'Addf') switchMainMode('Addf');
}

void KitDetachView() { attachViewDrawable(false); }

void KitShowPicturePreview() {
    // The three preview functions keep this state at 0 for the picture, 1 for the 3-D view and 2
    // for the sequence box. Each shows its own control, hides the other two and sets the cursor
    // regions to match.
    gKit.previewState = 0;
    if (ControlRef well = KitControl(kKitPictureWell)) ShowControl(well);
    if (gKit.viewControl && IsControlVisible(gKit.viewControl)) {
        HideControl(gKit.viewControl);
        // Hiding the control does not stop the OpenGL context from presenting into the window, so
        // the drawable is detached with it.
        attachViewDrawable(false);
    }
    ControlRef box = KitControl(kKitSequenceBox);
    if (box && IsControlVisible(box)) {
        HideControl(box);
        // Focus is cleared with the box, so that typing does not go on into a hidden control.
        ClearKeyboardFocus(gKit.window);
    }
    if (box) ManageControlAreaCursor(gKit.window, box, kKitSequenceBox, nullptr, false);
    if (gKit.viewControl) ManageControlAreaCursor(gKit.window, gKit.viewControl, kKitView, nullptr, false);
}

void KitShow3DPreview() {
    gKit.previewState = 1;
    if (gKit.viewControl) {
        Rect bounds;
        GetControlBounds(gKit.viewControl, &bounds);
        // The drawable is attached before the view is fitted to the control's bounds and shown;
        // the redraw is requested last, once the view is in place.
        attachViewDrawable(true);
        AdjustGLXHIView(gKit.view, &bounds, &bounds);
        ShowControl(gKit.viewControl);
        ManageControlAreaCursor(gKit.window, gKit.viewControl, kKitView, nullptr, true);
        if (gKit.view) InvalGLXView(gKit.view);
    }
    ControlRef box = KitControl(kKitSequenceBox);
    if (box && IsControlVisible(box)) {
        HideControl(box);
        ClearKeyboardFocus(gKit.window);
    }
    if (box) ManageControlAreaCursor(gKit.window, box, kKitSequenceBox, nullptr, false);
    if (ControlRef well = KitControl(kKitPictureWell)) HideControl(well);
}

void KitShowSequencePreview() {
    gKit.previewState = 2;
    ControlRef box = KitControl(kKitSequenceBox);
    // Without the box the function stops here, with the state already at 2 and the other previews
    // left as they were.
    if (!box) return;
    ShowControl(box);
    if (gKit.viewControl && IsControlVisible(gKit.viewControl)) {
        HideControl(gKit.viewControl);
        attachViewDrawable(false);
    }
    if (ControlRef well = KitControl(kKitPictureWell)) HideControl(well);
    ManageControlAreaCursor(gKit.window, box, kKitSequenceBox, nullptr, true);
    if (gKit.viewControl) ManageControlAreaCursor(gKit.window, gKit.viewControl, kKitView, nullptr, false);
    // The box is made visible and active before it is given the focus, because a hidden or
    // disabled control cannot take typing.
    ActivateControl(box);
    SetKeyboardFocus(gKit.window, box, kControlEditTextPart);
}

void KitShowPicture(int id, const std::string& caption) {
    // The ID and caption are stored even when there is no well to draw in, so ModelKitShownPicture
    // still reports the last request.
    gKit.pictureID = id;
    gKit.caption = caption;
    ControlRef well = KitControl(kKitPictureWell);
    if (!well) return;
    HIImageViewSetImage(well, composePicture(well, caption));
    Draw1Control(well);
}

// ============================================================ interface

OSStatus ModelKitInitDocument(_DocInfo* doc, const void*) {
    // Only the callbacks are registered here. The window does not exist for this code until
    // kitSetUp receives it.
    doc->setUp = kitSetUp;
    doc->closed = kitClosed;
    return noErr;
}

int IsModelKitVisible(WindowRef* window) {
    forgetDisposedWindow();
    if (window) *window = gKitWindow;
    // A latently visible window, one the system has hidden while the application is in the
    // background, also counts as visible.
    return gKitWindow && (IsWindowVisible(gKitWindow) || IsWindowLatentVisible(gKitWindow, nullptr)) ? 1 : 0;
}

void ShowModelKit() {
    forgetDisposedWindow();
    // A kit that was closed is only hidden, so it is shown again with its choices intact. A new
    // window is built only when none exists.
    if (gKitWindow) {
        ShowWindow(gKitWindow);
        SelectWindow(gKitWindow);
        return;
    }
    // The local variable is not kept; kitSetUp is what records the window in gKitWindow and gKit.
    WindowRef window = nullptr;
    NewDocumentNibWindow('FRAG', &window, true, nullptr, CFSTR("ModelKit"), CFSTR("ModelKit"));
}

void HideModelKit() {
    forgetDisposedWindow();
    if (gKitWindow && IsWindowVisible(gKitWindow)) HideWindow(gKitWindow);
}

int BuildModeLevel() { return gModelKit.level; }

void HiliteModelKitBuildButtons(int off) {
    int level = gModelKit.level;
    if (level < 1 || level > 4) return;
    ControlRef pane = KitControl(kKitPanes[level]);
    if (!pane) return;
    if (off) DeactivateControl(pane);
    else ActivateControl(pane);
}

void ShowModelKitModalButtons(WindowRef window, bool show, bool redraw) {
    if (!window) return;
    // The row is looked up in the window passed in, not through KitControl, so the function also
    // works for a window that is not the recorded kit.
    ControlRef row = GetControlByRefID(window, kKitModalGroup);
    if (show) {
        if (row) ShowControl(row);
        SizeWindow(window, kKitWidth, kKitHeightWithModal, redraw);
    } else {
        if (row) HideControl(row);
        SizeWindow(window, kKitWidth, kKitHeightWithoutModal, redraw);
        // Hiding the row forgets the selected modal button, but only for the kit's own window. The
        // button's value is not changed here.
        if (window == gKit.window) gKit.modal = nullptr;
    }
}

void SetModelKitModalButtons(OSType mode) {
    // Any other mode, such as 'Addf', maps to 0 and so clears the selection. Turning the old
    // button off is left to ClearModelKitModalButtons.
    SInt32 id = mode == 'Mbnd' ? 1500 : mode == 'Bbnd' ? 1510 : mode == 'Mnmz' ? 1520 : mode == 'Dele' ? 1530 : 0;
    ControlRef b = id ? KitControl(id) : nullptr;
    if (!b) {
        gKit.modal = nullptr;
        return;
    }
    gKit.modal = b;
    if (GetControl32BitValue(b) == 0) SetControl32BitValue(b, 1);
}

void ClearModelKitModalButtons() {
    if (gKit.modal) SetControl32BitValue(gKit.modal, 0);
    gKit.modal = nullptr;
}

void EnableModelKitModalButtons() {
    // During a minimization the buttons keep their present state, so the one that can cancel it is
    // not changed from here.
    if (!IsModelKitVisible(nullptr) || isMinimizerRunning()) return;
    _MoleculeView* view = GetCurrentMoleculeView();
    if (!view || !view->molecule) return;
    // The modal commands need something to work on, so an empty molecule disables all four buttons
    // and, at level 3, the terminate button.
    const bool atoms = view->molecule->main && view->molecule->main->centreCount > 0;
    for (SInt32 id : {1500, 1510, 1520, 1530}) {
        ControlRef b = KitControl(id);
        if (!b) continue;
        if (atoms && !IsControlActive(b)) ActivateControl(b);
        if (!atoms) DeactivateControl(b);
    }
    if (ControlRef term = gModelKit.level == 3 ? KitControl(3860) : nullptr) {
        if (atoms) ActivateControl(term);
        else DeactivateControl(term);
    }
}

void ModelKitReadControls() {
    forgetDisposedWindow();
    if (!gKit.window) return;
    if (gModelKit.level == 3) ModelKitGetPeptideAngles();
    if (gModelKit.level == 4) ModelKitGetNucleotideAngles();
    ControlRef box = KitControl(kKitSequenceBox);
    ControlRef check = KitControl(gModelKit.level == 4 ? 2740 : 3750);
    // Levels 3 and 4 have separate check boxes. At levels 1 and 2 the flag becomes false, even if
    // the box looked up is ticked.
    gModelKit.sequenceChecked = (gModelKit.level == 3 || gModelKit.level == 4) && check && GetControl32BitValue(check);
    // The text is cut to fit the buffer and is always terminated; a missing box gives an empty
    // string.
    std::snprintf(gModelKit.sequenceText, sizeof gModelKit.sequenceText, "%s", box ? OVControlText(box).c_str() : "");
    // The kind is at least 1, so a control value of 0 reads as 1. Without the control the earlier
    // value stays.
    if (ControlRef kind = KitControl(2720)) gModelKit.strandKindValue = std::max<SInt32>(1, GetControl32BitValue(kind));
}

void ModelKitReleaseTerminateButton() {
    if (ControlRef term = KitControl(3860)) {
        // Both the value and the pressed highlight are reset, so the button neither stays on nor
        // looks held down.
        SetControl32BitValue(term, 0);
        HiliteControl(term, kControlNoPart);
    }
}

int ModelKitPreviewState() { return gKit.previewState; }

int ModelKitShownPicture(std::string* caption) {
    if (caption) *caption = gKit.caption;
    return gKit.pictureID;
}

_glx* ModelKitGLX() { return gKit.view; }
