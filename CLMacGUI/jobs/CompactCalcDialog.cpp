// The compact Calculations dialog.
#include "CLMacGUI/jobs/CompactCalcDialog.h"

#include <strings.h>

#include <cctype>
#include <cstring>
#include <sstream>

#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/jobs/CalcApply.h"
#include "CLMacGUI/jobs/CalcDialogFields.h"
#include "CLMacGUI/jobs/CalcDialogModel.h"
#include "CLMacGUI/jobs/JobRun.h"
#include "CLMacGUI/model/FixedText.h"
#include "CLMacGUI/model/JobWords.h"
#include "CLMacGUI/model/Keywords.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/Propin.h"
#include "CLMacGUI/shell/Alerts.h"
#include "CLMacGUI/shell/DocWindows.h"
#include "CLMacGUI/shell/KeyFilters.h"
#include "CLMacGUI/shell/WindowHelpers.h"

// Runs a modal dialog that edits a working copy of the current molecule's calculation settings and
// applies it to the molecule list. Opening creates the window, and the setup callback copies the
// settings, normalises them to what the menus can show and fills the controls. Commands then
// change the copy, and both menus are redrawn from it after a new task or level. Before applying
// or previewing, typed option words are folded into the copy first and the check boxes are read
// after them. The window and list are file-level state set during setup and cleared on dispose, so
// one dialog exists at a time.
const char kCompactTaskMenu[] = "Energy~Equilibrium Geometry~Transition State Geometry~Energy Profile~";
// Overwritten from the molecule at each setup. The cancel command closes the window without
// calling apply, so edits made here are not passed to the list.
CalcSetup gCompactCalcSetup = {};

namespace {

// Parallel to kCompactTaskMenu, position by position and counted from 1: OPT is 2 here and gives
// "Equilibrium Geometry" there. A change of order in one list needs the same change in the other.
constexpr char kCompactTaskWords[] = "SOPT~OPT~TSOPT~DYNCON~";
constexpr char kCompactTheories[] = "Molecular Mechanics~Semi-Empirical~Hartree-Fock~";

bool is(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

void setLevel(CalcSetup* s, const char* theory, const char* method, const char* basis) {
    SetFixedText(s->theory, theory);
    SetFixedText(s->method, method);
    SetFixedText(s->basis, basis);
}

// Doubles as the mark that the dialog is open: while it is set, OpenCompactCalcDialog returns it
// instead of making a second window.
WindowRef gWindow = nullptr;
_MoleculeList* gList = nullptr;
bool gProfileAllowed = true;
// Fixed at setup by whether the Option key was held; while false, the stored options are not
// parsed when the controls are read.
bool gOptionsShown = false;

using namespace calcfields;

// Settles the task first, then the level, because the level menu and its item numbers both depend
// on the task.
void showTaskAndLevel() {
    CalcSetup& s = gCompactCalcSetup;
    // A task the menu lacks, or a profile the list does not allow, falls back to Energy before
    // anything is drawn.
    if (findStringChoice(kCompactTaskMenu, s.task) <= 0 || (!gProfileAllowed && is(s.task, "Energy Profile")))
        SetFixedText(s.task, "Energy");
    SetFixedText(s.state, "Ground");
    ShowPopup(gWindow, kCompactTask, kCompactTaskMenu, s.task);
    if (ControlRef task = GetControlByRefID(gWindow, kCompactTask))
        if (MenuRef menu = GetControlPopupMenuHandle(task)) {
            // Item 4 is "Energy Profile" in kCompactTaskMenu, so this number must follow any
            // reordering there.
            if (gProfileAllowed) EnableMenuItem(menu, 4);
            else DisableMenuItem(menu, 4);
            ClearPopupMenuMarks(task);
            CheckControlMenuItem(task, GetControl32BitValue(task), checkMark);
        }
    // The number counts within the menu for the present task: Hartree-Fock/3-21G is item 3 for
    // Energy but item 2 for a transition state. The items are therefore rebuilt below before the
    // value is set.
    const int item = CompactLevelRefresh(&s);
    if (ControlRef level = GetControlByRefID(gWindow, kCompactLevel)) {
        MakeCtlMenuFromString(level, CompactLevelMenu(s.task).c_str());
        SetControl32BitValue(level, item);
        ClearPopupMenuMarks(level);
        CheckControlMenuItem(level, item, checkMark);
    }
}

void takeOptionsApart() {
    if (!gOptionsShown) return;
    CompactOptionWords words = CompactTakeOptionsApart(&gCompactCalcSetup, Text(gWindow, kCompactOptions));
    // Words only turn boxes on. A missing word leaves its box as the user set it, since a
    // recognised word is removed from the text once taken.
    if (words.frequencies) SetChecked(gWindow, kCompactFrequencies, true);
    if (words.printOrbitals) SetChecked(gWindow, kCompactPrintOrbitals, true);
    if (words.printThermo) SetChecked(gWindow, kCompactPrintThermo, true);
    TakeUnkeptWordIntoOptions(&gCompactCalcSetup);  // once the user has made room for it
    SetText(gWindow, kCompactOptions, gCompactCalcSetup.options);
    showTaskAndLevel();
}

// The options come first because their words may tick the very boxes read below.
void readControls() {
    takeOptionsApart();
    CalcSetup& s = gCompactCalcSetup;
    s.partial = s.constrain = s.onlyEnergy = s.localized = 0;
    // Only this dialog's own bits change and the others survive. With printFlags 0x11, orbitals
    // off and thermo on, the two print lines give 0x01 and then 0x21.
    s.calcFlags = Checked(gWindow, kCompactFrequencies) ? (s.calcFlags | 4u) : (s.calcFlags & ~4u);
    s.printFlags = Checked(gWindow, kCompactPrintOrbitals) ? (s.printFlags | 0x10u) : (s.printFlags & ~0x10u);
    s.printFlags = Checked(gWindow, kCompactPrintThermo) ? (s.printFlags | 0x20u) : (s.printFlags & ~0x20u);
}

int apply(UInt32 modifiers) {
    readControls();
    // Held in named strings because the input record carries only their character pointers, which
    // must last through the call below.
    const std::string charge = Text(gWindow, kCompactCharge), multiplicity = Text(gWindow, kCompactMultiplicity);
    CalcApplyInput input = {charge.c_str(), multiplicity.c_str(), Checked(gWindow, kCompactAllMolecules), false,
                            false};
    return CalcApplyToList(gList, &gCompactCalcSetup, input, modifiers);
}

// Returning noErr marks a command as handled; unknown commands return eventNotHandledErr so that
// other handlers can take them.
OSStatus CompactCommand(EventHandlerCallRef, EventRef event, void*) {
    HICommand command;
    if (GetEventParameter(event, kEventParamDirectObject, typeHICommand, nullptr, sizeof command, nullptr, &command) !=
        noErr)
        return eventNotHandledErr;
    const UInt32 modifiers = GetCurrentEventKeyModifiers();
    switch (command.commandID) {
    case 'ok  ':
    case 'Subm': {
        // Copied before the window closes, because CompactDispose clears gList and the submit
        // event below still needs the list.
        _MoleculeList* list = gList;
        // A Submit while the list's job runs changes nothing: the dialog stays.
        if (command.commandID == 'Subm' && list && RefuseWhileListJobRuns(list->document, kJobRefusesSubmit))
            return noErr;
        // A non-zero result leaves the dialog open with the user's entries, and nothing is
        // submitted.
        if (apply(modifiers) != 0) return noErr;
        CloseModalDialog(gWindow);
        if (command.commandID == 'Subm') SendStartSubmitEvent(list);
        return noErr;
    }
    case 'not!': CloseModalDialog(gWindow); return noErr;
    case 'CPrv': {
        // Brings the working copy up to date with the screen, so the printed commands match what
        // is shown; nothing is applied to the list.
        readControls();
        // A negative current index means no molecule is selected, and null is passed on.
        _Molecule* m = gList && gList->current >= 0 ? gList->molecules[gList->current] : nullptr;
        PrintCommandListToConsole(m, &gCompactCalcSetup);
        return noErr;
    }
    case 'CTsk':
        SetFixedText(gCompactCalcSetup.task, ChosenText(gWindow, kCompactTask).c_str());
        showTaskAndLevel();
        return noErr;
    case 'CMMd':
        // May set the theory alone; the redraw that follows supplies the matching method and
        // basis.
        CompactChooseLevel(&gCompactCalcSetup, ChosenText(gWindow, kCompactLevel));
        showTaskAndLevel();
        return noErr;
    case 'ChAr': StepField(gWindow, kCompactCharge, kCompactChargeArrows, true); return noErr;
    case 'MuAr': StepField(gWindow, kCompactMultiplicity, kCompactMultiplicityArrows, false); return noErr;
    default: return eventNotHandledErr;
    }
}

OSStatus OptionsFocus(EventHandlerCallRef next, EventRef event, void*) {
    OSStatus s = CallNextEventHandler(next, event);
    ControlPartCode part = 0;
    GetEventParameter(event, kEventParamControlPart, typeControlPartCode, nullptr, sizeof part, nullptr, &part);
    // The part is kControlFocusNoPart when the field loses focus, so typed words are taken apart
    // when the user leaves the field, not at each key.
    if (part == kControlFocusNoPart) takeOptionsApart();
    return s;
}

// Without the options: the print button and the options go, the window ends
// 56 pixels below the print group and the buttons sit 20 above its bottom.
void hideOptions(WindowRef window) {
    SetVisible(window, kCompactPrint, false);
    SetVisible(window, kCompactOptionsGroup, false);
    ControlRef group = GetControlByRefID(window, kCompactPrintGroup);
    if (!group) return;
    Rect g, content;
    GetControlBounds(group, &g);
    GetWindowBounds(window, kWindowContentRgn, &content);
    // With a group bottom of 200 the window becomes 256 high, and a button 20 high moves to top
    // 216, leaving 20 below it.
    const short bottom = short(g.bottom + 56);
    for (SInt32 id : {kCompactOK, kCompactCancel, kCompactSubmit, kCompactAllMolecules})
        if (ControlRef c = GetControlByRefID(window, id)) {
            Rect r;
            GetControlBounds(c, &r);
            MoveControl(c, r.left, short(bottom - 20 - (r.bottom - r.top)));
        }
    SizeWindow(window, short(content.right - content.left), bottom, true);
}

OSStatus CompactSetup(_DocInfo* doc, WindowRef window) {
    _MoleculeView* view = GetCurrentMoleculeView();
    _Molecule* molecule = view ? view->molecule : nullptr;
    if (!view || !view->list || !molecule) return noErr;
    gWindow = window;
    gList = view->list;
    gOptionsShown = (GetCurrentEventKeyModifiers() & optionKey) != 0;
    if (gOptionsShown) {
        ControlKeyFilterUPP filter = AppCalcOptionBox;
        if (ControlRef field = GetControlByRefID(window, kCompactOptions)) {
            SetControlData(field, kControlEditTextPart, kControlEditTextKeyFilterTag, sizeof filter, &filter);
            SetKeyboardFocus(window, field, kControlFocusNextPart);
            EventTypeSpec focus = {kEventClassControl, kEventControlSetFocusPart};
            InstallControlEventHandler(field, NewEHUPP(doc, OptionsFocus), 1, &focus, doc, nullptr);
        }
    } else {
        hideOptions(window);
    }
    for (SInt32 id : {kCompactChargeArrows, kCompactMultiplicityArrows}) ResetArrows(window, id);
    // Must precede the steps below, which move property flags and unlisted methods into the
    // options of this copy and then normalise its level.
    gCompactCalcSetup = molecule->calc;
    // A property flag read with the molecule that no control shows stands
    // in the options, where the user sees it and can remove it when refused.
    PropertyFlagsIntoOptions(&gCompactCalcSetup);
    // With the options shown, a method the menu lacks stays there.
    const bool kept = gOptionsShown && KeepUnlistedMethodInOptions(&gCompactCalcSetup, kCompactTheories);
    WarnUnsupportedTheory(gList, molecule, kCompactTheories, kept);
    // Must be known before the first redraw, which uses it to enable the profile item and to
    // reject a stored profile task.
    gProfileAllowed = CalcListFactsOf(gList).profile;
    showTaskAndLevel();
    const CalcSetup& s = gCompactCalcSetup;
    SetChecked(window, kCompactFrequencies, s.calcFlags & 4);
    SetChecked(window, kCompactPrintOrbitals, s.printFlags & 0x10);
    SetChecked(window, kCompactPrintThermo, s.printFlags & 0x20);
    SetText(window, kCompactOptions, s.options);
    ShowChargeAndMultiplicity(window, kCompactCharge, kCompactMultiplicity, s);
    SetChecked(window, kCompactAllMolecules, gList->globalFlags & kListGlobalCalc);
    if (molecule->doc && molecule->doc->readOnly)
        if (ControlRef ok = GetControlByRefID(window, kCompactOK)) DeactivateControl(ok);
    return PresentDialog(doc, window, CompactCommand);
}

// Clearing the window lets the next open build a new dialog.
OSStatus CompactDispose(_DocInfo*) {
    gWindow = nullptr;
    gList = nullptr;
    return noErr;
}

}  // namespace

// The item order must agree with the numbers CompactLevelRefresh returns.
std::string CompactLevelMenu(const char* task) {
    if (is(task, "Transition State Geometry")) return "Semi-Empirical~Hartree-Fock/3-21G~Hartree-Fock/6-31G*~";
    return "Molecular Mechanics~Semi-Empirical~Hartree-Fock/3-21G~Hartree-Fock/6-31G*~";
}

// Forces the settings onto a level the menu offers and returns its item, counted from 1 and never
// 0. Whatever matches no earlier case becomes Hartree-Fock/3-21G, including mechanics under a
// transition state, which gives item 2.
int CompactLevelRefresh(CalcSetup* s) {
    const bool ts = is(s->task, "Transition State Geometry");
    const int offset = ts ? -1 : 0;  // the transition-state menu has no mechanics
    if (!ts && is(s->theory, "Molecular Mechanics")) {
        setLevel(s, "Molecular Mechanics", "MMFF", "");
        return 1;
    }
    // The method becomes PM3 whatever it was, so callers that must keep another method have to
    // save its name first.
    if (is(s->theory, "Semi-Empirical")) {
        setLevel(s, "Semi-Empirical", "PM3", "");
        return 2 + offset;
    }
    if (is(s->theory, "Hartree-Fock") && is(s->basis, "6-31G*")) {
        setLevel(s, "Hartree-Fock", "HF", "6-31G*");
        return 4 + offset;
    }
    setLevel(s, "Hartree-Fock", "HF", "3-21G");
    return 3 + offset;
}

// A Hartree-Fock item carries its basis in its name and is split here. Other items set only the
// theory, so CompactLevelRefresh has to follow.
void CompactChooseLevel(CalcSetup* s, const std::string& item) {
    if (item == "Hartree-Fock/6-31G*") setLevel(s, "Hartree-Fock", "HF", "6-31G*");
    else if (item == "Hartree-Fock/3-21G") setLevel(s, "Hartree-Fock", "HF", "3-21G");
    else SetFixedText(s->theory, item.c_str());
}

// Sorts each typed word into the task, the level, a check box or the remaining options. The order
// of the tests matters: a second task and spin reference words are kept as text before the level
// tests can take them.
CompactOptionWords CompactTakeOptionsApart(CalcSetup* s, const std::string& text) {
    std::string cleaned = CleanOptionsText(text);
    // Upper case lets the plain comparisons below match any typing. The cast is needed because
    // toupper is undefined for negative char values.
    for (char& c : cleaned) c = char(std::toupper(static_cast<unsigned char>(c)));
    CompactOptionWords found;
    std::istringstream words(cleaned);
    std::string rest, typedTask;
    for (std::string word; words >> word;) {
        char theory[kTheoryNameSize] = "";
        // A word with a value (UHF=1) is no level word: the job's checks
        // judge it by name.
        const bool level = IsJobLevelWord(word.c_str()) != 0;
        const int taskAt = IsCalcTaskDescription(word.c_str()) ? findStringChoice(kCompactTaskWords, word.c_str()) : -1;
        // A second task typed beside the first stays, for the checks to
        // refuse the pair by name.
        const bool secondTask = IsOneTaskWord(word.c_str()) && !typedTask.empty() && typedTask != word;
        // Only the first task word is remembered, so repeating the same word does not count as a
        // second task.
        if (IsOneTaskWord(word.c_str()) && typedTask.empty()) typedTask = word;
        char task[256] = "";
        if (secondTask) {
            rest += (rest.empty() ? "" : " ") + word;
        } else if (taskAt > 0 && getStringChoice(kCompactTaskMenu, task, taskAt)) {
            SetFixedText(s->task, task);
        } else if (IsSpinReferenceWord(word.c_str())) {
            rest += (rest.empty() ? "" : " ") + word;  // the reference of the level shown
        } else if (level && IsMethod(word.c_str(), theory) > 0) {
            // The refresh below may replace the method, so the names are compared afterwards: a
            // semi-empirical word other than PM3 ends as PM3 in the level and stays in the
            // options.
            setLevel(s, theory, word.c_str(), s->basis);
            // A method the level menu cannot show stays: it is the job's.
            if (CompactLevelRefresh(s) && strcasecmp(s->method, word.c_str()) != 0)
                rest += (rest.empty() ? "" : " ") + word;
        } else if (level && IsBasis(word.c_str()) > 0) {
            // An empty basis means the level has none, as with PM3, so typing a basis switches to
            // Hartree-Fock; otherwise the refresh would discard it. 6-31G* then selects that
            // level, while a basis the menu lacks shows as 3-21G and stays in the options.
            if (!s->basis[0]) setLevel(s, "Hartree-Fock", "HF", "");
            SetFixedText(s->basis, word.c_str());
            if (CompactLevelRefresh(s) && strcasecmp(s->basis, word.c_str()) != 0)
                rest += (rest.empty() ? "" : " ") + word;
        } else if (word == "FREQ") {
            found.frequencies = true;
        } else if (word == "PRINTMO") {
            found.printOrbitals = true;
        } else if (word == "THERMO") {
            found.printThermo = true;
        } else {
            rest += (rest.empty() ? "" : " ") + word;
        }
        // Runs after each word so the next one starts from a level the menu has; a new task word
        // can itself change the level.
        CompactLevelRefresh(s);
    }
    // Replaces the old options with the words not taken, which is empty when all were recognised.
    SetFixedText(s->options, rest.c_str());
    return found;
}

OSStatus CompactCalcDialogInitDocument(_DocInfo* doc, const void*) {
    doc->setUp = CompactSetup;
    doc->closed = DisposeOnClose;
    doc->dispose = CompactDispose;
    return noErr;
}

WindowRef OpenCompactCalcDialog() {
    if (gWindow) return gWindow;
    _MoleculeView* view = GetCurrentMoleculeView();
    if (!view || !view->list || !view->molecule) return nullptr;
    WindowRef window = nullptr;
    if (NewDocumentNibWindow('Scal', &window, true, nullptr, CFSTR("CompactCalculations"),
                             CFSTR("CompactCalculations")) != noErr)
        return nullptr;
    // Returns the window CompactSetup recorded, not the local one, so the result is null if setup
    // stopped before recording it.
    return gWindow;
}

// When no dialog can open, for instance without a current molecule, this returns noErr without
// entering a modal loop.
OSStatus RunCompactCalcDialog() {
    WindowRef window = OpenCompactCalcDialog();
    return window ? RunAppModalLoopForWindow(window) : OSStatus(noErr);
}

WindowRef CompactCalcDialogWindow() { return gWindow; }
