// Help tags: a control's short help text, shown in a small tag window near
// the pointer after the pointer has rested over the control.
//
// [x] HMSetControlHelpContent, HMGetControlHelpContent (CFString content;
//     the minimum content is the one shown)
// [x] HMSetTagDelay, HMGetTagDelay, HMHideTag
// [x] OVHelpTagPointerMoved: called by OVMoveMouse; a rest of the tag delay
//     over a control with content shows its tag, any motion, click or key
//     hides it
// [x] tags of data-browser cells, through the browser's help-content
//     callback (DataBrowser.h), asked when the pointer has rested on a cell
// [ ] HMDisplayTag, help menus, tags of windows and menu items
// Differences from the Mac behaviour:
// - The tag is an ordinary window of the model (class kHelpWindowClass,
//   titled "Help tag: " and its text, holding one static text) placed below
//   and right of the pointer, kept on the main screen; the presenter shows
//   it as a tooltip window without a frame.
// - Only text content (kHMCFStringContent) is kept; other kinds are
//   refused with paramErr.
#pragma once

#include <string>

#include "platform/carbon/controls/Controls.h"
#include "platform/carbon/windows/MacWindows.h"

typedef SInt32 Duration;  // milliseconds when positive
typedef UInt32 HMContentType;
enum : HMContentType { kHMNoContent = 'none', kHMCFStringContent = 'cfst' };
typedef SInt16 HMTagDisplaySide;
enum : HMTagDisplaySide { kHMDefaultSide = 0 };
enum { kMacHelpVersion = 3, kHMMinimumContentIndex = 0, kHMMaximumContentIndex = 1 };

struct HMHelpContent {
  HMContentType contentType;
  CFStringRef tagCFString;  // for kHMCFStringContent; not retained by the record
};
struct HMHelpContentRec {
  SInt32 version;               // kMacHelpVersion
  Rect absHotRect;              // unused: the control's bounds are the hot area
  HMTagDisplaySide tagSide;     // unused: tags go below and right of the pointer
  HMHelpContent content[2];     // minimum and maximum content
};
typedef HMHelpContentRec* HMHelpContentPtr;
// What a content callback is asked (supply the content; then, once it was
// shown, let go of what it supplied) and what it answers.
typedef SInt16 HMContentRequest;
enum : HMContentRequest { kHMSupplyContent = 0, kHMDisposeContent = 1 };
typedef UInt32 HMContentProvidedType;
enum : HMContentProvidedType {
  kHMContentProvided = 0,
  kHMContentNotProvided = 1,               // the tag of what holds it is asked next
  kHMContentNotProvidedDontPropagate = 2,  // no tag here at all
};

// Gives the control a help tag (the minimum content's text; kHMNoContent
// or an empty text removes it). paramErr for a null record or another kind
// of content, errInvalidControl (-30584 family) for a dead control.
OSStatus HMSetControlHelpContent(ControlRef control, const HMHelpContentRec* content);
// The control's tag as minimum and maximum content (the same CFString, a
// new reference in each slot the caller releases), kHMNoContent without one.
OSStatus HMGetControlHelpContent(ControlRef control, HMHelpContentRec* content);
// The rest, in milliseconds, before a tag shows (800 at start).
OSStatus HMSetTagDelay(Duration milliseconds);
OSStatus HMGetTagDelay(Duration* milliseconds);
// Hides the tag shown, and forgets a tag waiting for its delay.
OSStatus HMHideTag();

// The pointer moved to `local` of `window` (content coordinates): hides
// the tag shown and waits for a rest over a control with a tag.
void OVHelpTagPointerMoved(WindowRef window, Point local);
// A click or a key: hides the tag, and none shows again until the pointer
// moves.
void OVHelpTagDismiss();
// The tag window shown, or null; its text.
WindowRef OVHelpTagWindow();
std::string OVHelpTagText();
