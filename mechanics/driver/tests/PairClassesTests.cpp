// Pair classes, charge groups and the preconditioner's pair set.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kx/tests/KXTestSupport.h"
#include "mechanics/driver/MmMolecule.h"
#include "mechanics/driver/PairClasses.h"
#include "mechanics/driver/tests/MmTestMolecules.h"
#include "mechanics/energy/PairList.h"
#include "mechanics/energy/Switching.h"
#include "mechanics/forcefield/MerckPars.h"

namespace {

// n atoms of one type (r* = 3.0) sorted with TOUCH 1.2, NEAR 8.5, FAR 12.
struct OneTypeRecord {
    // Starts value-initialised, so a list that a test never fills reaches the destructor in that
    // empty state. vdwType and vdwR0 later point into this same object, so a copy would still
    // refer to the original's arrays and would free the same lists again. Pass it by reference
    // only.
    MerckPars p{};
    std::vector<int32_t> types;
    double r0[1] = {3.0};
    explicit OneTypeRecord(int n) : types(n, 0) {
        p.nAtoms = n;
        p.nVdwTypes = 1;
        p.vdwType = types.data();
        p.vdwR0 = r0;
        p.nbRanges[0] = 1.2;
        p.nbRanges[1] = 8.5;
        p.nbRanges[2] = 12.0;
    }
    ~OneTypeRecord() {
        for (PairList* l : {&p.touchPairs, &p.nearPairs, &p.midPairs, &p.shortPairs}) freePairList(l);
        for (PairList& l : p.pairMoves) freePairList(&l);
    }
};

// The class of two atoms at distance r.
int classAt(double r) {
    // Two atoms of the same type on the y axis. TOUCH is a factor on r*, so its limit is 1.2 * 3.0
    // = 3.6, while NEAR and FAR are plain distances.
    OneTypeRecord rec(2);
    MerckPars& p = rec.p;
    const double x[6] = {0, 0, 0, 0.0, r, 0.0};
    sortNonBonded(&p, x);
    // The pair is counted at every distance, even at 30, where it is in none of the three lists.
    // Class 4 therefore means "counted but not listed".
    EXPECT_EQ(p.nNbPairs, 1);
    return isPair(&p.touchPairs, 0, 1) ? 1 : isPair(&p.nearPairs, 0, 1) ? 2 : isPair(&p.midPairs, 0, 1) ? 3 : 4;
}

TEST(PairClasses, ClassBoundariesAreStrict) {
    struct Case {
        double r;
        int cls;
    };
    // A pair that lies exactly on a limit belongs to the farther class: 3.6 is already near, 8.5
    // is mid and 12.0 is beyond FAR.
    const Case cases[] = {{3.59, 1}, {3.6, 2}, {8.49, 2}, {8.5, 3}, {11.99, 3}, {12.0, 4}, {30.0, 4}};
    for (const Case& c : cases) EXPECT_EQ(classAt(c.r), c.cls) << "r = " << c.r;
}

TEST(PairClasses, SecondSortIsANoOpAndShortPairsStayOut) {
    OneTypeRecord rec(3);
    MerckPars& p = rec.p;
    // The short list has to be filled before the sort, which leaves its pairs out of the distance
    // classes. Of the three pairs here, (0,1) is excluded, and (0,2) at 2 and (1,2) at 1 are left,
    // so touch holds two.
    initPairList(&p.shortPairs, 3, 4);
    addPair(&p.shortPairs, 0, 1);
    const double x[9] = {0, 0, 0, 1, 0, 0, 2, 0, 0};
    sortNonBonded(&p, x);
    EXPECT_EQ(p.touchPairs.count, 2);
    EXPECT_FALSE(isPair(&p.touchPairs, 0, 1));
    // At these distances each pair is past FAR, so a real second sort would empty the touch list.
    // A count that stays at 2 shows that the first result was kept.
    const double far[9] = {0, 0, 0, 100, 0, 0, 200, 0, 0};
    sortNonBonded(&p, far);
    EXPECT_EQ(p.touchPairs.count, 2);
}

TEST(PairClasses, ChargeGroups) {
    struct Case {
        const char* name;
        std::vector<TestAtom> atoms;
        std::vector<TestBond> bonds;
        std::vector<std::vector<int>> groups;  // 0-based members in order
    };
    // Atoms are given as atomic number and position, bonds as two 1-based atom numbers and an
    // order. The expected groups use 0-based atoms, so bond {1, 2, 2} in formaldehyde joins atoms
    // 0 and 1, and carbon (1) leads its group.
    const Case cases[] = {
        {"water", {{8, 0, 0, 0}, {1, 1, 0, 0}, {1, 0, 1, 0}}, {{1, 2, 1}, {1, 3, 1}}, {{0, 1, 2}}},
        {"H2", {{1, 0, 0, 0}, {1, 0.7, 0, 0}}, {{1, 2, 1}}, {{0, 1}}},
        {"formaldehyde: O joins C",
         {{8, 0, 0, 0}, {6, 1.2, 0, 0}, {1, 1.8, 0.9, 0}, {1, 1.8, -0.9, 0}},
         {{1, 2, 2}, {2, 3, 1}, {2, 4, 1}},
         {{1, 0, 2, 3}}},
        {"ethane-like chain and an ion",
         {{6, 0, 0, 0}, {6, 1.5, 0, 0}, {1, -0.5, 0.9, 0}, {1, 2.0, 0.9, 0}, {11, 9, 9, 9}},
         {{1, 2, 1}, {1, 3, 1}, {2, 4, 1}},
         {{0, 2}, {1, 3}, {4}}},
    };
    for (const Case& c : cases) {
        MmMolPtr mol = buildMolecule(c.atoms, c.bonds);
        const int n = static_cast<int>(c.atoms.size());
        // Zero and negative returns both count as success here, because -1 only says that the
        // atoms had to be reordered, as formaldehyde's do.
        ASSERT_LE(sortIntoChargeGroups(mol.get(), n), 0) << c.name;
        const MmChargeGroups& g = mol->groups;
        ASSERT_EQ(g.count, static_cast<int>(c.groups.size())) << c.name;
        for (int k = 0; k < g.count; ++k) {
            std::vector<int> members;
            // first and last are positions in order, not atom numbers, and last is inclusive. In
            // the ethane-like chain the second group covers positions 2 to 3, which hold atoms 1
            // and 3.
            for (int p = g.first[k]; p <= g.last[k]; ++p) members.push_back(g.order[p]);
            EXPECT_EQ(members, c.groups[k]) << c.name << " group " << k;
        }
    }
}

TEST(PairClasses, InGroupOrderTellsWhetherAtomsMoved) {
    MmMolPtr water = buildMolecule({{8, 0, 0, 0}, {1, 1, 0, 0}, {1, 0, 1, 0}}, {{1, 2, 1}, {1, 3, 1}});
    EXPECT_EQ(sortIntoChargeGroups(water.get(), 3), 0);
    // The same water with a hydrogen listed first. Oxygen, atom 1, must lead the group, so the
    // order no longer matches the input and the result is -1 instead of 0.
    MmMolPtr shuffled = buildMolecule({{1, 1, 0, 0}, {8, 0, 0, 0}, {1, 0, 1, 0}}, {{2, 1, 1}, {2, 3, 1}});
    EXPECT_EQ(sortIntoChargeGroups(shuffled.get(), 3), -1);
    EXPECT_EQ(shuffled->groups.order[0], 1);
}

// Five atoms in a chain 0-1-2-3-4 with the short pairs of the bonds and
// angles, touching (0,4) near (1,4) and mid (0,3)... set by hand.
struct PcgFixture {
    // bondAtoms and freeFlags point into the vectors below. A test can therefore edit freeFlags in
    // place and getMatoms sees the change, but the vectors must not be resized and the fixture
    // must not be copied.
    MerckPars p{};
    std::vector<BondTerm> bonds = {{0, 1}, {1, 2}, {2, 3}, {3, 4}};
    std::vector<int32_t> freeFlags = {1, 1, 1, 1, 1};
    PcgFixture() {
        p.nAtoms = 5;
        p.nBondsQ = 4;
        p.bondAtoms = bonds.data();
        p.freeFlags = freeFlags.data();
        for (PairList* l : {&p.shortPairs, &p.pairs14, &p.touchPairs, &p.nearPairs, &p.midPairs, &p.pairs15x})
            initPairList(l, 5, 8);
        for (auto [a, b] : std::vector<std::pair<int, int>>{{0, 1}, {1, 2}, {2, 3}, {3, 4}, {0, 2}, {1, 3}, {2, 4}})
            addPair(&p.shortPairs, a, b);
        // Both 1-4 pairs also sit in a distance class, (1,4) in near and (0,3) in mid, so a pair
        // can reach the result by two routes and must still appear once.
        addPair(&p.pairs14, 0, 3);
        addPair(&p.pairs14, 1, 4);
        addPair(&p.touchPairs, 0, 4);
        addPair(&p.nearPairs, 1, 4);
        addPair(&p.midPairs, 0, 3);
    }
    ~PcgFixture() {
        freePatMstuff(&p);
        for (PairList* l : {&p.shortPairs, &p.pairs14, &p.touchPairs, &p.nearPairs, &p.midPairs, &p.pairs15x, &p.pcgPairs})
            freePairList(l);
    }
    std::vector<std::pair<int, int>> pairs() const {
        std::vector<std::pair<int, int>> out;
        // A key is first * stride + second with the stride equal to the five atoms, so key 9 gives
        // 9 / 5 = 1 and 9 % 5 = 4, the pair (1,4).
        for (int k = 0; k < p.pcgPairs.count; ++k) out.push_back({p.pcgPairs.keys[k] / 5, p.pcgPairs.keys[k] % 5});
        return out;
    }
};

TEST(PairClasses, PreconditionerPairSets) {
    using P = std::vector<std::pair<int, int>>;
    const P shortPairs = {{0, 1}, {0, 2}, {1, 2}, {1, 3}, {2, 3}, {2, 4}, {3, 4}};
    struct Case {
        int Mtype;
        int fixedValue;  // freeFlags of atoms 3 and 4: 1 free, 0 frozen, 3 one rigid group
        P expected;
        bool warned;
    };
    // Types 5, 6 and 7 start from the short pairs and add touch, then near, then mid. Type 4
    // expects the bonds, the 1-4 pairs and touch, without the angle pairs. In the last two rows
    // only (3,4) goes, as both its atoms are frozen or in one rigid group; a pair with a single
    // such atom, like (0,3), stays.
    const Case cases[] = {
        {5, 1, {{0, 1}, {0, 2}, {0, 4}, {1, 2}, {1, 3}, {2, 3}, {2, 4}, {3, 4}}, false},
        {6, 1, {{0, 1}, {0, 2}, {0, 4}, {1, 2}, {1, 3}, {1, 4}, {2, 3}, {2, 4}, {3, 4}}, false},
        {7, 1, {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {1, 2}, {1, 3}, {1, 4}, {2, 3}, {2, 4}, {3, 4}}, false},
        {4, 1, {{0, 1}, {0, 3}, {0, 4}, {1, 2}, {1, 4}, {2, 3}, {3, 4}}, true},
        {7, 0, {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {1, 2}, {1, 3}, {1, 4}, {2, 3}, {2, 4}}, false},
        {7, 3, {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {1, 2}, {1, 3}, {1, 4}, {2, 3}, {2, 4}}, false},
    };
    for (const Case& c : cases) {
        PcgFixture f;
        f.p.Mtype = c.Mtype;
        f.freeFlags[3] = f.freeFlags[4] = c.fixedValue;
        f.p.runFlags = 0x2000;
        CapturedOutput out;
        EXPECT_EQ(getMatoms(&f.p), 0);
        const std::string text = out.take();
        // The vectors are compared element by element, so the order of the pairs is checked as
        // well as their presence.
        EXPECT_EQ(f.pairs(), c.expected) << "Mtype " << c.Mtype;
        EXPECT_EQ(f.p.nPcgPairs, static_cast<int>(c.expected.size()));
        EXPECT_EQ(text.find("WARNING: Mtype not gaurenteed to work unless >= 5, is 4") != std::string::npos, c.warned)
            << text;
        EXPECT_NE(f.p.hessBlocks, nullptr);
        EXPECT_NE(f.p.midDiag, nullptr);
    }
}

TEST(PairClasses, DumpPairListFormat) {
    PairList list;
    initPairList(&list, 20, 16);
    // Twelve pairs are enough to force a line break after the tenth. The number before each
    // bracket is the 1-based position of the line's first pair, 1 and then 11.
    for (int j = 1; j <= 12; ++j) addPair(&list, 0, j);
    CapturedOutput out;
    dumpPairList("touch", &list);
    std::string expected = " touch: (12) \n ...  1 ) ";
    for (int j = 1; j <= 10; ++j) expected += " [   0 " + std::string(j < 10 ? "  " : " ") + std::to_string(j) + " ]";
    expected += " \n ... 11 )  [   0  11 ] [   0  12 ]\n";
    EXPECT_EQ(out.take(), expected);
    freePairList(&list);
}

TEST(PairClasses, TooManyAtomsForPairKeysIsRefused) {
    MerckPars p{};
    // One atom over the limit. The coordinates are null and no types are set, so the refusal has
    // to come before the sort reads either of them.
    p.nAtoms = kMaxPairStride + 1;
    CapturedOutput out;
    sortNonBonded(&p, nullptr);
    EXPECT_NE(out.take().find("Too many atoms"), std::string::npos);
    EXPECT_EQ(p.nbSorted, 0);
}

}  // namespace

namespace {

TEST(PairClasses, ResetTakesTheMoleculesRangesAndChargeSwitch) {
    for (int ff : {10, 11}) {
        OneTypeRecord rec(2);
        MmMolPtr mol = buildMolecule({{6, 0, 0, 0}, {6, 4.0, 0, 0}}, {});
        mol->options.forceField = ff;
        // Entries 0 to 2 are the class limits and entries 6 and 7, 8.0 and 10.0, are the ends of
        // the charge switch passed to the reference calls below.
        const double ranges[10] = {1.2, 8.5, 12.0, 0.1, 7.0, 9.5, 8.0, 10.0, 4.0, 0.5};
        for (int k = 0; k < 10; ++k) mol->NbRanges[k] = ranges[k];
        rec.p.mol = mol.get();
        const double x[6] = {0, 0, 0, 4.0, 0, 0};
        reset_nb_ranges(x, mol.get(), &rec.p);
        for (int k = 0; k < 10; ++k) EXPECT_EQ(rec.p.nbRanges[k], ranges[k]);
        // The buffered form (MMFF94) shifts by the energy at 10.05, the
        // plain one (codes 11, 40, 50-55) at 10.
        MerckPars expected{};
        if (ff == 11) {
            seteqsm_ub(&ranges[6], &ranges[7], &expected);
        } else {
            seteqsm_(&ranges[6], &ranges[7], &expected);
        }
        EXPECT_EQ(rec.p.elecSwitch[2], expected.elecSwitch[2]) << ff;
        // The reset also sorts. The atoms are 4.0 apart, beyond 1.2 * 3.0 = 3.6 and within 8.5, so
        // the pair must turn up in near.
        EXPECT_EQ(rec.p.nbSorted, 1);
        EXPECT_TRUE(isPair(&rec.p.nearPairs, 0, 1));
    }
}

TEST(PairClasses, CutGridBlockStoreIsMadeOnceInTheCutGridMode) {
    OneTypeRecord rec(10);
    MerckPars& p = rec.p;
    EXPECT_EQ(initOffDiagGridVars(&p), 0);
    EXPECT_EQ(p.cutGridBlocks, nullptr);  // pair mode: nothing
    // Both settings are in place before the store is expected; with neither of them, the call
    // above succeeded and made nothing.
    p.engineFlags = 0x100;                 // a FARMPM mode
    p.nbRanges[6] = 8.0;                   // with a charge cut-off
    EXPECT_EQ(initOffDiagGridVars(&p), 0);
    ASSERT_NE(p.cutGridBlocks, nullptr);
    // For these 10 atoms there is room for 300 blocks, and 2700 values means nine for each block.
    EXPECT_EQ(p.cutGridBlocks->capacity, 300);
    EXPECT_EQ(p.cutGridBlocks->blockCapacity, 2700);
    // Keeping the address lets the repeated call prove that it reuses the buffer rather than
    // allocating another one.
    double* blocks = p.cutGridBlocks->blocks;
    EXPECT_EQ(initOffDiagGridVars(&p), 0);
    EXPECT_EQ(p.cutGridBlocks->blocks, blocks);
    freeOffDiagGridVars(&p);
    EXPECT_EQ(p.cutGridBlocks, nullptr);
}

}  // namespace
