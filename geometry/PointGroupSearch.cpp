// Point-group search: finds the group code and axis order of a set of
// atoms and turns the atoms into the standard orientation (centred, main
// axis on z, second axis on x).
//
// The search does not rely on the principal frame alone, whose in-plane
// axes are arbitrary for symmetric and spherical tops. Its steps:
//
//   centre, principal moments --> linear? (checked) --------------> RESULT
//   CANDIDATES: directions from the structure itself (atoms, sums and
//     differences of atoms at equal distance from the centre, normals of
//     triangles of such atoms), as many as the moments call for
//   ELEMENTS: each candidate tested as C_n (n up to 20) and as a mirror
//     normal; the inversion
//   GROUPS: every group code the elements allow, with its frame (main axis
//     Z, second axis A2), largest first
//   CHECK: the first group whose full operation list (eqatm_) carries every
//     atom onto a distinct atom of its kind wins; C1 always holds
//   ORIENT: Z onto z, A2 onto x; odd-N turn --> RESULT
#include "geometry/PointGroup.h"

#include "geometry/AtomMatch.h"
#include "kx/KXOutput.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

thread_local double CSYMTHRSH = 0.0;

namespace {

struct Vec3 {
  double v[3];
  double& operator[](int i) { return v[i]; }
  double operator[](int i) const { return v[i]; }
};

Vec3 cross(const Vec3& a, const Vec3& b) {
  return {{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]}};
}
double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3 plus(const Vec3& a, const Vec3& b) { return {{a[0] + b[0], a[1] + b[1], a[2] + b[2]}}; }
Vec3 minus(const Vec3& a, const Vec3& b) { return {{a[0] - b[0], a[1] - b[1], a[2] - b[2]}}; }
Vec3 scaled(const Vec3& a, double s) { return {{a[0] * s, a[1] * s, a[2] * s}}; }
double norm(const Vec3& a) { return std::sqrt(dot(a, a)); }

// Normalises in place; false (vector unchanged) when shorter than 1e-14.
// (nrmlze_'s rule; a length that is not a finite number, from coordinates
// whose squares overflow, gives no direction either.)
bool normalize(Vec3& v) {
  const double len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (!(len >= 1e-14) || !std::isfinite(len)) return false;
  for (int i = 0; i < 3; ++i) v[i] /= len;
  return true;
}

// y = R x for a column-major 3 x 3 matrix.
Vec3 apply(const double* r, const Vec3& x) {
  Vec3 y;
  for (int i = 0; i < 3; ++i) y[i] = r[i] * x[0] + r[3 + i] * x[1] + r[6 + i] * x[2];
  return y;
}

// C = A B for column-major 3 x 3 matrices (C may alias neither).
void matmul(const double* a, const double* b, double* c) {
  for (int col = 0; col < 3; ++col)
    for (int row = 0; row < 3; ++row)
      c[3 * col + row] = a[row] * b[3 * col] + a[3 + row] * b[3 * col + 1] + a[6 + row] * b[3 * col + 2];
}

// cos and sin of 2 pi / m (m = 1 ... 2 kMaxSymAxisOrder, the turns of the
// C_m and S_2m tests), computed once from the same angles grotmat_ takes.
struct TurnTable {
  double c[2 * kMaxSymAxisOrder + 1], s[2 * kMaxSymAxisOrder + 1];
  TurnTable() {
    c[0] = 1.0;
    s[0] = 0.0;
    for (int m = 1; m <= 2 * kMaxSymAxisOrder; ++m) {
      const double angle = 2 * M_PI / m;
      c[m] = std::cos(angle);
      s[m] = std::sin(angle);
    }
  }
};
const TurnTable kTurns;

// The counter-clockwise rotation about the unit vector u whose angle has
// cosine c and sine s, column-major (grotmat_'s matrix).
void rotationOf(double c, double s, const double* u, double* r) {
  const double t = 1.0 - c;
  r[0] = u[0] * u[0] * t + c;
  r[1] = u[0] * u[1] * t + u[2] * s;
  r[2] = u[0] * u[2] * t - u[1] * s;
  r[3] = u[0] * u[1] * t - u[2] * s;
  r[4] = u[1] * u[1] * t + c;
  r[5] = u[1] * u[2] * t + u[0] * s;
  r[6] = u[0] * u[2] * t + u[1] * s;
  r[7] = u[1] * u[2] * t - u[0] * s;
  r[8] = u[2] * u[2] * t + c;
}

// grotmat_ for the turn by 2 pi / m about the unit vector u.
void turnMatrix(int m, const Vec3& u, double* r) { rotationOf(kTurns.c[m], kTurns.s[m], u.v, r); }

// True when every atom's image under the map has an atom of its kind there.
template <typename Map>
bool mapsOntoItself(int n, const int* kinds, const double* x, Map map) {
  for (int a = 0; a < n; ++a) {
    Vec3 p{{x[3 * a], x[3 * a + 1], x[3 * a + 2]}};
    Vec3 y = map(p);
    bool found = false;
    for (int b = 0; b < n && !found; ++b) {
      if (kinds[b] != kinds[a]) continue;
      found = match_(&y[0], &x[3 * b]) && match_(&y[1], &x[3 * b + 1]) && match_(&y[2], &x[3 * b + 2]);
    }
    if (!found) return false;
  }
  return true;
}

void setCode(char* code, const char* text) { std::memcpy(code, text, 3); }
bool codeIs(const char* code, const char* name) { return std::strncmp(code, name, 3) == 0; }

// Two unit vectors along one line.
bool sameLine(const Vec3& a, const Vec3& b) { return 1.0 - std::fabs(dot(a, b)) < 1e-12; }

// Unit vectors, each line once, in the order they came. A spherical top
// offers hundreds of candidates; a line is compared only with those whose
// squared y and z components fall in the same or a neighbouring bucket
// (sameLine bounds their difference by 3e-6, whichever the sign).
struct LineSet {
  static constexpr int kBuckets = 8;
  std::vector<Vec3> lines;
  std::vector<int> next;  // the line after lines[i] in its bucket, -1 at the end
  int head[kBuckets * kBuckets];

  LineSet() { std::fill(head, head + kBuckets * kBuckets, -1); }
  static int bucket(double square) {
    if (!(square > 0.0)) return 0;  // NaN too
    return square >= 1.0 ? kBuckets - 1 : int(square * kBuckets);
  }
  void add(Vec3 v) {
    if (!normalize(v)) return;
    const double sy = v[1] * v[1], sz = v[2] * v[2], spread = 4e-6;
    for (int by = bucket(sy - spread); by <= bucket(sy + spread); ++by)
      for (int bz = bucket(sz - spread); bz <= bucket(sz + spread); ++bz)
        for (int i = head[by * kBuckets + bz]; i >= 0; i = next[size_t(i)])
          if (sameLine(v, lines[size_t(i)])) return;
    int& first = head[bucket(sy) * kBuckets + bucket(sz)];
    next.push_back(first);
    first = int(lines.size());
    lines.push_back(v);
  }
};

// A proper axis of the structure: its highest order, and every order that
// holds (bit m for C_m). At a loose tolerance a ring of ten also passes as
// C11, so the orders are not only the divisors of the highest.
struct Axis {
  Vec3 u;
  int order;
  unsigned long orders;
  bool has(int m) const { return (orders >> m) & 1ul; }
};

// Bounds on the work at loose tolerances, where nearly every direction
// passes: second axes tried per main axis and order, main axes offered, and
// full operation lists checked per group code and order once its
// generators passed. Exact and near-symmetric structures need far fewer.
constexpr size_t kFramesPerAxis = 6;
constexpr size_t kMainAxes = 40;
constexpr int kListChecksPerGroup = 8;

// One group the elements allow, with the frame its operation list needs.
struct Option {
  char code[4];
  int N;
  int size;  // number of operations
  int rank;  // place of the code among groups of equal size
  Vec3 Z, A2;
};

int codeRank(const char* code) {
  static const char* const kOrder[] = {"IH ", "OH ", "O  ", "TD ", "TH ", "DNH", "DND", "DN ",
                                       "CNV", "CNH", "S2N", "CN ", "CS ", "CI ", "C1 "};
  for (int i = 0; i < int(sizeof kOrder / sizeof *kOrder); ++i)
    if (codeIs(code, kOrder[i])) return i;
  return 99;
}

// The working state of one search on centred coordinates.
struct Search {
  int n = 0;
  const int* kinds = nullptr;
  const double* x = nullptr;  // centred input
  double t = 0.0;             // tolerance
  AtomMatch index;
  std::vector<int> byRadius;  // atoms by distance from the centre
  std::vector<Axis> axes;
  std::vector<Vec3> mirrors;
  bool inversion = false;
  // The atoms an image of one atom may match (those of its kind in its
  // radius window), with their squared radius and squared match distance
  // (a little wider than the look-up's): the order test reads them for
  // every candidate axis, so they are listed once per atom.
  struct Partner {
    Vec3 p;
    double r2, allowed;
  };
  struct Ring {
    int atom;
    std::vector<Partner> partners;
  };
  mutable std::vector<Ring> rings;
  const Ring& ringOf(int a) const;

  Vec3 atom(int a) const { return {{x[3 * a], x[3 * a + 1], x[3 * a + 2]}}; }

  // Every atom has an atom of its kind at its image under y = M x. Atoms
  // near the centre, whose match is the tightest, are tried first, so that
  // a failing test stops early.
  // The atoms are taken from place `first` of that order on, then those
  // before it (atoms an earlier filter passed are thus tested last).
  bool holds(const double* m, size_t first = 0) const {
    const size_t count = byRadius.size();
    for (size_t i = 0; i < count; ++i) {
      const int a = byRadius[first + i < count ? first + i : first + i - count];
      Vec3 y = apply(m, atom(a));
      if (!index.any(kinds[a], y.v, t)) return false;
    }
    return true;
  }
  // C_m about u (a turn by 2 pi / m).
  bool turnHolds(int m, const Vec3& u, size_t first = 0) const {
    double r[9];
    turnMatrix(m, u, r);
    return holds(r, first);
  }
  bool mirrorHolds(const Vec3& u) const {
    double s[9];
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) s[3 * c + r] = (r == c ? 1.0 : 0.0) - 2 * u[r] * u[c];
    return holds(s);
  }
  bool improperHolds(int m, const Vec3& u) const {  // S_2m
    double r[9], s[9], p[9];
    turnMatrix(2 * m, u, r);
    for (int i = 0; i < 3; ++i)
      for (int c = 0; c < 3; ++c) s[3 * c + i] = (i == c ? 1.0 : 0.0) - 2 * u[i] * u[c];
    matmul(s, r, p);
    return holds(p);
  }
  unsigned long possibleOrders(const Vec3& u, size_t* next) const;
  // Bit m set for every C_m (2 <= m <= 20) about u. The full tests begin
  // after the atoms the filter read: an order that survived it fails, if at
  // all, on another atom.
  unsigned long axisOrders(const Vec3& u) const {
    size_t next = 0;
    unsigned long bits = 0, possible = possibleOrders(u, &next);
    for (int m = kMaxSymAxisOrder; m >= 2; --m)
      if (((possible >> m) & 1ul) && turnHolds(m, u, next)) bits |= 1ul << m;
    return bits;
  }
  int axisOrder(const Vec3& u) const {
    const unsigned long bits = axisOrders(u);
    int m = kMaxSymAxisOrder;
    while (m > 1 && !((bits >> m) & 1ul)) --m;
    return m;
  }

  void candidates(int shapeClass, const double* principal, LineSet& axisLines, LineSet& mirrorLines) const;
  void elements(int shapeClass, const double* principal);
  std::vector<Option> options() const;
  bool generatorsHold(const Option& o, const double* r) const;
  bool verify(const Option& o, std::vector<double>& work, std::vector<int>& ieq, std::vector<double>& ops,
              int* listChecks = nullptr) const;
};

// Atoms of one kind at one distance from the centre (within the tolerance),
// smallest groups first: every symmetry operation permutes such a group.
// Atoms at the centre belong to none.
struct Shells {
  std::vector<int> atoms;                     // by kind, radius and atom
  std::vector<std::pair<size_t, size_t>> of;  // atoms[] range of each shell
  size_t size(size_t g) const { return of[g].second - of[g].first; }
  const int* begin(size_t g) const { return atoms.data() + of[g].first; }
  const int* end(size_t g) const { return atoms.data() + of[g].second; }
};

Shells shells(const AtomMatch& index, double t) {
  Shells s;
  const int n = index.n;
  double largest = 0.0;
  for (double r : index.radius) largest = std::max(largest, r);
  const double centreLimit = 1e-6 * (1.0 + largest) + t * 0.5, h = 0.5 * t;
  s.atoms.reserve(size_t(n));
  size_t previous = 0;
  for (size_t i = 0; i < size_t(n); ++i) {
    if (index.radius[i] <= centreLimit) continue;
    bool join = false;
    if (!s.atoms.empty()) {
      const double rb = index.radius[previous];
      const double reach = h < 1.0 ? (rb * (1.0 + h) + h) / (1.0 - h) : 1e300;  // as AtomMatch
      join = index.sortedKinds[i] == index.sortedKinds[previous] && index.radius[i] <= reach + 1e-12 * (1.0 + rb);
    }
    if (!join) s.of.push_back({s.atoms.size(), s.atoms.size()});
    s.atoms.push_back(index.sorted[i]);
    ++s.of.back().second;
    previous = i;
  }
  std::stable_sort(s.of.begin(), s.of.end(), [](const std::pair<size_t, size_t>& a, const std::pair<size_t, size_t>& b) {
    return a.second - a.first < b.second - b.first;
  });
  return s;
}

// Candidate axes and mirror normals. For an asymmetric top the symmetry
// elements lie on the principal axes; for a symmetric top the main axis is
// the unique principal axis and the others lie in the plane perpendicular
// to it; a spherical top needs directions from the atoms in every
// direction. Two reference atoms p1, p2 that are not on one line through
// the centre, with the shells they belong to, give every element: an axis
// through p, or through the midpoint of p and its image, or (for C_n with
// n > 2) along the normal of p and its images under C_n and its inverse,
// which are equally far from p, or perpendicular to both p1 and p2; a
// mirror normal along p - image, or perpendicular to p1 and p2.
void Search::candidates(int shapeClass, const double* principal, LineSet& axisLines, LineSet& mirrorLines) const {
  const Vec3 pa[3] = {{{principal[0], principal[1], principal[2]}},
                      {{principal[3], principal[4], principal[5]}},
                      {{principal[6], principal[7], principal[8]}}};
  // The principal axes come last, and only those that are defined: all
  // three of an asymmetric top, the unique one of a symmetric top (the
  // others are any pair in a plane, and so are all three of a spherical
  // top). Directions from atoms are exact where eigenvectors are not.
  struct Last {
    const Vec3* pa;
    int count;
    LineSet& axes;
    LineSet& mirrors;
    ~Last() {
      for (int k = 0; k < count; ++k) {
        axes.add(pa[k]);
        mirrors.add(pa[k]);
      }
    }
  } last{pa, shapeClass == 0 || shapeClass == -2 ? 3 : shapeClass == 1 ? 1 : 0, axisLines, mirrorLines};
  // An asymmetric top takes the directions from atoms as well: a nearly
  // symmetric structure whose moments differ by more than the tolerance has
  // in-plane principal axes set by its noise, not by its elements.
  const bool asymmetricTop = shapeClass == 0 || shapeClass == -2;

  const Vec3 Z = pa[0];
  const bool symmetricTop = shapeClass == 1;
  const Shells groups = shells(index, t);
  // First reference: an atom of the smallest shell (off the main axis of a
  // symmetric top); second: the first atom not on the line of the first.
  int p1 = -1, p2 = -1;
  size_t g1 = 0, g2 = 0;
  for (size_t g = 0; g < groups.of.size() && p1 < 0; ++g)
    for (const int* q = groups.begin(g); q != groups.end(g); ++q) {
      const int a = *q;
      Vec3 v = atom(a);
      normalize(v);
      if (symmetricTop && sameLine(v, Z)) continue;
      p1 = a;
      g1 = g;
      break;
    }
  if (p1 < 0) return;
  Vec3 u1 = atom(p1);
  normalize(u1);
  for (size_t g = 0; g < groups.of.size() && p2 < 0; ++g)
    for (const int* q = groups.begin(g); q != groups.end(g); ++q) {
      const int a = *q;
      Vec3 v = atom(a);
      normalize(v);
      if (norm(cross(u1, v)) < 1e-6) continue;
      p2 = a;
      g2 = g;
      break;
    }

  // An asymmetric top files these directly; the others use them apart.
  LineSet ownAxes, ownMirrors;
  LineSet& axes3 = asymmetricTop ? axisLines : ownAxes;
  LineSet& mirrors3 = asymmetricTop ? mirrorLines : ownMirrors;
  const Vec3 P1 = atom(p1);
  axes3.add(P1);
  for (const int* each = groups.begin(g1); each != groups.end(g1); ++each) {
    const int q = *each;
    if (q == p1) continue;
    axes3.add(plus(P1, atom(q)));
    mirrors3.add(minus(P1, atom(q)));
  }
  if (p2 >= 0) {
    const Vec3 P2 = atom(p2);
    axes3.add(P2);
    axes3.add(cross(P1, P2));
    mirrors3.add(cross(P1, P2));
    for (const int* each = groups.begin(g2); each != groups.end(g2); ++each) {
      const int q = *each;
      if (q == p2) continue;
      axes3.add(plus(P2, atom(q)));
      mirrors3.add(minus(P2, atom(q)));
    }
  }
  if (asymmetricTop) return;
  // Normals of p1 and two atoms of its shell equally far from it: the C_n
  // axes (n > 2) that pass through no reference atom.
  LineSet normals;
  const std::vector<int> shell(groups.begin(g1), groups.end(g1));
  std::vector<double> d(shell.size());
  for (size_t i = 0; i < shell.size(); ++i) d[i] = norm(minus(atom(shell[i]), P1));
  for (size_t i = 0; i < shell.size(); ++i) {
    if (shell[i] == p1) continue;
    for (size_t j = i + 1; j < shell.size(); ++j) {
      if (shell[j] == p1 || !match3sym_(&d[i], &d[j], &t)) continue;
      Vec3 v = cross(minus(atom(shell[i]), P1), minus(atom(shell[j]), P1));
      if (!normalize(v) || (symmetricTop && std::fabs(dot(v, Z)) < 0.9)) continue;
      normals.add(v);
    }
  }
  for (const Vec3& v : normals.lines) {
    axisLines.add(v);
    if (symmetricTop) mirrorLines.add(v);
  }
  if (symmetricTop) {
    // The main axis, and the lines of the other elements perpendicular to
    // it (projected, so that nearly perpendicular candidates of a nearly
    // symmetric structure count).
    // A normal that is a C_n axis (n > 2) is the exact main axis.
    Vec3 main = Z;
    double best = 0.0;
    for (const Vec3& v : normals.lines)
      if (std::fabs(dot(v, Z)) > best && axisOrder(v) >= 3) {
        best = std::fabs(dot(v, Z));
        main = v;
      }
    axisLines.add(main);
    mirrorLines.add(main);
    auto inPlane = [&](const std::vector<Vec3>& from, LineSet& to) {
      for (const Vec3& v : from) {
        const double along = dot(v, main);
        if (std::fabs(along) > 0.1) continue;
        to.add(minus(v, scaled(main, along)));
      }
    };
    inPlane(axes3.lines, axisLines);
    inPlane(mirrors3.lines, mirrorLines);
    mirrorLines.add(cross(main, P1));
    if (p2 >= 0) mirrorLines.add(cross(main, atom(p2)));
    return;
  }
  for (const Vec3& v : axes3.lines) axisLines.add(v);
  for (const Vec3& v : mirrors3.lines) mirrorLines.add(v);
}

// The orders m (bit m, 2 <= m <= 20) for which C_m about u may hold: a
// cheap necessary test on the first two atoms off the axis, for every order
// at once. The turn by 2 pi / m takes a to y = h u + cos p + sin w (h = u.a,
// p = a - h u, w = u x p), whose squared distance from an atom b follows
// from b's height and its components along p and w. The look-up's rule is
// applied a little wider, so that rounding never drops an order the full
// test passes.
const Search::Ring& Search::ringOf(int a) const {
  for (const Ring& r : rings)
    if (r.atom == a) return r;
  rings.push_back({a, {}});
  Ring& ring = rings.back();
  const double h = 0.5 * t, ra2 = dot(atom(a), atom(a)), ra = std::sqrt(ra2);
  const std::pair<size_t, size_t> window = index.window(kinds[a], ra, t);
  for (size_t i = window.first; i < window.second; ++i) {
    const double* q = &index.position[3 * i];
    const double rb = index.radius[i], reach = h * (ra + rb + 1.0);
    ring.partners.push_back({{q[0], q[1], q[2]}, rb * rb, reach * reach + 1e-12 * (1.0 + ra2 + rb * rb)});
  }
  return ring;
}

unsigned long Search::possibleOrders(const Vec3& u, size_t* next) const {
  unsigned long possible = ((1ul << (kMaxSymAxisOrder + 1)) - 1) & ~3ul;
  const double h = 0.5 * t;
  int tested = 0;
  *next = 0;
  for (size_t place = 0; place < byRadius.size(); ++place) {
    const int a = byRadius[place];
    *next = place + 1 < byRadius.size() ? place + 1 : 0;
    const Vec3 pa = atom(a);
    const double ha = dot(u, pa), ra = std::sqrt(dot(pa, pa));
    const Vec3 p = minus(pa, scaled(u, ha));
    const double rho2 = dot(p, p), selfReach = h * (2.0 * ra + 1.0);
    if (4.0 * rho2 <= selfReach * selfReach) continue;  // every turn leaves it within reach of itself
    const Vec3 w = cross(u, p);
    unsigned long found = 0;
    for (const Partner& b : ringOf(a).partners) {
      const double hb = dot(u, b.p), dh2 = (ha - hb) * (ha - hb);
      if (dh2 > b.allowed) continue;
      const double base = dh2 + (b.r2 - hb * hb) + rho2, along = dot(b.p, p), across = dot(b.p, w);
      for (unsigned long left = possible & ~found; left != 0; left &= left - 1) {
        const int m = __builtin_ctzl(left);
        if (base - 2.0 * (kTurns.c[m] * along + kTurns.s[m] * across) <= b.allowed) found |= 1ul << m;
      }
      if (found == possible) break;
    }
    possible &= found;
    if (possible == 0 || ++tested == 2) break;
  }
  return possible;
}

void Search::elements(int shapeClass, const double* principal) {
  LineSet axisLines, mirrorLines;
  candidates(shapeClass, principal, axisLines, mirrorLines);
  // Candidates are in order of exactness: of two that pass and lie within
  // about 0.1 degree of each other, the first is kept.
  auto near = [](const Vec3& a, const Vec3& b) { return 1.0 - std::fabs(dot(a, b)) < 2e-6; };
  for (const Vec3& u : axisLines.lines) {
    bool known = false;
    for (const Axis& a : axes) known = known || near(a.u, u);
    if (known) continue;
    const unsigned long bits = axisOrders(u);
    if (bits == 0) continue;
    int m = kMaxSymAxisOrder;
    while (!((bits >> m) & 1ul)) --m;
    axes.push_back({u, m, bits});
  }
  for (const Vec3& u : mirrorLines.lines) {
    bool known = false;
    for (const Vec3& m : mirrors) known = known || near(m, u);
    if (!known && mirrorHolds(u)) mirrors.push_back(u);
  }
  const double minusOne[9] = {-1, 0, 0, 0, -1, 0, 0, 0, -1};
  inversion = holds(minusOne);
  // Highest orders first; among equal ones the axis nearest the z axis, so
  // that a structure in its standard orientation keeps it.
  const Vec3 ez{{0, 0, 1}};
  std::stable_sort(axes.begin(), axes.end(), [&](const Axis& a, const Axis& b) {
    if (a.order != b.order) return a.order > b.order;
    return std::fabs(dot(a.u, ez)) > std::fabs(dot(b.u, ez)) + 1e-12;
  });
}

// A unit vector perpendicular to Z: the x axis (else the y axis) projected.
Vec3 perpendicularTo(const Vec3& Z) {
  const Vec3 tries[2] = {{{1, 0, 0}}, {{0, 1, 0}}};
  for (const Vec3& e : tries) {
    Vec3 v = minus(e, scaled(Z, dot(e, Z)));
    if (norm(v) > 1e-3 && normalize(v)) return v;
  }
  return {{1, 0, 0}};
}

// Z pointing up (or, when it lies in the xy plane, along +x or +y); A2 with
// a positive x component where it has one.
Vec3 upward(Vec3 v) {
  for (int i = 2; i >= 0; --i) {
    if (std::fabs(v[i]) < 1e-9) continue;
    return v[i] < 0 ? scaled(v, -1.0) : v;
  }
  return v;
}
Vec3 towardX(Vec3 v) {
  for (int i = 0; i < 3; ++i) {
    if (std::fabs(v[i]) < 1e-9) continue;
    return v[i] < 0 ? scaled(v, -1.0) : v;
  }
  return v;
}

std::vector<Option> Search::options() const {
  std::vector<Option> out;
  auto add = [&](const char* code, int N, int size, const Vec3& Z, const Vec3& A2) {
    Option o;
    std::memcpy(o.code, code, 4);
    o.N = N;
    o.size = size;
    o.rank = codeRank(code);
    o.Z = Z;
    o.A2 = A2;
    out.push_back(o);
  };
  const double perpendicularLimit = 1e-3;
  // Axes perpendicular to Z of exactly the given order, or (exact false)
  // with a C2.
  auto perpendicularAxes = [&](const Vec3& Z, int order, bool exact) {
    std::vector<Vec3> found;
    for (const Axis& a : axes)
      if ((exact ? a.order == order : a.has(2)) && std::fabs(dot(a.u, Z)) < perpendicularLimit)
        found.push_back(a.u);
    const Vec3 ex{{1, 0, 0}};
    std::stable_sort(found.begin(), found.end(),
                     [&](const Vec3& a, const Vec3& b) { return std::fabs(dot(a, ex)) > std::fabs(dot(b, ex)) + 1e-12; });
    if (found.size() > kFramesPerAxis) found.resize(kFramesPerAxis);
    return found;
  };

  // Cubic and icosahedral groups: at least two axes of order 3 or more.
  int high = 0, top = axes.empty() ? 1 : axes.front().order;
  for (const Axis& a : axes) high += a.order >= 3;
  if (high >= 2 && top <= 5) {
    auto polyhedral = [&](const char* code, int N, int size, int frameOrder) {
      for (const Axis& a : axes) {
        if (a.order != frameOrder) continue;
        const Vec3 Z = upward(a.u);
        for (const Vec3& A2 : perpendicularAxes(Z, frameOrder, true)) add(code, N, size, Z, towardX(A2));
      }
    };
    if (top == 5 && inversion) polyhedral("IH ", 5, 120, 2);
    if (top == 4) polyhedral(inversion ? "OH " : "O  ", 4, inversion ? 48 : 24, 4);
    if (top == 3 && !mirrors.empty()) {
      for (const Axis& a : axes) {
        if (a.order != 3) continue;
        const Vec3 Z = upward(a.u);
        for (const Vec3& m : mirrors) {
          if (std::fabs(dot(m, Z)) > perpendicularLimit) continue;
          Vec3 A2 = cross(m, Z);
          if (!normalize(A2)) continue;
          add("TD ", 3, 24, Z, towardX(A2));
          add("TD ", 3, 24, Z, scaled(towardX(A2), -1.0));
        }
      }
    }
    if (top == 3 && inversion) polyhedral("TH ", 2, 24, 2);
  }

  // Groups with one main axis, at every order its axis allows.
  for (size_t i = 0; i < axes.size() && i < kMainAxes; ++i) {
    const Axis& a = axes[i];
    const Vec3 Z = upward(a.u);
    const std::vector<Vec3> c2 = perpendicularAxes(Z, 2, false);
    bool sigmaH = false;
    std::vector<Vec3> vertical;
    for (const Vec3& m : mirrors) {
      if (sameLine(m, Z)) sigmaH = true;
      else if (std::fabs(dot(m, Z)) < perpendicularLimit) vertical.push_back(m);
    }
    // Second axes in the vertical mirrors, nearest the x axis first.
    std::vector<Vec3> inMirrors;
    for (const Vec3& m : vertical) {
      Vec3 A2 = cross(m, Z);
      if (normalize(A2)) inMirrors.push_back(towardX(A2));
    }
    const Vec3 ex{{1, 0, 0}};
    std::stable_sort(inMirrors.begin(), inMirrors.end(),
                     [&](const Vec3& p, const Vec3& q) { return std::fabs(dot(p, ex)) > std::fabs(dot(q, ex)) + 1e-12; });
    if (inMirrors.size() > kFramesPerAxis) inMirrors.resize(kFramesPerAxis);
    for (int N = a.order; N >= 2; --N) {
      if (!a.has(N)) continue;
      for (const Vec3& A2 : c2) {
        if (sigmaH) add("DNH", N, 4 * N, Z, towardX(A2));
        if (!vertical.empty()) add("DND", N, 4 * N, Z, towardX(A2));
        add("DN ", N, 2 * N, Z, towardX(A2));
      }
      for (const Vec3& A2 : inMirrors) add("CNV", N, 2 * N, Z, A2);
      const Vec3 A2 = perpendicularTo(Z);
      if (sigmaH) add("CNH", N, 2 * N, Z, A2);
      if (improperHolds(N, Z)) add("S2N", N, 2 * N, Z, A2);
      add("CN ", N, N, Z, A2);
    }
  }
  for (const Vec3& m : mirrors) {
    const Vec3 Z = upward(m);
    add("CS ", 1, 2, Z, perpendicularTo(Z));
  }
  const Vec3 ez{{0, 0, 1}}, ex{{1, 0, 0}};
  if (inversion) add("CI ", 1, 2, ez, ex);
  add("C1 ", 1, 1, ez, ex);
  std::stable_sort(out.begin(), out.end(), [](const Option& a, const Option& b) {
    if (a.size != b.size) return a.size > b.size;
    if (a.rank != b.rank) return a.rank < b.rank;
    return a.N > b.N;
  });
  return out;
}

// The frame matrix: rows A2, Z x A2, Z (A2 made exactly perpendicular to
// Z: a second axis of a nearly symmetric structure is only nearly so).
void frameOf(const Option& o, double* r) {
  Vec3 a2 = minus(o.A2, scaled(o.Z, dot(o.A2, o.Z)));
  if (!normalize(a2)) a2 = perpendicularTo(o.Z);
  const Vec3 y = cross(o.Z, a2);
  for (int c = 0; c < 3; ++c) {
    r[3 * c] = a2[c];
    r[3 * c + 1] = y[c];
    r[3 * c + 2] = o.Z[c];
  }
}

// A cheap first test: the generators of the group, in its frame, map every
// atom (each test stops at the first atom without an image).
bool Search::generatorsHold(const Option& o, const double* r) const {
  const Vec3 ex{{r[0], r[3], r[6]}}, ey{{r[1], r[4], r[7]}}, ez{{r[2], r[5], r[8]}};
  const double minusOne[9] = {-1, 0, 0, 0, -1, 0, 0, 0, -1};
  const int N = o.N;
  const char* c = o.code;
  if (codeIs(c, "CS ")) return mirrorHolds(ez);
  if (codeIs(c, "CI ")) return holds(minusOne);
  if (codeIs(c, "CIV") || codeIs(c, "DIH")) return true;
  if (codeIs(c, "TD ")) return turnHolds(3, ez) && mirrorHolds(ey);
  if (codeIs(c, "TH ")) {
    Vec3 d = plus(plus(ex, ey), ez);
    return normalize(d) && turnHolds(2, ez) && turnHolds(2, ex) && holds(minusOne) &&
           turnHolds(3, d);
  }
  if (c[0] == 'O') return turnHolds(4, ez) && turnHolds(4, ex) && (c[1] != 'H' || holds(minusOne));
  if (codeIs(c, "IH ")) {
    const double phi = (1.0 + std::sqrt(5.0)) / 2.0;
    Vec3 five = plus(ey, scaled(ez, phi));
    return normalize(five) && turnHolds(2, ez) && turnHolds(2, ex) && holds(minusOne) &&
           turnHolds(5, five);
  }
  if (c[0] == 'S') return improperHolds(N, ez);
  if (!turnHolds(N, ez)) return false;
  if (c[0] == 'D' && !turnHolds(2, ex)) return false;
  if (c[2] == 'V') return mirrorHolds(ey);
  if (c[2] == 'H') return mirrorHolds(ez);
  if (c[2] == 'D') return improperHolds(N, ez);
  return true;
}

// The group's full operation list, built in its frame, carries every atom
// onto a distinct atom of its kind.
bool Search::verify(const Option& o, std::vector<double>& work, std::vector<int>& ieq, std::vector<double>& ops,
                    int* listChecks) const {
  if (codeIs(o.code, "C1 ")) return true;
  double r[9];
  frameOf(o, r);
  if (!generatorsHold(o, r)) return false;
  if (listChecks) ++*listChecks;
  work.resize(3 * size_t(n));
  ops.resize(9 * size_t(kMaxSymOps));
  ieq.resize(size_t(kSymMapStride) * size_t(n));
  for (int a = 0; a < n; ++a) {
    Vec3 y = apply(r, atom(a));
    for (int i = 0; i < 3; ++i) work[size_t(3 * a + i)] = y[i];
  }
  int nops = 0, order = o.N;
  double tol = t;
  eqatm_(o.code, &order, &n, kinds, work.data(), r, &nops, ieq.data(), ops.data(), &tol);
  CSYMTHRSH = t;
  if (nops < o.size) return false;
  std::vector<char> seen(static_cast<size_t>(n));
  for (int k = 0; k < nops; ++k) {
    std::fill(seen.begin(), seen.end(), 0);
    for (int a = 0; a < n; ++a) {
      const int b = ieq[size_t(kSymMapStride) * size_t(a) + size_t(k)];
      if (b < 1 || b > n || seen[size_t(b - 1)]) return false;
      seen[size_t(b - 1)] = 1;
    }
  }
  return true;
}

void applyRotation(int n, double* x, double* rot, const double* r) {
  for (int a = 0; a < n; ++a) {
    Vec3 p{{x[3 * a], x[3 * a + 1], x[3 * a + 2]}};
    Vec3 y = apply(r, p);
    for (int i = 0; i < 3; ++i) x[3 * a + i] = y[i];
  }
  double product[9];
  matmul(r, rot, product);
  std::memcpy(rot, product, sizeof product);
}

// Odd N: turns the molecule by one of its own C_N rotations so that the
// first atom lies in a coordinate plane when that is possible.
void oddAxisTurn(int n, double* x, double* rot, int N, double tolArgument) {
  if (N <= 1 || N % 2 == 0 || n < 1) return;
  auto inPlanes = [&](const Vec3& p) { return int(std::fabs(p[0]) < tolArgument) + int(std::fabs(p[1]) < tolArgument); };
  const Vec3 first{{x[0], x[1], x[2]}};
  const Vec3 ez{{0, 0, 1}};
  const int c0 = inPlanes(first);
  for (int k = 1; k < N; ++k) {
    double angle = k * 2 * M_PI / N, r[9];
    grotmat_(r, &angle, ez.v);
    if (inPlanes(apply(r, first)) > c0) {
      applyRotation(n, x, rot, r);
      return;
    }
  }
}

}  // namespace

// ---------------------------------------------------------------- helpers

int match_(const double* a, const double* b) {
  return std::fabs(*a - *b) <= CSYMTHRSH * (std::fabs(*a) + std::fabs(*b) + 1.0) * 0.5;
}

int match3sym_(const double* a, const double* b, const double* t) {
  return std::fabs(*a - *b) <= *t * (std::fabs(*a) + std::fabs(*b) + 1.0) * 0.5;
}

void center_(const int* n, const int* /*kinds*/, double* x, double* c) {
  c[0] = c[1] = c[2] = 0.0;
  if (*n < 1) return;
  for (int a = 0; a < *n; ++a)
    for (int i = 0; i < 3; ++i) c[i] += x[3 * a + i];
  for (int i = 0; i < 3; ++i) c[i] /= *n;
  for (int a = 0; a < *n; ++a)
    for (int i = 0; i < 3; ++i) x[3 * a + i] -= c[i];
}

double dtprod_(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void normals_(double* c, const double* a, const double* b) {
  double v[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
  double len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  for (int i = 0; i < 3; ++i) c[i] = v[i] / len;
}

void nrmlze_(double* v, int* flag) {
  double len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (len < 1e-14) {
    *flag = -1;
    return;
  }
  for (int i = 0; i < 3; ++i) v[i] /= len;
  *flag = 1;
}

void grotmat_(double* r, const double* angle, const double* u) { rotationOf(std::cos(*angle), std::sin(*angle), u, r); }

void swap_(const int* i, const int* j, int* orders, double* axes) {
  const int a = *i - 1, b = *j - 1;
  int o = orders[a];
  orders[a] = orders[b];
  orders[b] = o;
  for (int r = 0; r < 3; ++r) {
    double t = axes[3 * a + r];
    axes[3 * a + r] = axes[3 * b + r];
    axes[3 * b + r] = t;
  }
}

int ihcn_(const int* m, const double* axis, const int* n, const int* kinds, const double* x) {
  double angle = 2 * M_PI / *m, r[9];
  grotmat_(r, &angle, axis);
  return mapsOntoItself(*n, kinds, x, [&](const Vec3& p) { return apply(r, p); });
}

int ihs2n_(const int* m, const double* axis, const int* n, const int* kinds, const double* x) {
  double angle = M_PI / *m, r[9];
  grotmat_(r, &angle, axis);
  const Vec3 u{{axis[0], axis[1], axis[2]}};
  return mapsOntoItself(*n, kinds, x, [&](const Vec3& p) {
    Vec3 y = apply(r, p);
    double d = 2 * dot(u, y);
    for (int i = 0; i < 3; ++i) y[i] -= d * u[i];
    return y;
  });
}

int ihsig_(const double* normal, const int* n, const int* kinds, const double* x) {
  const Vec3 u{{normal[0], normal[1], normal[2]}};
  return mapsOntoItself(*n, kinds, x, [&](const Vec3& p) {
    Vec3 y = p;
    double d = 2 * dot(u, p);
    for (int i = 0; i < 3; ++i) y[i] -= d * u[i];
    return y;
  });
}

int ihinv_(const int* n, const int* kinds, const double* x) {
  return mapsOntoItself(*n, kinds, x, [](const Vec3& p) { return Vec3{{-p[0], -p[1], -p[2]}}; });
}

// Cyclic threshold Jacobi on the lower triangle of a symmetric matrix.
void jacobi_(const int* np, double* a, double* eig, double* v, const int* lda, const int* ldv, const int* mode) {
  const int n = *np, la = *lda, lv = *ldv;
  auto A = [&](int i, int j) -> double& { return a[size_t(j) * la + i]; };
  auto V = [&](int i, int j) -> double& { return v[size_t(j) * lv + i]; };
  if (n <= 1) {
    if (n == 1) {
      V(0, 0) = 1.0;
      eig[0] = A(0, 0);
    }
    return;
  }
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) V(i, j) = i == j ? 1.0 : 0.0;
  // Work on the full symmetric matrix built from the lower triangle.
  for (int j = 0; j < n; ++j)
    for (int i = j + 1; i < n; ++i) A(j, i) = A(i, j);
  double amax = 0.0, offmax = 0.0;
  for (int j = 0; j < n; ++j)
    for (int i = j; i < n; ++i) {
      amax = std::max(amax, std::fabs(A(i, j)));
      if (i != j) offmax = std::max(offmax, std::fabs(A(i, j)));
    }
  if (amax >= 1e-10 && offmax >= 1e-10) {
    const double pairs = n * (n - 1) / 2.0;
    auto offSum = [&] {
      double s = 0.0;
      for (int j = 0; j < n; ++j)
        for (int i = j + 1; i < n; ++i) s += (A(i, j) / amax) * (A(i, j) / amax);
      return s;
    };
    double s = offSum(), sref = s;
    double t = std::max(0.99 * amax * std::sqrt(s / pairs), 1e-10);
    for (int sweep = 0; sweep < 100; ++sweep) {
      int rotations = 0;
      for (int q = 0; q < n; ++q) {
        for (int p = q + 1; p < n; ++p) {
          const double apq = A(p, q), diff = A(p, p) - A(q, q);
          if (std::fabs(apq) < t || std::fabs(apq) < 1e-11 * std::fabs(diff)) continue;
          if (*mode == 1 && std::fabs(apq) < 1e-5 && std::fabs(diff) < 1e-5) continue;
          double c, sn;
          if (std::fabs(diff) <= 1e-11 * std::fabs(apq)) {
            c = 0.707106781;
            sn = apq > 0 ? -0.707106781 : 0.707106781;
          } else {
            const double mm = apq / diff, root = std::sqrt(mm * mm + 0.25);
            c = std::sqrt(0.5 + 0.25 / root);
            sn = -0.5 * mm / (c * root);
          }
          // A = J^T A J with J(p,p) = J(q,q) = c, J(p,q) = sn, J(q,p) = -sn.
          for (int k = 0; k < n; ++k) {
            const double akp = A(k, p), akq = A(k, q);
            A(k, p) = c * akp - sn * akq;
            A(k, q) = sn * akp + c * akq;
          }
          for (int k = 0; k < n; ++k) {
            const double apk = A(p, k), aqk = A(q, k);
            A(p, k) = c * apk - sn * aqk;
            A(q, k) = sn * apk + c * aqk;
          }
          for (int k = 0; k < n; ++k) {
            const double vkp = V(k, p), vkq = V(k, q);
            V(k, p) = c * vkp - sn * vkq;
            V(k, q) = sn * vkp + c * vkq;
          }
          ++rotations;
          s -= (apq / amax) * (apq / amax);
          if (s <= 1e-7 * sref) {
            s = offSum();
            sref = s;
          }
          t = std::min(t, std::max(0.99 * amax * std::sqrt(std::max(s, 0.0) / pairs), 0.99e-10));
        }
      }
      if (t < 1e-10) break;
      if (rotations == 0) t /= 5.0;
    }
  }
  for (int i = 0; i < n; ++i) eig[i] = A(i, i);
}

void praxes_(const int* np, const int* kinds, const double* x, double* axes, int* ideg) {
  double t[9] = {0};
  for (int a = 0; a < *np; ++a)
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) t[3 * j + i] += double(kinds[a]) * x[3 * a + i] * x[3 * a + j];
  double lambda[3];
  const int three = 3, mode = 0;
  jacobi_(&three, t, lambda, axes, &three, &three, &mode);
  auto exchange = [&](int i, int j) {
    std::swap(lambda[i], lambda[j]);
    for (int r = 0; r < 3; ++r) std::swap(axes[3 * i + r], axes[3 * j + r]);
  };
  if (lambda[1] < lambda[2]) exchange(1, 2);
  if (lambda[0] < lambda[1]) exchange(0, 1);
  if (lambda[1] < lambda[2]) exchange(1, 2);
  const int m23 = match_(&lambda[1], &lambda[2]);
  const int m13 = match_(&lambda[0], &lambda[2]);
  const int m12 = match_(&lambda[0], &lambda[1]);
  *ideg = m12 + m13;
  if (*ideg == 2) return;
  if (*ideg == 1) {
    if (m13) exchange(0, 1);
    if (m12) exchange(0, 2);
  }
  const double zero = 0.0;
  if (match_(&lambda[2], &zero)) *ideg = -2;
  if (m23) {
    *ideg = 1;
    if (match_(&lambda[1], &zero)) *ideg = -1;
  }
}

// ---------------------------------------------------------------- search

int symaxs_(const int* np, const int* kinds, const double* xin, double* xout, double* rot, char* code, int* order,
            double* tol, const int* doSym, const int* doSym2, int /*codeLength*/) {
  const int n = *np > 0 ? *np : 0;
  for (int i = 0; i < 3 * n; ++i) {
    if (std::isfinite(xin[i])) continue;
    println_(" Symmetry: a coordinate is not a finite number; no point group.", 63);
    setCode(code, "   ");
    *order = 0;
    return kSymmetryBadInput;
  }
  CSYMTHRSH = *tol;
  *order = 1;
  static const double kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  std::memcpy(rot, kIdentity, sizeof kIdentity);
  if (n > 0) std::memcpy(xout, xin, sizeof(double) * 3 * size_t(n));
  setCode(code, "C1 ");
  if ((*doSym == 0 && *doSym2 == 0) || n == 0) return 0;
  if (n == 1) {
    xout[0] = xout[1] = xout[2] = 0.0;
    return 0;
  }
  double centre[3];
  center_(&n, kinds, xout, centre);
  double extent = 0.0;
  for (int i = 0; i < 3 * n; ++i) extent = std::max(extent, std::fabs(xout[i]));
  if (extent < 1e-10) return 0;  // all atoms on one point: no direction to test

  double principal[9];
  int shapeClass = 0;
  praxes_(&n, kinds, xout, principal, &shapeClass);

  Search s;
  s.n = n;
  s.kinds = kinds;
  s.x = xout;
  s.t = *tol;
  s.index.build(n, kinds, xout);
  std::vector<std::pair<double, int>> byRadius(static_cast<size_t>(n));
  for (int a = 0; a < n; ++a) byRadius[size_t(a)] = {dot(s.atom(a), s.atom(a)), a};
  std::sort(byRadius.begin(), byRadius.end());
  s.byRadius.resize(size_t(n));
  for (int a = 0; a < n; ++a) s.byRadius[size_t(a)] = byRadius[size_t(a)].second;
  std::vector<double> work, ops;  // made by the first full check
  std::vector<int> ieq;

  Option chosen{};
  bool found = false;
  if (shapeClass == -1) {
    // Linear: the line is the first principal axis; checked like any group.
    Option o{};
    const double inversion[9] = {-1, 0, 0, 0, -1, 0, 0, 0, -1};
    std::memcpy(o.code, s.holds(inversion) ? "DIH" : "CIV", 4);
    o.N = 1;
    o.size = codeIs(o.code, "DIH") ? 4 : 5;
    o.Z = upward(Vec3{{principal[0], principal[1], principal[2]}});
    o.A2 = perpendicularTo(o.Z);
    if (s.verify(o, work, ieq, ops)) {
      chosen = o;
      found = true;
    }
  }
  if (!found) {
    s.elements(shapeClass, principal);
    std::vector<int> checks(size_t(kMaxSymAxisOrder + 1) * 16, 0);
    for (const Option& o : s.options()) {
      int& checked = checks[size_t(o.rank % 16) * size_t(kMaxSymAxisOrder + 1) + size_t(o.N)];
      if (checked >= kListChecksPerGroup) continue;
      if (!s.verify(o, work, ieq, ops, &checked)) continue;
      chosen = o;
      found = true;
      break;
    }
  }
  CSYMTHRSH = *tol;
  setCode(code, chosen.code);
  *order = chosen.N;
  if (codeIs(chosen.code, "C1 ") || codeIs(chosen.code, "CI ")) {
    *order = 1;
    return 0;  // any frame will do: keep the caller's
  }
  double r[9];
  frameOf(chosen, r);
  applyRotation(n, xout, rot, r);
  // The z axis of I_h is a C2 axis, not its C5.
  if (!codeIs(chosen.code, "IH ")) oddAxisTurn(n, xout, rot, chosen.N, *tol);
  return 0;
}
