// The regression palette on a list's spreadsheet: the candidate columns,
// ticking a term makes the regression with its fitted-values column and
// results, the dependent's row cannot be a term, the plot box, and
// unticking the last term removes the regression.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/properties/Plot.h"
#include "CLMacGUI/properties/Regression.h"
#include "CLMacGUI/properties/windows/RegressionPalette.h"
#include "CLMacGUI/sheet/Cells.h"
#include "CLMacGUI/sheet/LWGrid.h"
#include "CLMacGUI/sheet/Sheet.h"
#include "CLMacGUI/sheet/Spreadsheet.h"
#include "CLMacGUI/sheet/tests/SheetFixture.h"
#include "CLMacGUI/sheet/windows/SheetWindow.h"
#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/shell/WindowHelpers.h"
#include "CLMacGUI/model/tests/support/PreferencesSandbox.h"
#include "CLMacGUI/shell/tests/support/SendCommand.h"
#include "platform/carbon/controls/Controls.h"
#include "platform/carbon/controls/DataBrowser.h"
#include "platform/carbon/menus/Menus.h"
#include "platform/cf/CFBundle.h"

namespace {

// Five molecules with X = 1..5 and Y = 1 + 2X (Y of the third 7.5: not on
// the line) in the list's spreadsheet.
class RegressionPaletteTest : public SheetFixture {
 protected:
  void SetUp() override {
    OVSetMainBundlePath(OV_BUNDLE_DIR);
    SheetFixture::SetUp();
    AddListCell(&list->columnCells, "X", "");
    AddListCell(&list->columnCells, "Y", "");
    const double ys[] = {3, 5, 7.5, 9, 11};
    for (int i = 1; i <= 5; ++i) {
      AddCachedCell(&mol(i)->cells, "X", ("=" + std::to_string(i)).c_str());
      AddCachedCell(&mol(i)->cells, "Y", ("=" + std::to_string(ys[i - 1])).c_str());
    }
    OpenSheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_EQ(ShowRegPalette(), noErr);
    ASSERT_NE(IsRegPaletteVisible(), nullptr);
    SwapRegPalette(mol(1));
  }
  void TearDown() override {
    SwapRegPalette(nullptr);
    PlotDeleteAll(list);
    CloseSheet();
    SheetFixture::TearDown();
  }
  // The list's sheet: a bare grid in a window of its own.
  virtual void OpenSheet() {
    Rect wb = {40, 40, 440, 640};
    ASSERT_EQ(CreateNewWindow(kDocumentWindowClass, 0, &wb, &window), noErr);
    ASSERT_EQ(addSpreadsheet(&sheet), 0);
    sheet->list = list;
    sheet->grid = SpreadsheetNewGrid(window, list->count);
    ASSERT_NE(sheet->grid, nullptr);
    sheet->grid->refCon = list;
    SpreadsheetFillFromList(sheet);
  }
  virtual void CloseSheet() {
    SpreadsheetDisposeGrid(sheet->grid);
    freeSpreadsheet(&sheet);
    DisposeWindow(window);
  }
  static ControlRef Control(SInt32 id) { return GetControlByRefID(IsRegPaletteVisible(), id); }
  static std::string Text(SInt32 id) {
    CFStringRef s = nullptr;
    GetControlData(Control(id), 0, kControlStaticTextCFStringTag, sizeof s, &s, nullptr);
    char buffer[256] = "";
    if (s) {
      CFStringGetCString(s, buffer, sizeof buffer, kCFStringEncodingUTF8);
      CFRelease(s);
    }
    return buffer;
  }
  static std::string Item(MenuItemIndex i) {
    CFStringRef s = nullptr;
    CopyMenuItemTextAsCFString(GetControlPopupMenuHandle(Control(kRegDependentPopup)), i, &s);
    char buffer[64] = "";
    if (s) {
      CFStringGetCString(s, buffer, sizeof buffer, kCFStringEncodingUTF8);
      CFRelease(s);
    }
    return buffer;
  }
  static void ChooseDependent(MenuItemIndex i) {
    SetControl32BitValue(Control(kRegDependentPopup), i);
    SendCommandToWindow(IsRegPaletteVisible(), 'RgDp');
  }
  // Clicks the check box of the n-th row (from 0) as a person does.
  static void Tick(int n) {
    ControlRef table = Control(kRegTermTable);
    OVDataBrowserLayout layout;
    ASSERT_TRUE(OVGetDataBrowserLayout(table, &layout));
    ASSERT_LT(size_t(n), layout.visible.size());
    const OVDataBrowserColumn& box = layout.columns[0];
    OVDataBrowserClick(table, Point{SInt16(layout.visible[n].top + 4), SInt16((box.left + box.right) / 2)}, 0, 1);
  }
  static bool Ticked(int n) {
    ControlRef table = Control(kRegTermTable);
    std::vector<DataBrowserItemID> items;
    GetDataBrowserItems(table, kDataBrowserNoItem, false, kDataBrowserItemAnyState, &items);
    ThemeButtonValue value = kThemeButtonOff;
    OVDataBrowserCellButton(table, items[n], 'rgCk', &value);
    return value == kThemeButtonOn;
  }
  static bool Active(int n) {
    ControlRef table = Control(kRegTermTable);
    std::vector<DataBrowserItemID> items;
    GetDataBrowserItems(table, kDataBrowserNoItem, false, kDataBrowserItemAnyState, &items);
    return OVDataBrowserItemActive(table, items[n]);
  }
  WindowRef window = nullptr;
  SpreadsheetRec* sheet = nullptr;
};

TEST_F(RegressionPaletteTest, TickingATermMakesTheRegressionAndItsResults) {
  ASSERT_EQ(CountMenuItems(GetControlPopupMenuHandle(Control(kRegDependentPopup))), 2);
  EXPECT_EQ(Item(1), "X");
  EXPECT_EQ(Item(2), "Y");
  ChooseDependent(2);
  EXPECT_FALSE(Active(1)) << "the dependent's row cannot be a term";
  Tick(1);
  EXPECT_EQ(sheet->regression, nullptr) << "the dependent's box refuses the tick";
  Tick(0);
  RegObject* r = RegObjectGetSelected(list);
  ASSERT_NE(r, nullptr);
  ASSERT_NE(r->coefficients, nullptr);
  // numpy.polyfit([1,2,3,4,5], [3,5,7.5,9,11], 1) = [2.0, 1.1]; R squared 0.99502487...
  EXPECT_NEAR(r->coefficients[0], 1.1, 1e-12);
  EXPECT_NEAR(r->coefficients[1], 2.0, 1e-12);
  EXPECT_EQ(Text(kRegEquationText), "Fit1(Y) = 1.1 + 2(X)");
  EXPECT_EQ(Text(kRegRSquaredText), "0.995025");
  // The standard error of the fit, sqrt(0.2 / (5 - 2)), under its own name:
  // the root-mean-square residual would be sqrt(0.2 / 5).
  EXPECT_EQ(Text(kRegRMSDText), "0.258199");
  EXPECT_EQ(Text(920), "Std. error:");
  EXPECT_GT(FindColumnByName(sheet->grid, "FitVals(Fit1)").h, 0) << "the fitted values are a column of the sheet";

  // The plot box: fitted values against Y.
  SetControl32BitValue(Control(kRegPlotBox), 1);
  SendCommandToWindow(IsRegPaletteVisible(), 'RgPl');
  NPlot* plot = PlotFindXAxisByName(list, "Y");
  ASSERT_NE(plot, nullptr);
  ASSERT_EQ(plot->curveCount, 1);
  EXPECT_STREQ(GetOVStringBuffer(plot->curves[0]->yAxis->data.title), "FitVals(Fit1)");
  SetControl32BitValue(Control(kRegPlotBox), 0);
  SendCommandToWindow(IsRegPaletteVisible(), 'RgPl');
  EXPECT_EQ(PlotFindXAxisByName(list, "Y"), nullptr) << "turning the box off deletes the plot";

  // Unticking the last term removes the column and the regression.
  Tick(0);
  EXPECT_EQ(RegObjectGetSelected(list), nullptr);
  EXPECT_LT(FindColumnByName(sheet->grid, "FitVals(Fit1)").h, 0);
  EXPECT_EQ(Text(kRegEquationText), "");
  EXPECT_EQ(Text(kRegRMSDText), "");
}

// The sheet in its window as the program shows it, the main view showing
// the list's first molecule.
class RegressionOnSheetWindowTest : public RegressionPaletteTest {
 protected:
  void OpenSheet() override {
    glx.pools = pools;
    glx.isMain = 1;
    gGLXArray[0] = &glx;
    for (int i = 0; i < list->count; ++i) list->molecules[i]->view->glx = &glx;
    setCurrentMoleculeView(mol(1)->view);
    ASSERT_EQ(ShowSpreadsheet(mol(1)->view), noErr);
    sheet = SpreadsheetOfList(list);
    window = SpreadsheetWindowForList(list);
    ASSERT_NE(window, nullptr);
  }
  void CloseSheet() override { gGLXArray[0] = nullptr; }
  // Dark pixels (text) inside a cell of the sheet's window.
  int DarkPixels(Point cell) const {
    const PixMap* port = GetPortBitMapForCopyBits(GetWindowPort(window));
    Rect r;
    LWXlateCellRect(sheet->grid, Point{sheet->grid->bounds.top, sheet->grid->bounds.left}, cell, &r);
    int dark = 0;
    for (int v = r.top + 1; v < r.bottom - 1; ++v)
      for (int h = r.left + 1; h < r.right - 1; ++h) {
        const uint8_t* p = static_cast<const uint8_t*>(static_cast<const void*>(port->baseAddr)) +
                           size_t(v) * size_t(port->rowBytes) + size_t(h) * 4;
        dark += p[0] < 100 && p[1] < 100 && p[2] < 100;
      }
    return dark;
  }
  _glx glx{};
};

// The fitted values are computed and shown in their column as soon as the
// regression is made (1.1 + 2X for X = 1..5): each cell holds its value and
// the sheet's window shows it.
TEST_F(RegressionOnSheetWindowTest, TheFittedValuesColumnIsFilledAndShown) {
  ChooseDependent(2);
  Tick(0);
  const int16_t column = FindColumnByName(sheet->grid, "FitVals(Fit1)").h;
  ASSERT_GT(column, 0);
  for (int16_t row = 1; row <= 5; ++row) {
    const SSCellRec* cell = SheetCell(sheet->grid, LWCell(row, column));
    ASSERT_NE(cell, nullptr) << "row " << row;
    ASSERT_NE(cell->display, nullptr) << "row " << row << " of the fitted values holds nothing";
    EXPECT_NEAR(std::atof(cell->display), 1.1 + 2.0 * row, 1e-6) << "row " << row << ": " << cell->display;
    EXPECT_GT(DarkPixels(LWCell(row, column)), 10) << "row " << row << " of the fitted values shows no text";
  }
}

TEST_F(RegressionPaletteTest, ChoosingATermAsDependentUnticksIt) {
  ChooseDependent(2);
  Tick(0);
  ASSERT_TRUE(Ticked(0));
  ChooseDependent(1);
  EXPECT_FALSE(Ticked(0)) << "the new dependent is no term";
  EXPECT_FALSE(Active(0));
  EXPECT_TRUE(Active(1));
  SwapRegPalette(nullptr);
  EXPECT_EQ(IsRegPaletteVisible(), nullptr);
}

}  // namespace
