// A saved list's input section read on every route a job takes: the check
// before submission, the run-list program's parameters and command list,
// the input file its steps get and the engine step's reading of it. One
// reader gives one job, whatever the line ends, continuation marks and line
// lengths; what no job can run is refused by name before submission.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "CLMacGUI/documents/CmdList.h"
#include "CLMacGUI/documents/JobFolder.h"
#include "CLMacGUI/documents/SectionFile.h"
#include "CLMacGUI/jobs/CommandList.h"
#include "CLMacGUI/jobs/tests/support/JobRunFixture.h"
#include "CLMacGUI/model/CalcSetup.h"
#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/model/StructureText.h"
#include "CLMacGUI/shell/Documents.h"
#include "outside/engine/EngineJob.h"
#include "outside/engine/EngineRun.h"

namespace {

std::string blanks(size_t n) { return std::string(n, ' '); }

// What one route made of the job: its words (sorted) or its refusal.
struct RouteReading {
    std::string words;
    std::string refusal;
};

}  // namespace

class InputSectionRoutes : public JobRunFixture {
  protected:
    // The run-list program: the document's parameters, the command list
    // they make and the input file its steps get.
    RouteReading runListProgram(std::string* input) {
        RouteReading reading;
        FILE* document = std::fopen(memberPath().c_str(), "rb");
        EXPECT_NE(document, nullptr);
        if (!document) return reading;
        CmdListParams params = {};
        EXPECT_EQ(GetCmdListParams(document, &params), 0);
        reading.refusal = CmdListChargeRefusal(&params, memberName.c_str());
        const std::string keywords = params.keywords ? GetOVStringBuffer(params.keywords) : "";
        reading.words = CanonicalWordSet(keywords.c_str());
        std::vector<char> commands(65536);
        if (reading.refusal.empty()) {
            EXPECT_NE(CmdList5ForParams(&params, 0, commands.data(), int(commands.size())), kJobError)
                << commands.data();
        }
        const std::string file = (work / "step_input").string();
        EXPECT_EQ(MakeInputFile(document, file.c_str(), keywords.c_str()), 0);
        *input = SlurpFile(file);
        EXPECT_EQ(input->find('\r'), std::string::npos) << "the steps' programs read lines ended by LF";
        DisposeCmdListParams(&params);
        std::fclose(document);
        return reading;
    }
    // The engine step on the input file the run-list program wrote.
    static RouteReading engineStep(const std::string& input) {
        EngineJob job;
        EngineLevel level;
        std::string output;
        const EngineOutcome outcome = ReadEngineStep(input, &job, &level, &output);
        return {CanonicalWordSet(job.keywords.c_str()), outcome.status == kEngineDone ? "" : outcome.message};
    }
    // The document reader: the set-up the molecule gets from the section,
    // as its keywords line composes it.
    RouteReading documentReader(const std::string& body) {
        _Molecule* m = NewListMolecule(list, pools, nullptr);
        EXPECT_EQ(readInput(m, (body + "ENDINPUT\n").c_str()), 0);
        OVString* line = nullptr;
        EXPECT_EQ(ComposeORVANTAKeywordsLine(&m->calc, &line), 0);
        RouteReading reading{CanonicalWordSet(line ? GetOVStringBuffer(line) : ""), ""};
        DisposeOVString(&line);
        return reading;
    }
    _MoleculeList* list = nullptr;
};

// The rows of the table and their kin: a keyword line past 1,023
// bytes took the rest as the title ("The job's charge and multiplicity
// line cannot be read."), a 1,025-character line of blanks and a vertical
// tab made no command list, and a lower-case continuation mark left FREQ
// alone on the run's keywords ("FREQ is not available on this system")
// while the check had read FREQ OPT AM1. Every layout, with every line
// end, now reads as one job on every route, and what no job can run is
// refused by the check before submission, as the run would name it.
TEST_F(InputSectionRoutes, ASavedInputSectionIsOneJobOnEveryRoute) {
    list = savedList("Sections", "SOPT AM1");
    const std::string words = CanonicalWordSet("OPT AM1 FREQ");
    const std::string controlCharacter =
        "The job's words hold a control character (0x0B) after \u201cAM1\u201d: a job's words are parted by blanks and "
        "tabs only.";
    const struct {
        const char* name;
        std::string keywordLines;
        std::string afterBlock;
        std::string refusal;  // "" when the job runs OPT AM1 FREQ
    } cases[] = {
        {"continued line", "C OPT AM1\n  FREQ", "", ""},
        {"lower-case continuation mark", "c FREQ\n OPT AM1", "", ""},
        {"4,100 blanks between the words", "OPT AM1" + blanks(4100) + "FREQ", "", ""},
        {"a line of 1,023 characters", "  OPT" + blanks(1010) + "AM1 FREQ", "", ""},
        {"a line of 1,024 characters", "  OPT" + blanks(1011) + "AM1 FREQ", "", ""},
        {"a line of 1,025 characters", "  OPT" + blanks(1012) + "AM1 FREQ", "", ""},
        {"continued line past 1,023 bytes", "C OPT AM1" + blanks(1500) + "\n" + blanks(1030) + "FREQ", "", ""},
        {"vertical tab", "OPT AM1\vFREQ", "", controlCharacter},
        {"escape on a continued line", "C OPT AM1\x1b\n FREQ", "",
         "The job's words hold a control character (0x1B) after \u201cAM1\u201d: a job's words are parted by blanks "
         "and tabs only."},
        {"FREQ after the property block", "OPT AM1", "FREQ",
         "\u201cFREQ\u201d stands after ENDPROPIN, where no step of a job reads it: a job's words stand on its "
         "keyword lines or in its property block."},
        {"words past what a job holds", "OPT AM1 FREQ" + std::string(500, ' ') + std::string(500, 'X'), "",
         "The job's keywords take 513 characters with single blanks between the words; a job holds at most 509."},
    };
    EXPECT_EQ(std::string(cases[3].keywordLines).size(), 1023u);
    EXPECT_EQ(std::string(cases[5].keywordLines).size(), 1025u);
    for (const auto& c : cases)
        for (const std::string end : {"\n", "\r\n", "\r"}) {
            SCOPED_TRACE(std::string(c.name) + (end == "\n" ? ", LF" : end == "\r" ? ", CR" : ", CR LF"));
            const std::string body = WaterInputSection(c.keywordLines, end, c.afterBlock);
            WriteInputSection(memberPath(), body);
            EXPECT_EQ(SavedListRefusal(package.c_str()), c.refusal) << "the check before submission";
            std::string input;
            const RouteReading run = runListProgram(&input);
            EXPECT_EQ(run.refusal, c.refusal) << "run-list program";
            const RouteReading engine = engineStep(input);
            EXPECT_EQ(engine.refusal, c.refusal) << "engine step on\n" << input.substr(0, 300);
            if (!c.refusal.empty()) continue;
            EXPECT_EQ(run.words, words) << "run-list program";
            EXPECT_EQ(engine.words, words) << "engine step";
            EXPECT_EQ(documentReader(body).words, CanonicalWordSet("OPT AM1 FREQ")) << "document reader";
        }
}

// Submit with its save declined ("Don't Save") runs the list as saved: the
// check judged the set-up shown (HF/3-21G), which passed, and the job ran
// the saved RHF/6-31G* with PRINTLEV=1, refused only once it ran. The
// check now judges what runs, and nothing is submitted.
TEST_F(InputSectionRoutes, DontSaveAtSubmitChecksTheSavedSetUp) {
    list = savedList("Declined", "SOPT RHF 6-31G* PRINTLEV=1");
    _Molecule* m = list->molecules[0];
    TakeKeywordsLine(m, "SOPT HF 3-21G");  // the dialog's change, not saved
    SetListDocDirtyAll(docs.back());
    OVClearAlerts();
    OVScriptAlertAnswer(kAlertStdAlertOtherButton);  // Don't Save
    ASSERT_EQ(SaveWithAutoPrompt(docs.back(), 'save', nullptr), noErr);
    ASSERT_EQ(OVShownAlerts().size(), 1u);
    EXPECT_FALSE(submit(list));
    EXPECT_EQ(lastAlert().rfind("PRINTLEV=1 at RHF/6-31G* is not available on this system", 0), 0u) << lastAlert();
    EXPECT_EQ(gJobListHead, nullptr) << "nothing was submitted";
    EXPECT_EQ(m->doc->readOnly & kDocReadOnlyInUse, 0u);

    // The same list with the set-up saved runs what was checked.
    ASSERT_EQ(SaveListPackage(list, package.c_str(), false), 0);
    EXPECT_EQ(SavedListRefusal(package.c_str()), "");
}

// A saved section whose lines end in CR alone, continued with a lower-case
// mark, runs through the run-list program in the mechanics engine, which
// reads lines ended by LF and one keyword line.
TEST_F(InputSectionRoutes, ASectionOfCarriageReturnsRunsInTheMechanicsEngine) {
    if (access((kJobsShared + "/ov_mechanics").c_str(), X_OK) != 0)
        GTEST_SKIP() << "ov_mechanics is not staged in this build";
    list = savedList("Returns", "OPT MMFF94");
    _Molecule* m = list->molecules[0];
    WriteInputSection(memberPath(), WaterInputSection("c OPT\n MMFF94", "\r"));
    ASSERT_TRUE(submit(list)) << lastAlert();
    ASSERT_TRUE(runUntilJobsEnd(120)) << logs();
    EXPECT_EQ(lastAlert(), "Analysis for job \"Returns\" has completed.") << logs();
    EXPECT_EQ(m->jobRetCode, 0) << m->jobMessage;
    EXPECT_NE(memberSection(kSectionPropArchive).find("MM_ENERGY"), std::string::npos) << logs();
}
