// The bundle's name database: loading its index, and one fragment search
// over all its keys (each key built from its SMILES and matched, on the
// search thread; the benchmark waits for it). Compare with
// tools/namedb/bench_rdkit_search.py (RDKit's SubstructLibrary over the same
// source structures, the same three fragments) on the same machine.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <thread>

#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/formats/NameDatabase.h"
#include "CLMacGUI/formats/SmilesReader.h"
#include "CLMacGUI/model/Molecule.h"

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

// The fragments of the search test: C=C with four, O with one and C=O with
// two of their hydrogens standing for any atom.
struct Fragment {
    const char* smiles;
    int freeValences;
};
constexpr Fragment kFragments[] = {{"C=C", 4}, {"O", 1}, {"C=O", 2}};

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
    for (int i = 0, marked = 0; i < query->main->centreCount && marked < fragment.freeValences; ++i)
        if (query->main->centres[i]->atomicNumber == 1) {
            query->main->centres[i]->flags |= kCenterFreeValence | kCenterSearchMatch;
            ++marked;
        }
    CNameDatabase db;
    if (db.GetFromFile(kFolder, "Names.ovindex") != 0) state.SkipWithError("no database");
    for (auto _ : state) {
        if (db.SearchDatabase(list, query) != 0) state.SkipWithError("search did not start");
        while (db.BusyState() != kDBIdle) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    state.SetLabel(fragment.smiles);
    state.counters["hits"] = static_cast<double>(db.hits.size());
    freeMolecule(query, pools);
    freeMolEntityPools(pools);
}
BENCHMARK(BM_SearchNameDatabase)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
