// The results layer's entries of the model's and the documents' hook
// tables (ModelHooks.h, IoHooks.h): what the surfaces and the properties
// hang on a molecule goes with it; the documents read and write the
// surfaces, cells and plots they carry through them.
#pragma once

// Installs the results entries, keeping the other entries.
void OVInstallResultsHooks();
