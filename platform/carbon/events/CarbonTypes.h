// Opaque references shared by the Carbon stand-ins, so each module can name
// the others' objects without including them. Ports (CGrafPtr) and screens
// (GDHandle) are the QuickDraw stand-in's canvases and devices.
#pragma once

#include "platform/carbon/qd/QDCanvas.h"
#include "platform/system/MacTypes.h"

typedef struct OpaqueWindowPtr* WindowRef;
typedef WindowRef WindowPtr;
typedef struct OpaqueControlRef* ControlRef;
typedef ControlRef HIViewRef;
typedef struct OpaqueMenuRef* MenuRef;
typedef MenuRef MenuHandle;
typedef struct OpaqueHIObjectRef* HIObjectRef;
typedef SInt16 MenuID;
typedef UInt16 MenuItemIndex;
typedef UInt32 MenuCommand;
typedef SInt16 ControlPartCode;
typedef UInt32 WindowClass;
typedef UInt32 WindowAttributes;
typedef UInt32 OptionBits;

// Identifies a control inside its window: {'OvPr', n} throughout the program.
struct ControlID {
  OSType signature;
  SInt32 id;
};
typedef ControlID HIViewID;

// A command with where it came from (menu item or control).
struct HICommand {
  UInt32 attributes;  // kHICommandFrom... bits
  UInt32 commandID;   // four-character command code, 0 for none
  struct {
    MenuRef menuRef;
    MenuItemIndex menuItemIndex;
  } menu;
};
typedef HICommand HICommandExtended;

enum : UInt32 { kHICommandFromMenu = 1, kHICommandFromControl = 2, kHICommandFromWindow = 4 };
// Standard command ids that text fields act on.
enum : UInt32 {
  kHICommandCut = 'cut ',
  kHICommandCopy = 'copy',
  kHICommandPaste = 'past',
  kHICommandSelectAll = 'sall',
};
