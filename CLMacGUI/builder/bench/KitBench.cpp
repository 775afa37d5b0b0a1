// The model kit on a 1,000-atom molecule (the FrameBench scene of the AGL
// layer): its 3-D preview redrawn at the kit's size (220 x 102, in a
// window view on OSMesa) beside the main view's drawing of the same
// molecule at the same size; and one add of a phenyl ring, or of an sp3
// carbon, to a free valence of the molecule through the add operation (its
// undo is untimed).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "CLMacGUI/MacGLX/OpenGL/bench/FrameBenchScene.h"
#include "CLMacGUI/MacGLX/OpenGL/tests/ViewScene.h"
#include "CLMacGUI/builder/BuilderAdd.h"
#include "CLMacGUI/builder/FragmentTables.h"
#include "CLMacGUI/builder/ModelKitState.h"
#include "CLMacGUI/model/Undo.h"
#include "platform/cf/CFPreferences.h"

namespace {

constexpr int kWidth = 220, kHeight = 102;

// Preferences the model reads go to a folder of the run's own.
const bool kPrivatePreferences = [] {
    static char folder[] = "/tmp/ov_kit_bench.XXXXXX";
    if (mkdtemp(folder)) setenv("XDG_CONFIG_HOME", folder, 1);
    OVPreferencesResetCache();
    return true;
}();

void Redraw(benchmark::State& state, void (*redraw)(_glx*)) {
    ViewScene scene;
    if (scene.openInWindow(kWidth, kHeight) != 0) {
        state.SkipWithError("no view");
        return;
    }
    AddFrameBenchMolecule(scene.molecule);
    verifyFragments(scene.molecule);
    boundMolecule(scene.molecule);
    scene.glx->scale = 0.3f;
    scene.glx->redrawProc = redraw;
    scene.glx->redrawLevel = 2;
    scene.draw();
    for (auto _ : state) {
        scene.molecule->main->changed = 1;
        scene.draw();
        glFinish();  // the frame is drawn, not only queued
    }
    state.counters["atoms"] = scene.molecule->main->centreCount;
    scene.close();
}

void BM_KitPreviewRedraw(benchmark::State& state) { Redraw(state, OGLDrawModelKitModel); }
BENCHMARK(BM_KitPreviewRedraw)->Unit(benchmark::kMillisecond);

void BM_MainViewRedrawSameSize(benchmark::State& state) { Redraw(state, OGLDrawModel); }
BENCHMARK(BM_MainViewRedrawSameSize)->Unit(benchmark::kMillisecond);

// The first free valence of the molecule.
_Center* FreeValence(_Molecule* m) {
    for (int32_t i = 0; i < m->main->centreCount; ++i)
        if (m->main->centres[i]->flags & kCenterFreeValence) return m->main->centres[i];
    return nullptr;
}

// One add to a free valence of the 1,000-atom molecule, as a click on it
// with the kit at level 1 (the Sybyl atom type or ring given); the add's
// undo restores the molecule between iterations, untimed.
void AddTo1000Atoms(benchmark::State& state, int atomType, int ring) {
    ViewScene scene;
    if (scene.open(kWidth, kHeight) != 0) {
        state.SkipWithError("no view");
        return;
    }
    setFragments();
    ResetModelKitState();
    gModelKit.level = 1;
    gModelKit.atomType = atomType;
    gModelKit.ring = ring;
    _Molecule* m = scene.molecule;
    AddFrameBenchMolecule(m);
    // A methyl radical beside the scene: its free valence takes the add.
    _Center* c = insertAtom(m, nullptr, 6, kGeometryTetrahedral, 0, 12, 0, 0);
    _Center* h = insertAtom(m, nullptr, 1, kGeometryTerminal, 1, 13.1, 0, 0);
    insertLink(m, c, h, 1);
    verifyFragments(m);
    const int32_t atoms = m->main->centreCount;
    for (auto _ : state) {
        _Center* valence = FreeValence(m);
        if (!valence || BuilderAdd(m, PickRecord{kPickAtom, valence, nullptr}, nullptr, 0) != 1) {
            state.SkipWithError("nothing was added");
            break;
        }
        state.PauseTiming();
        UndoStructure(m);
        state.ResumeTiming();
    }
    state.counters["atoms"] = atoms;
    scene.close();
}

void BM_AddPhenylTo1000Atoms(benchmark::State& state) { AddTo1000Atoms(state, 0, 7); }
BENCHMARK(BM_AddPhenylTo1000Atoms)->Unit(benchmark::kMillisecond);

// The sp3 carbon (Sybyl type 1, "C.3").
void BM_AddSp3CarbonTo1000Atoms(benchmark::State& state) { AddTo1000Atoms(state, 1, 0); }
BENCHMARK(BM_AddSp3CarbonTo1000Atoms)->Unit(benchmark::kMillisecond);

}  // namespace
