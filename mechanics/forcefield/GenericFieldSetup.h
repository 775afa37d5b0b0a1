// Term set-up of the generic (X) field: harmonic bonds, van der Waals
// classes by element with their switching fits, harmonic angles,
// distance-from-plane out-of-plane terms, torsions and the 1-4 pairs, every
// parameter estimated by GenericField. No parameter file. The Sybyl set-up
// walks the same bonds, angles, out-of-plane centres and torsions.
//
// Statuses: 0, 6 (fillX: a stage failed), 12 (a stage: memory). xTable is
// the 86 x 86 generic bond table (init_x_tble_). flags is the job's first
// flag word (low three bits the output level: lists printed above 2).
#pragma once

#include <cstdint>

struct MerckPars;

int fillX(const double* xTable, const uint32_t* flags, const double* coordinates, MerckPars* pars);
// The MM4 entry: MM4 is not part of this build. Prints so and returns 1.
int fillMM4ext(const int* atomCount, const int32_t* atomicNumbers, int32_t* atomTypes, const int32_t* bondTable,
               const double* coordinates, const uint32_t* flags, int* extensionsFlag, MerckPars* pars);

// Bonds and van der Waals classes. On entry pars->nBondsQ holds the bond
// capacity; on return nBondsH holds the bonds and nBondsQ is 0, nBends the
// angle estimate, nTors the torsion estimate, oopCapacity the trigonal
// centres.
int fXb2(const uint32_t* flags, const double* xTable, const double* coordinates, MerckPars* pars);
// Harmonic angles and out-of-plane entries.
int fXb3(const uint32_t* flags, const double* coordinates, MerckPars* pars);
// Torsions and the 1-4 pairs.
int fXb4(const uint32_t* flags, MerckPars* pars);

// The 6-12 switching fit of one van der Waals class pair at the job's
// switch-on radius (coefficients 0 without a cut-off or with eps 0); the
// warnings name the pair's keys and need a print level above
// degenerateLevel or extremumLevel (an extremum of the fit's value), or
// above 2 (an extremum of its slope alone). Returns 1 when the fit has an
// extremum of either.
int fitVdwSwitch612(const MerckPars* pars, double rStar, double eps, int keyA, int keyB, int degenerateLevel,
                    int extremumLevel, double coefs[3]);
// The present angle a-v-b in degrees (0-based atoms).
double fieldAngleDegrees(const double* coordinates, int a, int v, int b);

// Shared with the Sybyl set-up. Each (re)allocates its lists in pars and
// returns 0 or 12: the bond lists for nBondsQ bonds plus the restraints;
// the harmonic-angle lists for the nBends estimate plus the angle
// constraints and the out-of-plane lists for oopCapacity; the torsion lists
// with their offsets for the nTors estimate and the 1-4 pair list (these
// two print their own messages).
int allocFieldBondLists(MerckPars* pars);
int allocFieldAngleLists(MerckPars* pars);
int allocFieldTorsionLists(MerckPars* pars);
// The per-atom class array, and the zeroed class-pair tables (R*, eps,
// three switching coefficients) for classCount classes.
int allocFieldVdwTypes(MerckPars* pars);
int allocFieldVdwTables(MerckPars* pars, int classCount);
// Drops the 1-4 pairs that are bonds or angle ends.
void pruneFieldPairs14(MerckPars* pars);
