// The least of a molecule's one-level structure undo that the builder's
// edits need: keep the state before an edit, make it the undo state after.
// TODO(view): the view's undo module replaces these: cached sections,
// the Edit menu item, invalidation of computed data and the recomputation
// of geometry-derived data (point group, points, planes, chirality, bounds,
// hydrogen bonds, name-database lookup).
#pragma once

struct _Molecule;

// Writes the main structure's text into the pending undo slot; 0 or the
// status of writing (the pending text is then empty). 0 for null.
int saveUndoGeometry(_Molecule* m);
// Completes an edit: the pending state becomes the undo state under title
// ("Undo Add Fragment"); ligand points follow their atoms. Returns m.
_Molecule* GeometryChange(_Molecule* m, const char* title);
