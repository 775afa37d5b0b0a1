// Mouse-tracking rectangles of windows, and the cursor the presenter shows.
#include "platform/carbon/windows/MouseTracking.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/carbon/controls/ControlsInternal.h"
#include "platform/carbon/windows/MacHelp.h"
#include "platform/carbon/windows/MacWindows.h"
#include "platform/cf/CFBundle.h"

struct OpaqueMouseTrackingRef {
  WindowRef window;
  Rect rect;  // content coordinates
  MouseTrackingRegionID id;
  void* refCon;
  EventTargetRef target;  // NULL: the window's
  bool enabled = true;
  bool inside = false;    // the mouse was inside at the last move
};

namespace {
std::vector<MouseTrackingRef> gRegions;
OVCursorState gCursor = {false, kThemeArrowCursor, 0};
}  // namespace

static bool Live(MouseTrackingRef r) { return std::find(gRegions.begin(), gRegions.end(), r) != gRegions.end(); }

OSStatus CreateMouseTrackingRegion(WindowRef window, const Rect* rect, MouseTrackingOptions, MouseTrackingRegionID id,
                                   void* refCon, EventTargetRef target, MouseTrackingRef* out) {
  if (!OVIsLiveWindow(window)) return errInvalidWindowRef;
  if (!rect || !out) return paramErr;
  *out = new OpaqueMouseTrackingRef{window, *rect, id, refCon, target};
  gRegions.push_back(*out);
  return noErr;
}

OSStatus ChangeMouseTrackingRegion(MouseTrackingRef r, const Rect* rect) {
  if (!Live(r) || !rect) return paramErr;
  r->rect = *rect;
  return noErr;
}

OSStatus SetMouseTrackingRegionEnabled(MouseTrackingRef r, Boolean enabled) {
  if (!Live(r)) return paramErr;
  r->enabled = enabled;
  if (!enabled) r->inside = false;
  return noErr;
}

OSStatus ReleaseMouseTrackingRegion(MouseTrackingRef r) {
  if (!Live(r)) return paramErr;
  gRegions.erase(std::find(gRegions.begin(), gRegions.end(), r));
  delete r;
  return noErr;
}

OSStatus GetMouseTrackingRegionID(MouseTrackingRef r, MouseTrackingRegionID* id) {
  if (!Live(r) || !id) return paramErr;
  *id = r->id;
  return noErr;
}

OSStatus GetMouseTrackingRegionRefCon(MouseTrackingRef r, void** refCon) {
  if (!Live(r) || !refCon) return paramErr;
  *refCon = r->refCon;
  return noErr;
}

static void Send(MouseTrackingRef r, EventKind kind, Point local, UInt32 modifiers) {
  EventTargetRef target = r->target ? r->target : GetWindowEventTarget(r->window);
  Rect content;
  GetWindowBounds(r->window, kWindowContentRgn, &content);
  Point global = {SInt16(local.v + content.top), SInt16(local.h + content.left)};
  EventRef e = nullptr;
  CreateEvent(nullptr, kEventClassMouse, kind, 0, 0, &e);
  SetEventParameter(e, kEventParamMouseTrackingRef, typeMouseTrackingRef, sizeof r, &r);
  SetEventParameter(e, kEventParamMouseLocation, typeQDPoint, sizeof global, &global);
  SetEventParameter(e, kEventParamKeyModifiers, typeUInt32, sizeof modifiers, &modifiers);
  SendEventToEventTarget(e, target);
  ReleaseEvent(e);
}

void OVForgetTrackingRegions(WindowRef window) {
  for (size_t k = 0; k < gRegions.size();) {
    if (gRegions[k]->window == window) {
      delete gRegions[k];
      gRegions.erase(gRegions.begin() + long(k));
    } else {
      ++k;
    }
  }
}

void OVMoveMouse(WindowRef window, Point p, UInt32 modifiers) {
  OVHelpTagPointerMoved(window, p);
  std::vector<MouseTrackingRef> regions(gRegions);
  // Exits first, then entries, as the mouse leaves one area for the next.
  for (int pass = 0; pass < 2; ++pass) {
    for (MouseTrackingRef r : regions) {
      if (!Live(r) || !r->enabled) continue;
      bool inside = r->window == window && p.v >= r->rect.top && p.v < r->rect.bottom && p.h >= r->rect.left &&
                    p.h < r->rect.right;
      if (pass == 0 && r->inside && !inside) {
        r->inside = false;
        Send(r, kEventMouseExited, p, modifiers);
      } else if (pass == 1 && !r->inside && inside) {
        r->inside = true;
        Send(r, kEventMouseEntered, p, modifiers);
      }
    }
  }
}

Boolean WaitMouseMoved(Point start) {
  for (;;) {
    MouseTrackingResult result = kMouseTrackingMouseDragged;
    Point now = start;
    if (TrackMouseLocationWithOptions(nullptr, 0, kEventDurationForever, &now, nullptr, &result) != noErr ||
        result == kMouseTrackingMouseUp)
      return false;
    if (std::abs(now.v - start.v) + std::abs(now.h - start.h) > 2) return true;
  }
}

void InitCursor() { gCursor = {false, kThemeArrowCursor, 0}; }

OSStatus SetThemeCursor(ThemeCursor cursor) {
  gCursor = {false, SInt32(cursor), 0};
  return noErr;
}

OSStatus SetAnimatedThemeCursor(ThemeCursor cursor, UInt32 step) {
  gCursor = {false, SInt32(cursor), step};
  return noErr;
}

OSStatus OVSetResourceCursor(SInt16 id) {
  CFURLRef url = CFBundleCopyResourcesDirectoryURL(CFBundleGetMainBundle());
  UInt8 buf[4096];
  bool ok = url && CFURLGetFileSystemRepresentation(url, true, buf, sizeof buf);
  CFRelease(url);
  struct stat st;
  std::string path = ok ? std::string(reinterpret_cast<char*>(buf)) + "/cursors/" + std::to_string(id) + ".png" : "";
  if (!ok || stat(path.c_str(), &st) != 0) return resNotFound;
  gCursor = {true, id, 0};
  return noErr;
}

OVCursorState OVCurrentCursor() { return gCursor; }
