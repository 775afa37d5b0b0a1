// Rings and walks on hand-built graphs; bounds, folds and collections.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "CLMacGUI/model/EntityPools.h"
#include "CLMacGUI/model/tests/ModelFixture.h"

// Builds small molecules atom by atom and checks ring search, path walks, fragment matching,
// bounding radii, folds and object collections against results worked out by hand. The ring tests
// make their graph with graph(), then call GrowCycles, which fills the molecule's cycle list that
// ringSizes() and the later checks read, so nothing about rings can be asked before it. Tests that
// loop over a table call TearDown and SetUp themselves to start each case on an empty molecule.
// Atom pointers from the case before are dead after that.
class RingsTest : public MoleculeFixture {
  protected:
    // Carbons 0..n-1; bonds given as index pairs (positions on a circle).
    std::vector<_Center*> graph(int n, const std::vector<std::pair<int, int>>& bonds) {
        std::vector<_Center*> c;
        // One radian apart and rising in z, so no two atoms coincide. Position i in the returned
        // vector is the index used in the bond pairs, which must therefore stay below n.
        for (int i = 0; i < n; ++i) c.push_back(atom(6, std::cos(i), std::sin(i), 0.1 * i));
        for (auto [i, j] : bonds) insertLink(molecule, c[i], c[j], 1);
        return c;
    }
    // The remainder is taken before `from` is added, so the last bond closes on the ring's own
    // first atom: cycle(3, 4) gives 4-5, 5-6, 6-4.
    static std::vector<std::pair<int, int>> cycle(int n, int from = 0) {
        std::vector<std::pair<int, int>> b;
        for (int i = 0; i < n; ++i) b.push_back({from + i, from + (i + 1) % n});
        return b;
    }
    // Sizes are bond counts, listed in the order GrowCycles stored the rings, so a comparison with
    // them checks the order too.
    std::vector<int> ringSizes() {
        std::vector<int> sizes;
        for (int32_t i = 0; i < molecule->cycleCount; ++i) sizes.push_back(molecule->cycles[i]->links->count);
        return sizes;
    }
};

TEST_F(RingsTest, SmallestRingsOfClassicSkeletons) {
    struct Case {
        const char* name;
        int atoms;
        std::vector<std::pair<int, int>> bonds;
        std::vector<int> sizes;
    };
    auto naphthalene = cycle(6);
    // The second ring is 0-6-7-8-9-5 and closes over bond 5-0 of the first, so five new bonds are
    // enough.
    naphthalene.insert(naphthalene.end(), {{0, 6}, {6, 7}, {7, 8}, {8, 9}, {9, 5}});
    // Norbornane: C1 0, C2 1, C3 2, C4 3, C5 4, C6 5, C7 6.
    std::vector<std::pair<int, int>> norbornane = {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 0}, {0, 6}, {6, 3}};
    // graph() makes each bond single, so this case has the same connections as naphthalene and
    // must give the same rings.
    auto decalin = naphthalene;
    const Case cases[] = {
        {"cyclopropane", 3, cycle(3), {3}},
        {"ten-membered ring exceeds the limit", 10, cycle(10), {}},
        {"nine-membered ring", 9, cycle(9), {9}},
        {"naphthalene", 10, naphthalene, {6, 6}},
        {"norbornane: bridge ring from the bridgehead", 7, norbornane, {5, 5, 6}},
        {"decalin", 10, decalin, {6, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The framework has already run SetUp once and will run TearDown after the body, so
        // tearing down first and setting up again keeps the calls paired.
        TearDown();
        SetUp();
        graph(c.atoms, c.bonds);
        // Hydrogens make norbornane's bridgeheads four-connected.
        if (c.atoms == 7) {
            // The skeleton fills indices 0 to 6, so this hydrogen becomes centre 7 and the next
            // one centre 8. The test on seven atoms picks norbornane alone from the table.
            atom(1, 5, 5, 5);
            insertLink(molecule, molecule->main->centres[0], molecule->main->centres[7], 1);
            atom(1, 6, 6, 6);
            insertLink(molecule, molecule->main->centres[3], molecule->main->centres[8], 1);
        }
        EXPECT_EQ(GrowCycles(molecule), static_cast<int>(c.sizes.size()));
        // Norbornane lists three rings although two would span its graph: 0-1-2-3-6 and 0-6-3-4-5
        // with five bonds each, and the outer 0-1-2-3-4-5 with six.
        EXPECT_EQ(ringSizes(), c.sizes);
    }
}

TEST_F(RingsTest, SharedBondListsBothRingsAndCentresComeInRingOrder) {
    auto bonds = cycle(6);
    bonds.insert(bonds.end(), {{0, 6}, {6, 7}, {7, 8}, {8, 9}, {9, 5}});
    std::vector<_Center*> c = graph(10, bonds);
    ASSERT_EQ(GrowCycles(molecule), 2);
    // Bond 0-5 is the only one in both six-rings, while the rings have two atoms in common.
    _Link* shared = GetLink(c[0], c[5]);
    ASSERT_NE(shared->rings, nullptr);
    EXPECT_EQ(shared->rings->count, 2);
    EXPECT_EQ(CycleIntersection(molecule->cycles[0], molecule->cycles[1]), 1);
    std::vector<_Center*> centres;
    EXPECT_EQ(GetCycleCentersVector(molecule->cycles[0], &centres), 1);
    ASSERT_EQ(centres.size(), 6u);
    // The remainder pairs the last centre with the first, so the check also proves that the ring
    // closes.
    for (size_t i = 0; i < centres.size(); ++i) EXPECT_TRUE(isBonded(centres[i], centres[(i + 1) % 6])) << i;
    DisposeAllCycles(molecule);
    EXPECT_EQ(molecule->cycleCount, 0);
    // The bond outlives the rings, so its list of them has to be cleared with them or it would
    // point to disposed cycles.
    EXPECT_EQ(shared->rings, nullptr);
}

TEST_F(RingsTest, ShortestPaths) {
    // Two routes join 0 and 4: four bonds over 1, 2 and 3, or two bonds over 5. Atom 6 has no
    // bonds at all.
    std::vector<_Center*> c = graph(7, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {0, 5}, {5, 4}});
    std::vector<_Center*> path;
    EXPECT_EQ(FollowAndCollectShortestPath(molecule, c[0], c[4], &path), 1);
    // The path holds the atoms between the ends, not the ends themselves. Neighbours therefore
    // give an empty path and still return 1, which also shows that the old content is dropped.
    EXPECT_EQ(path, std::vector<_Center*>{c[5]});
    EXPECT_EQ(FollowAndCollectShortestPath(molecule, c[0], c[1], &path), 1);
    EXPECT_TRUE(path.empty());
    EXPECT_EQ(FollowAndCollectShortestPath(molecule, c[0], c[6], &path), 0);
}

using BoundsTest = MoleculeFixture;

TEST_F(BoundsTest, SingleAtomRadiusByModel) {
    struct Case {
        const char* name;
        int model;
        double radius;
    };
    // The expected radius is 1.02 times the radius the model draws: 1.5 x 1.02 = 1.53 for space
    // filling, which uses vdwRadius, and 0.145 x 1.02 = 0.1479 for wire. A hidden atom adds
    // nothing.
    const Case cases[] = {{"space filling", 4, 1.02 * 1.5}, {"wire", 0, 1.02 * 0.145}, {"hidden", 5, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        // Off the origin on purpose: the radius is measured from the structure's centre, so the
        // position must not show in it.
        _Center* a = atom(6, 3, 4, 5);
        a->vdwRadius = 1.5f;
        a->model = c.model;
        boundMolecule(molecule);
        EXPECT_NEAR(molecule->main->radius, c.radius, 1e-6);
    }
}

TEST_F(BoundsTest, ExtentDoesNotDependOnTheViewMatrix) {
    atom(6, 0, 0, 0)->model = 0;
    atom(6, 2, 0, 0)->model = 0;
    boundMolecule(molecule);
    double plain = molecule->main->radius;
    // Translate and rotate the view: atoms and centroid move together.
    molecule->viewMatrix[12] = 10;
    molecule->viewMatrix[0] = 0;
    // With the zeros on the diagonal this is a quarter turn about z, which keeps lengths, so the
    // radius may not change.
    molecule->viewMatrix[1] = 1;
    molecule->viewMatrix[4] = -1;
    molecule->viewMatrix[5] = 0;
    boundMolecule(molecule);
    EXPECT_NEAR(molecule->main->radius, plain, 1e-6);
    // The centroid lies at x = 1, one unit from either atom; adding the wire radius gives 1.02 x
    // 1.145 = 1.1679.
    EXPECT_NEAR(plain, 1.02 * (1 + 0.145), 1e-6);
}

TEST_F(BoundsTest, FoldsAndCollections) {
    _Center* a = atom(6);
    _Center* b = atom(6, 1.5, 0, 0);
    _Link* l = insertLink(molecule, a, b, 1);
    _Fold* fold = newFold(molecule, a, b, 3);
    // The ends are given in the other order here: a fold is found whichever atom comes first.
    EXPECT_EQ(findFold(molecule, b, a), fold);
    EXPECT_EQ(l->foldCount, 3);
    _Fold* ring = newFold(molecule, a, nullptr, 2);
    EXPECT_EQ(findFold(molecule, a, nullptr), ring);
    // A new fold goes to the head of the list, which fixes the order in which folds are written to
    // text.
    EXPECT_EQ(molecule->folds, ring);
    GetDefaultFolds(molecule);
    EXPECT_EQ(molecule->folds, nullptr);

    ObjectCollection c{};
    int x = 0, y = 0, z = 0;
    ASSERT_EQ(ObjectCollectionAdd({1, &x}, &c), 0);
    ASSERT_EQ(ObjectCollectionAdd({2, &y}, &c), 0);
    ASSERT_EQ(ObjectCollectionAdd({1, &z}, &c), 0);
    // The cursor lives with the caller and moves past each hit. When no further entry matches it
    // returns to 0, so the next call begins again at x.
    int32_t position = 0;
    EXPECT_EQ(GetNextObjectByType(&c, 1, &position), &x);
    EXPECT_EQ(GetNextObjectByType(&c, 1, &position), &z);
    EXPECT_EQ(GetNextObjectByType(&c, 1, &position), nullptr);
    EXPECT_EQ(position, 0);
    EXPECT_EQ(GetNextObjectByType(&c, 1, &position), &x) << "starts over after none";
    EXPECT_EQ(GetFirstObjectByType(&c, 2), &y);
    // The collection itself is on the stack, but its entry array was allocated by the adds and
    // belongs to the caller.
    std::free(c.entries);
}

TEST_F(RingsTest, SidesOfABondAndRingMembership) {
    // A six-ring (0..5) with a chain 0-6-7.
    auto bonds = cycle(6);
    bonds.insert(bonds.end(), {{0, 6}, {6, 7}});
    std::vector<_Center*> c = graph(8, bonds);
    std::vector<_Center*> side;
    // Bond 0-1 is in the ring, so walking on from atom 1 leads back to atom 0 and the bond has no
    // side of its own. Bond 0-6 does cut the graph, and the side beyond 6 is just atom 7.
    EXPECT_EQ(followLinkPathWithCenterVector(molecule, c[0], c[1], &side), 1);
    EXPECT_EQ(followLinkPathWithCenterVector(molecule, c[0], c[6], &side), 0);
    EXPECT_EQ(side, std::vector<_Center*>{c[7]});
    ASSERT_EQ(GrowCycles(molecule), 1);
    EXPECT_EQ(CycleIsSimple(molecule->cycles[0]), 1);
    std::vector<_Cycle*> rings;
    EXPECT_EQ(GetCenterCycleVector(c[0], &rings), 1);
    EXPECT_EQ(GetCenterCycleVector(c[7], &rings), 0);
    CenterGroup* members = GetCycleCenters(molecule->cycles[0]);
    ASSERT_NE(members, nullptr);
    EXPECT_EQ(members->count, 6);
    DisposeCenterGroup(&members);
    // A path from 7 to 3 walks the chain into the ring.
    for (int32_t i = 0; i < molecule->main->linkCount; ++i) molecule->main->links[i]->mark = 0;
    std::vector<_Center*> centres;
    std::vector<_Link*> links;
    EXPECT_EQ(followLinkPath(c[3], c[7], &centres, &links), 1);
    // The path is collected from 7 towards 3, so its last bond touches 3. Both ways round the ring
    // are three bonds long, and either is accepted.
    EXPECT_EQ(links.back()->a == c[3] || links.back()->b == c[3], true);
}

TEST_F(RingsTest, FragmentMatchingAndCopying) {
    // Structure: methanol O-C (0, 1), then acetaldehyde C-C=O (2, 3, 4).
    _Center* s[5] = {atom(8), atom(6, 1.4, 0, 0), atom(6, 5, 0, 0), atom(6, 6.5, 0, 0), atom(8, 7.2, 1, 0)};
    insertLink(molecule, s[0], s[1], 1);
    insertLink(molecule, s[2], s[3], 1);
    insertLink(molecule, s[3], s[4], 2);
    // Template in a second molecule: C=O with a free valence on the carbon.
    _Molecule* t = nullptr;
    ASSERT_EQ(addMolecule(&t, pools), 0);
    ASSERT_EQ(initMolecule(t, 1), 0);
    _Center* tc = insertAtom(t, nullptr, 6, 3, 0, 0, 0, 0);
    _Center* to = insertAtom(t, nullptr, 8, 1, 0, 0, 1.2, 0);
    // The fifth argument marks this hydrogen as a free valence, an open position of the template
    // rather than an atom to be matched.
    _Center* fv = insertAtom(t, nullptr, 1, 1, 1, -1, 0, 0);
    insertLink(t, tc, to, 2);
    insertLink(t, tc, fv, 1);
    _Center* tmpl[3] = {tc, to, fv};
    int at = -1;
    std::vector<_Center*> partners;
    EXPECT_EQ(MatchFragment(molecule->main, tmpl, 3, 0, &at, 0, &partners), 1);
    // Methanol's carbon at index 1 has only a single bond to oxygen, so the first match for C=O is
    // the carbon at index 3.
    EXPECT_EQ(at, 3);
    EXPECT_EQ(partners[1], s[4]);
    EXPECT_EQ(partners[2], nullptr) << "free valences are never paired";
    EXPECT_EQ(MatchFragment(molecule->main, tmpl, 3, 4, &at, 0, nullptr), 0);
    // The search starts behind the match at 3. With the sixth argument 0 it stops at the end of
    // the structure; with 1 it goes on from the beginning and finds it.
    EXPECT_EQ(MatchFragment(molecule->main, tmpl, 3, 4, &at, 1, nullptr), 1);
    EXPECT_EQ(MatchFragment(molecule->main, tmpl, 3, 9, &at, 1, nullptr), 0) << "first outside the structure";
    // The template's records came from the fixture's pools, so it must be returned while those
    // still exist.
    freeMolecule(t, pools);

    CenterGroup* group = nullptr;
    for (int i = 2; i < 5; ++i) CenterGroupAdd(&group, s[i]);
    int32_t linksBefore = molecule->main->linkCount;
    CenterGroup* copies = AppendCenterGroup(group, molecule);
    ASSERT_NE(copies, nullptr);
    EXPECT_EQ(copies->count, 3);
    // Only bonds with both ends in the group are copied: 2-3 and 3-4. The copies keep the group's
    // order, so copies 1 and 2 are the C=O pair.
    EXPECT_EQ(molecule->main->linkCount, linksBefore + 2);
    EXPECT_EQ(GetLink(copies->centres[1], copies->centres[2])->order, 2);
    DisposeCenterGroup(&group);
    DisposeCenterGroup(&copies);
}
