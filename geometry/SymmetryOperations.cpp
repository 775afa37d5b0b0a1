// Symmetry operations of a point group in the standard orientation, the
// map of every atom under every operation, the axis convention, and the
// restore of the caller's orientation.
//
// An operation M acts on a position by the transposed product,
// y_j = sum_i M(i,j) x_i; the atom maps are made with that rule everywhere.
#include "geometry/PointGroup.h"

#include "geometry/AtomMatch.h"
#include "kx/KXOutput.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Entry (r, c) sits at m[3 * c + r], the same layout as one nine-double block of the ops array.
// Because operations act by the transpose, the left factor of a product acts on an atom first: (A
// B)^T x = B^T (A^T x).
struct Mat3 {
  double m[9];  // column-major
  double& at(int r, int c) { return m[3 * c + r]; }
  double at(int r, int c) const { return m[3 * c + r]; }
};

const Mat3 kIdentity = {{1, 0, 0, 0, 1, 0, 0, 0, 1}};
const Mat3 kInversion = {{-1, 0, 0, 0, -1, 0, 0, 0, -1}};
const Mat3 kSigmaYZ = {{-1, 0, 0, 0, 1, 0, 0, 0, 1}};  // reflection in yz (x -> -x)
const Mat3 kSigmaXZ = {{1, 0, 0, 0, -1, 0, 0, 0, 1}};
const Mat3 kSigmaXY = {{1, 0, 0, 0, 1, 0, 0, 0, -1}};
const double kEx[3] = {1, 0, 0}, kEy[3] = {0, 1, 0}, kEz[3] = {0, 0, 1};

Mat3 mul(const Mat3& a, const Mat3& b) {
  Mat3 c;
  mult_(a.m, b.m, c.m);
  return c;
}
Mat3 mul(const Mat3& a, const Mat3& b, const Mat3& c) { return mul(mul(a, b), c); }

Mat3 transpose(const Mat3& a) {
  Mat3 t;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) t.at(r, c) = a.at(c, r);
  return t;
}

Mat3 rotation(double angle, const double* axis) {
  Mat3 r;
  grotmat_(r.m, &angle, axis);
  return r;
}

// Reflection in the plane through the origin perpendicular to a unit vector.
Mat3 mirrorAcross(const double* u) {
  // Computes I - 2 u u^T, so u must have length 1 or the result is no longer orthogonal. With u =
  // (0, 0, 1) this gives diag(1, 1, -1).
  Mat3 s;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) s.at(r, c) = (r == c ? 1.0 : 0.0) - 2 * u[r] * u[c];
  return s;
}

// Reflection perpendicular to a body diagonal b, built by turning sigma_yz
// from e_x onto b.
Mat3 diagonalMirror(const double* b) {
  // w = e_x cross b is the turning axis. The fixed angle beta is right just for a body diagonal
  // with b[0] = +1/sqrt(3), where |w| = sqrt(2/3). A b along e_x would make w zero and the
  // division below fail.
  double w[3] = {kEx[1] * b[2] - kEx[2] * b[1], kEx[2] * b[0] - kEx[0] * b[2], kEx[0] * b[1] - kEx[1] * b[0]};
  double len = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
  for (double& v : w) v /= len;
  const double beta = 0.9553166181245093;  // acos(1/sqrt(3))
  return mul(rotation(beta, w), kSigmaYZ, rotation(-beta, w));
}

// k runs from 0 to 3. Each diagonal is given by its end with x > 0, which the fixed angle in
// diagonalMirror depends on.
const double* bodyDiagonal(int k) {
  static const double s = 1.0 / std::sqrt(3.0);
  static const double kDiagonals[4][3] = {{s, s, s}, {s, s, -s}, {s, -s, s}, {s, -s, -s}};
  return kDiagonals[k];
}

// Appends operation m with its atom map: each atom's image is the nearest
// atom of its kind within the tolerance, 0 when there is none.
void addOperation(int* nops, const double* m, int n, const int* kinds, const double* x, int* ieq, double* ops,
                  const AtomMatch& index) {
  if (*nops >= kMaxSymOps) return;  // the list is full; never write past it
  // Column k of every atom's row in ieq belongs to matrix k in ops. The two arrays must stay in
  // step whenever an operation is added or removed.
  const int k = (*nops)++;
  std::memcpy(ops + 9 * k, m, 9 * sizeof(double));
  for (int a = 0; a < n; ++a) {
    double y[3];
    applyTransposed(m, x + 3 * a, y);
    // The tolerance is the shared CSYMTHRSH, not a parameter, so it must hold the wanted value
    // before an operation is added; eqatm_ sets it first.
    ieq[size_t(kSymMapStride) * a + k] = index.find(kinds[a], y, CSYMTHRSH);
  }
}

// Appends an operation with its atom map.
struct OpList {
  // Points at the caller's own counter, so each add is visible to the caller at once, and lowering
  // it takes back the newest operation.
  int* nops;
  const int* n;
  const int* kinds;
  const double* x;
  int* ieq;
  double* ops;
  AtomMatch index;

  OpList(int* nopsIn, const int* nIn, const int* kindsIn, const double* xIn, int* ieqIn, double* opsIn)
      : nops(nopsIn), n(nIn), kinds(kindsIn), x(xIn), ieq(ieqIn), ops(opsIn), index(*nIn, kindsIn, xIn) {}

  void add(const Mat3& m) { addOperation(nops, m.m, *n, kinds, x, ieq, ops, index); }
  // Appends, then drops the operation again when its map repeats one.
  void addUnlessRepeated(const Mat3& m) {
    // A full list makes add do nothing. Without this comparison, the drop below could then remove
    // an earlier, valid operation.
    int before = *nops;
    add(m);
    // Repeats are judged by atom map, not by matrix. In a structure lying wholly in the xy plane,
    // for example, the xy reflection has the same map as the identity and would be dropped.
    if (*nops > before && !chkop_(nops, n, ieq)) --*nops;
  }
  bool lastMapsEveryAtom() const {
    // Reads column *nops - 1, so the list must hold at least one operation.
    for (int a = 0; a < *n; ++a)
      if (ieq[size_t(kSymMapStride) * size_t(a) + size_t(*nops - 1)] == 0) return false;
    return true;
  }
};

bool codeIs(const char* code, const char* name) { return std::strncmp(code, name, 3) == 0; }

// Adds 1 + 3 * 2 + 4 * 4 = 23 operations. With the identity that eqatm_ has already placed, this
// makes the 24 of T_h.
void thList(OpList& list) {
  list.add(kInversion);
  const double* axes[3] = {kEx, kEy, kEz};
  for (const double* e : axes) {
    list.add(rotation(M_PI, e));
    list.add(mirrorAcross(e));
  }
  for (int k = 0; k < 4; ++k) {
    const double* b = bodyDiagonal(k);
    // A sixth of a turn about b combined with the mirror perpendicular to b is an S6 operation.
    // The steps of 60 and 300 degrees give the two that are neither C3 turns nor the inversion.
    Mat3 sb = diagonalMirror(b);
    list.add(mul(rotation(M_PI / 3, b), sb));
    list.add(rotation(2 * M_PI / 3, b));
    list.add(rotation(4 * M_PI / 3, b));
    list.add(mul(rotation(5 * M_PI / 3, b), sb));
  }
}

// Without inversion it adds 3 * 5 + 4 * 2 = 23 operations, with it up to 1 + 3 * 10 + 4 * 4 = 47.
// The identity from eqatm_ completes the 24 of O or the 48 of O_h.
void octahedralList(OpList& list, bool withInversion) {
  if (withInversion) list.add(kInversion);
  const double* axes[3] = {kEx, kEy, kEz};
  for (int m = 0; m < 3; ++m) {
    const double* e = axes[m];
    Mat3 sigma = mirrorAcross(e);
    for (int k = 1; k <= 3; ++k) {
      Mat3 r = rotation(k * M_PI / 2, e);
      list.add(r);
      // The improper products belong to O_h only (k = 2 gives the inversion).
      if (withInversion && k != 2) list.addUnlessRepeated(mul(sigma, r));
    }
    if (withInversion) list.add(sigma);
    // C2 axes along the diagonals of the plane perpendicular to e.
    int p = (m + 1) % 3, q = (m + 2) % 3, first = p < q ? p : q, second = p < q ? q : p;
    double d[3] = {0, 0, 0}, dPrime[3] = {0, 0, 0};
    // Equal components of 1/sqrt(2) keep the axis at unit length. For m = 0 (e = x) the two axes
    // are (0, 1, 1) and (0, -1, 1), each divided by sqrt(2).
    d[first] = d[second] = M_SQRT1_2;
    dPrime[first] = -M_SQRT1_2;
    dPrime[second] = M_SQRT1_2;
    list.add(rotation(M_PI, d));
    list.add(rotation(M_PI, dPrime));
    if (withInversion) {
      // Turning a coordinate mirror that contains e by 45 degrees either way about e gives the two
      // diagonal mirrors through e.
      Mat3 sigmaNext = mirrorAcross(axes[(m + 1) % 3]);
      list.add(mul(rotation(M_PI / 4, e), sigmaNext, rotation(-M_PI / 4, e)));
      list.add(mul(rotation(-M_PI / 4, e), sigmaNext, rotation(M_PI / 4, e)));
    }
  }
  for (int k = 0; k < 4; ++k) {
    const double* b = bodyDiagonal(k);
    Mat3 sb = diagonalMirror(b);
    if (withInversion) list.add(mul(rotation(M_PI / 3, b), sb));
    list.add(rotation(2 * M_PI / 3, b));
    list.add(rotation(4 * M_PI / 3, b));
    if (withInversion) list.add(mul(rotation(5 * M_PI / 3, b), sb));
  }
}

// I_h with C2 axes on x, y and z and a C5 axis along (0, 1, phi): the
// closure of its generators, built once.
const std::vector<Mat3>& icosahedralGroup() {
  static const std::vector<Mat3> group = [] {
    const double phi = (1.0 + std::sqrt(5.0)) / 2.0, s3 = 1.0 / std::sqrt(3.0), l5 = std::sqrt(1.0 + phi * phi);
    const double diagonal[3] = {s3, s3, s3}, five[3] = {0, 1 / l5, phi / l5};
    const Mat3 generators[4] = {rotation(M_PI, kEz), rotation(2 * M_PI / 3, diagonal), rotation(2 * M_PI / 5, five),
                                kInversion};
    // The identity stays at index 0, which lets icosahedralList skip it by position.
    std::vector<Mat3> all = {kIdentity};
    auto known = [&](const Mat3& m) {
      for (const Mat3& e : all) {
        double d = 0.0;
        for (int i = 0; i < 9; ++i) d = std::fmax(d, std::fabs(e.m[i] - m.m[i]));
        // Products reach the same element by different routes with different rounding, so equality
        // needs a tolerance. It is far smaller than the difference between two distinct elements.
        if (d < 1e-8) return true;
      }
      return false;
    };
    // The vector grows while it is scanned, so each new element is itself multiplied by all four
    // generators later. Indexing is needed because push_back may move the storage. The scan ends
    // early once all 120 elements are known.
    for (size_t i = 0; i < all.size() && all.size() < 120; ++i)
      for (const Mat3& g : generators) {
        Mat3 p = mul(g, all[i]);
        if (!known(p)) all.push_back(p);
      }
    return all;
  }();
  return group;
}

void icosahedralList(OpList& list) {
  const std::vector<Mat3>& group = icosahedralGroup();
  // Starts at 1 because eqatm_ has already added the identity; from 0 it would be listed twice.
  for (size_t i = 1; i < group.size(); ++i) list.add(group[i]);
}

// Tries the mirrors xz, yz and xy in turn and keeps the first that gives every atom an image. The
// last is kept even when it fails, leaving removeInexactOperations to drop it.
void csList(OpList& list) {
  list.add(kSigmaXZ);
  if (list.lastMapsEveryAtom()) return;
  --*list.nops;
  list.add(kSigmaYZ);
  if (list.lastMapsEveryAtom()) return;
  --*list.nops;
  list.add(kSigmaXY);
}

// Removes operation k (0-based) and its map column.
void removeOperation(int k, int* nops, int n, int* ieq, double* ops) {
  // Matrices and map columns move down together, so the order of the remaining operations is kept.
  for (int j = k; j + 1 < *nops; ++j) {
    std::memcpy(ops + 9 * j, ops + 9 * (j + 1), 9 * sizeof(double));
    for (int a = 0; a < n; ++a) ieq[size_t(kSymMapStride) * a + j] = ieq[size_t(kSymMapStride) * a + j + 1];
  }
  --*nops;
}

// Drops every operation that leaves some atom without an image; returns
// how many were dropped.
int removeInexactOperations(int n, int* nops, int* ieq, double* ops) {
  int removed = 0;
  for (int a = 0; a < n; ++a) {
    for (int k = 0; k < *nops; ++k) {
      if (ieq[size_t(kSymMapStride) * a + k] != 0) continue;
      removeOperation(k, nops, n, ieq, ops);
      ++removed;
      // The loop increment turns -1 into 0. Restarting costs time but stays correct after the
      // columns have shifted. The identity survives because eqatm_ writes its map without a
      // search.
      a = -1;  // start again from the first atom
      break;
    }
  }
  return removed;
}

bool rotIsIdentity(const double* rot) {
  // The diagonal is enough: a rotation matrix whose three diagonal entries are all 1 has no room
  // for other entries.
  const double one = 1.0;
  return match_(&rot[8], &one) && match_(&rot[0], &one) && match_(&rot[4], &one);
}

// Whether the standard orientation differs from the caller's only by one
// of the group's own operations, so the caller's frame can be kept.
bool restoreApplies(const double* rot, const char* code, int order, int nops, const double* ops) {
  const double t = 0.01, zero = 0.0, one = 1.0, minusOne = -1.0;
  auto is = [&](double v, const double& target) { return match3sym_(&v, &target, &t) != 0; };
  auto R = [&](int r, int c) { return rot[3 * (c - 1) + (r - 1)]; };
  // If rot is itself an operation of the group, conjugating the group by it gives the same set, so
  // both frames serve equally well.
  for (int k = 0; k < nops; ++k) {
    bool same = true;
    for (int e = 0; e < 9 && same; ++e) same = is(rot[e], ops[9 * k + e]);
    if (same) return true;
  }
  // For a single mirror, a rot that keeps or reverses the y axis carries the xz plane onto itself,
  // although rot need not be a group operation.
  if (is(R(3, 2), zero) && is(R(2, 3), zero) && is(R(1, 2), zero) && is(R(2, 1), zero) &&
      (is(R(2, 2), one) || is(R(2, 2), minusOne)) && codeIs(code, "CS "))
    return true;
  // A half turn about z, diag(-1, -1, 1), carries every mirror plane through z onto itself. For
  // odd N it is not among the operations, so the loop above misses it.
  if (is(R(2, 3), zero) && is(R(1, 3), zero) && is(R(1, 2), zero) && is(R(3, 3), one) && codeIs(code, "CNV") &&
      is(R(1, 1), minusOne) && is(R(2, 2), minusOne))
    return true;
  if (codeIs(code, "S2N") && order == 2) {
    double axis[3], angle, scale;
    rm2vec_(rot, axis, &angle, &scale);
    // Squaring makes the sign of the angle irrelevant: a quarter turn gives 90 * 90 = 8100.
    double degrees = angle * 180.0 / M_PI;
    return is(degrees * degrees, 8100.0);
  }
  return false;
}

int symtryCommon(const int* n, const int* kinds, const double* xin, char* code, int* order, double* xout,
                 double* rot, int* nops, int* ieq, double* ops, const double* tol, const int* doSym,
                 const int* doSym2, bool report) {
  // The caller's tolerance stays untouched. Whatever this copy holds after symaxs_ is what eqatm_
  // and chkaxs_ then use.
  double tolCopy = *tol;
  const int searchSym = *doSym != 0 ? 1 : 0;
  const int status = symaxs_(n, kinds, xin, xout, rot, code, order, &tolCopy, &searchSym, doSym2);
  if (status != 0) {
    *nops = 0;
    return status;
  }

  char found[4] = {code[0], code[1], code[2], 0};
  // The order stays 3, so eqatm_ builds S6 from the new code: turns of 120 and 240 degrees and
  // improper turns of 60, 180 and 300 degrees. found keeps the old label for the message.
  if ((codeIs(code, "TH ") || codeIs(code, "OH ")) && *order == 3) {
    std::memcpy(code, "S2N", 3);
    if (report) {
      prints_("  Problems finding ", 19);
      println_(found, 3);
      prints_("  ...Defaulting to ", 19);
      println_(code, 3);
    }
  } else if (codeIs(code, "KH ")) {
    // The full rotation group has no finite list, so the structure is carried on with the identity
    // alone.
    std::memcpy(code, "C1 ", 3);
  }

  // The order matters: eqatm_ fills the maps, chkaxs_ may then turn coordinates, rot and matrices
  // together, and the removal reads the finished maps. Turning the frame does not renumber atoms,
  // so the maps stay valid.
  eqatm_(code, order, n, kinds, xout, rot, nops, ieq, ops, &tolCopy);
  chkaxs_(n, nops, kinds, xout, rot, ops, &tolCopy);
  int removed = removeInexactOperations(*n, nops, ieq, ops);
  if (report && removed > 0) {
    prints_(" System has approximate symmetry Group: ", 40);
    println_(code, 3);
    const char* format = " Problems determining equivalent atoms.  Removing %d operations.";
    printi_(format, &removed, int(std::strlen(format)));
    println_(" ", 1);
  }
  // Reached through symtry_ alone; symtryq_ leaves the structure in the standard orientation.
  if (report && *nops > 1 && !rotIsIdentity(rot) && restoreApplies(rot, code, *order, *nops, ops)) {
    // The copy applies no translation, while the operations act through the origin, so xin has to
    // be centred already.
    std::memcpy(xout, xin, sizeof(double) * 3 * size_t(*n));
    Mat3 r, rt;
    std::memcpy(r.m, rot, sizeof r.m);
    rt = transpose(r);
    // Carries each operation back to the caller's frame as rot^T M rot. Operation 0 is the
    // identity, which this would not change.
    for (int k = 1; k < *nops; ++k) {
      Mat3 op;
      std::memcpy(op.m, ops + 9 * k, sizeof op.m);
      Mat3 back = mul(rt, op, r);
      std::memcpy(ops + 9 * k, back.m, sizeof back.m);
    }
    // xout now equals xin, so a caller that undoes the orientation with rot must find nothing to
    // undo.
    std::memcpy(rot, kIdentity.m, sizeof kIdentity.m);
  }
  return 0;
}

}  // namespace

void mult_(const double* a, const double* b, double* c) {
  // The product is built aside, so c may be the same array as a or b.
  double t[9];
  for (int col = 0; col < 3; ++col)
    for (int row = 0; row < 3; ++row)
      t[3 * col + row] = a[row] * b[3 * col] + a[3 + row] * b[3 * col + 1] + a[6 + row] * b[3 * col + 2];
  std::memcpy(c, t, sizeof t);
}

void sqmply_(const int* m, double* c, const double* a, const double* b) {
  // Unlike mult_, this writes c while still reading a and b, so c must not overlap either of them.
  const int k = *m;
  for (int col = 0; col < k; ++col)
    for (int row = 0; row < k; ++row) {
      double s = 0.0;
      for (int i = 0; i < k; ++i) s += a[size_t(i) * k + row] * b[size_t(col) * k + i];
      c[size_t(col) * k + row] = s;
    }
}

void dcopy_sf_(const int* k, const double* x, const int* incx, double* y, const int* incy) {
  if (*k <= 0) return;
  // With a negative increment the walk starts at the far end, as in BLAS: k = 4 and incx = -1
  // start at index (1 - 4) * -1 = 3 and go down to 0.
  long ix = *incx < 0 ? long(1 - *k) * *incx : 0;
  long iy = *incy < 0 ? long(1 - *k) * *incy : 0;
  for (int i = 0; i < *k; ++i, ix += *incx, iy += *incy) y[iy] = x[ix];
}

void chkatm_(int* nops, const double* m, const int* n, const int* kinds, const double* x, int* ieq, double* ops) {
  // Builds a new atom index on each call, whereas OpList builds one for its whole list. CSYMTHRSH
  // must already be set.
  addOperation(nops, m, *n, kinds, x, ieq, ops, AtomMatch(*n, kinds, x));
}

int chkop_(const int* nops, const int* n, const int* ieq) {
  if (*n < 1) return 0;
  if (*nops < 2) return 1;
  const int last = *nops - 1;
  // Compares the newest map with each earlier one and returns 0 on a full match, 1 when it is new.
  // With no atoms the answer is 0, with a single operation 1.
  for (int k = 0; k < last; ++k) {
    bool same = true;
    for (int a = 0; a < *n && same; ++a)
      same = ieq[size_t(kSymMapStride) * a + k] == ieq[size_t(kSymMapStride) * a + last];
    if (same) return 0;
  }
  return 1;
}

void tetra_(const int* n, const int* kinds, double* x, double* rot, int* nops, int* ieq, double* ops,
            const double* /*tol*/) {
  // thetaT is the tetrahedral angle, about 109.47 degrees, and phi about 35.26 degrees, half of
  // what is left to 180.
  const double thetaT = 2 * std::asin(std::sqrt(2.0 / 3.0));
  const double phi = (M_PI - thetaT) / 2;
  const Mat3 c3 = rotation(2 * M_PI / 3, kEz), c3m = rotation(-2 * M_PI / 3, kEz);
  struct Member {
    Mat3 m;
    bool dropIfRepeated;
  };
  // The operations of one C3 axis on z: two turns and the three mirrors through it. Each mirror of
  // T_d contains two C3 axes and so turns up in two frames, which is why mirrors may be dropped as
  // repeats.
  const Member b3[5] = {{c3, false}, {c3m, false}, {kSigmaXZ, true},
                        {mul(c3, kSigmaXZ, c3m), true}, {mul(c3m, kSigmaXZ, c3), true}};
  const Member b2[3] = {{rotation(M_PI, kEx), false},
                        {mul(rotation(M_PI / 2, kEx), kSigmaYZ), false},
                        {mul(rotation(-M_PI / 2, kEx), kSigmaYZ), false}};
  const Mat3 tilt = rotation(thetaT - M_PI, kEy), untilt = rotation(M_PI - thetaT, kEy);
  const Mat3 half = rotation(-phi, kEy), unhalf = rotation(phi, kEy);
  struct Frame {
    const Member* set;
    int count;
    Mat3 u, o;
  };
  // Four C3 frames and three C2 frames, where o undoes u. They yield 4 * 2 turns, 6 distinct
  // mirrors and 3 * 3 operations of the C2 axes: 23, or 24 with the identity.
  const Frame frames[7] = {
      {b3, 5, kIdentity, kIdentity},
      {b3, 5, untilt, tilt},
      {b3, 5, mul(c3m, untilt), mul(tilt, c3)},
      {b3, 5, mul(c3, untilt), mul(tilt, c3m)},
      {b2, 3, unhalf, half},
      {b2, 3, mul(c3m, unhalf), mul(half, c3)},
      {b2, 3, mul(c3, unhalf), mul(half, c3m)},
  };
  // The list assumes one of the two ways a tetrahedral body can stand on a
  // C3 axis with a mirror in the xz plane; the other way is its mirror
  // image in xy or yz. The frame is fixed by trying the flips of z, of x
  // and of both, keeping the first whose list carries every atom.
  const int start = *nops;
  OpList list{nops, n, kinds, x, ieq, ops};
  // Negates one coordinate of all atoms and the matching row of rot, so rot still leads from the
  // input to x. A single flip also reverses the sign of rot's determinant.
  auto flip = [&](int axis) {
    for (int b = 0; b < *n; ++b) x[3 * b + axis] = -x[3 * b + axis];
    for (int c = 0; c < 3; ++c) rot[3 * c + axis] = -rot[3 * c + axis];
  };
  // Goes back to the length on entry, so a new attempt overwrites the last one but keeps the
  // identity placed by eqatm_.
  auto build = [&] {
    *nops = start;
    for (const Frame& f : frames)
      for (int i = 0; i < f.count; ++i) {
        Mat3 op = mul(f.u, f.set[i].m, f.o);
        if (f.set[i].dropIfRepeated) list.addUnlessRepeated(op);
        else list.add(op);
      }
  };
  static const int kFlips[4][2] = {{-1, -1}, {2, -1}, {0, -1}, {0, 2}};
  for (int variant = 0; variant < 4; ++variant) {
    for (int axis : kFlips[variant])
      if (axis >= 0) flip(axis);
    build();
    bool complete = true;
    for (int a = 0; a < *n && complete; ++a)
      for (int k = start; k < *nops && complete; ++k) complete = ieq[size_t(kSymMapStride) * a + k] != 0;
    if (complete) return;
    // A flip is its own inverse, so repeating it restores x and rot before the next variant. On
    // success the return above leaves the flips in place.
    for (int axis : kFlips[variant])
      if (axis >= 0) flip(axis);
  }
  // No frame fits: the first one's list, for the removal step to prune.
  build();
}

void eqatm_(const char* code, const int* order, const int* n, const int* kinds, double* x, double* rot,
            int* nops, int* ieq, double* ops, const double* tol) {
  // Must come before the first add, which matches atoms with this shared value. It stays set after
  // the return.
  CSYMTHRSH = *tol;
  *nops = 0;
  OpList list{nops, n, kinds, x, ieq, ops};
  list.add(kIdentity);
  // Written directly rather than taken from the search, so each atom is its own image even if
  // another lies within the tolerance.
  for (int a = 0; a < *n; ++a) ieq[size_t(kSymMapStride) * a] = a + 1;
  const int N = *order;
  const bool cnOrDn = std::strncmp(code, "CN", 2) == 0 || std::strncmp(code, "DN", 2) == 0;
  if (codeIs(code, "CS ")) csList(list);
  if (codeIs(code, "CI ")) list.add(kInversion);
  // The prefix test also admits CNV, CNH, DNH and DND, which all contain these turns. N = 1 adds
  // none.
  if (cnOrDn || codeIs(code, "S2N"))
    for (int k = 1; k <= N - 1; ++k) list.add(rotation(k * 2 * M_PI / N, kEz));
  if (std::strncmp(code, "DN", 2) == 0)
    for (int k = 1; k <= N; ++k) {
      double u[3] = {std::cos(k * M_PI / N), std::sin(k * M_PI / N), 0};
      list.add(rotation(M_PI, u));
    }
  if (codeIs(code, "CNV") || codeIs(code, "DNH"))
    for (int k = 1; k <= N; ++k) {
      double theta = k * M_PI / N;
      list.add(mul(rotation(theta, kEz), kSigmaXZ, rotation(-theta, kEz)));
    }
  if (codeIs(code, "CNH") || codeIs(code, "DNH")) {
    // The mirror times each turn completes the group: C_Nh gets 2N operations in all and D_Nh 4N.
    // For even N the half turn times the mirror is the inversion.
    list.add(kSigmaXY);
    for (int k = 1; k <= N - 1; ++k) list.add(mul(kSigmaXY, rotation(k * 2 * M_PI / N, kEz)));
  }
  if (codeIs(code, "DND")) {
    // The mirrors must fall midway between the C2 axes. For N = 3 the yz plane, at 90 degrees,
    // already lies between the axes at 60 and 120. For N = 2 the axes lie on x and y, so the
    // mirrors start 45 degrees further on.
    const double theta0 = N % 2 == 1 ? 0.0 : M_PI / (2 * N);
    for (int k = 1; k <= N; ++k) {
      double theta = theta0 + (k - 1) * M_PI / N;
      list.add(mul(rotation(theta, kEz), kSigmaYZ, rotation(-theta, kEz)));
    }
  }
  // Odd multiples of 180/N degrees combined with the xy mirror: for N = 2 these are 90 and 270,
  // the two S4 operations.
  if (codeIs(code, "DND") || codeIs(code, "S2N"))
    for (int k = 1; k <= N; ++k) list.addUnlessRepeated(mul(kSigmaXY, rotation((2 * k - 1) * M_PI / N, kEz)));
  // A linear group is infinite, so a few representatives stand for it here and in DIH; *nops is
  // not its order.
  if (codeIs(code, "CIV")) {
    list.add(rotation(0.0, kEz));
    list.add(rotation(M_PI / 2, kEz));
    list.add(kSigmaYZ);
    list.add(kSigmaXZ);
  }
  if (codeIs(code, "DIH")) {
    list.add(kSigmaYZ);
    list.add(kInversion);
    list.add(kSigmaXY);
  }
  // tetra_ may flip axes, so x and rot can differ after this call.
  if (codeIs(code, "TD ")) tetra_(n, kinds, x, rot, nops, ieq, ops, tol);
  if (codeIs(code, "TH ")) thList(list);
  if (codeIs(code, "IH ")) icosahedralList(list);
  if (code[0] == 'O') octahedralList(list, code[1] == 'H');
}

void chkaxs_(const int* n, const int* nops, const int* kinds, double* x, double* rot, double* ops,
             const double* tol) {
  const double t = *tol;
  static const Mat3 kQz = {{0, -1, 0, 1, 0, 0, 0, 0, 1}};  // (x,y,z) -> (y,-x,z)
  static const Mat3 kQx = {{1, 0, 0, 0, 0, -1, 0, 1, 0}};  // (x,y,z) -> (x,z,-y)
  static const Mat3 kQy = {{0, 0, 1, 0, 1, 0, -1, 0, 0}};  // (x,y,z) -> (-z,y,x)
  static const Mat3 kFlipXY = {{-1, 0, 0, 0, -1, 0, 0, 0, 1}};
  // One pass either reorders the axes or settles the direction of x, so the second pass can do the
  // latter after the former.
  for (int round = 0; round < 2; ++round) {
    int nx = 0, ny = 0, nz = 0;
    double wPlus = 0, wMinus = 0;
    for (int a = 0; a < *n; ++a) {
      if (kinds[a] <= 1) continue;
      const double* p = x + 3 * a;
      // Counts atoms lying in the plane where this coordinate is zero, leaving out those of kind 1
      // or less.
      nx += std::fabs(p[0]) < t;
      ny += std::fabs(p[1]) < t;
      nz += std::fabs(p[2]) < t;
      if (std::fabs(p[1]) < t && std::fabs(p[0]) > t) {
        // An atom of kind 8 at (1, 0, 1) adds 64 to the positive side, but just 8 if its z is
        // zero.
        double w = std::fabs(p[2]) >= t ? double(kinds[a]) * kinds[a] : double(kinds[a]);
        (p[0] > 0 ? wPlus : wMinus) += w;
      }
    }
    // The three exchanges sort the counts to ny >= nx >= nz, so the xz plane holds the most
    // counted atoms. Each is a proper quarter turn multiplied on from the left. They can move the
    // group's main axis away from z.
    Mat3 T = kIdentity;
    bool moved = false;
    if (nx > ny) {
      T = mul(kQz, T);
      std::swap(nx, ny);
      moved = true;
    }
    if (nz > ny) {
      T = mul(kQx, T);
      std::swap(nz, ny);
      moved = true;
    }
    if (nz > nx) {
      T = mul(kQy, T);
      std::swap(nz, nx);
      moved = true;
    }
    // A half turn about z puts the heavier side on negative x. Equal weights change nothing, so
    // the second pass does not turn it back.
    if (!moved && wMinus < wPlus) {
      T = kFlipXY;
      moved = true;
    }
    if (!moved) continue;
    for (int a = 0; a < *n; ++a) {
      double y[3];
      for (int r = 0; r < 3; ++r) y[r] = T.at(r, 0) * x[3 * a] + T.at(r, 1) * x[3 * a + 1] + T.at(r, 2) * x[3 * a + 2];
      std::memcpy(x + 3 * a, y, sizeof y);
    }
    Mat3 r;
    std::memcpy(r.m, rot, sizeof r.m);
    // Coordinates, rot and operations must all take the same T: x becomes T x, rot becomes T rot
    // and M becomes T M T^T. Leaving one out would break the atom maps or the way back to the
    // input.
    r = mul(T, r);
    std::memcpy(rot, r.m, sizeof r.m);
    Mat3 tt = transpose(T);
    for (int k = 0; k < *nops; ++k) {
      Mat3 op;
      std::memcpy(op.m, ops + 9 * k, sizeof op.m);
      op = mul(T, op, tt);
      std::memcpy(ops + 9 * k, op.m, sizeof op.m);
    }
  }
}

void rm2vec_(const double* m, double* axis, double* angle, double* scale) {
  auto M = [&](int r, int c) { return m[3 * (c - 1) + (r - 1)]; };
  *scale = std::sqrt(M(1, 1) * M(1, 1) + M(1, 2) * M(1, 2) + M(1, 3) * M(1, 3));
  const double s = *scale;
  // The scale, taken from the first row's length, must not be zero. The trace of a rotation is 1 +
  // 2 cos(theta); a quarter turn has trace 1 and gives c = 0.
  double c = ((M(1, 1) + M(2, 2) + M(3, 3)) / s - 1) / 2;
  double theta;
  // Rounding can push c just past 1 or -1, where acos returns NaN, so values that close are set to
  // 0 or pi.
  if (c * c > 0.9999999999) theta = c > 0 ? 0.0 : M_PI;
  else theta = std::acos(c);
  // The axis of a vanishing turn is undefined, so z is reported with angle 0.
  if (theta < 1e-4) {
    axis[0] = axis[1] = 0.0;
    axis[2] = 1.0;
    *angle = 0.0;
    return;
  }
  *angle = theta;
  const double ct = std::cos(theta), st = std::sin(theta);
  if (theta > M_PI - 0.1) {
    double mag[3];
    // Near a half turn sin(theta) is too small to divide by. The diagonal still gives the axis,
    // since M(i,i)/s = ct + (1 - ct) a_i^2, but without signs.
    for (int i = 0; i < 3; ++i) mag[i] = std::sqrt(std::fabs(M(i + 1, i + 1) / s - ct) / (1 - ct));
    double best = HUGE_VAL;
    // Each bit of signs sets the sign of one component. The eight choices are compared with the
    // off-diagonal entries and the best fit is kept.
    for (int signs = 0; signs < 8; ++signs) {
      double a[3];
      for (int i = 0; i < 3; ++i) a[i] = (signs >> i & 1) ? -mag[i] : mag[i];
      double cross[3][3] = {{0, -a[2], a[1]}, {a[2], 0, -a[0]}, {-a[1], a[0], 0}};
      double misfit = 0;
      for (int r = 0; r < 3; ++r)
        for (int col = 0; col < 3; ++col) {
          if (r == col) continue;
          double rr = (1 - ct) * a[r] * a[col] + st * cross[r][col];
          double d = M(r + 1, col + 1) / s - rr;
          misfit += d * d;
        }
      if (misfit < best) {
        best = misfit;
        std::memcpy(axis, a, sizeof a);
      }
    }
    return;
  }
  // theta lies between 1e-4 and pi - 0.1 here, so st is not zero.
  const double f = 2 * s * st;
  axis[0] = (M(2, 3) - M(3, 2)) / f;
  axis[1] = (M(3, 1) - M(1, 3)) / f;
  axis[2] = (M(1, 2) - M(2, 1)) / f;
}

int symtry_(const int* n, const int* kinds, const double* xin, char* code, int* order, double* xout,
             double* rot, int* nops, int* ieq, double* ops, const double* tol, const int* doSym,
             const int* doSym2, int /*codeLength*/) {
  return symtryCommon(n, kinds, xin, code, order, xout, rot, nops, ieq, ops, tol, doSym, doSym2, true);
}

int symtryq_(const int* n, const int* kinds, const double* xin, char* code, int* order, double* xout,
              double* rot, int* nops, int* ieq, double* ops, const double* tol, const int* doSym,
              const int* doSym2, int /*codeLength*/) {
  // The false flag suppresses the messages and also the return to the caller's orientation, so the
  // matrices always belong to the standard frame.
  return symtryCommon(n, kinds, xin, code, order, xout, rot, nops, ieq, ops, tol, doSym, doSym2, false);
}
