/*
 * Runs an application-modal dialog about the database's folder and keeps its state in one gLocate,
 * so only one such dialog can be up at a time. LocateStdNamesInitDocument stores the database and
 * the document's hooks, setUp adds the window and its command handler, and RunLocateStdNamesDialog
 * then enters the modal loop. The handler notes which command closed the dialog, and closed turns
 * that into the database's dialogResult.
 */
#include "CLMacGUI/formats/windows/LocateStdNames.h"

#include "CLMacGUI/jobs/CalcDialogFields.h"
#include "CLMacGUI/shell/DocWindows.h"
#include "CLMacGUI/shell/PrefPalette.h"
#include "CLMacGUI/model/Preferences.h"
#include "CLMacGUI/shell/WindowHelpers.h"
#include "platform/carbon/controls/Controls.h"

namespace {

constexpr OSType kLocateDocType = 'Dblo';
constexpr SInt32 kDoNotAskBox = 1000;
constexpr int kUserCanceled = -128;

struct LocateState {
    WindowRef window = nullptr;
    CNameDatabase* database = nullptr;
    UInt32 closedBy = 0;
};
LocateState gLocate;

// The command is recorded before the dialog is closed, so that closing code finds it in gLocate.
void close(UInt32 command) {
    gLocate.closedBy = command;
    calcfields::CloseModalDialog(gLocate.window);
}

OSStatus command(EventHandlerCallRef, EventRef event, void*) {
    HICommand hi;
    if (GetEventParameter(event, kEventParamDirectObject, typeHICommand, nullptr, sizeof hi, nullptr, &hi) != noErr)
        return eventNotHandledErr;
    switch (hi.commandID) {
    case 'Nag!': {
        ControlRef box = GetControlByRefID(gLocate.window, kDoNotAskBox);
        // The box counts only when the command came from a control; otherwise bit 0 is cleared.
        // Flags of 6 become 7 with the box ticked, and 7 goes back to 6 without it; the other bits
        // stay.
        const bool doNotAsk = (hi.attributes & kHICommandFromControl) && box && GetControl32BitValue(box) != 0;
        int32_t flags = Mpreferences.AlertNagFlags;
        flags = doNotAsk ? (flags | 1) : (flags & ~1);
        Mpreferences.AlertNagFlags = flags;
        SetMainPrefNum(&flags, "AlertNagFlags", kPrefInt32);
        SyncMainPrefs();
        return eventNotHandledErr;  // the check box keeps its own behaviour
    }
    case 'ok  ':
        // A cancelled or failed choice leaves the dialog open.
        if (PrefPaletteChooseDatabase() != noErr) return eventNotHandledErr;
        close(hi.commandID);
        return noErr;
    case 'not!': close(hi.commandID); return noErr;
    default: return eventNotHandledErr;
    }
}

OSStatus setUp(_DocInfo* doc, WindowRef window) {
    gLocate.window = window;
    gLocate.closedBy = 0;
    RepositionWindow(window, nullptr, kWindowCenterOnMainScreen);
    SetUserFocusWindow(window);
    EventTypeSpec spec = {kEventClassCommand, kEventCommandProcess};
    return InstallWindowEventHandler(window, NewEHUPP(doc, command), 1, &spec, doc, nullptr);
}

OSStatus closed(_DocInfo* doc, WindowRef) {
    // This must come before the reset below, which clears both the database and closedBy. Any
    // command but 'ok  ', and also none at all (0), gives -128.
    if (gLocate.database) gLocate.database->dialogResult = int16_t(gLocate.closedBy == 'ok  ' ? 0 : kUserCanceled);
    gLocate = LocateState();
    return DisposeDocument(&doc);
}

}  // namespace

OSStatus LocateStdNamesInitDocument(_DocInfo* doc, const void* data) {
    // The reset comes first, so nothing of an earlier dialog remains; setUp later sets only the
    // window and closedBy, which keeps the database.
    gLocate = LocateState();
    gLocate.database = static_cast<CNameDatabase*>(const_cast<void*>(data));
    doc->setUp = setUp;
    doc->closed = closed;
    return noErr;
}

int RunLocateStdNamesDialog(CNameDatabase* database) {
    if (!database) return paramErr;
    WindowRef window = nullptr;
    OSStatus status = NewDocumentNibWindow(kLocateDocType, &window, true, database, CFSTR("StdNamesLocate"),
                                           CFSTR("StdNamesLocate"));
    if (status != noErr) return status;
    return gLocate.window ? RunAppModalLoopForWindow(gLocate.window) : OSStatus(paramErr);
}
