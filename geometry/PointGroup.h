// Point-group symmetry of a set of atoms: the search for the group and its
// standard orientation, the group's operations with the atom map, exact
// symmetrisation, the search for a larger nearby group, and group labels.
//
// Calling style of the engine's numerical routines: every argument by
// pointer, arrays column-major with 1-based meaning:
//   x[3*(a-1) + (i-1)]          coordinate i of atom a (x, y, z per atom)
//   R[3*(c-1) + (r-1)]          3 x 3 matrix, column c, row r
//   ieq[kSymMapStride*(a-1) + (k-1)]  atom onto which operation k carries atom a
//   ops[9*(k-1) + 3*(c-1) + (r-1)]  operation k
// Group codes are three upper-case characters, blank-padded ("CNV", "TD ").
//
// Thread safety: the working state of every routine is local to the call
// and the tolerance CSYMTHRSH is per thread, so the application's entry and
// the minimizer's thread may search at the same time.
#pragma once

#include "kx/MMNumDof.h"  // kMaxSymOps, kSymMapStride, mmnumdof_

// Highest axis order the search tries.
constexpr int kMaxSymAxisOrder = 20;
static_assert(kMaxSymOps >= 4 * kMaxSymAxisOrder && kMaxSymOps >= 120, "every operation list must fit");

// Current symmetry tolerance (relative), set by symaxs_ and eqatm_.
extern thread_local double CSYMTHRSH;

// ---- element tests and small vector helpers (search) ----
int match_(const double* a, const double* b);
int match3sym_(const double* a, const double* b, const double* t);
void center_(const int* n, const int* kinds, double* x, double* c);
void praxes_(const int* n, const int* kinds, const double* x, double* axes, int* ideg);
void jacobi_(const int* n, double* a, double* eig, double* v, const int* lda, const int* ldv, const int* mode);
void swap_(const int* i, const int* j, int* orders, double* axes);
void grotmat_(double* r, const double* angle, const double* u);
double dtprod_(const double* a, const double* b);
void normals_(double* c, const double* a, const double* b);
void nrmlze_(double* v, int* flag);
int ihcn_(const int* m, const double* axis, const int* n, const int* kinds, const double* x);
int ihs2n_(const int* m, const double* axis, const int* n, const int* kinds, const double* x);
int ihsig_(const double* normal, const int* n, const int* kinds, const double* x);
int ihinv_(const int* n, const int* kinds, const double* x);

// Status of the search routines when a coordinate is not a finite number
// (the system's parameter-error code): no group, output untouched.
constexpr int kSymmetryBadInput = -50;

// Room a label needs: "D20h" and its terminating zero, rounded up.
constexpr int kPointGroupLabelSize = 6;

// The search: group code and order, centred and oriented coordinates in
// xout, and the rotation ROT with xout = ROT (xin - centre). The group
// returned always holds: its full operation list (eqatm_) carries every atom
// onto a distinct atom of its kind within the tolerance. Returns 0, or
// kSymmetryBadInput (code blank, order 0, xout untouched).
int symaxs_(const int* n, const int* kinds, const double* xin, double* xout, double* rot, char* code,
             int* order, double* tol, const int* doSym, const int* doSym2, int codeLength = 3);

// ---- operations and equivalent atoms ----
// ieq holds kSymMapStride entries per atom; ops room for kMaxSymOps
// matrices, enough for every list (I_h, D_20h).
int symtry_(const int* n, const int* kinds, const double* xin, char* code, int* order, double* xout,
             double* rot, int* nops, int* ieq, double* ops, const double* tol, const int* doSym,
             const int* doSym2, int codeLength = 3);
int symtryq_(const int* n, const int* kinds, const double* xin, char* code, int* order, double* xout,
              double* rot, int* nops, int* ieq, double* ops, const double* tol, const int* doSym,
              const int* doSym2, int codeLength = 3);
void eqatm_(const char* code, const int* order, const int* n, const int* kinds, double* x, double* rot,
            int* nops, int* ieq, double* ops, const double* tol);
void chkatm_(int* nops, const double* m, const int* n, const int* kinds, const double* x, int* ieq, double* ops);
int chkop_(const int* nops, const int* n, const int* ieq);
void mult_(const double* a, const double* b, double* c);
void sqmply_(const int* m, double* c, const double* a, const double* b);
void dcopy_sf_(const int* k, const double* x, const int* incx, double* y, const int* incy);
void chkaxs_(const int* n, const int* nops, const int* kinds, double* x, double* rot, double* ops, const double* tol);
void tetra_(const int* n, const int* kinds, double* x, double* rot, int* nops, int* ieq, double* ops,
            const double* tol);
void rm2vec_(const double* m, double* axis, double* angle, double* scale);

// ---- symmetrising ----
void forcesym_(const int* n, const int* nuniq, const int* uniq, const int* nops, const int* ieq,
               const double* ops, double* x);
void tidysym_(const int* n, const int* nuniq, int* uniq, const int* nops, const int* ieq, const double* ops,
              int* work, double* x, const double* tol);
void fixcoords_(const int* n, double* x, const double* rot, const int* nops, double* ops, const char* code,
                const int* order, int* nuniq, int* ndof, const double* tol, const int* ieq, int* uniq,
                int* work, int* scratch, int codeLength = 3);
int symsearchf_(const int* n, const int* kinds, const double* xin, double* xs1, char* code1, int* order1,
                int* nops1, int* nuniq1, int* ndof1, double* xs2, char* code2, int* order2, int* nops2,
                int* nuniq2, int* ndof2, int* ieq, int* uniq, int* work, int* scratch, const double* tol0,
                const double* tolmax, int code1Length = 3, int code2Length = 3);
// The strict group (tolerance 1e-4) and a larger group the structure nearly
// has: code1 and code2 are label buffers of kPointGroupLabelSize bytes. The
// larger group is the one of most operations (a linear group above every
// finite one) that some tolerance step offers and that holds: symmetrising
// to it moves no atom beyond the step's tolerance (nor beyond 0.1, so the
// steps end at 0.4) and the result has it exactly, so a second call on xs2
// finds the same group and moves nothing. xs2 is the least-squares
// projection of the (centred) input onto that group, frame included.
// Returns 1 when a group of more operations than the strict one was found,
// 0 when not, kSymmetryBadInput (empty labels) for a coordinate that is not
// a finite number.
int symsearch_(int n, const int* kinds, const double* xin, char* code1, int* nops1, int* nuniq1, int* ndof1,
               double* xs2, char* code2, int* nops2, int* nuniq2, int* ndof2, double* dev1, double* dev2);

// ---- labels ----
// Rewrites a code in a buffer of at least kPointGroupLabelSize bytes into
// its label ("CNV", 2 -> "C2v"; "DNH", 20 -> "D20h").
int prettygroup_(char* code, int order);
