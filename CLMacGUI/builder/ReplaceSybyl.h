// Replacing an atom by a Sybyl atom type in place (a double click at the
// kit's Sybyl level): the atom keeps its bonds to real atoms and gets the
// free valences the type needs, or is rebuilt from the type's template.
#pragma once

struct _Molecule;
struct _Center;
struct _Link;

// |type| is used. 1 replaced; 0 refused (after the bell or the alert) or a
// geometry step failed. *bond receives the new bond of a rebuild.
int replaceSybylAtom(_Molecule* m, _Center* atom, int type, _Link** bond);
