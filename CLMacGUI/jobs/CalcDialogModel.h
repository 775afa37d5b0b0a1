// The rules that keep the Calculations dialog's popups consistent with its
// set-up (task, theory, method, basis, pre-step, pre-optimisation), the
// reading of its free keywords, and the facts of a list it needs. The
// dialog's window is reached through CalcPopupView, so the rules run the
// same with or without one.
#pragma once

#include <string>

struct CalcSetup;
struct _Molecule;
struct _MoleculeList;

extern const char kCalcTaskMenu[];
extern const char kCalcTaskWords[];
extern const char kCalcTheoryMenu[];
extern const char kCalcBasisMenu[];

enum class CalcPopup { kTask, kTheory, kMethod, kBasis, kPrestep, kPreopt };

class CalcPopupView {
  public:
    virtual ~CalcPopupView() = default;
    virtual void ShowMenu(CalcPopup popup, const std::string& list, const char* chosen) = 0;
    virtual void ShowPopup(CalcPopup popup, bool shown) = 0;
    // The basis popup in the method popup's place (Hartree-Fock) or beside it.
    virtual void PlaceBasis(bool inMethodsPlace) = 0;
    // The check boxes a basis change clears and hides.
    virtual void ClearHiddenChoices() = 0;
    virtual void SetPrestepActive(bool active) = 0;
    virtual void PlaceGeometryLabel(bool besidePreopt, bool shown) = 0;
};

// What the free keywords switched on (or off) besides the popups.
struct CalcOptionWords {
    bool constrain = false, partial = false, converge = false, frequencies = false;
    bool printOrbitals = false, printThermo = false, printVibrations = false, printCharges = false;
    bool uvVis = false, nmr = false, localized = false;
    bool noSymmetry = false;
    std::string solvent;  // the name of a QMMMSOLVENT= word
};

class CalcDialogModel {
  public:
    CalcDialogModel(CalcSetup* setup, CalcPopupView* view) : setup_(setup), view_(view) {}
    // Whether the task "Energy Profile" may be chosen.
    void SetProfileAllowed(bool allowed) { profileAllowed_ = allowed; }
    bool ProfileAllowed() const { return profileAllowed_; }
    // Each refresh runs the ones after it.
    void RefreshTask();
    void RefreshTheory();
    void RefreshMethod();
    void RefreshBasis();
    void RefreshPrestep();
    // Cleans the text, takes the recognised words out (setting the set-up
    // and running the refreshes) and leaves the rest in the set-up's options.
    CalcOptionWords TakeOptionsApart(const std::string& text);

  private:
    void refreshPreopt();
    CalcSetup* setup_;
    CalcPopupView* view_;
    bool profileAllowed_ = true;
    std::string prestepMenu_ = "Initial~";
};

// A level written as one word (HF/6-31G*) becomes its method and basis
// words. Every printable character is kept as typed (the checks refuse by
// name a word no step takes); blanks only between two kept characters that
// are neither blanks nor '='; '=' neither first, last nor doubled. At most
// kInputKeywordsMax characters are read: what a job's keywords hold.
std::string CleanOptionsText(const std::string& text);

// Level words typed among the free keywords that a dialog's menus cannot
// show stay there, and stand for the job's level when it is applied: the
// first method word gives theory and method, the first basis word the
// basis, and both leave the options. A second one stays, so the engine
// refuses the conflict by name.
void TakeLevelFromOptions(CalcSetup* setup);
// The reverse when a dialog opens: a method whose theory the menu does not
// hold goes back into the options (first), where it was typed, so the job
// keeps its level. True when it was moved.
bool KeepUnlistedMethodInOptions(CalcSetup* setup, const char* theoryMenu);

// The pre-step menu of a set-up (previous: the menu shown before, kept for
// mechanics methods other than MMFF, MMFFaq and SYBYL), and the
// pre-optimisation menu after a conformer search.
std::string CalcPrestepMenu(const CalcSetup& setup, const std::string& previous);
std::string CalcPreoptMenu(const CalcSetup& setup);
// The method menu of a theory and its default item.
std::string CalcMethodMenu(const char* theory, int* defaultItem);

// Facts of the molecules of a list that the dialogs need.
struct CalcListFacts {
    bool constraint = false;  // a constraint of a kind below 256
    bool frozen = false;      // a frozen atom
    bool profile = false;     // a constraint marked for a profile (0x100)
};
CalcListFacts CalcListFactsOf(const _MoleculeList* list);

// The alert shown when a molecule concerned (all of the list when it applies
// to all, else the current one) has a theory the menu does not hold;
// keptCurrent: the current molecule's method was kept in the options
// (KeepUnlistedMethodInOptions), so its level does not change.
void WarnUnsupportedTheory(const _MoleculeList* list, const _Molecule* current, const char* theoryMenu,
                           bool keptCurrent = false);
