// The cost of bracketing an edit (saveUndoGeometry + GeometryChange) on a
// chain molecule, and of a full forward tautomer cycle of guanine.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "CLMacGUI/model/EntityPools.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/Tautomers.h"
#include "CLMacGUI/model/Undo.h"

namespace {

// The molecule is returned with its fragments already split, so that work stays out of the
// caller's timed loop. The caller must free it with the same pools before freeing the pools
// themselves.
_Molecule* chain(MolEntityPools* pools, int atoms) {
    _Molecule* molecule = nullptr;
    addMolecule(&molecule, pools);
    initMolecule(molecule, 1);
    _Center* previous = nullptr;
    for (int i = 0; i < atoms; ++i) {
        _Center* c = insertAtom(molecule, nullptr, 6, kGeometryTetrahedral, 0, 1.5 * i, 0.1 * (i % 7), 0);
        if (previous) insertLink(molecule, previous, c, 1);
        previous = c;
    }
    verifyFragments(molecule);
    return molecule;
}

// One chain serves all passes, so the small shifts add up on its first atom and no pass pays for
// building.
void BM_SaveUndoAndGeometryChange(benchmark::State& state) {
    MolEntityPools* pools = initMolEntityPools();
    _Molecule* molecule = chain(pools, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // The order matters: the geometry is saved before the coordinate changes, and
        // GeometryChange closes the bracket after it. Moving a single atom keeps the edit itself
        // negligible beside the two calls.
        saveUndoGeometry(molecule);
        molecule->main->centres[0]->x += 1e-6;
        GeometryChange(molecule, "Undo Move");
    }
    freeMolecule(molecule, pools);
    freeMolEntityPools(pools);
}
BENCHMARK(BM_SaveUndoAndGeometryChange)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// Full forward tautomer cycles of the twenty molecules of the tautomer
// fixture (tools/tautomers), built anew each time.
struct FixtureMolecule {
    // Each row holds the atomic number followed by the three coordinates, all as doubles.
    std::vector<std::vector<double>> atoms;
    // Each row holds two zero-based positions in atoms and then the bond order.
    std::vector<std::vector<int>> bonds;
};

// The first word of a line selects its meaning: mol opens a new record, atom and bond add to the
// latest one, and other words are ignored. A file that cannot be opened gives an empty vector.
std::vector<FixtureMolecule> readFixture() {
    std::ifstream in(std::string(OV_TEST_DATA_DIR) + "/tautomers.txt");
    std::vector<FixtureMolecule> out;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string key;
        fields >> key;
        if (key == "mol") out.emplace_back();
        if (key == "atom") {
            std::vector<double> a(4);
            fields >> a[0] >> a[1] >> a[2] >> a[3];
            // back() needs an existing element, so a mol line has to precede the first atom or
            // bond line.
            out.back().atoms.push_back(a);
        }
        if (key == "bond") {
            std::vector<int> b(3);
            fields >> b[0] >> b[1] >> b[2];
            out.back().bonds.push_back(b);
        }
    }
    return out;
}

void BM_TautomerCyclesOfFixture(benchmark::State& state) {
    std::vector<FixtureMolecule> fixture = readFixture();
    // Without this test a missing fixture would yield timings of an empty loop. It returns before
    // the pools are made, so nothing has to be freed.
    if (fixture.empty()) {
        state.SkipWithError("no tautomer fixture");
        return;
    }
    MolEntityPools* pools = initMolEntityPools();
    int64_t steps = 0;
    for (auto _ : state) {
        for (const FixtureMolecule& f : fixture) {
            _Molecule* molecule = nullptr;
            addMolecule(&molecule, pools);
            initMolecule(molecule, 1);
            // Atoms are collected in file order, which is what lets the bond rows below index this
            // vector directly.
            std::vector<_Center*> centres;
            for (const auto& a : f.atoms)
                centres.push_back(insertAtom(molecule, nullptr, int(a[0]), a[0] == 1 ? kGeometryTerminal : kGeometryTetrahedral,
                                             0, a[1], a[2], a[3]));
            for (const auto& b : f.bonds) insertLink(molecule, centres[b[0]], centres[b[1]], b[2]);
            verifyFragments(molecule);
            if (IsTautomer(molecule)) {
                int n = 0;
                // The condition is tested after the step, so a molecule that passes IsTautomer
                // counts at least one. The cycle is over when both subsets are zero again, and the
                // limit of 200 steps stops one that does not come back.
                do {
                    TautomerNext(molecule);
                    ++n;
                } while ((molecule->tautomers.donorSubset || molecule->tautomers.acceptorSubset) && n < 200);
                steps += n;
            }
            freeMolecule(molecule, pools);
        }
    }
    // kAvgIterations divides the total by the number of passes, so the counter shows steps per run
    // over the whole fixture: 600 steps in 10 passes show as 60.
    state.counters["steps"] = benchmark::Counter(double(steps), benchmark::Counter::kAvgIterations);
    freeMolEntityPools(pools);
}
BENCHMARK(BM_TautomerCyclesOfFixture)->Unit(benchmark::kMillisecond);

}  // namespace
