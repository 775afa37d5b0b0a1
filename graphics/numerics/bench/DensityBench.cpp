// Total density of benzene RHF/6-31G* (102 basis functions) on psi4's
// 72 x 78 x 31 grid and of caffeine RHF/6-31G* (230 functions) on an 80^3
// grid, the way a density request evaluates a grid. The .grid files hold the
// grid, psi4's time for the same cube (cubeprop, one thread) and a few of
// its values. Run with OPENBLAS_NUM_THREADS=1 for a one-thread comparison.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "graphics/ArchiveReader.h"
#include "graphics/ExpTable.h"
#include "graphics/GraphicObject.h"
#include "graphics/numerics/BasisBatch.h"
#include "graphics/numerics/DensityKernel.h"

namespace {

struct Case {
  std::unique_ptr<ArchiveMolecule> molecule;
  std::vector<float> x, y, z;
  double psi4Seconds = 0;
  struct Sample {
    int i, j, k;
    double value;
  };
  std::vector<Sample> samples;
  int n[3] = {};
};

Case load(const std::string& name) {
  Case c;
  const std::string base = std::string(OV_SOURCE_DIR) + "/graphics/numerics/bench/data/" + name;
  std::FILE* archive = std::fopen((base + ".archive").c_str(), "r");
  const std::string inputText = "RHF 6-31G*\nbench\n0 1\n";
  std::FILE* input = fmemopen(const_cast<char*>(inputText.data()), inputText.size(), "r");
  if (read_archive_streams("", archive, input, "input", &c.molecule) != kArchiveOk) std::abort();
  std::fclose(archive);
  std::fclose(input);
  std::ifstream grid(base + ".grid");
  std::string comment;
  std::getline(grid, comment);
  double origin[3], step[3];
  grid >> origin[0] >> origin[1] >> origin[2] >> step[0] >> step[1] >> step[2] >> c.n[0] >> c.n[1] >>
      c.n[2] >> c.psi4Seconds;
  for (Case::Sample s; grid >> s.i >> s.j >> s.k >> s.value;) c.samples.push_back(s);
  for (int k = 0; k < c.n[2]; ++k)  // grid order: x fastest
    for (int j = 0; j < c.n[1]; ++j)
      for (int i = 0; i < c.n[0]; ++i) {
        c.x.push_back(static_cast<float>(origin[0] + i * step[0]));
        c.y.push_back(static_cast<float>(origin[1] + j * step[1]));
        c.z.push_back(static_cast<float>(origin[2] + k * step[2]));
      }
  return c;
}

void total_density(benchmark::State& state, const char* name) {
  init_exp_table();
  Case c = load(name);
  const ArchiveMolecule& m = *c.molecule;
  const auto* total = static_cast<const DensityMatrix*>(lookup_graphic_by_name(1, "total", &m));
  std::vector<float> values(c.x.size()), work(static_cast<size_t>(m.basisCount) * kBatchSize),
      flags(kBatchSize);
  int n = static_cast<int>(c.x.size()), nbf = m.basisCount, core = 0, unused = 0, diagonal = 0;
  for (auto _ : state) {
    std::fill(values.begin(), values.end(), 0.0f);
    density_kernel(&m, m.coordinates.data(), &n, c.x.data(), c.y.data(), c.z.data(),
                   values.data(), &nbf, total->values.data(), m.shells.data(), m.exponents.data(),
                   m.coefficients.data(), m.atomShells.data(), &core, &unused,
                   core_radius_sq_table, m.atomicNumber.data(), flags.data(), work.data(),
                   &diagonal);
    benchmark::DoNotOptimize(values.data());
  }
  double worst = 0;
  for (const auto& s : c.samples) {
    const double v = values[s.i + c.n[0] * (s.j + c.n[1] * s.k)];
    worst = std::max(worst, std::fabs(v - s.value) / std::max(std::fabs(s.value), 1e-6));
  }
  state.counters["points"] = n;
  state.counters["basis"] = nbf;
  state.counters["psi4_s"] = c.psi4Seconds;
  state.counters["worst_rel_vs_psi4"] = worst;
}

BENCHMARK_CAPTURE(total_density, benzene_631gs, "benzene_631gs")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(total_density, caffeine_631gs, "caffeine_631gs")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
