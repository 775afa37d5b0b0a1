// The shell's command table and the two rules read from it: where a
// command acts (its item is enabled) and when its change is refused.
#include "CLMacGUI/shell/CommandTable.h"

#include "CLMacGUI/builder/ModelKit.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/jobs/GraphicsRun.h"
#include "CLMacGUI/jobs/JobRun.h"
#include "CLMacGUI/mechanics/Minimizer.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/Tautomers.h"
#include "CLMacGUI/model/Undo.h"
#include "CLMacGUI/properties/windows/AddPlotDialog.h"
#include "CLMacGUI/properties/windows/PropertiesPalette.h"
#include "CLMacGUI/properties/windows/SpectraPalette.h"
#include "CLMacGUI/sheet/ColumnTitles.h"
#include "CLMacGUI/sheet/windows/SheetWindow.h"
#include "CLMacGUI/shell/Commands.h"
#include "CLMacGUI/shell/Constraints.h"
#include "CLMacGUI/shell/FindDialog.h"
#include "CLMacGUI/shell/FragmentCopy.h"
#include "CLMacGUI/shell/MainWindow.h"
#include "CLMacGUI/shell/Modes.h"
#include "CLMacGUI/shell/StandardNamesDB.h"
#include "CLMacGUI/shell/ViewFocus.h"
#include "CLMacGUI/shell/WindowMenu.h"
#include "CLMacGUI/shell/GLXHIView.h"
#include "CLMacGUI/surfaces/windows/SurfacePalette.h"
#include "CLMacGUI/documents/DocumentFiles.h"
#include "platform/carbon/windows/MacWindows.h"

namespace {

// One read-only bit of either kind is enough to fail, and so is a null document. A caller that
// accepts a molecule without a document has to test for that case first, as moleculeWritable does.
bool writable(const _DocInfo* doc) { return doc && doc->readOnly == 0; }

// A document that may be written, or one read-only only because its
// list's job holds it: a change chosen there reaches the refusal and its
// note rather than a silent grey item.
bool writableOrHeldByItsJob(const _DocInfo* doc) {
    // The flags are compared whole, not masked: a document carrying kDocReadOnly beside the in-use
    // bit fails even while its job runs, because the end of the job would not make it writable.
    return writable(doc) || (doc && doc->readOnly == kDocReadOnlyInUse && ListJobRuns(doc));
}

// Answers kNeedsWritableMolecule. No molecule fails, so a row with this need can leave out
// kNeedsMolecule; a molecule without a document of its own passes, having nothing that could be
// read-only. With saysWhy false, a molecule held by its job fails like any other read-only one.
bool moleculeWritable(const ShellContext& c, bool saysWhy) {
    if (!c.molecule) return false;
    if (!c.molDoc) return true;
    return writable(c.molDoc) || (saysWhy && ReadOnlyForItsJobAlone(c.molecule));
}

// A document that has a list is asked about the structures of that list, so an empty current
// molecule does not decide the matter. Without a list there is nothing to ask but the current
// molecule, and its atom count answers.
bool listHasAtoms(const ShellContext& c) {
    if (!c.listDoc) return false;
    return ListOfDocument(c.listDoc) ? !ListHasNoStructure(c.listDoc) : c.atoms > 0;
}

// The user-focus window has no keyboard focus, or its focus is the main view.
bool keysGoToTheView() {
    // With no focused window the answer is true. The status of GetKeyboardFocus is not read: focus
    // starts out null, so a call that sets nothing also counts as keys for the view. A focused
    // text field gives false, which keeps Paste and Select All away from the molecule while
    // someone types.
    WindowRef window = GetUserFocusWindow();
    if (!window) return true;
    ControlRef focus = nullptr;
    GetKeyboardFocus(window, &focus);
    return focus == nullptr || HIObjectIsOfClass(reinterpret_cast<HIObjectRef>(focus), kGLXHIViewClassID);
}

// The window is tested for existence first, since a missing main window and a missing focus window
// are both null and would compare as equal.
bool mainWindowHasFocus() { return gMainWindow.window && GetUserFocusWindow() == gMainWindow.window; }

// ---------------------------------------------------------------- conditions of single commands

bool newAllowed(const ShellContext& c) { return !c.view || c.atoms > 0; }
// Follows the order of the 'clos' command in DoShellCommand, which closes the focused window if it
// can and the list document otherwise. Change both together, or the item will be on with nothing
// to close.
bool closable(const ShellContext& c) { return ClosableFocusWindow() != nullptr || c.listDoc != nullptr; }
bool rowsToDelete(const ShellContext& c) { return DeletableRowsInFrontSheet(c) > 0; }
bool never(const ShellContext&) { return false; }
bool undoHoldsSomething(const ShellContext&) { return GetUndoMenuState()->target != kUndoNothing; }
// Narrows Cut and Clear to the add mode; in another mode they are off even when the molecule has
// atoms and may be written.
bool inAddMode(const ShellContext&) { return GetCurrentMode() == 'Addf'; }
bool clipboardHoldsMolecule(const ShellContext&) { return ClipboardHoldsMolecule(); }
bool findCanFind(const ShellContext&) { return FindDialogCanFind(); }
bool findCanFindNext(const ShellContext&) { return FindDialogCanFindNext(GetUserFocusWindow()); }
// One residue is not enough: the ribbon item needs at least two.
bool hasResidues(const ShellContext& c) { return c.molecule && c.molecule->residueCount > 1; }
// A freeze command acts where it would change an atom: one (a heavy one
// for the heavy-atom commands) not frozen yet, or frozen, as it asks. While
// the molecule's job runs they stay on, to say why nothing changes.
bool freezeChanges(const ShellContext& c, bool heavyOnly, bool freeze) {
    if (MoleculeJobRuns(c.molecule)) return true;
    // The test of c.main sits in the loop condition, so a molecule without a structure runs no
    // turn and ends at false, the same as one without atoms.
    for (int32_t i = 0; c.main && i < c.main->centreCount; ++i) {
        const _Center* atom = c.main->centres[i];
        // Atomic numbers 0 and 1 are both passed over, so only atoms from 2 upward decide for the
        // heavy-atom commands.
        if (heavyOnly && atom->atomicNumber <= 1) continue;
        // The first atom whose frozen state differs from the wanted one settles it. With a frozen
        // carbon and a free hydrogen, freezing all is on because of the hydrogen, freezing heavy
        // atoms is off, and both thaw commands are on because of the carbon.
        if (((atom->flags & kCenterFrozen) != 0) != freeze) return true;
    }
    return false;
}
bool canFreezeAll(const ShellContext& c) { return freezeChanges(c, false, true); }
bool canFreezeHeavy(const ShellContext& c) { return freezeChanges(c, true, true); }
bool canThawAll(const ShellContext& c) { return freezeChanges(c, false, false); }
bool canThawHeavy(const ShellContext& c) { return freezeChanges(c, true, false); }
// While the molecule's job runs, Constrain and Remove Constraint stay on
// whatever is picked, to say why nothing is constrained.
bool canConstrain(const ShellContext& c) {
    // The constraint editor must name atoms of this molecule that do not yet hold a constraint.
    // Once they do, this half turns false and holdsConstraint turns true, so Constrain and Remove
    // Constraint trade places.
    return (ConstraintEditorNamesAtomsOf(c.molecule) && !ConstraintEditorHoldsConstraintOf(c.molecule)) ||
           MoleculeJobRuns(c.molecule);
}
bool holdsConstraint(const ShellContext& c) {
    return ConstraintEditorHoldsConstraintOf(c.molecule) || MoleculeJobRuns(c.molecule);
}
// Shift turns Define Point into Define Ligand.
bool entersPointOrLigandMode(const ShellContext&) {
    // Compares the current mode with the one the command would enter at this moment. In 'Dfpt' the
    // item is off without Shift and on with it, since Shift would lead to 'Dflg'. DoShellCommand
    // and decorateItem make the same choice from the same key.
    return GetCurrentMode() != ((GetCurrentEventKeyModifiers() & shiftKey) ? 'Dflg' : 'Dfpt');
}
// isMinimizerRunning returns a pointer, not a truth value; null means idle.
bool minimizerRuns(const ShellContext&) { return isMinimizerRunning() != nullptr; }
bool minimizerIdle(const ShellContext&) { return isMinimizerRunning() == nullptr; }
bool hasTautomers(const ShellContext& c) { return MoleculeHasTautomers(c.molecule); }
bool canStepTautomers(const ShellContext& c) { return TautomerCanStep(c.molecule); }
bool canAddPlot(const ShellContext&) { return CanAddPlot(); }
bool hasSpectra(const ShellContext& c) { return MoleculeHasSpectra(c.molecule); }
// The count must be above two, so a list with exactly two data columns leaves the item off and a
// third turns it on.
bool hasRegressionColumns(const ShellContext& c) { return c.list && SpreadsheetCountDataColumns(c.list) > 2; }
// This and showsOne are opposites for a list and both false without one, so at most one of the two
// display items is on.
bool showsSeveral(const ShellContext& c) { return c.list && c.list->multiple; }
bool showsOne(const ShellContext& c) { return c.list && !c.list->multiple; }
// The same conditions under which 'Fwd ' and 'Back' move in DoShellCommand: a list that is not
// playing, an index within it, and a view at that index. With count 3 and current 2, a step of 1
// gives 3 and fails, while a step of -1 gives 1 and passes if molecule 1 has a view.
bool stepTarget(const ShellContext& c, int by) {
    if (!c.list || c.list->animate > 0) return false;
    const int32_t next = c.list->current + by;
    return next >= 0 && next < c.list->count && c.list->molecules[next]->view;
}
bool canStepForward(const ShellContext& c) { return stepTarget(c, 1); }
bool canStepBack(const ShellContext& c) { return stepTarget(c, -1); }
// An animate value of 0 or below means standing still and one above 0 means playing, so Play and
// Pause are not on together.
bool stillShown(const ShellContext& c) { return c.list && c.list->animate <= 0; }
bool playing(const ShellContext& c) { return c.list && c.list->animate > 0; }
// In add mode the command has one thing left to do, showing the kit; it goes off once the mode is
// set and the kit is visible.
bool entersAddModeOrShowsKit(const ShellContext&) { return GetCurrentMode() != 'Addf' || !IsModelKitVisible(nullptr); }
bool mainWindowBehind(const ShellContext&) { return gMainWindow.window && GetUserFocusWindow() != gMainWindow.window; }
bool hasDatabaseHits(const ShellContext& c) { return MoleculeHasDatabaseHits(c.molecule); }
// A command that shows a window acts unless the window is already shown
// and taking the keys.
bool notAlreadyInFront(WindowRef window) {
    // A null window counts as not in front, which keeps the command on for a window that has yet
    // to be made. A visible window without the user focus passes too, as the command can still
    // bring it forward.
    return !window || !IsWindowVisible(window) || GetUserFocusWindow() != window;
}
bool sheetNotInFront(const ShellContext& c) {
    // The null branch is a guard for direct callers: the row also needs a list, and
    // ShellCommandActs tests the needs before it calls this.
    return notAlreadyInFront(c.list ? SpreadsheetWindowForList(c.list) : nullptr);
}
bool propertiesNotInFront(const ShellContext&) { return notAlreadyInFront(GetPropPaletteWindow()); }
bool surfacesNotInFront(const ShellContext&) { return notAlreadyInFront(IsSurfacePaletteVisible()); }
bool spectraToShow(const ShellContext& c) {
    WindowRef spectra = nullptr;
    // Called for the window it writes through the pointer; its return value is not used. If no
    // window is written, spectra stays null and the palette counts as not in front.
    IsSpectraPaletteVisible(&spectra);
    return hasSpectra(c) && notAlreadyInFront(spectra);
}
// Save writes or asks where something is to be kept: changes not yet
// saved, or a document that Save As must place (no file, read-only, a
// foreign kind). An unchanged document saved in place would change nothing.
bool saveHasWork(const ShellContext& c) {
    _DocInfo* d = c.listDoc;
    if (!d) return false;
    // These cases turn Save on without a look at the dirty flags: the document has no file, is
    // read-only for either reason, or has no write function. Since d->write is tested here, the
    // flags below matter only for a document that can be saved in place.
    if (!d->file || (d->readOnly & (kDocReadOnly | kDocReadOnlyInUse)) || !d->write) return true;
    // A list document is judged by the objects of its list, another document by its own flag.
    return ListOfDocument(d) ? IsAnyListObjectDirty(d) != 0 : d->dirty != 0;
}

// ---------------------------------------------------------------- the table

constexpr uint32_t kList = kNeedsList;
// Implies a molecule, because moleculeWritable fails on null; rows that use it need not ask for
// one separately.
constexpr uint32_t kWritable = kNeedsWritableMolecule;
constexpr uint32_t kSaysWhy = kSaysWhyWhileItsJobRuns;

// The fields stand in the order of ShellCommand: code, needs, least atoms, change, extra
// condition. Codes are four characters, so the trailing blank in 'new ' or 'Frz ' counts. A least
// atom count of 1 already demands a view, a molecule and a structure, since the context reports 0
// atoms without them; that is why many rows need nothing else. The change field decides what a
// running job refuses, so a row wrongly marked kChangesNothing would pass that check.
const std::vector<ShellCommand> kShellCommands = {
    // File
    {'new ', kNeedsNothing, 0, kChangesNothing, newAllowed},
    // A list never gets a second empty molecule: the current one must have atoms.
    {'Nmol', kNeedsView | kList | kNeedsListAtoms | kSaysWhy, 1, kChangesList, nullptr},
    {'open', kNeedsNothing, 0, kChangesNothing, nullptr},
    {'Amol', kList | kNeedsListAtoms | kSaysWhy, 0, kChangesList, nullptr},
    {'Dmol', kList | kNeedsWritableList | kSaysWhy, 0, kChangesList, rowsToDelete},
    {'clos', kNeedsNothing, 0, kChangesNothing, closable},
    {'cLst', kNeedsListDoc, 0, kChangesNothing, nullptr},
    {'save', kNeedsListAtoms, 0, kChangesNothing, saveHasWork},
    {'svas', kNeedsListAtoms, 0, kChangesNothing, nullptr},
    {'JPEG', kNeedsNothing, 1, kChangesNothing, nullptr},
    {'PNGf', kNeedsNothing, 1, kChangesNothing, nullptr},
    {'PICT', kNeedsNothing, 1, kChangesNothing, nullptr},
    {'MooV', kNeedsNothing, 1, kChangesNothing, nullptr},
    {'OINP', kNeedsNothing, 1, kChangesNothing, nullptr},
    {'OLST', kNeedsNothing, 1, kChangesNothing, nullptr},
    {'Oani', kNeedsNothing, 1, kChangesNothing, nullptr},
    {'Ostp', kNeedsNothing, 1, kChangesNothing, nullptr},
    {'PCss', kNeedsNothing, 1, kChangesNothing, nullptr},
    {'tgz ', kNeedsNothing, 1, kChangesNothing, nullptr},
    {'devi', kNeedsNothing, 1, kChangesNothing, nullptr},
    {'Smil', kNeedsNothing, 1, kChangesNothing, nullptr},
    {'Stab', kNeedsNothing, 1, kChangesNothing, nullptr},
    // No writer of the sheet's picture exists: the item stays off.
    {'Spnt', kNeedsNothing, 1, kChangesNothing, never},
    {'pdb ', kNeedsNothing, 1, kChangesNothing, nullptr},
    {'sdf ', kNeedsNothing, 1, kChangesNothing, nullptr},
    {'skc ', kNeedsNothing, 1, kChangesNothing, nullptr},
    {'tgf ', kNeedsNothing, 1, kChangesNothing, nullptr},
    {'xyz ', kNeedsNothing, 1, kChangesNothing, nullptr},
    {'Sybl', kNeedsNothing, 1, kChangesNothing, nullptr},
    {'Syb2', kNeedsNothing, 1, kChangesNothing, nullptr},
    {'Macr', kNeedsNothing, 1, kChangesNothing, nullptr},
    {'page', kNeedsMainWindow | kNeedsVisible, 0, kChangesNothing, nullptr},
    {'prnt', kNeedsMainWindow | kNeedsVisible, 0, kChangesNothing, nullptr},
    {'quit', kNeedsNothing, 0, kChangesNothing, nullptr},
    // Edit
    {'undo', kNeedsNothing, 0, kChangesUndoTarget, undoHoldsSomething},
    // A field with the keys and a selection copies its own text first; what
    // reaches the main window copies the view's picture. Cut and Clear
    // remove atoms: a molecule without any has nothing for them.
    {'cut ', kNeedsMainFocus | kNeedsVisible | kWritable, 1, kChangesMolecule, inAddMode},
    {'copy', kNeedsMainFocus | kNeedsVisible, 0, kChangesNothing, nullptr},
    {'past', kNeedsMainFocus | kNeedsViewKeys | kList | kNeedsWritableList | kSaysWhy, 0, kChangesList, clipboardHoldsMolecule},
    {'clea', kNeedsMainFocus | kNeedsVisible | kWritable, 1, kChangesMolecule, inAddMode},
    {'sall', kNeedsMainFocus | kNeedsViewKeys | kNeedsMolecule | kNeedsVisible, 1, kChangesNothing, nullptr},
    {'Fnd?', kNeedsNothing, 0, kChangesNothing, findCanFind},
    {'FndN', kNeedsNothing, 0, kChangesNothing, findCanFindNext},
    // Model
    {'Wire', kNeedsView, 0, kChangesNothing, nullptr},
    {'Blwr', kNeedsView, 0, kChangesNothing, nullptr},
    {'Tube', kNeedsView, 0, kChangesNothing, nullptr},
    {'Blsp', kNeedsView, 0, kChangesNothing, nullptr},
    {'Spfl', kNeedsView, 0, kChangesNothing, nullptr},
    {'Hide', kNeedsView, 0, kChangesNothing, nullptr},
    {'Gmod', kNeedsView, 0, kChangesNothing, nullptr},
    {'Hydr', kNeedsView, 0, kChangesNothing, nullptr},
    {'HBnd', kNeedsView, 0, kChangesNothing, nullptr},
    {'sLab', kNeedsNothing, 1, kChangesNothing, nullptr},
    {'Ribn', kNeedsMolecule, 0, kChangesNothing, hasResidues},
    {'Cupl', kNeedsSeveral, 0, kChangesNothing, nullptr},
    {'Cntr', kNeedsView | kList | kNeedsVisible, 0, kChangesNothing, nullptr},
    // Geometry: the measuring modes only read; every other mode changes
    // the molecule (ModeChangesMolecule).
    {'Dist', kNeedsOtherMode, 2, kChangesNothing, nullptr},
    {'Angl', kNeedsOtherMode, 3, kChangesNothing, nullptr},
    {'Dihd', kNeedsOtherMode, 4, kChangesNothing, nullptr},
    {'Dfpt', kNeedsNothing, 2, kChangesMolecule, entersPointOrLigandMode},
    {'Dfpl', kNeedsOtherMode, 3, kChangesMolecule, nullptr},
    {'!Con', kWritable | kSaysWhy, 0, kChangesMolecule, canConstrain},
    {'Con ', kWritable | kSaysWhy, 0, kChangesMolecule, holdsConstraint},
    {'Frez', kWritable | kNeedsOtherMode, 2, kChangesMolecule, nullptr},
    {'Frz ', kWritable | kSaysWhy, 1, kChangesMolecule, canFreezeAll},
    {'FrzH', kWritable | kSaysWhy, 1, kChangesMolecule, canFreezeHeavy},
    {'Thaw', kWritable | kSaysWhy, 1, kChangesMolecule, canThawAll},
    {'ThwH', kWritable | kSaysWhy, 1, kChangesMolecule, canThawHeavy},
    {'Algn', kNeedsSeveral | kNeedsOtherMode, 0, kChangesMolecule, nullptr},
    // The list is aligned to the current molecule's atoms.
    {'aLst', kNeedsSeveral | kNeedsWritableList | kSaysWhy, 1, kChangesList, nullptr},
    {'Acnf', kWritable | kNeedsOtherMode, 3, kChangesMolecule, nullptr},
    {'Dfld', kWritable | kSaysWhy, 4, kChangesMolecule, nullptr},
    // Build
    {'View', kNeedsOtherMode, 0, kChangesNothing, nullptr},
    {'Addf', kNeedsView | kWritable, 0, kChangesMolecule, entersAddModeOrShowsKit},
    {'Mbnd', kWritable | kNeedsOtherMode, 3, kChangesMolecule, nullptr},
    {'Bbnd', kWritable | kNeedsOtherMode, 3, kChangesMolecule, nullptr},
    {'Dele', kWritable | kNeedsOtherMode, 2, kChangesMolecule, nullptr},
    {'Mnmz', kWritable, 3, kChangesMolecule, nullptr},
    {'Stop', kNeedsNothing, 0, kChangesNothing, minimizerRuns},
    {'More', kWritable, 3, kChangesMolecule, minimizerIdle},
    {'Reac', kWritable | kNeedsOtherMode, 3, kChangesMolecule, nullptr},
    {'Tsch', kWritable | kSaysWhy, 3, kChangesMolecule, nullptr},
    {'Taut', kNeedsMolecule | kNeedsOtherMode, 0, kChangesMolecule, hasTautomers},
    {'Tfwd', kWritable | kSaysWhy, 0, kChangesMolecule, canStepTautomers},
    {'Tbak', kWritable | kSaysWhy, 0, kChangesMolecule, canStepTautomers},
    {'Tlst', kNeedsMolecule, 1, kChangesNothing, nullptr},
    // Setup
    {'Calc', kNeedsList | kNeedsMolecule, 0, kChangesNothing, nullptr},
    {'Scal', kNeedsList | kNeedsMolecule, 0, kChangesNothing, nullptr},
    {'SubO', kNeedsNothing, 0, kChangesNothing, nullptr},
    {'Subm', kNeedsListAtoms | kNeedsWritableList, 0, kChangesNothing, nullptr},
    {'Plot', kNeedsNothing, 0, kChangesNothing, canAddPlot},
    // Display
    {'Outp', kList, 0, kChangesNothing, nullptr},
    {'Prop', kNeedsMolecule, 0, kChangesNothing, propertiesNotInFront},
    {'Spct', kNeedsMolecule, 0, kChangesNothing, spectraToShow},
    {'Vibr', kNeedsMolecule, 0, kChangesNothing, spectraToShow},
    {'Rgrs', kList, 0, kChangesNothing, hasRegressionColumns},
    {'Surf', kNeedsMolecule, 0, kChangesNothing, surfacesNotInFront},
    {'Sprd', kList, 0, kChangesNothing, sheetNotInFront},
    {'Sing', kList, 0, kChangesNothing, showsSeveral},
    {'Mult', kNeedsSeveral, 0, kChangesNothing, showsOne},
    {'Fwd ', kList, 0, kChangesNothing, canStepForward},
    {'Back', kList, 0, kChangesNothing, canStepBack},
    {'Play', kNeedsSeveral, 0, kChangesNothing, stillShown},
    {'Paus', kList, 0, kChangesNothing, playing},
    // Search: the search mode builds its query in the molecule.
    {'SrDB', kNeedsNameDatabase, 0, kChangesMolecule, nullptr},
    {'Rtrv', kNeedsNameDatabase, 0, kChangesNothing, nullptr},
    {'RtrM', kNeedsNameDatabase | kWritable | kSaysWhy, 0, kChangesMolecule, hasDatabaseHits},
    {'DBsh', kNeedsNameDatabase | kNeedsMolecule, 0, kChangesNothing, nullptr},
    // Options, Activities, Window, Help
    {'pref', kNeedsNothing, 0, kChangesNothing, nullptr},
    {'Colr', kNeedsNothing, 0, kChangesNothing, nullptr},
    {'Labl', kNeedsMolecule, 0, kChangesNothing, nullptr},
    {'pTab', kNeedsNothing, 0, kChangesNothing, nullptr},
    {'Jmon', kNeedsNothing, 0, kChangesNothing, nullptr},
    {kWindowMenuMain, kNeedsMainWindow, 0, kChangesNothing, mainWindowBehind},
    {'Help', kNeedsNothing, 0, kChangesNothing, nullptr},
    {'rNot', kNeedsNothing, 0, kChangesNothing, nullptr},
    {'abou', kNeedsNothing, 0, kChangesNothing, nullptr},
};

// One need of the row, asked only when the row has it (some look at the
// documents, the windows or the jobs).
bool needHolds(CommandNeed need, const ShellCommand& row, const ShellContext& c) {
    // kSaysWhyWhileItsJobRuns is no need of its own. It relaxes the two writable needs below, so
    // it has to be read from the whole row and not from the single bit asked about.
    const bool saysWhy = (row.needs & kSaysWhyWhileItsJobRuns) != 0;
    switch (need) {
    case kNeedsMainWindow: return gMainWindow.window != nullptr;
    case kNeedsView: return c.view != nullptr;
    case kNeedsMolecule: return c.molecule != nullptr;
    case kNeedsList: return c.list != nullptr;
    // Tests the list itself, because rows such as 'Cupl' and 'Play' ask for several molecules
    // without also setting kNeedsList.
    case kNeedsSeveral: return c.list && c.list->count > 1;
    case kNeedsListDoc: return c.listDoc != nullptr;
    case kNeedsListAtoms: return listHasAtoms(c);
    case kNeedsWritableMolecule: return moleculeWritable(c, saysWhy);
    case kNeedsWritableList: return saysWhy ? writableOrHeldByItsJob(c.listDoc) : writable(c.listDoc);
    case kNeedsVisible: return AnyStructurePotentiallyVisible() != 0;
    case kNeedsNameDatabase: return GetStandardNamesDB() != nullptr;
    case kNeedsMainFocus: return mainWindowHasFocus();
    case kNeedsViewKeys: return keysGoToTheView();
    // The command's code doubles as the code of its mode, so this need fits only rows where the
    // two are the same. 'Dfpt', which can enter either of two modes, uses a condition function
    // instead.
    case kNeedsOtherMode: return GetCurrentMode() != row.code;
    // The qualifier bit passes through needsHold like the others and must come out true, or each
    // row carrying it would be off. A need added to the enum without a case here would count as
    // met.
    default: return true;  // kSaysWhyWhileItsJobRuns qualifies the others
    }
}

bool needsHold(const ShellCommand& row, const ShellContext& c) {
    // Walks the bits upward and stops at the first need that fails. For kNeedsView |
    // kNeedsListAtoms, 2 + 64 = 66, it passes 1 to 64, asks about 2 and 64 alone, and ends at 128.
    // Needs of 0 run no turn and hold. The test of bit itself ends the loop when the shift leaves
    // 0, which would happen if the top bit were in use.
    for (uint32_t bit = 1; bit && bit <= row.needs; bit <<= 1)
        if ((row.needs & bit) && !needHolds(CommandNeed(bit), row, c)) return false;
    return true;
}

}  // namespace

// Takes a snapshot of borrowed pointers, each step falling back to null or 0 when the one before
// it is missing. A command that opens, closes or switches molecules makes the snapshot stale, so
// the current view must be fetched again afterwards.
ShellContext CurrentShellContext() {
    ShellContext c {};
    c.view = GetCurrentMoleculeView();
    c.molecule = c.view ? c.view->molecule : nullptr;
    c.main = c.molecule ? c.molecule->main : nullptr;
    c.atoms = c.main ? c.main->centreCount : 0;
    c.molDoc = c.molecule ? c.molecule->doc : nullptr;
    // Can be set while c.list is null: a molecule outside a list may have a list-type document of
    // its own. Code that needs the list must therefore test c.list and not listDoc.
    c.listDoc = ListDocumentOfCurrentView();
    c.list = c.view ? c.view->list : nullptr;
    return c;
}

const std::vector<ShellCommand>& ShellCommandTable() { return kShellCommands; }

// A plain search from the top, so with two rows of one code the first would win. The pointer leads
// into the constant table and stays valid after the call.
const ShellCommand* FindShellCommand(UInt32 code) {
    for (const ShellCommand& row : kShellCommands)
        if (row.code == code) return &row;
    return nullptr;
}

bool ShellCommandActs(const ShellCommand& row, const ShellContext& c) {
    // The order matters: the atom count is the cheapest test, the needs follow, and the row's own
    // condition comes last, when its needs are known to hold. An unmet need thus spares the
    // questions to palettes and the clipboard.
    return c.atoms >= row.minAtoms && needsHold(row, c) && (!row.acts || row.acts(c));
}

bool RefuseShellCommandWhileJobRuns(const ShellCommand& row, const ShellContext& c) {
    switch (row.changes) {
    case kChangesMolecule: return RefuseEditWhileJobRuns(c.molecule);
    case kChangesList: return RefuseWhileListJobRuns(c.listDoc, kJobRefusesEdit);
    // kChangesUndoTarget lands here together with kChangesNothing, so Undo is not refused at this
    // point.
    default: return false;
    }
}

bool RefuseCommandWhileJobRuns(UInt32 code) {
    const ShellCommand* row = FindShellCommand(code);
    // A code without a row is not refused, which leaves the dispatcher free to handle it or pass
    // it on. The context is taken anew, so callers need not have one.
    return row && RefuseShellCommandWhileJobRuns(*row, CurrentShellContext());
}
