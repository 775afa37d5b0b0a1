// The LW grid: the application's own table control (records, construction,
// rows and columns, cell data, text settings and cell geometry). The
// spreadsheet, the add-item list, the job monitor's list and the regression
// table are LW grids; each hands the content of its cells to a cell
// procedure.
//
// Cell addresses are QuickDraw Points: v the row, h the column. A negative
// half names no cell; (-1,-1) is none. With kLWTitleRow row 0 is the title
// row, with kLWLegendColumn column 0 the legend column. Edges are running
// sums in 32 bits (row edge[i] is the top of row i, edge[count] the total
// height), so sheets of many thousand rows keep exact geometry.
#pragma once

#include <cstdint>

#include "platform/carbon/controls/Controls.h"
#include "platform/carbon/events/CarbonEvents.h"
#include "platform/carbon/qd/QDCanvas.h"
#include "platform/carbon/qd/QDTypes.h"
#include "platform/carbon/textedit/TextEdit.h"
#include "platform/carbon/windows/MacWindows.h"

// ---------------------------------------------------------------- options

enum : uint32_t {
  kLWDrawing = 0x0001,         // changes redraw at once, scroll bars visible
  kLWGridLines = 0x0002,       // grid lines between cells
  kLWEditing = 0x0004,         // state: a cell is being edited in place
  kLWLegendColumn = 0x0008,    // column 0 is a legend column (added by LWNew)
  kLWFixedRows = 0x0010,       // with kLWLegendColumn: rows cannot be resized
  kLWTitleRow = 0x0020,        // row 0 is a title row (added by LWNew)
  kLWFixedColumns = 0x0040,    // with kLWTitleRow: columns cannot be resized
  kLWOffscreen = 0x0080,       // draw through an offscreen image
  kLWRowSelect = 0x0100,       // whole-row selection
  kLWEditOnSelect = 0x0200,    // keyboard-current or double-clicked cells edit
  kLWExtendGrid = 0x0400       // virtual rows and columns beyond the last
};

// Cell flags read by the grid; higher bits belong to cell procedures.
enum : uint32_t {
  kLWCellSelected = 0x01,
  kLWCellModified = 0x02,
  kLWCellDisabled = 0x04,
  kLWCellLocked = 0x08,
  kLWCellNoActivate = 0x10
};

// Messages to cell procedures.
enum : uint32_t {
  kLWDraw = 0,
  kLWHilite = 1,
  kLWClick = 2,
  kLWDoubleClick = 3,
  kLWCommit = 4,        // the only message whose answer the grid reads
  kLWBeginEdit = 5,
  kLWEndEdit = 6,
  kLWActivate = 7,
  kLWSetEditRects = 8,
  kLWEditClick = 9,
  kLWEditKey = 10,
  kLWEditUpdate = 11,
  kLWEditCursor = 12,
  kLWEditActivate = 13,
  kLWEditDeactivate = 14,
  kLWEditIdle = 15,
  kLWDrawImage = 16
};

struct LWRec;
struct LWCellData;

typedef Boolean (*LWCellProc)(LWRec* grid, Point cell, Rect* rect, LWCellData* data, EventRef event, uint32_t msg);
typedef void (*LWChangeProc)(LWRec* grid);
typedef Boolean (*LWDragProc)(LWRec* grid, EventRef mouseDown);

// One cell; copied from a template when rows or columns are added.
struct LWCellData {
  void* refCon;         // the host's record for the cell; never freed by the grid
  uint32_t flags;       // kLWCell* bits and the host's own higher bits
  OSType kind;          // free for the host ('null' in the default template)
  LWCellProc cellProc;  // receives the messages above; may be null
};

// Text settings applied to the port before drawing.
struct TInfo {
  int16_t font;   // font family number (3 is Geneva)
  int16_t size;   // points
  int16_t mode;   // transfer mode (0 srcCopy)
  Style face;     // QuickDraw style bits
};

// The reference value of cells handled by the text cell procedure.
struct LWTextRec {
  int32_t capacity;  // bytes available in text
  char* text;        // NUL-terminated
};

// One node of the selected-cell list, most recent first.
struct CellListRec {
  Point cell;
  CellListRec* next;
};

// Title row and legend column areas; present with kLWTitleRow or
// kLWLegendColumn. Recomputed by LWSetTitleRects after every geometry change.
struct LWTitleRec {
  LWRec* owner;
  Rect legendRect;  // legend column area (2-pixel overlap into the title row's boundary)
  Rect titleRect;   // title row area (2-pixel overlap into the legend's right boundary)
  Rect cornerRect;  // the corner left of the title row and above the legend column
  RGBColor titleColor;  // separator lines (black)
  PenState titlePen;    // the cell pen, 2 by 2
  TInfo titleTInfo;     // a copy of the grid's text settings
};

struct LWRec {
  WindowRef window;         // the window in whose port the grid draws
  GWorldPtr offscreen;      // kLWOffscreen image (null when none)
  HIViewRef view;           // the grid view hosting the grid, or null
  LWChangeProc changeProc;  // after a row or column boundary was dragged; may be null
  Rect bounds;              // the cell area, window-local, without scroll bars
  int32_t scrollRow;        // first data row shown; >= titleRows
  int32_t scrollCol;        // first data column shown; >= legendCols
  int32_t titleRows;        // 0 or 1; also the first data row
  int32_t legendCols;       // 0 or 1; also the first data column
  LWTitleRec* title;        // null without title row and legend column
  int32_t rowCount;
  int32_t* rowEdges;        // rowCount + 1 running sums, rowEdges[0] = 0
  int32_t colCount;
  int32_t* colEdges;        // colCount + 1 running sums, colEdges[0] = 0
  int32_t visFirstRow, visFirstCol, visLastRow, visLastCol;  // LWGetVisibleCells
  int16_t defRowHeight;     // height of new and virtual rows
  int16_t defColWidth;      // width of new and virtual columns
  LWCellData** cells;       // rowCount rows of colCount cells each
  uint32_t options;         // kLW* bits
  ControlRef hScroll;       // null when absent
  ControlRef vScroll;       // null when absent
  int32_t scrollBarThickness;
  TEHandle editor;          // the in-place editor, one per grid
  PenState cellPen;         // the port's pen at creation
  PenState gridPen;         // grid lines
  RGBColor gridColor;       // grid lines (50 % grey)
  RGBColor textColor;       // black
  RGBColor backColor;       // white
  TInfo tinfo;              // text settings
  Rect editRect;            // the current cell's rectangle, window coordinates
  Point currentCell;        // owner of keys and editor; (-1,-1) when none
  CellListRec* selection;   // selected cells, most recent first
  LWDragProc dragProc;      // may be null
  void* refCon;             // free for the host
};

// ---------------------------------------------------------------- interface

// A new grid with drawing off; null on failure or for zero rows. size holds
// the data rows in its high and the data columns in its low 16 bits; the
// title row and legend column are added. cellSize: v row height, h column
// width. tinfo null takes the current port's settings; tmpl null the
// default template. The caller owns the grid (LWDispose).
LWRec* LWNew(WindowRef window, const Rect* bounds, LWChangeProc changeProc, uint32_t options, int32_t size,
             Point cellSize, const TInfo* tinfo, Boolean hScroll, Boolean vScroll, int32_t scrollBarThickness,
             const LWCellData* tmpl, LWDragProc dragProc);
void LWDispose(LWRec* grid);  // null accepted; reference values stay the host's

int32_t LWAddRow(LWRec* grid, int32_t count, int32_t after, const LWCellData* tmpl);
int32_t LWDelRow(LWRec* grid, int32_t count, int32_t first);
int32_t LWAddCol(LWRec* grid, int32_t count, int32_t after, const LWCellData* tmpl);
int32_t LWDelCol(LWRec* grid, int32_t count, int32_t first);

bool LWIsValidCell(const LWRec* grid, Point cell);
LWCellData* LWGetCellData(LWRec* grid, Point cell);  // null for an invalid cell
void* LWGetCellRefCon(LWRec* grid, Point cell);
void LWSetCellRefCon(LWRec* grid, Point cell, void* value);

void LWSetTInfo(LWRec* grid, const TInfo* tinfo);
void LWGetTInfo(const LWRec* grid, TInfo* out);
void LWGetDefaultTInfo(TInfo* out);
void LWSetPortTInfo(const TInfo* tinfo);
void LWSetGridAttrs(LWRec* grid, const PenState* pen, RGBColor color);

// Width > 5 pixels; height 19..49 pixels; other values are ignored.
void LWAdjustColWidth(LWRec* grid, Point cell, int32_t width);
void LWAdjustRowHeight(LWRec* grid, Point cell, int32_t height);
int32_t LWGetTextWidth(LWRec* grid, const char* text, int32_t length, Boolean titleSettings);

// The rectangle of a valid cell for drawing at origin, allowing for the
// scroll position (title and legend cells stay put).
void LWXlateCellRect(const LWRec* grid, Point origin, Point cell, Rect* out);
void LWSetTitleRects(LWRec* grid);
struct LWVisibleRange {
  int32_t firstRow, firstCol, lastRow, lastCol;
};
void LWGetVisibleCells(const LWRec* grid, LWVisibleRange* out);

// Drawing on (true) or off; with drawing on the scroll bars are shown.
void LWSetDrawingMode(LWRec* grid, Boolean drawing);
// ---------------------------------------------------------------- scrolling
// The bars work in pixels along the edges; the position is a whole row and
// column. Every scroll invalidates the grid's window when drawing is on.
void LWSetScrollBars(LWRec* grid);  // ranges, view sizes and values of both bars
void LWSetScrollValue(LWRec* grid, ControlRef bar);
// A scroll-bar part: 20/21 one row or column, 22/23 a page, 129 the thumb
// (settles on a boundary).
void LWHandleScroll(LWRec* grid, ControlRef bar, ControlPartCode part);
void LWScroll(LWRec* grid, ControlRef bar, int32_t value);
void LWScrollActionProc(ControlRef bar, ControlPartCode part);  // live tracking of both bars
void LWMouseWheel(ControlRef bar, int32_t delta);  // one row or column per event
void LWMakeCellVisibleScroll(LWRec* grid, Point cell);
void LWUpdateEditRect(LWRec* grid);
// New cell-area bounds (window-local); the bars follow.
void LWResize(LWRec* grid, const Rect* bounds);

// ---------------------------------------------------------------- drawing
// Draws the visible part of the grid into its window's port: cells through
// their procedures (message 0), grid lines, title separators.
void LWUpdate(LWRec* grid);
void LWDraw(LWRec* grid, Point cell);  // one visible cell
void LWActivate(LWRec* grid, Boolean active);

// ---------------------------------------------------------------- selection, clicks and keys
// The cell under a window-local point; (-1,-1) halves where none.
void LWGetCellClick(LWRec* grid, Point local, Point* cell);
// true only when a double click was handled.
Boolean LWClick(LWRec* grid, EventRef mouseDown);
Boolean LWCommitSelectedCell(LWRec* grid, Point cell, Boolean clear);
void LWActivateCell(LWRec* grid, Point cell);
Boolean LWDeselectCell(LWRec* grid, Point cell);
Boolean LWSelectAndMakeCellVisible(LWRec* grid, Point cell);
CellListRec* LWPushCellListRec(LWRec* grid, Point cell);
Boolean LWPopCellListRec(LWRec* grid, Point* cell);
void LWDeselectAll(LWRec* grid);
Boolean LWKey(LWRec* grid, EventRef keyEvent);
void LWArrowKey(LWRec* grid, int32_t columnStep, int32_t rowStep);
// The window's tracking regions of the resize zones (ids rowRegionID and
// columnRegionID, kept as its ('OvPr','LwRw') and ('OvPr','LwCl')
// properties), made or reshaped to the boundaries shown now, and enabled.
void LWSetMouseTrackingRegions(LWRec* grid, SInt32 rowRegionID, SInt32 columnRegionID);
constexpr OSType kLWRowRegionTag = 'LwRw', kLWColumnRegionTag = 'LwCl';
// Reshapes the regions made by LWSetMouseTrackingRegions, if any, to the
// boundaries shown now (each update of the grid does so).
void LWRefreshMouseTrackingRegions(LWRec* grid);
// Resize cursor for a window-local point: 2101 rows, 2100 columns, else 0.
int32_t LWCursorShapeAt(LWRec* grid, Point local);

// The text cell procedure of the default template.
Boolean LWTextCellProc(LWRec* grid, Point cell, Rect* rect, LWCellData* data, EventRef event, uint32_t msg);

inline Point LWCell(int32_t row, int32_t col) { return Point{static_cast<int16_t>(row), static_cast<int16_t>(col)}; }
