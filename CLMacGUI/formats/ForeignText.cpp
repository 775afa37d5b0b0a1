// Helpers of the foreign structure codecs; see ForeignText.h.
#include "CLMacGUI/formats/ForeignText.h"

#include <cstdarg>
#include <cstdio>

#include "CLMacGUI/model/Elements.h"
#include "CLMacGUI/model/Molecule.h"

std::string ForeignFormat(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    char small[256];
    int length = vsnprintf(small, sizeof small, format, args);
    va_end(args);
    std::string out;
    if (length < 0) {
        out.clear();
    } else if (size_t(length) < sizeof small) {
        out.assign(small, size_t(length));
    } else {
        out.resize(size_t(length) + 1);
        vsnprintf(&out[0], out.size(), format, again);
        out.resize(size_t(length));
    }
    va_end(again);
    return out;
}

const char* ForeignElementSymbol(int atomicNumber) {
    return atomicNumber >= 0 && atomicNumber < kAtomLUTRows ? atomLUT[atomicNumber].label : "?";
}

int ForeignDefaultMass(int atomicNumber) {
    return atomicNumber >= 0 && atomicNumber < kAtomLUTRows ? gAtomIsotopes[atomicNumber][0] : 0;
}

void DiscardAtomsFrom(_Molecule* molecule, int keep) {
    if (!molecule || !molecule->main) return;
    if (keep <= 0) {
        const MoleculeDefaults defaults = SnapshotMoleculeDefaults();
        recycleMolecule(molecule, &defaults);
        return;
    }
    _Structure* main = molecule->main;
    for (int32_t i = main->centreCount - 1; i >= keep; --i) {
        _Center* atom = main->centres[i];
        while (atom->linkCount > 0) removeLink(molecule, atom->links[atom->linkCount - 1]);
        while (atom->hLinkCount > 0) removeHLink(molecule, atom->hLinks[atom->hLinkCount - 1]);
        removeAtom(molecule, atom);
    }
}
