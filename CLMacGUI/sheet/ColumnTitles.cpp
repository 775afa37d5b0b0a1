// Column titles of a list's spreadsheet.
#include "CLMacGUI/sheet/ColumnTitles.h"

#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/sheet/LWGrid.h"
#include "CLMacGUI/sheet/Spreadsheet.h"

void GetSpreadsheetColumnVector(_MoleculeList* list, std::vector<std::string>* titles) {
    // Cleared before the list is tested, so a null list gives an empty vector and not old titles.
    titles->clear();
    if (!list) return;
    if (LWRec* grid = SpreadsheetGridOfList(list)) {
        for (int32_t c = 0; c < grid->colCount; ++c) {
            const SSCellRec* title = SheetCell(grid, LWCell(0, c));
            // Columns without a title are passed over, so a position in the vector can be smaller
            // than the column's number.
            if (title && title->name) titles->push_back(title->name);
        }
        return;
    }
    titles->push_back("Molecule");
    for (int32_t i = 0; i < list->columnCells.count; ++i)
        if (list->columnCells.cells[i].name) titles->push_back(list->columnCells.cells[i].name);
}

int SpreadsheetCountDataColumns(_MoleculeList* list) {
    std::vector<std::string> titles;
    GetSpreadsheetColumnVector(list, &titles);
    // The legend column's title is taken off; no titles give 0, not -1.
    return titles.empty() ? 0 : static_cast<int>(titles.size()) - 1;
}
