/*
 * Checks how single words and whole option lines are recognised: options, property and graphics
 * words, methods, basis sets, tasks and presteps. Many of the tests push a table of rows through
 * one or more lookups and print the row's name or word on failure, so a broken row identifies
 * itself. The classifiers answer with an integer code, and several also fill text buffers supplied
 * by the caller. No state is shared between the tests, so their order does not matter.
 */
#include "CLMacGUI/model/Keywords.h"

#include <gtest/gtest.h>

#include <string>

// A word ends at a blank, at '=' or at either end of the line. So OPT is found in "OPT=5" but not
// in "SOPT" or "OPTCYCLE=3".
TEST(Keywords, FindOptionKeywordWholeWordsOnly) {
    struct Row {
        const char* name;
        const char* line;
        const char* keyword;
        int found;
    } rows[] = {
        {"at the start", "OPT B3LYP", "OPT", 1},
        {"after a blank, at the end", "B3LYP OPT", "OPT", 1},
        {"followed by a value", "B3LYP OPT=5 FREQ", "OPT", 1},
        {"inside a longer word", "SOPT B3LYP", "OPT", 0},
        {"as the start of a longer word", "OPTCYCLE=3", "OPT", 0},
        {"case matters", "opt", "OPT", 0},
        {"empty line", "", "OPT", 0},
        {"empty keyword", "OPT", "", 0},
    };
    // With two arguments the call only searches. The rows are string literals, which must not be
    // written to.
    for (const Row& r : rows) EXPECT_EQ(FindOptionKeyword(r.line, r.keyword), r.found) << r.name;
    // A null line or a null keyword counts as not found.
    EXPECT_EQ(FindOptionKeyword(nullptr, "OPT"), 0);
    EXPECT_EQ(FindOptionKeyword("OPT", nullptr), 0);
}

// A cut takes the word, its value and the blank after it: "B3LYP OPT=5 FREQ" loses "OPT=5 " and
// keeps one blank between its neighbours. At the end of the line there is no blank to take along,
// so the one before the word stays. After a cut the search has to go on from the same place, or
// the second word of "OPT OPT=2 X" would survive. The result is 1 however many occurrences are
// cut.
TEST(Keywords, FindOptionKeywordCutsEveryOccurrenceWithItsValue) {
    struct Row {
        const char* name;
        const char* line;
        const char* keyword;
        const char* after;
        int result;
    } rows[] = {
        {"word and value", "B3LYP OPT=5 FREQ", "OPT", "B3LYP FREQ", 1},
        {"every occurrence", "OPT B3LYP OPT FREQ", "OPT", "B3LYP FREQ", 1},
        {"at the end keeps the blank before it", "B3LYP OPT", "OPT", "B3LYP ", 1},
        {"nothing to cut", "SOPT B3LYP", "OPT", "SOPT B3LYP", 0},
        {"adjacent occurrences", "OPT OPT=2 X", "OPT", "X", 1},
    };
    for (const Row& r : rows) {
        // Cutting edits the text in place, so each row is copied to a writable buffer. A row of 64
        // characters or more would be truncated here.
        char line[64];
        std::snprintf(line, sizeof line, "%s", r.line);
        EXPECT_EQ(FindOptionKeyword(line, r.keyword, 1), r.result) << r.name;
        EXPECT_STREQ(line, r.after) << r.name;
    }
    char line[] = "B3LYP OPT";
    EXPECT_EQ(FindOptionKeyword(line, "OPT", 0), 1);
    EXPECT_STREQ(line, "B3LYP OPT") << "without remove the line is untouched";
}

// Case and leading blanks are ignored, and a value after '=' does not disturb the match. "PROP:",
// "GRAPH:" and "GRAPHS:" accept whatever follows the colon, while a bare "GRAPH" is no match. A
// shortened word such as "PRINTM" is not enough for PRINTMO.
TEST(Keywords, PropertyAndGraphicsVocabularies) {
    struct Row {
        const char* word;
        int prop;
        int graph;
    } rows[] = {
        {"PRINTMO", 1, 0},      {"printmo", 1, 0},        {"NOCTSOLVENT", 1, 0},
        {"WT=3~2", 1, 0},       {"  THERMO", 1, 0},       {"PRINTVIBS", 1, 0},
        {"MAXPROPWT=9", 1, 0},   {"prop:anything", 1, 0},  {"PROP:X=1", 1, 0},
        {"PRINTM", 0, 0},       {"B3LYP", 0, 0},          {"OPT", 0, 0},
        {"", 0, 0},             {"   ", 0, 0},            {"NEW_MC", 0, 1},
        {"new_mc", 0, 1},       {"GraphPrintLev=2", 0, 1}, {"graph:X", 0, 1},
        {"GRAPHS:X", 0, 1},     {"GRAPHPRINTX", 0, 0},    {"GRAPH", 0, 0},
    };
    // Both lookups see each word, so a row also proves that a property word is not taken for a
    // graphics word and the other way round.
    for (const Row& r : rows) {
        EXPECT_EQ(IsProp(r.word), r.prop) << r.word;
        EXPECT_EQ(IsWordGraph(r.word), r.graph) << r.word;
    }
    // A word is cut after 31 characters before it is looked up.
    EXPECT_EQ(IsWordGraph("SOLVENT_RADIUS"), 1);
    // The word has 48 characters, so the cut at 31 removes only X's. What is left still begins
    // with PRINTVIB, and that start is enough, as for PRINTVIBS above.
    EXPECT_EQ(IsProp(("PRINTVIB" + std::string(40, 'X')).c_str()), 1);
    EXPECT_EQ(IsProp(nullptr), 0);
    EXPECT_EQ(IsWordGraph(nullptr), 0);
}

// The list ends with an empty string at 77, and an index outside it gives null. A caller walking
// the rows has to stop at the empty string or test for null before using the pointer. Adding a
// word to the list shifts these indices.
TEST(Keywords, ListPropRows) {
    EXPECT_STREQ(ListProp(0), "PRINTMO");
    EXPECT_STREQ(ListProp(76), "NOCTSOLVENT");
    EXPECT_STREQ(ListProp(77), "");
    EXPECT_EQ(ListProp(78), nullptr);
    EXPECT_EQ(ListProp(-1), nullptr);
}

// A word is split into prefix, method and suffix, and a prefix is reported only if the rest is a
// known method: ROHF gives "RO", but RXYZ gives code 0 and three empty texts. Parentheses may
// belong to the name itself, as in CCSD(T), which has its own code, or hold a suffix, as in
// CCSD(FULL). Code and theory name do not map one to one: CIS and PBP share 51 under different
// names, and 6 and 7 share one name.
TEST(Keywords, IsMethod3ClassPrefixAndSuffix) {
    struct Row {
        const char* word;
        int code;
        const char* theory;
        const char* prefix;
        const char* suffix;
    } rows[] = {
        {"MMFF94", 1, "Molecular Mechanics", "", ""},
        {"MMFFXYZ", 1, "Molecular Mechanics", "", ""},
        {"amber96", 1, "Molecular Mechanics", "", ""},
        {"pm3", 2, "Semi-Empirical", "", ""},
        {"HF", 3, "Hartree-Fock", "", ""},
        {"ROHF", 3, "Hartree-Fock", "RO", ""},
        {"RHF", 3, "Hartree-Fock", "R", ""},
        {"UB3LYP", 4, "Density-Functional", "U", ""},
        {"UMP2", 5, "Moller Plesset", "U", ""},
        {"RXYZ", 0, "", "", ""},
        {"CCSD(T)", 7, "Advanced Correlated", "", ""},
        {"CCSD(FULL)", 6, "Advanced Correlated", "", "FULL"},
        {"B3LYP;D3)", 4, "Density-Functional", "", ";D3"},
        {"x:B3LYP", 4, "Density-Functional", "", ""},
        {"  B3LYP=1", 4, "Density-Functional", "", ""},
        {"G3(MP2)", 8, "Thermochemical Recipes", "", ""},
        {"CIS", 51, "Config. Interaction", "", ""},
        {"PBP", 51, "Perturbative DFT", "", ""},
        {"3-21G", 0, "", "", ""},
        {"", 0, "", "", ""},
    };
    for (const Row& r : rows) {
        // The buffers start as "x" so that one left unwritten fails the comparison with an empty
        // string.
        char theory[kTheoryNameSize] = "x", prefix[kMethodPrefixSize] = "x", suffix[kMethodSuffixSize] = "x";
        EXPECT_EQ(IsMethod3(r.word, theory, prefix, suffix), r.code) << r.word;
        EXPECT_STREQ(theory, r.theory) << r.word;
        EXPECT_STREQ(prefix, r.prefix) << r.word;
        EXPECT_STREQ(suffix, r.suffix) << r.word;
    }
    char theory[kTheoryNameSize] = "x";
    // A null word must still clear the buffer, so the caller never shows a stale theory name.
    EXPECT_EQ(IsMethod(nullptr, theory), 0);
    EXPECT_STREQ(theory, "");
}

// For IsDensityBad, 1 marks methods that are bad only with the switch at 0, such as MP2, and 2
// marks those that are bad either way, such as CCSD. An unknown word gives 0, the same as a good
// method, so 0 does not prove that the word is a method.
TEST(Keywords, DensityLocalizableAndSpectraAvailability) {
    struct Row {
        const char* word;
        int badWithout;  // sw 0
        int badWith;     // sw 1
        int nmr;
    } rows[] = {
        {"HF", 0, 0, 1},     {"B3LYP", 0, 0, 1}, {"MMFF", 0, 0, 0},   {"MP2", 1, 0, 0},
        {"LMP2", 2, 2, 0},   {"QCCD", 1, 0, 0},  {"CCSD", 2, 2, 0},   {"CCSD(T)", 2, 2, 0},
        {"G2", 2, 2, 0},     {"CIS", 1, 0, 0},   {"RPA", 2, 2, 0},    {"NOTAMETHOD", 0, 0, 0},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(IsDensityBad(0, r.word), r.badWithout) << r.word;
        EXPECT_EQ(IsDensityBad(1, r.word), r.badWith) << r.word;
        EXPECT_EQ(IsNMRAvailable(r.word), r.nmr) << r.word;
        // NMR and UV agree for all these words, so one column serves both.
        EXPECT_EQ(IsUVAvailable(r.word), r.nmr) << r.word;
    }
    EXPECT_EQ(IsMethodLocalizable(0, "mp2"), 1);
    EXPECT_EQ(IsMethodLocalizable(1, "MP2"), 0);
    EXPECT_EQ(IsMethodLocalizable(0, "RIMP2"), 0);
}

// Names match as a whole: SV and SV(P) are known but SVP is not, and G3LARGEX is not taken for
// G3LARGE. STUTT-RSC has a code of its own, so it must not be settled by its start STUTT.
TEST(Keywords, IsBasisKinds) {
    struct Row {
        const char* word;
        int code;
    } rows[] = {
        {"6-31G*", 1},  {"6-311+G**", 1}, {"sto-3g", 1},   {"SV", 1},        {"SVP", 0},     {"SV(P)", 1},
        {"cc-pVTZ", 1}, {"G3LARGE", 1},   {"G3LARGEX", 0}, {"CRENBS", 2},    {"SBKJC", 3},   {"LANL2DZ", 4},
        {"STUTT", 5},   {"STUTT-RSC", 4}, {"LACVP*", 4},   {"HWVDZ", 4},     {"B3LYP", 0},   {"", 0},
        {"DZ", 1},      {"DZQ", 0},       {"CRENBL", 5},   {"6-31G*=X", 1},
        // Every basis set of psi4's library here is one.
        {"DZP", 1},     {"def2-SVP", 1},  {"DEF2-SV(P)", 1}, {"pcseg-1", 1}, {"def2-qzvpp-jkfit", 0},
    };
    for (const Row& r : rows) EXPECT_EQ(IsBasis(r.word), r.code) << r.word;
    EXPECT_EQ(IsBasis(nullptr), 0);
}

TEST(Keywords, TasksAndPresteps) {
    char task[kTaskNameSize];
    EXPECT_EQ(IsTask("opt", task), 2);
    EXPECT_STREQ(task, "Equilibrium Geometry");
    EXPECT_EQ(IsTask("OPT=3", task), 2);
    EXPECT_EQ(IsTask("SLCONFANAL", task), 4);
    EXPECT_STREQ(task, "Build Conformer Library");
    // The buffer still holds the previous task's name here, so the empty text shows that a failed
    // lookup clears it.
    EXPECT_EQ(IsTask("OPTX", task), 0);
    EXPECT_STREQ(task, "");
    EXPECT_EQ(IsOpt("TSOPT"), 1);
    EXPECT_EQ(IsOpt("SOPT"), 0);

    // A prestep needs a value: "PREOPT=" and "PREOPT" both give 0. The keyword matches in either
    // case and the value keeps its spelling, but the conformer names replace only upper-case
    // values: "FINDBEST=mmffaq" still gives code 2 with its value as typed.
    struct Row {
        const char* word;
        int code;
        const char* value;
    } rows[] = {
        {"PREOPT=AM1", 1, "AM1"},
        {"preopt=am1", 1, "am1"},
        {"PREOPT=", 0, ""},
        {"PREOPT", 0, ""},
        {"FINDBEST=MMFF", 2, "MMFF Conformer"},
        {"FINDBEST=MMFFAQ", 2, "MMFFaq Conformer"},
        {"FINDBEST=mmffaq", 2, "mmffaq"},
        {"FINDTS=PM3", 3, "PM3"},
        {"OPT=3", 0, ""},
    };
    for (const Row& r : rows) {
        char value[kPrestepValueSize] = "x";
        EXPECT_EQ(IsPrestep(r.word, value), r.code) << r.word;
        EXPECT_STREQ(value, r.value) << r.word;
    }
}
