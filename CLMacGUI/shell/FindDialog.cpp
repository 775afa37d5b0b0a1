// The search context and the text search of output windows.
#include "CLMacGUI/shell/FindDialog.h"
#include "CLMacGUI/sheet/windows/SheetWindow.h"

#include <strings.h>

#include <string>
#include <vector>

#include "CLMacGUI/shell/Alerts.h"
#include "CLMacGUI/shell/DocWindows.h"
#include "CLMacGUI/model/Preferences.h"
#include "platform/carbon/controls/Controls.h"
#include "platform/carbon/mlte/MLTE.h"
#include "CLMacGUI/shell/WindowHelpers.h"

// Searches the text of output windows and the cells of spreadsheet windows through one shared
// record, which carries the target window, the search text, the position reached and the last
// status from one search to the next. The dialog's Find command fills the record from the top of
// the target and starts the search; find next reuses it, after FindDialogCanFindNext has pointed
// it at the window in question. Both paths meet in FindDialogFindNext, which picks the search by
// document type. The dialog is a single window held in gFindDialog, and its handlers reach their
// controls through that global.
FindContextRec gFindContext = {};

namespace {

constexpr OSType kCreator = OVFourCC('O', 'v', 'P', 'r');

bool IsSearchable(const _DocInfo* doc) { return doc && (doc->type == 'Outp' || doc->type == 'Sprd'); }

// Letter case in the stored value does not matter: "YES" gives 1, while "no" or other text gives
// 0.
void ReadIgnoreCase() {
    char text[kMainPrefStringSize];
    GetMainPrefString(text, "", "IgnoreCaseForFind");
    if (!text[0]) {
        SetMainPrefString("yes", "IgnoreCaseForFind");
        snprintf(text, sizeof text, "yes");
    }
    gFindContext.ignoreCase = strcasecmp(text, "yes") == 0 ? 1 : 0;
}

// ------------------------------------------------------------ the dialog

WindowRef gFindDialog = nullptr;

void ShowNotFound(bool shown) {
    if (ControlRef c = GetControlByRefID(gFindDialog, kFindNotFoundText)) SetControlVisibility(c, shown, true);
}

// The global is cleared before the window goes, so a second call finds null and returns.
void CloseFindDialog() {
    WindowRef window = gFindDialog;
    if (!window) return;
    gFindDialog = nullptr;
    // The modal loop has to be ended while the window still exists; otherwise RunFindDialog would
    // stay in a loop for a disposed window.
    if (OVCurrentModalWindow() == window) QuitAppModalLoopForWindow(window);
    DisposeDocumentWindow(window);
}

OSStatus FindDialogCommand(EventHandlerCallRef, EventRef event, void* data) {
    HICommand command;
    if (GetEventParameter(event, kEventParamDirectObject, typeHICommand, nullptr, sizeof command, nullptr, &command) !=
        noErr)
        return eventNotHandledErr;
    // This is the dialog's own record; its data field holds the window to search, noted before the
    // dialog took the focus.
    auto* doc = static_cast<_DocInfo*>(data);
    switch (command.commandID) {
    case 'Find': {
        CFStringRef text = nullptr;
        if (ControlRef field = GetControlByRefID(gFindDialog, kFindTextField))
            GetControlData(field, 0, kControlEditTextCFStringTag, sizeof text, &text, nullptr);
        if (gFindContext.searchText) CFRelease(gFindContext.searchText);
        gFindContext.searchText = text;  // the copy GetControlData made
        gFindContext.target = static_cast<WindowRef>(doc->data);
        gFindContext.targetDoc = GetWindowDocument(gFindContext.target);
        gFindContext.startOffset = 0;
        gFindContext.row = gFindContext.column = 0;
        // FindDialogFindNext can return without setting a status, so the test below must not see
        // the one left by an earlier search.
        gFindContext.status = 0;
        FindDialogFindNext();
        if (gFindContext.status != 0) ShowNotFound(true);
        else CloseFindDialog();
        return noErr;
    }
    case 'not!': CloseFindDialog(); return noErr;
    // The choice is stored at once, so it outlasts a cancelled dialog. The not-found text goes
    // because it belonged to a search with the other setting.
    case 'Icas': {
        ControlRef box = GetControlByRefID(gFindDialog, kFindIgnoreCaseBox);
        gFindContext.ignoreCase = box && GetControl32BitValue(box) ? 1 : 0;
        SetMainPrefString(gFindContext.ignoreCase ? "yes" : "no", "IgnoreCaseForFind");
        ShowNotFound(false);
        SyncMainPrefs();
        return noErr;
    }
    default: return eventNotHandledErr;
    }
}

// Typing in the search field hides the not-found text.
OSStatus FindDialogTyping(EventHandlerCallRef next, EventRef event, void*) {
    ShowNotFound(false);
    // Passing the event on lets the field still receive the typed text.
    return CallNextEventHandler(next, event);
}

OSStatus FindDialogSetup(_DocInfo* doc, WindowRef window) {
    // Must come first, since ShowNotFound looks up its control through this global.
    gFindDialog = window;
    ShowNotFound(false);
    ReadIgnoreCase();
    if (ControlRef box = GetControlByRefID(window, kFindIgnoreCaseBox))
        SetControl32BitValue(box, gFindContext.ignoreCase);
    SetUserFocusWindow(window);
    if (ControlRef field = GetControlByRefID(window, kFindTextField))
        SetKeyboardFocus(window, field, kControlFocusNextPart);
    EventTypeSpec command = {kEventClassCommand, kEventCommandProcess};
    EventTypeSpec typing = {kEventClassTextInput, kEventTextInputUnicodeForKeyEvent};
    OSStatus status = InstallWindowEventHandler(window, NewEHUPP(doc, FindDialogCommand), 1, &command, doc, nullptr);
    if (status == noErr)
        status = InstallWindowEventHandler(window, NewEHUPP(doc, FindDialogTyping), 1, &typing, doc, nullptr);
    return status;
}

OSStatus FindDialogClosed(_DocInfo* doc, WindowRef) {
    gFindDialog = nullptr;
    // Disposes through the address of the local parameter, so the caller's own pointer is not
    // changed.
    return DisposeDocument(&doc);
}

}  // namespace

// Null clears the search text, which makes FindDialogCanFindNext answer false. Target, position
// and status stay as they were.
void FindSetSearchText(CFStringRef text) {
    if (gFindContext.searchText) CFRelease(gFindContext.searchText);
    gFindContext.searchText = text ? CFStringCreateCopy(nullptr, text) : nullptr;
    ReadIgnoreCase();
}

bool FindDialogCanFind() { return IsSearchable(GetWindowDocument(GetUserFocusWindow())); }

// Not a pure query: it updates the shared target and position. The same window keeps its position,
// so the search goes on behind the last hit.
bool FindDialogCanFindNext(WindowRef window) {
    if (!FindDialogCanFind()) return false;
    if (window != gFindContext.target) {
        gFindContext.row = gFindContext.column = 0;
        gFindContext.startOffset = 0;
        gFindContext.target = window;
    }
    // Read again each time: a closed target's record must not be used.
    gFindContext.targetDoc = GetWindowDocument(window);
    // A nonzero status turns find next off; the dialog's Find command sets it back to 0.
    return gFindContext.targetDoc && gFindContext.searchText && gFindContext.status == 0;
}

OSStatus FindDialogFindNext() {
    // The target may have been closed since the last search, so it is checked before its record is
    // fetched.
    if (!gFindContext.target || !OVIsLiveWindow(gFindContext.target)) return 0;
    _DocInfo* doc = gFindContext.targetDoc = GetWindowDocument(gFindContext.target);
    if (!doc) return 0;
    if (doc->type == 'Outp') return gFindContext.status = int16_t(OutputWinFind(&gFindContext));
    if (doc->type == 'Sprd') return gFindContext.status = int16_t(SpreadsheetFindString(&gFindContext));
    return 0;
}

OSStatus OutputWinFind(FindContextRec* context) {
    if (!context || !context->target || !context->searchText) return paramErr;
    TXNObject text = nullptr;
    if (GetWindowProperty(context->target, kCreator, kTextObjectTag, sizeof text, nullptr, &text) != noErr || !text)
        return paramErr;
    CFIndex length = CFStringGetLength(context->searchText);
    std::vector<UniChar> needle(size_t(length) + 1, 0);  // twice the length plus 2 bytes
    CFStringGetCharacters(context->searchText, CFRangeMake(0, length), needle.data());
    // The match length is in bytes without the terminator: "abc" is 3 units, so 6.
    TXNMatchTextRecord match = {needle.data(), SInt32(length * 2), 0};
    TXNOffset start = 0, end = 0;
    OSStatus status = TXNFind(text, &match, kTXNUnicodeTextData, context->ignoreCase ? TXNMatchOptions(kTXNIgnoreCaseMask) : TXNMatchOptions(0),
                              TXNOffset(context->startOffset), kTXNEndOffset, nullptr, 0, &start, &end);
    // A miss answers noErr: it beeps, and the next search starts at the top
    // (find next stays available, so searching wraps around).
    if (status != noErr || start == kTXNUseCurrentSelection) {
        OVringbell();
        context->startOffset = 0;
        return status;
    }
    // Reached on a hit; after a miss these two still describe the previous match.
    context->matchStart = int32_t(start);
    context->matchEnd = int32_t(end);
    status = TXNSetSelection(text, start, end);
    TXNShowSelection(text, false);
    // The next search starts behind this match, so hits do not overlap: "aa" in "aaaa" is found at
    // 0 to 2, then at 2 to 4.
    context->startOffset = int32_t(end);
    return status;
}

// Runs before FindDialogSetup, which it installs. The order matters: setup moves the user focus to
// the dialog, and the window to search could no longer be read from it.
OSStatus FindDialogInitDocument(_DocInfo* doc, const void*) {
    doc->setUp = FindDialogSetup;
    doc->closed = FindDialogClosed;
    WindowRef focus = GetUserFocusWindow();
    doc->data = IsSearchable(GetWindowDocument(focus)) ? focus : nullptr;
    return noErr;
}

WindowRef OpenFindDialog() {
    if (gFindDialog) return gFindDialog;
    WindowRef window = nullptr;
    if (NewDocumentNibWindow('Find', &window, true, nullptr, CFSTR("FindDialog"), CFSTR("Find")) != noErr) return nullptr;
    // Returns the global that FindDialogSetup filled, not the local result.
    return gFindDialog;
}

// Blocks until CloseFindDialog quits the loop; paramErr when there is no dialog to run.
OSStatus RunFindDialog() {
    WindowRef window = OpenFindDialog();
    return window ? RunAppModalLoopForWindow(window) : OSStatus(paramErr);
}
