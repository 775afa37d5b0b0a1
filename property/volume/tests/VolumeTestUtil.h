// Helpers shared by the property/volume tests: a molecule as centres,
// atomic numbers and a radius table, run through getvolume_.
#pragma once

#include "kx/KXOutput.h"
#include "property/volume/getVolume.h"

#include <cmath>
#include <string>
#include <vector>

namespace voltest {

constexpr double kPi = 3.14159265358979323846;

struct Sphere {
  double x, y, z, r;
};

struct UnionResult {
  int status = -1;
  double volume = -1.0, area = -1.0;   // -1 until getvolume_ writes them
  std::vector<double> atomArea, atomVolume;
};

// Each distinct radius gets its own slot of the radius table (at most 103
// distinct radii), and each sphere the element of that slot.
inline UnionResult runUnion(const std::vector<Sphere>& spheres) {
  UnionResult out;
  const int n = static_cast<int>(spheres.size());
  std::vector<double> centres, table;
  std::vector<int> element(n);
  for (int i = 0; i < n; ++i) {
    centres.insert(centres.end(), {spheres[i].x, spheres[i].y, spheres[i].z});
    size_t slot = 0;
    while (slot < table.size() && table[slot] != spheres[i].r) ++slot;
    if (slot == table.size()) table.push_back(spheres[i].r);
    element[i] = static_cast<int>(slot) + 1;
  }
  table.resize(kVolumeRadiusTableSize, 0.0);
  out.atomArea.assign(n, -1.0);
  out.atomVolume.assign(n, -1.0);
  out.status = getvolume_(&n, centres.data(), element.data(), table.data(), &out.volume, &out.area,
                          out.atomArea.data(), out.atomVolume.data());
  return out;
}

// Collects what the code prints while it lives.
inline std::string& capturedText() {
  static std::string text;
  return text;
}
inline void captureText(const char* text) { capturedText() += text; }
struct CaptureOutput {
  CaptureOutput() {
    capturedText().clear();
    OVSetOutputCB(captureText);
  }
  ~CaptureOutput() { OVSetOutputCB(nullptr); }
};

inline double sphereArea(double r) { return 4.0 * kPi * r * r; }
inline double sphereVolume(double r) { return 4.0 / 3.0 * kPi * r * r * r; }
inline double capVolume(double r, double height) { return kPi * height * height * (3.0 * r - height) / 3.0; }

// Relative difference with the house rule |a - b| <= tol * (|a| + |b| + 1) / 2.
inline bool near(double a, double b, double tol) { return std::fabs(a - b) <= tol * (std::fabs(a) + std::fabs(b) + 1.0) / 2.0; }

}  // namespace voltest
