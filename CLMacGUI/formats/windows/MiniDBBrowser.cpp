/*
 * Shows the entries of one name cluster in a table with a 3-D view of the selected one, and
 * replaces molecules by them. Everything hangs on the single gMini, which setUp fills and closed
 * clears. A cluster comes in through ShowMiniDBBrowser or SetMiniDBBrowserFromSMILES;
 * fillFromCluster turns it into table rows and selects one, and the table's selection notification
 * then reads that entry into the view. The replace commands work from the entry in the view, not
 * from the table. The rows and the view point into the database's records, so
 * MiniDBBrowserDatabaseGone has to run before those are freed.
 */
#include "CLMacGUI/formats/windows/MiniDBBrowser.h"

#include <algorithm>
#include <cstdio>

#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "CLMacGUI/builder/ModelKitView.h"
#include "CLMacGUI/documents/CurrentMolecule.h"
#include "CLMacGUI/documents/DocumentFiles.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/formats/NameDatabaseRetrieve.h"
#include "CLMacGUI/formats/windows/DBBrowserView.h"
#include "CLMacGUI/model/Elements.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/Preferences.h"
#include "CLMacGUI/model/Undo.h"
#include "CLMacGUI/properties/windows/SpectraPalette.h"
#include "CLMacGUI/shell/Alerts.h"
#include "CLMacGUI/shell/Commands.h"
#include "CLMacGUI/shell/DocWindows.h"
#include "CLMacGUI/shell/GLXPickModes.h"
#include "CLMacGUI/shell/MainWindow.h"
#include "CLMacGUI/shell/StandardNamesDB.h"
#include "CLMacGUI/shell/StatusBar.h"
#include "CLMacGUI/shell/WindowHelpers.h"
#include "CLMacGUI/surfaces/windows/SurfacePalette.h"
#include "platform/carbon/controls/Controls.h"
#include "platform/carbon/windows/MacWindows.h"

namespace {

enum : SInt32 { kReplaceButton = 1000, kReplaceAllButton = 1001, kNoMatchNote = 1002, kPlaceholder = 1003, kTable = 1010 };
constexpr DataBrowserPropertyID kColumn = 'MBch';
constexpr double kKJPerHartree = 2625.5;
// Bond orders drawn, as in the database browser's view.
constexpr int32_t kMiniDisplayFlags = 0x82;
constexpr int kMiniBackground = kColorFirstBackground + 2;  // "MDBBrowser"
constexpr short kMinimumWidth = 280, kMinimumHeight = 100;
constexpr int kScrollBarWidth = 15;  // the data browser's vertical scroll bar

// A null window means there is no browser; the controls may each be null if the nib lacks them, so
// code that uses them checks first.
struct MiniBrowserState {
    WindowRef window = nullptr;
    ControlRef table = nullptr;
    ControlRef replace = nullptr, replaceAll = nullptr;
    ControlRef noMatchNote = nullptr;  // how to search, in the table's place while nothing matches
    CNameDatabase* database = nullptr;
    DBEntryView view;
    bool filled = false;  // the table was filled once (for a cluster or for none)
};
MiniBrowserState gMini;

// A table item's ID is the address of its row, so a row must stay allocated until the table
// reports the item removed.
MiniDBBrowserRow* rowOf(DataBrowserItemID item) { return reinterpret_cast<MiniDBBrowserRow*>(item); }

// Gives null when memory runs out, and callers leave such a row out. The row owns the string made
// here but only points to the entry, which belongs to the database.
MiniDBBrowserRow* newRow(CNameEntry* entry, const char* text) {
    auto* row = new (std::nothrow) MiniDBBrowserRow();
    if (!row) return nullptr;
    row->entry = entry;
    row->text = CFStringCreateWithCString(nullptr, text, kCFStringEncodingWindowsLatin1);
    return row;
}

void setTitle(const char* text) {
    if (!gMini.window) return;
    CFStringRef title = CFStringCreateWithCString(nullptr, text, kCFStringEncodingUTF8);
    if (!title) return;
    SetWindowTitleWithCFString(gMini.window, title);
    CFRelease(title);
}

// An entry can be set as shown without a usable structure, so each link down to the atom count is
// checked before the entry is offered as a replacement.
bool shownHasAtoms() {
    return gMini.view.shown && gMini.view.molecule && gMini.view.molecule->main &&
           gMini.view.molecule->main->centreCount > 0;
}

// Replacing needs a current molecule whose document may be written and an
// entry in the view.
bool canReplace() {
    _MoleculeView* view = GetCurrentMoleculeView();
    _Molecule* m = view ? view->molecule : nullptr;
    // A molecule without a document counts as writable; one with a document needs readOnly to be
    // 0.
    return m && (!m->doc || m->doc->readOnly == 0) && shownHasAtoms();
}

void userCanReplace(bool flag) {
    for (ControlRef button : {gMini.replace, gMini.replaceAll}) {
        if (!button) continue;
        if (flag) ActivateControl(button);
        else DeactivateControl(button);
        // The button is drawn at once, so its new state does not wait for the next update of the
        // window.
        Draw1Control(button);
    }
}

// Reads the entry into the view (none: the view is empty) and titles the
// window after it.
void showEntry(CNameEntry* entry) {
    _Molecule* shown = DBEntryViewShow(&gMini.view, gMini.database, entry, nullptr);
    if (shown && entry) {
        // The preference is read again for each entry, so a change to it takes effect with the
        // next one shown.
        gMini.view.tumbling = Mpreferences.DatabaseBrowserTumble;
        char name[256] = "";
        CFStringGetCString(entry->GetCompoundName(), name, sizeof name, kCFStringEncodingUTF8);
        setTitle(name);
    } else {
        setTitle("No Match");
    }
    // The note and the table share one rectangle, so exactly one of them is made visible. An entry
    // that could not be read counts as no match too.
    const bool matched = shown && entry;
    if (gMini.noMatchNote) SetControlVisibility(gMini.noMatchNote, !matched, true);
    if (gMini.table) SetControlVisibility(gMini.table, matched, true);
}

std::vector<DataBrowserItemID> rootRows() {
    std::vector<DataBrowserItemID> items;
    // The search does not go into opened rows, so only the theory rows come back, not their
    // children.
    if (gMini.table) GetDataBrowserItems(gMini.table, kDataBrowserNoItem, false, kDataBrowserItemAnyState, &items);
    return items;
}

bool anySelected() {
    std::vector<DataBrowserItemID> items;
    // Unlike rootRows this looks inside opened rows as well, so a selected child counts as a
    // selection.
    if (gMini.table) GetDataBrowserItems(gMini.table, kDataBrowserNoItem, true, kDataBrowserItemIsSelected, &items);
    return !items.empty();
}

// Selects the last top-level row unless something is already selected. The selection is what fills
// the view: the table answers with a selected notification, and itemNotification calls showEntry.
void selectDefaultRow() {
    if (!gMini.table || anySelected()) return;
    std::vector<DataBrowserItemID> rows = rootRows();
    if (!rows.empty()) SetDataBrowserSelectedItems(gMini.table, 1, &rows.back(), kDataBrowserItemsAssign);
}

void clearTable() {
    // A count of 0 with no item list removes everything. The table reports each removed item to
    // itemNotification, which frees its row, so rows in the table must not be freed anywhere else.
    if (gMini.table) RemoveDataBrowserItems(gMini.table, kDataBrowserNoItem, 0, nullptr, 0);
}

// The rows pass to the table here and are freed when it removes them. The caller has to make sure
// that the table exists.
void fillTable(const CNameCluster* cluster) {
    std::vector<MiniDBBrowserRow*> rows = MiniDBBrowserRowsForCluster(cluster);
    std::vector<DataBrowserItemID> items;
    for (MiniDBBrowserRow* row : rows) items.push_back(reinterpret_cast<DataBrowserItemID>(row));
    if (!items.empty())
        AddDataBrowserItems(gMini.table, kDataBrowserNoItem, UInt32(items.size()), items.data(), 0);
}

// Refills the table only when the cluster differs from that of the entry shown, so the user's
// selection survives repeated calls for the same compound.
void fillFromCluster(CNameCluster* cluster) {
    const CNameCluster* shownCluster = gMini.view.shown ? gMini.view.shown->cluster : nullptr;
    // With nothing shown, shownCluster is null and so equals a null cluster. The filled flag makes
    // the very first call go through even then, which sets up the "No Match" state.
    if (!gMini.filled || cluster != shownCluster) {
        gMini.filled = true;
        clearTable();
        if (cluster && gMini.table) {
            fillTable(cluster);
            selectDefaultRow();  // shows that row's entry
        }
        // Reached with no cluster, or when the selection did not bring an entry of this cluster
        // into the view; the old entry must not stay up beside the new table.
        if (!cluster || !gMini.view.shown || gMini.view.shown->cluster != cluster) showEntry(nullptr);
    }
    // Done even when the cluster is unchanged, since the current molecule or its document may have
    // changed in the meantime.
    userCanReplace(canReplace());
    InvalidateMiniDBBrowserScene();
}

// Answers the table's questions about a row and refuses to set anything. A row is a container, and
// so can be opened, only if it has children.
OSStatus itemData(ControlRef, DataBrowserItemID item, DataBrowserPropertyID property, DataBrowserItemDataRef data,
                  Boolean set) {
    MiniDBBrowserRow* row = rowOf(item);
    if (set || !row) return errDataBrowserPropertyNotSupported;
    switch (property) {
    case kDataBrowserItemIsContainerProperty: return SetDataBrowserItemDataBooleanValue(data, !row->children.empty());
    case kColumn: return SetDataBrowserItemDataText(data, row->text);
    default: return errDataBrowserPropertyNotSupported;
    }
}

void itemNotification(ControlRef table, DataBrowserItemID item, DataBrowserItemNotification message) {
    switch (message) {
    // The only place where rows held by the table are freed; the item must not be used after this.
    case kDataBrowserItemRemoved: MiniDBBrowserFreeRow(rowOf(item)); break;
    case kDataBrowserItemSelected:
        if (rowOf(item)) {
            // An entry that is already in the view is not read a second time.
            if (rowOf(item)->entry != gMini.view.shown) showEntry(rowOf(item)->entry);
            InvalidateMiniDBBrowserScene();
        }
        userCanReplace(canReplace());
        break;
    case kDataBrowserItemDeselected:
        // When the selection moves to another row, that row's own notification updates the
        // buttons, so only an empty selection is dealt with here.
        if (!anySelected()) userCanReplace(canReplace());
        break;
    // Child rows are made only when their parent is opened, and then belong to the table like the
    // others.
    case kDataBrowserContainerOpened: {
        std::vector<MiniDBBrowserRow*> children = MiniDBBrowserChildRows(rowOf(item));
        std::vector<DataBrowserItemID> items;
        for (MiniDBBrowserRow* row : children) items.push_back(reinterpret_cast<DataBrowserItemID>(row));
        if (!items.empty()) AddDataBrowserItems(table, item, UInt32(items.size()), items.data(), 0);
        break;
    }
    default: break;
    }
}

void setColumnWidth() {
    if (!gMini.table) return;
    Rect r;
    GetControlBounds(gMini.table, &r);
    SetDataBrowserTableViewNamedColumnWidth(gMini.table, kColumn,
                                            UInt16(std::max(0, r.right - r.left - kScrollBarWidth)));
}

// A row shows its text as its tag; nothing else of the table has one.
void helpContent(ControlRef table, DataBrowserItemID item, DataBrowserPropertyID property, HMContentRequest request,
                 HMContentProvidedType* provided, HMHelpContentPtr content) {
    if (property == kColumn) CellTextHelpContent(table, item, property, request, provided, content);
    // Requests for other columns, or for text that CellTextHelpContent did not supply, end here
    // instead of being passed on to the controls around the table.
    if (request == kHMSupplyContent && provided && (property != kColumn || *provided != kHMContentProvided))
        *provided = kHMContentNotProvidedDontPropagate;
}

void tableSetup(ControlRef table) {
    DataBrowserCallbacks callbacks;
    // The version has to be set first, because InitDataBrowserCallbacks reads it to know which
    // fields to clear.
    callbacks.version = kDataBrowserLatestCallbacks;
    InitDataBrowserCallbacks(&callbacks);
    callbacks.itemDataCallback = itemData;
    callbacks.itemNotificationCallback = itemNotification;
    callbacks.itemHelpContentCallback = helpContent;
    SetDataBrowserCallbacks(table, &callbacks);
    SetDataBrowserListViewDisclosureColumn(table, kColumn, true);
    // One row at a time, and a click on empty space does not clear the selection, so the view
    // keeps matching the table.
    SetDataBrowserSelectionFlags(table, kDataBrowserSelectOnlyOne | kDataBrowserNeverEmptySelectionSet);
}

// The view takes 40% of the width; the table fills the rest above the
// buttons in whole rows of 24 pixels; the buttons keep their distance from
// the bottom.
void layout() {
    WindowRef w = gMini.window;
    Rect port;
    GetWindowPortBounds(w, &port);
    const int width = port.right - port.left, height = port.bottom - port.top;
    // These corner values serve only when the view has no control to take the position from.
    Rect view = {12, 12, 0, 0};
    if (gMini.view.control) GetControlBounds(gMini.view.control, &view);
    // In a window 600 by 300 the view ends at 260 across and 280 down, and the table runs from 275
    // to 580.
    view.right = SInt16(int(0.4 * width + 20));
    view.bottom = SInt16(height - 20);
    DBEntryViewSetBounds(&gMini.view, &view);
    if (gMini.table) {
        Rect table;
        GetControlBounds(gMini.table, &table);
        table.left = SInt16(view.right + 15);
        table.right = SInt16(width - 20);
        // Integer division drops the part row: at height 300, 220 / 24 gives 9 rows, or 216 pixels
        // below the table's top.
        table.bottom = SInt16(table.top + 24 * ((height - 80) / 24));
        SetControlBounds(gMini.table, &table);
        setColumnWidth();
        // The note follows the table's rectangle, so that showEntry can swap one for the other in
        // place.
        if (gMini.noMatchNote) SetControlBounds(gMini.noMatchNote, &table);
    }
    const ControlRef buttons[] = {gMini.replace, gMini.replaceAll};
    int left = view.right + 15;
    for (ControlRef b : buttons) {
        if (!b) continue;
        Rect r;
        GetControlBounds(b, &r);
        const int w = r.right - r.left, h = r.bottom - r.top;
        r = {SInt16(height - 20 - h), SInt16(left), SInt16(height - 20), SInt16(left + w)};
        SetControlBounds(b, &r);
        // Each button starts 10 pixels after the one before; a missing button leaves no gap.
        left += w + 10;
    }
}

OSStatus windowCommand(EventHandlerCallRef, EventRef event, void*) {
    // The main window's close handling gets the event first, and anything but eventNotHandledErr
    // from it is the final answer.
    OSStatus shunted = ShuntMainWindowCloseEvent(event);
    if (shunted != eventNotHandledErr) return shunted;
    HICommand command;
    if (GetEventParameter(event, kEventParamDirectObject, typeHICommand, nullptr, sizeof command, nullptr, &command) !=
        noErr)
        return eventNotHandledErr;
    return MiniDBBrowserCommand(command.commandID);
}

OSStatus windowEvent(EventHandlerCallRef next, EventRef event, void*) {
    switch (GetEventKind(event)) {
    case kEventWindowClose:
        // Closing only hides it: the window lives as long as the database.
        HideWindow(gMini.window);
        StatusBarToggleBrowserButton();
        return noErr;
    // The tumble timer runs only while the window is shown, so a hidden browser does not go on
    // turning its molecule.
    case kEventWindowShown: DBEntryViewTumbleTimer(&gMini.view, true); return CallNextEventHandler(next, event);
    case kEventWindowHidden: DBEntryViewTumbleTimer(&gMini.view, false); return CallNextEventHandler(next, event);
    case kEventWindowBoundsChanged: layout(); return CallNextEventHandler(next, event);
    case kEventWindowGetMinimumSize: {
        // A Point holds the vertical value first, hence height before width.
        Point size = {kMinimumHeight, kMinimumWidth};
        SetEventParameter(event, kEventParamDimensions, typeQDPoint, sizeof size, &size);
        return noErr;
    }
    default: return CallNextEventHandler(next, event);
    }
}


// The preview's tracking callback carries no entry view, so this one supplies gMini's.
OSStatus miniTrack(EventRef event, _glx*) { return DBEntryViewTrack(&gMini.view, event); }

OSStatus GLXHIViewMiniDBBrowserInitialize(WindowRef window, const Rect* bounds, _glx** out) {
    return InitializePreviewGLX(window, bounds, out, miniTrack, kMiniDisplayFlags,
                                &colorSettings.entries[kMiniBackground]);
}

// Builds the state in an order that matters: the window and database first, then the view and
// controls, then layout, which positions whatever was found. The handlers go in last, when
// everything they use is ready. A failed view ends the set-up early.
OSStatus setUp(_DocInfo* doc, WindowRef window) {
    gMini = MiniBrowserState();
    gMini.window = window;
    gMini.database = GetStandardNamesDB();
    OSStatus status =
        DBEntryViewCreate(&gMini.view, window, GetControlByRefID(window, kPlaceholder), GLXHIViewMiniDBBrowserInitialize);
    if (status != noErr) return status;
    gMini.view.tumbling = Mpreferences.DatabaseBrowserTumble;
    gMini.table = GetControlByRefID(window, kTable);
    if (gMini.table) tableSetup(gMini.table);
    gMini.replace = GetControlByRefID(window, kReplaceButton);
    gMini.replaceAll = GetControlByRefID(window, kReplaceAllButton);
    gMini.noMatchNote = GetControlByRefID(window, kNoMatchNote);
    layout();
    // The buttons stay off until fillFromCluster or a selection finds that replacing is possible.
    userCanReplace(false);
    EventTypeSpec command = {kEventClassCommand, kEventCommandProcess};
    EventTypeSpec windowKinds[] = {{kEventClassWindow, kEventWindowClose},
                                   {kEventClassWindow, kEventWindowShown},
                                   {kEventClassWindow, kEventWindowHidden},
                                   {kEventClassWindow, kEventWindowBoundsChanged},
                                   {kEventClassWindow, kEventWindowGetMinimumSize}};
    status = InstallWindowEventHandler(window, NewEHUPP(doc, windowCommand), 1, &command, doc, nullptr);
    if (status == noErr)
        status = InstallWindowEventHandler(window, NewEHUPP(doc, windowEvent), 5, windowKinds, doc, nullptr);
    return status;
}

OSStatus closed(_DocInfo* doc, WindowRef) {
    // The rows must go while gMini still knows the table, and the view before the state that holds
    // it is reset.
    clearTable();
    DBEntryViewDispose(&gMini.view);
    gMini = MiniBrowserState();
    return DisposeDocument(&doc);
}

int expertMode() {
    char expert[kMainPrefStringSize];
    GetMainPrefString(expert, "no", "ExpertMode");
    // Only a lower-case y in first place turns expert mode on; an unset preference reads as "no".
    return expert[0] == 'y';
}

// The palettes, the status bar and the main view follow the replaced
// current molecule.
void afterReplace(_MoleculeView* view) {
    _Molecule* m = view->molecule;
    SurfPaletteForceReload(m);
    SpectraPaletteForceReload(m);
    MoleculeUpdateNameAliases(m);
    GLXMakeMoleculeViewCurrent(view);
    InvalGLXView(GetMainGLX());
}

// Puts the entry's structure into the molecule as one undoable step: the old geometry has to be
// saved before the rebuild overwrites it, and the change is named for the Undo menu afterwards.
void replaceFrom(_Molecule* m, CNameEntry* entry) {
    saveUndoGeometry(m);
    DatabaseRetrieveBuildOmolFromHit(m, gMini.database, entry, expertMode());
    GeometryChangeSMILES(m, "Undo Replace");
}

// The entry of the cluster computed at `theory`, else its first.
CNameEntry* entryForTheory(const CNameCluster* cluster, const std::string& theory) {
    for (CNameEntry* e : cluster->entries)
        if (e->theory == theory) return e;
    return cluster->entries.empty() ? nullptr : cluster->entries.front();
}

// Asks first, then looks up every molecule of the list and replaces those that have an entry. The
// caller must have checked canReplace, which guarantees that view.shown is not null.
OSStatus replaceAll(_MoleculeView* view) {
    const int answer = NewCenteredAlert(kAlertNoteAlert,
                                        "Replace ALL molecules in the current document with database structures?",
                                        nullptr, "Replace", "Don't Replace", nullptr, 0, 0);
    if (answer != kAlertResultDefault) return noErr;
    // The theory is copied before the loop, so the choice for later molecules does not depend on
    // what the view shows by then.
    const std::string theory = gMini.view.shown->theory;
    _MoleculeList* list = view->list;
    const int expert = expertMode();
    for (int32_t i = 0; list && i < list->count; ++i) {
        _Molecule* m = list->molecules[i];
        // The lookup comes before the cluster is read, so that the match belongs to the molecule
        // as it is now. A molecule without a cluster or without entries is left as it was.
        LookupMoleculeInNameDatabase(m, expert);
        auto* cluster = static_cast<CNameCluster*>(m->nameDB.cluster);
        CNameEntry* entry = cluster ? entryForTheory(cluster, theory) : nullptr;
        if (entry) replaceFrom(m, entry);
    }
    // The windows are brought up to date once, after the whole list, and only for the current
    // molecule.
    afterReplace(view);
    return noErr;
}

}  // namespace

// Makes one row per run of equal theories and hangs the rest of the run on it as children. This
// relies on the sort placing equal theories side by side with the lowest energy first. Entries A
// -1.5, A -1.4 and B -2.0 give two rows: A at -1.5 with one child, and B with none.
std::vector<MiniDBBrowserRow*> MiniDBBrowserRowsForCluster(const CNameCluster* cluster) {
    std::vector<MiniDBBrowserRow*> rows;
    if (!cluster) return rows;
    // A copy is sorted, because the cluster's own order must stay: entryForTheory falls back on
    // its first entry.
    std::vector<CNameEntry*> sorted = cluster->entries;
    std::stable_sort(sorted.begin(), sorted.end(), SortEntriesByTheoryAndEnergy);
    std::string theory;
    MiniDBBrowserRow* current = nullptr;
    for (CNameEntry* entry : sorted) {
        if (entry->theory != theory) {
            theory = entry->theory;
            current = newRow(entry, theory.c_str());
            if (current) rows.push_back(current);
        } else if (current) {
            current->children.push_back(entry);
        }
    }
    return rows;
}

std::vector<MiniDBBrowserRow*> MiniDBBrowserChildRows(const MiniDBBrowserRow* parent) {
    std::vector<MiniDBBrowserRow*> rows;
    if (!parent) return rows;
    for (CNameEntry* child : parent->children) {
        char text[64];
        // Energies are in hartree. A parent at -40.000 and a child at -39.998 differ by 0.002,
        // which times 2625.5 shows as "rel.Energy:5.251000".
        snprintf(text, sizeof text, "rel.Energy:%f", (child->energy - parent->entry->energy) * kKJPerHartree);
        if (MiniDBBrowserRow* row = newRow(child, text)) rows.push_back(row);
    }
    return rows;
}

// Frees the row and its text but not the entry, which is the database's. Null is allowed.
void MiniDBBrowserFreeRow(MiniDBBrowserRow* row) {
    if (!row) return;
    if (row->text) CFRelease(row->text);
    delete row;
}

OSStatus MiniDBBrowserInitDocument(_DocInfo* doc, const void*) {
    doc->setUp = setUp;
    doc->closed = closed;
    return noErr;
}

OSStatus OpenMiniDBBrowser() {
    // An existing window is enough, shown or not, so repeated calls are harmless.
    if (gMini.window) return noErr;
    WindowRef window = nullptr;
    OSStatus status = NewDocumentNibWindow(kMiniDBBrowserDocType, &window, false, nullptr, CFSTR("MiniDBBrowser"),
                                           CFSTR("MiniDBBrowser"));
    if (status != noErr) return status;
    // gMini.window is filled in by setUp, so a null here means that the set-up did not take place.
    return gMini.window ? OSStatus(noErr) : OSStatus(paramErr);
}

bool IsMiniDBBrowserVisible(WindowRef* window) {
    if (window) *window = gMini.window;
    // A latently visible window is one hidden along with the application; it counts as visible, so
    // its contents are kept up to date.
    return gMini.window && (IsWindowVisible(gMini.window) || IsWindowLatentVisible(gMini.window, nullptr));
}

OSStatus ShowMiniDBBrowser(_Molecule* molecule) {
    if (!molecule) return noErr;
    if (!gMini.window) {
        OSStatus status = OpenMiniDBBrowser();
        if (status != noErr) return status;
    }
    // The database is fetched again on each showing, as MiniDBBrowserDatabaseGone may have cleared
    // it since the last one.
    gMini.database = GetStandardNamesDB();
    fillFromCluster(static_cast<CNameCluster*>(molecule->nameDB.cluster));
    // The content's lower-left corner goes to the status bar's browser
    // button, kept on the screen.
    Rect content, screen;
    GetWindowBounds(gMini.window, kWindowContentRgn, &content);
    const int width = content.right - content.left, height = content.bottom - content.top;
    Point corner;
    GetBrowserLowerLeft(&corner);
    // Coordinates grow downwards, so the top lies one window height above the corner: a corner at
    // 700 and a height of 200 give 500.
    int top = corner.v - height, left = corner.h;
    if (GetAvailableWindowPositioningBounds(GetMainDevice(), &screen) == noErr) {
        // The inner maximum keeps the upper limit from falling below the lower one, which
        // std::clamp does not allow. With a screen from 25 to 625 and a height of 700, the limit
        // would be -75; it becomes 25, and the window lines up with the top.
        top = std::clamp(top, int(screen.top), std::max(int(screen.top), screen.bottom - height));
        left = std::clamp(left, int(screen.left), std::max(int(screen.left), screen.right - width));
    }
    Rect placed = {SInt16(top), SInt16(left), SInt16(top + height), SInt16(left + width)};
    SetWindowBounds(gMini.window, kWindowContentRgn, &placed);
    TransitionWindow(gMini.window, kWindowZoomTransitionEffect, kWindowShowTransitionAction, nullptr);
    return noErr;
}

OSStatus SetMiniDBBrowserFromSMILES(CNameCluster* cluster) {
    // A hidden browser is not filled; ShowMiniDBBrowser does that when it next appears.
    if (!IsMiniDBBrowserVisible(nullptr)) return noErr;
    gMini.database = GetStandardNamesDB();
    fillFromCluster(cluster);
    return noErr;
}

OSStatus InvalidateMiniDBBrowserScene() {
    if (gMini.view.glx) InvalGLXView(gMini.view.glx);
    return noErr;
}

CNameEntry* MiniDBBrowserShownEntry() { return gMini.view.shown; }

// Drops every pointer into the database but keeps the window for the next one. The rows and the
// shown entry go while the database pointer is still set.
void MiniDBBrowserDatabaseGone() {
    if (!gMini.window) return;
    clearTable();
    showEntry(nullptr);
    userCanReplace(false);
    gMini.database = nullptr;
    // Makes the next fill go through whatever cluster it is given, including none.
    gMini.filled = false;
}

DBEntryView* MiniDBBrowserEntryView() { return &gMini.view; }

// Commands other than the two are passed on as not handled. One of the two that cannot be carried
// out rings the bell and still counts as handled, so no other handler tries it.
OSStatus MiniDBBrowserCommand(UInt32 command) {
    if (command != 'DBrp' && command != 'DBrA') return eventNotHandledErr;
    _MoleculeView* view = GetCurrentMoleculeView();
    gMini.database = GetStandardNamesDB();
    if (!view || !view->molecule || !gMini.database || !canReplace()) {
        OVringbell();
        return noErr;
    }
    if (command == 'DBrA') return replaceAll(view);
    // canReplace has already made sure that an entry is in the view.
    replaceFrom(view->molecule, gMini.view.shown);
    afterReplace(view);
    return noErr;
}
