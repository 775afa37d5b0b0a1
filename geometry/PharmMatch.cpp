// Pharmacophore matcher: enumeration of assignments of molecule groups to
// pharmacophore slots, the cheap admissibility tests, the alignment and
// score of each admissible assignment, and the stored matches.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "geometry/AlignCoords.h"
#include "geometry/Pharm.h"
#include "geometry/Superpose.h"
#include "property/auxil/CfdCodes.h"

// ---------------------------------------------------------------- helpers

int nextCombination(int a, int k, int* values, int* mark) {
  // Works as a base-a counter that skips tuples with repeated digits. For a = 3, k = 2 the
  // sequence is (0,1), (0,2), (1,0), (1,2), (2,0), (2,1), then the wrap.
  if (a < k) return -1;
  if (k <= 0) return 1;
  if (values[0] < 0) {
    for (int i = 0; i < k; ++i) {
      values[i] = i;
      if (mark != nullptr) mark[i] = 1;
    }
    return 0;
  }
  for (;;) {
    // Add one to the last position, carrying in base a.
    int pos = k - 1;
    // From (0,2) with a = 3 the last digit reaches 3, resets to 0 and carries, giving (1,0). Marks
    // are only ever set here, so the caller must clear them beforehand.
    for (;;) {
      if (mark != nullptr) mark[pos] = 1;
      if (++values[pos] < a) break;
      values[pos] = 0;
      // A carry out of the first position ends the sequence. The zeros left behind are no valid
      // tuple for k > 1, so callers restart with values[0] = -1.
      if (--pos < 0) {
        for (int i = 0; i < k; ++i) {
          values[i] = 0;
          if (mark != nullptr) mark[i] = 1;
        }
        return 1;
      }
    }
    // A tuple such as (1,1) is passed over by counting on, so one call may step the counter
    // several times and mark positions along the way.
    bool distinct = true;
    for (int i = 0; i < k && distinct; ++i) {
      for (int j = i + 1; j < k; ++j) {
        if (values[i] == values[j]) {
          distinct = false;
          break;
        }
      }
    }
    if (distinct) return 0;
  }
}

void calcExclE(int n, const double* xyz, const double* radius, int nVolumes, const double* volumeXyz,
               const double* volumeRadius, void* /*unused*/, double* out) {
  double count = 0.0;
  for (int i = 0; i < n; ++i) {
    const double r = radius != nullptr ? radius[i] : 1.0;
    for (int v = 0; v < nVolumes; ++v) {
      const double dx = xyz[3 * i] - volumeXyz[3 * v], dy = xyz[3 * i + 1] - volumeXyz[3 * v + 1],
                   dz = xyz[3 * i + 2] - volumeXyz[3 * v + 2];
      // Compares squares to avoid a root. With a volume radius of 1.5 and the default 1.0, a point
      // 2.4 away counts and one exactly 2.5 away does not; a point inside two volumes counts
      // twice.
      const double reach = volumeRadius[v] + r;
      if (dx * dx + dy * dy + dz * dz < reach * reach) count += 1.0;
    }
  }
  *out = count;
}

// No length is passed, so text must have room for the pass number, each slot's entry and the
// closing arrow; an entry grows with the digits of its group number.
char* formatCombination(const Pharm* p, char* text, int pass, int k, const int* assignment) {
  std::string out;
  char piece[32];
  std::snprintf(piece, sizeof piece, "%5d)", pass);
  out += piece;
  for (int i = 0; i < k; ++i) {
    const int g = assignment[i];
    if (g == -1) {
      std::snprintf(piece, sizeof piece, " %2s", "*");
    } else if (g < -1 || g > p->maxGroup + p->optionalCount + 1) {
      std::snprintf(piece, sizeof piece, " %2s", "?");
    } else {
      std::snprintf(piece, sizeof piece, " %2d", g);
    }
    out += piece;
  }
  out += " > ";
  std::memcpy(text, out.c_str(), out.size() + 1);
  return text;
}

namespace {

double dist2(const double* a, const double* b) {
  const double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
  return dx * dx + dy * dy + dz * dz;
}

}  // namespace

// Keeps a symmetric table of violated slot pairs between calls and recomputes only the rows of
// slots flagged in recheck. The caller must therefore flag a slot whenever its choice changes, or
// stale entries are used.
int distanceRuleCheck(Pharm* p, int* mustFitViolations) {
  const int cc = p->centerCount;
  for (int i = 0; i < cc; ++i) {
    if (!p->recheck[i]) continue;
    for (int k = 0; k < cc; ++k) {
      if (k == i) continue;
      const int gi = p->assignment[i], gk = p->assignment[k];
      char violated = 0;
      if (gi >= 0 && gk >= 0) {  // a placeholder has no position: no rule
        // Taking the larger index as row addresses the half below the diagonal, where the bounds
        // are stored squared and can be compared with d2 directly.
        const int row = std::max(i, k), col = std::min(i, k);
        const double d2 = dist2(p->groups[gi].xyz, p->groups[gk].xyz);
        violated = d2 < p->minDistance[row * cc + col] || d2 > p->maxDistance[row * cc + col];
      }
      p->violation[i * cc + k] = p->violation[k * cc + i] = violated;
    }
  }
  std::fill(p->recheck.begin(), p->recheck.end(), 0);
  // The removal below erases entries, so it runs on a copy; violation itself must survive as the
  // cache for the next call.
  p->violationWork = p->violation;
  int mustFit = 0;
  for (int i = 0; i < cc; ++i) {
    for (int k = i + 1; k < cc; ++k) mustFit += p->violation[i * cc + k] && p->mustFitPair[i * cc + k];
  }
  if (mustFitViolations != nullptr) *mustFitViolations = mustFit;
  int removed = 0;
  // Greedy removal: drop the slot with the most violations, the lowest index on a tie, until none
  // remain. If slot 0 conflicts with slots 1 and 2, the counts are 2, 1, 1 and removing slot 0
  // alone settles both, so the result is 1.
  for (;;) {
    int worst = -1, most = 0;
    for (int i = 0; i < cc; ++i) {
      int count = 0;
      for (int k = 0; k < cc; ++k) count += p->violationWork[i * cc + k] != 0;
      p->degree[i] = count;
      if (count > most) {
        most = count;
        worst = i;
      }
    }
    if (worst < 0) break;
    for (int k = 0; k < cc; ++k) p->violationWork[worst * cc + k] = p->violationWork[k * cc + worst] = 0;
    ++removed;
  }
  return removed;
}

// Treats the lists from bestWithin downward as one sequence. With 3 matches in list 5 and 2 in
// list 4, index 4 is the second entry of list 4. The keep band is not applied here, so
// keptMatchCount supplies the limit for indices within it.
int alignRotxCopy(const Pharm* p, int index, double* quality, double* plainScore, int* within, double* matrix,
                  int* assignment, double* exclusion) {
  if (index < 0) return 1;
  int seen = 0;
  for (int w = std::min(p->bestWithin, static_cast<int>(p->matchLists.size()) - 1); w >= 0; --w) {
    const std::vector<PharmMatch>& list = p->matchLists[w];
    if (index >= seen + static_cast<int>(list.size())) {
      seen += static_cast<int>(list.size());
      continue;
    }
    const PharmMatch& m = list[index - seen];
    if (quality != nullptr) *quality = m.quality;
    if (plainScore != nullptr) *plainScore = m.plainScore;
    if (within != nullptr) *within = m.within;
    if (matrix != nullptr) std::memcpy(matrix, m.matrix, sizeof m.matrix);
    if (assignment != nullptr) std::copy(m.assignment.begin(), m.assignment.end(), assignment);
    if (exclusion != nullptr) *exclusion = m.exclusion;
    return 0;
  }
  return 1;
}

// Translates from slot order, which is grouped by set, to the order of the description records.
// Group numbers are looked up in the current molecule's groups, which is why an assignment from an
// earlier molecule cannot be used.
void pharmCentreMap(const Pharm* p, const int* assignment, int* map) {
  std::fill(map, map + p->inputCount, -1);
  for (int t = 0; t < p->centerCount; ++t) {
    const int g = assignment[t];
    if (g < 0 || g >= static_cast<int>(p->groups.size())) continue;
    const int input = p->centers[t].input;
    if (input >= 0 && input < p->inputCount && p->groups[g].input >= 0) map[input] = p->groups[g].input;
  }
}

int keptMatchCount(const Pharm* p) {
  const int lists = static_cast<int>(p->matchLists.size());
  int count = 0;
  for (int w = std::min(p->bestWithin, lists - 1); w >= 2; --w) {
    // With bestWithin 5 and keepBand 2 this counts lists 5 and 4. Matches stored while the best
    // was lower stay in their lists but fall out of the count.
    if (w > p->bestWithin - p->keepBand) count += static_cast<int>(p->matchLists[w].size());
  }
  if (count == 0 && p->inputCount == 1 && p->bestWithin == 1 && lists > 1) {
    count = static_cast<int>(p->matchLists[1].size());
  }
  return count;
}

// ---------------------------------------------------------------- search

namespace {

// Point arrays of one fit: pharmacophore and molecule positions, radii,
// weights and must-fit flags.
struct FitPoints {
  // Parallel arrays: entry i of radius, weight and mustFit belongs to the coordinates at 3i in ref
  // and mov. Going through add keeps them in step.
  std::vector<double> ref, mov, radius, weight;
  std::vector<int> mustFit;
  int mustCount = 0;
  int count() const { return static_cast<int>(radius.size()); }
  // must has to be 0 or 1, since it is also summed into mustCount.
  void add(const double* r, const double* m, double rad, double w, int must) {
    ref.insert(ref.end(), r, r + 3);
    mov.insert(mov.end(), m, m + 3);
    radius.push_back(rad);
    weight.push_back(w);
    mustFit.push_back(must);
    mustCount += must;
  }
};

// Work space of alignCoordsC for one fit.
struct FitWork {
  // Reused from fit to fit so that the buffers need not be allocated anew for each assignment.
  std::vector<double> mov, movSave, refWork;
  std::vector<char> status;
  void size(int n) {
    mov.resize(3 * static_cast<size_t>(n));
    movSave.resize(3 * static_cast<size_t>(n));
    refWork.resize(3 * static_cast<size_t>(n));
    status.assign(static_cast<size_t>(n), 1);
  }
};

// Mode 3 becomes 4 as soon as a must-fit point is present, and mode 5 becomes 3 when there is
// none; other combinations pass through. It has to be asked per fit, because placeholders and
// empties change the must-fit count.
int adjustedMode(int mode, int mustCount) {
  if (mode == 3 && mustCount > 0) return 4;
  if (mode == 5 && mustCount == 0) return 3;
  return mode;
}

void trace(const Pharm* p, int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
void trace(const Pharm* p, int level, const char* format, ...) {
  // The level is exclusive: a message of level 2 appears from verbosity 3 on. Text beyond the
  // local buffer is cut off.
  if (p->verbosity <= level) return;
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  KX_printf("%s", text);
}

// Transforms a point by a column-major 4 x 4 matrix.
void applyColumnMajor(const double* m, const double* in, double* out) {
  // Trans4x3 is handed the row-major layout, while match matrices are column-major, hence the
  // transposition.
  double rowMajor[16];
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) rowMajor[4 * r + c] = m[4 * c + r];
  }
  Trans4x3(rowMajor, in, out);
}

// One call of the search.
struct MatchSearch {
  Pharm* p;
  int baseFirst, hydrophobeCheck, mode, minConsistent;
  int fitVerbosity;
  // passes grows both for each slot assignment and for each choice of empties, and attempted
  // counts fits, so with empties either can exceed unique, which counts assignments only.
  int passes = 0, unique = 0, attempted = 0, evaluated = 0;
  // lastConsistent is copied into every stored match; it keeps -1 when the distance rules are off.
  int bestConsistent = 0, lastConsistent = -1;
  std::vector<int> useCount;
  FitWork work;
  bool headerDone = false;
  char text[2048];

  // Relies on the slots of a set being contiguous, as setFirst and setLast describe them.
  int slotSet(int slot) const {
    for (int s = 0; s < p->setCount; ++s) {
      if (slot >= p->setFirst[s] && slot <= p->setLast[s]) return s;
    }
    return 0;
  }

  // Aligns points; returns alignCoordsC's result.
  int align(const FitPoints& pts, int alignMode, int mustCount, double* best, double* other, double* matrix,
            int* within) {
    const int n = pts.count();
    work.size(n);
    // The fit gets a copy as its writable molecule array, so the caller's points stay intact and
    // base can be reused for the next choice of empties.
    std::copy(pts.mov.begin(), pts.mov.end(), work.mov.begin());
    return alignCoordsC(n, alignMode, mustCount, 1, pts.ref.data(), work.mov.data(), pts.radius.data(),
                        pts.weight.data(), pts.mustFit.data(), work.movSave.data(), work.refWork.data(),
                        work.status.data(), best, other, matrix, within, fitVerbosity);
  }

  // Scores and files one full fit. Returns 0 or an error code.
  int fitAndScore(const FitPoints& full, double W, double Wmiss, const std::string& emptiesText, char* errbuf) {
    ++attempted;
    const int alignMode = adjustedMode(mode, full.mustCount);
    double s1 = 0.0, s2 = 0.0, matrix[16];
    int within = 0;
    const int result = align(full, alignMode, p->mustFitCount, &s1, &s2, matrix, &within);
    // In modes 4 and 5 a result of -1 means that this assignment has no match, so the search goes
    // on; any other non-zero result ends the whole search with code 10.
    if (result == -1 && (alignMode == 4 || alignMode == 5)) {
      trace(p, 2, "%s%s (no matches)\n", text, emptiesText.c_str());
      return 0;
    }
    if (result != 0) {
      pharmError(errbuf, "Internal error in alignCoords %d", result);
      return 10;
    }

    // Collisions of the chosen groups' parts with the molecule's bulk.
    int collisions = 0;
    if (p->collisionCheck) {
      for (int t = 0; t < p->centerCount; ++t) {
        const int g = p->assignment[t];
        if (g < 0) continue;
        const CfdGroup& group = p->groups[g];
        for (int q = 0; q < group.partCount; ++q) {
          // Parts and bulk are both in the molecule's own frame, so the transform is not needed.
          // dist2 is squared: 4.0 means closer than 2 Angstrom.
          for (int b = 0; b < p->bulkCount; ++b) collisions += dist2(group.partXyz[q], &p->bulkXyz[3 * b]) < 4.0;
        }
      }
    }
    double exclusion = 0.0;
    if (p->volumeCount > 0) {
      // The volumes lie in the pharmacophore's frame, so the bulk atoms are moved there first. The
      // count is stored and printed but does not change the quality.
      for (int b = 0; b < p->bulkCount; ++b) applyColumnMajor(matrix, &p->bulkXyz[3 * b], &p->bulkMoved[3 * b]);
      calcExclE(p->bulkCount, p->bulkMoved.data(), nullptr, p->volumeCount, p->volumeXyz.data(),
                p->volumeRadius.data(), nullptr, &exclusion);
    }

    const int n = full.count();
    // Mode 1 returns its two scores in the opposite roles, so they are swapped here before use.
    const double soft = mode == 1 ? s2 : s1;
    const double plain = mode == 1 ? s1 : s2;
    // Each missing centre costs its full weight. With W = 4, a fit score of 0.4 and one missing
    // centre of weight 1, S is 1.4 and the quality 0.65; collisions would lower that to 0.40,
    // however many there are.
    double S = soft + Wmiss;
    if (S < 0.0 && within >= n) S = 0.0;
    if (!(W > 0.0)) {
      trace(p, 1, "%s%s total weight %g, not scored\n", text, emptiesText.c_str(), W);
      return 0;
    }
    double quality = 1.0 - S / W;
    if (collisions > 0) quality -= 0.25;
    quality = std::min(1.0, std::max(0.0, quality));
    const double rms = std::sqrt(std::max(0.0, plain) / W);
    within = std::min(within, n);

    // The best count is raised before the band test, so a new best is always judged against
    // itself. With bestWithin 5 and keepBand 2, a match with 4 centres within tolerance is stored
    // and one with 3 is not.
    p->bestWithin = std::max(p->bestWithin, within);
    if (within > p->bestWithin - p->keepBand && within < static_cast<int>(p->matchLists.size())) {
      PharmMatch m;
      m.quality = quality;
      m.plainScore = plain;
      m.within = within;
      m.consistent = lastConsistent;
      std::memcpy(m.matrix, matrix, sizeof matrix);
      m.assignment = p->assignment;
      m.exclusion = exclusion;
      p->matchLists[within].push_back(std::move(m));
    }

    ++evaluated;
    if (p->verbosity > 1) {
      std::string line = std::string(text) + emptiesText;
      // The header is printed once per search, just before the first scored line, and its dashes
      // copy the shape of that line so the columns align.
      if (!headerDone) {
        std::string dashes = line.substr(0, 64);
        for (char& ch : dashes) {
          if (ch != ' ') ch = '-';
        }
        KX_printf("%s %6s %5s %10s %6s %3s", dashes.c_str(), "Score", "S1 ", "Dist^2", "RMS ", "M");
        if (p->volumeCount > 0) KX_printf(" %12s", "Excl Vol.");
        KX_printf("\n");
        headerDone = true;
      }
      KX_printf("%s %6.2f %5.3f %10.1f %6.2f %3d", line.c_str(), S, quality, plain, rms, within);
      if (p->volumeCount > 0) KX_printf(" %12.4f", exclusion);
      if (p->collisionCheck) KX_printf(" <%d>", collisions);
      KX_printf(" [");
      // X marks status 0, x status 1, and a blank anything else; the order is that of the fitted
      // points, with placeholders left out.
      for (int i = 0; i < n; ++i) KX_printf("%s", work.status[i] == 0 ? "X" : (work.status[i] == 1 ? "x" : " "));
      KX_printf("] \n");
    }
    return 0;
  }

  // Aligns one admissible assignment, enumerating the empties.
  int fitAssignment(char* errbuf) {
    // Both hold the same points; baseUnit gives each weight 1 for the preliminary fit, base keeps
    // the real weights for scoring.
    FitPoints base, baseUnit;
    double W = 0.0, Wmiss = 0.0;
    bool hasEmpties = false;
    for (int t = 0; t < p->centerCount; ++t) {
      const TemplateCenter& c = p->centers[t];
      const int g = p->assignment[t];
      if (g < 0) {  // a placeholder (only ever accepted on an OK_TO_MISS slot)
        // The weight goes into the total as well as the penalty, so leaving a centre out lowers
        // the quality instead of shrinking the scale it is measured on.
        Wmiss += c.weight;
        W += c.weight;
      } else {
        const int must = c.priority == kCfdMustFit;
        base.add(c.xyz, p->groups[g].xyz, c.radius, c.weight, must);
        baseUnit.add(c.xyz, p->groups[g].xyz, c.radius, 1.0, must);
        W += c.weight;
      }
      if (c.emptyCount > 0) hasEmpties = true;
    }
    const int points = base.count();
    // More than two description records require three fitted centres, and two records require two.
    // Empties do not count towards this. Too few points skips the assignment and is no error.
    if (points == 0 || (p->inputCount > 2 && points <= 2) || (p->inputCount == 2 && points <= 1)) {
      trace(p, 2, "%s Not enough centers to try fit\n", text);
      return 0;
    }
    if (!hasEmpties) return fitAndScore(base, W, Wmiss, "", errbuf);

    if (p->collisionCheck) KX_printf("DEBUG: Pharmacaphore cannot have empties while CFD is checking for internal Collisions\n");
    // Preliminary fit without empties: even if all empties landed within tolerance, the total must
    // come near the keep band. With bestWithin 7, keepBand 2 and emptyTotal 2, a base count of 2
    // gives 4 < 5 and is dropped, while 3 goes on.
    if (baseFirst) {
      double best = 0.0, matrix[16];
      int within = 0;
      const int result =
          align(baseUnit, adjustedMode(mode, baseUnit.mustCount), baseUnit.mustCount, &best, nullptr, matrix, &within);
      if (result != 0 || within + p->emptyTotal < p->bestWithin - p->keepBand) {
        trace(p, 2, "%s Base centers did not pass: %d of %d \n", text, within, points);
        return 0;
      }
    }

    // The empties odometer: per multi centre an ordered choice among the
    // parts of its group (plus "left unmatched" indices when the empties
    // may be missed). A placeholder's empties are all missing.
    const int mc = p->multiCount;
    std::vector<int> parts(mc, 0), fixedMissing(mc, 0);
    for (int m = 0; m < mc; ++m) {
      const int slot = p->multiCenter[m];
      const TemplateCenter& c = p->centers[slot];
      const int g = p->assignment[slot];
      const int empties = p->multiEmpties[m];
      int* digits = &p->emptyChoice[p->multiOffset[m]];
      if (g < 0) {
        // These digits stay fixed: the advance step below passes over this centre, so it does not
        // multiply the number of fits.
        fixedMissing[m] = 1;
        p->multiCandidates[m] = empties;
        for (int e = 0; e < empties; ++e) digits[e] = e;
        continue;
      }
      parts[m] = p->groups[g].partCount;
      int candidates = parts[m];
      if (c.emptyPriority == kCfdOkToMiss) {
        // Indices from parts[m] upward mean unmatched. With one part and two empties there are
        // three candidates, and the choice (0,2) pairs the first empty with part a and leaves the
        // second unmatched.
        candidates += empties;
      } else if (candidates < empties) {
        trace(p, 2, "%s : not enough empties for %d template group\n", text, slot + 1);
        return 0;
      }
      p->multiCandidates[m] = candidates;
      // A negative first digit asks nextCombination for its first tuple; digits left over from an
      // earlier assignment would otherwise be continued.
      digits[0] = -1;
      const int code = nextCombination(candidates, empties, digits, nullptr);
      if (code != 0) {
        pharmError(errbuf, "Error initializing loop for empties.  digit %d, err=%d (%d,%d)", m, code, candidates,
                 empties);
        return 11;
      }
    }

    for (;;) {
      ++passes;
      // Each choice starts again from the slot points and weights, so nothing of the previous
      // choice of empties carries over.
      FitPoints full = base;
      double Wfull = W, WmissFull = Wmiss;
      std::string emptiesText;
      char piece[16];
      for (int m = 0; m < mc; ++m) {
        const int slot = p->multiCenter[m];
        const TemplateCenter& c = p->centers[slot];
        const int g = p->assignment[slot];
        const int* digits = &p->emptyChoice[p->multiOffset[m]];
        emptiesText += " {";
        for (int e = 0; e < c.emptyCount; ++e) {
          // Added whether matched or not, so the total weight is the same for every choice of
          // empties and their qualities can be compared.
          Wfull += c.emptyWeight[e];
          const int index = digits[e];
          if (!fixedMissing[m] && index < parts[m]) {
            full.add(c.emptyXyz[e], p->groups[g].partXyz[index], c.emptyRadius[e], c.emptyWeight[e],
                     c.emptyPriority == kCfdMustFit);
            std::snprintf(piece, sizeof piece, " %c", 'a' + index);
          } else {
            WmissFull += c.emptyWeight[e];
            std::snprintf(piece, sizeof piece, " *");
          }
          emptiesText += piece;
        }
        emptiesText += " }";
      }
      const int result = fitAndScore(full, Wfull, WmissFull, emptiesText, errbuf);
      if (result != 0) return result;

      // Advance the odometer, first multi centre fastest.
      int m = 0;
      // A centre that advances ends the loop; one that wraps goes back to its first tuple and
      // carries to the next. When all have wrapped, m reaches mc and the enumeration is complete.
      for (; m < mc; ++m) {
        if (fixedMissing[m]) continue;
        int* digits = &p->emptyChoice[p->multiOffset[m]];
        if (nextCombination(p->multiCandidates[m], p->multiEmpties[m], digits, nullptr) == 0) break;
        digits[0] = -1;
        nextCombination(p->multiCandidates[m], p->multiEmpties[m], digits, nullptr);
      }
      if (m >= mc) break;
    }
    return 0;
  }
};

}  // namespace

// Runs an odometer over the sets, each holding an ordered choice of candidates for its slots.
// Every assignment passes the cheap tests first, and only the survivors reach fitAssignment. An
// error from there ends the search at once, leaving nMatches at 0.
int cfdMatchAlign(Pharm* p, int* nMatches, int baseFirst, int hydrophobeCheck, int mode, int minConsistent,
                  char* errbuf) {
  for (auto& list : p->matchLists) list.clear();
  p->bestWithin = 0;
  if (nMatches != nullptr) *nMatches = 0;

  MatchSearch s;
  s.p = p;
  s.baseFirst = baseFirst;
  s.hydrophobeCheck = hydrophobeCheck;
  s.mode = mode;
  s.minConsistent = minConsistent;
  s.fitVerbosity = std::max(0, p->verbosity - 3);
  // Indexed by group number, the same index that the groups table uses.
  s.useCount.assign(p->groups.size() + 1, 0);

  const int cc = p->centerCount;
  // First tuple of every set.
  auto firstTuple = [&](int set) {
    int* values = &p->choice[p->setFirst[set]];
    const int slots = p->setLast[set] - p->setFirst[set] + 1;
    values[0] = -1;
    return nextCombination(p->candidateCount[set], slots, values, nullptr);
  };
  for (int set = 0; set < p->setCount; ++set) {
    const int slots = p->setLast[set] - p->setFirst[set] + 1;
    // Failure here means fewer candidates than slots, since every slot of a set needs its own
    // candidate. Placeholders are candidates too.
    if (firstTuple(set) != 0) {
      char name[kPharmErrorSize];
      getCFDstring(static_cast<int32_t>(p->setCode[set]), name, sizeof name);
      pharmError(errbuf, "Not enough centers for type %s. Template needs %d but only have %d\n", name, slots,
               p->candidateCount[set]);
      return 8;
    }
  }
  // Nothing is cached for this molecule yet, so the first distance check must compute every pair.
  std::fill(p->recheck.begin(), p->recheck.end(), 1);
  if (minConsistent > 0) {
    std::fill(p->violation.begin(), p->violation.end(), 0);
    s.bestConsistent = -1;
  }

  int pass = 0;
  for (;;) {
    // Stays 0 for an ordinary step. A conflict that the lower sets cannot resolve names a higher
    // set, which skips all their combinations at once.
    int advance = 0;  // the set to advance after this assignment
    for (int t = 0; t < cc; ++t) {
      const int set = s.slotSet(t);
      p->assignment[t] = p->groups[p->candidates[set][p->choice[t]]].group;
    }
    if (p->verbosity > 0) formatCombination(p, s.text, ++pass, cc, p->assignment.data());
    else s.text[0] = '\0';

    bool admissible = true;
    // Placeholders of a set are interchangeable: one that does not use
    // placeholder 1 repeats another assignment.
    for (int set = 0; set < p->setCount && admissible; ++set) {
      bool usesAny = false, usesFirst = false;
      for (int t = p->setFirst[set]; t <= p->setLast[set]; ++t) {
        const CfdGroup& g = p->groups[p->candidates[set][p->choice[t]]];
        if (g.input < 0) {
          usesAny = true;
          // Placeholders are numbered -1, -2 and so on: a set using -2 without -1 describes the
          // same missing slot as the assignment that uses -1.
          usesFirst = usesFirst || g.input == -1;
        }
      }
      if (usesAny && !usesFirst) {
        trace(p, 2, "%s skipped, redudent skip pattern\n", s.text);
        admissible = false;
      }
    }
    // Each group at most once; a placeholder only on an OK_TO_MISS slot.
    if (admissible) {
      std::fill(s.useCount.begin(), s.useCount.end(), 0);
      for (int t = 0; t < cc && admissible; ++t) {
        const int g = p->assignment[t];
        if (g < 0) {
          if (p->centers[t].priority == kCfdOkToMiss) continue;
          if (p->centers[t].priority == kCfdMustFit) {
            trace(p, 2, "%s skipped, empty found at a 'must-fit' site %d\n", s.text, t + 1);
          } else {
            trace(p, 2, "%s skipped, empty found at a required site %d\n", s.text, t + 1);
          }
          // Only another choice in this slot's own set can remove the placeholder, so stepping the
          // lower sets would just repeat the rejection.
          advance = s.slotSet(t);
          admissible = false;
        } else if (++s.useCount[g] > 1) {
          trace(p, 2, "%s skipped, group %d used multiple times\n", s.text, g);
          // The first slot holding the group lies in the lowest set involved. If sets 1 and 2
          // share a group, changing set 0 cannot help, so set 1 is advanced.
          for (int u = 0; u < cc; ++u) {
            if (p->assignment[u] == g) {
              advance = s.slotSet(u);
              break;
            }
          }
          admissible = false;
        }
      }
    }
    if (admissible) {
      ++s.unique;
      if (hydrophobeCheck && !p->hydrophobeMatrix.empty()) {
        const int set = p->hydrophobeSet;
        const int k = p->candidateCount[set];
        for (int a = p->setFirst[set]; a <= p->setLast[set] && admissible; ++a) {
          for (int b = a + 1; b <= p->setLast[set]; ++b) {
            // The matrix is indexed by candidate position within the set, not by group number,
            // hence choice and not assignment.
            if (p->hydrophobeMatrix[p->choice[a] * k + p->choice[b]] == 'x') {
              trace(p, 2, "%s Hydrophobe exclusion problem\n", s.text);
              admissible = false;
              break;
            }
          }
        }
      }
    }
    if (admissible && minConsistent > 0) {
      int mustFitViolations = 0;
      const int removed = distanceRuleCheck(p, &mustFitViolations);
      const int consistent = cc - removed;
      s.lastConsistent = consistent;
      // Updated before the test below, so an assignment that equals the best so far is still
      // fitted even if it misses minConsistent. With a minimum of 4 and a best of 3, those with 3
      // pass and those with 2 are excluded.
      s.bestConsistent = std::max(s.bestConsistent, consistent);
      if (p->mustFitCount > 0 && mustFitViolations > 0) {
        trace(p, 2, "%s Excluded because of must-fit distance rules\n", s.text);
        admissible = false;
      } else if (consistent < minConsistent && consistent < s.bestConsistent) {
        trace(p, 2, "%s Excluded because of distance rules\n", s.text);
        admissible = false;
      }
    }
    if (admissible) {
      const int result = s.fitAssignment(errbuf);
      if (result != 0) return result;
    }

    // Advance the odometer from the named set; the sets below it restart.
    ++s.passes;
    int set = advance;
    for (int below = 0; below < advance; ++below) {
      firstTuple(below);
      // Restarted sets hold new choices, so their slots must be flagged or distanceRuleCheck would
      // reuse distances of the old groups.
      for (int t = p->setFirst[below]; t <= p->setLast[below]; ++t) p->recheck[t] = 1;
    }
    for (; set < p->setCount; ++set) {
      int* values = &p->choice[p->setFirst[set]];
      const int slots = p->setLast[set] - p->setFirst[set] + 1;
      std::vector<int> mark(slots, 0);
      const int r = nextCombination(p->candidateCount[set], slots, values, mark.data());
      if (r == 0) {
        // Flags are added, not assigned: an assignment rejected before the distance check leaves
        // its flags pending, and they must last until the next check clears them.
        for (int t = 0; t < slots; ++t) p->recheck[p->setFirst[set] + t] |= mark[t] != 0;
        break;
      }
      firstTuple(set);
      for (int t = 0; t < slots; ++t) p->recheck[p->setFirst[set] + t] = 1;
    }
    // The carry ran past the last set, so every combination has been visited or skipped.
    if (set >= p->setCount) break;
  }

  // Counted only now, because the band depends on the final bestWithin; evaluated also includes
  // matches that have since dropped out of it.
  const int count = keptMatchCount(p);
  if (nMatches != nullptr) *nMatches = count;
  if (p->verbosity > 0) {
    KX_printf("\n");
    KX_printf("  Attempted %d of %d possible matches. (%d nonunique)\n", s.attempted, s.unique, s.passes);
    KX_printf("  Kept %d of %d matches.\n", count, s.evaluated);
  }
  return 0;
}
