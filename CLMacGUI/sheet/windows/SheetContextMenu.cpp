// The sheet's contextual menu and the drops of standard items on a sheet.
#include <cstdio>
#include <cstring>
#include <string>

#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/TextHelpers.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/Undo.h"
#include "CLMacGUI/sheet/Sheet.h"
#include "CLMacGUI/sheet/Spreadsheet.h"
#include "CLMacGUI/sheet/windows/SheetWindow.h"
#include "platform/carbon/menus/Menus.h"

namespace {

enum : MenuID { kContextMenu = 1010, kSortMenu = 203, kColumnItemsMenu = 204, kRowItemsMenu = 205 };

// What an item of the top menu does.
enum : MenuCommand { kDeleteColumn = 'SDcl', kDeleteRow = 'SDrw', kToggleShown = 'SDsp' };

void Append(MenuRef menu, const std::string& text, MenuCommand command = 0) {
  CFStringRef title = CFStringCreateWithCString(nullptr, text.c_str(), kCFStringEncodingUTF8);
  AppendMenuItemTextWithCFString(menu, title, 0, command, nullptr);
  CFRelease(title);
}

void AppendSeparator(MenuRef menu) { AppendMenuItemTextWithCFString(menu, nullptr, kMenuItemAttrSeparator, 0, nullptr); }

std::string Trimmed(const char* text) {
  std::string s = text != nullptr ? text : "";
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The standard items as a submenu: columns 0..10 or rows 11, 12.
MenuRef ItemsMenu(bool columns) {
  MenuRef menu = nullptr;
  CreateNewMenu(columns ? kColumnItemsMenu : kRowItemsMenu, 0, &menu);
  for (unsigned i = columns ? 0 : 11; i < (columns ? 11u : unsigned(kSheetItemCount)); ++i)
    Append(menu, Trimmed(SpreadsheetGetAddedItemDesc(i)));
  return menu;
}

// The relative-energy items name the reference row's molecule; without a
// molecule there they cannot be chosen.
void SetRelativeItems(MenuRef items, SpreadsheetRec* sheet, int32_t row) {
  const SSCellRec* legend = SheetCell(sheet->grid, LWCell(row, 0));
  const _Molecule* molecule = legend != nullptr ? legend->molecule : nullptr;
  const bool named = molecule != nullptr && sheet->list != nullptr && row <= sheet->list->count;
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

std::string Quoted(const char* format, const char* name) {
  char text[320];
  std::snprintf(text, sizeof text, format, name != nullptr ? name : "");
  return text;
}

// The change a chosen item made becomes one undo step of the list.
void Recorded(SpreadsheetRec* sheet, const char* title) {
  if (sheet->list == nullptr) return;
  SetListDocDirtyAll(sheet->list->document);
  ListChange(sheet->list, title);
}

void Act(SpreadsheetRec* sheet, Point clicked, Point reference, const OVMenuChoice& choice, MenuCommand command) {
  _MoleculeList* list = sheet->list;
  const MenuID id = GetMenuID(choice.menu);
  if (id == kSortMenu) {
    SpreadsheetSortByColumn(sheet, clicked, choice.item == 1 ? 1 : -1);
  } else if (id == kColumnItemsMenu || id == kRowItemsMenu) {
    const unsigned index = id == kColumnItemsMenu ? choice.item - 1u : choice.item + 10u;
    if (const char* text = SpreadsheetGetAddedItemDesc(index)) {
      saveUndoList(list);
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

OSStatus SpreadsheetContextualMenu(EventRef event, SpreadsheetRec* sheet) {
  if (sheet == nullptr || sheet->grid == nullptr || event == nullptr) return 0;
  LWRec* grid = sheet->grid;
  Point where = {0, 0};
  GetEventParameter(event, kEventParamMouseLocation, typeQDPoint, nullptr, sizeof where, nullptr, &where);
  Rect content;
  GetWindowBounds(grid->window, kWindowContentRgn, &content);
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
    SetMenuItemHierarchicalMenu(menu, CountMenuItems(menu), sort);
    AppendSeparator(menu);
  } else if (cell != nullptr && clicked.h == 0 && clicked.v >= 1 && cell->molecule == nullptr) {
    Append(menu, Quoted("Delete row \"%s\"", cell->name), kDeleteRow);
  }
  const bool formulas = sheet->window != nullptr && sheet->window->displayMode == 1;
  Append(menu, formulas ? "Show Values" : "Show Formulas", kToggleShown);
  AppendSeparator(menu);
  const bool dataColumn = clicked.h >= 1;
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
    choice.menu = chosenMenu == kSortMenu ? sort : chosenMenu == GetMenuID(items) ? items : menu;
    choice.item = chosen;
    MenuCommand command = 0;
    if (choice.menu == menu) GetMenuItemCommandID(menu, chosen, &command);
    Act(sheet, clicked, LWCell(referenceRow, 0), choice, command);
  }
  DisposeMenu(menu);
  if (sort != nullptr) DisposeMenu(sort);
  DisposeMenu(items);
  return status == userCanceledErr ? 0 : status;
}

namespace {
// Longest formula line a drop takes (bytes, its zero included).
constexpr Size kMaxFormulaDrop = 4096;
}  // namespace

OSStatus SpreadsheetReceiveDrag(SpreadsheetRec* sheet, DragRef drag) {
  if (sheet == nullptr || sheet->grid == nullptr || sheet->list == nullptr) return dragNotAcceptedErr;
  UInt16 count = 0;
  CountDragItems(drag, &count);
  bool changed = false;
  saveUndoList(sheet->list);
  for (UInt16 k = 1; k <= count; ++k) {
    DragItemRef item = 0;
    if (GetDragItemReferenceNumber(drag, k, &item) != noErr) continue;
    for (FlavorType kind : {kSheetColumnItem, kSheetRowItem}) {
      SpreadsheetDragRec record{};
      Size size = sizeof record;
      if (GetFlavorData(drag, item, kind, &record, &size, 0) != noErr || size != sizeof record) continue;
      if (record.grid != SSItemAddGrid()) continue;  // only the palette's own items
      SpreadsheetAddItem(sheet, record.cell);
      changed = true;
    }
    Size size = 0;
    if (GetFlavorDataSize(drag, item, kSheetFormulaFlavor, &size) == noErr && size > 0 && size <= kMaxFormulaDrop) {
      std::string line(size_t(size), '\0');
      if (GetFlavorData(drag, item, kSheetFormulaFlavor, line.data(), &size, 0) != noErr) continue;
      line.resize(strnlen(line.c_str(), size_t(size)));
      char title[256] = "";
      NDParseString(line.c_str(), title, sizeof title);
      if (line.empty() || FindColumnByName(sheet->grid, title).v >= 0) continue;
      SpreadsheetAddColumn(sheet, nullptr, line.c_str(), 1);
      changed = true;
    }
  }
  if (!changed) return dragNotAcceptedErr;
  SetListDocDirtyAll(sheet->list->document);
  ListChange(sheet->list, "Undo Add Column");
  SpreadsheetUpdate(sheet, nullptr);
  RedrawSpreadsheet(sheet);
  return noErr;
}
