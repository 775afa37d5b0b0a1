// The application's point-group label: after an edit the model asks for
// the point group of the molecule on screen and shows it in the status bar.
#pragma once

struct _Molecule;

// Finds the point group of the molecule's main structure and stores its
// label ("C2v", "D6h", "Td ", "--" without atoms) in the molecule's set-up.
// limitAtoms non-zero skips the search ("C1") above the `maxsymatoms`
// preference. Returns 0, -108 when memory runs out (after an alert), or
// kSymmetryBadInput (-50) with an empty label when a coordinate is not a
// finite number.
int checkSymmetry(_Molecule* molecule, int limitAtoms);
