// Residue and transition records (see Residues.h).
#include "CLMacGUI/builder/Residues.h"

#include <cmath>
#include <cstdlib>

#include "CLMacGUI/model/Molecule.h"

_resRec* GetPrevResidue(_resRec* residue) { return residue ? residue->previous : nullptr; }

void RenumberResidues(_Molecule* molecule, _Chain* chain) {
    if (!molecule || !chain || !chain->head) return;
    int32_t sequence = 1;
    // The run is found through the previous-residue links: walk the residue
    // array in order and number every residue whose run starts at the head.
    for (int i = 0; i < molecule->residueCount; ++i) {
        _resRec* residue = molecule->residues[i];
        if (residue->chain != chain) continue;
        _resRec* head = residue;
        while (head->previous) head = head->previous;
        if (head == chain->head) residue->sequence = sequence++;
    }
    chain->nextSequence = sequence;
}

void removeCenterFromResidue(_Molecule*, _Center* centre) {
    if (!centre || !centre->residue) return;
    _resRec* residue = centre->residue;
    for (int i = 0; i < residue->centreCount; ++i) {
        if (residue->centres[i] != centre) continue;
        for (int j = i + 1; j < residue->centreCount; ++j) residue->centres[j - 1] = residue->centres[j];
        residue->centres[--residue->centreCount] = nullptr;
        break;
    }
    centre->residue = nullptr;
}

void freeTransition(_Molecule* molecule, _Transition* transition) {
    if (!molecule || !transition) return;
    for (_Transition** link = &molecule->transitions; *link; link = &(*link)->next)
        if (*link == transition) {
            *link = transition->next;
            break;
        }
    if (transition->label) releaseLabel(&molecule->labels, transition->label);
    std::free(transition->label);
    std::free(transition);
}

void freeTransitionList(_Molecule* molecule) {
    if (!molecule) return;
    while (molecule->transitions) freeTransition(molecule, molecule->transitions);
}

void noBondRotate(_Molecule* molecule) {
    if (!molecule) return;
    DisposeCenterGroup(&molecule->bondRotation.atoms);
    molecule->bondRotation.bond = nullptr;
}

// ========================================================= chain neighbours

namespace {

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
    if (!atom) return nullptr;
    for (int32_t i = 0; i < count; ++i) {
        Record* other = records[i];
        if (other && other != self && bonded(atom, end(other))) return other;
    }
    return nullptr;
}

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

_PeptideRec* GetNitrogenNeighbor(const _Molecule* m, const _PeptideRec* p) {
    return recordBondedAt(m->peptides, m->peptideCount, p->n, p, [](const _PeptideRec* o) { return o->c; });
}

_PeptideRec* GetCarbonNeighbor(const _Molecule* m, const _PeptideRec* p) {
    return recordBondedAt(m->peptides, m->peptideCount, p->c, p, [](const _PeptideRec* o) { return o->n; });
}

_Center* GetNitrogenValence(const _PeptideRec* p) { return freeValenceOn(p->n); }
_Center* GetCarbonValence(const _PeptideRec* p) { return freeValenceOn(p->c); }

bool IsValidPeptide(const _PeptideRec* p) {
    return p && p->n && p->ca && p->c && bonded(p->n, p->ca) && bonded(p->ca, p->c) && bonded(p->c, p->o);
}

_NucleotideRec* GetOxygenNeighbor(const _Molecule* m, const _NucleotideRec* n) {
    return recordBondedAt(m->nucleotides, m->nucleotideCount, n->o3, n,
                          [](const _NucleotideRec* o) { return o->phosphorus; });
}

_NucleotideRec* GetPhosphorusNeighbor(const _Molecule* m, const _NucleotideRec* n) {
    return recordBondedAt(m->nucleotides, m->nucleotideCount, n->phosphorus, n,
                          [](const _NucleotideRec* o) { return o->o3; });
}

bool NucleotideGetRingCenterNormal(const _NucleotideRec* n, double* centre, double* normal) {
    int count = 0;
    double c[3] = {0, 0, 0};
    for (const _Center* atom : n->ring) {
        if (!atom) break;
        c[0] += atom->x, c[1] += atom->y, c[2] += atom->z;
        ++count;
    }
    if (count < 3) return false;
    for (double& v : c) v /= count;
    const double a[3] = {n->ring[0]->x - c[0], n->ring[0]->y - c[1], n->ring[0]->z - c[2]};
    const double b[3] = {n->ring[1]->x - c[0], n->ring[1]->y - c[1], n->ring[1]->z - c[2]};
    double x[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    const double length = std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
    if (length == 0) return false;
    for (int i = 0; i < 3; ++i) centre[i] = c[i], normal[i] = x[i] / length;
    return true;
}

uint32_t GetResDisplayModel(const _resRec* residue) { return residue ? residue->display : 0; }
