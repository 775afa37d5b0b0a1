// Typing throughput of xtomerck_ on the MMFF94 validation suite (761
// molecules, dative representation), for comparison with RDKit's
// MMFFGetMoleculeProperties on the same molecules
// (tools/mmff94/bench_rdkit.py).
#include "mechanics/forcefield/ForceFieldStatics.h"
#include "mechanics/forcefield/tests/MmffSuite.h"

#include <benchmark/benchmark.h>

namespace {

void BM_TypeSuite(benchmark::State& state) {
    resetForceFieldStatics();
    if (suite::loadParameters() != 0) {
        state.SkipWithError("cannot read params.MMFF94");
        return;
    }
    const std::vector<suite::SuiteMolecule> mols =
        suite::loadSuite(std::string(OV_TEST_DATA_DIR) + "/mmff94_suite.txt.gz");
    if (mols.empty()) {
        state.SkipWithError("cannot read the suite fixture");
        return;
    }
    // Inputs are prepared once; each typing gets a fresh copy of its bond
    // table (the typing changes it), as a mechanics job would.
    struct Prepared {
        std::vector<int32_t> elements, table, work, types;
        std::vector<double> charges;
        std::vector<char> symbols;
        const suite::SuiteMolecule* mol;
    };
    std::vector<Prepared> jobs;
    for (const suite::SuiteMolecule& m : mols) {
        Prepared p;
        const int n = static_cast<int>(m.elements.size());
        fixture::BondTable table(n);
        for (const suite::SuiteBond& b : m.bonds[0]) table.add(b.a, b.b, b.order);
        // Only the rows of the table are copied, not the fixture's slack.
        const int32_t* t = table.data();
        const int used = t[1] * 2 * t[2];
        p.table.assign(t, t + used);
        p.table[4] = used;
        p.elements = m.elements;
        p.types.assign(n, 0);
        p.charges.assign(n, 0.0);
        p.symbols.assign(8 * n, '\0');
        p.mol = &m;
        jobs.push_back(std::move(p));
    }
    const uint32_t runFlags = 0;
    const double aromOopSum = 5.0;
    int64_t typed = 0;
    for (auto _ : state) {
        for (Prepared& p : jobs) {
            p.work = p.table;
            const int n = static_cast<int>(p.elements.size());
            const int status = xtomerck_(nullptr, &n, p.elements.data(), p.work.data(), &runFlags,
                                         p.mol->coords.data(), &aromOopSum, p.types.data(), p.symbols.data(),
                                         p.charges.data(), nullptr, nullptr, aProps);
            benchmark::DoNotOptimize(status);
        }
        typed += static_cast<int64_t>(jobs.size());
    }
    state.SetItemsProcessed(typed);
    state.counters["molecules"] = static_cast<double>(mols.size());
}
BENCHMARK(BM_TypeSuite)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
