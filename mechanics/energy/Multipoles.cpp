/*
 * Expands point charges into solid-harmonic series and carries them up the tree of a SortGrid, so
 * that a distant cluster can act as one source. generateMultipoles builds leaf expansions with
 * fillM and gathers them into coarser nodes with M2M. M2L turns a multipole into a local expansion
 * about another centre, and L2P reads energy and gradient from such an expansion through
 * evalLocal. The operations share one coefficient table, built on first use. One harmonics
 * recurrence serves both plain doubles and Jet, which adds the gradient.
 */
#include "mechanics/energy/Multipoles.h"

#include "kx/KXOutput.h"
#include "mechanics/energy/SortGrid.h"

#include <cmath>
#include <complex>
#include <cstring>
#include <mutex>
#include <type_traits>

namespace {

using cplx = std::complex<double>;
constexpr double kCoulomb = 332.0716;
// The extent is the last slot used here, at index 11 + 72 = 83, so this one check covers the whole
// node layout.
static_assert(kNodeExtent < kOctNodeDoubles, "the node data hold the extent");

// One product of a multipole-to-local sum: output (l, m), the irregular
// factor (l + j, m - s) and the source factor (j, s), the last two at full
// index a(a + 1) + b, -a <= b <= a.
struct M2LTerm {
    // Bytes are enough: idx reaches 35 and full reaches 63 at order 7.
    uint8_t out, irregular, source;
};
constexpr int kFmaFull = (kFmaOrder + 1) * (kFmaOrder + 1);

struct Tables {
    double A[kFmaTerms], invA[kFmaTerms], N[kFmaTerms];
    // The size is exact: each l gives (l + 1)(8 - l)^2 products, and 64 + 98 + 108 + 100 + 80 + 54
    // + 28 + 8 = 540. A higher kFmaOrder needs a larger array.
    M2LTerm m2l[540];  // the products of order 7
    int m2lCount = 0;
};
Tables gTables;
std::once_flag gTablesOnce;

int idx(int l, int m) { return l * (l + 1) / 2 + m; }
int full(int l, int m) { return l * (l + 1) + m; }

// Must run only once, since it appends to m2l from the current m2lCount. Factorials go up to (2 *
// kFmaOrder)! because l + m reaches 14.
void buildTables() {
    double fact[2 * kFmaOrder + 1];
    fact[0] = 1.0;
    for (int k = 1; k <= 2 * kFmaOrder; ++k) fact[k] = fact[k - 1] * k;
    for (int l = 0; l <= kFmaOrder; ++l)
        for (int m = 0; m <= l; ++m) {
            // The sign belongs to A alone: A(1, 0) = -1 and A(1, 1) = 1/sqrt(2), while N is
            // positive throughout.
            const double a = ((l + m) % 2 ? -1.0 : 1.0) / std::sqrt(fact[l + m] * fact[l - m]);
            gTables.A[idx(l, m)] = a;
            gTables.invA[idx(l, m)] = 1.0 / a;
            gTables.N[idx(l, m)] = std::sqrt(fact[l - m] / fact[l + m]);
        }
    // The multipole-to-local products, listed once so that M2L is a flat
    // multiply-add over precomputed factors (orders kept while l + j <= 7).
    for (int l = 0; l <= kFmaOrder; ++l)
        for (int m = 0; m <= l; ++m)
            for (int j = 0; j <= kFmaOrder - l; ++j)
                for (int s = -j; s <= j; ++s) {
                    const int a = l + j, b = m - s;
                    if (b > a || b < -a) continue;
                    gTables.m2l[gTables.m2lCount++] = {static_cast<uint8_t>(idx(l, m)),
                                                       static_cast<uint8_t>(full(a, b)),
                                                       static_cast<uint8_t>(full(j, s))};
                }
}

const Tables& tables() {
    // call_once makes concurrent first callers wait until the tables are complete; afterwards they
    // are only read.
    std::call_once(gTablesOnce, buildTables);
    return gTables;
}

// A value with its gradient in x, y, z.
struct Jet {
    double v = 0.0, g[3] = {0.0, 0.0, 0.0};
};
Jet operator*(const Jet& a, const Jet& b) {
    Jet r;
    r.v = a.v * b.v;
    for (int k = 0; k < 3; ++k) r.g[k] = a.g[k] * b.v + a.v * b.g[k];
    return r;
}
Jet operator*(double s, const Jet& a) {
    Jet r;
    r.v = s * a.v;
    for (int k = 0; k < 3; ++k) r.g[k] = s * a.g[k];
    return r;
}
Jet operator+(const Jet& a, const Jet& b) {
    Jet r;
    r.v = a.v + b.v;
    for (int k = 0; k < 3; ++k) r.g[k] = a.g[k] + b.g[k];
    return r;
}
Jet operator-(const Jet& a, const Jet& b) { return a + (-1.0) * b; }

template <typename T>
T unit() {
    if constexpr (std::is_same_v<T, double>) {
        return 1.0;
    } else {
        // The gradient stays zero, as it must for a constant.
        T one;
        one.v = 1.0;
        return one;
    }
}

// Q(l, m) = r^l P(l, m)(cos theta) e^(-i m phi) as polynomials in x, y, z
// (real and imaginary parts), so no angle is ever formed:
//   Q(m, m) = -(2m-1) (x - i y) Q(m-1, m-1), Q(m+1, m) = (2m+1) z Q(m, m),
//   Q(l, m) = ((2l-1) z Q(l-1, m) - (l+m-1) r^2 Q(l-2, m)) / (l-m).
template <typename T>
void harmonics(const T& x, const T& y, const T& z, const T& r2, T* re, T* im) {
    re[0] = unit<T>();
    im[0] = T{};
    for (int m = 1; m <= kFmaOrder; ++m) {
        const T& pr = re[idx(m - 1, m - 1)];
        const T& pi = im[idx(m - 1, m - 1)];
        const double c = -(2.0 * m - 1.0);
        // (x - i y)(pr + i pi) = x pr + y pi + i (x pi - y pr)
        re[idx(m, m)] = c * (x * pr + y * pi);
        im[idx(m, m)] = c * (x * pi - y * pr);
    }
    for (int m = 0; m < kFmaOrder; ++m) {
        re[idx(m + 1, m)] = (2.0 * m + 1.0) * (z * re[idx(m, m)]);
        im[idx(m + 1, m)] = (2.0 * m + 1.0) * (z * im[idx(m, m)]);
        for (int l = m + 2; l <= kFmaOrder; ++l) {
            const double s = 1.0 / (l - m);
            re[idx(l, m)] = s * ((2.0 * l - 1.0) * (z * re[idx(l - 1, m)]) - (l + m - 1.0) * (r2 * re[idx(l - 2, m)]));
            im[idx(l, m)] = s * ((2.0 * l - 1.0) * (z * im[idx(l - 1, m)]) - (l + m - 1.0) * (r2 * im[idx(l - 2, m)]));
        }
    }
}

cplx coef(const double* C, int l, int m) {
    if (m >= 0) return {C[2 * idx(l, m)], C[2 * idx(l, m) + 1]};
    const cplx c{C[2 * idx(l, -m)], C[2 * idx(l, -m) + 1]};
    // For a negative odd m, m % 2 is -1, which still tests as true and selects the minus sign.
    return (m % 2 ? -1.0 : 1.0) * std::conj(c);
}

// A(l, -m) equals A(l, m): the two factorials swap places and the parity of l + m is unchanged.
double Aof(int l, int m) { return tables().A[idx(l, m < 0 ? -m : m)]; }

// The largest distance of a cell's atoms (of its groups when groupFirst is
// given, else its items as atoms), charged or not, from centre; -1 for an
// empty cell.
double leafExtent(const SortGrid& grid, int cell, const int32_t* groupFirst, const int32_t* groupLast,
                  const double* x, const double* centre) {
    // Starting below zero separates an empty cell from one whose only atom lies on the centre,
    // which gives 0.
    double r2 = -1.0;
    for (int item = grid.cellHead[cell]; item >= 0; item = grid.nextInCell[item]) {
        const int first = groupFirst != nullptr ? groupFirst[item] : item;
        const int last = groupFirst != nullptr ? groupLast[item] : item;
        for (int a = first; a <= last; ++a) {
            double d2 = 0.0;
            for (int m = 0; m < 3; ++m) d2 += (x[3 * a + m] - centre[m]) * (x[3 * a + m] - centre[m]);
            r2 = std::fmax(r2, d2);
        }
    }
    return r2 < 0.0 ? -1.0 : std::sqrt(r2);
}

}  // namespace

void setupFMA() { tables(); }

void fillM(double x, double y, double z, double* out) {
    const Tables& t = tables();
    double re[kFmaTerms], im[kFmaTerms];
    harmonics(x, y, z, x * x + y * y + z * z, re, im);
    for (int k = 0; k < kFmaTerms; ++k) {
        out[2 * k] = t.N[k] * re[k];
        out[2 * k + 1] = t.N[k] * im[k];
    }
}

void M2M(const double* M, double* out, const double* t) {
    if (t[0] == 0.0 && t[1] == 0.0 && t[2] == 0.0) {
        if (out != M) std::memmove(out, M, kFmaDoubles * sizeof(double));
        return;
    }
    // The sums go to a separate buffer because out may be M itself, as in generateMultipoles.
    // Order n draws only on orders j <= n, so moving a truncated expansion loses nothing further.
    double R[kFmaDoubles], result[kFmaDoubles];
    fillM(t[0], t[1], t[2], R);
    for (int n = 0; n <= kFmaOrder; ++n)
        for (int m = 0; m <= n; ++m) {
            cplx sum = 0.0;
            for (int j = 0; j <= n; ++j)
                for (int s = -j; s <= j; ++s) {
                    const int a = n - j, b = m - s;
                    // This does filter here: n = m = 1 with j = 1 and s = -1 asks for order b = 2
                    // at degree a = 0, which does not exist.
                    if (b > a || b < -a) continue;
                    const cplx Y = Aof(a, b) * coef(R, a, b);
                    const cplx S = (j % 2 ? -1.0 : 1.0) * Aof(j, s) * coef(M, j, s);
                    sum += Y * S;
                }
            // Together with the sign in S this gives (-1)^(n-j), which turns R(t) into R(-t). A
            // unit charge moved by t = (0, 0, 2) gets the (1, 0) coefficient -2, since it now lies
            // at z = -2 from the new centre.
            sum *= (n % 2 ? -1.0 : 1.0) / Aof(n, m);
            result[2 * idx(n, m)] = sum.real();
            result[2 * idx(n, m) + 1] = sum.imag();
        }
    std::memcpy(out, result, sizeof(result));
}

void M2L(const double* M, double* out, const double* t) {
    const double r2 = t[0] * t[0] + t[1] * t[1] + t[2] * t[2];
    // Written in the negative so that a NaN distance also ends here.
    if (!(r2 > 0.0)) {
        KX_printf("DEBUG: WARNING!! R=0 in M2L\n");
        std::memset(out, 0, kFmaDoubles * sizeof(double));
        return;
    }
    const Tables& tab = tables();
    double R[kFmaDoubles];
    fillM(t[0], t[1], t[2], R);
    // I(a, b) = R(a, b)(t) / (A(a, b) r^(2a+1)) and S(j, s) = (-1)^s A(j, s)
    // M(j, s) for every b and s, the negative orders from the positive ones
    // (C(l, -m) = (-1)^m conj C(l, m)).
    double Ire[kFmaFull], Iim[kFmaFull], Sre[kFmaFull], Sim[kFmaFull];
    const double invR2 = 1.0 / r2;
    // Starts at 1/r for a = 0 and gains a factor 1/r^2 at the end of each pass.
    double rInv = 1.0 / std::sqrt(r2);  // r^-(2a+1)
    for (int a = 0; a <= kFmaOrder; ++a) {
        for (int b = 0; b <= a; ++b) {
            const int k = idx(a, b);
            const double f = tab.invA[k] * rInv, sign = b % 2 ? -1.0 : 1.0;
            Ire[full(a, b)] = f * R[2 * k];
            Iim[full(a, b)] = f * R[2 * k + 1];
            Ire[full(a, -b)] = sign * f * R[2 * k];
            Iim[full(a, -b)] = -sign * f * R[2 * k + 1];
            const double g = tab.A[k];
            Sre[full(a, b)] = sign * g * M[2 * k];
            Sim[full(a, b)] = sign * g * M[2 * k + 1];
            // The (-1)^s of S and the (-1)^s of the conjugate symmetry cancel, so the negative
            // orders carry no sign. At b = 0 both writes hit the same slot, where the imaginary
            // part is zero for real charges.
            Sre[full(a, -b)] = g * M[2 * k];
            Sim[full(a, -b)] = -g * M[2 * k + 1];
        }
        rInv *= invR2;
    }
    double re[kFmaTerms] = {}, im[kFmaTerms] = {};
    for (int k = 0; k < tab.m2lCount; ++k) {
        const M2LTerm& p = tab.m2l[k];
        re[p.out] += Ire[p.irregular] * Sre[p.source] - Iim[p.irregular] * Sim[p.source];
        im[p.out] += Ire[p.irregular] * Sim[p.source] + Iim[p.irregular] * Sre[p.source];
    }
    // A unit charge with t = (0, 0, 2) gives L(0, 0) = 1/2 and L(1, 0) = -1/4, the start of 1/(2 +
    // z) = 1/2 - z/4 + ...
    for (int l = 0; l <= kFmaOrder; ++l)
        for (int m = 0; m <= l; ++m) {
            const int k = idx(l, m);
            const double f = (l % 2 ? -1.0 : 1.0) * tab.A[k];
            out[2 * k] = f * re[k];
            out[2 * k + 1] = f * im[k];
        }
}

double evalLocal(const double* L, const double* v, double* grad) {
    const Tables& t = tables();
    // Each coordinate is seeded with a unit gradient along its own axis, so the recurrence
    // delivers the derivatives of the harmonics with their values.
    Jet x, y, z;
    x.v = v[0];
    x.g[0] = 1.0;
    y.v = v[1];
    y.g[1] = 1.0;
    z.v = v[2];
    z.g[2] = 1.0;
    const Jet r2 = x * x + y * y + z * z;
    Jet re[kFmaTerms], im[kFmaTerms];
    harmonics(x, y, z, r2, re, im);
    // Phi = sum_l [L(l,0) R(l,0) + 2 Re sum_{m>0} L(l,m) conj R(l,m)].
    Jet phi;
    for (int l = 0; l <= kFmaOrder; ++l)
        for (int m = 0; m <= l; ++m) {
            const int k = idx(l, m);
            // Orders m and -m contribute conjugate terms, so the stored m > 0 term counts twice
            // and only its real part, Lre Rre + Lim Rim, is needed.
            const double w = (m == 0 ? 1.0 : 2.0) * t.N[k];
            phi = phi + (w * L[2 * k]) * re[k] + (w * L[2 * k + 1]) * im[k];
        }
    if (grad != nullptr)
        for (int k = 0; k < 3; ++k) grad[k] = phi.g[k];
    return phi.v;
}

void L2P(const int32_t* atoms, int count, const double* centre, const double* L, const double* x,
         const double* charges, double* energy, double* grad) {
    for (int k = 0; k < count; ++k) {
        const int a = atoms[k];
        const double q = charges[a];
        if (q == 0.0) continue;
        const double v[3] = {x[3 * a] - centre[0], x[3 * a + 1] - centre[1], x[3 * a + 2] - centre[2]};
        double g[3];
        const double phi = evalLocal(L, v, grad != nullptr ? g : nullptr);
        *energy += 0.5 * kCoulomb * q * phi;
        if (grad != nullptr)
            for (int m = 0; m < 3; ++m) grad[3 * a + m] += kCoulomb * q * g[m];
    }
}

void generateMultipoles(SortGrid* grid, int groupCount, const int32_t* groupFirst, const int32_t* groupLast,
                        const double* x, const double* charges) {
    if (grid->levelCount <= 0 || grid->levels == nullptr) return;
    SortGridLevel& leaves = grid->levels[grid->levelCount - 1];
    const bool groups = groupCount > 0 && groupFirst != nullptr && groupLast != nullptr;
    double R[kFmaDoubles];
    // Leaf node c and grid cell c are the same thing, so the index serves both.
    for (int c = 0; c < leaves.nodeCount && c < grid->cellCount; ++c) {
        double* d = leaves.nodes[c].data;
        // Clears slots 3 to 83 and keeps the node centre in 0 to 2, which must already be set.
        std::memset(d + kNodeExpansionCentre, 0, (kNodeExtent + 1 - kNodeExpansionCentre) * sizeof(double));
        double offset[3] = {0.0, 0.0, 0.0};
        for (int item = grid->cellHead[c]; item >= 0; item = grid->nextInCell[item]) {
            const int first = groups ? groupFirst[item] : item, last = groups ? groupLast[item] : item;
            for (int a = first; a <= last; ++a) {
                const double q = charges[a];
                if (q == 0.0) continue;
                const double v[3] = {x[3 * a] - d[0], x[3 * a + 1] - d[1], x[3 * a + 2] - d[2]};
                // Squaring keeps charges of opposite sign from cancelling in the centre. Charges
                // +1 at x = 0 and -1 at x = 2 weigh the same and give t = 1 along x, where
                // weighting by q would divide by zero.
                const double w = q * q + 2e-8;
                d[kNodeCharge] += q;
                d[kNodeWeight] += w;
                for (int m = 0; m < 3; ++m) {
                    d[kNodeDipole + m] += q * v[m];
                    offset[m] += w * v[m];
                }
                fillM(v[0], v[1], v[2], R);
                for (int k = 0; k < kFmaDoubles; ++k) d[kNodeExpansion + k] += q * R[k];
            }
        }
        // The weight is positive exactly when the cell holds a charged atom, as each one adds at
        // least 2e-8.
        if (d[kNodeWeight] > 0.0) {
            double t[3];
            for (int m = 0; m < 3; ++m) {
                t[m] = offset[m] / d[kNodeWeight];
                d[kNodeExpansionCentre + m] = d[m] + t[m];
                // The sum was taken about the node centre; moving the origin by t removes Q t,
                // which is nothing for a neutral cell.
                d[kNodeDipole + m] -= d[kNodeCharge] * t[m];
            }
            M2M(d + kNodeExpansion, d + kNodeExpansion, t);
        } else {
            for (int m = 0; m < 3; ++m) d[kNodeExpansionCentre + m] = d[m];
        }
        // Needs the final expansion centre, so it comes after both branches.
        d[kNodeExtent] = leafExtent(*grid, c, groups ? groupFirst : nullptr, groupLast, x, d + kNodeExpansionCentre);
    }
    double moved[kFmaDoubles];
    // Runs from fine to coarse because a node reads the finished data of its children.
    for (int l = grid->levelCount - 2; l >= 0; --l) {
        SortGridLevel& level = grid->levels[l];
        const SortGridLevel& fine = grid->levels[l + 1];
        for (int nIdx = 0; nIdx < level.nodeCount; ++nIdx) {
            OctNode& node = level.nodes[nIdx];
            double* d = node.data;
            std::memset(d + kNodeExpansionCentre, 0, (kNodeExtent + 1 - kNodeExpansionCentre) * sizeof(double));
            double wsum = 0.0, centre[3] = {0.0, 0.0, 0.0};
            for (int c = 0; c < 8; ++c) {
                if (node.child[c] < 0) continue;
                const double* cd = fine.nodes[node.child[c]].data;
                if (!(cd[kNodeWeight] > 0.0)) continue;
                // The weight comes from the child's net charge, not from its kNodeWeight, so a
                // neutral child hardly pulls the centre but still counts.
                const double w = cd[kNodeCharge] * cd[kNodeCharge] + 2e-8;
                wsum += w;
                for (int m = 0; m < 3; ++m) centre[m] += w * cd[kNodeExpansionCentre + m];
            }
            // One charged child already brings wsum to 2e-8, so the test is true only when there
            // is none. The centre must be settled before the next loop can form its shifts.
            for (int m = 0; m < 3; ++m) d[kNodeExpansionCentre + m] = wsum < 2e-9 ? d[m] : centre[m] / wsum;
            for (int c = 0; c < 8; ++c) {
                if (node.child[c] < 0) continue;
                const double* cd = fine.nodes[node.child[c]].data;
                if (!(cd[kNodeWeight] > 0.0)) continue;
                double t[3];
                for (int m = 0; m < 3; ++m) t[m] = d[kNodeExpansionCentre + m] - cd[kNodeExpansionCentre + m];
                d[kNodeWeight] += cd[kNodeWeight];
                d[kNodeCharge] += cd[kNodeCharge];
                for (int m = 0; m < 3; ++m) d[kNodeDipole + m] += cd[kNodeDipole + m] - cd[kNodeCharge] * t[m];
                M2M(cd + kNodeExpansion, moved, t);
                for (int k = 0; k < kFmaDoubles; ++k) d[kNodeExpansion + k] += moved[k];
            }
            // The extent covers uncharged atoms too (their van der Waals
            // partners must not be left to the expansion).
            d[kNodeExtent] = -1.0;
            for (int c = 0; c < 8; ++c) {
                if (node.child[c] < 0) continue;
                const double* cd = fine.nodes[node.child[c]].data;
                if (cd[kNodeExtent] < 0.0) continue;
                double t2 = 0.0;
                for (int m = 0; m < 3; ++m)
                    t2 += (d[kNodeExpansionCentre + m] - cd[kNodeExpansionCentre + m]) *
                          (d[kNodeExpansionCentre + m] - cd[kNodeExpansionCentre + m]);
                // By the triangle inequality this is an upper bound, not the exact radius: a child
                // centred 3 away with extent 2 gives 5.
                d[kNodeExtent] = std::fmax(d[kNodeExtent], std::sqrt(t2) + cd[kNodeExtent]);
            }
        }
    }
}
