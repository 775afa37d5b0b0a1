// Frames of the molecule view at 800 x 600 (OSMesa software rendering): the
// 1,000-atom ball-and-spoke scene of the AGL layer's FrameBench drawn
// through the view at full detail, and the 9,776-atom protein (6c83 with
// hydrogens) in wireframe, ball-and-spoke and ribbons. Each scene runs in
// two kinds of view (the last argument):
//   0  off-screen, as pictures are drawn: no depth buffer, display lists;
//   1  in a window, as the views of windows draw on screen: a depth
//      buffer, batched pieces at the detail their size needs.
// The protein also fitted to an 800 x 540 window view, as the main window
// first shows it. Each frame turns the molecule by one degree. Set
// LP_NUM_THREADS to measure with fewer rasteriser threads; `CPU` is the
// drawing thread's.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "CLMacGUI/MacGLX/OpenGL/GLXPick.h"
#include "CLMacGUI/MacGLX/OpenGL/SceneLayout.h"
#include "CLMacGUI/MacGLX/OpenGL/bench/FrameBenchScene.h"
#include "CLMacGUI/MacGLX/OpenGL/tests/ViewScene.h"
#include "CLMacGUI/model/VectorMath.h"
#include "platform/cf/CFPreferences.h"

namespace {

constexpr int kWidth = 800, kHeight = 600;

// Preferences the model reads go to a folder of the run's own.
const bool kPrivatePreferences = [] {
    static char folder[] = "/tmp/ov_view_bench.XXXXXX";
    if (mkdtemp(folder)) setenv("XDG_CONFIG_HOME", folder, 1);
    OVPreferencesResetCache();
    return true;
}();

void TurnOneDegree(GLXViewRec* record) {
    float turn[16], product[16];
    V_RotateAxis4(turn, static_cast<float>(M_PI / 180), 'y');
    V_MultMat4(record->rotation, turn, product);
    std::memcpy(record->rotation, product, sizeof product);
}

void RunFrames(benchmark::State& state, ViewScene& scene) {
    scene.glx->redrawLevel = 2;
    scene.draw();  // chooses the procedures once
    for (auto _ : state) {
        TurnOneDegree(scene.view->record);
        scene.draw();
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["atoms"] = scene.molecule->main->centreCount;
    state.counters["bonds"] = scene.molecule->main->linkCount;
}

// Opens the view of the kind the benchmark's last argument names.
int OpenView(ViewScene& scene, const benchmark::State& state, int argument) {
    return state.range(argument) ? scene.openInWindow(kWidth, kHeight) : scene.open(kWidth, kHeight);
}

void BM_ViewBallAndSpokeFrame(benchmark::State& state) {
    ViewScene scene;
    if (OpenView(scene, state, 0) != 0) {
        state.SkipWithError("no view");
        return;
    }
    AddFrameBenchMolecule(scene.molecule);
    scene.setModel(3);
    scene.glx->scale = 0.7f;
    RunFrames(state, scene);
    scene.close();
}
BENCHMARK(BM_ViewBallAndSpokeFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_ViewProteinFrame(benchmark::State& state) {
    ViewScene scene;
    const std::string path = std::string(OV_SOURCE_DIR) + "/CLMacGUI/MacGLX/OpenGL/bench/data/protein.mol3d";
    const bool ribbons = state.range(0) == 6;
    if (OpenView(scene, state, 1) != 0 || !scene.load(path, ribbons ? 5 : static_cast<int>(state.range(0))) ||
        scene.loadPeptides(path) <= 0) {
        state.SkipWithError("no protein");
        return;
    }
    if (ribbons) scene.molecule->main->ribbonWord |= 0x1;
    scene.glx->scale = 0.25f;
    RunFrames(state, scene);
    scene.close();
}
// Wireframe (0), ball-and-spoke (3) and ribbons alone (6: atoms hidden),
// each off-screen and in a window.
BENCHMARK(BM_ViewProteinFrame)
    ->ArgsProduct({{0, 3, 6}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

// The protein as the main window shows it when opened: an 800 x 540 view
// in a window, the scene fitted to the view, in wireframe (0),
// ball-and-spoke (3) and space filling (4), at the redraw level of a drag.
void BM_ViewProteinFittedFrame(benchmark::State& state) {
    ViewScene scene;
    const std::string path = std::string(OV_SOURCE_DIR) + "/CLMacGUI/MacGLX/OpenGL/bench/data/protein.mol3d";
    if (scene.openInWindow(800, 540) != 0 || !scene.load(path, int(state.range(0)))) {
        state.SkipWithError("no protein");
        return;
    }
    CenterNewMoleculeInGLX(scene.molecule, scene.glx, kSceneFitAll);
    RunFrames(state, scene);
    scene.close();
}
BENCHMARK(BM_ViewProteinFittedFrame)->Arg(0)->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// One click pick at the view's centre on the same scenes as the frames
// above (the pick should cost at most about two frames).
void RunPicks(benchmark::State& state, ViewScene& scene) {
    scene.glx->redrawLevel = 2;
    scene.draw();  // chooses the pick procedures
    const Point centre{int16_t(kHeight / 2), int16_t(kWidth / 2)};
    int hits = 0;
    for (auto _ : state) hits += pickMolecule(scene.view, centre, 0)->status == kPickHit;
    state.counters["hit"] = hits > 0;
    state.counters["atoms"] = scene.molecule->main->centreCount;
}

void BM_ViewBallAndSpokePick(benchmark::State& state) {
    ViewScene scene;
    if (OpenView(scene, state, 0) != 0) {
        state.SkipWithError("no view");
        return;
    }
    AddFrameBenchMolecule(scene.molecule);
    scene.setModel(3);
    scene.glx->scale = 0.7f;
    RunPicks(state, scene);
    scene.close();
}
BENCHMARK(BM_ViewBallAndSpokePick)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_ViewProteinPick(benchmark::State& state) {
    ViewScene scene;
    const std::string path = std::string(OV_SOURCE_DIR) + "/CLMacGUI/MacGLX/OpenGL/bench/data/protein.mol3d";
    if (OpenView(scene, state, 0) != 0 || !scene.load(path, 3)) {
        state.SkipWithError("no protein");
        return;
    }
    scene.glx->scale = 0.25f;
    RunPicks(state, scene);
    scene.close();
}
BENCHMARK(BM_ViewProteinPick)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
