// Angle-bending terms: the MMFF94 bend with stretch-bend and linear
// angles (EGbend3), the harmonic bend in degrees (EGbend1) and the
// cosine-series bend whose ends may be centroids (EGbendU). Each writes its
// energy total (kcal/mol); with the gradient flag it adds dE/dx to grad, and
// with both flags second derivatives to the packed Hessian of pars. Bond
// lengths come from the BondGeometry the bond terms wrote in the same
// evaluation.
#pragma once

#include "mechanics/energy/TermTypes.h"

struct MerckPars;

// MMFF94 angles: entries 0..nBends-1 are bends with stretch-bend,
//   E_bend = 0.021922175 ka D^2 (1 - 0.006981317007977318 D), D in degrees,
//   E_sb   = 2.5121 (kbaIJK dr_ij + kbaKJI dr_kj) D   (dr against bondR0);
// entries capacity-1 down to capacity-nLinear are linear angles,
//   E_bend = 143.9325 ka (1 + cos theta).
// Ordinary entries with ka <= 0 contribute nothing.
void EGbend3(int nBends, int nLinear, int capacity, const double* x, const AngleTerm* terms,
             const MmffAngleParams* par, const double* bondR0, int wantGradient, int wantHessian,
             const BondGeometry* geometry, double* bendEnergy, double* stretchBendEnergy, double* grad,
             double* hessian, MerckPars* pars);

// Harmonic bend E = 0.021922 k (theta - theta0)^2 with the angle in degrees;
// entries with k <= 0 are skipped. A bond index of -1 measures the arm.
void EGbend1(int count, const double* x, const AngleTerm* terms, const HarmonicAngleParams* par,
             int wantGradient, int wantHessian, const BondGeometry* geometry, double* energy, double* grad,
             double* hessian, MerckPars* pars);

// Cosine series E = K (C0 + C1 c + C2 cos2t - C3 cos2t^2 + P c^3),
// K = 143.9325 k, c = cos theta, P = 5 C3 when C3 > 0 and c >= 0, else 0.
// An end i or k of -c-1 is the centroid of record c; its members share its
// gradient equally. Entries with K <= 0 are skipped.
void EGbendU(int count, const double* x, const AngleTerm* terms, const CosineAngleParams* par,
             const CentroidRecord* centroids, int wantGradient, int wantHessian, const BondGeometry* geometry,
             double* energy, double* grad, double* hessian, MerckPars* pars);

// Checks the centroid records and the centroid ends of the cosine-series
// angles once per job: members in range, none repeated, none the tethered
// atom, and no end that contains the vertex. Returns 0, or -22 after a
// message naming the first bad record or angle.
int checkCentroids(const MerckPars* pars);
