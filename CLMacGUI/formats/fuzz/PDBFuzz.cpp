// libFuzzer target of the PDB reader and its completion (built with
// -DOV_FUZZ_SMILES=ON and clang). Run, for example:
//   build-fuzz/CLMacGUI/formats/fuzz_pdb CLMacGUI/formats/tests/data/pdb_fuzz
#include <cstddef>
#include <cstdint>

#include "CLMacGUI/formats/fuzz/ForeignFuzzList.h"
#include "CLMacGUI/formats/fuzz/PDBFuzzOne.h"
#include "platform/carbon/dialogs/Alerts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (_MoleculeList* list = ForeignFuzzList()) {
        // Every question takes its default; the record of alerts stays small.
        OVClearAlerts();
        PDBFuzzOne(list, data, size);
    }
    return 0;
}
