// Both surface builders on a 200^3 analytic grid (a sphere of radius 60
// nodes, the values of 1 - r/R), the same array that
// tools/graphics/make_mc_reference.py --bench times scikit-image on.
#include <benchmark/benchmark.h>

#include "graphics/GraphicObject.h"
#include "graphics/GraphicsRequest.h"
#include "graphics/MarchingCubes.h"

#include <sys/resource.h>

#include <algorithm>
#include <cmath>

namespace {

GraphicObject* sphereGrid(int n) {
  GraphicObject* g = new_graphic_object();
  g->kind = kObjectGrid;
  g->valueType = kValuesFloat;
  g->nx = g->ny = g->nz = n;
  g->pointCount = n * n * n;
  g->stepX = g->stepY = g->stepZ = 1.0f;
  g->values.resize(size_t(n) * n * n);
  const double c = (n - 1) / 2.0, radius = 0.3 * n;
  for (int k = 0, m = 0; k < n; ++k)
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i, ++m)
        g->values[size_t(m)] =
            float(1.0 - std::sqrt((i - c) * (i - c) + (j - c) * (j - c) + (k - c) * (k - c)) / radius);
  make_grid_points(g, 0);
  return g;
}

// Page faults of the process so far: new pages a call touches cost more
// than its arithmetic, and their count hardly depends on the machine's load.
double pageFaults() {
  rusage u;
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_minflt + u.ru_majflt);
}

void countFaults(benchmark::State& state, double startFaults) {
  state.counters["page_faults_per_call"] =
      (pageFaults() - startFaults) / std::max<double>(1, double(state.iterations()));
}

void clearSurfaces(GraphicObject* keep) {
  for (size_t i = g_graphicObjects.size(); i-- > 0;)
    if (g_graphicObjects[i] != keep) remove_graphic_object(g_graphicObjects[i]);
}

void BM_SliceWise(benchmark::State& state) {
  GraphicsRequest r;
  r.result = sphereGrid(200);
  const double faults = pageFaults();
  for (auto _ : state) {
    GraphicObject* s = nullptr;
    benchmark::DoNotOptimize(make_surface(&r, &s));
    clearSurfaces(r.result);
  }
  countFaults(state, faults);
  remove_graphic_object(r.result);
}
BENCHMARK(BM_SliceWise)->Unit(benchmark::kMillisecond);

void BM_WholeGrid(benchmark::State& state) {
  GraphicsRequest r;
  r.result = sphereGrid(200);
  const double faults = pageFaults();
  for (auto _ : state) {
    GraphicObject* s = nullptr;
    benchmark::DoNotOptimize(march_grid_new(&r, &s));
    clearSurfaces(r.result);
  }
  countFaults(state, faults);
  remove_graphic_object(r.result);
}
BENCHMARK(BM_WholeGrid)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
