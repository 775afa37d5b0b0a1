// The kernels against psi4: reference orbital and density values at a few
// thousand points (computed in double precision from psi4's wave functions
// by tools/graphics/make_psi4_fixtures.py), psi4's own density cube, and
// the electron count integrated over a fine grid.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "graphics/ArchiveReader.h"
#include "graphics/EngineState.h"
#include "graphics/ExpTable.h"
#include "graphics/GraphicObject.h"
#include "graphics/numerics/BasisBatch.h"
#include "graphics/numerics/DensityKernel.h"
#include "graphics/numerics/OrbitalKernels.h"
#include "graphics/numerics/tests/TestSupport.h"

namespace {

using kernel_test::data_path;
using kernel_test::Points;

// Runs three checks on each fixture molecule: kernel values at tabulated points, density on a
// cube, and a density sum over a fine grid. The density and orbital helpers own the scratch arrays
// and unpack the molecule's vectors into the pointers the kernels take. SetUpTestSuite calls
// init_exp_table before the first test, so a kernel test added outside this suite has to call it
// too. A fixture that does not load comes back as null and ends its test at once.
std::unique_ptr<ArchiveMolecule> load(const std::string& molecule) {
  return kernel_test::load_fixture(molecule);
}

// Precondition: the molecule holds a density of this name, since the matrix is read straight from
// the lookup result.
std::vector<float> density(const ArchiveMolecule& m, const Points& p, const char* name) {
  const auto* d = static_cast<const DensityMatrix*>(lookup_graphic_by_name(1, name, &m));
  // work holds one batch of points for every basis function, so its size follows the basis and not
  // p: 19 functions need 19 * kBatchSize floats.
  std::vector<float> values(p.count()), work(static_cast<size_t>(m.basisCount) * kBatchSize),
      flags(kBatchSize);
  int n = p.count(), nbf = m.basisCount, core = 0, unused = 0, diagonal = 0;
  density_kernel(&m, m.coordinates.data(), &n, p.x.data(), p.y.data(), p.z.data(), values.data(),
                 &nbf, d->values.data(), m.shells.data(), m.exponents.data(),
                 m.coefficients.data(), m.atomShells.data(), &core, &unused,
                 core_radius_sq_table, m.atomicNumber.data(), flags.data(), work.data(),
                 &diagonal);
  return values;
}

// beta changes only the coefficient matrix; shells, exponents and geometry serve both spins. The
// number goes to the kernel as given, with no shift to a zero-based index.
std::vector<float> orbital(const ArchiveMolecule& m, const Points& p, int number, bool beta) {
  std::vector<float> values(p.count()), work(static_cast<size_t>(m.basisCount) * kBatchSize);
  int n = p.count(), nbf = m.basisCount;
  mo_kernel(&m, m.coordinates.data(), &n, p.x.data(), p.y.data(), p.z.data(), values.data(), &nbf,
            &number, beta ? m.betaMO.data() : m.alphaMO.data(), m.shells.data(),
            m.exponents.data(), m.coefficients.data(), m.atomShells.data(), work.data());
  return values;
}

// The reference table: header "# name; electrons n; columns: x y z ...".
struct Reference {
  std::vector<std::string> columns;
  std::vector<std::vector<double>> rows;
  int electrons = 0;
};

Reference read_reference(const std::string& molecule) {
  Reference r;
  std::ifstream in(data_path(molecule, "points.txt"));
  std::string line;
  std::getline(in, line);
  // %*[^;] skips the name up to the semicolon without storing it, so the name may contain spaces:
  // "# a b; electrons 10" gives 10.
  std::sscanf(line.c_str(), "# %*[^;]; electrons %d", &r.electrons);
  std::istringstream header(line.substr(line.find("columns:") + 8));
  for (std::string word; header >> word;) r.columns.push_back(word);
  while (std::getline(in, line)) {
    std::istringstream values(line);
    std::vector<double> row;
    for (double v; values >> v;) row.push_back(v);
    // Blank or cut-off lines, and lines where a word did not parse as a number, are dropped here,
    // so row[c] exists for every column c.
    if (row.size() == r.columns.size()) r.rows.push_back(row);
  }
  return r;
}

// 2e-4 relative with an absolute floor of 1e-6.
bool close(double value, double reference) {
  // The floor takes over below |reference| = 0.005, where 2e-4 * 0.005 = 1e-6. A NaN compares
  // false and so counts as a miss.
  return std::fabs(value - reference) <= std::max(2e-4 * std::fabs(reference), 1e-6);
}

class ReferenceTest : public ::testing::TestWithParam<const char*> {
 protected:
  static void SetUpTestSuite() { init_exp_table(); }
};

TEST_P(ReferenceTest, OrbitalsAndDensitiesMatchPsi4) {
  const std::string molecule = GetParam();
  std::unique_ptr<ArchiveMolecule> m = load(molecule);
  ASSERT_NE(m, nullptr);
  const Reference ref = read_reference(molecule);
  ASSERT_GT(ref.rows.size(), 1000u);
  Points p;
  for (const auto& row : ref.rows) {
    p.x.push_back(static_cast<float>(row[0]));
    p.y.push_back(static_cast<float>(row[1]));
    p.z.push_back(static_cast<float>(row[2]));
  }
  for (size_t c = 3; c < ref.columns.size(); ++c) {
    const std::string& name = ref.columns[c];
    std::vector<float> values;
    if (name == "total" || name == "spin") {
      values = density(*m, p, name.c_str());
    } else {
      // A starts-with test: "beta3" drops four characters and "alpha12" five, which leaves the
      // number. Without a number std::stoi throws and the test fails.
      const bool beta = name.rfind("beta", 0) == 0;
      values = orbital(*m, p, std::stoi(name.substr(beta ? 4 : 5)), beta);
    }
    int misses = 0;
    double worst = 0;
    for (size_t i = 0; i < ref.rows.size(); ++i) {
      const double r = ref.rows[i][c];
      if (!close(values[i], r)) ++misses;
      // Used in the message only; the floored denominator avoids a division by zero at a node. It
      // can be large without a miss: 1.5e-6 against 1e-6 gives 0.5.
      worst = std::max(worst, std::fabs(values[i] - r) / std::max(std::fabs(r), 1e-6));
    }
    EXPECT_EQ(misses, 0) << molecule << " " << name << ": worst relative error " << worst;
  }
}

TEST_P(ReferenceTest, DensityMatchesPsi4Cube) {
  const std::string molecule = GetParam();
  std::unique_ptr<ArchiveMolecule> m = load(molecule);
  ASSERT_NE(m, nullptr);
  std::ifstream in(data_path(molecule, "Dt.cube"));
  std::string line;
  std::getline(in, line);
  std::getline(in, line);
  int atoms = 0, n[3];
  double origin[3], step[3][3];
  in >> atoms >> origin[0] >> origin[1] >> origin[2];
  for (int a = 0; a < 3; ++a) in >> n[a] >> step[a][0] >> step[a][1] >> step[a][2];
  // The last >> stops before the newline of the third axis line. Without this call that remainder
  // would count as the first atom line, and the last atom's numbers would be read as density.
  std::getline(in, line);
  for (int a = 0; a < atoms; ++a) std::getline(in, line);
  Points p;
  std::vector<double> cube;
  for (int i = 0; i < n[0]; ++i) {
    for (int j = 0; j < n[1]; ++j) {
      for (int k = 0; k < n[2]; ++k) {  // cube order: z fastest
        double v;
        in >> v;
        cube.push_back(v);
        // Only the diagonal step components are used, so the cube's axes must run along x, y and
        // z.
        p.x.push_back(static_cast<float>(origin[0] + i * step[0][0]));
        p.y.push_back(static_cast<float>(origin[1] + j * step[1][1]));
        p.z.push_back(static_cast<float>(origin[2] + k * step[2][2]));
      }
    }
  }
  ASSERT_EQ(static_cast<int>(cube.size()), n[0] * n[1] * n[2]);
  const std::vector<float> values = density(*m, p, "total");
  int misses = 0;
  for (size_t i = 0; i < cube.size(); ++i) misses += !close(values[i], cube[i]);
  EXPECT_EQ(misses, 0) << molecule;
}

TEST_P(ReferenceTest, DensityIntegratesToTheElectronCount) {
  const std::string molecule = GetParam();
  std::unique_ptr<ArchiveMolecule> m = load(molecule);
  ASSERT_NE(m, nullptr);
  const Reference ref = read_reference(molecule);
  // a 0.08-bohr grid with 6-bohr margins, one nucleus on a grid point
  const float h = 0.08f, margin = 6.0f;
  float lo[3], hi[3];
  for (int a = 0; a < 3; ++a) {
    lo[a] = hi[a] = m->coordinates[a];
    for (int i = 1; i < m->atomCount; ++i) {
      lo[a] = std::min(lo[a], m->coordinates[3 * i + a]);
      hi[a] = std::max(hi[a], m->coordinates[3 * i + a]);
    }
  }
  int n[3];
  float start[3];
  for (int a = 0; a < 3; ++a) {
    // Rounding up keeps at least the margin below the lowest atom, and going back whole steps puts
    // atom 0 on the grid. If atom 0 is the lowest, that is 6 / 0.08 = 75 steps.
    const int below = static_cast<int>(std::ceil((m->coordinates[a] - lo[a] + margin) / h));
    start[a] = m->coordinates[a] - below * h;
    // The + 1 counts both ends: a single atom at 0 gives 12 / 0.08 + 1 = 151 points.
    n[a] = static_cast<int>((hi[a] + margin - start[a]) / h) + 1;
  }
  double electrons = 0;
  Points plane;
  for (int k = 0; k < n[2]; ++k) {  // one plane at a time
    plane.x.clear();
    plane.y.clear();
    plane.z.clear();
    for (int j = 0; j < n[1]; ++j) {
      for (int i = 0; i < n[0]; ++i) {
        plane.x.push_back(start[0] + i * h);
        plane.y.push_back(start[1] + j * h);
        plane.z.push_back(start[2] + k * h);
      }
    }
    // Summed in double, because a float total would lose the small contributions of far points.
    for (float v : density(*m, plane, "total")) electrons += v;
  }
  electrons *= double(h) * h * h;
  EXPECT_NEAR(electrons, ref.electrons, 0.01 * ref.electrons) << molecule;
}

INSTANTIATE_TEST_SUITE_P(Psi4, ReferenceTest,
                         ::testing::Values("h2o_631gs", "ch2o_ccpvdz", "ch2_uhf"));

}  // namespace
