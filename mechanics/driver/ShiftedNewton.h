// The shifted Newton step of the minimizer (mode bit kInnerShiftedNewton):
// the preconditioner matrix A (the minimizer's scalar pattern of the
// Hessian) plus a shift mu times the identity is factored with plain
// positive pivots, mu raised until that works, and (A + mu I) p = -g gives
// the step. The factor lives in the sparse solver's storage, or dense when
// the pattern is so full that the sparse factor would be dense anyway.
#pragma once

#include <cstdint>

struct MerckPars;
struct PcgWork;

// The smallest shift (kcal/mol/A^2): the Hessian of a free molecule is
// singular along its rigid motions, so the shift never reaches 0.
constexpr double kShiftMin = 1e-3;

// Whether the factor of a pattern of order n with nnz stored entries
// (diagonal included) is kept dense.
bool shiftedFactorIsDense(int n, int64_t nnz);

struct ShiftedStep {
    int factorizations;   // 0: no shift gave usable factors (short gradient step)
    double Q;             // model g.p + p.A.p / 2
    double pp, pMax2;     // p.p and the largest squared atom step
};

// One shifted Newton step at x into p: factors A + shift I (raising
// *shift until the pivots are positive) and solves; rigid motions are
// projected out with symmetry mode 1 and symmetry-fixed components zeroed.
// A step whose largest atom step passes maxStep raises the shift (a few
// times) before it is cut to maxStep. Uses the work arrays' pattern
// (IA, JA, A), ordering and storage (useFull: the dense factor).
void shiftedNewtonStep(int n, int workLen, const double* x, const double* g, double* p, PcgWork* work,
                       double* shift, double maxStep, int symMode, MerckPars* pars, ShiftedStep* out);
