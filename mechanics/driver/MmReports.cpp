// Mechanics reports.
#include "mechanics/driver/MmReports.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "kx/KXOutput.h"
#include "kx/KXRuntime.h"
#include "mechanics/driver/MmMolecule.h"
#include "mechanics/forcefield/ForceFieldReports.h"
#include "mechanics/forcefield/MerckPars.h"

// Factors that turn kcal/mol and Angstrom values into the chosen output units by multiplication.
// Any of the three outputs may be null. The unit bits must match one of the two patterns exactly;
// any other value leaves every factor at 1. For kilojoules the length factor stays 1, so energy
// and gradient share one factor.
int getUnitCnv(int flags, double* energy, double* gradient, double* length) {
  const int bits = flags & kEngUnitsMask;
  double e = 1.0, g = 1.0, l = 1.0;
  if (bits == 0x10000000) {
    e = g = kKJPerKcal;
  } else if (bits == 0x20000000) {
    e = kHartreePerKcal;
    g = kHartreeBohrPerKcalA;
    l = kBohrPerAngstrom;
  }
  if (energy != nullptr) *energy = e;
  if (gradient != nullptr) *gradient = g;
  if (length != nullptr) *length = l;
  return bits;
}

// === Energy components ====================================================

namespace {

// The order is relied on as an index: column c has its electrostatic energy in E[8 + 2c], its van
// der Waals energy in E[9 + 2c] and its gradient in slot 2 + c. Column kMid (2) thus reads E[12],
// E[13] and slot 4.
enum Column { kTouch = 0, kNear = 1, kMid = 2, kFar = 3 };
const char* const kColumnLabel[4] = {"touch", " near", " mid", " far"};

// Index 9 is taken by the total, so kGradientSlots must not exceed nine.
struct SlotStats {
  double max[10] = {};   // slots 0-8, then the total
  double rms[10] = {};
};

// Shown columns and the far-pair count F.
void chooseColumns(const MerckPars* r, const double* E, bool shown[4], int* far) {
  // In grid mode the pair classes have counters of their own. Otherwise the far count is what
  // remains of the total: 1000 pairs with 50 touch, 200 near and 300 mid leave 450.
  const bool grid = (r->engineFlags & kEngFarMultipoleMask) != 0;
  if (grid) {
    *far = r->gridClassCounts[3];
    shown[kTouch] = r->touchPairs.count > 0;
    shown[kNear] = r->gridClassCounts[1] != 0;
    shown[kMid] = r->gridClassCounts[2] != 0;
    shown[kFar] = *far > 0;
  } else {
    *far = r->nNbPairs - r->touchPairs.count - r->nearPairs.count - r->midPairs.count;
    shown[kTouch] = r->touchPairs.count > 0;
    shown[kNear] = r->nearPairs.count > 0;
    shown[kMid] = r->midPairs.count > 0;
    // Far energy may be present without listed pairs, so a nonzero E[14] is enough to show the
    // column.
    shown[kFar] = *far > 0 || E[14] != 0.0;
  }
  // Keeps at least one nonbonded column, so the table has its shape even for a molecule without
  // such pairs.
  if (!shown[0] && !shown[1] && !shown[2] && !shown[3]) shown[kFar] = true;
}

// Computes the largest atomic gradient and the rms for each slot and for the sum of the slots. The
// maximum is a vector length per atom, while the rms is taken per component: one atom with (3, 0,
// 4) gives 5 and 5/sqrt(3) = 2.89. Without a gradient everything stays zero.
SlotStats gradientStats(const MerckPars* r, const bool shown[4]) {
  SlotStats s;
  const int n = r->nAtoms;
  if (r->gradSlots == nullptr || n <= 0) return s;
  double sum[10] = {}, largest[10] = {};
  const int64_t stride = 3LL * n;
  for (int i = 0; i < n; ++i) {
    double total[3] = {0, 0, 0};
    for (int slot = 0; slot < kGradientSlots; ++slot) {
      const bool classSlot = slot >= 2 && slot <= 5;
      // A hidden class is left out of its own figures and of the total as well, so the result
      // depends on the columns chosen beforehand.
      if (classSlot && !shown[slot - 2]) continue;
      const double* g = r->gradSlots + slot * stride + 3 * i;
      const double g2 = g[0] * g[0] + g[1] * g[1] + g[2] * g[2];
      sum[slot] += g2;
      largest[slot] = std::max(largest[slot], g2);
      // The slots are added as vectors before squaring, so opposing contributions cancel in the
      // total as they do in the real gradient.
      for (int d = 0; d < 3; ++d) total[d] += g[d];
    }
    const double t2 = total[0] * total[0] + total[1] * total[1] + total[2] * total[2];
    sum[9] += t2;
    largest[9] = std::max(largest[9], t2);
  }
  for (int k = 0; k < 10; ++k) {
    s.max[k] = std::sqrt(largest[k]);
    s.rms[k] = std::sqrt(sum[k]) / std::sqrt(3.0 * n);
  }
  return s;
}

// Pair count of a shown touch, near or mid column.
int columnPairCount(const MerckPars* r, int column) {
  const bool grid = (r->engineFlags & kEngFarMultipoleMask) != 0;
  // With this range below 2e16 the grid counters serve all three columns. Otherwise a grid run
  // takes touch pairs from their list and mid pairs from theirs if it is not empty.
  const bool cutGrid = grid && r->nbRanges[kNbElecStart] < 2e16;
  if (cutGrid) return r->gridClassCounts[column];
  if (grid) {
    if (column == kTouch) return r->touchPairs.count;
    if (column == kNear) return r->gridClassCounts[1];
    return r->midPairs.count != 0 ? r->midPairs.count : r->gridClassCounts[2];
  }
  const PairList* lists[3] = {&r->touchPairs, &r->nearPairs, &r->midPairs};
  return lists[column]->count;
}

// Callers pass several results to a single KX_printf, so they rely on dble2eng leaving earlier
// strings intact while it makes later ones.
const char* eng(int digits, double x) { return dble2eng(digits, x); }

// head is a format with exactly two %s, filled from slots 0 and 1. The shown classes follow from
// slot 2 on, in the same order as the energy columns above them.
void printGradientRow(const char* head, const double* v, const bool shown[4], double gf) {
  KX_printf(head, eng(4, v[0] * gf), eng(4, v[1] * gf));
  for (int c = 0; c < 4; ++c) {
    if (shown[c]) KX_printf(" %s ", eng(4, v[2 + c] * gf));
  }
}

}  // namespace

// Prints the energy and gradient table of one record. The print level J sets the detail: 0 prints
// nothing, 1 and 2 merge the nonbonded classes into one column, 3 adds pair counts, and above 3 a
// column of nonbonded totals appears.
void merckpre_(const MerckPars* r) {
  if (r == nullptr) return;
  double ef = 1, gf = 1;
  getUnitCnv(static_cast<int>(r->engineFlags), &ef, &gf, nullptr);
  const int J = r->printLevel;
  if (J == 0) return;
  // A working copy with the total in front, so E[k] is eComp[k - 1]. The merging below changes
  // only this copy and leaves the record as it was.
  double E[30];
  E[0] = r->eTotal;
  for (int k = 1; k < 30; ++k) E[k] = r->eComp[k - 1];
  bool shown[4];
  int F = 0;
  chooseColumns(r, E, shown, &F);
  // Must run before the columns are merged: with the original columns the total gradient still
  // includes the touch, near and mid slots.
  const SlotStats st = gradientStats(r, shown);
  if (J <= 2) {
    // The even entries are electrostatic and the odd ones van der Waals; the three shorter classes
    // are added to the far pair, which becomes the only column.
    E[14] += E[8] + E[10] + E[12];
    E[15] += E[9] + E[11] + E[13];
    shown[kTouch] = shown[kNear] = shown[kMid] = false;
    shown[kFar] = true;
  }
  bool approx = false;
  for (int k = 25; k <= 29; ++k) approx = approx || E[k] != 0.0;
  if (r->approxStats[1] != nullptr) {
    for (int k = 0; k <= 4; ++k) approx = approx || r->approxStats[1][k] != 0.0;
  }
  const int ff = r->mol != nullptr ? r->mol->options.forceField : 0;

  KX_printf("\n Energy Components: ");
  KX_printf("\n    Bonded                    1-45x interactions   Nonbonded Interactions");
  char counts[40];
  if (r->pairs15x.count > 0) {
    // Both forms are padded to 20 characters when printed, so the column labels that follow start
    // at the same place.
    std::snprintf(counts, sizeof counts, "   (%5d,%5d)", r->pairs14.count, r->pairs15x.count);
  } else {
    std::snprintf(counts, sizeof counts, "     (%5d)", r->pairs14.count);
  }
  KX_printf("\n  Stretching   %s  %-20s", eng(4, E[1] * ef), counts);
  for (int c = 0; c < 4; ++c) {
    if (shown[c]) KX_printf("  %-8s    ", kColumnLabel[c]);
  }
  if (J > 3) KX_printf(" %-8s", " Total");
  KX_printf("\n  Bending      %s  Tors.  %s", eng(4, E[2] * ef), eng(4, E[5] * ef));
  if (J > 2) {
    for (int c = 0; c < 3; ++c) {
      if (shown[c]) KX_printf(" (%6d)     ", columnPairCount(r, c));
    }
    if (shown[kFar]) KX_printf(" (%6d)     ", F);
  }
  if (J > 3) KX_printf(" %-8s", "   NB");
  KX_printf("\n  Stretch-Bend %s  Elect. %s", eng(4, E[3] * ef), eng(4, E[6] * ef));
  for (int c = 0; c < 4; ++c) {
    if (shown[c]) KX_printf(" %s ", eng(4, E[8 + 2 * c] * ef));
  }
  // No pair is counted twice here, since the merging applies only to levels up to 2 and this
  // column needs a level above 3.
  if (J > 3) KX_printf(" %s", eng(4, (E[6] + E[8] + E[10] + E[12] + E[14]) * ef));
  KX_printf("\n  Out-Of-Plane %s  VdW    %s", eng(4, E[4] * ef), eng(4, E[7] * ef));
  for (int c = 0; c < 4; ++c) {
    if (shown[c]) KX_printf(" %s ", eng(4, E[9 + 2 * c] * ef));
  }
  if (J > 3) KX_printf(" %s", eng(4, (E[7] + E[9] + E[11] + E[13] + E[15]) * ef));
  // The test for a nonzero E[21] belongs to the second range alone; force fields 51 to 59 print
  // this row even when the term is zero.
  if ((ff >= 51 && ff <= 59) || (ff >= 128 && ff <= 138 && E[21] != 0.0)) {
    KX_printf("\n  Dipole/pol E %s", eng(4, E[21] * ef));
  }
  if (approx) {
    KX_printf("\n  Approx. Exp. %s         %s", eng(4, 0.0), eng(4, E[25] * ef));
    for (int k = 26; k <= 29; ++k) KX_printf(" %s ", eng(4, E[k] * ef));
  }
  // Constraint and wall energy share one cell, whose label tells which of them is present. An
  // empty cell is filled with blanks, so the solvation energy keeps its place.
  if (E[17] != 0.0 || E[18] != 0.0 || E[19] != 0.0) {
    const double s = E[17] + E[19];
    if (s == 0.0) {
      KX_printf("\n               %*s", 12, "");
    } else if (E[19] == 0.0) {
      KX_printf("\n  Constraint E %s", eng(4, E[17] * ef));
    } else if (E[17] == 0.0) {
      KX_printf("\n  Soft Wall E  %s", eng(4, E[19] * ef));
    } else {
      KX_printf("\n  Const + Wall %s", eng(4, s * ef));
    }
    if (E[18] != 0.0) {
      KX_printf("  Solv.  %s", eng(4, E[18] * ef));
    } else {
      KX_printf("         %*s", 12, "");
    }
  }
  KX_printf("\n");
  static const char* const tails[3] = {" %s a", " %s b", " %s c"};
  printGradientRow("\n    |Gmax|     %s         %s", st.max, shown, gf);
  for (int k = 0; k < 3; ++k) {
    if (st.max[6 + k] != 0.0) KX_printf(tails[k], eng(4, st.max[6 + k] * gf));
  }
  printGradientRow("\n    <|Gi|>     %s         %s", st.rms, shown, gf);
  for (int k = 0; k < 3; ++k) {
    // Tests the maximum, as in the row above, so both rows show the same optional entries a, b and
    // c.
    if (st.max[6 + k] != 0.0) KX_printf(tails[k], eng(4, st.rms[6 + k] * gf));
  }
  if (approx) {
    static const char* const heads[4] = {"\n   G-Mx-unc.   %s         %s", "\n   G-Av-unc.   %s         %s",
                                         "\n   X-Mx-del.   %s         %s", "\n   X-Av-del.   %s         %s"};
    for (int a = 0; a < (J > 3 ? 4 : 1); ++a) {
      KX_printf(heads[a], eng(4, 0.0), eng(4, 0.0));
      for (int c = 0; c < 4; ++c) {
        // Entry 0 of a statistics array is not a class column, hence c + 1. A missing array prints
        // as zeros.
        const double v = r->approxStats[a] != nullptr ? r->approxStats[a][c + 1] : 0.0;
        if (shown[c]) KX_printf(" %s ", eng(4, v * gf));
      }
    }
  }
  KX_printf("\n");
  KX_printf("               ---- Energy ----       |Gmax| ---   <|Gi|> --- \n");
  KX_printf("    Totals     %s     %s %s", eng(8, E[0] * ef), eng(4, st.max[9] * gf), eng(4, st.rms[9] * gf));
  KX_printf("\n\n");
}

// === Minimization table ===================================================

namespace {

// One value for the whole process, starting at 0, so the first line printed shows all CPU time
// used up to then.
double gLastLineCpu = 0.0;  // CPU time of the previous table line

// Prints a fraction as a percentage in a narrow field, switching to a one-digit power form for
// very large and very small values.
void printPercentage(double fraction) {
  const double P = 100.0 * fraction;
  if (P >= 999.0) {
    // P is divided by its power of ten: a fraction of 30 gives P = 3000, k = 3 and the text 3e+3.
    const int k = static_cast<int>(std::log10(P));
    KX_printf(" %1.0fe+%d ", P * 10.0 / std::pow(10.0, k) * 0.1, k);
  } else if (P >= 100.0) {
    KX_printf(" %3.0f  ", P);
  } else if (P >= 1.0) {
    KX_printf(" %4.1f ", P);
  } else if (P < 1e-30) {
    // Also takes zero and negative values, for which the logarithm below would be undefined.
    KX_printf("  0.0 ");
  } else {
    // The cast cuts toward zero, so for P below 1 the exponent is one too high, and the factor 10
    // and k - 1 make up for it: P = 0.05 gives k = -1, a digit of 5 and the text 5e-2.
    const int k = static_cast<int>(std::log10(P));
    KX_printf(" %1.0fe%d ", P * 10.0 / std::pow(10.0, k), k - 1);
  }
}

}  // namespace

// Prints one piece of the minimizer's progress table, chosen by kind: 0 is a normal cycle line, 1
// the heading followed by a short starting line, 2 a rule followed by a closing line, and 3 the
// heading alone. Arguments come by reference, and tests must point to at least six values. The
// print level decides which columns exist, so heading and lines must be called with the same
// level.
void tnprstep_(const int* kind, const int* printLevel, const int* cycle, const double* energy, const double* gmax,
               const double* gAverage, const double* absX, const double* /*unused*/, const double* maxDist,
               const double* dxAverage, const double* angAverage, const double* extraAngle, const double* maxTors,
               const double* maxAng, const int* cgSteps, const int* M, const int* thirdCount, const double* rNorm,
               const double* fraction, const int* lineCount, const int* lineCount2, const int* tests,
               const int* digit, const int* letterCode, const int* unitFlags) {
  const int J = *printLevel;
  if (J == 0) return;
  double ef = 1, gf = 1, lf = 1;
  getUnitCnv(*unitFlags, &ef, &gf, &lf);
  const char* fmt5 = "%-5s %-12s%-10s%-10s%-10s";
  const int k = *kind;
  if (k == 1 || k == 3) {
    if (J <= 2) {
      KX_printf(fmt5, "Cycle", "   E", "   Gmax", " maxDist", " MaxTors");
    } else if (J == 3) {
      KX_printf(fmt5, "Cycle", "   E", "   Gmax", "   <G>  ", " maxDist");
      KX_printf("%-10s%-10s", "   <dX>", " maxTors");
    } else {
      KX_printf(fmt5, "Cycle", "   E", "   Gmax", "   <G>  ", " maxDist");
      KX_printf("%-10s%-10s%-10s%-10s", " <dX>", " maxTors", " maxAng ", " <Ang>");
      KX_printf("%-10ss", " absX");
    }
    if (J > 1) {
      KX_printf(" %-6s%-10s%-5s%-3s ", "#CG    M", " |R|n", " %P", "Line");
      KX_printf("   %s\n", "Tests");
    } else {
      KX_printf("   %s\n", " ");
    }
    if (k == 3) return;
  }
  if (k == 2) {
    KX_printf(fmt5, " ====", "==========", "", "", "");
    if (J > 1) {
      KX_printf(" %-6s%-10s%-5s%-3s ", " ====", "==========", "", "");
      KX_printf("   %s\n", "");
    } else {
      KX_printf("\n");
    }
    // The closing line gives the energy with 8 digits where the cycle lines use 5.
    KX_printf("%4d %s %6.1g", *cycle, eng(8, *energy * ef), *gmax * gf);
  } else {
    KX_printf("%4d %s%s", *cycle, eng(5, *energy * ef), eng(2, *gmax * gf));
    if (k == 1) {
      KX_printf("\n");
      return;
    }
  }
  if (k == 0) {
    if (J <= 2) {
      KX_printf("%s%10.6f", eng(2, *maxDist * lf), *maxTors);
    } else if (J == 3) {
      KX_printf("%s%s%s%s", eng(2, *gAverage * gf), eng(2, *maxDist * lf), eng(2, *dxAverage * lf),
                eng(2, *maxTors));
    } else {
      KX_printf("%s%s%s%s%s%s%s%s", eng(2, *gAverage * gf), eng(2, *maxDist * lf), eng(2, *dxAverage * lf),
                eng(2, *maxTors), eng(2, *maxAng), eng(2, *angAverage), eng(2, *extraAngle), eng(2, *absX * lf));
    }
  } else {
    // Two blank fields stand in for the step data, which only a normal cycle line has.
    KX_printf("%10s%10s", "", "");
  }
  if (J > 1) {
    // The four formats spread M differently but each fill ten characters as long as both counts
    // have at most three digits, so the columns after them stay aligned.
    const int m = *M;
    if (m <= 0) {
      KX_printf("%5d%2s %2d", *cgSteps, " ", *thirdCount);
    } else if (m <= 9) {
      KX_printf("%3d+%1d   %2d", *cgSteps, m, *thirdCount);
    } else if (m <= 99) {
      KX_printf("%3d+%2d  %2d", *cgSteps, m, *thirdCount);
    } else {
      KX_printf("%3d+%3d %2d", *cgSteps, m, *thirdCount);
    }
    if (k == 0) {
      KX_printf("%s", eng(2, *rNorm));
      printPercentage(*fraction);
    } else {
      KX_printf("%10s", "");
    }
    if (k == 2) {
      // A closing line at this level ends here and leaves the stored CPU time untouched.
      KX_printf("%7d\n", *lineCount);
      return;
    }
    KX_printf("%2d ", *lineCount);
    KX_printf("%2d ", *lineCount2);
  } else {
    KX_printf("  ");
  }
  if (k == 0) {
    // The code counts from the letter a: 0 prints a, 3 prints d.
    if (J > 2) KX_printf("%c", 'a' + (*letterCode & 0xff));
    if (J > 1) {
      for (int t = 0; t < 6; ++t) KX_printf("%s", tests[t] != 0 ? "+" : "-");
    }
    if (*digit == 0) {
      KX_printf(" ");
    } else {
      KX_printf("%1d", *digit);
    }
    KX_printf("  %5.1f", cputime_() - gLastLineCpu);
  }
  KX_printf("\n");
  // Taken after the line is printed, so the next line shows the time between the two.
  if (J >= 1) gLastLineCpu = cputime_();
}

// Lists the convergence tests with value, limit and verdict. It only reports and hands nothing
// back to the minimizer.
void reporttests_(const int* printLevel, const double* dE, const double* tolE, const double* dX,
                  const double* tolESqrt, const double* gOverE, const double* tolECbrt, const double* gmax,
                  const double* tolG, const double* g, const double* tolGHalf, const double* dXmax,
                  const double* tolB, const double* dXavg, const double* tolBSmall, const int* unitFlags) {
  if (*printLevel < 2) return;
  double ef = 1, gf = 1, lf = 1;
  getUnitCnv(*unitFlags, &ef, &gf, &lf);
  // Value and limit share one factor, so the unit setting changes the printed numbers but not
  // their relation.
  struct Line {
    const char* format;
    double value, limit, factor;
  };
  const Line lines[7] = {
      {"Test 1a : %s <? %s ( dE/E < TOLE       )  %s\n", *dE, *tolE, ef},
      {"Test 1b : %s <? %s ( dX/X < TOLE^(1/2) )  %s\n", *dX, *tolESqrt, lf},
      {"Test 1c : %s <? %s (|G|/E < TOLE^(1/3) )  %s\n", *gOverE, *tolECbrt, 1.0},
      {"Test 2a : %s <? %s ( Gmax < TOLG       )  %s\n", *gmax, *tolG, gf},
      {"Test 2b : %s <? %s (  |G| < TOLG*0.5   )  %s\n", *g, *tolGHalf, gf},
      {"Test 3a : %s <? %s (dXmax < TOLB       )  %s\n", *dXmax, *tolB, lf},
      {"Test 3b : %s <? %s ( <dX> < TOLB*0.05  )  %s\n", *dXavg, *tolBSmall, lf},
  };
  KX_printf("\n");
  for (const Line& l : lines) {
    // The verdict uses the unscaled numbers and a strict comparison: a value equal to its limit
    // fails.
    KX_printf(l.format, eng(2, l.value * l.factor), eng(2, l.limit * l.factor),
              l.value < l.limit ? " PASSED " : "*FAILED*");
  }
}

// === Constraint report ====================================================

namespace {

constexpr double kDegreesPerRadian = 57.29577951308232;

// Takes one-based atom ids, as the constraints store them; id 0 would point in front of the array.
const double* atomXyz(const MmMolecule* mol, int id) { return mol->coords + 3 * (id - 1); }

double distance(const double* a, const double* b) {
  const double d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
  return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

// Angle a-b-c at b, degrees.
double angleAt(const double* a, const double* b, const double* c) {
  double u[3], v[3];
  for (int k = 0; k < 3; ++k) {
    u[k] = a[k] - b[k];
    v[k] = c[k] - b[k];
  }
  const double nu = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
  const double nv = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  // Coinciding atoms have no angle; 0 is returned instead of dividing by zero.
  if (nu == 0.0 || nv == 0.0) return 0.0;
  double c0 = (u[0] * v[0] + u[1] * v[1] + u[2] * v[2]) / (nu * nv);
  // Keeps rounding from taking the cosine outside the range of acos, which would give NaN for
  // straight or folded angles.
  c0 = std::max(-1.0, std::min(1.0, c0));
  return std::acos(c0) * kDegreesPerRadian;
}

// out must not be one of the inputs, which are still read after the first component is written.
void cross(const double* a, const double* b, double* out) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

// Dihedral a-b-c-d, degrees in (-180, 180].
double dihedral(const double* a, const double* b, const double* c, const double* d) {
  double b1[3], b2[3], b3[3], n1[3], n2[3], m[3];
  for (int k = 0; k < 3; ++k) {
    b1[k] = b[k] - a[k];
    b2[k] = c[k] - b[k];
    b3[k] = d[k] - c[k];
  }
  cross(b1, b2, n1);
  cross(b2, b3, n2);
  const double nb2 = std::sqrt(b2[0] * b2[0] + b2[1] * b2[1] + b2[2] * b2[2]);
  cross(n1, n2, m);
  const double x = n1[0] * n2[0] + n1[1] * n2[1] + n1[2] * n2[2];
  const double y = nb2 == 0.0 ? 0.0 : (m[0] * b2[0] + m[1] * b2[1] + m[2] * b2[2]) / nb2;
  return std::atan2(y, x) * kDegreesPerRadian;
}

// Prefers the labels of the record, with their own field width, over those of the molecule. Ids of
// zero or less give an empty string; the upper end is not tested here, so callers pass ids within
// the atom count.
const char* labelOf(const MmMolecule* mol, const MerckPars* record, int id) {
  if (id <= 0) return "";
  if (record != nullptr && record->labels != nullptr) {
    return record->labels + static_cast<int64_t>(id - 1) * record->labelWidth;
  }
  return mol->labels + static_cast<int64_t>(id - 1) * mol->labelWidth;
}

}  // namespace

// Measures each constraint in the current coordinates, counts the violated ones and, unless the
// call only reports, stiffens them by writing new weights into the molecule. Returns the number of
// constraints of unknown kind; the other two counts go through pointers that may be null. Printing
// depends on the run flags alone, so the checks also run silently.
int testConstraints(MmMolecule* mol, const MerckPars* record, int mode, int stepCount, int passKind, int step,
                    int nCons, int kept, int* violations, int* failedDihedrals) {
  const bool summary = (mol->runFlags & kRunPrintMask) != 0;
  const bool thaw = (mode & kRunModeMask) == (kModeThaw << kRunModeShift);
  if (summary) {
    KX_printf(step == -99 ? "\n\n  Original constrain values:\n" : "\n\n  Constraint final values:  \n");
    KX_printf("                                         |  current  (   Goal  )\n");
  }
  // Base tolerance, squared below because deviations are compared as squares. A distanceTol of
  // 0.001 gives 0.666, and the factors further down turn that into about 9.4e-5 for a distance,
  // 0.021 degrees for an angle and 0.067 degrees for a dihedral.
  double g = mol->options.distanceTol * 2000.0 * 0.333;
  // Later thaw steps get a tolerance 50 times wider: with stepCount 5 this starts at step 4.
  if (thaw && step > (stepCount + 1) / 2) g *= 50.0;
  g *= g;
  // Taken from the step as passed in, before the thaw branch changes it. Each step raises the
  // stiffening tenfold: a distance gets -50 at step 0 and -5000 at step 2.
  const double f = std::pow(10.0, step + 1);
  int checked = nCons;
  if (thaw) {
    // Later passes check the kept constraints; a molecule that keeps none
    // has all of them checked, and they get the thaw marks below.
    if (passKind > 1 && kept > 0) checked = kept;
    step = passKind <= 2 ? -1 : std::max(step, 0);
  }
  const bool reportOnly = step < 0;
  checked = std::min(checked, mol->nCons);
  // Counts, per one-based atom id, the constraints stiffened during this call. With limit 1 an
  // atom already in two of them blocks a third, which has to wait for a later call.
  std::vector<int> stiff(static_cast<size_t>(mol->nAtoms) + 1, 0);
  auto mayStiffen = [&](int a, int b, int limit) { return stiff[a] <= limit && stiff[b] <= limit; };
  int violated = 0, failed = 0, unknown = 0;

  for (int k = 0; k < checked; ++k) {
    MmConstraint& c = mol->cons[k];
    const int ids[4] = {c.atom1, c.atom2, c.atom3, c.atom4};
    bool idsOk = true;
    // Id 0 is allowed here because unused positions hold it; each kind then tests the ids it
    // needs. A constraint that fails is not measured and counts as neither violated nor unknown.
    for (int q = 0; q < 4; ++q) idsOk = idsOk && ids[q] >= 0 && ids[q] <= mol->nAtoms;
    bool bad = false;
    const char* mark = nullptr;
    switch (c.kind) {
      case kConsDistance:
      case kConsNoeUpper: {
        if (!idsOk || c.atom1 <= 0 || c.atom2 <= 0) break;
        const double r = distance(atomXyz(mol, c.atom1), atomXyz(mol, c.atom2));
        double delta = r - c.target;
        // An upper bound is met by any shorter distance, so only the excess counts.
        if (c.kind == kConsNoeUpper && r <= c.target) delta = 0.0;
        bad = delta * delta > 2e-8 * g;
        // A positive weight is left as it is; only weights of zero or less are changed.
        if (bad && !reportOnly && c.weight <= 0.0f && mayStiffen(c.atom1, c.atom2, 1)) {
          c.weight = static_cast<float>(-5.0 * f);
          ++stiff[c.atom1];
          ++stiff[c.atom2];
        }
        if (summary) {
          if (c.kind == kConsDistance) {
            KX_printf("    Bond length: %-4s %-4s            r  = %9.4f (%9.4f)", labelOf(mol, record, c.atom1),
                      labelOf(mol, record, c.atom2), r, c.target);
          } else {
            KX_printf("    NOE distance %-4s %-4s            r  = %9.4f (<%8.4f)", labelOf(mol, record, c.atom1),
                      labelOf(mol, record, c.atom2), r, c.target);
          }
        }
        break;
      }
      case kConsAngle: {
        if (!idsOk || c.atom1 <= 0 || c.atom2 <= 0 || c.atom3 <= 0) break;
        const double th = angleAt(atomXyz(mol, c.atom1), atomXyz(mol, c.atom2), atomXyz(mol, c.atom3));
        bad = (th - c.target) * (th - c.target) > 0.001 * g;
        // Up to step 1 an angle is stiffened only if no constraint earlier in the list was
        // violated, so the outcome depends on the list order. Dihedrals wait in the same way up to
        // step 3.
        if (bad && !reportOnly && (step > 1 || violated == 0) && c.weight <= 0.0f &&
            mayStiffen(c.atom1, c.atom3, 1)) {
          c.weight = static_cast<float>(-2.0 * f);
          ++stiff[c.atom1];
          ++stiff[c.atom3];
        }
        if (summary) {
          KX_printf("    Bond angle : %-4s %-4s %-4s       th =  %7.3f  ( %7.3f )", labelOf(mol, record, c.atom1),
                    labelOf(mol, record, c.atom2), labelOf(mol, record, c.atom3), th, c.target);
        }
        break;
      }
      case kConsDihedral: {
        if (!idsOk || c.atom1 <= 0 || c.atom2 <= 0 || c.atom3 <= 0 || c.atom4 <= 0) break;
        const double phi = dihedral(atomXyz(mol, c.atom1), atomXyz(mol, c.atom2), atomXyz(mol, c.atom3),
                                    atomXyz(mol, c.atom4));
        // The difference is folded into 0 to 180 degrees: 175 against -175 gives 350 and then 10.
        double v = std::fabs(phi - c.target);
        while (v > 180.0) v = std::fabs(v - 360.0);
        // In a thaw run the dihedrals from index kept on are the released ones. They get a mark
        // for how far they drifted and do not count as violations; only a drift above 90 degrees
        // after the second pass counts as failed.
        if (thaw && k >= kept) {
          if (passKind <= 1) {
            // This weight is set even though the first pass otherwise only reports.
            c.weight = -0.03f;
            mark = "  Initial\n";
          } else if (passKind == 2) {
            mark = "  Relaxed\n";
          } else if (v <= 55.0) {
            mark = "  Removed\n";
          } else if (v <= 90.0) {
            mark = " Distort!\n";
          } else {
            mark = " !Failed!\n";
            ++failed;
          }
        } else {
          bad = v * v > 0.01 * g;
          if (bad && !reportOnly && c.weight <= 0.0f && (step > 3 || violated == 0) &&
              mayStiffen(c.atom1, c.atom4, 1)) {
            c.weight = static_cast<float>(-f);
            ++stiff[c.atom1];
            ++stiff[c.atom4];
          }
        }
        if (summary) {
          KX_printf("    Dihedral   : %-4s %-4s %-4s %-4s  th = %7.2f   (%7.2f  )", labelOf(mol, record, c.atom1),
                    labelOf(mol, record, c.atom2), labelOf(mol, record, c.atom3), labelOf(mol, record, c.atom4),
                    phi, c.target);
        }
        break;
      }
      case kConsPlanar: {
        if (!idsOk || c.atom1 <= 0 || c.atom2 <= 0 || c.atom3 <= 0 || c.atom4 <= 0) break;
        const double* centre = atomXyz(mol, c.atom2);
        const double* a = atomXyz(mol, c.atom1);
        const double* b = atomXyz(mol, c.atom3);
        const double* d = atomXyz(mol, c.atom4);
        // The three angles around the centre add up to 360 degrees when it is flat and to about
        // 328 when it is tetrahedral. The sum is only printed, and continue skips the common line
        // ending because this format has its own.
        const double sum = angleAt(a, centre, b) + angleAt(a, centre, d) + angleAt(b, centre, d);
        if (summary) {
          KX_printf("    Planar     : %-4s %-4s %-4s %-4s  th = %8.3f (sum of angles)\n",
                    labelOf(mol, record, c.atom1), labelOf(mol, record, c.atom2), labelOf(mol, record, c.atom3),
                    labelOf(mol, record, c.atom4), sum);
        }
        continue;
      }
      default:
        ++unknown;
        if (summary) KX_printf("Warning: unknown constraint type in printout [%d]\n", c.kind);
        continue;
    }
    if (bad) ++violated;
    if (summary) KX_printf("%s", mark != nullptr ? mark : (bad ? "  *\n" : "\n"));
  }

  for (int p = 0; p < mol->nPins; ++p) {
    MmPin& pin = mol->pins[p];
    const double at[3] = {pin.x, pin.y, pin.z};
    // Pins store zero-based atoms, unlike the constraints, hence the direct index here and the + 1
    // for labels and stiff.
    const double r = distance(mol->coords + 3 * pin.atom, at);
    // Inside the radius there is no deviation. No tolerance applies: radius 0.5 and distance 0.7
    // give 0.2, a violation.
    const double delta = std::max(0.0, r - pin.radius);
    const bool bad = delta > 0.0;
    if (bad) {
      ++violated;
      if (!reportOnly && pin.weight <= 0.0 && stiff[pin.atom + 1] <= 2) pin.weight = -5.0 * f;
    }
    if (summary) {
      KX_printf("    Pinned value %-4s           delta-r  = %9.4f ( <%7.4f)", labelOf(mol, record, pin.atom + 1), r,
                pin.radius);
      KX_printf("%s", bad ? "  *\n" : "\n");
    }
  }
  if (summary && nCons + mol->nPins > 3) KX_printf("    %d Constraints\n", nCons + mol->nPins);
  if (violations != nullptr) *violations = violated;
  if (failedDihedrals != nullptr) *failedDihedrals = failed;
  return unknown;
}

// === Block Hessian dump ===================================================

void printSparse(int nAtoms, const double* blocks, const int32_t* ia, const int32_t* ja) {
  int64_t offset = 0;  // start of the atom's packed segment
  for (int a = 0; a < nAtoms; ++a) {
    const int first = ia[a];
    const int count = ia[a + 1] - first;  // own block and partners
    const int m = count - 1;
    const double* seg = blocks + offset;
    // Start of each row within the segment, and its own-block entries.
    const int64_t rowStart[3] = {0, 3 + 3LL * m, 5 + 6LL * m};
    const int ownEntries[3] = {3, 2, 1};
    for (int band = 0; band < count; band += 3) {
      const int last = std::min(count, band + 3);
      if (band == 0) {
        KX_printf("%-*s", 8, "====");
      } else {
        KX_printf("%*s", 8, " ");
      }
      for (int b = band; b < last; ++b) {
        KX_printf("     %-*d ", 7, ja[first + b] + 1);
        KX_printf("%*s %*s ", 12, "", 12, "");
      }
      KX_printf("\n");
      for (int row = 0; row < 3; ++row) {
        KX_printf("%4d %c: ", a + 1, "xyz"[row]);
        for (int b = band; b < last; ++b) {
          if (b == 0) {
            // Dots stand for the lower triangle, which is not stored because it mirrors the upper
            // one.
            for (int q = 0; q < 3 - ownEntries[row]; ++q) KX_printf("%-*s ", 12, "   .....");
            for (int q = 0; q < ownEntries[row]; ++q) KX_printf(" %s", dble2eng(4, seg[rowStart[row] + q]));
          } else {
            // Partner b follows the own entries: with two partners, row 1 and b = 2 this is 9 + 2
            // + 3 = 14.
            const int64_t at = rowStart[row] + ownEntries[row] + 3LL * (b - 1);
            for (int q = 0; q < 3; ++q) KX_printf(" %s", dble2eng(4, seg[at + q]));
          }
        }
        KX_printf("\n");
      }
    }
    // Six own values and nine per partner; this must match the row layout above, or the following
    // atoms are read from the wrong place.
    offset += 6 + 9LL * m;
  }
}

// === Geometry table =======================================================

void p_geomG(const MerckPars* record, const double* coordinates) {
  if (record == nullptr || coordinates == nullptr) return;
  const MmMolecule* mol = record->mol;
  const int ff = mol != nullptr ? mol->options.forceField : 0;
  const int n = record->nAtoms;
  const int stride = record->labelWidth > 0 ? record->labelWidth : kMmLabelWidth;
  const uint32_t flags = record->runFlags;
  std::vector<int32_t> groups;
  if (mol != nullptr && mol->groups.count > 0 && mol->groups.groupOfAtom != nullptr && mol->groups.position != nullptr) {
    groups.resize(n);
    // groupOfAtom is ordered by position, so the lookup goes through position to get the groups in
    // atom order for the table.
    for (int i = 0; i < n; ++i) groups[i] = mol->groups.groupOfAtom[mol->groups.position[i]];
  }
  // Force field 0, used also when there is no molecule, is treated like MMFF.
  const bool full = ff == 0 || ff == kFFMmff94 || ff == kFFMmffUb || (ff >= kFFAmber98 && ff <= 55);
  if (full) {
    p_geomMerck(&n, record->labels, stride, record->atomTypes, record->atomicNumbers, coordinates, &flags,
                record->freeFlags, record->typeSymbols, record->formalCharges, record->charges, record->polDipoles,
                groups.empty() ? nullptr : groups.data());
  } else if (ff == kFFCharmm) {
    p_geomMerck(&n, record->labels, stride, record->atomTypes, record->atomicNumbers, coordinates, &flags,
                record->freeFlags, record->typeSymbols, nullptr, record->charges, nullptr, nullptr);
  } else {
    // Other force fields get labels, types, elements and coordinates only.
    p_geomMerck(&n, record->labels, stride, record->atomTypes, record->atomicNumbers, coordinates, &flags, nullptr,
                nullptr, nullptr, nullptr, nullptr, nullptr);
  }
}
