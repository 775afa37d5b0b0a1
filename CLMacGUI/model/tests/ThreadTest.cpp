// A worker thread builds molecules of its own from a snapshot of the
// defaults while the main thread changes the global settings; the tsan
// preset proves that the two never race.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "CLMacGUI/model/EntityPools.h"
#include "CLMacGUI/model/Molecule.h"

namespace {

TEST(ModelThreads, WorkerBuildsFromASnapshotWhileSettingsChange) {
    MoleculeDefaults snapshot = SnapshotMoleculeDefaults();
    CalcSetup saved = gDefaultCalcSetup;
    int built = 0;
    std::thread worker([&] {
        MolEntityPools* pools = initMolEntityPools();
        for (int round = 0; round < 20; ++round) {
            _Molecule* molecule = nullptr;
            if (addMolecule(&molecule, pools) || initMoleculeFrom(molecule, 1, &snapshot)) break;
            _Center* previous = nullptr;
            for (int i = 0; i < 100; ++i) {
                _Center* c = insertAtom(molecule, nullptr, 6, kGeometryTetrahedral, 0, 1.5 * i, 0, 0);
                if (previous) insertLink(molecule, previous, c, 1);
                previous = c;
            }
            fillLabels(molecule->main);
            verifyFragments(molecule);
            if (std::strcmp(molecule->calc.method, "HF") == 0 && molecule->fragmentCount == 1) ++built;
            freeMolecule(molecule, pools);
        }
        freeMolEntityPools(pools);
    });
    for (int i = 0; i < 2000; ++i) {
        SetVDW(6, 1.9 + 1e-4 * (i % 10));
        std::strcpy(gDefaultCalcSetup.method, (i % 2) ? "B3LYP" : "MP2");
    }
    worker.join();
    EXPECT_EQ(built, 20);
    gDefaultCalcSetup = saved;
    initVDW();
}

}  // namespace
