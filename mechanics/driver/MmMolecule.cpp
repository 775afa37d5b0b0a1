// The mechanics interface: creating, filling, checking and freeing the
// record of one mechanics run.
#include "mechanics/driver/MmMolecule.h"
#include "mechanics/driver/MmRunModes.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "mechanics/driver/BondTable.h"
#include "kx/KXOutput.h"
#include "mechanics/driver/MmAlign.h"
#include "mechanics/driver/MmSanity.h"
#include "mechanics/driver/PairClasses.h"
#include "mechanics/energy/PairRecords.h"
#include "mechanics/forcefield/ForceFieldReports.h"
#include "mechanics/forcefield/MerckPars.h"
#include "mechanics/forcefield/RingPerception.h"
#include "mechanics/forcefield/RingSlots.h"

namespace {

// Incremented before use, so the first record gets serial 1. A serial of 0 marks a record that did
// not come from createMmMolecule, and setMmKeys then leaves out its banner line.
int gSerial = 0;            // serial of the last record made in the process
int gDebugNoise = 0;        // PRIVATEIO lines seen in the process

// A count of zero or less is raised to 1, because calloc may return null for an empty request. A
// null result therefore means only that memory ran out. The block belongs to the caller and goes
// back through std::free.
template <class T>
T* allocZeroed(int64_t count) {
  if (count <= 0) count = 1;
  return static_cast<T*>(std::calloc(static_cast<size_t>(count), sizeof(T)));
}

// Frees the force-field work record of the run.
void releaseMerckPars(MerckPars* pars) {
  if (pars == nullptr) return;
  freeMerckPars(pars);
  std::free(pars);
}

// The test for the line start has to come first, since at[-1] would otherwise read before the
// buffer.
bool wordStartsAt(const char* line, const char* at) {
  return at == line || std::isspace(static_cast<unsigned char>(at[-1]));
}

bool wordEndsAt(const char* end) { return *end == '\0' || std::isspace(static_cast<unsigned char>(*end)); }

// Each stored bond has one node in the list of each of its two atoms. The nodes hold only a bond
// index, so they can go independently of mol->bonds, but maxAtoms must still be valid here.
void freeBondLists(MmMolecule* mol) {
  if (mol->atomBonds == nullptr) return;
  for (int i = 0; i < mol->maxAtoms; ++i) {
    MmBondNode* node = mol->atomBonds[i];
    while (node != nullptr) {
      MmBondNode* next = node->next;
      std::free(node);
      node = next;
    }
  }
  std::free(mol->atomBonds);
  mol->atomBonds = nullptr;
}

// The node goes in at the head, so an atom's list runs from its newest bond to its oldest: bonds
// 0, 3, 5 are read back as 5, 3, 0.
bool pushBondNode(MmMolecule* mol, int atom, int bond) {
  auto* node = static_cast<MmBondNode*>(std::malloc(sizeof(MmBondNode)));
  if (node == nullptr) return false;
  node->bond = bond;
  node->next = mol->atomBonds[atom];
  mol->atomBonds[atom] = node;
  return true;
}

}  // namespace

// Null comes back only when the record itself cannot be allocated. When a later step fails, the
// caller still receives the record, with the reason in status, and must pass it to freeMmMolecule.
MmMolecule* createMmMolecule(int maxAtoms, int maxCons, const char* keywords, int* status) {
  auto* mol = static_cast<MmMolecule*>(std::calloc(1, sizeof(MmMolecule)));
  if (mol == nullptr) {
    if (status != nullptr) *status = 12;
    return nullptr;
  }
  mol->serial = ++gSerial;
  initMmMolecule(mol, maxAtoms, maxCons, keywords, status);
  return mol;
}

// The order matters: init_FF runs first, the keywords are read over its settings, and only then
// are the arrays sized, because a keyword can set the flag that enlarges them. Array pointers are
// overwritten without being freed, so the record must not own arrays yet.
void initMmMolecule(MmMolecule* mol, int maxAtoms, int maxCons, const char* keywords, int* status) {
  int ignored = 0;
  mol->newFFRecord = 1;
  // A local takes the place of a missing status, so the code below can write through the pointer
  // without testing it.
  if (status == nullptr) status = &ignored;
  *status = 0;
  init_FF(mol);
  int keyStatus = 0;
  if (keywords != nullptr && keywords[0] != '\0') keyStatus = setMmKeys(mol, keywords);
  // This is read after the caller's keywords, and its result is ignored; only the status of the
  // caller's own line is kept.
  setMmKeys(mol, "DEFUNITS=KJ");

  int capacity = maxAtoms;
  // Added hydrogens need room, so the capacity grows in two steps. For maxAtoms = 10, m1 is 25 +
  // 11 = 36 and the capacity becomes 90 + 10 = 100.
  if (mol->engineFlags & kEngAddHydrogens) {
    const int m1 = static_cast<int>(2.5 * capacity) + 11;
    capacity = static_cast<int>(2.5 * m1) + 10;
  }
  if (capacity < 0) capacity = 0;
  mol->labelWidth = kMmLabelWidth;
  mol->nBonds = 0;
  mol->maxBonds = 10 * capacity;
  // The chain stops at the first failed allocation. Whatever was obtained before that stays
  // attached to the record, for freeMmMolecule to release.
  bool ok = (mol->coords = allocZeroed<double>(3LL * capacity)) != nullptr &&
            (mol->hintCodes = allocZeroed<int32_t>(capacity)) != nullptr &&
            (mol->atomicNumbers = allocZeroed<int32_t>(capacity)) != nullptr &&
            (mol->bondTable = mallocBondTable(capacity, 4, 2.0)) != nullptr &&
            (mol->freeFlags = allocZeroed<int32_t>(capacity)) != nullptr &&
            (mol->chargeGroupOf = allocZeroed<int32_t>(capacity)) != nullptr &&
            (mol->chargeGroupNext = allocZeroed<int32_t>(capacity)) != nullptr &&
            (mol->atomWork = allocZeroed<double>(capacity)) != nullptr &&
            (mol->bonds = allocZeroed<MmBondRecord>(mol->maxBonds)) != nullptr &&
            (mol->atomBonds = allocZeroed<MmBondNode*>(capacity)) != nullptr &&
            (mol->labels = allocZeroed<char>((capacity + 1LL) * kMmLabelWidth)) != nullptr;
  if (!ok) {
    KX_printf("Unable to allocate memory (1) (maxAtoms=%d)\n", capacity);
    *status = 12;
    mol->keyStatus = 12;
    return;
  }
  mol->bondTableInts = mol->bondTable[kBtTotal];
  // Every atom starts out free to move; a flag of 0 marks a frozen one.
  for (int i = 0; i < capacity; ++i) {
    mol->freeFlags[i] = 1;
    mol->hintCodes[i] = 1;
  }

  // The run mode is a bit field inside runFlags, so it is masked and shifted down before the
  // comparison.
  const bool thaw = ((mol->runFlags & kRunModeMask) >> kRunModeShift) == kModeThaw;
  if ((mol->runFlags & kRunConstrain) || thaw || maxCons > 0) {
    if (maxCons > 0) {
      mol->maxCons = maxCons;
      mol->cons = allocZeroed<MmConstraint>(maxCons);
      if (mol->cons == nullptr) {
        KX_printf("Unable to allocate memory (constraints)\n");
        *status = 12;
        return;
      }
      mol->nCons = 0;
    } else {
      if (mmPrintLevel(mol) != 0) KX_printf("CONSTRAINT keyword encountered but no data found- ignoring\n");
      // Without room for constraints the flag is cleared, so that the run does not go on as a
      // constrained one with no list behind it.
      mol->runFlags &= ~kRunConstrain;
    }
  }
  // This is the enlarged capacity, not the caller's argument. It is set only after the allocations
  // succeed; the failing paths return earlier.
  mol->maxAtoms = capacity;
  mol->nAtoms = 0;
  *status = keyStatus;
  // A keyword error does not stop the setup. It is kept here so that checkMmSanity can refuse the
  // run later.
  mol->keyStatus = keyStatus;
}

// std::free accepts null, so arrays that were never allocated need no test. The record itself goes
// last, because the helpers still read their pointers and sizes from it.
void freeMmMolecule(MmMolecule* mol) {
  if (mol == nullptr) return;
  // A running minimizer is stopped and joined before anything goes.
  MM_destroy_shared(mol);
  std::free(mol->groupCharges);
  std::free(mol->groupInvSize);
  std::free(mol->gradCopy);
  std::free(mol->atomScratch);
  std::free(mol->fingerprint);
  std::free(mol->cons);
  std::free(mol->labels);
  std::free(mol->freeFlags);
  freeBondTable(mol->bondTable);
  std::free(mol->atomicNumbers);
  std::free(mol->hintCodes);
  std::free(mol->coords);
  std::free(mol->keyHistory);
  freeBondLists(mol);
  std::free(mol->bonds);
  std::free(mol->chargeGroupOf);
  std::free(mol->chargeGroupNext);
  std::free(mol->atomWork);
  std::free(mol->hints);
  std::free(mol->origToCur);
  std::free(mol->curToOrig);
  std::free(mol->pins);
  std::free(mol->pinTargetAtoms);
  std::free(mol->pinTargets);
  std::free(mol->hbRoles);
  std::free(mol->hbParents);
  Free_Array(&mol->collisions);
  Free_Array(&mol->hbonds);
  freeChargeGroups(&mol->groups);
  std::free(mol->explicitNb.atomRadius);
  std::free(mol->explicitNb.atomWell);
  std::free(mol->explicitNb.atomWeight);
  std::free(mol->explicitNb.refCoords);
  std::free(mol->explicitNb.verletStart);
  std::free(mol->explicitNb.verletList);
  Free_Array(&mol->explicitNb.hbondList);
  Free_Array(&mol->explicitNb.contactList);
  std::free(mol->checkpointFrames);
  std::free(mol->checkpointRecords);
  std::free(mol->savedAtomicNumbers);
  std::free(mol->cartHessian);
  std::free(mol->symUnique);
  std::free(mol->symImageTable);
  std::free(mol->symOpMatrices);
  std::free(mol->coordBuffer);
  std::free(mol->extraCopyA);
  std::free(mol->extraCopyB);
  std::free(mol->driverVectors);
  std::free(mol->auxVectors);
  std::free(mol->resultText);
  deleteCFD(mol);
  releaseMerckPars(mol->merckPars);
  std::free(mol);
}

// Ids count from 1 and may arrive in any order. A repeated call updates the atom, and a null xyz
// keeps its present coordinates. Returns 1 for an id outside 1 to maxAtoms, otherwise 0.
int setMmAtom(MmMolecule* mol, int id, int atomicNumber, const char* label, const char* hint, const double* xyz,
              int frozen) {
  if (id > mol->maxAtoms) {
    if (mmPrintLevel(mol) != 0) KX_printf("Atom count exceeded %d >= %d (%d)\n", id, mol->maxAtoms, mol->nAtoms);
    return 1;
  }
  // The atom count is the highest id seen, so a skipped id still counts: setting only atom 5 gives
  // nAtoms = 5.
  if (mol->nAtoms < id) mol->nAtoms = id;
  if (id <= 0) {
    if (mmPrintLevel(mol) != 0) KX_printf("bad atom id %d\n", id);
    return 1;
  }
  const int i = id - 1;
  mol->atomicNumbers[i] = atomicNumber;
  if (xyz != nullptr) {
    mol->coords[3 * i] = xyz[0];
    mol->coords[3 * i + 1] = xyz[1];
    mol->coords[3 * i + 2] = xyz[2];
  }
  if (frozen != 0) mol->freeFlags[i] = (mol->freeFlags[i] == 1) ? 0 : frozen;
  // Labels lie in one block of fixed-width slots; the product is taken in 64 bits to keep it from
  // overflowing.
  char* slot = mol->labels + static_cast<int64_t>(i) * mol->labelWidth;
  if (label != nullptr && label[0] != '\0') {
    strcpysqz(slot, label, mol->labelWidth - 1);
    slot[mol->labelWidth - 1] = '\0';
  } else if (label != nullptr || slot[0] == '\0' || slot[0] == ' ') {
    load_old_fashion_label1(slot, atomicNumber, id);
  }
  if (hint != nullptr && hint[0] != '\0') addHint(i, hint, &mol->hints, &mol->nHints, &mol->maxHints, mol->hintCodes);
  return 0;
}

// The id is the one the caller first gave. It is translated to the current position before the
// offset is added, so the offset steps through the current order, and the sum needs its own range
// check.
int modMmAtom(MmMolecule* mol, int id, int offset, const double* xyz, double value) {
  if (mol == nullptr || id < 1 || id > mol->nAtoms) return 1;
  int index = id;
  if (mol->origToCur != nullptr) {
    index = mol->origToCur[id];
    if (index < 0) return 1;
  }
  index += offset;
  if (index < 1 || index > mol->nAtoms) return 1;
  const int i = index - 1;
  if (xyz != nullptr) {
    mol->coords[3 * i] = xyz[0];
    mol->coords[3 * i + 1] = xyz[1];
    mol->coords[3 * i + 2] = xyz[2];
  }
  // The value is dropped silently while no per-atom energy array exists.
  if (mol->merckPars != nullptr && mol->merckPars->atomEnergies != nullptr) mol->merckPars->atomEnergies[i] = value;
  return 0;
}

// Unlike modMmAtom, this takes a zero-based index in the current order. The limit is maxAtoms, so
// a slot not yet filled can be read too. On a bad index xyz is left untouched.
void getMmAtom(const MmMolecule* mol, int index, double* xyz) {
  if (mol == nullptr || xyz == nullptr || index < 0 || index >= mol->maxAtoms) return;
  xyz[0] = mol->coords[3 * index];
  xyz[1] = mol->coords[3 * index + 1];
  xyz[2] = mol->coords[3 * index + 2];
}

// Moves the atoms freezeFirst to freezeLast to the end of the arrays, keeping their order, and
// marks them frozen. With five atoms and the range 2 to 3, the order becomes 1, 4, 5, 2, 3. Stored
// bonds are not renumbered, so this must run before the first bond goes in.
int remapFrozenAts(MmMolecule* mol, int n, int /*capacity*/, double* coords, int32_t* atomicNumbers) {
  const int first = mol->options.freezeFirst;
  // A range running past the last atom is cut to n; an empty range, or one starting below 1, moves
  // nothing.
  const int last = std::min(mol->options.freezeLast, n);
  if (last < first || first < 1) return 0;
  int32_t* o2c = mol->origToCur;
  int32_t* c2o = mol->curToOrig;
  int d = n - 1;
  // The range is taken from its end, and d falls together with i. Each atom thus lands just before
  // the one moved previously, and atoms already placed are not shifted again.
  for (int i = last - 1; i >= first - 1; --i, --d) {
    const double x = coords[3 * i], y = coords[3 * i + 1], z = coords[3 * i + 2];
    const int z0 = atomicNumbers[i];
    const int orig = c2o != nullptr ? c2o[i + 1] : i + 1;
    for (int k = i; k < d; ++k) {
      coords[3 * k] = coords[3 * (k + 1)];
      coords[3 * k + 1] = coords[3 * (k + 1) + 1];
      coords[3 * k + 2] = coords[3 * (k + 1) + 2];
      atomicNumbers[k] = atomicNumbers[k + 1];
      mol->freeFlags[k] = mol->freeFlags[k + 1];
      if (c2o != nullptr) {
        // The maps count from 1, so array slot k belongs to entry k + 1. Both maps change together
        // to stay inverses of each other.
        c2o[k + 1] = c2o[k + 2];
        if (o2c != nullptr) o2c[c2o[k + 1]] = k + 1;
      }
    }
    coords[3 * d] = x;
    coords[3 * d + 1] = y;
    coords[3 * d + 2] = z;
    atomicNumbers[d] = z0;
    mol->freeFlags[d] = 0;
    if (c2o != nullptr) c2o[d + 1] = orig;
    if (o2c != nullptr) o2c[orig] = d + 1;
  }
  return 0;
}

// Takes original ids and stores the bond under current ones. Returns 999 when both ids are zero or
// negative, 1 when an id is out of range or the maps cannot be allocated, and otherwise 0 or the
// result of the bond table.
int setMmBond(MmMolecule* mol, int atom1, int atom2, int type) {
  if (atom2 < atom1) std::swap(atom1, atom2);
  // The first bond triggers the reordering, once per record. The atoms must all be set by then,
  // because the maps are filled only up to the present nAtoms.
  if (mol->options.freezeFirst > 0 && !mol->frozenMoved) {
    mol->frozenMoved = 1;
    mol->origToCur = allocZeroed<int32_t>(mol->maxAtoms + 1LL);
    mol->curToOrig = allocZeroed<int32_t>(mol->maxAtoms + 1LL);
    if (mol->origToCur == nullptr || mol->curToOrig == nullptr) {
      // Both maps are dropped together, so that later code does not find one without the other.
      std::free(mol->origToCur);
      std::free(mol->curToOrig);
      mol->origToCur = mol->curToOrig = nullptr;
      return 1;
    }
    for (int i = 0; i <= mol->nAtoms; ++i) mol->origToCur[i] = mol->curToOrig[i] = i;
    KX_printf("DEBUG: calling remapFrozenAts from setMMbond\n");
    remapFrozenAts(mol, mol->nAtoms, mol->maxAtoms, mol->coords, mol->atomicNumbers);
  }
  // An id outside the range is left as it is, for the range test below to reject; it must not
  // index the map.
  if (mol->origToCur != nullptr) {
    if (atom1 > 0 && atom1 <= mol->nAtoms) atom1 = mol->origToCur[atom1];
    if (atom2 > 0 && atom2 <= mol->nAtoms) atom2 = mol->origToCur[atom2];
  }
  const bool inRange = atom1 > 0 && atom2 > 0 && atom1 <= mol->nAtoms && atom2 <= mol->nAtoms;
  if (mol->nBonds < mol->maxBonds) {
    if (inRange) {
      const int b = mol->nBonds;
      // The record holds zero-based atoms, while the ids and the bond table calls count from 1.
      mol->bonds[b] = MmBondRecord{b, atom1 - 1, atom2 - 1, type};
      pushBondNode(mol, atom1 - 1, b);
      pushBondNode(mol, atom2 - 1, b);
      ++mol->nBonds;
    }
  } else {
    KX_printf("Internal error: too many bonds (a)\n");
  }
  if (atom1 <= 0 && atom2 <= 0) return 999;
  if (!inRange) return 1;
  // A bond of type 0 stays in the bond list only, unless one of its atoms has atomic number 0;
  // then it enters the bond table as well.
  if (type > 0 || mol->atomicNumbers[atom1 - 1] == 0 || mol->atomicNumbers[atom2 - 1] == 0) {
    return add_bondType_(mol->bondTable, &atom1, &atom2, &type);
  }
  return 0;
}

// Only the bond table changes; the bond list and the per-atom lists keep their entries.
int delMmBond(MmMolecule* mol, int atom1, int atom2) {
  if (mol == nullptr || mol->bondTable == nullptr) return 0;
  return del_bond_(mol->bondTable, &atom1, &atom2);
}

void setMmCons(MmMolecule* mol, int atom1, int atom2, int atom3, int atom4, int kind, double value) {
  if (mol->nCons >= mol->maxCons || mol->cons == nullptr) {
    KX_printf("  Too many constraints.  Badly formed input\n");
    return;
  }
  MmConstraint& c = mol->cons[mol->nCons];
  const int ids[4] = {atom1, atom2, atom3, atom4};
  bool valid = true;
  // Zero is accepted because it stands for an atom the constraint does not use.
  for (int id : ids) valid = valid && id >= 0 && id <= mol->nAtoms;
  if (valid) {
    c.atom1 = atom1;
    c.atom2 = atom2;
    c.atom3 = atom3;
    c.atom4 = atom4;
    c.target = value;
  }
  c.weight = 0.0f;
  c.spare = 0;
  // Without an explicit kind, the last atom in use decides: atoms 4, 7, 9, 0 give an angle, and 4,
  // 7, 0, 0 a distance.
  c.kind = kind > 0 ? kind : (atom4 > 0 ? kConsDihedral : (atom3 > 0 ? kConsAngle : kConsDistance));
  if (c.kind == kConsDihedral) {
    double v = c.target;
    // Shifts the angle by at most one turn and then snaps values near 180 and 0. So 270 becomes
    // -90, -180 becomes 180, 179.997 becomes 180 and -0.003 becomes 0.
    if (v <= -179.9999) {
      v += 360.0;
    } else if (v >= 180.005) {
      v -= 360.0;
    }
    if (v > 179.995) v = 180.0;
    if (v > -0.005 && v < 0.005) v = 0.0;
    c.target = v;
  }
  ++mol->nCons;
}

// Keeps the first n constraints and the allocated array; the next setMmCons writes into slot n.
// The caller must keep n between 0 and maxCons.
void resetMmCons(MmMolecule* mol, int n) {
  mol->nCons = n;
  mol->thawDrop = 0;
  mol->options.thawCount = 0;
}

// May be called repeatedly, each line adding to the settings already held. An empty or null line
// succeeds without being counted.
int setMmKeys(MmMolecule* mol, const char* line) {
  if (line == nullptr || line[0] == '\0') return 0;
  // A match inside a longer word is passed over and the search resumes one character later. At
  // most one notice is printed per line.
  for (const char* at = std::strstr(line, "PRIVATEIO"); at != nullptr; at = std::strstr(at + 1, "PRIVATEIO")) {
    if (!wordStartsAt(line, at)) continue;
    if (isOVOutputSet() && wordEndsAt(at + 9)) break;
    ++gDebugNoise;
    if (mol->serial != 0) KX_printf("\n\n\n+++++++++++++++++++++++++++++++++++++++++++++++\n");
    KX_printf("DEBUG: turning on debugging noise!! (%d %d)\n", gDebugNoise, mol->serial);
    KX_printf("DEBUG: curstate %d (%d), %d (%d)\n", mol->nAtoms, mol->maxAtoms, mol->nCons, mol->maxCons);
    break;
  }
  // A line such as PRINT=3 is dropped, uncounted, for a builder run with dynamics that has no
  // atoms yet. Testing the digit first ensures that line[7] is not read past a shorter string.
  if ((mol->runFlags & kRunBuilder) && (mol->engineFlags & kEngDynamics) && mol->nAtoms == 0 &&
      std::strncmp(line, "PRINT=", 6) == 0 && std::isdigit(static_cast<unsigned char>(line[6])) && line[7] == '\0') {
    return 0;
  }
  ++mol->nKeyLines;
  // A marker value rather than 0, so that a cycle count of 0 given on the line is still recognised
  // as given.
  constexpr int kNoCycles = -2147483647;
  int cycles = kNoCycles;
  const int status = readKeys(line, &mol->options, &mol->runFlags, &mol->engineFlags, mol->NbRanges,
                              &mol->options.initialEnergy, &cycles, &mol->hints, &mol->nHints, &mol->maxHints, mol);
  if (cycles != kNoCycles) {
    mol->maxCycles = cycles;
  } else if (mol->maxCycles <= 0 && mol->maxAtoms != 0) {
    const int n = mol->maxAtoms;
    mol->maxCycles = mol->options.optCycles;
    if (mol->maxCycles < 12 * n) mol->maxCycles = 12 * n + n * n;
    if (mol->runFlags & kRunBuilder) mol->maxCycles *= 3;
  }
  return status;
}

// The atom count is checked first, so mmSanityCheck only sees between 1 and maxAtoms atoms. A
// keyword error held since the setup comes next and is returned as it is.
int checkMmSanity(MmMolecule* mol) {
  if (mol->nAtoms > mol->maxAtoms) {
    if (mmPrintLevel(mol) != 0) {
      KX_printf("Too many atoms %d > %d.  Badly formed input.\n", mol->nAtoms, mol->maxAtoms);
    }
    return 1;
  }
  if (mol->nAtoms <= 0) {
    if (mmPrintLevel(mol) != 0) KX_printf("No atoms found.  natoms = %d of %d\n", mol->nAtoms, mol->maxAtoms);
    return 1;
  }
  if (mol->keyStatus != 0) return mol->keyStatus;
  return mmSanityCheck(mol, mol->nAtoms, mol->maxAtoms);
}

// Only the pointer is stored, and freeMmMolecule does not free it directly, so the dictionary has
// to outlive its use by the record.
int setMMpropDict(MmMolecule* mol, PropDict* dict) {
  mol->propDict = dict;
  return 0;
}

// The caller provides 8 integers per atom in rings. Returns 1 without a record, 2 without
// force-field data and 3 when the ring search fails. The ring data is built on the first call and
// kept in the force-field record for later ones.
int getMmSmallRings(MmMolecule* mol, int32_t* rings) {
  if (mol == nullptr) return 1;
  MerckPars* pars = mol->merckPars;
  if (pars == nullptr) return 2;
  const int n = mol->nAtoms;
  MmRingData& rd = pars->ringData;
  if (rd.atomRings == nullptr) {
    rd.atomRings = allocZeroed<int32_t>(static_cast<int64_t>(n) * kRingSlotsPerAtom);
    if (rd.atomRings == nullptr) return 3;
    MmFragment* fragments = nullptr;
    int32_t* fragmentAtoms = nullptr;
    const int status =
        buildRingDS(n, static_cast<uint32_t>(mol->runFlags), mol->bondTable, mol->atomicNumbers, &rd.rings,
                    &fragments, &fragmentAtoms, rd.atomRings, &rd.ringCount, &rd.fragmentCount, pars);
    // The fragment lists are by-products of the ring search and are not needed here, whether it
    // succeeded or not.
    std::free(fragments);
    std::free(fragmentAtoms);
    if (status != 0) {
      // Clearing the pointer makes the next call build again instead of taking a failed table for
      // a finished one.
      std::free(rd.atomRings);
      rd.atomRings = nullptr;
      return 3;
    }
  }
  for (int i = 0; i < n; ++i) {
    int32_t* out = rings + 8 * i;
    // An atom for which no ring is found keeps this -1 as its first entry.
    out[0] = -1;
    int found[4];
    isring456(rd.atomRings, rd.rings, i, -1, -1, -1, &found[0], &found[1], &found[2], &found[3]);
    // The first ring found, in the order of the four results, is the only one reported for the
    // atom.
    for (int r : found) {
      if (r < 0) continue;
      const Ring& ring = rd.rings[r];
      const int m = std::min(ring.size, 8);
      for (int k = 0; k < m; ++k) out[k] = ring.atoms[k];
      // A six-membered ring fills entries 0 to 5 and puts -1 in entry 6. A ring of eight or more
      // fills all 8 entries and has no end mark, so readers must also stop at 8.
      if (m < 8) out[m] = -1;
      break;
    }
  }
  return 0;
}
