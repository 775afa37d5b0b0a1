// Truncated-Newton minimizer: work arrays, Hessian-vector products, the
// inner conjugate-gradient solve and the outer loop; see TruncatedNewton.h.
#include "mechanics/driver/TruncatedNewton.h"

#include "kx/KXFiles.h"
#include "kx/KXOutput.h"
#include "kx/KXRuntime.h"
#include "mechanics/driver/EnergyDispatch.h"
#include "mechanics/driver/LineSearch.h"
#include "mechanics/driver/MinCoords.h"
#include "mechanics/driver/MmArchive.h"
#include "mechanics/driver/MmMolecule.h"
#include "mechanics/driver/MmOptions.h"
#include "mechanics/driver/MmReports.h"
#include "mechanics/driver/RigidMotion.h"
#include "mechanics/driver/ShiftedNewton.h"
#include "mechanics/driver/SparseHessian.h"
#include "mechanics/driver/SparseSolver.h"
#include "mechanics/forcefield/MerckPars.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>

// Minimizes a molecule's energy by a truncated-Newton iteration and keeps the work arrays it needs
// in one block hung on the parameter set. The outer loop gets a direction from a preconditioned
// conjugate-gradient solve followed by a line search, or from a shifted Newton step that is tried
// and kept or undone. It then runs the convergence tests and evaluates energy, gradient and
// preconditioner values again. Pattern, ordering and symbolic factorization must exist before a
// numeric factorization, and that before a solve. The inner solvers share the vectors of the work
// block, so one parameter set serves one minimization at a time.
extern "C" void dspsv_(const char* uplo, const int* n, const int* nrhs, double* ap, int* ipiv, double* b,
                       const int* ldb, int* info);

std::atomic<int> MM_soft_kill{0};

int mm_do_soft_kill_() { return MM_soft_kill.load(); }

// A stop comes either from the process-wide flag, and there only from the value 1, or from the
// molecule's own request. A null molecule is allowed and leaves just the flag to decide.
bool mmShouldStop(const MmMolecule* mol) {
    return MM_soft_kill.load() == 1 || (mol != nullptr && mmStopRequested(mol) != 0);
}

// An argument of 0 is stored as 1, which is the value mmShouldStop compares with, so calling with
// 0 asks for a stop and does not clear the flag. Other values are stored unchanged.
void MM_set_soft_kill(int value) { MM_soft_kill.store(value == 0 ? 1 : value); }


// ===========================================================================
// Work arrays and evaluation
// ===========================================================================

namespace {

// Catches both NaN and infinity and stops at the first one found; an empty vector counts as
// finite.
bool allFinite(int n, const double* v) {
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(v[i])) return false;
    return true;
}

// The old block is freed before the new one is requested, so its contents are lost and the pointer
// is null after a failure. A count below 1 still asks for one element, which lets a null result
// mean exhausted memory. Callers that track a capacity must reset it when this fails, or they
// would later trust a null array.
template <typename T>
bool remake(T*& array, int64_t count) {
    std::free(array);
    array = static_cast<T*>(std::calloc(static_cast<size_t>(std::max<int64_t>(count, 1)), sizeof(T)));
    return array != nullptr;
}

}  // namespace

// Created on first use and zero-filled, so null arrays and zero capacities both read as nothing
// allocated yet. Returns null when memory runs out, and a later call then tries again.
PcgWork* pcgWorkOf(MerckPars* pars) {
    if (pars->pcgWorkArrays == nullptr) {
        auto* w = static_cast<PcgWork*>(std::calloc(1, sizeof(PcgWork)));
        if (w == nullptr) return nullptr;
        // A negative step tells numerhdp_ to derive its difference step from the current
        // coordinates; the zero left by calloc would be taken as a step already chosen.
        w->hdStep = -1.0;
        pars->pcgWorkArrays = w;
    }
    return static_cast<PcgWork*>(pars->pcgWorkArrays);
}

// Frees each array and then the block itself; arrays never made are null, which free accepts.
// Clearing the pointer lets pcgWorkOf build a new block later, but a hook set by setEvaluationHook
// goes with the old one and must be set again.
void freePcgWork(MerckPars* pars) {
    auto* w = static_cast<PcgWork*>(pars->pcgWorkArrays);
    if (w == nullptr) return;
    for (double* p : {w->dir, w->base, w->krylovD, w->krylovHd, w->precond, w->scratch, w->A, w->solverWork,
                      w->denseT, w->denseV, w->nested, w->saved, w->full})
        std::free(p);
    for (int* p : {w->perm, w->invPerm, w->IA, w->JA}) std::free(p);
    std::free(w);
    pars->pcgWorkArrays = nullptr;
}

// The hook lives in the work block, which is made here if needed. A null hook brings back calceg_,
// the default of tnEvaluate. When the block cannot be made the request is dropped without a
// report.
void setEvaluationHook(MerckPars* pars, MmEvalHook hook) {
    PcgWork* w = pcgWorkOf(pars);
    if (w != nullptr) w->evaluate = hook;
}

// Single gateway for the evaluations made here, so a hook replaces them all at once. The status is
// cleared first, which means bits seen afterwards belong to this call alone. The block is only
// looked up and not created, so evaluation also works before pcgWorkOf has run.
void tnEvaluate(int nvar, const double* x, double* E, double* g, double* A, const int* IA, const int* JA, int word,
                int* status, MerckPars* pars) {
    const PcgWork* w = static_cast<const PcgWork*>(pars->pcgWorkArrays);
    MmEvalHook hook = w != nullptr && w->evaluate != nullptr ? w->evaluate : calceg_;
    *status = 0;
    hook(&nvar, x, E, g, A, IA, JA, &word, status, pars);
}

// ===========================================================================
// Hessian-vector products
// ===========================================================================

void calcHD(const int* n, const double* d, double* Hd, const double* x, double* scratch, MerckPars* pars) {
    (void)x;
    // Multiplies the stored second-derivative blocks by d. The variables are first spread to one
    // displacement per atom, the blocks are applied atom by atom, and the sums are gathered back
    // into the variables. The scratch must hold 6 doubles per atom: 3 for the sums and 3 for the
    // displacements.
    const int atoms = pars->nAtoms;
    const bool reduced = pars->ni3 > 0;
    double* acc = scratch;               // 3 per atom
    double* disp = scratch + 3 * atoms;  // 3 per atom
    for (int i = 0; i < 3 * atoms; ++i) acc[i] = disp[i] = 0.0;
    for (int i = 0; i < atoms; ++i) {
        int entry = i;
        if (reduced) {
            const int cls = pars->atomCrd[3 * i];
            // With reduced variables only these three classes have an entry of their own in d.
            // Atoms of other classes keep the zero displacement set above and so add nothing to
            // the product.
            if (cls != kCrdFree && cls != kCrdTerminal && cls != kCrdUnique) continue;
            entry = pars->atomCrd[3 * i + 2];
        }
        for (int c = 0; c < 3; ++c) disp[3 * i + c] = d[3 * entry + c];
    }
    const int slices = hessSlices(pars);
    // Length of one slice of the far diagonal: 6 values per atom followed by 9 more, which the
    // loop below steps over by multiplying with q.
    const int64_t slice = 6 * static_cast<int64_t>(atoms) + 9;
    for (int i = 0; i < atoms; ++i) {
        const int w = pars->w[i];
        const double* seg = pars->hessBlocks + pars->aA[i];
        // The segment holds three rows of the upper triangle, each starting one value later than
        // the row above. With w = 2 they have 9, 8 and 7 values and start at 0, 9 and 17, which
        // gives 3w + 3 for the second row and 6w + 5 for the third. The six values picked are xx,
        // xy, xz, yy, yz and zz of the atom's own block.
        double own[6] = {seg[0], seg[1], seg[2], seg[3 * w + 3], seg[3 * w + 4], seg[6 * w + 5]};
        for (int s = 0; s < 6; ++s) {
            if (pars->midDiag != nullptr) own[s] += pars->midDiag[6 * i + s];
            for (int q = 0; q < slices && pars->farDiag != nullptr; ++q) own[s] += pars->farDiag[q * slice + 6 * i + s];
        }
        const double* di = disp + 3 * i;
        acc[3 * i] += own[0] * di[0] + own[1] * di[1] + own[2] * di[2];
        acc[3 * i + 1] += own[1] * di[0] + own[3] * di[1] + own[4] * di[2];
        acc[3 * i + 2] += own[2] * di[0] + own[4] * di[1] + own[5] * di[2];
        // Neighbour m = 0 is left out because the atom's own block has just been applied.
        for (int m = 1; m <= w; ++m) {
            const int k = pars->ja[pars->ia[i] + m];
            if (reduced) {
                const int cls = pars->atomCrd[3 * k];
                if (cls != kCrdFree && cls != kCrdTerminal && cls != kCrdUnique) {
                    if (cls == kCrdRigid) KX_printf("WARNING: can't do groups(2)%d\n", cls);
                    continue;
                }
            }
            double B[9];
            for (int c = 0; c < 3; ++c) {
                // Column offsets differ by row since the shorter rows lack the leading own-block
                // values. For w = 2 and m = 1 the three rows of B start at 3, 11 and 18.
                B[c] = seg[3 * m + c];
                B[3 + c] = seg[3 * w + 2 + 3 * m + c];
                B[6 + c] = seg[6 * w + 3 + 3 * m + c];
            }
            const double* dk = disp + 3 * k;
            for (int r = 0; r < 3; ++r) {
                // Each off-diagonal block is stored once. B acts on the neighbour's displacement
                // for atom i, and its transpose acts on atom i's displacement for the neighbour,
                // which keeps the product symmetric.
                acc[3 * i + r] += B[3 * r] * dk[0] + B[3 * r + 1] * dk[1] + B[3 * r + 2] * dk[2];
                acc[3 * k + r] += B[r] * di[0] + B[3 + r] * di[1] + B[6 + r] * di[2];
            }
        }
    }
    // Grid modes: the charge-group blocks of pairs inside one group, summed
    // over the five slices.
    const MmChargeGroups* groups = pars->mol != nullptr ? &pars->mol->groups : nullptr;
    // These blocks are added on top of the neighbour segments, again with B for one atom and its
    // transpose for the other. The sum runs over five slices, so groupBlocks must hold five times
    // nGroupPairs blocks of 9 values.
    if (slices > 1 && groups != nullptr && groups->first != nullptr && pars->groupBlocks != nullptr) {
        for (int gi = 0; gi < groups->count; ++gi) {
            const int start = pars->groupBlockStart[gi];
            // A negative start marks a group without stored blocks.
            if (start < 0) continue;
            const int first = groups->first[gi], last = groups->last[gi];
            for (int a = first; a < last; ++a)
                for (int b = a + 1; b <= last; ++b) {
                    const long long index = groupBlockIndex(start, first, last, a, b);
                    double B[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
                    for (int q = 0; q < 5; ++q)
                        for (int e = 0; e < 9; ++e)
                            B[e] += pars->groupBlocks[9 * (static_cast<long long>(q) * pars->nGroupPairs + index) + e];
                    const double* da = disp + 3 * a;
                    const double* db = disp + 3 * b;
                    for (int r = 0; r < 3; ++r) {
                        acc[3 * a + r] += B[3 * r] * db[0] + B[3 * r + 1] * db[1] + B[3 * r + 2] * db[2];
                        acc[3 * b + r] += B[r] * da[0] + B[3 + r] * da[1] + B[6 + r] * da[2];
                    }
                }
        }
    }
    // Blocks between atoms of different groups count only where their pair
    // is in the map (levels 0 and 1); the cut-off grid keeps level 2's
    // others for its saved model alone.
    const bool sym = !(pars->runFlags & kRunNoSymmetry) && pars->nSymUnique != atoms && pars->nSymOps > 1;
    // Gathers the per-atom sums into the variables, three at a time. With symmetry in use, entries
    // of kind 5 are multiplied by their weight when it exceeds 1; the others are copied as they
    // are.
    for (int e = 0; 3 * e < *n; ++e) {
        const int atom = reduced ? pars->crdMap[3 * e + 1] : e;
        double f = 1.0;
        if (reduced && sym && pars->crdMap[3 * e] == 5) {
            const double wt = pars->symWeights[pars->crdMap[3 * e + 2]];
            if (wt > 1.0) f = wt;
        }
        for (int c = 0; c < 3; ++c) Hd[3 * e + c] = f * acc[3 * atom + c];
    }
}

// Forward difference of the gradient: H d is taken as (g(x + s d) - g(x)) / s, at the cost of one
// evaluation per product. The gradient passed in must therefore belong to x. Hd first receives the
// displaced gradient and is then turned into the quotient in place.
void numerhdp_(const int* n, const double* d, double* Hd, const double* x, const double* g, double* work,
               double* h, MerckPars* pars) {
    const int N = *n;
    // The base step is derived once and written back through h, so all products of one inner solve
    // use the same value until inner1_ resets it to -1. With 100 variables and x.x = 10 it is 3e-8
    // * (1 + 10 * 10) = 3.03e-6.
    if (*h < 0.0) *h = 3e-8 * (1.0 + std::sqrt(static_cast<double>(N)) * varDot(N, x, x));
    const double dn = std::sqrt(varDot(N, d, d));
    // Divides by the length of d so that the displacement stays near h whatever the scale of d.
    // The divisor is at least 10 h, which limits s to 0.1 for a tiny d, and the floor of 0.01 h
    // keeps s from vanishing for a huge one. With h = 3e-6, a length of 1 gives 3e-6 and a length
    // of 1000 gives 3e-8.
    const double s = std::max(*h / std::max(10.0 * *h, dn), 0.01 * *h);
    double* xs = work;
    for (int i = 0; i < N; ++i) xs[i] = x[i] + s * d[i];
    double E[kTnEnergySlots];
    int status = 0;
    tnEvaluate(N, xs, E, Hd, nullptr, nullptr, nullptr, 1, &status, pars);
    for (int i = 0; i < N; ++i) Hd[i] = (Hd[i] - g[i]) / s;
}

// Solves T y = b for a symmetric T that need not be positive definite, stored as packed upper
// columns with element (i, j), i <= j from 0, at j (j + 1) / 2 + i. dspsv overwrites its matrix
// and right-hand side, so copies are passed; T must survive because innerDense appends a column to
// it at each step. Nonzero means that the system was not solved.
int solv_sym(int k, const double* T, double* y, const double* b, double* Tcopy, int* pivots) {
    if (k == 1) {
        if (T[0] == 0.0) return 1;
        y[0] = b[0] / T[0];
        return 0;
    }
    const int len = k * (k + 1) / 2;
    std::copy(T, T + len, Tcopy);
    std::copy(b, b + k, y);
    int info = 0;
    const int one = 1;
    dspsv_("U", &k, &one, Tcopy, pivots, y, &k, &info);
    return info;
}

// ===========================================================================
// Inner preconditioned conjugate-gradient solve
// ===========================================================================

namespace {

// Preconditioned z = M^-1 r with the factors in the solver work array;
// returns the solver's flag.
int precondition(int n, int workLen, const double* r, double* z, PcgWork* w) {
    // Path 3 only solves, so the solver work array must still hold factors from a numeric
    // factorization of the same pattern. A positive result means z is not usable.
    int path = 3, flag = 0, excess = 0;
    sdrvmd_(&n, w->perm, w->invPerm, w->IA, w->JA, w->A, r, z, &workLen, reinterpret_cast<int*>(w->solverWork),
            w->solverWork, &excess, &path, &flag);
    return flag;
}

// Bit 0x10 of the mode chooses gradient differences, which need x and g; without it the stored
// blocks are used. Both ways overwrite the scratch array.
void hessianTimes(int n, int mode, const double* d, double* Hd, const double* x, const double* g, PcgWork* w,
                  MerckPars* pars) {
    if (mode & 0x10)
        numerhdp_(&n, d, Hd, x, g, w->scratch, &w->hdStep, pars);
    else
        calcHD(&n, d, Hd, x, w->scratch, pars);
}

// Keeps the largest atom step of p at 0.5 at most (pp and pMax2 follow).
void capStep(int n, double* p, double* pp, double* pMax2) {
    // Steps up to 1 pass unchanged, and only a longer one is scaled back to 0.5. With pMax2 = 4
    // the factor is 0.25, and pp is multiplied by 0.25 / 4 = 0.0625, the square of that factor.
    if (*pMax2 <= 1.0) return;
    const double f = 0.5 / std::sqrt(*pMax2);
    for (int i = 0; i < n; ++i) p[i] *= f;
    *pp *= 0.25 / *pMax2;
    *pMax2 = 0.25;
}

// The residual passed in is the one of the iteration itself; a later repair of p does not change
// it. A zero gradient reports a relative residual of 0 rather than dividing by it.
void finishInner(InnerResult* out, int code, int k, double pp, double pMax2, double rn, double gn, double Q) {
    out->code = code;
    out->iterations = k;
    out->pp = pp;
    out->pMax2 = pMax2;
    out->relResidual = gn > 0.0 ? rn / gn : 0.0;
    out->Q = Q;
}

// Dense projected variant (mode bit 0x20): keeps every direction, solves
// the projected Newton system D^T H D y = -D^T g at each step and takes the
// next direction as the preconditioned residual orthogonalized against the
// kept ones (unit length).
void innerDense(int n, int mInner, int mode, int workLen, const double* x, const double* g, double* p, PcgWork* w,
                bool usePrecond, int truncRule, int printLevel, double forcing, MerckPars* pars, InnerResult* out) {
    double* D = w->krylovD;
    double* HD = w->krylovHd;
    double* T = w->denseT;
    // makeVectors sizes denseT for two packed triangles of mInner columns: the growing matrix and
    // the copy that solv_sym destroys. denseV has 4 mInner doubles, of which y and b take the
    // first half and the integer pivots start in the second.
    double* Tcopy = w->denseT + mInner * (mInner + 1) / 2;
    double* y = w->denseV;
    double* b = y + mInner;
    int* pivots = reinterpret_cast<int*>(b + mInner);
    double* r = w->base;
    double* z = w->precond;
    const double g2 = varDot(n, g, g), gn = std::sqrt(g2);
    for (int i = 0; i < n; ++i) {
        p[i] = 0.0;
        r[i] = -g[i];
    }
    // Writes direction k into D and returns 0, or returns 56 when no new direction is left. A
    // solver flag of 0 or below keeps z as solved; a positive one, or no preconditioner, replaces
    // z with the plain residual.
    auto nextDirection = [&](int k) -> int {
        // z = M^-1 r (or r), orthogonalized against d_1..d_k, normalized.
        if (usePrecond && precondition(n, workLen, r, z, w) <= 0) {
        } else {
            std::copy(r, r + n, z);
        }
        const double before = varDot(n, z, z);
        for (int j = 0; j < k; ++j) {
            const double c = varDot(n, z, D + static_cast<size_t>(j) * n);
            for (int i = 0; i < n; ++i) z[i] -= c * D[static_cast<size_t>(j) * n + i];
        }
        const double after = varDot(n, z, z);
        // After the projections a squared length below 2e-8 of the original means z lay almost
        // wholly in the span of the kept directions, so normalizing it would mostly amplify
        // rounding. The negated comparison also rejects NaN.
        if (!(after >= 2e-8 * before) || after <= 0.0) return 56;
        const double f = 1.0 / std::sqrt(after);
        for (int i = 0; i < n; ++i) D[static_cast<size_t>(k) * n + i] = z[i] * f;
        return 0;
    };
    int k = 0, code = 3, events = 0;
    double Q = 0.0, Qprev = 0.0, c = forcing;
    if (gn == 0.0 || nextDirection(0) != 0) {
        code = 1;
    } else {
        while (k < mInner) {
            double* dk = D + static_cast<size_t>(k) * n;
            double* Hdk = HD + static_cast<size_t>(k) * n;
            hessianTimes(n, mode, dk, Hdk, x, g, w, pars);
            // The directions have unit length, so this is a test of the curvature itself. NaN
            // fails it as well. p then still holds the solution of the previous step, or zero at
            // the first one, and goes through the repair at the end.
            if (!(varDot(n, dk, Hdk) > 1e-6)) {
                code = k <= 1 ? 1 : 2;
                break;
            }
            // Append column k of D^T H D (upper packed) and solve.
            for (int j = 0; j <= k; ++j) T[k * (k + 1) / 2 + j] = varDot(n, D + static_cast<size_t>(j) * n, Hdk);
            ++k;
            for (int j = 0; j < k; ++j) b[j] = -varDot(n, D + static_cast<size_t>(j) * n, g);
            if (solv_sym(k, T, y, b, Tcopy, pivots) != 0) {
                code = 55;
                break;
            }
            // Rebuilds p and the residual from the kept directions and their products, so nothing
            // accumulates from step to step and no further Hessian product is needed.
            for (int i = 0; i < n; ++i) {
                double pi = 0.0, hp = 0.0;
                for (int j = 0; j < k; ++j) {
                    pi += y[j] * D[static_cast<size_t>(j) * n + i];
                    hp += y[j] * HD[static_cast<size_t>(j) * n + i];
                }
                p[i] = pi;
                r[i] = -g[i] - hp;
            }
            // Since r = -g - H p, the sum equals -p.Hp and Q = -0.5 p.Hp. This is the model change
            // g.p + 0.5 p.Hp as long as p is orthogonal to r, which holds for the exact solution
            // of the projected system.
            Q = 0.5 * (varDot(n, p, r) + varDot(n, p, g));
            const double rn = std::sqrt(varDot(n, r, r));
            if (printLevel > 3) {
                KX_printf(" ..pcg: %2d %12.4e %12.3e %12.4g %4d %2d", k, Q, gn > 0.0 ? rn / gn : 0.0, rn, 0, -1);
                KX_printf(" [ ");
                for (int j = 0; j < k; ++j) KX_printf("%5.1e ", y[j]);
                KX_printf("]\n");
            }
            bool stop = false;
            // Rule 0 tests the residual alone, with a tolerance that tightens near the minimum:
            // from a forcing of 0.5, a gradient length of 0.1 lowers c to 0.1 and asks for a
            // residual below 0.01. Other rules watch Q and stop at the third poor step in a row.
            // For example, k = 10 with Q going from -0.96 to -1.0 gives 10 * 0.04 = 0.4, below 0.5
            // and so poor. Rule 2 also accepts a small residual.
            if (truncRule == 0) {
                c = std::min(c, gn);
                stop = rn < c * gn;
                if (stop) code = 0;
            } else if (Q > Qprev) {
                if (++events > 2) {
                    code = 4;
                    stop = true;
                }
            } else if (Q != 0.0 && k * (1.0 - Qprev / Q) < 0.5) {
                if (++events > 2) {
                    code = 0;
                    stop = true;
                }
            } else {
                if (truncRule == 2 && rn < c * gn) {
                    code = 0;
                    stop = true;
                }
                events = 0;
            }
            if (stop) break;
            Qprev = Q;
            if (k >= mInner) {
                code = 3;
                break;
            }
            if (nextDirection(k) != 0) {
                code = 56;
                break;
            }
        }
    }
    double pp = varDot(n, p, p), pMax2 = largestTripleSq(n, p);
    const double rn = std::sqrt(varDot(n, r, r));
    // A solution that ended by truncation is used as it is, and so is one from codes 3 or 4 whose
    // residual is below 5 times the gradient. Otherwise p is turned to -g if it does not point
    // downhill. It is then scaled by -g.p / p.Hp, the minimum of the quadratic model along p, and
    // capped.
    if (!(code == 0 || ((code == 3 || code == 4) && rn < 5.0 * gn))) {
        double* Hp = HD;  // the kept products are no longer needed
        if (varDot(n, g, p) >= 0.0)
            for (int i = 0; i < n; ++i) p[i] = -g[i];
        hessianTimes(n, mode, p, Hp, x, g, w, pars);
        const double pHp = varDot(n, p, Hp);
        if (pHp > 1e-32) {
            const double sigma = -varDot(n, g, p) / pHp;
            for (int i = 0; i < n; ++i) p[i] *= sigma;
        }
        pp = varDot(n, p, p);
        pMax2 = largestTripleSq(n, p);
        capStep(n, p, &pp, &pMax2);
    }
    finishInner(out, code, k, pp, pMax2, rn, gn, Q);
}

}  // namespace

// Solves H p = -g approximately by conjugate gradients, leaving the step in p and the outcome in
// out. The low two mode bits choose the preconditioner: 0 none, 1 the sparse factors, 2 a nested
// solve by inner2_, 3 the factors at every second step. Bits 0x10 and 0x20 choose difference
// products and the dense variant. The residual lives in base, z in precond, and d and H d in the
// Krylov arrays.
void inner1_(int n, int mInner, int mode, int workLen, const double* x, const double* g, double* p, PcgWork* w,
             int* negCycle, int truncRule, int symMode, int printLevel, double forcing, MerckPars* pars,
             InnerResult* out) {
    out->nestedIterations = 0;
    out->nestedCode = -1;
    // A negative mode asks for one plain iteration with the stored Hessian. The outer loop uses it
    // after some line-search failures.
    if (mode < 0) {
        mInner = 1;
        mode = 0;
    }
    // Discards the difference step of the previous call, which was derived from other coordinates.
    w->hdStep = -1.0;
    double* r = w->base;
    double* z = w->precond;
    double* d = w->krylovD;
    double* Hd = w->krylovHd;
    for (int i = 0; i < n; ++i) {
        p[i] = 0.0;
        r[i] = -g[i];
    }
    const double g2 = varDot(n, g, g);
    const double gn = std::sqrt(g2);
    double Qprev = 0.0, Q = 0.0;
    int events = 0;
    bool preconditioned = false;
    const int low = mode & 3;
    if (mode != 0 && low != 0) {
        // Path 6 repeats only the numeric factorization, because the values in A change with each
        // evaluation while the symbolic part from setUpPreconditioner stays valid. It must come
        // before precondition, which merely solves with the factors.
        int path = 6, flag = 0, excess = 0;
        sdrvmd_(&n, w->perm, w->invPerm, w->IA, w->JA, w->A, r, z, &workLen, reinterpret_cast<int*>(w->solverWork),
                w->solverWork, &excess, &path, &flag);
        // A negative flag means a pivot was enlarged, so the factors belong to a modified matrix.
        // Mode 1 accepts them as they are; in other modes the first direction is then the plain
        // residual.
        if (flag < 0 && mode == 1) flag = 0;
        if (flag > 0) {
            KX_printf("Insufficient storage for sparse array (1)[%d:%dN+%d]\n", flag, flag / n, flag % n);
            std::copy(r, r + n, z);
        } else if (flag < 0) {
            std::copy(r, r + n, z);
        } else {
            precondition(n, workLen, r, z, w);
            preconditioned = true;
        }
    } else {
        std::copy(r, r + n, z);
    }
    if (mode & 0x20) {
        innerDense(n, mInner, mode, workLen, x, g, p, w, preconditioned, truncRule, printLevel, forcing, pars, out);
        return;
    }
    double centre[3] = {0, 0, 0};
    int projState = -1;
    {
        // centre and projState are carried from this call into the ones inside the loop, which
        // pass 0 in place of the mode 1 or 2 given here.
        const int projMode = symMode == 1 ? 1 : 2;
        project6_(&n, x, z, centre, &projState, &projMode);
    }
    std::copy(z, z + n, d);
    double dd = varDot(n, d, d);
    // A preconditioned start more than about 3.2 times as long as the gradient (squared ratio
    // above 10) is dropped for the plain residual, since it suggests a nearly singular
    // preconditioner.
    if (dd > 10.0 * g2 && preconditioned) {
        std::copy(r, r + n, z);
        std::copy(r, r + n, d);
        dd = g2;
    }
    int k = 0, code = -1;
    double c = forcing;
    while (k < mInner) {
        hessianTimes(n, mode, d, Hd, x, g, w, pars);
        const double dHd = varDot(n, d, Hd);
        const double rz = varDot(n, z, r);
        // The curvature along d is compared with the squared length of d, so the test does not
        // depend on the scale of d. Writing it negated sends NaN the same way.
        if (!(dHd > 1e-6 * dd)) {
            code = k <= 1 ? 1 : 2;
            *negCycle = (*negCycle + 1) % 3;
            // The remedy rotates over successive solves that meet such curvature, because negCycle
            // belongs to the caller: first -g, then the p gathered so far, then d itself. In the
            // second case p can still be zero if this was the first step; the repair below then
            // sees g.p = 0 and puts -g in its place. The added 10 or 20 records the choice.
            if (*negCycle == 1) {
                code += 10;
                for (int i = 0; i < n; ++i) p[i] = -g[i];
            } else if (*negCycle == 2) {
                code += 20;
            } else {
                std::copy(d, d + n, p);
            }
            break;
        }
        ++k;
        const double alpha = rz / dHd;
        for (int i = 0; i < n; ++i) {
            p[i] += alpha * d[i];
            r[i] -= alpha * Hd[i];
        }
        // The recurrence keeps r = -g - H p, so Q is -0.5 p.Hp, the model change at p, obtained
        // without another product.
        Q = 0.5 * (varDot(n, p, r) + varDot(n, p, g));
        const double rn = std::sqrt(varDot(n, r, r));
        if (printLevel > 3)
            KX_printf(" ..pcg: %2d %12.4e %12.3e %12.4g %4d %2d\n", k, Q, gn > 0.0 ? rn / gn : 0.0, rn,
                      out->nestedIterations, out->nestedCode);
        if (truncRule == 0) {
            c = std::min(c, gn);
            if (rn < c * gn) {
                code = 0;
                break;
            }
        } else {
            if (Q > Qprev) {
                if (++events > 2) {
                    code = 4;
                    break;
                }
            } else if (Q != 0.0 && k * (1.0 - Qprev / Q) < 0.5) {
                if (++events > 2) {
                    code = 0;
                    break;
                }
            } else {
                if (truncRule == 2 && rn < c * gn) {
                    code = 0;
                    break;
                }
                events = 0;
            }
        }
        Qprev = Q;
        if (k >= mInner) {
            code = 3;
            break;
        }
        // With the low bits at 3, odd steps use the plain residual and even ones the factors, so k
        // = 1 is plain and k = 2 is preconditioned.
        bool plain = low == 0 || (low == 3 && k % 2 == 1);
        if (low == 2) {
            int nestedIterations = 0;
            out->nestedCode = inner2_(n, mInner, workLen, x, g, r, z, w, printLevel, pars, &nestedIterations);
            out->nestedIterations += nestedIterations;
            if (out->nestedCode == 7) {
                code = 7;
                break;
            }
        } else if (!plain) {
            const int flag = precondition(n, workLen, r, z, w);
            if (flag > 0) {
                KX_printf("Insufficient storage for sparse array (2)[%d,%d,%d]\n", flag, flag / n, flag % n);
                code = 7;
                break;
            }
            if (symMode != 3) {
                const int again = 0;
                project6_(&n, x, z, centre, &projState, &again);
            }
        } else {
            std::copy(r, r + n, z);
        }
        const double rzNew = varDot(n, z, r);
        // Below 1e-16 in size, z.r leaves no usable next direction, and beta and the next alpha
        // would be made of rounding error. Code 8 is not among the accepted ones, so p still goes
        // through the scaling below.
        if (rzNew * rzNew < 1e-32) {
            code = 8;
            break;
        }
        const double beta = rzNew / rz;
        for (int i = 0; i < n; ++i) d[i] = z[i] + beta * d[i];
        dd = varDot(n, d, d);
    }
    if (code < 0) code = 3;
    const double rn = std::sqrt(varDot(n, r, r));
    double pp = varDot(n, p, p), pMax2 = largestTripleSq(n, p);
    if (!(code == 0 || ((code == 3 || code == 4) && rn < 5.0 * gn))) {
        double* Hp = Hd;
        // At most two rounds. If p does not point downhill, the first replaces it by -g and the
        // second computes the product for that new p. The step is then scaled to the model minimum
        // along it; with g.p = -4 and p.Hp = 8, sigma is 0.5 and both squared lengths shrink by
        // 0.25.
        for (int attempt = 0; attempt < 2; ++attempt) {
            hessianTimes(n, mode, p, Hp, x, g, w, pars);
            const double gp = varDot(n, g, p);
            if (gp >= 0.0 && attempt == 0) {
                for (int i = 0; i < n; ++i) p[i] = -g[i];
                continue;
            }
            pp = varDot(n, p, p);
            pMax2 = largestTripleSq(n, p);
            const double pHp = varDot(n, p, Hp);
            if (pHp > 1e-32) {
                const double sigma = -gp / pHp;
                for (int i = 0; i < n; ++i) p[i] *= sigma;
                pp *= sigma * sigma;
                pMax2 *= sigma * sigma;
            }
            break;
        }
        capStep(n, p, &pp, &pMax2);
    }
    finishInner(out, code, k, pp, pMax2, rn, gn, Q);
}

// Approximates z = H^-1 r0 by a short conjugate-gradient run, as the preconditioning step of
// inner1_. It has vectors of its own because the caller's residual, direction and product are
// still in use. Products always come from the stored blocks, and the factors already made
// precondition it from the second step on. A return of 7 makes the caller stop its iteration.
int inner2_(int n, int mInner, int workLen, const double* x, const double* g, const double* r0, double* z,
            PcgWork* w, int printLevel, MerckPars* pars, int* iterations) {
    (void)printLevel;
    if (w->nested == nullptr || w->nestedCap < n) {
        if (!remake(w->nested, 5 * static_cast<int64_t>(n))) {
            KX_printf("WARNING: out of memory in PCG-minimizer (1)\n");
            std::copy(r0, r0 + n, z);
            *iterations = 0;
            return 7;
        }
        w->nestedCap = n;
    }
    double* sol = w->nested;
    double* res = sol + n;
    double* d = res + n;
    double* Hd = d + n;
    double* zz = Hd + n;
    for (int i = 0; i < n; ++i) {
        sol[i] = 0.0;
        res[i] = r0[i];
        d[i] = r0[i];
        zz[i] = r0[i];
    }
    const double r02 = varDot(n, r0, r0);
    double dd = r02, Qprev = 0.0;
    int k = 0, code = 3;
    const int mode = 0;
    while (k < mInner) {
        hessianTimes(n, mode, d, Hd, x, g, w, pars);
        const double dHd = varDot(n, d, Hd), rz = varDot(n, zz, res);
        if (!(dHd > 1e-6 * dd)) {
            code = k <= 1 ? 1 : 2;
            // On bad curvature the number of finished steps picks the result, by integer division
            // by 5. Counts 15 to 19 return the current direction; 0, 1, 5 to 9 and 20 to 24 return
            // r0; the rest return the solution so far. This exit skips the scaling at the end.
            if (k / 5 == 3 && k > 1)
                std::copy(d, d + n, z);
            else if (k <= 1 || k / 5 == 1 || k / 5 == 4)
                std::copy(r0, r0 + n, z);
            else
                std::copy(sol, sol + n, z);
            *iterations = k;
            return code;
        }
        ++k;
        const double alpha = rz / dHd;
        for (int i = 0; i < n; ++i) {
            sol[i] += alpha * d[i];
            res[i] -= alpha * Hd[i];
        }
        // Model value 0.5 z H z - r0.z at sol (res = r0 - H sol).
        const double Q = -0.5 * (varDot(n, sol, res) + varDot(n, sol, r0));
        const double rr = varDot(n, res, res);
        // Stricter than the main loop: one rise of the model value ends the run, without counting
        // events.
        if (k > 1 && Q > Qprev) {
            code = 4;
            break;
        }
        // Stops at the first step of little progress, or once the squared residual falls below a
        // tenth of its start, about 0.32 in length. At k = 1 the previous value is 0, so the
        // progress term is 1 and cannot trigger.
        if ((Q != 0.0 && k * (1.0 - Qprev / Q) < 0.5) || rr < 0.1 * r02) {
            code = 0;
            break;
        }
        Qprev = Q;
        if (k >= mInner) {
            code = 3;
            break;
        }
        const int flag = precondition(n, workLen, res, zz, w);
        if (flag > 0) {
            KX_printf("Insufficient storage fo rsparse array (2)[%d,%d,%d]\n", flag, flag / n, flag % n);
            std::copy(sol, sol + n, z);
            *iterations = k;
            return 7;
        }
        const double rzNew = varDot(n, zz, res);
        if (rzNew * rzNew < 1e-32) {
            code = 8;
            break;
        }
        const double beta = rzNew / rz;
        for (int i = 0; i < n; ++i) d[i] = zz[i] + beta * d[i];
        dd = varDot(n, d, d);
    }
    *iterations = k;
    std::copy(sol, sol + n, z);
    const double rr = varDot(n, res, res);
    // Only a truncated run, or a full one that at least halved the squared residual, is returned
    // unscaled.
    if (code == 0 || (code == 3 && rr < 0.5 * r02)) return code;
    // Repair and scaling as the main loop: z must point along r0.
    if (varDot(n, r0, z) <= 0.0) std::copy(r0, r0 + n, z);
    hessianTimes(n, mode, z, Hd, x, g, w, pars);
    const double zHz = varDot(n, z, Hd);
    if (zHz > 1e-32) {
        const double sigma = varDot(n, r0, z) / zHz;
        for (int i = 0; i < n; ++i) z[i] *= sigma;
    }
    const double m2 = largestTripleSq(n, z);
    if (m2 > 1.0) {
        const double f = 0.5 / std::sqrt(m2);
        for (int i = 0; i < n; ++i) z[i] *= f;
    }
    return code;
}

// ===========================================================================
// Outer loop
// ===========================================================================

namespace {

// Makes the vectors for n variables (and 3 per atom); false when memory
// runs out.
bool makeVectors(PcgWork* w, int n, int atoms, bool withPattern, int denseCols) {
    const int big = std::max(n, 3 * atoms);
    // This block must come before the next one, which raises vecCap and would hide that n has
    // grown. denseT gets k (k + 1) doubles, two packed triangles, and denseV four vectors of
    // length k.
    if (denseCols > 0 && (n > w->vecCap || denseCols > w->denseCap)) {
        const int64_t k = denseCols;
        if (!remake(w->denseT, k * (k + 1)) || !remake(w->denseV, 4 * k) ||
            !remake(w->krylovD, k * std::max(n, w->vecCap)) || !remake(w->krylovHd, k * std::max(n, w->vecCap))) {
            KX_printf("WARNING: out of memory in PCG-minimizer (4)\n");
            w->denseCap = 0;
            return false;
        }
        w->denseCap = denseCols;
        w->krylovCols = denseCols;
    }
    // Growing makes all of these arrays anew and zero-filled, so their old contents, the
    // permutation included, are gone. base and scratch are sized by the larger of the variables
    // and 3 per atom, because calcHD works per atom even when the variables are fewer. A capacity
    // of 0 after a failure forces a full retry next time.
    if (n > w->vecCap) {
        const int64_t cols = std::max(1, denseCols);
        const bool ok = remake(w->dir, n) && remake(w->base, big) && remake(w->krylovD, cols * n) &&
                        remake(w->krylovHd, cols * n) && remake(w->precond, n) && remake(w->scratch, 4 * big) &&
                        remake(w->perm, n) && remake(w->invPerm, n);
        if (!ok) {
            KX_printf("WARNING: out of memory in PCG-minimizer (1)\n");
            w->vecCap = 0;
            return false;
        }
        w->vecCap = n;
        w->atomCap = big;
        w->krylovCols = static_cast<int>(cols);
        if (withPattern && !remake(w->IA, n + 2)) {
            KX_printf("WARNING: out of memory in PCG-minimizer (1.1)\n");
            w->vecCap = 0;
            return false;
        }
    } else if (withPattern && w->IA == nullptr && !remake(w->IA, n + 2)) {
        KX_printf("WARNING: out of memory in PCG-minimizer (1.1)\n");
        return false;
    }
    return true;
}

struct OuterState {
    int n;
    // Entries of A and JA allowed beyond the first n; grows when the pattern turns out larger.
    int space;
    int workLen;
    bool precond;
    bool shifted;  // the shifted Newton step (may keep its factor dense)
    // Asks setUpPreconditioner for a new pattern; it is cleared there once the pattern is
    // accepted.
    bool rebuild;
    bool rebuilt;  // the pattern was rebuilt in this iteration
    // Additional solver room in units of n + 1 doubles. Like requests it stays for the whole
    // minimization.
    int extra;
    int requests;  // requests for more solver room
};

// Pattern, ordering and symbolic factorization of the preconditioner.
// Returns the status: 0, 12 or 111.
int setUpPreconditioner(OuterState& s, PcgWork* w, int printLevel, MerckPars* pars, int* status) {
    // Loops until pattern, ordering and symbolic factorization fit their arrays. A pattern that is
    // too large is retried once with more space, and a solver array that is too small is enlarged
    // once. Either way the pattern is built again from the start, because the arrays were remade
    // or already reordered.
    const int n = s.n;
    int attempt = 0;
    for (;;) {
        const int64_t need = static_cast<int64_t>(n) + s.space + 4;
        if (need > w->storeCap) {
            if (!remake(w->A, need) || !remake(w->JA, need)) {
                KX_printf("WARNING: out of memory in PCG-minimizer(2)\n");
                w->storeCap = 0;
                return 12;
            }
            w->storeCap = static_cast<int>(need);
        }
        if (s.precond && s.rebuild) {
            int N = n;
            pars->pcgCap = s.space;
            calcPat(&N, nullptr, w->A, w->IA, w->JA, pars);
            s.rebuilt = true;
            const int last = w->IA[n];
            // IA(n + 1) is one past the last entry, counted from 1. For n = 100, space = 200 and
            // last = 450 the limit of 300 is exceeded, so space becomes 550 and the loop starts
            // over with rebuild still set. A second overflow goes on with the entries that fit.
            if (last > n + s.space) {
                *status = -1;
                if (printLevel > 3 && attempt == 0) {
                    KX_printf("  Insufficient storage for sparse matrix(3)\n");
                    KX_printf("  ....Attempting to recover. \n");
                }
                if (printLevel > 2 && attempt == 1) {
                    KX_printf("  Insufficient storage for sparse matrix(3)\n");
                    KX_printf("  ....Attempting to continue. \n");
                }
                if (attempt == 0) {
                    s.space = last + n;
                    ++attempt;
                    continue;
                }
                // The truncated pattern keeps the values of the entries that fit.
                copy2a(w->IA, w->JA, w->A, pars);
            } else {
                if (printLevel > 2) {
                    double fill = 100.0 * last / (static_cast<double>(n) * (n + 1) / 2.0);
                    if (fill > 99.9999) fill = 100.0;
                    KX_printf(" PCG-hessian filled at %%%.2f\n", fill);
                }
                copy2a(w->IA, w->JA, w->A, pars);
            }
        }
        s.rebuild = false;
        // For n = 100 and space = 500 this is 300 + 2000 + 10 = 2310 doubles. An array already
        // larger is used in full, with the extra room added on top of it.
        int64_t workLen = 3 * static_cast<int64_t>(n) + 4 * static_cast<int64_t>(s.space) +
                          static_cast<int64_t>(s.extra) * (n + 1) + 10;
        if (workLen < w->solverCap) workLen = w->solverCap + static_cast<int64_t>(s.extra) * (n + 1);
        if (workLen > w->solverCap) {
            // The length is handed to the solver as an int, hence the upper limit before the
            // narrowing below.
            if (workLen > 2000000000 || !remake(w->solverWork, workLen + 2)) {
                KX_printf("WARNING: out of memory in PCG-minimizer(3)\n");
                w->solverCap = 0;
                return 12;
            }
            w->solverCap = static_cast<int>(workLen);
        }
        s.workLen = static_cast<int>(workLen);
        // A dense factor needs neither ordering nor symbolic factorization, only an n x n array,
        // so the sparse branch is skipped.
        w->useFull = s.shifted && shiftedFactorIsDense(n, w->IA[n] - 1);
        if (w->useFull) {
            const int64_t need = static_cast<int64_t>(n) * n;
            if (need > w->fullCap) {
                if (!remake(w->full, need)) {
                    KX_printf("WARNING: out of memory in PCG-minimizer(3)\n");
                    w->fullCap = 0;
                    return 12;
                }
                w->fullCap = static_cast<int>(need);
            }
        } else if (s.precond) {
            for (int i = 0; i < n; ++i) w->perm[i] = w->invPerm[i] = i + 1;
            // The one variable serves both calls but means different things: ordering with
            // diagonal-first reordering for odrv_, and symbolic factorization with the room check
            // for sdrvmd_. The ordering has to come first, since the symbolic step works on the
            // reordered rows.
            int path = 4, oflag = 0, sflag = 0, excess = 0;
            odrv_(&n, w->IA, w->JA, w->A, w->perm, w->invPerm, &s.workLen, reinterpret_cast<int*>(w->solverWork),
                  &path, &oflag);
            if (oflag == 0)
                sdrvmd_(&n, w->perm, w->invPerm, w->IA, w->JA, w->A, nullptr, nullptr, &s.workLen,
                        reinterpret_cast<int*>(w->solverWork), w->solverWork, &excess, &path, &sflag);
            // Solver flags are packed as type * n + row. With n = 100 a flag of 1220 gives type 12
            // and row 20: factor values will not fit, and about 20 n more doubles are wanted.
            const int type = sflag > 0 ? sflag / n : 0, row = sflag > 0 ? sflag % n : 0;
            if (oflag == 0 && sflag > 0) {
                if (type == 6 || type == 7 || type == 10) return 12;
                if (type == 12) {
                    if (printLevel > 1) KX_printf("  Requesting more memory for inverse hessian\n");
                    if (++s.requests > 1) return 12;
                    // One unit more than asked for, so row 20 at n = 100 adds 21 * 101 = 2121
                    // doubles. The pattern is rebuilt because odrv_ has already rearranged IA, JA
                    // and A in place. requests is never reset, so a second demand in the same
                    // minimization ends with status 12.
                    s.extra = row + 1;
                    s.rebuild = true;
                    attempt = 0;
                    continue;
                }
                if (printLevel > 0) KX_printf("  Internal error solving sparse matrix\n");
                if (printLevel > 1) KX_printf("    error = %d (%d %d) N=%d\n", sflag, type, row, n);
                return 111;
            }
            if (oflag != 0 || sflag != 0) {
                KX_printf(" Insufficient storage or duplicate entry in PCG [%d,%d,%d,%d]\n", oflag, sflag,
                          sflag / std::max(n, 1), sflag % std::max(n, 1));
                return 12;
            }
        }
        *status = 0;
        return 0;
    }
}

// The refresh rule: reclassify the non-bonded pairs at the next
// evaluation (rule 1 or below every time, else after 2.5 A of accumulated
// largest atom steps, or 0.1 A after a failed line search).
bool refreshDue(int rule, double accumulated, int lsCode) {
    // Rule 0 has to be tested first, as it would otherwise fall under the rules that refresh every
    // time.
    if (rule == 0) return false;
    return rule <= 1 || accumulated > 2.5 || (lsCode < 0 && accumulated > 0.1);
}

// The shift of the shifted Newton step and its growth factor after a
// rejected trial, following how well the quadratic model predicted the
// last change (Nielsen's rule for Levenberg-Marquardt steps).
struct ShiftState {
    double shift;
    // Factor applied to the shift at the next rejected trial; back to 2 after a kept one.
    double growth;
};

// Trials of one shifted Newton iteration before it counts as failed.
constexpr int kShiftTrials = 8;
// Largest atom step of one trial (Angstrom).
constexpr double kShiftMaxStep = 1.0;
// A trial is kept when the energy went down by at least this share of
// what the model predicted.
constexpr double kKeepRatio = 1e-4;

// A kept trial with ratio rho of actual to predicted change lets the
// shift fall (by up to 3) when the model did well and rise when it did
// not; a rejected one raises it by the growth factor, which doubles.
void updateShift(ShiftState& st, bool kept, double rho) {
    if (kept) {
        // A ratio of 1 gives t = 1 and the full fall to a third, 0.5 leaves the shift alone, and
        // 0.1 gives t = -0.8 and a rise by 1.512. The cube keeps the change small for middling
        // ratios. Three rejections in a row multiply the shift by 2 * 4 * 8 = 64.
        const double t = 2.0 * rho - 1.0;
        st.shift = std::max(kShiftMin, st.shift * std::max(1.0 / 3.0, 1.0 - t * t * t));
        st.growth = 2.0;
    } else {
        st.shift *= st.growth;
        st.growth *= 2.0;
    }
}

// Makes room for a gradient followed by as many matrix values as A can currently hold. Old
// contents are lost when it grows, so it runs before anything is saved.
bool keepSaved(PcgWork* w, int n) {
    const int64_t need = static_cast<int64_t>(n) + w->storeCap;
    if (need <= w->savedCap) return true;
    if (!remake(w->saved, need)) {
        w->savedCap = 0;
        return false;
    }
    w->savedCap = static_cast<int>(need);
    return true;
}

// One iteration of the shifted Newton step from x (energy e, gradient g,
// preconditioner values at x): steps and trials until the energy goes
// down, at most kShiftTrials. A trial is evaluated with its Hessian
// (word 3, or 19 with the refresh), so the point kept needs no second
// evaluation. Returns a code the outer loop reads like the line search's:
// 8 kept at the first trial, 1 at a later one, -16 none kept (x, e, g and
// the preconditioner back at the base), kLsNotFinite, or 12 (memory,
// pattern). *alpha is 1 for a kept trial, else 0.
int shiftedIteration(int n, double* x, double* e, double* g, double* E, ShiftState& st, int symMode, bool refresh,
                     OuterState& s, PcgWork* w, int printLevel, MerckPars* pars, int* status, int* nfev,
                     ShiftedStep* step, double* alpha) {
    *nfev = 0;
    *alpha = 0.0;
    if (!keepSaved(w, n)) {
        KX_printf("WARNING: out of memory in PCG-minimizer (5)\n");
        return 12;
    }
    // The base point is kept in w->base, and its gradient and matrix values in w->saved. All three
    // are copied before the trial evaluation overwrites x, g and w->A.
    double* base = w->base;
    double* savedG = w->saved;
    double* savedA = w->saved + n;
    const double e0 = *e;
    for (int trial = 0; trial < kShiftTrials; ++trial) {
        shiftedNewtonStep(n, s.workLen, x, g, w->dir, w, &st.shift, kShiftMaxStep, symMode, pars, step);
        const int nnz = w->IA[n] - 1;
        std::copy(x, x + n, base);
        std::copy(g, g + n, savedG);
        std::copy(w->A, w->A + nnz, savedA);
        const double one = 1.0;
        moveatoms_(&n, x, base, &one, w->dir, pars);
        int evalStatus = 0;
        // Only the first trial asks for the refresh; repeating it for later trials of the same
        // iteration would reclassify the pairs again.
        const int word = refresh && trial == 0 ? 19 : 3;
        tnEvaluate(n, x, E, g, w->A, w->IA, w->JA, word, &evalStatus, pars);
        ++*nfev;
        const bool rebuild = word == 19 && (evalStatus & 2);
        // x and g go back to the base, but the matrix values do not, since the caller ends the
        // minimization on this code. *e was not touched.
        if (!std::isfinite(E[0]) || !allFinite(n, g)) {
            std::copy(base, base + n, x);
            std::copy(savedG, savedG + n, g);
            return kLsNotFinite;
        }
        const double change = E[0] - e0;
        // Both numbers are negative for a good step: a change of -0.8 against a prediction of -1.0
        // gives 0.8. When the model predicts no decrease, -1 makes the trial fail and the shift
        // grow.
        const double rho = step->Q < 0.0 ? change / step->Q : -1.0;
        const bool kept = change < 0.0 && rho > kKeepRatio;
        if (printLevel > 3)
            KX_printf(" ..shift: %2d %12.4e %12.4e %10.3e %8.3f %d\n", trial + 1, change, step->Q, st.shift, rho,
                      step->factorizations);
        updateShift(st, kept, rho);
        if (kept) {
            *e = E[0];
            *alpha = 1.0;
        } else {
            // The matrix values must go back along with x and g, because the next trial factors
            // them again with a larger shift.
            std::copy(base, base + n, x);
            std::copy(savedG, savedG + n, g);
            std::copy(savedA, savedA + nnz, w->A);
        }
        if (rebuild) {
            // The touching pairs changed: a new pattern, whose blocks (laid
            // out anew by the reclassification) need a fresh evaluation.
            s.rebuild = true;
            // This evaluates at whatever x now holds, the kept trial or the restored base, so g
            // and the matrix match the new pattern in both cases. *e follows only for a kept
            // trial.
            if (setUpPreconditioner(s, w, printLevel, pars, status) != 0) return 12;
            int again = 0;
            tnEvaluate(n, x, E, g, w->A, w->IA, w->JA, 3, &again, pars);
            if (kept) *e = E[0];
        }
        if (kept) return trial == 0 ? 8 : 1;
    }
    return -16;
}

void reportNotFinite(int printLevel) {
    (void)printLevel;
    KX_printf("ERROR: the energy or its gradient is not a finite number; minimization stopped\n");
}

// The temporary checkpoint archive of a long batch run, in the file that
// "ARCHIVE" names (a whole file replaces the previous one).
void writeCheckpoint(const double* x, double e, int iter, MmMolecule* mol, MerckPars* pars) {
    // Without a molecule nothing is written. A missing file name or a failed write is only
    // reported, and the minimization goes on.
    if (mol == nullptr) return;
    char path[kKXPathMax];
    int length = 0;
    getfilename2_("ARCHIVE", path, &length, 0, sizeof path);
    const double* cart = x;
    // Reduced variables are expanded to Cartesian coordinates first, which overwrites
    // pars->refCart.
    if (pars->ni3 > 0) {
        intcrd2catm(x, pars);
        cart = pars->refCart;
    }
    char title[64];
    std::snprintf(title, sizeof title, "Temporary Checkpoint, step %d", iter);
    if (length < 1 || writeMmArchiveFile(path, pars->nAtoms, pars->atomicNumbers, cart, mol->runFlags, e, mol->serial,
                                         nullptr, title, " ..", mol->pointGroup, mol->methodName, 2) != 0)
        KX_printf("Unable to write the checkpoint file\n");
}

}  // namespace

// Evaluates the start point, returns early for a zero cycle limit or a tiny gradient, prepares the
// preconditioner and then iterates. Each round finds a step, moves x, tests convergence and
// evaluates the Hessian values for the next round. On return x and *energy hold the last point.
// *status is 0 on success, 1 after a stop request, -5 after too many failures, -6 at the cycle
// limit, and otherwise an error from memory, pattern or a non-finite energy.
void outer2_(const int* nPtr, double* x, double* energy, double* g, int* status, const int* spacePtr,
             const int* innerMode, const int* truncRule, const int* refreshRule, int* iter, const int* finalReport,
             const double* tolA, const double* tolB, const double* tolC, const int* cycleLimit, MmMolecule* mol,
             MerckPars* pars) {
    const int n = *nPtr;
    const int printLevel = pars->printLevel;
    *status = 0;
    double t0 = elaptime_();
    // A negative limit means 2 n cycles; zero means a single evaluation without any step.
    int limit = *cycleLimit < 0 ? 2 * n : *cycleLimit;
    const double H = n < 1 ? 1.0 : 1.0 / std::sqrt(static_cast<double>(n));
    // Grows with the square root of n: 200 variables allow 10 + 10 = 20 inner steps. For small
    // systems n - 1 is the bound, so 8 variables get 7 instead of 12, and at least one step
    // remains.
    int mInner = static_cast<int>(std::sqrt(0.5 * n)) + 10;
    if (mInner >= n) mInner = n - 1;
    if (mInner < 1) mInner = 1;
    const double sqA = std::sqrt(*tolA), cbA = std::pow(*tolA, 0.33333);
    const int symMode = (pars->runFlags & kRunPartial) ? 3
                        : (mol != nullptr && std::strncmp(mol->pointGroup, "C1", 2) != 0 && pars->symActive) ? 2
                                                                                                               : 1;
    const int ff = mol != nullptr ? mol->options.forceField : 0;
    const int mm4 = ff >= 128 && ff <= 138 ? 1 : 0;
    const bool precond = *innerMode > 0;
    // The dense inner variant takes precedence: with bit 0x20 set the shifted step is not used.
    const bool shifted = precond && (*innerMode & kInnerShiftedNewton) != 0 && !(*innerMode & 0x20);
    ShiftState shiftState = {kShiftMin, 2.0};
    const int atoms = pars->nAtoms;

    PcgWork* w = pcgWorkOf(pars);
    if (w == nullptr) {
        KX_printf("WARNING: out of memory in PCG-minimizer (1)\n");
        *status = 12;
        return;
    }
    if (*cycleLimit != 0 && !makeVectors(w, n, atoms, precond, (*innerMode & 0x20) ? mInner : 0)) {
        *status = 12;
        return;
    }
    // Start.
    double E[kTnEnergySlots] = {};
    int evalStatus = 0;
    const int startWord = (*cycleLimit == 0 && (pars->runFlags & kRunTrackFrozenE)) ? 2 + 0xf00000 : 2;
    tnEvaluate(n, x, E, g, nullptr, nullptr, nullptr, startWord, &evalStatus, pars);
    double e = E[0];
    // g may be null here when only the energy is wanted, so it is tested before being read.
    if (!std::isfinite(e) || (g != nullptr && !allFinite(n, g))) {
        reportNotFinite(printLevel);
        *status = kTnStatusNotFinite;
        return;
    }
    double dMax = 0, dRms = 0, aMax = 0, aRms = 0, tMax = 0, tRms = 0;
    const int kindStart = 0;
    getinternalpars_(x, &dMax, &dRms, &aMax, &aRms, &tMax, &tRms, &kindStart, pars);
    if (printLevel > 2) {
        KX_printf("\n  Initial Energy\n");
        merckpre_(pars);
    }
    double xNorm = 0, xMax = 0, xRms = 0, gNorm = 0, gMax = 0, gRms = 0;
    auto norms = [&]() {
        calc_gnxn_(&n, x, g, &xNorm, &xMax, &xRms, &gNorm, &gMax, &gRms);
    };
    if (g != nullptr) norms();
    double gRmsC = gNorm * H;
    xRms = xNorm * H;
    const int zeroI = 0;
    const double zeroD = 0.0;
    const int noTests[6] = {0, 0, 0, 0, 0, 0};
    if (printLevel > 0) {
        const int kind = 1;
        const unsigned flags2 = pars->engineFlags;
        const int unitFlags = static_cast<int>(flags2);
        tnprstep_(&kind, &printLevel, iter, &e, &gMax, &gRms, &zeroD, &zeroD, &zeroD, &zeroD, &zeroD, &zeroD, &zeroD,
                  &zeroD, &zeroI, &zeroI, &zeroI, &zeroD, &zeroD, &zeroI, &zeroI, noTests, &zeroI, &zeroI, &unitFlags);
    }
    if (*cycleLimit == 0) {
        *energy = e;
        return;
    }
    update_shared_(x, &e, &gRms, iter, pars);
    if (gRmsC < 1e-5 * *tolB * (1.0 + std::fabs(e)) && gRmsC < 1e-5 * *tolB) {
        if (printLevel > 0) {
            KX_printf("Initial gradient sufficiently small. \n");
            KX_printf("  Minimization done.\n");
        }
        *energy = e;
        return;
    }
    // rebuild starts true so that the first set-up builds the pattern; space comes from the caller
    // and may grow there.
    OuterState s = {n, *spacePtr, 0, precond, shifted, true, false, 0, 0};
    auto setUp = [&]() -> bool {
        const int result = setUpPreconditioner(s, w, printLevel, pars, status);
        if (result != 0) {
            *status = result;
            return false;
        }
        return true;
    };
    if (!setUp()) return;
    int convergence = 0, failures = 0, negCycle = 0, lsCode = 0, nfev = 0;
    bool prevFailed = false, fallback = false;
    double accumulated = 0.0, step = 0.0, s1 = 0.0, alpha = 0.0, eOld = e;
    InnerResult inner = {};
    bool T2 = false, a = false, b = false, d = false, ee = false;
    double refreshInterval = mol != nullptr ? mol->options.refreshTime : 0.25;
    int lastReported = *iter;
    double cpuMark = cputime_();
    bool finishedByTest = false;
    while (*iter <= limit) {
        if (*iter >= limit) break;
        ++*iter;
        eOld = e;
        bool evaluated = false;   // the step's trials also evaluated the Hessian at x
        const int lsFlag = 1;
        if (shifted) {
            // Checked before the trial moves anything, so x, e and g still belong together on
            // return.
            if (mmShouldStop(mol)) {
                if (printLevel > 0) KX_printf(" *** Termination request received. ***\n");
                *status = 1;
                *energy = e;
                return;
            }
            // Decided from the distance gathered so far and the previous code, because the trial
            // evaluation itself carries the refresh.
            const bool refresh = refreshDue(*refreshRule, accumulated, lsCode);
            if (refresh) accumulated = 0.0;
            ShiftedStep trial = {};
            lsCode = shiftedIteration(n, x, &e, g, E, shiftState, symMode, refresh, s, w, printLevel, pars, status,
                                      &nfev, &trial, &alpha);
            if (lsCode == 12) {
                *status = 12;
                return;
            }
            evaluated = true;
            inner = {};
            inner.iterations = trial.factorizations;
            w->totalInner += trial.factorizations;
        } else {
            // The fallback lasts one iteration: it is cleared here and set again only by certain
            // line-search codes.
            const int mode = fallback ? -1 : *innerMode;
            fallback = false;
            inner1_(n, mInner, mode, s.workLen, x, g, w->dir, w, &negCycle, *truncRule, symMode, printLevel, 0.5,
                    pars, &inner);
            if (mmShouldStop(mol)) {
                if (printLevel > 0) KX_printf(" *** Termination request received. ***\n");
                *status = 1;
                *energy = e;
                return;
            }
            w->totalInner += inner.iterations;
            if (pars->symActive) tidysymint_(&n, w->dir, pars);
            double pp = inner.pp, pMax2 = inner.pMax2;
            if (pMax2 > 1.0) {
                pp /= pMax2;
                const double f = 1.0 / std::sqrt(pMax2);
                for (int i = 0; i < n; ++i) w->dir[i] *= f;
                pMax2 = 1.0;
            }
            alpha = 1.0;
            lsCode = 0;
            // Limits the longest atom move in the line search to 1.5: a direction whose largest
            // atom step is 0.5 may be stretched by 3. The lower bound avoids dividing by zero for
            // an empty direction.
            double stpmax = 1.5 / std::sqrt(std::max(pMax2, 1e-300));
            double ftol = 1e-4;
            // For a predicted decrease smaller than 1e-4 the required decrease follows the
            // prediction: Q = -1e-6 gives 5e-6 and Q = -5e-5 gives 2.5e-4, in place of the fixed
            // 1e-4.
            if (inner.Q < 0.0 && inner.Q > -1e-4) ftol = 5.0 * (-inner.Q);
            const double gtol = 0.15;
            const int maxfev = 8;
            linesearcht_(&n, x, &e, g, w->dir, &ftol, &gtol, &maxfev, &alpha, &stpmax, &lsCode, w->base, &nfev,
                         &printLevel, &lsFlag, &mm4, pars);
        }
        if (lsCode == kLsNotFinite) {
            reportNotFinite(printLevel);
            *status = kTnStatusNotFinite;
            *energy = e;
            return;
        }
        norms();
        gRmsC = gNorm * H;
        xRms = xNorm * H;
        const double pp = varDot(n, w->dir, w->dir);
        const double pMax2 = largestTripleSq(n, w->dir);
        // s1 is linear in alpha while step is a true length. Both are 0 when no trial of the
        // shifted step was kept.
        s1 = alpha * pp;
        step = alpha * std::sqrt(pMax2);
        accumulated += step;
        const int kindIter = 1;
        getinternalpars_(x, &dMax, &dRms, &aMax, &aRms, &tMax, &tRms, &kindIter, pars);
        if (dMax > 1.0) {
            dMax = step;
            dRms = s1;
        }
        if (lsCode == -13 || lsCode == -4 || lsCode == -14) fallback = true;
        // Tests.
        const bool T1 = (eOld - e < *tolA * (1.0 + std::fabs(e))) && (eOld > e || lsCode < 0);
        T2 = T1 && s1 < sqA * (1.0 + xRms) && gRmsC < cbA * (1.0 + std::fabs(e));
        a = gMax < *tolB;
        b = gRms < 0.5 * *tolB;
        bool V = a && b;
        const bool c = gRmsC < 2e-5 * *tolB;
        d = dMax < *tolC;
        ee = dRms < 0.05 * *tolC;
        bool W = d && ee;
        // After a failed search x has hardly moved, so the tests on small changes would pass for
        // the wrong reason and are voided; the gradient tests stand.
        if (lsCode <= -10) T2 = d = ee = W = false;
        if (gMax < 2e-4 * *tolB) {
            T2 = V = W = true;
            // The loop ends once this count exceeds 3. A gradient far below tolerance gets there
            // at once; passing all tests adds 4 with a very small scaled gradient and 2 without,
            // so two such rounds in a row suffice. A partial pass adds 1, and a round without one
            // resets the count unless the search failed.
            convergence += 5;
        }
        if (T2 && V && W)
            convergence += c ? 4 : 2;
        else if ((V && W) || (T2 && (V || W)))
            convergence += 1;
        else if (lsCode > -9)
            convergence = 0;
        if (printLevel > 0 && (printLevel > 1 || (mol != nullptr && mol->options.printEvery > 0 &&
                                                  *iter % mol->options.printEvery == 0))) {
            const int kind = 0;
            // A negative count in the step line marks an iteration whose pattern was rebuilt.
            const int cg = s.rebuilt ? -inner.iterations : inner.iterations;
            const int tests[6] = {T2, a, b, d, ee, 0};
            const int unitFlags = static_cast<int>(pars->engineFlags);
            tnprstep_(&kind, &printLevel, iter, &e, &gMax, &gRms, &step, &s1, &dMax, &dRms, &aMax, &aRms, &tMax, &tRms,
                      &cg, &inner.nestedIterations, &inner.code, &inner.relResidual, &alpha, &nfev, &lsCode, tests,
                      &convergence, &lsFlag, &unitFlags);
        }
        if (printLevel > 2 && mol != nullptr && mol->options.printEvery > 0 && *iter % mol->options.printEvery == 0 &&
            *iter != 0)
            merckpre_(pars);
        s.rebuilt = false;
        // Publication (interactive) or checkpoint (batch).
        const double dt = elaptime_() - t0;
        if (pars->runFlags & kRunBuilder) {
            // A negative interval can only come from a clock that was set back, and publishing
            // then restarts the timing.
            if (refreshInterval <= 0.0 || dt > refreshInterval || dt < 0.0) {
                const double cpu0 = cputime_();
                update_shared_(x, &e, &gRms, iter, pars);
                if (printLevel > 4) {
                    const double cpu1 = cputime_();
                    KX_printf("refreshed builder @ %5d (%2d) wall: %5.3f  cpu: %5.3f %5.3f\n", *iter,
                              *iter - lastReported, dt, cpu1 - cpu0, cpu1 - cpuMark);
                    cpuMark = cpu1;
                    lastReported = *iter;
                }
                t0 = elaptime_();
            }
        } else if (printLevel > 0 && refreshInterval > 0.0) {
            // Intervals below 60 seconds suit an interactive display; for checkpoint files they
            // are raised to 300 for the rest of the run.
            if (refreshInterval < 60.0) refreshInterval = 300.0;
            if (dt > refreshInterval) {
                writeCheckpoint(x, e, *iter, mol, pars);
                t0 = elaptime_();
            }
        }
        // Decision. A gradient tolerance must be met as well: small steps
        // with a flat energy above it are not a minimum yet.
        if (lsCode > -9) {
            if (convergence > 3 && (V || !(*tolB > 0.0))) {
                finishedByTest = true;
                break;
            }
        } else {
            if (printLevel > 3) KX_printf("  Error in Line search\n");
            // A first failure counts 1 and a directly following one 2. The test below adds another
            // for a step under about 3.2e-5 of tolC, while one above 3.2e-3 of it clears the
            // count. Shifted iterations that keep no trial therefore reach 2, 5, 8 and 11 and stop
            // at the fourth.
            failures += prevFailed ? 2 : 1;
        }
        prevFailed = lsCode <= -9;
        const double tolC2 = *tolC * *tolC;
        if (step * step <= tolC2 * 1e-9)
            ++failures;
        else if (step * step >= tolC2 * 1e-5)
            failures = 0;
        if (failures > 10) {
            *status = V ? 0 : -5;
            if (printLevel > 2) KX_printf("  Too many line-search failues\n");
            finishedByTest = true;
            break;
        }
        // The shifted step already evaluated gradient and matrix at the point it kept, or restored
        // those of its base.
        if (evaluated) continue;
        const bool refresh = precond && refreshDue(*refreshRule, accumulated, lsCode);
        if (refresh) accumulated = 0.0;
        const int word = refresh ? 19 : 3;
        // The line search leaves energy and gradient only, so the matrix values for the next
        // factorization are computed here, in the same call as a refresh when one is due.
        tnEvaluate(n, x, E, g, precond ? w->A : nullptr, w->IA, w->JA, word, &evalStatus, pars);
        e = E[0];
        if (!std::isfinite(e) || !allFinite(n, g)) {
            reportNotFinite(printLevel);
            *status = kTnStatusNotFinite;
            *energy = e;
            return;
        }
        if (refresh && (evalStatus & 2)) {
            // A new pattern; the reclassification laid the blocks out anew,
            // so they need a fresh evaluation.
            s.rebuild = true;
            // The set-up must run before the second evaluation, which fills A according to the new
            // IA and JA.
            if (!setUp()) return;
            tnEvaluate(n, x, E, g, w->A, w->IA, w->JA, 3, &evalStatus, pars);
            e = E[0];
        }
    }
    // Finish.
    if (!finishedByTest && *iter >= limit) {
        if (printLevel > 0 && limit > 1) KX_printf("\n !! Maximum iterations reached.  Increase OPTCYCLE=\n");
        *status = -6;
    }
    if (printLevel > 0) {
        if (*finalReport) {
            const int kind = 2;
            const int unitFlags = static_cast<int>(pars->engineFlags);
            tnprstep_(&kind, &printLevel, iter, &e, &gMax, &zeroD, &zeroD, &zeroD, &zeroD, &zeroD, &zeroD, &zeroD,
                      &zeroD, &zeroD, &w->totalInner, status, &zeroI, &zeroD, &zeroD, &nfev, &zeroI, noTests, &zeroI,
                      &zeroI, &unitFlags);
        }
        if (printLevel > 1 && limit > 0) {
            const double dE = eOld - e, halfB = 0.5 * *tolB, smallC = 0.05 * *tolC;
            const int unitFlags = static_cast<int>(pars->engineFlags);
            reporttests_(&printLevel, &dE, tolA, &s1, &sqA, &gRmsC, &cbA, &gMax, tolB, &gRms, &halfB, &dMax, tolC,
                         &dRms, &smallC, &unitFlags);
        }
    }
    // Publishes the final point even if the last interval had not yet run out.
    update_shared_(x, &e, &gRms, iter, pars);
    *energy = e;
}
