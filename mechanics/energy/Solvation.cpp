/*
 * Computes solvation energies as exposed area times surface tension, summed over atoms with a
 * radius. Both energy functions let ShieldSearch gather the neighbours overlapping a centre, form
 * the area from the shielding factors, and pass the same list to addPairGradient. EGsolvFG takes
 * the tension straight from the parameters. EGsolvCT lets tension adjust it to the neighbours, can
 * replace the area by an exact one, and then adds a generalized-Born energy of the charges. Its
 * first loop writes effective Born radii into pars->solvParams, which the charge loop reads
 * afterwards.
 */
#include "mechanics/energy/Solvation.h"

#include "mechanics/forcefield/BondTableRows.h"
#include "mechanics/forcefield/MerckPars.h"
#include "mechanics/forcefield/MmffTypeProps.h"
#include "property/volume/BornRadius.h"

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
    // A counting sort: find the box of the atoms with a radius, count atoms per cell, turn the
    // counts into start positions, then drop the atoms in. Atoms without a radius, or with NaN
    // there, keep cellOf -1 and are not met by around.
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
            // With no atom to place, lo and hi stay crossed and one cell is used. The cap of 1024
            // per axis keeps cell indices within int; atoms beyond it share the last cell, so
            // neighbouring cells still cover overlapping pairs.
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
        // Running sums turn counts into offsets: counts 2, 0, 3 become starts 0, 2, 2, 5.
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
        // Ranges are clipped to the grid. The centre's own cell is included, so visit also
        // receives the centre itself and the caller must drop it.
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
        // Positions at or below the origin, and NaN, go to cell 0.
        if (!(s > 0.0)) return 0;
        return std::min(static_cast<int>(s), count_[m] - 1);
    }
    int cellIndex(const double* p) const {
        return (axisCell(p[2], 2) * count_[1] + axisCell(p[1], 1)) * count_[0] + axisCell(p[0], 0);
    }

    double edge_;
    double origin_[3];
    int count_[3];
    // The atoms of cell c are items_[start_[c]] up to, but not including, items_[start_[c + 1]].
    std::vector<int> start_, items_;
};

// One shielding neighbour of a centre: its factor f = 1 - kappa b,
// -kappa db/dr, and the derivative of the centre's tension in r.
struct Shield {
    // j is the neighbour's atom index, and d points from it to the centre. collect sets ds to 0
    // and tension adds to it, so a list must be collected afresh before tension runs on it.
    int j;
    double d[3];
    double r, f, df, ds;
};

// Reads slot 0 of an atom's parameter row. The code below also uses slot 1 for the shielding
// strength, 2 for the base tension, 3 and 4 for a neighbour's effect on hydrogen, 5 for a divisor
// in the halogen term, 6 for the intrinsic Born radius, 7 for the D of like elements, 8 for the
// charge and 9 for the effective Born radius.
double radiusOf(const double* params, int a) { return params[kSolvParamStride * a]; }

// The overlapping neighbours of a centre: bonded partners (weight 0.8875),
// their partners (0.3516), then every other atom with a radius (farWeight),
// each listed when its Hasel overlap with the centre is positive.
class ShieldSearch {
public:
    // An overlap ends at Ri + Rj + 2 probe, which is at most 2 widest + 2 probe; that makes the
    // cell edge just wide enough. widest must be positive, since a zero edge would be divided by.
    // The cells are built once, so the coordinates must not change while the search is in use.
    ShieldSearch(const double* x, const MerckPars* pars, double probe, double widest, double farWeight)
        : x_(x), pars_(pars), params_(pars->solvParams), n_(pars->nAtoms), probe_(probe), farWeight_(farWeight),
          cells_(x, pars->solvParams, pars->nAtoms, 2.0 * widest + 2.0 * probe), listed_(pars->nAtoms, 0) {}

    // Fills list for centre i, where c is the shielding strength divided by the full sphere area.
    // Bonds are walked before cells because the first class to claim an atom sets its weight
    // against the later cell walk.
    void collect(int i, double c, std::vector<Shield>& list) {
        list.clear();
        const double Ri = radiusOf(params_, i);
        auto consider = [&](int j, double kappa) {
            double geom[5], b, db, d2b;
            Hassel_b(Ri, radiusOf(params_, j), probe_, x_ + 3 * i, x_ + 3 * j, geom, &b, &db, &d2b);
            // An atom is marked even when its overlap is zero, so the cell walk does not look at
            // it again.
            if (!listed_[j]) touched_.push_back(j);
            listed_[j] = 1;
            // b is also negative when the neighbour's sphere lies wholly inside the centre's: Ri =
            // 2, Rj = 1 and r = 0.5 give 1 + q = -1. Such an atom is not listed.
            if (b > 0.0) list.push_back({j, {geom[0], geom[1], geom[2]}, geom[3], 1.0 - kappa * b, -kappa * db, 0.0});
        };
        const int32_t* bonds = pars_->bondTable;
        if (bonds != nullptr) {
            // The bond table numbers atoms from 1, the coordinates from 0, hence the shifts by
            // one.
            forEachBond(bonds, i + 1, [&](int p, int kind) {
                const int j = p - 1;
                if (kind == 0 || j < 0 || j >= n_ || j == i || !(radiusOf(params_, j) > 0.0)) return;
                consider(j, kBondedWeight * c);
                forEachBond(bonds, j + 1, [&](int p2, int kind2) {
                    const int k = p2 - 1;
                    if (kind2 == 0 || k < 0 || k >= n_ || k == i || listed_[k] || !(radiusOf(params_, k) > 0.0)) return;
                    consider(k, kSecondWeight * c);
                });
            });
        }
        cells_.around(x_ + 3 * i, [&](int j) {
            if (j != i && !listed_[j]) consider(j, farWeight_ * c);
        });
        // Clearing only the touched marks leaves listed_ all zero for the next centre without a
        // pass over the whole molecule.
        for (int j : touched_) listed_[j] = 0;
        touched_.clear();
    }

private:
    const double* x_;
    const MerckPars* pars_;
    const double* params_;
    int n_;
    double probe_;
    double farWeight_;
    Cells cells_;
    std::vector<char> listed_;
    std::vector<int> touched_;
};

// A result of 0 means no atom has a radius; both energy functions then return 0 before building
// cells.
double widestRadius(const MerckPars* pars) {
    double widest = 0.0;
    for (int a = 0; a < pars->nAtoms; ++a) widest = std::max(widest, radiusOf(pars->solvParams, a));
    return widest;
}

// Adds the gradient of sigma A over the listed pairs: the tension's own
// derivative plus the area's, dA/dr = A (-kappa b') / f, formed from the
// product of the other factors where the area is S prod f.
void addPairGradient(int i, const std::vector<Shield>& list, double sigma, double area, double S, bool productArea,
                     std::vector<double>& before, double* grad) {
    const size_t m = list.size();
    // before[k] holds the product of the factors ahead of k, and after that of those behind it, so
    // no division by a factor that may be 0 is needed. For factors 0.5, 0, 0.8 the middle one gets
    // 0.5 * 0.8 = 0.4.
    before.assign(m + 1, 1.0);
    for (size_t k = 0; k < m; ++k) before[k + 1] = before[k] * list[k].f;
    double after = 1.0;
    for (size_t k = m; k-- > 0;) {
        const Shield& s = list[k];
        double dA = 0.0;
        if (productArea) {
            dA = S * before[k] * after * s.df;
        } else if (s.f != 0.0) {
            // For an area that is not the product, the relative change of the product is applied
            // to it, which is an approximation. A factor of exactly 0 has no such ratio and adds
            // no area term.
            dA = area * s.df / s.f;
        }
        after *= s.f;
        const double dE = sigma * dA + area * s.ds;
        for (int a = 0; a < 3; ++a) {
            // Listed neighbours have a positive overlap and therefore r > 0, so the division
            // holds.
            const double g = dE * s.d[a] / s.r;
            grad[3 * i + a] += g;
            grad[3 * s.j + a] -= g;
        }
    }
}

}  // namespace

// Hasel's pair overlap b = pi (Ri + Rs)(g - r)(1 + (Rj - Ri) / r), with its first two derivatives
// in r. Ri = 1.5, Rj = 2, Rs = 0 and r = 2.5 give g = 3.5 and b = 1.8 pi. geom receives xi - xj, r
// and 1/r, and is filled also when the spheres do not meet; b and its derivatives are then 0, as
// they are at r = 0.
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

// A smooth switch exp(-dR / u) that falls as R grows and reaches 0 at R = Rbar + dR; at R = Rbar
// it is exp(-1), about 0.368. Close to the end, where dR / u passes 200, value and derivatives are
// set to 0, which also keeps the powers of u out of the denominators. d1 and d2 may be null.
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
    if (params == nullptr || pars->nAtoms <= 0) return 0.0;
    const double widest = widestRadius(pars);
    if (!(widest > 0.0)) return 0.0;
    // Hasel's connectivity factor is 0.8875 for bonded pairs and 0.3516 for
    // every other pair; at full weight the atoms beyond the second partners
    // buried a protein almost completely (a tenth of its area left).
    ShieldSearch search(x, pars, kSasaProbe, widest, kSecondWeight);
    double energy = 0.0;
    std::vector<Shield> list;
    std::vector<double> before;
    for (int i = 0; i < pars->nAtoms; ++i) {
        const double Ri = radiusOf(params, i), sigma = params[kSolvParamStride * i + 2];
        if (!(Ri > 0.0) || sigma == 0.0) continue;
        const double S = kFourPi * (Ri + kSasaProbe) * (Ri + kSasaProbe);
        // Dividing by S makes kappa b a fraction of the sphere, so the product P of the factors
        // scales S directly.
        search.collect(i, params[kSolvParamStride * i + 1] / S, list);
        double P = 1.0;
        for (const Shield& sh : list) P *= sh.f;
        energy += sigma * S * P;
        if (wantGradient && grad != nullptr) addPairGradient(i, list, sigma, S * P, S, true, before, grad);
    }
    return energy;
}

namespace {

constexpr double kDielectricFactor = 0.9872611464968153;  // 1 - 1/78.5
constexpr double kCoulombSolv = 332.0716;

// Distance of the element in the nitrogen and halogen terms; 0: not counted.
double elementDistance(int z) {
    switch (z) {
        case 1: return 1.55;
        case 6: case 7: case 8: case 9: return 1.84;
        case 16: return 2.2;
        case 17: return 2.1;
        case 35: return 2.3;
        case 53: return 2.6;
        default: return 0.0;
    }
}

// A tension derivative in the distance of two neighbours j and k of the centre.
struct Triple {
    int j, k;
    double dsdr;
};

// T(r; dR, Rbar) with its derivative.
double cot1(double r, double dR, double Rbar, double* d1) { return COT(r, dR, Rbar, d1, nullptr); }

// d points from k to j; the gradient of a triple relies on that sign.
double distanceBetween(const double* x, int j, int k, double* d) {
    double r2 = 0.0;
    for (int m = 0; m < 3; ++m) {
        d[m] = x[3 * j + m] - x[3 * k + m];
        r2 += d[m] * d[m];
    }
    return std::sqrt(r2);
}

// The centre's surface tension from its element and its listed neighbours;
// derivatives in r_ij go into the entries, those in r_jk into triples.
double tension(const double* x, const MerckPars* pars, int i, std::vector<Shield>& list, std::vector<Triple>& triples) {
    const double* P = pars->solvParams;
    double sigma = P[kSolvParamStride * i + 2];
    triples.clear();
    // Without atomic numbers the base tension stands, with no triples and no distance derivatives.
    if (pars->atomicNumbers == nullptr) return sigma;
    const int32_t* Z = pars->atomicNumbers;
    auto zOf = [&](int a) { return static_cast<int>(Z[a]); };
    double t1 = 0.0;
    switch (zOf(i)) {
        case 1:
            for (Shield& s : list) {
                const double sH = P[kSolvParamStride * s.j + 3], rH = P[kSolvParamStride * s.j + 4];
                // The switch is 0 beyond rH + 0.3, so the skip changes nothing. The limits 2.14,
                // 1.34, 1.43 and 1.8 below are likewise Rbar + dR of their terms.
                if (sH == 0.0 || s.r > rH + 0.3) continue;
                sigma += sH * cot1(s.r, 0.3, rH, &t1);
                s.ds += sH * t1;
            }
            break;
        case 6: {
            double N = 0.0;
            for (Shield& s : list) {
                if (zOf(s.j) == 6 && s.r <= 2.14) {
                    sigma += -0.08471 * cot1(s.r, 0.3, 1.84, &t1);
                    s.ds += -0.08471 * t1;
                    if (s.r <= 1.34) {
                        sigma += -0.05091 * cot1(s.r, 0.07, 1.27, &t1);
                        s.ds += -0.05091 * t1;
                    }
                } else if (zOf(s.j) == 7 && s.r <= 2.14) {
                    N += cot1(s.r, 0.3, 1.84, &t1);
                }
            }
            if (N > 0.0) {
                sigma += 0.07899 * N * N;
                // The term is quadratic in N, so its derivative 2 N t1 needs the finished sum and
                // a second pass.
                for (Shield& s : list) {
                    if (zOf(s.j) != 7 || s.r > 2.14) continue;
                    cot1(s.r, 0.3, 1.84, &t1);
                    s.ds += 2.0 * 0.07899 * N * t1;
                }
            }
            break;
        }
        case 8:
            for (Shield& s : list) {
                if (zOf(s.j) == 6 && s.r <= 1.43) {
                    sigma += 0.17164 * cot1(s.r, 0.1, 1.33, &t1);
                    s.ds += 0.17164 * t1;
                } else if (zOf(s.j) == 8) {
                    const double t = cot1(s.r, 0.3, 2.75, &t1);
                    double c1 = 0.0;
                    // A switch of a switch: R = -t with Rbar = -0.4 makes u equal to t, so the
                    // value is exp(-0.4 / t) and rises with t; t = 0.5 gives about 0.449. Because
                    // R is -t, the chain rule brings in -t1.
                    sigma += 0.15257 * COT(-t, 0.4, -0.4, &c1, nullptr);
                    s.ds += 0.15257 * c1 * -t1;
                } else if (zOf(s.j) == 7 && s.r <= 1.8) {
                    sigma += 0.36349 * cot1(s.r, 0.3, 1.5, &t1);
                    s.ds += 0.36349 * t1;
                }
            }
            break;
        case 7: {
            // For each carbon j: t_j, s_j = sum of T(r_jk) over the other
            // neighbours k, o_j the same over the oxygens.
            double linear = 0.0, Q = 0.0;
            struct Carbon {
                size_t entry;
                double t, dt, s, o;
            };
            std::vector<Carbon> carbons;
            for (size_t e = 0; e < list.size(); ++e) {
                const Shield& sj = list[e];
                if (zOf(sj.j) != 6 || !(sj.r < 2.14)) continue;
                // Braced initialisers are evaluated from left to right, so cot1 has already
                // written t1 when it is copied into dt.
                Carbon c{e, cot1(sj.r, 0.3, 1.84, &t1), t1, 0.0, 0.0};
                for (const Shield& sk : list) {
                    const double Rk = elementDistance(zOf(sk.j));
                    if (sk.j == sj.j || Rk == 0.0) continue;
                    double d[3];
                    const double v = cot1(distanceBetween(x, sj.j, sk.j, d), 0.3, Rk, &t1);
                    c.s += v;
                    if (zOf(sk.j) == 8) c.o += v;
                }
                linear += c.t * c.o;
                Q += c.t * c.s * c.s;
                carbons.push_back(c);
            }
            sigma += -0.52966 * linear;
            const double qPow = Q > 0.0 ? std::pow(Q, 1.3) : 0.0;
            // Writes 1.3 Q^0.3 as 1.3 Q^1.3 / Q to reuse the power; the test on Q avoids dividing
            // by 0 when no carbon contributes.
            const double dQ = Q > 0.0 ? 1.3 * qPow / Q : 0.0;  // d(Q^1.3)/dQ
            sigma += -0.06891 * qPow;
            for (const Carbon& c : carbons) {
                Shield& sj = list[c.entry];
                sj.ds += -0.52966 * c.dt * c.o - 0.06891 * dQ * c.dt * c.s * c.s;
                for (const Shield& sk : list) {
                    const double Rk = elementDistance(zOf(sk.j));
                    if (sk.j == sj.j || Rk == 0.0) continue;
                    double d[3];
                    cot1(distanceBetween(x, sj.j, sk.j, d), 0.3, Rk, &t1);
                    if (t1 == 0.0) continue;
                    // Moving k changes s, and for an oxygen also o, so both terms meet in one
                    // derivative along j-k. The part along i-j went into sj.ds above.
                    const double ds = (zOf(sk.j) == 8 ? -0.52966 * c.t * t1 : 0.0) -
                                      0.06891 * dQ * c.t * 2.0 * c.s * t1;
                    triples.push_back({sj.j, sk.j, ds});
                }
            }
            break;
        }
        case 16:
            for (Shield& s : list) {
                if (zOf(s.j) != 16) continue;
                sigma += 0.09804 * cot1(s.r, 0.3, 2.75, &t1);
                s.ds += 0.09804 * t1;
            }
            break;
        case 17:
        case 35: {
            const double RX = zOf(i) == 17 ? 2.1 : 2.3, sX = zOf(i) == 17 ? -0.22318 : -0.22005;
            for (Shield& sj : list) {
                if (zOf(sj.j) != 6 || sj.r > RX + 0.3) continue;
                const double t = cot1(sj.r, 0.3, RX, &t1);
                // The inner loop overwrites t1, so the derivative in r_ij is saved first.
                const double dt = t1;
                double W = 0.0;
                for (const Shield& sk : list) {
                    const double Rk = elementDistance(zOf(sk.j)), w = P[kSolvParamStride * sk.j + 5];
                    if (sk.j == sj.j || Rk == 0.0 || w == 0.0) continue;
                    double d[3];
                    const double v = cot1(distanceBetween(x, sj.j, sk.j, d), 0.3, Rk, &t1);
                    W += v / w;
                    if (t1 != 0.0 && t != 0.0) triples.push_back({sj.j, sk.j, sX * t * t1 / w});
                }
                sigma += sX * t * W;
                sj.ds += sX * dt * W;
            }
            break;
        }
        default:
            break;
    }
    return sigma;
}

// Intrinsic Born radii: a charged hydrogen 2.25, another 1.28; other atoms
// their own radius when given, else from the type's van der Waals columns
// (R*ii = A alpha^1/4), else the solvation radius.
void intrinsicBornRadii(const MerckPars* pars, double* radii) {
    const double* P = pars->solvParams;
    for (int a = 0; a < pars->nAtoms; ++a) {
        const double rho = P[kSolvParamStride * a + 6], q = P[kSolvParamStride * a + 8];
        // Hydrogens are settled first, so a radius given in slot 6 has no effect on them.
        if (pars->atomicNumbers != nullptr && pars->atomicNumbers[a] == 1) {
            radii[a] = q != 0.0 ? 2.25 : 1.28;
        } else if (rho > 0.0) {
            radii[a] = rho;
        } else {
            const MerckTypeProps* t = pars->atomTypes != nullptr ? typeProps(pars->atomTypes[a]) : nullptr;
            radii[a] = t != nullptr && t->alpha > 0.0 && t->A > 0.0 ? 0.5 * t->A * std::pow(t->alpha, 0.25) + 0.7
                                                                   : radiusOf(P, a);
        }
    }
}

}  // namespace

// Neighbour overlaps use bare radii here (probe 0), and atoms beyond the second partners count at
// full weight. With cheap set, the area is the product form, the gradient matches it, and the
// charges are left out. Otherwise the exact area is used where it can be had and the Born energy
// follows, which adds nothing to grad.
double EGsolvCT(const double* x, int wantGradient, int cheap, double* grad, MerckPars* pars) {
    double* params = pars->solvParams;
    const int n = pars->nAtoms;
    if (params == nullptr || n <= 0) return 0.0;
    const double widest = widestRadius(pars);
    if (!(widest > 0.0)) return 0.0;
    ShieldSearch search(x, pars, 0.0, widest, 1.0);
    double energy = 0.0;
    std::vector<Shield> list;
    std::vector<Triple> triples;
    std::vector<double> before, records, radii, born;
    bool charged = false;
    for (int i = 0; i < n; ++i) {
        const double Ri = radiusOf(params, i);
        if (!(Ri > 0.0)) continue;
        const double S = kFourPi * Ri * Ri;
        search.collect(i, params[kSolvParamStride * i + 1] / S, list);
        double P = 1.0;
        for (const Shield& sh : list) P *= sh.f;
        double area = S * P;
        // A centre without listed neighbours keeps its full sphere, as the empty product is 1.
        if (!cheap && !list.empty()) {
            // The exact exposed area among the overlapping spheres.
            records.clear();
            radii.clear();
            for (const Shield& sh : list) {
                // Shield::d points to the centre, so the signs are turned to give the neighbour's
                // position seen from the centre, followed by its distance: four values, matching
                // stride.
                records.insert(records.end(), {-sh.d[0], -sh.d[1], -sh.d[2], sh.r});
                radii.push_back(radiusOf(params, sh.j));
            }
            const int count = static_cast<int>(list.size()), stride = 4;
            double R = Ri;
            const double omega = areal1_(records.data(), &count, &stride, radii.data(), &R, nullptr);
            // omega acts as a solid angle, so 4 pi would give back S. A negative result leaves the
            // product area in place.
            if (omega >= 0.0) area = Ri * Ri * omega;
        }
        // Must run before addPairGradient, which reads the ds values it adds to the list.
        const double sigma = tension(x, pars, i, list, triples);
        energy += sigma * area;
        if (wantGradient && grad != nullptr) {
            addPairGradient(i, list, sigma, area, S, cheap != 0, before, grad);
            // These terms pull on two neighbours of the centre and leave the centre itself alone,
            // scaled by its area.
            for (const Triple& t : triples) {
                double d[3];
                const double r = distanceBetween(x, t.j, t.k, d);
                if (r == 0.0) continue;
                for (int a = 0; a < 3; ++a) {
                    const double g = area * t.dsdr * d[a] / r;
                    grad[3 * t.j + a] += g;
                    grad[3 * t.k + a] -= g;
                }
            }
        }
        // Effective Born radii, once, at the first charged atom.
        if (!cheap && params[kSolvParamStride * i + 8] != 0.0) {
            if (!charged) {
                charged = true;
                born.assign(n, 0.0);
                intrinsicBornRadii(pars, born.data());
                // The caller's array receives the intrinsic radii; the effective ones go to slot
                // 9.
                if (pars->bornRadii != nullptr) std::copy(born.begin(), born.end(), pars->bornRadii);
            }
            const int one = i + 1;
            params[kSolvParamStride * i + 9] = effbornrad_(&n, x, born.data(), &one);
        }
    }
    // With cheap set, charged stays false, so the function ends here.
    if (!charged) return energy;

    // Generalized-Born polarization of the charges (energy only).
    for (int i = 0; i < n; ++i) {
        const double qi = params[kSolvParamStride * i + 8], ai = params[kSolvParamStride * i + 9];
        // The same charge and radius conditions guarded the writing of slot 9, so a radius read
        // here was set in this call.
        if (qi == 0.0 || !(radiusOf(params, i) > 0.0) || !(ai > 0.0)) continue;
        // The self term: q = 1 and a = 2 give about -81.96.
        energy += -0.5 * kDielectricFactor * qi * qi / ai * kCoulombSolv;
        for (int j = i + 1; j < n; ++j) {
            const double qj = params[kSolvParamStride * j + 8], aj = params[kSolvParamStride * j + 9];
            if (qj == 0.0 || !(radiusOf(params, j) > 0.0) || !(aj > 0.0)) continue;
            double D = 4.0;
            const double Di = params[kSolvParamStride * i + 7];
            // D is 4 unless both atoms are the same element and the lower-numbered one has a
            // positive slot 7.
            if (Di > 0.0 && pars->atomicNumbers != nullptr && pars->atomicNumbers[i] == pars->atomicNumbers[j]) D = Di;
            double d[3];
            const double r = distanceBetween(x, i, j, d), aa = ai * aj;
            // f runs from sqrt(ai aj) at r = 0 to r at long range. With D = 4, ai = aj = 2 and r =
            // 4 the exponential is exp(-1) and f is about 4.18.
            const double f = std::sqrt(r * r + aa * std::exp(-r * r / (D * aa)));
            // The 2 stands for the pair (j, i), since j runs only above i.
            energy += -0.5 * kDielectricFactor * qi * qj / f * 2.0 * kCoulombSolv;
        }
    }
    return energy;
}
