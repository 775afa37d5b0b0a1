// Replays the committed fuzz corpus of the PDB reader: damaged files never
// crash, never leave a link without its two atoms nor a residue member
// pointing elsewhere (the sanitize preset checks memory on the way).
#include <gtest/gtest.h>

#include <string>

#include "CLMacGUI/formats/fuzz/PDBFuzzOne.h"
#include "CLMacGUI/formats/tests/CorpusFolder.h"
#include "CLMacGUI/formats/tests/ForeignFixture.h"
#include "platform/carbon/dialogs/Alerts.h"

namespace {

using PDBFuzzCorpus = ForeignFixture;

TEST_F(PDBFuzzCorpus, Replayed) {
    const auto inputs = ReadCorpusFolder(std::string(OV_TEST_DATA_DIR) + "/pdb_fuzz");
    EXPECT_GE(inputs.size(), 40u);
    int atoms = 0;
    for (const auto& [name, bytes] : inputs) {
        OVClearAlerts();
        atoms += PDBFuzzOne(list, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }
    OVClearAlerts();
    EXPECT_GT(atoms, 0);
}

}  // namespace
