// CalcSetup: the calculation settings of one molecule, held by value in
// the molecule and copied whole between molecules and dialogs.
// The keywords line is the one text form in which the calculation reaches
// the command list, the engines and the molecule's input text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "CLMacGUI/model/InputText.h"
#include "CLMacGUI/model/JobWords.h"

struct CalcSetup {
    char task[30];             // "Equilibrium Geometry"
    char theory[20];           // "Hartree-Fock"
    char method[20];           // "HF"
    char basis[20];            // "3-21G"; empty for mechanics and semi-empirical
    char state[25];            // "Ground" or "First Excited"
    char options[kInputKeywordsMax + 1];  // further keywords, blank-separated: a job's keywords at most
    char preStep[20];          // pre-optimisation or conformer search; empty for none
    char preOptMethod[20];     // pre-optimisation after a conformer search
    char conformerMethod[11];  // "MONTECARLO" or "SYSTEMATIC"
    char archiveTheory[20];    // theory class of the held archive
    char orbitalSetName[20];   // word after "WAVEFUNC" in the archive
    int32_t archiveState;      // -99 no usable archive, -88 from a name-database entry
    char hessianName[20];      // word after "HESSIAN"
    uint32_t archiveContents;  // 1 geometry, 2 orbitals, 4 Hessian
    int32_t charge;
    int32_t multiplicity;
    int32_t partial;           // "PARTIAL"
    int32_t constrain;         // "CONSTRAIN"
    int32_t onlyEnergy;
    int32_t localized;
    int32_t stdEcp;
    int32_t irc;
    uint32_t propFlags;        // 1 solvation, 8 electrostatic charges
    uint32_t calcFlags;        // 2 LogP, 4 frequencies
    uint32_t printFlags;       // 0x10 orbitals, 0x20 thermo, 0x40 vibrations, 0x80 charges
    int32_t converge;
    int32_t useSymmetry;       // 0 writes "NOSYMTRY"
    char pointGroup[8];        // "---" until the symmetry analysis runs
    // The first option word a reader could not keep among `options` (they
    // hold what a job's keywords hold, kInputKeywordsMax), as written; empty for none. The keywords line
    // still carries it, every check of the set-up refuses it by name, and a
    // Calculations dialog takes it into its options once they have room.
    char unkeptWord[64];
};

// The process-wide default that every cleared molecule copies. Set to the
// defaults at start (CalcSetupSetDefaults); the preferences reader may
// reset it.
extern CalcSetup gDefaultCalcSetup;

// Zeroes the record and gives it the default values.
void CalcSetupSetDefaults(CalcSetup* setup);

// Notes a word a reader could not keep among the options (the first one
// only; a word longer than the field is noted cut, for its name).
void NoteUnkeptOptionWord(CalcSetup* setup, const std::string& word);
// Takes the unkept word into the options when they have room for it; true
// when the set-up holds no unkept word afterwards.
bool TakeUnkeptWordIntoOptions(CalcSetup* setup);
// The refusal of a set-up with an unkept word, naming it and the molecule;
// "" when it has none.
std::string UnkeptWordRefusal(const char* moleculeName, const CalcSetup* setup);

struct OVString;
struct _Molecule;

// Appends the keywords line of the set-up to line (created when null):
// task word, method, basis, pre-steps, switches, then the option words less
// the property and graphics keywords. 0, or the first failed append's
// error (-50, -108), what came before staying in the line.
int ComposeORVANTAKeywordsLine(const CalcSetup* setup, OVString** line);

// Sets the molecule's set-up from a keywords line. The method word found
// and any "DFUNCTION" are cut out of text in place. lengthFactor (may be
// null) is set only when the line has a "UNITS=" word: 0.529177 for atomic
// units, else 1. Charge, multiplicity and the archive fields stay.
void XlateORVANTAKeywordsLine(_Molecule* molecule, char* text, double* lengthFactor);

// 2 mechanics, 8 semi-empirical, 4 Hartree-Fock, 16 MP2, 32 SVWN or pBP,
// 8 anything else.
int translateTheory(const char* theory);
// 1 for the task words SOPT, OPT, TSOPT, CONFANAL, SCONFANAL, DYNCON and
// FINDBEST in any case.
int IsCalcTaskDescription(const char* word);

// ---------------------------------------------------------------- charge

// Valence electrons of an element (atomic number 0..103; 0 for any other).
int ValenceElectrons(int atomicNumber);
// Whether a charge and multiplicity fit a molecule of so many valence
// electrons: what is left after the charge pairs up as the multiplicity
// says (an even count takes an odd multiplicity, an odd count an even one).
bool ChargeFitsMultiplicity(int valenceElectrons, int charge, int multiplicity);
// The refusal of a charge and multiplicity that do not fit, naming both.
std::string ChargeMultiplicityRefusal(const char* moleculeName, int charge, int multiplicity);

// The electrons an engine treats in a molecule at a level, and the orbitals
// of one spin it has for them. Semi-empirical levels treat the valence
// electrons in valence orbitals (s for hydrogen and helium, s, p and d for
// transition metals, s and p otherwise); ab initio levels treat every
// electron in the functions of the basis set (BasisFunctions.inc, from
// psi4's library; orbitals 0 when the basis is not in it: not known).
struct LevelElectrons {
    long electrons = 0;
    long orbitals = 0;
    bool valenceOnly = false;  // semi-empirical
    std::string level;         // the method (semi-empirical) or basis word that sets the orbitals
};
// counts: atoms by atomic number, slots entries (index 0 is no element).
LevelElectrons CountLevelElectrons(bool semiEmpirical, const char* method, const char* basis, const int32_t* counts,
                                   int slots);
// The valence orbitals a semi-empirical engine gives an element (with
// d shells from the third row on for MNDOD).
int SemiEmpiricalOrbitals(int atomicNumber, const char* method = nullptr);
// Why a charge and multiplicity cannot be made of the electrons the level
// treats, naming the multiplicity and charge and the reason, or "": the
// electrons left after the charge must pair up as the multiplicity says
// (an even count makes odd multiplicities), hold its M - 1 unpaired
// electrons and fit the orbitals of one spin; semi-empirical levels
// (MOPAC) take multiplicities up to kMopacMultiplicityMax.
std::string MultiplicityRefusal(const char* moleculeName, const LevelElectrons& level, int charge, int multiplicity);
// MOPAC names spin states from singlet to nonet.
constexpr int kMopacMultiplicityMax = 9;

// The level a keywords line names: its method and basis words as written
// ("METHOD/BASIS" split), the method's theory class, and whether the
// engine of a semi-empirical level runs it. Mechanics levels have no
// electrons to count.
struct JobLevelWords {
    std::string method, basis, theory;
    bool semiEmpirical = false;
    bool mechanics = false;
};
JobLevelWords ReadJobLevelWords(const char* keywords);
// The level words among a job's words: every method word, every basis
// word, and "METHOD/BASIS" as both, into *method and *basis as written.
// One method and at most one basis may be named (the same word again, or
// another word of the same level (JobLevelOfMethodWord), is no conflict;
// UHF, RHF and ROHF beside another method are its reference); otherwise
// both are emptied and the refusal names the words that disagree.
std::string JobLevelWordsConflict(const std::vector<std::string>& words, std::string* method, std::string* basis);
// The level a method word runs, for telling two method words apart: a
// force field by the mechanics engine's own reading of the word (MERCK and
// MMFF94 one level, MMFF and MMFF94S one level, MMFF and MERCK two), any
// other method by its word in upper case.
std::string JobLevelOfMethodWord(const std::string& word);

// Why the engines here cannot give what a job asks at its level, or "":
// a basis set psi4's library here lacks is named, the levels beyond MP2
// run on closed shells only, every word of the keywords (and of the
// property keywords, which may be null) must be honoured by a step of the
// job (JobWordRefusal: NMR, LOCALIZED, IRC, ESTATE=n, QMMMSOLVENT=, POLAR
// ... are refused, mechanics levels too), one reference is asked for (a
// spin prefix or UHF, RHF, ROHF beside the method) and restricted open
// shells run at psi4's Hartree-Fock only, UV-vis spectra (UVVIS) come from
// CIS of a closed shell at Hartree-Fock (psi4) and semi-empirical (MOPAC)
// levels only, and the isotopes of the property keywords (WT=) are
// refused with vibrations. The refusal names the word or level and the
// reason. Every route judges a job by it: the dialogs, the check of a
// saved list before submission, the run-list program and the engine step.
std::string JobRequestRefusal(const char* keywords, int multiplicity, const char* propertyKeywords);

// Both checks of a job before it runs, for a keywords line and the
// molecule's atoms by atomic number (counts, slots entries): the charge
// and multiplicity (MultiplicityRefusal; not for mechanics), then what the
// job asks (JobRequestRefusal); "" when it can run.
std::string JobRefusal(const char* moleculeName, const char* keywords, const char* propertyKeywords,
                       const int32_t* counts, int slots, int charge, int multiplicity);

// Sum of the formal charges of the molecule's atoms, to the nearest whole
// charge (shared charges are fractions that add up to whole ones).
int MoleculeFormalCharge(const _Molecule* molecule);
// A molecule read from a file that states no total charge of its own
// starts with the sum of its formal charges as its charge.
void SetChargeFromFormalCharges(_Molecule* molecule);
// A molecule read from a file that marks radicals starts with their
// unpaired electrons as its multiplicity (high spin: one more than their
// count); nothing changes for none.
void SetMultiplicityFromRadicals(_Molecule* molecule, int unpairedElectrons);
// The unpaired electrons the molecule's multiplicity gives (0 for a
// singlet or an unknown multiplicity).
int UnpairedElectrons(const _Molecule* molecule);
