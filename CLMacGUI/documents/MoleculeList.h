// Molecule lists: every set of molecules the application shows is a
// _MoleculeList, owned by a list document, taken from the list pool of a
// GL view's entity pools. A list owns its molecules (each with its own
// molecule view and 'Omol' document), the names it has handed out (every
// name stays reserved, deleted molecules' included, compared without
// regard to case), the deleted area from which molecules can come back,
// its spreadsheet rules and the state its sheet file keeps.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "CLMacGUI/model/FreeLabel.h"
#include "platform/cf/CFString.h"
#include "platform/files/Files.h"

struct _DocInfo;
struct _Molecule;
struct _MoleculeView;
struct _glx;
struct MolEntityPools;
struct OVString;

constexpr uint32_t kListGlobalCalc = 1, kListGlobalSurf = 2, kListGlobalModel = 4;
constexpr uint32_t kEncodingUTF8 = 0x08000100;

// One spreadsheet rule: a column title or a custom row (name and rule).
struct ListCell {
    char* name;  // owned; null for none
    char* rule;  // owned; null for none
};
struct ListCells {
    ListCell* cells;
    int32_t count;
    int32_t capacity;
};

struct CellGeometryRec {
    int32_t rowCount;
    int32_t columnCount;
    int32_t* rowHeights;    // owned
    int32_t* columnWidths;  // owned
};

struct NPlot;

struct _MoleculeList {
    void* poolLink;
    char* name;                 // owned
    CFStringRef nameString;     // owned
    int32_t current;            // -1 while the list is being opened
    int32_t count;
    int32_t capacity;
    _Molecule** molecules;
    int32_t deletedCount;
    int32_t deletedCapacity;
    _Molecule** deleted;
    _Molecule* vibrationSource;
    int32_t animate;
    int32_t direction;
    int32_t coupled;
    int32_t multiple;
    uint32_t globalFlags;
    FreeLabelList labels;
    ListCells columnCells;
    ListCells customRowCells;
    // Sheet-text blocks the io layer does not read, written back as read:
    // the regression until the list's sheet takes it (and gives it back
    // before each save), plot blocks when no plot reader is installed.
    OVString* carriedSheetBlocks;
    uint32_t encoding;
    int16_t sheetBounds[4];     // top, left, bottom, right
    int32_t sheetVisible;
    CellGeometryRec* cellGeometry;
    _DocInfo* document;
    NPlot** plots;              // owned plots, in order; grows by 25
    int32_t plotCount;
    int32_t plotCapacity;
    MolEntityPools* pools;      // the pools the list and its members come from
    FSRef* folder;              // owned copy
    FSRef* temporaryFolder;     // owned copy
    std::unordered_map<std::string, int32_t>* nameIndex;  // exact name -> molecule index
    std::unordered_set<std::string>* reservedNames;       // every name handed out, folded
};

// The list record: zeroed, coupled, global flags 7, its label register
// open, linked with doc both ways. 0 or -108.
int addMoleculeList(_MoleculeList** list, _DocInfo* doc, MolEntityPools* pools);
// Frees the list and every member (their documents disposed), returning
// the record to the pools. The last member disposal's status.
int disposeMoleculeList(_MoleculeList* list, MolEntityPools* pools);
// A new 'Olst' document with an empty list in the pools, linked both ways
// (its spreadsheet is made when first shown). 0, or the first failing
// status with nothing left behind.
int NewListDocument(_DocInfo** doc, _MoleculeList** list, MolEntityPools* pools);
int addMoleculeToList(_Molecule* molecule, _MoleculeList* list);
int GetListIndexForMolecule(const _MoleculeList* list, const _Molecule* molecule);
// The list's current molecule, the one its view shows (the first member
// while the list is being opened); null for an empty list or null.
_Molecule* ListCurrentMolecule(const _MoleculeList* list);
// A new molecule with its view and 'Omol' document, appended to the list;
// its view transform stands at the list's place (the translation of the
// current member's).
_Molecule* CreateMoleculeForList(_MoleculeList* list, MolEntityPools* pools);
// CreateMoleculeForList, the shared settings of the current molecule, and
// the next free name for prefix ("M" for null).
_Molecule* NewListMolecule(_MoleculeList* list, MolEntityPools* pools, const char* prefix);
// Reads a structure text (as SaveStructure writes it) into a molecule
// without atoms, and sets what a drawn molecule has: symmetry, bounds,
// labels and properties. 0, -50, or the structure text's status.
int ReadMoleculeStructureText(_Molecule* molecule, const char* text);
// Copies a molecule into the list as a new member (structure, and the
// set-up and surfaces where its computed data no longer fit the source's
// structure), named "M" and the next free number when numbered, else the
// source's name made unique. 0 with *out the copy; 1 when no member could
// be made, -108, or the structure text's status (nothing is left behind).
int cloneMolecule(_Molecule* source, _MoleculeList* list, _Molecule** out, int numbered);
// Takes a member out: disposed, or parked in the deleted area.
int DeleteListMolecule(_Molecule* molecule, _MoleculeList* list, int dispose);
int ListMoveMoleculetoDeletedArea(_Molecule* molecule, _MoleculeList* list);
void ListRecoverMolecule(_MoleculeList* list, _Molecule* molecule);
int PurgeListDeletedArea(_MoleculeList* list);

void MoleculeListCopyName(_MoleculeList* list, const char* text);

// Names. A name given by the user: non-empty, shorter than 255 bytes, no
// control characters and no '/'. 0, or the message of the refusal.
const char* MoleculeNameProblem(const char* name);
// 1 when the name is taken in the list (any case, deleted included).
int ListNameIsTaken(_MoleculeList* list, const char* name);
// Why a member (null: a new one) may not be renamed to a name the user
// typed: the message for the user, empty when the name is accepted. Another
// case of the member's own name is accepted; a name of another member,
// deleted or not (any case), one the list handed out before, or the file
// of another member in the saved package is refused.
std::string MoleculeNameRefusal(_MoleculeList* list, const _Molecule* molecule, const char* name);
// Sets a member's name and reserves it; the old one stays reserved. 0,
// -50 for a refused name, -48 when it is taken by another (another case of
// the member's own name is not).
int MoleculeSetName(_Molecule* molecule, _MoleculeList* list, const char* name);
// A name derived from another for a copy: "A" gives "A copy", then "A copy
// 1", "A copy 2", ...; "A copy" gives "A copy 1" and "A copy 7" "A copy 8".
// The first that is free in the list and names no item in its members'
// folder (temporary folder, else package); past number kMaxCopyNumber the
// next free "M<n>". A new string (the caller frees it), null without memory.
constexpr long kMaxCopyNumber = 100;
char* MakeMoleculeCopyName(_MoleculeList* list, const char* name);
// The member of that exact name (case counts), through the name index.
_Molecule* FindListMolecule(_MoleculeList* list, const char* name);
void RebuildListNameIndex(_MoleculeList* list);

// News of lists for the application (the status bar keeps a popup of the
// member names of each list of the main view): a list made, its members
// changed (added, removed, renamed or reordered), a list going away, and
// the list's current molecule chosen afresh (the main view shows it when it
// shows the list). Told through the io hooks' listNews entry; the listener
// may defer its work.
enum ListNews : int32_t { kListMade = 0, kListMembersChanged = 1, kListGone = 2, kListCurrentChanged = 3 };
void TellListNews(_MoleculeList* list, ListNews news);

// In a list shown together (multiple display): hides the molecule when
// another molecule of the list stays shown, and returns the view of the
// most recently focused such molecule; null (the molecule stays shown)
// when there is none.
_MoleculeView* HideListMolecule(_MoleculeList* list, _Molecule* molecule);

// Queries over the list document.
void SetListDocDirtyAll(_DocInfo* doc);
int IsAnyListObjectDirty(_DocInfo* doc);
int AllListObjectsReadOnly(_DocInfo* doc);
int ListHasNoStructure(_DocInfo* doc);
// Multiple mode on: the current molecule joins the molecules shown
// together; off: only the current one stays shown. The list is marked
// unsaved and the current view drawn again. 0, or -1 without a list, -3
// when empty, -2 when its first member is missing.
int ToggleMultiple(_MoleculeList* list);
// After reading a document whose molecules carry their multiple-display
// flags: two or more flagged molecules put the list in multiple mode and
// are shown; otherwise every flag is cleared.
void ApplyMultipleDisplayFlags(_MoleculeList* list);
void ToggleCoupled(_MoleculeList* list);

// 1 when some molecule of the main view's pools could show something: an
// atom drawn in a model other than hidden, or peptide or nucleotide records.
int AnyStructurePotentiallyVisible();



// Spreadsheet rules.
int AddListCell(ListCells* cells, const char* name, const char* rule);
void FreeListCells(ListCells* cells);

// The document types of molecules and lists: registers their init
// functions with the shell's type table.
void RegisterListDocumentTypes();
// The callbacks of a molecule file opened on its own (a list of one read
// from the document's file), for the other foreign types to start from.
int32_t ForeignFileInitDocument(_DocInfo* doc, const void* data);
_MoleculeList* ListOfDocument(_DocInfo* doc);
// 1 for a list that belongs to a molecule (a vibration's frame list, whose
// source is set): it goes with its owner and is never closed, saved or
// offered on its own; 0 otherwise (null too).
int ListBelongsToMolecule(const _MoleculeList* list);
// 1 while the list is the list of an open list document; 0 (null, or a
// list closed since its pointer was kept, as in a posted event).
int ListIsOpen(const _MoleculeList* list);
