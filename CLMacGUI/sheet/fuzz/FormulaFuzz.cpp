// libFuzzer target of the formula evaluators and the sheet undo-text
// reader: any text must evaluate to a code from 0 to 20, or be read or
// refused, without a crash, a hang, a leak or undefined behaviour. The
// first byte chooses the target: 0 the sheet's formulaParse, 1 the
// mechanics side's formulaEvaluate, 2 ReadSpreadsheetFromString.
// sheet_tests replays the committed corpus (tests/data/formula_fuzz).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/sheet/Cells.h"
#include "CLMacGUI/sheet/Formula.h"
#include "CLMacGUI/sheet/LWGrid.h"
#include "CLMacGUI/sheet/Sheet.h"
#include "CLMacGUI/sheet/Spreadsheet.h"
#include "CLMacGUI/documents/DocumentFiles.h"
#include "mechanics/driver/MmFormula.h"

namespace {

// A list of three molecules with column and custom-row rules and an open
// sheet, made once.
struct FuzzSheet {
  MolEntityPools* pools = nullptr;
  _DocInfo* doc = nullptr;
  _MoleculeList* list = nullptr;
  WindowRef window = nullptr;
  SpreadsheetRec* sheet = nullptr;
  std::string state;

  FuzzSheet() {
    RegisterListDocumentTypes();
    pools = initMolEntityPools();
    if (pools == nullptr || NewDocument(&doc, 'Olst', nullptr) != noErr || addMoleculeList(&list, doc, pools) != 0) return;
    for (int i = 0; i < 3; ++i) {
      _Molecule* m = NewListMolecule(list, pools, nullptr);
      if (m == nullptr) return;
      if (_Energy* e = NewEnergy(m)) e->energy = -1.0 - 0.001 * i;
      insertAtom(m, nullptr, 6, 4, 0, 0.0, 0.0, 0.0);
    }
    AddListCell(&list->columnCells, "E", "=@ENERGY");
    AddListCell(&list->columnCells, "A", "=E+B");
    AddListCell(&list->columnCells, "B", "=A");
    AddListCell(&list->customRowCells, "Avg", "=@AVG(E)");
    Rect wb = {40, 40, 440, 640};
    if (CreateNewWindow(kDocumentWindowClass, 0, &wb, &window) != noErr || addSpreadsheet(&sheet) != 0) return;
    sheet->list = list;
    sheet->grid = SpreadsheetNewGrid(window, list->count);
    if (sheet->grid == nullptr) return;
    sheet->grid->refCon = list;
    SpreadsheetFillFromList(sheet);
    OVString* text = nullptr;
    if (SaveSpreadsheetToString(sheet, &text) == 0 && text != nullptr) state = GetOVStringBuffer(text);
    DisposeOVString(&text);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static FuzzSheet fixture;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  int code = 0;
  switch (data[0] % 3) {
    case 0: {
      if (fixture.list == nullptr) return 0;
      std::string shown;
      code = formulaParse(fixture.list, LWCell(1 + data[0] / 3 % 5, 1), "E", text.c_str(), &shown);
      break;
    }
    case 1: {
      const std::string labels = "C1      O2      H3      ";
      const double coords[9] = {0, 0, 0, 1.2, 0, 0, 1.5, 0.9, 0};
      MmFormulaContext context;
      context.coords = coords;
      context.labels = labels.data();
      context.labelWidth = 8;
      context.nAtoms = 3;
      std::string shown;
      code = formulaEvaluate(&context, text.c_str(), &shown, nullptr);
      break;
    }
    default:
      if (fixture.sheet == nullptr || fixture.sheet->grid == nullptr) return 0;
      ReadSpreadsheetFromString(fixture.sheet, text.c_str());
      // Back to the known sheet for the next input.
      ReadSpreadsheetFromString(fixture.sheet, fixture.state.c_str());
      break;
  }
  if (code < 0 || code > 20) std::abort();
  return 0;
}
