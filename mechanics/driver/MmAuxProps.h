// Lone pairs and cLogP of a mechanics job (the property pass): the job
// record's MMFF94 types read into the rules of property/auxil/LonePairs.h.
#pragma once

struct MmMolecule;

// Lone pairs of atom (0-based) into count: 0 done; 1 no molecule (count
// untouched); 2 no MMFF94 parameters, a force field other than MMFF94 or
// an atom outside the job (count 0).
int getAtomLPcount(const MmMolecule* mol, int atom, int* count);

// The cLogP of the job into out[4] (see clogpReport); 0, or 1 when the job
// is not typed for MMFF94. name is the molecule's name (unused without a
// model component).
int runExtClogP(const MmMolecule* mol, const char* name, int verbose, double* out);
