// Rings and walks on hand-built graphs; bounds, folds and collections.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/model/tests/ModelFixture.h"

class RingsTest : public MoleculeFixture {
  protected:
    // Carbons 0..n-1; bonds given as index pairs (positions on a circle).
    std::vector<_Center*> graph(int n, const std::vector<std::pair<int, int>>& bonds) {
        std::vector<_Center*> c;
        for (int i = 0; i < n; ++i) c.push_back(atom(6, std::cos(i), std::sin(i), 0.1 * i));
        for (auto [i, j] : bonds) insertLink(molecule, c[i], c[j], 1);
        return c;
    }
    static std::vector<std::pair<int, int>> cycle(int n, int from = 0) {
        std::vector<std::pair<int, int>> b;
        for (int i = 0; i < n; ++i) b.push_back({from + i, from + (i + 1) % n});
        return b;
    }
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
    naphthalene.insert(naphthalene.end(), {{0, 6}, {6, 7}, {7, 8}, {8, 9}, {9, 5}});
    // Norbornane: C1 0, C2 1, C3 2, C4 3, C5 4, C6 5, C7 6.
    std::vector<std::pair<int, int>> norbornane = {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 0}, {0, 6}, {6, 3}};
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
        TearDown();
        SetUp();
        graph(c.atoms, c.bonds);
        // Hydrogens make norbornane's bridgeheads four-connected.
        if (c.atoms == 7) {
            atom(1, 5, 5, 5);
            insertLink(molecule, molecule->main->centres[0], molecule->main->centres[7], 1);
            atom(1, 6, 6, 6);
            insertLink(molecule, molecule->main->centres[3], molecule->main->centres[8], 1);
        }
        EXPECT_EQ(GrowCycles(molecule), static_cast<int>(c.sizes.size()));
        EXPECT_EQ(ringSizes(), c.sizes);
    }
}

TEST_F(RingsTest, SharedBondListsBothRingsAndCentresComeInRingOrder) {
    auto bonds = cycle(6);
    bonds.insert(bonds.end(), {{0, 6}, {6, 7}, {7, 8}, {8, 9}, {9, 5}});
    std::vector<_Center*> c = graph(10, bonds);
    ASSERT_EQ(GrowCycles(molecule), 2);
    _Link* shared = GetLink(c[0], c[5]);
    ASSERT_NE(shared->rings, nullptr);
    EXPECT_EQ(shared->rings->count, 2);
    EXPECT_EQ(CycleIntersection(molecule->cycles[0], molecule->cycles[1]), 1);
    std::vector<_Center*> centres;
    EXPECT_EQ(GetCycleCentersVector(molecule->cycles[0], &centres), 1);
    ASSERT_EQ(centres.size(), 6u);
    for (size_t i = 0; i < centres.size(); ++i) EXPECT_TRUE(isBonded(centres[i], centres[(i + 1) % 6])) << i;
    DisposeAllCycles(molecule);
    EXPECT_EQ(molecule->cycleCount, 0);
    EXPECT_EQ(shared->rings, nullptr);
}

TEST_F(RingsTest, ShortestPaths) {
    std::vector<_Center*> c = graph(7, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {0, 5}, {5, 4}});
    std::vector<_Center*> path;
    EXPECT_EQ(FollowAndCollectShortestPath(molecule, c[0], c[4], &path), 1);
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
    const Case cases[] = {{"space filling", 4, 1.02 * 1.5}, {"wire", 0, 1.02 * 0.145}, {"hidden", 5, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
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
    molecule->viewMatrix[1] = 1;
    molecule->viewMatrix[4] = -1;
    molecule->viewMatrix[5] = 0;
    boundMolecule(molecule);
    EXPECT_NEAR(molecule->main->radius, plain, 1e-6);
    EXPECT_NEAR(plain, 1.02 * (1 + 0.145), 1e-6);
}

TEST_F(BoundsTest, FoldsAndCollections) {
    _Center* a = atom(6);
    _Center* b = atom(6, 1.5, 0, 0);
    _Link* l = insertLink(molecule, a, b, 1);
    _Fold* fold = newFold(molecule, a, b, 3);
    EXPECT_EQ(findFold(molecule, b, a), fold);
    EXPECT_EQ(l->foldCount, 3);
    _Fold* ring = newFold(molecule, a, nullptr, 2);
    EXPECT_EQ(findFold(molecule, a, nullptr), ring);
    EXPECT_EQ(molecule->folds, ring);
    GetDefaultFolds(molecule);
    EXPECT_EQ(molecule->folds, nullptr);

    ObjectCollection c{};
    int x = 0, y = 0, z = 0;
    ASSERT_EQ(ObjectCollectionAdd({1, &x}, &c), 0);
    ASSERT_EQ(ObjectCollectionAdd({2, &y}, &c), 0);
    ASSERT_EQ(ObjectCollectionAdd({1, &z}, &c), 0);
    int32_t position = 0;
    EXPECT_EQ(GetNextObjectByType(&c, 1, &position), &x);
    EXPECT_EQ(GetNextObjectByType(&c, 1, &position), &z);
    EXPECT_EQ(GetNextObjectByType(&c, 1, &position), nullptr);
    EXPECT_EQ(position, 0);
    EXPECT_EQ(GetNextObjectByType(&c, 1, &position), &x) << "starts over after none";
    EXPECT_EQ(GetFirstObjectByType(&c, 2), &y);
    std::free(c.entries);
}
