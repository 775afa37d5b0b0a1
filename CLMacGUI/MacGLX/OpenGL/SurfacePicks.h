// What the view does with a molecule's surfaces and slices beyond drawing
// them: the value under the pointer on a picked slice, a loaded surface
// shown with its colours and taken in by the view, a surface hidden over
// the list's change range, and the property map switched with its
// surface made the current pick; the property value under the pointer on a
// picked mesh.
#pragma once

#include "platform/carbon/qd/QDTypes.h"

struct _glx;
struct _IsoEntity;
struct _Molecule;
struct SliceRec;
struct sur;

// The property value at a view point over the picked triangle of the view's
// current slice (pick kind 0x8000, part the triangle name) of this molecule.
// 1, or 0 when the current pick is not such a slice.
int processPickedSlice(_glx* glx, _Molecule* molecule, Point point, float* value, float picked[2][3],
                       _Molecule** owner);
// Marks an entity whose data were just loaded shown; a mesh (s, null for a
// slice) takes its property range ("PVAL=" or its values, rounded as shown)
// and colours; the view takes the shown surfaces in and redraws. The caller
// writes the "DISP=" item. The surfaces code reaches it through the model
// hook `surfaceOn`.
void SetSurfaceOnEnvironment(_Molecule* m, _IsoEntity* e, sur* s);
// Hides the entity on every molecule of the change range and frees its data
// (the model hook `surfaceOff`).
void SetSurfaceOffEnvironment(_Molecule* m, _IsoEntity* e);
// Switches the property map of the entity on or off over the change range
// and makes its surface the current pick.
void HandlePropMapToggle(_IsoEntity* e);

// The property value at a view point over the picked triangle of the view's
// picked mesh (pick kinds 0x1000, 0x2000, 0x4000; the top pick's part is the
// triangle's first vertex) of this molecule: value (NaN without a shown
// property map), the point and the marker end, and the owning entity. 1, or
// 0 when the pick is no such mesh or the ray misses its plane.
int SurfPickEvaluate(_glx* glx, _Molecule* m, int16_t h, int16_t v, float* value, float points[2][3],
                     _IsoEntity** owner);

// After a picked slice moved: the value of its property at point (sheet
// coordinates: the evaluation point) over the triangle the top pick names
// (a non-zero index k: cell k / 2), handed to gSurfaceValueShown (NaN when
// there is none). The evaluation point itself stays. Nothing without the
// hook (no window shows the value) or without such a pick.
extern void (*gSurfaceValueShown)(float value);
void recalcSliceTargetValue(_glx* glx, const SliceRec* slice, const float* point);
