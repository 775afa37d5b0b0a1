// The drag steps of the bond rotation (BondRotation.h): not in the
// minimizer's mode, nor on a read-only document.
#pragma once

struct _Molecule;

// The drag steps while a bond rotates: dy pixels, positive upward (one
// degree, or 0.1 A, per pixel). 0 when they do not apply.
// TODO(view): take the GL view and the mouse point, show the measurement,
// set near and far and redraw once the view's drags call them.
int rotateAboutBond(_Molecule* m, int dy);
int translateAboutBond(_Molecule* m, int dy);
