// Hydrogen growing (see Hydrogens.h).
#include "CLMacGUI/model/Hydrogens.h"

#include <cmath>
#include <vector>

#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/VectorMath.h"

namespace {

// Places new terminal atoms around a centre and turns existing free valences into hydrogens. The
// growsp, growsp2 and growsp3 recipes work out directions from the neighbours already there; grow
// then inserts an atom and a link along each one, and adjustUnfilledValence brings the link to its
// standard length. Recipe vectors therefore carry direction only, and their lengths need not
// match. growHydrogens picks the recipe from a stored code, GrowHydrogensForType from the deduced
// valency. MoveCenterToSP2 uses the same trigonal geometry to attach an existing atom to another
// centre.
bool isDummy(const _Center* c) { return c->geometry == kGeometryTerminal && c->atomicNumber == 0; }

struct Vec {
    double v[3];
};

Vec make(double x, double y, double z) { return Vec{{x, y, z}}; }
Vec add(const Vec& a, const Vec& b) { return make(a.v[0] + b.v[0], a.v[1] + b.v[1], a.v[2] + b.v[2]); }
Vec scale(double s, const Vec& a) { return make(s * a.v[0], s * a.v[1], s * a.v[2]); }
Vec cross(const Vec& a, const Vec& b) {
    Vec out;
    V_Crossd(a.v, b.v, out.v);
    return out;
}
bool unit(Vec* a) { return V_Normd(a->v) != 0; }
Vec position(const _Center* c) { return make(c->x, c->y, c->z); }
// The result points from the neighbour to the centre and so away from the neighbour, which is the
// side where new atoms belong.
Vec from(const _Center* to, const _Center* c) {  // unit(c - to)
    Vec d = make(c->x - to->x, c->y - to->y, c->z - to->z);
    unit(&d);
    return d;
}
// unit(x × v), or unit(y × v) when x × v is null.
Vec perp(const Vec& v) {
    Vec out;
    V_Perpd(v.v, out.v);
    return out;
}

// Neighbours other than ligand points, in link order.
std::vector<_Center*> neighbours(const _Center* c) {
    std::vector<_Center*> out;
    for (int32_t i = 0; i < c->linkCount; ++i) {
        _Link* l = c->links[i];
        _Center* n = l->a == c ? l->b : l->a;
        if (n && n->geometry != kGeometryLigandPoint) out.push_back(n);
    }
    return out;
}

// Appends the directions one by one (assigning an initializer list makes
// g++ 12 warn about a null memmove source).
void put(std::vector<Vec>* d, std::initializer_list<Vec> directions) {
    for (const Vec& v : directions) d->push_back(v);
}

// Adds one hydrogen per direction and stops at the first insertion that fails. The directions must
// be complete beforehand, since each new link adds a neighbour to the centre.
void grow(_Molecule* m, _Center* c, const std::vector<Vec>& directions) {
    for (const Vec& d : directions) {
        _Center* h = insertAtom(m, nullptr, 1, kGeometryTerminal, 1, c->x + d.v[0], c->y + d.v[1], c->z + d.v[2]);
        if (!h) return;
        _Link* l = insertLink(m, c, h, 1);
        if (!l) return;
        // Naming h as the end to move keeps the centre in place; length 0 asks for the standard
        // length.
        adjustUnfilledValence(l, h, 0);
    }
}

}  // namespace

void growsp(_Molecule* m, int count, _Center* c) {
    std::vector<_Center*> nb = neighbours(c);
    std::vector<Vec> d;
    if (count == 1) {
        // Continues the line from the neighbour through the centre, giving 180 degrees; a centre
        // without neighbours grows along x.
        d.push_back(nb.empty() ? make(1, 0, 0) : make(c->x - nb[0]->x, c->y - nb[0]->y, c->z - nb[0]->z));
    } else if (count == 2) {
        put(&d, {make(1, 0, 0), make(-1, 0, 0)});
    }
    grow(m, c, d);
}

// Every trigonal direction comes from 1.732, the tangent of 60 degrees: u plus 1.732 times the
// perpendicular w lies 60 degrees from u and so 120 degrees from the neighbour. Without
// neighbours, fixed directions in the xy plane are used. A count outside 1 to 3 grows nothing.
void growsp2(_Molecule* m, int count, _Center* c) {
    std::vector<_Center*> nb = neighbours(c);
    size_t k = nb.size();
    std::vector<Vec> d;
    Vec u{}, w{};
    if (k >= 1) {
        u = from(nb[0], c);
        w = perp(u);
    }
    if (count == 1) {
        if (k == 0) d.push_back(make(1, 0, 0));
        else if (k == 1) d.push_back(add(u, scale(1.732, w)));
        else d.push_back(add(from(nb[0], c), from(nb[1], c)));  // the outer bisector
    } else if (count == 2) {
        if (k >= 1) put(&d, {add(u, scale(1.732, w)), add(u, scale(-1.732, w))});
        else put(&d, {make(1, -1.732, 0), make(1, 1.732, 0)});
    } else if (count == 3) {
        put(&d, {make(1, -1.732, 0), make(1, 1.732, 0), make(-2, 0, 0)});
    }
    grow(m, c, d);
}

// Builds tetrahedral directions from u, which points away from the first neighbour, and two
// perpendiculars w1 and w2. A count outside 1 to 4 grows nothing.
void growsp3(_Molecule* m, int count, _Center* c) {
    std::vector<_Center*> nb = neighbours(c);
    size_t k = nb.size();
    std::vector<Vec> d;
    Vec u{}, w1{}, w2{};
    if (k >= 1) {
        u = from(nb[0], c);
        w1 = perp(u);
        w2 = cross(u, w1);
        unit(&w2);
    }
    // s = unit(u1 + u2); false when the two neighbours are exactly opposite.
    auto bisector = [&](Vec* s, Vec* p, double length) {
        // The new atoms belong in the plane that holds the outer bisector s and the normal p of
        // the plane through both neighbours. Opposite neighbours give no bisector, and then
        // nothing is grown.
        Vec u1 = from(nb[0], c), u2 = from(nb[1], c);
        *s = add(u1, u2);
        if (!unit(s)) return false;
        *p = cross(u1, *s);
        unit(p);
        *p = scale(length, *p);
        return true;
    };
    // Together with (-2.121, 0, 0) these form a regular tetrahedron: each has length about 2.121,
    // and t1 times t2 is 0.5 - 3 + 1 = -1.5, a cosine of -1/3 or 109.5 degrees.
    const Vec t1 = make(0.707, -1.732, 1), t2 = make(0.707, 1.732, 1), t3 = make(0.707, 0, -2);
    // The same shape as t1 and t2, but in the frame u, w1, w2: a component of 0.707 along u in a
    // length of 2.121 is a cosine of 1/3, so the direction lies 109.5 degrees from the neighbour.
    auto upper = [&](double sign) { return add(add(scale(0.707, u), scale(sign * 1.732, w1)), w2); };
    if (count == 1) {
        if (k == 0) {
            d.push_back(make(1, 0, 0));
        } else if (k == 1) {
            // 2.828 is the tangent of 70.5 degrees, which leaves 109.5 degrees to the neighbour.
            d.push_back(add(u, scale(2.828, w1)));
        } else if (k == 2) {
            Vec s, p;
            // 1.414 is the tangent of 54.7 degrees, half the tetrahedral angle. The case of two
            // hydrogens adds and subtracts the same p to get both positions.
            if (bisector(&s, &p, 1.414)) d.push_back(add(s, p));
        } else {
            // Three vectors pointing away from the first three neighbours add up to the open
            // fourth corner.
            d.push_back(add(add(from(nb[0], c), from(nb[1], c)), from(nb[2], c)));
        }
    } else if (count == 2) {
        if (k == 0) {
            put(&d, {make(1, 1.414, 0), make(1, -1.414, 0)});
        } else if (k == 1) {
            put(&d, {upper(1), upper(-1)});
        } else {
            Vec s, p;
            if (bisector(&s, &p, 1.414)) put(&d, {add(s, p), add(s, scale(-1, p))});
        }
    } else if (count == 3) {
        if (k == 0) put(&d, {t1, t2, t3});
        else put(&d, {upper(1), upper(-1), add(scale(0.707, u), scale(-2, w2))});
    } else if (count == 4) {
        put(&d, {t1, t2, t3, make(-2.121, 0, 0)});
    }
    grow(m, c, d);
}

void growHydrogens(_Molecule* m) {
    _Structure* s = m->main;
    for (int32_t i = 0; i < s->centreCount; ++i) s->centres[i]->serial = i;
    int32_t count = s->centreCount;  // valences grown meanwhile have code 0
    for (int32_t i = 0; i < count; ++i) {
        _Center* c = s->centres[i];
        int g = c->hydrogenGrowth;
        if (g <= 0) continue;
        // Codes 1 to 20 grow one linear hydrogen; 21 to 30 and those above 30 carry the count in
        // the excess: 22 grows two trigonal ones, 33 three tetrahedral ones.
        if (g <= 20) growsp(m, 1, c);
        else if (g <= 30) growsp2(m, g - 20, c);
        else growsp3(m, g - 30, c);
    }
}

int GrowHydrogensForType(_Molecule* m, _Center* c, int flag) {
    int add = 0, remove = 0, hybrid = 0;
    CenterDeduceNewValency(c, &add, &remove, &hybrid, flag);
    if (add <= 0) return 0;
    // Any other hybrid value grows nothing, yet the count asked for is still returned.
    if (hybrid == 3) growsp3(m, add, c);
    else if (hybrid == 2) growsp2(m, add, c);
    else if (hybrid == 1) growsp(m, add, c);
    if (flag == 0) {
        // Counted after growing, so the new links are included in the geometry code.
        int links = GetCenterBondTypeCount(c, 0xFFFFFFFF);
        c->geometry = links <= 6 ? links : kGeometryRaised;
    }
    return add;
}

void MoveCenterToSP2(_Center* owner, _Center* h) {
    if (h->linkCount != 1) return;
    _Link* l = h->links[0];
    // Read before the link is attached to owner, so h does not count as one of its own neighbours.
    std::vector<_Center*> nb = neighbours(owner);
    Vec target;
    if (nb.empty()) {
        target = add(position(owner), make(1, 0, 0));
    } else if (nb.size() == 1) {
        Vec u = from(nb[0], owner);
        target = add(add(position(owner), u), scale(1.732, perp(u)));
    } else {
        target = add(position(owner), add(from(nb[0], owner), from(nb[1], owner)));  // the outer bisector
    }
    // Replaces the end that is not h, so h keeps its side of the link.
    if (l->a == h) l->b = owner;
    else l->a = owner;
    addLinkToCenter(l, owner);
    h->x = target.v[0];
    h->y = target.v[1];
    h->z = target.v[2];
    orientLink(l);
    adjustUnfilledValence(l, h, 0);
}

void adjustUnfilledValence(_Link* link, _Center* which, double length) {
    if (!link || !link->a || !link->b) return;
    _Center* e1 = link->a;
    _Center* e2 = link->b;
    if (length == 0)
        findBondLength(e1->atomicNumber, e1->geometry, e2->atomicNumber, e2->geometry, link->order, &length);
    // In double: coordinates are double here, and a free valence set to a
    // standard length then measures that length to the last digit.
    double d[3] = {e1->x - e2->x, e1->y - e2->y, e1->z - e2->z};
    double n = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // Ends at the same point give no direction to move along, so only the orientation is
    // refreshed; the negated test also catches NaN.
    if (!(n > 0)) {
        orientLink(link);
        return;
    }
    // d runs from e2 to e1, and shift is the change that gives it the wanted length: at distance 2
    // and length 1, scale is 0.5 and shift is minus half of d. Adding it to e1 or subtracting it
    // from e2 has the same effect on the link.
    double scale = length / n;
    double shift[3];
    for (int k = 0; k < 3; ++k) shift[k] = d[k] * scale - d[k];
    // Stays null when neither end qualifies, for example between two ring atoms; the link then
    // keeps its length.
    _Center* moving = nullptr;
    if (which == e1 || which == e2) moving = which;
    else if (isDummy(e1)) moving = e1;
    else if (isDummy(e2)) moving = e2;
    else if (CenterIsEmptyValence(e1)) moving = e1;
    else if (CenterIsEmptyValence(e2)) moving = e2;
    else if (e1->geometry == kGeometryTerminal) moving = e1;
    else if (e2->geometry == kGeometryTerminal) moving = e2;
    if (moving == e1) {
        e1->x += shift[0];
        e1->y += shift[1];
        e1->z += shift[2];
    } else if (moving == e2) {
        e2->x -= shift[0];
        e2->y -= shift[1];
        e2->z -= shift[2];
    }
    orientLink(link);
}

void addHydrogens(_Structure* s, int mark) {
    if (!s) return;
    for (int32_t i = 0; i < s->centreCount; ++i) {
        _Center* c = s->centres[i];
        bool convert = c->geometry == kGeometryTerminal && (c->atomicNumber == 0 || CenterIsEmptyValence(c));
        if (convert) c->atomicNumber = 1;
        // Without mark, the visit values are left untouched.
        if (mark) c->visit = convert ? 1 : 0;
    }
    // Runs after the loop so that radii and labels are worked out from the new atomic numbers.
    loadVDWRadius(s);
    fillLabels(s);
}
