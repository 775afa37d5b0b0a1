// Lone pairs of an MMFF94-typed atom and the cLogP report of the
// mechanics property pass. The rules work on plain values; the mechanics
// driver reads them from its job record (getAtomLPcount, runExtClogP in
// mechanics/driver/MmAuxProps.h).
#pragma once

// Columns of the MMFF94 atom-property (PROP) table that the rules read.
struct LonePairProps {
  int crd;   // connected neighbours
  int val;   // valence
  int pilp;  // pi lone pair flag
  int arom;  // aromatic flag
};

// Lone pairs of an atom of MMFF94 type mmffType and atomic number z;
// props may be null (all columns 0). 0 when no rule applies.
int lonePairCount(int mmffType, int z, const LonePairProps* props);

// The cLogP report: out[0..3] = 9e99 first; isMmff94 0: "ClogP can only be
// calculated with MMFF94 atom types", result 1. Otherwise the hooks' fixed
// "absent" values (-10, -20) since no cLogP model component ships; printed
// with verbose. Result 0.
int clogpReport(int isMmff94, int verbose, double* out);
