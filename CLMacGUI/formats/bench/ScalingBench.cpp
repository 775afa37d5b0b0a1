// Inputs whose reading once took time growing faster than their size, each
// at two sizes a factor of two apart: the time may grow at most about 2.2
// times from the first to the second (the ratio is the figure to watch,
// not the absolute time).
//
//   SmilesPieces/N     N kB of drug-like SMILES pieces joined by '.' (one
//                      block of 5 kB repeated)
//   SmilesBranches/N   "C(CCCCCCC)" repeated N times (a long comb, no rings)
//   SmilesHub/N        "C" and N "(CCCCCCC)" branches on that one atom
//                      (each as the graph alone, ...Graph, and converted
//                      to a 3-D structure with hydrogens)
//   EmptyList/N        deleting every member of an N-molecule list, last first
//   SDSameTitle/N      N SD records that all carry one title
//   XYZOnePoint/N      N atoms of an XYZ file at one point
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "CLMacGUI/documents/CStream.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/formats/ForeignFile.h"
#include "CLMacGUI/formats/SmilesReader.h"
#include "CLMacGUI/formats/XYZFile.h"
#include "CLMacGUI/formats/fuzz/ForeignFuzzList.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/documents/DocumentFiles.h"

namespace {

// The first texts of the reference list, joined by '.' to about 5 kB, and
// that block repeated for every 5 kB asked (the same pieces, so that twice
// the text is twice the work).
std::string JoinedPieces(int64_t kilobytes) {
    std::vector<std::string> pieces;
    std::ifstream in(std::string(OV_TEST_DATA_DIR) + "/smiles_reference.txt");
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#') pieces.push_back(line.substr(0, line.find('\t')));
    std::string block;
    for (size_t i = 0; i < pieces.size() && block.size() < 5 * 1024; ++i) {
        if (!block.empty()) block += '.';
        block += pieces[i];
    }
    std::string text = block;
    for (int64_t k = 5; k < kilobytes; k += 5) text += "." + block;
    return text;
}

// The graph alone (ReadGraph) or the whole conversion (GetFromSmiles).
void ReadSmiles(benchmark::State& state, const std::string& text, bool graphOnly) {
    MolEntityPools* pools = initMolEntityPools();
    _Molecule* molecule = nullptr;
    addMolecule(&molecule, pools);
    initMolecule(molecule, 1);
    std::string errorText;
    int position = 0;
    for (auto _ : state) {
        CSmilesReader reader;
        if (graphOnly) {
            state.PauseTiming();
            freeMoleculeData(molecule);
            initMolecule(molecule, 0);
            state.ResumeTiming();
        }
        int status = graphOnly ? reader.ReadGraph(molecule, text, &errorText, &position)
                               : reader.GetFromSmiles(molecule, text, &errorText, &position);
        if (status != 0) state.SkipWithError(errorText.c_str());
        benchmark::DoNotOptimize(status);
    }
    state.counters["atoms"] = molecule->main->centreCount;
    freeMolecule(molecule, pools);
    freeMolEntityPools(pools);
}

std::string Comb(int64_t teeth) {
    std::string text;
    for (int64_t i = 0; i < teeth; ++i) text += "C(CCCCCCC)";
    return text;
}

void BM_SmilesPiecesGraph(benchmark::State& state) { ReadSmiles(state, JoinedPieces(state.range(0)), true); }
void BM_SmilesPieces(benchmark::State& state) { ReadSmiles(state, JoinedPieces(state.range(0)), false); }
void BM_SmilesBranchesGraph(benchmark::State& state) { ReadSmiles(state, Comb(state.range(0)), true); }
void BM_SmilesBranches(benchmark::State& state) { ReadSmiles(state, Comb(state.range(0)), false); }

std::string Hub(int64_t branches) {
    std::string text = "C";
    for (int64_t i = 0; i < branches; ++i) text += "(CCCCCCC)";
    return text;
}

void BM_SmilesHubGraph(benchmark::State& state) { ReadSmiles(state, Hub(state.range(0)), true); }

// A fresh list document with its one (document) molecule.
_MoleculeList* NewList(_DocInfo** doc) {
    _MoleculeList* pools = ForeignFuzzList();  // sets up the main view and its pools once
    _MoleculeList* list = nullptr;
    if (!pools || NewDocument(doc, 'Olst', nullptr) != noErr) return nullptr;
    if (addMoleculeList(&list, *doc, pools->pools) != 0 || !CreateMoleculeForList(list, pools->pools)) return nullptr;
    return list;
}

void BM_EmptyList(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        _DocInfo* doc = nullptr;
        _MoleculeList* list = NewList(&doc);
        for (int64_t i = 1; list && i < state.range(0); ++i) NewListMolecule(list, list->pools, nullptr);
        state.ResumeTiming();
        while (list && list->count > 0) DeleteListMolecule(list->molecules[list->count - 1], list, 1);
        state.PauseTiming();
        DisposeDocument(&doc);
        state.ResumeTiming();
    }
}

void BM_SDSameTitle(benchmark::State& state) {
    const std::string record =
        "same title\n  bench\n\n  2  1  0  0  0  0  0  0  0  0999 V2000\n"
        "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
        "    1.5000    0.0000    0.0000 O   0  0  0  0  0  0  0  0  0  0  0  0\n"
        "  1  2  1  0\nM  END\n$$$$\n";
    std::string text;
    for (int64_t i = 0; i < state.range(0); ++i) text += record;
    for (auto _ : state) {
        state.PauseTiming();
        _DocInfo* doc = nullptr;
        _MoleculeList* list = NewList(&doc);
        state.ResumeTiming();
        CStream stream;
        stream.fopen(&text[0], "rb", int32_t(text.size()));
        benchmark::DoNotOptimize(ReadMDLStream(list, list->molecules[0], &stream, 'sdf ', nullptr));
        state.PauseTiming();
        DisposeDocument(&doc);
        state.ResumeTiming();
    }
}

void BM_XYZOnePoint(benchmark::State& state) {
    std::string text = std::to_string(state.range(0)) + "\ncoincident\n";
    for (int64_t i = 0; i < state.range(0); ++i) text += "C 1.0 2.0 3.0\n";
    for (auto _ : state) {
        state.PauseTiming();
        _DocInfo* doc = nullptr;
        _MoleculeList* list = NewList(&doc);
        FILE* file = fmemopen(&text[0], text.size(), "r");
        state.ResumeTiming();
        benchmark::DoNotOptimize(ReadXYZInto(list, list->molecules[0], file));
        state.PauseTiming();
        fclose(file);
        DisposeDocument(&doc);
        state.ResumeTiming();
    }
}

BENCHMARK(BM_SmilesPiecesGraph)->Arg(10)->Arg(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmilesPieces)->Arg(10)->Arg(20)->Arg(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmilesBranchesGraph)->Arg(1000)->Arg(2000)->Arg(4000)->Arg(8000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmilesHubGraph)->Arg(1000)->Arg(2000)->Arg(4000)->Arg(8000)->Arg(16000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmilesBranches)->Arg(1000)->Arg(2000)->Arg(4000)->Arg(8000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmptyList)->Arg(5000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SDSameTitle)->Arg(5000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XYZOnePoint)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
