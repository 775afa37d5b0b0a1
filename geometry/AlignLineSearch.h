// Line search of the rigid alignment fit: finds a step along a direction
// that meets the strong Wolfe conditions (More-Thuente), with a repair of
// uphill directions, a fall-back to the best point seen and a rule that
// keeps extrapolating after a large decrease. The builder's superposition
// and the rigid fit of Superpose.h call it.
//
// Calling style: every argument by pointer (Fortran style). The search
// keeps its state in the locals of one call, so searches on different
// threads do not disturb each other.
#pragma once

// Score callback: out[0] = value at x, g = gradient; mode & 7 is 1 (value
// and gradient); h, s1, s2, s3 are scratch places that it need not touch.
using AlignEvalFn = void (*)(int* n, double* x, double* out, double* g, double* h, double* s1, double* s2, int* mode,
                             double* s3, void* data);
// Move callback: x = x0 + step * p.
using AlignMoveFn = void (*)(int* n, double* x, double* x0, double* step, double* p);
// Slope callback: g . p.
using AlignSlopeFn = double (*)(int* n, double* g, double* p);

// Machine constants: k = 1 eps (2^-52), 2 the smallest safe value, 3 its
// reciprocal.
double tnmach_(int* k);

// Settings of the search. n <= 0: nothing happens. Otherwise inform = -10
// and options/params receive the package's defaults (no caller reads them).
void setlisal_(int* n, int* options, double* params, int* inform);

// One safeguarded More-Thuente step: updates the interval (stx, sty with
// values and slopes), the bracketing flag and stp; info = case 1..4, or 0
// when the input is inconsistent (nothing changed).
void newstpal_(double* stx, double* fx, double* dx, double* sty, double* fy, double* dy, double* stp, double* fp,
               double* dp, int* brackt, double* stpmin, double* stpmax, int* info);

// The line search. IN/OUT x, f, g (the current point), IN/OUT p (repaired
// when uphill), IN/OUT stp (first trial, then the last step), OUT info
// (1..4 converged with the step case, +2 when not bracketed; 7/8 first
// trial accepted; +10 when p was replaced by -g; -2..-6 stopped early,
// -12..-16 when the step is 0), work x0 (n doubles), OUT nfev. evalFlag
// non-zero passes mode 1 to evaluate, else 33.
void mlinesal_(int* n, double* x, double* f, double* g, double* p, double* stp, int* info, double* x0, int* nfev,
               int* evalFlag, void* data, AlignEvalFn evaluate, AlignMoveFn move, AlignSlopeFn slope);
