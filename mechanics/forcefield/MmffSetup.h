// The MMFF94 term set-up of a typed job: bond stretch, partial charges and
// van der Waals tables (fmerckb2), angles, stretch-bend and out-of-plane
// (fmerckb3), torsions and the 1-4 pairs (fmerckb4), and the filler that
// reads the parameter file, types the atoms and runs the three stages
// (fillMerck). Statuses: 0, 6 parameter or typing failure, 12 memory.
//
// aProps arguments are the per-type rows (row of type t at index t + 1).
// flags is the job's first flag word (low three bits the print level);
// MMFF94s is bit 0x4000 of pars->engineFlags.
#pragma once

#include <cstdint>

struct BondTerm;
struct MerckParamFile;
struct MerckPars;
struct MerckTypeProps;
struct Ring;

// Bond list, bond-type indices, stretch constants, the counts the later
// stages size their lists by, partial charges, van der Waals classes with
// their tables and switching fits. pars->nBondsQ holds the bond capacity
// on entry and the bond count on return.
int fmerckb2(MerckParamFile* file, MerckTypeProps* aProps, const uint32_t* flags, MerckPars* pars);
// The index of the bond between atoms a and b (0-based, either order), or -1.
int bondRow(int a, int b, const BondTerm* bonds, int bondCount, const int32_t* firstBondOfAtom);

// Angle list (MMFF94 bends with stretch-bend from the front, linear angles
// from the back), cosine-series angles and out-of-plane entries.
int fmerckb3(MerckParamFile* file, MerckTypeProps* aProps, const double* coordinates, const uint32_t* flags,
             MerckPars* pars);
// Grows the cosine-series angle list by extra entries (0: first
// allocation). 0 or 12.
int getUFFangSpace(int extra, MerckPars* pars);
// The smallest ring holding atoms a, b and c, or -1.
int isring(const int32_t* atomRings, const Ring* rings, int a, int b, int c);

// Torsion list with V1..V4, the key torsions and the 1-4 pairs.
int fmerckb4(MerckParamFile* file, MerckTypeProps* aProps, const uint32_t* flags, const uint32_t* runFlags2,
             MerckPars* pars);

// The MMFF94 filler (see above); extensionsFlag is set to 1 when the file
// could not be read or X types were made. The job's hint texts and property
// list come from pars->mol.
int fillMerck(const int* atomCount, int32_t* atomicNumbers, int32_t* atomTypes, int32_t* bondTable,
              const double* coordinates, const double* aromOopSum, const uint32_t* runFlags, int* extensionsFlag,
              MerckPars* pars);
