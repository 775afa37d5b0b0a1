// What both Calculations dialogs share: the charge and multiplicity names,
// the checks of a set-up against each molecule it goes to (charge,
// multiplicity, electron parity, elements of the method or basis), the
// apply of a set-up to a molecule or a whole list, and the submit event.
// Every refusal shows one alert and changes no molecule.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "CLMacGUI/model/CalcSetup.h"
#include "platform/carbon/controls/Controls.h"
#include "platform/carbon/events/CarbonEvents.h"

struct CalcSetup;
struct _Molecule;
struct _MoleculeList;

// Item n (from 1) of the charge names is the charge n - 3; of the
// multiplicity names the multiplicity n.
extern const char kChargeNames[];
extern const char kMultiplicityNames[];

// Sum of the valence electrons of the molecule's atoms.
int ValenceElectronCount(const _Molecule* molecule);

// The charge of a text: a charge name, else the number it starts with (0
// for no number). 1 when accepted, 0 (after the alert naming the text) when
// the number is beyond the 32-bit range or more than twice the valence
// electron count.
int validateChargeText(const _Molecule* molecule, const char* text, CalcSetup* setup);
int validateCharge(const _Molecule* molecule, ControlRef field, CalcSetup* setup);
// A multiplicity name or 1 to 4 as digits; anything else is refused (alert, 0).
int validateMultiplicityText(const char* text, CalcSetup* setup);
int validateMultiplicity(ControlRef field, CalcSetup* setup);
// The electrons the engine of the set-up's level treats in the molecule,
// and the orbitals it has for them.
LevelElectrons MoleculeLevelElectrons(const _Molecule* molecule, const CalcSetup* setup);
// 1 when the electrons the level treats can make the charge and
// multiplicity (parity, unpaired electrons, orbitals of one spin); else
// the alert naming both numbers, and 0.
int CheckElectChargeMult(const _Molecule* molecule, const CalcSetup* setup, int charge, int multiplicity);
// 1 when the steps of the set-up's job honour everything it asks at its
// level, the words of its options and boxes and the molecule's isotopes
// included (JobRequestRefusal: NMR, UV-vis, POLAR, ADDSOLVENT= ... at any
// level, mechanics too); else the alert naming the word or level and why,
// and 0.
int CheckJobRequest(const _Molecule* molecule, const CalcSetup* setup);
// 1 when every element is in the set of the method or basis; else alert, 0.
int CheckElements(const _Molecule* molecule, const CalcSetup* setup);

// Why the molecule's job would outgrow psi4's memory setting, or "" (its
// keywords line, atoms, charge and multiplicity, the basis functions of
// its level, the job limit in MB, 0 for none, the machine's memory and the
// rc file that set the limit; Psi4JobMemoryRefusal, the engine step's own
// estimate): mechanics and semi-empirical jobs are not sized here.
std::string JobMemoryRefusalOf(const _Molecule* molecule, const CalcSetup* setup, long limitMB, long machineMB,
                               const std::string& limitFile);
// 1 when the job fits the job memory limit (preferences or rc files) and
// the machine; else the alert naming the estimate, the setting and what to
// do, and 0.
int CheckJobMemory(const _Molecule* molecule, const CalcSetup* setup);

// The checks of every molecule of a list before its job is submitted, on
// each molecule's own set-up: free keywords no engine has, charge and
// multiplicity against its electrons (not for mechanics), what the job asks
// of its steps at its level (every word honoured), its elements against
// the method or basis, and its memory against the job memory limit
// (CheckJobMemory). 1 when all pass; else the first refusal's alert, and 0.
int CheckListBeforeSubmit(const _MoleculeList* list);

// A field's value as the little arrows step it: a name (any case) or the
// number the text starts with (beyond the 32-bit range: the nearest end);
// 0 for a charge without either, 1 for a multiplicity.
int ChargeFromText(const char* text);
int MultiplicityFromText(const char* text);
// Adds a word (" UVVIS") to the set-up's options when it fits; else it is
// the set-up's unkept word, which every check refuses by name.
void AppendOptionWord(CalcSetup* setup, const char* word);

// The free keywords no part of the job machinery knows (most often a
// method no engine here has, such as PM6; SCFTOL=7 with its value too; at
// mechanics levels the mechanics engine's own words are known): the first
// gets the engine's own message "<word> is not available on this system"
// as an alert, and 0.
int CheckLevelAvailable(const CalcSetup* setup);

// The field texts: a charge limited to -10..10 (a name for -2..2, else the
// number); a multiplicity limited to 1..10, as its name.
void ChargeFieldText(int charge, char* out, size_t size);
void MultiplicityFieldText(int multiplicity, char* out, size_t size);

// A dialog's fields at the moment of apply.
struct CalcApplyInput {
    const char* chargeText;
    const char* multiplicityText;
    bool allMolecules;  // the dialog's "all molecules" box
    bool uvVis, nmr;    // the full dialog's UV/Vis and NMR boxes
};
// Applies the set-up to the list's current molecule, or to every molecule
// when the box is checked (the list remembers the choice). All molecules are
// checked first (option key 0x800 skips the element check); then each gets
// its job composed, its recompute flags and the set-up. 0, -128 after a
// refusal, or the error of composing a job.
int CalcApplyToList(_MoleculeList* list, CalcSetup* setup, const CalcApplyInput& input, UInt32 modifiers);

// Posts 'Orvt'/'SSub' with the list ('Mlst'); its handler submits the list.
int SendStartSubmitEvent(_MoleculeList* list);
OSStatus HandleStartSubmitEvent(EventRef event);

// The command list of the molecule with the set-up, to standard error and
// appended to /tmp/OrvantaConsole.txt. 0 or the composing error.
int PrintCommandListToConsole(_Molecule* molecule, const CalcSetup* setup);
