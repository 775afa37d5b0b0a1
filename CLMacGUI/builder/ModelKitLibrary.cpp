// The model kit library (see ModelKitLibrary.h).
#include "CLMacGUI/builder/ModelKitLibrary.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "CLMacGUI/builder/NucleotideTemplates.h"
#include "CLMacGUI/builder/PeptideTemplates.h"
#include "CLMacGUI/formats/FragmentMatch.h"
#include "CLMacGUI/model/Undo.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/MoleculeName.h"
#include "CLMacGUI/shell/Alerts.h"
#include "CLMacGUI/model/Preferences.h"

ModelKitLibrary* gModelKitLibrary = nullptr;
int32_t gLibFragmentIndex = 0;
int32_t gLibDBProfileIndex = 0;
int32_t gLibFirstSmilesIndex = 0;

namespace {

// The molecule's SMILES text (the first of its three name texts).
OVString** smilesText(_Molecule* m) { return &m->nameDB.names[0]; }

int addSlot(ModelKitLibrary* lib, const char* base) {
    _Molecule* m = nullptr;
    // TODO(documents): CreateMoleculeForList with the kit view.
    int status = addMolecule(&m, lib->pools);
    if (status) return status;
    status = initMolecule(m, 1);
    if (status) {
        freeMolecule(m, lib->pools);
        return status;
    }
    m->docType = kDocTypeMolecule;
    char* name = LabelGetNextFreeString(&lib->labels, base);
    if (name) MoleculeTakeName(m, name);
    _Molecule** grown =
        static_cast<_Molecule**>(std::realloc(lib->molecules, sizeof(_Molecule*) * static_cast<size_t>(lib->count + 1)));
    if (!grown) {
        freeMolecule(m, lib->pools);
        return -108;
    }
    lib->molecules = grown;
    lib->molecules[lib->count++] = m;
    return 0;
}

}  // namespace

int MakeLibraryList(ModelKitLibrary** holder, MolEntityPools* kitPools) {
    ModelKitLibrary* lib = static_cast<ModelKitLibrary*>(std::calloc(1, sizeof(ModelKitLibrary)));
    if (!lib) return -108;
    std::snprintf(lib->name, sizeof lib->name, "Model Kit Library");
    lib->pools = kitPools;
    if (!addFreeLabelList(&lib->labels, 0)) {
        std::free(lib);
        return -108;
    }
    int clipboard = Mpreferences.clipboardMolecules;
    int smiles = Mpreferences.customSmilesSlots;
    int status = 0;
    for (int i = 0; i < clipboard && !status; ++i) status = addSlot(lib, "Clipboard ");
    int32_t fragmentIndex = clipboard, profileIndex = clipboard + 1, smilesIndex = clipboard + 2;
    if (!status) status = addSlot(lib, "Fragment Mom");
    if (!status) LoadNucleotides(lib->molecules[fragmentIndex]);
    if (!status) status = LoadPeptides(lib->molecules[fragmentIndex]);
    if (!status) status = addSlot(lib, "DB Profile Mom");
    if (!status) {
        _Molecule* profile = lib->molecules[profileIndex];
        LoadDBProfileFragments(profile);
        loadVDWRadius(profile->main);
        fillLabels(profile->main);
        verifyFragments(profile);
    }
    for (int i = 0; i < smiles && !status; ++i) status = addSlot(lib, "Smiles");
    if (status) {
        FreeLibraryList(&lib);
        return status;
    }
    gLibFragmentIndex = fragmentIndex;
    gLibDBProfileIndex = profileIndex;
    gLibFirstSmilesIndex = smilesIndex;
    lib->current = 0;
    *holder = lib;
    gModelKitLibrary = lib;
    return 0;
}

void FreeLibraryList(ModelKitLibrary** holder) {
    ModelKitLibrary* lib = *holder;
    if (!lib) return;
    for (int32_t i = 0; i < lib->count; ++i) {
        if (peptideTemplates && peptideTemplates[0].molecule == lib->molecules[i]) FreePeptideTemplates();
        if (gNucleotideTemplates && gNucleotideTemplates[0].owner == lib->molecules[i]) FreeNucleotideTemplates();
    }
    for (int32_t i = 0; i < lib->count; ++i) freeMolecule(lib->molecules[i], lib->pools);
    std::free(lib->molecules);
    freeFreeLabelList(&lib->labels);
    if (lib->ownPools) freeMolEntityPools(lib->ownPools);
    if (gModelKitLibrary == lib) {
        gModelKitLibrary = nullptr;
        gLibFragmentIndex = gLibDBProfileIndex = gLibFirstSmilesIndex = 0;
    }
    std::free(lib);
    *holder = nullptr;
}

int EnsureModelKitLibrary() {
    if (gModelKitLibrary) return 0;
    MolEntityPools* pools = initMolEntityPools();
    if (!pools) return -108;
    ModelKitLibrary* lib = nullptr;
    int status = MakeLibraryList(&lib, pools);
    if (status) {
        freeMolEntityPools(pools);
        return status;
    }
    lib->ownPools = pools;
    return 0;
}

int GetAvailableClipboardMol(_Molecule** out) {
    if (int status = EnsureModelKitLibrary()) return status;
    ModelKitLibrary* lib = gModelKitLibrary;
    int clipboard = gLibFragmentIndex;
    if (!lib || clipboard <= 0) return -1;
    _Molecule* m = lib->molecules[clipboard - 1];
    *out = m;
    for (int i = clipboard - 1; i > 0; --i) lib->molecules[i] = lib->molecules[i - 1];
    lib->molecules[0] = m;
    freeMoleculeData(m);
    int status = initMolecule(m, 0);
    if (status) return status;
    lib->current = 0;
    return 0;
}

int GetAvailableCustomSmilesMol(_Molecule** out, OVString** previousSmiles) {
    *out = nullptr;
    ModelKitLibrary* lib = gModelKitLibrary;
    if (!lib || lib->count <= gLibFirstSmilesIndex) return -1;
    int last = lib->count - 1;
    _Molecule* m = lib->molecules[last];
    for (int i = last; i > gLibFirstSmilesIndex; --i) lib->molecules[i] = lib->molecules[i - 1];
    lib->molecules[gLibFirstSmilesIndex] = m;
    saveUndoGeometry(m);
    OVString* text = *smilesText(m);
    SetOVString(previousSmiles, text ? GetOVStringBuffer(text) : "");
    freeMoleculeData(m);
    int status = initMolecule(m, 0);
    if (status) return status;
    lib->current = gLibFirstSmilesIndex;
    *out = m;
    return 0;
}

_Molecule* ModelKitLibraryGetDBProfileMolecule() {
    ModelKitLibrary* lib = gModelKitLibrary;
    if (!lib || gLibDBProfileIndex >= lib->count) return nullptr;
    return lib->molecules[gLibDBProfileIndex];
}

int ModelKitLibraryCalcSmilesIndex(int k) { return gLibFirstSmilesIndex + k; }

int NumberOfCustomSmilesFragments() {
    ModelKitLibrary* lib = gModelKitLibrary;
    int slots = Mpreferences.customSmilesSlots;
    if (!lib || slots <= 0) return 0;
    int n = 0;
    for (; n < slots; ++n) {
        int index = gLibFirstSmilesIndex + n;
        if (index >= lib->count || lib->molecules[index]->main->centreCount == 0) break;
    }
    return n;
}

void SetCurrentLibMolecule(int index) {
    ModelKitLibrary* lib = gModelKitLibrary;
    if (!lib) return;
    if (index < 0 || index >= lib->count) {
        OVringbell();
        index = 0;
    }
    lib->current = index;
    _Molecule* m = lib->molecules[index];
    m->main->changed = 1;
    // TODO(view): make the molecule's view the kit view's current one, copy
    // its bounding radius into the view record, fit the scale
    // (SetScaleForMolecule) and redraw the kit's 3-D view.
    lib->kitPick = nullptr;
    lib->kitPickMolecule = m;
    for (int32_t i = 0; i < m->main->centreCount; ++i) {
        _Center* c = m->main->centres[i];
        if (c->flags & kCenterFreeValence) {
            lib->kitPick = c;
            c->marked = 1;
            break;
        }
    }
}
