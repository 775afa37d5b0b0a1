// The monitor window.
#include "CLMacGUI/MonitorWindow/MonitorWindow.h"

#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "CLMacGUI/jobs/CalcDialogFields.h"
#include "CLMacGUI/jobs/MonitorLink.h"
#include "CLMacGUI/jobs/Submit.h"
#include "CLMacGUI/jobs/Xaction.h"
#include "CLMacGUI/shell/Alerts.h"
#include "CLMacGUI/shell/DocWindows.h"
#include "CLMacGUI/shell/WindowHelpers.h"
#include "platform/carbon/controls/DataBrowser.h"

namespace {

constexpr DataBrowserPropertyID kColumnDescription = 'Desc', kColumnStatus = 'Stat', kColumnAnalysis = 'Anal',
                                kColumnTimes = 'Time';
// Both ways to a small window use these: MonitorWindowSetup enlarges a window that opens below
// them, and WindowBounds reports them as the limit for resizing.
constexpr SInt16 kMinimumWidth = 600, kMinimumHeight = 136;

// One state exists per open window: MonitorWindowSetup makes it, and MonitorWindowDispose frees it
// along with its records and timer.
struct MonitorWindowState {
    WindowRef window = nullptr;
    _DocInfo* doc = nullptr;
    // The addresses of these records are the list's item IDs, so an operation that replaces
    // records makes the old IDs stale until showRows has run.
    MonitorDoc records = {};
    EventLoopTimerRef timer = nullptr;
    std::string host, cpu;  // made when first shown
};

// Null while the window is closed; most functions here test it first, so a late timer or change
// notice does nothing.
MonitorWindowState* gMonitor = nullptr;

double now() {
    timeval t;
    gettimeofday(&t, nullptr);
    return double(t.tv_sec) + double(t.tv_usec) * 1e-6;
}

ControlRef browser() { return gMonitor ? GetControlByRefID(gMonitor->window, kMonitorList) : nullptr; }

// An item ID is the record's address itself. Check an ID that comes from the list with
// isLiveRecord before following it.
MonitorRec* recordOf(DataBrowserItemID item) { return reinterpret_cast<MonitorRec*>(item); }
DataBrowserItemID itemOf(MonitorRec* record) { return reinterpret_cast<DataBrowserItemID>(record); }

// The tree is a flat list in depth-first order, each record carrying its level, so a record has
// children exactly when the record after it is deeper.
bool hasChildren(const MonitorRec* r) { return r->next && r->next->level > r->level; }

// The records directly below a record (or the lists, for null).
std::vector<DataBrowserItemID> childrenOf(MonitorRec* parent) {
    std::vector<DataBrowserItemID> items;
    MonitorRec* r = parent ? parent->next : gMonitor->records.head;
    const int level = parent ? parent->level + 1 : 0;
    // The walk ends at the first record that is not deeper than the parent. With levels 0, 1, 2,
    // 1, 0, the first record gets the two level-1 records; the level-2 one is skipped and the last
    // 0 stops the walk. A null parent walks the whole list for level 0.
    for (; r && (!parent || r->level > parent->level); r = r->next)
        if (r->level == level) items.push_back(itemOf(r));
    return items;
}

// Compares addresses without following the item, so a stale ID can be tested. It is false for
// every item while the window is closed.
bool isLiveRecord(DataBrowserItemID item) {
    for (MonitorRec* r = gMonitor ? gMonitor->records.head : nullptr; r; r = r->next)
        if (itemOf(r) == item) return true;
    return false;
}

void addChildren(ControlRef list, MonitorRec* parent) {
    std::vector<DataBrowserItemID> items = childrenOf(parent);
    if (!items.empty())
        AddDataBrowserItems(list, parent ? itemOf(parent) : kDataBrowserNoItem, UInt32(items.size()), items.data(),
                            kDataBrowserItemNoProperty);
}

// The list keeps no texts of its own: it asks here for each cell, which is why a redraw is enough
// to show changed times. Attempts to set a value are refused.
OSStatus ItemData(ControlRef, DataBrowserItemID item, DataBrowserPropertyID property, DataBrowserItemDataRef data,
                  Boolean setValue) {
    if (setValue || !isLiveRecord(item)) return errDataBrowserItemNotFound;
    MonitorRec* r = recordOf(item);
    const char* text = nullptr;
    switch (property) {
    case kColumnDescription: text = r->description; break;
    case kColumnStatus: text = r->status; break;
    case kColumnAnalysis: text = r->analysis; break;
    case kColumnTimes: text = r->times; break;
    case kDataBrowserItemIsContainerProperty: return SetDataBrowserItemDataBooleanValue(data, hasChildren(r));
    default: return errDataBrowserPropertyNotFound;
    }
    CFStringRef s = CFStringCreateWithCString(nullptr, text, kCFStringEncodingUTF8);
    OSStatus status = SetDataBrowserItemDataText(data, s);
    // The string is null when the text is not valid UTF-8, and CFRelease must not be given null.
    if (s) CFRelease(s);
    return status;
}

// Rows are added lazily, one level at a time, when their parent opens. Opening a child that was
// open before brings a further notification for it, and so restores the deeper levels in turn.
void ItemNotification(ControlRef list, DataBrowserItemID item, DataBrowserItemNotification message) {
    if (!isLiveRecord(item)) return;
    MonitorRec* r = recordOf(item);
    if (message == kDataBrowserContainerOpened) {
        r->open = 1;
        addChildren(list, r);
        for (DataBrowserItemID child : childrenOf(r))
            if (recordOf(child)->open && hasChildren(recordOf(child))) OpenDataBrowserContainer(list, child);
    } else if (message == kDataBrowserContainerClosed) {
        // The flag lives in the record, where showRows and the opening of a parent look to decide
        // which rows to open again.
        r->open = 0;
    }
}

void showHeader() {
    if (!gMonitor) return;
    // The host and CPU texts are looked up once and kept with the window. If the host name comes
    // back empty, the next call tries again.
    if (gMonitor->host.empty()) {
        char host[101] = "";
        // One byte is held back because gethostname may leave a truncated name unterminated; the
        // zeroed array then still ends the string.
        gethostname(host, sizeof host - 1);
        gMonitor->host = host;
        gMonitor->cpu = BuildCPUDescription(MonitorArchGetDefault());
    }
    if (ControlRef header = GetControlByRefID(gMonitor->window, kMonitorHeader)) {
        const std::string text = MonitorHeaderText(&gMonitor->records, gMonitor->host.c_str(), gMonitor->cpu.c_str());
        SetControlData(header, 0, kControlEditTextTextTag, Size(text.size()), text.data());
    }
}

// The rows again from the records: lists at the top, the children of open
// records below them.
void showRows() {
    ControlRef list = browser();
    if (!list) return;
    // A count of zero with no item array removes every row. This comes before adding, as the old
    // IDs may belong to records that are gone.
    RemoveDataBrowserItems(list, kDataBrowserNoItem, 0, nullptr, kDataBrowserItemNoProperty);
    addChildren(list, nullptr);
    for (DataBrowserItemID item : childrenOf(nullptr))
        if (recordOf(item)->open && hasChildren(recordOf(item))) OpenDataBrowserContainer(list, item);
    showHeader();
    HIViewSetNeedsDisplay(list, true);
}

// Runs from the event loop and directly from ScheduleMonitorTimer. The rows stay in place, keeping
// their IDs, and are merely redrawn with the new figures.
void MonitorTimer(EventLoopTimerRef, void*) {
    if (!gMonitor) return;
    MonitorTimerProc(&gMonitor->records, now());
    showHeader();
    if (ControlRef list = browser()) HIViewSetNeedsDisplay(list, true);
}

// A contextual click on a row offers to stop or start its job.
OSStatus ListContextualClick(EventHandlerCallRef, EventRef event, void*) {
    ControlRef list = browser();
    HIPoint where = {0, 0};
    GetEventParameter(event, kEventParamWindowMouseLocation, typeHIPoint, nullptr, sizeof where, nullptr, &where);
    OVDataBrowserLayout layout;
    if (!list || !OVGetDataBrowserLayout(list, &layout)) return eventNotHandledErr;
    MonitorRec* clicked = nullptr;
    // Only the height is compared, so a click anywhere along a row counts. The lower edge is
    // excluded: a shared edge belongs to the row below. A click under the last row leaves clicked
    // null, which yields no items and no menu.
    for (const OVDataBrowserRow& row : layout.visible)
        if (where.y >= row.top && where.y < row.top + layout.rowHeight && isLiveRecord(row.item))
            clicked = recordOf(row.item);
    const MonitorContext context = MonitorContextFor(clicked);
    const std::vector<MonitorContextItem> items = MonitorContextItems(context);
    if (items.empty()) return noErr;
    MenuRef menu = nullptr;
    CreateNewMenu(1005, 0, &menu);
    for (const MonitorContextItem& item : items) {
        CFStringRef text = CFStringCreateWithCString(nullptr, item.text.c_str(), kCFStringEncodingUTF8);
        AppendMenuItemTextWithCFString(menu, text, 0, item.command, nullptr);
        CFRelease(text);
    }
    UInt32 type = 0;
    MenuID id = 0;
    MenuItemIndex chosen = 0;
    Point global = {-1, -1};
    // The chosen index counts from 1 and is 0 when nothing was picked. Items were appended in
    // vector order, so index 2 is items[1].
    if (ContextualMenuSelect(menu, global, false, 0, nullptr, nullptr, &type, &id, &chosen) == noErr && chosen > 0)
        DoMonitorContextCommand(context, items[chosen - 1].command);
    DisposeMenu(menu);
    return noErr;
}

// The rows fill the window below the header; the window keeps its minimum.
OSStatus WindowBounds(EventHandlerCallRef next, EventRef event, void*) {
    if (GetEventKind(event) == kEventWindowGetMinimumSize) {
        // A QuickDraw Point holds the vertical value first, hence height before width.
        Point size = {kMinimumHeight, kMinimumWidth};
        return SetEventParameter(event, kEventParamDimensions, typeQDPoint, sizeof size, &size);
    }
    Rect content;
    GetWindowBounds(gMonitor->window, kWindowContentRgn, &content);
    const SInt16 width = SInt16(content.right - content.left), height = SInt16(content.bottom - content.top);
    if (ControlRef list = browser()) {
        // Rect order is top, left, bottom, right. At the minimum size of 600 by 136 the list is
        // 600 wide and 96 tall, and the header spans 10 to 590 across.
        Rect r = {40, 0, height, width};
        SetControlBounds(list, &r);
    }
    if (ControlRef header = GetControlByRefID(gMonitor->window, kMonitorHeader)) {
        Rect r = {5, 10, 25, SInt16(width - 10)};
        SetControlBounds(header, &r);
    }
    return CallNextEventHandler(next, event);
}

// The monitor said its database changed.
void MonitorChanged() { DoMonXaction(MonitorGetBlock, "", 0); }

// The global state must be set before anything else here, because browser(), the callbacks, the
// timer and showRows all reach the window through it. The list's callbacks go in before showRows
// adds rows that need them.
OSStatus MonitorWindowSetup(_DocInfo* doc, WindowRef window) {
    gMonitor = new MonitorWindowState;
    gMonitor->window = window;
    gMonitor->doc = doc;
    doc->data = gMonitor;
    ControlRef list = browser();
    if (list) {
        DataBrowserCallbacks callbacks;
        InitDataBrowserCallbacks(&callbacks);
        callbacks.itemDataCallback = NewDataBrowserItemDataUPP(ItemData);
        callbacks.itemNotificationCallback = NewDataBrowserItemNotificationUPP(ItemNotification);
        SetDataBrowserCallbacks(list, &callbacks);
        SetDataBrowserListViewDisclosureColumn(list, kColumnDescription, false);
        EventTypeSpec contextual = {kEventClassControl, kEventControlContextualMenuClick};
        InstallControlEventHandler(list, NewEHUPP(doc, ListContextualClick), 1, &contextual, doc, nullptr);
    }
    Rect bounds;
    GetWindowBounds(window, kWindowContentRgn, &bounds);
    if (bounds.right - bounds.left < kMinimumWidth || bounds.bottom - bounds.top < kMinimumHeight)
        SizeWindow(window, std::max<SInt16>(kMinimumWidth, SInt16(bounds.right - bounds.left)),
                   std::max<SInt16>(kMinimumHeight, SInt16(bounds.bottom - bounds.top)), true);
    const EventTypeSpec sizing[] = {{kEventClassWindow, kEventWindowBoundsChanged},
                                    {kEventClassWindow, kEventWindowGetMinimumSize}};
    InstallWindowEventHandler(window, NewEHUPP(doc, WindowBounds), 2, sizing, doc, nullptr);
    // The handler stays set after the window closes; DoMonXaction then finds no state and returns
    // at once.
    SetMonitorChangedHandler(MonitorChanged);
    // If this first read fails, no timer is started; a later successful DoMonXaction starts it.
    // The rows and header are shown either way.
    if (MonitorGetBlock(&gMonitor->records, "", 0) == 0) ScheduleMonitorTimer(doc);
    showRows();
    return noErr;
}

// The records, the timer and the state go with the window however it closes.
OSStatus MonitorWindowDispose(_DocInfo* doc) {
    // The comparison keeps a document that does not own the current state from tearing it down.
    // The timer goes before the records it measures.
    if (gMonitor && gMonitor->doc == doc) {
        if (gMonitor->timer) RemoveEventLoopTimer(gMonitor->timer);
        FreeMonitorRecs(&gMonitor->records);
        delete gMonitor;
        gMonitor = nullptr;
    }
    doc->data = nullptr;
    return noErr;
}

}  // namespace

// Only registers the hooks; the state itself is made later, in MonitorWindowSetup.
OSStatus MonitorWindowInitDocument(_DocInfo* doc, const void*) {
    doc->setUp = MonitorWindowSetup;
    doc->closed = calcfields::DisposeOnClose;
    doc->dispose = MonitorWindowDispose;
    return noErr;
}

// There is a single monitor window, so a second request selects the open one instead of replacing
// the global state.
OSStatus ShowMonitor() {
    if (gMonitor) {
        SelectWindow(gMonitor->window);
        return noErr;
    }
    WindowRef window = nullptr;
    return NewDocumentNibWindow('Jmon', &window, true, nullptr, CFSTR("Monitor"), CFSTR("Monitor"));
}

WindowRef IsMonitorVisible() { return gMonitor ? gMonitor->window : nullptr; }

// The pointer leads into the window's state and is invalid once the window closes.
MonitorDoc* MonitorWindowRecords() { return gMonitor ? &gMonitor->records : nullptr; }

void ScheduleMonitorTimer(_DocInfo*) {
    if (!gMonitor) return;
    // A running timer is reused: measure at once, then push its next firing 3 seconds ahead, so
    // that repeated transactions do not pile up timers.
    if (gMonitor->timer) {
        MonitorTimer(gMonitor->timer, nullptr);
        SetEventLoopTimerNextFireTime(gMonitor->timer, 3 * kEventDurationSecond);
        return;
    }
    // A first delay of 0 leaves the first measurement to the event loop rather than making it
    // inside this call.
    InstallEventLoopTimer(GetMainEventLoop(), 0, 3 * kEventDurationSecond, NewEventLoopTimerUPP(MonitorTimer),
                          nullptr, &gMonitor->timer);
}

// A result of 0 means success but is also returned when the window is closed and the operation was
// not run.
int DoMonXaction(MonitorBlockOp operation, const char* payload, size_t length) {
    if (!gMonitor) return 0;
    const int status = operation(&gMonitor->records, payload, length);
    if (status == 0) {
        log_msg("rescheduling due to transaction\n");
        ScheduleMonitorTimer(gMonitor->doc);
    }
    // Runs after a failure too, so the rows match whatever records the operation left.
    showRows();
    return status;
}

int MonitorGetBlock(MonitorDoc* records, const char*, size_t) { return GETBLK(records); }

std::string MonitorHeaderText(const MonitorDoc* records, const char* host, const char* cpu) {
    // This depends on there being no records, not on the count: a list with nothing running reads
    // "0 tasks running on ...". Longer texts are cut to 399 characters.
    if (!records || !records->head) return "No jobs running";
    char text[400];
    std::snprintf(text, sizeof text,
                  records->runningTasks == 1 ? "%d task running on \"%s\" (%s)" : "%d tasks running on \"%s\" (%s)",
                  records->runningTasks, host, cpu);
    return text;
}

MonitorContext MonitorContextFor(MonitorRec* clicked) {
    MonitorContext context;
    // Walks backwards from the clicked record to its list. With list "set" and molecules a (In
    // Progress) and b (Pending), a click on b passes over b, takes a as the molecule and stops at
    // "set". A null click gives an empty context.
    for (MonitorRec* r = clicked; r; r = r->previous) {
        if (!context.molecule && r->level == 1 && std::strcmp(r->status, "In Progress") == 0) context.molecule = r;
        if (r->level == 0) {
            context.list = r;
            break;
        }
    }
    if (context.list) {
        // The status must match exactly; any other status offers neither command for the list.
        context.stopList = std::strcmp(context.list->status, "In Progress") == 0;
        context.startList = std::strcmp(context.list->status, "Pending") == 0;
    }
    return context;
}

// The order matters to ListContextualClick, which turns the menu index back into an entry of this
// vector.
std::vector<MonitorContextItem> MonitorContextItems(const MonitorContext& context) {
    std::vector<MonitorContextItem> items;
    if (context.molecule)
        items.push_back({std::string("Stop Molecule \"") + context.molecule->description + "\"", 'StpM'});
    if (context.stopList) items.push_back({std::string("Stop List \"") + context.list->description + "\"", 'StpL'});
    if (context.startList)
        items.push_back({std::string("Start List \"") + context.list->description + "\"", 'StaL'});
    return items;
}

// A missing target counts as failure, while an unknown command does nothing and returns 0.
int DoMonitorContextCommand(const MonitorContext& context, UInt32 command) {
    std::string reason;
    int status = 0;
    switch (command) {
    case 'StpM': status = context.molecule ? killMol(context.molecule, FindMonitorPid(), &reason) : -1; break;
    case 'StpL': status = context.list ? killList(context.list, FindMonitorPid(), &reason) : -1; break;
    case 'StaL': status = context.list ? StartList(context.list) : -1; break;
    default: return 0;
    }
    if (status != 0) {
        // StartList is given no place for a reason, so its failure rings the bell; a failed stop
        // shows its reason if one was filled in.
        if (reason.empty()) OVringbell();
        else NewCenteredAlert(kAlertStopAlert, reason.c_str(), nullptr, nullptr, nullptr, nullptr, 0, 0);
        return -1;
    }
    return 0;
}
