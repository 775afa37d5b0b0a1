// The sheet's contextual menu, and drags: of its header cells, and over and
// onto the sheet.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/TextHelpers.h"
#include "CLMacGUI/jobs/JobRun.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/Undo.h"
#include "CLMacGUI/sheet/Sheet.h"
#include "CLMacGUI/sheet/Spreadsheet.h"
#include "CLMacGUI/sheet/windows/SheetWindow.h"
#include "CLMacGUI/shell/WindowHelpers.h"
#include "platform/carbon/controls/Controls.h"
#include "platform/carbon/dialogs/Drag.h"
#include "platform/carbon/menus/Menus.h"
#include "platform/carbon/windows/MouseTracking.h"

namespace {

// Runs the sheet's contextual menu and both ends of sheet drags. A menu choice passes from
// SpreadsheetContextualMenu to Act, which carries it out and records undo for additions and
// deletions. SpreadsheetDragHeaders packs selected headers as records of a grid pointer and a
// cell; SpreadsheetReceiveDrag checks such records before using them, then copies, moves or adds.
// While a drag is over the window, the tracking handler keeps dropAcceptable and dropHilited in
// the sheet record, which decide whether the sheet shows a highlight or scrolls.
enum : MenuID { kContextMenu = 1010, kSortMenu = 203, kColumnItemsMenu = 204, kRowItemsMenu = 205 };

// What an item of the top menu does.
enum : MenuCommand { kDeleteColumn = 'SDcl', kDeleteRow = 'SDrw', kToggleShown = 'SDsp' };

// Command 0 leaves the item without a command; such an item is known by its menu and position
// instead.
void Append(MenuRef menu, const std::string& text, MenuCommand command = 0) {
  CFStringRef title = CFStringCreateWithCString(nullptr, text.c_str(), kCFStringEncodingUTF8);
  AppendMenuItemTextWithCFString(menu, title, 0, command, nullptr);
  CFRelease(title);
}

void AppendSeparator(MenuRef menu) { AppendMenuItemTextWithCFString(menu, nullptr, kMenuItemAttrSeparator, 0, nullptr); }

// The standard items' texts end in a space meant for a unit, which has no place in a menu.
std::string Trimmed(const char* text) {
  std::string s = text != nullptr ? text : "";
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The standard items as a submenu: columns 0..10 or rows 11, 12.
MenuRef ItemsMenu(bool columns) {
  MenuRef menu = nullptr;
  CreateNewMenu(columns ? kColumnItemsMenu : kRowItemsMenu, 0, &menu);
  // Positions follow the item indexes: column item n is index n - 1 and row item n is index n +
  // 10. SetRelativeItems and Act both count on this.
  for (unsigned i = columns ? 0 : 11; i < (columns ? 11u : unsigned(kSheetItemCount)); ++i)
    Append(menu, Trimmed(SpreadsheetGetAddedItemDesc(i)));
  return menu;
}

// The relative-energy items name the reference row's molecule; without a
// molecule there they cannot be chosen.
void SetRelativeItems(MenuRef items, SpreadsheetRec* sheet, int32_t row) {
  const SSCellRec* legend = SheetCell(sheet->grid, LWCell(row, 0));
  const _Molecule* molecule = legend != nullptr ? legend->molecule : nullptr;
  // The reference row must have a molecule and also lie within the list's count.
  const bool named = molecule != nullptr && sheet->list != nullptr && row <= sheet->list->count;
  // Positions 3 and 4 hold item indexes 2 and 3. For a reference molecule named water the first
  // reads "rel. E (to water)"; without one the plain text is shown disabled.
  for (MenuItemIndex item : {MenuItemIndex(3), MenuItemIndex(4)}) {
    const std::string base = item == 3 ? "rel. E" : "rel. E aq";
    CFStringRef text = CFStringCreateWithCString(
        nullptr, (named ? base + " (to " + std::string(molecule->name != nullptr ? molecule->name : "") + ")" : base).c_str(),
        kCFStringEncodingUTF8);
    SetMenuItemTextWithCFString(items, item, text);
    CFRelease(text);
    (named ? EnableMenuItem : DisableMenuItem)(items, item);
  }
}

// The format must hold a single %s. Results longer than 319 bytes are cut to fit the buffer.
std::string Quoted(const char* format, const char* name) {
  char text[320];
  std::snprintf(text, sizeof text, format, name != nullptr ? name : "");
  return text;
}

// The change a chosen item made becomes one undo step of the list.
void Recorded(SpreadsheetRec* sheet, const char* title) {
  // Second half of a pair: Act calls saveUndoList before the change and this after it.
  if (sheet->list == nullptr) return;
  SetListDocDirtyAll(sheet->list->document);
  ListChange(sheet->list, title);
}

// Looks first at the menu the choice came from and then at the command, since submenu items carry
// no command. The clicked cell is the one under the mouse; the reference is the legend cell whose
// molecule relative energies refer to.
void Act(SpreadsheetRec* sheet, Point clicked, Point reference, const OVMenuChoice& choice, MenuCommand command) {
  _MoleculeList* list = sheet->list;
  const MenuID id = GetMenuID(choice.menu);
  // Every choice but the formulas' showing changes the list.
  if (command != kToggleShown && RefuseListChangeWhileJobRuns(list)) return;
  if (id == kSortMenu) {
    // Direction 1 sorts upwards and -1 downwards. The sort menu exists for title cells alone, so
    // the clicked cell names the column.
    SpreadsheetSortByColumn(sheet, clicked, choice.item == 1 ? 1 : -1);
  } else if (id == kColumnItemsMenu || id == kRowItemsMenu) {
    // Turns the menu position back into an item index: column item 5 is index 4, row item 1 is
    // index 11.
    const unsigned index = id == kColumnItemsMenu ? choice.item - 1u : choice.item + 10u;
    if (const char* text = SpreadsheetGetAddedItemDesc(index)) {
      saveUndoList(list);
      // Rows get the corner cell, since the formulas for totals and averages use no reference.
      SpreadsheetAddItemByIndex(sheet, int(index), text, id == kColumnItemsMenu ? reference : LWCell(0, 0));
      Recorded(sheet, id == kColumnItemsMenu ? "Undo Add Column" : "Undo Add Row");
    }
  } else if (command == kDeleteColumn) {
    saveUndoList(list);
    SpreadsheetDeleteColumn(sheet, clicked.h);
    Recorded(sheet, "Undo Delete Column");
  } else if (command == kDeleteRow) {
    saveUndoList(list);
    SpreadsheetDeleteRow(sheet, clicked.v);
    Recorded(sheet, "Undo Delete Row");
  } else if (command == kToggleShown) {
    SpreadsheetToggleDisplayMode(sheet);
  }
  SpreadsheetUpdate(sheet, nullptr);
  RedrawSpreadsheet(sheet);
}

}  // namespace

// Builds a menu to suit the clicked cell, shows it and carries out the choice. A title cell offers
// to delete or sort its column; a legend cell offers to delete its row if that has no molecule.
// The formulas toggle and the submenu of standard items do not depend on such a cell. Cancelling
// counts as success and gives 0.
OSStatus SpreadsheetContextualMenu(EventRef event, SpreadsheetRec* sheet) {
  if (sheet == nullptr || sheet->grid == nullptr || event == nullptr) return 0;
  LWRec* grid = sheet->grid;
  Point where = {0, 0};
  GetEventParameter(event, kEventParamMouseLocation, typeQDPoint, nullptr, sizeof where, nullptr, &where);
  Rect content;
  GetWindowBounds(grid->window, kWindowContentRgn, &content);
  // The event's position is global, while the grid wants one relative to the window's content. The
  // global one is still needed to show the menu.
  const Point local = {static_cast<int16_t>(where.v - content.top), static_cast<int16_t>(where.h - content.left)};
  Point clicked;
  LWGetCellClick(grid, local, &clicked);
  MenuRef menu = nullptr, sort = nullptr, items = nullptr;
  CreateNewMenu(kContextMenu, 0, &menu);
  const SSCellRec* cell = LWIsValidCell(grid, clicked) ? SheetCell(grid, clicked) : nullptr;
  if (cell != nullptr && clicked.v == 0 && clicked.h >= 1) {
    Append(menu, Quoted("Delete column \"%s\"", cell->name), kDeleteColumn);
    Append(menu, Quoted("Sort by column \"%s\"", cell->name));
    CreateNewMenu(kSortMenu, 0, &sort);
    Append(sort, "Ascending");
    Append(sort, "Descending");
    // The submenu belongs to the item just appended, which is the last and so has the number
    // CountMenuItems returns.
    SetMenuItemHierarchicalMenu(menu, CountMenuItems(menu), sort);
    AppendSeparator(menu);
  } else if (cell != nullptr && clicked.h == 0 && clicked.v >= 1 && cell->molecule == nullptr) {
    Append(menu, Quoted("Delete row \"%s\"", cell->name), kDeleteRow);
  }
  const bool formulas = sheet->window != nullptr && sheet->window->displayMode == 1;
  Append(menu, formulas ? "Show Values" : "Show Formulas", kToggleShown);
  AppendSeparator(menu);
  // A click in column 1 or beyond offers new columns; one in the legend column or left of the grid
  // offers new rows.
  const bool dataColumn = clicked.h >= 1;
  // A click above the data rows falls back on row 1 as the reference for relative energies.
  const int32_t referenceRow = clicked.v >= 1 ? clicked.v : 1;
  items = ItemsMenu(dataColumn);
  if (dataColumn) SetRelativeItems(items, sheet, referenceRow);
  Append(menu, dataColumn ? "Add Column" : "Add Row");
  SetMenuItemHierarchicalMenu(menu, CountMenuItems(menu), items);

  UInt32 type = 0;
  MenuID chosenMenu = 0;
  MenuItemIndex chosen = 0;
  const OSStatus status = ContextualMenuSelect(menu, where, false, 0, nullptr, nullptr, &type, &chosenMenu, &chosen);
  if (status == noErr && type == kCMMenuItemSelected && chosen > 0) {
    OVMenuChoice choice;
    // The selection reports a menu ID, which is mapped back to the menu made above. An ID that
    // belongs to neither submenu means the top menu.
    choice.menu = chosenMenu == kSortMenu ? sort : chosenMenu == GetMenuID(items) ? items : menu;
    choice.item = chosen;
    MenuCommand command = 0;
    // Submenu items were appended without commands, so for them the command stays 0.
    if (choice.menu == menu) GetMenuItemCommandID(menu, chosen, &command);
    Act(sheet, clicked, LWCell(referenceRow, 0), choice, command);
  }
  // The menus go after Act, which still reads the chosen menu's ID.
  DisposeMenu(menu);
  if (sort != nullptr) DisposeMenu(sort);
  DisposeMenu(items);
  return status == userCanceledErr ? 0 : status;
}

namespace {
// Longest formula line a drop takes (bytes, its zero included).
constexpr Size kMaxFormulaDrop = 4096;
// Only drags from this program carry the sheets' flavours.
constexpr FlavorFlags kSenderOnly = 1;

// Indexes the cells directly, so r and c must lie inside the grid.
bool Selected(const LWRec* grid, int32_t r, int32_t c) { return (grid->cells[r][c].flags & kLWCellSelected) != 0; }

// A grid of a registered sheet (the records of a drag name their grid).
bool LiveSheetGrid(const LWRec* grid) {
  // Compares pointers and reads nothing through the given grid, so it can be asked about a sheet
  // that closed during the drag. Ask it before a record's grid is put to other use.
  if (grid == nullptr || gSpreadsheetInfoPtr == nullptr) return false;
  for (int32_t k = 0; k < gSpreadsheetInfoPtr->count; ++k)
    if (SpreadsheetRec* sheet = gSpreadsheetInfoPtr->sheets[k]; sheet != nullptr && sheet->grid == grid) return true;
  return false;
}

// The title row and rows past the end give null without a lookup, as do custom rows.
_Molecule* LegendMolecule(LWRec* grid, int32_t row) {
  const SSCellRec* legend = row >= 1 && row < grid->rowCount ? SheetCell(grid, LWCell(row, 0)) : nullptr;
  return legend != nullptr ? legend->molecule : nullptr;
}

// The header cells a drag of the selection carries: molecule rows' legends
// ('Srow') and column titles ('Ocol'), each with its grid.
struct DraggedHeader {
  FlavorType flavour;
  SpreadsheetDragRec record;
};
// Rows come before columns, both in ascending order, so the first entry is the topmost selected
// molecule row if there is one. Its text becomes the drag image. Custom rows are left out, and an
// empty result means that there is nothing to drag.
std::vector<DraggedHeader> SelectedHeaderCells(LWRec* grid) {
  std::vector<DraggedHeader> headers;
  for (int32_t r = 1; r < grid->rowCount; ++r)
    if (Selected(grid, r, 0) && LegendMolecule(grid, r) != nullptr)
      headers.push_back({kSheetRowFlavor, {grid, LWCell(r, 0)}});
  for (int32_t c = 1; c < grid->colCount; ++c)
    if (Selected(grid, 0, c)) headers.push_back({kSheetColumnFlavor, {grid, LWCell(0, c)}});
  return headers;
}

// The records of one flavour in a drop, by their grid: this sheet's own
// and other sheets'.
struct HeaderDrops {
  // Headers of the sheet's own are moved, those of other sheets copied.
  std::vector<SpreadsheetDragRec> own, other;
};

// Copies of molecule rows: each molecule cloned into this list with its row.
bool CopyRows(SpreadsheetRec* sheet, const std::vector<SpreadsheetDragRec>& records) {
  bool added = false;
  for (const SpreadsheetDragRec& r : records) {
    // A row without a molecule gives a null source, which SpreadsheetAddCopyOf turns down without
    // harm to the rest.
    _Molecule* source = LegendMolecule(r.grid, r.cell.v);
    // The copy is made before added is looked at; the other way round the first success would end
    // the copying.
    added = SpreadsheetAddCopyOf(sheet, source) || added;
  }
  return added;
}

// Copies of columns: a title and rule of another sheet that this one lacks.
bool CopyColumns(SpreadsheetRec* sheet, const std::vector<SpreadsheetDragRec>& records) {
  bool added = false;
  for (const SpreadsheetDragRec& r : records) {
    const SSCellRec* title = SheetCell(r.grid, r.cell);
    if (title == nullptr || title->name == nullptr || title->rule == nullptr) continue;
    // Looked up afresh for each record, so of two dragged columns with the same title the second
    // is passed over.
    if (FindColumnByName(sheet->grid, title->name).v >= 0) continue;
    SpreadsheetAddColumn(sheet, title->name, title->rule, 1);
    added = true;
  }
  return added;
}

// Sorts by row and then by column; titles share row 0 and so end up by column. Copies are then
// made in the order of the sheet, and the topmost or leftmost header stands in front, where
// SpreadsheetReceiveDrag compares it with the drop cell.
void ByRow(std::vector<SpreadsheetDragRec>* records) {
  std::sort(records->begin(), records->end(), [](const SpreadsheetDragRec& a, const SpreadsheetDragRec& b) {
    return a.cell.v != b.cell.v ? a.cell.v < b.cell.v : a.cell.h < b.cell.h;
  });
}

}  // namespace

// Drags the selected headers, one drag item per header. The result is false when there is nothing
// to drag or the mouse did not move, and true once it has moved, even if NewDrag then fails.
Boolean SpreadsheetDragHeaders(LWRec* grid, EventRef press) {
  if (grid == nullptr || grid->window == nullptr) return false;
  const std::vector<DraggedHeader> headers = SelectedHeaderCells(grid);
  if (headers.empty()) return false;  // data cells are not dragged
  Point start = {0, 0};
  GetEventParameter(press, kEventParamMouseLocation, typeQDPoint, nullptr, sizeof start, nullptr, &start);
  if (!WaitMouseMoved(start)) return false;
  DragRef drag = nullptr;
  if (NewDrag(&drag) != noErr) return true;
  Rect content;
  GetWindowBounds(grid->window, kWindowContentRgn, &content);
  Rect outline = {0, 0, 0, 0};
  for (size_t k = 0; k < headers.size(); ++k) {
    // Item references count from 1. The flavour tells a row from a column, and the record holds
    // the grid and cell to find it again.
    AddDragItemFlavor(drag, DragItemRef(k + 1), headers[k].flavour, &headers[k].record, sizeof headers[k].record,
                      kSenderOnly);
    Rect r;
    LWXlateCellRect(grid, Point{grid->bounds.top, grid->bounds.left}, headers[k].record.cell, &r);
    // From window to global coordinates, as TrackDrag and the drag image need them.
    OffsetRect(&r, content.left, content.top);
    if (k == 0) {
      outline = r;
    } else {
      // Grows the outline to the union of the headers: one from 100 to 180 and another from 300 to
      // 360 give 100 to 360.
      outline = Rect{std::min(outline.top, r.top), std::min(outline.left, r.left), std::max(outline.bottom, r.bottom),
                     std::max(outline.right, r.right)};
    }
  }
  const SSCellRec* first = SheetCell(grid, headers[0].record.cell);
  // The image is one row high however many headers are dragged, and uses 22 pixels when the grid
  // has no default height.
  const Rect frame = {outline.top, outline.left, int16_t(outline.top + (grid->defRowHeight > 0 ? grid->defRowHeight : 22)),
                      outline.right};
  SetDragTextImage(drag, first != nullptr && first->display != nullptr ? first->display : "", frame, start);
  SetThemeCursor(kThemeClosedHandCursor);
  EventRecord record{};
  record.where = start;
  TrackDrag(drag, &record, &outline);
  DisposeDrag(drag);
  SetThemeCursor(kThemeArrowCursor);
  return true;
}

// Works in two passes. Palette items and formula lines are added while the drag's items are read;
// row and column headers are gathered first, because they must be sorted before they are copied or
// moved. When nothing changed in the end, the drop is reported as not accepted.
OSStatus SpreadsheetReceiveDrag(SpreadsheetRec* sheet, DragRef drag, Point global, UInt32 modifiers) {
  if (sheet == nullptr || sheet->grid == nullptr || sheet->list == nullptr) return dragNotAcceptedErr;
  if (RefuseListChangeWhileJobRuns(sheet->list)) return dragNotAcceptedErr;
  LWRec* grid = sheet->grid;
  UInt16 count = 0;
  CountDragItems(drag, &count);
  bool changed = false, moved = false;
  HeaderDrops rows, columns;
  // One save covers the whole drop, so several items become a single undo step.
  saveUndoList(sheet->list);
  for (UInt16 k = 1; k <= count; ++k) {
    DragItemRef item = 0;
    if (GetDragItemReferenceNumber(drag, k, &item) != noErr) continue;
    for (FlavorType kind : {kSheetRowFlavor, kSheetColumnFlavor}) {
      SpreadsheetDragRec record{};
      Size size = sizeof record;
      // Fails for a flavour the item does not have, and turns down data that is not exactly one
      // record before its fields are used.
      if (GetFlavorData(drag, item, kind, &record, &size, 0) != noErr || size != sizeof record) continue;
      // The grid is checked first, since testing the cell needs a grid that still exists.
      if (!LiveSheetGrid(record.grid) || !LWIsValidCell(record.grid, record.cell)) continue;
      HeaderDrops& drops = kind == kSheetRowFlavor ? rows : columns;
      (record.grid == grid ? drops.own : drops.other).push_back(record);
    }
    for (FlavorType kind : {kSheetColumnItem, kSheetRowItem}) {
      SpreadsheetDragRec record{};
      Size size = sizeof record;
      if (GetFlavorData(drag, item, kind, &record, &size, 0) != noErr || size != sizeof record) continue;
      if (record.grid != SSItemAddGrid()) continue;  // only the palette's own items
      // The reference row comes from the sheet's current cell; the drop position plays no part in
      // it.
      SpreadsheetAddItem(sheet, record.cell);
      changed = true;
    }
    Size size = 0;
    if (GetFlavorDataSize(drag, item, kSheetFormulaFlavor, &size) == noErr && size > 0 && size <= kMaxFormulaDrop) {
      std::string line(size_t(size), '\0');
      if (GetFlavorData(drag, item, kSheetFormulaFlavor, line.data(), &size, 0) != noErr) continue;
      // Cuts the line at its first zero, so that the terminator sent with it does not stay in the
      // string. Without a zero, strnlen stops at the end of the data.
      line.resize(strnlen(line.c_str(), size_t(size)));
      char title[256] = "";
      NDParseString(line.c_str(), title, sizeof title);
      // A title the sheet has already is passed over, so dropping the same line twice adds one
      // column.
      if (line.empty() || FindColumnByName(grid, title).v >= 0) continue;
      // No separate title is passed, as the line carries its own.
      SpreadsheetAddColumn(sheet, nullptr, line.c_str(), 1);
      changed = true;
    }
  }
  // Rows and columns: from another sheet copied; within this sheet moved to
  // the drop cell, or copied with the option key.
  Point drop = {-1, -1};
  Rect content;
  GetWindowBounds(grid->window, kWindowContentRgn, &content);
  LWGetCellClick(grid, Point{int16_t(global.v - content.top), int16_t(global.h - content.left)}, &drop);
  const bool option = (modifiers & optionKey) != 0;
  for (HeaderDrops* drops : {&rows, &columns}) {
    ByRow(&drops->own);
    ByRow(&drops->other);
  }
  // The option key turns the sheet's own rows into copies. Columns are not affected: CopyColumns
  // passes over titles the sheet already has, so its own columns are still moved.
  if (option) {
    rows.other.insert(rows.other.end(), rows.own.begin(), rows.own.end());
    rows.own.clear();
  }
  if (CopyRows(sheet, rows.other)) changed = moved = true;
  if (CopyColumns(sheet, columns.other)) changed = moved = true;
  // After ByRow the topmost dragged row is in front. Dropping on that row is no move, and neither
  // is a drop for which SpreadsheetSortByDraggedRows returns zero.
  if (!rows.own.empty() && drop.v >= 0 && drop.v != rows.own.front().cell.v &&
      SpreadsheetSortByDraggedRows(sheet, drop, rows.own.data(), int32_t(rows.own.size())) > 0)
    changed = moved = true;
  // The leftmost dragged title decides here: columns 2 and 4 dropped on column 2 stay where they
  // are.
  if (!columns.own.empty() && drop.h >= 0 && drop.h != columns.own.front().cell.h) {
    SpreadsheetSortByDraggedCols(sheet, drop, columns.own.data(), int32_t(columns.own.size()));
    changed = moved = true;
  }
  // Leaves before the document is marked as changed or an undo step recorded.
  if (!changed) return dragNotAcceptedErr;
  SetListDocDirtyAll(sheet->list->document);
  // Copied or moved headers name the step a drag; palette items and formula lines by themselves
  // name it an added column.
  ListChange(sheet->list, moved ? "Undo Drag" : "Undo Add Column");
  SpreadsheetUpdate(sheet, nullptr);
  RedrawSpreadsheet(sheet);
  return noErr;
}

// ------------------------------------------------------------ drag tracking

namespace {

// The auto-scroll bands along the grid's edges (pixels).
constexpr int16_t kScrollBand = 8;

// The top and left edges belong to the band, the bottom and right ones do not: a band from 192 to
// 200 takes in 192 to 199.
bool InBand(Point p, int top, int left, int bottom, int right) {
  return p.v >= top && p.v < bottom && p.h >= left && p.h < right;
}

// A null title does not count as new, so a column without a name is refused.
bool NewColumnTitle(LWRec* grid, const char* title) { return title != nullptr && FindColumnByName(grid, title).v < 0; }

// Whether the sheet would take a drag item from elsewhere, by the first of
// its flavours in the order palette items, formula lines, columns and rows
// of another sheet.
bool ItemQualifies(SpreadsheetRec* sheet, DragRef drag, DragItemRef item) {
  LWRec* grid = sheet->grid;
  Size size = 0;
  // The first flavour found settles the answer. For palette items the size is enough here;
  // SpreadsheetReceiveDrag also compares the record's grid with the palette's.
  for (FlavorType kind : {kSheetColumnItem, kSheetRowItem})
    if (GetFlavorDataSize(drag, item, kind, &size) == noErr) return size == Size(sizeof(SpreadsheetDragRec));
  if (GetFlavorDataSize(drag, item, kSheetFormulaFlavor, &size) == noErr) {
    if (size <= 0 || size > kMaxFormulaDrop) return false;
    std::string line(size_t(size), '\0');
    if (GetFlavorData(drag, item, kSheetFormulaFlavor, line.data(), &size, 0) != noErr) return false;
    // Cut and parsed in the same way as in SpreadsheetReceiveDrag, so the highlight agrees with
    // what the drop would take. A change to one has to be made in the other.
    line.resize(strnlen(line.c_str(), size_t(size)));
    char title[256] = "";
    NDParseString(line.c_str(), title, sizeof title);
    return !line.empty() && NewColumnTitle(grid, title);
  }
  for (FlavorType kind : {kSheetColumnFlavor, kSheetRowFlavor}) {
    if (GetFlavorDataSize(drag, item, kind, &size) != noErr) continue;
    SpreadsheetDragRec record{};
    size = sizeof record;
    if (GetFlavorData(drag, item, kind, &record, &size, 0) != noErr || size != sizeof record) return false;
    // A sheet's own headers do not qualify once the drag has left its window. The grid is checked
    // before the cell, as the record may name a sheet that has closed.
    if (record.grid == grid || !LiveSheetGrid(record.grid) || !LWIsValidCell(record.grid, record.cell)) return false;
    if (kind == kSheetRowFlavor) return LegendMolecule(record.grid, record.cell.v) != nullptr;
    const SSCellRec* title = SheetCell(record.grid, record.cell);
    return title != nullptr && NewColumnTitle(grid, title->name);
  }
  return false;
}

// Shows or hides the drop highlight (drawn with the window).
void SetDropHilite(SpreadsheetRec* sheet, bool shown) {
  // Redraws on a change alone, so repeated messages while the mouse stays inside cost no drawing.
  if ((sheet->dropHilited != 0) == shown) return;
  sheet->dropHilited = shown ? 1 : 0;
  RedrawSpreadsheet(sheet);
}

}  // namespace

bool SpreadsheetCanAcceptDrag(SpreadsheetRec* sheet, DragRef drag) {
  DragAttributes attributes = 0;
  if (GetDragAttributes(drag, &attributes) != noErr) return false;
  // A drag that has not left its own window is accepted without a look at its items, which lets
  // headers move within their sheet.
  if (!(attributes & kDragHasLeftSenderWindow)) return true;
  if (sheet == nullptr || sheet->grid == nullptr) return false;
  // The first item decides: later ones cannot make the drag unacceptable.
  UInt16 count = 0;
  DragItemRef first = 0;
  return CountDragItems(drag, &count) == noErr && count > 0 && GetDragItemReferenceNumber(drag, 1, &first) == noErr &&
         ItemQualifies(sheet, drag, first);
}

// Scrolls by one step per call while the mouse is in a band along an edge; the tracking handler
// repeats the call on messages inside the window. The position is relative to the window's
// content, like the grid's bounds.
void SpreadsheetDragAutoScroll(SpreadsheetRec* sheet, Point local) {
  LWRec* grid = sheet != nullptr ? sheet->grid : nullptr;
  if (grid == nullptr) return;
  const Rect& b = grid->bounds;
  // A bar with an empty range has nothing to scroll.
  if (ControlRef bar = grid->vScroll; bar != nullptr && GetControl32BitMaximum(bar) > GetControl32BitMinimum(bar)) {
    const int titleHeight = grid->rowEdges[grid->titleRows];
    if (InBand(local, b.bottom - kScrollBand, b.left, b.bottom, b.right)) {
      if (GetControl32BitValue(bar) < GetControl32BitMaximum(bar)) LWHandleScroll(grid, bar, kControlDownButtonPart);
    } else if (InBand(local, b.top, b.left + titleHeight, b.top + kScrollBand, b.right)) {
      if (GetControl32BitValue(bar) > 0) LWHandleScroll(grid, bar, kControlUpButtonPart);
    }
  }
  if (ControlRef bar = grid->hScroll) {
    // The left band starts after the legend columns: bounds at 10 and a legend edge of 80 put it
    // at 90 to 97. On a horizontal bar the down part means right and the up part left.
    const int legend = b.left + grid->colEdges[grid->legendCols];
    if (InBand(local, b.top, b.right - kScrollBand, b.bottom, b.right)) LWHandleScroll(grid, bar, kControlDownButtonPart);
    else if (InBand(local, b.top, legend, b.bottom, legend + kScrollBand)) LWHandleScroll(grid, bar, kControlUpButtonPart);
  }
}

// Keeps two flags in the sheet record while a drag is over the window. Entering decides
// dropAcceptable once, moves read it and let dropHilited follow the mouse, and leaving clears both
// for the next entry. The result is noErr in every case, so a refusal shows in the flags alone.
OSErr SpreadsheetDragTrackingHandler(DragTrackingMessage message, WindowRef window, void* refCon, DragRef drag) {
  SpreadsheetRec* sheet = static_cast<SpreadsheetRec*>(refCon);
  if (sheet == nullptr || sheet->grid == nullptr || window == nullptr) return noErr;
  switch (message) {
    case kDragTrackingEnterWindow:
      sheet->dropAcceptable = SpreadsheetCanAcceptDrag(sheet, drag) ? 1 : 0;
      // Set directly and not through SetDropHilite, as on entry there is no highlight to take off
      // the screen.
      sheet->dropHilited = 0;
      break;
    case kDragTrackingInWindow: {
      if (!sheet->dropAcceptable) break;
      Point mouse = {0, 0};
      Rect content;
      GetDragMouse(drag, &mouse, nullptr);
      GetWindowBounds(window, kWindowContentRgn, &content);
      // The drag's mouse position is global; the grid's bounds are relative to the window's
      // content.
      const Point local = {int16_t(mouse.v - content.top), int16_t(mouse.h - content.left)};
      DragAttributes attributes = 0;
      GetDragAttributes(drag, &attributes);
      const Rect& b = sheet->grid->bounds;
      // A drag from elsewhere is shown where it would land; one still in
      // its own sheet scrolls it instead.
      if (attributes & kDragHasLeftSenderWindow) SetDropHilite(sheet, InBand(local, b.top, b.left, b.bottom, b.right));
      else SpreadsheetDragAutoScroll(sheet, local);
      break;
    }
    case kDragTrackingLeaveWindow:
      // Goes through SetDropHilite, so a highlight still showing is taken away by a redraw.
      SetDropHilite(sheet, false);
      sheet->dropAcceptable = 0;
      break;
    default: break;
  }
  return noErr;
}
