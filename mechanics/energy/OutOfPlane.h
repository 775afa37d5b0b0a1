// Out-of-plane terms of trigonal centres. Each writes its energy total
// (kcal/mol); with the gradient flag it adds dE/dx to grad, and with both
// flags second derivatives to the packed Hessian of pars.
#pragma once

#include "mechanics/energy/TermTypes.h"

struct MerckPars;

// MMFF94 Wilson angle: for each of the three outer atoms in turn (D, A, C)
// chi is its angle with the plane of the centre and the other two, and
// E += 0.021922175 koop chi^2 with chi in degrees. koop is not sign-tested.
void EGoopW(int count, const double* x, const OopTerm* terms, const double* koop, int wantGradient,
            int wantHessian, const BondGeometry* geometry, double* energy, double* grad, double* hessian,
            MerckPars* pars);

// Squared distance of the centre from the plane of A, C and D:
// E = k V^2 / N^2 (kcal/mol/Angstrom^2). A degenerate plane (N^2 < 1e-20)
// adds nothing.
void EGoopPl(int count, const double* x, const OopTerm* terms, const double* k, int wantGradient,
             int wantHessian, double* energy, double* grad, double* hessian, MerckPars* pars);
