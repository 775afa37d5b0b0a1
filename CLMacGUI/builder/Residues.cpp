// Residue and transition records (see Residues.h).
#include "CLMacGUI/builder/Residues.h"

#include <cmath>
#include <cstdlib>

#include "CLMacGUI/model/Molecule.h"

_resRec* GetPrevResidue(_resRec* residue) { return residue ? residue->previous : nullptr; }

// Numbers follow the order of the molecule's residue array, not the order of the previous links.
// Residues of the same chain whose run starts at another head keep their numbers.
void RenumberResidues(_Molecule* molecule, _Chain* chain) {
    if (!molecule || !chain || !chain->head) return;
    int32_t sequence = 1;
    // The run is found through the previous-residue links: walk the residue
    // array in order and number every residue whose run starts at the head.
    for (int i = 0; i < molecule->residueCount; ++i) {
        _resRec* residue = molecule->residues[i];
        if (residue->chain != chain) continue;
        // Walks back to the start of this residue's run; the previous links must not form a cycle,
        // or the walk would not end.
        _resRec* head = residue;
        while (head->previous) head = head->previous;
        if (head == chain->head) residue->sequence = sequence++;
    }
    // One past the last number given: three matching residues get 1, 2 and 3, and this becomes 4.
    // With no match it is 1.
    chain->nextSequence = sequence;
}

void removeCenterFromResidue(_Molecule*, _Center* centre) {
    if (!centre || !centre->residue) return;
    _resRec* residue = centre->residue;
    for (int i = 0; i < residue->centreCount; ++i) {
        if (residue->centres[i] != centre) continue;
        // Closes the gap while keeping the order of the remaining atoms: removing A from A, B, C
        // leaves B, C and a null slot, with a count of 2.
        for (int j = i + 1; j < residue->centreCount; ++j) residue->centres[j - 1] = residue->centres[j];
        residue->centres[--residue->centreCount] = nullptr;
        break;
    }
    // Cleared even when the array did not contain the centre, so it never keeps pointing at the
    // residue.
    centre->residue = nullptr;
}

// Walks the addresses of the next pointers, so unlinking the head needs no special case. A
// transition that is not in the list is still freed.
void freeTransition(_Molecule* molecule, _Transition* transition) {
    if (!molecule || !transition) return;
    for (_Transition** link = &molecule->transitions; *link; link = &(*link)->next)
        if (*link == transition) {
            *link = transition->next;
            // Needed for more than speed: *link is now the successor, which is null after removing
            // the last entry, and the loop step would dereference it.
            break;
        }
    // The label is released from the molecule's labels while its text still exists; only then is
    // the string freed.
    if (transition->label) releaseLabel(&molecule->labels, transition->label);
    std::free(transition->label);
    std::free(transition);
}

void freeTransitionList(_Molecule* molecule) {
    if (!molecule) return;
    while (molecule->transitions) freeTransition(molecule, molecule->transitions);
}

// Frees the two arrays but not the centres and links they point to. Clearing the pointers makes a
// repeated call harmless. The picked atom and the drag's undo mark are left alone.
void noBondRotate(_Molecule* molecule) {
    if (!molecule) return;
    BondRotation& r = molecule->bondRotation;
    // Lists without a rotating bond (built but never taken up) go too.
    std::free(r.centres);
    std::free(r.links);
    r.centres = nullptr;
    r.links = nullptr;
    r.bond = nullptr;
}

// ========================================================= chain neighbours

namespace {

// Searches only a's link list and accepts the link in either direction. Null atoms give false,
// which lets callers pass backbone atoms that may be missing.
bool bonded(const _Center* a, const _Center* b) {
    if (!a || !b) return false;
    for (int32_t i = 0; i < a->linkCount; ++i) {
        const _Link* link = a->links[i];
        if (link && ((link->a == a && link->b == b) || (link->b == a && link->a == b))) return true;
    }
    return false;
}

// The peptide of the molecule whose `end` atom is bonded to `atom`.
template <typename Record, typename End>
Record* recordBondedAt(Record** records, int32_t count, const _Center* atom, const Record* self, End end) {
    // The caller's end function selects which atom of the other record must carry the bond. The
    // first match in array order wins, and self is excluded so that a record is not its own
    // neighbour.
    if (!atom) return nullptr;
    for (int32_t i = 0; i < count; ++i) {
        Record* other = records[i];
        if (other && other != self && bonded(atom, end(other))) return other;
    }
    return nullptr;
}

// Returns the first free valence in link order, or null when there is none.
_Center* freeValenceOn(const _Center* atom) {
    if (!atom) return nullptr;
    for (int32_t i = 0; i < atom->linkCount; ++i) {
        const _Link* link = atom->links[i];
        if (!link) continue;
        _Center* other = link->a == atom ? link->b : link->a;
        if (other && (other->flags & kCenterFreeValence)) return other;
    }
    return nullptr;
}

}  // namespace

// Finds the peptide whose C is bonded to this N, which is the preceding amino acid in the usual
// N-to-C reading. p must not be null, but its n may be.
_PeptideRec* GetNitrogenNeighbor(const _Molecule* m, const _PeptideRec* p) {
    return recordBondedAt(m->peptides, m->peptideCount, p->n, p, [](const _PeptideRec* o) { return o->c; });
}

// The mirror case: this C against the other peptide's N, giving the following amino acid.
_PeptideRec* GetCarbonNeighbor(const _Molecule* m, const _PeptideRec* p) {
    return recordBondedAt(m->peptides, m->peptideCount, p->c, p, [](const _PeptideRec* o) { return o->n; });
}

_Center* GetNitrogenValence(const _PeptideRec* p) { return freeValenceOn(p->n); }
_Center* GetCarbonValence(const _PeptideRec* p) { return freeValenceOn(p->c); }

// The oxygen has no null test of its own because bonded already returns false for a missing atom.
bool IsValidPeptide(const _PeptideRec* p) {
    return p && p->n && p->ca && p->c && bonded(p->n, p->ca) && bonded(p->ca, p->c) && bonded(p->c, p->o);
}

// Matches this O3' with another nucleotide's phosphorus, so it steps towards the 3' end;
// GetPhosphorusNeighbor steps the other way.
_NucleotideRec* GetOxygenNeighbor(const _Molecule* m, const _NucleotideRec* n) {
    return recordBondedAt(m->nucleotides, m->nucleotideCount, n->o3, n,
                          [](const _NucleotideRec* o) { return o->phosphorus; });
}

_NucleotideRec* GetPhosphorusNeighbor(const _Molecule* m, const _NucleotideRec* n) {
    return recordBondedAt(m->nucleotides, m->nucleotideCount, n->phosphorus, n,
                          [](const _NucleotideRec* o) { return o->o3; });
}

// The centre is the mean of the ring atoms up to the first null. The normal comes from the first
// two atoms only, so its sign follows their order: (1,0,0) then (0,1,0) about a centre at the
// origin gives (0,0,1). On false, neither output is written.
bool NucleotideGetRingCenterNormal(const _NucleotideRec* n, double* centre, double* normal) {
    int count = 0;
    double c[3] = {0, 0, 0};
    for (const _Center* atom : n->ring) {
        if (!atom) break;
        c[0] += atom->x, c[1] += atom->y, c[2] += atom->z;
        ++count;
    }
    // Also protects the division below and the use of ring[0] and ring[1].
    if (count < 3) return false;
    for (double& v : c) v /= count;
    const double a[3] = {n->ring[0]->x - c[0], n->ring[0]->y - c[1], n->ring[0]->z - c[2]};
    const double b[3] = {n->ring[1]->x - c[0], n->ring[1]->y - c[1], n->ring[1]->z - c[2]};
    double x[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    const double length = std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
    // The first two atoms lie on one line with the centre, so they define no plane.
    if (length == 0) return false;
    for (int i = 0; i < 3; ++i) centre[i] = c[i], normal[i] = x[i] / length;
    return true;
}

uint32_t GetResDisplayModel(const _resRec* residue) { return residue ? residue->display : 0; }

// ==================================================== arrow connections

namespace {

double dot3(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// On false the vector is left unscaled, so callers must replace it or give up.
bool normalise(double* v) {
    const double length = std::sqrt(dot3(v, v));
    if (length < 1e-12) return false;
    for (int i = 0; i < 3; ++i) v[i] /= length;
    return true;
}

// A unit vector perpendicular to v: its cross product with x, else y, else z.
bool perpendicular(const double* v, double* out) {
    // For v = (1,0,0) the product with x vanishes and y gives (0,0,1). Only a null v fails on all
    // three axes.
    static const double axes[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (const double* axis : axes) {
        // v is still being read while out is written, so they must be different arrays.
        out[0] = v[1] * axis[2] - v[2] * axis[1];
        out[1] = v[2] * axis[0] - v[0] * axis[2];
        out[2] = v[0] * axis[1] - v[1] * axis[0];
        if (normalise(out)) return true;
    }
    return false;
}

// The unit direction from a to b; false when they coincide.
bool direction(const _Center* a, const _Center* b, double* out) {
    out[0] = b->x - a->x, out[1] = b->y - a->y, out[2] = b->z - a->z;
    return normalise(out);
}

// The preferred direction without its component along the axis.
bool acrossAxis(const double* preferred, const double* axis, double* out) {
    // Fails when preferred runs along the axis; out is then almost null, which is why callers copy
    // preferred back.
    const double along = dot3(preferred, axis);
    for (int i = 0; i < 3; ++i) out[i] = preferred[i] - along * axis[i];
    return normalise(out);
}

void copy3(const double* from, double* to) {
    for (int i = 0; i < 3; ++i) to[i] = from[i];
}

}  // namespace

// The thresholds are cosines, so preferred must have unit length. An atom with no links, or none
// in the way, keeps the preferred direction and returns 0.
int GetCenterConnection(const _Center* atom, const double* preferred, double* out) {
    copy3(preferred, out);
    if (atom->linkCount == 1 && atom->links[0]) {
        const _Link* link = atom->links[0];
        double u[3];
        if (!direction(atom, link->a == atom ? link->b : link->a, u)) return 0;
        const double c = dot3(preferred, u);
        // Within about 11.5 degrees of the only bond, the arrow would run along it, so it leaves
        // at a right angle instead.
        if (c > 0.98) return perpendicular(u, out) ? 1 : 0;
        // Up to about 135 degrees from the bond, the part along it is removed: bond (1,0,0) with
        // preferred (0.6,0.8,0) gives (0,1,0). Beyond that the arrow points straight away from the
        // bond, so (-0.8,0.6,0) gives (-1,0,0).
        if (c > -0.707) {
            if (!acrossAxis(preferred, u, out)) copy3(preferred, out);
        } else {
            for (int i = 0; i < 3; ++i) out[i] = -u[i];
        }
        return 1;
    }
    for (int32_t i = 0; i < atom->linkCount; ++i) {
        const _Link* link = atom->links[i];
        double u[3], side[3];
        if (!link || !direction(atom, link->a == atom ? link->b : link->a, u)) continue;
        // With several bonds, only one lying nearly along preferred forces a turn. Adding a
        // perpendicular unit vector swings the arrow 45 degrees aside, and the first such bond
        // settles it.
        if (dot3(preferred, u) > 0.98 && perpendicular(preferred, side)) {
            for (int k = 0; k < 3; ++k) out[k] = preferred[k] + side[k];
            if (!normalise(out)) copy3(preferred, out);
            return 1;
        }
    }
    return 0;
}

int GetLinkConnection(const _Center* a, const _Center* b, const double* preferred, double* out) {
    double axis[3];
    copy3(preferred, out);
    if (!direction(a, b, axis)) return 0;
    // Below 0.98 the bond is clearly not parallel to preferred, so the direction can be projected
    // across it; otherwise any perpendicular to preferred is used.
    if (std::fabs(dot3(preferred, axis)) < 0.98) {
        if (!acrossAxis(preferred, axis, out)) copy3(preferred, out);
        double side[3];
        // The projection barely changed the direction, so it is tilted by about 27 degrees. Bond
        // (1,0,0) with preferred (0,1,0) gives (0,1,-0.5), normalised to (0,0.894,-0.447).
        if (dot3(out, preferred) > 0.98 && perpendicular(preferred, side)) {
            for (int k = 0; k < 3; ++k) out[k] = preferred[k] + 0.5 * side[k];
            normalise(out);
            return 1;
        }
        return 0;
    }
    return perpendicular(preferred, out) ? 1 : 0;
}

// Uses the same projection and parallel case as GetLinkConnection but without the sideways tilt,
// so a direction already square to the gap stays as it is.
int GetGapConnection(const _Center* a, const _Center* b, const double* preferred, double* out) {
    double axis[3];
    copy3(preferred, out);
    if (!direction(a, b, axis)) return 0;
    if (std::fabs(dot3(preferred, axis)) < 0.98) {
        if (!acrossAxis(preferred, axis, out)) copy3(preferred, out);
        return 0;
    }
    return perpendicular(preferred, out) ? 1 : 0;
}
