// The constraint editor and the objects defined from picks (see Constraints.h).
#include "CLMacGUI/shell/Constraints.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "CLMacGUI/shell/GLXPickModes.h"
#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/Undo.h"
#include "CLMacGUI/model/VectorMath.h"
#include "CLMacGUI/shell/Alerts.h"
#include "CLMacGUI/shell/Documents.h"
#include "CLMacGUI/shell/Modes.h"
#include "CLMacGUI/shell/StatusBar.h"
#include "CLMacGUI/MacGLX/OpenGL/ViewHooks.h"
#include "platform/sound/Sound.h"

namespace {

constexpr double kDegreesPerRadian = 57.29577951308232;
constexpr int kTypedTextSize = 64;

// The one editor state that the whole file shares. An Acquire call fills it, AddConstraint turns
// it into a constraint, and DeleteConstraint removes the constraint it has as current. Its centres
// and current are plain pointers into a molecule that the editor does not own, so they are
// compared with the molecule's own lists before anything is read through them.
ConstraintEditor gEditor;

// The low byte of a kind is its geometry: 1 for a distance, 2 for an angle, 4 for a dihedral.
// Higher bits are masked off before any comparison, so 0x102 still counts as an angle.
int geometryOf(int32_t kind) { return kind & 0xFF; }

// A value as the editor shows it: three decimals for a distance, one for
// an angle, through the text so that it reads back as shown.
double rounded(int32_t kind, double value) {
    char text[64];
    // A distance of 1.53967 becomes "1.540" and reads back as 1.54; an angle of 109.471 becomes
    // 109.5.
    std::snprintf(text, sizeof text, geometryOf(kind) == 1 ? "%.3f" : "%.1f", value);
    return std::strtod(text, nullptr);
}

// Assigning a fresh editor first drops current, exists and the other settings of the previous
// constraint, so none of them leak into the new one. The value starts as the geometry measured
// now.
void fillNew(int32_t kind, _Center* a, _Center* b, _Center* c, _Center* d) {
    gEditor = ConstraintEditor{};
    gEditor.kind = kind;
    gEditor.centres[0] = a, gEditor.centres[1] = b, gEditor.centres[2] = c, gEditor.centres[3] = d;
    gEditor.value = rounded(kind, MeasureConstraintGeometry(kind, gEditor.centres));
}

// Replaces the measured value with the stored settings of an existing constraint. The centres are
// copied in the constraint's own order, which can be the reverse of the order in which the atoms
// were given.
void takeOver(_Constraint* k) {
    gEditor.kind = k->kind;
    gEditor.group = k->group;
    std::memcpy(gEditor.centres, k->centres, sizeof gEditor.centres);
    gEditor.value = k->value;
    gEditor.endValue = k->endValue;
    gEditor.weight = k->weight;
    gEditor.steps = k->steps;
    gEditor.exists = 1;
    gEditor.current = k;
}

// Searches the molecule's constraints for the first one of this geometry whose centres satisfy the
// predicate. With no match or a null molecule it returns null and leaves the editor as fillNew set
// it, describing a constraint yet to be made.
template <typename Match>
_Constraint* acquire(_Molecule* m, int kind, Match matches) {
    for (int32_t i = 0; m && i < m->constraintCount; ++i) {
        _Constraint* k = m->constraints[i];
        if (geometryOf(k->kind) == kind && matches(k->centres)) {
            takeOver(k);
            return k;
        }
    }
    return nullptr;
}

void markDocumentDirty(_Molecule* m) {
    if (m->doc) m->doc->dirty = 1;
}

}  // namespace

ConstraintEditor* GetConstraintEditor() { return &gEditor; }

// Compares addresses only and never reads through the editor's centres, so it can be asked even
// when those atoms have been freed. Unused centres are skipped, but the first must be set: an
// empty editor names no atoms and gives false.
bool ConstraintEditorNamesAtomsOf(const _Molecule* m) {
    const _Structure* s = m ? m->main : nullptr;
    if (!s || !gEditor.centres[0]) return false;
    for (const _Center* named : gEditor.centres) {
        if (!named) continue;
        bool found = false;
        for (int32_t i = 0; i < s->centreCount && !found; ++i) found = s->centres[i] == named;
        if (!found) return false;
    }
    return true;
}

// Also an address comparison only, so a current constraint that is already gone is not read.
bool ConstraintEditorHoldsConstraintOf(const _Molecule* m) {
    if (!m || !gEditor.current) return false;
    for (int32_t i = 0; i < m->constraintCount; ++i)
        if (m->constraints[i] == gEditor.current) return true;
    return false;
}

// Distances come back in coordinate units, angles and dihedrals in degrees. Any geometry other
// than 1 or 2 is measured over four centres. A missing centre among those needed gives 0, which a
// caller cannot tell from a measured 0.
double MeasureConstraintGeometry(int32_t kind, _Center* const centres[4]) {
    double p[4][3];
    int n = geometryOf(kind) == 1 ? 2 : geometryOf(kind) == 2 ? 3 : 4;
    for (int i = 0; i < n; ++i) {
        if (!centres[i]) return 0;
        GetCenterXYZ(centres[i], p[i]);
    }
    if (n == 2) return V_Distd(p[0], p[1]);
    if (n == 3) return V_Angle3d(p[0], p[1], p[2]) * kDegreesPerRadian;
    return V_Dihedrald(p[0], p[1], p[2], p[3]) * kDegreesPerRadian;
}

// fillNew has to run before acquire, because it resets the whole editor and would wipe out a
// constraint just taken over. The Angle and Dihedral versions rely on the same order.
_Constraint* AcquireDistanceConstraint(_Molecule* m, _Center* a, _Center* b) {
    fillNew(1, a, b, nullptr, nullptr);
    return acquire(m, 1, [&](_Center* const* c) {
        return (c[0] == a && c[1] == b) || (c[0] == b && c[1] == a);
    });
}

_Constraint* AcquireAngleConstraint(_Molecule* m, _Center* a, _Center* b, _Center* c) {
    fillNew(2, a, b, c, nullptr);
    return acquire(m, 2, [&](_Center* const* k) {
        // The vertex must be the same atom, while the ends may be swapped: a-b-c and c-b-a are one
        // angle.
        return k[1] == b && ((k[0] == a && k[2] == c) || (k[0] == c && k[2] == a));
    });
}

_Constraint* AcquireDihedralConstraint(_Molecule* m, _Center* a, _Center* b, _Center* c, _Center* d) {
    fillNew(4, a, b, c, d);
    return acquire(m, 4, [&](_Center* const* k) {
        bool ends = (k[0] == a && k[3] == d) || (k[0] == d && k[3] == a);
        bool middle = (k[1] == b && k[2] == c) || (k[1] == c && k[2] == b);
        return ends && middle;
    });
}

_Constraint* AddConstraint(_glx* glx, _Molecule* m) {
    // The editor may still name atoms of a molecule since closed (a key or
    // button sends the command whatever its menu item says): those are no
    // atoms to constrain, and their records may be gone.
    if (!ConstraintEditorNamesAtomsOf(m)) return nullptr;
    char text[kTypedTextSize] = "";
    if (GetNumericalEditState() == 2 && GetNumericAnswerText(text, sizeof text) != 0) text[0] = 0;
    double typed = text[0] ? std::strtod(text, nullptr) : 0;
    int g = geometryOf(gEditor.kind);
    if (g == 1 || g == 2 || g == 4) gEditor.value = rounded(gEditor.kind, typed);
    _Constraint* k = insertConstraint(m, 0, gEditor.kind, gEditor.centres[0], gEditor.centres[1], gEditor.centres[2],
                                      gEditor.centres[3], gEditor.value, gEditor.endValue, gEditor.steps,
                                      gEditor.weight);
    if (!k) return nullptr;
    // The pick passes from the atoms to the new constraint, so their marks go before the
    // constraint gets its own.
    for (_Center* c : k->centres)
        if (c) c->marked = 0;
    // Set here as well because SetPickedConstraint returns early without a view, and the editor
    // must still hold the new constraint then.
    gEditor.current = k;
    SetConstrainedState(1);
    clearPickStack(glx);
    SetPickedConstraint(glx, k);
    m->editFlags |= kEditConstraints;
    markDocumentDirty(m);
    if (m->main) m->main->changed = 1;
    if (glx) InvalGLXView(glx);
    return k;
}

// Sets the constraint back to its present geometry and clears its steps and end value. The
// editor's own copy is not touched; the caller gets the new value as the result, or 0 for a null
// constraint.
double ConstraintResetValue(_Constraint* k) {
    if (!k) return 0;
    k->value = rounded(k->kind, MeasureConstraintGeometry(k->kind, k->centres));
    k->steps = 0;
    k->endValue = 0;
    return k->value;
}

void SetPickedConstraint(_glx* glx, _Constraint* k) {
    if (!glx || !glx->current || !k) return;
    // The pick kind is the geometry times 0x10: 0x10 for a distance, 0x20 for an angle, 0x40 for a
    // dihedral.
    element e{geometryOf(k->kind) * 0x10, reinterpret_cast<uintptr_t>(k), 0, nullptr};
    setMVPick(glx->current, &e);
    k->marked = 1;
    gEditor.current = k;
    AddPickStringToInfoBox(GetCurModeIndex(), k->label ? k->label : "");
    GLXPropertiesSwap(glx->current->molecule, e.kind);
}

// Removes the editor's current constraint and puts its atoms back on the pick stack, so that the
// same atoms are ready for a new one. The stack is cleared even when there turns out to be nothing
// to delete.
void DeleteConstraint(_glx* glx, _Molecule* m) {
    clearPickStack(glx);
    _Constraint* k = gEditor.current;
    if (!m || !k) return;
    // The pointer is looked up in this molecule's list before it is read, since it may belong to
    // another molecule.
    bool found = false;
    for (int32_t i = 0; i < m->constraintCount && !found; ++i) found = m->constraints[i] == k;
    if (!found) return;
    saveUndoGeometry(m);
    // The atoms are read from the constraint, so this has to come before removeConstraint.
    for (_Center* c : k->centres) {
        if (!c) continue;
        element e{kElemAtom, reinterpret_cast<uintptr_t>(c), 0, nullptr};
        pushPickStack(glx, &e);
        c->marked = 1;
    }
    removeConstraint(m, k);
    gEditor.current = nullptr;
    gEditor.exists = 0;
    m->editFlags |= kEditConstraints;
    SetConstrainedState(0);
    EnableConstrainButton(true);
    GeometryChange(m, "Undo Delete Constraint");
    _MoleculeView* view = glx ? glx->current : nullptr;
    if (glx && glx->pickTop) {
        setMVPick(view, glx->pickTop);
        GLXPropertiesSwap(m, glx->pickTop->kind);
        const int mode = GetCurModeIndex();
        AddPickStringToInfoBox(mode, getStackLabels(glx).c_str());
        // When the atoms put back are as many as the mode asks for, they are handled as a finished
        // pick. The two atoms of a distance do this in a mode whose picks is 2.
        if (sizePickStack(glx) == modeSelectivity[mode].picks) HandlePickResult(glx, 0, mode, Point{0, 0}, 0);
        InvalGLXView(glx);
    } else {
        clearMVPickAndProp(view);
    }
}

// Returns 3 when the constraint was made, and -1 when the user declined, the molecule is null or
// AddConstraint gave nothing. The atoms come from the editor, so an Acquire call must have filled
// it beforehand.
int HelpfulDependentMessage(_Molecule* m, const char* name) {
    if (!name) name = "";
    // The test for an empty name is needed because strchr also finds the terminating zero, which
    // would give "an".
    const char* article = name[0] && std::strchr("aeiou", name[0]) ? "an" : "a";
    char message[64];
    char explanation[320];
    std::snprintf(message, sizeof message, "Unable to set dependent %s.", name);
    std::snprintf(explanation, sizeof explanation,
                  "This %s cannot be set directly, but it can be modified by creating %s %s constraint and "
                  "selecting Minimize from the Build menu.  Would you like OrvantaModel to create the constraint now?",
                  name, article, name);
    int answer = NewCenteredAlert(kAlertPlainAlert, message, explanation, "Cancel", nullptr, "Make Constraint", 9, 0);
    if (answer != kAlertResultOther || !m) return -1;
    _glx* glx = m->view ? m->view->glx : nullptr;
    return AddConstraint(glx, m) ? 3 : -1;
}

// ================================================== planes, points, ligands

namespace {

// Pops the stack, keeping the atoms (last picked first).
std::vector<_Center*> popAtoms(_glx* glx) {
    // The stack ends up empty whatever it held; picks that are not atoms are dropped.
    std::vector<_Center*> atoms;
    element e;
    while (popPickStack(glx, &e) == 0)
        if (e.kind == kElemAtom && e.entity) atoms.push_back(reinterpret_cast<_Center*>(e.entity));
    return atoms;
}


}  // namespace

void defineStackPlane(_glx* glx, _Molecule* m) {
    if (!glx || !m) return;
    clearAllMarked(m);
    // This counts picks of every kind, so the atoms are counted again after popping: two atoms and
    // a bond pass here with 3 but leave only 2 atoms, and are refused below.
    if (sizePickStack(glx) > 2) {
        std::vector<_Center*> atoms = popAtoms(glx);
        // Only atoms anchor a plane: picks of other kinds do not count.
        if (atoms.size() >= 3) {
            saveUndoGeometry(m);
            if (_Plane* p = insertPlane(m, atoms.data(), int(atoms.size()))) {
                element e{kElemPlane, reinterpret_cast<uintptr_t>(p), 0, nullptr};
                setMVPick(glx->current, &e);
                p->marked = 1;
                GeometryChange(m, "Undo Add Plane");
            }
        } else {
            NewCenteredAlert(kAlertPlainAlert, "A minimum of 3 points are required to define a plane.", nullptr,
                             nullptr, nullptr, nullptr, 9, 0);
        }
    } else {
        NewCenteredAlert(kAlertPlainAlert, "A minimum of 3 points are required to define a plane.", nullptr, nullptr,
                         nullptr, nullptr, 9, 0);
    }
    // Needed for the case of too few picks, where nothing was popped.
    clearPickStack(glx);
}

void defineStackPoint(_glx* glx, _Molecule* m) {
    if (!glx || !m) return;
    clearAllMarked(m);
    std::vector<_Center*> atoms = popAtoms(glx);
    if (atoms.empty()) {
        // A point needs an anchor to follow.
        SysBeep(1);
        return;
    }
    saveUndoGeometry(m);
    if (_Point* p = insertPoint(m, atoms.data(), int(atoms.size()))) {
        element e{kElemPoint, reinterpret_cast<uintptr_t>(p), 0, nullptr};
        setMVPick(glx->current, &e);
        p->marked = 1;
        GeometryChange(m, "Undo Add Point");
    }
}

// Adds a ligand point at the centroid of the picked atoms and links it to each of them. One atom
// is enough.
void defineStackLigand(_glx* glx, _Molecule* m) {
    if (!glx || !m || !m->main) return;
    clearAllMarked(m);
    std::vector<_Center*> atoms = popAtoms(glx);
    if (atoms.empty()) {
        SysBeep(1);
        return;
    }
    saveUndoGeometry(m);
    _Center* ligand = insertAtom(m, nullptr, 0, kGeometryLigandPoint, 0, 0, 0, 0);
    if (!ligand) return;
    SetCenterUniqueLabel(m, ligand);
    double centroid[3] = {0, 0, 0};
    // Sums the coordinates while linking; the division comes later. Atoms at x = 0, 1.5 and 3 sum
    // to 4.5 and put the ligand at 1.5. The list is not empty here, so the divisor is at least 1.
    for (_Center* a : atoms) {
        insertLink(m, ligand, a, 0);
        centroid[0] += a->x, centroid[1] += a->y, centroid[2] += a->z;
    }
    element e{kElemAtom, reinterpret_cast<uintptr_t>(ligand), 0, nullptr};
    setMVPick(glx->current, &e);
    ligand->marked = 1;
    verifyFragments(m);
    ligand->x = centroid[0] / double(atoms.size());
    ligand->y = centroid[1] / double(atoms.size());
    ligand->z = centroid[2] / double(atoms.size());
    // Runs after the ligand has its final position, so the links are oriented from the centroid
    // and not from where the atom was inserted.
    orientLinks(m->main);
    GeometryChange(m, "Undo Add Ligand");
}
