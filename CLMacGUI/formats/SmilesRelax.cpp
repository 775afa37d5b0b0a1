// Mends the faults the greedy build of a SMILES structure can leave.
//
// GenerateXYZ places each atom from its neighbours alone. A ring that
// closes on atoms placed elsewhere (a cage, a peri-fused ring, a
// macrocycle) keeps a long closing bond, chains grown in ideal directions
// can meet farther along (heavy atoms, or hydrogens onto other atoms), and
// the puckered templates of rings of five to eight leave their double
// bonds twisted. RelaxGeometryFaults looks for such
// faults first; only a structure that has one is relaxed, in a simple
// distance model minimised by L-BFGS:
//
//   bonds          standard lengths (findBondLength, finished orders)
//   angles         1-3 distances from the ideal angle of the middle atom's
//                  geometry code, or of the small ring both bonds lie in;
//                  around a centre of five or more bonds a floor at 90 deg
//   double bonds   1-4 distances that hold each pair cis or trans: as the
//                  text's marks ask, cis for the atoms of a ring of up to
//                  eight, otherwise as built; and signed volumes of zero
//                  that hold the pairs in the bond's plane
//   stereo         signed volumes that hold centres on one side
//   contacts       a soft floor under the distance of atoms three or more
//                  bonds apart in one piece, hydrogens included
//
// Marked centres are held on the side of their marks, which also turns a
// fusion centre of a cage that the build could not give its mark; other
// centres with an R/S label as built. First every
// centre that could be a stereo centre is held as built; when the
// structure cannot be mended so (a cage that closes only with a centre the
// text left open turned inside out), the stereo centres alone. The relaxed
// coordinates are kept only when every held configuration (every mark
// that was honoured) held and fewer faults remain; otherwise the built
// coordinates stay. Structures without a fault are not touched.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <unordered_map>
#include <tuple>
#include <unordered_set>
#include <vector>

#include "CLMacGUI/model/Chirality.h"
#include "CLMacGUI/formats/SmilesReader.h"
#include "CLMacGUI/model/Molecule.h"

namespace {

using Vec = std::array<double, 3>;

// ---------------------------------------------------------------- faults
// A bond further than this from its standard length is a fault.
constexpr double kBondFault = 0.15;
// A relaxed structure whose bonds are all this near their lengths is done.
constexpr double kBondAtLength = 0.05;
// Unbonded heavy atoms nearer than this are a fault.
constexpr double kHeavyContactFault = 1.5;
// So are heavy atoms four or more bonds apart nearer than this (two
// oxygens of a sugar built 1,3-diaxial into each other, a methyl grown
// onto an amide's carbonyl), and a hydrogen three or more bonds from an
// atom nearer than kHydrogenFarFault: no relaxed structure has them.
constexpr double kHeavyFarFault = 2.2;
constexpr double kHydrogenFarFault = 1.6;
// A hydrogen nearer than this to an atom it is not bonded to is a fault:
// well inside the closest hydrogen bonds and geminal hydrogens (1.5-1.8),
// and nothing the build means (phenyls turned into each other, a branch
// grown onto a ring's hydrogen).
constexpr double kHydrogenContactFault = 1.2;
// Two bonds of a centre of at most four bonds that lie in no ring of three
// or four are a fault when they meet at less than this (degrees): a bridge
// built across a cage (adamantane at 67).
constexpr double kAngleFault = 70.0;
// A double bond whose substituents stand further than this from the plane
// (degrees of the dihedral from cis or trans) is a fault: a ring of eight
// from its puckered template can leave its double bonds twisted by 70-100,
// rings of five and six by up to 49 and 83.
constexpr double kTwistFault = 30.0;
// Rings of up to this size keep their ring atoms cis across a double bond
// unless the text's marks ask otherwise.
constexpr int kCisRing = 8;
// Double bonds of rings of up to this size get no 1-4 distances: their
// ring's angles keep the ring atoms cis.
constexpr int kTemplateRing = 6;
// Double bonds of rings of up to this size are not judged by their twist:
// the ring's angles decide it.
constexpr int kRigidRing = 4;

// ---------------------------------------------------------------- model
constexpr double kTetrahedral = 109.4712206;
constexpr double kBondWeight = 100.0;
constexpr double kAngleWeight = 20.0;
constexpr double kDoubleBondWeight = 20.0;
constexpr double kVolumeWeight = 20.0;
constexpr double kContactWeight = 10.0;
// Floors under the distance of atoms three bonds apart, and of atoms
// farther apart (heavy-heavy, heavy-hydrogen, hydrogen-hydrogen).
constexpr double kFloor14[3] = {2.5, 2.2, 1.9};
constexpr double kFloorFar[3] = {2.9, 2.5, 2.0};
// A locked centre's signed volume is held above this fraction of the
// product of its three bond lengths (0.77 at the tetrahedral angle).
constexpr double kVolumeFloor = 0.3;
// Centres flatter than this (in the same units) are not locked: their
// side is not defined.
constexpr double kFlatVolume = 0.05;
constexpr int kMaxIterations = 2000;
// A neighbourhood stops sooner: what is left is looked at again in a
// neighbourhood of its own, and a neighbourhood that still has a fault
// after this many steps is usually held by what is around it.
constexpr int kMaxLocalIterations = 200;
// The minimisation stops when no force is larger than this: bonds are then
// within 0.001 A and 1-3 distances within 0.005 A of where the forces
// balance; a tenth of it took 2.5 times the steps for the same texts.
constexpr double kGradientTolerance = 0.1;

constexpr double kPi = 3.14159265358979323846;

Vec operator-(const Vec& a, const Vec& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec operator+(const Vec& a, const Vec& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Vec operator*(double s, const Vec& a) { return {s * a[0], s * a[1], s * a[2]}; }
double dot(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec cross(const Vec& a, const Vec& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double norm(const Vec& a) { return std::sqrt(dot(a, a)); }

Vec at(const _Center* c) { return {c->x, c->y, c->z}; }

_Center* otherEnd(const _Link* l, const _Center* c) { return l->a == c ? l->b : l->a; }

bool isLigandPoint(const _Center* c) { return !c || c->geometry == kGeometryLigandPoint; }

// A link that the model treats as a bond: non-zero order, both ends atoms.
bool isModelBond(const _Link* l) { return l->order != 0 && !isLigandPoint(l->a) && !isLigandPoint(l->b); }

// A centre of more bonds than any coordination (a hub written with hundreds
// of branches): pieces through it are left as built.
bool crowdedCentre(const _Center* c) {
    constexpr int kMostBonds = 12;
    int bonds = 0;
    for (int32_t k = 0; k < c->linkCount; ++k) bonds += isModelBond(c->links[k]);
    return bonds > kMostBonds;
}

double standardLength(const _Link* l) { return SmilesBuildLength(l); }

// 0 heavy-heavy, 1 one hydrogen, 2 two hydrogens.
int hydrogenCount(const _Center* a, const _Center* b) { return (a->atomicNumber <= 1) + (b->atomicNumber <= 1); }

// Points sorted into cubic cells of one size: the points within that
// distance of a place lie in its cell or the 26 around it.
class Cells {
public:
    Cells(const std::vector<Vec>& p, double size) : size_(size) {
        members_.reserve(p.size());
        for (size_t i = 0; i < p.size(); ++i) members_[keyOf(p[i], 0, 0, 0)].push_back(static_cast<int>(i));
    }
    // Calls visit(j) for every point of the cells around v.
    template <class Visit>
    void around(const Vec& v, Visit visit) const {
        const int64_t cx = cellOf(v[0]), cy = cellOf(v[1]), cz = cellOf(v[2]);
        for (int64_t dx = -1; dx <= 1; ++dx)
            for (int64_t dy = -1; dy <= 1; ++dy)
                for (int64_t dz = -1; dz <= 1; ++dz) {
                    auto found = members_.find(keyOf(cx + dx, cy + dy, cz + dz));
                    if (found == members_.end()) continue;
                    for (int j : found->second) visit(j);
                }
    }

private:
    int64_t cellOf(double c) const { return static_cast<int64_t>(std::floor(c / size_)); }
    static uint64_t keyOf(int64_t x, int64_t y, int64_t z) {
        return (static_cast<uint64_t>(x) & 0x1FFFFF) << 42 | (static_cast<uint64_t>(y) & 0x1FFFFF) << 21 |
               (static_cast<uint64_t>(z) & 0x1FFFFF);
    }
    uint64_t keyOf(const Vec& v, int64_t dx, int64_t dy, int64_t dz) const {
        return keyOf(cellOf(v[0]) + dx, cellOf(v[1]) + dy, cellOf(v[2]) + dz);
    }
    double size_;
    std::unordered_map<uint64_t, std::vector<int>> members_;
};

// Calls visit(i, j, distance) once for every pair of points nearer than
// `cutoff`, through a grid of cells of that size.
template <class Visit>
void forNearPairs(const std::vector<Vec>& p, double cutoff, Visit visit) {
    const Cells cells(p, cutoff);
    for (size_t i = 0; i < p.size(); ++i)
        cells.around(p[i], [&](int j) {
            if (j <= static_cast<int>(i)) return;
            const double d = norm(p[static_cast<size_t>(j)] - p[i]);
            if (d < cutoff) visit(static_cast<int>(i), j, d);
        });
}

// Which faults count: all of them, or (a neighbourhood relaxed with the
// rest held) those that touch an atom that may move. A neighbourhood is
// one piece, whatever links its borders cut.
struct FaultScope {
    const std::unordered_set<const _Center*>* movable = nullptr;
    bool counts(const _Center* a, const _Center* b) const {
        return movable == nullptr || movable->count(a) != 0 || movable->count(b) != 0;
    }
};

// The largest distance of a bond from its standard length.
double largestBondDeviation(_Structure* s, const FaultScope& scope) {
    double largest = 0.0;
    for (int32_t i = 0; i < s->linkCount; ++i) {
        const _Link* l = s->links[i];
        if (isModelBond(l) && scope.counts(l->a, l->b))
            largest = std::fmax(largest, std::fabs(GetCenterDistance(l->a, l->b) - standardLength(l)));
    }
    return largest;
}

// The connected piece of every centre of the structure, in centre order
// (every piece is still built about the origin: pieces may overlap).
std::vector<int> pieceOfCentres(_Structure* s) {
    std::unordered_map<const _Center*, int> index;
    for (int32_t i = 0; i < s->centreCount; ++i) index[s->centres[i]] = i;
    std::vector<int> parent(static_cast<size_t>(s->centreCount));
    for (size_t i = 0; i < parent.size(); ++i) parent[i] = static_cast<int>(i);
    auto root = [&parent](int x) {
        while (parent[static_cast<size_t>(x)] != x) {
            int& up = parent[static_cast<size_t>(x)];
            up = parent[static_cast<size_t>(up)];  // halve the path
            x = up;
        }
        return x;
    };
    for (int32_t k = 0; k < s->linkCount; ++k) {
        const _Link* l = s->links[k];
        auto a = index.find(l->a), b = index.find(l->b);
        if (a != index.end() && b != index.end()) parent[static_cast<size_t>(root(a->second))] = root(b->second);
    }
    for (size_t i = 0; i < parent.size(); ++i) parent[i] = root(static_cast<int>(i));
    return parent;
}

// Whether a and b, two neighbours of c, lie in a ring of three or four
// with it: bonded, or with a common neighbour besides c.
bool inSmallRingWith(const _Center* c, const _Center* a, const _Center* b) {
    if (isBonded(a, b)) return true;
    for (int32_t i = 0; i < a->linkCount; ++i) {
        const _Center* e = otherEnd(a->links[i], a);
        if (e && e != c && isBonded(e, b)) return true;
    }
    return false;
}

// Calls visit(c, c) for every pair of bonds of a centre c of two to four
// bonds that meet far below any ideal angle.
template <class Visit>
void forNarrowAngles(_Structure* s, Visit visit) {
    const double widest = std::cos(kAngleFault * kPi / 180.0);
    for (int32_t i = 0; i < s->centreCount; ++i) {
        const _Center* c = s->centres[i];
        if (isLigandPoint(c)) continue;
        std::vector<const _Center*> nb;
        for (int32_t k = 0; k < c->linkCount; ++k)
            if (isModelBond(c->links[k])) nb.push_back(otherEnd(c->links[k], c));
        if (nb.size() > 4) continue;
        for (size_t a = 0; a < nb.size(); ++a)
            for (size_t b = a + 1; b < nb.size(); ++b) {
                const Vec u = at(nb[a]) - at(c), v = at(nb[b]) - at(c);
                const double lengths = norm(u) * norm(v);
                if (lengths > 0.0 && dot(u, v) > widest * lengths && !inSmallRingWith(c, nb[a], nb[b])) visit(c, c);
            }
    }
}

int countNarrowAngles(_Structure* s, const FaultScope& scope) {
    int narrow = 0;
    forNarrowAngles(s, [&](const _Center* a, const _Center* b) { narrow += scope.counts(a, b); });
    return narrow;
}

double dihedralDegrees(const Vec& p, const Vec& a, const Vec& b, const Vec& q);

// Whether neither end of the double bond l carries another double or
// triple bond (an azide's or allene's dihedral means nothing).
bool noCumulatedEnd(const _Link* l) {
    for (const _Center* end : {l->a, l->b})
        for (int32_t k = 0; k < end->linkCount; ++k)
            if (end->links[k] != l && end->links[k]->order >= 2 && end->links[k]->order <= 4) return false;
    return true;
}

// Whether the double bond l can be judged by its substituents' dihedral:
// no cumulated end and no ring of four or fewer, whose angles decide its
// shape.
bool judgedByDihedral(const _Link* l) {
    if (!noCumulatedEnd(l)) return false;
    for (int32_t r = 0; l->rings && r < l->rings->count; ++r)
        if (l->rings->cycles[r]->links && l->rings->cycles[r]->links->count <= kRigidRing) return false;
    return true;
}

// Calls visit(a, b) for every double bond a=b of a chain or of a ring of
// seven or more with a substituent pair twisted far out of the plane.
template <class Visit>
void forTwistedDoubleBonds(_Structure* s, Visit visit) {
    for (int32_t i = 0; i < s->linkCount; ++i) {
        const _Link* l = s->links[i];
        if (l->order != 2 || !isModelBond(l) || !judgedByDihedral(l)) continue;
        bool found = false;
        for (int32_t j = 0; j < l->a->linkCount && !found; ++j) {
            const _Link* lp = l->a->links[j];
            if (lp == l || !isModelBond(lp)) continue;
            for (int32_t k = 0; k < l->b->linkCount && !found; ++k) {
                const _Link* lq = l->b->links[k];
                if (lq == l || !isModelBond(lq)) continue;
                const double d = std::fabs(dihedralDegrees(at(otherEnd(lp, l->a)), at(l->a), at(l->b),
                                                           at(otherEnd(lq, l->b))));
                found = d > kTwistFault && d < 180.0 - kTwistFault;
            }
        }
        if (found) visit(l->a, l->b);
    }
}

// The bonds between a and b when fewer than `limit`, else limit.
int bondsBetween(const _Center* a, const _Center* b, int limit) {
    std::vector<std::pair<const _Center*, int>> reached{{a, 0}};
    for (size_t next = 0; next < reached.size(); ++next) {
        const auto [x, depth] = reached[next];
        if (x == b) return depth;
        if (depth + 1 >= limit) continue;
        for (int32_t k = 0; k < x->linkCount; ++k) {
            const _Center* e = otherEnd(x->links[k], x);
            if (!e) continue;
            bool seen = false;
            for (const auto& r : reached) seen = seen || r.first == e;
            if (!seen) reached.push_back({e, depth + 1});
        }
    }
    return limit;
}

// Calls visit(a, b) for every fault of the structure as it stands, with
// the atoms it lies at: bonds far from their standard length, bonds
// meeting at far too narrow an angle (a, b the centre), twisted double
// bonds, and unbonded atoms of one piece that nearly meet (heavy atoms, or
// a hydrogen and any atom). With `onePiece` every centre counts as one
// piece (a neighbourhood cut from a larger one).
template <class Visit>
void forEachContact(const _Structure* s, bool onePiece, Visit visit, bool skipCrowded = false);

template <class Visit>
void forEachFault(_Structure* s, bool onePiece, Visit visit) {
    forNarrowAngles(s, visit);
    forTwistedDoubleBonds(s, visit);
    for (int32_t i = 0; i < s->linkCount; ++i) {
        const _Link* l = s->links[i];
        if (isModelBond(l) && std::fabs(GetCenterDistance(l->a, l->b) - standardLength(l)) > kBondFault)
            visit(l->a, l->b);
    }
    forEachContact(s, onePiece, visit);
}

// Calls visit(a, b) for every pair of unbonded atoms of one piece that
// nearly meet: heavy atoms nearer than kHeavyContactFault, or than
// kHeavyFarFault four or more bonds apart; a hydrogen and an atom nearer
// than kHydrogenContactFault, or than kHydrogenFarFault three or more
// bonds apart.
// With skipCrowded, pieces through a crowded centre are passed over, as
// the relaxation leaves them (their pairs' bond counts cost the square of
// the centre's branches).
template <class Visit>
void forEachContact(const _Structure* s, bool onePiece, Visit visit, bool skipCrowded) {
    // Atoms of different pieces are no fault, and every piece is still built
    // about the origin: the pairs are looked for piece by piece (one search
    // over thousands of overlapping ions would be quadratic).
    const std::vector<int> piece = onePiece ? std::vector<int>(static_cast<size_t>(s->centreCount), 0)
                                            : pieceOfCentres(const_cast<_Structure*>(s));
    std::vector<int32_t> atoms;
    for (int32_t i = 0; i < s->centreCount; ++i)
        if (!isLigandPoint(s->centres[i])) atoms.push_back(i);
    std::stable_sort(atoms.begin(), atoms.end(), [&piece](int32_t a, int32_t b) {
        return piece[static_cast<size_t>(a)] < piece[static_cast<size_t>(b)];
    });
    std::vector<Vec> p;
    for (size_t begin = 0; begin < atoms.size();) {
        size_t end = begin;
        const int here = piece[static_cast<size_t>(atoms[begin])];
        p.clear();
        bool crowded = false;
        for (; end < atoms.size() && piece[static_cast<size_t>(atoms[end])] == here; ++end) {
            p.push_back(at(s->centres[atoms[end]]));
            crowded = crowded || (skipCrowded && crowdedCentre(s->centres[atoms[end]]));
        }
        if (crowded) {
            begin = end;
            continue;
        }
        forNearPairs(p, kHeavyFarFault, [&](int i, int j, double d) {
            const _Center* a = s->centres[atoms[begin + static_cast<size_t>(i)]];
            const _Center* b = s->centres[atoms[begin + static_cast<size_t>(j)]];
            const bool hydrogen = hydrogenCount(a, b) > 0;
            if (isBonded(a, b) || d >= (hydrogen ? kHydrogenFarFault : kHeavyFarFault)) return;
            if (d < (hydrogen ? kHydrogenContactFault : kHeavyContactFault) ||
                bondsBetween(a, b, hydrogen ? 3 : 4) >= (hydrogen ? 3 : 4))
                visit(a, b);
        });
        begin = end;
    }
}

int countFaults(_Structure* s, const FaultScope& scope) {
    int faults = 0;
    forEachFault(s, scope.movable != nullptr, [&](const _Center* a, const _Center* b) { faults += scope.counts(a, b); });
    return faults;
}

// ---------------------------------------------------------------- the model

struct DistanceTerm {
    int i, j;
    double target;  // angstrom
    double weight;
};

// Holds the signed volume of (a - c, b - c, d - c) on the side `sign`.
struct VolumeTerm {
    int centre, a, b, d;
    double sign;    // +1 or -1: the side to hold
    double floor;   // angstrom^3
    bool mustHold;  // the relaxed structure is refused when off its side
};

// Holds P, A, B, Q of a double bond A=B with substituents P and Q in one
// plane: their signed volume at zero.
struct PlaneTerm {
    int p, a, b, q;
};

// Holds a linear centre x on the line of its neighbours a and b, at the
// fraction `along` of the way from a: quadratic in the bend, where the 1-3
// distance of a straight angle barely grows (a 6-degree bend costs under
// 0.01 A), so that contacts could bend a nitrile.
struct LineTerm {
    int a, x, b;
    double along;
};

// A pair P-A=B-Q of a double bond, cis or trans as built.
struct DoubleBondPair {
    int p, a, b, q;
    bool cis;
};

// A centre x marked '@' or '@@' in the text, its first neighbour v in the
// mark's order and the others a, b, d: seen from v, a, b, d turn
// anticlockwise for '@', which puts them on the negative side of the
// volume (a - x) . ((b - x) x (d - x)), and of the same volume taken from
// v, which holds the side without regard to where x lies.
struct MarkSide {
    const _Center* centre;
    const _Center* view;
    const _Center* a;
    const _Center* b;
    const _Center* d;
    double sign;    // -1 for '@', +1 for '@@'
    bool honoured;  // built as marked: the relaxation must keep it so
};

struct RelaxModel {
    std::vector<_Center*> atoms;
    std::unordered_map<const _Center*, int> index;
    std::vector<int> piece;                                // connected piece of each atom
    std::vector<std::vector<std::pair<int, int>>> within;  // atoms within 3 bonds: (atom, bonds), sorted
    std::vector<std::vector<int>> bonded;                  // neighbours by bonds of non-zero order
    std::vector<DistanceTerm> distances;                   // bonds and double bonds, held at their targets
    std::vector<DistanceTerm> angles;                      // 1-3 distances, held at their targets
    std::vector<DistanceTerm> floors;                      // held at least at their targets
    std::vector<VolumeTerm> volumes;
    std::vector<PlaneTerm> planes;
    std::vector<LineTerm> lines;
    std::vector<DoubleBondPair> doubleBonds;
    std::vector<char> held;  // 1: the atom stays where it is (outside the neighbourhood relaxed)
    bool local = false;      // a neighbourhood cut from a large piece
    bool bondValueMarks = false;  // the text's cis/trans marks are values of the bond (older keys)
};

// Whether every bonded neighbour of c is an atom of the model: a centre on
// the border of a neighbourhood gets no terms of its own (they would hold
// only atoms that stay).
bool neighboursInModel(const RelaxModel& m, const _Center* c) {
    for (int32_t i = 0; i < c->linkCount; ++i)
        if (isModelBond(c->links[i]) && m.index.count(otherEnd(c->links[i], c)) == 0) return false;
    return true;
}

// The model's bonded neighbours of a centre, with their links.
std::vector<std::pair<_Link*, _Center*>> modelNeighbours(const _Center* c) {
    std::vector<std::pair<_Link*, _Center*>> out;
    for (int32_t i = 0; i < c->linkCount; ++i)
        if (isModelBond(c->links[i])) out.push_back({c->links[i], otherEnd(c->links[i], c)});
    return out;
}

// Size of the smallest ring through the bonds x-a and x-b (a path from a
// to b that avoids x), 0 when there is none of at most kLargestRingAngle
// atoms. Rings a perception leaves out (the sixth face of a cube) count.
int smallestRingThrough(const RelaxModel& m, int x, int a, int b) {
    constexpr int kLargestRingAngle = 6;
    std::vector<std::pair<int, int>> reached{{a, 0}};  // (atom, bonds from a)
    for (size_t next = 0; next < reached.size(); ++next) {
        const auto [y, depth] = reached[next];
        if (y == b) return depth + 2;
        if (depth + 2 >= kLargestRingAngle) continue;
        for (int e : m.bonded[static_cast<size_t>(y)]) {
            if (e == x) continue;
            bool seen = false;
            for (const auto& r : reached) seen = seen || r.first == e;
            if (!seen) reached.push_back({e, depth + 1});
        }
    }
    return 0;
}

double distanceAcross(double a, double b, double angleDegrees) {
    return std::sqrt(std::fmax(0.0, a * a + b * b - 2.0 * a * b * std::cos(angleDegrees * kPi / 180.0)));
}

// The ideal angle of a small ring at a centre, 0 when the ring sets none.
double ringAngle(int size, bool trigonal) {
    if (size == 4) return 90.0;
    if (size == 5) return trigonal ? 108.0 : 105.0;
    if (size == 6 && trigonal) return 120.0;
    return 0.0;
}

// The 1-3 distances around centre x: each pair of its bonds at the angle
// of the smallest ring of four to six atoms through both, else at the
// ideal angle of the centre's geometry code; a centre of five or six bonds
// only keeps its neighbours at least 90 degrees apart, a linear centre is
// also held on the line of its neighbours.
void addAngleTerms(RelaxModel* m, int x) {
    const _Center* c = m->atoms[static_cast<size_t>(x)];
    const auto nb = modelNeighbours(c);
    const size_t n = nb.size();
    if (n < 2 || !neighboursInModel(*m, c)) return;
    const bool crowded = n >= 5 || c->geometry == kGeometryFive || c->geometry == kGeometryOctahedral;
    const bool linear = c->geometry == kGeometryLinear && n == 2;
    const bool trigonal = c->geometry == kGeometryTrigonal && n <= 3;
    struct Angle {
        size_t a, b;
        double degrees;  // 0 until assigned
    };
    std::vector<Angle> angles;
    double assignedSum = 0.0, assignedCosines = 0.0;
    int assigned = 0;
    for (size_t a = 0; a < n; ++a)
        for (size_t b = a + 1; b < n; ++b) {
            const int ring = smallestRingThrough(*m, x, m->index.at(nb[a].second), m->index.at(nb[b].second));
            if (ring == 3) continue;  // the two ends are bonded
            const double degrees = crowded || linear ? 0.0 : ringAngle(ring, trigonal);
            if (degrees > 0.0) {
                assignedSum += degrees;
                assignedCosines += std::cos(degrees * kPi / 180.0);
                ++assigned;
            }
            angles.push_back({a, b, degrees});
        }
    const int open = static_cast<int>(angles.size()) - assigned;
    // The angles no ring sets share what the ring angles leave: a trigonal
    // centre's three angles make 360 degrees, a tetrahedral centre's six
    // cosines sum to -2.
    double rest = kTetrahedral;
    if (linear) rest = 180.0;
    else if (trigonal) rest = n == 3 && open > 0 ? (360.0 - assignedSum) / open : 120.0;
    else if (n == 4 && open > 0)
        rest = std::acos(std::fmax(-1.0, std::fmin(1.0, (-2.0 - assignedCosines) / open))) * 180.0 / kPi;
    rest = std::fmax(90.0, std::fmin(180.0, rest));
    // A cage corner: rings set the three angles between three bonds, and
    // the fourth bond points away from the sum S of their directions u,
    // at cos = -(u . S) / |S| to each.
    std::vector<double> awayFromRings;
    if (n == 4 && assigned == 3) {
        std::vector<int> inRingAngles(n, 0);
        std::vector<double> dotSum(n, 1.0);  // u_i . S
        double sumSquared = 3.0;             // |S|^2
        for (const Angle& g : angles) {
            if (g.degrees <= 0.0) continue;
            const double c = std::cos(g.degrees * kPi / 180.0);
            ++inRingAngles[g.a], ++inRingAngles[g.b];
            dotSum[g.a] += c, dotSum[g.b] += c;
            sumSquared += 2.0 * c;
        }
        if (sumSquared > 1e-6 && std::count(inRingAngles.begin(), inRingAngles.end(), 2) == 3)
            for (size_t k = 0; k < n; ++k) {
                const double c = inRingAngles[k] ? -dotSum[k] / std::sqrt(sumSquared) : -1.0;
                awayFromRings.push_back(std::acos(std::fmax(-1.0, std::fmin(1.0, c))) * 180.0 / kPi);
            }
    }
    for (const Angle& g : angles) {
        const double la = standardLength(nb[g.a].first), lb = standardLength(nb[g.b].first);
        const int i = m->index.at(nb[g.a].second), j = m->index.at(nb[g.b].second);
        if (linear && la + lb > 0.0) m->lines.push_back({i, x, j, la / (la + lb)});
        if (crowded) {
            m->floors.push_back({i, j, distanceAcross(la, lb, 90.0), kAngleWeight});
            continue;
        }
        double degrees = g.degrees > 0.0 ? g.degrees : rest;
        // An open angle of a cage corner lies between the fourth bond (180
        // degrees from itself) and a ring bond.
        if (g.degrees <= 0.0 && !awayFromRings.empty())
            degrees = std::fmin(awayFromRings[g.a], awayFromRings[g.b]);
        m->angles.push_back({i, j, distanceAcross(la, lb, degrees), kAngleWeight});
    }
}

// Holds a centre of three or four bonds on the side it was built on
// (unless it was built flat, when it has no side).
void holdAsBuilt(RelaxModel* m, int x) {
    const _Center* c = m->atoms[static_cast<size_t>(x)];
    const auto nb = modelNeighbours(c);
    if ((nb.size() != 3 && nb.size() != 4) || !neighboursInModel(*m, c)) return;
    const Vec o = at(c);
    const double volume = dot(at(nb[0].second) - o, cross(at(nb[1].second) - o, at(nb[2].second) - o));
    const double scale = standardLength(nb[0].first) * standardLength(nb[1].first) * standardLength(nb[2].first);
    if (std::fabs(volume) < kFlatVolume * scale) return;
    m->volumes.push_back({x, m->index.at(nb[0].second), m->index.at(nb[1].second), m->index.at(nb[2].second),
                          volume > 0.0 ? 1.0 : -1.0, kVolumeFloor * scale, true});
}

// Holds a marked centre on the side of its mark.
void holdAsMarked(RelaxModel* m, const MarkSide& side) {
    auto found = [m](const _Center* c) {
        auto i = m->index.find(c);
        return i == m->index.end() ? -1 : i->second;
    };
    const int x = found(side.centre), v = found(side.view), a = found(side.a), b = found(side.b),
              d = found(side.d);
    if (x < 0 || v < 0 || a < 0 || b < 0 || d < 0) return;
    double scale = 1.0;
    for (const _Center* e : {side.a, side.b, side.d}) {
        const _Link* l = GetLink(side.centre, e);
        scale *= l ? standardLength(l) : 1.0;
    }
    // The tetrahedron of the four neighbours has four times the volume.
    m->volumes.push_back({x, a, b, d, side.sign, kVolumeFloor * scale, side.honoured});
    m->volumes.push_back({v, a, b, d, side.sign, 4.0 * kVolumeFloor * scale, side.honoured});
}

double dihedralDegrees(const Vec& p, const Vec& a, const Vec& b, const Vec& q) {
    const Vec b1 = a - p, b2 = b - a, b3 = q - b;
    const Vec n1 = cross(b1, b2), n2 = cross(b2, b3);
    const double length = norm(b2);
    if (length == 0.0) return 0.0;
    const Vec mid = cross(n1, (1.0 / length) * b2);
    return std::atan2(dot(mid, n2), dot(n1, n2)) * 180.0 / kPi;
}

// Whether the bonds lp and lq lie with the double bond l in one ring of at
// most kCisRing atoms.
bool inCisRing(const _Link* l, const _Link* lp, const _Link* lq) {
    for (int32_t r = 0; l->rings && r < l->rings->count; ++r) {
        const LinkPtrArray* ring = l->rings->cycles[r]->links;
        if (!ring || ring->count > kCisRing) continue;
        const auto holds = [ring](const _Link* x) { return std::find(ring->links, ring->links + ring->count, x) != ring->links + ring->count; };
        if (holds(lp) && holds(lq)) return true;
    }
    return false;
}

// Whether P-A=B-Q (bonds lp, lq) is to be cis: as the text's marks ask
// where both ends carry one (read as the double-bond rotation reads them);
// cis for the ring atoms of a ring of at most kCisRing (and so trans for
// the other substituents); otherwise as built, with *open set: the text
// leaves the configuration open.
bool wantedCis(const RelaxModel& m, const _Link* l, const _Link* lp, const _Link* lq, double builtDegrees, bool* open) {
    *open = false;
    const _Link* ma = CSmilesReader::MarkedLink(l->a, l);
    const _Link* mb = CSmilesReader::MarkedLink(l->b, l);
    if (ma && mb) return CSmilesReader::MarksMakeCis(l, ma, mb, m.bondValueMarks) == ((lp == ma) == (lq == mb));
    for (const auto& [ra, ea] : modelNeighbours(l->a)) {
        if (ra == l) continue;
        for (const auto& [rb, eb] : modelNeighbours(l->b))
            if (rb != l && eb != ea && inCisRing(l, ra, rb)) return (lp == ra) == (lq == rb);
    }
    *open = true;
    return builtDegrees < 90.0;
}

// Holds every substituent pair of a double bond in the bond's plane where
// both ends are trigonal and not cumulated (the ring angles of a ring of
// six or fewer do not: a ring can twist about its double bond); and,
// outside such rings, cis or trans as wanted, through the 1-4 distance of
// a planar ideal form (that distance alone lets a ring of seven, whose
// angles are wider than the form's, keep the bond twisted). With
// `freeOpen`, a bond whose configuration the text leaves open is only held
// flat and may turn over.
void addDoubleBondTerms(RelaxModel* m, _Link* l, bool freeOpen) {
    if (l->order != 2 || !isModelBond(l) || !neighboursInModel(*m, l->a) || !neighboursInModel(*m, l->b)) return;
    bool templateRing = false;
    for (int32_t r = 0; l->rings && r < l->rings->count; ++r)
        templateRing = templateRing || (l->rings->cycles[r]->links && l->rings->cycles[r]->links->count <= kTemplateRing);
    const bool flat = noCumulatedEnd(l) && modelNeighbours(l->a).size() <= 3 && modelNeighbours(l->b).size() <= 3;
    const double middle = standardLength(l);
    for (const auto& [lp, p] : modelNeighbours(l->a)) {
        if (lp == l) continue;
        for (const auto& [lq, q] : modelNeighbours(l->b)) {
            if (lq == l || q == p) continue;
            const int ia = m->index.at(l->a), ib = m->index.at(l->b), ip = m->index.at(p), iq = m->index.at(q);
            if (flat) m->planes.push_back({ip, ia, ib, iq});
            if (templateRing) continue;
            const double d = std::fabs(dihedralDegrees(at(p), at(l->a), at(l->b), at(q)));
            bool open = false;
            const bool cis = wantedCis(*m, l, lp, lq, d, &open);
            if (open && freeOpen) continue;
            // Planar: A at the origin, B on +x, P and Q at 120 degrees.
            const double a = standardLength(lp), b = standardLength(lq);
            const Vec pp = {-a * 0.5, a * std::sqrt(0.75), 0.0};
            const Vec pq = {middle + b * 0.5, (cis ? 1.0 : -1.0) * b * std::sqrt(0.75), 0.0};
            m->distances.push_back({ip, iq, norm(pq - pp), kDoubleBondWeight});
            m->doubleBonds.push_back({ip, ia, ib, iq, cis});
        }
    }
}

// Bonds between atoms of the model (zero-order links to real atoms keep
// their length as built and count as bonds for the contact floors).
void addBonds(RelaxModel* m, _Structure* s, std::vector<std::vector<int>>* adjacent) {
    for (int32_t k = 0; k < s->linkCount; ++k) {
        _Link* l = s->links[k];
        if (isLigandPoint(l->a) || isLigandPoint(l->b)) continue;
        const int i = m->index.at(l->a), j = m->index.at(l->b);
        const double target = l->order != 0 ? standardLength(l) : GetCenterDistance(l->a, l->b);
        m->distances.push_back({i, j, target, kBondWeight});
        (*adjacent)[static_cast<size_t>(i)].push_back(j);
        (*adjacent)[static_cast<size_t>(j)].push_back(i);
        if (l->order == 0) continue;
        m->bonded[static_cast<size_t>(i)].push_back(j);
        m->bonded[static_cast<size_t>(j)].push_back(i);
    }
}

// Pieces (one for a neighbourhood), and the atoms within three bonds of
// each atom.
void addTopology(RelaxModel* m, const std::vector<std::vector<int>>& adjacent, bool onePiece) {
    const size_t n = m->atoms.size();
    m->piece.assign(n, onePiece ? 0 : -1);
    int pieces = 0;
    for (size_t start = 0; start < n; ++start) {
        if (m->piece[start] >= 0) continue;
        std::vector<int> stack{static_cast<int>(start)};
        m->piece[start] = pieces;
        while (!stack.empty()) {
            const int x = stack.back();
            stack.pop_back();
            for (int e : adjacent[static_cast<size_t>(x)])
                if (m->piece[static_cast<size_t>(e)] < 0) m->piece[static_cast<size_t>(e)] = pieces, stack.push_back(e);
        }
        ++pieces;
    }
    m->within.assign(n, {});
    for (size_t start = 0; start < n; ++start) {
        std::vector<std::pair<int, int>>& out = m->within[start];
        out.push_back({static_cast<int>(start), 0});
        for (size_t next = 0; next < out.size(); ++next) {
            const auto [x, depth] = out[next];
            if (depth == 3) continue;
            for (int e : adjacent[static_cast<size_t>(x)]) {
                bool seen = false;
                for (const auto& w : out) seen = seen || w.first == e;
                if (!seen) out.push_back({e, depth + 1});
            }
        }
        std::sort(out.begin(), out.end());
    }
}

// Bonds between i and j when within three, else 4 (four or more).
int bondsApart(const RelaxModel& m, int i, int j) {
    const auto& w = m.within[static_cast<size_t>(i)];
    auto found = std::lower_bound(w.begin(), w.end(), std::make_pair(j, 0));
    return found != w.end() && found->first == j ? found->second : 4;
}

// Terms among atoms that are all held are constant: they go.
void dropHeldTerms(RelaxModel* m) {
    auto held = [m](std::initializer_list<int> atoms) {
        for (int i : atoms)
            if (!m->held[static_cast<size_t>(i)]) return false;
        return true;
    };
    auto drop = [](auto* terms, auto isHeld) {
        terms->erase(std::remove_if(terms->begin(), terms->end(), isHeld), terms->end());
    };
    for (auto* terms : {&m->distances, &m->angles, &m->floors})
        drop(terms, [&](const DistanceTerm& t) { return held({t.i, t.j}); });
    drop(&m->volumes, [&](const VolumeTerm& t) { return held({t.centre, t.a, t.b, t.d}); });
    drop(&m->planes, [&](const PlaneTerm& t) { return held({t.p, t.a, t.b, t.q}); });
    drop(&m->lines, [&](const LineTerm& t) { return held({t.a, t.x, t.b}); });
    drop(&m->doubleBonds, [&](const DoubleBondPair& t) { return held({t.p, t.a, t.b, t.q}); });
}

RelaxModel buildModel(_Structure* s, const std::unordered_set<const _Center*>& heldAsBuilt,
                      const std::vector<MarkSide>& marks, bool freeOpenDoubleBonds, const FaultScope& scope,
                      bool bondValueMarks) {
    RelaxModel m;
    m.bondValueMarks = bondValueMarks;
    for (int32_t i = 0; i < s->centreCount; ++i) {
        _Center* c = s->centres[i];
        if (isLigandPoint(c)) continue;
        m.index[c] = static_cast<int>(m.atoms.size());
        m.atoms.push_back(c);
        m.held.push_back(scope.movable != nullptr && scope.movable->count(c) == 0);
    }
    std::vector<std::vector<int>> adjacent(m.atoms.size());
    m.bonded.resize(m.atoms.size());
    addBonds(&m, s, &adjacent);
    m.local = scope.movable != nullptr;
    addTopology(&m, adjacent, m.local);
    for (size_t x = 0; x < m.atoms.size(); ++x) {
        addAngleTerms(&m, static_cast<int>(x));
        if (heldAsBuilt.count(m.atoms[x])) holdAsBuilt(&m, static_cast<int>(x));
    }
    for (const MarkSide& side : marks) holdAsMarked(&m, side);
    for (int32_t k = 0; k < s->linkCount; ++k) addDoubleBondTerms(&m, s->links[k], freeOpenDoubleBonds);
    if (scope.movable != nullptr) dropHeldTerms(&m);
    return m;
}

// ---------------------------------------------------------------- energy

Vec point(const std::vector<double>& x, int i) {
    const size_t k = 3 * static_cast<size_t>(i);
    return {x[k], x[k + 1], x[k + 2]};
}

// Adds v to the three slots of atom i (a gradient or a position).
void addAt(std::vector<double>* g, int i, const Vec& v) {
    const size_t k = 3 * static_cast<size_t>(i);
    (*g)[k] += v[0];
    (*g)[k + 1] += v[1];
    (*g)[k + 2] += v[2];
}

// w (d - target)^2, or only below the target when `floorOnly`.
inline __attribute__((always_inline)) double distanceEnergy(const std::vector<double>& x, const DistanceTerm& t,
                                                            bool floorOnly, std::vector<double>* g) {
    const Vec r = point(x, t.i) - point(x, t.j);
    const double d = norm(r);
    if (floorOnly && d >= t.target) return 0.0;
    const double excess = d - t.target;
    if (d > 1e-12) {
        const Vec force = (2.0 * t.weight * excess / d) * r;
        addAt(g, t.i, force);
        addAt(g, t.j, -1.0 * force);
    }
    return t.weight * excess * excess;
}

// w (floor - sign V)^2 while sign V is below the floor.
double volumeEnergy(const std::vector<double>& x, const VolumeTerm& t, std::vector<double>* g) {
    const Vec o = point(x, t.centre);
    const Vec a = point(x, t.a) - o, b = point(x, t.b) - o, d = point(x, t.d) - o;
    const double held = t.sign * dot(a, cross(b, d));
    if (held >= t.floor) return 0.0;
    const double slope = -2.0 * kVolumeWeight * (t.floor - held) * t.sign;
    const Vec ga = cross(b, d), gb = cross(d, a), gd = cross(a, b);
    addAt(g, t.a, slope * ga);
    addAt(g, t.b, slope * gb);
    addAt(g, t.d, slope * gd);
    addAt(g, t.centre, -slope * (ga + gb + gd));
    return kVolumeWeight * (t.floor - held) * (t.floor - held);
}

// w V^2 for the signed volume V of P, A, B, Q taken at A.
double planeEnergy(const std::vector<double>& x, const PlaneTerm& t, std::vector<double>* g) {
    const Vec o = point(x, t.a);
    const Vec p = point(x, t.p) - o, b = point(x, t.b) - o, q = point(x, t.q) - o;
    const double volume = dot(p, cross(b, q));
    const double slope = 2.0 * kDoubleBondWeight * volume;
    const Vec gp = cross(b, q), gb = cross(q, p), gq = cross(p, b);
    addAt(g, t.p, slope * gp);
    addAt(g, t.b, slope * gb);
    addAt(g, t.q, slope * gq);
    addAt(g, t.a, -slope * (gp + gb + gq));
    return kDoubleBondWeight * volume * volume;
}

// w |x - (a + f (b - a))|^2: the centre's distance from its place on the
// line of its neighbours.
double lineEnergy(const std::vector<double>& x, const LineTerm& t, double weight, std::vector<double>* g) {
    const Vec a = point(x, t.a);
    const Vec off = point(x, t.x) - (a + t.along * (point(x, t.b) - a));
    const Vec slope = (2.0 * weight) * off;
    addAt(g, t.x, slope);
    addAt(g, t.a, -(1.0 - t.along) * slope);
    addAt(g, t.b, -t.along * slope);
    return weight * dot(off, off);
}

// The contact floors that may act: pairs of atoms of one piece three or
// more bonds apart, found within the largest floor plus a margin of where
// the list was made, and found again once an atom has moved half the
// margin from there.
struct ContactList {
    std::vector<DistanceTerm> floors;
    std::vector<double> madeAt;  // coordinates the list was made for
};

void updateContacts(const RelaxModel& m, const std::vector<double>& x, ContactList* list) {
    constexpr double kMargin = 1.0;
    if (!list->madeAt.empty()) {
        double moved = 0.0;
        for (size_t i = 0; i < x.size(); i += 3) {
            const double dx = x[i] - list->madeAt[i], dy = x[i + 1] - list->madeAt[i + 1],
                         dz = x[i + 2] - list->madeAt[i + 2];
            const double squared = dx * dx + dy * dy + dz * dz;
            moved = squared > moved ? squared : moved;  // fmax, inline
        }
        if (moved < 0.25 * kMargin * kMargin) return;
    }
    list->madeAt = x;
    list->floors.clear();
    std::vector<Vec> p(m.atoms.size());
    for (size_t i = 0; i < p.size(); ++i) p[i] = point(x, static_cast<int>(i));
    forNearPairs(p, kFloorFar[0] + kMargin, [&](int i, int j, double) {
        if (m.piece[static_cast<size_t>(i)] != m.piece[static_cast<size_t>(j)]) return;
        if (m.held[static_cast<size_t>(i)] && m.held[static_cast<size_t>(j)]) return;
        const int apart = bondsApart(m, i, j);
        if (apart < 3) return;
        const int h = hydrogenCount(m.atoms[static_cast<size_t>(i)], m.atoms[static_cast<size_t>(j)]);
        list->floors.push_back({i, j, apart == 3 ? kFloor14[h] : kFloorFar[h], kContactWeight});
    });
}

// A loose model (bonds, double bonds and sides, the angles weak, no
// floors) lets atoms pass through each other: a centre through the plane
// of its neighbours to the side its mark asks for, a bridge built across
// a cage through to its own side.
double termEnergy(const RelaxModel& m, bool loose, const std::vector<double>& x, ContactList* contacts,
                  std::vector<double>* g) {
    constexpr double kLooseAngles = 0.05;
    std::fill(g->begin(), g->end(), 0.0);
    double e = 0.0;
    for (const DistanceTerm& t : m.distances) e += distanceEnergy(x, t, false, g);
    for (DistanceTerm t : m.angles) {
        if (loose) t.weight *= kLooseAngles;
        e += distanceEnergy(x, t, false, g);
    }
    for (const LineTerm& t : m.lines) e += lineEnergy(x, t, loose ? kLooseAngles * kBondWeight : kBondWeight, g);
    for (const VolumeTerm& t : m.volumes) e += volumeEnergy(x, t, g);
    for (const PlaneTerm& t : m.planes) e += planeEnergy(x, t, g);
    if (loose) return e;
    for (const DistanceTerm& t : m.floors) e += distanceEnergy(x, t, true, g);
    updateContacts(m, x, contacts);
    for (const DistanceTerm& t : contacts->floors) e += distanceEnergy(x, t, true, g);
    return e;
}

// The model's energy; atoms that are held feel no force.
double energy(const RelaxModel& m, bool loose, const std::vector<double>& x, ContactList* contacts,
              std::vector<double>* g) {
    const double e = termEnergy(m, loose, x, contacts, g);
    for (size_t i = 0; i < m.held.size(); ++i)
        if (m.held[i]) std::fill_n(g->begin() + static_cast<std::ptrdiff_t>(3 * i), 3, 0.0);
    return e;
}

// ---------------------------------------------------------------- L-BFGS

// Minimises the model's energy from x by limited-memory BFGS with a
// backtracking line search.
void minimise(const RelaxModel& m, bool loose, std::vector<double>* x) {
    constexpr size_t kMemory = 8;
    const size_t n = x->size();
    std::vector<double> g(n), trial(n), trialGradient(n), direction(n);
    std::vector<std::vector<double>> s, y;
    std::vector<double> rho, alpha, ds(n), dy(n);  // alpha, ds and dy: scratch of every iteration
    alpha.reserve(kMemory);
    ContactList contacts;
    double e = energy(m, loose, *x, &contacts, &g);
    const int most = m.local ? kMaxLocalIterations : kMaxIterations;
    for (int iteration = 0; iteration < most; ++iteration) {
        double largest = 0.0;
        for (double v : g) largest = std::fabs(v) > largest ? std::fabs(v) : largest;  // fmax, inline
        if (largest < kGradientTolerance) return;
        // Two-loop recursion: direction = -H g.
        direction = g;
        alpha.assign(s.size(), 0.0);
        for (size_t k = s.size(); k-- > 0;) {
            double a = 0.0;
            for (size_t i = 0; i < n; ++i) a += s[k][i] * direction[i];
            alpha[k] = rho[k] * a;
            for (size_t i = 0; i < n; ++i) direction[i] -= alpha[k] * y[k][i];
        }
        if (!s.empty()) {
            double sy = 0.0, yy = 0.0;
            for (size_t i = 0; i < n; ++i) sy += s.back()[i] * y.back()[i], yy += y.back()[i] * y.back()[i];
            for (double& v : direction) v *= sy / yy;
        } else {
            // First step: at most 0.1 A for the atom with the largest force.
            for (double& v : direction) v *= 0.1 / largest;
        }
        for (size_t k = 0; k < s.size(); ++k) {
            double b = 0.0;
            for (size_t i = 0; i < n; ++i) b += y[k][i] * direction[i];
            b *= rho[k];
            for (size_t i = 0; i < n; ++i) direction[i] += s[k][i] * (alpha[k] - b);
        }
        double slope = 0.0;
        for (size_t i = 0; i < n; ++i) slope -= g[i] * direction[i];
        if (slope >= 0.0) {  // not a descent direction: start the memory again
            s.clear(), y.clear(), rho.clear();
            for (size_t i = 0; i < n; ++i) direction[i] = g[i] * 0.1 / largest;
            slope = 0.0;
            for (size_t i = 0; i < n; ++i) slope -= g[i] * direction[i];
        }
        // Backtracking (Armijo) along x - t direction.
        double step = 1.0, trialEnergy = 0.0;
        bool moved = false;
        for (int k = 0; k < 30; ++k, step *= 0.5) {
            for (size_t i = 0; i < n; ++i) trial[i] = (*x)[i] - step * direction[i];
            trialEnergy = energy(m, loose, trial, &contacts, &trialGradient);
            if (trialEnergy <= e + 1e-4 * step * slope) {
                moved = true;
                break;
            }
        }
        if (!moved) return;
        double sy = 0.0;
        for (size_t i = 0; i < n; ++i) {
            ds[i] = trial[i] - (*x)[i];
            dy[i] = trialGradient[i] - g[i];
            sy += ds[i] * dy[i];
        }
        x->swap(trial);
        g.swap(trialGradient);
        e = trialEnergy;
        if (sy <= 1e-12) continue;
        // The oldest pair leaves the memory and its vectors become the scratch.
        if (s.size() == kMemory) {
            std::rotate(s.begin(), s.begin() + 1, s.end());
            std::rotate(y.begin(), y.begin() + 1, y.end());
            s.back().swap(ds);
            y.back().swap(dy);
            rho.erase(rho.begin());
        } else {
            s.push_back(ds);
            y.push_back(dy);
        }
        rho.push_back(1.0 / sy);
    }
}

// Every atom steps a little aside before the minimisation, each in its
// own direction (points spread over a sphere by the golden angle, so the
// result is reproducible): atoms built on one spot (a fourth bond at a
// centre typed trigonal) feel no force apart, and a flat build (a large
// ring grown atom by atom as a planar zigzag) is a saddle of the model
// that the minimiser would not leave.
void nudgeAtoms(const RelaxModel& m, std::vector<double>* x) {
    constexpr double kStep = 0.1, kGoldenAngle = 2.399963229728653;
    const size_t n = x->size() / 3;
    for (size_t i = 0; i < n; ++i) {
        if (m.held[i]) continue;
        const double z = 1.0 - 2.0 * (static_cast<double>(i) + 0.5) / static_cast<double>(n);
        const double r = std::sqrt(std::fmax(0.0, 1.0 - z * z)), turn = kGoldenAngle * static_cast<double>(i);
        addAt(x, static_cast<int>(i), {kStep * r * std::cos(turn), kStep * r * std::sin(turn), kStep * z});
    }
}

// A centre whose configuration could matter: four bonds with at most one
// hydrogen among them (a CH2 turned inside out is the same structure).
bool mayBeStereoCentre(const _Center* c) {
    if (isLigandPoint(c)) return false;
    const auto nb = modelNeighbours(c);
    int hydrogens = 0;
    for (const auto& e : nb) hydrogens += e.second->atomicNumber == 1;
    return nb.size() == 4 && hydrogens <= 1;
}

std::vector<double> coordinates(const std::vector<_Center*>& atoms) {
    std::vector<double> x;
    x.reserve(3 * atoms.size());
    for (const _Center* c : atoms) x.insert(x.end(), {c->x, c->y, c->z});
    return x;
}

void place(const std::vector<_Center*>& atoms, const std::vector<double>& x) {
    for (size_t i = 0; i < atoms.size(); ++i) {
        atoms[i]->x = x[3 * i];
        atoms[i]->y = x[3 * i + 1];
        atoms[i]->z = x[3 * i + 2];
    }
}

// ---------------------------------------------------------------- checks

double signedVolume(const std::vector<double>& x, const VolumeTerm& t) {
    const Vec o = point(x, t.centre);
    return dot(point(x, t.a) - o, cross(point(x, t.b) - o, point(x, t.d) - o));
}

// Every locked centre on its side, every double-bond pair cis or trans as
// built.
bool configurationsKept(const RelaxModel& m, const std::vector<double>& x) {
    for (const VolumeTerm& t : m.volumes)
        if (t.mustHold && t.sign * signedVolume(x, t) <= 0.0) return false;
    for (const DoubleBondPair& d : m.doubleBonds) {
        const double angle = std::fabs(dihedralDegrees(point(x, d.p), point(x, d.a), point(x, d.b), point(x, d.q)));
        if ((angle < 90.0) != d.cis) return false;
    }
    return true;
}

// One connected piece of a structure (ligand points included) as a
// structure of its own: the relaxation of a piece never reads another, so
// the pieces of a text of many are relaxed one by one, and only those with
// a fault. The arrays are the piece's own; the records are the structure's.
struct PieceView {
    std::vector<_Center*> centres;
    std::vector<_Link*> links;
    _Structure view{};
    void seal() {
        view.centres = centres.data();
        view.centreCount = static_cast<int32_t>(centres.size());
        view.links = links.data();
        view.linkCount = static_cast<int32_t>(links.size());
    }
};

std::vector<PieceView> splitPieces(_Structure* s) {
    const std::vector<int> piece = pieceOfCentres(s);
    std::unordered_map<int, size_t> slot;  // piece root -> its view, in order of first centre
    std::unordered_map<const _Center*, size_t> viewOf;
    std::vector<PieceView> views;
    for (int32_t i = 0; i < s->centreCount; ++i) {
        auto found = slot.emplace(piece[static_cast<size_t>(i)], views.size());
        if (found.second) views.emplace_back();
        views[found.first->second].centres.push_back(s->centres[i]);
        viewOf[s->centres[i]] = found.first->second;
    }
    for (int32_t k = 0; k < s->linkCount; ++k) {
        auto found = viewOf.find(s->links[k]->a);
        if (found != viewOf.end()) views[found->second].links.push_back(s->links[k]);
    }
    for (PieceView& v : views) v.seal();
    return views;
}

// ------------------------------------------------------- neighbourhoods
//
// A large piece (a polymer, a long comb of chains) is not relaxed whole:
// each fault is mended in its neighbourhood, the atoms within a few bonds
// of it, with the atoms around held where they are. The steps of one
// minimisation grow with the size of what it relaxes (a comb of 1,000
// teeth, 24,000 atoms, met the 2,000-step cap whole); neighbourhoods of a
// bounded size keep the work in proportion to the faults.

// Pieces of more atoms than this are relaxed neighbourhood by
// neighbourhood; smaller ones whole (a whole piece of this size still
// converges sooner than its neighbourhoods one by one).
constexpr size_t kWholePieceAtoms = 3000;
// A neighbourhood holds the atoms within kReach bonds of its faults' atoms;
// it takes in the further faults it touches until it holds kSiteAtoms.
constexpr int kReach = 4;
constexpr size_t kSiteAtoms = 3000;
// Held around it: the atoms within kFrameBonds bonds (every angle and 1-4
// term of a moving atom, and every ring of six through one, is whole) and
// those within kFrameDistance, which its contact floors can reach.
constexpr int kFrameBonds = 4;
constexpr double kFrameDistance = kFloorFar[0] + 2.0;
// Neighbourhoods are formed again from the faults left, while they become
// fewer, at most this often.
constexpr int kNeighbourhoodPasses = 2;

// The atoms of a piece (ligand points left out) and their numbers.
struct PieceAtoms {
    std::vector<_Center*> atoms;
    std::unordered_map<const _Center*, int> index;
    explicit PieceAtoms(_Structure* s) {
        for (int32_t i = 0; i < s->centreCount; ++i)
            if (!isLigandPoint(s->centres[i])) {
                index[s->centres[i]] = static_cast<int>(atoms.size());
                atoms.push_back(s->centres[i]);
            }
    }
    int of(const _Center* c) const {
        auto found = index.find(c);
        return found == index.end() ? -1 : found->second;
    }
    // Calls visit(j) for every atom bonded to atom i (any order).
    template <class Visit>
    void forNeighbours(int i, Visit visit) const {
        const _Center* c = atoms[static_cast<size_t>(i)];
        for (int32_t k = 0; k < c->linkCount; ++k) {
            const int j = of(otherEnd(c->links[k], c));
            if (j >= 0) visit(j);
        }
    }
};

// Adds to *reached the atoms within `bonds` bonds of the atoms `from`
// (which must be in it already), each once: stamp[atom] == mark once added.
void reachWithin(const PieceAtoms& piece, const std::vector<int>& from, int bonds, std::vector<int>* stamp, int mark,
                 std::vector<int>* reached) {
    std::vector<int> layer = from, next;
    for (int depth = 0; depth < bonds && !layer.empty(); ++depth) {
        next.clear();
        for (int x : layer)
            piece.forNeighbours(x, [&](int j) {
                if ((*stamp)[static_cast<size_t>(j)] == mark) return;
                (*stamp)[static_cast<size_t>(j)] = mark;
                reached->push_back(j);
                next.push_back(j);
            });
        layer.swap(next);
    }
}

// The neighbourhood of one or more faults: the atoms that move, and the
// structure of those and the atoms held around them.
struct Neighbourhood {
    std::unordered_set<const _Center*> movable;
    PieceView view;
};

Neighbourhood makeNeighbourhood(const PieceAtoms& piece, const std::vector<int>& region, const Cells& cells,
                                std::vector<int>* stamp, int mark) {
    Neighbourhood out;
    std::vector<int> members = region;
    reachWithin(piece, region, kFrameBonds, stamp, mark, &members);
    for (int r : region) {
        const Vec here = at(piece.atoms[static_cast<size_t>(r)]);
        cells.around(here, [&](int j) {
            if ((*stamp)[static_cast<size_t>(j)] == mark ||
                norm(at(piece.atoms[static_cast<size_t>(j)]) - here) >= kFrameDistance)
                return;
            (*stamp)[static_cast<size_t>(j)] = mark;
            members.push_back(j);
        });
    }
    std::sort(members.begin(), members.end());
    for (int r : region) out.movable.insert(piece.atoms[static_cast<size_t>(r)]);
    for (int i : members) {
        _Center* c = piece.atoms[static_cast<size_t>(i)];
        out.view.centres.push_back(c);
        for (int32_t k = 0; k < c->linkCount; ++k) {
            _Link* l = c->links[k];
            const int other = piece.of(otherEnd(l, c));
            if (l->a == c && other >= 0 && (*stamp)[static_cast<size_t>(other)] == mark) out.view.links.push_back(l);
        }
    }
    out.view.seal();
    return out;
}

}  // namespace

bool CSmilesReader::RelaxNeighbourhoods(_Structure* s, int* mended) {
    const PieceAtoms piece(s);
    const size_t n = piece.atoms.size();
    std::vector<int> stamp(n, -1);
    int mark = 0;
    bool relaxed = false;
    size_t faultsBefore = SIZE_MAX;
    for (int pass = 0; pass < kNeighbourhoodPasses; ++pass) {
        // The atoms of each fault, and of each mark built wrong.
        std::vector<std::pair<int, int>> faults;
        forEachFault(s, false, [&](const _Center* a, const _Center* b) { faults.push_back({piece.of(a), piece.of(b)}); });
        for (const MarkedCentre& m : marked_) {
            const int x = piece.of(m.centre);
            if (x >= 0 && correctStereo_ && MarkOrder(m, nullptr).size() == 4 &&
                BuiltMark(m) != (m.mark == 1 ? "@" : "@@"))
                faults.push_back({x, x});
        }
        if (faults.empty() || faults.size() >= faultsBefore) break;
        faultsBefore = faults.size();
        std::vector<std::vector<int>> faultsAt(n);
        for (size_t f = 0; f < faults.size(); ++f) {
            faultsAt[static_cast<size_t>(faults[f].first)].push_back(static_cast<int>(f));
            if (faults[f].second != faults[f].first) faultsAt[static_cast<size_t>(faults[f].second)].push_back(static_cast<int>(f));
        }
        std::vector<Vec> points(n);
        for (size_t i = 0; i < n; ++i) points[i] = at(piece.atoms[i]);
        const Cells cells(points, kFrameDistance);
        std::vector<char> taken(faults.size(), 0);
        for (size_t first = 0; first < faults.size(); ++first) {
            if (taken[first]) continue;
            // The region: the faults' atoms and those within kReach bonds,
            // taking in the faults it meets while it is small.
            const int regionMark = ++mark;
            std::vector<int> region, queue{static_cast<int>(first)};
            taken[first] = 1;
            size_t q = 0;
            for (; q < queue.size() && region.size() < kSiteAtoms; ++q) {
                const auto [a, b] = faults[static_cast<size_t>(queue[q])];
                std::vector<int> seeds;
                for (int x : {a, b})
                    if (stamp[static_cast<size_t>(x)] != regionMark) stamp[static_cast<size_t>(x)] = regionMark, seeds.push_back(x);
                region.insert(region.end(), seeds.begin(), seeds.end());
                const size_t grownFrom = region.size() - seeds.size();
                std::vector<int> ends{a, b};
                reachWithin(piece, ends, kReach, &stamp, regionMark, &region);
                for (size_t r = grownFrom; r < region.size(); ++r)
                    for (int f : faultsAt[static_cast<size_t>(region[r])])
                        if (!taken[static_cast<size_t>(f)]) taken[static_cast<size_t>(f)] = 1, queue.push_back(f);
            }
            // Faults met once the region was full start regions of their own
            // unless they lie wholly inside.
            for (; q < queue.size(); ++q) {
                const auto [a, b] = faults[static_cast<size_t>(queue[q])];
                if (stamp[static_cast<size_t>(a)] != regionMark || stamp[static_cast<size_t>(b)] != regionMark)
                    taken[static_cast<size_t>(queue[q])] = 0;
            }
            Neighbourhood hood = makeNeighbourhood(piece, region, cells, &stamp, ++mark);
            relaxed = RelaxPiece(&hood.view.view, mended, &hood.movable) || relaxed;
        }
    }
    return relaxed;
}

namespace {

// Bond angles no relaxed structure has: two bonds of a centre of at most
// four bonds (not of one ring of three or four) pinched together, or two
// bonds of a trigonal or tetrahedral centre spread almost straight (also
// at a centre of two bonds: a thioether's sulphur built at 175 degrees).
// Far from what a buildable structure shows (a bornane as it can be built
// keeps 94 to 130 degrees, polycyclic alkaloids 96 to 140), and what a
// greedy build of a cage leaves (61 to 165).
constexpr double kPinchDegrees = 80.0;
constexpr double kSpreadDegrees = 150.0;
// A marked centre is held by force only beyond this: a strained but real
// stereoisomer (a methorphan skeleton with its quaternary fusion centre
// inverted, 70 kcal/mol above dextromethorphan in MMFF94) is built with
// its centres spread to 151-156 degrees, while the bornane whose
// bridgehead marks allow no cage is held at 164-168.
constexpr double kForcedSpreadDegrees = 160.0;

// The pairs of bonds of centre c that meet at such an angle (spread beyond
// `spreadDegrees`).
int strainedAngles(const _Center* c, double spreadDegrees = kSpreadDegrees) {
    if (c->linkCount < 2 || isLigandPoint(c)) return 0;
    const _Center* nb[4];
    int n = 0;
    for (int32_t k = 0; k < c->linkCount; ++k) {
        if (!isModelBond(c->links[k])) continue;
        if (n == 4) return 0;
        nb[n++] = otherEnd(c->links[k], c);
    }
    const double pinched = std::cos(kPinchDegrees * kPi / 180.0), spread = std::cos(spreadDegrees * kPi / 180.0);
    const bool bent = n >= 2 && (c->geometry == kGeometryTrigonal || c->geometry == kGeometryTetrahedral);
    int strained = 0;
    for (int a = 0; a < n; ++a)
        for (int b = a + 1; b < n; ++b) {
            const Vec u = at(nb[a]) - at(c), v = at(nb[b]) - at(c);
            const double lengths = norm(u) * norm(v);
            if (lengths <= 0.0) continue;
            const double cosine = dot(u, v) / lengths;
            strained += (cosine > pinched && !inSmallRingWith(c, nb[a], nb[b])) || (bent && cosine < spread);
        }
    return strained;
}

// Whether a marked centre is held in its configuration only by force: a
// bond of it stretched or squeezed, or two of its bonds at an angle no
// relaxed structure has. Tighter than the faults the relaxation mends, and
// far from anything a buildable centre shows (at most 0.02 A off its
// length in a bornane as it can be built).
bool strainedCentre(const _Center* c) {
    constexpr double kStretch = 0.07;
    for (int32_t k = 0; k < c->linkCount; ++k) {
        const _Link* l = c->links[k];
        if (isModelBond(l) && std::fabs(GetCenterDistance(l->a, l->b) - standardLength(l)) > kStretch) return true;
    }
    return strainedAngles(c, kForcedSpreadDegrees) > 0;
}

// A piece with a centre of more bonds than any coordination (a hub
// written with hundreds of branches) is left as built: its model has a term
// for every pair of the centre's neighbours, and no structure honours them
// (80 such branches took 90 s to relax, for nothing).
bool hasCrowdedCentre(const std::vector<_Center*>& centres) {
    for (const _Center* c : centres)
        if (crowdedCentre(c)) return true;
    return false;
}

}  // namespace

int CSmilesReader::AtomContacts(const _Structure* s, const _Center** first, const _Center** second) {
    int contacts = 0;
    forEachContact(s, false, [&](const _Center* a, const _Center* b) {
        if (contacts++ == 0 && first && second) *first = a, *second = b;
    }, true);
    return contacts;
}

int CSmilesReader::StrainedAngles(const _Structure* s) {
    int strained = 0;
    for (int32_t i = 0; i < s->centreCount; ++i) strained += strainedAngles(s->centres[i]);
    return strained;
}

std::vector<const CSmilesReader::MarkedCentre*> CSmilesReader::UnbuiltMarkedCentres() const {
    // The centres against their marks are named; where every mark is
    // honoured, the centres held so by force.
    std::vector<const MarkedCentre*> wrong, strained;
    if (!correctStereo_) return wrong;
    for (const MarkedCentre& m : marked_) {
        if (MarkOrder(m, nullptr).size() != 4) continue;  // only tetrahedral marks are honoured
        if (BuiltMark(m) != (m.mark == 1 ? "@" : "@@")) wrong.push_back(&m);
        else if (strainedCentre(m.centre)) strained.push_back(&m);
    }
    return wrong.empty() ? strained : wrong;
}

int CSmilesReader::RelaxGeometryFaults(_Molecule* molecule) {
    _Structure* s = molecule->main;
    if (!s || s->centreCount == 0) return 0;
    // A crowded piece is not even searched for faults (the bond counts
    // through its centre cost the square of its branches).
    const bool crowded = hasCrowdedCentre(std::vector<_Center*>(s->centres, s->centres + s->centreCount));
    if (!crowded && countFaults(s, {}) == 0 && uncorrected_ == 0) return 0;
    std::vector<PieceView> pieces = splitPieces(s);
    int mended = 0;
    bool relaxed = false;
    for (PieceView& piece : pieces) {
        if (crowded && hasCrowdedCentre(piece.centres)) continue;
        _Structure* whole = pieces.size() == 1 ? s : &piece.view;
        const bool large = piece.centres.size() > kWholePieceAtoms;
        relaxed = (large ? RelaxNeighbourhoods(whole, &mended) : RelaxPiece(whole, &mended, nullptr)) || relaxed;
    }
    if (!relaxed) return 0;
    UpdateLigandCoords(s);
    orientLinks(s);
    if (mended > 0) {
        // Marks the build could not honour are honoured now: the R/S labels
        // follow.
        uncorrected_ = std::max(0, uncorrected_ - mended);
        checkChirality(molecule);
    }
    return 1;
}

bool CSmilesReader::RelaxPiece(_Structure* s, int* mended, const std::unordered_set<const _Center*>* movable) {
    const FaultScope scope{movable};
    std::unordered_set<const _Center*> inPiece(s->centres, s->centres + s->centreCount);
    std::vector<const MarkedCentre*> marked;
    for (const MarkedCentre& m : marked_)
        if (inPiece.count(m.centre) && scope.counts(m.centre, m.centre)) marked.push_back(&m);
    const int before = countFaults(s, scope);
    const double worstBondBefore = largestBondDeviation(s, scope);
    const bool narrowAngles = countNarrowAngles(s, scope) > 0;
    // Centres the text marked are held on the side of their marks, which
    // can turn one that the build could not (a fusion centre of a cage);
    // other stereo centres (with an R/S label) where they were built.
    // Without the stereo correction the marks were never honoured: they
    // are held as built too.
    std::unordered_set<const _Center*> stereo;
    for (int32_t i = 0; i < s->centreCount; ++i)
        if (s->centres[i]->rsLabel != 0) stereo.insert(s->centres[i]);
    std::vector<MarkSide> marks;
    int wrongBefore = 0;
    for (const MarkedCentre* m : marked) {
        const std::vector<_Center*> order = MarkOrder(*m, nullptr);
        if (!correctStereo_ || order.size() != 4) {
            stereo.insert(m->centre);
            continue;
        }
        const bool honoured = BuiltMark(*m) == (m->mark == 1 ? "@" : "@@");
        wrongBefore += !honoured;
        marks.push_back({m->centre, order[0], order[1], order[2], order[3], m->mark == 1 ? -1.0 : 1.0, honoured});
    }
    for (const MarkSide& side : marks) stereo.erase(side.centre);
    if (before == 0 && wrongBefore == 0) return false;
    const bool passThrough = narrowAngles || wrongBefore > 0;
    // First every centre that could be a stereo centre is held; when the
    // structure cannot be mended so (a cage that closes only with a centre
    // the text left open turned inside out), the stereo centres alone.
    std::unordered_set<const _Center*> possible = stereo;
    for (int32_t i = 0; i < s->centreCount; ++i)
        if (mayBeStereoCentre(s->centres[i])) possible.insert(s->centres[i]);
    for (const MarkSide& side : marks) possible.erase(side.centre);
    // Of the attempts, the one with fewer marks wrong, then fewer faults,
    // then bonds nearer their lengths; the first that is clean.
    auto wrongMarks = [&marked]() {
        int wrong = 0;
        for (const MarkedCentre* m : marked)
            if (MarkOrder(*m, nullptr).size() == 4) wrong += BuiltMark(*m) != (m->mark == 1 ? "@" : "@@");
        return wrong;
    };
    std::vector<_Center*> atoms;
    std::vector<double> built, best;
    std::tuple<int, int, double> bestQuality{wrongBefore, before, 0.0};
    // Where atoms may have to pass through others (a bridge built across a
    // cage, a centre to the side of its mark), each is tried again with a
    // loose minimisation first.
    // Last, where nothing else mended it, double bonds that the text leaves
    // open may turn over (an =N-H whose hydrogen the build put onto a
    // neighbouring chain's).
    struct Attempt {
        const std::unordered_set<const _Center*>* held;
        bool loose;
        bool freeOpen;
    };
    // A neighbourhood tries the stereo centres alone only when it has one,
    // and lets double bonds turn over only when one of them may move.
    bool movableDoubleBond = false;
    for (int32_t k = 0; k < s->linkCount; ++k)
        movableDoubleBond = movableDoubleBond || (s->links[k]->order == 2 && scope.counts(s->links[k]->a, s->links[k]->b));
    const bool local = movable != nullptr;
    std::vector<Attempt> attempts{{&possible, false, false}};
    if (passThrough) attempts.push_back({&possible, true, false});
    if (stereo.size() < possible.size() && (!local || !stereo.empty())) {
        attempts.push_back({&stereo, false, false});
        if (passThrough) attempts.push_back({&stereo, true, false});
    }
    if (!local || movableDoubleBond) {
        attempts.push_back({&possible, false, true});
        attempts.push_back({&possible, true, true});
    }
    for (const Attempt& attempt : attempts) {
        if (attempt.freeOpen && !best.empty()) break;
        const RelaxModel model = buildModel(s, *attempt.held, marks, attempt.freeOpen, scope, bondValueMarks_);
        if (built.empty()) atoms = model.atoms, built = coordinates(atoms);
        std::vector<double> relaxed = built;
        nudgeAtoms(model, &relaxed);
        if (attempt.loose) minimise(model, true, &relaxed);
        minimise(model, false, &relaxed);
        if (!configurationsKept(model, relaxed)) continue;
        place(atoms, relaxed);
        const std::tuple<int, int, double> quality{correctStereo_ ? wrongMarks() : 0, countFaults(s, scope),
                                                   largestBondDeviation(s, scope)};
        // Fewer faults, but never bonds worse than before (a cage that
        // folded the wrong way can trade narrow angles for a long bond).
        const bool mends = std::get<1>(quality) < before || std::get<0>(quality) < wrongBefore;
        const bool better = std::get<0>(quality) <= wrongBefore && std::get<1>(quality) <= before && mends &&
                            std::get<2>(quality) <= std::fmax(worstBondBefore, kBondFault) &&
                            (best.empty() || quality < bestQuality);
        if (better) bestQuality = quality, best = relaxed;
        const bool clean = std::get<0>(bestQuality) == 0 && std::get<1>(bestQuality) == 0 &&
                           std::get<2>(bestQuality) <= kBondAtLength;
        // A neighbourhood takes the first attempt that mends something: the
        // faults left are looked at again in a neighbourhood of their own.
        if (!best.empty() && (clean || movable != nullptr)) break;
    }
    place(atoms, best.empty() ? built : best);
    if (best.empty()) return false;
    *mended += std::max(0, wrongBefore - std::get<0>(bestQuality));
    return true;
}
