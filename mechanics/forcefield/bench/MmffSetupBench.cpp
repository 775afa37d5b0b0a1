// MMFF94 set-up and one single point per molecule of the MMFF94 validation
// suite (761 molecules, dative representation): typing, fillMerck's term
// set-up, the short-range list, the pair sort and one energy evaluation,
// for comparison with RDKit's MMFFGetMoleculeProperties +
// MMFFGetMoleculeForceField + CalcEnergy on the same molecules
// (tools/mmff94/bench_setup_rdkit.py).
#include "mechanics/forcefield/ForceFieldStatics.h"
#include "mechanics/forcefield/tests/MmffJob.h"
#include "mechanics/forcefield/tests/MmffSuite.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

namespace {

void BM_SetupAndSinglePoint(benchmark::State& state) {
    resetForceFieldStatics();
    setenv("ORVA_EXEC", (std::string(OV_SOURCE_DIR) + "/resources").c_str(), 1);
    const std::vector<suite::SuiteMolecule> mols =
        suite::loadSuite(std::string(OV_SOURCE_DIR) + "/mechanics/forcefield/tests/data/mmff94_suite.txt.gz");
    if (mols.empty()) {
        state.SkipWithError("cannot read the suite fixture");
        return;
    }
    std::vector<std::vector<mmffjob::Bond>> bonds;
    for (const suite::SuiteMolecule& m : mols) {
        bonds.emplace_back();
        for (const suite::SuiteBond& b : m.bonds[0]) bonds.back().push_back({b.a, b.b, b.order});
    }
    {
        mmffjob::Job warm(mols[0].elements, mols[0].coords, bonds[0]);   // reads the parameter file once
        if (warm.status != 0) {
            state.SkipWithError("cannot set up MMFF94");
            return;
        }
    }
    int64_t done = 0;
    for (auto _ : state) {
        for (size_t k = 0; k < mols.size(); ++k) {
            mmffjob::Job job(mols[k].elements, mols[k].coords, bonds[k]);
            benchmark::DoNotOptimize(job.evaluate().total);
        }
        done += static_cast<int64_t>(mols.size());
    }
    state.SetItemsProcessed(done);
    freeFmercks();
}
BENCHMARK(BM_SetupAndSinglePoint)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
