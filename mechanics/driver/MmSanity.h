// The run consistency check: brings the settings of an MmMolecule into a
// consistent state before a run (flag combinations, symmetry, freeze range,
// pins, checkpoints, box and cut-offs, tolerances, dummy atoms).
#pragma once

struct MmMolecule;

// 0 when the run may start, 1 when it must not (the reason printed). May
// run twice on one molecule. The two integers are not read.
int mmSanityCheck(MmMolecule* mol, int unusedAtoms, int unusedCapacity);
