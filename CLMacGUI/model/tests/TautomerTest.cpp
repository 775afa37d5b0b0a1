// Tautomer stepping against RDKit's TautomerEnumerator (tools/tautomers),
// subset order helpers, limits and the step budget.
#include <chrono>
#include <cmath>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/model/StructureText.h"
#include "CLMacGUI/model/Tautomers.h"
#include "CLMacGUI/model/Undo.h"
#include "CLMacGUI/model/tests/ModelFixture.h"

namespace {

struct TautCase {
    std::string name;
    std::vector<std::vector<double>> atoms;  // Z x y z
    std::vector<std::vector<int>> bonds;     // i j order
    std::set<std::vector<int>> tautomers;    // hydrogens per heavy atom
    int heavy = 0;
};

std::vector<TautCase> readCases() {
    std::vector<TautCase> cases;
    std::ifstream in(std::string(OV_TEST_DATA_DIR) + "/tautomers.txt");
    std::string line;
    TautCase c;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string key;
        ls >> key;
        if (key == "mol") {
            c = TautCase();
            ls >> c.name;
        } else if (key == "atom") {
            std::vector<double> a(4);
            ls >> a[0] >> a[1] >> a[2] >> a[3];
            if (a[0] > 1) ++c.heavy;
            c.atoms.push_back(a);
        } else if (key == "bond") {
            std::vector<int> b(3);
            ls >> b[0] >> b[1] >> b[2];
            c.bonds.push_back(b);
        } else if (key == "taut") {
            std::vector<int> h;
            for (int v; ls >> v;) h.push_back(v);
            c.tautomers.insert(h);
        } else if (key == "end") {
            cases.push_back(c);
        }
    }
    return cases;
}

class TautomerTest : public MoleculeFixture {
  protected:
    void build(const TautCase& c) {
        for (const auto& a : c.atoms)
            atom(int(a[0]), a[1], a[2], a[3], a[0] == 1 ? kGeometryTerminal : kGeometryTetrahedral);
        for (const auto& b : c.bonds) insertLink(molecule, centre(b[0]), centre(b[1]), b[2]);
        molecule->editFlags = 0;
    }
    _Center* centre(int i) { return molecule->main->centres[i]; }
    std::vector<int> hydrogens(int heavy) {
        std::vector<int> out;
        for (int i = 0; i < heavy; ++i) {
            _Center* c = centre(i);
            int n = 0;
            for (int32_t k = 0; k < c->linkCount; ++k) {
                _Center* o = c->links[k]->a == c ? c->links[k]->b : c->links[k]->a;
                if (o && o->atomicNumber == 1) ++n;
            }
            out.push_back(n);
        }
        return out;
    }
    std::string text() {
        OVString* s = nullptr;
        SaveStructure(&s, molecule->main, 0);
        std::string out = s ? s->buffer : "";
        DisposeOVString(&s);
        return out;
    }
};

TEST(TautomerSubsets, OrderOfSubsetsWithKMembers) {
    const struct {
        uint64_t x;
        int k, n;
        uint64_t atLeast, atMost;
    } cases[] = {
        {0, 0, 4, 0, 0},       {1, 0, 4, kNoSubset, 0}, {0, 1, 4, 1, kNoSubset}, {5, 1, 4, 8, 4},
        {5, 2, 4, 5, 5},       {7, 2, 4, 9, 6},         {15, 2, 4, kNoSubset, 12}, {3, 5, 4, kNoSubset, kNoSubset},
        {16, 1, 4, kNoSubset, 8}, {0, 32, 32, 0xFFFFFFFFull, kNoSubset},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(TautSubsetAtLeast(row.x, row.k, row.n), row.atLeast) << row.x << " k " << row.k;
        EXPECT_EQ(TautSubsetAtMost(row.x, row.k, row.n), row.atMost) << row.x << " k " << row.k;
    }
}

// Every structure of a full forward cycle is one of RDKit's tautomers, and
// the cycle comes back to the structure the mode was entered with.
TEST_F(TautomerTest, ForwardCycleStaysAmongRDKitTautomers) {
    std::vector<TautCase> cases = readCases();
    ASSERT_GE(cases.size(), 20u);
    int withTautomers = 0;
    for (const TautCase& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        build(c);
        std::vector<int> start = hydrogens(c.heavy);
        ASSERT_TRUE(c.tautomers.count(start)) << "input not among RDKit's";
        int has = IsTautomer(molecule);
        if (!has) continue;
        ++withTautomers;
        std::set<std::vector<int>> seen;
        bool back = false;
        for (int step = 0; step < 200 && !back; ++step) {
            TautomerNext(molecule);
            std::vector<int> h = hydrogens(c.heavy);
            EXPECT_TRUE(c.tautomers.count(h)) << "step " << step << " not an RDKit tautomer: " << testing::PrintToString(h);
            seen.insert(h);
            back = molecule->tautomers.donorSubset == 0 && molecule->tautomers.acceptorSubset == 0;
            if (back) {
                EXPECT_EQ(h, start);
            }
        }
        EXPECT_TRUE(back) << "the cycle did not come back";
        EXPECT_GE(seen.size(), 2u);
        // One Undo returns to the structure before the first step.
        ASSERT_EQ(UndoStructure(molecule), 0);
        EXPECT_EQ(hydrogens(c.heavy), start);
    }
    EXPECT_GE(withTautomers, 12);
}

// Whether a molecule has tautomers is asked of a copy, before the mode was
// ever entered: the answer is the one entering the mode gives, and the
// molecule (its text, bond marks and tautomer state) stays as it was.
TEST_F(TautomerTest, HasTautomersAsksACopyAndLeavesTheMoleculeAlone) {
    int with = 0;
    for (const TautCase& c : readCases()) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        build(c);
        const std::string before = text();
        const bool has = MoleculeHasTautomers(molecule);
        EXPECT_EQ(text(), before);
        EXPECT_EQ(molecule->tautomers.base, nullptr) << "the mode's state was set up";
        EXPECT_EQ(molecule->tautomers.count, 0);
        for (int32_t i = 0; i < molecule->main->linkCount; ++i) EXPECT_EQ(molecule->main->links[i]->mark, 0);
        EXPECT_EQ(has, IsTautomer(molecule) == 1);
        EXPECT_EQ(MoleculeHasTautomers(molecule), has) << "asked again of the same structure";
        with += has;
    }
    // Ethanol's O-H has no acceptor to go to.
    TearDown();
    SetUp();
    _Center* c = atom(6);
    _Center* o = atom(8, 1.4);
    insertLink(molecule, c, o, 1);
    insertLink(molecule, o, atom(1, 1.8, 0.9, 0, kGeometryTerminal), 1);
    EXPECT_FALSE(MoleculeHasTautomers(molecule));
    EXPECT_GE(with, 12);
}

TEST_F(TautomerTest, FormamideStepsToTheImidicAcidAndBack) {
    for (const TautCase& c : readCases()) {
        if (c.name != "formamide") continue;
        build(c);
        // Atoms: N0 C1 O2.
        ASSERT_EQ(IsTautomer(molecule), 1);
        EXPECT_STREQ(molecule->tautomers.label, "Tautomer");
        TautomerNext(molecule);
        EXPECT_EQ(hydrogens(3), (std::vector<int>{1, 1, 1}));
        EXPECT_STREQ(GetUndoMenuState()->title, "Undo Tautomer");
        TautomerNext(molecule);
        EXPECT_EQ(hydrogens(3), (std::vector<int>{0, 1, 2}));
        TautomerPrev(molecule);
        EXPECT_EQ(hydrogens(3), (std::vector<int>{1, 1, 1}));
        return;
    }
    FAIL() << "no formamide fixture";
}

TEST_F(TautomerTest, NoAcceptorOrTooManyAtomsGivesNone) {
    // Ethanol-like: an O-H donor, no acceptor: steps do nothing.
    _Center* c = atom(6);
    _Center* o = atom(8, 1.4);
    _Center* h = atom(1, 1.8, 0.9, 0, kGeometryTerminal);
    insertLink(molecule, c, o, 1);
    insertLink(molecule, o, h, 1);
    EXPECT_EQ(IsTautomer(molecule), 0);
    std::string before = text();
    TautomerNext(molecule);
    EXPECT_EQ(text(), before);
    // 101 atoms: none, whatever the groups.
    for (int i = 0; i < 98; ++i) atom(6, 3.0 + i * 2.0);
    EXPECT_EQ(IsTautomer(molecule), 0);
    EXPECT_EQ(molecule->tautomers.count, 0);
}

// Benzene's bonds are alternated for the search and come back aromatic.
TEST_F(TautomerTest, AromaticBondsComeBackAromatic) {
    std::vector<_Center*> ring;
    for (int i = 0; i < 6; ++i) ring.push_back(atom(6, std::cos(i * M_PI / 3) * 1.4, std::sin(i * M_PI / 3) * 1.4, 0));
    for (int i = 0; i < 6; ++i) insertLink(molecule, ring[i], ring[(i + 1) % 6], 5);
    EXPECT_EQ(IsTautomer(molecule), 0);
    for (int32_t i = 0; i < molecule->main->linkCount; ++i) {
        EXPECT_EQ(molecule->main->links[i]->order, 5);
        EXPECT_EQ(molecule->main->links[i]->mark, 0);
    }
}

// 33 donors (17 H-O-O-H) and 30 acceptors (15 O=O) in 98 atoms: a step
// spends its budget, keeps the structure, and the next goes on.
TEST_F(TautomerTest, ManyDonorsStepWithinTheBudget) {
    for (int i = 0; i < 17; ++i) {
        double x = i * 4.0;
        _Center* o1 = atom(8, x, 0, 0);
        _Center* o2 = atom(8, x + 1.45, 0, 0);
        insertLink(molecule, o1, o2, 1);
        insertLink(molecule, o1, atom(1, x - 0.3, 0.9, 0, kGeometryTerminal), 1);
        insertLink(molecule, o2, atom(1, x + 1.75, 0.9, 0, kGeometryTerminal), 1);
    }
    for (int i = 0; i < 15; ++i) {
        double x = i * 4.0;
        insertLink(molecule, atom(8, x, 6, 0, kGeometryTerminal), atom(8, x + 1.2, 6, 0, kGeometryTerminal), 2);
    }
    ASSERT_EQ(molecule->main->centreCount, 98);
    // No acceptor is joined to a donor: no tautomers, but the counts are set.
    EXPECT_EQ(IsTautomer(molecule), 0);
    EXPECT_EQ(molecule->tautomers.donorCount, 32);
    EXPECT_EQ(molecule->tautomers.acceptorCount, 30);
    std::string before = text();
    auto start = std::chrono::steady_clock::now();
    TautomerNext(molecule);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 3.0);
    EXPECT_EQ(molecule->tautomers.resume, 1);
    EXPECT_EQ(text(), before);
    uint64_t stoppedAt = molecule->tautomers.donorSubset;
    TautomerNext(molecule);
    EXPECT_GE(molecule->tautomers.donorSubset, stoppedAt);
    EXPECT_EQ(text(), before);
}

}  // namespace
