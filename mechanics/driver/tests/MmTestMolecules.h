// Small molecules for the mechanics-interface tests, filled through the
// interface itself.
#pragma once

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "mechanics/driver/MmMolecule.h"
#include "mechanics/forcefield/MerckPars.h"

struct MmMolDeleter {
  void operator()(MmMolecule* m) const { freeMmMolecule(m); }
};
using MmMolPtr = std::unique_ptr<MmMolecule, MmMolDeleter>;

struct TestAtom {
  int z;
  double x, y, z3;
};
struct TestBond {
  int a, b, type;
};

// A record of the given capacity holding the atoms and bonds (1-based).
inline MmMolPtr buildMolecule(const std::vector<TestAtom>& atoms, const std::vector<TestBond>& bonds,
                              const char* keywords = nullptr, int maxCons = 0, int capacity = 0) {
  int status = 0;
  MmMolPtr mol(createMmMolecule(capacity > 0 ? capacity : static_cast<int>(atoms.size()), maxCons, keywords, &status));
  for (size_t i = 0; i < atoms.size(); ++i) {
    const double xyz[3] = {atoms[i].x, atoms[i].y, atoms[i].z3};
    setMmAtom(mol.get(), static_cast<int>(i) + 1, atoms[i].z, nullptr, nullptr, xyz, 0);
  }
  for (const TestBond& b : bonds) setMmBond(mol.get(), b.a, b.b, b.type);
  return mol;
}

// Gives the record an empty force-field work record (freed with it).
inline void attachWorkRecord(MmMolecule* mol) {
  mol->merckPars = static_cast<MerckPars*>(std::calloc(1, sizeof(MerckPars)));
  mol->merckPars->mol = mol;
  mol->merckPars->nAtoms = mol->nAtoms;
}

// Benzene (hydrogens 7-12) and phenol (the hydrogen of atom 12 replaced
// by O 12 with its hydrogen 13).
inline MmMolPtr benzene(bool phenol = false, int typedFlags = 0) {
  (void)typedFlags;
  std::vector<TestAtom> atoms;
  std::vector<TestBond> bonds;
  const double r = 1.39, rh = 2.47;
  for (int i = 0; i < 6; ++i) {
    const double a = i * 3.14159265358979 / 3.0;
    atoms.push_back({6, r * std::cos(a), r * std::sin(a), 0.0});
    bonds.push_back({i + 1, (i + 1) % 6 + 1, i % 2 == 0 ? 2 : 1});
  }
  for (int i = 0; i < 6; ++i) {
    const double a = i * 3.14159265358979 / 3.0;
    const int z = (phenol && i == 5) ? 8 : 1;
    atoms.push_back({z, rh * std::cos(a), rh * std::sin(a), 0.0});
    bonds.push_back({i + 1, i + 7, 1});
  }
  if (phenol) {
    atoms.push_back({1, 3.0, -1.5, 0.0});
    bonds.push_back({12, 13, 1});
  }
  return buildMolecule(atoms, bonds);
}
