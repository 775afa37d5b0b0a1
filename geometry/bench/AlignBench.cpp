// The rigid fit on 30 pairs of drug-like conformers (compared with RDKit's
// AlignMol, tools/geometry/time_alignmol.py) and one pharmacophore match of
// a 50-centre molecule against a 5-centre template.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "geometry/AlignCoords.h"
#include "geometry/Pharm.h"
#include "geometry/Superpose.h"
#include "geometry/tests/PointPairs.h"

namespace {

std::vector<PointPair> conformerPairs() {
  return readPointPairs(std::string(OV_TEST_DATA_DIR) + "/conformer_pairs.txt");
}

// alignCoordsC in mode 1 (orientation, one plain fit, the matrix) per pair.
void BM_AlignConformerPair(benchmark::State& state) {
  const std::vector<PointPair> pairs = conformerPairs();
  size_t done = 0;
  for (auto _ : state) {
    for (const PointPair& p : pairs) {
      const int n = static_cast<int>(p.ref.size() / 3);
      std::vector<double> mov = p.mov, movSave(3 * n), refWork(3 * n), radius(n, 1.0), weight(n, 1.0);
      std::vector<int> mustFit(n, 0);
      std::vector<char> status(n);
      double best, matrix[16];
      int within;
      alignCoordsC(n, 1, 0, 1, p.ref.data(), mov.data(), radius.data(), weight.data(), mustFit.data(),
                   movSave.data(), refWork.data(), status.data(), &best, nullptr, matrix, &within, 0);
      benchmark::DoNotOptimize(matrix);
    }
    done += pairs.size();
  }
  state.SetItemsProcessed(static_cast<int64_t>(done));
}
BENCHMARK(BM_AlignConformerPair)->Unit(benchmark::kMicrosecond);

// A 5-centre template and a 50-centre molecule holding a moved copy of it.
void BM_GetCfdMatches50(benchmark::State& state) {
  const uint32_t codes[5] = {0x80000001u, 0x80000010u, 0x8000FF00u, 0x8000FF00u, 0x80010000u};
  const double xyz[5][3] = {{0, 0, 0}, {4, 0, 0}, {2, 3.5, 0.5}, {-1.5, 3, 2}, {5, 3, -1}};
  std::vector<CfdCenter> pharm;
  for (int i = 0; i < 5; ++i) pharm.push_back({codes[i], i + 1, xyz[i][0], xyz[i][1], xyz[i][2], 1.0, 1.0, 0});
  double m[16];
  Trans4(m, 2.0, -1.0, 3.0, 0.6, -0.4, 1.1);
  std::vector<CfdCenter> mol;
  const uint32_t molCodes[5] = {0x80000001u, 0x80000010u, 0x80000800u, 0x80000800u, 0x80010000u};
  for (int i = 0; i < 5; ++i) {
    double p[3] = {xyz[i][0], xyz[i][1], xyz[i][2]};
    Trans4x3(m, p, p);
    mol.push_back({molCodes[i], i, p[0], p[1], p[2], 1.0, 1.0, 0});
  }
  // 45 more atoms: mostly carbons (element centres), a few decoy features.
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> coord(-6.0, 6.0);
  for (int i = 5; i < 50; ++i) {
    const uint32_t code = i % 9 == 0 ? 0x80000001u : (i % 11 == 0 ? 0x80000800u : 6u);
    mol.push_back({code, i, coord(rng), coord(rng), coord(rng), 1.0, 1.0, 0});
  }
  char err[kPharmErrorSize];
  Pharm* p = getPharm(5, pharm.data(), 0, err);
  for (auto _ : state) {
    int n = 0;
    getCfdMatches(p, 50, mol.data(), 4, 0, &n, err);
    benchmark::DoNotOptimize(n);
  }
  releasePharm(p);
}
BENCHMARK(BM_GetCfdMatches50)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
