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

#include "CLMacGUI/model/EntityPools.h"
#include "CLMacGUI/model/Molecule.h"

// Pools. The main view's pools (where new lists go), the current molecule
// view, the liveness of a molecule and the focus come from the views
// through the io hooks (IoHooks.h): null, 0 or nothing without them.
MolEntityPools* GetMainMEPPtr();
MolEntityPools* SwapMolEntityGLXs(MolEntityPools* pools, _glx* glx);

// 1 when the pointer is a live molecule of the pools of a view.
int validMolecule(const void* pointer);

// Molecule views.
int addMoleculeView(_MoleculeView** view, MolEntityPools* pools);
int initMoleculeView(_MoleculeView* view, MolEntityPools* pools);
void freeMoleculeView(_MoleculeView** view, MolEntityPools* pools);
_MoleculeView* GetCurrentMoleculeView();

// View-transform records.
int addGLXView(GLXViewRec** record, MolEntityPools* pools);
void freeGLXView(GLXViewRec** record, MolEntityPools* pools);
void MoleculeViewShareGLXView(_MoleculeView* view, GLXViewRec* record);
void MoleculeViewUnshareGLXView(_MoleculeView* view);

// The view becomes the current one of the main view, the previous one
// losing the focus (the application's ViewFocus.h).
int setCurrentMoleculeView(_MoleculeView* view);
