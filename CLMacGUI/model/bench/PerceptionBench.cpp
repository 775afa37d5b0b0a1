// Bond perception and structure-text write and read for 1,000 and 50,000
// atoms, made from the 21,420-atom perception fixture (copies side by side).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <sstream>
#include <string>
#include <vector>

#include "CLMacGUI/model/EntityPools.h"
#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/model/Elements.h"
#include "CLMacGUI/model/StructureText.h"

namespace {

// z is the row of atomLUT whose label matched the symbol, and z3 is the third coordinate, named
// apart from it.
struct Atom {
    int z;
    double x, y, z3;
};

// The fixture is unpacked and parsed on the first call only, and every later Scene shares the
// stored vector. If the file cannot be opened the text stays empty, the count reads as 0 and the
// result is an empty vector.
const std::vector<Atom>& fixtureAtoms() {
    static std::vector<Atom> atoms = [] {
        std::vector<Atom> out;
        std::string path = std::string(OV_TEST_DATA_DIR) + "/perception/box_20000.xyz.gz";
        gzFile f = gzopen(path.c_str(), "rb");
        std::string text;
        char buf[65536];
        // gzread returns 0 at the end and -1 on an error, so the test for a positive count ends
        // the loop in both cases.
        int n;
        while (f && (n = gzread(f, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
        if (f) gzclose(f);
        std::istringstream in(text);
        int count = 0;
        in >> count;
        std::string line;
        // The first getline only finishes the line holding the count and the second skips the
        // title line. With one of them missing, the title would be parsed as the first atom.
        std::getline(in, line);
        std::getline(in, line);
        for (int i = 0; i < count; ++i) {
            std::string symbol;
            Atom a{};
            in >> symbol >> a.x >> a.y >> a.z3;
            // The search starts at row 1, and a symbol that matches no label keeps the 0 set by
            // the empty initialiser.
            for (int z = 1; z < kAtomLUTRows; ++z)
                if (symbol == atomLUT[z].label) a.z = z;
            out.push_back(a);
        }
        return out;
    }();
    return atoms;
}

// A Scene owns its pools and one molecule of n unbonded atoms. The destructor frees the molecule
// first because that call still needs the pools.
struct Scene {
    MolEntityPools* pools = initMolEntityPools();
    _Molecule* molecule = nullptr;
    explicit Scene(size_t n) {
        addMolecule(&molecule, pools);
        initMolecule(molecule, 1);
        const std::vector<Atom>& src = fixtureAtoms();
        // The test for an empty source also guards the remainder and the division below against a
        // zero size.
        for (size_t i = 0; i < n && !src.empty(); ++i) {
            const Atom& a = src[i % src.size()];
            // The integer division gives the number of the copy. With 21,420 source atoms, 50,000
            // atoms make copies at x shifts of 0, 500 and 1000, the last one holding 7,160 atoms.
            double shift = 500.0 * static_cast<double>(i / src.size());
            insertAtom(molecule, nullptr, a.z, 0, 0, a.x + shift, a.y, a.z3);
        }
    }
    ~Scene() {
        freeMolecule(molecule, pools);
        freeMolEntityPools(pools);
    }
};

// Each pass needs a new Scene so that perception starts from atoms without bonds. Building and
// deleting it happen with the clock stopped, leaving only linkSet2 in the timing.
void BM_Perception(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        Scene* scene = new Scene(static_cast<size_t>(state.range(0)));
        state.ResumeTiming();
        int count = 0;
        linkSet2(scene->molecule->main, &count);
        benchmark::DoNotOptimize(count);
        state.PauseTiming();
        delete scene;
        state.ResumeTiming();
    }
}

// Bonds are perceived once before the loop, so a pass times writing the text and disposing of it.
void BM_WriteText(benchmark::State& state) {
    Scene scene(static_cast<size_t>(state.range(0)));
    int count = 0;
    linkSet2(scene.molecule->main, &count);
    for (auto _ : state) {
        OVString* text = nullptr;
        SaveStructure(&text, scene.molecule->main, 0);
        benchmark::DoNotOptimize(text);
        DisposeOVString(&text);
    }
}

// One text is written up front and read again in every pass, each time into an empty molecule,
// because Scene(0) inserts no atoms. Only ReadStructure runs with the clock on.
void BM_ReadText(benchmark::State& state) {
    Scene scene(static_cast<size_t>(state.range(0)));
    int count = 0;
    linkSet2(scene.molecule->main, &count);
    OVString* text = nullptr;
    SaveStructure(&text, scene.molecule->main, 0);
    for (auto _ : state) {
        state.PauseTiming();
        Scene* target = new Scene(0);
        state.ResumeTiming();
        int hessian = 0;
        ReadStructure(GetOVStringBuffer(text), target->molecule->main, &hessian);
        state.PauseTiming();
        delete target;
        state.ResumeTiming();
    }
    DisposeOVString(&text);
}

}  // namespace

BENCHMARK(BM_Perception)->Arg(1000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteText)->Arg(1000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadText)->Arg(1000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
