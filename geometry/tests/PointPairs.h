// Reader of the committed superposition fixtures (tools/geometry/
// make_alignment_fixtures.py): blocks "set <name> <n> <rmsd>" followed by
// n lines "rx ry rz mx my mz".
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

struct PointPair {
  std::string name;
  double rmsd = 0.0;
  std::vector<double> ref, mov;
  int count() const { return static_cast<int>(ref.size() / 3); }
};

inline std::vector<PointPair> readPointPairs(const std::string& path) {
  std::ifstream in(path);
  std::vector<PointPair> pairs;
  std::string line;
  int left = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream row(line);
    if (left == 0) {
      std::string tag;
      PointPair p;
      row >> tag >> p.name >> left >> p.rmsd;
      pairs.push_back(p);
      continue;
    }
    double v[6];
    for (double& x : v) row >> x;
    pairs.back().ref.insert(pairs.back().ref.end(), v, v + 3);
    pairs.back().mov.insert(pairs.back().mov.end(), v + 3, v + 6);
    --left;
  }
  return pairs;
}
