// A broadened spectrum of 10,000 lines (a large molecule's modes or a
// combined list of spectra), as a plot draws it on every frame of the view:
//   BM_BroadenedLine10000Lines  the 4000-point Lorentzian line alone;
//   BM_DrawSpectrum10000Lines   the whole plot (axes, labels and the line)
//                               in a 640 x 480 off-screen view (OSMesa).
// The peer is numpy's vectorised sum of the same lines, timed by
// tools/properties/time_broadening.py.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "CLMacGUI/MacGLX/OpenGL/tests/ViewScene.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/properties/Plot.h"
#include "CLMacGUI/properties/PlotCurve.h"
#include "CLMacGUI/MacGLX/OpenGL/PlotDraw.h"
#include "CLMacGUI/model/Properties.h"
#include "CLMacGUI/documents/DocumentFiles.h"

namespace {

constexpr int kLines = 10000;

// Centres spread over 400-4000 and heights 1-100, as in the peer's script.
void makeLines(std::vector<double>* centres, std::vector<double>* heights) {
    centres->resize(kLines);
    heights->resize(kLines);
    for (int i = 0; i < kLines; ++i) {
        (*centres)[i] = 400 + 0.36 * i;
        (*heights)[i] = 1 + (i * 37) % 100;
    }
}

void BM_BroadenedLine10000Lines(benchmark::State& state) {
    PlotAxis x;
    PlotAxisInit(&x, nullptr);
    x.mapScale = 1;
    x.from = 400;
    x.to = 4000;
    PlotAxis* y = PlotAxisNew(nullptr);
    y->mapScale = 1;
    y->from = 0;
    PlotCurve* curve = PlotCurveNew(y, nullptr);
    curve->fit = kFitLorentzian;
    curve->fullWidthHalfHeight = 20;
    std::vector<double> centres, heights, errors(kLines, 1.0);
    makeLines(&centres, &heights);
    std::vector<PlotStrip> strips;
    for (auto _ : state) {
        PlotCurveLine(curve, kLines, centres.data(), heights.data(), errors.data(), &x, &strips);
        benchmark::DoNotOptimize(strips.data());
    }
    PlotCurveDispose(nullptr, curve);
    std::free(curve);
    PlotAxisDispose(nullptr, &x);
}
BENCHMARK(BM_BroadenedLine10000Lines)->Unit(benchmark::kMillisecond);

double* copyOf(const std::vector<double>& values) {
    auto* copy = static_cast<double*>(std::malloc(values.size() * sizeof(double)));
    std::memcpy(copy, values.data(), values.size() * sizeof(double));
    return copy;
}

void BM_DrawSpectrum10000Lines(benchmark::State& state) {
    ViewScene scene;
    if (scene.open(640, 480) != 0) {
        state.SkipWithError("no off-screen view");
        return;
    }
    RegisterListDocumentTypes();
    _DocInfo* doc = nullptr;
    _MoleculeList* list = nullptr;
    NewDocument(&doc, 'Olst', nullptr);
    addMoleculeList(&list, doc, scene.pools);
    addMoleculeToList(scene.molecule, list);
    scene.view->list = list;
    list->current = 0;
    scene.glx->displayFlags |= kGLXPlots;
    std::vector<double> centres, heights;
    makeLines(&centres, &heights);
    propDeclareValue(&scene.molecule->properties, "WAVENUMBER", kLines, 1, copyOf(centres));
    propDeclareValue(&scene.molecule->properties, "ABSORBANCE", kLines, 1, copyOf(heights));
    NPlot* plot = PlotAdd(list);
    SetOVString(&plot->xAxis->data.title, "WAVENUMBER");
    plot->xAxis->from = 400;
    plot->xAxis->to = 4000;
    PlotAxis* y = PlotAxisNew(&plot->colorHints);
    SetOVString(&y->data.title, "ABSORBANCE");
    PlotCurve* curve = PlotAddCurve(plot, y);
    curve->fit = kFitLorentzian;
    curve->fullWidthHalfHeight = 20;
    curve->marker = 0;
    curve->sphere = 0;
    scene.draw();  // loads the data, limits and labels once
    for (auto _ : state) scene.draw();
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    list->count = 0;  // the scene owns its molecule
    DisposeDocument(&doc);
    scene.view->list = nullptr;
    scene.close();
}
BENCHMARK(BM_DrawSpectrum10000Lines)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
