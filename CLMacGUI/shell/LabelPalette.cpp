// The label palette.
#include "CLMacGUI/shell/LabelPalette.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/shell/Commands.h"
#include "CLMacGUI/shell/DisplayModel.h"
#include "CLMacGUI/shell/DocWindows.h"
#include "CLMacGUI/shell/MainWindow.h"
#include "CLMacGUI/model/Preferences.h"
#include "CLMacGUI/shell/WindowHelpers.h"
#include "platform/carbon/controls/Controls.h"
#include "platform/carbon/menus/Menus.h"
#include "platform/carbon/qd/QDFonts.h"
#include "platform/carbon/ui/Nib.h"

// Turns the palette's command events into label, font, size and ribbon changes on the current
// view, and sets the controls back from a molecule. LabelPaletteSetup looks the controls up into
// gLab, which the command handler and SwapLabelPaletteNib then read. gLab.window doubles as the
// "palette is open" flag, so gLab is cleared as a whole on closing. A command runs from
// LabelPaletteCommand through a setter such as setFont or setLabelKind into the model, and redraw
// follows. The change reaches one molecule or the whole list, depending on the setter and the
// list's flags.
const LabelRadio kLabelRadios[6] = {{500, 'CAlb', 0}, {501, 'CEsm', 1}, {502, 'CMss', 2},
                                    {503, 'CChr', 3}, {504, 'CEch', 4}, {507, 'CSra', 7}};

namespace {

// The popup resource listing the installed fonts.
constexpr SInt16 kFontListControl = 851;
// The font labels fall back to when theirs is not installed: the platform's
// sans face.
constexpr const char* kSystemFontName = "Geneva";

// Controls other than the two panes may be null when the window lacks them, so their users test
// them first.
struct LabelPaletteState {
    WindowRef window;
    ControlRef tab;
    // Index 0 is the labels pane and 1 the ribbons pane, the same numbering as gVisiblePane.
    ControlRef panes[2];
    // radios[i] belongs to kLabelRadios[i]; the two arrays are walked with one index.
    ControlRef radios[6];
    ControlRef fontPopup;
    ControlRef sizePopup;
    ControlRef ribbonPopup;
};
LabelPaletteState gLab = {};
// The pane the palette opens on; kept while it is closed.
int gVisiblePane = 0;

// A view is returned only when it has a molecule, so callers that test the result may use
// view->molecule directly.
_MoleculeView* currentView() {
    _glx* glx = GetMainGLX();
    return glx && glx->current && glx->current->molecule ? glx->current : nullptr;
}

// The popup's chosen item text (empty when none).
std::string chosenText(ControlRef popup) {
    MenuRef menu = popup ? GetControlPopupMenuHandle(popup) : nullptr;
    CFStringRef text = nullptr;
    // A missing popup, a popup without a menu and an unreadable item all give the empty string,
    // which setFont ignores and setSize reads as 0.
    if (!menu || CopyMenuItemTextAsCFString(menu, MenuItemIndex(GetControl32BitValue(popup)), &text) != noErr)
        return "";
    char buffer[64] = "";
    CFStringGetCString(text, buffer, sizeof buffer, kCFStringEncodingUTF8);
    CFRelease(text);
    return buffer;
}

// Selects the first item for which match(text) holds; false when none does.
template <typename Match>
bool selectItem(ControlRef popup, Match match) {
    MenuRef menu = popup ? GetControlPopupMenuHandle(popup) : nullptr;
    if (!menu) return false;
    // Menu items count from 1, so i is also the control value that selects the item.
    for (UInt16 i = 1; i <= CountMenuItems(menu); ++i) {
        CFStringRef text = nullptr;
        if (CopyMenuItemTextAsCFString(menu, i, &text) != noErr) continue;
        char buffer[64] = "";
        CFStringGetCString(text, buffer, sizeof buffer, kCFStringEncodingUTF8);
        CFRelease(text);
        if (match(buffer)) {
            SetControl32BitValue(popup, i);
            return true;
        }
    }
    return false;
}

// A font the platform has a face for ("Application" is the default face
// every unknown name falls back to).
bool isInstalledFont(const char* name) {
    return OVFontIDFromName(name) != applFont || strcasecmp(name, "Application") == 0;
}

// Applies a change to every molecule of the view's list, or to its molecule
// when it has none.
template <typename Change>
void forListOrMolecule(_MoleculeView* view, Change change) {
    // Without a list the single molecule takes the change; in a list, empty slots are skipped.
    if (!view->list) {
        change(view->molecule);
        return;
    }
    for (int32_t i = 0; i < view->list->count; ++i)
        if (view->list->molecules[i]) change(view->list->molecules[i]);
}

// With a list the whole list is labelled. Without one, the molecule needs a main structure: its
// switch and the flag of each centre are both set before the change is committed.
void showLabels(_MoleculeView* view) {
    if (view->list) {
        DisplayListLabels(view->list, 1);
        return;
    }
    _Structure* main = view->molecule->main;
    main->labels = 1;
    for (int32_t i = 0; i < main->centreCount; ++i) main->centres[i]->flags |= kCenterLabelShown;
    ModelChangeCommit(view->molecule);
}

// mode is a single style bit from 1 << 16 to 1 << 19, or 0 to show ribbons in the style they have.
void showRibbons(_MoleculeView* view, uint32_t mode) {
    if (view->list)
        ChangeListRibbons(view->list, mode, 1);
    else
        SetMoleculeRibbons(view->molecule, mode, 1);
}

void redraw(_MoleculeView* view) {
    if (view->glx) {
        // The clipping distances are set before the view is invalidated, so that the coming redraw
        // uses them.
        setNearAndFar(view->molecule, view->glx);
        InvalGLXView(view->glx);
    }
}

// Pane 1 shows the ribbons (style kept), pane 0 the labels.
void applyPane(_MoleculeView* view, int pane) {
    // Setup calls this even when nothing is shown, so a null view is accepted.
    if (!view) return;
    if (pane == 1) showRibbons(view, 0);
    else showLabels(view);
    redraw(view);
}

// pane must be 0 or 1, since 1 - pane picks the one to hide. Tab values count from 1, so pane 0 is
// tab 1.
void showPane(int pane) {
    if (!gLab.panes[0] || !gLab.panes[1]) return;
    HideControl(gLab.panes[1 - pane]);
    ShowControl(gLab.panes[pane]);
    if (gLab.tab) SetControl32BitValue(gLab.tab, pane + 1);
}

void closePalette() {
    WindowRef window = gLab.window;
    if (!window) return;
    // The state is cleared before the window is disposed, so code reached during disposal already
    // finds the palette closed; the local copy keeps the window for the call.
    gLab = LabelPaletteState{};
    DisposeDocumentWindow(window);
}

// The installed fonts of the 851 popup become the items of the font popup.
void fillFontPopup(WindowRef window) {
    // This control serves only as a source of font names. It is hidden at the end and stays in the
    // window.
    ControlRef list = GetNewControl(kFontListControl, window);
    MenuRef from = list ? GetControlPopupMenuHandle(list) : nullptr;
    MenuRef to = gLab.fontPopup ? GetControlPopupMenuHandle(gLab.fontPopup) : nullptr;
    if (from && to) {
        DeleteMenuItems(to, 1, CountMenuItems(to));
        for (UInt16 i = 1; i <= CountMenuItems(from); ++i) {
            CFStringRef text = nullptr;
            if (CopyMenuItemTextAsCFString(from, i, &text) != noErr) continue;
            AppendMenuItemTextWithCFString(to, text, 0, 0, nullptr);
            CFRelease(text);
        }
        // The maximum is taken from the items really added, as unreadable ones were skipped; it
        // must cover every index selectItem can set.
        SetControl32BitMaximum(gLab.fontPopup, CountMenuItems(to));
    }
    if (list) HideControl(list);
}

// The chosen font goes to the current molecule, to the defaults in memory and to the stored
// preference. The rest of the list follows only when its kListGlobalModel flag is set.
void setFont(_MoleculeView* view) {
    std::string name = chosenText(gLab.fontPopup);
    if (name.empty()) return;
    int32_t number = OVFontIDFromName(name.c_str());
    auto apply = [&](_Molecule* m) {
        // snprintf cuts a long name to the field and still terminates it.
        std::snprintf(m->labelFont.name, sizeof m->labelFont.name, "%s", name.c_str());
        m->labelFont.fontNumber = number;
    };
    apply(view->molecule);
    std::snprintf(gMolLabelPrefs.name, sizeof gMolLabelPrefs.name, "%s", name.c_str());
    gMolLabelPrefs.fontNumber = number;
    SetMainPrefString(name.c_str(), "DefMolLabelFont");
    if (view->list && (view->list->globalFlags & kListGlobalModel)) forListOrMolecule(view, apply);
}

void setSize(_MoleculeView* view) {
    // strtol reads the leading digits, so "12 pt" would give 12, while an empty or non-numeric
    // text gives 0 and is ignored below.
    int32_t size = int32_t(std::strtol(chosenText(gLab.sizePopup).c_str(), nullptr, 10));
    if (size <= 0) return;
    view->molecule->labelFont.size = size;
    gMolLabelPrefs.size = size;
    SetMainPrefNum(&size, "DefMolSizeFont", kPrefInt32);
    if (view->list && (view->list->globalFlags & kListGlobalModel))
        forListOrMolecule(view, [size](_Molecule* m) { m->labelFont.size = size; });
}

// The label kind of the radio button that sends the command, for every
// molecule of the list; the other buttons go off. The label commands no
// button of this palette sends change nothing.
void setLabelKind(_MoleculeView* view, UInt32 command) {
    int32_t kind = -1;
    for (int i = 0; i < 6; ++i) {
        if (kLabelRadios[i].command == command) kind = kLabelRadios[i].kind;
        // The loop runs on after a match because the remaining buttons still have to be switched
        // off. A command without a button, such as 'CCSf', switches them all off and leaves kind
        // at -1.
        if (gLab.radios[i]) SetControl32BitValue(gLab.radios[i], kLabelRadios[i].command == command ? 1 : 0);
    }
    if (kind < 0) return;
    forListOrMolecule(view, [kind](_Molecule* m) { m->labelKind = kind; });
    showLabels(view);
}

// Six of these codes have a radio button in kLabelRadios; 'CCSf', 'CMul' and 'CNat' do not, but
// still count as handled here.
bool isLabelCommand(UInt32 code) {
    switch (code) {
    case 'CAlb': case 'CCSf': case 'CChr': case 'CEch': case 'CEsm': case 'CMss': case 'CMul': case 'CNat': case 'CSra':
        return true;
    default: return false;
    }
}

OSStatus LabelPaletteCommand(EventHandlerCallRef, EventRef event, void*) {
    // A Close command meant for the main window is dealt with first, so that it does not end in
    // this palette's handler.
    OSStatus shunted = ShuntMainWindowCloseEvent(event);
    if (shunted != eventNotHandledErr) return shunted;
    HICommand command;
    if (GetEventParameter(event, kEventParamDirectObject, typeHICommand, nullptr, sizeof command, nullptr, &command) !=
        noErr)
        return eventNotHandledErr;
    UInt32 code = command.commandID;
    // Tested before the view is looked up, so the palette can be closed with no molecule shown.
    if (code == 'ok  ') {
        closePalette();
        return noErr;
    }
    _MoleculeView* view = currentView();
    // With no molecule the palette's own commands are swallowed, and anything else is passed on to
    // the next handler.
    if (!view) return code == 'CfFt' || code == 'CfFs' || code == 'CfRc' || code == 'CfTb' || isLabelCommand(code)
                          ? OSStatus(noErr) : OSStatus(eventNotHandledErr);
    if (gLab.window) SetUserFocusWindow(gLab.window);
    switch (code) {
    case 'CfFt':
    case 'CfFs':
        if (code == 'CfFt') setFont(view);
        else setSize(view);
        // A new font or size would not be visible with labels off, so they are switched on. Labels
        // already showing are left as they are.
        if (!view->molecule->main->labels) showLabels(view);
        redraw(view);
        return noErr;
    case 'CfRc': {
        SInt32 item = gLab.ribbonPopup ? GetControl32BitValue(gLab.ribbonPopup) : 0;
        // Item 1 gives 1 << 16 and item 4 gives 1 << 19; SwapLabelPaletteNib reads the same bits
        // back from the upper half of ribbonWord.
        if (item >= 1 && item <= 4) showRibbons(view, 1u << (15 + item));
        redraw(view);
        return noErr;
    }
    case 'CfTb': {
        int pane = gLab.tab ? int(GetControl32BitValue(gLab.tab)) - 1 : -1;
        // Choosing the pane already showing does nothing, so its labels or ribbons are not applied
        // again.
        if (pane < 0 || pane > 1 || pane == gVisiblePane) return noErr;
        showPane(pane);
        gVisiblePane = pane;
        applyPane(view, pane);
        return noErr;
    }
    default:
        if (!isLabelCommand(code)) return eventNotHandledErr;
        setLabelKind(view, code);
        redraw(view);
        return noErr;
    }
}

// The two panes are required and their absence gives paramErr. A handler that fails to install
// does not stop the remaining steps; its status is returned at the end.
OSStatus LabelPaletteSetup(_DocInfo* doc, WindowRef window) {
    SetUserFocusWindow(window);
    gLab = LabelPaletteState{};
    gLab.window = window;
    gLab.tab = GetControlByRefID(window, kLabelTab);
    gLab.panes[0] = GetControlByRefID(window, kLabelPane);
    if (!gLab.panes[0]) return paramErr;
    for (int i = 0; i < 6; ++i) gLab.radios[i] = GetControlByRefID(window, kLabelRadios[i].id);
    gLab.fontPopup = GetControlByRefID(window, kLabelFontPopup);
    gLab.sizePopup = GetControlByRefID(window, kLabelSizePopup);
    gLab.panes[1] = GetControlByRefID(window, kRibbonPane);
    if (!gLab.panes[1]) return paramErr;
    gLab.ribbonPopup = GetControlByRefID(window, kRibbonPopup);
    // The font popup has to be filled before SwapLabelPaletteNib below looks for the molecule's
    // font in it.
    fillFontPopup(window);
    EventTypeSpec update = {kEventClassCommand, kEventCommandUpdateStatus};
    EventTypeSpec process = {kEventClassCommand, kEventCommandProcess};
    OSStatus status = InstallWindowEventHandler(window, NewEHUPP(doc, HandleCommandUpdateStatus), 1, &update, doc, nullptr);
    if (status == noErr)
        status = InstallWindowEventHandler(window, NewEHUPP(doc, LabelPaletteCommand), 1, &process, doc, nullptr);
    _MoleculeView* view = currentView();
    // Opening the palette already changes the display: labels or ribbons are switched on according
    // to the pane it opens with.
    applyPane(view, gVisiblePane);
    if (view) SwapLabelPaletteNib(view->molecule);
    showPane(gVisiblePane);
    return status;
}

OSStatus LabelPaletteClosed(_DocInfo* doc, WindowRef) {
    gLab = LabelPaletteState{};
    return DisposeDocument(&doc);
}

}  // namespace

OSStatus LabelPaletteNibInitDocument(_DocInfo* doc, const void*) {
    doc->setUp = LabelPaletteSetup;
    doc->closed = LabelPaletteClosed;
    return noErr;
}

WindowRef GetLabelPaletteWindow() { return gLab.window; }

void ShowLabelPaletteNib() {
    if (gLab.window) {
        SelectWindow(gLab.window);
        return;
    }
    WindowRef window = nullptr;
    NewDocumentNibWindow('Labl', &window, true, nullptr, CFSTR("LabelPalette"), CFSTR("LabelPalette"));
}

void SwapLabelPaletteNib(_Molecule* molecule) {
    if (!gLab.window) return;
    if (!molecule) {
        closePalette();
        return;
    }
    // A molecule whose kind has no button, such as 5, leaves all six off.
    for (int i = 0; i < 6; ++i)
        if (gLab.radios[i]) SetControl32BitValue(gLab.radios[i], kLabelRadios[i].kind == molecule->labelKind ? 1 : 0);
    const char* font = molecule->labelFont.name;
    // Only the popup falls back to the system font; the molecule keeps the name it has.
    if (!isInstalledFont(font) && strcasecmp(font, kSystemFontName) != 0) font = kSystemFontName;
    selectItem(gLab.fontPopup, [font](const char* text) { return strcasecmp(text, font) == 0; });
    int32_t size = molecule->labelFont.size;
    // The first item at least as large as the size is taken, which relies on ascending items: with
    // 9, 12 and 14, a size of 10 selects 12. A size above them all leaves the popup unchanged.
    selectItem(gLab.sizePopup, [size](const char* text) { return std::strtol(text, nullptr, 10) >= size; });
    uint32_t style = molecule->main ? molecule->main->ribbonWord >> 16 : 0;
    // Only a style of exactly one bit moves the popup: a ribbonWord of 0x40000 gives style 4,
    // hence i = 2 and item 3. Zero or combined bits leave it alone.
    for (int i = 0; i < 4; ++i)
        if (style == (1u << i) && gLab.ribbonPopup) SetControl32BitValue(gLab.ribbonPopup, i + 1);
}

void SetLabelPaletteNibDefaultPane(int pane) {
    if (pane < 0 || pane > 1) return;
    gVisiblePane = pane;
    // Only the pane is switched here; the model's labels and ribbons are not touched, unlike with
    // a click on the tab.
    if (gLab.window) showPane(pane);
}
