// Reading the SMILES reference list: parse and bond typing (with the
// typing pass of the aromaticity perception), and the same followed by the
// aromaticity of the finished structure. Compare with
// tools/smiles/bench_rdkit.py (RDKit's sanitised MolFromSmiles) on the
// same machine: microseconds per SMILES are 1e6 / items_per_second. The
// whole conversion (GetFromSmiles) and the canonical writer (PutToSmiles)
// run over the same list.
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>
#include <vector>

#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/formats/SmilesReader.h"
#include "CLMacGUI/formats/SmilesWriter.h"
#include "CLMacGUI/model/Molecule.h"

namespace {

std::vector<std::string> loadList() {
    std::vector<std::string> list;
    std::ifstream in(std::string(OV_TEST_DATA_DIR) + "/smiles_reference.txt");
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#') list.push_back(line.substr(0, line.find('\t')));
    return list;
}

void readAll(benchmark::State& state, bool forceAromatic) {
    const std::vector<std::string> list = loadList();
    MolEntityPools* pools = initMolEntityPools();
    _Molecule* molecule = nullptr;
    addMolecule(&molecule, pools);
    initMolecule(molecule, 1);
    std::string errorText;
    int position = 0;
    for (auto _ : state) {
        for (const std::string& smiles : list) {
            freeMoleculeData(molecule);
            initMolecule(molecule, 0);
            CSmilesReader reader;
            int status = reader.ReadGraph(molecule, smiles, &errorText, &position);
            if (status == 0 && forceAromatic) reader.ForceAromatic(molecule);
            benchmark::DoNotOptimize(status);
        }
    }
    const double count = static_cast<double>(state.iterations()) * static_cast<double>(list.size());
    state.SetItemsProcessed(static_cast<int64_t>(count));
    freeMolecule(molecule, pools);
    freeMolEntityPools(pools);
}

void BM_ReadGraph(benchmark::State& state) { readAll(state, false); }
void BM_ReadGraphAndForceAromatic(benchmark::State& state) { readAll(state, true); }

// The whole conversion to a 3-D molecule with hydrogens.
void BM_GetFromSmiles(benchmark::State& state) {
    const std::vector<std::string> list = loadList();
    MolEntityPools* pools = initMolEntityPools();
    _Molecule* molecule = nullptr;
    addMolecule(&molecule, pools);
    initMolecule(molecule, 1);
    std::string errorText;
    int position = 0;
    CSmilesReader reader;
    for (auto _ : state)
        for (const std::string& smiles : list) benchmark::DoNotOptimize(reader.GetFromSmiles(molecule, smiles, &errorText, &position));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(list.size()));
    freeMolecule(molecule, pools);
    freeMolEntityPools(pools);
}

// The canonical text of molecules with explicit hydrogens (built once).
void BM_PutToSmiles(benchmark::State& state) {
    const std::vector<std::string> list = loadList();
    MolEntityPools* pools = initMolEntityPools();
    std::vector<_Molecule*> molecules;
    CSmilesReader reader;
    std::string errorText;
    int position = 0;
    for (const std::string& smiles : list) {
        _Molecule* m = nullptr;
        addMolecule(&m, pools);
        initMolecule(m, 1);
        if (reader.GetFromSmiles(m, smiles, &errorText, &position) == 0) molecules.push_back(m);
        else freeMolecule(m, pools);
    }
    CSmilesWriter writer;
    for (auto _ : state)
        for (_Molecule* m : molecules) benchmark::DoNotOptimize(writer.PutToSmiles(m));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(molecules.size()));
    for (_Molecule* m : molecules) freeMolecule(m, pools);
    freeMolEntityPools(pools);
}

BENCHMARK(BM_ReadGraph)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadGraphAndForceAromatic)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetFromSmiles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PutToSmiles)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
