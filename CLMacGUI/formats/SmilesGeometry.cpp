// First 3-D coordinates of a typed SMILES graph (GenerateXYZ) and of a
// wedge drawing (Generate3D).
//
// The walk is depth first from the first unplaced centre of each piece.
// Rings of 3 to 8 centres are laid down at once from a template (planar
// when every ring centre is trigonal, puckered otherwise); every other
// centre goes in the ideal direction of a new bond at the centre it is
// grown from, and is then brought to the standard bond length. The
// centre's `serial` is the placement mark: 0 not placed, 1 placed and
// visited, 2 placed by a template and not yet visited.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "CLMacGUI/model/Hydrogens.h"
#include "CLMacGUI/model/Chirality.h"
#include "CLMacGUI/formats/SmilesReader.h"
#include "CLMacGUI/formats/SmilesWriter.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/OrientNear.h"
#include "CLMacGUI/model/VectorMath.h"

namespace {

constexpr int kUnplaced = 0;
constexpr int kVisited = 1;
constexpr int kFromTemplate = 2;
// New ring centres nearer than this to a placed centre they are not bonded
// to are turned to where they have more room.
constexpr double kRingClearance = 1.2;

// Ring templates: point 0 is an anchor (an atom bonded to the first ring
// atom from outside), points 1..n the ring atoms in ring order, angstrom.
const double kPlanar3[] = {0, 0, 0, 0, 0, 1.0, 0, -0.733, 2.273, 0, 0.733, 2.273};
const double kPlanar4[] = {0, 0, 0, 0, 0, 1.0, 0, -1.025, 2.025, 0, 0, 3.05, 0, 1.025, 2.025};
const double kPlanar5[] = {0, 0, 0,       0, 0,         1.082,    0, -1.162557, 1.926647,
                           0, -0.7185, 3.292454, 0, 0.7185, 3.292454, 0, 1.162557, 1.926647};
const double kPlanar6[] = {0, 0,         0,        0, 0,         1.075606, 0, -1.200468, 1.768697,
                           0, -1.200467, 3.154877, 0, 0,         3.847967, 0, 1.200468,  3.154877,
                           0, 1.200467,  1.768696};
const double kPlanar7[] = {0, 0,      0,     0, 0,     1.0,   0, -1.48, 1.713, 0, -1.846, 3.314,
                           0, -0.821, 4.599, 0, 0.821, 4.599, 0, 1.846, 3.314, 0, 1.48,   1.713};
const double kPlanar8[] = {0, 0,      0,     0, 0,      1.0,   0, -1.336, 1.553, 0, -1.889, 2.889,
                           0, -1.336, 4.225, 0, 0,      4.778, 0, 1.336,  4.225, 0, 1.889,  2.889,
                           0, 1.336,  1.553};
const double kPuckered3[] = {0.000470333,  0.899207774, 1.461318264,  0.000372329, 0.004021004, 0.864658866,
                             -0.749005275, 0.0039656,   -0.432007032, 0.748633317, 0.003983962, -0.432650458};
const double kPuckered4[] = {0,         0,         0,        0,         0,         1.080001, -1.334977, -0.427234,
                             1.769629,  -0.518252, -1.336096, 2.751326, 0.697713, -1.215684, 1.76963};
const double kPuckered5[] = {0,         0,        0,        0,         0,        1.11614,  1.094698,  0.893283, 1.71164,
                             0.649893,  1.060926, 3.171593, -0.88964,  1.022196, 3.13967,  -1.281095, 0.597037, 1.713186};
const double kPuckered6[] = {0,         0,         0,        0,         0,         1.08,     0.25534,
                             1.449982,  1.521538,  0.142489, 1.549675,  3.05122,   -1.264927, 1.117437,
                             3.492757,  -1.520266, -0.332546, 3.05122,  -1.407415, -0.432239, 1.521539};
const double kPuckered7[] = {0.947168409,  -1.186005621, 1.627603669,  0.758603699,  -0.120858841, 1.543613172,
                             1.514308196,  0.412085264,  0.310738661,  1.247679031,  -0.412776369, -0.964973786,
                             0,            0,            -1.775425507, -1.247679031, 0.412776369,  -0.964973786,
                             -1.514308196, -0.412085264, 0.310738661,  -0.758603699, 0.120858841,  1.543613172};
const double kPuckered8[] = {-0.582447396, 2.126855339, 1.66055695,   0.080619428,  1.305925808,  1.388946112,
                             0.635287995,  1.604166631, -0.017132211, -0.326143956, 1.316613702,  -1.191398993,
                             -0.075968491, 0,           -1.944186561, -0.326143956, -1.316613702, -1.191398993,
                             0.635287995,  -1.604166631, -0.017132211, 0.080619428, -1.305925808, 1.388946112,
                             -0.700033066, 0,           1.584400706};
const double* const kPlanar[] = {kPlanar3, kPlanar4, kPlanar5, kPlanar6, kPlanar7, kPlanar8};
const double* const kPuckered[] = {kPuckered3, kPuckered4, kPuckered5, kPuckered6, kPuckered7, kPuckered8};

bool isLigandPoint(const _Center* c) { return c && c->geometry == kGeometryLigandPoint; }

_Center* otherEnd(const _Link* l, const _Center* c) { return l->a == c ? l->b : l->a; }

void position(const _Center* c, double* p) {
    p[0] = c->x;
    p[1] = c->y;
    p[2] = c->z;
}

void place(_Center* c, const double* p) {
    c->x = p[0];
    c->y = p[1];
    c->z = p[2];
}

// The other ends of non-zero-order links that are placed, in link order;
// the first `limit` of them.
std::vector<_Center*> placedNeighbours(const _Center* c, size_t limit = SIZE_MAX) {
    std::vector<_Center*> out;
    for (int32_t i = 0; i < c->linkCount && out.size() < limit; ++i) {
        const _Link* l = c->links[i];
        _Center* e = otherEnd(l, c);
        if (l->order != 0 && e && e->serial != kUnplaced) out.push_back(e);
    }
    return out;
}

// unit(a - b); a null difference stays null.
void unitFrom(const double* a, const double* b, double* out) {
    V_Subd(a, b, out);
    V_Normd(out);
}

// A transform x -> origin + M (p - templateOrigin) with M taking the
// template frame f onto the frame e (M = sum e_i f_i^T), column order.
void frameTransform(const double* origin, const double e[3][3], const double* templateOrigin, const double f[3][3],
                    double* matrix) {
    double rotation[16] = {0};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            rotation[4 * c + r] = e[0][r] * f[0][c] + e[1][r] * f[1][c] + e[2][r] * f[2][c];
    rotation[15] = 1.0;
    V_EmLoadIdentityd(matrix);
    V_EmTranslated(matrix, origin[0], origin[1], origin[2]);
    V_EmMultmatrixd(matrix, rotation);
    V_EmTranslated(matrix, -templateOrigin[0], -templateOrigin[1], -templateOrigin[2]);
}

// Right-handed frame from a first direction and a second one in its plane.
void makeFrame(const double* first, const double* second, double frame[3][3]) {
    for (int i = 0; i < 3; ++i) frame[0][i] = first[i];
    V_Crossd(frame[0], second, frame[2]);
    V_Normd(frame[2]);
    if (V_Magd(frame[2]) == 0.0) V_Perpd(frame[0], frame[2]);  // collinear: any perpendicular
    V_Crossd(frame[2], frame[0], frame[1]);
    V_Normd(frame[1]);
}

const double* point(const double* tmpl, int i) { return tmpl + 3 * i; }

// The link between two centres, or null.
_Link* linkBetween(const _Center* a, const _Center* b) {
    for (int32_t i = 0; i < a->linkCount; ++i)
        if (otherEnd(a->links[i], a) == b) return a->links[i];
    return nullptr;
}

// One distance of a ring fit: atoms i and j, the distance wanted, the part
// of the difference to take, and the share of the move that goes to i (0
// when i is held, 1 when j is). Fixed for the whole fit.
struct RingProjection {
    size_t i, j;
    double target, weight, shareI;
};

// Moves the two atoms along their line towards the projection's distance.
inline void projectDistance(std::array<double, 3>* p, const RingProjection& r) {
    const double d[3] = {p[r.j][0] - p[r.i][0], p[r.j][1] - p[r.i][1], p[r.j][2] - p[r.i][2]};
    const double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if (length < 1e-9) return;
    const double excess = r.weight * (length - r.target) / length;
    for (int k = 0; k < 3; ++k) {
        p[r.i][k] += r.shareI * excess * d[k];
        p[r.j][k] -= (1.0 - r.shareI) * excess * d[k];
    }
}

// Rotates p by `angle` (radians) about the line through `origin` along the
// unit vector `axis` (Rodrigues).
void rotateAxis(const double* origin, const double* axis, double angle, double* p) {
    const double cs = std::cos(angle), sn = std::sin(angle);
    double r[3], k[3];
    V_Subd(p, origin, r);
    V_Crossd(axis, r, k);
    const double along = V_Dotd(axis, r) * (1.0 - cs);
    for (int i = 0; i < 3; ++i) p[i] = origin[i] + r[i] * cs + k[i] * sn + axis[i] * along;
}

// Rotates p about `origin` by the rotation that turns the unit vector u onto
// the unit vector v.
void rotateOnto(const double* origin, const double* u, const double* v, double* p) {
    double axis[3];
    V_Crossd(u, v, axis);
    const double cosine = std::fmax(-1.0, std::fmin(1.0, V_Dotd(u, v)));
    if (!V_Normd(axis)) {
        if (cosine > 0.0) return;
        V_Perpd(u, axis);
    }
    rotateAxis(origin, axis, std::acos(cosine), p);
}

// The placed centres of the piece of `moved` other than those: the pieces
// of a text are built apart about the origin, so only a piece's own atoms
// can be in a new ring's way.
std::vector<const _Center*> placedOthers(const std::vector<_Center*>& moved) {
    std::unordered_set<const _Center*> seen(moved.begin(), moved.end());
    std::vector<const _Center*> walk(moved.begin(), moved.end()), others;
    for (size_t next = 0; next < walk.size(); ++next)
        for (int32_t i = 0; i < walk[next]->linkCount; ++i) {
            const _Center* e = otherEnd(walk[next]->links[i], walk[next]);
            if (!e || !seen.insert(e).second) continue;
            walk.push_back(e);
            if (e->serial != kUnplaced) others.push_back(e);
        }
    return others;
}

// Smallest distance from the centres of `moved` to the others that they
// are not bonded to.
double clearance(const std::vector<_Center*>& moved, const std::vector<const _Center*>& others) {
    double nearest = HUGE_VAL;
    for (const _Center* other : others)
        for (const _Center* c : moved)
            if (!linkBetween(c, other)) nearest = std::fmin(nearest, GetCenterDistance(c, other));
    return nearest;
}

// The placed centres reached from `start` without passing `centre`; empty
// when the way leads back into `ring` (then start is no plain substituent).
std::vector<_Center*> placedBranch(_Center* centre, _Center* start, const std::vector<_Center*>& ring) {
    std::vector<_Center*> branch{start};
    for (size_t next = 0; next < branch.size(); ++next) {
        _Center* c = branch[next];
        for (int32_t i = 0; i < c->linkCount; ++i) {
            _Center* e = otherEnd(c->links[i], c);
            if (!e || e == centre || e->serial == kUnplaced) continue;
            if (std::find(ring.begin(), ring.end(), e) != ring.end()) return {};
            if (std::find(branch.begin(), branch.end(), e) == branch.end()) branch.push_back(e);
        }
    }
    return branch;
}

// A centre of `ring` placed before the ring (a fusion centre) may have had a
// substituent placed from the first ring's template anchor; the new ring's
// atom then takes that direction. Such a substituent, with everything placed
// beyond it, turns about the centre to the direction opposite the sum of
// the centre's ring bonds. Substituents at a proper angle stay.
void turnFusionSubstituents(const std::vector<_Center*>& ring, const std::vector<bool>& isNew) {
    // A substituent nearer than 90 degrees to a ring bond (cosine above 0)
    // is misplaced.
    constexpr double kMisplacedCosine = 0.0;
    const size_t n = ring.size();
    for (size_t i = 0; i < n; ++i) {
        if (isNew[i] || !(isNew[(i + 1) % n] || isNew[(i + n - 1) % n])) continue;
        _Center* x = ring[i];
        double px[3], sum[3] = {0, 0, 0};
        position(x, px);
        std::vector<std::array<double, 3>> ringBonds;
        std::vector<_Center*> substituents;
        for (int32_t k = 0; k < x->linkCount; ++k) {
            const _Link* l = x->links[k];
            _Center* e = otherEnd(l, x);
            if (l->order == 0 || !e || e->serial == kUnplaced || isLigandPoint(e)) continue;
            if (!(l->rings && l->rings->count > 0)) {
                substituents.push_back(e);
                continue;
            }
            double pe[3], u[3];
            position(e, pe);
            unitFrom(pe, px, u);
            ringBonds.push_back({u[0], u[1], u[2]});
            V_Addd(sum, u, sum);
        }
        if (ringBonds.size() != 3 || substituents.size() != 1) continue;
        double target[3], current[3], ps[3];
        V_Multd(-1.0, sum, target);
        if (!V_Normd(target)) continue;
        position(substituents[0], ps);
        unitFrom(ps, px, current);
        bool misplaced = false;
        for (const auto& bond : ringBonds) misplaced = misplaced || V_Dotd(bond.data(), current) > kMisplacedCosine;
        if (!misplaced) continue;
        for (_Center* c : placedBranch(x, substituents[0], ring)) {
            double p[3];
            position(c, p);
            rotateOnto(px, current, target, p);
            place(c, p);
        }
    }
}

// A ring placed at two bonds that a placed ring already holds (the second
// ring of a bridged bicycle: the bridgeheads and the bridge between them
// are placed) can come out of the template across the first ring's atoms.
// Its new centres then turn about the line through the two bridgeheads,
// which keeps every bond length, to the angle that leaves them the most
// room from the placed centres.
void turnOffPlacedCentres(const _Link* first, const _Link* second, const std::vector<_Center*>& placedNow) {
    constexpr int kSteps = 72;  // every 5 degrees
    if (placedNow.empty()) return;
    const std::vector<const _Center*> others = placedOthers(placedNow);
    if (clearance(placedNow, others) >= kRingClearance) return;
    _Center* shared = (first->a == second->a || first->a == second->b) ? first->a : first->b;
    double px[3], py[3], axis[3];
    position(otherEnd(first, shared), px);
    position(otherEnd(second, shared), py);
    unitFrom(py, px, axis);
    if (V_Magd(axis) == 0.0) return;
    std::vector<std::array<double, 3>> start(placedNow.size());
    for (size_t i = 0; i < placedNow.size(); ++i) position(placedNow[i], start[i].data());
    auto turn = [&](double angle) {
        for (size_t i = 0; i < placedNow.size(); ++i) {
            double p[3] = {start[i][0], start[i][1], start[i][2]};
            rotateAxis(px, axis, angle, p);
            place(placedNow[i], p);
        }
    };
    double bestAngle = 0.0, bestClearance = -1.0;
    for (int step = 0; step < kSteps; ++step) {
        // 0, +5, -5, +10, ...: of equal clearances the smallest turn wins.
        const int k = (step + 1) / 2 * (step % 2 ? 1 : -1);
        const double angle = k * 2.0 * 3.14159265358979323846 / kSteps;
        turn(angle);
        const double room = clearance(placedNow, others);
        if (room > bestClearance + 1e-6) bestClearance = room, bestAngle = angle;
    }
    turn(bestAngle);
}

// The atoms reached from `start` without passing `via`, placed ones when
// `placed`, else unplaced ones, counted up to `cap`: which side of a bond
// is the larger part.
int partSize(const _Center* start, const _Center* via, bool placed, size_t cap) {
    std::vector<const _Center*> walk{start};
    std::unordered_set<const _Center*> seen{start, via};
    for (size_t next = 0; next < walk.size() && walk.size() < cap; ++next)
        for (int32_t i = 0; i < walk[next]->linkCount; ++i) {
            const _Center* e = otherEnd(walk[next]->links[i], walk[next]);
            if (!e || isLigandPoint(e) || (e->serial != kUnplaced) != placed || !seen.insert(e).second) continue;
            walk.push_back(e);
        }
    return static_cast<int>(std::min(walk.size(), cap));
}

// Where the hydrogens still to grow on a tetrahedral centre with two or
// three links, all placed, will go (1.09 A out); none otherwise.
std::vector<std::array<double, 3>> hydrogenPlaces(const _Center* e) {
    std::vector<std::array<double, 3>> out;
    if (e->geometry != kGeometryTetrahedral || e->linkCount < 2 || e->linkCount > 3) return out;
    const std::vector<_Center*> nb = placedNeighbours(e);
    if (nb.size() != static_cast<size_t>(e->linkCount)) return out;
    double x[3], sum[3] = {0, 0, 0};
    position(e, x);
    for (const _Center* n : nb) {
        double p[3], u[3];
        position(n, p);
        unitFrom(p, x, u);
        V_Addd(sum, u, sum);
    }
    double s[3];
    V_Multd(-1.0, sum, s);
    if (!V_Normd(s)) return out;
    if (nb.size() == 3) {
        out.push_back({x[0] + 1.09 * s[0], x[1] + 1.09 * s[1], x[2] + 1.09 * s[2]});
        return out;
    }
    // Two hydrogens: in the plane through the bisector perpendicular to
    // the two bonds, 109.5 degrees apart.
    double p0[3], u0[3], w[3];
    position(nb[0], p0);
    unitFrom(p0, x, u0);
    V_Crossd(u0, s, w);
    if (!V_Normd(w)) return out;
    for (double side : {1.0, -1.0}) {
        double d[3];
        for (int i = 0; i < 3; ++i) d[i] = 0.577 * s[i] + side * 0.816 * w[i];
        out.push_back({x[0] + 1.09 * d[0], x[1] + 1.09 * d[1], x[2] + 1.09 * d[2]});
    }
    return out;
}

// How crowded the way from c through q is: the inverse squared distances of
// the placed centres within kNear bonds of c, and of the hydrogens those
// will carry, to q and to two points further along c->q (where a chain
// grown from q will run). The walk does not pass a centre of more bonds
// than any coordination (a carbon written with hundreds of branches):
// through it every branch would weigh every other, the square of their
// number, for a piece no structure honours and nothing relaxes.
double crowdingAlong(const _Center* c, const double* q) {
    constexpr int kNear = 8;
    constexpr int kMostBonds = 12;
    constexpr double kAhead[] = {0.0, 1.5, 3.0};
    double x[3], u[3];
    position(c, x);
    unitFrom(q, x, u);
    std::vector<std::array<double, 3>> probes;
    for (double ahead : kAhead) probes.push_back({q[0] + ahead * u[0], q[1] + ahead * u[1], q[2] + ahead * u[2]});
    auto add = [&probes](const double* p) {
        double sum = 0.0;
        for (const auto& probe : probes) {
            const double dx = p[0] - probe[0], dy = p[1] - probe[1], dz = p[2] - probe[2];
            sum += 1.0 / std::fmax(1e-6, dx * dx + dy * dy + dz * dz);
        }
        return sum;
    };
    std::unordered_set<const _Center*> seen{c};
    std::vector<const _Center*> shell{c};
    double sum = 0.0;
    for (int depth = 0; depth < kNear && !shell.empty(); ++depth) {
        std::vector<const _Center*> next;
        for (const _Center* from : shell) {
            if (from != c && from->linkCount > kMostBonds) continue;
            for (int32_t i = 0; i < from->linkCount; ++i) {
                const _Center* e = otherEnd(from->links[i], from);
                if (!e || e->serial == kUnplaced || !seen.insert(e).second) continue;
                next.push_back(e);
                double p[3];
                position(e, p);
                sum += add(p);
                for (const auto& h : hydrogenPlaces(e)) sum += add(h.data());
            }
        }
        shell.swap(next);
    }
    return sum;
}

// ================================================================ branches

// Places the chain branches of a tetrahedral centre at once, when it has
// two or three still to grow: the largest takes the place anti to the
// largest placed part at `from`, the others the staggered places with the
// most room along their way (a comb's teeth then lie apart). They are
// visited later; the largest, which is returned, first. Null when the
// centre's branches are grown one by one.
_Center* placeBranches(_Center* from, _Center* c) {
    // Parts larger than this count alike (the main chain of a long text).
    constexpr size_t kPartCap = 32;
    if (!from || c->rsLabel != 0 || c->geometry == kGeometryLinear || c->geometry == kGeometryTrigonal ||
        CenterIsInCycle(c) || isLigandPoint(from) || placedNeighbours(c, 2).size() != 1)
        return nullptr;
    std::vector<_Center*> branches;
    for (int32_t i = 0; i < c->linkCount; ++i) {
        const _Link* l = c->links[i];
        _Center* e = otherEnd(l, c);
        if (!e || isLigandPoint(e) || e->serial != kUnplaced) continue;
        if (l->order == 0 || CenterIsInCycle(e)) return nullptr;
        branches.push_back(e);
    }
    if (branches.size() < 2 || branches.size() > 3) return nullptr;
    // The three staggered places about from->c, the first anti to the
    // largest placed part at `from`.
    double x[3], f[3], s[3], anti[3];
    position(c, x);
    position(from, f);
    unitFrom(x, f, s);
    _Center* reference = nullptr;
    int referenceSize = -1;
    for (_Center* p : placedNeighbours(from)) {
        if (p == c) continue;
        const int size = partSize(p, from, true, kPartCap);
        if (size > referenceSize) reference = p, referenceSize = size;
    }
    bool haveAnti = false;
    if (reference) {
        double pp[3], u[3], w[3];
        position(reference, pp);
        unitFrom(pp, f, u);
        V_Crossd(u, s, w);
        if (V_Normd(w)) {
            V_Crossd(w, s, anti);
            haveAnti = V_Normd(anti) != 0;
        }
    }
    if (!haveAnti) V_Perpd(s, anti);
    std::vector<std::array<double, 3>> places;
    for (double turn : {0.0, 2.0943951023931953, -2.0943951023931953}) {
        double d[3] = {anti[0], anti[1], anti[2]}, zero[3] = {0, 0, 0};
        rotateAxis(zero, s, turn, d);
        places.push_back({x[0] + s[0] + 2.828 * d[0], x[1] + s[1] + 2.828 * d[1], x[2] + s[2] + 2.828 * d[2]});
    }
    // Largest branch first; of equals the later (the text's main chain).
    std::vector<std::pair<int, size_t>> order;
    for (size_t i = 0; i < branches.size(); ++i) order.push_back({partSize(branches[i], c, false, kPartCap), i});
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first > b.first : a.second > b.second;
    });
    std::vector<bool> taken(places.size(), false);
    for (size_t k = 0; k < order.size(); ++k) {
        size_t best = 0;
        double bestCrowd = HUGE_VAL;
        for (size_t p = 0; p < places.size(); ++p) {
            if (taken[p]) continue;
            const double crowd = k == 0 ? (p == 0 ? 0.0 : HUGE_VAL) : crowdingAlong(c, places[p].data());
            if (crowd < bestCrowd) best = p, bestCrowd = crowd;
        }
        taken[best] = true;
        _Center* branch = branches[order[k].second];
        place(branch, places[best].data());
        branch->serial = kFromTemplate;
        _Link* link = linkBetween(c, branch);
        orientLink(link);
        adjustUnfilledValence(link, branch, SmilesBuildLength(link));
    }
    return branches[order[0].second];
}

}  // namespace

// ================================================================ ideal positions

void CSmilesReader::GetXYZSp(_Center* c, double* out) {
    double x[3];
    position(c, x);
    std::vector<_Center*> nb = placedNeighbours(c, 2);  // more count as many
    if (nb.size() == 1) {
        double n[3], r[3];
        position(nb[0], n);
        unitFrom(x, n, r);
        V_Addd(x, r, out);
        return;
    }
    out[0] = x[0] + 1.0;
    out[1] = x[1];
    out[2] = x[2];
}

void CSmilesReader::GetXYZSp2(_Center* c, double* out) {
    double x[3];
    position(c, x);
    std::vector<_Center*> nb = placedNeighbours(c, 3);  // more count as many
    if (nb.size() == 1) {
        double n[3], r[3], p[3], s[3];
        position(nb[0], n);
        unitFrom(x, n, r);
        V_Perpd(r, p);
        V_Crossd(r, p, s);
        V_Normd(s);
        for (int i = 0; i < 3; ++i) out[i] = x[i] + r[i] + 1.732 * s[i];
        return;
    }
    if (nb.size() == 2) {
        double n1[3], n2[3], m[3];
        position(nb[0], n1);
        position(nb[1], n2);
        for (int i = 0; i < 3; ++i) m[i] = 0.5 * (n1[i] + n2[i]);
        if (V_Distd(m, x) > 0.01) {
            for (int i = 0; i < 3; ++i) out[i] = 2.0 * x[i] - m[i];
            return;
        }
        // The centre lies between its two neighbours: a point at distance 1
        // perpendicular to the line, unless the neighbours sit on it.
        double d[3], p[3];
        V_Subd(n1, x, d);
        if (V_Distd(n1, x) > 0.01 && V_Perpd(d, p)) {
            V_Addd(x, p, out);
            return;
        }
    }
    out[0] = x[0] + 1.0;
    out[1] = x[1];
    out[2] = x[2];
}

void CSmilesReader::GetXYZSp3(_Center* c, double* out) {
    double x[3];
    position(c, x);
    std::vector<_Center*> nb = placedNeighbours(c, 4);  // more count as many
    if (nb.size() == 1) {
        double n[3], s[3], d[3];
        position(nb[0], n);
        unitFrom(x, n, s);
        // Anti to a placed neighbour P of N about the N-X bond. With more
        // than one to choose from (a tetrahedral N with a branch placed),
        // the staggered place with the most room from the atoms placed
        // near it. Never a P in line with the bond. A tetrahedral N has
        // three such neighbours at most; of an overfilled one (a text's
        // centre of a thousand branches) the first three count, so each
        // branch costs the same.
        std::vector<_Center*> others;
        for (_Center* p : placedNeighbours(nb[0], 4))
            if (p != c && others.size() < 3) others.push_back(p);
        const bool tetrahedral = nb[0]->geometry != kGeometryLinear && nb[0]->geometry != kGeometryTrigonal;
        if (others.size() > 1 && !tetrahedral) others.clear();
        std::vector<std::array<double, 3>> candidates;
        for (_Center* p : others) {
            double pp[3], u[3], w[3], candidate[3];
            position(p, pp);
            unitFrom(pp, n, u);
            V_Crossd(u, s, w);
            if (!V_Normd(w)) continue;
            V_Crossd(w, s, candidate);
            V_Normd(candidate);
            candidates.push_back({candidate[0], candidate[1], candidate[2]});
        }
        // Two placed: the third staggered place (anti to the hydrogen still
        // to grow) is a choice too.
        if (candidates.size() == 2) {
            double third[3];
            V_Addd(candidates[0].data(), candidates[1].data(), third);
            V_Multd(-1.0, third, third);
            if (V_Normd(third)) candidates.push_back({third[0], third[1], third[2]});
        }
        bool done = false;
        double best = HUGE_VAL;
        for (const auto& candidate : candidates) {
            double q[3];
            for (int i = 0; i < 3; ++i) q[i] = x[i] + s[i] + 2.828 * candidate[i];
            const double crowd = others.size() > 1 ? crowdingAlong(c, q) : 0.0;
            if (crowd < best) {
                best = crowd;
                std::copy(candidate.begin(), candidate.end(), d);
                done = true;
            }
        }
        if (!done) V_Perpd(s, d);
        V_Normd(d);
        for (int i = 0; i < 3; ++i) out[i] = x[i] + s[i] + 2.828 * d[i];
        return;
    }
    if (nb.size() == 2) {
        double n1[3], n2[3], m[3], s[3], o[3], w[3];
        position(nb[0], n1);
        position(nb[1], n2);
        for (int i = 0; i < 3; ++i) m[i] = 0.5 * (n1[i] + n2[i]);
        unitFrom(x, m, s);
        unitFrom(x, n1, o);
        if (c->rsLabel == 1) V_Crossd(o, s, w);
        else V_Crossd(s, o, w);
        V_Normd(w);
        for (int i = 0; i < 3; ++i) out[i] = x[i] + 0.707 * s[i] + w[i];
        return;
    }
    if (nb.size() == 3) {
        _Center* three[3] = {nb[0], nb[1], nb[2]};
        double centroid[3];
        calcCentroid(three, 3, centroid);
        for (int i = 0; i < 3; ++i) out[i] = 2.0 * x[i] - centroid[i];
        return;
    }
    out[0] = x[0] + 1.0;
    out[1] = x[1];
    out[2] = x[2];
}

// ================================================================ templates

int CSmilesReader::GetRingTemplate(const _Cycle* ring, const double** tmpl) {
    std::vector<_Center*> centres;
    GetCycleCentersVector(ring, &centres);
    size_t n = centres.size();
    if (n < 3 || n > 8) return 0;
    bool planar = true;
    for (const _Center* c : centres)
        if (c->geometry != kGeometryTrigonal) planar = false;
    *tmpl = planar ? kPlanar[n - 3] : kPuckered[n - 3];
    return 1;
}

void CSmilesReader::GetTransform(const double* f, const double* q, const double* tmpl, double* matrix) {
    double u[3], v[3], axis[3];
    unitFrom(point(tmpl, 1), point(tmpl, 0), u);
    unitFrom(q, f, v);
    V_Crossd(u, v, axis);
    double c = V_Dotd(u, v);
    double angle = 0.0;
    if (V_Normd(axis)) {
        angle = std::acos(std::fmax(-1.0, std::fmin(1.0, c)));
    } else if (c <= 0.9) {
        V_Perpd(u, axis);
        angle = 3.14159;
    }
    // Rotation by angle about the unit axis (Rodrigues), column order.
    double rotation[16] = {0};
    double cs = std::cos(angle), sn = std::sin(angle), t = 1.0 - cs;
    const double ax = axis[0], ay = axis[1], az = axis[2];
    double r[3][3] = {{t * ax * ax + cs, t * ax * ay - sn * az, t * ax * az + sn * ay},
                      {t * ax * ay + sn * az, t * ay * ay + cs, t * ay * az - sn * ax},
                      {t * ax * az - sn * ay, t * ay * az + sn * ax, t * az * az + cs}};
    if (angle == 0.0) r[0][0] = r[1][1] = r[2][2] = 1.0, r[0][1] = r[0][2] = r[1][0] = r[1][2] = r[2][0] = r[2][1] = 0.0;
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) rotation[4 * col + row] = r[row][col];
    rotation[15] = 1.0;
    V_EmLoadIdentityd(matrix);
    V_EmTranslated(matrix, f[0], f[1], f[2]);
    V_EmMultmatrixd(matrix, rotation);
    V_EmTranslated(matrix, -point(tmpl, 0)[0], -point(tmpl, 0)[1], -point(tmpl, 0)[2]);
}

void CSmilesReader::GetLinkedTransform(const _Cycle* ring, const _Link* link, const double* tmpl, double* matrix) {
    _Center* a = link->a;
    _Center* b = link->b;
    _Center* reference = nullptr;
    if (link->rings) {
        for (int32_t r = 0; r < link->rings->count && !reference; ++r) {
            const _Cycle* other = link->rings->cycles[r];
            if (other == ring) continue;
            std::vector<_Center*> centres;
            GetCycleCentersVector(other, &centres);
            bool allPlaced = true;
            for (const _Center* c : centres)
                if (c->serial == kUnplaced) allPlaced = false;
            if (!allPlaced) continue;
            for (_Center* c : centres)
                if (c != a && IsCenterNeighbor(c, b)) {
                    reference = c;
                    break;
                }
            break;
        }
    }
    double pa[3], pb[3], e1[3], e[3][3], f[3][3], f1[3], f0[3];
    position(a, pa);
    position(b, pb);
    unitFrom(pa, pb, e1);
    if (reference) {
        double pc[3], toC[3];
        position(reference, pc);
        unitFrom(pc, pb, toC);
        makeFrame(e1, toC, e);
    } else {
        // Entered through a spiro centre: no placed ring gives the side, so
        // any direction perpendicular to the shared bond will do.
        double p[3];
        V_Perpd(e1, p);
        makeFrame(e1, p, e);
    }
    unitFrom(point(tmpl, 2), point(tmpl, 1), f1);
    unitFrom(point(tmpl, 0), point(tmpl, 1), f0);
    makeFrame(f1, f0, f);
    frameTransform(pb, e, point(tmpl, 1), f, matrix);
}

_Center* CSmilesReader::GetDoubleLinkedTransform(const _Link* first, const _Link* second, const double* tmpl,
                                                 double* matrix) {
    _Center* s = (first->a == second->a || first->a == second->b) ? first->a : first->b;
    _Center* x = otherEnd(first, s);
    _Center* y = otherEnd(second, s);
    double ps[3], px[3], py[3], e1[3], toY[3], e[3][3], f1[3], f0[3], f[3][3];
    position(s, ps);
    position(x, px);
    position(y, py);
    unitFrom(px, ps, e1);
    unitFrom(py, ps, toY);
    makeFrame(e1, toY, e);
    unitFrom(point(tmpl, 3), point(tmpl, 2), f1);
    unitFrom(point(tmpl, 1), point(tmpl, 2), f0);
    makeFrame(f1, f0, f);
    frameTransform(ps, e, point(tmpl, 2), f, matrix);
    return x;
}

// The orders the ring bonds will have in the finished structure: the
// aromatic pass (ForceAromatic) is run on the graph as it will be then, a
// neutral nitrogen of two single links (the NH of a Kekule pyrrole)
// trigonal with the hydrogen it is still to grow, a ring carbanion with its
// written hydrogen trigonal, and everything is put back as it was.
void CSmilesReader::PredictFinishedOrders(_Molecule* molecule) {
    finishedOrders_.clear();
    _Structure* s = molecule->main;
    if (!s || molecule->cycleCount == 0) return;
    struct SavedCentre {
        _Center* centre;
        int32_t geometry, explicitHydrogens;
    };
    std::vector<SavedCentre> centres;
    std::vector<std::pair<_Link*, int32_t>> links;
    for (int32_t i = 0; i < s->centreCount; ++i) {
        _Center* c = s->centres[i];
        centres.push_back({c, c->geometry, c->explicitHydrogens});
        const bool neutral = c->formalCharge.numerator == 0 || c->formalCharge.numerator == kFormalChargeUnset;
        const bool twoSingleLinks = GetCenterBondProfile(c) == 0x20 && CenterIsInCycle(c);
        if (c->atomicNumber == 7 && neutral && c->explicitHydrogens == -1 && twoSingleLinks) {
            c->geometry = kGeometryTrigonal;
            c->explicitHydrogens = 1;
        }
        // The CH of a Kekule cyclopentadienide, whose hydrogen is written.
        if (c->atomicNumber == 6 && GetCenterFormalCharge(c) == CFraction(-1, 1) && c->explicitHydrogens == 1 &&
            twoSingleLinks)
            c->geometry = kGeometryTrigonal;
    }
    for (int32_t i = 0; i < s->linkCount; ++i) links.push_back({s->links[i], s->links[i]->order});
    ForceAromatic(molecule, false);
    for (auto& [link, order] : links) {
        if (link->order != order) finishedOrders_[link] = link->order;
        link->order = order;
    }
    for (const SavedCentre& c : centres) {
        c.centre->geometry = c.geometry;
        c.centre->explicitHydrogens = c.explicitHydrogens;
    }
}

bool CSmilesReader::RingWillBeAromatic(const _Cycle* ring) const {
    for (int32_t i = 0; ring->links && i < ring->links->count; ++i)
        if (FinishedRingBondOrder(ring->links->links[i]) != 5) return false;
    return ring->links && ring->links->count > 0;
}

int CSmilesReader::FinishedRingBondOrder(const _Link* link) const {
    auto found = finishedOrders_.find(link);
    return found == finishedOrders_.end() ? link->order : found->second;
}

// The templates are drawn for carbon rings: one bond length throughout. A
// ring with other atoms (C-S, C-N, C-O) or other orders has its movable
// centres moved until every ring bond has its standard length, keeping the
// template's angles as nearly as the closed ring allows: the angles pull,
// as 1-3 distances, at half strength, the bonds at full; the last sweeps
// hold the bonds alone. Rings already within kFitTolerance of their
// lengths keep the template exactly.
void CSmilesReader::FitRingBondLengths(const std::vector<_Center*>& ring, const std::vector<bool>& movable) {
    constexpr double kFitTolerance = 0.03;
    constexpr int kSweeps = 300;
    const size_t n = ring.size();
    std::vector<double> bond(n);
    bool fits = true;
    for (size_t i = 0; i < n; ++i) {
        _Center* a = ring[i];
        _Center* b = ring[(i + 1) % n];
        const _Link* l = linkBetween(a, b);
        if (!l) return;
        findBondLength(a->atomicNumber, a->geometry, b->atomicNumber, b->geometry, FinishedRingBondOrder(l), &bond[i]);
        fits = fits && std::fabs(GetCenterDistance(a, b) - bond[i]) <= kFitTolerance;
    }
    if (fits) return;
    std::vector<std::array<double, 3>> p(n);
    for (size_t i = 0; i < n; ++i) position(ring[i], p[i].data());
    // The 1-3 distance at each centre: its template angle between the two
    // standard bonds.
    std::vector<double> across(n, 0.0);
    for (size_t i = 0; n > 3 && i < n; ++i) {
        const size_t before = (i + n - 1) % n, after = (i + 1) % n;
        double u[3], v[3];
        unitFrom(p[before].data(), p[i].data(), u);
        unitFrom(p[after].data(), p[i].data(), v);
        const double d1 = bond[before], d2 = bond[i];
        across[i] = std::sqrt(std::fmax(0.0, d1 * d1 + d2 * d2 - 2.0 * d1 * d2 * V_Dotd(u, v)));
    }
    // The projections of a sweep (1-3 distances, then bonds), those that
    // move an atom; the polish sweeps take the bonds alone.
    std::vector<RingProjection> projections;
    auto add = [&](size_t i, size_t j, double target, double weight) {
        if (movable[i] || movable[j])
            projections.push_back({i, j, target, weight, movable[j] ? (movable[i] ? 0.5 : 0.0) : 1.0});
    };
    for (size_t i = 0; n > 3 && i < n; ++i) add((i + n - 1) % n, (i + 1) % n, across[i], 0.5);
    const size_t bondsFrom = projections.size();
    for (size_t i = 0; i < n; ++i) add(i, (i + 1) % n, bond[i], 1.0);
    for (int sweep = 0; sweep < kSweeps; ++sweep) {
        const bool polish = sweep >= kSweeps / 2;
        for (size_t k = polish ? bondsFrom : 0; k < projections.size(); ++k) projectDistance(p.data(), projections[k]);
    }
    for (size_t i = 0; i < n; ++i)
        if (movable[i]) place(ring[i], p[i].data());
}

int CSmilesReader::FusionCentreMark(const MarkedCentre& m) const {
    _Center* c = m.centre;
    double x[3], sum[3] = {0, 0, 0};
    position(c, x);
    std::vector<_Center*> ringNeighbours;
    for (int32_t k = 0; k < c->linkCount; ++k) {
        const _Link* l = c->links[k];
        _Center* e = otherEnd(l, c);
        if (l->order == 0 || !e || e->serial == kUnplaced || !(l->rings && l->rings->count > 0)) continue;
        double pe[3], u[3];
        position(e, pe);
        unitFrom(pe, x, u);
        V_Addd(sum, u, sum);
        ringNeighbours.push_back(e);
    }
    if (ringNeighbours.size() != 3) return 0;
    // The fourth neighbour (hydrogen or substituent), where it will go.
    _Center fourth{};
    if (!V_Normd(sum)) return 0;
    fourth.x = x[0] - sum[0];
    fourth.y = x[1] - sum[1];
    fourth.z = x[2] - sum[2];
    std::vector<_Center*> order = MarkOrder(m, &fourth);
    if (order.size() != 4) return 0;
    for (_Center*& n : order)
        if (std::find(ringNeighbours.begin(), ringNeighbours.end(), n) == ringNeighbours.end()) n = &fourth;
    _Center* const three[3] = {order[1], order[2], order[3]};
    const std::string built = CSmilesWriter::ChiralSmiles(order[0], c, three);
    return built == "@" ? 1 : built == "@@" ? 2 : 0;
}

void CSmilesReader::HonourFusionMarks(const _Link* shared, const std::vector<_Center*>& placedNow) {
    int agree = 0;
    _Center* wrong = nullptr;
    for (_Center* x : {shared->a, shared->b})
        for (const MarkedCentre& m : marked_) {
            if (m.centre != x) continue;
            const int built = FusionCentreMark(m);
            if (built == m.mark) ++agree;
            else if (built != 0) wrong = x;
        }
    if (!wrong || agree > 0) return;
    // Reflect the new centres through the plane of the wrong centre, its
    // partner in the shared bond and its neighbour in the placed ring: its
    // bond into the new ring changes face, its other bonds stay.
    _Center* partner = otherEnd(shared, wrong);
    _Center* side = nullptr;
    for (_Center* e : placedNeighbours(wrong))
        if (e != partner && std::find(placedNow.begin(), placedNow.end(), e) == placedNow.end() &&
            linkBetween(wrong, e)->rings && linkBetween(wrong, e)->rings->count > 0)
            side = e;
    if (!side) return;
    double px[3], pp[3], pc[3], u[3], v[3], normal[3];
    position(wrong, px);
    position(partner, pp);
    position(side, pc);
    unitFrom(pp, px, u);
    unitFrom(pc, px, v);
    V_Crossd(u, v, normal);
    if (!V_Normd(normal)) return;
    for (_Center* c : placedNow) {
        double p[3], r[3];
        position(c, p);
        V_Subd(p, px, r);
        const double height = V_Dotd(r, normal);
        for (int k = 0; k < 3; ++k) p[k] -= 2.0 * height * normal[k];
        place(c, p);
    }
}

void CSmilesReader::TranslateBond(_Center* a, _Center* b, double shift, const std::vector<_Center*>& list) {
    double pa[3], pb[3], u[3];
    position(a, pa);
    position(b, pb);
    V_Subd(pb, pa, u);
    double d = V_Magd(u);
    if (d > 0.0) V_Multd(1.0 / d, u, u);
    if (list.empty()) return;
    bool firstRepeats = false;
    for (size_t i = 1; i < list.size(); ++i)
        if (list[i] == list[0]) firstRepeats = true;
    if (!firstRepeats && d + shift < 0.5) shift = 0.5 - d;
    for (size_t i = 1; i < list.size(); ++i) {
        list[i]->x += shift * u[0];
        list[i]->y += shift * u[1];
        list[i]->z += shift * u[2];
    }
    // Only the bonds the move can change are oriented again (all bonds of
    // the structure would make a text of many rings quadratic).
    orientLinksNear(std::vector<_Center*>(list.begin() + 1, list.end()));
}

// ================================================================ the walk

void CSmilesReader::IdealNeighbourPosition(_Center* from, double* q) {
    if (from->geometry == kGeometryLinear) GetXYZSp(from, q);
    else if (from->geometry == kGeometryTrigonal) GetXYZSp2(from, q);
    else GetXYZSp3(from, q);
}

namespace {

bool chargeIs(const _Center* c, int charge) {
    const CFraction q = GetCenterFormalCharge(c);
    return q.numerator != kFormalChargeUnset && q.denominator == 1 && q.numerator == charge;
}

// A terminal oxygen (one link) of the charge: -1 or 0.
bool terminalOxygen(const _Center* c, int charge) {
    return c && c->atomicNumber == 8 && c->linkCount == 1 && (charge == 0 ? !chargeIs(c, -1) && !chargeIs(c, 1)
                                                                            : chargeIs(c, charge));
}

}  // namespace

double SmilesBuildLength(const _Link* link) {
    int order = link->order;
    // The N+-O- of a nitro or nitrate group shares the double bond of its
    // N=O: both are about 1.23 A, not a single bond's 1.45.
    for (int end = 0; end < 2 && order == 1; ++end) {
        const _Center* n = end == 0 ? link->a : link->b;
        const _Center* o = end == 0 ? link->b : link->a;
        if (!n || n->atomicNumber != 7 || !chargeIs(n, 1) || !terminalOxygen(o, -1)) continue;
        for (int32_t k = 0; k < n->linkCount; ++k) {
            const _Link* other = n->links[k];
            if (other->order == 2 && terminalOxygen(otherEnd(other, n), 0)) order = 2;
        }
    }
    double length = 0.0;
    findBondLength(link->a->atomicNumber, link->a->geometry, link->b->atomicNumber, link->b->geometry, order, &length);
    return length;
}

void CSmilesReader::GrowNeighbor(_Center* from, _Center* c) {
    double q[3];
    IdealNeighbourPosition(from, q);
    place(c, q);
    c->serial = kVisited;
    _Link* link = nullptr;
    for (int32_t i = 0; i < c->linkCount && !link; ++i)
        if (otherEnd(c->links[i], c) == from) link = c->links[i];
    if (!link) return;
    if (!isLigandPoint(from) && !isLigandPoint(c)) {
        orientLink(link);
        adjustUnfilledValence(link, c, SmilesBuildLength(link));
        return;
    }
    double pf[3], u[3];
    position(from, pf);
    unitFrom(q, pf, u);
    for (int i = 0; i < 3; ++i) q[i] = pf[i] + 2.0 * u[i];
    place(c, q);
    orientLink(link);
}

int CSmilesReader::GrowRingXYZ(_Center* from, _Center* c) {
    double q[3] = {0, 0, 0}, f[3] = {0, 0, 0};
    if (from) {
        IdealNeighbourPosition(from, q);
        position(from, f);
    }
    // Choose the ring: two placed bonds beat one, one beats none, then
    // the larger ring; the first met among equals.
    _Cycle* chosen = nullptr;
    int chosenKind = -1;
    size_t chosenSize = 0;
    _Link* linkA = nullptr;
    _Link* linkB = nullptr;
    for (int32_t i = 0; i < c->linkCount; ++i) {
        const _Link* l = c->links[i];
        if (isLigandPoint(otherEnd(l, c)) || !l->rings) continue;
        for (int32_t r = 0; r < l->rings->count; ++r) {
            _Cycle* ring = l->rings->cycles[r];
            std::vector<_Center*> centres;
            GetCycleCentersVector(ring, &centres);
            int placed = 0;
            for (const _Center* x : centres)
                if (x->serial != kUnplaced) ++placed;
            int kind = -1;
            _Link* first = nullptr;
            _Link* last = nullptr;
            int bothPlaced = 0;
            for (int32_t k = 0; ring->links && k < ring->links->count; ++k) {
                _Link* rl = ring->links->links[k];
                if (rl->a && rl->b && rl->a->serial != kUnplaced && rl->b->serial != kUnplaced) {
                    if (!first) first = rl;
                    last = rl;
                    ++bothPlaced;
                }
            }
            if (placed == 0) kind = 0;
            else if (placed == 2 && bothPlaced >= 1) kind = 2;
            else if (placed == 3 && centres.size() >= 4 && bothPlaced >= 2) kind = 3;
            if (kind < 0) continue;
            if (kind > chosenKind || (kind == chosenKind && centres.size() > chosenSize)) {
                chosen = ring;
                chosenKind = kind;
                chosenSize = centres.size();
                linkA = first;
                linkB = last;
            }
        }
    }
    const double* tmpl = nullptr;
    if (!chosen || !GetRingTemplate(chosen, &tmpl)) return 0;
    std::vector<_Center*> ring;
    GetCycleCentersVector(chosen, &ring);
    const size_t n = ring.size();
    // A ring written in Kekule form whose centres are not all typed
    // trigonal yet (the S of a thiophene, the NH of a pyrrole) is flat in
    // the finished structure all the same, as its lower-case form is.
    if (RingWillBeAromatic(chosen)) tmpl = kPlanar[n - 3];
    auto rotateUntil = [&](size_t leading) {
        for (size_t turn = 0; turn < n; ++turn) {
            bool ok = true;
            for (size_t i = 0; i < leading; ++i)
                if (ring[i]->serial == kUnplaced) ok = false;
            if (ok) return true;
            std::rotate(ring.begin(), ring.begin() + 1, ring.end());
        }
        return false;
    };
    double matrix[16], p[3];
    if (chosenKind == 0) {
        while (ring[0] != c) std::rotate(ring.begin(), ring.begin() + 1, ring.end());
        if (from) GetTransform(f, q, tmpl, matrix);
        else V_EmLoadIdentityd(matrix);
        for (size_t i = 0; i < n; ++i) {
            V_Trans34d(point(tmpl, static_cast<int>(i) + 1), matrix, p);
            place(ring[i], p);
            ring[i]->serial = kFromTemplate;
        }
        // The entry centre stays where the transform put it, on the line
        // of the bond from the chain.
        std::vector<bool> movable(n, true);
        movable[0] = false;
        FitRingBondLengths(ring, movable);
        if (from) {
            _Link* link = nullptr;
            for (int32_t i = 0; i < c->linkCount && !link; ++i)
                if (otherEnd(c->links[i], c) == from) link = c->links[i];
            if (link) {
                double standard = 0.0;
                findBondLength(from->atomicNumber, 1, c->atomicNumber, 1, link->order, &standard);
                std::vector<_Center*> list;
                list.push_back(from);
                list.insert(list.end(), ring.begin(), ring.end());
                TranslateBond(from, c, standard - GetCenterDistance(from, c), list);
            }
        }
        return 1;
    }
    size_t leading = chosenKind == 2 ? 2 : 3;
    if (!rotateUntil(leading)) return 0;
    _Center* forward = nullptr;
    if (chosenKind == 2) {
        GetLinkedTransform(chosen, linkB, tmpl, matrix);
        forward = linkB->b;
    } else {
        forward = GetDoubleLinkedTransform(linkA, linkB, tmpl, matrix);
    }
    bool forwards = chosenKind == 2 ? ring[0] == forward : ring[2] == forward;
    std::vector<bool> isNew(n, false);
    std::vector<_Center*> placedNow;
    for (size_t i = leading; i < n; ++i) {
        const size_t at = forwards ? i : n - 1 - (i - leading);
        V_Trans34d(point(tmpl, static_cast<int>(i) + 1), matrix, p);
        place(ring[at], p);
        ring[at]->serial = kFromTemplate;
        isNew[at] = true;
        placedNow.push_back(ring[at]);
    }
    if (chosenKind == 2) HonourFusionMarks(linkB, placedNow);
    if (chosenKind == 3) turnOffPlacedCentres(linkA, linkB, placedNow);
    FitRingBondLengths(ring, isNew);
    turnFusionSubstituents(ring, isNew);
    return 1;
}

void CSmilesReader::GrowXYZ(_Center* from, _Center* c) {
    if (CenterIsInCycle(c) && GrowRingXYZ(from, c)) return;
    if (from) {
        GrowNeighbor(from, c);
        return;
    }
    c->x = c->y = c->z = 0.0;
    c->serial = kVisited;
}

void CSmilesReader::WalkXYZ(_Molecule* molecule, _Center* from, _Center* c) {
    // An explicit stack in place of recursion: a chain of many thousand
    // atoms must not exhaust the thread's stack. Each frame resumes at the
    // next link of its centre, as the recursive walk would; where branches
    // were placed at once, the largest is walked first, so that the smaller
    // ones grow beside the placed main chain.
    struct Frame {
        _Center* centre;
        int32_t next;
        _Center* first;
    };
    (void)molecule;
    std::vector<Frame> stack;
    auto enter = [&](_Center* f, _Center* x) {
        if (x->serial == kUnplaced) GrowXYZ(f, x);
        x->serial = kVisited;
        stack.push_back({x, 0, placeBranches(f, x)});
    };
    enter(from, c);
    while (!stack.empty()) {
        Frame& top = stack.back();
        _Center* x = top.centre;
        _Center* e = nullptr;
        if (top.first) {
            e = top.first;
            top.first = nullptr;
        } else if (top.next < x->linkCount) {
            e = otherEnd(x->links[top.next++], x);
        } else {
            stack.pop_back();
            continue;
        }
        if (!e || isLigandPoint(e) || e->serial == kVisited) continue;
        enter(x, e);
    }
}

void CSmilesReader::GenerateXYZ(_Molecule* molecule) {
    _Structure* s = molecule->main;
    if (!s || s->centreCount == 0) return;
    for (int32_t i = 0; i < s->centreCount; ++i) s->centres[i]->serial = kUnplaced;
    PredictFinishedOrders(molecule);
    for (int32_t i = -1; i < s->centreCount; ++i) {
        if (i < 0 && (walkStart_ < 0 || walkStart_ >= s->centreCount)) continue;
        _Center* c = s->centres[i < 0 ? walkStart_ : i];
        if (c->geometry != kGeometryLigandPoint && c->serial == kUnplaced) WalkXYZ(molecule, nullptr, c);
    }
    UpdateLigandCoords(s);
    orientLinks(s);
}

// ================================================================ drawings

void CSmilesReader::PseudoZWalk(_Center* start, double z) {
    // Depth first in link order, with an explicit stack (long chains).
    struct Frame {
        _Center* centre;
        double z;
        int32_t next;
    };
    start->z = z;
    start->visit = 1;
    std::vector<Frame> stack{{start, z, 0}};
    while (!stack.empty()) {
        Frame& top = stack.back();
        _Center* c = top.centre;
        if (top.next >= c->linkCount) {
            stack.pop_back();
            continue;
        }
        const _Link* l = c->links[top.next++];
        _Center* e = otherEnd(l, c);
        if (!e || e->visit) continue;
        double next = top.z;
        bool first = l->a == c;
        if ((l->wedge == 1 && first) || (l->wedge == 2 && !first)) next += 2.0;
        else if ((l->wedge == 2 && first) || (l->wedge == 1 && !first)) next -= 2.0;
        e->z = next;
        e->visit = 1;
        stack.push_back({e, next, 0});
    }
}

void CSmilesReader::LoadPseudoZ(_Molecule* molecule) {
    _Structure* s = molecule->main;
    for (int32_t i = 0; i < s->centreCount; ++i) s->centres[i]->visit = 0;
    for (int32_t i = 0; i < s->centreCount; ++i)
        if (!s->centres[i]->visit) PseudoZWalk(s->centres[i], 0.0);
    orientLinks(s);
}

int CSmilesReader::Generate3D(_Molecule* molecule) {
    _Structure* s = molecule->main;
    if (!s) return 0;
    for (int32_t i = 0; i < s->centreCount; ++i) s->centres[i]->geometry = kGeometryNone;
    GrowCycles(molecule);
    SetAtomTypes(molecule, false);
    SetAtomTypes(molecule, true);
    LoadPseudoZ(molecule);
    GrowHydrogens(molecule);
    // The wedges decide each centre's R/S label in the pseudo-3-D drawing;
    // the built molecule is turned to match wherever its label differs.
    checkChirality(molecule);
    std::vector<int> drawn(static_cast<size_t>(s->centreCount), 0);
    for (int32_t i = 0; i < s->centreCount; ++i) {
        drawn[static_cast<size_t>(i)] = s->centres[i]->rsLabel;
        s->centres[i]->rsLabel = 0;  // no '@' marks for the walk
    }
    marked_.clear();  // nor those of a text read before
    GenerateXYZ(molecule);
    GrowHydrogens(molecule);
    checkChirality(molecule);
    uncorrected_ = 0;
    for (size_t i = 0; i < drawn.size(); ++i) {
        _Center* c = molecule->main->centres[i];
        if (drawn[i] == 0 || c->rsLabel == 0 || c->rsLabel == drawn[i]) continue;
        if (ToggleChirality(molecule, c) != 1) ++uncorrected_;
    }
    // The template build leaves a drawing the faults it leaves a text.
    RelaxGeometryFaults(molecule);
    return 0;
}
