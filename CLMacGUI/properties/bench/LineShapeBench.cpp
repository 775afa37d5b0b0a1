// One Lorentzian spectrum of 300 lines at 4000 points, as a plot draws it on
// every frame. Compare with numpy's vectorised sum of the same lines:
//   g = 1/20**2; x = 400 + arange(4000)*3600/3999
//   (h/(1 + 4*g*(x[:,None]-c[None,:])**2)).sum(axis=1)
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "CLMacGUI/properties/PlotCurve.h"

static void BM_Lorentzian300Lines(benchmark::State& state) {
    PlotAxis x;
    PlotAxisInit(&x, nullptr);
    x.mapScale = 1;
    x.from = 400;
    x.to = 4000;
    PlotAxis* y = PlotAxisNew(nullptr);
    y->mapScale = 1;
    y->from = 0;
    PlotCurve* curve = PlotCurveNew(y, nullptr);
    curve->fit = kFitLorentzian;
    curve->fullWidthHalfHeight = 20;
    std::vector<double> centres(300), heights(300), errors(300, 1.0);
    for (int i = 0; i < 300; ++i) {
        centres[i] = 400 + 12.0 * i;
        heights[i] = 1 + (i * 37) % 100;
    }
    std::vector<PlotStrip> strips;
    for (auto _ : state) {
        PlotCurveLine(curve, 300, centres.data(), heights.data(), errors.data(), &x, &strips);
        benchmark::DoNotOptimize(strips.data());
    }
    PlotCurveDispose(nullptr, curve);
    std::free(curve);
    PlotAxisDispose(nullptr, &x);
}
BENCHMARK(BM_Lorentzian300Lines)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
