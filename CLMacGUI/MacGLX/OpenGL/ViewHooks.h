// The view's entries of the model's hook table (ModelHooks.h): a molecule
// is drawn again on request, and its view forgets its picks when it goes.
#pragma once

// Installs the view entries, keeping the other entries.
void OVInstallViewHooks();
