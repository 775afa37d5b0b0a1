// Where the molecules of a view stand side by side, and how the view fits
// them: a list opened or built while other molecules are shown is placed
// to their right rather than on top of them, and the view is centred on
// everything shown and scaled to hold it.
//
// The scene's coordinates are those of the molecule views' translations:
// a molecule's sphere there is centred on its translation with the radius
// of its bounding sphere times its transform's scale. Main thread only.
#pragma once

struct _glx;
struct _Molecule;
struct _MoleculeList;

// An axis-aligned box of the scene.
struct SceneBox {
    float minX, minY, maxX, maxY;
};

// The box of the spheres of every shown molecule of the view's pools, the
// molecules of `except` left out (null: none). False when none is shown.
bool ShownSceneBox(_glx* glx, const _MoleculeList* except, SceneBox* box);

// Centres the view on what it shows and scales it so that all of it fits
// with a tenth to spare; with zoomIn 0 the scale is only ever lowered.
// Recomputes the near and far planes and redraws. Nothing shown: only the
// redraw.
void GLXFitScene(_glx* glx, int zoomIn);

// A molecule just read or built into the view: bounds it and, when its
// list would cover molecules of other lists that the view shows, moves
// every molecule of the list (keeping their places among themselves) to
// the right of those, level with their middle. Then fits the view,
// zooming out only.
void CenterNewMoleculeInGLX(_Molecule* molecule, _glx* glx);
