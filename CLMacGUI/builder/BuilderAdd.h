// Adding atoms and fragments by clicking free valences, points or empty
// space in the add-fragment mode; the builder's Clear; the conversion of
// terminal dummies and free valences to hydrogens before saving.
//
// The add operations return the centre the fragment is attached through
// (the former free valence, or the added attach atom), or null when nothing
// was added. *bond receives the new bond when the fragment was joined to a
// free valence (its side lists are then the molecule's rotation lists).
// Main thread only.
#pragma once

#include <cstdint>

#include "CLMacGUI/builder/PickStack.h"
#include "CLMacGUI/model/Hydrogens.h"

struct _Molecule;
struct _Structure;
struct _Center;
struct _Link;

// Modifier keys of a click.
constexpr uint32_t kShiftKey = 0x200;
constexpr uint32_t kOptionKey = 0x800;

// One click in the add-fragment mode. `place` is the mouse point mapped to
// 3-D at the molecule's depth by the view's build click (Set2Dto3DPoint),
// used with the option key.
int BuilderAdd(_Molecule* m, const PickRecord& pick, const double* place, uint32_t modifiers);

_Center* addHybridAtom(_Molecule* m, _Center* valence, const double* point, int hybridRow, int element,
                       int group, int ring, int ligand, int chelate, _Link** bond);
_Center* addSybylAtom(_Molecule* m, _Center* valence, const double* point, int sybylType, int group, int ring,
                      _Link** bond);
// Joins a copy of the library molecule where the kit view's top pick says
// (ModelKitLibraryJoin): the picked free valence's owner takes the place of
// the hydrogen, or bonds to the open atom of a radical. Without a free
// valence the copy is placed: its joining atom (else its centre) at the
// point. Nothing while the kit window with its view is not on screen; the
// bell when a free valence is picked and the kit's pick is no join, or a
// bond-order mismatch.
_Center* addLibraryFragment(_Molecule* m, _Center* valence, const double* point, _Link** bond, _Molecule* library);
// The Clear command of builder windows: with a plot's axes or one of its
// curves picked, that plot is deleted instead (its list then has changes
// to save). 0, or the status of starting the molecule afresh.
int DoBuilderClear(_Molecule* m);
