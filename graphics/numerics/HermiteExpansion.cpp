// Tables of the McMurchie-Davidson expansion.
#include "graphics/numerics/HermiteExpansion.h"

#include <cstring>
#include <map>
#include <tuple>
#include <vector>

// Two tables are built once, on first use, and from then on only read: one numbers the (order,
// monomial) pairs of the pair polynomial, the other lists the nonzero coefficients of the Q_tuv,k
// against those numbers. slot_monomials evaluates the monomials in the same numbering, so a term's
// slot indexes its output directly. hermite_axis uses neither table and yields the E factors of
// one axis per call. Row 0 below only pads the array for its 1-based components.
const int kComponentPowers[11][3] = {{0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1},
                                     {2, 0, 0}, {0, 2, 0}, {0, 0, 2}, {1, 1, 0}, {1, 0, 1},
                                     {0, 1, 1}};

namespace {

struct SlotTable {
  unsigned char powers[kPairPolynomialSize][3];
  int first[kHermiteMaxOrder + 2];  // first slot of each order, then the total
  std::map<std::tuple<int, int, int, int>, int> slotOf;  // (order, a, b, c) -> slot
  SlotTable() {
    int slot = 0;
    for (int k = 0; k <= kHermiteMaxOrder; ++k) {
      first[k] = slot;
      // Q_tuv,k has degree 2k - (t+u+v) and t+u+v stops at 4, so degrees below 2k - 4 cannot occur
      // and get no slot. Order 3 thus holds degrees 3 and 2, 10 + 6 = 16 slots, and order 4 only
      // degree 4 with 15.
      const int lowest = 2 * k - kHermiteMaxOrder > 0 ? 2 * k - kHermiteMaxOrder : 0;
      for (int degree = k; degree >= lowest; --degree) {
        for (int a = degree; a >= 0; --a) {
          for (int b = degree - a; b >= 0; --b) {
            const int c = degree - a - b;
            powers[slot][0] = static_cast<unsigned char>(a);
            powers[slot][1] = static_cast<unsigned char>(b);
            powers[slot][2] = static_cast<unsigned char>(c);
            slotOf[{k, a, b, c}] = slot++;
          }
        }
      }
    }
    // The closing total lets slots_through_order(4) read first[5] = 46 without a special case.
    first[kHermiteMaxOrder + 1] = slot;
  }
};

const SlotTable& slot_table() {
  static const SlotTable table;
  return table;
}

// Q_tuv,k as a map (k, a, b, c) -> integer coefficient, by the recursion
// Q_(t+1)uv,k = t Q_(t-1)uv,(k-1) - dx Q_tuv,(k-1) (likewise along y and z).
using Poly = std::map<std::tuple<int, int, int, int>, double>;

// lower2 and lower1 have an index two and one lower along the axis; n is the new index minus one.
// Both contributions raise k by one, and lower1 also gains a power of d. From Q_000 = 1 follow
// Q_100 = -dx at order 1, and Q_200 = 1 at order 1 plus dx^2 at order 2.
Poly step(const Poly& lower2, const Poly& lower1, int n, int axis) {
  Poly out;
  for (const auto& [key, c] : lower2) {
    auto [k, a, b, z] = key;
    out[{k + 1, a, b, z}] += n * c;
  }
  for (const auto& [key, c] : lower1) {
    auto [k, a, b, z] = key;
    int p[3] = {a, b, z};
    ++p[axis];
    out[{k + 1, p[0], p[1], p[2]}] -= c;
  }
  return out;
}

struct TermTable {
  std::vector<HermiteTerm> terms;
  TermTable() {
    std::map<std::tuple<int, int, int>, Poly> q;
    q[{0, 0, 0}][{0, 0, 0, 0}] = 1.0;
    auto get = [&](int t, int u, int v) -> const Poly& {
      // An index of -1 finds no entry, and the empty polynomial then ends the recursion.
      static const Poly empty;
      auto it = q.find({t, u, v});
      return it == q.end() ? empty : it->second;
    };
    // Ascending totals ensure that both lower polynomials are complete before step reads them.
    for (int total = 1; total <= kHermiteMaxOrder; ++total) {
      for (int t = total; t >= 0; --t) {
        for (int u = total - t; u >= 0; --u) {
          const int v = total - t - u;
          if (t > 0) {
            q[{t, u, v}] = step(get(t - 2, u, v), get(t - 1, u, v), t - 1, 0);
          } else if (u > 0) {
            q[{t, u, v}] = step(get(t, u - 2, v), get(t, u - 1, v), u - 1, 1);
          } else {
            q[{t, u, v}] = step(get(t, u, v - 2), get(t, u, v - 1), v - 1, 2);
          }
        }
      }
    }
    const SlotTable& slots = slot_table();
    // The map iterates in ascending (t, u, v), which gives the grouping promised to callers.
    for (const auto& [tuv, poly] : q) {
      for (const auto& [key, c] : poly) {
        if (c == 0.0) continue;
        auto [k, a, b, z] = key;
        HermiteTerm term;
        term.t = static_cast<unsigned char>(std::get<0>(tuv));
        term.u = static_cast<unsigned char>(std::get<1>(tuv));
        term.v = static_cast<unsigned char>(std::get<2>(tuv));
        term.order = static_cast<unsigned char>(k);
        term.slot = static_cast<unsigned char>(slots.slotOf.at({k, a, b, z}));
        term.coefficient = static_cast<float>(c);
        terms.push_back(term);
      }
    }
  }
};

}  // namespace

int slots_through_order(int order) { return slot_table().first[order + 1]; }

const unsigned char* slot_powers(int slot) { return slot_table().powers[slot]; }

const HermiteTerm* hermite_terms(int* termCount) {
  static const TermTable table;
  *termCount = static_cast<int>(table.terms.size());
  return table.terms.data();
}

// Each entry needs t - 1, t and t + 1 of the row one power lower, so (0, j) is raised first and i
// from there. The memset matters: reads beyond a row's highest t must find zero. The seed of 1
// leaves K out of the factors. For i = j = 1 the results are pa pb + h, h (pa + pb) and h^2.
void hermite_axis(float pa, float pb, float h, HermiteAxis* axis) {
  std::memset(axis, 0, sizeof *axis);
  auto& e = axis->e;
  e[0][0][0] = 1.0f;
  // raise i on A: E_t^(i+1,j) = h E_(t-1) + PA E_t + (t+1) E_(t+1)
  for (int j = 0; j <= 2; ++j) {
    if (j > 0) {  // raise j on B from (0, j-1)
      for (int t = 0; t <= j; ++t) {
        e[0][j][t] = (t > 0 ? h * e[0][j - 1][t - 1] : 0.0f) + pb * e[0][j - 1][t] +
                     (t + 1 <= 4 ? (t + 1) * e[0][j - 1][t + 1] : 0.0f);
      }
    }
    for (int i = 1; i <= 2; ++i) {
      for (int t = 0; t <= i + j; ++t) {
        // At i = j = 2 and t = 4, the index t + 1 would leave the row, hence the guard.
        e[i][j][t] = (t > 0 ? h * e[i - 1][j][t - 1] : 0.0f) + pa * e[i - 1][j][t] +
                     (t + 1 <= 4 ? (t + 1) * e[i - 1][j][t + 1] : 0.0f);
      }
    }
  }
}

void slot_monomials(float dx, float dy, float dz, float* mono) {
  float px[5] = {1, dx, dx * dx, dx * dx * dx, dx * dx * dx * dx};
  float py[5] = {1, dy, dy * dy, dy * dy * dy, dy * dy * dy * dy};
  float pz[5] = {1, dz, dz * dz, dz * dz * dz, dz * dz * dz * dz};
  for (int s = 0; s < kPairPolynomialSize; ++s) {
    const unsigned char* e = slot_table().powers[s];
    mono[s] = px[e[0]] * py[e[1]] * pz[e[2]];
  }
}
