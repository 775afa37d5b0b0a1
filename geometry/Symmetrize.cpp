// Exact symmetrisation under a group's operations, and the search for a
// larger group that a structure nearly has.
#include "geometry/PointGroup.h"

#include "geometry/BestRotation.h"
#include "kx/KXOutput.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

namespace {

int imageOf(const int* ieq, int atom1, int op0) { return ieq[size_t(kSymMapStride) * size_t(atom1 - 1) + size_t(op0)]; }

// y = M^T x, the rule by which operations act on positions.
void applyOperation(const double* m, const double* x, double* y) {
  for (int j = 0; j < 3; ++j) y[j] = m[3 * j] * x[0] + m[3 * j + 1] * x[1] + m[3 * j + 2] * x[2];
}

// Lists the orbit of an atom: the atom, then its images in operation order,
// each once. Returns the length.
int orbitOf(int atom, int nops, const int* ieq, int* list) {
  int length = 0;
  list[length++] = atom;
  for (int k = 0; k < nops; ++k) {
    int b = imageOf(ieq, atom, k);
    if (b < 1) continue;
    bool seen = false;
    for (int i = 0; i < length && !seen; ++i) seen = list[i] == b;
    if (!seen) list[length++] = b;
  }
  return length;
}

// M := R^T M R (3 x 3, column-major).
void toInputFrame(const double* rot, double* m) {
  double rt[9], t[9];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) rt[3 * c + r] = rot[3 * r + c];
  mult_(rt, m, t);
  mult_(t, rot, m);
}

bool codeIs(const char* code, const char* name) { return std::strncmp(code, name, 3) == 0; }

// True when every operation's atom map is one-to-one (work: n ints).
bool mapsArePermutations(int n, int nops, const int* ieq, int* work) {
  for (int k = 0; k < nops; ++k) {
    std::memset(work, 0, sizeof(int) * size_t(n));
    for (int a = 1; a <= n; ++a) {
      int b = imageOf(ieq, a, k);
      if (b < 1 || b > n || work[b - 1]++) return false;
    }
  }
  return true;
}

// The mean over the group of the operations' inverses applied to an atom's
// images, x_a = (1/|G|) sum_k M_k x_ieq(k,a): the structure with the group
// (in this frame) closest to x in the least-squares sense.
void averageOverGroup(int n, int nops, const int* ieq, const double* ops, const double* x, double* out) {
  for (int a = 0; a < n; ++a) {
    double s[3] = {0, 0, 0};
    for (int k = 0; k < nops; ++k) {
      const double* m = ops + 9 * k;
      const double* p = x + 3 * (imageOf(ieq, a + 1, k) - 1);
      for (int r = 0; r < 3; ++r) s[r] += m[r] * p[0] + m[3 + r] * p[1] + m[6 + r] * p[2];
    }
    for (int r = 0; r < 3; ++r) out[3 * a + r] = s[r] / nops;
  }
}

// Projects x (centred, in the frame of the operations) onto the structures
// with the group, least squares over the structure and the frame: the
// group's elements may stand turned by a rotation R. Alternates the mean
// over the group of R^T x (the best structure for R) with the R that best
// turns that structure onto x (closed form), each step lowering the sum of
// squared moves, until it no longer falls. On return x holds the exactly
// symmetric structure in the operations' frame and r the rotation R (x
// then stands for R x in the input). The result does not depend on how a
// structure got near the group: one projection, not a chain of steps
// through subgroups whose frames each took the noise of their step. Needs
// maps that permute the atoms (false, x untouched, otherwise).
bool projectOntoGroup(int n, int nops, const int* ieq, const double* ops, double* x, double* r, int* work) {
  static const double kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  std::memcpy(r, kIdentity, sizeof kIdentity);
  if (nops < 2 || !mapsArePermutations(n, nops, ieq, work)) return false;
  const size_t size = 3 * size_t(n);
  std::unique_ptr<double[]> data(new (std::nothrow) double[3 * size]);
  if (!data) return false;
  double* turned = data.get() + size;  // R^T x
  double* mean = turned + size;        // its mean over the group
  std::memcpy(data.get(), x, sizeof(double) * size);
  std::memcpy(turned, x, sizeof(double) * size);
  double previous = HUGE_VAL;
  for (int step = 0; step < 100; ++step) {
    averageOverGroup(n, nops, ieq, ops, turned, mean);
    double next[9], residual = 0.0;
    bestRotation(n, mean, data.get(), nullptr, next);
    for (int a = 0; a < n; ++a) {
      double y[3];
      for (int i = 0; i < 3; ++i)
        y[i] = next[i] * mean[3 * a] + next[3 + i] * mean[3 * a + 1] + next[6 + i] * mean[3 * a + 2];
      for (int i = 0; i < 3; ++i) residual += (y[i] - data[3 * a + i]) * (y[i] - data[3 * a + i]);
    }
    if (!(residual < previous * (1.0 - 1e-12))) break;  // no longer falling: keep the last r
    previous = residual;
    std::memcpy(r, next, sizeof next);
    for (int a = 0; a < n; ++a) applyOperation(r, data.get() + 3 * a, turned + 3 * a);  // R^T x
  }
  averageOverGroup(n, nops, ieq, ops, turned, x);
  return true;
}

// Largest move of an atom that symmetrising to a larger group may make
// (angstrom). Without it, the growing tolerance of the search ends in groups
// the structure does not have (water made linear), and a second search from
// the symmetrised structure would move it again.
constexpr double kLargestSymmetrisingMove = 0.1;

// The symmetrised structure xs lies within the tolerance t of the input x:
// every atom matches its old place as in the element tests, and none moves
// more than kLargestSymmetrisingMove.
bool closeToInput(int n, const double* x, const double* xs, double t) {
  for (int a = 0; a < n; ++a) {
    double d2 = 0.0, r = 0.0, rs = 0.0;
    for (int c = 0; c < 3; ++c) {
      const double u = x[3 * a + c], v = xs[3 * a + c];
      d2 += (u - v) * (u - v);
      r += u * u;
      rs += v * v;
    }
    const double reach = std::fmin(0.5 * t * (std::sqrt(r) + std::sqrt(rs) + 1.0), kLargestSymmetrisingMove);
    if (d2 > reach * reach) return false;
  }
  return true;
}

// The exact group of the symmetrised structure xs, found at a tight
// tolerance, becomes the result: it contains the group it was symmetrised
// to (a structure made S4 may have become D2d exactly), and so a search from
// xs finds it again and moves nothing. False when the tight group is
// smaller, when its maps do not permute the atoms, or when its symmetrised
// structure leaves the tolerance of the input x.
bool adoptExactGroup(int n, const int* kinds, const double* x, double* xs, char* code, int* order, int* nops,
                     int* nuniq, int* ndof, int* ieq, int* uniq, int* work, int* scratch, double t) {
  std::unique_ptr<double[]> out(new (std::nothrow) double[3 * size_t(n)]);
  std::unique_ptr<double[]> ops(new (std::nothrow) double[9 * size_t(kMaxSymOps)]);
  if (!out || !ops) return false;
  const double tight = 1e-6;
  const int one = 1;
  char found[kPointGroupLabelSize] = "C1 ";
  int foundOrder = 1, foundOps = 0, foundUniq = 0, foundDof = 0;
  double rot[9];
  const double saved = CSYMTHRSH;
  symtryq_(&n, kinds, xs, found, &foundOrder, out.get(), rot, &foundOps, ieq, ops.get(), &tight, &one, &one);
  bool ok = foundOps >= *nops && mapsArePermutations(n, foundOps, ieq, work);
  if (ok) {
    fixcoords_(&n, out.get(), rot, &foundOps, ops.get(), found, &foundOrder, &foundUniq, &foundDof, &tight, ieq, uniq,
               work, scratch);
    ok = closeToInput(n, x, out.get(), t);
  }
  CSYMTHRSH = saved;
  if (!ok) return false;
  std::memcpy(xs, out.get(), sizeof(double) * 3 * size_t(n));
  std::memcpy(code, found, 3);
  *order = foundOrder;
  *nops = foundOps;
  *nuniq = foundUniq;
  *ndof = foundDof;
  return true;
}

}  // namespace

void forcesym_(const int* n, const int* nuniq, const int* uniq, const int* nops, const int* ieq,
               const double* ops, double* x) {
  std::unique_ptr<int[]> list(new int[size_t(*n > 0 ? *n : 1)]);
  for (int d = 0; d < *nuniq; ++d) {
    const int base = uniq[d];
    int length = 0;
    list[length++] = base;
    for (int k = 0; k < *nops; ++k) {
      int b = imageOf(ieq, base, k);
      if (b < 1) continue;
      bool seen = false;
      for (int i = 0; i < length && !seen; ++i) seen = list[i] == b;
      if (seen) continue;
      list[length++] = b;
      applyOperation(ops + 9 * k, x + 3 * (base - 1), x + 3 * (b - 1));
    }
  }
}

void tidysym_(const int* n, const int* nuniq, int* uniq, const int* nops, const int* ieq, const double* ops,
              int* work, double* x, const double* tol) {
  const int atoms = *n;
  const double t = *tol;
  for (int i = 0; i < 3 * atoms; ++i)
    if (std::fabs(x[i]) < 0.5 * t) x[i] = 0.0;
  if (*nuniq == atoms || *nuniq == 0) return;

  // Coordinates of equal magnitude take the earliest one's magnitude exactly.
  const double close = double(0.005f) * t;
  for (int i = 0; i < 3 * atoms; ++i) {
    if (x[i] == 0.0) continue;
    const double h = std::fabs(x[i]);
    for (int j = 3 * (i / 3); j < 3 * atoms; ++j)
      if (std::fabs(std::fabs(x[j]) - h) < close) x[j] = x[j] < 0 ? -h : h;
  }
  // Each orbit is rebuilt from the member with the most zero coordinates.
  for (int d = 0; d < *nuniq; ++d) {
    int length = orbitOf(uniq[d], *nops, ieq, work);
    int bestZeros = 0;
    for (int i = 0; i < length; ++i) {
      const double* p = x + 3 * (work[i] - 1);
      int zeros = (p[0] == 0.0) + (p[1] == 0.0) + (p[2] == 0.0);
      if (zeros > bestZeros) {
        bestZeros = zeros;
        uniq[d] = work[i];
      }
    }
  }
  forcesym_(n, nuniq, uniq, nops, ieq, ops, x);
}

void fixcoords_(const int* n, double* x, const double* rot, const int* nops, double* ops, const char* code,
                const int* order, int* nuniq, int* ndof, const double* tol, const int* ieq, int* uniq,
                int* work, int* scratch, int /*codeLength*/) {
  int ierr = 0;
  mmnumdof_(n, nops, code, order, ndof, nuniq, uniq, ieq, scratch, &ierr);
  // The least-squares projection first puts atoms on their symmetry
  // elements, which rebuilding each orbit from one atom does not: a base
  // atom slightly off its mirror would leave the result only approximately
  // symmetric. Its frame rotation r turns the orientation: the input frame
  // is reached by (r^T ROT)^T.
  double r[9], back[9];
  projectOntoGroup(*n, *nops, ieq, ops, x, r, work);
  tidysym_(n, nuniq, uniq, nops, ieq, ops, work, x, tol);
  double rt[9];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) rt[3 * j + i] = r[3 * i + j];
  mult_(rt, rot, back);  // r^T ROT
  for (int k = 0; k < *nops; ++k) toInputFrame(back, ops + 9 * k);
  for (int a = 0; a < *n; ++a) {
    double y[3];
    applyOperation(back, x + 3 * a, y);  // (r^T ROT)^T x undoes the orientation
    std::memcpy(x + 3 * a, y, sizeof y);
  }
}

// How large a group is, for the search for a larger one: its number of
// operations; a linear group outranks every finite one (its list holds only
// a few of its operations), and D-inf-h outranks C-inf-v.
int groupSize(const char* code, int nops) {
  if (codeIs(code, "DIH")) return 2 * kMaxSymOps + 2;
  if (codeIs(code, "CIV")) return 2 * kMaxSymOps + 1;
  return nops;
}

int symsearchf_(const int* n, const int* kinds, const double* xin, double* xs1, char* code1, int* order1,
                int* nops1, int* nuniq1, int* ndof1, double* xs2, char* code2, int* order2, int* nops2,
                int* nuniq2, int* ndof2, int* ieq, int* uniq, int* work, int* scratch, const double* tol0,
                const double* tolmax, int /*code1Length*/, int /*code2Length*/) {
  double ops[9 * kMaxSymOps], rot[9];
  const int one = 1;
  double t = *tol0;
  symtry_(n, kinds, xin, code1, order1, xs1, rot, nops1, ieq, ops, &t, &one, &one);
  fixcoords_(n, xs1, rot, nops1, ops, code1, order1, nuniq1, ndof1, &t, ieq, uniq, work, scratch);

  *nops2 = 0;
  // No finite point group contains I_h or O_h, and making such a structure
  // linear moves atoms far beyond what symmetrising may: nothing to look
  // for (and the loose steps are the costly ones for these large groups).
  if (codeIs(code1, "IH ") || codeIs(code1, "OH ")) return 0;
  std::unique_ptr<double[]> trial(new (std::nothrow) double[3 * size_t(*n)]);
  if (!trial) return 0;
  // Every tolerance step offers a group; the largest that is real is the
  // answer, and the input is projected onto it once. Taking the first
  // offer that differed from the strict group (as "more unique atoms
  // fixed" or "fewer degrees of freedom" also count) made the caller climb
  // through subgroups of equal order (ferrocene Cs -> C2, C60 C3v -> D3)
  // and spend its calls, each step adding the noise of its own frame.
  // Beyond t = 4 x the largest move, every atom's match reaches twice that
  // move: any group that could be accepted was offered at a smaller step,
  // and the loose steps, where nearly everything passes, are the costly
  // ones.
  const double growth = double(1.05f), limit = std::fmin(*tolmax, 4.0 * kLargestSymmetrisingMove);
  int best = groupSize(code1, *nops1);
  for (t = *tol0 * growth; t <= limit; t *= growth) {
    char code[kPointGroupLabelSize] = "C1 ";
    int order = 1, nops = 0, nuniq = 0, ndof = 0;
    symtryq_(n, kinds, xin, code, &order, trial.get(), rot, &nops, ieq, ops, &t, &one, &one);
    if (groupSize(code, nops) <= best) continue;
    // Every operation of a real symmetry permutes the atoms. At loose
    // tolerances the element tests also accept maps that send several atoms
    // onto one (a "D20h" benzene); such a group is passed over. The group
    // must also be real: the symmetrised structure stays within the
    // tolerance of the input and has the group at a tight tolerance, so
    // that a search from it finds the same group and moves nothing.
    if (!mapsArePermutations(*n, nops, ieq, work)) continue;
    fixcoords_(n, trial.get(), rot, &nops, ops, code, &order, &nuniq, &ndof, &t, ieq, uniq, work, scratch);
    if (!closeToInput(*n, xin, trial.get(), t) ||
        !adoptExactGroup(*n, kinds, xin, trial.get(), code, &order, &nops, &nuniq, &ndof, ieq, uniq, work, scratch, t) ||
        groupSize(code, nops) <= best)
      continue;
    best = groupSize(code, nops);
    std::memcpy(xs2, trial.get(), sizeof(double) * 3 * size_t(*n));
    std::memcpy(code2, code, 3);
    *order2 = order;
    *nops2 = nops;
    *nuniq2 = nuniq;
    *ndof2 = ndof;
    if (codeIs(code, "IH ") || codeIs(code, "DIH")) break;  // nothing larger
  }
  return *nops2 > 0 ? 1 : 0;
}

int symsearch_(int n, const int* kinds, const double* xin, char* code1, int* nops1, int* nuniq1, int* ndof1,
               double* xs2, char* code2, int* nops2, int* nuniq2, int* ndof2, double* dev1, double* dev2) {
  code2[3] = '\0';
  *nops2 = 0;
  for (size_t i = 0; i < 3 * size_t(n > 0 ? n : 0); ++i) {
    if (std::isfinite(xin[i])) continue;
    println_(" Symmetry: a coordinate is not a finite number; no point group.", 63);
    code1[0] = code2[0] = '\0';
    *nops1 = 0;
    return kSymmetryBadInput;
  }
  std::memcpy(code1, "C1 ", 4);
  *nops1 = 1;
  *nuniq1 = n > 0 ? n : 0;
  *ndof1 = n <= 2 ? 0 : 3 * n - 6;
  if (n <= 1) return 0;

  const size_t atoms = size_t(n);
  std::unique_ptr<double[]> xs1(new (std::nothrow) double[3 * atoms]);
  std::unique_ptr<double[]> centred(new (std::nothrow) double[3 * atoms]);
  std::unique_ptr<int[]> scratch(new (std::nothrow) int[atoms * atoms]);
  std::unique_ptr<int[]> ieq(new (std::nothrow) int[size_t(kSymMapStride) * atoms]);
  std::unique_ptr<int[]> uniq(new (std::nothrow) int[atoms]);
  std::unique_ptr<int[]> work(new (std::nothrow) int[atoms]);
  if (!xs1 || !centred || !scratch || !ieq || !uniq || !work) return 0;

  // Operations act through the origin: search on the centred structure, so
  // that a restored orientation is centred too.
  std::memcpy(centred.get(), xin, sizeof(double) * 3 * atoms);
  double centre[3];
  center_(&n, kinds, centred.get(), centre);

  int order1 = 1, order2 = 1;
  const double tol0 = 1e-4, tolmax = 1.0;
  symsearchf_(&n, kinds, centred.get(), xs1.get(), code1, &order1, nops1, nuniq1, ndof1, xs2, code2, &order2,
              nops2, nuniq2, ndof2, ieq.get(), uniq.get(), work.get(), scratch.get(), &tol0, &tolmax);
  prettygroup_(code1, order1);
  if (*nops2 < 1) return 0;
  prettygroup_(code2, order2);
  // Average (root mean square) and largest displacement between the strict
  // and the approximate symmetrised structures.
  double sum = 0.0, largest = 0.0;
  for (size_t i = 0; i < atoms; ++i) {
    double d2 = 0.0;
    for (int c = 0; c < 3; ++c) {
      double d = xs2[3 * i + c] - xs1[3 * i + c];
      d2 += d * d;
    }
    sum += d2;
    largest = std::fmax(largest, std::sqrt(d2));
  }
  *dev1 = std::sqrt(sum / n);
  *dev2 = largest;
  return 1;
}

int prettygroup_(char* code, int order) {
  code[3] = '\0';
  if (codeIs(code, "S2N")) {
    std::memcpy(code, "SN ", 3);
    order *= 2;
  }
  // Numbered codes: the order replaces the N; the suffix letter follows the
  // digits ("C2v", "D20h", "S10").
  static const char* const kNumbered[] = {"CN ", "DN ", "CNV", "DNH", "CNH", "DND", "SN "};
  for (const char* c : kNumbered) {
    if (!codeIs(code, c) || order < 0 || order > 99) continue;
    const char suffix = char(std::tolower(static_cast<unsigned char>(code[2])));
    char label[kPointGroupLabelSize] = {code[0], 0, 0, 0, 0, 0};
    int length = 1;
    if (order >= 10) label[length++] = char('0' + order / 10);
    label[length++] = char('0' + order % 10);
    if (suffix != ' ' || length < 3) label[length++] = suffix;
    std::memcpy(code, label, size_t(length));
    code[length] = '\0';
    return 0;
  }
  static const char* const kLowerSecond[] = {"CS ", "CI ", "TD ", "OH ", "IH ", "KH ", "CIV", "DIH"};
  for (const char* c : kLowerSecond)
    if (codeIs(code, c)) code[1] = char(std::tolower(static_cast<unsigned char>(code[1])));
  code[2] = char(std::tolower(static_cast<unsigned char>(code[2])));
  return 0;
}
