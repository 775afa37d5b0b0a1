// Line search of the truncated-Newton minimizer: a safeguarded search in
// the manner of More and Thuente along the curved step of moveatoms_, with
// direction repair, a slope-only mode inside the energy noise and the best
// point kept. State lives in the call (several searches may run at once).
#pragma once

struct MerckPars;

// Result codes beyond the accepted ones (1..8, +10 after a -g repair):
// -2 interval too small or stopped after the first trial, -3 maxfev used,
// -4 step at the smallest step, -5 step at stpmax, -6 no progress; -12..-16
// the same with a last trial step of 0; 7 still ascending after repairs;
// kLsNotFinite the trial energy or gradient was not finite (x, f restored
// to the base point, g not).
constexpr int kLsNotFinite = -20;

void linesearcht_(const int* n, double* x, double* f, double* g, double* p, const double* ftol, const double* gtol,
                  const int* maxfev, double* alpha, double* stpmax, int* code, double* xbase, int* nfev,
                  const int* printLevel, const int* lsFlag, const int* mm4Flag, MerckPars* pars);

// Safeguarded step from the best end (sb, fb, db), the other end (so, fo,
// do_) and the trial (st, ft, dt) within [stmin, stmax]; updates both ends,
// the bracket flag and st; result 0 (no step possible) or 1..4.
void newstp_(double* sb, double* fb, double* db, double* so, double* fo, double* do_, double* st, const double* ft,
             const double* dt, int* bracket, const double* stmin, const double* stmax, int* result);
