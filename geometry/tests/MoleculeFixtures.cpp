/*
 * Reads a text file of molecules, each a "molecule " header with fields split by '|' followed by
 * its atom rows; other lines between records are skipped.
 */
#include "geometry/tests/MoleculeFixtures.h"

#include <fstream>
#include <sstream>

std::vector<FixtureMolecule> readPointGroupFixtures(const std::string& path) {
  std::vector<FixtureMolecule> molecules;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("molecule ", 0) != 0) continue;
    std::istringstream header(line.substr(9));
    FixtureMolecule m;
    std::string atoms;
    std::getline(header, m.name, '|');
    std::getline(header, atoms, '|');
    std::getline(header, m.referenceSymbol, '|');
    for (std::string field; std::getline(header, field, '|');) m.more.push_back(field);
    const int n = std::stoi(atoms);
    // The count is tested before getline, so the line after the last atom stays unread for the
    // outer loop.
    for (int a = 0; a < n && std::getline(in, line); ++a) {
      std::istringstream row(line);
      int z;
      double x, y, w;
      row >> z >> x >> y >> w;
      m.kinds.push_back(z);
      m.xyz.insert(m.xyz.end(), {x, y, w});
    }
    molecules.push_back(m);
  }
  return molecules;
}
