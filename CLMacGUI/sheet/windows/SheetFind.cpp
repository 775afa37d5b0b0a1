// Find Next over the spreadsheet's cells, and the row of a molecule.
#include "CLMacGUI/sheet/Sheet.h"
#include "CLMacGUI/sheet/Spreadsheet.h"
#include "CLMacGUI/sheet/windows/SheetWindow.h"
#include "CLMacGUI/shell/FindDialog.h"
#include "platform/sound/Sound.h"

// Searches the displayed text of the cells forward from the last hit, and finds the legend cell of
// a molecule. A hit is selected, scrolled into view and written back to the context, so the next
// call goes on one cell further. A miss beeps and leaves the context's position as it was.
OSStatus SpreadsheetFindString(FindContextRec* context) {
  SpreadsheetRec* sheet = context != nullptr && context->targetDoc != nullptr
                              ? static_cast<SpreadsheetRec*>(context->targetDoc->data)
                              : nullptr;
  if (sheet == nullptr || sheet->grid == nullptr || context->searchText == nullptr) return paramErr;
  LWRec* grid = sheet->grid;
  // From the cell after the last hit, row by row, without wrapping around.
  int32_t row = context->row, column = context->column + 1;
  // With 5 columns, a last hit at row 2, column 4 gives column 5, which becomes row 3, column 0.
  if (column >= grid->colCount) {
    column = 0;
    ++row;
  }
  const CFStringCompareFlags flags = context->ignoreCase ? CFStringCompareFlags(kCFCompareCaseInsensitive) : CFStringCompareFlags(0);
  for (; row < grid->rowCount; ++row, column = 0) {
    for (; column < grid->colCount; ++column) {
      const SSCellRec* cell = SheetCell(grid, LWCell(row, column));
      if (cell == nullptr || cell->display == nullptr) continue;
      CFStringRef text = CFStringCreateWithCString(nullptr, cell->display, kCFStringEncodingUTF8);
      if (text == nullptr) continue;
      const bool hit = CFStringFind(text, context->searchText, flags).location != kCFNotFound;
      CFRelease(text);
      if (!hit) continue;
      context->row = int16_t(row);
      context->column = int16_t(column);
      LWSelectAndMakeCellVisible(grid, LWCell(row, column));
      RedrawSpreadsheet(sheet);
      return noErr;
    }
  }
  SysBeep(4);
  return -22008;
}

void SpreadsheetFindMolecule(Point* out, SpreadsheetRec* sheet, const _Molecule* molecule) {
  // Row 0 holds the column titles, so a row counts only above 0; a null sheet or a molecule
  // without a row gives (-1, -1).
  const int32_t row = sheet != nullptr ? SpreadsheetMoleculeRow(sheet->grid, molecule) : -1;
  *out = row > 0 ? LWCell(row, 0) : LWCell(-1, -1);
}
