// The DFT electrostatic potential: a hydrogen-like free atom, Gaussian and
// dipole components of the density expansion, the reading of the archive's
// POTENTIAL section (passes, missing and surplus components, the grid
// check) and the ways the potential path ends the run.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "graphics/dft/DftPotential.h"
#include "graphics/dft/RadialNumerics.h"
#include "graphics/dft/tests/DftTestSupport.h"
#include "graphics/dft/tests/WaveFunctionText.h"
#include "kx/KXOutput.h"

namespace {

using namespace dft_test;
using ::testing::ExitedWithCode;

constexpr double kKcal = 627.51;

// The engine's output sink, sent to standard error so death tests see it.
void to_stderr(const char* text) { std::fputs(text, stderr); }

// The engine's radial mapping for nrad points, written out independently.
double mapped_radius(int i, int nrad) {
  const double x = double(i) / nrad;
  const double t = std::sqrt(x / (1 - x));
  const double c = nrad < 20 ? 2.7 : nrad <= 60 ? 2.7 - 0.5 * (nrad - 20) / 40 : 2.2;
  return (c * std::pow(t, 4) + 0.0002) / (1.5 + std::pow(t, 3));
}

// One centre block: components by name, on the mapping's grid.
struct CentreBlock {
  int nrad = 72;
  std::vector<std::vector<double>> components;  // each nrad values
  std::vector<double> grid() const {
    std::vector<double> g(nrad);
    for (int i = 0; i < nrad; ++i) g[i] = mapped_radius(i, nrad);
    return g;
  }
};

std::string centre_text(const CentreBlock& block, int ncompOverride = -1) {
  std::string out;
  char line[64];
  const int ncomp = ncompOverride >= 0 ? ncompOverride : static_cast<int>(block.components.size());
  std::snprintf(line, sizeof line, "%d %d %d\n", ncomp, block.nrad, block.nrad);
  out += line;
  for (double g : block.grid()) {
    std::snprintf(line, sizeof line, "%.17g\n", g);
    out += line;
  }
  for (const auto& component : block.components)
    for (double v : component) {
      std::snprintf(line, sizeof line, "%.17g ", v);
      out += line;
    }
  return out + "\n";
}

void write_archive(const std::string& text) {
  std::FILE* f = std::fopen("archive", "w");
  std::fputs(text.c_str(), f);
  std::fclose(f);
}

std::string potential_section(int passFlag, const std::vector<std::string>& centres) {
  std::string out = "BEGINARCHIVE\nsome other section\nPOTENTIAL\n" + std::to_string(passFlag) + " " +
                    std::to_string(passFlag ? centres.size() / 2 : centres.size()) + "\n";
  for (const std::string& c : centres) out += c;
  return out + "ENDARCHIVE\n";
}

// Gaussian charge density of one electron, s^2 rho(s) (the L = 0 component).
std::vector<double> gaussian_component(const CentreBlock& block) {
  std::vector<double> f;
  for (double s : block.grid()) f.push_back(s * s * std::pow(M_PI, -1.5) * std::exp(-s * s));
  return f;
}

class Potential : public DftFixture {
 protected:
  void SetUp() override {
    DftFixture::SetUp();
    const LogGrid g = log_grid(300, 1e-5, 40.0);
    Element h = simple_element(1, g);
    // file potential: r V of the hydrogen atom (electron convention) plus
    // r v_xc of its 1s density, which the set-up removes again
    for (size_t k = 0; k < g.r.size(); ++k) {
      const double r = g.r[k], u = 2 * r * std::exp(-r);
      double exc, vxc, vdown;
      hl_xc(u * u / (4 * M_PI) / (r * r), &exc, &vxc, &vdown);
      h.blocks[0].potential[k] = -(r + 1) * std::exp(-2 * r) + vxc * r;
    }
    testing::internal::CaptureStderr();
    set_up({h}, molecule_);
    testing::internal::GetCapturedStderr();
  }

  // dft_elpot at points along x (bohr), kind 3
  std::vector<float> potential_at(const std::vector<double>& xs, int kind = 3) {
    std::vector<float> x, y, z, values(xs.size(), -1.0f);
    for (double v : xs) {
      x.push_back(static_cast<float>(v));
      y.push_back(0.0f);
      z.push_back(0.0f);
    }
    const int n = static_cast<int>(xs.size());
    dft_elpot(&molecule_, nullptr, molecule_.coordinates.data(), nullptr, nullptr, nullptr, nullptr, nullptr,
              nullptr, nullptr, nullptr, nullptr, &n, x.data(), y.data(), z.data(), values.data(), nullptr, &kind);
    return values;
  }
  // The potential with this archive, from a fresh read.
  std::vector<float> with_archive(const std::string& text, const std::vector<double>& xs) {
    dft_reset_potential();
    write_archive(text);
    return potential_at(xs);
  }

  ArchiveMolecule molecule_ = molecule_of({1}, 1);  // H, class DN: jso L 0..1, four terms
};

TEST_F(Potential, FreeHydrogenAtom) {
  CentreBlock none;
  write_archive(potential_section(0, {centre_text(none)}));
  const std::vector<double> xs = {0.3, 0.5, 1.0, 2.0, 4.0};
  const std::vector<float> v = potential_at(xs);
  for (size_t i = 0; i < xs.size(); ++i) {
    const double r = xs[i];
    EXPECT_NEAR(v[i], kKcal * (1 + 1 / r) * std::exp(-2 * r), 1e-4 * kKcal * (1 + 1 / r) * std::exp(-2 * r)) << r;
  }
  // a second request evaluates without reading the archive again
  std::remove("archive");
  EXPECT_EQ(potential_at(xs), v);
}

TEST_F(Potential, GaussianComponentGivesErfOverR) {
  const std::vector<double> xs = {0.2, 0.7, 1.5, 3.0, 8.0, 15.0, 25.0};
  CentreBlock none, gauss;
  gauss.components = {gaussian_component(gauss)};
  const std::vector<float> base = with_archive(potential_section(0, {centre_text(none)}), xs);
  const std::vector<float> v = with_archive(potential_section(0, {centre_text(gauss)}), xs);
  for (size_t i = 0; i < xs.size(); ++i) {
    const double expected = -kKcal * std::erf(xs[i]) / xs[i];
    EXPECT_NEAR(double(v[i]) - base[i], expected, 1e-4 * std::fabs(expected) + 1e-4) << xs[i];
  }
}

TEST_F(Potential, DipoleComponentFallsOffAsInverseSquare) {
  CentreBlock none, dipole;
  const std::vector<double> g = dipole.grid();
  std::vector<double> zero(dipole.nrad, 0.0), p;
  for (double s : g) p.push_back(s * s * s * std::exp(-s * s));
  dipole.components = {zero, p};  // jso L = 1 order: M = 1 (x) first
  const double rEnd = g.back();
  const std::vector<double> xs = {rEnd + 5, 2 * rEnd, -2 * rEnd};
  const std::vector<float> base = with_archive(potential_section(0, {centre_text(none)}), xs);
  const std::vector<float> v = with_archive(potential_section(0, {centre_text(dipole)}), xs);
  const double near = double(v[0]) - base[0], far = double(v[1]) - base[1], opposite = double(v[2]) - base[2];
  ASSERT_GT(std::fabs(near), 1e-3);
  EXPECT_NEAR(far / near, std::pow((rEnd + 5) / (2 * rEnd), 2), 1e-3);
  EXPECT_NEAR(opposite, -far, 1e-3 * std::fabs(far));
}

TEST_F(Potential, PassesMissingAndSurplusComponents) {
  const std::vector<double> xs = {0.4, 1.2, 3.0};
  CentreBlock gauss, four, six, junk;
  gauss.components = {gaussian_component(gauss)};
  const std::vector<double> zero(72, 0.0);
  four.components = {gaussian_component(four), zero, zero, zero};
  six.components = four.components;
  six.components.push_back(gaussian_component(six));
  six.components.push_back(gaussian_component(six));
  junk.components = {std::vector<double>(72, 5.0)};
  const std::vector<float> reference = with_archive(potential_section(0, {centre_text(four)}), xs);
  EXPECT_EQ(with_archive(potential_section(0, {centre_text(gauss)}), xs), reference);  // missing: zero
  EXPECT_EQ(with_archive(potential_section(0, {centre_text(six)}), xs), reference);    // surplus: dropped
  // pass flag 1: two sets of centre blocks, the second one counts
  EXPECT_EQ(with_archive(potential_section(1, {centre_text(junk), centre_text(gauss)}), xs), reference);
}

TEST_F(Potential, GridsOfFortyPointsAreAccepted) {
  CentreBlock forty;
  forty.nrad = 40;
  forty.components = {gaussian_component(forty)};
  // nrad 40: c = 2.45
  for (int i = 1; i < 40; ++i) {
    const double x = i / 40.0, t = std::sqrt(x / (1 - x));
    ASSERT_NEAR(forty.grid()[i], (2.45 * std::pow(t, 4) + 0.0002) / (1.5 + std::pow(t, 3)), 1e-12);
  }
  const std::vector<double> xs = {1.0};
  CentreBlock none;
  const std::vector<float> base = with_archive(potential_section(0, {centre_text(none)}), xs);
  const std::vector<float> v = with_archive(potential_section(0, {centre_text(forty)}), xs);
  EXPECT_NEAR(double(v[0]) - base[0], -kKcal * std::erf(1.0), 2e-3 * kKcal);
}

TEST_F(Potential, EveryWayTheRunEnds) {
  const std::vector<double> xs = {1.0};
  CentreBlock good;
  good.components = {gaussian_component(good)};
  OVSetOutputCB(to_stderr);
  EXPECT_EXIT(potential_at(xs, 4), ExitedWithCode(1),
              literal("Sorry, only elpot is available to DFT with DN(*) basis.\n"));
  EXPECT_EXIT(potential_at(xs), ExitedWithCode(2), "  Unable to find DFT archive\n");  // no archive
  struct Case {
    const char* name;
    std::string archive;
    int status;
    std::string message;
  };
  std::string shifted = centre_text(good);
  {
    // move the sixth grid point by 1e-6
    CentreBlock b = good;
    std::vector<double> g = b.grid();
    char line[64];
    std::snprintf(line, sizeof line, "%.17g\n", g[5]);
    const size_t at = shifted.find(line);
    std::snprintf(line, sizeof line, "%.17g\n", g[5] + 1e-6);
    shifted.replace(at, std::strlen(line) - 1, line, std::strlen(line) - 1);
  }
  std::string big = "0 73 73\n";
  for (int i = 0; i < 73; ++i) big += std::to_string(mapped_radius(i, 73)) + "\n";
  const std::vector<Case> cases = {
      {"no keyword", "nothing here\n", 2, "tpotlsp: keyword POTENTIAL not found in archive file"},
      {"centre count", "POTENTIAL\n0 2\n" + centre_text(good), 2, "in reading POTENTIAL 1"},
      {"header unreadable", "POTENTIAL\nzero one\n", 2, "in reading archive"},
      {"negative count", "POTENTIAL\n0 1\n-1 72 72\n", 2, "in reading archive"},
      {"73 points", "POTENTIAL\n0 1\n" + big, 2, "in reading archive"},
      {"nrad above npts", "POTENTIAL\n0 1\n0 10 20\n", 2, "in reading archive"},
      {"cut short", "POTENTIAL\n0 1\n1 72 72\n0.1 0.2\n", 2, "in reading archive"},
      {"grid off the mapping", potential_section(0, {shifted}), 1,
       "tpotlio: the archive needs to be regenerated for consistency\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_archive(c.archive);
    EXPECT_EXIT(potential_at(xs), ExitedWithCode(c.status), literal(c.message));
  }
  OVSetOutputCB(nullptr);
  // the last case's reason reaches the return-code file
  std::ifstream returnCode(dir_ / "ret_code");
  std::stringstream text;
  text << returnCode.rdbuf();
  EXPECT_NE(text.str().find("Internal DFT error; archive inconsistent"), std::string::npos) << text.str();
}

// psi4's B3LYP water: the POTENTIAL section holds the Becke parts of its
// deformation density projected on each atom's (L, M); the fixture script
// evaluates the free atoms plus that truncated expansion by itself.
TEST_F(DftFixture, WaterPotentialMatchesItsExpansion) {
  const std::string data = OV_TEST_DATA_DIR;
  setenv("ORVA_DFT", (data + "/dft_basis").c_str(), 1);
  std::strcpy(g_dftBasisName, "DN*");
  const WaveFunction w = read_wave_function(data + "/dft_h2o/wavefunction.txt");
  ASSERT_TRUE(w.ok);
  int flag = 1;
  serdft(&w.molecule, &flag);
  fs::copy_file(data + "/dft_h2o/archive", dir_ / "archive");
  std::ifstream in(data + "/dft_h2o/potential.txt");
  std::string comment;
  std::getline(in, comment);
  std::getline(in, comment);
  int n = 0;
  in >> n;
  ASSERT_EQ(n, 150);
  std::vector<float> x(n), y(n), z(n), values(n);
  std::vector<double> expected(n), psi4(n);
  for (int i = 0; i < n; ++i) {
    double px, py, pz;
    in >> px >> py >> pz >> expected[i] >> psi4[i];
    x[i] = static_cast<float>(px);
    y[i] = static_cast<float>(py);
    z[i] = static_cast<float>(pz);
  }
  const int kind = 3;
  dft_elpot(&w.molecule, nullptr, w.molecule.coordinates.data(), nullptr, nullptr, nullptr, nullptr, nullptr,
            nullptr, nullptr, nullptr, nullptr, &n, x.data(), y.data(), z.data(), values.data(), nullptr, &kind);
  for (int i = 0; i < n; ++i)
    EXPECT_NEAR(values[i], expected[i], 1e-4 * std::fabs(expected[i]) + 2e-3) << "point " << i;
}

}  // namespace
