// Lone pairs by MMFF94 type (against RDKit's electron count over the
// MMFF94 suite) and the cLogP report of the property pass.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "kx/KXOutput.h"
#include "mechanics/driver/MmAuxProps.h"
#include "mechanics/driver/MmMolecule.h"
#include "mechanics/driver/MmOptions.h"
#include "mechanics/forcefield/MerckPars.h"
#include "mechanics/forcefield/MmffParamFile.h"
#include "mechanics/forcefield/MmffTypeProps.h"
#include "mechanics/forcefield/MmffTypeRules.h"
#include "property/auxil/LonePairs.h"

namespace {

// Checks the lone pair count at three levels: the bare rule on hand-written rows, the rule fed
// from the loaded MMFF94 type table over a fixture file, and the lookup through a molecule record,
// which also serves the cLogP report. The type table is global, so tests that load it reset it
// before and after. Output is collected in this global string because the output callback is a
// plain function that can carry no state.
std::string gOut;
void capture(const char* text) { gOut += text; }

// The reader's status is saved first, so the file record is closed after a failed read too. The
// type properties stay available after the close.
int loadMmffParameters() {
  const std::string path = std::string(OV_SOURCE_DIR) + "/resources/params/params.MMFF94";
  std::FILE* file = std::fopen(path.c_str(), "rb");
  const int status = readMerckParams(&gMerckParamFile, file, genTypeMap, hTypeMap, 0, 0, 0);
  closeMerckParamFile(&gMerckParamFile);
  return status;
}

}  // namespace

TEST(LonePairs, RulesByType) {
  struct Row {
    int type, z;
    // The order is crd, val, pilp, arom. For types 120 and 130 the nitrogen, oxygen and sulfur
    // rows fit 4 - crd, less one when pilp or arom is set: {2, 2, 1, 0} gives 4 - 2 - 1 = 1.
    // Carbon gives 0, and types 147 and 168 have a count even with all four at 0.
    LonePairProps props;
    int expected;
  } rows[] = {
      {6, 8, {2, 2, 0, 0}, 2},      {8, 7, {3, 3, 0, 0}, 1},      {32, 8, {1, 1, 0, 0}, 3},
      {11, 9, {1, 1, 0, 0}, 3},     {12, 17, {0, 0, 0, 0}, 0},    {10, 7, {3, 3, 1, 0}, 0},
      {147, 7, {0, 0, 0, 0}, 1},    {168, 8, {0, 0, 0, 0}, 2},    {120, 7, {3, 3, 0, 0}, 1},
      {120, 7, {3, 3, 0, 1}, 0},    {120, 7, {2, 2, 0, 0}, 2},    {120, 7, {2, 2, 1, 0}, 1},
      {120, 7, {4, 4, 0, 0}, 0},    {130, 8, {1, 2, 0, 0}, 3},    {130, 16, {3, 4, 0, 0}, 1},
      {130, 16, {4, 6, 0, 0}, 0},   {130, 6, {1, 1, 0, 0}, 0},
  };
  for (const Row& r : rows) EXPECT_EQ(lonePairCount(r.type, r.z, &r.props), r.expected) << r.type << "/" << r.z;
  EXPECT_EQ(lonePairCount(11, 9, nullptr), 0);  // no table row: crd 0
}

// Over the MMFF94 suite the rules agree with RDKit's (valence electrons -
// bond orders - charge) / 2 except for types where MMFF94 counts by design
// only the pairs that are free to accept: pi-donating nitrogens, charged
// and hypervalent centres (listed in docs/notes/geometry.md).
TEST(LonePairs, SuiteAgainstRdkitElectronCount) {
  // A fatal assertion in an earlier test returns before its closing reset, so the table is cleared
  // here too.
  resetMerckTypeProps();
  ASSERT_EQ(loadMmffParameters(), 0);
  std::ifstream in(std::string(OV_TEST_DATA_DIR) + "/lone_pairs.txt");
  ASSERT_TRUE(in.good());
  const std::set<int> byDesign = {10, 17, 18, 32, 39, 40, 43, 44, 47, 48, 51, 55, 56, 59, 62, 72, 73, 74, 76, 81, 89};
  std::map<int, std::pair<int, int>> tally;  // type -> (agree, total)
  std::string line;
  int rows = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream row(line);
    std::string name;
    int index, z, type, expected;
    row >> name >> index >> z >> type >> expected;
    const MerckTypeProps* p = typeProps(type);
    ASSERT_NE(p, nullptr) << line;
    const LonePairProps props = {p->crd, p->val, p->pilp, p->arom};
    const int got = lonePairCount(type, z, &props);
    tally[type].first += got == expected;
    tally[type].second += 1;
    if (got != expected) {
      // A disagreement is accepted just for the listed types; any other type fails with its
      // fixture line.
      EXPECT_TRUE(byDesign.count(type) == 1) << line << " gives " << got;
    }
    ++rows;
  }
  // Guards against an empty or shortened fixture, with which the loop would pass without checking
  // much.
  EXPECT_GT(rows, 3000);
  int agree = 0;
  for (const auto& entry : tally) agree += entry.second.first;
  // Limits how much the listed exceptions can hide: with 3001 rows, more than 2100 must agree.
  EXPECT_GT(agree, rows * 7 / 10);
  resetMerckTypeProps();
}

TEST(LonePairs, JobRecord) {
  // The odd start value tells the two failures apart: a null molecule leaves it untouched, an
  // untyped one sets it to 0.
  int count = -7;
  EXPECT_EQ(getAtomLPcount(nullptr, 0, &count), 1);
  EXPECT_EQ(count, -7);
  int status = 0;
  MmMolecule* mol = createMmMolecule(2, 0, nullptr, &status);
  ASSERT_NE(mol, nullptr);
  EXPECT_EQ(getAtomLPcount(mol, 0, &count), 2);  // not typed
  EXPECT_EQ(count, 0);

  resetMerckTypeProps();
  ASSERT_EQ(loadMmffParameters(), 0);
  int32_t types[2] = {6, 1};
  int32_t elements[2] = {8, 6};
  MerckPars pars{};
  pars.nAtoms = 2;
  pars.atomTypes = types;
  pars.atomicNumbers = elements;
  // The record put in below lives on the stack, so the molecule's own pointer is kept and restored
  // before freeMmMolecule.
  MerckPars* saved = mol->merckPars;
  mol->merckPars = &pars;
  mol->options.forceField = kFFMmff94;
  EXPECT_EQ(getAtomLPcount(mol, 0, &count), 0);
  // Type 6 on oxygen gives 2, as in the first row of the rule table.
  EXPECT_EQ(count, 2);
  EXPECT_EQ(getAtomLPcount(mol, 2, &count), 2);  // outside the job
  mol->options.forceField = kFFSybyl;
  EXPECT_EQ(getAtomLPcount(mol, 0, &count), 2);
  EXPECT_EQ(count, 0);

  double out[4];
  gOut.clear();
  OVSetOutputCB(capture);
  // The force field is still the Sybyl one set above, hence the refusal.
  EXPECT_EQ(runExtClogP(mol, "x", 1, out), 1);
  EXPECT_EQ(gOut, "ClogP can only be calculated with MMFF94 atom types\n");
  // out was not initialised, so the 9e99 comes from the call itself.
  EXPECT_EQ(out[0], 9e99);
  gOut.clear();
  // This force field is accepted as having MMFF94 atom types.
  mol->options.forceField = kFFMmffUb;
  EXPECT_EQ(runExtClogP(mol, "x", 1, out), 0);
  OVSetOutputCB(nullptr);
  EXPECT_EQ(gOut, "  cLogP results:\n    from dll:      -10.0000 +-     -20.0000  -1\n\n");
  EXPECT_EQ(out[0], -10.0);
  EXPECT_EQ(out[1], -20.0);
  EXPECT_EQ(out[2], 9e99);
  EXPECT_EQ(out[3], 9e99);
  mol->merckPars = saved;
  freeMmMolecule(mol);
  resetMerckTypeProps();
}
