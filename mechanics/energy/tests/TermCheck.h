// Finite-difference checker shared by the tests of every energy term: for
// a term evaluated on fixture geometries it checks that the gradient
// follows from the energy and that the packed Hessian blocks follow from
// the gradient. A term is wrapped as a TermEval that writes its energy and
// adds its gradient and Hessian, like the real terms do.
#pragma once

#include "mechanics/forcefield/MerckPars.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace termcheck {

// Evaluates a term at x: returns the energy; adds into grad (3n) and, with
// wantHessian, into the packed Hessian of pars.
using TermEval = std::function<double(const double* x, double* grad, double* hessian, MerckPars* pars,
                                      bool wantGradient, bool wantHessian)>;

// |a - b| within rel * max(1, |a|, |b|).
inline bool nearlyEqual(double a, double b, double rel) {
    const double scale = std::fmax(1.0, std::fmax(std::fabs(a), std::fabs(b)));
    return std::fabs(a - b) <= rel * scale;
}

// A sparse Hessian map in which every atom pair of n atoms has a coupling
// block (or only the given pairs), with its own packed Hessian array.
class HessianMap {
public:
    explicit HessianMap(int n, std::vector<std::pair<int, int>> pairs = {}) : n_(n) {
        std::vector<std::vector<int>> partners(n);
        if (pairs.empty()) {
            for (int a = 0; a < n; ++a)
                for (int b = a + 1; b < n; ++b) partners[a].push_back(b);
        } else {
            for (auto [a, b] : pairs) partners[std::min(a, b)].push_back(std::max(a, b));
        }
        w_.resize(n);
        aA_.resize(n);
        ia_.resize(n + 1);
        int offset = 0;
        for (int a = 0; a < n; ++a) {
            std::sort(partners[a].begin(), partners[a].end());
            ia_[a] = static_cast<int>(ja_.size());
            ja_.push_back(a);
            for (int b : partners[a]) ja_.push_back(b);
            w_[a] = static_cast<int>(partners[a].size());
            aA_[a] = offset;
            offset += 6 + 9 * w_[a];
        }
        ia_[n] = static_cast<int>(ja_.size());
        hessian_.assign(offset, 0.0);
        pars_.nAtoms = n;
        pars_.nCoords = 3 * n;
        pars_.w = w_.data();
        pars_.aA = aA_.data();
        pars_.ia = ia_.data();
        pars_.ja = ja_.data();
        pars_.hessBlocks = hessian_.data();
        // Room for the map layout to relabel (pair classes) without growing.
        pairClass_.assign(ja_.size() + 3, 0);
        pars_.pairClass = pairClass_.data();
        pars_.pcgPairCap = static_cast<int>(ja_.size()) - n;
    }

    MerckPars* pars() { return &pars_; }

    // The diagonal blocks of the packed Hessian in the diagonal-only store
    // layout of the pair kernels: six doubles per atom, xx xy xz yy yz zz.
    std::vector<double> diagonalStore() const {
        std::vector<double> out(6 * static_cast<size_t>(n_));
        for (int a = 0; a < n_; ++a) {
            const int D = aA_[a], m = w_[a];
            const double v[6] = {hessian_[D], hessian_[D + 1], hessian_[D + 2], hessian_[D + 3 + 3 * m],
                                 hessian_[D + 4 + 3 * m], hessian_[D + 5 + 6 * m]};
            std::copy(v, v + 6, out.begin() + 6 * a);
        }
        return out;
    }
    double* hessian() { return hessian_.data(); }
    void clear() { std::fill(hessian_.begin(), hessian_.end(), 0.0); }

    // The full symmetric 3n x 3n matrix of the packed blocks.
    std::vector<double> dense() const {
        const int N = 3 * n_;
        std::vector<double> H(static_cast<size_t>(N) * N, 0.0);
        auto set = [&](int r, int c, double v) {
            H[static_cast<size_t>(r) * N + c] = v;
            H[static_cast<size_t>(c) * N + r] = v;
        };
        for (int a = 0; a < n_; ++a) {
            const int D = aA_[a], m = w_[a];
            const double* h = hessian_.data();
            set(3 * a, 3 * a, h[D]);
            set(3 * a, 3 * a + 1, h[D + 1]);
            set(3 * a, 3 * a + 2, h[D + 2]);
            set(3 * a + 1, 3 * a + 1, h[D + 3 + 3 * m]);
            set(3 * a + 1, 3 * a + 2, h[D + 4 + 3 * m]);
            set(3 * a + 2, 3 * a + 2, h[D + 5 + 6 * m]);
            for (int k = 0; k < m; ++k) {
                const int b = ja_[ia_[a] + 1 + k];
                const int rows[3] = {D + 3 + 3 * k, D + 5 + 3 * m + 3 * k, D + 6 + 6 * m + 3 * k};
                for (int r = 0; r < 3; ++r)
                    for (int c = 0; c < 3; ++c) set(3 * a + r, 3 * b + c, h[rows[r] + c]);
            }
        }
        return H;
    }

private:
    int n_;
    std::vector<int> w_, aA_, ia_, ja_;
    std::vector<double> hessian_;
    std::vector<int> pairClass_;
    MerckPars pars_{};
};

// Checks the analytic gradient against central differences of the energy,
// and the packed Hessian against central differences of the gradient, at
// the geometry x. `what` names the fixture in failure messages.
inline void checkTerm(const TermEval& term, std::vector<double> x, const std::string& what,
                      double step = 1e-5, double rel = 1e-6) {
    const int N = static_cast<int>(x.size());
    const int n = N / 3;
    HessianMap map(n);
    std::vector<double> grad(N, 0.0);
    term(x.data(), grad.data(), map.hessian(), map.pars(), true, true);
    const std::vector<double> H = map.dense();

    std::vector<double> scratch(N, 0.0);
    HessianMap scratchMap(n);
    for (int c = 0; c < N; ++c) {
        const double keep = x[c];
        x[c] = keep + step;
        std::vector<double> gPlus(N, 0.0);
        const double ePlus = term(x.data(), gPlus.data(), scratchMap.hessian(), scratchMap.pars(), true, false);
        x[c] = keep - step;
        std::vector<double> gMinus(N, 0.0);
        const double eMinus = term(x.data(), gMinus.data(), scratchMap.hessian(), scratchMap.pars(), true, false);
        x[c] = keep;
        const double numeric = (ePlus - eMinus) / (2.0 * step);
        EXPECT_TRUE(nearlyEqual(grad[c], numeric, rel))
            << what << ": dE/dx[" << c << "] analytic " << grad[c] << " numeric " << numeric;
        for (int r = 0; r < N; ++r) {
            const double numericH = (gPlus[r] - gMinus[r]) / (2.0 * step);
            const double analytic = H[static_cast<size_t>(r) * N + c];
            EXPECT_TRUE(nearlyEqual(analytic, numericH, rel * 10))
                << what << ": H[" << r << "][" << c << "] analytic " << analytic << " numeric " << numericH;
        }
    }
}

// Checks only the gradient against central differences of the energy, for
// terms whose Hessian is knowingly approximate at x.
inline void checkGradient(const TermEval& term, std::vector<double> x, const std::string& what,
                          double step = 1e-5, double rel = 1e-6) {
    const int N = static_cast<int>(x.size());
    HessianMap map(N / 3);
    std::vector<double> grad(N, 0.0), scratch(N, 0.0);
    term(x.data(), grad.data(), map.hessian(), map.pars(), true, false);
    for (int c = 0; c < N; ++c) {
        const double keep = x[c];
        x[c] = keep + step;
        const double ePlus = term(x.data(), scratch.data(), map.hessian(), map.pars(), false, false);
        x[c] = keep - step;
        const double eMinus = term(x.data(), scratch.data(), map.hessian(), map.pars(), false, false);
        x[c] = keep;
        const double numeric = (ePlus - eMinus) / (2.0 * step);
        EXPECT_TRUE(nearlyEqual(grad[c], numeric, rel))
            << what << ": dE/dx[" << c << "] analytic " << grad[c] << " numeric " << numeric;
    }
}

}  // namespace termcheck
