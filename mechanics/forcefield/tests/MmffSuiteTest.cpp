// Types every molecule of the MMFF94 validation suite (both bond
// representations) and compares with RDKit's MMFF94 types.
#include "mechanics/forcefield/ForceFieldStatics.h"
#include "mechanics/forcefield/tests/MmffSuite.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <set>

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

}  // namespace

