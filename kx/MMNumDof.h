// Internal degrees of freedom of a structure under its point group, and
// its symmetry-equivalent atom classes.
#pragma once

// Operation lists hold the 120 operations of I_h (and 4N for D_Nd and D_Nh
// with N up to 20); every per-atom image table uses this stride.
constexpr int kMaxSymOps = 120;
constexpr int kSymMapStride = kMaxSymOps;

// n atoms, m operations, the group code (three characters) and axis order
// N, the image table (kSymMapStride ints per atom: ieq[stride*(a-1)+(k-1)]
// is the 1-based image of atom a under operation k) and an n x n int work
// matrix. Out: ndof, nclass, repr[nclass] (1-based representatives) and
// ierr (0, or 15 for an uncounted group or an atom without an image).
void mmnumdof_(const int* n, const int* m, const char* code, const int* order, int* ndof, int* nclass,
               int* repr, const int* ieq, int* work, int* ierr, int codeLength = 3);
