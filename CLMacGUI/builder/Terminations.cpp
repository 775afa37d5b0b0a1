// Peptide terminations: end groups on the open ends of peptides.
#include "CLMacGUI/builder/Terminations.h"

#include <cmath>

#include "CLMacGUI/MacGLX/OpenGL/GLXMotion.h"
#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "CLMacGUI/builder/BuilderAdd.h"
#include "CLMacGUI/model/Residues.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/model/Elements.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/Undo.h"
#include "CLMacGUI/model/VectorMath.h"
#include "CLMacGUI/shell/Alerts.h"

namespace {

// Turns the open atoms at the two ends of each valid peptide into real end groups.
// TerminatePeptides saves the undo text, looks for an open neighbour first at the nitrogen and
// then at the carbon, and hands it to one of four functions. That function checks the
// surroundings, makes the open atom a hydrogen or an oxygen in place and adds a further hydrogen
// where the group needs one. GeometryChange must follow the last edit, because it turns the text
// saved at the start into the undo state.
constexpr double kUnitTolerance = 0.0001;
constexpr double kTetrahedralAngle = 1.9106328761092164;  // 109.4712 degrees
constexpr double kHalfTetrahedral = 0.9553146927253563;   // 54.7355 degrees

struct Vec {
    double v[3];
};

Vec between(const _Center* from, const _Center* to) {
    return Vec{{to->x - from->x, to->y - from->y, to->z - from->z}};
}

Vec cross(const Vec& a, const Vec& b) {
    return Vec{{a.v[1] * b.v[2] - a.v[2] * b.v[1], a.v[2] * b.v[0] - a.v[0] * b.v[2], a.v[0] * b.v[1] - a.v[1] * b.v[0]}};
}

// A unit vector perpendicular to the unit vector u: u x the axis along
// which u is smallest.
Vec perpendicular(const Vec& u) {
    const double x = std::fabs(u.v[0]), y = std::fabs(u.v[1]), z = std::fabs(u.v[2]);
    Vec axis{{0, 0, 0}};
    // The smallest component is at most 0.577, so the cross product is at least 0.816 long and can
    // be normalised. A tie goes to the lower index: u = (0, 0, 1) picks x and gives (0, 1, 0).
    axis.v[x <= y && x <= z ? 0 : (y <= x && y <= z ? 1 : 2)] = 1;
    Vec p = cross(u, axis);
    V_Normtd(p.v, kUnitTolerance);
    return p;
}

// Normalised in place; false for a degenerate vector.
bool unit(Vec* a) { return V_Normtd(a->v, kUnitTolerance) == 1; }

// a is a copy, so the caller's vector stays as it was; u must already be a unit vector.
Vec unitOr(Vec a, const Vec& u) { return unit(&a) ? a : perpendicular(u); }

// v turned right-handedly about the unit axis a by angle (Rodrigues).
Vec turned(const Vec& v, const Vec& a, double angle) {
    const Vec axv = cross(a, v);
    const double dot = a.v[0] * v.v[0] + a.v[1] * v.v[1] + a.v[2] * v.v[2];
    const double c = std::cos(angle), s = std::sin(angle);
    Vec out;
    for (int k = 0; k < 3; ++k) out.v[k] = v.v[k] * c + axv.v[k] * s + a.v[k] * dot * (1 - c);
    return out;
}

void becomeElement(_Molecule* m, _Center* atom, int atomicNumber) {
    atom->atomicNumber = atomicNumber;
    atom->isotope = gAtomIsotopes[atomicNumber][0];
    // With the flag gone, findFreeValenceNeighbors counts this atom as an ordinary neighbour, so a
    // second termination no longer takes it for an open end.
    atom->flags &= ~kCenterFreeValence;
    ClearAtomLabel(m, atom);
}

// A new hydrogen bonded to atom, placed along direction and then at the
// standard bond length, in atom's residue.
void addHydrogen(_Molecule* m, _Center* atom, const Vec& direction) {
    _Center* h = insertAtom(m, nullptr, 1, kGeometryTerminal, 0, atom->x + direction.v[0], atom->y + direction.v[1],
                            atom->z + direction.v[2]);
    if (!h) return;
    if (atom->residue) addResidueCenters(atom->residue, &h, 1);
    if (_Link* bond = insertLink(m, atom, h, 1)) {
        // This replaces the provisional distance of one unit, so the bond is oriented only
        // afterwards.
        adjustUnfilledValence(bond, h, 0);
        orientLink(bond);
    }
}

// What every end group ends with: fragments, centre, bounds and depth.
void finish(_Molecule* m) {
    verifyFragments(m);
    RefitMoleculeView(m, 1);
}

// The two tetrahedral directions at a nitrogen with two neighbours: the
// bisector q turned by 54.7355 degrees either way towards -t and t. False
// after the bell when a bond is degenerate.
bool aminoDirections(_Center* nitrogen, _Center* nb[2], Vec* first, Vec* second) {
    // Both vectors point from a neighbour to the nitrogen, so their sum points away from both, to
    // the free side.
    Vec u = between(nb[0], nitrogen), v = between(nb[1], nitrogen);
    if (!unit(&u) || !unit(&v)) {
        OVringbell();
        return false;
    }
    const Vec q = unitOr(Vec{{u.v[0] + v.v[0], u.v[1] + v.v[1], u.v[2] + v.v[2]}}, u);
    const Vec t = unitOr(cross(u, v), u);
    const double c = std::cos(kHalfTetrahedral), s = std::sin(kHalfTetrahedral);
    // For u = (1, 0, 0) and v = (0, 1, 0), q is (0.707, 0.707, 0) and t is (0, 0, 1), which gives
    // (0.408, 0.408, -0.816) and (0.408, 0.408, 0.816), 109.47 degrees apart.
    for (int k = 0; k < 3; ++k) {
        first->v[k] = c * q.v[k] - s * t.v[k];
        second->v[k] = c * q.v[k] + s * t.v[k];
    }
    return true;
}

// The amine's hydrogen in place of the open atom; false when the bond
// directions are degenerate (the nitrogen still turns tetrahedral).
bool amineHydrogen(_Molecule* m, _Center* nitrogen, _Center* open, _Link* openLink, _Center* nb[2], Vec* other) {
    nitrogen->geometry = kGeometryTetrahedral;
    Vec w;
    if (!aminoDirections(nitrogen, nb, &w, other)) return false;
    open->x = nitrogen->x + w.v[0];
    open->y = nitrogen->y + w.v[1];
    open->z = nitrogen->z + w.v[2];
    becomeElement(m, open, 1);
    adjustUnfilledValence(openLink, open, 0);
    return true;
}

}  // namespace

// Entries of nb and links past *count keep their old contents, so read them only up to *count.
// Ordinary neighbours after the second are skipped, so a count of 2 means two or more.
void findFreeValenceNeighbors(_Center* atom, _Center** open, _Link** openLink, int* count, _Center* nb[2],
                              _Link* links[2]) {
    *count = 0;
    *open = nullptr;
    *openLink = nullptr;
    for (int32_t i = 0; i < atom->linkCount; ++i) {
        _Link* link = atom->links[i];
        _Center* other = link->a == atom ? link->b : link->a;
        if (other->flags & kCenterFreeValence) {
            *open = other;
            *openLink = link;
        } else if (*count < 2) {
            nb[*count] = other;
            links[*count] = link;
            ++*count;
        }
    }
}

void terminateCO2H(_Molecule* m, _Center* carbon, _Center* open, _Link* openLink, _Center* nb[2]) {
    _Center* oxygen = nb[0]->atomicNumber == 8 ? nb[0] : (nb[1]->atomicNumber == 8 ? nb[1] : nullptr);
    // An oxygen with a second bond is not a bare carbonyl oxygen; the end then stays untouched.
    if (!oxygen || oxygen->linkCount > 1) return;
    Vec u = between(oxygen, carbon), v = between(open, carbon);
    if (!unit(&u) || !unit(&v)) {
        OVringbell();
        return;
    }
    const Vec axis = unitOr(cross(u, v), u);
    // v points from the open atom back to the carbon, so this turn sets the C-O-H angle, in the
    // plane of the carbonyl and on the carbonyl oxygen's side. With the carbon at the origin, that
    // oxygen at (-0.5, 0.866, 0) and the open atom at (1, 0, 0), w is (0.333, 0.943, 0).
    const Vec w = turned(v, axis, kTetrahedralAngle);
    becomeElement(m, open, 8);
    open->geometry = kGeometryTetrahedral;
    openLink->order = 1;
    adjustUnfilledValence(openLink, open, 0);
    addHydrogen(m, open, w);
    orientLink(openLink);
    finish(m);
}

void terminateCO2minus(_Molecule* m, _Center* open, _Link* openLink, _Link* links[2], _Center* nb[2]) {
    int k = nb[0]->atomicNumber == 8 ? 0 : (nb[1]->atomicNumber == 8 ? 1 : -1);
    if (k < 0 || nb[k]->linkCount != 1) return;
    _Link* carbonyl = links[k];
    carbonyl->order = 5;
    adjustUnfilledValence(carbonyl, nb[k], 0);
    becomeElement(m, open, 8);
    open->geometry = kGeometryTrigonal;
    openLink->order = 5;
    adjustUnfilledValence(openLink, open, 0);
    orientLink(openLink);
    orientLink(links[0]);
    orientLink(links[1]);
    finish(m);
}

void terminateNH2(_Molecule* m, _Center* nitrogen, _Center* open, _Link* openLink, _Center* nb[2]) {
    Vec other;
    if (amineHydrogen(m, nitrogen, open, openLink, nb, &other)) finish(m);
}

void terminateNH3plus(_Molecule* m, _Center* nitrogen, _Center* open, _Link* openLink, _Center* nb[2]) {
    Vec other;
    if (!amineHydrogen(m, nitrogen, open, openLink, nb, &other)) return;
    // other was computed together with the first hydrogen's direction, from the two old
    // neighbours, so the two hydrogens stand at the tetrahedral angle to each other.
    addHydrogen(m, nitrogen, other);
    finish(m);
}

void TerminatePeptides(_Molecule* m, int cTerminus, int nTerminus) {
    if (!m) return;
    saveUndoGeometry(m);
    for (int32_t i = 0; i < m->peptideCount; ++i) {
        _pepRec* p = m->peptides[i];
        if (!IsValidPeptide(p)) continue;
        _Center *open = nullptr, *nb[2] = {nullptr, nullptr};
        _Link *openLink = nullptr, *links[2] = {nullptr, nullptr};
        int count = 0;
        findFreeValenceNeighbors(p->n, &open, &openLink, &count, nb, links);
        if (open && count == 2) {
            if (nTerminus == kTerminateCharged) terminateNH3plus(m, p->n, open, openLink, nb);
            if (nTerminus == kTerminateNeutral) terminateNH2(m, p->n, open, openLink, nb);
        }
        // This call resets open, openLink and count but not nb and links, which may still hold the
        // nitrogen's neighbours; the count check below keeps those from being used.
        findFreeValenceNeighbors(p->c, &open, &openLink, &count, nb, links);
        if (open && count == 2) {
            if (cTerminus == kTerminateCharged) terminateCO2minus(m, open, openLink, links, nb);
            if (cTerminus == kTerminateNeutral) terminateCO2H(m, p->c, open, openLink, nb);
        }
    }
    GeometryChange(m, "Undo Terminate Peptide");
    if (m->main) {
        fillLabels(m->main);
        loadVDWRadius(m->main);
    }
    if (m->view && m->view->glx) InvalGLXView(m->view->glx);
}

void TerminateFragment(int cTerminus, int nTerminus) {
    _MoleculeView* view = GetCurrentMoleculeView();
    if (view && view->molecule) TerminatePeptides(view->molecule, cTerminus, nTerminus);
}
