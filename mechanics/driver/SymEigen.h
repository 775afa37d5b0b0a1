// Dense symmetric eigensolver of the minimization driver: all eigenvalues
// (ascending) and orthonormal eigenvectors of a real symmetric n x n
// matrix, by Householder tridiagonalization and shifted QR sweeps, with one
// scratch block per thread that only grows. Matrices are column-major
// (element (i, j) at (j - 1) n + i, 1-based); only the lower triangle of A
// is read; on return column k of A is the eigenvector of w(k).
#pragma once

// The scratch of the calling thread: 5 n + 10 doubles for order n.
struct CSSQEIG_SCRATCH {
    double* block;  // null until the first call
    int order;      // the largest order asked for so far
    int length;     // doubles in block
};
CSSQEIG_SCRATCH* ssqeigScratch();

// Makes a new scratch block for order n (the old one is released) and
// returns it; null when memory is exhausted.
double* ssqeig_ab0_(const int* n);
// Eigen-decomposition with the thread's scratch. Returns 0; -1 when the QR
// sweeps did not converge (a non-finite matrix included; A and w are then
// not usable); 12 when no scratch could be had.
int ssqeig_ab_(const int* n, double* A, double* w);
int ssqeig_ab1_(const int* n, double* A, double* w, double* scratch);
// The solver proper: d, e, e2 and v are scratch vectors of n, n + 1,
// n + 1 and n + 1 doubles.
int ssqeig_ab2_(const int* n, double* A, double* w, double* d, double* e, double* e2, double* v);
// The same through LAPACK dsyev on the same scratch. Returns dsyev's info.
int ssqeig2_(const int* n, double* A, double* w);
