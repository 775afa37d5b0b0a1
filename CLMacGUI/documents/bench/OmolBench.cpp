// Saving and reopening molecule documents and list packages.
//
// SaveReopen10k: a 10,000-atom molecule with 512 KB of archive and 512 KB
// of output text is saved (temporary file, sync, rename) and read back
// (header, input section with its structure). The /nosync variant replaces
// fsync by a no-op so the sync is reported apart.
// Package1000: a list of 1,000 small molecules saved as a package and
// opened again into a new list; time per member.
// tools/documents/bench_rdkit.py times RDKit on the same atoms.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "CLMacGUI/documents/ListPackage.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/documents/OmolFile.h"
#include "CLMacGUI/documents/SafeWrite.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/documents/DocumentFiles.h"

namespace {

// Times saving and reopening for a single large molecule document and for a package of many small
// ones. Both build chains with BuildChain, write into a scratch folder, read back into new objects
// and compare a count, of atoms or of members. Each runs with the real sync and with this no-op,
// which is installed through OVDocSetFileMethods before the loop and taken out after it, so the
// difference between the variants is the cost of flushing.
int NoSync(int) { return 0; }

std::string Scratch() {
    char pattern[] = "/tmp/ov_omol_bench.XXXXXX";
    return mkdtemp(pattern) ? pattern : "/tmp";
}

// A polyethylene-like chain: carbons 1.54 apart on a zigzag, two hydrogens each.
void BuildChain(_Molecule* m, int atoms) {
    // Makes atoms / 3 groups of one carbon and two hydrogens: 10000 gives 3333 carbons and 9999
    // atoms.
    _Center* previous = nullptr;
    int carbons = atoms / 3;
    for (int i = 0; i < carbons; ++i) {
        double x = 1.26 * i, y = (i % 2) * 0.89;
        _Center* c = insertAtom(m, nullptr, 6, kGeometryTetrahedral, 0, x, y, 0);
        // The first carbon has no predecessor, so a chain of n carbons gets n - 1 carbon links.
        if (previous) insertLink(m, previous, c, 1);
        for (int h = 0; h < 2; ++h) {
            _Center* hc = insertAtom(m, nullptr, 1, kGeometryTerminal, 0, x, y + (i % 2 ? 0.6 : -0.6), h ? 0.9 : -0.9);
            insertLink(m, c, hc, 1);
        }
        previous = c;
    }
}

// Adds whole lines until the size is reached, so the result can run over by part of a line: with
// "ARC" a line is 45 bytes, and 512 KB becomes 11651 lines or 524295 bytes.
std::string Text(size_t bytes, const char* word) {
    std::string text;
    while (text.size() < bytes) text += std::string(word) + " 1.2345678 -0.9876543 0.5555555 0.1111111\n";
    return text;
}

void SaveReopen(benchmark::State& state, bool sync) {
    MolEntityPools* pools = initMolEntityPools();
    _Molecule* m = nullptr;
    addMolecule(&m, pools);
    initMolecule(m, 1);
    m->name = strdup("chain");
    BuildChain(m, 10000);
    std::string archiveBody = "ORVANTA\nsecond\n  ARCHIVE HEAD     0   1       2 r\n" + Text(512 * 1024, "ARC") + "ENDARCHIVE\n";
    std::string outputBody = Text(512 * 1024, "OUT") + "ENDOUTPUT\n";
    std::string folder = Scratch();
    std::string path = folder + "/chain.omol";
    OVDocFileMethods noSync = {nullptr, NoSync, nullptr, nullptr};
    if (!sync) OVDocSetFileMethods(&noSync);
    for (auto _ : state) {
        // Both texts are set again before each save, so every iteration saves the same content
        // whatever the previous save did with the cache. The copying is part of the measured time.
        SetOVString(&m->cachedSections[kSectionArchive], archiveBody.c_str());
        SetOVString(&m->cachedSections[kSectionOutput], outputBody.c_str());
        if (SaveOmolToPath(m, nullptr, path.c_str())) state.SkipWithError("save failed");
        _Molecule* back = nullptr;
        addMolecule(&back, pools);
        initMolecule(back, 1);
        FILE* f = fopen(path.c_str(), "r");
        // The order matters: the header is parsed first, from the start of the file into the new
        // molecule's section rows, and ReadOmolFile then goes on with the same FILE. If the header
        // fails, the body is not read.
        if (ParseHeaderRecordPOSIX(f, back->sections->rows) || ReadOmolFile(back, f)) state.SkipWithError("read failed");
        if (back->main->centreCount != m->main->centreCount) state.SkipWithError("atoms lost");
        fclose(f);
        // Freed in each iteration, so the pools do not grow with the iteration count; this is
        // timed as well.
        freeMolecule(back, pools);
    }
    OVDocSetFileMethods(nullptr);
    freeMolecule(m, pools);
    freeMolEntityPools(pools);
    std::filesystem::remove_all(folder);
}

void BM_SaveReopen10k(benchmark::State& state) { SaveReopen(state, true); }
void BM_SaveReopen10kNoSync(benchmark::State& state) { SaveReopen(state, false); }
BENCHMARK(BM_SaveReopen10k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveReopen10kNoSync)->Unit(benchmark::kMillisecond);

void BM_Package1000(benchmark::State& state) {
    RegisterListDocumentTypes();
    MolEntityPools* pools = initMolEntityPools();
    const int members = int(state.range(0));
    std::string folder = Scratch();
    OVDocFileMethods noSync = {nullptr, NoSync, nullptr, nullptr};
    // The second argument chooses the variant: 0 installs the no-op sync, 1 keeps the real one.
    if (state.range(1) == 0) OVDocSetFileMethods(&noSync);
    for (auto _ : state) {
        // Building the source list and removing the old package are left out of the time. The list
        // is made anew for each iteration, so no save works on a list that was saved before.
        state.PauseTiming();
        _DocInfo* doc = nullptr;
        NewDocument(&doc, 'Olst', nullptr);
        _MoleculeList* list = nullptr;
        addMoleculeList(&list, doc, pools);
        for (int i = 0; i < members; ++i) {
            _Molecule* m = NewListMolecule(list, pools, nullptr);
            BuildChain(m, 21);
        }
        std::string package = folder + "/list.olst";
        std::filesystem::remove_all(package);
        state.ResumeTiming();
        doc->dirty = 1;
        if (SaveListPackage(list, package.c_str(), false)) state.SkipWithError("save failed");
        _DocInfo* other = nullptr;
        NewDocument(&other, 'Olst', nullptr);
        _MoleculeList* back = nullptr;
        addMoleculeList(&back, other, pools);
        // Opening must return 0 and also bring back all members; a package opened only in part
        // counts as a failure.
        if (OpenListPackage(back, package.c_str()) || back->count != members) state.SkipWithError("open failed");
        state.PauseTiming();
        // Both documents go while the clock is stopped, so only save, new list and open are
        // measured.
        DisposeDocument(&other);
        DisposeDocument(&doc);
        state.ResumeTiming();
    }
    OVDocSetFileMethods(nullptr);
    // The rate is members per second over all iterations, and kInvert turns it into seconds per
    // member, printed with an SI prefix: 1000 members in 20 ms show as 20u.
    state.counters["per_member_us"] =
        benchmark::Counter(double(members), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert,
                           benchmark::Counter::kIs1000);
    freeMolEntityPools(pools);
    std::filesystem::remove_all(folder);
}
// 1000 members with and without sync give the cost of flushing; 100 without sync shows whether the
// time per member depends on the list's length.
BENCHMARK(BM_Package1000)->Args({1000, 1})->Args({1000, 0})->Args({100, 0})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
