// Structure text: golden text, round trips, older layouts, hostile input,
// the input text, and the planes the reader makes.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/model/Residues.h"
#include "CLMacGUI/model/StructureText.h"
#include "CLMacGUI/model/tests/ModelFixture.h"

namespace {

// Writes hand-built molecules as structure text, reads text back and compares both with expected
// text, counts and fields. The fixture's `molecule` is the source, filled through atom() and
// written by saved(), while read() puts text into the second molecule, `other`. Reading appends to
// what `other` already holds, so tests that read several texts call TearDown and SetUp between
// them unless the appending is what they check. Serials in the text count from 1 while the centre
// arrays count from 0, and many expected values rest on that shift.
std::string saved(_Molecule* m, int display = 0) {
    OVString* text = nullptr;
    EXPECT_EQ(SaveStructure(&text, m->main, display), 0);
    std::string out = text ? GetOVStringBuffer(text) : "";
    DisposeOVString(&text);
    return out;
}

}  // namespace

// Both molecules take their records from the same pools but share no atoms, so a field found in
// `other` after a read can only have come through the text.
class StructureTextTest : public MoleculeFixture {
  protected:
    // A second molecule to read into.
    void SetUp() override {
        // The fixture has to be set up first, because its pools are what the second molecule is
        // made from.
        MoleculeFixture::SetUp();
        ASSERT_EQ(addMolecule(&other, pools), 0);
        ASSERT_EQ(initMolecule(other, 1), 0);
    }
    void TearDown() override {
        // Given back before the fixture's teardown, while the pools it came from are still there.
        freeMolecule(other, pools);
        MoleculeFixture::TearDown();
    }
    // Gives the reader's status code. A caller that doesn't care whether the text had bond data
    // leaves out `hessian`, and a local takes the answer.
    int read(const std::string& text, int* hessian = nullptr) {
        int h = 0;
        return ReadStructure(text.c_str(), other->main, hessian ? hessian : &h);
    }
    // Water with a frozen, labelled, charged oxygen and a deuterium.
    void buildWater() {
        // The order of creation fixes the serials in the text: oxygen 1, the plain hydrogen 2, the
        // deuterium 3.
        _Center* o = atom(8, 0, 0, 0);
        _Center* h1 = atom(1, 0.9572, 0, 0, kGeometryTerminal);
        _Center* h2 = atom(1, -0.24, 0.927, 0, kGeometryTerminal);
        insertLink(molecule, o, h1, 1);
        insertLink(molecule, o, h2, 1);
        o->flags |= kCenterFrozen;
        h2->isotope = 2;
        o->formalCharge = CFraction(-1, 2);
    }
    _Molecule* other = nullptr;
};

TEST_F(StructureTextTest, GoldenTextOfWater) {
    buildWater();
    // Blocks without content are still written with their opening and closing words. In the
    // HESSIAN block the first row is minus each atom's geometry code, followed by one row per
    // bond: two serials and the order. WT=3~2 gives atom 3 the isotope 2.
    const std::string golden =
        " 8   0.000000000   0.000000000   0.000000000\n"
        " 1   0.957200000   0.000000000   0.000000000\n"
        " 1  -0.240000000   0.927000000   0.000000000\n"
        "ENDCART\nEMPTYVAL\nENDEMPTYVAL\nPLANE\nENDPLANE\nPOINT\nENDPOINT\n"
        "ISOTOPE\n WT=3~2\nENDISOTOPE\n"
        "FROZEN\n    1\nENDFROZEN\n"
        "TRANSITION\nENDTRANSITION\nATOMALIGN\nENDATOMALIGN\n"
        "ATOMLABELS\n\"O\"\n\"H\"\n\"H\"\nENDATOMLABELS\n"
        "SEARCHCENTER\nENDSEARCHCENTER\n"
        "BEGINFORMALCHARGE\n 1 -1/2\nENDFORMALCHARGE\n"
        "BEGINRES\nENDRES\n"
        "HESSIAN\n   -4   -1   -1\n    1    2    1\n    1    3    1\nENDHESS\n"
        "SEARCHLINK\nENDSEARCHLINK\n"
        "LIGAND\nENDLIGAND\n";
    std::string text = saved(molecule);
    // Only the start is compared in full, up to the ligand block; of the display data after it the
    // test asks just that the block exists.
    ASSERT_EQ(text.substr(0, golden.size()), golden);
    EXPECT_NE(text.find("STRUCTMODEL\n"), std::string::npos);

    // The deuterium of atom 3 goes into the property input as well.
    EXPECT_NE(text.find("BEGINPROPIN\n  WT=3~2 \nENDPROPIN\nENDINPUT\n"), std::string::npos) << text;
}

TEST_F(StructureTextTest, RoundTripKeepsAtomsBondsAndObjects) {
    buildWater();
    // With the three water atoms in front, this carbon is index 3 and serial 4, the nitrogen index
    // 4 and serial 5, and the ligand point below index 5.
    _Center* c = atom(6, 3, 0, 0);
    _Center* n = atom(7, 4.4, 0, 0);
    insertLink(molecule, c, n, 3)->search = 1;
    c->alignMark = 2;
    c->flags |= kCenterSearchMatch;
    // Placed midway between its two anchors, (3 + 4.4) / 2 = 3.7, so a position recomputed from
    // them agrees with the one set here.
    _Center* lig = insertAtom(molecule, nullptr, 0, kGeometryLigandPoint, 0, 3.7, 0, 0);
    SetCenterLabel(molecule, lig, "Lig1");
    insertLink(molecule, lig, c, 0);
    insertLink(molecule, lig, n, 0);
    insertConstraint(molecule, 0, 1, molecule->main->centres[0], c, nullptr, nullptr, 2.5, 0, 0, 10.0);
    insertConstraint(molecule, 0, 0x201, c, n, nullptr, nullptr, 1.2, 0, 1, 10.0);
    // Group 5 is the only numbered group, so it comes back as 1. The values 90, 120 and 10 are the
    // start, the end and the number of steps.
    insertConstraint(molecule, 5, 0x102, c, n, molecule->main->centres[0], nullptr, 90, 120, 10, 100.0);
    // Anchors are given as centre indices from 0, not as serials: the three water atoms here, and
    // carbon and nitrogen for the point below.
    ASSERT_NE(insertPlaneWithAnchorIndexVector(molecule, {0, 1, 2}, nullptr), nullptr);
    ASSERT_NE(insertPointWithAnchorIndexVector(molecule, {3, 4}, nullptr), nullptr);
    molecule->viewMatrix[12] = 1.5f;
    molecule->labelKind = 4;
    std::strcpy(molecule->calc.conformerMethod, "SYSTEMATIC");
    newFold(molecule, c, n, 3);
    // A fold without a second atom belongs to the atom itself, and its count is kept on the centre
    // instead of on a bond.
    newFold(molecule, molecule->main->centres[0], nullptr, 2);
    _ObjectGroup* first = AddGroup(molecule);
    ASSERT_EQ(AddGroupArray(first, 2), 0);
    first->kind = 7;
    first->members[0] = {1, c};
    first->members[1] = {1, n};
    _ObjectGroup* second = AddGroup(molecule);
    ASSERT_EQ(AddGroupArray(second, 1), 0);
    // A group may be a member of another. The reader has to turn this reference into its own first
    // group, which works because that group stands earlier in the text.
    second->members[0] = {3, first};
    second->label = strdup("outer");

    std::string text = saved(molecule, 1);
    int hessian = 0;
    ASSERT_EQ(read(text, &hessian), 0);
    EXPECT_EQ(hessian, 1);
    _Structure* a = molecule->main;
    _Structure* b = other->main;
    ASSERT_EQ(b->centreCount, a->centreCount);
    for (int32_t i = 0; i < a->centreCount; ++i) {
        SCOPED_TRACE(i);
        const _Center* x = a->centres[i];
        const _Center* y = b->centres[i];
        EXPECT_EQ(y->atomicNumber, x->atomicNumber);
        // Coordinates are written with nine decimals, so rounding moves them by at most 5e-10.
        EXPECT_NEAR(y->x, x->x, 1e-9);
        EXPECT_NEAR(y->y, x->y, 1e-9);
        EXPECT_EQ(y->geometry, x->geometry);
        EXPECT_EQ(y->isotope, x->isotope);
        EXPECT_EQ(y->flags & (kCenterFrozen | kCenterFreeValence | kCenterSearchMatch),
                  x->flags & (kCenterFrozen | kCenterFreeValence | kCenterSearchMatch));
        EXPECT_EQ(y->alignMark, x->alignMark);
        EXPECT_EQ(y->formalCharge.numerator, x->formalCharge.numerator);
    }
    EXPECT_STREQ(b->centres[5]->label, "Lig1");
    EXPECT_NEAR(b->centres[5]->x, 3.7, 1e-9);
    ASSERT_EQ(b->linkCount, a->linkCount);
    for (int32_t i = 0; i < a->linkCount; ++i) {
        const _Link* x = a->links[i];
        // Bonds are looked up by their end atoms, not by position in the list, so the check
        // doesn't depend on the order in which the reader made them. Serials less one give the
        // indices in the copy.
        _Link* y = GetCenterNeighborLink(b->centres[x->a->serial - 1], b->centres[x->b->serial - 1]);
        ASSERT_NE(y, nullptr) << i;
        EXPECT_EQ(y->order, x->order);
        EXPECT_EQ(y->search, x->search);
    }
    ASSERT_EQ(other->constraintCount, 3);
    EXPECT_EQ(other->constraints[0]->kind, 1);
    EXPECT_EQ(other->constraints[1]->kind, 0x201);
    EXPECT_EQ(other->constraints[2]->kind, 0x102);
    EXPECT_EQ(other->constraints[2]->group, 1);  // groups renumber from 1
    EXPECT_DOUBLE_EQ(other->constraints[2]->endValue, 120);
    EXPECT_EQ(other->constraints[2]->steps, 10);
    ASSERT_EQ(other->planeCount, 1);
    EXPECT_EQ(other->planes[0]->anchorCount, 3);
    ASSERT_EQ(other->pointCount, 1);
    EXPECT_NEAR(other->points[0]->position[0], 3.7, 1e-9);
    EXPECT_FLOAT_EQ(other->viewMatrix[12], 1.5f);
    EXPECT_EQ(other->labelKind, 4);
    EXPECT_STREQ(other->calc.conformerMethod, "SYSTEMATIC");
    // Folds come back newest first, so one write and read reverses them.
    ASSERT_NE(other->folds, nullptr);
    // The oxygen's fold was added last and so written first. The reader puts each fold at the
    // head, which leaves the C-N fold in front here.
    EXPECT_EQ(other->folds->b, b->centres[4]);
    EXPECT_EQ(other->folds->count, 3u);
    EXPECT_EQ(GetLink(b->centres[3], b->centres[4])->foldCount, 3);
    ASSERT_NE(other->folds->next, nullptr);
    EXPECT_EQ(other->folds->next->b, nullptr);
    EXPECT_EQ(b->centres[0]->foldCount, 2);
    ASSERT_EQ(other->groupCount, 2);
    EXPECT_EQ(other->groups[0]->kind, 7);
    EXPECT_EQ(other->groups[0]->label, nullptr);
    ASSERT_EQ(other->groups[0]->memberCount, 2);
    // The member must point to the atom that was read, not to the one in the source molecule.
    EXPECT_EQ(other->groups[0]->members[1].object, b->centres[4]);
    ASSERT_EQ(other->groups[1]->memberCount, 1);
    EXPECT_EQ(other->groups[1]->members[0].kind, 3);
    EXPECT_EQ(other->groups[1]->members[0].object, other->groups[0]);
    EXPECT_STREQ(other->groups[1]->label, "outer");
    EXPECT_NE(text.find("\n\"\"\n 0 0 0\n"), std::string::npos) << "a group without label writes \"\"";
    // A second write gives the same text but for the order of the folds;
    // a second round trip restores it.
    std::string again = saved(other, 1);
    EXPECT_NE(again, text);
    // This frees both molecules, so no centre, bond or group pointer from above may be used any
    // more. The two texts are strings of their own and survive.
    TearDown();
    SetUp();
    ASSERT_EQ(read(again), 0);
    // The fold list has now been reversed twice and stands as it first did, so the whole text must
    // match.
    EXPECT_EQ(saved(other, 1), text);
}

TEST_F(StructureTextTest, OlderLayoutsAndLineEndings) {
    struct Case {
        const char* name;
        const char* text;
        int atoms, freeValences, bonds, constraints;
    };
    // The texts also mix CR LF, lone CR and LF line ends. In the ATOMMODEL case the bond 1-2 is
    // given in two blocks and must still count once. In the ligand case the third atom is the
    // ligand point, which the bond line addresses as -1.
    const Case cases[] = {
        {"no EMPTYVAL: dummies and hydrogens become free valences",
         " 6 0 0 0\r\n 1 1.09 0 0\r\n 0 -1 0 0\r\nENDCART\r\nENDINPUT\r\n", 3, 2, 0, 0},
        {"empty EMPTYVAL keeps them atoms", " 6 0 0 0\r 1 1.09 0 0\rENDCART\rEMPTYVAL\rENDEMPTYVAL\r", 2, 0, 0, 0},
        {"lower-case endcart", " 6 0 0 0\n 6 1.5 0 0\nendcart\nEMPTYVAL\nENDEMPTYVAL\n", 2, 0, 0, 0},
        {"older CONSTRAINT block", " 6 0 0 0\n 6 1.5 0 0\nENDCART\nEMPTYVAL\nENDEMPTYVAL\n"
                                   "CONSTRAINT\n1 2 0 0 1.6\nENDCON\n", 2, 0, 0, 1},
        {"older ATOMMODEL block and bond lines", " 6 0 0 0\n 6 1.5 0 0\nENDCART\nEMPTYVAL\nENDEMPTYVAL\n"
                                                 "HESSIAN\n -4 -4\n 1 2 1\nENDHESS\nATOMMODEL\n1 2 1 0\nENDATOMMODEL\n",
         2, 0, 1, 0},
        {"seven-character ligand bond labels", " 6 0 0 0\n 6 1.5 0 0\nENDCART\nEMPTYVAL\nENDEMPTYVAL\n"
                                               "HESSIAN\n -4 -4\nENDHESS\nLIGAND\nPOINT \"Lig1\"   1   \n"
                                               "BOND \"Bond100\"   -1    2    1\nENDLIGAND\n", 3, 0, 2, 0},
        {"no atoms", "ENDCART\nEMPTYVAL\nENDEMPTYVAL\nENDINPUT\n", 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        ASSERT_EQ(read(c.text), 0);
        EXPECT_EQ(other->main->centreCount, c.atoms);
        int freeValences = 0;
        for (int32_t i = 0; i < other->main->centreCount; ++i)
            freeValences += (other->main->centres[i]->flags & kCenterFreeValence) != 0;
        EXPECT_EQ(freeValences, c.freeValences);
        EXPECT_EQ(other->main->linkCount, c.bonds);
        EXPECT_EQ(other->constraintCount, c.constraints);
    }
}

// A unit cell is the molecule's second box; the first, the boundary box,
// is recomputed from the atoms and must not take it over.
TEST_F(StructureTextTest, UnitCellIsTheSecondBoxAndSurvivesTheBounds) {
    // The rows are the cell's edge vectors. The box is laid around the origin, so edges of 4, 6
    // and 8 give limits of 2, 3 and 4 on either side.
    ASSERT_EQ(read(" 6 0 0 0\nENDCART\nEMPTYVAL\nENDEMPTYVAL\nUNITCELL\n4.0 0 0\n0 6.0 0\n0 0 8.0\nENDUNITCELL\n"), 0);
    const DisplayBox& cell = other->boxes[1];
    EXPECT_EQ(cell.show, 1);
    EXPECT_FLOAT_EQ(cell.minimum[0], -2);
    EXPECT_FLOAT_EQ(cell.maximum[1], 3);
    EXPECT_FLOAT_EQ(cell.maximum[2], 4);
    // This refills the boundary box from the single atom. Were the cell kept in that first box,
    // its limits would be lost here.
    boundMolecule(other);
    EXPECT_FLOAT_EQ(other->boxes[1].maximum[2], 4);
    EXPECT_EQ(other->boxes[0].show, 0);
}

TEST_F(StructureTextTest, HostileTextsGiveTheirCodes) {
    std::string longLine(5000, '7');
    struct Case {
        const char* name;
        std::string text;
        int status;
        int atoms;
    };
    // An error doesn't undo what was read before it: the unclosed blocks report the end of the
    // text, yet their atom stays. Among the serials, 99999999999 doesn't fit 32 bits and
    // -2147483648 has no positive counterpart there, so negating it to get a ligand number would
    // overflow. The second atom expected in that case is the ligand point, made although its
    // anchors don't exist.
    const Case cases[] = {
        {"atom line short of numbers", " 6 0 0\nENDCART\n", kStructBadLine, 0},
        {"atomic number out of the table", " 999 0 0 0\nENDCART\n", kStructBadLine, 0},
        {"coordinate not finite", " 6 nan 0 0\nENDCART\n", kStructBadLine, 0},
        {"block never closed", " 6 0 0 0\nENDCART\nFROZEN\n 1\n", kStructEndOfText, 1},
        {"atoms never closed", " 6 0 0 0\n", kStructEndOfText, 1},
        {"serials out of range are ignored",
         " 6 0 0 0\nENDCART\nFROZEN\n 0 -3 2 2147483647 99999999999\nENDFROZEN\nHESSIAN\n -4\n 1 7 1\n 1 1 1\n"
         "-2147483648 1 1\nENDHESS\nLIGAND\nBOND \"x\" -2147483648 1 1\nPOINT \"L\" 5 -1\nENDLIGAND\n"
         "STRUCTMODEL\n1 1\n-2147483648 1 1 1\nENDSTRUCTMODEL\nBEGINCONSTRAINTS\n DIST 1 9 2.0\nENDCONSTRAINTS\n",
         0, 2},
        {"bond order out of range", " 6 0 0 0\n 6 1 0 0\nENDCART\nHESSIAN\n -4 -4\n 1 2 99\n 1 2 -5\nENDHESS\n", 0, 2},
        {"overlong line keeps its place", " 6 0 0 0\nENDCART\n" + longLine + "\nFROZEN\n 1\nENDFROZEN\n", 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        EXPECT_EQ(read(c.text), c.status);
        EXPECT_EQ(other->main->centreCount, c.atoms);
    }
    // A null text counts as one that ends at once, and the pointer for the bond data answer may be
    // null as well.
    EXPECT_EQ(ReadStructure(nullptr, other->main, nullptr), kStructEndOfText);
}

// The geometry list takes minus a geometry code or a Sybyl atom type.
TEST_F(StructureTextTest, GeometryListTakesSybylTypes) {
    // Numbers above zero are looked up as atom types and negative ones are geometry codes with the
    // sign turned. Thus 2 gives geometry 3, 13 gives 1, -4 gives 4, and the unknown 99 leaves 0.
    ASSERT_EQ(read(" 6 0 0 0\n 1 1 0 0\n 7 2 0 0\n 6 3 0 0\nENDCART\nHESSIAN\n 2 13 -4 99\nENDHESS\n"), 0);
    ASSERT_EQ(other->main->centreCount, 4);
    const int expected[] = {3, 1, 4, 0};  // "C.2", "H", tetrahedral, no type
    for (int i = 0; i < 4; ++i) EXPECT_EQ(other->main->centres[i]->geometry, expected[i]) << i;
}

TEST_F(StructureTextTest, InputTextHonoursUnitsAndPerceivesBonds) {
    // Kept in a named string because the table below stores only a pointer to its characters. The
    // unit word follows 2000 filler characters, so a reader that looks at just the start of the
    // line would miss it and leave the coordinates unconverted.
    const std::string longBohr =
        "C HF " + std::string(2000, 'X') + " BOHR\n  3-21G\nethane\n0 1\n 6 0 0 0\n 6 2.91018 0 0\nENDCART\n";
    struct Case {
        const char* name;
        const char* text;
        int status;
        double x;  // of the second atom
        int bonds;
    };
    // Both units describe the same molecule: 2.91018 x 0.529177 is about 1.54, a carbon-carbon
    // distance at which a bond is perceived. A HESSIAN block stops perception even when it is
    // empty, hence no bonds in that case.
    const Case cases[] = {
        {"angstrom, bonds perceived", "C SP\n  HF 3-21G\nethane\n0 1\n 6 0 0 0\n 6 1.54 0 0\nENDCART\nENDINPUT\n", 0,
         1.54, 1},
        {"bohr is converted", "  HF BOHR\nethane\n0 1\n 6 0 0 0\n 6 2.91018 0 0\nENDCART\nENDINPUT\n", 0,
         2.91018 * 0.529177210903, 1},
        {"HESSIAN given: no perception", "  HF\nx\n0 1\n 6 0 0 0\n 6 1.54 0 0\nENDCART\nHESSIAN\nENDHESS\n", 0, 1.54,
         0},
        {"charge line malformed", "  HF\nx\nzero one\n 6 0 0 0\nENDCART\n", kStructBadLine, 0, 0},
        {"unit word beyond the line buffer", longBohr.c_str(), 0, 2.91018 * 0.529177210903, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        ASSERT_EQ(readInput(other, c.text), c.status);
        // After a failed read there is no second atom to look at, so the checks below would reach
        // past the list.
        if (c.status) continue;
        EXPECT_NEAR(other->main->centres[1]->x, c.x, 1e-6);
        EXPECT_EQ(other->main->linkCount, c.bonds);
    }
}

TEST_F(StructureTextTest, PlanesThroughTheirAnchors) {
    struct Case {
        const char* name;
        std::vector<std::array<double, 3>> atoms;
        double equation[4];
    };
    // Four zeros mean that no single equation is expected, since endlessly many planes pass
    // through two points or a line. For the square, -1 x 2 + 2 = 0 holds for each corner, and the
    // sign of the normal is tested too.
    const Case cases[] = {
        {"square at z = 2", {{0, 0, 2}, {1, 0, 2}, {0, 1, 2}, {1, 1, 2}}, {0, 0, -1, 2}},
        {"two atoms: through their centroid", {{1, 1, 0}, {3, 1, 0}}, {0, 0, 0, 0}},
        {"collinear atoms: through their centroid", {{0, 2, 5}, {1, 2, 5}, {2, 2, 5}}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        std::vector<int> indices;
        for (const auto& p : c.atoms) {
            atom(6, p[0], p[1], p[2]);
            // The size before the push is the index of the atom just added, so the anchors are 0,
            // 1, 2 and so on.
            indices.push_back(static_cast<int>(indices.size()));
        }
        _Plane* plane = insertPlaneWithAnchorIndexVector(molecule, indices, nullptr);
        ASSERT_NE(plane, nullptr);
        const double* e = plane->equation;
        // The normal has length 1, so the sums below are true distances from the plane.
        EXPECT_NEAR(e[0] * e[0] + e[1] * e[1] + e[2] * e[2], 1.0, 1e-12);
        double onPlane = e[0] * plane->centre[0] + e[1] * plane->centre[1] + e[2] * plane->centre[2] + e[3];
        EXPECT_NEAR(onPlane, 0.0, 1e-9);
        // Holds for the undetermined cases too: whichever plane is chosen has to contain the atoms
        // themselves, not just their centroid.
        for (const auto& p : c.atoms) EXPECT_NEAR(e[0] * p[0] + e[1] * p[1] + e[2] * p[2] + e[3], 0.0, 1e-9);
        if (c.equation[3] != 0) {
            for (int k = 0; k < 4; ++k) EXPECT_NEAR(e[k], c.equation[k], 1e-9);
        }
    }
}

// Replays the fuzz corpus, as structure text and as input text: every input
// must read without a crash or a leak and give one of the reader's codes.
TEST_F(StructureTextTest, FuzzCorpusReplays) {
    std::string dir = std::string(OV_TEST_DATA_DIR) + "/structure_fuzz";
    DIR* d = opendir(dir.c_str());
    ASSERT_NE(d, nullptr);
    int files = 0;
    while (dirent* e = readdir(d)) {
        // Passes over the entries "." and ".." along with hidden files.
        if (e->d_name[0] == '.') continue;
        // Binary mode keeps the bytes as stored, carriage returns included, since line ends are
        // part of what the reader has to cope with.
        std::ifstream in(dir + "/" + e->d_name, std::ios::binary);
        std::stringstream buf;
        buf << in.rdbuf();
        TearDown();
        SetUp();
        // The text is handed over as a C string, so reading stops at the first zero byte of a
        // file. An empty file gives an empty text.
        int status = read(buf.str());
        EXPECT_TRUE(status == 0 || status == kStructEndOfText || status == kStructBadLine || status == -108)
            << e->d_name << " " << status;
        OVString* text = nullptr;
        // Whatever a failed read leaves behind must still be sound enough to be written, with the
        // display data included.
        EXPECT_EQ(SaveStructure(&text, other->main, 1), 0) << e->d_name;
        DisposeOVString(&text);
        // The second reading needs an empty molecule, or it would append to the atoms from the
        // first.
        TearDown();
        SetUp();
        status = readInput(other, buf.str().c_str());
        EXPECT_TRUE(status == 0 || status == kStructEndOfText || status == kStructBadLine || status == -108)
            << e->d_name << " as input text: " << status;
        ++files;
    }
    closedir(d);
    // Without this an empty directory would pass with nothing tested.
    EXPECT_GT(files, 0);
}

TEST_F(StructureTextTest, LigandPointsFollowTheirAnchorsAndTracesAppend) {
    _Center* ring[5];
    // 1.2566 is a fifth of a full turn in radians, cut to four decimals. The ring's centre is
    // therefore only nearly at x = 0, hence the wide tolerance for x, while z is 1.0 for all five.
    for (int i = 0; i < 5; ++i) ring[i] = atom(6, std::cos(i * 1.2566), std::sin(i * 1.2566), 1.0);
    _Center* lig = insertAtom(molecule, nullptr, 0, kGeometryLigandPoint, 0, 0, 0, 0);
    for (_Center* c : ring) insertLink(molecule, lig, c, 0);
    // The ligand point was created at the origin and has to move to the centroid of its five
    // bonded atoms; z going from 0 to 1 shows that it did.
    UpdateLigandCoords(molecule->main);
    EXPECT_NEAR(lig->x, 0, 1e-4);
    EXPECT_NEAR(lig->z, 1.0, 1e-9);
    EXPECT_EQ(lig->linkCount, 5);
    _Point* point = insertPoint(molecule, ring, 5);
    ASSERT_NE(point, nullptr);
    double xyz[3];
    GetPointXYZ(point, xyz);
    EXPECT_NEAR(xyz[2], 1.0, 1e-9);
    EXPECT_STREQ(point->label, "Pnt1");

    // An array and not a pointer to a literal, because mkstemp writes the chosen name over the X
    // characters.
    char path[] = "/tmp/ov_geom_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // Only the name is needed, as DumpStructureString takes a path and opens the file by itself.
    close(fd);
    DumpStructureString("ENDCART", path);
    std::ifstream in(path);
    std::string a, b, c;
    std::getline(in, a);
    std::getline(in, b);
    std::getline(in, c);
    // The text stands between two lines of 24 characters, which are checked for their length
    // alone.
    EXPECT_EQ(b, "ENDCART");
    EXPECT_EQ(a.size(), 24u);
    EXPECT_EQ(c.size(), 24u);
    unlink(path);
}

TEST_F(StructureTextTest, PastingAppendsAndKeepsDisplaySettings) {
    buildWater();
    molecule->main->model = 2;
    // The text is taken here, so atoms added to the source afterwards aren't in it.
    std::string text = saved(molecule);
    atom(6, 9, 9, 9);  // the target already holds an atom
    other->main->model = 4;
    // This atom holds index 0 in the target, so the three pasted ones follow at 1 to 3 and each
    // serial in the text has to be shifted by the one atom already there.
    _Center* first = insertAtom(other, nullptr, 6, 4, 0, 9, 9, 9);
    ASSERT_EQ(read(text), 0);
    ASSERT_EQ(other->main->centreCount, 4);
    EXPECT_EQ(other->main->centres[0], first);
    EXPECT_EQ(other->main->centres[1]->atomicNumber, 8) << "serial 1 is the first new atom";
    // Bond 1-2 of the text must join the pasted oxygen and hydrogen. Without the shift it would
    // tie the old carbon to the oxygen.
    EXPECT_TRUE(isBonded(other->main->centres[1], other->main->centres[2]));
    EXPECT_TRUE(other->main->centres[1]->flags & kCenterFrozen);
    EXPECT_EQ(other->main->model, 4) << "a paste keeps the structure's display model";
}

TEST_F(StructureTextTest, RemovingAPointKeepsPoolOrder) {
    _Center* a = atom(6);
    _Point* p[3];
    // The loop variable is a reference, so the new points are stored in the array itself.
    for (auto& point : p) point = insertPoint(molecule, &a, 1);
    removePoint(molecule, p[1]);
    ASSERT_EQ(molecule->pointCount, 2);
    EXPECT_EQ(molecule->points[0], p[0]);
    EXPECT_EQ(molecule->points[1], p[2]);
    // The freed record is taken again and listed at its place in the pool.
    _Point* again = insertPoint(molecule, &a, 1);
    // The pool hands out the freed record again, so the same address comes back, and it stands
    // before p[2] although it was inserted later.
    EXPECT_EQ(again, p[1]);
    removePoint(molecule, p[0]);
    ASSERT_EQ(molecule->pointCount, 2);
    // With p[0] gone the reused record comes first, which shows that the list follows the pool's
    // order and not the order of insertion.
    EXPECT_EQ(molecule->points[0], again);
    EXPECT_EQ(molecule->points[1], p[2]);
    // p[0] was the first point and carried this label. The result 1 means that the name could be
    // reserved, so removing a point also gives up its label.
    EXPECT_EQ(reserveLabel(&molecule->labels, "Pnt1"), 1) << "the label is free again";
}

TEST_F(StructureTextTest, RowsOfSerialsWrapAtTwelveAndSixPairs) {
    for (int i = 0; i < 13; ++i) {
        _Center* c = atom(6, 1.6 * i, 0, 0);
        c->flags |= kCenterFrozen;
        // Twelve marks fill exactly two rows of six pairs, and no empty row may follow. The
        // thirteen frozen atoms test the other case, a row with one serial left over.
        if (i < 12) c->alignMark = 1;
    }
    std::string text = saved(molecule);
    EXPECT_NE(text.find("FROZEN\n    1    2    3    4    5    6    7    8    9   10   11   12\n   13\nENDFROZEN\n"),
              std::string::npos);
    EXPECT_NE(text.find("ATOMALIGN\n1 1 2 1 3 1 4 1 5 1 6 1 \n7 1 8 1 9 1 10 1 11 1 12 1 \nENDATOMALIGN\n"),
              std::string::npos);
    // The reader has to go on over several rows up to the closing word. Stopping after the first
    // would give 12 frozen atoms and 6 marked ones.
    ASSERT_EQ(read(text), 0);
    int frozen = 0, marked = 0;
    for (int32_t i = 0; i < other->main->centreCount; ++i) {
        frozen += (other->main->centres[i]->flags & kCenterFrozen) != 0;
        marked += other->main->centres[i]->alignMark == 1;
    }
    EXPECT_EQ(frozen, 13) << "the last atom's flag survives";
    EXPECT_EQ(marked, 12);
}

// Two chains of peptides, one with a helix mark, and a water residue are
// written, read and written again to the same text.
TEST_F(StructureTextTest, ResiduesAndChainsRoundTrip) {
    _Chain* chains[2] = {insertChain(molecule, 1, nullptr), insertChain(molecule, 2, nullptr)};
    _Center* previousC = nullptr;
    const int lengths[2] = {2, 1};
    for (int c = 0; c < 2; ++c) {
        // Cleared for each chain, so the last carbon of the first chain isn't bonded to the first
        // nitrogen of the second.
        previousC = nullptr;
        for (int i = 0; i < lengths[c]; ++i) {
            const double x = 4.0 * i, y = 5.0 * c;
            _resRec* r = insertResidue(molecule, i ? "GLY" : "ALA");
            _pepRec* p = insertPeptide(molecule, i ? 1 : 2, r);
            // The comma operator runs these calls from left to right, so each residue's atoms get
            // rising serials in the order n, ca, c, o: 1 to 4 for the first, 5 to 8 for the next.
            p->n = atom(7, x, y), p->ca = atom(6, x + 1.4, y), p->c = atom(6, x + 2.4, y + 0.8),
            p->o = atom(8, x + 2.4, y + 2);
            _Center* members[4] = {p->n, p->ca, p->c, p->o};
            addResidueCenters(r, members, 4);
            insertLink(molecule, p->n, p->ca, 1), insertLink(molecule, p->ca, p->c, 1);
            insertLink(molecule, p->c, p->o, 2);
            // The link between residues, from the carbon of the one before to this nitrogen; the
            // first residue of a chain has none.
            if (previousC) insertLink(molecule, previousC, p->n, 1);
            previousC = p->c;
            r->chain = chains[c], r->sequence = i + 1, r->secondary = c ? 0 : 1;
            // The chain points to its first residue only.
            if (!i) chains[c]->head = r;
        }
    }
    buildWater();
    _resRec* water = insertResidue(molecule, "HOH");
    // Three residues of four atoms come first, so the water has indices 12 to 14, written as
    // serials 13 to 15.
    _Center* waterAtoms[3] = {molecule->main->centres[12], molecule->main->centres[13], molecule->main->centres[14]};
    addResidueCenters(water, waterAtoms, 3);
    const std::string first = saved(molecule);
    // The first row of numbers ends with the count of member atoms, 4 here, and the last row lists
    // their serials. The PEP row names the backbone atoms again by role.
    EXPECT_NE(first.find("\"ALA\" \"A\"\n1 1 1 0 0 4\nPEP ALA 1 2 3 4\n 1 2 3 4\n"), std::string::npos) << first;
    // A residue without a chain writes an empty chain name, and one without a peptide record
    // writes HET with zeros instead of backbone serials.
    EXPECT_NE(first.find("\"HOH\" \"\"\n0 0 0 0 0 3\nHET HOH 0 0 0 0 0\n 13 14 15\n"), std::string::npos);
    ASSERT_EQ(read(first), 0);
    EXPECT_EQ(other->residueCount, 4);
    EXPECT_EQ(other->peptideCount, 3);
    EXPECT_EQ(other->chainCount, 2);
    // Comparing the whole text covers what the three counts can't, such as chain heads, sequence
    // numbers and the helix mark.
    EXPECT_EQ(saved(other), first);
}

// The ribbon word travels in the display models' first line, after the four
// display values; a text without it kept the ribbon word in the display
// flags. Pasting into a structure with atoms leaves its settings.
TEST_F(StructureTextTest, RibbonWordTravelsWithTheDisplayModels) {
    buildWater();
    // The flags and the ribbon word are given different values, so the check on the third number
    // can tell which of them was written.
    molecule->main->displayFlags = 0x80000;
    molecule->main->ribbonWord = kRibbonByChain | 1;
    const std::string text = saved(molecule);
    const size_t at = text.find("STRUCTMODEL\n");
    ASSERT_NE(at, std::string::npos);
    // The offset 12 is the length of the block's opening word with its line end, so this is the
    // first line after it, without its own line end.
    const std::string first = text.substr(at + 12, text.find('\n', at + 12) - at - 12);
    // Five values are asked for although four are expected: a fifth number in the line would raise
    // n and fail the check.
    int v[5], n = std::sscanf(first.c_str(), "%d %d %d %d %d", &v[0], &v[1], &v[2], &v[3], &v[4]);
    EXPECT_EQ(n, 4) << first;
    EXPECT_EQ(v[2], int(kRibbonByChain | 1)) << "the ribbon word is the display-flags value";
    ASSERT_EQ(read(text), 0);
    EXPECT_EQ(other->main->ribbonWord, kRibbonByChain | 1);

    // The third number sets both the flags and the ribbon word: 524289 is 0x80001 and 131073 is
    // 0x20001. A fifth number changes neither. With only two numbers both keep the values the
    // molecule started with, while the model is still read.
    const struct {
        const char* name;
        const char* line;
        uint32_t flags, ribbon;
    } cases[] = {
        {"the flags carry the ribbon", "3 0 524289 0", 0x80001, 0x80001},
        {"a fifth value is passed by", "3 0 131073 0 524288", 0x20001, 0x20001},
        {"two values leave both", "3 0", 0x80000, kRibbonByResidue},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        ASSERT_EQ(read(std::string(" 6 0 0 0\nENDCART\nSTRUCTMODEL\n") + c.line + "\nENDSTRUCTMODEL\n"), 0);
        EXPECT_EQ(other->main->displayFlags, c.flags);
        EXPECT_EQ(other->main->ribbonWord, c.ribbon);
        EXPECT_EQ(other->main->model, 3);
        // The molecule now has an atom, so this second read is a paste and the zeros in its
        // display line must not replace the ribbon word.
        ASSERT_EQ(read(" 6 1 0 0\nENDCART\nSTRUCTMODEL\n0 0 0 0 0\nENDSTRUCTMODEL\n"), 0);
        EXPECT_EQ(other->main->ribbonWord, c.ribbon) << "a paste keeps the structure's ribbons";
    }
}

// The label font read from a text takes the number of the font it names.
TEST_F(StructureTextTest, LabelFontTakesTheNumberOfItsName) {
    // The lower-case name still finds its number, and a name that belongs to no font gets 0.
    const struct {
        const char* name;
        int32_t number, size;
    } cases[] = {{"Times", 20, 14}, {"monaco", 4, 9}, {"Nowhere Sans", 0, 12}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        const std::string text = std::string(" 6 0 0 0\nENDCART\nMOLFONT\n") + c.name + "\n" +
                                 std::to_string(c.size) + "\nENDMOLFONT\n";
        ASSERT_EQ(read(text), 0);
        // The name stays as the text spells it, even where no font was found for it, and the size
        // is taken over in any case.
        EXPECT_STREQ(other->labelFont.name, c.name);
        EXPECT_EQ(other->labelFont.fontNumber, c.number);
        EXPECT_EQ(other->labelFont.size, c.size);
    }
}
