// Sphere-union areas and Born radii: timings on the committed protein
// fixtures, beside freesasa's Lee-Richards on the same spheres when the
// freesasa library is at hand (OV_HAVE_FREESASA).
#include "property/volume/BornRadius.h"
#include "property/volume/getVolume.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#ifdef OV_HAVE_FREESASA
#include <freesasa.h>
#endif

namespace {

struct Spheres {
  std::vector<double> xyz, radii;
};

// x y z r of every atom of a fixture, radii grown by the probe.
const Spheres& load(const std::string& name, double probe) {
  static std::vector<std::pair<std::string, Spheres>> cache;
  const std::string key = name + "/" + std::to_string(probe);
  for (auto& c : cache)
    if (c.first == key) return c.second;
  Spheres s;
  gzFile f = gzopen((std::string(OV_TEST_DATA_DIR) + "/mol_" + name + ".txt.gz").c_str(), "rb");
  char line[512];
  bool header = true;
  while (f && gzgets(f, line, sizeof line)) {
    if (line[0] == '#') continue;
    if (header) {
      header = false;
      continue;
    }
    double x, y, z, r;
    if (std::sscanf(line, "%lf %lf %lf %lf", &x, &y, &z, &r) != 4) break;
    s.xyz.insert(s.xyz.end(), {x, y, z});
    s.radii.push_back(r + probe);
  }
  if (f) gzclose(f);
  cache.emplace_back(key, s);
  return cache.back().second;
}

const char* const kProteins[] = {"ubiquitin", "protein_3183"};

// Exact per-atom accessible areas of the union (probe 1.4).
void BM_getvolume_SAS(benchmark::State& state) {
  const Spheres& s = load(kProteins[state.range(0)], 1.4);
  const int n = static_cast<int>(s.radii.size());
  // One element per atom: the table maps atomic number i to atom i's radius
  // only for the first 103 atoms, so pass distinct radii by element classes.
  std::vector<double> table;
  std::vector<int> element(n);
  for (int i = 0; i < n; ++i) {
    size_t k = 0;
    while (k < table.size() && table[k] != s.radii[i]) ++k;
    if (k == table.size()) table.push_back(s.radii[i]);
    element[i] = static_cast<int>(k) + 1;
  }
  table.resize(kVolumeRadiusTableSize, 0.0);
  std::vector<double> area(n), volume(n);
  double totalV, totalA;
  for (auto _ : state) {
    getvolume_(&n, s.xyz.data(), element.data(), table.data(), &totalV, &totalA, area.data(), volume.data());
    benchmark::DoNotOptimize(totalA);
  }
  state.counters["atoms"] = n;
  state.counters["area"] = totalA;
}
BENCHMARK(BM_getvolume_SAS)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The same areas one atom at a time with areal1_, as the solvation term
// asks for them (each call scans all atoms).
void BM_areal1_SAS(benchmark::State& state) {
  const Spheres& s = load(kProteins[state.range(0)], 1.4);
  const int n = static_cast<int>(s.radii.size());
  std::vector<double> radii = s.radii;
  double total = 0.0;
  for (auto _ : state) {
    total = 0.0;
    for (int i = 0; i < n; ++i) {
      const double own = radii[i];
      radii[i] = 0.0;
      double R = own;
      int stride = 3;
      total += areal1_(s.xyz.data(), &n, &stride, radii.data(), &R, &s.xyz[3 * i]) * R * R;
      radii[i] = own;
    }
    benchmark::DoNotOptimize(total);
  }
  state.counters["area"] = total;
}
BENCHMARK(BM_areal1_SAS)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The same with the caller's neighbour list, as the solvation term hands
// areal1_ its neighbours: records of (dx, dy, dz, distance) relative to the
// atom, built from a cell grid each iteration (the list's cost is included).
void BM_areal1_SAS_neighbours(benchmark::State& state) {
  const Spheres& s = load(kProteins[state.range(0)], 1.4);
  const int n = static_cast<int>(s.radii.size());
  double rmax = 0.0, lo[3] = {1e30, 1e30, 1e30};
  for (int i = 0; i < n; ++i) {
    rmax = std::max(rmax, s.radii[i]);
    for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], s.xyz[3 * i + k]);
  }
  const double cell = 2.0 * rmax;
  double total = 0.0;
  std::vector<double> rec, rad;
  for (auto _ : state) {
    // Cell grid: atoms sorted by cell key.
    std::vector<std::pair<long, int>> keyed(n);
    auto key = [&](long x, long y, long z) { return (x * 1024 + y) * 1024 + z; };
    std::vector<long> cx(n), cy(n), cz(n);
    for (int i = 0; i < n; ++i) {
      cx[i] = static_cast<long>((s.xyz[3 * i] - lo[0]) / cell);
      cy[i] = static_cast<long>((s.xyz[3 * i + 1] - lo[1]) / cell);
      cz[i] = static_cast<long>((s.xyz[3 * i + 2] - lo[2]) / cell);
      keyed[i] = {key(cx[i], cy[i], cz[i]), i};
    }
    std::sort(keyed.begin(), keyed.end());
    total = 0.0;
    for (int i = 0; i < n; ++i) {
      rec.clear();
      rad.clear();
      for (long dx = -1; dx <= 1; ++dx)
        for (long dy = -1; dy <= 1; ++dy)
          for (long dz = -1; dz <= 1; ++dz) {
            const long k = key(cx[i] + dx, cy[i] + dy, cz[i] + dz);
            auto it = std::lower_bound(keyed.begin(), keyed.end(), std::make_pair(k, -1));
            for (; it != keyed.end() && it->first == k; ++it) {
              const int j = it->second;
              if (j == i) continue;
              const double ex = s.xyz[3 * j] - s.xyz[3 * i], ey = s.xyz[3 * j + 1] - s.xyz[3 * i + 1],
                           ez = s.xyz[3 * j + 2] - s.xyz[3 * i + 2];
              const double d = std::sqrt(ex * ex + ey * ey + ez * ez);
              if (d >= s.radii[i] + s.radii[j]) continue;
              rec.insert(rec.end(), {ex, ey, ez, d});
              rad.push_back(s.radii[j]);
            }
          }
      double R = s.radii[i];
      int m = static_cast<int>(rad.size()), stride = 4;
      total += areal1_(rec.data(), &m, &stride, rad.data(), &R, nullptr) * R * R;
    }
    benchmark::DoNotOptimize(total);
  }
  state.counters["area"] = total;
}
BENCHMARK(BM_areal1_SAS_neighbours)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Effective Born radii of the first 100 atoms of a protein (van der Waals radii).
void BM_effbornrad(benchmark::State& state) {
  const Spheres& s = load(kProteins[state.range(0)], 0.0);
  const int n = static_cast<int>(s.radii.size());
  std::vector<double> radii = s.radii;
  double sum = 0.0;
  for (auto _ : state) {
    sum = 0.0;
    for (int i = 1; i <= 100; ++i) sum += effbornrad_(&n, s.xyz.data(), radii.data(), &i);
    benchmark::DoNotOptimize(sum);
  }
  state.counters["mean_radius"] = sum / 100.0;
}
BENCHMARK(BM_effbornrad)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

#ifdef OV_HAVE_FREESASA
// freesasa's Lee-Richards, one thread, at 20 slices (its default) and at
// 2,000 slices (its error then about that of the analytic result's tests).
void BM_freesasa_LR(benchmark::State& state) {
  const Spheres& s = load(kProteins[state.range(0)], 0.0);
  const int n = static_cast<int>(s.radii.size());
  freesasa_parameters p = freesasa_default_parameters;
  p.alg = FREESASA_LEE_RICHARDS;
  p.probe_radius = 1.4;
  p.lee_richards_n_slices = static_cast<int>(state.range(1));
  p.n_threads = 1;
  freesasa_set_verbosity(FREESASA_V_SILENT);
  double total = 0.0;
  for (auto _ : state) {
    freesasa_result* r = freesasa_calc_coord(s.xyz.data(), s.radii.data(), n, &p);
    total = r->total;
    freesasa_result_free(r);
  }
  state.counters["area"] = total;
}
BENCHMARK(BM_freesasa_LR)->Args({0, 20})->Args({1, 20})->Args({0, 2000})->Args({1, 2000})->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();
