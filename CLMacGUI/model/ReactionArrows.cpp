// Reaction arrows: records and their geometry.
#include "CLMacGUI/model/ReactionArrows.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "CLMacGUI/model/FreeLabel.h"
#include "CLMacGUI/model/Molecule.h"

namespace {

// Keeps a molecule's list of reaction arrows and turns a complete arrow into points that can be
// drawn. NewTransition puts a zeroed record at the head of the list, and the freeing functions
// unlink records and release their labels. TransitionCurve picks the two end points, asks the
// connection functions for a direction at each, and joins them with a cubic curve that stops at
// the base of the cone head. The vector helpers report a near-zero length instead of dividing by
// it, so that callers can fall back to another direction.
double dot3(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// On false the vector is left as it was, not zeroed.
bool normalise(double* v) {
    const double length = std::sqrt(dot3(v, v));
    if (length < 1e-12) return false;
    for (int i = 0; i < 3; ++i) v[i] /= length;
    return true;
}

// The fallback perpendicular: v x (1,0,0), else v x (0,1,0), else v x (0,0,1).
bool perpendicular(const double* v, double* out) {
    static const double axes[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (const double* axis : axes) {
        out[0] = v[1] * axis[2] - v[2] * axis[1];
        out[1] = v[2] * axis[0] - v[0] * axis[2];
        out[2] = v[0] * axis[1] - v[1] * axis[0];
        if (normalise(out)) return true;
    }
    return false;
}

// Unit vector from a to b; false when the two atoms coincide.
bool direction(const _Center* a, const _Center* b, double* out) {
    out[0] = b->x - a->x, out[1] = b->y - a->y, out[2] = b->z - a->z;
    return normalise(out);
}

// Removes from `preferred` its part along the unit `axis` and normalises the rest. It fails when
// the two are parallel, with out already overwritten, so callers copy their default back.
bool acrossAxis(const double* preferred, const double* axis, double* out) {
    const double along = dot3(preferred, axis);
    for (int i = 0; i < 3; ++i) out[i] = preferred[i] - along * axis[i];
    return normalise(out);
}

void copy3(const double* from, double* to) { std::memcpy(to, from, sizeof(double) * 3); }

void centreOf(const _Center* a, const _Center* b, double* out) {
    out[0] = a->x, out[1] = a->y, out[2] = a->z;
    if (b) out[0] = (out[0] + b->x) / 2, out[1] = (out[1] + b->y) / 2, out[2] = (out[2] + b->z) / 2;
}

}  // namespace

// ================================================================ records

_Transition* NewTransition(_Molecule* molecule) {
    // The zeroing matters: shown = 0 marks the arrow as incomplete and targetKind = 0 as having no
    // destination yet. The molecule must not be null.
    auto* t = static_cast<_Transition*>(std::calloc(1, sizeof(_Transition)));
    if (!t) return nullptr;
    t->molecule = molecule;
    t->next = molecule->transitions;
    molecule->transitions = t;
    return t;
}

void freeTransition(_Molecule* molecule, _Transition* transition) {
    if (!molecule || !transition) return;
    // Walking the address of each link lets the head and inner arrows be unlinked the same way. An
    // arrow not found in the list is still freed below.
    for (_Transition** link = &molecule->transitions; *link; link = &(*link)->next)
        if (*link == transition) {
            *link = transition->next;
            break;
        }
    // The label is released from the molecule's labels while its text still exists; the text
    // itself is freed afterwards.
    if (transition->label) releaseLabel(&molecule->labels, transition->label);
    std::free(transition->label);
    std::free(transition);
}

void freeTransitionList(_Molecule* molecule) {
    if (!molecule) return;
    while (molecule->transitions) freeTransition(molecule, molecule->transitions);
}

int NumberOfTransitions(const _Molecule* molecule) {
    int n = 0;
    for (const _Transition* t = molecule ? molecule->transitions : nullptr; t; t = t->next) ++n;
    return n;
}

// Looking at the head is enough for the arrow being drawn, because NewTransition inserts there.
void freeIncompleteTransition(_Molecule* molecule) {
    if (molecule && molecule->transitions && !molecule->transitions->shown)
        freeTransition(molecule, molecule->transitions);
}

// ============================================================ connections

int GetCenterConnection(const _Center* atom, const double* dir, double* out) {
    // The straight direction is the default, so each early return leaves a usable result in out.
    copy3(dir, out);
    if (atom->linkCount == 1 && atom->links[0]) {
        const _Link* link = atom->links[0];
        double b[3];
        if (!direction(atom, link->a == atom ? link->b : link->a, b)) return 0;
        const double d = dot3(dir, b);
        // 0.98 is the cosine of about 11 degrees: the arrow would run along the atom's only bond,
        // so it leaves sideways instead.
        if (d > 0.98) {
            if (perpendicular(dir, out)) return 1;
            copy3(dir, out);
            return 0;
        }
        // Up to about 135 degrees from the bond the arrow leaves square to it. With dir (1,0,0)
        // and b (0.6,0.8,0), d is 0.6 and out becomes (0.8,-0.6,0). Beyond that it leaves exactly
        // opposite the bond.
        if (d > -0.707) {
            if (!acrossAxis(dir, b, out)) copy3(dir, out);
        } else {
            for (int i = 0; i < 3; ++i) out[i] = -b[i];
        }
        return 0;
    }
    // With several bonds only one lying along the line matters; the arrow then leaves at 45
    // degrees, halfway between the line and a perpendicular. Otherwise the straight direction
    // stands.
    for (int32_t i = 0; i < atom->linkCount; ++i) {
        const _Link* link = atom->links[i];
        double b[3], side[3];
        if (!link || !direction(atom, link->a == atom ? link->b : link->a, b)) continue;
        if (dot3(dir, b) > 0.98 && perpendicular(dir, side)) {
            for (int k = 0; k < 3; ++k) out[k] = dir[k] + side[k];
            if (!normalise(out)) copy3(dir, out);
            return 1;
        }
    }
    return 0;
}

int GetLinkConnection(const _Center* a, const _Center* b, const double* dir, double* out) {
    double axis[3];
    copy3(dir, out);
    if (!direction(a, b, axis)) return 0;
    const double d = dot3(dir, axis);
    if (d > -0.98 && d < 0.98) {
        if (!acrossAxis(dir, axis, out)) copy3(dir, out);
        double side[3];
        // The line already crosses the bond nearly at a right angle, so the arrow would be
        // straight. Adding half a perpendicular tilts it by about 27 degrees, and the 1 tells
        // TransitionCurve that the side was a free choice.
        if (dot3(out, dir) > 0.98) {
            if (!perpendicular(dir, side)) return 0;
            for (int k = 0; k < 3; ++k) out[k] = dir[k] + 0.5 * side[k];
            normalise(out);
            return 1;
        }
        return 0;
    }
    if (perpendicular(dir, out)) return 1;
    copy3(dir, out);
    return 0;
}

// Like GetLinkConnection, but a line that crosses the gap squarely stays straight and returns 0.
int GetGapConnection(const _Center* a, const _Center* b, const double* dir, double* out) {
    double axis[3];
    copy3(dir, out);
    if (!direction(a, b, axis)) return 0;
    const double d = dot3(dir, axis);
    if (d > -0.98 && d < 0.98) {
        if (!acrossAxis(dir, axis, out)) copy3(dir, out);
        return 0;
    }
    if (perpendicular(dir, out)) return 1;
    copy3(dir, out);
    return 0;
}

// =============================================================== geometry

int TransitionCurve(const _Transition* t, double curve[21][3], double apex[3], double axis[3]) {
    const _Center* s1 = t->centres[0];
    // The second source atom counts only for a bond source; for other kinds the arrow starts at
    // the first atom itself.
    const _Center* s2 = t->sourceKind == 8 ? t->centres[1] : nullptr;
    const _Center* d1 = t->centres[2];
    const _Center* d2 = t->centres[3];
    if (!s1 || !d1) return 0;
    double P0[3], P1[3], u[3];
    centreOf(s1, s2, P0);
    centreOf(d1, d2, P1);
    for (int i = 0; i < 3; ++i) u[i] = P1[i] - P0[i];
    // L scales both end tangents and so the bulge of the curve. The limits keep a short arrow
    // curved and a long one from swinging out: ends 5 apart use 3.
    double L = std::sqrt(dot3(u, u));
    L = L < 0.5 ? 0.5 : (L > 3.0 ? 3.0 : L);
    if (!normalise(u)) u[0] = 1, u[1] = u[2] = 0;
    double s[3];
    const int turned = s2 ? GetLinkConnection(s1, s2, u, s) : GetCenterConnection(s1, u, s);
    if (turned) {
        // A freely chosen side is swapped for the opposite one by mirroring s in the line u. With
        // u (1,0,0), s (0.707,0.707,0) becomes (0.707,-0.707,0); an s nearly square to u is simply
        // negated.
        const double su = dot3(s, u);
        if (su < 0.02)
            for (double& v : s) v = -v;
        else
            for (int i = 0; i < 3; ++i) s[i] = 2 * su * u[i] - s[i];
    }
    const double back[3] = {-u[0], -u[1], -u[2]};
    double e[3];
    // Kind 1 covers both an atom and a gap; the second destination atom tells them apart.
    const bool atomEnd = t->targetKind == 1 && !d2;
    if (atomEnd) {
        GetCenterConnection(d1, back, e);
        // The body ends 0.325 from the atom and the apex lies 0.125 from it, which leaves 0.2 for
        // the head.
        for (int i = 0; i < 3; ++i) P1[i] += 0.325 * e[i];
    } else {
        // Both calls read d2, so any destination other than a single atom needs its second atom
        // set.
        if (t->targetKind == 8) GetLinkConnection(d1, d2, back, e);
        else GetGapConnection(d1, d2, back, e);
        for (int i = 0; i < 3; ++i) P1[i] += 0.2 * e[i];
    }
    double T0[3], T1[3], a[3], b[3];
    for (int i = 0; i < 3; ++i) {
        // e points from the target back toward the body, so the arrival tangent is its negative.
        T0[i] = L * s[i], T1[i] = -L * e[i];
        a[i] = 2 * P0[i] - 2 * P1[i] + T0[i] + T1[i];
        b[i] = 3 * (P1[i] - P0[i]) - 2 * T0[i] - T1[i];
    }
    int k = 0;
    // The bound of 1.001 absorbs rounding in the summed steps so that x = 1 is reached, and k < 21
    // protects the array. The cubic gives P0 at x = 0 and P1 at x = 1.
    for (double x = 0; x < 1.001 && k < 21; x += 0.05, ++k)
        for (int i = 0; i < 3; ++i) curve[k][i] = ((a[i] * x + b[i]) * x + T0[i]) * x + P0[i];
    // The head: at the atom, or at the middle of the bond or gap.
    centreOf(d1, atomEnd ? nullptr : d2, apex);
    if (atomEnd)
        for (int i = 0; i < 3; ++i) apex[i] += 0.125 * e[i];
    copy3(e, axis);
    return 1;
}

void TransitionConeRim(double rim[13][3]) {
    // 30-degree steps on a circle of 0.0938 with the drawn roundings.
    static const double c[12][2] = {{0.0938, 0},       {0.0812, 0.0469},  {0.0469, 0.0812},  {0, 0.0938},
                                    {-0.0469, 0.0812}, {-0.0812, 0.0469}, {-0.0938, 0},      {-0.0812, -0.0469},
                                    {-0.0469, -0.0812}, {0, -0.0938},     {0.0469, -0.0812}, {0.0812, -0.0469}};
    // Index 12 wraps to entry 0, so the rim closes exactly.
    for (int i = 0; i < 13; ++i) rim[i][0] = c[i % 12][0], rim[i][1] = c[i % 12][1], rim[i][2] = -0.2;
}
