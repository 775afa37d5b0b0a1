// Reading a 10,000-record SD file into a molecule list: the codec alone
// (atoms, bonds, charges, data items) and the whole read a chemist waits
// for (names made unique, radii, labels, fragments and the name lookup of
// every molecule). The file is made by tools/formats/mdl_bench_data.py,
// which also times RDKit's sanitised SDMolSupplier and Open Babel on it;
// run both on one core (taskset -c N). With OV_BENCH_TEXTS set, the whole
// read writes every molecule's canonical text to that file, one a line,
// so that a change of the reader can be shown to keep them all.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "CLMacGUI/documents/CStream.h"
#include "CLMacGUI/formats/ForeignFile.h"
#include "CLMacGUI/formats/MDLsd.h"
#include "CLMacGUI/formats/fuzz/ForeignFuzzList.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/model/RecordArena.h"
#include "CLMacGUI/documents/DocumentFiles.h"

namespace {

std::string loadFile() {
    const char* path = getenv("OV_BENCH_SD");
    std::ifstream in(path ? path : "/tmp/ov_bench/sd_10000.sdf", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A fresh list document with its one (document) molecule.
_MoleculeList* newList(_DocInfo** doc) {
    _MoleculeList* pools = ForeignFuzzList();  // sets up the main view and its pools once
    _MoleculeList* list = nullptr;
    if (!pools || NewDocument(doc, 'Olst', nullptr) != noErr) return nullptr;
    if (addMoleculeList(&list, *doc, pools->pools) != 0 || !CreateMoleculeForList(list, pools->pools)) return nullptr;
    return list;
}

void writeTexts(const _MoleculeList* list) {
    const char* path = getenv("OV_BENCH_TEXTS");
    if (!path) return;
    std::ofstream out(path, std::ios::binary);
    for (int32_t i = 0; i < list->count; ++i) {
        const char* text = GetOVStringBuffer(list->molecules[i]->nameDB.names[0]);
        out << (text ? text : "") << '\n';
    }
}

void readSD(benchmark::State& state, bool whole) {
    std::string text = loadFile();
    if (text.empty()) {
        state.SkipWithError("no SD file: run tools/formats/mdl_bench_data.py");
        return;
    }
    int64_t molecules = 0;
    for (auto _ : state) {
        state.PauseTiming();
        _DocInfo* doc = nullptr;
        _MoleculeList* list = newList(&doc);
        if (!list) {
            state.SkipWithError("no list");
            return;
        }
        state.ResumeTiming();
        CStream stream;
        stream.fopen(&text[0], "rb", int32_t(text.size()));
        if (whole) {
            ReadMDLStream(list, list->molecules[0], &stream, 'sdf ', nullptr);
            molecules += list->count;
            state.PauseTiming();
            writeTexts(list);
            state.ResumeTiming();
        } else {
            // As the whole read does: the list's atom and bond blocks from
            // one arena.
            CMDLsd codec;
            codec.arena = NewRecordArena();
            for (;;) {
                _Molecule* m = list->molecules[0]->main->centreCount == 0 ? list->molecules[0]
                                                                          : CreateMoleculeForList(list, list->pools);
                std::string name;
                if (!codec.ReadSDfile(&stream, m, name)) break;
                ++molecules;
            }
            DisposeRecordArena(&codec.arena);
        }
        state.PauseTiming();
        DisposeDocument(&doc);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(molecules);
}

void BM_SDCodec(benchmark::State& state) { readSD(state, false); }
void BM_SDWholeRead(benchmark::State& state) { readSD(state, true); }

}  // namespace

BENCHMARK(BM_SDCodec)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SDWholeRead)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
