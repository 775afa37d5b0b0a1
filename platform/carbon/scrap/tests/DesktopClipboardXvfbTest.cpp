// The desktop hand-off on a real X server: this test starts its own Xvfb,
// gives xclip a PNG and reads it back with `xclip -o`.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/carbon/scrap/Scrap.h"
#include "platform/presenter/sdl/tests/support/OwnXvfb.h"
#include "platform/quicktime/GraphicsExport.h"
#include "platform/system/Processes.h"

namespace {

std::vector<uint8_t> ReadClipboardPNG() {
  std::string xclip;
  std::vector<uint8_t> out;
  if (!OVFindProgram("xclip", &xclip)) return out;
  const char* argv[] = {"xclip", "-o", "-selection", "clipboard", "-t", "image/png", nullptr};
  pid_t pid = 0;
  int fd = -1;
  if (OVSpawnProcess(xclip.c_str(), argv, nullptr, nullptr, &pid, &fd) != noErr) return out;
  uint8_t buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) out.insert(out.end(), buf, buf + n);
  close(fd);
  int status = 0;
  OVWaitStartedProcess(pid, &status);
  return out;
}

TEST(DesktopClipboard, APngGivenToXclipComesBackWithItsSize) {
  std::string unused;
  if (!OVFindProgram("xclip", &unused) || !OVFindProgram("Xvfb", &unused))
    GTEST_SKIP() << "needs xclip and Xvfb (scripts/setup installs both)";
  // A server that takes connections and is ours (not one that lost its
  // display to another starting at the same moment).
  OVOwnXvfb server;
  ASSERT_TRUE(server.Start("320x200x24")) << "Xvfb did not start";
  std::string saved = getenv("DISPLAY") ? getenv("DISPLAY") : "";
  setenv("DISPLAY", server.display.c_str(), 1);
  const int w = 37, h = 21;
  std::vector<uint8_t> rgba(size_t(w) * h * 4, 200), png;
  ASSERT_EQ(OVEncodePNG(rgba.data(), w, h, size_t(w) * 4, &png), noErr);
  ASSERT_EQ(OVScrapExportToDesktop("image/png", png), noErr);
  // xclip's helper takes the selection just after the hand-off returns:
  // ask again for a short while.
  std::vector<uint8_t> back;
  for (int attempt = 0; attempt < 40 && back.empty(); ++attempt) {
    back = ReadClipboardPNG();
    if (back.empty()) usleep(50000);
  }
  if (saved.empty())
    unsetenv("DISPLAY");
  else
    setenv("DISPLAY", saved.c_str(), 1);
  ASSERT_GE(back.size(), 24u);
  EXPECT_EQ(back, png);
  auto be = [&](size_t o) { return uint32_t(back[o]) << 24 | uint32_t(back[o + 1]) << 16 | back[o + 2] << 8 | back[o + 3]; };
  EXPECT_EQ(be(16), uint32_t(w)) << "IHDR width";
  EXPECT_EQ(be(20), uint32_t(h)) << "IHDR height";
}

}  // namespace
