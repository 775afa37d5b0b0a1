// Uploading a composed 800 x 622 frame (content and menu strip) to a native
// window over a real X connection, as the presenter does after each loop
// iteration: conversion into the window surface's format and
// SDL_UpdateWindowSurface, which puts the image and waits for the server.
// Runs on its own Xvfb; skipped when none can start.
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/presenter/sdl/tests/support/OwnXvfb.h"

namespace {

void BM_UploadFrame800x622OverX(benchmark::State& state) {
  OVOwnXvfb xvfb;
  if (!xvfb.Start()) {
    state.SkipWithError("Xvfb did not start");
    return;
  }
  setenv("DISPLAY", xvfb.display.c_str(), 1);
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    state.SkipWithError(SDL_GetError());
    return;
  }
  const int width = 800, height = 622;
  SDL_Window* window = SDL_CreateWindow("upload", 0, 0, width, height, SDL_WINDOW_SHOWN);
  SDL_Surface* surface = window ? SDL_GetWindowSurface(window) : nullptr;
  if (!surface) {
    state.SkipWithError(SDL_GetError());
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return;
  }
  std::vector<uint8_t> rgba(size_t(width) * height * 4);
  uint8_t shade = 0;
  for (auto _ : state) {
    // A changed frame each time, as after a redraw.
    std::fill(rgba.begin(), rgba.end(), ++shade);
    SDL_LockSurface(surface);
    SDL_ConvertPixels(width, height, SDL_PIXELFORMAT_RGBA32, rgba.data(), width * 4, surface->format->format,
                      surface->pixels, surface->pitch);
    SDL_UnlockSurface(surface);
    SDL_UpdateWindowSurface(window);
  }
  SDL_DestroyWindow(window);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}
BENCHMARK(BM_UploadFrame800x622OverX)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
