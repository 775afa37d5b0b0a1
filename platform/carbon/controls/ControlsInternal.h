// Records behind WindowRef and ControlRef. Private to platform/carbon.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/carbon/controls/Controls.h"
#include "platform/carbon/windows/MacWindows.h"

struct OVHIObjectClass;  // hiview/HIObject.cpp
struct OVDataBrowserState;  // DataBrowser.cpp

typedef std::map<std::pair<OSType, OSType>, std::vector<UInt8>> OVPropertyMap;  // (creator, tag) -> bytes

struct OpaqueControlRef {
  ControlKind kind = {kControlKindSignatureApple, 0};
  ControlID id = {0, 0};
  WindowRef window = nullptr;  // owner; null until embedded in a window
  ControlRef parent = nullptr;
  std::vector<ControlRef> children;  // in embedding order (also the Tab order)
  Rect bounds = {0, 0, 0, 0};        // window-content coordinates
  std::string title;                 // UTF-8
  std::string helpTag;               // UTF-8 help tag text (HMSetControlHelpContent); empty for none
  SInt32 value = 0, minimum = 0, maximum = 0;
  SInt32 viewSize = 0;    // scroll bars: the visible part, for the thumb size
  SInt32 increment = 1;   // little arrows
  bool visible = true;    // own flag; IsControlVisible also asks the embedders
  bool active = true;
  bool enabled = true;
  bool autoToggle = true;  // check boxes and radio buttons change their own value
  bool liveTracking = false;
  ControlPartCode hilite = 0;
  UInt32 commandID = 0;
  SRefCon refCon = nullptr;
  ControlActionUPP action = nullptr;
  ControlKeyFilterUPP keyFilter = nullptr;
  std::string text;  // UTF-8 text of edit, static and search fields
  SInt16 selStart = 0, selEnd = 0;  // selection in UTF-16 units
  // The end of the selection that Shift-moves and drags keep in place; the
  // other end follows the caret. Stale (then selStart counts) once the
  // selection is set some other way, when it is neither end.
  SInt16 selAnchor = 0;
  bool password = false;
  bool multiline = false;
  MenuRef menu = nullptr;  // popup and bevel menus (retained)
  ControlFontStyleRec font = {};
  std::vector<std::string> tabs;  // tab titles
  std::map<std::pair<ControlPartCode, ResType>, std::vector<UInt8>> data;  // other control data tags
  OVPropertyMap properties;
  EventTargetRef target = nullptr;
  bool needsDisplay = true;
  // Custom views (HIObject subclasses).
  OVHIObjectClass* objectClass = nullptr;
  void* instance = nullptr;  // the subclass's instance record
  CGrafPtr contentCanvas = nullptr;  // 3-D views: the canvas their context renders into (not owned)
  CGrafPtr image = nullptr;          // image views: the picture shown (owned)
  OVDataBrowserState* browser = nullptr;  // data browsers: items, columns, selection (owned)
};

struct OpaqueWindowPtr {
  WindowClass cls = kDocumentWindowClass;
  WindowAttributes attributes = 0;
  Rect content = {0, 0, 0, 0};  // global coordinates
  std::string title;            // UTF-8
  bool visible = false;
  bool hiddenWhileInactive = false;  // a floating window hidden by OVSetApplicationActive(false)
  bool underPalettes = false;        // a floating window kept under the other floating ones (OVSetWindowUnderPalettes)
  bool modal = false;                // inside RunAppModalLoopForWindow
  SInt32 refCon = 0;
  OVPropertyMap properties;
  EventTargetRef target = nullptr;
  ControlRef root = nullptr;
  ControlRef focus = nullptr;  // keyboard focus
  ControlPartCode focusPart = 0;
  CGrafPtr port = nullptr;  // the content's canvas, made by GetWindowPort
  bool themeBackground = false;      // the port is painted with `background`
  RGBColor background = {0xFFFF, 0xFFFF, 0xFFFF};
  ControlRef defaultButton = nullptr;  // drawn with a ring, pressed by Return and Enter
  ControlRef cancelButton = nullptr;   // pressed by Escape and Command-period
  UInt32 changeCount = 0;   // grows with every change the presenter shows (OVInvalidateWindow)
};

// Control helpers shared by the windows and hiview modules.
bool OVIsLiveControl(ControlRef c);
void OVControlDisposeTree(ControlRef c);
ControlRef OVControlFindByID(ControlRef start, const ControlID& id);
ControlRef OVControlHit(ControlRef start, Point where);
bool OVControlCanFocus(ControlRef c);
OSStatus OVControlStandardHandler(EventHandlerCallRef call, EventRef e, void* owner);
ControlRef OVNewControlRecord(WindowRef window, const Rect* bounds, OSType kind);
void OVWindowFocusChanged(WindowRef window);
// Drops the mouse-tracking regions of a window that goes away.
void OVForgetTrackingRegions(WindowRef window);
// SetWindowBounds of the content with extra kWindowBoundsChange... bits.
OSStatus OVSetWindowBoundsWithAttributes(WindowRef window, const Rect* content, UInt32 extraAttributes);
// A push button pressed from the keyboard: the hit and its command, as a
// click sends them. Nothing for an inactive, disabled or hidden control.
void OVPressButton(ControlRef c, UInt32 modifiers);
// Sends {'cntl', kind} to the control with the part parameter.
OSStatus OVSendControlEvent(ControlRef c, EventKind kind, ControlPartCode part, UInt32 modifiers);
