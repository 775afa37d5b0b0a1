// Molecule lists; see MoleculeList.h.
#include "CLMacGUI/documents/MoleculeList.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#include "CLMacGUI/documents/CurrentMolecule.h"
#include "CLMacGUI/documents/ExchangeFile.h"
#include "CLMacGUI/documents/IoHooks.h"
#include "CLMacGUI/documents/ListOpening.h"
#include "CLMacGUI/documents/ListPackage.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/documents/OmolFile.h"
#include "CLMacGUI/formats/ForeignFile.h"
#include "CLMacGUI/model/EntityPools.h"
#include "CLMacGUI/model/ModelHooks.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/MoleculeName.h"
#include "CLMacGUI/model/Preferences.h"
#include "CLMacGUI/model/Residues.h"
#include "CLMacGUI/model/StructureText.h"
#include "CLMacGUI/model/Undo.h"
#include "CLMacGUI/documents/DocumentFiles.h"
#include "platform/sound/Sound.h"

// MoleculeDocDispose calls this with -1 and a path resolved by realpath, so that different
// spellings of one file arrive as the same string.
void NoteMemberFileOpen(const std::string& real, int delta);

namespace {

// The least growth of the member arrays in Grow, and the step handed to the pools' own array of
// lists.
constexpr int32_t kListStep = 10;

// Tells list documents from molecule documents: doc->data is untyped, and only membership here
// makes the cast to _MoleculeList valid. addMoleculeList enters a document and disposeMoleculeList
// takes it out.
std::unordered_set<const _DocInfo*>& ListDocuments() {
    static std::unordered_set<const _DocInfo*> documents;
    return documents;
}

// The key form of reservedNames: lower case byte by byte, with null as "". The cast to unsigned
// char is needed because tolower is undefined for negative values, which the bytes of UTF-8 names
// can be.
std::string Folded(const char* name) {
    std::string s(name ? name : "");
    for (char& c : s) c = char(tolower(static_cast<unsigned char>(c)));
    return s;
}

// Makes room for one more entry: at least kListStep slots, and half again
// the present size, so that reading a file of thousands of records copies
// the array a few dozen times rather than once per ten records. New slots
// are zeroed; on failure the array is unchanged.
int Grow(_Molecule*** array, int32_t count, int32_t* capacity) {
    // A null array always goes on to the allocation, whatever count and capacity say.
    if (*array && count < *capacity) return 0;
    // From 0 the capacity runs 10, 20, 30, 45, 67: the fixed step rules up to 20, the half from
    // then on.
    const int32_t more = std::max(kListStep, *capacity / 2);
    // Compared by subtraction, since the sum itself could overflow a signed 32-bit value.
    if (*capacity > INT32_MAX - more) return -108;
    const int32_t next = *capacity + more;
    // The result stays in a local until it is known to be good; when realloc fails, the old block
    // is still valid and still belongs to *array.
    _Molecule** grown = static_cast<_Molecule**>(realloc(*array, sizeof(_Molecule*) * size_t(next)));
    if (!grown) return -108;
    memset(grown + *capacity, 0, sizeof(_Molecule*) * size_t(more));
    *array = grown;
    *capacity = next;
    return 0;
}

// The index must lie in 0 to count - 1. With 5 entries and index 1, 3 pointers move down and slot
// 4 becomes null; for the last entry nothing moves. The capacity stays, and the removed molecule
// is not freed.
void RemoveAt(_Molecule** array, int32_t* count, int32_t index) {
    memmove(array + index, array + index + 1, sizeof(_Molecule*) * size_t(*count - index - 1));
    array[--*count] = nullptr;
}

OSStatus MoleculeDocWrite(_DocInfo* doc) { return SaveMacOrvantaFile(doc); }

OSStatus ListDocDispose(_DocInfo* doc);

// Serves molecule documents and files opened as a list of one alike, because MoleculeInitDocument
// installs it for both; the registry decides which of the two doc->data is.
OSStatus MoleculeDocDispose(_DocInfo* doc) {
    if (ListDocuments().count(doc)) return ListDocDispose(doc);
    _Molecule* molecule = static_cast<_Molecule*>(doc->data);
    if (!molecule) return noErr;
    if (doc->file) {
        char path[4096], real[4096];
        if (FSRefMakePath(doc->file, reinterpret_cast<UInt8*>(path), sizeof path) == noErr && realpath(path, real))
            NoteMemberFileOpen(real, -1);
    }
    _MoleculeView* view = molecule->view;
    // The pools are reached only through the view's list, so that list must still be alive here.
    // disposeMoleculeList therefore disposes its members before it gives back its own record.
    MolEntityPools* pools = view && view->list ? view->list->pools : nullptr;
    if (!pools) return noErr;
    // Both links are cut before the molecule is freed, so freeMolecule meets neither the document
    // being disposed nor the view, which is freed separately from the local pointer.
    molecule->doc = nullptr;
    molecule->view = nullptr;
    freeMolecule(molecule, pools);
    if (view) freeMoleculeView(&view, pools);
    // With data null, a second call stops at the test above instead of freeing the molecule again.
    doc->data = nullptr;
    return noErr;
}

OSStatus ForeignDocWrite(_DocInfo* doc);

// With data, the document wraps a molecule that already exists and can only be written; without
// data, it is to be read from a file and its content becomes a list.
OSStatus MoleculeInitDocument(_DocInfo* doc, const void* data) {
    doc->data = const_cast<void*>(data);
    doc->dispose = MoleculeDocDispose;
    if (data) {
        doc->write = MoleculeDocWrite;
    } else {
        // A molecule file opened on its own: a list of one.
        doc->read = OpenForeignContainer;
        doc->write = ForeignDocWrite;
    }
    return noErr;
}

// Saves the single member of a file opened on its own back into that file.
OSStatus ForeignDocWrite(_DocInfo* doc) {
    // The list is found through the registry, so a document whose reading never made a list writes
    // nothing and reports noErr.
    _MoleculeList* list = ListOfDocument(doc);
    if (!list) return noErr;
    OSStatus status = noErr;
    // Stops at the first failure; members saved before it have already lost their dirty mark, and
    // the undo of the list is kept.
    for (int32_t i = 0; i < list->count && status == noErr; ++i) {
        _DocInfo* member = list->molecules[i]->doc;
        if (!member || (member->readOnly && doc->operation != 'svas')) continue;
        // The member borrows the container's open stream for this one call. It is taken back even
        // after a failure, so that the member never keeps a stream that belongs to another
        // document.
        member->stream = doc->stream;
        status = SaveMacOrvantaFile(member);
        member->stream = nullptr;
        if (status == noErr) member->dirty = 0;  // saved: closing asks no more
    }
    // Saved: no undo of the list reaches back past the save.
    if (status == noErr) ClearUndo(kUndoList, reinterpret_cast<long>(list));
    return status;
}

OSStatus ListDocDispose(_DocInfo* doc) {
    _MoleculeList* list = ListOfDocument(doc);
    if (!list) return noErr;
    // Cleared first, so that nothing called during the disposal can reach the dying list through
    // its document.
    doc->data = nullptr;
    return disposeMoleculeList(list, list->pools);
}

OSStatus ListInitDocument(_DocInfo* doc, const void*) {
    doc->dispose = ListDocDispose;
    doc->read = OpenListContainer;
    doc->write = SaveListContainer;
    doc->createFiles = CreateListFiles;
    return noErr;
}

}  // namespace

// Starts from the set-up of any molecule file and changes it only for an 'OLST' document without
// data; 'PCss' documents keep the reader and writer they got there.
OSStatus ForeignFileInitDocument(_DocInfo* doc, const void* data) {
    OSStatus status = MoleculeInitDocument(doc, data);
    if (status == noErr && !data && doc->type == 'OLST') {
        // A list directory is read by its marker file and saved as a list
        // package under a new name: its members' directories stay as they are.
        doc->read = OpenORVANTAListContainer;
        doc->write = nullptr;
    }
    return status;
}

// Must run before the first list or member is made: NewListDocument asks NewDocument for 'Olst'
// and CreateMoleculeForList for 'Omol', and both depend on the procedures set here.
void RegisterListDocumentTypes() {
    SetDocumentInitProc('Omol', MoleculeInitDocument);
    SetDocumentInitProc('OINP', MoleculeInitDocument);
    SetDocumentInitProc('Olst', ListInitDocument);
    SetDocumentInitProc('Oani', ExchangeFileInitDocument);
    SetDocumentInitProc('PCss', ForeignFileInitDocument);
    SetDocumentInitProc('OLST', ForeignFileInitDocument);
    RegisterForeignDocumentTypes();
}

namespace {

// A biopolymer's ribbons are drawn: the shown flag (low half of the ribbon
// word) of its main structure or of one of its residues is set.
bool ribbonsShown(const _Molecule* m) {
    // Only the low 16 bits count: a word of 0x00020000 is not shown, 0x00020001 is.
    if (m->main && (m->main->ribbonWord & 0xffffu)) return true;
    for (int32_t i = 0; i < m->residueCount; ++i)
        if (m->residues[i] && (m->residues[i]->ribbonWord & 0xffffu)) return true;
    return false;
}

}  // namespace

// Looks through every molecule of the main pools and returns 1 at the first sign of something
// drawn: ribbons of a molecule with peptides or nucleotides, or a centre whose model is not 5.
// Views are not consulted, so a molecule in a hidden view counts too.
int AnyStructurePotentiallyVisible() {
    MolEntityPools* pools = GetMainMEPPtr();
    if (!pools) return 0;
    for (int32_t i = 0; i < pools->moleculeCount; ++i) {
        const _Molecule* m = pools->molecules[i];
        if (!m) continue;
        // Tested before the main structure is required, because residues can carry shown ribbons
        // without one.
        if ((m->peptideCount > 0 || m->nucleotideCount > 0) && ribbonsShown(m)) return 1;
        const _Structure* main = m->main;
        if (!main) continue;
        for (int32_t a = 0; a < main->centreCount; ++a)
            if (GetCenterModel(main->centres[a]) != 5) return 1;
    }
    return 0;
}

// Hides the molecule only when another member of the same list is still shown, and returns that
// member's view. Null means that nothing was hidden, so a list in multiple display never loses its
// last shown member this way.
_MoleculeView* HideListMolecule(_MoleculeList* list, _Molecule* molecule) {
    if (!list || !molecule || !molecule->view || !list->multiple) return nullptr;
    const OVIoHooks& hooks = OVGetIoHooks();
    MolEntityPools* pools = hooks.viewPools ? hooks.viewPools(molecule->view) : nullptr;
    if (!pools) pools = list->pools;
    // Walks down from the highest entry of focusStack, so the shown view with the highest index is
    // the one returned. Without pools the index starts at -1 and the loop is skipped.
    for (int32_t i = pools ? pools->viewCount - 1 : -1; i >= 0; --i) {
        _MoleculeView* other = pools->focusStack[i];
        if (!other || other->list != list || other->molecule == molecule || !other->shown) continue;
        molecule->view->shown = 0;
        return other;
    }
    return nullptr;
}

// Null for a document that is not registered, even when its data is set, since that data may be a
// molecule.
_MoleculeList* ListOfDocument(_DocInfo* doc) {
    if (!doc || !ListDocuments().count(doc)) return nullptr;
    return static_cast<_MoleculeList*>(doc->data);
}

int ListBelongsToMolecule(const _MoleculeList* list) { return list && list->vibrationSource ? 1 : 0; }

// The pointer is compared but never followed, so a list already disposed may be asked about. A
// list made without a document answers 0. Records are reused from the pool, so an old pointer can
// match a newer list.
int ListIsOpen(const _MoleculeList* list) {
    if (!list) return 0;
    for (const _DocInfo* doc : ListDocuments())
        if (doc->data == list) return 1;
    return 0;
}

// Makes an empty list in the pools and ties it to doc when there is one. On failure *list is null,
// and doc is neither changed nor registered, because it is touched only after the last step that
// can fail with a status.
int addMoleculeList(_MoleculeList** list, _DocInfo* doc, MolEntityPools* pools) {
    *list = nullptr;
    if (!pools) return -50;
    _MoleculeList* record =
        static_cast<_MoleculeList*>(takeRecord(&pools->listPool, kListsPerBlock, sizeof(_MoleculeList)));
    if (!record) return -108;
    // Pool records may have been used before; the code below relies on every field it does not set
    // being zero or null.
    memset(record, 0, sizeof *record);
    if (pointerArrayAppend(&pools->lists, &pools->listCount, &pools->listCapacity, kListStep, record) ||
        !addFreeLabelList(&record->labels, 1)) {
        // Either step may have failed, so it is not known whether the record entered the array.
        // The count is therefore lowered only when pointerArrayRemove reports that it found the
        // record.
        freeFreeLabelList(&record->labels);
        int32_t count = pools->listCount;
        if (pointerArrayRemove(pools->lists, &count, record)) pools->listCount = count;
        returnRecord(&pools->listPool, record, sizeof(_MoleculeList));
        return -108;
    }
    record->document = doc;
    if (doc) {
        doc->data = record;
        ListDocuments().insert(doc);
    }
    record->pools = pools;
    // A new list starts coupled, running forward and with all three global flags set, so
    // NewListMolecule copies set-up, surfaces and display settings until a flag is cleared.
    record->coupled = 1;
    record->direction = 1;
    record->globalFlags = kListGlobalCalc | kListGlobalSurf | kListGlobalModel;
    // Names and rules are UTF-8 in memory: every list declares it.
    record->encoding = kEncodingUTF8;
    // Maps a name in its exact case to a position. Positions may fall behind after a deletion, so
    // a hit must be checked before it is used, as FindListMolecule does.
    record->nameIndex = new std::unordered_map<std::string, int32_t>();
    // Holds folded names and only grows: neither deleting nor renaming a member takes its name
    // out.
    record->reservedNames = new std::unordered_set<std::string>();
    *list = record;
    // Sent last, when the record is complete, because listeners receive the list itself.
    TellListNews(record, kListMade);
    return 0;
}

// Either both results are set or the call fails with *list null. When addMoleculeList fails, the
// document is not registered, so its dispose procedure finds no list to take down.
int NewListDocument(_DocInfo** doc, _MoleculeList** list, MolEntityPools* pools) {
    *doc = nullptr;
    *list = nullptr;
    if (!pools) return -50;
    OSStatus status = NewDocument(doc, 'Olst', nullptr);
    if (status == noErr) status = addMoleculeList(list, *doc, pools);
    if (status != noErr) {
        if (*doc) DisposeDocument(doc);
        *list = nullptr;
        return int(status);
    }
    return 0;
}

// Takes the list down from the outside in: undo, listeners and windows first, while the list is
// whole, then members and deleted members, then its own storage, and the record last because
// members still reach the pools through it.
int disposeMoleculeList(_MoleculeList* list, MolEntityPools* pools) {
    if (!list) return 0;
    ClearUndo(kUndoList, reinterpret_cast<long>(list));
    TellListNews(list, kListGone);
    if (auto closing = OVGetIoHooks().listClosing) closing(list);  // its windows must not outlive it
    // From here ListOfDocument answers null for this document, even if its data still holds the
    // old pointer.
    if (list->document) ListDocuments().erase(list->document);
    int status = 0;
    // Each member leaves the array before its document is disposed, so anything called from the
    // disposal sees a list without it. Going from the end avoids moving the others.
    while (list->count > 0) {
        _Molecule* m = list->molecules[list->count - 1];
        list->molecules[--list->count] = nullptr;
        if (m && m->doc) {
            _DocInfo* doc = m->doc;
            status = int(DisposeDocument(&doc));
        }
    }
    // Deleted members still own their documents when PurgeListDeletedArea has not run. Here only
    // the documents go; no file is unlinked.
    while (list->deletedCount > 0) {
        _Molecule* m = list->deleted[--list->deletedCount];
        list->deleted[list->deletedCount] = nullptr;
        if (m && m->doc) {
            _DocInfo* doc = m->doc;
            DisposeDocument(&doc);
        }
    }
    if (auto release = OVGetIoHooks().releaseListResults) release(list);
    free(list->molecules);
    free(list->deleted);
    free(list->name);
    // CFRelease must not be called with null, unlike free, hence the test.
    if (list->nameString) CFRelease(list->nameString);
    freeFreeLabelList(&list->labels);
    FreeListCells(&list->columnCells);
    FreeListCells(&list->customRowCells);
    DisposeOVString(&list->carriedSheetBlocks);
    if (list->cellGeometry) {
        free(list->cellGeometry->rowHeights);
        free(list->cellGeometry->columnWidths);
        free(list->cellGeometry);
    }
    free(list->folder);
    free(list->temporaryFolder);
    delete list->nameIndex;
    delete list->reservedNames;
    if (pools) {
        // The array call takes the count by pointer, so a copy is passed and stored back only when
        // the list was really found.
        int32_t count = pools->listCount;
        if (pointerArrayRemove(pools->lists, &count, list)) pools->listCount = count;
        memset(list, 0, sizeof *list);
        returnRecord(&pools->listPool, list, sizeof(_MoleculeList));
    }
    return status;
}

void TellListNews(_MoleculeList* list, ListNews news) {
    if (auto tell = OVGetIoHooks().listNews; tell && list) tell(list, news);
}

// Appends the molecule and, when it is already named, enters the name in the index, the reserved
// names and the labels. It does not check for duplicates: the caller must know that the molecule
// is not yet a member. Returns -1 for null and -108 without memory, with the list unchanged.
int addMoleculeToList(_Molecule* molecule, _MoleculeList* list) {
    if (!molecule || !list) return -1;
    if (Grow(&list->molecules, list->count, &list->capacity)) return -108;
    list->molecules[list->count++] = molecule;
    if (molecule->name && list->nameIndex) {
        // emplace keeps an entry that is already there, so for equal names the earlier member
        // stays the one found.
        list->nameIndex->emplace(molecule->name, list->count - 1);
        list->reservedNames->insert(Folded(molecule->name));
        reserveLabel(&list->labels, molecule->name);
    }
    TellListNews(list, kListMembersChanged);
    return 0;
}

int GetListIndexForMolecule(const _MoleculeList* list, const _Molecule* molecule) {
    if (!list || !molecule) return -1;
    for (int32_t i = 0; i < list->count; ++i)
        if (list->molecules[i] == molecule) return i;
    return -1;
}

// Falls back to the first member when current is out of range, for example -1; null only for a
// null or empty list, provided the array holds no empty slot.
_Molecule* ListCurrentMolecule(const _MoleculeList* list) {
    if (!list || list->count <= 0) return nullptr;
    return list->current >= 0 && list->current < list->count ? list->molecules[list->current] : list->molecules[0];
}

// Makes view, molecule and document, links them and appends the molecule to the list, without
// giving it a name. Each failure undoes what came before and returns null. Afterwards the document
// owns molecule and view, so a member is removed by disposing its document.
_Molecule* CreateMoleculeForList(_MoleculeList* list, MolEntityPools* pools) {
    if (!list || !pools) return nullptr;
    _MoleculeView* view = nullptr;
    if (addMoleculeView(&view, pools) != 0 || !view) return nullptr;
    _Molecule* molecule = nullptr;
    if (addMolecule(&molecule, pools) != 0 || initMolecule(molecule, 1) != 0) {
        if (molecule) freeMolecule(molecule, pools);
        freeMoleculeView(&view, pools);
        return nullptr;
    }
    // These links must stand before the document is made: MoleculeDocDispose finds the pools
    // through molecule, view and list, also on the failure path below.
    view->molecule = molecule;
    view->list = list;
    molecule->view = view;
    // A new member stands where its list stands in the view (lists are
    // placed side by side), not at the scene's origin.
    const _Molecule* member = list->count > 0 ? list->molecules[list->current >= 0 && list->current < list->count
                                                                    ? list->current
                                                                    : 0]
                                              : nullptr;
    // Only the translation is taken over here; cloneMolecule adds scale and rotation itself.
    if (member && member->view && member->view->record && view->record)
        std::memcpy(view->record->translation, member->view->record->translation, sizeof view->record->translation);
    _DocInfo* doc = nullptr;
    if (NewDocument(&doc, 'Omol', molecule) != noErr || addMoleculeToList(molecule, list) != 0) {
        // A document whose type is not set up does not own the molecule.
        bool owns = doc && doc->dispose == MoleculeDocDispose;
        // Ownership was read before this call, because the document cannot be looked at
        // afterwards.
        if (doc) DisposeDocument(&doc);
        // If the document owned the molecule, its disposal has freed molecule and view, and
        // freeing them here would do it twice.
        if (!owns) {
            freeMolecule(molecule, pools);
            freeMoleculeView(&view, pools);
        }
        return nullptr;
    }
    // Set only now, so the listeners told by addMoleculeToList meet a member whose document is not
    // yet linked, while the memberAdded hook sees it linked.
    molecule->doc = doc;
    if (auto added = OVGetIoHooks().memberAdded) added(list, molecule);
    return molecule;
}

// The next free name of prefix ("M" for null) and a number; a name taken
// in another case is passed over. A new string, or null.
char* nextFreeListName(_MoleculeList* list, const char* prefix) {
    // With "m3" reserved, a label "M3" is freed and the next one tried. The loop relies on each
    // call giving a further label. Since the reserved names include those of deleted and renamed
    // members, an old name is not handed out again.
    char* name = LabelGetNextFreeString(&list->labels, prefix ? prefix : "M");
    while (name && list->reservedNames->count(Folded(name))) {
        free(name);
        name = LabelGetNextFreeString(&list->labels, prefix ? prefix : "M");
    }
    return name;
}

// Adds an empty member that takes over the shared settings of the current one, then names it. The
// caller does not own the result; it belongs to its document. If no name can be made, the molecule
// is still returned, without one.
_Molecule* NewListMolecule(_MoleculeList* list, MolEntityPools* pools, const char* prefix) {
    if (!list) return nullptr;
    // Taken before the new member exists, so it stays the earlier current member whatever the
    // creation hooks do to the list.
    _Molecule* source = list->current >= 0 && list->current < list->count ? list->molecules[list->current] : nullptr;
    _Molecule* molecule = CreateMoleculeForList(list, pools);
    if (!molecule) return nullptr;
    if (list->count > 1 && source) {
        if (list->globalFlags & kListGlobalCalc) cloneCalcSetup(&source->calc, &molecule->calc);
        if (list->globalFlags & kListGlobalModel) {
            // The list is drawn and changed together: the new molecule
            // shows as the current one does.
            MoleculeStoreDisplaySettings(source);
            // The order matters: the source's settings are stored just above so that the block is
            // up to date, then copied, and they take effect on the new molecule only through the
            // call below.
            std::memcpy(molecule->displaySettings, source->displaySettings, sizeof molecule->displaySettings);
            MoleculeApplyDisplaySettings(molecule);
        }
        if (list->globalFlags & kListGlobalSurf)
            if (auto copy = OVGetIoHooks().copyResults) copy(source, molecule);
    }
    char* name = nextFreeListName(list, prefix);
    if (name) {
        list->reservedNames->insert(Folded(name));
        // The string passes to the molecule and is not freed here. The new member was appended
        // last, so its index is count - 1.
        MoleculeTakeName(molecule, name);
        (*list->nameIndex)[name] = list->count - 1;
    }
    SetMainMoleculeProperties(molecule, Mpreferences.ExpertMode);
    SetScaleForMolecule(molecule, 0, initScale);
    // Its row was made with the molecule: it now shows the name and the
    // values of the copied settings.
    if (auto changed = OVGetIoHooks().memberChanged) changed(list, molecule);
    return molecule;
}

// Reads the text into the main structure and then brings bonds, geometry and properties into line
// with it. When reading fails, its status is returned and none of these steps is run.
int ReadMoleculeStructureText(_Molecule* molecule, const char* text) {
    if (!molecule || !molecule->main || !text) return -50;
    int hessian = 0;
    if (int status = ReadStructure(text, molecule->main, &hessian)) return status;
    noBondRotate(molecule);
    AdjustMolComputedGeomProperties(molecule);
    SetMainMoleculeProperties(molecule, Mpreferences.ExpertMode);
    return 0;
}

// The source's structure, set-up and (where they may still be wanted)
// surfaces copied into an empty molecule.
int copyMoleculeContents(_Molecule* source, _Molecule* copy) {
    // The structure travels as text, written from the source and read back, so the copy gets
    // records of its own and shares none. A copy that already has centres keeps them.
    if (copy->main && copy->main->centreCount == 0 && source->main) {
        OVString* text = nullptr;
        int status = SaveStructure(&text, source->main, 1);
        if (status == 0) status = ReadMoleculeStructureText(copy, text && text->buffer ? text->buffer : "");
        DisposeOVString(&text);
        if (status != 0) return status;
    }
    // The set-up is carried over only when compDataInvalid answers non-zero; surfaces also go
    // along when the source is marked with kEditSurfaces.
    const bool invalid = compDataInvalid(source) != 0;
    if (invalid) cloneCalcSetup(&source->calc, &copy->calc);
    if (invalid || (source->editFlags & kEditSurfaces))
        if (auto carry = OVGetIoHooks().copyResults) carry(source, copy);
    return 0;
}

// Adds a copy of source to list, which may be another list than its own. Returns -50 for missing
// arguments, -108 without a name, 1 when no member could be made, else the status of the failing
// step; *out is set only on success.
int cloneMolecule(_Molecule* source, _MoleculeList* list, _Molecule** out, int numbered) {
    if (out) *out = nullptr;
    if (!source || !list || !out) return -50;
    char* name = nullptr;
    if (numbered) {
        name = nextFreeListName(list, "M");
    } else {
        const char* wanted = source->name && *source->name ? source->name : "M";
        // The own name is kept when it is valid and free in the target list: "A" stays "A" in a
        // list that never had one, but becomes "A copy" within its own.
        name = ListNameIsTaken(list, wanted) || MoleculeNameProblem(wanted) ? MakeMoleculeCopyName(list, wanted)
                                                                            : strdup(wanted);
    }
    if (!name) return -108;
    _Molecule* copy = CreateMoleculeForList(list, list->pools);
    if (!copy) {
        free(name);
        return 1;
    }
    copy->docType = source->docType;
    // MoleculeSetName makes its own copy of the string, so this one is freed whether it succeeds
    // or not.
    int status = MoleculeSetName(copy, list, name);
    free(name);
    if (status == 0) status = copyMoleculeContents(source, copy);
    if (status != 0) {
        // The half-made copy is already a member, so it must leave through the list, which also
        // disposes its document. Its name stays reserved.
        DeleteListMolecule(copy, list, 1);
        return status;
    }
    if (source->view && source->view->record && copy->view && copy->view->record) {
        copy->view->record->scale = source->view->record->scale;
        std::memcpy(copy->view->record->rotation, source->view->record->rotation, sizeof copy->view->record->rotation);
    }
    // Replaces whatever the steps above left in the flag: the copy of a saved molecule counts as
    // saved, that of a changed one as changed.
    if (source->doc && copy->doc) copy->doc->dirty = source->doc->dirty;
    // The name's popup item and the slider's maximum follow through the
    // list's news (the copy was added and named).
    if (auto changed = OVGetIoHooks().memberChanged) changed(list, copy);
    *out = copy;
    return 0;
}

// Only appends to the deleted array. The molecule stays in the member array until the caller takes
// it out, as DeleteListMolecule does next.
int ListMoveMoleculetoDeletedArea(_Molecule* molecule, _MoleculeList* list) {
    if (!molecule || !list) return -1;
    if (Grow(&list->deleted, list->deletedCount, &list->deletedCapacity)) return -108;
    list->deleted[list->deletedCount++] = molecule;
    return 0;
}

// Takes a member out of the list. With dispose set, its document and everything it owns goes too;
// without, it moves to the deleted area, from which ListRecoverMolecule can bring it back. Its
// name stays reserved in both cases.
int DeleteListMolecule(_Molecule* molecule, _MoleculeList* list, int dispose) {
    if (!list || !molecule) return -1;
    // Called first, while the molecule still has its place in the list and its document.
    if (auto leaving = OVGetIoHooks().memberLeaving) leaving(list, molecule);
    // The member's place: its name's index entry when that is current, else
    // a scan from the end, where deletions usually happen.
    int index = -1;
    auto entry = molecule->name ? list->nameIndex->find(molecule->name) : list->nameIndex->end();
    // The entry is trusted only if the molecule at that position is this very one; after earlier
    // deletions it may point one or more places too far.
    if (entry != list->nameIndex->end() && entry->second < list->count && list->molecules[entry->second] == molecule)
        index = entry->second;
    for (int32_t i = list->count - 1; index < 0 && i >= 0; --i)
        if (list->molecules[i] == molecule) index = i;
    // Done before the removal: when the deleted array cannot grow, the molecule is still a member
    // and the list is unchanged.
    if (!dispose)
        if (int status = ListMoveMoleculetoDeletedArea(molecule, list)) return status;
    if (index >= 0) {
        // Entries of later members are one too high now: FindListMolecule
        // checks every hit and rebuilds the index when one has moved.
        if (entry != list->nameIndex->end() && entry->second == index) list->nameIndex->erase(entry);
        RemoveAt(list->molecules, &list->count, index);
    }
    // Deleting the last of 5 with current 4 makes it 3, and emptying the list makes it -1. An
    // index still in range is kept, so after deleting the current member the one behind it is
    // current.
    if (list->current >= list->count) list->current = list->count - 1;
    int status = 0;
    if (dispose && molecule->doc) {
        _DocInfo* doc = molecule->doc;
        status = int(DisposeDocument(&doc));
    }
    TellListNews(list, kListMembersChanged);
    return status;
}

// Appends the molecule at the end, not at its former place, and does nothing if it is already a
// member. It leaves the deleted array only after it was added, so without memory it can still be
// recovered later.
void ListRecoverMolecule(_MoleculeList* list, _Molecule* molecule) {
    if (!list || !molecule || GetListIndexForMolecule(list, molecule) >= 0) return;
    if (addMoleculeToList(molecule, list) != 0) return;
    for (int32_t i = 0; i < list->deletedCount; ++i)
        if (list->deleted[i] == molecule) {
            RemoveAt(list->deleted, &list->deletedCount, i);
            break;
        }
}

// Disposes the deleted members for good, from the end, and removes the files of those that are not
// read-only. It stops at the first disposal that fails and returns its status, with that entry and
// the earlier ones still in the array.
int PurgeListDeletedArea(_MoleculeList* list) {
    if (!list) return 0;
    while (list->deletedCount > 0) {
        _Molecule* m = list->deleted[list->deletedCount - 1];
        _DocInfo* doc = m ? m->doc : nullptr;
        char path[4096] = "";
        // The path must be fetched while the document exists, because its file reference is gone
        // after the disposal.
        bool remove = doc && doc->readOnly == 0 && doc->file &&
                      FSRefMakePath(doc->file, reinterpret_cast<UInt8*>(path), sizeof path) == noErr;
        if (doc)
            if (OSStatus s = DisposeDocument(&doc)) return int(s);
        // Reached only after a successful disposal, so a document that could not be closed keeps
        // its file.
        if (remove) unlink(path);
        list->deleted[--list->deletedCount] = nullptr;
    }
    return 0;
}

// Keeps the name twice, as a C string and as a CFString. The text must not be list->name itself,
// which is freed first. Null clears both; text that is not valid UTF-8 gives no CFString.
void MoleculeListCopyName(_MoleculeList* list, const char* text) {
    if (!list) return;
    free(list->name);
    list->name = nullptr;
    if (list->nameString) CFRelease(list->nameString);
    list->nameString = nullptr;
    if (!text) return;
    list->name = strdup(text);
    list->nameString = CFStringCreateWithCString(nullptr, text, kCFStringEncodingUTF8);
}

// Returns a constant message that must not be freed, or null for a usable name. It checks the form
// only; whether the name is taken is left to ListNameIsTaken and MoleculeNameRefusal.
const char* MoleculeNameProblem(const char* name) {
    if (!name || !*name) return "Molecule names cannot be blank. Please supply a non-blank name.";
    // Counted in bytes, not characters: 254 bytes pass, and an accented letter in UTF-8 takes two
    // or more of them.
    if (strlen(name) >= 255) return "This name is too long (Names must be less than 255 characters).";
    // Read as unsigned, so the bytes of UTF-8 letters, all 128 or higher, are not mistaken for
    // control characters.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p)
        if (*p < 32 || *p == 127) return "Control characters are not allowed in molecule names.";
    // The name becomes part of a file path, where a slash would begin a new folder.
    if (strchr(name, '/')) return "Slashes are not allowed in molecule names.";
    return nullptr;
}

// Ignores case and also answers 1 for a member's own present name, so callers that rename must
// allow for that with isOwnName.
int ListNameIsTaken(_MoleculeList* list, const char* name) {
    if (!list || !name) return 0;
    return list->reservedNames->count(Folded(name)) ? 1 : 0;
}

namespace {

// Another case of the molecule's own name (or the name itself).
bool isOwnName(const _Molecule* molecule, const char* name) {
    return molecule && molecule->name && strcasecmp(molecule->name, name) == 0;
}

// Leaves out one molecule by its address, so that the molecule being renamed does not collide with
// itself.
bool holdsName(_Molecule* const* molecules, int32_t count, const _Molecule* except, const char* name) {
    for (int32_t i = 0; i < count; ++i)
        if (molecules[i] && molecules[i] != except && molecules[i]->name && strcasecmp(molecules[i]->name, name) == 0)
            return true;
    return false;
}

std::string filePath(const FSRef* file) {
    UInt8 path[4096];
    if (!file || FSRefMakePath(file, path, sizeof path) != noErr) return std::string();
    return reinterpret_cast<const char*>(path);
}

// A saved package (no temporary folder) holds "<name>.omol" that is not the
// molecule's own file.
bool packageFileHoldsName(const _MoleculeList* list, const _Molecule* molecule, const char* name) {
    // A list that was never saved, or whose members stand in a temporary folder, has no package
    // files to collide with.
    if (list->temporaryFolder || !list->document || !list->document->file) return false;
    const std::string folder = filePath(list->folder);
    const std::string own = molecule->doc ? filePath(molecule->doc->file) : std::string();
    if (folder.empty() || own.empty()) return false;
    const std::string candidate = folder + "/" + name + ".omol";
    struct stat status;
    // lstat also finds a symbolic link whose target is missing, which takes up the name just the
    // same.
    return lstat(candidate.c_str(), &status) == 0 && candidate != own;
}

std::string withName(const char* format, const char* name) {
    std::string text(format);
    // The format must contain "%s", or replace throws because find gives no position. The name is
    // inserted as plain text, so a percent sign in it has no effect.
    text.replace(text.find("%s"), 2, name);
    return text;
}

}  // namespace

// Gives the message for a refused name, or an empty string when it may be used. The tests go from
// the particular to the general, so that the message tells the actual reason.
std::string MoleculeNameRefusal(_MoleculeList* list, const _Molecule* molecule, const char* name) {
    if (const char* problem = MoleculeNameProblem(name)) return problem;
    if (!list || isOwnName(molecule, name)) return std::string();
    const char* taken = "The name \"%s\" is already taken. Please use a different name.";
    if (holdsName(list->molecules, list->count, molecule, name)) return withName(taken, name);
    // Must come before the test of the reserved names: those include the names of deleted members,
    // which would then get the general message.
    if (holdsName(list->deleted, list->deletedCount, molecule, name))
        return withName("The name \"%s\" is reserved by a deleted molecule. Please use a different name.", name);
    // Every name the list once handed out stays reserved.
    if (ListNameIsTaken(list, name)) return withName(taken, name);
    if (molecule && packageFileHoldsName(list, molecule, name))
        return withName("The name \"%s\" is in use by a file in the molecule list package. Please use a different name.",
                        name);
    return std::string();
}

// Gives the molecule a copy of name and keeps index, reserved names and labels in step. Returns
// -50, -48 for a taken name or -108, in each case with nothing changed. The old name stays
// reserved: once "A" has become "B", it cannot be set back to "A".
int MoleculeSetName(_Molecule* molecule, _MoleculeList* list, const char* name) {
    if (!molecule || MoleculeNameProblem(name)) return -50;
    // Changing only the case is allowed: "abc" may become "ABC", although its folded form is
    // already reserved.
    if (list && ListNameIsTaken(list, name) && !isOwnName(molecule, name)) return -48;
    char* copy = strdup(name);
    if (!copy) return -108;
    char* old = molecule->name;  // freed once the sheet has followed
    if (list && old) {
        auto entry = list->nameIndex->find(old);
        // The entry is removed only if it leads to this molecule; it may belong to another member
        // of the same name.
        if (entry != list->nameIndex->end() && entry->second < list->count && list->molecules[entry->second] == molecule)
            list->nameIndex->erase(entry);
    }
    molecule->name = nullptr;  // `old` is freed below, once the sheet has followed
    MoleculeTakeName(molecule, copy);
    if (list) {
        list->reservedNames->insert(Folded(name));
        reserveLabel(&list->labels, name);
        // The newest member is the usual one (a list being opened).
        int32_t index = list->count > 0 && list->molecules[list->count - 1] == molecule
                            ? list->count - 1
                            : GetListIndexForMolecule(list, molecule);
        if (index >= 0) list->nameIndex->emplace(name, index);
        TellListNews(list, kListMembersChanged);
        // The hook gets the old name as well, which is null when the molecule had none. It is
        // valid only during the call.
        if (auto renamed = OVGetIoHooks().memberRenamed) renamed(list, molecule, old);
    }
    // Freed last also because name may be the molecule's own old string, which is still read
    // above.
    free(old);
    return 0;
}

namespace {

// The folder that holds the members' own folders: the list's temporary
// folder, else its package.
std::string memberFolderPath(const _MoleculeList* list) {
    const FSRef* folder = list->temporaryFolder ? list->temporaryFolder : list->folder;
    UInt8 path[4096];
    if (!folder || FSRefMakePath(folder, path, sizeof path) != noErr) return std::string();
    return reinterpret_cast<const char*>(path);
}

// A name a new member may take: a valid name not taken in the list (any
// case, deleted members included) and not the name of an item in the
// members' folder, whose data would otherwise be taken for its own.
bool freeMemberName(_MoleculeList* list, const std::string& folder, const std::string& name) {
    if (MoleculeNameProblem(name.c_str()) || ListNameIsTaken(list, name.c_str())) return false;
    struct stat status;
    // Without a folder there is nothing to collide with. lstat makes a broken link count as an
    // item too.
    return folder.empty() || lstat((folder + "/" + name).c_str(), &status) != 0;
}

// The base and first number of a derived name: "A" gives "A" and 0 ("A
// copy"); "A copy" gives "A" and 1; "A copy 7" gives "A" and 8; "A copyX"
// is a base of its own.
std::string copyNameBase(const char* name, long* number) {
    std::string base = name ? name : "";
    *number = 0;
    // The first " copy" counts, so "A copy 2 copy" is cut after "A" and goes on with 3, rather
    // than growing one more " copy" each time.
    const size_t at = base.find(" copy");
    if (at == std::string::npos) return base;
    const char* rest = base.c_str() + at + 5;
    if (*rest == '\0') {
        *number = 1;
    } else {
        const char* digits = rest;
        while (*digits == ' ' || *digits == '\t') ++digits;
        // Without a digit the word only begins like a copy mark, as in "A copyist"; the whole name
        // is then the base and the number is still 0.
        if (!std::isdigit(static_cast<unsigned char>(*digits))) return base;
        *number = std::strtol(digits, nullptr, 10);
        // Limiting before the increment keeps the sum from overflowing, even when strtol returned
        // its largest value. The result, kMaxCopyNumber + 1, makes MakeMoleculeCopyName skip its
        // loop and fall back to "M".
        if (*number >= kMaxCopyNumber) *number = kMaxCopyNumber;
        ++*number;
    }
    base.resize(at);
    return base;
}

}  // namespace

// Returns a new string that the caller frees, or null. The name is found but not reserved; that
// happens when MoleculeSetName gives it to a member.
char* MakeMoleculeCopyName(_MoleculeList* list, const char* name) {
    if (!list) return nullptr;
    const std::string folder = memberFolderPath(list);
    long number = 0;
    const std::string base = copyNameBase(name, &number);
    // "A" tries "A copy", "A copy 1", "A copy 2" and so on, while "A copy 7" begins at "A copy 8".
    for (; number <= kMaxCopyNumber; ++number) {
        const std::string candidate = number == 0 ? base + " copy" : base + " copy " + std::to_string(number);
        if (freeMemberName(list, folder, candidate)) return strdup(candidate.c_str());
    }
    // Given up: "M" and the next free number.
    for (;;) {
        char* label = nextFreeListName(list, "M");
        // A null label ends the search and is returned as the failure. A label that clashes with
        // an item in the members' folder is freed and the next one tried.
        if (!label || freeMemberName(list, folder, label)) return label;
        free(label);
    }
}

// Finds a member by its exact name, case included. A name missing from the index gives null
// without a scan, so every code path that names a member must also enter the name there.
_Molecule* FindListMolecule(_MoleculeList* list, const char* name) {
    if (!list || !name || !list->nameIndex) return nullptr;
    auto found = list->nameIndex->find(name);
    if (found == list->nameIndex->end()) return nullptr;
    int32_t i = found->second;
    // The stored position may be out of range or hold another member after a deletion, so both
    // range and name are checked before the hit is used.
    if (i >= 0 && i < list->count && list->molecules[i]->name && strcmp(list->molecules[i]->name, name) == 0)
        return list->molecules[i];
    RebuildListNameIndex(list);  // the index fell behind a reorder
    found = list->nameIndex->find(name);
    return found == list->nameIndex->end() ? nullptr : list->molecules[found->second];
}

void RebuildListNameIndex(_MoleculeList* list) {
    if (!list || !list->nameIndex) return;
    // The walk goes from the end and overwrites: with members "A", "B", "A", the name "A" first
    // gets 2 and finally 0.
    list->nameIndex->clear();
    // The first molecule of a name wins.
    for (int32_t i = list->count - 1; i >= 0; --i)
        if (list->molecules[i]->name) (*list->nameIndex)[list->molecules[i]->name] = i;
}

void SetListDocDirtyAll(_DocInfo* doc) {
    _MoleculeList* list = ListOfDocument(doc);
    if (!list) return;
    doc->dirty = 1;
    for (int32_t i = 0; i < list->count; ++i)
        if (list->molecules[i]->doc) list->molecules[i]->doc->dirty = 1;
}

// True when the list's own document or that of at least one member is marked; a document that
// holds no list answers 0.
int IsAnyListObjectDirty(_DocInfo* doc) {
    _MoleculeList* list = ListOfDocument(doc);
    if (!list) return 0;
    if (doc->dirty) return 1;
    for (int32_t i = 0; i < list->count; ++i)
        if (list->molecules[i]->doc && list->molecules[i]->doc->dirty) return 1;
    return 0;
}

// A member without a document counts as writable. An empty list answers 1, as no member speaks
// against it.
int AllListObjectsReadOnly(_DocInfo* doc) {
    _MoleculeList* list = ListOfDocument(doc);
    if (!list) return 0;
    for (int32_t i = 0; i < list->count; ++i)
        if (!list->molecules[i]->doc || list->molecules[i]->doc->readOnly == 0) return 0;
    return 1;
}

// Answers 1 as soon as there is nothing to lose: no list, no members, or only members whose main
// structure is missing or has no centres.
int ListHasNoStructure(_DocInfo* doc) {
    _MoleculeList* list = ListOfDocument(doc);
    if (!list) return 1;
    for (int32_t i = 0; i < list->count; ++i)
        if (list->molecules[i]->main && list->molecules[i]->main->centreCount > 0) return 0;
    return 1;
}

// Switches between showing several members and only the current one. Returns -1 without a list, -3
// for an empty one and -2 when its first slot is empty. A list of one cannot be switched on, yet
// its document is still marked dirty.
int ToggleMultiple(_MoleculeList* list) {
    if (!list) return -1;
    if (list->count == 0) return -3;
    if (!list->molecules[0]) return -2;
    _Molecule* current = list->current >= 0 && list->current < list->count ? list->molecules[list->current] : nullptr;
    if (!list->multiple && list->count > 1) {
        list->multiple = 1;
        list->animate = 0;
        // Only the current member is flagged here; the others keep the flag they had.
        if (current) current->multipleDisplay = 1;
    } else if (list->multiple) {
        list->multiple = 0;
        // Only the current molecule stays shown.
        for (int32_t i = 0; i < list->count; ++i) {
            list->molecules[i]->multipleDisplay = 0;
            // Hides all views but the current one, whose shown flag is left as it is.
            if (list->molecules[i]->view && i != list->current) list->molecules[i]->view->shown = 0;
        }
    }
    if (list->document) list->document->dirty = 1;
    if (current) OVModelDrawAgain(current);
    return 0;
}

// Brings the multiple state and the shown views into line with the members' multipleDisplay flags.
// Two or more flags switch the list on; fewer never switch it off.
void ApplyMultipleDisplayFlags(_MoleculeList* list) {
    if (!list) return;
    int32_t flagged = 0;
    for (int32_t i = 0; i < list->count; ++i) flagged += list->molecules[i]->multipleDisplay != 0;
    if (flagged >= 2) list->multiple = 1;
    for (int32_t i = 0; i < list->count; ++i) {
        _Molecule* m = list->molecules[i];
        // In a list that is not multiple a single flag has no meaning and is cleared, so that it
        // cannot count when the flags are next added up.
        if (!list->multiple) m->multipleDisplay = 0;
        else if (m->multipleDisplay && m->view) m->view->shown = 1;
    }
}

void ToggleCoupled(_MoleculeList* list) {
    if (!list) return;
    if (list->document) list->document->dirty = 1;
    list->coupled = !list->coupled;
}

// Appends a cell with its own copies of both strings, which FreeListCells releases. Empty and null
// text are both stored as null, so readers must test for it. Returns -108, with the cells
// unchanged, when the array cannot grow.
int AddListCell(ListCells* cells, const char* name, const char* rule) {
    // Also true for a fresh ListCells with 0 of 0, where realloc of null makes the first block.
    // The capacity runs 8, 16, 32.
    if (cells->count == cells->capacity) {
        int32_t next = cells->capacity ? cells->capacity * 2 : 8;
        ListCell* grown = static_cast<ListCell*>(realloc(cells->cells, sizeof(ListCell) * size_t(next)));
        if (!grown) return -108;
        cells->cells = grown;
        cells->capacity = next;
    }
    ListCell& cell = cells->cells[cells->count];
    cell.name = name && *name ? strdup(name) : nullptr;
    cell.rule = rule && *rule ? strdup(rule) : nullptr;
    ++cells->count;
    return 0;
}

// Frees both strings of each cell, then the array, and resets the record, so it can be filled
// again or freed a second time.
void FreeListCells(ListCells* cells) {
    for (int32_t i = 0; i < cells->count; ++i) {
        free(cells->cells[i].name);
        free(cells->cells[i].rule);
    }
    free(cells->cells);
    *cells = ListCells{nullptr, 0, 0};
}
