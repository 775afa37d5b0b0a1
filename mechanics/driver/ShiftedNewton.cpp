// Shifted Newton step of the minimizer; see ShiftedNewton.h.
#include "mechanics/driver/ShiftedNewton.h"

#include "mechanics/driver/MinCoords.h"
#include "mechanics/driver/RigidMotion.h"
#include "mechanics/driver/SparseSolver.h"
#include "mechanics/driver/TruncatedNewton.h"
#include "mechanics/forcefield/MerckPars.h"

#include <algorithm>
#include <cmath>
#include <cstring>

extern "C" void dpotrf_(const char* uplo, const int* n, double* a, const int* lda, int* info);
extern "C" void dpotrs_(const char* uplo, const int* n, const int* nrhs, const double* a, const int* lda, double* b,
                        const int* ldb, int* info);

namespace {

// Factorizations tried for one step before giving up on the factors.
constexpr int kShiftAttempts = 40;
// Of them, raises of a working shift that bring the step within the bound.
constexpr int kFitAttempts = 4;
// Dense factors up to this order, when the pattern holds at least this
// share of the full upper triangle.
constexpr int kDenseOrderMax = 1500;
constexpr double kDenseShare = 0.2;

// The next shift after a failed factorization; bad is the failed pivot
// when known (it tells roughly how much is missing), else NaN.
double raisedShift(double shift, double bad) {
    const double doubled = 2.0 * shift + kShiftMin;
    return std::isfinite(bad) ? std::max(doubled, shift - 2.0 * bad) : std::max(doubled, 4.0 * shift);
}

// Dense Cholesky factor of A + shift I; 0, or the failed column (from 1)
// with *bad the failed pivot.
int denseShiftedFactor(int n, const int* IA, const int* JA, const double* A, double shift, double* M, double* bad) {
    std::fill(M, M + static_cast<int64_t>(n) * n, 0.0);
    for (int row = 1; row <= n; ++row)
        for (int q = IA[row - 1]; q < IA[row]; ++q) {
            // One entry of each symmetric pair is stored, on either side
            // of the diagonal: into the column-major lower triangle.
            const int lo = std::min(row, JA[q - 1]) - 1, hi = std::max(row, JA[q - 1]) - 1;
            M[static_cast<int64_t>(lo) * n + hi] = A[q - 1];
        }
    for (int i = 0; i < n; ++i) M[static_cast<int64_t>(i) * n + i] += shift;
    int info = 0;
    dpotrf_("L", &n, M, &n, &info);
    if (info > 0) *bad = M[static_cast<int64_t>(info - 1) * n + (info - 1)];
    return info;
}

// out = A v for a pattern in the minimizer's form (one entry of each
// symmetric pair, IA and JA 1-based).
void symmetricTimes(int n, const int* IA, const int* JA, const double* A, const double* v, double* out) {
    for (int i = 0; i < n; ++i) out[i] = 0.0;
    for (int row = 1; row <= n; ++row)
        for (int q = IA[row - 1]; q < IA[row]; ++q) {
            const int col = JA[q - 1];
            out[row - 1] += A[q - 1] * v[col - 1];
            if (col != row) out[col - 1] += A[q - 1] * v[row - 1];
        }
}

}  // namespace

bool shiftedFactorIsDense(int n, int64_t nnz) {
    return n > 0 && n <= kDenseOrderMax && static_cast<double>(nnz) >= kDenseShare * 0.5 * n * (n + 1.0);
}

void shiftedNewtonStep(int n, int workLen, const double* x, const double* g, double* p, PcgWork* w, double* shift,
                       double maxStep, int symMode, MerckPars* pars, ShiftedStep* out) {
    double* r = w->scratch;
    double* Ap = w->scratch + n;
    for (int i = 0; i < n; ++i) r[i] = -g[i];
    int factorizations = 0, fits = 0;
    bool factored = false;
    double pMax2 = 0.0, pAp = 0.0;
    while (factorizations < kShiftAttempts) {
        double bad = std::nan("");
        ++factorizations;
        const int failed = w->useFull ? denseShiftedFactor(n, w->IA, w->JA, w->A, *shift, w->full, &bad)
                                      : sparseShiftedFactor(n, w->perm, w->invPerm, w->IA, w->JA, w->A, *shift,
                                                            workLen, w->solverWork, &bad);
        if (failed < 0) break;   // no room for the factors (cannot happen after the set-up)
        if (failed > 0) {
            *shift = raisedShift(*shift, bad);
            continue;
        }
        factored = true;
        if (w->useFull) {
            const int one = 1;
            int info = 0;
            std::copy(r, r + n, p);
            dpotrs_("L", &n, &one, w->full, &n, p, &n, &info);
        } else {
            int path = 3, flag = 0, excess = 0;
            sdrvmd_(&n, w->perm, w->invPerm, w->IA, w->JA, w->A, r, p, &workLen,
                    reinterpret_cast<int*>(w->solverWork), w->solverWork, &excess, &path, &flag);
        }
        // p.A.p from (A + shift I) p = -g, before the projections.
        pAp = -varDot(n, g, p) - *shift * varDot(n, p, p);
        if (symMode == 1) {
            double centre[3] = {0, 0, 0};
            int state = -1;
            const int projMode = 1;
            project6_(&n, x, p, centre, &state, &projMode);
        }
        if (pars->symActive) tidysymint_(&n, p, pars);
        pMax2 = largestTripleSq(n, p);
        // A step beyond the bound: a larger shift brings it closer to the
        // best step within the bound than cutting it would.
        if (pMax2 <= 1.1025 * maxStep * maxStep || ++fits > kFitAttempts) break;
        *shift = std::max(2.0 * *shift, *shift * std::sqrt(pMax2) / maxStep) + kShiftMin;
    }
    double gp = factored ? varDot(n, g, p) : 0.0;
    if (!(gp < 0.0)) {
        // No usable factors (or no descent): a short steepest-descent step.
        std::copy(r, r + n, p);
        maxStep = std::min(maxStep, 0.01);
        gp = varDot(n, g, p);
        factorizations = 0;
        symmetricTimes(n, w->IA, w->JA, w->A, p, Ap);
        pAp = varDot(n, p, Ap);
    }
    pMax2 = largestTripleSq(n, p);
    if (pMax2 > maxStep * maxStep) {
        const double t = maxStep / std::sqrt(pMax2);
        for (int i = 0; i < n; ++i) p[i] *= t;
        gp *= t;
        pAp *= t * t;
        pMax2 = maxStep * maxStep;
    }
    out->factorizations = factorizations;
    out->Q = gp + 0.5 * pAp;
    out->pp = varDot(n, p, p);
    out->pMax2 = pMax2;
}
