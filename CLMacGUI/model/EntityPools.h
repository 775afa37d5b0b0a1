// The records a GL view keeps its molecules in: the entity pools (record
// pools and live arrays of its molecule lists, molecule views, view
// transforms and molecules), the molecule view that ties one molecule to
// one GL view, and the view transform several molecule views may share by
// reference count. The views themselves and the focus are the documents'
// (MoleculeViews.h); main thread only.
#pragma once

#include <cstdint>

#include "CLMacGUI/model/Molecule.h"

struct _glx;
struct _MoleculeList;

// The scene size of a view: a new molecule's view transform is scaled to it.
constexpr float initScale = 14.0f;

// A view transform, shared by reference count between molecule views.
struct GLXViewRec {
    void* poolLink;
    float radius;
    float scale;
    float translation[3];
    float rotation[16];
    int32_t references;
    int32_t fitMark;
};
// Radius 0, scale 1, no translation, rotation turned by -90 degrees about x
// and about z, one reference.
void initGLXView(GLXViewRec* record);
// Copies radius, scale, translation and rotation.
void copyGLXView(const GLXViewRec* source, GLXViewRec* destination);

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
    int32_t viewCapacity;           // both arrays; grows by 50, or by half when larger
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
// Molecule records of the pools: 0 or -108. The record is zeroed.
int addMolecule(_Molecule** molecule, MolEntityPools* pools);
