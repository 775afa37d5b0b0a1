// Help tags of controls and of data-browser cells; see MacHelp.h.
#include "platform/carbon/windows/MacHelp.h"

#include <algorithm>
#include <string>

#include "platform/carbon/controls/ControlsInternal.h"
#include "platform/carbon/controls/DataBrowser.h"
#include "platform/carbon/events/OVEventHarness.h"
#include "platform/carbon/qd/QDCanvas.h"
#include "platform/carbon/qd/QDFonts.h"
#include "platform/carbon/qd/QDThemeText.h"
#include "platform/cf/CFInternal.h"

namespace {

// The one tag: the window shown, or the control waiting for its delay.
struct HelpTagState {
  Duration delay = 800;               // milliseconds of rest before a tag shows
  EventLoopTimerRef timer = nullptr;  // armed while the pointer rests over a control with a tag
  ControlRef waiting = nullptr;       // the control under the resting pointer
  std::string pending;                // the text its tag will show
  Point where = {0, 0};               // the pointer, global coordinates
  WindowRef shown = nullptr;          // the tag window
  std::string text;                   // its text
  Point last = {-32768, -32768};      // the pointer's last point, global coordinates
  bool quiet = false;                 // a click or key ended the rest at `last`: no tag until it moves
};
HelpTagState gTag;

constexpr SInt16 kTagMargin = 4;
constexpr SInt16 kTagHeight = 20;
constexpr SInt16 kTagOffsetH = 12, kTagOffsetV = 20;  // from the pointer's hot spot

// The control whose tag shows at the point, and the tag's text: a data
// browser's cell asks its owner, any control may have a tag of its own,
// and a control's embedders lend it theirs.
ControlRef TaggedControlAt(WindowRef window, Point local, std::string* text) {
  ControlPartCode part = 0;
  for (ControlRef c = FindControlUnderMouse(local, window, &part); c; c = c->parent) {
    if (!IsControlVisible(c)) continue;
    if (c->kind.kind == kControlKindDataBrowser) {
      const HMContentProvidedType provided = OVDataBrowserCellHelpTag(c, local, text);
      if (provided == kHMContentProvided) return c;
      if (provided == kHMContentNotProvidedDontPropagate) return nullptr;
    }
    if (!c->helpTag.empty()) {
      *text = c->helpTag;
      return c;
    }
  }
  return nullptr;
}

void CancelWait() {
  if (gTag.timer) RemoveEventLoopTimer(gTag.timer);
  gTag.timer = nullptr;
  gTag.waiting = nullptr;
  gTag.pending.clear();
}

void ShowTag(EventLoopTimerRef, void*) {
  ControlRef c = gTag.waiting;
  const std::string shown = gTag.pending;
  gTag.timer = nullptr;
  gTag.waiting = nullptr;
  gTag.pending.clear();
  if (!OVIsLiveControl(c) || shown.empty() || !IsControlVisible(c) || !IsWindowVisible(c->window)) return;
  const int measured = OVMeasureText(OVThemeFontSpec(kThemeSmallSystemFont), shown);
  const SInt16 width = SInt16(std::clamp(measured > 0 ? measured : 8 * int(shown.size()), 8, 600) + 2 * kTagMargin);
  Rect screen = {0, 0, 768, 1024};
  GetAvailableWindowPositioningBounds(GetMainDevice(), &screen);
  Rect bounds;
  bounds.left = SInt16(std::min<int>(gTag.where.h + kTagOffsetH, screen.right - width));
  bounds.top = SInt16(gTag.where.v + kTagOffsetV);
  if (bounds.top + kTagHeight > screen.bottom) bounds.top = SInt16(gTag.where.v - kTagOffsetV - kTagHeight);
  bounds.right = SInt16(bounds.left + width);
  bounds.bottom = SInt16(bounds.top + kTagHeight);
  WindowRef tag = nullptr;
  if (CreateNewWindow(kHelpWindowClass, kWindowNoActivatesAttribute, &bounds, &tag) != noErr) return;
  // Titled so that tools tell it from a menu's list (which has no title).
  CFStringRef title = OVCFStringCreate("Help tag: " + shown);
  SetWindowTitleWithCFString(tag, title);
  CFRelease(title);
  const Rect textBounds = {2, kTagMargin, SInt16(kTagHeight - 2), SInt16(width - kTagMargin)};
  const ControlFontStyleRec style = {kControlUseFontMask, kControlFontSmallSystemFont, 0, 0, 0, 0, {0, 0, 0}, {0, 0, 0}};
  CFStringRef text = OVCFStringCreate(shown);
  ControlRef label = nullptr;
  CreateStaticTextControl(tag, &textBounds, text, &style, &label);
  CFRelease(text);
  gTag.shown = tag;
  gTag.text = shown;
  ShowWindow(tag);
}

}  // namespace

OSStatus HMSetControlHelpContent(ControlRef control, const HMHelpContentRec* content) {
  if (!OVIsLiveControl(control)) return errUnknownControl;
  if (!content) return paramErr;
  const HMHelpContent& shown = content->content[kHMMinimumContentIndex];
  if (shown.contentType == kHMNoContent) {
    control->helpTag.clear();
    return noErr;
  }
  if (shown.contentType != kHMCFStringContent) return paramErr;
  control->helpTag = shown.tagCFString ? OVCFStringUTF8(shown.tagCFString) : std::string();
  return noErr;
}

OSStatus HMGetControlHelpContent(ControlRef control, HMHelpContentRec* content) {
  if (!OVIsLiveControl(control)) return errUnknownControl;
  if (!content) return paramErr;
  *content = HMHelpContentRec{kMacHelpVersion, {0, 0, 0, 0}, kHMDefaultSide, {}};
  for (HMHelpContent& slot : content->content) {
    slot.contentType = control->helpTag.empty() ? kHMNoContent : kHMCFStringContent;
    slot.tagCFString = control->helpTag.empty() ? nullptr : OVCFStringCreate(control->helpTag);
  }
  return noErr;
}

OSStatus HMSetTagDelay(Duration milliseconds) {
  if (milliseconds < 0) return paramErr;
  gTag.delay = milliseconds;
  return noErr;
}

OSStatus HMGetTagDelay(Duration* milliseconds) {
  if (!milliseconds) return paramErr;
  *milliseconds = gTag.delay;
  return noErr;
}

OSStatus HMHideTag() {
  CancelWait();
  if (gTag.shown && OVIsLiveWindow(gTag.shown)) DisposeWindow(gTag.shown);
  gTag.shown = nullptr;
  gTag.text.clear();
  return noErr;
}

void OVHelpTagPointerMoved(WindowRef window, Point local) {
  if (!OVIsLiveWindow(window) || window == gTag.shown) return;
  std::string text;
  ControlRef c = TaggedControlAt(window, local, &text);
  Point global = local;
  global.h = SInt16(global.h + window->content.left);
  global.v = SInt16(global.v + window->content.top);
  // A tag stays up while the pointer stays on its point; motion hides it
  // and starts a new rest.
  if (gTag.shown && global.h == gTag.where.h && global.v == gTag.where.v) return;
  // The presenter may report the pointer again where it was (a window
  // raised by the click): that is no new rest.
  const bool same = global.h == gTag.last.h && global.v == gTag.last.v;
  gTag.last = global;
  if (gTag.quiet && same) return;
  gTag.quiet = false;
  HMHideTag();
  if (!c) return;
  gTag.waiting = c;
  gTag.pending = text;
  gTag.where = global;
  if (InstallEventLoopTimer(GetMainEventLoop(), double(gTag.delay) * kEventDurationMillisecond, 0, ShowTag, nullptr,
                            &gTag.timer) != noErr) {
    gTag.timer = nullptr;
    gTag.waiting = nullptr;
    gTag.pending.clear();
    return;
  }
  // It shows after a rest of the person's, not as work the move started.
  OVExcludeTimerFromPendingWork(gTag.timer);
}

void OVHelpTagDismiss() {
  HMHideTag();
  gTag.quiet = true;
}

WindowRef OVHelpTagWindow() { return gTag.shown && OVIsLiveWindow(gTag.shown) ? gTag.shown : nullptr; }

std::string OVHelpTagText() { return OVHelpTagWindow() ? gTag.text : std::string(); }
