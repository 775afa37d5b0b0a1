// What the kernel tests share: hand-built molecules, point lists, the psi4
// fixtures of tests/data and their reference tables.
#pragma once

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "graphics/ArchiveReader.h"
#include "graphics/GraphicObject.h"
#include "graphics/numerics/OrbitalKernels.h"

namespace kernel_test {

// Supplies kernel tests with molecules, points and reference numbers. make_molecule flattens
// hand-written shells into the shell, exponent and coefficient arrays the kernels read, linked by
// 1-based indices; load_fixture gets the same type of molecule from files. read_table parses a
// text table, and its points() hands the first three columns on as coordinates. The functions are
// inline so that several test sources can include the header.
struct ShellSpec {
  // atom counts from 1. rows needs one entry per exponent in alphas, because the primitive count
  // is taken from alphas alone.
  int type, variant, atom;
  std::vector<float> alphas;
  std::vector<PrimitiveRow> rows;
};

// A molecule of the given atoms (Z, x, y, z in bohr) and shells (grouped by atom).
inline ArchiveMolecule make_molecule(const std::vector<std::array<float, 4>>& atoms,
                                     const std::vector<ShellSpec>& shells) {
  ArchiveMolecule m;
  m.atomCount = static_cast<int>(atoms.size());
  m.methodClass = kMethodQuantum;
  m.semiEmpiricalFamily = -1;
  for (const auto& a : atoms) {
    m.atomicNumber.push_back(static_cast<int>(a[0]));
    m.nuclearCharge.push_back(static_cast<int>(a[0]));
    m.coordinates.insert(m.coordinates.end(), {a[1], a[2], a[3]});
  }
  // An empty range: firstShell 0 means none yet, as shells count from 1. lastOffset starts at -1
  // so that it ends as the shell count minus one: two shells give 1.
  m.atomShells.assign(atoms.size(), AtomShellRange{0, -1});
  for (const ShellSpec& s : shells) {
    // The first primitive is taken before the insertions below, as a 1-based index: after a shell
    // of two primitives the next one starts at 3.
    BasisShell shell{s.type, static_cast<int>(s.alphas.size()),
                     static_cast<int>(m.exponents.size()) + 1, s.atom, s.variant};
    m.shells.push_back(shell);
    m.exponents.insert(m.exponents.end(), s.alphas.begin(), s.alphas.end());
    m.coefficients.insert(m.coefficients.end(), s.rows.begin(), s.rows.end());
    // A range is one start and one offset, hence the grouping: shells of atoms 1, 2, 1 would give
    // atom 1 the range 1 to 2, which takes in a shell of atom 2.
    AtomShellRange& r = m.atomShells[s.atom - 1];
    if (r.firstShell == 0) r.firstShell = static_cast<int>(m.shells.size());
    ++r.lastOffset;
    m.basisCount += shell_slot_count(shell);
  }
  m.shellCount = static_cast<int>(m.shells.size());
  m.primitiveCount = static_cast<int>(m.exponents.size());
  return m;
}

struct Points {
  std::vector<float> x, y, z;
  void add(float a, float b, float c) {
    x.push_back(a);
    y.push_back(b);
    z.push_back(c);
  }
  int count() const { return static_cast<int>(x.size()); }
};

inline std::string data_path(const std::string& molecule, const char* file) {
  return std::string(OV_TEST_DATA_DIR) + "/" + molecule + "/" + file;
}

// The fixture's molecule with the orbital signs fixed, as the main flow does.
inline std::unique_ptr<ArchiveMolecule> load_fixture(const std::string& molecule) {
  std::FILE* archive = std::fopen(data_path(molecule, "archive").c_str(), "r");
  std::FILE* input = std::fopen(data_path(molecule, "input").c_str(), "r");
  std::unique_ptr<ArchiveMolecule> m;
  // Either stream may be null here if its file did not open, which is why the closes below are
  // guarded.
  const int status = read_archive_streams("", archive, input, "input", &m);
  if (archive) std::fclose(archive);
  if (input) std::fclose(input);
  if (status != kArchiveOk) return nullptr;
  // The overall sign of an orbital is arbitrary, so signed values can be compared with a reference
  // only after one convention is applied. Alpha and beta orbitals are separate sets and each needs
  // its own call.
  normalize_mo_phases(m.get(), &m->shellCount, &m->orbitalCount, &m->basisCount,
                      m->atomicNumber.data(), m->shells.data(), m->alphaMO.data());
  if (m->unrestricted) {
    normalize_mo_phases(m.get(), &m->shellCount, &m->orbitalCount, &m->basisCount,
                        m->atomicNumber.data(), m->shells.data(), m->betaMO.data());
  }
  return m;
}

// The packed matrix of a named density of the molecule ("total", ...).
inline const float* density_matrix(const ArchiveMolecule& m, const char* name) {
  const auto* d = static_cast<const DensityMatrix*>(lookup_graphic_by_name(1, name, &m));
  return d ? d->values.data() : nullptr;
}

// A reference table: header "# ...; columns: a b c", rows of numbers ("nan" allowed).
struct Table {
  std::vector<std::string> columns;
  std::vector<std::vector<double>> rows;
  int column(const std::string& name) const {
    for (size_t c = 0; c < columns.size(); ++c) {
      if (columns[c] == name) return static_cast<int>(c);
    }
    return -1;
  }
  Points points() const {
    Points p;
    for (const auto& row : rows) p.add(static_cast<float>(row[0]), static_cast<float>(row[1]),
                                       static_cast<float>(row[2]));
    return p;
  }
};

inline Table read_table(const std::string& path) {
  Table t;
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  const size_t at = line.find("columns:");
  // A missing file leaves the line empty and also ends here, with an empty table.
  if (at == std::string::npos) return t;
  std::istringstream header(line.substr(at + 8));
  for (std::string word; header >> word;) t.columns.push_back(word);
  while (std::getline(in, line)) {
    std::istringstream values(line);
    std::vector<double> row;
    // strtod accepts "nan", which >> into a double would reject. A word that is no number becomes
    // 0 and keeps its place in the row.
    for (std::string word; values >> word;) row.push_back(std::strtod(word.c_str(), nullptr));
    if (row.size() == t.columns.size()) t.rows.push_back(row);
  }
  return t;
}

// Within `relative` of the reference, or within the absolute floor.
inline bool close_to(double value, double reference, double relative, double floor) {
  // The floor decides once |reference| is below floor / relative, for example 1e-6 / 2e-4 = 0.005.
  // A NaN on either side gives false, so callers have to skip "nan" entries themselves.
  return std::fabs(value - reference) <= std::max(relative * std::fabs(reference), floor);
}

}  // namespace kernel_test
