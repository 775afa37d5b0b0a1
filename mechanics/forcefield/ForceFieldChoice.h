// The force-field choice of a mechanics job: runs the filler of the job's
// force-field code and, when the run allows extensions (bit 0x800000 of
// the first flag word), falls back along a fixed chain:
//
//   AMBER (50-55) --6--> MMFF94 (0, 10, 11) --6--> Sybyl (20) --6--> X
//   CHARMM (40) --6--> Sybyl;  MM4 (128-138) --> X;  XONLY (1) --> X
//
// Every fall-back prints its message, sets the extension bit in the job's
// flag word and in the work record, and writes the next code into the
// job's options, so the job's reports name the field really used. Before
// every try the work record's term lists, counts, charges and atom types
// are put back to what the caller handed in.
#pragma once

#include <cstdint>

struct MerckPars;
struct MmMolecule;

// Sets up the force field of a job whose MerckPars was allocated and zeroed
// (nBondsQ the bond capacity, atomTypes the copy of the job's hints).
// extensionsFlag (may be null) is 0 on entry and, on success, 1 when a
// filler reported atoms outside its parameter set (estimated parameters
// for them) or kExtensionsXField when the X field filled the job (the
// code keeps the field that fell back to it).
// Result: 0; 4 for an unknown force-field code; else the status of the
// failing filler (6 typing or parameters, 12 memory, 1 the MM4 entry when
// the X field failed after it).
constexpr int kExtensionsXField = 2;
int fillFF(MmMolecule* mol, MerckPars* pars, const double* coordinates, int* extensionsFlag);

// Atoms whose hint is 0, when there is one, get the default Sybyl type of
// their element (mode 1) or -1 (mode 0); other hints stay.
void check_free_standing(int mode, int atomCount, int32_t* hints, const int32_t* atomicNumbers);
