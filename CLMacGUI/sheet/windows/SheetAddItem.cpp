// The standard items of a sheet (energies, orbital energies, dipole, CPK
// area and volume, weight, Boltzmann distribution, totals and averages)
// and the "Add Column" palette that lists them: an item dragged from it
// onto a sheet becomes a column or a custom row there. The sheet's
// contextual menu offers the same items.
#include <algorithm>
#include <cstring>
#include <string>

#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/model/Undo.h"
#include "CLMacGUI/shell/Commands.h"
#include "CLMacGUI/shell/DocWindows.h"
#include "CLMacGUI/shell/Documents.h"
#include "CLMacGUI/shell/WindowHelpers.h"
#include "CLMacGUI/sheet/Sheet.h"
#include "CLMacGUI/sheet/Spreadsheet.h"
#include "CLMacGUI/sheet/windows/SheetWindow.h"
#include "platform/carbon/dialogs/Drag.h"
#include "platform/carbon/qd/QDThemeText.h"
#include "platform/carbon/windows/MouseTracking.h"

namespace {

// Keeps the table of standard sheet items, turns an item and the chosen units into a title and
// formula, and runs the palette window that offers the items for dragging. A drag carries the
// item's kind and cell; the receiving sheet comes back through SpreadsheetAddItem, which picks a
// reference row, and SpreadsheetAddItemByIndex, which builds the texts and adds the column or row.
// The window and its grid live in gAddItem, filled in AddItemWindowSetup and emptied in
// AddItemWindowClosed, and the handlers check it before they act. The unit choices outlive the
// window.
enum UnitClass { kNoUnit, kLengthUnit, kEnergyUnit };

// One row of the palette. The row number identifies the item: ItemFormula switches on it and the
// sheet's menu computes it from a menu position, so the order of kItems cannot change alone.
struct SheetItem {
  const char* text;  // the list text; a unit follows the trailing space
  // Doubles as the drag flavour in DragItem, and decides between a row and a column in
  // SpreadsheetAddItemByIndex.
  OSType kind;
  UnitClass unit;
};

// The first eleven entries are columns and the last two are rows. Entries 2 and 3 need a reference
// molecule; 7 and 8 are an area and a volume, which decides their power and factor in
// SpreadsheetItemTitleAndFormula.
const SheetItem kItems[kSheetItemCount] = {
    {"E ", kSheetColumnItem, kEnergyUnit},
    {"E aq ", kSheetColumnItem, kEnergyUnit},
    {"rel. E ", kSheetColumnItem, kEnergyUnit},
    {"rel. E aq ", kSheetColumnItem, kEnergyUnit},
    {"E LUMO ", kSheetColumnItem, kEnergyUnit},
    {"E HOMO ", kSheetColumnItem, kEnergyUnit},
    {"Dipole (debye)", kSheetColumnItem, kNoUnit},
    {"CPK Area ", kSheetColumnItem, kLengthUnit},
    {"CPK Volume ", kSheetColumnItem, kLengthUnit},
    {"Molecular Weight (amu) ", kSheetColumnItem, kNoUnit},
    {"Boltzmann Distribution ", kSheetColumnItem, kNoUnit},
    {"Totals", kSheetRowItem, kNoUnit},
    {"Averages", kSheetRowItem, kNoUnit},
};

// The title is appended to the item's text and the factor to its formula. An empty factor means
// the value is in that unit already.
struct Unit {
  const char* title;
  const char* factor;
};
// In the order of the popup's choices, whose values index this array. The sheet's energies are in
// au, so that entry has no factor and the others multiply by a named constant.
const Unit kEnergyUnits[] = {{"(kcal/mol)", "*@hart2kcal"}, {"(au)", ""}, {"(kJ/mol)", "*@hart2kj"}, {"(eV)", "*@hart2ev"}};
// The bracket stays open here; SpreadsheetItemTitleAndFormula closes it after adding the power, if
// there is one.
const Unit kLengthUnits[] = {{"(\xC3\x85", ""}, {"(nm", ""}};

// The unit choices last as long as the program runs.
int gEnergyUnit = 2;  // kJ/mol
int gLengthUnit = 0;  // Angstrom

enum : SInt32 { kEnergyPopup = 1310, kLengthPopup = 1311, kItemNote = 1313 };
constexpr int16_t kItemRowHeight = 16;

// A null window means that no palette is open. The grid can be null beside a valid window, when
// LWNew failed, so the two are tested separately.
struct AddItemWindow {
  WindowRef window = nullptr;
  LWRec* grid = nullptr;
};
AddItemWindow gAddItem;

// The legend (molecule name) of the reference cell's row, or "".
std::string ReferenceName(SpreadsheetRec* sheet, Point reference) {
  // Column 0 of a row holds its legend. A missing grid, cell or name gives an empty string, so
  // callers need no null check.
  const SSCellRec* legend = sheet->grid != nullptr ? SheetCell(sheet->grid, LWCell(reference.v, 0)) : nullptr;
  return legend != nullptr && legend->name != nullptr ? legend->name : "";
}

// Builds a value minus the same value in the named row. Reference water and @energy give
// (@energy-@ref(@row("water"),@energy)). The outer brackets let a unit factor appended later
// multiply the whole difference.
std::string RelativeFormula(const std::string& reference, const char* value) {
  const std::string v = value;
  return "(" + v + "-@ref(@row(\"" + reference + "\")," + v + "))";
}

// The result is a single term to which a unit factor can be appended, so sums are bracketed:
// =(@energyaq+@energy) followed by *@hart2ev converts both parts. The reference matters to items 2
// and 3 alone. An index outside the cases gets the average's formula, which is why
// SpreadsheetAddItemByIndex checks the range first.
std::string ItemFormula(int index, const std::string& reference) {
  switch (index) {
    case 0: return "=@energy";
    case 1: return "=(@energyaq+@energy)";
    case 2: return "=" + RelativeFormula(reference, "@energy");
    // Item 1 is the sum of two values, so the relative form takes the difference of both and adds
    // them.
    case 3: return "=(" + RelativeFormula(reference, "@energy") + "+" + RelativeFormula(reference, "@energyaq") + ")";
    case 4: return "=@lumo";
    case 5: return "=@homo";
    case 6: return "=@dipole";
    case 7: return "=@cpkarea";
    case 8: return "=@cpkvolume";
    case 9: return "=@weight";
    case 10: return "=@boltzDist(298.15)";
    case 11: return "=@sum";
    default: return "=@avg";
  }
}

// ------------------------------------------------------------ the palette

int PopupIndex(WindowRef window, SInt32 id, int fallback) {
  // Popup values count from 1 and unit indexes from 0, so value 3 becomes 2. The fallback keeps
  // the present choice when the window or the control is not there.
  ControlRef popup = window != nullptr ? GetControlByRefID(window, id) : nullptr;
  return popup != nullptr ? GetControl32BitValue(popup) - 1 : fallback;
}

void DrawItemCell(LWRec* grid, Point cell, const Rect& rect, const LWCellData* data) {
  Rect clip = grid->bounds;
  // Moves the clip in by one pixel, so that painting leaves the leftmost pixel column of the grid
  // alone.
  ++clip.left;
  const Rect area = {std::max(rect.top, clip.top), std::max(rect.left, clip.left), std::min(rect.bottom, clip.bottom),
                     std::min(rect.right, clip.right)};
  if (area.bottom <= area.top || area.right <= area.left) return;
  const bool selected = (data->flags & kLWCellSelected) != 0;
  // A palette never loses its hilite to a document window.
  const bool active = !(data->flags & kLWCellDisabled);
  const RGBColor white = {0xFFFF, 0xFFFF, 0xFFFF}, hilite = {0xB400, 0xD400, 0xFFFF};
  // An active selected cell is filled with the hilite colour; a disabled one stays white and gets
  // a frame in that colour below.
  RGBForeColor(selected && active ? &hilite : &white);
  PaintRect(&area);
  if (selected && !active) {
    RGBForeColor(&hilite);
    FrameRect(&area);
  }
  const int row = cell.v;
  if (row < 0 || row >= kSheetItemCount) return;
  std::string shown = kItems[row].text;
  Rect text = area;
  // Placed from the whole cell and not from the clipped area, so the text of a partly hidden row
  // keeps its position.
  text.top = static_cast<int16_t>(rect.top + 1);
  text.left = static_cast<int16_t>(rect.left + 4);
  Boolean truncated = false;
  // Shortens the text in the middle when it is wider than the cell. It works on a copy, so the
  // entry in kItems stays whole.
  TruncateThemeText(&shown, kThemeSmallSystemFont, kThemeStateActive, static_cast<int16_t>(text.right - text.left), truncMiddle,
                    &truncated);
  const RGBColor black = {0, 0, 0};
  RGBForeColor(&black);
  DrawThemeTextBox(shown, kThemeSmallSystemFont, active ? kThemeStateActive : kThemeStateInactive, false, &text,
                   teFlushDefault, nullptr);
}

// The palette grid's cell procedure. Draw, hilite and image messages repaint the whole cell
// through DrawItemCell and other messages do nothing; the result is true either way. Painting
// switches to the port of the grid's window, and the caller's port is put back afterwards.
Boolean ItemCellProc(LWRec* grid, Point cell, Rect* rect, LWCellData* data, EventRef, uint32_t msg) {
  if (grid == nullptr || data == nullptr || rect == nullptr) return true;
  if (msg == kLWDraw || msg == kLWHilite || msg == kLWDrawImage) {
    GrafPtr saved = nullptr;
    GetPort(&saved);
    RGBColor fore;
    GetForeColor(&fore);
    if (grid->window != nullptr) SetPort(GetWindowPort(grid->window));
    DrawItemCell(grid, cell, *rect, data);
    RGBForeColor(&fore);
    SetPort(saved);
  }
  return true;
}

// The palette grid's drag procedure: the selected item travels as its kind
// ('Citm' or 'Ritm') with its row.
Boolean DragItem(LWRec* grid, EventRef press) {
  Point start = {0, 0};
  GetEventParameter(press, kEventParamMouseLocation, typeQDPoint, nullptr, sizeof start, nullptr, &start);
  // Tells a drag from a plain click: without movement the procedure reports that no drag took
  // place.
  if (!WaitMouseMoved(start)) return false;
  const Point cell = grid->currentCell;
  if (cell.v < 0 || cell.v >= kSheetItemCount) return false;
  DragRef drag = nullptr;
  if (NewDrag(&drag) != noErr) return false;
  // The record names the palette's grid as its source. SpreadsheetReceiveDrag compares it with
  // SSItemAddGrid before it adds the item.
  const SpreadsheetDragRec record = {grid, cell};
  // The last argument is the sender-only flag, which keeps the flavour inside this program.
  AddDragItemFlavor(drag, 1, kItems[cell.v].kind, &record, sizeof record, 1);
  Rect r, content;
  // The cell's rectangle is relative to the window and TrackDrag wants global coordinates, so the
  // content's origin is added: left 4 in a window whose content starts at 300 becomes 304.
  LWXlateCellRect(grid, Point{grid->bounds.top, grid->bounds.left}, cell, &r);
  GetWindowBounds(grid->window, kWindowContentRgn, &content);
  OffsetRect(&r, content.left, content.top);
  SetThemeCursor(kThemeClosedHandCursor);
  EventRecord pressed{};
  pressed.where = start;  // in the palette: the drag's sender window
  TrackDrag(drag, &pressed, &r);
  DisposeDrag(drag);
  SetThemeCursor(kThemeArrowCursor);
  return true;
}

// Beside the spreadsheet of the current list: right of it when there is
// room, else left of it, else where it is.
void PlaceBesideSheet(WindowRef window) {
  const _MoleculeView* view = GetCurrentMoleculeView();
  WindowRef sheet = view != nullptr ? SpreadsheetWindowForList(view->list) : nullptr;
  if (sheet == nullptr) return;
  Rect s, t, available;
  GetWindowBounds(window, kWindowStructureRgn, &s);
  GetWindowBounds(sheet, kWindowStructureRgn, &t);
  GetAvailableWindowPositioningBounds(GetMainDevice(), &available);
  const int16_t width = static_cast<int16_t>(s.right - s.left);
  int16_t left = s.left;
  // The right side is tried first, with a gap of 2 pixels. For a sheet ending at 900 and a palette
  // 200 wide the sum is 1102, so the available area must reach beyond that.
  if (t.right + 2 + width < available.right) left = static_cast<int16_t>(t.right + 2);
  else if (t.left - 2 - width > available.left) left = static_cast<int16_t>(t.left - 2 - width);
  else return;
  // The palette takes the sheet's top edge and keeps its own size.
  const Rect placed = {t.top, left, static_cast<int16_t>(t.top + s.bottom - s.top), static_cast<int16_t>(left + width)};
  SetWindowBounds(window, kWindowStructureRgn, &placed);
}

// Draws the grid first and the controls after it. With no window recorded the palette is closed or
// closing, and its grid is gone.
OSStatus ItemDraw(EventHandlerCallRef, EventRef, void*) {
  if (gAddItem.window == nullptr) return noErr;
  GrafPtr saved = nullptr;
  GetPort(&saved);
  SetPort(GetWindowPort(gAddItem.window));
  LWUpdate(gAddItem.grid);
  ControlRef root = nullptr;
  if (GetRootControl(gAddItem.window, &root) == noErr && root != nullptr) Draw1Control(root);
  SetPort(saved);
  return noErr;
}

OSStatus ItemClick(EventHandlerCallRef, EventRef event, void*) {
  if (gAddItem.window == nullptr) return eventNotHandledErr;
  // The palette takes the keyboard focus even when the click is then passed on, so that key
  // presses can reach ItemKey.
  SetUserFocusWindow(gAddItem.window);
  Point where = {0, 0};
  GetEventParameter(event, kEventParamMouseLocation, typeQDPoint, nullptr, sizeof where, nullptr, &where);
  Rect content;
  GetWindowBounds(gAddItem.window, kWindowContentRgn, &content);
  const Point local = {static_cast<int16_t>(where.v - content.top), static_cast<int16_t>(where.h - content.left)};
  LWRec* grid = gAddItem.grid;
  const Rect& b = grid != nullptr ? grid->bounds : content;
  // The extra 15 pixels take in the vertical scroll bar, which lies to the right of the grid's
  // bounds; AddItemWindowSetup leaves that space free.
  const bool inGrid = local.v >= b.top && local.v < b.bottom && local.h >= b.left && local.h < b.right + 15;
  if (grid == nullptr || !inGrid) return eventNotHandledErr;  // the controls' own handling  // the controls' own handling
  LWClick(grid, event);
  LWUpdate(grid);
  return noErr;
}

OSStatus ItemKey(EventHandlerCallRef, EventRef event, void*) {
  return gAddItem.grid != nullptr && LWKey(gAddItem.grid, event) ? noErr : eventNotHandledErr;
}

OSStatus ItemWheel(EventHandlerCallRef, EventRef event, void*) {
  if (gAddItem.grid == nullptr) return noErr;
  // Starts as the vertical axis, so an event without the parameter still scrolls. Horizontal
  // movement is accepted but does nothing.
  UInt16 axis = 1;
  SInt32 delta = 0;
  GetEventParameter(event, kEventParamMouseWheelAxis, typeMouseWheelAxis, nullptr, sizeof axis, nullptr, &axis);
  GetEventParameter(event, kEventParamMouseWheelDelta, typeSInt32, nullptr, sizeof delta, nullptr, &delta);
  if (axis == 1) LWMouseWheel(gAddItem.grid->vScroll, delta);
  return noErr;
}

// The unit popups: their choices are remembered for the next window.
OSStatus ItemCommand(EventHandlerCallRef, EventRef event, void*) {
  HICommand command;
  if (GetEventParameter(event, kEventParamDirectObject, typeHICommand, nullptr, sizeof command, nullptr, &command) != noErr)
    return eventNotHandledErr;
  // Clamped to the bounds of the unit array: a popup reading 0 would otherwise give index -1.
  if (command.commandID == 'SAeu') gEnergyUnit = std::clamp(PopupIndex(gAddItem.window, kEnergyPopup, gEnergyUnit), 0, 3);
  else if (command.commandID == 'SAlu') gLengthUnit = std::clamp(PopupIndex(gAddItem.window, kLengthPopup, gLengthUnit), 0, 1);
  else return eventNotHandledErr;
  return noErr;
}

// Records the window, shows the remembered units, places the window and builds the grid, and
// installs the event handlers last. Without a current molecule view it returns at once and leaves
// gAddItem as it was.
OSStatus AddItemWindowSetup(_DocInfo* doc, WindowRef window) {
  if (GetCurrentMoleculeView() == nullptr) return noErr;
  gAddItem = AddItemWindow{};
  gAddItem.window = window;
  ControlRef root = nullptr;
  if (GetRootControl(window, &root) != noErr || root == nullptr) CreateRootControl(window, &root);
  if (ControlRef e = GetControlByRefID(window, kEnergyPopup)) SetControl32BitValue(e, gEnergyUnit + 1);
  if (ControlRef l = GetControlByRefID(window, kLengthPopup)) SetControl32BitValue(l, gLengthUnit + 1);
  PlaceBesideSheet(window);
  Rect port;
  GetWindowPortBounds(window, &port);
  // Room for five of the thirteen rows: 20 + 5 * 16 + 1 puts the bottom at 101. On the right 15
  // pixels are left for the scroll bar and 8 as a margin.
  const Rect bounds = {20, 4, static_cast<int16_t>(20 + 5 * kItemRowHeight + 1), static_cast<int16_t>(port.right - 15 - 8)};
  const TInfo geneva = {3, 10, 0, 0};
  const LWCellData tmpl = {nullptr, 0, 0, ItemCellProc};
  // The size argument packs the rows into the upper 16 bits and the columns into the lower ones:
  // thirteen rows of one column.
  gAddItem.grid = LWNew(window, &bounds, nullptr, kLWRowSelect, (kSheetItemCount << 16) | 1,
                        Point{kItemRowHeight, static_cast<int16_t>(bounds.right - bounds.left - 5)}, &geneva, false, true, 15,
                        &tmpl, DragItem);
  if (gAddItem.grid != nullptr) {
    for (int r = 0; r < kSheetItemCount; ++r)
      if (LWCellData* d = LWGetCellData(gAddItem.grid, LWCell(r, 0))) {
        d->flags = 0x30;
        d->kind = kItems[r].kind;
      }
    // Turned on after the cells have their flags and kinds, so that no half-prepared row is drawn.
    LWSetDrawingMode(gAddItem.grid, true);
  }
  struct Handler {
    EventHandlerProcPtr proc;
    EventTypeSpec spec;
  } const handlers[] = {
      {ItemClick, {kEventClassWindow, kEventWindowClickContentRgn}},
      {ItemKey, {kEventClassKeyboard, kEventRawKeyDown}},
      {ItemWheel, {kEventClassMouse, kEventMouseWheelMoved}},
      {ItemDraw, {kEventClassWindow, kEventWindowDrawContent}},
      {ItemCommand, {kEventClassCommand, kEventCommandProcess}},
      {HandleCommandUpdateStatus, {kEventClassCommand, kEventCommandUpdateStatus}},
  };
  OSStatus status = noErr;
  for (const Handler& h : handlers) status = InstallWindowEventHandler(window, NewEHUPP(doc, h.proc), 1, &h.spec, doc, nullptr);
  return status;
}

// The palette's window closed (its document with it, when the close came
// through the window's record) or is about to be disposed by its owner.
OSStatus AddItemWindowClosed(_DocInfo* doc, WindowRef) {
  // Both popups must be read while their window still exists. The grid is freed next and gAddItem
  // emptied, so a late draw or click finds no window. A null doc comes from SSItemAddClosePalette,
  // which disposes of the window itself.
  gEnergyUnit = std::clamp(PopupIndex(gAddItem.window, kEnergyPopup, gEnergyUnit), 0, 3);
  gLengthUnit = std::clamp(PopupIndex(gAddItem.window, kLengthPopup, gLengthUnit), 0, 1);
  LWDispose(gAddItem.grid);
  gAddItem = AddItemWindow{};
  return doc ? DisposeDocument(&doc) : noErr;
}

}  // namespace

// The index is unsigned, so a negative number passed in becomes a large one and gives null too.
const char* SpreadsheetGetAddedItemDesc(unsigned index) { return index < kSheetItemCount ? kItems[index].text : nullptr; }

// Uses the units chosen at the moment of the call. For item 7 in nanometres the text "CPK Area "
// gives the title "CPK Area (nm²)" and the formula =@cpkarea*0.01. The text's trailing space is
// what separates it from the unit.
void SpreadsheetItemTitleAndFormula(SpreadsheetRec* sheet, int index, const char* text, Point reference, std::string* title,
                                    std::string* formula) {
  *title = text != nullptr ? text : "";
  *formula = ItemFormula(index, sheet != nullptr ? ReferenceName(sheet, reference) : "");
  const SheetItem& item = kItems[std::clamp(index, 0, kSheetItemCount - 1)];
  if (item.unit == kEnergyUnit) {
    *title += kEnergyUnits[gEnergyUnit].title;
    *formula += kEnergyUnits[gEnergyUnit].factor;
  } else if (item.unit == kLengthUnit) {
    *title += kLengthUnits[gLengthUnit].title;
    *title += index == 7 ? "\xC2\xB2)" : index == 8 ? "\xC2\xB3)" : ")";
    // Square and cubic Angstrom to nanometres.
    if (gLengthUnit == 1) *formula += index == 7 ? "*0.01" : "*0.001";
  }
  // Replaces the title built above with a shorter one; the formula stays as it is.
  if (index == 10) *title = "Boltzmann Dist.";
}

// Neither saves the undo state nor marks the document as changed. Act and SpreadsheetReceiveDrag
// do both around this call, and a new caller has to do the same.
void SpreadsheetAddItemByIndex(SpreadsheetRec* sheet, int index, const char* text, Point reference) {
  if (sheet == nullptr || sheet->grid == nullptr || index < 0 || index >= kSheetItemCount) return;
  std::string title, formula;
  SpreadsheetItemTitleAndFormula(sheet, index, text, reference, &title, &formula);
  if (kItems[index].kind == kSheetRowItem) SpreadsheetAddRow(sheet, nullptr, title.c_str(), formula.c_str(), 1);
  else SpreadsheetAddColumn(sheet, title.c_str(), formula.c_str(), 1);
}

void SpreadsheetAddItem(SpreadsheetRec* sheet, Point item) {
  if (sheet == nullptr || sheet->grid == nullptr || item.v < 0 || item.v >= kSheetItemCount) return;
  const Point current = sheet->grid->currentCell;
  // Relative items refer to the current cell's row, or to row 1 when that cell is invalid or lies
  // in the title row.
  const Point reference = LWIsValidCell(sheet->grid, current) && current.v > 0 ? LWCell(current.v, 0) : LWCell(1, 0);
  SpreadsheetAddItemByIndex(sheet, item.v, kItems[item.v].text, reference);
}

// Values out of range go to the nearest unit, so energy 7 becomes 3. An open palette's popups are
// not updated here.
void SpreadsheetSetItemUnits(int energy, int length) {
  gEnergyUnit = std::clamp(energy, 0, 3);
  gLengthUnit = std::clamp(length, 0, 1);
}

OSStatus SSItemAddDialogInitDocument(_DocInfo* doc, const void*) {
  doc->windowClass = kFloatingWindowClass;
  doc->setUp = AddItemWindowSetup;
  doc->closed = AddItemWindowClosed;
  return noErr;
}

// Keeps to one palette: a second call brings the open window forward.
void SSItemAddShowPalette() {
  if (gAddItem.window != nullptr) {
    SelectWindow(gAddItem.window);
    return;
  }
  WindowRef window = nullptr;
  NewDocumentNibWindow('SSai', &window, true, nullptr, CFSTR("AddColumn"), CFSTR("AddColumn"));
}

// The window is held in a local because AddItemWindowClosed empties gAddItem. The order matters as
// well, since the popups are read before the window is disposed of.
void SSItemAddClosePalette() {
  WindowRef window = gAddItem.window;
  if (window == nullptr) return;
  AddItemWindowClosed(nullptr, window);  // keeps the units chosen
  DisposeDocumentWindow(window);
}

WindowRef IsSSAddItemWindowVisible() {
  return gAddItem.window != nullptr && IsWindowVisible(gAddItem.window) ? gAddItem.window : nullptr;
}

// Null while no palette is open. A drop uses it to check that a record came from the palette now
// open.
LWRec* SSItemAddGrid() { return gAddItem.grid; }
