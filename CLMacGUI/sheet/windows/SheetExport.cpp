// Export of the sheet as tab-separated text ('Stab' of the export command).
#include <cstdio>
#include <string>

#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/formats/ForeignWrite.h"
#include "CLMacGUI/sheet/SheetText.h"
#include "CLMacGUI/sheet/Spreadsheet.h"
#include "CLMacGUI/sheet/windows/SheetWindow.h"
#include "CLMacGUI/shell/Alerts.h"

OSStatus ExportSpreadsheetData(_DocInfo* listDoc, CFStringRef name, const FSRef* folder) {
  _MoleculeList* list = ListOfDocument(listDoc);
  LWRec* grid = SpreadsheetGridOfList(list);
  if (grid == nullptr) {
    // Nothing silently skipped: the list's sheet exists only once opened.
    NewCenteredAlert(kAlertNoteAlert, "This list's spreadsheet has not been opened.",
                     "Open it with Display > Spreadsheet, then export it.", nullptr, nullptr, nullptr, 8, 0);
    return paramErr;
  }
  // Commit a pending entry first, so the file holds what the user sees.
  if (CommitSpreadsheetEditArea(list, grid->currentCell) == 1) SpreadsheetClearEditArea(list);
  std::string path;
  if (OSStatus status = ForeignTargetPath(folder, name, &path)) return status;
  const std::string text = SheetTextOfCells(grid, 0, 0, grid->rowCount - 1, grid->colCount - 1);
  return WriteForeignFile(path, 'TEXT', '    ', [&](FILE* file) {
    return fwrite(text.data(), 1, text.size(), file) == text.size() ? 0 : int(ioErr);
  });
}
