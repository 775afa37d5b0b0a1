// Bond, hydrogen-bond and ring perception: hand-built cases of the rules
// and a fixture set whose reference connectivity and ring counts come from
// RDKit and Open Babel (tools/perception).
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "CLMacGUI/model/Residues.h"
#include "CLMacGUI/model/Elements.h"
#include "CLMacGUI/model/tests/ModelFixture.h"

namespace {

// gzopen also reads files that are not compressed, so one routine serves both forms. A file that
// cannot be opened gives an empty string, which callers take as the sign to try the other name.
// The loop ends on 0 at the end of the file and on a negative value for an error, keeping what was
// read so far.
std::string readMaybeCompressed(const std::string& path) {
    std::string text;
    gzFile f = gzopen(path.c_str(), "rb");
    if (!f) return text;
    char buf[65536];
    int n;
    while ((n = gzread(f, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
    gzclose(f);
    return text;
}

// Bonds are pairs of zero-based atom indices with the smaller first, the form bondSet produces, so
// the two sets can be compared directly. Entry k of sssr counts the rings of k + 3 atoms, covering
// sizes 3 to 9.
struct Reference {
    std::set<std::pair<int, int>> bonds;
    int sssr[7] = {};
    int obRings = 0;
    int hBonds = 0;
};

// The text is read word by word: a keyword decides how many numbers follow, and unknown words are
// skipped. If neither file can be read, the result is an empty Reference, not an error, so a
// caller must check that it has bonds before trusting a comparison.
Reference readReference(const std::string& stem) {
    Reference ref;
    std::string text = readMaybeCompressed(stem + ".ref");
    if (text.empty()) text = readMaybeCompressed(stem + ".ref.gz");
    std::istringstream in(text);
    std::string word;
    while (in >> word) {
        if (word == "BOND") {
            int i, j;
            in >> i >> j;
            ref.bonds.insert({i, j});
        } else if (word == "SSSR") {
            for (int& n : ref.sssr) in >> n;
        } else if (word == "OBRINGS") {
            in >> ref.obRings;
        } else if (word == "HBONDS") {
            in >> ref.hBonds;
        }
    }
    return ref;
}

// The centre must be one of the two ends; for any other atom this returns the link's first end.
_Center* otherEnd(const _Link* link, const _Center* centre) { return link->a == centre ? link->b : link->a; }

// The match is exact, including upper and lower case. An unknown symbol gives 0, the dummy element
// that never bonds, so a misspelt atom would show up later as missing bonds.
int elementNumber(const std::string& symbol) {
    for (int z = 1; z < 104; ++z)
        if (symbol == atomLUT[z].label) return z;
    return 0;
}

}  // namespace

// Adds the steps shared by the perception tests: load coordinates without bonds, let linkSet2 find
// the bonds, then read them back as index pairs.
class PerceptionTest : public MoleculeFixture {
  protected:
    // The assertion leaves only this function when no text was found; the calling test carries on
    // with an empty molecule and has to catch that itself.
    void loadXYZ(const std::string& stem) {
        std::string text = readMaybeCompressed(stem + ".xyz");
        if (text.empty()) text = readMaybeCompressed(stem + ".xyz.gz");
        ASSERT_FALSE(text.empty()) << stem;
        std::istringstream in(text);
        int n = 0;
        in >> n;
        std::string line;
        // Reading the count leaves the rest of its line unread. The first getline consumes that
        // remainder and the second the comment line, so that the atoms start at the next word.
        std::getline(in, line);
        std::getline(in, line);
        for (int i = 0; i < n; ++i) {
            std::string symbol;
            double x, y, z;
            in >> symbol >> x >> y >> z;
            atom(elementNumber(symbol), x, y, z, kGeometryNone);
        }
    }
    std::set<std::pair<int, int>> bondSet() {
        std::set<std::pair<int, int>> bonds;
        _Structure* s = molecule->main;
        // Serial numbers are overwritten with list positions, which are the atoms' positions in
        // the loaded file. Without this the link ends could not be matched with the reference
        // indices.
        for (int32_t i = 0; i < s->centreCount; ++i) s->centres[i]->serial = i;
        for (int32_t i = 0; i < s->linkCount; ++i) {
            int a = s->links[i]->a->serial, b = s->links[i]->b->serial;
            // Ordering the ends makes the direction of a link irrelevant, and the set merges
            // repeated links between the same two atoms.
            bonds.insert({std::min(a, b), std::max(a, b)});
        }
        return bonds;
    }
    int perceive() {
        int count = 0;
        linkSet2(molecule->main, &count);
        return count;
    }
    _Link* bond(int i) { return molecule->main->links[i]; }
};

// Mode 2 may answer -5, a provisional aromatic bond, where mode 0 has to decide: at 1.39 A mode 2
// gives -5 and mode 0 gives 2, while at 1.44 A mode 0 gives 1. Result 0 means no bond, which also
// covers dummies and elements beyond the table.
TEST_F(PerceptionTest, BondTypeGuessByDistanceAndMode) {
    struct Case {
        const char* name;
        int z1, z2;
        double r;
        int mode;
        int order;
    };
    // The listed "1.34 A C-C gives -5 in mode 2" does not follow from the
    // radii and electronegativities: the double-bond threshold
    // (dA + d2) / 2 is 1.357 A, so 1.34 A is order 2 in every mode.
    const Case cases[] = {
        {"C-C 1.54 single", 6, 6, 1.54, 2, 1},
        {"C-C 1.34 double in mode 0", 6, 6, 1.34, 0, 2},
        {"C-C 1.34 double in mode 2", 6, 6, 1.34, 2, 2},
        {"C-C 1.39 provisional aromatic in mode 2", 6, 6, 1.39, 2, -5},
        {"C-C 1.39 resolved to double in mode 0", 6, 6, 1.39, 0, 2},
        {"C-C 1.44 resolved to single in mode 0", 6, 6, 1.44, 0, 1},
        {"C-C 1.20 triple counts as double for C-C", 6, 6, 1.20, 2, 2},
        {"N-N 1.10 triple", 7, 7, 1.10, 2, 3},
        {"C-O 1.21 double", 6, 8, 1.21, 2, 2},
        {"C-O 1.43 single", 6, 8, 1.43, 2, 1},
        {"C-H 1.09 single", 6, 1, 1.09, 2, 1},
        {"S-S 1.9 always single", 16, 16, 1.9, 2, 1},
        {"Na-Cl 2.8 not bonded", 11, 17, 2.8, 2, 0},
        {"C-C 2.1 too far", 6, 6, 2.1, 2, 0},
        {"dummy never bonded", 0, 6, 1.0, 2, 0},
        {"coincident atoms single", 6, 6, 0.0, 2, 1},
        {"element beyond the table", 120, 6, 1.5, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The atoms lie on the x axis with the first at the origin, so the distance is exactly r.
        double p1[3] = {0, 0, 0}, p2[3] = {c.r, 0, 0};
        EXPECT_EQ(bondTypeGuess(c.z1, p1, c.z2, p2, c.mode), c.order);
    }
}

// In a regular hexagon the side equals the radius, so carbons at 1.39 are also 1.39 A apart.
// Hydrogens at 2.48 lie 1.09 A further out on the same rays.
TEST_F(PerceptionTest, BenzeneEndsAromaticAfterBothPasses) {
    for (int i = 0; i < 6; ++i) {
        double t = i * M_PI / 3;
        atom(6, 1.39 * std::cos(t), 1.39 * std::sin(t), 0, kGeometryNone);
        atom(1, 2.48 * std::cos(t), 2.48 * std::sin(t), 0, kGeometryNone);
    }
    EXPECT_EQ(perceive(), 12);
    int aromatic = 0;
    // Confirmed aromatic bonds have order 5. A bond left at the provisional -5 is not counted, so
    // this also checks that the later pass resolved all six.
    for (int32_t i = 0; i < molecule->main->linkCount; ++i) aromatic += bond(i)->order == 5;
    EXPECT_EQ(aromatic, 6);
}

// Distance gives a first order, which the atom's other bonds may then lower. The acetone oxygen
// has one neighbour and keeps its double bond; the ether oxygen has two and cannot.
TEST_F(PerceptionTest, DemotionsOfCarbonAndOxygen) {
    // Acetone: C=O survives; the methyl carbons stay single-bonded.
    atom(6, 0, 0, 0, kGeometryNone);
    atom(8, 0, 1.21, 0, kGeometryNone);
    atom(6, 1.30, -0.75, 0, kGeometryNone);
    atom(6, -1.30, -0.75, 0, kGeometryNone);
    perceive();
    ASSERT_EQ(molecule->main->linkCount, 3);
    EXPECT_EQ(GetLink(molecule->main->centres[0], molecule->main->centres[1])->order, 2);
    // An ether oxygen whose C-O distance alone looks double becomes single.
    _Center* o = atom(8, 10, 0, 0, kGeometryNone);
    // The distance of 1.22 A is close to the 1.21 A that counts as double on its own. The second
    // carbon, about 1.39 A away, makes the oxygen two-bonded, so both bonds must end single. The
    // group sits 10 A from the acetone so that the two do not bond.
    atom(6, 11.22, 0, 0, kGeometryNone);
    atom(6, 10 - 0.7, 1.2, 0, kGeometryNone);
    perceive();
    for (int32_t i = 0; i < o->linkCount; ++i) EXPECT_EQ(o->links[i]->order, 1);
}

// The partner is at 1.34 A, a double bond by distance, but three hydrogens at about 1.09 A bring
// the carbon to four neighbours. Keeping the double bond would give it five valences.
TEST_F(PerceptionTest, FourBondedCarbonLosesItsDoubleBond) {
    _Center* c = atom(6, 0, 0, 0, kGeometryNone);
    _Center* partner = atom(6, 1.34, 0, 0, kGeometryNone);
    atom(1, -0.36, 1.03, 0, kGeometryNone);
    atom(1, -0.36, -0.51, 0.89, kGeometryNone);
    atom(1, -0.36, -0.51, -0.89, kGeometryNone);
    perceive();
    EXPECT_EQ(c->linkCount, 4);
    EXPECT_EQ(GetLink(c, partner)->order, 1);
}

// Donor, hydrogen and acceptor lie on one line in both cases, so the angle is ideal and only the
// distance decides. The limit therefore falls between 1.9 and 2.2 A.
TEST_F(PerceptionTest, HydrogenBondsByDistanceAndAngle) {
    struct Case {
        const char* name;
        double hx;  // H...O distance along x
        int count;
    };
    const Case cases[] = {{"1.9 A linear", 1.9, 1}, {"2.2 A too long", 2.2, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs an empty molecule. Tearing down before setting up keeps the calls
        // balanced: the framework has already run SetUp once and will run TearDown once more at
        // the end.
        TearDown();
        SetUp();
        _Center* donor = atom(8, -0.96, 0, 0);
        _Center* h = atom(1, 0, 0, 0);
        insertLink(molecule, donor, h, 1);
        atom(8, c.hx, 0, 0);
        AddHydrogenBonds(molecule);
        ASSERT_EQ(molecule->hLinkCount, c.count);
        if (c.count) {
            EXPECT_STREQ(molecule->hLinks[0]->label, "HBond1");
        }
    }
}

// The angle 1.2566 is a fifth of a full turn in radians. A bond in exactly one five-membered ring
// gives 1 << 16, and any other ring found for it would change the value. GrowCycles is not called
// first, so the profile has to come from the bonds alone.
TEST_F(PerceptionTest, RingProfileOfCyclopentaneBond) {
    _Center* c[5];
    for (int i = 0; i < 5; ++i) c[i] = atom(6, std::cos(i * 1.2566), std::sin(i * 1.2566), 0);
    for (int i = 0; i < 5; ++i) insertLink(molecule, c[i], c[(i + 1) % 5], 1);
    EXPECT_EQ(LinkCycleProfile(bond(0)), uint64_t{1} << 16);
}

// Covers the ways to a length: a given row, a given row scaled by the order (1.531 * 0.87 is about
// 1.332 A for C=C), a sum of radii, and an estimate by table rows. Atomic number 0 works as carbon
// only with the ligand-point geometry, hence the special case in the call.
TEST_F(PerceptionTest, BondLengthTableKeepsGivenRowsAndFillsTheRest) {
    struct Case {
        const char* name;
        int z1, z2, order;
        double length;
    };
    const Case cases[] = {
        {"C-C given", 6, 6, 1, 1.531},   {"Fe-O given", 8, 26, 1, 2.085},
        {"C=C scaled", 6, 6, 2, 1.531 * 0.87},
        {"Si-O radii sum", 14, 8, 1, 1.79}, {"Zn-N radii sum", 30, 7, 1, 1.89},
        {"Cs-Cs by rows", 55, 55, 1, 2.7}, {"ligand point as carbon", 0, 6, 1, 1.531},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset for each case so that a call that writes nothing fails instead of passing with the
        // previous length.
        double length = 0;
        findBondLength(c.z1, c.z1 == 0 ? kGeometryLigandPoint : 4, c.z2, 4, c.order, &length);
        EXPECT_NEAR(length, c.length, 1e-9);
    }
}

// Releasing a label must read all of its digits. If Bond1000 were read as its first three digits,
// number 100 would be freed while still in use, and the next bond would be a second Bond100.
TEST_F(PerceptionTest, BondNumbersFromOneThousandAreReleasedWhole) {
    _Center* a = atom(6);
    _Link* last = nullptr;
    for (int i = 0; i < 1000; ++i) last = insertLink(molecule, a, atom(1, 1, 0, 0), 1);
    ASSERT_STREQ(last->label, "Bond1000");
    _Link* hundred = molecule->main->links[99];
    ASSERT_STREQ(hundred->label, "Bond100");
    removeLink(molecule, last);
    // Bond100 is still taken; the next bond gets 1000 back.
    _Link* again = insertLink(molecule, a, atom(1, 1, 0, 0), 1);
    EXPECT_STREQ(again->label, "Bond1000");
}

// Fixture molecules: connectivity against RDKit's covalent-radius rule,
// rings against RDKit's SSSR (Open Babel's count where the two differ).
TEST_F(PerceptionTest, FixturesAgreeWithReferencePrograms) {
    struct Case {
        const char* name;
        // Reference bonds the model leaves out by design: alkali ions bond
        // only below 0.9 of the perception radius sum, and hydrogen pairs
        // are judged with a smaller electronegativity term, so the Na+...O
        // and N-H...Cl- contacts are no bonds here.
        int missingByDesign;
        // Rings beyond the smallest set: every bond that is in no ring yet
        // starts a search, so cages keep one more ring per cage (norbornane's
        // bridge ring, adamantane's fourth chair, cubane's sixth face,
        // triptycene's third bridge ring); the boxes hold 6 and 60
        // triptycene copies.
        int extraRings;
        // The ring size that the extra rings are counted under; it has no effect where extraRings
        // is 0.
        int extraRingSize;
    };
    const Case cases[] = {
        {"benzene", 0, 0, 6},       {"naphthalene", 0, 0, 6},   {"norbornane", 0, 1, 6},
        {"decalin", 0, 0, 6},       {"adamantane", 0, 1, 6},    {"cubane", 0, 1, 4},
        {"triptycene", 0, 1, 6},    {"caffeine", 0, 0, 6},      {"aspirin", 0, 0, 6},
        {"cholesterol", 0, 0, 6},   {"sodium_acetate", 2, 0, 6}, {"ammonium_chloride", 1, 0, 6},
        {"hexaaqua_iron", 0, 0, 6}, {"peptide", 0, 0, 6},       {"box_1000", 0, 6, 6},
        {"box_20000", 0, 60, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        std::string stem = std::string(OV_TEST_DATA_DIR) + "/perception/" + c.name;
        loadXYZ(stem);
        Reference ref = readReference(stem);
        // An unreadable reference would be empty, so this stops the test with a clear message
        // before any counts are compared.
        ASSERT_FALSE(ref.bonds.empty());
        perceive();
        std::set<std::pair<int, int>> ours = bondSet();
        int missing = 0, extra = 0;
        // Missing and extra bonds are counted separately, since equal totals could hide one bond
        // lost and another invented.
        for (const auto& b : ref.bonds) missing += !ours.count(b);
        for (const auto& b : ours) extra += !ref.bonds.count(b);
        EXPECT_EQ(missing, c.missingByDesign);
        EXPECT_EQ(extra, 0);
        // With bonds left out on purpose, the reference rings describe a different bond graph, so
        // ring counts are not compared for these molecules.
        if (missing) continue;

        int rings = GrowCycles(molecule);
        int counts[7] = {};
        for (int32_t i = 0; i < molecule->cycleCount; ++i) {
            int size = molecule->cycles[i]->links->count;
            // The array has room for sizes 3 to 9 only; a larger ring still counts in the total
            // that GrowCycles returns.
            if (size >= 3 && size <= 9) ++counts[size - 3];
        }
        EXPECT_EQ(rings, ref.obRings + c.extraRings);
        int refRings = 0;
        for (int n : ref.sssr) refRings += n;
        if (refRings != ref.obRings) continue;  // RDKit miscounts; Open Babel decides
        // The extra rings are added to the slot of their size before comparing. For norbornane,
        // one ring is added at index 6 - 3 = 3; for cubane, one at index 4 - 3 = 1.
        ref.sssr[c.extraRingSize - 3] += c.extraRings;
        for (int k = 0; k < 7; ++k) EXPECT_EQ(counts[k], ref.sssr[k]) << "rings of " << k + 3;
    }
}

TEST_F(PerceptionTest, HydrogenBondCountOfPeptide) {
    std::string stem = std::string(OV_TEST_DATA_DIR) + "/perception/peptide";
    loadXYZ(stem);
    Reference ref = readReference(stem);
    // The loaded atoms have no bonds yet, so perception has to run first to attach the hydrogens
    // to their donors.
    perceive();
    AddHydrogenBonds(molecule);
    EXPECT_EQ(molecule->hLinkCount, ref.hBonds);
}

// From 5000 atoms on, hydrogen bonds come through the sort grid.
TEST_F(PerceptionTest, HydrogenBondCountOfLargeBoxThroughTheGrid) {
    std::string stem = std::string(OV_TEST_DATA_DIR) + "/perception/box_20000";
    loadXYZ(stem);
    Reference ref = readReference(stem);
    // Makes sure the file is large enough to take the grid path; with fewer atoms the test could
    // pass without covering it.
    ASSERT_GE(molecule->main->centreCount, 5000);
    perceive();
    AddHydrogenBonds(molecule);
    // Without this, a reference lacking its hydrogen-bond count would read as 0 and agree with a
    // search that finds nothing.
    EXPECT_GT(ref.hBonds, 0);
    EXPECT_EQ(molecule->hLinkCount, ref.hBonds);
}

// The builder's bond making and breaking.
TEST_F(PerceptionTest, MakeAndBreakBonds) {
    _Center* c1 = atom(6, 0, 0, 0, kGeometryTetrahedral);
    _Center* c2 = atom(6, 3, 0, 0, kGeometryTetrahedral);
    _Center* f1 = freeValence(c1, 1.0, 0, 0);
    _Center* f2 = freeValence(c2, 2.0, 0, 0);
    _Center* away = freeValence(c1, -1.0, 0, 0);
    _Center* self[2] = {c1, c1};
    EXPECT_EQ(makeLink(molecule, self), 1);

    // Joining the two facing free valences bonds the carbons.
    _Center* pair[2] = {f1, f2};
    ASSERT_EQ(makeLink(molecule, pair), 0);
    _Link* cc = GetLink(c1, c2);
    ASSERT_NE(cc, nullptr);
    EXPECT_EQ(cc->order, 1);
    EXPECT_EQ(c1->linkCount, 2);  // c2 and the free valence pointing away
    EXPECT_EQ(c2->linkCount, 1);
    EXPECT_TRUE(isBonded(c1, away));
    // Five atoms became three because both joined free valences were removed. Their pointers f1
    // and f2 must not be used after the call.
    EXPECT_EQ(molecule->main->centreCount, 3);

    // Breaking leaves a free valence on each carbon at its bond's length.
    ASSERT_EQ(breakBond(molecule, cc), 0);
    EXPECT_FALSE(isBonded(c1, c2));
    EXPECT_EQ(c2->linkCount, 1);
    // The broken bond was the only one of c2, so its single remaining link leads to the new free
    // valence.
    _Center* newValence = otherEnd(c2->links[0], c2);
    EXPECT_TRUE(newValence->flags & kCenterFreeValence);
    EXPECT_NEAR(GetCenterDistance(c2, newValence), 1.096, 1e-9);
    EXPECT_EQ(breakBond(molecule, c2->links[0]), 1) << "open valences cannot be broken";
}

// Result 1 is a plain refusal, here for a single free valence against a double one; result 2 means
// that the raised order would be too high.
TEST_F(PerceptionTest, MakeLinkRefusals) {
    // Free valences of different order are not joined.
    _Center* c1 = atom(6, 0, 0, 0);
    _Center* c2 = atom(6, 3, 0, 0);
    _Center* f1 = freeValence(c1, 1, 0, 0);
    _Center* f2 = insertAtom(molecule, nullptr, 1, kGeometryTerminal, 1, 2, 0, 0);
    insertLink(molecule, c2, f2, 2);
    _Center* pair[2] = {f1, f2};
    EXPECT_EQ(makeLink(molecule, pair), 1);
    // A triple bond raised with a double-bond free valence would pass 4.
    _Center* n1 = atom(7, 10, 0, 0, kGeometryLinear);
    _Center* n2 = atom(7, 11.1, 0, 0, kGeometryLinear);
    insertLink(molecule, n1, n2, 3);
    _Center* fd = insertAtom(molecule, nullptr, 1, kGeometryTerminal, 1, 9, 0, 0);
    insertLink(molecule, n1, fd, 2);
    // Pairing a free valence with an atom its owner is already bonded to raises that bond. Here 3
    // + 2 = 5 exceeds 4, so the call fails and the triple bond must remain unchanged.
    _Center* raise[2] = {fd, n2};
    EXPECT_EQ(makeLink(molecule, raise), 2);
    EXPECT_EQ(GetLink(n1, n2)->order, 3);
}

// Builds one residue with its four backbone atoms and breaks the bond between ca and c. The
// residue itself stays but is marked as dropped and loses its record, so the pointer p is not read
// after the break.
TEST_F(PerceptionTest, BreakingABackboneBondDropsThePeptideRecord) {
    _resRec* r = insertResidue(molecule, "GLY");
    _pepRec* p = insertPeptide(molecule, 1, r);
    p->n = atom(7, 0, 0, 0), p->ca = atom(6, 1.45, 0, 0), p->c = atom(6, 2.0, 1.4, 0), p->o = atom(8, 1.3, 2.4, 0);
    _Center* members[4] = {p->n, p->ca, p->c, p->o};
    addResidueCenters(r, members, 4);
    insertLink(molecule, p->n, p->ca, 1);
    _Link* side = insertLink(molecule, p->ca, p->c, 1);
    insertLink(molecule, p->c, p->o, 2);
    // Checked beforehand so that the later change of kind can only come from breakBond.
    ASSERT_EQ(r->kind, kResiduePeptide);
    ASSERT_EQ(breakBond(molecule, side), 0);
    EXPECT_EQ(r->kind, kResidueDropped);
    EXPECT_EQ(r->record, nullptr);
    EXPECT_EQ(molecule->peptideCount, 0);
}
