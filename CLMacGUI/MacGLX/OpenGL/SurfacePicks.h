// What the view does with a molecule's surfaces and slices beyond drawing
// them: the value under the pointer on a picked slice, a surface hidden
// over the list's change range, and the property map switched with its
// surface made the current pick.
#pragma once

#include "platform/carbon/qd/QDTypes.h"

struct _glx;
struct _IsoEntity;
struct _Molecule;

// The property value at a view point over the picked triangle of the view's
// current slice (pick kind 0x8000, part the triangle name) of this molecule.
// 1, or 0 when the current pick is not such a slice.
int processPickedSlice(_glx* glx, _Molecule* molecule, Point point, float* value, float picked[2][3],
                       _Molecule** owner);
// Hides the entity on every molecule of the change range and frees its data.
void SetSurfaceOffEnvironment(_Molecule* m, _IsoEntity* e);
// Switches the property map of the entity on or off over the change range
// and makes its surface the current pick.
void HandlePropMapToggle(_IsoEntity* e);
