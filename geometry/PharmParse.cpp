// Pharmacophore matcher: the pharmacophore and molecule descriptions, and
// the plain entry points.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <exception>

#include "geometry/Pharm.h"
#include "property/auxil/CfdCodes.h"

namespace {

// Both parsers skip these records with this one test. In pharmParse the two passes must agree on
// it, because the first pass sizes the slots that the second one fills.
bool isIgnored(const CfdCenter& r) { return r.priority == kCfdIgnore || r.code == 0 || r.code == kCfdUnused; }

// The whole code is compared, not single bits. Codes listed here never open a set of their own;
// they are attached to a regular centre that has the same group number.
bool isSecondPart(uint32_t code) {
  switch (code) {
    case 0x80000002u:  // HBA_lp
    case 0x80000040u:  // HBD_EMPTY
    case 0x80000042u:  // HB_empty
    case 0x80000080u:  // DIRECTION
    case 0x80020000u:  // RING_empty
    case 0x80020042u:
      return true;
    default:
      return false;
  }
}

// Must accept exactly the records that the first pass of pharmParse counts into setSize; otherwise
// the fill pass ends in one of its "Illogical condition" returns.
bool isRegular(const CfdCenter& r) { return !isIgnored(r) && !isSecondPart(r.code) && r.code != kCfdEmptyVolume; }

// Owns the buffer for a code's name. A temporary such as CodeText(code).text may be passed
// straight to a print call, since it lives until the end of that full expression; the pointer must
// not be kept longer.
struct CodeText {
  char text[kPharmErrorSize];
  explicit CodeText(uint32_t code) { getCFDstring(static_cast<int32_t>(code), text, sizeof text); }
};

double dist(const double* a, const double* b) {
  const double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Moves MUST_FIT slots to the front of each set of at least minSlots
// slots. The first form keeps exchanging with slot t even after it became
// MUST_FIT (which reorders the MUST_FIT slots among themselves).
void mustFitFirst(Pharm* p, int minSlots, bool whileNotMustFit) {
  for (int s = 0; s < p->setCount; ++s) {
    // setLast is inclusive, hence the + 1. Smaller sets keep their current slot order.
    if (p->setLast[s] - p->setFirst[s] + 1 < minSlots) continue;
    for (int t = p->setFirst[s]; t < p->setLast[s]; ++t) {
      if (p->centers[t].priority == kCfdMustFit) continue;
      for (int u = t + 1; u <= p->setLast[s]; ++u) {
        if (whileNotMustFit && p->centers[t].priority == kCfdMustFit) break;
        if (p->centers[u].priority == kCfdMustFit) std::swap(p->centers[t], p->centers[u]);
      }
    }
  }
}

// Set and centre numbers are printed from 1, while the stored indices start at 0.
void printPharm(const Pharm* p, int ignored) {
  KX_printf("\n Pharmacaphore parsed:\n");
  KX_printf("         %12sGroup  Rad xxx %11s\n", "", "Priority");
  for (int s = 0; s < p->setCount; ++s) {
    for (int t = p->setFirst[s]; t <= p->setLast[s]; ++t) {
      const TemplateCenter& c = p->centers[t];
      const CodeText name(c.code);
      if (t == p->setFirst[s]) {
        KX_printf(" Set %2d %12s %2d/%-2d", s + 1, name.text, c.group, c.input + 1);
      } else {
        KX_printf("     %2s %12s %2d/%-2d", "", "", c.group, c.input + 1);
      }
      KX_printf(" %3.2f %3.2f", c.radius, c.weight);
      KX_printf(" %11s", getCFDpriorityString(c.priority, nullptr));
      if (c.emptyCount > 0) KX_printf(" %1d paired Empties %11s", c.emptyCount, getCFDpriorityString(c.emptyPriority, nullptr));
      KX_printf("\n");
    }
  }
  if (p->volumeCount > 0) KX_printf(" Excluded Volumes : %d centers\n", p->volumeCount);
  if (ignored > 0) KX_printf(" Ignoring %d centers\n", ignored);
  KX_printf("\n");
}

}  // namespace

// ---------------------------------------------------------------- lifecycle

void pharmError(char* errbuf, const char* format, ...) {
  if (errbuf == nullptr) return;
  va_list args;
  va_start(args, format);
  std::vsnprintf(errbuf, kPharmErrorSize, format, args);
  va_end(args);
}

void pharmInit(Pharm* pharm) { *pharm = Pharm(); }

// Drops the molecule's data and keeps the pharmacophore, so one Pharm can be matched against
// several molecules in turn. collisionCheck also survives, which matters because getCfdMatches
// sets it before cfdParse calls this.
void clearCfd(Pharm* p) {
  p->candidateCount.clear();
  p->candidates.clear();
  p->hydrophobeMatrix.clear();
  p->bulkXyz.clear();
  p->bulkMoved.clear();
  p->groups.clear();
  p->moleculeCount = 0;
  p->bulkCount = 0;
}

// Resets the contents but does not free the object itself; getPharm and releasePharm delete it
// afterwards.
void pharmRelease(Pharm* pharm) { *pharm = Pharm(); }

// ---------------------------------------------------------------- pharmacophore

int pharmParse(Pharm* p, int n, const CfdCenter* records, int verbosity, char* errbuf) {
  p->verbosity = verbosity;
  p->inputCount = n;
  if (n < 0 || (n > 0 && records == nullptr)) {
    pharmError(errbuf, "No legal pharmacaphore centers found.");
    return 2;
  }

  // First pass: sets by code in order of first appearance, volumes.
  std::vector<int> setSize, setMust;
  int ignored = 0;
  for (int i = 0; i < n; ++i) {
    const CfdCenter& r = records[i];
    if (isIgnored(r)) {
      ++ignored;
      continue;
    }
    // Left for a later loop, because the regular centre that owns the part may come after it in
    // the records and has no slot yet.
    if (isSecondPart(r.code)) continue;
    if (r.code == kCfdEmptyVolume) {
      p->volumeXyz.insert(p->volumeXyz.end(), {r.x, r.y, r.z});
      p->volumeRadius.push_back(r.radius);
      ++p->volumeCount;
      continue;
    }
    const auto found = std::find(p->setCode.begin(), p->setCode.end(), r.code);
    // Taken before the push_back, which may invalidate the iterator. For a new code this equals
    // the old size, which is the index of the entry about to be added.
    const size_t s = static_cast<size_t>(found - p->setCode.begin());
    if (found == p->setCode.end()) {
      p->setCode.push_back(r.code);
      setSize.push_back(0);
      setMust.push_back(0);
    }
    ++setSize[s];
    if (r.priority == kCfdMustFit) {
      ++setMust[s];
      ++p->mustFitCount;
    }
    // cfdParse reserves this many placeholder entries at the end of its group table.
    if (r.priority == kCfdOkToMiss) ++p->optionalCount;
    ++p->centerCount;
  }
  p->setCount = static_cast<int>(p->setCode.size());
  // Input made only of excluded volumes, second parts or ignored records also ends here.
  if (p->centerCount == 0) {
    pharmError(errbuf, "No legal pharmacaphore centers found.");
    return 2;
  }

  // Sets with more MUST_FIT centres first (all MUST_FIT before any).
  auto key = [&](int s) { return setMust[s] == setSize[s] ? 999 : setMust[s]; };
  // Descending exchange sort on key. Sets with MUST_FIT/size of 1/3, 2/2 and 2/4 have keys 1, 999
  // and 2 and end up as 2/2, 2/4, 1/3. The three arrays are parallel and must be swapped together.
  for (int l = 0; l < p->setCount - 1; ++l) {
    for (int m = l + 1; m < p->setCount; ++m) {
      if (key(l) < key(m)) {
        std::swap(p->setCode[l], p->setCode[m]);
        std::swap(setSize[l], setSize[m]);
        std::swap(setMust[l], setMust[m]);
      }
    }
  }

  // Slots: a consecutive range per set, filled in record order.
  p->setFirst.resize(p->setCount);
  p->setLast.resize(p->setCount);
  std::vector<int> filled(p->setCount, 0);
  // Set sizes 2, 3, 1 give the inclusive ranges 0-1, 2-4 and 5-5.
  for (int s = 0, next = 0; s < p->setCount; ++s) {
    p->setFirst[s] = next;
    p->setLast[s] = next + setSize[s] - 1;
    next += setSize[s];
  }
  p->centers.assign(p->centerCount, TemplateCenter{});
  for (TemplateCenter& c : p->centers) c.group = -1;
  // The set is looked up again by code, because the sort above changed the set indices found in
  // the first pass.
  for (int i = 0; i < n; ++i) {
    const CfdCenter& r = records[i];
    if (!isRegular(r)) continue;
    const auto found = std::find(p->setCode.begin(), p->setCode.end(), r.code);
    if (found == p->setCode.end()) {
      pharmError(errbuf, "Illogical condition: cannot find group-set for center %d (%s)", i + 1, CodeText(r.code).text);
      return 4;
    }
    const int s = static_cast<int>(found - p->setCode.begin());
    if (filled[s] >= setSize[s]) {
      pharmError(errbuf, "Illogical condition: too many centers for group %s, center %d", CodeText(r.code).text, i + 1);
      return 5;
    }
    TemplateCenter& c = p->centers[p->setFirst[s] + filled[s]++];
    c.code = r.code;
    c.group = r.group;
    c.input = i;
    c.xyz[0] = r.x;
    c.xyz[1] = r.y;
    c.xyz[2] = r.z;
    c.radius = r.radius;
    // A zero or negative weight counts as 1.0. Second parts further down keep their weight as
    // given.
    c.weight = r.weight <= 0.0 ? 1.0 : r.weight;
    c.priority = r.priority;
    c.emptyCount = 0;
  }
  // Runs before the second parts are joined, so it affects which slot is found first when several
  // centres share a group number. Sets of two slots stay in record order until the later call.
  mustFitFirst(p, 3, false);

  // Second parts join the regular centre of their group.
  for (int i = 0; i < n; ++i) {
    const CfdCenter& r = records[i];
    if (isIgnored(r) || !isSecondPart(r.code)) continue;
    TemplateCenter* owner = nullptr;
    // The first slot in slot order with this group number becomes the owner, whatever its set.
    for (TemplateCenter& c : p->centers) {
      if (c.group == r.group) {
        owner = &c;
        break;
      }
    }
    if (owner == nullptr) {
      pharmError(errbuf, "Part 1 of 2 part %s group not found. center #%d group %d", CodeText(r.code).text, i + 1,
               r.group);
      return 5;
    }
    // The empty arrays of a slot are filled up to kCfdMaxParts entries, so this test has to come
    // before the writes below.
    if (owner->emptyCount >= kCfdMaxParts) {
      pharmError(errbuf, "Too many parts for group %d, with center %d", r.group, i + 1);
      return 6;
    }
    // The first part fixes the priority for the group's empties, and a later part with another
    // priority is rejected. multiCount rises once per owner, not once per part.
    if (owner->emptyCount == 0) {
      ++p->multiCount;
      owner->emptyPriority = r.priority;
    } else if (owner->emptyPriority != r.priority) {
      pharmError(errbuf, " All empties in a group must have the same priority.  Group %d (center=%d), %s does not",
               r.group, i + 1, CodeText(r.code).text);
      return 4;
    }
    const int e = owner->emptyCount++;
    owner->emptyXyz[e][0] = r.x;
    owner->emptyXyz[e][1] = r.y;
    owner->emptyXyz[e][2] = r.z;
    owner->emptyRadius[e] = r.radius;
    owner->emptyWeight[e] = r.weight;
    owner->emptyInput[e] = i;
  }
  // Sets of two slots are now ordered as well; larger sets already have their MUST_FIT slots in
  // front and do not change. Slot indices are final from here on, so tables that store them must
  // be built after this call.
  mustFitFirst(p, 2, true);

  // Multi centres, in slot order (after the last reordering of slots).
  p->multiOffset.push_back(0);
  // If slots 0 and 3 have 2 and 1 empties, multiCenter is 0, 3, multiEmpties is 2, 1 and
  // multiOffset is 0, 2, 3. The last offset is the total number of empties.
  for (int t = 0; t < p->centerCount; ++t) {
    if (p->centers[t].emptyCount == 0) continue;
    p->multiCenter.push_back(t);
    p->multiEmpties.push_back(p->centers[t].emptyCount);
    p->multiOffset.push_back(p->multiOffset.back() + p->centers[t].emptyCount);
  }
  if (static_cast<int>(p->multiCenter.size()) != p->multiCount) {
    pharmError(errbuf, "Illogical condition: miscounted multicenter groups. %d vs. %d",
             static_cast<int>(p->multiCenter.size()), p->multiCount);
    return 5;
  }
  p->emptyTotal = p->multiOffset.back();
  p->emptyChoice.assign(p->emptyTotal, 0);
  p->multiCandidates.assign(p->multiCount, 0);

  if (verbosity != 0) printPharm(p, ignored);

  // Two molecule hydrophobes closer than the smallest gap between two
  // pharmacophore hydrophobes exclude each other.
  for (int s = 0; s < p->setCount; ++s) {
    if (p->setCode[s] != kCfdHydrophobe) continue;
    if (p->setLast[s] - p->setFirst[s] >= 1) {
      p->hydrophobeSet = s;
      // Holds a squared gap; the negative start means that no usable pair has been seen yet.
      double best = -1.0;
      for (int a = p->setFirst[s]; a <= p->setLast[s]; ++a) {
        for (int b = a + 1; b <= p->setLast[s]; ++b) {
          const TemplateCenter &ca = p->centers[a], &cb = p->centers[b];
          // Two centres 5.0 apart with radii of 1.0 leave a gap of 5.0 - 1.2 * 2.0 = 2.6, stored
          // as 6.76. Pairs whose widened spheres touch or overlap give no positive gap and are
          // passed over.
          const double w = dist(ca.xyz, cb.xyz) - 1.2 * (ca.radius + cb.radius);
          if (w > 0.0 && (best < 0.0 || w * w < best)) best = w * w;
        }
      }
      // Zero switches the exclusion off, since the squared distance in cfdParse can never be below
      // it.
      p->hydrophobeExclusion = best > 0.0 ? best : 0.0;
    }
    // Codes are unique in setCode, so there is no second hydrophobe set to look for.
    break;
  }

  // Distance rules per slot pair.
  const int cc = p->centerCount;
  const size_t pairs = static_cast<size_t>(cc) * static_cast<size_t>(cc);
  p->minDistance.assign(pairs, 0.0);
  p->maxDistance.assign(pairs, 0.0);
  p->mustFitPair.assign(pairs, 0);
  for (int a = 0; a < cc; ++a) {
    for (int b = a + 1; b < cc; ++b) {
      const TemplateCenter &ca = p->centers[a], &cb = p->centers[b];
      const double d = dist(ca.xyz, cb.xyz);
      const double band = 1.05 * (ca.radius + cb.radius);
      const double lo = std::max(0.0, d - band), hi = d + band;
      // With a < b, the entry [a * cc + b] holds the plain limit and [b * cc + a] its square, so
      // the two indices are not interchangeable. Centres 5.0 apart with radii of 1.0 have a band
      // of 2.1: limits 2.9 and 7.1, squares 8.41 and 50.41.
      p->minDistance[a * cc + b] = lo;
      p->maxDistance[a * cc + b] = hi;
      p->minDistance[b * cc + a] = lo * lo;
      p->maxDistance[b * cc + a] = hi * hi;
      const char both = ca.priority == kCfdMustFit && cb.priority == kCfdMustFit;
      p->mustFitPair[a * cc + b] = p->mustFitPair[b * cc + a] = both;
    }
  }

  // These work arrays depend on the pharmacophore alone, so they are sized once here and clearCfd
  // leaves them in place.
  p->choice.assign(std::max(n, cc), 0);
  p->assignment.assign(std::max(n, cc), -1);
  p->matchLists.assign(2 * static_cast<size_t>(n) + 1, {});
  p->recheck.assign(cc, 0);
  p->violation.assign(pairs, 0);
  p->violationWork.assign(pairs, 0);
  p->degree.assign(cc, 0);
  return 0;
}

// ---------------------------------------------------------------- molecule

int cfdParse(Pharm* p, int n, const CfdCenter* records, char* errbuf) {
  clearCfd(p);
  if (p->setCount == 0) {
    pharmError(errbuf, "No valid pharmacaphore centers\n");
    return 7;
  }
  // Unlike pharmParse, a negative count or null records is taken as a molecule without centres and
  // is not an error.
  if (n < 0 || (n > 0 && records == nullptr)) n = 0;
  p->moleculeCount = n;
  p->maxGroup = n;
  // Group numbers index the group table: one beyond kCfdMaxGroupNumber is
  // treated as out of range (a bad group number) instead of sizing it.
  for (int i = 0; i < n; ++i) {
    if (records[i].group <= kCfdMaxGroupNumber) p->maxGroup = std::max(p->maxGroup, records[i].group);
  }
  CfdGroup unused{};
  unused.group = -1;
  // Entries 0 to maxGroup are indexed by group number, and the placeholders follow. With maxGroup
  // 7 and two OK_TO_MISS centres there are 10 entries, the placeholders being 8 and 9.
  p->groups.assign(static_cast<size_t>(p->maxGroup) + p->optionalCount + 1, unused);
  p->candidates.assign(p->setCount, {});
  p->candidateCount.assign(p->setCount, 0);
  const bool bulk = p->volumeCount > 0 || p->collisionCheck != 0;

  int used = 0, described = 0;
  for (int i = 0; i < n; ++i) {
    const CfdCenter& r = records[i];
    if (isIgnored(r) || isSecondPart(r.code)) continue;
    ++described;
    if (r.code == kCfdEmptyVolume) continue;
    // Collected before matching, so a centre that fits no set still takes up space in the bulk.
    if (bulk) {
      p->bulkXyz.insert(p->bulkXyz.end(), {r.x, r.y, r.z});
      ++p->bulkCount;
    }
    // Guards the indexing of groups below, and applies even to a centre that would match no set.
    if (r.group < 0 || r.group > p->maxGroup) {
      pharmError(errbuf, "Bad group number (%d) for center #%d", r.group, i);
      return 8;
    }
    const CodeText name(r.code);
    bool matched = false;
    for (int s = 0; s < p->setCount; ++s) {
      const uint32_t c = p->setCode[s];
      // With the top bit set, the code is a set of flags and one shared flag is enough: 0x80000005
      // matches a set code 0x80000004 but not 0x80000008. The top bit is masked out because it
      // would otherwise make any two flag codes match. Other codes must be equal.
      const bool match = (r.code & 0x80000000u) ? (r.code & c & 0x7FFFFFFFu) != 0 : r.code == c;
      if (!match) continue;
      // A centre may match several sets. Its group entry is filled at the first match only, so the
      // duplicate test below does not trip over the centre's own entry.
      if (!matched) {
        CfdGroup& g = p->groups[r.group];
        if (g.code != 0 && g.code != kCfdUnused) {
          pharmError(errbuf, "Group number %d used multiple times in CFD. (center #%d)", r.group, i + 1);
          return 9;
        }
        g.code = r.code;
        g.group = r.group;
        g.xyz[0] = r.x;
        g.xyz[1] = r.y;
        g.xyz[2] = r.z;
        g.input = i;
        g.partCount = 0;
        matched = true;
        ++used;
      }
      // Candidates are indices into groups, not record numbers.
      p->candidates[s].push_back(r.group);
      if (p->verbosity >= 3) {
        KX_printf(" Center %2d (group %2d) %8s matches type %d (%s)\n", i, r.group, name.text, s + 1,
                  CodeText(c).text);
      }
    }
    if (!matched && p->verbosity >= 3) KX_printf(" Center %2d (group %2d) %8s is not used\n", i, r.group, name.text);
  }
  p->bulkMoved.assign(p->bulkXyz.size(), 0.0);

  // Second parts join their group when it is in use.
  for (int i = 0; i < n; ++i) {
    const CfdCenter& r = records[i];
    if (isIgnored(r) || !isSecondPart(r.code)) continue;
    if (r.group < 0 || r.group > p->maxGroup) {
      if (p->verbosity >= 3) {
        KX_printf(" Center %2d (group %2d) %8s lies outside the groups, dropped\n", i, r.group, CodeText(r.code).text);
      }
      continue;
    }
    CfdGroup& g = p->groups[r.group];
    // The group's regular centre matched no set or does not exist, so the part is dropped without
    // an error.
    if (g.code == 0 || g.code == kCfdUnused) continue;
    if (g.partCount >= kCfdMaxParts) {
      pharmError(errbuf, "Too many 2nd parts for group %d with center #%d", r.group, i + 1);
      return 7;
    }
    g.partXyz[g.partCount][0] = r.x;
    g.partXyz[g.partCount][1] = r.y;
    g.partXyz[g.partCount][2] = r.z;
    ++g.partCount;
  }

  // One placeholder per OK_TO_MISS slot of each set, after maxGroup.
  int nextPlaceholder = p->maxGroup + 1;
  // The number of entries taken here equals optionalCount, for which groups was sized. input
  // counts -1, -2 and so on afresh in each set, and a negative input is how later code recognises
  // a placeholder.
  for (int s = 0; s < p->setCount; ++s) {
    int number = 0;
    for (int t = p->setFirst[s]; t <= p->setLast[s]; ++t) {
      if (p->centers[t].priority != kCfdOkToMiss) continue;
      CfdGroup& g = p->groups[nextPlaceholder];
      g = CfdGroup{};
      g.code = kCfdUnused;
      g.group = -1;
      g.input = -(++number);
      p->candidates[s].push_back(nextPlaceholder);
      ++nextPlaceholder;
    }
  }
  // Counted after the placeholders were added, so they are included.
  for (int s = 0; s < p->setCount; ++s) p->candidateCount[s] = static_cast<int>(p->candidates[s].size());

  // Molecule hydrophobes that exclude each other (placeholders have no
  // position and exclude nothing).
  if (p->hydrophobeSet >= 0) {
    const int s = p->hydrophobeSet;
    const int k = p->candidateCount[s];
    // The matrix is built only when there are more candidates, placeholders included, than slots
    // to fill.
    if (k > p->setLast[s] - p->setFirst[s] + 1) {
      p->hydrophobeMatrix.assign(static_cast<size_t>(k) * k, 0);
      bool any = false;
      for (int a = 0; a < k; ++a) {
        for (int b = 0; b < k; ++b) {
          const CfdGroup &ga = p->groups[p->candidates[s][a]], &gb = p->groups[p->candidates[s][b]];
          if (a == b || ga.input < 0 || gb.input < 0) continue;
          const double d = dist(ga.xyz, gb.xyz);
          // Both sides are squared. With an exclusion of 6.76, hydrophobes 2.0 apart (4.0) exclude
          // each other and those 3.0 apart (9.0) do not.
          if (d * d < p->hydrophobeExclusion) {
            p->hydrophobeMatrix[a * k + b] = 'x';
            any = true;
          }
        }
      }
      // getCfdMatches reads an empty matrix as "no exclusions" and turns its hydrophobe option
      // off.
      if (!any) p->hydrophobeMatrix.clear();
    }
  }

  if (p->verbosity != 0) {
    KX_printf("\n CFD parsed.  Used %d of %d groups (%d centers) : \n", used, described, n);
    for (int s = 0; s < p->setCount; ++s) {
      KX_printf(" Set %2d %12s ", s + 1, CodeText(p->setCode[s]).text);
      KX_printf(" %2d Groups:", p->candidateCount[s]);
      for (int index : p->candidates[s]) {
        const CfdGroup& g = p->groups[index];
        if (g.input < 0) {
          KX_printf(" %5s", " *** ");
        } else if (g.partCount > 0) {
          KX_printf(" %2d+%d", g.group, g.partCount);
        } else {
          KX_printf(" %2d  ", g.group);
        }
      }
      KX_printf("\n");
    }
    if (p->bulkCount > 0 || p->volumeCount > 0) {
      KX_printf(" Using %d centers for bulk, %d excluded volumes\n", p->bulkCount, p->volumeCount);
    }
    KX_printf("\n");
  }
  return 0;
}

// ---------------------------------------------------------------- entry points

Pharm* getPharm(int n, const CfdCenter* records, int verbosity, char* errbuf) {
  // Emptied first, so that the handler below can tell whether a more specific message has already
  // been written and keep it.
  if (errbuf != nullptr) errbuf[0] = '\0';
  Pharm* pharm = nullptr;
  try {
    pharm = new Pharm();
    pharmInit(pharm);
    if (pharmParse(pharm, n, records, verbosity, errbuf) != 0) {
      pharmRelease(pharm);
      delete pharm;
      return nullptr;
    }
    return pharm;
  } catch (...) {
    if (errbuf != nullptr && errbuf[0] == '\0') pharmError(errbuf, "Unexpected exception in init");
    // Still null if the allocation itself threw, in which case delete does nothing.
    delete pharm;
    return nullptr;
  }
}

// Returns 0 or the code of the step that failed, and -1 after an exception. The match count is
// zeroed up front, so it reads 0 when parsing fails.
int getCfdMatches(Pharm* pharm, int n, const CfdCenter* records, int type, int collisionCheck, int* nMatches,
                  char* errbuf) {
  if (errbuf != nullptr) errbuf[0] = '\0';
  try {
    if (nMatches != nullptr) *nMatches = 0;
    if (pharm == nullptr) {
      pharmError(errbuf, "No valid pharmacaphore centers\n");
      return 7;
    }
    // Has to be set before cfdParse, which decides from it whether to collect the bulk positions.
    pharm->collisionCheck = collisionCheck;
    if (type == 0) type = 4;
    // An unknown type keeps these defaults except for keepBand, which becomes 99.
    int keepBand = 2, baseFirst = 0, hydrophobe = 0, mode = 3, minConsistent = 0;
    switch (type) {
      case 1: baseFirst = 1; hydrophobe = 1; mode = 3; break;
      case 2: hydrophobe = 1; mode = 1; break;
      case 3: mode = 3; break;
      case 4:
        baseFirst = 1;
        hydrophobe = 1;
        // No MUST_FIT centre gives mode 3, one or two give mode 5, and three or more give mode 4.
        mode = pharm->mustFitCount == 0 ? 3 : (pharm->mustFitCount <= 2 ? 5 : 4);
        // Three centres give 2, four give 3, and five or more give 4.
        minConsistent = pharm->centerCount <= 4 ? pharm->centerCount - 1 : 4;
        break;
      default: keepBand = 99; break;
    }
    pharm->keepBand = keepBand;
    int result = cfdParse(pharm, n, records, errbuf);
    if (result != 0) return result;
    // Only valid after cfdParse, which builds the matrix for the current molecule.
    if (pharm->hydrophobeMatrix.empty()) hydrophobe = 0;
    int found = 0;
    result = cfdMatchAlign(pharm, &found, baseFirst, hydrophobe, mode, minConsistent, errbuf);
    // Stored before the result is returned, so the count is passed on even when the matcher
    // reports an error.
    if (nMatches != nullptr) *nMatches = found;
    if (pharm->verbosity != 0) KX_printf("\n");
    return result;
  } catch (...) {
    if (errbuf != nullptr && errbuf[0] == '\0') pharmError(errbuf, "Unexpected exception [A]");
    return -1;
  }
}

// Returns 1 for a null pharm or an exception, so no C++ exception reaches the caller; otherwise
// the result is that of alignRotxCopy.
int getAlignRotx2(Pharm* pharm, int index, double* quality, double* plainScore, int* within, double* matrix,
                  int* assignment, double* exclusion) {
  try {
    if (pharm == nullptr) return 1;
    return alignRotxCopy(pharm, index, quality, plainScore, within, matrix, assignment, exclusion);
  } catch (...) {
    return 1;
  }
}

int getAlignRotx(Pharm* pharm, int index, double* quality, double* plainScore, int* within, double* matrix,
                 int* assignment) {
  return getAlignRotx2(pharm, index, quality, plainScore, within, matrix, assignment, nullptr);
}

// A null pointer is accepted and counts as success. After a return of 0 for a real object the
// pointer must not be used again.
int releasePharm(Pharm* pharm) {
  if (pharm == nullptr) return 0;
  try {
    pharmRelease(pharm);
    delete pharm;
    return 0;
  } catch (...) {
    return 1;
  }
}

void SetAlignOutputCB(OVOutputCallback callback) { OVSetOutputCB(callback); }

int isSetAlignOutputSet() { return isOVOutputSet(); }
