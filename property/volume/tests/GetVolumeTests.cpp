// getvolume_: exact cases from closed forms, nested and coincident spheres,
// retries, capacities, bad input and memory failure.
#include "property/volume/BornRadius.h"
#include "property/volume/getVolume.h"
#include "property/volume/tests/VolumeTestUtil.h"

#include "kx/KXOutput.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace voltest;

namespace {

// Exposed area and owned volume of sphere 1 of a pair at distance d
// (the plane of intersection at d1 from its centre).
struct PairExpect {
  double area1, volume1;
};
PairExpect pairExpect(double r1, double r2, double d) {
  double d1 = (d * d + r1 * r1 - r2 * r2) / (2.0 * d);
  return {2.0 * kPi * r1 * (r1 + d1), sphereVolume(r1) - capVolume(r1, r1 - d1)};
}

// Volume of the lens shared by two spheres.
double lensVolume(double r1, double r2, double d) {
  double s = r1 + r2 - d;
  return kPi * s * s * (d * d + 2.0 * d * (r1 + r2) - 3.0 * (r1 - r2) * (r1 - r2)) / (12.0 * d);
}

}  // namespace

TEST(GetVolume, SingleSphereIsWholeSphere) {
  UnionResult u = runUnion({{1.0, -2.0, 3.0, 1.7}});
  ASSERT_EQ(u.status, kVolumeOK);
  EXPECT_DOUBLE_EQ(u.area, sphereArea(1.7));
  EXPECT_DOUBLE_EQ(u.volume, sphereVolume(1.7));
  EXPECT_DOUBLE_EQ(u.atomArea[0], u.area);
}

TEST(GetVolume, NoAtomsGivesZeroTotals) {
  int n = 0;
  double table[kVolumeRadiusTableSize] = {};
  double v = -1.0, a = -1.0;
  EXPECT_EQ(getvolume_(&n, nullptr, nullptr, table, &v, &a, nullptr, nullptr), kVolumeOK);
  EXPECT_EQ(v, 0.0);
  EXPECT_EQ(a, 0.0);
}

// Two overlapping spheres: each owns its side of the plane of intersection.
TEST(GetVolume, TwoSpheresMatchLensFormula) {
  struct Case {
    const char* name;
    double r1, r2, d;
  } cases[] = {
      {"equal radii, shallow", 1.5, 1.5, 2.6},
      {"equal radii, deep", 1.5, 1.5, 0.4},
      {"unequal radii", 1.2, 1.9, 2.2},
      {"plane beyond the small centre", 1.0, 2.0, 1.5},
      {"plane through the small centre", 1.0, 2.0, std::sqrt(3.0)},
      {"tiny overlap", 1.0, 1.0, 1.999},
      {"hydrogen on carbon", 1.2, 1.7, 1.09},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UnionResult u = runUnion({{0.0, 0.0, 0.0, c.r1}, {c.d * 0.6, c.d * 0.8, 0.0, c.r2}});
    ASSERT_EQ(u.status, kVolumeOK);
    PairExpect e1 = pairExpect(c.r1, c.r2, c.d), e2 = pairExpect(c.r2, c.r1, c.d);
    EXPECT_NEAR(u.atomArea[0], e1.area1, 1e-9);
    EXPECT_NEAR(u.atomArea[1], e2.area1, 1e-9);
    EXPECT_NEAR(u.atomVolume[0], e1.volume1, 1e-9);
    EXPECT_NEAR(u.atomVolume[1], e2.volume1, 1e-9);
    EXPECT_NEAR(u.volume, sphereVolume(c.r1) + sphereVolume(c.r2) - lensVolume(c.r1, c.r2, c.d), 1e-9);
    EXPECT_NEAR(u.area, e1.area1 + e2.area1, 1e-9);
  }
}

// Apart, touching, or closer than touching by less than the tolerance:
// two whole spheres.
TEST(GetVolume, SeparateAndTangentSpheresAreWhole) {
  struct Case {
    const char* name;
    double d;
  } cases[] = {{"apart", 5.0}, {"tangent", 3.0}, {"within tolerance of tangent", 3.0 - 1e-10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UnionResult u = runUnion({{0, 0, 0, 1.2}, {0, 0, c.d, 1.8}});
    ASSERT_EQ(u.status, kVolumeOK);
    EXPECT_NEAR(u.area, sphereArea(1.2) + sphereArea(1.8), 1e-12);
    EXPECT_NEAR(u.volume, sphereVolume(1.2) + sphereVolume(1.8), 1e-12);
  }
}

TEST(GetVolume, NestedAndCoincidentSpheres) {
  {
    SCOPED_TRACE("small inside large, large first");
    UnionResult u = runUnion({{0, 0, 0, 2.0}, {0.5, 0, 0, 1.0}});
    EXPECT_EQ(u.atomArea[1], 0.0);
    EXPECT_EQ(u.atomVolume[1], 0.0);
    EXPECT_DOUBLE_EQ(u.atomArea[0], sphereArea(2.0));
    EXPECT_DOUBLE_EQ(u.volume, sphereVolume(2.0));
  }
  {
    SCOPED_TRACE("small inside large, small first");
    UnionResult u = runUnion({{0.5, 0, 0, 1.0}, {0, 0, 0, 2.0}});
    EXPECT_EQ(u.atomArea[0], 0.0);
    EXPECT_DOUBLE_EQ(u.atomVolume[1], sphereVolume(2.0));
  }
  {
    SCOPED_TRACE("internally tangent");
    UnionResult u = runUnion({{0, 0, 0, 2.0}, {1.0, 0, 0, 1.0}});
    EXPECT_EQ(u.atomArea[1], 0.0);
    EXPECT_DOUBLE_EQ(u.area, sphereArea(2.0));
  }
  {
    SCOPED_TRACE("equal spheres at one centre: the higher-numbered is buried");
    UnionResult u = runUnion({{1, 1, 1, 1.5}, {1, 1, 1, 1.5}});
    EXPECT_DOUBLE_EQ(u.atomArea[0], sphereArea(1.5));
    EXPECT_EQ(u.atomArea[1], 0.0);
    EXPECT_DOUBLE_EQ(u.volume, sphereVolume(1.5));
  }
  {
    SCOPED_TRACE("buried sphere cuts no plane into a third");
    // Sphere 2 lies inside sphere 1 and reaches sphere 3; sphere 3 must see
    // only sphere 1.
    UnionResult u = runUnion({{0, 0, 0, 2.0}, {1.2, 0, 0, 0.7}, {3.5, 0, 0, 1.0}});
    UnionResult ref = runUnion({{0, 0, 0, 2.0}, {3.5, 0, 0, 1.0}});
    EXPECT_EQ(u.atomArea[1], 0.0);
    EXPECT_NEAR(u.atomArea[2], ref.atomArea[1], 1e-12);
    EXPECT_NEAR(u.volume, ref.volume, 1e-12);
  }
}

// Three equal spheres on a line, each overlapping both others: the triple
// lens lies inside the middle sphere, so
// V = 3 V1 - 2 lens(d) and the outer spheres see only the middle one.
TEST(GetVolume, ThreeCollinearSpheresClosedForm) {
  const double r = 1.0, d = 0.8;
  UnionResult u = runUnion({{-d, 0, 0, r}, {0, 0, 0, r}, {d, 0, 0, r}});
  ASSERT_EQ(u.status, kVolumeOK);
  EXPECT_NEAR(u.volume, 3.0 * sphereVolume(r) - 2.0 * lensVolume(r, r, d), 1e-9);
  PairExpect outer = pairExpect(r, r, d);
  EXPECT_NEAR(u.atomArea[0], outer.area1, 1e-9);
  EXPECT_NEAR(u.atomArea[2], outer.area1, 1e-9);
  // The middle sphere keeps the belt between its two planes at +-d/2.
  EXPECT_NEAR(u.atomArea[1], 2.0 * kPi * r * d, 1e-9);
}

// Three equal spheres at the corners of an equilateral triangle: each sphere
// loses two caps of angular radius alpha whose axes are 60 degrees apart.
// The caps' overlap, by Gauss-Bonnet, is 2 pi - 2 beta - 4 phi cos(alpha),
// beta the angle between the circles where they cross and 2 phi the azimuth
// of each bounding arc.
TEST(GetVolume, ThreeSpheresInATriangleClosedForm) {
  const double r = 1.3;
  struct Case {
    const char* name;
    double side;
  } cases[] = {{"deep overlap", 1.2}, {"caps cross", 1.9}, {"caps apart", 2.5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double s = c.side, h = s / std::sqrt(3.0);
    UnionResult u = runUnion({{h, 0, 0, r}, {-h / 2, s / 2, 0, r}, {-h / 2, -s / 2, 0, r}});
    ASSERT_EQ(u.status, kVolumeOK);
    const double ca = s / (2.0 * r), sa = std::sqrt(1.0 - ca * ca), alpha = std::acos(ca);
    const double gamma = kPi / 3.0;
    double overlap = 0.0;
    if (2.0 * alpha > gamma) {
      const double beta = std::acos((std::cos(gamma) - ca * ca) / (sa * sa));
      const double phi = std::acos(ca * (1.0 - std::cos(gamma)) / (sa * std::sin(gamma)));
      overlap = 2.0 * kPi - 2.0 * beta - 4.0 * phi * ca;
    }
    const double cap = 2.0 * kPi * (1.0 - ca);
    const double exposed = (4.0 * kPi - 2.0 * cap + overlap) * r * r;
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(u.atomArea[i], exposed, 1e-9) << "sphere " << i + 1;
  }
}

// One cluster of a reference file of tools/volume/make_fixtures.py.
struct Cluster {
  std::string name;
  double volume = 0.0;
  std::vector<Sphere> spheres;
  std::vector<double> area, owned;
};

static std::vector<Cluster> readClusters(const char* file) {
  std::vector<Cluster> out;
  std::ifstream in(std::string(OV_TEST_DATA_DIR) + "/" + file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream head(line);
    std::string word;
    int n = 0;
    Cluster c;
    head >> word >> c.name >> n >> c.volume;
    if (word != "cluster" || n <= 0 || n > 1000) break;
    c.spheres.resize(n);
    c.area.resize(n);
    c.owned.resize(n);
    for (int i = 0; i < n && std::getline(in, line); ++i) {
      std::istringstream row(line);
      row >> c.spheres[i].x >> c.spheres[i].y >> c.spheres[i].z >> c.spheres[i].r >> c.area[i] >> c.owned[i];
    }
    out.push_back(c);
  }
  return out;
}

// Sphere sets against references made by tools/volume/make_fixtures.py.
// clusters.txt: 3 to 6 spheres, exposed areas and the total volume by exact
// slice integration, owned volumes by quasi-Monte Carlo (2^24 points).
// degenerate.txt: circles that meet in single points (four through one
// point, tangent circles, meeting points on the slicing axis, the same after
// a rigid motion), by exact slices (about 1e-10); no owned volumes.
TEST(GetVolume, ClustersMatchReferences) {
  struct Case {
    const char* file;
    size_t clusters;
    double tolerance;   // of volume and areas, relative
    bool owned;         // owned volumes given
  } cases[] = {{"clusters.txt", 6, 1e-6, true}, {"degenerate.txt", 7, 1e-9, false}};
  for (const Case& f : cases) {
    const std::vector<Cluster> clusters = readClusters(f.file);
    ASSERT_EQ(clusters.size(), f.clusters) << f.file;
    for (const Cluster& c : clusters) {
      SCOPED_TRACE(c.name);
      UnionResult u = runUnion(c.spheres);
      ASSERT_EQ(u.status, kVolumeOK);
      EXPECT_NEAR(u.volume, c.volume, f.tolerance * c.volume);
      double owned = 0.0;
      for (size_t i = 0; i < c.spheres.size(); ++i) {
        EXPECT_NEAR(u.atomArea[i], c.area[i], f.tolerance * sphereArea(c.spheres[i].r)) << "sphere " << i + 1;
        if (f.owned) {
          EXPECT_NEAR(u.atomVolume[i], c.owned[i], 3e-3) << "sphere " << i + 1;
        }
        owned += u.atomVolume[i];
      }
      EXPECT_NEAR(owned, u.volume, 1e-12 * u.volume);
    }
  }
}

// A rotation (unit quaternion from four numbers) and a translation.
struct Motion {
  double m[3][3], t[3];
  Sphere apply(const Sphere& s) const {
    return {m[0][0] * s.x + m[0][1] * s.y + m[0][2] * s.z + t[0], m[1][0] * s.x + m[1][1] * s.y + m[1][2] * s.z + t[1],
            m[2][0] * s.x + m[2][1] * s.y + m[2][2] * s.z + t[2], s.r};
  }
};
static Motion motion(double a, double b, double c, double d, double tx, double ty, double tz) {
  const double l = std::sqrt(a * a + b * b + c * c + d * d);
  a /= l; b /= l; c /= l; d /= l;
  return {{{a * a + b * b - c * c - d * d, 2 * (b * c - a * d), 2 * (b * d + a * c)},
           {2 * (b * c + a * d), a * a - b * b + c * c - d * d, 2 * (c * d - a * b)},
           {2 * (b * d - a * c), 2 * (c * d + a * b), a * a - b * b - c * c + d * d}},
          {tx, ty, tz}};
}

// Regression: three equal spheres whose surfaces meet in exactly one point
// (centres 120 degrees apart at distance r from it) gave status 0 and a
// wrong area (35.17 instead of 32.65 A^2 for r = 1). On each sphere the two
// circles touch at that point. Each sphere keeps 2 sqrt(3) pi r^2, and the
// union is 3 V - 3 lens (the triple overlap is one point).
TEST(GetVolume, ThreeSpheresMeetingInOnePointClosedForm) {
  struct Case {
    const char* name;
    double r;
    Motion move;
  };
  const Motion none = motion(1, 0, 0, 0, 0, 0, 0);
  std::vector<Case> cases = {
      {"point at the origin, xy plane", 1.0, none},
      {"point at the origin, xz plane", 1.7, motion(1, 1, 0, 0, 0, 0, 0)},
      {"point on the z axis", 1.2, motion(1, 0, 0, 0, 0, 0, 5.0)},
      {"point on the x axis, plane through it", 1.5, motion(1, 0, 1, 0, -3.0, 0, 0)},
  };
  unsigned state = 77;
  auto uniform = [&state]() {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) / 16777216.0;
  };
  for (int k = 0; k < 6; ++k)
    cases.push_back({"random rigid motion", 1.0 + uniform(),
                     motion(uniform() - 0.5, uniform() - 0.5, uniform() - 0.5, uniform() - 0.5, 10 * uniform() - 5,
                            10 * uniform() - 5, 10 * uniform() - 5)});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Sphere> spheres;
    for (int k = 0; k < 3; ++k)
      spheres.push_back(c.move.apply({c.r * std::cos(2 * kPi * k / 3), c.r * std::sin(2 * kPi * k / 3), 0.0, c.r}));
    UnionResult u = runUnion(spheres);
    ASSERT_EQ(u.status, kVolumeOK);
    const double volume = 3.0 * sphereVolume(c.r) - 3.0 * lensVolume(c.r, c.r, std::sqrt(3.0) * c.r);
    EXPECT_NEAR(u.volume, volume, 1e-12 * volume);
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(u.atomArea[i], 2.0 * std::sqrt(3.0) * kPi * c.r * c.r, 1e-12 * sphereArea(c.r)) << "sphere " << i + 1;
      EXPECT_NEAR(u.atomVolume[i], volume / 3.0, 1e-12 * volume) << "sphere " << i + 1;
    }
  }
}

// Caps that touch without crossing, and a sphere covered exactly by two
// hemispherical caps.
TEST(GetVolume, TangentCapsAndExactCoverClosedForm) {
  {
    SCOPED_TRACE("sphere covered by two hemispheres");
    const double d = 1.2, rs = std::sqrt(d * d + 1.0);
    UnionResult u = runUnion({{0, 0, 0, 1.0}, {d, 0, 0, rs}, {-d, 0, 0, rs}});
    ASSERT_EQ(u.status, kVolumeOK);
    EXPECT_NEAR(u.atomArea[0], 0.0, 1e-12);
    EXPECT_NEAR(u.atomVolume[0], 0.0, 1e-12);
    EXPECT_NEAR(u.atomArea[1], pairExpect(rs, rs, 2 * d).area1, 1e-12);
    EXPECT_NEAR(u.volume, 2.0 * sphereVolume(rs) - lensVolume(rs, rs, 2 * d), 1e-11);
  }
  {
    // Four caps of angular radius acos(1/3) about tetrahedral axes: the
    // four holes between them close exactly, each at a point on three
    // circles. Nothing is exposed (an exposed area near 4 pi would be the
    // Gauss-Bonnet sum wrapping round).
    SCOPED_TRACE("sphere covered by four caps meeting in points");
    const double k = 1.5 / std::sqrt(3.0);
    UnionResult u = runUnion({{0, 0, 0, 1.0}, {k, k, k, 1.5}, {k, -k, -k, 1.5}, {-k, k, -k, 1.5}, {-k, -k, k, 1.5}});
    ASSERT_EQ(u.status, kVolumeOK);
    EXPECT_NEAR(u.atomArea[0], 0.0, 1e-12);
    // It still owns its cell: the regular tetrahedron inscribed in it.
    EXPECT_NEAR(u.atomVolume[0], 8.0 * std::sqrt(3.0) / 27.0, 1e-12);
  }
  // Two unit spheres at distance 2 from the centre of a sphere of radius 2
  // cut caps of angular radius acos(7/8); with their axes 2 acos(7/8) apart
  // the caps touch in one point.
  const double theta = std::acos(0.875);
  const Sphere big{0, 0, 0, 2.0};
  const Sphere a{2.0 * std::cos(theta), 2.0 * std::sin(theta), 0, 1.0}, b{2.0 * std::cos(theta), -2.0 * std::sin(theta), 0, 1.0};
  {
    SCOPED_TRACE("caps touching from outside");
    UnionResult u = runUnion({big, a, b});
    ASSERT_EQ(u.status, kVolumeOK);
    const double cap = 2.0 * kPi * 2.0 * (2.0 - 1.75);
    EXPECT_NEAR(u.atomArea[0], sphereArea(2.0) - 2.0 * cap, 1e-12);
    EXPECT_NEAR(u.atomArea[1], pairExpect(1.0, 2.0, 2.0).area1, 1e-12);
    EXPECT_NEAR(u.volume, sphereVolume(2.0) + 2.0 * sphereVolume(1.0) - 2.0 * lensVolume(2.0, 1.0, 2.0), 1e-11);
  }
  {
    SCOPED_TRACE("a cap inside another, touching its rim");
    // A cap of angular radius 0.25 whose axis lies theta - 0.25 from a's.
    const double phi = theta - 0.25, rc = std::sqrt(8.0 - 8.0 * std::cos(0.25));
    const Sphere c{2.0 * std::cos(phi), 2.0 * std::sin(phi), 0, rc};
    UnionResult u = runUnion({big, a, c});
    ASSERT_EQ(u.status, kVolumeOK);
    EXPECT_NEAR(u.atomArea[0], sphereArea(2.0) - 2.0 * kPi * 2.0 * (2.0 - 1.75), 1e-12);
  }
}

// A regular hexagon of equal spheres whose surfaces all pass through one
// point on the ring axis (as the accessible spheres of an aromatic ring
// nearly do): every circle of a sphere meets the others there. Each
// sphere's exposed area must equal the exposed solid angle that areal1_
// finds for it.
TEST(GetVolume, HexagonMeetingInOnePoint) {
  std::vector<Sphere> ring;
  for (int k = 0; k < 6; ++k) ring.push_back({1.39 * std::cos(kPi * k / 3), 1.39 * std::sin(kPi * k / 3), 0.0, 3.1});
  UnionResult u = runUnion(ring);
  ASSERT_EQ(u.status, kVolumeOK);
  std::vector<double> xyz, radii;
  for (const Sphere& s : ring) {
    xyz.insert(xyz.end(), {s.x, s.y, s.z});
    radii.push_back(s.r);
  }
  int n = 6, stride = 3;
  for (int i = 0; i < 6; ++i) {
    radii[i] = 0.0;
    double R = 3.1;
    const double omega = areal1_(xyz.data(), &n, &stride, radii.data(), &R, &xyz[3 * i]);
    radii[i] = 3.1;
    // areal1_ grows R by a few parts in 1e8 at the degenerate point.
    EXPECT_NEAR(u.atomArea[i], omega * R * R, 1e-7 * sphereArea(3.1)) << "sphere " << i + 1;
  }
}

// One sphere carrying 70 separate pairs of crossing caps: 140 arcs and 70
// festoons on one sphere. The pairs do not touch, so what each removes
// adds up: the big sphere must lose exactly the sum of what each pair
// removes on its own.
TEST(GetVolume, ManyArcsAndFestoonsOnOneSphere) {
  const int pairs = 70;
  const double R = 10.0, r = 1.0;
  const Sphere big{0, 0, 0, R};
  std::vector<Sphere> all = {big};
  std::vector<std::vector<Sphere>> single;
  const double golden = kPi * (3.0 - std::sqrt(5.0));
  for (int k = 0; k < pairs; ++k) {
    const double z = 1.0 - 2.0 * (k + 0.5) / pairs, rr = std::sqrt(1.0 - z * z), t = golden * k;
    const double d[3] = {rr * std::cos(t), rr * std::sin(t), z};
    // A unit tangent at d.
    double e[3] = {-d[1], d[0], 0.0};
    double len = std::hypot(e[0], e[1]);
    if (len < 1e-6) {
      e[0] = 1.0;
      e[1] = 0.0;
      len = 1.0;
    }
    const Sphere a{R * d[0] + 0.6 * e[0] / len, R * d[1] + 0.6 * e[1] / len, R * d[2], r};
    const Sphere b{R * d[0] - 0.6 * e[0] / len, R * d[1] - 0.6 * e[1] / len, R * d[2], r};
    all.push_back(a);
    all.push_back(b);
    single.push_back({big, a, b});
  }
  UnionResult u = runUnion(all);
  ASSERT_EQ(u.status, kVolumeOK);
  double lostArea = 0.0, lostVolume = 0.0;
  for (int k = 0; k < pairs; ++k) {
    UnionResult one = runUnion(single[k]);
    lostArea += sphereArea(R) - one.atomArea[0];
    lostVolume += sphereVolume(R) - one.atomVolume[0];
    EXPECT_NEAR(u.atomArea[1 + 2 * k], one.atomArea[1], 1e-9) << "pair " << k;
    EXPECT_NEAR(u.atomVolume[2 + 2 * k], one.atomVolume[2], 1e-9) << "pair " << k;
  }
  EXPECT_NEAR(u.atomArea[0], sphereArea(R) - lostArea, 1e-8);
  EXPECT_NEAR(u.atomVolume[0], sphereVolume(R) - lostVolume, 1e-8);
}

// A sphere that keeps failing: its radius grows by 0.001 Angstrom six
// times, it is given up (area and volume 0), the warning appears once, the
// call still succeeds, and later spheres see the grown radius.
TEST(GetVolume, SphereThatKeepsFailingIsGivenUpWithOneWarning) {
  CaptureOutput out;
  OVVolumeFailSphere(1);
  UnionResult u = runUnion({{0, 0, 0, 1.5}, {2.0, 0, 0, 1.2}, {9.0, 0, 0, 1.0}});
  OVVolumeFailSphere(0, 0);
  ASSERT_EQ(u.status, kVolumeOK);
  EXPECT_EQ(u.atomArea[0], 0.0);
  EXPECT_EQ(u.atomVolume[0], 0.0);
  EXPECT_NEAR(u.atomArea[1], pairExpect(1.2, 1.5 + 0.006, 2.0).area1, 1e-9);
  EXPECT_DOUBLE_EQ(u.atomArea[2], sphereArea(1.0));
  EXPECT_DOUBLE_EQ(u.area, u.atomArea[1] + u.atomArea[2]);
  EXPECT_EQ(capturedText(), "\nWARNING: Possible inaccuracies in volume calculation\n\n");
}

// A sphere that fails once is evaluated again with its radius grown by
// 0.001 Angstrom; that changes the result, so the warning says so.
TEST(GetVolume, SphereRetriedOnceIsReported) {
  CaptureOutput out;
  OVVolumeFailSphere(2, 1);
  UnionResult u = runUnion({{0, 0, 0, 1.5}, {2.0, 0, 0, 1.2}});
  OVVolumeFailSphere(0, 0);
  ASSERT_EQ(u.status, kVolumeOK);
  EXPECT_NEAR(u.atomArea[1], pairExpect(1.201, 1.5, 2.0).area1, 1e-9);
  EXPECT_EQ(capturedText(), "\nWARNING: Possible inaccuracies in volume calculation\n\n");
}

TEST(GetVolume, AtomicNumberOutsideTheTableIsRefused) {
  CaptureOutput out;
  for (int bad : {0, -3, 104}) {
    SCOPED_TRACE(bad);
    capturedText().clear();
    int n = 2;
    double centres[6] = {0, 0, 0, 1, 0, 0};
    int element[2] = {6, bad};
    double table[kVolumeRadiusTableSize];
    for (double& t : table) t = 1.7;
    double v = -1.0, a = -1.0, atomArea[2] = {-1, -1}, atomVolume[2] = {-1, -1};
    EXPECT_EQ(getvolume_(&n, centres, element, table, &v, &a, atomArea, atomVolume), kVolumeBadElement);
    EXPECT_EQ(v, -1.0);
    EXPECT_EQ(atomArea[0], -1.0);
    EXPECT_NE(capturedText().find("atom 2"), std::string::npos) << capturedText();
  }
}

TEST(GetVolume, CentreThatIsNotANumberIsRefused) {
  CaptureOutput out;
  for (double bad : {std::nan(""), HUGE_VAL}) {
    SCOPED_TRACE(bad);
    UnionResult u = runUnion({{0, 0, 0, 1.5}, {1.0, bad, 0, 1.2}});
    EXPECT_EQ(u.status, kVolumeBadCentre);
    EXPECT_EQ(u.volume, -1.0);
    EXPECT_EQ(u.atomArea[0], -1.0);
  }
  EXPECT_NE(capturedText().find("atom 2 has a centre that is not a finite number"), std::string::npos) << capturedText();
}

TEST(GetVolume, MemoryFailures) {
  CaptureOutput out;
  {
    SCOPED_TRACE("work storage: outputs untouched");
    capturedText().clear();
    OVVolumeFailAllocation(2);
    UnionResult u = runUnion({{0, 0, 0, 1.5}, {2.0, 0, 0, 1.2}});
    OVVolumeFailAllocation(0);
    EXPECT_EQ(u.status, kVolumeNoMemory);
    EXPECT_EQ(u.volume, -1.0);
    EXPECT_EQ(u.atomArea[0], -1.0);
    EXPECT_EQ(capturedText(), "malloc failed for buried\nMemory error: not enough memory to calculate volumes\n");
  }
  {
    SCOPED_TRACE("working copies: totals zero");
    capturedText().clear();
    OVVolumeFailAllocation(6);
    int n = 1, element = 6;
    double centre[3] = {0, 0, 0}, table[kVolumeRadiusTableSize] = {}, v = -1.0, a = -1.0, aa = -1.0, av = -1.0;
    table[5] = 1.7;
    EXPECT_EQ(getvolume_(&n, centre, &element, table, &v, &a, &aa, &av), kVolumeNoMemory);
    OVVolumeFailAllocation(0);
    EXPECT_EQ(v, 0.0);
    EXPECT_EQ(a, 0.0);
    EXPECT_EQ(capturedText(), "malloc failed for y\nMemory error: not enough memory to calculate volumes\n");
  }
  {
    SCOPED_TRACE("a later call succeeds");
    UnionResult u = runUnion({{0, 0, 0, 1.5}});
    EXPECT_EQ(u.status, kVolumeOK);
    EXPECT_DOUBLE_EQ(u.area, sphereArea(1.5));
  }
}

// getvolume_ and areal1_ reach each sphere's exposed area by different
// roads (planes, chords and festoons; caps and boundary loops). On random
// clusters they must agree.
TEST(GetVolume, AgreesWithArealOnRandomClusters) {
  auto arealAreas = [](const std::vector<Sphere>& spheres) {
    std::vector<double> xyz, radii, out;
    for (const Sphere& s : spheres) {
      xyz.insert(xyz.end(), {s.x, s.y, s.z});
      radii.push_back(s.r);
    }
    int n = static_cast<int>(spheres.size()), stride = 3;
    for (int i = 0; i < n; ++i) {
      const double own = radii[i];
      radii[i] = 0.0;
      double R = own;
      out.push_back(areal1_(xyz.data(), &n, &stride, radii.data(), &R, &xyz[3 * i]) * R * R);
      radii[i] = own;
    }
    return out;
  };
  struct Case {
    const char* name;
    std::vector<Sphere> spheres;
  };
  std::vector<Case> cases = {
      // Regression: the plane of sphere 1 cuts sphere 2 1.4e-5 A beyond its
      // centre; sphere 2's exposed arc on that nearly great circle runs the
      // long way round, and its chord's great circle faces the other way.
      {"arc the long way round a nearly great circle",
       {{2.5204567234653616, 0.74512826318178949, -0.33504058235803802, 1.7857843818356729},
        {1.4830055264029331, 1.167701363971263, -0.41704260629475709, 1.3883071236019562},
        {-0.34437002431242097, 0.33214011934245363, 0.85532699716835237, 1.5994209632655962}}},
  };
  unsigned state = 2024;
  auto uniform = [&state]() {   // portable LCG, [0, 1)
    state = state * 1664525u + 1013904223u;
    return (state >> 8) / 16777216.0;
  };
  for (int t = 0; t < 400; ++t) {
    const int n = 4 + static_cast<int>(uniform() * 12);
    const double spread = 1.5 + 2.5 * uniform();
    Case c{"random", {}};
    for (int i = 0; i < n; ++i)
      c.spheres.push_back({spread * (2 * uniform() - 1), spread * (2 * uniform() - 1), spread * (2 * uniform() - 1),
                           1.0 + 0.8 * uniform()});
    cases.push_back(c);
  }
  for (size_t k = 0; k < cases.size(); ++k) {
    SCOPED_TRACE(std::string(cases[k].name) + " #" + std::to_string(k));
    UnionResult u = runUnion(cases[k].spheres);
    ASSERT_EQ(u.status, kVolumeOK);
    std::vector<double> ref = arealAreas(cases[k].spheres);
    for (size_t i = 0; i < ref.size(); ++i)
      ASSERT_NEAR(u.atomArea[i], ref[i], 1e-7 * sphereArea(cases[k].spheres[i].r)) << "sphere " << i + 1;
  }
}

// A sphere whose two caps cover it: one plane passes through its centre
// (sign 0) and the opposed one lies beyond it (sign -1). It owns nothing,
// lies inside the union of the other two, and the union is theirs alone.
TEST(GetVolume, SphereCoveredByAPlaneThroughItsCentreAndAnOpposedCap) {
  const double rB = std::sqrt(1.44 + 1.0), rC = std::sqrt(2.21 + 0.11);
  UnionResult u = runUnion({{0, 0, 0, 1.0}, {1.2, 0, 0, rB}, {-1.1, 0, 0, rC}});
  ASSERT_EQ(u.status, kVolumeOK);
  EXPECT_EQ(u.atomArea[0], 0.0);
  EXPECT_EQ(u.atomVolume[0], 0.0);
  EXPECT_NEAR(u.volume, sphereVolume(rB) + sphereVolume(rC) - lensVolume(rB, rC, 2.3), 1e-9);
  EXPECT_NEAR(u.atomArea[1], pairExpect(rB, rC, 2.3).area1, 1e-9);
  EXPECT_NEAR(u.atomArea[2], pairExpect(rC, rB, 2.3).area1, 1e-9);
}
