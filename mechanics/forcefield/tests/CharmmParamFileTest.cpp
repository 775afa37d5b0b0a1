// Spot values of the committed params.CHARMM (tools/charmm/make_params_charmm.py).
// TODO(forcefield): replace by the tests of its reader, fcharmm0 and fcharmm2.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

TEST(CharmmParamFile, CommittedFileCarriesCharmmUnits) {
    std::ifstream in(std::string(OV_SOURCE_DIR) + "/resources/params/params.CHARMM");
    ASSERT_TRUE(in.good());
    std::string line, section;
    int bonds = 0, types = 0;
    bool ctl2Bond = false, ctl2Vdw = false;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '!') continue;
        if (line == "BONDS" || line == "NONBONDED" || line == "END") {
            section = line;
            continue;
        }
        std::istringstream words(line);
        if (section == "BONDS") {
            std::string a, b;
            double k = 0, r0 = 0;
            ASSERT_TRUE(static_cast<bool>(words >> a >> b >> k >> r0)) << line;
            ++bonds;
            if (a == "CTL2" && b == "CTL2") ctl2Bond = k == 222.5 && r0 == 1.53;
        } else if (section == "NONBONDED") {
            std::string name;
            double ignored = 0, eps = 0, r = 0;
            ASSERT_TRUE(static_cast<bool>(words >> name >> ignored >> eps >> r)) << line;
            EXPECT_LE(eps, 0.0) << line;   // CHARMM writes well depths negative
            ++types;
            if (name == "CTL2") ctl2Vdw = eps == -0.056 && r == 2.01;
        }
    }
    EXPECT_GT(bonds, 30);
    EXPECT_EQ(types, 30);
    EXPECT_TRUE(ctl2Bond);
    EXPECT_TRUE(ctl2Vdw);
}

}  // namespace
