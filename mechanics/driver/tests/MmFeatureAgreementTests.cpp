// The typed alignment centres of generateMolCFD against RDKit's feature
// families (BaseFeatures.fdef) on 50 molecules of the NCI set, atom by
// atom. The two typings differ by definition (docs/notes/geometry.md); the
// test keeps the agreement from sliding and prints the table.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "mechanics/driver/MmAlign.h"
#include "mechanics/driver/tests/MmTestMolecules.h"

namespace {

struct FixtureMolecule {
  std::string name;
  std::vector<TestAtom> atoms;
  std::vector<TestBond> bonds;
  std::vector<int> families;  // per atom: 1 Donor, 2 Acceptor, 4 Aromatic, 8 Hydrophobe, 16 PosIonizable
};

std::vector<FixtureMolecule> readFixture() {
  std::ifstream in(std::string(OV_TEST_DATA_DIR) + "/nci_features.txt");
  std::vector<FixtureMolecule> mols;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream row(line);
    std::string tag;
    row >> tag;
    if (tag == "M") {
      mols.emplace_back();
      row >> mols.back().name;
    } else if (tag == "A") {
      TestAtom a{};
      int families = 0;
      row >> a.z >> a.x >> a.y >> a.z3 >> families;
      mols.back().atoms.push_back(a);
      mols.back().families.push_back(families);
    } else if (tag == "B") {
      TestBond b{};
      row >> b.a >> b.b >> b.type;
      mols.back().bonds.push_back(b);
    }
  }
  return mols;
}

// The families a typed centre stands for.
int familiesOf(uint32_t kind) {
  if ((kind & 0x80000000u) == 0) return 0;
  if (kind == 0x8000FF00u) return 8;
  int f = 0;
  if (kind & 0x1u) f |= 2;
  if (kind & 0x30u) f |= 1;
  if (kind & 0x40000u) f |= 16;
  if (kind & 0x800u) f |= 4;
  return f;
}

}  // namespace

TEST(FeatureAgreement, TypedCentresAgainstRdkitFamilies) {
  const std::vector<FixtureMolecule> mols = readFixture();
  ASSERT_EQ(mols.size(), 50u);
  const char* names[5] = {"Donor", "Acceptor", "Aromatic", "Hydrophobe", "PosIonizable"};
  int both[5] = {0}, oursOnly[5] = {0}, rdkitOnly[5] = {0};
  for (const FixtureMolecule& m : mols) {
    MmMolPtr mol = buildMolecule(m.atoms, m.bonds);
    attachWorkRecord(mol.get());
    cfdHolder* h = nullptr;
    ASSERT_EQ(generateMolCFD(mol.get(), &h, 0, 1), 0);
    ASSERT_NE(h, nullptr);
    std::vector<int> ours(m.atoms.size(), 0);
    for (int c = 0; c < h->count; ++c) {
      const int f = familiesOf(static_cast<uint32_t>(h->centres[c].kind));
      for (int k = 0; k < h->members[c].count; ++k) {
        const int atom = h->members[c].atoms[k];
        if (atom >= 0 && atom < static_cast<int>(ours.size())) ours[atom] |= f;
      }
    }
    freecfdHolder(h);
    for (size_t a = 0; a < m.atoms.size(); ++a) {
      if (m.atoms[a].z == 1) continue;  // heavy atoms only
      for (int f = 0; f < 5; ++f) {
        const bool o = ours[a] & (1 << f), r = m.families[a] & (1 << f);
        both[f] += o && r;
        oursOnly[f] += o && !r;
        rdkitOnly[f] += r && !o;
      }
    }
  }
  std::printf("  family        both  ours only  RDKit only  agreement\n");
  double agreement[5];
  for (int f = 0; f < 5; ++f) {
    const int all = both[f] + oursOnly[f] + rdkitOnly[f];
    agreement[f] = all > 0 ? static_cast<double>(both[f]) / all : 1.0;
    std::printf("  %-12s %5d %10d %11d %10.2f\n", names[f], both[f], oursOnly[f], rdkitOnly[f], agreement[f]);
  }
  // Floors a little under today's figures (docs/notes/geometry.md).
  const double floors[5] = {0.90, 0.43, 0.85, 0.12, 0.0};
  for (int f = 0; f < 5; ++f) EXPECT_GE(agreement[f], floors[f]) << names[f];
}
