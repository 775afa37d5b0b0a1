// Short and full labels of atoms, and bond labels.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "CLMacGUI/model/Elements.h"
#include "CLMacGUI/model/Molecule.h"

namespace {

// Takes ownership of value, which must be null or malloc'ed since a later call frees it. It must
// not point into the old string, which is freed first.
void replaceLabel(char** field, char* value) {
    std::free(*field);
    *field = value;
}

// The symbol of the atom's element; 0 and below count as hydrogen.
const char* symbolOf(const _Center* centre) {
    int z = centre->atomicNumber > 0 ? centre->atomicNumber : 1;
    return z < kAtomLUTRows ? atomLUT[z].label : "?";
}

// Writes symbol + the lowest free number of the element into buf.
void nextElementLabel(FreeLabelList* labels, const _Center* centre, char* buf) {
    int z = centre->atomicNumber > 0 ? centre->atomicNumber : 1;
    // Elements with a slot take their number from the chain at index z; higher atomic numbers go
    // through the register by symbol text.
    if (z < labels->elementSlotCount) {
        FreeLabel* chain = elementChain(labels, z);
        if (chain) nextFreeRec(buf, chain, symbolOf(centre));
        else buf[0] = '\0';  // as nextFreeString writes when the register fails
    } else {
        nextFreeString(labels, symbolOf(centre), buf);
    }
}

}  // namespace

// Stores a full label that is entered in the molecule's register, and returns the text actually
// stored, which can differ from the one asked for. The old label is released first, so label must
// not be centre->label itself; null just clears.
char* SetCenterLabel(_Molecule* molecule, _Center* centre, const char* label) {
    if (centre->label) {
        releaseLabel(&molecule->labels, centre->label);
        replaceLabel(&centre->label, nullptr);
    }
    if (!label) return nullptr;
    // A refused label serves as the stem from which nextFreeString makes a free one.
    if (reserveLabel(&molecule->labels, label)) {
        centre->label = strdup(label);
    } else {
        char buf[kFreeLabelBufSize];
        nextFreeString(&molecule->labels, label, buf);
        centre->label = strdup(buf);
    }
    return centre->label;
}

void SetCenterShortLabel(_Center* centre, const char* label) {
    if (!label) {
        replaceLabel(&centre->shortLabel, nullptr);
        return;
    }
    size_t length = std::strlen(label);
    // The buffer is reused when the present text is at least as long: "C12" becomes "C1" in place,
    // three bytes with the terminator. Short labels never enter the register here.
    if (centre->shortLabel && std::strlen(centre->shortLabel) >= length) {
        std::memcpy(centre->shortLabel, label, length + 1);
        return;
    }
    char* copy = strdup(label);
    // If the copy fails, the old short label stays.
    if (copy) replaceLabel(&centre->shortLabel, copy);
}

void SetCenterUniqueResLabel(_Molecule* molecule, _Center* centre, _resRec* residue, _Chain* chain) {
    if (!centre->shortLabel) {
        char buf[kFreeLabelBufSize];
        nextElementLabel(&molecule->labels, centre, buf);
        SetCenterShortLabel(centre, buf);
    }
    char full[kFreeLabelBufSize];
    // Chain "A", residue "ALA" 12 and short label "CA" give A:ALA12\CA. Without chain and residue
    // the text starts with ":0\". Longer text is cut to the buffer.
    std::snprintf(full, sizeof full, "%s:%s%d\\%s", chain ? chain->label : "",
                  residue && residue->name ? residue->name : "", residue ? residue->sequence : 0,
                  centre->shortLabel ? centre->shortLabel : "");
    SetCenterLabel(molecule, centre, full);
}

void SetCenterUniqueLabel(_Molecule* molecule, _Center* centre) {
    // An existing short label is kept as it is; only the full label changes if that text is
    // already taken.
    if (centre->shortLabel) {
        SetCenterLabel(molecule, centre, centre->shortLabel);
        return;
    }
    char buf[kFreeLabelBufSize];
    if (centre->geometry == kGeometryLigandPoint) nextFreeString(&molecule->labels, "Lig", buf);
    else nextElementLabel(&molecule->labels, centre, buf);
    if (centre->label) {
        releaseLabel(&molecule->labels, centre->label);
        replaceLabel(&centre->label, nullptr);
    }
    centre->label = strdup(buf);
    SetCenterShortLabel(centre, buf);
}

void ClearAtomLabel(_Molecule* molecule, _Center* centre) {
    SetCenterLabel(molecule, centre, nullptr);
    SetCenterShortLabel(centre, nullptr);
}

// Relabels the centres of all the molecule's residues, even those already labelled, and not just
// this structure's.
void fillLabels(_Structure* structure) {
    _Molecule* molecule = structure->molecule;
    if (!molecule) return;
    VerifyChainHeads(molecule);
    for (int32_t r = 0; r < molecule->residueCount; ++r) {
        _resRec* residue = molecule->residues[r];
        for (int32_t i = 0; i < residue->centreCount; ++i)
            SetCenterUniqueResLabel(molecule, residue->centres[i], residue, residue->chain);
    }
    // Centres labelled by the residue pass are skipped here, as are others that already have a
    // label.
    for (int32_t i = 0; i < structure->centreCount; ++i)
        if (!structure->centres[i]->label) SetCenterUniqueLabel(molecule, structure->centres[i]);
}
