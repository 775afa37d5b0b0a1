/*
 * Runs the one window that searches the name database, lists the hits and retrieves the chosen
 * ones. Commands enter at DBBrowserCommand, which starts or stops the database's work and switches
 * the controls to their running look. Progress, hits and endings come back as events through
 * DBBrowserHandleSearchEvents, whose handlers fill the table and bring the controls back to rest.
 * Both sides share gBrowser, which browserSetup fills when the window is made and browserClosed
 * empties. The close box only hides the window, so its hits are still there when it is shown
 * again.
 */
#include "CLMacGUI/formats/windows/DBBrowser.h"

#include <algorithm>
#include <cstdio>

#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/formats/NameDatabaseRetrieve.h"
#include "CLMacGUI/formats/windows/DBBrowserView.h"
#include "CLMacGUI/formats/windows/DBHitTable.h"
#include "CLMacGUI/formats/windows/DBOptions.h"
#include "CLMacGUI/jobs/JobRun.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/shell/Alerts.h"
#include "CLMacGUI/shell/App.h"
#include "CLMacGUI/shell/DocWindows.h"
#include "CLMacGUI/shell/ListCommands.h"
#include "CLMacGUI/shell/Modes.h"
#include "CLMacGUI/shell/StandardNamesDB.h"
#include "CLMacGUI/model/Preferences.h"
#include "CLMacGUI/shell/StatusBar.h"
#include "CLMacGUI/shell/WindowHelpers.h"
#include "platform/carbon/controls/Controls.h"
#include "platform/carbon/qd/QDCanvas.h"
#include "platform/carbon/windows/MacWindows.h"
#include "platform/presenter/ScreenReport.h"

namespace {

// GetControlByRefID finds the window's controls by these IDs, so they have to agree with the nib;
// a number the nib lacks gives a null control.
enum : SInt32 {
    kPlaceholder = 1000,
    kProgress = 1001,
    kHitCount = 1002,
    kNameText = 1003,
    kSearchButton = 1004,
    kRetrieveButton = 1005,
    kStopButton = 1006,
    kStatusText = 1008,
    kHitTable = 1010,
};

// State of the single browser window. Control pointers are null where the nib lacks the control,
// so test them before use. A window pointer that is not null is the sign that the browser has been
// made.
struct DBBrowserState {
    WindowRef window = nullptr;
    ControlRef hitTable = nullptr;
    _MoleculeList* browserList = nullptr;  // display, work and query molecules of the search
    _DocInfo* listDoc = nullptr;
    // Borrowed from GetStandardNamesDB and fetched again at each showing and each command;
    // DBBrowserDatabaseGone sets it to null.
    CNameDatabase* database = nullptr;
    CNameEntry* shownEntry = nullptr;
    ControlRef progress = nullptr, hitCount = nullptr, nameText = nullptr;
    ControlRef retrieveButton = nullptr, searchButton = nullptr, stopButton = nullptr, statusText = nullptr;
};
DBBrowserState gBrowser;

// The control is given the address of the CFStringRef, not the characters, hence the size of a
// pointer. Drawing at once spares the new text the wait for the next window update.
void setText(ControlRef control, const char* text) {
    if (!control) return;
    CFStringRef s = CFStringCreateWithCString(nullptr, text, kCFStringEncodingUTF8);
    SetControlData(control, 0, kControlStaticTextCFStringTag, sizeof s, &s);
    CFRelease(s);
    Draw1Control(control);
}

void setVisible(ControlRef control, bool shown) {
    if (control) SetControlVisibility(control, shown, true);
}

void showProgressAt(SInt32 value) {
    if (!gBrowser.progress) return;
    SetControl32BitValue(gBrowser.progress, value);
    Draw1Control(gBrowser.progress);
}

// The browser's own list: molecule 1 shows the hit, 2 is the search's work
// molecule and 3 its prepared query. It lives in the pools of the
// browser's view, which the browser frees, so it outlives no window and no
// window outlives it, whatever order they close in. It has no document:
// it is not the person's, and quitting does not ask about it.
_MoleculeList* browserList() {
    if (gBrowser.browserList) return gBrowser.browserList;
    _MoleculeList* list = nullptr;
    // The pools come from the window's GL view, so without that view there is no list, and the
    // search command only rings the bell.
    DBEntryView* view = DBBrowserEntryView();
    MolEntityPools* pools = view->glx ? view->glx->pools : nullptr;
    if (!pools || addMoleculeList(&list, nullptr, pools) != 0) return nullptr;
    // Indices 0 to 3 are made, so the numbers above are array indices: DBBrowserShowEntry reads
    // molecules[1].
    for (int i = 0; i < 4; ++i)
        if (!CreateMoleculeForList(list, pools)) {
            // All or nothing: a list with fewer than four molecules is never stored in gBrowser,
            // so later code may index it without checking its count.
            disposeMoleculeList(list, pools);
            return nullptr;
        }
    return gBrowser.browserList = list;
}

// Works out the frames from the window's present size. A Rect runs top, left, bottom, right. In a
// window 800 wide and 500 high the view ends at x = 800 * 0.4 + 20 = 340 and y = 420; the table
// spans x 348 to 780 and ends at y 396; the hit count below it lies between y 404 and 420, level
// with the view's lower edge.
void layout() {
    WindowRef w = gBrowser.window;
    Rect port;
    GetWindowPortBounds(w, &port);
    const int width = port.right - port.left, height = port.bottom - port.top;
    Rect view = {12, 12, 0, 0};
    // Only the placeholder's top left corner matters, since right and bottom are computed next;
    // 12, 12 serves if there is no placeholder.
    if (ControlRef placeholder = GetControlByRefID(w, kPlaceholder)) GetControlBounds(placeholder, &view);
    view.right = SInt16(width * 0.4 + 20);
    view.bottom = SInt16(height - 80);
    if (ControlRef placeholder = GetControlByRefID(w, kPlaceholder)) SetControlBounds(placeholder, &view);
    DBBrowserViewSetBounds(&view);
    Rect r;
    // The name keeps its own height and starts 8 below the view, at y 428 in the example.
    if (gBrowser.nameText) {
        GetControlBounds(gBrowser.nameText, &r);
        const int h = r.bottom - r.top;
        r = {SInt16(view.bottom + 8), view.left, SInt16(view.bottom + 8 + h), view.right};
        SetControlBounds(gBrowser.nameText, &r);
    }
    Rect table = {view.top, SInt16(view.right + 8), SInt16(view.bottom - 24), SInt16(width - 20)};
    if (gBrowser.hitTable) {
        SetControlBounds(gBrowser.hitTable, &table);
        DBBrowserDBTableSetColWidths(gBrowser.hitTable);
    }
    // The width of 92 is a fallback; an existing control keeps the width it has.
    Rect count = {SInt16(table.bottom + 8), table.left, SInt16(table.bottom + 24), SInt16(table.left + 92)};
    if (gBrowser.hitCount) {
        GetControlBounds(gBrowser.hitCount, &r);
        count.right = SInt16(table.left + (r.right - r.left));
        SetControlBounds(gBrowser.hitCount, &count);
    }
    // Progress bar and status text share this rectangle because they take turns: starting a search
    // or a retrieve hides the text, and searchDone hides the bar before it shows the text.
    Rect status = {count.top, SInt16(count.right + 8), count.bottom, SInt16(width - 20)};
    if (gBrowser.progress) SetControlBounds(gBrowser.progress, &status);
    if (gBrowser.statusText) SetControlBounds(gBrowser.statusText, &status);
    // The buttons keep their distance from the bottom right corner.
    const SInt32 buttons[] = {kSearchButton, kRetrieveButton, kStopButton, 1007};
    // Height is kept and only top and bottom are rewritten: in a window 500 high, a button 20 high
    // lies between y 464 and 484.
    for (SInt32 id : buttons) {
        ControlRef b = GetControlByRefID(w, id);
        if (!b) continue;
        GetControlBounds(b, &r);
        const int h = r.bottom - r.top;
        r.top = SInt16(height - 16 - h);
        r.bottom = SInt16(height - 16);
        SetControlBounds(b, &r);
    }
}

OSStatus browserCommand(EventHandlerCallRef, EventRef event, void*) {
    HICommand command;
    if (GetEventParameter(event, kEventParamDirectObject, typeHICommand, nullptr, sizeof command, nullptr, &command) !=
        noErr)
        return eventNotHandledErr;
    // For a command the browser does not know this returns eventNotHandledErr, which lets the
    // event travel on to other handlers.
    return DBBrowserCommand(command.commandID);
}

OSStatus browserWindowEvent(EventHandlerCallRef next, EventRef event, void*) {
    switch (GetEventKind(event)) {
    case kEventWindowClose:
        // The place is saved before hiding. Returning noErr without calling the next handler keeps
        // the standard handler from disposing of the window, so ShowDBBrowser can later show the
        // same one with its hits.
        WriteWindowPosPrefs(kDBBrowserDocType, gBrowser.window);
        HideWindow(gBrowser.window);
        // Search mode ends together with its window; closing the browser in another mode leaves
        // that mode alone.
        if (GetCurrentMode() == 'SrDB') switchMainMode('View');
        return noErr;
    // The tumbling timer is tied to visibility, so a hidden window costs no redrawing.
    case kEventWindowShown: DBBrowserViewTumbleTimer(true); return CallNextEventHandler(next, event);
    case kEventWindowHidden: DBBrowserViewTumbleTimer(false); return CallNextEventHandler(next, event);
    case kEventWindowBoundsChanged: layout(); return CallNextEventHandler(next, event);
    case kEventWindowGetMinimumSize: {
        // A Point holds the vertical value first: at least 200 high and 488 wide.
        Point size = {200, 488};
        SetEventParameter(event, kEventParamDimensions, typeQDPoint, sizeof size, &size);
        return noErr;
    }
    default: return CallNextEventHandler(next, event);
    }
}

// Without a saved place the browser goes to the screen's lower right
// corner, where it leaves the middle of the main view free for picking the
// query's free valences.
void placeWithoutSavedPosition(WindowRef window) {
    Rect saved, screen, content;
    if (ReadWindowPosPrefs(kDBBrowserDocType, &saved)) return;
    if (GetAvailableWindowPositioningBounds(GetMainDevice(), &screen) != noErr) return;
    GetWindowBounds(window, kWindowContentRgn, &content);
    const int width = content.right - content.left, height = content.bottom - content.top;
    // With the screen's right edge at 1440, a window 600 wide starts at 1440 - 600 - 4 = 836. The
    // max keeps the top left corner on the screen when the window is larger than the screen.
    MoveWindow(window, SInt16(std::max<int>(screen.left, screen.right - width - 4)),
               SInt16(std::max<int>(screen.top, screen.bottom - height - 4)), false);
}

// Reached through doc->setUp. The order counts: gBrowser must hold the window and controls before
// layout reads them, and the GL view must exist before layout can give it bounds.
OSStatus browserSetup(_DocInfo* doc, WindowRef window) {
    placeWithoutSavedPosition(window);
    // It belongs to the main window's search mode: a click in the main view
    // (picking the query's free valences) must not bury its close box.
    OVSetWindowUnderPalettes(window, true);
    // Starting from defaults keeps pointers of an earlier window from surviving into this one.
    gBrowser = DBBrowserState();
    gBrowser.window = window;
    gBrowser.database = GetStandardNamesDB();
    gBrowser.progress = GetControlByRefID(window, kProgress);
    gBrowser.hitCount = GetControlByRefID(window, kHitCount);
    gBrowser.nameText = GetControlByRefID(window, kNameText);
    gBrowser.searchButton = GetControlByRefID(window, kSearchButton);
    gBrowser.retrieveButton = GetControlByRefID(window, kRetrieveButton);
    gBrowser.stopButton = GetControlByRefID(window, kStopButton);
    gBrowser.statusText = GetControlByRefID(window, kStatusText);
    gBrowser.hitTable = GetControlByRefID(window, kHitTable);
    if (gBrowser.hitTable) DBBrowserDBTableSetup(gBrowser.hitTable);
    // Fails with paramErr if the nib has no placeholder, because the view takes its frame from it.
    OSStatus status = DBBrowserViewCreate(window, GetControlByRefID(window, kPlaceholder));
    if (status != noErr) return status;
    setText(gBrowser.nameText, "");
    // Called by hand, as the handler that lays out on a change of bounds is installed only further
    // down.
    layout();
    // Nothing is selected yet; DBBrowserUserCanRetrieve enables the button later.
    if (gBrowser.retrieveButton) DisableControl(gBrowser.retrieveButton);
    EventTypeSpec command = {kEventClassCommand, kEventCommandProcess};
    EventTypeSpec windowKinds[] = {{kEventClassWindow, kEventWindowClose},
                                   {kEventClassWindow, kEventWindowShown},
                                   {kEventClassWindow, kEventWindowHidden},
                                   {kEventClassWindow, kEventWindowBoundsChanged},
                                   {kEventClassWindow, kEventWindowGetMinimumSize}};
    status = InstallWindowEventHandler(window, NewEHUPP(doc, browserCommand), 1, &command, doc, nullptr);
    if (status == noErr)
        status = InstallWindowEventHandler(window, NewEHUPP(doc, browserWindowEvent), std::size(windowKinds),
                                           windowKinds, doc, nullptr);
    return status;
}

// The list goes with the browser; a search still reading its query
// molecules is ended first.
void disposeBrowserList() {
    _MoleculeList* list = gBrowser.browserList;
    if (!list) return;
    // Cleared first, so that nothing run by EndSearch can reach the list through gBrowser while it
    // is being taken down.
    gBrowser.browserList = nullptr;
    if (CNameDatabase* database = GetStandardNamesDB()) database->EndSearch();
    disposeMoleculeList(list, list->pools);
}

// Takes things down in order: the table's rows, then the list while the view that lent it its
// pools still stands, then the view. gBrowser is reset only after that, because the earlier steps
// read it.
OSStatus browserClosed(_DocInfo* doc, WindowRef) {
    if (gBrowser.hitTable) RemoveDataBrowserItems(gBrowser.hitTable, kDataBrowserNoItem, 0, nullptr, 0);
    disposeBrowserList();
    DBBrowserViewDispose();
    gBrowser = DBBrowserState();
    return DisposeDocument(&doc);
}

// Where retrieved hits go: the current document, or a new list document.
_MoleculeList* retrieveDestination(int* toCurrent) {
    *toCurrent = DBOptionsRetrieveDestination();
    _MoleculeView* view = GetCurrentMoleculeView();
    // If a running job holds the current list, the result is null and the retrieve is dropped, not
    // diverted into a new document. The flag tells which way was really taken: it falls back to 0
    // when the option asks for the current document but there is none.
    if (*toCurrent && view && view->list) return RefuseListChangeWhileJobRuns(view->list) ? nullptr : view->list;
    *toCurrent = 0;
    _DocInfo* doc = nullptr;
    if (MenuNewListDocument(&doc, nullptr) != 0) return nullptr;
    return ListOfDocument(doc);
}

OSStatus readParam(EventRef event, EventParamName name, EventParamType type, UInt32 size, void* out) {
    return GetEventParameter(event, name, type, nullptr, size, nullptr, out);
}

void makeCurrent(_Molecule* molecule) {
    if (!molecule || !molecule->view) return;
    ShowArrivedMolecule(molecule);
    // The mode's set-up again, for the molecule now current.
    switchMainMode(GetCurrentMode());
}

// Puts the controls back as they stood before the retrieve, then tidies the destination and makes
// the last molecule current.
OSStatus retrieveDone(EventRef event) {
    SInt32 count = 0;
    DatabaseRetrieveRequest* request = nullptr;
    OSStatus status = readParam(event, kEventParamRecord, typeSInt32, sizeof count, &count);
    if (status == noErr) status = readParam(event, kEventParamRetrieveRequest, typeVoidPtr, sizeof request, &request);
    if (status != noErr) return status;
    showProgressAt(count);
    setVisible(gBrowser.progress, false);
    setVisible(gBrowser.retrieveButton, true);
    setVisible(gBrowser.stopButton, false);
    if (gBrowser.searchButton) EnableControl(gBrowser.searchButton);
    if (request) {
        _MoleculeList* list = request->destination;
        // A new document starts with one empty molecule: the hits replace it.
        if (!request->toCurrentDocument && list && list->count > 1 && list->molecules[0]->main &&
            list->molecules[0]->main->centreCount == 0)
            MoleculeListDiscardEmptyMolecule(list->molecules[0], list);
        // The count is read again here because the discard above may have changed it.
        if (list && list->count > 0) makeCurrent(list->molecules[list->count - 1]);
    }
    // Comes last, since the destination is read from the request until this point.
    DatabaseRetrieveFinish(request);
    OVReportState("database.retrieve", "ended " + std::to_string(count));
    return noErr;
}

OSStatus retrieveProgress(EventRef event) {
    SInt32 index = 0;
    DatabaseRetrieveRequest* request = nullptr;
    OSStatus status = readParam(event, kEventParamRecord, typeSInt32, sizeof index, &index);
    if (status == noErr) status = readParam(event, kEventParamRetrieveRequest, typeVoidPtr, sizeof request, &request);
    if (status != noErr) return status;
    // The index counts from 0, so the third hit arrives as 2 and moves the bar to 3.
    DatabaseRetrieveTakeMolecule(request, index);
    showProgressAt(index + 1);
    return noErr;
}

// Does not ask currentRequest, unlike the hit and progress handlers: after a stop the request
// number is out of date, yet the end of the search must still bring back the search button.
OSStatus searchDone(EventRef event) {
    SInt32 count = 0;
    OSStatus result = 0;
    OSStatus status = readParam(event, kEventParamRecord, typeSInt32, sizeof count, &count);
    if (status == noErr) status = readParam(event, kEventParamStatus, kTypeOSStatus, sizeof result, &result);
    if (status != noErr) return status;
    showProgressAt(count);
    setVisible(gBrowser.progress, false);
    char message[64];
    // -128 is the system's code for a cancel by the user. Other numbers are padded to five places,
    // so -50 is shown with two spaces before it.
    if (result == 0) snprintf(message, sizeof message, "Search completed.");
    else if (result == -128) snprintf(message, sizeof message, "Search canceled at your request.");
    else snprintf(message, sizeof message, "Search returned error [%5d].", int(result));
    setText(gBrowser.statusText, message);
    setVisible(gBrowser.statusText, true);
    setVisible(gBrowser.searchButton, true);
    setVisible(gBrowser.stopButton, false);
    // The window may have been closed while the search ran; the bell and the reopened window
    // announce the result.
    if (!IsDBBrowserVisible(nullptr)) {
        OVringbell();
        ShowDBBrowser();
    }
    DBBrowserDBTableSelectDefaultItem(gBrowser.hitTable);
    // What is reported is the number of rows in the table, not the event's count, which only moves
    // the bar.
    UInt32 rows = 0;
    if (gBrowser.hitTable) GetDataBrowserItemCount(gBrowser.hitTable, kDataBrowserNoItem, false, kDataBrowserItemAnyState, &rows);
    OVReportState("database.search", "ended " + std::to_string(rows));
    return noErr;
}

// Tells whether a search event belongs to the request now in force. If a search ran as number 7
// and 'not!' has raised the number to 8, events of 7 still in the queue no longer match. Without a
// database nothing matches.
bool currentRequest(EventRef event) {
    UInt32 request = 0;
    return readParam(event, kEventParamRequestNumber, typeUInt32, sizeof request, &request) == noErr &&
           gBrowser.database && request == gBrowser.database->requestNumber;
}

OSStatus hitsFound(EventRef event) {
    // An outdated event is dropped but counts as handled.
    if (!currentRequest(event)) return noErr;
    CNameDatabase* database = nullptr;
    SInt32 position = 0;
    UInt32 first = 0, count = 0;
    OSStatus status = readParam(event, kEventParamDatabase, typeVoidPtr, sizeof database, &database);
    if (status == noErr) status = readParam(event, kEventParamRecord, typeSInt32, sizeof position, &position);
    if (status == noErr) status = readParam(event, kEventParamHitStart, typeUInt32, sizeof first, &first);
    if (status == noErr) status = readParam(event, kEventParamHitCount, typeUInt32, sizeof count, &count);
    if (status != noErr) return status;
    // The event names a range: count hits beginning at first. The rows go in before the hit count
    // is refreshed, because that count is taken from the table.
    DBBrowserDBTableAddHit(gBrowser.hitTable, database, first, count);
    DBBrowserUpdateHitCount();
    showProgressAt(position);
    return noErr;
}

OSStatus searchProgress(EventRef event) {
    if (!currentRequest(event)) return noErr;
    SInt32 position = 0;
    OSStatus status = readParam(event, kEventParamRecord, typeSInt32, sizeof position, &position);
    if (status == noErr) showProgressAt(position);
    return status;
}

}  // namespace

// Only registers the callbacks; browserSetup does the work once there is a window, and
// browserClosed undoes it.
OSStatus DBBrowserInitDocument(_DocInfo* doc, const void*) {
    doc->setUp = browserSetup;
    doc->closed = browserClosed;
    return noErr;
}

OSStatus ShowDBBrowser() {
    if (!gBrowser.window) {
        WindowRef window = nullptr;
        OSStatus status = NewDocumentNibWindow(kDBBrowserDocType, &window, false, nullptr, CFSTR("DBBrowser"),
                                               CFSTR("DBBrowser"));
        if (status != noErr) return status;
        // browserSetup fills in gBrowser.window, so null here means that the set-up did not run.
        if (!gBrowser.window) return paramErr;
    }
    gBrowser.database = GetStandardNamesDB();
    // The bar's range is set at each showing, as the database may have changed since the last one;
    // without a database it is 0 to 0.
    if (gBrowser.progress) {
        SetControl32BitMinimum(gBrowser.progress, 0);
        SetControl32BitMaximum(gBrowser.progress,
                               gBrowser.database ? SInt32(gBrowser.database->clusters.size()) : 0);
        SetControl32BitValue(gBrowser.progress, 0);
    }
    ShowWindow(gBrowser.window);
    SelectWindow(gBrowser.window);
    return noErr;
}

// Pass null when only the answer matters. The window is handed out even while hidden, and is null
// if it has not been made.
bool IsDBBrowserVisible(WindowRef* window) {
    if (window) *window = gBrowser.window;
    return gBrowser.window && IsWindowVisible(gBrowser.window);
}

// Counts the table's top-level rows, so it belongs after a change to the table. Three rows give
// "Hits: 3".
void DBBrowserUpdateHitCount() {
    UInt32 rows = 0;
    if (gBrowser.hitTable) GetDataBrowserItemCount(gBrowser.hitTable, kDataBrowserNoItem, false, kDataBrowserItemAnyState, &rows);
    char text[32];
    snprintf(text, sizeof text, "Hits: %ld", long(rows));
    setText(gBrowser.hitCount, text);
}

void DBBrowserShowEntry(CNameEntry* entry) {
    gBrowser.shownEntry = entry;
    // The hit's atoms that match the search's display copy of the query
    // are marked.
    _Molecule* query = gBrowser.browserList ? gBrowser.browserList->molecules[1] : nullptr;
    // Until a search has made the list, query is null and no atom is marked.
    _Molecule* shown = DBBrowserViewShow(gBrowser.database, entry, query);
    char name[256] = "";
    // The name follows the picture: an entry for which no atoms could be built leaves both empty.
    if (shown && entry) CFStringGetCString(entry->GetCompoundName(), name, sizeof name, kCFStringEncodingUTF8);
    setText(gBrowser.nameText, name);
}

// Does nothing while a worker is busy, so a change of selection during a search cannot enable the
// button.
void DBBrowserUserCanRetrieve(int flag) {
    if (!gBrowser.retrieveButton || !gBrowser.database || gBrowser.database->busy != kDBIdle) return;
    if (flag) EnableControl(gBrowser.retrieveButton);
    else DisableControl(gBrowser.retrieveButton);
}

void DBBrowserInitializeControlsForSearch() {
    OVReportState("database.search", "running");
    // The old hits and the entry shown go before the first new hit is handled, so results of two
    // searches do not mix in the table.
    if (gBrowser.hitTable) DBBrowserDBTableClear(gBrowser.hitTable);
    DBBrowserShowEntry(nullptr);
    SelectWindow(gBrowser.window);
    setVisible(gBrowser.statusText, false);
    showProgressAt(0);
    setVisible(gBrowser.progress, true);
    Rect r;
    // The stop button takes exactly the place of the button it replaces, here the search button
    // and in a retrieve the retrieve button.
    if (gBrowser.searchButton && gBrowser.stopButton) {
        GetControlBounds(gBrowser.searchButton, &r);
        SetControlBounds(gBrowser.stopButton, &r);
    }
    setVisible(gBrowser.searchButton, false);
    setVisible(gBrowser.stopButton, true);
    // Disabled directly, because DBBrowserUserCanRetrieve ignores calls while the database is
    // busy.
    if (gBrowser.retrieveButton) DisableControl(gBrowser.retrieveButton);
}

// Counterpart of the search version, but the hits and the entry shown are kept, since the retrieve
// works on rows of that table.
void DBBrowserInitializeControlsForRetrieve() {
    OVReportState("database.retrieve", "running");
    SelectWindow(gBrowser.window);
    setVisible(gBrowser.statusText, false);
    showProgressAt(0);
    setVisible(gBrowser.progress, true);
    Rect r;
    if (gBrowser.retrieveButton && gBrowser.stopButton) {
        GetControlBounds(gBrowser.retrieveButton, &r);
        SetControlBounds(gBrowser.stopButton, &r);
    }
    setVisible(gBrowser.retrieveButton, false);
    setVisible(gBrowser.stopButton, true);
    // The search button stays in sight but disabled; retrieveDone enables it again.
    if (gBrowser.searchButton) DisableControl(gBrowser.searchButton);
}

OSStatus DBBrowserCommand(UInt32 command) {
    // Fetched anew for each command, so that a database chosen since the window was made is used.
    CNameDatabase* database = gBrowser.database = GetStandardNamesDB();
    switch (command) {
    case 'DBsr': {
        _MoleculeView* view = GetCurrentMoleculeView();
        _MoleculeList* list = browserList();
        if (!database || !view || !view->molecule || !list) {
            OVringbell();
            return noErr;
        }
        // A busy database makes the command do nothing, without the bell that a missing query
        // rings.
        if (database->BusyState() != kDBIdle) return noErr;
        // The controls change only once the query was read.
        if (database->SearchDatabase(list, view->molecule) == 0) DBBrowserInitializeControlsForSearch();
        else OVringbell();
        return noErr;
    }
    case 'DBrt': {
        std::vector<CNameEntry*> selection = DBBrowserDBTableSelectedEntries(gBrowser.hitTable);
        if (!database || selection.empty() || database->BusyState() != kDBIdle) return noErr;
        int toCurrent = 0;
        // Settled before the controls change, so a refused list or a failed new document leaves
        // the window as it was.
        _MoleculeList* destination = retrieveDestination(&toCurrent);
        if (!destination) return noErr;
        char expert[kMainPrefStringSize];
        GetMainPrefString(expert, "no", "ExpertMode");
        DBBrowserInitializeControlsForRetrieve();
        // Here the controls were switched before the start, so a failure has to switch them back
        // on the spot.
        if (DatabaseRetrieveStart(database, selection, destination, toCurrent, expert[0] == 'y') != 0) {
            setVisible(gBrowser.progress, false);
            setVisible(gBrowser.retrieveButton, true);
            setVisible(gBrowser.stopButton, false);
            if (gBrowser.searchButton) EnableControl(gBrowser.searchButton);
        }
        return noErr;
    }
    case 'not!':
        if (database) {
            // Raising the number under the database's mutex makes currentRequest reject hits and
            // progress already queued. The controls are left alone; the event that ends the work
            // restores them.
            database->RequestStop();
            pthread_mutex_lock(&database->mutex);
            ++database->requestNumber;
            pthread_mutex_unlock(&database->mutex);
        }
        return noErr;
    case 'DBop': return RunDBOptionsDialog();
    default: return eventNotHandledErr;
    }
}

void DBBrowserDatabaseGone() {
    if (!gBrowser.window) return;
    // Rows and shown entry refer to the database's records, so both are dropped before the pointer
    // is cleared. With no rows left there is nothing to retrieve, which is why that button ends up
    // visible but disabled.
    if (gBrowser.hitTable) DBBrowserDBTableClear(gBrowser.hitTable);
    DBBrowserShowEntry(nullptr);
    gBrowser.database = nullptr;
    // Its worker is stopped with it.
    setVisible(gBrowser.progress, false);
    setVisible(gBrowser.stopButton, false);
    setVisible(gBrowser.searchButton, true);
    setVisible(gBrowser.retrieveButton, true);
    if (gBrowser.searchButton) EnableControl(gBrowser.searchButton);
    if (gBrowser.retrieveButton) DisableControl(gBrowser.retrieveButton);
}

// An error status from one of the handlers means that a parameter could not be read from the
// event; in that case the window was not changed.
OSStatus DBBrowserHandleSearchEvents(EventHandlerCallRef, EventRef event) {
    switch (GetEventKind(event)) {
    case kEventDBRetrieveDone: return retrieveDone(event);
    case kEventDBRetrieveProgress: return retrieveProgress(event);
    case kEventDBFinishedSearching: return searchDone(event);
    case kEventDBHitFound: return hitsFound(event);
    case kEventDBBumpSearchProgress: return searchProgress(event);
    default: return eventNotHandledErr;
    }
}
