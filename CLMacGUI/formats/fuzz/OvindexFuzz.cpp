// libFuzzer target of the name-database index reader (built with
// -DOV_FUZZ_SMILES=ON and clang). Run, for example:
//   build-fuzz/CLMacGUI/formats/fuzz_ovindex CLMacGUI/formats/tests/data/ovindex_fuzz
#include <cstddef>
#include <cstdint>

#include "CLMacGUI/formats/fuzz/OvindexFuzzOne.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    OvindexFuzzOne(data, size);
    return 0;
}
