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
#include "CLMacGUI/model/EntityPools.h"
#include "CLMacGUI/model/Molecule.h"

// Pools.
MolEntityPools* GetMainMEPPtr();
MolEntityPools* SwapMolEntityGLXs(MolEntityPools* pools, _glx* glx);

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
