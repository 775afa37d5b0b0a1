// calceg_: the one energy, gradient and Hessian-block evaluation of a
// mechanics run, called by the force-field job, the minimizer and the
// numerical Hessian. It runs every term the set-up filled into MerckPars in
// a fixed order (bonds first, so that later terms read this evaluation's
// bond lengths), stores the 29 energy components and the total, sums the
// nine gradient slots into the caller's gradient (Cartesian, or over the
// minimization variables) and updates the non-bonded pair classes.
//
// Energy table E (30 doubles): E[0] the total, E[k] = eComp[k-1].
// Gradient slots (3n doubles each) in pars->gradSlots:
//   0 bonded (bends and out-of-plane only with kEvalBondedSplit)
//   1 torsions and the 1-4 pairs       2-5 touching, near, mid, far pairs
//   6 restraints (and bonds, ligand points with kEvalBondedSplit)
//   7 solvation                        8 walls and external field
#pragma once

struct MerckPars;

// Bits of the evaluation word beyond those of the pair driver
// (NonBondedPairs.h).
constexpr int kEvalLevelMask = 0xf;          // 0 energy, 1 gradient, 2 Hessian, 3 matrix copy
constexpr int kEvalReclassify = 0x10;
constexpr int kEvalBondedSplit = 0x100;
constexpr int kEvalSkipBends = 0x200;
constexpr int kEvalNoNonBonded = 0x600;      // either bit
constexpr int kEvalNbLevelMask = 0xf000;
constexpr int kEvalNbLevelShift = 12;
constexpr int kEvalSkipTorsions = 0x10000;
constexpr int kEvalGridTouchNear = 0x200000;

// Status word: bit 1 a pair changed class; 3 the touching set changed (the
// sparse map must be rebuilt).
constexpr int kEvalStatusMoved = 1;
constexpr int kEvalStatusTouchChanged = 3;

// nvar: number of variables; x: the variables (Cartesian when pars->ni3 is
// 0); E: 30 doubles out; g: gradient over the variables (null: not
// stored); A, IA, JA: the caller's scalar sparse matrix (A null: no copy).
void calceg_(const int* nvar, const double* x, double* E, double* g, double* A, const int* IA, const int* JA,
             const int* evalWord, int* evalStatus, MerckPars* pars);
