// HIObject subclassing for our custom views, and how a view hands its
// picture to whoever shows it.
//
// [x] HIObjectRegisterSubclass, HIObjectUnregisterClass, HIObjectCreate
//     (construct and initialize events, the instance record), destruct on
//     disposal, HIObjectIsOfClass, HIObjectCopyClassID, HIObjectDynamicCast
// [x] the view callbacks arrive as events: draw, hit test, track, click,
//     focus, bounds changed, keys and text (Controls.h, OVInput.h)
// [x] drawing into an RGBA canvas (OVHIViewDraw with a QuickDraw canvas);
//     3-D views name the canvas their context renders into
//     (OVHIViewSetContentCanvas)
// [x] subclasses of the menu content view class (custom menus, Menus.h)
// [ ] subclasses of anything but the view classes
// Differences from the Mac behaviour:
// - The draw event carries a QuickDraw canvas (kEventParamGrafPort,
//   typeGrafPtr; RGBA, see QDCanvas.h) whose local 0, 0 is the view's
//   top-left corner, never a Core Graphics context.
// - Only view classes are supported: every class must descend from
//   kHIViewClassID, and the HIObjectRef is the view's ControlRef.
#pragma once

#include "platform/carbon/controls/Controls.h"

typedef struct OpaqueHIObjectClassRef* HIObjectClassRef;

#define kHIObjectClassID CFSTR("com.apple.hiobject")
#define kHIViewClassID CFSTR("com.apple.hiview")
// The content view of a menu: custom menus subclass it (Menus.h).
#define kHIMenuViewClassID CFSTR("com.apple.HIMenuView")

constexpr EventParamName kEventParamGrafPort = 'gpft';
constexpr EventParamType typeGrafPtr = 'grft';

OSStatus HIObjectRegisterSubclass(CFStringRef classID, CFStringRef baseClassID, OptionBits options,
                                  EventHandlerUPP constructProc, UInt32 numEvents, const EventTypeSpec* eventList,
                                  void* constructData, HIObjectClassRef* outClassRef);
// Refused (paramErr) while objects of the class live.
OSStatus HIObjectUnregisterClass(HIObjectClassRef classRef);
// Makes a view of the class: construct event (the handler stores its
// instance record in kEventParamHIObjectInstance as typeVoidPtr), then the
// initialize event (initEvent, or an empty one). A failure of either
// disposes the view and is returned.
OSStatus HIObjectCreate(CFStringRef classID, EventRef initEvent, HIObjectRef* outObject);
Boolean HIObjectIsOfClass(HIObjectRef object, CFStringRef classID);
CFStringRef HIObjectCopyClassID(HIObjectRef object);
// The instance record when the object is of the class, else NULL.
void* HIObjectDynamicCast(HIObjectRef object, CFStringRef classID);

// Sends the draw event with the canvas (the presenter's, of the view's
// size); the view draws its whole bounds. Clears the view's needs-display mark.
OSStatus OVHIViewDraw(HIViewRef view, CGrafPtr canvas);
// A 3-D view names the canvas its rendering context draws into (the AGL
// drawable); the presenter shows it in place of a draw event. NULL clears.
OSStatus OVHIViewSetContentCanvas(HIViewRef view, CGrafPtr canvas);
CGrafPtr OVHIViewGetContentCanvas(HIViewRef view);

// Data calls on a view of a custom class arrive as kEventControlGetData and
// kEventControlSetData (Controls.h). Answers one for a value of `size`
// bytes at `value`: GetData tells the size and copies the value out (the
// size only when no buffer is given), SetData copies it in (nothing for a
// missing buffer); errDataSizeMismatch when the caller's size differs.
// Sets *changed when SetData stored a value.
OSStatus OVAnswerControlData(EventRef event, void* value, Size size, bool* changed);
// The tag of a data event (0 when it has none).
OSType OVControlDataTag(EventRef event);
