// Molecule views and the entity pools of a GL view.
//
// Every GL view (main view, model kit, database browsers) owns one
// MolEntityPools: the record pools and live arrays of its molecule lists,
// molecule views, view-transform records and molecules. A molecule view
// ties one molecule to one GL view and holds its view transform (which
// several views may share by reference count), its current pick and its
// shown flag. The focus stack orders the views by focus, the most recently
// focused last. All of this runs on the main thread.
#pragma once

#include <cstdint>

#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "CLMacGUI/model/Molecule.h"

struct _MoleculeList;

constexpr int32_t kListsPerBlock = 10;
constexpr int32_t kViewsPerBlock = 50;
constexpr int32_t kViewRecordsPerBlock = 50;
constexpr int32_t kMoleculesPerBlock = 50;

struct MolEntityPools {
    RecordPool listPool;            // _MoleculeList records, blocks of 10
    _MoleculeList** lists;          // live lists in creation order
    int32_t listCount;
    int32_t listCapacity;           // grows by 10
    RecordPool viewPool;            // _MoleculeView records, blocks of 50
    _MoleculeView** views;          // live views in creation order
    int32_t viewCount;              // shared by views and focusStack
    int32_t viewCapacity;           // grows by 50 for both arrays
    _MoleculeView** focusStack;     // the same views, most recently focused last
    RecordPool recordPool;          // GLXViewRec records, blocks of 50
    GLXViewRec** records;
    int32_t recordCount;
    int32_t recordCapacity;         // grows by 50
    RecordPool moleculePool;        // _Molecule records, blocks of 50
    _Molecule** molecules;
    int32_t moleculeCount;
    int32_t moleculeCapacity;       // grows by 50
};

struct _MoleculeView {
    void* poolLink;
    GLXViewRec* record;             // transform in use (another view's while shared)
    GLXViewRec* ownRecord;          // the record taken for this view
    _glx* glx;                      // the view that shows the molecule
    _Molecule* molecule;
    _MoleculeList* list;
    int32_t pickKind;               // kind bits of the current pick; 0 none
    void* pickedObject;
    void* pickedAtom;
    void* nextPick;
    uint8_t shown;                  // 1 while the molecule is drawn
};

// Pools.
MolEntityPools* initMolEntityPools();
void freeMolEntityPools(MolEntityPools* pools);
MolEntityPools* GetMainMEPPtr();
MolEntityPools* SwapMolEntityGLXs(MolEntityPools* pools, _glx* glx);

// Molecule records of the pools: 0 or -108. The record is zeroed.
int addMolecule(_Molecule** molecule, MolEntityPools* pools);
// 1 when the pointer is a live molecule of the pools of a registered view.
int validMolecule(const void* pointer);

// Molecule views.
int addMoleculeView(_MoleculeView** view, MolEntityPools* pools);
int initMoleculeView(_MoleculeView* view, MolEntityPools* pools);
void freeMoleculeView(_MoleculeView** view, MolEntityPools* pools);
int validMoleculeView(const void* pointer);
_MoleculeView* GetCurrentMoleculeView();

// View-transform records.
int addGLXView(GLXViewRec** record, MolEntityPools* pools);
void freeGLXView(GLXViewRec** record, MolEntityPools* pools);
void MoleculeViewShareGLXView(_MoleculeView* view, GLXViewRec* record);
void MoleculeViewUnshareGLXView(_MoleculeView* view);

// Focus.
int setCurrentMoleculeView(_MoleculeView* view);
int ViewLosingFocus(_MoleculeView* view);
int ViewGainingFocus(_MoleculeView* view);
void SetToLastView(_glx* glx);
void MoleculeViewCenterModel(_MoleculeView* view);
