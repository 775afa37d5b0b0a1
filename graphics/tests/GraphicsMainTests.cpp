// The staged ov_graphics program, run on molecule directories: banner,
// reason line, exit status and return-code file for each way a run ends.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "graphics/tests/ArchiveText.h"

namespace {

namespace fs = std::filesystem;

// Runs the staged graphics program as a child process in a fresh temporary directory and checks
// what it leaves there: printed text, exit status, return-code file, rewritten request list and
// result files. The run helper writes the given texts as files, starts the program with the path
// of the input, waits for it, reads everything back and deletes the directory. The tests therefore
// work on strings and share no files between runs. Reading a missing file gives an empty string,
// so tests that care whether a file exists look at the directory listing.
std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const fs::path& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
}

// No request list in the directory.
const char kNoList[] = "<no list>";

struct RunResult {
  // Stays -1 when the child did not exit by itself, for instance after a signal.
  int status = -1;
  std::string output, outputFile, returnCode, info;
  std::vector<std::string> files;  // the directory after the run
};

// Runs ov_graphics on a fresh molecule directory holding these files.
RunResult run_graphics(const std::string& archive, const std::string& input,
                       const std::string& earlierOutput = "", const std::string& info = "",
                       const std::vector<std::pair<std::string, std::string>>& files = {}) {
  // The template must be a writable array, because mkdtemp replaces the six X characters in place.
  char pattern[] = "/tmp/ov_graphics_testXXXXXX";
  const fs::path dir = mkdtemp(pattern);
  // An empty text still creates an empty list; the marker leaves the file out altogether, which
  // the program treats differently.
  if (info != kNoList) write_file(dir / "info", info);
  for (const auto& file : files) {
    // Creating the parent first lets an entry such as "info/keep" turn "info" into a folder.
    fs::create_directories((dir / file.first).parent_path());
    write_file(dir / file.first, file.second);
  }
  // An empty text stands for a missing archive.
  if (!archive.empty()) write_file(dir / "archive", archive);
  if (!earlierOutput.empty()) write_file(dir / "output", earlierOutput);
  write_file(dir / "input", input);
  const std::string program = std::string(OV_BUNDLE_DIR) + "/SharedSupport/ov_graphics";
  // Absolute paths, so they remain valid after the child changes its directory.
  const std::string inputPath = (dir / "input").string();
  const std::string outPath = (dir / "stdout.txt").string();
  const pid_t pid = fork();
  if (pid == 0) {
    const int fd = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // From here on the program's standard output goes to a file, which the parent can read after
    // the run.
    dup2(fd, 1);
    // The codes 126 and 127 tell a failed start from the program's own statuses. The child leaves
    // with _exit, so it neither runs the parent's exit handlers nor flushes its copied buffers.
    if (chdir(dir.c_str()) != 0) _exit(126);
    execl(program.c_str(), program.c_str(), inputPath.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  RunResult run;
  int wstatus = 0;
  // The files may be read only after the child has ended and its output is complete.
  waitpid(pid, &wstatus, 0);
  run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  // OUT is standard output or a file of the directory, by the file-name mode
  run.outputFile = read_file(dir / "output");
  // Joining both places lets a test search the text whichever way the program wrote it.
  run.output = read_file(dir / "stdout.txt") + run.outputFile;
  run.returnCode = read_file(dir / "ret_code");
  run.info = read_file(dir / "info");
  // The listing must be taken before the directory is deleted. It includes stdout.txt, which comes
  // from this helper.
  for (const auto& entry : fs::directory_iterator(dir)) run.files.push_back(entry.path().filename());
  fs::remove_all(dir);
  return run;
}

std::string fixture(const char* file) {
  return read_file(fs::path(OV_SOURCE_DIR) / "graphics/numerics/tests/data/h2o_631gs" / file);
}

TEST(GraphicsMain, EachEndOfTheRun) {
  using archive_text::replace;
  const std::string good = fixture("archive");
  struct Case {
    const char* name;
    std::string archive;
    int status;
    const char* reason;
  };
  // The damaged inputs are derived from the good archive by a single change, so a status can be
  // traced to that change. An archive cut in half ends with the same status as a missing one.
  const Case cases[] = {
      {"success", good, 0, "Successful completion"},
      {"missing archive", "", 1, "Unable to load structural information [1]"},
      {"atomic number above 86", replace(good, "\n  8 ", "\n 87 "), 4,
       "Unable to load structural information [4]"},
      {"missing ENERGY line", replace(good, "ENERGY\n", "ORBITALS\n"), 101,
       "Unable to load structural information [101]"},
      {"damaged archive", good.substr(0, good.size() / 2), 1,
       "Unable to load structural information [1]"},
  };
  for (const Case& c : cases) {
    const RunResult run = run_graphics(c.archive, fixture("input"));
    EXPECT_EQ(run.status, c.status) << c.name;
    // A search backwards from position 0 can match at the very start alone, so this tests that the
    // output begins with the banner.
    EXPECT_EQ(run.output.rfind("ORVANTA GRAPHICS PROGRAM:  MAC/P4             build 126   \n\n"
                               "Graphics requests:\n", 0), 0u)
        << c.name << "\n" << run.output;
    EXPECT_NE(run.output.find(std::string("\n  Reason for exit: ") + c.reason + "\n"),
              std::string::npos)
        << c.name << "\n" << run.output;
    EXPECT_NE(run.output.find("  Graphics Program CPU Time :"), std::string::npos) << c.name;
    char first[64];
    // The status is right-aligned in four columns: status 4 gives four blanks and a 4 before " 0
    // 165".
    std::snprintf(first, sizeof first, " %4d 0 165 ov_graphics\n", c.status);
    EXPECT_EQ(run.returnCode.rfind(first, 0), 0u) << c.name << "\n" << run.returnCode;
    EXPECT_NE(run.returnCode.find(c.reason), std::string::npos) << c.name << "\n" << run.returnCode;
  }
}

TEST(GraphicsMain, PrintLevelTwoReportsTheCleanUpTime) {
  // Differs from the stored input by the print level, while both runs use the same archive.
  const std::string input = "RHF 6-31G* PRINTLEV=2\nwater\n0 1\n";
  const RunResult quiet = run_graphics(fixture("archive"), fixture("input"));
  const RunResult verbose = run_graphics(fixture("archive"), input);
  EXPECT_EQ(verbose.status, 0);
  EXPECT_EQ(quiet.output.find("graphics cleanup time"), std::string::npos);
  EXPECT_NE(verbose.output.find("   graphics cleanup time "), std::string::npos) << verbose.output;
}

TEST(GraphicsMain, OutputOfEarlierRunsStaysInFront) {
  const RunResult run = run_graphics(fixture("archive"), fixture("input"), "earlier run\n");
  EXPECT_EQ(run.status, 0);
  // OUT is the file "output" or standard output, by the run time's file-name
  // mode: appended to, or left alone
  EXPECT_TRUE(run.outputFile.rfind("earlier run\nORVANTA GRAPHICS PROGRAM", 0) == 0 ||
              run.outputFile == "earlier run\n")
      << run.outputFile;
}

TEST(GraphicsMain, RequestsAreEchoedBuiltProcessedAndMarked) {
  // The line has 30 + 70 + 1 = 101 characters, more than the 80 that the echo shows.
  const std::string longLine = "surface=density pending label=" + std::string(70, 'l') + ":";
  // Requests and their targets alternate, and the request numbers in the messages count these
  // pairs, finished ones included: the unknown word is in the fifth pair, hence Request # 5.
  const std::string info =
      "surface=VDW property=potential(charges) value=0.000 resolution=high pending\n"
      "gr_request.1\n"
      "Dm: denmat eadd=lumo edel=homo\n"
      "2\n"
      "group x=-4~4 size=5\n"
      "3\n"
      "surface=density completed\n"
      "gr_request.4\n"
      "surface=density unknown pending\n"
      "gr_request.5\n"
      "surface=dm exact dual\n"
      "gr_request.6\n" +
      longLine + "\ngr_request.7\n";
  // The print level may also be set in this block of the input; the clean-up line checked below
  // depends on it.
  const std::string input = fixture("input") + "BEGINGRAPHIN\nPRINTLEV=2\nEND\n";
  const RunResult run = run_graphics(fixture("archive"), input, "", info);
  // One bad request does not stop the others: the run goes on and reports 5 at the end.
  EXPECT_EQ(run.status, 5) << run.output;
  EXPECT_NE(run.output.find("Graphics requests:\n"
                            "   surface=VDW property=potential(charges) value=0.000 resolution=high pending\n"
                            "   Dm: denmat eadd=lumo edel=homo\n"),
            std::string::npos)
      << run.output;
  // The echo is cut after 80 characters, while the list written back keeps the whole line.
  EXPECT_NE(run.output.find("   " + longLine.substr(0, 80) + "\n"), std::string::npos);
  EXPECT_NE(run.output.find("\nInvalid or ambiguous command (unknown)\nUnable to create Request # 5\n\n"),
            std::string::npos)
      << run.output;
  // the archive has no atomic charges to map; the labelled density is made
  EXPECT_NE(run.output.find("\nElectrostatic calculation failed\nUnable to process Request # 1\n"),
            std::string::npos)
      << run.output;
  EXPECT_EQ(run.output.find("Unable to process Request # 7\n"), std::string::npos);
  EXPECT_NE(run.output.find("   graphics cleanup time "), std::string::npos);
  EXPECT_NE(run.returnCode.find("Unable to complete all graphics, see output."), std::string::npos);
  // "failed " has a trailing blank and so fills the seven characters of "pending". The fifth
  // request could not be built and keeps its word, and lines without "pending" come back
  // unchanged.
  EXPECT_EQ(run.info,
            "surface=VDW property=potential(charges) value=0.000 resolution=high failed \n"
            "gr_request.1\n"
            "Dm: denmat eadd=lumo edel=homo\n2\n"
            "group x=-4~4 size=5\n3\n"
            "surface=density completed\ngr_request.4\n"
            "surface=density unknown pending \ngr_request.5\n"
            "surface=dm exact dual\ngr_request.6\n"
            "surface=density completed label=" + std::string(70, 'l') + ":\ngr_request.7\n");
}

TEST(GraphicsMain, EveryKindOfSurfaceIsMadeAndWritten) {
  const char* requests[] = {"surface=density pending", "surface=homo pending",
                            "surface=density property=elpot pending", "surface=vdw pending",
                            "surface=sas pending"};
  std::string info, expected;
  int n = 0;
  for (const char* request : requests) {
    ++n;
    info += std::string(request) + "\ngr." + std::to_string(n) + "\n";
    std::string done = request;
    // Replaces the seven letters of "pending", which gives the line that a successful request
    // leaves in the list.
    done.replace(done.find("pending"), 7, "completed");
    expected += done + "\ngr." + std::to_string(n) + "\n";
  }
  const RunResult run = run_graphics(fixture("archive"), fixture("input"), "", info);
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.info, expected) << run.output;
  for (int i = 1; i <= n; ++i) {
    // The target named under each request must exist as a file after the run.
    EXPECT_EQ(std::count(run.files.begin(), run.files.end(), "gr." + std::to_string(i)), 1) << i;
  }
}

TEST(GraphicsMain, ARequestListThatCannotBeReplacedEndsWithEleven) {
  // "info" as a folder with a file in it: read as an empty list, never replaced
  const RunResult run = run_graphics(fixture("archive"), fixture("input"), "", kNoList,
                                     {{"info/keep", "x"}});
  EXPECT_EQ(run.status, 11) << run.output;
  // A replacement that fails must leave no temporary file behind.
  EXPECT_EQ(std::count_if(run.files.begin(), run.files.end(),
                          [](const std::string& f) { return f.rfind("temp.graph", 0) == 0; }),
            0);
}

TEST(GraphicsMain, RequestsFromGraphicFiles) {
  // Imitates the start of a Graphic result file: 30 bytes of header and 120 of title, with the
  // request in the title. The zero bytes after it end the text.
  std::string graphic(150, '\0');
  graphic.replace(0, 10, "su_marchPC");
  graphic.replace(30, 26, "SURFACE=density   pending ");
  // With no list in the directory, the request comes from the title of the Graphic file.
  const RunResult run = run_graphics(fixture("archive"), fixture("input"), "", kNoList,
                                     {{"GraphicOne", graphic}});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("Graphics requests:\n   SURFACE=density   pending \n"), std::string::npos)
      << run.output;
  EXPECT_EQ(run.info, "");  // no list is written for Graphic files
  // Needed besides the check above, since an empty text could also mean an empty file.
  EXPECT_EQ(std::count(run.files.begin(), run.files.end(), "info"), 0);
  // With neither a list nor a Graphic file there is nothing to read requests from, and the run
  // ends with 17.
  const RunResult none = run_graphics(fixture("archive"), fixture("input"), "", kNoList);
  EXPECT_EQ(none.status, 17);
  EXPECT_NE(none.returnCode.find("Error reading commands"), std::string::npos);
}

}  // namespace
