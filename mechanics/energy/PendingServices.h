// Services of the mechanics engine that later work provides: each prints
// that it is not available and leaves its outputs alone. No default path of
// a pair-mode Cartesian run reaches them except formHessMap (after class
// moves) and calcPol (polarizable AMBER codes).
#pragma once

#include "mechanics/energy/Polarization.h"
#include "mechanics/energy/Solvation.h"
#include "mechanics/energy/VerletList.h"
#include "mechanics/energy/WallField.h"

struct MerckPars;
struct MmMolecule;

// Lays out the sparse Hessian map of pcgPairs. Returns 0.
int formHessMap(MerckPars* pars);
// Copies the Hessian blocks into the caller's scalar sparse matrix.
void copy2a(const int* IA, const int* JA, double* A, MerckPars* pars);
// Cartesian coordinates from the minimization variables into pars->refCart.
void intcrd2catm(const double* vars, MerckPars* pars);
// Grid non-bonded drivers and the cut-off grid's class moves.
void calcEGnbGrid(int n, int track, int wantGradient, int wantHessian, const double* x, double* hessBlocks,
                  int evalWord, int level, MerckPars* pars);
void calcEGnbGridCut(int n, int track, int wantGradient, int wantHessian, const double* x, double* hessBlocks,
                     int evalWord, int level, MerckPars* pars);
int resortCutGrid2(MerckPars* pars, const double* x);
int resortGrid2TouchNear(MerckPars* pars, const double* x, int wantHessian, int* touchChanged);
