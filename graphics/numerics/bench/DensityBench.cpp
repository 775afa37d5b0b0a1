// Total density of benzene RHF/6-31G* (102 basis functions) on psi4's
// 72 x 78 x 31 grid and of caffeine RHF/6-31G* (230 functions) on an 80^3
// grid, the way a density request evaluates a grid. The .grid files hold the
// grid, psi4's time for the same cube (cubeprop, one thread) and a few of
// its values. Run with OPENBLAS_NUM_THREADS=1 for a one-thread comparison.
//
// On the same benzene: the density and orbital gradients and the local
// ionization potential on the grid, the electrostatic potential at 2,048
// points (psi4's GRID_ESP: 3.1 s for 2,000 such points, one thread, this machine) and
// the polarization potential at 32 points.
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
#include "graphics/numerics/BoysTables.h"
#include "graphics/numerics/DensityKernel.h"
#include "graphics/numerics/ElpotDriver.h"
#include "graphics/numerics/GradientKernels.h"
#include "graphics/numerics/LocalIonization.h"

namespace {

// Times the density, gradient, local ionization and potential kernels with Google Benchmark, using
// molecules read from archive files. Each benchmark initializes the lookup tables, loads its
// molecule and points, and allocates the scratch before the timed loop, so a pass covers only
// clearing the output and running the kernel. The total density runs also compare their last pass
// with stored reference values. Grid runs take their points from load, potential runs from
// potential_case.
struct Case {
  std::unique_ptr<ArchiveMolecule> molecule;
  std::vector<float> x, y, z;
  double psi4Seconds = 0;
  struct Sample {
    // Grid indices from 0 along x, y and z, matched to a point by the ordering that load uses.
    int i, j, k;
    double value;
  };
  std::vector<Sample> samples;
  int n[3] = {};
};

// Reads the molecule from the archive plus a short input text held in memory, then the grid header
// and samples, and expands the header into one coordinate triple per point.
Case load(const std::string& name) {
  Case c;
  const std::string base = std::string(OV_SOURCE_DIR) + "/graphics/numerics/bench/data/" + name;
  std::FILE* archive = std::fopen((base + ".archive").c_str(), "r");
  const std::string inputText = "RHF 6-31G*\nbench\n0 1\n";
  // The stream reads directly from inputText, so the string must stay alive and unchanged until
  // the stream is closed.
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
  // Ends at the first row that does not parse completely, which includes the end of the file; a
  // partial row is not stored.
  for (Case::Sample s; grid >> s.i >> s.j >> s.k >> s.value;) c.samples.push_back(s);
  for (int k = 0; k < c.n[2]; ++k)  // grid order: x fastest
    for (int j = 0; j < c.n[1]; ++j)
      for (int i = 0; i < c.n[0]; ++i) {
        // Each coordinate is computed in double from the origin and narrowed once, so rounding
        // does not build up along an axis as it would by repeated adding of the step.
        c.x.push_back(static_cast<float>(origin[0] + i * step[0]));
        c.y.push_back(static_cast<float>(origin[1] + j * step[1]));
        c.z.push_back(static_cast<float>(origin[2] + k * step[2]));
      }
  return c;
}

// Runs the whole grid through density_kernel on each pass, then reports the worst deviation from
// the samples outside the timing.
void total_density(benchmark::State& state, const char* name) {
  init_exp_table();
  Case c = load(name);
  const ArchiveMolecule& m = *c.molecule;
  const auto* total = static_cast<const DensityMatrix*>(lookup_graphic_by_name(1, "total", &m));
  // The scratch is sized by the batch, not the grid: the benzene grid has 72 * 78 * 31 = 174096
  // points, but work needs only basisCount * kBatchSize floats.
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
    // Makes the compiler treat the result as used, so the work of a pass cannot be dropped.
    benchmark::DoNotOptimize(values.data());
  }
  double worst = 0;
  for (const auto& s : c.samples) {
    // Inverts the x-fastest order of load. On the benzene grid, sample (1, 2, 3) is at 1 + 72 * (2
    // + 78 * 3) = 16993.
    const double v = values[s.i + c.n[0] * (s.j + c.n[1] * s.k)];
    // The floor of 1e-6 keeps tiny references from dominating: a reference of 1e-9 missed by 1e-8
    // counts as 0.01, not 10.
    worst = std::max(worst, std::fabs(v - s.value) / std::max(std::fabs(s.value), 1e-6));
  }
  state.counters["points"] = n;
  state.counters["basis"] = nbf;
  // In seconds, while the benchmark's own time is shown in milliseconds.
  state.counters["psi4_s"] = c.psi4Seconds;
  state.counters["worst_rel_vs_psi4"] = worst;
}

// The first name after the function labels the run; the string is what load receives as the file
// name.
BENCHMARK_CAPTURE(total_density, benzene_631gs, "benzene_631gs")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(total_density, caffeine_631gs, "caffeine_631gs")->Unit(benchmark::kMillisecond);

void density_gradient(benchmark::State& state) {
  init_exp_table();
  Case c = load("benzene_631gs");
  const ArchiveMolecule& m = *c.molecule;
  const auto* total = static_cast<const DensityMatrix*>(lookup_graphic_by_name(1, "total", &m));
  const size_t n = c.x.size(), stride = static_cast<size_t>(m.basisCount) * kBatchSize;
  // g holds the x, y and z gradients as three consecutive runs of n, and work holds four
  // consecutive blocks of stride floats. The offsets in the kernel call must follow these sizes.
  std::vector<float> g(3 * n), values(n), work(4 * stride);
  int count = static_cast<int>(n), nbf = m.basisCount;
  for (auto _ : state) {
    std::fill(g.begin(), g.end(), 0.0f);
    density_gradient_kernel(&m, m.coordinates.data(), &count, c.x.data(), c.y.data(), c.z.data(),
                            g.data(), g.data() + n, g.data() + 2 * n, &nbf, total->values.data(),
                            m.shells.data(), m.exponents.data(), m.coefficients.data(),
                            m.atomShells.data(), work.data(), work.data() + stride,
                            work.data() + 2 * stride, work.data() + 3 * stride, values.data());
    benchmark::DoNotOptimize(values.data());
  }
  // kIsRate divides the total by the measured time, so the count must cover all iterations: 174096
  // points in 10 passes over 2 s gives 870480 per second.
  state.counters["points_per_s"] = benchmark::Counter(static_cast<double>(n) * state.iterations(),
                                                      benchmark::Counter::kIsRate);
}

void orbital_gradient(benchmark::State& state) {
  init_exp_table();
  Case c = load("benzene_631gs");
  const ArchiveMolecule& m = *c.molecule;
  const size_t n = c.x.size(), stride = static_cast<size_t>(m.basisCount) * kBatchSize;
  std::vector<float> g(3 * n), values(n), work(3 * stride);
  // The number of occupied alpha orbitals doubles as the orbital number; counting from 1, that is
  // the highest occupied one.
  int count = static_cast<int>(n), nbf = m.basisCount, homo = m.alphaOccupied;
  for (auto _ : state) {
    std::fill(g.begin(), g.end(), 0.0f);
    mo_gradient_kernel(&m, m.coordinates.data(), &count, c.x.data(), c.y.data(), c.z.data(),
                       g.data(), g.data() + n, g.data() + 2 * n, &nbf, &homo, m.alphaMO.data(),
                       m.shells.data(), m.exponents.data(), m.coefficients.data(),
                       m.atomShells.data(), work.data(), work.data() + stride,
                       work.data() + 2 * stride, values.data());
    benchmark::DoNotOptimize(values.data());
  }
  state.counters["points_per_s"] = benchmark::Counter(static_cast<double>(n) * state.iterations(),
                                                      benchmark::Counter::kIsRate);
}

void local_ionization(benchmark::State& state) {
  init_exp_table();
  Case c = load("benzene_631gs");
  const ArchiveMolecule& m = *c.molecule;
  const auto* total = static_cast<const DensityMatrix*>(lookup_graphic_by_name(1, "total", &m));
  const int nbf = m.basisCount;
  const size_t n = c.x.size();
  // Scratch for a full square of orbitals and a packed triangle: for benzene's 102 functions,
  // 10404 and 102 * 103 / 2 = 5253 floats.
  std::vector<float> values(n), work(static_cast<size_t>(nbf) * kBatchSize), weights(nbf),
      orbitals(static_cast<size_t>(nbf) * nbf), active(static_cast<size_t>(nbf) * (nbf + 1) / 2);
  std::vector<int> flags(nbf);
  int count = static_cast<int>(n), rule = -1, occupied = m.alphaOccupied, variant = 0;
  const float fill = 0.0f;
  for (auto _ : state) {
    std::fill(values.begin(), values.end(), 0.0f);
    local_ip_kernel(&m, m.coordinates.data(), &count, c.x.data(), c.y.data(), c.z.data(),
                    values.data(), &nbf, total->values.data(), m.alphaMO.data(), m.shells.data(),
                    m.exponents.data(), m.coefficients.data(), m.atomShells.data(), work.data(),
                    &rule, &occupied, m.alphaEnergies.data(), &variant, weights.data(),
                    orbitals.data(), flags.data(), active.data(), &fill);
    benchmark::DoNotOptimize(values.data());
  }
  state.counters["points_per_s"] = benchmark::Counter(static_cast<double>(n) * state.iterations(),
                                                      benchmark::Counter::kIsRate);
}

// Benzene with all its orbitals (the test fixture), and points around it.
struct PotentialCase {
  std::unique_ptr<ArchiveMolecule> molecule;
  std::vector<float> x, y, z;
};

// Loads the fixture and scatters points in a box around it. The generator starts from a fixed
// seed, so every run uses the same points, and a smaller set is the beginning of a larger one.
PotentialCase potential_case(int points) {
  PotentialCase c;
  const std::string base = std::string(OV_SOURCE_DIR) + "/graphics/numerics/tests/data/benzene_631gs/";
  std::FILE* archive = std::fopen((base + "archive").c_str(), "r");
  std::FILE* input = std::fopen((base + "input").c_str(), "r");
  if (read_archive_streams("", archive, input, "input", &c.molecule) != kArchiveOk) std::abort();
  std::fclose(archive);
  std::fclose(input);
  unsigned seed = 12345;
  auto next = [&seed] {
    // Relies on unsigned arithmetic wrapping, which is well defined.
    seed = seed * 1103515245u + 12345u;
    // Takes 16 bits above the lowest 8, since the low bits of such a generator repeat quickly, and
    // maps 0 to 65535 onto 0 to 1 inclusive.
    return static_cast<float>((seed >> 8) & 0xffff) / 65535.0f;
  };
  for (int i = 0; i < points; ++i) {
    // x and y span -7 to 7 and z spans -4 to 4; a draw of 0.5 lands on 0.
    c.x.push_back(-7.0f + 14.0f * next());
    c.y.push_back(-7.0f + 14.0f * next());
    c.z.push_back(-4.0f + 8.0f * next());
  }
  return c;
}

// Shared by both potentials; property tells elpot_driver which one to compute.
void potential(benchmark::State& state, int property, int points) {
  init_exp_table();
  init_boys_tables();
  PotentialCase c = potential_case(points);
  const ArchiveMolecule& m = *c.molecule;
  const auto* total = static_cast<const DensityMatrix*>(lookup_graphic_by_name(1, "total", &m));
  // Used as a count of ints, both for the allocation and for the size handed to the driver.
  int size = static_cast<int>(elpot_workspace_required(m.basisCount, m.shellCount, m.shells.data()));
  std::vector<int> workspace(size);
  std::vector<float> values(points);
  const float scale = 1.0f;
  const int rule = -1, occupied = m.alphaOccupied;
  for (auto _ : state) {
    // elpot_accumulate and polpot_kernel add into values, so without this each pass would pile
    // onto the one before.
    std::fill(values.begin(), values.end(), 0.0f);
    elpot_driver(&m, m.nuclearCharge.data(), m.coordinates.data(), &m.basisCount, &m.shellCount,
                 m.shells.data(), m.exponents.data(), m.coefficients.data(), workspace.data(),
                 &size, total->values.data(), &scale, &points, c.x.data(), c.y.data(), c.z.data(),
                 values.data(), &rule, &property, m.alphaMO.data(), m.alphaEnergies.data(),
                 &occupied);
    benchmark::DoNotOptimize(values.data());
  }
  state.counters["points_per_s"] = benchmark::Counter(static_cast<double>(points) * state.iterations(),
                                                      benchmark::Counter::kIsRate);
  // A fixed reference figure, not measured here, attached only to the electrostatic runs it
  // applies to.
  if (property == kElpot) state.counters["psi4_ms_per_point"] = 1.56;
}

BENCHMARK(density_gradient)->Unit(benchmark::kMillisecond);
BENCHMARK(orbital_gradient)->Unit(benchmark::kMillisecond);
BENCHMARK(local_ionization)->Unit(benchmark::kMillisecond);
// Far fewer points for the polarization run: polpot_kernel rebuilds an N x N matrix and does two
// matrix products per point. Compare the two by points_per_s, not by pass time.
BENCHMARK_CAPTURE(potential, elpot_benzene_2048, kElpot, 2048)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(potential, polpot_benzene_32, kPolpot, 32)->Unit(benchmark::kMillisecond);

}  // namespace

// Stands outside the unnamed namespace because it defines main, which must be global.
BENCHMARK_MAIN();
