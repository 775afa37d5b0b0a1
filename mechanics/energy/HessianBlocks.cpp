/*
 * Writes 3x3 second-derivative blocks into an array where an atom owns three consecutive rows: its
 * own upper triangle, then the couplings to its m higher-numbered partners. hessAddRadialPair
 * builds one block with radialPairBlock and passes it to the diagonal and coupling writers, or to
 * the diagonal-only store.
 */
#include "mechanics/energy/HessianBlocks.h"

#include "kx/KXOutput.h"
#include "mechanics/forcefield/MerckPars.h"

#include <algorithm>

void hessAddDiagonal(const MerckPars* pars, double* hessian, int a, const double B[9]) {
    // The rows hold 3, 2 and 1 diagonal entries ahead of their 3m coupling entries, so with m = 2
    // they start at D, D + 9 and D + 17.
    const int D = pars->aA[a];
    const int m = pars->w[a];
    hessian[D] += B[0];
    hessian[D + 1] += B[1];
    hessian[D + 2] += B[2];
    hessian[D + 3 + 3 * m] += B[4];
    hessian[D + 4 + 3 * m] += B[5];
    hessian[D + 5 + 6 * m] += B[8];
}

int hessAddCoupling(const MerckPars* pars, double* hessian, int a, int b, const double B[9], double scale) {
    const bool swapped = b < a;
    const int lo = swapped ? b : a;
    const int hi = swapped ? a : b;
    const int m = pars->w[lo];
    const int start = pars->ia[lo];
    // The partners follow the atom itself in increasing order.
    const int32_t* first = pars->ja + start + 1;
    const int32_t* at = std::lower_bound(first, first + m, hi);
    const int k = at != first + m && *at == hi ? static_cast<int>(at - first) : -1;
    if (k < 0) {
        KX_printf("Atom pair %d-%d is missing from the sparse Hessian map\n", lo + 1, hi + 1);
        return -1;
    }
    const int D = pars->aA[lo];
    // Partner k sits 3k doubles past the diagonal entries of each row: m = 2 and k = 1 give D + 6,
    // D + 14 and D + 21.
    const int rowStart[3] = {D + 3 + 3 * k, D + 5 + 3 * m + 3 * k, D + 6 + 6 * m + 3 * k};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            const double v = swapped ? B[3 * c + r] : B[3 * r + c];
            hessian[rowStart[r] + c] += scale * v;
        }
    }
    return 0;
}

void radialPairBlock(const double d[3], double u, double de, double d2e, double B[9]) {
    const double f = de * u;
    // For E = r^2, f is 2 and radial is 0, which leaves the block 2 I.
    const double radial = (d2e - f) * u * u;
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) B[3 * a + b] = radial * d[a] * d[b] + (a == b ? f : 0.0);
}

void hessAddRadialPair(const MerckPars* pars, double* hessian, double* diagBlocks, int packed, int i, int j,
                       const double d[3], double u, double de, double d2e) {
    double B[9];
    radialPairBlock(d, u, de, d2e, B);
    if (packed) {
        hessAddDiagonal(pars, hessian, i, B);
        hessAddDiagonal(pars, hessian, j, B);
        hessAddCoupling(pars, hessian, i, j, B, -1.0);
        return;
    }
    const double six[6] = {B[0], B[1], B[2], B[4], B[5], B[8]};
    for (int k = 0; k < 6; ++k) {
        diagBlocks[6 * i + k] += six[k];
        diagBlocks[6 * j + k] += six[k];
    }
}
