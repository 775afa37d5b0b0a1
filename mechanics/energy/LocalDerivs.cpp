/*
 * Applies the chain rule from a term's vectors to its atoms and sends the resulting 3x3 blocks to
 * the packed Hessian through the writers of HessianBlocks. The free functions are independent
 * helpers: closed-form derivatives of a cosine and small row-major matrix operations.
 */
#include "mechanics/energy/LocalDerivs.h"

#include "mechanics/energy/HessianBlocks.h"

void LocalScatter::addHessian(const MerckPars* pars, double* hessian, const double* hv, double scale) const {
    const int n = 3 * nVectors;
    for (int p = 0; p < nAtoms; ++p) {
        // Pairs with q < p are skipped because a coupling is stored once; hessAddCoupling finds
        // the lower atom, so the list needs no order. For d = x_i - x_j and scale 1 the blocks are
        // hv, -hv and hv.
        for (int q = p; q < nAtoms; ++q) {
            double B[9] = {};
            for (int m = 0; m < nVectors; ++m) {
                const double cp = coef[m][p];
                if (cp == 0.0) continue;
                for (int k = 0; k < nVectors; ++k) {
                    const double w = scale * cp * coef[k][q];
                    if (w == 0.0) continue;
                    for (int r = 0; r < 3; ++r)
                        for (int c = 0; c < 3; ++c) B[3 * r + c] += w * hv[(3 * m + r) * n + 3 * k + c];
                }
            }
            if (q == p) {
                hessAddDiagonal(pars, hessian, atoms[p], B);
            } else {
                hessAddCoupling(pars, hessian, atoms[p], atoms[q], B, 1.0);
            }
        }
    }
}

void cosineDerivatives(const double a[3], double ia, const double b[3], double ib, double c, double g[6],
                       double h[36]) {
    const double ia2 = ia * ia, ib2 = ib * ib;
    for (int m = 0; m < 3; ++m) {
        g[m] = ia * ib * b[m] - c * ia2 * a[m];
        g[3 + m] = ia * ib * a[m] - c * ib2 * b[m];
    }
    for (int r = 0; r < 3; ++r)
        for (int s = 0; s < 3; ++s) {
            const double I = r == s ? 1.0 : 0.0;
            h[6 * r + s] = -ia2 * ia * ib * (b[r] * a[s] + a[r] * b[s]) + 3.0 * c * ia2 * ia2 * a[r] * a[s] - c * ia2 * I;
            h[6 * (3 + r) + 3 + s] =
                -ia * ib2 * ib * (a[r] * b[s] + b[r] * a[s]) + 3.0 * c * ib2 * ib2 * b[r] * b[s] - c * ib2 * I;
            // This block need not be symmetric, so its mirror is stored transposed. Unit vectors a
            // along x and b along y give c = 0 and ab = diag(0, 0, 1).
            const double ab = ia * ib * I - ia * ib2 * ib * b[r] * b[s] - ia2 * ia * ib * a[r] * a[s] +
                              c * ia2 * ib2 * a[r] * b[s];
            h[6 * r + 3 + s] = ab;
            h[6 * (3 + s) + r] = ab;
        }
}

void crossMatrix(const double q[3], double m[9]) {
    // Filling r first lets m overlap q.
    const double r[9] = {0.0, -q[2], q[1], q[2], 0.0, -q[0], -q[1], q[0], 0.0};
    for (int i = 0; i < 9; ++i) m[i] = r[i];
}

// Writes out while still reading a and b, so out must not overlap either.
void product3(const double* a, const double* b, double* out) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            out[3 * i + j] = a[3 * i] * b[j] + a[3 * i + 1] * b[3 + j] + a[3 * i + 2] * b[6 + j];
}
