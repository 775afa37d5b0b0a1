// Side lists, rotation, stretching, the drag steps and staggering.
#include "CLMacGUI/builder/tests/BuilderFixture.h"

#include <cmath>
#include <set>

#include "CLMacGUI/builder/BondRotationDrag.h"
#include "CLMacGUI/model/BondRotation.h"
#include "CLMacGUI/model/OVString.h"

// Checks the bond rotation code on small hand-placed molecules. Most tests build one, ask
// createRotatableList for the atoms and bonds on the moving side, apply a rotation or a stretch
// and compare dihedrals and distances. The drag and staggering tests instead work through the
// molecule's own bondRotation state. The fixture's centres and links are filled again by
// successive calls within a test and released once in TearDown.
class BondRotationTest : public BuilderFixture {
  protected:
    // Butane C0-C1-C2-C3 as a zig-zag with one hydrogen per end carbon.
    void butane() {
        c[0] = atom(6, 0, 0, 0);
        c[1] = atom(6, 1.5, 1, 0);
        c[2] = atom(6, 3, 0, 0);
        c[3] = atom(6, 4.5, 1, 0);
        h0 = atom(1, -1, 0.5, 0, kGeometryTerminal);
        h3 = atom(1, 5.5, 0.5, 0.3, kGeometryTerminal);
        for (int i = 0; i < 3; ++i) insertLink(molecule, c[i], c[i + 1], 1);
        insertLink(molecule, c[0], h0, 1);
        insertLink(molecule, c[3], h3, 1);
        verifyFragments(molecule);
    }
    // An angle difference brought into (-180, 180].
    static double wrap(double d) {
        while (d > 180) d -= 360;
        while (d <= -180) d += 360;
        // For example, 190 becomes -170, and -180 becomes 180.
        return d;
    }
    static std::set<_Center*> moving(_Center** list) {
        std::set<_Center*> out;
        // The list begins with the two bond ends, fixed end first, and closes with a null; only
        // the atoms after the ends are collected.
        for (_Center** p = list + 2; *p; ++p) out.insert(*p);
        return out;
    }
    _Center* c[4] = {};
    _Center* h0 = nullptr;
    _Center* h3 = nullptr;
    _Center** centres = nullptr;
    _Link** links = nullptr;
    // Freeing null does nothing, so tests that never fill the lists need no special case.
    void TearDown() override {
        std::free(centres);
        std::free(links);
        BuilderFixture::TearDown();
    }
};

TEST_F(BondRotationTest, SideListsByTheShapeOfTheMolecule) {
    butane();
    // Equal sides (C0, H0 | C3, H3 across C1-C2): the second end's side moves.
    _Link* middle = GetLink(c[1], c[2]);
    // The return value tells the case apart: 0 for an ordinary bond, 2 for a terminal hydrogen, 1
    // for a ring bond and -1 for no bond.
    EXPECT_EQ(createRotatableList(middle, molecule->main, &centres, &links), 0);
    EXPECT_EQ(centres[0], middle->a);
    EXPECT_EQ(centres[1], middle->b);
    EXPECT_EQ(moving(centres), (std::set<_Center*>{c[3], h3}));
    EXPECT_EQ(links[0], middle);
    // A terminal hydrogen: the rest of the molecule moves.
    _Link* ch = GetLink(c[0], h0);
    EXPECT_EQ(createRotatableList(ch, molecule->main, &centres, &links), 2);
    // The hydrogen takes the place of the fixed end, which is why the larger side moves here.
    EXPECT_EQ(centres[0], h0);
    EXPECT_EQ(moving(centres), (std::set<_Center*>{c[1], c[2], c[3], h3}));
    // The smaller side moves.
    _Link* end = GetLink(c[0], c[1]);
    EXPECT_EQ(createRotatableList(end, molecule->main, &centres, &links), 0);
    // Beyond C0 there is one atom, beyond C1 there are three (C2, C3, H3), so H0 alone is listed.
    EXPECT_EQ(moving(centres), (std::set<_Center*>{h0}));
    // A ring bond: the whole fragment.
    insertLink(molecule, c[3], c[0], 1);
    verifyFragments(molecule);
    EXPECT_EQ(createRotatableList(middle, molecule->main, &centres, &links), 1);
    // The six atoms less the two bond ends leave four.
    EXPECT_EQ(moving(centres).size(), 4u);
    int n = 0;
    while (links[n]) ++n;
    EXPECT_EQ(n, molecule->main->linkCount);
    EXPECT_EQ(createRotatableList(nullptr, molecule->main, &centres, &links), -1);
    // A failed call must also clear the lists of the call before, so that no caller walks old
    // atoms.
    EXPECT_EQ(centres, nullptr);
}

// Walk marks that another walk left on the atoms and bonds change nothing,
// and the side lists leave every mark at 0.
TEST_F(BondRotationTest, StaleWalkMarksChangeNothing) {
    butane();
    _Link* middle = GetLink(c[1], c[2]);
    // The values cover marks a walk might itself use as well as a negative one.
    for (int32_t stale : {1, 2, -1}) {
        SCOPED_TRACE(stale);
        for (int32_t i = 0; i < molecule->main->centreCount; ++i) molecule->main->centres[i]->visit = stale;
        for (int32_t i = 0; i < molecule->main->linkCount; ++i) molecule->main->links[i]->mark = stale;
        EXPECT_EQ(createRotatableList(middle, molecule->main, &centres, &links), 0);
        EXPECT_EQ(moving(centres), (std::set<_Center*>{c[3], h3}));
        EXPECT_EQ(createRotatableList(GetLink(c[0], h0), molecule->main, &centres, &links), 2);
        EXPECT_EQ(moving(centres), (std::set<_Center*>{c[1], c[2], c[3], h3}));
        for (_Center** p = centres; *p; ++p) EXPECT_EQ((*p)->visit, 0);
        for (_Link** l = links; *l; ++l) EXPECT_EQ((*l)->mark, 0);
    }
}

// After a rotation every moved bond's orientation still takes the z axis
// onto the bond (third row a -> b) and stays a rotation.
TEST_F(BondRotationTest, MovedBondsAreReoriented) {
    butane();
    _Link* middle = GetLink(c[1], c[2]);
    ASSERT_EQ(createRotatableList(middle, molecule->main, &centres, &links), 0);
    rotateBond(centres[0], centres[1], centres, links, 73);
    for (_Link** l = links; *l; ++l) {
        // orient is read as rows of four floats, so the third row, the bond direction, starts at
        // index 8.
        const float* m = (*l)->orient;
        const double d[3] = {(*l)->b->x - (*l)->a->x, (*l)->b->y - (*l)->a->y, (*l)->b->z - (*l)->a->z};
        const double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        EXPECT_NEAR((*l)->length, length, 1e-5);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(m[8 + k], d[k] / length, 1e-6);
        for (int r = 0; r < 3; ++r)
            for (int q = 0; q < 3; ++q) {
                const double dot = m[4 * r] * m[4 * q] + m[4 * r + 1] * m[4 * q + 1] + m[4 * r + 2] * m[4 * q + 2];
                // Rows of unit length that are perpendicular to one another give 1 on the diagonal
                // and 0 elsewhere.
                EXPECT_NEAR(dot, r == q ? 1.0 : 0.0, 1e-6);
            }
    }
}

TEST_F(BondRotationTest, RotationIsRightHandedAndRigid) {
    butane();
    _Link* middle = GetLink(c[1], c[2]);
    ASSERT_EQ(createRotatableList(middle, molecule->main, &centres, &links), 0);
    _Center* fixedEnd = centres[0];
    _Center* movingEnd = centres[1];
    double before = dihedral(c[0], fixedEnd, movingEnd, c[3]);
    double span = GetCenterDistance(c[3], h3);
    rotateBond(fixedEnd, movingEnd, centres, links, 25);
    // The zig-zag starts flat at 180 degrees, so the turn crosses the seam: if 205 is reported as
    // -155, the raw difference is -335, which wrap brings to 25.
    EXPECT_NEAR(wrap(dihedral(c[0], fixedEnd, movingEnd, c[3]) - before), 25, 1e-9);
    // The distance between two moved atoms shows that the side turns as a rigid body.
    EXPECT_NEAR(GetCenterDistance(c[3], h3), span, 1e-12);
    EXPECT_EQ(c[0]->x, 0);
}

TEST_F(BondRotationTest, StretchingStopsAtHalfAnAngstromOutsideRings) {
    _Center* a = atom(6, 0, 0, 0);
    _Center* b = atom(8, 1.2, 0, 0);
    _Center* h = atom(1, 2.2, 0, 0, kGeometryTerminal);
    _Center* x = atom(1, -1, 0, 0, kGeometryTerminal);
    insertLink(molecule, a, b, 2);
    insertLink(molecule, b, h, 1);
    insertLink(molecule, a, x, 1);
    verifyFragments(molecule);
    ASSERT_EQ(createRotatableList(GetLink(a, b), molecule->main, &centres, &links), 0);
    translateBond(centres[0], centres[1], centres, links, -1.0);
    // The full step would leave 0.2, so the bond stops at 0.5.
    EXPECT_NEAR(GetCenterDistance(a, b), 0.5, 1e-12);
    translateBond(centres[0], centres[1], centres, links, 0.7);
    // The next step starts from the length actually reached: 0.5 + 0.7 = 1.2.
    EXPECT_NEAR(GetCenterDistance(a, b), 1.2, 1e-12);
    // A ring side moves whole, with no limit.
    insertLink(molecule, h, x, 1);
    verifyFragments(molecule);
    ASSERT_EQ(createRotatableList(GetLink(a, b), molecule->main, &centres, &links), 1);
    double length = GetCenterDistance(a, b);
    translateBond(centres[0], centres[1], centres, links, -3.0);
    // Both ends shift together when the whole fragment moves, so the bond keeps its length even
    // for a step longer than itself.
    EXPECT_NEAR(GetCenterDistance(a, b), length, 1e-12);
}

TEST_F(BondRotationTest, ADragSavesUndoOnce) {
    butane();
    _Link* middle = GetLink(c[1], c[2]);
    EXPECT_EQ(rotateAboutBond(molecule, 5), 0);  // no rotating bond
    // These lists belong to the molecule's drag state, not to the fixture, and noBondRotate
    // releases them at the end.
    molecule->bondRotation.bond = middle;
    ASSERT_EQ(createRotatableList(middle, molecule->main, &molecule->bondRotation.centres,
                                  &molecule->bondRotation.links), 0);
    EXPECT_EQ(rotateAboutBond(molecule, 0), 1);
    // A step of zero succeeds but moves nothing, so it must not write an undo text yet.
    EXPECT_EQ(molecule->undo[1].text, nullptr);
    double before = dihedral(c[0], c[1], c[2], c[3]);
    EXPECT_EQ(rotateAboutBond(molecule, 10), 1);
    ASSERT_NE(molecule->undo[1].text, nullptr);
    // A copy is kept because the later steps could rewrite the buffer; equality afterwards proves
    // that the text still describes the state before the drag.
    std::string saved = GetOVStringBuffer(molecule->undo[1].text);
    EXPECT_EQ(rotateAboutBond(molecule, 5), 1);
    EXPECT_EQ(translateAboutBond(molecule, 2), 1);
    EXPECT_EQ(saved, GetOVStringBuffer(molecule->undo[1].text));
    double turned = wrap(dihedral(c[0], c[1], c[2], c[3]) - before);
    // The two steps of 10 and 5 degrees add up; only the size of the turn is checked, not its
    // direction.
    EXPECT_NEAR(std::fabs(turned), 15, 1e-9);
    // A translation step of 2 lengthens the bond by 0.2, from 1.803 to 2.003.
    EXPECT_NEAR(GetCenterDistance(c[1], c[2]), std::sqrt(1.5 * 1.5 + 1) + 0.2, 1e-9);
    noBondRotate(molecule);
    EXPECT_EQ(molecule->bondRotation.centres, nullptr);
}

TEST_F(BondRotationTest, StaggeringByTheGeometryOfTheEnds) {
    // The expected angle is the nearest one the geometry allows: 60, 180 or -60 for tetrahedral
    // ends, 0 or 180 for trigonal, and 45 plus multiples of 90 for octahedral. So 100 goes to 135,
    // 35 degrees away, rather than to 45, which is 55 away. A tetrahedral start of 0 lies midway
    // between 60 and -60 and goes to 60.
    struct Case {
        const char* name;
        int geometry;
        double start;     // dihedral before
        double expected;  // after
    };
    const Case cases[] = {
        {"tetrahedral near", kGeometryTetrahedral, 20, 60},
        {"tetrahedral far", kGeometryTetrahedral, -150, -180},
        {"tetrahedral zero", kGeometryTetrahedral, 0, 60},
        {"trigonal", kGeometryTrigonal, 30, 0},
        {"trigonal far", kGeometryTrigonal, -120, -180},
        {"octahedral", kGeometryOctahedral, 100, 135},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ASSERT_EQ(DoBuilderClear(molecule), 0);
        _Center* a = atom(7, 0, 0, 0, k.geometry);
        _Center* b = atom(15, 0, 0, 1.5, k.geometry);
        _Center* na = atom(1, 1, 0, -0.5, kGeometryTerminal);
        // The bond lies on the z axis and na at angle 0 around it, so placing nb at angle t makes
        // the starting dihedral equal to start.
        double t = k.start * M_PI / 180;
        _Center* nb = atom(1, std::cos(t), std::sin(t), 2.0, kGeometryTerminal);
        _Center* nb2 = atom(1, -std::cos(t), -std::sin(t), 2.0, kGeometryTerminal);
        insertLink(molecule, a, na, 1);
        insertLink(molecule, a, atom(1, -1, 0, -0.5, kGeometryTerminal), 1);
        _Link* bond = insertLink(molecule, a, b, 1);
        insertLink(molecule, b, nb, 1);
        insertLink(molecule, b, nb2, 1);
        verifyFragments(molecule);
        staggerCenters(molecule, molecule->main, bond);
        EXPECT_EQ(molecule->bondRotation.bond, bond);
        double d = dihedral(nb, b, a, na);
        // 180 and -180 are the same position, so the sign is dropped before comparing.
        if (std::fabs(k.expected) == 180) d = std::fabs(d);
        EXPECT_NEAR(d, std::fabs(k.expected) == 180 ? 180 : k.expected, 1e-9);
    }
}

TEST_F(BondRotationTest, AnAmideIsTurnedTrans) {
    // O=C-N-H with the hydrogen cis to the oxygen.
    _Center* o = atom(8, -0.6, 1.0, 0, kGeometryTrigonal);
    _Center* cc = atom(6, 0, 0, 0, kGeometryTrigonal);
    _Center* n = atom(7, 1.35, 0, 0, kGeometryTrigonal);
    _Center* h = atom(1, 1.9, 0.9, 0, kGeometryTerminal);
    _Center* r = atom(6, 2.0, -1.2, 0);
    insertLink(molecule, cc, o, 2);
    _Link* bond = insertLink(molecule, cc, n, 1);
    insertLink(molecule, n, h, 1);
    insertLink(molecule, n, r, 1);
    verifyFragments(molecule);
    // The dihedral starts at 0, which the nearest-angle rule for trigonal ends would keep; the
    // amide must turn to 180 all the same.
    staggerCenters(molecule, molecule->main, bond);
    EXPECT_NEAR(std::fabs(dihedral(o, cc, n, h)), 180, 1e-9);
}
