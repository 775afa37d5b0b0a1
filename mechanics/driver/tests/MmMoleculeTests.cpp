// The mechanics interface: creation, atoms, bonds, constraints, frozen-atom
// remapping, the interface's own checks and small rings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>

#include "mechanics/driver/BondTable.h"
#include "mechanics/driver/MmMolecule.h"
#include "kx/tests/KXTestSupport.h"
#include "mechanics/driver/tests/MmTestMolecules.h"

// Checks the mechanics record by driving it through its calls and then reading its fields
// directly. Each test makes its own record, with createMmMolecule or with buildMolecule, and holds
// it in a MmMolPtr. The setters take atom ids from 1, while the arrays they fill are read from
// index 0, so expected indices are mostly one lower than the ids passed. Tests of messages put up
// a CapturedOutput before the call and read with take(), which hands over only what was printed
// since the last take().
TEST(MmConstraintLayout, Is36BytesWithFixedOffsets) {
  EXPECT_EQ(sizeof(MmConstraint), 36u);
  EXPECT_EQ(offsetof(MmConstraint, kind), 0u);
  EXPECT_EQ(offsetof(MmConstraint, atom4), 16u);
  // The eight-byte target starts at 20, right after the atom4 field, and ends where weight begins
  // at 28. Natural alignment of a double would usually move it to 24 and enlarge the record, so
  // the packing has to stay.
  EXPECT_EQ(offsetof(MmConstraint, target), 20u);
  EXPECT_EQ(offsetof(MmConstraint, weight), 28u);
  EXPECT_EQ(offsetof(MmConstraint, spare), 32u);
}

TEST(MmMolecule, CreationSizesTheRecord) {
  int status = -1;
  MmMolPtr mol(createMmMolecule(10, 3, "OPT", &status));
  ASSERT_NE(mol, nullptr);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(mol->maxAtoms, 10);
  EXPECT_EQ(mol->nAtoms, 0);
  EXPECT_EQ(mol->maxBonds, 100);
  EXPECT_EQ(mol->labelWidth, 32);
  EXPECT_EQ(mol->maxCons, 3);
  EXPECT_EQ(mol->bondTableInts, mol->bondTable[kBtTotal]);
  // Index 9 is the last of the ten slots: the defaults cover the whole capacity although nAtoms is
  // still 0.
  EXPECT_EQ(mol->freeFlags[9], 1);
  EXPECT_EQ(mol->hintCodes[9], 1);
  EXPECT_NE(mol->runFlags & kRunOptimize, 0);
  EXPECT_GT(mol->serial, 0);
  MmMolPtr second(createMmMolecule(1, 0, nullptr, &status));
  // Serials must be consecutive here, so no other record may be created between the two calls.
  EXPECT_EQ(second->serial, mol->serial + 1);
}

TEST(MmMolecule, HydrogenAddingEnlargesCapacity) {
  int status = 0;
  MmMolPtr mol(createMmMolecule(10, 0, "ADD_H1", &status));
  EXPECT_EQ(mol->maxAtoms, 100);  // trunc(2.5 * 36) + 10
}

TEST(MmMolecule, CreationKeywordErrorIsKeptAndReturnedByTheCheck) {
  CapturedOutput out;
  int status = 0;
  MmMolPtr mol(createMmMolecule(2, 0, "BOGUS", &status));
  EXPECT_EQ(status, 4);
  EXPECT_EQ(mol->keyStatus, 4);
  const double xyz[3] = {0, 0, 0};
  // One atom is stored because the check answers 1 for an empty record; this way the 4 can only
  // come from the kept keyword status.
  setMmAtom(mol.get(), 1, 6, nullptr, nullptr, xyz, 0);
  EXPECT_EQ(checkMmSanity(mol.get()), 4);
}

// With a capacity of 0 the run flag is cleared again, and the message about it appears only from
// print level 1.
TEST(MmMolecule, ConstrainWithoutConstraintCapacityIsDropped) {
  CapturedOutput out;
  int status = 0;
  MmMolPtr quiet(createMmMolecule(2, 0, "CONSTRAIN", &status));
  EXPECT_EQ(quiet->runFlags & kRunConstrain, 0);
  EXPECT_EQ(out.take(), "");
  MmMolPtr loud(createMmMolecule(2, 0, "PRINTLEV=1 CONSTRAIN", &status));
  EXPECT_EQ(out.take(), "CONSTRAINT keyword encountered but no data found- ignoring\n");
}

TEST(MmMolecule, SetAtomRangeAndLabels) {
  CapturedOutput out;
  int status = 0;
  MmMolPtr mol(createMmMolecule(3, 0, nullptr, &status));
  const double xyz[3] = {1, 2, 3};
  EXPECT_EQ(setMmAtom(mol.get(), 4, 6, nullptr, nullptr, xyz, 0), 1);
  EXPECT_EQ(setMmAtom(mol.get(), 0, 6, nullptr, nullptr, xyz, 0), 1);
  EXPECT_EQ(out.take(), "");  // print level 0
  EXPECT_EQ(setMmAtom(mol.get(), 2, 8, "", nullptr, xyz, 0), 0);
  // Labels lie in fixed slots of 32 characters, so atom 2 starts at offset 32. An empty label is
  // replaced by the element symbol and the id.
  EXPECT_STREQ(mol->labels + 32, "O2");
  EXPECT_EQ(setMmAtom(mol.get(), 3, 7, "N-terminal-amide-nitrogen-of-residue-12", nullptr, xyz, 5), 0);
  // The longer label is cut to 31 characters, which leaves room for the terminating zero in its
  // slot.
  EXPECT_EQ(std::string(mol->labels + 64).size(), 31u);
  EXPECT_EQ(mol->freeFlags[2], 0);  // frozen: 1 becomes 0
  // Repeating the call with the same flag is not neutral: the result depends on the value the slot
  // already holds.
  EXPECT_EQ(setMmAtom(mol.get(), 3, 7, "N3", nullptr, xyz, 5), 0);
  EXPECT_EQ(mol->freeFlags[2], 5);  // not 1 any more: the value itself
  EXPECT_EQ(mol->nAtoms, 3);
  double back[3];
  // The index counts from 0 here, unlike in setMmAtom: 1 reads atom 2, and atom 1 never received
  // coordinates.
  getMmAtom(mol.get(), 1, back);
  EXPECT_EQ(back[2], 3.0);
  setMmKeys(mol.get(), "PRINTLEV=1");
  EXPECT_EQ(setMmAtom(mol.get(), 0, 6, nullptr, nullptr, xyz, 0), 1);
  EXPECT_EQ(out.take(), "bad atom id 0\n");
  EXPECT_EQ(setMmAtom(mol.get(), 9, 6, nullptr, nullptr, xyz, 0), 1);
  EXPECT_EQ(out.take(), "Atom count exceeded 9 >= 3 (3)\n");
}

TEST(MmMolecule, AtomHintsGoToTheHintTable) {
  int status = 0;
  MmMolPtr mol(createMmMolecule(3, 0, nullptr, &status));
  const double xyz[3] = {0, 0, 0};
  setMmAtom(mol.get(), 1, 6, nullptr, "37", xyz, 0);
  setMmAtom(mol.get(), 2, 6, nullptr, "C=O", xyz, 0);
  // A numeric hint n is stored as -(1000 + n), so 37 gives -1037. A text hint gets a code from
  // another range, and an atom without a hint keeps the 1 from creation.
  EXPECT_EQ(mol->hintCodes[0], -1037);
  EXPECT_EQ(mol->hintCodes[1], -2001);
  EXPECT_EQ(mol->hintCodes[2], 1);
}

TEST(MmMolecule, BondsEnterRecordsListsAndTable) {
  MmMolPtr mol = buildMolecule({{6, 0, 0, 0}, {6, 1.5, 0, 0}, {0, 3, 0, 0}, {1, -1, 0, 0}},
                               {{2, 1, 1}, {2, 3, 0}, {1, 4, 0}});
  EXPECT_EQ(mol->nBonds, 3);
  EXPECT_EQ(mol->bonds[0].atom1, 0);  // ordered, 0-based
  EXPECT_EQ(mol->bonds[0].atom2, 1);
  // Atom 2's list holds bond 1 (newest) then bond 0.
  ASSERT_NE(mol->atomBonds[1], nullptr);
  EXPECT_EQ(mol->atomBonds[1]->bond, 1);
  EXPECT_EQ(mol->atomBonds[1]->next->bond, 0);
  EXPECT_EQ(isConnc(mol->bondTable, 0, 1), 1);
  // A type-0 bond enters the table only when a dummy atom is at one end.
  int count = 0, list[kMaxConnected];
  const int dummy = 3, hydrogen = 4;
  // connected_atoms_ takes its atom by pointer and counts from 1, whereas isConnc takes positions
  // from 0.
  connected_atoms_(mol->bondTable, &dummy, &count, list);
  EXPECT_EQ(count, 1);
  connected_atoms_(mol->bondTable, &hydrogen, &count, list);
  EXPECT_EQ(count, 0);
  // Bonds 2-1 and 2-3 are in the table; 1-4 has type 0 and no dummy end, so it exists only as a
  // record.
  EXPECT_EQ(mol->bondTable[kBtBonds], 2);
  EXPECT_EQ(setMmBond(mol.get(), 0, -1, 1), 999);
  EXPECT_EQ(setMmBond(mol.get(), 1, 7, 1), 1);  // outside the atoms: refused
  EXPECT_EQ(mol->nBonds, 3);
  EXPECT_EQ(delMmBond(mol.get(), 1, 2), 1);
  EXPECT_EQ(isConnc(mol->bondTable, 0, 1), 0);
  EXPECT_EQ(mol->nBonds, 3);  // the bond records stay
}

TEST(MmMolecule, TooManyBondsIsReported) {
  CapturedOutput out;
  MmMolPtr mol = buildMolecule({{6, 0, 0, 0}, {6, 1, 0, 0}}, {});
  // The limit is lowered by hand so that the second bond already overflows the records.
  mol->maxBonds = 1;
  setMmBond(mol.get(), 1, 2, 1);
  EXPECT_EQ(out.take(), "");
  setMmBond(mol.get(), 1, 2, 2);
  EXPECT_EQ(out.take(), "Internal error: too many bonds (a)\n");
  EXPECT_EQ(mol->nBonds, 1);
  // The pair's entry changes from type 1 to 2, so after an overflow the table and the bond records
  // no longer agree.
  EXPECT_EQ(isConnc(mol->bondTable, 0, 1), 2);  // the table still takes it
}

TEST(MmMolecule, ConstraintsKindsAndDihedralNormalisation) {
  // Kind 0 is worked out from the atoms given: two make kind 1, three kind 2 and four kind 3.
  // Dihedral targets are brought into the range up to 180, so -180 becomes 180 and 359 becomes -1,
  // and values 0.004 away from 0 or 180 land on them. Kinds 4 and 7 keep their value. Atom 9 does
  // not exist, yet that constraint is still counted, with target 0.
  struct Row {
    int a1, a2, a3, a4, kind;
    double value;
    int expectedKind;
    double expectedValue;
  } rows[] = {
      {1, 2, 0, 0, 0, 1.5, 1, 1.5},       {1, 2, 3, 0, 0, 109.5, 2, 109.5},
      {1, 2, 3, 4, 0, -180.0, 3, 180.0},  {1, 2, 3, 4, 0, 0.004, 3, 0.0},
      {1, 2, 3, 4, 0, 359.0, 3, -1.0},    {1, 2, 3, 4, 0, 179.996, 3, 180.0},
      {1, 2, 3, 4, 0, -0.004, 3, 0.0},    {1, 2, 3, 4, 7, 3.0, 7, 3.0},
      {1, 2, 3, 4, 4, 0.0, 4, 0.0},       {1, 9, 0, 0, 1, 2.0, 1, 0.0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.value);
    // The capacity is one constraint, so every row needs a fresh record.
    MmMolPtr mol = buildMolecule({{6, 0, 0, 0}, {6, 1, 0, 0}, {6, 1, 1, 0}, {6, 2, 1, 0}}, {}, nullptr, 1);
    setMmCons(mol.get(), row.a1, row.a2, row.a3, row.a4, row.kind, row.value);
    ASSERT_EQ(mol->nCons, 1);
    EXPECT_EQ(mol->cons[0].kind, row.expectedKind);
    EXPECT_DOUBLE_EQ(mol->cons[0].target, row.expectedValue);
    EXPECT_EQ(mol->cons[0].weight, 0.0f);
  }
}

TEST(MmMolecule, ConstraintCapacityAndReset) {
  CapturedOutput out;
  MmMolPtr mol = buildMolecule({{6, 0, 0, 0}, {6, 1, 0, 0}}, {}, nullptr, 1);
  setMmCons(mol.get(), 1, 2, 0, 0, 0, 1.5);
  setMmCons(mol.get(), 1, 2, 0, 0, 0, 1.6);
  EXPECT_EQ(out.take(), "  Too many constraints.  Badly formed input\n");
  EXPECT_EQ(mol->nCons, 1);
  // The thaw counters are made nonzero by hand so that the reset can be seen to clear them.
  mol->thawDrop = 3;
  mol->options.thawCount = 2;
  resetMmCons(mol.get(), 0);
  EXPECT_EQ(mol->nCons, 0);
  EXPECT_EQ(mol->thawDrop, 0);
  EXPECT_EQ(mol->options.thawCount, 0);
}

// FREEZE=2 freezes input atoms 1 and 2. The first setMmBond moves the free atoms 3, 4 and 5 to the
// front, after which ids passed in must go through the maps.
TEST(MmMolecule, FrozenAtomsMoveToTheEndAtTheFirstBond) {
  CapturedOutput out;
  int status = 0;
  MmMolPtr mol(createMmMolecule(5, 0, "FREEZE=2", &status));
  for (int i = 1; i <= 5; ++i) {
    const double xyz[3] = {static_cast<double>(i), 0, 0};
    setMmAtom(mol.get(), i, i, nullptr, nullptr, xyz, 0);  // atomic number = input id
  }
  EXPECT_EQ(setMmBond(mol.get(), 1, 3, 1), 0);
  EXPECT_EQ(out.take(), "DEBUG: calling remapFrozenAts from setMMbond\n");
  const int order[5] = {3, 4, 5, 1, 2};
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(mol->atomicNumbers[k], order[k]) << k;
    EXPECT_EQ(mol->coords[3 * k], order[k]) << k;
    EXPECT_EQ(mol->freeFlags[k], k >= 3 ? 0 : 1) << k;
    EXPECT_EQ(mol->curToOrig[k + 1], order[k]);
    // Both maps are indexed from 1 and hold ids from 1, and each must undo the other.
    EXPECT_EQ(mol->curToOrig[mol->origToCur[k + 1]], k + 1);
  }
  // The bond 1-3 is stored between current positions 4 and 1.
  EXPECT_EQ(isConnc(mol->bondTable, 3, 0), 1);
  // A record can therefore have atom1 greater than atom2 once atoms have moved.
  EXPECT_EQ(mol->bonds[0].atom1, 3);  // ordered by input id, then mapped
  EXPECT_EQ(mol->bonds[0].atom2, 0);
  // modMmAtom goes through the map.
  const double moved[3] = {9, 9, 9};
  EXPECT_EQ(modMmAtom(mol.get(), 2, 0, moved, 0.0), 0);
  // Input atom 2 now sits at position 5, so its coordinates start at 3 * 4.
  EXPECT_EQ(mol->coords[3 * 4], 9.0);
  EXPECT_EQ(modMmAtom(mol.get(), 6, 0, moved, 0.0), 1);
  setMmBond(mol.get(), 2, 5, 1);
  EXPECT_EQ(out.take(), "");  // moved once per record
}

TEST(MmMolecule, FreeIgnoresNull) { freeMmMolecule(nullptr); }

TEST(MmMolecule, CheckRefusesEmptyAndOverfullRecords) {
  CapturedOutput out;
  int status = 0;
  MmMolPtr mol(createMmMolecule(2, 0, "PRINTLEV=1", &status));
  EXPECT_EQ(checkMmSanity(mol.get()), 1);
  EXPECT_EQ(out.take(), "No atoms found.  natoms = 0 of 2\n");
  // The count is forced past the capacity because setMmAtom refuses such an id.
  mol->nAtoms = 3;
  EXPECT_EQ(checkMmSanity(mol.get()), 1);
  EXPECT_EQ(out.take(), "Too many atoms 3 > 2.  Badly formed input.\n");
}

TEST(MmMolecule, SmallRings) {
  MmMolPtr mol = benzene();
  // Each of the 12 atoms has a row of eight entries, ended by -1.
  std::vector<int32_t> rings(8 * 12);
  EXPECT_EQ(getMmSmallRings(mol.get(), rings.data()), 2);  // no work record yet
  EXPECT_EQ(getMmSmallRings(nullptr, rings.data()), 1);
  attachWorkRecord(mol.get());
  ASSERT_EQ(getMmSmallRings(mol.get(), rings.data()), 0);
  std::vector<int> members(rings.begin(), rings.begin() + 7);
  // Only the six members are sorted, since their order in the ring is not tested; the -1 must stay
  // behind them.
  std::sort(members.begin(), members.begin() + 6);
  EXPECT_EQ(members, (std::vector<int>{0, 1, 2, 3, 4, 5, -1}));
  EXPECT_EQ(rings[8 * 6], -1);  // a hydrogen is in no ring
}
