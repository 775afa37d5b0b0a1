// The McMurchie-Davidson expansion of the nuclear-attraction integrals of
// two Cartesian Gaussian primitives at a point C, shared by the
// electrostatic and the polarization potential.
//
// The integral of (x-Ax)^i.. exp(-a|r-A|^2) (x-Bx)^j.. exp(-b|r-B|^2) with
// 1/|r - C| is (2 pi / p) K sum_tuv E_t^(ix,jx) E_u^(iy,jy) E_v^(iz,jz) R_tuv,
// p = a + b, K = exp(-a b |A-B|^2 / p), and
//   R_tuv = sum_k (-2p)^k F_k(p |C-P|^2) Q_tuv,k(d),  d = C - P,
// where Q_tuv,k is a polynomial with integer coefficients in d of degree
// 2k - (t+u+v), fixed once for all (see hermite_terms).
#pragma once

constexpr int kHermiteMaxOrder = 4;      // t + u + v <= 4 (d with d)
constexpr int kPairPolynomialSize = 46;  // F_0 ... F_4 times monomials of d

// Cartesian components of a shell-pair block: 1 s; 2-4 x, y, z;
// 5-10 xx, yy, zz, xy, xz, yz. Exponents of component c (1-based).
extern const int kComponentPowers[11][3];

// E_t^(i,j) for i, j <= 2 and t <= 4 along one axis: pa = P - A, pb = P - B
// along that axis, h = 1 / (2p).
struct HermiteAxis {
  float e[3][3][5];
};
void hermite_axis(float pa, float pb, float h, HermiteAxis* axis);

// One term of the table: Q_tuv,k contributes coefficient * d^monomial at
// position `slot` of the pair polynomial (the position fixes k and the
// monomial: order k holds the monomials of degree k down to max(0, 2k-4),
// each degree in the order x^a y^b z^c with a, then b, descending).
struct HermiteTerm {
  unsigned char t, u, v, order, slot;
  float coefficient;
};
// All terms with t + u + v <= 4, grouped by (t, u, v); termCount set.
const HermiteTerm* hermite_terms(int* termCount);

// Exponents (a, b, c) of the monomial at a slot of the pair polynomial.
const unsigned char* slot_powers(int slot);
// Slots of orders 0 ... k: 1, 5, 15, 31, 46.
int slots_through_order(int order);

// Monomials d^(a,b,c) of degree <= 4 at each slot: mono[slot].
void slot_monomials(float dx, float dy, float dz, float* mono);
