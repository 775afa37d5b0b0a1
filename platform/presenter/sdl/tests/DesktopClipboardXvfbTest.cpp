// The desktop clipboard on a real X server (its own Xvfb): a copy offered
// in several types is read by another program in each of them, large ones
// in INCR pieces; a copy of another instance is read back through the
// scrap's door; an owner that never answers is given up on.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/carbon/events/CarbonEvents.h"
#include "platform/carbon/scrap/Scrap.h"
#include "platform/presenter/sdl/DesktopClipboard.h"
#include "platform/presenter/sdl/tests/support/ClipboardPeer.h"
#include "platform/presenter/sdl/tests/support/OwnXvfb.h"

namespace {

std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// More than one request carries: it travels in INCR pieces.
std::vector<uint8_t> Large(size_t size) {
  std::vector<uint8_t> data(size);
  uint32_t x = 12345;
  for (uint8_t& b : data) b = uint8_t((x = x * 1103515245u + 12345u) >> 16);
  return data;
}

const std::string kMolfile =
    "water\n  OrvantaModel\n\n  3  2  0  0  0  0  0  0  0  0999 V2000\n"
    "    0.0000    0.0000    0.1173 O   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    0.0000    0.7572   -0.4692 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    0.0000   -0.7572   -0.4692 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "  1  2  1  0\n  1  3  1  0\nM  END\n";

// Another instance (a child process): copies the flavours, says so on
// `ready` and serves its event loop until it is killed.
[[noreturn]] void OtherInstance(int ready, const std::vector<OVDesktopFlavor>& flavors) {
  if (OVStartDesktopClipboard(nullptr) != 0 || OVScrapExportToDesktop(flavors) != noErr) _exit(1);
  if (write(ready, "r", 1) != 1) _exit(1);
  for (;;) RunCurrentEventLoop(1);
}

class DesktopClipboard : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.Start("320x200x24")) << "Xvfb did not start";
    const char* before = std::getenv("DISPLAY");
    savedDisplay = before ? before : "";
    setenv("DISPLAY", server.display.c_str(), 1);
  }
  void TearDown() override {
    OVStopDesktopClipboard();
    if (other > 0) {
      kill(other, SIGKILL);
      waitpid(other, nullptr, 0);
    }
    if (savedDisplay.empty())
      unsetenv("DISPLAY");
    else
      setenv("DISPLAY", savedDisplay.c_str(), 1);
  }
  // Runs `work` on a thread (another program) while this one serves the
  // event loop, as the application does; false when it did not finish.
  template <typename F>
  bool ServeWhile(F work, double seconds = 30) {
    std::atomic<bool> done{false};
    std::thread t([&] {
      work();
      done = true;
    });
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done && std::chrono::steady_clock::now() < end) RunCurrentEventLoop(0.02);
    t.join();
    return done;
  }

  OVOwnXvfb server;
  std::string savedDisplay;
  pid_t other = -1;
};

TEST_F(DesktopClipboard, ACopyIsReadInEveryTypeByAnotherProgram) {
  ASSERT_EQ(OVStartDesktopClipboard(nullptr), 0);
  const std::vector<uint8_t> png = Large(900 << 10);
  ASSERT_EQ(OVScrapExportToDesktop({{"image/png", png},
                                    {"application/x-orvanta-molecule", Bytes("structure text")},
                                    {"chemical/x-mdl-molfile", Bytes(kMolfile)},
                                    {"text/plain", Bytes("O")}}),
            noErr);
  std::vector<std::string> types;
  EXPECT_FALSE(OVDesktopClipboardForeignTypes(&types)) << "the copy is this program's own";

  struct Row {
    const char* target;
    std::vector<uint8_t> expected;
    const char* answeredAs;
  } rows[] = {
      {"image/png", png, "image/png"},
      {"application/x-orvanta-molecule", Bytes("structure text"), "application/x-orvanta-molecule"},
      {"chemical/x-mdl-molfile", Bytes(kMolfile), "chemical/x-mdl-molfile"},
      {"text/plain", Bytes("O"), "text/plain"},
      {"UTF8_STRING", Bytes("O"), "UTF8_STRING"},
      {"STRING", Bytes("O"), "STRING"},
      {"TEXT", Bytes("O"), "UTF8_STRING"},
      {"text/plain;charset=utf-8", Bytes("O"), "text/plain;charset=utf-8"},
  };
  std::vector<std::string> targets;
  std::vector<bool> read(std::size(rows));
  std::vector<std::vector<uint8_t>> got(std::size(rows));
  std::vector<std::string> gotTypes(std::size(rows));
  bool jpeg = true;
  ASSERT_TRUE(ServeWhile([&] {
    OVClipboardReader reader(server.display);
    targets = reader.Targets();
    for (size_t k = 0; k < std::size(rows); ++k) read[k] = reader.Read(rows[k].target, &got[k], &gotTypes[k]);
    std::vector<uint8_t> unused;
    jpeg = reader.Read("image/jpeg", &unused);
  }));
  for (const char* t : {"TARGETS", "TIMESTAMP", "image/png", "application/x-orvanta-molecule",
                        "chemical/x-mdl-molfile", "text/plain", "UTF8_STRING", "STRING"})
    EXPECT_NE(std::find(targets.begin(), targets.end(), t), targets.end()) << t;
  for (size_t k = 0; k < std::size(rows); ++k) {
    SCOPED_TRACE(rows[k].target);
    ASSERT_TRUE(read[k]);
    EXPECT_EQ(got[k].size(), rows[k].expected.size());
    EXPECT_TRUE(got[k] == rows[k].expected);
    EXPECT_EQ(gotTypes[k], rows[k].answeredAs);
  }
  EXPECT_FALSE(jpeg) << "a type not offered is refused";
}

// Another instance owns the clipboard: its types are listed and read (a
// large one in pieces); once this one copies, the clipboard is its own.
TEST_F(DesktopClipboard, AnotherInstancesCopyIsReadUntilThisOneCopies) {
  const std::vector<uint8_t> structure = Large(700 << 10);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  other = fork();
  ASSERT_GE(other, 0);
  if (other == 0) {
    close(ready[0]);
    OtherInstance(ready[1], {{"application/x-orvanta-molecule", structure}, {"chemical/x-mdl-molfile", Bytes(kMolfile)}});
  }
  close(ready[1]);
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1) << "the other instance copied";
  close(ready[0]);

  ASSERT_EQ(OVStartDesktopClipboard(nullptr), 0);
  std::vector<std::string> types;
  ASSERT_TRUE(OVDesktopClipboardForeignTypes(&types));
  for (const char* t : {"application/x-orvanta-molecule", "chemical/x-mdl-molfile"})
    EXPECT_NE(std::find(types.begin(), types.end(), t), types.end()) << t;
  std::vector<uint8_t> bytes;
  ASSERT_EQ(OVDesktopClipboardRead("application/x-orvanta-molecule", &bytes), noErr);
  EXPECT_EQ(bytes.size(), structure.size());
  EXPECT_TRUE(bytes == structure);
  ASSERT_EQ(OVDesktopClipboardRead("chemical/x-mdl-molfile", &bytes), noErr);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), kMolfile);
  EXPECT_EQ(OVDesktopClipboardRead("image/png", &bytes), noTypeErr);

  ASSERT_EQ(OVScrapExportToDesktop({{"text/plain", Bytes("C")}}), noErr);
  EXPECT_FALSE(OVDesktopClipboardForeignTypes(&types)) << "this instance copied last";
  EXPECT_EQ(OVDesktopClipboardRead("text/plain", &bytes), noTypeErr) << "its own copy is on the scrap";
}

// An owner that never answers holds up Paste's look for a few seconds only.
TEST_F(DesktopClipboard, AnOwnerThatNeverAnswersIsGivenUpOn) {
  Display* silent = XOpenDisplay(server.display.c_str());
  ASSERT_NE(silent, nullptr);
  const Window window = XCreateSimpleWindow(silent, DefaultRootWindow(silent), 0, 0, 1, 1, 0, 0, 0);
  XSetSelectionOwner(silent, XInternAtom(silent, "CLIPBOARD", False), window, CurrentTime);
  XSync(silent, False);
  ASSERT_EQ(OVStartDesktopClipboard(nullptr), 0);
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::string> types;
  std::vector<uint8_t> bytes;
  EXPECT_FALSE(OVDesktopClipboardForeignTypes(&types));
  EXPECT_EQ(OVDesktopClipboardRead("text/plain", &bytes), ioErr);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  XCloseDisplay(silent);
}

}  // namespace
