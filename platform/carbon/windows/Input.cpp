// Mouse and keys turned into the Carbon events a person's input produces.
#include "platform/carbon/windows/OVInput.h"

#include <algorithm>

#include "platform/carbon/controls/ControlsInternal.h"
#include "platform/carbon/events/OVEventHarness.h"
#include "platform/carbon/menus/Menus.h"
#include "platform/carbon/windows/MacWindows.h"
#include "platform/carbon/windows/MacHelp.h"
#include "platform/cf/CFInternal.h"
#include "platform/sound/Sound.h"

// Sends a content click to the window's own target and returns what its handlers answered. The
// window is brought forward first, so handlers already find it selected. It is not touched after
// the send, as a handler may dispose of it.
OSStatus OVClickWindow(WindowRef w, Point local, UInt32 modifiers, EventMouseButton button, UInt32 clickCount) {
  if (!OVIsLiveWindow(w)) return errInvalidWindowRef;
  OVHelpTagDismiss();  // a click ends the rest that showed a tag
  SelectWindow(w);
  Point global = {SInt16(local.v + w->content.top), SInt16(local.h + w->content.left)};
  EventRef e = nullptr;
  CreateEvent(nullptr, kEventClassWindow, kEventWindowClickContentRgn, 0, 0, &e);
  SetEventParameter(e, kEventParamDirectObject, typeWindowRef, sizeof w, &w);
  SetEventParameter(e, kEventParamMouseLocation, typeQDPoint, sizeof global, &global);
  SetEventParameter(e, kEventParamKeyModifiers, typeUInt32, sizeof modifiers, &modifiers);
  SetEventParameter(e, kEventParamMouseButton, typeMouseButton, sizeof button, &button);
  SetEventParameter(e, kEventParamClickCount, typeUInt32, sizeof clickCount, &clickCount);
  // Sets the modifier state as well as the event parameter, so a handler that asks for the current
  // keys sees the same answer.
  OVSetKeyModifiers(modifiers);
  OSStatus st = SendEventToEventTarget(e, w->target);
  ReleaseEvent(e);
  return st;
}

// Unlike a click, this neither selects the window nor dismisses a help tag. The event carries the
// position twice: with content at left 100, top 50 and a local point h 10, v 20, the global point
// is h 110, v 70 and the window point stays (10, 20).
OSStatus OVScrollWheel(WindowRef w, Point local, UInt16 axis, SInt32 delta, UInt32 modifiers) {
  if (!OVIsLiveWindow(w)) return errInvalidWindowRef;
  Point global = {SInt16(local.v + w->content.top), SInt16(local.h + w->content.left)};
  HIPoint inWindow = {double(local.h), double(local.v)};
  EventRef e = nullptr;
  CreateEvent(nullptr, kEventClassMouse, kEventMouseWheelMoved, 0, 0, &e);
  SetEventParameter(e, kEventParamDirectObject, typeWindowRef, sizeof w, &w);
  SetEventParameter(e, kEventParamMouseLocation, typeQDPoint, sizeof global, &global);
  SetEventParameter(e, kEventParamWindowMouseLocation, typeHIPoint, sizeof inWindow, &inWindow);
  SetEventParameter(e, kEventParamKeyModifiers, typeUInt32, sizeof modifiers, &modifiers);
  SetEventParameter(e, kEventParamMouseWheelAxis, typeMouseWheelAxis, sizeof axis, &axis);
  SetEventParameter(e, kEventParamMouseWheelDelta, typeSInt32, sizeof delta, &delta);
  OVSetKeyModifiers(modifiers);
  OSStatus st = SendEventToEventTarget(e, w->target);
  ReleaseEvent(e);
  return st;
}

// Sends a window event that carries only the window. If dimensions is given it holds the default
// on entry and is read back only when a handler returned noErr, which has to happen before the
// event is released.
static OSStatus SendSimple(WindowRef w, EventKind kind, HIPoint* dimensions) {
  EventRef e = nullptr;
  CreateEvent(nullptr, kEventClassWindow, kind, 0, 0, &e);
  SetEventParameter(e, kEventParamDirectObject, typeWindowRef, sizeof w, &w);
  OSStatus st = SendEventToEventTarget(e, w->target);
  if (dimensions && st == noErr)
    GetEventParameter(e, kEventParamDimensions, typeHIPoint, nullptr, sizeof *dimensions, nullptr, dimensions);
  ReleaseEvent(e);
  return st;
}

// Plays a whole user resize in order: started, size limits asked, bounds changed, completed.
// Handlers' answers affect only the limits; the result is noErr once the window proves live and
// resizable.
OSStatus OVResizeWindow(WindowRef w, SInt16 width, SInt16 height) {
  if (!OVIsLiveWindow(w)) return errInvalidWindowRef;
  if (!(w->attributes & kWindowResizableAttribute)) return errUnsupportedWindowAttributesForClass;
  SendSimple(w, kEventWindowResizeStarted, nullptr);
  HIPoint minimum = {64, 64}, maximum = {32767, 32767};
  SendSimple(w, kEventWindowGetMinimumSize, &minimum);
  SendSimple(w, kEventWindowGetMaximumSize, &maximum);
  // The minimum is applied first and the maximum last, so the maximum wins if they conflict. With
  // the default limits a width of 50 becomes 64.
  width = SInt16(std::min(std::max<double>(width, minimum.x), maximum.x));
  height = SInt16(std::min(std::max<double>(height, minimum.y), maximum.y));
  Rect r = w->content;
  // Only the right and bottom edges move; the top left corner stays where it was.
  r.right = SInt16(r.left + width);
  r.bottom = SInt16(r.top + height);
  OVSetWindowBoundsWithAttributes(w, &r, kWindowBoundsChangeUserResize);
  SendSimple(w, kEventWindowResizeCompleted, nullptr);
  return noErr;
}

// Only sends the close event; whether the window really goes is up to its handlers, so it is not
// used again afterwards.
OSStatus OVClickCloseBox(WindowRef w) {
  if (!OVIsLiveWindow(w)) return errInvalidWindowRef;
  EventRef e = nullptr;
  CreateEvent(nullptr, kEventClassWindow, kEventWindowClose, 0, 0, &e);
  SetEventParameter(e, kEventParamDirectObject, typeWindowRef, sizeof w, &w);
  OSStatus st = SendEventToEventTarget(e, w->target);
  ReleaseEvent(e);
  return st;
}

// Makes a raw key event that the caller must release. The Mac character is a single byte, so a
// code of 256 or more is sent as '?'; the text event that may follow still carries the full code.
static EventRef KeyEvent(EventKind kind, UInt16 keyCode, UInt16 charCode, UInt32 modifiers) {
  EventRef e = nullptr;
  CreateEvent(nullptr, kEventClassKeyboard, kind, 0, 0, &e);
  UInt32 code = keyCode;
  char macChar = char(charCode < 256 ? charCode : '?');
  SetEventParameter(e, kEventParamKeyCode, typeUInt32, sizeof code, &code);
  SetEventParameter(e, kEventParamKeyMacCharCodes, typeChar, 1, &macChar);
  SetEventParameter(e, kEventParamKeyModifiers, typeUInt32, sizeof modifiers, &modifiers);
  return e;
}

// Sends UTF-16 text to the user focus, its size given in bytes, two per unit. The raw key event is
// attached only when a key press caused the text.
static OSStatus SendText(const std::u16string& text, EventRef rawKey) {
  EventRef e = nullptr;
  CreateEvent(nullptr, kEventClassTextInput, kEventTextInputUnicodeForKeyEvent, 0, 0, &e);
  SetEventParameter(e, kEventParamTextInputSendText, typeUnicodeText, UInt32(text.size() * 2), text.data());
  if (rawKey) SetEventParameter(e, kEventParamTextInputSendKeyboardEvent, typeEventRef, sizeof rawKey, &rawKey);
  OSStatus st = SendEventToEventTarget(e, GetUserFocusEventTarget());
  ReleaseEvent(e);
  return st;
}

// Offers a key to each taker in turn until one handles it: the menus, the focus as a raw key, then
// the focus as text. The result is that of the last one asked.
OSStatus OVPressKey(UInt16 keyCode, UInt16 charCode, UInt32 modifiers) {
  OVHelpTagDismiss();
  OVSetKeyModifiers(modifiers);
  OVSetKeyDown(keyCode, true);
  OSStatus st = eventNotHandledErr;
  // While a modal window holds the menus this step is skipped, st stays eventNotHandledErr, and
  // the Command key goes to the focus instead.
  if ((modifiers & cmdKey) && !OVMenusHeldByModal()) st = OVMenuKey(charCode, modifiers);
  if (st == eventNotHandledErr) {
    EventRef down = KeyEvent(kEventRawKeyDown, keyCode, charCode, modifiers);
    st = SendEventToEventTarget(down, GetUserFocusEventTarget());
    // A key held with Control (Command on the Mac) that nothing took is no
    // text: it types nothing.
    if (st == eventNotHandledErr && !(modifiers & cmdKey)) st = SendText(std::u16string(1, char16_t(charCode)), down);
    ReleaseEvent(down);
    // A menu key the modal window did not take is refused as a click on
    // the menus is, with a beep, never dropped in silence.
    if (st == eventNotHandledErr && (modifiers & cmdKey) && OVMenusHeldByModal()) SysBeep(1);
  }
  OVSetKeyDown(keyCode, false);
  // The key-up is sent whoever took the key-down, and its answer is ignored. The focus target is
  // asked for again because the key-down may have moved the focus or closed the window.
  EventRef up = KeyEvent(kEventRawKeyUp, keyCode, charCode, modifiers);
  SendEventToEventTarget(up, GetUserFocusEventTarget());
  ReleaseEvent(up);
  return st;
}

// Sends one text event per UTF-16 unit, so "ab" makes two, with no raw key events and no change to
// the key state. The last event's status is returned, and empty text gives noErr.
OSStatus OVTypeText(CFStringRef text) {
  if (!text) return paramErr;
  OSStatus st = noErr;
  for (char16_t u : OVUTF8ToUTF16(OVCFStringUTF8(text))) st = SendText(std::u16string(1, u), nullptr);
  return st;
}
