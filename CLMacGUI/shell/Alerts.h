// The application's centred alerts.
#pragma once

#include "platform/carbon/dialogs/Alerts.h"

// Results of NewCenteredAlert.
constexpr int kAlertResultDefault = 1;
constexpr int kAlertResultOther = 3;
constexpr int kAlertResultCancel = -128;

// Shows a centred modal alert of the given type with a message and an
// optional explanation (null for none) and waits for the user. A null
// default-button text gives the standard "OK"; a null cancel or other text
// leaves that button out. A non-zero sound plays the application's sound of
// that number when custom sounds are on, else the system beep. Returns
// kAlertResultDefault, kAlertResultOther or kAlertResultCancel.
int NewCenteredAlert(AlertType type, const char* message, const char* explanation, const char* defaultText,
                     const char* cancelText, const char* otherText, short sound, int flags);
