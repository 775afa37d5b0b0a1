// Nucleotide records and their operations (see Residues.h): making and
// removing records, copying a nucleotide residue, walking a strand and
// finding the base ring that the ribbons draw.
#include <cmath>
#include <cstdlib>
#include <vector>

#include "CLMacGUI/model/Residues.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/VectorMath.h"

namespace {

// Makes, copies and searches nucleotide records, each listed in a molecule and tied to a residue
// that points back through its record field. NucleotideCopy builds a new residue, record, atoms
// and inner links, using the serial and mark fields of the source as scratch space. The ring
// getters call NucleotideRingFind, which drives the recursive NucleotideRingWalk through the
// atoms' visit fields and remembers in ringStart where it succeeded. These scratch fields are
// shared state, so two such operations on the same atoms must not overlap.
constexpr int32_t kNucleotideStep = 25;

_Center* otherEnd(const _Link* link, const _Center* atom) {
    if (!link) return nullptr;
    return link->a == atom ? link->b : link->a;
}

// The record of the first atom bonded to `from` that lies in another
// residue, passing over `skip1` and `skip2`; null unless that residue is a
// nucleotide.
_NucleotideRec* nucleotideAcross(const _Center* from, const _Center* skip1, const _Center* skip2) {
    if (!from || !from->residue) return nullptr;
    for (int32_t i = 0; i < from->linkCount; ++i) {
        const _Center* other = otherEnd(from->links[i], from);
        if (!other || (skip1 && other == skip1) || (skip2 && other == skip2)) continue;
        if (!other->residue || other->residue == from->residue) continue;
        const _resRec* residue = other->residue;
        // The first atom found in another residue settles the answer: if that residue is not a
        // nucleotide, later links are not tried.
        return residue->kind == kResidueNucleotide ? static_cast<_NucleotideRec*>(residue->record) : nullptr;
    }
    return nullptr;
}

}  // namespace

_NucleotideRec* insertNucleotide(_Molecule* molecule, const char* name, _resRec* residue) {
    if (!molecule) return nullptr;
    auto* n = static_cast<_NucleotideRec*>(
        takeRecord(&molecule->nucleotidePool, kNucleotidesPerBlock, sizeof(_NucleotideRec)));
    if (!n) return nullptr;
    n->poolLink = nullptr;
    if (pointerArrayAppend(&molecule->nucleotides, &molecule->nucleotideCount, &molecule->nucleotideCapacity,
                           kNucleotideStep, n)) {
        // A record that cannot be listed goes back to the pool before the residue has been pointed
        // at it.
        returnRecord(&molecule->nucleotidePool, n, sizeof(_NucleotideRec));
        return nullptr;
    }
    n->residue = residue;
    if (residue) residue->kind = kResidueNucleotide, residue->record = n;
    n->base = NucLetterToCode(name);
    n->ringStart = 0;
    return n;
}

int removeNucleotide(_Molecule* molecule, _NucleotideRec* nucleotide) {
    if (!molecule || !nucleotide) return 0;
    returnRecord(&molecule->nucleotidePool, nucleotide, sizeof(_NucleotideRec));
    pointerArrayRemove(molecule->nucleotides, &molecule->nucleotideCount, nucleotide);
    return 0;
}

// Accepts a single letter with an optional leading '+': "+A" gives 1, while "DA" or an empty name
// gives -1.
int NucLetterToCode(const char* name) {
    if (!name) return -1;
    if (name[0] == '+') ++name;
    if (!name[0] || name[1]) return -1;
    switch (name[0]) {
    case 'A': case 'a': return 1;
    case 'G': case 'g': return 2;
    case 'T': case 't': return 3;
    case 'C': case 'c': return 4;
    case 'U': case 'u': return 5;
    default: return -1;
    }
}

const char* GetNucLabel(const _NucleotideRec* n) { return n && n->residue ? n->residue->name : nullptr; }

int IsValidNucleotide(const _NucleotideRec* n) {
    return n && n->phosphorus && n->o1p && n->o2p && n->o3 && n->o5 ? 1 : 0;
}

// Relies on each source atom's serial being its clone's 1-based place in d's residue, as
// NucleotideCopy sets it: serial 3 selects centres[2]. A null source atom leaves d's field
// unchanged; a serial out of range sets it to null.
void NucleotideCopyIDAtoms(const _NucleotideRec* s, _NucleotideRec* d) {
    if (!s || !d || !d->residue) return;
    const _resRec* r = d->residue;
    _Center* const from[5] = {s->phosphorus, s->o1p, s->o2p, s->o3, s->o5};
    _Center** to[5] = {&d->phosphorus, &d->o1p, &d->o2p, &d->o3, &d->o5};
    for (int i = 0; i < 5; ++i) {
        if (!from[i]) continue;
        const int32_t k = from[i]->serial;
        *to[i] = k >= 1 && k <= r->centreCount ? r->centres[k - 1] : nullptr;
    }
}

_NucleotideRec* NucleotideCopy(_Molecule* m, const _NucleotideRec* t) {
    if (!m || !t || !t->residue) return nullptr;
    const _resRec* r = t->residue;
    _resRec* residue = insertResidue(m, r->name);
    if (!residue) return nullptr;
    _NucleotideRec* n = insertNucleotide(m, r->name, residue);
    if (!n) {
        removeResidue(m, residue);
        return nullptr;
    }
    const int32_t count = r->centreCount;
    if (count > 0) {
        residue->centres = static_cast<_Center**>(std::calloc(static_cast<size_t>(count), sizeof(_Center*)));
        if (!residue->centres) {
            removeResidue(m, residue);  // takes the record too
            return nullptr;
        }
    }
    residue->centreCapacity = count;
    // Clones in member order; every clone, open atoms too, points back at the
    // residue. While the copy runs the serial slot of a source atom holds
    // 1 + the index of its clone among the new members (the slot is 32 bits).
    std::vector<_Center*> clones(static_cast<size_t>(count), nullptr);
    for (int32_t i = 0; i < count; ++i) {
        _Center* a = r->centres[i];
        _Center* clone = cloneAtom(m, a);
        if (!clone) {
            // Undoes the copy backwards from the last clone made and clears the serials set so
            // far. The member count is then zeroed so that removeResidue does not meet members
            // already deleted.
            for (int32_t k = i - 1; k >= 0; --k) {
                r->centres[k]->serial = 0;
                deleteAtom(m, clones[static_cast<size_t>(k)]);
            }
            residue->centreCount = 0;
            removeResidue(m, residue);
            return nullptr;
        }
        clones[static_cast<size_t>(i)] = clone;
        a->serial = i + 1;
        clone->residue = residue;
        residue->centres[residue->centreCount++] = clone;
        for (int32_t k = 0; k < a->linkCount; ++k) a->links[k]->mark = 0;
    }
    // Must come before the final loop, which zeroes the serials this lookup needs.
    NucleotideCopyIDAtoms(t, n);
    // The serial of a source atom names its clone (1-based member index).
    auto cloneOf = [&](const _Center* a) -> _Center* {
        const int32_t k = a->serial;
        // The comparison with r->centres rules out atoms outside the residue whose serial happens
        // to lie in range.
        return k >= 1 && k <= count && r->centres[k - 1] == a ? clones[static_cast<size_t>(k - 1)] : nullptr;
    };
    for (int32_t i = 0; i < count; ++i) {
        _Center* a = r->centres[i];
        for (int32_t k = 0; k < a->linkCount; ++k) {
            _Link* link = a->links[k];
            // A link between two members is met from both ends; the mark lets it be copied once. A
            // link that leaves the residue has no clone at one end and is not copied.
            if (link->mark) continue;
            _Center* ca = cloneOf(link->a);
            _Center* cb = cloneOf(link->b);
            if (ca && cb) insertLink(m, ca, cb, link->order);
            link->mark = 1;
        }
    }
    for (int32_t i = 0; i < count; ++i) {
        _Center* a = r->centres[i];
        // Serials and marks end as 0, not as their earlier values, so callers cannot keep data in
        // them across a copy.
        a->serial = 0;
        for (int32_t k = 0; k < a->linkCount; ++k) a->links[k]->mark = 0;
    }
    return n;
}

_NucleotideRec* GetOxygenNeighbor(const _NucleotideRec* n) {
    return n ? nucleotideAcross(n->o3, nullptr, nullptr) : nullptr;
}

_NucleotideRec* GetPhosphorusNeighbor(const _NucleotideRec* n) {
    return n ? nucleotideAcross(n->phosphorus, n->o1p, n->o2p) : nullptr;
}

// ================================================================ base ring

int NucleotideRingWalk(const _NucleotideRec* n, _Center* a, int d, _Center** ring) {
    (void)n;
    // Depth-first search for a closed path of six carbon or nitrogen atoms. d is the 1-based
    // position on the path, and visit holds it while the atom is in use. Each exit below resets
    // visit to 0, or later walks would take the atom as occupied.
    if (!a || (a->atomicNumber != 6 && a->atomicNumber != 7)) return 0;
    a->visit = d;
    ring[d - 1] = a;
    for (int32_t i = 0; i < a->linkCount; ++i) {
        _Center* b = otherEnd(a->links[i], a);
        if (!b) continue;
        if (b->visit == 1) {
            // Meeting the start counts only from the sixth atom. At d = 2 it is just the atom the
            // walk came from, and at d = 5 it would close a five-membered ring, so the search goes
            // on.
            if (d == 6) {
                a->visit = 0;
                return 1;
            }
            continue;
        }
        if (b->visit == 0 && d <= 5 && NucleotideRingWalk(n, b, d + 1, ring)) {
            a->visit = 0;
            return 1;
        }
    }
    a->visit = 0;
    ring[d - 1] = nullptr;
    return 0;
}

int NucleotideRingFind(const _NucleotideRec* n, _Center** ring) {
    if (!n || !n->residue || !ring) return 0;
    const _resRec* r = n->residue;
    const int32_t count = r->centreCount;
    for (int32_t i = 0; i < count; ++i) r->centres[i]->visit = 0;
    if (n->ringStart >= count || n->ringStart < 0) n->ringStart = 0;
    const int32_t start = n->ringStart;
    // Starts at the member that worked last time and wraps round: with ringStart 8 and 20 members
    // it tries 8 to 19, then 0 to 7. While the ring is unchanged, this finds it again from the
    // same atom without repeating failed walks.
    for (int32_t i = start; i < count; ++i)
        if (NucleotideRingWalk(n, r->centres[i], 1, ring)) return n->ringStart = i, 1;
    for (int32_t i = 0; i < start; ++i)
        if (NucleotideRingWalk(n, r->centres[i], 1, ring)) return n->ringStart = i, 1;
    return 0;
}

namespace {

void ringCentre(_Center* const* ring, double* centre) {
    double c[3] = {0, 0, 0};
    for (int i = 0; i < 6; ++i) c[0] += ring[i]->x, c[1] += ring[i]->y, c[2] += ring[i]->z;
    for (int i = 0; i < 3; ++i) centre[i] = c[i] * 0.16666666666666666;
}

// Crosses the vectors from atom 0 to atoms 2 and 4, so the sign follows the order of the walk: a
// ring running anticlockwise seen from +z gets a normal towards +z, and the reverse order gets the
// opposite.
void ringNormal(_Center* const* ring, double* normal) {
    const double u[3] = {ring[2]->x - ring[0]->x, ring[2]->y - ring[0]->y, ring[2]->z - ring[0]->z};
    const double v[3] = {ring[4]->x - ring[0]->x, ring[4]->y - ring[0]->y, ring[4]->z - ring[0]->z};
    double x[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    V_Normd(x);
    for (int i = 0; i < 3; ++i) normal[i] = x[i];
}

}  // namespace

int NucleotideGetRingCenter(const _NucleotideRec* n, double* centre) {
    _Center* ring[6] = {};
    if (!NucleotideRingFind(n, ring)) return 0;
    ringCentre(ring, centre);
    return 1;
}

int NucleotideGetRingNormal(const _NucleotideRec* n, double* normal) {
    _Center* ring[6] = {};
    if (!NucleotideRingFind(n, ring)) return 0;
    ringNormal(ring, normal);
    return 1;
}

// One search feeds both results, so centre and normal describe the same ring; when it returns 0
// neither is written.
int NucleotideGetRingCenterNormal(const _NucleotideRec* n, double* centre, double* normal) {
    _Center* ring[6] = {};
    if (!NucleotideRingFind(n, ring)) return 0;
    ringCentre(ring, centre);
    ringNormal(ring, normal);
    return 1;
}

int NucleotideRingVerify(const void* unused, _Center* const* ring) {
    (void)unused;
    if (!ring) return 0;
    double odd[3] = {0, 0, 0}, even[3] = {0, 0, 0};
    for (int i = 0; i < 6; ++i) {
        if (!ring[i]) return 0;
        double* sum = i % 2 == 0 ? odd : even;
        sum[0] += ring[i]->x, sum[1] += ring[i]->y, sum[2] += ring[i]->z;
    }
    const double d[3] = {odd[0] - even[0], odd[1] - even[1], odd[2] - even[2]};
    // In a regular hexagon the two alternating triples have equal sums, so the difference is near
    // zero. Moving one atom of such a ring by 0.4 still passes, by 0.6 fails. Bonds are not
    // examined.
    return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) <= 0.5 ? 1 : 0;
}
