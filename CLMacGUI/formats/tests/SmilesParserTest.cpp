// The SMILES parser: error codes and positions, atoms, charges, ring
// closures, ligand tags, and the hostile inputs it must refuse safely.
#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "CLMacGUI/formats/tests/SmilesFixture.h"
#include "CLMacGUI/formats/tests/ThreadClock.h"

namespace {

using Parser = SmilesFixture;

TEST_F(Parser, ErrorCodesAndPositions) {
    struct Case {
        const char* text;
        int code;
        int position;
    };
    const Case cases[] = {
        {"C", 0, 1},
        {"C.", 2, 2},
        {"C(", 2, 2},
        {"C(C", 2, 3},
        {"C)", 64, 1},
        {"(C)C", 4, 0},
        {"C=#C", 1, 2},
        {"C==C", 1, 2},
        {"C=(C)C", 4, 2},
        {"C%1C", 1, 3},
        {"C%1", 2, 3},
        {"C%", 2, 2},
        {"C%%12", 1, 2},
        {"C11", 256, 2},
        {"*C", 0, 2},  // the wildcard outside brackets
        {"c1ccccc1*", 0, 9},
        {"[*]C", 0, 4},
        {"[C+1/]", 1, 5},
        {"[C++2]", 32, 4},
        {"[C+-]", 32, 3},
        {"[C+1/2+]", 32, 6},
        {"[Xx]", 4, 1},
        {"C C", 4, 1},
        {"[0C]", 4, 1},
        {"[C", 2, 2},
        {"[CH4", 2, 4},
        {"[", 2, 1},
        {"[C@", 2, 3},
        {"[CH]]", 4, 4},
        {"[*]{1}.c1{1}ccccc1", 4, 9},
        {"C{1", 2, 3},
        {"C{1,", 2, 4},
        {"C{1]", 128, 3},
        {"C{}", 1, 2},
        {"C{1,}", 1, 4},
        {"C{1}{2}", 4, 4},
        {"", 2, 0},
        {"C..C", 4, 2},
        {"C(C)(C)C", 0, 8},
        {"C((C)C)C", 0, 8},
        {"C;C", 0, 3},
        // Mended: a zero denominator, an overlong mass number, a closure
        // that would bond two bonded atoms a second time.
        {"[C+1/0]", 1, 6},
        {"[C-2/00]", 1, 7},
        {"[1000C]", 1, 4},
        {"[99999999999C]", 1, 4},
        {"[C+99999]", 1, 7},
        {"C{99999999}", 1, 6},
        {"[CH12]", 32, 4},
        {"C1C1", 1, 3},
        {"C12CC12", 1, 6},
        {"C1CC12", 0, 6},
        // Atom classes: a number after ':' at the end of a bracket atom.
        {"[CH3:1]O", 0, 8},
        {"[*:12]C", 0, 7},
        {"[NH4+:0]", 0, 8},
        {"[C:]", 1, 3},
        {"[C:x]", 1, 3},
        {"[C:", 2, 3},
        {"[C:1", 2, 4},
        {"[C:1:2]", 32, 4},
        {"[C:1+]", 32, 4},
        {"C:1CC1", 0, 6},  // outside brackets ':' is an aromatic ring bond
    };
    for (const Case& c : cases) {
        renew();
        int position = -1;
        int code = parse(c.text, &position);
        EXPECT_EQ(code, c.code) << '"' << c.text << '"';
        EXPECT_EQ(position, c.position) << '"' << c.text << '"';
    }
}

TEST_F(Parser, ConversionReportsMessageAndPosition) {
    struct Case {
        const char* text;
        int code;
        int position;
        const char* message;
    };
    const Case cases[] = {
        {"C)", 64, 1, "\")\" not expected."},
        {"C.", 2, 2, "Smiles string unexpectedly ended."},
        {"CX", 4, 1, "Atomic symbol expected."},
        {"[CH3", 2, 4, "Smiles string unexpectedly ended."},
        {"[CH3x]", 32, 4, "\"]\" expected."},
        {"C{1]", 128, 3, " \"}\" expected."},
        {"C=#C", 1, 2, "Syntax error."},
        {"C11", 256, 2, "Ring closure to the atom that opened it."},
        {"[C+32767]", 1, 7, "Syntax error."},  // 32767 marks an unset charge
        {"[C-32767]", 1, 7, "Syntax error."},
        // A ring bond named at both of its digits, two different ways.
        {"C=1CCCCC#1", 1, 9, "Syntax error."},
        {"C-1CCCCC=1", 1, 9, "Syntax error."},
        {"C/1CCCCC=1", 1, 9, "Syntax error."},
        {"C1CC", 512, 0, "Ring closure code \"1\" not matched."},
        {"C1CC5C%12", 512, 0, "Ring closure code \"1\" \"5\" \"12\" not matched."},
        {"", 0, 0, ""},
    };
    for (const Case& c : cases) {
        renew();
        EXPECT_EQ(read(c.text), c.code) << c.text;
        EXPECT_EQ(errorPosition, c.position) << c.text;
        EXPECT_EQ(errorText, c.message) << c.text;
    }
}

// Texts that no molecule has were built as another one: a carbon of six
// bonds, "c1cccc1" as cyclopentadiene (a hydrogen grown where no double
// bond reaches), a nitrogen of charge +15 (written back with 16
// hydrogens). They are refused, the message naming the atom and the
// position its symbol. Third-row atoms may expand their octet, and a
// neutral nitrogen keeps its written nitro form.
TEST_F(Parser, AtomsNoMoleculeHasAreRefusedByName) {
    struct Case {
        const char* text;
        int position;
        const char* message;  // empty: read
    };
    const Case cases[] = {
        {"CC(C)(C)(C)(C)C", 1, "Atom 2 (C) has 6 bonds; it takes at most 4."},
        {"c1cccc1", 5, "Atom 5 (c) is written aromatic, but no placement of double bonds gives it one."},
        {"c1coc1", 2, "Atom 2 (c) is written aromatic, but no placement of double bonds gives it one."},
        // The written double bond leaves the cation none.
        {"c1c[nH+]c=[nH]1", 4, "Atom 3 (n) is written aromatic, but no placement of double bonds gives it one."},
        {"[cH]1cccc1", 8, "Atom 5 (c) is written aromatic, but no placement of double bonds gives it one."},
        {"C[N+15]C", 2, "Atom 2 (N) cannot carry the charge +15."},
        // A second-row atom of a charge above +2 keeps two electrons or
        // fewer; a neutral N of four bonds would hold nine.
        {"C[O+4]", 2, "Atom 2 (O) cannot carry the charge +4."},
        {"C[N+3]C", 2, "Atom 2 (N) cannot carry the charge +3."},
        {"C[F+5]C", 2, "Atom 2 (F) cannot carry the charge +5."},
        {"[NH2+3]", 1, "Atom 1 (N) cannot carry the charge +3."},
        {"C[C+3]", 2, "Atom 2 (C) cannot carry the charge +3."},
        {"[NH4]", 1, "Atom 1 (N) has 4 bonds and hydrogens; it takes at most 3."},
        {"[NH4+]", 0, ""},
        {"C[O+](C)C", 0, ""},
        {"[Cl+3]([O-])([O-])([O-])[O-]", 0, ""},
        {"[C-5]", 1, "Atom 1 (C) cannot carry the charge -5."},
        {"[CH5+]", 1, "Atom 1 (C) has 5 bonds and hydrogens; it takes at most 3."},
        {"CO(C)C", 1, "Atom 2 (O) has 3 bonds; it takes at most 2."},
        {"FC(F)(F)(F)=C", 1, "Atom 2 (C) has 6 bonds; it takes at most 4."},
        {"CS(C)(C)(C)(C)C", 0, ""},
        {"CP(C)(C)(C)C", 0, ""},
        {"CS(=O)(=O)C", 0, ""},
        {"OCl(=O)(=O)=O", 0, ""},
        {"CN(=O)=O", 0, ""},
        {"C[N+](C)(C)C", 0, ""},
        {"c1ccccc1", 0, ""},
        {"c1cc[cH-]c1", 0, ""},
        {"c1ccc[cH2]1", 0, ""},
        {"[Fe](C)(C)(C)(C)(C)C", 0, ""},
        // Rings whose charges make them aromatic: borazine as ions, as
        // its Kekule form "[BH-]1=[NH+][BH-]=[NH+][BH-]=[NH+]1" reads.
        {"[bH-]1[nH+][bH-][nH+][bH-][nH+]1", 0, ""},
        {"[BH-]1=[NH+][BH-]=[NH+][BH-]=[NH+]1", 0, ""},
        {"c1cc[n+](C)cc1", 0, ""},
        {"c1cc[cH-]cc1", 5, "Atom 4 (c) has 4 bonds and hydrogens; it takes at most 3."},
        // Centres of five and six neighbours with two-digit classes.
        {"Cl[P@TB18](Cl)(Cl)(Cl)Cl", 0, ""},
        {"F[S@OH19](F)(F)(F)(F)F", 0, ""},
    };
    for (const Case& c : cases) {
        renew();
        const bool refused = c.message[0] != 0;
        EXPECT_EQ(read(c.text), refused ? kSmilesImpossibleAtom : 0) << c.text << ": " << errorText;
        EXPECT_EQ(errorText, c.message) << c.text;
        if (refused) {
            EXPECT_EQ(errorPosition, c.position) << c.text;
        }
    }
}

// A ring bond's character may stand at either digit or at both alike;
// two different ones are refused above.
TEST_F(Parser, RingBondNamedAtEitherDigitOrBothAlike) {
    for (const char* text : {"C=1CCCCC1", "C1CCCCC=1", "C=1CCCCC=1"}) {
        renew();
        ASSERT_EQ(read(text), 0) << text;
        int doubles = 0;
        for (int i = 0; i < linkCount(); ++i) doubles += link(i)->order == 2;
        EXPECT_EQ(doubles, 1) << text;
    }
}

TEST_F(Parser, UnmatchedRingClosureLeavesNoHalfLink) {
    EXPECT_EQ(read("C1CC"), 512);
    EXPECT_EQ(linkCount(), 2);
    for (int i = 0; i < linkCount(); ++i) {
        EXPECT_NE(link(i)->a, nullptr);
        EXPECT_NE(link(i)->b, nullptr);
    }
}

TEST_F(Parser, AtomSymbols) {
    struct Case {
        const char* text;
        int atomicNumber;
        int geometry;
        int atoms;
    };
    const Case cases[] = {
        {"C", 6, 0, 1},       {"c", 6, 3, 1},       {"Cl", 17, 0, 1},     {"cl", 17, 3, 1},
        {"Br", 35, 0, 1},     {"B", 5, 0, 1},       {"I", 53, 0, 1},      {"CO", 6, 0, 2},
        {"[Sc]", 21, 0, 1},   {"[Co]", 27, 0, 1},   {"[se]", 34, 3, 1},   {"[Se]", 34, 0, 1},
        {"[*]", 0, 0, 1},     {"[H]", 1, 0, 1},     {"[Lr]", 103, 0, 1},  {"[U]", 92, 0, 1},
        {"[nH]", 7, 3, 1},    {"[Cs+]", 55, 0, 1},  {"[Hg]", 80, 0, 1},   {"[W]", 74, 0, 1},
        {"*", 0, 0, 1},       {"*C", 0, 0, 2},  // the wildcard outside brackets
    };
    for (const Case& c : cases) {
        renew();
        ASSERT_EQ(parse(c.text), 0) << c.text;
        ASSERT_EQ(atomCount(), c.atoms) << c.text;
        EXPECT_EQ(atom(0)->atomicNumber, c.atomicNumber) << c.text;
        EXPECT_EQ(atom(0)->geometry, c.geometry) << c.text;
    }
}

TEST_F(Parser, BracketAtomFields) {
    struct Case {
        const char* text;
        int isotope;  // -1: the element's default
        int hydrogens;
        int chargeNumerator;  // 0x7fff: unset
        int chargeDenominator;
        int rsLabel;
    };
    const Case cases[] = {
        {"[13CH4]", 13, 4, 0x7fff, 1, 0},
        {"[NH4+]", -1, 4, 1, 1, 0},
        {"[Fe+++]", -1, 0, 3, 1, 0},
        {"[O-2]", -1, 0, -2, 1, 0},
        {"[O--]", -1, 0, -2, 1, 0},
        {"[C+1/2]", -1, 0, 1, 2, 0},
        {"[C-2/3]", -1, 0, -2, 3, 0},
        {"[C+2/4]", -1, 0, 1, 2, 0},
        {"[C+0]", -1, 0, 0, 1, 0},
        {"[N+ ]", -1, 0, 1, 1, 0},
        {"[N + 1 ]", -1, 0, 1, 1, 0},
        {"[CH0]", -1, 0, 0x7fff, 1, 0},
        {"[2H]", 2, 0, 0x7fff, 1, 0},
        {"[999U]", 999, 0, 0x7fff, 1, 0},
        {"[C@H]", -1, 1, 0x7fff, 1, 1},
        {"[C@@H]", -1, 1, 0x7fff, 1, 2},
        {"[C@@@H]", -1, 1, 0x7fff, 1, 1},
        {"[C@TH1H]", -1, 1, 0x7fff, 1, 1},
        {"[C@TH2H]", -1, 1, 0x7fff, 1, 2},  // @TH2 is '@@'
        {"[C@AL2]", -1, 0, 0x7fff, 1, 2},
        {"[C@SP1]", -1, 0, 0x7fff, 1, 0},   // read, not built: no tetrahedral mark
        {"[P@TB18]", -1, 0, 0x7fff, 1, 0},
        {"[S@OH30]", -1, 0, 0x7fff, 1, 0},
        {"[CH]", -1, 1, 0x7fff, 1, 0},
        // An atom class changes nothing of the atom.
        {"[13CH3+:7]", 13, 3, 1, 1, 0},
        {"[C@@H:99999999999]", -1, 1, 0x7fff, 1, 2},
    };
    for (const Case& c : cases) {
        renew();
        ASSERT_EQ(parse(c.text), 0) << c.text;
        ASSERT_EQ(atomCount(), 1) << c.text;
        const _Center* a = atom(0);
        if (c.isotope >= 0) {
            EXPECT_EQ(a->isotope, c.isotope) << c.text;
        }
        EXPECT_EQ(a->explicitHydrogens, c.hydrogens) << c.text;
        EXPECT_EQ(a->formalCharge.numerator, c.chargeNumerator) << c.text;
        EXPECT_EQ(a->formalCharge.denominator, c.chargeDenominator) << c.text;
        EXPECT_EQ(a->rsLabel, c.rsLabel) << c.text;
    }
    renew();
    ASSERT_EQ(parse("C[C]"), 0);
    EXPECT_EQ(atom(0)->explicitHydrogens, -1);  // organic atoms give no count
    EXPECT_EQ(atom(0)->isotope, 12);
    EXPECT_EQ(atom(1)->explicitHydrogens, 0);
}

// Every chirality class and order number SMILES allows reads (two-digit
// orders stopped at their second digit: "\"]\" expected"); order 0 and
// one past the highest order of a class are refused where the class ends.
TEST_F(Parser, EveryChiralityClassAndOrderReads) {
    struct Class {
        const char* name;
        int highest;
        int label;  // of the first order; tetrahedral classes: '@' 1, '@@' 2
    };
    const Class classes[] = {{"TH", 2, 1}, {"AL", 2, 1}, {"SP", 3, 0}, {"TB", 20, 0}, {"OH", 30, 0}};
    for (const Class& k : classes) {
        for (int order = 0; order <= k.highest + 1; ++order) {
            const std::string text = "[C@" + std::string(k.name) + std::to_string(order) + "]";
            renew();
            int position = -1;
            const int code = parse(text, &position);
            if (order == 0 || order > k.highest) {
                EXPECT_EQ(code, 1) << text;
                EXPECT_EQ(position, static_cast<int>(text.size()) - 1) << text;
                continue;
            }
            ASSERT_EQ(code, 0) << text;
            EXPECT_EQ(position, static_cast<int>(text.size())) << text;
            EXPECT_EQ(atom(0)->rsLabel, k.label ? order : 0) << text;
        }
    }
}

TEST_F(Parser, BondsAndRingClosures) {
    struct Case {
        const char* text;
        const char* orders;  // link orders in creation order
        int ringLink;        // index of a link to check the cis/trans mark of, or -1
        int writtenAt;       // the atom whose text carries the mark
        int cisTransMark;    // as written from that atom
    };
    const Case cases[] = {
        {"CC", "7", -1, 0, 0},
        {"C-C=C#C!C:C~C", "123450", -1, 0, 0},
        {"C1CC1", "777", -1, 0, 0},
        {"C%12CC%12", "777", -1, 0, 0},
        {"C=1CCC1", "2777", 0, 0, 0},
        {"C1CCC=1", "2777", 0, 0, 0},
        {"C/1=C/CCC1", "12177", 0, 0, 11},
        {"C1CCC=C/1", "17772", 0, 4, 11},  // from the closing atom back to the opening one
        {"C\\C=C/C", "121", 0, 0, 10},
        {"C/C=C/C", "121", 2, 2, 11},
        {"C0CC0", "777", -1, 0, 0},
        {"C%00CC%00", "777", -1, 0, 0},
        {"C1CC1C1CC1", "7777777", -1, 0, 0},
    };
    for (const Case& c : cases) {
        renew();
        ASSERT_EQ(parse(c.text), 0) << c.text;
        EXPECT_EQ(orders(), c.orders) << c.text;
        if (c.ringLink >= 0) {
            EXPECT_EQ(CSmiles::CisTransMarkFrom(link(c.ringLink), atom(c.writtenAt)), c.cisTransMark) << c.text;
        }
        for (int i = 0; i < linkCount(); ++i) {
            EXPECT_NE(link(i)->a, nullptr) << c.text;
            EXPECT_NE(link(i)->b, nullptr) << c.text;
        }
    }
}

TEST_F(Parser, BranchesAndPiecesConnectTheRightAtoms) {
    ASSERT_EQ(parse("CC(O)(N)C.[Na+]"), 0);
    ASSERT_EQ(atomCount(), 6);
    EXPECT_TRUE(isBonded(atom(1), atom(2)));
    EXPECT_TRUE(isBonded(atom(1), atom(3)));
    EXPECT_TRUE(isBonded(atom(1), atom(4)));
    EXPECT_FALSE(isBonded(atom(2), atom(3)));
    EXPECT_EQ(atom(5)->linkCount, 0);
    renew();
    ASSERT_EQ(parse("C((O)N)C"), 0);  // a branch may start with a branch
    EXPECT_TRUE(isBonded(atom(0), atom(1)));
    EXPECT_TRUE(isBonded(atom(0), atom(2)));
    EXPECT_TRUE(isBonded(atom(0), atom(3)));
}

TEST_F(Parser, LigandTags) {
    // ';' keeps the tags pending: the tagged carbon is tied to the dummy.
    ASSERT_EQ(parse("[*]{1};c{1}1ccccc1"), 0);
    EXPECT_EQ(atom(0)->geometry, kGeometryLigandPoint);
    _Link* tie = GetLink(atom(0), atom(1));
    ASSERT_NE(tie, nullptr);
    EXPECT_EQ(tie->order, 0);

    // '.' resolves them before the carbon is read.
    renew();
    ASSERT_EQ(parse("[*]{1}.c{1}1ccccc1"), 0);
    EXPECT_EQ(atom(0)->geometry, kGeometryLigandPoint);
    EXPECT_EQ(atom(0)->linkCount, 0);

    // One atom, two tags; a repeated tag is recorded once.
    renew();
    ASSERT_EQ(parse("C{1,2};[*]{1};[*]{2}"), 0);
    EXPECT_EQ(atom(0)->linkCount, 2);
    renew();
    ASSERT_EQ(parse("C{1,1};[*]{1}"), 0);
    EXPECT_EQ(atom(0)->linkCount, 1);

    // A tag without a dummy makes nothing; two dummies of one tag are
    // tied to the atom but not doubly to each other.
    renew();
    ASSERT_EQ(parse("C{3}"), 0);
    EXPECT_EQ(atom(0)->linkCount, 0);
    renew();
    ASSERT_EQ(parse("[*]{1};[*]{1}"), 0);
    EXPECT_EQ(linkCount(), 1);
}

TEST_F(Parser, HostileInputsStayBounded) {
    // A long chain does not deepen the stack.
    EXPECT_EQ(parse(std::string(50000, 'C')), 0);
    EXPECT_EQ(atomCount(), 50000);
    // Deeply nested branches are refused before the stack is at risk.
    renew();
    std::string nested = "C";
    for (int i = 0; i < 1000; ++i) nested += "(C";
    nested += std::string(1000, ')');
    EXPECT_EQ(parse(nested), 0);
    renew();
    nested = "C";
    for (int i = 0; i < 5000; ++i) nested += "(C";
    EXPECT_EQ(parse(nested), 1);
    // Ligand ties are made through a map of tags and bounded: 70 dummies
    // and 70 atoms of one tag ask for 70 x 139 ties (each dummy to every
    // other member) and are made; 1,000 of each ask for two million and
    // are refused at once.
    renew();
    std::string ties;
    for (int i = 0; i < 70; ++i) ties += "[*]{1};";
    for (int i = 0; i < 70; ++i) ties += "C{1};";
    ties.pop_back();
    EXPECT_EQ(parse(ties), 0);
    renew();
    ties.clear();
    for (int i = 0; i < 1000; ++i) ties += "[*]{1};";
    for (int i = 0; i < 1000; ++i) ties += "C{1};";
    ties.pop_back();
    EXPECT_EQ(parse(ties), kSmilesTooManyLigandLinks);
    EXPECT_LT(linkCount(), 10);
    // A run of signs stays within the range of written charges.
    renew();
    EXPECT_EQ(parse("[C" + std::string(100000, '+') + "]"), 1);
    renew();
    EXPECT_EQ(parse("[C" + std::string(32766, '-') + "]"), 0);
    EXPECT_EQ(atom(0)->formalCharge.numerator, -32766);
    // Embedded NUL bytes are just characters that are no symbol.
    renew();
    EXPECT_EQ(parse(std::string("C\0C", 3)), 4);
    renew();
    EXPECT_EQ(parse(std::string("C=\0", 3)), 4);
}

// One centre of thousands of heptyl branches (no ring): the ring search
// once walked every branch from every branch, so doubling the branches
// took about ten times as long. The time from 1,000 to 16,000 branches may
// grow at most 4 times the 16 of linear growth (quadratic growth is 256);
// each size's best of three runs is compared, so a busy machine does not
// fail it (scaling_bench, BM_SmilesHubGraph, records the times).
TEST_F(Parser, ManyBranchesOnOneCentreReadNearLinearly) {
    auto seconds = [&](int branches) {
        // A uranium hub: no carbon takes so many bonds.
        std::string text = "[U]";
        for (int i = 0; i < branches; ++i) text += "(CCCCCCC)";
        double best = 1e9;
        for (int run = 0; run < 3; ++run) {
            renew();
            const double start = ThreadSeconds();
            EXPECT_EQ(read(text), 0);
            best = std::min(best, ThreadSeconds() - start);
        }
        EXPECT_EQ(atomCount(), 1 + 7 * branches);
        EXPECT_EQ(molecule->cycleCount, 0);
        return best;
    };
    std::vector<double> times;
    for (int branches = 1000; branches <= 16000; branches *= 2) {
        times.push_back(seconds(branches));
        RecordProperty("ms_" + std::to_string(branches), std::to_string(int(times.back() * 1000 + 0.5)));
    }
    EXPECT_LT(times.back(), 64 * times.front()) << "1k " << times.front() << " s, 16k " << times.back() << " s";
}

}  // namespace
