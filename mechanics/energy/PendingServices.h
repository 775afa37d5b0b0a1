// Services of the mechanics engine that later work provides: each prints
// that it is not available and leaves its outputs alone. No default path of
// a pair-mode Cartesian run reaches them except calcPol (polarizable AMBER
// codes).
#pragma once

struct MerckPars;
struct MmMolecule;

// Induced-dipole polarization; returns its energy (0 here).
double calcPol(const double* x, double* grad, MerckPars* pars);
// Verlet lists of groups and of atoms.
void verletlist(MmMolecule* mol, MerckPars* pars);
void verletlist1(MmMolecule* mol, MerckPars* pars);
// Grid non-bonded drivers and the cut-off grid's class moves.
void calcEGnbGrid(int n, int track, int wantGradient, int wantHessian, const double* x, double* hessBlocks,
                  int evalWord, int level, MerckPars* pars);
void calcEGnbGridCut(int n, int track, int wantGradient, int wantHessian, const double* x, double* hessBlocks,
                     int evalWord, int level, MerckPars* pars);
int resortCutGrid2(MerckPars* pars, const double* x);
int resortGrid2TouchNear(MerckPars* pars, const double* x, int wantHessian, int* touchChanged);
// Soft walls and the external field; return their energies (0 here).
double Wallpotential(const double* x, double* grad, MerckPars* pars);
double ExternalPotential(const double* x, double* grad, MerckPars* pars);
// Solvation terms; return their energies (0 here).
double EGsolvFG(const double* x, int wantGradient, double* grad, MerckPars* pars);
double EGsolvCT(const double* x, int wantGradient, int cheap, double* grad, MerckPars* pars);
