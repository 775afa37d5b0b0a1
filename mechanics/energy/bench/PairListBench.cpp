// Pair-list building and merging at the sizes of the non-bonded sort of a
// few thousand atoms.
#include "mechanics/energy/PairList.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

constexpr int kAtoms = 4000;
constexpr int kPartners = 50;  // pairs per atom: 200k pairs

void BM_AddPairAscending(benchmark::State& state) {
    for (auto _ : state) {
        PairList list{};
        initPairList(&list, kAtoms, 1000);
        // The bound on a + p keeps partners inside the atom range, so the last 50 atoms get fewer:
        // atom 3950 has 49 and atom 3999 none.
        for (int a = 0; a < kAtoms; ++a)
            for (int p = 1; p <= kPartners && a + p < kAtoms; ++p) addPair(&list, a, a + p);
        benchmark::DoNotOptimize(list.count);
        freePairList(&list);
    }
    state.SetItemsProcessed(state.iterations() * kAtoms * kPartners);
}
BENCHMARK(BM_AddPairAscending)->Unit(benchmark::kMillisecond);

void BM_AddPairRandom(benchmark::State& state) {
    const int pairs = static_cast<int>(state.range(0));
    // The fixed seed gives each run the same pairs, and drawing them before the timed loop keeps
    // the generator out of the measurement. Repeated pairs, i > j and i == j can all occur in this
    // input.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> atom(0, kAtoms - 1);
    std::vector<std::pair<int, int>> input(pairs);
    for (auto& p : input) p = {atom(rng), atom(rng)};
    for (auto _ : state) {
        PairList list{};
        initPairList(&list, kAtoms, 1000);
        for (auto [i, j] : input) addPair(&list, i, j);
        benchmark::DoNotOptimize(list.count);
        freePairList(&list);
    }
    state.SetItemsProcessed(state.iterations() * pairs);
}
BENCHMARK(BM_AddPairRandom)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

// Odd offsets go to a and even ones to b, so the partners of one atom alternate between the
// sources: atom 0 has 1, 3, 5 in a and 2, 4, 6 in b. The second merge therefore has to fit its
// pairs between those already in the target.
void BM_MergePairLists(benchmark::State& state) {
    PairList a{}, b{};
    initPairList(&a, kAtoms, 1000);
    initPairList(&b, kAtoms, 1000);
    for (int i = 0; i < kAtoms; ++i)
        for (int p = 1; p <= kPartners && i + p < kAtoms; ++p) addPair(p % 2 ? &a : &b, i, i + p);
    for (auto _ : state) {
        PairList target{};
        initPairList(&target, kAtoms, 10);
        mergePairLists(&target, &a);
        mergePairLists(&target, &b);
        benchmark::DoNotOptimize(target.count);
        freePairList(&target);
    }
    // Reads the source counts, so it must come before the two lists are freed.
    state.SetItemsProcessed(state.iterations() * (a.count + b.count));
    freePairList(&a);
    freePairList(&b);
}
BENCHMARK(BM_MergePairLists)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
