// The builder's bond making and bond breaking between picked centres.
#include <cmath>
#include <cstdio>
#include <vector>

#include "CLMacGUI/model/Hydrogens.h"
#include "CLMacGUI/model/Undo.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/VectorMath.h"
#include "CLMacGUI/model/ModelHooks.h"

namespace {

constexpr double kDegrees = 57.29577951308232;
// In degrees: a valence at or beyond this angle from the bond counts as lying opposite it.
constexpr double kOctahedralLimit = 174.27;

// The centre must be an end of the link; for a stranger this returns a.
_Center* otherEnd(const _Link* link, const _Center* centre) { return link->a == centre ? link->b : link->a; }

void builderAlert(const char* message) {
    OVModelAlert(kAlertNoteAlert, message, nullptr, nullptr, nullptr, nullptr, 9);
}

bool isFreeValence(const _Center* c) { return c && (c->flags & kCenterFreeValence); }

// The free valence's only link, or null.
_Link* valenceLink(const _Center* f) { return isFreeValence(f) && f->linkCount == 1 ? f->links[0] : nullptr; }

// Fills the gap with the last link, so the order of links changes: dropping p from [p, q, r]
// leaves [r, q]. The link's own ends are not touched.
void dropFromArray(_Center* c, const _Link* link) {
    for (int32_t i = 0; i < c->linkCount; ++i)
        if (c->links[i] == link) {
            c->links[i] = c->links[--c->linkCount];
            c->links[c->linkCount] = nullptr;
            return;
        }
}

// When from is not end a, end b is overwritten unchecked, so from must be one of the two ends.
void replaceEnd(_Link* link, const _Center* from, _Center* to) {
    if (link->a == from) link->a = to;
    else link->b = to;
}

// Removes a free valence together with its link.
void removeValence(_Molecule* m, _Center* f) {
    // Null is accepted so that callers can pass on a valence they did not find.
    if (!f) return;
    while (f->linkCount > 0) removeLink(m, f->links[0]);
    removeAtom(m, f);
}

// Among the centre's free valences whose link has the order, the one that
// points most towards `toward` (the later one on a tie); null when none.
_Center* valenceTowards(const _Center* centre, int order, const _Center* toward) {
    // Both this vector and v below run towards the centre, so the two reversals cancel in the dot
    // product. Only this one is normalised, so a longer valence link weighs more.
    double unit[3] = {centre->x - toward->x, centre->y - toward->y, centre->z - toward->z};
    V_Normd(unit);
    _Center* best = nullptr;
    double bestDot = -HUGE_VAL;
    for (int32_t i = 0; i < centre->linkCount; ++i) {
        _Center* f = otherEnd(centre->links[i], centre);
        if (!isFreeValence(f) || centre->links[i]->order != order) continue;
        double v[3] = {centre->x - f->x, centre->y - f->y, centre->z - f->z};
        double dot = V_Dotd(v, unit);
        if (dot >= bestDot) {
            bestDot = dot;
            best = f;
        }
    }
    return best;
}

double angleAt(const _Center* at, const _Center* p, const _Center* q) {
    double a[3] = {p->x, p->y, p->z}, b[3] = {at->x, at->y, at->z}, c[3] = {q->x, q->y, q->z};
    return V_Angle3d(a, b, c) * kDegrees;
}

// Raises the order of the bond between two atoms with the free valences
// f0 and f1 (either may be null); 0, or 2 when the order would pass 4.
int raiseOrder(_Molecule* m, _Link* bond, _Center* f0, _Center* f1) {
    _Link* given = f0 ? valenceLink(f0) : (f1 ? valenceLink(f1) : nullptr);
    // A valence of order 5 counts as one step, as does a missing valence. A single bond with a
    // valence of order 2 becomes 3.
    int step = given ? (given->order == 5 ? 1 : given->order) : 1;
    int order;
    // A bond of order 5 is not added to: with a valence of order 1 it becomes 2, and without a
    // valence, or with one of order 5, it becomes 3.
    if (bond->order == 5) order = given && given->order != 5 ? given->order + 1 : 3;
    else order = bond->order + step;
    // Tested before anything is changed, so a refusal leaves atoms, valences and geometry as they
    // were.
    if (order > 4) {
        builderAlert("Bond orders greater than 4 are not allowed.");
        return 2;
    }
    // Must run while the valences still exist, because the angle test reads their positions and
    // links.
    for (_Center* end : {bond->a, bond->b}) {
        if (end->geometry < 1 || end->geometry > 49) continue;
        _Center* f = (f0 && isBonded(f0, end)) ? f0 : ((f1 && isBonded(f1, end)) ? f1 : nullptr);
        // An octahedral end keeps its code when the valence it gives up lies opposite the bond.
        if (end->geometry == kGeometryOctahedral && f && angleAt(end, f, otherEnd(bond, end)) >= kOctahedralLimit)
            continue;
        --end->geometry;
    }
    bond->order = order;
    orientLink(bond);
    removeValence(m, f0);
    removeValence(m, f1);
    return 0;
}

// Both arguments must have passed valenceLink, as their links are used without a null check. The
// link of fa survives as the new bond, while both valences and the link of fb go.
int joinValences(_Molecule* m, _Center* fa, _Center* fb) {
    _Link* la = valenceLink(fa);
    _Link* lb = valenceLink(fb);
    _Center* A = otherEnd(la, fa);
    _Center* B = otherEnd(lb, fb);
    if (A == B) {
        builderAlert("Atoms cannot be bonded to themselves.");
        return 1;
    }
    if (la->order != lb->order) {
        builderAlert("You can only connect equivalent unfilled valences.");
        return 1;
    }
    // Atoms already bonded get a higher bond order instead of a second link.
    if (_Link* existing = GetLink(A, B)) return raiseOrder(m, existing, fa, fb);
    // la becomes A-B in lb's place in B's links; lb goes with both valences.
    for (int32_t i = 0; i < B->linkCount; ++i)
        if (B->links[i] == lb) B->links[i] = la;
    // B's list now holds la in this place, so lb must stop naming B before it is removed with fb.
    replaceEnd(lb, B, nullptr);
    // fa lets go of la before it is removed, since la lives on as the bond.
    dropFromArray(fa, la);
    replaceEnd(la, fa, B);
    orientLink(la);
    removeValence(m, fb);
    removeAtom(m, fa);
    return 0;
}

// The atom A of free valence f is bonded to the centre B.
int bondValenceTo(_Molecule* m, _Center* f, _Center* B) {
    _Link* l = valenceLink(f);
    _Center* A = otherEnd(l, f);
    if (A == B) {
        builderAlert("Atoms cannot be bonded to themselves.");
        return 1;
    }
    // A matching valence on B is used up along with f, so the pair is joined like two picked
    // valences.
    if (_Center* partner = valenceTowards(B, l->order, A)) return joinValences(m, f, partner);
    if (_Link* existing = GetLink(A, B)) return raiseOrder(m, existing, f, nullptr);
    // Attached to B before f lets go, so on failure the link still runs from A to f.
    if (addLinkToCenter(l, B)) return 1;
    dropFromArray(f, l);
    replaceEnd(l, f, B);
    orientLink(l);
    removeAtom(m, f);
    return 0;
}

bool hasValenceOfOrder(const _Center* c, int order) {
    for (int32_t i = 0; i < c->linkCount; ++i)
        if (isFreeValence(otherEnd(c->links[i], c)) && c->links[i]->order == order) return true;
    return false;
}

int bondAtoms(_Molecule* m, _Center* a, _Center* b) {
    int order = 1;
    // Order 0 wins over the candidates below when both atoms have such a valence.
    if (hasValenceOfOrder(a, 0) && hasValenceOfOrder(b, 0)) {
        order = 0;
    } else {
        // The first order that both atoms offer wins: with valences of 1 and 2 on a but only 2 on
        // b, the bond gets order 2. Without a match it stays 1, and fa or fb may then be null.
        for (int candidate : {1, 5, 2, 3, 4})
            if (hasValenceOfOrder(a, candidate) && hasValenceOfOrder(b, candidate)) {
                order = candidate;
                break;
            }
    }
    _Center* fa = valenceTowards(a, order, b);
    _Center* fb = valenceTowards(b, order, a);
    if (_Link* existing = GetLink(a, b)) return raiseOrder(m, existing, fa, fb);
    removeValence(m, fa);
    removeValence(m, fb);
    if (!insertLink(m, a, b, order)) return 1;
    // From the octahedral code upwards the code is set to kGeometryRaised rather than counted on.
    for (_Center* end : {a, b}) end->geometry = end->geometry >= kGeometryOctahedral ? kGeometryRaised : end->geometry + 1;
    return 0;
}

}  // namespace

// Picks the route by how many of the two centres are free valences. Returns 0 when bonded, 1 when
// refused or failed, and 2 when the order would pass 4; edit flags and fragments are touched only
// on 0.
int makeLink(_Molecule* m, _Center* const pair[2]) {
    _Center* a = pair[0];
    _Center* b = pair[1];
    if (!a || !b) return 1;
    if (a == b) {
        builderAlert("Atoms cannot be bonded to themselves.");
        return 1;
    }
    int status;
    if (valenceLink(a) && valenceLink(b)) {
        status = joinValences(m, a, b);
        if (status == 0) m->editFlags |= kEditStructure;
    } else {
        // The helper expects the valence first, hence the swapped arguments in the second case.
        if (valenceLink(a)) status = bondValenceTo(m, a, b);
        else if (valenceLink(b)) status = bondValenceTo(m, b, a);
        else status = bondAtoms(m, a, b);
        if (status == 0) m->editFlags |= kEditBonds;
    }
    // A new bond can connect two separate fragments, so they are checked again after each success.
    if (status == 0) verifyFragments(m);
    return status;
}

int makeLinkCenters(_Molecule* m, _Center* a, _Center* b) {
    _Center* const pair[2] = {a, b};
    return makeLink(m, pair);
}

// Replaces a bond between two real atoms by a free valence on each, both with the old bond's
// order. Unlike makeLink it calls GeometryChange itself, once the edit is complete.
int breakBond(_Molecule* m, _Link* link) {
    _Center* a = link->a;
    _Center* b = link->b;
    if (!a || !b) return 1;
    if (isFreeValence(a) || isFreeValence(b)) {
        OVModelStatusText(1, 0, "");
        builderAlert("Open valences cannot be broken.");
        return 1;
    }
    // Read now because the link is removed before the function ends.
    int order = link->order;
    // Each atom gets a free valence where the other atom was, moved to the
    // standard length of its bond.
    for (_Center* end : {a, b}) {
        _Center* other = end == a ? b : a;
        _Center* f = insertAtom(m, nullptr, 1, kGeometryTerminal, 1, other->x, other->y, other->z);
        if (!f) return 1;
        f->model = -1;
        _Link* capped = insertLink(m, end, f, order);
        if (capped) adjustUnfilledValence(capped, f, 0);
    }
    // The old link goes only after both ends are capped.
    removeLink(m, link);
    ValidateCenterResidue(a);
    ValidateCenterResidue(b);
    // Without the bond its two sides may no longer be connected, so the fragments are checked
    // after the removal.
    verifyFragments(m);
    m->editFlags |= kEditBonds;
    GeometryChange(m, "Undo Break Bond");
    return 0;
}
