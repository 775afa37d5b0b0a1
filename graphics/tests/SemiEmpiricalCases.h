// The semi-empirical potential cases of graphics/tests/data/semiempirical
// (tools/graphics/make_semiempirical_potentials.py): MOPAC single points,
// the archive and input the engine program left, and the potential at a
// few points evaluated apart from the graphics engine.
#pragma once

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "graphics/ArchiveMolecule.h"
#include "graphics/ElpotGrids.h"
#include "graphics/GraphicObject.h"
#include "graphics/GraphicsRequest.h"

namespace semiempirical_cases {

struct Atom {
  int z;
  double x, y, z3;  // angstrom
};

struct Case {
  std::string name, method;  // "formic", "AM1"
  int charge = 0;
  std::vector<Atom> atoms;
  std::vector<std::array<float, 3>> points;  // bohr
  std::vector<double> potentials;            // kcal/mol
  double low = 0, high = 0;                  // the range over all probe points
  // A committed file of the engine program's run ("archive", "input").
  std::string file(const char* suffix) const;
};

inline std::string folder() { return std::string(OV_SOURCE_DIR) + "/graphics/tests/data/semiempirical/"; }

inline std::string Case::file(const char* suffix) const {
  std::string lower = method;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::ifstream in(folder() + name + "_" + lower + "." + suffix);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline std::vector<Case> cases() {
  std::vector<Case> all;
  std::ifstream in(folder() + "potentials.txt");
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string key;
    words >> key;
    if (key == "case") {
      all.emplace_back();
      words >> all.back().name >> all.back().method >> all.back().charge;
    } else if (key == "atom" && !all.empty()) {
      Atom a{};
      words >> a.z >> a.x >> a.y >> a.z3;
      all.back().atoms.push_back(a);
    } else if (key == "point" && !all.empty()) {
      float x, y, z;
      double v;
      words >> x >> y >> z >> v;
      all.back().points.push_back({x, y, z});
      all.back().potentials.push_back(v);
    } else if (key == "range" && !all.empty()) {
      words >> all.back().low >> all.back().high;
    }
  }
  return all;
}

// The potential (kind 3) of the molecule's total density and cores at the points.
inline std::vector<float> potential_at(ArchiveMolecule* m, const std::vector<std::array<float, 3>>& points) {
  GraphicsRequest request;
  auto term = std::make_unique<RequestTerm>();
  term->kind = 1;
  term->molecule = m;
  term->b = 3;
  append_request_term(&request, std::move(term));
  GraphicObject* o = new_graphic_object();
  o->kind = kObjectPoints;
  o->valueType = kValuesFloat;
  for (const auto& p : points) {
    o->x.push_back(p[0]);
    o->y.push_back(p[1]);
    o->z.push_back(p[2]);
  }
  o->pointCount = o->vertexCount = static_cast<int>(points.size());
  o->values.assign(points.size(), 0.0f);
  std::vector<float> values;
  if (grid_elpot(&request, 0, o) == 0) values = o->values;
  remove_graphic_object(o);
  return values;
}

// Agreement with the independent evaluation: the integrals are single
// precision.
inline bool agrees(double value, double reference) {
  return std::fabs(value - reference) <= std::max(0.05, 1e-3 * std::fabs(reference));
}

}  // namespace semiempirical_cases
