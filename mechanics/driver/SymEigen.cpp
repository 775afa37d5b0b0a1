// Householder reduction, explicit shifted QR on the tridiagonal form and a
// stable sort of the eigenpairs; see SymEigen.h.
#include "mechanics/driver/SymEigen.h"

#include "kx/KXRuntime.h"

#include <algorithm>
#include <cmath>
#include <utility>

extern "C" void dsyev_(const char* jobz, const char* uplo, const int* n, double* a, const int* lda, double* w,
                       double* work, const int* lwork, int* info);

namespace {
thread_local CSSQEIG_SCRATCH gScratch = {nullptr, 0, 0};

// Squared off-diagonal below which the bottom eigenvalue is taken.
constexpr double kDeflate = 1e-18;
// Sweeps allowed per eigenvalue before the matrix is reported.
constexpr int kSweepsPerValue = 60;

double* scratchFor(int n) {
    if (gScratch.block == nullptr || n > gScratch.order) return ssqeig_ab0_(&n);
    return gScratch.block;
}
}  // namespace

CSSQEIG_SCRATCH* ssqeigScratch() { return &gScratch; }

double* ssqeig_ab0_(const int* n) {
    const int length = 5 * *n + 10;
    int zero = 0, fatal = 1;
    double* block = memgrab_(&length, &zero, &fatal, &zero);
    if (block == nullptr) return nullptr;
    memfre_(&gScratch.block);
    gScratch.block = block;
    gScratch.order = *n;
    gScratch.length = length;
    return block;
}

int ssqeig_ab_(const int* n, double* A, double* w) {
    if (*n < 1) return 0;
    double* scratch = scratchFor(*n);
    if (scratch == nullptr) return 12;
    return ssqeig_ab1_(n, A, w, scratch);
}

int ssqeig_ab1_(const int* n, double* A, double* w, double* scratch) {
    const int m = *n;
    return ssqeig_ab2_(n, A, w, scratch, scratch + m, scratch + 2 * m + 1, scratch + 3 * m + 2);
}

int ssqeig_ab2_(const int* n, double* A, double* w, double* dv, double* ev, double* e2v, double* vv) {
    const int m = *n;
    if (m < 1) return 0;
    auto a = [A, m](int i, int j) -> double& { return A[(j - 1) * m + (i - 1)]; };
    double* d = dv - 1;    // diagonal, 1..n (also A v during the reduction)
    double* e = ev - 1;    // e(i) couples i-1 and i, 2..n
    double* has = e2v - 1; // 1 when reflector k exists
    double* v = vv - 1;    // the current reflector, 1..n
    double* x = w - 1;     // eigenvalues, 1..n

    for (int j = 1; j <= m; ++j)
        for (int i = j; i <= m; ++i) {
            if (!std::isfinite(a(i, j))) return -1;
            a(j, i) = a(i, j);
        }

    // 1. Householder reduction, column by column. Reflector k (unit u,
    //    H = I - 2 u u^T on rows k+1..n) is kept in column k below the
    //    diagonal once that column is reduced.
    for (int k = 1; k <= m - 2; ++k) {
        double below = 0.0;
        for (int i = k + 2; i <= m; ++i) below += a(i, k) * a(i, k);
        d[k] = a(k, k);
        e[k + 1] = a(k + 1, k);
        has[k] = 0.0;
        if (below == 0.0) continue;
        const double alpha = a(k + 1, k);
        const double s = std::sqrt(below + alpha * alpha);
        const double lead = (alpha >= 0.0 ? 1.0 : -1.0) * std::sqrt(0.5 + std::fabs(alpha) / (2.0 * s));
        v[k + 1] = lead;
        for (int i = k + 2; i <= m; ++i) v[i] = a(i, k) / (2.0 * s * std::fabs(lead));
        // A := H A H on rows and columns k..n: p = A u, q = p - (u.p) u,
        // A -= 2 (u q^T + q u^T).
        v[k] = 0.0;
        for (int i = k; i <= m; ++i) {
            double p = 0.0;
            for (int j = k + 1; j <= m; ++j) p += a(i, j) * v[j];
            d[i] = p;
        }
        double K = 0.0;
        for (int i = k + 1; i <= m; ++i) K += v[i] * d[i];
        for (int i = k; i <= m; ++i) d[i] -= K * v[i];
        for (int j = k; j <= m; ++j)
            for (int i = k; i <= m; ++i) a(i, j) -= 2.0 * (v[i] * d[j] + d[i] * v[j]);
        d[k] = a(k, k);
        e[k + 1] = a(k + 1, k);
        for (int i = k + 1; i <= m; ++i) a(i, k) = v[i];
        has[k] = 1.0;
    }
    for (int k = std::max(1, m - 1); k <= m; ++k) d[k] = a(k, k);
    if (m >= 2) e[m] = a(m, m - 1);

    // 2. Q = H1 H2 ... from the last reflector to the first, in place.
    for (int j = std::max(1, m - 1); j <= m; ++j)
        for (int i = std::max(1, m - 1); i <= m; ++i) a(i, j) = i == j ? 1.0 : 0.0;
    for (int k = m - 2; k >= 1; --k) {
        if (has[k] != 0.0) {
            for (int j = k + 1; j <= m; ++j) {
                double t = 0.0;
                for (int i = k + 1; i <= m; ++i) t += a(i, k) * a(i, j);
                for (int i = k + 1; i <= m; ++i) a(i, j) -= 2.0 * t * a(i, k);
            }
        }
        a(k, k) = 1.0;
        for (int i = k + 1; i <= m; ++i) a(i, k) = a(k, i) = 0.0;
    }

    // 3. Shifted QR sweeps, deflating from the bottom; t is the total shift.
    double t = 0.0;
    int active = m;
    int sweeps = 0;
    while (active > 1) {
        const double em = e[active];
        const double scale = std::fabs(d[active - 1]) + std::fabs(d[active]);
        if (em * em <= kDeflate || std::fabs(em) <= 1e-16 * scale) {
            x[active] = d[active] + t;
            --active;
            sweeps = 0;
            continue;
        }
        if (!std::isfinite(em) || !std::isfinite(scale) || ++sweeps > kSweepsPerValue) return -1;
        // Eigenvalue of the trailing 2 x 2 block nearer d(active).
        const double mean = 0.5 * (d[active - 1] + d[active]);
        const double half = 0.5 * (d[active - 1] - d[active]);
        const double root = std::sqrt(half * half + em * em);
        const double lo = mean - root, hi = mean + root;
        const double mu = std::fabs(hi - d[active]) < std::fabs(lo - d[active]) ? hi : lo;
        for (int k = 1; k <= active; ++k) d[k] -= mu;
        t += mu;
        // T - mu = Q R by rotations of rows (k, k+1); T' = R Q, formed
        // on the fly: a'(k) = c(k-1) c(k) r(k) + s(k) u(k), e'(k+1) =
        // s(k) r(k+1), with r the diagonal and u the first super-diagonal
        // of R.
        double p = d[1], q = active >= 2 ? e[2] : 0.0;
        double cPrev = 1.0, sPrev = 0.0;
        for (int k = 1; k < active; ++k) {
            const double b = e[k + 1];
            const double r = std::hypot(p, b);
            const double c = r > 0.0 ? p / r : 1.0;
            const double s = r > 0.0 ? b / r : 0.0;
            const double u = c * q + s * d[k + 1];
            const double pNext = -s * q + c * d[k + 1];
            const double qNext = k + 2 <= active ? c * e[k + 2] : 0.0;
            if (k > 1) e[k] = sPrev * r;
            d[k] = cPrev * c * r + s * u;
            for (int i = 1; i <= m; ++i) {
                const double vk = a(i, k), vk1 = a(i, k + 1);
                a(i, k) = c * vk + s * vk1;
                a(i, k + 1) = -s * vk + c * vk1;
            }
            cPrev = c;
            sPrev = s;
            p = pNext;
            q = qNext;
        }
        e[active] = sPrev * p;
        d[active] = cPrev * p;
    }
    x[1] = d[1] + t;

    // 4. Ascending, equal values keeping their order; columns follow.
    for (int i = 2; i <= m; ++i) {
        for (int j = i; j > 1 && x[j - 1] - x[j] > 0.0; --j) {
            std::swap(x[j - 1], x[j]);
            for (int r = 1; r <= m; ++r) std::swap(a(r, j - 1), a(r, j));
        }
    }
    return 0;
}

int ssqeig2_(const int* n, double* A, double* w) {
    if (*n < 1) return 0;
    double* scratch = scratchFor(*n);
    if (scratch == nullptr) return 12;
    const int lwork = 5 * *n + 10;
    int info = 0;
    dsyev_("V", "L", n, A, n, w, scratch, &lwork, &info);
    return info;
}
