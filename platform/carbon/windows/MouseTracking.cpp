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

// Keeps the list of tracking regions and turns pointer moves into entered and exited mouse events,
// and holds the one cursor state that the presenter reads. A region is made on a live window, and
// its area can change between a single rectangle and a union. OVMoveMouse compares the inside flag
// stored in a region with the new point to decide what to send. The calls that take a region look
// it up in the list before reading it, so a released one gives paramErr. The list owns the
// regions, which are freed on release or with their window.
struct OpaqueMouseTrackingRef {
  WindowRef window;
  Rect rect;  // content coordinates
  MouseTrackingRegionID id;
  void* refCon;
  EventTargetRef target;  // NULL: the window's
  bool enabled = true;
  bool inside = false;    // the mouse was inside at the last move
  bool useRects = false;  // the region is the union of `rects`, not `rect`
  std::vector<Rect> rects;
};

namespace {
std::vector<MouseTrackingRef> gRegions;
OVCursorState gCursor = {false, kThemeArrowCursor, 0};
}  // namespace

// Compares pointers without reading through them, so it can be asked about a region that was
// already freed.
static bool Live(MouseTrackingRef r) { return std::find(gRegions.begin(), gRegions.end(), r) != gRegions.end(); }

OSStatus CreateMouseTrackingRegion(WindowRef window, const Rect* rect, MouseTrackingOptions, MouseTrackingRegionID id,
                                   void* refCon, EventTargetRef target, MouseTrackingRef* out) {
  if (!OVIsLiveWindow(window)) return errInvalidWindowRef;
  if (!rect || !out) return paramErr;
  auto* region = new OpaqueMouseTrackingRef;
  region->window = window;
  region->rect = *rect;
  region->id = id;
  region->refCon = refCon;
  region->target = target;
  *out = region;
  gRegions.push_back(*out);
  return noErr;
}

OSStatus ChangeMouseTrackingRegion(MouseTrackingRef r, const Rect* rect) {
  if (!Live(r) || !rect) return paramErr;
  r->rect = *rect;
  // Without this Contains would go on testing the old union instead of the new rectangle.
  r->useRects = false;
  r->rects.clear();
  return noErr;
}

OSStatus OVSetMouseTrackingRegionRects(MouseTrackingRef r, const Rect* rects, size_t count) {
  if (!Live(r) || (count && !rects)) return paramErr;
  // With a count of 0 the union holds no point, so the next move sends an exit if the mouse was
  // inside.
  r->useRects = true;
  r->rects.assign(rects, rects + count);
  return noErr;
}

// Top and left edges belong to the rectangle, bottom and right do not: in {0, 0, 10, 10} the point
// 9, 9 is inside and 10, 10 is not.
static bool InRect(const Rect& r, Point p) { return p.v >= r.top && p.v < r.bottom && p.h >= r.left && p.h < r.right; }

static bool Contains(MouseTrackingRef r, Point p) {
  if (!r->useRects) return InRect(r->rect, p);
  return std::any_of(r->rects.begin(), r->rects.end(), [p](const Rect& rect) { return InRect(rect, p); });
}

OSStatus SetMouseTrackingRegionEnabled(MouseTrackingRef r, Boolean enabled) {
  if (!Live(r)) return paramErr;
  r->enabled = enabled;
  // No exit is sent here. Once enabled again, a move inside the region sends a new entry.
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
  // Handlers get the global point: a local v of 5 with the content's top at 100 is sent as 105.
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
  // The index stays put after an erase, because the next region has moved into that place.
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
  // A copy, since handlers may create or release regions during the passes. Live skips the
  // released ones, and new ones wait for the next move.
  std::vector<MouseTrackingRef> regions(gRegions);
  // Exits first, then entries, as the mouse leaves one area for the next.
  for (int pass = 0; pass < 2; ++pass) {
    for (MouseTrackingRef r : regions) {
      if (!Live(r) || !r->enabled) continue;
      // Regions of other windows count as outside, so changing windows sends their exits too.
      bool inside = r->window == window && Contains(r, p);
      if (pass == 0 && r->inside && !inside) {
        // The flag changes before the event goes out, as the handler may release the region.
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
    // Measured from the press, so slow movement adds up: 1 across and 1 down is 2 and keeps
    // waiting, 2 across and 1 down is 3 and returns true.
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
