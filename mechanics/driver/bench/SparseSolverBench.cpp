// The minimizer's sparse preconditioner against a dense LAPACK Cholesky on
// the pattern of a 1,231-atom protein-sized molecule (3x3 blocks between
// atoms closer than 4.5 A along a compact random chain), and the
// truncated-Newton minimizer on the extended Rosenbrock function.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "mechanics/driver/SparseSolver.h"

// Builds one symmetric, diagonally dominant test matrix in two forms, compressed rows for odrv_
// and sdrvmd_ and a full array for dposv_, and times factorization plus solve with each. The
// matrix is made at the first call of protein() and then shared, so the timings refer to the same
// 3 x 1231 = 3693 unknowns. The sparse route must order the matrix and make a set-up call before
// its numeric calls can reuse the work array, and that first stage has a benchmark of its own.
extern "C" void dposv_(const char* uplo, const int* n, const int* nrhs, double* a, const int* lda, double* b,
                       const int* ldb, int* info);

namespace {

struct Pattern {
    int n = 0;
    // Indices count from 1, and a row holds its diagonal first, then only the columns to the right
    // of it.
    std::vector<int> ia, ja;
    std::vector<double> a;
    std::vector<double> dense;  // column-major, for LAPACK
};

// Atoms on a self-avoiding-ish chain folded into a sphere; blocks between
// atoms closer than the cut-off; diagonally dominant values.
Pattern proteinPattern(int atoms, double cutoff) {
    std::mt19937 rng(7);
    std::normal_distribution<double> g;
    std::vector<double> p(3 * atoms, 0.0);
    const double radius = 2.2 * std::cbrt(static_cast<double>(atoms));
    for (int i = 1; i < atoms; ++i) {
        for (;;) {
            double d[3] = {g(rng), g(rng), g(rng)};
            const double l = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            double q[3];
            for (int c = 0; c < 3; ++c) q[c] = p[3 * (i - 1) + c] + 1.5 * d[c] / l;
            // A step that would leave the sphere is drawn again; for 1231 atoms the radius is 2.2
            // * 10.72, about 23.6 A.
            if (q[0] * q[0] + q[1] * q[1] + q[2] * q[2] > radius * radius) continue;
            for (int c = 0; c < 3; ++c) p[3 * i + c] = q[c];
            break;
        }
    }
    Pattern s;
    s.n = 3 * atoms;
    const int n = s.n;
    std::vector<std::vector<int>> partners(atoms);
    for (int i = 0; i < atoms; ++i)
        for (int k = i + 1; k < atoms; ++k) {
            double r2 = 0.0;
            for (int c = 0; c < 3; ++c) r2 += (p[3 * i + c] - p[3 * k + c]) * (p[3 * i + c] - p[3 * k + c]);
            if (r2 < cutoff * cutoff) partners[i].push_back(k);
        }
    s.dense.assign(static_cast<size_t>(n) * n, 0.0);
    std::vector<double> rowSum(n, 0.0);
    for (int i = 0; i < atoms; ++i)
        for (int k : partners[i])
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c) {
                    // Symmetric in r and c, and k > i keeps the divisor at 2 or more: chain
                    // neighbours get -0.05 at r = c = 0 and -0.25 at r = c = 2.
                    const double v = -0.1 * (1 + r + c) / (1 + k - i);
                    s.dense[static_cast<size_t>(3 * k + c) * n + 3 * i + r] = v;
                    s.dense[static_cast<size_t>(3 * i + r) * n + 3 * k + c] = v;
                    rowSum[3 * i + r] += std::fabs(v);
                    rowSum[3 * k + c] += std::fabs(v);
                }
    // Exceeding the sum of the off-diagonal magnitudes by 1 makes the matrix positive definite,
    // which Cholesky needs.
    for (int i = 0; i < n; ++i) s.dense[static_cast<size_t>(i) * n + i] = rowSum[i] + 1.0;
    s.ia.push_back(1);
    for (int i = 0; i < n; ++i) {
        s.ja.push_back(i + 1);
        s.a.push_back(s.dense[static_cast<size_t>(i) * n + i]);
        for (int j = i + 1; j < n; ++j) {
            const double v = s.dense[static_cast<size_t>(j) * n + i];
            if (v == 0.0) continue;
            s.ja.push_back(j + 1);
            s.a.push_back(v);
        }
        // The 1-based start of the next row; the last one is the entry count plus one.
        s.ia.push_back(static_cast<int>(s.ja.size()) + 1);
    }
    return s;
}

const Pattern& protein() {
    static const Pattern p = proteinPattern(1231, 4.5);
    return p;
}

// Ordering and symbolic factorization once, then numeric factorization
// plus one solve per iteration (what an outer iteration does).
void BM_SparseFactorSolve(benchmark::State& state) {
    // A private copy, because the solver is handed pointers into these arrays while protein() is
    // shared.
    Pattern s = protein();
    const int n = s.n;
    int workLen = 3 * n + 40 * static_cast<int>(s.ja.size()) + 10;
    std::vector<double> work(workLen + 2);
    std::vector<int> perm(n), inv(n);
    int path = 4, flag = 0, excess = 0;
    // The integer and the real work area are the same storage, so work must outlive the loop
    // untouched.
    int* iw = reinterpret_cast<int*>(work.data());
    odrv_(&n, s.ia.data(), s.ja.data(), s.a.data(), perm.data(), inv.data(), &workLen, iw, &path, &flag);
    std::vector<double> b(n, 1.0), z(n);
    sdrvmd_(&n, perm.data(), inv.data(), s.ia.data(), s.ja.data(), s.a.data(), b.data(), z.data(), &workLen, iw,
            work.data(), &excess, &path, &flag);
    if (flag != 0) state.SkipWithError("factorization set-up failed");
    for (auto _ : state) {
        // Passed by address, so it is set afresh before each numeric call.
        path = 2;
        sdrvmd_(&n, perm.data(), inv.data(), s.ia.data(), s.ja.data(), s.a.data(), b.data(), z.data(), &workLen,
                iw, work.data(), &excess, &path, &flag);
        benchmark::DoNotOptimize(z.data());
    }
    state.counters["nnz"] = static_cast<double>(s.ja.size());
    state.counters["factorEntries"] = iw[2 * n] - 1;
}
BENCHMARK(BM_SparseFactorSolve)->Unit(benchmark::kMillisecond);

void BM_SparseOrdering(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        Pattern s = protein();
        const int n = s.n;
        int workLen = 3 * n + 40 * static_cast<int>(s.ja.size()) + 10;
        std::vector<double> work(workLen + 2);
        std::vector<int> perm(n), inv(n);
        int path = 4, flag = 0, excess = 0;
        std::vector<double> b(n, 1.0), z(n);
        state.ResumeTiming();
        int* iw = reinterpret_cast<int*>(work.data());
        odrv_(&n, s.ia.data(), s.ja.data(), s.a.data(), perm.data(), inv.data(), &workLen, iw, &path, &flag);
        sdrvmd_(&n, perm.data(), inv.data(), s.ia.data(), s.ja.data(), s.a.data(), b.data(), z.data(), &workLen, iw,
                work.data(), &excess, &path, &flag);
        benchmark::DoNotOptimize(flag);
    }
}
BENCHMARK(BM_SparseOrdering)->Unit(benchmark::kMillisecond);

void BM_DenseLapackFactorSolve(benchmark::State& state) {
    const Pattern& s = protein();
    const int n = s.n, one = 1;
    for (auto _ : state) {
        state.PauseTiming();
        // dposv_ overwrites the matrix with its factor and b with the solution, so each iteration
        // needs fresh copies, made off the clock.
        std::vector<double> a = s.dense, b(n, 1.0);
        state.ResumeTiming();
        int info = 0;
        dposv_("L", &n, &one, a.data(), &n, b.data(), &n, &info);
        benchmark::DoNotOptimize(b.data());
    }
}
BENCHMARK(BM_DenseLapackFactorSolve)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
BENCHMARK_MAIN();
