// The pick's contextual menu and its choices (see GLXPickMenus.h).
#include "CLMacGUI/shell/GLXPickMenus.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "CLMacGUI/shell/GLXPickModes.h"
#include "CLMacGUI/model/Residues.h"
#include "CLMacGUI/MacGLX/OpenGL/ViewHooks.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/shell/Alerts.h"
#include "CLMacGUI/documents/DocumentFiles.h"
#include "CLMacGUI/shell/PeriodicTable.h"
#include "CLMacGUI/shell/WindowHelpers.h"
#include "CLMacGUI/surfaces/SurfaceChanges.h"
#include "CLMacGUI/surfaces/Surfaces.h"
#include "platform/carbon/menus/Menus.h"
#include "platform/carbon/ui/Nib.h"
#include "platform/cf/CFString.h"

#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/model/Elements.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/Undo.h"

// The atom's row of gAtomIsotopes is read up to its first zero. A row of 12, 13, 0 gives "12~13~",
// and an atom whose isotope is 13 gets index 2. An atomic number outside the table leaves the text
// empty and the index 0, which still counts as success.
int BuildIsotopeMenuString(OVString** text, const _Center* atom, int* index) {
    *index = 0;
    if (SetOVString(text, "")) return -108;
    int z = atom ? atom->atomicNumber : 0;
    if (z < 0 || z >= kAtomLUTRows) return 0;
    for (int i = 0; i < kIsotopesPerElement && gAtomIsotopes[z][i]; ++i) {
        // An int takes at most 11 characters, so with the tilde and the ending zero 13 of the 16
        // bytes are enough.
        char entry[16];
        std::snprintf(entry, sizeof entry, "%d~", gAtomIsotopes[z][i]);
        if (AddToOVString(text, entry)) return -108;
        // The place counts from 1 so that it serves directly as a menu item number; DoAtomMenuItem
        // takes the one off again to find the mass.
        if (gAtomIsotopes[z][i] == atom->isotope) *index = i + 1;
    }
    return 0;
}

namespace {

// The properties palette is the application's: asked for by its command.
void showProperties() {
    HICommand command = {};
    command.commandID = 'Prop';
    ProcessHICommand(&command);
}

}  // namespace

// Item numbers repeat between the atom menu and its two submenus, so menuID decides what an item
// means. The isotope and element edits share the tail at the end; the other choices return before
// it. Selecting atoms changes the picks but not the molecule, so it returns 0.
int DoAtomMenuItem(_glx* glx, _Molecule* m, _Center* atom, int16_t menuID, int item) {
    if (!m || !atom) return 0;
    const char* title = nullptr;
    uint32_t flag = 0;
    int z = atom->atomicNumber;
    if (menuID == kIsotopeMenuID) {
        if (item < 1 || item > kIsotopesPerElement || z < 0 || z >= kAtomLUTRows) return 0;
        int mass = gAtomIsotopes[z][item - 1];
        // A zero lies past the end of the element's list. Choosing the mass the atom already has
        // stops here too, before an undo step is made.
        if (mass == 0 || mass == atom->isotope) return 0;
        saveUndoGeometry(m);
        atom->isotope = mass;
        flag = kEditIsotopes;
        title = "Undo Isotope Change";
    } else if (menuID == kElementMenuID) {
        // The item number is the atomic number itself, so item 6 makes the atom element 6.
        if (item < 1 || item >= kAtomLUTRows || item == z) return 0;
        saveUndoGeometry(m);
        atom->atomicNumber = item;
        // The old mass belongs to the old element, so the first mass in the new element's row
        // replaces it.
        atom->isotope = gAtomIsotopes[item][0];
        // The old text is freed and the pointer cleared before the atom is labelled again, so that
        // no freed text stays reachable. The label must therefore come from malloc.
        std::free(atom->shortLabel);
        atom->shortLabel = nullptr;
        SetCenterUniqueLabel(m, atom);
        flag = kEditStructure;
        title = "Undo Element Change";
    } else if (menuID == kAtomMenuID && item == 3) {
        // ToggleAtomFrozen records its own undo step and edit flag, so the shared tail must not
        // run as well; only the redraw is left to do.
        ToggleAtomFrozen(m, atom);
        if (glx) InvalGLXView(glx);
        return 1;
    } else if (menuID == kAtomMenuID && item == 7) {
        SelectSegment(glx, atom->fragment);
        return 0;
    } else if (menuID == kAtomMenuID && item == 8) {
        SelectResidue(glx, atom->residue);
        return 0;
    } else {
        if (menuID == kAtomMenuID && item == 5) showProperties();
        return 0;
    }
    m->editFlags |= flag;
    GeometryChange(m, title);
    if (m->main) m->main->changed = 1;
    if (glx) InvalGLXView(glx);
    return 1;
}

void ToggleAtomFrozen(_Molecule* m, _Center* atom) {
    if (!m || !atom) return;
    // Read before the flip, because the title names what undoing will do, not what was just done.
    const bool wasFrozen = atom->flags & kCenterFrozen;
    saveUndoGeometry(m);
    atom->flags ^= kCenterFrozen;
    m->editFlags |= kEditFrozen;
    GeometryChange(m, wasFrozen ? "Re-freeze Atom" : "Unfreeze Atom");
    if (m->main) m->main->changed = 1;
}

void SelectSegment(_glx* glx, _Structure* fragment) {
    if (!glx || !fragment) return;
    for (int32_t i = 0; i < fragment->centreCount; ++i) {
        element e{kElemAtom, reinterpret_cast<uintptr_t>(fragment->centres[i]), 0, nullptr};
        // An atom already picked keeps its place in the stack and is not entered twice.
        if (findOnStack(glx, &e)) continue;
        if (pushPickStack(glx, &e) == 0) markEntity(&e, 1);
    }
    InvalGLXView(glx);
}

// ============================================================ the menu

namespace {

// The menus live for the whole run. Only general has to exist: without surface, slice, bond or
// atom the general menu is shown instead, and without isotope or element the matching item of the
// atom menu is disabled.
struct PickMenus {
    MenuRef general, atom, isotope, element, surface, slice, bond;
};
PickMenus gMenus = {};

// Indexed by item number less one. Item 3 is order 5 (aromatic), so the items after it run one
// ahead of their orders: order 2 is item 4 and order 4 is item 6.
constexpr int kBondOrders[6] = {0, 1, 5, 2, 3, 4};

// A molecule without a document counts as writable. Unlike the function of the same name in
// GLXPickModes.cpp, this one makes no exception for a running job.
bool readOnly(const _Molecule* m) { return m && m->doc && m->doc->readOnly != 0; }

void setItemText(MenuRef menu, int item, const char* text) {
    CFStringRef s = CFStringCreateWithCString(nullptr, text, kCFStringEncodingUTF8);
    SetMenuItemTextWithCFString(menu, MenuItemIndex(item), s);
    // The string was created here, so it is released here. Creation can return null, which
    // CFRelease does not accept.
    if (s) CFRelease(s);
}

void enableItem(MenuRef menu, int item, bool on) {
    if (on)
        EnableMenuItem(menu, MenuItemIndex(item));
    else
        DisableMenuItem(menu, MenuItemIndex(item));
}

// The entity of the molecule that owns a surface or slice record.
_IsoEntity* owner(_Molecule* m, const element* e) {
    // Whatever is not a slice is looked up as a surface, so callers must pass only surface and
    // slice picks.
    const int kind = e->kind == kElemSlice ? kIsoHostSlice : kIsoHostSurface;
    return HostDataIsOwned(m, reinterpret_cast<const void*>(e->entity), kind);
}

_resRec* bondResidue(const _Link* bond) {
    // For a bond between two residues the residue of atom a wins; that of b is used only when a
    // has none.
    if (bond->a && bond->a->residue) return bond->a->residue;
    return bond->b ? bond->b->residue : nullptr;
}

}  // namespace

bool LoadPickContextualMenus() {
    if (gMenus.general) return true;
    // The values follow the field order of PickMenus; the null holds the place of element, which
    // is made below.
    PickMenus loaded = {GetMenu(kGeneralMenuID), GetMenu(kAtomMenuID), GetMenu(kIsotopeMenuID), nullptr,
                        GetMenu(kSurfaceMenuID), GetMenu(kSliceMenuID), GetMenu(kBondMenuID)};
    if (!loaded.general) return false;
    // The element submenu is the periodic-table menu (item n: element n).
    if (PerTableMenuCreate(kElementMenuID, &loaded.element) != noErr) loaded.element = nullptr;
    for (MenuRef menu :
         {loaded.general, loaded.atom, loaded.isotope, loaded.element, loaded.surface, loaded.slice, loaded.bond})
        if (menu) InsertMenu(menu, hierMenu);
    // Items 1 and 2 of the atom menu open the submenus. A choice made there is reported with the
    // submenu's own id.
    if (loaded.atom && loaded.isotope) SetMenuItemHierarchicalMenu(loaded.atom, 1, loaded.isotope);
    if (loaded.atom && loaded.element) SetMenuItemHierarchicalMenu(loaded.atom, 2, loaded.element);
    // Stored only at the end, so after a failed load general is still null and the next call tries
    // again.
    gMenus = loaded;
    return true;
}

int BondMenuItemOrder(int item) { return item >= 1 && item <= 6 ? kBondOrders[item - 1] : -1; }

int BondMenuOrderItem(int order) {
    for (int i = 0; i < 6; ++i)
        if (kBondOrders[i] == order) return i + 1;
    return 0;
}

// The order is stored without a check, and neither a read-only document nor an unchanged order is
// refused here; DoBondMenuItem tests both before it calls.
void ChangeBondType(_Molecule* m, _Link* bond, int order) {
    if (!m || !bond) return;
    saveUndoGeometry(m);
    bond->order = order;
    orientLink(bond);
    m->editFlags |= kEditStructure | kEditBonds;
    GeometryChange(m, "Undo Bond Type Change");
    if (m->main) m->main->changed = 1;
    if (m->view && m->view->glx) InvalGLXView(m->view->glx);
    GLXPropertiesUpdate();
}

void AdjustIsotopeMenu(const _Center* atom, MenuRef menu, int showMark) {
    if (!menu) return;
    OVString* text = nullptr;
    int index = 0;
    if (BuildIsotopeMenuString(&text, atom, &index) == 0) MakeMenuFromString(menu, GetOVStringBuffer(text));
    DisposeOVString(&text);
    // One menu serves every atom, so marks left from an earlier atom are cleared first. An index
    // of 0 then leaves the menu without a mark.
    for (UInt16 i = 1; i <= CountMenuItems(menu); ++i) CheckMenuItem(menu, i, false);
    if (showMark && index > 0) CheckMenuItem(menu, MenuItemIndex(index), true);
}

void SetSelectResidueMenuItem(MenuRef menu, int item, const _resRec* residue) {
    if (!menu || !residue) return;
    std::string text = "Select Residue";
    if (residue->name) {
        char inner[96];
        // Without a chain the text is shorter: "ALA12" instead of "A:ALA12".
        if (residue->chain)
            std::snprintf(inner, sizeof inner, "%s:%s%d", residue->chain->label, residue->name, residue->sequence);
        else
            std::snprintf(inner, sizeof inner, "%s%d", residue->name, residue->sequence);
        text = std::string("Select \"") + inner + "\"";
    }
    CFStringRef s = CFStringCreateWithCString(nullptr, text.c_str(), kCFStringEncodingUTF8);
    // Appending puts the text at the wanted place only when the menu has exactly item - 1 items. A
    // bond menu of 10 items gains an eleventh; the next pick finds 11 and only renames it.
    if (CountMenuItems(menu) < item)
        AppendMenuItemTextWithCFString(menu, s, 0, 0, nullptr);
    else
        SetMenuItemTextWithCFString(menu, MenuItemIndex(item), s);
    if (s) CFRelease(s);
}

void SelectResidue(_glx* glx, _resRec* residue) {
    if (!glx || !residue) return;
    for (int32_t i = 0; i < residue->centreCount; ++i) {
        element e{kElemAtom, reinterpret_cast<uintptr_t>(residue->centres[i]), 0, nullptr};
        if (!findOnStack(glx, &e)) pushPickStack(glx, &e);
    }
    // Marks are rebuilt from the whole stack, so the atoms pushed above need no marking of their
    // own.
    MarkFromPickStack(glx, residue->molecule);
    InvalGLXView(glx);
}

int DoBondMenuItem(_glx* glx, _Molecule* m, _Link* bond, _resRec* residue, int item) {
    if (!m || !bond) return 0;
    if (item >= 1 && item <= 6) {
        const int order = BondMenuItemOrder(item);
        // The current order, or a read-only document, ends the choice before an undo step is made.
        if (order == bond->order || readOnly(m)) return 0;
        ChangeBondType(m, bond, order);
        if (glx) InvalGLXView(glx);
        return 1;
    }
    if (item == 10) SelectSegment(glx, bond->a ? bond->a->fragment : nullptr);
    if (item == 11) SelectResidue(glx, residue);
    if (item == 8) showProperties();
    return 0;
}

int DoPickContextualMenu(_glx* glx, _Molecule* m, Point global, const element* e) {
    if (!m || !e || !LoadPickContextualMenus()) return 0;
    const bool ro = readOnly(m);
    MenuRef menu = gMenus.general;
    _IsoEntity* entity = nullptr;
    _resRec* residue = nullptr;
    auto* atom = e->kind == kElemAtom ? reinterpret_cast<_Center*>(e->entity) : nullptr;
    auto* bond = e->kind == kElemBond ? reinterpret_cast<_Link*>(e->entity) : nullptr;
    // When the menu was not loaded, or no entity of the molecule owns the record, the general menu
    // set above stays in use.
    if ((e->kind == kElemSurface || e->kind == kElemSurfacePlus || e->kind == kElemSurfaceMinus) && gMenus.surface &&
        (entity = owner(m, e))) {
        menu = gMenus.surface;
        const auto* surface = reinterpret_cast<const sur*>(e->entity);
        for (int i = 1; i <= 4; ++i) CheckMenuItem(menu, MenuItemIndex(i), entity->dmode == SurfaceStyleMode(i));
        // Item 6 swaps the phases, so it needs strips in both of them.
        enableItem(menu, 6, surface->stripCounts[0] != 0 && surface->stripCounts[1] != 0);
    } else if (e->kind == kElemSlice && gMenus.slice && (entity = owner(m, e))) {
        menu = gMenus.slice;
        for (int i = 1; i <= 3; ++i) CheckMenuItem(menu, MenuItemIndex(i), entity->dmode == SliceStyleMode(i));
    } else if (bond && gMenus.bond) {
        menu = gMenus.bond;
        for (int i = 1; i <= 6; ++i) {
            enableItem(menu, i, !ro);
            CheckMenuItem(menu, MenuItemIndex(i), bond->order == BondMenuItemOrder(i));
        }
        // Kept until after the menu closes, so that item 11 selects the same residue that its text
        // named.
        residue = bondResidue(bond);
        if (residue)
            SetSelectResidueMenuItem(menu, 11, residue);
        else if (CountMenuItems(menu) == 11)
            DeleteMenuItem(menu, 11);
    } else if (atom && gMenus.atom) {
        menu = gMenus.atom;
        const int z = atom->atomicNumber;
        // The range test comes before the table is read. A first entry of 0 means an element
        // without listed masses.
        const bool hasIsotopes = z >= 0 && z < kAtomLUTRows && gAtomIsotopes[z][0] != 0;
        setItemText(menu, 3, atom->flags & kCenterFrozen ? "Unfreeze Atom" : "Freeze Atom");
        enableItem(menu, 1, !ro && hasIsotopes && gMenus.isotope);
        AdjustIsotopeMenu(atom, gMenus.isotope, 1);
        enableItem(menu, 2, !ro && gMenus.element);
        enableItem(menu, 3, !ro);
        residue = atom->residue;
        if (residue)
            SetSelectResidueMenuItem(menu, 8, residue);
        else if (CountMenuItems(menu) == 8)
            DeleteMenuItem(menu, 8);
    }
    UInt32 selectionType = 0;
    MenuID chosenMenu = 0;
    MenuItemIndex item = 0;
    OSStatus status =
        ContextualMenuSelect(menu, global, false, 0, nullptr, nullptr, &selectionType, &chosenMenu, &item);
    if (status == userCanceledErr) return 0;
    // When the call succeeded but no item was chosen, status is noErr and the result is 0, the
    // same as for a cancelled menu.
    if (status != noErr || selectionType != kCMMenuItemSelected || item == 0) return status;
    if (menu == gMenus.atom) {
        // The periodic-table menu is made once for the run and may carry
        // another id when someone else made it first.
        int16_t from = chosenMenu ? int16_t(chosenMenu) : kAtomMenuID;
        if (gMenus.element && chosenMenu == GetMenuID(gMenus.element)) from = kElementMenuID;
        DoAtomMenuItem(glx, m, atom, from, item);
    } else if (menu == gMenus.bond) {
        DoBondMenuItem(glx, m, bond, residue, item);
    } else if (menu == gMenus.surface) {
        // In a read-only document items 1 to 4 and 6 match neither edit and end at the bell, while
        // item 8 still works.
        if (item >= 1 && item <= 4 && !ro) ChangeSurfStyle(item, m, entity);
        else if (item == 6 && !ro) SetSwapPhases(m, entity);
        else if (item == 8) showProperties();
        else OVringbell();
    } else if (menu == gMenus.slice) {
        if (item >= 1 && item <= 3 && !ro) ChangeSliceStyle(item, m, entity);
        else if (item == 5) showProperties();
        else OVringbell();
    } else if (menu == gMenus.general && item == 1) {
        showProperties();
    }
    if (m->view) GLXPropertiesSwap(m, m->view->pickKind);
    // Any chosen item gives 1, whether or not it changed the molecule. pickCMMOnly takes this as
    // its sign to keep the new pick instead of restoring the earlier one.
    return 1;
}
