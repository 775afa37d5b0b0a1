// Residue records (see Residues.h).
#include "CLMacGUI/model/Residues.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include <vector>

#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/VectorMath.h"

// Manages the residue and peptide records of a molecule: taking them from its pools, filling them
// with atoms, walking from unit to unit and giving them back. A residue and its biopolymer record
// point at each other, and the residue's kind says which type the record has, so both change
// together. Chain order is not stored as links between residues but found each time through the
// atoms' bonds. PeptideCopy clones a template unit, after which PeptideSetPsiPhi can turn its open
// ends. Functions that take several resources undo the earlier steps when a later one fails.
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

// ================================================================ residues

namespace {

constexpr int32_t kMemberStep = 25;

// Searches only a's links, accepting the bond in either orientation; a null atom counts as not
// bonded.
bool bonded(const _Center* a, const _Center* b) {
    if (!a || !b) return false;
    for (int32_t i = 0; i < a->linkCount; ++i) {
        const _Link* link = a->links[i];
        if (link && ((link->a == a && link->b == b) || (link->b == a && link->a == b))) return true;
    }
    return false;
}

_Center* otherEnd(const _Link* link, const _Center* atom) {
    if (!link) return nullptr;
    return link->a == atom ? link->b : link->a;
}

bool isFree(const _Center* atom) { return atom && (atom->flags & kCenterFreeValence); }

// Grows the member array to `slots` slots; -108 when out of memory.
int growMembers(_resRec* residue, int32_t slots) {
    // The result goes to a separate pointer so that a failed realloc leaves the old array and its
    // capacity in place.
    auto** grown = static_cast<_Center**>(std::realloc(residue->centres, static_cast<size_t>(slots) * sizeof(_Center*)));
    if (!grown) return -108;
    // `slots` is expected to exceed the present capacity; the added slots are cleared.
    for (int32_t i = residue->centreCapacity; i < slots; ++i) grown[i] = nullptr;
    residue->centres = grown;
    residue->centreCapacity = slots;
    return 0;
}

// The caller must have made room and must pass a non-null centre.
void appendMember(_resRec* residue, _Center* centre) {
    residue->centres[residue->centreCount++] = centre;
    // A free valence joins the member list without a back pointer, so code starting from such an
    // atom cannot find the residue this way. deleteResidue allows for it.
    if (!isFree(centre)) centre->residue = residue;
}

// Drops the residue's biopolymer record; the residue becomes kind 6.
void dropRecord(_resRec* residue) {
    if (residue->kind == kResiduePeptide)
        removePeptide(residue->molecule, static_cast<_pepRec*>(residue->record));
    else if (residue->kind == kResidueNucleotide)
        removeNucleotide(residue->molecule, static_cast<_NucleotideRec*>(residue->record));
    else
        return;
    // The record has gone back to its pool, so the pointer must not survive. The atoms remain
    // members of the residue, and the new kind stops later code from casting the record.
    residue->record = nullptr;
    residue->kind = kResidueDropped;
}

// True for the atoms whose loss means that the record no longer describes a unit. Side-chain and
// base atoms are not among them, so they can leave freely.
bool isIdentifyingAtom(const _resRec* residue, const _Center* centre) {
    if (residue->kind == kResiduePeptide) {
        const auto* p = static_cast<const _pepRec*>(residue->record);
        return p && (centre == p->n || centre == p->ca || centre == p->o || centre == p->c);
    }
    if (residue->kind == kResidueNucleotide) {
        const auto* n = static_cast<const _NucleotideRec*>(residue->record);
        return n && (centre == n->phosphorus || centre == n->o1p || centre == n->o2p || centre == n->o3 ||
                     centre == n->o5);
    }
    return false;
}

// The unit's atom toward the following (outgoing) or preceding residue.
_Center* linkingAtom(const _resRec* residue, bool outgoing) {
    // Plain and dropped residues have no linking atom, so a chain walk ends at them.
    if (!residue || !residue->record) return nullptr;
    if (residue->kind == kResiduePeptide) {
        const auto* p = static_cast<const _pepRec*>(residue->record);
        return outgoing ? p->c : p->n;
    }
    if (residue->kind == kResidueNucleotide) {
        const auto* n = static_cast<const _NucleotideRec*>(residue->record);
        return outgoing ? n->o3 : n->phosphorus;
    }
    return nullptr;
}

}  // namespace

_resRec* insertResidue(_Molecule* molecule, const char* name) {
    if (!molecule) return nullptr;
    auto* residue = static_cast<_resRec*>(takeRecord(&molecule->residuePool, kResiduesPerBlock, sizeof(_resRec)));
    if (!residue) return nullptr;
    residue->poolLink = nullptr;
    // The residue owns its own copy of the name. A null name is allowed and skips the copy.
    if (name && !(residue->name = strdup(name))) {
        returnRecord(&molecule->residuePool, residue, sizeof(_resRec));
        return nullptr;
    }
    // A non-zero result means that the array could not grow; the name and the pool record are then
    // given back, and the molecule's list does not gain a residue.
    if (pointerArrayAppend(&molecule->residues, &molecule->residueCount, &molecule->residueCapacity,
                           kResiduesPerBlock, residue)) {
        std::free(residue->name);
        returnRecord(&molecule->residuePool, residue, sizeof(_resRec));
        return nullptr;
    }
    residue->molecule = molecule;
    return residue;
}

int removeResidue(_Molecule* molecule, _resRec* residue) {
    if (!molecule || !residue) return 0;
    if (residue->name) {
        releaseLabel(&molecule->labels, residue->name);
        std::free(residue->name);
        residue->name = nullptr;
    }
    // Chains carry no use count here, so the other residues are scanned and the chain is removed
    // only with its last user. The residue is still in the array at this point and must be left
    // out of the comparison.
    if (residue->chain) {
        bool shared = false;
        for (int32_t i = 0; i < molecule->residueCount && !shared; ++i)
            shared = molecule->residues[i] != residue && molecule->residues[i]->chain == residue->chain;
        if (!shared) removeChain(molecule, residue->chain);
    }
    // The kind selects the cast. A residue that went through dropRecord has kind 6, so its record
    // is not returned a second time.
    if (residue->kind == kResidueNucleotide) removeNucleotide(molecule, static_cast<_NucleotideRec*>(residue->record));
    if (residue->kind == kResiduePeptide) removePeptide(molecule, static_cast<_pepRec*>(residue->record));
    std::free(residue->centres);
    returnRecord(&molecule->residuePool, residue, sizeof(_resRec));
    pointerArrayRemove(molecule->residues, &molecule->residueCount, residue);
    return 0;
}

int deleteResidue(_resRec* residue) {
    if (!residue) return 0;
    _Molecule* molecule = residue->molecule;
    // Hydrogens and free valences first, so that no heavy-atom deletion
    // leaves a valence behind that is no longer a member.
    for (int pass = 0; pass < 2; ++pass)
        for (int32_t i = residue->centreCount - 1; i >= 0; --i) {
            // Deleting an atom can shorten the member list by more than one entry, so an index
            // from the downward count may already lie past the end.
            if (i >= residue->centreCount) continue;
            _Center* centre = residue->centres[i];
            if (pass == 0 && !CenterIsEmptyValence(centre)) continue;
            // A free valence has no back pointer; take it out here.
            if (centre->residue != residue) removeCenterFromResidue(residue, centre);
            deleteAtom(molecule, centre);
        }
    // Comes last because the deletions above still work on the residue and its member list.
    return removeResidue(molecule, residue);
}

int addResidueCenters(_resRec* residue, _Center** centres, int32_t n) {
    if (!residue || !centres || n <= 0) return -50;
    // Grows by n even when the new members would fit exactly, in one step for the whole batch.
    // With capacity 25, 20 members and n = 5, the array goes to 30 slots. On failure no member has
    // been added.
    if (n >= residue->centreCapacity - residue->centreCount && growMembers(residue, residue->centreCapacity + n))
        return -108;
    for (int32_t i = 0; i < n; ++i) appendMember(residue, centres[i]);
    return 0;
}

int addSingleResidueCenter(_resRec* residue, _Center* centre) {
    if (!residue || !centre) return -50;
    // Grows by a fixed step, so that adding atoms one by one does not reallocate each time.
    if (residue->centreCount >= residue->centreCapacity &&
        growMembers(residue, residue->centreCapacity + kMemberStep))
        return -108;
    appendMember(residue, centre);
    return 0;
}

void removeCenterFromResidue(_resRec* residue, _Center* centre) {
    if (!residue || !centre) return;
    pointerArrayRemove(residue->centres, &residue->centreCount, centre);
    centre->residue = nullptr;
    // Checked after the atom has left the list; the test compares with the record's fields, not
    // with the members. Losing a backbone atom turns the residue into kind 6 but keeps its other
    // atoms.
    if (isIdentifyingAtom(residue, centre)) dropRecord(residue);
}

// Meant for use after a bond or atom change near the centre: the unit is tested again and its
// record dropped if the test fails. An atom without a residue, or in a residue of another kind,
// gives 1.
int ValidateCenterResidue(_Center* centre) {
    _resRec* residue = centre ? centre->residue : nullptr;
    if (!residue) return 1;
    if (residue->kind == kResiduePeptide && !IsValidPeptide(static_cast<_pepRec*>(residue->record))) {
        dropRecord(residue);
        return 0;
    }
    if (residue->kind == kResidueNucleotide && !IsValidNucleotide(static_cast<_NucleotideRec*>(residue->record))) {
        dropRecord(residue);
        return 0;
    }
    return 1;
}

// The head keeps its number and the rest count on from it: a head numbered 5 is followed by 6 and
// 7. The walk stops at the end of the bonds, at a residue of another chain, or back at the head,
// and whichever residue stopped it is returned. For a ring that is the head, not null.
_resRec* RenumberResidues(_Chain* chain) {
    if (!chain || !chain->head) return nullptr;
    _resRec* residue = chain->head;
    int32_t sequence = residue->sequence;
    // A ring of residues (a cyclic peptide) ends the walk at the head.
    const int32_t bound = residue->molecule ? residue->molecule->residueCount : 0;
    _resRec* next = GetNextResidue(residue);
    // The step limit ends a walk caught in a loop that does not pass through the head.
    for (int32_t steps = 0; next && next->chain == chain && next != chain->head && steps < bound; ++steps) {
        next->sequence = ++sequence;
        chain->nextSequence = sequence;
        residue = next;
        next = GetNextResidue(residue);
    }
    return next;
}

// Takes the first match in link order and skips neighbours that have no residue. A link without a
// far atom ends the search with null.
_resRec* ReturnLinkedRes(const _Center* centre, const _resRec* residue) {
    if (!centre) return nullptr;
    for (int32_t i = 0; i < centre->linkCount; ++i) {
        const _Center* other = otherEnd(centre->links[i], centre);
        if (!other) return nullptr;
        if (other->residue && other->residue != residue) return other->residue;
    }
    return nullptr;
}

// A null residue passes through both calls and gives null, so walks need no check of their own.
_resRec* GetNextResidue(_resRec* residue) { return ReturnLinkedRes(linkingAtom(residue, true), residue); }
_resRec* GetPrevResidue(_resRec* residue) { return ReturnLinkedRes(linkingAtom(residue, false), residue); }

uint32_t GetResDisplayModel(const _resRec* residue) {
    if (!residue) return 0;
    uint32_t word = residue->ribbonWord;
    const _Molecule* molecule = residue->molecule;
    const uint32_t base = molecule && molecule->main ? molecule->main->ribbonWord : 0;
    // The halves fall back separately: a residue word 0x00020000 over a main word 0x00010001 gives
    // 0x00020001, with its own style and the main structure's low half.
    if (!(word & 0xffff0000u)) word |= base & 0xffff0000u;
    if (!(word & 0xffffu)) word |= base & 0xffffu;
    return word;
}

// ================================================================ peptides

namespace {

constexpr int32_t kPeptideStep = 10;

const char* const kPeptideNames[21] = {nullptr, "GLY", "ALA", "VAL", "LEU", "ILE", "SER", "THR", "CYS", "MET", "PHE",
                                       "TYR", "TRP", "ASP", "ASN", "GLU", "GLN", "ARG", "HIS", "LYS", "PRO"};

// The neighbouring peptide through the atom's bonds, passing over the
// residue's own backbone atoms `skip1`/`skip2` and hydrogens.
_pepRec* peptideAcross(const _Center* atom, const _Center* skip1, const _Center* skip2) {
    if (!atom || !atom->residue) return nullptr;
    for (int32_t i = 0; i < atom->linkCount; ++i) {
        const _Center* other = otherEnd(atom->links[i], atom);
        if (!other || other == skip1 || other == skip2 || other->atomicNumber <= 1 || !other->residue) continue;
        if (other->residue == atom->residue) continue;
        // The first heavy neighbour in another residue decides: if that residue is no peptide the
        // answer is null, and later links are not tried.
        return other->residue->kind == kResiduePeptide ? static_cast<_pepRec*>(other->residue->record) : nullptr;
    }
    return nullptr;
}

}  // namespace

_pepRec* insertPeptide(_Molecule* molecule, int32_t code, _resRec* residue) {
    if (!molecule) return nullptr;
    auto* peptide = static_cast<_pepRec*>(takeRecord(&molecule->peptidePool, kPeptidesPerBlock, sizeof(_pepRec)));
    if (!peptide) return nullptr;
    // The residue is changed only after this append succeeds, so a failure leaves its kind and
    // record as they were.
    if (pointerArrayAppend(&molecule->peptides, &molecule->peptideCount, &molecule->peptideCapacity, kPeptideStep,
                           peptide)) {
        returnRecord(&molecule->peptidePool, peptide, sizeof(_pepRec));
        return nullptr;
    }
    peptide->poolLink = nullptr;
    peptide->residue = residue;
    if (residue) residue->kind = kResiduePeptide, residue->record = peptide;
    if (code > 0) peptide->aminoAcid = code;
    return peptide;
}

// The residue's kind and record pointer are not touched. A caller that keeps the residue must
// reset them, as dropRecord does.
int removePeptide(_Molecule* molecule, _pepRec* peptide) {
    if (!molecule || !peptide) return 0;
    returnRecord(&molecule->peptidePool, peptide, sizeof(_pepRec));
    pointerArrayRemove(molecule->peptides, &molecule->peptideCount, peptide);
    return 0;
}

int PepNameToCode(const char* name) {
    if (!name) return -1;
    // Starts at 1 because entry 0 of the table is null and must not reach strcasecmp.
    for (int code = 1; code <= 20; ++code)
        if (strcasecmp(name, kPeptideNames[code]) == 0) return code;
    return -1;
}

const char* PepCodeToName(int code) { return code >= 1 && code <= 20 ? kPeptideNames[code] : nullptr; }

const char* GetPepLabel(const _pepRec* peptide) {
    return peptide && peptide->residue ? peptide->residue->name : nullptr;
}

_pepRec* GetNitrogenNeighbor(const _pepRec* p) { return p ? peptideAcross(p->n, p->ca, nullptr) : nullptr; }
_pepRec* GetCarbonNeighbor(const _pepRec* p) { return p ? peptideAcross(p->c, p->ca, p->o) : nullptr; }

// Returns the first free valence on C, or null when C has none.
_Center* GetCarbonValence(const _pepRec* p) {
    if (!p || !p->c) return nullptr;
    for (int32_t i = 0; i < p->c->linkCount; ++i) {
        _Center* other = otherEnd(p->c->links[i], p->c);
        if (isFree(other)) return other;
    }
    return nullptr;
}

_Center* GetNitrogenValence(const _pepRec* p) {
    if (!p || !p->n) return nullptr;
    int heavy = 0;
    _Center* valence = nullptr;
    for (int32_t i = 0; i < p->n->linkCount; ++i) {
        _Center* other = otherEnd(p->n->links[i], p->n);
        if (!other) continue;
        if (other->atomicNumber > 1) ++heavy;
        if (isFree(other)) valence = other;
    }
    // More than one neighbour heavier than hydrogen means that N is not treated as an open end,
    // even if a free valence was found on it.
    return heavy > 1 ? nullptr : valence;
}

// The null tests come first; the bonds are then checked along N-CA-C-O, so atoms that exist but
// have come apart make the peptide invalid.
bool IsValidPeptide(const _pepRec* p) {
    return p && p->n && p->ca && p->c && p->o && bonded(p->n, p->ca) && bonded(p->ca, p->c) && bonded(p->c, p->o);
}

_pepRec* PeptideCopy(_Molecule* molecule, const _pepRec* templ) {
    if (!molecule || !templ || !templ->residue) return nullptr;
    const _resRec* source = templ->residue;
    _resRec* residue = insertResidue(molecule, source->name);
    if (!residue) return nullptr;
    _pepRec* peptide = insertPeptide(molecule, templ->aminoAcid, residue);
    const int32_t n = source->centreCount;
    // The member array gets exactly n slots, so the loop below can append without checking for
    // room.
    if (!peptide || n <= 0 || growMembers(residue, n)) {
        removeResidue(molecule, residue);  // takes the peptide record too
        return nullptr;
    }
    // Clones in member order; every clone, free valences too, points back
    // at the residue. A failed atom leaves the copy without it, so the
    // whole copy is taken back.
    std::vector<_Center*> clones(static_cast<size_t>(n), nullptr);
    for (int32_t i = 0; i < n; ++i) {
        clones[static_cast<size_t>(i)] = cloneAtom(molecule, source->centres[i]);
        if (!clones[static_cast<size_t>(i)]) {
            // The clones made so far are deleted newest first. The record's atom fields are still
            // unset here, so none of them refers to a deleted clone.
            for (int32_t k = i - 1; k >= 0; --k) deleteAtom(molecule, clones[static_cast<size_t>(k)]);
            residue->centreCount = 0;
            removeResidue(molecule, residue);
            return nullptr;
        }
        clones[static_cast<size_t>(i)]->residue = residue;
        residue->centres[residue->centreCount++] = clones[static_cast<size_t>(i)];
    }
    // Maps a template atom to its clone by its position in the member list; an atom outside the
    // template's members gives null.
    auto cloneOf = [&](const _Center* atom) -> _Center* {
        for (int32_t i = 0; i < n; ++i)
            if (source->centres[i] == atom) return clones[static_cast<size_t>(i)];
        return nullptr;
    };
    peptide->n = cloneOf(templ->n), peptide->ca = cloneOf(templ->ca);
    peptide->o = cloneOf(templ->o), peptide->c = cloneOf(templ->c);
    // Each template bond once: from the end that comes first among the members.
    for (int32_t i = 0; i < n; ++i) {
        const _Center* atom = source->centres[i];
        for (int32_t k = 0; k < atom->linkCount; ++k) {
            const _Link* link = atom->links[k];
            const _Center* other = otherEnd(link, atom);
            // A link is taken only at the atom stored as its `a`, so a bond between two members is
            // copied once and keeps its orientation, whichever end comes first in the list.
            if (link->a != atom) continue;
            _Center* a = clones[static_cast<size_t>(i)];
            _Center* b = cloneOf(other);
            // A bond that leaves the template's members has no clone at its far end and is not
            // copied.
            if (b) insertLink(molecule, a, b, link->order);
        }
    }
    return peptide;
}

namespace {

// Turns the point about the line through `origin` along the unit `axis` by
// `angle` radians (right-handed).
void turnAbout(_Center* atom, const double* origin, const double* axis, double angle) {
    const double p[3] = {atom->x - origin[0], atom->y - origin[1], atom->z - origin[2]};
    const double c = std::cos(angle), s = std::sin(angle);
    const double d = axis[0] * p[0] + axis[1] * p[1] + axis[2] * p[2];
    const double x[3] = {axis[1] * p[2] - axis[2] * p[1], axis[2] * p[0] - axis[0] * p[2],
                         axis[0] * p[1] - axis[1] * p[0]};
    double out[3];
    // Rodrigues' rotation formula, with x the cross product of axis and p. Turning (1,0,0) by 90
    // degrees about (0,0,1) gives (0,1,0).
    for (int i = 0; i < 3; ++i) out[i] = p[i] * c + x[i] * s + axis[i] * d * (1 - c);
    atom->x = out[0] + origin[0], atom->y = out[1] + origin[1], atom->z = out[2] + origin[2];
}

// V_Dihedrald works in radians; the factor is 180 divided by pi.
double dihedralDegrees(const _Center* a, const _Center* b, const _Center* c, const _Center* d) {
    const double p[3] = {a->x, a->y, a->z}, q[3] = {b->x, b->y, b->z};
    const double r[3] = {c->x, c->y, c->z}, s[3] = {d->x, d->y, d->z};
    return V_Dihedrald(p, q, r, s) * 57.29577951308232;
}

// Turns every neighbour of `end` but `ca` by `delta` degrees about the
// CA->`end` bond, which moves the dihedral about that bond by `delta`.
void turnEnd(_Center* end, const _Center* ca, double delta) {
    const double origin[3] = {ca->x, ca->y, ca->z};
    double axis[3] = {end->x - ca->x, end->y - ca->y, end->z - ca->z};
    const double length = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
    // With `end` on top of CA there is no axis to turn about, so nothing moves.
    if (length == 0) return;
    for (double& v : axis) v /= length;
    for (int32_t i = 0; i < end->linkCount; ++i) {
        _Center* other = otherEnd(end->links[i], end);
        // Only direct neighbours turn. Atoms bonded further out would stay behind, which is why
        // this suits a peptide whose N and C are not yet joined to others.
        if (other && other != ca) turnAbout(other, origin, axis, delta * M_PI / 180);
    }
}

_Center* firstFreeNeighbour(const _Center* atom) {
    for (int32_t i = 0; i < atom->linkCount; ++i) {
        _Center* other = otherEnd(atom->links[i], atom);
        if (isFree(other)) return other;
    }
    return nullptr;
}

}  // namespace

void PeptideSetPsiPhi(_pepRec* p, double psi, double phi) {
    if (!p || !p->n || !p->c || !p->ca) return;
    // The free valences on C and N stand in for the neighbouring residues' atoms in the two
    // dihedrals. Both must exist before anything turns, so a peptide with only one is left
    // unchanged, proline included.
    _Center* xc = firstFreeNeighbour(p->c);
    _Center* xn = firstFreeNeighbour(p->n);
    if (!xc || !xn) return;
    // Turns by the difference to the present angle: a wanted psi of 180 at a present 60 turns by
    // 120 degrees. Only C's other neighbours move, so the atoms that define phi keep their places
    // for the second turn.
    turnEnd(p->c, p->ca, psi - dihedralDegrees(p->n, p->ca, p->c, xc));
    if (p->aminoAcid == 20) return;  // proline's ring fixes phi
    turnEnd(p->n, p->ca, phi - dihedralDegrees(xn, p->n, p->ca, p->c));
}
