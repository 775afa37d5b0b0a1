// Bond-stretching terms. Both walk a list of bond entries, write r and 1/r
// of every entry to its BondGeometry (before any test, so that the angle,
// out-of-plane and torsion terms of the same evaluation find current
// values), write the energy total (kcal/mol) to *energy, and with the
// gradient flag add dE/dx (kcal/mol/Angstrom) to grad; with both flags
// they add second derivatives to the packed Hessian of pars.
#pragma once

#include "mechanics/energy/TermTypes.h"

struct MerckPars;

// MMFF94 quartic stretch:
//   E = 71.96625 kb d^2 (1 - 2 d + 2.333333333333 d^2), d = r - r0.
// Entries with kb <= 0 contribute nothing.
void EGbond3(int count, const double* x, const BondTerm* terms, const double* r0, const double* kb,
             int wantGradient, int wantHessian, BondGeometry* geometry, double* energy, double* grad,
             double* hessian, MerckPars* pars);

// Harmonic stretch and distance restraints: E = 71.96625 kb d^2. A negative
// r0 makes the entry an upper-bound restraint that acts only beyond |r0|.
void EGbond1(int count, const double* x, const BondTerm* terms, const double* r0, const double* kb,
             int wantGradient, int wantHessian, BondGeometry* geometry, double* energy, double* grad,
             double* hessian, MerckPars* pars);
