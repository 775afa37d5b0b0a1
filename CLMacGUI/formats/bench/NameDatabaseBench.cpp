// The bundle's name database: loading its index, and one fragment search
// over all its structures (each built from its SMILES by the first search
// and kept; later searches with few candidates match on the calling
// thread, others on the search thread, which the benchmark waits for).
// tools/namedb/bench_fragment_search.py runs these beside RDKit's
// SubstructLibrary over the same structures and the same four fragments.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/formats/NameDatabase.h"
#include "CLMacGUI/formats/SmilesReader.h"
#include "CLMacGUI/model/Molecule.h"
#include "platform/carbon/events/CarbonEvents.h"

namespace {

const std::string kFolder = std::string(OV_TEST_DATA_DIR) + "/../../../../resources/data/Names.ovdatabase";

void BM_LoadNameDatabase(benchmark::State& state) {
    size_t clusters = 0;
    for (auto _ : state) {
        CNameDatabase db;
        if (db.GetFromFile(kFolder, "Names.ovindex") != 0) state.SkipWithError("no database");
        clusters = db.clusters.size();
    }
    state.counters["keys"] = static_cast<double>(clusters);
}
BENCHMARK(BM_LoadNameDatabase)->Unit(benchmark::kMillisecond);

// The four fragments of tools/namedb/fragment_queries.py: the hydrogens
// on the named elements stand for any singly bonded atom.
struct Fragment {
    const char* label;
    const char* smiles;
    std::vector<int> freeOn;  // elements whose hydrogens are free valences
};
const Fragment kFragments[] = {{"benzene", "c1ccccc1", {6}},
                               {"acid", "OC=O", {6}},
                               {"amide", "NC=O", {6, 7}},
                               {"steroid", "C1CCC2C(C1)CCC1C2CCC2CCCC12", {6}}};

void MarkFreeValences(_Molecule* query, const std::vector<int>& freeOn) {
    for (int i = 0; i < query->main->centreCount; ++i) {
        _Center* c = query->main->centres[i];
        if (c->atomicNumber != 1 || c->linkCount != 1) continue;
        _Center* heavy = c->links[0]->a == c ? c->links[0]->b : c->links[0]->a;
        if (std::find(freeOn.begin(), freeOn.end(), heavy->atomicNumber) != freeOn.end())
            c->flags |= kCenterFreeValence | kCenterSearchMatch;
    }
}

// One search as the browser starts it; the first (untimed) run builds the
// search structures, as RDKit's library is built before its searches.
void BM_SearchNameDatabase(benchmark::State& state) {
    const Fragment& fragment = kFragments[state.range(0)];
    RegisterListDocumentTypes();
    MolEntityPools* pools = initMolEntityPools();
    _MoleculeList* list = nullptr;
    addMoleculeList(&list, nullptr, pools);
    for (int i = 0; i < 4; ++i) CreateMoleculeForList(list, pools);
    _Molecule* query = nullptr;
    addMolecule(&query, pools);
    initMolecule(query, 1);
    CSmilesReader reader;
    std::string error;
    int position = 0;
    reader.GetFromSmiles(query, fragment.smiles, &error, &position);
    MarkFreeValences(query, fragment.freeOn);
    CNameDatabase db;
    if (db.GetFromFile(kFolder, "Names.ovindex") != 0) state.SkipWithError("no database");
    auto search = [&] {
        if (db.SearchDatabase(list, query) != 0) state.SkipWithError("search did not start");
        while (db.BusyState() != kDBIdle) std::this_thread::sleep_for(std::chrono::microseconds(50));
        // The browser's event loop takes the search's events; left queued
        // they would pile up over the iterations and slow each post.
        FlushEventQueue(GetMainEventQueue());
    };
    search();
    for (auto _ : state) search();
    state.SetLabel(fragment.label);
    state.counters["hits"] = static_cast<double>(db.hits.size());
    freeMolecule(query, pools);
    freeMolEntityPools(pools);
}
// Wall time (what the user waits for) and the processor time of the whole
// process (the preparation on the calling thread and the search thread),
// which compares with a single-threaded library's.
BENCHMARK(BM_SearchNameDatabase)
    ->DenseRange(0, 3)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

}  // namespace
