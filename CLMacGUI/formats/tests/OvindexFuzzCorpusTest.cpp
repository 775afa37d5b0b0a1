// Replays the committed fuzz corpus of the index reader: damaged index
// files never crash, and entries stay consistent with the file list (the
// sanitize preset checks memory on the way).
#include <dirent.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "CLMacGUI/formats/fuzz/OvindexFuzzOne.h"

namespace {

TEST(OvindexFuzzCorpus, ReplaysWithoutFaults) {
    const std::string folder = std::string(OV_TEST_DATA_DIR) + "/ovindex_fuzz";
    DIR* dir = opendir(folder.c_str());
    ASSERT_NE(dir, nullptr) << folder;
    std::vector<std::string> names;
    while (dirent* entry = readdir(dir))
        if (entry->d_name[0] != '.') names.push_back(entry->d_name);
    closedir(dir);
    ASSERT_GE(names.size(), 40u);
    int stored = 0;
    for (const std::string& name : names) {
        std::ifstream in(folder + "/" + name, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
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
