// Alignment centres and property formulas of a mechanics molecule.
#include <gtest/gtest.h>

#include <string>

#include "mechanics/driver/MmAlign.h"
#include "mechanics/driver/MmFormula.h"
#include "kx/tests/KXTestSupport.h"
#include "mechanics/driver/tests/MmTestMolecules.h"

namespace {

// Small molecules are built, given a work record and passed to generateMolCFD, and the returned
// holder is checked entry by entry; centres[i] and members[i] describe the same centre. Other
// tests fill a holder by hand through addCFDg, or let setMMcfd2 and addCFD2 keep one on the
// molecule. A holder handed to the test is the test's to free, which HolderPtr does through
// freecfdHolder, while the one on the molecule goes with deleteCFD. The formula test stands apart
// and compares the evaluator with and without a molecule.
struct HolderDeleter {
  void operator()(cfdHolder* h) const { freecfdHolder(h); }
};
using HolderPtr = std::unique_ptr<cfdHolder, HolderDeleter>;

// Uses EXPECT because the fatal ASSERT macros need a void function. After a failure the test goes
// on with whatever pointer was set, possibly null.
HolderPtr centresOf(MmMolecule* mol, bool typed) {
  cfdHolder* h = nullptr;
  EXPECT_EQ(generateMolCFD(mol, &h, 0, typed ? 1 : 0), 0);
  return HolderPtr(h);
}

}  // namespace

TEST(AlignCentres, BenzeneGivesOneRingCentre) {
  MmMolPtr mol = benzene();
  attachWorkRecord(mol.get());
  HolderPtr h = centresOf(mol.get(), false);
  ASSERT_EQ(h->count, 1);
  EXPECT_EQ(h->centres[0].kind, kCfdRing);
  EXPECT_EQ(h->centres[0].weight1, 2.5);
  EXPECT_EQ(h->members[0].count, 6);
  EXPECT_EQ(h->members[0].mode, 0);
}

TEST(AlignCentres, PhenolAddsAnOxygenCentre) {
  MmMolPtr mol = benzene(true);
  attachWorkRecord(mol.get());
  HolderPtr plain = centresOf(mol.get(), false);
  ASSERT_EQ(plain->count, 2);
  // An untyped single-atom centre carries its atomic number as kind, here 8 for oxygen.
  EXPECT_EQ(plain->centres[0].kind, 8);
  // Member atoms are zero-based, so 11 is the atom that the printed list calls O12.
  EXPECT_EQ(plain->members[0].atoms[0], 11);
  EXPECT_EQ(plain->centres[1].kind, kCfdRing);
  HolderPtr typed = centresOf(mol.get(), true);
  ASSERT_EQ(typed->count, 2);
  // Typed kinds are bit sets under the top bit: 0x1 is acceptor and 0x10 donor, so a hydroxyl
  // oxygen gives 0x80000011. The cast keeps the comparison unsigned although the top bit is set.
  EXPECT_EQ(static_cast<uint32_t>(typed->centres[0].kind), 0x80000011u);
  // 0x800 is the aromatic bit.
  EXPECT_EQ(static_cast<uint32_t>(typed->centres[1].kind), 0x80000800u);
  EXPECT_NE(typed->centres[0].group, typed->centres[1].group);
}

TEST(AlignCentres, ChainsGiveTerminalGroupsAndClusters) {
  // n-hexane carbons only (hydrogens left out): the ends form terminal
  // groups with their neighbours, the middle pair a cluster.
  std::vector<TestAtom> atoms;
  std::vector<TestBond> bonds;
  for (int i = 0; i < 6; ++i) atoms.push_back({6, 1.5 * i, 0, 0});
  // Bonds number atoms from 1, so i = 1..5 gives 1-2 up to 5-6, while the members checked below
  // count from 0.
  for (int i = 1; i < 6; ++i) bonds.push_back({i, i + 1, 1});
  MmMolPtr mol = buildMolecule(atoms, bonds);
  attachWorkRecord(mol.get());
  HolderPtr h = centresOf(mol.get(), false);
  ASSERT_EQ(h->count, 3);
  EXPECT_EQ(h->centres[0].kind, kCfdTerminal);
  EXPECT_EQ(h->centres[0].weight1, 2.2);
  // The inner carbon is listed first and the chain end second.
  EXPECT_EQ(h->members[0].atoms[0], 1);
  EXPECT_EQ(h->members[0].atoms[1], 0);
  EXPECT_EQ(h->centres[1].kind, kCfdTerminal);
  EXPECT_EQ(h->centres[2].kind, kCfdCluster);
  EXPECT_EQ(h->centres[2].weight1, 2.5);
  EXPECT_EQ(h->members[2].count, 2);
}

TEST(AlignCentres, PrintedList) {
  MmMolPtr mol = benzene(true);
  attachWorkRecord(mol.get());
  CapturedOutput out;
  // With a null holder pointer the call just prints, so there is nothing to free.
  EXPECT_EQ(generateMolCFD(mol.get(), nullptr, 1, 0), 0);
  EXPECT_EQ(out.take(),
            "\n Alignment Centers used:\n\n"
            "  O                 1  0.000  0.000  0 {  O12  } 0\n"
            "   501              2  2.500  0.000  0 {   C1    C2    C3    C4    C5    C6  } 0\n"
            "\n");
}

TEST(AlignCentres, HolderGroupsAndPositions) {
  HolderPtr h(newcfdHolder());
  EXPECT_EQ(h->capacity, 15);
  const double at[3] = {1, 2, 3};
  // Group -1 asks the holder to choose the group number itself.
  addCFDg(h.get(), 6, at, 1.0, 0.0, 0, -1, -1, 0, nullptr, 0.0);
  addCFDg(h.get(), 7, nullptr, 1.0, 0.0, 0, 5, -1, 0, nullptr, 0.0);
  addCFDg(h.get(), 8, nullptr, 1.0, 0.0, 0, -1, -1, 0, nullptr, 0.0);
  EXPECT_EQ(h->centres[0].group, 0);
  EXPECT_EQ(h->centres[1].group, 5);
  EXPECT_EQ(h->centres[2].group, 5);  // the given group became the next one
  // With no atoms passed, the first member slot holds -1, which can't be mistaken for atom 0.
  EXPECT_EQ(h->members[0].atoms[0], -1);
  EXPECT_EQ(h->centres[1].x, 0.0);
  for (int i = 0; i < 20; ++i) addCFDg(h.get(), 6, nullptr, 0, 0, 0, -1, -1, 0, nullptr, 0);
  // 3 + 20 = 23 centres exceed the initial 15, so this also checks that adding makes the holder
  // grow.
  EXPECT_EQ(h->count, 23);
  EXPECT_EQ(h->capacity, 40);
}

TEST(AlignCentres, MeanPositionsAndUnknownModes) {
  MmMolPtr mol = buildMolecule({{6, 0, 0, 0}, {6, 2, 0, 0}, {6, 2, 4, 0}}, {});
  HolderPtr h(newcfdHolder());
  const int pair[2] = {0, 1};
  const int all[3] = {0, 1, 2};
  // Mode 0 places the centre at the mean of its atoms: x = (0 + 2) / 2 = 1 and y = 0.
  addCFDg(h.get(), 503, nullptr, 2.5, 0, 0, -1, 0, 2, pair, 0);
  // Mode 3 is the unknown one. It makes generateCfdXyz return 1, yet the first centre still gets
  // its position.
  addCFDg(h.get(), 503, nullptr, 2.5, 0, 0, -1, 3, 3, all, 0);
  CapturedOutput out;
  EXPECT_EQ(generateCfdXyz(mol.get(), h.get(), nullptr), 1);
  EXPECT_EQ(out.take(), "DEBUG: unknown mode in generate Cfd xyz\n");
  EXPECT_EQ(h->centres[0].x, 1.0);
  EXPECT_EQ(h->centres[0].y, 0.0);
}

TEST(AlignCentres, AddCfd2UsesOneGroupForBothCentres) {
  MmMolPtr mol = buildMolecule({{6, 0, 0, 0}}, {});
  const double a[3] = {1, 0, 0}, b[3] = {0, 1, 0};
  EXPECT_EQ(setMMcfd2(mol.get(), 6, a, 1.0, 0.5, 3, 8, b, 0, 0, 0, 0, 4, 2.0, 0.25), 0);
  // A second kind of 0 with a null position adds a single centre, so the total is 2 + 1 = 3.
  EXPECT_EQ(addCFD2(mol.get(), 7, a, 1.0, 0.5, 3, 0, nullptr, 0, 0, 0, 0, 0, 0, 0), 0);
  ASSERT_NE(mol->cfd, nullptr);
  ASSERT_EQ(mol->cfd->count, 3);
  EXPECT_EQ(mol->cfd->centres[0].group, mol->cfd->centres[1].group);
  EXPECT_EQ(mol->cfd->centres[1].kind, 8);
  EXPECT_EQ(mol->cfd->centres[1].tag, 4);
  EXPECT_EQ(mol->cfd->centres[1].weight2, 0.25);
  // The pointer is cleared as well as the holder deleted, so the molecule keeps no stale address.
  deleteCFD(mol.get());
  EXPECT_EQ(mol->cfd, nullptr);
}

TEST(PropertyFormula, ArithmeticWithAndWithoutMolecule) {
  MmMolPtr mol = buildMolecule({{6, 0, 0, 0}}, {});
  struct Row {
    const char* formula;
    int status;
    const char* text;
    double value;
  } rows[] = {
      {"=1+2*3", 0, "7.00000000", 7.0},
      {"(1+2)*3", 0, "9.00000000", 9.0},
      {"=-4/8", 0, "-0.500000000", -0.5},
      {"=1/0", 9, "Huge!", HUGE_VAL},
      {"=2+", 2, "Bad formula", 0.0},
      {"=Energy", 5, "Label?", 0.0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.formula);
    char text[64];
    // Starting from -1 shows that a failed formula writes 0 to the value and doesn't leave it
    // alone.
    double value = -1.0;
    EXPECT_EQ(getMmProp(mol.get(), row.formula, text, 0, &value), row.status);
    EXPECT_STREQ(text, row.text);
    // Exact comparison works here because 7, 9, -0.5 and 0 are exact in binary and infinity equals
    // itself.
    EXPECT_EQ(value, row.value);
    // Without a molecule or the other optional pointer, the parser must still return the same
    // status.
    EXPECT_EQ(BDformulaParse2(row.formula, text, 0, nullptr, nullptr), row.status);
  }
}

TEST(AlignCentres, TypedNitrogenBits) {
  // Methylamine: the nitrogen has a bond-order sum of 3 and hydrogens;
  // the methyl carbon with the nitrogen as its only heavy neighbour ends
  // as a single terminal centre.
  MmMolPtr mol = buildMolecule({{6, 0, 0, 0}, {7, 1.47, 0, 0}, {1, 2, 1, 0}, {1, 2, -1, 0}, {1, -0.5, 1, 0}},
                               {{1, 2, 1}, {2, 3, 1}, {2, 4, 1}, {1, 5, 1}});
  attachWorkRecord(mol.get());
  HolderPtr h = centresOf(mol.get(), true);
  ASSERT_EQ(h->count, 2);
  // 0x40000 marks a positively ionizable atom, added to the donor and acceptor bits 0x10 and 0x1.
  EXPECT_EQ(static_cast<uint32_t>(h->centres[0].kind), 0x80040011u);
  EXPECT_EQ(h->members[0].atoms[0], 1);
  // This kind is a whole value for a hydrophobic centre, not a set of bits: 0xff00 also contains
  // the aromatic bit 0x800, so code must compare it before testing bits.
  EXPECT_EQ(static_cast<uint32_t>(h->centres[1].kind), 0x8000ff00u);
  EXPECT_EQ(h->members[1].atoms[0], 0);
  HolderPtr plain = centresOf(mol.get(), false);
  EXPECT_EQ(plain->centres[1].kind, 6);
}
