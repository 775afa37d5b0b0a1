// Shared pieces of the density-functional tests: a writer of basis files in
// the engine's binary layout, analytic radial functions on logarithmic
// grids, a molecule builder and a fixture that runs each test in its own
// scratch folder with a fresh set-up.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "graphics/ArchiveMolecule.h"
#include "graphics/EngineState.h"
#include "graphics/dft/DftBasis.h"
#include "graphics/dft/DftPotential.h"

namespace dft_test {

namespace fs = std::filesystem;

// One radial function of a basis-file block.
struct Function {
  int nq = 1;
  int l = 0;
  double occ = 0;
  double e = -0.5;
  std::vector<double> u;
};

struct Block {
  std::vector<double> potential;  // n values
  std::vector<Function> functions;
};

// One element record; trailerZ and the offsets default to the true values.
struct Element {
  std::string name = "test";
  double Z = 1;
  double Eatom = -0.5;
  double diadl = 1;
  double reserved = 0;
  std::vector<double> r;
  std::vector<Block> blocks;
  int nOverride = -1;        // written in place of r.size() when >= 0
  double fileZ = NAN;        // Z written in the record (default Z)
  double trailerZ = NAN;     // Z written in the trailer (default Z)
  int padding = 0;           // bytes of junk between the last block and the trailer
};

inline void put_bytes(std::string& out, const void* data, size_t size) {
  out.append(static_cast<const char*>(data), size);
}
inline void put_int(std::string& out, int32_t v) { put_bytes(out, &v, 4); }
inline void put_double(std::string& out, double v) { put_bytes(out, &v, 8); }

// The record and its trailer, for a record starting at offset.
inline std::string record_bytes(const Element& e, size_t offset) {
  std::string out;
  char name[16] = {};
  std::memcpy(name, e.name.c_str(), std::min(e.name.size(), sizeof name));
  put_bytes(out, name, sizeof name);
  put_double(out, std::isnan(e.fileZ) ? e.Z : e.fileZ);
  put_double(out, e.Eatom);
  put_double(out, e.diadl);
  put_double(out, e.reserved);
  put_int(out, e.nOverride >= 0 ? e.nOverride : static_cast<int32_t>(e.r.size()));
  for (double v : e.r) put_double(out, v);
  for (size_t b = 0; b < e.blocks.size(); ++b) {
    const Block& block = e.blocks[b];
    put_int(out, static_cast<int32_t>(block.functions.size()));
    for (size_t k = 0; k < e.r.size(); ++k) put_double(out, k < block.potential.size() ? block.potential[k] : 0.0);
    for (const Function& f : block.functions) {
      put_int(out, f.nq);
      put_int(out, f.l);
      put_double(out, f.occ);
      put_double(out, f.e);
      for (size_t k = 0; k < e.r.size(); ++k) put_double(out, k < f.u.size() ? f.u[k] : 0.0);
    }
    put_int(out, b + 1 < e.blocks.size() ? 1 : 0);
  }
  out.append(static_cast<size_t>(e.padding), '\x5a');
  const size_t end = offset + out.size() + 24;
  put_double(out, std::isnan(e.trailerZ) ? e.Z : e.trailerZ);
  put_double(out, static_cast<double>(offset));
  put_double(out, static_cast<double>(end));
  return out;
}

inline std::string basis_bytes(const std::vector<Element>& elements) {
  std::string out;
  for (const Element& e : elements) out += record_bytes(e, out.size());
  return out;
}

// Writes root/ov_dft_basis/frz/BASIS.99au.
inline void write_basis_file(const fs::path& root, const std::string& bytes) {
  const fs::path dir = root / "ov_dft_basis" / "frz";
  fs::create_directories(dir);
  std::ofstream out(dir / "BASIS.99au", std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Logarithmic grid r[k] = r0 exp(k h), k < n.
struct LogGrid {
  std::vector<double> r;
  double diadl = 1;
};
inline LogGrid log_grid(int n, double r0 = 1e-4, double rMax = 40.0) {
  LogGrid g;
  const double h = std::log(rMax / r0) / (n - 1);
  g.diadl = 1.0 / h;
  for (int k = 0; k < n; ++k) g.r.push_back(r0 * std::exp(k * h));
  return g;
}

// u(r) = r^p exp(-a r) on the grid (not normalised).
inline std::vector<double> slater_u(const std::vector<double>& r, int p, double a) {
  std::vector<double> u;
  for (double x : r) u.push_back(std::pow(x, p) * std::exp(-a * x));
  return u;
}

// The element of atomic number z: one occupied s function of occupation z
// (u = 2 r e^-r), and, when extra > 0, a second block of extra unoccupied
// functions of growing l (0, 1, 2, 0, 1, 2, ...), so that the record holds
// 1 + extra functions.
inline Element simple_element(int z, const LogGrid& g, int extra = 0) {
  Element e;
  e.name = "Z" + std::to_string(z);
  e.Z = z;
  e.r = g.r;
  e.diadl = g.diadl;
  Block first;
  first.potential.assign(g.r.size(), 0.0);
  Function s;
  s.occ = z;
  s.u = slater_u(g.r, 1, 1.0);
  for (double& v : s.u) v *= 2.0;
  first.functions.push_back(s);
  e.blocks.push_back(first);
  if (extra > 0) {
    Block second;
    second.potential.assign(g.r.size(), 0.0);
    for (int k = 0; k < extra; ++k) {
      Function f;
      f.nq = 2 + k / 3;
      f.l = k % 3;
      f.u = slater_u(g.r, 2 + k, 0.7 + 0.1 * k);
      second.functions.push_back(f);
    }
    e.blocks.push_back(second);
  }
  return e;
}

// A molecule of the given atomic numbers, atoms 2 bohr apart along x.
inline ArchiveMolecule molecule_of(const std::vector<int>& z, int basisCount) {
  ArchiveMolecule m;
  m.atomCount = static_cast<int32_t>(z.size());
  m.basisCount = basisCount;
  m.atomicNumber.assign(z.begin(), z.end());
  m.nuclearCharge = m.atomicNumber;
  for (size_t a = 0; a < z.size(); ++a) {
    m.coordinates.push_back(2.0f * static_cast<float>(a));
    m.coordinates.push_back(0.0f);
    m.coordinates.push_back(0.0f);
  }
  return m;
}

// Escapes a literal message for a death-test pattern.
inline std::string literal(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (std::strchr("\\^$.|?*+()[]{}", c)) out += '\\';
    out += c;
  }
  return out;
}

// Each test in its own scratch folder (exit reports land there), with
// ORVA_DFT pointing at it and a fresh set-up.
class DftFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/ov_dft_testXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    previous_ = fs::current_path();
    fs::current_path(dir_);
    setenv("ORVA_DFT", dir_.c_str(), 1);
    dft_reset_potential();
    dft_reset_setup();
    g_dftFlag = 1;
    std::strcpy(g_dftBasisName, "DN");
  }
  void TearDown() override {
    fs::current_path(previous_);
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
    dft_reset_potential();
    dft_reset_setup();
    g_dftFlag = 0;
  }
  // serdft on the molecule with this basis file.
  void set_up(const std::vector<Element>& elements, const ArchiveMolecule& m) {
    write_basis_file(dir_, basis_bytes(elements));
    int flag = 1;
    serdft(&m, &flag);
    ASSERT_EQ(flag, 2);
  }

  fs::path dir_;
  fs::path previous_;
};

}  // namespace dft_test
