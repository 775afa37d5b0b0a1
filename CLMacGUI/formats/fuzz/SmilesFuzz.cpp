// libFuzzer target of the SMILES reader (built with -DOV_FUZZ_SMILES=ON and
// clang). Run, for example:
//   build-fuzz/CLMacGUI/formats/smiles_fuzz -max_len=256 \
//       CLMacGUI/formats/tests/data/smiles_fuzz
#include <cstddef>
#include <cstdint>

#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/formats/fuzz/SmilesFuzzOne.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static MolEntityPools* pools = initMolEntityPools();
    static _Molecule* molecule = [] {
        _Molecule* m = nullptr;
        addMolecule(&m, pools);
        initMolecule(m, 1);
        return m;
    }();
    SmilesFuzzOne(molecule, data, size);
    return 0;
}
