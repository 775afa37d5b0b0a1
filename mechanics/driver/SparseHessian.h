// The sparse Hessian of the minimizer at three levels: the block map of
// atom pairs (formHessMap: ia, ja, pairClass, w, aA over hessBlocks), the
// scalar pattern handed to the sparse solver (calcPat: IA, JA, 1-based,
// upper triangle, diagonal first) and its values gathered from the blocks,
// the diagonal accumulators, the charge-group blocks and, under point
// symmetry, folded over the operations (copy2a).
#pragma once

struct MerckPars;

// Classifies the pairs of pcgPairs (1 bonded, 5 1-4, 4 touching, 6 near,
// 7 mid, 3 other) and lays out the map, growing it when nPcgPairs exceeds
// its capacity. 0, or 12 when growing fails.
int formHessMap(MerckPars* pars);
// Writes the scalar pattern for order *N (3n, or ni3 over the minimization
// variables) into IA/JA, at most pcgCap off-diagonal entries (later rows
// then hold only their diagonal). The second argument is not read.
void calcPat(int* N, double* ignored, double* A, int* IA, int* JA, MerckPars* pars);
// Fills A for the pattern calcPat wrote (IA null: nothing).
void copy2a(const int* IA, const int* JA, double* A, MerckPars* pars);
// Dumps of the map, the accumulators, the group blocks and the matrix.
void printSparseHessian(const int* IA, const int* JA, const double* A, MerckPars* pars);
void DumpPCGatomPairs(MerckPars* pars);
// Index of the group block of atoms (a, b), a < b, in a charge group of
// atoms s..t whose blocks start at start.
long long groupBlockIndex(int start, int s, int t, int a, int b);
// Number of charge-group slices of the diagonal stores: 5 in the grid
// modes, else 1.
int hessSlices(const MerckPars* pars);
