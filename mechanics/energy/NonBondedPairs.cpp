// calcEGnbPairs, moveNBpairs and the Sybyl and far-class kernels.
#include "mechanics/energy/NonBondedPairs.h"

#include "kx/KXOutput.h"
#include "mechanics/driver/MmMolecule.h"
#include "mechanics/driver/MmOptions.h"
#include "mechanics/driver/SparseHessian.h"
#include "mechanics/energy/HessianBlocks.h"
#include "mechanics/energy/PairKernels.h"
#include "mechanics/energy/PairRecords.h"
#include "mechanics/energy/Polarization.h"
#include "mechanics/forcefield/MerckPars.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

constexpr double kCoulomb = 332.0716;
// Added to the distance only in the denominator of the charge term. The switching ramp and the
// cut-off in farSum still use the bare distance, so both far sums change regime at the same radii.
constexpr double kFarBuffer = 0.05;

int forceFieldOf(const MerckPars* pars) { return pars->mol != nullptr ? pars->mol->options.forceField : 0; }
bool isLennardJones(int ff) { return ff == kFFMmffUb || ff == kFFCharmm || ff == kFFAmber98; }
bool isPolarizable(int ff) { return ff >= 51 && ff <= 55; }

// A true result also guarantees a non-null mol, so callers may read mol->box straight after the
// test. Everywhere else a null box pointer stands for a run without minimum images.
bool periodicRun(const MerckPars* pars) {
    return pars->mol != nullptr && (pars->engineFlags & kEngBoundaryMask) == kEngPeriodicBox;
}

// gradSlots holds consecutive blocks of 3 * nAtoms doubles, so with 1000 atoms slot 2 starts at
// element 6000. The cast comes first so that the product is formed in size_t and not in int.
double* slot(MerckPars* pars, int s) { return pars->gradSlots + static_cast<size_t>(s) * 3 * pars->nAtoms; }

// The field kernels write 12 doubles for every pair of pairs14, touchPairs,
// nearPairs and midPairs, in that order. The store made with the sparse
// Hessian pattern (2 (9 P + 6 n + 11) doubles) can fall short when the
// pattern leaves classes out, so it grows to the lists here. Without room
// the tensors are not written.
void growPairTensors(MerckPars* pars) {
    const int64_t need = 12 * (static_cast<int64_t>(pars->pairs14.count) + pars->touchPairs.count +
                               pars->nearPairs.count + pars->midPairs.count);
    // The size is derived from the current counts, not read from a stored capacity. With 10
    // pattern pairs and 4 atoms it is 2 * (90 + 24 + 11) = 250 doubles, enough for 20 pairs (240)
    // but not for 21 (252).
    const int64_t made =
        pars->polBlocks != nullptr ? 2 * (9 * static_cast<int64_t>(pars->nPcgPairs) + 6 * static_cast<int64_t>(pars->nAtoms) + 11) : 0;
    if (need <= made) return;
    void* grown = std::realloc(pars->polBlocks, static_cast<size_t>(need) * sizeof(double));
    if (grown == nullptr) {
        KX_printf("No memory for the polarization pair tensors (%lld doubles)\n", static_cast<long long>(need));
        // A failed realloc leaves the old block allocated, so it is freed here. The null pointer
        // is what runClass tests before it forms a tensor address for the kernels.
        std::free(pars->polBlocks);
        pars->polBlocks = nullptr;
        return;
    }
    pars->polBlocks = static_cast<double*>(grown);
}

// A null array is accepted and skipped, so callers need not test for stores that were not
// allocated.
void clear(double* v, size_t count) {
    if (v != nullptr) std::fill(v, v + count, 0.0);
}

// Walks every pair i < j of the far class in key order: pairs in
// shortPairs, in a class list (once sorted) or frozen together are left
// out. The exclusion lists are walked in step with the pairs.
template <class Visit>
void farWalk(int n, MerckPars* pars, Visit visit) {
    // shortPairs has to stay first: before the classes are sorted nLists is 1, and only this entry
    // may then exclude pairs.
    const PairList* lists[5] = {&pars->shortPairs, &pars->pairs14, &pars->touchPairs, &pars->nearPairs,
                                &pars->midPairs};
    const int nLists = pars->nbSorted ? 5 : 1;
    // One cursor per list, as in a merge. Cursors only move forward, so the lists are scanned once
    // over the whole walk, but their keys must be ascending, and visit must not change any of
    // these lists while the walk runs.
    int cursor[5] = {0, 0, 0, 0, 0};
    const bool frozenRun = (pars->runFlags & kRunPartial) && pars->freeFlags != nullptr;
    for (int i = 0; i < n; ++i) {
        for (int j = i + 1; j < n; ++j) {
            bool excluded = false;
            for (int l = 0; l < nLists; ++l) {
                const PairList* list = lists[l];
                if (list->keys == nullptr || list->count == 0) continue;
                // Keys are row * stride + column with the list's own stride: with stride 10, the
                // pair (2, 5) has key 25.
                const int64_t key = static_cast<int64_t>(i) * list->stride + j;
                int& c = cursor[l];
                while (c < list->count && list->keys[c] < key) ++c;
                if (c < list->count && list->keys[c] == key) excluded = true;
            }
            if (excluded) continue;
            if (frozenRun) {
                // Equal flags drop a pair when they are 0 or at least 2. Flags 0/0 and 3/3 are
                // skipped, while 1/1, 0/1 and 2/3 are visited.
                const int v = pars->freeFlags[i];
                if (v == pars->freeFlags[j] && (v == 0 || v >= 2)) continue;
            }
            visit(i, j);
        }
    }
}

// The vector points from j to i, which fixes the signs in the gradient code: i gets plus dE/dr * d
// / r and j gets minus.
void separation(const double* x, int i, int j, const double* box, double d[3]) {
    for (int m = 0; m < 3; ++m) {
        d[m] = x[3 * i + m] - x[3 * j + m];
        if (box != nullptr) d[m] = minimumImage612(d[m], box[m]);
    }
}

// Common body of both far sums; delta is the only difference between them. Pairs come from
// farWalk, the energy is written to eFar, and gradient and curvature are added to what grad and
// farDiag already hold, so the caller has to clear those first.
void farSum(double delta, int n, const double* x, const double* charges, int wantGradient, int wantHessian,
            int track, PairList* farToMid, double bound, double* eFar, double* grad, double* farDiag,
            MerckPars* pars) {
    const double* box = periodicRun(pars) ? pars->mol->box : nullptr;
    const double on = pars->nbRanges[6], off = pars->nbRanges[7];
    const double A = pars->elecSwitch[0], B = pars->elecSwitch[1], S = pars->elecSwitch[2];
    double total = 0.0;
    farWalk(n, pars, [&](int i, int j) {
        double d[3];
        separation(x, i, j, box, d);
        const double r = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        // Tracking comes before the zero-distance exit, so two coincident atoms are still recorded
        // as having left the far class.
        if (track && r < bound) addPair(farToMid, i, j);
        // Both 1/r below and, with delta 0, c / rb would divide by zero. Such a pair adds neither
        // energy nor gradient.
        if (r == 0.0) return;
        double c = kCoulomb * charges[i] * charges[j];
        const double rb = r + delta;
        const double e = c / rb;
        double E = 0.0, dE = 0.0, d2E = 0.0;
        if (r <= on) {
            E = e;
            dE = -e / rb;
            d2E = 2.0 * e / (rb * rb);
        } else if (r <= off) {
            // The added polynomial starts at t cubed, so it and its first two derivatives vanish
            // at t = 0. Energy, gradient and curvature therefore join the plain form without a
            // jump at the switch-on radius.
            const double t = r - on;
            E = e + c * A * t * t * t * (1.0 + B * t);
            dE = -e / rb + c * A * t * t * (3.0 + 4.0 * B * t);
            d2E = 2.0 * e / (rb * rb) + c * A * t * (6.0 + 12.0 * B * t);
        } else {
            // Zeroing c also removes the constant shift S * c from the total and makes the test
            // below leave before the gradient.
            c = 0.0;
        }
        // The shift is a constant for each pair inside the cut-off, so it changes the energy but
        // has no part in dE or d2E.
        total += E - S * c;
        if (!wantGradient || c == 0.0) return;
        const double u = 1.0 / r;
        const double f = dE * u;
        for (int m = 0; m < 3; ++m) {
            grad[3 * i + m] += f * d[m];
            grad[3 * j + m] -= f * d[m];
        }
        // The null Hessian and the 0 for the pattern flag go with the far class having no
        // off-diagonal storage; farDiag is the store handed over.
        if (wantHessian) hessAddRadialPair(pars, nullptr, farDiag, 0, i, j, d, u, dE, d2E);
    });
    *eFar = total;
}

// Far class from the save point: a second-order expansion about the saved
// coordinates with the saved gradient and diagonal blocks.
double farFromSavePoint(int n, const double* x, int wantGradient, double* grad, const MerckPars* pars) {
    // Computes e0 + g0.d + 0.5 d.H.d with H block diagonal, so coupling between different atoms is
    // left out. For one coordinate with g0 = 2, h = 4 and a move of 0.1, the energy changes by 0.2
    // + 0.02 = 0.22 and the gradient becomes 2.4.
    double e = pars->eFarSaved;
    for (int a = 0; a < n; ++a) {
        const double* g0 = pars->farGradSaved + 3 * a;
        const double* h = pars->farDiag + 6 * a;
        double d[3];
        for (int m = 0; m < 3; ++m) d[m] = x[3 * a + m] - pars->farCoordsSaved[3 * a + m];
        // The six numbers per atom are the upper triangle of a symmetric 3x3 block in the order
        // xx, xy, xz, yy, yz, zz.
        const double Hd[3] = {h[0] * d[0] + h[1] * d[1] + h[2] * d[2], h[1] * d[0] + h[3] * d[1] + h[4] * d[2],
                              h[2] * d[0] + h[4] * d[1] + h[5] * d[2]};
        for (int m = 0; m < 3; ++m) {
            e += g0[m] * d[m] + 0.5 * d[m] * Hd[m];
            // Assigns and does not add, so whatever the slot held before is lost.
            if (wantGradient) grad[3 * a + m] = g0[m] + Hd[m];
        }
    }
    return e;
}

// Collision and hydrogen-bond flags over the touching pairs.
void flagTouchingPairs(const double* x, MerckPars* pars) {
    // mol must not be null; calcEGnbPairs checks that before the call. Both result arrays are
    // dropped first, so they describe the present coordinates only and do not grow from call to
    // call.
    MmMolecule* mol = pars->mol;
    Free_Array(&mol->collisions);
    Free_Array(&mol->hbonds);
    const double* box = periodicRun(pars) ? mol->box : nullptr;
    const PairList& list = pars->touchPairs;
    const double c2 = mol->collisionDistance * mol->collisionDistance;
    for (int k = 0; k < list.count; ++k) {
        const int i = list.keys[k] / list.stride, j = list.keys[k] % list.stride;
        double d[3];
        separation(x, i, j, box, d);
        const double d2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
        if (mol->collisionFlag && d2 < c2) Add_Array(&mol->collisions, 0, 0, i, j, 0, 0, 0, 0.0);
        if (!mol->hbondFlag || mol->hbRoles == nullptr || mol->hbParents == nullptr) continue;
        const char ri = mol->hbRoles[i], rj = mol->hbRoles[j];
        // Stays -1 unless one atom has role 'A' and the other 'D', so pairs of two equal roles are
        // passed over.
        int donor = -1;
        if (ri == 'A' && rj == 'D') donor = j;
        if (ri == 'D' && rj == 'A') donor = i;
        // The window is on the squared distance: 1.5 to 6.25 means about 1.22 to 2.5 in length.
        if (donor < 0 || !(d2 > 1.5 && d2 < 6.25)) continue;
        const int p = mol->hbParents[donor];
        if (p < 0) continue;
        // Both vectors start at the parent p of the 'D' atom, so the angle tested is the one at p
        // between i and j. At most 0.523 rad, about 30 degrees, means that the three atoms are
        // close to a line.
        double a[3], b[3];
        separation(x, i, p, box, a);
        separation(x, j, p, box, b);
        const double na = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
        const double nb = std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]);
        if (na == 0.0 || nb == 0.0) continue;
        // Rounding can push the cosine of parallel vectors just past 1, where acos gives NaN and
        // the comparison would fail. The clamp keeps it in range.
        const double c = std::clamp((a[0] * b[0] + a[1] * b[1] + a[2] * b[2]) / (na * nb), -1.0, 1.0);
        if (std::acos(c) <= 0.523) Add_Array(&mol->hbonds, 0, 0, i, j, 0, 0, 0, 0.0);
    }
}

}  // namespace

// The 1-4 scale factors of the Lennard-Jones fields: the options' values
// when given, else the field's own (AMBER 1/1.2 and 1/2, others 1).
void scales14(const MerckPars* pars, int ff, double* qScale, double* vdwScale) {
    const bool amber = ff >= kFFAmber98 && ff <= 55;
    *qScale = amber ? 1.0 / 1.2 : 1.0;
    *vdwScale = amber ? 0.5 : 1.0;
    if (pars->mol != nullptr) {
        // A negative option means "not given". Zero counts as given and switches the 1-4 term off.
        if (pars->mol->options.scale14Elec >= 0.0) *qScale = pars->mol->options.scale14Elec;
        if (pars->mol->options.scale14Vdw >= 0.0) *vdwScale = pars->mol->options.scale14Vdw;
    }
}


// Each pair goes through the same steps: distance, energy with two radial derivatives, class
// check, then scatter into gradient and Hessian. The class check sits before the early exit, so
// pairs beyond the cut-off are still tracked in energy-only runs. eVdw is overwritten, while grad
// is added to.
void EGnb1(const PairList* pairs, const double* x, const int32_t* vdwTypes, const double* r0Table,
           const double* epsTable, const double* switchCoefs, int wantGradient, int wantHessian, int inPattern,
           int periodic, int track, PairList* inward, PairList* outward, double lower, double upper, double* eVdw,
           double* grad, double* hessian, double* midDiag, MerckPars* pars) {
    const double* box = periodic && pars->mol != nullptr ? pars->mol->box : nullptr;
    const double on = pars->nbRanges[4], off = pars->nbRanges[5];
    const int nTypes = pars->nVdwTypes;
    const int stride = pairs->stride;
    double total = 0.0;
    for (int k = 0; k < pairs->count; ++k) {
        const int i = pairs->keys[k] / stride, j = pairs->keys[k] % stride;
        double d[3];
        separation(x, i, j, box, d);
        // The tiny offset keeps r above zero, so coincident atoms do not cause a division by zero
        // in r0 / r or 1 / r.
        const double r = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) + 1e-10;
        double r0 = 0.0, E = 0.0, dE = 0.0, d2E = 0.0;
        if (r < off) {
            const int ti = vdwTypes[i], tj = vdwTypes[j];
            // The tables are full nTypes x nTypes squares, but only entries with the smaller type
            // as row are read. With 10 types, the pair 7 and 3 uses entry 37.
            const int tp = ti < tj ? ti * nTypes + tj : tj * nTypes + ti;
            r0 = r0Table[tp];
            const double e = epsTable[tp];
            if (r <= on) {
                const double q = r0 / r;
                // The energy e * (x12 - 2 * x6) has its minimum at r = r0, where x6 = 1 gives E =
                // -e and dE = 0.
                const double x6 = q * q * q * q * q * q, x12 = x6 * x6;
                E = e * x6 * (x6 - 2.0);
                dE = -12.0 * (e / r) * (x12 - x6);
                d2E = 12.0 * (e / (r * r)) * (13.0 * x12 - 7.0 * x6);
            } else {
                const double* P = switchCoefs + 3 * tp;
                // t runs against r, which is why dE has the opposite sign to E while d2E keeps it.
                // Energy and both derivatives go to zero at t = 0, so the curve ends smoothly at
                // the cut-off.
                const double t = off - r;
                E = -P[0] * t * t * t * (1.0 + P[1] * t + P[1] * P[2] * t * t);
                dE = P[0] * t * t * (3.0 + 4.0 * P[1] * t + 5.0 * P[1] * P[2] * t * t);
                d2E = -P[0] * t * (6.0 + 12.0 * P[1] * t + 20.0 * P[1] * P[2] * t * t);
            }
        }
        total += E;
        if (track) {
            // A negative bound is a multiple of r0, a positive one is an absolute distance, and 0
            // switches the test off. With r0 = 4, an upper bound of -1.25 triggers beyond 5. At or
            // past the cut-off r0 is still 0, so a relative lower bound cannot trigger and a
            // relative upper bound does.
            if ((lower < 0.0 && r < -lower * r0) || (lower > 0.0 && r < lower)) {
                addPair(inward, i, j);
            } else if ((upper < 0.0 && r > -upper * r0) || (upper > 0.0 && r > upper)) {
                addPair(outward, i, j);
            }
        }
        // Both derivatives must be zero to skip. At the energy minimum dE vanishes but the
        // curvature does not, and the Hessian still needs it.
        if (!wantGradient || (dE == 0.0 && d2E == 0.0)) continue;
        const double u = 1.0 / r;
        for (int m = 0; m < 3; ++m) {
            grad[3 * i + m] += dE * u * d[m];
            grad[3 * j + m] -= dE * u * d[m];
        }
        if (wantHessian) hessAddRadialPair(pars, hessian, midDiag, inPattern, i, j, d, u, dE, d2E);
    }
    *eVdw = total;
}

void EGnbFar(int n, const double* x, const double* charges, int wantGradient, int wantHessian, int track,
             PairList* farToMid, double bound, double* eFar, double* grad, double* farDiag, MerckPars* pars) {
    farSum(kFarBuffer, n, x, charges, wantGradient, wantHessian, track, farToMid, bound, eFar, grad, farDiag, pars);
}

void EGnbFar2(int n, const double* x, const double* charges, int wantGradient, int wantHessian, int track,
              PairList* farToMid, double bound, double* eFar, double* grad, double* farDiag, MerckPars* pars) {
    farSum(0.0, n, x, charges, wantGradient, wantHessian, track, farToMid, bound, eFar, grad, farDiag, pars);
}

// Used when the far class has no energy to sum but pairs that come closer must still be noticed.
// It compares squares, so no root is taken.
void EGtrackFar(int n, const double* x, PairList* farToMid, double bound, MerckPars* pars) {
    const double* box = periodicRun(pars) ? pars->mol->box : nullptr;
    farWalk(n, pars, [&](int i, int j) {
        double d[3];
        separation(x, i, j, box, d);
        if (d[0] * d[0] + d[1] * d[1] + d[2] * d[2] < bound * bound) addPair(farToMid, i, j);
    });
}

// Control runs through the 1-4 pairs, the listed classes, the far class, polarization and last the
// collision and hydrogen-bond flags. Classes that are not evaluated keep their old eComp values
// and gradient slots. Slots 2 to 5 are cleared here when a gradient is wanted, but slot 1 is not,
// so the caller decides what it starts from.
void calcEGnbPairs(int n, int track, int wantGradient, int wantHessian, const double* x, double* hessBlocks,
                   int evalWord, int nClasses, MerckPars* pars) {
    const int ff = forceFieldOf(pars);
    const bool lj = isLennardJones(ff), polar = isPolarizable(ff), sybyl = ff == kFFSybyl;
    const int periodic = periodicRun(pars) ? 1 : 0;
    const size_t n3 = 3 * static_cast<size_t>(n);
    int running = 0;
    if (track) {
        // The move lists take pair keys of this molecule.
        for (PairList& list : pars->pairMoves) {
            // Lists that already fit are left as they are, so recorded moves stay in them until
            // moveNBpairs empties them.
            if (list.keys == nullptr || list.stride != n) initPairList(&list, n, 16);
        }
    }
    if (polar) {
        clear(pars->polField, n3);
        clear(pars->polFieldGradient, 2 * n3);
        // Must come before the first kernel call, because realloc may move the block and runClass
        // computes its tensor addresses from polBlocks.
        growPairTensors(pars);
    }
    // Not const, because the class loop can switch the Hessian off for the rest of the evaluation.
    bool hess = wantHessian && pars->Mtype > 1;
    // The first range is used as a multiple of r0, the next two as distances. The fourth is the
    // relative width m of the buffer band around the class boundaries.
    const double touch = pars->nbRanges[0], nearR = pars->nbRanges[1], farR = pars->nbRanges[2];
    const double m = pars->nbRanges[3];
    double qScale14 = 1.0, vdwScale14 = 1.0;
    scales14(pars, ff, &qScale14, &vdwScale14);

    // One class through the force field's kernel.
    auto runClass = [&](int c, const PairList* list, double* grad, int classHess, int packed, int classTrack,
                        PairList* inward, PairList* outward, double lower, double upper) {
        double eq = 0.0, ev = 0.0;
        double* diag = packed ? nullptr : pars->midDiag;
        // Each pair takes 12 doubles and running counts the pairs already handled. After 10 pairs
        // in class 0 and 30 in class 1, class 2 starts at element 480, so classes have to run in
        // ascending order.
        const PolarizationOut polarOut{pars->polField, pars->polFieldGradient,
                                       pars->polBlocks != nullptr ? pars->polBlocks + 12 * static_cast<size_t>(running)
                                                                  : nullptr};
        // The Sybyl kernel has no charge term, so eq stays 0 and the electrostatic entry of the
        // class is written as zero.
        if (sybyl) {
            EGnb1(list, x, pars->vdwType, pars->vdwR0, pars->vdwEps, pars->vdwSwitch, wantGradient, classHess, packed,
                  periodic, classTrack, inward, outward, lower, upper, &ev, grad, hessBlocks, pars->midDiag, pars);
        } else if ((lj || polar) && c == 0) {
            // Class 0 calls get no move lists or bounds: 1-4 membership is not decided by
            // distance, so these pairs are not reclassified.
            if (polar)
                EGnb6_12_eds(list, x, qScale14, vdwScale14, pars->charges, pars->vdwType, pars->vdwR0, pars->vdwEps,
                             polarOut, wantGradient, classHess, packed, &eq, &ev, grad, hessBlocks, diag, pars);
            else
                EGnb6_12_es(list, x, qScale14, vdwScale14, pars->charges, pars->vdwType, pars->vdwR0, pars->vdwEps,
                            wantGradient, classHess, packed, &eq, &ev, grad, hessBlocks, diag, pars);
        } else if (lj || polar) {
            if (polar)
                EGnbs6_12_sed(list, x, pars->charges, pars->vdwType, pars->vdwR0, pars->vdwEps, pars->vdwSwitch,
                              polarOut, wantGradient, classHess, packed, classTrack, inward, outward, lower, upper,
                              &eq, &ev, grad, hessBlocks, diag, pars);
            else
                EGnbs6_12_se(list, x, pars->charges, pars->vdwType, pars->vdwR0, pars->vdwEps, pars->vdwSwitch,
                             wantGradient, classHess, packed, classTrack, inward, outward, lower, upper, &eq, &ev,
                             grad, hessBlocks, diag, pars);
        } else {
            // This kernel serves class 0 as well; there the electrostatic factor is 0.75, in the
            // other classes it is 1.
            EGnb2(list, x, c == 0 ? 0.75 : 1.0, pars->charges, pars->vdwType, pars->vdwR0, pars->vdwEps,
                  pars->vdwSwitch, wantGradient, classHess, packed, classTrack, inward, outward, lower, upper, &eq,
                  &ev, grad, hessBlocks, diag, pars);
        }
        if (polar) running += list->count;
        pars->eComp[5 + 2 * c] = eq;
        pars->eComp[6 + 2 * c] = ev;
    };

    // When skipped, eComp[5] and eComp[6] and gradient slot 1 keep what they held before.
    if (!(evalWord & kEvalSkip14)) {
        runClass(0, &pars->pairs14, slot(pars, 1), hess, 1, 0, nullptr, nullptr, 0.0, 0.0);
    }

    const PairList* classes[4] = {&pars->pairs14, &pars->touchPairs, &pars->nearPairs, &pars->midPairs};
    bool midDiagCleared = false;
    for (int c = 1; c < nClasses && c <= 3; ++c) {
        double* grad = slot(pars, c + 1);
        if (wantGradient) clear(grad, n3);
        double lower = 0.0, upper = 0.0;
        PairList *inward = nullptr, *outward = nullptr;
        if (track) {
            if (c == 1) {
                // Negative, so the limit scales with each pair's r0. The band gives hysteresis:
                // with touch = 1.25 and m = 0.1, a pair leaves the touching class beyond 1.375 r0
                // but comes back only below 1.25 r0, so a pair near the limit does not flip at
                // each reclassification.
                upper = -touch * (1.0 + m);
                outward = &pars->pairMoves[kMoveTouchToNear];
            } else if (c == 2) {
                lower = -touch;
                upper = nearR * (1.0 + m);
                inward = &pars->pairMoves[kMoveNearToTouch];
                outward = &pars->pairMoves[kMoveNearToMid];
            } else {
                // With nearR = 6 and m = 0.1, a mid pair turns near below 5.4, while a near pair
                // turns mid only above 6.6. The far class uses the same band around farR.
                lower = nearR * (1.0 - m);
                upper = farR * (1.0 + m);
                inward = &pars->pairMoves[kMoveMidToNear];
                outward = &pars->pairMoves[kMoveMidToFar];
            }
        }
        // Touching pairs are in the sparse pattern, near pairs from Mtype 6 and mid pairs from
        // Mtype 7. moveNBpairs edits pcgPairs by the same rule, so the two must be changed
        // together.
        const int inPattern = c == 1 || c <= pars->Mtype - 4;
        if (!inPattern && hess) {
            if (evalWord & kEvalNoOffPatternHessian) {
                // Stays off for the later classes too. That is consistent, because a higher class
                // cannot be in the pattern when this one is not.
                hess = false;
            } else if (!midDiagCleared) {
                // Cleared just once, since near and mid pairs may both add to these diagonal
                // blocks; a second clear would drop the near part. The size is six doubles per
                // atom.
                clear(pars->midDiag, 2 * n3);
                midDiagCleared = true;
            }
        }
        runClass(c, classes[c], grad, hess, inPattern, track, inward, outward, lower, upper);
    }

    if (nClasses >= 4) {
        double* grad = slot(pars, 5);
        if (wantGradient) clear(grad, n3);
        double eFar = 0.0;
        if (evalWord & kEvalFarFromSave) {
            eFar = farFromSavePoint(n, x, wantGradient, grad, pars);
        } else {
            // The bit is tested again because with Mtype 7 every listed class is in the pattern
            // and the loop above never switches hess off.
            const bool farHess = hess && !(evalWord & kEvalNoOffPatternHessian);
            if (farHess) clear(pars->farDiag, 2 * n3);
            const double bound = track ? farR * (1.0 - m) : 0.0;
            PairList* farToMid = &pars->pairMoves[kMoveFarToMid];
            // Once sorted, the far class may be empty: nothing to walk.
            const int farCount = pars->nNbPairs - pars->touchPairs.count - pars->nearPairs.count - pars->midPairs.count;
            if (pars->nbSorted && farCount == 0) {
                eFar = 0.0;
            } else if (!sybyl && farR < pars->nbRanges[7]) {
                if (lj || polar)
                    EGnbFar2(n, x, pars->charges, wantGradient, farHess, track, farToMid, bound, &eFar, grad,
                             pars->farDiag, pars);
                else
                    EGnbFar(n, x, pars->charges, wantGradient, farHess, track, farToMid, bound, &eFar, grad,
                            pars->farDiag, pars);
            } else if (track) {
                EGtrackFar(n, x, farToMid, bound, pars);
            }
            // Coordinates, gradient and energy are saved as one set for farFromSavePoint. The
            // curvature is not copied: the expansion reads farDiag itself, so those blocks must
            // still belong to the save point. The gradient is copied from slot 5 as it stands, so
            // a save needs wantGradient.
            if ((evalWord & kEvalFarStoreSave) && pars->farCoordsSaved != nullptr && pars->farGradSaved != nullptr) {
                std::memcpy(pars->farCoordsSaved, x, n3 * sizeof(double));
                std::memcpy(pars->farGradSaved, grad, n3 * sizeof(double));
                pars->eFarSaved = eFar;
            }
        }
        pars->eComp[13] = eFar;
        // The far class has no van der Waals part. Entries 13 and 14 continue the 5 + 2c and 6 +
        // 2c rule for c = 4.
        pars->eComp[14] = 0.0;
    }

    // Has to follow all the class kernels, as they fill the field, field gradient and pair
    // tensors. Other force fields store 0, so no old value survives.
    pars->eComp[20] = polar ? calcPol(x, slot(pars, 1), pars) : 0.0;

    if (track && pars->mol != nullptr && (pars->mol->collisionFlag || pars->mol->hbondFlag)) {
        flagTouchingPairs(x, pars);
    }
}

// Counterpart of a tracking call to calcEGnbPairs: the kernels only record crossings, because
// changing a class list while it is being walked would disturb the loop. The lists are edited
// here, between evaluations.
void moveNBpairs(MerckPars* pars) {
    PairList* moves = pars->pairMoves;
    bool any = false;
    for (int k = 0; k < 6; ++k) any = any || moves[k].count > 0;
    if (any) {
        auto each = [](PairList* list, auto fn) {
            for (int k = 0; k < list->count; ++k) fn(list->keys[k] / list->stride, list->keys[k] % list->stride);
            // Resets the count and keeps the storage, so the same moves are not applied twice and
            // the list can be refilled.
            list->count = 0;
        };
        each(&moves[kMoveTouchToNear], [&](int i, int j) {
            delPair(&pars->touchPairs, i, j);
            addPair(&pars->nearPairs, i, j);
        });
        each(&moves[kMoveNearToTouch], [&](int i, int j) {
            delPair(&pars->nearPairs, i, j);
            addPair(&pars->touchPairs, i, j);
        });
        each(&moves[kMoveNearToMid], [&](int i, int j) {
            delPair(&pars->nearPairs, i, j);
            addPair(&pars->midPairs, i, j);
            // With Mtype 6 the pattern ends at the near class, so crossing to mid leaves it. With
            // Mtype 7 both classes belong to the pattern and pcgPairs needs no change.
            if (pars->Mtype == 6) delPair(&pars->pcgPairs, i, j);
        });
        each(&moves[kMoveMidToNear], [&](int i, int j) {
            delPair(&pars->midPairs, i, j);
            addPair(&pars->nearPairs, i, j);
            if (pars->Mtype == 6) addPair(&pars->pcgPairs, i, j);
        });
        // The far class has no list of its own. Deleting the pair from midPairs is enough, since
        // farWalk visits whatever the lists do not exclude.
        each(&moves[kMoveMidToFar], [&](int i, int j) {
            delPair(&pars->midPairs, i, j);
            if (pars->Mtype == 7) delPair(&pars->pcgPairs, i, j);
        });
        each(&moves[kMoveFarToMid], [&](int i, int j) {
            addPair(&pars->midPairs, i, j);
            if (pars->Mtype == 7) addPair(&pars->pcgPairs, i, j);
        });
    }
    if (pars->printLevel > 2) {
        const int far = pars->nNbPairs - pars->nearPairs.count - pars->touchPairs.count - pars->midPairs.count;
        KX_printf("\n Sorted Non-bonded interactions:\n");
        KX_printf("Touching  : %4d  Mid Pairs: %4d\n", pars->touchPairs.count, pars->midPairs.count);
        KX_printf("Near Pairs: %4d  Far Pairs: %4d\n", pars->nearPairs.count, far);
    }
    // Refreshed even if nothing moved. growPairTensors derives the size of the tensor store from
    // this count.
    pars->nPcgPairs = pars->pcgPairs.count;
    // Dynamics runs skip the map; otherwise it is rebuilt on every call, and a non-zero status is
    // handed to OV_GLB_EXIT.
    if (!(pars->engineFlags & kEngDynamics)) {
        const int status = formHessMap(pars);
        if (status != 0) OV_GLB_EXIT(status);
    }
}
