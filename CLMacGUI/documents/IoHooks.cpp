// The io layer's table of calls into the layers above it (see IoHooks.h).
#include "CLMacGUI/documents/IoHooks.h"

#include "CLMacGUI/documents/CurrentMolecule.h"
#include "CLMacGUI/documents/DocumentFiles.h"
#include "CLMacGUI/documents/ResultsReload.h"
#include "CLMacGUI/model/ModelHooks.h"
#include "CLMacGUI/model/Molecule.h"

namespace {

// Holds the table of calls into higher layers by value; its entries are null until OVSetIoHooks
// replaces the whole table and hands back the old one for restoring.
OVIoHooks gHooks{};

void documentChanged(_Molecule* molecule) {
    if (molecule && molecule->doc) molecule->doc->dirty = 1;
}

}  // namespace

OVIoHooks OVSetIoHooks(const OVIoHooks& hooks) {
    OVIoHooks previous = gHooks;
    gHooks = hooks;
    return previous;
}

const OVIoHooks& OVGetIoHooks() { return gHooks; }

void OVInstallIoHooks() {
    // Starts from the installed model table, so entries other layers set survive the overwriting
    // below.
    OVModelHooks hooks = OVGetModelHooks();
    hooks.documentChanged = documentChanged;
    hooks.retitle = SetMoleculeWindowName;
    hooks.reloadResults = ReloadValidResults;
    OVSetModelHooks(hooks);
}
