// Composing an 800 x 600 window: the whole frame after a change (port
// copy, a row of controls, the menu strip), and the check that finds
// nothing changed.
#include <benchmark/benchmark.h>

#include "platform/carbon/controls/Controls.h"
#include "platform/carbon/events/OVEventHarness.h"
#include "platform/presenter/Compositor.h"

namespace {

struct Scene {
  WindowRef window = nullptr;
  ControlRef slider = nullptr;
  Scene() {
    OVEventLoopReset();
    // Rect fields run top, left, bottom, right: this is 800 wide and 600 high, starting 44 down.
    Rect r = {44, 0, 644, 800};
    CreateNewWindow(kDocumentWindowClass, kWindowStandardDocumentAttributes, &r, &window);
    ShowWindow(window);
    Rect b = {570, 10, 590, 60};
    for (int k = 0; k < 8; ++k) {
      ControlRef c = nullptr;
      OVCreateControl(window, &b, kControlKindPushButton, CFSTR("Button"), &c);
      // Buttons are 50 wide at a step of 60, leaving gaps of 10; the eighth spans 430 to 480.
      b.left = SInt16(b.left + 60);
      b.right = SInt16(b.right + 60);
    }
    Rect s = {540, 10, 560, 300};
    OVCreateControl(window, &s, kControlKindSlider, nullptr, &slider);
    SetControl32BitMaximum(slider, 100);
  }
  ~Scene() {
    DisposeWindow(window);
    // The image cache outlives the window, so it is emptied here to keep one benchmark's images
    // out of the next.
    OVForgetWindowImages(true);
  }
};

void BM_ComposeChangedWindow800x600(benchmark::State& state) {
  Scene scene;
  SInt32 value = 0;
  for (auto _ : state) {
    // The value runs 0 to 99 and wraps, so it differs from the previous pass each time and the
    // window has to be composed again; a constant value would let the cached image be returned.
    SetControl32BitValue(scene.slider, value++ % 100);
    const OVImage* image = OVComposeWindow(scene.window);
    OVImage strip;
    OVComposeMenuStrip(800, -1, &strip);
    benchmark::DoNotOptimize(image);
    benchmark::DoNotOptimize(strip.rgba.data());
  }
}
BENCHMARK(BM_ComposeChangedWindow800x600)->Unit(benchmark::kMillisecond);

void BM_UnchangedWindowIsNotComposed(benchmark::State& state) {
  Scene scene;
  // Composes once before timing starts, so that the loop measures only the check and the cached
  // result.
  OVComposeWindow(scene.window);
  for (auto _ : state) {
    bool composed = true;
    benchmark::DoNotOptimize(OVComposeWindow(scene.window, &composed));
  }
}
BENCHMARK(BM_UnchangedWindowIsNotComposed)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
