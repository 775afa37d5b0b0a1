// Fast multipole operations for the Coulomb kernel in complex solid
// harmonics up to order 7. An expansion holds the 36 coefficients C(l, m),
// 0 <= m <= l <= 7, as 72 doubles (real, imaginary) at complex index
// l(l+1)/2 + m; C(l, -m) = (-1)^m conj C(l, m).
//
// Regular solid harmonics R(l, m)(v) = r^l N(l, m) P(l, m)(cos theta)
// e^(-i m phi) with N = sqrt((l-m)!/(l+m)!) and the Condon-Shortley phase.
// A multipole expansion of charges q_k at v_k is sum q_k R(l, m)(v_k); a
// local expansion L about c gives the potential at c + v as
// Phi(v) = sum L(l, m) conj R(l, m)(v) over l and -l <= m <= l.
//
// Tree nodes of a SortGrid carry, after the node centre in data[0..2]:
// the expansion centre, the charge-weight sum, the total charge, the dipole,
// the expansion and its extent, the largest distance of the node's atoms
// (charged or not) from the expansion centre, -1 without atoms (kNode*
// offsets below).
#pragma once

#include <cstdint>

struct SortGrid;

constexpr int kFmaOrder = 7;
constexpr int kFmaTerms = 36;
constexpr int kFmaDoubles = 72;

constexpr int kNodeExpansionCentre = 3;
constexpr int kNodeWeight = 6;
constexpr int kNodeCharge = 7;
constexpr int kNodeDipole = 8;
constexpr int kNodeExpansion = 11;
constexpr int kNodeExtent = kNodeExpansion + kFmaDoubles;

// Fills the coefficient tables (A(l, m), 1/A, N(l, m), order starts).
// Idempotent; the operations below call it themselves when needed.
void setupFMA();
// out = R(l, m)(x, y, z), 72 doubles.
void fillM(double x, double y, double z, double* out);
// out = M translated from its centre to centre + t (t = new - old).
void M2M(const double* M, double* out, const double* t);
// out = the local expansion about source + t of the multipole M about the
// source; coincident centres print a warning and give 0.
void M2L(const double* M, double* out, const double* t);
// Phi(v) of a local expansion and, when grad is given, its gradient.
double evalLocal(const double* L, const double* v, double* grad);
// Multipole expansions of every node: leaves (cells) from the atoms of
// their items (charge groups first..last when groupCount > 0, else atoms),
// coarser nodes by M2M of their children.
void generateMultipoles(SortGrid* grid, int groupCount, const int32_t* groupFirst, const int32_t* groupLast,
                        const double* x, const double* charges);
// Adds 0.5 * 332.0716 q Phi to energy for the charges of the atoms given
// (each far pair is seen from both of its cells) and, when grad is given,
// 332.0716 q grad Phi to their gradients.
void L2P(const int32_t* atoms, int count, const double* centre, const double* L, const double* x,
         const double* charges, double* energy, double* grad);
