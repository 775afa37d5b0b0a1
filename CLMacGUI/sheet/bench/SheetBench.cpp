// SpreadsheetRecalcAllCells on 1,000 molecules by 20 columns, and each
// column alone, so that per-column costs can be recorded. The first CPK
// area computation happens in the set-up, not in the timed loop.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/Properties.h"
#include "CLMacGUI/sheet/LWGrid.h"
#include "CLMacGUI/sheet/Sheet.h"
#include "CLMacGUI/sheet/Spreadsheet.h"
#include "CLMacGUI/documents/DocumentFiles.h"

namespace {

// Times the recalculation of a sheet built from synthetic molecules, as a whole and column by
// column. Each pair here is a column title and its rule; rules may name other columns by title, so
// every sheet holds all 20 columns even when one is timed. BenchSheet builds document, list,
// molecules, window and grid outside the timed loops and takes them down in its destructor.
// BM_RecalcAllCells runs over the full sheet, while BM_Column updates the cells of grid column 1
// one at a time.
const char* const kColumns[][2] = {
    {"E", "=@ENERGY"},
    {"Homo", "=@HOMO"},
    {"Lumo1", "=@LUMO(1)"},
    {"Dip", "=@PROP(DIPOLE_X)"},
    {"QO", "=@MULLIKEN(O2)"},
    {"QC", "=@ELECTROSTATIC(C1)"},
    {"D", "=@DISTANCE(C1,O2)"},
    {"A", "=@ANGLE(C1,O2,H3)"},
    {"T", "=@DIHEDRAL(H4,C1,O2,H3)"},
    {"W", "=@WEIGHT"},
    {"Ek", "=E*@HART2KCAL"},
    {"Gap", "=(Lumo1-Homo)*@HART2EV"},
    {"B", "=@BOLTZDIST"},
    {"Prev", "=@REF(@ROW-(@ROW>1),E)"},
    {"Cpk", "=@CPKAREA"},
    {"Rel", "=(E-@REF(1,E))*@HART2KJ"},
    {"Cmp", "=E<@REF(1,E)"},
    {"DA", "=D*@COS(A)"},
    {"Sq", "=@SQRT(@ABS(T))"},
    {"Mix", "=Ek/W+QO*QC"},
};
constexpr int kColumnCount = 20;
constexpr int kMolecules = 1000;

// Gives each property value a heap block of its own; the fixture does not free these after passing
// them to propDeclareValue.
double* One(double v) {
  double* p = static_cast<double*>(std::malloc(sizeof(double)));
  *p = v;
  return p;
}

struct BenchSheet {
  MolEntityPools* pools = nullptr;
  _DocInfo* doc = nullptr;
  _MoleculeList* list = nullptr;
  WindowRef window = nullptr;
  SpreadsheetRec* sheet = nullptr;

  BenchSheet(int firstColumn, int columns) {
    RegisterListDocumentTypes();
    pools = initMolEntityPools();
    NewDocument(&doc, 'Olst', nullptr);
    addMoleculeList(&list, doc, pools);
    for (int i = 0; i < kMolecules; ++i) {
      _Molecule* m = NewListMolecule(list, pools, nullptr);
      // The energies repeat every 37 molecules, from -1.0 down to -1.0036, so molecules 0 and 37
      // tie.
      if (_Energy* e = NewEnergy(m)) e->energy = -1.0 - 1e-4 * (i % 37);
      propDeclareValue(&m->properties, "E_HOMO", 1, 1, One(-0.35));
      propDeclareValue(&m->properties, "HOMO_N", 1, 1, One(3));
      double* mo = static_cast<double*>(std::malloc(6 * sizeof(double)));
      // Fills in -1.0, -0.7, -0.4, -0.1, 0.2 and 0.5.
      for (int k = 0; k < 6; ++k) mo[k] = -1.0 + 0.3 * k;
      propDeclareValue(&m->properties, "MO_ENERGY", 6, 1, mo);
      propDeclareValue(&m->properties, "DIPOLE_X", 1, 1, One(1.5));
      _Center* c1 = insertAtom(m, nullptr, 6, 4, 0, 0, 0, 0);
      // The oxygen moves with the index, from x = 1.2 to 2.199, so the geometry columns differ
      // from row to row.
      _Center* o2 = insertAtom(m, nullptr, 8, 4, 0, 1.2 + 1e-3 * i, 0, 0);
      _Center* h3 = insertAtom(m, nullptr, 1, 1, 0, 1.5, 0.9, 0);
      _Center* h4 = insertAtom(m, nullptr, 1, 1, 0, -0.3, -0.9, 0.5);
      SetCenterLabel(m, c1, "C1");
      SetCenterLabel(m, o2, "O2");
      SetCenterLabel(m, h3, "H3");
      SetCenterLabel(m, h4, "H4");
      addChargeProperty(o2, -0.4, kChargeMulliken);
      addChargeProperty(c1, 0.2, kChargeESP);
    }
    // The timed columns go in first, which is why BM_Column finds its column at grid column 1. For
    // column 10 the order is Ek, then entries 0 to 9, then 11 to 19. With the full range the
    // second loop adds nothing.
    for (int c = firstColumn; c < firstColumn + columns; ++c) AddListCell(&list->columnCells, kColumns[c][0], kColumns[c][1]);
    // The columns a rule reads through labels, when they are not timed.
    for (int c = 0; c < kColumnCount; ++c) {
      if (c < firstColumn || c >= firstColumn + columns) AddListCell(&list->columnCells, kColumns[c][0], kColumns[c][1]);
    }
    // These rows read E and Gap over the whole sheet and would add rows to the single-column runs,
    // whose per-cell figure counts molecules only.
    if (columns == kColumnCount) {
      AddListCell(&list->customRowCells, "Avg", "=@AVG(E)");
      AddListCell(&list->customRowCells, "Sd", "=@STDEV(E)");
      AddListCell(&list->customRowCells, "Max", "=@MAX(Gap)");
    }
    Rect wb = {40, 40, 440, 640};
    CreateNewWindow(kDocumentWindowClass, 0, &wb, &window);
    addSpreadsheet(&sheet);
    sheet->list = list;
    sheet->grid = SpreadsheetNewGrid(window, list->count);
    sheet->grid->refCon = list;
    // List and grid must be set by now, since the fill is given nothing but the sheet.
    SpreadsheetFillFromList(sheet);  // computes and stores the CPK areas once
  }
  ~BenchSheet() {
    // The grid goes first, while the sheet still owns the pool its cell records lie in and before
    // freeSpreadsheet clears the pointer. The document goes before the entity pools its molecules
    // were made from.
    SpreadsheetDisposeGrid(sheet->grid);
    freeSpreadsheet(&sheet);
    DisposeWindow(window);
    DisposeDocument(&doc);
    freeMolEntityPools(pools);
  }
};

// The whole sheet: 20 timed columns of 1,000 rows, plus three custom rows.
void BM_RecalcAllCells(benchmark::State& state) {
  BenchSheet bench(0, kColumnCount);
  for (auto _ : state) SpreadsheetRecalcAllCells(bench.sheet, bench.list);
  // Leaves out the title row and the legend column: 1,003 rows by 20 columns make 20,060 cells.
  const double cells = static_cast<double>(bench.sheet->grid->rowCount - 1) * (bench.sheet->grid->colCount - 1);
  state.counters["cells"] = cells;
  // The rate is scaled by the iterations and then inverted, which gives seconds per cell: 20,060
  // cells in 10 ms show as about 0.5 microseconds.
  state.counters["per_cell"] = benchmark::Counter(cells, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RecalcAllCells)->Unit(benchmark::kMillisecond);

// One column's 1,000 cells (column 1 of a sheet whose other columns are
// there for the labels it reads).
void BM_Column(benchmark::State& state) {
  const int column = static_cast<int>(state.range(0));
  BenchSheet bench(column, 1);
  LWRec* grid = bench.sheet->grid;
  for (auto _ : state) {
    // Starts below the title row; a single-column sheet has no custom rows, so the loop covers
    // just the molecules.
    for (int32_t r = 1; r < grid->rowCount; ++r) {
      SSCellRec* cell = SheetCell(grid, LWCell(r, 1));
      SpreadsheetUpdateCell(bench.list, grid, LWCell(r, 1), cell);
    }
  }
  state.SetLabel(kColumns[column][0]);
  state.counters["per_cell"] =
      benchmark::Counter(kMolecules, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
// DenseRange includes both ends, so this registers one run for each index from 0 to 19.
BENCHMARK(BM_Column)->DenseRange(0, kColumnCount - 1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
