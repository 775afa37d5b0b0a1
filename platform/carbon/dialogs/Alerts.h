// Standard alerts: message, explanation, up to three buttons, run modally.
//
// [x] GetStandardAlertDefaultParams, CreateStandardAlert, RunStandardAlert,
//     StandardAlert (Pascal strings, Mac Roman), DisposeDialog
// [x] every alert shown is recorded with the sounds asked for since the
//     previous one (the application plays its alert sound just before)
// [x] answered by the alert script in tests, or by the presenter
// [ ] help buttons, filter procedures, sheets
// Differences from the Mac behaviour:
// - With neither a scripted answer nor a presenter, the alert is answered
//   with its default button and a line on standard error says so.
// - The item numbers are those of the Mac: 1 default, 2 cancel, 3 other.
#pragma once

#include <string>
#include <vector>

#include "platform/carbon/events/CarbonTypes.h"
#include "platform/cf/CFString.h"

typedef SInt16 AlertType;
constexpr AlertType kAlertStopAlert = 0;
constexpr AlertType kAlertNoteAlert = 1;
constexpr AlertType kAlertCautionAlert = 2;
constexpr AlertType kAlertPlainAlert = 3;

typedef SInt16 DialogItemIndex;
constexpr DialogItemIndex kAlertStdAlertOKButton = 1;
constexpr DialogItemIndex kAlertStdAlertCancelButton = 2;
constexpr DialogItemIndex kAlertStdAlertOtherButton = 3;
constexpr DialogItemIndex kAlertStdAlertHelpButton = 4;

typedef struct OpaqueDialogPtr* DialogRef;
typedef DialogRef DialogPtr;

// The platform's own button texts when a text is this value.
#define kAlertDefaultOKText ((CFStringRef)(intptr_t)-1)
#define kAlertDefaultCancelText ((CFStringRef)(intptr_t)-1)
#define kAlertDefaultOtherText ((CFStringRef)(intptr_t)-1)
#define kAlertDefaultOKPString ((ConstStringPtr)(intptr_t)-1)

enum : UInt32 { kStdCFStringAlertVersionOne = 1 };
enum : UInt16 { kWindowDefaultPosition = 0, kWindowAlertPositionParentWindowScreen = 0x700A };

struct AlertStdCFStringAlertParamRec {
  UInt32 version;
  Boolean movable;
  Boolean helpButton;
  CFStringRef defaultText;  // NULL: no such button; kAlertDefaultOKText: "OK"
  CFStringRef cancelText;   // NULL: no cancel button; kAlertDefaultCancelText: "Cancel"
  CFStringRef otherText;    // NULL: no third button; kAlertDefaultOtherText: "Don't Save"
  SInt16 defaultButton;     // item of the default button
  SInt16 cancelButton;      // item of the cancel button, 0 for none
  UInt16 position;
  OptionBits flags;
};

struct AlertStdAlertParamRec {
  Boolean movable;
  Boolean helpButton;
  void* filterProc;
  ConstStringPtr defaultText;  // Pascal strings (Mac Roman); kAlertDefaultOKPString for "OK"
  ConstStringPtr cancelText;
  ConstStringPtr otherText;
  SInt16 defaultButton;
  SInt16 cancelButton;
  UInt16 position;
};

OSStatus GetStandardAlertDefaultParams(AlertStdCFStringAlertParamRec* params, UInt32 version);
OSStatus CreateStandardAlert(AlertType type, CFStringRef error, CFStringRef explanation,
                             const AlertStdCFStringAlertParamRec* params, DialogRef* outAlert);
// Runs the alert application-modally, disposes it and returns the item hit.
OSStatus RunStandardAlert(DialogRef alert, void* filterProc, DialogItemIndex* outItemHit);
OSErr StandardAlert(AlertType type, ConstStringPtr error, ConstStringPtr explanation,
                    const AlertStdAlertParamRec* params, SInt16* outItemHit);
void DisposeDialog(DialogRef dialog);

// What one alert showed and how it was answered.
struct OVAlertRecord {
  AlertType type;
  std::string message;                // UTF-8
  std::string explanation;            // empty when none
  std::vector<std::string> buttons;   // in item order 1..3; an empty text for an absent button
  std::vector<SInt16> soundsBefore;   // sound ids asked for since the previous alert (0 = beep)
  DialogItemIndex answer;
};

// Queues the answer (item) of the next alert.
void OVScriptAlertAnswer(DialogItemIndex item);
std::vector<OVAlertRecord> OVShownAlerts();
void OVClearAlerts();
// The presenter shows the alert and returns the item chosen.
typedef DialogItemIndex (*OVAlertPresenter)(const OVAlertRecord& alert);
void OVSetAlertPresenter(OVAlertPresenter presenter);
