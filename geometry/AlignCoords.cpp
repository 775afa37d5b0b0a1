// Anchored alignment search: orient both point sets on anchor triples, fit
// each with doSuperR and keep the best, remembering which points each fit
// placed (status patterns) so that triples that cannot place anything new
// are skipped.
#include "geometry/AlignCoords.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "geometry/Matrix4.h"
#include "geometry/Superpose.h"
#include "kx/KXOutput.h"
#include "kx/KXRuntime.h"

std::atomic<int> gAlignCoordsCalls{0};
// When set, the pattern store counts as not allocated, which lets a caller reach the return value
// 3 without exhausting memory.
bool gAlignCoordsFailAllocation = false;

// Draws one character per point, x for status 0 and a blank otherwise, so statuses 0 0 1 0 print
// as {xx x}.
void printResults(int i, int j, int k, int n, const char* status, const SuperposeResult* result) {
  KX_printf("       ... %2d %2d %2d {", i, j, k);
  for (int p = 0; p < n; ++p) KX_printf("%s", status[p] == 0 ? "x" : " ");
  KX_printf("}   %13.5f", result->score);
  KX_printf("\n");
}

namespace {

// The state of one call: the two point sets, the fit records and the
// stored status patterns.
struct AnchorSearch {
  int n;
  // True only if the caller asked for it and mode is not 0; the matrix must then undo the
  // reference orientation as well.
  int orientRef;
  const double* ref;
  double* refWork;
  double* mov;
  const double* movSave;
  SuperposeData data;
  SuperposeResult refResult;  // reference orientation (tran1/rot1)
  SuperposeResult movResult;  // moving orientation and fit
  int verbosity;
  int fitVerbosity;
};

void copyXyz(double* dst, const double* src, int n) { std::memcpy(dst, src, sizeof(double) * 3 * static_cast<size_t>(n)); }

// Orients both sets on anchors (i, j, k) from the given coordinates.
void orientOn(AnchorSearch* s, int i, int j, int k) {
  // orientMol works in place, so each triple starts again from the saved coordinates; otherwise
  // the orientations would pile up and tran1 would no longer relate to the caller's points.
  copyXyz(s->mov, s->movSave, s->n);
  s->movResult = SuperposeResult{};
  orientMol(s->mov, s->n, i, j, k, s->movResult.tran1);
  s->refResult = SuperposeResult{};
  if (s->orientRef) {
    copyXyz(s->refWork, s->ref, s->n);
    orientMol(s->refWork, s->n, i, j, k, s->refResult.tran1);
  }
}

void fitOn(AnchorSearch* s, int i, int j, int k) {
  orientOn(s, i, j, k);
  // The data record points at the same buffers that orientOn has just rewritten, so doSuperR needs
  // no new pointers.
  doSuperR(&s->data, &s->movResult, s->fitVerbosity);
  if (s->verbosity > 0) printResults(i, j, k, s->n, s->data.status, &s->movResult);
}

int countWithin(const char* status, int n) {
  int k = 0;
  for (int p = 0; p < n; ++p) k += status[p] == 0;
  return k;
}

// Counts points that are both within tolerance and flagged with exactly 1. A null flag list counts
// as 0.
int countMustWithin(const char* status, const int* mustFit, int n) {
  if (mustFit == nullptr) return 0;
  int m = 0;
  for (int p = 0; p < n; ++p) m += status[p] == 0 && mustFit[p] == 1;
  return m;
}

bool allWithin(const char* status, int n) { return countWithin(status, n) == n; }

}  // namespace

// Mode 0 only orients, modes 1 and 2 fit once on points 0, 1, 2, and higher modes may go on to
// search other triples. The caller supplies the work arrays: 3 * n doubles each for movSave and
// refWork, n bytes for status. At least three points are needed for the first anchors. Returns 0,
// -1 when the must-fit demand of mode 4 or 5 is missed, or 3 when the pattern store cannot be
// allocated.
int alignCoordsC(int n, int mode, int c, int orientRef, const double* ref, double* mov, const double* radius,
                 const double* weight, const int* mustFit, double* movSave, double* refWork, char* status,
                 double* bestScore, double* otherScore, double* matrix, int* within, int verbosity) {
  const int call = ++gAlignCoordsCalls;
  const double started = elaptime_();

  AnchorSearch s;
  s.n = n;
  s.orientRef = orientRef != 0 && mode != 0;
  s.ref = ref;
  s.refWork = refWork;
  s.mov = mov;
  s.movSave = movSave;
  s.verbosity = verbosity;
  // The fit prints one level less than the search: verbosity 1 gives a silent fit, 3 gives level
  // 2.
  s.fitVerbosity = verbosity > 1 ? verbosity - 1 : 0;
  s.refResult = SuperposeResult{};
  s.movResult = SuperposeResult{};
  s.data.count = n;
  s.data.reference = ref;
  s.data.moving = mov;
  s.data.status = status;
  // The fit itself sees the must-fit flags only when c is at least 3; for smaller counts they are
  // checked here, outside the fit.
  s.data.mustFit = c > 2 ? mustFit : nullptr;
  s.data.scoreForm = mode == 1 ? 1 : 2;
  s.data.radius = radius;
  s.data.weight = weight;

  if (s.orientRef) {
    copyXyz(refWork, ref, n);
    orientMol(refWork, n, 0, 1, 2, s.refResult.tran1);
    s.data.reference = refWork;
  }
  // Must come before orientMol changes mov, as orientOn restores from this copy.
  copyXyz(movSave, mov, n);
  orientMol(mov, n, 0, 1, 2, s.movResult.tran1);

  int result = 0;
  int patterns = 1;
  int firstWithin = n;
  int anchors[3] = {0, 1, 2};
  SuperposeResult bestMov = s.movResult;
  SuperposeResult bestRef = s.refResult;

  if (mode > 0) {
    doSuperR(&s.data, &s.movResult, s.fitVerbosity);
    if (verbosity > 0) printResults(0, 1, 2, n, status, &s.movResult);
    const int k = countWithin(status, n);
    const int m = c > 0 ? countMustWithin(status, mustFit, n) : 0;
    firstWithin = k;
    bestMov = s.movResult;
    bestRef = s.refResult;
    // Mode 4 demands exactly c must-fit points within tolerance on the first fit; a miss also
    // skips the search below.
    if (mode == 4 && c > 0 && m != c) result = -1;

    // With three points there is no other triple, and with all points placed nothing is left to
    // gain.
    if (mode > 2 && n > 3 && k < n && result == 0) {
      // Anchor range and pattern limit.
      int range = n;
      int limit = 2 * n + 2;
      bool fixedPair = false;
      if (mode == 5) {
        // v is the length of the unbroken run of must-fit points at the start of the list; flags
        // after the first gap do not count.
        int v = 0;
        while (mustFit != nullptr && v < n && mustFit[v] == 1) ++v;
        if (v > 2) {
          range = v;
          // For v = 4 this is 3 * 4 * 3 * 2 = 72 patterns; for v = 6 it is 18 * 6 = 108.
          limit = v <= 5 ? 3 * v * (v - 1) * (v - 2) : 18 * v;
        } else {
          // Fewer than three leading must-fit points cannot form a triple, so points 0 and 1 stay
          // as anchors and only the third one runs over the list.
          fixedPair = true;
          limit = 18;
        }
      }
      char* store = nullptr;
      if (!gAlignCoordsFailAllocation) {
        store = static_cast<char*>(std::malloc(static_cast<size_t>(limit) * static_cast<size_t>(n)));
      }
      // Leaves before the matrix, the scores and the within count are written.
      if (store == nullptr) return 3;
      // Row 0 is the first fit on 0, 1, 2, which is why patterns starts at 1.
      std::memcpy(store, status, static_cast<size_t>(n));

      // Whether some stored pattern has status 0 at every listed point.
      auto seen = [&](std::initializer_list<int> points) {
        for (int p = 0; p < patterns; ++p) {
          const char* row = store + static_cast<size_t>(p) * static_cast<size_t>(n);
          bool all = true;
          for (int q : points) all = all && row[q] == 0;
          if (all) return true;
        }
        return false;
      };
      auto storePattern = [&]() {
        if (patterns >= limit) return;
        for (int p = 0; p < patterns; ++p) {
          // Equal patterns are stored once, so the limit counts distinct outcomes and not fits.
          if (std::memcmp(store + static_cast<size_t>(p) * static_cast<size_t>(n), status, static_cast<size_t>(n)) ==
              0) {
            return;
          }
        }
        std::memcpy(store + static_cast<size_t>(patterns) * static_cast<size_t>(n), status, static_cast<size_t>(n));
        ++patterns;
      };
      // Fits one anchor triple and files its outcome; false ends the search.
      auto tryTriple = [&](int i, int j, int k) {
        fitOn(&s, i, j, k);
        // A lower score is better, and a tie keeps the earlier triple. Both orientations are saved
        // together because the matrix needs them as a pair.
        if (s.movResult.score < bestMov.score) {
          bestMov = s.movResult;
          bestRef = s.refResult;
          anchors[0] = i;
          anchors[1] = j;
          anchors[2] = k;
        }
        if (allWithin(status, n)) {
          firstWithin = n;
          return false;
        }
        if (mode == 4 && c > 0 && countMustWithin(status, mustFit, n) != c) return false;
        storePattern();
        return true;
      };

      bool searching = true;
      for (int i = 0; i < range && searching; ++i) {
        for (int j = i + 1; j < range && searching; ++j) {
          if (fixedPair && (i != 0 || j != 1)) continue;
          if (mode == 4 && c == 1 && j > 1 && seen({i, j})) continue;
          for (int k = j + 1; k < range && searching; ++k) {
            if (patterns >= limit) {
              searching = false;
              break;
            }
            if (mode == 4 && c > 0) {
              const int t = (mustFit[i] == 1) + (mustFit[j] == 1) + (mustFit[k] == 1);
              // Ends the whole search, not just this triple. With c = 1 and only point 0 flagged,
              // all triples starting at 0 pass, and the first one starting at 1 stops it.
              if (t < c || (c > 3 && t <= 2)) {
                searching = false;
                break;
              }
            }
            // A triple placed together by an earlier fit is skipped: pattern 0 0 1 0 rules out (0,
            // 1, 3) but not (0, 1, 2).
            if (seen({i, j, k})) continue;
            searching = tryTriple(i, j, k);
            if (!searching || mode == 4) continue;
            // Re-anchoring on a point the fit left outside tolerance.
            if (status[j] != 0 && patterns < limit) searching = tryTriple(j, i, k);
            // status belongs to the latest fit, so after a re-anchoring on j this test reads that
            // outcome.
            if (searching && status[k] != 0 && patterns < limit) searching = tryTriple(k, i, j);
          }
        }
      }
      std::free(store);
      s.movResult = bestMov;
      s.refResult = bestRef;
    }
  }

  // The matrix: undo the reference orientation after the fit of the
  // oriented moving points.
  double M[16], R[16];
  for (int e = 0; e < 16; ++e) M[e] = (e % 5 == 0) ? 1.0 : 0.0;
  if (s.orientRef) {
    const SuperposeResult& o = s.refResult;
    // The inverse runs backwards with negated signs: the orientation applies tran1 and then z, y,
    // x, as the loop over rot1 below shows for the moving set.
    V_EmTranslated(M, -o.tran1[0], -o.tran1[1], -o.tran1[2]);
    V_RotateAxis4d(R, -o.rot1[2], 'z');
    V_EmMultmatrixd(M, R);
    V_RotateAxis4d(R, -o.rot1[1], 'y');
    V_EmMultmatrixd(M, R);
    V_RotateAxis4d(R, -o.rot1[0], 'x');
    V_EmMultmatrixd(M, R);
  }
  const SuperposeResult& f = s.movResult;
  V_EmTranslated(M, f.tran2[0], f.tran2[1], f.tran2[2]);
  const char axes[3] = {'x', 'y', 'z'};
  for (int a = 0; a < 3; ++a) {
    V_RotateAxis4d(R, f.rot2[a], axes[a]);
    V_EmMultmatrixd(M, R);
  }
  for (int a = 0; a < 3; ++a) {
    V_RotateAxis4d(R, f.rot1[a], axes[a]);
    V_EmMultmatrixd(M, R);
  }
  V_EmTranslated(M, f.tran1[0], f.tran1[1], f.tran1[2]);
  std::memcpy(matrix, M, sizeof M);

  if (bestScore != nullptr) *bestScore = f.score;
  double other = -1.0;
  if (otherScore != nullptr) {
    // Later triples have overwritten mov, so the best anchors are oriented again. This also clears
    // s.movResult, which f refers to; the best result must be put back before x is filled from f.
    orientOn(&s, anchors[0], anchors[1], anchors[2]);
    s.movResult = bestMov;
    SuperposeData again = s.data;
    // Evaluates the best placement under the scoring form that the fit did not use, without
    // fitting again.
    again.scoreForm = mode == 1 ? 2 : 1;
    int six = 6, valueOnly = 0;
    double x[6] = {f.rot2[0], f.rot2[1], f.rot2[2], f.tran2[0], f.tran2[1], f.tran2[2]};
    double out[2] = {0.0, 0.0};
    calcFGH_R(&six, x, out, nullptr, nullptr, nullptr, nullptr, &valueOnly, nullptr, &again);
    other = out[0];
    *otherScore = other;
  }

  const int k = countWithin(status, n);
  const int m = c > 0 ? countMustWithin(status, mustFit, n) : 0;
  // By now the matrix and the scores are already filled, so -1 still comes with a placement.
  if (mode == 5 && c > 0 && result == 0 && m < c) result = -1;
  if (within != nullptr) *within = k;

  if (verbosity != 0) {
    KX_printf("       *** %2d-%d : found %2d, best={%9.5f %2d %9.5f} (%2d) time %8.3f  (%5d)\n", n, mode, patterns,
              f.score, firstWithin, other, result, elaptime_() - started, call);
  }
  return result;
}
