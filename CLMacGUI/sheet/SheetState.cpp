// The sheet undo text: writing and reading a whole sheet, molecule
// handles and plot pruning (layout in Sheet.h).
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/MoleculeSerial.h"
#include "CLMacGUI/properties/Plot.h"
#include "CLMacGUI/properties/Regression.h"
#include "CLMacGUI/sheet/Cells.h"
#include "CLMacGUI/sheet/LWGrid.h"
#include "CLMacGUI/model/Undo.h"
#include "CLMacGUI/sheet/Sheet.h"
#include "CLMacGUI/sheet/Spreadsheet.h"

// ====================================================================
// Molecule handles
// ====================================================================

namespace {

// Handles are 1-based slots of one process-wide table; a slot is never
// reused. Each slot keeps the molecule's serial as well as its address, so
// a molecule freed and another made at the same address is never taken
// for it. Main thread only.
struct HandleSlot {
  // The address alone can't identify a molecule once it has been freed, so this pointer is used
  // only after the liveness checks below and a match with the serial beside it.
  _Molecule* molecule;
  uint32_t serial;
};
struct HandleTable {
  // Handle h lives at index h - 1, so entries may only be appended. Removing or moving one would
  // make handles in saved undo texts name other molecules.
  std::vector<HandleSlot> slots;
  std::unordered_map<const _Molecule*, uint32_t> byMolecule;  // the newest handle of an address
};
HandleTable& Handles() {
  static HandleTable table;
  return table;
}

// A live molecule record of the list's pools (or of any registered view's).
bool LiveMolecule(const _MoleculeList* list, const _Molecule* m) {
  // The pool scan only compares addresses and never dereferences m, which may point to a freed
  // record.
  if (const MolEntityPools* pools = list->pools) {
    for (int32_t i = 0; i < pools->moleculeCount; ++i) {
      if (pools->molecules[i] == m) return true;
    }
  }
  return validMolecule(m) != 0;
}

// The deleted area counts as belonging to the list. Reading a sheet first moves every member there
// and only then resolves the row handles, so checking members alone would find none of them.
bool InList(const _MoleculeList* list, const _Molecule* m) {
  for (int32_t i = 0; i < list->count; ++i) {
    if (list->molecules[i] == m) return true;
  }
  for (int32_t i = 0; i < list->deletedCount; ++i) {
    if (list->deleted[i] == m) return true;
  }
  return false;
}

}  // namespace

// Asking again for the same molecule returns the same handle as long as its serial is unchanged.
// The first molecule ever asked for gets 1, the next new one 2. Null gives 0, which the sheet text
// uses for no molecule.
uint32_t SheetMoleculeHandle(_Molecule* molecule) {
  if (molecule == nullptr) return 0;
  HandleTable& t = Handles();
  auto found = t.byMolecule.find(molecule);
  if (found != t.byMolecule.end() && t.slots[found->second - 1].serial == MoleculeSerial(molecule)) return found->second;
  t.slots.push_back(HandleSlot{molecule, MoleculeSerial(molecule)});
  const uint32_t handle = static_cast<uint32_t>(t.slots.size());
  // When the address was used by an earlier molecule, this replaces the map entry but leaves the
  // old slot alone. The old handle then fails on its serial instead of resolving to the newcomer.
  t.byMolecule[molecule] = handle;
  return handle;
}

_Molecule* SheetMoleculeOfHandle(_MoleculeList* list, uint32_t handle) {
  HandleTable& t = Handles();
  if (list == nullptr || handle == 0 || handle > t.slots.size()) return nullptr;
  const HandleSlot& slot = t.slots[handle - 1];
  _Molecule* m = slot.molecule;
  // The order matters: the serial is asked for only when the address is known to be a live
  // molecule of the list.
  if (!LiveMolecule(list, m) || !InList(list, m) || MoleculeSerial(m) != slot.serial) return nullptr;
  return m;
}

_Molecule* SheetLiveMoleculeOfHandle(uint32_t handle) {
  HandleTable& t = Handles();
  if (handle == 0 || handle > t.slots.size()) return nullptr;
  const HandleSlot& slot = t.slots[handle - 1];
  return validMolecule(slot.molecule) && MoleculeSerial(slot.molecule) == slot.serial ? slot.molecule : nullptr;
}

// ====================================================================
// Fields
// ====================================================================

namespace {

// Each field ends with its own "~", so a null or empty text still writes a field and later fields
// keep their positions. The text a~b is written as a\~b~.
void PutField(std::string* line, const char* text) {
  for (const char* p = text != nullptr ? text : ""; *p != '\0'; ++p) {
    switch (*p) {
      case '~': *line += "\\~"; break;
      case '\\': *line += "\\\\"; break;
      case '\n': *line += "\\n"; break;
      case '\r': *line += "\\r"; break;
      default: line->push_back(*p);
    }
  }
  line->push_back('~');
}

// Hexadecimal numbers get no prefix, so the reader must be told the base: 255 is written as ff~
// with hex and as 255~ without.
void PutNumber(std::string* line, long long value, bool hex = false) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, hex ? "%llx" : "%lld", value);
  PutField(line, buffer);
}

// Reads the text line by line and field by field.
class FieldReader {
 public:
  explicit FieldReader(const char* text) : p_(text) {}
  // Moves to the next line; false at the end of the text.
  bool NextLine() {
    // The first call must stay at the start of the text instead of skipping a line. A null line_
    // marks that state, and this is its only use.
    if (line_ != nullptr) {
      while (*p_ != '\0' && *p_ != '\n') ++p_;
      if (*p_ == '\n') ++p_;
    }
    line_ = p_;
    // An empty line inside the text still counts as a line, though it has no fields. The line end
    // that closes the text gives no further line.
    return *p_ != '\0';
  }
  // The next field of the current line; false when the line has no more.
  bool Field(std::string* out) {
    // Clearing first means a caller that ignores the result gets an empty string, not the previous
    // field's text.
    out->clear();
    if (*p_ == '\0' || *p_ == '\n') return false;
    while (*p_ != '\0' && *p_ != '\n' && *p_ != '~') {
      // A backslash right before a line end or the end of the text is taken literally, so a
      // damaged escape can't pull the next line into this field.
      if (*p_ == '\\' && p_[1] != '\0' && p_[1] != '\n') {
        ++p_;
        out->push_back(*p_ == 'n' ? '\n' : (*p_ == 'r' ? '\r' : *p_));
      } else {
        out->push_back(*p_);
      }
      ++p_;
    }
    if (*p_ == '~') ++p_;
    return true;
  }
  // The field is used up even when it is no number, so the following fields stay aligned. A
  // missing, empty or overlong field leaves the value as the caller set it, while 12x stores 12
  // and still returns false. Eighteen decimal digits always fit a long long.
  bool Number(long long* value, bool hex = false) {
    std::string f;
    if (!Field(&f) || f.empty() || f.size() > 18) return false;
    char* end = nullptr;
    *value = std::strtoll(f.c_str(), &end, hex ? 16 : 10);
    return *end == '\0';
  }
  const char* Cursor() const { return p_; }

 private:
  const char* p_;
  const char* line_ = nullptr;
};

// The edges hold one more entry than there are rows. With edges 0, 16 and 34, row 1 is 34 - 16 =
// 18 high.
int32_t RowHeight(const LWRec* g, int32_t r) { return g->rowEdges[r + 1] - g->rowEdges[r]; }
int32_t ColWidth(const LWRec* g, int32_t c) { return g->colEdges[c + 1] - g->colEdges[c]; }

// The line is cleared even when the append fails, so the buffer is ready for the next row. A
// nonzero status makes the writer stop, with the lines already added left in the output.
int Append(OVString** out, std::string* line) {
  line->push_back('\n');
  const int s = AddToOVString(out, line->c_str());
  line->clear();
  return s;
}

}  // namespace

// ====================================================================
// Writing
// ====================================================================

int SaveSpreadsheetToString(SpreadsheetRec* sheet, OVString** out) {
  if (sheet == nullptr || sheet->grid == nullptr || sheet->list == nullptr) return 0;
  LWRec* grid = sheet->grid;
  _MoleculeList* list = sheet->list;
  std::string line;
  const int32_t n = list->molecules != nullptr ? list->count : 0;
  // Without a valid current index this is null and the handle is written as 0, a value the reader
  // refuses.
  _Molecule* current = list->current >= 0 && list->current < n ? list->molecules[list->current] : nullptr;
  PutNumber(&line, n);
  PutNumber(&line, SheetMoleculeHandle(current), true);
  if (int s = Append(out, &line)) return s;
  PutNumber(&line, grid->rowCount);
  PutNumber(&line, grid->colCount);
  if (int s = Append(out, &line)) return s;
  PutNumber(&line, RowHeight(grid, 0));
  for (int32_t c = 0; c < grid->colCount; ++c) {
    const SSCellRec* t = SheetCell(grid, LWCell(0, c));
    if (t == nullptr) continue;
    PutField(&line, t->name);
    PutField(&line, t->rule);
    PutNumber(&line, ColWidth(grid, c));
  }
  if (int s = Append(out, &line)) return s;
  for (int32_t r = 1; r < grid->rowCount; ++r) {
    const SSCellRec* l = SheetCell(grid, LWCell(r, 0));
    PutNumber(&line, RowHeight(grid, r));
    // A molecule row stores no legend, because on reading the name comes from the molecule itself.
    if (l != nullptr && l->molecule != nullptr) {
      PutNumber(&line, l->molecule->view != nullptr ? l->molecule->view->shown : 0);
      PutNumber(&line, SheetMoleculeHandle(l->molecule), true);
    } else {
      // The zero handle is what tells the reader that a legend and a row rule come before the cell
      // rules.
      PutNumber(&line, 0);
      PutNumber(&line, 0);
      PutField(&line, l != nullptr ? l->name : nullptr);
      PutField(&line, l != nullptr ? l->rule : nullptr);
    }
    for (int32_t c = 1; c < grid->colCount; ++c) {
      const SSCellRec* cell = SheetCell(grid, LWCell(r, c));
      // A cell without a rule of its own writes an empty field, which holds its column's place.
      // The reader skips such fields when setting rules.
      if (cell != nullptr) PutField(&line, cell->rule);
    }
    if (int s = Append(out, &line)) return s;
  }
  // The regression goes last because it has its own layout, which the reader hands to a separate
  // parser from the raw text position.
  if (sheet->regression != nullptr) return RegObjectWriteToString(sheet->regression, out);
  return 0;
}

// ====================================================================
// Reading
// ====================================================================

int ReadSpreadsheetFromString(SpreadsheetRec* sheet, const char* text) {
  if (sheet == nullptr || sheet->grid == nullptr || sheet->list == nullptr || text == nullptr) return -50;
  _MoleculeList* list = sheet->list;
  if (sheet->regression != nullptr) sheet->regression->dirty = 1;
  FieldReader in(text);
  long long n = 0, currentHandle = 0, rows = 0, columns = 0;
  if (!in.NextLine() || !in.Number(&n) || !in.Number(&currentHandle, true)) return -50;
  if (n <= 0 || currentHandle <= 0 || currentHandle > UINT32_MAX) return -50;
  // The current molecule is resolved before the grid or the members are touched, so a stale text
  // is refused with the sheet's rows still in place. The pointer is used again at the end to find
  // its new index.
  _Molecule* current = SheetMoleculeOfHandle(list, static_cast<uint32_t>(currentHandle));
  if (current == nullptr) return -50;
  if (!in.NextLine() || !in.Number(&rows) || !in.Number(&columns)) return -50;
  if (rows < n || rows > 32767 || columns < 1 || columns > 32767) return -50;
  // The counts must be those of the text: a title field triple per column
  // and a line per row, so that a damaged count never builds a huge grid.
  {
    // The probe is a copy of the reader, so counting ahead leaves the real one on the counts line.
    FieldReader probe = in;
    std::string field;
    long long titleFields = 0, rowLines = 0;
    if (probe.NextLine()) {
      while (probe.Field(&field)) ++titleFields;
    }
    while (rowLines < rows - 1 && probe.NextLine()) ++rowLines;
    // Three columns need 1 + 3 * 3 = 10 title fields, and five rows need four lines after the
    // title line.
    if (titleFields < 1 + 3 * columns || rowLines < rows - 1) return -50;
  }

  LWRec* old = sheet->grid;
  LWRec* grid = SpreadsheetNewGrid(old->window, 0);
  // This is the last failure that returns an error. The old grid is still the sheet's own here,
  // and the members haven't moved.
  if (grid == nullptr) return -108;
  grid->refCon = sheet;  // as the window set it: its procedures read the sheet
  // The new grid must be in place before the calls below, since they add columns and rows through
  // the sheet.
  sheet->grid = grid;
  // The popup's items follow through the list's news as members return.
  for (int32_t i = 0; i < list->count; ++i) ListMoveMoleculetoDeletedArea(list->molecules[i], list);
  // The count is cleared only after the loop that runs over it. Rows read below bring their
  // molecules back, and a molecule with no row in the text stays in the deleted area.
  list->count = 0;
  RebuildListNameIndex(list);

  std::vector<int32_t> widths(static_cast<size_t>(columns), 0);
  // Heights are kept by legend cell, not by row number, because a molecule row goes in after the
  // last molecule row and can push custom rows down. With a molecule in row 1 and a custom row in
  // row 2, the next molecule takes row 2 and the custom row becomes 3.
  std::vector<std::pair<SSCellRec*, int32_t>> heights;  // legend cell and its row's height
  long long titleHeight = 0, width = 0;
  std::string field, title, rule;
  in.NextLine();
  in.Number(&titleHeight);
  in.Field(&field);  // column 0's title and rule are not read
  in.Field(&field);
  if (in.Number(&width)) widths[0] = static_cast<int32_t>(width);
  // The corner cell.
  {
    SSCellRec* corner = addCell(sheet);
    LWCellData* data = LWGetCellData(grid, LWCell(0, 0));
    if (corner != nullptr && data != nullptr) {
      CellSetName(corner, "Molecule");
      CellSetDisplay(corner, "Name");
      corner->flags = kCellShowsValue;
      data->refCon = corner;
      data->flags |= kLWCellNoActivate;
    }
  }
  for (long long c = 1; c < columns; ++c) {
    in.Field(&title);
    in.Field(&rule);
    // Resetting the width keeps an unreadable number from repeating the previous column's width.
    width = 0;
    in.Number(&width);
    widths[static_cast<size_t>(c)] = static_cast<int32_t>(width);
    SpreadsheetAddColumn(sheet, title.c_str(), rule.c_str(), 0);
  }
  for (long long r = 1; r < rows && in.NextLine(); ++r) {
    long long height = 0, shown = 0, handle = 0;
    in.Number(&height);
    in.Number(&shown);
    const bool hexOk = in.Number(&handle, true);
    _Molecule* m = hexOk && handle > 0 && handle <= UINT32_MAX ? SheetMoleculeOfHandle(list, static_cast<uint32_t>(handle)) : nullptr;
    if (m != nullptr) {
      // The molecule must be a member again before its row is added.
      ListRecoverMolecule(list, m);
      if (m->view != nullptr) m->view->shown = shown != 0;
      SpreadsheetAddRow(sheet, m, nullptr, nullptr, 0);
    } else if (handle == 0) {
      // Only custom rows have these two fields. Reading them for a molecule row would swallow its
      // first two cell rules.
      in.Field(&title);
      in.Field(&rule);
      SpreadsheetAddRow(sheet, nullptr, title.c_str(), rule.c_str(), 0);
    } else {
      // A molecule that is gone: its fields keep the molecule-row layout,
      // and the row stays as a custom row without a legend.
      SpreadsheetAddRow(sheet, nullptr, "", "", 0);
    }
    // The row just made: the molecule's row, or the last row.
    int32_t at = m != nullptr ? SpreadsheetMoleculeRow(grid, m) : -1;
    if (at < 0) at = grid->rowCount - 1;
    for (int32_t c = 1; c < grid->colCount && in.Field(&rule); ++c) {
      SSCellRec* cell = SheetCell(grid, LWCell(at, c));
      // An empty field leaves the cell as adding the row made it.
      if (cell != nullptr && !rule.empty()) CellSetRule(cell, rule.c_str());
    }
    heights.emplace_back(SheetCell(grid, LWCell(at, 0)), static_cast<int32_t>(height));
  }
  for (int32_t c = 0; c < grid->colCount && c < static_cast<int32_t>(columns); ++c)
    LWAdjustColWidth(grid, LWCell(0, c), widths[static_cast<size_t>(c)]);
  LWAdjustRowHeight(grid, LWCell(0, 0), static_cast<int32_t>(titleHeight));
  for (const auto& h : heights) {
    if (h.first != nullptr) LWAdjustRowHeight(grid, h.first->point, h.second);
  }
  // The old grid goes only once the new one is filled, and nothing below uses it.
  SpreadsheetDisposeGrid(old);
  // The old regression is dropped whether or not the text brings another, so a text without the
  // block leaves the sheet with none.
  RegObjectDelete(&sheet->regression);
  sheet->regressionCount = 0;
  in.NextLine();
  if (strncasecmp(in.Cursor(), "BEGIN_REGRESSION", 16) == 0) {
    const char* cursor = in.Cursor();
    while (*cursor != '\0' && *cursor != '\n') ++cursor;
    if (*cursor == '\n') ++cursor;
    // The parser starts on the line after the block's heading. If it fails, the sheet is still
    // restored, just with a regression count of 0.
    if (RegObjectMakeFromString(&sheet->regression, list, &cursor) == 0 && sheet->regression != nullptr)
      sheet->regressionCount = 1;
  }
  SpreadsheetDisableRegColumnHeaders(sheet);
  // Drawing is turned on only when all rows, columns and sizes are in place.
  LWSetDrawingMode(grid, true);
  SpreadsheetSetCellDataPositions(grid);
  SpreadsheetUpdate(sheet, nullptr);
  SpreadsheetPrunePlots(list, grid);
  // The list was emptied and refilled, so the old index means nothing now. If the current molecule
  // had no row in the text, the first member becomes current.
  const int index = GetListIndexForMolecule(list, current);
  list->current = index >= 0 ? index : 0;
  // Listeners are told last, when the members, the current index and the grid agree.
  TellListNews(list, kListMembersChanged);
  TellListNews(list, kListCurrentChanged);
  return 0;
}

void SpreadsheetPrunePlots(_MoleculeList* list, LWRec* grid) {
  if (list == nullptr) return;
  // Titles must match exactly, including case, and the legend column is left out. With no grid
  // nothing matches, so every plot is deleted.
  auto hasColumn = [grid](OVString* title) {
    const char* t = title != nullptr ? GetOVStringBuffer(title) : nullptr;
    if (grid == nullptr || t == nullptr) return false;
    for (int32_t c = 1; c < grid->colCount; ++c) {
      const SSCellRec* cell = SheetCell(grid, LWCell(0, c));
      if (cell != nullptr && cell->name != nullptr && std::strcmp(cell->name, t) == 0) return true;
    }
    return false;
  };
  // Both loops run backwards, so deleting an entry doesn't shift those still to be visited.
  for (int32_t i = list->plotCount - 1; i >= 0; --i) {
    NPlot* plot = list->plots[i];
    // The curves share the plot's x axis, so losing that column removes the whole plot, while a
    // lost y column removes only its curve.
    if (plot->xAxis == nullptr || !hasColumn(plot->xAxis->data.title)) {
      PlotDelete(plot);
      continue;
    }
    for (int32_t k = plot->curveCount - 1; k >= 0; --k) {
      PlotCurve* curve = plot->curves[k];
      if (curve->yAxis == nullptr || !hasColumn(curve->yAxis->data.title)) PlotCurveDelete(curve, plot);
    }
    if (plot->curveCount == 0) PlotDelete(plot);
  }
}

namespace {

// The list undo's codec: a list's spreadsheet as its state string.
int writeListSheet(_MoleculeList* list, OVString** text) {
  // A list without an open sheet reports success and writes nothing, so undo still works for it.
  SpreadsheetRec* sheet = SpreadsheetOfList(list);
  return sheet ? SaveSpreadsheetToString(sheet, text) : 0;
}

int readListSheet(_MoleculeList* list, const char* text) {
  SpreadsheetRec* sheet = SpreadsheetOfList(list);
  return sheet ? ReadSpreadsheetFromString(sheet, text) : 0;
}

}  // namespace

// Calling this again just sets the same two functions.
void RegisterSheetUndoCodec() { SetListUndoSheetCodec(writeListSheet, readListSheet); }

