// Building, labelling, splitting into fragments and freeing a long chain
// molecule through the record pools, and the vector kernels that every
// bond orientation uses.
#include <benchmark/benchmark.h>

#include "CLMacGUI/model/EntityPools.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/VectorMath.h"

namespace {

// Pools are created once outside the timed loop, while each pass builds, labels, splits and frees
// a whole molecule, so the figure covers a full life of the records without the pool set-up.
void BM_BuildAndFreeChain(benchmark::State& state) {
    const int atoms = static_cast<int>(state.range(0));
    MolEntityPools* pools = initMolEntityPools();
    for (auto _ : state) {
        _Molecule* molecule = nullptr;
        addMolecule(&molecule, pools);
        initMolecule(molecule, 1);
        _Center* previous = nullptr;
        for (int i = 0; i < atoms; ++i) {
            // Atoms advance 1.5 in x while y climbs in steps of 0.1 and falls back after seven
            // atoms: atom 6 sits at (9.0, 0.6) and atom 7 at (10.5, 0).
            _Center* c = insertAtom(molecule, nullptr, 6, kGeometryTetrahedral, 0, 1.5 * i, 0.1 * (i % 7), 0);
            // The first atom has no predecessor, so 1000 atoms get 999 bonds and form one
            // connected chain.
            if (previous) insertLink(molecule, previous, c, 1);
            previous = c;
        }
        fillLabels(molecule->main);
        verifyFragments(molecule);
        benchmark::DoNotOptimize(molecule->fragments);
        freeMolecule(molecule, pools);
    }
    freeMolEntityPools(pools);
    // Counting atoms rather than passes makes the rates for 1000 and 50000 atoms directly
    // comparable.
    state.SetItemsProcessed(state.iterations() * atoms);
}
BENCHMARK(BM_BuildAndFreeChain)->Arg(1000)->Arg(50000)->Unit(benchmark::kMillisecond);

// Splitting a box of waters into its pieces: the case of many small
// fragments (a solvated structure, a SMILES text of thousands of ions).
void BM_FragmentsOfWaters(benchmark::State& state) {
    const int waters = static_cast<int>(state.range(0));
    MolEntityPools* pools = initMolEntityPools();
    _Molecule* molecule = nullptr;
    addMolecule(&molecule, pools);
    initMolecule(molecule, 1);
    for (int i = 0; i < waters; ++i) {
        // The grid has 100 waters to a row, 3.0 apart: water 250 lies at x = 150, y = 6.
        double x = 3.0 * (i % 100), y = 3.0 * (i / 100);
        _Center* o = insertAtom(molecule, nullptr, 8, kGeometryTetrahedral, 0, x, y, 0);
        // The hydrogen offsets (0.96, 0) and (-0.24, 0.93) both give bonds of about 0.96 with an
        // angle near 104.5 degrees. No bond joins two waters, so each one is a fragment of its
        // own.
        insertLink(molecule, o, insertAtom(molecule, nullptr, 1, kGeometryTerminal, 0, x + 0.96, y, 0), 1);
        insertLink(molecule, o, insertAtom(molecule, nullptr, 1, kGeometryTerminal, 0, x - 0.24, y + 0.93, 0), 1);
    }
    // The molecule is built before the loop, so the passes time repeated splitting of the same
    // atoms and bonds.
    for (auto _ : state) {
        verifyFragments(molecule);
        benchmark::DoNotOptimize(molecule->fragments);
    }
    freeMolecule(molecule, pools);
    freeMolEntityPools(pools);
    state.SetItemsProcessed(state.iterations() * waters);
}
BENCHMARK(BM_FragmentsOfWaters)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_Dihedral(benchmark::State& state) {
    double p[3] = {1, 0, 0}, q[3] = {0, 0, 0}, r[3] = {0, 1, 0}, s[3] = {0.3, 1, 1};
    for (auto _ : state) {
        // Moving s slightly on each pass keeps the input from being a constant.
        s[0] += 1e-9;
        benchmark::DoNotOptimize(V_Dihedrald(p, q, r, s));
    }
}
BENCHMARK(BM_Dihedral);

void BM_Invert4(benchmark::State& state) {
    float m[16], work[16], out[16];
    V_RotateAxis4(m, 0.3f, 'y');
    m[12] = 2;
    for (auto _ : state) {
        // invert4 overwrites its first argument with the LU factors, so the matrix is copied
        // afresh from m before each call; the copy is part of the measured time.
        V_SetMat4(work, m);
        benchmark::DoNotOptimize(invert4(work, out));
    }
}
BENCHMARK(BM_Invert4);

}  // namespace

BENCHMARK_MAIN();
