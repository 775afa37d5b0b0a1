// libFuzzer target of the sketch readers (SKC and TGF) (built with -DOV_FUZZ_SMILES=ON and
// clang). Run, for example:
//   build-fuzz/CLMacGUI/formats/fuzz_sketch CLMacGUI/formats/tests/data/sketch_fuzz
#include <cstddef>
#include <cstdint>

#include "CLMacGUI/formats/fuzz/ForeignFuzzList.h"
#include "CLMacGUI/formats/fuzz/ForeignFuzzOne.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (_MoleculeList* list = ForeignFuzzList()) {
        ForeignFuzzOne(list, 'skc ', data, size);
        ForeignFuzzOne(list, 'tgf ', data, size);
    }
    return 0;
}
