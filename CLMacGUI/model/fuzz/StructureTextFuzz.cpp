// libFuzzer target of the structure-text and input-text readers: every
// input must read into a fresh molecule without a crash, a leak or undefined
// behaviour, and what was read must write out again.
#include <cstddef>
#include <cstdint>
#include <string>

#include "CLMacGUI/model/EntityPools.h"
#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/model/StructureText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static MolEntityPools* pools = initMolEntityPools();
    _Molecule* molecule = nullptr;
    if (!pools || addMolecule(&molecule, pools) || initMolecule(molecule, 1)) return 0;
    std::string text(reinterpret_cast<const char*>(data), size);
    int hessian = 0;
    ReadStructure(text.c_str(), molecule->main, &hessian);
    OVString* out = nullptr;
    SaveStructure(&out, molecule->main, 1);
    DisposeOVString(&out);
    freeMolecule(molecule, pools);

    // The same bytes as an input text (keywords, title, charge line first).
    molecule = nullptr;
    if (addMolecule(&molecule, pools) || initMolecule(molecule, 1)) return 0;
    readInput(molecule, text.c_str());
    freeMolecule(molecule, pools);
    return 0;
}
