// Set-up costs of the mechanics interface: filling a record through the
// interface (atoms, bonds into the bond table) and applying keyword lines.
#include <benchmark/benchmark.h>

#include <cmath>

#include "mechanics/driver/BondTable.h"
#include "mechanics/driver/MmMolecule.h"

namespace {

// A polymer-like molecule: a backbone chain with three hydrogens on every
// backbone atom (so every heavy atom has 5 bonds and uses an overflow row).
void fillChain(MmMolecule* mol, int heavy) {
  int id = 0;
  for (int i = 0; i < heavy; ++i) {
    const double xyz[3] = {1.5 * i, 0, 0};
    setMmAtom(mol, ++id, 6, nullptr, nullptr, xyz, 0);
    for (int h = 0; h < 3; ++h) {
      const double hxyz[3] = {1.5 * i, std::cos(h * 2.1), std::sin(h * 2.1)};
      setMmAtom(mol, ++id, 1, nullptr, nullptr, hxyz, 0);
    }
  }
  for (int i = 0; i < heavy; ++i) {
    const int c = 4 * i + 1;
    for (int h = 1; h <= 3; ++h) setMmBond(mol, c, c + h, 1);
    if (i + 1 < heavy) setMmBond(mol, c, c + 4, 1);
  }
}

void BM_FillRecord(benchmark::State& state) {
  const int heavy = static_cast<int>(state.range(0));
  for (auto _ : state) {
    int status = 0;
    MmMolecule* mol = createMmMolecule(4 * heavy, 0, "OPT", &status);
    fillChain(mol, heavy);
    benchmark::DoNotOptimize(mol->bondTable[kBtBonds]);
    freeMmMolecule(mol);
  }
  state.SetItemsProcessed(state.iterations() * 4 * heavy);
}
BENCHMARK(BM_FillRecord)->Arg(250)->Arg(2500);

void BM_ConnectedAtoms(benchmark::State& state) {
  const int heavy = 2500;
  int status = 0;
  MmMolecule* mol = createMmMolecule(4 * heavy, 0, "OPT", &status);
  fillChain(mol, heavy);
  int list[kMaxConnected];
  for (auto _ : state) {
    int total = 0;
    for (int a = 1; a <= mol->nAtoms; ++a) {
      int count = 0;
      connected_atoms_(mol->bondTable, &a, &count, list);
      total += count;
    }
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations() * mol->nAtoms);
  freeMmMolecule(mol);
}
BENCHMARK(BM_ConnectedAtoms);

void BM_KeywordLine(benchmark::State& state) {
  int status = 0;
  MmMolecule* mol = createMmMolecule(100, 0, nullptr, &status);
  for (auto _ : state) {
    benchmark::DoNotOptimize(setMmKeys(mol, "OPT UNROTATE BUILDER_PARENT PARTIAL CONSTRAIN MMFF SECOND"));
  }
  freeMmMolecule(mol);
}
BENCHMARK(BM_KeywordLine);

}  // namespace
BENCHMARK_MAIN();
