// Control records: creation, the embedding tree, state, data and properties,
// keyboard focus.
#include <algorithm>
#include <cstring>
#include <functional>
#include <set>

#include "platform/carbon/controls/ControlsInternal.h"
#include "platform/carbon/controls/DataBrowser.h"
#include "platform/carbon/events/OVEventHarness.h"
#include "platform/carbon/menus/Menus.h"
#include "platform/cf/CFInternal.h"

// ---------------------------------------------------------------- creation

static std::set<ControlRef> gLiveControls;

// Tests a pointer by looking it up in the set, without dereferencing it, so it can be asked about
// a control that has already been disposed. A record enters the set in OVNewControlRecord and
// leaves it in OVControlDisposeTree just before the delete.
bool OVIsLiveControl(ControlRef c) { return c && gLiveControls.count(c) != 0; }

// Makes a bare record: registered as live and given an event target, but not placed in a parent's
// child list. Callers do the embedding, or store the record as the window's root.
// OVControlDisposeTree undoes both the registration and the target.
ControlRef OVNewControlRecord(WindowRef window, const Rect* bounds, OSType kind) {
  auto* c = new OpaqueControlRef();
  gLiveControls.insert(c);
  c->kind = {kControlKindSignatureApple, kind};
  if (bounds) c->bounds = *bounds;
  c->window = window;
  // The new target's parent is the window's target, or the application's when there is no window
  // yet. SetWindowDeep redirects it when the control is later embedded or removed.
  c->target = OVNewEventTarget(window ? GetWindowEventTarget(window) : GetApplicationEventTarget(), c,
                               OVControlStandardHandler);
  return c;
}

OSStatus CreateRootControl(WindowRef window, ControlRef* out) {
  if (!OVIsLiveWindow(window)) return errInvalidWindowRef;
  // A second root would replace the pointer to the first one and cut off the tree hanging from it,
  // so the call is refused.
  if (window->root) return -30587;  // errRootAlreadyExists
  Rect r;
  GetWindowPortBounds(window, &r);
  window->root = OVNewControlRecord(window, &r, kControlKindRoot);
  if (out) *out = window->root;
  return noErr;
}

OSStatus GetRootControl(WindowRef window, ControlRef* out) {
  // For a live window without a root, the caller gets both a null result and errNoRootControl.
  if (!OVIsLiveWindow(window) || !out) return errInvalidWindowRef;
  *out = window->root;
  return window->root ? noErr : errNoRootControl;
}

// Shared creation path behind the Create functions below. It checks the arguments, makes the
// record, sets the defaults its kind needs and embeds it under the window's root. The out pointer
// is cleared once the arguments pass, so a later failure leaves null there. A null window is
// accepted and gives a control that waits for EmbedControl.
OSStatus OVCreateControl(WindowRef window, const Rect* bounds, OSType kind, CFStringRef title, ControlRef* out) {
  if (!out || !bounds) return paramErr;
  *out = nullptr;
  if (window && !OVIsLiveWindow(window)) return errInvalidWindowRef;
  ControlRef c = OVNewControlRecord(window, bounds, kind);
  if (title) c->title = OVCFStringUTF8(title);
  switch (kind) {
    // A check box accepts values up to 2, which leaves room for a mixed state beside off and on; a
    // radio button stops at 1.
    case kControlKindCheckBox: case kControlKindRadioButton: c->maximum = kind == kControlKindCheckBox ? 2 : 1; break;
    case kControlKindEditUnicodeText: case kControlKindSearchField: case kControlKindStaticText:
      // For text kinds the string passed as title is the content, so it moves to the text field
      // and the title is left empty. The insertion point goes to the end, counted in UTF-16 units
      // rather than bytes: "é" is two bytes of UTF-8 but moves the selection by one.
      c->text = c->title;
      c->title.clear();
      c->selStart = c->selEnd = SInt16(OVUTF8ToUTF16(c->text).size());
      break;
    // Menu items count from 1, so a popup starts on its first item. SetControlPopupMenuHandle sets
    // the real maximum once a menu is attached.
    case kControlKindPopupButton: c->minimum = 1; c->value = 1; break;
    case kControlKindScrollBar: case kControlKindSlider: case kControlKindProgressBar: c->maximum = 100; break;
    case kControlKindLittleArrows: c->maximum = 100; break;
    case kControlKindDataBrowser: c->browser = OVNewDataBrowserState(); break;
    default: break;
  }
  // EmbedControl refuses a null container, so a control made before CreateRootControl has its
  // window set but no parent, and searches from the root do not reach it.
  if (window) EmbedControl(c, window->root);
  *out = c;
  return noErr;
}

OSStatus CreatePushButtonControl(WindowRef w, const Rect* b, CFStringRef title, ControlRef* out) {
  return OVCreateControl(w, b, kControlKindPushButton, title, out);
}

OSStatus CreateBevelButtonControl(WindowRef w, const Rect* b, CFStringRef title, SInt16, SInt16, const void*,
                                  SInt16 menuID, SInt16, SInt16, ControlRef* out) {
  OSStatus st = OVCreateControl(w, b, kControlKindBevelButton, title, out);
  // A menu ID of zero or less means no menu. On success the record keeps its own reference to the
  // menu, taken in SetControlPopupMenuHandle.
  if (st == noErr && menuID > 0) SetControlPopupMenuHandle(*out, GetMenuHandle(menuID));
  return st;
}

OSStatus CreateCheckBoxControl(WindowRef w, const Rect* b, CFStringRef title, SInt32 value, Boolean autoToggle,
                               ControlRef* out) {
  OSStatus st = OVCreateControl(w, b, kControlKindCheckBox, title, out);
  // The record is fresh, so the fields are written directly; no value-changed event is sent for
  // the starting value.
  if (st == noErr) {
    (*out)->value = value;
    (*out)->autoToggle = autoToggle;
  }
  return st;
}

OSStatus CreateRadioGroupControl(WindowRef w, const Rect* b, ControlRef* out) {
  return OVCreateControl(w, b, kControlKindRadioGroup, nullptr, out);
}

OSStatus CreateRadioButtonControl(WindowRef w, const Rect* b, CFStringRef title, SInt32 value, Boolean autoToggle,
                                  ControlRef* out) {
  OSStatus st = OVCreateControl(w, b, kControlKindRadioButton, title, out);
  if (st == noErr) {
    (*out)->value = value;
    (*out)->autoToggle = autoToggle;
  }
  return st;
}

OSStatus CreatePopupButtonControl(WindowRef w, const Rect* b, CFStringRef title, SInt16 menuID, Boolean, SInt16,
                                  SInt16, UInt32, ControlRef* out) {
  OSStatus st = OVCreateControl(w, b, kControlKindPopupButton, title, out);
  // Attaching the menu also sets the popup's range to its item count, so this has to follow
  // creation, which sets the starting value of 1.
  if (st == noErr && menuID > 0) SetControlPopupMenuHandle(*out, GetMenuHandle(menuID));
  return st;
}

OSStatus CreateStaticTextControl(WindowRef w, const Rect* b, CFStringRef text, const ControlFontStyleRec* style,
                                 ControlRef* out) {
  OSStatus st = OVCreateControl(w, b, kControlKindStaticText, text, out);
  if (st == noErr && style) (*out)->font = *style;
  return st;
}

OSStatus CreateEditUnicodeTextControl(WindowRef w, const Rect* b, CFStringRef text, Boolean isPassword,
                                      const ControlFontStyleRec* style, ControlRef* out) {
  OSStatus st = OVCreateControl(w, b, kControlKindEditUnicodeText, text, out);
  if (st == noErr) {
    (*out)->password = isPassword;
    if (style) (*out)->font = *style;
  }
  return st;
}

// Sets the starting range and pulls the value into it, without the redraw and event that
// SetControl32BitValue would cause. For example, 150 in a range of 0 to 100 is stored as 100.
static void SetRange(ControlRef c, SInt32 value, SInt32 minimum, SInt32 maximum) {
  c->minimum = minimum;
  c->maximum = maximum;
  c->value = std::min(std::max(value, minimum), maximum);
}

OSStatus CreateLittleArrowsControl(WindowRef w, const Rect* b, SInt32 value, SInt32 minimum, SInt32 maximum,
                                   SInt32 increment, ControlRef* out) {
  OSStatus st = OVCreateControl(w, b, kControlKindLittleArrows, nullptr, out);
  if (st == noErr) {
    // The range replaces the default maximum of 100 from OVCreateControl. A step of zero or less
    // becomes 1, so the arrows have a positive increment.
    SetRange(*out, value, minimum, maximum);
    (*out)->increment = increment > 0 ? increment : 1;
  }
  return st;
}

OSStatus CreateSliderControl(WindowRef w, const Rect* b, SInt32 value, SInt32 minimum, SInt32 maximum, UInt16,
                             UInt16, Boolean liveTracking, ControlActionUPP action, ControlRef* out) {
  OSStatus st = OVCreateControl(w, b, kControlKindSlider, nullptr, out);
  if (st == noErr) {
    SetRange(*out, value, minimum, maximum);
    (*out)->liveTracking = liveTracking;
    (*out)->action = action;
  }
  return st;
}

OSStatus CreateProgressBarControl(WindowRef w, const Rect* b, SInt32 value, SInt32 minimum, SInt32 maximum,
                                  Boolean indeterminate, ControlRef* out) {
  OSStatus st = OVCreateControl(w, b, kControlKindProgressBar, nullptr, out);
  if (st == noErr) {
    SetRange(*out, value, minimum, maximum);
    // The flag has no field of its own here. It goes into the general data store under part 0 and
    // its tag, so GetControlData must be asked with the same part to read it back.
    Boolean flag = indeterminate;
    SetControlData(*out, 0, kControlProgressBarIndeterminateTag, sizeof flag, &flag);
  }
  return st;
}

OSStatus CreateTabsControl(WindowRef w, const Rect* b, UInt16, UInt16, UInt16 numTabs, const ControlTabEntry* tabs,
                           ControlRef* out) {
  OSStatus st = OVCreateControl(w, b, kControlKindTabs, nullptr, out);
  if (st != noErr) return st;
  for (UInt16 k = 0; k < numTabs && tabs; ++k) (*out)->tabs.push_back(OVCFStringUTF8(tabs[k].name));
  // The value of a tabs control is the 1-based position of the chosen tab. Three tabs give a value
  // of 1 in a range of 1 to 3, and no tabs give 0 in a range of 0 to 0. The range follows numTabs
  // even when no entries are passed, in which case no titles are stored.
  SetRange(*out, numTabs ? 1 : 0, numTabs ? 1 : 0, numTabs);
  return noErr;
}

OSStatus CreateGroupBoxControl(WindowRef w, const Rect* b, CFStringRef title, Boolean, ControlRef* out) {
  return OVCreateControl(w, b, kControlKindGroupBox, title, out);
}

OSStatus CreateUserPaneControl(WindowRef w, const Rect* b, UInt32, ControlRef* out) {
  return OVCreateControl(w, b, kControlKindUserPane, nullptr, out);
}

OSStatus CreateImageWellControl(WindowRef w, const Rect* b, const void*, ControlRef* out) {
  return OVCreateControl(w, b, kControlKindImageWell, nullptr, out);
}

OSStatus CreateScrollBarControl(WindowRef w, const Rect* b, SInt32 value, SInt32 minimum, SInt32 maximum,
                                SInt32 viewSize, Boolean liveTracking, ControlActionUPP action, ControlRef* out) {
  OSStatus st = OVCreateControl(w, b, kControlKindScrollBar, nullptr, out);
  if (st == noErr) {
    SetRange(*out, value, minimum, maximum);
    (*out)->viewSize = viewSize;
    (*out)->liveTracking = liveTracking;
    (*out)->action = action;
  }
  return st;
}

OSStatus CreateSeparatorControl(WindowRef w, const Rect* b, ControlRef* out) {
  return OVCreateControl(w, b, kControlKindSeparator, nullptr, out);
}

// The view is made without a window and takes its size from the image, or an empty rectangle
// without one. On success it owns the image and disposes of it when replaced or when the view goes
// away; on failure the image stays with the caller.
OSStatus HIImageViewCreate(GWorldPtr image, HIViewRef* out) {
  if (!out) return paramErr;
  Rect bounds = {0, 0, 0, 0};
  if (image) GetPortBounds(image, &bounds);
  OSStatus st = OVCreateControl(nullptr, &bounds, kControlKindImageView, nullptr, out);
  if (st == noErr) (*out)->image = image;
  return st;
}

OSStatus HIImageViewSetImage(HIViewRef view, GWorldPtr image) {
  if (!OVIsLiveControl(view) || view->kind.kind != kControlKindImageView) return paramErr;
  // The view owns its image, so the old one is freed here. Setting the same image again must not
  // free it, since the view goes on using it.
  if (view->image && view->image != image) DisposeGWorld(view->image);
  view->image = image;
  view->needsDisplay = true;
  if (view->window) OVInvalidateWindow(view->window);
  return noErr;
}

// The view keeps ownership of the image it returns, so the caller must not dispose of it.
GWorldPtr OVImageViewGetImage(HIViewRef view) {
  return OVIsLiveControl(view) && view->kind.kind == kControlKindImageView ? view->image : nullptr;
}

OSStatus HISearchFieldCreate(const HIRect* bounds, OptionBits, MenuRef menu, CFStringRef descriptiveText,
                             HIViewRef* out) {
  if (!bounds) return paramErr;
  // Rect lists top, left, bottom, right, so y comes before x. The casts drop fractions: an origin
  // x of 10.7 becomes 10.
  Rect r = {SInt16(bounds->origin.y), SInt16(bounds->origin.x), SInt16(bounds->origin.y + bounds->size.height),
            SInt16(bounds->origin.x + bounds->size.width)};
  // Created with no title because OVCreateControl would move a title into the text. Setting the
  // title afterwards keeps the placeholder apart from what the user types.
  OSStatus st = OVCreateControl(nullptr, &r, kControlKindSearchField, nullptr, out);
  if (st == noErr) {
    (*out)->title = OVCFStringUTF8(descriptiveText);  // the grey placeholder text
    if (menu) SetControlPopupMenuHandle(*out, menu);
  }
  return st;
}

// ---------------------------------------------------------------- tree

static void SetWindowDeep(ControlRef c, WindowRef w) {
  c->window = w;
  OVSetEventTargetParent(c->target, w ? GetWindowEventTarget(w) : GetApplicationEventTarget());
  for (ControlRef child : c->children) SetWindowDeep(child, w);
}

// Takes the control out of its parent's child list but leaves its window and event target as they
// were; callers that need those changed run SetWindowDeep afterwards. A control without a parent
// is left alone.
static void Detach(ControlRef c) {
  if (!c->parent) return;
  auto& siblings = c->parent->children;
  siblings.erase(std::remove(siblings.begin(), siblings.end(), c), siblings.end());
  c->parent = nullptr;
}

// Clears the window's focus if it lies on this control or anywhere inside it, by walking up from
// the focused control. The control itself is sent no focus event; only the window is told. It
// needs the control's window and the parent links below it, so call it before they are cleared.
static void ForgetFocus(ControlRef c) {
  WindowRef w = c->window;
  if (!w || !OVIsLiveWindow(w)) return;
  for (ControlRef f = w->focus; f; f = f->parent) {
    if (f == c) {
      w->focus = nullptr;
      w->focusPart = 0;
      OVWindowFocusChanged(w);
      return;
    }
  }
}

OSStatus EmbedControl(ControlRef c, ControlRef container) {
  if (!c || !container) return paramErr;
  // Walking up from the container finds the control itself if it is the container or one of its
  // ancestors. Embedding it there would make a loop in the tree, and the recursive walks in this
  // code would not end.
  for (ControlRef p = container; p; p = p->parent)
    if (p == c) return errControlIsNotEmbedder;
  // The control leaves its old parent first, so it appears in one child list at a time. Embedding
  // it again in the same container moves it to the end, which also changes its place in the focus
  // order.
  Detach(c);
  c->parent = container;
  container->children.push_back(c);
  SetWindowDeep(c, container->window);
  if (container->kind.kind == kControlKindRadioGroup && c->kind.kind == kControlKindRadioButton) {
    // Counted afresh from the children rather than incremented, so embedding the same button twice
    // does not raise the maximum. Three radio buttons and a label give a maximum of 3.
    container->maximum = 0;  // a radio group's value is the position of its chosen button
    for (ControlRef child : container->children)
      if (child->kind.kind == kControlKindRadioButton) ++container->maximum;
  }
  return noErr;
}

// Disposes of a control and everything embedded in it. Children go first, from the back; each call
// detaches its child from this list, which is what lets the loop end. The events are sent while
// the record, its target and its parent link still exist, so handlers can use them. The memory is
// released last, and the pointer must not be used after that.
void OVControlDisposeTree(ControlRef c) {
  if (!c) return;
  // A data browser going away tells its owner of each item it still holds,
  // as when the items are removed, so the owner frees what they point to.
  if (c->browser) RemoveDataBrowserItems(c, kDataBrowserNoItem, 0, nullptr, 0);
  while (!c->children.empty()) OVControlDisposeTree(c->children.back());
  OVSendControlEvent(c, kEventControlDispose, 0, 0);
  if (c->objectClass) {  // custom views get their destruct event
    EventRef e = nullptr;
    CreateEvent(nullptr, kEventClassHIObject, kEventHIObjectDestruct, 0, 0, &e);
    SendEventToEventTarget(e, c->target);
    ReleaseEvent(e);
  }
  // Focus and parent must be cleared before the delete, or the window and the parent's child list
  // would keep pointers to freed memory.
  ForgetFocus(c);
  Detach(c);
  // Gives back the reference that SetControlPopupMenuHandle took; the menu lives on if someone
  // else still holds it.
  if (c->menu) ReleaseMenu(c->menu);
  if (c->image) DisposeGWorld(c->image);
  OVDisposeDataBrowserState(c->browser);
  OVDisposeEventTarget(c->target);
  // Leaves the live set before the memory is freed, so OVIsLiveControl answers false for this
  // pointer from here on.
  gLiveControls.erase(c);
  delete c;
}

void DisposeControl(ControlRef c) { OVControlDisposeTree(c); }

// Searches depth first, testing a control before its children, so with duplicate IDs the first in
// that order wins. The root is not matched itself, but its children are searched.
ControlRef OVControlFindByID(ControlRef start, const ControlID& id) {
  if (!start) return nullptr;
  if (start->id.signature == id.signature && start->id.id == id.id && start->kind.kind != kControlKindRoot)
    return start;
  for (ControlRef child : start->children)
    if (ControlRef found = OVControlFindByID(child, id)) return found;
  return nullptr;
}

OSStatus SetControlID(ControlRef c, const ControlID* id) {
  if (!c || !id) return paramErr;
  c->id = *id;
  return noErr;
}

OSStatus GetControlID(ControlRef c, ControlID* id) {
  if (!c || !id) return paramErr;
  *id = c->id;
  return noErr;
}

OSStatus GetControlByID(WindowRef window, const ControlID* id, ControlRef* out) {
  if (!out || !id) return paramErr;
  *out = nullptr;
  // The out pointer is already null here, so a dead window or an unknown ID leaves no stale
  // control behind.
  if (!OVIsLiveWindow(window)) return errInvalidWindowRef;
  *out = OVControlFindByID(window->root, *id);
  return *out ? noErr : errUnknownControl;
}

OSStatus HIViewFindByID(HIViewRef start, HIViewID id, HIViewRef* out) {
  if (!out) return paramErr;
  *out = OVControlFindByID(start, id);
  return *out ? noErr : errUnknownControl;
}

OSStatus GetControlKind(ControlRef c, ControlKind* out) {
  if (!c || !out) return paramErr;
  *out = c->kind;
  return noErr;
}

WindowRef GetControlOwner(ControlRef c) { return c ? c->window : nullptr; }

// The root and detached controls have no parent; for them the result is null together with an
// error.
OSStatus GetSuperControl(ControlRef c, ControlRef* out) {
  if (!c || !out) return paramErr;
  *out = c->parent;
  return c->parent ? noErr : errControlIsNotEmbedder;
}

OSStatus CountSubControls(ControlRef c, UInt16* count) {
  if (!c || !count) return paramErr;
  *count = UInt16(c->children.size());
  return noErr;
}

OSStatus GetIndexedSubControl(ControlRef c, UInt16 index, ControlRef* out) {
  // Positions count from 1, so with three children 1 to 3 are valid, while 0 and 4 are refused.
  if (!c || !out || index < 1 || index > c->children.size()) return paramErr;
  *out = c->children[index - 1u];
  return noErr;
}

HIViewRef HIViewGetSuperview(HIViewRef v) { return v ? v->parent : nullptr; }
OSStatus HIViewAddSubview(HIViewRef parent, HIViewRef child) { return EmbedControl(child, parent); }

// The view and its children stay alive but belong to no window, with their event targets placed
// under the application. The caller must embed the view again or dispose of it.
OSStatus HIViewRemoveFromSuperview(HIViewRef v) {
  if (!v) return paramErr;
  // Must come before SetWindowDeep clears the window, because ForgetFocus finds the focus through
  // it.
  ForgetFocus(v);
  Detach(v);
  SetWindowDeep(v, nullptr);
  return noErr;
}

EventTargetRef GetControlEventTarget(ControlRef c) { return c ? c->target : nullptr; }

// ---------------------------------------------------------------- state

static void Invalidate(ControlRef c) {
  if (!c) return;
  c->needsDisplay = true;
  OVInvalidateWindow(c->window);
}

// Changes the control's own flag only; children keep theirs and reappear with it. IsControlVisible
// combines the flags by walking up the parents.
OSStatus SetControlVisibility(ControlRef c, Boolean visible, Boolean) {
  if (!c) return paramErr;
  c->visible = visible;
  // Hiding a container also takes the focus from a control inside it, so keys do not go on
  // reaching something out of sight.
  if (!visible) ForgetFocus(c);
  Invalidate(c);
  return noErr;
}
void ShowControl(ControlRef c) { SetControlVisibility(c, true, true); }
void HideControl(ControlRef c) { SetControlVisibility(c, false, true); }
OSStatus HIViewSetVisible(HIViewRef v, Boolean visible) { return SetControlVisibility(v, visible, true); }

Boolean IsControlVisible(ControlRef c) {
  if (!c) return false;
  for (ControlRef p = c; p; p = p->parent)
    if (!p->visible) return false;
  return true;
}
Boolean HIViewIsVisible(HIViewRef v) { return IsControlVisible(v); }

// Builds a control event carrying the control, part and modifiers, and sends it to the control's
// own target. It does not propagate, so handlers on the window or application targets above do not
// see it. The event is sent before this returns, so a handler's changes are in place when the
// caller goes on.
OSStatus OVSendControlEvent(ControlRef c, EventKind kind, ControlPartCode part, UInt32 modifiers) {
  if (!c) return paramErr;
  EventRef e = nullptr;
  CreateEvent(nullptr, kEventClassControl, kind, 0, 0, &e);
  SetEventParameter(e, kEventParamDirectObject, typeControlRef, sizeof c, &c);
  SetEventParameter(e, kEventParamControlPart, typeControlPartCode, sizeof part, &part);
  SetEventParameter(e, kEventParamKeyModifiers, typeUInt32, sizeof modifiers, &modifiers);
  OSStatus st = SendEventToEventTargetWithOptions(e, c->target, kEventTargetDontPropagate);
  ReleaseEvent(e);
  return st;
}

OSStatus ActivateControl(ControlRef c) {
  if (!c) return paramErr;
  // The event marks a change of state, so activating an active control just redraws it. The flag
  // is set before the event so that handlers see the new state.
  if (!c->active) {
    c->active = true;
    OVSendControlEvent(c, kEventControlActivate, 0, 0);
  }
  Invalidate(c);
  return noErr;
}

OSStatus DeactivateControl(ControlRef c) {
  if (!c) return paramErr;
  if (c->active) {
    c->active = false;
    OVSendControlEvent(c, kEventControlDeactivate, 0, 0);
  }
  Invalidate(c);
  return noErr;
}

Boolean IsControlActive(ControlRef c) { return c && c->active; }

OSStatus EnableControl(ControlRef c) {
  if (!c) return paramErr;
  c->enabled = true;
  Invalidate(c);
  return noErr;
}

OSStatus DisableControl(ControlRef c) {
  if (!c) return paramErr;
  c->enabled = false;
  Invalidate(c);
  return noErr;
}

Boolean IsControlEnabled(ControlRef c) { return c && c->enabled; }

void HiliteControl(ControlRef c, ControlPartCode part) {
  // An unchanged part causes neither a redraw nor an event, so tracking code may call this
  // repeatedly.
  if (!c || c->hilite == part) return;
  c->hilite = part;
  Invalidate(c);
  OVSendControlEvent(c, kEventControlHiliteChanged, part, 0);
}

ControlPartCode GetControlHilite(ControlRef c) { return c ? c->hilite : 0; }

void SetControl32BitValue(ControlRef c, SInt32 value) {
  if (!c) return;
  // The upper bound is never below the minimum, so an empty range settles on the minimum: with
  // minimum 1 and maximum 0, every value becomes 1.
  value = std::min(std::max(value, c->minimum), std::max(c->minimum, c->maximum));
  // Compared after clamping, so setting 120 on a control already at its maximum of 100 does
  // nothing. This also lets a handler set the same value again without starting another round of
  // events.
  if (value == c->value) return;
  c->value = value;
  Invalidate(c);
  OVSendControlEvent(c, kEventControlValueFieldChanged, 0, 0);
}

SInt32 GetControl32BitValue(ControlRef c) { return c ? c->value : 0; }

void SetControl32BitMinimum(ControlRef c, SInt32 v) {
  if (!c) return;
  c->minimum = v;
  // Raising the minimum above the value pulls the value up through the normal setter, with its
  // redraw and event. If the value still fits, nothing is announced.
  if (c->value < v) SetControl32BitValue(c, v);
}

SInt32 GetControl32BitMinimum(ControlRef c) { return c ? c->minimum : 0; }

void SetControl32BitMaximum(ControlRef c, SInt32 v) {
  if (!c) return;
  c->maximum = v;
  // The value moves only if it lies above both limits. Lowering the maximum from 100 to 10 turns a
  // value of 50 into 10. With minimum 1 and value 1, a maximum of 0 leaves the value at 1.
  if (c->value > std::max(v, c->minimum)) SetControl32BitValue(c, v);
}

SInt32 GetControl32BitMaximum(ControlRef c) { return c ? c->maximum : 0; }
void SetControlValue(ControlRef c, SInt16 v) { SetControl32BitValue(c, v); }
// The 16-bit calls work on the same 32-bit fields; this cast keeps only what fits, so use the
// 32-bit getter for larger ranges.
SInt16 GetControlValue(ControlRef c) { return SInt16(GetControl32BitValue(c)); }
void SetControlMaximum(ControlRef c, SInt16 v) { SetControl32BitMaximum(c, v); }
SInt16 GetControlMaximum(ControlRef c) { return SInt16(GetControl32BitMaximum(c)); }

void SetControlViewSize(ControlRef c, SInt32 v) {
  if (c) c->viewSize = v;
}
SInt32 GetControlViewSize(ControlRef c) { return c ? c->viewSize : 0; }

OSStatus SetControlTitleWithCFString(ControlRef c, CFStringRef title) {
  if (!c) return paramErr;
  c->title = OVCFStringUTF8(title);
  Invalidate(c);
  return noErr;
}

// The caller receives a newly created string and must release it.
OSStatus CopyControlTitleAsCFString(ControlRef c, CFStringRef* out) {
  if (!c || !out) return paramErr;
  *out = OVCFStringCreate(c->title);
  return noErr;
}

void SetControlTitle(ControlRef c, ConstStringPtr title) {
  std::string utf8;
  // The title is a Pascal string: its first byte is the length and the characters follow. They are
  // converted from MacRoman to the UTF-8 that the record keeps; if that fails, the old title
  // stays.
  if (c && title && OVConvertToUTF8(reinterpret_cast<const char*>(title + 1), title[0], kCFStringEncodingMacRoman, &utf8)) {
    c->title = utf8;
    Invalidate(c);
  }
}

void GetControlTitle(ControlRef c, Str255 title) {
  if (!title) return;
  // Starts as an empty string, so a null control or a title that MacRoman cannot express gives
  // length 0 rather than leftover bytes.
  title[0] = 0;
  std::string bytes;
  if (!c || !OVConvertFromUTF8(c->title, kCFStringEncodingMacRoman, &bytes)) return;
  // The length byte can hold at most 255, so longer titles are cut. The buffer needs 256 bytes,
  // counting the length.
  bytes.resize(std::min<size_t>(bytes.size(), 255));
  title[0] = UInt8(bytes.size());
  memcpy(title + 1, bytes.data(), bytes.size());
}

Rect* GetControlBounds(ControlRef c, Rect* out) {
  if (out) *out = c ? c->bounds : Rect{0, 0, 0, 0};
  return out;
}

// Every move or resize in this code ends here. It changes the bounds of this control alone and
// reports the old and new rectangles, so a handler can rearrange the children. Unlike
// OVSendControlEvent, it sends without the option that stops propagation. The event goes out even
// if the bounds are equal.
void SetControlBounds(ControlRef c, const Rect* bounds) {
  if (!c || !bounds) return;
  Rect previous = c->bounds;
  c->bounds = *bounds;
  Invalidate(c);
  EventRef e = nullptr;
  CreateEvent(nullptr, kEventClassControl, kEventControlBoundsChanged, 0, 0, &e);
  SetEventParameter(e, kEventParamDirectObject, typeControlRef, sizeof c, &c);
  SetEventParameter(e, kEventParamPreviousBounds, typeQDRectangle, sizeof previous, &previous);
  SetEventParameter(e, kEventParamCurrentBounds, typeQDRectangle, sizeof *bounds, bounds);
  SendEventToEventTarget(e, c->target);
  ReleaseEvent(e);
}

void MoveControl(ControlRef c, SInt16 h, SInt16 v) {
  if (!c) return;
  // Keeps the size and replaces the corner, with v as top and h as left. Bounds of top 10, left
  // 20, bottom 30, right 100 moved to h 50, v 40 become top 40, left 50, bottom 60, right 130.
  Rect r = {v, h, SInt16(v + c->bounds.bottom - c->bounds.top), SInt16(h + c->bounds.right - c->bounds.left)};
  SetControlBounds(c, &r);
}

void SizeControl(ControlRef c, SInt16 w, SInt16 h) {
  if (!c) return;
  Rect r = {c->bounds.top, c->bounds.left, SInt16(c->bounds.top + h), SInt16(c->bounds.left + w)};
  SetControlBounds(c, &r);
}

OSStatus HIViewGetFrame(HIViewRef v, HIRect* out) {
  if (!v || !out) return paramErr;
  // Bounds share one coordinate space across the tree, while a frame is relative to the parent. A
  // parent at left 50, top 100 and a child at left 70, top 110 give a frame origin of x 20, y 10.
  // Without a parent the two agree.
  Rect p = v->parent ? v->parent->bounds : Rect{0, 0, 0, 0};
  *out = HIRect{{double(v->bounds.left - p.left), double(v->bounds.top - p.top)},
                {double(v->bounds.right - v->bounds.left), double(v->bounds.bottom - v->bounds.top)}};
  return noErr;
}

OSStatus HIViewSetFrame(HIViewRef v, const HIRect* frame) {
  if (!v || !frame) return paramErr;
  Rect p = v->parent ? v->parent->bounds : Rect{0, 0, 0, 0};
  // The reverse of HIViewGetFrame: the parent's corner is added back before storing. Coordinates
  // are cut to whole 16-bit numbers, so fractions in a frame do not survive.
  Rect r = {SInt16(p.top + frame->origin.y), SInt16(p.left + frame->origin.x),
            SInt16(p.top + frame->origin.y + frame->size.height), SInt16(p.left + frame->origin.x + frame->size.width)};
  SetControlBounds(v, &r);
  return noErr;
}

OSStatus HIViewGetBounds(HIViewRef v, HIRect* out) {
  if (!v || !out) return paramErr;
  *out = HIRect{{0, 0}, {double(v->bounds.right - v->bounds.left), double(v->bounds.bottom - v->bounds.top)}};
  return noErr;
}

OSStatus SetControlCommandID(ControlRef c, UInt32 command) {
  if (!c) return paramErr;
  c->commandID = command;
  return noErr;
}

OSStatus GetControlCommandID(ControlRef c, UInt32* command) {
  if (!c || !command) return paramErr;
  *command = c->commandID;
  return noErr;
}

void SetControlReference(ControlRef c, SRefCon data) {
  if (c) c->refCon = data;
}
SRefCon GetControlReference(ControlRef c) { return c ? c->refCon : nullptr; }
void SetControlAction(ControlRef c, ControlActionUPP action) {
  if (c) c->action = action;
}
ControlActionUPP GetControlAction(ControlRef c) { return c ? c->action : nullptr; }
MenuRef GetControlPopupMenuHandle(ControlRef c) { return c ? c->menu : nullptr; }

void SetControlPopupMenuHandle(ControlRef c, MenuRef menu) {
  // Setting the same menu again returns early, so a popup's maximum is not recounted if items were
  // added to that menu in the meantime.
  if (!c || c->menu == menu) return;
  // The new menu is retained before the old one is released, in case the old one was keeping it
  // alive.
  if (menu) RetainMenu(menu);
  if (c->menu) ReleaseMenu(c->menu);
  c->menu = menu;
  if (c->kind.kind == kControlKindPopupButton) {
    c->minimum = 1;
    c->maximum = menu ? CountMenuItems(menu) : 0;
    // A choice that still exists in the new menu is kept. With 5 items, a value of 3 stays and a
    // value of 7 becomes 1; an empty or missing menu gives 0, meaning no choice.
    if (c->value > c->maximum || c->value < 1) c->value = c->maximum > 0 ? 1 : 0;
  }
}

OSStatus SetControlFontStyle(ControlRef c, const ControlFontStyleRec* style) {
  if (!c || !style) return paramErr;
  c->font = *style;
  Invalidate(c);
  return noErr;
}

void Draw1Control(ControlRef c) { Invalidate(c); }

OSStatus HIViewSetNeedsDisplay(HIViewRef v, Boolean needsDisplay) {
  if (!v) return paramErr;
  // Clearing the flag does not involve the window; only a request to draw does.
  v->needsDisplay = needsDisplay;
  if (needsDisplay) OVInvalidateWindow(v->window);
  return noErr;
}

Boolean HIViewGetNeedsDisplay(HIViewRef v) { return v && v->needsDisplay; }

// ---------------------------------------------------------------- control data

static bool IsTextKind(ControlRef c) {
  OSType k = c->kind.kind;
  return k == kControlKindEditUnicodeText || k == kControlKindSearchField || k == kControlKindStaticText;
}

static bool IsEditableKind(ControlRef c) {
  return c->kind.kind == kControlKindEditUnicodeText || c->kind.kind == kControlKindSearchField;
}

// Common ending for the data getters. The full size is reported first, so a null buffer works as a
// size query and a buffer that is too small still learns what it needs. For 12 bytes and a buffer
// of 8, it reports 12, copies nothing and returns errDataSizeMismatch.
static OSStatus PutBytes(const void* src, size_t size, Size bufferSize, void* buffer, Size* actualSize) {
  if (actualSize) *actualSize = Size(size);
  if (!buffer) return noErr;
  if (bufferSize < Size(size)) return errDataSizeMismatch;
  if (size) memcpy(buffer, src, size);
  return noErr;
}

static void SetText(ControlRef c, std::string utf8) {
  c->text = std::move(utf8);
  // The selection fields are 16 bits wide, so the end position stops at 32767 even when the text
  // is longer. New text leaves the insertion point at its end.
  c->selStart = c->selEnd = SInt16(std::min<size_t>(OVUTF8ToUTF16(c->text).size(), 32767));
  c->needsDisplay = true;
}

// A view of a custom class answers data calls itself first
// (kEventControlGetData, kEventControlSetData); eventNotHandledErr lets the
// standard data store take them.
static OSStatus AskViewData(ControlRef c, EventKind kind, ControlPartCode part, ResType tag, Size* size,
                            const void* data) {
  // Standard controls skip the event and go straight to the code in SetControlData or
  // GetControlData.
  if (!c->objectClass) return eventNotHandledErr;
  EventRef e = nullptr;
  CreateEvent(nullptr, kEventClassControl, kind, 0, 0, &e);
  SetEventParameter(e, kEventParamDirectObject, typeControlRef, sizeof c, &c);
  SetEventParameter(e, kEventParamControlPart, typeControlPartCode, sizeof part, &part);
  SetEventParameter(e, kEventParamControlDataTag, typeEnumeration, sizeof tag, &tag);
  // The parameter holds the buffer's address, not its contents, so a handler reads or writes the
  // caller's memory directly.
  SetEventParameter(e, kEventParamControlDataBuffer, typeVoidPtr, sizeof data, &data);
  SetEventParameter(e, kEventParamControlDataBufferSize, typeSInt64, sizeof *size, size);
  OSStatus st = SendEventToEventTargetWithOptions(e, c->target, kEventTargetDontPropagate);
  // A handler may change the size parameter to say how much data there is, and this brings the
  // answer back to the caller. The type is a 64-bit integer, so Size must be 8 bytes wide.
  GetEventParameter(e, kEventParamControlDataBufferSize, typeSInt64, nullptr, sizeof *size, nullptr, size);
  ReleaseEvent(e);
  return st;
}

// Offers the data to a custom view first, then tries the tags with a field of their own, and
// finally stores the bytes under part and tag. Tags with a field check the size against the exact
// type before copying, except the MacRoman text, which may have any length.
OSStatus SetControlData(ControlRef c, ControlPartCode part, ResType tag, Size size, const void* data) {
  if (!c) return controlHandleInvalidErr;
  if (size > 0 && !data) return paramErr;
  Size asked = size;
  OSStatus viewStatus = AskViewData(c, kEventControlSetData, part, tag, &asked, data);
  if (viewStatus != eventNotHandledErr) return viewStatus;
  if (IsTextKind(c) && tag == kControlEditTextTextTag) {
    std::string utf8;
    if (!OVConvertToUTF8(static_cast<const char*>(data), size_t(size), kCFStringEncodingMacRoman, &utf8))
      return paramErr;
    SetText(c, utf8);
    return noErr;
  }
  if (IsTextKind(c) && tag == kControlEditTextCFStringTag) {
    if (size != sizeof(CFStringRef)) return errDataSizeMismatch;
    CFStringRef s;
    // What the caller passes is the address of a string reference, so the reference is copied out
    // first. Its characters are then converted into the record's own UTF-8 text.
    memcpy(&s, data, sizeof s);
    SetText(c, OVCFStringUTF8(s));
    return noErr;
  }
  if (IsEditableKind(c) && tag == kControlEditTextSelectionTag) {
    if (size != sizeof(ControlEditTextSelectionRec)) return errDataSizeMismatch;
    ControlEditTextSelectionRec sel;
    memcpy(&sel, data, sizeof sel);
    SInt16 length = SInt16(std::min<size_t>(OVUTF8ToUTF16(c->text).size(), 32767));
    // The selection is forced into the text and into order. For a text of 5 units, 3 to 99 becomes
    // 3 to 5, and 4 to 2 becomes 4 to 4. The end is limited using the start just stored, so the
    // start must be set first.
    c->selStart = std::min(std::max<SInt16>(sel.selStart, 0), length);
    c->selEnd = std::min(std::max<SInt16>(sel.selEnd, c->selStart), length);
    return noErr;
  }
  if (tag == kControlKeyFilterTag && IsEditableKind(c)) {
    if (size != sizeof(ControlKeyFilterUPP)) return errDataSizeMismatch;
    memcpy(&c->keyFilter, data, sizeof c->keyFilter);
    return noErr;
  }
  if (tag == kControlPopupButtonMenuRefTag &&
      (c->kind.kind == kControlKindPopupButton || c->kind.kind == kControlKindBevelButton)) {
    if (size != sizeof(MenuRef)) return errDataSizeMismatch;
    MenuRef m;
    memcpy(&m, data, sizeof m);
    // Goes through the setter so that the reference count and a popup's range stay right.
    SetControlPopupMenuHandle(c, m);
    return noErr;
  }
  if (tag == kControlFontStyleTag) {
    if (size != sizeof(ControlFontStyleRec)) return errDataSizeMismatch;
    return SetControlFontStyle(c, static_cast<const ControlFontStyleRec*>(data));
  }
  // These two flags are copied into fields and then also fall through to the general store, which
  // is where GetControlData finds them again.
  if (tag == kControlEditTextPasswordTag && size >= 1) c->password = *static_cast<const Boolean*>(data);
  if (tag == kControlStaticTextIsMultilineTag && size >= 1) c->multiline = *static_cast<const Boolean*>(data);
  auto& bytes = c->data[{part, tag}];
  bytes.assign(static_cast<const UInt8*>(data), static_cast<const UInt8*>(data) + size);
  c->needsDisplay = true;
  return noErr;
}

// Reads in the same order as SetControlData writes: custom view, then fields, then stored bytes. A
// view that answers reports its size through actualSize, even with an error status.
OSStatus GetControlData(ControlRef c, ControlPartCode part, ResType tag, Size bufferSize, void* buffer,
                        Size* actualSize) {
  if (!c) return controlHandleInvalidErr;
  Size size = bufferSize;
  OSStatus viewStatus = AskViewData(c, kEventControlGetData, part, tag, &size, buffer);
  if (viewStatus != eventNotHandledErr) {
    if (actualSize) *actualSize = size;
    return viewStatus;
  }
  if (IsTextKind(c) && tag == kControlEditTextTextTag) {
    std::string bytes;
    if (!OVConvertFromUTF8(c->text, kCFStringEncodingMacRoman, &bytes)) return errDataNotSupported;
    // The size reported is that of the MacRoman bytes, not of the stored UTF-8: "é" counts as one
    // here. Text that cannot be converted gives errDataNotSupported.
    return PutBytes(bytes.data(), bytes.size(), bufferSize, buffer, actualSize);
  }
  if (IsTextKind(c) && tag == kControlEditTextCFStringTag) {
    // A size query is answered without creating a string, since nobody would receive it to release
    // it. The buffer check below comes before creation for the same reason.
    if (!buffer) return PutBytes(nullptr, sizeof(CFStringRef), 0, nullptr, actualSize);
    if (bufferSize < Size(sizeof(CFStringRef))) return errDataSizeMismatch;
    CFStringRef s = OVCFStringCreate(c->text);  // the caller releases it
    return PutBytes(&s, sizeof s, bufferSize, buffer, actualSize);
  }
  if (IsEditableKind(c) && tag == kControlEditTextSelectionTag) {
    ControlEditTextSelectionRec sel = {c->selStart, c->selEnd};
    return PutBytes(&sel, sizeof sel, bufferSize, buffer, actualSize);
  }
  if (IsEditableKind(c) && tag == kControlEditTextTEHandleTag) {
    Handle none = nullptr;  // there is no TextEdit record; the tag marks an edit field
    return PutBytes(&none, sizeof none, bufferSize, buffer, actualSize);
  }
  if (IsEditableKind(c) && tag == kControlKeyFilterTag)
    return PutBytes(&c->keyFilter, sizeof c->keyFilter, bufferSize, buffer, actualSize);
  // The menu is handed out without an extra reference, so a caller that wants to keep it must
  // retain it. With no menu attached, the lookup goes on to the stored bytes.
  if (tag == kControlPopupButtonMenuRefTag && c->menu) return PutBytes(&c->menu, sizeof c->menu, bufferSize, buffer, actualSize);
  if (tag == kControlFontStyleTag) return PutBytes(&c->font, sizeof c->font, bufferSize, buffer, actualSize);
  auto it = c->data.find({part, tag});
  if (it == c->data.end()) return errDataNotSupported;
  return PutBytes(it->second.data(), it->second.size(), bufferSize, buffer, actualSize);
}

OSStatus GetControlDataSize(ControlRef c, ControlPartCode part, ResType tag, Size* size) {
  // Asks with a null buffer and size 0, so a custom view's get handler must accept a null buffer
  // and still report its size.
  return GetControlData(c, part, tag, 0, nullptr, size);
}

// ---------------------------------------------------------------- properties

OSStatus SetControlProperty(ControlRef c, OSType creator, OSType tag, UInt32 size, const void* data) {
  if (!c) return controlHandleInvalidErr;
  if (size > 0 && !data) return paramErr;
  c->properties[{creator, tag}].assign(static_cast<const UInt8*>(data), static_cast<const UInt8*>(data) + size);
  return noErr;
}

OSStatus GetControlProperty(ControlRef c, OSType creator, OSType tag, UInt32 bufferSize, UInt32* actualSize,
                            void* buffer) {
  if (!c) return controlHandleInvalidErr;
  auto it = c->properties.find({creator, tag});
  if (it == c->properties.end()) return -5603;  // controlPropertyNotFoundErr
  // Reported before the buffer is checked, so a caller whose buffer is too small learns the size
  // to allocate.
  if (actualSize) *actualSize = UInt32(it->second.size());
  if (buffer) {
    if (bufferSize < it->second.size()) return errDataSizeMismatch;
    if (!it->second.empty()) memcpy(buffer, it->second.data(), it->second.size());
  }
  return noErr;
}

OSStatus GetControlPropertySize(ControlRef c, OSType creator, OSType tag, UInt32* size) {
  return GetControlProperty(c, creator, tag, 0, size, nullptr);
}

OSStatus RemoveControlProperty(ControlRef c, OSType creator, OSType tag) {
  if (!c) return controlHandleInvalidErr;
  // Erasing gives the number of entries removed, so 0 means there was no such property.
  return c->properties.erase({creator, tag}) ? noErr : -5603;
}

// ---------------------------------------------------------------- focus

bool OVControlCanFocus(ControlRef c) {
  if (!c || !IsControlVisible(c) || !c->active || !c->enabled) return false;
  return IsEditableKind(c) || c->kind.kind == kControlKindHIView || c->kind.kind == kControlKindDataBrowser;
}

// Moves the window's focus to a control, or to nothing when the control is null or the part is
// kControlFocusNoPart. A control from another window is refused even when the request is to clear.
// The new focus is stored before the events, so handlers of both the old and the new control see
// it in place.
OSStatus SetKeyboardFocus(WindowRef window, ControlRef c, ControlPartCode part) {
  if (!OVIsLiveWindow(window)) return errInvalidWindowRef;
  if (c && (c->window != window || part == kControlFocusNoPart)) {
    if (c->window != window) return errCouldntSetFocus;
    c = nullptr;
  }
  if (c && !OVControlCanFocus(c)) return errCouldntSetFocus;
  ControlRef old = window->focus;
  // Focusing the focused control again updates the part but sends no events and leaves the user's
  // selection as it is.
  if (old == c) {
    window->focusPart = c ? (part < 0 ? kControlEditTextPart : part) : 0;
    return noErr;
  }
  window->focus = c;
  // Negative parts such as kControlFocusNextPart name a direction rather than a place, so they are
  // stored as the edit text part.
  window->focusPart = c ? (part < 0 ? kControlEditTextPart : part) : 0;
  // The control losing the focus is told before the one gaining it, with kControlFocusNoPart as
  // the part.
  if (old) OVSendControlEvent(old, kEventControlSetFocusPart, kControlFocusNoPart, 0);
  if (c) {
    OVSendControlEvent(c, kEventControlSetFocusPart, window->focusPart, 0);
    if (IsEditableKind(c)) {  // a field taking the focus selects its whole text
      c->selStart = 0;
      c->selEnd = SInt16(std::min<size_t>(OVUTF8ToUTF16(c->text).size(), 32767));
    }
  }
  OVWindowFocusChanged(window);
  return noErr;
}

OSStatus GetKeyboardFocus(WindowRef window, ControlRef* out) {
  if (!OVIsLiveWindow(window) || !out) return errInvalidWindowRef;
  *out = window->focus;
  return noErr;
}

OSStatus ClearKeyboardFocus(WindowRef window) { return SetKeyboardFocus(window, nullptr, kControlFocusNoPart); }

// Lists the controls that can take the focus, parent before children and in embedding order; this
// is the tab order. A hidden control ends the walk for its subtree, while a disabled one is left
// out but its children are still visited.
static void Focusable(ControlRef c, std::vector<ControlRef>* out) {
  if (!c || !IsControlVisible(c)) return;
  if (OVControlCanFocus(c)) out->push_back(c);
  for (ControlRef child : c->children) Focusable(child, out);
}

static OSStatus MoveFocus(WindowRef window, int step) {
  if (!OVIsLiveWindow(window)) return errInvalidWindowRef;
  std::vector<ControlRef> order;
  Focusable(window->root, &order);
  if (order.empty()) return noErr;
  auto it = std::find(order.begin(), order.end(), window->focus);
  // When nothing in the list has the focus, the start is chosen so that one step lands on an end:
  // -1 going forward leads to the first control, and 0 going backward wraps to the last.
  long at = it == order.end() ? (step > 0 ? -1 : 0) : long(it - order.begin());
  long n = long(order.size());
  // Adding n before the second remainder is needed because the remainder of a negative number is
  // negative in C++. With 3 controls, stepping back from 0 gives -1, then 2; stepping forward from
  // 2 gives 3, then 0.
  long next = ((at + step) % n + n) % n;
  return SetKeyboardFocus(window, order[size_t(next)], kControlFocusNextPart);
}

OSStatus AdvanceKeyboardFocus(WindowRef window) { return MoveFocus(window, +1); }
OSStatus ReverseKeyboardFocus(WindowRef window) { return MoveFocus(window, -1); }

std::string OVControlText(ControlRef c) { return c ? c->text : std::string(); }
UInt16 OVCountTabs(ControlRef c) { return c ? UInt16(c->tabs.size()) : 0; }
// The index counts from 1 like the value of a tabs control, so that value can be passed directly.
// An index of 0 or beyond the last tab gives an empty string.
std::string OVTabTitle(ControlRef c, UInt16 index) {
  if (!c || index < 1 || index > c->tabs.size()) return std::string();
  return c->tabs[index - 1];
}
