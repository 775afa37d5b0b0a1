// Solvation terms of the mechanics energy. The parameters are ten doubles
// per atom in pars->solvParams (radius R, area parameter p, tension, ...);
// without them a term gives 0.
//
// Areas follow Hasel's pairwise approximation: a sphere of radius R + Rs
// keeps the fraction prod_j (1 - kappa_j b_ij) of its area, b being the
// pair overlap of Hassel_b and kappa_j = 0.8875 p / S for bonded partners,
// 0.3516 p / S for partners of partners and p / S for the others. Every
// overlapping atom enters the area and its derivative.
#pragma once

struct MerckPars;

constexpr int kSolvParamStride = 10;
constexpr double kSasaProbe = 1.4;

// The overlap b(r) of spheres Ri, Rj around a probe Rs, with db/dr and
// d2b/dr2 (all 0 at and beyond r = Ri + Rj + 2 Rs). geom gets d = xi - xj,
// r and 1/r. Returns r.
double Hassel_b(double Ri, double Rj, double Rs, const double* xi, const double* xj, double* geom, double* b,
                double* db, double* d2b);
// The SMx switch exp(-dR / (dR + Rbar - R)) below Rbar + dR, else 0, with
// its first and second derivatives in R (either pointer may be null).
double COT(double R, double dR, double Rbar, double* d1, double* d2);

// Surface tension times Hasel area with a 1.4 A probe for every atom with
// R > 0 and a non-zero tension; the gradient (when asked) goes into grad.
double EGsolvFG(const double* x, int wantGradient, double* grad, MerckPars* pars);

// The SM5.0R-type term: sum of sigma_i A_i with geometry-dependent tensions
// (element pair switches) and areas without probe. cheap != 0: Hasel areas
// only. Otherwise the exact exposed areas of areal1_ and, when any atom is
// charged (field 9), effective Born radii (written to field 10) and the
// generalized-Born polarization energy. The area gradient takes the
// product form in both variants; the polarization part adds no gradient.
double EGsolvCT(const double* x, int wantGradient, int cheap, double* grad, MerckPars* pars);
