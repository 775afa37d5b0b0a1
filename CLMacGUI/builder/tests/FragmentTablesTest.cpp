// The fragment tables as transcribed, the fused ring templates, and the
// z-axis alignment, orienting and perpendicular-axis helpers.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include "CLMacGUI/builder/FragmentTables.h"
#include "CLMacGUI/model/tests/ModelFixture.h"

namespace {

// One table with the values expected of it. info points at the table itself, and entries counts
// the empty entry 0, so rows is one shorter: entry e is checked against rows[e - 1].
struct TableCase {
    const char* name;
    FragmentInfo* info;
    int entries;
    // {atoms, links, attach dummy, attach atom} of every entry from 1 on.
    std::vector<std::array<int, 4>> rows;
};

// Rows stand in entry order, so their position is the entry number. The first hybrid row, {2, 1,
// 0, 1}, says that entry 1 has two atoms and one link, with the attach dummy at index 0 and the
// attach atom at index 1. A row {1, 1, 0, 0} is a placeholder whose single atom is both dummy and
// attach atom (ring 6, ligand 7).
std::vector<TableCase> tableCases() {
    return {
        {"hybrid", hybridInfo, kHybridEntries,
         {{2, 1, 0, 1}, {3, 2, 0, 1}, {3, 2, 0, 1}, {4, 3, 0, 1}, {4, 3, 0, 1}, {5, 4, 0, 1}, {5, 4, 0, 1},
          {6, 5, 0, 1}, {6, 5, 2, 1}, {6, 5, 0, 1}, {6, 5, 4, 1}, {7, 6, 0, 1}}},
        {"sybyl", sybylInfo, kSybylEntries,
         {{5, 4, 0, 1}, {4, 3, 0, 1}, {4, 3, 0, 1}, {3, 2, 0, 1}, {4, 3, 0, 1}, {3, 2, 0, 1}, {2, 1, 0, 1},
          {3, 2, 0, 1}, {2, 1, 0, 1}, {3, 2, 0, 1}, {3, 2, 0, 1}, {4, 3, 0, 1}, {2, 1, 0, 1}, {2, 1, 0, 1},
          {2, 1, 0, 1}, {2, 1, 0, 1}, {2, 1, 0, 1}, {2, 1, 0, 1}, {4, 3, 0, 1}, {2, 1, 0, 1}, {2, 1, 0, 1},
          {2, 1, 0, 1}, {3, 2, 0, 1}, {2, 1, 0, 1}, {4, 3, 0, 1}, {2, 1, 0, 1}, {5, 4, 0, 1}, {4, 3, 0, 1},
          {4, 3, 0, 1}, {5, 4, 0, 1}, {5, 4, 0, 1}, {4, 3, 0, 1}, {4, 3, 0, 1}}},
        {"group", groupInfo, kGroupEntries,
         {{4, 3, 0, 1}, {7, 6, 0, 1}, {6, 5, 0, 1}, {6, 5, 4, 3}, {6, 5, 5, 3}, {4, 3, 0, 1}, {3, 2, 0, 1},
          {5, 4, 0, 1}, {5, 4, 4, 3}, {4, 3, 0, 1}, {3, 2, 0, 1}, {5, 4, 0, 1}, {5, 4, 0, 1}, {4, 3, 0, 1},
          {6, 5, 0, 1}}},
        {"ring", ringInfo, kRingEntries,
         {{9, 9, 0, 1}, {12, 12, 0, 1}, {15, 15, 0, 1}, {18, 18, 0, 1}, {18, 18, 12, 1}, {1, 1, 0, 0},
          {12, 12, 0, 1}, {18, 19, 0, 1}, {18, 19, 11, 3}, {24, 26, 0, 1}, {24, 26, 15, 3}, {24, 26, 18, 8},
          {24, 26, 0, 1}, {24, 26, 17, 5}, {24, 26, 18, 9}, {24, 26, 15, 3}, {24, 26, 16, 4}}},
        {"ligand", ligandInfo, kLigandEntries,
         {{6, 6, 0, 1}, {8, 8, 0, 1}, {10, 11, 0, 1}, {12, 14, 0, 1}, {12, 16, 0, 1}, {14, 19, 0, 1},
          {1, 1, 0, 0}, {3, 2, 0, 1}, {3, 2, 0, 1}, {5, 4, 0, 1}, {4, 3, 0, 1}, {5, 4, 0, 1}}},
    };
}

// Element 0 alone does not decide it: the benzene ligand point is element 0 with geometry 7, and
// the "K" dummy is element 0 with geometry 0.
bool isFreeValence(const FragmentAtom& a) { return a.element == 0 && a.geometry == 1; }

}  // namespace

// Works from the links rather than from the stored attach indices alone: bonds are tallied per
// atom, and the dummy and attach atom must turn up as the two ends of one link.
TEST(FragmentTables, CountsAttachmentsAndBondsOfEveryEntry) {
    setFragments();
    for (const TableCase& table : tableCases()) {
        // Fatal on a mismatch, because the loop below indexes rows by entry number.
        ASSERT_EQ(static_cast<int>(table.rows.size()), table.entries - 1) << table.name;
        EXPECT_EQ(table.info[0].atomCount, 0) << table.name;
        EXPECT_EQ(table.info[0].linkCount, 0) << table.name;
        for (int e = 1; e < table.entries; ++e) {
            const FragmentInfo& info = table.info[e];
            SCOPED_TRACE(std::string(table.name) + " entry " + std::to_string(e));
            const auto& row = table.rows[static_cast<size_t>(e - 1)];
            EXPECT_EQ(info.atomCount, row[0]);
            EXPECT_EQ(info.linkCount, row[1]);
            EXPECT_EQ(info.attachDummy, row[2]);
            EXPECT_EQ(info.attachAtom, row[3]);
            ASSERT_NE(info.atoms, nullptr);
            // The entry's arrays line up: indices inside, every free valence
            // bonded once, the attach dummy bonded to the attach atom.
            std::vector<int> bonds(static_cast<size_t>(info.atomCount), 0);
            // A one-atom entry has no separate dummy to be bonded to, and its self-bond is skipped
            // below, so it counts as attached from the start.
            bool attached = info.atomCount == 1;
            for (int l = 0; l < info.linkCount; ++l) {
                const FragmentLink& link = info.links[l];
                // These checks stop the test at a bad index, since both ends are used to index
                // bonds right after.
                ASSERT_GE(link.a, 0);
                ASSERT_LT(link.a, info.atomCount);
                ASSERT_GE(link.b, 0);
                ASSERT_LT(link.b, info.atomCount);
                if (link.a == link.b) continue;  // a placeholder's self-bond
                ++bonds[static_cast<size_t>(link.a)];
                ++bonds[static_cast<size_t>(link.b)];
                // A link has no fixed direction here, so the pair is accepted either way round.
                if ((link.a == info.attachDummy && link.b == info.attachAtom) ||
                    (link.b == info.attachDummy && link.a == info.attachAtom))
                    attached = true;
            }
            // "LP" and "Du" are a free valence on a free valence.
            bool valenceOnValence = table.info == sybylInfo && (e == 20 || e == 26);
            // One-atom entries are left out because their self-bond was not counted, which leaves
            // their tally at 0 instead of 1.
            for (int a = 0; a < info.atomCount; ++a)
                if (isFreeValence(info.atoms[a]) && !valenceOnValence && info.atomCount > 1) {
                    EXPECT_EQ(bonds[static_cast<size_t>(a)], 1) << "free valence " << a;
                }
            EXPECT_TRUE(attached);
        }
    }
    EXPECT_EQ(chelateInfo[1].atomCount, 0);
}

TEST(FragmentTables, SpotValuesAndQuirksAreKept) {
    // Must come before the spots are built: their initialisers already reach through the entries'
    // atoms pointers.
    setFragments();
    struct Spot {
        const char* what;
        // A reference into the table, not a copy, so the expectations read the stored atom.
        const FragmentAtom& atom;
        int element, geometry;
        float x, y, z;
    };
    const Spot spots[] = {
        {"S.O centre", sybylInfo[29].atoms[1], 16, 4, 0, 0, 0.33f},
        {"S.O outer", sybylInfo[29].atoms[2], 0, 0, 0.3275f, 0, 0.3702f},
        {"K dummy", sybylInfo[22].atoms[0], 0, 0, 0, 0, 0},
        {"LP centre", sybylInfo[20].atoms[1], 0, 1, 0, 0, 1},
        {"phenyl para FV", ringInfo[7].atoms[11], 0, 1, 0, 0, 4.9236f},
        {"axial cyclohexyl dummy", ringInfo[5].atoms[12], 0, 1, 0.7606f, -0.6719f, 1.4494f},
        {"benzene ligand point", ligandInfo[6].atoms[1], 0, 7, 0, 0, 1},
        {"phosphoryl O", groupInfo[12].atoms[2], 8, 3, 0.6571f, 1.2606f, 2.0096f},
        {"octahedral last", hybridInfo[12].atoms[6], 0, 1, 0, -1, 1},
    };
    for (const Spot& s : spots) {
        EXPECT_EQ(s.atom.element, s.element) << s.what;
        EXPECT_EQ(s.atom.geometry, s.geometry) << s.what;
        EXPECT_FLOAT_EQ(s.atom.x, s.x) << s.what;
        EXPECT_FLOAT_EQ(s.atom.y, s.y) << s.what;
        EXPECT_FLOAT_EQ(s.atom.z, s.z) << s.what;
    }
    EXPECT_EQ(sybylInfo[7].links[0].order, 3);  // "N.1" attaches by a triple bond
    // The self-bond that marks ring entry 6 as a placeholder; the counting test relies on it when
    // it skips links with equal ends.
    EXPECT_EQ(ringInfo[6].links[0].a, ringInfo[6].links[0].b);
}

// The fused templates against the generator's record (checked there with
// RDKit): attachment indices, regular hexagons, planarity, frame.
TEST(FragmentTables, FusedRingTemplatesAreRegularAndAttachWhereNamed) {
    setFragments();
    std::ifstream in(std::string(OV_TEST_DATA_DIR) + "/ring_templates.txt");
    ASSERT_TRUE(in);
    std::string line;
    int entries = 0;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string kind, name, w;
        // If a line ends early, the values not reached keep these starts: entry 0 fails the range
        // check, and -1 matches no attachment index.
        int entry = 0, position = 0, dummy = -1, atom = -1;
        words >> kind;
        if (kind != "entry") continue;
        // The words before the two indices are labels, read into w and dropped.
        words >> entry >> name >> position >> w >> dummy >> w >> atom;
        // Entries 8 to 17 are the fused rings; the check also guards the index into ringInfo.
        ASSERT_GE(entry, 8);
        ASSERT_LE(entry, 17);
        const FragmentInfo& info = ringInfo[entry];
        SCOPED_TRACE(line);
        EXPECT_EQ(info.attachDummy, dummy);
        EXPECT_EQ(info.attachAtom, atom);
        int carbons = 0;
        for (int a = 0; a < info.atomCount; ++a) {
            const FragmentAtom& p = info.atoms[a];
            EXPECT_EQ(p.x, 0.0f);
            if (p.element == 6) {
                ++carbons;
                EXPECT_EQ(p.geometry, 3);
            } else {
                EXPECT_TRUE(isFreeValence(p));
            }
        }
        // Fits the counts in tableCases: 10 carbons and 8 free valences make the 18 atoms of
        // naphthalene, 14 and 10 make the 24 of the three-ring systems.
        EXPECT_EQ(carbons, name == "naphthalene" ? 10 : 14);
        for (int l = 0; l < info.linkCount; ++l) {
            const FragmentAtom& a = info.atoms[info.links[l].a];
            const FragmentAtom& b = info.atoms[info.links[l].b];
            // x can be left out of the distance because every atom was just found to have x = 0.
            double d = std::sqrt(std::pow(a.y - b.y, 2) + std::pow(a.z - b.z, 2));
            bool ring = a.element == 6 && b.element == 6;
            EXPECT_EQ(info.links[l].order, ring ? 5 : 1);
            EXPECT_NEAR(d, ring ? 1.386 : 1.0756, 2e-4);
        }
        // Entries attached through atom 0 (8, 10 and 13) have the dummy at the origin and the
        // attach atom up the z axis at the free valence's bond length. The others attach elsewhere
        // on the ring and are not held to this frame.
        if (dummy == 0) {
            EXPECT_EQ(info.atoms[0].y, 0.0f);
            EXPECT_EQ(info.atoms[0].z, 0.0f);
            EXPECT_EQ(info.atoms[1].y, 0.0f);
            EXPECT_NEAR(info.atoms[1].z, 1.0756, 1e-4);
        }
        ++entries;
    }
    // Also catches a record without entry lines, for which the loop would check nothing.
    EXPECT_EQ(entries, 10);
}

// ---------------------------------------------------------------- alignment

using AlignmentTest = MoleculeFixture;

// move2Zaxis fills rec and unmove2Zaxis uses it to undo the move, so the two calls must share the
// same record and structure.
TEST_F(AlignmentTest, Move2ZaxisPutsTheBondOnPlusZAndBackAgain) {
    // {0, 0, -2} points exactly away from +z, where the cross product of the two directions is
    // zero and gives no rotation axis.
    const double directions[][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 0, -2}, {0.3, -1.2, 0.7}, {0, 1, 0}};
    for (const auto& d : directions) {
        SCOPED_TRACE(testing::Message() << d[0] << " " << d[1] << " " << d[2]);
        _Center* from = atom(6, 1, 2, 3);
        _Center* to = atom(6, 1 + d[0], 2 + d[1], 3 + d[2]);
        // Lies off the bond, so its return shows that the whole structure was carried back and not
        // just the two ends.
        _Center* other = atom(8, -0.5, 4, 1);
        double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        ZAlignRec rec;
        ASSERT_EQ(move2Zaxis(from, to, molecule->main, &rec), 0);
        EXPECT_NEAR(from->x, 0, 1e-12);
        EXPECT_NEAR(from->z, 0, 1e-12);
        EXPECT_NEAR(to->x, 0, 1e-12);
        EXPECT_NEAR(to->y, 0, 1e-12);
        EXPECT_NEAR(to->z, length, 1e-12);
        // A centre added in the aligned frame comes back with the rest.
        _Center* added = atom(1, 0, 0, length + 1);
        unmove2Zaxis(molecule->main, &rec);
        EXPECT_NEAR(from->x, 1, 1e-12);
        EXPECT_NEAR(from->y, 2, 1e-12);
        EXPECT_NEAR(from->z, 3, 1e-12);
        EXPECT_NEAR(other->x, -0.5, 1e-12);
        EXPECT_NEAR(other->y, 4, 1e-12);
        EXPECT_NEAR(other->z, 1, 1e-12);
        // The added atom lies one unit beyond the bond's end, on its line. For d = {0, 0, -2} the
        // length is 2, the atom goes in at z = 3 and must come back at (1, 2, 3 - 2 * 3 / 2) = (1,
        // 2, 0).
        EXPECT_NEAR(added->x, 1 + d[0] * (length + 1) / length, 1e-12);
        EXPECT_NEAR(added->y, 2 + d[1] * (length + 1) / length, 1e-12);
        EXPECT_NEAR(added->z, 3 + d[2] * (length + 1) / length, 1e-12);
        // Each direction starts again without the atoms of the one before.
        for (_Center* c : {from, to, other, added}) deleteAtom(molecule, c);
    }
}

// Two atoms at one place give no direction to align, so both the molecule and the template version
// return -1. The comparisons are exact because a refusal must leave the coordinates untouched.
TEST_F(AlignmentTest, CoincidentAtomsAreRefusedAndNothingMoves) {
    _Center* a = atom(6, 1, 1, 1);
    _Center* b = atom(6, 1, 1, 1);
    _Center* c = atom(6, 2, 3, 4);
    ZAlignRec rec;
    EXPECT_EQ(move2Zaxis(a, b, molecule->main, &rec), -1);
    EXPECT_EQ(c->x, 2);
    EXPECT_EQ(c->y, 3);
    EXPECT_EQ(c->z, 4);
    FragmentAtom atoms[2] = {{0, 1, 1, 1, 1}, {6, 4, 1, 1, 1}};
    EXPECT_EQ(moveGroup2Zaxis(0, 1, atoms, 2, &rec), -1);
    EXPECT_EQ(atoms[1].x, 1.0f);
}

TEST(FragmentAlignment, MoveGroup2ZaxisRoundTripsATemplate) {
    setFragments();
    FragmentInfo& info = groupInfo[4];  // amide attached at N: dummy 4, atom 3
    // The template is turned in place in the shared table, so the copy is the only record of where
    // its atoms stood.
    std::vector<FragmentAtom> before(info.atoms, info.atoms + info.atomCount);
    ZAlignRec rec;
    ASSERT_EQ(moveGroup2Zaxis(info.attachDummy, info.attachAtom, info.atoms, info.atomCount, &rec), 0);
    const FragmentAtom& d = info.atoms[info.attachDummy];
    const FragmentAtom& t = info.atoms[info.attachAtom];
    EXPECT_NEAR(d.x, 0, 1e-6);
    EXPECT_NEAR(d.z, 0, 1e-6);
    EXPECT_NEAR(t.x, 0, 1e-6);
    EXPECT_NEAR(t.y, 0, 1e-6);
    // The distance from dummy to attach atom, kept by the move. Template coordinates are floats,
    // hence looser tolerances than for the molecule's doubles.
    EXPECT_NEAR(t.z, 1.02, 1e-5);
    unmoveGroup2Zaxis(info.atoms, info.atomCount, &rec);
    for (int i = 0; i < info.atomCount; ++i) {
        EXPECT_NEAR(info.atoms[i].x, before[static_cast<size_t>(i)].x, 1e-5);
        EXPECT_NEAR(info.atoms[i].y, before[static_cast<size_t>(i)].y, 1e-5);
        EXPECT_NEAR(info.atoms[i].z, before[static_cast<size_t>(i)].z, 1e-5);
    }
}

// The count 3 passed to orientFragment selects the centres at the end of the list, here c3, c4 and
// extra, which are turned about c3 as one body.
TEST_F(AlignmentTest, OrientFragmentTurnsTheLastCentresOntoTheBond) {
    // The molecule's bond c2->c1 points along +y; the fragment's c3->c4
    // along a, moved about c3.
    struct Case {
        const char* name;
        double a[3];
    };
    // Measured against the +y bond, the directions stand at 0, 180, 90 and about 121 degrees. The
    // first two are the special cases, having no cross product to turn about.
    const Case cases[] = {{"parallel", {0, 1, 0}}, {"antiparallel", {0, -1, 0}},
                          {"antiparallel along -x", {-1, 0, 0}}, {"general", {0.2, -0.5, 0.8}}};
    // Made before the loop, so these two come ahead of the fragment's centres and stay outside the
    // last three.
    _Center* c2 = atom(6, 0, 0, 0);
    _Center* c1 = atom(6, 0, 1.5, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        _Center* c3 = atom(6, 5, 5, 5);
        _Center* c4 = atom(1, 5 + c.a[0], 5 + c.a[1], 5 + c.a[2]);
        // The offset (a1, -a0, 0) has a zero dot product with a. For a = (0, 1, 0) the atom sits
        // at (6, 5, 5), which is why the parallel case expects x = 6.
        _Center* extra = atom(1, 5 + c.a[1], 5 - c.a[0], 5);  // perpendicular to a
        double before = GetCenterDistance(c4, extra);
        orientFragment(c1, c2, c3, c4, 3, molecule->main);
        double n = std::sqrt(c.a[0] * c.a[0] + c.a[1] * c.a[1] + c.a[2] * c.a[2]);
        EXPECT_NEAR(c3->x, 5, 1e-12);
        EXPECT_NEAR(c4->x - 5, 0, 1e-12);
        EXPECT_NEAR(c4->y - 5, n, 1e-12);
        EXPECT_NEAR(c4->z - 5, 0, 1e-12);
        // An unchanged distance between two turned atoms shows that the fragment moved rigidly.
        EXPECT_NEAR(GetCenterDistance(c4, extra), before, 1e-12);
        if (std::string(c.name) == "parallel") {
            EXPECT_EQ(extra->x, 6);  // nothing moved
        }
        EXPECT_EQ(c1->y, 1.5);
        // Removed so that the next case's three atoms are again the last in the list.
        for (_Center* x : {c3, c4, extra}) deleteAtom(molecule, x);
    }
}

// The result is a unit vector perpendicular to the axis, taken from the coordinate axis along
// which the input is smallest. (r, r, 0) is smallest in z and gives z; (0, 0, 5) ties in x and y,
// and y is expected.
TEST(FragmentAlignment, FormAltRotateVectorChoosesTheSmallestAxis) {
    struct Case {
        double axis[3];
        double expected[3];
    };
    const double r = 1 / std::sqrt(2.0);
    const Case cases[] = {{{0, 0, 5}, {0, 1, 0}}, {{r, r, 0}, {0, 0, 1}}, {{0.1, 3, 2}, {1, 0, 0}}};
    for (const Case& c : cases) {
        double axis[3] = {c.axis[0], c.axis[1], c.axis[2]};
        double out[3];
        EXPECT_EQ(formAltRotateVector(axis, out), 1);
        double dot = out[0] * axis[0] + out[1] * axis[1] + out[2] * axis[2];
        EXPECT_NEAR(dot, 0, 1e-12);
        // For (0.1, 3, 2) the x axis is only the starting choice: its dot product with the input
        // is 0.1, so the result must differ from (1, 0, 0), and just the right angle is checked.
        if (c.axis[0] != 0.1) {
            for (int i = 0; i < 3; ++i) EXPECT_NEAR(out[i], c.expected[i], 1e-12);
        }
    }
}
