// Apple events: the small model the application needs to receive its four
// required events ('oapp', 'odoc', 'pdoc', 'quit') from the command line,
// from signals and from tests.
//
// [x] AEInstallEventHandler, AERemoveEventHandler, AEGetEventHandler
// [x] AECreateAppleEvent, AEDisposeDesc, AEDuplicateDesc
// [x] descriptor lists of FSRefs: AECreateList, AEPutPtr, AECountItems,
//     AEGetNthPtr; AEPutParamDesc, AEGetParamDesc
// [x] plain parameters: AECreateDesc, AEPutParamPtr, AEGetParamPtr
// [x] attributes: AEGetAttributePtr with keyMissedKeywordAttr ('miss')
//     answers errAEDescNotFound once the handler read every parameter
// [x] AESetInteractionAllowed, AEGetInteractionAllowed
// [x] delivery: OVPostAppleEvent queues the event on the main event queue
//     as {'eppc', kEventAppleEvent}; the loop hands it to its handler
//     (AEProcessAppleEvent); OVSendAppleEvent calls the handler at once
// [ ] other processes, coercions, records, object specifiers
// Differences from the Mac behaviour:
// - Only the application itself sends events; targets are ignored.
// - A parameter counts as read for 'miss' once AEGetParamDesc fetched it.
#pragma once

#include <vector>

#include "platform/carbon/events/CarbonEvents.h"

typedef FourCharCode AEEventClass;
typedef FourCharCode AEEventID;
typedef FourCharCode AEKeyword;
typedef FourCharCode DescType;
typedef SInt32 AEReturnID;
typedef SInt32 AETransactionID;
typedef void* SRefCon;

struct OVAEStorage;  // the bytes, items, parameters and attributes of a descriptor
struct AEDesc {
  DescType descriptorType;  // typeNull while empty
  OVAEStorage* dataHandle;  // owned; freed by AEDisposeDesc
};
typedef AEDesc AEDescList;
typedef AEDesc AppleEvent;
typedef AEDesc AEAddressDesc;

enum : DescType {
  typeNull = 'null',
  typeAEList = 'list',
  typeAppleEvent = 'aevt',
  typeFSRef = 'fsrf',
  typeType = 'type',
};
enum : AEKeyword {
  keyDirectObject = '----',
  keyMissedKeywordAttr = 'miss',
  keyEventClassAttr = 'evcl',
  keyEventIDAttr = 'evid',
};
enum : AEEventClass { kCoreEventClass = 'aevt' };
enum : AEEventID {
  kAEOpenApplication = 'oapp',
  kAEOpenDocuments = 'odoc',
  kAEPrintDocuments = 'pdoc',
  kAEQuitApplication = 'quit',
};
constexpr EventKind kEventAppleEvent = 1;
constexpr AEReturnID kAutoGenerateReturnID = -1;
constexpr AETransactionID kAnyTransactionID = 0;

constexpr OSStatus errAEDescNotFound = -1701;
constexpr OSStatus errAEWrongDataType = -1703;
constexpr OSStatus errAEEventNotHandled = -1708;
constexpr OSStatus errAEParamMissed = -1715;
constexpr OSStatus errAEHandlerNotFound = -1717;
constexpr OSStatus errAEIllegalIndex = -1719;

typedef OSErr (*AEEventHandlerProcPtr)(const AppleEvent* event, AppleEvent* reply, SRefCon refCon);
typedef AEEventHandlerProcPtr AEEventHandlerUPP;
inline AEEventHandlerUPP NewAEEventHandlerUPP(AEEventHandlerProcPtr p) { return p; }
inline void DisposeAEEventHandlerUPP(AEEventHandlerUPP) {}

OSErr AEInstallEventHandler(AEEventClass cls, AEEventID id, AEEventHandlerUPP handler, SRefCon refCon,
                            Boolean isSysHandler);
OSErr AERemoveEventHandler(AEEventClass cls, AEEventID id, AEEventHandlerUPP handler, Boolean isSysHandler);
OSErr AEGetEventHandler(AEEventClass cls, AEEventID id, AEEventHandlerUPP* handler, SRefCon* refCon,
                        Boolean isSysHandler);

void AEInitializeDescInline(AEDesc* desc);
OSErr AECreateAppleEvent(AEEventClass cls, AEEventID id, const AEAddressDesc* target, AEReturnID returnID,
                         AETransactionID transactionID, AppleEvent* result);
OSErr AEDisposeDesc(AEDesc* desc);
OSErr AEDuplicateDesc(const AEDesc* desc, AEDesc* result);
OSErr AECreateList(const void* factoringPtr, Size factoredSize, Boolean isRecord, AEDescList* result);
OSErr AECountItems(const AEDescList* list, long* count);
// Appends (index 0) or replaces item index (from 1) with the bytes.
OSErr AEPutPtr(AEDescList* list, long index, DescType type, const void* data, Size size);
OSErr AEGetNthPtr(const AEDescList* list, long index, DescType desiredType, AEKeyword* keyword, DescType* type,
                  void* data, Size maximumSize, Size* actualSize);
OSErr AEPutParamDesc(AppleEvent* event, AEKeyword keyword, const AEDesc* desc);
// Copies the parameter; desiredType typeWildCard, or the stored type.
OSErr AEGetParamDesc(const AppleEvent* event, AEKeyword keyword, DescType desiredType, AEDesc* result);
// A plain descriptor holding a copy of the bytes.
OSErr AECreateDesc(DescType type, const void* data, Size size, AEDesc* result);
// A plain parameter from bytes, and its bytes back (at most maximumSize
// copied; actualSize the stored size). desiredType typeWildCard, or the
// stored type (errAECoercionFail otherwise; no coercions).
OSErr AEPutParamPtr(AppleEvent* event, AEKeyword keyword, DescType type, const void* data, Size size);
OSErr AEGetParamPtr(const AppleEvent* event, AEKeyword keyword, DescType desiredType, DescType* type, void* data,
                    Size maximumSize, Size* actualSize);
// keyMissedKeywordAttr: the first parameter the handler has not read
// (typeType), or errAEDescNotFound when it read all of them.
OSErr AEGetAttributePtr(const AppleEvent* event, AEKeyword keyword, DescType desiredType, DescType* type,
                        void* data, Size maximumSize, Size* actualSize);

typedef SInt32 AEInteractAllowed;
enum : AEInteractAllowed { kAEInteractWithSelf = 0, kAEInteractWithLocal = 1, kAEInteractWithAll = 2 };
OSErr AESetInteractionAllowed(AEInteractAllowed level);
OSErr AEGetInteractionAllowed(AEInteractAllowed* level);

// Calls the event's handler now: its status, or errAEEventNotHandled when
// none is installed.
OSErr OVSendAppleEvent(const AppleEvent* event, AppleEvent* reply);
// The orderly quit: sends {kCoreEventClass, kAEQuitApplication} to
// ourselves now (signals, the screen presenter and --snapshot ask for it).
OSErr OVSendQuitAppleEvent();
// Queues a copy of the event for the main event loop; safe from any thread
// (the copy is made before the call returns).
OSStatus OVPostAppleEvent(const AppleEvent* event);
// Handles a queued {'eppc', kEventAppleEvent} Carbon event.
OSStatus AEProcessAppleEvent(EventRef event);
