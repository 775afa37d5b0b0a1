// Typing, MMFF94s set-up and minimization ("OPT MMFF94S LONGVDW NOSYMTRY",
// default tolerances, to convergence) of
//  - every MMFF94s molecule of the validation suite from its suite geometry
//    (suite_min), and
//  - each molecule of the drug-like ETKDG set from its ETKDG conformer
//    (etkdg/<name>; etkdg_setup/<name> is typing and set-up alone),
// for the side-by-side comparison with RDKit's MMFFOptimizeMolecule on the
// same molecules (tools/mmff94/compare_min_speed.py runs both and prints the
// ratios). Run with one BLAS thread (OPENBLAS_NUM_THREADS=1).
#include "mechanics/driver/tests/EtkdgDrugs.h"
#include "mechanics/driver/tests/MmffSuiteMin.h"
#include "mechanics/forcefield/ForceFieldStatics.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

namespace {

void BM_SuiteMin(benchmark::State& state, std::vector<const suite::SuiteMolecule*> mols) {
    int64_t done = 0;
    for (auto _ : state) {
        for (const suite::SuiteMolecule* m : mols) benchmark::DoNotOptimize(suitemin::minimize(*m).energy);
        done += static_cast<int64_t>(mols.size());
    }
    state.SetItemsProcessed(done);
    state.counters["ms_per_molecule"] = benchmark::Counter(
        static_cast<double>(done), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// One molecule; the counters give the run's outcome (the same every time).
void BM_DrugMin(benchmark::State& state, const suite::SuiteMolecule* m) {
    suitemin::MinRun r;
    for (auto _ : state) {
        r = suitemin::minimize(*m);
        benchmark::DoNotOptimize(r.energy);
    }
    state.counters["energy"] = r.energy;
    state.counters["iterations"] = r.iterations;
    state.counters["gmax"] = r.gMax;
    state.counters["status"] = r.status;
}

void BM_DrugSetUp(benchmark::State& state, const suite::SuiteMolecule* m) {
    for (auto _ : state) benchmark::DoNotOptimize(suitemin::setUpOnly(*m));
}

}  // namespace

int main(int argc, char** argv) {
    resetForceFieldStatics();
    setenv("ORVA_EXEC", (std::string(OV_SOURCE_DIR) + "/resources").c_str(), 1);
    static const suitemin::Suite suite = suitemin::loadSuite();
    static const std::vector<etkdg::Drug> drugs = etkdg::loadDrugs();
    std::vector<const suite::SuiteMolecule*> mols;
    for (const suite::SuiteMolecule& m : suite.molecules)
        if (suite.minima.count(m.name) != 0) mols.push_back(&m);   // those RDKit minimizes too
    if (mols.empty() || drugs.empty() || suitemin::minimize(*mols[0]).status != 0) {   // reads the parameters
        std::fprintf(stderr, "cannot read the fixtures or minimize with MMFF94s\n");
        return 1;
    }
    benchmark::RegisterBenchmark("suite_min", BM_SuiteMin, mols)->Unit(benchmark::kMillisecond);
    for (const etkdg::Drug& d : drugs) {
        benchmark::RegisterBenchmark(("etkdg/" + d.mol.name).c_str(), BM_DrugMin, &d.mol)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("etkdg_setup/" + d.mol.name).c_str(), BM_DrugSetUp, &d.mol)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    freeFmercks();
    return 0;
}
