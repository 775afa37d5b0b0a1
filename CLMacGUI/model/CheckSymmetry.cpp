// The application's entry to the point-group search.
#include "CLMacGUI/model/CheckSymmetry.h"

#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/ModelHooks.h"
#include "CLMacGUI/model/Preferences.h"
#include "geometry/PointGroup.h"

#include <cstring>
#include <memory>
#include <new>

// Copies the atoms of the main structure into flat arrays, runs the point-group search on them and
// stores the resulting label in the molecule. Cases that need no search, no atoms or too many,
// write a fixed label and return early. The label is cleared first, so a failed allocation or
// search leaves it empty rather than stale.
int checkSymmetry(_Molecule* molecule, int limitAtoms) {
  if (!molecule) return 0;
  char* label = molecule->calc.pointGroup;
  const int n = molecule->main ? molecule->main->centreCount : 0;
  std::memset(label, 0, sizeof molecule->calc.pointGroup);
  if (n == 0) {
    std::strcpy(label, "--");
    return 0;
  }
  // The limit itself is still searched; only a count above it gets "C1".
  if (limitAtoms && n > preferences.maxsymatoms) {
    std::strcpy(label, "C1");
    return 0;
  }
  // The nothrow form turns a failed allocation into a null pointer, which the test below reports
  // with an alert instead of an exception.
  std::unique_ptr<double[]> xyz(new (std::nothrow) double[3 * size_t(n)]);
  std::unique_ptr<double[]> out(new (std::nothrow) double[3 * size_t(n)]);
  std::unique_ptr<int[]> kinds(new (std::nothrow) int[size_t(n)]);
  if (!xyz || !out || !kinds) {
    OVModelAlert(kAlertNoteAlert, "OrvantaModel ran out of memory while calculating symmetry.", nullptr, nullptr,
                 nullptr, nullptr, 6);
    return memFullErr;
  }
  for (int a = 0; a < n; ++a) {
    const _Center* c = molecule->main->centres[a];
    // A free valence enters the search as kind 1, the same as hydrogen.
    kinds[a] = (c->flags & kCenterFreeValence) ? 1 : c->atomicNumber;
    xyz[3 * a] = c->x;
    xyz[3 * a + 1] = c->y;
    xyz[3 * a + 2] = c->z;
  }
  double rot[9], tol = double(preferences.stolerance);
  const int doSym = 1, doSym2 = 0;
  char code[8] = {0};
  int order = 1;
  // A coordinate that is not a finite number gives no label.
  const int status = symaxs_(&n, kinds.get(), xyz.get(), out.get(), rot, code, &order, &tol, &doSym, &doSym2, 6);
  if (status != 0) return status;
  prettygroup_(code, order);
  static_assert(sizeof molecule->calc.pointGroup >= kPointGroupLabelSize, "the label must fit");
  std::memcpy(label, code, kPointGroupLabelSize);
  return 0;
}
