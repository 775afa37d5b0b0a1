// The view's entries of the model's and the documents' hook tables
// (ModelHooks.h, IoHooks.h): a molecule's view fits and is drawn again on
// request and forgets its picks when it goes; the main view's pools and
// current molecule view, and the live molecules of the views' pools.
#pragma once

// Installs the view entries, keeping the other entries.
void OVInstallViewHooks();
// 1 when the pointer is a live molecule view of the pools of a view.
int validMoleculeView(const void* pointer);
