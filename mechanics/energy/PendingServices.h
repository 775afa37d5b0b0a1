// Services of the mechanics engine that later work provides: each prints
// that it is not available and leaves its outputs alone. No default path of
// a pair-mode Cartesian run reaches them except formHessMap (after class
// moves).
#pragma once

#include "mechanics/energy/CellGrid.h"
#include "mechanics/energy/CutGrid.h"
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
