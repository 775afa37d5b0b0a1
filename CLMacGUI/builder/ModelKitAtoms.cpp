// The model kit's panes of levels 1 (Sybyl atoms) and 2 (hybrid elements):
// button groups, the group, ring and ligand popups with their variants,
// the library popups and the element button (see ModelKit.h).
#include <cstdio>
#include <string>

#include "CLMacGUI/shell/GLXHIView.h"
#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "CLMacGUI/builder/KitMenus.h"
#include "CLMacGUI/builder/ModelKit.h"
#include "CLMacGUI/builder/ModelKitInternal.h"
#include "CLMacGUI/builder/ModelKitLibrary.h"
#include "CLMacGUI/builder/ModelKitState.h"
#include "CLMacGUI/builder/ModelKitView.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/builder/PickActions.h"
#include "CLMacGUI/model/Elements.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/shell/Modes.h"
#include "CLMacGUI/shell/PeriodicTable.h"
#include "CLMacGUI/model/Preferences.h"
#include "CLMacGUI/shell/StatusBar.h"
#include "CLMacGUI/shell/WindowHelpers.h"

namespace {

constexpr SInt32 kElementButton = 2011;
// Button 2305 minus 2299 gives row 6, tetrahedral, the same row that KitSetStartChoices puts into
// hybridRow. Change the two together.
constexpr SInt32 kGeometryStart = 2305;
// A bond command turns a button id into bondKind by subtracting 2500, so this button stands for 1.
constexpr SInt32 kBondStart = 2501;
constexpr SInt16 kPerTableMenuID = 181;

// The popup of a fragment button and its table.
struct FragmentPopup {
    SInt32 button, popup;
    KitMenuTable* table;
    // A pointer to member lets choosePopupFragment store a fragment without knowing which of the
    // three kinds it handles.
    int32_t ModelKitState::*field;  // group, ring or ligand
};
// The 33xx rows belong to level 1 and the 26xx rows to level 2. Both levels point at the same
// group and ring tables, so a variant advanced on one level is also the current one on the other.
// The library buttons 3340 and 2630 have no row here and are handled separately.
const FragmentPopup kFragmentPopups[] = {
    {3320, 3321, &gKitGroups, &ModelKitState::group},  {3330, 3331, &gKitRings, &ModelKitState::ring},
    {2600, 2601, &gKitGroups, &ModelKitState::group},  {2610, 2611, &gKitRings, &ModelKitState::ring},
    {2620, 2621, &gKitLigands, &ModelKitState::ligand},
};

// Returns null for the element button, the library buttons and the Sybyl buttons. Callers that
// dereference the result at once pass an id that stands in kFragmentPopups; a new call of that
// sort needs its row there first.
const FragmentPopup* popupOfButton(SInt32 button) {
    for (const FragmentPopup& p : kFragmentPopups)
        if (p.button == button) return &p;
    return nullptr;
}

// The shown icon of a geometry button (its id, or id + 1 for the second
// icon of 2307 and 2309), kept as the button's reference value.
SInt32 shownIcon(ControlRef b) {
    // A reference value of zero means no icon has been stored yet, so the button's own id is its
    // icon.
    auto icon = SInt32(reinterpret_cast<intptr_t>(GetControlReference(b)));
    return icon ? icon : KitControlID(b);
}

// Indexed by icon id minus 2299, so 2300 is row 1 and 2311 is row 12. Row 0 is a filler. Rows 8
// and 9 are the two icons of button 2307, and rows 10 and 11 those of 2309.
const char* const kGeometryNames[13] = {"",
                                        "terminal",
                                        "bent",
                                        "linear",
                                        "pyramidal",
                                        "trigonal",
                                        "tetrahedral",
                                        "square planar",
                                        "square pyramid (axial)",
                                        "square pyramid (basal)",
                                        "trig. bipyramid (equatorial)",
                                        "trig. bipyramid (axial)",
                                        "octahedral"};

// The element picture: the element's symbol over its geometry.
void composeElementPicture() {
    ControlRef g = gKit.geometry2;
    if (!g) return;
    SInt32 icon = shownIcon(g);
    int element = gModelKit.rememberedElement;
    int row = icon - 2299;
    // An element number outside atomLUT must not index the table; it is shown as "?".
    std::string caption = std::string(element > 0 && element < kAtomLUTRows ? atomLUT[element].label : "?");
    if (row >= 1 && row <= 12) caption += std::string("\n") + kGeometryNames[row];
    KitShowPicture(icon, caption);
}

// Chooses the popup's item into the kit state: its current variant's
// fragment and picture. An item without variants chooses nothing.
void choosePopupFragment(const FragmentPopup& p) {
    KitShowPicturePreview();
    ControlRef popup = KitControl(p.popup);
    const KitMenuItem* item = popup ? KitMenuTableItem(*p.table, GetControl32BitValue(popup)) : nullptr;
    if (!item || item->variantCount <= 0) return;
    const KitVariant& v = item->variants[item->current];
    gModelKit.*p.field = v.fragment;
    std::string caption = item->title;
    // The variant index counts from 0 but the caption from 1: current 1 of several shows as "
    // (2)".
    if (item->variantCount > 1) caption += " (" + std::to_string(item->current + 1) + ")";
    KitShowPicture(v.picture, caption);
}

// Moves the popup's item to its next variant, then chooses it again so that the kit state and the
// picture follow. When KitMenuNextVariant reports no change, nothing is touched.
void nextVariant(const FragmentPopup& p) {
    ControlRef popup = KitControl(p.popup);
    KitMenuItem* item = popup ? KitMenuTableItem(*p.table, GetControl32BitValue(popup)) : nullptr;
    if (!KitMenuNextVariant(item)) return;
    const int state = gKit.previewState;
    choosePopupFragment(p);
    if (state != 0) gKit.previewState = state;
}

// "Mark": the check mark moves to the item that sent the command.
void markPopup(SInt32 id, MenuItemIndex item) {
    ControlRef popup = KitControl(id);
    if (!popup) return;
    // The old mark has to go first: the popup's value is the record of which item carries it, and
    // the next line overwrites that value.
    CheckControlMenuItem(popup, GetControl32BitValue(popup), noMark);
    // Item 0 means that no menu item was given; the popup then keeps its value and gets its mark
    // back.
    if (item) SetControl32BitValue(popup, item);
    CheckControlMenuItem(popup, GetControl32BitValue(popup), checkMark);
}

// Brings a popup in line with a value saved in gModelKit, which the other level may have changed
// since this popup was last shown. It therefore clears the marks of the whole menu instead of one
// known item. Menu items count from 1, so a value of 0 or less is ignored.
void setPopupChecked(SInt32 id, SInt32 value) {
    ControlRef popup = KitControl(id);
    if (!popup || value <= 0) return;
    SetControl32BitValue(popup, value);
    ClearPopupMenuMarks(popup);
    CheckControlMenuItem(popup, value, checkMark);
}

// Choosing a level-1 button or a level-2 kind button.
void chooseLevel1(ControlRef b) {
    gModelKit.atomType = 0;
    KitSelectButton(&gKit.level1, b);
    gModelKit.libraryVisible = b == KitControl(3340);
    KitEnsureAddMode();
}

// Clears element but leaves rememberedElement alone, so the element button or a geometry button
// can bring the last element back.
void chooseKind(ControlRef b) {
    gModelKit.element = 0;
    KitSelectButton(&gKit.kind2, b);
    gModelKit.libraryVisible = b == KitControl(2630);
    KitEnsureAddMode();
}

// A negative preference counts as no slots.
int clipboardSlots() { return Mpreferences.clipboardMolecules > 0 ? Mpreferences.clipboardMolecules : 0; }

// Item i stands for library molecule i - 1. With 3 slots the list is
// "Clipboard~Clipboard-1~Clipboard-2~". The first item is present even with 0 slots;
// adjustLibraryMenu then finds nothing filled and deactivates the popup.
void buildClipboardItems(SInt32 popupID, UInt32 command) {
    ControlRef popup = KitControl(popupID);
    if (!popup) return;
    std::string list = "Clipboard~";
    for (int i = 1; i < clipboardSlots(); ++i) list += "Clipboard-" + std::to_string(i) + "~";
    MakeCtlMenuFromString(popup, list.c_str());
    SetCtlMenuCmdIDs(popup, command);
}

// Looks at the clipboard slots alone: items after them are neither changed nor counted, so they do
// not keep the popup active. Without a library every slot counts as empty.
void adjustLibraryMenu(SInt32 popupID, SInt32 buttonID) {
    ControlRef popup = KitControl(popupID);
    MenuRef menu = popup ? GetControlPopupMenuHandle(popup) : nullptr;
    if (!menu) return;
    bool any = false;
    const _MoleculeList* lib = gModelKitLibrary;
    for (int i = 1; i <= clipboardSlots() && i <= CountMenuItems(menu); ++i) {
        // The order of the tests matters: the library and its count are checked before the
        // molecule is read.
        bool filled = lib && i - 1 < lib->count && lib->molecules[i - 1]->main->centreCount > 0;
        if (filled) EnableMenuItem(menu, MenuItemIndex(i));
        else DisableMenuItem(menu, MenuItemIndex(i));
        any = any || filled;
    }
    ControlRef button = KitControl(buttonID);
    if (any) {
        ActivateControl(popup);
        if (button) ActivateControl(button);
    } else {
        DeactivateControl(popup);
        if (button) DeactivateControl(button);
    }
}

// The element button: the periodic-table menu at its top-right corner.
void chooseElement(ControlRef b) {
    MenuRef menu = nullptr;
    if (PerTableMenuCreate(kPerTableMenuID, &menu) != noErr || !menu) return;
    Rect r;
    GetControlBounds(b, &r);
    Rect content = {0, 0, 0, 0};
    GetWindowBounds(gKit.window, kWindowContentRgn, &content);
    // The button's bounds are relative to the window and PopUpMenuSelect wants screen coordinates,
    // so the content origin is added. A content top of 100 and a button top of 40 give 140.
    SInt32 chosen = PopUpMenuSelect(menu, short(content.top + r.top), short(content.left + r.right), 1);
    // PopUpMenuSelect returns the menu id in the high word and the item in the low word. The item
    // number serves directly as the atomLUT row; 0 means nothing was chosen and leaves the old
    // element in place.
    int element = chosen & 0xffff;
    if (element <= 0 || element >= kAtomLUTRows) return;
    CFStringRef title = CFStringCreateWithCString(nullptr, atomLUT[element].label, kCFStringEncodingUTF8);
    SetControlTitleWithCFString(b, title);
    CFRelease(title);
    // Both are set because element is cleared when another kind of fragment is chosen, while
    // rememberedElement survives that.
    gModelKit.element = gModelKit.rememberedElement = element;
}

// The command code serves just to route the event here; geometryCommand takes the geometry from
// the sending control's id.
bool isGeometryCommand(UInt32 c) {
    switch (c) {
    case 'VSin': case 'VLin': case 'VBn ': case 'VBnT': case 'VTrg': case 'VPyr': case 'VTet': case 'VSqu':
    case 'VbPy': case 'VbBt':
        return true;
    default: return false;
    }
}

// A click on the geometry already chosen, with the element button as the current kind, toggles
// between the two icons of 2307 or 2309. For 2307 the icon goes to 2308 and back, and the row from
// 8 to 9 and back. Any other click chooses the geometry and makes the element button the current
// kind.
void geometryCommand(ControlRef s) {
    KitEnsureAddMode();
    KitShowPicturePreview();
    ControlRef element = KitControl(kElementButton);
    SInt32 id = KitControlID(s);
    if (gKit.kind2 == element && gKit.geometry2 == s) {
        if (id == 2307 || id == 2309) {
            SInt32 icon = shownIcon(s) == id ? id + 1 : id;
            SetControlReference(s, reinterpret_cast<SRefCon>(intptr_t(icon)));
            // Storing a new reference value does not repaint the control, so it is drawn here.
            Draw1Control(s);
        }
    } else {
        // The kind may have been a group, ring, ligand or library fragment. Its fields are cleared
        // so that the add operation does not find an old fragment beside the element.
        gModelKit.group = gModelKit.ring = gModelKit.ligand = 0;
        gModelKit.element = gModelKit.rememberedElement;
        KitSelectButton(&gKit.kind2, element);
        gModelKit.libraryVisible = 0;
        KitSelectButton(&gKit.geometry2, s);
    }
    // Computed after both branches because the toggle may just have changed the icon.
    gModelKit.hybridRow = shownIcon(s) - 2299;
    composeElementPicture();
}

}  // namespace

// ============================================================ set-up

OSStatus KitSetUpShared(WindowRef window) {
    ControlRef tabs = KitControl(kKitLevelTabs);
    ControlRef well = KitControl(kKitPictureWell);
    if (!well) return paramErr;
    OSStatus status = EmbedControl(well, tabs);
    Rect bounds;
    GetControlBounds(well, &bounds);
    HIViewRef view = nullptr;
    // The view gets the well's own bounds, so picture and 3-D view occupy the same place and one
    // must be hidden while the other shows.
    if (status == noErr) status = GLXHIViewCreate(window, &bounds, &view, GLXHIViewModelKitInitialize);
    if (status != noErr) return status;
    SetControlRefID(view, kKitView);
    EmbedControl(view, tabs);
    gKit.viewControl = view;
    gKit.view = GLXHIViewGetGLX(view);
    SetModelKitLibraryView(gKit.view);
    HideControl(view);
    ManageControlAreaCursor(window, view, kKitView, nullptr, false);
    KitDetachView();
    status = EnsureModelKitLibrary();
    if (status != 0) return status;
    ControlRef box = KitControl(kKitSequenceBox);
    if (box) {
        EmbedControl(box, tabs);
        ManageControlAreaCursor(window, box, kKitSequenceBox, nullptr, false);
    }
    ControlRef pane = KitControl(kKitPanes[1]);
    if (!pane) return paramErr;
    status = EmbedControl(pane, tabs);
    if (status != noErr) return status;
    SetControl32BitValue(KitControl(3000), 1);
    // The ring row sits 15 pixels under the group row, itself 5 lower.
    Rect above, below;
    // The group row must move before the next loop, which measures from its new bottom edge. A
    // group button whose bottom was at 100 ends at 105, and its ring button starts at 120.
    for (SInt32 id : {3320, 3321})
        if (ControlRef c = KitControl(id)) {
            GetControlBounds(c, &above);
            MoveControl(c, above.left, SInt16(above.top + 5));
        }
    for (int k = 0; k < 2; ++k) {
        // Pairs button with button (3320, 3330) and popup with popup (3321, 3331).
        ControlRef top = KitControl(3320 + k), under = KitControl(3330 + k);
        if (!top || !under) continue;
        GetControlBounds(top, &above);
        GetControlBounds(under, &below);
        MoveControl(under, below.left, SInt16(above.bottom + 15));
    }
    HideControl(KitControl(3340));
    HideControl(KitControl(3341));
    buildClipboardItems(3341, 'Ecst');
    for (SInt32 id : {1500, 1510, 1520, 1530}) DeactivateControl(KitControl(id));
    ShowModelKitModalButtons(window, Mpreferences.ModelModalButtons != 0, false);
    // Has to follow buildClipboardItems, which creates the items that are enabled or disabled
    // here.
    adjustLibraryMenu(3341, 3340);
    return noErr;
}

// Prepares the pane and leaves it hidden until KitShowLevel2. The geometry button chosen here is
// what KitShowLevel2 later derives hybridRow from.
OSStatus KitSetUpLevel2(WindowRef) {
    ControlRef pane = KitControl(kKitPanes[2]);
    if (!pane) return paramErr;
    OSStatus status = EmbedControl(pane, KitControl(kKitLevelTabs));
    if (status != noErr) return status;
    KitSelectButton(&gKit.geometry2, KitControl(kGeometryStart));
    KitSelectButton(&gKit.bond2, KitControl(kBondStart));
    HideControl(KitControl(2630));
    HideControl(KitControl(2631));
    buildClipboardItems(2631, 'Xcst');
    adjustLibraryMenu(2631, 2630);
    HideControl(pane);
    return noErr;
}

// Fragment numbers are turned into item numbers through the tables, so the start choice follows
// the fragment if the menu order changes. The group and ring items are also saved in gModelKit,
// from which the show functions of both levels restore their popups.
void KitSetStartChoices() {
    int group = KitMenuItemOfFragment(gKitGroups, 8), ring = KitMenuItemOfFragment(gKitRings, 7);
    gModelKit.groupsMenuValue = group;
    gModelKit.ringsMenuValue = ring;
    setPopupChecked(3321, group);
    setPopupChecked(3331, ring);
    KitSelectButton(&gKit.level1, KitControl(3000));
    KitShowPicture(3000, KitSybylButtonTitle(3000));
    if (ControlRef ligand = KitControl(2621)) SetControl32BitValue(ligand, KitMenuItemOfFragment(gKitLigands, 8));
    ControlRef element = KitControl(kElementButton);
    gKit.kind2 = element;
    gModelKit.hybridRow = 6;
    if (element) {
        int e = gModelKit.rememberedElement;
        // An element number outside the table puts "C" on the button; rememberedElement itself is
        // not corrected.
        CFStringRef title = CFStringCreateWithCString(nullptr, e > 0 && e < kAtomLUTRows ? atomLUT[e].label : "C",
                                                      kCFStringEncodingUTF8);
        SetControlTitleWithCFString(element, title);
        CFRelease(title);
        SetControl32BitValue(element, 1);
        HiliteControl(element, kControlNoPart);
    }
}

// ============================================================ library

void KitRebuildLibraryMenus() {
    buildClipboardItems(3341, 'Ecst');
    buildClipboardItems(2631, 'Xcst');
    adjustLibraryMenu(3341, 3340);
    adjustLibraryMenu(2631, 2630);
}

// Works from libraryMenuValue and not from the popup, so callers must store the value first. With
// c = 5, items 1 to 5 are molecules 0 to 4, items 6 to 8 choose nothing, and item 9 is the first
// SMILES entry, passed on as 0.
void KitLibraryPick(ControlRef popup) {
    const int c = clipboardSlots();
    const int v = gModelKit.libraryMenuValue;
    (void)popup;
    if (v >= 1 && v <= c) SetCurrentLibMolecule(v - 1);
    else if (v >= c + 4) SetCurrentLibMolecule(ModelKitLibraryCalcSmilesIndex(v - c - 4));
    else return;
    KitShow3DPreview();
    // A clipboard item has the same number on both levels, so both popups are set to it. A SMILES
    // item is not copied to the other popup here.
    if (v <= c) {
        for (SInt32 id : {3341, 2631})
            if (ControlRef other = KitControl(id)) SetControl32BitValue(other, v);
    }
    if (gKit.viewControl) Draw1Control(gKit.viewControl);
}

// Item 1 is slot 0, the newest. This sets what the popups show but does not load the molecule;
// KitLibraryPick does that when the library is chosen.
void ModelKitShowNewestClipboard() {
    KitRebuildLibraryMenus();
    gModelKit.libraryMenuValue = 1;
    for (SInt32 id : {3341, 2631})
        if (ControlRef popup = KitControl(id)) SetControl32BitValue(popup, 1);
}

void AdjustLibraryMenu(ControlRef popup, ControlRef button) {
    if (!popup) return;
    adjustLibraryMenu(KitControlID(popup), KitControlID(button));
}

// ============================================================ showing

OSStatus KitShowLevel1() {
    gModelKit.residue = gModelKit.base = gModelKit.ligand = gModelKit.element = 0;
    setPopupChecked(3341, gModelKit.libraryMenuValue);
    setPopupChecked(3321, gModelKit.groupsMenuValue);
    setPopupChecked(3331, gModelKit.ringsMenuValue);
    ShowControl(KitControl(kKitPanes[1]));
    SInt32 id = KitControlID(gKit.level1);
    gModelKit.libraryVisible = id == 3340;
    if (const FragmentPopup* p = popupOfButton(id)) {
        gModelKit.atomType = 0;
        gModelKit.group = gModelKit.ring = 0;
        choosePopupFragment(*p);
    } else if (id == 3340) {
        // Shows the view with whatever library molecule is current; nothing is picked again.
        KitShow3DPreview();
        gModelKit.atomType = gModelKit.group = gModelKit.ring = 0;
    } else {
        KitShowPicturePreview();
        gModelKit.atomType = KitSybylTypeOfButton(id);
        gModelKit.group = gModelKit.ring = 0;
        KitShowPicture(id, KitSybylButtonTitle(id) ? KitSybylButtonTitle(id) : "");
    }
    return noErr;
}

// The level-2 counterpart of KitShowLevel1, driven by kind2. The ligand popup is not restored from
// gModelKit: no other level has one, so the control's own value suffices.
OSStatus KitShowLevel2() {
    gModelKit.atomType = gModelKit.residue = gModelKit.base = 0;
    setPopupChecked(2631, gModelKit.libraryMenuValue);
    setPopupChecked(2601, gModelKit.groupsMenuValue);
    setPopupChecked(2611, gModelKit.ringsMenuValue);
    ShowControl(KitControl(kKitPanes[2]));
    SInt32 id = KitControlID(gKit.kind2);
    gModelKit.libraryVisible = id == 2630;
    if (id == kElementButton) {
        KitShowPicturePreview();
        gModelKit.element = gModelKit.rememberedElement;
        gModelKit.group = gModelKit.residue = gModelKit.ligand = gModelKit.ring = 0;
        // Without a chosen geometry the row falls back to 6, tetrahedral.
        gModelKit.hybridRow = gKit.geometry2 ? shownIcon(gKit.geometry2) - 2299 : 6;
        composeElementPicture();
    } else if (const FragmentPopup* p = popupOfButton(id)) {
        gModelKit.element = 0;
        gModelKit.group = gModelKit.ring = gModelKit.ligand = 0;
        choosePopupFragment(*p);
    } else if (id == 2630) {
        KitShow3DPreview();
        gModelKit.element = gModelKit.ligand = gModelKit.ring = gModelKit.group = 0;
    }
    return noErr;
}

// ============================================================ commands

OSStatus KitLevel1Command(UInt32 command, ControlRef s, MenuItemIndex item) {
    switch (command) {
    case 'Sybl': {
        // A click on the button already chosen changes no choice and just makes sure that the add
        // mode is on.
        if (!s || s == gKit.level1) {
            KitEnsureAddMode();
            return noErr;
        }
        // Must be read before KitSelectButton replaces the current button. It matters when the
        // mode is already 'Addf': no mode switch takes place then, and the status message is
        // renewed only if no button was chosen before.
        const bool none = gKit.level1 == nullptr;
        KitSelectButton(&gKit.level1, s);
        gModelKit.libraryVisible = 0;
        SInt32 id = KitControlID(s);
        gModelKit.atomType = KitSybylTypeOfButton(id);
        gModelKit.group = gModelKit.ring = 0;
        KitShowPicturePreview();
        KitShowPicture(id, KitSybylButtonTitle(id) ? KitSybylButtonTitle(id) : "");
        if (GetCurrentMode() != 'Addf') switchMainMode('Addf');
        else if (none) InitInfoMessage(kModeIndexAddFragment);
        return noErr;
    }
    case 'Egrp': markPopup(3321, item); [[fallthrough]];
    case 'EGrp':
        gModelKit.ring = gModelKit.ligand = 0;
        gModelKit.groupsMenuValue = GetControl32BitValue(KitControl(3321));
        chooseLevel1(KitControl(3320));
        choosePopupFragment(*popupOfButton(3320));
        return noErr;
    case 'Erng': markPopup(3331, item); [[fallthrough]];
    case 'ERng':
        gModelKit.group = gModelKit.ligand = 0;
        gModelKit.ringsMenuValue = GetControl32BitValue(KitControl(3331));
        chooseLevel1(KitControl(3330));
        choosePopupFragment(*popupOfButton(3330));
        return noErr;
    case 'Ecst': markPopup(3341, item); [[fallthrough]];
    case 'ECst':
        gModelKit.atomType = gModelKit.group = gModelKit.ring = gModelKit.ligand = 0;
        // Stored before KitLibraryPick, which reads it from there.
        gModelKit.libraryMenuValue = GetControl32BitValue(KitControl(3341));
        chooseLevel1(KitControl(3340));
        KitLibraryPick(KitControl(3341));
        return noErr;
    case 'Bsml':
        markPopup(3341, item);
        return RunSmilesCustomDialog();
    case 'bSit':
        KitEnsureAddMode();
        // Groups and rings are the popup kinds of this level that have variants; for any other
        // button the command does no more than enter the add mode.
        if (gKit.level1 == KitControl(3320)) nextVariant(*popupOfButton(3320));
        else if (gKit.level1 == KitControl(3330)) nextVariant(*popupOfButton(3330));
        return noErr;
    default: return eventNotHandledErr;
    }
}

OSStatus KitLevel2Command(UInt32 command, ControlRef s, MenuItemIndex item) {
    if (isGeometryCommand(command)) {
        if (s) geometryCommand(s);
        return noErr;
    }
    switch (command) {
    case 'XB1 ': case 'XB2 ': case 'XB3 ': case 'XB4 ': case 'Xaro': case 'Xdot':
        KitEnsureAddMode();
        if (s) KitSelectButton(&gKit.bond2, s);
        // Button 2501 gives 1 and 2504 gives 4; the dotted command is set to 0 whatever its
        // button's id.
        gModelKit.bondKind = command == 'Xdot' ? 0 : KitControlID(s) - 2500;
        return noErr;
    case 'XEle': {
        KitEnsureAddMode();
        KitShowPicturePreview();
        ControlRef element = KitControl(kElementButton);
        // The periodic table opens just for a click on the element button itself. If the user
        // cancels it, the element button still becomes the current kind, with the remembered
        // element.
        if (s == element) chooseElement(element);
        if (gKit.kind2 && gKit.kind2 != element) HiliteControl(gKit.kind2, kControlNoPart);
        KitSelectButton(&gKit.kind2, element);
        gModelKit.libraryVisible = 0;
        gModelKit.element = gModelKit.rememberedElement;
        gModelKit.group = gModelKit.ring = gModelKit.ligand = 0;
        if (gKit.geometry2) gModelKit.hybridRow = shownIcon(gKit.geometry2) - 2299;
        composeElementPicture();
        return noErr;
    }
    case 'Xgrp': markPopup(2601, item); [[fallthrough]];
    case 'XGrp':
        gModelKit.ring = gModelKit.ligand = 0;
        gModelKit.groupsMenuValue = GetControl32BitValue(KitControl(2601));
        chooseKind(KitControl(2600));
        choosePopupFragment(*popupOfButton(2600));
        return noErr;
    case 'Xrng': markPopup(2611, item); [[fallthrough]];
    case 'XRng':
        gModelKit.group = gModelKit.ligand = 0;
        gModelKit.ringsMenuValue = GetControl32BitValue(KitControl(2611));
        chooseKind(KitControl(2610));
        choosePopupFragment(*popupOfButton(2610));
        return noErr;
    case 'Xlig':
        // The ligand popup gets a new value but no check mark, unlike the group, ring and library
        // popups.
        if (item && KitControl(2621)) SetControl32BitValue(KitControl(2621), item);
        [[fallthrough]];
    case 'XLig':
        gModelKit.ring = gModelKit.group = 0;
        chooseKind(KitControl(2620));
        choosePopupFragment(*popupOfButton(2620));
        return noErr;
    case 'Xcst': markPopup(2631, item); [[fallthrough]];
    case 'XCst':
        gModelKit.group = gModelKit.ring = gModelKit.ligand = 0;
        // libraryMenuValue is shared with level 1, which is how a pick made here appears in popup
        // 3341 later.
        gModelKit.libraryMenuValue = GetControl32BitValue(KitControl(2631));
        chooseKind(KitControl(2630));
        KitLibraryPick(KitControl(2631));
        return noErr;
    case 'Bsml':
        markPopup(2631, item);
        return RunSmilesCustomDialog();
    case 'bSit': {
        KitEnsureAddMode();
        SInt32 kind = KitControlID(gKit.kind2);
        if (kind == kElementButton && gKit.geometry2) {
            int row = gModelKit.hybridRow;
            // Swaps the partners of the two double geometries, 8 with 9 and 10 with 11; other rows
            // stay as they are and nothing is redrawn. This matches the toggle in geometryCommand.
            int swapped = row == 8 ? 9 : row == 9 ? 8 : row == 10 ? 11 : row == 11 ? 10 : row;
            if (swapped != row) {
                gModelKit.hybridRow = swapped;
                // The icon is stored before the picture is composed, because composeElementPicture
                // reads it from the button. Row 9 is stored as icon 2308.
                SetControlReference(gKit.geometry2, reinterpret_cast<SRefCon>(intptr_t(swapped + 2299)));
                Draw1Control(gKit.geometry2);
                composeElementPicture();
            }
        } else if (const FragmentPopup* p = popupOfButton(kind)) {
            nextVariant(*p);
        }
        return noErr;
    }
    default: return eventNotHandledErr;
    }
}
