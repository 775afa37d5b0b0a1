// Solvation helpers and the surface-area term: the overlap and switch
// derivatives, isolated and touching spheres, bonded weights, the cell
// search against a plain all-pairs product, and the gradient; the exact
// areas against freesasa on the NMR ubiquitin.
#include "mechanics/energy/Solvation.h"

#include "mechanics/driver/BondTable.h"
#include "mechanics/forcefield/MerckPars.h"
#include "mechanics/energy/tests/Structures.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <cstring>
#include <vector>

namespace {

constexpr double kFourPi = 12.566370614359172;

TEST(Solvation, OverlapAndSwitchDerivatives) {
    struct Case {
        double Ri, Rj, Rs, r;
    };
    const Case cases[] = {{1.7, 1.2, 1.4, 3.0}, {1.2, 1.7, 1.4, 2.2}, {1.5, 1.5, 0.0, 1.4}, {1.9, 1.1, 1.4, 5.5}};
    for (const Case& c : cases) {
        const double xi[3] = {0.0, 0.0, 0.0};
        auto at = [&](double r, double* b1, double* b2) {
            const double xj[3] = {r * 0.6, r * 0.8, 0.0};
            double geom[5], b;
            EXPECT_NEAR(Hassel_b(c.Ri, c.Rj, c.Rs, xi, xj, geom, &b, b1, b2), r, 1e-14);
            return b;
        };
        double d1, d2, t1, t2;
        const double b = at(c.r, &d1, &d2);
        EXPECT_GT(b, 0.0);
        const double h = 1e-5;
        EXPECT_NEAR(d1, (at(c.r + h, &t1, &t2) - at(c.r - h, &t1, &t2)) / (2 * h), 1e-7);
        at(c.r + h, &t1, &t2);
        double s1, s2;
        at(c.r - h, &s1, &s2);
        EXPECT_NEAR(d2, (t1 - s1) / (2 * h), 1e-6);
    }
    // At and beyond Ri + Rj + 2 Rs nothing overlaps.
    double geom[5], b, b1, b2;
    const double xi[3] = {0, 0, 0}, xj[3] = {0, 0, 1.7 + 1.2 + 2.8};
    Hassel_b(1.7, 1.2, 1.4, xi, xj, geom, &b, &b1, &b2);
    EXPECT_EQ(b, 0.0);
    EXPECT_EQ(b1, 0.0);

    double c1, c2;
    EXPECT_EQ(COT(2.14, 0.3, 1.84, &c1, &c2), 0.0);
    EXPECT_EQ(c1, 0.0);
    EXPECT_EQ(COT(2.5, 0.3, 1.84, &c1, &c2), 0.0);
    EXPECT_NEAR(COT(1.84, 0.3, 1.84, nullptr, nullptr), std::exp(-1.0), 1e-15);
    const double R = 1.93, h = 1e-5;
    COT(R, 0.3, 1.84, &c1, &c2);
    double p1, m1;
    EXPECT_NEAR(c1, (COT(R + h, 0.3, 1.84, &p1, nullptr) - COT(R - h, 0.3, 1.84, &m1, nullptr)) / (2 * h), 1e-8);
    EXPECT_NEAR(c2, (p1 - m1) / (2 * h), 1e-6);
}

// Atoms with radius, area parameter and tension; an optional bond table.
struct Solute {
    int n;
    std::vector<double> x, params;
    int32_t* bonds = nullptr;
    MerckPars pars{};

    Solute(std::vector<double> xyz, const std::vector<std::array<double, 3>>& rps) : n(rps.size()), x(std::move(xyz)) {
        params.assign(10 * n, 0.0);
        for (int a = 0; a < n; ++a)
            for (int k = 0; k < 3; ++k) params[10 * a + k] = rps[a][k];
        pars.nAtoms = n;
        pars.solvParams = params.data();
    }
    ~Solute() { freeBondTable(bonds); }
    void bond(int a, int b) {
        if (bonds == nullptr) {
            bonds = mallocBondTable(n, 4, 1.0);
            pars.bondTable = bonds;
        }
        int a1 = a + 1, b1 = b + 1, kind = 1;
        ASSERT_EQ(add_bondType_(bonds, &a1, &b1, &kind), 0);
    }
    double energy(const double* xs, double* grad) { return EGsolvFG(xs, grad != nullptr, grad, &pars); }
};

// The term's gradient against central differences of its energy, within
// tol times (1 + |g|).
void expectGradientByDifferences(Solute& f, double tol) {
    std::vector<double> g(3 * f.n, 0.0);
    f.energy(f.x.data(), g.data());
    for (int k = 0; k < 3 * f.n; ++k) {
        const double h = 1e-6, keep = f.x[k];
        f.x[k] = keep + h;
        const double ep = f.energy(f.x.data(), nullptr);
        f.x[k] = keep - h;
        const double em = f.energy(f.x.data(), nullptr);
        f.x[k] = keep;
        EXPECT_NEAR(g[k], (ep - em) / (2 * h), tol * (1.0 + std::fabs(g[k]))) << "coordinate " << k;
    }
}

TEST(Solvation, IsolatedTouchingAndBondedAreas) {
    const double s = 1.7 + 1.2 + 2.8;
    Solute f({0, 0, 0, s, 0, 0}, {{1.7, 2.5, 0.01}, {1.2, 1.9, 0.0}});
    // Touching at exactly Ri + Rj + 2.8: the full sphere; atom 1 has no tension.
    EXPECT_NEAR(f.energy(f.x.data(), nullptr), 0.01 * kFourPi * 3.1 * 3.1, 1e-13);
    // Closer, unbonded then bonded: the factor 1 - kappa b with kappa =
    // 0.3516 p/S, 0.8875 p/S.
    f.x[3] = 2.6;
    double geom[5], b, b1, b2;
    Hassel_b(1.7, 1.2, 1.4, f.x.data(), f.x.data() + 3, geom, &b, &b1, &b2);
    const double S = kFourPi * 3.1 * 3.1, c = 2.5 / S;
    EXPECT_NEAR(f.energy(f.x.data(), nullptr), 0.01 * S * (1 - 0.3516 * c * b), 1e-13);
    f.bond(0, 1);
    EXPECT_NEAR(f.energy(f.x.data(), nullptr), 0.01 * S * (1 - 0.8875 * c * b), 1e-13);
    // No parameters, no term.
    f.pars.solvParams = nullptr;
    EXPECT_EQ(f.energy(f.x.data(), nullptr), 0.0);
}

// A loose cluster of 40 atoms of radii 1.1 to 2.0 (one large 3.0 atom, so
// overlaps reach beyond a cell of the small ones) against the product over
// all overlapping pairs (weight 0.3516 without bonds); then a chain of
// bonds and the gradient.
TEST(Solvation, CellSearchMatchesAllPairsAndGradient) {
    std::vector<double> x;
    std::vector<std::array<double, 3>> rps;
    unsigned s = 777u;
    auto next = [&]() {
        s = s * 1103515245u + 12345u;
        return ((s >> 8) % 100000) / 100000.0;
    };
    for (int a = 0; a < 40; ++a) {
        for (int m = 0; m < 3; ++m) x.push_back(14.0 * next());
        rps.push_back({a == 7 ? 3.0 : 1.1 + 0.9 * next(), 1.5 + next(), 0.005 + 0.02 * next() - (a % 9 == 0 ? 0.02 : 0)});
    }
    Solute f(x, rps);
    double want = 0.0;
    for (int i = 0; i < f.n; ++i) {
        const double Ri = rps[i][0], S = kFourPi * (Ri + 1.4) * (Ri + 1.4), c = rps[i][1] / S;
        double P = 1.0;
        for (int j = 0; j < f.n; ++j) {
            if (j == i) continue;
            double geom[5], b, b1, b2;
            Hassel_b(Ri, rps[j][0], 1.4, &x[3 * i], &x[3 * j], geom, &b, &b1, &b2);
            if (b > 0.0) P *= 1.0 - 0.3516 * c * b;
        }
        want += rps[i][2] * S * P;
    }
    EXPECT_NEAR(f.energy(f.x.data(), nullptr), want, 1e-12 * std::fabs(want));

    for (int a = 0; a + 1 < 12; ++a) f.bond(a, a + 1);
    f.bond(0, 2);  // a three-membered ring
    expectGradientByDifferences(f, 1e-7);
}

}  // namespace

namespace {

// Ten atoms of N, C, O, H, Cl and S placed so that every tension term of
// the SM5.0R-type term is inside its switching window.
struct Mixed {
    std::vector<double> x = {0.0, 0.0, 0.0,  1.95, 0.1, 0.0,  2.9, 0.9, 0.2,  0.2, 1.9, 0.3,  -0.9, -0.5, 0.2,
                             2.3, -1.9, 0.5,  -1.5, 1.5, -1.6,  -2.8, 2.4, -2.6,  3.6, 2.3, 1.0,  1.1, 1.0, 1.4};
    std::vector<int32_t> z = {7, 6, 8, 6, 1, 17, 16, 16, 8, 6};
    std::vector<double> params = std::vector<double>(100, 0.0);
    MerckPars pars{};

    Mixed() {
        const double radius[10] = {1.6, 1.7, 1.5, 1.7, 1.1, 1.8, 1.9, 1.9, 1.5, 1.7};
        for (int a = 0; a < 10; ++a) {
            double* p = &params[10 * a];
            p[0] = radius[a];
            p[1] = 1.2 + 0.1 * a;
            p[2] = 0.01 * (a % 4) - 0.01;
            p[5] = a % 3 == 0 ? 0.0 : 1.0 + 0.5 * a;  // halogen weight divisors
        }
        params[10 * 0 + 3] = 0.2;  // the nitrogen gives the hydrogen a pair tension
        params[10 * 0 + 4] = 1.8;
        pars.nAtoms = 10;
        pars.solvParams = params.data();
        pars.atomicNumbers = z.data();
    }
    double energy(const double* xs, double* grad, int cheap) { return EGsolvCT(xs, grad != nullptr, cheap, grad, &pars); }
};

TEST(Solvation, SmxIsolatedAtomAndExactPairArea) {
    Mixed f;
    f.pars.nAtoms = 1;
    f.params[2] = 0.03;
    for (int cheap : {0, 1}) EXPECT_NEAR(f.energy(f.x.data(), nullptr, cheap), 0.03 * kFourPi * 1.6 * 1.6, 1e-13);
    // Two spheres: the full variant has the sphere less its buried cap.
    f.pars.nAtoms = 2;
    f.params[12] = 0.0;
    f.pars.atomicNumbers = nullptr;
    const double r = std::sqrt(1.95 * 1.95 + 0.01), h = 1.6 - (r * r + 1.6 * 1.6 - 1.7 * 1.7) / (2 * r);
    EXPECT_NEAR(f.energy(f.x.data(), nullptr, 0), 0.03 * (kFourPi * 1.6 * 1.6 - 2 * M_PI * 1.6 * h), 1e-9);
}

TEST(Solvation, SmxTensionTermsAndGradient) {
    Mixed f;
    std::vector<double> g(30, 0.0);
    const double e = f.energy(f.x.data(), g.data(), 1);
    // The tensions differ from their bases: the switches are live.
    MerckPars noElements = f.pars;
    noElements.atomicNumbers = nullptr;
    EXPECT_GT(std::fabs(e - EGsolvCT(f.x.data(), 0, 1, nullptr, &noElements)), 1e-3);
    for (int k = 0; k < 30; ++k) {
        const double hstep = 1e-6, keep = f.x[k];
        f.x[k] = keep + hstep;
        const double ep = f.energy(f.x.data(), nullptr, 1);
        f.x[k] = keep - hstep;
        const double em = f.energy(f.x.data(), nullptr, 1);
        f.x[k] = keep;
        EXPECT_NEAR(g[k], (ep - em) / (2 * hstep), 1e-7) << "coordinate " << k;
    }
}

TEST(Solvation, SmxBornPolarization) {
    Mixed f;
    // One ion far from everything: its Born radius is its own, and the
    // polarization energy is -0.5 (1 - 1/78.5) q^2 / rho 332.0716.
    f.pars.nAtoms = 1;
    f.params[2] = 0.0;
    f.params[6] = 2.1;
    f.params[8] = -1.0;
    // (the Born radius is an integral, good to about 1e-10)
    EXPECT_NEAR(f.energy(f.x.data(), nullptr, 0), -0.5 * (1 - 1 / 78.5) / 2.1 * 332.0716, 1e-7);
    EXPECT_NEAR(f.params[9], 2.1, 1e-9);
    // The cheap variant ignores charges.
    EXPECT_EQ(f.energy(f.x.data(), nullptr, 1), 0.0);
    // All charges zero: no Born radii.
    Mixed m;
    m.params[9] = -7.0;
    const double e0 = m.energy(m.x.data(), nullptr, 0);
    EXPECT_EQ(m.params[9], -7.0);
    m.params[8] = 0.4;
    m.params[18] = -0.4;
    EXPECT_LT(m.energy(m.x.data(), nullptr, 0), e0);
    EXPECT_GT(m.params[9], 0.0);
}

}  // namespace

namespace {

// Per-atom radius and freesasa's areas at probe 0 and 1.4 of the ubiquitin
// fixture (tools/nonbonded/make_sasa_fixture.py).
bool loadSasa(std::vector<std::array<double, 3>>* rows) {
    gzFile f = gzopen(OV_TEST_DATA_DIR "/ubiquitin_sasa.txt.gz", "rb");
    if (f == nullptr) return false;
    char line[128];
    int n = 0;
    bool ok = gzgets(f, line, sizeof line) != nullptr && std::sscanf(line, "atoms %d", &n) == 1 && n > 0 && n < 100000;
    for (int a = 0; ok && a < n; ++a) {
        std::array<double, 3> r{};
        ok = gzgets(f, line, sizeof line) != nullptr && std::sscanf(line, "%lf %lf %lf", &r[0], &r[1], &r[2]) == 3;
        rows->push_back(r);
    }
    gzclose(f);
    return ok;
}

// The NMR ubiquitin with its hydrogens and the element radii of the force
// field's solvation rows: the exact areas of the SM5.0R-type term equal
// freesasa's (Lee-Richards, fine slices) at probe 0, in total and within
// 1e-3 of each sphere on a sample of atoms.
TEST(Solvation, UbiquitinAreasAgainstFreesasa) {
    Structure s;
    std::vector<std::array<double, 3>> sasa;
    ASSERT_TRUE(loadStructure("ubiquitin_1d3z.txt.gz", &s));
    ASSERT_TRUE(loadSasa(&sasa));
    ASSERT_EQ(s.elements.size(), sasa.size());
    const std::map<std::string, double> areaParameter = {{"H", 1.128}, {"C", 1.554}, {"N", 1.028}, {"O", 0.926},
                                                         {"S", 1.121}};
    std::vector<std::array<double, 3>> rps;
    for (size_t a = 0; a < sasa.size(); ++a) rps.push_back({sasa[a][0], areaParameter.at(s.elements[a]), 1.0});
    Solute f(s.x, rps);
    for (const auto& [a, b] : s.bonds) f.bond(a, b);

    // Bare spheres: the total, then atom by atom on a sample (tension on one
    // atom at a time).
    double bareTotal = 0.0;
    for (const auto& r : sasa) bareTotal += r[1];
    EXPECT_NEAR(EGsolvCT(f.x.data(), 0, 0, nullptr, &f.pars), bareTotal, 1e-4 * bareTotal);
    for (int a = 0; a < f.n; ++a) f.params[10 * a + 2] = 0.0;
    int exposed = 0;
    for (int a = 0; a < f.n; a += 97) {
        f.params[10 * a + 2] = 1.0;
        const double sphere = kFourPi * sasa[a][0] * sasa[a][0];
        EXPECT_NEAR(EGsolvCT(f.x.data(), 0, 0, nullptr, &f.pars), sasa[a][1], 1e-3 * sphere) << "atom " << a;
        exposed += sasa[a][1] > 0.0;
        f.params[10 * a + 2] = 0.0;
    }
    EXPECT_GT(exposed, 3);
}

}  // namespace

namespace {

// Radius, area parameter and tension (kJ/mol/nm^2) by element of the
// SASA_FG section of the shipped params.MMFF94 (element rows only).
std::map<int, std::array<double, 3>> surfaceAreaRows() {
    std::map<int, std::array<double, 3>> rows;
    FILE* f = std::fopen(OV_SOURCE_DIR "/resources/params/params.MMFF94", "r");
    if (f == nullptr) return rows;
    char line[256];
    bool inside = false;
    while (std::fgets(line, sizeof line, f) != nullptr) {
        if (std::strncmp(line, "$BEGIN SASA_FG", 14) == 0) {
            inside = true;
        } else if (inside && std::strncmp(line, "$END", 4) == 0) {
            break;
        } else if (inside && line[0] != '#') {
            int type = 0;
            char symbol[16];
            std::array<double, 3> r{};
            if (std::sscanf(line, "%d %15s %lf %lf %lf", &type, symbol, &r[0], &r[1], &r[2]) == 5 && type < 0)
                rows[-type] = r;
        }
    }
    std::fclose(f);
    return rows;
}

int atomicNumber(const std::string& element) {
    static const std::map<std::string, int> z = {{"H", 1},  {"C", 6},  {"N", 7},   {"O", 8},   {"F", 9},
                                                 {"P", 15}, {"S", 16}, {"Cl", 17}, {"Br", 35}, {"I", 53}};
    const auto it = z.find(element);
    return it == z.end() ? 0 : it->second;
}

// A molecule with the shipped surface-area parameters (tension 1, so the
// energy is the area) and freesasa's probe-1.4 area.
struct AreaCase {
    std::string name;
    std::unique_ptr<Solute> solute;
    double freesasa = 0.0;
};

AreaCase areaCase(const std::string& name, const std::vector<std::string>& elements, const std::vector<double>& x,
                  const std::vector<std::pair<int, int>>& bonds, double freesasa,
                  const std::map<int, std::array<double, 3>>& rows) {
    std::vector<std::array<double, 3>> rps;
    for (const std::string& e : elements) {
        const auto it = rows.find(atomicNumber(e));
        rps.push_back(it == rows.end() ? std::array<double, 3>{0.0, 0.0, 0.0}
                                       : std::array<double, 3>{it->second[0], it->second[1], 1.0});
    }
    AreaCase c{name, std::make_unique<Solute>(x, rps), freesasa};
    for (const auto& [a, b] : bonds) c.solute->bond(a, b);
    return c;
}

// The suite molecules of suite_sasa.txt.gz (tools/nonbonded/make_sasa_fixture.py).
bool loadSuiteAreas(const std::map<int, std::array<double, 3>>& rows, std::vector<AreaCase>* out) {
    gzFile f = gzopen(OV_TEST_DATA_DIR "/suite_sasa.txt.gz", "rb");
    if (f == nullptr) return false;
    char line[256];
    int count = 0;
    bool ok = gzgets(f, line, sizeof line) != nullptr && std::sscanf(line, "molecules %d", &count) == 1 &&
              count > 0 && count < 1000;
    for (int m = 0; ok && m < count; ++m) {
        char name[64];
        int n = 0, nb = 0;
        ok = gzgets(f, line, sizeof line) != nullptr && std::sscanf(line, "M %63s %d %d", name, &n, &nb) == 3 &&
             n > 0 && n < 10000 && nb >= 0 && nb < 20000;
        std::vector<std::string> elements;
        std::vector<double> x;
        std::vector<std::pair<int, int>> bonds;
        double total = 0.0;
        for (int a = 0; ok && a < n; ++a) {
            char el[8];
            double p[3], area;
            ok = gzgets(f, line, sizeof line) != nullptr &&
                 std::sscanf(line, "%7s %lf %lf %lf %lf", el, &p[0], &p[1], &p[2], &area) == 5;
            elements.push_back(el);
            x.insert(x.end(), p, p + 3);
            total += area;
        }
        for (int k = 0; ok && k < nb; ++k) {
            int i = -1, j = -1;
            ok = gzgets(f, line, sizeof line) != nullptr && std::sscanf(line, "%d %d", &i, &j) == 2 && i >= 0 &&
                 j >= 0 && i < n && j < n;
            bonds.emplace_back(i, j);
        }
        if (ok) out->push_back(areaCase(name, elements, x, bonds, total, rows));
    }
    gzclose(f);
    return ok;
}

// Hasel's areas with the shipped parameters against freesasa at probe 1.4:
// the protein within 10 %, the suite molecules within 10 % at the median
// and 40 % at worst (compact ring systems, where nearly every atom overlaps
// every other, lose most); the gradient of a crowded one by differences.
TEST(Solvation, HaselAreasAgainstFreesasa) {
    const auto rows = surfaceAreaRows();
    ASSERT_EQ(rows.count(1) + rows.count(6) + rows.count(7) + rows.count(8) + rows.count(16), 5u);
    std::vector<AreaCase> cases;
    ASSERT_TRUE(loadSuiteAreas(rows, &cases));
    ASSERT_EQ(cases.size(), 40u);
    Structure s;
    std::vector<std::array<double, 3>> sasa;
    ASSERT_TRUE(loadStructure("ubiquitin_1d3z.txt.gz", &s));
    ASSERT_TRUE(loadSasa(&sasa));
    double protein = 0.0;
    for (const auto& r : sasa) protein += r[2];
    cases.push_back(areaCase("ubiquitin", s.elements, s.x, s.bonds, protein, rows));

    std::vector<double> errors;
    for (AreaCase& c : cases) {
        const double area = c.solute->energy(c.solute->x.data(), nullptr);
        const double error = std::fabs(area / c.freesasa - 1.0);
        EXPECT_LT(error, c.name == "ubiquitin" ? 0.10 : 0.40) << c.name << ": " << area << " against " << c.freesasa;
        if (c.name != "ubiquitin") errors.push_back(error);
    }
    std::sort(errors.begin(), errors.end());
    EXPECT_LT(errors[errors.size() / 2], 0.10);

    AreaCase& crowded = *std::find_if(cases.begin(), cases.end(), [](const AreaCase& c) { return c.name == "CUGLOF"; });
    expectGradientByDifferences(*crowded.solute, 1e-6);
}

}  // namespace
