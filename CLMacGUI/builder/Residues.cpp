// Residue and transition records (see Residues.h).
#include "CLMacGUI/builder/Residues.h"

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
    BondRotation& r = molecule->bondRotation;
    // Lists without a rotating bond (built but never taken up) go too.
    std::free(r.centres);
    std::free(r.links);
    r.centres = nullptr;
    r.links = nullptr;
    r.bond = nullptr;
}
