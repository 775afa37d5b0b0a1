// Induced-dipole polarization of the polarizable AMBER codes. The field
// kernels of the pair driver leave, per atom, the permanent field E0 of the
// charges (pars->polField, 3n, without 332.0716) and its gradient tensor
// (pars->polFieldGradient, 6n: xx xy xz yy yz zz). calcPol solves
// mu = alpha (E0 + sum s T mu_j) by Jacobi sweeps over the pairs of
// pairs14 (s = 0.833), touchPairs, nearPairs and midPairs (far pairs do
// not polarize), starting from the previous call's dipoles, and returns
// -166.0358 sum mu . E0; its forces go into grad.
#pragma once

struct MerckPars;

// Scale of the dipole coupling of 1-4 pairs.
constexpr double kPol14Scale = 0.833;
// Largest number of Jacobi sweeps and the absolute dipole change that ends them.
constexpr int kPolMaxSweeps = 40;
constexpr double kPolTolerance = 1e-15;

// Works in pars->polDipoles (4 x 3n: the induced dipoles, the direct
// dipoles alpha E0 and two iterates); clears the second 3n block of
// polField. 0 when the polarization arrays are absent.
double calcPol(const double* x, double* grad, MerckPars* pars);
