// The mechanics archive writer: golden texts of the layout's cases, and the
// whole-file replacement of an archive on disk.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kx/tests/KXTestSupport.h"
#include "mechanics/driver/MmArchive.h"
#include "mechanics/driver/MmOptions.h"

namespace {

// Runs the archive writer into a memory stream and returns the text, so that layouts can be
// compared character by character. The energy (-12.5), the count 7 and the title lines are fixed
// here, and the callers vary atoms, run flags, group, force field name, kind and Hessian. The last
// test goes through writeMmArchiveFile instead and looks at what is left on disk.
std::string written(int n, const int* Z, const double* xyz, int runFlags, const double* hessian, const char* group,
                    const char* ff, int kind) {
  char* buf = nullptr;
  size_t size = 0;
  std::FILE* f = open_memstream(&buf, &size);
  EXPECT_EQ(write_mm2(f, n, Z, xyz, runFlags, -12.5, 7, hessian, "Title", " ..", group, ff, kind), 0);
  // The stream must be closed before buf and size are read, since open_memstream brings them up to
  // date on a flush or close.
  std::fclose(f);
  std::string s(buf, size);
  // The buffer was allocated by the stream and belongs to the caller; s already holds a copy.
  std::free(buf);
  return s;
}

}  // namespace

TEST(MmArchive, GoldenTexts) {
  // Atomic number 0 marks a dummy atom. It gets no geometry line and isn't counted, so the header
  // starts with 2 and not 3.
  const int Z[3] = {8, 0, 1};
  // Input is in angstroms and output in bohr: x = 1 becomes 1.8897260 in GEOMETRY and
  // 1.88972598857892 in GEOMETRY2.
  const double xyz[9] = {0, 0, 0, 9, 9, 9, 1, 0, 0};
  struct Row {
    const char* name;
    // The flags choose the run word: OPT for an optimization, XOPT when constraints are added,
    // NOOPT for 0.
    int runFlags;
    // A null or empty group leaves the field blank.
    const char* group;
    // Leading blanks are skipped and the first word is kept, cut to eight characters: "Amber99SB
    // (with extensions)" becomes "Amber99S". The name "X" is written as MMFF.
    const char* ff;
    // Written as the last number of the header line. Kind 0 also adds the GEOMETRY2 block, which
    // kind 2 leaves out.
    int kind;
    const char* text;
  };
  const Row rows[] = {
      {"final, dummy left out", kRunOptimize, "c2v", "MMFF94s", 0,
       "Title\n ..\n   2   0   0   0   7   1   0   0 MECH     MMFF94s              OPT      c2V\nGEOMETRY\n"
       "  8     0.0000000     0.0000000     0.0000000\n  1     1.8897260     0.0000000     0.0000000\nENERGY  \n"
       "     -12.5000000000           0.0\nGEOMETRY2 \n"
       "  8        0.00000000000000        0.00000000000000        0.00000000000000\n"
       "  1        1.88972598857892        0.00000000000000        0.00000000000000\n"},
      {"checkpoint, AMBER name, no group, constraints", kRunOptimize | kRunConstrain, "", "  AMBER94 extra", 2,
       "Title\n ..\n   2   0   0   0   7   1   0   2 MECH     AMBER94             XOPT         \nGEOMETRY\n"
       "  8     0.0000000     0.0000000     0.0000000\n  1     1.8897260     0.0000000     0.0000000\nENERGY  \n"
       "     -12.5000000000           0.0\n"},
      // A run with extended types: the field holds the name's first word.
      {"checkpoint, MMFF94s with extensions", kRunOptimize, "c2v", "MMFF94s (with extensions)", 2,
       "Title\n ..\n   2   0   0   0   7   1   0   2 MECH     MMFF94s              OPT      c2V\nGEOMETRY\n"
       "  8     0.0000000     0.0000000     0.0000000\n  1     1.8897260     0.0000000     0.0000000\nENERGY  \n"
       "     -12.5000000000           0.0\n"},
      {"long name with extensions", kRunOptimize, "c2v", "Amber99SB (with extensions)", 2,
       "Title\n ..\n   2   0   0   0   7   1   0   2 MECH     Amber99S             OPT      c2V\nGEOMETRY\n"
       "  8     0.0000000     0.0000000     0.0000000\n  1     1.8897260     0.0000000     0.0000000\nENERGY  \n"
       "     -12.5000000000           0.0\n"},
      {"single point, X field named MMFF", 0, nullptr, "X", 2,
       "Title\n ..\n   2   0   0   0   7   1   0   2 MECH     MMFF               NOOPT         \nGEOMETRY\n"
       "  8     0.0000000     0.0000000     0.0000000\n  1     1.8897260     0.0000000     0.0000000\nENERGY  \n"
       "     -12.5000000000           0.0\n"},
  };
  for (const Row& r : rows) EXPECT_EQ(written(3, Z, xyz, r.runFlags, nullptr, r.group, r.ff, r.kind), r.text) << r.name;
}

TEST(MmArchive, HessianOfOneAtom) {
  const int Z[1] = {6};
  const double xyz[3] = {0, 0, 0};
  // Row-major 3x3 with element (r, c) = 1 + 3r + c, in kcal/mol/A^2.
  std::vector<double> H(9);
  // Dividing by the writer's own conversion factor makes the printed numbers come out as plain 1
  // to 9.
  for (int k = 0; k < 9; ++k) H[k] = (1 + k) / kHessianToAtomicUnits;
  // The matrix is deliberately not symmetric, so the text shows which half is read: the second
  // printed row is 2 and 5, elements (0,1) and (1,1), not 4 and 5. Setting the lowest frequency
  // bit puts FREQ in the header.
  const std::string s = written(1, Z, xyz, kRunOptimize | (1 << kRunFreqShift), H.data(), "C1", "MMFF94", 2);
  EXPECT_NE(s.find(" OPT FREQ C1 \n"), std::string::npos) << s;
  EXPECT_NE(s.find("HESSIAN  MMFF94  \n   3\n"
                   "   1.0000000000E+00\n"
                   "   2.0000000000E+00   5.0000000000E+00\n"
                   "   3.0000000000E+00   6.0000000000E+00   9.0000000000E+00\n"),
            std::string::npos)
      << s;
}

TEST(MmArchive, FileIsReplacedWhole) {
  ScratchFolder dir;
  const std::string path = dir / "archive";
  { std::ofstream(path) << "previous\n"; }
  const int Z[1] = {1};
  const double xyz[3] = {0, 0, 0};
  EXPECT_EQ(writeMmArchiveFile(path.c_str(), 1, Z, xyz, 0, 1.0, 0, nullptr, "T", "", "C1", "MMFF94", 0), 0);
  std::ifstream in(path);
  std::string first;
  std::getline(in, first);
  // Appending to the old archive would leave "previous" as the first line.
  EXPECT_EQ(first, "T");
  // A link at the target is replaced by the file, never written through.
  const std::string victim = dir / "victim";
  { std::ofstream(victim) << "keep\n"; }
  const std::string link = dir / "linked";
  ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
  EXPECT_EQ(writeMmArchiveFile(link.c_str(), 1, Z, xyz, 0, 1.0, 0, nullptr, "T", "", "C1", "MMFF94", 0), 0);
  std::ifstream v(victim);
  std::string kept;
  std::getline(v, kept);
  EXPECT_EQ(kept, "keep");
  struct stat st;
  // lstat looks at the name itself; stat would follow a link and could not tell whether it had
  // been replaced.
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_FALSE(S_ISLNK(st.st_mode));
  // An unwritable folder leaves nothing behind and says so.
  EXPECT_LT(writeMmArchiveFile((dir / "missing/archive").c_str(), 1, Z, xyz, 0, 1.0, 0, nullptr, "T", "", "C1",
                               "MMFF94", 0),
            0);
}
