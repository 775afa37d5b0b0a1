// Replays the committed fuzz corpora of the MDL, sketch, XYZ, Sybyl and
// MacroModel readers: damaged files never crash and never leave a link
// without its two atoms (the sanitize preset checks memory on the way).
#include <gtest/gtest.h>

#include <string>

#include "CLMacGUI/formats/fuzz/ForeignFuzzOne.h"
#include "CLMacGUI/formats/tests/CorpusFolder.h"
#include "CLMacGUI/formats/tests/ForeignFixture.h"

namespace {

class ForeignFuzzCorpus : public ForeignFixture {
  protected:
    // Atoms read over the whole corpus, every input read as each type.
    int replay(const char* folder, std::initializer_list<uint32_t> types) {
        const auto inputs = ReadCorpusFolder(std::string(OV_TEST_DATA_DIR) + "/" + folder);
        EXPECT_GE(inputs.size(), 40u) << folder;
        int atoms = 0;
        for (const auto& [name, bytes] : inputs)
            for (uint32_t type : types)
                atoms += ForeignFuzzOne(list, type, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        return atoms;
    }
};

TEST_F(ForeignFuzzCorpus, MDL) { EXPECT_GT(replay("mdl_fuzz", {'sdf '}), 0); }
TEST_F(ForeignFuzzCorpus, Sketches) { EXPECT_GT(replay("sketch_fuzz", {'skc ', 'tgf '}), 0); }
TEST_F(ForeignFuzzCorpus, XYZ) { EXPECT_GT(replay("xyz_fuzz", {'xyz '}), 0); }
TEST_F(ForeignFuzzCorpus, Sybyl) { EXPECT_GT(replay("sybyl_fuzz", {'Sybl', 'Syb2'}), 0); }
TEST_F(ForeignFuzzCorpus, MacroModel) { EXPECT_GT(replay("macromodel_fuzz", {'Macr'}), 0); }

}  // namespace
