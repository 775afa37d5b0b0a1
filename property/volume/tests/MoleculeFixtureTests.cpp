// Sphere unions of whole molecules (12 to 4,875 atoms) against the
// committed fixtures of tools/volume/make_fixtures.py: per-atom areas from
// freesasa's Lee-Richards at 2,000 slices (probe 0 and 1.4) and volumes by
// counting grid points.
#include "property/volume/BornRadius.h"
#include "property/volume/getVolume.h"
#include "property/volume/tests/VolumeTestUtil.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace voltest;

namespace {

struct MoleculeFixture {
  std::string name;
  std::vector<Sphere> atoms;
  std::vector<double> area0, area14;   // freesasa per-atom areas, probe 0 and 1.4
  double gridVolume1 = 0, spacing1 = 0, gridVolume2 = 0, spacing2 = 0;
};

bool readFixture(const std::string& name, MoleculeFixture& m) {
  const std::string path = std::string(OV_TEST_DATA_DIR) + "/mol_" + name + ".txt.gz";
  gzFile f = gzopen(path.c_str(), "rb");
  if (!f) return false;
  m.name = name;
  char line[512];
  int n = -1;
  while (gzgets(f, line, sizeof line)) {
    if (line[0] == '#') continue;
    if (n < 0) {
      if (std::sscanf(line, "volume %d %lf %lf %lf %lf", &n, &m.gridVolume1, &m.spacing1, &m.gridVolume2,
                      &m.spacing2) != 5)
        break;
      continue;
    }
    Sphere s;
    double a0, a14;
    if (std::sscanf(line, "%lf %lf %lf %lf %lf %lf", &s.x, &s.y, &s.z, &s.r, &a0, &a14) != 6) break;
    m.atoms.push_back(s);
    m.area0.push_back(a0);
    m.area14.push_back(a14);
  }
  gzclose(f);
  return n > 0 && static_cast<int>(m.atoms.size()) == n;
}

std::vector<Sphere> inflated(const std::vector<Sphere>& atoms, double probe) {
  std::vector<Sphere> out = atoms;
  for (Sphere& s : out) s.r += probe;
  return out;
}

// Per-atom areas against freesasa. Lee-Richards at 2,000 slices per atom
// errs by about 2e-4 of a sphere's area on a simple overlap; allow 1e-3 of
// the sphere's area per atom and 3e-4 of the total.
void expectAreasMatch(const UnionResult& u, const std::vector<Sphere>& spheres, const std::vector<double>& ref) {
  double total = 0.0, worst = 0.0;
  int worstAtom = 0;
  for (size_t i = 0; i < spheres.size(); ++i) {
    total += ref[i];
    const double err = std::fabs(u.atomArea[i] - ref[i]) / sphereArea(spheres[i].r);
    if (err > worst) {
      worst = err;
      worstAtom = static_cast<int>(i) + 1;
    }
  }
  EXPECT_LT(worst, 1e-3) << "atom " << worstAtom << ": " << u.atomArea[worstAtom - 1] << " vs "
                         << ref[worstAtom - 1];
  EXPECT_NEAR(u.area, total, 3e-4 * total);
}

struct MoleculeCase {
  const char* name;
  // Agreement of areal1_ with getvolume_, relative to the sphere's area.
  // Both are exact; they part only where getvolume_ retried a sphere with
  // a grown radius (r + 0.001 Angstrom, up to six times). Benzene after
  // force-field relaxation is that case: all six carbon spheres (probe
  // 1.4) pass within 1e-3 Angstrom of one point on the ring axis.
  double arealTolerance;
};

class MoleculeUnion : public ::testing::TestWithParam<MoleculeCase> {};

TEST_P(MoleculeUnion, AreasAndVolumeMatchReferences) {
  MoleculeFixture m;
  ASSERT_TRUE(readFixture(GetParam().name, m)) << GetParam().name;
  {
    SCOPED_TRACE("van der Waals surface (probe 0)");
    UnionResult u = runUnion(m.atoms);
    ASSERT_EQ(u.status, kVolumeOK);
    expectAreasMatch(u, m.atoms, m.area0);
    // Two grid counts at different spacings bracket the grid error.
    const double spread = std::fabs(m.gridVolume1 - m.gridVolume2);
    EXPECT_NEAR(u.volume, m.gridVolume2, 3.0 * spread + 2e-4 * m.gridVolume2);
  }
  {
    SCOPED_TRACE("solvent-accessible surface (probe 1.4)");
    std::vector<Sphere> sas = inflated(m.atoms, 1.4);
    UnionResult u = runUnion(sas);
    ASSERT_EQ(u.status, kVolumeOK);
    expectAreasMatch(u, sas, m.area14);

    // areal1_ on the same spheres: the exposed solid angle of each atom's
    // accessible sphere times R^2 is its accessible area.
    const int n = static_cast<int>(sas.size());
    std::vector<double> xyz, radii;
    for (const Sphere& s : sas) {
      xyz.insert(xyz.end(), {s.x, s.y, s.z});
      radii.push_back(s.r);
    }
    const int step = std::max(1, n / 60);
    for (int i = 0; i < n; i += step) {
      const double own = radii[i];
      radii[i] = 0.0;
      double R = own;
      int stride = 3;
      const double omega = areal1_(xyz.data(), &n, &stride, radii.data(), &R, &xyz[3 * i]);
      radii[i] = own;
      EXPECT_NEAR(omega * R * R, u.atomArea[i], GetParam().arealTolerance * sphereArea(own)) << "atom " << i + 1;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, MoleculeUnion,
                         ::testing::Values(MoleculeCase{"benzene", 1e-7}, MoleculeCase{"caffeine", 1e-7},
                                           MoleculeCase{"ibuprofen", 1e-7}, MoleculeCase{"cholesterol", 1e-7},
                                           MoleculeCase{"ubiquitin", 1e-7}, MoleculeCase{"ubiquitin_h", 1e-7},
                                           MoleculeCase{"protein_3183", 1e-7}, MoleculeCase{"protein_4875", 1e-7}),
                         [](const ::testing::TestParamInfo<MoleculeCase>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// Exposed area of every sphere by areal1_, each sphere in turn the probe
// (its own radius set to 0 during its call), stride-3 records.
std::vector<double> arealAreas(const std::vector<Sphere>& spheres, const std::vector<int>& which) {
  std::vector<double> xyz, radii, out;
  for (const Sphere& s : spheres) {
    xyz.insert(xyz.end(), {s.x, s.y, s.z});
    radii.push_back(s.r);
  }
  const int n = static_cast<int>(spheres.size());
  int stride = 3;
  for (int i : which) {
    const double own = radii[i];
    radii[i] = 0.0;
    double R = own;
    const double omega = areal1_(xyz.data(), &n, &stride, radii.data(), &R, &xyz[3 * i]);
    radii[i] = own;
    out.push_back(omega * R * R);
  }
  return out;
}

}  // namespace

// Regression: near-symmetric molecules put many circles of a sphere within
// a hair of common points. getvolume_ retried such spheres with grown radii
// and returned the grown results without a word: MMFF-relaxed C60 had an
// atom off by 0.02 A^2 at probe 0 and 0.03 A^2 at probe 1.4 (other
// conformers by far more). Beside it the ideal cage (every circle meeting
// exactly where symmetry puts it) and a 45-atom bromine compound
// (remoxipride). Per-atom areas must equal areal1_'s, nothing is printed,
// and the volume is that of exact slice integration
// (tools/volume/make_fixtures.py).
TEST(MoleculeUnion, NearSymmetricMoleculesMatchArealAndSliceVolume) {
  for (const char* name : {"c60", "c60_ideal", "remoxipride"}) {
    SCOPED_TRACE(name);
    std::ifstream in(std::string(OV_TEST_DATA_DIR) + "/exact_" + name + ".txt");
    ASSERT_TRUE(in) << "exact_" << name << ".txt missing";
    std::string line, label;
    int n = 0;
    double volume[2] = {0.0, 0.0};
    while (std::getline(in, line) && line[0] == '#') {
    }
    std::istringstream(line) >> label >> n >> volume[0] >> volume[1];
    ASSERT_GT(n, 0);
    std::vector<Sphere> atoms(n);
    for (Sphere& a : atoms) {
      ASSERT_TRUE(std::getline(in, line));
      std::istringstream(line) >> a.x >> a.y >> a.z >> a.r;
    }
    std::vector<int> all(n);
    for (int i = 0; i < n; ++i) all[i] = i;
    const double probes[2] = {0.0, 1.4};
    for (int k = 0; k < 2; ++k) {
      SCOPED_TRACE(k == 0 ? "probe 0" : "probe 1.4");
      const std::vector<Sphere> spheres = inflated(atoms, probes[k]);
      CaptureOutput out;
      UnionResult u = runUnion(spheres);
      ASSERT_EQ(u.status, kVolumeOK);
      EXPECT_EQ(capturedText(), "");
      EXPECT_NEAR(u.volume, volume[k], 1e-8 * volume[k]);
      const std::vector<double> ref = arealAreas(spheres, all);
      for (int i = 0; i < n; ++i) EXPECT_NEAR(u.atomArea[i], ref[i], 1e-6) << "atom " << i + 1;
    }
  }
}

// Regression: 20,000 spheres at random in a 40 A box, probe 1.4 (up to
// about 360 overlapping neighbours each). areal1_ gave 0 to every sphere
// with more than 150 (total 8,792 instead of 12,375 A^2). The union's area
// must match freesasa at 2,000 slices (tools/volume/make_fixtures.py, the
// same generator), and areal1_ must agree with getvolume_ sphere by sphere
// on a sample that includes the most crowded spheres.
TEST(MoleculeUnion, DenseBoxHasNoNeighbourLimit) {
  std::ifstream in(std::string(OV_TEST_DATA_DIR) + "/dense_box.txt");
  ASSERT_TRUE(in) << "dense_box.txt missing";
  std::string line, name;
  int n = 0;
  double freesasaTotal = 0.0;
  while (std::getline(in, line) && line[0] == '#') {
  }
  std::istringstream(line) >> name >> n >> freesasaTotal;
  ASSERT_EQ(n, 20000);
  unsigned state = 20261212u;
  auto uniform = [&state]() {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) / 16777216.0;
  };
  const double radii[4] = {1.2, 1.7, 1.55, 1.52};
  std::vector<Sphere> spheres(n);
  for (Sphere& s : spheres) {
    s.x = 40.0 * uniform();
    s.y = 40.0 * uniform();
    s.z = 40.0 * uniform();
    s.r = radii[static_cast<int>(4 * uniform())] + 1.4;
  }
  UnionResult u = runUnion(spheres);
  ASSERT_EQ(u.status, kVolumeOK);
  EXPECT_NEAR(u.area, freesasaTotal, 3e-4 * freesasaTotal);
  // Neighbour counts by a plain scan of a sample: every 97th sphere.
  std::vector<int> sample;
  int most = 0;
  for (int i = 0; i < n; i += 97) {
    int count = 0;
    for (int j = 0; j < n; ++j) {
      const double dx = spheres[j].x - spheres[i].x, dy = spheres[j].y - spheres[i].y, dz = spheres[j].z - spheres[i].z;
      const double reach = spheres[i].r + spheres[j].r;
      if (j != i && dx * dx + dy * dy + dz * dz < reach * reach) ++count;
    }
    most = std::max(most, count);
    sample.push_back(i);
  }
  EXPECT_GT(most, 300);
  const std::vector<double> ref = arealAreas(spheres, sample);
  double sumAreal = 0.0, sumUnion = 0.0;
  for (size_t k = 0; k < sample.size(); ++k) {
    const int i = sample[k];
    EXPECT_NEAR(ref[k], u.atomArea[i], 1e-7 * sphereArea(spheres[i].r)) << "sphere " << i + 1;
    sumAreal += ref[k];
    sumUnion += u.atomArea[i];
  }
  EXPECT_NEAR(sumAreal, sumUnion, 1e-9 * sumUnion);
}
