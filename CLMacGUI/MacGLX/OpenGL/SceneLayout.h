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
struct PlotViewBox;

// The scale of a view reset to its defaults, at which a small molecule
// opened alone is shown.
constexpr float kDefaultViewScale = 1.0f;

// An axis-aligned box of the scene.
struct SceneBox {
    float minX, minY, maxX, maxY;
};

// The box of the spheres of every shown molecule of the view's pools, the
// molecules of `except` left out (null: none). False when none is shown.
bool ShownSceneBox(_glx* glx, const _MoleculeList* except, SceneBox* box);
// The box of what the view draws (as GLXFitScene takes it) in view pixels
// (h right, v down) as the view shows it now; false when nothing with
// atoms is drawn or the view has no size.
bool ShownSceneBoxInView(_glx* glx, PlotViewBox* box);

// Centres what the view draws (while it builds, only the current
// molecule) in the part of it that palettes and other windows leave in
// sight (OVViewAreaInSight), scaled so that all of it fits there with a
// tenth to spare; with zoomIn 0 the scale is only ever lowered.
// Recomputes the near and far planes and redraws. Nothing shown: only the
// redraw.
void GLXFitScene(_glx* glx, int zoomIn);
// The same fit into `area` (view pixels), a part of the part in sight (the
// rest of it taken by a plot).
void GLXFitSceneInArea(_glx* glx, const PlotViewBox& area, int zoomIn);

// How the view follows a molecule that CenterNewMoleculeInGLX placed.
enum SceneFit {
    kSceneFitAll,    // the view takes in the whole scene, zooming out only
    kSceneKeepView,  // the view stays (what was built stays under the pointer);
                     // when the list had to move it is centred on its new place
};

// The one home of a molecule arriving in the view (a file opened, a new
// document, a retrieve, a paste, an append, SMILES, the kit's library, a
// job's results read back, a Clear). It bounds the molecule and, when its
// list would cover molecules of other lists that the view shows, moves
// every molecule of the list (keeping their places among themselves) to
// the right of those, level with their middle; then the view follows as
// `fit` says. An empty molecule is shown at its list's place, and a list
// with no atoms yet (a new document) first gets an empty place of its own
// to the right of what is shown, with room to build; the view is centred
// on that place (in the part in sight) at the default scale, since what
// the builder puts into an empty molecule lands at its place.
void CenterNewMoleculeInGLX(_Molecule* molecule, _glx* glx, SceneFit fit = kSceneFitAll);
