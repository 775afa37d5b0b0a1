// Tab-separated text of sheet cells (see SheetText.h).
#include "CLMacGUI/sheet/SheetText.h"

#include <algorithm>

#include "CLMacGUI/sheet/Spreadsheet.h"

// Turns a rectangle of grid cells into tab-separated text, and such text back into rows of
// strings. SheetTextOfCells sends each display text through SheetTextField, which quotes only what
// the reader would otherwise split or unquote, and ParseSheetText undoes this in one pass over the
// characters. A quote opens a quoted field only at its start, so a"b stays bare while "a becomes
// """a".
std::string SheetTextField(const std::string& text) {
  if (text.find_first_of("\t\r\n") == std::string::npos && (text.empty() || text[0] != '"')) return text;
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string SheetTextOfCells(LWRec* grid, int32_t top, int32_t left, int32_t bottom, int32_t right) {
  std::string out;
  if (grid == nullptr) return out;
  for (int32_t r = std::max(top, 0); r <= bottom && r < grid->rowCount; ++r) {
    bool first = true;
    for (int32_t c = std::max(left, 0); c <= right && c < grid->colCount; ++c) {
      const SSCellRec* cell = SheetCell(grid, LWCell(r, c));
      if (cell == nullptr) continue;
      if (!first) out += '\t';
      first = false;
      // A null display has already had its tab written, so it stays as an empty field and later
      // columns keep their place.
      if (cell->display != nullptr) out += SheetTextField(cell->display);
    }
    out += '\n';
  }
  return out;
}

SheetTable ParseSheetText(const std::string& text) {
  SheetTable rows;
  std::vector<std::string> row;
  std::string field;
  bool quoted = false, any = false;
  auto endField = [&] {
    row.push_back(field);
    field.clear();
  };
  auto endRow = [&] {
    endField();
    rows.push_back(row);
    row.clear();
    any = false;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
      continue;
    }
    any = true;
    if (c == '"' && field.empty()) {
      quoted = true;
    } else if (c == '\t') {
      endField();
    } else if (c == '\n' || c == '\r') {
      // CR LF counts as one line end; otherwise the LF would add a row holding one empty field.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      endRow();
    } else {
      field += c;
    }
  }
  // Closes a last row that has no line end. After a final LF all four tests are false, so no extra
  // row appears, and empty text gives no rows.
  if (any || quoted || !field.empty() || !row.empty()) endRow();
  return rows;
}

