// The application's centred alerts over the platform's standard alert.
#include "CLMacGUI/shell/Alerts.h"

#include "CLMacGUI/shell/Preferences.h"
#include "platform/sound/Sound.h"

namespace {

CFStringRef makeText(const char* text) {
  return text ? CFStringCreateWithCString(nullptr, text, kCFStringEncodingUTF8) : nullptr;
}

void releaseText(CFStringRef text) {
  if (text && text != kAlertDefaultOKText) CFRelease(text);
}

void playAlertSound(short sound) {
  if (sound == 0) return;
  if (!gCustomSoundsOn || OVSoundPlayResource(sound) != noErr) SysBeep(1);
}

}  // namespace

int NewCenteredAlert(AlertType type, const char* message, const char* explanation, const char* defaultText,
                     const char* cancelText, const char* otherText, short sound, int /*flags*/) {
  AlertStdCFStringAlertParamRec params;
  GetStandardAlertDefaultParams(&params, kStdCFStringAlertVersionOne);
  params.defaultText = defaultText ? makeText(defaultText) : kAlertDefaultOKText;
  params.cancelText = makeText(cancelText);
  params.otherText = makeText(otherText);
  params.cancelButton = cancelText ? kAlertStdAlertCancelButton : 0;
  params.position = kWindowAlertPositionParentWindowScreen;

  CFStringRef messageText = makeText(message ? message : "");
  CFStringRef explanationText = makeText(explanation);
  playAlertSound(sound);
  DialogRef alert = nullptr;
  DialogItemIndex item = kAlertStdAlertOKButton;
  if (CreateStandardAlert(type, messageText, explanationText, &params, &alert) == noErr)
    RunStandardAlert(alert, nullptr, &item);
  releaseText(messageText);
  releaseText(explanationText);
  releaseText(params.defaultText);
  releaseText(params.cancelText);
  releaseText(params.otherText);
  if (item == kAlertStdAlertCancelButton) return kAlertResultCancel;
  if (item == kAlertStdAlertOtherButton) return kAlertResultOther;
  return kAlertResultDefault;
}
