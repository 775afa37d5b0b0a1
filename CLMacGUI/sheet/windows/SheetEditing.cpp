// Editing spreadsheet cells through the window's edit field: loading the
// field, committing an entry, and what an entry means in each kind of
// cell (see SheetWindow.h).
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/jobs/JobRun.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/Undo.h"
#include "CLMacGUI/properties/Regression.h"
#include "CLMacGUI/shell/Alerts.h"
#include "CLMacGUI/shell/Documents.h"
#include "CLMacGUI/sheet/Cells.h"
#include "CLMacGUI/sheet/Sheet.h"
#include "CLMacGUI/sheet/Spreadsheet.h"
#include "CLMacGUI/sheet/windows/SheetWindow.h"
#include "platform/carbon/controls/Controls.h"

namespace {

// Moves text between the window's one edit field and the cell records behind the grid. Loading a
// cell puts its display text or its rule in the field. A commit reads the field back if
// kLWCellModified is set on the cell, and SpreadsheetNewAlterCell then treats the entry by
// position: column title, custom row legend, molecule name or data cell. An accepted entry leads
// to recomputation, a redraw, dirty marks and ListChange. A refused one returns 0, and callers
// then leave the field open instead of clearing it.
constexpr size_t kEntryLimit = 1024;  // bytes of an entry, terminator included

ControlRef Field(const SpreadsheetRec* sheet) {
  return sheet != nullptr && sheet->window != nullptr ? static_cast<ControlRef>(sheet->window->editField) : nullptr;
}

void SetFieldText(ControlRef field, const char* text) {
  CFStringRef s = CFStringCreateWithCString(nullptr, text != nullptr ? text : "", kCFStringEncodingUTF8);
  // The conversion gives null for bytes that are not valid UTF-8; the field then becomes empty.
  if (s == nullptr) s = CFSTR("");
  // The control is given the address of the reference, so the size is that of a CFStringRef and
  // not of the characters.
  SetControlData(field, 0, kControlEditTextCFStringTag, sizeof s, &s);
  CFRelease(s);
  Draw1Control(field);
}

// The new name of every data cell of a column or a row.
void NameCells(LWRec* grid, Point header, const char* name) {
  // A header in row 0 names the cells below it, any other the cells to its right. Starting at 1
  // leaves out the header itself: with 4 rows, header (0, 2) names (1, 2), (2, 2) and (3, 2).
  const bool column = header.v == 0;
  const int32_t count = column ? grid->rowCount : grid->colCount;
  for (int32_t i = 1; i < count; ++i) {
    SSCellRec* cell = SheetCell(grid, column ? LWCell(i, header.h) : LWCell(header.v, i));
    if (cell == nullptr) continue;
    CellSetName(cell, name);
    cell->flags = (cell->flags & ~(kCellRecompute | kCellRowLocal)) | kCellRecompute;
  }
}

// A header cell takes the entry's rule (an empty one keeps the old rule)
// and its name; without a name the entry is refused with the alert.
int SetLegendAndRule(SSCellRec* cell, const char* entry, const std::string& name, const std::string& rule) {
  if (!rule.empty()) CellSetRule(cell, rule.c_str());
  if (name.empty()) {
    // The refused text stays on show in the header: the old value goes and the entry becomes the
    // display.
    CellDisposeCellValue(cell);
    CellSetDisplay(cell, entry);
    NewCenteredAlert(kAlertStopAlert, "Row/column formulas should be in the form <descriptive legend>=<formula equation>.",
                     "The descriptive legend is missing.", nullptr, nullptr, nullptr, 8, 0);
    return 0;
  }
  CellSetName(cell, name.c_str());
  return 1;
}

void ShowAllInMode(SpreadsheetRec* sheet) {
  LWRec* grid = sheet->grid;
  const bool formulas = sheet->window != nullptr && sheet->window->displayMode == 1;
  for (int32_t r = 0; r < grid->rowCount; ++r) {
    for (int32_t c = 0; c < grid->colCount; ++c) {
      if (r == 0 && c == 0) continue;
      if (formulas) SpreadsheetShowCellFormula(grid, LWCell(r, c));
      else SpreadsheetShowCellValue(grid, LWCell(r, c));
    }
  }
  if (!formulas) SpreadsheetUpdate(sheet, nullptr);
}

int AlterMoleculeName(_MoleculeList* list, LWRec* grid, Point cell, SSCellRec* data, const std::string& name) {
  // An unchanged name is accepted at once, before MoleculeNameRefusal is asked and without
  // touching the row.
  if (data->molecule->name != nullptr && std::strcmp(data->molecule->name, name.c_str()) == 0) return 1;
  const std::string refusal = MoleculeNameRefusal(list, data->molecule, name.c_str());
  if (!refusal.empty()) {
    NewCenteredAlert(kAlertStopAlert, refusal.c_str(), nullptr, nullptr, nullptr, nullptr, 8, 0);
    return 0;
  }
  // The molecule is renamed before its cells, so a failure here returns 0 while the whole row
  // still carries the old name.
  if (MoleculeSetName(data->molecule, list, name.c_str()) != 0) return 0;
  CellSetName(data, name.c_str());
  CellSetDisplay(data, name.c_str());
  NameCells(grid, cell, name.c_str());
  return 1;
}

}  // namespace

std::string SpreadsheetEditText(SpreadsheetRec* sheet) {
  ControlRef field = Field(sheet);
  if (field == nullptr) return std::string();
  CFStringRef text = nullptr;
  if (GetControlData(field, 0, kControlEditTextCFStringTag, sizeof text, &text, nullptr) != noErr || text == nullptr)
    return std::string();
  std::vector<char> buffer(kEntryLimit, '\0');
  // An entry too long for the buffer is cut at the limit, never overrun.
  if (!CFStringGetCString(text, buffer.data(), CFIndex(buffer.size()), kCFStringEncodingUTF8)) {
    const CFIndex length = CFStringGetLength(text);
    CFIndex used = 0;
    // At most 1023 bytes are written, which leaves the last place for the terminator. The
    // conversion stops between characters, so a multi-byte one is not split by the cut.
    CFStringGetBytes(text, CFRangeMake(0, length), kCFStringEncodingUTF8, 0, false,
                     reinterpret_cast<UInt8*>(buffer.data()), CFIndex(buffer.size() - 1), &used);
    buffer[size_t(used)] = '\0';
  }
  CFRelease(text);
  return std::string(buffer.data());
}

void StartSpreadsheetEditArea(Point cell, _MoleculeList* list, SSCellRec* data) {
  SpreadsheetRec* sheet = SpreadsheetOfList(list);
  ControlRef field = Field(sheet);
  if (field == nullptr) return;
  ActivateControl(field);
  // A field that is not null implies a sheet and a window record, so both can be used from here
  // on.
  const bool formulas = sheet->window->displayMode == 1;
  const char* text = nullptr;
  if (data != nullptr) {
    text = data->display;
    // In value mode a data cell loads its rule, because that is what an entry replaces: a cell
    // showing 7 whose rule adds 3 and 4 puts the rule in the field, not 7. Headers, and cells in
    // formula mode, load what they display.
    if (!formulas && cell.v != 0 && cell.h != 0 && data->rule != nullptr) text = data->rule;
  }
  SetFieldText(field, text);
}

int CommitSpreadsheetEditArea(_MoleculeList* list, Point cell) {
  SpreadsheetRec* sheet = SpreadsheetOfList(list);
  if (sheet == nullptr || sheet->grid == nullptr || Field(sheet) == nullptr) return 1;
  LWCellData* data = LWGetCellData(sheet->grid, cell);
  // Without the flag nothing was typed, and 1 is returned as for an accepted entry. Moving through
  // cells thus makes no undo step and no dirty mark.
  if (data == nullptr || !(data->flags & kLWCellModified)) return 1;
  const std::string entry = SpreadsheetEditText(sheet);
  return SpreadsheetNewAlterCell(list, sheet->grid, cell, static_cast<SSCellRec*>(data->refCon), entry.c_str());
}

void SpreadsheetClearEditArea(_MoleculeList* list) {
  SpreadsheetRec* sheet = SpreadsheetOfList(list);
  ControlRef field = Field(sheet);
  if (sheet == nullptr || sheet->grid == nullptr || field == nullptr) return;
  SetFieldText(field, "");
  // TextInput turns typing away while the field is inactive, so this ends entry until
  // StartSpreadsheetEditArea activates the field again.
  DeactivateControl(field);
  ClearKeyboardFocus(static_cast<WindowRef>(sheet->window->window));
}

void SpreadsheetEditCurrentCell(_MoleculeList* list, LWRec* grid) {
  if (grid == nullptr) return;
  LWCellData* data = LWGetCellData(grid, grid->currentCell);
  if (data == nullptr) return;
  // The flag goes before the field is reloaded, so that a dropped entry is not committed when the
  // cell is left.
  data->flags &= ~kLWCellModified;
  StartSpreadsheetEditArea(grid->currentCell, list, static_cast<SSCellRec*>(data->refCon));
}

void SpreadsheetAlterDataCell(_MoleculeList* list, LWRec* grid, Point cell, SSCellRec* data, const char* entry) {
  if (entry[0] == '\0') {
    CellDisposeCellValue(data);
    return;
  }
  std::string name, rule;
  formula(entry, &name, &rule);
  // A number or a word without "=" is a rule of its own: =3.5, =Energy.
  if (rule.empty()) formula(("=" + std::string(entry)).c_str(), &name, &rule);
  // Only the rule is kept. A name found in the entry is not used, since data cells get their names
  // from the headers through NameCells.
  CellSetRule(data, rule.c_str());
  if (data->molecule != nullptr && data->molecule->doc != nullptr) data->molecule->doc->dirty = 1;
  if (data->flags & kCellShowsFormula) SpreadsheetShowCellFormula(grid, cell);
  else SpreadsheetUpdateCell(list, grid, cell, data);
}

int SpreadsheetNewAlterCell(_MoleculeList* list, LWRec* grid, Point cell, SSCellRec* data, const char* entry) {
  SpreadsheetRec* sheet = SpreadsheetOfList(list);
  if (sheet == nullptr || grid == nullptr || data == nullptr || entry == nullptr) return 0;
  if (cell.v == 0 && cell.h == 0) return 1;  // the corner takes no entry
  // Tested before saveUndoList, so an entry refused because of a running job leaves no undo step.
  if (RefuseListChangeWhileJobRuns(list)) {
    // The cell shows again what it holds.
    if (LWCellData* d = LWGetCellData(grid, cell)) d->flags &= ~kLWCellModified;
    StartSpreadsheetEditArea(cell, list, data);
    return 0;
  }
  if (sheet->regression != nullptr) sheet->regression->dirty = 1;
  saveUndoList(list);
  // Cleared before the entry is applied: even if it is refused below, a later commit finds nothing
  // pending until the user types again.
  if (LWCellData* d = LWGetCellData(grid, cell)) d->flags &= ~kLWCellModified;
  std::string name, rule;
  if (entry[0] != '\0') formula(entry, &name, &rule);
  const bool header = cell.v == 0 || cell.h == 0;
  int taken = 1;
  if (cell.v == 0) {
    if (entry[0] == '\0') {
      SpreadsheetDeleteColumn(sheet, cell.h);
    } else {
      // Copied because SetLegendAndRule replaces data->name, and the regression needs both the old
      // and the new title.
      const std::string old = data->name != nullptr ? data->name : "";
      taken = SetLegendAndRule(data, entry, name, rule);
      if (taken) {
        if (sheet->regression != nullptr) RegObjectModifyTermTitle(sheet->regression, old.c_str(), name.c_str());
        NameCells(grid, cell, name.c_str());
      }
    }
  } else if (cell.h == 0 && data->molecule == nullptr) {
    if (entry[0] == '\0') SpreadsheetDeleteRow(sheet, cell.v);
    else if ((taken = SetLegendAndRule(data, entry, name, rule)) != 0) NameCells(grid, cell, name.c_str());
  } else if (cell.h == 0) {
    // An entry from which no name was parsed is taken whole as the molecule's name.
    taken = AlterMoleculeName(list, grid, cell, data, name.empty() ? std::string(entry) : name);
  } else {
    SpreadsheetAlterDataCell(list, grid, cell, data, entry);
  }
  if (!taken) {
    LWActivateCell(grid, grid->currentCell);
    return 0;
  }
  SpreadsheetUpdate(sheet, nullptr);
  // A header entry can rename a whole row or column, so every cell is shown anew and not just this
  // one.
  if (header) ShowAllInMode(sheet);
  RedrawSpreadsheet(sheet);
  if (data->molecule != nullptr && validMolecule(data->molecule) && data->molecule->doc != nullptr)
    data->molecule->doc->dirty = 1;
  SetListDocDirtyAll(list->document);
  ListChange(list, "Undo Typing");
  return 1;
}

void SpreadsheetToggleDisplayMode(SpreadsheetRec* sheet) {
  if (sheet == nullptr || sheet->grid == nullptr || sheet->window == nullptr) return;
  const bool formulas = sheet->window->displayMode == 1;
  sheet->window->displayMode = formulas ? 0 : 1;
  if (ControlRef button = static_cast<ControlRef>(sheet->window->displayButton))
    SetControlTitleWithCFString(button, formulas ? CFSTR("f(x)") : CFSTR("=?"));
  ShowAllInMode(sheet);
  RedrawSpreadsheet(sheet);
  LWRec* grid = sheet->grid;
  // What the field holds depends on displayMode, so the current cell is loaded again after the
  // switch.
  if (LWIsValidCell(grid, grid->currentCell))
    StartSpreadsheetEditArea(grid->currentCell, sheet->list, SheetCell(grid, grid->currentCell));
}
