// Window, control and menu helpers of the application's windows.
#include "CLMacGUI/shell/WindowHelpers.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/model/Preferences.h"
#include "platform/carbon/dialogs/Drag.h"
#include "platform/carbon/qd/QDCanvas.h"
#include "platform/carbon/qd/QDThemeText.h"
#include "platform/carbon/ui/Nib.h"
#include "platform/cf/CFArray.h"
#include "platform/cf/CFNumber.h"
#include "platform/cf/CFPreferences.h"
#include "platform/system/SystemInfo.h"

namespace {

// Property tag, used with kOvPrSignature, under which a control keeps its mouse tracking region.
// MakeControlCursorRgn writes it; ControlAreaBoundsChanged and ManageControlAreaCursor read it
// back.
constexpr OSType kCursorRegionTag = 'CMou';
constexpr OSStatus kErrInvalidControl = -30599;   // errInvalidControl... of this helper set
constexpr OSStatus kErrNoMenu = -30581;
constexpr OSStatus kErrMenuItemNotFound = -5622;
// Room for 255 characters and the zero. nextTildeString cuts longer items to this, so buffers
// handed to the tilde-list functions must hold this many bytes.
constexpr int kItemTextSize = 256;

// The popup's menu, or null with *status set.
MenuRef popupMenu(ControlRef popup, OSStatus* status) {
    MenuRef menu = nullptr;
    Size actual = 0;
    *status = GetControlData(popup, kControlEntireControl, kControlPopupButtonMenuHandleTag, sizeof menu, &menu,
                             &actual);
    // A popup that answers without error but holds no menu gets an error here, so a null result
    // always comes with a status other than noErr and callers can return it as it stands.
    if (*status == noErr && !menu) *status = kErrNoMenu;
    return *status == noErr ? menu : nullptr;
}

// The caller owns the string and must release it.
CFStringRef newText(const char* text) { return CFStringCreateWithCString(nullptr, text, kCFStringEncodingMacRoman); }

// Text of a menu item, Mac Roman, zero-terminated (out holds 256 bytes).
void itemText(MenuRef menu, int item, char* out) {
    Str255 p;
    GetMenuItemText(menu, MenuItemIndex(item), p);
    // p[0] is the Pascal length byte, at most 255, so the text and its zero fit the 256 bytes of
    // out.
    std::memcpy(out, p + 1, p[0]);
    out[p[0]] = 0;
}

// The position (from 1) of text in the vector, ignoring case, or -1.
int vectorPosition(const CFStringVector& vector, CFStringRef text) {
    // The vector counts from 0, menu items and popup values from 1: index 2 becomes position 3,
    // and a miss stays -1.
    int index = FindCFStringInVector(vector, text);
    return index < 0 ? -1 : index + 1;
}

// Rebuilds a popup through build and chooses again the item whose text was
// chosen before (position found by find), else item 1.
template <typename Build, typename Find>
OSStatus rebuildPopup(ControlRef popup, Build build, Find find) {
    OSStatus status;
    MenuRef menu = popupMenu(popup, &status);
    if (!menu) return status;
    CFStringRef chosen = nullptr;
    SInt32 value = GetControl32BitValue(popup);
    // The text is copied before build runs, because build overwrites the items in place. A value
    // outside the menu leaves chosen null, which leads to item 1 below.
    if (value >= 1 && value <= CountMenuItems(menu)) CopyMenuItemTextAsCFString(menu, MenuItemIndex(value), &chosen);
    status = build(menu);
    // The maximum follows the new item count before the value is set, since a control limits its
    // value to its range. This happens even when build failed, so the range still matches the menu
    // as it now stands.
    SetControl32BitMaximum(popup, CountMenuItems(menu));
    int position = chosen ? find(chosen) : -1;
    // If "B" was item 2 of A, B and the new menu is B, C, find returns 1 and "B" stays chosen; if
    // it is gone, item 1 is taken.
    SetControl32BitValue(popup, position > 0 ? position : 1);
    if (chosen) CFRelease(chosen);
    return status;
}

}  // namespace

// ================================================================ windows

void LocalToGlobalRect(Rect* r) {
    // The corners are converted one by one through the current QuickDraw port, so the caller must
    // have set the port whose local coordinates r uses.
    Point topLeft = {r->top, r->left}, bottomRight = {r->bottom, r->right};
    LocalToGlobal(&topLeft);
    LocalToGlobal(&bottomRight);
    *r = Rect {topLeft.v, topLeft.h, bottomRight.v, bottomRight.h};
}

// A null window gives the all-zero rectangle, which WriteWindowPosPrefs takes as nothing to save.
void GetWindowContentRect(Rect* out, WindowRef window) {
    *out = Rect {0, 0, 0, 0};
    if (!window) return;
    GetWindowBounds(window, kWindowContentRgn, out);
}

void GetWindowStructureRect(Rect* out, WindowRef window) {
    *out = Rect {0, 0, 0, 0};
    if (window) GetWindowBounds(window, kWindowStructureRgn, out);
}

// Places inner in outer by 16.16 fixed-point shares of the free space: 0 is flush top or left,
// 0x10000 flush bottom or right. With outer 600 high, inner 200 high and vRatio 0x8000, the free
// 400 gives (400 * 32768) >> 16 = 200 below the outer top. An inner larger than outer has negative
// free space and sticks out on both sides at one half. The size is kept and the new left edge is
// returned.
short PositionRectInRect(Rect outer, Rect* inner, Fixed hRatio, Fixed vRatio) {
    int height = inner->bottom - inner->top, width = inner->right - inner->left;
    // The product is taken in 64 bits because free space times a 16.16 ratio can exceed 32 bits.
    int top = outer.top + int((int64_t(outer.bottom - outer.top - height) * vRatio) >> 16);
    int left = outer.left + int((int64_t(outer.right - outer.left - width) * hRatio) >> 16);
    *inner = Rect {short(top), short(left), short(top + height), short(left + width)};
    return short(left);
}

// 0x8000 is one half in 16.16, so the free space is split evenly on both axes.
short CenterRectInRect(Rect outer, Rect* inner) { return PositionRectInRect(outer, inner, 0x8000, 0x8000); }

void DisposeAnyWindow(WindowRef window) {
    if (!window) return;
    HideWindow(window);
    DisposeWindow(window);
}

// A failed query gives 0, which a caller cannot tell from a genuine response of 0.
SInt32 GetGestaltResult(OSType selector) {
    SInt32 response = 0;
    return Gestalt(selector, &response) == noErr ? response : 0;
}

// Walks the menu's items and inserts the submenus they name, then does the same for those
// submenus. The recursion ends at menus without submenu items, so a submenu must not lead back to
// one of its parents.
void InsertHierMenus(MenuRef menu) {
    if (!menu) return;
    for (int item = CountMenuItems(menu); item >= 1; --item) {
        CharParameter command = 0, mark = 0;
        GetItemCmd(menu, MenuItemIndex(item), &command);
        // For an item whose command character is hMenuCmd, the mark character is not a check mark
        // but the id of its submenu.
        if (command != hMenuCmd) continue;
        GetItemMark(menu, MenuItemIndex(item), &mark);
        // The cast to unsigned char keeps ids from 128 to 255 positive; a plain char could turn
        // them negative.
        MenuRef submenu = GetMenu(SInt16(static_cast<unsigned char>(mark)));
        if (!submenu) continue;
        // The position -1 puts the menu in the hierarchical part of the menu list, so it gets no
        // title in the menu bar.
        InsertMenu(submenu, -1);
        InsertHierMenus(submenu);
    }
}

// Converts a Pascal string to a C string in its own buffer: the bytes 3 a b c become a b c 0. The
// space is the same, as the length byte makes room for the zero.
char* p2c(unsigned char* s) {
    // The length is read first because the move overwrites it; the ranges overlap, hence memmove.
    unsigned length = s[0];
    std::memmove(s, s + 1, length);
    s[length] = 0;
    return reinterpret_cast<char*>(s);
}

namespace {
// Spells a four-character code with its high byte first, so 'CMou' gives "CMou" whatever the byte
// order of the machine.
void typeKey(OSType type, char key[5]) {
    key[0] = char(type >> 24);
    key[1] = char(type >> 16);
    key[2] = char(type >> 8);
    key[3] = char(type);
    key[4] = 0;
}
}  // namespace

// Stores the content rectangle as an array of four numbers in the order top, left, bottom, right,
// under the type code as key. ReadWindowPosPrefs relies on this order, on the key and on the
// domain.
void WriteWindowPosPrefs(OSType typeCode, WindowRef window) {
    Rect r;
    GetWindowContentRect(&r, window);
    if (r.top == 0 && r.left == 0 && r.bottom == 0 && r.right == 0) return;
    SInt16 values[4] = {r.top, r.left, r.bottom, r.right};
    CFNumberRef numbers[4];
    for (int i = 0; i < 4; ++i) numbers[i] = CFNumberCreate(nullptr, kCFNumberSInt16Type, &values[i]);
    CFArrayRef array =
        CFArrayCreate(nullptr, reinterpret_cast<const void**>(numbers), 4, &kCFTypeArrayCallBacks);
    // The array's callbacks retain its members, so the local references can go at once.
    for (CFNumberRef n : numbers) CFRelease(n);
    char key[5];
    typeKey(typeCode, key);
    CFStringRef k = newText(key), domain = newText(kOVMainPrefsDomain);
    CFPreferencesSetAppValue(k, array, domain);
    // Writes the change out now instead of leaving it in the preferences cache.
    CFPreferencesAppSynchronize(domain);
    CFRelease(k);
    CFRelease(domain);
    CFRelease(array);
}

// True when four numbers were found under the key. Otherwise rect keeps what the caller put there,
// so it can be filled with a default position beforehand.
Boolean ReadWindowPosPrefs(OSType typeCode, Rect* rect) {
    char key[5];
    typeKey(typeCode, key);
    CFStringRef k = newText(key), domain = newText(kOVMainPrefsDomain);
    CFTypeRef value = CFPreferencesCopyAppValue(k, domain);
    CFRelease(k);
    CFRelease(domain);
    Boolean found = false;
    // A preference can hold any property-list type, so type and length are checked before the
    // value is used as an array. Elements past the fourth are ignored.
    if (value && CFGetTypeID(value) == CFArrayGetTypeID() && CFArrayGetCount(static_cast<CFArrayRef>(value)) >= 4) {
        SInt16 v[4];
        found = true;
        for (int i = 0; i < 4 && found; ++i) {
            CFTypeRef n = CFArrayGetValueAtIndex(static_cast<CFArrayRef>(value), i);
            found = n && CFGetTypeID(n) == CFNumberGetTypeID() &&
                    (CFNumberGetValue(static_cast<CFNumberRef>(n), kCFNumberSInt16Type, &v[i]), true);
        }
        // The rectangle is assigned in one go after all four elements passed, so a bad third
        // element cannot leave it half changed.
        if (found) *rect = Rect {v[0], v[1], v[2], v[3]};
    }
    // CFPreferencesCopyAppValue gave an owned reference; it goes whether or not the value had the
    // expected form.
    if (value) CFRelease(value);
    return found;
}

// =============================================================== controls

ControlRef GetControlByRefID(WindowRef window, SInt32 id) {
    // Ids are unique only together with a signature; these helpers use kOvPrSignature throughout,
    // so controls with another signature are not found.
    ControlID cid = {kOvPrSignature, id};
    ControlRef control = nullptr;
    if (!window || GetControlByID(window, &cid, &control) != noErr) return nullptr;
    return control;
}

void SetControlRefID(ControlRef control, SInt32 id) {
    ControlID cid = {kOvPrSignature, id};
    SetControlID(control, &cid);
}

// Finds the control at a window-local point, moves the keyboard focus if it is a text field, and
// lets it track the click. *control and *value are filled even for an inactive control, while the
// result is then kControlNoPart.
ControlPartCode CtlMouseClick(WindowRef window, Point local, UInt32 modifiers, ControlRef* control, SInt32* value) {
    if (control) *control = nullptr;
    if (value) *value = -1;
    if (!window) return kControlNoPart;
    GrafPtr saved = nullptr;
    GetPort(&saved);
    // Local coordinates and tracking refer to the current port, so the window's port is set for
    // the duration and the caller's restored at the end.
    SetPort(GetWindowPort(window));
    ControlPartCode part = kControlNoPart;
    ControlRef hit = FindControlUnderMouse(local, window, &part);
    if (control) *control = hit;
    // The value is read before tracking, so it is the one from before the click. A caller that
    // wants the new value must ask the control again.
    if (hit && value) *value = GetControl32BitValue(hit);
    ControlPartCode result = kControlNoPart;
    if (hit && IsControlActive(hit)) {
        ControlRef focus = nullptr;
        GetKeyboardFocus(window, &focus);
        Size size = 0;
        if (focus != hit &&
            GetControlDataSize(hit, kControlEditTextPart, kControlEditTextTEHandleTag, &size) == noErr)
            SetKeyboardFocus(window, hit, kControlEditTextPart);
        result = HandleControlClick(hit, local, EventModifiers(modifiers), kControlActionProcAuto);
    }
    SetPort(saved);
    return result;
}

// Sends a key to the control with the keyboard focus and reports that control. *value is set to -1
// and not read from the control.
ControlPartCode CtlKeyClick(WindowRef window, EventRef keyEvent, ControlRef* control, SInt32* value) {
    ControlRef focus = nullptr;
    if (window) GetKeyboardFocus(window, &focus);
    if (control) *control = focus;
    if (value) *value = -1;
    if (!window || !focus) return kControlNoPart;
    UInt32 keyCode = 0, modifiers = 0;
    char character = 0;
    GetEventParameter(keyEvent, kEventParamKeyCode, typeUInt32, nullptr, sizeof keyCode, nullptr, &keyCode);
    GetEventParameter(keyEvent, kEventParamKeyMacCharCodes, typeChar, nullptr, sizeof character, nullptr, &character);
    GetEventParameter(keyEvent, kEventParamKeyModifiers, typeUInt32, nullptr, sizeof modifiers, nullptr, &modifiers);
    // Tab goes to no control: it moves the focus on, and *control still names the one that had it
    // before.
    if (keyCode == 48) {  // Tab
        AdvanceKeyboardFocus(window);
        return kControlNoPart;
    }
    // The cast to unsigned char keeps Mac Roman characters above 127 positive when widened to 16
    // bits.
    return HandleControlKey(focus, SInt16(keyCode), SInt16(static_cast<unsigned char>(character)),
                            EventModifiers(modifiers));
}

void GetViewBoundsRelativeToWindowContent(Rect* out, HIViewRef view, WindowRef window) {
    *out = Rect {0, 0, 0, 0};
    if (!view || !window) return;
    // Bounds of controls are kept in window-content coordinates here.
    GetControlBounds(view, out);
}

// Gives the control one tracking region over its bounds: the first call creates it and stores it
// as a property of the control, later calls find it there and move it. The id and refCon take
// effect only at creation.
OSStatus MakeControlCursorRgn(WindowRef window, ControlRef control, SInt32 id, void* refCon,
                              MouseTrackingRef* region) {
    Rect bounds;
    GetControlBounds(control, &bounds);
    MouseTrackingRef stored = nullptr;
    UInt32 actual = 0;
    OSStatus status = GetControlProperty(control, kOvPrSignature, kCursorRegionTag, sizeof stored, &actual, &stored);
    if (status != noErr || !stored) {
        MouseTrackingRegionID rid = {kOvPrSignature, id};
        status = CreateMouseTrackingRegion(window, &bounds, kMouseTrackingOptionsLocalClip, rid, refCon, nullptr,
                                           &stored);
        // Storing the region is what lets the bounds handler and later calls find it instead of
        // creating a second one.
        if (status == noErr) status = SetControlProperty(control, kOvPrSignature, kCursorRegionTag, sizeof stored, &stored);
    } else {
        status = ChangeMouseTrackingRegion(stored, &bounds);
    }
    if (region) *region = stored;
    return status;
}

// Keeps the tracking region on the control when it moves or is resized. The control itself comes
// in as the handler's user data.
OSStatus ControlAreaBoundsChanged(EventHandlerCallRef handlerRef, EventRef event, void* control) {
    if (GetEventClass(event) != kEventClassControl || GetEventKind(event) != kEventControlBoundsChanged)
        return eventNotHandledErr;
    // The other handlers run first. Their noErr or eventNotHandledErr is passed on at the end;
    // another status stops the work here.
    OSStatus status = CallNextEventHandler(handlerRef, event);
    if (status != noErr && status != eventNotHandledErr) return status;
    auto c = static_cast<ControlRef>(control);
    MouseTrackingRef region = nullptr;
    UInt32 actual = 0;
    if (GetControlProperty(c, kOvPrSignature, kCursorRegionTag, sizeof region, &actual, &region) != noErr || !region)
        return eventNotHandledErr;
    Rect bounds;
    GetControlBounds(c, &bounds);
    ChangeMouseTrackingRegion(region, &bounds);
    return status;
}

// Switches the control's cursor area on or off. The first call also sets everything up; each call
// brings the region to the control's present bounds before enabling or disabling it.
OSStatus ManageControlAreaCursor(WindowRef window, ControlRef control, SInt32 id, void* refCon, Boolean enable) {
    // One handler wrapper is made on the first call and shared by all controls.
    static EventHandlerUPP boundsChanged = NewEventHandlerUPP(ControlAreaBoundsChanged);
    MouseTrackingRef region = nullptr;
    UInt32 actual = 0;
    // A missing region property marks the first call for this control, so the bounds handler is
    // not installed again once a region is stored.
    bool had = GetControlProperty(control, kOvPrSignature, kCursorRegionTag, sizeof region, &actual, &region) == noErr;
    if (!had) {
        EventTypeSpec type = {kEventClassControl, kEventControlBoundsChanged};
        InstallControlEventHandler(control, boundsChanged, 1, &type, control, nullptr);
    }
    OSStatus status = MakeControlCursorRgn(window, control, id, refCon, &region);
    if (status != noErr) return status;
    return SetMouseTrackingRegionEnabled(region, enable);
}

// Draws the text offscreen and makes it the translucent image of the drag. If the offscreen world
// cannot be made, the drag is left without this image.
void SetDragTextImage(DragRef drag, const std::string& text, const Rect& frame, Point mouse) {
    Point size = {0, 0};
    int16_t baseline = 0;
    GetThemeTextDimensions(text, kThemeSystemFont, kThemeStateActive, false, &size, &baseline);
    // The 2 extra pixels are a margin of one on each side of the text, matched by the box below:
    // text 50 wide gives a world 52 wide and a box from 1 to 51. The height is at least 1 so that
    // the world is not empty.
    const Rect bounds = {0, 0, int16_t(std::max(1, frame.bottom - frame.top)), int16_t(size.h + 2)};
    GWorldPtr world = nullptr;
    if (NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0) != noErr || !world) return;
    CGrafPtr port = nullptr;
    GDHandle device = nullptr;
    // The current port and device are saved here and put back after drawing, before the world is
    // disposed of, so that it is not left as the current port.
    GetGWorld(&port, &device);
    SetGWorld(world, nullptr);
    EraseRect(&bounds);
    const Rect box = {bounds.top, 1, bounds.bottom, int16_t(bounds.right - 1)};
    DrawThemeTextBox(text, kThemeSystemFont, kThemeStateActive, false, &box, teFlushLeft, nullptr);
    SetGWorld(port, device);
    // The offset runs from the mouse to the image's corner: a frame starting at 100 grabbed at 130
    // gives -30, so the text appears where it was picked up.
    const Point offset = {int16_t(frame.top - mouse.v), int16_t(frame.left - mouse.h)};
    SetDragImage(drag, GetGWorldPixMap(world), nullptr, offset, kDragStandardTranslucency);
    DisposeGWorld(world);
}

namespace {

// The button shown pressed by AppButtonPress until its timer releases it.
// The button is found again by its window and id, so that one closed in
// between is never touched.
struct PressedButton {
    WindowRef window = nullptr;
    ControlID id = {0, 0};
    ControlRef button = nullptr;  // compared only, once the window is known live
    EventLoopTimerRef timer = nullptr;
};
// There is one slot, so one button at a time is shown pressed.
PressedButton gPressed;

// Runs from the timer and also at the start of the next press, whichever comes first. Clearing the
// slot at the end makes a further call do nothing.
void ReleasePressedButton() {
    if (gPressed.timer) RemoveEventLoopTimer(gPressed.timer);
    ControlRef found = nullptr;
    // The window must still be live, and the id must lead to the same control as before; a new
    // control that has taken over the id is left alone.
    if (gPressed.window && OVIsLiveWindow(gPressed.window) &&
        GetControlByID(gPressed.window, &gPressed.id, &found) == noErr && found == gPressed.button)
        HiliteControl(found, 0);
    gPressed = PressedButton();
}

}  // namespace

// The press is shown without running the event loop: a click or key that
// comes meanwhile waits its turn, after what the caller does next (a key
// handler that ran the loop here would take the next keys before its own).
void AppButtonPress(ControlRef button) {
    if (!button) return;
    // The slot holds one button, so an earlier one still shown pressed is released before it is
    // overwritten.
    ReleasePressedButton();
    HiliteControl(button, 1);
    gPressed.window = GetControlOwner(button);
    // Release looks the button up by this id, so the id must lead back to this button within its
    // window.
    GetControlID(button, &gPressed.id);
    gPressed.button = button;
    // The delay is 7 ticks of 1/60 second, about 0.12 seconds, and the interval 0 makes the timer
    // fire once.
    InstallEventLoopTimer(GetMainEventLoop(), 7.0 / 60, 0, [](EventLoopTimerRef, void*) { ReleasePressedButton(); },
                          nullptr, &gPressed.timer);
}

OSStatus GetTextControlLength(ControlRef field, Size* length) {
    *length = 0;
    // On failure the length is 0, so a caller that ignores the status sees an empty field.
    OSStatus status = GetControlDataSize(field, kControlEditTextPart, kControlEditTextTextTag, length);
    if (status != noErr) *length = 0;
    return status;
}

// Asks for the length first and then reads exactly that much. An empty field skips the second read
// and stores an empty string; *out is not touched when reading fails.
OSStatus TextBoxToOVString(ControlRef field, OVString** out) {
    Size length = 0;
    OSStatus status = GetTextControlLength(field, &length);
    if (status != noErr) return status;
    // The buffer is zero-filled and one byte longer than the text, so it is terminated without
    // further work.
    std::vector<char> text(size_t(length) + 1, 0);
    Size actual = 0;
    if (length > 0) {
        status = GetControlData(field, kControlEditTextPart, kControlEditTextTextTag, length, text.data(), &actual);
        if (status != noErr) return status;
    }
    // Any failure of SetOVString is reported as memFullErr.
    return SetOVString(out, text.data()) == 0 ? noErr : memFullErr;
}

// Reads at most 256 characters and converts the number they start with: "1.5 A" gives 1.5. Text
// without a number gives 0 with noErr, just like a typed 0.
OSStatus TextBoxToDouble(ControlRef field, double* out) {
    char text[257] = "";
    Size actual = 0;
    OSStatus status = GetControlData(field, kControlEditTextPart, kControlEditTextTextTag, 256, text, &actual);
    if (status != noErr) {
        *out = 0;
        return status;
    }
    // actual can be larger than what was asked for; with 300 the zero goes to index 256, the last
    // byte of the buffer.
    text[actual < 256 ? actual : 256] = 0;
    *out = std::strtod(text, nullptr);
    return noErr;
}

OSStatus TextBoxControlSelectAll(ControlRef field) {
    // 32767 is the largest 16-bit offset, so the selection reaches the end of the field without
    // asking for its length.
    ControlEditTextSelectionRec all = {0, 32767};
    return SetControlData(field, kControlEditTextPart, kControlEditTextSelectionTag, sizeof all, &all);
}

// ============================================================ tilde lists

int countTildeStringItems(const char* list) {
    int n = 0;
    for (const char* p = list; p && *p; ++p) n += *p == '~';
    return n;
}

// Copies the item at the cursor and moves the cursor past its tilde: from "A~B~" it gives "A" and
// leaves the cursor at "B~". At the end of the list it gives an empty string and stays there.
void nextTildeString(char** cursor, char* out) {
    char* p = *cursor;
    int n = 0;
    while (*p && *p != '~') {
        // Characters beyond the buffer are dropped but still passed over, so the cursor lands on
        // the next item even after a long one.
        if (n < kItemTextSize - 1) out[n++] = *p;
        ++p;
    }
    out[n] = 0;
    *cursor = *p == '~' ? p + 1 : p;
}

void nextTildeStringNoAdvance(const char* list, char* out) {
    // The cursor is a local copy, so the caller's position stays. The cast is harmless because
    // nextTildeString only reads the list.
    char* cursor = const_cast<char*>(list);
    nextTildeString(&cursor, out);
}

// Gives item n, counted from 1, or null when there is none. For "A~B~", n = 2 skips one tilde and
// gives "B"; n = 3 arrives at the final zero and gives null. On null, out is unchanged.
char* getStringChoice(const char* list, char* out, int n) {
    if (!list || !out || n < 1) return nullptr;
    const char* p = list;
    for (int i = 1; i < n; ++i) {
        p = std::strchr(p, '~');
        if (!p) return nullptr;
        ++p;
    }
    if (!*p) return nullptr;
    nextTildeStringNoAdvance(p, out);
    return out;
}

// The reverse of getStringChoice: the position of an item from 1, or -1. The match is exact,
// including case.
int findStringChoice(const char* list, const char* text) {
    if (!list || !text) return -1;
    size_t length = std::strlen(text);
    int position = 1;
    for (const char* p = list; *p; ++position) {
        const char* end = std::strchr(p, '~');
        // Text after the last tilde is not an item here, in agreement with countTildeStringItems.
        if (!end) break;
        // Comparing the lengths first keeps "AB" from matching the start of "ABC".
        if (size_t(end - p) == length && std::strncmp(p, text, length) == 0) return position;
        p = end + 1;
    }
    return -1;
}

// Reuses the menu's items: first the count is adjusted, then each text is replaced. A null list
// leaves the menu as it is and counts as success.
OSStatus MakeMenuFromString(MenuRef menu, const char* list) {
    if (!menu || !list) return noErr;
    int items = countTildeStringItems(list);
    int have = CountMenuItems(menu);
    // With 5 items present and 3 wanted, items 4 and 5 are deleted.
    if (have > items) DeleteMenuItems(menu, MenuItemIndex(items + 1), UInt32(have - items));
    // The dots are placeholders that the loop below overwrites.
    for (int i = have; i < items; ++i) AppendMenuItemTextWithCFString(menu, CFSTR(".."), 0, 0, nullptr);
    char* cursor = const_cast<char*>(list);
    char text[kItemTextSize];
    for (int j = 1; j <= items; ++j) {
        nextTildeString(&cursor, text);
        CFStringRef t = newText(text);
        SetMenuItemTextWithCFString(menu, MenuItemIndex(j), t);
        if (t) CFRelease(t);
        // A reused item would otherwise keep the mark of the text it had before.
        SetItemMark(menu, MenuItemIndex(j), noMark);
    }
    return noErr;
}

OSStatus MakeCtlMenuFromString(ControlRef popup, const char* list) {
    return rebuildPopup(
        popup, [&](MenuRef menu) { return MakeMenuFromString(menu, list); },
        [&](CFStringRef chosen) {
            char text[kItemTextSize] = "";
            // Converted back to Mac Roman, the encoding newText used for the items, so that
            // findStringChoice can compare bytes.
            CFStringGetCString(chosen, text, sizeof text, kCFStringEncodingMacRoman);
            return findStringChoice(list, text);
        });
}

// ======================================================= CFString vectors

int FindCFStringInVector(const CFStringVector& vector, CFStringRef s) {
    if (!s) return -1;
    for (size_t i = 0; i < vector.size(); ++i)
        if (vector[i] && CFStringCompare(vector[i], s, kCFCompareCaseInsensitive) == kCFCompareEqualTo) return int(i);
    return -1;
}

// Works like MakeMenuFromString on a vector, but appends new items with their own text and stops
// at the first error, leaving the rest of the menu as far as it got.
OSStatus MakeMenuFromCFStringVector(MenuRef menu, const CFStringVector& vector) {
    int count = int(vector.size());
    int have = CountMenuItems(menu);
    if (have > count) DeleteMenuItems(menu, MenuItemIndex(count + 1), UInt32(have - count));
    for (int i = 1; i <= count; ++i) {
        CFStringRef text = vector[size_t(i - 1)];
        OSStatus status = i <= have ? SetMenuItemTextWithCFString(menu, MenuItemIndex(i), text)
                                    : AppendMenuItemTextWithCFString(menu, text, 0, 0, nullptr);
        if (status != noErr) return status;
        const MenuItemAttributes separator = kMenuItemAttrSeparator | kMenuItemAttrDisabled;
        // An entry reading exactly "SEPARATOR" becomes a dividing line.
        bool isSeparator = CFStringCompare(text, CFSTR("SEPARATOR"), 0) == kCFCompareEqualTo;
        // The attributes are set for a separator and cleared for any other entry, so a reused item
        // that was a dividing line becomes choosable again.
        status = ChangeMenuItemAttributes(menu, MenuItemIndex(i), isSeparator ? separator : 0,
                                          isSeparator ? 0 : separator);
        if (status != noErr) return status;
        SetItemMark(menu, MenuItemIndex(i), noMark);
    }
    return noErr;
}

OSStatus MakeCtlMenuFromCFStringVector(ControlRef popup, const CFStringVector& vector) {
    return rebuildPopup(
        popup, [&](MenuRef menu) { return MakeMenuFromCFStringVector(menu, vector); },
        [&](CFStringRef chosen) { return vectorPosition(vector, chosen); });
}

// ========================================================= popup controls

OSStatus SetCtlMenuCmdIDs(ControlRef popup, UInt32 command) {
    OSStatus status;
    MenuRef menu = popupMenu(popup, &status);
    // All items get the same command. Without a menu the loop does not start and the error from
    // popupMenu is returned.
    for (int i = 1; menu && i <= CountMenuItems(menu) && status == noErr; ++i)
        status = SetMenuItemCommandID(menu, MenuItemIndex(i), command);
    return status;
}

OSStatus SetCtlMenuCmdIDsFromVector(ControlRef popup, const std::vector<UInt32>& commands) {
    OSStatus status;
    MenuRef menu = popupMenu(popup, &status);
    // Commands and items are paired in order until the shorter of the two runs out; items left
    // over keep their command.
    for (size_t i = 0; menu && i < commands.size() && int(i) < CountMenuItems(menu) && status == noErr; ++i)
        status = SetMenuItemCommandID(menu, MenuItemIndex(i + 1), commands[i]);
    return status;
}

OSStatus EnableCtlMenuItemByString(ControlRef popup, CFStringRef text, Boolean enable) {
    OSStatus status;
    MenuRef menu = popupMenu(popup, &status);
    if (!menu) return status;
    for (int i = 1; i <= CountMenuItems(menu); ++i) {
        CFStringRef item = nullptr;
        status = CopyMenuItemTextAsCFString(menu, MenuItemIndex(i), &item);
        if (status != noErr) break;
        // The loop goes on after a match, so items with the same text are all switched.
        if (CFStringCompare(item, text, kCFCompareCaseInsensitive) == kCFCompareEqualTo) {
            if (enable)
                EnableMenuItem(menu, MenuItemIndex(i));
            else
                DisableMenuItem(menu, MenuItemIndex(i));
        }
        CFRelease(item);
    }
    Draw1Control(popup);
    return status;
}

OSStatus AddCFStringToPopupControl(CFStringRef text, ControlRef popup) {
    if (!text) return noErr;
    if (!popup) return kErrInvalidControl;
    OSStatus status;
    MenuRef menu = popupMenu(popup, &status);
    if (!menu) return kErrNoMenu;
    // With this attribute, characters such as "/" or "(" stay part of the text instead of being
    // read as menu metacharacters.
    status = AppendMenuItemTextWithCFString(menu, text, kMenuItemAttrIgnoreMeta, 0, nullptr);
    // The range must grow with the menu, or the new last item could not become the popup's value.
    // The present choice stays.
    SetControl32BitMaximum(popup, CountMenuItems(menu));
    return status;
}

OSStatus CheckControlMenuItem(ControlRef popup, int item, CharParameter mark) {
    OSStatus status;
    MenuRef menu = popupMenu(popup, &status);
    if (menu) SetItemMark(menu, MenuItemIndex(item), mark);
    return status;
}

OSStatus ClearPopupMenuMarks(ControlRef popup) {
    OSStatus status;
    MenuRef menu = popupMenu(popup, &status);
    for (int i = 1; menu && i <= CountMenuItems(menu); ++i) SetItemMark(menu, MenuItemIndex(i), noMark);
    return status;
}

OSStatus SetPopupControlItemText(ControlRef popup, int item, CFStringRef text) {
    if (!popup) return kErrInvalidControl;
    OSStatus status;
    MenuRef menu = popupMenu(popup, &status);
    if (!menu) return kErrNoMenu;
    // The range is checked before the text, so a bad item number is reported even when text is
    // null; a valid one with null text changes nothing.
    if (item < 1 || item > CountMenuItems(menu)) return kErrMenuItemNotFound;
    if (!text) return noErr;
    return SetMenuItemTextWithCFString(menu, MenuItemIndex(item), text);
}

// out must hold 256 bytes and is left unchanged when the popup has no menu.
OSStatus GetTextFromPopupMenuChoice(ControlRef popup, int item, char* out) {
    OSStatus status;
    MenuRef menu = popupMenu(popup, &status);
    if (menu) itemText(menu, item, out);
    return status;
}

OSStatus GetCFStringFromPopupMenuChoice(ControlRef popup, int item, CFStringRef* out) {
    OSStatus status;
    MenuRef menu = popupMenu(popup, &status);
    if (!menu) return status;
    // The caller owns the copied string and must release it.
    return CopyMenuItemTextAsCFString(menu, MenuItemIndex(item), out);
}

OSStatus GetPstrFromPopupMenuChoice(ControlRef popup, int item, Str255 out) {
    OSStatus status;
    MenuRef menu = popupMenu(popup, &status);
    if (menu) GetMenuItemText(menu, MenuItemIndex(item), out);
    return status;
}

// ============================================================ dialog keys

namespace {

// Shared by the two handlers of one dialog; it lives from InstallDialogKeys until the window's
// closed event.
struct DialogKeys {
    UInt32 defaultCommand, cancelCommand;
};

OSStatus DialogKeyDown(EventHandlerCallRef next, EventRef event, void* data) {
    const auto* keys = static_cast<const DialogKeys*>(data);
    UInt32 keyCode = 0, modifiers = 0;
    GetEventParameter(event, kEventParamKeyCode, typeUInt32, nullptr, sizeof keyCode, nullptr, &keyCode);
    GetEventParameter(event, kEventParamKeyModifiers, typeUInt32, nullptr, sizeof modifiers, nullptr, &modifiers);
    UInt32 command = 0;
    // With the Command key down these keys keep their other meanings and are passed on.
    if (!(modifiers & cmdKey)) {
        if (keyCode == 36 || keyCode == 76) command = keys->defaultCommand;  // Return, Enter
        if (keyCode == 53) command = keys->cancelCommand;                    // Escape
    }
    // Other keys are passed on, and so is a key whose command was given as 0, which lets a dialog
    // do without a default or cancel key.
    if (!command) return CallNextEventHandler(next, event);
    HICommand hi = {};
    hi.commandID = command;
    ProcessHICommand(&hi);
    // The key counts as handled whatever became of the command, so no control sees it as well.
    return noErr;
}

OSStatus ForgetDialogKeys(EventHandlerCallRef next, EventRef event, void* data) {
    // The closed event ends the record's life; the key handler must not run for this window after
    // it.
    delete static_cast<DialogKeys*>(data);
    return CallNextEventHandler(next, event);
}

}  // namespace

OSStatus InstallDialogKeys(WindowRef dialog, UInt32 defaultCommand, UInt32 cancelCommand) {
    // On the heap because the handlers use it long after this call has returned.
    auto* keys = new DialogKeys{defaultCommand, cancelCommand};
    EventTypeSpec key = {kEventClassKeyboard, kEventRawKeyDown};
    EventTypeSpec closed = {kEventClassWindow, kEventWindowClosed};
    OSStatus status = InstallWindowEventHandler(dialog, DialogKeyDown, 1, &key, keys, nullptr);
    if (status == noErr) status = InstallWindowEventHandler(dialog, ForgetDialogKeys, 1, &closed, keys, nullptr);
    if (status != noErr) delete keys;
    return status;
}

// Serves both directions of the help tag exchange: it supplies a cell's text as the tag and later,
// on kHMDisposeContent, releases that string.
void CellTextHelpContent(ControlRef browser, DataBrowserItemID item, DataBrowserPropertyID property,
                         HMContentRequest request, HMContentProvidedType* provided, HMHelpContentPtr content) {
    if (!content) return;
    HMHelpContent& shown = content->content[kHMMinimumContentIndex];
    if (request == kHMDisposeContent) {
        // The slots share one string with a single reference, so it is released through the first
        // slot alone and then all slots are cleared.
        if (shown.contentType == kHMCFStringContent && shown.tagCFString) CFRelease(shown.tagCFString);
        for (HMHelpContent& slot : content->content) slot = {kHMNoContent, nullptr};
        return;
    }
    std::string text;
    // A cell without text gets no help tag.
    if (!OVDataBrowserCellText(browser, item, property, &text) || text.empty()) {
        if (provided) *provided = kHMContentNotProvided;
        return;
    }
    CFStringRef tag = CFStringCreateWithCString(nullptr, text.c_str(), kCFStringEncodingUTF8);
    // The same string goes into every slot, so the short and the expanded tag read alike.
    for (HMHelpContent& slot : content->content) slot = {kHMCFStringContent, tag};
    if (provided) *provided = tag ? kHMContentProvided : kHMContentNotProvided;
}
