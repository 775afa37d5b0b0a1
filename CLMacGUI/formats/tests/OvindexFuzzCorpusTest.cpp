// Replays the committed fuzz corpus of the index reader: damaged index
// files never crash, and entries stay consistent with the file list (the
// sanitize preset checks memory on the way).
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "CLMacGUI/formats/fuzz/OvindexFuzzOne.h"
#include "CLMacGUI/formats/tests/CorpusFolder.h"

namespace {

TEST(OvindexFuzzCorpus, ReplaysWithoutFaults) {
    const auto inputs = ReadCorpusFolder(std::string(OV_TEST_DATA_DIR) + "/ovindex_fuzz");
    ASSERT_GE(inputs.size(), 40u);
    int stored = 0;
    for (const auto& [name, bytes] : inputs) {
        int clusters = OvindexFuzzOne(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        const std::pair<const char*, int> expected[] = {
            {"valid", 2}, {"stereo", 1}, {"path_entry_file", 0}, {"error_marker", 1}};
        for (const auto& [file, count] : expected) {
            if (name == file) {
                EXPECT_EQ(clusters, count) << name;
            }
        }
        stored += clusters;
    }
    EXPECT_GT(stored, 0);
}

}  // namespace
