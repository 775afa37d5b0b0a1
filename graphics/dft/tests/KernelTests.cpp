// The DFT point kernels: a one-function basis checked against its formula,
// batches and accumulation, points at and beyond the grid, gradients against
// differences, and psi4's B3LYP densities and orbitals of water and benzene
// in the numerical basis.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "graphics/dft/DftKernels.h"
#include "graphics/dft/RadialNumerics.h"
#include "graphics/dft/tests/DftTestSupport.h"
#include "graphics/dft/tests/WaveFunctionText.h"

namespace {

using namespace dft_test;

// The constant angular part of an s function, 1/sqrt(4 pi). A radial function u(r) turns into an
// orbital value as u(r) / r times this factor.
constexpr double kY00 = 0.282094791773878;

// Work arrays of one kernel call.
struct Work {
  // W is declared first and so initialised first, which is why the other three can take their size
  // from it. Reordering the members would make them read W before it exists.
  explicit Work(int basisCount) : W(basisCount * kDftBatch), Wx(W.size()), Wy(W.size()), Wz(W.size()) {}
  std::vector<float> W, Wx, Wy, Wz;
};

// Coordinates are rounded to float on entry, so an expected value has to be computed from the
// stored x, y and z rather than from the doubles passed to add.
struct Points {
  std::vector<float> x, y, z;
  int count() const { return static_cast<int>(x.size()); }
  void add(double px, double py, double pz) {
    x.push_back(static_cast<float>(px));
    y.push_back(static_cast<float>(py));
    z.push_back(static_cast<float>(pz));
  }
};

// The kernel adds to the output array, so the values start at zero to make the result the density
// itself. Counts go in by address, hence the local n.
std::vector<float> density_at(const ArchiveMolecule& m, const std::vector<float>& P, const Points& p) {
  std::vector<float> values(p.x.size(), 0.0f);
  Work work(m.basisCount);
  const int n = p.count();
  dft_density(&m, m.coordinates.data(), &n, p.x.data(), p.y.data(), p.z.data(), values.data(), &m.basisCount,
              P.data(), nullptr, nullptr, nullptr, nullptr, work.W.data());
  return values;
}

// Orbitals are numbered from 1, as the loop over the occupied ones further down shows; C holds the
// coefficients of all orbitals and the kernel picks one by this number.
std::vector<float> mo_at(const ArchiveMolecule& m, const std::vector<float>& C, int orbital, const Points& p) {
  std::vector<float> values(p.x.size(), 0.0f);
  Work work(m.basisCount);
  const int n = p.count();
  dft_mo(&m, m.coordinates.data(), &n, p.x.data(), p.y.data(), p.z.data(), values.data(), &m.basisCount, &orbital,
         C.data(), nullptr, nullptr, nullptr, nullptr, work.W.data());
  return values;
}

// Normals and lengths of the density (orbital 0) or of an orbital.
struct Gradient {
  std::vector<float> nx, ny, nz, length;
};
// Orbital 0 takes the density path and reads P alone; another number takes the orbital path and
// reads C alone. Callers can therefore pass a placeholder for the matrix that is not used.
Gradient gradient_at(const ArchiveMolecule& m, const std::vector<float>& P, const std::vector<float>& C, int orbital,
                     const Points& p) {
  const size_t n = p.x.size();
  // Lengths start at -1, which no real length can be, so an entry the kernel fails to write shows
  // up in the checks instead of passing as a zero gradient.
  Gradient g{std::vector<float>(n, 0.0f), std::vector<float>(n, 0.0f), std::vector<float>(n, 0.0f),
             std::vector<float>(n, -1.0f)};
  Work work(m.basisCount);
  const int count = p.count();
  if (orbital == 0)
    dft_density_gradient(&m, m.coordinates.data(), &count, p.x.data(), p.y.data(), p.z.data(), g.nx.data(),
                         g.ny.data(), g.nz.data(), &m.basisCount, P.data(), nullptr, nullptr, nullptr, nullptr,
                         work.Wx.data(), work.Wy.data(), work.Wz.data(), work.W.data(), g.length.data());
  else
    dft_mo_gradient(&m, m.coordinates.data(), &count, p.x.data(), p.y.data(), p.z.data(), g.nx.data(), g.ny.data(),
                    g.nz.data(), &m.basisCount, &orbital, C.data(), nullptr, nullptr, nullptr, nullptr,
                    work.Wx.data(), work.Wy.data(), work.Wz.data(), g.length.data());
  return g;
}

// Central differences of a value kernel at p, step h (bohr).
void difference_gradient(const std::function<std::vector<float>(const Points&)>& value, double px, double py,
                         double pz, double h, double* grad) {
  // The six displaced points go through the kernel in one call, ordered plus then minus for each
  // axis, which is what the indices 2k and 2k + 1 below rely on. They are stored as floats: near 4
  // bohr these lie 4.8e-7 apart, so a step of 2e-3 can be off by about 1e-4 of itself.
  Points q;
  const double d[3][3] = {{h, 0, 0}, {0, h, 0}, {0, 0, h}};
  for (int k = 0; k < 3; ++k) {
    q.add(px + d[k][0], py + d[k][1], pz + d[k][2]);
    q.add(px - d[k][0], py - d[k][1], pz - d[k][2]);
  }
  const std::vector<float> v = value(q);
  // The cast makes the subtraction run in double, so the only rounding left is that of the two
  // float values.
  for (int k = 0; k < 3; ++k) grad[k] = (static_cast<double>(v[2 * k]) - v[2 * k + 1]) / (2 * h);
}

// --- One hydrogen 1s function: u = 2 r e^-r -----------------------------------

class OneFunction : public DftFixture {
 protected:
  void SetUp() override {
    // The base set-up has to come first: it creates the scratch folder and points ORVA_DFT at it,
    // and set_up then writes the basis file there.
    DftFixture::SetUp();
    grid_ = log_grid(201, 1e-4, 25.0);
    testing::internal::CaptureStderr();
    set_up({simple_element(1, grid_)}, molecule_);
    testing::internal::GetCapturedStderr();
  }
  // The r in u = 2 r e^-r cancels against the division by r, so the formula stays finite at the
  // atom.
  static double chi(double r) { return 2 * std::exp(-r) * kY00; }

  LogGrid grid_;
  // The single atom sits at the origin, so a point's distance from the atom is simply its own
  // length.
  ArchiveMolecule molecule_ = molecule_of({1}, 1);
  // With one basis function this serves as both the coefficient list and the density matrix: the
  // orbital is chi and the density chi squared. At r = 1 that is 0.2076 and 0.0431.
  std::vector<float> one_{1.0f};
};

TEST_F(OneFunction, OrbitalDensityAndGradientFollowTheFormula) {
  Points p;
  // (0.6, -0.48, 0.64) is a unit vector, 0.36 + 0.2304 + 0.4096 = 1, so each point lies at
  // distance r. Unequal components of mixed sign would expose swapped axes or a lost sign.
  for (double r : {0.05, 0.3, 1.0, 2.5, 7.0}) p.add(0.6 * r, -0.48 * r, 0.64 * r);
  const std::vector<float> mo = mo_at(molecule_, one_, 1, p);
  const std::vector<float> rho = density_at(molecule_, one_, p);
  const Gradient g = gradient_at(molecule_, one_, one_, 0, p);
  const Gradient go = gradient_at(molecule_, one_, one_, 1, p);
  for (int i = 0; i < p.count(); ++i) {
    const double r = std::sqrt(double(p.x[i]) * p.x[i] + double(p.y[i]) * p.y[i] + double(p.z[i]) * p.z[i]);
    // the spline of e^-r on this grid is good to about 1e-4 far out
    EXPECT_NEAR(mo[i], chi(r), 1e-4 * chi(r)) << r;
    // Squaring doubles a relative error, so the density gets twice the orbital's tolerance.
    EXPECT_NEAR(rho[i], chi(r) * chi(r), 2e-4 * chi(r) * chi(r)) << r;
    // d chi / dr = -chi: the density falls off at 2 chi^2, the normal points outwards
    EXPECT_NEAR(g.length[i], 2 * chi(r) * chi(r), 4e-4 * chi(r) * chi(r)) << r;
    EXPECT_NEAR(go.length[i], chi(r), 2e-4 * chi(r)) << r;
    EXPECT_NEAR(g.nx[i], p.x[i] / r, 1e-5);
    EXPECT_NEAR(go.nz[i], p.z[i] / r, 1e-5);
  }
}

TEST_F(OneFunction, BatchesAccumulationAndEmptyCalls) {
  Points p;
  for (int i = 0; i < 129; ++i) p.add(0.03 * i, 0.5 - 0.01 * i, 0.2);
  const std::vector<float> all = mo_at(molecule_, one_, 1, p);
  // The comparison is exact: a point must give the same bits alone as among 129, so its value may
  // not depend on its place in the call.
  for (int i : {0, 64, 127, 128}) {
    Points single;
    single.add(p.x[i], p.y[i], p.z[i]);
    EXPECT_EQ(mo_at(molecule_, one_, 1, single)[0], all[i]) << i;
  }
  // values on entry are added to
  std::vector<float> values(p.x.size(), 1.0f);
  Work work(1);
  int n = p.count();
  dft_density(&molecule_, molecule_.coordinates.data(), &n, p.x.data(), p.y.data(), p.z.data(), values.data(),
              &molecule_.basisCount, one_.data(), nullptr, nullptr, nullptr, nullptr, work.W.data());
  // This run starts from zeros, so its result is exactly the amount that the call above should
  // have added to the ones.
  const std::vector<float> rho = density_at(molecule_, one_, p);
  EXPECT_FLOAT_EQ(values[100], 1.0f + rho[100]);
  // n = 0 leaves everything alone
  n = 0;
  std::vector<float> untouched(4, 3.0f);
  // n also stands in for the orbital number here, so the call gets orbital 0 along with zero
  // points and must return without using either.
  dft_mo(&molecule_, molecule_.coordinates.data(), &n, p.x.data(), p.y.data(), p.z.data(), untouched.data(),
         &molecule_.basisCount, &n, one_.data(), nullptr, nullptr, nullptr, nullptr, work.W.data());
  // One four-element array is passed for the three normals and the length, so a write to any of
  // these outputs would disturb the 3.0 values.
  dft_density_gradient(&molecule_, molecule_.coordinates.data(), &n, p.x.data(), p.y.data(), p.z.data(),
                       untouched.data(), untouched.data(), untouched.data(), &molecule_.basisCount, one_.data(),
                       nullptr, nullptr, nullptr, nullptr, work.Wx.data(), work.Wy.data(), work.Wz.data(),
                       work.W.data(), untouched.data());
  for (float v : untouched) EXPECT_EQ(v, 3.0f);
}

TEST_F(OneFunction, PointsAtTheAtomAndBeyondTheGrid) {
  const double r0 = grid_.r[0], rEnd = grid_.r.back();
  Points p;
  p.add(0, 0, 0);                  // on the atom
  // Distances below r0 are treated as r0, so this point must match the one on the atom exactly, at
  // about 0.56413.
  p.add(0, 0.5 * r0, 0);           // inside the first grid point
  // u stays at its last grid value, while the division uses the real distance: 50 e^-25 times
  // 0.2821 / 40, about 4.9e-12. The tolerance of 1e-16 is small even against that.
  p.add(0, 0, 40.0);               // beyond the grid
  const std::vector<float> mo = mo_at(molecule_, one_, 1, p);
  const Gradient g = gradient_at(molecule_, one_, one_, 1, p);
  // at the first grid point's distance: u(r0) Y / r0
  EXPECT_NEAR(mo[0], 2 * r0 * std::exp(-r0) * kY00 / r0, 1e-6);
  EXPECT_EQ(mo[1], mo[0]);
  // beyond: u(r_end) with the true r
  EXPECT_NEAR(mo[2], 2 * rEnd * std::exp(-rEnd) * kY00 / 40.0, 1e-16);
  // On the atom the vector to the point has zero length, and dividing by it would give NaN; this
  // loop guards against that.
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(std::isfinite(g.nx[i]) && std::isfinite(g.ny[i]) && std::isfinite(g.nz[i])) << i;
    EXPECT_TRUE(std::isfinite(g.length[i])) << i;
  }
  // on the atom the direction is +z; the orbital falls off along it
  EXPECT_NEAR(g.nz[0], 1.0f, 1e-6);
}

TEST_F(OneFunction, ZeroGradientGivesZeroNormal) {
  Points p;
  p.add(1, 0, 0);
  // A zero density matrix gives a zero gradient vector, which cannot be normalised. The length
  // must change from its initial -1 to 0, and the normals must not become NaN.
  const std::vector<float> zero{0.0f};
  const Gradient g = gradient_at(molecule_, zero, zero, 0, p);
  EXPECT_EQ(g.length[0], 0.0f);
  EXPECT_EQ(g.nx[0], 0.0f);
  EXPECT_EQ(g.ny[0], 0.0f);
  EXPECT_EQ(g.nz[0], 0.0f);
}

// The located spline against the bisecting spline_eval, and its derivative
// against differences; spline_accumulate adds the weighted values.
TEST(RadialIntervals, SplineAtPointsAgreesWithSplineEval) {
  const LogGrid g = log_grid(120, 1e-3, 20.0);
  const int n = 120;
  std::vector<double> grid(g.r), y = slater_u(g.r, 2, 0.8), y2(n);
  // The spline routines expect the n radii followed by the n - 1 reciprocal interval widths. For n
  // = 120 that makes 239 entries, with the reciprocals at 120 to 238.
  grid.resize(2 * n - 1);
  for (int k = 0; k + 1 < n; ++k) grid[n + k] = 1.0 / (grid[k + 1] - grid[k]);
  spline_setup(grid.data(), y.data(), y2.data(), 1e30, 1e30, n);
  // distances in no order, below, inside and beyond the grid
  const std::vector<double> d = {5.0, 0.01, 19.9, 1e-5, 7.3, 7.2, 25.0, 0.5, 3.3, 12.0};
  DftRadialIntervals iv;
  // The intervals are located once and then shared by the three spline calls below, so this has to
  // run before them.
  locate_radial(grid.data(), n, d.data(), &iv, static_cast<int>(d.size()));
  std::vector<double> value(d.size()), slope(d.size()), out(d.size(), 1.0), weights(d.size(), 0.5);
  // The last argument selects the result: 0 for the value, 1 for the first derivative.
  spline_at_points(y.data(), y2.data(), &iv, static_cast<int>(d.size()), value.data(), 0);
  spline_at_points(y.data(), y2.data(), &iv, static_cast<int>(d.size()), slope.data(), 1);
  // Each entry gains factor times weight times value. With 4.0 and 0.5 on a start of 1.0 that is 1
  // + 2 value, the sum checked below.
  spline_accumulate(y.data(), y2.data(), &iv, weights.data(), out.data(), 4.0, static_cast<int>(d.size()));
  for (size_t p = 0; p < d.size(); ++p) {
    double expected;
    spline_eval(grid.data(), y.data(), y2.data(), n, d[p], &expected);
    EXPECT_NEAR(value[p], expected, 1e-14) << d[p];
    EXPECT_NEAR(out[p], 1.0 + 2.0 * value[p], 1e-14) << d[p];
    // 120 grid points bound 119 intervals, numbered from 1. Distances off either end, 1e-5 and
    // 25.0 here, must still be given one of them, or the spline calls would index outside the
    // tables.
    EXPECT_GE(iv.lo[p], 1);
    EXPECT_LE(iv.lo[p], n - 1);
    // The slope is compared only inside the grid, so 1e-5 and 25.0 are left out.
    if (d[p] > grid[0] && d[p] < grid[n - 1]) {
      double plus, minus;
      spline_eval(grid.data(), y.data(), y2.data(), n, d[p] + 1e-6, &plus);
      spline_eval(grid.data(), y.data(), y2.data(), n, d[p] - 1e-6, &minus);
      EXPECT_NEAR(slope[p], (plus - minus) / 2e-6, 1e-6) << d[p];
    }
  }
}

// --- psi4 wave functions -------------------------------------------------------

struct Reference {
  // rho and each psi column run parallel to the points, and psi[k] belongs to orbitals[k].
  Points points;
  std::vector<int> orbitals;
  std::vector<double> rho;
  std::vector<std::vector<double>> psi;  // per orbital
};

// The text holds a comment line, the point count, three orbital numbers, then one row per point:
// x, y, z, the density and three orbital values. If the file cannot be opened, n stays 0 and the
// fixture's check for 500 points reports it.
Reference read_reference(const std::string& name) {
  std::ifstream in(std::string(OV_TEST_DATA_DIR) + "/" + name + "/points.txt");
  std::string comment;
  std::getline(in, comment);
  Reference ref;
  int n = 0;
  in >> n;
  ref.orbitals.resize(3);
  for (int& o : ref.orbitals) in >> o;
  ref.psi.resize(3);
  for (int i = 0; i < n; ++i) {
    double x, y, z, rho;
    in >> x >> y >> z >> rho;
    ref.points.add(x, y, z);
    ref.rho.push_back(rho);
    for (auto& column : ref.psi) {
      double v;
      in >> v;
      column.push_back(v);
    }
  }
  return ref;
}

class Psi4WaveFunction : public DftFixture, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    DftFixture::SetUp();
    // This replaces the scratch folder and the basis name chosen by the base set-up, so it must
    // follow that call and precede serdft.
    setenv("ORVA_DFT", (std::string(OV_TEST_DATA_DIR) + "/dft_basis").c_str(), 1);
    std::strcpy(g_dftBasisName, "DN*");
    w_ = read_wave_function(std::string(OV_TEST_DATA_DIR) + "/" + GetParam() + "/wavefunction.txt");
    ASSERT_TRUE(w_.ok);
    ref_ = read_reference(GetParam());
    ASSERT_EQ(ref_.points.count(), 500);
    int flag = 1;
    serdft(&w_.molecule, &flag);
  }
  WaveFunction w_;
  Reference ref_;
};

// The relative part governs large values and the floor those near zero: 0.3 may be off by 6.1e-5,
// while at an orbital's node 1e-6 is still allowed.
bool close(double value, double expected, double relative = 2e-4, double floor = 1e-6) {
  return std::fabs(value - expected) <= relative * std::fabs(expected) + floor;
}

TEST_P(Psi4WaveFunction, DensityAndOrbitalsMatchPsi4) {
  const std::vector<float> rho = density_at(w_.molecule, w_.P, ref_.points);
  for (int i = 0; i < ref_.points.count(); ++i)
    EXPECT_PRED2([](double a, double b) { return close(a, b); }, rho[i], ref_.rho[i]) << "point " << i;
  for (size_t k = 0; k < ref_.orbitals.size(); ++k) {
    // Values are compared with their sign. The overall sign of an orbital is arbitrary, so the
    // coefficients and the reference points must share the same choice.
    const std::vector<float> psi = mo_at(w_.molecule, w_.C, ref_.orbitals[k], ref_.points);
    for (int i = 0; i < ref_.points.count(); ++i)
      EXPECT_PRED2([](double a, double b) { return close(a, b); }, psi[i], ref_.psi[k][i])
          << "orbital " << ref_.orbitals[k] << " point " << i;
  }
}

// The density matrix counts each off-diagonal element twice: the density is
// the sum of the occupied orbitals squared.
TEST_P(Psi4WaveFunction, DensityIsTheSumOfOccupiedOrbitalsSquared) {
  const std::vector<float> rho = density_at(w_.molecule, w_.P, ref_.points);
  std::vector<double> sum(ref_.points.x.size(), 0.0);
  for (int o = 1; o <= w_.occupied; ++o) {
    const std::vector<float> psi = mo_at(w_.molecule, w_.C, o, ref_.points);
    // The factor 2 is the two electrons in each occupied orbital of a closed shell.
    for (size_t i = 0; i < sum.size(); ++i) sum[i] += 2.0 * psi[i] * psi[i];
  }
  // Both sides come from the same kernels and basis, so the tolerance can be far tighter than
  // against psi4. A mismatch points to P and C disagreeing or being read differently.
  for (size_t i = 0; i < sum.size(); ++i) EXPECT_PRED2([](double a, double b) { return close(a, b, 1e-5, 1e-8); }, rho[i], sum[i]) << i;
}

TEST_P(Psi4WaveFunction, GradientsAgreeWithDifferences) {
  Points p;
  // Every 25th of the 500 points leaves 20, each costing six extra evaluations for the density and
  // six for the orbital.
  for (int i = 0; i < ref_.points.count(); i += 25) p.add(ref_.points.x[i], ref_.points.y[i], ref_.points.z[i]);
  // Orbitals count from 1, so the number of occupied ones is also the number of the highest
  // occupied one.
  const int homo = w_.occupied;
  const Gradient gd = gradient_at(w_.molecule, w_.P, w_.C, 0, p);
  const Gradient gm = gradient_at(w_.molecule, w_.P, w_.C, homo, p);
  for (int i = 0; i < p.count(); ++i) {
    double d[3], m[3];
    difference_gradient([&](const Points& q) { return density_at(w_.molecule, w_.P, q); }, p.x[i], p.y[i], p.z[i],
                        2e-3, d);
    difference_gradient([&](const Points& q) { return mo_at(w_.molecule, w_.C, homo, q); }, p.x[i], p.y[i], p.z[i],
                        2e-3, m);
    // Runs the density and the orbital through the same checks, each kernel gradient paired with
    // its own differences.
    for (auto [g, e] : {std::make_pair(&gd, d), std::make_pair(&gm, m)}) {
      const double length = std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]);
      // Floats near 0.1 lie 7.5e-9 apart; divided by 2h = 4e-3 that is 1.9e-6 of noise, about 2
      // percent of a length of 1e-4 and ten times the tolerance on the normals.
      if (length < 1e-4) continue;  // too flat for a float difference
      EXPECT_NEAR(g->length[i], length, 2e-3 * length + 2e-5) << "point " << i;
      // normals point down the gradient
      EXPECT_NEAR(g->nx[i], -e[0] / length, 2e-3) << "point " << i;
      EXPECT_NEAR(g->ny[i], -e[1] / length, 2e-3) << "point " << i;
      EXPECT_NEAR(g->nz[i], -e[2] / length, 2e-3) << "point " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Molecules, Psi4WaveFunction, ::testing::Values("dft_h2o", "dft_benzene"));

}  // namespace
