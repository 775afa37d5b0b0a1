// The spreadsheet window: document callbacks, set-up, cell drawing and the
// window's event handlers (see SheetWindow.h).
#include "CLMacGUI/sheet/windows/SheetWindow.h"

#include <algorithm>
#include <cstring>

#include "CLMacGUI/shell/GLXPickModes.h"
#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "CLMacGUI/documents/IoHooks.h"
#include "CLMacGUI/jobs/JobRun.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/shell/Commands.h"
#include "CLMacGUI/shell/DocWindows.h"
#include "CLMacGUI/shell/Documents.h"
#include "CLMacGUI/shell/FindDialog.h"
#include "CLMacGUI/shell/WindowHelpers.h"
#include "CLMacGUI/sheet/Cells.h"
#include "CLMacGUI/sheet/Sheet.h"
#include "CLMacGUI/sheet/Spreadsheet.h"
#include "platform/carbon/qd/QDThemeText.h"
#include "platform/carbon/windows/MouseTracking.h"
#include "platform/sound/Sound.h"

namespace {

// Ties a list's spreadsheet record to its grid and its window. SheetWindowSetup builds the grid
// and installs the handlers, which are passed the document and reach the sheet through doc->data;
// the grid calls SSCellProc, which reaches the same sheet through grid->refCon. Typing sets
// kLWCellModified, and that flag decides whether a later commit stores the field's text. The close
// event only hides the window, while SheetWindowClosed stores the sheet into the list and frees
// the grid. The hooks at the end pass changes of the list on to a sheet that has a grid.
constexpr int16_t kMinWidth = 250, kMinHeight = 200;
// The grid gives up kEditBand at the top, kButtonBand and one kBarWidth at the bottom, and one
// kBarWidth at the right.
constexpr int16_t kEditBand = 30, kButtonBand = 40, kBarWidth = 15;
constexpr int16_t kBadgeWidth = 34;  // the legend text starts after the badge

// The cast holds only for documents set up by SpreadsheetInitDocument. The result is null before
// the sheet is attached and after SheetFreeDocument has cleared doc->data, so handlers test it.
SpreadsheetRec* SheetOfDocument(const _DocInfo* doc) { return doc != nullptr ? static_cast<SpreadsheetRec*>(doc->data) : nullptr; }

SpreadsheetRec* SheetOfGrid(const LWRec* grid) { return grid != nullptr ? static_cast<SpreadsheetRec*>(grid->refCon) : nullptr; }

// Looks the control up in the window by its ID each time. It gives null until
// sheet->window->window is set and after DisposeSheetGrid has cleared it.
ControlRef Control(const SpreadsheetRec* sheet, SInt32 id) {
  return sheet != nullptr && sheet->window != nullptr && sheet->window->window != nullptr
             ? GetControlByRefID(static_cast<WindowRef>(sheet->window->window), id)
             : nullptr;
}

WindowRef WindowOf(const SpreadsheetRec* sheet) {
  return sheet != nullptr && sheet->window != nullptr ? static_cast<WindowRef>(sheet->window->window) : nullptr;
}

// A port 400 wide and 300 high gives top 30, right 385 (400 - 15) and bottom 245 (300 - 55). In a
// port too small for the bands the grid still keeps one pixel each way, so the rectangle is never
// empty or inverted.
Rect GridRect(WindowRef window) {
  Rect port;
  GetWindowPortBounds(window, &port);
  Rect r = port;
  r.top = static_cast<int16_t>(port.top + kEditBand);
  r.right = static_cast<int16_t>(std::max<int>(port.right - kBarWidth, r.left + 1));
  r.bottom = static_cast<int16_t>(std::max<int>(port.bottom - (kBarWidth + kButtonBand), r.top + 1));
  return r;
}

// ------------------------------------------------------------ cell drawing

// The badge of a molecule row's legend cell: 16 by 12 pixels, 2 from the
// left and 4 from the top of the cell's inner rectangle (the cell moved in
// by 1). It alone answers a click; the rest of the legend cell (the icon
// place beside it, the space below it, the name) does not.
Rect BadgeRect(const Rect& cell) {
  // A cell with top 20 and left 0 gives a badge from (25, 3) to (37, 19), top and left first.
  // DrawCell and BadgeClick both use this rectangle, so the place drawn and the place that answers
  // stay the same.
  const int16_t top = static_cast<int16_t>(cell.top + 1 + 4), left = static_cast<int16_t>(cell.left + 1 + 2);
  return {top, left, static_cast<int16_t>(top + 12), static_cast<int16_t>(left + 16)};
}

// The caller must pass a cell that has a molecule; DrawCell checks this before the call.
void DrawBadge(const SSCellRec* cell, const Rect& badge) {
  const _MoleculeView* current = GetCurrentMoleculeView();
  const bool shown = cell->molecule != nullptr && current != nullptr && current->molecule == cell->molecule;
  const bool several = cell->sheet != nullptr && cell->sheet->list != nullptr && cell->sheet->list->multiple;
  // When the list shows several molecules together, the mark follows each view's own shown flag.
  // Otherwise it stands on the one molecule of the current view.
  const bool visible = several ? (cell->molecule->view != nullptr && cell->molecule->view->shown) : shown;
  // For the badge (25, 3)-(37, 19) this is a 10 by 10 frame from (26, 5) to (36, 15), and the mark
  // inside it is 6 by 6.
  Rect box = {static_cast<int16_t>(badge.top + 1), static_cast<int16_t>(badge.left + 2),
              static_cast<int16_t>(badge.bottom - 1), static_cast<int16_t>(badge.right - 4)};
  const RGBColor frame = {0x4000, 0x4000, 0x4000}, mark = {0x1800, 0x5000, 0xD000};
  RGBForeColor(&frame);
  FrameRect(&box);
  if (visible) {
    Rect dot = {static_cast<int16_t>(box.top + 2), static_cast<int16_t>(box.left + 2), static_cast<int16_t>(box.bottom - 2),
                static_cast<int16_t>(box.right - 2)};
    RGBForeColor(&mark);
    PaintRect(&dot);
  }
}

void DrawCell(LWRec* grid, Point cell, const Rect& rect, const LWCellData* data) {
  const SSCellRec* record = static_cast<const SSCellRec*>(data->refCon);
  const bool header = cell.v == 0 || cell.h == 0;
  // The cell is moved in by one pixel at the top and left. Headers also give up one at the bottom
  // and right, so their fill leaves an edge on all four sides.
  Rect inner = {static_cast<int16_t>(rect.top + 1), static_cast<int16_t>(rect.left + 1), rect.bottom, rect.right};
  if (header) {
    --inner.bottom;
    --inner.right;
  }
  // Clip by hand: the part of the cell inside the grid's area for it.
  Rect clip = grid->bounds;
  // The edges are offsets from the grid's own corner, so the bounds are added to get window
  // coordinates. These two lines mark where the fixed legend columns and title rows end.
  const int16_t legend = static_cast<int16_t>(grid->bounds.left + grid->colEdges[grid->legendCols]);
  const int16_t title = static_cast<int16_t>(grid->bounds.top + grid->rowEdges[grid->titleRows]);
  // Scrolled cells must not paint over the fixed headers. If the legend ends at 80 and a data cell
  // has scrolled to start at 60, only its part from 80 on is painted.
  if (cell.h > 0) clip.left = legend;
  if (cell.v > 0) clip.top = title;
  Rect area = {std::max(inner.top, clip.top), std::max(inner.left, clip.left), std::min(inner.bottom, clip.bottom),
               std::min(inner.right, clip.right)};
  // Nothing of the cell is in view.
  if (area.bottom <= area.top || area.right <= area.left) return;
  const RGBColor white = {0xFFFF, 0xFFFF, 0xFFFF}, headerFill = {0xEEEE, 0xEEEE, 0xEEEE};
  const RGBColor selected = {0xB400, 0xD400, 0xFFFF}, black = {0, 0, 0}, grey = {0x7000, 0x7000, 0x7000};
  RGBForeColor((data->flags & kLWCellSelected) ? &selected : (header ? &headerFill : &white));
  PaintRect(&area);
  Rect text = area;
  // The text is placed from the cell and not from its visible part, so a row half hidden under the
  // titles keeps its text at the right height.
  text.top = static_cast<int16_t>(inner.top + 3);
  text.left = static_cast<int16_t>(inner.left + 3);
  if (record != nullptr && cell.h == 0 && cell.v > 0 && record->molecule != nullptr) {
    // DrawBadge does not clip to the visible area, so the badge is left out unless the full 34
    // pixels fit. The name keeps its indent either way.
    if (inner.left + kBadgeWidth <= area.right) DrawBadge(record, BadgeRect(rect));
    text.left = static_cast<int16_t>(inner.left + kBadgeWidth);
  }
  // Under the legend columns the text starts at the visible edge, not at the hidden start of the
  // cell.
  text.left = std::max(text.left, area.left);
  if (record == nullptr || record->display == nullptr || text.right <= text.left) return;
  RGBForeColor((data->flags & kLWCellDisabled) ? &grey : &black);
  std::string shown = record->display;
  Boolean truncated = false;
  // Measured to the cell's own right edge, so a cell cut off by the window's side is not shortened
  // further. With inner.left 81 and inner.right 160 the text starts at 84 and has 73 pixels.
  const int16_t width = static_cast<int16_t>(inner.right - text.left - 3);
  if (width > 0) TruncateThemeText(&shown, kThemeSmallSystemFont, kThemeStateActive, width, truncMiddle, &truncated);
  DrawThemeTextBox(shown, kThemeSmallSystemFont, (data->flags & kLWCellDisabled) ? kThemeStateInactive : kThemeStateActive,
                   false, &text, teFlushDefault, nullptr);
}

// A click on the badge of a molecule row makes its molecule the current
// one in the main view (or, shown together, shows or hides it).
void BadgeClick(LWRec* grid, const SSCellRec* record, const Rect& rect, EventRef event) {
  if (record == nullptr || record->molecule == nullptr || event == nullptr) return;
  Point where = {0, 0};
  GetEventParameter(event, kEventParamMouseLocation, typeQDPoint, nullptr, sizeof where, nullptr, &where);
  Rect content;
  GetWindowBounds(grid->window, kWindowContentRgn, &content);
  // The event gives screen coordinates while the cell's rectangle is in window coordinates. With
  // the content at top 200, left 100, a mouse at (230, 110) becomes (30, 10), which lies in the
  // badge (25, 3)-(37, 19).
  const Point local = {static_cast<int16_t>(where.v - content.top), static_cast<int16_t>(where.h - content.left)};
  const Rect badge = BadgeRect(rect);
  if (local.h < badge.left || local.h >= badge.right || local.v < badge.top || local.v >= badge.bottom) return;
  _MoleculeList* list = record->sheet != nullptr ? record->sheet->list : nullptr;
  _MoleculeView* current = GetCurrentMoleculeView();
  _MoleculeView* view = record->molecule->view;
  const int index = GetListIndexForMolecule(list, record->molecule);
  if (current == nullptr || view == nullptr || index < 0) return;
  // A view that has no glx yet takes that of the current view, which InvalGLXView needs below.
  if (view->glx == nullptr) view->glx = current->glx;
  if (list->multiple) {
    // Shown together: the badge shows or hides its molecule; hiding the
    // last one shown is refused.
    if (view->shown) {
      // The result is the view to make current next, which need not be that of the clicked
      // molecule; null means the hiding was refused.
      view = HideListMolecule(list, record->molecule);
      if (view == nullptr) {
        SysBeep(1);
        return;
      }
    } else {
      view->shown = 1;
    }
  } else if (current->molecule == record->molecule) {
    return;
  }
  // Looked up again from the view, because hiding may have put another molecule's view in its
  // place; the index found earlier would then be the wrong one.
  const int shownIndex = GetListIndexForMolecule(list, view->molecule);
  if (view != current) {
    list->current = shownIndex;
    GLXMakeMoleculeViewCurrent(view);
  }
  InvalGLXView(view->glx);
  // The badge of the molecule that was current changes too, so the grid is updated and not just
  // the clicked cell.
  LWUpdate(grid);
}

}  // namespace

// Answers the grid's messages for one cell. The result is true except for a kLWCommit whose entry
// was refused, which tells the grid that the cell still has an entry to settle.
Boolean SSCellProc(LWRec* grid, Point cell, Rect* rect, LWCellData* data, EventRef event, uint32_t msg) {
  if (grid == nullptr || data == nullptr) return true;
  SpreadsheetRec* sheet = SheetOfGrid(grid);
  SSCellRec* record = static_cast<SSCellRec*>(data->refCon);
  switch (msg) {
    case kLWDraw:
    case kLWHilite:
    case kLWDrawImage: {
      GrafPtr saved = nullptr;
      GetPort(&saved);
      RGBColor fore;
      GetForeColor(&fore);
      if (grid->window != nullptr) SetPort(GetWindowPort(grid->window));
      DrawCell(grid, cell, *rect, data);
      RGBForeColor(&fore);
      SetPort(saved);
      return true;
    }
    case kLWClick:
      if (cell.h == 0 && cell.v > 0) BadgeClick(grid, record, *rect, event);
      return true;
    case kLWCommit: {
      if (sheet == nullptr) return true;
      const int taken = CommitSpreadsheetEditArea(sheet->list, cell);
      // The field is cleared only after an accepted entry; a refused one leaves the text there to
      // be corrected.
      if (taken == 1) SpreadsheetClearEditArea(sheet->list);
      return taken != 0;
    }
    case kLWActivate:
      if (sheet != nullptr) {
        // The name of a molecule from a read-only document is not loaded for editing. Only the
        // legend cell is barred: the data cells of the same row still open.
        const bool readOnlyName = cell.h == 0 && record != nullptr && record->molecule != nullptr &&
                                  record->molecule->doc != nullptr && (record->molecule->doc->readOnly & kDocReadOnly);
        if (!readOnlyName) StartSpreadsheetEditArea(cell, sheet->list, record);
      }
      return true;
    default: return true;
  }
}

// ------------------------------------------------------------ window

namespace {

void LayoutControls(SpreadsheetRec* sheet) {
  WindowRef window = WindowOf(sheet);
  Rect port;
  GetWindowPortBounds(window, &port);
  if (ControlRef field = Control(sheet, kSheetEditField)) {
    Rect r;
    GetControlBounds(field, &r);
    // The field reaches to 8 pixels from the window's right side but is never narrower than 20.
    r.right = static_cast<int16_t>(std::max<int>(port.right - 8, r.left + 20));
    SetControlBounds(field, &r);
  }
  // The buttons keep their size and stand in a row with 2 pixels between them: widths of 60 and 80
  // put them at 2, 64 and 146. A missing button takes up no room.
  int16_t left = 2;
  for (SInt32 id : {kSheetAddItemButton, kSheetSortButton, kSheetDisplayButton}) {
    ControlRef button = Control(sheet, id);
    if (button == nullptr) continue;
    Rect r;
    GetControlBounds(button, &r);
    const int16_t w = static_cast<int16_t>(r.right - r.left), h = static_cast<int16_t>(r.bottom - r.top);
    r.top = static_cast<int16_t>(port.bottom - 22);
    r.bottom = static_cast<int16_t>(r.top + h);
    r.left = left;
    r.right = static_cast<int16_t>(left + w);
    SetControlBounds(button, &r);
    left = static_cast<int16_t>(r.right + 2);
  }
}

void UpdateSortButton(SpreadsheetRec* sheet) {
  ControlRef sort = Control(sheet, kSheetSortButton);
  if (sort == nullptr || sheet->grid == nullptr) return;
  const Point c = sheet->grid->currentCell;
  // Sorting needs a column, so the button is active only while a column title is current. The
  // corner at (0, 0) does not count.
  if (c.v == 0 && c.h > 0 && LWIsValidCell(sheet->grid, c)) ActivateControl(sort);
  else DeactivateControl(sort);
}

// The frame that shows where a drag from elsewhere would land: the grid
// rectangle inset by 1, framed two pixels wide.
void DrawDropHilite(const Rect& grid) {
  const RGBColor hilite = {0x2000, 0x6000, 0xE000};
  RGBColor fore;
  GetForeColor(&fore);
  PenState pen;
  GetPenState(&pen);
  // FrameRect draws inside its rectangle, so the two-pixel frame stays within the grid. The pen
  // and colour are put back afterwards because they belong to the port that other drawing shares.
  const Rect frame = {int16_t(grid.top + 1), int16_t(grid.left + 1), int16_t(grid.bottom - 1), int16_t(grid.right - 1)};
  PenSize(2, 2);
  RGBForeColor(&hilite);
  FrameRect(&frame);
  SetPenState(&pen);
  RGBForeColor(&fore);
}

void DrawWindow(SpreadsheetRec* sheet) {
  WindowRef window = WindowOf(sheet);
  if (window == nullptr) return;
  GrafPtr saved = nullptr;
  GetPort(&saved);
  SetPort(GetWindowPort(window));
  // The order counts: grid, then controls, then the drop frame, which would be painted over if it
  // were drawn earlier.
  LWUpdate(sheet->grid);
  ControlRef root = nullptr;
  if (GetRootControl(window, &root) == noErr && root != nullptr) Draw1Control(root);
  if (sheet->dropHilited) DrawDropHilite(sheet->grid->bounds);
  SetPort(saved);
}

void GridChanged(LWRec* grid) {
  SpreadsheetRec* sheet = SheetOfGrid(grid);
  // This only leaves a note that the resize zones have moved. Besides being the grid's own
  // callback, it is called after the window is resized or shown again.
  if (sheet != nullptr && sheet->window != nullptr) sheet->window->trackingRegions = 1;
}

Point WindowPoint(WindowRef window, EventRef event) {
  Point where = {0, 0};
  GetEventParameter(event, kEventParamMouseLocation, typeQDPoint, nullptr, sizeof where, nullptr, &where);
  Rect content;
  GetWindowBounds(window, kWindowContentRgn, &content);
  return Point{static_cast<int16_t>(where.v - content.top), static_cast<int16_t>(where.h - content.left)};
}

// The right and bottom edges are outside, as in QuickDraw rectangles.
bool InRect(Point p, const Rect& r) { return p.v >= r.top && p.v < r.bottom && p.h >= r.left && p.h < r.right; }

OSStatus MouseDown(EventHandlerCallRef, EventRef event, void* data) {
  SpreadsheetRec* sheet = SheetOfDocument(static_cast<_DocInfo*>(data));
  if (sheet == nullptr || sheet->grid == nullptr) return eventNotHandledErr;
  LWRec* grid = sheet->grid;
  WindowRef window = WindowOf(sheet);
  SetUserFocusWindow(window);
  const Point local = WindowPoint(window, event);
  // Clicks outside the grid, on the field or the buttons for example, are passed on so that the
  // controls get them.
  if (!InRect(local, grid->bounds)) return eventNotHandledErr;
  UInt32 modifiers = 0;
  EventMouseButton button = kEventMouseButtonPrimary;
  GetEventParameter(event, kEventParamKeyModifiers, typeUInt32, nullptr, sizeof modifiers, nullptr, &modifiers);
  GetEventParameter(event, kEventParamMouseButton, typeMouseButton, nullptr, sizeof button, nullptr, &button);
  // A control-click counts as a click with the secondary button, and neither changes the selection
  // here.
  if (button == kEventMouseButtonSecondary || (modifiers & controlKey)) {
    SpreadsheetContextualMenu(event, sheet);
    return noErr;
  }
  LWClick(grid, event);
  // A click just past the last column title or below the last legend adds
  // an empty column or custom row and starts its entry.
  Point hit;
  // Asked separately because the hit may lie one past the last row or column, which is not a valid
  // cell but shows where to add.
  LWGetCellClick(grid, local, &hit);
  if (!LWIsValidCell(grid, grid->currentCell) || !LWIsValidCell(grid, hit)) {
    const bool newColumn = hit.v == 0 && hit.h == grid->colCount;
    const bool newRow = hit.h == 0 && hit.v == grid->rowCount;
    // The job test comes last, so it can refuse only a click that would really add something.
    if ((newColumn || newRow) && !RefuseListChangeWhileJobRuns(sheet->list)) {
      if (newColumn) SpreadsheetAddColumn(sheet, nullptr, nullptr, 0);
      else SpreadsheetAddRow(sheet, nullptr, nullptr, nullptr, 0);
      // The counts have grown by now: with 5 columns the click hit (0, 5), and after the addition
      // colCount - 1 is 5, the new title.
      const Point made = newColumn ? LWCell(0, grid->colCount - 1) : LWCell(grid->rowCount - 1, 0);
      LWActivateCell(grid, made);
      // Marked as typed although nothing was, so leaving the new header commits it. If the field
      // is still empty then, SpreadsheetNewAlterCell deletes the new column or row again.
      if (LWCellData* d = LWGetCellData(grid, made)) d->flags |= kLWCellModified;
      LWMakeCellVisibleScroll(grid, made);
      DrawWindow(sheet);
    }
  }
  UpdateSortButton(sheet);
  return noErr;
}

bool FieldHasFocus(SpreadsheetRec* sheet) {
  ControlRef focus = nullptr;
  return GetKeyboardFocus(WindowOf(sheet), &focus) == noErr && focus != nullptr && focus == Control(sheet, kSheetEditField);
}

void MarkTyped(LWRec* grid) {
  if (LWCellData* d = LWGetCellData(grid, grid->currentCell)) d->flags |= kLWCellModified;
}

// Installed both on the window and on the edit field, so it sees keys before the field does. While
// the field has focus, keys that end an entry are dealt with here and the rest are returned as not
// handled, which lets the field edit its text.
OSStatus KeyDown(EventHandlerCallRef, EventRef event, void* data) {
  SpreadsheetRec* sheet = SheetOfDocument(static_cast<_DocInfo*>(data));
  if (sheet == nullptr || sheet->grid == nullptr) return eventNotHandledErr;
  LWRec* grid = sheet->grid;
  UInt32 code = 0, modifiers = 0;
  char character = 0;
  GetEventParameter(event, kEventParamKeyCode, typeUInt32, nullptr, sizeof code, nullptr, &code);
  GetEventParameter(event, kEventParamKeyModifiers, typeUInt32, nullptr, sizeof modifiers, nullptr, &modifiers);
  GetEventParameter(event, kEventParamKeyMacCharCodes, typeChar, nullptr, sizeof character, nullptr, &character);
  OSStatus result = noErr;
  if (FieldHasFocus(sheet)) {
    if (code == 36 || character == 3) {
      if (ControlRef commit = Control(sheet, kSheetCommitButton)) AppButtonPress(commit);
      // The key reaches the grid only after the commit button was pressed, so the entry is dealt
      // with before the grid acts on the key.
      LWKey(grid, event);
    } else if (code == 48) {
      // The field gives up the focus before the grid gets the key, and no button is pressed here.
      // Any pending entry is left to the grid's own kLWCommit message.
      ClearKeyboardFocus(WindowOf(sheet));
      LWKey(grid, event);
    } else if (code == 53 || ((modifiers & cmdKey) && code == 47)) {
      // Escape or command-period: the entry is dropped.
      if (ControlRef cancel = Control(sheet, kSheetCancelButton)) AppButtonPress(cancel);
      SpreadsheetEditCurrentCell(sheet->list, grid);
    } else {
      // The field edits the text itself (its own handler and text input).
      if (LWIsValidCell(grid, grid->currentCell)) {
        LWMakeCellVisibleScroll(grid, grid->currentCell);
        // Any key left to the field counts as typing, so the cell is committed later even if the
        // text ends up the same.
        MarkTyped(grid);
      }
      result = eventNotHandledErr;
    }
  } else if (!LWKey(grid, event)) {
    // A key the grid does not use comes back as text input: typing on a
    // selected cell starts a new entry with that key (TextInput).
    result = eventNotHandledErr;
  }
  // The key may have moved the current cell, on which the sort button depends.
  UpdateSortButton(sheet);
  return result;
}

// Text typed while a cell is current goes to the edit field: it starts a
// new entry when the field was not being edited.
OSStatus TextInput(EventHandlerCallRef, EventRef event, void* data) {
  SpreadsheetRec* sheet = SheetOfDocument(static_cast<_DocInfo*>(data));
  if (sheet == nullptr || sheet->grid == nullptr || !LWIsValidCell(sheet->grid, sheet->grid->currentCell))
    return eventNotHandledErr;
  ControlRef field = Control(sheet, kSheetEditField);
  // An inactive field means that no cell is open for entry, as after a commit or on a read-only
  // molecule's name.
  if (field == nullptr || !IsControlActive(field)) return eventNotHandledErr;
  // Set before the focus test, because text that the field inserts itself must also count as a
  // pending entry.
  MarkTyped(sheet->grid);
  if (FieldHasFocus(sheet)) return eventNotHandledErr;  // the field inserts the text itself
  UInt32 size = 0;
  std::u16string text;
  // The first call passes no buffer and only asks for the size in bytes. The text is UTF-16, so 6
  // bytes make 3 units, and fewer than 2 bytes hold no character at all.
  if (GetEventParameter(event, kEventParamTextInputSendText, typeUnicodeText, nullptr, 0, &size, nullptr) == noErr && size >= 2) {
    text.resize(size / 2);
    GetEventParameter(event, kEventParamTextInputSendText, typeUnicodeText, nullptr, size, nullptr, text.data());
  }
  // Control characters (Return, Tab, Delete...) start no entry.
  if (text.empty() || text[0] < 0x20) return eventNotHandledErr;
  CFStringRef entry = CFStringCreateWithCharacters(nullptr, reinterpret_cast<const UniChar*>(text.data()), CFIndex(text.size()));
  if (entry == nullptr) return eventNotHandledErr;
  // Focus first: focusing selects the whole text, which the entry replaces.
  SetKeyboardFocus(WindowOf(sheet), field, kControlFocusNextPart);
  SetControlData(field, 0, kControlEditTextCFStringTag, sizeof entry, &entry);
  CFRelease(entry);
  LWMakeCellVisibleScroll(sheet->grid, sheet->grid->currentCell);
  return noErr;
}

OSStatus Wheel(EventHandlerCallRef, EventRef event, void* data) {
  SpreadsheetRec* sheet = SheetOfDocument(static_cast<_DocInfo*>(data));
  if (sheet == nullptr || sheet->grid == nullptr) return noErr;
  UInt16 axis = 1;  // the vertical axis
  SInt32 delta = 0;
  GetEventParameter(event, kEventParamMouseWheelAxis, typeMouseWheelAxis, nullptr, sizeof axis, nullptr, &axis);
  GetEventParameter(event, kEventParamMouseWheelDelta, typeSInt32, nullptr, sizeof delta, nullptr, &delta);
  // The axis starts as vertical, so an event that names none scrolls up and down. Any other axis
  // moves the horizontal bar.
  LWMouseWheel(axis == 1 ? sheet->grid->vScroll : sheet->grid->hScroll, delta);
  return noErr;
}

// The pointer over the grid's resize zones shows the row and column resize
// cursors, over the edit field the I-beam while it takes keys.
enum : SInt32 { kRowZonesRegion = 0, kColumnZonesRegion = 1, kEditFieldRegion = 1305 };
enum : SInt16 { kRowResizeCursor = 2101, kColumnResizeCursor = 2100 };

OSStatus MouseTracking(EventHandlerCallRef, EventRef event, void* data) {
  MouseTrackingRef region = nullptr;
  GetEventParameter(event, kEventParamMouseTrackingRef, typeMouseTrackingRef, nullptr, sizeof region, nullptr, &region);
  MouseTrackingRegionID id = {0, -1};
  if (region) GetMouseTrackingRegionID(region, &id);
  // Leaving a region, or entering one with another signature, brings back the arrow. The starting
  // value {0, -1} sends an event without a region the same way.
  if (GetEventKind(event) != kEventMouseEntered || id.signature != kOvPrSignature) {
    SetThemeCursor(kThemeArrowCursor);
    return noErr;
  }
  SpreadsheetRec* sheet = SheetOfDocument(static_cast<_DocInfo*>(data));
  ControlRef field = sheet ? Control(sheet, kSheetEditField) : nullptr;
  switch (id.id) {
    case kRowZonesRegion: OVSetResourceCursor(kRowResizeCursor); break;
    case kColumnZonesRegion: OVSetResourceCursor(kColumnResizeCursor); break;
    case kEditFieldRegion:
      // An inactive field takes no keys, so the pointer over it stays an arrow.
      SetThemeCursor(field && IsControlActive(field) ? kThemeIBeamCursor : kThemeArrowCursor);
      break;
    default: SetThemeCursor(kThemeArrowCursor); break;
  }
  return noErr;
}

// Items, formulas, rows and columns dropped on the window.
OSStatus DragReceive(EventHandlerCallRef, EventRef event, void* data) {
  DragRef drag = nullptr;
  if (GetEventParameter(event, kEventParamDragRef, typeDragRef, nullptr, sizeof drag, nullptr, &drag) != noErr)
    return eventNotHandledErr;
  // If the event carries no location, the drop is handed on at (-1, -1), which lies outside the
  // cells.
  Point where = {-1, -1};
  GetEventParameter(event, kEventParamMouseLocation, typeQDPoint, nullptr, sizeof where, nullptr, &where);
  return SpreadsheetReceiveDrag(SheetOfDocument(static_cast<_DocInfo*>(data)), drag, where,
                                GetCurrentEventKeyModifiers());
}

// A drag entering, moving within or leaving the window (or a control of it
// that does not take drags).
OSStatus DragTrack(EventHandlerCallRef, EventRef event, void* data) {
  DragRef drag = nullptr;
  if (GetEventParameter(event, kEventParamDragRef, typeDragRef, nullptr, sizeof drag, nullptr, &drag) != noErr)
    return eventNotHandledErr;
  const EventKind kind = GetEventKind(event);
  // One handler serves three events; whatever is neither an enter nor a leave is reported as
  // movement within the window.
  const DragTrackingMessage message = kind == kEventControlDragEnter   ? kDragTrackingEnterWindow
                                      : kind == kEventControlDragLeave ? kDragTrackingLeaveWindow
                                                                       : kDragTrackingInWindow;
  SpreadsheetRec* sheet = SheetOfDocument(static_cast<_DocInfo*>(data));
  return SpreadsheetDragTrackingHandler(message, WindowOf(sheet), sheet, drag);
}

OSStatus CloseWindow(EventHandlerCallRef, EventRef, void* data) {
  SpreadsheetRec* sheet = SheetOfDocument(static_cast<_DocInfo*>(data));
  if (sheet == nullptr || sheet->grid == nullptr) return eventNotHandledErr;
  // Closing only hides: the grid stays for the next showing.
  LWDeselectAll(sheet->grid);
  if (sheet->list != nullptr) {
    // ListOpened reads this flag, so a list saved after the sheet was closed does not open it
    // again.
    sheet->list->sheetVisible = 0;
    SetListDocDirtyAll(sheet->list->document);
  }
  HideWindow(WindowOf(sheet));
  // Reporting the event as handled keeps the standard handler from disposing of the window, which
  // would take the grid with it.
  return noErr;
}

OSStatus DrawContent(EventHandlerCallRef, EventRef, void* data) {
  DrawWindow(SheetOfDocument(static_cast<_DocInfo*>(data)));
  return noErr;
}

OSStatus BoundsChanged(EventHandlerCallRef, EventRef, void* data) {
  SpreadsheetRec* sheet = SheetOfDocument(static_cast<_DocInfo*>(data));
  if (sheet == nullptr || sheet->grid == nullptr) return noErr;
  // The controls are placed first, then the grid is fitted between them, and the drawing comes
  // last so that it shows the new layout.
  LayoutControls(sheet);
  const Rect r = GridRect(WindowOf(sheet));
  LWResize(sheet->grid, &r);
  GridChanged(sheet->grid);
  DrawWindow(sheet);
  return noErr;
}

OSStatus MinimumSize(EventHandlerCallRef, EventRef event, void*) {
  HIPoint size = {kMinWidth, kMinHeight};
  SetEventParameter(event, kEventParamDimensions, typeHIPoint, sizeof size, &size);
  return noErr;
}

OSStatus Activate(EventHandlerCallRef, EventRef event, void* data) {
  SpreadsheetRec* sheet = SheetOfDocument(static_cast<_DocInfo*>(data));
  if (sheet != nullptr && sheet->grid != nullptr && IsWindowVisible(WindowOf(sheet)))
    LWActivate(sheet->grid, GetEventKind(event) == kEventWindowActivated);
  return eventNotHandledErr;
}

OSStatus Command(EventHandlerCallRef, EventRef event, void* data) {
  SpreadsheetRec* sheet = SheetOfDocument(static_cast<_DocInfo*>(data));
  HICommand command;
  if (sheet == nullptr || sheet->grid == nullptr ||
      GetEventParameter(event, kEventParamDirectObject, typeHICommand, nullptr, sizeof command, nullptr, &command) != noErr)
    return eventNotHandledErr;
  LWRec* grid = sheet->grid;
  switch (command.commandID) {
    case 'SDsp': SpreadsheetToggleDisplayMode(sheet); return noErr;
    case 'SSrt': {
      // Read before the commit, which may put up an alert during which the user lets go of the
      // key.
      const UInt32 modifiers = GetCurrentEventKeyModifiers();
      // A pending entry goes in before the sort, so that the rows are ordered by what the user
      // typed. A refused entry or a running job calls off the sort.
      if (!CommitSpreadsheetEditArea(sheet->list, grid->currentCell) || RefuseListChangeWhileJobRuns(sheet->list))
        return noErr;
      // The current cell names the column; the option key reverses the direction.
      SpreadsheetSortByColumn(sheet, grid->currentCell, (modifiers & optionKey) ? -1 : 1);
      DrawWindow(sheet);
      return noErr;
    }
    case 'Scmt':
      if (CommitSpreadsheetEditArea(sheet->list, grid->currentCell) == 1) SpreadsheetClearEditArea(sheet->list);
      return noErr;
    case 'Scnc': SpreadsheetEditCurrentCell(sheet->list, grid); return noErr;
    case 'copy': SpreadsheetCopy(static_cast<_DocInfo*>(data)); return noErr;
    case 'cut ': SpreadsheetCutClear(static_cast<_DocInfo*>(data), true); return noErr;
    case 'clea': SpreadsheetCutClear(static_cast<_DocInfo*>(data), false); return noErr;
    case 'past': return SpreadsheetPaste(static_cast<_DocInfo*>(data));
    case 'Fnd?': {
      const OSStatus s = RunFindDialog();
      // The dialog took the keyboard, so the focus is given back to the sheet.
      SetUserFocusWindow(WindowOf(sheet));
      return s;
    }
    case 'FndN':
      if (FindDialogCanFindNext(WindowOf(sheet))) FindDialogFindNext();
      return noErr;
    case 'SAFn': SSItemAddShowPalette(); return noErr;
    default: return eventNotHandledErr;
  }
}

// The grid and its cells; its scroll bars went already when the window did.
void DisposeSheetGrid(SpreadsheetRec* sheet) {
  WindowRef window = WindowOf(sheet);
  if (LWRec* grid = sheet->grid) {
    if (window == nullptr || !OVIsLiveWindow(window)) grid->hScroll = grid->vScroll = nullptr;
    SpreadsheetDisposeGrid(grid);
    sheet->grid = nullptr;
  }
  // WindowOf gives null from here on. A caller that still needs the window must fetch it before
  // the call.
  if (sheet->window != nullptr) sheet->window->window = nullptr;
}

// The Edit commands of the sheet.
OSStatus UpdateStatus(EventHandlerCallRef, EventRef event, void* data) {
  HICommand command;
  // Only commands sent from a menu are dealt with, because enabling or disabling needs the menu
  // and the item's index.
  if (GetEventParameter(event, kEventParamDirectObject, typeHICommand, nullptr, sizeof command, nullptr, &command) != noErr ||
      !(command.attributes & kHICommandFromMenu) || command.menu.menuRef == nullptr)
    return eventNotHandledErr;
  _DocInfo* doc = static_cast<_DocInfo*>(data);
  bool on = false;
  switch (command.commandID) {
    case 'copy': case 'cut ': case 'clea': on = SpreadsheetHasSelection(doc) != 0; break;
    case 'past': on = SpreadsheetCanReadClipboard() != 0; break;
    default: return eventNotHandledErr;
  }
  (on ? EnableMenuItem : DisableMenuItem)(command.menu.menuRef, command.menu.menuItemIndex);
  return noErr;
}

OSStatus SheetWindowSetup(_DocInfo* doc, WindowRef window) {
  SpreadsheetRec* sheet = SheetOfDocument(doc);
  if (sheet == nullptr || sheet->list == nullptr) return -1;
  _MoleculeList* list = sheet->list;
  // Above the main window, under the palettes (the Tools among them),
  // wherever it is clicked.
  OVSetWindowUnderPalettes(window, true);
  ControlRef root = nullptr;
  if (GetRootControl(window, &root) != noErr || root == nullptr) CreateRootControl(window, &root);
  // The four numbers are top, left, bottom and right, as SheetWindowClosed stores them. An empty
  // rectangle is ignored, and the window then keeps the place it was created with.
  if (list->sheetBounds[2] > list->sheetBounds[0] && list->sheetBounds[3] > list->sheetBounds[1]) {
    const Rect saved = {list->sheetBounds[0], list->sheetBounds[1], list->sheetBounds[2], list->sheetBounds[3]};
    SetWindowBounds(window, kWindowStructureRgn, &saved);
  }
  Rect content;
  GetWindowBounds(window, kWindowContentRgn, &content);
  // Saved bounds can be too small. The top left corner stays and each side grows to its minimum: a
  // content area 180 wide and 300 high becomes 250 by 300.
  if (content.right - content.left < kMinWidth || content.bottom - content.top < kMinHeight) {
    content.right = static_cast<int16_t>(content.left + std::max<int>(content.right - content.left, kMinWidth));
    content.bottom = static_cast<int16_t>(content.top + std::max<int>(content.bottom - content.top, kMinHeight));
    SetWindowBounds(window, kWindowContentRgn, &content);
  }
  WindowCorrectPosition(window);
  WindowKeepOffMenuStrip(window);
  SpreadsheetWindowRec* record = sheet->window;
  *record = SpreadsheetWindowRec{};
  // This must come before the Control calls below, which look for the window in this record and
  // would give null without it.
  record->window = window;
  record->rootControl = root;
  record->cancelButton = Control(sheet, kSheetCancelButton);
  record->commitButton = Control(sheet, kSheetCommitButton);
  record->editField = Control(sheet, kSheetEditField);
  record->displayButton = Control(sheet, kSheetDisplayButton);
  record->addItemButton = Control(sheet, kSheetAddItemButton);
  record->sortButton = Control(sheet, kSheetSortButton);
  // Field and sort button start inactive: no cell is open yet and no column title is current.
  if (record->editField != nullptr) DeactivateControl(static_cast<ControlRef>(record->editField));
  if (record->sortButton != nullptr) DeactivateControl(static_cast<ControlRef>(record->sortButton));
  LayoutControls(sheet);
  // The procs are set without naming a grid, so they are in place before SpreadsheetNewGrid makes
  // one.
  SpreadsheetSetGridProcs(SSCellProc, SpreadsheetDragHeaders, GridChanged);
  LWRec* grid = SpreadsheetNewGrid(window, list->count);
  if (grid == nullptr) return -1;
  const Rect bounds = GridRect(window);
  LWResize(grid, &bounds);
  // The links in both directions are needed before the fill: SpreadsheetFillFromList gets only the
  // sheet, and SSCellProc finds the sheet through refCon.
  grid->refCon = sheet;
  sheet->grid = grid;
  SpreadsheetFillFromList(sheet);
  SetSpreadsheetPaletteName(list);
  // Each row pairs a proc with one event, and a proc may appear several times. UpdateStatus comes
  // after HandleCommandUpdateStatus for the same event: Carbon calls the handler installed last
  // first, so the Edit commands are decided here and the others fall through to the general one.
  struct Handler {
    EventHandlerProcPtr proc;
    EventTypeSpec spec;
  } const handlers[] = {
      {MouseDown, {kEventClassWindow, kEventWindowClickContentRgn}},
      {Wheel, {kEventClassMouse, kEventMouseWheelMoved}},
      {CloseWindow, {kEventClassWindow, kEventWindowClose}},
      {KeyDown, {kEventClassKeyboard, kEventRawKeyDown}},
      {TextInput, {kEventClassTextInput, kEventTextInputUnicodeForKeyEvent}},
      {DrawContent, {kEventClassWindow, kEventWindowDrawContent}},
      {BoundsChanged, {kEventClassWindow, kEventWindowBoundsChanged}},
      {MinimumSize, {kEventClassWindow, kEventWindowGetMinimumSize}},
      {Activate, {kEventClassWindow, kEventWindowActivated}},
      {Activate, {kEventClassWindow, kEventWindowDeactivated}},
      {HandleCommandUpdateStatus, {kEventClassCommand, kEventCommandUpdateStatus}},
      {UpdateStatus, {kEventClassCommand, kEventCommandUpdateStatus}},
      {Command, {kEventClassCommand, kEventCommandProcess}},
      {DragReceive, {kEventClassControl, kEventControlDragReceive}},
      {DragTrack, {kEventClassControl, kEventControlDragEnter}},
      {DragTrack, {kEventClassControl, kEventControlDragWithin}},
      {DragTrack, {kEventClassControl, kEventControlDragLeave}},
      {MouseTracking, {kEventClassMouse, kEventMouseEntered}},
      {MouseTracking, {kEventClassMouse, kEventMouseExited}},
  };
  for (const Handler& h : handlers)
    if (OSStatus s = InstallWindowEventHandler(window, NewEHUPP(doc, h.proc), 1, &h.spec, doc, nullptr)) return s;
  // These IDs are the ones MouseTracking switches on to choose a cursor.
  LWSetMouseTrackingRegions(grid, kRowZonesRegion, kColumnZonesRegion);
  if (ControlRef field = Control(sheet, kSheetEditField)) ManageControlAreaCursor(window, field, kEditFieldRegion, nullptr, true);
  // The focused field receives the keys first: Return, Tab and Escape must
  // reach the sheet before the field's own editing.
  if (ControlRef field = Control(sheet, kSheetEditField)) {
    const EventTypeSpec key = {kEventClassKeyboard, kEventRawKeyDown};
    if (OSStatus s = InstallControlEventHandler(field, NewEHUPP(doc, KeyDown), 1, &key, doc, nullptr)) return s;
  }
  // Drawing is turned on once the cells are filled, and one DrawWindow then shows the finished
  // sheet.
  LWSetDrawingMode(grid, true);
  DrawWindow(sheet);
  return noErr;
}

OSStatus SheetFreeDocument(_DocInfo* doc) {
  SpreadsheetRec* sheet = SheetOfDocument(doc);
  if (sheet == nullptr) return noErr;
  // Fetched first, because DisposeSheetGrid clears the record's window. The grid goes before the
  // window, while its scroll bars still exist.
  WindowRef window = WindowOf(sheet);
  DisposeSheetGrid(sheet);
  if (window != nullptr && OVIsLiveWindow(window)) DisposeAnyWindow(window);
  freeSpreadsheet(&sheet);
  // A handler that still runs for this document then finds no sheet and does nothing.
  doc->data = nullptr;
  return noErr;
}

OSStatus SheetWindowClosed(_DocInfo* doc, WindowRef window) {
  SpreadsheetRec* sheet = SheetOfDocument(doc);
  // Without a grid there is nothing to store, so a second call changes nothing.
  if (sheet == nullptr || sheet->grid == nullptr) return noErr;
  _MoleculeList* list = sheet->list;
  if (list != nullptr) {
    // The store must come before DisposeSheetGrid, since the grid's contents are gone after it.
    SpreadsheetStoreIntoList(list);
    Rect structure;
    GetWindowBounds(window, kWindowStructureRgn, &structure);
    list->sheetBounds[0] = structure.top;
    list->sheetBounds[1] = structure.left;
    list->sheetBounds[2] = structure.bottom;
    list->sheetBounds[3] = structure.right;
    // The bounds just stored are part of what the list saves, but they mark it changed only if its
    // sheet was on screen.
    if (list->sheetVisible) SetListDocDirtyAll(list->document);
  }
  DisposeSheetGrid(sheet);
  return noErr;
}

}  // namespace

OSStatus SpreadsheetInitDocument(_DocInfo* doc, const void* list) {
  doc->windowClass = kFloatingWindowClass;
  doc->setUp = SheetWindowSetup;
  doc->dispose = SheetFreeDocument;
  doc->closed = SheetWindowClosed;
  SpreadsheetRec* sheet = nullptr;
  // A failure still returns noErr and leaves doc->data unset. ShowSpreadsheet tests for that,
  // disposes of the document and reports memFullErr.
  if (addSpreadsheet(&sheet) != 0 || sheet == nullptr) return noErr;
  sheet->document = doc;
  sheet->list = static_cast<_MoleculeList*>(const_cast<void*>(list));
  doc->data = sheet;
  return noErr;
}

OSStatus ShowSpreadsheet(_MoleculeView* view) {
  _MoleculeList* list = view != nullptr ? view->list : nullptr;
  if (list == nullptr) return paramErr;
  SpreadsheetRec* sheet = SpreadsheetOfList(list);
  // A sheet that was only hidden still has its grid and window, so it is brought back as it was
  // without being filled again.
  if (sheet != nullptr && sheet->grid != nullptr && WindowOf(sheet) != nullptr) {
    WindowRef window = WindowOf(sheet);
    ShowWindow(window);
    SelectWindow(window);
    // Only a sheet shown anew changes what the saved list remembers.
    if (!list->sheetVisible) SetListDocDirtyAll(list->document);
    list->sheetVisible = 1;
    SetUserFocusWindow(window);
    GridChanged(sheet->grid);
    DrawWindow(sheet);
    return noErr;
  }
  // A sheet whose window was disposed of keeps its document, and just the window is made anew.
  // Only a list without a sheet document gets a new one.
  _DocInfo* doc = sheet != nullptr ? sheet->document : nullptr;
  if (doc == nullptr) {
    OSStatus s = NewDocument(&doc, 'Sprd', list);
    if (s != noErr || doc == nullptr || doc->data == nullptr) {
      if (doc != nullptr) DisposeDocument(&doc);
      return s != noErr ? s : memFullErr;
    }
  }
  WindowRef window = nullptr;
  OSStatus s = NewNibWindowForDocument(doc, &window, true, CFSTR("Spreadsheet"), CFSTR("Spreadsheet"));
  if (s != noErr) return s;
  if (!list->sheetVisible) SetListDocDirtyAll(list->document);
  list->sheetVisible = 1;
  SetUserFocusWindow(window);
  return noErr;
}

WindowRef SpreadsheetWindowForList(const _MoleculeList* list) {
  SpreadsheetRec* sheet = SpreadsheetOfList(list);
  return sheet != nullptr && sheet->grid != nullptr ? WindowOf(sheet) : nullptr;
}

void CloseListSpreadsheet(_MoleculeList* list) {
  SpreadsheetRec* sheet = SpreadsheetOfList(list);
  if (sheet == nullptr) return;
  _DocInfo* doc = sheet->document;
  // With a live window, disposing of it is all that is done here. Otherwise the document is
  // disposed of, or the bare record if it has no document. The document pointer is read beforehand
  // because the sheet may be gone afterwards.
  if (WindowRef window = WindowOf(sheet); window != nullptr && OVIsLiveWindow(window)) {
    DisposeDocumentWindow(window);
    return;
  }
  if (doc != nullptr) DisposeDocument(&doc);
  else freeSpreadsheet(&sheet);
}

void SetSpreadsheetPaletteName(_MoleculeList* list) {
  WindowRef window = SpreadsheetWindowForList(list);
  if (window == nullptr) return;
  std::string title = list->name != nullptr ? list->name : "";
  // A list without a name (one read from a foreign file) is called by its
  // file, and failing that the window keeps its own title.
  const bool byFile = list->document != nullptr && list->document->file != nullptr &&
                      (list->document->type == 'Olst' || title.empty());
  // A document of type 'Olst' that has a file is titled by the file even if the list has a name;
  // other lists only when they have none. If the display name cannot be made, the title found so
  // far stays.
  if (byFile) {
    char* shown = nullptr;
    if (ComposeDisplayNameFromFSRef(list->document->file, &shown) == noErr && shown != nullptr) title = shown;
    free(shown);
  }
  if (title.empty()) title = "Spreadsheet";
  if (list->document != nullptr && (list->document->readOnly & kDocReadOnly)) title += "[read-only]";
  CFStringRef text = CFStringCreateWithCString(nullptr, title.c_str(), kCFStringEncodingUTF8);
  if (text != nullptr) {
    SetWindowTitleWithCFString(window, text);
    CFRelease(text);
  }
}

void RedrawSpreadsheet(SpreadsheetRec* sheet) {
  // A hidden window is not drawn; ShowSpreadsheet draws it when it is shown again.
  if (sheet != nullptr && sheet->grid != nullptr && IsWindowVisible(WindowOf(sheet))) DrawWindow(sheet);
}

void SpreadsheetMoleculeChanged(_Molecule* molecule) {
  // The way to the sheet leads over the molecule's view, so a molecule without a view or a list
  // changes no sheet.
  _MoleculeList* list = molecule != nullptr && molecule->view != nullptr ? molecule->view->list : nullptr;
  SpreadsheetRec* sheet = list != nullptr ? SpreadsheetOfList(list) : nullptr;
  if (sheet == nullptr || sheet->grid == nullptr) return;
  SpreadsheetUpdate(sheet, molecule);
  RedrawSpreadsheet(sheet);
}

void SpreadsheetMoleculeLeaving(_MoleculeList* list, _Molecule* molecule) {
  // The row is deleted before the redraw, so no cell that refers to the leaving molecule is drawn.
  DeleteSpreadsheetMoleculeRow(list, molecule);
  RedrawSpreadsheet(SpreadsheetOfList(list));
}

void SpreadsheetShowCurrentMolecule(_MoleculeList* list) {
  SpreadsheetRec* sheet = SpreadsheetOfList(list);
  // The index is checked because an empty list or one without a current molecule has nothing to
  // scroll to.
  if (sheet == nullptr || sheet->grid == nullptr || list->current < 0 || list->current >= list->count) return;
  const int32_t row = SpreadsheetMoleculeRow(sheet->grid, list->molecules[list->current]);
  if (row > 0) LWMakeCellVisibleScroll(sheet->grid, LWCell(row, 0));
  RedrawSpreadsheet(sheet);
}

namespace {

// The list's sheet while it has a grid, else null.
SpreadsheetRec* OpenSheet(_MoleculeList* list) {
  SpreadsheetRec* sheet = SpreadsheetOfList(list);
  return sheet != nullptr && sheet->grid != nullptr ? sheet : nullptr;
}

// A reader may make thousands of members: each gets its row (its cells
// marked for recomputation), and the sheet is recomputed and drawn when the
// members' data are in (memberChanged) or at its next update.
void MemberAdded(_MoleculeList* list, _Molecule* molecule) {
  if (SpreadsheetRec* sheet = OpenSheet(list)) SpreadsheetAddRow(sheet, molecule, nullptr, nullptr, 1);
}

void MemberRenamed(_MoleculeList* list, _Molecule* molecule, const char* oldName) {
  if (SpreadsheetRec* sheet = OpenSheet(list)) {
    SpreadsheetRenameMolecule(sheet, molecule, oldName);
    if (oldName != nullptr && oldName[0] != '\0') RedrawSpreadsheet(sheet);  // not for each member read
  }
}

void MemberChanged(_MoleculeList* list, _Molecule* molecule) {
  if (SpreadsheetRec* sheet = OpenSheet(list)) {
    SpreadsheetRefreshMoleculeRow(sheet, molecule);
    RedrawSpreadsheet(sheet);
  }
}

// A list saved with its sheet on screen shows it again.
void ListOpened(_MoleculeList* list) {
  // An empty list has no molecule whose view could open the sheet.
  if (list == nullptr || !list->sheetVisible || list->count == 0) return;
  // An index out of range falls back to the first member: 7 in a list of 3 becomes 0.
  const int32_t current = list->current >= 0 && list->current < list->count ? list->current : 0;
  ShowSpreadsheet(list->molecules[current]->view);
}

}  // namespace

void OVInstallSheetHooks() {
  // The present hooks are read, five of them replaced and the whole set written back, so those set
  // elsewhere are kept.
  OVIoHooks io = OVGetIoHooks();
  io.memberAdded = MemberAdded;
  io.memberLeaving = SpreadsheetMoleculeLeaving;
  io.memberRenamed = MemberRenamed;
  io.memberChanged = MemberChanged;
  io.listOpened = ListOpened;
  OVSetIoHooks(io);
}
