// The compact Calculations dialog: four tasks, one popup for the level of
// theory (mechanics, semi-empirical, or Hartree-Fock with 3-21G or 6-31G*),
// three property boxes, charge and multiplicity, and the free keywords only
// when the option key is held as it opens. Apply and submit are those of
// the full dialog. Main thread only.
#pragma once

#include <string>

#include "CLMacGUI/model/CalcSetup.h"
#include "CLMacGUI/shell/Documents.h"

enum CompactCalcControl : SInt32 {
    kCompactTask = 6012, kCompactLevel = 6013, kCompactFrequencies = 6043, kCompactPrintGroup = 6051,
    kCompactPrintOrbitals = 6052, kCompactPrintThermo = 6053, kCompactOptionsGroup = 6061, kCompactOptions = 6062,
    kCompactCharge = 6072, kCompactChargeArrows = 6073, kCompactMultiplicity = 6075, kCompactMultiplicityArrows = 6076,
    kCompactAllMolecules = 6077, kCompactOK = 6000, kCompactCancel = 6001, kCompactPrint = 6002, kCompactSubmit = 6003,
};

extern const char kCompactTaskMenu[];
extern CalcSetup gCompactCalcSetup;

// The level menu of a task.
std::string CompactLevelMenu(const char* task);
// Brings the set-up to one of the levels the task offers; the item to show.
int CompactLevelRefresh(CalcSetup* setup);
// A level item chosen ("Hartree-Fock/6-31G*", "Semi-Empirical" ...).
void CompactChooseLevel(CalcSetup* setup, const std::string& item);
// What the free keywords switched on besides the popups.
struct CompactOptionWords {
    bool frequencies = false, printOrbitals = false, printThermo = false;
};
// Cleans the text (capitals), takes the task, method, basis and switch words
// out and leaves the rest in the set-up's options.
CompactOptionWords CompactTakeOptionsApart(CalcSetup* setup, const std::string& text);

OSStatus CompactCalcDialogInitDocument(_DocInfo* doc, const void* data);
// Opens the dialog on the current molecule view (null without one) ...
WindowRef OpenCompactCalcDialog();
// ... and runs it modally (command 'Scal').
OSStatus RunCompactCalcDialog();
WindowRef CompactCalcDialogWindow();
