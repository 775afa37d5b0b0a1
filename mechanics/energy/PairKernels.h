// Non-bonded pair kernels over one PairList: van der Waals plus
// electrostatics of every listed pair, walked in key order. Each kernel
// writes its Coulomb and van der Waals totals (kcal/mol); with the gradient
// flag it adds dE/dx to grad; with the Hessian flag too it adds 3x3 blocks,
// into the packed Hessian of pars when 'packed' is set, else into the
// diagonal-only store (six doubles per atom at 6a: xx xy xz yy yz zz).
//
// Type-pair tables are indexed min(ti, tj) * pars->nVdwTypes + max(ti, tj).
// Ranges come from pars->nbRanges (vdW switch-on 4, cut-off 5, Coulomb
// switch-on 6, cut-off 7) and pars->elecSwitch. In a periodic run
// (engineFlags bits 16-17 equal to 1) separations take the minimum image of
// the molecule's box. Pairs of coincident atoms add nothing.
//
// Classifying kernels also sort each visited pair: into list1 when
// r < t1 (t1 > 0) or r < -t1 R* (t1 < 0), else into list2 when r > t2 or
// r > -t2 R*; a threshold of 0 is off.
#pragma once

#include "mechanics/energy/PairList.h"

#include <cstdint>

struct MerckPars;

// Polarization output of the field kernels: per atom the permanent field of
// the charges (3 doubles, without 332.0716) and its gradient tensor (6
// doubles); with the packed Hessian, 12 doubles per visited pair in
// visiting order (-qi T, then -qj T).
struct PolarizationOut {
    double* field;
    double* fieldGradient;
    double* pairTensors;
};

// Lennard-Jones 6-12 with the 1/30 18th-power term, x = (R*/r)^6:
//   E_vdw = eps vdwScale (x^2 - 2x + x^3/30), E_q = 332.0716 qScale qi qj / r,
// at every distance. Pairs of two frozen atoms are skipped.
void EGnb6_12_es(const PairList* pairs, const double* x, double qScale, double vdwScale, const double* charges,
                 const int32_t* vdwTypes, const double* r0Table, const double* epsTable, int wantGradient,
                 int wantHessian, int packed, double* eCoulomb, double* eVdw, double* grad, double* hessian,
                 double* diagBlocks, MerckPars* pars);

// EGnb6_12_es plus the polarization field.
void EGnb6_12_eds(const PairList* pairs, const double* x, double qScale, double vdwScale, const double* charges,
                  const int32_t* vdwTypes, const double* r0Table, const double* epsTable, PolarizationOut polar,
                  int wantGradient, int wantHessian, int packed, double* eCoulomb, double* eVdw, double* grad,
                  double* hessian, double* diagBlocks, MerckPars* pars);

// Switched 6-12 (the fitted polynomial between switch-on and cut-off) with
// smoothed Coulomb; classifies with t1, t2.
void EGnbs6_12_se(const PairList* pairs, const double* x, const double* charges, const int32_t* vdwTypes,
                  const double* r0Table, const double* epsTable, const double* switchCoefs, int wantGradient,
                  int wantHessian, int packed, int classify, PairList* list1, PairList* list2, double t1, double t2,
                  double* eCoulomb, double* eVdw, double* grad, double* hessian, double* diagBlocks,
                  MerckPars* pars);

// EGnbs6_12_se plus the polarization field.
void EGnbs6_12_sed(const PairList* pairs, const double* x, const double* charges, const int32_t* vdwTypes,
                   const double* r0Table, const double* epsTable, const double* switchCoefs, PolarizationOut polar,
                   int wantGradient, int wantHessian, int packed, int classify, PairList* list1, PairList* list2,
                   double t1, double t2, double* eCoulomb, double* eVdw, double* grad, double* hessian,
                   double* diagBlocks, MerckPars* pars);

// EGnbs6_12_sed with the 1-4 scale factors (vdwScale also scales c0).
void EGnbs6_12_seds(const PairList* pairs, const double* x, double qScale, double vdwScale, const double* charges,
                    const int32_t* vdwTypes, const double* r0Table, const double* epsTable,
                    const double* switchCoefs, PolarizationOut polar, int wantGradient, int wantHessian,
                    int packed, int classify, PairList* list1, PairList* list2, double t1, double t2,
                    double* eCoulomb, double* eVdw, double* grad, double* hessian, double* diagBlocks,
                    MerckPars* pars);

// MMFF94: buffered 14-7 van der Waals, switched to zero at its cut-off,
//   E = eps (1.07 R/(r + 0.07 R))^7 (1.12 R^7/(r^7 + 0.12 R^7) - 2),
// and buffered smoothed Coulomb qScale 332.0716 qi qj / (r + 0.05).
// Frozen pairs are computed too. Beyond the vdW cut-off R* counts as 0 for
// the classification.
void EGnb2(const PairList* pairs, const double* x, double qScale, const double* charges, const int32_t* vdwTypes,
           const double* r0Table, const double* epsTable, const double* switchCoefs, int wantGradient,
           int wantHessian, int packed, int classify, PairList* list1, PairList* list2, double t1, double t2,
           double* eCoulomb, double* eVdw, double* grad, double* hessian, double* diagBlocks, MerckPars* pars);

// The MMFF94 buffered 14-7 function at r: out = (E, dE/dr, d2E/dr2).
void mmffBuffered147(double eps, double R, double r, double out[3]);

// The minimum-image rules of the kernels, for one component d and edge L:
// the 6-12 family folds d into [-L/2, L/2]; MMFF94 subtracts the nearest
// multiple of L, rounding halves away from zero.
double minimumImage612(double d, double L);
// E and dE/dr of the 6-12 form with its x^3/30 term at distance r; d2
// (may be null) gets d2E/dr2.
void lennardJones612(double eps, double R, double r, double out[2], double* d2 = nullptr);
// The switched 6-12 form of the kernels: 6-12 up to vdwOn, the switch
// polynomial (three coefficients of the type pair) to vdwOff, 0 beyond.
void switchedLennardJones612(double eps, double R, double r, const double* coefs, double vdwOn, double vdwOff,
                             double out[2], double* d2 = nullptr);
double minimumImageMmff(double d, double L);
