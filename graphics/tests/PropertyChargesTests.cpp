// Atomic charges from the job's property archive, read through the run
// time's logical files for a molecule directory.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "graphics/ArchiveReader.h"
#include "kx/KXStart.h"

namespace {

namespace fs = std::filesystem;

// Only the wave function archive and the input are copied, never a property archive, so a test
// that wants one must write proparc itself before it calls read_job.
void copy_fixture(const fs::path& dir) {
  const fs::path data = fs::path(OV_SOURCE_DIR) / "graphics/numerics/tests/data/h2o_631gs";
  fs::copy_file(data / "archive", dir / "archive");
  fs::copy_file(data / "input", dir / "input");
}

// Starts the run time on <dir>/input without a return-code file and reads
// the molecule.
std::unique_ptr<ArchiveMolecule> read_job(const fs::path& dir) {
  // The run time keeps its state in globals, and both tests start it in the same process, so the
  // old state goes before initKX6 fills it again.
  resetKX_BE_globals();
  std::string program = "ov_graphics", input = (dir / "input").string();
  // The pointers refer to the two local strings, which outlive the call below; the count of 2
  // leaves out the closing null.
  char* argv[] = {program.data(), input.data(), nullptr};
  initKX6(2, argv, nullptr, nullptr, -1, "graphics test");
  ArchiveMolecule* m = nullptr;
  const int status = read_structure_and_archive("", &m);
  EXPECT_EQ(status, kArchiveOk);
  return std::unique_ptr<ArchiveMolecule>(m);
}

class PropertyCharges : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable array and
    // not a string literal.
    char pattern[] = "/tmp/ov_graphics_chargesXXXXXX";
    dir_ = mkdtemp(pattern);
    copy_fixture(dir_);
  }
  void TearDown() override {
    resetKX_BE_globals();
    fs::remove_all(dir_);
  }
  fs::path dir_;
};

TEST_F(PropertyCharges, FirstPropertyFoundFillsEachSet) {
  // The stream is a temporary: it is flushed and closed at the end of this statement, before
  // read_job opens the file.
  std::ofstream(dir_ / "proparc") << " Orvanta Properties Archive 117\n    \n"
                                     "PROP VALUE:BYATOM MULLIKEN 3  1 BEGIN\n -0.8 0.4 0.4\nEND\n"
                                     "PROP VALUE:BYATOM ESPCHARGES 3  1 BEGIN\n -0.7 0.35 0.35\nEND\n";
  std::unique_ptr<ArchiveMolecule> m = read_job(dir_);
  ASSERT_NE(m, nullptr);
  // Exact comparison: the decimal text has to arrive as the same floats that the literals give.
  EXPECT_EQ(m->mullikenCharges, (std::vector<float>{-0.8f, 0.4f, 0.4f}));
  EXPECT_EQ(m->chelpCharges, (std::vector<float>{-0.7f, 0.35f, 0.35f}));
  EXPECT_TRUE(m->naturalCharges.empty());
  EXPECT_TRUE(m->mechanicsCharges.empty());
  EXPECT_TRUE(m->mechanicsVdwRadii.empty());
}

TEST_F(PropertyCharges, NoPropertyArchiveLeavesEverySetAbsent) {
  std::unique_ptr<ArchiveMolecule> m = read_job(dir_);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->atomCount, 3);
  EXPECT_TRUE(m->mullikenCharges.empty());
  EXPECT_TRUE(m->chelpCharges.empty());
}

}  // namespace
