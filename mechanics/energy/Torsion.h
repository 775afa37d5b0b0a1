// Torsion terms. A torsion entry is seven ints: atoms i, j, k, l (j-k the
// central bond) and the bond indices of i-j, j-k and k-l (-1 where the
// atoms are not bonded). Each kernel writes its energy total (kcal/mol);
// with the gradient flag it adds dE/dx to grad, and with both flags second
// derivatives to the packed Hessian of pars.
#pragma once

#include "mechanics/energy/TermTypes.h"

#include <cstdint>

struct MerckPars;

constexpr int kTorsionEntryInts = 7;

// Fourier series E_t = 0.5 (V1 (1 + cos p) + V2 (1 - cos 2p) + V3 (1 + cos 3p)
// + V4 (1 + cos 4p)) (par: V1..V4 per entry), faded out as either bond angle
// nears 180 degrees (sin^2 from 0.0075 down to 0.001). The energy starts at
// half of pars->torsEnergyOffset. The fade enters the gradient but not the
// Hessian.
void EGtor3(int count, const double* x, const int32_t* terms, const double* par, int wantGradient,
            int wantHessian, const BondGeometry* geometry, double* energy, double* grad, double* hessian,
            MerckPars* pars);

// The same series over out-of-plane entries in torsion form (the AMBER
// impropers: A, centre, C, D read as i, j, k, l with the three bond
// indices), par four coefficients per entry. The energy starts at 0.
void EGtor3Oop(int count, const double* x, const OopTerm* terms, const double* par, int wantGradient,
               int wantHessian, const BondGeometry* geometry, double* energy, double* grad, double* hessian,
               MerckPars* pars);

// Dihedral restraints E = V (1 - cos(p - p0)); par per entry: p0 (rad),
// cos p0, sin p0, V. The energy starts at 0.
void EGtor1(int count, const double* x, const int32_t* terms, const double* par, int wantGradient,
            int wantHessian, const BondGeometry* geometry, double* energy, double* grad, double* hessian,
            MerckPars* pars);
