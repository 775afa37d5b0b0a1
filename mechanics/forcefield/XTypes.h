// X types: an atom that no typing rule fits gets a new type number above
// the parameter file's types, whose rule is the atom's own bonding pattern
// (with neighbour elements), whose property row is derived from that
// pattern and whose van der Waals values come from the generic field.
// Later atoms with the same pattern reuse it. Also the coordination-
// geometry code of an atom from its bond vectors.
#pragma once

#include "mechanics/forcefield/AtomTyping.h"

// Type numbers end here; X types stop at this many.
constexpr int kMaxXTypes = 110;

// X types made so far in this program run (they stay for the run).
extern int numXtypes;

// Makes a new X type for the 0-based atom and assigns it to the atom's
// signature. *highestType is the highest type number in use on entry and
// the new one on return (the process-wide lastMerckType is raised with it).
// At the limits (maximum X types, or no type number left up to 300) it
// prints a warning and writes a null template.
void makeXtype(AtomSignature* signatures, int atom, const double* coordinates, const TypeTemplate** templateOut,
               int* highestType, TypeTemplate* xTypeTable, int* xTypeCount, int maximum);

// The coordination-geometry code from `count` bond vectors (three doubles
// each).
int get_iax_hint(int count, const double* vectors);

// Clears the X types (tests; resetForceFieldStatics).
void resetXTypes();
