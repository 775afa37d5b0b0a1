// Exposed solid angle of a unit sphere outside a set of caps: the core that
// areal1_ (exposed area of a probe among atoms) and getvolume_ (exposed area
// of each sphere of a union) share. Private to property/volume.
//
// A cap is the set of unit directions x with u . x >= h: the part of a
// sphere's surface that a neighbour covers. Nested caps are dropped,
// isolated circles add their cap area, and the boundary of the exposed
// region (arcs between crossing points outside every other cap) gives the
// rest by Gauss-Bonnet. See NOTES.md.
#pragma once

#include <vector>

namespace ov::volume {

// The circles' constants. areal1_ keeps its 10-decimal values; the union
// uses full double precision.
struct CapConstants {
  double fourPi;
  double twoPi;
};
constexpr CapConstants kCapExact = {12.566370614359172, 6.283185307179586};

// Work storage of one evaluation. Every table is sized from the cap count
// of the call (grown, never shrunk), so there is no cap limit.
struct CapWork {
  // ---- the caps, filled by the caller through setCaps ----
  int k = 0;                    // cap count
  std::vector<double> u;        // [3 * c]: unit axis of cap c
  std::vector<double> h, s;     // [c]: cos and sin of the cap's angular radius

  // ---- pairs and points ----
  // After exposedSolidAngle has run (Done, or Degenerate: the pair stage is
  // complete by then), these describe the circles for getvolume_'s faces:
  // pairCover set when two caps together cover the sphere (nothing else is
  // then valid); buried[c] when cap c lies inside another; adj[adjStart[c]
  // .. adjStart[c + 1]) the circles that cross circle c (neither buried).
  bool pairCover = false;
  std::vector<char> buried, active;
  std::vector<char> inter;      // [a * k + b], a < b: the circles cross
  std::vector<int> pairOf;      // [a * k + b], a < b: index into the pair tables (crossing pairs only)
  std::vector<int> pairA, pairB;
  std::vector<double> pairCos;  // u_a . u_b
  std::vector<int> touchA, touchB;        // pairs of circles that touch from outside
  std::vector<double> pts;      // [6 * p]: P_ab, then P_ba
  std::vector<int> adjStart, adj;         // crossing active circles of each circle (CSR), ascending
  std::vector<int> count, entryStart, entry;   // surviving points of each circle: signed partner, 1-based
  std::vector<char> used;
  std::vector<double> phi;

  // Sizes the cap tables for k caps and sets the count.
  void setCaps(int caps);
};

enum class CapOutcome {
  Done,         // result holds the exposed solid angle, [0, 4 pi]
  Degenerate,   // a crossing point lies on a third circle (within 1e-9 of its
                // sine), or two circles that cross others touch
};

// The exposed solid angle of the unit sphere outside the k caps in w.
CapOutcome exposedSolidAngle(CapWork& w, const CapConstants& pi, double& result);

// As exposedSolidAngle, but a degenerate configuration is resolved instead
// of reported: the caps are moved by +delta and -delta (each by its own
// fixed weight, so that no point stays on three circles) and the two exact
// results are averaged. The exposed area is continuously differentiable in
// the caps' heights, so the average differs from the true value by
// O(delta^2) (delta = 1e-7: far below 1e-9 of the sphere). False only when
// the configuration stays degenerate at every trial offset.
bool exposedSolidAngleResolved(CapWork& w, const CapConstants& pi, double& result);

}  // namespace ov::volume
