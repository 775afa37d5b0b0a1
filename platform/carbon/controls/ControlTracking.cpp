// What controls do with clicks and keys, whoever gives them.
#include <algorithm>

#include "platform/carbon/controls/ControlFonts.h"
#include "platform/carbon/controls/ControlsInternal.h"
#include "platform/carbon/controls/DataBrowser.h"
#include "platform/carbon/events/OVEventHarness.h"
#include "platform/carbon/menus/Menus.h"
#include "platform/carbon/scrap/Scrap.h"
#include "platform/carbon/windows/MouseTracking.h"
#include "platform/carbon/windows/OVInput.h"
#include "platform/cf/CFInternal.h"

// The top and left edges belong to the rectangle, the bottom and right ones do not, so two
// controls that share an edge never both claim a point.
static bool Inside(const Rect& r, Point p) {
  return p.v >= r.top && p.v < r.bottom && p.h >= r.left && p.h < r.right;
}

static bool IsEditable(ControlRef c) {
  return c->kind.kind == kControlKindEditUnicodeText || c->kind.kind == kControlKindSearchField;
}

static const SInt16 kScrollArrowSize = 16;

// Finds the part from the same numbers that place the thumb. For a vertical bar from 0 to 200 with
// range 0 to 300, value 150 and viewSize 100, the track is 168 long, the thumb 168 * 100 / 400 =
// 42, and its start 16 + 126 * 150 / 300 = 79. A point at 50 is then page up, 79 to 120 the thumb,
// and 121 page down.
static ControlPartCode ScrollBarPart(ControlRef c, Point p) {
  // The longer side sets the direction; a square bar counts as vertical.
  bool vertical = c->bounds.bottom - c->bounds.top >= c->bounds.right - c->bounds.left;
  int start = vertical ? c->bounds.top : c->bounds.left;
  int end = vertical ? c->bounds.bottom : c->bounds.right;
  int at = vertical ? p.v : p.h;
  if (at < start + kScrollArrowSize) return kControlUpButtonPart;
  if (at >= end - kScrollArrowSize) return kControlDownButtonPart;
  // Both minimums of 1 keep the arithmetic below valid when the bar is shorter than its two arrows
  // or when maximum equals minimum, which would otherwise divide by zero.
  int track = std::max(1, end - start - 2 * kScrollArrowSize);
  SInt32 range = std::max<SInt32>(1, c->maximum - c->minimum);
  // Without a view size the thumb has a fixed length of 16; with one it is proportional, but not
  // shorter than 16 so that it can still be grabbed.
  int thumbLength = c->viewSize > 0 ? std::max(16, int(double(track) * c->viewSize / (range + c->viewSize))) : 16;
  int thumbStart = start + kScrollArrowSize + int(double(track - thumbLength) * (c->value - c->minimum) / range);
  if (at < thumbStart) return kControlPageUpPart;
  if (at >= thumbStart + thumbLength) return kControlPageDownPart;
  return kControlIndicatorPart;
}

// Sends the control's hit-test event (custom views answer it).
static ControlPartCode ViewHitTest(ControlRef c, Point p) {
  EventRef e = nullptr;
  CreateEvent(nullptr, kEventClassControl, kEventControlHitTest, 0, 0, &e);
  SetEventParameter(e, kEventParamDirectObject, typeControlRef, sizeof c, &c);
  HIPoint where = {double(p.h - c->bounds.left), double(p.v - c->bounds.top)};  // view coordinates
  SetEventParameter(e, kEventParamMouseLocation, typeHIPoint, sizeof where, &where);
  ControlPartCode part = 0;
  // The question stays with this control's own target. If no handler answers, part keeps its 0 and
  // the click counts as a miss.
  if (SendEventToEventTargetWithOptions(e, c->target, kEventTargetDontPropagate) == noErr)
    GetEventParameter(e, kEventParamControlPart, typeControlPartCode, nullptr, sizeof part, nullptr, &part);
  ReleaseEvent(e);
  return part;
}

// Gives the part under a point in window coordinates, or kControlNoPart for a control that is
// hidden, not under the point, or of a kind that takes no clicks. HandleControlClick relies on
// this answer to decide whether to go on.
ControlPartCode TestControl(ControlRef c, Point p) {
  if (!c || !IsControlVisible(c) || !Inside(c->bounds, p)) return kControlNoPart;
  switch (c->kind.kind) {
    case kControlKindPushButton: case kControlKindBevelButton: return kControlButtonPart;
    case kControlKindCheckBox: return kControlCheckBoxPart;
    case kControlKindRadioButton: return kControlRadioButtonPart;
    case kControlKindPopupButton: return kControlMenuPart;
    case kControlKindEditUnicodeText: case kControlKindSearchField: return kControlEditTextPart;
    case kControlKindSlider: return kControlIndicatorPart;
    case kControlKindImageWell: return kControlImageWellPart;
    case kControlKindLittleArrows:
      return p.v < (c->bounds.top + c->bounds.bottom) / 2 ? kControlUpButtonPart : kControlDownButtonPart;
    case kControlKindScrollBar: return ScrollBarPart(c, p);
    case kControlKindTabs: {
      int n = int(c->tabs.size()), width = std::max(1, c->bounds.right - c->bounds.left);
      // Tabs share the width equally and their parts count from 1. With 3 tabs over 300 pixels, an
      // offset of 150 gives 150 * 3 / 300 = 1, which is part 2.
      return n == 0 ? kControlNoPart : ControlPartCode(1 + std::min(n - 1, (p.h - c->bounds.left) * n / width));
    }
    case kControlKindHIView: return ViewHitTest(c, p);
    case kControlKindDataBrowser: return kControlButtonPart;
    default: return kControlNoPart;
  }
}

// Returns the deepest visible control under the point. A parent that is hidden or does not contain
// the point rules out its whole subtree, so a child is not hit where it sticks out of its parent.
ControlRef OVControlHit(ControlRef start, Point p) {
  if (!start || !start->visible || !Inside(start->bounds, p)) return nullptr;
  // Later children are tried first, so where siblings overlap the last one added to the list wins.
  for (auto it = start->children.rbegin(); it != start->children.rend(); ++it)
    if (ControlRef hit = OVControlHit(*it, p)) return hit;
  return start;
}

ControlRef FindControlUnderMouse(Point where, WindowRef window, ControlPartCode* part) {
  if (part) *part = 0;
  if (!OVIsLiveWindow(window)) return nullptr;
  ControlRef hit = OVControlHit(window->root, where);
  // The root merely holds the window's controls, so a point that reaches nothing else is reported
  // as no control.
  if (hit == window->root) hit = nullptr;
  if (hit && part) *part = TestControl(hit, where);
  return hit;
}

// Sends a command event starting at the control's target and lets it propagate, so that a handler
// further out can take it. Command 0 means the control has none, and no event is made.
static OSStatus SendCommand(ControlRef c, UInt32 command, UInt32 attributes, MenuRef menu, MenuItemIndex item) {
  if (command == 0) return eventNotHandledErr;
  HICommand cmd = {attributes, command, {menu, item}};
  EventRef e = nullptr;
  CreateEvent(nullptr, kEventClassCommand, kEventCommandProcess, 0, kEventAttributeUserEvent, &e);
  SetEventParameter(e, kEventParamDirectObject, typeHICommand, sizeof cmd, &cmd);
  // The sending control, as the extended command record of the Mac names it.
  SetEventParameter(e, kEventParamControlRef, typeControlRef, sizeof c, &c);
  UInt32 modifiers = GetCurrentEventKeyModifiers();
  SetEventParameter(e, kEventParamKeyModifiers, typeUInt32, sizeof modifiers, &modifiers);
  OSStatus st = SendEventToEventTarget(e, c->target);
  ReleaseEvent(e);
  return st;
}

static void Step(ControlRef c, SInt32 delta) { SetControl32BitValue(c, c->value + delta); }

// Selects one button and clears the other radio buttons of its group. The group's value becomes
// the button's position counted from 1 among radio buttons alone: with children label, A, B, C, a
// click on B sets value 2 and maximum 3.
static void ClickRadio(ControlRef c) {
  if (c->autoToggle) SetControl32BitValue(c, 1);
  ControlRef group = c->parent;
  // A radio button outside a radio group has no siblings to clear and no group value to keep.
  if (!group || group->kind.kind != kControlKindRadioGroup) return;
  SInt32 index = 0, position = 0;
  for (ControlRef sibling : group->children) {
    if (sibling->kind.kind != kControlKindRadioButton) continue;
    ++position;
    if (sibling == c) index = position;
    else SetControl32BitValue(sibling, 0);
  }
  // These fields are written directly, so the value change has to be announced by hand below.
  group->maximum = position;
  group->value = index;
  OVSendControlEvent(group, kEventControlValueFieldChanged, 0, 0);
}

// A command a click sends once the control has been updated.
struct PendingCommand {
  // Zero means nothing is sent. Menu clicks start from zero and fill this in once an item has been
  // chosen.
  UInt32 command = 0;
  UInt32 attributes = kHICommandFromControl;
  MenuRef menu = nullptr;
  MenuItemIndex item = 0;
};

// Returns the part finally hit; 0 when the popup menu was dismissed.
static ControlPartCode ClickPopup(ControlRef c, PendingCommand* pending) {
  if (!c->menu) return kControlNoPart;
  // The chosen item comes from OVNextMenuAnswer. Zero, a number past the end or a disabled item
  // all end the click as a dismissal, with the control's value and the pending command untouched.
  MenuItemIndex item = OVNextMenuAnswer(c->menu);
  if (item == 0 || item > CountMenuItems(c->menu) || !IsMenuItemEnabled(c->menu, item)) return kControlNoPart;
  SetControl32BitValue(c, item);
  // The item's own command wins; the control's commandID stands in for an item without one.
  MenuCommand command = 0;
  GetMenuItemCommandID(c->menu, item, &command);
  *pending = PendingCommand{command ? command : c->commandID, kHICommandFromMenu | kHICommandFromControl, c->menu, item};
  return kControlMenuPart;
}

// Sets the value from the position along the longer side. For a width of 101 and range 0 to 10, an
// offset of 25 gives the fraction 0.25, then 2.5 + 0.5, so the value is 3.
static void ClickSlider(ControlRef c, Point p) {
  bool horizontal = c->bounds.right - c->bounds.left >= c->bounds.bottom - c->bounds.top;
  // The length is one less than the size so that the last pixel inside the control reaches the end
  // of the range.
  double span = horizontal ? c->bounds.right - c->bounds.left - 1 : c->bounds.bottom - c->bounds.top - 1;
  // A vertical slider grows upwards, so its distance is measured from the bottom pixel.
  double at = horizontal ? p.h - c->bounds.left : c->bounds.bottom - 1 - p.v;
  // A drag may leave the control, so the fraction is held between 0 and 1; a slider one pixel long
  // gives its minimum.
  double fraction = span > 0 ? std::min(1.0, std::max(0.0, at / span)) : 0.0;
  SetControl32BitValue(c, c->minimum + SInt32(fraction * (c->maximum - c->minimum) + 0.5));
}

// A slider follows the pressed mouse until it is released: each move sets
// its value and calls the action procedure, as a person drags the thumb.
// Without a screen or a scripted drag the press ends at once.
static void ClickEditText(ControlRef c, Point where, EventModifiers modifiers);

static void TrackSliderDrag(ControlRef c, ControlActionUPP proc, ControlPartCode part) {
  Rect content = {0, 0, 0, 0};
  // Tracking reports global positions while ClickSlider expects window ones. The content origin is
  // read once, before the drag, and subtracted from each position.
  if (c->window) GetWindowBounds(c->window, kWindowContentRgn, &content);
  MouseTrackingResult result = kMouseTrackingMouseDown;
  while (result != kMouseTrackingMouseUp) {
    Point global = {0, 0};
    // Waits without a time limit for the next mouse change; an error ends the drag with the value
    // reached so far.
    if (TrackMouseLocationWithOptions(nullptr, 0, kEventDurationForever, &global, nullptr, &result) != noErr) return;
    if (result != kMouseTrackingMouseDragged) continue;
    const SInt32 before = c->value;
    ClickSlider(c, Point{SInt16(global.v - content.top), SInt16(global.h - content.left)});
    // The action procedure hears of a move when the value really changed, so small movements
    // within one step stay quiet.
    if (proc && c->value != before) proc(c, part);
    // The action procedure may dispose of the control, so this must be checked before the next
    // round touches it.
    if (!OVIsLiveControl(c)) return;
  }
}

// Carries out a click in a fixed order: find the part, update the control by its kind, send the
// hit event, then send the command. Handlers of the hit therefore already see the new value.
// Returns the part hit, or kControlNoPart when the control is inactive, disabled or missed, or its
// menu was dismissed.
ControlPartCode HandleControlClick(ControlRef c, Point where, EventModifiers modifiers, ControlActionUPP action) {
  if (!c) return kControlNoPart;
  ControlPartCode part = TestControl(c, where);
  if (part == kControlNoPart || !c->active || !c->enabled) return kControlNoPart;
  // kControlActionProcAuto stands for the control's own action procedure; any other value, null
  // included, is used as given.
  ControlActionUPP proc = action == kControlActionProcAuto ? c->action : action;
  PendingCommand pending;
  pending.command = c->commandID;
  switch (c->kind.kind) {
    case kControlKindCheckBox:
      // Any value other than 1, such as a mixed state, turns into 1.
      if (c->autoToggle) SetControl32BitValue(c, c->value == 1 ? 0 : 1);
      break;
    case kControlKindRadioButton: ClickRadio(c); break;
    case kControlKindPopupButton:
      // The command is cleared first so that a dismissed menu sends none; ClickPopup sets it again
      // for a real choice.
      pending.command = 0;
      part = ClickPopup(c, &pending);
      break;
    case kControlKindBevelButton:
      // A bevel button without a menu acts as a push button and keeps its commandID.
      if (c->menu) {
        pending.command = 0;
        part = ClickPopup(c, &pending);
      }
      break;
    case kControlKindLittleArrows:
      Step(c, part == kControlUpButtonPart ? c->increment : -c->increment);
      if (proc) proc(c, part);
      break;
    case kControlKindSlider:
      ClickSlider(c, where);
      if (proc) proc(c, part);
      // The press has been applied above; the drag starts if the action procedure left the control
      // alive.
      if (OVIsLiveControl(c)) TrackSliderDrag(c, proc, part);
      break;
    case kControlKindScrollBar:
      // With an action procedure the value is left to that procedure. Without one the bar moves
      // itself: by 1 for an arrow, by a page for the track, and not at all for the thumb.
      if (proc) {
        proc(c, part);  // the owner scrolls by arrows and pages in its action procedure
      } else if (part != kControlIndicatorPart) {
        // A page is the view size, or a tenth of the range without one: 0 to 50 gives 5, and 0 to
        // 5 gives 1 because a page must move at least one step.
        SInt32 page = c->viewSize > 0 ? c->viewSize : std::max<SInt32>(1, (c->maximum - c->minimum) / 10);
        Step(c, part == kControlUpButtonPart ? -1 : part == kControlDownButtonPart ? 1
                                                  : part == kControlPageUpPart ? -page : page);
      }
      break;
    // The part is the tab's number from 1, which is also the control's value.
    case kControlKindTabs: SetControl32BitValue(c, part); break;
    case kControlKindDataBrowser:
      // This route has no click count, so it counts as a single click; OVControlStandardHandler
      // passes the real count itself.
      part = OVDataBrowserClick(c, where, modifiers, 1);
      pending.command = 0;
      break;
    case kControlKindEditUnicodeText: case kControlKindSearchField:
      // Focus moves before the caret is placed. Changing it can run other code, hence the check
      // that the control still exists.
      if (c->window && c->window->focus != c) SetKeyboardFocus(c->window, c, kControlEditTextPart);
      if (OVIsLiveControl(c)) ClickEditText(c, where, modifiers);
      pending.command = 0;
      break;
    case kControlKindHIView: {
      EventRef e = nullptr;
      CreateEvent(nullptr, kEventClassControl, kEventControlTrack, 0, 0, &e);
      SetEventParameter(e, kEventParamDirectObject, typeControlRef, sizeof c, &c);
      SetEventParameter(e, kEventParamControlPart, typeControlPartCode, sizeof part, &part);
      // Widened because the event parameter is a UInt32, while EventModifiers is a narrower type.
      UInt32 mods = modifiers;
      SetEventParameter(e, kEventParamKeyModifiers, typeUInt32, sizeof mods, &mods);
      // The view's handler may replace the part. Without an answer the part from the hit test
      // stands.
      if (SendEventToEventTargetWithOptions(e, c->target, kEventTargetDontPropagate) == noErr)
        GetEventParameter(e, kEventParamControlPart, typeControlPartCode, nullptr, sizeof part, nullptr, &part);
      ReleaseEvent(e);
      break;
    }
    default: break;
  }
  c->needsDisplay = true;
  // A dismissed menu or a view that gave up the press sends neither a hit nor a command.
  if (part == kControlNoPart) return part;
  OVSendControlEvent(c, kEventControlHit, part, modifiers);
  // The hit handler may have closed the window, and the control with it.
  if (pending.command && OVIsLiveControl(c))
    SendCommand(c, pending.command, pending.attributes, pending.menu, pending.item);
  return part;
}

// Presses a button without a mouse position: the hit event and then the command, as after a click,
// but with no action procedure and no change of value.
void OVPressButton(ControlRef c, UInt32 modifiers) {
  if (!c || !c->active || !c->enabled || !IsControlVisible(c)) return;
  OVSendControlEvent(c, kEventControlHit, kControlButtonPart, modifiers);
  if (c->commandID && OVIsLiveControl(c)) SendCommand(c, c->commandID, kHICommandFromControl, nullptr, 0);
}

// ---------------------------------------------------------------- text editing

static SInt16 TextLength(ControlRef c) { return SInt16(std::min<size_t>(OVUTF8ToUTF16(c->text).size(), 32767)); }

// Replaces the selection, or inserts at the caret when nothing is selected, and leaves the caret
// after the new text. With "hello", selection 1 to 3 and "XY", the text becomes "hXYlo" and the
// caret 3. Positions count UTF-16 units, so the stored UTF-8 is converted both ways.
static void ReplaceSelection(ControlRef c, const std::u16string& with) {
  std::u16string text = OVUTF8ToUTF16(c->text);
  // The text may have become shorter since the selection was set, so both ends are brought back
  // inside it and into order.
  size_t start = std::min<size_t>(size_t(c->selStart), text.size());
  size_t end = std::min<size_t>(std::max<size_t>(size_t(c->selEnd), start), text.size());
  text.replace(start, end - start, with);
  // Leaving here keeps the old text and selection; a text that would grow too long is refused
  // whole, not cut.
  if (text.size() > 32767) return;  // selections are 16-bit
  c->text = OVUTF16ToUTF8(text);
  c->selStart = c->selEnd = c->selAnchor = SInt16(start + with.size());
}

// The selection's end that stays where it is while the other one moves.
static SInt16 SelectionAnchor(ControlRef c) { return c->selAnchor == c->selEnd ? c->selEnd : c->selStart; }
// The end that follows the caret.
static SInt16 SelectionFreeEnd(ControlRef c) {
  // With selection 2 to 5 and anchor 5, the free end is 2, so Shift and an arrow key move the left
  // side.
  return SelectionAnchor(c) == c->selStart ? c->selEnd : c->selStart;
}

// Puts the caret at `to`; with `extend` (Shift, a drag) the selection
// reaches from its anchor to `to` instead.
static void MoveCaret(ControlRef c, SInt16 to, bool extend) {
  // The limits are applied here, so callers can pass one place before the start or after the end.
  to = std::min(std::max<SInt16>(to, 0), TextLength(c));
  // The selection can turn around its anchor: with anchor 4, moving to 2 selects 2 to 4, and
  // moving on to 6 selects 4 to 6.
  const SInt16 anchor = extend ? SelectionAnchor(c) : to;
  c->selAnchor = anchor;
  c->selStart = std::min(anchor, to);
  c->selEnd = std::max(anchor, to);
}

// Returns 0 when the byte cannot be converted, which EditKey refuses along with the control
// characters. Byte 0x8E, for example, gives U+00E9, an e with an acute accent.
static UniChar MacRomanToUnicode(UInt8 byte) {
  std::string utf8;
  char b = char(byte);
  if (!OVConvertToUTF8(&b, 1, kCFStringEncodingMacRoman, &utf8)) return 0;
  std::u16string u = OVUTF8ToUTF16(utf8);
  return u.empty() ? 0 : u[0];
}

// The field's new text or caret is drawn: its window is shown again.
static void ShowEdit(ControlRef c) {
  c->needsDisplay = true;
  OVInvalidateWindow(c->window);
}

// Applies one key that passed the filter; unicode is the character to insert
// for printable keys. Shift with a caret key extends the selection.
static ControlPartCode EditKey(ControlRef c, SInt16 charCode, UniChar unicode, EventModifiers modifiers) {
  const SInt16 length = TextLength(c);
  const bool extend = modifiers & shiftKey;
  const bool selection = c->selStart != c->selEnd;
  switch (charCode) {
    case 8:  // backspace
      // With no selection the character before the caret is selected first, so that one removal
      // serves both cases. At the start of the text nothing is selected and nothing goes.
      if (!selection && c->selStart > 0) --c->selStart;
      ReplaceSelection(c, u"");
      break;
    case 127:  // forward delete
      // The mirror image of backspace: the selection grows by one unit to the right unless the
      // caret is at the end.
      if (!selection && c->selEnd < length) ++c->selEnd;
      ReplaceSelection(c, u"");
      break;
    case 28:  // left: a selection collapses to its start
      if (extend) MoveCaret(c, SInt16(SelectionFreeEnd(c) - 1), true);
      else MoveCaret(c, selection ? c->selStart : SInt16(c->selStart - 1), false);
      break;
    case 29:  // right: a selection collapses to its end
      if (extend) MoveCaret(c, SInt16(SelectionFreeEnd(c) + 1), true);
      else MoveCaret(c, selection ? c->selEnd : SInt16(c->selEnd + 1), false);
      break;
    // Up and Down go to the ends of the whole text, in fields with several lines too.
    case 1: case 30: MoveCaret(c, 0, extend); break;        // home, up
    case 4: case 31: MoveCaret(c, length, extend); break;   // end, down
    case 3: case 13:
      // A one-line field does not take a line break, and the caller learns that the key was not
      // used.
      if (!c->multiline) return kControlNoPart;
      ReplaceSelection(c, u"\n");
      break;
    default:
      // Codes below 32 are control characters, not text; 0 from a failed conversion stops here
      // too.
      if (unicode < 32) return kControlNoPart;
      ReplaceSelection(c, std::u16string(1, char16_t(unicode)));
      break;
  }
  // The text or its caret moved: the window shows it at its next update.
  HIViewSetNeedsDisplay(c, true);
  return kControlEditTextPart;
}

// ---------------------------------------------------------------- cut, copy, paste

static std::string SelectedText(ControlRef c) {
  // Selection positions count UTF-16 units, so the cut is made in UTF-16, within the same limits
  // as in ReplaceSelection.
  const std::u16string text = OVUTF8ToUTF16(c->text);
  const size_t start = std::min<size_t>(size_t(c->selStart), text.size());
  const size_t end = std::min<size_t>(std::max<size_t>(size_t(c->selEnd), start), text.size());
  return OVUTF16ToUTF8(text.substr(start, end - start));
}

// The text goes to the scrap (Unicode) and to the desktop clipboard.
static void CopyText(const std::string& utf8) {
  // Clearing comes before GetCurrentScrap, because a scrap reference obtained earlier is no longer
  // valid after it.
  ClearCurrentScrap();
  ScrapRef scrap = nullptr;
  const std::u16string u = OVUTF8ToUTF16(utf8);
  if (GetCurrentScrap(&scrap) == noErr)
    PutScrapFlavor(scrap, kScrapFlavorTypeUnicode, kScrapFlavorMaskNone, Size(u.size() * 2), u.data());
  // The same bytes are offered under three type names, so that a program asking for any one of
  // them finds the text.
  const std::vector<uint8_t> bytes(utf8.begin(), utf8.end());
  OVScrapExportToDesktop({{"UTF8_STRING", bytes}, {"text/plain;charset=utf-8", bytes}, {"text/plain", bytes}});
}

// The text on the clipboard: another program's copy when one owns the
// desktop clipboard, else the scrap's Unicode text. Empty when none.
static std::string ClipboardText() {
  std::vector<std::string> offered;
  if (OVDesktopClipboardForeignTypes(&offered)) {
    // Tried in order of preference; a type that is offered but cannot be read falls through to the
    // next.
    for (const char* type : {"UTF8_STRING", "text/plain;charset=utf-8", "text/plain"}) {
      std::vector<uint8_t> bytes;
      if (std::find(offered.begin(), offered.end(), type) != offered.end() &&
          OVDesktopClipboardRead(type, &bytes) == noErr)
        return std::string(bytes.begin(), bytes.end());
    }
    // Another program owns the clipboard but has no readable text. The scrap is not used instead,
    // since its content is not what the user copied last.
    return std::string();
  }
  ScrapRef scrap = nullptr;
  Size size = 0;
  if (GetCurrentScrap(&scrap) != noErr || GetScrapFlavorSize(scrap, kScrapFlavorTypeUnicode, &size) != noErr)
    return std::string();
  // The flavor's size is in bytes, two for each UTF-16 unit.
  std::u16string u(size_t(size) / 2, u'\0');
  if (GetScrapFlavorData(scrap, kScrapFlavorTypeUnicode, &size, &u[0]) != noErr) return std::string();
  // The call may give back a different size, so the string is cut to what was delivered.
  u.resize(size_t(size) / 2);
  return OVUTF16ToUTF8(u);
}

// Carries out Select All, Copy, Cut or Paste for a field that can be edited. eventNotHandledErr
// tells the caller to offer the command elsewhere, so it also stands for a copy with nothing
// selected.
OSStatus OVEditTextCommand(ControlRef c, UInt32 command) {
  if (!c || !IsEditable(c) || !c->active || !c->enabled) return eventNotHandledErr;
  switch (command) {
    case kHICommandSelectAll:
      // The anchor is at the start, so a later Shift and arrow key moves the right end.
      c->selAnchor = c->selStart = 0;
      c->selEnd = TextLength(c);
      break;
    case kHICommandCopy:
    case kHICommandCut:
      if (c->selStart == c->selEnd) return eventNotHandledErr;  // nothing of the field's to copy
      // noErr counts the command as done, so no other handler gets it, although nothing is copied
      // or removed.
      if (c->password) return noErr;                             // a password stays in its field
      // Cut copies before it removes, because removing collapses the selection.
      CopyText(SelectedText(c));
      if (command == kHICommandCut) ReplaceSelection(c, u"");
      break;
    case kHICommandPaste: {
      std::string text = ClipboardText();
      // A one-line field takes the lines as one.
      if (!c->multiline) std::replace_if(text.begin(), text.end(), [](char ch) { return ch == '\n' || ch == '\r'; }, ' ');
      CFStringRef s = CFStringCreateWithCString(nullptr, text.c_str(), kCFStringEncodingUTF8);
      // Without a string nothing is inserted. Otherwise the text goes through OVControlInsertText,
      // so that the key filter judges pasted characters as it does typed ones.
      if (s) {
        OVControlInsertText(c, s);
        CFRelease(s);
      }
      break;
    }
    default: return eventNotHandledErr;
  }
  HIViewSetNeedsDisplay(c, true);
  ShowEdit(c);
  return noErr;
}

// The command a Control-key (Command on the Mac) stands for in a field.
static UInt32 EditCommandOfKey(SInt16 charCode) {
  // Lower case first, so Shift or Caps Lock does not change which command a key means.
  switch (std::tolower(charCode)) {
    case 'a': return kHICommandSelectAll;
    case 'c': return kHICommandCopy;
    case 'v': return kHICommandPaste;
    case 'x': return kHICommandCut;
    default: return 0;
  }
}

// Must name the same commands that OVEditTextCommand handles, since the standard handler uses it
// to decide which ones to claim and which menu items to enable.
static bool IsEditCommand(UInt32 command) {
  return command == kHICommandSelectAll || command == kHICommandCopy || command == kHICommandPaste ||
         command == kHICommandCut;
}

// ---------------------------------------------------------------- caret and clicks

OVFontSpec OVControlFontSpec(ControlRef c) {
  const ControlFontStyleRec& f = c->font;
  OVFontSpec spec = OVThemeFontSpec(kThemeSystemFont);
  // Without this flag the font field is not looked at and the system font stays. Font 0 keeps the
  // system font as well.
  if (f.flags & kControlUseFontMask) {
    switch (f.font) {
      case 0: break;
      case kControlFontSmallSystemFont: spec = OVThemeFontSpec(kThemeSmallSystemFont); break;
      case kControlFontSmallBoldSystemFont: spec = OVThemeFontSpec(kThemeSmallEmphasizedSystemFont); break;
      case kControlFontViewSystemFont: spec = OVThemeFontSpec(kThemeViewsFont); break;
      default: spec = OVFontSpec{f.font, 0, 12}; break;
    }
  }
  // Face and size come last so that they override whichever font was chosen; a size of zero or
  // less is ignored.
  if (f.flags & kControlUseFaceMask) spec.face = f.style;
  if ((f.flags & kControlUseSizeMask) && f.size > 0) spec.size = f.size;
  return spec;
}

// The text as the field shows it: bullets in a password field.
static std::u16string ShownText(ControlRef c) {
  std::u16string text = OVUTF8ToUTF16(c->text);
  // One bullet for each UTF-16 unit, so caret places and widths match the real text's positions.
  if (c->password) text.assign(text.size(), u'\u2022');
  return text;
}

// Measures the first units of the text as shown, which is where the caret stands after them. A
// count past the end measures the whole text, and zero or less gives 0.
int OVEditTextPrefixWidth(ControlRef c, int units) {
  if (!c || units <= 0) return 0;
  const std::u16string text = ShownText(c);
  const int width = OVMeasureText(OVControlFontSpec(c), OVUTF16ToUTF8(text.substr(0, std::min<size_t>(size_t(units), text.size()))));
  return std::max(width, 0);
}

// The caret place nearest to a point `x` pixels right of the field's left edge.
static SInt16 CaretAt(ControlRef c, int x) {
  const int length = TextLength(c);
  int previous = 0;
  for (int k = 1; k <= length; ++k) {
    const int width = OVEditTextPrefixWidth(c, k);
    // The boundary is the middle of each character. With prefix widths 10 and 20, a distance of 4
    // gives place 0, 14 gives place 1, and 16 gives place 2.
    if (x - kOVEditTextInset < (previous + width) / 2) return SInt16(k - 1);
    previous = width;
  }
  return SInt16(length);
}

// A press in a field: the caret goes under the pointer (Shift extends the
// selection to it), and a drag selects until the release.
static void ClickEditText(ControlRef c, Point where, EventModifiers modifiers) {
  // The press is in window coordinates, so the field's left edge is taken off first.
  MoveCaret(c, CaretAt(c, where.h - c->bounds.left), modifiers & shiftKey);
  ShowEdit(c);
  Rect content = {0, 0, 0, 0};
  if (c->window) GetWindowBounds(c->window, kWindowContentRgn, &content);
  MouseTrackingResult result = kMouseTrackingMouseDown;
  bool dragged = false;  // a release without a drag leaves the caret where the press put it
  while (result != kMouseTrackingMouseUp) {
    Point global = {0, 0};
    if (TrackMouseLocationWithOptions(nullptr, 0, kEventDurationForever, &global, nullptr, &result) != noErr) return;
    // Other code can run during the wait, so the field is checked before it is used again.
    if (!OVIsLiveControl(c)) return;
    dragged = dragged || result == kMouseTrackingMouseDragged;
    // After a drag the release also moves the selection's end, so the last position counts. Other
    // tracking results are passed over.
    if (!dragged || (result != kMouseTrackingMouseDragged && result != kMouseTrackingMouseUp)) continue;
    // Extending keeps the anchor set by the press, so the pointer can cross it and select to the
    // other side.
    MoveCaret(c, CaretAt(c, global.h - content.left - c->bounds.left), true);
    ShowEdit(c);
  }
}

// Takes one key for an editable field: first the editing commands, then the key filter, then the
// edit itself. kControlNoPart means that the field did not use the key.
ControlPartCode HandleControlKey(ControlRef c, SInt16 keyCode, SInt16 charCode, EventModifiers modifiers) {
  if (!c || !IsEditable(c) || !c->active || !c->enabled) return kControlNoPart;
  if (modifiers & cmdKey) {  // the editing commands' keys; other menu keys are not text
    const UInt32 command = EditCommandOfKey(charCode);
    return command && OVEditTextCommand(c, command) == noErr ? kControlEditTextPart : kControlNoPart;
  }
  // The filter gets pointers and may change the key; what it leaves in charCode and modifiers is
  // what EditKey applies.
  if (c->keyFilter && c->keyFilter(c, &keyCode, &charCode, &modifiers) == kControlKeyFilterBlockKey)
    return kControlNoPart;
  const ControlPartCode part = EditKey(c, charCode, MacRomanToUnicode(UInt8(charCode)), modifiers);
  ShowEdit(c);
  return part;
}

// Inserts text as if it were typed, one UTF-16 unit at a time, so that the key filter sees each
// one. A blocked character is dropped and the rest still go in.
OSStatus OVControlInsertText(ControlRef c, CFStringRef text) {
  if (!c || !text) return paramErr;
  if (!IsEditable(c)) return errDataNotSupported;
  for (char16_t u : OVUTF8ToUTF16(OVCFStringUTF8(text))) {
    std::string roman;
    SInt16 charCode = SInt16(u);
    // The filter expects Mac Roman codes, so a character that has one is shown that way; others
    // keep their Unicode value.
    if (OVConvertFromUTF8(OVUTF16ToUTF8(std::u16string(1, u)), kCFStringEncodingMacRoman, &roman) && roman.size() == 1)
      charCode = SInt16(UInt8(roman[0]));
    SInt16 original = charCode, keyCode = 0;
    EventModifiers modifiers = EventModifiers(GetCurrentEventKeyModifiers());
    if (c->keyFilter && c->keyFilter(c, &keyCode, &charCode, &modifiers) == kControlKeyFilterBlockKey) continue;
    // If the filter left the code alone, the original character goes in unchanged. If it replaced
    // the code, the new one is converted from Mac Roman.
    UniChar unicode = charCode == original ? UniChar(u) : MacRomanToUnicode(UInt8(charCode));
    // Shift matters to EditKey for caret keys alone, so none is passed for text.
    EditKey(c, charCode, unicode, 0);
  }
  ShowEdit(c);
  return noErr;
}

// ---------------------------------------------------------------- standard handler

OSStatus OVControlStandardHandler(EventHandlerCallRef, EventRef e, void* owner) {
  // The handler's owner pointer is the control it was installed for.
  auto c = static_cast<ControlRef>(owner);
  EventClass cls = GetEventClass(e);
  EventKind kind = GetEventKind(e);
  // The base class of custom views: initialisation always succeeds.
  if ((cls == kEventClassHIObject && kind == kEventHIObjectInitialize) ||
      (cls == kEventClassControl && kind == kEventControlInitialize))
    return noErr;
  if (cls == kEventClassControl && kind == kEventControlClick) {
    HIPoint where = {0, 0};
    UInt32 modifiers = 0;
    GetEventParameter(e, kEventParamWindowMouseLocation, typeHIPoint, nullptr, sizeof where, nullptr, &where);
    GetEventParameter(e, kEventParamKeyModifiers, typeUInt32, nullptr, sizeof modifiers, nullptr, &modifiers);
    // Point takes the vertical coordinate first, so y comes before x.
    Point local = {SInt16(where.y), SInt16(where.x)};
    if (c->kind.kind == kControlKindDataBrowser) {  // rows need the click count
      UInt32 clicks = 1;
      GetEventParameter(e, kEventParamClickCount, typeUInt32, nullptr, sizeof clicks, nullptr, &clicks);
      // A disabled browser still uses up the click, so that nothing behind it reacts.
      if (!c->active || !c->enabled) return noErr;
      const ControlPartCode part = OVDataBrowserClick(c, local, EventModifiers(modifiers), clicks);
      // This path bypasses HandleControlClick, so the hit event is sent here, after checking that
      // the click did not remove the control.
      if (part != kControlNoPart && OVIsLiveControl(c)) OVSendControlEvent(c, kEventControlHit, part, modifiers);
      return noErr;
    }
    HandleControlClick(c, local, EventModifiers(modifiers), kControlActionProcAuto);
    // The click counts as handled whatever part was hit.
    return noErr;
  }
  if (cls == kEventClassKeyboard && (kind == kEventRawKeyDown || kind == kEventRawKeyRepeat) &&
      c->kind.kind == kControlKindDataBrowser) {
    UInt32 keyCode = 0, modifiers = 0;
    char charCode = 0;
    GetEventParameter(e, kEventParamKeyCode, typeUInt32, nullptr, sizeof keyCode, nullptr, &keyCode);
    GetEventParameter(e, kEventParamKeyMacCharCodes, typeChar, nullptr, sizeof charCode, nullptr, &charCode);
    GetEventParameter(e, kEventParamKeyModifiers, typeUInt32, nullptr, sizeof modifiers, nullptr, &modifiers);
    // Tab, menu keys and keys for a disabled browser go on to other handlers.
    if (keyCode == 48 || (modifiers & cmdKey) || !c->active || !c->enabled) return eventNotHandledErr;
    return OVDataBrowserKey(c, SInt16(keyCode), SInt16(UInt8(charCode)), EventModifiers(modifiers)) == kControlNoPart
               ? eventNotHandledErr
               : noErr;
  }
  if (cls == kEventClassKeyboard && (kind == kEventRawKeyDown || kind == kEventRawKeyRepeat) && IsEditable(c)) {
    UInt32 keyCode = 0, modifiers = 0;
    char charCode = 0;
    GetEventParameter(e, kEventParamKeyCode, typeUInt32, nullptr, sizeof keyCode, nullptr, &keyCode);
    GetEventParameter(e, kEventParamKeyMacCharCodes, typeChar, nullptr, sizeof charCode, nullptr, &charCode);
    GetEventParameter(e, kEventParamKeyModifiers, typeUInt32, nullptr, sizeof modifiers, nullptr, &modifiers);
    if (keyCode == 48) return eventNotHandledErr;  // Tab goes on to the window
    // Menu keys go on, except those of the editing commands, which a field
    // takes even while the menus are off (in a modal dialog).
    if (modifiers & cmdKey)
      return HandleControlKey(c, SInt16(keyCode), SInt16(UInt8(charCode)), EventModifiers(modifiers)) == kControlNoPart
                 ? eventNotHandledErr
                 : noErr;
    // Escape, and Return and Enter in a one-line field, go on to the
    // window's cancel and default buttons.
    const bool returnKey = keyCode == kOVKeyCodeReturn || keyCode == kOVKeyCodeEnter;
    if (keyCode == kOVKeyCodeEscape || (returnKey && !c->multiline)) return eventNotHandledErr;
    HandleControlKey(c, SInt16(keyCode), SInt16(UInt8(charCode)), EventModifiers(modifiers));
    // Handled even when the filter blocked the key, so a refused character does not reach the
    // window.
    return noErr;
  }
  // Cut, Copy, Paste and Select All act on the shown field that has the
  // keyboard (the menu sends them to the focus first), and their items are
  // enabled. Cut and Copy with nothing selected go on to the program, so a
  // field that merely holds the focus never swallows a copy of the molecule.
  if (cls == kEventClassCommand && (kind == kEventCommandProcess || kind == kEventCommandUpdateStatus) &&
      IsEditable(c) && c->window && c->window->focus == c && c->active && c->enabled && IsControlVisible(c)) {
    HICommand command;
    if (GetEventParameter(e, kEventParamDirectObject, typeHICommand, nullptr, sizeof command, nullptr, &command) !=
            noErr ||
        !IsEditCommand(command.commandID))
      return eventNotHandledErr;
    const bool copies = command.commandID == kHICommandCopy || command.commandID == kHICommandCut;
    if (copies && c->selStart == c->selEnd) return eventNotHandledErr;
    // A status update must not change the text; it goes on to enable the menu item.
    if (kind == kEventCommandProcess) return OVEditTextCommand(c, command.commandID);
    // The menu reference is meaningful when the command came from a menu, so the flag is checked
    // first.
    if (command.attributes & kHICommandFromMenu) EnableMenuItem(command.menu.menuRef, command.menu.menuItemIndex);
    return noErr;
  }
  if (cls == kEventClassTextInput && kind == kEventTextInputUnicodeForKeyEvent && IsEditable(c)) {
    UInt32 size = 0;
    // The first call asks for the size in bytes, so that the buffer can be made to fit before the
    // text is fetched.
    if (GetEventParameter(e, kEventParamTextInputSendText, typeUnicodeText, nullptr, 0, &size, nullptr) != noErr)
      return eventNotHandledErr;
    std::u16string text(size / 2, u'\0');
    GetEventParameter(e, kEventParamTextInputSendText, typeUnicodeText, nullptr, size, nullptr, &text[0]);
    CFStringRef s = CFStringCreateWithCharacters(nullptr, reinterpret_cast<const UniChar*>(text.data()),
                                                 CFIndex(text.size()));
    OVControlInsertText(c, s);
    CFRelease(s);
    return noErr;
  }
  return eventNotHandledErr;
}
