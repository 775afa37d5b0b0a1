// Copy of a structure into a library molecule of the transition-state
// library (tslib/CMol.h), with its molecule's constraints and reaction
// arrows. The copy numbers the structure in place: every centre's serial
// holds its index and every bond's serial its index, the numbering through
// which callers carry results back.
#pragma once

struct CMol;
struct _Structure;

// A new library molecule (free with C_freeMolecule), or null: for a
// structure without molecule, or when the record cannot be made (the bell
// sounds then).
CMol* createCMol(_Structure* structure);
// Refills a library molecule of the caller's (C_resetMolecule, its memory
// kept) with what R/S ranking reads of the structure: elements,
// coordinates and bonds, with createCMol's numbering; no labels,
// constraints or arrows. 1, or 0 when memory is short.
int refillCMolForRanking(CMol* mol, _Structure* structure);
