// Energy and gradient per evaluation of the cut-off grid and of the
// multipole grid (FARMPM=3, default GRID_ALPHA 0.5) against a plain
// all-pairs sum of Coulomb and switched 6-12, on water boxes of 2,000 to
// 20,000 atoms (the SPC box of 216 waters tiled: 1,944 to 17,496 atoms).
// The same on the NMR ubiquitin in its box of SPC water (10,339 atoms,
// free). The counters give microseconds per atom and the relative
// difference of the multipole energy and gradient from the all-pairs sum.
#include "mechanics/driver/MmMolecule.h"
#include "mechanics/driver/MmOptions.h"
#include "mechanics/energy/CellGrid.h"
#include "mechanics/energy/CutGrid.h"
#include "mechanics/energy/PairKernels.h"
#include "mechanics/energy/SortGrid.h"
#include "mechanics/forcefield/MerckPars.h"
#include "mechanics/energy/tests/GroupedWaters.h"
#include "mechanics/energy/tests/Structures.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// Cell edge of the sort grid (GRID_STEP). At the keyword's default of 4 A
// the multipole grid spends two thirds of its time in multipole-to-local
// translations (each leaf translates every far node itself), so the grids
// are timed at 8 A.
constexpr double kGridStep = 8.0;

// The SPC box of 216 waters tiled tiles / 100 x (tiles / 10) % 10 x
// tiles % 10 times, as a free cluster or in its periodic box.
struct Box : GroupedWaters {
    Box(int tiles, int farmpm, bool cutoff) {
        Structure s;
        if (!loadStructure("spc_water_1.txt.gz", &s)) std::abort();
        const int t[3] = {tiles / 100, (tiles / 10) % 10, tiles % 10};
        for (int kz = 0; kz < t[2]; ++kz)
            for (int ky = 0; ky < t[1]; ++ky)
                for (int kx = 0; kx < t[0]; ++kx)
                    for (size_t a = 0; a + 2 < s.elements.size(); a += 3) {
                        double w[9];
                        for (int k = 0; k < 9; ++k)
                            w[k] = s.x[3 * a + k] + (k % 3 == 0 ? kx : k % 3 == 1 ? ky : kz) * s.box[k % 3];
                        addWater(w, w + 3, w + 6);
                    }
        const double ranges[10] = {1.2, 0, 0, 0, 6.0, 8.0, cutoff ? 10.0 : 2e16, cutoff ? 12.0 : 4e16, kGridStep, 0.5};
        finish(ranges, farmpm, 0.0);
    }
};

// The ubiquitin of 1d3z with its hydrogens in SPC water, free; 1-4 pairs
// scaled as MMFF94 does (charges 0.75, van der Waals 1).
struct SolvatedProtein : GroupedWaters {
    SolvatedProtein(int farmpm, bool cutoff) {
        Structure protein, all;
        if (!loadStructure("ubiquitin_1d3z.txt.gz", &protein) || !loadStructure("ubiquitin_water.txt.gz", &all))
            std::abort();
        const size_t count = protein.elements.size();
        addMolecule(std::vector<std::string>(all.elements.begin(), all.elements.begin() + count), all.x.data(),
                    protein.bonds);
        for (size_t a = count; a + 2 < all.elements.size(); a += 3)
            addWater(&all.x[3 * a], &all.x[3 * a + 3], &all.x[3 * a + 6]);
        mol->options.scale14Elec = 0.75;
        mol->options.scale14Vdw = 1.0;
        const double ranges[10] = {1.2, 0, 0, 0, 6.0, 8.0, cutoff ? 10.0 : 2e16, cutoff ? 12.0 : 4e16, kGridStep, 0.5};
        if (finish(ranges, farmpm, 0.0) != 0) std::abort();
    }
};

void perAtom(benchmark::State& state, int n) {
    state.counters["us_per_atom"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * n / 1e6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Each loop hands DoNotOptimize a local copy of the energy, never the
// record's own element.
void timeCutoffGrid(benchmark::State& state, GroupedWaters& f) {
    state.counters["atoms"] = f.n;
    for (auto _ : state) {
        calcEGnbGridCut(f.n, 0, 1, 0, f.x.data(), nullptr, 0, 5, &f.pars);
        double e = f.pars.eComp[13];
        benchmark::DoNotOptimize(e);
    }
    perAtom(state, f.n);
}

void BM_CutoffGrid(benchmark::State& state) {
    Box box(static_cast<int>(state.range(0)), 1, true);
    timeCutoffGrid(state, box);
}
BENCHMARK(BM_CutoffGrid)->Arg(311)->Arg(222)->Arg(422)->Arg(333)->Unit(benchmark::kMillisecond);

// The relative energy and RMS gradient differences of the last
// evaluation from the all-pairs sum.
void agreement(benchmark::State& state, const GroupedWaters& f, double ref, const std::vector<double>& want) {
    std::vector<double> g;
    const double e = f.total(&g);
    double d2 = 0.0, w2 = 0.0;
    for (size_t k = 0; k < g.size(); ++k) {
        d2 += (g[k] - want[k]) * (g[k] - want[k]);
        w2 += want[k] * want[k];
    }
    state.counters["rel_energy_error"] = std::fabs(e - ref) / std::fabs(ref);
    state.counters["rel_rms_grad_error"] = std::sqrt(d2 / w2);
}

// Times calcEGnbGrid on a fixture set up for it, then reports the
// agreement of its last evaluation with all atom pairs.
void timeMultipoleGrid(benchmark::State& state, GroupedWaters& f) {
    state.counters["atoms"] = f.n;
    for (auto _ : state) {
        f.clearSlots();
        calcEGnbGrid(f.n, 0, 1, 0, f.x.data(), nullptr, 0, 5, &f.pars);
        double e = f.pars.eComp[13];
        benchmark::DoNotOptimize(e);
    }
    std::vector<double> want;
    agreement(state, f, f.allAtomPairs(6.0, 8.0, &want), want);
    perAtom(state, f.n);
}

void BM_MultipoleGrid(benchmark::State& state) {
    Box box(static_cast<int>(state.range(0)), 3, false);
    timeMultipoleGrid(state, box);
}
BENCHMARK(BM_MultipoleGrid)->Arg(311)->Arg(222)->Arg(422)->Arg(333)->Unit(benchmark::kMillisecond);

void BM_AllPairs(benchmark::State& state) {
    Box box(static_cast<int>(state.range(0)), 1, true);
    std::vector<double> g;
    for (auto _ : state) benchmark::DoNotOptimize(box.allAtomPairs(6.0, 8.0, &g));
    perAtom(state, box.n);
}
BENCHMARK(BM_AllPairs)->Arg(311)->Arg(333)->Unit(benchmark::kMillisecond);

// The solvated protein through the multipole grid (argument: the FARMPM
// level, 1 direct far cells, 3 multipoles) and through all pairs.
void BM_SolvatedProteinGrid(benchmark::State& state) {
    SolvatedProtein f(static_cast<int>(state.range(0)), false);
    timeMultipoleGrid(state, f);
}
BENCHMARK(BM_SolvatedProteinGrid)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

void BM_SolvatedProteinCutoffGrid(benchmark::State& state) {
    SolvatedProtein f(1, true);
    timeCutoffGrid(state, f);
}
BENCHMARK(BM_SolvatedProteinCutoffGrid)->Unit(benchmark::kMillisecond);

void BM_SolvatedProteinAllPairs(benchmark::State& state) {
    SolvatedProtein f(1, false);
    std::vector<double> g;
    for (auto _ : state) benchmark::DoNotOptimize(f.allAtomPairs(6.0, 8.0, &g));
    perAtom(state, f.n);
}
BENCHMARK(BM_SolvatedProteinAllPairs)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
