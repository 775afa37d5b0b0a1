// Chains of peptides and nucleic acids.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "CLMacGUI/model/Molecule.h"

namespace {

// Keeps the list of chains that a molecule owns: creates, finds, numbers, labels and frees them.
// New chains go through insertChain, which appends the record to the molecule's pointer array.
// Lookups scan that array in order, and the variants without NoCreate in their name add the chain
// when the scan finds nothing. VerifyChainHeads works from the residues instead, and renumbers a
// chain once its first residue has changed.
constexpr int kMaxChainNumber = 675;  // "ZZ"
constexpr size_t kMaxChainLabel = 9;

void labelFromNumber(int n, char* label) {
    if (n >= 1 && n <= 26) {
        label[0] = static_cast<char>(64 + n);
        label[1] = 0;
    } else if (n > 26) {
        // Two letters hold n in base 26 with A as 0: 675 is 25 * 26 + 25 and gives "ZZ". At 676
        // the first letter wraps and the label is "AA", hence the upper limit in
        // GetNextUnusedChain.
        label[0] = static_cast<char>('A' + (n / 26) % 26);
        label[1] = static_cast<char>('A' + n % 26);
        label[2] = 0;
    } else {
        label[0] = 0;
    }
}

}  // namespace

_Chain* insertChain(_Molecule* molecule, int number, const char* label) {
    _Chain* chain = static_cast<_Chain*>(std::calloc(1, sizeof(_Chain)));
    if (!chain) return nullptr;
    if (pointerArrayAppend(&molecule->chains, &molecule->chainCount,
                           &molecule->chainCapacity, kChainStep, chain)) {
        // The record is not in the array yet, so it must be freed here or it would leak.
        std::free(chain);
        return nullptr;
    }
    chain->number = number < 0 ? molecule->chainCount : number;
    if (label) {
        std::strncpy(chain->label, label, kMaxChainLabel);
        // strncpy writes no terminator when the label fills all 9 characters, so the label field
        // needs at least 10 bytes.
        chain->label[kMaxChainLabel] = 0;
    } else {
        labelFromNumber(number, chain->label);
    }
    // NextChainSeqNo hands out this value and then advances it, so the first residue number given
    // is 1.
    chain->nextSequence = 1;
    return chain;
}

int removeChain(_Molecule* molecule, _Chain* chain) {
    if (!molecule || !chain) return 0;
    pointerArrayRemove(molecule->chains, &molecule->chainCount, chain);
    std::free(chain);
    return 0;
}

_Chain* FindChainByIDNoCreate(_Molecule* molecule, int number) {
    for (int32_t i = 0; i < molecule->chainCount; ++i)
        if (molecule->chains[i]->number == number) return molecule->chains[i];
    return nullptr;
}

_Chain* FindChainByID(_Molecule* molecule, int number) {
    _Chain* chain = FindChainByIDNoCreate(molecule, number);
    // May still be null, when insertChain cannot allocate or append.
    return chain ? chain : insertChain(molecule, number, nullptr);
}

_Chain* FindChainByLabelNoCreate(_Molecule* molecule, const char* label) {
    for (int32_t i = 0; i < molecule->chainCount; ++i)
        if (std::strcmp(molecule->chains[i]->label, label) == 0) return molecule->chains[i];
    return nullptr;
}

_Chain* FindChainByLabel(_Molecule* molecule, const char* label) {
    _Chain* chain = FindChainByLabelNoCreate(molecule, label);
    return chain ? chain : insertChain(molecule, molecule->chainCount + 1, label);
}

int NextChainSeqNo(_Chain* chain) { return chain->nextSequence++; }

_Chain* GetNextUnusedChain(_Molecule* molecule) {
    // Takes the lowest free number: with chains 1, 2 and 4 present the new one is 3. Null means
    // either that all 675 numbers are taken or that insertChain failed.
    for (int n = 1; n <= kMaxChainNumber; ++n)
        if (!FindChainByIDNoCreate(molecule, n)) return insertChain(molecule, n, nullptr);
    return nullptr;
}

_resRec* FindChainHead(_resRec* residue) {
    // A ring of residues has no head: stop after one round.
    const int32_t bound = residue && residue->molecule ? residue->molecule->residueCount : 0;
    // A null residue comes back as null, and one without a molecule comes back unchanged because
    // the bound is 0.
    for (int32_t steps = 0; residue && GetPrevResidue(residue) && steps < bound; ++steps)
        residue = GetPrevResidue(residue);
    return residue;
}

void VerifyChainHeads(_Molecule* molecule) {
    for (int32_t c = 0; c < molecule->chainCount; ++c) {
        _Chain* chain = molecule->chains[c];
        _resRec* first = nullptr;
        // Any residue of the chain will do as a starting point, since FindChainHead walks back
        // from it.
        for (int32_t r = 0; r < molecule->residueCount && !first; ++r)
            if (molecule->residues[r]->chain == chain) first = molecule->residues[r];
        _resRec* head = FindChainHead(first);
        // A chain without residues gives a null head and is left alone. An unchanged head also
        // skips the renumbering.
        if (!head || head == chain->head) continue;
        if (head->kind != kResidueNucleotide && head->kind != kResiduePeptide) continue;
        chain->head = head;
        // The head gets its number before RenumberResidues is called on the chain.
        head->sequence = 1;
        RenumberResidues(chain);
    }
}
