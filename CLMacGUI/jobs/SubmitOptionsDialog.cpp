// The submit options dialog.
#include "CLMacGUI/jobs/SubmitOptionsDialog.h"

#include <cstring>

#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/jobs/CalcApply.h"
#include "CLMacGUI/jobs/CalcDialogFields.h"
#include "CLMacGUI/jobs/JobRun.h"
#include "CLMacGUI/jobs/Submit.h"
#include "CLMacGUI/shell/DocWindows.h"
#include "CLMacGUI/shell/WindowHelpers.h"

namespace {

// Runs the modal dialog that picks the engine build and then submits the current list.
// RunSubmitOptionsDialog creates the window, SubmitOptionsSetup fills the popup, and
// SubmitOptionsCommand stores the choice and closes the window. gLastCommand carries the closing
// command over to SubmitOptionsDispose, which asks for the submission only after OK. The order of
// the builds here must agree with the item numbers of SubmitOptionsItemFor, which count from 1.
constexpr char kBuilds[] = "G3~G4~G5~P4~";

WindowRef gWindow = nullptr;
UInt32 gLastCommand = 0;

void closeDialog() { calcfields::CloseModalDialog(gWindow); }

OSStatus SubmitOptionsCommand(EventHandlerCallRef, EventRef event, void*) {
    HICommand command;
    if (GetEventParameter(event, kEventParamDirectObject, typeHICommand, nullptr, sizeof command, nullptr, &command) !=
        noErr)
        return eventNotHandledErr;
    // Recorded before the window closes, since SubmitOptionsDispose reads it to tell OK from any
    // other way out.
    gLastCommand = command.commandID;
    switch (command.commandID) {
    case 'ok  ': {
        char build[256] = "";
        if (ControlRef popup = GetControlByRefID(gWindow, kSubmitOptionsBuild))
            getStringChoice(kBuilds, build, GetControl32BitValue(popup));
        // Without a popup or a chosen text build stays empty, and the previous choice is kept.
        if (build[0]) SubmitOptionsSetChoice(build);
        closeDialog();
        return noErr;
    }
    case 'not!': closeDialog(); return noErr;
    default: return eventNotHandledErr;
    }
}

OSStatus SubmitOptionsSetup(_DocInfo* doc, WindowRef window) {
    gWindow = window;
    gLastCommand = 0;
    if (ControlRef popup = GetControlByRefID(window, kSubmitOptionsBuild)) {
        MakeCtlMenuFromString(popup, kBuilds);
        SetControl32BitValue(popup, SubmitOptionsItemFor(SubmitOptionsGetDefault()));
    }
    return calcfields::PresentDialog(doc, window, SubmitOptionsCommand);
}

// However the window goes: OK submits the current list, once the
// dialog's loop has ended ('SSub': its questions and Save As are modal
// work, never started inside the dialog's loop).
OSStatus SubmitOptionsDispose(_DocInfo*) {
    // Clearing the window lets RunSubmitOptionsDialog open the dialog again.
    gWindow = nullptr;
    if (gLastCommand != 'ok  ') return noErr;
    gLastCommand = 0;
    if (_MoleculeView* view = GetCurrentMoleculeView(); view && view->list) SendStartSubmitEvent(view->list);
    return noErr;
}

}  // namespace

// Comparing 3 characters includes the terminating null, so "G4" gives 2 but "G4x" does not. Null,
// "G3" and unlisted texts give 1.
int SubmitOptionsItemFor(const char* choice) {
    if (!choice) return 1;
    if (std::strncmp(choice, "G4", 3) == 0) return 2;
    if (std::strncmp(choice, "G5", 3) == 0) return 3;
    if (std::strncmp(choice, "P4", 3) == 0) return 4;
    return 1;
}

OSStatus SubmitOptionsInitDocument(_DocInfo* doc, const void*) {
    doc->setUp = SubmitOptionsSetup;
    doc->closed = calcfields::DisposeOnClose;
    doc->dispose = SubmitOptionsDispose;
    return noErr;
}

OSStatus RunSubmitOptionsDialog() {
    if (gWindow) return noErr;
    WindowRef window = nullptr;
    OSStatus status =
        NewDocumentNibWindow('SbOp', &window, true, nullptr, CFSTR("SubmitOptions"), CFSTR("SubmitOptions"));
    // gWindow is set only by SubmitOptionsSetup, so a null here means the setup did not run or the
    // window has already gone, and there is nothing to run the loop for.
    if (status != noErr || !gWindow) return status;
    return RunAppModalLoopForWindow(gWindow);
}

WindowRef SubmitOptionsWindow() { return gWindow; }
