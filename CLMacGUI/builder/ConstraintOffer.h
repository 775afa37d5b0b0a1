// The offer made when a distance, angle or dihedral depends on the rest of
// the molecule and cannot be set directly.
#pragma once

struct _Molecule;

// Asks whether to make a constraint instead ("distance", "angle" or
// "dihedral"); 3 when one was made, else -1.
// TODO(view): the constraint editor's AddConstraint makes the constraint
// when the user chooses "Make Constraint"; until it exists the offer makes
// nothing and returns -1.
int HelpfulDependentMessage(_Molecule* m, const char* name);
