// The total density of benzene RHF/6-31G* (102 functions) on psi4's
// 72 x 78 x 31 grid through grid_density, as a density request fills it:
// compact blocks of points, 1 to 8 threads. psi4's evaluator of the same
// single density on the same points took 0.145 s on one thread here.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "graphics/ArchiveReader.h"
#include "graphics/ExpTable.h"
#include "graphics/GraphicObject.h"
#include "graphics/GraphicsRequest.h"
#include "graphics/PointBatches.h"
#include "graphics/PropertyGrids.h"
#include "graphics/tests/TestObjects.h"

namespace {

void density_grid(benchmark::State& state) {
  init_exp_table();
  const std::string base = std::string(OV_SOURCE_DIR) + "/graphics/numerics/bench/data/benzene_631gs";
  std::FILE* archive = std::fopen((base + ".archive").c_str(), "r");
  const std::string inputText = "RHF 6-31G*\nbench\n0 1\n";
  std::FILE* input = fmemopen(const_cast<char*>(inputText.data()), inputText.size(), "r");
  std::unique_ptr<ArchiveMolecule> m;
  if (read_archive_streams("", archive, input, "input", &m) != kArchiveOk) std::abort();
  std::fclose(archive);
  std::fclose(input);
  std::ifstream grid(base + ".grid");
  std::string comment;
  std::getline(grid, comment);
  float lo[3], step[3];
  int n[3];
  grid >> lo[0] >> lo[1] >> lo[2] >> step[0] >> step[1] >> step[2] >> n[0] >> n[1] >> n[2];

  GraphicsRequest request;
  auto term = std::make_unique<RequestTerm>();
  term->molecule = m.get();
  append_request_term(&request, std::move(term));
  GraphicObject* g = test_objects::regular_grid(lo, n, step);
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

}  // namespace

BENCHMARK_MAIN();
