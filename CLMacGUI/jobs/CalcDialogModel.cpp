// Popup consistency and free keywords of the Calculations dialog.
#include "CLMacGUI/jobs/CalcDialogModel.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/model/CalcSetup.h"
#include "CLMacGUI/model/FixedText.h"
#include "CLMacGUI/model/JobWords.h"
#include "CLMacGUI/model/Keywords.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/shell/Alerts.h"
#include "CLMacGUI/shell/WindowHelpers.h"

// Keeps a calculation set-up and the popups showing it in step, and moves level words between the
// free keywords and the set-up. The refreshes form a chain from task through theory, method and
// basis to pre-step and pre-optimisation: each one repairs its own field, shows it, then calls the
// next, because later menus depend on earlier choices. Whoever changes a field must therefore call
// the refresh of that field. Typed keywords are cleaned first, then taken word by word, each
// recognised one driving the same chain. Menus are texts with a "~" after each item, numbered from
// 1.
const char kCalcTaskMenu[] =
    "Energy~Equilibrium Geometry~Transition State Geometry~Equilibrium Conformer~Conformer Distribution~Energy "
    "Profile~";
// Parallel to kCalcTaskMenu: the third word, TSOPT, stands for the third item, Transition State
// Geometry. TakeOptionsApart uses a word's position here as the menu item number, so the two lists
// must change together.
const char kCalcTaskWords[] = "SOPT~OPT~TSOPT~SCONFANAL~CONFANAL~DYNCON~";
const char kCalcTheoryMenu[] = "Molecular Mechanics~Semi-Empirical~Hartree-Fock~";
const char kCalcBasisMenu[] = "STO-3G~3-21G~6-31G*~6-31G**~6-31+G*~6-311G*~6-311+G**~";

namespace {

bool is(const char* a, const char* b) { return std::strcmp(a, b) == 0; }
// Empty text counts as absent without a look-up, so an unset field gets its default.
bool inMenu(const std::string& menu, const char* text) { return text[0] && findStringChoice(menu.c_str(), text) > 0; }
std::string item(const std::string& menu, int n) {
    char out[256] = "";
    return getStringChoice(menu.c_str(), out, n) ? out : "";
}
bool isConformerPrestep(const char* prestep) { return is(prestep, "MMFF Conformer") || is(prestep, "MMFFaq Conformer"); }

// Theories that take a basis set.
bool takesBasis(const char* theory) {
    // Wider than kCalcTheoryMenu, so that a theory the popup cannot show still keeps its basis, as
    // TakeLevelFromOptions needs. The names must match exactly, case included.
    for (const char* t : {"Hartree-Fock", "Density-Functional", "Moller Plesset", "Advanced Correlated",
                          "Config. Interaction"})
        if (is(theory, t)) return true;
    return false;
}

}  // namespace

std::string CalcMethodMenu(const char* theory, int* defaultItem) {
    *defaultItem = 1;
    if (is(theory, "Molecular Mechanics")) return "MMFF~SYBYL~MMFFaq~";
    if (is(theory, "Semi-Empirical")) return "AM1~PM3~MNDO~";
    *defaultItem = 2;
    return "HF~";
}

// The pre-steps offered lie below the level of the job itself. With basis 6-31G* the list goes up
// to 3-21G; with 6-31G** it also holds 6-31G*; with 3-21G it stops at the semi-empirical methods.
// The theory is tested before the basis because mechanics and semi-empirical set-ups have none.
std::string CalcPrestepMenu(const CalcSetup& s, const std::string& previous) {
    if (is(s.theory, "Molecular Mechanics")) {
        if (is(s.method, "SYBYL")) return "Initial~";
        if (is(s.method, "MMFF") || is(s.method, "MMFFaq")) return "Initial~MMFF Conformer~MMFFaq Conformer~";
        return previous;
    }
    if (is(s.theory, "Semi-Empirical")) return "Initial~MMFF~MMFF Conformer~MMFFaq Conformer~";
    if (is(s.basis, "STO-3G") || is(s.basis, "3-21G")) return "Initial~MMFF~AM1~PM3~MMFF Conformer~MMFFaq Conformer~";
    if (is(s.basis, "6-31G*")) return "Initial~MMFF~AM1~PM3~3-21G~MMFF Conformer~MMFFaq Conformer~";
    return "Initial~MMFF~AM1~PM3~3-21G~6-31G*~MMFF Conformer~MMFFaq Conformer~";
}

std::string CalcPreoptMenu(const CalcSetup& s) {
    return is(s.basis, "6-31G*") ? "MMFF~MMFFaq~AM1~PM3~3-21G~" : "MMFF~MMFFaq~AM1~PM3~";
}

void CalcDialogModel::RefreshTask() {
    CalcSetup& s = *setup_;
    // Repaired before the menu is shown, so the popup and the set-up cannot disagree. An Energy
    // Profile left over from a molecule with profile constraints becomes Energy when profiles are
    // not allowed.
    if (!inMenu(kCalcTaskMenu, s.task) || (!profileAllowed_ && is(s.task, "Energy Profile")))
        SetFixedText(s.task, "Energy");
    view_->ShowMenu(CalcPopup::kTask, kCalcTaskMenu, s.task);
    // The state goes back to Ground on each task refresh, whatever it was before.
    SetFixedText(s.state, "Ground");
    RefreshTheory();
}

void CalcDialogModel::RefreshTheory() {
    CalcSetup& s = *setup_;
    if (!inMenu(kCalcTheoryMenu, s.theory)) {
        SetFixedText(s.theory, "Hartree-Fock");
        s.method[0] = '\0';
    }
    view_->ShowMenu(CalcPopup::kTheory, kCalcTheoryMenu, s.theory);
    // Hartree-Fock has a single method, so it is set directly, its popup is hidden and
    // RefreshMethod is left out of the chain.
    if (is(s.theory, "Hartree-Fock")) {
        SetFixedText(s.method, "HF");
        view_->ShowPopup(CalcPopup::kMethod, false);
        RefreshBasis();
        return;
    }
    view_->ShowPopup(CalcPopup::kMethod, true);
    RefreshMethod();
}

// Settles a method that the theory's menu lacks in one of three ways. If it is a known method of
// another theory, the theory follows the method; if it is a known one of this theory, it joins the
// menu as first item; if it is empty or unknown, the default item replaces it.
void CalcDialogModel::RefreshMethod() {
    CalcSetup& s = *setup_;
    int defaultItem = 1;
    std::string menu = CalcMethodMenu(s.theory, &defaultItem);
    if (!inMenu(menu, s.method)) {
        char theory[kTheoryNameSize] = "";
        if (s.method[0] && IsMethod(s.method, theory) > 0) {
            if (!is(theory, s.theory)) {
                // With theory Semi-Empirical and method MMFF, the theory becomes the one IsMethod
                // reports and the chain restarts from there. The return matters: the inner call
                // has already run the method and later refreshes. The second pass finds theory and
                // method in agreement, so this does not repeat.
                SetFixedText(s.theory, theory);
                RefreshTheory();
                return;
            }
            menu = std::string(s.method) + "~" + menu;
        } else {
            SetFixedText(s.method, item(menu, defaultItem).c_str());
        }
    }
    view_->ShowMenu(CalcPopup::kMethod, menu, s.method);
    RefreshBasis();
}

void CalcDialogModel::RefreshBasis() {
    CalcSetup& s = *setup_;
    view_->ClearHiddenChoices();
    if (!takesBasis(s.theory)) {
        // An empty basis marks a level without one; TakeOptionsApart relies on this to tell
        // whether a typed basis fits the current theory.
        s.basis[0] = '\0';
        view_->ShowPopup(CalcPopup::kBasis, false);
        RefreshPrestep();
        return;
    }
    view_->PlaceBasis(is(s.theory, "Hartree-Fock"));
    view_->ShowPopup(CalcPopup::kBasis, true);
    std::string menu = kCalcBasisMenu;
    if (!inMenu(menu, s.basis)) {
        // A known basis outside the short menu is put in front so that it can be shown as chosen;
        // an empty or unknown one becomes 3-21G.
        if (s.basis[0] && IsBasis(s.basis) > 0) menu = std::string(s.basis) + "~" + menu;
        else SetFixedText(s.basis, "3-21G");
    }
    view_->ShowMenu(CalcPopup::kBasis, menu, s.basis);
    RefreshPrestep();
}

void CalcDialogModel::RefreshPrestep() {
    CalcSetup& s = *setup_;
    // Other tasks offer no pre-step. The pre-optimisation is emptied for them, but preStep keeps
    // its text, so the choice is back when the task returns to one of these two.
    if (!is(s.task, "Energy") && !is(s.task, "Equilibrium Geometry")) {
        view_->ShowPopup(CalcPopup::kPreopt, false);
        s.preOptMethod[0] = '\0';
        view_->SetPrestepActive(false);
        return;
    }
    view_->SetPrestepActive(true);
    // The menu shown last is handed in as the previous one and then replaced, so it must persist
    // between calls.
    prestepMenu_ = CalcPrestepMenu(s, prestepMenu_);
    if (!inMenu(prestepMenu_, s.preStep)) SetFixedText(s.preStep, "Initial");
    view_->ShowMenu(CalcPopup::kPrestep, prestepMenu_, s.preStep);
    refreshPreopt();
}

void CalcDialogModel::refreshPreopt() {
    CalcSetup& s = *setup_;
    const bool conformer = isConformerPrestep(s.preStep);
    // A separate pre-optimisation is offered just for a conformer pre-step ahead of a level with a
    // basis. In the other cases the field is emptied, so that a hidden choice does not stay in the
    // set-up.
    if (conformer && !is(s.theory, "Semi-Empirical") && !is(s.theory, "Molecular Mechanics")) {
        const std::string menu = CalcPreoptMenu(s);
        if (!inMenu(menu, s.preOptMethod)) SetFixedText(s.preOptMethod, "MMFF");
        view_->ShowMenu(CalcPopup::kPreopt, menu, s.preOptMethod);
        view_->ShowPopup(CalcPopup::kPreopt, true);
        view_->PlaceGeometryLabel(true, true);
        return;
    }
    s.preOptMethod[0] = '\0';
    view_->ShowPopup(CalcPopup::kPreopt, false);
    view_->PlaceGeometryLabel(false, !conformer);
}

std::string CleanOptionsText(const std::string& input) {
    std::string text = input.substr(0, kInputKeywordsMax);
    // A level written as one word (HF/6-31G*) is its method and its basis.
    for (size_t at = 0; at < text.size();) {
        // Walks from word to word: the start of a word is found here and its end below. At the
        // last word the end is npos, which is beyond the size and stops the loop.
        at = text.find_first_not_of(" \t", at);
        if (at == std::string::npos) break;
        // LevelSlashAt gives the slash's offset within the word, 0 for none. For HF/6-31G* it is
        // 2, and putting a blank there keeps the text's length, so the walk goes on with 6-31G* as
        // the next word.
        if (int slash = LevelSlashAt(text.c_str() + at)) text[at + size_t(slash)] = ' ';
        at = text.find_first_of(" \t", at);
    }
    // Every character of a word is kept as typed ("~" of an isotope item,
    // quotes of a value): a word changed here would be judged as another
    // word than the one a saved list holds, so the checks judge, and
    // refuse by name, what was typed.
    auto kept = [](char c) {
        // Bytes from 0x80 up are kept whatever the locale says, so accented letters survive; "="
        // is left out because it has its own rule below.
        return c != '=' && (std::isgraph(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) >= 0x80);
    };
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c && kept(c)) {
            out += c;
        } else if (c == '=') {
            // Needs a kept character before it. Together with the blank rule, "A = B" becomes
            // "A=B" and "A==B" becomes "A=B". A "=" followed by nothing but blanks still gets in
            // here, and the trimming at the end takes it off.
            if (!out.empty() && out.back() != '=' && out.back() != ' ' && i + 1 < text.size()) out += c;
        } else if (c == ' ' || c == '\t') {
            // Only between two kept characters: the next non-blank decides.
            size_t j = i;
            while (j < text.size() && (text[j] == ' ' || text[j] == '\t')) ++j;
            if (!out.empty() && out.back() != ' ' && out.back() != '=' && j < text.size() && text[j] && kept(text[j]))
                out += ' ';
            // Stops one short, since the loop's own increment then lands on the next non-blank.
            i = j - 1;
        }
    }
    while (!out.empty() && (out.back() == '=' || out.back() == ' ')) out.pop_back();
    return out;
}

// Tries each word as task, spin reference, method the menus lack, listed method, basis and switch,
// in that order, so the first meaning that fits wins. Recognised words change the set-up and run
// the refreshes at once, which means that a later word is judged against the level the earlier
// ones left. The words not taken replace the set-up's options in the order typed.
CalcOptionWords CalcDialogModel::TakeOptionsApart(const std::string& text) {
    CalcSetup& s = *setup_;
    CalcOptionWords found;
    std::istringstream words(CleanOptionsText(text));
    std::string rest, typedTask;
    // Pointers to members let one loop set any flag. POP and MULPOP share a flag, so both tick the
    // same box.
    const struct {
        const char* word;
        bool CalcOptionWords::*flag;
    } switches[] = {{"CONSTRAIN", &CalcOptionWords::constrain}, {"PARTIAL", &CalcOptionWords::partial},
                    {"CONVERGE", &CalcOptionWords::converge},   {"NOSYMTRY", &CalcOptionWords::noSymmetry},
                    {"FREQ", &CalcOptionWords::frequencies},    {"PRINTMO", &CalcOptionWords::printOrbitals},
                    {"THERMO", &CalcOptionWords::printThermo},  {"PRINTFREQ", &CalcOptionWords::printVibrations},
                    {"POP", &CalcOptionWords::printCharges},    {"MULPOP", &CalcOptionWords::printCharges},
                    {"UVVIS", &CalcOptionWords::uvVis},         {"NMR", &CalcOptionWords::nmr},
                    {"LOCALIZED", &CalcOptionWords::localized}};
    for (std::string word; words >> word;) {
        char theory[kTheoryNameSize] = "";
        bool taken = true;
        // A word with a value (UHF=1) is no level word: the job's checks
        // judge it by name.
        const bool level = IsJobLevelWord(word.c_str()) != 0;
        std::string upper = word;
        for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
        // Position in the task words, hence also the menu item: tsopt is raised to TSOPT and gives
        // 3. Words that are no task get -1 and go on to the tests below.
        const int taskAt = IsCalcTaskDescription(word.c_str()) ? findStringChoice(kCalcTaskWords, upper.c_str()) : -1;
        // A task the popup cannot take here (an energy profile without a
        // profile's constraints), or a second task typed beside the first,
        // stays for the checks to refuse by name: never a task run other
        // than the one typed.
        const bool secondTask = IsOneTaskWord(word.c_str()) && !typedTask.empty() && typedTask != upper;
        const bool unshown = taskAt > 0 && !profileAllowed_ && is(item(kCalcTaskMenu, taskAt).c_str(), "Energy Profile");
        // Remembered even when the word then stays in the text, so that a different task typed
        // after it stays too. The same task typed twice is no conflict.
        if (IsOneTaskWord(word.c_str()) && typedTask.empty()) typedTask = upper;
        if (secondTask || unshown) {
            taken = false;
        } else if (taskAt > 0) {
            SetFixedText(s.task, item(kCalcTaskMenu, taskAt).c_str());
            RefreshTask();
        } else if (IsSpinReferenceWord(word.c_str())) {
            // UHF, RHF, ROHF: the reference of the level shown (AM1 UHF),
            // which the popups cannot show; the word stays for the job.
            taken = false;
        } else if (level && IsMethod(word.c_str(), theory) > 0 && !inMenu(kCalcTheoryMenu, theory)) {
            // The menus cannot show it (B3LYP, MP2): the word stays and is
            // the job's method; the popups show Hartree-Fock with a basis.
            taken = false;
            // With AM1 shown, whose basis is empty, this leads through RefreshBasis to
            // Hartree-Fock with 3-21G. A theory that already takes a basis keeps its own.
            if (!takesBasis(s.theory)) {
                SetFixedText(s.theory, "Hartree-Fock");
                RefreshTheory();
            }
        } else if (level && IsMethod(word.c_str(), theory) > 0) {
            // Theory and method are both set before the refresh; with one of them still old,
            // RefreshMethod would see a mismatch and change the other.
            SetFixedText(s.theory, theory);
            SetFixedText(s.method, word.c_str());
            RefreshTheory();
        } else if (level && IsBasis(word.c_str()) > 0) {
            // A basis in place means the theory takes one, so just the basis changes. Typed beside
            // AM1, 6-31G* turns the level into Hartree-Fock with 6-31G*.
            if (s.basis[0]) {
                SetFixedText(s.basis, word.c_str());
                RefreshBasis();
            } else {
                SetFixedText(s.theory, "Hartree-Fock");
                SetFixedText(s.method, "HF");
                SetFixedText(s.basis, word.c_str());
                RefreshTheory();
            }
        } else {
            taken = false;
            for (const auto& sw : switches)
                if (word == sw.word) {
                    found.*sw.flag = true;
                    taken = true;
                }
            // 12 is the length of "QMMMSOLVENT=". The name is copied out but the word also stays
            // in the options, so QMMMSOLVENT=water gives "water" and still reaches the job.
            if (word.rfind("QMMMSOLVENT=", 0) == 0 && word.size() > 12) found.solvent = word.substr(12);
        }
        if (!taken) rest += (rest.empty() ? "" : " ") + word;
    }
    SetFixedText(s.options, rest.c_str());
    return found;
}

void TakeLevelFromOptions(CalcSetup* s) {
    std::istringstream words(s->options);
    std::string rest;
    bool method = false, basis = false;
    for (std::string word; words >> word;) {
        char theory[kTheoryNameSize] = "";
        if (!IsJobLevelWord(word.c_str())) {
            rest += (rest.empty() ? "" : " ") + word;
        } else if (!method && !IsSpinReferenceWord(word.c_str()) && IsMethod(word.c_str(), theory) > 0) {
            method = true;
            SetFixedText(s->theory, theory);
            SetFixedText(s->method, word.c_str());
            // The old basis would be meaningless for a theory without one. A basis word that
            // follows in the same text sets it again.
            if (!takesBasis(theory)) s->basis[0] = '\0';
        } else if (!basis && IsBasis(word.c_str()) > 0) {
            basis = true;
            SetFixedText(s->basis, word.c_str());
        } else {
            rest += (rest.empty() ? "" : " ") + word;
        }
    }
    SetFixedText(s->options, rest.c_str());
}

bool KeepUnlistedMethodInOptions(CalcSetup* s, const char* theoryMenu) {
    char theory[kTheoryNameSize] = "";
    // UHF, RHF and ROHF read back as the method: the menus show HF, and
    // the word goes with the options, where it stays the job's reference.
    const bool reference = IsSpinReferenceWord(s->method) != 0;
    // Nothing is moved when the menu can show the theory (unless the method is a spin reference),
    // when the method is empty or unknown, or when the options already hold the word, which would
    // otherwise be doubled at each opening.
    if ((inMenu(theoryMenu, s->theory) && !reference) || !s->method[0] || IsMethod(s->method, theory) <= 0 ||
        FindOptionKeyword(s->options, s->method))
        return false;
    const std::string options = std::string(s->method) + (s->options[0] ? " " : "") + s->options;
    // The joined text must fit with its terminator. If it does not, the options stay untouched
    // rather than lose their last words.
    if (options.size() >= sizeof s->options) return false;
    SetFixedText(s->options, options.c_str());
    return true;
}

CalcListFacts CalcListFactsOf(const _MoleculeList* list) {
    CalcListFacts facts;
    if (!list) return facts;
    for (int i = 0; i < list->count; ++i) {
        const _Molecule* m = list->molecules[i];
        for (int k = 0; k < m->constraintCount; ++k)
            if (const _Constraint* c = m->constraints[k]) {
                // The two tests exclude each other, since a kind below 256 cannot have the 0x100
                // bit: kind 3 counts as a constraint, kind 0x103 as a profile.
                if (c->kind < 256) facts.constraint = true;
                if (c->kind & 0x100) facts.profile = true;
            }
        if (m->main)
            for (int k = 0; k < m->main->centreCount; ++k)
                if (m->main->centres[k] && (m->main->centres[k]->flags & kCenterFrozen)) facts.frozen = true;
    }
    return facts;
}

void WarnUnsupportedTheory(const _MoleculeList* list, const _Molecule* current, const char* theoryMenu,
                           bool keptCurrent) {
    if (!list || !current) return;
    const bool all = (list->globalFlags & kListGlobalCalc) != 0;
    const _Molecule* first = nullptr;
    for (int i = 0; i < list->count && !first; ++i) {
        const _Molecule* m = list->molecules[i];
        // The search ends at the first molecule concerned, so a list with several unsupported ones
        // brings up a single alert.
        if ((all || m == current) && findStringChoice(theoryMenu, m->calc.theory) <= 0 && !(keptCurrent && m == current))
            first = m;
    }
    if (!first) return;
    const std::string name = first->name ? first->name : "";
    char message[300], explanation[400];
    std::snprintf(message, sizeof message, "%s cannot perform %s calculations for \"%s\".", "OrvantaModel",
                  current->calc.theory, name.c_str());
    std::snprintf(explanation, sizeof explanation,
                  "The settings \"%s\" will be changed to a supported method. Press the \"Cancel\" button in the "
                  "Calculations dialog to return to the unsupported method settings.",
                  name.c_str());
    NewCenteredAlert(kAlertNoteAlert, message, explanation, nullptr, nullptr, nullptr, 0, 0);
}
