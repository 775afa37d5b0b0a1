// Marching cubes with normals on a three-centre Gaussian density, the field
// tools/surfaces/bench_skimage.py gives scikit-image's marching_cubes, at
// the same isovalue: triangles per second at 256^3 and the time of a 128^3
// rebuild (as when the user types a new isovalue).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/surfaces/Surfaces.h"

namespace {

// Sums three Gaussians over a cubic grid and times PosMcube on that field alone. The grid, the
// molecule and its surface record are made before the timed loop and reused by each iteration, so
// neither filling nor allocation is measured. The counters are worked out after the loop from the
// triangle count of the last pass.
constexpr float kIsovalue = 0.3137f;

// v.values points into the buffer of the values member, so the two must live and die together; a
// copied grid would still point at the buffer of its source.
struct DensityGrid {
    _vl v{};
    std::vector<float> values;
    explicit DensityGrid(int n) {
        // There are n - 1 intervals between n points: for n = 128 the step is 3.2 / 127, about
        // 0.0252, and the last point falls at 1.6.
        const float first = -1.6f, step = 3.2f / float(n - 1);
        for (int a = 0; a < 3; ++a) {
            v.div[a] = n;
            v.first[a] = first;
            v.last[a] = first + float(n - 1) * step;
        }
        v.step = step;
        values.resize(size_t(n) * n * n);
        const double centres[3][3] = {{0, 0, 0}, {0.45, 0, 0}, {-0.2, 0.35, 0.1}};
        for (int k = 0; k < n; ++k)
            for (int j = 0; j < n; ++j)
                for (int i = 0; i < n; ++i) {
                    const double p[3] = {first + i * step, first + j * step, first + k * step};
                    double total = 0;
                    for (const auto& c : centres) {
                        const double dx = p[0] - c[0], dy = p[1] - c[1], dz = p[2] - c[2];
                        total += std::exp(-(dx * dx + dy * dy + dz * dz) / 0.1);
                    }
                    // The first axis runs fastest: point (i, j, k) is at i + n * (j + n * k),
                    // computed in size_t.
                    values[i + size_t(n) * (j + size_t(n) * k)] = float(total);
                }
        v.values = values.data();
    }
};

void run(benchmark::State& state) {
    const int n = int(state.range(0));
    DensityGrid grid(n);
    MolEntityPools* pools = initMolEntityPools();
    _Molecule* molecule = nullptr;
    addMolecule(&molecule, pools);
    initMolecule(molecule, 1);
    char info[] = "volume=density";
    sur* s = insertSurface(molecule, info);
    int64_t triangles = 0;
    for (auto _ : state) {
        PosMcube(s, &grid.v, kIsovalue);
        int64_t t = 0;
        // A strip of m vertices makes m - 2 triangles, so a strip of 10 adds 8.
        for (int32_t k = 0; k < s->stripCounts[0]; ++k) t += s->stripSizes[0][k] - 2;
        triangles = t;
        benchmark::DoNotOptimize(s->vertices);
    }
    state.counters["triangles"] = double(triangles);
    state.counters["triangles/s"] =
        benchmark::Counter(double(triangles) * double(state.iterations()), benchmark::Counter::kIsRate);
    // The grid is a local of this function and not the molecule's, so the record lets go of it
    // before freeMolecule runs.
    s->geomVolume = nullptr;
    freeMolecule(molecule, pools);
    freeMolEntityPools(pools);
}

BENCHMARK(run)->Arg(128)->Arg(256)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
