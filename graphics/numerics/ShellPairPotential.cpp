// Shell-pair potential integrals by the McMurchie-Davidson expansion.
#include "graphics/numerics/ShellPairPotential.h"

#include <cmath>
#include <cstring>

#include "graphics/numerics/BoysTables.h"

namespace {

// Adds the potential of the electrons at a batch of points to values, one pair of shells at a
// time. For each pair elpot_shell_pairs copies the density elements into a block, and for each
// primitive pair elpot_shell_cases folds that block into polynomial coefficients. Then the Boys
// arguments of the points are filled, boys_aux_table turns them into F_m, and elpot_accumulate
// combines both. These steps must keep this order, because the scratch arrays are overwritten for
// each primitive pair; concurrent calls therefore need separate scratch and separate values.
constexpr float kTwoPi = 6.2831855f;
constexpr float kSqrt3 = 1.73205078f;
// Absolute limit on the prefactors, charge scale included. The density is not part of the test, so
// a large density element does not bring a skipped primitive pair back.
constexpr float kSkipProduct = 1e-6f;

// First component and count of a shell type in the Cartesian block.
struct ComponentRange {
  int first, count;
};
// Indexed by shell type 0, 1 or 2. Components count from 1: s is 1, p is 2 to 4, d is 5 to 10, so
// type 1 covers s and p together.
constexpr ComponentRange kComponents[3] = {{1, 1}, {1, 4}, {5, 6}};

// Components 8 to 10 are the mixed products xy, xz, yz, whose normalization differs from xx, yy,
// zz by sqrt3. A density element between two of them gets the factor twice, that is 3.
inline float angular_factor(int component) { return component >= 8 ? kSqrt3 : 1.0f; }
inline bool is_p_component(int component) { return component >= 2 && component <= 4; }

// Lower and higher shell types of a pair type.
void pair_types(int pairType, int* lower, int* higher) {
  // Entry 0 is filler because pair types count from 1; type 5 gives (1, 2), an sp shell with a d
  // shell.
  static const int kLower[7] = {0, 0, 0, 0, 1, 1, 2}, kHigher[7] = {0, 0, 1, 2, 1, 2, 2};
  if (pairType < 1 || pairType > 6) pairType = 1;
  *lower = kLower[pairType];
  *higher = kHigher[pairType];
}

}  // namespace

int shell_pair_type(int lowerType, int higherType) {
  // Rejects a pair in the wrong order as well as an unknown type, which keeps both table indices
  // within 0 to 2.
  if (lowerType < 0 || higherType > 2 || lowerType > higherType) return 0;
  static const int kType[3][3] = {{1, 2, 3}, {0, 4, 5}, {0, 0, 6}};
  return kType[lowerType][higherType];
}

void elpot_shell_cases(const float* products, const float* twoP, const float* h,
                       const float* pa, const float* pb, const int* pairType,
                       const float* block, float* polynomial) {
  int lower, higher;
  pair_types(*pairType, &lower, &higher);
  HermiteAxis ex, ey, ez;
  // The axis factors depend only on the primitive pair, so they are formed once and shared by all
  // component pairs below.
  hermite_axis(pa[0], pb[0], *h, &ex);
  hermite_axis(pa[1], pb[1], *h, &ey);
  hermite_axis(pa[2], pb[2], *h, &ez);
  // Hermite density: H_tuv = sum_ab w(a,b) block(a,b) E_t E_u E_v
  float hermite[5][5][5];
  // The loops below add into this array, so it must start at zero. Two d components reach index 2
  // + 2 = 4 on one axis, hence five entries each way.
  std::memset(hermite, 0, sizeof hermite);
  const ComponentRange ra = kComponents[lower], rb = kComponents[higher];
  for (int b = rb.first; b < rb.first + rb.count; ++b) {
    for (int a = ra.first; a < ra.first + ra.count; ++a) {
      // Picks the prefactor by kind: p in a adds 2, p in b adds 1. For a = 3 and b = 5 the index
      // is 2, which is g pA sdB.
      const int product = (is_p_component(a) ? 2 : 0) + (is_p_component(b) ? 1 : 0);
      const float w = products[product] * block[(b - 1) * 10 + (a - 1)];
      if (w == 0.0f) continue;
      const int* la = kComponentPowers[a];
      const int* lb = kComponentPowers[b];
      const float* e1 = ex.e[la[0]][lb[0]];
      const float* e2 = ey.e[la[1]][lb[1]];
      const float* e3 = ez.e[la[2]][lb[2]];
      for (int t = 0; t <= la[0] + lb[0]; ++t) {
        for (int u = 0; u <= la[1] + lb[1]; ++u) {
          const float wtu = w * e1[t] * e2[u];
          for (int v = 0; v <= la[2] + lb[2]; ++v) hermite[t][u][v] += wtu * e3[v];
        }
      }
    }
  }
  float power[kHermiteMaxOrder + 1] = {1.0f};
  // power[k] is (-2p)^k; with 2p = 3 the entries run 1, -3, 9.
  for (int k = 1; k <= kHermiteMaxOrder; ++k) power[k] = -power[k - 1] * *twoP;
  std::memset(polynomial, 0, sizeof(float) * kPairPolynomialSize);
  int termCount;
  const HermiteTerm* terms = hermite_terms(&termCount);
  for (int i = 0; i < termCount; ++i) {
    const HermiteTerm& term = terms[i];
    const float hv = hermite[term.t][term.u][term.v];
    // Several terms can share a slot, hence the sum into a cleared array. Indices beyond the
    // pair's angular momentum stay zero in hermite and add nothing.
    if (hv != 0.0f) polynomial[term.slot] += term.coefficient * power[term.order] * hv;
  }
}

void elpot_accumulate(const int* pairType, const int* nb, const float* x, const float* y,
                      const float* z, float* values, const float* boys, const float* Px,
                      const float* Py, const float* Pz, const float* c) {
  // top bounds the orders read below; the pointers to higher orders are formed but not followed.
  const int n = *nb, top = boys_max_order(*pairType);
  const float* f0 = boys;
  const float* f1 = boys + n;
  const float* f2 = boys + 2 * n;
  const float* f3 = boys + 3 * n;
  const float* f4 = boys + 4 * n;
  for (int q = 0; q < n; ++q) {
    // Slots are grouped by Boys order: 0 for F_0, 1 to 4 for F_1, 5 to 14 for F_2, 15 to 30 for
    // F_3 and 31 to 45 for F_4, 46 in all. This numbering must agree with the slots of
    // hermite_terms.
    float sum = f0[q] * c[0];
    if (top >= 1) {
      const float dx = x[q] - *Px, dy = y[q] - *Py, dz = z[q] - *Pz;
      sum += f1[q] * (c[1] * dx + c[2] * dy + c[3] * dz + c[4]);
      if (top >= 2) {
        const float xx = dx * dx, xy = dx * dy, xz = dx * dz, yy = dy * dy, yz = dy * dz,
                    zz = dz * dz;
        sum += f2[q] * (c[5] * xx + c[6] * xy + c[7] * xz + c[8] * yy + c[9] * yz + c[10] * zz +
                        c[11] * dx + c[12] * dy + c[13] * dz + c[14]);
        if (top >= 3) {
          sum += f3[q] * (dx * (c[15] * xx + c[16] * xy + c[17] * xz + c[18] * yy + c[19] * yz +
                                c[20] * zz) +
                          dy * (c[21] * yy + c[22] * yz + c[23] * zz) + c[24] * zz * dz +
                          c[25] * xx + c[26] * xy + c[27] * xz + c[28] * yy + c[29] * yz +
                          c[30] * zz);
          if (top >= 4) {
            sum += f4[q] * (xx * (c[31] * xx + c[32] * xy + c[33] * xz + c[34] * yy +
                                  c[35] * yz + c[36] * zz) +
                            xy * (c[37] * yy + c[38] * yz + c[39] * zz) + c[40] * xz * zz +
                            yy * (c[41] * yy + c[42] * yz + c[43] * zz) + c[44] * yz * zz +
                            c[45] * zz * zz);
          }
        }
      }
    }
    values[q] += sum;
  }
}

void elpot_shell_pairs(const float* coordinates, const int* shellCount, const BasisShell* shells,
                       const float* exponents, const PrimitiveRow* rows,
                       const int* firstFunction, const int* size, const int* pairIndex,
                       const float* density, const float* scale, const int* nb, const float* x,
                       const float* y, const float* z, float* values, float* arguments,
                       float* boys, float* lookup, const int* pairRule) {
  const int n = *nb, nf = *size;
  if (n < 1) return;
  float block[100], polynomial[kPairPolynomialSize];
  for (int I = 1; I <= *shellCount; ++I) {
    for (int J = 1; J <= I; ++J) {
      const BasisShell& si = shells[I - 1];
      const BasisShell& sj = shells[J - 1];
      if (*pairRule != -1 && si.atom != sj.atom) continue;
      const bool swap = sj.type < si.type;
      const int ia = swap ? J : I, ib = swap ? I : J;
      const BasisShell& A = shells[ia - 1];
      const BasisShell& B = shells[ib - 1];
      int pairType = shell_pair_type(A.type, B.type);
      // Must come before the kComponents lookups, which have no entry for a type above 2.
      if (pairType == 0) continue;  // no Cartesian components (f shells are refused earlier)
      const ComponentRange ra = kComponents[A.type], rb = kComponents[B.type];
      // Offsets chosen so that base + component is the function number. A d shell starting at
      // function 12 has base 7, and components 5 to 10 give 12 to 17.
      const int baseA = firstFunction[ia - 1] - ra.first, baseB = firstFunction[ib - 1] - rb.first;
      // Each pair of different shells is visited once and stands for both orders. A shell paired
      // with itself already has both orders in its square block.
      const float twice = I == J ? 1.0f : 2.0f;
      for (int b = rb.first; b < rb.first + rb.count; ++b) {
        for (int a = ra.first; a < ra.first + ra.count; ++a) {
          const int fa = baseA + a, fb = baseB + b;
          const int position = pairIndex[static_cast<size_t>(fb - 1) * nf + (fa - 1)];
          block[(b - 1) * 10 + (a - 1)] =
              twice * density[position - 1] * angular_factor(a) * angular_factor(b);
        }
      }
      const float* ca = coordinates + 3 * (A.atom - 1);
      const float* cb = coordinates + 3 * (B.atom - 1);
      const float abx = ca[0] - cb[0], aby = ca[1] - cb[1], abz = ca[2] - cb[2];
      const float ab2 = abx * abx + aby * aby + abz * abz;
      for (int qa = A.firstPrimitive; qa < A.firstPrimitive + A.primitiveCount; ++qa) {
        const float alpha = exponents[qa - 1];
        const PrimitiveRow& rowA = rows[qa - 1];
        const float sdA = rowA.s + rowA.d, pA = rowA.p;
        for (int qb = B.firstPrimitive; qb < B.firstPrimitive + B.primitiveCount; ++qb) {
          const float beta = exponents[qb - 1];
          const PrimitiveRow& rowB = rows[qb - 1];
          const float p = alpha + beta, inverse = 1.0f / p;
          // Gaussian product prefactor, negative for electrons. With alpha = beta = 1, ab2 = 2 and
          // scale 1 it is -3.1416 * exp(-1), about -1.156.
          const float g = -*scale * kTwoPi * inverse * std::exp(-alpha * beta * ab2 * inverse);
          const float sdB = rowB.s + rowB.d, pB = rowB.p;
          const float products[4] = {g * sdA * sdB, g * sdA * pB, g * pA * sdB, g * pA * pB};
          if (std::fabs(products[0]) <= kSkipProduct && std::fabs(products[1]) <= kSkipProduct &&
              std::fabs(products[2]) <= kSkipProduct && std::fabs(products[3]) <= kSkipProduct) {
            continue;
          }
          const float P[3] = {(alpha * ca[0] + beta * cb[0]) * inverse,
                              (alpha * ca[1] + beta * cb[1]) * inverse,
                              (alpha * ca[2] + beta * cb[2]) * inverse};
          const float pa[3] = {P[0] - ca[0], P[1] - ca[1], P[2] - ca[2]};
          const float pb[3] = {P[0] - cb[0], P[1] - cb[1], P[2] - cb[2]};
          const float twoP = 2.0f * p, h = 0.5f * inverse;
          elpot_shell_cases(products, &twoP, &h, pa, pb, &pairType, block, polynomial);
          for (int q = 0; q < n; ++q) {
            const float dx = x[q] - P[0], dy = y[q] - P[1], dz = z[q] - P[2];
            arguments[q] = p * (dx * dx + dy * dy + dz * dz);
          }
          // The arguments depend on p and P, so F_m must be rebuilt for each primitive pair before
          // accumulating.
          boys_aux_table(arguments, boys, &pairType, nb, lookup);
          elpot_accumulate(&pairType, nb, x, y, z, values, boys, &P[0], &P[1], &P[2], polynomial);
        }
      }
    }
  }
}
