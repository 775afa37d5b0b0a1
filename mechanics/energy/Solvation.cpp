#include "mechanics/energy/Solvation.h"

#include "mechanics/forcefield/BondTableRows.h"
#include "mechanics/forcefield/MerckPars.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr double kFourPi = 12.566370614359172;
constexpr double kBondedWeight = 0.8875;
constexpr double kSecondWeight = 0.3516;

// Atoms with a radius sorted into cubic cells no smaller than the widest
// overlap distance, so every overlapping pair lies in neighbouring cells.
class Cells {
public:
    Cells(const double* x, const double* params, int n, double edge) : edge_(edge) {
        double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
        for (int a = 0; a < n; ++a) {
            if (!(params[kSolvParamStride * a] > 0.0)) continue;
            for (int m = 0; m < 3; ++m) {
                lo[m] = std::min(lo[m], x[3 * a + m]);
                hi[m] = std::max(hi[m], x[3 * a + m]);
            }
        }
        for (int m = 0; m < 3; ++m) {
            origin_[m] = lo[m];
            count_[m] = hi[m] >= lo[m] ? std::min(1024, static_cast<int>((hi[m] - lo[m]) / edge_) + 1) : 1;
        }
        const size_t cells = static_cast<size_t>(count_[0]) * count_[1] * count_[2];
        start_.assign(cells + 1, 0);
        std::vector<int> cellOf(n, -1);
        for (int a = 0; a < n; ++a) {
            if (!(params[kSolvParamStride * a] > 0.0)) continue;
            cellOf[a] = cellIndex(x + 3 * a);
            ++start_[cellOf[a] + 1];
        }
        for (size_t c = 0; c < cells; ++c) start_[c + 1] += start_[c];
        items_.resize(start_[cells]);
        std::vector<int> fill(start_.begin(), start_.end() - 1);
        for (int a = 0; a < n; ++a)
            if (cellOf[a] >= 0) items_[fill[cellOf[a]]++] = a;
    }

    // Calls visit(j) for every atom of the cells around position p.
    template <typename F>
    void around(const double* p, F&& visit) const {
        int c[3];
        for (int m = 0; m < 3; ++m) c[m] = axisCell(p[m], m);
        for (int i = std::max(c[0] - 1, 0); i <= std::min(c[0] + 1, count_[0] - 1); ++i)
            for (int j = std::max(c[1] - 1, 0); j <= std::min(c[1] + 1, count_[1] - 1); ++j)
                for (int k = std::max(c[2] - 1, 0); k <= std::min(c[2] + 1, count_[2] - 1); ++k) {
                    const size_t cell = (static_cast<size_t>(k) * count_[1] + j) * count_[0] + i;
                    for (int t = start_[cell]; t < start_[cell + 1]; ++t) visit(items_[t]);
                }
    }

private:
    int axisCell(double v, int m) const {
        const double s = (v - origin_[m]) / edge_;
        if (!(s > 0.0)) return 0;
        return std::min(static_cast<int>(s), count_[m] - 1);
    }
    int cellIndex(const double* p) const {
        return (axisCell(p[2], 2) * count_[1] + axisCell(p[1], 1)) * count_[0] + axisCell(p[0], 0);
    }

    double edge_;
    double origin_[3];
    int count_[3];
    std::vector<int> start_, items_;
};

// One shielding neighbour of a centre: its factor f = 1 - kappa b and
// -kappa db/dr.
struct Shield {
    int j;
    double d[3];
    double r, f, df;
};

}  // namespace

double Hassel_b(double Ri, double Rj, double Rs, const double* xi, const double* xj, double* geom, double* b,
                double* db, double* d2b) {
    double r2 = 0.0;
    for (int m = 0; m < 3; ++m) {
        geom[m] = xi[m] - xj[m];
        r2 += geom[m] * geom[m];
    }
    const double r = std::sqrt(r2);
    geom[3] = r;
    geom[4] = r > 0.0 ? 1.0 / r : 0.0;
    *b = *db = *d2b = 0.0;
    const double g = Ri + Rj + 2.0 * Rs;
    if (r > 0.0 && r < g) {
        const double a = M_PI * (Ri + Rs), q = (Rj - Ri) / r;
        *b = a * (g - r) * (1.0 + q);
        *db = -a * ((g - r) * (Rj - Ri) / r2 + 1.0 + q);
        *d2b = 2.0 * a * (Rj - Ri) / r2 * (1.0 + (g - r) / r);
    }
    return r;
}

double COT(double R, double dR, double Rbar, double* d1, double* d2) {
    const double u = dR + Rbar - R;
    double t = 0.0;
    if (u > 0.0 && dR / u <= 200.0) t = std::exp(-dR / u);
    if (d1 != nullptr) *d1 = t != 0.0 ? -dR * t / (u * u) : 0.0;
    if (d2 != nullptr) *d2 = t != 0.0 ? -dR * t * (dR + 2.0 * (Rbar - R)) / (u * u * u * u) : 0.0;
    return t;
}

double EGsolvFG(const double* x, int wantGradient, double* grad, MerckPars* pars) {
    const double* params = pars->solvParams;
    const int n = pars->nAtoms;
    if (params == nullptr || n <= 0) return 0.0;
    auto radius = [&](int a) { return params[kSolvParamStride * a]; };
    double widest = 0.0;
    for (int a = 0; a < n; ++a) widest = std::max(widest, radius(a));
    if (!(widest > 0.0)) return 0.0;
    const Cells cells(x, params, n, 2.0 * widest + 2.0 * kSasaProbe);

    double energy = 0.0;
    std::vector<Shield> list;
    std::vector<char> listed(n, 0);
    std::vector<int> touched;
    std::vector<double> before;
    for (int i = 0; i < n; ++i) {
        const double Ri = radius(i), sigma = params[kSolvParamStride * i + 2];
        if (!(Ri > 0.0) || sigma == 0.0) continue;
        const double S = kFourPi * (Ri + kSasaProbe) * (Ri + kSasaProbe);
        const double c = params[kSolvParamStride * i + 1] / S;
        list.clear();
        auto consider = [&](int j, double kappa) {
            double geom[5], b, db, d2b;
            Hassel_b(Ri, radius(j), kSasaProbe, x + 3 * i, x + 3 * j, geom, &b, &db, &d2b);
            if (!listed[j]) touched.push_back(j);
            listed[j] = 1;
            if (!(b > 0.0)) return false;
            list.push_back({j, {geom[0], geom[1], geom[2]}, geom[3], 1.0 - kappa * b, -kappa * db});
            return true;
        };
        // Bonded partners, then their partners.
        if (pars->bondTable != nullptr) {
            forEachBond(pars->bondTable, i + 1, [&](int p, int kind) {
                const int j = p - 1;
                if (kind == 0 || j < 0 || j >= n || j == i || !(radius(j) > 0.0)) return;
                consider(j, kBondedWeight * c);
                forEachBond(pars->bondTable, j + 1, [&](int p2, int kind2) {
                    const int k = p2 - 1;
                    if (kind2 == 0 || k < 0 || k >= n || k == i || listed[k] || !(radius(k) > 0.0)) return;
                    consider(k, kSecondWeight * c);
                });
            });
        }
        // Everything else that overlaps.
        cells.around(x + 3 * i, [&](int j) {
            if (j != i && !listed[j]) consider(j, c);
        });
        for (int j : touched) listed[j] = 0;
        touched.clear();

        // Area S prod f; the derivative in r_ij is sigma S (prod of the
        // other factors) (-kappa b'), formed without dividing by f.
        const size_t m = list.size();
        before.assign(m + 1, 1.0);
        for (size_t k = 0; k < m; ++k) before[k + 1] = before[k] * list[k].f;
        energy += sigma * S * before[m];
        if (!wantGradient || grad == nullptr) continue;
        double after = 1.0;
        for (size_t k = m; k-- > 0;) {
            const Shield& s = list[k];
            const double dE = sigma * S * before[k] * after * s.df;
            after *= s.f;
            for (int a = 0; a < 3; ++a) {
                const double g = dE * s.d[a] / s.r;
                grad[3 * i + a] += g;
                grad[3 * s.j + a] -= g;
            }
        }
    }
    return energy;
}
