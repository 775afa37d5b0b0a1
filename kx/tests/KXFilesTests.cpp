// Logical file table and file-name resolution.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "kx/KXFiles.h"
#include "kx/KXStart.h"
#include "kx/tests/KXTestSupport.h"

namespace {

// The KX_BE globals outlive a test, so they are reset on both sides: no test sees the mode or
// folder left by an earlier one, and none leaves its own behind.
class LogicalFiles : public testing::Test {
 protected:
  void SetUp() override { resetKX_BE_globals(); }
  void TearDown() override { resetKX_BE_globals(); }
};

// Resolves a NUL-terminated name, which is what the name length 0 stands for. The length starts at
// -1, so a call that fails to set it is caught as well as one that reports a wrong value.
std::string resolve(const char* name) {
  char path[kKXPathMax];
  int length = -1;
  getfilename2_(name, path, &length, 0, sizeof path);
  EXPECT_EQ(length, static_cast<int>(std::strlen(path))) << name;
  return path;
}

}  // namespace

TEST_F(LogicalFiles, TableHasItsRowsAndEndRow) {
  // The end row lies one past the counted rows and is recognised by its empty name, so no counted
  // row may have an empty one.
  EXPECT_STREQ(kKXLogicalFiles[kKXLogicalFileCount].logicalName, "");
  for (int i = 0; i < kKXLogicalFileCount; ++i) {
    EXPECT_NE(kKXLogicalFiles[i].logicalName[0], '\0') << i;
    EXPECT_LE(std::strlen(kKXLogicalFiles[i].logicalName), 15u) << i;
  }
  // These rows are checked by index, so a row inserted or moved ahead of them shows up here.
  EXPECT_STREQ(kKXLogicalFiles[0].logicalName, "INPUT");
  EXPECT_STREQ(kKXLogicalFiles[18].dirName, "ret_code");
  EXPECT_STREQ(kKXLogicalFiles[8].suffix, "._*.ovgraphic");
  EXPECT_EQ(kKXLogicalFiles[48].kind, 110);
  EXPECT_STREQ(kKXLogicalFiles[56].altName, "DFT99.ovp");
  EXPECT_STREQ(kKXLogicalFiles[57].logicalName, "TSDB");
  EXPECT_EQ(kKXLogicalFiles[57].kind, 0);
}

TEST_F(LogicalFiles, JobFilesInEachMode) {
  struct Case {
    const char* name;
    int mode;
    const char* currentDir;
    const char* prefix;
    const char* input;
    const char* output;
    const char* logical;
    const char* expected;
  };
  // Mode 0 joins folder, prefix and file name. Mode 1 takes the current folder text as a path
  // stem: "/jobs/m1" with ".ovarchive" gives "/jobs/m1.ovarchive", while PREFS replaces the last
  // part and gives "/jobs/preferences". Mode 2 uses the alternate names, such as "input" for
  // "input.cur". An absolute input or output name, "C:x.in" included, replaces the whole path; a
  // relative one is put after the folder.
  const Case cases[] = {
      {"OUT in ./ is standard output", 0, "./", "", "", "", "OUT", "-"},
      {"OUT in a folder stays a path", 0, "/jobs/m1/", "", "", "", "OUT", "/jobs/m1/-"},
      {"lower-case name", 0, "/jobs/m1/", "", "", "", "out", "/jobs/m1/-"},
      {"braced name", 0, "/jobs/m1/", "", "", "", "${PROPARC}", "/jobs/m1/proparc"},
      {"mode 0 input", 0, "/jobs/m1/", "", "", "", "INPUT", "/jobs/m1/input.cur"},
      {"mode 0 prefix", 0, "/jobs/", "m1.", "", "", "LOG", "/jobs/m1.log"},
      {"mode 1 suffix", 1, "/jobs/m1", "", "", "", "ARCHIVE", "/jobs/m1.ovarchive"},
      {"mode 1 file of the folder", 1, "/jobs/m1", "", "", "", "PREFS", "/jobs/preferences"},
      {"mode 1 empty path", 1, "", "", "", "", "ARCHIVE", "default.ovarchive"},
      {"mode 1 underscore suffix", 1, "/jobs/m1", "", "", "", "QCGRAD", "/jobs/m1_g.xyz"},
      {"mode 1 empty suffix", 1, "/jobs/m1", "", "", "", "BASE", "/jobs/m1"},
      {"mode 2 alternate", 2, "/jobs/m1/", "", "", "", "INPUT", "/jobs/m1/input"},
      {"mode 2 output", 2, "./", "", "", "", "OUT", "./output"},
      {"mode 2 previous archive", 2, "/j/", "", "", "", "PREVARC", "/j/parchive"},
      {"absolute -i mode 0", 0, "/jobs/m1/", "", "/tmp/x.in", "", "INPUT", "/tmp/x.in"},
      {"absolute -i mode 1", 1, "/jobs/m1", "", "/tmp/x.in", "", "INPUT", "/tmp/x.in"},
      {"absolute -i mode 2", 2, "/jobs/m1/", "", "/tmp/x.in", "", "INPUT", "/tmp/x.in"},
      {"drive -i", 0, "/jobs/m1/", "", "C:x.in", "", "INPUT", "C:x.in"},
      {"relative -i", 0, "/jobs/m1/", "", "x.in", "", "INPUT", "/jobs/m1/x.in"},
      {"-o -", 0, "/jobs/m1/", "", "", "-", "OUT", "-"},
      {"absolute -o", 2, "/jobs/m1/", "", "", "/tmp/o.txt", "OUT", "/tmp/o.txt"},
      {"relative -o", 2, "/jobs/m1/", "", "", "o.txt", "OUT", "/jobs/m1/o.txt"},
      {"-i leaves other names alone", 0, "/jobs/m1/", "", "/tmp/x.in", "", "ARCHIVE", "/jobs/m1/archive"},
      {"unknown name output", 0, "/jobs/m1/", "", "", "", "output", ""},
      {"unknown name OUTPUT", 0, "/jobs/m1/", "", "", "", "OUTPUT", ""},
  };
  for (const Case& c : cases) {
    // Each round sets all five globals, since a value left from the previous case would change the
    // result.
    KX_BE_fileNameMode = c.mode;
    KX_BE_Current_Dir = c.currentDir;
    KX_BE_prefix = c.prefix;
    KX_BE_input = c.input;
    KX_BE_output = c.output;
    EXPECT_EQ(resolve(c.logical), c.expected) << c.name;
  }
}

TEST_F(LogicalFiles, UnknownNameWarns) {
  CapturedOutput out;
  EXPECT_EQ(resolve("Output"), "");
  // The name is put in upper case before the lookup, so the warning shows 'OUTPUT' although
  // "Output" was asked for.
  EXPECT_EQ(out.take(), "WARNING: Illegal file descriptor 'OUTPUT'\n");
}

TEST_F(LogicalFiles, ByReferenceNamesAndPaths) {
  KX_BE_fileNameMode = 0;
  KX_BE_Current_Dir = "/jobs/m1/";
  char path[24];
  int length = 0;
  // A name length of 10 ends the name before "junk", and its trailing blanks are ignored. With a
  // length given, the result is padded with blanks instead of ending in NUL: 16 characters of path
  // and 8 blanks fill the 24.
  getfilename2_("ARCHIVE   junk", path, &length, 10, sizeof path);
  EXPECT_EQ(length, 16);
  // The size is given explicitly because the padded text has no NUL to stop at.
  EXPECT_EQ(std::string(path, sizeof path), "/jobs/m1/archive        ");
  // A NUL-terminated result is cut to its capacity.
  char small[8];
  getfilename2_("ARCHIVE", small, &length, 0, sizeof small);
  EXPECT_STREQ(small, "/jobs/m");
  EXPECT_EQ(length, 7);
  // With a name length the path may use the full capacity: 10 characters here, where the
  // NUL-terminated form with capacity 8 kept 7.
  getfilename2_("ARCHIVE", path, &length, 7, 10);
  EXPECT_EQ(std::string(path, 10), "/jobs/m1/a");
}

TEST_F(LogicalFiles, ParameterFilesFromEngineFolders) {
  ScratchFolder exec;
  ScratchFolder root;
  ScratchFolder engineRoot;
  // The same file is put in three folders, so the path returned tells which folder won. The order
  // is ORVA_EXEC, then ORVA_ROOT, then KX_BE_root.
  for (const ScratchFolder* f : {&exec, &root, &engineRoot}) {
    mkdir((*f / "params").c_str(), 0755);
    writeFile(*f / "params/params.MMFF94", "x");
  }
  KX_BE_root = engineRoot.path();
  {
    ScopedEnv e("ORVA_EXEC", exec.path().c_str());
    ScopedEnv r("ORVA_ROOT", root.path().c_str());
    EXPECT_EQ(resolve("MMFF94"), exec / "params/params.MMFF94");
  }
  {
    CapturedOutput out;
    ScopedEnv e("ORVA_EXEC", nullptr);
    ScopedEnv r("ORVA_ROOT", root.path().c_str());
    EXPECT_EQ(resolve("mmff94"), root / "params/params.MMFF94");
    EXPECT_EQ(out.take(), " ...ORVA_EXEC is not set\n");
  }
  {
    ScopedEnv e("ORVA_EXEC", nullptr);
    ScopedEnv r("ORVA_ROOT", nullptr);
    EXPECT_EQ(resolve("MMFF94"), engineRoot / "params/params.MMFF94");
    // Capturing starts after the first lookup, which also reports the unset ORVA_EXEC; otherwise
    // that line would appear twice in the text compared below.
    CapturedOutput out;
    EXPECT_EQ(resolve("SYBYL"), "params.SYB") << "missing file: the bare name";
    EXPECT_EQ(out.take(), " ...ORVA_EXEC is not set\n Unable to find 'params.SYB' '" + engineRoot.path() +
                              "/params/params.SYB'\n");
  }
}

TEST_F(LogicalFiles, FileNameForDirectory) {
  struct Case {
    int mode;
    const char* directory;
    const char* name;
    const char* expected;
  };
  // Here the folder comes from the argument and not from KX_BE_Current_Dir. A path that names the
  // input file yields its neighbour in the same folder, OUT becomes "output" rather than "-", and
  // a name outside the table, such as "molstate", is appended as it is.
  const Case cases[] = {
      {0, "/jobs/m1/input.cur", "ARCHIVE", "/jobs/m1/archive"},
      {0, "/jobs/m1", "OUT", "/jobs/m1/output"},
      {0, "/jobs/m1", "INPUT", "/jobs/m1/input.cur"},
      {2, "/jobs/m1", "INPUT", "/jobs/m1/input"},
      {1, "/jobs/m1", "ARCHIVE", "/jobs/m1/.ovarchive"},
      {0, "/jobs/m1", "archive", "/jobs/m1/archive"},
      {0, "/jobs/m1", "molstate", "/jobs/m1/molstate"},
  };
  for (const Case& c : cases) {
    KX_BE_fileNameMode = c.mode;
    const char* name = FileName(c.directory, c.name);
    EXPECT_STREQ(name, c.expected) << c.directory << " " << c.name;
    // The returned name is a heap block that the caller must free; the cast is needed because free
    // takes no pointer to const.
    std::free(const_cast<char*>(name));
  }
  KX_BE_fileNameMode = 0;
  // Without a directory the bare file name of the mode is left, and OUT in mode 0 is "-" again.
  EXPECT_STREQ(FileName(nullptr, "OUT"), "-");
  EXPECT_STREQ(FileName(nullptr, "PROPARC"), "proparc");
  KX_BE_fileNameMode = 1;
  EXPECT_STREQ(FileName(nullptr, "PROPARC"), ".ovproparc");
  EXPECT_EQ(molsInDirectoriesByDefault(), 0);
  KX_BE_fileNameMode = 2;
  EXPECT_EQ(molsInDirectoriesByDefault(), 1);
}

TEST_F(LogicalFiles, OpenCascadingFile) {
  ScratchFolder dir;
  writeFile(dir / "proparc", "PROP VALUE E = 1\n");
  KX_BE_fileNameMode = 0;
  // The scratch path has no slash at its end, so one is added to give the folder the form used in
  // the mode 0 cases above.
  KX_BE_Current_Dir = dir.path() + "/";
  std::FILE* f = openCascadingFile("PROPARC");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_EQ(openCascadingFile("ARCHIVE"), nullptr) << "absent file";
  KX_BE_Current_Dir = "./";
  EXPECT_EQ(openCascadingFile("OUT"), nullptr) << "the path - is never opened";
  // An unknown name resolves to an empty path and prints a warning, which this capture takes up;
  // the caller sees just the null stream.
  CapturedOutput quiet;
  EXPECT_EQ(openCascadingFile("NOSUCH"), nullptr);
}
