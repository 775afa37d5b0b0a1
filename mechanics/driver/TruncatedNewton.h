// The truncated-Newton minimizer: outer loop (outer2_), inner
// preconditioned conjugate-gradient solve (inner1_, inner2_), Hessian-vector
// products from the sparse blocks (calcHD) or by differences (numerhdp_),
// the packed solve of the dense variant (solv_sym), and the work arrays it
// keeps in MerckPars::pcgWorkArrays between calls.
//
// Every evaluation goes through the record's evaluation hook (PcgWork::
// evaluate, calceg_ when none is installed), so that tests can minimize
// functions of their own that fill energy, gradient and Hessian blocks.
#pragma once

#include <atomic>

struct MerckPars;
struct MmMolecule;

// Slots of the energy table of one evaluation (total + components).
constexpr int kTnEnergySlots = 30;

// Status of outer2_ when an energy or gradient was not finite.
constexpr int kTnStatusNotFinite = 17;

typedef void (*MmEvalHook)(const int* nvar, const double* x, double* E, double* g, double* A, const int* IA,
                           const int* JA, const int* evalWord, int* evalStatus, MerckPars* pars);

// Work arrays of the minimizer, owned by the record (pcgWorkArrays).
struct PcgWork {
    MmEvalHook evaluate;   // null: calceg_
    int vecCap;            // n the vectors below were made for
    int atomCap;           // doubles of base (3 per atom)
    double* dir;           // search direction (n)
    double* base;          // inner residual and line-search base point
    double* krylovD;       // directions (n x k)
    double* krylovHd;      // their Hessian products (n x k)
    int krylovCols;        // k
    double* precond;       // preconditioned residual (n)
    double* scratch;       // 4 n
    int* perm;             // ordering (n)
    int* invPerm;          // and its inverse (n)
    int* IA;               // pattern row starts (n + 2)
    int storeCap;          // entries of A and JA
    double* A;
    int* JA;
    int solverCap;         // doubles of the solver work array
    double* solverWork;
    int denseCap;          // inner iterations the dense arrays hold
    double* denseT;        // packed projected matrix and its copy
    double* denseV;        // 4 per inner iteration
    int nestedCap;         // n the nested-solve vectors were made for
    double* nested;        // 5 n: solution, residual, direction, product, preconditioned residual
    int totalInner;        // inner iterations of the run
    double hdStep;         // step base of numerhdp_ (-1: not yet set)
    int savedCap;          // doubles of saved (shifted Newton step)
    double* saved;         // gradient (n) and preconditioner values of the base point
    bool useFull;          // shifted Newton step: the factor is dense (full)
    int fullCap;           // doubles of full
    double* full;          // the dense factor, column-major lower triangle (n x n)
};

// The record's work arrays, made on first use (null when memory fails).
PcgWork* pcgWorkOf(MerckPars* pars);
void freePcgWork(MerckPars* pars);
// Installs an evaluation hook (null restores calceg_).
void setEvaluationHook(MerckPars* pars, MmEvalHook hook);
// One evaluation through the hook.
void tnEvaluate(int nvar, const double* x, double* E, double* g, double* A, const int* IA, const int* JA, int word,
                int* status, MerckPars* pars);

// Hd = H d over the variables, from the sparse blocks.
void calcHD(const int* n, const double* d, double* Hd, const double* x, double* scratch, MerckPars* pars);
// Hd by a forward difference of gradients along d; h is the step base
// (set on first use when negative).
void numerhdp_(const int* n, const double* d, double* Hd, const double* x, const double* g, double* work,
               double* h, MerckPars* pars);
// Solves the packed (upper) symmetric k x k system T y = b; 0 on success.
int solv_sym(int k, const double* T, double* y, const double* b, double* Tcopy, int* pivots);

// Inner solve of H p = -g. Exit codes: 0 truncation test, 1/2 (+10/+20)
// negative curvature, 3 iteration limit, 4 model rose, 7 solve failed,
// 8 z.r vanished, 55 projected solve failed, 56 dense direction vanished.
struct InnerResult {
    int code;
    int iterations;
    int nestedIterations;
    int nestedCode;
    double pp, pMax2, relResidual, Q;
};
void inner1_(int n, int mInner, int mode, int workLen, const double* x, const double* g, double* p, PcgWork* work,
             int* negCycle, int truncRule, int symMode, int printLevel, double forcing, MerckPars* pars,
             InnerResult* out);

// Mode bit of the shifted Newton step, the force-field job's mode (see
// ShiftedNewton.h): a trial point is kept only when the energy went down.
constexpr int kInnerShiftedNewton = 0x40;

// Nested solve of mode 2: z approximately solving H z = r (r is kept).
// Returns its exit code; *iterations gets its iteration count.
int inner2_(int n, int mInner, int workLen, const double* x, const double* g, const double* r, double* z,
            PcgWork* work, int printLevel, MerckPars* pars, int* iterations);

// The outer loop (see the parameter table of the minimizer): status 0
// converged, 1 soft kill, -5 line-search failures, -6 cycle limit, 12
// storage, 111 solver error, kTnStatusNotFinite non-finite energy.
void outer2_(const int* n, double* x, double* energy, double* g, int* status, const int* space, const int* innerMode,
             const int* truncRule, const int* refreshRule, int* iter, const int* finalReport, const double* tolA,
             const double* tolB, const double* tolC, const int* cycleLimit, MmMolecule* mol, MerckPars* pars);

// Soft-kill request of the running minimization (process-wide).
extern std::atomic<int> MM_soft_kill;
int mm_do_soft_kill_();
// True when the process-wide soft kill is set or the run's own stop was
// requested (interruptMmMinimizer); polled once per minimizer cycle.
bool mmShouldStop(const MmMolecule* mol);
void MM_set_soft_kill(int value);
// Publication of progress to the host (MmRunModes.cpp); returns the
// progress callback's result (0 when none).
int update_shared_(const double* coords, const double* energy, const double* gradient, const int* step,
                   MerckPars* pars);
