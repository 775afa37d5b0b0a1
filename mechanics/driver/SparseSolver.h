// Sparse symmetric solver of the minimizer's preconditioner: minimum-degree
// ordering and symmetric reordering (odrv_), symbolic factorization,
// modified (Gill-Murray) numeric factorization and solve (sdrvmd_).
//
// Conventions: every argument by address; arrays and indices 1-based.
// The matrix is the upper triangle in compressed rows: IA (N + 1), JA and A
// (one column and one value per entry), row i holding (i, j) with j >= i.
// Q M Q^T = U^T D U with Q the permutation of perm (perm(k) = old row
// placed k-th); U is kept with compressed subscripts and negated values.
//
// Work array: workLen doubles, also seen as integer slots (two per double).
// Integer slots used lie in 1..workLen:
//   odrv_  adjacency values  slots 1..adjMax, adjMax = (workLen - N) / 2
//          adjacency links   adjMax+1..2 adjMax
//          degree-list heads 2 adjMax+1..2 adjMax+N   (marks overlay the values)
//          reordering: row counters at workLen-N+1.., target positions
//          at workLen-N-IA(N+1)+2..
//   sdrvmd_ uSubStart 1..N, uRowStart N+1..2N+1, rowLink 2N+2..3N+1,
//          uSubs 3N+2.. (uSubsMax = workLen - 5N - 1), symbolic marks and
//          merge list at workLen-2N+1.. and workLen-N+1..;
//          rowNext N slots after the last subscript; doubles from
//          T = (rowNext start + N) / 2 + 1: tmp (N), dInv (N), uVals.
//
// Flags: 0 success; -r the pivot of row r (old numbering) was enlarged
// most; 2N+K duplicate entry in row K; 6N+K uSubs full at row K; 7N+1 uVals
// full; 9N+K adjacency full at row K; 10N+1 work array too small; 11N+1
// bad path; 12N+K (sdrvmd_ path 4) uVals will not fit, about K N more
// doubles needed.
#pragma once

// path 1 ordering, 2 ordering + reordering, 3 reordering by the given
// perm/invPerm, 4 and 5 as 2 and 3 with each row's diagonal first.
void odrv_(const int* N, int* IA, int* JA, double* A, int* perm, int* invPerm, const int* workLen, int* iwork,
           const int* path, int* flag);

// path 1 symbolic+numeric+solve, 2 numeric+solve, 3 solve, 4 symbolic
// (with the 12N+K room check), 5 symbolic+numeric, 6 numeric. iwork and
// rwork are the same array. b is not changed; z receives the solution.
void sdrvmd_(const int* N, const int* perm, const int* invPerm, const int* IA, const int* JA, const double* A,
             const double* b, double* z, const int* workLen, int* iwork, double* rwork, int* excess,
             const int* path, int* flag);

// Numeric factorization of A + shift I with plain positive pivots (the
// factors of the minimizer's shifted Newton step), after the symbolic
// factorization of sdrvmd_ (path 4) in the same work array; solve with
// sdrvmd_ path 3. Returns 0 when every pivot stays above 1e-10 times the
// largest diagonal entry (plus the shift); else the row (old numbering)
// where a pivot did not, with *badPivot its value (the factors are then
// not usable); -1 when the work array does not hold the factors.
int sparseShiftedFactor(int n, const int* perm, const int* invPerm, const int* IA, const int* JA, const double* A,
                        double shift, int workLen, double* work, double* badPivot);

// The parts, exposed for tests and for callers that manage storage.
void md_(const int* N, const int* IA, const int* JA, const int* adjMax, int* adjVal, int* adjLink, int* degHead,
         int* degPrev, int* degNext, int* mark, int* flag);
void sro_(const int* N, const int* invPerm, int* IA, int* JA, double* A, int* rowCount, int* target,
          const int* diagFirst);
void ssf_(const int* N, const int* perm, const int* invPerm, const int* IA, const int* JA, int* uSubStart,
          int* uSubs, int* uRowStart, const int* uSubsMax, int* mergeList, int* mark, int* rowLink, int* flag);
void snfmod_(const int* N, const int* perm, const int* invPerm, const int* IA, const int* JA, const double* A,
             double* dInv, const int* uSubStart, const int* uSubs, const int* uRowStart, double* uVals,
             const int* uValsMax, int* rowNext, int* rowLink, double* work, int* flag);
void sns_(const int* N, const int* perm, const double* dInv, const int* uSubStart, const int* uSubs,
          const int* uRowStart, const double* uVals, double* z, const double* b, double* tmp);
