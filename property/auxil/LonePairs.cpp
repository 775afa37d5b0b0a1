// Lone pairs by MMFF94 type and the cLogP report.
#include "property/auxil/LonePairs.h"

#include <initializer_list>

#include "kx/KXOutput.h"

namespace {

bool isIn(int t, std::initializer_list<int> types) {
  for (int u : types) {
    if (u == t) return true;
  }
  return false;
}

bool isHalogen(int z) { return z == 9 || z == 17 || z == 35 || z == 53 || z == 85; }

}  // namespace

int lonePairCount(int t, int z, const LonePairProps* props) {
  const LonePairProps none = {0, 0, 0, 0};
  // Null props read as zeros, so an extended oxygen type without a rule of its own then has crd 0
  // and gets 0.
  const LonePairProps& p = props != nullptr ? *props : none;
  if (t <= 100) {
    if (isIn(t, {8, 9, 38, 42, 46, 47, 48, 49, 59, 65, 66, 76, 79})) return 1;
    if (isIn(t, {6, 7, 15, 16, 17, 70})) return 2;
    if (isIn(t, {32, 35})) return 3;
    // The listed types ignore z and the properties. Any other type up to 100 has pairs only as a
    // halogen with one neighbour: z 17 and crd 1 give 3.
    return isHalogen(z) && p.crd == 1 ? 3 : 0;
  }
  // Extended types.
  if (isIn(t, {147, 150, 153, 156, 169})) return 1;
  if (t == 168) return 2;
  if (z == 7) {
    if (p.val == 3) return p.arom == 0 ? 1 : 0;
    // A two-valent nitrogen has 2 pairs unless it is aromatic or has the pi lone pair flag, which
    // leaves 1.
    if (p.val == 2) return (p.arom != 0 || p.pilp != 0) ? 1 : 2;
    return 0;
  }
  if (z == 8 || z == 16) {
    // For 1 to 3 neighbours the count is 4 - crd.
    switch (p.crd) {
      case 1: return 3;
      case 2: return 2;
      case 3: return 1;
      default: return 0;
    }
  }
  return 0;
}

int clogpReport(int isMmff94, int verbose, double* out) {
  // The caller must provide four places; the last two keep 9e99 even on success.
  for (int i = 0; i < 4; ++i) out[i] = 9e99;
  if (!isMmff94) {
    KX_printf("ClogP can only be calculated with MMFF94 atom types\n");
    return 1;
  }
  // No cLogP model component ships with this program: the report carries
  // the hooks' fixed "absent" values.
  if (verbose) {
    KX_printf("  cLogP results:\n");
    KX_printf("    from dll:  %12.4f +- %12.4f %3d\n", -10.0, -20.0, -1);
    KX_printf("\n");
  }
  out[0] = -10.0;
  out[1] = -20.0;
  return 0;
}
