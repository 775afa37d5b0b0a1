// The application's entries of the model's hook table (ModelHooks.h):
// alerts, the beep, the busy cursor and status texts of the lower layers
// show as the application's own, and a changed molecule marks its document
// unsaved, updates the tools and shows its energy. Also installs the
// results' and the view's entries: App start-up calls this once, before
// anything else.
#pragma once

void OVInstallAppHooks();
