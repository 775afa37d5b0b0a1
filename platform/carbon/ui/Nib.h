// Interface descriptions: the windows, controls and menus the Mac kept in
// nib files and 'WIND', 'CNTL', 'MENU' resources, read from JSON files in
// the bundle's Resources/ui/ (schema in NOTES.md beside this file).
//
// [x] CreateNibReference, CreateNibReferenceWithCFBundle, DisposeNibReference
// [x] CreateWindowFromNib with its controls (ids, kinds, values, titles,
//     commands, popup items, tabs, fonts, embedding)
// [x] CreateMenuFromNib, CreateMenuBarFromNib, SetMenuBarFromNib
// [x] resources by id: GetNewCWindow, OVGetWindowResource, GetNewControl,
//     GetMenu (Resources/ui/Resources.json)
// [ ] images and icons inside descriptions
// Differences from the Mac behaviour:
// - A description that cannot be read is reported on standard error with
//   the file and the place inside it, and the call returns paramErr.
// - CreateMenuBarFromNib hands back the root menu (a MenuRef) as the menu
//   bar handle.
#pragma once

#include "platform/carbon/controls/Controls.h"
#include "platform/carbon/menus/Menus.h"
#include "platform/carbon/windows/MacWindows.h"
#include "platform/cf/CFBundle.h"

typedef struct OpaqueIBNibRef* IBNibRef;

constexpr OSStatus kIBCarbonRuntimeCantFindNibFile = -10960;
constexpr OSStatus kIBCarbonRuntimeObjectNotOfRequestedType = -10961;
constexpr OSStatus kIBCarbonRuntimeCantFindObject = -10962;

OSStatus CreateNibReference(CFStringRef nibName, IBNibRef* out);
OSStatus CreateNibReferenceWithCFBundle(CFBundleRef bundle, CFStringRef nibName, IBNibRef* out);
void DisposeNibReference(IBNibRef nib);
OSStatus CreateWindowFromNib(IBNibRef nib, CFStringRef name, WindowRef* out);
OSStatus CreateMenuFromNib(IBNibRef nib, CFStringRef name, MenuRef* out);
OSStatus CreateMenuBarFromNib(IBNibRef nib, CFStringRef name, Handle* outMenuBar);
OSStatus SetMenuBarFromNib(IBNibRef nib, CFStringRef name);

// A 'WIND' resource: what CreateNewWindow needs.
struct OVWindowResource {
  Rect bounds;  // content, global coordinates
  WindowClass windowClass;
  WindowAttributes attributes;
  CFStringRef title;  // the caller releases it
};
OSStatus OVGetWindowResource(SInt16 id, OVWindowResource* out);
WindowRef GetNewCWindow(SInt16 id, void* storage, WindowRef behind);
ControlRef GetNewControl(SInt16 id, WindowRef owner);
MenuRef GetMenu(SInt16 id);
#define MacGetMenu(id) GetMenu(id)
