// The desktop hand-off on a real X server: this test starts its own Xvfb,
// gives xclip a PNG and reads it back with `xclip -o`.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/carbon/scrap/Scrap.h"
#include "platform/quicktime/GraphicsExport.h"
#include "platform/system/Processes.h"

namespace {

struct Xvfb {
  pid_t pid = -1;
  std::string display;
  bool Start() {
    int fds[2];
    if (pipe(fds) != 0) return false;
    pid = fork();
    if (pid == 0) {
      close(fds[0]);
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "320x200x24", "-nolisten", "tcp", "-ac",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    pollfd p = {fds[0], POLLIN, 0};
    char buffer[32] = {0};
    ssize_t n = poll(&p, 1, 30000) > 0 ? read(fds[0], buffer, sizeof buffer - 1) : 0;
    close(fds[0]);
    display = ":" + std::string(buffer, size_t(n > 0 ? n : 0));
    while (!display.empty() && (display.back() == '\n' || display.back() == ' ')) display.pop_back();
    // Servers started at the same moment by parallel tests can claim one
    // display; the loser ends. Ours must still be running.
    usleep(100000);
    if (n > 0 && waitpid(pid, nullptr, WNOHANG) == 0) return true;
    waitpid(pid, nullptr, 0);
    pid = -1;
    return false;
  }
  ~Xvfb() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
};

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
  Xvfb server;
  bool up = false;
  for (int attempt = 0; attempt < 5 && !up; ++attempt) up = server.Start();
  ASSERT_TRUE(up) << "Xvfb did not start";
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
