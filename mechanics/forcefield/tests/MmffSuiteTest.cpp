// Types every molecule of the MMFF94 validation suite (both bond
// representations) and compares with RDKit's MMFF94 types.
#include "mechanics/driver/KXOutput.h"
#include "mechanics/forcefield/ForceFieldStatics.h"
#include "mechanics/forcefield/tests/MmffSuite.h"

#include <gtest/gtest.h>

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

TEST_F(MmffSuiteTest, TypesAgreeWithRdkit) {
    const std::vector<suite::SuiteMolecule> mols = suite::loadSuite(std::string(OV_TEST_DATA_DIR) + "/mmff94_suite.txt.gz");
    ASSERT_EQ(mols.size(), 761u);
    std::map<std::string, int> pairs;
    int compared = 0, differing = 0;
    for (const suite::SuiteMolecule& m : mols) {
        for (int rep = 0; rep < 2; ++rep) {
            if (m.rdkitTypes[rep].empty() || m.rdkitTypes[rep][0] == 0) continue;
            const suite::TypingResult r = suite::typeMolecule(m, rep);
            EXPECT_EQ(r.status, 0) << m.name << " rep " << rep;
            ++compared;
            bool any = false;
            for (size_t a = 0; a < r.types.size(); ++a) {
                if (r.types[a] == m.rdkitTypes[rep][a]) continue;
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
    std::printf("compared %d, differing %d\n", compared, differing);
    EXPECT_EQ(differing, 0);
}

}  // namespace

namespace {
void printText(const char* text) { std::fputs(text, stdout); }

// Development aid: OV_SUITE_DEBUG=<name> prints the ring report of one molecule.
TEST_F(MmffSuiteTest, DebugOneMolecule) {
    const char* name = std::getenv("OV_SUITE_DEBUG");
    if (name == nullptr) GTEST_SKIP();
    const std::vector<suite::SuiteMolecule> mols = suite::loadSuite(std::string(OV_TEST_DATA_DIR) + "/mmff94_suite.txt.gz");
    for (const suite::SuiteMolecule& m : mols) {
        if (m.name != name) continue;
        OVSetOutputCB(printText);
        const suite::TypingResult r = suite::typeMolecule(m, 0, 4u | kRunFlagTypingCode);
        OVSetOutputCB(nullptr);
        for (size_t a = 0; a < r.types.size(); ++a)
            std::printf("%3zu Z%-2d %-5s %3d rdkit %3d\n", a + 1, m.elements[a], r.symbols[a].c_str(), r.types[a],
                        m.rdkitTypes[0][a]);
    }
}
}  // namespace
