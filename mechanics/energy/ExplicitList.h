// Explicit-list non-bonded terms of the USE_MASA_NB path: the scaled 1-4
// pairs (EGnb1_4) and the group terms over a Verlet list of charge groups
// (EGnb3 for the Sybyl field, EGnb4 for the others; EGnb4A over an atom
// Verlet list). The group terms switch interactions off by the distance of
// the group centres (R_on = nbRanges[4], R_c = nbRanges[5]), skip the pairs
// of pars->shortPairs, record contacts and hydrogen bonds in the
// molecule's explicitNb state and add their gradient whatever the gradient
// flag says. None adds Hessian blocks. Energies are written: electrostatic
// first, van der Waals second.
#pragma once

#include "mechanics/energy/PairList.h"

#include <cstdint>

struct MerckPars;

// The ninth-order smooth step: 0 for a <= 0, 1 for a >= b, else
// c^5 (126 - 420c + 540c^2 - 315c^3 + 70c^4), c = a/b.
double fswitching(int a, int b);

// 1-4 pairs: eps S (S - 2) with S = (R*/r)^6, and buffered Coulomb
// 332.0716 s qi qj / (r + 0.05). The gradient flag, the two ints, the
// Hessian and 'unused' are not read; virial (may be null) gets F r^2.
void EGnb1_4(const PairList* pairs14, const double* x, double s, const double* charges, const int32_t* vdwTypes,
             const double* r0Table, const double* epsTable, int wantGradient, int unusedA, int unusedB,
             double* eCoulomb, double* eVdw, double* grad, double* hessian, void* unused, double* virial,
             MerckPars* pars);

// Sybyl group term: eps S (S - 1) over every listed group pair (a group
// listed as its own neighbour gives its internal pairs).
void EGnb3(const double* x, double* centres, double scale, const double* charges, const int32_t* vdwTypes,
           const double* r0Table, const double* epsTable, int wantGradient, const int32_t* verletStart,
           const int32_t* verletList, double* eCoulomb, double* eVdw, double* grad, MerckPars* pars);

// Group term of the other fields: MMFF94 buffered 14-7 and buffered Coulomb
// (or 6-12 and plain Coulomb with per-atom parameters), ramped in over the
// first 1000 steps of a soft start, with histogram, hydrogen bonds,
// per-atom energies (may be null), virial and the Verlet refresh test.
void EGnb4(const double* x, double* centres, double scale, const double* charges, const int32_t* vdwTypes,
           const double* r0Table, const double* epsTable, int wantGradient, const int32_t* verletStart,
           const int32_t* verletList, double* eCoulomb, double* eVdw, double* grad, double* atomEnergies,
           double* displacement, double* virial, MerckPars* pars);

// EGnb4 over the atom pairs k < l of an atom Verlet list, without switch.
void EGnb4A(const double* x, double* centres, double scale, const double* charges, const int32_t* vdwTypes,
            const double* r0Table, const double* epsTable, int wantGradient, const int32_t* verletStart,
            const int32_t* verletList, double* eCoulomb, double* eVdw, double* grad, double* atomEnergies,
            double* displacement, double* virial, MerckPars* pars);
