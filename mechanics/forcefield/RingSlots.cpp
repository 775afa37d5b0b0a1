// Shared small rings of up to four atoms.
#include "mechanics/forcefield/RingSlots.h"

#include "mechanics/forcefield/MerckPars.h"
#include "mechanics/forcefield/RingPerception.h"

namespace {

// Does no range check: callers make sure that atom is not negative.
const int32_t* slotsOf(const int32_t* atomRings, int atom) { return atomRings + atom * kRingSlotsPerAtom; }

// The first slot alone decides, because the table is filled from the front. The sign test has to
// come first, or -1 would read before the table.
bool inRings(const int32_t* atomRings, int atom) { return atom >= 0 && slotsOf(atomRings, atom)[0] >= 0; }

bool hasRing(const int32_t* atomRings, int atom, int ring) {
  const int32_t* slots = slotsOf(atomRings, atom);
  for (int k = 0; k < kRingSlotsPerAtom && slots[k] >= 0; ++k) {
    if (slots[k] == ring) return true;
  }
  return false;
}

// Records a ring in the output of its size; counts it.
void report(const Ring* rings, int ring, int* out[4], int* count) {
  const int size = rings[ring].size;
  // Larger rings are counted but have no output, so a result of 1 with all four outputs at -1 is
  // possible, for instance for a 7-ring.
  if (size >= 3 && size <= 6) *out[size - 3] = ring;
  ++*count;
}

}  // namespace

int isring456(const int32_t* atomRings, const Ring* rings, int a, int b, int c, int d, int* ring3, int* ring4,
              int* ring5, int* ring6) {
  int* out[4] = {ring3, ring4, ring5, ring6};
  // Set before any early return, so callers can read the outputs whatever the count.
  for (int* o : out) *o = -1;
  if (atomRings == nullptr || rings == nullptr || a < 0) return 0;
  int count = 0;
  const int32_t* slotsA = slotsOf(atomRings, a);
  if (b < 0) {
    for (int k = 0; k < kRingSlotsPerAtom && slotsA[k] >= 0; ++k) report(rings, slotsA[k], out, &count);
    return count;
  }
  if (!inRings(atomRings, a) || !inRings(atomRings, b)) return 0;
  // An atom that is not given or lies in no ring puts no condition on the match, so with c and d
  // at -1 the rings shared by a and b are reported.
  const bool cInRings = inRings(atomRings, c);
  const bool dInRings = inRings(atomRings, d);
  for (int k = 0; k < kRingSlotsPerAtom && slotsA[k] >= 0; ++k) {
    const int ring = slotsA[k];
    if (rings[ring].size >= 9 || !hasRing(atomRings, b, ring)) continue;
    if (cInRings && !hasRing(atomRings, c, ring)) continue;
    if (rings[ring].size == 3) {  // a, b and c share it: d does not matter
      report(rings, ring, out, &count);
      continue;
    }
    if (dInRings && !hasRing(atomRings, d, ring)) continue;
    report(rings, ring, out, &count);
  }
  // No 3-ring has been reported when this runs, so it cannot count a ring a second time.
  if (*ring3 < 0 && cInRings && dInRings) {
    const int32_t* slotsB = slotsOf(atomRings, b);
    for (int k = 0; k < kRingSlotsPerAtom && slotsB[k] >= 0; ++k) {
      const int ring = slotsB[k];
      if (rings[ring].size == 3 && hasRing(atomRings, c, ring) && hasRing(atomRings, d, ring)) {
        report(rings, ring, out, &count);
      }
    }
  }
  return count;
}

void torsionRings(const int32_t* atomRings, const Ring* rings, int i, int j, int k, int l, bool* in3, bool* in4,
                  bool* in5) {
    *in3 = *in4 = *in5 = false;
    if (atomRings == nullptr || rings == nullptr) return;
    for (int s = 0; s < kRingSlotsPerAtom; ++s) {
        // Every ring that matters holds both j and k, so the slots of j are enough to find them
        // all. The four atoms must be valid indices; -1 is not handled here.
        const int r = slotsOf(atomRings, j)[s];
        if (r < 0) break;
        if (!hasRing(atomRings, k, r)) continue;
        const int size = rings[r].size;
        if (size == 3 && (hasRing(atomRings, i, r) || hasRing(atomRings, l, r))) *in3 = true;
        // Flags add up over the slots, so one torsion can set more than one of them.
        if ((size == 4 || size == 5) && hasRing(atomRings, i, r) && hasRing(atomRings, l, r))
            (size == 4 ? *in4 : *in5) = true;
    }
}
