// The run consistency check of a mechanics run, in the order of its steps.
#include "mechanics/driver/MmSanity.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "mechanics/driver/BondTable.h"
#include "kx/KXOutput.h"
#include "mechanics/driver/MmMolecule.h"
#include "mechanics/forcefield/BondTableRows.h"

namespace {

constexpr int kCheckpointFrameBytes = 56;
constexpr int kCheckpointRecordBytes = 80;
// An electrostatic start distance at or above this value counts as not given; the multipole and
// periodic box checks compare cut-offs only below it.
constexpr double kGridNotGiven = 2e16;

int modeOf(int run) { return (run & kRunModeMask) >> kRunModeShift; }
// The old mode bits are cleared first, since or-ing a new mode over them would blend the two
// numbers.
int withMode(int run, int mode) { return (run & ~kRunModeMask) | (mode << kRunModeShift); }

// Step 7: atoms whose input number lies in the freeze range become frozen.
void applyFreezeRange(MmMolecule* mol) {
  // The range is given in input numbering, while atoms are stored in current order. curToOrig is
  // indexed from 1 and translates; without it the input number is simply i + 1. Negative entries
  // have no input number and are skipped. Only a flag of exactly 1 is changed.
  const MmOptions& o = mol->options;
  for (int i = 0; i < mol->nAtoms; ++i) {
    int input = i + 1;
    if (mol->curToOrig != nullptr) {
      input = mol->curToOrig[i + 1];
      if (input < 0) continue;
    }
    if (input >= o.freezeFirst && input <= o.freezeLast && mol->freeFlags[i] == 1) mol->freeFlags[i] = 0;
  }
}

// Step 9. Returns 1 for an illegal pinning mode, else 0.
int preparePins(MmMolecule* mol) {
  MmOptions& o = mol->options;
  // A pin list that already exists is kept, so its reference positions are not overwritten by
  // later coordinates.
  if (o.pinMode <= 1 || mol->nAtoms < 4 || mol->pins != nullptr) return 0;
  mol->pins = static_cast<MmPin*>(std::calloc(static_cast<size_t>(mol->nAtoms) + 1, sizeof(MmPin)));
  int result = 0;
  if (o.pinMode > 99) {
    KX_printf("Illegal Pinning Mode [error=1]\n");
    result = 1;
  } else if (mol->pins != nullptr) {
    int n = 0;
    for (int i = 0; i < mol->nAtoms; ++i) {
      // Hydrogens and dummy atoms get no pin, so the list is packed and a pin's index differs from
      // its atom's. With C, H, H, O the pins hold atoms 0 and 3 and nPins becomes 2.
      if (mol->atomicNumbers[i] <= 1) continue;
      MmPin& pin = mol->pins[n++];
      pin.atom = i;
      pin.x = mol->coords[3 * i];
      pin.y = mol->coords[3 * i + 1];
      pin.z = mol->coords[3 * i + 2];
      pin.radius = o.pinRadius;
    }
    mol->nPins = n;
  }
  // Mode 1 makes a second check return at the top of this function.
  o.pinMode = 1;
  return result;
}

// Step 11 (optimization runs). Returns the updated run flags.
int checkOptimization(MmMolecule* mol, int run, int eng, bool& symmetryOn) {
  MmOptions& o = mol->options;
  // A positive cycle count already in the record wins, then optCycles, then 250.
  if (mol->maxCycles <= 0) mol->maxCycles = o.optCycles != 0 ? o.optCycles : 250;
  // The order of these two tests matters: a simple run becomes ordinary first, so a large molecule
  // can then go on to stepped mode.
  if (modeOf(run) == kModeSimple) run = withMode(run, kModeOrdinary);
  if (modeOf(run) == kModeOrdinary && mol->nAtoms > o.maxSymAtoms) run = withMode(run, kModeStepped);
  if ((run & kRunConstrain) && !(eng & kEngHonorNoes) && mol->cons != nullptr) {
    // Drops the NOE constraints in place and keeps the order of the rest. kept never passes k, so
    // no entry is overwritten before it is read.
    int kept = 0;
    for (int k = 0; k < mol->nCons; ++k) {
      const int kind = mol->cons[k].kind;
      if (kind == kConsNoeUpper || kind == kConsNoe) continue;
      mol->cons[kept++] = mol->cons[k];
    }
    mol->nCons = kept;
  }
  if (modeOf(run) == kModeThaw) {
    // A thaw run leaves this block with symmetryOn false, so the test below that would clear
    // kRunSecondMin does not fire and the second minimization survives.
    if (symmetryOn) run |= kRunSecondMin | kRunNoSymmetry;
    symmetryOn = (run & kRunNoSymmetry) == 0;
    run |= kRunConstrain;
  }
  // Must follow the NOE filter, which may have emptied the list, and precede the symmetry test, so
  // that a constraint flag with nothing behind it does not cost the run its symmetry.
  if ((run & kRunConstrain) && mol->nCons == 0 && mol->nPins == 0) run &= ~kRunConstrain;
  if (symmetryOn && (run & (kRunConstrain | kRunPartial))) {
    run |= kRunNoSymmetry;
    run &= ~kRunSecondMin;
    symmetryOn = false;
    if (run & kRunPrintMask) KX_printf("\n     Turning Off Symmetry, Can't use with partial minimization\n");
  }
  if (modeOf(run) == kModeThaw) {
    // Compared with the filtered count. With 10 constraints a thawCount of 3 gives 3, while 10 or
    // more gives 0.
    mol->thawDrop = (o.thawCount != 0 && o.thawCount < mol->nCons) ? o.thawCount : 0;
  }
  return run;
}

// Step 13 (multipole level set). Returns 1 for a van der Waals cut-off
// beyond the charge switching start, else 0.
int checkMultipoles(MmMolecule* mol, int& run, int& eng) {
  MmOptions& o = mol->options;
  const int ff = o.forceField;
  const bool accepted = ff == kFFMmffUb || ff == kFFCharmm || (ff >= 50 && ff <= 55);
  if (!accepted) {
    KX_printf("WARNING! 6-12 1/r force-field must be used with the\n");
    KX_printf("         multipole method of nonbonded terms.\n");
    KX_printf("         Turning MMFF94_UB on. (MMFF94 with unbuffered non-bonded\n");
    o.forceField = kFFMmffUb;
    run |= kRunExtend;
    eng |= kEngMmff94s;
  }
  const double start = mol->NbRanges[kNbElecStart];
  if (start < kGridNotGiven) {
    run |= kRunSetupBit;
    const double cut = mol->NbRanges[kNbVdwCut];
    // Equal distances pass: 10 against 10 is accepted, 12 against 10 returns 1.
    if (cut > start) {
      KX_printf("WARNING! Using grid methods the VdW cuttof must\n");
      KX_printf("         be less than elecrostatic cutoff region.\n");
      KX_printf("         %5.8f is not less than %5.8f\n\n", cut, start);
      return 1;
    }
  }
  return 0;
}

// Step 14 (periodic box or soft wall). 0 or 1.
int checkBoundary(const MmMolecule* mol, int eng) {
  const double* box = mol->box;
  // Written as a negated comparison so that a NaN product is refused along with zero and negative
  // ones.
  if (!(box[0] * box[1] * box[2] > 0.0)) {
    KX_printf("ERROR: no BOX info found\n");
    return 1;
  }
  if ((eng & kEngBoundaryMask) == kEngPeriodicBox && mol->NbRanges[kNbElecStart] < kGridNotGiven) {
    const double smallest = std::min({box[0], box[1], box[2]});
    const double cut = mol->NbRanges[kNbElecCut];
    // For a 30 x 40 x 50 box the limit is 15: a cut-off of 15 passes and 16 is refused.
    if (cut > smallest / 2.0) {
      KX_printf("ERROR:  When using PBC the long range cutoff (%f) must\n        be less than 1/2 the box width (%f)\n",
                cut, smallest);
      return 1;
    }
  }
  return 0;
}

// Element for a dummy atom that is not a ligand point (step 23).
int dummyElement(const MmMolecule* mol, int L, int K, int M, int H, int partner, double S) {
  if (L == 0 || L == K) return 18;
  if (L == 1) {
    switch (H) {
      case 1:
        return (partner > 0 && mol->atomicNumbers[partner - 1] > 17) ? 17 : 1;
      case 2:
      case 5:
        return 8;
      case 3:
        return 7;
      case 4:
        return 82;
      default:
        return 1;
    }
  }
  if (M >= 4) return 40;
  // Tested before the counts below, so two bonds of type 2 (S = 4, M = 2) give carbon and not
  // oxygen. The exact comparison holds because S is built from whole numbers and halves.
  if (S == 4.0) return 6;
  if (M == 3) return 7;
  if (M == 2) return 8;
  return 17;
}

// Step 23. 0, or 1 for a dummy atom that is not allowed.
int checkDummyAtoms(MmMolecule* mol, int run) {
  int result = 0;
  for (int i = 0; i < mol->nAtoms; ++i) {
    if (mol->atomicNumbers[i] != 0) continue;
    int L = 0, K = 0, J = 0, M = 0, H = 0, partner = 0;
    double S = 0.0;
    forEachBond(mol->bondTable, i + 1, [&](int p, int type) {
      ++L;
      if (type == 0) {
        ++K;
      } else if (type == kBondKindLonePair) {
        ++J;
      } else {
        ++M;
        H = type;
        partner = p;
      }
      S += type == kBondKindAromatic ? 0.5 : type;
    });
    // Two kinds of dummy stay as they are: a ligand point with one type 1 bond and otherwise at
    // least two type 0 bonds, such as five to a ring plus one to a metal (K = 5, M = 1, L = 6),
    // and a dummy whose sole bond is a lone pair.
    if ((M == 1 && H == 1 && K >= 2 && L == K + 1) || (L == 1 && J == 1)) continue;
    // The copy is taken before the first replacement, while the array still holds the input
    // elements. The null test keeps later dummies from overwriting it with changed values.
    if (mol->savedAtomicNumbers == nullptr) {
      mol->savedAtomicNumbers = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * mol->nAtoms));
      if (mol->savedAtomicNumbers != nullptr) {
        std::memcpy(mol->savedAtomicNumbers, mol->atomicNumbers, sizeof(int32_t) * mol->nAtoms);
      }
    }
    if (run & kRunExtend) {
      mol->atomicNumbers[i] = dummyElement(mol, L, K, M, H, partner, S);
      continue;
    }
    const char* label = mol->labels + static_cast<int64_t>(i) * mol->labelWidth;
    if (label[0] != '\0') {
      KX_printf(" Error: Dummy Atom '%s' (%d) not allowed\n", label, i + 1);
    } else {
      KX_printf(" Error: Dummy Atom (%d) not allowed\n", i + 1);
    }
    // The loop goes on, so one call reports every refused dummy atom.
    result = 1;
  }
  return result;
}

}  // namespace

// Works on local copies of the two flag words, which the steps pass along and change, and stores
// them at step 22. Most failures only set result to 1, so later steps still run and report their
// own problems. The exception is the early return for OPT with DEFZERO, which leaves the record
// untouched. Step order matters, since later steps read flags, counts and modes settled by earlier
// ones.
int mmSanityCheck(MmMolecule* mol, int /*unusedAtoms*/, int /*unusedCapacity*/) {
  MmOptions& o = mol->options;
  int run = mol->runFlags;
  int eng = mol->engineFlags;
  const int print = run & kRunPrintMask;
  int result = 0;

  // 1-2: flag combinations.
  if ((run & kRunOptimize) && (eng & kEngTypeOnly)) run &= ~(kRunOptimize | kRunPartial);
  if ((run & kRunOptimize) && (run & kRunDefZero)) {
    KX_printf("OPT AND DEFZERO keywords cannot be combined\n");
    if (!(eng & kEngIgnoreWarnings)) return 1;
    KX_printf(" ...continueing because of IGNORE_WARN keyword\n");
  }
  // 3-5: d0 switch, constraint capacity, default force field.
  run = o.maintainD0 != 0 ? (run | kRunD0) : (run & ~kRunD0);
  if (mol->nCons > 0 && mol->maxCons == 0) mol->maxCons = mol->nCons;
  if (o.forceField == kFFNone) {
    o.forceField = kFFMmff94;
    eng |= kEngMmff94s;
    // kRunExtend also decides step 23: with it dummy atoms are given an element, without it they
    // are refused.
    run |= kRunExtend;
  }
  // 6: symmetry atom limit.
  bool symmetryOn = (run & kRunNoSymmetry) == 0;
  if (symmetryOn && mol->nAtoms > o.maxSymAtoms) {
    // symmetryOn mirrors the absence of kRunNoSymmetry, so the two must change together.
    run = (run | kRunNoSymmetry) & ~kRunSecondMin;
    symmetryOn = false;
    if (print) {
      KX_printf("\n     Turning Off Symmetry, Too many atoms (%d>%d)\n", mol->nAtoms, o.maxSymAtoms);
      KX_printf("     Override with MAXSYMATOMS=%d\n", mol->nAtoms);
    }
  }
  // 7-8: freeze range, thaw of non-hydrogens.
  if ((run & kRunPartial) && o.freezeFirst != 0) applyFreezeRange(mol);
  if (modeOf(run) == kModeThawNonH) {
    for (int i = 0; i < mol->nAtoms; ++i) {
      if (mol->atomicNumbers[i] > 1) mol->freeFlags[i] = 0;
    }
  }
  // 9: pinning.
  if (preparePins(mol) != 0) result = 1;
  // 10: partial minimization with all or no atoms frozen.
  if (run & kRunPartial) {
    // Counted after steps 7 and 8, which freeze atoms. With all atoms frozen nothing could move,
    // so the flags are reset to free and optimization is dropped. With none frozen only the
    // partial flag goes, which lets symmetry stay on in step 11.
    int frozen = 0;
    for (int i = 0; i < mol->nAtoms; ++i) frozen += mol->freeFlags[i] == 0 ? 1 : 0;
    if (frozen == mol->nAtoms) {
      for (int i = 0; i < mol->nAtoms; ++i) mol->freeFlags[i] = 1;
      run &= ~(kRunOptimize | kRunPartial);
    } else if (frozen == 0) {
      run &= ~kRunPartial;
    }
  }
  // 11-12: optimization runs and the others.
  if ((run & kRunOptimize) || (eng & kEngDynamics)) {
    run = checkOptimization(mol, run, eng, symmetryOn);
  } else {
    run = withMode(run, kModeOrdinary);
    if (o.hessCheck != 0) {
      KX_printf("WARNING: Energy reported includes constraint energy.\n");
      KX_printf("         For debugging (CHECK_HESS) purposes only.\n");
    } else {
      // Step 15 then empties the constraint list, so the constraints stay out of the reported
      // energy.
      run &= ~kRunConstrain;
    }
    mol->maxCycles = 0;
  }
  // 13-14: multipoles, box.
  if ((eng & kEngFarMultipoleMask) && checkMultipoles(mol, run, eng) != 0) result = 1;
  if ((eng & kEngBoundaryMask) && checkBoundary(mol, eng) != 0) result = 1;
  // 15-17.
  if (!(run & kRunConstrain)) mol->nCons = 0;
  if ((eng & kEngDynamics) || (eng & kEngSolventMask) >= 4) {
    run |= kRunNoSymmetry;
    run &= ~kRunSecondMin;
  }
  // Sets the bit for a run that does not optimize, and for an optimization that also has a
  // frequency bit.
  if (!((run & kRunOptimize) && (run & kRunFreqMask) == 0)) run |= kRunSetupBit;
  // 18: checkpoints.
  if (mol->checkpointEvery > 0) {
    // Whole-number division: 250 cycles with a checkpoint every 100 give 2, and every 10 give 25.
    // A result of 0 or 1 is raised to 2.
    if (mol->maxCheckpoints == 0) mol->maxCheckpoints = o.optCycles / mol->checkpointEvery;
    if (mol->maxCheckpoints < 2) mol->maxCheckpoints = 2;
    if (mol->checkpointFrames == nullptr) {
      // One slot more than there are atoms: 99 atoms take 5600 bytes a frame.
      const size_t frame = (static_cast<size_t>(mol->nAtoms) + 1) * kCheckpointFrameBytes;
      mol->checkpointFrames =
          static_cast<unsigned char*>(std::calloc(static_cast<size_t>(mol->maxCheckpoints), frame));
      if (run & kRunTrackFrozenE) {
        mol->checkpointRecords = static_cast<unsigned char*>(
            std::calloc(static_cast<size_t>(mol->maxCheckpoints), kCheckpointRecordBytes));
      }
      if (mol->checkpointFrames == nullptr || ((run & kRunTrackFrozenE) && mol->checkpointRecords == nullptr)) {
        // The run goes on without checkpoints rather than writing into
        // missing buffers.
        KX_printf("Unable to allocate memory for %d checkpoints; checkpoints turned off\n", mol->maxCheckpoints);
        // Either buffer may be the one that failed; free accepts null, so both can be released
        // without a test.
        std::free(mol->checkpointFrames);
        std::free(mol->checkpointRecords);
        mol->checkpointFrames = nullptr;
        mol->checkpointRecords = nullptr;
        mol->checkpointEvery = 0;
      }
    }
  }
  // 19: MM4 force fields.
  if ((o.forceField == 128 || o.forceField == 129) && (run & kRunOptimize)) {
    if (modeOf(run) == kModeThaw) {
      KX_printf("DEBUG: Thaw not available for MM4_EXT\n");
      run = withMode(run, kModeOrdinary);
    }
    if (mol->nCons > 0 || (run & kRunConstrain)) {
      KX_printf("DEBUG: no constrainted available for MM4_EXT\n");
      run &= ~kRunConstrain;
      // Step 15 has already passed, so the count is cleared here as well.
      mol->nCons = 0;
    }
  }
  // 20: the run's print level.
  if (print == 0) {
    mol->runPrintLevel = 0;
  } else if (mol->runPrintLevel <= 1) {
    mol->runPrintLevel = print;
  }
  // 21: tolerances.
  if (o.distanceTol != 0.0) {
    // Only tolerances left at zero are derived. With distanceTol 0.01 and 100 atoms, gradientTol
    // becomes 0.005 and energyTol 0.0025.
    if (o.gradientTol == 0.0) o.gradientTol = o.distanceTol / 2.0;
    if (o.energyTol == 0.0) o.energyTol = mol->nAtoms * o.distanceTol * o.distanceTol / 4.0;
  }
  // 22: the flag words.
  mol->runFlags = run;
  mol->engineFlags = eng;
  // 23: dummy atoms.
  if (checkDummyAtoms(mol, run) != 0) result = 1;
  return result;
}
