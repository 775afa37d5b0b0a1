// The sheet as tab-separated text: what export writes and what the
// clipboard carries. Rows end with "\n", cells are separated by tabs. A
// cell whose text holds a tab, a line end or starts with a double quote is
// written between double quotes with inner quotes doubled, so every text
// reads back as it was.
#pragma once
#include <string>
#include <vector>

#include "CLMacGUI/sheet/LWGrid.h"

typedef std::vector<std::vector<std::string>> SheetTable;

std::string SheetTextField(const std::string& text);
// Rows [top, bottom] and columns [left, right] of the grid, display texts
// as shown; columns without a cell record are left out.
std::string SheetTextOfCells(LWRec* grid, int32_t top, int32_t left, int32_t bottom, int32_t right);
// Reads tab-separated text (LF, CR LF or CR line ends; a last line end is
// optional).
SheetTable ParseSheetText(const std::string& text);
