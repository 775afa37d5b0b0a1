// Reading a 10,000-record SD file into a molecule list: the codec alone
// (atoms, bonds, charges, data items) and the whole read a chemist waits
// for (names made unique, radii, labels, fragments and the name lookup of
// every molecule). The file is made by tools/formats/mdl_bench_data.py,
// which also times RDKit's sanitised SDMolSupplier and Open Babel on it;
// run both on one core (taskset -c N).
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

namespace {

std::string loadFile() {
    const char* path = getenv("OV_BENCH_SD");
    std::ifstream in(path ? path : "/tmp/ov_bench/sd_10000.sdf", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void emptyList(_MoleculeList* list) {
    while (list->count > 1) DeleteListMolecule(list->molecules[list->count - 1], list, 1);
    freeMoleculeData(list->molecules[0]);
    initMolecule(list->molecules[0], 0);
}

void readSD(benchmark::State& state, bool whole) {
    std::string text = loadFile();
    _MoleculeList* list = ForeignFuzzList();
    if (text.empty() || !list) {
        state.SkipWithError("no SD file: run tools/formats/mdl_bench_data.py");
        return;
    }
    int64_t molecules = 0;
    for (auto _ : state) {
        CStream stream;
        stream.fopen(&text[0], "rb", int32_t(text.size()));
        if (whole) {
            ReadMDLStream(list, list->molecules[0], &stream, 'sdf ', nullptr);
            molecules += list->count;
        } else {
            CMDLsd codec;
            for (;;) {
                _Molecule* m = list->count == 1 && list->molecules[0]->main->centreCount == 0
                                   ? list->molecules[0]
                                   : CreateMoleculeForList(list, list->pools);
                std::string name;
                if (!codec.ReadSDfile(&stream, m, name)) break;
                ++molecules;
            }
        }
        state.PauseTiming();
        emptyList(list);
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
