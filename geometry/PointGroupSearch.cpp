// Point-group search: finds the group code and axis order of a set of
// atoms and turns the atoms into the standard orientation (centred, main
// axis on z, second axis on x).
//
// The search works on a principal frame (Z, A2, A3). Its steps:
//
//   centre, principal axes --> linear? ----------------------------> RESULT
//        |                 --> asymmetric top --------------> AXIS ORDERS
//        |                 --> symmetric/planar top --> MAIN AXIS
//        '-- spherical top: highest axis through an atom --> MAIN AXIS
//   MAIN AXIS -> PERPENDICULAR (second axis, mirrors) -> FRAME
//   FRAME -> AXIS ORDERS (order of each axis, sorted) -> GROUP CODE -> RESULT
//   RESULT -> (spherical, first pass) refinement for C4/C5 -> PERPENDICULAR
//          -> ORIENT (rotate Z onto z, A2 onto x) -> odd-N turn -> FINISH
#include "geometry/PointGroup.h"

#include <cmath>
#include <cstring>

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

// Normalises in place; false (vector unchanged) when shorter than 1e-14.
bool normalize(Vec3& v) {
  int flag = 0;
  nrmlze_(v.v, &flag);
  return flag == 1;
}

// y = R x for a column-major 3 x 3 matrix.
Vec3 apply(const double* r, const Vec3& x) {
  Vec3 y;
  for (int i = 0; i < 3; ++i) y[i] = r[i] * x[0] + r[3 + i] * x[1] + r[6 + i] * x[2];
  return y;
}

Vec3 rotated(const Vec3& x, double angle, const Vec3& axis) {
  double r[9];
  grotmat_(r, &angle, axis.v);
  return apply(r, x);
}

// C = A B for column-major 3 x 3 matrices (C may alias neither).
void matmul(const double* a, const double* b, double* c) {
  for (int col = 0; col < 3; ++col)
    for (int row = 0; row < 3; ++row)
      c[3 * col + row] = a[row] * b[3 * col] + a[3 + row] * b[3 * col + 1] + a[6 + row] * b[3 * col + 2];
}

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

bool hasAxis(int m, const Vec3& axis, int n, const int* kinds, const double* x) {
  return ihcn_(&m, axis.v, &n, kinds, x) != 0;
}
bool hasMirror(const Vec3& normal, int n, const int* kinds, const double* x) {
  return ihsig_(normal.v, &n, kinds, x) != 0;
}
bool hasInversion(int n, const int* kinds, const double* x) { return ihinv_(&n, kinds, x) != 0; }

// Highest order m in 20..2 of a proper axis, else 1.
int axisOrder(const Vec3& axis, int n, const int* kinds, const double* x) {
  for (int m = kMaxSymAxisOrder; m >= 2; --m)
    if (hasAxis(m, axis, n, kinds, x)) return m;
  return 1;
}

void setCode(char* code, const char* text) { std::memcpy(code, text, 3); }

// The working state of one search.
struct Search {
  int n = 0;
  const int* kinds = nullptr;
  double* x = nullptr;    // xout, centred and rotated as the search goes
  double* rot = nullptr;  // ROT
  char* code = nullptr;
  int ideg = 0;     // shape class
  bool undetermined = false;  // spherical top without a code from its axis orders
  int N = 0;        // current main-axis order
  int pass = 0;
  int orders[3] = {0, 0, 0};
  double axes[9] = {};  // AXES, columns Z, A2, A3
  Vec3 Z{}, A2{}, A3{}, principal{};

  Vec3 column(int k) const { return {{axes[3 * k], axes[3 * k + 1], axes[3 * k + 2]}}; }
  void setColumn(int k, const Vec3& v) {
    for (int i = 0; i < 3; ++i) axes[3 * k + i] = v[i];
  }
  void takeColumns() {
    Z = column(0);
    A2 = column(1);
    A3 = column(2);
  }
  bool axis(int m, const Vec3& u) const { return hasAxis(m, u, n, kinds, x); }
  bool mirror(const Vec3& normal) const { return hasMirror(normal, n, kinds, x); }
  bool inversion() const { return hasInversion(n, kinds, x); }
  int order(const Vec3& u) const { return axisOrder(u, n, kinds, x); }

  void spherical();
  void mainAxis();
  void perpendicular();
  void axisOrders();
  void groupCode();
  bool refine();
  void orient(double tolArgument);
  void applyRotation(const double* r);
  void oddAxisTurn(double tolArgument);
};

// Spherical top: the highest axis through the direction of an atom.
void Search::spherical() {
  for (int a = 0; a < n; ++a) {
    Vec3 d{{x[3 * a], x[3 * a + 1], x[3 * a + 2]}};
    if (!normalize(d)) continue;
    for (int m = kMaxSymAxisOrder; m >= 3; --m) {
      if (axis(m, d)) {
        N = m;
        Z = d;
        return;
      }
    }
  }
}

void Search::mainAxis() {
  if (N > 0) return;
  N = 1;
  for (int m = kMaxSymAxisOrder; m >= 2; --m) {
    if (axis(m, Z)) {
      N = m;
      return;
    }
  }
}

// Looks for a C2 (or, on a spherical top, C4/C5) perpendicular to Z and for
// mirror planes that contain Z; completes the frame (Z, A2, A3).
void Search::perpendicular() {
  for (;;) {
    int best = 0;
    Vec3 bestAxis{{0, 0, 0}};
    const double phi = N > 1 ? M_PI / N : 0.0;
    for (int a = 0; a < n; ++a) {
      Vec3 j1{{x[3 * a], x[3 * a + 1], x[3 * a + 2]}};
      if (!normalize(j1)) continue;
      double along = dot(j1, Z);
      for (int i = 0; i < 3; ++i) j1[i] -= along * Z[i];
      if (!normalize(j1)) continue;
      Vec3 candidates[2] = {j1, j1};
      int count = 1;
      if (N > 2) {
        candidates[1] = rotated(j1, phi, Z);
        if (normalize(candidates[1])) count = 2;
      }
      for (int c = 0; c < count; ++c) {
        const Vec3& j = candidates[c];
        int q = 0;
        if (axis(2, j)) {
          q = 2;
          if (ideg == 2 && axis(4, j)) q = 4;
        } else if (ideg == 2 && N != 5 && axis(5, j)) {
          q = 5;
        }
        if (q > best || (q == best && c == 0)) {
          best = q;
          bestAxis = j;
        }
        if (q < 2) {
          Vec3 normal;
          normals_(normal.v, Z.v, j.v);
          if (mirror(normal)) A3 = normal;
          else break;  // skip the atom's remaining candidate
        }
      }
    }
    if (best > 0) {
      A2 = bestAxis;
      A3 = cross(Z, A2);
      normalize(A3);
      if (best > N) {
        Z = A2;
        N = best;
        continue;  // search again around the new main axis
      }
      return;
    }
    // No perpendicular C2: complete the frame from a mirror normal, A2, or
    // a principal axis, in that order of preference.
    Vec3 a3 = A3;
    if (normalize(a3)) {
      A2 = cross(Z, a3);
      Vec3 v = rotated(A2, (M_PI / 2) / N, Z);
      if (normalize(v) && axis(2, v)) {
        A2 = v;
        A3 = cross(Z, A2);
        normalize(A3);
        return;
      }
    }
    Vec3 a2 = A2;
    if (normalize(a2)) {
      A2 = a2;
      A3 = cross(Z, A2);
      normalize(A3);
      return;
    }
    // A principal axis not perpendicular to Z (and, should all of them be
    // parallel to it, any coordinate axis that is not).
    const Vec3 fallbacks[6] = {column(0), column(1), column(2), {{1, 0, 0}}, {{0, 1, 0}}, {{0, 0, 1}}};
    for (int f = 0; f < 6; ++f) {
      double zero = 0.0, d = dot(Z, fallbacks[f]);
      if (f < 3 && match_(&zero, &d)) continue;
      Vec3 a3n = cross(Z, fallbacks[f]);
      if (!normalize(a3n)) continue;
      A3 = a3n;
      A2 = cross(Z, A3);
      normalize(A2);
      return;
    }
    return;
  }
}

void Search::axisOrders() {
  for (int k = 0; k < 3; ++k) orders[k] = order(column(k));
  if (ideg == -2 && orders[2] == 1) {
    for (int k = 0; k < 2; ++k)
      if (orders[k] == 1) orders[k] = -1;
  }
  static const int kPairs[3][2] = {{1, 2}, {1, 3}, {2, 3}};
  for (const auto& p : kPairs) {
    if (orders[p[0] - 1] < orders[p[1] - 1]) swap_(&p[0], &p[1], orders, axes);
  }
  for (int& o : orders) o = o < 0 ? -o : o;
  takeColumns();
  N = orders[0];
}

void Search::groupCode() {
  if (N < 2) {
    const Vec3 normals[3] = {cross(column(0), column(1)), cross(column(2), column(0)), cross(column(1), column(2))};
    for (Vec3 normal : normals) {
      if (normalize(normal) && mirror(normal)) return setCode(code, "CS ");
    }
    return setCode(code, inversion() ? "CI " : "C1 ");
  }
  if (pass >= 2) return;
  if (ideg == 2) {
    undetermined = N < 3 || N > 5;
    if (N == 5) setCode(code, "IH ");
    else if (N == 4) setCode(code, inversion() ? "OH " : "O  ");
    else if (N == 3) setCode(code, inversion() ? "TH " : "TD ");
    return;  // other orders of a spherical top keep the caller's code
  }
  if (orders[1] > 1) {
    if (mirror(Z)) return setCode(code, "DNH");
    if (mirror(A2) || mirror(A3)) return setCode(code, "DND");
    Vec3 diagonal = rotated(A2, -M_PI / (2 * N), Z);
    return setCode(code, mirror(diagonal) ? "DND" : "DN ");
  }
  if (mirror(Z)) return setCode(code, "CNH");
  Vec3 normal = cross(Z, A2);
  if (normalize(normal) && mirror(normal)) return setCode(code, "CNV");
  normal = cross(Z, A3);
  if (normalize(normal) && mirror(normal)) {
    int one = 2, two = 3;
    swap_(&one, &two, orders, axes);
    takeColumns();
    return setCode(code, "CNV");
  }
  int m = N;
  if (ihs2n_(&m, Z.v, &n, kinds, x)) return setCode(code, "S2N");
  setCode(code, "CN ");
}

// Spherical top: looks for a higher axis (C4, C5) at the elevations where
// cubic and icosahedral bodies have them. True when one was taken.
bool Search::refine() {
  const bool thPass = pass == 2 && std::strncmp(code, "TH ", 3) == 0;
  if (!(pass == 1 || thPass)) return false;
  const int mmax = thPass ? 2 : 5, mmin = thPass ? 2 : N + 1;
  const double delta = (M_PI / 4) / N;
  // Elevations of further axes above the plane perpendicular to Z. First
  // those where an icosahedral body without atoms on its axes (C60) has C5
  // axes, seen from a C2 axis (31.7 degrees) and from a C3 axis (52.6);
  // then 54.7 and 35.3 degrees, where a cube has further axes.
  const double kGolden = (1.0 + std::sqrt(5.0)) / 2.0;
  const double scales[4] = {1.0 / kGolden, kGolden * kGolden / 2.0, double(1.4142135381698608f),
                            double(0.7071067690849304f)};
  for (double s : scales) {
    double angle = 0.0;
    for (int t = 1; t <= 4 * N; ++t) {
      Vec3 c;
      if (t < 4 * N) {
        angle += delta;
        c = rotated(A2, angle, Z);
        for (int i = 0; i < 3; ++i) c[i] += s * Z[i];
      } else {
        c = principal;
      }
      if (!normalize(c)) continue;
      for (int m = mmax; m >= mmin; --m) {
        if (!axis(m, c)) continue;
        double d = dot(c, A3);
        if (d > 1e-5) {
          Z = c;
          for (int i = 0; i < 3; ++i) A3[i] -= std::sqrt(d) * c[i];
        }
        N = m;
        if (!normalize(A3)) {
          double e = std::sqrt(std::fabs(dot(c, A2)));
          for (int i = 0; i < 3; ++i) A3[i] = A2[i] - e * c[i];
          normalize(A3);
        }
        return true;
      }
    }
  }
  return false;
}

void Search::applyRotation(const double* r) {
  for (int a = 0; a < n; ++a) {
    Vec3 p{{x[3 * a], x[3 * a + 1], x[3 * a + 2]}};
    Vec3 y = apply(r, p);
    for (int i = 0; i < 3; ++i) x[3 * a + i] = y[i];
  }
  for (int k = 0; k < 3; ++k) {
    Vec3 c = apply(r, column(k));
    normalize(c);
    setColumn(k, c);
  }
  double product[9];
  matmul(r, rot, product);
  std::memcpy(rot, product, sizeof product);
  takeColumns();
}

// Rotates Z onto +z (or -z) and A2 onto +x (or -x), in two steps each.
void Search::orient(double /*tolArgument*/) {
  const int groupOrder = N;
  for (int step = 1; step <= 4; ++step) {
    const Vec3 t = step <= 2 ? Vec3{{0, 0, 1}} : Vec3{{1, 0, 0}};
    const Vec3 w = step <= 2 ? Z : A2;
    double angle;
    if (step == 1 || step == 3) {
      double d = dot(t, w);
      if (1.0 - std::fabs(d) <= 1e-11) continue;
      angle = std::fabs(d) <= 1e-4 ? -(M_PI / 2 - d - d * d * d / 6) : -std::acos(d);
    } else {
      double s2 = 0.0;
      int dominant = -1;
      for (int k = 0; k < 3; ++k) {
        if (w[k] * w[k] < 0.95) s2 += w[k] * w[k];
        else dominant = k;
      }
      if (s2 <= 2e-48 || dominant < 0) continue;
      angle = w[dominant] >= 0 ? -std::asin(std::sqrt(s2)) : std::asin(std::sqrt(s2));
    }
    Vec3 u = cross(t, w);
    if (!normalize(u)) continue;
    double r[9];
    grotmat_(r, &angle, u.v);
    applyRotation(r);
    // A rotation can cost the main axis its order at the edge of the
    // tolerance: widen the tolerance, at most four times per rotation.
    for (int k = 0; k < 3; ++k) orders[k] = order(column(k));
    for (int widen = 0; widen < 4 && orders[0] < groupOrder; ++widen) {
      CSYMTHRSH *= 2.0;
      for (int k = 0; k < 3; ++k) orders[k] = order(column(k));
    }
  }
}

// Odd N: turns the molecule by one of its own C_N rotations so that the
// first atom lies in a coordinate plane when that is possible.
void Search::oddAxisTurn(double tolArgument) {
  if (N <= 1 || N % 2 == 0 || n < 1) return;
  auto inPlanes = [&](const Vec3& p) { return int(std::fabs(p[0]) < tolArgument) + int(std::fabs(p[1]) < tolArgument); };
  const Vec3 first{{x[0], x[1], x[2]}};
  const Vec3 ez{{0, 0, 1}};
  const int c0 = inPlanes(first);
  for (int k = 1; k < N; ++k) {
    double angle = k * 2 * M_PI / N;
    if (inPlanes(rotated(first, angle, ez)) > c0) {
      double r[9];
      grotmat_(r, &angle, ez.v);
      applyRotation(r);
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

void grotmat_(double* r, const double* angle, const double* u) {
  const double c = std::cos(*angle), s = std::sin(*angle), t = 1.0 - c;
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
      amax = std::fmax(amax, std::fabs(A(i, j)));
      if (i != j) offmax = std::fmax(offmax, std::fabs(A(i, j)));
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
    double t = std::fmax(0.99 * amax * std::sqrt(s / pairs), 1e-10);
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
          t = std::fmin(t, std::fmax(0.99 * amax * std::sqrt(std::fmax(s, 0.0) / pairs), 0.99e-10));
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

void symaxs_(const int* np, const int* kinds, const double* xin, double* xout, double* rot, char* code,
             int* order, double* tol, const int* doSym, const int* doSym2, int /*codeLength*/) {
  const int n = *np;
  const double tolArgument = *tol;
  CSYMTHRSH = *tol;
  *order = 1;
  static const double kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  std::memcpy(rot, kIdentity, sizeof kIdentity);
  std::memcpy(xout, xin, sizeof(double) * 3 * size_t(n > 0 ? n : 0));
  if (*doSym == 0 && *doSym2 == 0) {
    setCode(code, "C1 ");
    return;
  }
  if (n <= 1) {
    setCode(code, "C1 ");
    if (n == 1) xout[0] = xout[1] = xout[2] = 0.0;
    if (*tol != CSYMTHRSH) *tol = CSYMTHRSH;
    return;
  }

  Search s;
  s.n = n;
  s.kinds = kinds;
  s.x = xout;
  s.rot = rot;
  s.code = code;
  double centre[3];
  center_(&n, kinds, xout, centre);
  double extent = 0.0;
  for (int i = 0; i < 3 * n; ++i) extent = std::fmax(extent, std::fabs(xout[i]));
  if (extent < 1e-10) {  // all atoms on one point: no direction to test
    setCode(code, "C1 ");
    if (*tol != CSYMTHRSH) *tol = CSYMTHRSH;
    return;
  }
  praxes_(&n, kinds, xout, s.axes, &s.ideg);
  s.takeColumns();
  s.principal = s.Z;

  bool toResult = false, toOrders = false;
  if (s.ideg == -1) {
    setCode(code, s.inversion() ? "DIH" : "CIV");
    s.N = 1;
    toResult = true;
  } else if (s.ideg == 0) {
    toOrders = true;
  } else if (s.ideg == 2) {
    s.spherical();
  }

  for (;;) {
    if (!toResult) {
      if (!toOrders) {
        s.mainAxis();
        s.perpendicular();
        s.setColumn(0, s.Z);  // FRAME
        s.setColumn(1, s.A2);
        s.setColumn(2, s.A3);
      }
      toOrders = false;
      s.axisOrders();
      s.groupCode();
    }
    toResult = false;
    // RESULT. A spherical top whose axes gave no code yet goes on to the
    // refinement even when the caller preset "C1 ".
    *order = s.N;
    if (std::strncmp(code, "C1 ", 3) == 0 && !s.undetermined) {
      *order = 1;
      break;  // FINISH
    }
    ++s.pass;
    if (s.ideg == 2 && s.refine()) continue;  // back to PERPENDICULAR
    s.orient(tolArgument);
    s.oddAxisTurn(tolArgument);
    if (std::strncmp(code, "C1 ", 3) == 0) *order = 1;
    break;
  }
  if (*tol != CSYMTHRSH) *tol = CSYMTHRSH;
}
