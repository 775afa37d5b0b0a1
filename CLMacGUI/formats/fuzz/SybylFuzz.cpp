// libFuzzer target of the Sybyl mol and mol2 readers (built with
// -DOV_FUZZ_SMILES=ON and clang); every input is read as both formats. Run,
// for example:
//   build-fuzz/CLMacGUI/formats/fuzz_sybyl CLMacGUI/formats/tests/data/sybyl_fuzz
#include <cstddef>
#include <cstdint>

#include "CLMacGUI/formats/fuzz/ForeignFuzzList.h"
#include "CLMacGUI/formats/fuzz/ForeignFuzzOne.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (_MoleculeList* list = ForeignFuzzList()) {
        ForeignFuzzOne(list, 'Sybl', data, size);
        ForeignFuzzOne(list, 'Syb2', data, size);
    }
    return 0;
}
