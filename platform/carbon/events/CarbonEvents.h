// Carbon events: records with typed parameters, targets with handler chains,
// the main queue, event-loop timers, the application and modal loops and
// the mouse-tracking loop.
//
// [x] CreateEvent, RetainEvent, ReleaseEvent, Get/SetEventParameter
// [x] application, dispatcher and user-focus targets; targets for windows,
//     controls and menus are made by those modules (OVNewEventTarget)
// [x] InstallEventHandler, RemoveEventHandler, Add/RemoveEventTypesToHandler,
//     CallNextEventHandler, SendEventToEventTarget, ProcessHICommand
// [x] PostEventToQueue from any thread; delivered on the main thread in order
// [x] InstallEventLoopTimer (one-shot, repeating), SetEventLoopTimerNextFireTime,
//     RemoveEventLoopTimer (also from the timer's own callback)
// [x] RunApplicationEventLoop, QuitApplicationEventLoop, RunCurrentEventLoop,
//     QuitEventLoop; app-modal loops are run by the windows module
// [x] TrackMouseLocationWithOptions fed from a queue of mouse events
// [x] GetCurrentEventKeyModifiers, GetKeys, TickCount, GetCurrentEventTime
// [ ] ReceiveNextEvent with event-type filters, event-queue searching
// Differences from the Mac behaviour:
// - Parameters are stored as bytes of any size; a pointer travels in a
//   pointer-sized parameter, whatever its declared type. GetEventParameter
//   refuses (paramErr) a buffer smaller than the stored value, so a pointer is
//   never cut to 32 bits.
// - A type other than the stored one is refused with errAECoercionFail
//   unless typeWildCard is asked; no coercions.
// - Events posted to the queue go, in order: to the target in their
//   kEventParamPostTarget parameter; commands, keyboard and text events to
//   the user-focus target; everything else to the application target.
// - The mouse-tracking loop does not fire timers or dispatch queued events,
//   as the Mac's does not in the modes the program uses. With no mouse event
//   left in its queue it reports a mouse-up (nobody holds the button).
// - The loop waits in poll() on its wake-up pipe, the next timer and the
//   registered file descriptors (OVEventHarness.h).
#pragma once

#include "platform/carbon/events/CarbonTypes.h"

typedef struct OpaqueEventRef* EventRef;
typedef UInt32 EventClass;
typedef UInt32 EventKind;
typedef OSType EventParamName;
typedef OSType EventParamType;
typedef double EventTime;
typedef EventTime EventTimeout;
typedef EventTime EventTimerInterval;
typedef UInt32 EventAttributes;
typedef SInt16 EventPriority;

struct EventTypeSpec {
  EventClass eventClass;
  EventKind eventKind;
};

const EventTime kEventDurationSecond = 1.0;
const EventTime kEventDurationMillisecond = 0.001;
const EventTime kEventDurationMicrosecond = 0.000001;
const EventTime kEventDurationNoWait = 0.0;
const EventTime kEventDurationForever = -1.0;

enum : EventAttributes { kEventAttributeNone = 0, kEventAttributeUserEvent = 1, kEventAttributeMonitored = 8 };
enum : EventPriority { kEventPriorityLow = 0, kEventPriorityStandard = 1, kEventPriorityHigh = 2 };

constexpr OSStatus eventAlreadyPostedErr = -9860;
constexpr OSStatus eventTargetBusyErr = -9861;
constexpr OSStatus eventClassInvalidErr = -9862;
constexpr OSStatus eventClassIncorrectErr = -9864;
constexpr OSStatus eventHandlerAlreadyInstalledErr = -9866;
constexpr OSStatus eventInternalErr = -9868;
constexpr OSStatus eventKindIncorrectErr = -9869;
constexpr OSStatus eventParameterNotFoundErr = -9870;
constexpr OSStatus eventNotHandledErr = -9874;
constexpr OSStatus eventLoopTimedOutErr = -9875;
constexpr OSStatus eventLoopQuitErr = -9876;
constexpr OSStatus eventNotInQueueErr = -9877;

// Event classes.
enum : EventClass {
  kEventClassMouse = 'mous',
  kEventClassKeyboard = 'keyb',
  kEventClassTextInput = 'text',
  kEventClassApplication = 'appl',
  kEventClassAppleEvent = 'eppc',
  kEventClassMenu = 'menu',
  kEventClassWindow = 'wind',
  kEventClassControl = 'cntl',
  kEventClassCommand = 'cmds',
  kEventClassHIObject = 'hiob',
};

// Event kinds, by class.
enum : EventKind {
  kEventMouseDown = 1, kEventMouseUp = 2, kEventMouseMoved = 5, kEventMouseDragged = 6,
  kEventMouseEntered = 8, kEventMouseExited = 9, kEventMouseWheelMoved = 10,

  kEventRawKeyDown = 1, kEventRawKeyRepeat = 2, kEventRawKeyUp = 3, kEventRawKeyModifiersChanged = 4,

  kEventTextInputUnicodeForKeyEvent = 2,

  kEventCommandProcess = 1, kEventCommandUpdateStatus = 2,

  kEventWindowUpdate = 1, kEventWindowDrawContent = 2, kEventWindowActivated = 5, kEventWindowDeactivated = 6,
  kEventWindowShown = 24, kEventWindowHidden = 25, kEventWindowBoundsChanging = 26,
  kEventWindowBoundsChanged = 27, kEventWindowResizeStarted = 28, kEventWindowResizeCompleted = 29,
  kEventWindowClickCloseRgn = 35, kEventWindowClickContentRgn = 37, kEventWindowClose = 72,
  kEventWindowClosed = 73, kEventWindowGetIdealSize = 80, kEventWindowGetMinimumSize = 81,
  kEventWindowGetMaximumSize = 82, kEventWindowFocusAcquired = 200, kEventWindowFocusRelinquish = 201,

  kEventControlInitialize = 1000, kEventControlDispose = 1001, kEventControlHit = 1, kEventControlSimulateHit = 2,
  kEventControlHitTest = 3, kEventControlDraw = 4, kEventControlSetFocusPart = 7, kEventControlGetFocusPart = 8,
  kEventControlActivate = 9, kEventControlDeactivate = 10, kEventControlContextualMenuClick = 12,
  kEventControlClick = 13, kEventControlTrack = 51, kEventControlValueFieldChanged = 151,
  kEventControlBoundsChanged = 154, kEventControlHiliteChanged = 160, kEventControlEnabledStateChanged = 161,
  kEventControlGetPartRegion = 101, kEventControlGetOptimalBounds = 1003, kEventControlGetData = 102,
  kEventControlSetData = 103,

  kEventHIObjectConstruct = 1, kEventHIObjectInitialize = 2, kEventHIObjectDestruct = 3,

  kEventMenuEnableItems = 8, kEventMenuPopulate = 9,
};

// Parameter names.
enum : EventParamName {
  kEventParamDirectObject = '----',
  kEventParamPostTarget = 'ptrg',
  kEventParamWindowRef = 'wind',
  kEventParamControlRef = 'ctrl',
  kEventParamMenuRef = 'menu',
  kEventParamMouseLocation = 'mloc',
  kEventParamWindowMouseLocation = 'wmou',
  kEventParamKeyModifiers = 'kmod',
  kEventParamMouseButton = 'mbtn',
  kEventParamClickCount = 'ccnt',
  kEventParamMouseWheelAxis = 'mwax',
  kEventParamMouseWheelDelta = 'mwdl',
  kEventParamKeyCode = 'kcod',
  kEventParamKeyMacCharCodes = 'kchr',
  kEventParamKeyUnicodes = 'kuni',
  kEventParamTextInputSendText = 'tstx',
  kEventParamTextInputSendKeyboardEvent = 'tske',
  kEventParamMenuContext = 'mctx',
  kEventParamControlPart = 'cprt',
  kEventParamControlOptimalBounds = 'cobn',  // typeQDRectangle
  kEventParamControlRegion = 'crgn',         // typeQDRectangle: the region's bounds
  kEventParamControlFeatures = 'cftr',       // typeUInt32
  kEventParamControlDataTag = 'cdtg',        // typeEnumeration (OSType)
  kEventParamControlDataBuffer = 'cdbf',     // typeVoidPtr; null asks for the size only
  kEventParamControlDataBufferSize = 'cdbs', // typeSInt64 (Size): in, and out for GetData
  kEventParamAttributes = 'attr',
  kEventParamPreviousBounds = 'prbd',
  kEventParamCurrentBounds = 'crct',
  kEventParamOriginalBounds = 'orbd',
  kEventParamDimensions = 'dims',
  kEventParamBounds = 'boun',
  kEventParamHIObjectInstance = 'hioi',
  kEventParamCGContextRef = 'cntx',
  kEventParamControlAction = 'caup',
};

// Parameter types.
enum : EventParamType {
  typeWildCard = '****',
  typeUInt32 = 'magn',
  typeSInt32 = 'long',
  typeSInt16 = 'shor',
  typeUInt16 = 'ushr',
  typeSInt64 = 'comp',
  typeUInt64 = 'ucom',
  typeBoolean = 'bool',
  typeIEEE64BitFloatingPoint = 'doub',
  typeChar = 'TEXT',
  typeUnicodeText = 'utxt',
  typeCFStringRef = 'cfst',
  typeHICommand = 'hcmd',
  typeQDPoint = 'QDpt',
  typeQDRectangle = 'qdrt',
  typeHIPoint = 'hipt',
  typeHIRect = 'hir ',
  typeWindowRef = 'wind',
  typeControlRef = 'ctrl',
  typeMenuRef = 'menu',
  typeEventRef = 'evrf',
  typeEventTargetRef = 'etrg',
  typeMouseButton = 'mbtn',
  typeMouseWheelAxis = 'mwax',
  typeControlPartCode = 'cprt',
  typeVoidPtr = 'void',
  typeHIObjectRef = 'hiob',
  typeCGContextRef = 'cntx',
  typeMenuItemIndex = 'midx',
  typeMenuCommand = 'mcmd',
  typeEnumeration = 'enum',
};

// Key modifier bits (GetCurrentEventKeyModifiers, kEventParamKeyModifiers).
enum : UInt32 {
  cmdKey = 0x0100,
  shiftKey = 0x0200,
  alphaLock = 0x0400,
  optionKey = 0x0800,
  controlKey = 0x1000,
};

typedef UInt16 EventMouseButton;
enum : EventMouseButton { kEventMouseButtonPrimary = 1, kEventMouseButtonSecondary = 2, kEventMouseButtonTertiary = 3 };

typedef UInt16 MouseTrackingResult;
enum : MouseTrackingResult {
  kMouseTrackingMouseDown = 1,
  kMouseTrackingMouseUp = 2,
  kMouseTrackingMouseExited = 3,
  kMouseTrackingMouseEntered = 4,
  kMouseTrackingMouseDragged = 5,
  kMouseTrackingKeyModifiersChanged = 6,
  kMouseTrackingUserCancelled = 7,
  kMouseTrackingTimedOut = 8,
  kMouseTrackingMouseMoved = 9,
};
enum : OptionBits { kTrackMouseLocationOptionDontConsumeMouseUp = 1 };

typedef struct OpaqueEventTargetRef* EventTargetRef;
typedef struct OpaqueEventHandlerRef* EventHandlerRef;
typedef struct OpaqueEventHandlerCallRef* EventHandlerCallRef;
typedef struct OpaqueEventQueueRef* EventQueueRef;
typedef struct OpaqueEventLoopRef* EventLoopRef;
typedef struct __EventLoopTimer* EventLoopTimerRef;

typedef OSStatus (*EventHandlerProcPtr)(EventHandlerCallRef inHandlerCallRef, EventRef inEvent, void* inUserData);
typedef EventHandlerProcPtr EventHandlerUPP;
typedef void (*EventLoopTimerProcPtr)(EventLoopTimerRef inTimer, void* inUserData);
typedef EventLoopTimerProcPtr EventLoopTimerUPP;

inline EventHandlerUPP NewEventHandlerUPP(EventHandlerProcPtr p) { return p; }
inline void DisposeEventHandlerUPP(EventHandlerUPP) {}
inline EventLoopTimerUPP NewEventLoopTimerUPP(EventLoopTimerProcPtr p) { return p; }
inline void DisposeEventLoopTimerUPP(EventLoopTimerUPP) {}

// ---------------------------------------------------------------- records

OSStatus CreateEvent(void* allocator, EventClass cls, EventKind kind, EventTime when, EventAttributes flags,
                     EventRef* outEvent);
EventRef RetainEvent(EventRef e);
void ReleaseEvent(EventRef e);
EventRef CopyEvent(EventRef e);
UInt32 GetEventRetainCount(EventRef e);
EventClass GetEventClass(EventRef e);
EventKind GetEventKind(EventRef e);
EventTime GetEventTime(EventRef e);
OSStatus SetEventTime(EventRef e, EventTime when);
EventAttributes GetEventAttributes(EventRef e);
OSStatus SetEventParameter(EventRef e, EventParamName name, EventParamType type, UInt32 size, const void* data);
OSStatus GetEventParameter(EventRef e, EventParamName name, EventParamType desiredType, EventParamType* actualType,
                           UInt32 bufferSize, UInt32* actualSize, void* data);
OSStatus RemoveEventParameter(EventRef e, EventParamName name);

// ---------------------------------------------------------------- targets

EventTargetRef GetApplicationEventTarget();
EventTargetRef GetEventDispatcherTarget();
// The target of the window with the user focus, or the application target.
EventTargetRef GetUserFocusEventTarget();

OSStatus InstallEventHandler(EventTargetRef target, EventHandlerUPP handler, UInt32 numTypes,
                             const EventTypeSpec* list, void* userData, EventHandlerRef* outRef);
#define InstallApplicationEventHandler(h, n, l, u, r) InstallEventHandler(GetApplicationEventTarget(), (h), (n), (l), (u), (r))
#define InstallWindowEventHandler(w, h, n, l, u, r) InstallEventHandler(GetWindowEventTarget(w), (h), (n), (l), (u), (r))
#define InstallControlEventHandler(c, h, n, l, u, r) InstallEventHandler(GetControlEventTarget(c), (h), (n), (l), (u), (r))
#define InstallMenuEventHandler(m, h, n, l, u, r) InstallEventHandler(GetMenuEventTarget(m), (h), (n), (l), (u), (r))
// paramErr for a handler that was already removed (also by its target's disposal).
OSStatus RemoveEventHandler(EventHandlerRef handler);
OSStatus AddEventTypesToHandler(EventHandlerRef handler, UInt32 numTypes, const EventTypeSpec* list);
OSStatus RemoveEventTypesFromHandler(EventHandlerRef handler, UInt32 numTypes, const EventTypeSpec* list);
OSStatus CallNextEventHandler(EventHandlerCallRef callRef, EventRef e);
OSStatus SendEventToEventTarget(EventRef e, EventTargetRef target);
enum : OptionBits { kEventTargetDontPropagate = 1 };
OSStatus SendEventToEventTargetWithOptions(EventRef e, EventTargetRef target, OptionBits options);
// Sends {'cmds', kEventCommandProcess} with the command to the user-focus target.
OSStatus ProcessHICommand(const HICommand* command);

// ---------------------------------------------------------------- queue, loop

EventQueueRef GetMainEventQueue();
EventQueueRef GetCurrentEventQueue();
// Callable from any thread. The queue keeps its own reference.
OSStatus PostEventToQueue(EventQueueRef queue, EventRef e, EventPriority priority);
OSStatus FlushEventQueue(EventQueueRef queue);
UInt32 GetNumEventsInQueue(EventQueueRef queue);

EventLoopRef GetMainEventLoop();
EventLoopRef GetCurrentEventLoop();
// Runs the innermost loop for up to timeout: eventLoopTimedOutErr, or
// eventLoopQuitErr after QuitEventLoop.
OSStatus RunCurrentEventLoop(EventTimeout timeout);
OSStatus QuitEventLoop(EventLoopRef loop);
void RunApplicationEventLoop();
void QuitApplicationEventLoop();

OSStatus InstallEventLoopTimer(EventLoopRef loop, EventTimerInterval fireDelay, EventTimerInterval interval,
                               EventLoopTimerUPP proc, void* userData, EventLoopTimerRef* outTimer);
OSStatus RemoveEventLoopTimer(EventLoopTimerRef timer);
// kEventDurationForever puts the timer to sleep until set again.
OSStatus SetEventLoopTimerNextFireTime(EventLoopTimerRef timer, EventTimerInterval nextFire);

// ---------------------------------------------------------------- the classic Event Manager

// What the old calls need; Carbon events carry everything else.
struct EventRecord {
  UInt16 what;
  UInt32 message;
  UInt32 when;
  Point where;
  EventModifiers modifiers;
};
typedef UInt16 EventMask;
const EventMask everyEvent = 0xFFFF;
// True while events wait in the main queue (the record is cleared).
Boolean EventAvail(EventMask mask, EventRecord* event);

// ---------------------------------------------------------------- time, input state

// Seconds since the process started (or the virtual clock in tests).
EventTime GetCurrentEventTime();
// Ticks of 1/60 second since the process started.
UInt32 TickCount();
UInt32 GetCurrentEventKeyModifiers();
UInt32 GetCurrentKeyModifiers();
// Bit k % 8 of byte k / 8 is set while key code k is down (the Mac layout).
typedef UInt32 KeyMap[4];
typedef UInt8 KeyMapByteArray[16];
void GetKeys(KeyMap keys);

OSStatus TrackMouseLocationWithOptions(GrafPtr port, OptionBits options, EventTimeout timeout, Point* outPoint,
                                       UInt32* outModifiers, MouseTrackingResult* outResult);
OSStatus TrackMouseLocation(GrafPtr port, Point* outPoint, MouseTrackingResult* outResult);
