// Mouse-tracking regions (entered and exited events) and the cursor.
//
// [x] CreateMouseTrackingRegion, ChangeMouseTrackingRegion,
//     SetMouseTrackingRegionEnabled, ReleaseMouseTrackingRegion, ids and
//     reference values
// [x] OVMoveMouse: the mouse moving over a window sends
//     {'mous', kEventMouseExited} and {'mous', kEventMouseEntered} to the
//     regions' targets
// [x] WaitMouseMoved
// [x] InitCursor, SetThemeCursor, SetAnimatedThemeCursor, and cursors by
//     resource id (Resources/cursors/<id>.png); the presenter shows
//     OVCurrentCursor()
// Differences from the Mac behaviour:
// - A region is a rectangle, or a union of rectangles, in the window's
//   content coordinates (there are no QuickDraw regions).
// - Regions go away with their window.
#pragma once

#include <cstddef>

#include "platform/carbon/events/CarbonEvents.h"

typedef struct OpaqueMouseTrackingRef* MouseTrackingRef;
struct MouseTrackingRegionID {
  OSType signature;
  SInt32 id;
};
typedef UInt32 MouseTrackingOptions;
enum : MouseTrackingOptions { kMouseTrackingOptionsLocalClip = 0, kMouseTrackingOptionsGlobalClip = 1 };
constexpr EventParamName kEventParamMouseTrackingRef = 'mtrf';
constexpr EventParamType typeMouseTrackingRef = 'mtrf';

// target NULL: the window's target. The region starts enabled.
OSStatus CreateMouseTrackingRegion(WindowRef window, const Rect* localRect, MouseTrackingOptions options,
                                   MouseTrackingRegionID id, void* refCon, EventTargetRef target,
                                   MouseTrackingRef* out);
OSStatus ChangeMouseTrackingRegion(MouseTrackingRef region, const Rect* localRect);
// The region becomes the union of the rectangles (none: empty), in place
// of the Mac's QuickDraw region of several parts.
OSStatus OVSetMouseTrackingRegionRects(MouseTrackingRef region, const Rect* rects, size_t count);
OSStatus SetMouseTrackingRegionEnabled(MouseTrackingRef region, Boolean enabled);
OSStatus ReleaseMouseTrackingRegion(MouseTrackingRef region);
OSStatus GetMouseTrackingRegionID(MouseTrackingRef region, MouseTrackingRegionID* id);
OSStatus GetMouseTrackingRegionRefCon(MouseTrackingRef region, void** refCon);

// While the button is held: true once the mouse is more than 2 pixels
// (across plus down) from where it was pressed (global), false when the
// button goes up first. Reads the tracked mouse
// (TrackMouseLocationWithOptions).
Boolean WaitMouseMoved(Point initialGlobalMouse);

// The mouse is now at this point of the window (content coordinates).
void OVMoveMouse(WindowRef window, Point local, UInt32 modifiers);

typedef UInt32 ThemeCursor;
enum : ThemeCursor {
  kThemeArrowCursor = 0,
  kThemeCopyArrowCursor = 1,
  kThemeAliasArrowCursor = 2,
  kThemeContextualMenuArrowCursor = 3,
  kThemeIBeamCursor = 4,
  kThemeCrossCursor = 5,
  kThemePlusCursor = 6,
  kThemeWatchCursor = 7,
  kThemeClosedHandCursor = 8,
  kThemeOpenHandCursor = 9,
  kThemePointingHandCursor = 10,
  kThemeCountingUpHandCursor = 11,
  kThemeCountingDownHandCursor = 12,
  kThemeCountingUpAndDownHandCursor = 13,
  kThemeSpinningCursor = 14,
  kThemeResizeLeftCursor = 15,
  kThemeResizeRightCursor = 16,
  kThemeResizeLeftRightCursor = 17,
  kThemeNotAllowedCursor = 18,
};
void InitCursor();
OSStatus SetThemeCursor(ThemeCursor cursor);
OSStatus SetAnimatedThemeCursor(ThemeCursor cursor, UInt32 animationStep);
// Shows the cursor of a 'CURS' resource id; resNotFound (and the cursor
// unchanged) when the bundle has no Resources/cursors/<id>.png.
OSStatus OVSetResourceCursor(SInt16 id);

struct OVCursorState {
  bool fromResource;   // false: a theme cursor
  SInt32 id;           // the theme cursor or the resource id
  UInt32 animationStep;
};
OVCursorState OVCurrentCursor();
