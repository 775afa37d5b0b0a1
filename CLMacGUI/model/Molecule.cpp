// Molecules: initialisation, fragments, freeing, energies and folds.
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/MoleculeName.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/cf/CFBase.h"
#include "CLMacGUI/model/CachedCells.h"
#include "CLMacGUI/model/DocumentRecords.h"
#include "CLMacGUI/model/EntityPools.h"
#include "CLMacGUI/model/ModelHooks.h"
#include "CLMacGUI/model/MoleculeSerial.h"
#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/model/Preferences.h"
#include "CLMacGUI/model/ReactionArrows.h"
#include "CLMacGUI/model/Residues.h"
#include "CLMacGUI/model/Undo.h"
#include "CLMacGUI/model/VectorMath.h"

namespace {

// Builds a molecule record, rebuilds it and tears it down, and keeps the energy and fold lists
// that hang from it. Set-up prepares record pools, an empty main structure and one empty fragment;
// verifyFragments later replaces the fragments with connected components whose arrays point at the
// main structure's own atoms and bonds. Freeing drops the fragments first, then what the atoms own
// while their records are still readable, and the pools after that. recycleMolecule runs freeing
// and set-up in one call, with the centre pool, link pool and label register held aside. Serials
// live outside the records, in a locked table keyed by record address.
constexpr uint32_t kInitialDisplayFlags = 0x80000;
constexpr int32_t kMovingStep = 10;

// The ribbon word is not among the copied settings, so fragments made from this start with
// makeFragment's default whatever the main structure shows.
StructureDisplay displayOf(const _Structure* structure) {
    return {structure->model, structure->labels, structure->hydrogens, structure->displayFlags,
            structure->hBondDisplay};
}

// Zeroing first clears the show word and the highlights, so neither box is drawn; the corners then
// span -1 to 1 on each axis, which gives a box of non-zero size.
void resetDisplayBoxes(_Molecule* molecule) {
    for (int b = 0; b < 2; ++b) {
        std::memset(&molecule->boxes[b], 0, sizeof molecule->boxes[b]);
        for (int i = 0; i < 3; ++i) {
            molecule->boxes[b].minimum[i] = -1;
            molecule->boxes[b].maximum[i] = 1;
        }
    }
}

// Frees the pointer array alone. The records it lists stay in their pool, so anything they own has
// to be freed before this call, while the array can still be walked.
template <typename T>
void freeArray(T*** array, int32_t* count, int32_t* capacity) {
    std::free(*array);
    *array = nullptr;
    *count = 0;
    if (capacity) *capacity = 0;
}

// killPools leaves the free head to its caller. Without the reset, the next takeRecord would hand
// out a record inside a freed block.
void killPool(RecordPool* pool) {
    killPools(&pool->table, &pool->capacity);
    pool->freeHead = nullptr;
    pool->live = pool->highWater = 0;
}

// Walks one connected component depth first from `start`, in the order a
// recursive walk would take, with an explicit stack so that long chains
// cannot exhaust the call stack. The component's atoms and bonds are
// appended to `centres` and `links`.
void collectComponent(_Center* start, _Structure* fragment, std::vector<_Center*>& centres,
                      std::vector<_Link*>& links) {
    // nextLink is where the atom's walk resumes: when a neighbour's frame is popped, its parent
    // goes on with the following link instead of starting over.
    struct Frame {
        _Center* centre;
        int32_t nextLink;
    };
    std::vector<Frame> stack;
    // An atom is marked when it is pushed, not when it is popped, so one that can be reached by
    // two routes is stacked and collected once.
    auto visit = [&](_Center* centre) {
        centre->visit = 1;
        centre->fragment = fragment;
        centres.push_back(centre);
        stack.push_back({centre, 0});
    };
    visit(start);
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.nextLink >= top.centre->linkCount) {
            stack.pop_back();
            continue;
        }
        // The position advances before visit can run, because a push may reallocate the stack and
        // leave `top` dangling; `top` is not used after that call.
        _Link* link = top.centre->links[top.nextLink++];
        // A bond is listed by both of its atoms, and the mark lets it through once. In a triangle
        // A-B-C the walk takes AB, then BC, then CA; at CA the other end A is already visited, so
        // the ring's closing bond is collected without a new atom: 3 atoms, 3 bonds.
        if (!link || link->mark) continue;
        link->mark = 1;
        links.push_back(link);
        _Center* other = (link->a == top.centre) ? link->b : link->a;
        if (other && !other->visit) visit(other);
    }
}

// Gives `fragment` arrays of exactly the collected atoms and bonds. 0 or -108.
int fillFragment(_Structure* fragment, const std::vector<_Center*>& centres, const std::vector<_Link*>& links) {
    // An empty vector skips the allocation and leaves the pointer null, since malloc(0) may return
    // null and would be taken for a failure.
    if (!centres.empty()) {
        fragment->centres = static_cast<_Center**>(std::malloc(centres.size() * sizeof(_Center*)));
        if (!fragment->centres) return -108;
        std::memcpy(fragment->centres, centres.data(), centres.size() * sizeof(_Center*));
    }
    if (!links.empty()) {
        fragment->links = static_cast<_Link**>(std::malloc(links.size() * sizeof(_Link*)));
        // The atom array made above stays with the fragment on this return; the caller's
        // freeFragmentData releases it.
        if (!fragment->links) return -108;
        std::memcpy(fragment->links, links.data(), links.size() * sizeof(_Link*));
    }
    // The counts are set once both arrays exist, so a fragment that failed halfway never claims
    // entries it does not have.
    fragment->centreCount = int32_t(centres.size());
    fragment->linkCount = int32_t(links.size());
    return 0;
}

// Frees the structures and their arrays, never the atoms and bonds, which belong to the pools. The
// walk stops at the main structure's address, so call it while `main` is still valid.
void freeFragmentList(_Molecule* molecule) {
    _Structure* fragment = molecule->fragments;
    while (fragment && fragment != molecule->main) {
        _Structure* next = fragment->next;
        freeFragmentData(fragment);
        std::free(fragment);
        fragment = next;
    }
    molecule->fragments = nullptr;
    molecule->fragmentCount = 0;
}

}  // namespace

// ============================================================ structures

namespace {

// Links `structure` into the fragment list after `previous` (at the head when
// null) and keeps room for it in the null-terminated moving list.
void linkFragment(_Molecule* molecule, _Structure* previous, _Structure* structure) {
    // `slot` is whichever pointer will lead to the new structure, so insertion at the head and in
    // the middle share the code below. Its old value has to be saved in `next` before it is
    // overwritten.
    _Structure*& slot = previous ? previous->next : molecule->fragments;
    structure->next = slot;
    if (slot) slot->previous = structure;
    slot = structure;
    structure->previous = previous;
    ++molecule->fragmentCount;
    // The extra slot is for the terminating null. From capacity 0 the first fragment gives max(10,
    // 2) = 10 slots; the tenth needs 11 and gives max(20, 16) = 20; the twentieth gives max(30,
    // 31) = 31.
    if (molecule->movingCapacity < molecule->fragmentCount + 1) {
        // Grows by half at least, so that thousands of pieces (waters, ions)
        // do not reallocate the list for every tenth one.
        int32_t slots = std::max(molecule->movingCapacity + kMovingStep, molecule->fragmentCount * 3 / 2 + 1);
        // The old entries are dropped, not copied, so setMovingFragment has to fill the list after
        // fragments are linked. A failed allocation leaves capacity 0, which that method checks.
        std::free(molecule->moving);
        molecule->moving = static_cast<_Structure**>(std::calloc(slots, sizeof(_Structure*)));
        molecule->movingCapacity = molecule->moving ? slots : 0;
    }
}

// The structure comes back unlinked and belongs to the caller until linkFragment takes it; its
// arrays, counts and neighbours are zero from calloc.
_Structure* makeFragment(_Molecule* molecule, const StructureDisplay* display) {
    _Structure* structure = static_cast<_Structure*>(std::calloc(1, sizeof(_Structure)));
    if (!structure) return nullptr;
    structure->model = display->model;
    structure->labels = display->labels;
    structure->hydrogens = display->hydrogens;
    structure->displayFlags = display->displayFlags;
    structure->ribbonWord = kRibbonByResidue;
    structure->hBondDisplay = display->hBondDisplay;
    // Starts as not moving; setMovingFragment later gives the chosen structure 0.
    structure->moving = 3;
    structure->molecule = molecule;
    return structure;
}

}  // namespace

// ======================================================= display settings

namespace {

// Words of the display-settings block.
enum DisplayWord { kStoredWord, kModelWord, kLabelsWord, kHydrogensWord, kFlagsWord, kRibbonWord, kHBondWord,
                   kLabelKindWord, kDisplayWords };
// Eight words take 32 of the 64 bytes. The enumerator order is the layout of the block, so a new
// word belongs just before kDisplayWords; inserting one earlier would shift the meaning of blocks
// already filled.
static_assert(kDisplayWords * 4 <= kMolDisplaySettingsSize, "the words fit the block");

// Shifting bytes out fixes the order whatever the host's own. Display flags of 0x80000 in word 4
// become bytes 16 to 19 as 00 00 08 00.
void putWord(uint8_t* block, int word, uint32_t value) {
    for (int i = 0; i < 4; ++i) block[word * 4 + i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t getWord(const uint8_t* block, int word) {
    uint32_t value = 0;
    // The cast comes before the shift because a byte promotes to signed int, where a high byte
    // moved up by 24 could reach the sign bit.
    for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(block[word * 4 + i]) << (8 * i);
    return value;
}

}  // namespace

void MoleculeStoreDisplaySettings(_Molecule* molecule) {
    if (!molecule || !molecule->main) return;
    uint8_t* block = molecule->displaySettings;
    const _Structure* s = molecule->main;
    std::memset(block, 0, kMolDisplaySettingsSize);
    // Distinguishes a filled block from the all-zero one of a cleared molecule, whose zeros would
    // otherwise be applied as real settings.
    putWord(block, kStoredWord, 1);
    putWord(block, kModelWord, static_cast<uint32_t>(s->model));
    putWord(block, kLabelsWord, static_cast<uint32_t>(s->labels));
    putWord(block, kHydrogensWord, static_cast<uint32_t>(s->hydrogens));
    putWord(block, kFlagsWord, s->displayFlags);
    putWord(block, kRibbonWord, s->ribbonWord);
    putWord(block, kHBondWord, static_cast<uint32_t>(s->hBondDisplay));
    putWord(block, kLabelKindWord, static_cast<uint32_t>(molecule->labelKind));
}

void MoleculeApplyDisplaySettings(_Molecule* molecule) {
    if (!molecule || !molecule->main) return;
    const uint8_t* block = molecule->displaySettings;
    if (getWord(block, kStoredWord) != 1) return;
    // Only the main structure takes the words. Existing fragments keep theirs until
    // verifyFragments makes new ones with the main structure's display words.
    _Structure* s = molecule->main;
    s->model = static_cast<int32_t>(getWord(block, kModelWord));
    s->labels = static_cast<int32_t>(getWord(block, kLabelsWord));
    s->hydrogens = static_cast<int32_t>(getWord(block, kHydrogensWord));
    s->displayFlags = getWord(block, kFlagsWord);
    s->ribbonWord = getWord(block, kRibbonWord);
    s->hBondDisplay = static_cast<int32_t>(getWord(block, kHBondWord));
    molecule->labelKind = static_cast<int32_t>(getWord(block, kLabelKindWord));
    s->changed = 1;
}

// With append 0 the structure stays out of the fragment list and the caller must store it, as
// set-up does for `main`. Appending walks to the tail each time, which is why verifyFragments
// links its pieces itself.
_Structure* newFragment(_Molecule* molecule, const StructureDisplay* display, int append) {
    _Structure* structure = makeFragment(molecule, display);
    if (!structure) return nullptr;
    if (append) {
        _Structure* last = molecule->fragments;
        while (last && last->next) last = last->next;
        linkFragment(molecule, last, structure);
    }
    return structure;
}

// The structure itself is not freed, since callers follow with std::free. Nulling the arrays and
// counts makes a repeated call do nothing further.
void freeFragmentData(_Structure* structure) {
    if (!structure) return;
    std::free(structure->centres);
    std::free(structure->links);
    structure->centres = nullptr;
    structure->links = nullptr;
    structure->centreCount = 0;
    structure->linkCount = 0;
    structure->molecule = nullptr;
}

void verifyFragments(_Molecule* molecule) {
    _Structure* main = molecule->main;
    if (!main) return;
    // collectComponent skips whatever is marked, so marks left by an earlier walk would drop atoms
    // and bonds from their component.
    for (int32_t i = 0; i < main->centreCount; ++i) main->centres[i]->visit = 0;
    for (int32_t i = 0; i < main->linkCount; ++i) main->links[i]->mark = 0;
    freeFragmentList(molecule);

    // Each component gets arrays of its own size, collected in scratch
    // vectors first: a structure of many small pieces neither allocates a
    // full-size pair of arrays per piece nor walks the list to append.
    StructureDisplay display = displayOf(main);
    std::vector<_Center*> centres;
    std::vector<_Link*> links;
    _Structure* last = nullptr;
    // The `!last` half gives one pass to a molecule without atoms, so it still ends with one empty
    // fragment. With atoms 0, 1, 2 and a single bond 0-2, pass 0 makes {0, 2}, pass 1 makes {1}
    // and pass 2 finds its atom visited.
    for (int32_t i = 0; i < main->centreCount || !last; ++i) {
        _Center* centre = i < main->centreCount ? main->centres[i] : nullptr;
        if (centre && centre->visit) continue;
        _Structure* fragment = makeFragment(molecule, &display);
        if (!fragment) return;
        centres.clear();
        links.clear();
        if (centre) collectComponent(centre, fragment, centres, links);
        if (fillFragment(fragment, centres, links)) {
            // Not linked yet, so no list would free it later.
            freeFragmentData(fragment);
            std::free(fragment);
            return;
        }
        linkFragment(molecule, last, fragment);
        last = fragment;
    }
    // The moving list could still name structures freed above; this points it back at the main
    // structure.
    setMovingFragment(molecule, nullptr);
}

// Exactly one structure ends with moving 0 and the others with 3. The main structure is set apart
// from the loop because it is not in the fragment list.
void setMovingFragment(_Molecule* molecule, _Structure* structure) {
    if (!molecule || !molecule->main) return;
    _Structure* moving = structure ? structure : molecule->main;
    molecule->main->moving = (moving == molecule->main) ? 0 : 3;
    for (_Structure* f = molecule->fragments; f; f = f->next) f->moving = (f == moving) ? 0 : 3;
    // One entry and its terminating null need two slots. Clearing the whole list first removes
    // earlier entries and leaves that null behind entry 0.
    if (molecule->movingCapacity >= 2) {
        std::memset(molecule->moving, 0, molecule->movingCapacity * sizeof(_Structure*));
        molecule->moving[0] = moving;
    }
}

// ============================================================= molecules

MoleculeDefaults SnapshotMoleculeDefaults() { return {NewMoleculeDisplayDefaults(), gDefaultCalcSetup, gMolLabelPrefs}; }

namespace {

// The serials of the live records (MoleculeSerial.h); the name-database
// threads set up molecules of their own, hence the lock.
struct SerialTable {
    std::mutex lock;
    // The key is an address, and a pool hands the same address out again, so it is the serial that
    // tells a new molecule from an earlier one in the same record.
    std::unordered_map<const _Molecule*, uint32_t> serials;
    // Incremented before use: the first serial is 1, and 0 is left to mean no serial.
    uint32_t last = 0;
};
SerialTable& Serials() {
    static SerialTable table;
    return table;
}

// A clearing set-up always gets a new number; a recycled molecule keeps the one it has. An address
// not yet in the table is inserted with 0 and so gets a number either way.
void giveSerial(const _Molecule* molecule, bool fresh) {
    SerialTable& t = Serials();
    std::lock_guard<std::mutex> hold(t.lock);
    uint32_t& serial = t.serials[molecule];
    if (fresh || serial == 0) serial = ++t.last;
}

void retireSerial(const _Molecule* molecule) {
    SerialTable& t = Serials();
    std::lock_guard<std::mutex> hold(t.lock);
    t.serials.erase(molecule);
}

}  // namespace

uint32_t MoleculeSerial(const _Molecule* molecule) {
    if (!molecule) return 0;
    SerialTable& t = Serials();
    std::lock_guard<std::mutex> hold(t.lock);
    // find, not the index operator, so that asking about an unknown record does not add an entry
    // for it.
    auto found = t.serials.find(molecule);
    return found != t.serials.end() ? found->second : 0;
}

int initMolecule(_Molecule* molecule, int clear) {
    MoleculeDefaults defaults = SnapshotMoleculeDefaults();
    return initMoleculeFrom(molecule, clear, &defaults);
}

namespace {

// initMoleculeFrom; a given label register (emptied) is taken over instead
// of making a new one.
int setUpMolecule(_Molecule* molecule, int clear, const MoleculeDefaults* defaults, FreeLabelList* labels) {
    StructureDisplay display = {defaults->display.model, defaults->display.labels, defaults->display.hydrogens,
                                kInitialDisplayFlags, 0};
    if (molecule) giveSerial(molecule, clear != 0);
    // Clearing overwrites pointers without freeing what they lead to. A record that has been in
    // use must go through freeMoleculeData first.
    if (clear) {
        std::memset(molecule, 0, sizeof *molecule);
        molecule->calc = defaults->calc;
        molecule->docType = kDocTypeMolecule;
        molecule->labelFont = defaults->labelFont;
        Ident(molecule->viewMatrix);
    }
    molecule->labelKind = 0;
    // A plain struct copy: the molecule takes over the register's memory, and the caller must not
    // free or use its own copy afterwards.
    if (labels) molecule->labels = *labels;
    else if (!addFreeLabelList(&molecule->labels, kMoleculeElementSlots)) return -108;
    // A section table already present is kept, but its keyword rows are set up again in either
    // case.
    if (!molecule->sections) {
        molecule->sections = static_cast<DocSectionTable*>(std::calloc(1, sizeof(DocSectionTable)));
        if (!molecule->sections) return -108;
    }
    initKeywordArrayPOSIX(molecule->sections->rows);

    // preparePool gives a table only to a pool without one, so recycled centre and link pools keep
    // their blocks here.
    RecordPool* pools[] = {&molecule->centrePool, &molecule->linkPool, &molecule->hLinkPool,
                           &molecule->constraintPool, &molecule->pointPool, &molecule->planePool};
    for (RecordPool* pool : pools)
        if (preparePool(pool)) return -108;
    if (AllocateCyclePools(molecule)) return -108;

    // `main` and the fragment list must be null by now, by clearing or by freeMoleculeData, or the
    // old structures would be lost. setMovingFragment comes last because it needs `main` and the
    // list slots that linking the first fragment allocates.
    molecule->main = newFragment(molecule, &display, 0);
    // On this and the other failures, what was already made stays attached to the molecule for
    // freeMoleculeData to release.
    if (!molecule->main) return -108;
    if (!newFragment(molecule, &display, 1)) return -108;
    setMovingFragment(molecule, nullptr);

    if (!molecule->surfaces) {
        molecule->surfaces = static_cast<MCsurface*>(std::calloc(1, sizeof(MCsurface)));
        if (!molecule->surfaces) {
            OVModelAlert(kAlertStopAlert, "Error allocating memory for MCsurface structure", nullptr, nullptr,
                         nullptr, nullptr, 6);
            return -108;
        }
    }
    // Needed even after clearing was skipped: a recycled molecule still carries the boxes, edit
    // flags and vibration state of its last use.
    initVibrationState(&molecule->vibration);
    resetDisplayBoxes(molecule);
    molecule->editFlags = 0;
    molecule->archive.flags = 0;
    return 0;
}

}  // namespace

int initMoleculeFrom(_Molecule* molecule, int clear, const MoleculeDefaults* defaults) {
    return setUpMolecule(molecule, clear, defaults, nullptr);
}

int recycleMolecule(_Molecule* molecule, const MoleculeDefaults* defaults) {
    if (!molecule) return 0;
    // Held aside while freeMoleculeData runs: it still reads the centre and
    // link records, which stay valid as their blocks are not freed.
    RecordPool centres = molecule->centrePool, links = molecule->linkPool;
    FreeLabelList labels = molecule->labels;
    // With empty pools and an empty register in their place, freeMoleculeData finds nothing of
    // these three to free.
    molecule->centrePool = RecordPool{};
    molecule->linkPool = RecordPool{};
    molecule->labels = FreeLabelList{};
    freeMoleculeData(molecule);
    // Must follow freeMoleculeData: recycling zeroes the atom records, and with them the only
    // pointers to their labels and link arrays.
    recyclePool(&centres, sizeof(_Center));
    recyclePool(&links, sizeof(_Link));
    // A register without buckets has nothing worth keeping; it is released, and set-up then makes
    // a new one.
    if (labels.buckets) resetFreeLabelList(&labels);
    else freeFreeLabelList(&labels);
    molecule->centrePool = centres;
    molecule->linkPool = links;
    // With clear 0, only the display part of `defaults` is used; the calculation set-up and label
    // font already in the record are not replaced.
    return setUpMolecule(molecule, 0, defaults, labels.buckets ? &labels : nullptr);
}

// The document type decides first: any type not listed gives 1 without a look at the edit flags.
int compDataInvalid(const _Molecule* molecule) {
    switch (molecule->docType) {
    case 0x4f6d6f6c:  // 'Omol'
    case 0x4f494e50:  // 'OINP'
    case 0x50437373:  // 'PCss'
    case 0x53706e74:  // 'Spnt'
        break;
    default: return 1;
    }
    return editsInvalidateResults(molecule);
}

// Constraint and frozen-atom edits count only while the set-up uses them. Flags 0x6 with constrain
// 0 and partial 1 pass over the constraint bit and return 1 for the frozen one; 0x18 (bonds and
// isotopes) returns 0.
int editsInvalidateResults(const _Molecule* molecule) {
    uint32_t flags = molecule->editFlags;
    if (flags & (kEditStructure | kEditVibrationFrame)) return 1;
    if ((flags & kEditConstraints) && molecule->calc.constrain) return 1;
    if ((flags & kEditFrozen) && molecule->calc.partial) return 1;
    return 0;
}

int propDataInvalid(const _Molecule* molecule) {
    // The conditional covers the whole `||`, so the raw flag value 0x80 comes back as 1.
    return (molecule->editFlags & kEditProperties) || compDataInvalid(molecule) ? 1 : 0;
}

// The array must have kMolDocSections entries; it serves both the molecule's own cache and the one
// in each undo slot.
void freeMoleculeCachedDBData(OVString** cached) {
    for (int i = 0; i < kMolDocSections; ++i) DisposeOVString(&cached[i]);
}

void freeMoleculeData(_Molecule* molecule) {
    if (!molecule) return;
    // The mechanics and view hooks run first, while structures, atoms and bonds are all still in
    // place.
    OVModelReleaseMechanics(molecule);
    OVModelReleaseView(molecule);
    freeVibration(molecule);
    freeFragmentList(molecule);

    _Structure* main = molecule->main;
    if (main) {
        // The pools know nothing of memory owned by their records, so it is freed atom by atom
        // here. Going through the main structure reaches each atom once; fragments only repeat the
        // same pointers.
        for (int32_t i = 0; i < main->centreCount; ++i) {
            _Center* centre = main->centres[i];
            std::free(centre->links);
            std::free(centre->hLinks);
            std::free(centre->label);
            std::free(centre->displayLabel);
            std::free(centre->shortLabel);
            propDeleteAll(&centre->properties);
        }
    }
    // Rings own link arrays and bonds own ring arrays, so this comes before either pool is killed.
    DisposeAllCycles(molecule);
    killPool(&molecule->cyclePool);
    molecule->cycleCapacity = 0;
    if (main) {
        freeFragmentData(main);
        std::free(main);
        molecule->main = nullptr;
    }
    freeMoleculeCachedDBData(molecule->cachedSections);
    FreeCellTree(&molecule->cells);
    std::free(molecule->sections);
    molecule->sections = nullptr;
    std::free(molecule->moving);
    molecule->moving = nullptr;
    molecule->movingCapacity = 0;
    propDeleteAll(&molecule->properties);
    noBondRotate(molecule);

    // From here on, pointers to atoms and bonds dangle. The anchor and residue arrays below hold
    // such pointers and are freed without following them.
    killPool(&molecule->centrePool);
    killPool(&molecule->linkPool);
    molecule->centreCapacity = molecule->linkCapacity = 0;

    // The same order holds for the kinds below: memory owned by the records, then the array that
    // lists them, then the pool they live in. Reversed, the loop would read freed blocks.
    for (int32_t i = 0; i < molecule->constraintCount; ++i) std::free(molecule->constraints[i]->label);
    freeArray(&molecule->hLinks, &molecule->hLinkCount, &molecule->hLinkCapacity);
    killPool(&molecule->hLinkPool);
    freeArray(&molecule->constraints, &molecule->constraintCount, &molecule->constraintCapacity);
    killPool(&molecule->constraintPool);
    // Points and planes own their anchor arrays.
    for (int32_t i = 0; i < molecule->pointCount; ++i) std::free(molecule->points[i]->anchors);
    freeArray(&molecule->points, &molecule->pointCount, &molecule->pointCapacity);
    killPool(&molecule->pointPool);
    for (int32_t i = 0; i < molecule->planeCount; ++i) std::free(molecule->planes[i]->anchors);
    freeArray(&molecule->planes, &molecule->planeCount, &molecule->planeCapacity);
    killPool(&molecule->planePool);

    for (int32_t i = 0; i < molecule->groupCount; ++i) {
        _ObjectGroup* group = molecule->groups[i];
        DisposeCenterGroup(&group->centres);
        std::free(group->secondArray);
        std::free(group->members);
        std::free(group->label);
        propDeleteAll(&group->properties);
    }
    freeArray(&molecule->groups, &molecule->groupCount, &molecule->groupCapacity);
    killPool(&molecule->groupPool);
    freeArray(&molecule->peptides, &molecule->peptideCount, &molecule->peptideCapacity);
    killPool(&molecule->peptidePool);
    freeArray(&molecule->nucleotides, &molecule->nucleotideCount, &molecule->nucleotideCapacity);
    killPool(&molecule->nucleotidePool);
    for (int32_t i = 0; i < molecule->residueCount; ++i) {
        std::free(molecule->residues[i]->name);
        std::free(molecule->residues[i]->centres);
    }
    freeArray(&molecule->residues, &molecule->residueCount, &molecule->residueCapacity);
    killPool(&molecule->residuePool);

    // Chains are not pooled, so each is freed on its own.
    for (int32_t i = 0; i < molecule->chainCount; ++i) std::free(molecule->chains[i]);
    freeArray(&molecule->chains, &molecule->chainCount, &molecule->chainCapacity);

    // Runs before the MCsurface record is freed further down.
    OVModelReleaseResults(molecule, kReleaseSurfaces);
    freeEnergy(molecule);
    freeFoldList(molecule);
    freeTransitionList(molecule);

    if (molecule->surfaces) std::free(molecule->surfaces->workFolder);
    std::free(molecule->surfaces);
    molecule->surfaces = nullptr;
    // CFRelease must not be given null, unlike std::free.
    if (molecule->windowTitle) CFRelease(molecule->windowTitle);
    molecule->windowTitle = nullptr;
    for (OVString*& name : molecule->nameDB.names) DisposeOVString(&name);
    freePropArchiveBuffers(&molecule->archive);
    freeFreeLabelList(&molecule->labels);
}

void freeMolecule(_Molecule* molecule, MolEntityPools* pools) {
    if (!molecule || !pools) return;
    int32_t count = pools->moleculeCount;
    bool pooled = pointerArrayRemove(pools->molecules, &count, molecule);
    // Dropped before the record can be reused, so a later molecule at this address does not
    // inherit the number.
    retireSerial(molecule);
    freeMoleculeData(molecule);
    // The Edit menu's Undo must not name a molecule that is gone.
    ClearUndo(kUndoStructure, reinterpret_cast<long>(molecule));
    // freeMoleculeData leaves the undo slots alone, so their texts and cached sections are
    // released here, before the record is zeroed.
    for (MolUndoSlot& slot : molecule->undo) {
        DisposeOVString(&slot.text);
        freeMoleculeCachedDBData(slot.cachedSections);
    }
    DisposeOVString(&molecule->tautomers.base);
    DisposePCStructuredStorage(&molecule->storage);
    // A null name releases both the C string and its CFString.
    MoleculeTakeName(molecule, nullptr);
    if (pooled) {
        returnRecord(&pools->moleculePool, molecule, sizeof(_Molecule));
        pools->moleculeCount = count;
    } else {
        // Not a record of these pools: freed, but never pushed on a stack
        // it does not belong to.
        std::memset(molecule, 0, sizeof *molecule);
    }
}

// Numeric settings of the destination stay as they were. Both sides are the same type, so each
// terminated text fits its field.
void cloneCalcSetup(const CalcSetup* source, CalcSetup* destination) {
    std::strcpy(destination->task, source->task);
    std::strcpy(destination->theory, source->theory);
    std::strcpy(destination->method, source->method);
    std::strcpy(destination->basis, source->basis);
    std::strcpy(destination->state, source->state);
    std::strcpy(destination->options, source->options);
    std::strcpy(destination->preStep, source->preStep);
    std::strcpy(destination->preOptMethod, source->preOptMethod);
    std::strcpy(destination->conformerMethod, source->conformerMethod);
}

// ============================================================== energies

_Energy* NewEnergy(_Molecule* molecule) {
    // The zeroed record matters: SetupEnergyUnits frees displayText before replacing it, so it
    // must start null.
    _Energy* record = static_cast<_Energy*>(std::calloc(1, sizeof(_Energy)));
    if (!record) return nullptr;
    // `tail` points at a pointer, so an empty list needs no separate case. Adding at the end keeps
    // the order GetMolEnergy relies on for "first" and "second".
    _Energy** tail = &molecule->energies;
    while (*tail) tail = &(*tail)->next;
    *tail = record;
    return record;
}

void freeEnergy(_Molecule* molecule) {
    _Energy* record = molecule->energies;
    while (record) {
        _Energy* next = record->next;
        std::free(record->displayText);
        std::free(record);
        record = next;
    }
    molecule->energies = nullptr;
}

// Records after the second are not considered. With a single record, kind 2 gives infinity while
// kind 0 falls back to the first, so callers must expect infinity before calculating with the
// result.
double GetMolEnergy(_Molecule* molecule, int kind) {
    _Energy* first = molecule->energies;
    _Energy* second = first ? first->next : nullptr;
    _Energy* wanted;
    if (kind == 1) wanted = first;
    else if (kind == 2) wanted = second;
    else wanted = second ? second : first;
    return wanted ? wanted->energy : HUGE_VAL;
}

const char* SetupEnergyUnits(const char* method, const char* basis, const char* label, _Energy* record) {
    // The tests below search this cut copy. "Molecular Mechanics" is 19 characters and fills the
    // 20-byte field exactly, so it is recognised only at the very start of `method`.
    std::snprintf(record->method, sizeof record->method, "%s", method ? method : "");
    std::snprintf(record->basis, sizeof record->basis, "%s", basis ? basis : "");
    std::snprintf(record->label, sizeof record->label, "%s", label ? label : "");
    // The energy must be set before the call. Only this local value is converted; the record keeps
    // hartree.
    double value = record->energy;
    const char* format = "%.6f %s ";
    if (std::strstr(record->method, "Molecular Mechanics")) {
        std::strcpy(record->units, "kJ/mol");
        value *= 2625.5;
        // Three significant digits: 0.01 hartree is 26.255 and prints as "26.3 kJ/mol ", while
        // 1234 kJ/mol prints as "1.23e+03 kJ/mol ".
        format = "%.3g %s ";
    } else if (std::strstr(record->method, "Semi-Empirical")) {
        std::strcpy(record->units, "kcal/mol");
        value *= 627.51;
    } else {
        std::strcpy(record->units, "au");
    }
    char text[80];
    std::snprintf(text, sizeof text, format, value, record->units);
    char* copy = strdup(text);
    // The new copy is made before the old text is freed, so when memory runs out the record still
    // holds, and returns, its previous text. The returned string belongs to the record and lasts
    // until the next call or freeEnergy.
    if (!copy) return record->displayText;
    std::free(record->displayText);
    record->displayText = copy;
    return copy;
}

// ================================================================= folds

void freeFold(_Molecule* molecule, _Fold* fold) {
    // A fold that is not in the list is freed all the same. The fold count on its bond or atom is
    // not changed.
    if (!molecule || !fold) return;
    for (_Fold** link = &molecule->folds; *link; link = &(*link)->next)
        if (*link == fold) {
            *link = fold->next;
            break;
        }
    std::free(fold);
}

// Each call removes the head, which the search finds at once, so emptying the list takes linear
// time.
void freeFoldList(_Molecule* molecule) {
    while (molecule->folds) freeFold(molecule, molecule->folds);
}

// Ownership of `name` passes in even when the molecule is null. It must come from malloc and must
// not be the molecule's current name, which is freed before the new one is stored.
void MoleculeTakeName(_Molecule* molecule, char* name) {
    if (!molecule) {
        std::free(name);
        return;
    }
    std::free(molecule->name);
    molecule->name = name;
    if (molecule->nameString) CFRelease(molecule->nameString);
    // The CFString holds its own copy of the text. Creation gives null for bytes that are not
    // valid UTF-8, so nameString can be null while `name` is set.
    molecule->nameString = name ? CFStringCreateWithCString(nullptr, name, kCFStringEncodingUTF8) : nullptr;
}
