// areal1_, maxrad_ and effbornrad_.
#include "property/volume/BornRadius.h"
#include "property/volume/tests/VolumeTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace voltest;

namespace {

constexpr double kFourPi10 = 12.5663706144;
constexpr double kTwoPi10 = 6.2831853072;

struct Probe {
  std::vector<double> xyz;   // atoms, stride 3
  std::vector<double> radii;
  double centre[3] = {0.0, 0.0, 0.0};
  double R = 1.0;
};

double areal(Probe& p, int stride = 3) {
  int n = static_cast<int>(p.radii.size());
  if (stride == 3) return areal1_(p.xyz.data(), &n, &stride, p.radii.data(), &p.R, p.centre);
  std::vector<double> rec;
  for (int j = 0; j < n; ++j) {
    double dx = p.xyz[3 * j] - p.centre[0], dy = p.xyz[3 * j + 1] - p.centre[1], dz = p.xyz[3 * j + 2] - p.centre[2];
    rec.insert(rec.end(), {dx, dy, dz, std::sqrt(dx * dx + dy * dy + dz * dz), 0.0});
  }
  return areal1_(rec.data(), &n, &stride, p.radii.data(), &p.R, nullptr);
}

// n points spread evenly over a sphere of radius d (Fibonacci lattice).
std::vector<double> fibonacciShell(int n, double d) {
  std::vector<double> xyz;
  const double golden = kPi * (3.0 - std::sqrt(5.0));
  for (int i = 0; i < n; ++i) {
    double z = 1.0 - 2.0 * (i + 0.5) / n, rr = std::sqrt(1.0 - z * z), t = golden * i;
    xyz.insert(xyz.end(), {d * rr * std::cos(t), d * rr * std::sin(t), d * z});
  }
  return xyz;
}

// The integration of effbornrad_ exactly as stated: every step asks areal1_
// about all atoms. The fast routine must agree with it.
double bornRadiusByFullScan(std::vector<double> xyz, std::vector<double> radii, int i) {
  int n = static_cast<int>(radii.size()), stride = 3;
  double rho = radii[i - 1];
  radii[i - 1] = -rho;
  double Rmax;
  maxrad_(&n, xyz.data(), &i, radii.data(), &Rmax);
  const double L = Rmax - rho, *c = &xyz[3 * (i - 1)];
  double R0 = rho;
  double fPrev = areal1_(xyz.data(), &n, &stride, radii.data(), &R0, c) / 12.566370616;
  double I = fPrev / rho;
  if (L >= 0.001) {
    int N = static_cast<int>(std::log(L / 0.001) / std::log(1.01) + 1.0);
    double h = L / std::pow(1.01, N), RPrev = rho;
    for (int k = 1; k <= N; ++k) {
      double R = rho + h;
      h *= 1.01;
      double f = areal1_(xyz.data(), &n, &stride, radii.data(), &R, c) / 12.566370616;
      I += ((f - fPrev) / (R - RPrev)) * (std::log(R) - std::log(RPrev));
      fPrev = f;
      RPrev = R;
    }
  }
  return 1.0 / I;
}

}  // namespace

TEST(Areal, ClosedFormCases) {
  {
    SCOPED_TRACE("no neighbour");
    Probe p{{5.0, 0, 0}, {1.0}};
    EXPECT_EQ(areal(p), kFourPi10);
  }
  {
    SCOPED_TRACE("one neighbour: 4 pi - 2 pi (1 - h)");
    Probe p{{1.5, 0, 0}, {1.2}};
    p.R = 1.1;
    const double D = 1.5, r = 1.2, R = 1.1;
    const double h = (0.5 / R) * ((R * R - r * r) / D + D);
    EXPECT_NEAR(areal(p), kFourPi10 - kTwoPi10 * (1.0 - h), 1e-13);
  }
  {
    SCOPED_TRACE("probe inside a larger atom");
    Probe p{{0.3, 0, 0}, {2.0}};
    EXPECT_EQ(areal(p), 0.0);
  }
  {
    SCOPED_TRACE("probe exactly inside a larger atom, internally tangent");
    Probe p{{1.0, 0, 0}, {2.0}};
    EXPECT_EQ(areal(p), 0.0);
  }
  {
    SCOPED_TRACE("atom inside the probe is ignored");
    Probe p{{0.2, 0, 0}, {0.5}};
    EXPECT_EQ(areal(p), kFourPi10);
  }
  {
    SCOPED_TRACE("atom with radius 0 is ignored");
    Probe p{{0.5, 0, 0}, {0.0}};
    EXPECT_EQ(areal(p), kFourPi10);
  }
  {
    SCOPED_TRACE("two caps that together cover the probe");
    Probe p{{0.9, 0, 0, -0.9, 0, 0}, {1.5, 1.5}};
    EXPECT_EQ(areal(p), 0.0);
  }
  {
    SCOPED_TRACE("probe radius 0");
    Probe p{{5.0, 0, 0}, {1.0}};
    p.R = 0.0;
    EXPECT_EQ(areal(p), 0.0);
  }
}

// The probe's exposed solid angle times R^2 is the probe's exposed area in
// the union of the probe and the atoms, which getvolume_ finds by a
// different road (planes, chords, festoons).
TEST(Areal, AgreesWithSphereUnion) {
  struct Case {
    const char* name;
    std::vector<Sphere> atoms;
    double R;
  } cases[] = {
      {"three crossing caps", {{1.2, 0.3, 0, 1.0}, {0.2, 1.3, 0.1, 1.1}, {0.4, 0.5, 1.1, 0.9}}, 1.3},
      {"ring of four caps with a hole", {{0, 1.6, 1.6, 1.4}, {0, -1.6, 1.6, 1.4}, {0, 1.6, -1.6, 1.4}, {0, -1.6, -1.6, 1.4}}, 1.5},
      {"nested cap", {{1.5, 0, 0, 1.2}, {1.6, 0.1, 0, 0.4}, {-1.2, 0.5, 0.3, 1.0}}, 1.2},
      // Regression: the exposed surface has two parts (a small hole at the
      // pole between the caps, and the rest), with an odd count of crossing
      // points beyond the circles; the loop count must be the true one.
      {"three caps leaving a hole at the pole",
       {{0.7071067811865476, 0, 0.7071067811865476, 0.7653668647301796},
        {-0.3535533905932737, 0.6123724356957945, 0.7071067811865476, 0.7653668647301796},
        {-0.3535533905932737, -0.6123724356957945, 0.7071067811865476, 0.7653668647301796}},
       1.001},
      // Regression: four caps cover the probe together, no two of them
      // alone, and no crossing point survives.
      {"four caps covering the probe",
       {{0.6928, 0.6928, 0.6928, 1.3}, {0.6928, -0.6928, -0.6928, 1.3}, {-0.6928, 0.6928, -0.6928, 1.3},
        {-0.6928, -0.6928, 0.6928, 1.3}},
       1.0},
      {"six around", {{1.6, 0, 0, 1.1}, {-1.6, 0, 0, 1.2}, {0, 1.5, 0, 1.0}, {0, -1.7, 0, 1.3}, {0.2, 0, 1.5, 1.0}, {0, 0.3, -1.6, 1.2}}, 1.4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Probe p;
    std::vector<Sphere> all = {{0, 0, 0, c.R}};
    for (const Sphere& s : c.atoms) {
      p.xyz.insert(p.xyz.end(), {s.x, s.y, s.z});
      p.radii.push_back(s.r);
      all.push_back(s);
    }
    p.R = c.R;
    const double omega = areal(p);
    UnionResult u = runUnion(all);
    EXPECT_NEAR(omega * c.R * c.R, u.atomArea[0], 1e-8);
    Probe q = p;
    EXPECT_DOUBLE_EQ(areal(q, 5), omega) << "stride 5 records";
  }
}

// Small atoms spread over a shell, each cutting a small cap, no two caps
// touching: however many there are, the caps add up (no neighbour limit).
TEST(Areal, ManyNeighboursAddUp) {
  struct Case {
    int n;
    double r;
  } cases[] = {{150, 0.08}, {151, 0.08}, {400, 0.05}};
  for (const Case& c : cases) {
    const int n = c.n;
    const double r = c.r, h = 0.5 * ((1.0 - r * r) + 1.0);
    SCOPED_TRACE(n);
    Probe p;
    p.xyz = fibonacciShell(n, 1.0);
    p.radii.assign(n, r);
    EXPECT_NEAR(areal(p), kFourPi10 - n * kTwoPi10 * (1.0 - h), 1e-10);
  }
}

// Input that is not a finite number: the call says so (kArealBadInput) and
// leaves the probe radius as it was; atoms that are ignored anyway (radius
// 0) may hold anything.
TEST(Areal, NonFiniteInputGivesAStatus) {
  const double nan = std::nan(""), inf = HUGE_VAL;
  struct Case {
    const char* name;
    std::vector<double> xyz, radii;
    double centre[3];
    double R;
  } cases[] = {
      {"atom centre NaN", {nan, 0, 0, 1.5, 0, 0}, {1.0, 1.2}, {0, 0, 0}, 1.0},
      {"atom centre infinite", {0, inf, 0, 1.5, 0, 0}, {1.0, 1.2}, {0, 0, 0}, 1.0},
      {"probe centre NaN", {1.5, 0, 0}, {1.2}, {0, nan, 0}, 1.0},
      {"atom radius NaN", {1.5, 0, 0}, {nan}, {0, 0, 0}, 1.0},
      {"probe radius NaN", {1.5, 0, 0}, {1.2}, {0, 0, 0}, nan},
      {"probe radius infinite", {1.5, 0, 0}, {1.2}, {0, 0, 0}, inf},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    Probe p{c.xyz, c.radii};
    std::copy(c.centre, c.centre + 3, p.centre);
    p.R = c.R;
    EXPECT_EQ(areal(p), kArealBadInput);
    if (std::isnan(c.R)) EXPECT_TRUE(std::isnan(p.R));
    else EXPECT_EQ(p.R, c.R);
  }
  {
    SCOPED_TRACE("NaN record, stride 5");
    Probe p{{1.5, 0, 0}, {1.2}};
    int n = 1, stride = 5;
    double rec[5] = {1.5, nan, 0, 1.5, 0};
    EXPECT_EQ(areal1_(rec, &n, &stride, p.radii.data(), &p.R, nullptr), kArealBadInput);
  }
  {
    SCOPED_TRACE("an ignored atom may hold NaN");
    Probe p{{nan, 0, 0, 5.0, 0, 0}, {0.0, 1.0}};
    EXPECT_EQ(areal(p), kFourPi10);
  }
  {
    SCOPED_TRACE("effbornrad_");
    std::vector<double> xyz = {0, 0, 0, 1.5, nan, 0}, radii = {1.5, 1.2};
    int n = 2, i = 1;
    EXPECT_EQ(effbornrad_(&n, xyz.data(), radii.data(), &i), kArealBadInput);
    EXPECT_EQ(radii[0], 1.5);
  }
}

// Regression: every copy of coincident equal spheres got area 0 (each
// buried the other). As in the union, the first copy keeps the area: a
// twin buries the probe when it comes before the probe's own record.
TEST(Areal, CoincidentEqualSpheresShareTheirArea) {
  struct Case {
    const char* name;
    std::vector<Sphere> spheres;
  } cases[] = {
      {"two copies", {{0.3, 0.2, 0.1, 1.7}, {0.3, 0.2, 0.1, 1.7}}},
      {"three copies and a neighbour", {{0, 0, 0, 1.5}, {1.6, 0, 0, 1.2}, {0, 0, 0, 1.5}, {0, 0, 0, 1.5}}},
      {"a copy of a crowded sphere",
       {{0, 0, 0, 1.6}, {1.5, 0.2, 0, 1.2}, {-0.4, 1.4, 0.3, 1.3}, {0.1, -0.3, 1.5, 1.1}, {0, 0, 0, 1.6}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UnionResult u = runUnion(c.spheres);
    ASSERT_EQ(u.status, kVolumeOK);
    Probe p;
    for (const Sphere& s : c.spheres) {
      p.xyz.insert(p.xyz.end(), {s.x, s.y, s.z});
      p.radii.push_back(s.r);
    }
    double total = 0.0;
    for (size_t i = 0; i < c.spheres.size(); ++i) {
      const double own = p.radii[i];
      p.radii[i] = 0.0;
      p.R = own;
      std::copy(&p.xyz[3 * i], &p.xyz[3 * i] + 3, p.centre);
      const double area = areal(p) * p.R * p.R;
      p.radii[i] = own;
      EXPECT_NEAR(area, u.atomArea[i], 1e-8 * sphereArea(own)) << "sphere " << i + 1;
      total += area;
    }
    EXPECT_NEAR(total, u.area, 1e-8 * u.area);
  }
  {
    SCOPED_TRACE("no own record: the probe keeps its area");
    Probe p{{0, 0, 0}, {1.0}};
    EXPECT_NEAR(areal(p), kFourPi10, 1e-12);
  }
}

// Three caps whose circles all pass through one point of the probe: the
// crossing is degenerate, so the probe radius grows a little and the
// computation restarts; the grown radius goes back to the caller.
TEST(Areal, DegenerateCrossingGrowsTheProbe) {
  Probe p;
  const double r = std::sqrt(2.0 * (1.0 - std::sqrt(0.5)));
  for (int k = 0; k < 3; ++k) {
    const double t = 2.0 * kPi * k / 3.0, s = std::sqrt(0.5);
    p.xyz.insert(p.xyz.end(), {s * std::cos(t), s * std::sin(t), s});
    p.radii.push_back(r);
  }
  p.R = 1.0;
  Probe near = p;
  const double omega = areal(p);
  EXPECT_GT(p.R, 1.0);
  EXPECT_LT(p.R, 1.0 + 1e-6);
  // The same caps around a probe a millionth larger are not degenerate;
  // the exposed solid angle is continuous across the point.
  near.R = 1.0 + 1e-6;
  EXPECT_NEAR(omega, areal(near), 1e-5);
}

TEST(BornRadius, MaxRadius) {
  std::vector<double> xyz = {0, 0, 0, 3, 0, 0, 0, 4, 0};
  std::vector<double> radii = {1.5, 1.0, 2.0};
  int n = 3, i = 1;
  double Rmax = 0;
  maxrad_(&n, xyz.data(), &i, radii.data(), &Rmax);
  EXPECT_DOUBLE_EQ(Rmax, 6.0);
  radii = {7.0, 1.0, 2.0};
  maxrad_(&n, xyz.data(), &i, radii.data(), &Rmax);
  EXPECT_DOUBLE_EQ(Rmax, 7.0);
}

// No integration step when the other atoms reach less than 0.001 A beyond
// the atom: the Born radius is rho / f0, f0 the exposed solid angle at
// R = rho over 12.566370616.
TEST(BornRadius, NoStepsWhenNothingReachesFarther) {
  struct Case {
    const char* name;
    std::vector<double> xyz, radii;
    double omega0;
  } cases[] = {
      {"isolated atom", {1, 2, 3}, {1.7}, kFourPi10},
      {"neighbour inside the atom", {0, 0, 0, 0.5, 0, 0}, {1.7, 1.2}, kFourPi10},
      // One small cap: 4 pi - 2 pi (1 - h), h = (0.5/R)((R^2 - r^2)/D + D).
      {"neighbour reaching 0.0005 A beyond", {0, 0, 0, 0.5, 0, 0}, {1.7, 1.2005},
       kFourPi10 - kTwoPi10 * (1.0 - (0.5 / 1.7) * ((1.7 * 1.7 - 1.2005 * 1.2005) / 0.5 + 0.5))},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    int n = static_cast<int>(c.radii.size()), i = 1;
    const double rho = c.radii[0];
    EXPECT_NEAR(effbornrad_(&n, c.xyz.data(), c.radii.data(), &i), rho / (c.omega0 / 12.566370616), 1e-12);
    EXPECT_EQ(c.radii[0], rho);
  }
}

// Two atoms: the exposed fraction of a sphere of radius R around atom 1 is
// f(R) = (1 + h(R)) / 2 while the neighbour cuts it, and the Born radius is
// 1 / integral over R >= rho of f / R^2.
TEST(BornRadius, TwoAtomsMatchTheIntegral) {
  const double D = 2.0, rho = 1.5, r = 1.6;
  std::vector<double> xyz = {0, 0, 0, D, 0, 0};
  std::vector<double> radii = {rho, r};
  int n = 2, i = 1;
  const double born = effbornrad_(&n, xyz.data(), radii.data(), &i);
  EXPECT_EQ(radii[0], rho);
  EXPECT_EQ(radii[1], r);
  auto f = [&](double R) {
    if (R >= D + r) return 1.0;
    const double h = (0.5 / R) * ((R * R - r * r) / D + D);
    return 0.5 * (1.0 + h);
  };
  double integral = 1.0 / (D + r);
  const int steps = 200000;
  const double a = rho, b = D + r, dh = (b - a) / steps;
  for (int k = 0; k < steps; ++k) {
    const double R1 = a + k * dh, R2 = R1 + dh, Rm = R1 + 0.5 * dh;
    integral += dh / 6.0 * (f(R1) / (R1 * R1) + 4.0 * f(Rm) / (Rm * Rm) + f(R2) / (R2 * R2));
  }
  // The integration in 1% steps of the radius errs by about 1e-3 here.
  EXPECT_NEAR(born, 1.0 / integral, 2e-3 * born);
  // The sum of the stepped integration, evaluated by hand (in Python) from
  // the same formula: 1.6284833588795322.
  EXPECT_NEAR(born, 1.6284833588795322, 1e-9);
}

// The shell of candidate atoms handed to areal1_ at each step must not
// change the result: compare with the plain integration over all atoms on
// a cluster of a few hundred atoms.
TEST(BornRadius, ShellSelectionMatchesFullScan) {
  std::vector<double> xyz, radii;
  unsigned seed = 12345;
  auto next = [&]() {
    seed = seed * 1103515245u + 12345u;
    return ((seed >> 8) & 0xffff) / 65536.0;
  };
  // A lump of 300 atoms about 1.45 A apart.
  while (radii.size() < 300) {
    double x = 14 * next() - 7, y = 14 * next() - 7, z = 14 * next() - 7;
    if (x * x + y * y + z * z > 49.0) continue;
    bool clash = false;
    for (size_t j = 0; j < radii.size() && !clash; ++j) {
      double dx = xyz[3 * j] - x, dy = xyz[3 * j + 1] - y, dz = xyz[3 * j + 2] - z;
      clash = dx * dx + dy * dy + dz * dz < 1.45 * 1.45;
    }
    if (clash) continue;
    xyz.insert(xyz.end(), {x, y, z});
    radii.push_back(next() < 0.3 ? 1.2 : 1.7);
  }
  int n = static_cast<int>(radii.size());
  for (int i : {1, 7, 150, 300}) {
    SCOPED_TRACE(i);
    const double expected = bornRadiusByFullScan(xyz, radii, i);
    const double got = effbornrad_(&n, xyz.data(), radii.data(), &i);
    EXPECT_NEAR(got, expected, 1e-12 * expected);
  }
}
