// Finding the atom at an image position: atoms sorted by kind and distance
// from the origin, so that a look-up compares only the atoms of the image's
// kind whose distance could match. Orthogonal operations keep distances, so
// the index stays valid for every image of one structure. Used inside the
// point-group routines only.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

struct AtomMatch {
  int n = 0;
  const int* kinds = nullptr;
  const double* x = nullptr;
  std::vector<int> sorted;       // 0-based atoms by (kind, radius, atom)
  std::vector<double> radius;    // radius of sorted[i]
  std::vector<double> position;  // x, y, z of sorted[i]
  std::vector<int> sortedKinds;  // kind of sorted[i]
  std::vector<int> kindList;     // the distinct kinds, ascending
  std::vector<int> kindStart;    // sorted[] range of kindList[k]: [kindStart[k], kindStart[k + 1])
  // 1/(1 + t/2) and 1/(1 - t/2) for the tolerance of the last look-up: the
  // radius window without two divisions per look-up.
  mutable double windowT = -1.0, windowLow = 0.0, windowHigh = 0.0;

  // Where many atoms of one kind lie at one distance from the centre (every
  // atom of a C60 cage), a radius window holds them all; look-ups of images
  // of the atoms then go through a grid made for their tolerance once they
  // are many (n / 2 at one tolerance), so that a few look-ups cost no grid.
  // Each atom is filed in every cell that its match box (the largest match
  // distance around it) touches, so a look-up reads one cell.
  struct Entry {
    double p[3], r;  // position and radius
    int kind, rank;  // rank: place in sorted[] (ties go to the lower)
  };
  struct Grid {
    double t = -1.0;     // tolerance of the look-ups counted (< 0: none yet)
    long lookups = 0;    // look-ups at that tolerance
    bool used = false;   // made, and look-ups go through it
    double reachOf = 0.0;  // images farther from the centre than this take the radius window
    double origin[3] = {0, 0, 0}, inverse = 0.0;  // inverse: 1 / cell width
    int dims[3] = {0, 0, 0};
    std::vector<int> start;      // entries of cell c: [start[c], start[c + 1])
    std::vector<Entry> entries;  // by cell
  };
  mutable Grid grid;

  AtomMatch() = default;
  AtomMatch(int count, const int* atomKinds, const double* coords) { build(count, atomKinds, coords); }
  void build(int count, const int* atomKinds, const double* coords);

  // The atom b (1-based) of the given kind with |y - b| <= t (|y|+|b|+1)/2,
  // the nearest of several; 0 when there is none. The rule is that of
  // match_, taken on the distance so that it holds in every orientation.
  int find(int kind, const double* y, double t) const { return search(kind, y, t, true); }
  // Whether any atom matches (the first found, without looking further).
  bool any(int kind, const double* y, double t) const { return search(kind, y, t, false) != 0; }
  // The sorted[] range of the atoms of a kind whose radius lets them match
  // an image at distance r from the centre (a little wider than the rule
  // needs, so that no match is left out by rounding).
  std::pair<std::size_t, std::size_t> window(int kind, double r, double t) const;

 private:
  int search(int kind, const double* y, double t, bool nearest) const;
  int searchGrid(int kind, const double* y, double ry, double h, bool nearest) const;
  void prepareGrid() const;
};

// y = M^T x, the rule by which operations act on positions.
inline void applyTransposed(const double* m, const double* x, double* y) {
  for (int j = 0; j < 3; ++j) y[j] = m[3 * j] * x[0] + m[3 * j + 1] * x[1] + m[3 * j + 2] * x[2];
}
