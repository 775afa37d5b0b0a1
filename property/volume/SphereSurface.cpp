// Surface of one sphere of a union: circles, apices, chords, flat faces,
// arcs, festoons and spherical polygons. dosphere_ turns them into the
// sphere's exposed-area and volume fractions (Gauss-Bonnet on the surface,
// divergence theorem over surface and flat faces). See NOTES.md.
#include "property/volume/SphereWork.h"

#include <algorithm>
#include <cmath>

namespace ov::volume {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2.0 * kPi;
constexpr double kOneOver8Pi = 0.039788735772973836;   // 1/(8 pi)
constexpr double kOneOver2Pi = 0.15915494309189535;    // 1/(2 pi)
constexpr double kOneOverPi = 0.3183098861837907;      // 1/pi

inline double dot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline void cross_(const double* u, const double* v, double* w) {
  w[0] = u[1] * v[2] - u[2] * v[1];
  w[1] = u[2] * v[0] - u[0] * v[2];
  w[2] = u[0] * v[1] - u[1] * v[0];
}
inline double clamp1(double x) { return x > 1.0 ? 1.0 : (x < -1.0 ? -1.0 : x); }
inline double safeAcos(double x) { return std::acos(clamp1(x)); }

}  // namespace

// ===================================================================
// Work storage
// ===================================================================

void SphereWork::reserveSphere(int planes) {
  np = 0;
  if (planes <= planeCap) return;
  int cap = std::max(planes, planeCap + planeCap / 2);
  int edges = std::max(cap - 1, 1);
  int apices = std::max(cap * (cap - 1), 2);
  plane.resize(cap + 1);
  edgeStart.resize(static_cast<size_t>(cap + 1) * edges);
  edgeEnd.resize(edgeStart.size());
  edgeOther.resize(edgeStart.size());
  apex.resize(apices + 1);
  liveStart.resize(edges);
  liveEnd.resize(edges);
  edgeDir.resize(3 * static_cast<size_t>(edges));
  edgeLen.resize(edges);
  starts2.reserve(edges);
  ends2.reserve(edges);
  polyEdges.reserve(edges);
  arcFrom.reserve(edges);
  arcTo.reserve(edges);
  thetaStart.resize(edges + 1);
  thetaEnd.resize(edges + 1);
  orderStart.resize(edges + 1);
  orderEnd.resize(edges + 1);
  vertex.resize(3 * static_cast<size_t>(apices + 1));
  arcMap.resize(apices + 1);
  arc.resize(apices + 1);
  notUsed.resize(apices + 1);
  festoon.resize(apices + 1);
  festStart.resize(apices + 1);
  festLen.resize(apices + 1);
  planeCap = cap;
  edgeCap = edges;
  apexCap = apices;
}

// ===================================================================
// Circle pairs and apices
// ===================================================================

namespace {

enum class PairKind { Disjoint, Apices, Hidden, Buried };

struct PairResult {
  PairKind kind = PairKind::Disjoint;
  int hidden = 0;          // local plane hidden by the pair
  double a1[3], a2[3];     // the two crossing points
};

// The line of two crossing planes misses the sphere: one circle lies in the
// other's cap, the caps cover the sphere, or the circles are apart.
void outside_(const LocalPlane& p1, const LocalPlane& p2, int P1, int P2, double c, double q2,
              PairResult& out) {
  int a = p1.s * p2.s;
  double m1 = p1.m, m2 = p2.m;
  if (a == 0) {  // centerout_: one plane through the centre
    if (c > 0) {
      out.kind = PairKind::Hidden;
      out.hidden = (m1 - m2) * p1.s > 0 ? P1 : P2;
    } else if (std::min(p1.s, p2.s) == -1) {
      out.kind = PairKind::Buried;
    }
    return;
  }
  double T = q2 * c * a - m1 * m2;
  if (T < 0) {
    if (a == 1) {
      if (p1.s == -1) out.kind = PairKind::Buried;
    } else {
      out.kind = PairKind::Hidden;
      out.hidden = p2.s == 1 ? P2 : P1;
    }
  } else if (a == 1) {
    out.kind = PairKind::Hidden;
    out.hidden = (m1 - m2) * p1.s <= 0 ? P2 : P1;
  } else {
    double d1 = p1.s * m1, d2 = p2.s * m2;
    if (std::max(m1, m2) == -std::min(d1, d2)) out.kind = PairKind::Buried;
  }
}

// Parallel or opposed planes.
void parallel_(const LocalPlane& p1, const LocalPlane& p2, int P1, int P2, PairResult& out) {
  int b = dot(p1.n, p2.n) >= 0 ? 1 : -1;
  int a = p1.s * p2.s;
  int s1 = p1.s, s2 = p2.s;
  if (a == 0) {  // acenter_
    if (b == -1) {
      if (std::max(s1, s2) == 0) out.kind = PairKind::Buried;
      return;
    }
    out.kind = PairKind::Hidden;
    if (s1 == 0) out.hidden = s2 == 1 ? P2 : P1;
    else out.hidden = s1 == 1 ? P1 : P2;
    return;
  }
  if (a * b == 1) {  // same_side_
    if (b == -1) {
      if (std::max(p1.m, p2.m) == -std::min(s1 * p1.m, s2 * p2.m)) out.kind = PairKind::Buried;
    } else {
      out.kind = PairKind::Hidden;
      out.hidden = (p1.m - p2.m) * s1 <= 0 ? P2 : P1;
    }
    return;
  }
  // diff_side_
  if (b == -1) {
    if (s1 == -1) out.kind = PairKind::Buried;
  } else {
    out.kind = PairKind::Hidden;
    out.hidden = s1 == 1 ? P1 : P2;
  }
}

// How the circles of local planes P1 and P2 relate on a sphere of radius^2 r2.
void plane_pair_(const LocalPlane& p1, const LocalPlane& p2, int P1, int P2, double r2,
                 PairResult& out) {
  out = PairResult();
  double u[3];
  cross_(p1.n, p2.n, u);
  if (dot(u, u) < 1e-8) {
    parallel_(p1, p2, P1, P2, out);
    return;
  }
  // intersect_: the point q of the planes' common line nearest the centre.
  double d1 = p1.s * p1.m, d2 = p2.s * p2.m;
  double c = dot(p1.n, p2.n);
  double sin2 = 1.0 - c * c;
  double l2 = (d2 - d1 * c) / sin2;
  double l1 = d1 - l2 * c;
  double q[3] = {l1 * p1.n[0] + l2 * p2.n[0], l1 * p1.n[1] + l2 * p2.n[1], l1 * p1.n[2] + l2 * p2.n[2]};
  double q2 = dot(q, q);
  if (q2 <= r2) {  // inside_: the circles cross
    double t = std::sqrt(std::max(0.0, (r2 - (l1 * d1 + l2 * d2)) / sin2));
    for (int k = 0; k < 3; ++k) {
      out.a1[k] = q[k] - t * u[k];
      out.a2[k] = q[k] + t * u[k];
    }
    out.kind = PairKind::Apices;
    return;
  }
  outside_(p1, p2, P1, P2, c, q2, out);
}

}  // namespace

bool find_apices_(SphereWork& w, double r) {
  const double r2 = r * r;
  w.nApex = 0;
  PairResult pr;
  for (int P1 = 1; P1 < w.np; ++P1) {
    if (w.plane[P1].nEdges == -1) continue;
    for (int P2 = P1 + 1; P2 <= w.np; ++P2) {
      if (w.plane[P2].nEdges == -1) continue;
      plane_pair_(w.plane[P1], w.plane[P2], P1, P2, r2, pr);
      if (pr.kind == PairKind::Buried) {
        w.np = -1;
        return false;
      }
      if (pr.kind == PairKind::Apices) {
        int e1 = ++w.plane[P1].nEdges, e2 = ++w.plane[P2].nEdges;
        int a1 = w.nApex + 1, a2 = w.nApex + 2;
        w.nApex += 2;
        Apex& A1 = w.apex[a1];
        Apex& A2 = w.apex[a2];
        std::copy(pr.a1, pr.a1 + 3, A1.p);
        std::copy(pr.a2, pr.a2 + 3, A2.p);
        A1.state = A2.state = 2;
        A1.num = A2.num = -1;
        A1.twin = A2.twin = 0;
        A1.order[0] = P2; A1.order[1] = P1; A1.order[2] = 0;
        A2.order[0] = P1; A2.order[1] = P2; A2.order[2] = 0;
        w.edgeStartOf(P1, e1) = a1; w.edgeEndOf(P1, e1) = a2; w.edgeOther[P1 * w.edgeCap + e1 - 1] = P2;
        w.edgeStartOf(P2, e2) = a2; w.edgeEndOf(P2, e2) = a1; w.edgeOther[P2 * w.edgeCap + e2 - 1] = P1;
      } else if (pr.kind == PairKind::Hidden) {
        int H = pr.hidden;
        for (int e = 1; e <= w.plane[H].nEdges; ++e) {
          w.apex[w.edgeStartOf(H, e)].state = -2;
          w.apex[w.edgeEndOf(H, e)].state = -2;
        }
        w.plane[H].nEdges = -1;
        if (H == P1) break;
      }
    }
  }
  return true;
}

// ===================================================================
// Chord crossings on one circle
// ===================================================================

namespace {

struct Circle {
  const double* n;   // local normal
  double rho2;       // squared circle radius
  double m;          // distance of the plane from the centre
  int L;             // local plane number
};

void setDropped(SphereWork& w, int e) {
  w.apex[w.liveStart[e]].state = -1;
  w.apex[w.liveEnd[e]].state = -1;
}

// Chords A->B and C->D on one line, same direction: link the duplicate
// apices as twins so that both circles share one vertex per end.
void coincidental_(SphereWork& w, int A, int B, int C, int D) {
  Apex* ap = w.apex.data();
  auto twinNumber = [&](int target, int t) {
    if (t >= 1 && ap[target].state == 2 && ap[t].state == 2) ap[target].num = ap[t].num;
  };
  if (ap[A].state == -1) {
    if (ap[C].state == -1) return;
    int t = ap[A].twin;
    if (t >= 1) {
      twinNumber(C, t);
      twinNumber(D, ap[B].twin);
    }
  } else if (ap[C].state == -1) {
    int t = ap[C].twin;
    if (t >= 1) {
      twinNumber(A, t);
      twinNumber(B, ap[D].twin);
    }
  } else if (ap[A].twin != 0) {
    ap[C].state = ap[D].state = -1;
    ap[C].twin = A;
    ap[D].twin = B;
  } else if (ap[C].twin != 0) {
    ap[A].state = ap[B].state = -1;
    ap[A].twin = C;
    ap[B].twin = D;
  } else {
    ap[A].twin = C;
    ap[B].twin = D;
    ap[C].twin = -A;
    ap[D].twin = -B;
    ap[A].state = ap[B].state = -1;
  }
}

// The planes other than L at the two moved apices.
void ordering_(const Apex& E, const Apex& S, int L, int& o1, int& o2) {
  if (E.order[0] == L) o1 = E.order[1];
  else if (E.order[1] == L) o1 = E.order[2] != 0 ? E.order[2] : E.order[0];
  else o1 = E.order[0];
  if (S.order[0] == L) o2 = S.order[2] != 0 ? S.order[2] : S.order[1];
  else if (S.order[1] == L) o2 = S.order[0];
  else o2 = S.order[1];
}

void copyApex(Apex& to, const Apex& from) {
  std::copy(from.p, from.p + 3, to.p);
  to.num = from.num;
  std::copy(from.order, from.order + 3, to.order);
  to.state = 3;
}

void makeTriple(SphereWork& w, Apex& a, const double* X, int L, int o1, int o2, int number) {
  std::copy(X, X + 3, a.p);
  a.state = 3;
  a.num = number;
  a.order[0] = L; a.order[1] = o1; a.order[2] = o2;
  (void)w;
}

// Moves the end apex E of the first chord and/or the start apex S of the
// second chord to the crossing X.
void vmove_(SphereWork& w, int L, int E, int S, const double* X, bool m1, bool m2, double G, double J) {
  Apex& ae = w.apex[E];
  Apex& as = w.apex[S];
  int o1, o2;
  ordering_(ae, as, L, o1, o2);
  if (m1 && m2) {
    int t = ++w.tripleCount;
    makeTriple(w, ae, X, L, o1, o2, t);
    makeTriple(w, as, X, L, o1, o2, t);
  } else if (m1) {
    if (std::fabs(J) < 1e-8) copyApex(ae, as);
    else makeTriple(w, ae, X, L, o1, o2, ++w.tripleCount);
    if (as.state == 2) copyApex(as, ae);
  } else {
    if (std::fabs(1.0 - G) < 1e-8) copyApex(as, ae);
    else makeTriple(w, as, X, L, o1, o2, ++w.tripleCount);
    if (ae.state == 2) copyApex(ae, as);
  }
}

// Resolves every pair of live chords of one circle. Sets K = -1 when the
// circle has no face; returns false on a chord of zero length (tangent
// circles), which the caller treats as a geometric failure.
// Unit direction and length of live edge e, kept while its apices move.
void measureEdge(SphereWork& w, int e) {
  const double* A = w.apex[w.liveStart[e]].p;
  const double* B = w.apex[w.liveEnd[e]].p;
  double* u = &w.edgeDir[3 * e];
  u[0] = B[0] - A[0];
  u[1] = B[1] - A[1];
  u[2] = B[2] - A[2];
  const double len = std::sqrt(dot(u, u));
  w.edgeLen[e] = len;
  if (len > 0.0)
    for (int k = 0; k < 3; ++k) u[k] /= len;
}

bool find_ap_(SphereWork& w, const Circle& c, int& K) {
  const int L = c.L;
  for (int e = 0; e < K; ++e) measureEdge(w, e);
  for (int e1 = 0; e1 < K - 1; ++e1) {
    for (int e2 = e1 + 1; e2 < K; ++e2) {
      const double* A = w.apex[w.liveStart[e1]].p;
      const double* C = w.apex[w.liveStart[e2]].p;
      const double l1 = w.edgeLen[e1], l2 = w.edgeLen[e2];
      if (!(l1 > 0.0) || !(l2 > 0.0)) return false;
      const double* u1 = &w.edgeDir[3 * e1];
      const double* u2 = &w.edgeDir[3 * e2];
      double wv[3];
      cross_(u1, u2, wv);
      double CA[3] = {C[0] - A[0], C[1] - A[1], C[2] - A[2]};
      if (dot(wv, wv) < 1e-9) {
        double v[3];
        cross_(CA, u1, v);
        if (dot(u1, u2) < 0) {  // aparallel_edges_
          if (dot(v, v) < 1e-8 || dot(v, c.n) > 0) {
            K = -1;
            w.plane[L].nEdges = -1;
            return true;
          }
        } else if (dot(v, v) < 1e-8) {  // parallel_edges_
          coincidental_(w, w.liveStart[e1], w.liveEnd[e1], w.liveStart[e2], w.liveEnd[e2]);
        } else {
          setDropped(w, dot(v, c.n) < 0 ? e1 : e2);
        }
        continue;
      }
      // three_plane_: dominant axis j of w, then the two following axes.
      double ax = std::fabs(wv[0]), ay = std::fabs(wv[1]), az = std::fabs(wv[2]);
      double big = std::max(ax, std::max(ay, az));
      int j = ax == big ? 0 : (ay != big ? 2 : 1);
      static const int kNext[3] = {1, 2, 0}, kAfterNext[3] = {2, 0, 1};
      const int k1 = kNext[j], k2 = kAfterNext[j];
      // find_lambdas_
      double t1 = (CA[k1] * u2[k2] - CA[k2] * u2[k1]) / wv[j];
      double t2 = (CA[k1] * u1[k2] - CA[k2] * u1[k1]) / wv[j];
      double lam1 = t1 / l1, lam2 = t2 / l2;
      double X[3] = {A[0] + t1 * u1[0], A[1] + t1 * u1[1], A[2] + t1 * u1[2]};
      int first = e1, second = e2;
      double G = lam1, J = lam2;
      if (dot(wv, c.n) < 0) {
        std::swap(first, second);
        std::swap(G, J);
      }
      bool firstAlive = w.apex[w.liveStart[first]].state != -1;
      bool secondAlive = w.apex[w.liveStart[second]].state != -1;
      bool m1 = false, m2 = false, firstDropped = false;
      if (G < 5e-7) {
        setDropped(w, first);
        firstDropped = true;
      } else if (1.0 - G > 5e-7 && firstAlive) {
        m1 = true;
      }
      if (1.0 - J < 5e-7) {
        if (!firstDropped) {
          setDropped(w, second);
        } else {
          K = -1;
          w.plane[L].nEdges = -1;
          return true;
        }
      } else if (J > 5e-7 && secondAlive) {
        m2 = true;
      }
      if (m1 || m2) {
        vmove_(w, L, w.liveEnd[first], w.liveStart[second], X, m1, m2, G, J);
        measureEdge(w, first);
        measureEdge(w, second);
      }
    }
  }
  return true;
}

// ===================================================================
// Arcs of one circle
// ===================================================================

// Angle of apex position P around the circle from A0, counter-clockwise
// about n, in [0, 2 pi].
double angle_(const double* A0, const double* P, const double* n, double halfInvRho2) {
  double d[3] = {P[0] - A0[0], P[1] - A0[1], P[2] - A0[2]};
  double cs = 1.0 - dot(d, d) * halfInvRho2;
  double ang = cs > 1.0 ? 0.0 : (cs < -1.0 ? kPi : std::acos(cs));
  double x[3];
  cross_(A0, P, x);
  return dot(x, n) < 0 ? kTwoPi - ang : ang;
}

// order[1..k] lists values[1..k] ascending; equal values keep their order.
void sort_(const double* values, int* order, int k) {
  for (int i = 1; i <= k; ++i) order[i] = i;
  for (int i = 1; i < k; ++i)
    for (int j = i + 1; j <= k; ++j)
      if (values[order[j]] < values[order[i]]) std::swap(order[i], order[j]);
}

int vertexOf(SphereWork& w, int apexNumber) {
  Apex& a = w.apex[apexNumber];
  if (a.num == -1) {
    int v = ++w.nVertex;
    std::copy(a.p, a.p + 3, &w.vertex[3 * v]);
    w.arcMap[v] = 0;
    a.num = v;
  }
  return a.num;
}

struct ArcTerms {
  double invR2, rOverRho, mOverRho;
  const double* n;
  double alpha = 0.0, beta = 0.0;   // the two arc-angle sums of the circle
};

// Great-circle chord data of arc a and its two angle terms.
void diangle_(SphereWork& w, int a, ArcTerms& t) {
  Arc& arc = w.arc[a];
  const double* v1 = &w.vertex[3 * arc.from];
  const double* v2 = &w.vertex[3 * arc.to];
  double e = dot(v1, v2) * t.invR2;
  if (std::fabs(e + 1.0) < 1e-8) {
    arc.tanGeo = 1.0;
    std::copy(t.n, t.n + 3, arc.gn);
    return;
  }
  double root = std::sqrt(std::max(0.0, 1.0 + e)) + std::sqrt(2.0);
  arc.tanGeo = (1.0 - e) / (root * root);
  double g[3];
  cross_(v1, v2, g);
  double g2 = dot(g, g);
  double inv = g2 > 0.0 ? 1.0 / std::sqrt(g2) : 0.0;
  for (int k = 0; k < 3; ++k) arc.gn[k] = g[k] * inv;
  double x = dot(arc.gn, t.n);
  const double sin2 = 1.0 - x * x;
  if (!(sin2 > 0.0)) {
    // The arc's circle is a great circle through its chord. Along the
    // chord's direction (x = +1) nothing lies between them; against it (the
    // arc is the long way round) they bound a hemisphere: both angles take
    // their limit pi (beta is weighted by m, which is then 0).
    if (x < 0) {
      t.alpha += kPi;
      t.beta += kPi;
    }
    return;
  }
  // Evaluated right up to x = +-1: the clamps give the limits, and cutting
  // off earlier (|1 - |x|| < 1e-8) costs up to 1e-4 radian in alpha.
  t.alpha += safeAcos(t.rOverRho * x);
  t.beta += safeAcos(t.mOverRho * x / std::sqrt(sin2));
}

// Numbers one arc (from apex -> to apex) and its vertices.
void renumarc_(SphereWork& w, int fromApex, int toApex, ArcTerms& t) {
  int a = ++w.nArc;
  Arc& arc = w.arc[a];
  arc.from = vertexOf(w, fromApex);
  w.arcMap[arc.from] = a;
  arc.to = vertexOf(w, toApex);
  diangle_(w, a, t);
}

// The exposed arcs of one circle: from each chord's end apex counter-
// clockwise to the next chord's start apex. Returns the segment sum
// sum(theta - sin theta).
double form_arcs_(SphereWork& w, const Circle& c, ArcTerms& t) {
  const int k = static_cast<int>(w.starts2.size());
  const double halfInvRho2 = 0.5 / c.rho2;
  const double* A0 = w.apex[w.starts2[0]].p;
  double* ts = w.thetaStart.data();
  double* te = w.thetaEnd.data();
  ts[1] = kTwoPi;
  for (int j = 2; j <= k; ++j) ts[j] = angle_(A0, w.apex[w.starts2[j - 1]].p, c.n, halfInvRho2);
  for (int j = 1; j <= k; ++j) te[j] = angle_(A0, w.apex[w.ends2[j - 1]].p, c.n, halfInvRho2);
  sort_(ts, w.orderStart.data(), k);
  sort_(te, w.orderEnd.data(), k);
  double seg = 0.0;
  w.arcFrom.clear();
  w.arcTo.clear();
  for (int j = 1; j <= k; ++j) {
    int os = w.orderStart[j], oe = w.orderEnd[j];
    double theta = ts[os] - te[oe];
    int from = w.ends2[oe - 1], to = w.starts2[os - 1];
    w.arcFrom.push_back(from);
    w.arcTo.push_back(to);
    seg += theta - std::sin(theta);
    renumarc_(w, from, to, t);
  }
  return seg;
}

inline void accumulate_(const double* a, const double* b, const double* base, double* sum) {
  double x[3] = {a[0] - base[0], a[1] - base[1], a[2] - base[2]};
  double y[3] = {b[0] - base[0], b[1] - base[1], b[2] - base[2]};
  double z[3];
  cross_(x, y, z);
  sum[0] += z[0];
  sum[1] += z[1];
  sum[2] += z[2];
}

// Twice the area of the straight-sided part of the face, over rho^2.
double form_polygon_(SphereWork& w, const Circle& c, bool withArcs) {
  double sum[3] = {0.0, 0.0, 0.0};
  if (withArcs) {
    int baseApex = w.arcFrom[0];
    const double* base = w.apex[baseApex].p;
    for (int e : w.polyEdges)
      if (w.liveEnd[e] != baseApex) accumulate_(w.apex[w.liveStart[e]].p, w.apex[w.liveEnd[e]].p, base, sum);
    for (size_t j = 1; j < w.arcFrom.size(); ++j)
      accumulate_(w.apex[w.arcFrom[j]].p, w.apex[w.arcTo[j]].p, base, sum);
  } else {
    const Apex& baseApex = w.apex[w.liveStart[w.polyEdges[0]]];
    for (size_t j = 1; j < w.polyEdges.size(); ++j) {
      int e = w.polyEdges[j];
      const Apex& end = w.apex[w.liveEnd[e]];
      if (end.num != baseApex.num) accumulate_(w.apex[w.liveStart[e]].p, end.p, baseApex.p, sum);
    }
  }
  return dot(sum, c.n) / c.rho2;
}

// Face of one circle: phi = 2 (face area) / rho^2. Returns false when the
// live starts and ends do not pair up.
bool build_ap_(SphereWork& w, const Circle& c, int K, ArcTerms& t, double& phi) {
  w.starts2.clear();
  w.ends2.clear();
  w.polyEdges.clear();
  int starts3 = 0, ends3 = 0;
  for (int e = 0; e < K; ++e) {
    int ss = w.apex[w.liveStart[e]].state, se = w.apex[w.liveEnd[e]].state;
    if (ss == 2) w.starts2.push_back(w.liveStart[e]);
    if (ss == 3) ++starts3;
    if (se == 2) w.ends2.push_back(w.liveEnd[e]);
    if (se == 3) ++ends3;
    if ((ss == 2 || ss == 3) && (se == 2 || se == 3)) w.polyEdges.push_back(e);
  }
  if (w.starts2.size() != w.ends2.size() || starts3 != ends3) return false;
  const int arcs = static_cast<int>(w.starts2.size());
  phi = 0.0;
  if (arcs > 0) phi += form_arcs_(w, c, t);
  if (arcs + starts3 > 1 && !w.polyEdges.empty()) phi += form_polygon_(w, c, arcs > 0);
  return true;
}

}  // namespace

bool arc_polys_(SphereWork& w, double r, double& W, double& Q, double& P) {
  W = Q = P = 0.0;
  int fullCircles = 0;
  w.tripleCount = 0;
  w.nVertex = w.nArc = 0;
  const double invR = 1.0 / r;
  for (int L = 1; L <= w.np; ++L) {
    LocalPlane& pl = w.plane[L];
    if (pl.nEdges == -1) continue;
    const double d = pl.s * pl.m;
    if (pl.nEdges == 0) {
      W += kTwoPi * d * pl.rho2;
      P += d;
      ++fullCircles;
      continue;
    }
    int K = 0;
    for (int e = 1; e <= pl.nEdges; ++e) {
      int a = w.edgeStartOf(L, e);
      if (w.apex[a].state == -2) continue;
      w.liveStart[K] = a;
      w.liveEnd[K] = w.edgeEndOf(L, e);
      ++K;
    }
    Circle c{pl.n, pl.rho2, pl.m, L};
    if (!find_ap_(w, c, K)) return false;
    if (K <= 0) continue;
    double rho = std::sqrt(pl.rho2);
    ArcTerms t{invR * invR, r / rho, pl.m / rho, pl.n};
    double phi;
    if (!build_ap_(w, c, K, t, phi)) return false;
    W += d * pl.rho2 * phi;
    Q += pl.s * (t.alpha - pl.m * invR * t.beta);
  }
  W = W * (invR * invR * invR) * kOneOver8Pi;
  Q = Q * kOneOver2Pi;
  P = (fullCircles + P * invR) * 0.5;
  return true;
}

// ===================================================================
// Festoons and spherical polygons
// ===================================================================

double euler_(double x, double y, double z) {
  double s = x + y, p = x * y, d = p + 1.0;
  double f = s - z * d, e = d - z * s;
  double A = 4.0 * p * (z + 1.0) * (z + 1.0);
  double g = std::max(0.0, (A - f * f) / (e * e - A));
  return std::atan(std::sqrt(g));
}

namespace {

// Chains the arcs into closed festoons. False when a chain breaks.
bool bin_arcs_(SphereWork& w) {
  w.nFest = 0;
  for (int a = 1; a <= w.nArc; ++a) w.notUsed[a] = 1;
  int used = 0;
  for (int a0 = 1; a0 <= w.nArc; ++a0) {
    if (!w.notUsed[a0]) continue;
    int f = ++w.nFest;
    w.festStart[f] = used;
    w.festLen[f] = 0;
    int cur = a0;
    w.notUsed[a0] = 0;
    w.festoon[used++] = a0;
    ++w.festLen[f];
    for (;;) {
      int next = w.arcMap[w.arc[cur].to];
      if (next < 1 || next > w.nArc) return false;
      if (next == a0) break;
      if (!w.notUsed[next]) return false;   // the chain runs into another festoon
      w.notUsed[next] = 0;
      w.festoon[used++] = next;
      ++w.festLen[f];
      cur = next;
    }
  }
  return true;
}

inline double tanQuarter(double K) {
  double root = std::sqrt(std::max(0.0, K + 1.0)) + std::sqrt(2.0);
  return (1.0 - K) / (root * root);
}

inline void addSigned(double& F, double value, double side) {
  if (side >= 0) F -= std::fabs(value);
  else F += std::fabs(value);
}

// Signed areas of the festoons' polygons of great-circle chords, over pi.
double spherepoly_(SphereWork& w, double invR2) {
  double F = 0.0;
  for (int f = 1; f <= w.nFest; ++f) {
    const int g = w.festLen[f];
    if (g <= 2) continue;
    const int* fa = &w.festoon[w.festStart[f]] - 1;   // fa[1..g]
    const double* C = &w.vertex[3 * w.arc[fa[1]].from];
    double B = w.arc[fa[1]].tanGeo;
    bool closing = true;
    int j = 2;
    while (j <= g - 2) {
      const Arc& a = w.arc[fa[j]];
      double H = a.tanGeo;
      const double* M = &w.vertex[3 * a.to];
      double K = dot(C, M) * invR2;
      if (std::fabs(K + 1.0) >= 1e-8) {
        double Z = tanQuarter(K);
        double value;
        if (std::fabs(1.0 - H) < 1e-8) {
          double mc[3];
          cross_(M, C, mc);
          double len = std::sqrt(dot(mc, mc));
          double U = len > 0.0 ? dot(mc, a.gn) / len : 0.0;
          value = safeAcos(-U) * 0.5;
        } else {
          value = euler_(B, H, Z);
        }
        addSigned(F, value, dot(a.gn, C));
        B = Z;
        ++j;
      } else {  // lune_: M is antipodal to the fan's base
        ++j;
        const Arc& next = w.arc[fa[j]];
        double value = safeAcos(-dot(a.gn, next.gn)) * 0.5;
        const double* M2 = &w.vertex[3 * next.to];
        addSigned(F, value, dot(a.gn, M2));
        if (j > g - 2) {
          closing = false;
          break;
        }
        B = tanQuarter(dot(C, M2) * invR2);
        ++j;
      }
    }
    if (!closing) continue;
    const Arc& ap = w.arc[fa[g - 1]];
    const Arc& al = w.arc[fa[g]];
    double H = ap.tanGeo, T = al.tanGeo;
    double value = (std::fabs(1.0 - H) < 1e-8 || std::fabs(1.0 - T) < 1e-8)
                       ? safeAcos(-dot(ap.gn, al.gn)) * 0.5
                       : euler_(B, H, T);
    addSigned(F, value, dot(ap.gn, C));
  }
  return F * kOneOverPi;
}

}  // namespace

bool festoonery_(SphereWork& w, double r, double& F) {
  F = 0.0;
  if (w.nArc <= 2) return true;
  if (!bin_arcs_(w)) return false;
  F = spherepoly_(w, 1.0 / (r * r));
  return true;
}

// ===================================================================
// One sphere
// ===================================================================

bool dosphere_(SphereWork& w, double r, SphereResult& out) {
  out = SphereResult();
  if (!find_apices_(w, r)) return true;   // covered by its caps: nothing exposed
  double W, Q, P, F;
  if (!arc_polys_(w, r, W, Q, P)) return false;
  if (!festoonery_(w, r, F)) return false;
  double x = F + P - Q;
  double a = x - std::trunc(x);
  if (x < 0) a += 1.0;
  out.area = a;
  out.volume = W + a;
  return true;
}

}  // namespace ov::volume
