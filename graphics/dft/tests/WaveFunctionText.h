// Reader of the wave-function fixtures that tools/graphics/make_dft_fixtures.py
// writes (wavefunction.txt): atoms, coordinates in bohr, basis size,
// orbitals, occupied count, orbital energies, coefficients orbital after
// orbital in the engine's basis order, and the packed total density matrix.
// Used by the tests and the benchmarks.
#pragma once

#include <fstream>
#include <string>
#include <vector>

#include "graphics/ArchiveMolecule.h"

namespace dft_test {

struct WaveFunction {
  ArchiveMolecule molecule;       // atoms, atomic numbers, coordinates, basis size
  int orbitals = 0, occupied = 0;
  std::vector<float> C;           // [orbitals * basis size]
  std::vector<float> P;           // packed lower triangle by rows
  bool ok = false;                // the whole file was read
};

inline WaveFunction read_wave_function(const std::string& path) {
  std::ifstream in(path);
  std::string comment;
  std::getline(in, comment);
  WaveFunction w;
  int atoms = 0, nbf = 0;
  in >> atoms;
  ArchiveMolecule& m = w.molecule;
  m.atomCount = atoms;
  for (int a = 0; a < atoms && in; ++a) {
    int z = 0;
    double xyz[3];
    in >> z >> xyz[0] >> xyz[1] >> xyz[2];
    m.atomicNumber.push_back(z);
    m.nuclearCharge.push_back(z);
    for (double v : xyz) m.coordinates.push_back(static_cast<float>(v));
  }
  in >> nbf >> w.orbitals >> w.occupied;
  m.basisCount = nbf;
  double v;
  for (int i = 0; i < w.orbitals; ++i) in >> v;  // energies
  for (long i = 0; i < static_cast<long>(w.orbitals) * nbf && in >> v; ++i) w.C.push_back(static_cast<float>(v));
  for (long i = 0; i < static_cast<long>(nbf) * (nbf + 1) / 2 && in >> v; ++i) w.P.push_back(static_cast<float>(v));
  w.ok = static_cast<long>(w.P.size()) == static_cast<long>(nbf) * (nbf + 1) / 2;
  return w;
}

}  // namespace dft_test
