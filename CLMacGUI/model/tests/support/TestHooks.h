// Test programs of the layers below the application: the model's message
// hook (ModelHooks.h) over the platform's standard alert, as the
// application's own shows it (the beep for any sound, no custom sounds), so
// that OVShownAlerts and OVScriptAlertAnswer see the alerts these layers
// ask for. The application's tests install the application's own hooks
// (shell/AppHooks.h) instead.
#pragma once

void OVInstallTestAlertHook();
