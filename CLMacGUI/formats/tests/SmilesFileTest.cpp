// SMILES files into molecule lists: records, names, headers, the record
// limit and the problem alerts (answered by script).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "CLMacGUI/documents/tests/TempFolder.h"
#include "CLMacGUI/formats/SmilesFile.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/documents/tests/ListFixture.h"
#include "CLMacGUI/model/tests/support/ProgressRecorder.h"
#include "platform/carbon/dialogs/Alerts.h"

namespace {

constexpr DialogItemIndex kFirstButton = 1;   // Optimize / Skip
constexpr DialogItemIndex kSecondButton = 2;  // Cancel
constexpr DialogItemIndex kThirdButton = 3;   // Don't Optimize / Skip All Problems

class SmilesFileTest : public ListFixture {
  protected:
    void SetUp() override {
        ListFixture::SetUp();
        ASSERT_NE(CreateMoleculeForList(list, pools), nullptr);
        OVClearAlerts();
    }
    int readText(const std::string& text) {
        FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
        int status = ReadSmilesFile(list, f);
        std::fclose(f);
        return status;
    }
    std::string name(int i) const { return list->molecules[i]->name ? list->molecules[i]->name : ""; }
};

TEST_F(SmilesFileTest, RecordsNamesAndHeader) {
    OVScriptAlertAnswer(kThirdButton);  // don't optimise
    ASSERT_EQ(readText("SMILES Name\nCCO ethanol\nCCO\nc1ccccc1\tbenzene ring\nCC ethanol\n"), 0);
    ASSERT_EQ(list->count, 4);
    EXPECT_EQ(name(0), "ethanol");
    EXPECT_EQ(name(1), "CCO");
    EXPECT_EQ(name(2), "benzene ring");
    EXPECT_EQ(name(3).substr(0, 1), "M");  // "ethanol" was taken
    EXPECT_EQ(list->molecules[0]->main->centreCount, 9);
    ASSERT_EQ(OVShownAlerts().size(), 1u);
}

TEST_F(SmilesFileTest, RecordLimit) {
    std::string text;
    for (int i = 0; i < 1001; ++i) text += "C\n";
    EXPECT_EQ(readText(text), -128);
    ASSERT_EQ(OVShownAlerts().size(), 1u);
    EXPECT_NE(OVShownAlerts()[0].message.find("1001 entries"), std::string::npos);
    EXPECT_NE(OVShownAlerts()[0].message.find("less than 1000"), std::string::npos);
    OVClearAlerts();
    text.resize(2000);  // exactly 1000 records
    OVScriptAlertAnswer(kThirdButton);
    EXPECT_EQ(readText(text), 0);
    EXPECT_EQ(list->count, 1000);
}

TEST_F(SmilesFileTest, ProblemsAreSkippedOrCancel) {
    OVScriptAlertAnswer(kThirdButton);  // don't optimise
    OVScriptAlertAnswer(kThirdButton);  // skip all problems
    ASSERT_EQ(readText("C1CC bad\nCCO good\n\nC( worse\nCC ethane\n"), 0);
    EXPECT_EQ(list->count, 2);
    auto alerts = OVShownAlerts();
    ASSERT_EQ(alerts.size(), 3u);  // question, first problem, the summary
    EXPECT_EQ(alerts[1].message, "There were problems parsing the SMILES string for bad:");
    EXPECT_EQ(alerts[2].message, "3 SMILES entries had problems, and were skipped.");
    // Cancel at a problem keeps what was read.
    OVClearAlerts();
    OVScriptAlertAnswer(kThirdButton);
    OVScriptAlertAnswer(kSecondButton);
    EXPECT_EQ(readText("CC\nC1CC bad\nCCC\n"), -128);
}

// Entries whose configuration the builder does not make are kept, built
// without it, and named in one note at the end: they were read with the
// mark dropped in silence.
TEST_F(SmilesFileTest, ConfigurationsNotKeptAreNamedInOneNote) {
    OVScriptAlertAnswer(kThirdButton);  // don't optimise
    ASSERT_EQ(readText("F[Co@OH25](Cl)(Br)(I)(O)N cobalt\nCCO ethanol\nCl[Pt@SP1](Cl)([NH3])[NH3] cisplatin\n"), 0);
    ASSERT_EQ(list->count, 3);
    EXPECT_EQ(name(2), "cisplatin");
    auto alerts = OVShownAlerts();
    ASSERT_EQ(alerts.size(), 2u);  // the question, the note
    EXPECT_EQ(alerts[1].message,
              "2 SMILES entries have a square-planar, trigonal-bipyramidal, octahedral or allene configuration that "
              "was not kept (only tetrahedral centres and double bonds are built with theirs):");
    EXPECT_EQ(alerts[1].explanation, "cobalt, cisplatin");
}

TEST_F(SmilesFileTest, NothingReadIs412) {
    OVScriptAlertAnswer(kThirdButton);
    OVScriptAlertAnswer(kThirdButton);
    EXPECT_EQ(readText("C1CC\nC(\n"), 412);
    EXPECT_EQ(list->molecules[0]->main->centreCount, 0);
    OVClearAlerts();
    OVScriptAlertAnswer(kSecondButton);  // cancel at the question
    EXPECT_EQ(readText("CC\n"), -128);
}

// A .smiles file opened on its own becomes a list of its entries.
TEST_F(SmilesFileTest, OpenedAsADocument) {
    TempFolder folder;
    const std::string path = folder.File("two.smiles");
    {
        std::ofstream out(path);
        out << "SMILES Name\nCCO ethanol\nc1ccccc1 benzene\n";
    }
    _DocInfo* own = nullptr;
    ASSERT_EQ(NewDocument(&own, 'Smil', nullptr), noErr);
    FSRef ref;
    ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, nullptr), noErr);
    int changed = 0;
    ASSERT_EQ(OpenDocFile(own, &ref, &changed), noErr);
    NewFSRefPtr(&ref, &own->file);
    OVScriptAlertAnswer(kThirdButton);  // don't optimise
    EXPECT_EQ(DoReadDocument(own), 0);
    _MoleculeList* opened = ListOfDocument(own);
    ASSERT_NE(opened, nullptr);
    ASSERT_EQ(opened->count, 2);
    EXPECT_STREQ(opened->molecules[0]->name, "ethanol");
    EXPECT_STREQ(opened->molecules[1]->name, "benzene");
    EXPECT_EQ(opened->molecules[1]->main->centreCount, 12);
    DisposeDocument(&own);
}

TEST(SmilesFileRecords, SplitAndHeader) {
    std::string smiles, name;
    SplitSmilesRecord("CCO ethanol\n", &smiles, &name);
    EXPECT_EQ(smiles, "CCO");
    EXPECT_EQ(name, "ethanol");
    SplitSmilesRecord("CCO", &smiles, &name);
    EXPECT_EQ(name, "CCO");
    SplitSmilesRecord("CCO\tmy  name\n", &smiles, &name);
    EXPECT_EQ(name, "my  name");
    EXPECT_TRUE(IsSmilesHeader("SMILES"));
    EXPECT_TRUE(IsSmilesHeader("smiles_string"));
    EXPECT_FALSE(IsSmilesHeader("smile"));
}

}  // namespace

// The read reports its count, a line per entry and the record index; Stop
// ends it after the entry being read, which stays whole in the list.
TEST_F(SmilesFileTest, ProgressAndStopKeepWhatWasRead) {
    const std::string text = "SMILES Name\nCCO ethanol\nCC ethane\nCCC propane\nCCCC butane\nC methane\n";
    {
        ProgressRecorder progress;
        OVScriptAlertAnswer(kThirdButton);  // don't optimise
        ASSERT_EQ(readText(text), 0);
        ASSERT_EQ(list->count, 5);
        ASSERT_GE(progress.reports.size(), 2u);
        const ProgressRecorder::Report& begin = progress.reports.front();
        EXPECT_EQ(begin.step, kProgressBegin);
        EXPECT_EQ(begin.verb + " " + begin.noun, "Reading SMILES File");
        EXPECT_EQ(begin.maximum, 6);  // every record, the header's too
        EXPECT_EQ(progress.reports[1].canStop, 1);
        EXPECT_EQ(progress.Messages(),
                  (std::vector<std::string>{"Reading item \"ethanol\"", "Reading item \"ethane\"",
                                            "Reading item \"propane\"", "Reading item \"butane\"",
                                            "Reading item \"methane\""}));
        EXPECT_EQ(progress.reports[1].value, 1);  // the record index, the header counted
        EXPECT_EQ(progress.reports.back().step, kProgressEnd);
    }
    for (int stopAt : {1, 3}) {
        SCOPED_TRACE("stop at step " + std::to_string(stopAt));
        TearDown();
        SetUp();
        ProgressRecorder progress;
        progress.stopAtStep = stopAt;
        OVScriptAlertAnswer(kThirdButton);
        ASSERT_EQ(readText(text), 0);
        ASSERT_EQ(list->count, stopAt);
        for (int i = 0; i < stopAt; ++i) EXPECT_GT(list->molecules[i]->main->centreCount, 0) << i;
        EXPECT_EQ(name(stopAt - 1), stopAt == 1 ? "ethanol" : "propane");
    }
}
