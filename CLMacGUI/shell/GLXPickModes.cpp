// Mode picks, measuring and marks (see GLXPickModes.h).
#include "CLMacGUI/shell/GLXPickModes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "CLMacGUI/MacGLX/OpenGL/GLXMotion.h"
#include "CLMacGUI/MacGLX/OpenGL/GLXPick.h"
#include "CLMacGUI/shell/GLXPickMenus.h"
#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "CLMacGUI/builder/PickActions.h"
#include "CLMacGUI/builder/ReactionPicks.h"
#include "CLMacGUI/model/ReactionArrows.h"
#include "CLMacGUI/model/Residues.h"
#include "CLMacGUI/builder/SetGeometry.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/jobs/JobRun.h"
#include "CLMacGUI/shell/Constraints.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/Undo.h"
#include "CLMacGUI/model/VectorMath.h"
#include "CLMacGUI/shell/Alerts.h"
#include "CLMacGUI/documents/DocumentFiles.h"
#include "CLMacGUI/shell/MainWindow.h"
#include "CLMacGUI/shell/Modes.h"
#include "CLMacGUI/shell/StandardNamesDB.h"
#include "CLMacGUI/shell/StatusBar.h"
#include "CLMacGUI/MacGLX/OpenGL/ViewHooks.h"
#include "platform/carbon/controls/Controls.h"

namespace {

// The values index modeSelectivity, so they must agree with the order of its rows. The same modes
// appear as four-character codes in TrackMeasureMouse and BuildModeFormula.
enum : int {
    kModeView = 1, kModeDist = 2, kModeAngl = 3, kModeDihd = 4, kModeDfpt = 5, kModeDflg = 6, kModeDfpl = 7,
    kModeMbnd = 9, kModeBbnd = 10, kModeDele = 11, kModeFrez = 12, kModeTaut = 13, kModeAcnf = 14, kModeMnmz = 15,
    kModeReac = 17, kModeAlgn = 18, kModeSrDB = 19
};
// Control numbers of the status bar. The fold count shares the value field with the measurements
// but writes its unit to a control of its own.
constexpr int kValueField = 2, kUnitText = 3, kFoldUnitText = 27;
constexpr double kDegrees = 57.29577951308232;

// The picks of the latest measurement, in the order they were made. The measuring functions move
// them here from the pick stack, and typed values, TrackMeasureMouse and the formulas then read
// them after the stack is empty. The entities are borrowed pointers; pickEntity clears them at the
// start of a new pick.
MeasureObject gMeasure = {};

// Guards each lookup in modeSelectivity that uses a mode passed in from outside.
bool validMode(int mode) { return mode > 0 && mode < kModeCount; }

_Molecule* currentMolecule(const _glx* glx) {
    return glx && glx->current ? glx->current->molecule : nullptr;
}

// Not to be changed from here: a molecule of a read-only document. One
// whose list's job runs keeps its field and buttons, so that a typed value
// or Constrain reaches the job's refusal and its note.
bool readOnly(const _Molecule* m) { return m && m->doc && m->doc->readOnly != 0 && !ReadOnlyForItsJobAlone(m); }

// The entity is a record's address kept as an integer, and the cast checks nothing, so the kind
// must be known first. A box corner's entity is a number from 1 to 8 and must not pass through
// here.
template <typename T>
T* as(const element& e) {
    return reinterpret_cast<T*>(e.entity);
}

// The position of an atom or point pick; false for other kinds.
bool positionOf(const element& e, double out[3]) {
    if (!e.entity) return false;
    if (e.kind == kElemAtom) {
        const _Center* c = as<_Center>(e);
        out[0] = c->x, out[1] = c->y, out[2] = c->z;
        return true;
    }
    if (e.kind == kElemPoint) {
        std::memcpy(out, as<_Point>(e)->position, sizeof(double) * 3);
        return true;
    }
    return false;
}

// Planes can be measured against but not moved by a typed value, so ProcessNumericTextData asks
// for these two kinds.
bool isAtomOrPoint(const element& e) { return e.entity && (e.kind == kElemAtom || e.kind == kElemPoint); }

// Unit normal of a plane pick.
void planeNormal(const _Plane* p, double n[3]) {
    n[0] = p->equation[0], n[1] = p->equation[1], n[2] = p->equation[2];
    double l = std::sqrt(V_Dotd(n, n));
    // A normal of length zero is left as it is, which avoids a division by zero.
    if (l > 0) n[0] /= l, n[1] /= l, n[2] /= l;
}

// Pops of the pick being handled (see afterPop).
int gPops = 0;

// After a pop the new top's kind is pickable again.
void afterPop(_glx* glx) {
    // With no pop the mask stays as narrow as the pick made it. With an empty stack there is no
    // kind to add, and pickEntity loads the mode's full mask at the next pick.
    if (gPops > 0 && glx->pickTop) glx->pickMask |= glx->pickTop->kind;
}

void showInfo(_glx* glx, int mode) {
    AddPickStringToInfoBox(mode, getStackLabels(glx).c_str());
}

void resetConstrainControls() {
    SetConstrainedState(0);
    EnableConstrainButton(false);
}

void setField(int index, const char* text) { SetStatusBarControlText(index, int32_t(std::strlen(text)), text); }

// A value for the numeric field: "%.3f", with fewer decimals when that is
// longer than the field's 7 characters (rounded, never cut).
std::string fieldText(double value) {
    char text[64];
    // 123.456 fits in 7 characters and stays; 1234.567 has 8 and becomes 1234.57. With no decimals
    // left the number goes out even when it is longer.
    for (int decimals = 3; decimals >= 0; --decimals) {
        std::snprintf(text, sizeof text, "%.*f", decimals, value);
        if (std::strlen(text) <= 7) break;
    }
    return text;
}

// The value, its unit and the field's state of a finished measurement.
void showMeasurement(const _Molecule* m, double value, const char* format, const char* unit, bool allAtoms,
                     bool constraintPicked, bool constrained, bool planes) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    setField(kValueField, text);
    setField(kUnitText, unit);
    const bool ro = readOnly(m);
    // State 2 needs a measurement between atoms in a document that can be changed; a picked
    // constraint passes allAtoms as false and gets 1.
    SetNumericalEditState(allAtoms && !ro ? 2 : 1);
    // A constraint can be set on atoms or taken over from a pick, but two planes offer nothing to
    // constrain.
    EnableConstrainButton(!ro && !planes && (constraintPicked || allAtoms));
    SetConstrainedState(constrained || constraintPicked ? 1 : 0);
}

bool atomFilterAccepts(int mode, const _Center* atom) {
    // Filter 1 takes only free valences and filter 2 only other atoms; any other value takes both.
    const int filter = modeSelectivity[mode].filter;
    const bool freeValence = atom->flags & kCenterFreeValence;
    if (filter == 1) return freeValence;
    if (filter == 2) return !freeValence;
    return true;
}

// Pushes an atom and marks it.
void pushAtom(_glx* glx, _Center* atom) {
    element e{kElemAtom, reinterpret_cast<uintptr_t>(atom), 0, nullptr};
    // Marked only when the push worked, so that the highlight agrees with the stack.
    if (pushPickStack(glx, &e) == 0) markEntity(&e, 1);
}

// Counts the pop in gPops, which handlePickMode sets to 0 at the start of each pick and afterPop
// reads at its end.
void popUnmark(_glx* glx) {
    element e;
    if (popPickStack(glx, &e) == 0) {
        markEntity(&e, 0);
        ++gPops;
    }
}

// ---------------------------------------------------------- measuring

// Distance of two picks (atoms, points, planes); false when there is none.
bool distanceBetweenPicks(const element& first, const element& second, double* value) {
    double p[3], q[3];
    if (positionOf(first, p) && positionOf(second, q)) {
        *value = V_Distd(p, q);
        return true;
    }
    // Only the first pick is tried as the plane of a plane and point pair; measurePickDistance
    // puts the plane there.
    if (first.kind == kElemPlane && first.entity && positionOf(second, q)) {
        const _Plane* plane = as<_Plane>(first);
        double n[3];
        planeNormal(plane, n);
        *value = std::fabs(V_DistPlaned(q, plane->centre, n));
        return true;
    }
    if (first.kind == kElemPlane && second.kind == kElemPlane && first.entity && second.entity) {
        const _Plane* a = as<_Plane>(first);
        const _Plane* b = as<_Plane>(second);
        double na[3], nb[3];
        planeNormal(a, na);
        planeNormal(b, nb);
        // Two planes have a distance only when they are parallel to within 0.0001 degrees, with
        // normals pointing the same way or opposite ways. Planes at 30 degrees return false.
        const double angle = V_NAngled(na, nb) * kDegrees;
        if (angle >= 1e-4 && angle <= 179.9999) return false;
        *value = std::fabs(V_DistPlaned(b->centre, a->centre, na));
        return true;
    }
    return false;
}

// A plane picked second is passed as the first, which the mixed case needs. A distance is the same
// in both directions, so the swap does not change the value.
bool measurePickDistance(double* value) {
    const element& a = gMeasure.pick[0];
    const element& b = gMeasure.pick[1];
    if (b.kind == kElemPlane && a.kind != kElemPlane) return distanceBetweenPicks(b, a, value);
    return distanceBetweenPicks(a, b, value);
}

// The angle between the line p-q and a plane: 0 to 90 degrees.
double linePlaneAngle(const double p[3], const double q[3], const _Plane* plane) {
    double d[3] = {q[0] - p[0], q[1] - p[1], q[2] - p[2]}, n[3];
    planeNormal(plane, n);
    const double length = std::sqrt(V_Dotd(d, d));
    // Two picks at the same place have no direction; 0 is returned instead of dividing by the
    // length.
    if (length <= 0) return 0;
    // The sine of the angle to the plane is the part of the line along the normal divided by its
    // length. For d = (1, 0, 1) and n = (0, 0, 1) that is 1 / 1.414, or 45 degrees. Rounding can
    // take the quotient just above 1, where asin has no value, so it is capped.
    const double s = std::min(1.0, std::fabs(V_Dotd(d, n)) / length);
    return std::asin(s) * kDegrees;
}

bool angleBetweenPicks(int picks, double* value) {
    const element& a = gMeasure.pick[0];
    const element& b = gMeasure.pick[1];
    const element& c = gMeasure.pick[2];
    double p[3], q[3], r[3];
    // Two picks mean two planes. measureAngle fills the slots from the last one down, so they sit
    // in slots 1 and 2 and slot 0 is empty.
    if (picks == 2) {
        if (b.kind != kElemPlane || c.kind != kElemPlane || !b.entity || !c.entity) return false;
        double n1[3], n2[3];
        planeNormal(as<_Plane>(b), n1);
        planeNormal(as<_Plane>(c), n2);
        double angle = V_NAngled(n1, n2) * kDegrees;
        // The smaller of the two angles between the planes is reported: 120 becomes 60.
        if (angle > 90) angle = 180 - angle;
        *value = angle;
        return true;
    }
    // With three picks the plane may be in any slot, and the other two picks make the line. The
    // three slots are tried in turn before the plain angle of three positions.
    if (c.kind == kElemPlane && c.entity && positionOf(a, p) && positionOf(b, q)) {
        *value = linePlaneAngle(p, q, as<_Plane>(c));
        return true;
    }
    if (b.kind == kElemPlane && b.entity && positionOf(a, p) && positionOf(c, r)) {
        *value = linePlaneAngle(p, r, as<_Plane>(b));
        return true;
    }
    if (a.kind == kElemPlane && a.entity && positionOf(b, q) && positionOf(c, r)) {
        *value = linePlaneAngle(q, r, as<_Plane>(a));
        return true;
    }
    if (positionOf(a, p) && positionOf(b, q) && positionOf(c, r)) {
        *value = V_Angle3d(p, q, r) * kDegrees;
        return true;
    }
    return false;
}

bool dihedralOfPicks(double* value) {
    double p[4][3];
    // One pick without a position ends the attempt, and value is then left unwritten.
    for (int i = 0; i < 4; ++i)
        if (!positionOf(gMeasure.pick[i], p[i])) return false;
    *value = V_Dihedrald(p[0], p[1], p[2], p[3]) * kDegrees;
    return true;
}

_Center* atomOf(const element& e) { return e.kind == kElemAtom ? as<_Center>(e) : nullptr; }

// Points can be measured as well, but constraints are looked up and offered only when each pick is
// an atom.
bool allAtoms(int n) {
    for (int i = 0; i < n; ++i)
        if (gMeasure.pick[i].kind != kElemAtom || !gMeasure.pick[i].entity) return false;
    return true;
}

// A picked constraint measures itself: it becomes the editor's and its value shows.
void showConstraint(_glx* glx, const _Molecule* m, _Constraint* k, const char* format, const char* unit) {
    SetPickedConstraint(glx, k);
    // allAtoms is false here, which keeps the number field in state 1, while constraintPicked
    // enables the Constrain button and shows it as set.
    showMeasurement(m, k->value, format, unit, false, true, true, false);
}

// The top pick when it is a constraint of the kind: popped into A and shown.
bool popPickedConstraint(_glx* glx, const _Molecule* m, int32_t kind, const char* format, const char* unit) {
    // On false the stack is untouched, so the caller can go on to pop its ordinary picks.
    if (!glx->pickTop || glx->pickTop->kind != kind) return false;
    popPickStack(glx, &gMeasure.pick[0]);
    showConstraint(glx, m, as<_Constraint>(gMeasure.pick[0]), format, unit);
    return true;
}

int measureDistance(_glx* glx, _Molecule* m) {
    // A picked constraint lowers this count to 1 in handlePickMode; the normal two are put back
    // for the next measurement.
    modeSelectivity[kModeDist].picks = 2;
    if (popPickedConstraint(glx, m, kElemDistance, "%.3f", "Angstroms")) return 1;
    // The top of the stack is the latest pick, so the second slot is filled first and the slots
    // end up in picking order.
    popPickStack(glx, &gMeasure.pick[1]);
    popPickStack(glx, &gMeasure.pick[0]);
    double value;
    // Picks without a distance, such as two tilted planes, leave the fields as they were.
    if (!measurePickDistance(&value)) return 1;
    const bool atoms = allAtoms(2);
    bool constrained = false;
    if (atoms) constrained = AcquireDistanceConstraint(m, atomOf(gMeasure.pick[0]), atomOf(gMeasure.pick[1])) != nullptr;
    showMeasurement(m, value, "%.3f", "Angstroms", atoms, false, constrained, false);
    return 1;
}

int measureAngle(_glx* glx, _Molecule* m) {
    // handlePickMode may have lowered the count to 2 for a pair of planes or to 1 for a
    // constraint.
    modeSelectivity[kModeAngl].picks = 3;
    PickClearMeasureObject();
    int picks = 0;
    // The last pick always lands in slot 2. Three picks fill slots 0 to 2, two planes fill 1 and
    // 2, and a single constraint fills only slot 2, which is why the constraint test below looks
    // there.
    for (int slot = 2; slot >= 0 && glx->pickTop; --slot, ++picks) popPickStack(glx, &gMeasure.pick[slot]);
    const element& c = gMeasure.pick[2];
    if (c.kind == kElemAngle && c.entity) {
        showConstraint(glx, m, as<_Constraint>(c), "%.1f", "degrees");
        return 1;
    }
    // A later typed value passes the axis to setAngle, so one left from an earlier angle must not
    // remain.
    std::memset(gMeasure.axis, 0, sizeof gMeasure.axis);
    std::memset(gMeasure.perpendicular, 0, sizeof gMeasure.perpendicular);
    double value;
    if (!angleBetweenPicks(picks, &value)) return 1;
    const bool atoms = picks == 3 && allAtoms(3);
    bool constrained = false;
    if (atoms)
        constrained = AcquireAngleConstraint(m, atomOf(gMeasure.pick[0]), atomOf(gMeasure.pick[1]),
                                             atomOf(gMeasure.pick[2])) != nullptr;
    // Two picks here are two planes, for which showMeasurement keeps the Constrain button
    // disabled.
    showMeasurement(m, value, "%.1f", "degrees", atoms, false, constrained, picks == 2);
    return 1;
}

int measureDihedral(_glx* glx, _Molecule* m) {
    modeSelectivity[kModeDihd].picks = 4;
    if (popPickedConstraint(glx, m, kElemDihedral, "%.1f", "degrees")) return 1;
    // Popped from the last slot down, so that slots 0 to 3 hold the four picks in picking order.
    for (int slot = 3; slot >= 0; --slot) popPickStack(glx, &gMeasure.pick[slot]);
    double value;
    if (!dihedralOfPicks(&value)) return 1;
    const bool atoms = allAtoms(4);
    bool constrained = false;
    if (atoms)
        constrained = AcquireDihedralConstraint(m, atomOf(gMeasure.pick[0]), atomOf(gMeasure.pick[1]),
                                                atomOf(gMeasure.pick[2]), atomOf(gMeasure.pick[3])) != nullptr;
    showMeasurement(m, value, "%.1f", "degrees", atoms, false, constrained, false);
    return 1;
}

void showFolds(const _Molecule* m, int count) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", count);
    setField(kValueField, text);
    setField(kFoldUnitText, "folds");
    SetNumericalEditState(readOnly(m) ? 1 : 2);
}

// Stores c settings on the atom or bond of a fold pick and keeps the
// molecule's fold list in step. An undoable edit.
void setFoldCount(_Molecule* m, const element& e, int count) {
    _Center* a = nullptr;
    _Center* b = nullptr;
    if (e.kind == kElemAtom) {
        a = as<_Center>(e);
        a->foldCount = count;
    } else {
        _Link* l = as<_Link>(e);
        l->foldCount = count;
        a = l->a, b = l->b;
    }
    saveUndoGeometry(m);
    // An atom's fold is found with a null second atom, a bond's with both of its atoms.
    _Fold* fold = findFold(m, a, b);
    // One setting is the same as no fold, so the record is removed instead of being stored with a
    // count of 1.
    if (count <= 1) {
        if (fold) freeFold(m, fold);
    } else if (fold) {
        fold->count = uint32_t(count);
    } else {
        newFold(m, a, b, uint32_t(count));
    }
    m->editFlags |= kEditStructure;
    GeometryChange(m, "Undo Alter Conformation");
}

int foldCountOf(const element& e) {
    if (!e.entity) return 0;
    if (e.kind == kElemAtom) return as<_Center>(e)->foldCount;
    if (e.kind == kElemBond) return as<_Link>(e)->foldCount;
    return 0;
}

int folds(_glx* glx, _Molecule* m, int doubleClick) {
    PickClearMeasureObject();
    popPickStack(glx, &gMeasure.pick[0]);
    element& a = gMeasure.pick[0];
    if (a.kind != kElemAtom && a.kind != kElemBond) return 1;
    // handlePickBond pushes a bond in this mode without marking it, while atoms were marked when
    // they were pushed.
    if (a.kind == kElemBond) markEntity(&a, 1);
    int c = foldCountOf(a);
    if (doubleClick && !readOnly(m)) {
        // A double click switches between no folds and three: a count of 6 goes to 1, and 1 goes
        // to 3.
        c = c > 1 ? 1 : 3;
        setFoldCount(m, a, c);
    }
    showFolds(m, c);
    return 1;
}

// The atom popped off the stack (unmarked), or null for any other pick.
_Center* popAtom(_glx* glx) {
    element a;
    // The top pick leaves the stack even when it is not an atom and null is returned.
    if (popPickStack(glx, &a) != 0 || a.kind != kElemAtom || !a.entity) return nullptr;
    markEntity(&a, 0);
    return as<_Center>(a);
}

int toggleFreeze(_glx* glx, _Molecule* m) {
    if (_Center* atom = popAtom(glx)) ToggleAtomFrozen(m, atom);
    return 1;
}

int toggleAlign(_glx* glx, _Molecule* m) {
    _Center* atom = popAtom(glx);
    if (!atom) return 1;
    saveUndoGeometry(m);
    m->editFlags |= kEditAlignment;
    // Chosen from the mark before it changes, because the title tells what undoing will do.
    const char* title = atom->alignMark == 2 ? "Realign Atom" : "Unalign Atom";
    // The mark runs through 0, 1, 2 and back to 0, so the third pick of the same atom clears it.
    atom->alignMark = atom->alignMark == 2 ? 0 : atom->alignMark + 1;
    GeometryChange(m, title);
    return 1;
}

// The wildcarded-valence flag of an atom (the database search's mode).
constexpr uint32_t kCenterWildcardValence = 0x10;

int toggleWildcard(_glx* glx, _Molecule* m) {
    _Center* atom = popAtom(glx);
    if (!atom) return 1;
    saveUndoGeometry(m);
    m->editFlags |= kEditWildcards;
    // Read before the flip, because the title describes the step back.
    const bool wasSet = atom->flags & kCenterWildcardValence;
    atom->flags ^= kCenterWildcardValence;
    GeometryChange(m, wasSet ? "Reset wildcarded valence" : "Unset wildcarded valence");
    if (m->main) m->main->changed = 1;
    return 1;
}

// After a typed value moved atoms: the edit, the centre kept on screen, the
// bounds and the depth range.
void geometryChanged(_glx* glx, _Molecule* m, const char* title) {
    m->editFlags |= kEditStructure;
    GeometryChange(m, title);
    double centre[3];
    // The centre is found from the moved atoms and handed straight to adjustMoleculeCenter, so
    // both calls must come after the coordinates have changed.
    findMoleculeCenter(m, centre);
    adjustMoleculeCenter(m, centre);
    boundMolecule(m);
    // The view's record gets three times the molecule's radius, so 5 becomes 15. The radius is
    // read after boundMolecule has run on the moved atoms.
    if (m->view && m->view->record && m->main) m->view->record->radius = float(3 * m->main->radius);
    setNearAndFar(m, glx);
}

// Serves edits that set a constraint's value; unlike geometryChanged it leaves the centre, the
// bounds and the depth range alone.
void constraintChanged(_Molecule* m, const char* title) {
    m->editFlags |= kEditConstraints;
    GeometryChange(m, title);
}

// The label of a pick for the formulas; empty for kinds without one.
std::string pickLabel(const element& e) {
    if (!e.entity) return "";
    // A label or name held by pointer can be null, and a std::string must not be built from null,
    // so those cases give an empty string instead.
    switch (e.kind) {
    case kElemAtom:
    case kElemLabel: return as<_Center>(e)->label ? as<_Center>(e)->label : "";
    case kElemPoint: return as<_Point>(e)->label;
    case kElemBond: return as<_Link>(e)->label;
    case kElemDistance:
    case kElemAngle:
    case kElemDihedral: return as<_Constraint>(e)->label ? as<_Constraint>(e)->label : "";
    case kElemPlane: return as<_Plane>(e)->label;
    case kElemResidue: return as<_resRec>(e)->name ? as<_resRec>(e)->name : "";
    case kElemGroup: return as<_ObjectGroup>(e)->label ? as<_ObjectGroup>(e)->label : "";
    default: return "";
    }
}

// The picked constraint of the current view when it is of this kind.
_Constraint* pickedConstraint(const _MoleculeView* view, int32_t kind) {
    // pickedObject carries no type of its own, so pickKind must match before the cast.
    if (!view || view->pickKind != kind || !view->pickedObject) return nullptr;
    return static_cast<_Constraint*>(view->pickedObject);
}

// ------------------------------------------------------------- marquee

std::vector<GLuint> gAntBuffer;

// Draws the molecule's atoms in OpenGL selection mode inside the marquee rectangle, then reads the
// hit records and pushes each atom found that is not picked yet. The order of names pushed while
// drawing (molecule, kind, atom) is the order in which the records are read below.
void pickAntBoxMolecule(_glx* glx, _Molecule* m) {
    _Structure* s = m ? m->main : nullptr;
    if (!s || s->centreCount == 0) return;
    // A hit with three names takes 6 words, so 8 for each atom plus 64 leaves room to spare: 10
    // atoms give 144 words.
    const size_t words = size_t(8) * size_t(s->centreCount) + 64;
    if (gAntBuffer.size() < words) gAntBuffer.assign(words, 0);
    // The buffer is reused and never shrinks, so old records are wiped. The zeros also end the
    // scan below, where a name count of 0 means that no record follows.
    std::fill(gAntBuffer.begin(), gAntBuffer.end(), 0);
    const OGLProcs& gl = glx->oglProcs;
    gl.pushMatrix(glx);
    // OpenGL requires the selection buffer to be set before selection mode is entered.
    glSelectBuffer(GLsizei(gAntBuffer.size()), gAntBuffer.data());
    glRenderMode(GL_SELECT);
    glx->picking = 1;
    glx->pickHits = 0;
    glx->pickRect = glx->antsRect;
    GLXResetNames(glx);
    gl.initNames(glx);
    // The name stack needs an entry before a name can be loaded, so a 0 stands there while the
    // projection and lights are set up. It is popped before the real names go on.
    gl.pushName(glx, 0);
    resetPickAntsProjection(glx);
    GLXLights(glx, 0);
    gl.popName(glx);
    GLXPushRecordName(glx, m);
    GLXApplyTransforms(glx, m);
    gl.pushName(glx, kElemAtom);
    for (int32_t i = 0; i < s->centreCount; ++i)
        if (s->centres[i]->pickProc) s->centres[i]->pickProc(glx, s->centres[i]);
    gl.popName(glx);
    gl.popMatrix(glx);
    // Leaving selection mode is what delivers the number of hits; it is negative when the buffer
    // overflowed.
    GLint hits = glRenderMode(GL_RENDER);
    // The picking state and the projection are put back, so that later drawing does not use the
    // marquee's.
    glx->picking = 0;
    glx->pickHits = hits;
    resetProjection(glx);
    gl.loadIdentityMatrix(glx);
    // An overflowing pass (negative count) reads the records it holds.
    const size_t limit = gAntBuffer.size();
    size_t at = 0;
    // With a negative count the loop has no fixed number of turns, and the tests inside end it.
    for (GLint h = 0; hits < 0 || h < hits; ++h) {
        if (at + 3 > limit) break;
        const GLuint count = gAntBuffer[at];
        // Stops at the zeroed part of the buffer, or at a record whose names would run past its
        // end.
        if (count == 0 || at + 3 + count > limit) break;
        // Three names guarantee that words at + 3 to at + 5 belong to this record; they hold the
        // molecule, the kind and the atom.
        if (count >= 3 && gAntBuffer[at + 4] == GLuint(kElemAtom)) {
            auto* atom = static_cast<_Center*>(const_cast<void*>(GLXRecordOfName(glx, gAntBuffer[at + 5])));
            if (atom && GLXRecordOfName(glx, gAntBuffer[at + 3]) == m) {
                element e{kElemAtom, reinterpret_cast<uintptr_t>(atom), 0, nullptr};
                if (!findOnStack(glx, &e) && pushPickStack(glx, &e) == 0) markEntity(&e, 1);
            }
        }
        // Each record is its name count, two depth values and then the names, so three names move
        // on by 6 words.
        at += 3 + count;
    }
}

}  // namespace

// ================================================================ picks

const MeasureObject* GetMeasureObject() { return &gMeasure; }

// Empty slots make the position and kind tests fail, so a typed value no longer reaches the old
// picks. The axis and the perpendicular are left alone; measureAngle zeroes those.
void PickClearMeasureObject() {
    for (element& e : gMeasure.pick) e = element{0, 0, 0, nullptr};
}

std::string getStackLabels(const _glx* glx) {
    std::string text;
    // The walk starts at the latest pick and puts each label in front of the text, so the result
    // reads in picking order: C1 and then H2 gives "C1 - H2".
    for (const element* e = glx ? glx->pickTop : nullptr; e; e = e->next) {
        std::string label;
        switch (e->kind) {
        case 0: break;
        case kElemAtom:
        case kElemPoint:
        case kElemDistance:
        case kElemAngle:
        case kElemDihedral:
        case kElemPlane: label = pickLabel(*e); break;
        case kElemBoxCorner: label = "Corner"; break;
        case kElemBond: {
            const _Link* l = as<_Link>(*e);
            std::string a = l && l->a && l->a->label ? l->a->label : "";
            std::string b = l && l->b && l->b->label ? l->b->label : "";
            // When one end has no label the other stands alone, without a dash.
            label = a.empty() ? b : (b.empty() ? a : a + " - " + b);
            break;
        }
        case 0x100:
        case 0x200:
        case 0x400: label = "Dyn Constraint"; break;
        case kElemLabel:
            if (e->entity && as<_Center>(*e)->label) label = std::string("label\"") + as<_Center>(*e)->label + "\"";
            break;
        case kElemSurface:
        case kElemSurfacePlus:
        case kElemSurfaceMinus: label = "Surface"; break;
        case kElemSlice: label = "Slice"; break;
        case kElemSliceLegend: label = "Legend"; break;
        case kElemPlotAxes: label = "Axes"; break;
        case kElemTransition: label = "Transition"; break;
        case kElemGroup: label = pickLabel(*e).empty() ? "Group" : pickLabel(*e); break;
        case kElemResidue: label = pickLabel(*e).empty() ? "Residue" : pickLabel(*e); break;
        default: label = "???"; break;
        }
        // A pick without a label is left out together with its separator.
        if (label.empty()) continue;
        text = text.empty() ? label : label + " - " + text;
    }
    return text;
}

// pickEntity and PickMolFocus both change the working molecule through here, so that the status
// bar, the palette and the window name follow the view together.
void GLXMakeMoleculeViewCurrent(_MoleculeView* view) {
    if (!view) return;
    setCurrentMoleculeView(view);
    StatusBarSetMoleculeView(view);
    MainPaletteEnableTools();
    // The window is named after the molecule it now works on.
    SetOrvantaMainWindowName(view->molecule);
}

// First step of a click: finds what is under the point and prepares the stack, marks and mask for
// the mode, without pushing anything. ProcessPickedEntity then acts on out. A miss returns 0 and
// leaves out empty.
int32_t pickEntity(_glx* glx, Point point, uint32_t modifiers, int mode, element* out) {
    *out = element{0, 0, 0, nullptr};
    _MoleculeView* view = glx ? glx->current : nullptr;
    if (!view || !validMode(mode)) return 0;
    glx->redrawLevel = 2;
    EnableStatusBarDDItem(0, false);
    // From here on a typed value cannot act on the picks of the previous measurement.
    PickClearMeasureObject();
    _Molecule* m = view->molecule;
    if (mode == kModeView) {
        // A plain click starts a new selection; Command or Shift keeps the present one so that it
        // can be extended.
        if (!(modifiers & (cmdKey | shiftKey))) {
            clearAllMarked(m);
            clearPickStack(glx);
        }
    } else if (!glx->pickTop) {
        // The first pick of a mode removes old marks, except in the reaction mode. The mask is
        // loaded anew because handlePickMode narrows it as picks come in.
        if (mode != kModeReac) clearAllMarked(m);
        InitInfoMessage(mode);
        glx->pickMask = modeSelectivity[mode].mask;
    }
    const PickResult* hit = pickMolecule(view, point, modeSelectivity[mode].focusChange);
    if (hit->status != kPickHit) {
        // A miss empties the selection unless Command is held.
        if (!(modifiers & cmdKey)) {
            clearPickStack(glx);
            clearAllMarked(m);
        }
        showInfo(glx, mode);
        resetConstrainControls();
        return 0;
    }
    *out = element{hit->kind, hit->entity, hit->part, nullptr};
    if (hit->molecule == m) return hit->kind;
    // The hit belongs to another molecule, which becomes the current one. ProcessPickedEntity
    // reads glx->current again and so works on the new view.
    if (hit->molecule->view) GLXMakeMoleculeViewCurrent(hit->molecule->view);
    InvalGLXView(glx);
    resetConstrainControls();
    return hit->kind;
}

// Second step of a click, after pickEntity. The View mode only changes the selection. The other
// modes pass the pick to handlePickMode and, once the stack holds as many picks as the mode needs,
// to HandlePickResult.
void ProcessPickedEntity(_glx* glx, Point point, uint32_t modifiers, int mode, const element* e, int doubleClick) {
    _MoleculeView* view = glx ? glx->current : nullptr;
    if (!view || !e || !validMode(mode)) return;
    setMVPick(view, e);
    if (mode == kModeView) {
        // A miss has nothing to toggle: no empty element goes on the stack.
        if ((modifiers & shiftKey) && e->kind == kElemAtom)
            PickGetBackbone(glx, view, e);
        else if (e->kind != 0)
            doStackAction(glx, view, e);
        return;
    }
    const int r = handlePickMode(glx, e, mode, modifiers);
    if (r == 1) InvalGLXView(glx);
    if (mode != kModeFrez && mode != kModeReac && mode != kModeAlgn) showInfo(glx, mode);
    // The needed count is read after handlePickMode, which may have just changed it for this pick:
    // 1 for a constraint, 2 for a pair of planes.
    if (r == 1 && sizePickStack(glx) == modeSelectivity[mode].picks)
        HandlePickResult(glx, modifiers, mode, point, doubleClick);
    else
        resetConstrainControls();
}

// Changes only which molecule is current; the pick stack is not touched. The result is 1 when the
// focus moved.
int PickMolFocus(_glx* glx, Point point) {
    _MoleculeView* view = glx ? glx->current : nullptr;
    if (!view) return 0;
    const int32_t level = glx->redrawLevel;
    glx->redrawLevel = 2;
    EnableStatusBarDDItem(0, false);
    const PickResult* hit = pickMolecule(view, point, 1);
    int changed = 0;
    // The molecule is checked with validMolecule before its view is read.
    if (hit->status == kPickHit && hit->molecule != view->molecule && validMolecule(hit->molecule) &&
        hit->molecule->view) {
        GLXMakeMoleculeViewCurrent(hit->molecule->view);
        InvalGLXView(glx);
        resetConstrainControls();
        changed = 1;
    }
    glx->redrawLevel = level;
    return changed;
}

// Shows the contextual menu for what lies under the point. Returns -1 when nothing of this view's
// molecule was hit, otherwise the result of DoPickContextualMenu. The pick never goes on the
// stack: it is marked and made the view's pick, and undone again when nothing was chosen.
int pickCMMOnly(_MoleculeView* view, Point point) {
    _glx* glx = view ? view->glx : nullptr;
    if (!glx || !view->molecule) return 0;
    const int32_t level = glx->redrawLevel;
    glx->redrawLevel = 2;
    const PickResult* hit = pickMolecule(view, point, 0);
    int r = -1;
    if (hit->status == kPickHit && hit->molecule == view->molecule) {
        _Molecule* m = hit->molecule;
        const element e{hit->kind, hit->entity, hit->part, nullptr};
        // Marks are first made to agree with the stack, then the pressed entity is marked on top,
        // so that it shows which one the menu is for.
        MarkFromPickStack(glx, m);
        const int32_t savedKind = view->pickKind;
        void* savedObject = view->pickedObject;
        void* savedAtom = view->pickedAtom;
        setMVPick(view, &e);
        markEntity(&e, 1);
        // The point is relative to the view, so the view's origin in the window and then the
        // window's content corner on screen are added. With h 40, originLeft 200 and content.left
        // 100, the menu opens at 340.
        Point global = {int16_t(point.v + glx->originTop), int16_t(point.h + glx->originLeft)};
        if (glx->window) {
            Rect content;
            GetWindowBounds(glx->window, kWindowContentRgn, &content);
            global.v = int16_t(global.v + content.top);
            global.h = int16_t(global.h + content.left);
        }
        r = DoPickContextualMenu(glx, m, global, &e);
        // The menu has run in between, so the molecule is checked again before its marks and view
        // are touched.
        if (r == 0 && validMolecule(m)) {
            // An entity that was already selected keeps its mark.
            if (!findOnStack(glx, &e)) markEntity(&e, 0);
            view->pickKind = savedKind;
            view->pickedObject = savedObject;
            view->pickedAtom = savedAtom;
        }
    }
    glx->redrawLevel = level;
    return r;
}

void pickFromAntBox(_glx* glx) {
    if (!glx) return;
    if (!glx->pools || glx->pools->viewCount == 0) {
        KillAnts(glx);
        OVringbell();
        return;
    }
    glx->redrawLevel = 2;
    // The stack is emptied before the rectangle is tested, so a marquee without area leaves
    // nothing picked.
    clearPickStack(glx);
    const Rect& r = glx->antsRect;
    if (r.right <= r.left || r.bottom <= r.top) return;
    if (glx->aglContext) aglSetCurrentContext(glx->aglContext);
    for (int32_t i = 0; i < glx->pools->viewCount; ++i) {
        _MoleculeView* v = glx->pools->views[i];
        // Each shown molecule of this view is searched, so one marquee can gather atoms from
        // several molecules.
        if (v->shown && v->glx == glx && v->molecule) pickAntBoxMolecule(glx, v->molecule);
    }
}

void PickGetBackbone(_glx* glx, _MoleculeView* view, const element* atom) {
    if (!glx || !atom || atom->kind != kElemAtom) return;
    const element* earlier = nullptr;
    // The walk starts at the top of the stack, so the path begins at the atom picked most
    // recently.
    for (const element* e = glx->pickTop; e; e = e->next)
        if (e->kind == kElemAtom) {
            earlier = e;
            break;
        }
    std::vector<_Center*> path;
    auto* target = as<_Center>(*atom);
    if (earlier && earlier->entity != atom->entity) {
        auto* start = as<_Center>(*earlier);
        // A path needs both atoms in one molecule and a connection between them; otherwise only
        // the clicked atom is handled, by the last line.
        if (start->molecule == target->molecule &&
            FollowAndCollectShortestPath(target->molecule, start, target, &path) > 0) {
            for (_Center* c : path) {
                element e{kElemAtom, reinterpret_cast<uintptr_t>(c), 0, nullptr};
                doStackAction(glx, view, &e);
            }
        }
    }
    doStackAction(glx, view, atom);
}

// ============================================================ acceptance

int handlePickBond(_glx* glx, _Link* bond, int mode) {
    if (!glx || !bond || !bond->a || !bond->b) return 0;
    element be{kElemBond, reinterpret_cast<uintptr_t>(bond), 0, nullptr};
    _Center* a1 = bond->a;
    _Center* a2 = bond->b;
    if (mode == kModeBbnd) {
        // Bonds to a free valence cannot be broken, so they are refused here.
        if ((a1->flags & kCenterFreeValence) || (a2->flags & kCenterFreeValence)) return 0;
        return pushPickStack(glx, &be) == 0 ? 1 : 0;
    }
    // These modes work on the bond itself; the modes that come after this line take its two atoms
    // instead.
    if (mode == kModeDele || mode == kModeAcnf || mode == kModeReac) return pushPickStack(glx, &be) == 0 ? 1 : 0;
    element e1{kElemAtom, reinterpret_cast<uintptr_t>(a1), 0, nullptr};
    element e2{kElemAtom, reinterpret_cast<uintptr_t>(a2), 0, nullptr};
    if (mode == kModeView) {
        // Each end is switched on its own: with one end picked and the other not, the click
        // exchanges them.
        for (element* e : {&e1, &e2}) {
            if (findOnStack(glx, e)) {
                removeStackElement(glx, e);
                markEntity(e, 0);
            } else if (pushPickStack(glx, e) == 0) {
                markEntity(e, 1);
            }
        }
        return 1;
    }
    // Positions count from 1 at the top of the stack, and 0 means not picked. The cases below let
    // a chain of atoms be picked bond by bond.
    const int p1 = findOnStack(glx, &e1), p2 = findOnStack(glx, &e2), n = sizePickStack(glx);
    // The bond continues from the latest atom. With C1, C2 picked, the bond C2-C3 adds C3.
    if (p1 == 1 && p2 == 0) {
        pushAtom(glx, a2);
    } else if (p1 == 2 && p2 == 0 && n == 2) {
        // The bond meets the first of two picked atoms, so the two change places and the chain
        // grows from that end. With C2, C1 picked, the bond C2-C3 gives C1, C2, C3. With more than
        // two atoms this is refused.
        swapPickStack(glx);
        pushAtom(glx, a2);
    } else if (p1 == 0 && p2 == 1) {
        pushAtom(glx, a1);
    } else if (p1 == 0 && p2 == 2 && n == 2) {
        swapPickStack(glx);
        pushAtom(glx, a1);
    } else if (p1 == 0 && p2 == 0 && n == 0) {
        pushAtom(glx, a1);
        pushAtom(glx, a2);
    } else if ((p1 == 1 && p2 == 2) || (p1 == 2 && p2 == 1)) {
        // The bond joins the two latest atoms, so the click takes it back. From C1, C2, C3 the
        // bond C2-C3 removes only C3, because C2 still ends the bond C1-C2. From C1, C2 alone both
        // atoms go.
        popUnmark(glx);
        if (sizePickStack(glx) == 1) popUnmark(glx);
    } else {
        return 0;
    }
    return 1;
}

namespace {

// In the reaction mode a pick completes when the stack is full, except
// while Shift gathers the two atoms of a gap for an arrow whose end is not
// an atom yet.
void reactionPickCount(_glx* glx, const _Molecule* m, uint32_t modifiers) {
    const _Transition* head = m ? m->transitions : nullptr;
    if ((modifiers & shiftKey) && head && head->targetKind != 1) return;
    // Setting the needed count to the present size makes ProcessPickedEntity see the pick as
    // complete at once.
    modeSelectivity[kModeReac].picks = sizePickStack(glx);
}

}  // namespace

// Decides whether the mode takes the pick and updates the stack, the marks, the mask and, where
// needed, the number of picks the mode waits for. Returns 0 when the pick is refused and 1 when it
// was handled; clicking the latest pick again usually takes it back.
int handlePickMode(_glx* glx, const element* picked, int mode, uint32_t modifiers) {
    if (!glx || !glx->current || !picked || !validMode(mode)) return 0;
    element e = *picked;
    // The copy must not carry the caller's link into the stack's own chain.
    e.next = nullptr;
    if (!(glx->pickMask & e.kind)) return 0;
    gPops = 0;
    // A label's entity is its atom, so only the kind changes and both picks are found as the same
    // entry on the stack. The mask was tested before this, against the label kind.
    if (e.kind == kElemLabel) e.kind = kElemAtom, e.part = 0;
    const int position = findOnStack(glx, &e);
    switch (e.kind) {
    case kElemAtom: {
        // The search reads the query's free valences: they stay as they
        // are while it runs.
        if (mode == kModeSrDB && OVDatabaseIsSearching()) {
            OVringbell();
            return 0;
        }
        if (position == 1) {
            if (mode == kModeDfpt || mode == kModeDflg || mode == kModeDfpl) {
                // In the three define modes the number of atoms is open, and clicking the latest
                // one again ends the list. With three atoms picked the count becomes 3, equals the
                // stack size and completes the pick.
                modeSelectivity[mode].picks = sizePickStack(glx);
            } else {
                popUnmark(glx);
            }
        } else if (position > 1) {
            return 0;
        } else {
            auto* atom = as<_Center>(e);
            if (atomFilterAccepts(mode, atom)) {
                // After an atom, bonds and planes are no longer accepted until an empty stack
                // reloads the mask or a pop brings a kind back.
                glx->pickMask &= ~(0x70 | kElemBond | kElemPlane);
                if (pushPickStack(glx, &e) == 0) markEntity(&e, 1);
            }
            if (mode == kModeReac) reactionPickCount(glx, atom->molecule, modifiers);
        }
        break;
    }
    case kElemPoint:
    case kElemPlane:
    case kElemGroup:
    case kElemResidue:
        if (position == 1) {
            popUnmark(glx);
        } else if (position > 1) {
            return 0;
        } else {
            if (e.kind == kElemPoint && mode == kModeAngl && sizePickStack(glx) > 1) glx->pickMask &= ~kElemPlane;
            // Two planes already define an angle, so the second one lowers the needed count to 2;
            // measureAngle restores 3.
            if (e.kind == kElemPlane && mode == kModeAngl && findTypeOnStack(glx, kElemPlane) > 0)
                modeSelectivity[kModeAngl].picks = 2;
            if (pushPickStack(glx, &e) == 0) markEntity(&e, 1);
        }
        break;
    case kElemBoxCorner: {
        // The corner's mark lives in the molecule's volume box.
        _Molecule* m = currentMolecule(glx);
        // Corners are numbered from 1 to 8, one above their index in the highlight array.
        int32_t* mark = m && e.entity >= 1 && e.entity <= 8 ? &m->boxes[0].cornerHighlight[e.entity - 1] : nullptr;
        if (position == 1) {
            // The mark is a field of the box, so the entry is popped directly instead of through
            // popUnmark, and the pop has to be counted by hand.
            if (popPickStack(glx, nullptr) == 0) ++gPops;
            if (mark) *mark = 0;
        } else if (position > 1) {
            return 0;
        } else {
            glx->pickMask = kElemAtom | kElemPoint | kElemBoxCorner;
            if (pushPickStack(glx, &e) == 0 && mark) *mark = 1;
        }
        break;
    }
    case kElemBond: {
        const int r = handlePickBond(glx, as<_Link>(e), mode);
        // Once a bond is accepted only bonds can follow. When the click took atoms off, afterPop
        // adds the kind of the new top.
        if (r == 1) glx->pickMask = kElemBond;
        if (r == 1 && mode == kModeReac) reactionPickCount(glx, as<_Link>(e)->a->molecule, modifiers);
        afterPop(glx);
        return r;
    }
    case kElemDistance:
    case kElemAngle:
    case kElemDihedral:
        // A constraint carries its own value, so it completes the measurement alone. The measuring
        // function puts the mode's usual count back.
        modeSelectivity[mode].picks = 1;
        if (pushPickStack(glx, &e) == 0) markEntity(&e, 1);
        break;
    case kElemSurface:
    case kElemSurfacePlus:
    case kElemSurfaceMinus:
    case kElemSlice:
    case kElemSliceLegend:
    case kElemPlotAxes:
    case kElemPlotCurve:
    case kElemPlotCurve2:
    case kElemTransition:
        // These picks stand alone, so whatever was on the stack is replaced.
        clearPickStack(glx);
        pushPickStack(glx, &e);
        break;
    default: return 0;
    }
    afterPop(glx);
    return 1;
}

// ============================================================ completion

int HandlePickResult(_glx* glx, uint32_t modifiers, int mode, Point point, int doubleClick) {
    // Runs once the stack holds the picks the mode needs. The measuring, bond breaking and fold
    // cases return at once, so their text stays in the status bar. Cases that leave the switch
    // normally get the mode's opening message again and a redraw.
    _Molecule* m = currentMolecule(glx);
    if (!m) return 0;
    int r = 1;
    switch (mode) {
    case kModeDist: return measureDistance(glx, m);
    case kModeAngl: return measureAngle(glx, m);
    case kModeDihd: return measureDihedral(glx, m);
    case kModeDfpt: defineStackPoint(glx, m); break;
    case kModeDflg: defineStackLigand(glx, m); break;
    case kModeDfpl: defineStackPlane(glx, m); break;
    case kModeMbnd: r = handleMakeBond(m); break;
    case kModeBbnd: return handleBreakBond(m);
    case kModeDele: {
        // The same conversion to a screen point as in pickCMMOnly; handlePickDelete takes the
        // horizontal value first.
        Point global = {int16_t(point.v + glx->originTop), int16_t(point.h + glx->originLeft)};
        if (glx->window) {
            Rect content;
            GetWindowBounds(glx->window, kWindowContentRgn, &content);
            global.v = int16_t(global.v + content.top), global.h = int16_t(global.h + content.left);
        }
        r = handlePickDelete(m, global.h, global.v);
        break;
    }
    case kModeFrez: r = toggleFreeze(glx, m); break;
    case kModeAcnf: return folds(glx, m, doubleClick);
    case kModeReac: {
        // A head arrow with its source and no end yet takes this pick as
        // its end; otherwise the pick starts a new arrow.
        const _Transition* head = m->transitions;
        if (head && head->sourceKind != 0 && !head->shown)
            r = AddTransitionDest(m, modifiers);
        else
            r = AddTransitionSource(m);
        SetReactionButton(m);
        break;
    }
    case kModeAlgn:
        r = toggleAlign(glx, m);
        SetAlignButton(m);
        break;
    case kModeSrDB: r = toggleWildcard(glx, m); break;
    case kModeTaut:
    case kModeMnmz: return 1;
    default:
        clearAllMarked(m);
        clearPickStack(glx);
        return 1;
    }
    InitInfoMessage(mode);
    InvalGLXView(glx);
    return r;
}

// ========================================================== typed values

int ProcessNumericTextData(WindowRef window, const char* text, int mode) {
    // Takes the typed text for the current measurement: it sets a picked constraint's value, moves
    // atoms, or changes a fold count. The result is 0 on each path, so it tells the caller nothing
    // about success. A window without a view of its own falls back to the main one.
    _glx* glx = window ? GetWindowGLX(window) : nullptr;
    if (!glx) glx = GetMainGLX();
    _MoleculeView* view = glx ? glx->current : nullptr;
    _Molecule* m = view ? view->molecule : nullptr;
    if (!m || !text) return 0;
    if (RefuseEditWhileJobRuns(m)) {
        TrackMeasureMouse();  // the field shows the value that stays
        return 0;
    }
    char* end = nullptr;
    double v = std::strtod(text, &end);
    // strtod reads the leading number and ignores what follows, so "1.5 A" counts as 1.5. Text
    // that does not begin with a number, or that gives an infinity or NaN, is refused and the
    // measured value is shown again.
    if (end == text || !std::isfinite(v)) {
        OVringbell();
        TrackMeasureMouse();
        return 0;
    }
    const element& A = gMeasure.pick[0];
    const element& B = gMeasure.pick[1];
    const element& C = gMeasure.pick[2];
    const element& D = gMeasure.pick[3];
    bool changed = false;
    switch (mode) {
    case kModeDist: {
        if (v <= 0) {
            OVringbell();
            TrackMeasureMouse();
            break;
        }
        // Positive distances below 0.25 are raised to it, so 0.1 becomes 0.25, and the field is
        // rewritten with the value really used.
        if (v < 0.25) v = 0.25;
        setField(kValueField, fieldText(v).c_str());
        // A picked constraint takes the number as its target; no atom is moved here.
        if (_Constraint* k = pickedConstraint(view, kElemDistance)) {
            saveUndoGeometry(m);
            k->value = v;
            constraintChanged(m, "Undo Constrain Distance");
            changed = true;
            break;
        }
        if (!isAtomOrPoint(A) || !isAtomOrPoint(B)) break;
        double now;
        char a[32], b[32];
        if (measurePickDistance(&now)) {
            // Both values are compared as they look with three decimals. A measured 1.54004 and a
            // typed 1.54 both read 1.540, so there is nothing to do and no undo step is made.
            std::snprintf(a, sizeof a, "%.3f", now);
            std::snprintf(b, sizeof b, "%.3f", v);
            if (std::strcmp(a, b) == 0) break;
        }
        const int r = setDistance(m, A.kind, as<void>(A), B.kind, as<void>(B), v);
        // 0 means that atoms were moved and 3 that a constraint took the value; each needs its own
        // follow-up. Any other result leaves the geometry alone, so the field goes back to the
        // measured value.
        if (r == 0) {
            geometryChanged(glx, m, "Undo Set Distance");
            changed = true;
        } else if (r == 3) {
            constraintChanged(m, "Undo Set Constraint");
            changed = true;
        } else {
            TrackMeasureMouse();
        }
        break;
    }
    case kModeAngl:
    case kModeDihd: {
        const bool angle = mode == kModeAngl;
        // Whole turns are removed and the sign is kept: 370 becomes 10 and -370 becomes -10.
        v = std::fmod(v, 360.0);
        const std::string shown = fieldText(v);
        setField(kValueField, shown.c_str());
        // The number is read back from the shown text, so the value stored is the one the user
        // sees: 109.47123 is shown and used as 109.471.
        v = std::strtod(shown.c_str(), nullptr);
        if (_Constraint* k = pickedConstraint(view, angle ? kElemAngle : kElemDihedral)) {
            saveUndoGeometry(m);
            k->value = v;
            constraintChanged(m, angle ? "Undo Constrain Angle" : "Undo Constrain Dihedral");
            changed = true;
            break;
        }
        const int n = angle ? 3 : 4;
        bool usable = true;
        for (int i = 0; i < n; ++i) usable = usable && isAtomOrPoint(gMeasure.pick[i]);
        // A plane or an empty slot among the picks ends here: such an angle can be measured but
        // not set.
        if (!usable) break;
        double now = 0;
        bool have = angle ? angleBetweenPicks(3, &now) : dihedralOfPicks(&now);
        char a[32], b[32];
        std::snprintf(a, sizeof a, "%.3f", now);
        std::snprintf(b, sizeof b, "%.3f", v);
        if (have && std::strcmp(a, b) == 0) break;
        const int r = angle ? setAngle(m, A.kind, as<void>(A), B.kind, as<void>(B), C.kind, as<void>(C), v,
                                       gMeasure.axis)
                            : setDihedral(m, A.kind, as<void>(A), B.kind, as<void>(B), C.kind, as<void>(C), D.kind,
                                          as<void>(D), v);
        if (r == 0) {
            geometryChanged(glx, m, angle ? "Undo Set Angle" : "Undo Set Dihedral");
            changed = true;
        } else if (r == 3) {
            constraintChanged(m, "Undo Set Constraint");
            changed = true;
        } else {
            TrackMeasureMouse();
        }
        break;
    }
    case kModeAcnf: {
        const int c = foldCountOf(A);
        long typed = std::strtol(text, nullptr, 10);
        // The count is read as a whole number, so "0.5" gives 0. Anything below 1 sounds the bell
        // and becomes 1, which means no folds.
        if (typed <= 0) {
            OVringbell();
            typed = 1;
        }
        // Capped at 1,000,000 while still a long, so the value fits an int.
        const int count = int(std::min<long>(typed, 1000000));
        // The field is rewritten before the tests below, so it shows the corrected count even when
        // nothing changes.
        showFolds(m, count);
        if (count == c || (A.kind != kElemAtom && A.kind != kElemBond) || !A.entity) break;
        setFoldCount(m, A, count);
        changed = true;
        break;
    }
    default:
        NewCenteredAlert(kAlertStopAlert, "Error- unhandled SimpleInfo data accepted but not used",
                         ("Please report this error, and what you did before it, to " + SupportAddress() + ".").c_str(),
                         nullptr, nullptr, nullptr, 0, 0);
        return 0;
    }
    if (changed) {
        InvalGLXView(glx);
        // Focus leaves the field only after a change; a refused or unchanged value keeps the field
        // active for another try.
        if (glx->window) ClearKeyboardFocus(glx->window);
        GLXPropertiesUpdate();
    }
    return 0;
}

// Writes the present value of the stored picks into the number field. It also serves to replace a
// refused typed value with the real one. When the picks do not make a measurement of the current
// mode the field is left alone.
void TrackMeasureMouse() {
    const OSType mode = GetCurrentMode();
    double value = 0;
    bool have = false;
    // A distance fills only the first two slots, so a filled third one belongs to another kind of
    // measurement.
    if (mode == 'Dist' && gMeasure.pick[0].kind && gMeasure.pick[1].kind && !gMeasure.pick[2].kind)
        have = measurePickDistance(&value);
    else if (mode == 'Angl' && isAtomOrPoint(gMeasure.pick[0]) && isAtomOrPoint(gMeasure.pick[1]) &&
             isAtomOrPoint(gMeasure.pick[2]))
        have = angleBetweenPicks(3, &value);
    else if (mode == 'Dihd')
        have = dihedralOfPicks(&value);
    if (have) setField(kValueField, fieldText(value).c_str());
}

// Builds a column title and its formula from the current mode's picks, such as "Distance
// C1-H2"=@distance(C1,H2), with the quotes included. Returns null when there is no molecule or
// nothing to offer. The string comes from strdup, so the caller must free it.
char* BuildModeFormula() {
    _glx* glx = GetMainGLX();
    _MoleculeView* view = glx ? glx->current : nullptr;
    _Molecule* m = view ? view->molecule : nullptr;
    if (!m) return nullptr;
    const std::string Q = "\"";
    std::string formula;
    // Joins the labels of the first n picks: C1, C2 and H3 give "C1-C2-H3" for the title and
    // "C1,C2,H3" for the arguments. A pick without a label adds an empty piece.
    auto labels = [](int n, const char* joint) {
        std::string s;
        for (int i = 0; i < n; ++i) s += (i ? joint : "") + pickLabel(gMeasure.pick[i]);
        return s;
    };
    // A picked constraint is named by its own label instead of its atoms, so its formula refers to
    // the constraint.
    auto constraintFormula = [&](const char* title, _Constraint* k) {
        const std::string label = k->label ? k->label : "";
        return Q + title + label + Q + "=@constraint(" + label + ")";
    };
    switch (GetCurrentMode()) {
    case 'Dist':
        if (_Constraint* k = pickedConstraint(view, kElemDistance))
            formula = constraintFormula("Distance ", k);
        else
            formula = Q + "Distance " + labels(2, "-") + Q + "=@distance(" + labels(2, ",") + ")";
        break;
    case 'Angl':
        if (_Constraint* k = pickedConstraint(view, kElemAngle))
            formula = constraintFormula("Angle ", k);
        else
            formula = Q + "Angle " + labels(3, "-") + " " + Q + "=@angle(" + labels(3, ",") + ")";
        break;
    case 'Dihd':
        if (_Constraint* k = pickedConstraint(view, kElemDihedral))
            formula = constraintFormula("Dihedral ", k);
        else
            formula = Q + "Dihedral " + labels(4, "-") + Q + "=@dihedral(" + labels(4, ",") + ")";
        break;
    default: {
        // Only whether the call succeeds matters; the coordinates themselves are not used.
        double centre[3];
        // The dipole's column, once the molecule has a computed dipole.
        if (!m->archive.dipolePresent || !GLXNuclearChargeCentre(m, centre)) return nullptr;
        formula = Q + "Dipole (debye)" + Q + "=@dipole";
        break;
    }
    }
    return strdup(formula.c_str());
}

// ================================================================= marks

int MarkFromPickStack(_glx* glx, _Molecule* m) {
    // Old marks go first, so that afterwards the marks show exactly what the stack holds for this
    // molecule.
    clearAllMarked(m);
    int any = 0;
    for (const element* e = glx ? glx->pickTop : nullptr; e; e = e->next) {
        // A bond is shown through its two atoms, so those are marked instead of the bond.
        if (e->kind == kElemBond && e->entity) {
            const _Link* l = as<_Link>(*e);
            if (l->a) l->a->marked = 1, any = 1;
            if (l->b) l->b->marked = 1, any = 1;
            continue;
        }
        if (e->kind == kElemBoxCorner && m && e->entity >= 1 && e->entity <= 8) {
            m->boxes[0].cornerHighlight[e->entity - 1] = 1;
            any = 1;
            continue;
        }
        // Atoms, points and planes count as marked whatever markEntity returns; other kinds count
        // only when it reports success.
        if (markEntity(e, 1) || e->kind == kElemAtom || e->kind == kElemPoint || e->kind == kElemPlane) any = 1;
    }
    if (m && m->main) m->main->changed = 1;
    return any;
}

// Sets only the marks. The pick stack is not filled, so a later MarkFromPickStack replaces them
// with what is really picked.
void markAll(_Molecule* m) {
    if (!m) return;
    if (m->main)
        for (int32_t i = 0; i < m->main->centreCount; ++i) m->main->centres[i]->marked = 1;
    for (int32_t i = 0; i < m->pointCount; ++i) m->points[i]->marked = 1;
    for (int32_t i = 0; i < m->planeCount; ++i) m->planes[i]->marked = 1;
    for (int32_t i = 0; i < m->residueCount; ++i) m->residues[i]->marked = 1;
    for (int32_t& corner : m->boxes[0].cornerHighlight) corner = 1;
    if (m->main) m->main->changed = 1;
}

// Copies the formula into the caller's buffer and returns its length without the ending zero. On 0
// from the first test the buffer has not been written.
int GLXInfoDragFormula(char* formula, int size) {
    char* text = BuildModeFormula();
    if (!text || !formula || size <= 0) {
        // free accepts null, so one exit serves both a missing formula and an unusable buffer.
        std::free(text);
        return 0;
    }
    // One byte is kept for the ending zero: a buffer of 16 takes at most 15 characters, and a
    // longer formula is cut.
    const int length = int(std::min<size_t>(std::strlen(text), size_t(size - 1)));
    std::memcpy(formula, text, size_t(length));
    formula[length] = 0;
    std::free(text);
    return length;
}
