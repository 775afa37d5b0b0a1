// Replays the committed corpus of the formula fuzz target.
#include <dirent.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

// Declared by hand because the fuzz target's entry point is linked in and called here as an
// ordinary function.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

TEST(FormulaFuzzCorpus, EveryInputEnds) {
  const std::string dir = std::string(OV_TEST_DATA_DIR) + "/formula_fuzz";
  DIR* d = opendir(dir.c_str());
  ASSERT_NE(d, nullptr);
  int count = 0;
  while (dirent* e = readdir(d)) {
    // Skips "." and "..", which readdir returns along with the inputs.
    if (e->d_name[0] == '.') continue;
    std::ifstream in(dir + "/" + e->d_name, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0) << e->d_name;
    ++count;
  }
  closedir(d);
  // An empty corpus would pass the loop unnoticed, so at least 11 inputs are required.
  EXPECT_GT(count, 10);
}
