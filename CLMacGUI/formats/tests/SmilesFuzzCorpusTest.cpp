// Replays the committed fuzz corpus of the SMILES reader: every input ends
// with a known code and a typed graph, and nothing crashes (the sanitize
// preset checks memory and undefined behaviour on the way).
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "CLMacGUI/formats/fuzz/SmilesFuzzOne.h"
#include "CLMacGUI/formats/tests/CorpusFolder.h"
#include "CLMacGUI/formats/tests/SmilesFixture.h"

namespace {

using FuzzCorpus = SmilesFixture;

TEST_F(FuzzCorpus, ReplaysWithKnownCodes) {
    const auto inputs = ReadCorpusFolder(std::string(OV_TEST_DATA_DIR) + "/smiles_fuzz");
    ASSERT_GE(inputs.size(), 50u);
    const std::set<int> codes = {0, 1, 2, 4, 8, 16, 32, 64, 128, 256, 512, kSmilesTooManyLigandLinks,
                                 kSmilesImpossibleAtom};
    for (const auto& [name, bytes] : inputs) {
        int status = SmilesFuzzOne(molecule, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        EXPECT_TRUE(codes.count(status)) << name << " gave " << status;
    }
}

}  // namespace
