// A molecule's name and its name string: the same text, as heap text for
// the files and lists and as a CFString for the windows' titles.
#pragma once

struct _Molecule;

// The molecule's name becomes `name` (heap text, taken over; null for
// none), and its name string follows.
void MoleculeTakeName(_Molecule* molecule, char* name);
