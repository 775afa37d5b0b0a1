// The non-bonded pair-class driver: the 1-4, touching, near and mid pair
// lists of MerckPars are evaluated by the force field's pair kernel, the
// far class (every other non-bonded pair) by an all-pairs charge sum, and
// pairs that cross a class boundary (with a BUFFER band either side) are
// recorded in pars->pairMoves for moveNBpairs.
//
// Classes: 0 pairs14, 1 touchPairs, 2 nearPairs, 3 midPairs, 4 far.
// Energies go to eComp[5 + 2c] (electrostatic) and eComp[6 + 2c] (vdW),
// gradients to gradSlots slot c + 1; polarization to eComp[20].
#pragma once

#include "mechanics/energy/PairList.h"

struct MerckPars;

// Bits of the evaluation word read by the driver.
constexpr int kEvalFarFromSave = 0x20;
constexpr int kEvalFarStoreSave = 0x40;
constexpr int kEvalNoOffPatternHessian = 0x80;
constexpr int kEvalSkip14 = 0x10000;

// pairMoves slots.
enum PairMove {
    kMoveTouchToNear = 0,
    kMoveNearToTouch = 1,
    kMoveNearToMid = 2,
    kMoveMidToNear = 3,
    kMoveMidToFar = 4,
    kMoveFarToMid = 5,
};

// Evaluates classes 0..nClasses-1 (and the far class when nClasses >= 4)
// at x. track records class moves (the driver's reclassify flag).
void calcEGnbPairs(int n, int track, int wantGradient, int wantHessian, const double* x, double* hessBlocks,
                   int evalWord, int nClasses, MerckPars* pars);

// The 1-4 scale factors of the force field ff (electrostatic, van der Waals).
void scales14(const MerckPars* pars, int ff, double* qScale, double* vdwScale);

// Applies and empties the recorded class moves; prints the class counts at
// print level above 2 and rebuilds the sparse Hessian map.
void moveNBpairs(MerckPars* pars);

// Sybyl van der Waals over one class list: 6-12 up to the switch-on radius,
// the fitted polynomial to the cut-off. Tracks with the bounds like the
// classifying kernels (inward = list1, outward = list2).
void EGnb1(const PairList* pairs, const double* x, const int32_t* vdwTypes, const double* r0Table,
           const double* epsTable, const double* switchCoefs, int wantGradient, int wantHessian, int inPattern,
           int periodic, int track, PairList* inward, PairList* outward, double lower, double upper, double* eVdw,
           double* grad, double* hessian, double* midDiag, MerckPars* pars);

// Far-class charge sums over every pair not in shortPairs nor (once the
// classes are sorted) in a class list, nor of two frozen atoms or one rigid
// group: EGnbFar buffered (r + 0.05, MMFF94 family), EGnbFar2 plain.
// Second derivatives go to the diagonal-only store farDiag. Pairs closer
// than 'bound' go to farToMid when tracking.
void EGnbFar(int n, const double* x, const double* charges, int wantGradient, int wantHessian, int track,
             PairList* farToMid, double bound, double* eFar, double* grad, double* farDiag, MerckPars* pars);
void EGnbFar2(int n, const double* x, const double* charges, int wantGradient, int wantHessian, int track,
              PairList* farToMid, double bound, double* eFar, double* grad, double* farDiag, MerckPars* pars);
// The walk of the far class without energies: pairs closer than 'bound'.
void EGtrackFar(int n, const double* x, PairList* farToMid, double bound, MerckPars* pars);
