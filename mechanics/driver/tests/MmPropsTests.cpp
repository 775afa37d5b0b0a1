// Results as properties: the isomer fingerprint cases, the property list of
// a run and the dipole of a charge pair.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <unistd.h>
#include <cstdlib>
#include <string>
#include <vector>

#include "kx/PropArchive.h"
#include "kx/tests/KXTestSupport.h"
#include "mechanics/driver/MmDriver.h"
#include "mechanics/driver/MmProps.h"
#include "mechanics/driver/NumHessian.h"
#include "mechanics/driver/MmSanity.h"
#include "mechanics/driver/tests/MmTestMolecules.h"
#include "mechanics/forcefield/MerckPars.h"

namespace {

std::vector<int32_t> codes(const MmMolecule* m) {
  std::vector<int32_t> c(m->nAtoms, -1);
  fingerPrintIsomer(m, c.data());
  return c;
}

// CHFClBr and its mirror image (z of every atom negated).
MmMolPtr chfclbr(double mirror) {
  return buildMolecule({{6, 0, 0, 0},
                        {1, 0.63, 0.63, 0.63 * mirror},
                        {9, -0.8, -0.8, 0.8 * mirror},
                        {17, -1.0, 1.0, -1.0 * mirror},
                        {35, 1.1, -1.1, -1.1 * mirror}},
                       {{1, 2, 1}, {1, 3, 1}, {1, 4, 1}, {1, 5, 1}});
}

// 2-butene: C1=C2 double bond with methyl carbons 3 (on C1) and 4 (on C2)
// and one hydrogen on each of C1 and C2; cis puts both methyls on one side.
MmMolPtr butene(bool cis) {
  const double s = cis ? 1.0 : -1.0;
  return buildMolecule({{6, 0, 0, 0}, {6, 1.34, 0, 0}, {6, -0.75, 1.3, 0}, {6, 2.09, 1.3 * s, 0},
                        {1, -0.55, -0.95, 0}, {1, 1.89, -0.95 * s, 0}},
                       {{1, 2, 2}, {1, 3, 1}, {2, 4, 1}, {1, 5, 1}, {2, 6, 1}});
}

}  // namespace

TEST(IsomerFingerprint, Cases) {
  // Methane: 32 on carbon, 1 on each hydrogen.
  MmMolPtr methane = buildMolecule({{6, 0, 0, 0}, {1, 0.63, 0.63, 0.63}, {1, -0.63, -0.63, 0.63},
                                    {1, -0.63, 0.63, -0.63}, {1, 0.63, -0.63, -0.63}},
                                   {{1, 2, 1}, {1, 3, 1}, {1, 4, 1}, {1, 5, 1}});
  EXPECT_EQ(codes(methane.get()), (std::vector<int32_t>{32, 1, 1, 1, 1}));
  // A stereocentre and its mirror image take the two handedness codes.
  const int a = codes(chfclbr(1.0).get())[0], b = codes(chfclbr(-1.0).get())[0];
  EXPECT_TRUE((a == 30 && b == 31) || (a == 31 && b == 30)) << a << " " << b;
  // cis and trans 2-butene switch both double-bond carbons between 10 and 11.
  const std::vector<int32_t> cis = codes(butene(true).get()), trans = codes(butene(false).get());
  EXPECT_EQ(cis[0], 11);
  EXPECT_EQ(cis[1], 11);
  EXPECT_EQ(trans[0], 10);
  EXPECT_EQ(trans[1], 10);
  // trans N-methylacetamide: 12 on the carbonyl carbon.
  //   C1(=O2)(C3) - N4(H5) - C6 ; O and H on opposite sides of the C-N bond.
  MmMolPtr nma = buildMolecule({{6, 0, 0, 0}, {8, -0.6, 1.05, 0}, {6, -0.75, -1.3, 0}, {7, 1.35, 0, 0},
                                {1, 1.85, -0.87, 0}, {6, 2.1, 1.25, 0}},
                               {{1, 2, 2}, {1, 3, 1}, {1, 4, 1}, {4, 5, 1}, {4, 6, 1}});
  EXPECT_EQ(codes(nma.get())[0], 12);
  // Square-planar centre: the opposite ligand pairs give 20, 21 or 22.
  struct Sq {
    int order[4];
    int code;
  };
  const double pos[4][3] = {{2, 0, 0}, {-2, 0, 0}, {0, 2, 0}, {0, -2, 0}};
  for (const Sq& q : {Sq{{0, 1, 2, 3}, 20}, Sq{{0, 2, 1, 3}, 21}, Sq{{0, 2, 3, 1}, 22}}) {
    std::vector<TestAtom> atoms = {{78, 0, 0, 0}};
    for (int k = 0; k < 4; ++k) atoms.push_back({17, pos[q.order[k]][0], pos[q.order[k]][1], pos[q.order[k]][2]});
    MmMolPtr pt = buildMolecule(atoms, {{1, 2, 1}, {1, 3, 1}, {1, 4, 1}, {1, 5, 1}});
    EXPECT_EQ(codes(pt.get())[0], q.code);
  }
}

TEST(MmProps, DipoleOfAChargePair) {
  const double xyz[6] = {0, 0, 0, 1, 0, 0};
  const double q[2] = {0.5, -0.5};
  double net = 1.0, d[3];
  getDipole(2, xyz, q, &net, d);
  EXPECT_NEAR(std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]), 2.40128277816, 1e-11);
  EXPECT_EQ(net, 0.0);
}

TEST(MmProps, PropertiesOfARun) {
  setenv("ORVA_EXEC", (std::string(OV_SOURCE_DIR) + "/resources").c_str(), 1);
  PropDict dict;
  MmMolPtr mol = buildMolecule({{8, 0, 0, 0.1}, {1, 0.8, 0, -0.5}, {1, -0.8, 0, -0.5}}, {{1, 2, 1}, {1, 3, 1}});
  ASSERT_EQ(setMmKeys(mol.get(), "OPT MMFF94 DO_PROPARC ISOMERCHECK"), 0);
  ASSERT_EQ(checkMmSanity(mol.get()), 0);
  setMMpropDict(mol.get(), &dict);
  CapturedOutput out;
  ASSERT_EQ(mechWrapper(mol.get()), 0) << out.take();
  std::vector<std::string> names;
  for (PropEntry* e = dict.first; e != nullptr; e = e->next) names.push_back(e->name);
  const std::vector<std::string> expected = {"MM_ENERGY",     "GRADIENT",      "GRAD_INFO",        "GNORM",
                                             "MM_VDWRAD",     "MM_ATOM_TYPES", "MMFF94_CLASS",     "MM_ATOM_TDESC",
                                             "MM_FORMAL_CHARGE", "MM_CHARGE",  "MM_DIPOLE",        "DIPOLE_VEC",
                                             "DIPOLE_MAG",    "MM_LP_COUNT",   "MM_CHIRAL_FINGERPRINT",
                                             "MECH_CPUTIME_1"};
  EXPECT_EQ(names, expected);
  EXPECT_NEAR(propDGetDouble("MM_ENERGY", 1, 1, 1, &dict), mol->energy, 1e-9);
  EXPECT_EQ(propDGetDouble("MM_ATOM_TYPES", 1, 1, 1, &dict), 70.0);   // MMFF94 water oxygen
  EXPECT_EQ(propDGetDouble("MM_LP_COUNT", 1, 1, 1, &dict), 2.0);
  // A second property pass on the same dictionary stores the second time.
  doMMprops(mol.get());
  EXPECT_NE(findProp("MECH_CPUTIME_2", &dict), nullptr);
  deletePropDict(&dict);
  // Without DO_PROPARC nothing is stored.
  PropDict none;
  MmMolPtr plain = buildMolecule({{8, 0, 0, 0.1}, {1, 0.8, 0, -0.5}, {1, -0.8, 0, -0.5}}, {{1, 2, 1}, {1, 3, 1}});
  ASSERT_EQ(setMmKeys(plain.get(), "OPT MMFF94"), 0);
  checkMmSanity(plain.get());
  setMMpropDict(plain.get(), &none);
  ASSERT_EQ(mechWrapper(plain.get()), 0);
  doMMprops(plain.get());
  EXPECT_EQ(none.first, nullptr);
}

namespace {

struct CipMolecule {
  std::string name;
  std::vector<TestAtom> atoms;
  std::vector<TestBond> bonds;
  std::vector<char> cip;   // 'R', 'S' or '-'
};

std::vector<CipMolecule> readCipFixture() {
  std::vector<CipMolecule> out;
  std::FILE* f = std::fopen((std::string(OV_SOURCE_DIR) + "/mechanics/driver/tests/data/fingerprint_cip.txt").c_str(), "r");
  if (f == nullptr) return out;
  char line[256];
  while (std::fgets(line, sizeof line, f) != nullptr) {
    char name[128];
    int n = 0, z = 0, a = 0, b = 0, order = 0;
    double x, y, w;
    char label[8];
    if (std::sscanf(line, "M %127s %d", name, &n) == 2) {
      out.push_back({name, {}, {}, {}});
    } else if (!out.empty() && std::sscanf(line, "A %d %lf %lf %lf %7s", &z, &x, &y, &w, label) == 5) {
      out.back().atoms.push_back({z, x, y, w});
      out.back().cip.push_back(label[0]);
    } else if (!out.empty() && std::sscanf(line, "B %d %d %d", &a, &b, &order) == 3) {
      out.back().bonds.push_back({a, b, order});
    }
  }
  std::fclose(f);
  return out;
}

}  // namespace

TEST(IsomerFingerprint, CentreFlipsFollowRdkitsCipLabels) {
  // Pairs in one atom order (":a", ":b"): a centre's code changes exactly
  // when its CIP label does.
  const std::vector<CipMolecule> mols = readCipFixture();
  ASSERT_EQ(mols.size(), 10u);
  int centres = 0, flips = 0;
  for (size_t k = 0; k + 1 < mols.size(); k += 2) {
    const CipMolecule& A = mols[k];
    const CipMolecule& B = mols[k + 1];
    ASSERT_EQ(A.atoms.size(), B.atoms.size()) << A.name;
    MmMolPtr ma = buildMolecule(A.atoms, A.bonds), mb = buildMolecule(B.atoms, B.bonds);
    const std::vector<int32_t> ca = codes(ma.get()), cb = codes(mb.get());
    for (size_t i = 0; i < A.cip.size(); ++i) {
      if (A.cip[i] == '-') continue;
      ++centres;
      EXPECT_TRUE(ca[i] == 30 || ca[i] == 31) << A.name << " atom " << i + 1 << " code " << ca[i];
      EXPECT_EQ(ca[i] != cb[i], A.cip[i] != B.cip[i]) << A.name << " atom " << i + 1;
      flips += A.cip[i] != B.cip[i];
    }
  }
  EXPECT_EQ(centres, 7);
  EXPECT_EQ(flips, 6);
}

TEST(MmProps, ExtraInputDumpsAreWrittenWhole) {
  setenv("ORVA_EXEC", (std::string(OV_SOURCE_DIR) + "/resources").c_str(), 1);
  ScratchFolder dir;
  char here[4096];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  PropDict dict;
  // Methanol: the heavy atoms first in every file, hydrogens in input.all only.
  MmMolPtr mol = buildMolecule({{6, 0, 0, 0}, {8, 1.42, 0, 0}, {1, -0.36, 1.03, 0}, {1, -0.36, -0.51, 0.89},
                                {1, -0.36, -0.51, -0.89}, {1, 1.74, 0.9, 0}},
                               {{1, 2, 1}, {1, 3, 1}, {1, 4, 1}, {1, 5, 1}, {2, 6, 1}});
  ASSERT_EQ(setMmKeys(mol.get(), "MMFF94 DO_PROPARC DUMP_XTRA"), 0);
  checkMmSanity(mol.get());
  setMMpropDict(mol.get(), &dict);
  CapturedOutput out;
  EXPECT_EQ(mechWrapper(mol.get()), 0);
  EXPECT_NE(out.take().find("DEUBG: XTRA_INPUTS NOT fully IMPLEMENTED\n"), std::string::npos);
  auto slurp = [](const char* name) {
    std::ifstream in(name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  };
  const std::string all = slurp("input.all"), noH = slurp("input.noH");
  EXPECT_EQ(all.rfind("MMFF94 SOPT LONGVDW printcoords nosymtry\nAll Atoms\n0 1\n", 0), 0u) << all;
  EXPECT_NE(all.find("ENDCART\nBONDS\n"), std::string::npos);
  EXPECT_NE(all.find("    2    1   1\n"), std::string::npos) << all;   // C-O from the higher number
  EXPECT_NE(noH.find("    2    1   0\n"), std::string::npos) << noH;
  EXPECT_EQ(noH.find("\n   1 "), std::string::npos);                  // no hydrogen lines
  EXPECT_NE(slurp("input.sing").find("    2    1   1\nENDBONDS\n"), std::string::npos);
  EXPECT_NE(slurp("input.nbnd").find("BONDS\nENDBONDS\n"), std::string::npos);
  EXPECT_NE(slurp("types").find("   1 "), std::string::npos);
  deletePropDict(&dict);
  ASSERT_EQ(chdir(here), 0);
}
