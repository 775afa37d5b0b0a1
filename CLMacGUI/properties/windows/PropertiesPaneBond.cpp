// The bond pane (a picked bond or hydrogen bond: its atoms, length and
// order) and the constraint pane (a picked distance, angle or dihedral
// constraint: its target value, scan and NOE bound, on or off).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "CLMacGUI/shell/GLXPickMenus.h"
#include "CLMacGUI/MacGLX/OpenGL/GLXPickStack.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/shell/Constraints.h"
#include "CLMacGUI/shell/Modes.h"
#include "CLMacGUI/shell/StatusBar.h"
#include "CLMacGUI/model/Elements.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/Undo.h"
#include "CLMacGUI/properties/windows/PropertiesPanes.h"
#include "CLMacGUI/shell/Alerts.h"
#include "CLMacGUI/shell/Documents.h"
#include "CLMacGUI/shell/WindowHelpers.h"

namespace {

// An atom as the bond pane names it: its full label, else its short label,
// else its element symbol with its place in the main structure ("O1").
std::string atomName(const _Molecule* molecule, const _Center* atom) {
    // Lets the caller format a bond with a missing end without a test of its own.
    if (!atom) return "?";
    if (atom->label && *atom->label) return atom->label;
    if (atom->shortLabel && *atom->shortLabel) return atom->shortLabel;
    std::string name =
        atom->atomicNumber >= 0 && atom->atomicNumber < kAtomLUTRows ? atomLUT[atom->atomicNumber].label : "?";
    const _Structure* s = molecule ? molecule->main : nullptr;
    // The place is found by a linear search, reached only by atoms without labels. An atom outside
    // the main structure, or a molecule without one, gives the bare symbol.
    for (int32_t i = 0; s && i < s->centreCount; ++i)
        if (s->centres[i] == atom) return name + std::to_string(i + 1);
    return name;
}

// ============================================================ bond pane

enum : SInt32 { kBondView = 403, kBondAtoms = 606, kBondLength = 602, kBondTypePopup = 603 };

// The bond pane's controls, found by AddBondPane. The popup may be null, so each use of it is
// guarded.
struct BondPane {
    ControlRef view, atoms, length, type;
};
BondPane gBond = {};

void bondClear() {
    PropPaletteSetTitle("Bond Properties");
    if (gBond.type) DeactivateControl(gBond.type);
    PropPaneSetText(gBond.length, " ");
    PropPaneSetText(gBond.atoms, " ");
    if (gBond.view) DeactivateControl(gBond.view);
}

// Serves covalent and hydrogen bonds, which share one record type; the kind of the pick decides
// the title and whether the type popup is visible.
void BondPaneFill(_Molecule* molecule, int32_t) {
    const int32_t kind = molecule && molecule->view ? molecule->view->pickKind : 0;
    auto* bond = molecule ? static_cast<_Link*>(PropPanePicked(molecule, kElemBond | kElemHBond)) : nullptr;
    // A record and a matching pick kind are both needed. The kind is 0 when there is no view,
    // which also leads to the cleared pane.
    if (!bond || (kind != kElemBond && kind != kElemHBond)) {
        bondClear();
        return;
    }
    if (kind == kElemBond) {
        PropPaletteSetTitle("Bond Properties");
        if (gBond.type) {
            SetControlStateByDocState(gBond.type, molecule->doc);
            const int item = BondMenuOrderItem(bond->order);
            // Item 0 means the menu has no entry for this order, and the popup is then left as it
            // is.
            if (item) SetControl32BitValue(gBond.type, item);
            // Needed after a hydrogen bond, whose fill hides the popup.
            ShowControl(gBond.type);
        }
    } else {
        PropPaletteSetTitle("Hydrogen Bond Properties");
        if (gBond.type) HideControl(gBond.type);
    }
    PropPaneSetText(PropPaletteLabelField(), bond->label);
    // The atom pane may have left the shared name field editable; a bond's label is only
    // displayed.
    PropPaletteEditableLabel(false);
    char text[160];
    std::snprintf(text, sizeof text, "%s - %s", atomName(molecule, bond->a).c_str(), atomName(molecule, bond->b).c_str());
    PropPaneSetText(gBond.atoms, text);
    // Stays 0 if either atom is missing. Atoms at (0, 0, 0) and (0.9, 1.2, 0) give the root of
    // 0.81 + 1.44, shown as "1.500 angstroms".
    double length = 0;
    if (bond->a && bond->b)
        length = std::sqrt((bond->a->x - bond->b->x) * (bond->a->x - bond->b->x) +
                           (bond->a->y - bond->b->y) * (bond->a->y - bond->b->y) +
                           (bond->a->z - bond->b->z) * (bond->a->z - bond->b->z));
    std::snprintf(text, sizeof text, "%.3f angstroms", length);
    PropPaneSetText(gBond.length, text);
    if (gBond.view) HIViewSetNeedsDisplay(gBond.view, true);
}

OSStatus BondPaneCommand(const HICommand& command) {
    const UInt32 code = command.commandID;
    _MoleculeView* view = PropPaneCurrentView();
    if (!view) return noErr;
    auto* bond = static_cast<_Link*>(PropPanePicked(view->molecule, kElemBond));
    // Only a covalent bond counts here, unlike in BondPaneFill: a hydrogen bond has no order to
    // change.
    if (view->pickKind != kElemBond || !bond) {
        OVringbell();
        return eventNotHandledErr;
    }
    if (code != 'chBd') return eventNotHandledErr;
    // A missing popup is passed on as item 0. A negative order means the item stands for none, and
    // the bond is left alone.
    const int order = BondMenuItemOrder(gBond.type ? GetControl32BitValue(gBond.type) : 0);
    // No undo is saved or committed here, unlike in the pane's neighbours; the whole change is
    // handed to ChangeBondType.
    if (order >= 0 && PropPaneMayChange(view->molecule)) ChangeBondType(view->molecule, bond, order);
    // Runs even when nothing was changed, which puts the popup back to the bond's actual order.
    BondPaneFill(view->molecule, kElemBond);
    return noErr;
}

void BondPaneDispose() { gBond = BondPane{}; }

// ====================================================== constraint pane

enum : SInt32 {
    kConstView = 404, kConstGroup = 656, kConstValue = 651, kConstEnd = 653, kConstSteps = 655,
    kNOEGroup = 657, kNOEBound = 659, kNOEBox = 660, kConstOnBox = 661, kConstUnits = 662
};

// The constraint pane's controls. group and noeGroup take turns: ConstPaneFill shows one and hides
// the other, according to the constraint's NOE bit.
struct ConstPane {
    ControlRef view, group, value, end, steps, noeGroup, noeBound, noeBox, onBox, units;
};
ConstPane gConst = {};

// All three pick kinds share the _Constraint record, so one cast serves them; the record's own
// kind field tells them apart later.
_Constraint* pickedConstraint(_Molecule* molecule) {
    return static_cast<_Constraint*>(PropPanePicked(molecule, kElemDistance | kElemAngle | kElemDihedral));
}

void constClear() {
    for (ControlRef c : {gConst.value, gConst.end, gConst.steps}) PropPaneSetText(c, " ");
    if (gConst.noeBox) SetControl32BitValue(gConst.noeBox, 0);
    // Ends any typing in the palette, since there is no longer a constraint to receive the text.
    if (GetPropPaletteWindow()) ClearKeyboardFocus(GetPropPaletteWindow());
    if (gConst.view) DeactivateControl(gConst.view);
}

// The format must take exactly one double.
void setNumber(ControlRef field, const char* format, double value) {
    char text[48];
    std::snprintf(text, sizeof text, format, value);
    PropPaneSetText(field, text);
}

void ConstPaneFill(_Molecule* molecule, int32_t) {
    _Constraint* k = molecule ? pickedConstraint(molecule) : nullptr;
    if (!k) {
        constClear();
        return;
    }
    const _DocInfo* doc = molecule->doc;
    PropPaletteSetTitle("Constraint Properties");
    PropPaneSetText(PropPaletteLabelField(), k->label ? k->label : "");
    PropPaletteEditableLabel(false);
    // The low byte of kind is the sort of constraint: 1 is a distance, 2 an angle, the rest
    // dihedrals. The bits above it are flags, 0x100 for a scan and 0x200 for an NOE bound, so
    // 0x101 is a scanned distance and 0x201 a distance with a bound.
    const int kind = k->kind & 0xff;
    // The NOE box is offered for distances only.
    if (gConst.noeBox) SetControlVisibility(gConst.noeBox, kind == 1, true);
    PropPaneSetText(gConst.units, kind == 1 ? "angstroms" : "degrees");
    if (gConst.onBox) {
        // Any positive weight counts as on, not just the 1.0 that ConstPaneCommand sets.
        SetControl32BitValue(gConst.onBox, k->weight > 0 ? 1 : 0);
        SetControlStateByDocState(gConst.onBox, doc);
    }
    if (k->kind & 0x200) {
        if (gConst.noeBox) SetControl32BitValue(gConst.noeBox, 1);
        if (gConst.group) HideControl(gConst.group);
        if (gConst.noeGroup) ShowControl(gConst.noeGroup);
        setNumber(gConst.noeBound, "%.3f", k->value);
        SetControlStateByDocState(gConst.noeBound, doc);
    } else {
        if (gConst.noeBox) SetControl32BitValue(gConst.noeBox, 0);
        if (gConst.noeGroup) HideControl(gConst.noeGroup);
        if (gConst.group) ShowControl(gConst.group);
        setNumber(gConst.value, "%.3f", k->value);
        // A kind above 255 carries a flag, and the NOE bit is already ruled out here. So 0x102
        // (258) shows its own end value, while a plain 2 repeats the target value.
        setNumber(gConst.end, "%.3f", k->kind > 255 ? k->endValue : k->value);
        // The temporary string lives until the end of the whole statement, so its buffer is still
        // valid during the call.
        PropPaneSetText(gConst.steps, (k->kind & 0x100) ? std::to_string(k->steps).c_str() : "1");
        for (ControlRef c : {gConst.value, gConst.end, gConst.steps}) SetControlStateByDocState(c, doc);
    }
    if (gConst.view) HIViewSetNeedsDisplay(gConst.view, true);
}

// The last step of each constraint edit. saveUndoGeometry must have run before the constraint was
// touched, or the undo step would hold the new values.
void constCommit(_Molecule* molecule) {
    molecule->editFlags |= kEditConstraints;
    GeometryChange(molecule, "Undo Constraint Change");
    PropPaneRedraw(molecule);
}

// A typed number: false, after the refusal, when the text is none or out
// of the kind's range.
bool readNumber(const std::string& text, double low, double high, const char* what, double* out) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    while (end && *end == ' ') ++end;
    // Both limits are allowed values. The text must be used up apart from trailing blanks, and the
    // finite test stops a NaN, which would pass both range comparisons. On refusal the output is
    // left unwritten.
    if (text.empty() || !end || *end || !std::isfinite(value) || value < low || value > high) {
        char message[96];
        std::snprintf(message, sizeof message, "Type a number from %g to %g.", low, high);
        PropPaneRefuse(what, message);
        return false;
    }
    *out = value;
    return true;
}

// The range of a constraint's values by its kind.
void valueRange(const _Constraint* k, double* low, double* high) {
    // The mask removes the scan and NOE flags, so a flagged constraint keeps the range of its
    // plain kind. The dihedral range covers both ways of writing an angle: -90 and 270 are each
    // accepted, and stored as typed.
    switch (k->kind & 0xff) {
    case 1: *low = 0.0, *high = 100.0; break;
    case 2: *low = 0.0, *high = 180.0; break;
    default: *low = -180.0, *high = 360.0; break;
    }
}

// A measuring mode's numeric field in the status bar, while it edits a
// value, shows the constraint value just typed.
void echoInStatusBar(double value) {
    const OSType mode = GetCurrentMode();
    // Does nothing outside the three measuring modes or while no number is being edited there.
    if ((mode != 'Dist' && mode != 'Angl' && mode != 'Dihd') || GetNumericalEditState() <= 0) return;
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", value);
    SetStatusBarControlText(2, -1, text);
}

// Handles the constraint's typed fields. Each accepted number is one undo step, even if it equals
// the old one; a refused number saves nothing, because readNumber runs before the undo is taken.
bool ConstPaneEnter(ControlRef field) {
    _MoleculeView* view = PropPaneCurrentView();
    _Constraint* k = view ? pickedConstraint(view->molecule) : nullptr;
    if (!k || !PropPaneMayChange(view->molecule)) return false;
    _Molecule* molecule = view->molecule;
    const std::string text = PropPaneText(field);
    double low = 0, high = 0, value = 0;
    valueRange(k, &low, &high);
    bool changed = false;
    // The target value and the NOE bound are the same member, value, shown in two different
    // groups; only the end field writes endValue. An end typed before scanning is on is stored,
    // and appears once the step count sets the scan bit.
    if (field == gConst.value || field == gConst.noeBound || field == gConst.end) {
        if (readNumber(text, low, high, "This constraint value can't be used.", &value)) {
            saveUndoGeometry(molecule);
            if (field == gConst.end) {
                k->endValue = value;
            } else {
                k->value = value;
                echoInStatusBar(value);
            }
            constCommit(molecule);
            changed = true;
        }
    } else if (field == gConst.steps) {
        if (readNumber(text, 0, 1000, "This number of steps can't be used.", &value)) {
            saveUndoGeometry(molecule);
            // The fraction is cut off, so 2.7 becomes 2.
            const int steps = int(value);
            // Two or more steps make a scan; 0 and 1 both end it and are stored as 1.
            if (steps > 1) {
                // Set before the loop, so that this constraint already counts as flagged: a plain
                // distance goes from 1 to 0x101, or 257, which is above 255.
                k->kind |= 0x100;
                // All scanning constraints of a molecule take one number of steps.
                for (int32_t i = 0; i < molecule->constraintCount; ++i)
                    if (molecule->constraints[i]->kind > 255) molecule->constraints[i]->steps = steps;
                k->steps = steps;
            } else {
                // Only the scan bit goes. The kind, any NOE bit and the stored end value remain.
                k->kind &= ~0x100;
                k->steps = 1;
            }
            constCommit(molecule);
            changed = true;
        }
    }
    // Runs after a refusal too, so the field returns to the stored value.
    ConstPaneFill(molecule, view->pickKind);
    return changed;
}

// Handles the NOE box and the on/off box. The constraint is looked up before the command is
// examined, so without one even other commands are answered with noErr.
OSStatus ConstPaneCommand(const HICommand& command) {
    const UInt32 code = command.commandID;
    _MoleculeView* view = PropPaneCurrentView();
    if (!view) return eventNotHandledErr;
    _Constraint* k = pickedConstraint(view->molecule);
    if (!k) return noErr;
    if (code != 'Cnoe' && code != 'CnOn') return eventNotHandledErr;
    _Molecule* molecule = view->molecule;
    if (!PropPaneMayChange(molecule)) return noErr;
    // Both branches below write to the constraint, so the undo is taken once for the two.
    saveUndoGeometry(molecule);
    if (code == 'Cnoe') {
        if (k->kind & 0x200) {
            // Drops every flag. The distance held before the bound was overwritten when NOE was
            // turned on, so ConstraintResetValue has to supply a value again.
            k->kind &= 0xff;
            ConstraintResetValue(k);
        } else {
            // A bound and a scan exclude each other: 0x101 becomes 0x201. The bound starts at 5.0
            // angstroms, and the step count and end value are reset so that nothing of the scan
            // stays behind.
            k->kind = (k->kind & 0xff) | 0x200;
            k->value = 5.0;
            k->steps = 1;
            k->endValue = 0.0;
        }
    } else {
        // On: the constraint holds with full weight; off: it is kept but not applied.
        k->weight = gConst.onBox && GetControl32BitValue(gConst.onBox) ? 1.0 : 0.0;
    }
    constCommit(molecule);
    // Swaps the two groups of fields if the NOE bit has just changed.
    ConstPaneFill(molecule, view->pickKind);
    return noErr;
}

void ConstPaneDispose() { gConst = ConstPane{}; }

}  // namespace

// Only the view is required. No enter handler is set, because the pane has no typed fields: its
// one edit, the popup, arrives through BondPaneCommand.
OSStatus AddBondPane(WindowRef window, PropertyPaneRec* pane) {
    gBond = BondPane{};
    if (!window) return noErr;
    gBond.view = GetControlByRefID(window, kBondView);
    if (!gBond.view) return paramErr;
    gBond.atoms = GetControlByRefID(window, kBondAtoms);
    gBond.length = GetControlByRefID(window, kBondLength);
    gBond.type = GetControlByRefID(window, kBondTypePopup);
    HideControl(gBond.view);
    pane->view = gBond.view;
    pane->fill = BondPaneFill;
    pane->dispose = BondPaneDispose;
    pane->command = BondPaneCommand;
    return noErr;
}

// As with the bond pane, the record is filled in only after the view has been found. This pane
// also takes typed numbers, so it sets an enter handler.
OSStatus AddConstPane(WindowRef window, PropertyPaneRec* pane) {
    gConst = ConstPane{};
    if (!window) return noErr;
    gConst.view = GetControlByRefID(window, kConstView);
    if (!gConst.view) return paramErr;
    gConst.group = GetControlByRefID(window, kConstGroup);
    gConst.value = GetControlByRefID(window, kConstValue);
    gConst.end = GetControlByRefID(window, kConstEnd);
    gConst.steps = GetControlByRefID(window, kConstSteps);
    gConst.noeGroup = GetControlByRefID(window, kNOEGroup);
    gConst.noeBound = GetControlByRefID(window, kNOEBound);
    gConst.noeBox = GetControlByRefID(window, kNOEBox);
    gConst.onBox = GetControlByRefID(window, kConstOnBox);
    gConst.units = GetControlByRefID(window, kConstUnits);
    // The four fields that ConstPaneEnter can take a number from.
    for (ControlRef c : {gConst.value, gConst.end, gConst.steps, gConst.noeBound}) PropPaletteWatchField(c);
    HideControl(gConst.view);
    pane->view = gConst.view;
    pane->fill = ConstPaneFill;
    pane->dispose = ConstPaneDispose;
    pane->command = ConstPaneCommand;
    pane->enter = ConstPaneEnter;
    return noErr;
}
