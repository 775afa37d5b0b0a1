// The packed density matrix of a basis with p-only or spherical d shells
// carried over to the equivalent all-Cartesian basis (s, combined s+p and
// six-function d shells), which the shell-pair potential integrals need;
// and the two small dense products it uses.
#pragma once

#include "graphics/ArchiveMolecule.h"

// Dc = T^T D T, T block-diagonal per shell: identity for s, combined and
// Cartesian d shells; x, y, z of a p shell to components 2 ... 4 of the
// combined layout (s, x, y, z); the spherical d functions to xx ... yz by
// the matrix U of d_transform_matrix. Every element of Dc is written.
//   shellCount, shells IN
//   size            IN  n, functions of the basis numbering
//   pairIndex       IN  [n * n] packed positions (1-based), column-major
//   firstFunction   IN  [s] first basis function of each shell
//   density         IN  [n(n+1)/2] packed
//   cartesianSize   IN  c
//   cartesianIndex  IN  [c * c] packed positions of the Cartesian numbering
//   cartesianFirst  IN  [s] first Cartesian function of each shell
//   cartesianDensity OUT [c(c+1)/2] packed
void elpot_shell_pairs_b(const int* shellCount, const BasisShell* shells, const int* size,
                         const int* pairIndex, const int* firstFunction, const float* density,
                         const int* cartesianSize, const int* cartesianIndex,
                         const int* cartesianFirst, float* cartesianDensity);

// The 6 x 6 column-major matrix U: row r gives spherical d function r
// ((3zz - rr)/2, (xx - yy) sqrt(3)/2, xy, xz, yz; row 6 zero) in terms of
// the Cartesian functions xx, yy, zz, xy, xz, yz.
const float* d_transform_matrix();

// C = A B for column-major n x n matrices; C must not overlap A or B.
void square_matrix_product(const int* n, float* C, const float* A, const float* B);
// C = A^T B, blocked for large n; C must not overlap A or B.
void square_matrix_product_blocked(const int* n, float* C, const float* A, const float* B);
