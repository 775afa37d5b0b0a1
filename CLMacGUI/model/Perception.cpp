// Bond perception from coordinates, hydrogen-bond perception and the ring
// profile of a bond.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/VectorMath.h"
#include "mechanics/energy/SortGrid.h"

namespace {

// Derives bonds and hydrogen bonds from atom positions and counts the rings through a bond.
// linkSet2 links close pairs with the order bondTypeGuess suggests, which may be a provisional
// negative one. recheckBonds then compares each such link with its neighbourhood in two passes,
// removes links that do not hold up and lowers excess double bonds. AddHydrogenBonds relies on
// links being in place, because it finds donors through them. The ring walk keeps scratch marks in
// the links and centres and clears them as it backs out.
constexpr int kMaxPerceptionZ = 103;
constexpr int kGridFromAtoms = 100;
// Higher than the bond limit because the direct search only pairs donor hydrogens with acceptors,
// not all atoms with each other.
constexpr int kHBondGridFromAtoms = 5000;
// Looking at adjacent cells finds every pair up to one edge apart, which covers the 2.1 A limit of
// hydrogen bonds with room to spare.
constexpr double kGridEdge = 4.0;
constexpr double kDegrees = 57.29577951308232;

// Perception radii (angstrom) and electronegativities, by atomic number.
const double kRadius[kMaxPerceptionZ + 1] = {
    0, 0.33, 0.849, 1.336, 1.074, 0.838, 0.77, 0.7, 0.634, 0.668, 0.92, 1.539, 1.421, 1.244, 1.117,
    1.056, 1.064, 1.044, 1.032, 1.953, 1.761, 1.513, 1.412, 1.402, 1.345, 1.382, 1.27, 1.241, 1.164,
    1.302, 1.193, 1.26, 1.197, 1.211, 1.19, 1.192, 1.147, 2.26, 2.052, 1.698, 1.567, 1.473, 1.467,
    1.322, 1.478, 1.332, 1.338, 1.386, 1.403, 1.459, 1.398, 1.407, 1.386, 1.382, 1.267, 2.57, 2.277,
    1.943, 1.841, 1.823, 1.816, 1.801, 1.78, 1.771, 1.735, 1.732, 1.71, 1.696, 1.673, 1.66, 1.637,
    1.671, 1.611, 1.511, 1.526, 1.38, 1.372, 1.371, 1.364, 1.262, 1.34, 1.518, 1.459, 1.512, 1.5,
    1.545, 1.42, 2.88, 2.512, 1.983, 1.721, 1.711, 1.684, 1.666, 1.657, 1.66, 1.801, 1.761, 1.75,
    1.724, 1.712, 1.689, 1.679, 1.398};
const double kElectronegativity[kMaxPerceptionZ + 1] = {
    0, 0.89, 0.5, 0.97, 1.47, 1.6, 2.0, 2.6, 3.15, 3.98, 0.5, 1.01, 1.23, 1.47, 1.58, 1.96, 2.35,
    2.83, 0.5, 0.91, 1.04, 1.2, 1.32, 1.45, 1.56, 1.6, 1.64, 1.7, 1.75, 1.75, 1.66, 1.82, 1.51, 2.23,
    2.51, 2.74, 0.5, 0.89, 0.99, 1.11, 1.22, 1.23, 1.3, 1.35, 1.42, 1.54, 1.35, 1.42, 1.46, 1.49,
    1.72, 1.72, 2.72, 2.21, 0.5, 0.86, 0.97, 1.08, 1.08, 1.07, 1.07, 1.07, 1.07, 1.01, 1.11, 1.1,
    1.1, 1.1, 1.11, 1.11, 1.06, 1.14, 1.23, 1.33, 1.4, 1.46, 0.5, 1.55, 1.5, 1.44, 1.44, 1.44, 1.55,
    1.67, 1.67, 2.0, 0.5, 0, 0, 0, 1.11, 1.22, 1.22, 1.22, 1.22, 0.02, 1.1, 0, 0, 0, 0, 0, 0, 0};

_Center* otherEnd(const _Link* link, const _Center* centre) { return link->a == centre ? link->b : link->a; }

double position(const _Center* c, int k) { return k == 0 ? c->x : (k == 1 ? c->y : c->z); }

bool isCarbonNitrogenPair(int z1, int z2) {
    return (z1 == 6 && (z2 == 6 || z2 == 7)) || (z2 == 6 && z1 == 7);
}

// Donor and acceptor elements of hydrogen bonds (groups 15-17).
bool isHBondElement(int z) {
    return (z >= 7 && z <= 9) || (z >= 15 && z <= 17) || (z >= 33 && z <= 35) || (z >= 51 && z <= 53) ||
           (z >= 83 && z <= 85);
}

// Bonds a pair found by perception; 1 when a link was made.
int perceivePair(_Molecule* molecule, _Center* a, _Center* b) {
    // An existing bond keeps its order; perception only adds links.
    if (isBonded(a, b)) return 0;
    double pa[3] = {a->x, a->y, a->z}, pb[3] = {b->x, b->y, b->z};
    // A non-zero mode lets carbon and nitrogen pairs come back as -5, a possible aromatic bond
    // that recheckBonds has to settle.
    int order = bondTypeGuess(a->atomicNumber, pa, b->atomicNumber, pb, 2);
    if (order == 0) return 0;
    return insertLink(molecule, a, b, order) ? 1 : 0;
}

std::vector<double> coordinatesOf(const _Structure* s) {
    std::vector<double> xyz(3 * static_cast<size_t>(s->centreCount));
    for (int32_t i = 0; i < s->centreCount; ++i) {
        xyz[3 * i] = s->centres[i]->x;
        xyz[3 * i + 1] = s->centres[i]->y;
        xyz[3 * i + 2] = s->centres[i]->z;
    }
    return xyz;
}

// Calls visit(i, j) for every pair of atoms in the same or neighbouring
// cells of a 4 A grid, j < i. Returns 0, or 12 when the grid could not be
// made.
template <typename Visit>
int forEachGridPair(const _Structure* s, Visit visit) {
    std::vector<double> xyz = coordinatesOf(s);
    SortGrid grid;
    int status = setupSortGrid(&grid, 0, nullptr, nullptr, s->centreCount, xyz.data(), kGridEdge, nullptr, 0, 0);
    if (status == 0) {
        for (int32_t i = 0; i < s->centreCount; ++i) {
            int cell = grid.itemCell[i];
            // Undoes the numbering x + y * nx + z * nxy. With nx 5, ny 4 and nxy 20, cell 33 is x
            // 3, y 2, z 1.
            int cx = cell % grid.nx, cy = (cell / grid.nx) % grid.ny, cz = cell / grid.nxy;
            for (int dz = -1; dz <= 1; ++dz)
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        int x = cx + dx, y = cy + dy, z = cz + dz;
                        if (x < 0 || y < 0 || z < 0 || x >= grid.nx || y >= grid.ny || z >= grid.nz) continue;
                        for (int j = grid.cellHead[x + y * grid.nx + z * grid.nxy]; j >= 0; j = grid.nextInCell[j])
                            if (j < i) visit(i, j);
                    }
        }
    }
    // Runs after a failed setup too, so the status is returned only once the grid has been cleaned
    // up.
    cleanOctGrid(&grid);
    return status;
}

// What settling a bond learns about one of its ends.
struct EndSurvey {
    int others = 0;         // the end's other links
    double angleSum = 0;    // degrees
    int aromaticHits = 0;
    int doubles = 0;
    int hydrogens = 0;
    _Center* recorded[10];  // neighbours over links of order other than 0, -2, -3
    int recordedCount = 0;
};

double angleAt(const _Center* at, const _Center* p, const _Center* q) {
    double a[3] = {p->x, p->y, p->z}, b[3] = {at->x, at->y, at->z}, c[3] = {q->x, q->y, q->z};
    return V_Angle3d(a, b, c) * kDegrees;
}

// Describes one end of link through its other links. With exactly two other neighbours, angleSum
// is the sum of the three angles around the end: about 360 degrees when flat, about 328 when
// tetrahedral.
EndSurvey surveyEnd(const _Center* end, const _Center* partner, const _Link* link) {
    EndSurvey s;
    const _Center* first = nullptr;
    const _Center* second = nullptr;
    for (int32_t i = 0; i < end->linkCount; ++i) {
        const _Link* other = end->links[i];
        if (other == link) continue;
        const _Center* x = otherEnd(other, end);
        if (!x) continue;
        ++s.others;
        double angle = angleAt(end, partner, x);
        s.angleSum += angle;
        if (!first) first = x;
        else if (!second) second = x;
        // Settled and provisional aromatic links both count, since neighbours may not have been
        // settled yet. The window lies around the 120 degrees of a flat ring atom.
        if ((other->order == 5 || other->order == -5) && angle > 100 && angle < 130) ++s.aromaticHits;
        if (other->order == 2) ++s.doubles;
        if (x->atomicNumber == 1) ++s.hydrogens;
        if (other->order != 0 && other->order != -2 && other->order != -3 && s.recordedCount < 10)
            s.recorded[s.recordedCount++] = const_cast<_Center*>(x);
    }
    if (first && second) s.angleSum += angleAt(end, first, second);
    // Capped so that the sum of two required in settleLink means a hit at each end, not two at the
    // same one.
    if (s.aromaticHits > 1) s.aromaticHits = 1;
    return s;
}

bool planarSum(double sum) { return sum > 350 && sum < 370; }

// Turns a negative, provisional order into a final one, or into -10 to have the link removed. An
// aromatic candidate must have at each end no more than two other neighbours, at most one
// hydrogen, an aromatic neighbour bond and, with two neighbours, a flat arrangement. Otherwise it
// is judged again by length as single or double.
void settleLink(_Link* link, int pass) {
    _Center* B = link->a;
    _Center* A = link->b;
    int b = link->order;
    int c = -b;
    EndSurvey sb = surveyEnd(B, A, link);
    if (c == 5) {
        if (sb.others > 2 || sb.hydrogens > 1 || sb.aromaticHits == 0) c = 1;
        if (sb.others == 2 && !planarSum(sb.angleSum)) c = 1;
    }
    EndSurvey sa = surveyEnd(A, B, link);
    bool threeRing = false;
    for (int i = 0; i < sa.recordedCount && !threeRing; ++i)
        for (int j = 0; j < sb.recordedCount; ++j)
            if (sa.recorded[i] == sb.recorded[j]) threeRing = true;
    if (c == 5) {
        if (sa.others > 2 || sa.hydrogens > 1 || sa.aromaticHits + sb.aromaticHits < 2 ||
            (sa.others == 2 && !planarSum(sa.angleSum)) || sa.doubles || sb.doubles)
            c = 1;
    }
    // A double bond already at either end keeps a rejected candidate single, so the length test is
    // skipped.
    bool anyDouble = sa.doubles || sb.doubles;
    switch (b) {
    case -1: link->order = 1; return;
    case -2: {
        bool hydrogenEnd = (B->atomicNumber == 1 && sb.recordedCount == 1 && sb.recorded[0]->atomicNumber != 6) ||
                           (A->atomicNumber == 1 && sa.recordedCount == 1 && sa.recorded[0]->atomicNumber != 6);
        link->order = (!threeRing && hydrogenEnd) ? 0 : -10;
        return;
    }
    case -3: link->order = (sb.recordedCount == 0 || sa.recordedCount == 0) ? 0 : -10; return;
    default: break;
    }
    if (c == 1 && !anyDouble) {
        double pb[3] = {B->x, B->y, B->z}, pa[3] = {A->x, A->y, A->z};
        c = bondTypeGuess(B->atomicNumber, pb, A->atomicNumber, pa, 0);
        // Only single and double are accepted here; any other guess, such as 0 for too long a
        // distance, becomes single.
        if (c != 1 && c != 2) c = 1;
    }
    // In the first pass the bond stays provisional, because a neighbour settled later may lose its
    // aromatic order; the second pass then tests it again and makes it 5.
    link->order = (c == 5 && pass == 0) ? -5 : c;
}

// A bond across a four-membered ring: its ends share two neighbours and
// lie farther apart than a stretched single bond (the diagonal of a
// beta-lactam or cyclobutene ring drawn compressed, 2.0-2.2 A; the central
// bond of a bicyclobutane is 1.5 A).
bool acrossFourRing(const _Link* link) {
    const _Center* a = link->a;
    const _Center* b = link->b;
    // The range test comes before the radius lookups, which would otherwise read past the table.
    if (!a || !b || a->atomicNumber > kMaxPerceptionZ || b->atomicNumber > kMaxPerceptionZ) return false;
    // For two carbons the limit is 1.15 * 1.54 = 1.77 A, so a 2.0 A diagonal goes on to the
    // neighbour count and a 1.5 A bond is kept.
    if (GetCenterDistance(a, b) < 1.15 * (kRadius[a->atomicNumber] + kRadius[b->atomicNumber])) return false;
    int shared = 0;
    for (int32_t i = 0; i < a->linkCount; ++i) {
        const _Center* n = otherEnd(a->links[i], a);
        if (n && n != b && n->atomicNumber > 1 && isBonded(n, b)) ++shared;
    }
    return shared >= 2;
}

// A bond to a heavy atom that closes a three-membered ring through an
// oxygen bonded to both ends is dropped, and so is a stretched bond (as
// acrossFourRing judges one) between atoms other than hydrogen across a
// third bonded to both at more than a right angle (the S...S of a sulfonyl
// imide's S-N-S, 2.7 A apart): the angles of a three-membered ring are
// near 60 degrees.
bool bridged(const _Link* link) {
    if (!link->a || !link->b) return false;
    const bool heavy = link->a->atomicNumber > 10 || link->b->atomicNumber > 10;
    const int za = link->a->atomicNumber, zb = link->b->atomicNumber;
    // The range tests must stand before the distance test, which indexes kRadius. Two sulfurs need
    // at least 1.15 * 2.128 = 2.45 A, so a contact of 2.7 A qualifies.
    const bool noHydrogen = za > 1 && zb > 1 && za <= kMaxPerceptionZ && zb <= kMaxPerceptionZ &&
                            GetCenterDistance(link->a, link->b) >= 1.15 * (kRadius[za] + kRadius[zb]);
    for (int32_t i = 0; i < link->a->linkCount; ++i) {
        _Center* bridge = otherEnd(link->a->links[i], link->a);
        if (!bridge || bridge == link->b || !isBonded(bridge, link->b)) continue;
        // No stretch is required in this case. An epoxide's carbon-carbon bond is untouched, since
        // neither end is above atomic number 10.
        if (heavy && bridge->atomicNumber == 8) return true;
        if (noHydrogen && bridge->atomicNumber > 1 && angleAt(bridge, link->a, link->b) > 90) return true;
    }
    return false;
}

// Lowers double bonds on carbon and oxygen that exceed their valence. Aromatic links are not
// counted. Changes show at once at the neighbours, so centres handled later see the new orders.
void demote(_Center* c) {
    if (c->atomicNumber != 6 && c->atomicNumber != 8) return;
    int singles = 0, doubles = 0;
    for (int32_t i = 0; i < c->linkCount; ++i) {
        if (c->links[i]->order == 1) ++singles;
        if (c->links[i]->order == 2) ++doubles;
    }
    if (doubles == 0) return;
    if (c->atomicNumber == 8) {
        // An oxygen with a double bond has no room for another single or double one, so its double
        // bonds become single.
        if (singles + doubles >= 2)
            for (int32_t i = 0; i < c->linkCount; ++i)
                if (c->links[i]->order == 2) c->links[i]->order = 1;
        return;
    }
    // Three single bonds and one double count five; making the double single brings carbon back to
    // four.
    if (singles + doubles == 4) {
        for (int32_t i = 0; i < c->linkCount; ++i)
            if (c->links[i]->order == 2) {
                c->links[i]->order = 1;
                return;
            }
    }
    if (doubles < 2) return;
    _Link* keep = nullptr;
    double farthest = -1;
    for (int32_t i = 0; i < c->linkCount; ++i) {
        _Link* l = c->links[i];
        if (l->order != 2) continue;
        double d = GetCenterDistance(c, otherEnd(l, c));
        if (d >= farthest) {
            farthest = d;
            keep = l;
        }
    }
    for (int32_t i = 0; i < c->linkCount; ++i)
        if (c->links[i]->order == 2 && c->links[i] != keep) c->links[i]->order = 1;
}

}  // namespace

// Compares the distance with thresholds below d1, the single-bond length estimated from the radii
// and shortened for a difference in electronegativity. Returns 0 for no bond. For two carbons d1
// is 1.532 A: with mode 2, less than 1.357 gives 2, less than 1.517 gives -5, and longer gives 1.
// With mode 0 the choice is only between 2 and 1, split at 1.432, so 1.39 A gives -5 or 2
// depending on mode.
int bondTypeGuess(int z1, const double* p1, int z2, const double* p2, int mode) {
    if (z1 == 0 || z2 == 0) return 0;
    double r = V_Distd(p1, p2);
    if (r == 0) return 1;
    auto inTable = [](int z) { return z > 0 && z <= kMaxPerceptionZ; };
    // Elements outside the tables count with radius and electronegativity zero, so the lookup
    // stays within bounds.
    double radius1 = inTable(z1) ? kRadius[z1] : 0, radius2 = inTable(z2) ? kRadius[z2] : 0;
    double chi1 = inTable(z1) ? kElectronegativity[z1] : 0, chi2 = inTable(z2) ? kElectronegativity[z2] : 0;
    double e = (z1 == 1 || z2 == 1) ? 0.05 : 0.085;
    double h = e * std::pow(std::fabs(chi1 - chi2), 1.4) + 0.008;
    double d1 = radius1 + radius2 - h;
    double dA = d1 - 0.15, d2 = d1 - 0.2, d3 = d1 - 0.34;
    double f = (prefVal(z1) && prefVal(z2)) ? 1.3 : 0.9;
    if (r > f * d1) return 0;
    // Bonds to hydrogen and between two sulfurs are single however short they are.
    if (z1 == 1 || z2 == 1 || (z1 == 16 && z2 == 16)) return 1;
    double t3 = (d2 + d3) / 2;
    // With oxygen the double-bond limit lies closer to d1. For carbon and oxygen d1 is about 1.293
    // and the limit about 1.255 A, so 1.22 gives 2 and 1.36 gives 1.
    double t2 = (z1 == 8 || z2 == 8) ? d1 - (d1 - dA) * 0.25 : (d1 + d2) / 2;
    if (isCarbonNitrogenPair(z1, z2)) {
        double tA = mode != 0 ? d1 - (d1 - dA) * 0.1 : (d1 + dA) / 2;
        if (r < (dA + d2) / 2) return 2;
        if (r < tA) return mode == 0 ? (r < t2 ? 2 : 1) : -5;
        return 1;
    }
    if (r < t3) return 3;
    if (r < t2) return 2;
    return 1;
}

// count receives the links made here; recheckBonds may remove some afterwards without lowering it.
// When the grid cannot be made, the recheck is skipped.
void linkSet2(_Structure* structure, int* count) {
    *count = 0;
    _Molecule* molecule = structure->molecule;
    int32_t n = structure->centreCount;
    if (n < kGridFromAtoms) {
        for (int32_t i = 0; i < n; ++i)
            for (int32_t j = i + 1; j < n; ++j) {
                _Center* a = structure->centres[i];
                _Center* b = structure->centres[j];
                double sq = 0;
                bool far = false;
                for (int k = 0; k < 3 && !far; ++k) {
                    double d = position(a, k) - position(b, k);
                    sq += d * d;
                    // As far as the grid looks, so a long bond (Sn-Cl 2.4 A)
                    // is judged in small structures as in large ones.
                    far = sq > kGridEdge * kGridEdge;
                }
                // Centres less than about 0.03 A apart are taken as lying on the same spot and are
                // not linked.
                if (far || sq < 0.001) continue;
                *count += perceivePair(molecule, a, b);
            }
    } else {
        // Since j < i, the lower index is passed first, as in the direct loop, so both ways give a
        // link the same order of ends.
        int status = forEachGridPair(structure, [&](int i, int j) {
            *count += perceivePair(molecule, structure->centres[j], structure->centres[i]);
        });
        if (status) {
            std::fprintf(stderr, "%s: Out of memory in linkSet2: nAtoms:%d, catm: %p, group_s:%p, group_e:%p\n",
                         "OrvantaModel", n, static_cast<void*>(structure->centres), nullptr, nullptr);
            return;
        }
    }
    recheckBonds(structure);
}

// The first pass settles provisional links and removes those marked -10, while -5 stays. The
// second settles the rest against the updated neighbourhood, marks false ring bonds with -1 and
// removes whatever is still negative. Demotion comes last because it counts final orders.
void recheckBonds(_Structure* structure) {
    for (int pass = 0; pass < 2; ++pass) {
        for (int32_t i = 0; i < structure->linkCount; ++i) {
            _Link* link = structure->links[i];
            if (!link->a || !link->b) continue;
            if (link->order < 0) settleLink(link, pass);
            else if (pass == 1 && (bridged(link) || acrossFourRing(link))) link->order = -1;
        }
        int limit = pass == 0 ? -6 : -1;
        // Going downwards keeps the indices still to be visited valid when an entry is taken out;
        // the check below covers a removal that shortens the list by more than one.
        for (int32_t i = structure->linkCount - 1; i >= 0; --i) {
            if (i >= structure->linkCount) continue;
            _Link* link = structure->links[i];
            if (link->order <= limit) removeLink(structure->molecule, link);
        }
    }
    for (int32_t i = 0; i < structure->centreCount; ++i) demote(structure->centres[i]);
}

// Takes the last entry until none is left, so it depends on removeHLink lowering hLinkCount.
void removeAllHLinks(_Molecule* molecule) {
    if (!molecule) return;
    while (molecule->hLinkCount > 0) removeHLink(molecule, molecule->hLinks[molecule->hLinkCount - 1]);
}

namespace {

// Accepts a hydrogen 1.6 to 2.1 A from x with an angle of at least 120 degrees at the hydrogen:
// 1.9 A at 165 degrees passes, 2.2 A does not.
bool hydrogenBondGeometry(const _Center* h, const _Center* x, const _Center* donor) {
    double d = GetCenterDistance(h, x);
    if (d < 1.6 || d > 2.1) return false;
    return angleAt(h, x, donor) >= 120;
}

}  // namespace

// Starts by dropping the old hydrogen bonds, so calling it again after atoms have moved does not
// pile them up; this happens even without a main structure.
void AddHydrogenBonds(_Molecule* molecule) {
    removeAllHLinks(molecule);
    _Structure* s = molecule->main;
    if (!s) return;
    int32_t n = s->centreCount;
    if (n < kHBondGridFromAtoms) {
        std::vector<_Center*> hydrogens;
        for (int32_t i = 0; i < n; ++i) {
            _Center* h = s->centres[i];
            if (h->atomicNumber != 1 || h->linkCount < 1) continue;
            _Center* donor = otherEnd(h->links[0], h);
            if (donor && isHBondElement(donor->atomicNumber)) hydrogens.push_back(h);
        }
        for (int32_t i = 0; i < n; ++i) {
            _Center* x = s->centres[i];
            if (!isHBondElement(x->atomicNumber)) continue;
            for (_Center* h : hydrogens) {
                // Keeps a hydrogen from being paired with an atom it is already bonded to, its
                // donor above all.
                if (isBonded(h, x)) continue;
                if (hydrogenBondGeometry(h, x, otherEnd(h->links[0], h))) insertHLink(molecule, h, x);
            }
        }
    } else {
        int status = forEachGridPair(s, [&](int i, int j) {
            _Center* h = s->centres[i];
            _Center* x = s->centres[j];
            // A pair comes in index order, so the hydrogen may be either atom. After the swap, a
            // pair of two hydrogens fails the element test on x.
            if (h->atomicNumber != 1) std::swap(h, x);
            if (h->atomicNumber != 1 || !isHBondElement(x->atomicNumber) || isBonded(h, x)) return;
            for (int32_t k = 0; k < h->linkCount; ++k) {
                _Center* donor = otherEnd(h->links[k], h);
                if (!donor || !isHBondElement(donor->atomicNumber)) continue;
                if (!hydrogenBondGeometry(h, x, donor)) break;
                insertHLink(molecule, h, x);
            }
        });
        if (status)
            std::fprintf(stderr, "%s: Out of memory in AddHydrogenBonds: nAtoms:%d, catm: %p, group_s:%p, group_e:%p\n",
                         "OrvantaModel", n, static_cast<void*>(s->centres), nullptr, nullptr);
    }
    // Set even when no hydrogen bond is found, because old ones may have been removed.
    s->changed = 1;
}

namespace {

// Walks from centre c, reached over `depth` links counting the start link;
// a walk that comes back to the start link closes a ring of that size.
void profileWalk(_Center* c, int depth, uint64_t* profile) {
    // The start link is the only one with profileDepth 1, as later links get 2 or more. Meeting it
    // at depth 3 or above closes a ring of that many bonds, counted in byte depth - 3: a
    // six-membered ring adds 1 << 24.
    if (depth >= 3) {
        for (int32_t i = 0; i < c->linkCount; ++i) {
            const _Link* l = c->links[i];
            if (l->order != 0 && l->profileDepth == 1) {
                *profile += uint64_t{1} << (8 * (depth - 3));
                return;
            }
        }
    }
    // The closing test above still runs at depth 10, so rings of three to ten are counted. Centres
    // with more than four links are not walked through.
    if (depth > 9 || c->linkCount < 1 || c->linkCount > 4) return;
    c->ringProfileMark = 1;
    for (int32_t i = 0; i < c->linkCount; ++i) {
        _Link* l = c->links[i];
        if (l->order == 0 || l->profileDepth) continue;
        _Center* x = otherEnd(l, c);
        if (!x || x->ringProfileMark) continue;
        // Link and centre are marked only while they are on the current path and cleared on the
        // way back, so that other rings can use them again.
        l->profileDepth = depth + 1;
        profileWalk(x, depth + 1, profile);
        l->profileDepth = 0;
    }
    c->ringProfileMark = 0;
}

}  // namespace

// Returns one count per ring size, a byte each, with three-membered rings in the lowest. Walking
// from one end only finds each ring once: the shared bond of two fused six-membered rings gives 2
// << 24. A link of order 0 gives 0, because the closing test ignores it.
uint64_t LinkCycleProfile(_Link* link) {
    if (!link->a || !link->b) return 0;
    uint64_t profile = 0;
    link->profileDepth = 1;
    profileWalk(link->a, 1, &profile);
    // The mark must be taken off again, or a later walk would take this link for its own start.
    link->profileDepth = 0;
    return profile;
}
