// The library's R/S labels and substructure mapping on 200 molecules of
// RDKit's NCI set (20-250 atoms with hydrogens; tools/tslib/make_bench.py,
// which also times RDKit on the same molecules).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "CLMacGUI/builder/tslib/CMol.h"
#include "CLMacGUI/builder/tslib/tests/TsOracle.h"

namespace {

const std::vector<OracleMolecule>& molecules() {
    static const std::vector<OracleMolecule> mols =
        readOracleMolecules(std::string(OV_BENCH_DATA_DIR) + "/bench_molecules.txt");
    return mols;
}

// What checkChirality does per molecule: copy in, label, free.
void BM_Labels(benchmark::State& state) {
    const auto& mols = molecules();
    std::vector<int> labels(300);
    for (auto _ : state)
        for (const OracleMolecule& m : mols) {
            CMol* mol = m.make();
            C_getRS(mol, labels.data());
            C_freeMolecule(mol);
        }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(mols.size()));
}
BENCHMARK(BM_Labels)->Unit(benchmark::kMillisecond);

// One full self-mapping of every molecule (all atoms exact).
void BM_SelfMatch(benchmark::State& state) {
    const auto& mols = molecules();
    std::vector<CMol*> a, b;
    for (const OracleMolecule& m : mols) a.push_back(m.make()), b.push_back(m.make());
    std::vector<int> codes(300), solution(300);
    int* rows[1] = {solution.data()};
    for (auto _ : state)
        for (size_t i = 0; i < a.size(); ++i) {
            std::fill(codes.begin(), codes.begin() + a[i]->atomCount, -7);
            int count = 0;
            benchmark::DoNotOptimize(mapSub(a[i], b[i], codes.data(), rows, nullptr, &count, 1, nullptr, 0, 0));
        }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(mols.size()));
    for (CMol* m : a) freeMol(m);
    for (CMol* m : b) freeMol(m);
    staticFree();
}
BENCHMARK(BM_SelfMatch)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
