// Constraints as restraint terms and the removal of rigid terms: what
// fixCons changes, and that unsetCons gives the record back as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "mechanics/driver/MmMolecule.h"
#include "mechanics/forcefield/ForceFieldConstraints.h"
#include "mechanics/forcefield/ForceFieldStatics.h"
#include "mechanics/forcefield/MmffParamFile.h"
#include "mechanics/forcefield/tests/MmffJob.h"

namespace {

using mmffjob::Job;

// A ketone: bonds, angles, an out-of-plane
// centre and torsions (pentan-2-one, MMFF94 minimum from RDKit).
const std::vector<int32_t> kElements = {6, 6, 8, 6, 6, 6, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
// Coordinates run x, y, z per atom in the order of kElements, so 16 atoms take 48 values; the six
// heavy atoms come first and the ten hydrogens after them.
const std::vector<double> kCoords = {
    2.6014, -0.3660, -0.2536,
    1.2966, 0.3418, -0.5120,
    1.2447, 1.3268, -1.2468,
    0.0752, -0.2334, 0.1832,
    -1.1989, 0.5438, -0.1344,
    -2.4056, -0.0511, 0.5727,
    3.4062, 0.1318, -0.8016,
    2.8296, -0.3348, 0.8146,
    2.5300, -1.4017, -0.5946,
    0.2634, -0.2169, 1.2625,
    -0.0341, -1.2758, -0.1362,
    -1.3773, 0.5439, -1.2164,
    -1.0830, 1.5917, 0.1675,
    -2.2724, -0.0324, 1.6591,
    -3.3068, 0.5210, 0.3311,
    -2.5690, -1.0886, 0.2640};
// Atom numbers are one-based and the third value is the bond order: {2, 3, 2} is the carbonyl
// C2=O3.
const std::vector<mmffjob::Bond> kBonds = {{1, 2, 1}, {2, 3, 2}, {2, 4, 1}, {4, 5, 1}, {5, 6, 1}, {1, 7, 1}, {1, 8, 1}, {1, 9, 1}, {4, 10, 1}, {4, 11, 1}, {5, 12, 1}, {5, 13, 1}, {6, 14, 1}, {6, 15, 1}, {6, 16, 1}};

// Builds one constraint with one-based atom numbers; places that a kind does not use stay 0. The
// sigma travels in the weight field, and its sign matters to the constant that fixCons derives
// from it.
MmConstraint constraint(int kind, int a, int b, int c, int d, double target, float sigma) {
    MmConstraint k{};
    k.kind = kind;
    k.atom1 = a;
    k.atom2 = b;
    k.atom3 = c;
    k.atom4 = d;
    k.target = target;
    k.weight = sigma;
    return k;
}

// The count goes in ahead of the entries, so two lists of different length cannot be mistaken for
// each other once several lists are joined in one vector.
void keys(const PairList& l, std::vector<double>* out) {
    out->push_back(l.count);
    for (int c = 0; c < l.count; ++c) out->push_back(l.keys[c]);
}

// Every count, list entry and constant of the record that the two calls touch.
std::vector<double> snapshot(const MerckPars* p) {
    // The counts stand first because the calls under test lower them in place, and the loops below
    // then run to the current values. A term that was not put back thus shows up both in its count
    // and in the length of the vector.
    std::vector<double> s = {double(p->nBondsQ), double(p->nBondsH), double(p->nBondRestr), double(p->nBends),
                             double(p->nStrBends), double(p->nUbAngles), double(p->nOops), double(p->nTors),
                             double(p->nAngleRestr), double(p->nTorsRestr)};
    for (int e = 0; e < p->nBondsQ; ++e) s.insert(s.end(), {double(p->bondAtoms[e].i), double(p->bondAtoms[e].j), p->bondK[e], p->bondR0[e]});
    // Runs to nAngleSlots rather than nBends, so what is compared does not hang on the bend count
    // alone.
    for (int e = 0; e < p->nAngleSlots; ++e) {
        const AngleTerm& t = p->angleTerms[e];
        const MmffAngleParams& a = p->anglePar[e];
        s.insert(s.end(), {double(t.i), double(t.j), double(t.k), double(t.bondIJ), double(t.bondKJ), a.ka, a.theta0, a.kbaIJK, a.kbaKJI});
    }
    for (int e = 0; e < p->nOops; ++e)
        s.insert(s.end(), {double(p->oopTerms[e].a), double(p->oopTerms[e].centre), double(p->oopTerms[e].c), double(p->oopTerms[e].d), p->oopPar[e]});
    // A torsion takes seven integers, its atoms and then its bond indices, and four parameters,
    // hence the strides 7 and 4.
    for (int e = 0; e < p->nTors; ++e) {
        for (int c = 0; c < 7; ++c) s.push_back(p->torsionTerms[7 * e + c]);
        for (int c = 0; c < 4; ++c) s.push_back(p->torsionPar[4 * e + c]);
    }
    for (const PairList* l : {&p->pairs14, &p->shortPairs, &p->touchPairs, &p->nearPairs, &p->midPairs}) keys(*l, &s);
    return s;
}

// Gives each test its own ketone job. The results and saved buffers link the two helpers: fix has
// the library write into them and unset hands the same contents back, so unset has to follow a fix
// made with the same constraint list.
class Constraints : public ::testing::Test {
protected:
    // The statics are cleared and ORVA_EXEC is pointed at the source tree's resources before the
    // job is built, since its setup needs the parameter file. The last argument of setenv replaces
    // a value already present in the environment.
    void SetUp() override {
        resetForceFieldStatics();
        setenv("ORVA_EXEC", (std::string(OV_SOURCE_DIR) + "/resources").c_str(), 1);
        job = std::make_unique<Job>(kElements, kCoords, kBonds);
        ASSERT_EQ(job->status, 0);
    }
    // The job goes first, while the shared parameter data it was set up with still exists.
    void TearDown() override {
        job.reset();
        freeFmercks();
        resetForceFieldStatics();
    }
    // Both buffers are a little longer than the constraints need, so their pointers refer to real
    // storage even for an empty list: six constraints give 7 results and 14 saved values, none
    // give 1 and 2. Mobility holds one value per atom.
    int fix(std::vector<MmConstraint>& cons, uint32_t flags, const std::vector<int32_t>& mobility) {
        results.assign(cons.size() + 1, 0);
        saved.assign(2 * cons.size() + 2, 0.0);
        const int n = static_cast<int>(cons.size());
        return fixCons(job->pars(), &n, cons.data(), results.data(), saved.data(), &flags, mobility.data());
    }
    void unset(std::vector<MmConstraint>& cons) {
        const int n = static_cast<int>(cons.size());
        EXPECT_EQ(unsetCons(job->pars(), &n, cons.data(), results.data(), saved.data(), job->coords().data()), 0);
    }
    std::unique_ptr<Job> job;
    std::vector<int32_t> results;
    std::vector<double> saved;
};

// Checks the constants the restraints get, then compares the record and the energy with exact
// equality after unset. That holds only if the old values are put back from what was saved;
// recomputing them could differ in the last bits.
TEST_F(Constraints, RestraintsOverrideTermsAndGoAway) {
    MerckPars* p = job->pars();
    const std::vector<double> before = snapshot(p);
    const double energyBefore = job->evaluate().total;
    std::vector<int32_t> free(kElements.size(), 1);
    std::vector<MmConstraint> cons = {
        constraint(1, 1, 2, 0, 0, 1.55, 0.0f),      // bonded: overrides the bond
        constraint(1, 1, 6, 0, 0, 6.0, 2.0f),       // far pair
        constraint(2, 1, 2, 4, 0, 115.0, 0.0f),     // an MMFF94 angle
        constraint(3, 1, 2, 4, 5, 180.0, -0.5f),    // a torsion
        constraint(3, 3, 2, 4, 5, 0.0, 0.0f),
        constraint(4, 1, 2, 3, 4, 0.0, 0.0f),       // the carbonyl's out-of-plane
    };
    ASSERT_EQ(fix(cons, 0x800u, free), 0);
    EXPECT_EQ(p->nBondRestr, 2);
    EXPECT_EQ(p->nAngleRestr, 1);
    EXPECT_EQ(p->nTorsRestr, 2);
    // Constants from the sigmas.
    const int rb = p->nBondsQ + p->nBondsH;
    // Distance restraints are appended behind the ordinary bonds, so the first is at rb and the
    // second at rb + 1. Sigma 0 yields the default of 500, while the positive 2.0 is used as it
    // is.
    EXPECT_EQ(p->bondK[rb], 500.0);
    EXPECT_EQ(p->bondK[rb + 1], 2.0);
    // Atoms 1 and 2 share a real bond, whose index comes back in results[0]. Its own constant
    // drops to zero, so the restraint replaces the bond term instead of adding to it.
    EXPECT_EQ(p->bondK[results[0]], 0.0);
    EXPECT_DOUBLE_EQ(p->ubPar[p->ubRestrBase].k, 5 * 32.82806349658536);
    EXPECT_EQ(p->anglePar[results[2]].ka, 0.0);
    // Each torsion restraint has four parameters with the constant last, so the two are read at 3
    // and 7. The negative sigma -0.5 scales the default, 0.5 * 500 = 250, and sigma 0 leaves it at
    // 500.
    EXPECT_EQ(p->torsRestrPar[3], 250.0);
    EXPECT_EQ(p->torsRestrPar[7], 500.0);
    EXPECT_GE(results[3], 0);
    // The out-of-plane constraint is written into the centre's existing entry, at the index in
    // results[5].
    EXPECT_EQ(p->oopPar[results[5]], 10.0);
    // Pair lists count atoms from zero, so the restrained pair 1 and 6 is looked up as 0 and 5.
    EXPECT_TRUE(isPair(&p->shortPairs, 0, 5));
    // Without a changed energy here, the restored energy below would prove nothing.
    EXPECT_NE(job->evaluate().total, energyBefore);
    unset(cons);
    EXPECT_EQ(snapshot(p), before);
    EXPECT_EQ(job->evaluate().total, energyBefore);
}

TEST_F(Constraints, EverythingFrozenDropsEveryBondedTerm) {
    MerckPars* p = job->pars();
    const std::vector<double> before = snapshot(p);
    // The counts are copied before the call because fixCons changes them in the record; the
    // dropped counters must later equal these.
    const int bends = p->nBends, oops = p->nOops, tors = p->nTors, bonds = p->nBondsQ;
    std::vector<int32_t> frozen(kElements.size(), 0);
    std::vector<MmConstraint> none;
    ASSERT_EQ(fix(none, 0x2000u, frozen), 0);
    EXPECT_EQ(p->nBends, 0);
    EXPECT_EQ(p->nOops, 0);
    EXPECT_EQ(p->nTors, 0);
    EXPECT_EQ(p->droppedBends, bends);
    EXPECT_EQ(p->droppedOops, oops);
    EXPECT_EQ(p->droppedTorsions, tors);
    EXPECT_EQ(p->droppedBonds, bonds);
    EXPECT_EQ(p->pairs14.count, 0);
    const mmffjob::Terms t = job->evaluate();
    EXPECT_EQ(t.stretch + t.bend + t.stretchBend + t.oop + t.torsion, 0.0);
    // Even with no constraints the undo call is needed, as it also brings back the removed terms.
    unset(none);
    EXPECT_EQ(snapshot(p), before);
}

TEST_F(Constraints, ARigidGroupKeepsTermsThatReachOutOfIt) {
    MerckPars* p = job->pars();
    const std::vector<double> before = snapshot(p);
    // The acetyl group C1, C2, O3 with C1's hydrogens as one rigid group.
    std::vector<int32_t> mobility(kElements.size(), 1);
    for (int a : {0, 1, 2, 6, 7, 8}) mobility[a] = 3;
    // The restraint 3-2-4-5 starts inside the rigid group and ends outside it. The flags 0x2800
    // join the bits 0x800 and 0x2000 that the tests above use singly.
    std::vector<MmConstraint> cons = {constraint(3, 3, 2, 4, 5, 10.0, 1.0f)};
    ASSERT_EQ(fix(cons, 0x2800u, mobility), 0);
    EXPECT_GT(p->droppedBends, 0);
    // After the removal nBends covers the surviving bends only. H7-C1-C2 lies wholly inside the
    // group and must be gone, while C1-C2-C4 may stay because C4 has mobility 1.
    for (int e = 0; e < p->nBends; ++e) {
        const AngleTerm& a = p->angleTerms[e];
        EXPECT_FALSE(mobility[a.i] == 3 && mobility[a.j] == 3 && mobility[a.k] == 3);
    }
    EXPECT_GT(p->nTors, 0);
    unset(cons);
    EXPECT_EQ(snapshot(p), before);
}

}  // namespace
