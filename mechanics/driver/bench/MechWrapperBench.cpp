// A whole interactive run (mechWrapper with the Minimize command's keyword
// line, "OPT UNROTATE BUILDER_PARENT PARTIAL CONSTRAIN MMFF SECOND") of
// every MMFF94s molecule of the validation suite from its suite geometry:
// record, typing, symmetry, stages and the second minimization. Compare
// with RDKit's MMFFOptimizeMolecule on the same molecules
// (tools/mmff94/bench_min_rdkit.py). Run with OPENBLAS_NUM_THREADS=1.
#include "mechanics/driver/MmDriver.h"
#include "mechanics/driver/tests/MmffSuiteMin.h"
#include "mechanics/forcefield/ForceFieldStatics.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

namespace {

constexpr const char* kInteractive = "OPT UNROTATE BUILDER_PARENT PARTIAL CONSTRAIN MMFF SECOND";

double runOne(const suite::SuiteMolecule& m) {
    auto mol = suitemin::suiteRecord(m, kInteractive);
    mechWrapper(mol.get());
    return mol->energy;
}

void BM_MechWrapperInteractive(benchmark::State& state) {
    resetForceFieldStatics();
    setenv("ORVA_EXEC", (std::string(OV_SOURCE_DIR) + "/resources").c_str(), 1);
    const suitemin::Suite s = suitemin::loadSuite();
    std::vector<const suite::SuiteMolecule*> mols;
    for (const suite::SuiteMolecule& m : s.molecules)
        if (s.minima.count(m.name) != 0) mols.push_back(&m);
    if (mols.empty()) {
        state.SkipWithError("cannot read the suite fixtures");
        return;
    }
    runOne(*mols[0]);   // reads the parameter file once
    int64_t done = 0;
    for (auto _ : state) {
        for (const suite::SuiteMolecule* m : mols) benchmark::DoNotOptimize(runOne(*m));
        done += static_cast<int64_t>(mols.size());
    }
    state.SetItemsProcessed(done);
    state.counters["ms_per_molecule"] = benchmark::Counter(
        static_cast<double>(done), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    freeFmercks();
}
BENCHMARK(BM_MechWrapperInteractive)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
