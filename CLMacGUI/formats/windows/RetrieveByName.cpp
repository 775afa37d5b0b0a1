/*
 * Runs a modal dialog that lists compound names matching a search field and retrieves the chosen
 * one into a new document. Typing restarts a timer; when it fires, the field's text goes through
 * RetrieveByNameMatches and the list is rebuilt. A double click or the retrieve command passes the
 * selected entry to RetrieveByNameEntry and closes the window. The window, controls, timer and
 * database are shared in gState, whose window is null while no dialog exists.
 */
#include "CLMacGUI/formats/windows/RetrieveByName.h"

#include <algorithm>

#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/formats/NameDatabaseRetrieve.h"
#include "CLMacGUI/jobs/CalcDialogFields.h"
#include "CLMacGUI/shell/DocWindows.h"
#include "CLMacGUI/shell/ListCommands.h"
#include "CLMacGUI/shell/StandardNamesDB.h"
#include "CLMacGUI/model/Preferences.h"
#include "CLMacGUI/shell/WindowHelpers.h"
#include "platform/carbon/controls/Controls.h"
#include "platform/carbon/controls/DataBrowser.h"
#include "platform/carbon/windows/MacWindows.h"

namespace {

constexpr const char* kListedTheory = "3-21G";
constexpr DataBrowserPropertyID kNameColumn = 'CNam';
constexpr EventTimerInterval kTypingPause = 0.5;

struct RetrieveByNameState {
    WindowRef window = nullptr;
    ControlRef field = nullptr, list = nullptr, retrieveButton = nullptr;
    CNameDatabase* database = nullptr;
    EventLoopTimerRef timer = nullptr;
};
RetrieveByNameState gState;

// The item ID is the entry's own address. Entries belong to the database, so removing items from
// the list frees nothing.
CNameEntry* entryOf(DataBrowserItemID item) { return reinterpret_cast<CNameEntry*>(item); }

OSStatus itemData(ControlRef, DataBrowserItemID item, DataBrowserPropertyID property, DataBrowserItemDataRef data,
                  Boolean set) {
    if (set || property != kNameColumn || !entryOf(item)) return errDataBrowserPropertyNotSupported;
    return SetDataBrowserItemDataText(data, entryOf(item)->GetCompoundName());
}

// The list needs a strict "comes before" answer, so names that differ only in case count as equal
// and give false both ways.
Boolean itemCompare(ControlRef, DataBrowserItemID a, DataBrowserItemID b, DataBrowserPropertyID property) {
    if (property != kNameColumn) return a < b;
    return CFStringCompare(entryOf(a)->GetCompoundName(), entryOf(b)->GetCompoundName(), kCFCompareCaseInsensitive) ==
           kCFCompareLessThan;
}

std::vector<DataBrowserItemID> selection() {
    std::vector<DataBrowserItemID> items;
    // Only rows with kDataBrowserItemIsSelected are returned, so an empty result means no
    // selection.
    if (gState.list) GetDataBrowserItems(gState.list, kDataBrowserNoItem, false, kDataBrowserItemIsSelected, &items);
    return items;
}

void setRetrieveActive(bool active) {
    // While the database is busy the button is left in whatever state it has.
    if (!gState.retrieveButton || !gState.database || gState.database->busy != kDBIdle) return;
    if (active) ActivateControl(gState.retrieveButton);
    else DeactivateControl(gState.retrieveButton);
}

// The window's state and its typing pause end with it, however it closes
// (a dialog closed from its own buttons or keys never gets `closed`).
void forgetWindow() {
    // The timer has to be removed before the reset, since gState holds the only reference to it.
    if (gState.timer) RemoveEventLoopTimer(gState.timer);
    gState = RetrieveByNameState();
}

void closeWindow() {
    // The window is kept in a local, because forgetWindow clears gState before the dialog is
    // closed.
    WindowRef window = gState.window;
    forgetWindow();
    calcfields::CloseModalDialog(window);
}

void retrieve(CNameEntry* entry) {
    if (!entry) return;
    // The retrieval must start before closeWindow, which clears gState.database.
    RetrieveByNameEntry(gState.database, entry);
    closeWindow();
}

void itemNotification(ControlRef, DataBrowserItemID item, DataBrowserItemNotification message) {
    switch (message) {
    case kDataBrowserItemSelected: setRetrieveActive(true); break;
    case kDataBrowserItemDeselected:
        // The button goes off only when no row is selected any more, not when the selection merely
        // moves.
        if (selection().empty()) setRetrieveActive(false);
        break;
    case kDataBrowserItemDoubleClicked: retrieve(entryOf(item)); break;
    default: break;
    }
}

// Compares the first characters of the name without regard to case: for the query "ben", "Benzene"
// is cut to "Ben" and matches. The length test must come first, as a substring may not reach past
// the end of the name.
bool beginsWith(CFStringRef name, CFStringRef query) {
    const CFIndex n = CFStringGetLength(query);
    if (CFStringGetLength(name) < n) return false;
    CFStringRef start = CFStringCreateWithSubstring(nullptr, name, CFRangeMake(0, n));
    const bool same = CFStringCompare(start, query, kCFCompareCaseInsensitive) == kCFCompareEqualTo;
    CFRelease(start);
    return same;
}

// Rebuilds the list for the query; a null or empty query skips the scrolling at the end. Without
// matches the list is left empty.
void refill(CFStringRef query) {
    if (!gState.list) return;
    RemoveDataBrowserItems(gState.list, kDataBrowserNoItem, 0, nullptr, 0);
    std::vector<CNameEntry*> matches = RetrieveByNameMatches(gState.database, query);
    if (matches.empty()) return;
    std::vector<DataBrowserItemID> rows;
    for (CNameEntry* entry : matches) rows.push_back(reinterpret_cast<DataBrowserItemID>(entry));
    AddDataBrowserItems(gState.list, kDataBrowserNoItem, UInt32(rows.size()), rows.data(), kNameColumn);
    // Sorting comes before the search below, which goes by the listed order.
    SortDataBrowserContainer(gState.list, kDataBrowserNoItem, true);
    SetDataBrowserScrollPosition(gState.list, 0, 0);
    if (!query || CFStringGetLength(query) == 0) return;
    // The last listed name that begins with the query is brought into view.
    std::vector<DataBrowserItemID> listed;
    GetDataBrowserItems(gState.list, kDataBrowserNoItem, false, kDataBrowserItemAnyState, &listed);
    // The walk runs from the end, so the first hit is the last such name: with Ethane, Ethene and
    // Methane listed, "eth" skips Methane and reveals Ethene.
    for (auto it = listed.rbegin(); it != listed.rend(); ++it)
        if (beginsWith(entryOf(*it)->GetCompoundName(), query)) {
            RevealDataBrowserItem(gState.list, *it, kNameColumn, true);
            break;
        }
}

// The string obtained from the field is owned here and released once refill is done with it.
// Without a field or text, refill gets null.
void refillFromField() {
    CFStringRef text = nullptr;
    if (gState.field) GetControlData(gState.field, 0, kControlEditTextCFStringTag, sizeof text, &text, nullptr);
    refill(text);
    if (text) CFRelease(text);
}

void typingPaused(EventLoopTimerRef, void*) {
    if (gState.window) refillFromField();
}

OSStatus fieldTyping(EventHandlerCallRef next, EventRef event, void*) {
    // The field handles the key first, so its text already includes the new character when the
    // pause ends.
    OSStatus status = CallNextEventHandler(next, event);
    // Each key puts the refill off to half a second from now: keys at 0.0 and 0.3 seconds lead to
    // a single refill at 0.8.
    if (gState.timer) SetEventLoopTimerNextFireTime(gState.timer, kTypingPause);
    return status;
}

OSStatus windowCommand(EventHandlerCallRef, EventRef event, void*) {
    HICommand command;
    if (GetEventParameter(event, kEventParamDirectObject, typeHICommand, nullptr, sizeof command, nullptr, &command) !=
        noErr)
        return eventNotHandledErr;
    switch (command.commandID) {
    case 'RNam': {
        // With nothing selected the command does nothing and the dialog stays open, but it still
        // counts as handled.
        std::vector<DataBrowserItemID> chosen = selection();
        if (!chosen.empty()) retrieve(entryOf(chosen.front()));
        return noErr;
    }
    case 'not!': closeWindow(); return noErr;
    default: return eventNotHandledErr;
    }
}

// Starts from a clean gState and sets the window first, which is how RunRetrieveByName knows that
// the set-up ran. The callbacks must be in place before the first refill, as the list asks them
// for names and order.
OSStatus setUp(_DocInfo* doc, WindowRef window) {
    gState = RetrieveByNameState();
    gState.window = window;
    gState.database = GetStandardNamesDB();
    gState.field = GetControlByRefID(window, 1000);
    gState.list = GetControlByRefID(window, 1001);
    gState.retrieveButton = GetControlByRefID(window, 1003);
    if (gState.list) {
        DataBrowserCallbacks callbacks;
        callbacks.version = kDataBrowserLatestCallbacks;
        InitDataBrowserCallbacks(&callbacks);
        callbacks.itemDataCallback = itemData;
        callbacks.itemCompareCallback = itemCompare;
        callbacks.itemNotificationCallback = itemNotification;
        SetDataBrowserCallbacks(gState.list, &callbacks);
        SetDataBrowserSortProperty(gState.list, kNameColumn);
        Rect r;
        GetControlBounds(gState.list, &r);
        // Leaves 25 pixels of the list's width free: a list 300 wide gets a column of 275.
        SetDataBrowserTableViewNamedColumnWidth(gState.list, kNameColumn, UInt16(r.right - r.left - 15 - 10));
    }
    // The timer is created asleep, with an endless first delay, and runs only after fieldTyping
    // sets a fire time.
    InstallEventLoopTimer(GetMainEventLoop(), kEventDurationForever, 0, NewEventLoopTimerUPP(typingPaused), nullptr,
                          &gState.timer);
    // Keys come to the search field (the keyboard focus) as raw key events
    // or as text input, as the keyboard gives them; either restarts the
    // pause before the list is refilled.
    EventTypeSpec typing[] = {{kEventClassTextInput, kEventTextInputUnicodeForKeyEvent},
                              {kEventClassKeyboard, kEventRawKeyDown}};
    EventTypeSpec command = {kEventClassCommand, kEventCommandProcess};
    OSStatus status = noErr;
    if (gState.field)
        status = InstallControlEventHandler(gState.field, NewEHUPP(doc, fieldTyping), 2, typing, doc, nullptr);
    if (status == noErr)
        status = InstallWindowEventHandler(window, NewEHUPP(doc, windowCommand), 1, &command, doc, nullptr);
    // The first filling has no query; the button is switched off after it, so the dialog opens
    // with nothing to retrieve.
    refill(nullptr);
    if (gState.retrieveButton) DeactivateControl(gState.retrieveButton);
    SetUserFocusWindow(window);
    if (gState.field) SetKeyboardFocus(window, gState.field, kControlFocusNextPart);
    return status;
}

OSStatus closed(_DocInfo* doc, WindowRef) {
    // Works even if closeWindow has already cleared the state, because a null timer is skipped.
    forgetWindow();
    return DisposeDocument(&doc);
}

}  // namespace

// Sizes the array by the number of entries of the theory, lets the database write matches into it,
// then cuts it to the number found. With 1000 entries and 12 matches, 12 pointers remain; a
// negative count gives an empty list. Counting and matching must use the same theory, or the array
// could be too small.
std::vector<CNameEntry*> RetrieveByNameMatches(CNameDatabase* database, CFStringRef query) {
    std::vector<CNameEntry*> out;
    if (!database) return out;
    const int room = database->GetNumEntriesforTheory(kListedTheory);
    if (room <= 0) return out;
    out.resize(size_t(room));
    const int n = database->FastAddChemNameMatchesToEntryArray(out.data(), query, kListedTheory);
    out.resize(size_t(std::max(n, 0)));
    return out;
}

// Opens a new list document and starts the retrieval into it. The result tells only whether that
// start worked, since the structure arrives later.
OSStatus RetrieveByNameEntry(CNameDatabase* database, CNameEntry* entry) {
    if (!database || !entry) return paramErr;
    _DocInfo* doc = nullptr;
    OSStatus status = MenuNewListDocument(&doc, nullptr);
    if (status != noErr) return status;
    // The new document is named after the compound, as its molecule will be.
    char name[1025] = "";
    // An empty name, or one that does not fit the buffer, leaves the document's own name in place.
    if (CFStringGetCString(entry->GetCompoundName(), name, sizeof name, kCFStringEncodingUTF8) && name[0])
        MoleculeListCopyName(ListOfDocument(doc), name);
    char expert[kMainPrefStringSize];
    GetMainPrefString(expert, "no", "ExpertMode");
    // The retrieve thread builds it; its events put it into the new list.
    return DatabaseRetrieveStart(database, {entry}, ListOfDocument(doc), 0, expert[0] == 'y');
}

// Removes the items while their entries still exist. With the database null, later typing finds no
// matches, so the list stays empty even if the dialog is still open.
void RetrieveByNameDatabaseGone() {
    if (!gState.window) return;
    if (gState.list) RemoveDataBrowserItems(gState.list, kDataBrowserNoItem, 0, nullptr, 0);
    if (gState.retrieveButton) DeactivateControl(gState.retrieveButton);
    gState.database = nullptr;
}

OSStatus RetrieveByNameInitDocument(_DocInfo* doc, const void*) {
    doc->setUp = setUp;
    doc->closed = closed;
    return noErr;
}

OSStatus RunRetrieveByName() {
    // A second call while the dialog is open returns at once instead of starting a nested modal
    // loop.
    if (gState.window) return noErr;
    WindowRef window = nullptr;
    OSStatus status = NewDocumentNibWindow(kRetrieveByNameDocType, &window, true, nullptr, CFSTR("RetrieveByName"),
                                           CFSTR("RetrieveByName"));
    if (status != noErr) return status;
    return gState.window ? RunAppModalLoopForWindow(gState.window) : OSStatus(paramErr);
}
