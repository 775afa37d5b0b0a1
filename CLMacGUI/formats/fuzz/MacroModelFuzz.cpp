// libFuzzer target of the MacroModel reader (built with -DOV_FUZZ_SMILES=ON
// and clang). Run, for example:
//   build-fuzz/CLMacGUI/formats/fuzz_macromodel CLMacGUI/formats/tests/data/macromodel_fuzz
#include <cstddef>
#include <cstdint>

#include "CLMacGUI/formats/fuzz/ForeignFuzzList.h"
#include "CLMacGUI/formats/fuzz/ForeignFuzzOne.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (_MoleculeList* list = ForeignFuzzList()) {
        ForeignFuzzOne(list, 'Macr', data, size);
    }
    return 0;
}
