// The platform alert hook of the lower layers' tests (see TestHooks.h).
#include "CLMacGUI/model/tests/support/TestHooks.h"

#include "CLMacGUI/model/ModelHooks.h"
#include "platform/carbon/dialogs/Alerts.h"
#include "platform/cf/CFString.h"
#include "platform/sound/Sound.h"

namespace {

// Shows the model's alert requests as standard alerts: platformAlert converts the texts to
// CFStrings, runs the alert and turns the chosen button into a result code, and
// OVInstallTestAlertHook puts it in the hook table. A null text stays null here, so a missing
// button can be told from an empty label.
CFStringRef text(const char* utf8) {
    return utf8 ? CFStringCreateWithCString(nullptr, utf8, kCFStringEncodingUTF8) : nullptr;
}

void release(CFStringRef s) {
    if (s) CFRelease(s);
}

int platformAlert(AlertType type, const char* message, const char* explanation, const char* defaultText,
                  const char* cancelText, const char* otherText, short sound) {
    CFStringRef m = text(message ? message : ""), e = text(explanation), d = text(defaultText),
                c = text(cancelText), o = text(otherText);
    AlertStdCFStringAlertParamRec params;
    GetStandardAlertDefaultParams(&params, kStdCFStringAlertVersionOne);
    params.movable = true;
    params.defaultText = d ? d : kAlertDefaultOKText;
    params.cancelText = c;
    params.otherText = o;
    params.cancelButton = c ? kAlertStdAlertCancelButton : 0;
    if (sound) SysBeep(6);
    DialogRef alert = nullptr;
    DialogItemIndex item = 0;
    // 0 remains when the alert cannot be created or run; otherwise Cancel gives -128, the other
    // button 3 and OK 1.
    int result = 0;
    if (CreateStandardAlert(type, m, e, &params, &alert) == noErr && alert &&
        RunStandardAlert(alert, nullptr, &item) == noErr) {
        if (item == kAlertStdAlertCancelButton) result = -128;
        else if (item == kAlertStdAlertOtherButton) result = 3;
        else if (item == kAlertStdAlertOKButton) result = 1;
    }
    for (CFStringRef s : {m, e, d, c, o}) release(s);
    return result;
}

}  // namespace

void OVInstallTestAlertHook() {
    // Starting from the current table keeps the other hooks as they were.
    OVModelHooks hooks = OVGetModelHooks();
    hooks.alert = platformAlert;
    OVSetModelHooks(hooks);
}
