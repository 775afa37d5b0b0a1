// Side list plus one rotation step about a backbone bond of a 10,000-atom
// protein, against RDKit's SetDihedralDeg on the same dihedral (its median
// time is recorded in the fixture by tools/builder/make_rotation_bench_protein.py).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "CLMacGUI/model/BondRotation.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/model/Molecule.h"

namespace {

// Times the side list of one backbone bond, with and without a rotation step after it. load builds
// the protein from a text fixture and finds the bond, and the Protein then carries the pools, the
// molecule and the bond through the benchmark. The two list arrays are handed back to
// createRotatableList on each pass and freed once after the loop, before the molecule and finally
// the pools.
struct Protein {
    MolEntityPools* pools = nullptr;
    _Molecule* molecule = nullptr;
    _Link* bond = nullptr;
    double rdkitNs = 0;
};

bool load(Protein* p) {
    std::ifstream in(std::string(OV_BENCH_DATA_DIR) + "/protein_10k.txt");
    std::string word;
    int dihedral[4], atoms = 0, bonds = 0;
    in >> word >> p->rdkitNs >> word >> dihedral[0] >> dihedral[1] >> dihedral[2] >> dihedral[3] >> word >> atoms;
    if (!in || atoms <= 0) return false;
    p->pools = initMolEntityPools();
    addMolecule(&p->molecule, p->pools);
    initMolecule(p->molecule, 1);
    for (int i = 0; i < atoms; ++i) {
        int z;
        double x, y, zc;
        in >> z >> x >> y >> zc;
        insertAtom(p->molecule, nullptr, z, z == 1 ? kGeometryTerminal : kGeometryTetrahedral, 0, x, y, zc);
    }
    in >> word >> bonds;
    _Center** c = p->molecule->main->centres;
    for (int i = 0; i < bonds; ++i) {
        int a, b, order;
        in >> a >> b >> order;
        insertLink(p->molecule, c[a], c[b], order);
    }
    verifyFragments(p->molecule);
    // The four fixture indices name the atoms of a dihedral, so its rotatable bond joins the
    // middle two.
    p->bond = GetLink(c[dihedral[1]], c[dihedral[2]]);
    // A missing bond counts as a failed load, just like a truncated file.
    return in && p->bond;
}

void BM_SideListAndRotation(benchmark::State& state) {
    Protein p;
    if (!load(&p)) {
        state.SkipWithError("no protein fixture");
        return;
    }
    _Center** centres = nullptr;
    _Link** links = nullptr;
    for (auto _ : state) {
        createRotatableList(p.bond, p.molecule->main, &centres, &links);
        // The turns add up over the iterations: 36 steps of 10 degrees bring the side back to its
        // start.
        rotateBond(centres[0], centres[1], centres, links, 10);
        benchmark::DoNotOptimize(centres);
    }
    state.counters["atoms"] = p.molecule->main->centreCount;
    state.counters["rdkit_ns"] = p.rdkitNs;
    std::free(centres);
    std::free(links);
    freeMolecule(p.molecule, p.pools);
    freeMolEntityPools(p.pools);
}
BENCHMARK(BM_SideListAndRotation)->Unit(benchmark::kMicrosecond);

// The side list alone (its share of the step above).
void BM_SideListOnly(benchmark::State& state) {
    Protein p;
    if (!load(&p)) {
        state.SkipWithError("no protein fixture");
        return;
    }
    _Center** centres = nullptr;
    _Link** links = nullptr;
    for (auto _ : state) {
        createRotatableList(p.bond, p.molecule->main, &centres, &links);
        benchmark::DoNotOptimize(centres);
    }
    // The count runs to the closing null and takes in the two bond ends at the front of the list,
    // so two atoms beyond the bond give 4.
    int moving = 0;
    while (centres && centres[moving]) ++moving;
    state.counters["moving"] = moving;
    std::free(centres);
    std::free(links);
    freeMolecule(p.molecule, p.pools);
    freeMolEntityPools(p.pools);
}
BENCHMARK(BM_SideListOnly)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
