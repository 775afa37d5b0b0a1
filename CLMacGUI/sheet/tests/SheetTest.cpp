// The spreadsheet model: building from the list, recomputing, rows and
// columns, sorting, drag reorders, deleting molecules and the undo text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/model/Undo.h"
#include "CLMacGUI/properties/PlotAxis.h"
#include "CLMacGUI/model/Properties.h"
#include "CLMacGUI/properties/Regression.h"
#include "CLMacGUI/sheet/LWGrid.h"
#include "CLMacGUI/sheet/Sheet.h"
#include "CLMacGUI/sheet/Spreadsheet.h"
#include "CLMacGUI/sheet/tests/SheetFixture.h"

namespace {

class SheetModel : public SheetFixture {
 protected:
  void SetUp() override {
    SheetFixture::SetUp();
    const double energies[] = {-1.0, -1.001, 0, -0.999, -1.002};
    for (int i = 1; i <= 5; ++i) {
      if (i != 3) SetEnergy(i, energies[i - 1]);
    }
    AddListCell(&list->columnCells, "E", "=@ENERGY");
    AddListCell(&list->columnCells, "Name~x", "");
    AddListCell(&list->customRowCells, "Avg", "=@AVG(E)");
    AddCachedCell(&mol(2)->cells, "Name~x", "=7");
    Rect wb = {40, 40, 440, 640};
    ASSERT_EQ(CreateNewWindow(kDocumentWindowClass, 0, &wb, &window), noErr);
    ASSERT_EQ(addSpreadsheet(&sheet), 0);
    sheet->list = list;
    sheet->grid = SpreadsheetNewGrid(window, list->count);
    ASSERT_NE(sheet->grid, nullptr);
    sheet->grid->refCon = list;
    SpreadsheetFillFromList(sheet);
  }
  void TearDown() override {
    SpreadsheetDisposeGrid(sheet->grid);
    freeSpreadsheet(&sheet);
    DisposeWindow(window);
    SheetFixture::TearDown();
  }
  SSCellRec* Cell(int r, int c) { return SheetCell(sheet->grid, LWCell(r, c)); }
  std::string Shown(int r, int c) {
    const SSCellRec* cell = Cell(r, c);
    return cell != nullptr && cell->display != nullptr ? cell->display : "(none)";
  }
  std::string Order() {
    std::string s;
    for (int r = 1; r < sheet->grid->rowCount; ++r) {
      const SSCellRec* l = Cell(r, 0);
      s += (l != nullptr && l->name != nullptr ? l->name : "-");
      s += ' ';
    }
    return s;
  }
  std::string ListOrder() {
    std::string s;
    for (int i = 0; i < list->count; ++i) s += std::string(list->molecules[i]->name) + ' ';
    return s;
  }
  WindowRef window = nullptr;
  SpreadsheetRec* sheet = nullptr;
};

TEST_F(SheetModel, FilledFromTheList) {
  LWRec* g = sheet->grid;
  EXPECT_EQ(g->rowCount, 7);  // title, five molecules, one custom row
  EXPECT_EQ(g->colCount, 3);
  EXPECT_EQ(Shown(0, 0), "Name");
  EXPECT_STREQ(Cell(0, 0)->name, "Molecule");
  EXPECT_EQ(Order(), "M1 M2 M3 M4 M5 Avg ");
  EXPECT_EQ(LWGetCellData(g, LWCell(0, 1))->kind, kSheetTitleKind);
  EXPECT_EQ(LWGetCellData(g, LWCell(2, 0))->kind, kSheetLegendKind);
  EXPECT_EQ(Cell(2, 1)->molecule, mol(2));
  EXPECT_EQ(Shown(1, 1), "-1.00000000");
  EXPECT_EQ(Shown(3, 1), "Pending");
  EXPECT_EQ(Shown(6, 1), "-1.00050000");
  EXPECT_STREQ(Cell(2, 2)->rule, "=7");  // the molecule's own cell became its row's rule
  EXPECT_EQ(Shown(2, 2), "7.00000000");
  EXPECT_EQ(mol(2)->cells, nullptr);
  EXPECT_TRUE(Cell(1, 1)->flags & kCellRowLocal);
  EXPECT_FALSE(Cell(6, 1)->flags & kCellRowLocal);
}

TEST_F(SheetModel, UpdatesFollowChanges) {
  // A new energy for M3: its row-local cell and every cell reading other rows.
  SetEnergy(3, -1.0005);
  const int evaluated = SpreadsheetUpdate(sheet, mol(3));
  EXPECT_EQ(Shown(3, 1), "-1.00050000");
  EXPECT_EQ(Shown(6, 1), "-1.00050000");  // the average now over five
  EXPECT_LT(evaluated, 15);
  EXPECT_EQ(Shown(1, 1), "-1.00000000");
  // Formulas shown, then values again.
  SpreadsheetShowCellFormula(sheet->grid, LWCell(0, 1));
  EXPECT_EQ(Shown(0, 1), "\"E\"=@ENERGY");
  SpreadsheetShowCellFormula(sheet->grid, LWCell(6, 0));
  EXPECT_EQ(Shown(6, 0), "\"Avg\"=@AVG(E)");
  SpreadsheetShowCellValue(sheet->grid, LWCell(6, 0));
  EXPECT_EQ(Shown(6, 0), "Avg");
  // A typed rule that does not parse shows its own text.
  CellSetRule(Cell(1, 2), "=1+*");
  SpreadsheetRecalcAllCells(sheet, list);
  EXPECT_EQ(Shown(1, 2), "=1+*");
}

TEST_F(SheetModel, PlotVectorsReadColumns) {
  PlotVector vector;
  PlotVectorInit(&vector);
  ASSERT_EQ(SetOVString(&vector.title, "e"), 0);
  PlotVectorLoadData(&vector, list);
  ASSERT_EQ(vector.count, 5);
  EXPECT_DOUBLE_EQ(vector.values[1], -1.001);
  EXPECT_TRUE(propIsNoValue(vector.values[2]));  // pending
  PlotVectorDispose(&vector);
}

TEST_F(SheetModel, RowsAndColumns) {
  _Molecule* m6 = NewListMolecule(list, pools, nullptr);
  ASSERT_NE(m6, nullptr);
  MoleculeSetName(m6, list, "M6");
  SpreadsheetAddRow(sheet, m6, nullptr, nullptr, 1);
  EXPECT_EQ(Order(), "M1 M2 M3 M4 M5 M6 Avg ");  // above the custom rows
  SpreadsheetAddRow(sheet, nullptr, nullptr, "\"Max E\"=@MAX(E)", 0);
  EXPECT_EQ(Order(), "M1 M2 M3 M4 M5 M6 Avg Max E ");
  EXPECT_STREQ(Cell(8, 0)->rule, "=@MAX(E)");
  SpreadsheetAddColumn(sheet, nullptr, "\"Electrostatic($)\"=@ELECTROSTATIC($)", 1);
  EXPECT_STREQ(Cell(0, 3)->name, "Electrostatic($)");
  EXPECT_STREQ(Cell(0, 3)->rule, "=@ELECTROSTATIC($)");
  EXPECT_STREQ(Cell(4, 3)->name, "Electrostatic($)");
  EXPECT_EQ(Cell(4, 3)->molecule, mol(4));
  EXPECT_EQ(FindColumnByName(sheet->grid, "electrostatic($)  ").h, 3);
  EXPECT_EQ(titleGetIndexByName(list, "E"), 1);
  EXPECT_STREQ(titleGetRuleByName(list, "e"), "=@ENERGY");
  SpreadsheetDeleteColumn(sheet, 3);
  EXPECT_EQ(sheet->grid->colCount, 3);
  DeleteSpreadsheetMoleculeRow(list, mol(2));
  EXPECT_EQ(Order(), "M1 M3 M4 M5 M6 Avg Max E ");
  EXPECT_EQ(Cell(2, 1)->point.v, 2);
}

TEST_F(SheetModel, SortOrder) {
  // Texts: nothing, error texts, words, numbers.
  SSCellRec a{}, b{};
  struct Case {
    const char* x;
    const char* y;
    int order;
  } cases[] = {{nullptr, "Pending", -1}, {"Pending", "abc", -1}, {"label?", "Pending", 0}, {"abc", "1.00000000", -1},
               {"1.00000000", "-2.00000000", 1}, {"abc", "ABD", -1}, {"1", "2", -1}, {" ", "", 0}};
  for (const Case& c : cases) {
    a.display = const_cast<char*>(c.x);
    b.display = const_cast<char*>(c.y);
    EXPECT_EQ(SpreadsheetCompareCellValues(&a, &b), c.order) << (c.x ? c.x : "null") << " vs " << c.y;
    EXPECT_EQ(SpreadsheetCompareCellValues(&b, &a), -c.order);
  }
  SpreadsheetSortByColumn(sheet, LWCell(0, 1), 1);
  EXPECT_EQ(Order(), "M3 M5 M2 M1 M4 Avg ");
  EXPECT_EQ(ListOrder(), "M3 M5 M2 M1 M4 ");
  EXPECT_EQ(Shown(2, 1), "-1.00200000");
  SpreadsheetSortByColumn(sheet, LWCell(0, 1), -1);
  EXPECT_EQ(Order(), "M4 M1 M2 M5 M3 Avg ");
  SpreadsheetSortByColumn(sheet, LWCell(0, 0), 1);  // by name
  EXPECT_EQ(Order(), "M1 M2 M3 M4 M5 Avg ");
}

// A sort is one undo step of its own: undone, the old order is back.
TEST_F(SheetModel, SortIsUndoable) {
  SpreadsheetSortByColumn(sheet, LWCell(0, 1), 1);
  EXPECT_STREQ(ListUndoTitle(list), "Undo Sort");
  ASSERT_EQ(Order(), "M3 M5 M2 M1 M4 Avg ");
  ASSERT_EQ(UndoList(list), 0);
  EXPECT_EQ(Order(), "M1 M2 M3 M4 M5 Avg ");
  EXPECT_STREQ(ListUndoTitle(list), "Redo Sort");
}

TEST_F(SheetModel, DragReorders) {
  const SpreadsheetDragRec rows[] = {{sheet->grid, LWCell(2, 0)}, {sheet->grid, LWCell(3, 0)}};
  EXPECT_EQ(SpreadsheetSortByDraggedRows(sheet, LWCell(5, 0), rows, 2), 2);
  EXPECT_EQ(Order(), "M1 M4 M5 M2 M3 Avg ");
  EXPECT_EQ(ListOrder(), "M1 M4 M5 M2 M3 ");
  const SpreadsheetDragRec first[] = {{sheet->grid, LWCell(4, 0)}};
  SpreadsheetSortByDraggedRows(sheet, LWCell(0, 0), first, 1);
  EXPECT_EQ(Order(), "M2 M1 M4 M5 M3 Avg ");
  const SpreadsheetDragRec cols[] = {{sheet->grid, LWCell(0, 2)}};
  EXPECT_EQ(SpreadsheetSortByDraggedCols(sheet, LWCell(0, 1), cols, 1), 1);
  EXPECT_STREQ(Cell(0, 1)->name, "Name~x");
  EXPECT_STREQ(Cell(0, 2)->name, "E");
  EXPECT_EQ(Cell(3, 2)->point.h, 2);
}

TEST_F(SheetModel, DeleteSelectedMolecules) {
  sheet->grid->cells[2][0].flags |= kLWCellSelected;
  sheet->grid->cells[4][0].flags |= kLWCellSelected;
  sheet->grid->cells[1][1].flags |= kLWCellSelected;  // a data cell deletes nothing
  EXPECT_EQ(SpreadsheetHasDeletableRowSelection(sheet), 2);
  EXPECT_EQ(DeleteSelectedListMolecules(sheet), 2);
  EXPECT_EQ(Order(), "M1 M3 M5 Avg ");
  EXPECT_EQ(ListOrder(), "M1 M3 M5 ");
  EXPECT_EQ(list->deletedCount, 2);
  for (int r = 1; r <= 3; ++r) sheet->grid->cells[r][0].flags |= kLWCellSelected;
  EXPECT_EQ(SpreadsheetHasDeletableRowSelection(sheet), 0);  // one must stay
}

TEST_F(SheetModel, UndoTextRoundTrip) {
  LWAdjustRowHeight(sheet->grid, LWCell(2, 0), 30);
  LWAdjustColWidth(sheet->grid, LWCell(0, 1), 120);
  CellSetRule(Cell(6, 2), "=1~2");  // a custom row's own cell rule with a '~'
  sheet->regression = RegObjectNew(list, "Fit1");
  ASSERT_NE(sheet->regression, nullptr);
  ASSERT_NE(RegObjectAddColumn(sheet->regression, &sheet->regression->dependent, "E"), nullptr);
  sheet->regressionCount = 1;
  OVString* saved = nullptr;
  ASSERT_EQ(SaveSpreadsheetToString(sheet, &saved), 0);
  const std::string text = GetOVStringBuffer(saved);
  EXPECT_NE(text.find("Name\\~x~"), std::string::npos) << text;
  EXPECT_NE(text.find("BEGIN_REGRESSION"), std::string::npos);

  SpreadsheetSortByColumn(sheet, LWCell(0, 1), -1);
  SpreadsheetDeleteColumn(sheet, 2);
  ASSERT_EQ(Order(), "M4 M1 M2 M5 M3 Avg ");
  ASSERT_EQ(ReadSpreadsheetFromString(sheet, text.c_str()), 0);
  EXPECT_EQ(Order(), "M1 M2 M3 M4 M5 Avg ");
  EXPECT_EQ(ListOrder(), "M1 M2 M3 M4 M5 ");
  EXPECT_EQ(sheet->grid->colCount, 3);
  EXPECT_STREQ(Cell(0, 2)->name, "Name~x");
  EXPECT_STREQ(Cell(2, 2)->rule, "=7");
  EXPECT_STREQ(Cell(6, 2)->rule, "=1~2");
  EXPECT_STREQ(Cell(6, 0)->rule, "=@AVG(E)");
  EXPECT_EQ(sheet->grid->rowEdges[3] - sheet->grid->rowEdges[2], 30);
  EXPECT_EQ(sheet->grid->colEdges[2] - sheet->grid->colEdges[1], 120);
  EXPECT_EQ(Shown(6, 1), "-1.00050000");
  ASSERT_NE(sheet->regression, nullptr);
  EXPECT_STREQ(sheet->regression->label, "Fit1");
  EXPECT_STREQ(sheet->regression->dependent->title, "E");
  DisposeOVString(&saved);
}

// A molecule that is gone when the text is read: its row keeps its fields
// and becomes a custom row without a legend.
TEST_F(SheetModel, UndoTextWithAStaleMolecule) {
  OVString* saved = nullptr;
  ASSERT_EQ(SaveSpreadsheetToString(sheet, &saved), 0);
  std::string text = GetOVStringBuffer(saved);
  DisposeOVString(&saved);
  // Row 4 (the seventh line: count, size, titles, then one line a row)
  // names a handle that resolves to nothing: its third field.
  size_t at = 0;
  for (int line = 0; line < 6; ++line) at = text.find('\n', at) + 1;
  const size_t shown = text.find('~', at) + 1, from = text.find('~', shown) + 1;
  const size_t to = text.find('~', from);
  char handle[16];
  snprintf(handle, sizeof handle, "%x", SheetMoleculeHandle(mol(4)));
  ASSERT_EQ(text.substr(from, to - from), handle);
  text.replace(from, to - from, "ffffff");
  ASSERT_EQ(ReadSpreadsheetFromString(sheet, text.c_str()), 0);
  EXPECT_EQ(Order(), "M1 M2 M3 M5 - Avg ");
  EXPECT_EQ(Cell(5, 0)->molecule, nullptr);
  EXPECT_STREQ(Cell(2, 2)->rule, "=7");
  // Counts that the text does not hold are refused (a damaged count must
  // not build a huge grid).
  std::string wide = text;
  const size_t second = wide.find('\n') + 1;
  wide.replace(second, wide.find('\n', second) - second, "7~9999~");
  EXPECT_NE(ReadSpreadsheetFromString(sheet, wide.c_str()), 0);
  // Texts that fail the checks change nothing.
  for (const char* bad : {"", "0~1~\n", "5~ffffff~\n7~3~\n", "5~1~\n2~3~\n"}) {
    EXPECT_NE(ReadSpreadsheetFromString(sheet, bad), 0) << bad;
  }
  EXPECT_EQ(Order(), "M1 M2 M3 M5 - Avg ");
}

// A molecule freed and another made in its record is not the molecule its
// handle named: the handle finds nothing, and the new one gets its own.
TEST_F(SheetModel, HandleOfAFreedMoleculeFindsNothing) {
  _Molecule* gone = mol(5);
  const uint32_t handle = SheetMoleculeHandle(gone);
  EXPECT_EQ(SheetMoleculeOfHandle(list, handle), gone);
  DeleteSpreadsheetMoleculeRow(list, gone);
  ASSERT_EQ(DeleteListMolecule(gone, list, 1), 0);
  _Molecule* fresh = NewListMolecule(list, pools, nullptr);
  ASSERT_EQ(fresh, gone) << "the pool hands the same record out again";
  EXPECT_EQ(SheetMoleculeOfHandle(list, handle), nullptr);
  const uint32_t other = SheetMoleculeHandle(fresh);
  EXPECT_NE(other, handle);
  EXPECT_EQ(SheetMoleculeOfHandle(list, other), fresh);
  EXPECT_EQ(SheetLiveMoleculeOfHandle(handle), nullptr);
}

// A sheet adds no second row for a molecule that has one.
TEST_F(SheetModel, OneRowPerMolecule) {
  SpreadsheetAddRow(sheet, mol(3), nullptr, nullptr, 1);
  EXPECT_EQ(Order(), "M1 M2 M3 M4 M5 Avg ");
  EXPECT_EQ(SpreadsheetMoleculeRow(sheet->grid, mol(3)), 3);
  _Molecule* added = NewListMolecule(list, pools, nullptr);
  SpreadsheetAddRow(sheet, added, nullptr, nullptr, 1);
  EXPECT_EQ(Order(), "M1 M2 M3 M4 M5 M6 Avg ");  // after the molecules, before the custom rows
}

// A renamed molecule's legend and the formulas naming it as a whole word
// follow; other words holding the name stay.
TEST_F(SheetModel, RenameReachesLegendAndFormulas) {
  struct Case {
    const char* text;
    const char* want;
  } const cases[] = {
      {"=REF(\"M3\",E)", "=REF(\"Water\",E)"},
      {"=LASTRC( M3 )+M3", "=LASTRC( Water )+Water"},
      {"=M30+AM3+M3x+M3_", "=M30+AM3+M3x+Water_"},
      {"=M3", "=Water"},
      {"no rule", "no rule"},
  };
  for (const Case& c : cases) EXPECT_EQ(ReplaceWholeWord(c.text, "M3", "Water"), c.want) << c.text;
  EXPECT_EQ(ReplaceWholeWord("=M3", "", "x"), "=M3");

  CellSetRule(Cell(0, 2), "=REF(\"M3\",E)");
  CellSetRule(Cell(6, 0), "=@AVG(E)+M3");
  CellSetRule(Cell(1, 1), "=M3");
  ASSERT_EQ(MoleculeSetName(mol(3), list, "Water"), 0);
  SpreadsheetRenameMolecule(sheet, mol(3), "M3");
  EXPECT_EQ(Shown(3, 0), "Water");
  EXPECT_STREQ(Cell(3, 0)->name, "Water");
  EXPECT_STREQ(Cell(0, 2)->rule, "=REF(\"Water\",E)");
  EXPECT_STREQ(Cell(6, 0)->rule, "=@AVG(E)+Water");
  EXPECT_STREQ(Cell(1, 1)->rule, "=Water");
  EXPECT_STREQ(Cell(0, 1)->rule, "=@ENERGY");
}

// A regression read with the list's sheet text becomes the sheet's, and
// the sheet gives it back before the list is saved.
TEST_F(SheetModel, RegressionGoesBetweenListAndSheet) {
  SpreadsheetDisposeGrid(sheet->grid);
  SetOVString(&list->carriedSheetBlocks,
              "BEGIN_PLOT\nx\nEND_PLOT\nBEGIN_REGRESSION\n\"\"Label\"=Fit1\"\n\"\"Dependent\"=E\"\nEND_REGRESSION\n");
  sheet->grid = SpreadsheetNewGrid(window, list->count);
  sheet->grid->refCon = list;
  SpreadsheetFillFromList(sheet);
  ASSERT_NE(sheet->regression, nullptr);
  EXPECT_STREQ(sheet->regression->label, "Fit1");
  EXPECT_STREQ(GetOVStringBuffer(list->carriedSheetBlocks), "BEGIN_PLOT\nx\nEND_PLOT\n");
  SpreadsheetStoreIntoList(list);
  const std::string carried = GetOVStringBuffer(list->carriedSheetBlocks);
  EXPECT_EQ(carried.find("BEGIN_PLOT"), 0u);
  EXPECT_NE(carried.find("BEGIN_REGRESSION\n\"\"Label\"=Fit1\"\n\"\"Dependent\"=E\"\nEND_REGRESSION\n"), std::string::npos) << carried;
  SpreadsheetStoreIntoList(list);  // stored twice, carried once
  EXPECT_EQ(GetOVStringBuffer(list->carriedSheetBlocks), carried);
}

}  // namespace

// At quit the registry lets go of every sheet and its pool, and a sheet
// made afterwards starts a fresh registry.
TEST(SpreadsheetRegistry, ReleasedAtQuitAndUsableAgain) {
  SpreadsheetRec* a = nullptr;
  SpreadsheetRec* b = nullptr;
  ASSERT_EQ(addSpreadsheet(&a), 0);
  ASSERT_EQ(addSpreadsheet(&b), 0);
  ASSERT_NE(addCell(b), nullptr);
  EXPECT_GE(gSpreadsheetInfo.count, 2);
  ReleaseSpreadsheetRegistry();
  EXPECT_EQ(gSpreadsheetInfo.count, 0);
  EXPECT_EQ(gSpreadsheetInfo.sheets, nullptr);
  EXPECT_EQ(gSpreadsheetInfo.pool.table, nullptr);
  SpreadsheetRec* c = nullptr;
  ASSERT_EQ(addSpreadsheet(&c), 0);
  EXPECT_EQ(gSpreadsheetInfo.count, 1);
  freeSpreadsheet(&c);
}
