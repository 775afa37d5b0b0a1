// Bond sides, bond rotation and stretching, and staggering of a new bond.
//
// A side list is null-terminated: centres [fixed end, moving end, moving
// centres...] and links [the bond, moving links...]. For a ring bond both
// lists hold the whole fragment. Main thread only.
#pragma once

#include <cstddef>

struct _Molecule;
struct _Structure;
struct _Center;
struct _Link;

// Frees the arrays in *centres and *links and builds the side lists of the
// bond. -1 for a null bond or out of memory (nothing stored), 1 a ring
// bond (whole fragment), 2 one end carries nothing else (the other side
// moves), 0 the smaller side moves (side of the second end on a tie).
int createRotatableList(_Link* bond, _Structure* s, _Center*** centres, _Link*** links);
// Turns count centres right-handedly by degrees about the axis through
// origin (the axis need not be a unit vector; a null axis turns nothing).
void rotateCentresAboutAxis(const double* origin, const double* axis, double degrees, _Center* const* list,
                            size_t count);
// Turns the listed centres right-handedly about a->b by degrees and
// re-orients the listed links.
void rotateBond(const _Center* a, const _Center* b, _Center** list, _Link** links, double degrees);
// Moves the side along a->b by distance (a side without a ring is never
// brought closer than 0.5 A); re-orients the bond.
void translateBond(const _Center* a, const _Center* b, _Center** list, _Link** links, double distance);
// Makes the bond the molecule's rotating bond, builds its side lists and
// staggers, eclipses or plans its ends by their geometry codes. Returns
// createRotatableList's value.
int staggerCenters(_Molecule* m, _Structure* s, _Link* bond);
// Turns the side so that the dihedral of the four atoms becomes degrees.
void staggerAmideCenters(_Center** centres, _Link** links, _Center* const atoms[4], double degrees);
