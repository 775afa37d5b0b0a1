// Density of benzene B3LYP/6-31G* in the numerical basis (96 functions) on
// psi4's 72 x 78 x 31 cube grid, the way a density request evaluates a grid;
// the .grid file holds the grid and psi4's time for the same cube of the
// same wave function (cubeprop, one thread). And the potential of benzene,
// with a POTENTIAL section of Gaussian components, in points per second.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "graphics/EngineState.h"
#include "graphics/dft/DftBasis.h"
#include "graphics/dft/DftKernels.h"
#include "graphics/dft/DftPotential.h"
#include "graphics/dft/tests/WaveFunctionText.h"

namespace {

struct Benzene {
  dft_test::WaveFunction w;
  std::vector<float> x, y, z;
  double psi4Seconds = 0;
};

Benzene& benzene() {
  static Benzene b;
  if (!b.x.empty()) return b;
  b.w = dft_test::read_wave_function(std::string(OV_TEST_DATA_DIR) + "/dft_benzene/wavefunction.txt");
  if (!b.w.ok) std::abort();
  std::ifstream grid(std::string(OV_SOURCE_DIR) + "/graphics/dft/bench/data/dft_benzene.grid");
  std::string comment;
  std::getline(grid, comment);
  double origin[3], step[3];
  int n[3];
  grid >> origin[0] >> origin[1] >> origin[2] >> step[0] >> step[1] >> step[2] >> n[0] >> n[1] >> n[2] >>
      b.psi4Seconds;
  for (int k = 0; k < n[2]; ++k)  // grid order: x fastest
    for (int j = 0; j < n[1]; ++j)
      for (int i = 0; i < n[0]; ++i) {
        b.x.push_back(static_cast<float>(origin[0] + i * step[0]));
        b.y.push_back(static_cast<float>(origin[1] + j * step[1]));
        b.z.push_back(static_cast<float>(origin[2] + k * step[2]));
      }
  setenv("ORVA_DFT", (std::string(OV_TEST_DATA_DIR) + "/dft_basis").c_str(), 1);
  std::strcpy(g_dftBasisName, "DN*");
  int flag = 1;
  serdft(&b.w.molecule, &flag);
  return b;
}

void dft_total_density(benchmark::State& state) {
  Benzene& b = benzene();
  const ArchiveMolecule& m = b.w.molecule;
  std::vector<float> values(b.x.size()), work(static_cast<size_t>(m.basisCount) * kDftBatch);
  const int n = static_cast<int>(b.x.size());
  for (auto _ : state) {
    std::fill(values.begin(), values.end(), 0.0f);
    dft_density(&m, m.coordinates.data(), &n, b.x.data(), b.y.data(), b.z.data(), values.data(), &m.basisCount,
                b.w.P.data(), nullptr, nullptr, nullptr, nullptr, work.data());
    benchmark::DoNotOptimize(values.data());
  }
  state.counters["points"] = n;
  state.counters["basis"] = m.basisCount;
  state.counters["psi4_s"] = b.psi4Seconds;
}

// The engine's radial mapping of a 72-point slice.
double mapped_radius(int i) {
  const double x = i / 72.0, t = std::sqrt(x / (1 - x));
  return (2.2 * std::pow(t, 4) + 0.0002) / (1.5 + std::pow(t, 3));
}

void dft_potential(benchmark::State& state) {
  Benzene& b = benzene();
  const ArchiveMolecule& m = b.w.molecule;
  // an archive whose every centre has a Gaussian L = 0 and small higher terms
  char pattern[] = "/tmp/ov_dft_benchXXXXXX";
  const std::string dir = mkdtemp(pattern);
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  {
    std::ofstream out("archive");
    out.precision(17);
    out << "POTENTIAL\n0 " << m.atomCount << "\n";
    for (int a = 0; a < m.atomCount; ++a) {
      const int count = g_dft.jsobegin[a + 1] - g_dft.jsobegin[a];
      out << count << " 72 72\n";
      for (int i = 0; i < 72; ++i) out << mapped_radius(i) << "\n";
      for (int k = 0; k < count; ++k)
        for (int i = 0; i < 72; ++i) {
          const double s = mapped_radius(i);
          out << (k == 0 ? 1.0 : 0.01) * s * s * std::exp(-s * s) << " ";
        }
      out << "\n";
    }
  }
  std::vector<float> values(b.x.size());
  const int n = static_cast<int>(b.x.size()), kind = 3;
  for (auto _ : state) {
    dft_elpot(&m, nullptr, m.coordinates.data(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
              nullptr, nullptr, &n, b.x.data(), b.y.data(), b.z.data(), values.data(), nullptr, &kind);
    benchmark::DoNotOptimize(values.data());
  }
  std::filesystem::current_path(previous);
  std::filesystem::remove_all(dir);
  state.counters["points_per_s"] = benchmark::Counter(static_cast<double>(n) * state.iterations(),
                                                      benchmark::Counter::kIsRate);
}

BENCHMARK(dft_total_density)->Unit(benchmark::kMillisecond);
BENCHMARK(dft_potential)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
