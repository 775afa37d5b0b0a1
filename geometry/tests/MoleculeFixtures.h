// Molecules of the point-group fixture file, read by tests and benchmarks.
#pragma once

#include <string>
#include <vector>

struct FixtureMolecule {
  std::string name;
  std::string referenceSymbol;  // the independent analyser's Schoenflies symbol
  std::vector<int> kinds;       // atomic numbers
  std::vector<double> xyz;      // x, y, z per atom
  std::vector<std::string> more;  // header fields after the symbol
  int atoms() const { return int(kinds.size()); }
};

std::vector<FixtureMolecule> readPointGroupFixtures(const std::string& path);
