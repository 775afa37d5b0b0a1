// Bond sides, bond rotation and stretching, and staggering.
#include "CLMacGUI/model/BondRotation.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "CLMacGUI/model/Undo.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/VectorMath.h"

namespace {

constexpr double kRadiansPerDegree = 0.017453292519943295;
constexpr double kDegreesPerRadian = 57.29577951308232;

_Center* farEnd(const _Link* link, const _Center* c) { return link->a == c ? link->b : link->a; }

// Marks of the walks: values no other walk uses, so that a mark a walk
// elsewhere left behind neither stops nor joins these walks, and nothing
// needs clearing first; the walks put 0 back on what they marked.
constexpr int32_t kSideMark[2] = {0x4F524931, 0x4F524932};
constexpr int32_t kLinkMark = 0x4F52494C;

// One side of a bond, walked depth first from `start` away from `other`
// one link at a time, so that the two sides can be walked in turns and the
// smaller one is finished first. Its lists live on between calls (main
// thread only): a fresh allocation of lists the size of a protein, touched
// page by page, cost more than the walk.
struct SideWalk {
    std::vector<_Center*> centres;  // [other, start, ...]
    std::vector<_Link*> links;      // [bond, ...]
    std::vector<std::pair<_Center*, int32_t>> stack;
    int32_t mark = 0, otherMark = 0;  // visit values of this side's and the other side's centres
    bool ring = false;                // met the other side
    bool done() const { return ring || stack.empty(); }

    void start(_Link* bond, _Center* from, _Center* other, int side) {
        centres.assign({other, from});
        links.assign({bond});
        mark = kSideMark[side];
        otherMark = kSideMark[1 - side];
        ring = false;
        from->visit = mark;
        stack.assign({{from, 0}});
    }
    // Follows one more link.
    void step() {
        while (!stack.empty()) {
            auto& top = stack.back();
            _Center* c = top.first;
            if (top.second >= c->linkCount) {
                stack.pop_back();
                continue;
            }
            _Link* l = c->links[top.second++];
            if (!l || l->mark == kLinkMark) continue;
            l->mark = kLinkMark;
            links.push_back(l);
            _Center* x = farEnd(l, c);
            if (!x) return;
            if (x->visit == otherMark) {
                ring = true;
            } else if (x->visit != mark) {
                x->visit = mark;
                centres.push_back(x);
                stack.push_back({x, 0});
            }
            return;
        }
    }
    void finish() {
        while (!done()) step();
    }
    // Puts 0 back on the marks of the walk.
    void clearMarks() {
        for (_Center* c : centres) c->visit = 0;
        for (_Link* l : links) l->mark = 0;
    }
};

// The whole fragment of `first`, led by first and second and the bond.
void wholeFragment(_Link* bond, _Center* first, _Center* second, std::vector<_Center*>* centres,
                   std::vector<_Link*>* links) {
    centres->assign({first, second});
    links->assign({bond});
    _Structure* f = first->fragment;
    if (!f) return;
    for (int32_t i = 0; i < f->centreCount; ++i)
        if (f->centres[i] != first && f->centres[i] != second) centres->push_back(f->centres[i]);
    for (int32_t i = 0; i < f->linkCount; ++i)
        if (f->links[i] != bond) links->push_back(f->links[i]);
}

// A null-terminated copy in malloc'ed storage (the caller frees it).
template <typename T>
T** terminated(const std::vector<T*>& items) {
    T** array = static_cast<T**>(std::malloc((items.size() + 1) * sizeof(T*)));
    if (!array) return nullptr;
    std::copy(items.begin(), items.end(), array);
    array[items.size()] = nullptr;
    return array;
}

double dihedralDegrees(const _Center* a, const _Center* b, const _Center* c, const _Center* d) {
    const double p[3] = {a->x, a->y, a->z}, q[3] = {b->x, b->y, b->z}, r[3] = {c->x, c->y, c->z},
                 s[3] = {d->x, d->y, d->z};
    return V_Dihedrald(p, q, r, s) * kDegreesPerRadian;
}

double angleRadians(const _Center* a, const _Center* vertex, const _Center* c) {
    const double p[3] = {a->x, a->y, a->z}, q[3] = {vertex->x, vertex->y, vertex->z}, r[3] = {c->x, c->y, c->z};
    return V_Angle3d(p, q, r);
}

double sign(double d) { return d < 0 ? -1 : 1; }

// First neighbour of `end` by a link of non-zero order other than `other`;
// with `octahedral`, one whose angle with the bond lies in (0.1, 3.01415).
_Center* firstNeighbour(_Center* end, _Center* other, bool octahedral) {
    for (int32_t i = 0; i < end->linkCount; ++i) {
        _Link* l = end->links[i];
        if (!l || l->order == 0) continue;
        _Center* n = farEnd(l, end);
        if (!n || n == other) continue;
        if (octahedral) {
            double angle = angleRadians(n, end, other);
            if (!(angle > 0.1 && angle < 3.01415)) continue;
        }
        return n;
    }
    return nullptr;
}

// The first link of `c` of the order to a centre the test accepts.
template <typename Test>
_Center* linkedBy(_Center* c, int order, Test test) {
    for (int32_t i = 0; i < c->linkCount; ++i) {
        _Link* l = c->links[i];
        if (!l || l->order != order) continue;
        _Center* n = farEnd(l, c);
        if (n && test(n)) return n;
    }
    return nullptr;
}

}  // namespace

int createRotatableList(_Link* bond, _Structure* s, _Center*** centresOut, _Link*** linksOut) {
    std::free(*centresOut);
    std::free(*linksOut);
    *centresOut = nullptr;
    *linksOut = nullptr;
    if (!bond || !bond->a || !bond->b || !s) return -1;
    _Center* p = bond->a;
    _Center* q = bond->b;
    // Side 1 from P, side 2 from Q, in turns: the first to finish without
    // meeting the other is the smaller (or only needed) side.
    static thread_local SideWalk side1, side2;
    bond->mark = kLinkMark;
    side1.start(bond, p, q, 0);
    side2.start(bond, q, p, 1);
    while (!side1.done() && !side2.done()) {
        side1.step();
        side2.step();
    }
    // Sizes of both sides, the two ends included; the other side's from the
    // fragment when it is current, else by finishing its walk.
    _Structure* fragment = p->fragment && p->fragment == q->fragment ? p->fragment : nullptr;
    auto otherSize = [&](SideWalk& finished, SideWalk& other) {
        if (fragment) return static_cast<size_t>(fragment->centreCount) + 2 - finished.centres.size();
        other.finish();
        return other.centres.size();
    };
    int result = 0;
    SideWalk* chosen = nullptr;
    if (!side1.ring && !side2.ring) {
        size_t k1, k2;
        if (side1.done()) {
            k1 = side1.centres.size();
            k2 = otherSize(side1, side2);
        } else {
            k2 = side2.centres.size();
            k1 = otherSize(side2, side1);
        }
        bool sideTwo;
        if (k1 < 3) {
            sideTwo = true;
            result = 2;
        } else if (k2 < 3) {
            sideTwo = false;
            result = 2;
        } else {
            sideTwo = k2 <= k1;
        }
        chosen = sideTwo ? &side2 : &side1;
        chosen->finish();  // may still meet the other side: a stale fragment hid the ring
    }
    const bool ring = side1.ring || side2.ring;
    side1.clearMarks();
    side2.clearMarks();
    std::vector<_Center*> ringCentres;
    std::vector<_Link*> ringLinks;
    if (ring) {
        wholeFragment(bond, q, p, &ringCentres, &ringLinks);
        result = 1;
    }
    _Center** centres = terminated(ring ? ringCentres : chosen->centres);
    _Link** links = terminated(ring ? ringLinks : chosen->links);
    if (!centres || !links) {
        std::free(centres);
        std::free(links);
        return -1;
    }
    *centresOut = centres;
    *linksOut = links;
    return result;
}

void rotateCentresAboutAxis(const double* origin, const double* axis, double degrees, _Center* const* list,
                            size_t count) {
    double u[3] = {axis[0], axis[1], axis[2]};
    if (!V_Normd(u)) return;
    double t = degrees * kRadiansPerDegree;
    double c = std::cos(t), s = std::sin(t), k = 1 - c;
    // Right-handed rotation about u (Rodrigues), applied as r * (p - o) + o.
    const double r[3][3] = {
        {c + u[0] * u[0] * k, u[0] * u[1] * k - u[2] * s, u[0] * u[2] * k + u[1] * s},
        {u[1] * u[0] * k + u[2] * s, c + u[1] * u[1] * k, u[1] * u[2] * k - u[0] * s},
        {u[2] * u[0] * k - u[1] * s, u[2] * u[1] * k + u[0] * s, c + u[2] * u[2] * k}};
    const double o[3] = {origin[0], origin[1], origin[2]};
    for (size_t i = 0; i < count; ++i) {
        _Center* x = list[i];
        double d[3] = {x->x - o[0], x->y - o[1], x->z - o[2]};
        x->x = r[0][0] * d[0] + r[0][1] * d[1] + r[0][2] * d[2] + o[0];
        x->y = r[1][0] * d[0] + r[1][1] * d[1] + r[1][2] * d[2] + o[1];
        x->z = r[2][0] * d[0] + r[2][1] * d[1] + r[2][2] * d[2] + o[2];
    }
}

void rotateBond(const _Center* a, const _Center* b, _Center** list, _Link** links, double degrees) {
    const double o[3] = {a->x, a->y, a->z};
    const double axis[3] = {b->x - a->x, b->y - a->y, b->z - a->z};
    size_t count = 0;
    while (list && list[count]) ++count;
    rotateCentresAboutAxis(o, axis, degrees, list, count);
    for (_Link** l = links; l && *l; ++l) orientLink(*l);
}

void translateBond(const _Center* a, const _Center* b, _Center** list, _Link** links, double distance) {
    if (!list || !list[0] || !links || !links[0]) return;
    int ringLinks = 0;
    for (_Link** l = links + 1; *l; ++l)
        if ((*l)->a == a || (*l)->b == a) ++ringLinks;
    double u[3] = {b->x - a->x, b->y - a->y, b->z - a->z};
    double length = V_Magd(u);
    if (!V_Normd(u)) return;
    if (ringLinks == 0 && length + distance < 0.5) distance = 0.5 - length;
    for (_Center** p = ringLinks == 0 ? list + 1 : list; *p; ++p) {
        (*p)->x += distance * u[0];
        (*p)->y += distance * u[1];
        (*p)->z += distance * u[2];
    }
    orientLink(links[0]);
}

void staggerAmideCenters(_Center** centres, _Link** links, _Center* const atoms[4], double degrees) {
    if (!centres || !centres[0] || !centres[1]) return;
    double amount = degrees - dihedralDegrees(atoms[0], atoms[1], atoms[2], atoms[3]);
    if (amount > 180) amount -= 360;
    else if (amount < -180) amount += 360;
    rotateBond(centres[0], centres[1], centres, links, amount);
}

int staggerCenters(_Molecule* m, _Structure* s, _Link* bond) {
    BondRotation& r = m->bondRotation;
    r.bond = bond;
    int result = createRotatableList(bond, s, &r.centres, &r.links);
    if (result < 0 || !r.centres) return result;
    _Center* e0 = r.centres[0];
    _Center* e1 = r.centres[1];
    int g0 = e0->geometry, g1 = e1->geometry;
    bool octahedral = g0 == kGeometryOctahedral && g1 == kGeometryOctahedral;
    _Center* n0 = firstNeighbour(e0, e1, octahedral);
    _Center* n1 = firstNeighbour(e1, e0, octahedral);
    if (!n0 || !n1) return result;
    double d = dihedralDegrees(n1, e1, e0, n0);
    double amount;
    if (octahedral) {
        amount = sign(d) * (std::fabs(d) < 90 ? 45 : 135) - d;
    } else if (g0 == kGeometryTetrahedral && g1 == kGeometryTetrahedral) {
        amount = sign(d) * (std::fabs(d) < 120 ? 60 : 180) - d;
    } else if (g0 == kGeometryTrigonal && g1 == kGeometryTrigonal) {
        _Center* carbon = e0->atomicNumber == 6 ? e0 : (e1->atomicNumber == 6 ? e1 : nullptr);
        _Center* nitrogen = e0->atomicNumber == 7 ? e0 : (e1->atomicNumber == 7 ? e1 : nullptr);
        if (carbon && nitrogen) {
            _Center* o = linkedBy(carbon, 2, [](const _Center* x) { return x->atomicNumber == 8; });
            _Center* h = linkedBy(nitrogen, 1, [](const _Center* x) { return x->atomicNumber <= 1; });
            if (o && h) {
                _Center* const atoms[4] = {o, carbon, nitrogen, h};
                staggerAmideCenters(r.centres, r.links, atoms, 180);
                return result;
            }
        }
        amount = sign(d) * (std::fabs(d) < 90 ? 0 : 180) - d;
    } else {
        return result;
    }
    rotateBond(e0, e1, r.centres, r.links, amount);
    return result;
}
