// The processor's part of an upload: converting an 800 x 622 frame (content
// and menu strip) from the compositor's RGBA into a 32-bit X11 window
// surface's pixel format, as SDL_UpdateWindowSurfaceRects then sends.
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

void BM_ConvertFrame800x622ToSurfaceFormat(benchmark::State& state) {
  const int width = 800, height = 622;
  std::vector<uint8_t> rgba(size_t(width) * height * 4, 128);
  std::vector<uint8_t> surface(size_t(width) * height * 4);
  for (auto _ : state) {
    SDL_ConvertPixels(width, height, SDL_PIXELFORMAT_RGBA32, rgba.data(), width * 4, SDL_PIXELFORMAT_RGB888,
                      surface.data(), width * 4);
    benchmark::DoNotOptimize(surface.data());
  }
}
BENCHMARK(BM_ConvertFrame800x622ToSurfaceFormat)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
