// View motions: mouse drags and wheel steps turned into rotations, spins,
// translations and scaling of the molecules' view transforms, of the whole
// scene or of the current molecule's moving fragments (whose atoms move);
// and the centres of molecules, kept so that re-centring after an edit does
// not move a molecule on the screen.
//
// A drag is startMotion at mouse-down, one motion step per mouse movement
// and stopMotion(view, 1) at mouse-up. Points are view coordinates
// (v down, h right); dy is positive for an upward drag. Main thread only.
#pragma once

#include <cstdint>

#include "CLMacGUI/model/MoleculeCentres.h"
#include "platform/carbon/qd/QDTypes.h"

struct _glx;
struct _Molecule;
struct _MoleculeList;
struct _Structure;

// Motion kind bits of a molecule's drag (cleared at mouse-down, read at
// mouse-up for the undo text).
constexpr int32_t kMotionBondRotation = 0x1;
constexpr int32_t kMotionFragment = 0x2;

// After an edit of a molecule's atoms: the centre follows the atoms (the
// molecule kept in its place on the screen with keepPlace, else centred),
// the bounds, the scene radius of its view (three times the bounding
// radius) and the near and far planes of its GL view.
void RefitMoleculeView(_Molecule* molecule, int keepPlace);
// The molecule view's transform back to the start of a new view: no
// translation, the start orientation and, unless keepScale, scale 1. The
// record's sharing is kept. (An emptied molecule of the main view then
// gets a place clear of the other lists from CenterNewMoleculeInGLX.)
void ResetMoleculeViewTransform(_Molecule* molecule, int keepScale);

void startMotion(_glx* glx, Point point);
// At mouse-up, before stopMotion: a drag that rotated a bond or moved
// fragments becomes one undoable edit ("Undo Bond Rotate", "Undo Fragment
// Movement"); the motion kind is cleared.
void FinishDragEdit(_Molecule* molecule);
void stopMotion(_glx* glx, int again);

// The rotation of a drag of (dx, dy) pixels: 0.01 radian per pixel about the
// screen axis (dy, -dx, 0) / L. Identity for no movement.
void GLXScreenRotation(int dx, int dy, float out[16]);
// A drag delta in pixels to scene units at the depth of a molecule view.
void dragDeltaToScene(float* dx, float* dy, const _glx* glx, float depth);

void MainRotate(_glx* glx, Point point);
void MainRotateObject(_glx* glx, Point point);
void MainZSpin(_glx* glx, Point point);
void MainSpinObject(_glx* glx, Point point);
void MainTranslate(_glx* glx, Point point);
void MainGlobalTranslate(_glx* glx, Point point);
void MainScaleMainMouse(_glx* glx, Point point);
// One wheel step at a view point (h right, v down from the view's corner):
// a plot under the point scales; otherwise the scene or the molecule, a
// picked slice, as a drag scales them.
void MainScaleMainWheel(_glx* glx, int delta, Point where);
// Factor k: a whole scene about the view's centre, or the current molecule
// about itself. A factor that is not finite or not above 0.01 is ignored.
void scaleScene(_glx* glx, double k);
void scaleObject(_glx* glx, double k);

// 1 when the structure is among the molecule's moving structures.
int isMovingFragment(const _Molecule* molecule, const _Structure* structure);

// Centres of a list's molecules; out receives three doubles.
void findMoleculeListCenter(const _MoleculeList* list, double out[3]);
void centerListMolecule(_MoleculeList* list);
