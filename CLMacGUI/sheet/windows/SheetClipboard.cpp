// Copy, cut, clear and paste of spreadsheet cells (see SheetWindow.h).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/jobs/JobRun.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/Undo.h"
#include "CLMacGUI/shell/Alerts.h"
#include "CLMacGUI/shell/Documents.h"
#include "CLMacGUI/shell/WindowHelpers.h"
#include "CLMacGUI/sheet/Sheet.h"
#include "CLMacGUI/sheet/SheetText.h"
#include "CLMacGUI/sheet/Spreadsheet.h"
#include "CLMacGUI/sheet/windows/SheetWindow.h"
#include "platform/carbon/controls/Controls.h"
#include "platform/carbon/scrap/Scrap.h"

namespace {

// Moves sheet contents to and from the Carbon scrap in three forms: plain text for data cells,
// title and rule pairs for columns, and molecule handles for rows. Copying and cutting commit the
// entry being typed before they read the cells. Commands that change the list are refused while a
// job runs on it, and bracket their work between saveUndoList and ListChange. Pasting goes to the
// edit field when that has the focus, otherwise to copied rows and columns, and falls back on the
// text when these added nothing.
constexpr ScrapFlavorType kColumnsFlavor = 'Ccol', kRowsFlavor = 'Crow';

SpreadsheetRec* SheetOf(_DocInfo* doc) { return doc != nullptr ? static_cast<SpreadsheetRec*>(doc->data) : nullptr; }

// Indexes the cells directly, so r and c must lie inside the grid. The loops here keep them below
// rowCount and colCount.
bool Selected(LWRec* grid, int32_t r, int32_t c) { return (grid->cells[r][c].flags & kLWCellSelected) != 0; }

// The selected title cells (columns) and legend cells (rows), ascending.
void SelectedHeaders(LWRec* grid, std::vector<int32_t>* rows, std::vector<int32_t>* columns) {
  // Both loops start at 1, which leaves out the corner cell. SpreadsheetCutClear depends on the
  // ascending order when it deletes from the back.
  for (int32_t r = 1; r < grid->rowCount; ++r)
    if (Selected(grid, r, 0)) rows->push_back(r);
  for (int32_t c = 1; c < grid->colCount; ++c)
    if (Selected(grid, 0, c)) columns->push_back(c);
}

// The smallest block holding every selected data cell; false when none.
bool SelectedDataBlock(LWRec* grid, Rect* block) {
  // The block's edges are inclusive: cells (2, 3) and (4, 1) give top 2, left 1, bottom 4, right
  // 3. Unselected cells inside it count as part of it and are copied too. With nothing selected
  // the block is left unset.
  bool any = false;
  for (int32_t r = 1; r < grid->rowCount; ++r)
    for (int32_t c = 1; c < grid->colCount; ++c) {
      if (!Selected(grid, r, c)) continue;
      if (!any) *block = Rect{int16_t(r), int16_t(c), int16_t(r), int16_t(c)};
      block->top = std::min<int16_t>(block->top, int16_t(r));
      block->left = std::min<int16_t>(block->left, int16_t(c));
      block->bottom = std::max<int16_t>(block->bottom, int16_t(r));
      block->right = std::max<int16_t>(block->right, int16_t(c));
      any = true;
    }
  return any;
}

OSStatus PutText(ScrapRef scrap, ScrapFlavorType type, ScrapFlavorFlags flags, const std::string& text) {
  return PutScrapFlavor(scrap, type, flags, Size(text.size()), text.data());
}

// A missing flavour, a size of zero and a failed read all come back as an empty string. The text
// is cut to the size reported by the read itself.
std::string ScrapText(ScrapFlavorType type) {
  ScrapRef scrap = nullptr;
  Size size = 0;
  if (GetCurrentScrap(&scrap) != noErr || GetScrapFlavorSize(scrap, type, &size) != noErr || size <= 0) return std::string();
  std::string text(size_t(size), '\0');
  if (GetScrapFlavorData(scrap, type, &size, text.data()) != noErr) return std::string();
  text.resize(size_t(size));
  return text;
}

// False means that the entry could not be committed, and callers then give up their command.
bool Commit(SpreadsheetRec* sheet) {
  return CommitSpreadsheetEditArea(sheet->list, sheet->grid->currentCell) != 0;
}

}  // namespace

// Clones the source into the sheet's list and sees that it has a row. A null source gives false,
// so callers can pass on the result of a failed lookup.
bool SpreadsheetAddCopyOf(SpreadsheetRec* sheet, _Molecule* source) {
  _Molecule* copy = nullptr;
  if (source == nullptr || cloneMolecule(source, sheet->list, &copy, 0) != 0 || copy == nullptr) return false;
  SpreadsheetAddRow(sheet, copy, nullptr, nullptr, 1);  // made already when the list told the sheet
  SpreadsheetRefreshMoleculeRow(sheet, copy);
  return true;
}

namespace {

// The copied molecules still live are cloned into the sheet's list, each
// with its row; true when one was.
bool PasteRows(SpreadsheetRec* sheet, const std::string& handles) {
  // The string is a run of hexadecimal handles, each ended by ~, so "1a~2f~" yields 0x1a and 0x2f.
  // The loop ends after the last ~ without an empty field.
  bool added = false;
  for (size_t at = 0; at < handles.size();) {
    size_t end = handles.find('~', at);
    if (end == std::string::npos) end = handles.size();
    const std::string field = handles.substr(at, end - at);
    at = end + 1;
    char* stop = nullptr;
    // A 32-bit handle needs at most eight hex digits. A longer field is not parsed and leaves stop
    // null; stray characters leave stop short of the end. Both give a null source, which adds
    // nothing.
    const unsigned long handle = field.size() <= 8 ? std::strtoul(field.c_str(), &stop, 16) : 0;
    _Molecule* source = stop != nullptr && *stop == '\0' ? SheetLiveMoleculeOfHandle(static_cast<uint32_t>(handle)) : nullptr;
    // The copy stands first in the expression: with added in front, one success would keep the
    // later molecules from being copied.
    added = SpreadsheetAddCopyOf(sheet, source) || added;
  }
  return added;
}

// Runs after cells, rows or molecules may have gone, so the edit area and the list's current
// molecule are put in order before the redraw.
void EndEditing(SpreadsheetRec* sheet) {
  SpreadsheetClearEditArea(sheet->list);
  ListEnsureCurrentMolecule(sheet->list);
  RedrawSpreadsheet(sheet);
}

}  // namespace

int SpreadsheetHasSelection(_DocInfo* doc) {
  SpreadsheetRec* sheet = SheetOf(doc);
  return sheet != nullptr && sheet->grid != nullptr && sheet->grid->selection != nullptr ? 1 : 0;
}

// Asks for the sizes of the flavours SpreadsheetPaste reads and fetches no data; one that is
// present is enough.
int SpreadsheetCanReadClipboard() {
  ScrapRef scrap = nullptr;
  Size size = 0;
  if (GetCurrentScrap(&scrap) != noErr) return 0;
  for (ScrapFlavorType type : {ScrapFlavorType(kScrapFlavorTypeText), kColumnsFlavor, kRowsFlavor})
    if (GetScrapFlavorSize(scrap, type, &size) == noErr) return 1;
  return 0;
}

// Puts up to three flavours on the scrap. When no data cell is selected, the text is that of the
// edit field. A failed commit returns before the scrap is cleared, so its old contents survive.
int SpreadsheetCopy(_DocInfo* doc) {
  SpreadsheetRec* sheet = SheetOf(doc);
  if (sheet == nullptr || sheet->grid == nullptr) return 0;
  LWRec* grid = sheet->grid;
  // Taken before the commit, so that it is the entry as typed.
  const std::string field = SpreadsheetEditText(sheet);
  if (!Commit(sheet)) return 0;
  ClearCurrentScrap();
  // Fetched after the clearing, because ClearCurrentScrap makes an earlier scrap reference
  // invalid.
  ScrapRef scrap = nullptr;
  if (GetCurrentScrap(&scrap) != noErr) return 0;
  Rect block;
  std::string text = SelectedDataBlock(grid, &block) ? SheetTextOfCells(grid, block.top, block.left, block.bottom, block.right)
                                                     : field;
  OSStatus status = noErr;
  if (!text.empty()) {
    status = PutText(scrap, kScrapFlavorTypeText, kScrapFlavorMaskNone, text);
    // The desktop sees the text too; without a display only this program does.
    OVScrapExportToDesktop({{"text/plain", std::vector<uint8_t>(text.begin(), text.end())}});
  }
  std::vector<int32_t> rows, columns;
  SelectedHeaders(grid, &rows, &columns);
  std::string columnText, rowText;
  for (int32_t c : columns) {
    const SSCellRec* title = SheetCell(grid, LWCell(0, c));
    if (title == nullptr) continue;
    // Title and rule are both followed by ~, and a missing rule leaves an empty field, as in
    // "E~=@energy~Notes~~". SpreadsheetPaste splits the string the same way.
    columnText += std::string(title->name ? title->name : "") + "~" + (title->rule ? title->rule : "") + "~";
  }
  for (int32_t r : rows) {
    const SSCellRec* legend = SheetCell(grid, LWCell(r, 0));
    // Custom rows have no molecule to name, so they are not copied.
    if (legend == nullptr || legend->molecule == nullptr) continue;
    // The molecule's handle, checked when pasted: an address could name a
    // molecule freed in between.
    char handle[16];
    snprintf(handle, sizeof handle, "%x~", SheetMoleculeHandle(legend->molecule));
    rowText += handle;
  }
  if (!columnText.empty()) status = PutText(scrap, kColumnsFlavor, kScrapFlavorMaskSenderOnly, columnText);
  // Sender-only, as a handle can be looked up in this process but means nothing to another.
  if (!rowText.empty()) status = PutText(scrap, kRowsFlavor, kScrapFlavorMaskSenderOnly, rowText);
  return status == noErr ? 1 : 0;
}

// Empties the selected data cells, then deletes the selected rows and columns along with the rows'
// molecules; copy makes it a cut. The result is 0 when the command is refused or the copy or
// commit fails, and 1 otherwise, even if nothing changed or the user cancelled the deletion.
int SpreadsheetCutClear(_DocInfo* doc, Boolean copy) {
  SpreadsheetRec* sheet = SheetOf(doc);
  if (sheet == nullptr || sheet->grid == nullptr) return 0;
  LWRec* grid = sheet->grid;
  _MoleculeList* list = sheet->list;
  if (RefuseListChangeWhileJobRuns(list)) return 0;
  saveUndoList(list);
  if (copy ? !SpreadsheetCopy(doc) : !Commit(sheet)) return 0;
  SpreadsheetEditCurrentCell(list, grid);
  bool changed = false;
  for (int32_t r = 1; r < grid->rowCount; ++r)
    for (int32_t c = 1; c < grid->colCount; ++c) {
      if (!Selected(grid, r, c)) continue;
      SSCellRec* cell = SheetCell(grid, LWCell(r, c));
      // A cell without a rule has nothing to empty and does not count as a change, but it is
      // deselected like the others.
      if (cell != nullptr && cell->rule != nullptr) {
        CellSetRule(cell, nullptr);
        CellDisposeCellValue(cell);
        SpreadsheetUpdateCell(list, grid, LWCell(r, c), cell);
        changed = true;
      }
      LWDeselectCell(grid, LWCell(r, c));
    }
  std::vector<int32_t> rows, columns;
  SelectedHeaders(grid, &rows, &columns);
  // Counts the molecules at stake, since the question is asked for them alone; custom rows and
  // columns are deleted without one.
  int molecules = 0;
  for (int32_t r : rows) {
    const SSCellRec* legend = SheetCell(grid, LWCell(r, 0));
    molecules += legend != nullptr && legend->molecule != nullptr ? 1 : 0;
  }
  if (molecules > 0) {
    const std::string question = molecules == 1 ? "Delete the selected molecule from the list?"
                                                : "Delete the " + std::to_string(molecules) + " selected molecules from the list?";
    if (NewCenteredAlert(kAlertCautionAlert, question.c_str(), nullptr, "Delete", "Cancel", nullptr, 0, 0) !=
        kAlertResultDefault) {
      // Cancelling spares the selected columns as well as the rows. Data cells emptied above stay
      // empty and still count as a change.
      rows.clear();
      columns.clear();
    }
  }
  if (!rows.empty() || !columns.empty()) {
    // The vectors already hold the row and column numbers, so the selection can be dropped before
    // cells shift.
    LWDeselectAll(grid);
    // Works from the last row up, so the numbers still to come stay valid: deleting row 5 first
    // leaves row 2 where it was.
    for (auto r = rows.rbegin(); r != rows.rend(); ++r) {
      SSCellRec* legend = SheetCell(grid, LWCell(*r, 0));
      // Read before the row is deleted, because the legend cell that names the molecule goes with
      // it.
      _Molecule* m = legend != nullptr ? legend->molecule : nullptr;
      SpreadsheetDeleteRow(sheet, *r);
      if (m != nullptr) DeleteListMolecule(m, list, 0);
    }
    for (auto c = columns.rbegin(); c != columns.rend(); ++c) SpreadsheetDeleteColumn(sheet, *c);
    changed = true;
  }
  if (changed) {
    SetListDocDirtyAll(list->document);
    ListChange(list, "Undo Cut");
  }
  EndEditing(sheet);
  return 1;
}

// Writes a table of text into the cells from the given one on and returns how many were written.
// Targets in the title row or legend column, or without a cell, are skipped, so a table never
// makes the sheet grow. Undo belongs to the caller: SpreadsheetPaste saves before the call and
// records after it.
int SpreadsheetPasteTable(SpreadsheetRec* sheet, Point from, const std::string& text) {
  if (sheet == nullptr || sheet->grid == nullptr) return 0;
  LWRec* grid = sheet->grid;
  const SheetTable table = ParseSheetText(text);
  int changed = 0;
  for (size_t i = 0; i < table.size(); ++i)
    for (size_t j = 0; j < table[i].size(); ++j) {
      // With a start at row 2, column 3, the table's entry [1][2] goes to row 3, column 5.
      const Point at = LWCell(from.v + int32_t(i), from.h + int32_t(j));
      SSCellRec* cell = at.v >= 1 && at.h >= 1 ? SheetCell(grid, at) : nullptr;
      if (cell == nullptr) continue;
      SpreadsheetAlterDataCell(sheet->list, grid, at, cell, table[i][j].c_str());
      ++changed;
    }
  // Done once after the last cell and not after each one.
  if (changed > 0) SpreadsheetUpdate(sheet, nullptr);
  return changed;
}

OSStatus SpreadsheetPaste(_DocInfo* doc) {
  SpreadsheetRec* sheet = SheetOf(doc);
  if (sheet == nullptr || sheet->grid == nullptr) return noErr;
  LWRec* grid = sheet->grid;
  _MoleculeList* list = sheet->list;
  if (RefuseListChangeWhileJobRuns(list)) return noErr;
  ControlRef field = static_cast<ControlRef>(sheet->window->editField);
  ControlRef focus = nullptr;
  WindowRef window = static_cast<WindowRef>(sheet->window->window);
  const std::string text = ScrapText(kScrapFlavorTypeText);
  // With the focus in the edit field a paste is plain text entry, and rows or columns on the scrap
  // are ignored.
  if (field != nullptr && GetKeyboardFocus(window, &focus) == noErr && focus == field) {
    // Into the entry being typed, which is then committed.
    const std::string entry = SpreadsheetEditText(sheet) + text;
    LWCellData* data = LWGetCellData(grid, grid->currentCell);
    if (data != nullptr) SpreadsheetNewAlterCell(list, grid, grid->currentCell, static_cast<SSCellRec*>(data->refCon), entry.c_str());
    return noErr;
  }
  saveUndoList(list);
  // One scrap can hold rows, columns and text together. Rows and columns are both taken, and
  // either keeps the text from being pasted as well.
  bool added = PasteRows(sheet, ScrapText(kRowsFlavor));
  const std::string columns = ScrapText(kColumnsFlavor);
  for (size_t at = 0; at < columns.size();) {
    const size_t titleEnd = columns.find('~', at);
    // A pair needs a non-empty title ended by ~, and the scan stops at anything else. A rule that
    // lacks its ~ runs to the end of the string.
    if (titleEnd == std::string::npos || titleEnd == at) break;
    const size_t ruleEnd = columns.find('~', titleEnd + 1);
    const std::string title = columns.substr(at, titleEnd - at);
    const std::string rule = columns.substr(titleEnd + 1, (ruleEnd == std::string::npos ? columns.size() : ruleEnd) - titleEnd - 1);
    SpreadsheetAddColumn(sheet, title.c_str(), rule.empty() ? nullptr : rule.c_str(), 1);
    added = true;
    at = ruleEnd == std::string::npos ? columns.size() : ruleEnd + 1;
  }
  if (!added && !text.empty() && LWIsValidCell(grid, grid->currentCell)) {
    // A tab or line break marks a table, which goes straight into the data cells. Other text, or a
    // table pasted on a header cell, goes into the edit field and waits there uncommitted, so no
    // undo step is recorded for it here.
    const bool table = text.find_first_of("\t\n\r") != std::string::npos;
    const Point at = grid->currentCell;
    if (table && at.v >= 1 && at.h >= 1) {
      added = SpreadsheetPasteTable(sheet, at, text) > 0;
    } else if (field != nullptr) {
      CFStringRef s = CFStringCreateWithCString(nullptr, text.c_str(), kCFStringEncodingUTF8);
      if (s != nullptr) {
        ActivateControl(field);
        SetControlData(field, 0, kControlEditTextCFStringTag, sizeof s, &s);
        CFRelease(s);
        // Marks the entry as changed, as it was set by the program and not typed.
        if (LWCellData* d = LWGetCellData(grid, at)) d->flags |= kLWCellModified;
      }
    }
  }
  if (added) {
    SpreadsheetUpdate(sheet, nullptr);
    RedrawSpreadsheet(sheet);
    SetListDocDirtyAll(list->document);
    ListChange(list, "Undo Paste");
  }
  return noErr;
}

// Deletes the molecules of the selected rows as one undo step. Without a sheet or deletable rows,
// while a job runs, or when the entry being typed cannot be committed, nothing is deleted, and the
// result is noErr all the same.
OSStatus SpreadsheetDeleteSelectedMolecules(_MoleculeList* list) {
  SpreadsheetRec* sheet = SpreadsheetOfList(list);
  if (sheet == nullptr || sheet->grid == nullptr || !SpreadsheetHasDeletableRowSelection(sheet)) return noErr;
  if (RefuseListChangeWhileJobRuns(list) || !Commit(sheet)) return noErr;
  // Undo brings the rows back: no question first.
  saveUndoList(list);
  const int deleted = DeleteSelectedListMolecules(sheet);
  if (deleted > 0) ListChange(list, deleted == 1 ? "Undo Delete Molecule" : "Undo Delete Molecules");
  EndEditing(sheet);
  return noErr;
}
