// Truncated-Newton minimizer through the evaluation hook: Rosenbrock and
// quadratic functions, the sparse pattern of their Hessian blocks, the
// coordinate map, the curved step and the line search's repairs.
#include "kx/KXOutput.h"
#include "mechanics/driver/BondTable.h"
#include "mechanics/driver/LineSearch.h"
#include "mechanics/driver/MinCoords.h"
#include "mechanics/driver/MmMolecule.h"
#include "mechanics/driver/MmOptions.h"
#include "mechanics/driver/NumHessian.h"
#include "mechanics/driver/SparseHessian.h"
#include "mechanics/driver/TruncatedNewton.h"
#include "mechanics/forcefield/MerckPars.h"

#include <gtest/gtest.h>

#include "kx/MMNumDof.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <array>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

// A bare record over D = 3 n Cartesian variables whose Hessian couples
// the atom pairs given; the hook below fills its blocks.
struct Problem {
    // Zeroed at the start, so pointers that a test never sets are null and the frees in the
    // destructor pass over them.
    MerckPars pars{};
    // The function returns the energy, adds into a gradient that the hook has zeroed, and reports
    // second derivatives one element at a time through the callback. Repeated reports of the same
    // element add up.
    std::function<double(const double*, double*, std::function<void(int, int, double)>)> f;
    // Counts and pairs come first because formHessMap lays out the blocks from them. After it the
    // blocks can be written at once. Pairs are 0-based and must cover every two atoms that the
    // test function couples.
    explicit Problem(int atoms, const std::vector<std::pair<int, int>>& pairs) {
        pars.nAtoms = atoms;
        pars.nCoords = 3 * atoms;
        pars.pcgMaxClass = 7;
        pars.runFlags = kRunPartial;  // test functions are not invariant under rigid motions
        initPairList(&pars.pcgPairs, atoms, 16);
        for (auto [a, b] : pairs) addPair(&pars.pcgPairs, a, b);
        pars.nPcgPairs = pars.pcgPairs.count;
        // These arrays come from calloc because the destructor releases them with std::free; new
        // or a vector's storage would not fit that.
        pars.w = static_cast<int32_t*>(std::calloc(atoms + 1, sizeof(int32_t)));
        pars.ia = static_cast<int32_t*>(std::calloc(atoms + 1, sizeof(int32_t)));
        pars.aA = static_cast<int32_t*>(std::calloc(atoms + 1, sizeof(int32_t)));
        EXPECT_EQ(formHessMap(&pars), 0);
        pars.refCart = static_cast<double*>(std::calloc(3 * atoms, sizeof(double)));
    }
    ~Problem() {
        // Releases just what is listed here. The bond table, free flags, diagonal blocks and
        // molecule that some tests hang into the record stay with the test, which frees or
        // detaches them itself. Null pointers are fine for std::free.
        freePcgWork(&pars);
        freeGeomSnapshots(&pars);
        freePairList(&pars.pcgPairs);
        for (void* p : {static_cast<void*>(pars.w), static_cast<void*>(pars.ia), static_cast<void*>(pars.aA),
                        static_cast<void*>(pars.ja), static_cast<void*>(pars.pairClass),
                        static_cast<void*>(pars.hessBlocks), static_cast<void*>(pars.refCart),
                        static_cast<void*>(pars.crdMap), static_cast<void*>(pars.atomCrd)})
            std::free(p);
    }
    // Adds v to the Hessian element of coordinates (i, j), i <= j.
    void addHessian(int i, int j, double v) {
        // One triangle of the symmetric matrix is stored, so an element given the other way round
        // is turned first. Example: (5, 0) becomes (0, 5), x of atom 0 against z of atom 1.
        if (i > j) std::swap(i, j);
        const int a = i / 3, b = j / 3, r = i % 3, c = j % 3;
        const int w = pars.w[a];
        double* seg = pars.hessBlocks + pars.aA[a];
        if (a == b) {
            // With w partners an atom's segment holds three rows: x with xx, xy, xz and 3w partner
            // values, y with yy, yz and 3w, z with zz and 3w, in all 9w + 6. For w = 1, xx to xz
            // sit at 0 to 2, yy and yz at 6 and 7, and zz at 11.
            const int off = r == 0 ? c : (r == 1 ? 3 * w + 2 + c : 6 * w + 5);
            seg[off] += v;
            return;
        }
        // Partners are numbered from 1, so m = 1 lands just behind the atom's own values. For w =
        // 1, y of the atom against z of its partner goes to 3 + 2 + 3 + 2 = 10, the last place of
        // row y.
        for (int m = 1; m <= w; ++m) {
            if (pars.ja[pars.ia[a] + m] != b) continue;
            const int off = r == 0 ? 3 * m + c : (r == 1 ? 3 * w + 2 + 3 * m + c : 6 * w + 3 + 3 * m + c);
            seg[off] += v;
            return;
        }
        // Reached when a test function couples two atoms that were not given to the constructor.
        // The value is dropped and the test marked failed, so a wrong Hessian does not go
        // unnoticed.
        ADD_FAILURE() << "pair " << a << "-" << b << " not in the map";
    }
};

// The hook is a plain function and gets no pointer to the Problem, so it finds it here. Set it
// before anything evaluates and clear it afterwards. Being thread-local, it is null on other
// threads, so evaluations have to run on the thread that set it.
thread_local Problem* gProblem = nullptr;

void hook(const int* nvar, const double* x, double* E, double* g, double* A, const int* IA, const int* JA,
          const int* word, int* status, MerckPars* pars) {
    Problem& p = *gProblem;
    // The low four bits choose the amount of work: from 1 the gradient is handed out, from 2 the
    // Hessian blocks are filled, from 3 the blocks are also copied into the sparse matrix.
    const int level = *word & 0xf;
    *status = 0;
    // Nine doubles per coupled pair and six per atom, plus 11 more. Two coupled atoms give 9 + 12
    // + 11 = 32. The whole range is cleared because addHessian adds to what is there.
    const int blocks = 9 * pars->nPcgPairs + 6 * pars->nAtoms + 11;
    if (level >= 2) std::fill(pars->hessBlocks, pars->hessBlocks + blocks, 0.0);
    // The function writes a gradient whatever the level is, so it gets a scratch array, and the
    // caller's g is touched just when it was asked for.
    std::vector<double> grad(*nvar, 0.0);
    E[0] = p.f(x, grad.data(), [&](int i, int j, double v) {
        if (level >= 2) p.addHessian(i, j, v);
    });
    if (g != nullptr && level >= 1) std::copy(grad.begin(), grad.end(), g);
    if (level >= 3 && A != nullptr) copy2a(IA, JA, A, pars);
}

// Rosenbrock in D dimensions: sum 100 (x[i+1] - x[i]^2)^2 + (1 - x[i])^2
// over every i (chained) or over even i (the extended form, whose only
// minimum is (1, ..., 1); the chained form has a second one near x0 = -1
// from D = 4 on).
double rosenbrock(int D, const double* x, double* g, const std::function<void(int, int, double)>& h,
                  bool chained = true) {
    double f = 0.0;
    // The extended form steps by 2, so each pair of variables is independent of the others.
    // Neighbouring variables are at most one atom apart, which is why a chain of atom pairs covers
    // both forms.
    for (int i = 0; i + 1 < D; i += chained ? 1 : 2) {
        // At the usual start (-1.2, 1), t = 1 - 1.44 = -0.44 and u = 2.2, so f = 19.36 + 4.84 =
        // 24.2, the gradient is (-215.6, -88) and the first diagonal element is 1728 - 400 + 2 =
        // 1330.
        const double t = x[i + 1] - x[i] * x[i], u = 1.0 - x[i];
        f += 100.0 * t * t + u * u;
        g[i] += -400.0 * x[i] * t - 2.0 * u;
        g[i + 1] += 200.0 * t;
        h(i, i, 1200.0 * x[i] * x[i] - 400.0 * x[i + 1] + 2.0);
        h(i + 1, i + 1, 200.0);
        h(i, i + 1, -400.0 * x[i]);
    }
    return f;
}

struct RunResult {
    int status, iterations;
    // gMax is the largest gradient length of an atom, not the largest single component.
    double energy, gMax;
};

RunResult minimize(Problem& p, std::vector<double>& x, int cycleLimit, double tolB = 1e-5, int innerMode = 3) {
    // Setting TNDEBUG to a print level sends the minimizer's trace to stdout, for following a
    // failing case by hand.
    if (getenv("TNDEBUG")) {
        p.pars.printLevel = atoi(getenv("TNDEBUG"));
        OVSetOutputCB([](const char* t) { std::fputs(t, stdout); });
    }
    gProblem = &p;
    setEvaluationHook(&p.pars, hook);
    const int n = static_cast<int>(x.size());
    std::vector<double> g(n, 0.0);
    // The start value -99 matches no status the tests expect, so a call that returns without
    // setting it shows up.
    int status = -99, iter = 0;
    double energy = 0.0;
    // The full pattern has 9 off-diagonal entries per pair and 3 per atom, so this leaves 16 to
    // spare. A chain of 10 atoms has 9 pairs and gets 81 + 30 + 16 = 127.
    const int space = 9 * p.pars.nPcgPairs + 3 * p.pars.nAtoms + 16, trunc = 1, refresh = 10, report = 1;
    const double tolA = 1e-10, tolC = 1e-4;
    outer2_(&n, x.data(), &energy, g.data(), &status, &space, &innerMode, &trunc, &refresh, &iter, &report, &tolA,
            &tolB, &tolC, &cycleLimit, nullptr, &p.pars);
    double gMax = 0.0;
    // Recomputed from the returned gradient, so the tests judge convergence themselves and do not
    // rely on the status. x must hold whole atoms, three values each.
    for (int a = 0; 3 * a < n; ++a)
        gMax = std::max(gMax, std::sqrt(g[3 * a] * g[3 * a] + g[3 * a + 1] * g[3 * a + 1] + g[3 * a + 2] * g[3 * a + 2]));
    gProblem = nullptr;
    return {status, iter, energy, gMax};
}

std::vector<std::pair<int, int>> chainPairs(int atoms) {
    std::vector<std::pair<int, int>> pairs;
    // A single atom yields an empty list; its three coordinates are still coupled through its own
    // diagonal block.
    for (int a = 0; a + 1 < atoms; ++a) pairs.push_back({a, a + 1});
    return pairs;
}

}  // namespace

// The mode words of the force-field job (shifted Newton steps) and of the
// plain truncated-Newton solve.
constexpr int kShiftedMode = 3 | kInnerShiftedNewton;
// Same low bits as the shifted mode without its flag, so tests that loop over both compare the
// step rule alone.
constexpr int kPlainMode = 3;

TEST(Minimizer, RosenbrockReachesTheMinimumFromTheStandardStart) {
    for (int mode : {kPlainMode, kShiftedMode})
        for (int D : {3, 30, 300}) {
            SCOPED_TRACE(std::to_string(D) + (mode == kShiftedMode ? " shifted Newton" : " plain"));
            Problem p(D / 3, chainPairs(D / 3));
            p.f = [D](const double* x, double* g, std::function<void(int, int, double)> h) {
                // Three variables need the chained form. The extended form would use just the pair
                // (0, 1) there and leave x[2] without any term, so it could not be expected to
                // reach 1.
                return rosenbrock(D, x, g, h, D == 3);
            };
            std::vector<double> x(D);
            for (int i = 0; i < D; ++i) x[i] = i % 2 == 0 ? -1.2 : 1.0;
            const RunResult r = minimize(p, x, 5000, 1e-5, mode);
            EXPECT_EQ(r.status, 0);
            EXPECT_LT(r.gMax, 1e-5);
            for (int i = 0; i < D; ++i) EXPECT_NEAR(x[i], 1.0, 1e-4) << i;
            EXPECT_LT(r.energy, 1e-8);
            std::printf("Rosenbrock D=%d mode %#x: %d iterations\n", D, mode, r.iterations);
        }
}

TEST(Minimizer, ShiftedNewtonStepsKeepOnlyTrialsThatLowerTheEnergy) {
    // sqrt(1 + x^2) per coordinate: the Newton step from |x| > 1 lands
    // further out on the other side (x -> -x^3), so trials are rejected
    // and the shift grows until the step goes downhill. The double well
    // (x^2 - 1)^2 starts where its curvature is negative.
    struct Case {
        const char* name;
        std::function<double(double, double*, double*)> f;   // value, f', f''
        double start, minimum;
    };
    // From 2.5 the Newton step lands at -15.6, where the energy is about 15.7 against 2.7 at the
    // start, so it must be refused. In the double well at 0.2 the slope is -0.768 and the
    // curvature -3.52; a bare Newton step would go to about -0.02, toward the maximum at 0.
    const Case cases[] = {
        {"overshooting Newton step",
         [](double x, double* d1, double* d2) {
             const double s = std::sqrt(1.0 + x * x);
             *d1 = x / s;
             *d2 = 1.0 / (s * s * s);
             return s;
         },
         2.5, 0.0},
        {"negative curvature at the start",
         [](double x, double* d1, double* d2) {
             *d1 = 4.0 * x * (x * x - 1.0);
             *d2 = 12.0 * x * x - 4.0;
             return (x * x - 1.0) * (x * x - 1.0);
         },
         0.2, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Problem p(2, chainPairs(2));
        p.f = [&](const double* x, double* g, std::function<void(int, int, double)> h) {
            double f = 0.0;
            for (int i = 0; i < 6; ++i) {
                double d1 = 0.0, d2 = 0.0;
                f += c.f(x[i], &d1, &d2);
                g[i] += d1;
                // The coordinates are independent, so the pair block in the map stays zero and all
                // six variables follow the same path to c.minimum.
                h(i, i, d2);
            }
            return f;
        };
        std::vector<double> x(6, c.start);
        const RunResult r = minimize(p, x, 200, 1e-6, kShiftedMode);
        EXPECT_EQ(r.status, 0);
        EXPECT_LT(r.gMax, 1e-6);
        for (double v : x) EXPECT_NEAR(v, c.minimum, 1e-5);
    }
}

TEST(Minimizer, ARunEndsAtStatusZeroOnlyBelowItsGradientTolerance) {
    // A quadratic whose Hessian blocks claim a curvature 1e4 times too
    // large: every step is tiny and the energy barely moves, so the energy
    // and step tests pass while the gradient stays far above its
    // tolerance. The run must not call that converged.
    for (int mode : {kPlainMode, kShiftedMode}) {
        SCOPED_TRACE(mode == kShiftedMode ? "shifted Newton" : "plain");
        Problem p(2, chainPairs(2));
        p.f = [](const double* x, double* g, std::function<void(int, int, double)> h) {
            double f = 0.0;
            for (int i = 0; i < 6; ++i) {
                f += 0.5 * (x[i] - 1.0) * (x[i] - 1.0);
                g[i] += x[i] - 1.0;
                // The true curvature is 1, so a Newton step covers 1e-4 of the way: from 0 to
                // 0.0001 with the minimum at 1. Forty such steps leave more than 99 % of the
                // gradient.
                h(i, i, 1e4);
            }
            return f;
        };
        std::vector<double> x(6, 0.0);
        const double tolB = 1e-5;
        const RunResult r = minimize(p, x, 40, tolB, mode);
        // The plain mode may stretch its steps by the line search and truly converge, so it is not
        // tied to a failing status; what is forbidden is status 0 with a gradient above the
        // tolerance.
        if (r.status == 0) {
            EXPECT_LT(r.gMax, tolB) << "ended as converged above the gradient tolerance";
        }
        // The shifted steps stay tiny, so the run ends at its cycle limit.
        if (mode == kShiftedMode) {
            EXPECT_EQ(r.status, -6);
        }
    }
}

TEST(Minimizer, QuadraticReachesItsExactMinimumInTwoIterations) {
    // Pins of different constants on every coordinate plus a coupling
    // between neighbouring atoms; the start lies within 0.5 of the minimum.
    const int atoms = 6, D = 18;
    // One Problem serves both modes, so the second run also shows that the work record left by the
    // first can be used again.
    Problem p(atoms, chainPairs(atoms));
    std::vector<double> centre(D), k(D);
    for (int i = 0; i < D; ++i) {
        centre[i] = 0.3 * i - 1.0;
        k[i] = 50.0 + 40.0 * (i % 5);
    }
    p.f = [&](const double* x, double* g, std::function<void(int, int, double)> h) {
        double f = 0.0;
        for (int i = 0; i < D; ++i) {
            const double d = x[i] - centre[i];
            f += 0.5 * k[i] * d * d;
            g[i] += k[i] * d;
            h(i, i, k[i]);
        }
        // The coupling acts on the displacements from the centres, so it is zero when both atoms
        // are at their centres and the minimum stays there. The energy 10 d^2 gives slopes of 20 d
        // with opposite signs and second derivatives 20, 20 and -20.
        for (int a = 0; a + 1 < atoms; ++a)
            for (int c = 0; c < 3; ++c) {
                const int i = 3 * a + c, j = 3 * (a + 1) + c;
                const double d = (x[i] - centre[i]) - (x[j] - centre[j]);
                f += 10.0 * d * d;
                g[i] += 20.0 * d;
                g[j] -= 20.0 * d;
                h(i, i, 20.0);
                h(j, j, 20.0);
                h(i, j, -20.0);
            }
        return f;
    };
    for (int mode : {kPlainMode, kShiftedMode}) {
        SCOPED_TRACE(mode == kShiftedMode ? "shifted Newton" : "plain");
        std::vector<double> x(D);
        for (int i = 0; i < D; ++i) x[i] = centre[i] + 0.4 * std::sin(1.0 + i);
        const RunResult r = minimize(p, x, 100, 1e-5, mode);
        EXPECT_EQ(r.status, 0);
        // The shifted step keeps its smallest shift, so it needs one more.
        EXPECT_LE(r.iterations, mode == kShiftedMode ? 3 : 2);
        // The gradient tolerance alone would allow an error of about 1e-5 / 50 = 2e-7. The tighter
        // bound shows that the last step solved the quadratic almost exactly.
        for (int i = 0; i < D; ++i) EXPECT_NEAR(x[i], centre[i], 1e-8);
    }
}

TEST(Minimizer, EdgeCasesOfTheOuterLoop) {
    const int atoms = 2, D = 6;
    auto quadratic = [](const double* x, double* g, std::function<void(int, int, double)> h) {
        double f = 0.0;
        for (int i = 0; i < 6; ++i) {
            // The constants 1 to 6 differ per coordinate, so a step that ignores the curvature
            // cannot reach the minimum at once.
            f += 0.5 * (i + 1) * (x[i] - 1.0) * (x[i] - 1.0);
            g[i] += (i + 1) * (x[i] - 1.0);
            h(i, i, i + 1.0);
        }
        return f;
    };
    {
        SCOPED_TRACE("cycle limit 0: one evaluation");
        Problem p(atoms, chainPairs(atoms));
        p.f = quadratic;
        std::vector<double> x(D, 0.0);
        // A limit of 0 counts as a plain energy call: status 0, no iteration, coordinates
        // untouched. The energy from the origin is half of 1 + 2 + ... + 6, that is 10.5.
        const RunResult r = minimize(p, x, 0);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.iterations, 0);
        EXPECT_DOUBLE_EQ(r.energy, 0.5 * (1 + 2 + 3 + 4 + 5 + 6));
        EXPECT_EQ(x, std::vector<double>(D, 0.0));
    }
    {
        SCOPED_TRACE("start gradient already small");
        Problem p(atoms, chainPairs(atoms));
        p.f = quadratic;
        std::vector<double> x(D, 1.0);
        // Starting on the minimum the gradient is exactly zero, so the run must end before it
        // counts an iteration.
        const RunResult r = minimize(p, x, 50);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.iterations, 0);
    }
    {
        SCOPED_TRACE("converging in the iteration that reaches the cycle limit is a success");
        Problem p(atoms, chainPairs(atoms));
        p.f = quadratic;
        std::vector<double> x(D, 0.5);
        // Convergence is judged before the cycle limit: one Newton step solves this quadratic, and
        // the result is 0 although the limit of 1 has been used up.
        const RunResult r = minimize(p, x, 1);
        EXPECT_EQ(r.iterations, 1);
        EXPECT_EQ(r.status, 0);
        for (double v : x) EXPECT_NEAR(v, 1.0, 1e-9);
    }
    {
        SCOPED_TRACE("cycle limit reached");
        Problem p(10, chainPairs(10));
        p.f = [](const double* x, double* g, std::function<void(int, int, double)> h) {
            return rosenbrock(30, x, g, h);
        };
        std::vector<double> x(30);
        for (int i = 0; i < 30; ++i) x[i] = i % 2 == 0 ? -1.2 : 1.0;
        // Three iterations are too few for this function, so the run ends with -6, the status for
        // a used-up cycle limit, and reports exactly the limit as its count.
        const RunResult r = minimize(p, x, 3);
        EXPECT_EQ(r.status, -6);
        EXPECT_EQ(r.iterations, 3);
    }
    {
        SCOPED_TRACE("non-finite energy ends the run");
        Problem p(atoms, chainPairs(atoms));
        p.f = [](const double* x, double* g, std::function<void(int, int, double)> h) {
            double f = 0.0;
            for (int i = 0; i < 6; ++i) {
                f += (x[i] - 2.0) * (x[i] - 2.0);
                g[i] += 2.0 * (x[i] - 2.0);
                h(i, i, 2.0);
            }
            // The minimum is at 2 but the energy turns into NaN once x[0] passes 0.5, so the first
            // full Newton step from 0 walks into the bad region.
            return x[0] > 0.5 ? std::nan("") : f;
        };
        std::vector<double> x(D, 0.0);
        const RunResult r = minimize(p, x, 50);
        EXPECT_EQ(r.status, kTnStatusNotFinite);
        // The energy and coordinates handed back must belong to a finite point, so that a caller
        // can still use them after the failure.
        EXPECT_TRUE(std::isfinite(r.energy));
        for (double v : x) EXPECT_TRUE(std::isfinite(v));
    }
}

TEST(LineSearch, RepairsAscendingDirectionsAndSearchesInTheNoise) {
    const int atoms = 1, D = 3;
    Problem p(atoms, {});
    double scale = 1.0, centre = 0.5;
    // The lambda reads scale and centre by reference, so the blocks below change the function by
    // assigning to them. The block that does so comes last, since the earlier ones count on a
    // scale of 1 and a centre of 0.5.
    p.f = [&](const double* x, double* g, std::function<void(int, int, double)>) {
        double f = 0.0;
        for (int i = 0; i < 3; ++i) {
            f += scale * (x[i] - centre) * (x[i] - centre);
            g[i] += 2.0 * scale * (x[i] - centre);
        }
        return f;
    };
    gProblem = &p;
    setEvaluationHook(&p.pars, hook);
    int level = 0;
    auto search = [&](std::vector<double>& x, std::vector<double> dir, int* code) {
        std::vector<double> g(D, 0.0), base(D);
        double E[kTnEnergySlots];
        int st = 0;
        // The line search expects the energy and gradient of its start point, so they are
        // evaluated first. Level 1 suffices; no Hessian is used in this test.
        tnEvaluate(D, x.data(), E, g.data(), nullptr, nullptr, nullptr, 1, &st, &p.pars);
        if (dir.empty())
            for (int i = 0; i < D; ++i) dir.push_back(g[i]);  // ascending
        double f = E[0], alpha = 1.0, stpmax = 10.0;
        const double ftol = 1e-4, gtol = 0.15;
        const int maxfev = 8, lsFlag = 1, mm4 = 0;
        int nfev = 0;
        *code = 0;
        linesearcht_(&D, x.data(), &f, g.data(), dir.data(), &ftol, &gtol, &maxfev, &alpha, &stpmax, code,
                     base.data(), &nfev, &level, &lsFlag, &mm4, &p.pars);
        return f;
    };
    {
        SCOPED_TRACE("ascending direction replaced by -g");
        std::vector<double> x = {0.0, 0.0, 0.0};
        int code = 0;
        // At the origin f is 0.75 and each gradient component is -1, so the given direction points
        // uphill. Along -g a full step reaches 1.0 with the same energy as the start, and alpha =
        // 0.5 hits the minimum. A code above 10 reports that the direction was replaced.
        const double f = search(x, {}, &code);
        EXPECT_GT(code, 10);
        EXPECT_LT(f, 0.75 * 0.1);
    }
    {
        SCOPED_TRACE("zero gradient: no descent direction at all");
        std::vector<double> x = {centre, centre, centre};
        int code = 0;
        // On the centre the gradient is zero, so the direction and its replacement -g are both
        // zero. The search has nothing to follow and must say so with code 7.
        search(x, {}, &code);
        EXPECT_EQ(code, 7);
    }
    {
        SCOPED_TRACE("energy changes inside the noise: slopes only");
        // The starting energy is now 3 * 9e-12 = 27e-12, so differences between trials are too
        // small to steer by, while the slope still has a clear sign.
        scale = 1e-12;
        centre = 3.0;
        // Static because the output callback is a plain function pointer, so its lambda cannot
        // capture a local string.
        static std::string trace;
        trace.clear();
        OVSetOutputCB([](const char* t) { trace += t; });
        level = 4;
        std::vector<double> x = {0.0, 0.0, 0.0};
        int code = 0;
        const double f = search(x, {1.0, 1.0, 1.0}, &code);
        OVSetOutputCB(nullptr);
        EXPECT_GT(code, 0);
        EXPECT_LT(f, 27e-12);
        EXPECT_NE(trace.find(" (g)"), std::string::npos) << trace;
    }
    gProblem = nullptr;
}

TEST(Coordinates, CurvedStepAndItsSlope) {
    // Atom 0 terminal on atom 1, atom 1 free, atom 2 free.
    const int atoms = 3;
    Problem p(atoms, {});
    MerckPars& m = p.pars;
    m.crdMap = static_cast<int32_t*>(std::calloc(9, sizeof(int32_t)));
    m.atomCrd = static_cast<int32_t*>(std::calloc(9, sizeof(int32_t)));
    // Three numbers per atom: a class code, the atom, and the neighbour it is measured from or -1.
    // A complemented code marks the terminal atom, here ~1 for atom 0 on atom 1; the two free
    // atoms have code 0.
    const int map[9] = {~1, 0, 1, 0, 1, -1, 0, 2, -1};
    std::memcpy(m.crdMap, map, sizeof map);
    m.ni3 = 9;
    const int n = 9;
    const std::vector<double> x = {1.0, 0.2, 0.1, 0.0, 0.0, 0.0, 2.0, 1.0, 0.5};
    const std::vector<double> dir = {0.3, -0.8, 0.5, 0.1, 0.2, -0.1, -0.3, 0.1, 0.2};
    auto energy = [](const std::vector<double>& v, std::vector<double>* g) {
        // The gradient is added to what is already in *g, so callers must pass a zeroed vector.
        // The (i + 4) % 9 coupling ties together variables of different atoms.
        double f = 0.0;
        for (int i = 0; i < 9; ++i) {
            f += std::sin(0.7 * i + v[i]) + 0.3 * v[i] * v[(i + 4) % 9];
            if (g != nullptr) (*g)[i] += std::cos(0.7 * i + v[i]) + 0.3 * v[(i + 4) % 9];
            if (g != nullptr) (*g)[(i + 4) % 9] += 0.3 * v[i];
        }
        return f;
    };
    // The slope is exact at the start of the step and first-order beyond.
    for (double alpha : {1e-4, 1e-3}) {
        SCOPED_TRACE(alpha);
        std::vector<double> xn(9), xp(9), xm(9), g(9, 0.0);
        moveatoms_(&n, xn.data(), x.data(), &alpha, dir.data(), &m);
        // The terminal atom keeps distance r + alpha o from its neighbour.
        const double r = std::sqrt(1.0 + 0.04 + 0.01);
        // o is the part of the displacement along the bond, 0.19 / 1.025 = 0.185. This part
        // changes the length and the rest turns the atom round its neighbour, so at alpha = 1e-3
        // the distance grows by about 1.85e-4.
        const double o = (0.3 * 1.0 - 0.8 * 0.2 + 0.5 * 0.1) / r;
        // (measured from the neighbour's position before the step)
        const double dist = std::sqrt((xn[0] - x[3]) * (xn[0] - x[3]) + (xn[1] - x[4]) * (xn[1] - x[4]) +
                                      (xn[2] - x[5]) * (xn[2] - x[5]));
        EXPECT_NEAR(dist, r + alpha * o, 1e-12);
        energy(xn, &g);
        const double slope = calgdp_(&n, g.data(), dir.data(), x.data(), xn.data(), &m);
        // The step h stays well under the smallest alpha of 1e-4, so both trial points keep a
        // positive step length.
        const double h = 1e-5, ap = alpha + h, am = alpha - h;
        moveatoms_(&n, xp.data(), x.data(), &ap, dir.data(), &m);
        moveatoms_(&n, xm.data(), x.data(), &am, dir.data(), &m);
        const double numeric = (energy(xp, nullptr) - energy(xm, nullptr)) / (2 * h);
        // The tolerance grows with alpha because the slope formula is exact at alpha = 0 and its
        // error is of first order beyond.
        EXPECT_NEAR(slope, numeric, 10 * alpha * (1.0 + std::fabs(numeric)));
    }
    {
        SCOPED_TRACE("a turn larger than 1.4 rad is cut to 1.4 rad");
        // Atom 1 sits at the origin and does not move, so the position of atom 0 is the bond
        // vector itself. A sideways push of 50 on a bond of about 1 would be a turn of some 49 rad
        // without the limit.
        const std::vector<double> big = {0.0, 50.0, 0.0, 0, 0, 0, 0, 0, 0};
        const double one = 1.0;
        std::vector<double> xn(9);
        moveatoms_(&n, xn.data(), x.data(), &one, big.data(), &m);
        const double u0[3] = {x[0], x[1], x[2]}, u1[3] = {xn[0], xn[1], xn[2]};
        const double c = (u0[0] * u1[0] + u0[1] * u1[1] + u0[2] * u1[2]) /
                         std::sqrt((u0[0] * u0[0] + u0[1] * u0[1] + u0[2] * u0[2]) *
                                   (u1[0] * u1[0] + u1[1] * u1[1] + u1[2] * u1[2]));
        EXPECT_NEAR(std::acos(c), 1.4, 1e-9);
    }
}

TEST(Coordinates, MapClassesAndDegreesOfFreedom) {
    struct Case {
        const char* name;
        int atoms;
        std::vector<std::pair<int, int>> bonds;  // 0-based
        std::vector<int> frozen;
        unsigned flags;
        std::vector<int> classes;
        int ni3, dof;
    };
    // Class 0 is frozen, 1 free, 2 terminal. Both atoms of the diatomic have a single bond, but
    // just the first becomes terminal, so the other can serve as its reference. Around the frozen
    // atom both ends are terminal, and under kRunPartial no rigid motions are taken off: 6
    // variables, 6 degrees of freedom.
    const Case cases[] = {
        {"ring, no terminal atoms", 4, {{0, 1}, {1, 2}, {2, 3}, {3, 0}}, {}, 0, {1, 1, 1, 1}, 12, 6},
        {"diatomic", 2, {{0, 1}}, {}, 0, {2, 1}, 6, 6},
        {"methane-like", 5, {{0, 1}, {0, 2}, {0, 3}, {0, 4}}, {}, 0, {1, 2, 2, 2, 2}, 15, 9},
        {"NO_TERM_ZMAT", 5, {{0, 1}, {0, 2}, {0, 3}, {0, 4}}, {}, kRunSetupBit, {1, 1, 1, 1, 1}, 15, 9},
        {"frozen atom", 3, {{0, 1}, {1, 2}}, {1}, kRunPartial, {2, 0, 2}, 6, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Problem p(c.atoms, {});
        MerckPars& m = p.pars;
        int32_t* table = mallocBondTable(c.atoms + 4, 8, 1.0);
        const int type = 1;
        for (auto [a, b] : c.bonds) {
            // The bond table takes 1-based atom numbers by address, hence the local copies.
            const int a1 = a + 1, b1 = b + 1;
            ASSERT_EQ(add_bondType_(table, &a1, &b1, &type), 0);
        }
        m.bondTable = table;
        std::vector<int32_t> freeFlags(c.atoms, 1);
        for (int f : c.frozen) freeFlags[f] = 0;
        // The record just borrows this vector, so it must stay alive through calcCoord and is
        // detached at the end of the loop.
        m.freeFlags = freeFlags.data();
        m.runFlags = c.flags;
        m.crdMap = static_cast<int32_t*>(std::calloc(3 * c.atoms, sizeof(int32_t)));
        m.atomCrd = static_cast<int32_t*>(std::calloc(3 * c.atoms, sizeof(int32_t)));
        std::vector<double> x(3 * c.atoms);
        // Squares give every coordinate its own value at uneven distances, so a swapped atom or
        // axis would show in the comparison below.
        for (int i = 0; i < 3 * c.atoms; ++i) x[i] = 0.1 * i * i;
        // calcCoord turns x from Cartesian coordinates into the variables of the minimizer, so the
        // original has to be kept for the comparison.
        const std::vector<double> cart = x;
        int dof = -1;
        ASSERT_EQ(calcCoord(&m, x.data(), &dof), 0);
        EXPECT_EQ(m.ni3, c.ni3);
        EXPECT_EQ(dof, c.dof);
        for (int i = 0; i < c.atoms; ++i) EXPECT_EQ(m.atomCrd[3 * i], c.classes[i]) << "atom " << i;
        // The variables map back onto the Cartesian coordinates.
        std::fill(m.refCart, m.refCart + 3 * c.atoms, -7.0);
        // Frozen atoms are not among the variables, so their places in refCart must hold the right
        // values beforehand. The -7 elsewhere exposes an atom that intcrd2catm fails to write.
        for (int f : c.frozen)
            for (int k = 0; k < 3; ++k) m.refCart[3 * f + k] = cart[3 * f + k];
        intcrd2catm(x.data(), &m);
        for (int i = 0; i < 3 * c.atoms; ++i) EXPECT_DOUBLE_EQ(m.refCart[i], cart[i]);
        freeBondTable(table);
        m.bondTable = nullptr;
        m.freeFlags = nullptr;
    }
}

TEST(NumericalHessian, MatchesTheAnalyticBlocks) {
    // A smooth coupled function of three "atoms" with its exact Hessian in
    // the blocks; the numerical Hessian must agree block by block.
    const int atoms = 3, D = 9;
    // The coupling of variable i with (i + 4) % 9 reaches each of the three atom pairs, for
    // example 0 with 4 and 2 with 6, so all three must be in the map.
    Problem p(atoms, {{0, 1}, {1, 2}, {0, 2}});
    p.f = [](const double* x, double* g, std::function<void(int, int, double)> h) {
        double f = 0.0;
        for (int i = 0; i < 9; ++i) {
            const int j = (i + 4) % 9;
            f += std::cos(x[i]) + 0.5 * x[i] * x[j] * x[j];
            g[i] += -std::sin(x[i]) + 0.5 * x[j] * x[j];
            g[j] += x[i] * x[j];
            // The term 0.5 x_i x_j^2 gives x_i for the second derivative in x_j and x_j for the
            // mixed one. The diagonal collects contributions from two values of i, which the
            // adding callback takes care of.
            h(i, i, -std::cos(x[i]));
            h(j, j, x[i]);
            h(i, j, x[j]);
        }
        return f;
    };
    gProblem = &p;
    setEvaluationHook(&p.pars, hook);
    std::vector<double> x = {0.3, -0.2, 0.5, 1.1, 0.7, -0.4, 0.2, 0.9, -1.0};
    // The reference point for the differences is read from refCart, so it must hold the same
    // coordinates as the evaluation below.
    std::copy(x.begin(), x.end(), p.pars.refCart);
    // Analytic blocks at x.
    double E[kTnEnergySlots];
    std::vector<double> g(D);
    int status = 0;
    // Level 2 leaves the exact blocks in the record. They have to be there before calcNumHessian,
    // which compares its numerical ones with them.
    tnEvaluate(D, x.data(), E, g.data(), nullptr, nullptr, nullptr, 2, &status, &p.pars);
    p.pars.eTotal = E[0];
    std::vector<double> H(D * D, 0.0);
    static std::string out;
    out.clear();
    OVSetOutputCB([](const char* t) { out += t; });
    p.pars.printLevel = 3;
    EXPECT_EQ(calcNumHessian(nullptr, &p.pars, 1, 1, 0, g.data(), H.data()), 0);
    OVSetOutputCB(nullptr);
    EXPECT_EQ(out.find("HESSIAN WARNING"), std::string::npos) << out;
    EXPECT_EQ(out.find("GRADIENT WARNING"), std::string::npos) << out;
    EXPECT_NE(out.find(" Error in Analytical Hessian : worst = "), std::string::npos) << out;
    // Symmetric, and equal to the analytic second derivatives.
    auto exact = [&](int i, int j) {
        double v = 0.0;
        for (int a = 0; a < 9; ++a) {
            const int b = (a + 4) % 9;
            if (i == a && j == a) v += -std::cos(x[a]);
            if (i == b && j == b) v += x[a];
            if ((i == a && j == b) || (i == b && j == a)) v += x[b];
        }
        return v;
    };
    for (int i = 0; i < D; ++i)
        for (int j = 0; j < D; ++j) {
            // Exact equality is meant: the two triangles must hold the same numbers, not values
            // that agree within rounding.
            EXPECT_EQ(H[i * D + j], H[j * D + i]);
            EXPECT_NEAR(H[i * D + j], exact(i, j), 1e-5) << i << "," << j;
        }
    gProblem = nullptr;
}

TEST(NumericalHessian, CompareBlockMarksLargeDifferences) {
    Problem p(2, {});
    const double xyz[6] = {0, 0, 0, 3, 4, 0};
    const double num[9] = {1, 0, 0, 0, 2, 0, 0, 0, 3};
    double ana[9] = {1, 0, 0, 0, 2, 0, 0, 0, 3};
    double err = -1.0;
    EXPECT_EQ(compareHessBlock(&p.pars, xyz, 0, 0, 1, num, ana, 1, &err), 0.0);
    // Just the yy element differs, 2.1 against 2, so both the returned worst difference and err
    // must be 0.1. The warning counts atoms from 1 and gives their distance, sqrt(9 + 16) = 5.
    ana[4] = 2.1;  // relative 5 % of a large element
    static std::string out;
    out.clear();
    OVSetOutputCB([](const char* t) { out += t; });
    EXPECT_NEAR(compareHessBlock(&p.pars, xyz, 4, 0, 1, num, ana, 1, &err), 0.1, 1e-12);
    OVSetOutputCB(nullptr);
    EXPECT_NEAR(err, 0.1, 1e-12);
    EXPECT_NE(out.find(" HESSIAN WARNING:    1 x    2  < 4 > r=   5.0000"), std::string::npos) << out;
}

TEST(SparseHessian, PatternAndValuesFollowTheBlocks) {
    // Atoms 0-1 and 1-2 coupled; atom 3 without partners.
    const int atoms = 4;
    Problem p(atoms, {{0, 1}, {1, 2}});
    MerckPars& m = p.pars;
    // Each pair brings 9 off-diagonal entries and each atom its own xy, xz and yz: 18 + 12 = 30.
    EXPECT_EQ(m.nzOffDiag, 9 * 2 + 3 * atoms);
    EXPECT_EQ(m.aA[3] - m.aA[2], 6);  // atom 2 has no partner of higher number: 6 doubles
    // Fill every block with recognisable values.
    const int total = 9 * m.nPcgPairs + 6 * atoms + 11;
    // Every slot gets a different value, and the extra diagonal blocks are multiples of 100, so a
    // sum reveals which two slots went into it.
    for (int q = 0; q < total; ++q) m.hessBlocks[q] = 0.5 + q;
    std::vector<double> mid(6 * atoms + 9, 0.0);
    for (int q = 0; q < 6 * atoms; ++q) mid[q] = 100.0 * (q + 1);
    m.midDiag = mid.data();
    struct Case {
        const char* name;
        int cap;
        int entries;  // off-diagonal entries in the pattern
    };
    // The rows of atom 0 take 3 + 9 = 12 entries. Row x of atom 1 needs its own 2 and a partner
    // triple, but 12 + 5 = 17 exceeds the cap of 16. The triple is left out whole and not split,
    // so 14 entries remain.
    const Case cases[] = {{"full", 1000, 9 * 2 + 3 * atoms}, {"cut inside row x of atom 1", 3 + 9 + 3 + 1, 3 + 9 + 2}};  // later rows: diagonal only
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m.pcgCap = c.cap;
        int N = 3 * atoms;
        std::vector<int> IA(N + 1), JA(N + c.cap + 4);
        std::vector<double> A(N + c.cap + 4, 0.0);
        calcPat(&N, nullptr, A.data(), IA.data(), JA.data(), &m);
        // IA holds 1-based row starts, so IA[N] - 1 is the number of all entries; taking off the N
        // diagonals leaves the coupled ones.
        EXPECT_EQ(IA[N] - 1 - N, c.entries);
        for (int r = 1; r <= N; ++r) {
            ASSERT_LE(IA[r - 1], IA[r]);
            EXPECT_EQ(JA[IA[r - 1] - 1], r);  // diagonal first
        }
        m.diagMax = 0.0;
        copy2a(IA.data(), JA.data(), A.data(), &m);
        for (int r = 1; r <= N; ++r)
            for (int q = IA[r - 1]; q < IA[r]; ++q) {
                const int col = JA[q - 1];
                // Row and column numbers start at 1; these four values are the atom and axis of
                // each, counted from 0.
                const int i = (r - 1) / 3, j = (r - 1) % 3, k = (col - 1) / 3, e = (col - 1) % 3;
                double expected;
                const int w = m.w[i];
                const double* seg = m.hessBlocks + m.aA[i];
                if (k == i) {
                    const int lo = std::min(j, e), hi = std::max(j, e);
                    // off is the place in the atom's block segment and slot the place among its
                    // six extra values, in the order xx, xy, xz, yy, yz, zz. For yz with one
                    // partner these are 7 and 4, so on atom 0 the extra part is 500.
                    const int off = lo == 0 ? hi : (lo == 1 ? 3 * w + 2 + hi : 6 * w + 5);
                    const int slot = lo == 0 ? hi : (lo == 1 ? 2 + hi : 5);
                    expected = seg[off] + mid[6 * i + slot];
                } else {
                    int mm = 0;
                    for (int t = 1; t <= w; ++t)
                        if (m.ja[m.ia[i] + t] == k) mm = t;
                    // A column of another atom that is not a partner in the map would be an entry
                    // the pattern invented, so the test stops instead of reading a wrong block.
                    ASSERT_GT(mm, 0);
                    expected = seg[j == 0 ? 3 * mm + e : (j == 1 ? 3 * w + 2 + 3 * mm + e : 6 * w + 3 + 3 * mm + e)];
                }
                EXPECT_EQ(A[q - 1], expected) << "row " << r << " col " << col;
            }
    }
    m.midDiag = nullptr;
}

TEST(Coordinates, GeometryChangeNeedsAPreviousSnapshot) {
    Problem p(3, {});
    MerckPars& m = p.pars;
    BondTerm bonds[2] = {{0, 1}, {1, 2}};
    AngleTerm angle = {0, 1, 0, 1, 2};
    m.bondAtoms = bonds;
    m.nBondsQ = 2;
    m.angleTerms = &angle;
    m.nBends = 1;
    m.nAngleSlots = 1;
    // The term lists and their counts must be in the record before this call, which makes the
    // snapshots from them.
    ASSERT_EQ(makeGeomSnapshots(&m), 0);
    std::vector<double> x = {0, 0, 0, 1, 0, 0, 1, 1, 0};
    double v[6] = {-1, -1, -1, -1, -1, -1};
    const int kind = 0;
    getinternalpars_(x.data(), &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &kind, &m);
    // The first call has nothing to compare with and just stores the geometry, so the -1 markers
    // must survive.
    for (double value : v) EXPECT_EQ(value, -1.0);  // first call: no results
    x[6] = 1.0 + 0.1;                               // the third atom moves 0.1 along x
    getinternalpars_(x.data(), &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &kind, &m);
    // The bond 1-2 grows from 1 to 1.00499 and the 1-3 distance from 1.41421 to 1.48661, so the
    // largest change is 0.0724. The root mean square, about 0.0419, divides by 3 because the
    // unchanged bond 0-1 counts as well.
    const double bond = std::sqrt(1.0 + 0.01) - 1.0;
    const double d13 = std::sqrt(1.1 * 1.1 + 1.0) - std::sqrt(2.0);
    EXPECT_NEAR(v[0], std::max(bond, d13), 1e-12);
    EXPECT_NEAR(v[1], std::sqrt((bond * bond + d13 * d13) / 3.0), 1e-12);
    // The angle starts at 90 degrees, so the sine of its change equals the new cosine in size: 0.1
    // / sqrt(1.01) = 0.0995, a change of 5.71 degrees.
    const double cosChange = 0.1 / std::sqrt(1.01);
    EXPECT_NEAR(v[2], std::asin(cosChange) * 57.29577951, 1e-9);
    EXPECT_EQ(v[4], 0.0);  // no torsions
    m.bondAtoms = nullptr;
    m.angleTerms = nullptr;
}

namespace {

// A molecule with a point group: operations as matrices, images found by
// position, the symmetry block filled as the driver fills it.
struct SymMolecule {
    MmMolecule mol{};
    std::vector<double> xyz;
    std::vector<std::pair<int, int>> bonds;
    std::vector<int> z;
};

// Allocates the symmetry arrays inside s.mol with calloc and leaves freeing them to the caller.
// Call it on the final SymMolecule: a copy made afterwards would share the same arrays.
void fillSymmetry(SymMolecule& s, const char* group, int axisOrder, const std::vector<std::array<double, 9>>& ops,
                  const std::vector<int>& unique) {
    const int n = static_cast<int>(s.xyz.size() / 3);
    std::strncpy(s.mol.pointGroup, group, 3);
    s.mol.groupOrder = axisOrder;
    s.mol.nSymOps = static_cast<int>(ops.size());
    s.mol.nSymUnique = static_cast<int>(unique.size());
    s.mol.options.symmetryTol = 0.008;
    s.mol.symUnique = static_cast<int32_t*>(std::calloc(unique.size(), sizeof(int32_t)));
    // Atoms are numbered from 1 here and in the image table, so a 0 in the table means that no
    // image was found.
    for (size_t k = 0; k < unique.size(); ++k) s.mol.symUnique[k] = unique[k] + 1;
    s.mol.symImageTable = static_cast<int32_t*>(std::calloc(kSymMapStride * n, sizeof(int32_t)));
    s.mol.symOpMatrices = static_cast<double*>(std::calloc(9 * ops.size(), sizeof(double)));
    for (size_t op = 0; op < ops.size(); ++op) {
        std::copy(ops[op].begin(), ops[op].end(), s.mol.symOpMatrices + 9 * op);
        for (int a = 0; a < n; ++a) {
            double r[3];
            for (int c = 0; c < 3; ++c)
                r[c] = ops[op][3 * c] * s.xyz[3 * a] + ops[op][3 * c + 1] * s.xyz[3 * a + 1] +
                       ops[op][3 * c + 2] * s.xyz[3 * a + 2];
            // An operation maps atom a onto the atom whose position matches the rotated one within
            // 1e-9 in the summed differences. This works because the test coordinates have the
            // symmetry exactly; measured coordinates would need a wider limit.
            for (int b = 0; b < n; ++b)
                if (std::fabs(r[0] - s.xyz[3 * b]) + std::fabs(r[1] - s.xyz[3 * b + 1]) +
                        std::fabs(r[2] - s.xyz[3 * b + 2]) <
                    1e-9)
                    s.mol.symImageTable[kSymMapStride * a + op] = b + 1;
        }
    }
}

std::array<double, 9> diag3(double a, double b, double c) { return {a, 0, 0, 0, b, 0, 0, 0, c}; }

// The 48 signed permutation matrices of the octahedral group.
std::vector<std::array<double, 9>> octahedralOps() {
    std::vector<std::array<double, 9>> ops;
    const int perms[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    for (const auto& p : perms)
        for (int signs = 0; signs < 8; ++signs) {
            std::array<double, 9> m{};
            // Row r has its one entry in column p[r], and bit r of signs makes it negative. The
            // permutation {1, 0, 2} with signs = 1 gives x' = -y, y' = x, z' = z, a quarter turn
            // about z. Six permutations times eight sign patterns make 48.
            for (int r = 0; r < 3; ++r) m[3 * r + p[r]] = (signs >> r) & 1 ? -1.0 : 1.0;
            ops.push_back(m);
        }
    return ops;  // the first is the identity
}

}  // namespace

TEST(Coordinates, SymmetryUniqueAtomsAndTheirDegreesOfFreedom) {
    struct Case {
        const char* name;
        SymMolecule m;
        const char* group;
        int axisOrder;
        std::vector<std::array<double, 9>> ops;
        std::vector<int> unique;
        int firstSite;      // site type of the first unique atom (0 general)
        int firstWeight;    // orbit size of the first unique atom
        int dof;
    };
    // Site types are 1 for the centre, 2 for an axis and 3 for a mirror plane. The degrees of
    // freedom count shape changes that keep the group: a shared bond length and the angle for both
    // bent molecules, one common bond length for the octahedron.
    std::vector<Case> cases;
    {
        SymMolecule m;  // A on the mirror plane z = 0, B and C mirror images
        m.xyz = {1.0, 0.0, 0.0, 0.0, 1.0, 0.8, 0.0, 1.0, -0.8};
        m.bonds = {{0, 1}, {0, 2}};
        m.z = {8, 1, 1};
        cases.push_back({"Cs plane atom", m, "CS ", 1, {diag3(1, 1, 1), diag3(1, 1, -1)}, {0, 1}, 3, 1, 2});
    }
    {
        SymMolecule m;  // water on the z axis
        m.xyz = {0.0, 0.0, 0.1, 0.8, 0.0, -0.5, -0.8, 0.0, -0.5};
        m.bonds = {{0, 1}, {0, 2}};
        m.z = {8, 1, 1};
        cases.push_back({"C2v axis atom", m, "C2V", 2,
                         {diag3(1, 1, 1), diag3(-1, -1, 1), diag3(1, -1, 1), diag3(-1, 1, 1)}, {0, 1}, 2, 1, 2});
    }
    {
        SymMolecule m;  // octahedral AX6
        m.xyz = {0, 0, 0, 1.6, 0, 0, -1.6, 0, 0, 0, 1.6, 0, 0, -1.6, 0, 0, 0, 1.6, 0, 0, -1.6};
        m.bonds = {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {0, 6}};
        m.z = {16, 9, 9, 9, 9, 9, 9};
        cases.push_back({"octahedral centre", m, "OH ", 4, octahedralOps(), {0, 1}, 1, 1, 1});
    }
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int n = static_cast<int>(c.m.xyz.size() / 3);
        fillSymmetry(c.m, c.group, c.axisOrder, c.ops, c.unique);
        Problem p(n, {});
        MerckPars& m = p.pars;
        m.mol = &c.m.mol;
        // The constructor sets kRunPartial, which must be cleared here; otherwise rigid motions
        // would stay in the count and symmetry-reduced numbers like 2 and 1 could not come out.
        m.runFlags = 0;
        int32_t* table = mallocBondTable(n + 4, 8, 1.0);
        const int type = 1;
        for (auto [a, b] : c.m.bonds) {
            const int a1 = a + 1, b1 = b + 1;
            ASSERT_EQ(add_bondType_(table, &a1, &b1, &type), 0);
        }
        m.bondTable = table;
        m.atomicNumbers = c.m.z.data();
        m.crdMap = static_cast<int32_t*>(std::calloc(3 * n, sizeof(int32_t)));
        m.atomCrd = static_cast<int32_t*>(std::calloc(3 * n, sizeof(int32_t)));
        std::vector<double> x = c.m.xyz;
        int dof = -1;
        static std::string out;
        out.clear();
        OVSetOutputCB([](const char* t) { out += t; });
        m.printLevel = 4;
        ASSERT_EQ(calcCoord(&m, x.data(), &dof), 0);
        m.printLevel = 0;
        OVSetOutputCB(nullptr);
        EXPECT_NE(out.find("Real DOFs"), std::string::npos) << out;
        EXPECT_NE(out.find(" --> "), std::string::npos) << out;
        EXPECT_EQ(m.symActive, 1);
        // Three variables for each unique atom: the octahedral molecule keeps 6 of its 21
        // coordinates.
        EXPECT_EQ(m.ni3, 3 * static_cast<int>(c.unique.size()));
        EXPECT_EQ(dof, c.dof);
        EXPECT_EQ(m.crdMap[0], 5);
        EXPECT_EQ(m.crdMap[1], c.unique[0]);
        // The site type is stored above the low four bits. The first unique atom is fixed by every
        // operation in all three cases, so its orbit weight is 1.
        EXPECT_EQ(m.siteFlags[0] >> 4, c.firstSite);
        EXPECT_EQ(m.symWeights[0], c.firstWeight);
        // The images come back from the unique atoms.
        std::fill(m.refCart, m.refCart + 3 * n, 9.0);
        intcrd2catm(x.data(), &m);
        for (int i = 0; i < 3 * n; ++i) EXPECT_NEAR(m.refCart[i], c.m.xyz[i], 1e-12) << i;
        // With the symmetry-off bit the same molecule has no symmetry.
        m.runFlags = kRunNoSymmetry;
        // x holds the reduced variables after the first calcCoord, so the Cartesian coordinates
        // are restored before the same record is set up again without symmetry.
        x = c.m.xyz;
        ASSERT_EQ(calcCoord(&m, x.data(), &dof), 0);
        EXPECT_EQ(m.symActive, 0);
        EXPECT_EQ(dof, 3 * n - 6);
        freeBondTable(table);
        m.bondTable = nullptr;
        m.atomicNumbers = nullptr;
        // calcCoord put these four arrays into the record, and the destructor of Problem does not
        // release them. The three after them come from fillSymmetry.
        std::free(m.symImages);
        std::free(m.siteFlags);
        std::free(m.symWeights);
        std::free(m.symOps);
        std::free(c.m.mol.symUnique);
        std::free(c.m.mol.symImageTable);
        std::free(c.m.mol.symOpMatrices);
        m.mol = nullptr;
    }
}

TEST(Minimizer, InnerModesAndTheSoftKill) {
    auto problem = [](Problem& p) {
        p.f = [](const double* x, double* g, std::function<void(int, int, double)> h) {
            // The extended form has a single minimum, so each inner mode must end at the same
            // point. The chained form could lead some of them to its second minimum near x0 = -1.
            return rosenbrock(30, x, g, h, false);
        };
    };
    struct Case {
        const char* name;
        int mode;
    };
    for (const Case& c : {Case{"every residual preconditioned", 1}, Case{"no preconditioner", 0},
                          Case{"finite-difference products", 0x13}, Case{"nested solve", 2},
                          Case{"dense projected directions", 0x23}}) {
        SCOPED_TRACE(c.name);
        Problem p(10, chainPairs(10));
        problem(p);
        std::vector<double> x(30);
        for (int i = 0; i < 30; ++i) x[i] = i % 2 == 0 ? -1.2 : 1.0;
        const RunResult r = minimize(p, x, 5000, 1e-5, c.mode);
        EXPECT_EQ(r.status, 0);
        for (double v : x) EXPECT_NEAR(v, 1.0, 1e-3);
    }
    {
        SCOPED_TRACE("soft kill after the first inner solve");
        Problem p(10, chainPairs(10));
        problem(p);
        std::vector<double> x(30);
        for (int i = 0; i < 30; ++i) x[i] = i % 2 == 0 ? -1.2 : 1.0;
        // The request is a global, so it is cleared right after the run; left set, it would reach
        // into later minimizations. The run finishes its current iteration and then returns status
        // 1, which tells a stop on request from convergence.
        MM_set_soft_kill(1);
        const RunResult r = minimize(p, x, 5000);
        MM_soft_kill = 0;
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.iterations, 1);
    }
}

TEST(Minimizer, NegativeCurvatureCyclesItsResponses) {
    // f = -x0^2 / 2 + the rest positive: the first direction meets negative
    // curvature at once.
    Problem p(1, {});
    // Along x0 the surface curves down, and with x1 = x2 = 0 the gradient lies wholly on that
    // axis. The first direction -g = (0.5, 0, 0) has d H d = -0.25, so no ordinary
    // conjugate-gradient step is possible.
    p.f = [](const double* x, double* g, std::function<void(int, int, double)> h) {
        g[0] += -x[0];
        g[1] += x[1];
        g[2] += x[2];
        h(0, 0, -1.0);
        h(1, 1, 1.0);
        h(2, 2, 1.0);
        return -0.5 * x[0] * x[0] + 0.5 * (x[1] * x[1] + x[2] * x[2]);
    };
    gProblem = &p;
    setEvaluationHook(&p.pars, hook);
    // inner1_ is called directly here, without outer2_ around it, so the test has to provide the
    // work arrays itself. They are left to freePcgWork in the destructor of Problem.
    PcgWork* w = pcgWorkOf(&p.pars);
    std::vector<double> x = {0.5, 0.0, 0.0}, g = {-0.5, 0.0, 0.0}, dir(3);
    w->base = static_cast<double*>(std::calloc(12, sizeof(double)));
    w->precond = static_cast<double*>(std::calloc(3, sizeof(double)));
    w->krylovD = static_cast<double*>(std::calloc(3, sizeof(double)));
    w->krylovHd = static_cast<double*>(std::calloc(3, sizeof(double)));
    w->scratch = static_cast<double*>(std::calloc(24, sizeof(double)));
    p.pars.ia[0] = 0;
    double E[kTnEnergySlots];
    int st = 0;
    // Level 2 fills the Hessian blocks that the inner solve multiplies with; without this call
    // they would not describe the function above.
    tnEvaluate(3, x.data(), E, g.data(), nullptr, nullptr, nullptr, 2, &st, &p.pars);
    // Declared outside the loop because it carries the state from call to call. The point and
    // gradient stay the same in the three calls, yet the exit codes must run through 11, 21 and 1.
    int cycle = 0;
    std::vector<int> codes;
    for (int k = 0; k < 3; ++k) {
        InnerResult out{};
        inner1_(3, 2, 0, 0, x.data(), g.data(), dir.data(), w, &cycle, 1, 3, 0, 0.5, &p.pars, &out);
        codes.push_back(out.code);
        // Every exit hands back a descent direction.
        EXPECT_LT(varDot(3, g.data(), dir.data()), 0.0);
    }
    EXPECT_EQ(codes, (std::vector<int>{11, 21, 1}));
    gProblem = nullptr;
}

TEST(SparseHessian, HessianTimesVectorMatchesTheAssembledMatrix) {
    for (bool grid : {false, true}) {
        SCOPED_TRACE(grid ? "grid mode with a charge group" : "pair mode");
        const int atoms = 4, N = 12;
        Problem p(atoms, {{0, 1}, {1, 2}, {2, 3}, {0, 3}});
        MerckPars& m = p.pars;
        const int total = 9 * m.nPcgPairs + 6 * atoms + 11;
        // A fixed seed gives the same numbers in every run, so a failure can be repeated.
        std::mt19937 rng(3);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        for (int q = 0; q < total; ++q) m.hessBlocks[q] = u(rng);
        const int slices = grid ? 5 : 1;
        std::vector<double> mid(6 * atoms + 9), far(slices * (6 * atoms + 9)), groupBlocks(5 * 9 * 2, 0.0);
        for (double& v : mid) v = u(rng);
        for (double& v : far) v = u(rng);
        m.midDiag = mid.data();
        m.farDiag = far.data();
        MmMolecule mol{};
        // Two groups of two atoms, 0-1 and 2-3. The block start is 0 for the first group and -1
        // for the second, which has no blocks of its own, in keeping with nGroupPairs = 1.
        std::vector<int32_t> first = {0, 2}, last = {1, 3}, groupOf = {0, 0, 1, 1}, start = {0, -1};
        if (grid) {
            m.engineFlags = 0x100;
            mol.groups.count = 2;
            mol.groups.first = first.data();
            mol.groups.last = last.data();
            mol.groups.groupOfAtom = groupOf.data();
            m.mol = &mol;
            m.groupBlockStart = start.data();
            m.nGroupPairs = 1;
            for (double& v : groupBlocks) v = u(rng);
            m.groupBlocks = groupBlocks.data();
        }
        // The cap is far above the 66 off-diagonal places of a 12 by 12 triangle, so nothing is
        // cut. A cut pattern would lack couplings that the product includes, and the two could not
        // agree.
        m.pcgCap = 1000;
        int n = N;
        std::vector<int> IA(N + 1), JA(N + 1004);
        std::vector<double> A(N + 1004);
        calcPat(&n, nullptr, A.data(), IA.data(), JA.data(), &m);
        copy2a(IA.data(), JA.data(), A.data(), &m);
        std::vector<double> M(N * N, 0.0);
        // The sparse matrix keeps one triangle, so each entry is written to both (row, column) and
        // (column, row) to get the full matrix for the reference product.
        for (int r = 1; r <= N; ++r)
            for (int q = IA[r - 1]; q < IA[r]; ++q) M[(r - 1) * N + JA[q - 1] - 1] = M[(JA[q - 1] - 1) * N + r - 1] = A[q - 1];
        std::vector<double> d(N), Hd(N), scratch(6 * N);
        for (double& v : d) v = u(rng);
        // This product works from the blocks, while the reference goes through calcPat and copy2a,
        // so agreement ties the two ways of reading the same data together.
        calcHD(&n, d.data(), Hd.data(), nullptr, scratch.data(), &m);
        for (int i = 0; i < N; ++i) {
            double ref = 0.0;
            for (int j = 0; j < N; ++j) ref += M[i * N + j] * d[j];
            EXPECT_NEAR(Hd[i], ref, 1e-12) << i;
        }
        m.midDiag = m.farDiag = m.groupBlocks = nullptr;
        m.groupBlockStart = nullptr;
        m.mol = nullptr;
    }
}

TEST(NumericalHessian, ThirdDerivativesNeedEveryCoordinate) {
    Problem p(2, {});
    // Two atoms have 6 Cartesian coordinates but just 3 variables are declared, so third
    // derivatives along every coordinate cannot be formed and the call must explain this and stop.
    p.pars.ni3 = 3;  // one atom frozen out of the variables
    static std::string out;
    out.clear();
    OVSetOutputCB([](const char* t) { out += t; });
    std::vector<double> H(36, 0.0);
    calcNumThirdDerivs(nullptr, &p.pars, H.data(), 1e-5);
    OVSetOutputCB(nullptr);
    EXPECT_NE(out.find("Warning! nd3!=nat3, symmetry must be in place.\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Unable to calculatate 3rd derivatives\n"), std::string::npos) << out;
    p.pars.ni3 = 0;
}

namespace {

// The gradient check of calcNumHessian on f = sum (i+1) x_i^2 / 2 + x_i
// over three atoms, with E0 = 0 (every step accepted); its output.
std::string gradientCheckOutput(const std::vector<double>& x, MmMolecule* mol, int printLevel, bool withG0 = true,
                                int wrongComponent = -1) {
    Problem p(3, {{0, 1}, {1, 2}});
    p.f = [](const double* v, double* g, std::function<void(int, int, double)> h) {
        double f = 0.0;
        for (int i = 0; i < 9; ++i) {
            f += 0.5 * (i + 1) * v[i] * v[i] + v[i];
            g[i] += (i + 1) * v[i] + 1.0;
            h(i, i, i + 1.0);
        }
        return f;
    };
    gProblem = &p;
    setEvaluationHook(&p.pars, hook);
    std::copy(x.begin(), x.end(), p.pars.refCart);
    std::vector<double> g0(9), H(81, 0.0);
    // The analytic gradient is worked out in closed form here and does not come from the hook.
    // Passing null in its place leaves the check without anything to compare with.
    for (int i = 0; i < 9; ++i) g0[i] = (i + 1) * x[i] + 1.0;
    // An error of 10 is far above any rounding, so it must raise a warning, and calcNumHessian
    // then returns 15 in place of 0.
    if (wrongComponent >= 0) g0[wrongComponent] += 10.0;
    p.pars.printLevel = printLevel;
    static std::string out;
    out.clear();
    OVSetOutputCB([](const char* t) { out += t; });
    EXPECT_EQ(calcNumHessian(mol, &p.pars, 1, 0, 0, withG0 ? g0.data() : nullptr, H.data()), wrongComponent >= 0 ? 15 : 0);
    OVSetOutputCB(nullptr);
    gProblem = nullptr;
    // Returned by value, because the next call clears the static string; the test below holds two
    // results side by side.
    return out;
}

}  // namespace

// From print level 4 the check lists the analytic gradient (a newline
// after every second atom) and the header with the base step before the
// pass, and the numerical gradient six values a line as the pass makes it
// (the last line closed before the summary).
TEST(NumericalHessian, GradientCheckListsBothGradientsFromPrintLevelFour) {
    const std::vector<double> x = {0.5, -0.25, 1, 2, -1, 0.125, 0, 0.75, -0.5};
    MmMolecule mol{};
    std::vector<double> coords = x;
    mol.coords = coords.data();
    mol.options.numGradStep = 0.01;  // central differences of a quadratic are exact
    const std::string out = gradientCheckOutput(x, &mol, 4);
    // The numbers are (i + 1) x_i + 1: 0.5 + 1 = 1.5 for the first, 5 * (-1) + 1 = -4 for the
    // fifth, 6 * 0.125 + 1 = 1.75 for the sixth. Both listings must agree to the printed digits.
    const std::string listing =
        "\n\nAnalytical Gradient\n"
        "           1.5            0.5              4              9             -4           1.75 \n"
        "             1              7           -3.5 "
        "\n\nNumerical Gradient  (delta = 1.00e-02)\n"
        "           1.5            0.5              4              9             -4           1.75 \n"
        "             1              7           -3.5 \n"
        " Error in Analytical Gradient: worst = ";
    EXPECT_NE(out.find(listing), std::string::npos) << out;
    EXPECT_EQ(out.find("GRADIENT WARNING"), std::string::npos) << out;
    // A warning of the pass stands between the header and the line of its
    // value (E0 given, and a step that passes the precision test).
    MmMolecule known{};
    known.coords = coords.data();
    known.options.numGradStep = 0.5;
    // The energy is the exact function value at x, so the check has a true reference energy,
    // unlike the first molecule, whose energy stays 0.
    for (int i = 0; i < 9; ++i) known.energy += 0.5 * (i + 1) * x[i] * x[i] + x[i];
    // Component 7 belongs to atom 7 / 3 + 1 = 3 and axis 7 % 3 = 1, hence the "3 (y)" in the
    // warning.
    const std::string warned = gradientCheckOutput(x, &known, 4, true, 7);
    // The search for the line starts at the header so that it cannot match the analytic listing. A
    // text that is not found gives the largest position, so the two order checks together with the
    // last one prove that all three were found.
    const size_t header = warned.find("Numerical Gradient  (delta = 5.00e-01)\n"),
                 warning = warned.find(" GRADIENT WARNING:    3 (y)"),
                 secondLine = warned.find("             1              7           -3.5 \n", header);
    EXPECT_LT(header, warning) << warned;
    EXPECT_LT(warning, secondLine) << warned;
    EXPECT_NE(secondLine, std::string::npos) << warned;
    // Below print level 4, or without an analytic gradient: the summary alone.
    for (const std::string& quiet : {gradientCheckOutput(x, &mol, 3), gradientCheckOutput(x, &mol, 4, false)}) {
        EXPECT_EQ(quiet.find("Analytical Gradient\n"), std::string::npos) << quiet;
        EXPECT_EQ(quiet.find("Numerical Gradient"), std::string::npos) << quiet;
    }
}

// The base step: 3e-10 (1 + s sqrt(ni3)) with s the sum of the squared
// variables, capped at 5e-5, raised to 5e-4 for the MM4-family codes, and
// a given step used as it is.
TEST(NumericalHessian, StepRulesOfTheCentralDifferences) {
    struct Case {
        const char* what;
        double coordinate;  // every variable, or NaN for the varied set below
        double givenStep;
        int forceField;
        bool withMolecule;
        const char* delta;
    };
    const double kVaried = std::nan("");
    // The varied set has s = 7.140625 and sqrt(9) = 3, so the step is 3e-10 * 22.42 = 6.73e-9. At
    // 100 everywhere s is 90000 and the formula gives 8.1e-5, which the cap lowers to 5e-5.
    const Case cases[] = {
        {"at the origin", 0.0, 0.0, 0, false, "3.00e-10"},
        {"s = 7.140625 over 9 variables", kVaried, 0.0, 0, false, "6.73e-09"},
        {"far from the origin: capped", 100.0, 0.0, 0, false, "5.00e-05"},
        {"a given step", 0.0, 1e-3, 0, true, "1.00e-03"},
        {"a given step far from the origin", 100.0, 2e-6, 0, true, "2.00e-06"},
        {"MM4-family code", 0.0, 0.0, 130, true, "5.00e-04"},
    };
    for (const Case& c : cases) {
        std::vector<double> x(9, c.coordinate);
        // NaN compares unequal to everything, itself included, so the marker has to be tested with
        // isnan.
        if (std::isnan(c.coordinate)) x = {0.5, -0.25, 1, 2, -1, 0.125, 0, 0.75, -0.5};
        MmMolecule mol{};
        mol.coords = x.data();
        mol.options.numGradStep = c.givenStep;
        mol.options.forceField = c.forceField;
        // Rows without a molecule pass null, which also checks that the step rule works when there
        // are no options to read a step or a field code from.
        const std::string out = gradientCheckOutput(x, c.withMolecule ? &mol : nullptr, 4);
        EXPECT_NE(out.find(std::string("Numerical Gradient  (delta = ") + c.delta + ")\n"), std::string::npos)
            << c.what << "\n" << out;
    }
}

TEST(NumericalHessian, DipoleOfTheCharges) {
    const double xyz[6] = {0, 0, 0, 1, 0, 0};
    const double q[2] = {-0.5, 0.5};
    double net = -1.0, mu[3];
    getDipole(2, xyz, q, &net, mu);
    EXPECT_DOUBLE_EQ(net, 0.0);
    // The charge at the origin adds nothing, so the dipole is 0.5 times the distance of 1 times
    // the unit factor. Without charges the net charge and the dipole must be set to zero and not
    // left at their old values.
    EXPECT_DOUBLE_EQ(mu[0], 0.5 * 4.80256555632);
    getDipole(2, xyz, nullptr, &net, mu);
    EXPECT_EQ(net, 0.0);
    EXPECT_EQ(mu[0], 0.0);
}
