// Growing missing hydrogens as free valences on linear, trigonal and
// tetrahedral centres, by fixed recipes, at the standard length.
// Main thread only.
#pragma once

struct _Molecule;
struct _Center;
struct _Link;
struct _Structure;

// Grows on every centre by its hydrogen-growth code.
void growHydrogens(_Molecule* m);
// Grows what the centre's element, charge and geometry call for; returns
// the number of valences asked for. flag 0: the geometry is deduced from
// the bonds, and the centre's geometry code becomes its link count (50
// above 6).
int GrowHydrogensForType(_Molecule* m, _Center* c, int flag);
// Grow count valences on a linear, trigonal or tetrahedral centre.
void growsp(_Molecule* m, int count, _Center* c);
void growsp2(_Molecule* m, int count, _Center* c);
void growsp3(_Molecule* m, int count, _Center* c);
// Moves the singly bonded h (its link already out of the old owner's
// list) onto owner at a trigonal position.
void MoveCenterToSP2(_Center* owner, _Center* h);

// Sets the link's length (0: the standard length of its ends) by moving
// `which`, or, when which is neither end, the first of: a dummy end, a
// free-valence end, a terminal end; re-orients the link.
void adjustUnfilledValence(_Link* link, _Center* which, double length);
// Terminal centres that are dummies or free valences become hydrogens (the
// free-valence flag stays); with mark, their walk mark becomes 1 and every
// other centre's 0.
void addHydrogens(_Structure* s, int mark);
