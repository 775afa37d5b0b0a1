// The potential of the electrons of a Gaussian-shell wave function at a
// batch of points, analytically, one shell pair at a time: every primitive
// pair's contribution is a polynomial in d = C - P times Boys functions
// F_m(p |C - P|^2), whose coefficients (already contracted with the pair's
// density block) are formed once per primitive pair and then applied to all
// points of the batch.
//
// Works in the Cartesian numbering: shell types 0 s, 1 combined s+p,
// 2 six-function d (a p-only or spherical-d basis is first converted by
// elpot_shell_pairs_b).
#pragma once

#include "graphics/ArchiveMolecule.h"
#include "graphics/numerics/HermiteExpansion.h"

// Pair type by the lower and the higher shell type: s-s 1, s-sp 2, s-d 3,
// sp-sp 4, sp-d 5, d-d 6; 0 for a pair with any other type.
int shell_pair_type(int lowerType, int higherType);

// values[q] += -scale sum_{mu,nu} D(mu,nu) (mu nu | 1/|r - C_q|) for the nb
// points of one batch (hartree per unit charge).
//   coordinates    IN  [3 * atoms] bohr
//   shellCount     IN  s
//   shells, exponents, rows IN  the basis (pure is not read)
//   firstFunction  IN  [s] first function of each shell in the numbering of D
//   size           IN  nf, functions of that numbering
//   pairIndex      IN  [nf * nf] packed position (1-based) of (i, j), column-major
//   density        IN  [nf(nf+1)/2] packed lower triangle by rows
//   scale          IN  charge scale
//   nb             IN  points of the batch, 0 ... 128
//   x, y, z        IN  [nb]
//   values         IN/OUT [nb] added to
//   arguments      OUT [129] scratch: p |C - P|^2 per point
//   boys           OUT [641] scratch: F_m per order and point
//   lookup         OUT [897] scratch of boys_aux_table
//   pairRule       IN  -1 every shell pair; otherwise only pairs on one atom
void elpot_shell_pairs(const float* coordinates, const int* shellCount, const BasisShell* shells,
                       const float* exponents, const PrimitiveRow* rows,
                       const int* firstFunction, const int* size, const int* pairIndex,
                       const float* density, const float* scale, const int* nb, const float* x,
                       const float* y, const float* z, float* values, float* arguments,
                       float* boys, float* lookup, const int* pairRule);

// The pair polynomial of one primitive pair: entry (m, monomial) is the
// coefficient of F_m d^monomial (layout of HermiteExpansion.h).
//   products   IN  [4] g sdA sdB, g sdA pB, g pA sdB, g pA pB (g = -scale 2 pi K / p)
//   twoP       IN  2p
//   h          IN  1 / (2p)
//   pa, pb     IN  [3] P - A and P - B
//   pairType   IN  1 ... 6 (anything else counts as 1)
//   block      IN  [10 x 10] density block, element (a, b) at (b - 1) * 10 + a - 1,
//                  a a component of the lower-type shell, b of the other
//   polynomial OUT [46]
void elpot_shell_cases(const float* products, const float* twoP, const float* h,
                       const float* pa, const float* pb, const int* pairType,
                       const float* block, float* polynomial);

// values[q] += sum_{m <= mmax} F_m(T_q) P_m(d_q), d_q = (x_q - Px, y_q - Py,
// z_q - Pz), F_m(T_q) at boys[m * nb + q].
void elpot_accumulate(const int* pairType, const int* nb, const float* x, const float* y,
                      const float* z, float* values, const float* boys, const float* Px,
                      const float* Py, const float* Pz, const float* polynomial);
