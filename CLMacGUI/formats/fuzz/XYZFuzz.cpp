// libFuzzer target of the XYZ reader (built with -DOV_FUZZ_SMILES=ON and
// clang). Run, for example:
//   build-fuzz/CLMacGUI/formats/fuzz_xyz CLMacGUI/formats/tests/data/xyz_fuzz
#include <cstddef>
#include <cstdint>

#include "CLMacGUI/formats/fuzz/ForeignFuzzList.h"
#include "CLMacGUI/formats/fuzz/ForeignFuzzOne.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (_MoleculeList* list = ForeignFuzzList()) {
        ForeignFuzzOne(list, 'xyz ', data, size);
    }
    return 0;
}
