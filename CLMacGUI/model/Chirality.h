// R/S labels of a molecule's atoms and the inversion of one stereocentre.
#pragma once

struct _Molecule;
struct _Center;
struct CMol;

// Molecules above this many atoms carry no R/S labels.
constexpr int kChiralityAtomLimit = 250;

// Sets every centre's R/S label (0 none, 1 R, 2 S); 1, or 0 when the main
// structure has more than kChiralityAtomLimit atoms (all labels 0). When the
// library stops with an error at an atom, that atom and the ones after it
// keep 0.
int checkChirality(_Molecule* molecule);
// checkChirality through a library molecule of the caller's (createMol,
// freeMol), refilled on every call: for callers that label many molecules.
// A null workspace is checkChirality.
int checkChiralityWith(_Molecule* molecule, CMol* workspace);
// Inverts the centre by swapping its first two acyclic branches (in bond
// order) by a rotation about the centre; 1 when done, 0 when nothing was
// done. The caller makes the undo step.
int ToggleChirality(_Molecule* molecule, _Center* centre);
