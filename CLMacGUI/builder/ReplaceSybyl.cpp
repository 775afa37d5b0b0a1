// Replacing an atom by a Sybyl atom type (see ReplaceSybyl.h).
#include "CLMacGUI/builder/ReplaceSybyl.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "CLMacGUI/model/BondRotation.h"
#include "CLMacGUI/model/Elements.h"
#include "CLMacGUI/builder/BuilderAdd.h"
#include "CLMacGUI/model/SybylTypes.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/VectorMath.h"
#include "CLMacGUI/shell/Alerts.h"

namespace {

// Applies to each of the three lists in replaceSybylAtom separately: nine links fit, and a tenth
// in the same list ends the call.
constexpr int kMaxListLinks = 9;
// About 54.74 degrees, half the tetrahedral angle. Turning the bisector by plus and minus this
// amount leaves the two results about 109.47 degrees apart.
constexpr double kHalfTetrahedral = 0.9553146927253563;  // radians

// What the table says for a type and the real bonds' orders.
enum class Action { Refuse, Rebuild, SetOnly, AddTwoTetrahedral, AddBisector, AddPyramidal, AddForThree };
struct Plan {
    // The order field matters only to AddBisector; the other adding actions always attach single
    // bonds.
    Action action;
    int order = 1;           // of the added valence
    // Set when the free valences already on the atom must survive a SetOnly change; otherwise they
    // are removed.
    bool keepValences = false;
};

// The comparison is positional, so {2, 1} does not match {1, 2}. That is why plan spells out each
// permutation of mixed orders.
bool is(const std::vector<int>& o, std::initializer_list<int> want) {
    if (o.size() != want.size()) return false;
    size_t i = 0;
    for (int w : want)
        if (o[i++] != w) return false;
    return true;
}

// Decides from the orders of the real bonds alone, in the order the atom lists them; free valences
// do not count. Any combination not matched leaves its case by break and ends in Refuse, so a new
// type needs its accepted combinations written out here.
Plan plan(int type, const std::vector<int>& o) {
    size_t k = o.size();
    // Reads o[0] unchecked, so each use must stay behind the k == 1 test.
    auto firstIs = [&](std::initializer_list<int> allowed) {
        for (int a : allowed)
            if (o[0] == a) return true;
        return false;
    };
    switch (type) {
    case 1: case 27:  // "C.3", "Si"
        if (k == 1 && firstIs({1})) return {Action::Rebuild};
        if (is(o, {1, 1})) return {Action::AddTwoTetrahedral};
        if (is(o, {1, 1, 1})) return {Action::AddForThree};
        if (is(o, {1, 1, 1, 1})) return {Action::SetOnly};
        break;
    case 2:  // "C.2"
        if (k == 1 && firstIs({1, 2})) return {Action::Rebuild};
        // The added order completes one double and two single bonds: 1,1 gets a 2, while 2,1 gets
        // a 1.
        if (is(o, {1, 1})) return {Action::AddBisector, 2};
        if (is(o, {2, 1}) || is(o, {1, 2})) return {Action::AddBisector, 1};
        if (is(o, {2, 1, 1}) || is(o, {1, 2, 1}) || is(o, {1, 1, 2})) return {Action::SetOnly};
        break;
    case 3:  // "C.ar"
        if (k == 1 && firstIs({1, 5})) return {Action::Rebuild};
        // Same completion for two bonds of order 5 and one single: 5,5 gets a 1, and 5,1 gets
        // another 5.
        if (is(o, {5, 5})) return {Action::AddBisector, 1};
        if (is(o, {5, 1}) || is(o, {1, 5})) return {Action::AddBisector, 5};
        if (is(o, {1, 5, 5}) || is(o, {5, 1, 5}) || is(o, {5, 5, 1})) return {Action::SetOnly};
        break;
    case 19:  // "N.pl3"
        if (k == 1 && firstIs({1})) return {Action::Rebuild};
        if (is(o, {1, 1})) return {Action::AddBisector, 1};
        if (is(o, {1, 1, 1})) return {Action::SetOnly};
        break;
    case 4:  // "C.1"
        if (k == 1 && firstIs({1, 3})) return {Action::Rebuild};
        // Two real bonds already fill this type, so nothing is added. Other pairs, such as two
        // double bonds, are refused.
        if (is(o, {3, 1}) || is(o, {1, 3})) return {Action::SetOnly};
        break;
    case 5: case 12:  // "N.3", "P.3"
        if (k == 1 && firstIs({1})) return {Action::Rebuild};
        if (is(o, {1, 1})) return {Action::AddPyramidal};
        // The only plan that keeps existing free valences: with three real single bonds, one
        // already on the atom stays.
        if (is(o, {1, 1, 1})) return {Action::SetOnly, 1, true};
        break;
    case 6:  // "N.2"
        if (k == 1 && firstIs({1, 2})) return {Action::Rebuild};
        if (is(o, {1, 2}) || is(o, {2, 1})) return {Action::SetOnly};
        break;
    case 11:  // "N.ar"
        if (k == 1 && firstIs({5})) return {Action::Rebuild};
        if (is(o, {5, 5})) return {Action::SetOnly};
        break;
    case 7:  // "N.1"
        if (k == 1 && firstIs({3})) return {Action::Rebuild};
        break;
    case 8: case 10:  // "O.3", "S.3"
        if (k == 1 && firstIs({1})) return {Action::Rebuild};
        if (is(o, {1, 1})) return {Action::SetOnly};
        break;
    case 9: case 18:  // "O.2", "S.2"
        if (k == 1 && firstIs({2})) return {Action::Rebuild};
        break;
    case 13: case 14: case 15: case 16: case 17:  // "H", "Br", "Cl", "F", "I"
        // These types accept at most one real bond, so an atom with two or more is refused rather
        // than losing a bond.
        if (k == 1 && firstIs({1})) return {Action::Rebuild};
        break;
    default:
        break;
    }
    return {Action::Refuse};
}

void labelState(const _Molecule* m, _Center* c) {
    if (m->main->labels) c->flags |= kCenterLabelShown;
    else c->flags &= ~kCenterLabelShown;
}

// Iterates over the caller's collected list, not atom->links, so removals cannot upset the loop.
// The far atom is looked up before its link is removed.
void removeValences(_Molecule* m, const std::vector<_Link*>& links, _Center* atom) {
    for (_Link* l : links) {
        _Center* fv = l->a == atom ? l->b : l->a;
        removeLink(m, l);
        removeAtom(m, fv);
    }
}

// unit(v) or, when v is (nearly) null, unit(u1 × e) with e the axis of
// u1's smallest component (x before y before z on ties).
void unitOrFallback(double* v, const double* u1) {
    if (V_Magd(v) >= 1e-4) {
        V_Normd(v);
        return;
    }
    // The axis of the smallest component is the one furthest from parallel to u1, so the cross
    // product cannot vanish for a unit u1. For u1 = (1,0,0), y and z tie at 0, y wins, and v
    // becomes (0,0,1).
    double e[3] = {0, 0, 0};
    double ax = std::fabs(u1[0]), ay = std::fabs(u1[1]), az = std::fabs(u1[2]);
    if (ax <= ay && ax <= az) e[0] = 1;
    else if (ay <= az) e[1] = 1;
    else e[2] = 1;
    V_Crossd(u1, e, v);
    V_Normd(v);
}

// Rotates v in place about the axis by Rodrigues' formula. The dot and cross products are taken
// before the loop because it overwrites v one component at a time.
void turn(double* v, const double* axis, double radians) {
    double u[3] = {axis[0], axis[1], axis[2]};
    if (!V_Normd(u)) return;
    double c = std::cos(radians), s = std::sin(radians), dot = V_Dotd(u, v);
    double x[3];
    V_Crossd(u, v, x);
    for (int k = 0; k < 3; ++k) v[k] = v[k] * c + x[k] * s + u[k] * dot * (1 - c);
}

// The direction is added to the atom's position unscaled, and the callers pass unit vectors.
// adjustUnfilledValence needs the finished link, so it comes last.
void addValence(_Molecule* m, _Center* atom, const double* direction, int order) {
    _Center* f = insertAtom(m, nullptr, 1, kGeometryTerminal, 1, atom->x + direction[0], atom->y + direction[1],
                            atom->z + direction[2]);
    if (!f) return;
    f->model = -1;
    labelState(m, f);
    _Link* l = insertLink(m, atom, f, order);
    if (l) adjustUnfilledValence(l, f, 0);
}

}  // namespace

// Sorts the atom's links, asks plan what to do, then either turns the atom into a free valence for
// addSybylAtom to build on, or retypes it in place and adds the valences the plan names. Too many
// links or a refused plan return before the atom itself is changed.
int replaceSybylAtom(_Molecule* m, _Center* atom, int type, _Link** bond) {
    // The rotation state holds pointers to centres and links, some of which may be removed below,
    // so it is dropped first, even if the replacement is then refused.
    noBondRotate(m);
    *bond = nullptr;
    type = std::abs(type);
    std::vector<_Link*> ligand, valences, real;
    for (int32_t i = 0; i < atom->linkCount; ++i) {
        _Link* l = atom->links[i];
        _Center* other = l->a == atom ? l->b : l->a;
        std::vector<_Link*>* list = &real;
        // Order-0 links of a ligand point stay out of both other lists: they neither influence the
        // plan nor get removed as valences.
        if (atom->geometry == kGeometryLigandPoint && l->order == 0) list = &ligand;
        else if (other && (other->flags & kCenterFreeValence)) list = &valences;
        if (list->size() == kMaxListLinks) {
            NewCenteredAlert(kAlertPlainAlert, "Warning- can't replace center (too many links to center)", nullptr,
                             nullptr, nullptr, nullptr, 9, 0);
            return 0;
        }
        list->push_back(l);
    }
    // Both vectors run parallel to real, so orders[i] belongs to the bond to neighbours[i].
    std::vector<int> orders;
    std::vector<_Center*> neighbours;
    for (_Link* l : real) {
        orders.push_back(l->order);
        neighbours.push_back(l->a == atom ? l->b : l->a);
    }
    // With no real bonds there is nothing to preserve, so plan is skipped and the type is rebuilt
    // from its template.
    Plan p = real.empty() ? Plan{Action::Rebuild} : plan(type, orders);
    if (p.action == Action::Refuse) {
        OVringbell();
        return 0;
    }
    if (p.action == Action::Rebuild) {
        // The atom itself becomes a free valence, keeping its real bond, so that addSybylAtom can
        // attach the new type there. Its old valences go first, or they would remain beside the
        // template's atoms.
        atom->atomicNumber = 1;
        atom->isotope = gAtomIsotopes[1][0];
        atom->geometry = kGeometryTerminal;
        atom->flags |= kCenterFreeValence;
        atom->model = -1;
        labelState(m, atom);
        ClearAtomLabel(m, atom);
        removeValences(m, valences, atom);
        verifyFragments(m);
        return addSybylAtom(m, atom, nullptr, type, 0, 0, bond) ? 1 : 0;
    }
    atom->atomicNumber = sybyl2Xan(type);
    // Indexed by the atomic number just set, so this must follow the line above.
    atom->isotope = gAtomIsotopes[atom->atomicNumber][0];
    atom->geometry = sybyl2Xat(type);
    // The replaced atom may itself have been a free valence; from here it counts as a real one.
    atom->flags &= ~kCenterFreeValence;
    atom->model = -1;
    labelState(m, atom);
    ClearAtomLabel(m, atom);
    if (!p.keepValences) removeValences(m, valences, atom);
    int status = 1;
    if (p.action != Action::SetOnly) {
        // Unit vectors pointing from each neighbour to the atom, hence towards its open side.
        // Every adding plan requires two or three real bonds, so u[0] and u[1] are always filled,
        // and u[2] is filled for AddForThree.
        double u[3][3];
        for (size_t i = 0; i < neighbours.size() && i < 3; ++i) {
            _Center* nb = neighbours[i];
            double d[3] = {atom->x - nb->x, atom->y - nb->y, atom->z - nb->z};
            // A neighbour at the same position gives no direction. The atom has already been
            // retyped and may have lost valences, so the fragments are verified on this exit too.
            if (V_Magd(d) < 1e-4) {
                OVringbell();
                verifyFragments(m);
                return 0;
            }
            V_Normd(d);
            for (int k = 0; k < 3; ++k) u[i][k] = d[k];
        }
        // Points away from both neighbours, along their bisector. When they lie on opposite sides
        // the sum cancels, and the fallback picks a perpendicular to the first bond.
        double b[3] = {u[0][0] + u[1][0], u[0][1] + u[1][1], u[0][2] + u[1][2]};
        unitOrFallback(b, u[0]);
        if (p.action == Action::AddForThree) {
            double v[3] = {b[0] + u[2][0], b[1] + u[2][1], b[2] + u[2][2]};
            V_Normd(v);
            addValence(m, atom, v, 1);
        } else if (p.action == Action::AddBisector) {
            addValence(m, atom, b, p.order);
        } else {
            double n[3];
            V_Crossd(u[0], u[1], n);
            unitOrFallback(n, u[0]);
            double axis[3];
            // This axis lies in the neighbours' plane, so turning b about it lifts the new valence
            // out of that plane. With b = (0,1,0) and n = (0,0,1), the two turns give (0, 0.577,
            // ±0.816). AddPyramidal uses only the first.
            V_Crossd(b, n, axis);
            double first[3] = {b[0], b[1], b[2]};
            turn(first, axis, kHalfTetrahedral);
            addValence(m, atom, first, 1);
            if (p.action == Action::AddTwoTetrahedral) {
                double second[3] = {b[0], b[1], b[2]};
                turn(second, axis, -kHalfTetrahedral);
                addValence(m, atom, second, 1);
            }
        }
    }
    verifyFragments(m);
    return status;
}
