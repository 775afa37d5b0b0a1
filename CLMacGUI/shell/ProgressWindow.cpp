// Progress bars in the shared progress window.
#include "CLMacGUI/shell/ProgressWindow.h"

#include <cstdlib>

#include "CLMacGUI/shell/Commands.h"
#include "CLMacGUI/shell/DocWindows.h"
#include "platform/carbon/controls/Controls.h"
#include "platform/carbon/events/OVEventHarness.h"
#include "platform/carbon/windows/OVInput.h"
#include "platform/carbon/ui/Nib.h"

namespace {

// Shows the progress of long operations as stacked bars in one shared window and passes stop
// requests back to them. The first bar opens the window through the document functions, whose
// set-up procedure records it in gProgressWindow; removing the last bar closes it. The bars form a
// list headed by gBars, which the layout code and the event handlers walk. Handlers only set
// stopAsked, so an operation must keep calling ServeProgressWindow, which serves the input and
// returns the request.
WindowRef gProgressWindow = nullptr;
ProgressBarRec* gBars = nullptr;  // newest first

constexpr int16_t kProgressWindowID = 131;
constexpr int16_t kGroupBoxID = 350, kTextID = 351, kBarID = 352, kStopID = 353;
constexpr UInt32 kStopCommand = 'stop';

// A bar record can outlast the window, because ProgressWindowClosed clears gProgressWindow but
// leaves the bars linked. Comparing the two makes later updates of such a bar do nothing.
bool Live(const ProgressBarRec* bar) { return bar && bar->window && gProgressWindow && bar->window == gProgressWindow; }

int16_t Height(const Rect& r) { return int16_t(r.bottom - r.top); }

OSStatus DrawContent(EventHandlerCallRef, EventRef, void*) {
    ControlRef root = nullptr;
    // Drawing the root control draws the controls embedded in it, so all bars are covered by one
    // call.
    if (gProgressWindow && GetRootControl(gProgressWindow, &root) == noErr) Draw1Control(root);
    return noErr;
}

// The newest bar whose operation can stop.
ProgressBarRec* NewestStoppable() {
    // The list begins with the newest bar, so the first match is the answer. An active Stop button
    // is the mark of an operation that can stop; EnableProgressStop sets it.
    for (ProgressBarRec* b = gBars; b; b = b->next)
        if (b->stop && IsControlActive(b->stop)) return b;
    return nullptr;
}

// The Stop button of a bar.
OSStatus HandleStop(EventHandlerCallRef, EventRef event, void*) {
    HICommand command;
    if (GetEventParameter(event, kEventParamDirectObject, typeHICommand, nullptr, sizeof command, nullptr, &command) !=
            noErr ||
        command.commandID != kStopCommand)
        return eventNotHandledErr;
    // Stays null when the event names no control, and then no bar that has a Stop button matches.
    ControlRef sender = nullptr;
    GetEventParameter(event, kEventParamControlRef, typeControlRef, nullptr, sizeof sender, nullptr, &sender);
    for (ProgressBarRec* b = gBars; b; b = b->next)
        if (b->stop == sender && IsControlActive(b->stop)) b->stopAsked = 1;
    return noErr;
}

// Escape and Command-period stop the newest operation that can stop; the
// window takes every other key while it holds the program.
OSStatus HandleKey(EventHandlerCallRef, EventRef event, void*) {
    UInt32 code = 0, modifiers = 0;
    GetEventParameter(event, kEventParamKeyCode, typeUInt32, nullptr, sizeof code, nullptr, &code);
    GetEventParameter(event, kEventParamKeyModifiers, typeUInt32, nullptr, sizeof modifiers, nullptr, &modifiers);
    char character = 0;
    GetEventParameter(event, kEventParamKeyMacCharCodes, typeChar, nullptr, sizeof character, nullptr, &character);
    // Escape is matched by key code, the period by its character, so Command-period follows the
    // keyboard layout.
    if (code == kOVKeyCodeEscape || ((modifiers & cmdKey) && character == '.'))
        if (ProgressBarRec* b = NewestStoppable()) b->stopAsked = 1;
    return noErr;
}

OSStatus ProgressWindowSetup(_DocInfo* doc, WindowRef window) {
    // Set before anything else because DrawContent and NewProgressWindow find the window through
    // this global.
    gProgressWindow = window;
    EventTypeSpec draw = {kEventClassWindow, kEventWindowDrawContent};
    OSStatus status = InstallEventHandler(GetWindowEventTarget(window), NewEHUPP(doc, DrawContent), 1, &draw, nullptr,
                                          nullptr);
    EventTypeSpec update = {kEventClassCommand, kEventCommandUpdateStatus};
    // Each step runs only while the earlier ones succeeded, so the status returned is that of the
    // first failure.
    if (status == noErr)
        status = InstallEventHandler(GetWindowEventTarget(window), NewEHUPP(doc, HandleCommandUpdateStatus), 1, &update,
                                     doc, nullptr);
    EventTypeSpec command = {kEventClassCommand, kEventCommandProcess};
    if (status == noErr)
        status = InstallEventHandler(GetWindowEventTarget(window), NewEHUPP(doc, HandleStop), 1, &command, nullptr,
                                     nullptr);
    EventTypeSpec keys[] = {{kEventClassKeyboard, kEventRawKeyDown}, {kEventClassKeyboard, kEventRawKeyRepeat}};
    if (status == noErr)
        status = InstallEventHandler(GetWindowEventTarget(window), NewEHUPP(doc, HandleKey), 2, keys, nullptr, nullptr);
    ControlRef root = nullptr;
    // Bars embed their group boxes in the root control, so one is created if the window has none
    // yet.
    if (status == noErr && GetRootControl(window, &root) != noErr) status = CreateRootControl(window, &root);
    return status;
}

OSStatus ProgressWindowClosed(_DocInfo* doc, WindowRef) {
    // Cleared first, so that Live fails for every bar before the document is disposed of.
    gProgressWindow = nullptr;
    return DisposeDocument(&doc);
}

}  // namespace

// Only describes the window and names its procedures; ProgressWindowSetup does the work once a
// window exists.
OSStatus ProgressWindowInitDocument(_DocInfo* doc, const void*) {
    doc->setUp = ProgressWindowSetup;
    doc->closed = ProgressWindowClosed;
    doc->windowResID = kProgressWindowID;
    doc->windowClass = kMovableModalWindowClass;
    doc->windowAttributes = kWindowStandardHandlerAttribute;
    return noErr;
}

WindowRef GetProgressWindow() { return gProgressWindow; }

OSStatus NewProgressWindow(WindowRef* window) {
    if (!window) return paramErr;
    if (!gProgressWindow) {
        WindowRef made = nullptr;
        // The window handed to the caller comes from gProgressWindow, filled in by
        // ProgressWindowSetup, and not from this local. If set-up never ran, the function ends
        // with paramErr.
        OSStatus status = NewDocumentWindow('Prgs', &made, true);
        if (status != noErr) return status;
    }
    *window = gProgressWindow;
    return gProgressWindow ? noErr : OSStatus(paramErr);
}

OSStatus NewProgressBarWithCFString(ProgressBarRec** out, CFStringRef message, int32_t maximum) {
    if (!out) return paramErr;
    *out = nullptr;
    WindowRef window = nullptr;
    OSStatus status = NewProgressWindow(&window);
    if (status != noErr) return status;
    BringToFront(window);
    // The new bar goes 3 pixels below the lowest group box.
    int16_t offset = 0;
    for (ProgressBarRec* b = gBars; b; b = b->next) {
        Rect r;
        GetControlBounds(b->groupBox, &r);
        if (r.bottom + 3 > offset) offset = int16_t(r.bottom + 3);
    }
    // Zeroed memory leaves the control fields null, which lets DisposeProgressBar skip the
    // controls that were never made.
    auto* bar = static_cast<ProgressBarRec*>(calloc(1, sizeof(ProgressBarRec)));
    if (!bar) return memFullErr;
    bar->lastDrawTick = TickCount();
    // One tick back, so the first ServeProgressWindow serves input even within the tick of
    // creation.
    bar->lastServeTick = bar->lastDrawTick - 1;
    // Linked and handed out before the controls are made, so after a control error the caller can
    // still remove the bar with DisposeProgressBar.
    bar->next = gBars;
    gBars = bar;
    *out = bar;
    bar->window = window;
    GetRootControl(window, &bar->root);
    bar->groupBox = GetNewControl(kGroupBoxID, window);
    if (!bar->groupBox) return resNotFound;
    EmbedControl(bar->groupBox, bar->root);
    bar->text = GetNewControl(kTextID, window);
    if (!bar->text) return resNotFound;
    // Text, bar and button sit inside the group box, so moving, hiding or showing the box takes
    // them along. DisposeProgressBar relies on this when it closes the gap.
    EmbedControl(bar->text, bar->groupBox);
    bar->bar = GetNewControl(kBarID, window);
    if (!bar->bar) return resNotFound;
    EmbedControl(bar->bar, bar->groupBox);
    bar->stop = GetNewControl(kStopID, window);
    if (!bar->stop) return resNotFound;
    EmbedControl(bar->stop, bar->groupBox);
    DeactivateControl(bar->stop);
    Rect best;
    GetControlBounds(bar->groupBox, &best);
    // With a group box at 10 to 60 in the resource, the first bar has offset 0 and the window
    // becomes 64 high. The second has offset 63, so its box lies at 73 to 123 and the window
    // becomes 127 high.
    MoveControl(bar->groupBox, best.left, int16_t(offset + best.top));
    Rect content;
    GetWindowBounds(window, kWindowContentRgn, &content);
    SizeWindow(window, int16_t(content.right - content.left), int16_t(best.bottom + offset + 4), true);
    SetControl32BitMinimum(bar->bar, 0);
    SetControl32BitMaximum(bar->bar, 100);
    // The control itself runs from 0 to 100; this is the caller's scale. Replacing zero and
    // negative values keeps SetProgress from dividing by zero.
    bar->maximum = maximum > 0 ? maximum : 100;
    if (message) SetControlData(bar->text, 0, kControlStaticTextCFStringTag, sizeof message, &message);
    ShowControl(bar->groupBox);
    ShowControl(bar->text);
    ShowControl(bar->bar);
    ShowControl(bar->stop);
    return noErr;
}

void DisplayCFStringProgressMessage(ProgressBarRec* bar, CFStringRef message, int32_t maximum) {
    if (!Live(bar)) return;
    CFMutableStringRef text = CFStringCreateMutable(nullptr, 0);
    if (message) CFStringAppend(text, message);
    // The bytes are an ellipsis in UTF-8, so callers pass the message without one. A null message
    // shows the ellipsis alone.
    CFStringAppendCString(text, "\xE2\x80\xA6", kCFStringEncodingUTF8);
    Rect r;
    GetControlBounds(bar->text, &r);
    // Cutting in the middle keeps both the start and the end of a long message readable.
    TruncateThemeText(text, kThemeSystemFont, kThemeStateActive, int16_t(r.right - r.left - 5), truncMiddle, nullptr);
    CFStringRef shown = text;
    SetControlData(bar->text, 0, kControlStaticTextCFStringTag, sizeof shown, &shown);
    CFRelease(text);
    Draw1Control(bar->text);
    SetControl32BitMaximum(bar->bar, 100);
    // Changes only the scale; the bar keeps its present length until the next SetProgress.
    bar->maximum = maximum > 0 ? maximum : 100;
}

void SetProgress(ProgressBarRec* bar, int32_t value) {
    if (!Live(bar)) return;
    // For a maximum of 200, a value of 50 gives 25. Fractions are cut off, so 1 of 3 gives 33.
    float percent = float(value) / float(bar->maximum) * 100.0f;
    SetControl32BitValue(bar->bar, int32_t(percent));
    uint32_t now = TickCount();
    // Redraws at most about once a second, a tick being a sixtieth of one, so frequent calls stay
    // cheap. The unsigned difference stays right when the tick count wraps.
    if (now - bar->lastDrawTick > 60) {
        Draw1Control(bar->bar);
        bar->lastDrawTick = now;
        OVInvalidateWindow(bar->window);
    }
}

void DisposeProgressBar(ProgressBarRec** slot) {
    if (!slot || !*slot) return;
    ProgressBarRec* bar = *slot;
    Rect removed;
    GetControlBounds(bar->groupBox ? bar->groupBox : bar->root, &removed);
    // A bar whose group box was never made takes no room, so the others stay put and the window
    // keeps its size.
    int16_t height = bar->groupBox ? Height(removed) : 0;
    // The newer bars lie below the one removed: each moves up by its height.
    ProgressBarRec** link = &gBars;
    // Stops at the bar being removed, leaving link at the pointer that refers to it, either gBars
    // or the next field of the newer neighbour.
    for (ProgressBarRec* b = gBars; b && b != bar; b = b->next) {
        Rect r;
        GetControlBounds(b->groupBox, &r);
        HideControl(b->groupBox);
        MoveControl(b->groupBox, r.left, int16_t(r.top - height));
        ShowControl(b->groupBox);
        link = &b->next;
    }
    if (*link == bar) *link = bar->next;
    // The inner controls go before the group box, because disposing of the box would dispose of
    // them too and leave these references dangling.
    if (bar->stop) DisposeControl(bar->stop);
    if (bar->bar) DisposeControl(bar->bar);
    if (bar->text) DisposeControl(bar->text);
    if (bar->groupBox) DisposeControl(bar->groupBox);
    // Saved because the record is freed before the window is dealt with.
    WindowRef window = bar->window;
    free(bar);
    *slot = nullptr;
    if (!window || window != gProgressWindow) return;
    if (!gBars) {
        // Cleared before the window closes, so nothing reached during closing takes it for the
        // live one.
        gProgressWindow = nullptr;
        DisposeDocumentWindow(window);
        return;
    }
    Rect content;
    GetWindowBounds(window, kWindowContentRgn, &content);
    SizeWindow(window, int16_t(content.right - content.left), int16_t(Height(content) - height), true);
    OVInvalidateWindow(window);
}

void EnableProgressStop(ProgressBarRec* bar) {
    if (!Live(bar) || !bar->stop) return;
    ActivateControl(bar->stop);
    Draw1Control(bar->stop);
}

bool ServeProgressWindow(ProgressBarRec* bar) {
    if (Live(bar)) {
        const uint32_t now = TickCount();
        if (now != bar->lastServeTick) {
            // Recorded before serving, so a nested call in the same tick does not serve input
            // again.
            bar->lastServeTick = now;
            OVServeInput();
        }
    }
    // Tested even for a null bar, so operations without a bar also end when the program quits.
    if (OVForcedQuit()) return true;
    // Live is tested again because serving the input may have closed the window.
    return Live(bar) && bar->stopAsked;
}

// Overwrites the record without releasing old parts, so release a used record first. It also
// zeroes itemCount, which therefore has to be set between this call and MakeProgressWindow.
uint32_t InitItemProgressRec(ItemProgressRec* record, CFStringRef part1, CFStringRef part2, CFStringRef part3) {
    if (!record) return 0;
    *record = ItemProgressRec{};
    CFStringRef parts[3] = {part1, part2, part3};
    for (int i = 0; i < 3; ++i) record->parts[i] = parts[i] ? CFStringCreateCopy(nullptr, parts[i]) : nullptr;
    record->startTick = TickCount();
    return record->startTick;
}

void ReleaseItemProgressRec(ItemProgressRec* record) {
    if (!record) return;
    for (CFStringRef& part : record->parts) {
        if (part) CFRelease(part);
        // Nulling each part makes a second release harmless. The bar is not touched; it goes
        // through DisposeProgressBar.
        part = nullptr;
    }
}

void MakeProgressWindow(ItemProgressRec* record) {
    if (!record) return;
    WindowRef window = nullptr;
    if (NewProgressWindow(&window) != noErr) return;
    // "<verb> <kind> "<name>"", without the parts the operation left out.
    CFMutableStringRef title = CFStringCreateMutable(nullptr, 0);
    // Parts "Opening", "file" and "a" give Opening file "a"; if the second is null, the title is
    // Opening "a". The title belongs to the shared window, so the latest operation names it.
    for (int i = 0; i < 3; ++i) {
        if (!record->parts[i]) continue;
        if (CFStringGetLength(title) > 0) CFStringAppendCString(title, " ", kCFStringEncodingUTF8);
        if (i == 2) CFStringAppendCString(title, "\"", kCFStringEncodingUTF8);
        CFStringAppend(title, record->parts[i]);
        if (i == 2) CFStringAppendCString(title, "\"", kCFStringEncodingUTF8);
    }
    SetWindowTitleWithCFString(window, title);
    CFRelease(title);
    CFStringRef message = nullptr;
    if (record->parts[0])
        message = CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%@\xE2\x80\xA6"), record->parts[0]);
    // The status is dropped: if no record could be allocated, bar is null, and the update
    // functions accept that.
    NewProgressBarWithCFString(&record->bar, message, record->itemCount);
    if (message) CFRelease(message);
}
