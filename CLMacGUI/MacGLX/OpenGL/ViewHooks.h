// The view's calls into the application, and its entries of the model's
// and the documents' hook tables.
//
// The view never calls the shell or the builder directly: where a frame,
// a pick or a drag must reach the application (the movie being captured,
// the colour palette, the modes' evaluation point, the builder's bond
// rotation), it calls an entry of OVViewHooks, which the application
// installs at start-up (OVInstallAppHooks). Every entry may be null; a null
// entry does nothing and returns the neutral value named with it, so the
// view runs and tests alone. Installing copies the table and returns the
// previous one. Main thread only.
#pragma once

#include <cstdint>

struct _glx;
struct _Molecule;
struct SliceRec;
struct PlotViewBox;

struct OVViewHooks {
    // A frame just drawn while the view captures a movie (glx->capture)
    // becomes the movie's next frame.
    void (*captureFrame)(_glx* glx);
    // 1 while the colour palette is shown: marked plots are then drawn
    // without their highlight, so that the colour edited is seen as it is;
    // 0.
    int (*colorPaletteShown)();
    // The pick stack was cleared: the surface value shown with the last
    // pick goes too.
    void (*clearEvaluatePoint)();
    // One drag step of the molecule's bond rotation: dy pixels, positive
    // upward; turning the bond's side, or sliding it along the bond with
    // translate. 1 when the step was taken (or dy was 0), 0 when the
    // rotation does not apply (then the drag moves the view).
    int (*bondDragStep)(_Molecule* molecule, int dy, int translate);
    // A picked slice moved: the value shown at the surface pane's
    // evaluation point follows.
    void (*sliceMoved)(_glx* glx, const SliceRec* slice);
    // The properties palette, installed while it is open: the pane of the
    // pick kinds for the molecule (null: no molecule); the current pane
    // again from the current pick (after an edit made in the view).
    void (*propertiesSwap)(_Molecule* molecule, int32_t kinds);
    void (*propertiesUpdate)();
    // The properties palette, installed while it is open: 1 while it is
    // shown and holds a point evaluated on the picked surface or slice,
    // with the point and the end of its marker one unit along the surface
    // normal in points[0..2] and points[3..5]; 0 otherwise.
    int (*evaluationPointer)(float points[6]);
    // The part of the view, in view pixels, that the application's other
    // windows over it (palettes, the sheet) leave in sight; 1 when *area was
    // set, 0 for the whole view.
    int (*areaInSight)(const _glx* glx, PlotViewBox* area);
};

OVViewHooks OVSetViewHooks(const OVViewHooks& hooks);
const OVViewHooks& OVGetViewHooks();

// The calls through the table (nothing, or 0, when an entry is null).
void OVViewCaptureFrame(_glx* glx);
int OVViewColorPaletteShown();
void OVViewClearEvaluatePoint();
int OVViewBondDragStep(_Molecule* molecule, int dy, int translate);
void OVViewSliceMoved(_glx* glx, const SliceRec* slice);
void GLXPropertiesSwap(_Molecule* molecule, int32_t kinds);
void GLXPropertiesUpdate();
int OVViewEvaluationPointer(float points[6]);
// The part of the view in sight (the whole view without the entry).
PlotViewBox OVViewAreaInSight(const _glx* glx);

// Installs the view's entries of the model's and the documents' tables
// (ModelHooks.h, IoHooks.h): a molecule's view fits and is drawn again on
// request and forgets its picks when it goes; surfaces are shown and hidden
// (SurfacePicks.h); the main view's pools and
// current molecule view, and the live molecules of the views' pools. The
// other entries are kept.
void OVInstallViewHooks();
// 1 when the pointer is a live molecule view of the pools of a view.
int validMoleculeView(const void* pointer);
