// Types every molecule of the MMFF94 validation suite (both bond
// representations) and compares with RDKit's MMFF94 types.
#include "mechanics/forcefield/ForceFieldStatics.h"
#include "mechanics/forcefield/tests/MmffSuite.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

class MmffSuiteTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetForceFieldStatics();
        ASSERT_EQ(suite::loadParameters(), 0);
    }
    void TearDown() override { resetForceFieldStatics(); }
};

// Disagreements with RDKit, each explained: an isolated metal ion has no
// bonds, so its charge state (which RDKit reads from the formal charge)
// cannot be seen by a typing from the connection table; the last rule of
// the element wins (CU+2, FE+2). A force-field hint selects the other.
struct KnownDifference {
    const char* molecule;
    int atom;   // 1-based
    int rdkit, ours;
};
const KnownDifference kKnownDifferences[] = {
    {"CU1PW1", 4, 97, 98},
    {"FE3PW3", 10, 88, 87},
};

bool isKnown(const std::string& molecule, int atom, int rdkit, int ours) {
    for (const KnownDifference& k : kKnownDifferences)
        if (molecule == k.molecule && atom == k.atom && rdkit == k.rdkit && ours == k.ours) return true;
    return false;
}

TEST_F(MmffSuiteTest, TypesAgreeWithRdkit) {
    const std::vector<suite::SuiteMolecule> mols = suite::loadSuite(std::string(OV_TEST_DATA_DIR) + "/mmff94_suite.txt.gz");
    ASSERT_EQ(mols.size(), 761u);
    std::map<std::string, int> pairs;
    int compared = 0, differing = 0, chargeDifferences = 0;
    for (const suite::SuiteMolecule& m : mols) {
        for (int rep = 0; rep < 2; ++rep) {
            const suite::TypingResult r = suite::typeMolecule(m, rep);
            EXPECT_EQ(r.status, 0) << m.name << " rep " << rep;   // no X types anywhere
            if (m.rdkitTypes[rep].empty() || m.rdkitTypes[rep][0] == 0) continue;
            ++compared;
            bool any = false;
            for (size_t a = 0; a < r.types.size(); ++a) {
                if (std::fabs(r.formalCharges[a] - m.rdkitCharges[rep][a]) > 1e-3 &&
                    !isKnown(m.name, static_cast<int>(a) + 1, m.rdkitTypes[rep][a], r.types[a])) {
                    ++chargeDifferences;
                    if (std::getenv("OV_SUITE_VERBOSE"))
                        std::printf("%s rep %d atom %zu (%s): charge rdkit %g ours %g\n", m.name.c_str(), rep, a + 1,
                                    r.symbols[a].c_str(), m.rdkitCharges[rep][a], r.formalCharges[a]);
                }
                if (r.types[a] == m.rdkitTypes[rep][a]) continue;
                if (isKnown(m.name, static_cast<int>(a) + 1, m.rdkitTypes[rep][a], r.types[a])) continue;
                any = true;
                char key[64];
                std::snprintf(key, sizeof key, "%d->%d", m.rdkitTypes[rep][a], r.types[a]);
                ++pairs[key];
                if (std::getenv("OV_SUITE_VERBOSE"))
                    std::printf("%s rep %d atom %zu: rdkit %d ours %d (%s)\n", m.name.c_str(), rep, a + 1,
                                m.rdkitTypes[rep][a], r.types[a], r.symbols[a].c_str());
            }
            if (any) ++differing;
        }
    }
    for (const auto& p : pairs) std::printf("  rdkit->ours %s: %d atoms\n", p.first.c_str(), p.second);
    // RDKit cannot type COVXIU and DOTVEN: the suite lists a four-valent
    // nitrogen of each with charge -1.
    EXPECT_EQ(compared, 2 * 761 - 4);
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(chargeDifferences, 0);
}

// Charged and unusual S, N, P and O centres, made from motifs and
// substituents (tools/mmff94/make_charged_fixture.py): every atom is typed
// (no X types), and ours differ from RDKit's only where the published rows
// (or our ring rules) decide otherwise; these are counted by RDKit's type
// and ours, each with its reason.
struct ChargedDifference {
    int rdkit, ours, atoms;
    const char* reason;
};
const ChargedDifference kChargedDifferences[] = {
    {7, 32, 4, "S=O of an S+ with two O-C links: the published SO3 row"},
    {8, 10, 1, "amino N of N-aminopyridinium: the NN=C rule"},
    {8, 43, 1, "N on the S of that SO3 row: NSO2"},
    {8, 47, 16, "terminal N- of a diazenide or the azide ion: the published NAZT row (Open Babel agrees)"},
    {10, 8, 13, "N beside an iminium, nitrone or ketenimine N: amine N (Open Babel agrees)"},
    {23, 27, 21, "H on the sulfilimine N-H"},
    {23, 28, 4, "H on the N of those NSO2 and NN=C atoms"},
    {26, 75, 21, "P+ with a double bond to C: the published -P=C row"},
    {28, 23, 20, "H on the amine N beside a ketenimine or iminium N"},
    {32, 7, 21, "O- on a three-link S+: the sulfoxide S=O, typed as it is drawn with S=O"},
    {35, 32, 12, "O- on a three-link N (hydroxylamine anion): the published ONX row"},
    {57, 3, 1, "carbon of the amidinate [N-]=C(N)N: RDKit gives the cation's CNN+"},
    {62, 9, 21, "sulfilimine N-H: the published N=S row"},
};

TEST_F(MmffSuiteTest, ChargedCentresAgreeWithRdkit) {
    const std::vector<suite::ChargedMolecule> mols =
        suite::loadChargedSet(std::string(OV_TEST_DATA_DIR) + "/mmff94_charged.txt.gz");
    ASSERT_EQ(mols.size(), 1289u);
    const bool verbose = std::getenv("OV_SUITE_VERBOSE") != nullptr;
    std::map<std::pair<int, int>, int> pairs;
    int compared = 0, untyped = 0, differing = 0, openBabelAgrees = 0;
    for (const suite::ChargedMolecule& c : mols) {
        const suite::SuiteMolecule& m = c.molecule;
        if (m.rdkitTypes[0][0] == 0) continue;
        ++compared;
        const suite::TypingResult r = suite::typeMolecule(m, 0);
        if (r.status != 0) {
            ++untyped;
            if (verbose) std::printf("%s: status %d\n", m.name.c_str(), r.status);
        }
        bool any = false;
        for (size_t a = 0; a < r.types.size(); ++a) {
            if (r.types[a] == m.rdkitTypes[0][a]) continue;
            any = true;
            ++pairs[{m.rdkitTypes[0][a], r.types[a]}];
            if (verbose)
                std::printf("%s atom %zu: rdkit %d ours %d (%s) openbabel %d\n", m.name.c_str(), a + 1,
                            m.rdkitTypes[0][a], r.types[a], r.symbols[a].c_str(), c.openBabelTypes[a]);
        }
        differing += any;
        openBabelAgrees += r.types == std::vector<int32_t>(c.openBabelTypes.begin(), c.openBabelTypes.end());
    }
    std::printf("  %d molecules RDKit types: %d with X types; %d as RDKit, %d as Open Babel, in every atom\n",
                compared, untyped, compared - differing, openBabelAgrees);
    std::map<std::pair<int, int>, int> expected;
    for (const ChargedDifference& d : kChargedDifferences) expected[{d.rdkit, d.ours}] = d.atoms;
    for (const auto& p : pairs)
        EXPECT_EQ(p.second, expected[p.first]) << "RDKit " << p.first.first << ", ours " << p.first.second;
    EXPECT_EQ(pairs.size(), expected.size());
    EXPECT_EQ(compared, 1269);
    EXPECT_EQ(untyped, 0);
}

// Centres that RDKit and Open Babel type alike and that the rules once
// typed otherwise: a nitrile oxide (N as the diazonium's, O an oxide, not
// an X type and ONX), the C=N of a peri-fused ring (a neutral six-ring whose
// sextet would need the N-H lone pair is not aromatic), an oxonium beside a
// carbonyl, and thiopyrylium (the S+ fall-back row passes its charge to
// the ring count: aromatic carbons, not C=S carbons).
TEST_F(MmffSuiteTest, CentresBothPeersTypeAlike) {
    const std::vector<suite::ChargedMolecule> mols =
        suite::loadChargedSet(std::string(OV_TEST_DATA_DIR) + "/mmff94_charged.txt.gz");
    const char* const names[] = {"CC#[N+][O-]",  "C=CC#[N+][O-]", "CC1=Nc2cccc3cccc(c23)N1",
                                 "C=[O+]C(C)=O", "c1cc[s+]cc1",   "c1ccc2[s+]cccc2c1"};
    for (const char* name : names) {
        const suite::ChargedMolecule* found = nullptr;
        for (const suite::ChargedMolecule& c : mols)
            if (c.molecule.name == name) found = &c;
        ASSERT_NE(found, nullptr) << name;
        const suite::SuiteMolecule& m = found->molecule;
        const suite::TypingResult r = suite::typeMolecule(m, 0);
        EXPECT_EQ(r.status, 0) << name;
        for (size_t a = 0; a < r.types.size(); ++a) {
            ASSERT_EQ(m.rdkitTypes[0][a], found->openBabelTypes[a]) << name << " atom " << a + 1 << ": the peers agree";
            EXPECT_EQ(r.types[a], m.rdkitTypes[0][a]) << name << " atom " << a + 1 << " (" << r.symbols[a] << ")";
        }
    }
}

// Carbocations and carbanions drawn with a charged carbon of two or three
// links (tools/mmff94/make_carbon_ion_fixture.py), among them a vinyl
// cation and a benzylic anion in one molecule: every atom typed as RDKit
// and Open Babel both type it.
TEST_F(MmffSuiteTest, ChargedCarbonsTypeAsBothPeers) {
    const std::vector<suite::ChargedMolecule> mols =
        suite::loadChargedSet(std::string(OV_TEST_DATA_DIR) + "/mmff94_carbon_ions.txt");
    ASSERT_EQ(mols.size(), 16u);
    for (const suite::ChargedMolecule& c : mols) {
        const suite::SuiteMolecule& m = c.molecule;
        SCOPED_TRACE(m.name);
        const suite::TypingResult r = suite::typeMolecule(m, 0);
        EXPECT_EQ(r.status, 0);
        for (size_t a = 0; a < r.types.size(); ++a) {
            ASSERT_EQ(m.rdkitTypes[0][a], c.openBabelTypes[a]) << "atom " << a + 1 << ": the peers agree";
            EXPECT_EQ(r.types[a], m.rdkitTypes[0][a]) << "atom " << a + 1 << " (" << r.symbols[a] << ")";
        }
    }
}

}  // namespace
