// The drag steps of the bond rotation (BondRotation.h): not in the
// minimizer's mode, nor on a read-only document.
#pragma once

struct _Molecule;

// The drag steps while a bond rotates: dy pixels, positive upward (one
// degree, or 0.1 A, per pixel). 0 when they do not apply.
// The view's rotate and translate drags (space bar held) call them with the
// mouse's vertical move, then set near and far and redraw; a measurement
// in progress shows its new value.
int rotateAboutBond(_Molecule* m, int dy);
int translateAboutBond(_Molecule* m, int dy);
