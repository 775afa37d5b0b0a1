// Typing, MMFF94s set-up and minimization ("OPT MMFF94S LONGVDW NOSYMTRY",
// default tolerances) of every MMFF94s molecule of the validation suite
// from its suite geometry, for comparison with RDKit's
// MMFFOptimizeMolecule on the same molecules (tools/mmff94/
// bench_min_rdkit.py). Run with one BLAS thread (OPENBLAS_NUM_THREADS=1).
#include "mechanics/driver/tests/MmffSuiteMin.h"
#include "mechanics/forcefield/ForceFieldStatics.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

namespace {

void BM_TypeSetUpAndMinimize(benchmark::State& state) {
    resetForceFieldStatics();
    setenv("ORVA_EXEC", (std::string(OV_SOURCE_DIR) + "/resources").c_str(), 1);
    const suitemin::Suite s = suitemin::loadSuite();
    std::vector<const suite::SuiteMolecule*> mols;
    for (const suite::SuiteMolecule& m : s.molecules)
        if (s.minima.count(m.name) != 0) mols.push_back(&m);   // those RDKit minimizes too
    if (mols.empty()) {
        state.SkipWithError("cannot read the suite fixtures");
        return;
    }
    if (suitemin::minimize(*mols[0]).status != 0) {   // also reads the parameter file once
        state.SkipWithError("cannot minimize with MMFF94s");
        return;
    }
    int64_t done = 0;
    for (auto _ : state) {
        for (const suite::SuiteMolecule* m : mols) benchmark::DoNotOptimize(suitemin::minimize(*m).energy);
        done += static_cast<int64_t>(mols.size());
    }
    state.SetItemsProcessed(done);
    state.counters["ms_per_molecule"] = benchmark::Counter(
        static_cast<double>(done), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    freeFmercks();
}
BENCHMARK(BM_TypeSetUpAndMinimize)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
