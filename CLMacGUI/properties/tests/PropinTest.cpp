// The propin text: composing, applying, the structure-text round trip and
// the INITIAL_KEYWORDS records.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "CLMacGUI/documents/InputSections.h"
#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/model/CalcSetup.h"
#include "CLMacGUI/model/StructureText.h"
#include "CLMacGUI/model/tests/ModelFixture.h"
#include "CLMacGUI/model/Propin.h"

namespace {

struct Propin : MoleculeFixture {
    void SetUp() override {
        MoleculeFixture::SetUp();
        std::memset(&setup, 0, sizeof setup);
        for (int i = 0; i < 3; ++i) atom(i == 0 ? 8 : 1, i);
    }
    std::string compose() {
        OVString* out = nullptr;
        EXPECT_EQ(composePropin(molecule, &setup, &out), 0);
        std::string text = out ? GetOVStringBuffer(out) : "";
        DisposeOVString(&out);
        return text;
    }
    CalcSetup setup;
};

TEST_F(Propin, ComposeOptionsKeywordsAndIsotopes) {
    setup.printFlags = 0x80;  // POP
    molecule->main->centres[1]->isotope = 2;
    EXPECT_EQ(compose(), "POP MULPOP\n WT=2~2");

    molecule->main->centres[1]->isotope = 1;
    setup.printFlags = 0x10 | 0x20;  // PRINTMO, THERMO
    std::strcpy(setup.options, "PRINTMO OPT");
    EXPECT_EQ(compose(), "THERMO PRINTMO");  // OPT is no property keyword

    std::memset(&setup, 0, sizeof setup);
    setup.propFlags = 1 | 8;
    setup.calcFlags = 2;
    std::strcpy(setup.options, "SOLVENT=WATER");
    // The solvent box's word and one typed in the options both stay: the
    // checks refuse a word given twice with two values by name.
    EXPECT_EQ(compose(), "ELCHARGE SOLVENT=SM54 LOGP SOLVENT=WATER");
    EXPECT_EQ(compose(), compose());
}

TEST_F(Propin, ReadSetsFlagsIsotopesAndKeywords) {
    molecule->calc.printFlags = 0x10;  // cleared by the reading
    std::strcpy(molecule->calc.options, "OPT");
    molecule->main->centres[1]->isotope = 3;
    EXPECT_EQ(readFEPropin(molecule, "ELCHARGE C PRINTFREQ WT=3~13 HOMO ENDPROPIN LOGP"), 0);
    EXPECT_EQ(molecule->calc.propFlags & 8u, 8u);
    EXPECT_EQ(molecule->calc.printFlags, 0x40u);
    EXPECT_EQ(molecule->calc.calcFlags & 2u, 0u);  // after ENDPROPIN
    EXPECT_EQ(molecule->main->centres[2]->isotope, 13);
    EXPECT_EQ(molecule->main->centres[1]->isotope, 1);  // reset to the default
    EXPECT_STREQ(molecule->calc.options, "OPT HOMO");
    EXPECT_EQ(readFEPropin(molecule, nullptr), 415);
}

// Every word the reader cannot apply to a field of its own reaches the
// extra keywords as written, where the job's checks honour or refuse it by
// name. Before, NOSYMTRY, PRINTLEV=, NOMOVE (and any word starting so) and
// isotope items of no atom vanished, and every SOLVENT... word became the
// composer's SOLVENT=SM54.
TEST_F(Propin, ReadKeepsEveryWordItCannotApply) {
    const std::string overlong(sizeof molecule->calc.options + 40, 'K');  // past what the options hold
    const struct {
        std::string text;
        const char* extra;       // the extra keywords after reading
        int isotopes[3];         // of the three atoms (O, H, H)
        int useSymmetry;
        unsigned solventFlag;
    } rows[] = {
        {"WT=3~13 wt=2~2", "", {16, 2, 13}, 1, 0},
        {"WT=2~0", "", {16, 0, 1}, 1, 0},  // as the composer writes an isotope 0
        {"WT=0~5 WT=4~5 WT=2 WT=2~abc WT=2~-3 WT=2~2x", "WT=0~5 WT=4~5 WT=2 WT=2~abc WT=2~-3 WT=2~2x", {16, 1, 1}, 1, 0},
        {"NOSYMTRY", "", {16, 1, 1}, 0, 0},
        {"nosymtry", "", {16, 1, 1}, 0, 0},
        {"NOSYMTRY=1 PRINTLEV=2 printlev NOMOVE nomove PRINTLEVEL=2 NOMOVES",
         "NOSYMTRY=1 PRINTLEV=2 printlev NOMOVE nomove PRINTLEVEL=2 NOMOVES", {16, 1, 1}, 1, 0},
        {"SOLVENT=SM54", "", {16, 1, 1}, 1, 1},
        {"solvent=sm54", "", {16, 1, 1}, 1, 1},
        {"SOLVENT=WATER", "SOLVENT=WATER", {16, 1, 1}, 1, 0},
        {"SOLVENT SOLVENT_RADIUS=1.4", "SOLVENT SOLVENT_RADIUS=1.4", {16, 1, 1}, 1, 0},
        {"HOMO HOMO=2 POP=1", "HOMO HOMO=2 POP=1", {16, 1, 1}, 1, 0},  // both stay, for the checks to refuse
        // A word that cannot fit the extra keywords is left out.
        {overlong + " HOMO", "HOMO", {16, 1, 1}, 1, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text.substr(0, 60));
        std::strcpy(molecule->calc.options, "");
        molecule->calc.useSymmetry = 1;
        EXPECT_EQ(readFEPropin(molecule, r.text.c_str()), 0);
        EXPECT_STREQ(molecule->calc.options, r.extra);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(molecule->main->centres[i]->isotope, r.isotopes[i]) << "atom " << i + 1;
        EXPECT_EQ(molecule->calc.useSymmetry, r.useSymmetry);
        EXPECT_EQ(molecule->calc.propFlags & 1u, r.solventFlag);
    }
}

// A text the composer wrote reads back to the set-up that wrote it: the
// composed text is the same again, word for word.
TEST_F(Propin, ComposedTextReadsBackToTheSameText) {
    setup.propFlags = 1 | 8;
    setup.printFlags = 0x10 | 0x20 | 0x40 | 0x80;
    setup.calcFlags = 2;
    std::strcpy(setup.options, "NBO TEMPERATURE=400 WT=9~2 SOLVRAD=1.2 OPT");
    molecule->main->centres[0]->isotope = 18;
    molecule->main->centres[2]->isotope = 0;
    const std::string written = compose();
    EXPECT_EQ(written, "ELCHARGE SOLVENT=SM54 PRINTMO THERMO PRINTFREQ POP MULPOP LOGP NBO TEMPERATURE=400 WT=9~2 "
                       "SOLVRAD=1.2\n WT=1~18 WT=3~0");
    std::memset(&molecule->calc, 0, sizeof molecule->calc);
    ASSERT_EQ(readFEPropin(molecule, written.c_str()), 0);
    setup = molecule->calc;
    EXPECT_EQ(compose(), written);
}

// The flags no dialog control shows become their words in the options,
// and the property text composed holds the same words; a word that does
// not fit keeps its flag rather than vanish.
TEST_F(Propin, FlagsNoControlShowsBecomeOptionWords) {
    setup.propFlags = 1 | 8;
    setup.calcFlags = 2 | 4;
    setup.printFlags = 0x20;
    std::strcpy(setup.options, "OPT");
    PropertyFlagsIntoOptions(&setup);
    EXPECT_STREQ(setup.options, "OPT ELCHARGE SOLVENT=SM54 LOGP");
    EXPECT_EQ(setup.propFlags, 0u);
    EXPECT_EQ(setup.calcFlags, 4u) << "frequencies have their box";
    EXPECT_EQ(setup.printFlags, 0x20u);
    EXPECT_EQ(compose(), "THERMO ELCHARGE SOLVENT=SM54 LOGP");

    std::memset(&setup, 0, sizeof setup);
    setup.propFlags = 8;
    setup.calcFlags = 2;
    const size_t filled = sizeof setup.options - 1 - 7;  // room for " LOGP", not for " ELCHARGE"
    std::memset(setup.options, 'X', filled);
    PropertyFlagsIntoOptions(&setup);
    EXPECT_EQ(setup.propFlags, 8u) << "ELCHARGE does not fit: the flag stays";
    EXPECT_EQ(setup.calcFlags, 0u) << "LOGP fits";
    EXPECT_EQ(std::string(setup.options), std::string(filled, 'X') + " LOGP");
}

TEST_F(Propin, StructureTextKeepsFlagsKeywordsAndIsotopes) {
    molecule->calc.printFlags = 0x80 | 0x20;
    molecule->calc.propFlags = 8;
    std::strcpy(molecule->calc.options, "NBO PRINTMO");
    molecule->main->centres[2]->isotope = 2;
    OVString* text = nullptr;
    ASSERT_EQ(SaveStructure(&text, molecule->main, 0), 0);
    _Molecule* copy = nullptr;
    ASSERT_EQ(addMolecule(&copy, pools), 0);
    ASSERT_EQ(initMolecule(copy, 1), 0);
    ASSERT_EQ(ReadStructure(GetOVStringBuffer(text), copy->main, nullptr), 0);
    DisposeOVString(&text);
    EXPECT_EQ(copy->calc.printFlags & (0x80u | 0x20u | 0x10u), 0x80u | 0x20u | 0x10u);
    EXPECT_EQ(copy->calc.propFlags & 8u, 8u);
    EXPECT_EQ(copy->main->centres[2]->isotope, 2);
    EXPECT_NE(std::strstr(copy->calc.options, "NBO"), nullptr);
    freeMolecule(copy, pools);
}

TEST(ProparcInitKeywords, RecordsOfTheKeywords) {
    OVString* keywords = nullptr;
    OVString* target = nullptr;
    ASSERT_EQ(MakeProparcInitKeywordsBuffer(&target, keywords), 0);
    EXPECT_EQ(target, nullptr);
    SetOVString(&keywords, "OPT FREQ");
    ASSERT_EQ(MakeProparcInitKeywordsBuffer(&target, keywords), 0);
    EXPECT_STREQ(GetOVStringBuffer(target),
                 "PROP STRING INITIAL_KEYWORDS 2 BEGIN\n"
                 "     \"OPT\"\n"
                 "     \"FREQ\"\n"
                 "END\n"
                 "PROP STRING MAC_PRO_MARKER = \"YES\"\n");
    ClearOVString(target);
    SetOVString(&keywords, "TITLE=\"a\\b\"");
    ASSERT_EQ(MakeProparcInitKeywordsBuffer(&target, keywords), 0);
    EXPECT_NE(std::strstr(GetOVStringBuffer(target), "     \"TITLE=\\\"a\\\\b\\\"\"\n"), nullptr);
    DisposeOVString(&keywords);
    DisposeOVString(&target);
}

TEST_F(Propin, SectionQuestionsNeedASingleFileDocument) {
    molecule->docType = 0x4f494e50;  // 'OINP', a molecule directory
    EXPECT_EQ(FindKeywordInSection(molecule, 3, "NBO"), 400);
    OVString* out = nullptr;
    EXPECT_EQ(GetPropinFileKeywords(molecule, nullptr, &out), 400);
    DisposeOVString(&out);
}

}  // namespace
