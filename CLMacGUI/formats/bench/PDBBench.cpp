// Reading a 23,750-atom PDB file (the twenty NMR models of 1d3z and 2jo4 as
// chains of one model) into a list document, completion included: the
// dictionary bonds, settled orders, the three questions answered "no",
// radii, labels and properties. The file is made by
// tools/formats/pdb_bench_data.py, which also times RDKit's MolFromPDBFile
// and Open Babel on it (processor time: compare the CPU column); run both
// on one core (taskset -c N).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "CLMacGUI/formats/PDBFile.h"
#include "CLMacGUI/formats/fuzz/ForeignFuzzList.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/documents/DocumentFiles.h"
#include "platform/carbon/dialogs/Alerts.h"

namespace {

// A fresh list document with its one (document) molecule.
_MoleculeList* newList(_DocInfo** doc) {
    _MoleculeList* pools = ForeignFuzzList();  // sets up the main view and its pools once
    _MoleculeList* list = nullptr;
    if (!pools || NewDocument(doc, 'Olst', nullptr) != noErr) return nullptr;
    if (addMoleculeList(&list, *doc, pools->pools) != 0 || !CreateMoleculeForList(list, pools->pools)) return nullptr;
    MoleculeSetName(list->molecules[0], list, "pdb_23750");
    return list;
}

void readPDB(benchmark::State& state) {
    const char* path = getenv("OV_BENCH_PDB");
    FILE* file = fopen(path ? path : "/tmp/ov_bench/pdb_23750.pdb", "r");
    if (!file) {
        state.SkipWithError("no PDB file: run tools/formats/pdb_bench_data.py");
        return;
    }
    // Every question answered with its default button ("Don't Add ...").
    OVSetAlertPresenter([](const OVAlertRecord&) -> DialogItemIndex { return 1; });
    int64_t atoms = 0;
    for (auto _ : state) {
        state.PauseTiming();
        _DocInfo* doc = nullptr;
        _MoleculeList* list = newList(&doc);
        if (!list) {
            state.SkipWithError("no list");
            break;
        }
        rewind(file);
        state.ResumeTiming();
        readPDBFull(list->molecules[0], file);
        atoms += list->molecules[0]->main->centreCount;
        state.PauseTiming();
        DisposeDocument(&doc);
        OVClearAlerts();
        state.ResumeTiming();
    }
    fclose(file);
    state.counters["atoms"] = benchmark::Counter(double(atoms), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(readPDB)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
