// HIObject subclassing for our custom views, and how a view hands its
// picture to whoever shows it.
//
// [x] HIObjectRegisterSubclass, HIObjectUnregisterClass, HIObjectCreate
//     (construct and initialize events, the instance record), destruct on
//     disposal, HIObjectIsOfClass, HIObjectCopyClassID, HIObjectDynamicCast
// [x] the view callbacks arrive as events: draw, hit test, track, click,
//     focus, bounds changed, keys and text (Controls.h, OVInput.h)
// [x] drawing into an RGBA buffer (OVHIViewDraw); 3-D views hand over
//     finished frames (OVHIViewSetContentPixels)
// [ ] subclasses of anything but the view class
// Differences from the Mac behaviour:
// - The draw event's kEventParamCGContextRef parameter is an OVPixelBuffer*,
//   not a Core Graphics context.
// - Only view classes are supported: every class must descend from
//   kHIViewClassID, and the HIObjectRef is the view's ControlRef.
#pragma once

#include <vector>

#include "platform/carbon/controls/Controls.h"

typedef struct OpaqueHIObjectClassRef* HIObjectClassRef;

#define kHIObjectClassID CFSTR("com.apple.hiobject")
#define kHIViewClassID CFSTR("com.apple.hiview")

// A rectangle of pixels a view draws into: 4 bytes per pixel in the order
// R, G, B, A (8 bits each, not premultiplied); rowBytes apart; the top row
// first. The caller owns the memory.
struct OVPixelBuffer {
  UInt8* pixels;
  SInt32 width;
  SInt32 height;
  SInt32 rowBytes;
};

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

// Sends the draw event with the buffer; the view draws its whole bounds.
OSStatus OVHIViewDraw(HIViewRef view, OVPixelBuffer* target);
// A 3-D view hands over its last frame (copied; RGBA, top row first).
OSStatus OVHIViewSetContentPixels(HIViewRef view, const UInt8* rgba, SInt32 width, SInt32 height, SInt32 rowBytes);
// The last frame handed over; false when there is none.
bool OVHIViewGetContentPixels(HIViewRef view, std::vector<UInt8>* rgba, SInt32* width, SInt32* height);
