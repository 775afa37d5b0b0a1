// The model kit library (see ModelKitLibrary.h).
#include "CLMacGUI/builder/ModelKitLibrary.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "CLMacGUI/MacGLX/OpenGL/GLXPickStack.h"
#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "CLMacGUI/builder/ModelKit.h"
#include "CLMacGUI/builder/ModelKitView.h"
#include "CLMacGUI/builder/NucleotideTemplates.h"
#include "CLMacGUI/builder/PeptideTemplates.h"
#include "CLMacGUI/formats/FragmentMatch.h"
#include "CLMacGUI/model/CalcSetup.h"
#include "CLMacGUI/model/Undo.h"
#include "CLMacGUI/documents/DocumentFiles.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/MoleculeName.h"
#include "CLMacGUI/shell/Alerts.h"
#include "CLMacGUI/model/Preferences.h"

// Builds one list document whose molecules are fragment slots, and keeps the three indexes that
// divide it: clipboard slots, two template molecules, then SMILES slots to the end. The list
// pointer and the indexes are set together once the list is complete, and cleared together when
// its document is disposed of. Clipboard and SMILES slots are recycled by rotating pointers inside
// their own range, so an index names a position, not a lasting molecule. The kit view's top pick
// is shared state too: SetCurrentLibMolecule sets it and ModelKitLibraryJoin reads it to find the
// joining atom.
_MoleculeList* gModelKitLibrary = nullptr;
int32_t gLibFragmentIndex = 0;
int32_t gLibDBProfileIndex = 0;
int32_t gLibFirstSmilesIndex = 0;

namespace {

_glx* gKitView = nullptr;
// Pools made for a library needed before the kit (EnsureModelKitLibrary),
// freed with the library's document.
MolEntityPools* gOwnPools = nullptr;
// The list document type's own disposal, which the library's wraps.
DocDisposeProc gListDispose = nullptr;

// The kit view, once a kit window disposed without its closed callback
// has been forgotten (IsModelKitVisible does that).
_glx* liveKitView() {
    IsModelKitVisible(nullptr);
    return gKitView;
}

// The molecule's SMILES text (the first of its three name texts).
OVString** smilesText(_Molecule* m) { return &m->nameDB.names[0]; }

// The library's document goes (FreeLibraryList, or the documents closed at
// quitting): the templates that live in its molecules go first, and the
// library is forgotten.
OSStatus libraryDocDispose(_DocInfo* doc) {
    _MoleculeList* list = ListOfDocument(doc);
    // Read now, because the list may not be used any more once gListDispose has run.
    MolEntityPools* pools = list ? list->pools : nullptr;
    // The kit view lets go of the library's atoms and views.
    _glx* kit = liveKitView();
    // The pick stack holds addresses of this library's atoms, so it is cleared along with the
    // current molecule before those atoms go.
    if (kit && list && kit->current && kit->current->list == list) {
        clearPickStack(kit);
        kit->current = nullptr;
    }
    for (int32_t i = 0; list && i < list->count; ++i) {
        if (list->molecules[i]->view) list->molecules[i]->view->glx = nullptr;
        // Only the first template is compared: the whole table is taken to live in the one
        // molecule that owns entry 0.
        if (peptideTemplates && peptideTemplates[0].molecule == list->molecules[i]) FreePeptideTemplates();
        if (gNucleotideTemplates && gNucleotideTemplates[0].owner == list->molecules[i]) FreeNucleotideTemplates();
    }
    // Skipped for a list that failed while it was being made, since MakeLibraryList had not stored
    // it yet.
    if (list && gModelKitLibrary == list) {
        gModelKitLibrary = nullptr;
        gLibFragmentIndex = gLibDBProfileIndex = gLibFirstSmilesIndex = 0;
    }
    OSStatus status = gListDispose ? gListDispose(doc) : noErr;
    // Pools are freed only after the molecules created from them, and only when
    // EnsureModelKitLibrary made them; the kit's own pools are left to the kit.
    if (pools && pools == gOwnPools) {
        freeMolEntityPools(gOwnPools);
        gOwnPools = nullptr;
    }
    return status;
}

// Gives 0, -108 when the molecule or its name cannot be made, or the status of setting the name.
// MakeLibraryList counts on each call filling the next list index.
int addSlot(_MoleculeList* list, const char* base) {
    _Molecule* m = CreateMoleculeForList(list, list->pools);
    if (!m) return -108;
    m->docType = kDocTypeMolecule;
    char* name = LabelGetNextFreeString(&list->labels, base);
    int status = name ? MoleculeSetName(m, list, name) : -108;
    std::free(name);
    return status;
}

}  // namespace

int MakeLibraryList(_MoleculeList** holder, MolEntityPools* kitPools) {
    _DocInfo* doc = nullptr;
    _MoleculeList* list = nullptr;
    if (int status = NewListDocument(&doc, &list, kitPools)) return status;
    // The wrapper goes in before the first slot is added, so a failure further down is also
    // cleaned up by libraryDocDispose.
    gListDispose = doc->dispose;
    doc->dispose = libraryDocDispose;
    MoleculeListCopyName(list, "Model Kit Library");
    int clipboard = Mpreferences.clipboardMolecules;
    int smiles = Mpreferences.customSmilesSlots;
    int status = 0;
    for (int i = 0; i < clipboard && !status; ++i) status = addSlot(list, "Clipboard ");
    // The indexes follow from the order of the addSlot calls. With 5 clipboard and 3 SMILES slots,
    // the fragments are at 5, the profiles at 6 and the SMILES slots at 7 to 9.
    int32_t fragmentIndex = clipboard, profileIndex = clipboard + 1, smilesIndex = clipboard + 2;
    if (!status) status = addSlot(list, "Fragment Mom");
    if (!status) LoadNucleotides(list->molecules[fragmentIndex]);
    if (!status) status = LoadPeptides(list->molecules[fragmentIndex]);
    if (!status) status = addSlot(list, "DB Profile Mom");
    if (!status) {
        _Molecule* profile = list->molecules[profileIndex];
        LoadDBProfileFragments(profile);
        loadVDWRadius(profile->main);
        fillLabels(profile->main);
        verifyFragments(profile);
    }
    for (int i = 0; i < smiles && !status; ++i) status = addSlot(list, "Smiles");
    if (status) {
        // This also frees the pools when they are gOwnPools, so a caller has to check that
        // variable before freeing them itself.
        DisposeDocument(&doc);
        return status;
    }
    gLibFragmentIndex = fragmentIndex;
    gLibDBProfileIndex = profileIndex;
    gLibFirstSmilesIndex = smilesIndex;
    list->current = 0;
    *holder = list;
    gModelKitLibrary = list;
    return 0;
}

// A null list is accepted. The globals are not cleared here but in libraryDocDispose, which the
// document carries as its dispose procedure.
void FreeLibraryList(_MoleculeList** holder) {
    _MoleculeList* list = *holder;
    *holder = nullptr;
    if (!list) return;
    _DocInfo* doc = list->document;
    DisposeDocument(&doc);
}

int IsModelKitLibraryDocument(const _DocInfo* doc) {
    return doc && gModelKitLibrary && gModelKitLibrary->document == doc ? 1 : 0;
}

void SetModelKitLibraryView(_glx* kitView) { gKitView = kitView; }

void ForgetModelKitLibraryView(const _glx* kitView) {
    // The comparison keeps a view that closes late from clearing a newer one.
    if (gKitView == kitView) gKitView = nullptr;
}

_glx* ModelKitLibraryView() { return liveKitView(); }

int EnsureModelKitLibrary() {
    if (gModelKitLibrary) return 0;
    MolEntityPools* pools = initMolEntityPools();
    if (!pools) return -108;
    // Recorded before the list is made, so that libraryDocDispose can recognise the pools if
    // making it fails.
    gOwnPools = pools;
    _MoleculeList* list = nullptr;
    int status = MakeLibraryList(&list, pools);
    // When MakeLibraryList failed after creating its document, the disposal has already freed the
    // pools and cleared gOwnPools. Without this test they would be freed twice.
    if (status && gOwnPools == pools) {
        freeMolEntityPools(pools);
        gOwnPools = nullptr;
    }
    return status;
}

int GetAvailableClipboardMol(_Molecule** out) {
    if (int status = EnsureModelKitLibrary()) return status;
    _MoleculeList* lib = gModelKitLibrary;
    // The clipboard slots come first, so the index of the fragment molecule is also their number.
    int clipboard = gLibFragmentIndex;
    if (!lib || clipboard <= 0) return -1;
    _Molecule* m = lib->molecules[clipboard - 1];
    *out = m;
    // Moves each pointer one place down: slots A, B, C become C, A, B, and C is then emptied for
    // reuse.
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
    _MoleculeList* lib = gModelKitLibrary;
    // With no SMILES slots the count equals the first SMILES index, and there is nothing to
    // recycle.
    if (!lib || lib->count <= gLibFirstSmilesIndex) return -1;
    int last = lib->count - 1;
    _Molecule* m = lib->molecules[last];
    for (int i = last; i > gLibFirstSmilesIndex; --i) lib->molecules[i] = lib->molecules[i - 1];
    lib->molecules[gLibFirstSmilesIndex] = m;
    // The undo copy and the old text must both be taken before freeMoleculeData empties the
    // molecule.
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
    _MoleculeList* lib = gModelKitLibrary;
    if (!lib || gLibDBProfileIndex >= lib->count) return nullptr;
    return lib->molecules[gLibDBProfileIndex];
}

int ModelKitLibraryCalcSmilesIndex(int k) { return gLibFirstSmilesIndex + k; }

bool ModelKitLibraryIsSmilesSlot(const _Molecule* molecule) {
    const _MoleculeList* lib = gModelKitLibrary;
    for (int32_t i = gLibFirstSmilesIndex; lib && molecule && i >= 0 && i < lib->count; ++i)
        if (lib->molecules[i] == molecule) return true;
    return false;
}

// Recycling puts the newest slot first, so filled slots lie together at the front and the first
// one without atoms ends the count. The preference may differ from the number of slots made, hence
// the check against the list's count.
int NumberOfCustomSmilesFragments() {
    const _MoleculeList* lib = gModelKitLibrary;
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
    _MoleculeList* lib = gModelKitLibrary;
    _glx* view = liveKitView();
    if (!lib || !lib->document || !view) return;
    if (index < 0 || index >= lib->count) {
        OVringbell();
        index = 0;
    }
    // Old picks go even when the new molecule has no joining atom; ModelKitLibraryJoin then finds
    // no pick and reports no join.
    ResetGLXPickState(view);
    lib->current = index;
    _Molecule* m = lib->molecules[index];
    // The joining atom is picked: it marks where the fragment joins.
    if (_Center* c = FirstJoiningAtom(m)) {
        const element open{kElemAtom, reinterpret_cast<uintptr_t>(c), 0, nullptr};
        pushPickStack(view, &open);
        setMVPick(m->view, &open);
        markEntity(&open, 1);
    }
    ModelKitViewShowMolecule(view, m);
}

_Molecule* ModelKitLibraryCurrentMolecule() {
    const _MoleculeList* lib = gModelKitLibrary;
    if (!lib || lib->current < 0 || lib->current >= lib->count) return nullptr;
    return lib->molecules[lib->current];
}

int CenterOpenValences(const _Center* atom) {
    const int z = atom ? atom->atomicNumber : 0;
    const bool octet = z == 1 || (z >= 5 && z <= 9) || (z >= 14 && z <= 17) || (z >= 33 && z <= 35) || z == 52 ||
                       z == 53;
    // A null atom has z 0 and returns here, before its flags are read.
    if (!octet || (atom->flags & kCenterFreeValence)) return 0;
    const long electrons = ValenceElectrons(z) - std::lround(GetCenterFormalChargeDouble(atom));
    // A full shell takes no bond: chloride has 7 + 1 = 8 electrons and gives 0.
    if (electrons <= 0 || electrons >= 8) return 0;
    // The smaller of electrons and gaps in the octet: [NH3+] has 5 - 1 = 4, so 4 bonds less its 3
    // leave 1. Hydrogen is apart because its shell holds two; the octet formula would give hydride
    // 2 bonds.
    const long bonds = z == 1 ? (electrons == 1 ? 1 : 0) : std::min(electrons, 8 - electrons);
    const long open = bonds - std::lround(CenterValence(atom));
    // Atoms bonded beyond the octet count come out negative, such as sulfur with six bonds (2 - 6
    // = -4), and give 0.
    return open > 0 ? int(open) : 0;
}

LibraryJoin ModelKitLibraryJoin(const _Molecule* library) {
    _glx* view = liveKitView();
    if (!library || !view || !IsModelKitVisible(nullptr)) return {};
    const element* top = view->pickTop;
    if (!top || top->kind != kElemAtom) return {};
    _Center* atom = reinterpret_cast<_Center*>(top->entity);
    // The top pick may belong to another molecule, so the address is looked up among the library's
    // atoms before anything is read through it.
    bool inLibrary = false;
    for (int32_t i = 0; i < library->main->centreCount && !inLibrary; ++i)
        inLibrary = library->main->centres[i] == atom;
    if (!inLibrary) return {};
    // A hydrogen without a bond goes on to the next test, where a lone neutral H has one open
    // valence and is itself the joining atom.
    if (atom->atomicNumber == 1 && atom->linkCount > 0) {
        const _Link* link = atom->links[0];
        return {atom, link->a == atom ? link->b : link->a};
    }
    if (CenterOpenValences(atom) > 0) return {nullptr, atom};
    return {};
}

_Center* FirstJoiningAtom(const _Molecule* m) {
    const _Structure* s = m ? m->main : nullptr;
    // Two passes, so that a free valence anywhere wins over an open valence on an earlier atom. A
    // null molecule skips both.
    for (int32_t i = 0; s && i < s->centreCount; ++i)
        if (s->centres[i]->flags & kCenterFreeValence) return s->centres[i];
    for (int32_t i = 0; s && i < s->centreCount; ++i)
        if (CenterOpenValences(s->centres[i]) > 0) return s->centres[i];
    return nullptr;
}
