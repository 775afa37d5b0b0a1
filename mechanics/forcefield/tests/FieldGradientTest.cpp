// Whole jobs of the Sybyl and generic fields through the energy dispatcher:
// the gradient follows the energy (central differences) on molecules of the
// MMFF94 validation suite.
#include "mechanics/forcefield/tests/MmffJob.h"
#include "mechanics/forcefield/tests/MmffSuite.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

TEST(FieldGradient, SybylAndGenericJobsFollowTheEnergy) {
    // Set before the first job, because the Sybyl set-up looks for its parameter file through this
    // variable.
    setenv("ORVA_EXEC", (std::string(OV_SOURCE_DIR) + "/resources").c_str(), 1);
    const std::vector<suite::SuiteMolecule> mols = suite::loadSuite(std::string(OV_TEST_DATA_DIR) + "/mmff94_suite.txt.gz");
    // More than 40 molecules means that the stride of 40 below reaches at least two, numbers 0 and
    // 40.
    ASSERT_GT(mols.size(), 40u);
    struct Field { const char* name; int code; uint32_t flags; };
    // Each row is a label, the force-field code and the flag word. Sybyl runs twice, under two
    // policies for terms its file lacks.
    const Field fields[] = {{"Sybyl, extensions", 20, 0x800000u}, {"Sybyl, no fall-back (FMISSING lets the job go on)", 20, 0x1000u}, {"X (XONLY allows extensions)", 1, 0x800000u}};
    const double h = 1e-5;
    for (const Field& f : fields) {
        for (size_t m = 0; m < mols.size(); m += 40) {
            std::vector<mmffjob::Bond> bonds;
            for (const suite::SuiteBond& b : mols[m].bonds[0]) bonds.push_back({b.a, b.b, b.order});
            mmffjob::Job job(mols[m].elements, mols[m].coords, bonds, 0, f.flags, 0, f.code);
            // Each chosen molecule must set up under each field; nothing is skipped.
            ASSERT_EQ(job.status, 0) << f.name << " " << mols[m].name;
            std::vector<double> g;
            // Fills g at the unshifted coordinates; the differences below are compared with it.
            const double e0 = job.evaluate(&g).total;
            EXPECT_TRUE(std::isfinite(e0)) << f.name << " " << mols[m].name;
            std::vector<double> x = job.coords();
            double worst = 0.0;
            for (size_t c = 0; c < x.size(); ++c) {
                // Only coordinate c moves, by h each way, so the quotient estimates one gradient
                // component.
                std::vector<double> xp = x, xm = x;
                xp[c] += h;
                xm[c] -= h;
                const double d =
                    (job.evaluate(nullptr, xp.data()).total - job.evaluate(nullptr, xm.data()).total) / (2 * h);
                // Keeps the largest error, relative where the derivative exceeds 1 and absolute
                // otherwise.
                worst = std::fmax(worst, std::fabs(d - g[c]) / std::fmax(1.0, std::fabs(d)));
            }
            EXPECT_LT(worst, 5e-5) << f.name << " " << mols[m].name;
        }
    }
}

}  // namespace
