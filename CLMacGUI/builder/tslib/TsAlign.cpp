// Rigid superposition of library molecules on selected atoms: both point
// sets go into a canonical frame (first point at the origin, second on +x,
// third in the xy plane), then three angles and a translation of the
// moving set are fitted by Newton's method with a line search, minimising
// half the sum of squared distances. fitValue is sqrt(sum d^2) / n, a fit
// measure of its own (not an RMSD).
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "CLMacGUI/builder/tslib/CMol.h"
#include "geometry/AlignLineSearch.h"
#include "geometry/Matrix4.h"
#include "geometry/Superpose.h"

// LAPACK's general linear solver. It overwrites both the matrix and the right-hand side, which
// then holds the solution, so callers pass copies.
extern "C" void dgesv_(const int* n, const int* nrhs, double* a, const int* lda, int* ipiv, double* b, const int* ldb,
                       int* info);
extern "C" double dnrm2_(const int* n, const double* x, const int* incx);

namespace {

// Parameter order throughout is three angles (x, y, z) in radians, then the translation (x, y, z),
// the same order as AlignTransform::fit.
constexpr int kParams = 6;
// Returned in place of a fit value when the points cannot be paired. alignMols starts its search
// for the best fit from the same number, so such a result is never chosen there.
constexpr double kNoFit = 1000000;

double norm(const double* v, int n) {
    const int one = 1;
    return dnrm2_(&n, v, &one);
}

// R = Rx(a) Ry(b) Rz(c) and its first and second derivatives by the angles
// (row-major 3 x 3).
struct RotationJet {
    double R[9];
    double d1[3][9];
    double d2[3][3][9];
};

// Product a b of row-major matrices. Since out is written while a and b are still being read, it
// must not overlap either of them.
void mul3(const double* a, const double* b, double* out) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) out[3 * r + c] = a[3 * r] * b[c] + a[3 * r + 1] * b[3 + c] + a[3 * r + 2] * b[6 + c];
}

// Elementary rotation about an axis and its derivatives of order 0..2.
void elementary(int axis, double angle, int order, double* m) {
    const double c = std::cos(angle), s = std::sin(angle);
    // Derivative k of (cos, sin): (c, s), (-s, c), (-c, -s).
    double cc = c, ss = s;
    if (order == 1) cc = -s, ss = c;
    if (order == 2) cc = -c, ss = -s;
    // The entry on the turning axis is the constant 1, so it drops to 0 in both derivatives.
    const double one = order == 0 ? 1 : 0;
    std::memset(m, 0, sizeof(double) * 9);
    // Cyclic indexes give the right-handed sign on each axis. For y (axis 1) i is z and j is x, so
    // -sin lands in row z, column x, and +sin in row x, column z.
    const int i = (axis + 1) % 3, j = (axis + 2) % 3;  // the plane of the turn
    m[3 * axis + axis] = one;
    m[3 * i + i] = cc, m[3 * i + j] = -ss;
    m[3 * j + i] = ss, m[3 * j + j] = cc;
}

void rotationJet(const double* x, RotationJet* jet) {
    double e[3][3][9];
    for (int axis = 0; axis < 3; ++axis)
        for (int k = 0; k < 3; ++k) elementary(axis, x[axis], k, e[axis][k]);
    // Each angle occurs in just one factor, so a derivative of the product only replaces that
    // factor by its own derivative; kx, ky and kz are the orders taken.
    const auto product = [&](int kx, int ky, int kz, double* out) {
        double t[9];
        mul3(e[0][kx], e[1][ky], t);
        mul3(t, e[2][kz], out);
    };
    product(0, 0, 0, jet->R);
    product(1, 0, 0, jet->d1[0]);
    product(0, 1, 0, jet->d1[1]);
    product(0, 0, 1, jet->d1[2]);
    for (int p = 0; p < 3; ++p)
        for (int q = 0; q < 3; ++q) {
            // Counts how often each axis is differentiated: p = q = 0 gives orders (2, 0, 0), p =
            // 0 with q = 1 gives (1, 1, 0).
            int k[3] = {0, 0, 0};
            ++k[p], ++k[q];
            product(k[0], k[1], k[2], jet->d2[p][q]);
        }
}

void apply3(const double* m, const double* v, double* out) {
    for (int r = 0; r < 3; ++r) out[r] = m[3 * r] * v[0] + m[3 * r + 1] * v[1] + m[3 * r + 2] * v[2];
}

void rotatePoints(double* points, int n, double ax, double ay, double az) {
    double m[16];
    Trans4(m, 0, 0, 0, ax, ay, az);
    for (int i = 0; i < n; ++i) Trans4x3(m, points + 3 * i, points + 3 * i);
}

// Column-major 4 x 4 of the composite motion
// T(fit t) Rx Ry Rz (fit) Rx Ry Rz (canonical) T(shift).
void compositeMatrix(const AlignTransform& t, double* m) {
    std::memset(m, 0, sizeof(double) * 16);
    m[0] = m[5] = m[10] = m[15] = 1;
    V_EmTranslated(m, t.fit[3], t.fit[4], t.fit[5]);
    double r[16];
    const double angles[6] = {t.fit[0], t.fit[1], t.fit[2], t.angleX, t.angleY, t.angleZ};
    const char axes[6] = {'x', 'y', 'z', 'x', 'y', 'z'};
    for (int k = 0; k < 6; ++k) {
        V_RotateAxis4d(r, angles[k], axes[k]);
        V_EmMultmatrixd(m, r);
    }
    V_EmTranslated(m, t.shift[0], t.shift[1], t.shift[2]);
}

void applyMatrix(const double* m, CMolAtom* atom) {
    // The old coordinates are copied first because each new one needs all three of them.
    const double x = atom->x, y = atom->y, z = atom->z;
    atom->x = m[0] * x + m[4] * y + m[8] * z + m[12];
    atom->y = m[1] * x + m[5] * y + m[9] * z + m[13];
    atom->z = m[2] * x + m[6] * y + m[10] * z + m[14];
}

bool allocWork(AlignWork* work, int n) {
    work->n = n;
    // At least one element is requested, since calloc may return null for size zero and that would
    // look like a memory failure.
    const size_t size = sizeof(double) * 3 * (n > 0 ? n : 1);
    work->reference = static_cast<double*>(std::calloc(1, size));
    work->moving = static_cast<double*>(std::calloc(1, size));
    work->scratch = static_cast<double*>(std::calloc(1, size));
    work->referenceAtoms = static_cast<int*>(std::calloc(n > 0 ? n : 1, sizeof(int)));
    // After a partial failure the blocks already obtained stay in work, and the caller releases
    // them with alignMapEnd.
    return work->reference && work->moving && work->scratch && work->referenceAtoms;
}

}  // namespace

// Moves the points in place and records the shift and angles that did it. One point gets only the
// shift; two leave angleX at 0, as a turn about x cannot move a point on that axis.
void align_mol(double* points, int n, AlignTransform* transform) {
    transform->angleX = transform->angleY = transform->angleZ = 0;
    if (n < 1) {
        transform->shift[0] = transform->shift[1] = transform->shift[2] = 0;
        return;
    }
    for (int k = 0; k < 3; ++k) transform->shift[k] = -points[k];
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < 3; ++k) points[3 * i + k] += transform->shift[k];
    if (n < 2) return;
    const double* p2 = points + 3;
    // The turn about z brings the second point to y = 0 with x >= 0, then the turn about y brings
    // z to 0. For a second point at (1, 1, sqrt 2) after the shift, angleZ is -45 degrees, giving
    // (sqrt 2, 0, sqrt 2), and angleY is +45 degrees, giving (2, 0, 0).
    transform->angleZ = -std::atan2(p2[1], p2[0]);
    transform->angleY = std::atan2(p2[2], std::sqrt(p2[0] * p2[0] + p2[1] * p2[1]));
    if (n > 2) {
        // The third point is taken through the z and y turns on its own, because angleX must be
        // measured where it lies after them. The final turn then puts it at z = 0 with y >= 0.
        double m[16], q[3];
        Trans4(m, 0, 0, 0, 0, transform->angleY, transform->angleZ);
        Trans4x3(m, points + 6, q);
        transform->angleX = -std::atan2(q[2], q[1]);
    }
    rotatePoints(points, n, transform->angleX, transform->angleY, transform->angleZ);
}

void calcFGH(int*, double* x, double* values, double* gradient, double* hessian, double*, double*, int* mode, double*,
             void* data) {
    const AlignWork* work = static_cast<const AlignWork*>(data);
    // The low bits select the work: 0 the value only, 1 also the gradient, 2 also the Hessian.
    // Output arrays above the chosen level are left untouched.
    const int level = *mode & 7;
    RotationJet jet;
    rotationJet(x, &jet);
    double F = 0, g[kParams] = {}, H[kParams * kParams] = {};
    for (int i = 0; i < work->n; ++i) {
        const double* m = work->moving + 3 * i;
        const double* r = work->reference + 3 * i;
        double q[3];
        apply3(jet.R, m, q);
        double d[3];
        // The residual is reference minus moved point, so every derivative of d is minus that of
        // q; hence the minus signs in g and in the second-order term of H.
        for (int k = 0; k < 3; ++k) d[k] = r[k] - (q[k] + x[3 + k]);
        F += 0.5 * (d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        if (level < 1) continue;
        // dq/dtheta: the angle columns, then the unit translations.
        double dq[kParams][3] = {};
        for (int p = 0; p < 3; ++p) apply3(jet.d1[p], m, dq[p]);
        for (int k = 0; k < 3; ++k) dq[3 + k][k] = 1;
        for (int p = 0; p < kParams; ++p) g[p] -= d[0] * dq[p][0] + d[1] * dq[p][1] + d[2] * dq[p][2];
        if (level < 2) continue;
        for (int p = 0; p < kParams; ++p)
            for (int q2 = p; q2 < kParams; ++q2) {
                double h = dq[p][0] * dq[q2][0] + dq[p][1] * dq[q2][1] + dq[p][2] * dq[q2][2];
                // This is the exact Hessian, not the Gauss-Newton one: the residual times the
                // second derivative of q is included. It exists only between two angles, because q
                // is linear in the translation.
                if (p < 3 && q2 < 3) {
                    double dd[3];
                    apply3(jet.d2[p][q2], m, dd);
                    h -= d[0] * dd[0] + d[1] * dd[1] + d[2] * dd[2];
                }
                H[kParams * p + q2] += h;
            }
    }
    values[0] = F;
    values[1] = 0;
    if (level >= 1) {
        std::memcpy(gradient, g, sizeof g);
        // The squared gradient norm goes out as the second value; it stays 0 when only the
        // function value was asked for.
        values[1] = g[0] * g[0] + g[1] * g[1] + g[2] * g[2] + g[3] * g[3] + g[4] * g[4] + g[5] * g[5];
    }
    if (level >= 2) {
        // The loop above filled just the upper triangle, so it is mirrored here before the copy.
        for (int p = 0; p < kParams; ++p)
            for (int q2 = 0; q2 < p; ++q2) H[kParams * p + q2] = H[kParams * q2 + p];
        std::memcpy(hessian, H, sizeof H);
    }
}

double doSuperR_T(AlignWork* work, AlignTransform* transform) {
    int n = kParams, options[18], inform;
    double params[8];
    setlisal_(&n, options, params, &inform);
    double x[kParams] = {}, g[kParams], H[kParams * kParams], out[2], hs = 0;
    int mode = 1;
    calcFGH(&n, x, out, g, H, &hs, &hs, &mode, &hs, work);
    double F = out[0];
    const int count = work->n > 0 ? work->n : 1;
    double gn = norm(g, kParams);
    std::memset(transform->fit, 0, sizeof transform->fit);
    transform->stepLength = 0;
    // The canonical frames may already coincide, as for a single point, where both sets sit at the
    // origin. The zero fit then stands and no iteration is made.
    if (gn < 1e-11 * (1 + std::fabs(F)) && gn < 1e-11) {
        transform->gradientNorm = gn;
        transform->fitValue = std::sqrt(2 * F) / count;
        return transform->fitValue;
    }
    double alpha = 1, step = 0;
    // newtonRun counts Newton steps since the last gradient step; passes counts consecutive
    // iterations that met the convergence test.
    int newtonRun = 0, passes = 0;
    for (int iteration = 0; iteration < 100 && passes < 4; ++iteration) {
        mode = 2;
        calcFGH(&n, x, out, g, H, &hs, &hs, &mode, &hs, work);
        const double Fold = out[0];
        double s[kParams], p[kParams], A[kParams * kParams];
        std::memcpy(s, g, sizeof s);
        std::memcpy(A, H, sizeof A);  // symmetric: row- and column-major agree
        int ipiv[kParams], info = 0, one = 1;
        dgesv_(&n, &one, A, &n, ipiv, s, &n, &info);
        // Steepest descent replaces the Newton step when the solver reports failure, and also
        // after every three Newton steps in a row. It starts from the step length left by the
        // previous search, while a Newton step starts again at 1.
        if (info != 0 || newtonRun == 3) {
            for (int k = 0; k < kParams; ++k) p[k] = -g[k];
            newtonRun = 0;
        } else {
            for (int k = 0; k < kParams; ++k) p[k] = -s[k];
            alpha = 1;
            ++newtonRun;
        }
        double x0[kParams];
        int lsInfo = 0, nfev = 0, evalFlag = 1;
        F = Fold;
        mlinesal_(&n, x, &F, g, p, &alpha, &lsInfo, x0, &nfev, &evalFlag, work, calcFGH, mvX, calcGdir);
        gn = norm(g, kParams);
        step = alpha * norm(p, kParams);
        const double xn = norm(x, kParams);
        const double drop = Fold - F;
        // Drop in F, step length and gradient must all be small, and F must not have risen. Four
        // such iterations in a row end the loop; one miss starts the count again, and 100
        // iterations is the limit.
        const bool pass = drop >= 0 && drop < 1e-6 * (1 + F) && step < 1e-6 * (1 + xn) && gn < 1e-6 * (1 + F) &&
                          gn < 1e-6 && step < 1e-4;
        passes = pass ? passes + 1 : 0;
    }
    std::memcpy(transform->fit, x, sizeof x);
    transform->gradientNorm = gn;
    transform->stepLength = step;
    // F is half the sum of squares, hence the factor 2. Two points 3 apart fitted by two points 1
    // apart leave residuals of 1 each, so F = 1 and the value is sqrt(2) / 2 = 0.71, where an RMSD
    // would be 1.
    transform->fitValue = std::sqrt(2 * (F > 0 ? F : 0)) / count;
    return transform->fitValue;
}

// Selects the atoms with codes below -1 and brings them into the canonical frame. With a matrix
// the molecule stays as it is and the motion is returned; without one all its atoms are moved.
// After success the caller must call alignMapEnd; on failure the memory is already released.
int alignMapStart(CMol* reference, const int* codes, double* matrix, AlignWork* work, AlignTransform* transform) {
    std::memset(transform, 0, sizeof *transform);
    int n = 0;
    for (int i = 0; i < reference->atomCount; ++i)
        if (codes[i] < -1) ++n;
    if (!allocWork(work, n)) {
        alignMapEnd(work, transform);
        return 0;
    }
    n = 0;
    for (int i = 0; i < reference->atomCount; ++i)
        if (codes[i] < -1) {
            work->referenceAtoms[n] = i;
            calcVector(&reference->atoms[i], work->reference + 3 * n);
            ++n;
        }
    align_mol(work->reference, n, transform);
    double m[16];
    compositeMatrix(*transform, m);
    if (matrix) std::memcpy(matrix, m, sizeof m);
    else
        for (int i = 0; i < reference->atomCount; ++i) applyMatrix(m, &reference->atoms[i]);
    return 1;
}

double alignMapMol(CMol* molecule, const int* mapping, int count, double* matrix, AlignWork* work,
                   AlignTransform* transform) {
    // Points are gathered in ascending reference index, as in alignMapStart, so equal positions in
    // both arrays form a pair. With reference atoms 2 and 5 selected, mapping[2] = 9 and
    // mapping[5] = 4 pair 2 with 9 and 5 with 4.
    int n = 0;
    for (int i = 0; i < count; ++i)
        if (mapping[i] >= 0 && mapping[i] < molecule->atomCount) {
            // A mapping that names more points than the reference holds is
            // no fit of these points.
            if (n >= work->n) return kNoFit;
            calcVector(&molecule->atoms[mapping[i]], work->moving + 3 * n);
            ++n;
        }
    // Too few mapped atoms would leave old points of an earlier molecule in the buffer, so the
    // counts must agree. The molecule has not been moved at this point.
    if (n != work->n) return kNoFit;
    std::memset(transform, 0, sizeof *transform);
    align_mol(work->moving, n, transform);
    doSuperR_T(work, transform);
    double m[16];
    compositeMatrix(*transform, m);
    if (matrix) std::memcpy(matrix, m, sizeof m);
    else
        for (int i = 0; i < molecule->atomCount; ++i) applyMatrix(m, &molecule->atoms[i]);
    return transform->fitValue;
}

void alignMapEnd(AlignWork* work, AlignTransform*) {
    std::free(work->reference);
    std::free(work->moving);
    std::free(work->scratch);
    std::free(work->referenceAtoms);
    // Clearing the pointers and the count makes a second call harmless.
    std::memset(work, 0, sizeof *work);
}

double alignMapMols(CMol* reference, CMol* molecule, const int* mapping, double* referenceMatrix,
                    double* moleculeMatrix) {
    std::vector<int> codes(reference->atomCount + 1);
    // Any code below -1 would select the atom here, since alignMapStart tests nothing else.
    for (int i = 0; i < reference->atomCount; ++i) codes[i] = mapping[i] >= 0 ? -7 : -1;
    AlignWork work{};
    AlignTransform transform{};
    if (!alignMapStart(reference, codes.data(), referenceMatrix, &work, &transform)) return kNoFit;
    const double fit = alignMapMol(molecule, mapping, reference->atomCount, moleculeMatrix, &work, &transform);
    alignMapEnd(&work, &transform);
    return fit;
}

// Works in two stages: first candidate mappings are collected for every molecule, then the best
// fitting one is applied. Nothing but the reference moves before all molecules are matched, so
// stopping at a failure leaves the others in place.
int alignMols(CMol** molecules, int n, int ref, int* codes, double** matrices, int continueOnFailure) {
    if (ref < 0 || ref >= n) return 0;
    CMol* reference = molecules[ref];
    AlignWork work{};
    AlignTransform transform{};
    if (!alignMapStart(reference, codes, matrices ? matrices[ref] : nullptr, &work, &transform)) return 0;
    const int T = reference->atomCount;
    // A reference without atoms has nothing to align to.
    if (T == 0) {
        alignMapEnd(&work, &transform);
        return 0;
    }
    int selected = 0;
    for (int i = 0; i < T; ++i)
        if (codes[i] < -1) ++selected;
    constexpr int kCandidates = 12;
    std::vector<std::vector<std::vector<int>>> candidates(n);
    int result = 1;
    bool ranOverAll = true;
    // The matching calls work on codes itself, so the selection is restored before the second
    // attempt and after each molecule; the caller gets it back as passed in.
    std::vector<int> saved(codes, codes + T);
    for (int m = 0; m < n; ++m) {
        if (m == ref) continue;
        CMol* mol = molecules[m];
        // A successful verifySub supplies the only candidate and saves the search. The test on
        // selected keeps an empty selection, where 0 would equal 0, from counting as a match.
        if (verifySub(reference, mol, codes, nullptr) == selected && selected > 0) {
            candidates[m].emplace_back(codes, codes + T);
        } else {
            std::memcpy(codes, saved.data(), sizeof(int) * T);
            std::vector<std::vector<int>> store(kCandidates, std::vector<int>(T + 1));
            std::vector<int*> rows(kCandidates);
            for (int k = 0; k < kCandidates; ++k) rows[k] = store[k].data();
            int count = 0;
            if (mapSub(reference, mol, codes, rows.data(), nullptr, &count, kCandidates, nullptr, 0, 0) > 0)
                for (int k = 0; k < count; ++k) candidates[m].emplace_back(store[k].begin(), store[k].begin() + T);
        }
        std::memcpy(codes, saved.data(), sizeof(int) * T);
        if (candidates[m].empty()) {
            // With continueOnFailure the other molecules are still aligned, but the result stays 0
            // to report the one that was not matched.
            result = 0;
            if (!continueOnFailure) {
                ranOverAll = false;
                break;
            }
        }
    }
    if (ranOverAll)
        for (int m = 0; m < n; ++m) {
            if (m == ref || candidates[m].empty()) continue;
            CMol* mol = molecules[m];
            double best = kNoFit, bestMatrix[16];
            for (const std::vector<int>& mapping : candidates[m]) {
                // Passing a matrix keeps the atoms where they are, so each candidate is fitted
                // from the same coordinates. On equal fits the earlier candidate wins.
                double matrix[16];
                const double fit = alignMapMol(mol, mapping.data(), T, matrix, &work, &transform);
                if (fit < best) best = fit, std::memcpy(bestMatrix, matrix, sizeof matrix);
            }
            // No candidate gave a fit, so bestMatrix was never filled; the molecule and its entry
            // in matrices stay as they were.
            if (best >= kNoFit) continue;
            if (matrices) std::memcpy(matrices[m], bestMatrix, sizeof bestMatrix);
            else
                for (int i = 0; i < mol->atomCount; ++i) applyMatrix(bestMatrix, &mol->atoms[i]);
        }
    alignMapEnd(&work, &transform);
    return result;
}

int C_alignMols(CMol** molecules, int n, int ref, int* selection, double** matrices, int continueOnFailure) {
    if (ref < 0 || ref >= n) return 0;
    for (int i = 0; i < molecules[ref]->atomCount; ++i) {
        // Translates the selection in place: 0 excluded, 1 exact match, 2 heavy atom. Other values
        // pass through, so an array already translated can be given again unchanged.
        if (selection[i] == 0) selection[i] = -1;
        else if (selection[i] == 1) selection[i] = -7;
        else if (selection[i] == 2) selection[i] = -5;
    }
    return alignMols(molecules, n, ref, selection, matrices, continueOnFailure);
}
