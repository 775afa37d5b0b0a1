// The single-precision BLAS routines the kernels call, by their Fortran
// names (OpenBLAS or any reference BLAS provides them).
#pragma once

extern "C" {
void saxpy_(const int* n, const float* alpha, const float* x, const int* incx, float* y,
            const int* incy);
void sscal_(const int* n, const float* alpha, float* x, const int* incx);
void sgemm_(const char* transa, const char* transb, const int* m, const int* n, const int* k,
            const float* alpha, const float* a, const int* lda, const float* b, const int* ldb,
            const float* beta, float* c, const int* ldc, int transaLength, int transbLength);
// LAPACK: eigenvalues (ascending) and eigenvectors of a symmetric matrix,
// by QR iteration and by divide and conquer (about three times faster at
// 100 functions).
void dsyev_(const char* jobz, const char* uplo, const int* n, double* a, const int* lda, double* w,
            double* work, const int* lwork, int* info, int jobzLength, int uploLength);
void dsyevd_(const char* jobz, const char* uplo, const int* n, double* a, const int* lda, double* w,
             double* work, const int* lwork, int* iwork, const int* liwork, int* info, int jobzLength,
             int uploLength);
}
