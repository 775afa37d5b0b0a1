// Ranking and R/S labels, rings and rotatable bonds, substructure mapping
// and superposition on small molecules.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "CLMacGUI/builder/tslib/CMol.h"
#include "CLMacGUI/builder/tslib/tests/TsFixtures.h"
#include "geometry/Superpose.h"

namespace {

// ------------------------------------------------------------- ranking

TEST(Ranking, BromochlorofluoromethaneAndItsMirrorImage) {
    // Atoms 1 to 4 become Cl, H, Br and F, an order that is not sorted by rank, so cmpAtoms has to
    // rearrange them.
    const int z[4] = {17, 1, 35, 9};
    CMol* mol = makeCentre(6, z);
    int branches[4] = {1, 2, 3, 4};
    // The return value is the number of distinct ranks, and branches is sorted in place with the
    // highest rank first.
    EXPECT_EQ(cmpAtoms(mol, branches, 4, nullptr, 0, 0, nullptr), 4);
    EXPECT_EQ(std::vector<int>(branches, branches + 4), (std::vector<int>{3, 1, 4, 2}));  // Br Cl F H
    const int label = getRS(mol, 0, 2);
    // The test does not fix which hand the centre has. It checks that reflection swaps the labels,
    // as 3 - label turns 1 into 2 and 2 into 1.
    ASSERT_TRUE(label == 1 || label == 2);
    // Stores the label in the atom, so that the next lines can compare the stored value with one
    // worked out afresh from the reflected coordinates.
    createRS(mol, 2);
    mirrorRS(mol);
    EXPECT_EQ(mol->atoms[0].rs, 3 - label);
    EXPECT_EQ(getRS(mol, 0, 2), 3 - label);
    mirrorRS(mol);
    EXPECT_EQ(mol->atoms[0].rs, label);
    // Two reflections bring the atom back to where makeCentre put it, at x = 1.5 / sqrt(3), about
    // 0.866.
    EXPECT_NEAR(mol->atoms[1].x, 1.5 / std::sqrt(3.0), 1e-15);
    std::vector<double> xyz(3 * mol->atomCount);
    // The buffer takes three coordinates per atom, so xyz[3] is the x of atom 1. It turns negative
    // because the reflection changes the sign of x.
    C_mirrorRS(mol, xyz.data());
    EXPECT_EQ(xyz[3], mol->atoms[1].x);
    EXPECT_LT(xyz[3], 0);
    C_freeMolecule(mol);
}

TEST(Ranking, CentresWithoutFourDistinctBranches) {
    // Three bonds: no label.
    CMol* mol = makeCMol({{7, 0, 0, 0}, {1, 1, 0, 0}, {6, 0, 1, 0}, {9, 0, 0, 1}}, {{0, 1, 1}, {0, 2, 1}, {0, 3, 1}});
    EXPECT_EQ(getRS(mol, 0, 2), 0);
    C_freeMolecule(mol);
    // Two methyl groups: three ranks, no label.
    const int z[4] = {6, 6, 1, 8};
    mol = makeCentre(6, z);
    for (int k : {1, 2})
        for (int h = 0; h < 3; ++h) {
            // The hydrogen positions are rough. What matters here is what is bonded to what: both
            // carbons carry three hydrogens and so stay tied.
            addAtom(mol, mol->atoms[k].x * 1.5 + h * 0.3, mol->atoms[k].y * 1.5, mol->atoms[k].z * 1.5 - h * 0.2, 1);
            // The atom just added is the last one, so its index is atomCount - 1.
            addBond(mol, k, mol->atomCount - 1, 1);
        }
    int branches[4] = {1, 2, 3, 4};
    // Oxygen, the two tied carbons and hydrogen make three ranks for four branches, too few for a
    // label.
    EXPECT_EQ(cmpAtoms(mol, branches, 4, nullptr, 0, 0, nullptr), 3);
    EXPECT_EQ(getRS(mol, 0, 2), 0);
    // A single branch has nothing to be compared with: one rank, and the entry stays as it was.
    int one[1] = {2};
    EXPECT_EQ(cmpAtoms(mol, one, 1, nullptr, 0, 0, nullptr), 1);
    EXPECT_EQ(one[0], 2);
    C_freeMolecule(mol);
}

// End atoms of one element tie only when their bonds to the centre are of
// one order too.
TEST(Ranking, EndAtomsTieOnlyOnBondsOfOneOrder) {
    struct Case {
        const char* name;
        int centre;
        int z[4];
        // Order given to bond 0, which joins the centre to the first atom of z. The other three
        // bonds stay single.
        int firstOrder;
        bool labelled;
    };
    const Case cases[] = {
        {"P(=O)(O)(F)Cl", 15, {8, 8, 9, 17}, 2, true},
        {"P(O)(O)(F)Cl", 15, {8, 8, 9, 17}, 1, false},
        {"CH2FCl", 6, {1, 1, 9, 17}, 1, false},
    };
    // The first two cases differ in that one order alone. With order 2 the two oxygens rank apart
    // and the centre gets a label; with order 1 they tie and it gets none.
    for (const Case& c : cases) {
        CMol* mol = makeCentre(c.centre, c.z);
        // makeCentre makes single bonds, so bond 0 is overwritten before the label is worked out.
        C_setBond(mol, 0, 0, 1, c.firstOrder);
        EXPECT_EQ(getRS(mol, 0, 2) != 0, c.labelled) << c.name;
        C_freeMolecule(mol);
    }
}

TEST(Ranking, DoubleBondedOxygenBeatsHydroxyl) {
    // C(=O)(OH): atom 1 =O, atom 2 -O-H.
    CMol* mol = makeCMol({{6, 0, 0, 0}, {8, 1.2, 0, 0}, {8, -0.7, 1.1, 0}, {1, -0.2, 1.9, 0}},
                         {{0, 1, 2}, {0, 2, 1}, {2, 3, 1}});
    // Given in the wrong order on purpose, so the test passes only if the branches are really
    // swapped. Both are oxygen, so the element alone cannot decide.
    int branches[2] = {2, 1};
    EXPECT_EQ(cmpAtoms(mol, branches, 2, nullptr, 0, 0, nullptr), 2);
    EXPECT_EQ(branches[0], 1);
    C_freeMolecule(mol);
}

TEST(Ranking, HandednessAndIsomerism) {
    // The last three values are the coordinates. The centre o is at the origin, a, b and c lie on
    // the x, y and z axes, and d points away from all three.
    const CMolAtom o{}, a{6, 0, 0, nullptr, 1, 0, 0}, b{6, 0, 0, nullptr, 0, 1, 0}, c{6, 0, 0, nullptr, 0, 0, 1};
    const CMolAtom d{6, 0, 0, nullptr, -1, -1, -1}, flat{6, 0, 0, nullptr, 1, 1, 0};
    EXPECT_EQ(calcChirality(&o, &a, &b, &c, &d), -1);
    // Exchanging two substituents reverses the handedness, so the sign must change.
    EXPECT_EQ(calcChirality(&o, &b, &a, &c, &d), 1);
    EXPECT_EQ(calcChirality(&o, &a, &b, &flat, &flat), 0);  // d in the plane
    // cis: both substituents on the same side of the b-c line.
    const CMolAtom p{6, 0, 0, nullptr, 0, 1, 0}, q{6, 0, 0, nullptr, 0, 0, 0}, r{6, 0, 0, nullptr, 1, 0, 0};
    const CMolAtom cis{6, 0, 0, nullptr, 1, 1, 0}, trans{6, 0, 0, nullptr, 1, -1, 0};
    // The line from q to r is the x axis. p lies at y = 1, so the end at y = 1 is on its side and
    // gives 1, and the end at y = -1 gives -1.
    EXPECT_EQ(calcIsomerism(&p, &q, &r, &cis), 1);
    EXPECT_EQ(calcIsomerism(&p, &q, &r, &trans), -1);
}

// ------------------------------------------------------ rotatable bonds

// Staggered alkane chain of n carbons with hydrogens (zig-zag in xy).
CMol* alkane(int n) {
    CMol* mol = C_createMolecule(0, 0, 0, 0);
    // The steps of 1.26 along x and 0.89 across give a carbon-carbon length of sqrt(1.5876 +
    // 0.7921), about 1.54.
    for (int i = 0; i < n; ++i) addAtom(mol, 1.26 * i, (i % 2) * 0.89, 0, 6);
    // The chain bonds are added before those to hydrogen, so bond i joins carbons i and i + 1. The
    // butane test relies on this when it expects bonds[1] to be the middle one.
    for (int i = 0; i + 1 < n; ++i) addBond(mol, i, i + 1, 1);
    for (int i = 0; i < n; ++i) {
        // Odd carbons sit at y = 0.89 and even ones at 0, so their hydrogens point up and down
        // respectively, away from the chain.
        const double up = (i % 2) ? 1 : -1;
        const int hs = (i == 0 || i == n - 1) ? 3 : 2;
        for (int h = 0; h < hs; ++h) {
            // Hydrogens 0 and 1 lie before and behind the plane. The third exists on end carbons
            // and continues the chain outwards: towards -x on the first carbon, towards +x on the
            // last.
            const double x = 1.26 * i + (h == 2 ? (i == 0 ? -1.0 : 1.0) : 0);
            addAtom(mol, x, (i % 2) * 0.89 + up * (h == 2 ? 0.3 : 0.6), h == 0 ? 0.9 : (h == 1 ? -0.9 : 0), 1);
            addBond(mol, i, mol->atomCount - 1, 1);
        }
    }
    return mol;
}

// Chair cyclohexane with hydrogens: carbons 0-5.
CMol* cyclohexane() {
    CMol* mol = C_createMolecule(0, 0, 0, 0);
    for (int i = 0; i < 6; ++i) {
        const double a = i * M_PI / 3;
        // Neighbours are 1.45 apart in the plane and 0.5 in height, which gives a bond of about
        // 1.53. The alternating height makes the chair.
        addAtom(mol, 1.45 * std::cos(a), 1.45 * std::sin(a), (i % 2) ? 0.25 : -0.25, 6);
    }
    // Ring bonds come first and take indices 0 to 5, as the ring test expects.
    for (int i = 0; i < 6; ++i) addBond(mol, i, (i + 1) % 6, 1);
    for (int i = 0; i < 6; ++i) {
        const double a = i * M_PI / 3, s = (i % 2) ? 1 : -1;
        // The first hydrogen of a carbon points outwards and the second stands nearly straight
        // above or below it, on the side to which the carbon is puckered.
        addAtom(mol, 2.45 * std::cos(a), 2.45 * std::sin(a), s * 0.6, 1);
        addBond(mol, i, mol->atomCount - 1, 1);
        addAtom(mol, 1.5 * std::cos(a), 1.5 * std::sin(a), s * 1.35, 1);
        addBond(mol, i, mol->atomCount - 1, 1);
    }
    return mol;
}

TEST(Rotatable, EthaneAndButane) {
    for (int n : {2, 4}) {
        CMol* mol = alkane(n);
        std::vector<int> bf(mol->bondCount), af(mol->atomCount);
        int method = 0;
        ASSERT_EQ(C_selectBR(mol, bf.data(), af.data(), &method), 1);
        if (n == 2) {
            // Turning the one carbon-carbon bond of ethane merely moves methyl hydrogens, so
            // nothing is selected.
            EXPECT_EQ(mol->selectedBondCount, 0);
            EXPECT_EQ(method, 2);  // P = 1, M = 0
        } else {
            ASSERT_EQ(mol->selectedBondCount, 1);
            // Of the three chain bonds just the middle one moves heavy atoms. It gets fold 3, and
            // the two bonds to the methyl ends get 0.
            EXPECT_EQ(mol->selectedBonds[0], mol->bonds[1]);
            EXPECT_EQ(bf[1], 3);
            EXPECT_EQ(bf[0], 0);
            EXPECT_EQ(bf[2], 0);
        }
        C_freeMolecule(mol);
    }
}

TEST(Rotatable, PlanarEndAgainstTetrahedralEnd) {
    // Acetaldehyde-like C(sp2)-C(sp3): 2 from the planar end, 3 from the other.
    CMol* mol = makeCMol({{6, 0, 0, 0}, {6, 1.5, 0, 0}, {8, -0.6, 1.04, 0}, {1, -0.55, -0.95, 0},
                          {1, 1.9, 1.0, 0}, {1, 1.9, -0.5, 0.87}, {1, 1.9, -0.5, -0.87}},
                         {{0, 1, 1}, {0, 2, 2}, {0, 3, 1}, {1, 4, 1}, {1, 5, 1}, {1, 6, 1}});
    // The test calls bondFold directly, without C_selectBR, so it builds the neighbour lists
    // itself first.
    createBondlink(mol);
    // The two ends are not multiplied: 2 and 3 give 3, not 6.
    EXPECT_EQ(bondFold(mol, mol->bonds[0]), 3);
    int fold = 0;
    EXPECT_EQ(C_getBondFold(mol, 0, &fold), 1);
    EXPECT_EQ(fold, 3);
    C_freeMolecule(mol);
}

TEST(Rotatable, CyclohexaneFlipsThroughOnePair) {
    CMol* mol = cyclohexane();
    std::vector<int> bf(mol->bondCount), af(mol->atomCount);
    int method = 0;
    ASSERT_EQ(C_selectBR(mol, bf.data(), af.data(), &method), 1);
    // Atoms 0 and 3 face each other across the ring. These two carry the fold, and the other four
    // carbons stay at 0.
    EXPECT_EQ(af[0], 3);
    EXPECT_EQ(af[3], 3);
    for (int i : {1, 2, 4, 5}) EXPECT_EQ(af[i], 0) << i;
    // The pair takes one entry in selectedRings, and the opposite atom is reached through partner.
    // Counting the entries therefore counts pairs, not atoms.
    ASSERT_EQ(mol->selectedRingCount, 1);
    EXPECT_EQ(mol->selectedRings[0]->fold, 3);
    EXPECT_EQ(mol->selectedRings[0]->partner, getRing(mol, 3));
    for (int i = 0; i < 6; ++i) EXPECT_EQ(bf[i], 0);
    EXPECT_EQ(mol->selectedBondCount, 0);
    int cycles = 0;
    // No fold arrays are passed: the count comes from the selection C_selectBR has left in the
    // molecule.
    EXPECT_EQ(C_getCyclesBR(mol, nullptr, nullptr, &method, &cycles), 1);
    EXPECT_EQ(cycles, method == 1 ? 2 : 4);
    int ringFold = 0;
    // Atom 2 was not selected, yet its fold is 3: the query looks at the atom's place in the ring,
    // not at the selection.
    EXPECT_EQ(C_getRingFold(mol, 2, &ringFold), 1);
    EXPECT_EQ(ringFold, 3);
    // Atom 6 is a hydrogen and bond 0 is part of the ring, so both queries are refused with 0.
    EXPECT_EQ(C_getRingFold(mol, 6, &ringFold), 0);
    EXPECT_EQ(C_getBondFold(mol, 0, &ringFold), 0);
    C_freeMolecule(mol);
}

TEST(Rotatable, FiveRingsAreRigidAndChainAtomsAreNoRings) {
    CMol* mol = makeCMol({{6, 0, 0, 0}, {6, 1.5, 0, 0}, {6, 2, 1.4, 0}, {6, 0.75, 2.3, 0}, {6, -0.5, 1.4, 0},
                          {6, -1.2, -1.2, 0}},
                         {{0, 1, 1}, {1, 2, 1}, {2, 3, 1}, {3, 4, 1}, {4, 0, 1}, {0, 5, 1}});
    std::vector<int> bf(mol->bondCount), af(mol->atomCount);
    int method = 0;
    ASSERT_EQ(C_selectBR(mol, bf.data(), af.data(), &method), 1);
    for (int v : af) EXPECT_EQ(v, 0);
    // Atom 5 hangs on the ring but is not in it. A ring fold on it must make the call fail.
    af[5] = 3;
    // One variable serves for both outputs because neither is read after the expected failure.
    EXPECT_EQ(C_getCyclesBR(mol, bf.data(), af.data(), &method, &method), 0);
    C_freeMolecule(mol);
}

TEST(Rotatable, SearchSizeAndMethod) {
    // With b bonds of fold 3, cycles1 is 3^b, held at 1000000, and cycles2 is (3b)^2. Eight bonds
    // give 6561 against 24 * 24 = 576, and 3^13 = 1594323 is cut to the limit. In these cases the
    // method is the one with the smaller count: 27 against 81 picks method 1 for three bonds, and
    // 1 against 0 picks method 2 for none.
    struct Case {
        int bonds, method, cycles1, cycles2;
    } cases[] = {{0, 2, 1, 0}, {3, 1, 27, 81}, {8, 2, 6561, 576}, {13, 2, 1000000, 1521}};
    for (const Case& c : cases) {
        // Bond i has atoms 2i and 2i + 1 to itself. The two spare atoms keep the molecule from
        // being empty when there are no bonds.
        CMol* mol = C_createMolecule(2 * c.bonds + 2, c.bonds, 0, 0);
        for (int i = 0; i < c.bonds; ++i) C_setBond(mol, i, 2 * i, 2 * i + 1, 1);
        std::vector<int> bf(c.bonds + 1, 3);
        // Enters the folds directly. C_selectBR would choose bonds by its own rules, and the sizes
        // here have to be exact.
        ASSERT_EQ(BRToMol(mol, bf.data(), nullptr), 1);
        EXPECT_EQ(getMethodBR(mol), c.method) << c.bonds;
        EXPECT_EQ(getCyclesBR(mol, 1), c.cycles1) << c.bonds;
        EXPECT_EQ(getCyclesBR(mol, 2), c.cycles2) << c.bonds;
        C_freeMolecule(mol);
    }
}

// ---------------------------------------------------------------- mapping

std::vector<std::vector<int>> solutions(int rows, int cols) { return std::vector<std::vector<int>>(rows, std::vector<int>(cols)); }

TEST(Mapping, ElementCheckRejectsAtOnce) {
    CMol* tmpl = makeCMol({{8, 0, 0, 0}, {8, 1, 0, 0}, {8, 2, 0, 0}}, {{0, 1, 1}, {1, 2, 1}});
    CMol* target = makeCMol({{8, 0, 0, 0}, {8, 1, 0, 0}, {6, 2, 0, 0}}, {{0, 1, 1}, {1, 2, 1}});
    std::vector<int> codes(3, -7);
    auto store = solutions(1, 3);
    int* rows[1] = {store[0].data()};
    // Starts at a wrong value to show that mapSub sets the count to 0 even when it gives up at
    // once.
    int count = 7;
    EXPECT_EQ(mapSub(tmpl, target, codes.data(), rows, nullptr, &count, 1, nullptr, 0, 0), 0);
    EXPECT_EQ(count, 0);
    C_freeMolecule(tmpl);
    C_freeMolecule(target);
}

// Six rotations, each with and without a reflection, make the twelve mappings.
TEST(Mapping, BenzeneHasTwelveSymmetryMappings) {
    CMol* a = makeBenzene(5, 1);
    CMol* b = makeBenzene(5, 1);
    std::vector<int> codes(12, -7);
    auto store = solutions(12, 12);
    std::vector<int*> rows;
    for (auto& r : store) rows.push_back(r.data());
    int depths[12], count = 0;
    // The two twelves differ in meaning: the return value is the number of atoms mapped, and count
    // is the number of mappings found.
    EXPECT_EQ(mapSub(a, b, codes.data(), rows.data(), depths, &count, 12, nullptr, 0, 0), 12);
    EXPECT_EQ(count, 12);
    for (int d : depths) EXPECT_EQ(d, 12);
    EXPECT_EQ(codes, std::vector<int>(12, -7)) << "codes come back as they went in";
    for (auto& s : store) {
        // Counts how often a target atom appears in the mapping. A total of exactly 1 everywhere
        // rules out both repeated and missed atoms.
        std::vector<int> used(12, 0);
        for (int t : s) ++used[t];
        EXPECT_EQ(used, std::vector<int>(12, 1)) << "a target atom is used once";
    }
    EXPECT_EQ(verifySub(a, b, codes.data(), nullptr), 12);
    C_freeMolecule(a);
    C_freeMolecule(b);
}

TEST(Mapping, OptionalExcludedAndDisconnectedAtoms) {
    // Template: C-O and, unbonded, a Cl (-4 optional) and an N (-1 excluded).
    CMol* tmpl = makeCMol({{6, 0, 0, 0}, {8, 1.4, 0, 0}, {17, 5, 0, 0}, {7, 8, 0, 0}}, {{0, 1, 1}});
    CMol* target = makeCMol({{7, 0, 0, 0}, {6, 1, 0, 0}, {8, 2.4, 0, 0}, {6, 6, 0, 0}, {8, 7.4, 0, 0}},
                            {{1, 2, 1}, {3, 4, 1}, {0, 1, 1}});
    std::vector<int> codes{-7, -7, -4, -1};
    auto store = solutions(4, 4);
    std::vector<int*> rows;
    for (auto& r : store) rows.push_back(r.data());
    int depths[4], count = 0;
    // The return value 2 covers carbon and oxygen alone. The target has two C-O pairs, atoms 1-2
    // and 3-4, hence two mappings.
    EXPECT_EQ(mapSub(tmpl, target, codes.data(), rows.data(), depths, &count, 4, nullptr, 0, 0), 2);
    EXPECT_EQ(count, 2);
    for (int i = 0; i < count; ++i) {
        // A negative entry means that the template atom has no partner. The target has no
        // chlorine; it does have a nitrogen, but the excluded atom must not take it.
        EXPECT_LT(store[i][2], 0);
        EXPECT_LT(store[i][3], 0);
    }
    // Two unbonded fragments are both mapped: the seed rule starts the second.
    CMol* two = makeCMol({{6, 0, 0, 0}, {8, 1.4, 0, 0}, {6, 6, 0, 0}, {8, 7.4, 0, 0}}, {{0, 1, 1}, {2, 3, 1}});
    std::vector<int> all(4, -7);
    EXPECT_EQ(mapSingleSub(two, target, all.data(), nullptr, 0, 0), 4);
    // mapSingleSub overwrites the codes with target indices. Target atom 0 is the nitrogen, which
    // no atom of this template can take, so every index is at least 1.
    for (int t : all) EXPECT_GE(t, 1);
    C_freeMolecule(two);
    C_freeMolecule(tmpl);
    C_freeMolecule(target);
}

TEST(Mapping, LooseCodesNeverPutAHeavyAtomOnHydrogen) {
    CMol* tmpl = makeCMol({{6, 0, 0, 0}, {8, 1.4, 0, 0}}, {{0, 1, 1}});
    // The hydrogen has the lower index and the matching single bond, while the other carbon is
    // held by a double bond. Taking the first neighbour or comparing bond orders would therefore
    // give 1 instead of 2.
    CMol* target = makeCMol({{6, 0, 0, 0}, {1, 1.1, 0, 0}, {6, -1.5, 0, 0}}, {{0, 1, 1}, {0, 2, 2}});
    std::vector<int> codes{-7, -5};
    EXPECT_EQ(mapSingleSub(tmpl, target, codes.data(), nullptr, 0, 0), 2);
    EXPECT_EQ(codes[1], 2) << "O goes to the carbon, bond orders not compared";
    C_freeMolecule(tmpl);
    C_freeMolecule(target);
}

TEST(Mapping, EnantiomerMatchesOnlyInTheMirrorPass) {
    const int z[4] = {17, 1, 35, 9};
    CMol* tmpl = makeCentre(6, z);
    CMol* target = makeCentre(6, z);
    mirrorRS(target);
    std::vector<int> codes(5, -7);
    // The same codes go into the second call, so the failed search has to leave them as they were.
    EXPECT_EQ(mapSingleSub(tmpl, target, codes.data(), nullptr, 1, 0), 0);
    // The minus sign tells that the match was found on the reflected target, and the 5 is the
    // number of atoms mapped.
    EXPECT_EQ(mapSingleSub(tmpl, target, codes.data(), nullptr, 1, 1), -5);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(codes[i], i);
    EXPECT_LT(target->atoms[1].x, 0) << "the target is reflected back";
    C_freeMolecule(tmpl);
    C_freeMolecule(target);
}

// ----------------------------------------------------------- superposition

TEST(Superposition, CanonicalFrame) {
    double p[9] = {1, 1, 1, 2, 2, 1, 1, 3, 2};
    AlignTransform t{};
    // The first point goes to the origin, the second onto the positive x axis and the third into
    // the xy plane with y above 0. Here the second ends at x = sqrt(2), its distance from the
    // first.
    align_mol(p, 3, &t);
    EXPECT_NEAR(p[0], 0, 1e-12);
    EXPECT_NEAR(p[4], 0, 1e-12);
    EXPECT_NEAR(p[5], 0, 1e-12);
    EXPECT_GT(p[3], 0);
    EXPECT_NEAR(p[8], 0, 1e-12);
    EXPECT_GT(p[7], 0);
    double collinear[9] = {0, 0, 0, 1, 1, 0, 2, 2, 0};
    // With the third point on the x axis too, no turn about that axis is better than another, and
    // the angle stays 0.
    align_mol(collinear, 3, &t);
    EXPECT_EQ(t.angleX, 0);
}

TEST(Superposition, DerivativesMatchDifferences) {
    AlignWork work{};
    double ref[9] = {0, 0, 0, 1.5, 0, 0, 0.4, 1.2, 0.3}, mov[9] = {0.1, 0.2, -0.1, 1.2, 0.4, 0.6, 0.9, 1.1, -0.5};
    // The work area holds pointers to the two local arrays, three points each, so these must
    // outlive the calls.
    work.n = 3, work.reference = ref, work.moving = mov;
    double x[6] = {0.3, -0.2, 0.5, 0.1, 0.2, -0.3}, out[2], g[6], H[36], s = 0;
    int n = 6, mode = 2;
    calcFGH(&n, x, out, g, H, &s, &s, &mode, &s, &work);
    for (int p = 0; p < 6; ++p) {
        double xp[6], xm[6], op[2], om[2], gp[6], gm[6], h2[36];
        // Both copies start from the same x, so the two evaluations differ in parameter p alone.
        std::memcpy(xp, x, sizeof x), std::memcpy(xm, x, sizeof x);
        xp[p] += 1e-6, xm[p] -= 1e-6;
        calcFGH(&n, xp, op, gp, h2, &s, &s, &mode, &s, &work);
        calcFGH(&n, xm, om, gm, h2, &s, &s, &mode, &s, &work);
        // Central difference: the arguments lie 1e-6 on either side, 2e-6 apart. The same quotient
        // taken on the gradient checks row p of the second derivatives.
        EXPECT_NEAR(g[p], (op[0] - om[0]) / 2e-6, 1e-6) << p;
        for (int q = 0; q < 6; ++q) EXPECT_NEAR(H[6 * p + q], (gp[q] - gm[q]) / 2e-6, 1e-5) << p << "," << q;
    }
    // Parameter 3 acts as a shift, so each of the three atoms adds 1 to its second derivative.
    EXPECT_NEAR(H[6 * 3 + 3], 3, 1e-12);
}

TEST(Superposition, RigidCopiesCoincideAndMirrorImagesDoNot) {
    const int z[4] = {17, 1, 35, 9};
    CMol* ref = makeCentre(6, z);
    CMol* copy = makeCentre(6, z);
    double m[16];
    Trans4(m, 1, -2, 3, 0.4, -1.1, 2.0);
    for (int i = 0; i < copy->atomCount; ++i) {
        double p[3] = {copy->atoms[i].x, copy->atoms[i].y, copy->atoms[i].z};
        // Source and destination are the same array; the point is transformed in place.
        Trans4x3(m, p, p);
        copy->atoms[i].x = p[0], copy->atoms[i].y = p[1], copy->atoms[i].z = p[2];
    }
    CMol* mirror = makeCentre(6, z);
    mirrorRS(mirror);
    CMol* list[3] = {ref, copy, mirror};
    std::vector<int> selection{1, 1, 1, 1, 1};
    std::vector<double> matrices(48);
    // One block of 16 values per molecule, in list order.
    double* rows[3] = {&matrices[0], &matrices[16], &matrices[32]};
    // The mirror image maps only through its reflected chirality: no
    // handedness test here, so it is fitted but cannot coincide.
    EXPECT_EQ(C_alignMols(list, 3, 0, selection.data(), rows, 0), 1);
    for (int i = 0; i < 5; ++i) {
        double a[3] = {ref->atoms[i].x, ref->atoms[i].y, ref->atoms[i].z};
        double b[3] = {copy->atoms[i].x, copy->atoms[i].y, copy->atoms[i].z};
        const double* ma = rows[0];
        const double* mb = rows[1];
        double pa[3], pb[3];
        for (int k = 0; k < 3; ++k) {
            // The matrices are stored by columns: elements 12 to 14 hold the shift, and k + 0, 4
            // and 8 multiply x, y and z. The reference has a matrix too, so the copy is compared
            // with the transformed reference, not with the original one.
            pa[k] = ma[k] * a[0] + ma[4 + k] * a[1] + ma[8 + k] * a[2] + ma[12 + k];
            pb[k] = mb[k] * b[0] + mb[4 + k] * b[1] + mb[8 + k] * b[2] + mb[12 + k];
        }
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(pa[k], pb[k], 1e-6) << i;
    }
    std::vector<int> mapping{0, 1, 2, 3, 4};
    EXPECT_LT(alignMapMols(ref, copy, mapping.data(), nullptr, nullptr), 1e-6);
    // No rotation and shift can turn the centre into its mirror image, so a clear residual remains
    // even with the right pairing.
    EXPECT_GT(alignMapMols(ref, mirror, mapping.data(), nullptr, nullptr), 0.1);
    C_freeMolecule(ref);
    C_freeMolecule(copy);
    C_freeMolecule(mirror);
}

TEST(Superposition, OneAtomIsAPureTranslation) {
    CMol* a = makeCMol({{6, 1, 2, 3}, {8, 2, 2, 3}}, {{0, 1, 1}});
    CMol* b = makeCMol({{6, -4, 0, 1}, {8, -4, 1, 1}}, {{0, 1, 1}});
    // One selected atom fixes a position but no direction.
    std::vector<int> sel{1, 0};
    CMol* list[2] = {a, b};
    EXPECT_EQ(C_alignMols(list, 2, 0, sel.data(), nullptr, 0), 1);
    EXPECT_NEAR(a->atoms[0].x, 0, 1e-12);
    EXPECT_NEAR(b->atoms[0].x, 0, 1e-12);
    EXPECT_NEAR(b->atoms[0].y, 0, 1e-12);
    // Atom 1 started one unit along y from atom 0. It must still be there once atom 0 is at the
    // origin.
    EXPECT_NEAR(b->atoms[1].y, 1, 1e-12) << "no rotation";
    C_freeMolecule(a);
    C_freeMolecule(b);
}

// A reference whose atoms were all deleted has nothing to align to: the
// list is left as it was (it read from an empty buffer).
TEST(Superposition, AReferenceWithoutAtomsAlignsNothing) {
    CMol* empty = makeCMol({}, {});
    CMol* b = makeCMol({{6, 5, 5, 5}, {8, 6.2, 5, 5}}, {{0, 1, 2}});
    // One element although the molecule has no atoms, so that data() has storage to point at.
    std::vector<int> sel{0};
    CMol* list[2] = {empty, b};
    EXPECT_EQ(C_alignMols(list, 2, 0, sel.data(), nullptr, 1), 0);
    EXPECT_EQ(b->atoms[0].x, 5);
    C_freeMolecule(empty);
    C_freeMolecule(b);
}

TEST(Superposition, UnmatchedMoleculeFailsTheList) {
    CMol* a = makeCMol({{6, 0, 0, 0}, {8, 1.2, 0, 0}}, {{0, 1, 2}});
    CMol* b = makeCMol({{6, 5, 5, 5}, {7, 6.2, 5, 5}}, {{0, 1, 2}});
    // Oxygen comes first here, the reverse of the reference. The carbon is therefore atom 1, and
    // that is the one expected at the origin further down.
    CMol* c = makeCMol({{8, 3, 0, 0}, {6, 3, 1.2, 0}}, {{0, 1, 2}});
    for (int cont : {0, 1}) {
        std::vector<int> sel{1, 1};
        CMol* list[3] = {a, b, c};
        // Taken anew in both passes, because the second pass moves molecule c.
        const double cx = c->atoms[0].x, bx = b->atoms[0].x;
        // The result is 0 in both passes. The last argument decides whether the molecules after
        // the unmatched one are still fitted.
        EXPECT_EQ(C_alignMols(list, 3, 0, sel.data(), nullptr, cont), 0);
        EXPECT_EQ(b->atoms[0].x, bx) << "the unmatched molecule stays";
        if (cont) EXPECT_NEAR(c->atoms[1].x, 0, 1e-6) << "the others are fitted";
        else EXPECT_EQ(c->atoms[0].x, cx);
    }
    C_freeMolecule(a);
    C_freeMolecule(b);
    C_freeMolecule(c);
}

}  // namespace
