// The Calculations dialog: task, theory, method, basis, pre-step, switches,
// printed output, free keywords, charge and multiplicity of the current
// molecule (or of every molecule of its list), kept consistent as the user
// changes them, applied with OK and applied and submitted with Submit.
// Main thread only.
#pragma once

#include "CLMacGUI/model/CalcSetup.h"
#include "CLMacGUI/shell/Documents.h"

struct _MoleculeList;

// Control numbers of the dialog.
enum CalcDialogControl : SInt32 {
    kCalcOK = 6000, kCalcCancel = 6001, kCalcPrint = 6002, kCalcSubmit = 6003,
    kCalcGroup = 6010, kCalcTask = 6012, kCalcTheory = 6013, kCalcBasis = 6014, kCalcMethod = 6015,
    kCalcState = 6016, kCalcStateLabel = 6017,
    kCalcPrestepGroup = 6021, kCalcPrestep = 6022, kCalcPreopt = 6023, kCalcGeometryLabel = 6024,
    kCalcSwitchGroup = 6031, kCalcConstrain = 6032, kCalcPartial = 6033, kCalcSymmetry = 6064,
    kCalcSpectraGroup = 6041, kCalcUVVis = 6046, kCalcFrequencies = 6047, kCalcNMR = 6048, kCalcSolvent = 6049,
    kCalcPrintGroup = 6051, kCalcPrintOrbitals = 6052, kCalcPrintThermo = 6053, kCalcPrintVibrations = 6054,
    kCalcPrintCharges = 6055,
    kCalcOptionsGroup = 6061, kCalcOptions = 6062, kCalcConverge = 6063,
    kCalcChargeGroup = 6070, kCalcCharge = 6072, kCalcChargeArrows = 6073, kCalcMultiplicity = 6075,
    kCalcMultiplicityArrows = 6076, kCalcAllMolecules = 6077,
    kCalcLocalized = 6081, kCalcOnlyEnergy = 6082, kCalcStdEcp = 6083, kCalcIrc = 6084,
};

// The dialog's working set-up, refilled from the current molecule at each
// opening.
extern CalcSetup gCalcDialogSetup;

OSStatus CalcDialogInitDocument(_DocInfo* doc, const void* data);
// Opens the dialog on the current molecule view (null without one) ...
WindowRef OpenCalcDialog();
// ... and runs it modally (command 'Calc').
OSStatus RunCalcDialog();
WindowRef CalcDialogWindow();

// The options field taken apart: recognised words set the controls and
// leave the text; the rest is written back.
void CalcDialogTakeOptionsApart();
// The controls into the working set-up.
void CalcDialogReadControls();
// Reads the controls and applies the set-up (see CalcApply.h); the options
// are read back into the controls when it fails.
int CalcDialogApply(_MoleculeList* list, UInt32 modifiers);
// The command list of the current molecule with the dialog's set-up, to
// standard error and the console file.
void PrintCalcInstructionsToConsole();
