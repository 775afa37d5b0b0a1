// The periodic-table layout `elementLUT` (cell colour, cell position and
// availability of each element), the element sets of calculation levels
// read from the parameter files, and the drawing and hit testing shared by
// the periodic-table view of the palette and the periodic-table popup menu.
//
// Cells are 20 x 20 points with their top-left corner at
// (10 + 20 (group - 1), 10 + 20 (period - 1)); cerium to lutetium form a row
// at y = 160 and thorium to lawrencium one at y = 180, from x = 70.
#pragma once

#include <cstdint>

#include "CLMacGUI/shell/Documents.h"
#include "platform/carbon/qd/QDCanvas.h"

constexpr int kElementLUTRows = 104;  // row 0 "?", then atomic numbers 1 to 103

struct ElementCell {
    float red, green, blue;      // cell colour
    float red2, green2, blue2;   // equal to the first triple in every row
    char symbol[20];             // NUL-terminated
    int16_t top, left, bottom, right;  // cell rectangle; only top and left are used (corner + 2)
    int32_t available;           // 1 when the element can be chosen by default (all but Fr, Ra, Ac)
};
// kElementLUTRows rows by atomic number, built once at start-up.
extern const ElementCell* const elementLUT;

// Seven level slots, by the item number (0 to 6) of the palette's level
// menu: none (each element's available flag counts) or 104 flags by
// atomic number. Slot 3: params.PM3 and params.PM3D; 5: 1 to 54; 6: 1 to 36.
constexpr int kLevelSlots = 7;
struct LevelTable {
    int32_t* levels[kLevelSlots];  // owned; null for none
};
void LoadLevelElements(LevelTable* table);  // empties first; a failed allocation leaves its slot empty
void FreeLevelElements(LevelTable* table);

// Sets flags[n] (104 ints) for every "atnum n" line, 1 <= n <= 102, of the
// parameter file params.<name> in the bundle's SharedSupport/params folder.
// A missing file changes nothing. Returns 0.
int fillSETable(const char* name, int32_t* flags);

// The element in the periodic-table popup menu at (x, y) of its content:
// 0 for an empty cell, a point outside the grids or an element that is not
// available.
int PerTableMenuHitTest(int x, int y);
// The cell of an element (1 to 103): its 20 x 20 square.
Rect PerTableCellRect(int element);

// Draws the cells of elements 1 to 103 that meet `area` into the canvas
// (content coordinates = canvas coordinates): the cell colour at alpha 1
// for a supported element (the level's flag, else its available flag) and
// 0.5 otherwise, a black one-pixel frame, the symbol centred in the small
// system font. `highlighted` (menu only) gets a white two-pixel frame inset
// by one.
void PerTableDrawCells(GWorldPtr canvas, const int32_t* level, const Rect& area, int highlighted);

struct OpaqueMenuRef;
// The periodic-table popup menu: a custom menu of 103 items (item n is the
// element n) whose content draws the table and hit tests its cells. Made
// once (with the first call's id) and kept for the run: later calls return
// the same menu.
OSStatus PerTableMenuCreate(int16_t menuID, OpaqueMenuRef** menu);

// ------------------------------------------------ the view and the palette
// The view's data tag: the level array shown (a pointer-sized value: the
// pointer that once travelled in four bytes; null for none).
constexpr OSType kPerTableLevelTag = OVFourCC('P', 'T', 'l', 'v');
// Registers the view class once (PerTablePaletteInitDocument does).
OSStatus PerTableViewRegister();
// A new table view (owned by the window it is embedded in).
OSStatus PerTableViewCreate(HIViewRef* view);
OSStatus PerTableViewSetLevel(HIViewRef view, const int32_t* level);

// The palette (document type 'pTab', interface file "PeriodicTable"):
// the level menu (control 1000) and the table (1001).
OSStatus PerTablePaletteInitDocument(_DocInfo* doc, const void* data);
void PerTableShowPalette();
WindowRef IsPerTablePaletteVisible();
// Selects the level item whose text is the current molecule's basis set,
// or no item.
void PerTableSelectLevelForMolecule();
// The level array the palette's view shows (tests).
const int32_t* PerTablePaletteLevel();
