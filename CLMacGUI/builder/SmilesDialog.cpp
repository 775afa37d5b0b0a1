// The custom SMILES dialog (see SmilesDialog.h).
#include "CLMacGUI/builder/SmilesDialog.h"

#include <strings.h>

#include <string>

#include "CLMacGUI/MacGLX/OpenGL/GLXMotion.h"
#include "CLMacGUI/builder/ModelKit.h"
#include "CLMacGUI/builder/ModelKitInternal.h"
#include "CLMacGUI/builder/ModelKitLibrary.h"
#include "CLMacGUI/builder/ModelKitState.h"
#include "CLMacGUI/formats/SmilesReader.h"
#include "CLMacGUI/mechanics/Minimizer.h"
#include "CLMacGUI/model/ModelHooks.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/model/Undo.h"
#include "CLMacGUI/shell/DocWindows.h"
#include "CLMacGUI/model/Preferences.h"
#include "CLMacGUI/shell/WindowHelpers.h"
#include "platform/carbon/windows/MacWindows.h"

namespace {

// Runs an application-modal dialog that turns a typed SMILES text into a fragment in the model kit
// library. RunSmilesCustomDialog opens the window and blocks in the modal loop while the handlers
// installed by dialogSetUp react to commands. OK parses the text into a library slot, then either
// ends the loop or starts a minimization, in which case the dialog stays up until it is dismissed
// from outside. The handlers share one global record, which holds the window, its controls and the
// result. That result is read after the loop returns and decides whether the kit is updated.
constexpr const char* kOptimizeKeywords = "OPT UNROTATE BUILDER_PARENT PARTIAL CONSTRAIN OPTCYCLE=100 MMFF SECOND";
constexpr const char* kOptimizePref = "OptimizeSmilesStrings";

struct SmilesDialog {
    WindowRef window;
    // By their use below, 1000 is the typed text, 1001 the message line and 1005 the optimise
    // checkbox. 1002 and 1004 are shown and 1003 is deactivated while a minimization runs.
    ControlRef controls[6];  // 1000-1005
    OSType result;
};
SmilesDialog gSmiles;

// Gives null for an id out of range, for a control the interface lacks and after the record is
// cleared, so optional controls are tested before use.
ControlRef control(int id) { return id >= 1000 && id <= 1005 ? gSmiles.controls[id - 1000] : nullptr; }

// The result is recorded and the modal loop ends; the window goes once
// the loop has returned (RunSmilesCustomDialog), not inside its own
// handlers.
void endDialog(OSType result) {
    WindowRef window = gSmiles.window;
    // Once the record is cleared a late dismissal finds no window and does nothing.
    if (!window) return;
    gSmiles.result = result;
    QuitAppModalLoopForWindow(window);
}

void setStaticText(ControlRef c, const std::string& text) {
    if (!c) return;
    // The string is created here and released below, and the control gets the address of the
    // reference, hence the size of a pointer.
    CFStringRef t = CFStringCreateWithCString(nullptr, text.c_str(), kCFStringEncodingUTF8);
    SetControlData(c, kControlEntireControl, kControlStaticTextCFStringTag, sizeof t, &t);
    CFRelease(t);
    Draw1Control(c);
}

// Parses the typed text into the newest SMILES slot. On a bad text the
// slot gets its structure and SMILES back and the dialog shows why.
OSStatus buildFragment() {
    OVString* typed = nullptr;
    OSStatus status = TextBoxToOVString(control(1000), &typed);
    // An empty text is no error: the status is then noErr, nothing is built and the dialog stays
    // open.
    if (status != noErr || !typed || GetOVStringBuffer(typed)[0] == 0) {
        DisposeOVString(&typed);
        return status;
    }
    // The text is copied because the typed string is disposed at once, while the text is needed
    // until the end of the function.
    const std::string text = GetOVStringBuffer(typed);
    DisposeOVString(&typed);
    _Molecule* m = nullptr;
    OVString* previous = nullptr;
    int got = GetAvailableCustomSmilesMol(&m, &previous);
    if (got != 0 || !m) {
        DisposeOVString(&previous);
        // Success without a molecule is turned into an error, so that the caller doesn't take it
        // for a built fragment.
        return got ? got : paramErr;
    }
    CSmilesReader reader;
    std::string error;
    int position = 0;
    const int read = reader.GetFromSmiles(m, text, &error, &position);
    // Lost configuration marks still count as built; the user is told of them further down.
    if (read != 0 && read != kSmilesConfigurationNotKept) {
        double centre[3];
        MolUndoSlot& saved = m->undo[1];
        // The slot's earlier structure comes back from the text in its undo slot. The centre is
        // only an output the call asks for and isn't used.
        if (saved.text) ReloadMolFromString(m, saved.text, centre);
        SetOVString(&m->nameDB.names[0], previous ? GetOVStringBuffer(previous) : "");
        DisposeOVString(&previous);
        setStaticText(control(1001), error.empty() ? "The SMILES string could not be read." : error);
        // Selects from the place of the error to the end of the text: position 4 in a text of 9
        // characters selects 4 to 9.
        ControlEditTextSelectionRec selection = {SInt16(position), SInt16(text.size())};
        SetControlData(control(1000), kControlEntireControl, kControlEditTextSelectionTag, sizeof selection,
                       &selection);
        return 1;
    }
    DisposeOVString(&previous);
    // The saved text may go only now that reading has succeeded, since the failure branch above
    // needs it to restore the slot.
    DisposeOVString(&m->undo[1].text);
    verifyFragments(m);
    centerMolecule(m);
    m->main->changed = 1;
    UpdateLigandCoords(m->main);
    boundMolecule(m);
    loadVDWRadius(m->main);
    fillLabels(m->main);
    SetOVString(&m->nameDB.names[0], text.c_str());  // the molecule's SMILES
    // Built, but without a configuration the builder does not make: said.
    if (read == kSmilesConfigurationNotKept)
        OVModelAlert(kAlertNoteAlert, "The structure was built without some of its configuration marks.",
                     error.c_str(), nullptr, nullptr, nullptr, 8);
    ControlRef optimise = control(1005);
    // The checkbox makes way for the two controls of a running minimization. The dialog isn't
    // ended on this path, as the run goes on after this function returns.
    if (optimise && GetControl32BitValue(optimise)) {
        HideControl(optimise);
        ShowControl(control(1004));
        ShowControl(control(1002));
        DeactivateControl(control(1003));
        int started = StartMinimize(m, kOptimizeKeywords);
        if (started != 0) {
            // No timer will be scheduled after a failed start, so the run is released here.
            ReleaseMinimizerRun(m);
            return started;
        }
        return ScheduleSMILESMinimizeTimer(m);
    }
    endDialog('ok  ');
    return noErr;
}

OSStatus dialogCommand(EventHandlerCallRef, EventRef event, void*) {
    HICommand command;
    if (GetEventParameter(event, kEventParamDirectObject, typeHICommand, nullptr, sizeof command, nullptr, &command) !=
        noErr)
        return eventNotHandledErr;
    switch (command.commandID) {
    case 'OpSM':
        // The choice is stored as soon as the box is clicked, so cancelling the dialog later
        // doesn't take it back.
        SetMainPrefString(GetControl32BitValue(control(1005)) ? "yes" : "no", kOptimizePref);
        SyncMainPrefs();
        return noErr;
    case 'not!':
        // During a minimization Cancel stops only the run. The dialog isn't ended here; with
        // nothing running, Cancel ends it directly.
        if (isMinimizerRunning()) cancelMinimizer();
        else endDialog('not!');
        return noErr;
    case 'ok  ': return buildFragment();
    // Commands not meant for this dialog are handed on to the other handlers.
    default: return eventNotHandledErr;
    }
}

OSStatus dialogCursor(EventHandlerCallRef, EventRef event, void*) {
    MouseTrackingRef region = nullptr;
    GetEventParameter(event, kEventParamMouseTrackingRef, typeMouseTrackingRef, nullptr, sizeof region, nullptr,
                      &region);
    MouseTrackingRegionID id = {0, 0};
    if (region) GetMouseTrackingRegionID(region, &id);
    // The I-beam shows only on entering the text field's region while the field is active. Leaving
    // it, or an event without a region, gives the arrow.
    bool ibeam = GetEventKind(event) == kEventMouseEntered && id.id == 1000 && IsControlActive(control(1000));
    SetThemeCursor(ibeam ? kThemeIBeamCursor : kThemeArrowCursor);
    return noErr;
}

OSStatus dialogSetUp(_DocInfo* doc, WindowRef window) {
    gSmiles = SmilesDialog{};
    gSmiles.window = window;
    for (int id = 1000; id <= 1005; ++id) gSmiles.controls[id - 1000] = GetControlByRefID(window, id);
    // The text field is the one control the dialog can't do without; others that are missing stay
    // null.
    if (!control(1000)) return paramErr;
    // The region is registered under the id 1000, which dialogCursor compares against.
    ManageControlAreaCursor(window, control(1000), 1000, nullptr, true);
    char value[32] = "";
    GetMainPrefString(value, "yes", kOptimizePref);
    // Case is ignored, and a stored text other than yes leaves the box unchecked.
    if (control(1005)) SetControl32BitValue(control(1005), strcasecmp(value, "yes") == 0 ? 1 : 0);
    SetUserFocusWindow(window);
    SetKeyboardFocus(window, control(1000), kControlEditTextPart);
    EventTypeSpec process = {kEventClassCommand, kEventCommandProcess};
    EventTypeSpec cursor[] = {{kEventClassMouse, kEventMouseEntered}, {kEventClassMouse, kEventMouseExited}};
    OSStatus status = InstallWindowEventHandler(window, NewEHUPP(doc, dialogCommand), 1, &process, doc, nullptr);
    if (status == noErr)
        status = InstallWindowEventHandler(window, NewEHUPP(doc, dialogCursor), 2, cursor, doc, nullptr);
    return status;
}

OSStatus dialogClosed(_DocInfo* doc, WindowRef) {
    // From here on SmilesCustomDialogWindow reports no open dialog.
    gSmiles.window = nullptr;
    return DisposeDocument(&doc);
}

}  // namespace

OSStatus SmilesCustomDialogNibInitDocument(_DocInfo* doc, const void*) {
    doc->setUp = dialogSetUp;
    doc->closed = dialogClosed;
    return noErr;
}

void SmilesCustomDialogNibDismissDialog(OSType result) { endDialog(result); }

WindowRef SmilesCustomDialogWindow() { return gSmiles.window; }

OSStatus RunSmilesCustomDialog() {
    WindowRef window = nullptr;
    OSStatus status = NewDocumentNibWindow('SmCD', &window, true, nullptr, CFSTR("SmilesCustom"), CFSTR("SmilesCustom"));
    if (status != noErr || !window) return status;
    // Cleared before the loop, so that a loop ending without endDialog leaves no result that could
    // pass for 'ok  '.
    gSmiles.result = 0;
    status = RunAppModalLoopForWindow(window);
    // The result has to be copied out before the record is cleared. Clearing comes before the
    // disposal, so endDialog does nothing while the window is being taken down.
    const OSType result = gSmiles.result;
    gSmiles = SmilesDialog{};
    DisposeDocumentWindow(window);
    if (result == 'ok  ') SetModelKitSceneFromSmiles();
    return status;
}

void SetModelKitSceneFromSmiles() {
    KitRebuildLibraryMenus();
    gModelKit.atomType = gModelKit.group = gModelKit.ring = gModelKit.ligand = 0;
    // A negative clipboard count is treated as zero: 3 clipboard molecules give 7, and 0 or fewer
    // give 4.
    const int value = (Mpreferences.clipboardMolecules > 0 ? Mpreferences.clipboardMolecules : 0) + 4;
    gModelKit.libraryMenuValue = value;
    // Only levels 1 and 2 have a button and a library control to drive. At other levels just the
    // stored choices change.
    if (gModelKit.level == 1 || gModelKit.level == 2) {
        ControlRef button = KitControl(gModelKit.level == 1 ? 3340 : 2630);
        if (gModelKit.level == 1) KitSelectButton(&gKit.level1, button);
        else KitSelectButton(&gKit.kind2, button);
        gModelKit.libraryVisible = 1;
        KitLibraryPick(KitControl(gModelKit.level == 1 ? 3341 : 2631));
    }
}
