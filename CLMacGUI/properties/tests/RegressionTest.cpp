// Regressions: weighted and unweighted fits against numpy
// (tools/properties/make_regression_fixtures.py), codes, labels, titles and
// the BEGIN_REGRESSION text.
#include <gtest/gtest.h>

#include <cctype>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/model/Properties.h"
#include "CLMacGUI/properties/Regression.h"
#include "CLMacGUI/documents/tests/ListFixture.h"
#include "CLMacGUI/documents/DocumentFiles.h"
#include "CLMacGUI/model/tests/support/PreferencesSandbox.h"
#include "CLMacGUI/sheet/Spreadsheet.h"

namespace {

// Each line is a record: the first word is its name and the rest are its numbers, so a name that
// occurs twice collects both lines. strtod also accepts the word nan, which gives the NaN that
// fill() turns into an empty cell. A file that can't be opened gives an empty map, not an error.
std::map<std::string, std::vector<double>> readFixture() {
    std::map<std::string, std::vector<double>> records;
    std::ifstream in(OV_TEST_DATA_DIR "/regression.txt");
    std::string text;
    while (std::getline(in, text)) {
        std::istringstream line(text);
        std::string name, word;
        line >> name;
        while (line >> word) records[name].push_back(std::strtod(word.c_str(), nullptr));
    }
    return records;
}

// Owns up to two regressions over a list that has one molecule per energy of the fixture file, so
// value i of a column belongs to molecule i. Tests put what they make into reg and other, and
// TearDown deletes both.
struct Regression : ListFixture {
    void SetUp() override {
        ListFixture::SetUp();
        data = readFixture();
        for (size_t i = 0; i < data["energy"].size(); ++i) ASSERT_NE(NewListMolecule(list, pools, nullptr), nullptr);
    }
    void TearDown() override {
        // The regressions were made from the list, so they go before the base class tears it down.
        // Some tests have already deleted reg by then, so the delete must leave a null pointer
        // behind and accept one.
        RegObjectDelete(&reg);
        RegObjectDelete(&other);
        ListFixture::TearDown();
    }
    // What the spreadsheet's evaluation will fill: the column values.
    void fill(RegColumn* column, const std::vector<double>& values) {
        // NaN becomes the property code's own mark for a missing value, which keeps that row out
        // of the fit. The column must already have a slot for each value, as nothing here checks
        // its length.
        for (size_t i = 0; i < values.size(); ++i) column->values[i] = std::isnan(values[i]) ? kPropNoValue : values[i];
    }
    // Overwrites reg, so a caller that already has one deletes it first. The order of the terms
    // fixes the coefficients: 0 is the constant, 1 belongs to Volume and 2 to Area.
    void build(bool weighted) {
        reg = RegObjectNew(list, nullptr);
        ASSERT_NE(reg, nullptr);
        fill(RegObjectAddColumn(reg, &reg->dependent, "Energy"), data["energy"]);
        fill(RegObjectAddColumn(reg, &reg->termChain, "Volume"), data["volume"]);
        fill(RegObjectAddColumn(reg, &reg->termChain, "Area"), data["area"]);
        if (weighted) {
            // The error column comes with the new regression and isn't added like the others. Its
            // title and values are all that sets the weighted fit apart from the unweighted one.
            reg->errorColumn->title = strdup("Sigma");
            fill(reg->errorColumn, data["sigma"]);
        }
    }
    RegObject* reg = nullptr;
    RegObject* other = nullptr;
    std::map<std::string, std::vector<double>> data;
};

TEST_F(Regression, FitsMatchNumpy) {
    for (const char* kind : {"weighted", "unweighted"}) {
        SCOPED_TRACE(kind);
        // Null on the first pass; on the second it drops the weighted regression before build()
        // overwrites the pointer.
        RegObjectDelete(&reg);
        build(std::strcmp(kind, "weighted") == 0);
        ASSERT_EQ(RegObjectComputeCoefficients(reg), kRegOK);
        EXPECT_EQ(reg->dirty, 0);
        // The list has 12 rows and one of them has an empty cell, which leaves 11.
        EXPECT_EQ(reg->rowsUsed, 11);
        const std::string k = kind;
        for (int j = 0; j < 3; ++j) {
            // The tolerance scales with the expected number, so large and small coefficients are
            // held to the same relative precision.
            EXPECT_NEAR(reg->coefficients[j], data[k + "_coefficients"][j], 1e-9 * std::fabs(data[k + "_coefficients"][j]));
            EXPECT_NEAR(reg->stdErrors[j], data[k + "_errors"][j], 1e-8 * data[k + "_errors"][j]);
        }
        double rmsd, r2;
        ASSERT_EQ(RegObjectGetRMSD(reg, &rmsd), kRegOK);
        ASSERT_EQ(RegObjectGetRSquared(reg, &r2), kRegOK);
        EXPECT_NEAR(rmsd, data[k + "_rmsd"][0], 1e-9);
        EXPECT_NEAR(r2, data[k + "_r2"][0], 1e-12);
        double v;
        EXPECT_EQ(RegObjectFitValue(reg, 5, &v), kRegNoValue);  // the empty cell
        // Rows count from 1: row 1 below is checked against element 0 of the data, and 13 is one
        // past the last of the 12 rows.
        EXPECT_EQ(RegObjectFitValue(reg, 13, &v), kRegDomain);
        ASSERT_EQ(RegObjectFitValue(reg, 1, &v), kRegOK);
        EXPECT_NEAR(v, reg->coefficients[0] + reg->coefficients[1] * data["volume"][0] +
                           reg->coefficients[2] * data["area"][0], 1e-12);
    }
}

// Walks through the failure codes from the least input upwards: no terms, then too few rows, then
// statistics asked of a regression that has no valid fit.
TEST_F(Regression, CodesOfFailedFits) {
    reg = RegObjectNew(list, nullptr);
    RegObjectAddColumn(reg, &reg->dependent, "Energy");
    double rmsd, r2;
    EXPECT_EQ(RegObjectComputeCoefficients(reg), kRegDomain);  // no terms
    RegColumn* term = RegObjectAddColumn(reg, &reg->termChain, "Volume");
    // A constant and one slope are two unknowns, so two rows leave no degree of freedom.
    for (int i = 0; i < 2; ++i) {  // two usable rows for one term: too few
        reg->dependent->values[i] = i;
        term->values[i] = 2.0 * i;
    }
    EXPECT_EQ(RegObjectComputeCoefficients(reg), kRegDOF);
    // A failed fit leaves the regression dirty. The statistics then refuse with kRegDomain and set
    // their output to the no-value mark, so a caller that ignores the code doesn't read a stale
    // number.
    EXPECT_EQ(reg->dirty, 1);
    EXPECT_EQ(RegObjectGetRMSD(reg, &rmsd), kRegDomain);
    EXPECT_TRUE(propIsNoValue(rmsd));
    EXPECT_EQ(RegObjectGetRSquared(reg, &r2), kRegDomain);
    EXPECT_TRUE(propIsNoValue(r2));
    EXPECT_EQ(RegObjectGetRMSD(nullptr, &rmsd), kRegNoLabel);
}

TEST_F(Regression, RowsGrowWithTheList) {
    build(false);
    ASSERT_NE(NewListMolecule(list, pools, nullptr), nullptr);  // a 13th row after the regression was made
    ASSERT_EQ(RegObjectComputeCoefficients(reg), kRegOK);
    // The columns were made for 12 rows, and computing brings them up to the list's present
    // length. The new row has no values, so its map entry is -1 and the count of used rows stays
    // at 11.
    EXPECT_EQ(reg->rowCount, 13);
    EXPECT_EQ(reg->rowMap[12], -1);
    EXPECT_EQ(reg->rowsUsed, 11);
}

TEST_F(Regression, LabelsTitlesAndText) {
    build(true);
    EXPECT_STREQ(reg->label, "Fit1");
    char title[64];
    RegObjectMakeColumnTitle(reg, title, sizeof title);
    EXPECT_STREQ(title, "FitVals(Fit1)");
    // A name counts as part of the regression if it is a term, the dependent, the error column or
    // the title of the fitted values, whatever its case.
    for (const char* t : {"fitvals(fit1)", "volume", "SIGMA", "energy"}) EXPECT_EQ(RegObjectColNameIsRegTerm(reg, t), 1) << t;
    EXPECT_EQ(RegObjectColNameIsRegTerm(reg, "Mass"), 0);
    EXPECT_EQ(RegObjectColNameIsRegTerm(reg, ""), 0);
    // Cleared by hand, so that the 1 checked below can only come from the rename.
    reg->dirty = 0;
    RegObjectModifyTermTitle(reg, "VOLUME", "Vol");
    EXPECT_STREQ(reg->terms[0]->title, "Vol");
    EXPECT_EQ(reg->dirty, 1);

    OVString* text = nullptr;
    ASSERT_EQ(RegObjectWriteToString(reg, &text), 0);
    EXPECT_STREQ(GetOVStringBuffer(text),
                 "BEGIN_REGRESSION\n\"\"Label\"=Fit1\"\n\"\"Dependent\"=Energy\"\n\"\"Error\"=Sigma\"\n"
                 "\"\"Independent\"=Vol\"\n\"\"Independent\"=Area\"\nEND_REGRESSION\n");
    // Read back into an empty slot of another list: same terms in order.
    const std::string written = GetOVStringBuffer(text);
    // The reader expects the cursor after the BEGIN line, which its caller has already consumed.
    const char* cursor = written.c_str() + std::strlen("BEGIN_REGRESSION\n");
    RegObjectDelete(&reg);  // frees the label Fit1
    ASSERT_EQ(RegObjectMakeFromString(&other, list, &cursor), 0);
    ASSERT_NE(other, nullptr);
    EXPECT_STREQ(other->label, "Fit1");
    ASSERT_EQ(other->termCount, 2);
    EXPECT_STREQ(other->terms[0]->title, "Vol");
    EXPECT_STREQ(other->terms[1]->title, "Area");
    EXPECT_STREQ(other->errorColumn->title, "Sigma");
    EXPECT_STREQ(other->dependent->title, "Energy");
    EXPECT_EQ(*cursor, '\0');
    // A second block while one exists is read past.
    cursor = written.c_str() + std::strlen("BEGIN_REGRESSION\n");
    // The reader fills only an empty slot. With a regression already there it still returns 0 and
    // keeps the old object.
    RegObject* kept = other;
    ASSERT_EQ(RegObjectMakeFromString(&other, list, &cursor), 0);
    EXPECT_EQ(other, kept);
    DisposeOVString(&text);
}

TEST_F(Regression, FoundInTheListsSheetByLabel) {
    SpreadsheetRec* sheet = nullptr;
    ASSERT_EQ(addSpreadsheet(&sheet), 0);
    // This link is how the lookups get from a list to its sheet, and from there to the regression.
    sheet->list = list;
    EXPECT_EQ(RegObjectGetSelected(list), nullptr);
    build(false);
    sheet->regression = reg;
    sheet->regressionCount = 1;
    EXPECT_EQ(RegObjectGetSelected(list), reg);
    std::string label = reg->label;
    for (char& c : label) c = char(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(RegObjectByName(list, label.c_str()), reg) << "labels compare without case";
    EXPECT_EQ(RegObjectByName(list, "NoSuchFit"), nullptr);
    EXPECT_EQ(RegObjectByName(nullptr, reg->label), nullptr);
    // Taken out of the sheet before the sheet is freed, so that the regression has one owner, the
    // fixture, when TearDown runs.
    sheet->regression = nullptr;  // the fixture deletes it
    sheet->regressionCount = 0;
    freeSpreadsheet(&sheet);
    EXPECT_EQ(RegObjectGetSelected(list), nullptr);
}

// The reader returns 0 for each of these blocks, so the result shows only in whether an object was
// made. A dependent is what decides it: without one, or with its line too long to read, nothing is
// made, while a missing END line is tolerated.
TEST_F(Regression, HostileBlocks) {
    struct Case { const char* name; std::string text; bool made; } cases[] = {
        {"no dependent", "\"\"Label\"=R\"\n\"\"Independent\"=A\"\nEND_REGRESSION\n", false},
        {"unterminated", "\"\"Dependent\"=E\"\n\"\"Independent\"=A\"\n", true},
        {"overlong line", "\"\"Dependent\"=" + std::string(5000, 'x') + "\"\nEND_REGRESSION\n", false},
        {"taken label", "\"\"Label\"=Fit1\"\n\"\"Dependent\"=E\"\nEND_REGRESSION\n", true},
    };
    reg = RegObjectNew(list, nullptr);  // holds Fit1
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The slot must be empty for each case, because the reader skips a block when a regression
        // is already there.
        RegObjectDelete(&other);
        const char* cursor = c.text.c_str();
        EXPECT_EQ(RegObjectMakeFromString(&other, list, &cursor), 0);
        EXPECT_EQ(other != nullptr, c.made);
        if (other && std::strcmp(c.name, "taken label") == 0) {
            // Fit1 is held by reg, so the block's regression is still made but under a different
            // label.
            EXPECT_STRNE(other->label, "Fit1");
        }
    }
}

}  // namespace
