// Energy and gradient per evaluation of the cut-off grid and of the
// multipole grid (FARMPM=3, default GRID_ALPHA 0.5) against a plain
// all-pairs sum of Coulomb and switched 6-12, on water boxes of 2,000 to
// 20,000 atoms (a lattice of waters at liquid density with a fixed jitter).
// The counters give microseconds per atom and the relative difference of
// the multipole energy from the all-pairs sum.
#include "mechanics/driver/MmMolecule.h"
#include "mechanics/driver/MmOptions.h"
#include "mechanics/energy/CellGrid.h"
#include "mechanics/energy/CutGrid.h"
#include "mechanics/energy/PairKernels.h"
#include "mechanics/energy/SortGrid.h"
#include "mechanics/forcefield/MerckPars.h"
#include "mechanics/energy/tests/GroupedWaters.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

constexpr double kK = 332.0716;

struct Box : GroupedWaters {
    Box(int atoms, int farmpm, bool cutoff) {
        const int waters = atoms / 3;
        const int side = static_cast<int>(std::ceil(std::cbrt(waters)));
        const double spacing = 3.1;  // about 1 g/cm^3
        for (int w = 0; w < waters; ++w) {
            const double c[3] = {spacing * (w % side) + 0.3 * (random() - 0.5),
                                 spacing * ((w / side) % side) + 0.3 * (random() - 0.5),
                                 spacing * (w / (side * side)) + 0.3 * (random() - 0.5)};
            addWater(c);
        }
        const double ranges[10] = {1.2, 0, 0, 0, 6.0, 8.0, cutoff ? 10.0 : 2e16, cutoff ? 12.0 : 4e16, 8.0, 0.5};
        finish(ranges, farmpm, 0.0);
    }
    // Coulomb and switched 6-12 over every pair of different waters.
    double allPairs(std::vector<double>* grad) const {
        grad->assign(3 * static_cast<size_t>(n), 0.0);
        double e = 0.0;
        for (int a = 0; a < n; ++a)
            for (int b = (a / 3 + 1) * 3; b < n; ++b) {
                double d[3], r2 = 0.0;
                for (int m = 0; m < 3; ++m) {
                    d[m] = x[3 * a + m] - x[3 * b + m];
                    r2 += d[m] * d[m];
                }
                const double r = std::sqrt(r2);
                const int tp = std::min(types[a], types[b]) * 2 + std::max(types[a], types[b]);
                double v[2];
                switchedLennardJones612(eps[tp], r0[tp], r, &coefs[3 * tp], 6.0, 8.0, v);
                e += kK * q[a] * q[b] / r + v[0];
                const double f = (-kK * q[a] * q[b] / r2 + v[1]) / r;
                for (int m = 0; m < 3; ++m) {
                    (*grad)[3 * a + m] += f * d[m];
                    (*grad)[3 * b + m] -= f * d[m];
                }
            }
        return e;
    }
};

void perAtom(benchmark::State& state, int n) {
    state.counters["us_per_atom"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * n / 1e6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_CutoffGrid(benchmark::State& state) {
    Box box(static_cast<int>(state.range(0)), 1, true);
    for (auto _ : state) {
        calcEGnbGridCut(box.n, 0, 1, 0, box.x.data(), nullptr, 0, 5, &box.pars);
        benchmark::DoNotOptimize(box.pars.eComp[13]);
    }
    perAtom(state, box.n);
}
BENCHMARK(BM_CutoffGrid)->Arg(2001)->Arg(5001)->Arg(10002)->Arg(20001)->Unit(benchmark::kMillisecond);

void BM_MultipoleGrid(benchmark::State& state) {
    Box box(static_cast<int>(state.range(0)), 3, false);
    for (auto _ : state) {
        calcEGnbGrid(box.n, 0, 1, 0, box.x.data(), nullptr, 0, 5, &box.pars);
        benchmark::DoNotOptimize(box.pars.eComp[13]);
    }
    std::vector<double> g;
    const double ref = box.allPairs(&g);
    state.counters["rel_energy_error"] = std::fabs(box.total(nullptr) - ref) / std::fabs(ref);
    perAtom(state, box.n);
}
BENCHMARK(BM_MultipoleGrid)->Arg(2001)->Arg(5001)->Arg(10002)->Arg(20001)->Unit(benchmark::kMillisecond);

void BM_AllPairs(benchmark::State& state) {
    Box box(static_cast<int>(state.range(0)), 1, true);
    std::vector<double> g;
    for (auto _ : state) benchmark::DoNotOptimize(box.allPairs(&g));
    perAtom(state, box.n);
}
BENCHMARK(BM_AllPairs)->Arg(2001)->Arg(20001)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
