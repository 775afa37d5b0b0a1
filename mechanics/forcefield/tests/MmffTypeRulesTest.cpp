/*
 * Checks the MMFF type-rule tables, the matcher that reads them and the parser that builds rows
 * from text. The first tests fix the shape of the tables: row counts, block markers, empty spare
 * rows and the position of selected rows. Later tests run atom signatures, built by the fixture
 * from element and bond lists, through matchApat and getTypeMatch, and look for rows that no atom
 * could fit. The tables are writable globals shared by the whole program, so every test starts and
 * ends with a reset.
 */
#include "mechanics/forcefield/MmffTypeRules.h"

#include "mechanics/forcefield/ForceFieldStatics.h"
#include "mechanics/forcefield/tests/TypingFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using fixture::signaturesOf;

class MmffTypeRules : public ::testing::Test {
protected:
    void SetUp() override { resetForceFieldStatics(); }
    void TearDown() override { resetForceFieldStatics(); }
};

// Linear search of the table registry by name. It returns null for an unknown name, so a caller
// either checks the pointer or passes only registered names, as neverMatchingRows does.
const BuiltinTable* tableNamed(const std::string& name) {
    for (int t = 0; t < builtinTableCount(); ++t)
        if (name == builtinTable(t).name) return &builtinTable(t);
    return nullptr;
}

// A name may fill all 8 bytes with no terminator, so the length is bounded by strnlen.
std::string nameOf(const TypeTemplate& t) { return std::string(t.name, strnlen(t.name, 8)); }

TEST_F(MmffTypeRules, RowAndMarkerCounts) {
    struct Case {
        const char* table;
        int capacity, rows;
        // Maps a marker code to the number of rows carrying it, counted over the full capacity.
        std::map<int, int> markers;
    };
    const Case cases[] = {
        {"genTypeMap", 400, 284, {{-500, 22}, {-32768, 1}, {-32769, 1}, {-32770, 1}, {-40000, 1}}},
        {"hTypeMap", 50, 38, {{-40000, 2}}},
        {"hoTypeMap", 9, 9, {{-40000, 2}}},
        {"LigMap", 14, 13, {{-500, 1}}},
        {"st1", 5, 5, {{-500, 1}, {-40000, 1}}},
        {"st2", 15, 15, {{-500, 1}, {-40000, 1}}},
        {"st3", 11, 11, {{-500, 1}, {-40000, 1}}},
        {"st4", 4, 4, {{-500, 1}, {-40000, 1}}},
        {"st5", 13, 13, {{-500, 1}, {-40000, 1}}},
        {"st6", 3, 3, {{-500, 1}, {-40000, 1}}},
        {"st7", 18, 18, {{-500, 1}, {-40000, 1}}},
        {"st8", 13, 13, {{-500, 1}, {-40000, 1}}},
        {"st9", 6, 6, {{-500, 1}, {-40000, 1}}},
        {"stCrings", 7, 7, {{-500, 1}, {-40000, 1}}},
        {"O2CM", 1, 1, {}}, {"NNeN", 1, 1, {}}, {"NCNp", 1, 1, {}},
        {"CNNp", 1, 1, {}}, {"NGDp", 1, 1, {}}, {"CGDp", 1, 1, {}},
    };
    // Makes the list above exhaustive: a table added to the registry fails here until it gets a
    // case.
    ASSERT_EQ(builtinTableCount(), static_cast<int>(sizeof cases / sizeof cases[0]));
    for (const Case& c : cases) {
        const BuiltinTable* t = tableNamed(c.table);
        ASSERT_NE(t, nullptr) << c.table;
        EXPECT_EQ(t->capacity, c.capacity) << c.table;
        EXPECT_EQ(t->builtinRows, c.rows) << c.table;
        std::map<int, int> markers;
        // Scans the spare rows too, so a stray marker behind the built-in rows changes the count.
        // Ordinary negative element codes, such as the -70 of hTypeMap row 3, lie above kBlockEnd
        // and are not counted.
        for (int r = 0; r < t->capacity; ++r)
            if (t->rows[r].pattern.element <= kBlockEnd) ++markers[t->rows[r].pattern.element];
        EXPECT_EQ(markers, c.markers) << c.table;
        // Spare rows must be blank in type, element and name; for genTypeMap these are rows 284 to
        // 399.
        for (int r = t->builtinRows; r < t->capacity; ++r)
            EXPECT_EQ(t->rows[r].type == 0 && t->rows[r].pattern.element == 0 && t->rows[r].name[0] == 0, true)
                << c.table << " row " << r << " should be empty";
    }
    // These positions matter to callers that pass a start row: the iron lookup below begins at
    // 244, directly behind the group 3 marker.
    EXPECT_EQ(genTypeMap[159].pattern.element, kMarkerGroup1End);
    EXPECT_EQ(genTypeMap[225].pattern.element, kMarkerGroup2End);
    EXPECT_EQ(genTypeMap[243].pattern.element, kMarkerGroup3End);
    EXPECT_EQ(genTypeMap[283].pattern.element, kMarkerTableEnd);
    EXPECT_EQ(xTypeMap[0].pattern.element, kMarkerTableEnd);
}

TEST_F(MmffTypeRules, SpotRows) {
    // The rows picked here cover different encodings: plain element numbers, negative class codes,
    // ligand and lone-pair counts, priorities and a negative type.
    const TypeTemplate& chr3 = genTypeMap[2];
    EXPECT_EQ(nameOf(chr3), "CHR3");
    EXPECT_EQ(chr3.type, 1);
    EXPECT_EQ(chr3.pattern.sigmaCount, 4);
    EXPECT_EQ(chr3.pattern.sigma[0], 1);
    EXPECT_EQ(chr3.pattern.sigma[3], kCodeNotHydrogen);
    EXPECT_EQ(genTypeMap[149].pattern.sigma[0], kCodeMmffAtom);
    EXPECT_EQ(genTypeMap[160].pattern.doubles[0], -74);
    EXPECT_EQ(genTypeMap[247].priority, 3);
    EXPECT_EQ(hTypeMap[3].pattern.element, -70);
    EXPECT_EQ(hTypeMap[0].pattern.total, -1);
    EXPECT_EQ(LigMap[3].pattern.ligandCount, 3);
    EXPECT_EQ(LigMap[3].pattern.sigma[0], kCodeMetal);
    EXPECT_EQ(LigMap[10].pattern.lonePairCount, -10);
    EXPECT_EQ(st7[12].type, -1);
    EXPECT_EQ(stCrings[3].pattern.sigma[0], -170);
    EXPECT_EQ(NCNp[0].priority, 4);
    EXPECT_EQ(std::string(aromD[14].pattern), "N*");
    EXPECT_EQ(nameOf(aromD[14].target), "NPYL");
    EXPECT_EQ(aromD[14].target.type, 39);
    EXPECT_EQ(aromD[14].position, 1);
    EXPECT_EQ(aromD[63].anionic, 0);
    EXPECT_EQ(aromD[63].cationic, 1);
    EXPECT_EQ(builtinAromRuleCount(), 64);
    // The 64 rules fill entries 0 to 63, and a ring size of -1 marks the entry behind them.
    EXPECT_EQ(aromD[64].ringSize, -1);
}

// A carbon with one hydrogen and three non-hydrogens fits rows 1 and 2;
// the later row wins.
TEST_F(MmffTypeRules, MatcherCasesOnTheBuiltInRows) {
    // C1(H2)(C3)(C4)(O5)
    const std::vector<AtomSignature> s =
        signaturesOf({{6, 1, 6, 6, 8}, {{1, 2, 1}, {1, 3, 1}, {1, 4, 1}, {1, 5, 1}}});
    EXPECT_EQ(matchApat(s.data(), &s[0], &genTypeMap[1].pattern), 1);
    EXPECT_EQ(matchApat(s.data(), &s[0], &genTypeMap[2].pattern), 1);
    const TypeTemplate* best = getTypeMatch(s.data(), genTypeMap, 1, 0);
    ASSERT_NE(best, nullptr);
    // Compares addresses because rows 1 and 2 both give type 1, so the type alone could not show
    // which row won.
    EXPECT_EQ(best, &genTypeMap[2]);

    // Fluorine on iron fails row 149 and finds nothing in its block.
    const std::vector<AtomSignature> fFe = signaturesOf({{9, 26}, {{1, 2, 1}}});
    // The first sigma code of row 149 is kCodeMmffAtom: iron does not satisfy it, while the carbon
    // below does.
    EXPECT_EQ(matchApat(fFe.data(), &fFe[0], &genTypeMap[149].pattern), 0);
    const std::vector<AtomSignature> fC = signaturesOf({{9, 6}, {{1, 2, 1}}});
    EXPECT_EQ(matchApat(fC.data(), &fC[0], &genTypeMap[149].pattern), 1);

    // Lone iron: rows 260 and 261 fit, the later one wins.
    const std::vector<AtomSignature> fe = signaturesOf({{26}, {}});
    const TypeTemplate* iron = getTypeMatch(fe.data(), genTypeMap, 244, 0);
    ASSERT_NE(iron, nullptr);
    EXPECT_EQ(nameOf(*iron), "FE+2");
    EXPECT_EQ(iron->type, 87);

    // A hydrogen on a hydrosulfide sulfur.
    const std::vector<AtomSignature> hS = signaturesOf({{16, 1}, {{1, 2, 1}}});
    // The signature passed is that of the sulfur. Rows of hTypeMap describe the atom that carries
    // the hydrogen, and the type found, 71, belongs to the hydrogen.
    const TypeTemplate* h = getTypeMatch(hS.data(), hTypeMap, 0, 0, kHTypeMapRows);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->type, 71);
    EXPECT_EQ(h, &hTypeMap[26]);   // the hydrosulfide rule (as corrected)
}

// Rows of the tables that are matched against atoms (st8 and the single
// rows are copied as replacements, never matched).
const char* const kMatchedTables[] = {"genTypeMap", "hTypeMap", "hoTypeMap", "LigMap", "st1", "st2", "st3",
                                      "st4", "st5", "st6", "st7", "st9", "stCrings"};

// Collects readable row names instead of a count, so that a failing comparison prints the
// offending rows.
std::vector<std::string> neverMatchingRows() {
    std::vector<std::string> found;
    for (const char* name : kMatchedTables) {
        const BuiltinTable* t = tableNamed(name);
        for (int r = 0; r < t->builtinRows; ++r)
            if (templateCanNeverMatch(t->rows[r])) found.push_back(std::string(name) + " row " + std::to_string(r));
    }
    return found;
}

TEST_F(MmffTypeRules, NoRuleRowIsUnmatchable) {
    EXPECT_EQ(neverMatchingRows(), std::vector<std::string>{});
}

// The six rows as published: each total differs from the sum of its
// class counts, so no atom could ever fit them. The tables carry corrected
// rows (see the row comments); the finder flags the published forms.
TEST_F(MmffTypeRules, PublishedFormsOfTheCorrectedRowsAreFlagged) {
    struct Case {
        const char* where;
        RuleRow published;
        // Refers to the live table row, which SetUp has just restored.
        const TypeTemplate& corrected;
    };
    // The fourth value is the total. In the SO3 row it is 3 against four sigma entries; in O4P it
    // is 4 against two aromatic entries; in HSP2 it is 2 against two sigma plus one double.
    const Case cases[] = {
        {"genTypeMap row 122", {"SO3", 18, 16, 3, "sig 4: 8 8 8 0", 0}, genTypeMap[122]},
        {"hTypeMap row 26", {"HS-", 71, 16, 1, "sig 2: 0 0", 0}, hTypeMap[26]},
        {"st3 row 4", {"O3P", 32, 15, 4, "sig 1: 0; aro 2: t32 t32", 0}, st3[4]},
        {"st3 row 8", {"O4P", 32, 15, 4, "aro 2: t32 t32", 0}, st3[8]},
        {"genTypeMap row 171", {"O=S=", 7, 8, 1, "sig 1: 0; dbl 1: t74", 0}, genTypeMap[171]},
        {"hTypeMap row 27", {"HSP2", 28, 16, 2, "sig 2: 0 0; dbl 1: 0", 0}, hTypeMap[27]},
    };
    for (const Case& c : cases) {
        TypeTemplate row;
        // Stops on a failed parse, since the checks below need a filled row.
        ASSERT_TRUE(parseRuleRow(c.published, &row)) << c.where;
        EXPECT_TRUE(templateCanNeverMatch(row)) << c.where;
        EXPECT_FALSE(templateCanNeverMatch(c.corrected)) << c.where;
        // The corrected row must still assign the same type as the published one.
        EXPECT_EQ(row.type, c.corrected.type) << c.where;
    }
    // A sulfonate sulfur drawn with four single bonds (three to oxygen), as
    // in the dative molecules of the validation suite, now fits row 122.
    const std::vector<AtomSignature> s =
        signaturesOf({{16, 6, 8, 8, 8}, {{1, 2, 1}, {1, 3, 1}, {1, 4, 1}, {1, 5, 1}}});
    EXPECT_EQ(matchApat(s.data(), &s[0], &genTypeMap[122].pattern), 1);
}

TEST_F(MmffTypeRules, ParserRejectsMalformedLists) {
    TypeTemplate row;
    // The texts fail in different ways: an unknown class word, an unknown code, a list of five
    // doubles, and a class with neither count nor codes.
    const RuleRow bad[] = {{"X", 1, 6, 4, "sog 4: 0", 0}, {"X", 1, 6, 4, "sig 2: 0 Q", 0},
                           {"X", 1, 6, 4, "dbl 5: 1 1 1 1 1", 0}, {"X", 1, 6, 4, "sig", 0}};
    for (const RuleRow& r : bad) EXPECT_FALSE(parseRuleRow(r, &row)) << r.lists;
}

TEST_F(MmffTypeRules, ResetRestoresTheBuiltInRows) {
    // Dirties three kinds of entry: the first spare row, a built-in row and the end entry of the
    // aromatic rules. The reset has to undo all of them.
    genTypeMap[284] = genTypeMap[1];
    genTypeMap[1].type = 99;
    aromD[64].ringSize = 5;
    resetForceFieldStatics();
    EXPECT_EQ(genTypeMap[1].type, 1);
    EXPECT_EQ(genTypeMap[284].type, 0);
    EXPECT_EQ(aromD[64].ringSize, -1);
}

}  // namespace
