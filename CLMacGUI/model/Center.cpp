// Atoms: creation, deletion with everything that refers to them, bonding
// queries, valence deduction, formal charges and centre transforms.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "CLMacGUI/model/Hydrogens.h"
#include "CLMacGUI/model/Residues.h"
#include "CLMacGUI/model/Elements.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/VectorMath.h"

namespace {

constexpr double kRadToDeg = 180.0 / M_PI;

// The centre is not checked against both ends: one that is at neither end gets a back, so pass
// only links taken from the centre's own list.
_Center* otherEnd(const _Link* link, const _Center* centre) { return link->a == centre ? link->b : link->a; }

// Null answers false here and in isLigandPoint, so the result of otherEnd can be passed on
// untested.
bool isFreeValence(const _Center* centre) { return centre && (centre->flags & kCenterFreeValence); }
bool isLigandPoint(const _Center* centre) { return centre && centre->geometry == kGeometryLigandPoint; }

int32_t defaultIsotope(int z) { return (z >= 0 && z < kAtomLUTRows) ? gAtomIsotopes[z][0] : 0; }

bool linkInFiveRing(const _Link* link) {
    // Ring size is taken as the number of links in the cycle, and a null entry in the ring list is
    // passed over.
    if (!link->rings) return false;
    for (int32_t i = 0; i < link->rings->count; ++i) {
        const _Cycle* ring = link->rings->cycles[i];
        if (ring && ring->links && ring->links->count == 5) return true;
    }
    return false;
}

// Moves a new free valence along its bond to the standard length.
void placeFreeValence(_Center* freeValence, _Link* link) { adjustUnfilledValence(link, freeValence, 0); }

// Replaces `gone` at its end of the link by a new free valence.
int capLink(_Molecule* molecule, _Link* link, _Center* gone) {
    // The cap starts where the lost atom stood, which keeps the bond's direction; placeFreeValence
    // then only has to correct the length.
    _Center* cap = insertAtom(molecule, nullptr, 1, kGeometryTerminal, 1, gone->x, gone->y, gone->z);
    if (!cap) return -108;
    // Only the link is turned to the cap. The centre being deleted still lists it, so carryOut
    // must drop that list without removing its links.
    if (link->a == gone) link->a = cap;
    else link->b = cap;
    if (addLinkToCenter(link, cap)) return -108;
    placeFreeValence(cap, link);
    // Comes after the cap has moved, because the link's orientation follows from the final
    // positions of its ends.
    orientLink(link);
    return 0;
}

// Work list of a deletion: links to remove, free valences to remove.
struct Doomed {
    // Owns the two arrays but not the links and centres in them: the destructor frees the lists,
    // and carryOut disposes of what they name.
    _Link** links = nullptr;
    int32_t linkCount = 0, linkCapacity = 0;
    _Center** centres = nullptr;
    int32_t centreCount = 0, centreCapacity = 0;
    ~Doomed() {
        std::free(links);
        std::free(centres);
    }
    int addLink(_Link* link) {
        return pointerArrayAppend(&links, &linkCount, &linkCapacity, 8, link);
    }
    // Duplicates are skipped because a centre can be reached over more than one bond, and removing
    // it twice would touch a record already returned to the pool.
    int addCentre(_Center* centre) {
        for (int32_t i = 0; i < centreCount; ++i)
            if (centres[i] == centre) return 0;
        return pointerArrayAppend(&centres, &centreCount, &centreCapacity, 8, centre);
    }
};

// Caps the centre's ordinary bonds and queues its zero-order bonds and its
// free valences; ligand points across zero-order bonds go to `ligands`.
int sortLinksForDeletion(_Molecule* molecule, _Center* centre, Doomed& doomed, Doomed* ligands) {
    int32_t count = centre->linkCount;
    // At least one slot is requested, since malloc(0) may return null and an atom without bonds
    // would then look like an out-of-memory failure.
    _Link** copy = static_cast<_Link**>(std::malloc((count ? count : 1) * sizeof(_Link*)));
    if (!copy) return -108;
    // The loop walks a snapshot, so changes that capLink makes to bonds cannot shift the entries
    // under it.
    std::memcpy(copy, centre->links, count * sizeof(_Link*));
    int status = 0;
    for (int32_t i = 0; i < count && status == 0; ++i) {
        _Link* link = copy[i];
        _Center* other = otherEnd(link, centre);
        // Tested before the free-valence case: a zero-order bond is never capped and never queues
        // the atom at its other end in `doomed`.
        if (link->order == 0) {
            status = doomed.addLink(link);
            if (ligands && isLigandPoint(other) && status == 0) status = ligands->addCentre(other);
        } else if (isFreeValence(other)) {
            // A free valence has no purpose without its atom, so both bond and end go. Nothing is
            // removed yet, only queued.
            status = doomed.addLink(link);
            if (status == 0) status = doomed.addCentre(other);
        } else {
            // The neighbour keeps this bond, now ending in a free valence, so its valence does not
            // change.
            status = capLink(molecule, link, centre);
        }
    }
    std::free(copy);
    return status;
}

void carryOut(_Molecule* molecule, Doomed& doomed, _Center* centre) {
    // Links go first, while the centres at both ends still exist.
    for (int32_t i = 0; i < doomed.linkCount; ++i) removeLink(molecule, doomed.links[i]);
    for (int32_t i = 0; i < doomed.centreCount; ++i) {
        // removeAtom gives up on a centre that still has bonds, so the count is cleared
        // beforehand.
        doomed.centres[i]->linkCount = 0;
        removeAtom(molecule, doomed.centres[i]);
    }
    // Entries still listed here are the capped bonds, which now belong to the neighbour and its
    // cap; zeroing the count drops them without removing them.
    centre->linkCount = 0;
    removeAtom(molecule, centre);
}

// Passes null for `ligands`, so ligand points across its zero-order bonds are not collected and
// the deletion does not spread from point to point.
int deleteLigandPoint(_Molecule* molecule, _Center* point) {
    Doomed doomed;
    int status = sortLinksForDeletion(molecule, point, doomed, nullptr);
    if (status) return status;
    carryOut(molecule, doomed, point);
    return 0;
}

}  // namespace

// ============================================================ creation

_Center* insertAtom(_Molecule* molecule, const char* shortLabel, int atomicNumber, int geometry,
                    int freeValence, double x, double y, double z) {
    _Structure* main = molecule->main;
    if (!main) return nullptr;
    _Center* centre = static_cast<_Center*>(
        takeRecord(&molecule->centrePool, kCentresPerBlock, sizeof(_Center), kFirstRecordBlock));
    if (!centre) return nullptr;
    // The hydrogen-bond array is made with the first hydrogen bond: few
    // atoms ever have one.
    centre->links = static_cast<_Link**>(std::calloc(kCenterLinkStep, sizeof(_Link*)));
    // Both allocations are settled before the fields are filled, so a failure has only the link
    // array and the pool record to give back. The append is not tried when the link array is
    // missing.
    if (!centre->links ||
        pointerArrayAppend(&main->centres, &main->centreCount, &molecule->centreCapacity,
                           kCentresPerBlock, centre)) {
        std::free(centre->links);
        returnRecord(&molecule->centrePool, centre, sizeof(_Center));
        return nullptr;
    }
    centre->linkCapacity = kCenterLinkStep;
    centre->x = x;
    centre->y = y;
    centre->z = z;
    centre->atomicNumber = atomicNumber;
    centre->geometry = geometry;
    centre->isotope = defaultIsotope(atomicNumber);
    // Atomic number 0 gets a fixed radius of 0.5 instead of a lookup.
    centre->vdwRadius = atomicNumber == 0 ? 0.5f : static_cast<float>(GetVDW(atomicNumber));
    centre->molecule = molecule;
    SetCenterShortLabel(centre, shortLabel);
    // -1 means no model of its own: GetCenterModel then answers with the molecule's.
    centre->model = -1;
    centre->flags = kCenterNew | (freeValence ? kCenterFreeValence : 0) | (main->labels ? kCenterLabelShown : 0);
    // Numerator kFormalChargeUnset over denominator 1 is the pair CenterHasFormalCharge reads as
    // "no charge given", which differs from a charge set to 0.
    centre->formalCharge.numerator = kFormalChargeUnset;
    centre->formalCharge.denominator = 1;
    centre->explicitHydrogens = -1;
    return centre;
}

_Center* cloneAtom(_Molecule* molecule, _Center* centre) {
    if (!centre) return nullptr;
    _Center* copy = insertAtom(molecule, centre->shortLabel, centre->atomicNumber, centre->geometry,
                               (centre->flags & kCenterFreeValence) != 0, centre->x, centre->y, centre->z);
    // Of the flags, insertAtom already handles the free-valence one, and only the frozen one is
    // copied here. Isotope, model and formal charge are not taken from the original; the copy has
    // the defaults for a new atom and no bonds.
    if (copy) copy->flags = (copy->flags & ~kCenterFrozen) | (centre->flags & kCenterFrozen);
    return copy;
}

// ============================================================ deletion

void RemoveReferencedAtom(_Molecule* molecule, _Center* centre) {
    // Collect first, then remove, so that removal does not disturb the scans.
    std::vector<_Link*> hLinks;
    std::vector<_Constraint*> constraints;
    std::vector<_Plane*> planes;
    std::vector<_Point*> points;
    // Compares pointers, not labels or positions, and serves constraints, planes, points and
    // transitions alike.
    auto anchored = [centre](_Center** anchors, int32_t count) {
        for (int32_t k = 0; k < count; ++k)
            if (anchors[k] == centre) return true;
        return false;
    };
    for (int32_t i = 0; i < molecule->hLinkCount; ++i) {
        _Link* h = molecule->hLinks[i];
        if (h->a == centre || h->b == centre) hLinks.push_back(h);
    }
    for (int32_t i = 0; i < molecule->constraintCount; ++i)
        if (anchored(molecule->constraints[i]->centres, 4)) constraints.push_back(molecule->constraints[i]);
    for (int32_t i = 0; i < molecule->planeCount; ++i)
        if (anchored(molecule->planes[i]->anchors, molecule->planes[i]->anchorCount)) planes.push_back(molecule->planes[i]);
    for (int32_t i = 0; i < molecule->pointCount; ++i)
        if (anchored(molecule->points[i]->anchors, molecule->points[i]->anchorCount)) points.push_back(molecule->points[i]);

    // After freeTransition the record's next pointer may no longer be read, so the scan starts
    // again from the head until a full pass finds nothing.
    for (bool restart = true; restart;) {
        restart = false;
        for (_Transition* t = molecule->transitions; t; t = t->next)
            if (anchored(t->centres, 4)) {
                freeTransition(molecule, t);
                restart = true;
                break;
            }
    }
    for (_Fold* fold = molecule->folds; fold;) {
        // Read before the fold can be freed, so the walk goes on without a restart.
        _Fold* next = fold->next;
        if (fold->a == centre || fold->b == centre) freeFold(molecule, fold);
        fold = next;
    }
    if (centre->residue) removeCenterFromResidue(centre->residue, centre);
    for (_Link* h : hLinks) removeHLink(molecule, h);
    for (_Constraint* c : constraints) removeConstraint(molecule, c);
    for (_Plane* p : planes) removePlane(molecule, p);
    for (_Point* p : points) removePoint(molecule, p);
    propDeleteAll(&centre->properties);
}

// Does not cap or remove bonds: callers deal with those first and bring linkCount to 0. Null
// arguments are ignored.
void removeAtom(_Molecule* molecule, _Center* centre) {
    if (!molecule || !centre) return;
    RemoveReferencedAtom(molecule, centre);
    _Structure* main = molecule->main;
    // A ligand point may still list a link to this centre, so every point in the molecule is
    // searched, not just the centre's own neighbours.
    for (int32_t i = 0; i < main->centreCount; ++i) {
        _Center* point = main->centres[i];
        if (point == centre || !isLigandPoint(point)) continue;
        for (int32_t k = 0; k < point->linkCount; ++k) {
            if (otherEnd(point->links[k], point) != centre) continue;
            // The last entry fills the gap, so the order of the point's links can change. With
            // three links and k = 0, entry 2 moves to slot 0, the count becomes 2 and slot 2 is
            // cleared.
            point->links[k] = point->links[--point->linkCount];
            point->links[point->linkCount] = nullptr;
            break;
        }
    }
    // A centre with bonds left stays in the molecule and keeps its record, although the
    // constraints, planes, folds and so on that named it are already gone.
    if (centre->linkCount > 0 || centre->hLinkCount > 0) return;
    SetCenterLabel(molecule, centre, nullptr);
    std::free(centre->displayLabel);
    std::free(centre->shortLabel);
    std::free(centre->links);
    std::free(centre->hLinks);
    returnRecord(&molecule->centrePool, centre, sizeof(_Center));
    pointerArrayRemove(main->centres, &main->centreCount, centre);
}

// Returns 0 when done, 1 for a free valence whose first link is null, or the error of the step
// that failed. An unbonded centre goes straight to removeAtom, a free valence takes only its bond
// along, and other atoms have their ordinary bonds capped.
int deleteAtom(_Molecule* molecule, _Center* centre) {
    if (centre->linkCount == 0) {
        removeAtom(molecule, centre);
        return 0;
    }
    if (isFreeValence(centre)) {
        _Link* link = centre->links[0];
        if (!link) return 1;
        _Center* atom = otherEnd(link, centre);
        bool deleteAtomToo = false;
        if (atom && !isLigandPoint(atom)) {
            // The count still includes the bond about to go, so 1 means the atom ends up bare and
            // no longer has a geometry.
            if (atom->linkCount == 1) atom->geometry = kGeometryNone;
        } else if (atom) {
            // The ligand point goes too unless another bond of non-zero order leads to something
            // other than a free valence. A point with this free valence and two zero-order bonds
            // is deleted; one with a single bond to a carbon stays.
            deleteAtomToo = true;
            for (int32_t i = 0; i < atom->linkCount; ++i) {
                _Link* other = atom->links[i];
                if (other == link || other->order == 0) continue;
                if (!isFreeValence(otherEnd(other, atom))) deleteAtomToo = false;
            }
        }
        removeLink(molecule, link);
        centre->linkCount = 0;
        removeAtom(molecule, centre);
        // Left until the free valence is gone, so the point's remaining bonds are sorted without
        // it.
        if (deleteAtomToo) return deleteLigandPoint(molecule, atom);
        return 0;
    }
    if (isLigandPoint(centre)) return deleteLigandPoint(molecule, centre);

    Doomed doomed, ligands;
    int status = sortLinksForDeletion(molecule, centre, doomed, &ligands);
    if (status) return status;
    carryOut(molecule, doomed, centre);
    // Ligand points wait until the atom is gone; removeAtom has by then cleared their links to it,
    // so sorting their bonds does not meet the deleted centre.
    for (int32_t i = 0; i < ligands.centreCount; ++i) {
        status = deleteLigandPoint(molecule, ligands.centres[i]);
        if (status) return status;
    }
    return 0;
}

// ============================================================= queries

double* GetCenterXYZ(_Center* centre, double* out) {
    if (out) {
        out[X] = centre->x;
        out[Y] = centre->y;
        out[Z] = centre->z;
    }
    // The address of x is used as a vector of three doubles, here and in the V_ calls, so x, y and
    // z must stay adjacent and in that order. Writing through it moves the atom.
    return &centre->x;
}

double GetCenterDistance(const _Center* a, const _Center* b) { return V_Distd(&a->x, &b->x); }

// Packs the bond counts into one hex digit per order, order 0 lowest. Two single bonds and a
// double bond give 0x10 + 0x10 + 0x100 = 0x120. A digit holds up to 15 bonds; a sixteenth would
// carry into the next order.
uint32_t GetCenterBondProfile(const _Center* centre) {
    static const uint32_t kWeights[8] = {0x1, 0x10, 0x100, 0x1000, 0x10000, 0x100000, 0x1000000, 0x10000000};
    uint32_t profile = 0;
    for (int32_t i = 0; i < centre->linkCount; ++i) {
        const _Link* link = centre->links[i];
        if (link->order < 0 || link->order > 7) continue;
        // Ligand bonds are left out, so the lowest digit counts only the other zero-order bonds.
        if (link->order == 0 && IsLigandBond(link)) continue;
        profile += kWeights[link->order];
    }
    return profile;
}

// The mask has the digit layout of GetCenterBondProfile, and any bit in a digit selects that
// order: 0xFF0 counts single and double bonds. Unlike the profile, ligand bonds count under order
// 0, and orders above 5 are ignored.
int GetCenterBondTypeCount(const _Center* centre, uint32_t nibbleMask) {
    int count = 0;
    for (int32_t i = 0; i < centre->linkCount; ++i) {
        int order = centre->links[i]->order;
        if (order >= 0 && order <= 5 && (nibbleMask & (0xFu << (4 * order)))) ++count;
    }
    return count;
}

int GetCenterNumCycles(const _Center* centre) {
    int sum = 0;
    for (int32_t i = 0; i < centre->linkCount; ++i)
        if (centre->links[i]->rings) sum += centre->links[i]->rings->count;
    // Each ring through an atom uses two of its bonds and is counted twice. An atom shared by two
    // fused rings has bonds in 1, 1 and 2 rings: 4 / 2 = 2.
    return sum / 2;
}

_Cycle* CenterIsInCycle(const _Center* centre) {
    for (int32_t i = 0; i < centre->linkCount; ++i) {
        const CyclePtrArray* rings = centre->links[i]->rings;
        // The first ring of the first ring bond is returned; with several rings the choice follows
        // list order, not size.
        if (rings && rings->count > 0) return rings->cycles[0];
    }
    return nullptr;
}

int GetCenterModel(const _Center* centre) {
    if (centre->model != -1) return centre->model;
    return centre->molecule && centre->molecule->main ? centre->molecule->main->model : -1;
}

void SetCenterModelAndLightNeigbors(_Center* centre, int model) {
    centre->model = model;
    for (int32_t i = 0; i < centre->linkCount; ++i) {
        _Center* other = otherEnd(centre->links[i], centre);
        // Real neighbours keep their own model; only free valences follow the atom.
        if (isFreeValence(other)) other->model = model;
    }
}

CenterGroup* GetCenterNeighborList(const _Center* centre) {
    // Room for at least one entry is requested, so an unbonded atom gives an empty group and null
    // is left to mean that none could be made.
    CenterGroup* group = NewCenterGroup(centre->linkCount > 0 ? centre->linkCount : 1);
    if (!group) return nullptr;
    for (int32_t i = 0; i < centre->linkCount; ++i) {
        _Center* other = otherEnd(centre->links[i], centre);
        if (other) group->centres[group->count++] = other;
    }
    return group;
}

// No capacity is passed, so the vector must have room for linkCount entries.
int GetCenterNeighborListVector(const _Center* centre, _Center** vector) {
    int n = 0;
    for (int32_t i = 0; i < centre->linkCount; ++i)
        if (_Center* other = otherEnd(centre->links[i], centre)) vector[n++] = other;
    return n;
}

int GetCenterNeighborListVectorNoLigands(const _Center* centre, _Center** vector) {
    int n = 0;
    for (int32_t i = 0; i < centre->linkCount; ++i) {
        if (IsLigandBond(centre->links[i])) continue;
        if (_Center* other = otherEnd(centre->links[i], centre)) vector[n++] = other;
    }
    return n;
}

int IsCenterNeighbor(const _Center* a, const _Center* b) { return GetCenterNeighborLink(a, b) != nullptr; }

_Link* GetCenterNeighborLink(const _Center* a, const _Center* b) {
    if (!a || !b) return nullptr;
    for (int32_t i = 0; i < a->linkCount; ++i)
        if (otherEnd(a->links[i], a) == b) return a->links[i];
    return nullptr;
}

int CenterIsEmptyValence(const _Center* centre) {
    // The free-valence flag is not consulted: an ordinary hydrogen with one bond qualifies as
    // well.
    return (centre->atomicNumber == 0 || centre->atomicNumber == 1) &&
           (centre->geometry == kGeometryTerminal || centre->linkCount == 1);
}

int CenterIsExplicitHydrogen(const _Center* centre) {
    if (centre->atomicNumber != 1) return 0;
    for (int32_t i = 0; i < centre->linkCount; ++i) {
        const _Center* other = otherEnd(centre->links[i], centre);
        if (other && (other->atomicNumber == 0 || other->atomicNumber == 1)) return 1;
    }
    // Isotope 2 or more sets a hydrogen apart; 0 and 1 do not.
    if (centre->isotope > 1) return 1;
    // 0x10 is exactly one single bond. An unbonded hydrogen (0) or one with two single bonds
    // (0x20) is therefore explicit.
    if (GetCenterBondProfile(centre) != 0x10) return 1;
    if (CenterHasFormalCharge(centre) && centre->formalCharge.numerator != 0) return 1;
    return 0;
}

int CenterIsSp2(const _Center* centre) {
    uint32_t profile = GetCenterBondProfile(centre);
    auto inFiveRing = [centre] {
        for (int32_t i = 0; i < centre->linkCount; ++i)
            if (linkInFiveRing(centre->links[i])) return true;
        return false;
    };
    switch (centre->atomicNumber) {
    // Three single bonds rule a carbon out even when its angles look flat to CenterDeduceType.
    case 6: return profile != 0x30 && CenterDeduceType(centre) == kGeometryTrigonal;
    case 7:
        // Nitrogen with three single bonds counts only inside a five-membered ring, as in pyrrole;
        // otherwise its stored geometry, a double bond or an order-5 bond decides.
        if (profile == 0x30) return inFiveRing();
        return centre->geometry == kGeometryTrigonal || (profile & 0xF00) || (profile & 0xF00000);
    // Oxygen needs exactly two order-5 bonds and a five-membered ring, as in furan.
    case 8: return ((profile >> 20) & 0xF) == 2 && inFiveRing();
    default: return 0;
    }
}

// Bond orders decide first, and positions are measured only when no double, triple, order-4,
// order-5 or zero-order bond has settled the type. Zero-order bonds never count as neighbours.
int CenterDeduceType(const _Center* centre) {
    const _Center* neighbours[64];
    int n = 0;
    bool zeroOrder = false;
    for (int32_t i = 0; i < centre->linkCount; ++i) {
        const _Link* link = centre->links[i];
        if (link->order == 0) {
            zeroOrder = true;
            continue;
        }
        const _Center* other = otherEnd(link, centre);
        if (other && n < 64) neighbours[n++] = other;
    }
    uint32_t profile = GetCenterBondProfile(centre);
    // The mask covers the digits of orders 3 and 4.
    if (profile & 0xFF000) return n <= 2 ? kGeometryLinear : kGeometryTetrahedral;
    // Two double bonds make the centre linear, as in the middle carbon of allene; one double bond
    // or any order-5 bond makes it trigonal.
    if ((profile & 0xF00) || (profile & 0xF00000)) return ((profile >> 8) & 0xF) >= 2 ? kGeometryLinear : kGeometryTrigonal;
    if (zeroOrder) return kGeometryTrigonal;
    auto angle = [centre](const _Center* p, const _Center* r) { return V_Angle3d(&p->x, &centre->x, &r->x) * kRadToDeg; };
    switch (n) {
    case 1: return kGeometryTetrahedral;
    case 2:
        // Two neighbours: nearly straight is linear; otherwise one bond longer than 1.47 is enough
        // for tetrahedral, and two shorter ones mean trigonal.
        if (angle(neighbours[0], neighbours[1]) > 170) return kGeometryLinear;
        if (GetCenterDistance(centre, neighbours[0]) > 1.47 || GetCenterDistance(centre, neighbours[1]) > 1.47)
            return kGeometryTetrahedral;
        return kGeometryTrigonal;
    case 3: {
        double a = angle(neighbours[0], neighbours[1]), b = angle(neighbours[0], neighbours[2]),
               c = angle(neighbours[1], neighbours[2]);
        double sum = a + b + c;
        // Three angles at a flat centre add up to 360, at an ideal tetrahedral one to about 3 ×
        // 109.5 = 328.5, so 345 separates them. One angle above 124 also counts as flat.
        if ((sum > 345 && sum < 365) || a > 124 || b > 124 || c > 124) return kGeometryTrigonal;
        return kGeometryTetrahedral;
    }
    // The neighbour count itself serves as the geometry code.
    case 4: case 5: case 6: return n;
    default: return kGeometryTetrahedral;
    }
}

double CenterValence(const _Center* centre) {
    double valence = 0;
    for (int32_t i = 0; i < centre->linkCount; ++i) {
        int order = centre->links[i]->order;
        // Order 5 counts as one and a half, so two such bonds and a single bond give 1.5 + 1.5 + 1
        // = 4. Orders 0, 6 and 7 add nothing.
        if (order >= 1 && order <= 4) valence += order;
        else if (order == 5) valence += 1.5;
    }
    return valence;
}

int CenterDeduceNewValency(_Center* centre, int* add, int* remove, int* geometry, int mode) {
    *add = *remove = 0;
    int z = centre->atomicNumber;
    // Elements without a fixed valence to fill get nothing added or removed, and *geometry is left
    // as the caller had it.
    if (z == 0 || isBuilderMetal(z)) return 1;
    if (mode == 0) {
        int type = CenterDeduceType(centre);
        *geometry = type == kGeometryLinear ? 1 : type == kGeometryTrigonal ? 2 : 3;
    } else {
        *geometry = mode == 2 ? 1 : mode == 3 ? 2 : 3;
    }
    int target = prefVal(z);
    uint32_t profile = GetCenterBondProfile(centre);
    if (z == 7 && profile == 0x100) {
        for (int32_t i = 0; i < centre->linkCount; ++i) {
            _Center* other = otherEnd(centre->links[i], centre);
            // Nitrogen whose only bond is a double bond to a carbon with two double bonds, as in
            // N=C=O, is already full at 2 and gets no hydrogen.
            if (other && other->atomicNumber == 6 && ((GetCenterBondProfile(other) >> 8) & 0xF) == 2) target = 2;
        }
    } else if (z == 7 && profile == 0x10) {
        for (int32_t i = 0; i < centre->linkCount; ++i) {
            _Center* other = otherEnd(centre->links[i], centre);
            if (!other || other->atomicNumber != 6) continue;
            uint32_t p = GetCenterBondProfile(other);
            // The carbon has one single and two order-5 bonds, or two single and one double. A
            // nitrogen singly bonded to it is made flat, with three positions instead of four.
            if (p == 0x200010 || p == 0x120) {
                *geometry = 2;
                // The carbon's perpendicular marks the bond's plane until the
                // next orientLink recomputes the whole matrix.
                double perpendicular[3];
                GetCenterPerpendicular(other, perpendicular);
                for (int k = 0; k < 3; ++k) centre->links[i]->orient[k] = static_cast<float>(perpendicular[k]);
            }
        }
    } else if (z == 16 && profile == 0x110) {
        *geometry = 3;
        // With one single and one double bond the valence is 3, so one more bond is added.
        target = 4;
    } else if (z == 16 && (profile == 0x200 || profile == 0x210)) {
        *geometry = 3;
        // Two double bonds give 4 and call for two more bonds; with a single bond beside them it
        // is 5 and one is missing.
        target = 6;
    }
    // A positive charge raises the number of bonds wanted: with a target of 3 and one single bond,
    // charge +1 gives v = 1 - 1 = 0, so three are added and the atom ends with four.
    double v = CenterValence(centre) - GetCenterFormalChargeDouble(centre);
    if (v < target) {
        // Rounds a half upwards: a valence of 1.5 counts as 2.
        int g = static_cast<int>(v + 0.51);
        int need = target - g;
        // *geometry is one less than the positions around the atom, hence the + 1: value 3 with
        // one link leaves 3 - 1 + 1 = 3. Every link takes a position, zero-order ones included.
        int freePositions = *geometry - centre->linkCount + 1;
        if (need > freePositions) {
            *add = freePositions;
            // 0 tells the caller that the geometry has too few positions for the missing valence;
            // *add then holds what fits.
            return 0;
        }
        *add = need;
        return 1;
    }
    *remove = static_cast<int>(v - target);
    return 1;
}

int GetCenterPerpendicular(const _Center* centre, double* out) {
    // Other bond counts define no plane here, so the x axis is given with a result of 0.
    if (centre->linkCount != 2 && centre->linkCount != 3) {
        out[X] = 1;
        out[Y] = out[Z] = 0;
        return 0;
    }
    double a[3], b[3];
    // Only the first two links span the plane; a third is not looked at.
    GetLinkInLine(centre->links[0], a);
    GetLinkInLine(centre->links[1], b);
    V_Crossd(a, b, out);
    return V_Normd(out);
}

// ======================================================= formal charges

CFraction GetCenterFormalCharge(const _Center* centre) {
    if (!CenterHasFormalCharge(centre)) return CFraction();
    return centre->formalCharge;
}
// Gives the stored value even when no charge was set, so check CenterHasFormalCharge before using
// the number.
int GetCenterFormalChargeNumerator(const _Center* centre) { return centre->formalCharge.numerator; }
int GetCenterFormalChargeDenominator(const _Center* centre) { return centre->formalCharge.denominator; }
double GetCenterFormalChargeDouble(const _Center* centre) {
    // An unset charge and a zero denominator both read as 0, which lets valence sums use the
    // result directly.
    if (!CenterHasFormalCharge(centre) || centre->formalCharge.denominator == 0) return 0;
    return static_cast<double>(centre->formalCharge.numerator) / centre->formalCharge.denominator;
}
int CenterHasFormalCharge(const _Center* centre) {
    return !(centre->formalCharge.numerator == kFormalChargeUnset && centre->formalCharge.denominator == 1);
}

int isBuilderMetal(int z) {
    // The ranges also take in germanium (32), antimony (51) and astatine (85), while 14 to 18 and
    // 86 are left out. Above 86 there is no upper limit.
    return z == 3 || z == 4 || (z >= 11 && z <= 13) || (z >= 19 && z <= 32) || (z >= 37 && z <= 51) ||
           (z >= 55 && z <= 85) || z > 86;
}

// ============================================================ transforms

void calcCentroid(_Center** centres, int n, double* out) {
    out[X] = out[Y] = out[Z] = 0;
    // An empty list leaves the origin as the result and avoids dividing by zero.
    if (n <= 0) return;
    for (int i = 0; i < n; ++i) {
        out[X] += centres[i]->x;
        out[Y] += centres[i]->y;
        out[Z] += centres[i]->z;
    }
    V_Multd(1.0 / n, out, out);
}

// Marks are cleared while the atoms move, and bonds are oriented in a second pass, when all
// positions are final. A bond with both ends in the array is oriented once, and bonds reaching
// outside it are covered too.
void CenterArrayTransform(_Center** centres, int n, const double* matrix) {
    for (int i = 0; i < n; ++i) {
        // Source and destination are the same vector: each atom is transformed in place.
        V_Trans34d(&centres[i]->x, matrix, &centres[i]->x);
        for (int32_t k = 0; k < centres[i]->linkCount; ++k) centres[i]->links[k]->mark = 0;
    }
    for (int i = 0; i < n; ++i)
        for (int32_t k = 0; k < centres[i]->linkCount; ++k) {
            _Link* link = centres[i]->links[k];
            if (link->mark) continue;
            orientLink(link);
            link->mark = 1;
        }
}

void FatalAbort(const char* format, const char* text, int number, const char* text2) {
    // The format must take a string, an int and a string, in that order.
    std::fprintf(stderr, format, text, number, text2);
    // abort need not flush open streams, so the message is pushed out first.
    std::fflush(stderr);
    std::abort();
}
