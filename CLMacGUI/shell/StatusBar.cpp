// The main window's status area: binding, layout, texts and control states.
#include "CLMacGUI/shell/StatusBar.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "CLMacGUI/shell/Constraints.h"
#include "CLMacGUI/shell/GLXPickModes.h"
#include "CLMacGUI/documents/IoHooks.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/TextHelpers.h"
#include "CLMacGUI/formats/windows/MiniDBBrowser.h"
#include "CLMacGUI/model/DocumentRecords.h"
#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/model/CheckSymmetry.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/ReactionArrows.h"
#include "CLMacGUI/shell/Alerts.h"
#include "CLMacGUI/shell/Animator.h"
#include "CLMacGUI/shell/KeyFilters.h"
#include "CLMacGUI/shell/MainWindow.h"
#include "CLMacGUI/shell/OutputWindow.h"
#include "CLMacGUI/shell/Modes.h"
#include "CLMacGUI/shell/WindowHelpers.h"
#include "CLMacGUI/MacGLX/OpenGL/GLXPickStack.h"
#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "platform/carbon/dialogs/Drag.h"
#include "platform/cf/CFInternal.h"
#include "platform/carbon/qd/QDCanvas.h"
#include "platform/carbon/qd/QDFonts.h"
#include "platform/carbon/qd/QDThemeText.h"
#include "platform/carbon/ui/Nib.h"

namespace {

// Drag record of the info text: a drag of its measurement formula starts
// only while enabled.
struct InfoDragRec {
    uint8_t enabled;
    ControlRef control;
};

// One instance, gStatus, serves the loaded window. A control's place in the array is its nib ID
// less kStatusFirstControlID, so the plain numbers passed to control() throughout are those
// offsets. Slot 12 is the exception: standListPopup swaps the popups of lists in and out of it,
// and nibPopup keeps the control that was loaded there.
struct StatusBarControls {
    WindowRef window;
    ControlRef root;
    ControlRef controls[kStatusControlCount];
    ControlRef nibPopup;      // control 12 as loaded
    int32_t infoState;        // -1 until loaded
    int32_t numericState;     // 0 inactive, 1 navigation filter, 2 numeric filter
    int32_t constrained;
    InfoDragRec drag;
    StatusWidths widths;
    const _MoleculeView* shown;  // the view StatusBarSetMoleculeView showed last; not owned, only compared
};
// The infoState of -1 marks the time before the first SetInfoControlsState. Resetting with empty
// braces would leave 0 there, so both loading and unloading put the -1 back by hand.
StatusBarControls gStatus = {nullptr, nullptr, {}, nullptr, -1, 0, 0, {0, nullptr}, {120, 120, 85, 50}, nullptr};

// Gives null for an index outside the array and for a bar that is not loaded. The helpers below
// test for that, so calls made before loading or after unloading change nothing.
ControlRef control(StatusControlIndex i) {
    return i >= 0 && i < kStatusControlCount ? gStatus.controls[i] : nullptr;
}

void show(StatusControlIndex i, bool visible) {
    if (ControlRef c = control(i)) SetControlVisibility(c, visible, true);
}

void activate(StatusControlIndex i, bool on) {
    if (ControlRef c = control(i)) {
        if (on)
            ActivateControl(c);
        else
            DeactivateControl(c);
    }
}

void setValue(StatusControlIndex i, SInt32 value) {
    if (ControlRef c = control(i)) SetControl32BitValue(c, value);
}

// The numeric field's filter: Enter or Return hands the typed value to the
// measuring code; number characters pass; anything else beeps.
ControlKeyFilterResult numericFilter(ControlRef field, SInt16*, SInt16* charCode, EventModifiers*) {
    // Enter (3) and Return (13) are blocked after their text is handed on, so the field does not
    // receive the key as input. The mode index goes along because the value is processed for the
    // current mode.
    int c = *charCode;
    if (c == 3 || c == 13) {
        char text[64] = "";
        if (GetNumericAnswerText(text, sizeof text) == noErr)
            ProcessNumericTextData(GetControlOwner(field), text, GetCurModeIndex());
        return kControlKeyFilterBlockKey;
    }
    // Besides number characters this lets through backspace (8), tab (9) and the arrow keys (28 to
    // 31). strchr also matches the terminating zero of its string, so a character code of 0 enters
    // this branch too; the return below turns that case into a blocked key.
    if (c == 8 || c == 9 || (c >= 28 && c <= 31) || std::strchr("+-.Ee", c) || (c >= '0' && c <= '9'))
        return c ? kControlKeyFilterPassKey : kControlKeyFilterBlockKey;
    OVringbell();
    return kControlKeyFilterBlockKey;
}

// The width of a list's title: its popup's best width when last measured
// (CalcMoleculeListMaxLegendWidth), 0 for a list without a popup.
int32_t listTitleWidth(const _MoleculeList* list);

// The widest list title of the main view (at least 85, at most 250).
int32_t widestListTitle() {
    // A list without a popup counts as 0 and cannot lower the result. Titles of 60 and 130 give
    // 130, a title of 300 is cut to 250, and with no lists the answer is 85.
    int32_t widest = 85;
    if (MolEntityPools* pools = GetMainMEPPtr())
        for (int32_t i = 0; i < pools->listCount; ++i) widest = std::max(widest, listTitleWidth(pools->lists[i]));
    return std::min(widest, int32_t(250));
}

// Each list of the main view owns a popup of its members' names, made from
// 'CNTL' 1141; the one of the current view's list stands in the status bar
// as control 12 (the nib's own popup, hidden, when the view has no list).
struct ListPopup {
    ControlRef popup = nullptr;
    int32_t width = 0;   // its best width when last measured
    bool stale = false;  // its items no longer match the list
};
// The lists are keys by address and are not owned here. hearListNews has to drop the entry when a
// list goes, or a later list at the same address would find the old popup. References to entries
// stay valid while other entries are added.
std::unordered_map<const _MoleculeList*, ListPopup>& listPopups() {
    static std::unordered_map<const _MoleculeList*, ListPopup> popups;
    return popups;
}
// Not null while a refresh is waiting to run, which lets hearListNews start a single timer for a
// whole run of changes.
EventLoopTimerRef gRefreshTimer = nullptr;

// The best width of a popup: its widest item with the arrow and margins.
int32_t popupBestWidth(ControlRef popup) {
    // Measures the text of the items, not the control, so the menu must be filled first. The 30 is
    // added even when there is no menu or no text: a widest name of 70 gives 100, an empty menu
    // gives 30.
    MenuRef menu = popup ? GetControlPopupMenuHandle(popup) : nullptr;
    const OVFontSpec smallBold = {systemFont, 1, 10};
    int32_t widest = 0;
    for (MenuItemIndex k = 1; menu && k <= CountMenuItems(menu); ++k) {
        CFStringRef text = nullptr;
        if (CopyMenuItemTextAsCFString(menu, k, &text) != noErr || !text) continue;
        widest = std::max(widest, int32_t(OVMeasureText(smallBold, OVCFStringUTF8(text).c_str())));
        CFRelease(text);
    }
    return widest + 30;
}

// The list's names as the popup's items, its current member marked.
void fillListPopup(const _MoleculeList* list, ControlRef popup) {
    // Rebuilds the items from scratch in the menu the popup already has, and makes a menu if it
    // has none. Item k stands for member k - 1, and the hit handler and the selection code both
    // count on that.
    MenuRef menu = GetControlPopupMenuHandle(popup);
    if (!menu) menu = AddMenuToControl(popup);
    if (!menu) return;
    DeleteMenuItems(menu, 1, CountMenuItems(menu));
    for (int32_t i = 0; i < list->count; ++i) {
        const char* name = list->molecules[i] && list->molecules[i]->name ? list->molecules[i]->name : "";
        // A name that is not valid UTF-8 gives no string. An empty item is then added instead of
        // skipping the member, because a skipped one would shift the items after it away from
        // their members.
        CFStringRef text = CFStringCreateWithCString(nullptr, name, kCFStringEncodingUTF8);
        AppendMenuItemTextWithCFString(menu, text ? text : CFSTR(""), 0, 0, nullptr);
        if (text) CFRelease(text);
    }
    SetControl32BitMaximum(popup, CountMenuItems(menu));
    // The old value belongs to the items just deleted, so it is dropped before the current member
    // is marked. If list->current is out of range the next call marks nothing and no member
    // appears chosen.
    SetControl32BitValue(popup, 0);
    SetPopupControlItemSelected(popup, list->current + 1);
}

// The list of the current view, or null.
_MoleculeList* currentList() {
    _MoleculeView* view = GetCurrentMoleculeView();
    return view ? view->list : nullptr;
}

// Makes member `index` of the list current in the list and in its view.
void showListMember(_MoleculeList* list, int32_t index) {
    // An index out of range, an empty slot or a molecule without a view leaves everything as it
    // was. This also catches the -1 that listPopupHit computes when the popup's value is 0.
    if (index < 0 || index >= list->count || !list->molecules[index]) return;
    _MoleculeView* view = list->molecules[index]->view;
    if (!view) return;
    _MoleculeView* current = GetCurrentMoleculeView();
    // A member that has not been on screen may have no drawing view yet. It takes the one of the
    // view shown now, or the main one, since InvalGLXView below needs it.
    if (!view->glx) view->glx = current && current->glx ? current->glx : GetMainGLX();
    // Set before StatusBarSetMoleculeView, which reads list->current to mark the popup item and to
    // place the slider. Set afterwards, both would still show the former member.
    list->current = index;
    setCurrentMoleculeView(view);
    StatusBarSetMoleculeView(view);
    SetOrvantaMainWindowName(view->molecule);
    InvalGLXView(view->glx);
}

// A list popup's choice: that molecule becomes current. The nib's popup
// (no data) speaks for the current view's list.
OSStatus listPopupHit(EventHandlerCallRef, EventRef event, void* data) {
    ControlRef popup = nullptr;
    GetEventParameter(event, kEventParamDirectObject, typeControlRef, nullptr, sizeof popup, nullptr, &popup);
    // The popups made by addMoleculeListPopupMenu carry their list as handler data, so a choice
    // goes to the list that owns the popup even if another list is current.
    _MoleculeList* list = data ? static_cast<_MoleculeList*>(data) : currentList();
    if (!list || !popup) return noErr;
    // Menu items count from 1 and members from 0, so item 3 chooses member 2.
    const int32_t chosen = GetControl32BitValue(popup) - 1;
    if (chosen != list->current) showListMember(list, chosen);
    return noErr;
}

// The popup that stands as control 12: the old one is hidden, the new one
// takes its bounds and is shown unless it is the nib's.
void standListPopup(ControlRef popup) {
    ControlRef old = gStatus.controls[12];
    if (!popup || popup == old) return;
    if (old) {
        // The bounds must come from the popup standing now, since a popup that was hidden during a
        // layout was not moved by it. ResizeGeomStatusControls places only the control in slot 12.
        Rect b;
        GetControlBounds(old, &b);
        SetControlBounds(popup, &b);
        SetControlVisibility(old, false, true);
    }
    gStatus.controls[12] = popup;
    SetControlVisibility(popup, popup != gStatus.nibPopup, true);
}

// The slider let go at a value (or set without tracking) shows that member.
OSStatus sliderHit(EventHandlerCallRef, EventRef, void*) {
    // The slider's value is the member's index from 0. As the slider already holds the value
    // passed, the call below changes the list's member and then returns without setting the slider
    // again.
    if (ControlRef slider = control(9)) SetAnimControlSliderValue(GetControl32BitValue(slider));
    return noErr;
}

void refreshStalePopups(EventLoopTimerRef, void*) {
    // Cleared before the refresh, so that a list change heard while it runs can start a new timer.
    gRefreshTimer = nullptr;
    StatusBarRefreshListPopups();
}

int32_t listTitleWidth(const _MoleculeList* list) {
    auto found = listPopups().find(list);
    return found != listPopups().end() ? found->second.width : 0;
}

// The documents' news of lists: popups made and disposed with the lists of
// the main view; changed members refresh the popup once the present
// command is done (a list being read changes thousands of times).
void hearListNews(_MoleculeList* list, ListNews news) {
    // A list outside the main view's pools gets no popup here. For changed members the entry is
    // just flagged; the rebuilding waits for the timer, whose delay of 0 lets it run when control
    // returns to the event loop.
    switch (news) {
    case kListMade:
        if (list->pools && list->pools == GetMainMEPPtr()) addMoleculeListPopupMenu(list);
        break;
    case kListGone: deleteMoleculeListPopupMenu(list); break;
    case kListMembersChanged: {
        auto found = listPopups().find(list);
        if (found == listPopups().end()) break;
        found->second.stale = true;
        if (!gRefreshTimer)
            InstallEventLoopTimer(GetMainEventLoop(), 0, 0, refreshStalePopups, nullptr, &gRefreshTimer);
        break;
    }
    case kListCurrentChanged:
        if (list == currentList()) showListMember(list, list->current);
        break;
    }
}

// The documents tell their news of lists to `listener` (null: to nobody).
void setListNewsListener(void (*listener)(_MoleculeList*, ListNews)) {
    // The hooks are read, altered in one field and written back as a whole, so the other hooks
    // keep their values.
    OVIoHooks hooks = OVGetIoHooks();
    hooks.listNews = listener;
    OVSetIoHooks(hooks);
}

// The list animation controls for a molecule: active for a list of several
// molecules that is not shown together, in the plain or measuring state.
void updateListAnimationControls(_Molecule* molecule) {
    _MoleculeList* list = molecule && molecule->view ? molecule->view->list : nullptr;
    if (list && list->count > 1) {
        // Depends on gStatus.infoState, so this has to run after a state change is stored, as
        // SetInfoControlsState does. A list shown together keeps its controls inactive because
        // there is no single member to step through.
        bool on = !list->multiple && (gStatus.infoState == kInfoMeasure || gStatus.infoState == kInfoPlain);
        // With the members shown together the molecule passed in decides which one counts as
        // current. A molecule that is not found in the list leaves the index alone.
        if (list->multiple) {
            int32_t index = GetListIndexForMolecule(list, molecule);
            if (index >= 0) list->current = index;
        }
        SetPlayPauseState(list->animate > 0 ? 1 : 0);
        if (ControlRef slider = control(9)) {
            // The slider runs from 0 to count - 1, so a list of 5 gives a maximum of 4. A negative
            // current index is shown as 0 without changing the list.
            SetControl32BitMaximum(slider, list->count - 1);
            SetControl32BitValue(slider, std::max(list->current, int32_t(0)));
        }
        for (StatusControlIndex i : {5, 6, 9, 8, 7}) activate(i, on);
        return;
    }
    // A list of one member, or none, has nothing to play. Its animate value is cleared along with
    // the button, so the two agree.
    if (list) list->animate = 0;
    SetPlayPauseState(0);
    if (ControlRef slider = control(9)) {
        SetControl32BitMaximum(slider, 0);
        SetControl32BitValue(slider, 0);
    }
    for (StatusControlIndex i : {5, 6, 7, 8, 9}) activate(i, false);
}

// Lays controls out in two rows of 30 pixels. ltr and rtl keep a gap of 5, centre the control in
// its row and return the edge where the next one starts, so calls can be chained. A missing
// control returns x unchanged and the row closes up over it. A negative width keeps the control's
// own width.
struct Placer {
    int areaTop;
    int areaLeft;
    int areaRight;
    // Row 1 or 2; returns the right edge (left-to-right) or left edge.
    int ltr(StatusControlIndex i, int row, int x, int width = -1) {
        ControlRef c = control(i);
        if (!c) return x;
        Rect b;
        GetControlBounds(c, &b);
        int h = b.bottom - b.top, w = width >= 0 ? width : b.right - b.left;
        // A control 20 high in row 2 of an area starting at 400 gets top 400 + 30 + 5 + 1 = 436.
        int top = areaTop + (row - 1) * 30 + (30 - h) / 2 + 1;
        Rect n = {short(top), short(x + 5), short(top + h), short(x + 5 + w)};
        SetControlBounds(c, &n);
        return n.right;
    }
    int rtl(StatusControlIndex i, int row, int x, int width = -1) {
        ControlRef c = control(i);
        if (!c) return x;
        Rect b;
        GetControlBounds(c, &b);
        int h = b.bottom - b.top, w = width >= 0 ? width : b.right - b.left;
        int top = areaTop + (row - 1) * 30 + (30 - h) / 2 + 1;
        // Here x is the right limit: with x = 600 and a width of 16 the control spans 579 to 595,
        // and 579 is returned for the neighbour on its left.
        Rect n = {short(top), short(x - 5 - w), short(top + h), short(x - 5)};
        SetControlBounds(c, &n);
        return n.left;
    }
    int left(StatusControlIndex i) {
        Rect b {};
        if (ControlRef c = control(i)) GetControlBounds(c, &b);
        return b.left;
    }
    int right(StatusControlIndex i) {
        Rect b {};
        if (ControlRef c = control(i)) GetControlBounds(c, &b);
        return b.right;
    }
};

// Static texts are UTF-8 here (the mode prompts hold an ellipsis).
// The main view registers the measurement's formula (BuildModeFormula).
InfoDragFormulaProc gFormulaProc = nullptr;
constexpr FlavorType kFormulaFlavor = 'COL ';
constexpr int kFormulaSize = 1024;

// The drag was given this flavor without data, so the receiver's request ends up here and the
// formula is built at that moment. A receiver asking for another type, or a measurement that has
// gone meanwhile, gets an error instead of data.
OSErr sendFormula(FlavorType type, void*, DragItemRef item, DragRef drag) {
    if (type != kFormulaFlavor || !gFormulaProc) return badDragFlavorErr;
    char formula[kFormulaSize] = "";
    int length = gFormulaProc(formula, sizeof formula);
    if (length <= 0) return cantGetFlavorErr;
    return SetDragItemFlavorData(drag, item, type, formula, Size(length) + 1, 0);
}

OSStatus infoTextClick(EventHandlerCallRef, EventRef event, void*) {
    // Just the mouse position is filled in; the other fields stay zero. When no drag can start,
    // StatusBarInfoTextDrag returns eventNotHandledErr, and passing that on lets the click reach
    // the control's ordinary handling.
    EventRecord record {};
    GetEventParameter(event, kEventParamMouseLocation, typeQDPoint, nullptr, sizeof record.where, nullptr,
                      &record.where);
    return StatusBarInfoTextDrag(&record);
}

void setStaticText(ControlRef c, const char* text, int32_t length) {
    // The copy supplies the terminating zero that the CFString call needs, as the text is given by
    // its length. Bytes that are not valid UTF-8 are read as Mac Roman, so such a text still
    // appears.
    std::string t(text, size_t(length));
    CFStringRef s = CFStringCreateWithCString(nullptr, t.c_str(), kCFStringEncodingUTF8);
    if (!s) s = CFStringCreateWithCString(nullptr, t.c_str(), kCFStringEncodingMacRoman);
    SetControlData(c, kControlEntireControl, kControlStaticTextCFStringTag, sizeof s, &s);
    if (s) CFRelease(s);
}

}  // namespace

// Shares out the window width W among prompt, info text, list popup and database name; L is the
// widest list title. Up to 448 the widths are fixed. For W = 900 and L = 85, the spare (900 - 758)
// / 2 = 71 makes the info 271 and the prompt 421, the popup gets 85 and the database 900 - 85 -
// 424 = 391.
StatusWidths ComputeStatusWidths(int32_t W, int32_t L) {
    L = std::clamp(L, 85, 250);
    StatusWidths s;
    if (W <= 448) return StatusWidths {120, 120, 85, 50};
    s = StatusWidths {350, 200, 120, 54};
    if (W > 757) {
        int32_t e = (W - 758) / 2;
        s.info = 200 + e;
        // Above 757 the prompt and info text grow by the same amount. Below that the prompt gives
        // way first: at W = 559 it gets 559 - 408 = 151 while the info text keeps 200. Once the
        // prompt is down to 120 the info text shrinks as well.
        s.prompt = 350 + e;
    } else if (W - 408 > 120) {
        s.prompt = W - 408;
    } else {
        s.prompt = 120;
        s.info = std::max(W - 328, 120);
    }
    // The room left for the popup when the database name has its least width, 50. At W = 559 this
    // is 85, so a title of 100 gets a popup of 85; at W = 600 it is 126, the popup gets its 100
    // and the database name 600 - 100 - 424 = 76.
    int32_t c = W - 474;
    if (c > L) {
        s.database = W - L - 424;
        s.popup = L;
    } else {
        s.popup = c;
        s.database = 50;
    }
    return s;
}

ControlRef StatusBarControl(StatusControlIndex index) { return control(index); }

// Looks up the controls, installs their handlers and brings the bar into its plain state. The
// whole set must be present: one missing control ends the loading with resNotFound, and window is
// cleared so that layout and popup making do nothing.
OSStatus LoadStatusBarControls(_DocInfo*, WindowRef window) {
    gStatus = StatusBarControls {};
    gStatus.infoState = -1;
    gStatus.window = window;
    GetRootControl(window, &gStatus.root);
    for (int i = 0; i < kStatusControlCount; ++i) {
        gStatus.controls[i] = GetControlByRefID(window, kStatusFirstControlID + i);
        if (!gStatus.controls[i]) {
            gStatus.window = nullptr;
            return resNotFound;
        }
    }
    ControlFontStyleRec tautomer {};
    tautomer.flags = kControlUseFontMask | kControlUseForeColorMask;
    tautomer.font = -1;
    tautomer.foreColor[2] = 0xFFFF;
    SetControlFontStyle(control(29), &tautomer);
    // Must be kept before a list's popup takes slot 12, as standListPopup falls back to this
    // control when the view has no list. Its handler gets null data and so acts on the current
    // view's list.
    gStatus.nibPopup = control(12);
    // Static, like the other handler pointers here, so that loading the bar again reuses the one
    // already made.
    static EventHandlerUPP popupUPP = NewEventHandlerUPP(listPopupHit);
    EventTypeSpec hit = {kEventClassControl, kEventControlHit};
    if (control(12)) InstallControlEventHandler(control(12), popupUPP, 1, &hit, nullptr, nullptr);
    listPopups().clear();
    setListNewsListener(hearListNews);
    gStatus.drag = InfoDragRec {0, control(1)};
    // The action procedure runs while the slider is being dragged; the hit handler runs when it is
    // let go.
    static ControlActionUPP sliderUPP = NewControlActionUPP(TrackAnimControlSlider);
    static EventHandlerUPP sliderHitUPP = NewEventHandlerUPP(sliderHit);
    if (control(9)) {
        SetControlAction(control(9), sliderUPP);
        InstallControlEventHandler(control(9), sliderHitUPP, 1, &hit, nullptr, nullptr);
    }
    ManageControlAreaCursor(window, control(2), 1131, nullptr, true);
    // The controls keep the address of this record, not a copy. That works because gStatus is a
    // global whose contents are reset in place. The property's data is the pointer itself, hence
    // the size of a pointer.
    InfoDragRec* drag = &gStatus.drag;
    SetControlProperty(control(1), kOvPrSignature, 'DDiP', sizeof drag, &drag);
    SetControlReference(control(1), drag);
    ManageControlAreaCursor(window, control(1), 1130, drag, true);
    static EventHandlerUPP clickUPP = NewEventHandlerUPP(infoTextClick);
    EventTypeSpec click = {kEventClassControl, kEventControlClick};
    InstallControlEventHandler(control(1), clickUPP, 1, &click, nullptr, nullptr);
    show(13, false);
    show(22, false);
    activate(36, false);
    show(35, false);
    show(29, false);
    ResizeGeomStatusControls(window);
    SetMultipleState(0, nullptr);
    activate(10, false);
    activate(11, false);
    // These calls rely on infoState still being -1, which lets SetConstrainedState set the buttons
    // whatever they show now. After SetInfoControlsState below has stored the plain state, it
    // would return at once.
    SetConstrainedState(0);
    EnableConstrainButton(false);
    SetStatusBarControlText(22, -1, "Energy:");
    SetStatusBarControlText(23, -1, "Sym:");
    SetInfoControlsState(nullptr, kInfoPlain);
    return noErr;
}

// The listener goes first, so lists freed later send no news to a bar without controls. The
// waiting timer is removed too, since its refresh would otherwise run after the window is gone.
void UnloadStatusBarControls() {
    // The popups go with the window's controls.
    setListNewsListener(nullptr);
    listPopups().clear();
    if (gRefreshTimer) RemoveEventLoopTimer(gRefreshTimer);
    gRefreshTimer = nullptr;
    gStatus = StatusBarControls {};
    gStatus.infoState = -1;
}

OSStatus MainWindowMinWindowSize(EventHandlerCallRef, EventRef event, void*) {
    // A Point holds the vertical value first. At this least width of 559 ComputeStatusWidths has
    // 559 - 474 = 85 left for the list popup, the smallest title width it works with.
    Point size = {kStatusAreaHeight, 559};
    return SetEventParameter(event, kEventParamDimensions, typeQDPoint, sizeof size, &size);
}

void ResizeGeomStatusControls(WindowRef window) {
    // Moves controls without changing which of them are visible. Several share one place and rely
    // on the other functions to show one at a time. The order of the calls matters, because many
    // positions are read back from controls placed just before.
    if (!window || window != gStatus.window) return;
    Rect port;
    GetWindowPortBounds(window, &port);
    int W = port.right - port.left;
    // Kept for ResizeStatusIfTitleNeeds, which compares new titles with the popup width used here.
    gStatus.widths = ComputeStatusWidths(W, widestListTitle());
    const StatusWidths& w = gStatus.widths;
    Placer p {port.bottom - kStatusAreaHeight, 0, W};
    // Row 1, left to right.
    int x = p.ltr(0, 1, 0, w.prompt);
    x = p.ltr(14, 1, x);
    int afterInfo = p.ltr(1, 1, x, w.info);
    // These five start at the same place after the info text. That is possible because
    // SetInfoControlsState shows them in different states; a state showing two of them would draw
    // one over the other.
    for (StatusControlIndex i : {16, 20, 24, 25, 30}) p.ltr(i, 1, afterInfo);
    p.ltr(21, 1, p.right(20));
    p.ltr(31, 1, p.right(30));
    p.ltr(32, 1, p.right(31));
    // The added 5 cancels the gap that rtl leaves, so control 28 ends exactly at the right edge of
    // the prompt and lies over its end.
    p.rtl(28, 1, p.right(0) + 5);
    // Row 1, right to left.
    p.rtl(19, 1, W);
    // Shares the right end of the row with control 19, the other constrain button;
    // SetConstrainedState shows one and hides the other.
    p.rtl(18, 1, W);
    p.rtl(3, 1, p.left(18) - 5);
    // Starts 5 to the right of control 3's left edge, so the two overlap; no row of
    // SetInfoControlsState's table shows both.
    p.ltr(26, 1, p.left(3));
    p.rtl(2, 1, p.left(3));
    p.rtl(27, 1, p.left(2));
    // The separator between the rows.
    if (ControlRef sep = control(4)) {
        Rect b = {short(p.areaTop + 29), 0, short(p.areaTop + 30), short(W)};
        SetControlBounds(sep, &b);
    }
    // Row 2, left to right.
    p.ltr(10, 2, 0);
    p.ltr(11, 2, 0);
    int playFrom = p.right(11) + 10;
    p.ltr(5, 2, playFrom);
    // Placed over control 5, as the two take turns in SetPlayPauseState. The row goes on from the
    // edge of this one.
    x = p.ltr(6, 2, playFrom);
    x = p.ltr(9, 2, x);
    x = p.ltr(7, 2, x);
    x = p.ltr(8, 2, x);
    x = p.ltr(12, 2, x, w.popup);
    x = p.ltr(15, 2, x);
    p.ltr(36, 2, x);
    // Row 2, right to left.
    int left = p.rtl(17, 2, W - 14);
    left = p.rtl(23, 2, left);
    p.rtl(33, 2, left - 10, w.database);
    // The database name lies inside its frame, 1 pixel in at top and bottom and 5 at the sides, so
    // it has to be placed after the frame.
    if (ControlRef frame = control(33), name = control(34); frame && name) {
        Rect b;
        GetControlBounds(frame, &b);
        Rect inset = {short(b.top + 1), short(b.left + 5), short(b.bottom - 1), short(b.right - 5)};
        SetControlBounds(name, &inset);
    }
}

int SetStatusBarControlText(StatusControlIndex index, int32_t length, const char* text) {
    ControlRef c = control(index);
    if (!c) return index;
    if (!text) text = "";
    // A negative length means the whole string. Otherwise length bytes are read from text, which
    // then needs no terminating zero but must hold at least that many bytes.
    if (length < 0) length = int32_t(std::strlen(text));
    std::string t(text, size_t(length));
    switch (index) {
    case 2: SetControlData(c, kControlEditTextPart, kControlEditTextTextTag, Size(t.size()), t.data()); break;
    case 16: {
        CFStringRef title = CFStringCreateWithCString(nullptr, t.c_str(), kCFStringEncodingMacRoman);
        SetControlTitleWithCFString(c, title);
        if (title) CFRelease(title);
        break;
    }
    case 34: {
        CFStringRef s = CFStringCreateWithCString(nullptr, t.c_str(), kCFStringEncodingUTF8);
        // A database name that is not valid UTF-8 leaves the field empty; there is no second try
        // as Mac Roman here, unlike in setStaticText.
        if (!s) s = CFStringCreateWithCString(nullptr, "", kCFStringEncodingUTF8);
        SetControlData(c, kControlEntireControl, kControlStaticTextCFStringTag, sizeof s, &s);
        CFRelease(s);
        break;
    }
    case 0: case 1: case 3: case 13: case 17: case 22: case 23: case 27: case 29:
        setStaticText(c, t.data(), int32_t(t.size()));
        break;
    default: return 0;
    }
    // Redraws at once instead of waiting for an update event, so a text set in the middle of a
    // long command is seen. An index that takes no text has already returned.
    if (IsControlVisible(c)) Draw1Control(c);
    return 0;
}

// Returns 0, -1 for a control that is missing or not listed as having text, -2 without a buffer
// and -30591 when the text is longer than maximum. For indexes other than 16 a zero is written
// after the text, so the buffer needs maximum + 1 bytes; for 16 the caller must end the text
// itself.
int GetStatusBarControlText(StatusControlIndex index, int32_t maximum, char* buffer, int32_t* length) {
    ControlRef c = control(index);
    bool hasText = index == 2 || index == 16 || index == 0 || index == 1 || index == 3 || index == 13 ||
                   index == 17 || index == 22 || index == 23 || index == 27 || index == 29;
    if (!c || !hasText) return -1;
    if (!buffer) return -2;
    std::string text;
    if (index == 16) {
        CFStringRef title = nullptr;
        CopyControlTitleAsCFString(c, &title);
        char t[256] = "";
        if (title) {
            CFStringGetCString(title, t, sizeof t, kCFStringEncodingMacRoman);
            CFRelease(title);
        }
        text = t;
    } else {
        text = OVControlText(c);
    }
    // Set before the check against maximum, so a caller whose text did not fit still learns its
    // size.
    if (length) *length = int32_t(text.size());
    if (int32_t(text.size()) > maximum) return -30591;
    std::memcpy(buffer, text.data(), text.size());
    if (index != 16) buffer[text.size()] = 0;
    return 0;
}

void BlankAllInfoControls(WindowRef) {
    for (StatusControlIndex i : {0, 1, 2, 3, 27, 17, 29, 13}) SetStatusBarControlText(i, 0, "");
    SetConstrainedState(0);
    EnableConstrainButton(false);
}

int32_t GetInfoControlsState() { return gStatus.infoState; }

// Switches the set of controls beside the info text and returns the state that held before. Asking
// for the state already set does nothing, so the buttons are not reset by repeated calls.
int32_t SetInfoControlsState(_Molecule* molecule, int32_t state) {
    int32_t previous = gStatus.infoState;
    if (state == previous || !control(16) || !control(20) || !control(1)) return previous;
    SetNumericalEditState(0);
    const std::initializer_list<StatusControlIndex> all = {3, 2, 1, 16, 20, 21, 24, 25, 26, 27, 18, 19, 30, 31, 32};
    static const std::vector<StatusControlIndex> kShown[] = {
        {3, 2, 1, 18, 19},  // measure: the constrain buttons stay as they are
        {1, 16},       {3, 2, 1},     {3, 2, 1},    {20, 21, 1},
        {24, 1},       {25, 1},       {26, 27, 2, 1}, {30, 31, 32, 1},
    };
    // Each row of the table lists the controls visible in the state with that number; a number
    // outside the table uses row 0.
    const std::vector<StatusControlIndex>& shown = kShown[state >= 0 && state <= kInfoTautomers ? state : 0];
    for (StatusControlIndex i : all) {
        bool on = std::find(shown.begin(), shown.end(), i) != shown.end();
        if (state == kInfoMeasure || state > kInfoTautomers || state < 0) {
            if (i == 18 || i == 19) continue;
        }
        show(i, on);
    }
    if (state == kInfoMeasure || state > kInfoTautomers || state < 0) {
        if (previous == kInfoMeasure) SetConstrainedState(0);
        EnableConstrainButton(false);
    } else if (state == kInfoMinimize) {
        SetMinimizeState(0);
    }
    if (state == kInfoTransition) SetReactionButton(molecule);
    if (state == kInfoAlign) SetAlignButton(molecule);
    ControlFontStyleRec font {};
    font.flags = kControlUseFontMask | kControlUseJustMask;
    font.font = -2;
    font.just = state == kInfoPlain ? teFlushRight : teFlushDefault;
    SetControlFontStyle(control(1), &font);
    // Stored before the call below, which reads it to decide whether the animation controls are
    // active.
    gStatus.infoState = state;
    updateListAnimationControls(molecule);
    return previous;
}

void InitInfoMessage(int32_t modeIndex) {
    if (modeIndex <= 0 || modeIndex >= kModeCount) debugStr("Bad mode index passed into InitInfoMessage");
    const ModeInfo& mode = MainModeInfo[modeIndex];
    std::string info = std::string(mode.name) + " ";
    std::string prompt = mode.prompt;
    _MoleculeView* view = GetCurrentMoleculeView();
    _Molecule* molecule = view ? view->molecule : nullptr;
    _Structure* main = molecule ? molecule->main : nullptr;
    // With no atoms yet there is nothing to attach the fragment to, so the prompt asks for a click
    // in the window instead.
    if (modeIndex == 8 && (!main || main->centreCount == 0))
        prompt = "Click in the window to place the selected fragment.";
    if (modeIndex == 12) {
        // The count replaces the mode's name: with 3 of 12 atoms frozen the info text reads "3 of
        // 12 atoms frozen". Without a molecule both numbers are 0.
        int frozen = 0, count = main ? main->centreCount : 0;
        for (int i = 0; i < count; ++i)
            if (main->centres[i]->flags & kCenterFrozen) ++frozen;
        char text[64];
        std::snprintf(text, sizeof text, "%i of %i atoms frozen", frozen, count);
        info = text;
    }
    // An arrow whose head is still to be chosen.
    const _Transition* newest = molecule ? molecule->transitions : nullptr;
    if (modeIndex == 17 && newest && newest->sourceKind && !newest->shown)
        prompt = "Select atom, bond or SHIFT-click two atoms as head.";
    if (modeIndex == 18) {
        // The text before any label was added. Comparing lengths with it tells whether a dash is
        // due, so labels C1 and H3 come out as "C1-H3" after the mode's name, with no dash in
        // front.
        const std::string blank = info;
        for (int32_t i = 0; main && i < main->centreCount; ++i) {
            const _Center* c = main->centres[i];
            if (!c->alignMark) continue;
            if (info.size() > blank.size()) info += "-";
            info += c->label ? c->label : "";
        }
    }
    SetStatusBarControlText(0, -1, prompt.c_str());
    SetNumericalEditState(0);
    SetConstrainedState(0);
    EnableConstrainButton(false);
    SetStatusBarControlText(1, -1, info.c_str());
    for (StatusControlIndex i : {2, 3, 27}) SetStatusBarControlText(i, 0, "");
}

void AddPickStringToInfoBox(int32_t modeIndex, const char* text) {
    // Mode 1 and indexes outside the table leave the info text as it stands.
    if (modeIndex == 1 || modeIndex < 0 || modeIndex >= kModeCount) return;
    std::string info = MainModeInfo[modeIndex].name;
    if (text && *text) info += std::string(" ") + text;
    SetStatusBarControlText(1, -1, info.c_str());
}

void SetNumericalEditState(int32_t state) {
    ControlRef field = control(2);
    if (!field) return;
    ControlKeyFilterUPP filter = nullptr;
    if (state == 0) {
        // The focus is cleared only when the field was in use. Otherwise, with the field already
        // inactive, a call would take the keyboard from another control of the window.
        if (gStatus.numericState != 0 && gStatus.window) ClearKeyboardFocus(gStatus.window);
        DeactivateControl(field);
        gStatus.drag.enabled = 0;
        filter = gNavKeysOnlyFilter ? gNavKeysOnlyFilter : AppAcceptOnlyNavKeys;
    } else {
        ActivateControl(field);
        // State 2 accepts typed numbers; other nonzero states leave the field active for
        // navigation keys and are recorded as 1. The drag of the info text is switched on and off
        // together with the field.
        filter = state == 2 ? numericFilter : (gNavKeysOnlyFilter ? gNavKeysOnlyFilter : AppAcceptOnlyNavKeys);
        gStatus.drag.enabled = 1;
    }
    SetControlData(field, kControlEditTextPart, kControlEditTextKeyFilterTag, sizeof filter, &filter);
    gStatus.numericState = state == 0 ? 0 : (state == 2 ? 2 : 1);
}

int32_t GetNumericalEditState() { return gStatus.numericState; }

OSStatus GetNumericAnswerText(char* buffer, int32_t size) {
    ControlRef field = control(2);
    if (!field) return errUnknownControl;
    Size actual = 0;
    OSStatus status = GetControlData(field, kControlEditTextPart, kControlEditTextTextTag, size - 1, buffer, &actual);
    // One byte was held back for the ending zero. GetControlData reports the size of the full
    // text, which may be more than it copied, so the position of the zero is limited to the
    // buffer.
    if (status == noErr) buffer[std::min<Size>(actual, size - 1)] = 0;
    return status;
}

void SetConstrainedState(int32_t state) {
    // Apart from the first call during loading, the buttons change only in the measuring state. In
    // other states SetInfoControlsState has hidden both, and showing one would draw it over
    // another control.
    if (gStatus.infoState != kInfoMeasure && gStatus.infoState != -1) return;
    ControlRef notConstrained = control(18), constrained = control(19);
    if (!notConstrained || !constrained) return;
    bool showsConstrained = IsControlVisible(constrained) && !IsControlVisible(notConstrained);
    if ((state != 0) == showsConstrained && gStatus.infoState != -1) return;
    show(18, state == 0);
    show(19, state != 0);
    // Each button keeps a fixed value, 0 for 18 and 1 for 19; which of them is visible tells the
    // state.
    setValue(18, 0);
    setValue(19, 1);
    gStatus.constrained = state;
}

void EnableConstrainButton(bool on) {
    activate(18, on);
    activate(19, on);
}

void SetMinimizeState(int32_t state) {
    ControlRef button = control(16);
    if (!button) return;
    char title[8] = "";
    int32_t length = 0;
    GetStatusBarControlText(16, 4, title, &length);
    // Control 16's text comes without an ending zero, so it is added here. A title longer than 4
    // is not copied but still sets length: 8 letters give min(8, 4) = 4, title stays empty and
    // matches neither word below.
    title[std::min(length, int32_t(4))] = 0;
    if (state == 0) {
        if (!(IsControlVisible(button) && std::strcmp(title, "Stop") == 0)) {
            SetStatusBarControlText(16, -1, "Stop");
            show(16, true);
        }
    } else if (!(IsControlVisible(button) && std::strcmp(title, "More") == 0)) {
        // A nonzero state hides the button unless it is visible and reads "More".
        show(16, false);
    }
}

void SetQTCaptureIndicator(bool on) { show(28, on); }

void EnableSliderControls(bool on) {
    for (StatusControlIndex i : {5, 6, 7, 8, 9}) activate(i, on);
}

void SetMultipleState(int32_t state, _Molecule* molecule) {
    // Controls 10 and 11 lie in the same place, so exactly one is shown. Both get the same value,
    // 1 for members shown together and 0 otherwise.
    show(10, state == 1);
    show(11, state != 1);
    setValue(10, state == 1);
    setValue(11, state == 1);
    updateListAnimationControls(molecule);
}

void SetPlayPauseState(int32_t state) {
    ControlRef pause = control(6);
    // Besides saving a redraw, this keeps the window title from being set again each time
    // updateListAnimationControls repeats the same state.
    if (pause && (IsControlVisible(pause) != 0) == (state != 0)) return;  // already showing it
    show(5, state == 0);
    show(6, state != 0);
    _MoleculeView* view = GetCurrentMoleculeView();
    _Molecule* molecule = view ? view->molecule : nullptr;
    _MoleculeList* list = view ? view->list : nullptr;
    if (state != 0 && list && list->nameString && gMainWindow.window) {
        // While the list plays, the window carries the list's name.
        SetWindowTitleWithCFString(gMainWindow.window, list->nameString);
        CloseListOutputWindow(list);
    } else if (state == 0) {
        SetOrvantaMainWindowName(molecule);
    }
}

void EnableStatusBarDDItem(int item, bool on) {
    // Both items switch the same flag, the one SetNumericalEditState also sets, so the later call
    // of either decides.
    if (item == 0 || item == 1) gStatus.drag.enabled = on;
}

bool StatusBarDragEnabled() { return gStatus.drag.enabled != 0; }

void SetInfoDragFormulaProc(InfoDragFormulaProc proc) { gFormulaProc = proc; }

OSStatus StatusBarInfoTextDrag(const EventRecord* event) {
    ControlRef info = control(1);
    if (!info || !gStatus.drag.enabled || !gFormulaProc) return eventNotHandledErr;
    char probe[kFormulaSize];
    // The formula is built once before the drag begins. With nothing to drag the click is reported
    // as not handled and no drag is created.
    if (gFormulaProc(probe, sizeof probe) <= 0) return eventNotHandledErr;
    DragRef drag = nullptr;
    OSStatus status = NewDrag(&drag);
    if (status != noErr) return status;
    // Null data with size 0 promises the flavor; sendFormula supplies it on request and therefore
    // has to be set before the tracking starts.
    status = AddDragItemFlavor(drag, 1, kFormulaFlavor, nullptr, 0, 0);
    if (status == noErr) status = SetDragSendProc(drag, sendFormula, nullptr);
    if (status == noErr) {
        // The outline: the control's frame in global coordinates, inside the
        // window's content.
        Rect bounds, content;
        GetControlBounds(info, &bounds);
        GetWindowBounds(gStatus.window, kWindowContentRgn, &content);
        // Cuts the outline to the window. With the content's left edge at 100 and the control's at
        // -5, max(100, 95) gives 100. The frame below is not cut, as the image is placed by the
        // control's true position.
        Rect outline = {short(std::max<int>(content.top, content.top + bounds.top)),
                        short(std::max<int>(content.left, content.left + bounds.left)),
                        short(std::min<int>(content.bottom, content.top + bounds.bottom)),
                        short(std::min<int>(content.right, content.left + bounds.right))};
        const Rect frame = {short(content.top + bounds.top), short(content.left + bounds.left),
                            short(content.top + bounds.bottom), short(content.left + bounds.right)};
        // Without an image (no memory for its canvas) the drag still goes.
        // The image shows the formula's first token (its title).
        char token[kFormulaSize] = "";
        NDParseString(probe, token, sizeof token);
        SetDragTextImage(drag, token, frame, event ? event->where : Point{0, 0});
        status = TrackDrag(drag, event, &outline);
    }
    // Reached after success and failure alike, once the drag exists.
    DisposeDrag(drag);
    return status;
}

void SetStatusBarEnergy(_Molecule* molecule) {
    const _Energy* energy = molecule ? molecule->energies : nullptr;
    // When the molecule has more than one energy record the second one is shown, otherwise the
    // first.
    if (energy && energy->next) energy = energy->next;
    const char* text = energy && energy->displayText && energy->displayText[0] ? energy->displayText : " ";
    SetStatusBarControlText(13, -1, text);
}

// Showing the point group may run the symmetry analysis, which fills molecule->calc: it is started
// when the stored group is "---" or empty. The group is read again afterwards, and a blank is
// shown if it is still empty.
void SetStatusBarPointGroup(_Molecule* molecule) {
    if (!molecule) {
        SetStatusBarControlText(17, -1, " ");
        return;
    }
    // A molecule read from a file has not been analysed yet.
    if (std::strcmp(molecule->calc.pointGroup, "---") == 0 || !molecule->calc.pointGroup[0]) checkSymmetry(molecule, 1);
    const char* group = molecule->calc.pointGroup[0] ? molecule->calc.pointGroup : " ";
    SetStatusBarControlText(17, -1, group);
}

void SetReactionButton(_Molecule* molecule) { activate(24, molecule && molecule->transitions); }

void SetAlignButton(_Molecule* molecule) {
    bool marked = false;
    const _Structure* main = molecule ? molecule->main : nullptr;
    // Stops at the first marked atom, as one is enough to activate the button.
    for (int32_t i = 0; main && i < main->centreCount && !marked; ++i) marked = main->centres[i]->alignMark != 0;
    activate(25, marked);
}

// Brings the whole bar into line with a view, or with none when view is null. Callers that change
// list->current have to do so first, since the popup mark and the slider are taken from it here.
void StatusBarSetMoleculeView(_MoleculeView* view) {
    _Molecule* molecule = view ? view->molecule : nullptr;
    _MoleculeList* list = view ? view->list : nullptr;
    if (list && gStatus.window) {
        // A list made before the main window gets its popup now.
        if (!listPopups().count(list)) addMoleculeListPopupMenu(list);
        ListPopup& entry = listPopups()[list];
        // The flag can be missing for a list whose members changed without news, so the number of
        // items is compared with the list as well. A new layout is considered only when the refill
        // changed the popup's width.
        if (entry.stale || int32_t(CountMenuItems(GetControlPopupMenuHandle(entry.popup))) != list->count) {
            entry.stale = false;
            fillListPopup(list, entry.popup);
            if (CalcMoleculeListMaxLegendWidth(list)) ResizeStatusIfTitleNeeds(list);
        }
        SetPopupControlItemSelected(entry.popup, list->current + 1);
        standListPopup(entry.popup);
    } else {
        standListPopup(gStatus.nibPopup);
    }
    // Another molecule: the constrain button belonged to the picks of the
    // one before. The same one shown again (its name refreshed, its job's
    // results read) keeps the measurement that stands and its button.
    const bool measurementStands = view && view == gStatus.shown && ConstraintEditorNamesAtomsOf(view->molecule);
    if (!measurementStands) {
        SetConstrainedState(0);
        EnableConstrainButton(false);
    }
    // Stored after the comparison above; set earlier, every view would look like the one shown
    // before and keep its constrain button.
    gStatus.shown = view;
    SetDatabaseFieldsAndControls(molecule);
    // The mini browser shows what the database holds for the current
    // molecule.
    SetMiniDBBrowserFromSMILES(molecule ? static_cast<CNameCluster*>(molecule->nameDB.cluster) : nullptr);
    SetMultipleState(list && list->multiple ? 1 : 0, molecule);
    // The info fields follow the molecule now shown, not the one before.
    SetStatusBarPointGroup(molecule);
    SetStatusBarEnergy(molecule);
}

int addMoleculeListPopupMenu(_MoleculeList* list) {
    if (!list || !gStatus.window) return -1;
    // A list that already has a popup gets a new one in its place, so calling this twice leaves no
    // second control behind.
    deleteMoleculeListPopupMenu(list);
    ControlRef popup = GetNewPopupControl(gStatus.window);
    if (!popup || !AddMenuToControl(popup)) {
        if (popup) DisposeControl(popup);
        return -1;
    }
    static EventHandlerUPP hitUPP = NewEventHandlerUPP(listPopupHit);
    EventTypeSpec hit = {kEventClassControl, kEventControlHit};
    // The handler holds the bare list pointer, so the popup must be disposed before the list is
    // freed; the kListGone news sees to that.
    InstallControlEventHandler(popup, hitUPP, 1, &hit, list, nullptr);
    SetControlVisibility(popup, false, false);
    ListPopup& entry = listPopups()[list];
    entry.popup = popup;
    fillListPopup(list, popup);
    CalcMoleculeListMaxLegendWidth(list);
    // Only the current list's popup stands: a list made beside it (a
    // database search's, a playing mode's frames) keeps its own hidden.
    if (list == currentList() || gStatus.controls[12] == gStatus.nibPopup) standListPopup(popup);
    return 0;
}

int deleteMoleculeListPopupMenu(_MoleculeList* list) {
    auto found = listPopups().find(list);
    if (found == listPopups().end()) return 0;
    ControlRef popup = found->second.popup;
    // Erased before the current list is looked up below. If the list being deleted is the current
    // one it is then not found, and the nib's popup takes the place.
    listPopups().erase(found);
    // The popup standing goes: the current list's stands again (a list
    // made and freed meanwhile, as a database search's, took its place).
    if (popup == gStatus.controls[12]) {
        auto shown = listPopups().find(currentList());
        // Comes before DisposeControl, because standListPopup copies its bounds from the control
        // standing now, which is the one about to go.
        standListPopup(shown != listPopups().end() ? shown->second.popup : gStatus.nibPopup);
    }
    if (popup) DisposeControl(popup);
    return 0;
}

// Returns 1 when the width differs from the one remembered, which the callers take as the sign to
// check the layout. A list without a popup gives 0.
int CalcMoleculeListMaxLegendWidth(_MoleculeList* list) {
    auto found = listPopups().find(list);
    if (found == listPopups().end()) return 0;
    const int32_t width = popupBestWidth(found->second.popup);
    const bool changed = width != found->second.width;
    found->second.width = width;
    return changed ? 1 : 0;
}

int ResizeStatusIfTitleNeeds(_MoleculeList* list) {
    if (!gStatus.window) return 0;
    MolEntityPools* pools = GetMainMEPPtr();
    const int32_t lists = pools ? pools->listCount : 0;
    if (lists > 0) {
        const int32_t widest = widestListTitle();
        const int32_t popupWidth = gStatus.widths.popup;
        // Skips the layout when no title needs more than the least width, when this list is not
        // the widest, or when the gain or loss is 10 or less. With a popup of 120, a widest title
        // of 126 changes nothing, while 140 lays the bar out again.
        if (widest < 86 || listTitleWidth(list) < widest || std::abs(widest - popupWidth) <= 10 ||
            (widest > 250 && popupWidth >= 250))
            return 0;
    }
    ResizeGeomStatusControls(gStatus.window);
    return 1;
}

void StatusBarRefreshListPopups() {
    _MoleculeList* shown = currentList();
    // The calls in this loop must not add or remove entries, since that could invalidate the
    // iteration. Lists that are not current are refilled too, but the slider's maximum follows
    // just the one shown.
    for (auto& [list, entry] : listPopups()) {
        if (!entry.stale) continue;
        entry.stale = false;
        _MoleculeList* changed = const_cast<_MoleculeList*>(list);
        fillListPopup(changed, entry.popup);
        if (changed == shown) SetAnimControlSliderMaximum(std::max(changed->count - 1, int32_t(0)));
        if (CalcMoleculeListMaxLegendWidth(changed)) ResizeStatusIfTitleNeeds(changed);
    }
}

void SetAnimControlSliderValue(int32_t value) {
    _MoleculeList* list = currentList();
    // The member changes first. showListMember sets the slider as well, so after a successful
    // change the test below finds the value in place and returns.
    if (list && value >= 0 && value < list->count && value != list->current) showListMember(list, value);
    ControlRef slider = control(9);
    if (!slider || GetControl32BitValue(slider) == value) return;
    value = std::clamp(value, GetControl32BitMinimum(slider), GetControl32BitMaximum(slider));
    SetControl32BitValue(slider, value);
    const OSType mode = GetCurrentMode();
    if (mode == 'Angl' || mode == 'Dihd' || mode == 'Dist') {
        _MoleculeView* view = GetCurrentMoleculeView();
        // In the distance, angle and dihedral modes the marks and picks belong to a measurement
        // under way, so both are cleared and the mode's message starts afresh.
        if (view && view->molecule) clearAllMarked(view->molecule);
        if (view && view->glx) clearPickStack(view->glx);
        InitInfoMessage(GetCurModeIndex());
    }
}

void SetAnimControlSliderMaximum(int32_t n) {
    if (ControlRef slider = control(9)) SetControl32BitMaximum(slider, std::max(n, int32_t(1)));
}

namespace {

// The slider's molecule in the status bar: its popup item marked, the
// window titled with it, its point group and energy; without one the
// default title and blank info fields.
void showListMolecule(_MoleculeList* list, int32_t index) {
    // Works on whatever popup stands as control 12 and does not refill it, so the list passed has
    // to be the one that popup shows. An index without a molecule blanks the info fields.
    SetPopupControlItemSelected(control(12), index + 1);
    _Molecule* molecule = list && index >= 0 && index < list->count ? list->molecules[index] : nullptr;
    SetOrvantaMainWindowName(molecule);
    if (!molecule) {
        BlankAllInfoControls(gStatus.window);
        return;
    }
    SetStatusBarPointGroup(molecule);
    SetStatusBarEnergy(molecule);
}

}  // namespace

// A lighter way than StatusBarSetMoleculeView for frames that follow quickly: popup mark, point
// group, energy and slider are set, while the database fields and buttons stay as they are.
void SetSliderWhileAnimating(_Molecule* molecule, int32_t index) {
    SetPopupControlItemSelected(control(12), index + 1);
    SetStatusBarPointGroup(molecule);
    SetStatusBarEnergy(molecule);
    setValue(9, index);
}

int SetAnimDirection(int direction) {
    _MoleculeList* list = currentList();
    if (!list || (direction != 0 && direction != 1)) return 0;
    // The argument 0 means forward, stored as 1, and 1 means backward, stored as -1. The result is
    // 1 only if the list's direction changed.
    const int32_t wanted = direction == 1 ? -1 : 1;
    if (list->direction == wanted) return 0;
    list->direction = wanted;
    return 1;
}

void TrackAnimControlSlider(ControlRef slider, ControlPartCode part) {
    _glx* glx = GetMainGLX();
    _MoleculeView* current = GetCurrentMoleculeView();
    _MoleculeList* list = current ? current->list : nullptr;
    if (!glx || !list || !slider) return;
    SInt32 value = GetControl32BitValue(slider);
    if (part == kControlPageUpPart || part == kControlPageDownPart) {
        // A click beside the indicator moves by one member, not by a page. At either end it
        // returns before touching the slider. Parts other than these and the indicator are
        // ignored.
        value += part == kControlPageUpPart ? -1 : 1;
        if (value < GetControl32BitMinimum(slider) || value > GetControl32BitMaximum(slider)) return;
        SetControl32BitValue(slider, value);
    } else if (part != kControlIndicatorPart) {
        return;
    }
    // The sign tells which way the user dragged: from member 3 to value 5 the step is 2 and the
    // direction becomes forward. A step of 0 means the indicator moved without reaching another
    // member, so nothing is redrawn.
    const int32_t step = value - list->current;
    if (step == 0 || value < 0 || value >= list->count || !list->molecules[value]->view) return;
    ResetGLXPickState(glx);
    // The shown flag moves from the old view to the chosen one; leaving it set here would mark
    // both as shown.
    current->shown = 0;
    _MoleculeView* chosen = list->molecules[value]->view;
    if (!chosen->glx) chosen->glx = glx;
    setCurrentMoleculeView(chosen);
    chosen->shown = 1;
    SetAnimDirection(step > 0 ? 0 : 1);
    showListMolecule(list, value);
    DrawAnimationFrame(glx);
    FollowShownMolecule(chosen->molecule);
}

namespace {
int gPopupMenuCounter = 0;  // popup menus get ids 7000, 7001, ... and never reuse one
}  // namespace

ControlRef GetNewPopupControl(WindowRef window) {
    ControlRef popup = GetNewControl(1141, window);
    if (!popup) return nullptr;
    ControlFontStyleRec font {};
    font.flags = kControlUseFontMask;
    font.font = -2;
    SetControlFontStyle(popup, &font);
    // The new popup starts with the bounds of the one standing now, so it is in place even before
    // the next layout.
    if (ControlRef current = control(12)) {
        Rect b;
        GetControlBounds(current, &b);
        SetControlBounds(popup, &b);
    }
    return popup;
}

MenuRef AddMenuToControl(ControlRef popup) {
    MenuRef menu = nullptr;
    if (CreateNewMenu(MenuID(7000 + gPopupMenuCounter++), 0, &menu) != noErr) return nullptr;
    SetControlPopupMenuHandle(popup, menu);
    ReleaseMenu(menu);  // the control holds it
    return menu;
}

void DeleteItemFromPopupControl(int item, ControlRef popup) {
    MenuRef menu = popup ? GetControlPopupMenuHandle(popup) : nullptr;
    if (!menu) return;
    // An item outside the menu deletes nothing, but the maximum is still brought in line with the
    // count. If this popup is the one standing, the slider follows: 4 items left give a slider
    // maximum of 3.
    if (item >= 1 && item <= CountMenuItems(menu)) DeleteMenuItem(menu, MenuItemIndex(item));
    int count = CountMenuItems(menu);
    SetControl32BitMaximum(popup, count);
    if (popup == control(12) && control(9)) SetControl32BitMaximum(control(9), count > 0 ? count - 1 : 0);
}

void SetPopupControlItemSelected(ControlRef popup, int item) {
    MenuRef menu = popup ? GetControlPopupMenuHandle(popup) : nullptr;
    if (!menu) return;
    SInt32 old = GetControl32BitValue(popup);
    // The popup's value remembers which item is marked, so the old mark goes before the new one is
    // set. An item out of range removes the mark and leaves the value unchanged.
    if (old >= 1 && old <= CountMenuItems(menu)) SetItemMark(menu, MenuItemIndex(old), noMark);
    if (item >= 1 && item <= CountMenuItems(menu)) {
        SetItemMark(menu, MenuItemIndex(item), checkMark);
        SetControl32BitValue(popup, item);
    }
}

void GetBrowserLowerLeft(Point* point) {
    *point = Point {0, 0};
    // Gives the top left corner of control 35 in global coordinates, found by adding its place in
    // the window to the corner of the window's content. Without the control or the window the
    // point stays 0, 0.
    ControlRef button = control(35);
    if (!button || !gStatus.window) return;
    Rect b, content;
    GetControlBounds(button, &b);
    GetWindowBounds(gStatus.window, kWindowContentRgn, &content);
    *point = Point {short(content.top + b.top), short(content.left + b.left)};
}

void StatusBarToggleBrowserButton() {}

void SetDatabaseFieldsAndControls(_Molecule* molecule) {
    // The field shows names[2], while the button below depends on names[1]: it is active when that
    // name is not empty and the molecule carries no archive of its own.
    const char* display = molecule ? GetOVStringBuffer(molecule->nameDB.names[2]) : nullptr;
    SetStatusBarControlText(34, -1, display ? display : "");
    // A molecule made from a database entry carries the entry's archive.
    const char* name = molecule ? GetOVStringBuffer(molecule->nameDB.names[1]) : nullptr;
    const char* archive = molecule ? GetOVStringBuffer(molecule->cachedSections[kSectionArchive]) : nullptr;
    activate(36, name && name[0] && !(archive && archive[0]));
}

OSStatus StatusBarShowMiniDBBrowser(_Molecule* molecule) {
    WindowRef window = nullptr;
    // Works as a switch: a visible browser is hidden, otherwise it is shown for the molecule and
    // the status of showing it is returned.
    if (IsMiniDBBrowserVisible(&window)) {
        HideWindow(window);
        return noErr;
    }
    return ShowMiniDBBrowser(molecule);
}
