// Work storage of the sphere-union evaluation (getVolume.cpp, SphereSurface.cpp).
// Private to property/volume: callers use getVolume.h.
//
// One sphere is evaluated at a time from its local planes (one per live
// neighbour). Every per-sphere table is sized from the sphere's plane count
// before the sphere is evaluated, so no count can outrun its table: a sphere
// with np planes has at most np-1 edges per circle, np(np-1) apices,
// as many vertices, arcs as edges, festoons as arcs.
//
// All numbers stored in these tables (planes, apices, vertices, arcs,
// festoons) are 1-based; slot 0 of each table is unused, so that apex
// numbers can carry a sign (twins) and 0 can mean "none".
#pragma once

#include <vector>

namespace ov::volume {

// One circle cut on the current sphere by the plane shared with a neighbour.
struct LocalPlane {
  double n[3];   // unit normal, from this sphere's centre toward the neighbour
  int s;         // sign of the plane's signed distance: +1, -1, or 0 through the centre
  double m;      // unsigned distance of the plane from the centre, Angstrom
  double rho2;   // squared radius of the circle, Angstrom^2
  int nEdges;    // edges (chords) on the circle; -1 = ignored (hidden)
};

// A point where two circles of the current sphere cross, or (state 3) a
// triple point inside the sphere where two chords of one circle cross.
struct Apex {
  double p[3];   // position relative to the sphere centre
  int state;     // 2 live on the surface, 3 moved to a triple point,
                 // -1 inside another cap, -2 dead (a plane through it is hidden)
  int num;       // vertex number (-1 = none yet); for state 3 the triple-point number
  int twin;      // coincident-chord partner (negative: the kept partner's record), 0 none
  int order[3];  // local planes meeting here (third 0 for a two-plane apex)
};

// An exposed arc of a circle, as the boundary piece of the sphere's surface.
struct Arc {
  int from, to;     // start and end vertex
  double gn[3];     // unit normal of the great circle through both ends
  double tanGeo;    // tan^2(phi/4), phi the angle at the centre between the ends
};

struct SphereWork {
  // ---- capacity (set by reserveSphere) ----
  int planeCap = 0;    // local planes
  int edgeCap = 0;     // edges per circle (planeCap - 1, at least 1)
  int apexCap = 0;     // apices, vertices, arcs, festoons

  // ---- local planes and edge lists (Part "apices") ----
  int np = 0;                         // local plane count of the current sphere
  std::vector<LocalPlane> plane;      // [1..np]
  std::vector<int> edgeStart, edgeEnd, edgeOther;  // [P * edgeCap + e - 1]
  int nApex = 0;
  std::vector<Apex> apex;             // [1..nApex]

  // ---- one circle (chords and faces) ----
  std::vector<int> liveStart, liveEnd;   // live edge table [0..K-1]
  std::vector<double> edgeDir, edgeLen;  // unit direction (3 per edge) and length of each live edge
  std::vector<int> starts2, ends2;       // state-2 start / end apices of the live edges
  std::vector<int> polyEdges;            // live edges with both ends live (state 2 or 3)
  std::vector<int> arcFrom, arcTo;       // arcs of the circle as apex pairs
  std::vector<double> thetaStart, thetaEnd;
  std::vector<int> orderStart, orderEnd;
  int tripleCount = 0;

  // ---- arcs and festoons of the sphere ----
  int nVertex = 0, nArc = 0, nFest = 0;
  std::vector<double> vertex;         // [3 * v .. 3 * v + 2], v in 1..nVertex
  std::vector<int> arcMap;            // [v]: the arc that starts at vertex v (0 none)
  std::vector<Arc> arc;               // [1..nArc]
  std::vector<char> notUsed;          // [a]
  std::vector<int> festoon;           // arcs of all festoons, festoon after festoon
  std::vector<int> festStart, festLen;  // [f]: offset into festoon, arc count

  // Sizes every table for a sphere with np local planes. Throws
  // std::bad_alloc when memory runs out (the caller reports it).
  void reserveSphere(int np);

  int& edgeStartOf(int P, int e) { return edgeStart[P * edgeCap + e - 1]; }
  int& edgeEndOf(int P, int e) { return edgeEnd[P * edgeCap + e - 1]; }
};

// Evaluation of the surface of one sphere with its local planes filled in
// (`plane`, `np`), radius r. Returns false on a geometric inconsistency (the
// caller retries with a grown radius). On success sets the exposed-area
// fraction and volume fraction (both 0 when the caps cover the sphere).
struct SphereResult {
  double area = 0.0;    // exposed fraction of the sphere's surface, [0, 1)
  double volume = 0.0;  // owned fraction of the sphere's volume
};
bool dosphere_(SphereWork& w, double r, SphereResult& out);

// The steps of dosphere_. find_apices_ returns false when the caps bury
// the sphere; the others return false on a geometric failure.
bool find_apices_(SphereWork& w, double r);
bool arc_polys_(SphereWork& w, double r, double& W, double& Q, double& P);
bool festoonery_(SphereWork& w, double r, double& F);
// A quarter of the spherical excess of a triangle from tan^2(side / 4) of
// its three sides.
double euler_(double x, double y, double z);


}  // namespace ov::volume
