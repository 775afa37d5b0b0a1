// The results layer's entries of the model's hook table (ModelHooks.h):
// what the surfaces, the properties and the spreadsheet hang on a molecule
// goes with it.
#pragma once

// Installs the results entries, keeping the other entries.
void OVInstallResultsHooks();
