// Replays the committed fuzz corpus of the SMILES reader: every input ends
// with a known code and a typed graph, and nothing crashes (the sanitize
// preset checks memory and undefined behaviour on the way).
#include <dirent.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "CLMacGUI/formats/fuzz/SmilesFuzzOne.h"
#include "CLMacGUI/formats/tests/SmilesFixture.h"

namespace {

using FuzzCorpus = SmilesFixture;

TEST_F(FuzzCorpus, ReplaysWithKnownCodes) {
    const std::string folder = std::string(OV_TEST_DATA_DIR) + "/smiles_fuzz";
    DIR* dir = opendir(folder.c_str());
    ASSERT_NE(dir, nullptr) << folder;
    std::vector<std::string> names;
    while (dirent* entry = readdir(dir))
        if (entry->d_name[0] != '.') names.push_back(entry->d_name);
    closedir(dir);
    ASSERT_GE(names.size(), 50u);
    const std::set<int> codes = {0, 1, 2, 4, 8, 16, 32, 64, 128, 256, 512};
    for (const std::string& name : names) {
        std::ifstream in(folder + "/" + name, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        int status = SmilesFuzzOne(molecule, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        EXPECT_TRUE(codes.count(status)) << name << " gave " << status;
    }
}

}  // namespace
