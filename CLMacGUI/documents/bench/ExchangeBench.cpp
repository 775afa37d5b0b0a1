// Exchange files and Windows-version documents, read and written.
//
// ExchangeRead: 1,000 frames of 999 atoms (polyethylene-like chains) read
// from an exchange file into a new list, molecules finished (display
// settings, fragments, names) as opening a file does.
// tools/exchange/bench_rdkit.py times RDKit's unsanitised SDMolSupplier on
// the same frames as an SD file (OV_BENCH_KEEP=<folder> keeps ours).
// WindowsExportImport: 500 molecules whose section texts hold 10 MB in all
// exported as a Windows-version document and imported again;
// tools/windoc/bench_gsf.sh times libgsf packing and listing the same
// streams.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "CLMacGUI/documents/ExchangeFile.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/documents/SafeWrite.h"
#include "CLMacGUI/documents/WindowsDocument.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/documents/DocumentFiles.h"

namespace {

int NoSync(int) { return 0; }

std::string Scratch() {
    char pattern[] = "/tmp/ov_exchange_bench.XXXXXX";
    return mkdtemp(pattern) ? pattern : "/tmp";
}

// The chain of omol_bench: carbons 1.54 apart on a zigzag, two hydrogens each.
void BuildChain(_Molecule* m, int atoms) {
    // Each carbon brings two hydrogens, so the count is rounded down to a multiple of three: 1000
    // gives 333 carbons and 999 atoms, 21 gives 7 carbons.
    _Center* previous = nullptr;
    for (int i = 0; i < atoms / 3; ++i) {
        // Odd carbons are raised by 0.89, so neighbours are sqrt(1.26² + 0.89²), about 1.54,
        // apart.
        double x = 1.26 * i, y = (i % 2) * 0.89;
        _Center* c = insertAtom(m, nullptr, 6, kGeometryTetrahedral, 0, x, y, 0);
        if (previous) insertLink(m, previous, c, 1);
        for (int h = 0; h < 2; ++h) {
            // The hydrogens point away from the zigzag: up on raised carbons, down on the others,
            // one on each side in z.
            _Center* hc = insertAtom(m, nullptr, 1, kGeometryTerminal, 0, x, y + (i % 2 ? 0.6 : -0.6), h ? 0.9 : -0.9);
            insertLink(m, c, hc, 1);
        }
        previous = c;
    }
}

// The document is made first because the list is attached to it. Callers here dispose of the
// document alone, and do so before freeing the pools.
_MoleculeList* NewList(MolEntityPools* pools, _DocInfo** doc) {
    NewDocument(doc, 'Olst', nullptr);
    _MoleculeList* list = nullptr;
    addMoleculeList(&list, *doc, pools);
    return list;
}

void BM_ExchangeRead(benchmark::State& state) {
    RegisterListDocumentTypes();
    MolEntityPools* pools = initMolEntityPools();
    const int frames = int(state.range(0)), atoms = int(state.range(1));
    _DocInfo* doc = nullptr;
    _MoleculeList* list = NewList(pools, &doc);
    for (int i = 0; i < frames; ++i) BuildChain(NewListMolecule(list, pools, nullptr), atoms);
    const std::string folder = Scratch();
    const std::string path = folder + "/chains.oxf";
    OVDocFileMethods noSync = {nullptr, NoSync, nullptr};
    OVDocSetFileMethods(&noSync);
    if (SaveExchangeFile(list, path.c_str())) state.SkipWithError("write failed");
    OVDocSetFileMethods(nullptr);
    // The source list is gone before timing starts; the loop needs only the file.
    DisposeDocument(&doc);
    for (auto _ : state) {
        _DocInfo* other = nullptr;
        _MoleculeList* back = NewList(pools, &other);
        FILE* f = fopen(path.c_str(), "rb");
        // The count is checked too, so a read that returns 0 but yields fewer molecules is still
        // reported.
        if (ReadExchangeFile(f, back) || back->count != frames) state.SkipWithError("read failed");
        fclose(f);
        // Disposal is kept out of the time; making the new document and list is counted.
        state.PauseTiming();
        DisposeDocument(&other);
        state.ResumeTiming();
    }
    if (const char* keep = getenv("OV_BENCH_KEEP"))
        std::filesystem::copy_file(path, std::string(keep) + "/chains.oxf",
                                   std::filesystem::copy_options::overwrite_existing);
    freeMolEntityPools(pools);
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_ExchangeRead)->Args({1000, 1000})->Unit(benchmark::kMillisecond);

void BM_WindowsExportImport(benchmark::State& state) {
    RegisterListDocumentTypes();
    MolEntityPools* pools = initMolEntityPools();
    const int members = int(state.range(0));
    // Bytes of text for one molecule, rounded down: 10485760 / 500 gives 20971. It must be at
    // least 11, the length of the end line added below, or the subtraction wraps round.
    const size_t bytes = size_t(state.range(1)) / size_t(members);
    _DocInfo* doc = nullptr;
    _MoleculeList* list = NewList(pools, &doc);
    std::string text;
    while (text.size() < bytes) text += "surface data 0.1234567 -0.7654321 0.5555555 0.1111111 0.9999999\n";
    // Cuts the text to 20960 bytes so that the 11-byte ending brings it to exactly 20971.
    text.resize(bytes - 11);
    text += "\nENDOUTPUT\n";
    for (int i = 0; i < members; ++i) {
        _Molecule* m = NewListMolecule(list, pools, nullptr);
        BuildChain(m, 21);
        // The text goes into the section cache, so the export can take it from there; these
        // molecules were never read from a document.
        SetOVString(&m->cachedSections[6], text.c_str());
    }
    const std::string folder = Scratch();
    const std::string path = folder + "/list.orvanta";
    OVDocFileMethods noSync = {nullptr, NoSync, nullptr};
    OVDocSetFileMethods(&noSync);
    for (auto _ : state) {
        // Each export starts with no file of that name. The removal falls inside the timed part.
        std::filesystem::remove(path);
        if (PCOrvantaExportPath(path.c_str(), list)) state.SkipWithError("export failed");
        _DocInfo* other = nullptr;
        _MoleculeList* back = NewList(pools, &other);
        if (ReadStructuredStoragePath(back, path.c_str()) || back->count != members)
            state.SkipWithError("import failed");
        state.PauseTiming();
        DisposeDocument(&other);
        state.ResumeTiming();
    }
    OVDocSetFileMethods(nullptr);
    // The copy must come before the scratch folder is removed.
    if (const char* keep = getenv("OV_BENCH_KEEP"))
        std::filesystem::copy_file(path, std::string(keep) + "/list.orvanta",
                                   std::filesystem::copy_options::overwrite_existing);
    DisposeDocument(&doc);
    freeMolEntityPools(pools);
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_WindowsExportImport)->Args({500, 10 << 20})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
