// The window list, window records and the standard window handler.
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/carbon/controls/ControlsInternal.h"
#include "platform/carbon/controls/DataBrowser.h"
#include "platform/carbon/windows/Appearance.h"
#include "platform/carbon/windows/OVInput.h"
#include "platform/carbon/events/OVEventHarness.h"
#include "platform/cf/CFInternal.h"

namespace {
// Keeps the window records in one front-to-back list, from which window order and the front-window
// searches follow. CreateNewWindow enters a record and DisposeWindow removes it; calls look a
// window up in the list first, so a stale reference is refused rather than read. Bounds changes
// end in OVSetWindowBoundsWithAttributes, which updates the root control and the port before it
// tells the handlers. WindowStandardHandler turns clicks, wheel moves and keys into control
// actions. The user-focus window decides where keys go, and one stack of modal windows, shared by
// loops and loopless states, tells whether the menus are held.
std::vector<WindowRef> gWindows;  // front to back; floating-layer windows first
// Null when no window has the focus. It is set through SetUserFocusWindow, so that the target of
// the key events changes with it.
WindowRef gUserFocusWindow = nullptr;
// Innermost last. A window has one entry for each loop or state it is in, so it can be listed more
// than once.
std::vector<WindowRef> gModalStack;
// Modal states without a loop (BeginAppModalStateForWindow), innermost last;
// each also has its entry in gModalStack.
struct ModalState {
  WindowRef window;
  WindowRef focusBefore;  // the user focus to give back
};
std::vector<ModalState> gModalStates;

// Removes just the innermost entry of the window. A reverse iterator's base lies one past its
// element, hence std::next: in {A, B, A} the search for A meets the last one, and {A, B} remains.
void EraseLastModalEntry(WindowRef w) {
  auto it = std::find(gModalStack.rbegin(), gModalStack.rend(), w);
  if (it != gModalStack.rend()) gModalStack.erase(std::next(it).base());
}

// A window that goes away leaves no modal state behind.
void ForgetModalStates(WindowRef w) {
  // Runs from the end, so erasing entry k does not move the lower entries that are still to be
  // looked at.
  for (size_t k = gModalStates.size(); k-- > 0;) {
    if (gModalStates[k].window == w) {
      EraseLastModalEntry(w);
      gModalStates.erase(gModalStates.begin() + long(k));
    } else if (gModalStates[k].focusBefore == w) {
      // The window that was to get the focus back is gone. With null here
      // EndAppModalStateForWindow looks for another window.
      gModalStates[k].focusBefore = nullptr;
    }
  }
}
const SInt16 kMenuBarHeight = 22;
}  // namespace

// These classes stay ahead of the others in gWindows, and selecting or showing such a window does
// not give it the user focus.
static bool IsFloatingLayer(WindowClass c) {
  return c == kFloatingWindowClass || c == kUtilityWindowClass || c == kHelpWindowClass || c == kToolbarWindowClass;
}

// The record stores just the content rectangle, and this height converts between content and
// structure. For a class without a case the height is 0 and both rectangles are the same.
static SInt16 TitleBarHeight(WindowRef w) {
  switch (w->cls) {
    case kDocumentWindowClass: case kMovableModalWindowClass: case kMovableAlertWindowClass: return 22;
    case kFloatingWindowClass: case kUtilityWindowClass: return 16;
    default: return 0;
  }
}

// Searches the list without reading through the pointer, so it can be asked about a window that
// was already freed.
bool OVIsLiveWindow(WindowRef w) { return w && std::find(gWindows.begin(), gWindows.end(), w) != gWindows.end(); }

// Every change takes the next number, so that a window made at the address
// of a disposed one never looks unchanged to the presenter.
static UInt32 gWindowChangeSerial = 0;

void OVInvalidateWindow(WindowRef w) {
  if (OVIsLiveWindow(w)) w->changeCount = ++gWindowChangeSerial;
}

UInt32 OVWindowChangeCount(WindowRef w) { return OVIsLiveWindow(w) ? w->changeCount : 0; }

// Takes the window out if it is listed, then inserts it at the front of its layer, so it serves
// both to add a window and to raise one. Floating windows go to index 0, others just after the
// last floating one: with F1 F2 D1 D2, raising D2 gives F1 F2 D2 D1. The searches for the front
// window rely on this order.
static void PlaceInList(WindowRef w) {
  gWindows.erase(std::remove(gWindows.begin(), gWindows.end(), w), gWindows.end());
  size_t at = 0;
  if (!IsFloatingLayer(w->cls))
    while (at < gWindows.size() && IsFloatingLayer(gWindows[at]->cls)) ++at;
  gWindows.insert(gWindows.begin() + long(at), w);
}

// Sends a window event with the window as its direct object and returns the handlers' answer. The
// handlers run before this returns and may dispose the window, which is why DisposeWindow looks it
// up again afterwards.
static OSStatus SendWindowEvent(WindowRef w, EventKind kind) {
  EventRef e = nullptr;
  CreateEvent(nullptr, kEventClassWindow, kind, 0, 0, &e);
  SetEventParameter(e, kEventParamDirectObject, typeWindowRef, sizeof w, &w);
  OSStatus st = SendEventToEventTarget(e, w->target);
  ReleaseEvent(e);
  return st;
}

// A window with a theme background: its port erases to the colour and is
// painted with it.
static void PaintBackground(WindowRef w) {
  if (!w->themeBackground || !w->port) return;
  // The drawing calls work on the current port, so the caller's port is saved here and put back at
  // the end.
  GrafPtr saved = nullptr;
  GetPort(&saved);
  SetPort(w->port);
  RGBBackColor(&w->background);
  Rect all;
  GetWindowPortBounds(w, &all);
  EraseRect(&all);
  SetPort(saved);
}

// ---------------------------------------------------------------- standard handler

static OSStatus WindowStandardHandler(EventHandlerCallRef, EventRef e, void* owner) {
  // Default behaviour that CreateNewWindow attaches to the window's target, with the window as
  // owner. Whatever it has no use for is answered with eventNotHandledErr.
  auto w = static_cast<WindowRef>(owner);
  EventClass cls = GetEventClass(e);
  EventKind kind = GetEventKind(e);
  if (cls == kEventClassWindow && kind == kEventWindowClose) {
    // Just the close branch depends on this attribute; clicks, the wheel and keys are served
    // without it.
    if (!(w->attributes & kWindowStandardHandlerAttribute)) return eventNotHandledErr;
    DisposeWindow(w);
    return noErr;
  }
  if (cls == kEventClassWindow && kind == kEventWindowClickContentRgn) {
    Point global = {0, 0};
    GetEventParameter(e, kEventParamMouseLocation, typeQDPoint, nullptr, sizeof global, nullptr, &global);
    // From global to content coordinates: with the content's top at 100, a global v of 130 becomes
    // 30.
    Point local = {SInt16(global.v - w->content.top), SInt16(global.h - w->content.left)};
    ControlPartCode part = 0;
    ControlRef c = FindControlUnderMouse(local, w, &part);
    if (!c) return eventNotHandledErr;
    // A secondary click (or a control-click) asks the control for its
    // contextual menu instead of tracking it.
    EventMouseButton button = kEventMouseButtonPrimary;
    UInt32 modifiers = 0;
    GetEventParameter(e, kEventParamMouseButton, typeMouseButton, nullptr, sizeof button, nullptr, &button);
    GetEventParameter(e, kEventParamKeyModifiers, typeUInt32, nullptr, sizeof modifiers, nullptr, &modifiers);
    bool contextual = button == kEventMouseButtonSecondary || (modifiers & controlKey);
    EventRef controlClick = nullptr;
    CreateEvent(nullptr, kEventClassControl, contextual ? kEventControlContextualMenuClick : kEventControlClick, 0, 0,
                &controlClick);
    for (EventParamName name : {kEventParamMouseLocation, kEventParamKeyModifiers, kEventParamMouseButton,
                                kEventParamClickCount}) {
      EventParamType type;
      UInt32 size = 0;
      // The first call asks for type and size alone and the second fetches the bytes, so a
      // parameter is copied whatever its type. One that the window event lacks is left out of the
      // control event.
      if (GetEventParameter(e, name, typeWildCard, &type, 0, &size, nullptr) != noErr) continue;
      std::vector<UInt8> bytes(size);
      GetEventParameter(e, name, type, nullptr, size, nullptr, bytes.data());
      SetEventParameter(controlClick, name, type, size, bytes.data());
    }
    SetEventParameter(controlClick, kEventParamDirectObject, typeControlRef, sizeof c, &c);
    // HIPoint has x first while Point has v first, so the two values change places.
    HIPoint where = {double(local.h), double(local.v)};
    SetEventParameter(controlClick, kEventParamWindowMouseLocation, typeHIPoint, sizeof where, &where);
    OSStatus st = SendEventToEventTarget(controlClick, c->target);
    ReleaseEvent(controlClick);
    // A click that gives a floating window's control the keyboard focus (a
    // palette's text field) makes that window the user-focus window, so the
    // keys go to the field; a click in a document window takes them back.
    if (OVIsLiveWindow(w) && IsFloatingLayer(w->cls) && w->focus == c) SetUserFocusWindow(w);
    if (contextual) return st;
    // An ordinary click that lands on a control counts as handled even if the control ignored it,
    // while a contextual click passes on the control's own answer.
    return st == eventNotHandledErr ? noErr : st;
  }
  if (cls == kEventClassMouse && kind == kEventMouseWheelMoved) {
    // The wheel scrolls the data browser under the pointer.
    HIPoint where = {0, 0};
    UInt16 axis = 0;
    SInt32 delta = 0;
    GetEventParameter(e, kEventParamWindowMouseLocation, typeHIPoint, nullptr, sizeof where, nullptr, &where);
    GetEventParameter(e, kEventParamMouseWheelAxis, typeMouseWheelAxis, nullptr, sizeof axis, nullptr, &axis);
    GetEventParameter(e, kEventParamMouseWheelDelta, typeSInt32, nullptr, sizeof delta, nullptr, &delta);
    ControlPartCode part = 0;
    ControlRef c = FindControlUnderMouse({SInt16(where.y), SInt16(where.x)}, w, &part);
    // A horizontal wheel, an empty spot or another kind of control leaves the event unhandled.
    if (!c || c->kind.kind != kControlKindDataBrowser || axis != kEventMouseWheelAxisY) return eventNotHandledErr;
    OVDataBrowserWheel(c, delta);
    return noErr;
  }
  if (cls == kEventClassKeyboard && kind == kEventRawKeyDown) {
    UInt32 keyCode = 0, modifiers = 0;
    char charCode = 0;
    GetEventParameter(e, kEventParamKeyCode, typeUInt32, nullptr, sizeof keyCode, nullptr, &keyCode);
    GetEventParameter(e, kEventParamKeyModifiers, typeUInt32, nullptr, sizeof modifiers, nullptr, &modifiers);
    GetEventParameter(e, kEventParamKeyMacCharCodes, typeChar, nullptr, sizeof charCode, nullptr, &charCode);
    // Tab is used up here for moving the keyboard focus, backwards with shift, before the default
    // and cancel buttons are considered.
    if (keyCode == kOVKeyCodeTab) return (modifiers & shiftKey) ? ReverseKeyboardFocus(w) : AdvanceKeyboardFocus(w);
    const bool returnOrEnter = keyCode == kOVKeyCodeReturn || keyCode == kOVKeyCodeEnter || charCode == 3;
    // Command-period counts as Escape, but Escape held with command does not.
    const bool escape = (keyCode == kOVKeyCodeEscape && !(modifiers & cmdKey)) ||
                        ((modifiers & cmdKey) && charCode == '.');
    // Points at the window's field rather than copying its value, so that a stale button can be
    // cleared in place below. Return or Enter with command picks neither button.
    ControlRef* button = returnOrEnter && !(modifiers & cmdKey) ? &w->defaultButton
                         : escape                               ? &w->cancelButton
                                                                : nullptr;
    if (button && *button) {
      // The button may have been disposed since it was set, or belong to another window by now. It
      // is then forgotten and the key stays unhandled.
      if (!OVIsLiveControl(*button) || (*button)->window != w) {
        *button = nullptr;
        return eventNotHandledErr;
      }
      // The command key is taken out, so command-period presses the cancel button like a plain
      // press.
      OVPressButton(*button, modifiers & ~UInt32(cmdKey));
      return noErr;
    }
  }
  return eventNotHandledErr;
}

// ---------------------------------------------------------------- lifetime

OSStatus CreateNewWindow(WindowClass cls, WindowAttributes attributes, const Rect* bounds, WindowRef* out) {
  // An empty rectangle is accepted; an inverted one is refused.
  if (!bounds || !out || bounds->bottom < bounds->top || bounds->right < bounds->left) return paramErr;
  auto* w = new OpaqueWindowPtr();
  w->changeCount = ++gWindowChangeSerial;
  w->cls = cls;
  w->attributes = attributes;
  w->content = *bounds;
  w->target = OVNewEventTarget(GetApplicationEventTarget(), w, WindowStandardHandler);
  // From here on OVIsLiveWindow is true, so calls made while the root control is created accept
  // the window.
  PlaceInList(w);
  CreateRootControl(w, &w->root);
  *out = w;
  return noErr;
}

void DisposeWindow(WindowRef w) {
  if (!OVIsLiveWindow(w)) return;
  // Hidden before the handlers run, so that FrontWindow and FrontNonFloatingWindow already pass
  // over it.
  w->visible = false;
  SendWindowEvent(w, kEventWindowClosed);
  if (!OVIsLiveWindow(w)) return;  // a handler disposed it already
  // Tells a loop still running for this window to quit. RunAppModalLoopForWindow then finds the
  // window gone and does not touch its record.
  if (w->modal) QuitAppModalLoopForWindow(w);
  ForgetModalStates(w);
  // The window stops being live here, so other calls refuse it while its parts are freed below.
  gWindows.erase(std::remove(gWindows.begin(), gWindows.end(), w), gWindows.end());
  OVForgetTrackingRegions(w);
  // Cleared before the control tree goes, so that it does not point at a freed control.
  w->focus = nullptr;
  if (w->port) {
    GrafPtr current = nullptr;
    GetPort(&current);
    // The current port must not go on pointing at a port that is about to be freed.
    if (current == w->port) SetPort(nullptr);
    DisposeGWorld(w->port);
    w->port = nullptr;
  }
  OVControlDisposeTree(w->root);
  w->root = nullptr;
  OVDisposeEventTarget(w->target);
  // The window is off the list by now, so the search gives another window, or null, which leaves
  // no window with the focus.
  if (gUserFocusWindow == w) SetUserFocusWindow(FrontNonFloatingWindow());
  delete w;
}

EventTargetRef GetWindowEventTarget(WindowRef w) { return OVIsLiveWindow(w) ? w->target : nullptr; }

OSStatus GetWindowClass(WindowRef w, WindowClass* out) {
  if (!OVIsLiveWindow(w) || !out) return errInvalidWindowRef;
  *out = w->cls;
  return noErr;
}

void OVSetWindowUnderPalettes(WindowRef w, bool under) {
  if (OVIsLiveWindow(w)) w->underPalettes = under;
}

bool OVWindowUnderPalettes(WindowRef w) { return OVIsLiveWindow(w) && w->underPalettes; }

OSStatus GetWindowAttributes(WindowRef w, WindowAttributes* out) {
  if (!OVIsLiveWindow(w) || !out) return errInvalidWindowRef;
  *out = w->attributes;
  return noErr;
}

OSStatus ChangeWindowAttributes(WindowRef w, WindowAttributes set, WindowAttributes clear) {
  if (!OVIsLiveWindow(w)) return errInvalidWindowRef;
  // Clearing comes last and wins for a bit named in both: with attributes 1, set 2 and clear 2 the
  // result is 1.
  w->attributes = (w->attributes | set) & ~clear;
  return noErr;
}

OSStatus SetWindowTitleWithCFString(WindowRef w, CFStringRef title) {
  if (!OVIsLiveWindow(w)) return errInvalidWindowRef;
  w->title = OVCFStringUTF8(title);
  w->changeCount = ++gWindowChangeSerial;
  return noErr;
}

OSStatus CopyWindowTitleAsCFString(WindowRef w, CFStringRef* out) {
  if (!OVIsLiveWindow(w) || !out) return errInvalidWindowRef;
  *out = OVCFStringCreate(w->title);
  return noErr;
}

// ---------------------------------------------------------------- bounds

OSStatus GetWindowBounds(WindowRef w, WindowRegionCode region, Rect* out) {
  if (!OVIsLiveWindow(w) || !out) return errInvalidWindowRef;
  *out = w->content;
  // Structure and title bar are worked out from the content. A document window with its content's
  // top at 100 has a structure top of 78 and a title bar from 78 to 100. Other region codes get
  // the content rectangle.
  if (region == kWindowStructureRgn) out->top = SInt16(out->top - TitleBarHeight(w));
  else if (region == kWindowTitleBarRgn) *out = Rect{SInt16(w->content.top - TitleBarHeight(w)), w->content.left,
                                                     w->content.top, w->content.right};
  return noErr;
}

OSStatus SetWindowBounds(WindowRef w, WindowRegionCode region, const Rect* bounds) {
  if (!OVIsLiveWindow(w) || !bounds) return errInvalidWindowRef;
  if (region == kWindowStructureRgn) {
    Rect content = *bounds;
    // The reverse of GetWindowBounds: the title bar comes off the top and the other edges stay.
    content.top = SInt16(content.top + TitleBarHeight(w));
    // A structure lower than its title bar gives a content of no height instead of an inverted
    // one, which would be refused: 0 to 10 with a 22-pixel bar becomes 22 to 22.
    if (content.bottom < content.top) content.bottom = content.top;
    return OVSetWindowBoundsWithAttributes(w, &content, 0);
  }
  return OVSetWindowBoundsWithAttributes(w, bounds, 0);
}

// The common end of MoveWindow, SizeWindow, SetWindowBounds and RepositionWindow. It compares the
// old and new content to set the size and origin bits, and adds the caller's extra bits, such as
// those for a user's drag or resize. The record, root control and port are brought up to date
// before the event goes out, so handlers see the new state.
OSStatus OVSetWindowBoundsWithAttributes(WindowRef w, const Rect* bounds, UInt32 extraAttributes) {
  if (!OVIsLiveWindow(w) || !bounds) return errInvalidWindowRef;
  if (bounds->bottom < bounds->top || bounds->right < bounds->left) return paramErr;
  Rect previous = w->content;
  Rect content = *bounds;
  w->content = content;
  w->changeCount = ++gWindowChangeSerial;
  // The root control covers the whole content in local coordinates, so it follows the size but not
  // the position.
  if (w->root) w->root->bounds = Rect{0, 0, SInt16(content.bottom - content.top), SInt16(content.right - content.left)};
  UInt32 attributes = 0;
  // Size and origin are judged apart. From {100, 100, 200, 300} to {110, 100, 210, 300} the height
  // stays 100, so just the origin bit is set; dragging the top edge alone sets both.
  if (previous.bottom - previous.top != content.bottom - content.top ||
      previous.right - previous.left != content.right - content.left)
    attributes |= kWindowBoundsChangeSizeChanged;
  if (previous.top != content.top || previous.left != content.left) attributes |= kWindowBoundsChangeOriginChanged;
  // A port that was never asked for is not made here, as GetWindowPort will create it at the size
  // of that moment. The background is painted again to cover the new size.
  if ((attributes & kWindowBoundsChangeSizeChanged) && w->port) {
    Rect portBounds;
    GetWindowPortBounds(w, &portBounds);
    UpdateGWorld(&w->port, 32, &portBounds, nullptr, nullptr, 0);
    PaintBackground(w);
  }
  // Setting the bounds the window already has sends no event, and the extra bits alone do not
  // cause one.
  if (attributes) {
    attributes |= extraAttributes;
    EventRef e = nullptr;
    CreateEvent(nullptr, kEventClassWindow, kEventWindowBoundsChanged, 0, 0, &e);
    SetEventParameter(e, kEventParamDirectObject, typeWindowRef, sizeof w, &w);
    SetEventParameter(e, kEventParamAttributes, typeUInt32, sizeof attributes, &attributes);
    SetEventParameter(e, kEventParamPreviousBounds, typeQDRectangle, sizeof previous, &previous);
    SetEventParameter(e, kEventParamCurrentBounds, typeQDRectangle, sizeof content, &content);
    SendEventToEventTarget(e, w->target);
    ReleaseEvent(e);
  }
  return noErr;
}

void MoveWindow(WindowRef w, SInt16 h, SInt16 v, Boolean front) {
  if (!OVIsLiveWindow(w)) return;
  Rect r = w->content;
  // Bottom and right need the old top and left, so they are computed before those are overwritten:
  // a window from 100 to 160 moved to v 30 ends at 90.
  r.bottom = SInt16(v + (r.bottom - r.top));
  r.right = SInt16(h + (r.right - r.left));
  r.top = v;
  r.left = h;
  SetWindowBounds(w, kWindowContentRgn, &r);
  if (front) SelectWindow(w);
}

void SizeWindow(WindowRef w, SInt16 width, SInt16 height, Boolean) {
  if (!OVIsLiveWindow(w)) return;
  Rect r = w->content;
  r.bottom = SInt16(r.top + height);
  r.right = SInt16(r.left + width);
  SetWindowBounds(w, kWindowContentRgn, &r);
}

Rect* GetWindowPortBounds(WindowRef w, Rect* out) {
  if (!out) return out;
  *out = Rect{0, 0, 0, 0};
  if (OVIsLiveWindow(w))
    *out = Rect{0, 0, SInt16(w->content.bottom - w->content.top), SInt16(w->content.right - w->content.left)};
  return out;
}

CGrafPtr GetWindowPort(WindowRef w) {
  if (!OVIsLiveWindow(w)) return nullptr;
  if (!w->port) {
    Rect bounds;
    GetWindowPortBounds(w, &bounds);
    // After a failure the port stays null, so the next call tries again, and PaintBackground does
    // nothing without a port.
    if (NewGWorld(&w->port, 32, &bounds, nullptr, nullptr, 0) != noErr) w->port = nullptr;
    PaintBackground(w);
  }
  return w->port;
}

OSStatus SetThemeWindowBackground(WindowRef w, ThemeBrush brush, Boolean update) {
  if (!OVIsLiveWindow(w)) return errInvalidWindowRef;
  // The dialogs' light grey, as the presenter draws alerts.
  if (brush != kThemeBrushDialogBackgroundActive && brush != kThemeBrushDialogBackgroundInactive) return paramErr;
  w->themeBackground = true;
  w->background = RGBColor{0xEEEE, 0xEEEE, 0xEEEE};
  // GetWindowPort paints the background when it makes the port, so only an existing port has to be
  // painted here.
  if (!w->port) GetWindowPort(w);
  else PaintBackground(w);
  if (update) OVInvalidateWindow(w);
  return noErr;
}

OSStatus SetWindowDefaultButton(WindowRef w, ControlRef button) {
  if (!OVIsLiveWindow(w)) return errInvalidWindowRef;
  // A button of another window is refused, so Return here cannot press it. Null takes the default
  // button away.
  if (button && (!OVIsLiveControl(button) || button->window != w)) return paramErr;
  w->defaultButton = button;
  // Choosing the default button counts as a change on screen; choosing the cancel button does not.
  OVInvalidateWindow(w);
  return noErr;
}

OSStatus GetWindowDefaultButton(WindowRef w, ControlRef* button) {
  if (!button) return paramErr;
  *button = nullptr;
  if (!OVIsLiveWindow(w)) return errInvalidWindowRef;
  // Checked again when read, as the button may have gone since it was set. The caller then gets
  // null along with noErr.
  if (w->defaultButton && OVIsLiveControl(w->defaultButton) && w->defaultButton->window == w) *button = w->defaultButton;
  return noErr;
}

OSStatus SetWindowCancelButton(WindowRef w, ControlRef button) {
  if (!OVIsLiveWindow(w)) return errInvalidWindowRef;
  if (button && (!OVIsLiveControl(button) || button->window != w)) return paramErr;
  w->cancelButton = button;
  return noErr;
}

OSStatus GetWindowCancelButton(WindowRef w, ControlRef* button) {
  if (!button) return paramErr;
  *button = nullptr;
  if (!OVIsLiveWindow(w)) return errInvalidWindowRef;
  // The same check as for the default button: a stale cancel button reads as null, not as an
  // error.
  if (w->cancelButton && OVIsLiveControl(w->cancelButton) && w->cancelButton->window == w) *button = w->cancelButton;
  return noErr;
}

WindowRef GetWindowFromPort(CGrafPtr port) {
  if (!port) return nullptr;
  // Does not create ports, so a window whose port was never made cannot be found this way.
  for (WindowRef w : gWindows)
    if (w->port == port) return w;
  return nullptr;
}

// Adds the content's origin for a sign of +1 and takes it off for -1. With the content at top 100
// and left 50, local v 5, h 7 becomes global 105, 57. A current port that belongs to no window
// leaves the point as it is.
static void OffsetByCurrentPort(Point* pt, int sign) {
  GrafPtr port = nullptr;
  GetPort(&port);
  WindowRef w = GetWindowFromPort(port);
  if (!pt || !w) return;
  pt->v = SInt16(pt->v + sign * w->content.top);
  pt->h = SInt16(pt->h + sign * w->content.left);
}

void LocalToGlobal(Point* pt) { OffsetByCurrentPort(pt, +1); }
void GlobalToLocal(Point* pt) { OffsetByCurrentPort(pt, -1); }

void OVSetScreenBounds(const Rect* screen) {
  GDHandle device = GetMainDevice();
  if (!screen || !device || !*device) return;
  (*device)->gdRect = *screen;
  // The device's pixel map has bounds of its own, which are kept equal to the device's rectangle.
  if ((*device)->gdPMap && *(*device)->gdPMap) (*(*device)->gdPMap)->bounds = *screen;
}

OSStatus GetAvailableWindowPositioningBounds(GDHandle device, Rect* out) {
  if (!out) return paramErr;
  if (!device) device = GetMainDevice();
  if (!device || !*device) return paramErr;
  *out = (*device)->gdRect;
  // On the default screen of 1280 x 800 the usable height runs from 22 to 800.
  out->top = SInt16(out->top + kMenuBarHeight);
  return noErr;
}

OSStatus RepositionWindow(WindowRef w, WindowRef parent, WindowPositionMethod method) {
  if (!OVIsLiveWindow(w)) return errInvalidWindowRef;
  Rect avail, s;
  GetAvailableWindowPositioningBounds(nullptr, &avail);
  // Placement works with the structure, so the title bar counts in the height and stays inside the
  // area too.
  GetWindowBounds(w, kWindowStructureRgn, &s);
  SInt16 height = SInt16(s.bottom - s.top), width = SInt16(s.right - s.left);
  Rect area = avail;
  // Only these methods need a live parent. The ones named for the parent's screen use the main
  // screen, as it is the only one.
  bool onParent = method == kWindowCenterOnParentWindow || method == kWindowCascadeOnParentWindow ||
                  method == kWindowAlertPositionOnParentWindow;
  if (onParent) {
    if (!OVIsLiveWindow(parent)) return errInvalidWindowRef;
    GetWindowBounds(parent, kWindowStructureRgn, &area);
  }
  SInt16 top = s.top, left = s.left;
  switch (method) {
    case kWindowCenterOnMainScreen: case kWindowCenterOnParentWindow: case kWindowCenterOnParentWindowScreen:
      // Half of the spare height goes above the window: 300 high on a screen from 22 to 800 gives
      // 22 + (778 - 300) / 2 = 261. A window larger than its parent gets a negative share and
      // sticks out evenly on both sides.
      top = SInt16(area.top + (area.bottom - area.top - height) / 2);
      left = SInt16(area.left + (area.right - area.left - width) / 2);
      break;
    case kWindowAlertPositionOnMainScreen: case kWindowAlertPositionOnParentWindow:
    case kWindowAlertPositionOnParentWindowScreen:
      // A third of the spare height goes above, so an alert sits higher than a centred window: 22
      // + (778 - 300) / 3 = 181 for the same sizes.
      top = SInt16(area.top + (area.bottom - area.top - height) / 3);
      left = SInt16(area.left + (area.right - area.left - width) / 2);
      break;
    case kWindowCascadeOnParentWindow:
      top = SInt16(area.top + 20);
      left = SInt16(area.left + 20);
      // A window that would run off the usable screen starts again at its top left corner. With
      // the parent's top at 500 and a height of 300, 520 + 300 = 820 passes 800, so the top
      // becomes 22.
      if (top + height > avail.bottom || left + width > avail.right) {
        top = avail.top;
        left = avail.left;
      }
      break;
    default:  // cascade on the screen
      top = SInt16(avail.top + 20);
      left = SInt16(avail.left + 20);
      break;
  }
  Rect placed = {top, left, SInt16(top + height), SInt16(left + width)};
  return SetWindowBounds(w, kWindowStructureRgn, &placed);
}

// ---------------------------------------------------------------- visibility and order

void ShowWindow(WindowRef w) {
  // A window already visible gets no second shown event and is not raised; SelectWindow does that.
  if (!OVIsLiveWindow(w) || w->visible) return;
  w->visible = true;
  w->hiddenWhileInactive = false;
  SendWindowEvent(w, kEventWindowShown);
  // Floating windows and windows with the no-activates attribute appear without being raised or
  // taking the user focus.
  if (!IsFloatingLayer(w->cls) && !(w->attributes & kWindowNoActivatesAttribute)) SelectWindow(w);
}

void HideWindow(WindowRef w) {
  if (!OVIsLiveWindow(w) || !w->visible) return;
  w->visible = false;
  SendWindowEvent(w, kEventWindowHidden);
  // The window is already marked hidden, so the search gives another one, or null if no other is
  // visible.
  if (gUserFocusWindow == w) SetUserFocusWindow(FrontNonFloatingWindow());
}

Boolean IsWindowVisible(WindowRef w) { return OVIsLiveWindow(w) && w->visible; }

Boolean IsWindowLatentVisible(WindowRef w, UInt32* flags) {
  if (flags) *flags = 0;
  if (!OVIsLiveWindow(w)) return false;
  if (w->hiddenWhileInactive && flags) *flags = 1;  // kWindowLatentVisibleFloater
  return w->visible || w->hiddenWhileInactive;
}

OSStatus TransitionWindow(WindowRef w, WindowTransitionEffect, WindowTransitionAction action, const Rect*) {
  if (!OVIsLiveWindow(w)) return errInvalidWindowRef;
  // The effect and the rectangle play no part, and any action other than show hides the window.
  if (action == kWindowShowTransitionAction) ShowWindow(w);
  else HideWindow(w);
  return noErr;
}

void OVSetApplicationActive(bool active) {
  for (WindowRef w : gWindows) {
    if (!IsFloatingLayer(w->cls)) continue;
    // The second flag remembers which windows were hidden here, so a palette that was hidden
    // before does not appear on activation. Only flags change and no events go out, so no handler
    // can alter the list during the loop.
    if (!active && w->visible) {
      w->visible = false;
      w->hiddenWhileInactive = true;
    } else if (active && w->hiddenWhileInactive) {
      w->visible = true;
      w->hiddenWhileInactive = false;
    }
  }
}

void SelectWindow(WindowRef w) {
  if (!OVIsLiveWindow(w)) return;
  PlaceInList(w);
  // A hidden window is raised but does not get the focus; ShowWindow selects it again when it
  // appears.
  if (!IsFloatingLayer(w->cls) && w->visible) SetUserFocusWindow(w);
}

void BringToFront(WindowRef w) {
  // Changes the order alone, while SelectWindow may also move the user focus.
  if (OVIsLiveWindow(w)) PlaceInList(w);
}

WindowRef FrontWindow() {
  // Floating windows come first in the list, so a visible palette is returned ahead of any
  // document window.
  for (WindowRef w : gWindows)
    if (w->visible) return w;
  return nullptr;
}

WindowRef FrontNonFloatingWindow() {
  for (WindowRef w : gWindows)
    if (w->visible && !IsFloatingLayer(w->cls)) return w;
  return nullptr;
}

WindowRef ActiveNonFloatingWindow() { return FrontNonFloatingWindow(); }

WindowRef GetWindowList() { return gWindows.empty() ? nullptr : gWindows.front(); }

WindowRef GetNextWindow(WindowRef w) {
  auto it = std::find(gWindows.begin(), gWindows.end(), w);
  // The step to the next window is taken once the first test has found w. An unknown window and
  // the last one both give null.
  if (it == gWindows.end() || ++it == gWindows.end()) return nullptr;
  return *it;
}

// A start at the end of the list gives null, so GetNextWindowOfClass can pass the index after the
// last window.
static WindowRef FindFrom(size_t start, WindowClass cls, Boolean mustBeVisible) {
  for (size_t k = start; k < gWindows.size(); ++k) {
    WindowRef w = gWindows[k];
    if ((cls == kAllWindowClasses || w->cls == cls) && (!mustBeVisible || w->visible)) return w;
  }
  return nullptr;
}

WindowRef GetFrontWindowOfClass(WindowClass cls, Boolean mustBeVisible) { return FindFrom(0, cls, mustBeVisible); }

WindowRef GetNextWindowOfClass(WindowRef w, WindowClass cls, Boolean mustBeVisible) {
  auto it = std::find(gWindows.begin(), gWindows.end(), w);
  if (it == gWindows.end()) return nullptr;
  return FindFrom(size_t(it - gWindows.begin()) + 1, cls, mustBeVisible);
}

// Sends keys to the focused control's target, or to the window's own when no control has the
// focus. A window other than the user-focus one is ignored, so a control can gain focus in a
// background window without drawing the keys to it.
void OVWindowFocusChanged(WindowRef w) {
  if (w != gUserFocusWindow) return;
  if (!w) OVSetUserFocusEventTarget(nullptr);
  else OVSetUserFocusEventTarget(w->focus ? w->focus->target : w->target);
}

OSStatus SetUserFocusWindow(WindowRef w) {
  if (w && !OVIsLiveWindow(w)) return errInvalidWindowRef;
  // Stored before the call below, which does nothing for a window that is not the user-focus one.
  // Null is accepted and clears the target.
  gUserFocusWindow = w;
  OVWindowFocusChanged(w);
  return noErr;
}

WindowRef GetUserFocusWindow() { return gUserFocusWindow; }

// ---------------------------------------------------------------- properties

OSStatus SetWindowProperty(WindowRef w, OSType creator, OSType tag, UInt32 size, const void* data) {
  if (!OVIsLiveWindow(w)) return errInvalidWindowRef;
  if (size > 0 && !data) return paramErr;
  // Creates the entry if there is none, and otherwise replaces both bytes and size. A size of 0
  // keeps an empty property, which is still found, unlike a removed one.
  auto& bytes = w->properties[{creator, tag}];
  bytes.assign(static_cast<const UInt8*>(data), static_cast<const UInt8*>(data) + size);
  return noErr;
}

OSStatus GetWindowProperty(WindowRef w, OSType creator, OSType tag, UInt32 bufferSize, UInt32* actualSize,
                           void* buffer) {
  if (!OVIsLiveWindow(w)) return errInvalidWindowRef;
  auto it = w->properties.find({creator, tag});
  if (it == w->properties.end()) return errWindowPropertyNotFound;
  // Reported before the buffer is checked, so a caller with too little room learns the size: 8
  // stored bytes and a 4-byte buffer give errDataSizeMismatch and a size of 8.
  if (actualSize) *actualSize = UInt32(it->second.size());
  if (buffer) {
    if (bufferSize < it->second.size()) return errDataSizeMismatch;
    if (!it->second.empty()) memcpy(buffer, it->second.data(), it->second.size());
  }
  return noErr;
}

OSStatus GetWindowPropertySize(WindowRef w, OSType creator, OSType tag, UInt32* size) {
  // A null buffer skips the copy and its size check, so the 0 here is never compared.
  return GetWindowProperty(w, creator, tag, 0, size, nullptr);
}

OSStatus RemoveWindowProperty(WindowRef w, OSType creator, OSType tag) {
  if (!OVIsLiveWindow(w)) return errInvalidWindowRef;
  return w->properties.erase({creator, tag}) ? noErr : errWindowPropertyNotFound;
}

void SetWRefCon(WindowRef w, SInt32 data) {
  if (OVIsLiveWindow(w)) w->refCon = data;
}
SInt32 GetWRefCon(WindowRef w) { return OVIsLiveWindow(w) ? w->refCon : 0; }

// ---------------------------------------------------------------- modal loops

OSStatus RunAppModalLoopForWindow(WindowRef w) {
  if (!OVIsLiveWindow(w)) return errInvalidWindowRef;
  w->modal = true;
  gModalStack.push_back(w);
  // Returns once the loop for this window has quit. Handlers run meanwhile and may dispose the
  // window, so it is looked up again before its flag is cleared.
  OVRunFrameUntilQuit(w);
  gModalStack.pop_back();
  if (OVIsLiveWindow(w)) w->modal = false;
  return noErr;
}

OSStatus QuitAppModalLoopForWindow(WindowRef w) {
  return OVQuitRunFrame(w) ? noErr : errInvalidWindowRef;
}

WindowRef OVCurrentModalWindow() { return gModalStack.empty() ? nullptr : gModalStack.back(); }

OSStatus BeginAppModalStateForWindow(WindowRef w) {
  if (!OVIsLiveWindow(w)) return errInvalidWindowRef;
  // The focus is noted before SetUserFocusWindow below replaces it.
  gModalStates.push_back({w, gUserFocusWindow});
  w->modal = true;
  gModalStack.push_back(w);
  SetUserFocusWindow(w);
  return noErr;
}

OSStatus EndAppModalStateForWindow(WindowRef w) {
  // Only the innermost state can end. Any other window is refused with nothing changed, which
  // keeps the states and their stack entries paired.
  if (gModalStates.empty() || gModalStates.back().window != w) return paramErr;
  const WindowRef before = gModalStates.back().focusBefore;
  gModalStates.pop_back();
  EraseLastModalEntry(w);
  // The window may still be in a loop or in an outer state of its own, so it stays marked modal
  // while the stack holds another entry for it.
  if (std::find(gModalStack.begin(), gModalStack.end(), w) == gModalStack.end() && OVIsLiveWindow(w))
    w->modal = false;
  // Back to the window that had it (the window itself took it when shown:
  // then the frontmost other document).
  WindowRef back = OVIsLiveWindow(before) && before != w ? before : nullptr;
  // Runs only when there is no usable saved window. The list is front to back, so the first match
  // is the frontmost.
  for (size_t k = 0; !back && k < gWindows.size(); ++k)
    if (gWindows[k] != w && gWindows[k]->visible && !IsFloatingLayer(gWindows[k]->cls)) back = gWindows[k];
  // If the focus moved to another window during the state, it stays there.
  if (gUserFocusWindow == w) SetUserFocusWindow(back);
  return noErr;
}

// Counts states alone, not loops, whereas OVMenusHeldByModal covers both because a state also has
// an entry in gModalStack.
bool OVInAppModalState() { return !gModalStates.empty(); }

bool OVMenusHeldByModal() { return !gModalStack.empty(); }
