// Engine start, exit, return-code file, memory failure and directory
// cleaning.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <thread>
#include <string>
#include <vector>

#include "kx/KXFiles.h"
#include "kx/KXOutput.h"
#include "kx/KXRuntime.h"
#include "kx/KXStart.h"
#include "kx/tests/KXTestSupport.h"

namespace {

// The exit callback and the allocator are process-wide like the globals. They are put back here
// and not at the end of a test because a failed ASSERT leaves the test body early, and a failing
// allocator would then reach the next test.
class EngineStart : public testing::Test {
 protected:
  void SetUp() override { resetKX_BE_globals(); }
  void TearDown() override {
    resetKX_BE_globals();
    OVSetExitCB(nullptr);
    KXSetAllocator(nullptr);
  }
};

// Runs initKX6 over a list of texts; returns the arguments handed back.
std::vector<std::string> start(std::vector<std::string> args, int taskNumber = -1,
                               const char* prettyName = nullptr) {
  // The pointers refer to the buffers of args itself, which lives until the return; the loop must
  // go by reference, or they would point into copies already gone. A null entry ends the list, as
  // in the argv of main.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int newArgc = 0;
  char** newArgv = nullptr;
  initKX6(static_cast<int>(args.size()), argv.data(), &newArgc, &newArgv, taskNumber, prettyName);
  // The arguments are copied into strings because newArgv may point into args, which ends with
  // this function.
  std::vector<std::string> rest;
  for (int i = 0; i < newArgc; ++i) rest.emplace_back(newArgv[i]);
  EXPECT_EQ(newArgv[newArgc], nullptr);
  return rest;
}

// Runs body in a child process; returns its wait status.
int inChild(const std::function<void()>& body) {
  // Text still buffered at the fork would exist in both processes and could be written twice.
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    body();
    // _exit leaves at once, so the child does not go on to run the remaining tests. No case
    // expects status 200, so a body that returns is noticed.
    _exit(200);  // the body was meant to end the process
  }
  int status = 0;
  // The status is the raw value of waitpid; callers take it apart with WIFEXITED, WEXITSTATUS and
  // WIFSIGNALED.
  waitpid(pid, &status, 0);
  return status;
}

}  // namespace

TEST_F(EngineStart, ProgramFoldersFromArgumentZero) {
  struct Case {
    const char* arg0;
    const char* exePath;
    const char* name;
    const char* root;
    const char* cpu;
  };
  // A last folder recognised as a processor name, such as P4, G3 or x86, is split off and the root
  // is its parent. "programs" is not one, so there the root equals the program folder. Surrounding
  // quotes and doubled slashes at the splits are dropped, and a bare program name leaves all the
  // folders empty.
  const Case cases[] = {
      {"/A/B/SharedSupport/P4/prog", "/A/B/SharedSupport/P4", "prog", "/A/B/SharedSupport", "P4"},
      {"/usr/local/programs/prog", "/usr/local/programs", "prog", "/usr/local/programs", ""},
      {"\"/A/G3/ov_graphics\"", "/A/G3", "ov_graphics", "/A", "G3"},
      {"/A/B//x86//prog", "/A/B//x86", "prog", "/A/B", "x86"},
      {"prog", "", "prog", "", ""},
  };
  for (const Case& c : cases) {
    resetKX_BE_globals();
    start({c.arg0});
    EXPECT_EQ(KX_BE_exePath, c.exePath) << c.arg0;
    EXPECT_EQ(KX_BE_exe_Name, c.name) << c.arg0;
    EXPECT_EQ(KX_BE_root, c.root) << c.arg0;
    EXPECT_EQ(KX_BE_cpuPrefix, c.cpu) << c.arg0;
    char cpu[6];
    EXPECT_STREQ(getCpuDir(cpu), c.cpu);
    // Without a buffer, the null result is how a caller learns that there is no processor folder.
    EXPECT_EQ(getCpuDir(nullptr) == nullptr, c.cpu[0] == '\0');
  }
}

TEST_F(EngineStart, JobArgument) {
  struct Case {
    const char* arg;
    const char* currentDir;
    const char* prefix;
    const char* input;
    const char* output;
    int mode;
    const char* molName;
  };
  const Case cases[] = {
      {"/jobs/mol1/input", "/jobs/mol1/", "", "input", "", 2, "tempMol"},
      {"*PATH*/jobs/my*mol/", "/jobs/my mol/", "", "", "output", 0, "tempMol"},
      {"'*PATH*/jobs/m1/?junk", "/jobs/m1/", "", "", "output", 0, "tempMol"},
      {"*PATH*/jobs/water.omol", "/jobs/", "water.omol", "", "", 2, "tempMol"},
      {".", "./", "", "", "", 2, "tempMol"},
      {"/lists/Benzene.1_Fld/input", "/lists/Benzene.1_Fld/", "", "input", "", 2, "Benzene"},
      {"/lists/Water_Fld/m/", "/lists/Water_Fld/", "", "m", "", 2, "Water"},
      {"nosuchfile", "", "", "", "", 2, "tempMol"},
  };
  for (const Case& c : cases) {
    resetKX_BE_globals();
    start({"/bin/prog", c.arg});
    EXPECT_EQ(KX_BE_Current_Dir, c.currentDir) << c.arg;
    EXPECT_EQ(KX_BE_prefix, c.prefix) << c.arg;
    EXPECT_EQ(KX_BE_input, c.input) << c.arg;
    EXPECT_EQ(KX_BE_output, c.output) << c.arg;
    EXPECT_EQ(KX_BE_fileNameMode, c.mode) << c.arg;
    EXPECT_EQ(KX_BE_Mol_Name, c.molName) << c.arg;
  }
}

TEST_F(EngineStart, OptionsAndArgumentsHandedBack) {
  // The job argument and the options -A, -o, -p and -h with their values are consumed. What
  // initKX6 does not know is handed back in its order, and so is "--" with everything behind it.
  std::vector<std::string> rest =
      start({"/bin/prog", "/jobs/m1/input", "-A", "-o", "-", "-x", "-long", "word", "-p", "pre",
             "-h", "HDR", "--", "-i", "z"});
  EXPECT_EQ(rest, (std::vector<std::string>{"/bin/prog", "-x", "-long", "word", "--", "-i", "z"}));
  EXPECT_EQ(KX_AbortOnExec, -1);
  EXPECT_EQ(KX_BE_prefix, "pre");
  EXPECT_EQ(KX_BE_Monitor_Header, "HDR");
  EXPECT_EQ(KX_BE_input, "input") << "-i after -- is not an option";
  char out[64];
  getfilename2_("OUT", out, nullptr, 0, sizeof out);
  EXPECT_STREQ(out, "-") << "-o - sends OUT to standard output";

  resetKX_BE_globals();
  // -i needs a value and has none here: it is neither applied nor handed back.
  rest = start({"/bin/prog", "-d", "/jobs/m2/", "-u", "-i"});
  EXPECT_EQ(rest, std::vector<std::string>{"/bin/prog"}) << "a value-less last option is ignored";
  EXPECT_EQ(KX_BE_Current_Dir, "/jobs/m2/");
  EXPECT_EQ(KX_BE_fileNameMode, 0);
  EXPECT_EQ(KX_BE_input, "");

  resetKX_BE_globals();
  // With -u, "water" becomes part of the folder although the argument has no slash at its end; in
  // the job argument cases the last part "water.omol" became the prefix instead.
  start({"/bin/prog", "*PATH*/jobs/water", "-u"});
  EXPECT_EQ(KX_BE_Current_Dir, "/jobs/water/");
  EXPECT_EQ(KX_BE_prefix, "");
  EXPECT_EQ(KX_BE_output, "output");
  EXPECT_EQ(KX_BE_fileNameMode, 0);

  resetKX_BE_globals();
  {
    ScopedEnv header("ORVANTA_MACX_JOB_HEADER", "job 7");
    // A start without a job argument returns before the environment is read, so the header stays
    // empty until the second start passes ".".
    EXPECT_EQ(start({"/bin/prog"}), std::vector<std::string>{"/bin/prog"});
    EXPECT_EQ(KX_BE_Monitor_Header, "") << "no job argument: nothing more is read";
    start({"/bin/prog", "."}, -1, "Graphics");
    EXPECT_EQ(KX_BE_Monitor_Header, "job 7");
    EXPECT_EQ(KX_BE_prettyName, "Graphics");
  }
}

TEST_F(EngineStart, OptionOCreatesEmptyOutput) {
  ScratchFolder dir;
  // The old content shows that -O truncates an existing file rather than leaving it alone.
  writeFile(dir / "output", "old text");
  start({"/bin/prog", "-d", dir.path() + "/", "-O"});
  EXPECT_EQ(readFile(dir / "output"), "");
}

TEST_F(EngineStart, TaskMinusOneWritesNothingAndExitReturns) {
  ScratchFolder dir;
  // Task number -1 starts the engine without a return-code file, and the exit routines then come
  // back to the caller. That is why this test needs no child process.
  start({"/bin/prog", "*PATH*" + dir.path() + "/"}, -1);
  EXPECT_FALSE(std::filesystem::exists(dir / "ret_code"));
  // Static because the callback is a lambda without captures, the only kind that converts to a
  // plain function pointer.
  static int seenStatus = -1;
  static std::string seenReason;
  KXSetExitCB(
      [](int status, const char* reason) {
        seenStatus = status;
        seenReason = reason;
      },
      0);
  exitKXc(4, "Bad input");
  EXPECT_EQ(seenStatus, 4);
  EXPECT_EQ(seenReason, "Bad input");
  // The status is passed by address and is still 4, a failure; without a message the callback gets
  // the stock text.
  exitkx_(&seenStatus);
  EXPECT_EQ(seenReason, "No Message Returned");
  EXPECT_FALSE(std::filesystem::exists(dir / "ret_code"));
}

TEST_F(EngineStart, ReturnCodeFiles) {
  struct Case {
    const char* name;
    int task;
    std::function<void()> end;
    int exitStatus;  // -1: killed by SIGKILL
    const char* text;
  };
  // The first number in the file is the exit status and the third the task number, followed by the
  // program's name, which stays "prog" even when exitKX is given "Graphics". The second line holds
  // the reason. For exitkxs_ the length 17 covers "Pair list full" and three blanks, so "junk" is
  // not read and the blanks are trimmed.
  const std::vector<Case> cases = {
      {"normal end, task 0", 0, [] { exitKXc(0, nullptr); }, 0,
       "    0 0   0 prog\nSuccessful completion\n"},
      {"normal end, task 5", 5, [] { exitKXc(0, nullptr); }, 0,
       "    0 0   5 prog\nSuccessful completion\n"},
      {"error end without message", 0, [] { int s = 3; exitkx_(&s); }, 3,
       "    3 0   0 prog\nError Occurred, see output for details\n"},
      {"error end with message", 2,
       [] { int s = 12; exitkxs_(&s, "Pair list full   junk", 17); }, 12,
       "   12 0   2 prog\nPair list full\n"},
      {"explicit mode and name", 0,
       [] { exitKX(1, "stop", 0, 0, 1, "Graphics"); }, 1, "    1 0   0 prog\nstop\n"},
      {"signal end", 3, [] { raise(SIGKILL); }, -1,
       " 125 0   3 prog (This should be rewritten when task finishes)\n"
       " Job terminated via a system signal, see output.\n"},
  };
  for (const Case& c : cases) {
    ScratchFolder dir;
    // With a task number of 0 or more the exit routines end the process, so the run takes place in
    // a child. Its changes to the globals do not reach the test process either.
    int status = inChild([&] {
      start({"/engines/P4/prog", "*PATH*" + dir.path() + "/"}, c.task);
      c.end();
    });
    if (c.exitStatus < 0) {
      ASSERT_TRUE(WIFSIGNALED(status)) << c.name;
    } else {
      ASSERT_TRUE(WIFEXITED(status)) << c.name;
      EXPECT_EQ(WEXITSTATUS(status), c.exitStatus) << c.name;
    }
    // SIGKILL cannot be caught, so in the signal case the file still holds the text with status
    // 125 that was written at the start.
    EXPECT_EQ(readFile(dir / "ret_code"), c.text) << c.name;
  }
}

// A program that reports its end (mode 1, as the graphics engine does)
// prints the reason line; a failure that names no reason keeps "No Message
// Returned" there and sends the return-code file's reader to the output.
TEST_F(EngineStart, ReasonLineAndFileOfEachEnd) {
  struct Case {
    const char* name;
    int status;
    const char* message;
    const char* line;  // the reason line printed
    const char* file;  // the return-code file
  };
  // The number 165 passed to exitKX replaces the task number 0 given at the start. An empty
  // message counts as none, so both failures without a reason give the same second line in the
  // file.
  const Case cases[] = {
      {"failure without a message", 2, nullptr, "\n  Reason for exit: No Message Returned\n",
       "    2 0 165 prog\nError Occurred, see output for details\n"},
      {"failure with an empty message", 11, "", "\n  Reason for exit: No Message Returned\n",
       "   11 0 165 prog\nError Occurred, see output for details\n"},
      {"failure with a message", 5, "Unable to complete all graphics, see output.",
       "\n  Reason for exit: Unable to complete all graphics, see output.\n",
       "    5 0 165 prog\nUnable to complete all graphics, see output.\n"},
      {"success", 0, nullptr, "\n  Reason for exit: Successful completion\n",
       "    0 0 165 prog\nSuccessful completion\n"},
  };
  for (const Case& c : cases) {
    ScratchFolder dir;
    const std::string printed = dir / "printed";
    int status = inChild([&] {
      start({"/engines/P4/prog", "*PATH*" + dir.path() + "/"}, 0);
      // Static so that the lambda can use it without a capture. Only the children run this line,
      // so each one opens the file of its own case.
      static std::FILE* out = std::fopen(printed.c_str(), "w");
      OVSetOutputCB([](const char* text) { std::fputs(text, out); });
      exitKX(c.status, c.message, 0, 165, 1, "Graphics Program");
    });
    ASSERT_TRUE(WIFEXITED(status)) << c.name;
    EXPECT_EQ(WEXITSTATUS(status), c.status) << c.name;
    // rfind with position 0 matches only at the beginning, so the reason line must come first
    // while other text may follow it.
    EXPECT_EQ(readFile(dir / "printed").rfind(c.line, 0), 0u) << c.name << "\n" << readFile(dir / "printed");
    EXPECT_EQ(readFile(dir / "ret_code"), c.file) << c.name;
  }
}

TEST_F(EngineStart, ProvisionalFileWhileRunning) {
  ScratchFolder dir;
  start({"/engines/prog", "*PATH*" + dir.path() + "/"}, 7);
  // The file is written at the start, before any work, so a run that is killed still leaves an
  // explanation; a normal end replaces it.
  EXPECT_EQ(readFile(dir / "ret_code"),
            " 125 0   7 prog (This should be rewritten when task finishes)\n"
            " Job terminated via a system signal, see output.\n");
}

namespace {
void* failingAllocator(std::size_t) { return nullptr; }
int gHostExitCode = 0;
int hostKeepsRunning(int code, const char*) {
  gHostExitCode = code;
  return 0;
}
}  // namespace

TEST_F(EngineStart, FailedMemgrabGoesToTheHost) {
  // Makes each allocation fail on demand, so the failure paths can be run without using up memory.
  KXSetAllocator(&failingAllocator);
  int n = 100;
  int fatal = 1;
  // The application: its exit callback decides, and it keeps running.
  OVSetExitCB(&hostKeepsRunning);
  // With a callback installed the failure is reported there with code 9. The callback returns, so
  // the caller gets a null pointer and must check for it even though the request was marked fatal.
  EXPECT_EQ(memgrab_(&n, nullptr, &fatal, nullptr), nullptr);
  EXPECT_EQ(gHostExitCode, 9);
  OVSetExitCB(nullptr);
  // A host that never started an engine run is not ended either.
  {
    CapturedOutput out;
    // No callback and no engine start in this process: the message is printed and control comes
    // back.
    EXPECT_EQ(memgrab_(&n, nullptr, &fatal, nullptr), nullptr);
    EXPECT_EQ(out.take(), " Memory allocation failed\n");
  }
  int notFatal = 0;
  EXPECT_EQ(memgrab_(&n, nullptr, &notFatal, nullptr), nullptr);
  // An engine program ends with status 9 and says why.
  ScratchFolder dir;
  // The child inherits the failing allocator through the fork. Having started an engine run, it is
  // ended by the same call that returned null above.
  int status = inChild([&] {
    start({"/engines/prog", "*PATH*" + dir.path() + "/"}, 0);
    memgrab_(&n, nullptr, &fatal, nullptr);
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 9);
  EXPECT_EQ(readFile(dir / "ret_code"), "    9 0   0 prog\nMemory allocation failed\n");
  // A null allocator restores the default one, whose block memfre_ can release.
  KXSetAllocator(nullptr);
  double* block = memgrab_(&n, nullptr, &fatal, nullptr);
  ASSERT_NE(block, nullptr);
  memfre_(&block);
  int zero = 0;
  // A count of zero gives null without counting as a failure, so the fatal flag has no effect.
  EXPECT_EQ(memgrab_(&zero, nullptr, &fatal, nullptr), nullptr);
}

TEST_F(EngineStart, DumpGlobals) {
  start({"/A/P4/prog", "/jobs/m1/input"}, -1, "Graphics");
  char* text = nullptr;
  size_t size = 0;
  std::FILE* f = open_memstream(&text, &size);
  dumpKX_BE_globals(f);
  // text and size are valid only once the stream is flushed or closed, so the string is built
  // after this.
  std::fclose(f);
  std::string dump(text, size);
  std::free(text);
  EXPECT_NE(dump.find(" Current_Dir    : /jobs/m1/\n"), std::string::npos);
  EXPECT_NE(dump.find(" cpu subdir     : P4\n exe root       : /A\n\n file name mode : 2\n"),
            std::string::npos);
  EXPECT_NE(dump.find(" proccesName    : 'Graphics' (0x0)\n"), std::string::npos);
}

namespace {

// A molecule directory with every kind of entry the cleaner meets.
void fillMoleculeDirectory(const ScratchFolder& dir, const ScratchFolder& outside) {
  for (const char* f : {"input", "info", "_orvanta", "output", "archive", "proparc", "ret_code",
                        "gr_req1", "Graphics.dat", "junk", "fort.11"}) {
    writeFile(dir / f, "x");
  }
  for (const char* d : {"scratch", "save.1", "keepme"}) mkdir((dir / d).c_str(), 0755);
  writeFile(dir / "scratch/tmp", "x");
  mkdir((dir / "scratch/deep").c_str(), 0755);
  writeFile(dir / "scratch/deep/tmp2", "x");
  writeFile(dir / "keepme/junk", "x");
  writeFile(outside / "precious", "x");
  // Deleting the scratch folder must remove this link itself; following it would empty the outside
  // folder.
  symlink(outside.path().c_str(), (dir / "scratch/link").c_str());  // inside a scratch folder
  symlink((outside / "precious").c_str(), (dir / "linkfile").c_str());
  // Its name would mark a scratch folder, but it is a link, so the cleaner must leave it at each
  // level.
  symlink(outside.path().c_str(), (dir / "save.link").c_str());  // a link named like a scratch folder
}

std::vector<std::string> entries(const ScratchFolder& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    names.push_back(e.path().filename().string());
  }
  // The iterator gives names in no fixed order. Sorting goes by byte value, so the expected lists
  // put capitals first, then the underscore, then small letters.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

TEST_F(EngineStart, CleanMoleculeDirectory) {
  struct Case {
    int level;
    std::vector<std::string> left;
  };
  // Level 0 keeps no regular file, level 1 keeps the input side, and level 2 also keeps results
  // such as output and archive. The files junk and fort.11 and the folders scratch and save.1 go
  // at all three levels.
  const Case cases[] = {
      {0, {"keepme", "linkfile", "save.link"}},
      {1, {"_orvanta", "info", "input", "keepme", "linkfile", "save.link"}},
      {2,
       {"Graphics.dat", "_orvanta", "archive", "gr_req1", "info", "input", "keepme", "linkfile",
        "output", "proparc", "ret_code", "save.link"}},
  };
  for (const Case& c : cases) {
    ScratchFolder dir;
    ScratchFolder outside;
    fillMoleculeDirectory(dir, outside);
    EXPECT_EQ(clean_ov_dir(dir.path().c_str(), c.level), 0);
    EXPECT_EQ(entries(dir), c.left) << "level " << c.level;
    EXPECT_EQ(entries(outside), std::vector<std::string>{"precious"}) << "links are never followed";
    EXPECT_TRUE(std::filesystem::exists(dir / "keepme/junk")) << "other folders are left alone";
  }
  // A folder that cannot be opened gives a negative result, distinct from the 0 of a finished
  // cleaning.
  EXPECT_LT(clean_ov_dir("/no/such/folder", 0), 0);
}

TEST_F(EngineStart, CleandirHonoursSaveFilesFlag) {
  ScratchFolder dir;
  writeFile(dir / "junk", "x");
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // cleandir works on the current directory. This must be an ASSERT: going on after a failed chdir
  // would delete files in the folder the tests were started from.
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  setsavefileflag_(nullptr);
  EXPECT_EQ(isSavefileFlagSet(), 1);
  cleandir(nullptr);
  EXPECT_TRUE(std::filesystem::exists(dir / "junk"));
  // The reset also clears the save-files flag, so the same call now deletes what it spared before.
  resetKX_BE_globals();
  cleandir(nullptr);
  EXPECT_FALSE(std::filesystem::exists(dir / "junk"));
  // Goes back before the scratch folder is removed, so later tests do not run in a folder that is
  // gone.
  ASSERT_EQ(chdir(cwd), 0);
}

TEST_F(EngineStart, SpinAndWatchEndsOnFileTimerOrSignal) {
  ScratchFolder dir;
  // Mode 0 and this folder decide which file is watched: the file spin in the scratch folder.
  KX_BE_fileNameMode = 0;
  KX_BE_Current_Dir = dir.path() + "/";
  CapturedOutput out;

  // The first number in the file becomes the result. A time of 0 sets no timer, so the
  // announcement must not mention one.
  writeFile(dir / "spin", "3 1\n");
  EXPECT_EQ(spin_and_watch(0, 2), 3);
  EXPECT_FALSE(std::filesystem::exists(dir / "spin")) << "the watched file is removed";
  std::string text = out.take();
  EXPECT_NE(text.find(" *  + the file '" + (dir / "spin") + "'\n"), std::string::npos);
  EXPECT_EQ(text.find("seconds have expired"), std::string::npos);
  EXPECT_NE(text.find("\n * !! Spinning Stopped !! Terminating\n"), std::string::npos);

  writeFile(dir / "spin", "0 0\n");
  EXPECT_EQ(spin_and_watch(0, 2), 0);
  EXPECT_NE(out.take().find("\n * !! Spinning Stopped !! \n"), std::string::npos);

  EXPECT_EQ(spin_and_watch(0.4, 2), 0);
  text = out.take();
  EXPECT_NE(text.find(" *  + after 0.4 seconds have expired, or\n"), std::string::npos);
  EXPECT_NE(text.find("(timer finished)"), std::string::npos);
  // The closing line is one blank, 48 asterisks and three line ends, 52 characters in all.
  EXPECT_EQ(text.substr(text.size() - 52), " ************************************************\n\n\n");

  KX_softKill = SIGUSR2;  // as if the handler had caught it
  EXPECT_EQ(spin_and_watch(0, 2), 14);
  EXPECT_NE(out.take().find("\n * !!! Signal detected [" + std::to_string(SIGUSR2) + "] 'SIGUSR2' (0)\n * "),
            std::string::npos);
  // The caught signal is cleared on return; left set, it would end the next run at once.
  EXPECT_EQ(KX_softKill, 0);

  // Real signals reach the handlers it installs for its run.
  std::thread sender([] {
    for (int i = 0; i < 2; ++i) {
      // The wait gives spin_and_watch time to install its handlers, since SIGTERM would by default
      // end the test process. It also keeps the two signals apart: a second one arriving while the
      // first is pending would be merged with it, and the count would not reach 2.
      usleep(700000);
      kill(getpid(), SIGTERM);
    }
  });
  EXPECT_EQ(spin_and_watch(0, 2), 14);
  // The thread must be joined before its object is destroyed, or the program is terminated.
  sender.join();
  text = out.take();
  EXPECT_NE(text.find("'SIGTERM' (2)"), std::string::npos);
  EXPECT_NE(text.find("!!! TERM limit exceeded returning\n"), std::string::npos);
}
