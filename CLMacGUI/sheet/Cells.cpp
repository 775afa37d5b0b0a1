// A molecule's cells from its grid row, objects by label and rule look-ups
// (see Cells.h).
#include "CLMacGUI/sheet/Cells.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "CLMacGUI/documents/CSSFile.h"
#include "CLMacGUI/documents/CStream.h"
#include "CLMacGUI/documents/Card.h"
#include "CLMacGUI/documents/MoleculeDirectory.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/documents/OmolFile.h"
#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/documents/SectionFile.h"
#include "CLMacGUI/documents/TextHelpers.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/sheet/LWGrid.h"
#include "CLMacGUI/sheet/Spreadsheet.h"
#include "CLMacGUI/surfaces/Surfaces.h"
#include "kx/KXRuntime.h"
#include "mechanics/driver/MmFormula.h"

namespace {

constexpr size_t kCellLineMax = 1023;

// A null on either side never matches, not even another null, so an object without a label cannot
// be found by name.
bool SameNoCase(const char* a, const char* b) { return a != nullptr && b != nullptr && strcasecmp(a, b) == 0; }

}  // namespace

// ====================================================================
// Molecule cells
// ====================================================================

void SaveMolCells(_Molecule* molecule, LWRec* grid, Point row) {
  // The old list is dropped before the columns are counted, so a grid with nothing but the legend
  // column leaves the molecule without cells from an earlier save.
  if (molecule == nullptr || grid == nullptr) return;
  FreeCellTree(&molecule->cells);
  if (grid->colCount < 2) return;
  // Column 0 holds the legends. Cells are filed under their column's title, not its number, which
  // is how GetRule and GetRuleByName look them up again once the grid is closed.
  for (int32_t c = 1; c < grid->colCount; ++c) {
    SSCellRec* cell = SheetCell(grid, LWCell(row.v, c));
    SSCellRec* title = SheetCell(grid, LWCell(0, c));
    // A cell without a rule of its own is left out on purpose: the look-ups then fall back to the
    // column's rule.
    if (cell == nullptr || cell->rule == nullptr || title == nullptr) continue;
    AddCachedCell(&molecule->cells, title->name, cell->rule);
  }
}

void StoreMolCellsFromSheet(_Molecule* molecule) {
  _MoleculeList* list = molecule && molecule->view != nullptr ? molecule->view->list : nullptr;
  // With no open grid the molecule's stored list stays as it is; the row is rebuilt just when a
  // sheet shows it.
  LWRec* grid = SpreadsheetGridOfList(list);
  if (grid == nullptr) return;
  for (int32_t r = 1; r < grid->rowCount; ++r) {
    SSCellRec* legend = SheetCell(grid, LWCell(r, 0));
    // The row is recognised by the molecule its legend points to, so it is found wherever the row
    // stands in the grid.
    if (legend != nullptr && legend->molecule == molecule) {
      SaveMolCells(molecule, grid, LWCell(r, 0));
      break;
    }
  }
}

// ====================================================================
// Objects by label
// ====================================================================

int ObjPtrByName(_Molecule* molecule, const char* name, void** object) {
  // The object is written just on a match; on kEntityNone the caller's pointer keeps its old
  // value. The order of the loops decides between equal labels: a bond and a point both labelled
  // "X1" give the bond.
  if (molecule == nullptr || name == nullptr || molecule->main == nullptr) return kEntityNone;
  const _Structure* main = molecule->main;
  for (int32_t i = 0; i < main->centreCount; ++i) {
    if (main->centres[i] != nullptr && SameNoCase(main->centres[i]->label, name)) {
      *object = main->centres[i];
      return kEntityAtom;
    }
  }
  for (int32_t i = 0; i < main->linkCount; ++i) {
    if (main->links[i] != nullptr && SameNoCase(main->links[i]->label, name)) {
      *object = main->links[i];
      return kEntityBond;
    }
  }
  for (int32_t i = 0; i < molecule->pointCount; ++i) {
    _Point* point = molecule->points[i];
    if (point == nullptr) continue;
    // A point's label is a fixed array that may be filled to its last byte without a terminator,
    // so a bounded copy is compared.
    const std::string label(point->label, strnlen(point->label, sizeof point->label));
    if (SameNoCase(label.c_str(), name)) {
      *object = point;
      return kEntityPoint;
    }
  }
  for (int32_t i = 0; i < molecule->constraintCount; ++i) {
    if (molecule->constraints[i] != nullptr && SameNoCase(molecule->constraints[i]->label, name)) {
      *object = molecule->constraints[i];
      return kEntityConstraint;
    }
  }
  for (_IsoEntity* surface = molecule->isoEntities; surface != nullptr; surface = surface->next) {
    if (SameNoCase(surface->label, name)) {
      *object = surface;
      return kEntitySurface;
    }
  }
  return kEntityNone;
}

// ====================================================================
// Rules
// ====================================================================

namespace {

const char* GridRule(LWRec* grid, Point cell) {
  // A cell's own rule goes before its column's. Cell (3, 2) without a rule answers with the rule
  // of title (0, 2); in row 0 both are the same cell.
  const SSCellRec* own = SheetCell(grid, cell);
  if (own != nullptr && own->rule != nullptr) return own->rule;
  const SSCellRec* title = SheetCell(grid, LWCell(0, cell.h));
  return title != nullptr ? title->rule : nullptr;
}

// The text without its trailing blanks and control characters.
std::string_view Trimmed(const char* text) {
  // The view points into the caller's text and must not outlive it. The cast in the loop keeps
  // bytes above 127 from turning negative and being cut off as control characters.
  std::string_view s = text != nullptr ? text : "";
  while (!s.empty() && (static_cast<unsigned char>(s.back()) <= 32 || s.back() == 127)) s.remove_suffix(1);
  return s;
}

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  // The views need not end in a terminator, so the lengths are compared first and then bound the
  // comparison.
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

const char* GridRuleByName(LWRec* grid, Point cell, const char* name) {
  const SSCellRec* own = SheetCell(grid, cell);
  if (own != nullptr && own->rule != nullptr) return own->rule;
  const std::string_view wanted = Trimmed(name);
  // Titles are searched from left to right without regard to case or trailing blanks; of two
  // columns with the same title the left one answers.
  for (int32_t c = 1; c < grid->colCount; ++c) {
    const SSCellRec* title = SheetCell(grid, LWCell(0, c));
    if (title == nullptr || !SameNameIgnoringCase(Trimmed(title->name), wanted)) continue;
    // A title without a rule, or with a bare "=", heads a column whose cells are filled one by
    // one. The rule then comes from the evaluated row: for cell (4, 1) and a title found in column
    // 3, from cell (4, 3).
    if (title->rule == nullptr || std::strcmp(title->rule, "=") == 0) {
      const SSCellRec* data = SheetCell(grid, LWCell(cell.v, c));
      return data != nullptr ? data->rule : nullptr;
    }
    return title->rule;
  }
  return nullptr;
}

}  // namespace

const char* GetRule(_MoleculeList* list, Point cell) {
  if (list == nullptr) return nullptr;
  if (LWRec* grid = SpreadsheetGridOfList(list)) return GridRule(grid, cell);
  // Without a grid the row number selects the stored list: 0 is the title row, 1 to n are
  // molecules, and later rows are custom rows. With 5 molecules, row 7 is custom entry 7 - 5 - 1 =
  // 1.
  const int n = list->count;
  if (cell.v == 0) return ListCellsRuleByIndex(&list->columnCells, cell.h - 1, nullptr);
  if (cell.v > n) return ListCellsRuleByIndex(&list->customRowCells, cell.v - n - 1, nullptr);
  const char* title = nullptr;
  // This call also fetches the column's title, which is the key to the molecule's own cell below.
  const char* columnRule = ListCellsRuleByIndex(&list->columnCells, cell.h - 1, &title);
  _Molecule* molecule = list->molecules[cell.v - 1];
  const char* own = molecule != nullptr ? GetNamedCachedCellRule(molecule->cells, title) : nullptr;
  return own != nullptr ? own : columnRule;
}

const char* GetRuleByName(_MoleculeList* list, Point cell, const char* name) {
  if (list == nullptr || name == nullptr) return nullptr;
  if (LWRec* grid = SpreadsheetGridOfList(list)) return GridRuleByName(grid, cell, name);
  const int n = list->count;
  if (cell.v == 0) return ListCellsRuleByName(&list->columnCells, name);
  if (cell.v > n) return ListCellsRuleByName(&list->customRowCells, name);
  // A negative row has no molecule and falls through to the column's rule.
  _Molecule* molecule = cell.v >= 1 ? list->molecules[cell.v - 1] : nullptr;
  const char* own = molecule != nullptr ? GetNamedCachedCellRule(molecule->cells, name) : nullptr;
  return own != nullptr ? own : ListCellsRuleByName(&list->columnCells, name);
}
