// Restraint terms that hold atoms where the user wants them: a spring from
// a ligand point to the centroid of its members (EGcent) and flat-bottomed
// position pins (EGpin1). Each writes its energy total (kcal/mol); with the
// gradient flag it adds dE/dx to grad, and with both flags second
// derivatives to the packed Hessian of pars.
#pragma once

#include "mechanics/energy/TermTypes.h"

#include <cstdint>

struct MerckPars;

// Target of one pinned atom.
struct PinTarget {
    double x, y, z;   // target position, Angstrom
    double tolerance; // Angstrom; free inside 0.95 of it
    double k;         // mdyn/Angstrom; <= 0 switches the pin off
};

// E = 0.5 c |x_t - centroid|^2, c = 71.96625 k; records with k <= 0 or no
// members only define a centroid.
void EGcent(int count, const double* x, const double* k, const CentroidRecord* records, int wantGradient,
            int wantHessian, double* energy, double* grad, double* hessian, MerckPars* pars);

// With d the distance from the target and s = d - 0.95 tolerance > 0:
// E = 71.96625 k s^2 up to s = 1, then 71.96625 k (2 s - 1).
void EGpin1(int count, const int32_t* atoms, const PinTarget* targets, const double* x, int wantGradient,
            int wantHessian, double* energy, double* grad, double* hessian, MerckPars* pars);
