// The atom pane: a picked atom's label, element, isotope, R/S
// configuration, charges, frozen state and position, each edit one step of
// the molecule's structure undo.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "CLMacGUI/shell/GLXPickMenus.h"
#include "CLMacGUI/MacGLX/OpenGL/GLXPickStack.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/model/Elements.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/Undo.h"
#include "CLMacGUI/properties/windows/PropertiesPanes.h"
#include "CLMacGUI/shell/Alerts.h"
#include "CLMacGUI/shell/Documents.h"
#include "CLMacGUI/shell/PeriodicTable.h"
#include "CLMacGUI/shell/WindowHelpers.h"
#include "platform/carbon/menus/Menus.h"

namespace {

// Control reference numbers in the palette window, which AddAtomPane looks up. kX, kY and kZ must
// stay consecutive, because the three coordinate fields are fetched as kX + i.
enum : SInt32 {
    kAtomView = 401, kElementField = 552, kIsotopePopup = 553, kRSText = 556, kFrozenBox = 557,
    kChargeValue = 573, kFormalCharge = 575, kX = 580, kY = 581, kZ = 582
};
// Bits that commit adds to the molecule's editFlags, next to the kEdit constants declared
// elsewhere.
constexpr uint32_t kEditLabel = 0x20, kEditFormalCharge = 0x800000;
constexpr int16_t kElementMenuID = 181;  // the periodic-table menu

// The pane's controls, looked up once by AddAtomPane and used by each function below. Only window
// and view are sure to be set while the pane is in use, so the code tests the others before most
// direct calls. The name field is not among them: it belongs to the palette and is reached through
// PropPaletteLabelField().
struct AtomPane {
    WindowRef window;
    ControlRef view, element, isotope, rs, frozen, charge, formal, xyz[3];
};
AtomPane gAtom = {};

// The cast holds only because the pick is asked for with kElemAtom alone.
_Center* pickedAtom(_Molecule* molecule) {
    return static_cast<_Center*>(PropPanePicked(molecule, kElemAtom));
}

// The molecule and atom of the current pick, or false.
bool current(_Molecule** molecule, _Center** atom) {
    // Both outputs are written even on failure, and the molecule may be set while the atom is
    // null, so callers must go by the result.
    _MoleculeView* view = PropPaneCurrentView();
    *molecule = view ? view->molecule : nullptr;
    *atom = *molecule ? pickedAtom(*molecule) : nullptr;
    return *atom != nullptr;
}

// The short label wins when it isn't empty, then the full one; the result is never null. setLabel
// compares typed text with this same string, so the two must agree on what the user sees.
const char* shownLabel(const _Center* atom) {
    if (atom->shortLabel && *atom->shortLabel) return atom->shortLabel;
    return atom->label ? atom->label : "";
}

std::string formalChargeText(const _Center* atom) {
    // An unset charge is held as a special numerator over 1, which must not be printed as a
    // number; it reads as "0".
    if (atom->formalCharge.numerator == kFormalChargeUnset && atom->formalCharge.denominator == 1) return "0";
    std::string text;
    atom->formalCharge.PutToString(text);
    return text;
}

// Rebuilds the popup for the atom's element and selects its isotope. AtomPaneCommand later reads
// the chosen item as a position in the same element's row of gAtomIsotopes.
void showIsotopes(const _Center* atom) {
    if (!gAtom.isotope) return;
    OVString* text = nullptr;
    int index = 0;
    const int z = atom->atomicNumber;
    // The range is tested before the table is indexed. A zero in the first column marks an element
    // without a list.
    if (z >= 0 && z < kAtomLUTRows && gAtomIsotopes[z][0] != 0) {
        BuildIsotopeMenuString(&text, atom, &index);
    } else {
        // An element without a list of isotopes shows its mass number.
        char weight[16];
        std::snprintf(weight, sizeof weight, "%d~", int(atom->isotope));
        SetOVString(&text, weight);
        index = 1;
    }
    // The buffer belongs to text, so the string is disposed of only after the menu has been made
    // from it.
    MakeCtlMenuFromString(gAtom.isotope, text ? GetOVStringBuffer(text) : " ~");
    DisposeOVString(&text);
    // Menu items count from 1, so an index of 0, meaning none was found, falls back to the first
    // item.
    SetControl32BitValue(gAtom.isotope, index > 0 ? index : 1);
}

// The state without a picked atom: values blanked, and the popup, the box and the whole view
// deactivated. The name field is left alone.
void clear() {
    PropPaletteSetTitle("Atom Properties");
    if (gAtom.isotope) {
        MakeCtlMenuFromString(gAtom.isotope, " ~");
        DeactivateControl(gAtom.isotope);
    }
    for (ControlRef c : {gAtom.element, gAtom.rs, gAtom.charge, gAtom.formal, gAtom.xyz[0], gAtom.xyz[1], gAtom.xyz[2]})
        PropPaneSetText(c, " ");
    if (gAtom.frozen) {
        SetControl32BitValue(gAtom.frozen, 0);
        DeactivateControl(gAtom.frozen);
    }
    if (gAtom.view) DeactivateControl(gAtom.view);
}

void showPosition(const _Center* atom) {
    const double v[3] = {atom->x, atom->y, atom->z};
    for (int i = 0; i < 3; ++i) {
        char text[32];
        // Four decimals are shown, so 1.23456 reads "1.2346"; the atom keeps its full value.
        std::snprintf(text, sizeof text, "%.4f", v[i]);
        PropPaneSetText(gAtom.xyz[i], text);
    }
}

// Shows the picked atom, or clears the pane. The edit handlers call it again after their work, so
// it must be able to run at any time and must change nothing in the molecule.
void AtomPaneFill(_Molecule* molecule, int32_t) {
    _Center* atom = molecule ? pickedAtom(molecule) : nullptr;
    // An atom found on its own isn't enough: the view's current pick must be of the atom kind too.
    // The molecule needs no null test here, since an atom was found through it.
    if (!atom || !molecule->view || molecule->view->pickKind != kElemAtom) {
        clear();
        return;
    }
    const _DocInfo* doc = molecule->doc;
    PropPaletteSetTitle("Atom Properties");
    PropPaneSetText(PropPaletteLabelField(), shownLabel(atom));
    // The name field is shared by the panes and others lock it, so its editable state has to be
    // set on each fill.
    PropPaletteEditableLabel(PropPaneWritable(molecule));
    char symbol[8] = "";
    getAtomLabel(atom->atomicNumber, symbol);
    PropPaneSetText(gAtom.element, symbol);
    showIsotopes(atom);
    PropPaneSetText(gAtom.rs, atom->rsLabel == 1 ? "R" : atom->rsLabel == 2 ? "S" : "<none>");
    if (gAtom.frozen) SetControl32BitValue(gAtom.frozen, (atom->flags & kCenterFrozen) ? 1 : 0);
    // The pane has one charge row: the electrostatic charge, else the one
    // a job did compute (Mulliken, natural). "Pending" only while the atom
    // has none: after a job without electrostatic charges it stayed there.
    char charge[32] = "Pending";
    for (const PropRec* p : atom->chargeProps)
        if (p && p->values && int64_t(p->rows) * p->cols > 0) {
            // The first property with data wins and only its first value is shown. The product
            // above is taken in 64 bits so that large row and column counts can't overflow.
            std::snprintf(charge, sizeof charge, "%.2f", p->values[0]);
            break;
        }
    PropPaneSetText(gAtom.charge, charge);
    PropPaneSetText(gAtom.formal, formalChargeText(atom).c_str());
    showPosition(atom);
    // The R/S text and the charge row are left out, as the pane only displays them.
    for (ControlRef c : {gAtom.element, gAtom.isotope, gAtom.frozen, gAtom.formal, gAtom.xyz[0], gAtom.xyz[1],
                         gAtom.xyz[2]})
        SetControlStateByDocState(c, doc);
    if (gAtom.view) HIViewSetNeedsDisplay(gAtom.view, true);
}

// Completes one edit of the atom.
void commit(_Molecule* molecule, uint32_t flag, const char* undoTitle) {
    // Callers must run saveUndoGeometry first, then change the atom, then call this. The flag is
    // set before GeometryChange so that it is already in place when the change is announced under
    // its undo title.
    molecule->editFlags |= flag;
    GeometryChange(molecule, undoTitle);
    if (molecule->main) molecule->main->changed = 1;
    PropPaneRedraw(molecule);
}

bool setLabel(_Molecule* molecule, _Center* atom, const std::string& text) {
    // Comes before the checks, so an unchanged label is never refused, even if it breaks the rules
    // for new ones, and makes no undo step.
    if (text == shownLabel(atom)) return false;
    if (text.empty() || text.size() >= size_t(kLinkLabelSize) || text.find_first_of(" \t/") != std::string::npos) {
        PropPaneRefuse("This label can't be used.",
                       "An atom's label is one word of up to 15 characters, without blanks or slashes.");
        return false;
    }
    saveUndoGeometry(molecule);
    SetCenterShortLabel(atom, text.c_str());
    // The unique label is made within the atom's residue if it has one, otherwise within the
    // molecule.
    if (atom->residue)
        SetCenterUniqueResLabel(molecule, atom, atom->residue, nullptr);
    else
        SetCenterUniqueLabel(molecule, atom);
    commit(molecule, kEditLabel, "Undo Label Change");
    return true;
}

// Replaces the element, for typed symbols and for the periodic table alike. Zero, numbers beyond
// the table and the present element return false silently, before any undo is saved; the table's
// click handler relies on this when no element was chosen.
bool setAtomicNumber(_Molecule* molecule, _Center* atom, int z) {
    if (z <= 0 || z >= kAtomLUTRows || z == atom->atomicNumber) return false;
    saveUndoGeometry(molecule);
    atom->atomicNumber = z;
    // The old mass belongs to the old element, so the first isotope listed for the new one takes
    // its place.
    atom->isotope = gAtomIsotopes[z][0];
    // shownLabel prefers the short label, so an old one would go on naming the former element. The
    // pointer is cleared after the free, before the new unique label is made.
    std::free(atom->shortLabel);
    atom->shortLabel = nullptr;
    SetCenterUniqueLabel(molecule, atom);
    commit(molecule, kEditStructure, "Undo Element Change");
    return true;
}

bool setElement(_Molecule* molecule, _Center* atom, const std::string& text) {
    const int z = atomName2Num(text.c_str());
    // The same range as in setAtomicNumber, tested here as well because that function refuses
    // without telling the user.
    if (z <= 0 || z >= kAtomLUTRows) {
        std::string message = "\"" + text + "\" is not an element.";
        PropPaneRefuse(message.c_str(), "Type an element's symbol, such as C, N or Cl.");
        return false;
    }
    return setAtomicNumber(molecule, atom, z);
}

bool setFormalCharge(_Molecule* molecule, _Center* atom, const std::string& text) {
    // Only the characters of signed numbers and fractions may appear, and at least one digit: "-1"
    // and "1/2" pass, "+" and "2a" don't. Reading the value is left to GetFromString.
    if (text.find_first_not_of(" +-0123456789./") != std::string::npos ||
        text.find_first_of("0123456789") == std::string::npos) {
        PropPaneRefuse("This charge can't be used.", "Type a whole number or a fraction, such as -1 or 1/2.");
        return false;
    }
    saveUndoGeometry(molecule);
    atom->formalCharge.GetFromString(text);
    commit(molecule, kEditFormalCharge, "Undo Charge Change");
    return true;
}

bool setCoordinate(_Molecule* molecule, _Center* atom, int axis, const std::string& text) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    while (end && *end == ' ') ++end;
    // strtod stops at the first character it can't use, so after trailing blanks the end must be
    // reached: "1.25 " passes, "1.25x" doesn't. It also accepts "inf" and "nan", hence the finite
    // test; a NaN would slip through the size comparison.
    if (text.empty() || !end || *end || !std::isfinite(value) || std::fabs(value) > 1e5) {
        PropPaneRefuse("This coordinate can't be used.", "Type a number of angstroms, such as 1.25.");
        return false;
    }
    // One pointer serves both the comparison and the write, so an equal value leaves no undo step.
    double* slot = axis == 0 ? &atom->x : axis == 1 ? &atom->y : &atom->z;
    if (*slot == value) return false;
    saveUndoGeometry(molecule);
    *slot = value;
    // The bonds of the atom follow it.
    for (int32_t i = 0; i < atom->linkCount; ++i) orientLink(atom->links[i]);
    commit(molecule, kEditStructure, "Undo Move Atom");
    return true;
}

// Takes the text of one field and passes it to that field's setter. The result tells whether the
// molecule changed; a refused value, an equal one or a field not listed here gives false.
bool AtomPaneEnter(ControlRef field) {
    _Molecule* molecule = nullptr;
    _Center* atom = nullptr;
    if (!current(&molecule, &atom) || !PropPaneMayChange(molecule)) return false;
    const std::string text = PropPaneText(field);
    bool changed = false;
    if (field == PropPaletteLabelField())
        changed = setLabel(molecule, atom, text);
    else if (field == gAtom.element)
        changed = setElement(molecule, atom, text);
    else if (field == gAtom.formal)
        changed = setFormalCharge(molecule, atom, text);
    for (int i = 0; i < 3; ++i)
        if (field == gAtom.xyz[i]) changed = setCoordinate(molecule, atom, i, text);
    // An accepted value also returns in the pane's own format, so "1.5" becomes "1.5000".
    AtomPaneFill(molecule, kElemAtom);  // a refused value shows the old one again
    return changed;
}

OSStatus AtomPaneCommand(const HICommand& command) {
    const UInt32 code = command.commandID;
    // Other commands are handed back at once, so that they can reach further handlers.
    if (code != 'Istp' && code != 'frzA') return eventNotHandledErr;
    _Molecule* molecule = nullptr;
    _Center* atom = nullptr;
    if (!current(&molecule, &atom)) {
        OVringbell();
        return eventNotHandledErr;
    }
    if (!PropPaneMayChange(molecule)) return noErr;
    if (code == 'frzA') {
        // Read before the flag is flipped, since the undo title depends on the old state. The
        // atom's flag decides, not the checkbox, which the refill below sets to match.
        const bool wasFrozen = atom->flags & kCenterFrozen;
        saveUndoGeometry(molecule);
        atom->flags ^= kCenterFrozen;
        commit(molecule, kEditFrozen, wasFrozen ? "Undo Unfreeze Atom" : "Undo Freeze Atom");
    } else {
        const int item = gAtom.isotope ? GetControl32BitValue(gAtom.isotope) : 0;
        const int z = atom->atomicNumber;
        // Item n stands for column n - 1, so the item must lie within the row's width before the
        // table is read.
        if (item < 1 || item > kIsotopesPerElement || z < 0 || z >= kAtomLUTRows) return noErr;
        const int mass = gAtomIsotopes[z][item - 1];
        // Zero is an empty place in the row. For an element without a list, the popup's single
        // item reads column 0, finds zero and changes nothing.
        if (mass == 0 || mass == atom->isotope) return noErr;
        saveUndoGeometry(molecule);
        atom->isotope = mass;
        commit(molecule, kEditIsotopes, "Undo Isotope Change");
    }
    AtomPaneFill(molecule, kElemAtom);
    return noErr;
}

// A click on the element opens the periodic table at the field's top-left
// corner; the element chosen replaces the atom's (the same one changes
// nothing), and the view is drawn again.
OSStatus AtomPaneElementClick(EventHandlerCallRef, EventRef, void*) {
    _Molecule* molecule = nullptr;
    _Center* atom = nullptr;
    if (!current(&molecule, &atom)) {
        OVringbell();
        return noErr;
    }
    if (!PropPaneMayChange(molecule)) return noErr;
    MenuRef menu = nullptr;
    if (PerTableMenuCreate(kElementMenuID, &menu) != noErr || !menu) return noErr;
    Rect field = {0, 0, 0, 0}, content = {0, 0, 0, 0};
    GetControlBounds(gAtom.element, &field);
    GetWindowBounds(gAtom.window, kWindowContentRgn, &content);
    // The menu takes screen coordinates, so the content area's origin is added to the field's: a
    // content top of 100 and a field top of 40 give 140.
    const SInt32 chosen = PopUpMenuSelect(menu, short(content.top + field.top), short(content.left + field.left), 1);
    // The choice is acted on only while the same atom is still picked.
    _Molecule* still = nullptr;
    _Center* same = nullptr;
    // The old pointers are only compared here and are not followed until both match the current
    // pick.
    if (current(&still, &same) && still == molecule && same == atom) {
        // The low word of the result is the item number, used directly as the atomic number. It is
        // 0 when the menu is dismissed, which setAtomicNumber turns down.
        setAtomicNumber(molecule, atom, int(chosen & 0xffff));
        AtomPaneFill(molecule, kElemAtom);
        PropPaneRedraw(molecule);
    }
    return noErr;
}

// Forgets the control references without disposing of the controls.
void AtomPaneDispose() { gAtom = AtomPane{}; }

}  // namespace

// Looks up the controls and fills in the pane's record. Without a window it only empties gAtom and
// reports noErr; without the view it returns paramErr. In both cases the record is left untouched.
OSStatus AddAtomPane(WindowRef window, PropertyPaneRec* pane) {
    gAtom = AtomPane{};
    if (!window) return noErr;
    gAtom.window = window;
    gAtom.view = GetControlByRefID(window, kAtomView);
    if (!gAtom.view) return paramErr;
    gAtom.element = GetControlByRefID(window, kElementField);
    gAtom.isotope = GetControlByRefID(window, kIsotopePopup);
    gAtom.rs = GetControlByRefID(window, kRSText);
    gAtom.frozen = GetControlByRefID(window, kFrozenBox);
    gAtom.charge = GetControlByRefID(window, kChargeValue);
    gAtom.formal = GetControlByRefID(window, kFormalCharge);
    for (int i = 0; i < 3; ++i) gAtom.xyz[i] = GetControlByRefID(window, kX + i);
    // These are the fields for which AtomPaneEnter has a setter, apart from the palette's own name
    // field.
    for (ControlRef c : {gAtom.element, gAtom.formal, gAtom.xyz[0], gAtom.xyz[1], gAtom.xyz[2]})
        PropPaletteWatchField(c);
    if (gAtom.element) {
        const EventTypeSpec click = {kEventClassControl, kEventControlClick};
        InstallControlEventHandler(gAtom.element, NewEventHandlerUPP(AtomPaneElementClick), 1, &click, nullptr,
                                   nullptr);
    }
    HideControl(gAtom.view);
    pane->view = gAtom.view;
    pane->fill = AtomPaneFill;
    pane->dispose = AtomPaneDispose;
    pane->command = AtomPaneCommand;
    pane->enter = AtomPaneEnter;
    return noErr;
}
