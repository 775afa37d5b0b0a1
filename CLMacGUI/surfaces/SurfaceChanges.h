// Changes a person makes to a shown surface or slice: display style,
// isovalue, phase swap and the colour range of the mapped property. Each
// applies to the entity and to its like on every molecule of the surface
// change range (the whole list with apply-to-all, else the molecule), marks
// those molecules changed and their documents dirty. Also the value of the
// mapped property where a person clicked on a mesh.
#pragma once

#include <cstdint>

struct _Molecule;
struct _IsoEntity;

// Called after each change below with the molecule changed (the windows
// that show its entities refresh); null: nothing.
extern void (*gSurfaceEntitiesChanged)(_Molecule* molecule);

// Display modes of surfaces (popup values 1-4) and slices (values 1-3).
constexpr int32_t kSurfaceTransparent = 0x40000003;
constexpr int32_t kSliceSolid = 3, kSliceTransparent = 0x40000003, kSliceContours = 0x40000002;
// The surface display mode of a style value 1..4 (0 for others), the
// slice display mode of a value 1..3 (0 for others).
int32_t SurfaceStyleMode(int value);
int32_t SliceStyleMode(int value);
// The style value (1-based) of a display mode, 0 when it is none of them.
int SurfaceStyleValue(int32_t mode);
int SliceStyleValue(int32_t mode);

// m is the molecule of entity e; its view's list gives the change range.
// Each sets "DMODE=" so the style is saved with the document.
void SurfSetDisplayMode(_Molecule* m, _IsoEntity* e, int value);
void SliceSetDisplayMode(_Molecule* m, _IsoEntity* e, int value);
// Remakes the meshes at the isovalue and stores it as "PREFISO=".
void SurfSetIsovalue(_Molecule* m, _IsoEntity* e, float isovalue);
// Sets the colour range of the mapped property (and "PVAL=").
void SurfSetPropRange(_Molecule* m, _IsoEntity* e, float minimum, float maximum);
// The colour range back to the range of the values.
void SurfResetPropRange(_Molecule* m, _IsoEntity* e);
// The widest range of the entity's like over the change range; false when
// none has a range.
bool SurfCombinedPropRange(_Molecule* m, _IsoEntity* e, float* minimum, float* maximum);

// The view's contextual menus: style 1-4 of a surface (over the change
// range, shown entities only), style 1-3 of one slice, the phase swap of
// one two-phase surface. The keyword string keeps its "DMODE=".
void ChangeSurfStyle(int style, _Molecule* m, _IsoEntity* e);
void ChangeSliceStyle(int style, _Molecule* m, _IsoEntity* e);
void SetSwapPhases(_Molecule* m, _IsoEntity* e);

// The entity that owns a picked surface or slice record (pick kinds 0x1000,
// 0x2000, 0x4000: a mesh; 0x8000: a slice), or null for other kinds.
_IsoEntity* GetPickedIsoEntity(int32_t pickKind, const void* pickedObject);

// Area and enclosed volume of the entity's mesh; false for slices and
// entities without a mesh.
bool SurfEntityAreaVolume(const _IsoEntity* e, double* area, double* volume);

// The point where the ray near-far meets the triangle abc of a mesh, the
// marker end one unit along the normal on the near side, and the property
// value there by linear interpolation of the corner values (NaN without
// them). False when the ray runs parallel to the triangle.
bool SurfTriangleEvaluate(const float* near, const float* far, const float* a, const float* b, const float* c,
                          const float* cornerValues, float* value, float* point, float* marker);
