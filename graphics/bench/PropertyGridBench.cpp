// Benzene RHF/6-31G* (102 functions) on psi4's 72 x 78 x 31 grid, as a
// request fills it: the total density through grid_density (compact blocks
// of points, 1 to 8 threads; psi4's evaluator of the same single density on
// the same points took 0.145 s on one thread here), the electrostatic
// potential through grid_elpot at 2,048 of those points (psi4's GRID_ESP:
// 41 s per 20,000 points, one thread), and both surface builders on the
// density grid at 0.002.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <vector>
#include <fstream>
#include <memory>
#include <string>

#include "graphics/ArchiveReader.h"
#include "graphics/ElpotGrids.h"
#include "graphics/ExpTable.h"
#include "graphics/GraphicObject.h"
#include "graphics/GraphicsRequest.h"
#include "graphics/MarchingCubes.h"
#include "graphics/PointBatches.h"
#include "graphics/PropertyGrids.h"
#include "graphics/numerics/BoysTables.h"
#include "graphics/tests/TestObjects.h"

namespace {

// The benzene archive and psi4's grid (origin, steps, counts).
struct Benzene {
  std::unique_ptr<ArchiveMolecule> molecule;
  float lo[3], step[3];
  int n[3];
};

Benzene load_benzene() {
  init_exp_table();
  init_boys_tables();
  Benzene b;
  const std::string base = std::string(OV_SOURCE_DIR) + "/graphics/numerics/bench/data/benzene_631gs";
  std::FILE* archive = std::fopen((base + ".archive").c_str(), "r");
  const std::string inputText = "RHF 6-31G*\nbench\n0 1\n";
  std::FILE* input = fmemopen(const_cast<char*>(inputText.data()), inputText.size(), "r");
  if (read_archive_streams("", archive, input, "input", &b.molecule) != kArchiveOk) std::abort();
  std::fclose(archive);
  std::fclose(input);
  std::ifstream grid(base + ".grid");
  std::string comment;
  std::getline(grid, comment);
  grid >> b.lo[0] >> b.lo[1] >> b.lo[2] >> b.step[0] >> b.step[1] >> b.step[2] >> b.n[0] >> b.n[1] >> b.n[2];
  return b;
}

void density_grid(benchmark::State& state) {
  Benzene b = load_benzene();
  GraphicsRequest request;
  auto term = std::make_unique<RequestTerm>();
  term->molecule = b.molecule.get();
  append_request_term(&request, std::move(term));
  GraphicObject* g = test_objects::regular_grid(b.lo, b.n, b.step);
  set_kernel_thread_count(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    if (grid_density(&request, 0, g, 0) != 0) std::abort();
    benchmark::DoNotOptimize(g->values.data());
  }
  set_kernel_thread_count(0);
  state.counters["points"] = g->pointCount;
  remove_graphic_object(g);
}

// the term names no matrix, so the total-density cache is never read
BENCHMARK(density_grid)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

void potential_points(benchmark::State& state) {
  Benzene b = load_benzene();
  GraphicsRequest request;
  auto term = std::make_unique<RequestTerm>();
  term->molecule = b.molecule.get();
  term->b = 3;
  append_request_term(&request, std::move(term));
  GraphicObject* grid = test_objects::regular_grid(b.lo, b.n, b.step);
  make_grid_points(grid, 0);
  std::vector<std::array<float, 3>> points;
  const size_t stride = grid->x.size() / 2048;
  for (size_t i = 0; i < 2048; ++i) points.push_back({grid->x[i * stride], grid->y[i * stride], grid->z[i * stride]});
  GraphicObject* o = test_objects::point_set(points);
  for (auto _ : state) {
    if (grid_elpot(&request, 0, o) != 0) std::abort();
    benchmark::DoNotOptimize(o->values.data());
  }
  state.counters["points_per_s"] =
      benchmark::Counter(2048.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  remove_graphic_object(o);
  remove_graphic_object(grid);
}
BENCHMARK(potential_points)->Unit(benchmark::kMillisecond);

// arg 0: slice-wise builder, 1: whole-grid builder
void density_surface(benchmark::State& state) {
  Benzene b = load_benzene();
  GraphicsRequest request;
  auto term = std::make_unique<RequestTerm>();
  term->molecule = b.molecule.get();
  append_request_term(&request, std::move(term));
  GraphicObject* grid = test_objects::regular_grid(b.lo, b.n, b.step);
  if (grid_density(&request, 0, grid, 0) != 0) std::abort();
  request.result = grid;
  request.value = 0.002f;
  g_newMarchingCubes = static_cast<int>(state.range(0));
  int vertices = 0;
  for (auto _ : state) {
    GraphicObject* surface = nullptr;
    if (make_surface(&request, &surface) != 0) std::abort();
    vertices = surface->vertexCount;
    remove_graphic_object(surface);
  }
  g_newMarchingCubes = 0;
  state.counters["vertices"] = vertices;
  remove_graphic_object(grid);
}
BENCHMARK(density_surface)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
