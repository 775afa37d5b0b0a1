// The Calculations dialog.
#include "CLMacGUI/jobs/CalcDialog.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <tuple>

#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/jobs/CalcApply.h"
#include "CLMacGUI/jobs/CalcDialogFields.h"
#include "CLMacGUI/jobs/CalcDialogModel.h"
#include "CLMacGUI/jobs/JobRun.h"
#include "CLMacGUI/model/FixedText.h"
#include "CLMacGUI/model/Keywords.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/Propin.h"
#include "CLMacGUI/shell/Alerts.h"
#include "CLMacGUI/shell/Commands.h"
#include "CLMacGUI/shell/DocWindows.h"
#include "CLMacGUI/shell/KeyFilters.h"
#include "CLMacGUI/shell/WindowHelpers.h"
#include "platform/carbon/events/OVEventHarness.h"

// Working copy of one molecule's set-up while the dialog is open. CalcDialogSetup loads it, the
// popup commands and gModel edit it through the same address, and CalcDialogApply hands it to
// CalcApplyToList, so a change made through one route is seen by the others.
CalcSetup gCalcDialogSetup = {};

namespace {

// Non-null only between CalcDialogSetup and CalcDialogDispose, so it doubles as the test for an
// open dialog. OpenCalcDialog and CalcDialogTakeOptionsApart both rely on that.
WindowRef gWindow = nullptr;
_MoleculeList* gList = nullptr;  // the list of the molecule the dialog opened on

// Gives nullptr when no dialog is open, so callers that test the result need no separate window
// check.
ControlRef control(SInt32 id) { return gWindow ? GetControlByRefID(gWindow, id) : nullptr; }

bool checked(SInt32 id) { return calcfields::Checked(gWindow, id); }
void setChecked(SInt32 id, bool on) { calcfields::SetChecked(gWindow, id, on); }
void setVisible(SInt32 id, bool on) { calcfields::SetVisible(gWindow, id, on); }
void setActive(SInt32 id, bool on) {
    if (ControlRef c = control(id)) on ? ActivateControl(c) : DeactivateControl(c);
}
std::string text(SInt32 id) { return calcfields::Text(gWindow, id); }
void setText(SInt32 id, const std::string& value) { calcfields::SetText(gWindow, id, value); }
void showPopup(SInt32 id, const std::string& list, const char* chosen) {
    calcfields::ShowPopup(gWindow, id, list, chosen);
}
std::string chosenText(SInt32 id) { return calcfields::ChosenText(gWindow, id); }

// The dialog's view of the set-up: the popups follow the model's refreshes.
class DialogView : public CalcPopupView {
  public:
    void ShowMenu(CalcPopup popup, const std::string& list, const char* chosen) override {
        showPopup(popupId(popup), list, chosen);
    }
    void ShowPopup(CalcPopup popup, bool shown) override { setVisible(popupId(popup), shown); }
    // Moves the basis popup sideways only; its width, top and bottom stay. With the method popup
    // at 100 to 220 and a basis popup 80 wide, the basis goes to 100 to 180 in the method's place,
    // or to 225 to 305 beside it.
    void PlaceBasis(bool inMethodsPlace) override {
        ControlRef basis = control(kCalcBasis), method = control(kCalcMethod);
        if (!basis || !method) return;
        Rect m, b;
        GetControlBounds(method, &m);
        GetControlBounds(basis, &b);
        const short width = short(b.right - b.left);
        b.left = inMethodsPlace ? m.left : short(m.right + 5);
        b.right = short(b.left + width);
        SetControlBounds(basis, &b);
    }
    // Unchecks as well as hides, because CalcDialogApply and PrintCalcInstructionsToConsole read
    // the UV/Vis and NMR boxes whether or not they show; a tick left on a hidden box would still
    // reach the job.
    void ClearHiddenChoices() override {
        for (SInt32 id : {kCalcLocalized, kCalcOnlyEnergy, kCalcStdEcp, kCalcIrc, kCalcUVVis, kCalcNMR}) {
            setVisible(id, false);
            setChecked(id, false);
        }
    }
    void SetPrestepActive(bool active) override { setActive(kCalcPrestepGroup, active); }
    // The label sits 3 pixels right of and 3 below the top right corner of the chosen popup: a
    // popup with right 200 and top 50 puts it at 203, 53. It is moved even when it is about to be
    // hidden.
    void PlaceGeometryLabel(bool besidePreopt, bool shown) override {
        ControlRef label = control(kCalcGeometryLabel), beside = control(besidePreopt ? kCalcPreopt : kCalcPrestep);
        if (!label || !beside) return;
        Rect p, l;
        GetControlBounds(beside, &p);
        GetControlBounds(label, &l);
        MoveControl(label, short(p.right + 3), short(p.top + 3));
        SetControlVisibility(label, shown, true);
    }

  private:
    // Maps the model's popup names to control ids, which keeps the model free of window details.
    // The 0 at the end is reached only by a value outside the listed cases.
    static SInt32 popupId(CalcPopup popup) {
        switch (popup) {
        case CalcPopup::kTask: return kCalcTask;
        case CalcPopup::kTheory: return kCalcTheory;
        case CalcPopup::kMethod: return kCalcMethod;
        case CalcPopup::kBasis: return kCalcBasis;
        case CalcPopup::kPrestep: return kCalcPrestep;
        case CalcPopup::kPreopt: return kCalcPreopt;
        }
        return 0;
    }
};

DialogView gView;
// Holds the addresses of the two objects defined above it, so they must live as long as it does;
// the set-up is replaced by assignment in CalcDialogSetup, never by another object.
CalcDialogModel gModel(&gCalcDialogSetup, &gView);

// Checks the index against both ends, so an empty list or one with no current molecule gives
// nullptr instead of a read outside the array.
_Molecule* currentMolecule() {
    if (!gList || gList->current < 0 || gList->current >= gList->count) return nullptr;
    return gList->molecules[gList->current];
}

// Brings the window in line with gCalcDialogSetup. The boxes are set from the flags first and the
// options words are taken apart afterwards; in the other order a box ticked by a word would be
// overwritten by its flag.
void fillControls(const _Molecule* molecule) {
    CalcSetup& s = gCalcDialogSetup;
    gModel.RefreshTask();
    // Constraints and frozen atoms are facts of the whole list. Without them the box is inactive
    // and unchecked, and the field in the set-up is cleared too, so a value loaded with the
    // molecule does not linger unseen.
    const CalcListFacts facts = CalcListFactsOf(gList);
    setActive(kCalcConstrain, facts.constraint);
    setChecked(kCalcConstrain, facts.constraint && s.constrain);
    if (!facts.constraint) s.constrain = 0;
    setActive(kCalcPartial, facts.frozen);
    setChecked(kCalcPartial, facts.frozen && s.partial);
    if (!facts.frozen) s.partial = 0;
    setChecked(kCalcFrequencies, s.calcFlags & 4);
    setChecked(kCalcPrintOrbitals, s.printFlags & 0x10);
    setChecked(kCalcPrintThermo, s.printFlags & 0x20);
    setChecked(kCalcPrintVibrations, s.printFlags & 0x40);
    setChecked(kCalcPrintCharges, s.printFlags & 0x80);
    setChecked(kCalcConverge, s.converge);
    setChecked(kCalcSymmetry, s.useSymmetry);
    // The text must be in the field before the next call, which reads its words from the field and
    // not from the set-up.
    setText(kCalcOptions, s.options);
    CalcDialogTakeOptionsApart();
    calcfields::ShowChargeAndMultiplicity(gWindow, kCalcCharge, kCalcMultiplicity, s);
    setChecked(kCalcAllMolecules, gList && (gList->globalFlags & kListGlobalCalc));
    (void)molecule;
}

void closeDialog() { calcfields::CloseModalDialog(gWindow); }

// Shared by the OK and Submit commands and the Return key. The order is refuse, apply, close,
// submit: a nonzero status from the apply leaves the dialog open with its entries, and nothing is
// submitted.
void applyAndClose(bool submit, UInt32 modifiers) {
    // Kept in a local because CalcDialogDispose sets gList to null when the window goes, while the
    // submit event below still needs the list.
    _MoleculeList* list = gList;
    // A Submit while the list's job runs changes nothing: the dialog stays.
    if (submit && list && RefuseWhileListJobRuns(list->document, kJobRefusesSubmit)) return;
    if (CalcDialogApply(list, modifiers) != 0) return;
    closeDialog();
    if (!submit) return;
    // The engine build is asked in a dialog of its own, once this one's
    // loop has ended (modal work), as the submission itself is ('SSub').
    if (modifiers & optionKey)
        OVRunModalWork([](void*) {
            HICommand options = {};
            options.commandID = 'SubO';
            DoShellCommand(options);
        }, nullptr);
    else SendStartSubmitEvent(list);
}

OSStatus DialogCommand(EventHandlerCallRef, EventRef event, void*) {
    HICommand command;
    if (GetEventParameter(event, kEventParamDirectObject, typeHICommand, nullptr, sizeof command, nullptr, &command) !=
        noErr)
        return eventNotHandledErr;
    // The modifier keys held at the click travel on to CalcApplyToList, and with Submit the option
    // key also picks the 'SubO' command.
    const UInt32 modifiers = GetCurrentEventKeyModifiers();
    CalcSetup& s = gCalcDialogSetup;
    // Copies the popup's text into the set-up field and reports whether it differed. Choosing the
    // same item again returns false, so the refresh is skipped and dependent choices are not
    // disturbed.
    auto choose = [&](char* field, size_t size, SInt32 id) {
        const std::string chosen = chosenText(id);
        if (chosen == field) return false;
        std::snprintf(field, size, "%s", chosen.c_str());
        return true;
    };
    switch (command.commandID) {
    case 'ok  ': applyAndClose(false, modifiers); return noErr;
    case 'Subm': applyAndClose(true, modifiers); return noErr;
    case 'not!': closeDialog(); return noErr;
    case 'CPrv': PrintCalcInstructionsToConsole(); return noErr;
    case 'CTsk':
        if (choose(s.task, sizeof s.task, kCalcTask)) gModel.RefreshTask();
        return noErr;
    case 'CThy':
        if (choose(s.theory, sizeof s.theory, kCalcTheory)) {
            // Method and basis belong to the previous theory, so both are emptied before the
            // refresh; otherwise the model would start from names chosen under another theory.
            s.basis[0] = s.method[0] = '\0';
            gModel.RefreshTheory();
        }
        return noErr;
    case 'CMth':
        if (choose(s.method, sizeof s.method, kCalcMethod)) gModel.RefreshMethod();
        return noErr;
    case 'CBas':
        if (choose(s.basis, sizeof s.basis, kCalcBasis)) gModel.RefreshBasis();
        return noErr;
    case 'CPre':
        if (choose(s.preStep, sizeof s.preStep, kCalcPrestep)) gModel.RefreshPrestep();
        return noErr;
    // The pre-optimization method is only stored; unlike the other popups it triggers no refresh.
    case 'CPop': choose(s.preOptMethod, sizeof s.preOptMethod, kCalcPreopt); return noErr;
    case 'ChAr': calcfields::StepField(gWindow, kCalcCharge, kCalcChargeArrows, true); return noErr;
    case 'MuAr': calcfields::StepField(gWindow, kCalcMultiplicity, kCalcMultiplicityArrows, false); return noErr;
    default: return eventNotHandledErr;
    }
}

// Returns noErr for the keys the dialog uses itself, which ends their handling, and
// eventNotHandledErr for the rest, so ordinary typing goes on to the focused field.
OSStatus DialogKey(EventHandlerCallRef, EventRef event, void*) {
    const calcfields::RawKey key = calcfields::ReadRawKey(event);
    const UInt32 code = key.code, modifiers = key.modifiers;
    const char character = key.character;
    if (code == 36 || character == 13) {  // Return
        _Molecule* m = currentMolecule();
        // Return bypasses the OK button, which CalcDialogSetup deactivates for a read-only
        // document, so the same condition has to be tested here.
        if (m && m->doc && m->doc->readOnly) {
            OVCustomNoise(9);
            return noErr;
        }
        if (ControlRef ok = control(kCalcOK)) AppButtonPress(ok);
        applyAndClose(false, modifiers);
        return noErr;
    }
    if (code == 53 || character == 27 || ((modifiers & cmdKey) && character == '.')) {  // Escape, Command-period
        if (ControlRef cancel = control(kCalcCancel)) AppButtonPress(cancel);
        closeDialog();
        return noErr;
    }
    if (character == 3) {  // Enter
        // Enter, unlike Return, only reads the controls into the set-up and sorts the options
        // words; the dialog stays open and no molecule is changed.
        CalcDialogReadControls();
        return noErr;
    }
    return eventNotHandledErr;
}

// Leaving the options field takes its words apart.
OSStatus OptionsFocus(EventHandlerCallRef next, EventRef event, void*) {
    // The other handlers run first, so the focus change is dealt with before the field's text is
    // read and rewritten. A part of kControlFocusNoPart means the field is losing the focus.
    OSStatus s = CallNextEventHandler(next, event);
    ControlPartCode part = 0;
    GetEventParameter(event, kEventParamControlPart, typeControlPartCode, nullptr, sizeof part, nullptr, &part);
    if (part == kControlFocusNoPart) CalcDialogTakeOptionsApart();
    return s;
}

// Prepares a new window from the current molecule. gWindow and gList are set before any control is
// touched, since the helpers find their controls through gWindow. Without a molecule it returns
// early and leaves both as they were.
OSStatus CalcDialogSetup(_DocInfo* doc, WindowRef window) {
    _MoleculeView* view = GetCurrentMoleculeView();
    _Molecule* molecule = view ? view->molecule : nullptr;
    if (!view || !view->list || !molecule) return noErr;
    gWindow = window;
    gList = view->list;
    setChecked(kCalcSymmetry, true);
    for (SInt32 id : {kCalcSolvent, kCalcState, kCalcStateLabel}) setVisible(id, false);
    // The print control appears only if the option key is down while the dialog opens; pressing it
    // later does not bring it up.
    setVisible(kCalcPrint, (GetCurrentEventKeyModifiers() & optionKey) != 0);
    for (SInt32 id : {kCalcChargeArrows, kCalcMultiplicityArrows}) calcfields::ResetArrows(window, id);
    ControlKeyFilterUPP optionFilter = AppCalcOptionBox;
    if (ControlRef field = control(kCalcOptions))
        SetControlData(field, kControlEditTextPart, kControlEditTextKeyFilterTag, sizeof optionFilter, &optionFilter);

    // A copy, so edits stay in the dialog until CalcApplyToList gives them to molecules. The
    // adjustments that follow may change the options, so they come before fillControls puts those
    // into the field.
    gCalcDialogSetup = molecule->calc;
    // A property flag read with the molecule that no control shows stands
    // in the options, where the user sees it and can remove it when refused.
    PropertyFlagsIntoOptions(&gCalcDialogSetup);
    // The inner call is an argument, so it has finished with the set-up before the warning is
    // considered.
    WarnUnsupportedTheory(gList, molecule, kCalcTheoryMenu,
                          KeepUnlistedMethodInOptions(&gCalcDialogSetup, kCalcTheoryMenu));
    // Must precede the menu code below, which asks the model whether to enable item 6 of the task
    // menu.
    gModel.SetProfileAllowed(CalcListFactsOf(gList).profile);
    if (ControlRef task = control(kCalcTask)) {
        MakeCtlMenuFromString(task, kCalcTaskMenu);
        if (MenuRef menu = GetControlPopupMenuHandle(task)) {
            if (gModel.ProfileAllowed()) EnableMenuItem(menu, 6);
            else DisableMenuItem(menu, 6);
        }
    }
    fillControls(molecule);
    if (molecule->doc && molecule->doc->readOnly) setActive(kCalcOK, false);
    if (ControlRef field = control(kCalcOptions)) SetKeyboardFocus(window, field, kControlFocusNextPart);

    EventTypeSpec key = {kEventClassKeyboard, kEventRawKeyDown};
    EventTypeSpec focus = {kEventClassControl, kEventControlSetFocusPart};
    OSStatus status = calcfields::PresentDialog(doc, window, DialogCommand);
    // Each handler is installed only if the steps before it succeeded, and the first error is what
    // the caller gets.
    if (status == noErr) status = InstallWindowEventHandler(window, NewEHUPP(doc, DialogKey), 1, &key, doc, nullptr);
    if (status == noErr && control(kCalcOptions))
        status = InstallControlEventHandler(control(kCalcOptions), NewEHUPP(doc, OptionsFocus), 1, &focus, doc, nullptr);
    return status;
}

// The record goes with the window however it closes.
OSStatus CalcDialogDispose(_DocInfo*) {
    gWindow = nullptr;
    gList = nullptr;
    return noErr;
}

}  // namespace

OSStatus CalcDialogInitDocument(_DocInfo* doc, const void*) {
    doc->setUp = CalcDialogSetup;
    doc->closed = calcfields::DisposeOnClose;
    doc->dispose = CalcDialogDispose;
    return noErr;
}

WindowRef OpenCalcDialog() {
    // Only one dialog exists at a time, because the set-up, model and list are shared globals; a
    // second call returns the open window.
    if (gWindow) return gWindow;
    _MoleculeView* view = GetCurrentMoleculeView();
    if (!view || !view->list || !view->molecule) return nullptr;
    WindowRef window = nullptr;
    if (NewDocumentNibWindow('Calc', &window, true, nullptr, CFSTR("Calculations"), CFSTR("Calculations")) != noErr)
        return nullptr;
    // Returns gWindow and not the local, so the caller gets a window only if CalcDialogSetup has
    // taken it over.
    return gWindow;
}

// Blocks until the modal loop ends. Having no molecule to work on is not an error: no dialog opens
// and the result is noErr.
OSStatus RunCalcDialog() {
    WindowRef window = OpenCalcDialog();
    return window ? RunAppModalLoopForWindow(window) : OSStatus(noErr);
}

WindowRef CalcDialogWindow() { return gWindow; }

// Moves words typed in the options field to the controls that stand for them, then rewrites the
// field from the set-up. It is called on opening, on leaving the field, before each read of the
// controls and after a refused apply, so it must bear repetition.
void CalcDialogTakeOptionsApart() {
    if (!gWindow) return;
    CalcOptionWords words = gModel.TakeOptionsApart(text(kCalcOptions));
    // A box the dialog does not show cannot be cleared: its word stays in
    // the options field, where the user sees it (and the job gets it from
    // there), as a refused UV-vis, NMR or LOCALIZED must be removable.
    for (const auto& [id, on, word] : std::initializer_list<std::tuple<SInt32, bool*, const char*>>{
             {kCalcUVVis, &words.uvVis, " UVVIS"}, {kCalcNMR, &words.nmr, " NMR"},
             {kCalcLocalized, &words.localized, " LOCALIZED"}})
        if (*on && !IsControlVisible(control(id))) {
            // The words carry a leading blank as separator, and word + 1 skips it when the options
            // are empty: " NMR" joins "X" as "X NMR" but stands alone as "NMR". Clearing the flag
            // then keeps the loop below from ticking the hidden box.
            AppendOptionWord(&gCalcDialogSetup, gCalcDialogSetup.options[0] ? word : word + 1);
            *on = false;
        }
    // Boxes are only ticked here, never cleared: a missing word says nothing about a box the user
    // set by hand. Symmetry is the reverse case, where the word can only clear the box.
    for (const auto& [id, on] : std::initializer_list<std::pair<SInt32, bool*>>{
             {kCalcConstrain, &words.constrain}, {kCalcPartial, &words.partial}, {kCalcConverge, &words.converge},
             {kCalcFrequencies, &words.frequencies}, {kCalcPrintOrbitals, &words.printOrbitals},
             {kCalcPrintThermo, &words.printThermo}, {kCalcPrintVibrations, &words.printVibrations},
             {kCalcPrintCharges, &words.printCharges}, {kCalcUVVis, &words.uvVis}, {kCalcNMR, &words.nmr},
             {kCalcLocalized, &words.localized}})
        if (*on) setChecked(id, true);
    if (words.noSymmetry) setChecked(kCalcSymmetry, false);
    // The popup gets a list of one entry, closed by "~", with that entry chosen: the solvent water
    // gives the list "water~".
    if (!words.solvent.empty()) showPopup(kCalcSolvent, words.solvent + "~", words.solvent.c_str());
    setText(kCalcOptions, gCalcDialogSetup.options);
}

// Brings the set-up up to date with the window. The options are taken apart first, so a word just
// typed has ticked its box before the boxes are read. Charge, multiplicity, UV/Vis and NMR are not
// read here; CalcDialogApply passes them on separately.
void CalcDialogReadControls() {
    CalcDialogTakeOptionsApart();
    CalcSetup& s = gCalcDialogSetup;
    // A word the molecule's options could not hold joins them once the
    // user has made room; until then the apply refuses it by name.
    if (TakeUnkeptWordIntoOptions(&s)) setText(kCalcOptions, s.options);
    s.onlyEnergy = s.localized = s.stdEcp = s.irc = 0;
    s.constrain = checked(kCalcConstrain);
    s.partial = checked(kCalcPartial);
    // Changes bit 4 alone and keeps the others: flags of 5 with the box off become 1, and with the
    // box on stay 5.
    s.calcFlags = checked(kCalcFrequencies) ? (s.calcFlags | 4u) : (s.calcFlags & ~4u);
    const struct {
        SInt32 id;
        uint32_t bit;
    } prints[] = {{kCalcPrintOrbitals, 0x10}, {kCalcPrintThermo, 0x20}, {kCalcPrintVibrations, 0x40},
                  {kCalcPrintCharges, 0x80}};
    // These bits must match the ones fillControls shows. With printFlags 0x30, the orbitals box
    // off and the thermo box on, the result is 0x20; bits outside the table are kept.
    for (const auto& p : prints) s.printFlags = checked(p.id) ? (s.printFlags | p.bit) : (s.printFlags & ~p.bit);
    s.useSymmetry = checked(kCalcSymmetry);
    s.converge = checked(kCalcConverge);
}

int CalcDialogApply(_MoleculeList* list, UInt32 modifiers) {
    CalcDialogReadControls();
    // The strings must outlive the call below, since CalcApplyInput holds only pointers into them.
    const std::string charge = text(kCalcCharge), multiplicity = text(kCalcMultiplicity);
    CalcApplyInput input = {charge.c_str(), multiplicity.c_str(), checked(kCalcAllMolecules), checked(kCalcUVVis),
                            checked(kCalcNMR)};
    int status = CalcApplyToList(list, &gCalcDialogSetup, input, modifiers);
    // CalcApplyToList may write to the set-up it is given. As the dialog stays open after a
    // failure, its options are taken from the field again.
    if (status != 0) CalcDialogTakeOptionsApart();
    return status;
}

void PrintCalcInstructionsToConsole() {
    _MoleculeView* view = GetCurrentMoleculeView();
    _Molecule* molecule = view ? view->molecule : nullptr;
    if (molecule) {
        CalcDialogReadControls();
        // Another copy, so the UVVIS and NMR words added for printing do not end up in the
        // dialog's own set-up, where those two choices live in their boxes.
        CalcSetup setup = gCalcDialogSetup;
        if (checked(kCalcUVVis)) AppendOptionWord(&setup, " UVVIS");
        if (checked(kCalcNMR)) AppendOptionWord(&setup, " NMR");
        PrintCommandListToConsole(molecule, &setup);
        CalcDialogTakeOptionsApart();
    } else {
        PrintCommandListToConsole(nullptr, nullptr);
    }
}
