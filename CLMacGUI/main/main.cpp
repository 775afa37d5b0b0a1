// The program entry of OrvantaModel: chooses how its windows are shown (a
// native window each on a desktop, or headless), takes --snapshot, then runs
// the application.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "CLMacGUI/shell/App.h"
#include "CLMacGUI/shell/NavWindow.h"
#include "CLMacGUI/shell/PrintSheet.h"
#include "platform/carbon/appleevents/AppleEvents.h"
#include "platform/carbon/events/CarbonEvents.h"
#include "platform/carbon/windows/MacWindows.h"
#include "platform/presenter/Compositor.h"
#include "platform/presenter/sdl/ScreenPresenter.h"

namespace {

constexpr int kSnapshotWidth = 1280, kSnapshotHeight = 800;
constexpr int kTeardownLimitSeconds = 20;

struct Snapshot {
  std::string path;
  int idleTurns = 0;   // consecutive checks that found nothing queued
  int checks = 0;
  bool written = false;
  bool failed = false;
};

// Waits until the start-up work (opening the files) is done, then draws the
// screen into the PNG and quits orderly.
void SnapshotTimer(EventLoopTimerRef timer, void* data) {
  auto* s = static_cast<Snapshot*>(data);
  ++s->checks;
  s->idleTurns = GetNumEventsInQueue(GetMainEventQueue()) == 0 ? s->idleTurns + 1 : 0;
  constexpr int kMaxChecks = 1500;  // 30 s at 20 ms: draw what there is
  if (s->idleTurns < 3 && s->checks < kMaxChecks) return;
  RemoveEventLoopTimer(timer);
  OVImage screen;
  OVComposeScreen(kSnapshotWidth, kSnapshotHeight, &screen);
  if (OVWriteImagePNG(screen, s->path) == 0) {
    s->written = true;
  } else {
    s->failed = true;
    std::fprintf(stderr, "OrvantaModel: could not write the snapshot %s\n", s->path.c_str());
  }
  OVSendQuitAppleEvent();
}

}  // namespace

int main(int argc, char** argv) {
  // --snapshot <file.png> is ours; everything else goes to the application.
  std::vector<char*> args = {argv[0]};
  Snapshot snapshot;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    if (options && std::strcmp(argv[i], "--") == 0) options = false;
    if (options && std::strcmp(argv[i], "--snapshot") == 0) {
      if (i + 1 >= argc || argv[i + 1][0] == '\0') {
        std::fprintf(stderr, "OrvantaModel: --snapshot needs a file name\n");
        return 2;
      }
      snapshot.path = argv[++i];
      continue;
    }
    args.push_back(argv[i]);
  }
  args.push_back(nullptr);

  bool presented = false;
  if (snapshot.path.empty()) {
    presented = OVStartScreenPresenter() == 0;
    // On a screen the file and printing dialogs are windows a person answers.
    if (presented) {
      InstallNavWindowPresenter();
      InstallPrintSheetPresenter();
    }
  } else {
    Rect screen = {0, 0, kSnapshotHeight, kSnapshotWidth};
    OVSetScreenBounds(&screen);
    EventLoopTimerRef timer = nullptr;
    InstallEventLoopTimer(GetMainEventLoop(), 0, 0.02, SnapshotTimer, &snapshot, &timer);
  }
  int status = OrvantaModelMain(int(args.size()) - 1, args.data());
  if (presented) {
    // Closing the windows and the OpenGL contexts runs the desktop's
    // driver, after the quit has closed every document. A driver that
    // never returns (the software renderer's teardown was once seen to
    // wait for good) must not keep the program from ending: past the
    // limit it ends with the status it has.
    std::thread([status] {
      std::this_thread::sleep_for(std::chrono::seconds(kTeardownLimitSeconds));
      std::fprintf(stderr, "OrvantaModel: the display's teardown did not end within %d s; ending\n",
                   kTeardownLimitSeconds);
      std::_Exit(status);
    }).detach();
    OVStopScreenPresenter();
  }
  OVForgetWindowImages(true);
  if (!snapshot.path.empty() && status == 0) {
    if (snapshot.written) std::fprintf(stderr, "OrvantaModel: snapshot written to %s\n", snapshot.path.c_str());
    else status = 1;
  }
  return status;
}
