// The least of bonds, hydrogen bonds, rings, constraints, planes and points
// that atoms and freeing need (see Molecule.h).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/VectorMath.h"
#include "CLMacGUI/model/ModelHooks.h"
#include "geometry/ElementSymbols.h"

namespace {

_Center* otherEnd(const _Link* link, const _Center* centre) { return link->a == centre ? link->b : link->a; }

// The last link fills the gap, so a centre's link order changes on removal and a loop that removes
// while walking forward would skip one. A link that is not in the array changes nothing, which
// lets removeLink and removeHLink undo a half-made bond.
void removeFromCenterArray(_Link** links, int32_t* count, const _Link* link) {
    for (int32_t i = 0; i < *count; ++i) {
        if (links[i] != link) continue;
        links[i] = links[--*count];
        links[*count] = nullptr;
        return;
    }
}

// pointerArrayAppend gives 0 on success. Any other result shows the alert and comes back as -108,
// so callers take a non-zero result as failure.
int addToCenterArray(_Link*** links, int32_t* count, int32_t* capacity, _Link* link, const char* message) {
    if (pointerArrayAppend(links, count, capacity, kCenterLinkStep, link) == 0) return 0;
    OVModelAlert(kAlertStopAlert, message, nullptr, nullptr, nullptr, nullptr, 6);
    return -108;
}

// Frees only the bond's own list of rings. The ring records belong to the molecule's cyclePool and
// go back there in DisposeAllCycles.
void disposeCycleArray(CyclePtrArray** rings) {
    if (!*rings) return;
    std::free((*rings)->cycles);
    std::free(*rings);
    *rings = nullptr;
}

// Standard single-bond lengths by periodic row (angstrom).
const double kRowLengths[7][7] = {
    {0.75, 1.0, 1.4, 1.6, 1.7, 1.8, 1.8}, {1.0, 1.5, 1.8, 2.1, 2.1, 2.1, 2.1}, {1.4, 1.8, 2.0, 2.3, 2.4, 2.5, 2.5},
    {1.6, 2.1, 2.3, 2.5, 2.6, 2.7, 2.7}, {1.7, 2.1, 2.4, 2.6, 2.6, 2.7, 2.7}, {1.8, 2.1, 2.5, 2.7, 2.7, 2.7, 2.8},
    {1.8, 2.1, 2.5, 2.7, 2.7, 2.8, 2.9}};

// Standard single-bond lengths of element pairs, stored as a lower
// triangle: pair (i, j), i >= j, at (i - 1) i / 2 + (j - 1); 0 where the
// table has no value.
struct PairLength {
    // z1 must be the larger atomic number, because pairIndex does not sort its arguments: (1, 6)
    // would land at 0 + 5 = 5, the place of (3, 3).
    int z1, z2;
    double length;
};
const PairLength kPairLengths[] = {
#include "CLMacGUI/model/BondLengthTable.inc"
};
// Gives 103 * 104 / 2 = 5356 places; the last pair, (103, 103), sits at 5253 + 102 = 5355.
constexpr int kPairTableElements = 103;

struct PairTriangle {
    double value[kPairTableElements * (kPairTableElements + 1) / 2] = {};
    PairTriangle() {
        for (const PairLength& pair : kPairLengths) value[pairIndex(pair.z1, pair.z2)] = pair.length;
    }
    // Atomic numbers count from 1. For carbon and hydrogen, (6, 1), the place is 5 * 6 / 2 + 0 =
    // 15.
    static int pairIndex(int i, int j) { return (i - 1) * i / 2 + (j - 1); }
};

}  // namespace

// ================================================================= bonds

_Link* insertLink(_Molecule* molecule, _Center* a, _Center* b, int order) {
    return insertNamedLink(molecule, a, b, order, nullptr);
}

// A given label is used only when it fits and is still free; otherwise the bond silently gets a
// generated "Bond" label, so callers must read the label back from the link.
_Link* insertNamedLink(_Molecule* molecule, _Center* a, _Center* b, int order, const char* label) {
    _Link* link = insertUnlabelledLink(molecule, a, b, order);
    if (!link) return nullptr;
    // The length is tested first, so a label that is too long is never reserved. SetLinkLabel
    // would cut it, and removeLink would later release a different text from the one reserved.
    if (label && std::strlen(label) <= kLinkGivenLabelMax && reserveLabel(&molecule->labels, label)) {
        SetLinkLabel(link, label);
    } else {
        char buf[kFreeLabelBufSize];
        nextFreeString(&molecule->labels, "Bond", buf);
        SetLinkLabel(link, buf);
    }
    // Comes after the order is set, since orientLink reads it to decide whether the bond needs a
    // twist.
    if (a && b) orientLink(link);
    return link;
}

// Makes the record and enters it in the main structure and at both ends, undoing the earlier steps
// when a later one fails. It neither labels nor orients the bond; a direct caller must do both.
// Either end may be null.
_Link* insertUnlabelledLink(_Molecule* molecule, _Center* a, _Center* b, int order) {
    _Structure* main = molecule->main;
    if (!main) return nullptr;
    _Link* link = static_cast<_Link*>(takeRecord(&molecule->linkPool, kLinksPerBlock, sizeof(_Link), kFirstRecordBlock));
    if (!link) return nullptr;
    if (pointerArrayAppend(&main->links, &main->linkCount, &molecule->linkCapacity,
                           kLinksPerBlock, link)) {
        returnRecord(&molecule->linkPool, link, sizeof(_Link));
        return nullptr;
    }
    // The ends are stored before the link is added to them, because removeLink finds the arrays to
    // clean through a and b.
    link->a = a;
    link->b = b;
    if ((a && addLinkToCenter(link, a)) || (b && addLinkToCenter(link, b))) {
        removeLink(molecule, link);
        return nullptr;
    }
    link->order = order;
    link->marked = 0;
    return link;
}

int addLinkToCenter(_Link* link, _Center* centre) {
    return addToCenterArray(&centre->links, &centre->linkCount, &centre->linkCapacity, link,
                            "Couldn't allocate any more links for this atom.");
}

// Takes the bond out of everything that refers to it: folds about it, both ends, the label set,
// its ring list and the main structure. The ends' other bonds are not oriented again.
void removeLink(_Molecule* molecule, _Link* link) {
    if (!molecule || !link) return;
    for (_Fold* fold = molecule->folds; fold;) {
        // Read before freeFold, after which the fold can no longer be followed.
        _Fold* next = fold->next;
        // A fold names its two centres rather than the link, and may hold them in either order.
        if ((fold->a == link->a && fold->b == link->b) || (fold->a == link->b && fold->b == link->a))
            freeFold(molecule, fold);
        fold = next;
    }
    if (link->a) removeFromCenterArray(link->a->links, &link->a->linkCount, link);
    if (link->b) removeFromCenterArray(link->b->links, &link->b->linkCount, link);
    if (link->label[0]) releaseLabel(&molecule->labels, link->label);
    disposeCycleArray(&link->rings);
    returnRecord(&molecule->linkPool, link, sizeof(_Link));
    if (molecule->main) pointerArrayRemove(molecule->main->links, &molecule->main->linkCount, link);
}

// Walks only the links of a, relying on each bond being entered at both its ends. Null when either
// centre is null or no bond joins them.
_Link* GetLink(const _Center* a, const _Center* b) {
    if (!a || !b) return nullptr;
    for (int32_t i = 0; i < a->linkCount; ++i)
        if (otherEnd(a->links[i], a) == b) return a->links[i];
    return nullptr;
}

int isBonded(const _Center* a, const _Center* b) { return GetLink(a, b) != nullptr; }

// Both conditions count: an order 0 bond between two ordinary atoms is not a ligand bond, nor is a
// bond of order 1 to a ligand point.
int IsLigandBond(const _Link* link) {
    return link->order == 0 && ((link->a && link->a->geometry == kGeometryLigandPoint) ||
                                (link->b && link->b->geometry == kGeometryLigandPoint));
}

// Atomic numbers in no list fall through to 4, so carbon (6) gives 4 and so does iron (26), while
// nitrogen (7) gives 3 and oxygen (8) gives 2.
int prefVal(int z) {
    static const int kNone[] = {2, 3, 10, 11, 12, 18, 19, 20, 36, 37, 38, 54, 55, 56, 86, 87, 88, 109};
    static const int kOne[] = {1, 9, 17, 35, 53, 85};
    static const int kTwo[] = {4, 8, 16, 34, 52, 84};
    static const int kThree[] = {5, 7, 13, 15, 31, 33, 49, 51, 81, 83};
    if (z < 1) return 0;
    for (int n : kNone) if (z == n) return 0;
    for (int n : kOne) if (z == n) return 1;
    for (int n : kTwo) if (z == n) return 2;
    for (int n : kThree) if (z == n) return 3;
    return 4;
}

// The pair's own single-bond length is preferred, the row table is the fallback, and the order
// then scales either. A row value of 1.5 becomes 1.5 * 0.87 = 1.305 for order 2 and 1.17 for order
// 3.
void findBondLength(int z1, int geometry1, int z2, int geometry2, int order, double* length) {
    // Atomic number 0 has no length of its own: a ligand point counts as carbon, any other such
    // centre as hydrogen.
    if (z1 == 0 && geometry1 == kGeometryLigandPoint) z1 = 6;
    if (z2 == 0 && geometry2 == kGeometryLigandPoint) z2 = 6;
    if (z1 == 0) z1 = 1;
    if (z2 == 0) z2 = 1;
    int high = z1 > z2 ? z1 : z2, low = z1 > z2 ? z2 : z1;
    // Built once, on the first call, and shared by all later ones.
    static const PairTriangle table;
    double value = 0;
    // Elements above 103 are outside the triangle; their value stays 0 and the row table answers.
    if (low >= 1 && high <= kPairTableElements) value = table.value[PairTriangle::pairIndex(high, low)];
    if (value == 0) value = kRowLengths[periodicRow(z1)][periodicRow(z2)];
    // Orders 0 and 1 keep the single-bond length.
    switch (order) {
    case 2: value *= 0.87; break;
    case 3: value *= 0.78; break;
    case 4: value *= 0.73; break;
    case 5: value *= 0.93; break;
    default: break;
    }
    *length = value;
}

void SetLinkOrientd(_Link* link, const double* matrix) { V_DtoFMat4(matrix, link->orient); }

void SetLinkOrient(_Link* link, const float* matrix) { std::memcpy(link->orient, matrix, sizeof link->orient); }

int NewLinkVectorFromCenterNoLigands(const _Center* centre, std::vector<_Link*>* out) {
    out->clear();
    for (int32_t i = 0; i < centre->linkCount; ++i)
        if (!IsLigandBond(centre->links[i])) out->push_back(centre->links[i]);
    return static_cast<int>(out->size());
}

// Sets the length and orientation from the coordinates of the ends. For multiple bonds the
// neighbours' positions count too, so moving an atom can also make the orientation of bonds next
// to its own out of date.
void orientLink(_Link* link) {
    if (!link->a || !link->b) return;
    static const double kZAxis[3] = {0, 0, 1};
    double v[3] = {link->b->x - link->a->x, link->b->y - link->a->y, link->b->z - link->a->z};
    // Taken before V_Normd scales v to unit length.
    link->length = static_cast<float>(V_Magd(v));
    double m[16];
    V_EmLoadIdentityd(m);
    if (V_Normd(v)) {
        double axis[3];
        V_Crossd(v, kZAxis, axis);
        // The turn about v x z by the angle between v and z; its cosine and
        // sine are the dot and cross products (as V_NAngled's atan2 of them
        // would give), so no trigonometry is needed: a bond rotation
        // re-orients thousands of links.
        const double along = V_Dotd(v, kZAxis), across = V_Magd(axis);
        const double h = std::sqrt(across * across + along * along);  // 1 but for rounding (v is a unit vector)
        // The cross product vanishes when the bond lies along z. Pointing up, it keeps the
        // identity; pointing down, it needs the half turn below, as no axis can be derived.
        if (V_Normd(axis)) {
            const double c = along / h, s = across / h, t = 1 - c;
            const double ux = axis[X], uy = axis[Y], uz = axis[Z];
            // The third row of this matrix is the bond's direction: for v along x the axis is (0,
            // -1, 0), c is 0 and s is 1, which gives the row (1, 0, 0). GetLinkInLine relies on
            // this.
            const double rows[3][3] = {{ux * ux * t + c, ux * uy * t - uz * s, ux * uz * t + uy * s},
                                       {ux * uy * t + uz * s, uy * uy * t + c, uy * uz * t - ux * s},
                                       {ux * uz * t - uy * s, uy * uz * t + ux * s, uz * uz * t + c}};
            for (int r = 0; r < 3; ++r)
                for (int k = 0; k < 3; ++k) m[4 * r + k] = rows[r][k];
        } else if (along < 0) {
            V_RotateAxis4d(m, M_PI, 'x');
        }
    }

    // A multiple bond turns about its axis so that its drawing lies in the
    // plane of a trigonal end's substituents.
    double twist[16];
    // found means that twist holds a usable turn, ended that no better one will be looked for.
    bool found = false, ended = false;
    auto search = [&](_Center* centre) {
        for (int32_t i = 0; i < centre->linkCount && !ended; ++i) {
            _Link* neighbour = centre->links[i];
            // Once a turn is found, only a neighbour of order 5 may replace it.
            if (neighbour == link || (found && neighbour->order != 5)) continue;
            _Center* other = otherEnd(neighbour, centre);
            if (!other) continue;
            double s[3] = {other->x - centre->x, other->y - centre->y, other->z - centre->z}, along[3];
            // Removes the part of s along the bond, leaving the direction in which the substituent
            // stands off the axis. A substituent in line with the bond leaves nothing and defines
            // no plane, so it is skipped.
            V_Multd(V_Dotd(s, v), v, along);
            V_Subd(s, along, s);
            if (!V_Normd(s)) continue;
            static const double kOrigin[3] = {0, 0, 0};
            double firstRow[3] = {m[0], m[1], m[2]};
            // The turn is about z because the bond lies along z in its own frame; the product with
            // m below then carries it to the real direction.
            V_RotateVector4d(twist, -V_Dihedrald(firstRow, kOrigin, v, s), kZAxis);
            found = true;
            // The first usable neighbour settles the matter, except that a bond of order 5 keeps a
            // neighbour of another order only provisionally and goes on looking for one of order
            // 5.
            if (!(link->order == 5 && neighbour->order != 5)) ended = true;
        }
    };
    if (link->order > 1) {
        if (link->a->geometry == kGeometryTrigonal) search(link->a);
        // The second end is tried when the first is not trigonal or gave no final answer. A
        // provisional turn from the first end stays unless an order 5 neighbour is found here.
        if ((link->a->geometry != kGeometryTrigonal || !ended) && link->b->geometry == kGeometryTrigonal)
            search(link->b);
    }
    if (found) {
        double product[16];
        V_MultMat4d(twist, m, product);
        SetLinkOrientd(link, product);
    } else {
        SetLinkOrientd(link, m);
    }
}

void GetLinkInLine(const _Link* link, double* out) {
    // The third row of the orientation. It is current only if orientLink ran after the last move
    // of the ends; normalizing takes out the rounding of the stored floats.
    out[X] = link->orient[8];
    out[Y] = link->orient[9];
    out[Z] = link->orient[10];
    V_Normd(out);
}

// Cuts a text that is too long and stores null as empty. It does not touch the molecule's label
// set, so reserving and releasing are up to the caller.
void SetLinkLabel(_Link* link, const char* label) {
    const char* text = label ? label : "";
    const size_t length = strnlen(text, sizeof link->label - 1);
    std::memcpy(link->label, text, length);
    link->label[length] = '\0';
}

// ======================================================== hydrogen bonds

_Link* insertHLink(_Molecule* molecule, _Center* hydrogen, _Center* acceptor) {
    // Hydrogen bonds have their own pool and arrays, on the molecule and at each centre, so loops
    // over links do not meet them.
    _Link* link = static_cast<_Link*>(takeRecord(&molecule->hLinkPool, kHLinksPerBlock, sizeof(_Link)));
    if (!link) return nullptr;
    if (pointerArrayAppend(&molecule->hLinks, &molecule->hLinkCount,
                           &molecule->hLinkCapacity, kHLinksPerBlock, link)) {
        returnRecord(&molecule->hLinkPool, link, sizeof(_Link));
        return nullptr;
    }
    link->a = hydrogen;
    link->b = acceptor;
    const char* message = "Couldn't allocate any more H links for this atom.";
    // If the acceptor's array cannot grow, the hydrogen already holds the link; removeHLink takes
    // it out there and from the molecule's array.
    if ((hydrogen && addToCenterArray(&hydrogen->hLinks, &hydrogen->hLinkCount, &hydrogen->hLinkCapacity, link, message)) ||
        (acceptor && addToCenterArray(&acceptor->hLinks, &acceptor->hLinkCount, &acceptor->hLinkCapacity, link, message))) {
        removeHLink(molecule, link);
        return nullptr;
    }
    char buf[kFreeLabelBufSize];
    nextFreeString(&molecule->labels, "HBond", buf);
    SetLinkLabel(link, buf);
    if (hydrogen && acceptor) orientLink(link);
    return link;
}

void removeHLink(_Molecule* molecule, _Link* link) {
    if (!molecule || !link) return;
    if (link->a) removeFromCenterArray(link->a->hLinks, &link->a->hLinkCount, link);
    if (link->b) removeFromCenterArray(link->b->hLinks, &link->b->hLinkCount, link);
    if (link->label[0]) releaseLabel(&molecule->labels, link->label);
    disposeCycleArray(&link->rings);
    returnRecord(&molecule->hLinkPool, link, sizeof(_Link));
    pointerArrayRemove(molecule->hLinks, &molecule->hLinkCount, link);
}

// ================================================================= rings

int AllocateCyclePools(_Molecule* molecule) { return preparePool(&molecule->cyclePool); }

void DisposeAllCycles(_Molecule* molecule) {
    for (int32_t i = 0; i < molecule->cycleCount; ++i) {
        _Cycle* ring = molecule->cycles[i];
        // The ring's link array is separate memory and must go before its record returns to the
        // pool.
        DisposeLinkArray(&ring->links);
        returnRecord(&molecule->cyclePool, ring, sizeof(_Cycle));
    }
    std::free(molecule->cycles);
    molecule->cycles = nullptr;
    molecule->cycleCount = molecule->cycleCapacity = 0;
    // The bonds' lists still name the rings just given back, so they must be dropped as well.
    if (molecule->main)
        for (int32_t i = 0; i < molecule->main->linkCount; ++i) disposeCycleArray(&molecule->main->links[i]->rings);
}

// ================================================ constraints, planes, points

void removeConstraint(_Molecule* molecule, _Constraint* constraint) {
    if (!molecule || !constraint) return;
    // The label is its own allocation here, so it is released from the set while its text still
    // exists.
    if (constraint->label) releaseLabel(&molecule->labels, constraint->label);
    std::free(constraint->label);
    pointerArrayRemove(molecule->constraints, &molecule->constraintCount, constraint);
    returnRecord(&molecule->constraintPool, constraint, sizeof(_Constraint));
}

namespace {

// Rebuilds a plane or point array from its pool: every live record (anchor
// count not 0) in the order of its place in the pool's blocks.
template <typename Record>
void rebuildFromPool(const RecordPool& pool, Record** array, int32_t* count) {
    // Counts on returnRecord leaving anchorCount 0 in the record given back. With records 0, 1 and
    // 2 in the pool and 1 removed, the array becomes 0, 2 and the third place is cleared.
    int32_t n = 0;
    // Stops at the first table row without a block, so blocks must fill the table from the front.
    for (int32_t t = 0; t < pool.capacity && pool.table[t].block; ++t) {
        Record* records = static_cast<Record*>(pool.table[t].block);
        for (int32_t k = 0; k < pool.table[t].count; ++k)
            if (records[k].anchorCount != 0) array[n++] = &records[k];
    }
    for (int32_t i = n; i < *count; ++i) array[i] = nullptr;
    *count = n;
}

}  // namespace

void removePlane(_Molecule* molecule, _Plane* plane) {
    if (!molecule || !plane) return;
    if (plane->label[0]) releaseLabel(&molecule->labels, plane->label);
    std::free(plane->anchors);
    returnRecord(&molecule->planePool, plane, sizeof(_Plane));
    // Later planes move down a place, so an index held across the removal may name another plane.
    rebuildFromPool(molecule->planePool, molecule->planes, &molecule->planeCount);
}

void removePoint(_Molecule* molecule, _Point* point) {
    if (!molecule || !point) return;
    if (point->label[0]) releaseLabel(&molecule->labels, point->label);
    std::free(point->anchors);
    returnRecord(&molecule->pointPool, point, sizeof(_Point));
    rebuildFromPool(molecule->pointPool, molecule->points, &molecule->pointCount);
}

// Needed after atoms have moved, since lengths and orientations are stored in the links and not
// derived when read.
void orientLinks(_Structure* structure) {
    if (!structure) return;
    for (int32_t i = 0; i < structure->linkCount; ++i) orientLink(structure->links[i]);
}
