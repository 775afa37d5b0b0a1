// The spreadsheet window of a 10,000-molecule list: opening it (window,
// grid, cells, first draw), one page of scrolling with its redraw, and the
// recomputation of 10,000 x 5 formula cells. Targets: first draw under
// 100 ms, a scroll step under 16 ms.
#include <benchmark/benchmark.h>

#include <string>

#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/sheet/LWGrid.h"
#include "CLMacGUI/sheet/Sheet.h"
#include "CLMacGUI/sheet/Spreadsheet.h"
#include "CLMacGUI/sheet/windows/SheetWindow.h"
#include "CLMacGUI/shell/DocWindows.h"
#include "CLMacGUI/shell/Documents.h"
#include "platform/cf/CFBundle.h"

namespace {

constexpr int kMolecules = 10000;

const char* const kColumns[][2] = {
    {"E", "=@ENERGY"}, {"Ek", "=E*@HART2KCAL"}, {"Rel", "=(E-@REF(1,E))*@HART2KJ"}, {"Sq", "=@SQRT(@ABS(E))"},
    {"Mix", "=Ek/2+Sq*3"},
};

// One list for the whole run: making 10,000 molecules is not what is timed.
struct BenchList {
  MolEntityPools* pools = nullptr;
  _DocInfo* doc = nullptr;
  _MoleculeList* list = nullptr;
  _glx glx{};
  BenchList() {
    OVSetMainBundlePath(OV_BUNDLE_DIR);
    RegisterListDocumentTypes();
    InstallShellDocumentTypes();  // the 'Sprd' document of the sheet
    pools = initMolEntityPools();
    NewDocument(&doc, 'Olst', nullptr);
    addMoleculeList(&list, doc, pools);
    for (int i = 0; i < kMolecules; ++i) {
      _Molecule* m = NewListMolecule(list, pools, nullptr);
      MoleculeSetName(m, list, ("mol" + std::to_string(i + 1)).c_str());
      if (_Energy* e = NewEnergy(m)) e->energy = -1.0 - 1e-4 * (i % 37);
    }
    for (const auto& c : kColumns) AddListCell(&list->columnCells, c[0], c[1]);
    glx.pools = pools;
    glx.isMain = 1;
    gGLXArray[0] = &glx;
    list->molecules[0]->view->glx = &glx;
    setCurrentMoleculeView(list->molecules[0]->view);
  }
};

BenchList& List() {
  static BenchList* list = new BenchList();  // kept to the end of the run
  return *list;
}

void CloseSheet(_MoleculeList* list) {
  if (WindowRef w = SpreadsheetWindowForList(list)) DisposeDocumentWindow(w);
}

void BM_OpenAndDrawSheet(benchmark::State& state) {
  BenchList& b = List();
  for (auto _ : state) {
    if (ShowSpreadsheet(b.list->molecules[0]->view) != noErr || SpreadsheetGridOfList(b.list) == nullptr) {
      state.SkipWithError("the sheet did not open");
      break;
    }
    state.PauseTiming();
    CloseSheet(b.list);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_OpenAndDrawSheet)->Unit(benchmark::kMillisecond);

void BM_ScrollOnePage(benchmark::State& state) {
  BenchList& b = List();
  ShowSpreadsheet(b.list->molecules[0]->view);
  LWRec* grid = SpreadsheetGridOfList(b.list);
  bool down = true;
  for (auto _ : state) {
    const int32_t before = grid->scrollRow;
    LWHandleScroll(grid, grid->vScroll, down ? kControlPageDownPart : kControlPageUpPart);
    if (grid->scrollRow == before) down = !down;  // turned at either end
  }
  CloseSheet(b.list);
}
BENCHMARK(BM_ScrollOnePage)->Unit(benchmark::kMicrosecond);

void BM_RecalcFormulaCells(benchmark::State& state) {
  BenchList& b = List();
  ShowSpreadsheet(b.list->molecules[0]->view);
  SpreadsheetRec* sheet = SpreadsheetOfList(b.list);
  LWSetDrawingMode(sheet->grid, false);  // the evaluation alone
  for (auto _ : state) SpreadsheetRecalcAllCells(sheet, b.list);
  state.counters["cells"] = double(kMolecules) * 5;
  CloseSheet(b.list);
}
BENCHMARK(BM_RecalcFormulaCells)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
