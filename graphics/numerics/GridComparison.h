// Comparisons of two grids of the same shape, point by point: the local
// correlation over each point's 3 x 3 x 3 neighbourhood and the Petke
// similarity. The result array must not overlap the operands.
#pragma once

// r = Pearson correlation of the pairs (a, b) over the box of neighbours of
// every point (clipped at the grid's faces; -1 where either grid is constant
// over the box). Grids nx x ny x nz, x fastest.
void local_correlation_kernel(const int* nx, const int* ny, const int* nz, const float* a,
                              const float* b, float* r);

// The same measure on one face plane: faceAxis 1, 2, 3 (x, y, z) normal to
// the plane, faceIndex its 1-based index along that axis; any other axis
// writes nothing.
void local_correlation_sums(const int* nx, const int* ny, const int* nz, const float* a,
                            const float* b, float* r, const int* faceAxis, const int* faceIndex);

// r[t] = a[t] b[t] / max(a[t]^2, b[t]^2) for the n values (0/0 stays the
// quiet NaN the engine reads as no value).
void petke_similarity_kernel(const int* n, const float* a, const float* b, float* r);
