// Polarization potential at points.
//
// V is sized N x N per call. Each coupling is formed as c_t . (V c_o) with
// V c_o computed once per occupied orbital (two matrix products per point):
// the same sums as the double sum per pair, N^2 (occ + virt) work instead
// of N^2 occ virt.
#include "graphics/numerics/PolarizationKernel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "graphics/GraphicsMain.h"
#include "graphics/numerics/Blas.h"
#include "graphics/numerics/BoysTables.h"
#include "graphics/numerics/HermiteExpansion.h"
#include "graphics/numerics/ShellPairPotential.h"

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kSqrt3 = 1.7320508f;
constexpr float kElectronVoltsPerHartree = 27.212f;
constexpr int kRyspolCapacity = 200;

// Components (first, count) of a shell's primitives in the 10-component
// block, and the matrix taking them to the shell's basis functions:
// function f = sum_c T(c, f) component c.
struct ShellMap {
  int firstComponent, componentCount, functionCount;
  float t[6][6];  // [component - firstComponent][function]
};

ShellMap shell_map(const BasisShell& shell) {
  ShellMap m{};
  switch (shell.type) {
    case 0:
      m = {1, 1, 1, {}};
      m.t[0][0] = 1.0f;
      break;
    case 1:
      m = shell.variant == 0 ? ShellMap{1, 4, 4, {}} : ShellMap{2, 3, 3, {}};
      for (int k = 0; k < m.functionCount; ++k) m.t[k][k] = 1.0f;
      break;
    case 2:
      m = {5, 6, shell.variant == 0 ? 6 : 5, {}};
      if (shell.variant == 0) {  // xx, yy, zz, sqrt3 xy, sqrt3 xz, sqrt3 yz
        for (int k = 0; k < 6; ++k) m.t[k][k] = k < 3 ? 1.0f : kSqrt3;
      } else {  // (3zz - rr)/2, (xx - yy) sqrt3/2, sqrt3 xy, sqrt3 xz, sqrt3 yz
        m.t[0][0] = -0.5f;
        m.t[1][0] = -0.5f;
        m.t[2][0] = 1.0f;
        m.t[0][1] = 0.8660254f;
        m.t[1][1] = -0.8660254f;
        m.t[3][2] = kSqrt3;
        m.t[4][3] = kSqrt3;
        m.t[5][4] = kSqrt3;
      }
      break;
    default:  // refused by the archive reader; contributes nothing
      break;
  }
  return m;
}

inline float component_coefficient(const PrimitiveRow& row, int component) {
  return component >= 2 && component <= 4 ? row.p : row.s + row.d;
}

// The integrals of one primitive pair come in three stages. Stage 1: the
// one-dimensional Hermite expansion factors of the two primitives about P,
// per axis.
void polpot_pair_factors(const float* pa, const float* pb, float h, HermiteAxis axes[3]) {
  for (int i = 0; i < 3; ++i) hermite_axis(pa[i], pb[i], h, &axes[i]);
}

// Stage 2: for every component pair (c of a, r of b), the products of the
// factors across the three axes, one per Hermite index (t, u, v).
struct PairProducts {
  int count[6][6];
  unsigned char tuv[6][6][27][3];
  float e[6][6][27];
};

void polpot_pair_products(const HermiteAxis axes[3], const ShellMap& ma, const ShellMap& mb,
                          PairProducts* out) {
  for (int c = 0; c < ma.componentCount; ++c) {
    const int* la = kComponentPowers[ma.firstComponent + c];
    for (int r = 0; r < mb.componentCount; ++r) {
      const int* lb = kComponentPowers[mb.firstComponent + r];
      const float* e1 = axes[0].e[la[0]][lb[0]];
      const float* e2 = axes[1].e[la[1]][lb[1]];
      const float* e3 = axes[2].e[la[2]][lb[2]];
      int k = 0;
      for (int t = 0; t <= la[0] + lb[0]; ++t)
        for (int u = 0; u <= la[1] + lb[1]; ++u)
          for (int v = 0; v <= la[2] + lb[2]; ++v, ++k) {
            out->tuv[c][r][k][0] = static_cast<unsigned char>(t);
            out->tuv[c][r][k][1] = static_cast<unsigned char>(u);
            out->tuv[c][r][k][2] = static_cast<unsigned char>(v);
            out->e[c][r][k] = e1[t] * e2[u] * e3[v];
          }
      out->count[c][r] = k;
    }
  }
}

// Stage 3: R_tuv at d = C - P from F_0 ... F_top and 2p, then
// Acc(r, c) += g coef_a(c) coef_b(r) sum_tuv products R_tuv (g negative).
void polpot_pair_accumulate(const PairProducts& products, const ShellMap& ma, const ShellMap& mb,
                            float g, float twoP, const float* F, const float* d, int top,
                            const PrimitiveRow& rowA, const PrimitiveRow& rowB, float acc[6][6]) {
  int termCount;
  const HermiteTerm* terms = hermite_terms(&termCount);
  float mono[kPairPolynomialSize];
  slot_monomials(d[0], d[1], d[2], mono);
  float power[kHermiteMaxOrder + 1] = {1.0f};
  for (int k = 1; k <= kHermiteMaxOrder; ++k) power[k] = -power[k - 1] * twoP;
  float R[5][5][5];
  std::memset(R, 0, sizeof R);
  for (int i = 0; i < termCount; ++i) {
    const HermiteTerm& t = terms[i];
    if (t.t + t.u + t.v > top) continue;
    R[t.t][t.u][t.v] += t.coefficient * power[t.order] * F[t.order] * mono[t.slot];
  }
  for (int c = 0; c < ma.componentCount; ++c) {
    const float coefA = g * component_coefficient(rowA, ma.firstComponent + c);
    for (int r = 0; r < mb.componentCount; ++r) {
      float sum = 0.0f;
      for (int k = 0; k < products.count[c][r]; ++k) {
        const unsigned char* h = products.tuv[c][r][k];
        sum += products.e[c][r][k] * R[h[0]][h[1]][h[2]];
      }
      acc[r][c] += coefA * component_coefficient(rowB, mb.firstComponent + r) * sum;
    }
  }
}

// Acc(r, c): the potential-energy integrals of component c of shell A and
// component r of shell B at C, contracted over their primitive pairs.
void accumulate_shell_pair(const BasisShell& A, const BasisShell& B, const ShellMap& ma,
                           const ShellMap& mb, const float* ca, const float* cb, const float* C,
                           const float* exponents, const PrimitiveRow* rows, float acc[6][6]) {
  const float abx = ca[0] - cb[0], aby = ca[1] - cb[1], abz = ca[2] - cb[2];
  const float ab2 = abx * abx + aby * aby + abz * abz;
  const int top = std::min(A.type, 2) + std::min(B.type, 2);
  PairProducts products;
  for (int qa = A.firstPrimitive; qa < A.firstPrimitive + A.primitiveCount; ++qa) {
    const float alpha = exponents[qa - 1];
    for (int qb = B.firstPrimitive; qb < B.firstPrimitive + B.primitiveCount; ++qb) {
      const float beta = exponents[qb - 1];
      const float p = alpha + beta, w = 1.0f / p;
      const float g = -kTwoPi * w * std::exp(-(beta * (alpha * ab2)) * w);
      const float P[3] = {(alpha * ca[0] + beta * cb[0]) * w, (alpha * ca[1] + beta * cb[1]) * w,
                          (alpha * ca[2] + beta * cb[2]) * w};
      const float pa[3] = {P[0] - ca[0], P[1] - ca[1], P[2] - ca[2]};
      const float pb[3] = {P[0] - cb[0], P[1] - cb[1], P[2] - cb[2]};
      const float d[3] = {C[0] - P[0], C[1] - P[1], C[2] - P[2]};
      const float T = p * (d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
      float F[5];
      const int one = 1, unused = 0;
      RYSPOL(&T, F, &unused, &one);
      HermiteAxis axes[3];
      polpot_pair_factors(pa, pb, 0.5f * w, axes);
      polpot_pair_products(axes, ma, mb, &products);
      polpot_pair_accumulate(products, ma, mb, g, 2.0f * p, F, d, top, rows[qa - 1], rows[qb - 1],
                             acc);
    }
  }
}

}  // namespace

void polpot_boys_tables() {
  // once per run, and safe when potential threads meet here together
  static const bool built = [] {
    if (boys_value_table[0] == 0.0f) init_boys_tables();
    return true;
  }();
  (void)built;
}

void RYSPOL(const float* T, float* F, const int*, const int* count) {
  const int n = *count;
  if (n > kRyspolCapacity) {
    const int status = kGraphicsNoWorkspace;
    graphics_fatal_exit(&status, "***ERROR*** NN exceeds the array sizes in RYSPOL", 48);
  }
  for (int k = 0; k < n; ++k) {
    float* f = F + 5 * k;
    if (T[k] >= kBoysAsymptoticFrom) {
      const float r = 1.0f / T[k];
      f[0] = std::sqrt(0.7853982f * r);
      for (int m = 1; m < 5; ++m) f[m] = (static_cast<float>(m) - 0.5f) * r * f[m - 1];
      continue;
    }
    const double u = 40.0 * static_cast<double>(T[k]);
    const int k0 = static_cast<int>(u);
    const float t = static_cast<float>(u - k0);
    for (int m = 0; m < 5; ++m) {
      const float* v = boys_value_table + m * kBoysEntryCount;
      const float* d = boys_difference_table + m * kBoysEntryCount;
      const float* c = boys_curvature_table + m * kBoysEntryCount;
      f[m] = v[k0] + t * d[k0] - c[k0] * t * (t - 1.0f) * (t - 2.0f) +
             c[k0 + 1] * (t - 1.0f) * t * (t + 1.0f);
    }
  }
}

void polpot_kernel(const ArchiveMolecule* molecule, const float* coordinates,
                   const int* shellCount, const BasisShell* shells, const float* exponents,
                   const PrimitiveRow* rows, const int* firstFunction, const int* basisCount,
                   const float*, const int* nb, const float* x, const float* y, const float* z,
                   float* values, const int* pairRule, const int*, const float* orbitals,
                   const float* energies, const int* occupied) {
  const int n = *basisCount, occ = *occupied;
  const int last = std::min(n, molecule->orbitalCount);
  const int virt = last - occ;
  if (*nb < 1 || occ < 1 || virt < 1) return;
  polpot_boys_tables();
  const float energyScale = molecule->semiEmpiricalFamily == -1 ? 1.0f : 1.0f / kElectronVoltsPerHartree;
  std::vector<float> V(static_cast<size_t>(n) * n), VC(static_cast<size_t>(n) * occ),
      S(static_cast<size_t>(virt) * occ);
  std::vector<ShellMap> maps(*shellCount);
  for (int k = 0; k < *shellCount; ++k) maps[k] = shell_map(shells[k]);
  const float* occupiedColumns = orbitals;
  const float* virtualColumns = orbitals + static_cast<size_t>(occ) * n;

  for (int q = 0; q < *nb; ++q) {
    const float C[3] = {x[q], y[q], z[q]};
    for (int i = 0; i < *shellCount; ++i) {
      for (int j = 0; j <= i; ++j) {
        if (*pairRule != -1 && shells[i].atom != shells[j].atom) continue;
        const int a = shells[j].type < shells[i].type ? j : i, b = a == i ? j : i;
        const ShellMap& ma = maps[a];
        const ShellMap& mb = maps[b];
        if (ma.functionCount == 0 || mb.functionCount == 0) continue;
        float acc[6][6] = {};  // [component of b][component of a]
        accumulate_shell_pair(shells[a], shells[b], ma, mb, coordinates + 3 * (shells[a].atom - 1),
                              coordinates + 3 * (shells[b].atom - 1), C, exponents, rows, acc);
        // to basis functions: block(fb, fa) = sum Tb(r, fb) acc(r, c) Ta(c, fa)
        for (int fa = 0; fa < ma.functionCount; ++fa) {
          float column[6] = {};
          for (int r = 0; r < mb.componentCount; ++r)
            for (int c = 0; c < ma.componentCount; ++c) column[r] += acc[r][c] * ma.t[c][fa];
          for (int fb = 0; fb < mb.functionCount; ++fb) {
            float value = 0.0f;
            for (int r = 0; r < mb.componentCount; ++r) value += mb.t[r][fb] * column[r];
            const size_t ra = static_cast<size_t>(firstFunction[a] - 1 + fa);
            const size_t rb = static_cast<size_t>(firstFunction[b] - 1 + fb);
            V[ra * n + rb] = value;
            V[rb * n + ra] = value;
          }
        }
      }
    }
    // couplings S(t, o) = c_t^T V c_o
    const float one = 1.0f, zero = 0.0f;
    sgemm_("N", "N", &n, &occ, &n, &one, V.data(), &n, occupiedColumns, &n, &zero, VC.data(), &n,
           1, 1);
    sgemm_("T", "N", &virt, &occ, &n, &one, virtualColumns, &n, VC.data(), &n, &zero, S.data(),
           &virt, 1, 1);
    double energy = 0.0;
    for (int o = 0; o < occ; ++o) {
      const float eo = energies[o] * energyScale;
      for (int t = 0; t < virt; ++t) {
        const float et = energies[occ + t] * energyScale;
        if (!(eo != et)) continue;  // equal or unordered: skipped, never divided
        const double s = S[static_cast<size_t>(o) * virt + t];
        energy += s * s / (static_cast<double>(eo) - et);
      }
    }
    values[q] += static_cast<float>(2.0 * energy);
  }
}
