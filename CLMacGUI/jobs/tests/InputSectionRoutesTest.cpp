// A saved list's input section read on every route a job takes: the check
// before submission, the run-list program's parameters and command list,
// the input file its steps get and the engine step's reading of it. One
// reader gives one job, whatever the line ends, continuation marks and line
// lengths; what no job can run is refused by name before submission.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "CLMacGUI/documents/CmdList.h"
#include "CLMacGUI/documents/JobFolder.h"
#include "CLMacGUI/documents/ListPackage.h"
#include "CLMacGUI/documents/SectionFile.h"
#include "CLMacGUI/jobs/CalcApply.h"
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

// Blank-separated words, each once, in order.
std::string oneOfEach(const std::string& words) {
    std::vector<std::string> seen;
    std::istringstream in(words);
    std::string out;
    for (std::string w; in >> w;)
        if (std::find(seen.begin(), seen.end(), w) == seen.end()) {
            seen.push_back(w);
            out += (out.empty() ? "" : " ") + w;
        }
    return out;
}

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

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
        // The job's words: its keyword lines' and its property block's.
        reading.words = CanonicalWordSet(
            SortJobInputWords(keywords.c_str(), params.propin ? GetOVStringBuffer(params.propin) : nullptr)
                .keywords.c_str());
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
    // The document reader: the member opened in a list of its own (a copy
    // of the package), its set-up's words, or the alert's explanation where
    // it does not open.
    RouteReading documentOpened() {
        const std::filesystem::path copy = work / "opened.olst";
        std::filesystem::remove_all(copy);
        std::filesystem::create_directories(copy);
        std::filesystem::copy_file(memberPath(), copy / (memberName + ".omol"));
        _DocInfo* doc = nullptr;
        EXPECT_EQ(NewDocument(&doc, 'Olst', nullptr), noErr);
        _MoleculeList* opened = nullptr;
        EXPECT_EQ(addMoleculeList(&opened, doc, pools), 0);
        OVClearAlerts();
        OpenListPackage(opened, copy.c_str());
        RouteReading reading;
        const std::vector<OVAlertRecord> alerts = OVShownAlerts();
        if (opened->count == 0) {
            EXPECT_EQ(alerts.size(), 1u);
            EXPECT_EQ(alerts.empty() ? "" : alerts[0].message, "\"" + memberName + ".omol\" couldn't be opened.");
            reading.refusal = alerts.empty() ? "(no alert)" : alerts[0].explanation;
        } else {
            EXPECT_EQ(alerts.size(), 0u) << alerts[0].message;
            OVString* line = nullptr;
            EXPECT_EQ(ComposeORVANTAKeywordsLine(&opened->molecules[0]->calc, &line), 0);
            reading.words = CanonicalWordSet(line ? GetOVStringBuffer(line) : "");
            DisposeOVString(&line);
        }
        DisposeDocument(&doc);  // lets go of the file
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

// The property block closed every way a file may close it, never closed,
// and a PROPIN section of the member's own beside the input's block, on
// every route. A block closed by " ENDPROPIN" or a tab-indented one made
// the document "couldn't be opened" while the check passed it and the job
// ran without the block's FREQ; a word after the marker was dropped in
// silence; a PROPIN section was checked in place of the input's block and
// sent beside it; a property line past 1,023 bytes lost its word in the
// document reader; "0 1x" was refused there and read as "0 1" elsewhere.
// Each layout is now refused by the same words before submission and on
// every route, or read as one job everywhere.
TEST_F(InputSectionRoutes, EveryClosingOfThePropertyBlockIsOneJobOnEveryRoute) {
    list = savedList("Blocks", "SOPT AM1");
    const std::string words = CanonicalWordSet("OPT AM1 FREQ");
    const std::string afterBlock =
        "\u201cFREQ\u201d stands after ENDPROPIN, where no step of a job reads it: a job's words stand on its "
        "keyword lines or in its property block.";
    const std::string notClosed =
        "The property block of the job's input is not closed: no line begins with ENDPROPIN after its BEGINPROPIN "
        "line.";
    struct Case {
        const char* name;
        std::vector<std::string> block;  // from the BEGINPROPIN line on
        const char* propin;              // a PROPIN section of its own, or null
        std::string refusal;             // "" when the job runs OPT AM1 FREQ
        bool opens;                      // the document reader makes a molecule of it
        const char* chargeLine = "0 1";
    };
    const Case cases[] = {
        {"closed at the line's start", {"BEGINPROPIN", "FREQ", "ENDPROPIN"}, nullptr, "", true},
        {"one leading blank", {"BEGINPROPIN", "FREQ", " ENDPROPIN"}, nullptr, "", true},
        {"a tab before the marker", {"BEGINPROPIN", "FREQ", "\tENDPROPIN"}, nullptr, "", true},
        {"blanks and tabs around both markers", {"  \tBEGINPROPIN \t", "FREQ", " \t ENDPROPIN\t  "}, nullptr, "", true},
        {"the marker in lower case", {"beginpropin", "FREQ", "endpropin"}, nullptr, "", true},
        {"a word on the opening marker's line", {" BEGINPROPIN FREQ", "ENDPROPIN"}, nullptr, "", true},
        {"a property line past 1,023 bytes", {"BEGINPROPIN", blanks(1030) + "FREQ", "ENDPROPIN"}, nullptr, "", true},
        {"a word after the marker", {"BEGINPROPIN", "ENDPROPIN FREQ"}, nullptr, afterBlock, true},
        {"a tab and a word after the marker", {"BEGINPROPIN", "ENDPROPIN\tFREQ"}, nullptr, afterBlock, true},
        {"a word on the next line", {"BEGINPROPIN", "ENDPROPIN", "FREQ"}, nullptr, afterBlock, true},
        {"never closed", {"BEGINPROPIN", "FREQ"}, nullptr, notClosed, false},
        {"the marker glued to a word", {"BEGINPROPIN", "FREQ", "ENDPROPINX"}, nullptr, notClosed, false},
        {"a PROPIN section beside an empty block", {"BEGINPROPIN", "ENDPROPIN"}, "BEGINPROPIN\nFREQ\nENDPROPIN\n", "",
         true},
        {"a PROPIN section and no block", {}, "BEGINPROPIN\nFREQ\nENDPROPIN\n", "", true},
        {"a PROPIN section of CR lines", {"BEGINPROPIN", "ENDPROPIN"}, "BEGINPROPIN\rFREQ\r ENDPROPIN\r", "", true},
        {"a bare word in both", {"BEGINPROPIN", "FREQ", "ENDPROPIN"}, "BEGINPROPIN\nFREQ\nENDPROPIN\n", "", true},
        {"a value in both", {"BEGINPROPIN", "FREQ MAXCYCLE=100", "ENDPROPIN"}, "BEGINPROPIN\nMAXCYCLE=50\nENDPROPIN\n",
         "The word MAXCYCLE= is given twice, as MAXCYCLE=100 and MAXCYCLE=50: a job takes one value of a word.", true},
        {"a word after the PROPIN section's end", {"BEGINPROPIN", "FREQ", "ENDPROPIN"},
         "BEGINPROPIN\nENDPROPIN FREQ\nENDPROPIN\n", afterBlock, true},
        {"a charge line of a word", {"BEGINPROPIN", "FREQ", "ENDPROPIN"}, nullptr,
         "The charge and multiplicity line of the job's input, \u201c0 1x\u201d, does not begin with two whole "
         "numbers.",
         false, "0 1x"},
        {"a charge line and a word after it", {"BEGINPROPIN", "FREQ", "ENDPROPIN"}, nullptr, "", true, "0 1 water"},
    };
    for (const Case& c : cases)
        for (const std::string end : {"\n", "\r\n", "\r"}) {
            SCOPED_TRACE(std::string(c.name) + (end == "\n" ? ", LF" : end == "\r" ? ", CR" : ", CR LF"));
            const std::string keywords = "OPT AM1";
            // The section's lines end as the input's do; its end line, as
            // the header measures it, with LF.
            std::string propin = c.propin ? c.propin : "";
            for (size_t at = propin.find('\n'); end != "\n" && at != std::string::npos && at + 1 < propin.size();
                 at = propin.find('\n', at)) {
                propin.replace(at, 1, end);
                at += end.size();
            }
            const std::string body = WaterSectionWithBlock(keywords, c.chargeLine, c.block, end);
            WriteInputSection(memberPath(), body, c.propin ? &propin : nullptr);
            EXPECT_EQ(SavedListRefusal(package.c_str()), c.refusal) << "the check before submission";
            std::string input;
            const RouteReading run = runListProgram(&input);
            EXPECT_EQ(run.refusal, c.refusal) << "run-list program";
            const RouteReading engine = engineStep(input);
            EXPECT_EQ(engine.refusal, c.refusal) << "engine step on\n" << input;
            EXPECT_LE(count(input, "BEGINPROPIN"), 1u) << "one property block in the step's input:\n" << input;
            const RouteReading opened = documentOpened();
            EXPECT_EQ(opened.refusal, c.opens ? "" : c.refusal) << "document reader";
            if (!c.refusal.empty()) continue;
            // A bare word given in both places is one word of the job.
            EXPECT_EQ(oneOfEach(run.words), words) << "run-list program";
            EXPECT_EQ(oneOfEach(engine.words), words) << "engine step";
            EXPECT_EQ(oneOfEach(opened.words), words) << "document reader";
        }
}

// Saved keywords of 256 to 509 characters of words a job honours: Submit
// refused them ("NOMOVE does not fit among the options ... (255
// characters): remove other options in the Calculations dialog"), while the
// run-list program and the engine step ran them and the dialog read 255
// typed characters. A set-up's options now hold what a job's keywords hold,
// and one limit (509 characters of words) is kept by the dialog's check,
// the check before submission, the run-list program and the engine step,
// in the same words.
TEST_F(InputSectionRoutes, OneLimitOfASavedKeywordsLineOnEveryRoute) {
    list = savedList("Long", "SOPT AM1");
    auto nomoves = [](int n) {
        std::string text = "OPT AM1 FREQ";
        for (int i = 0; i < n; ++i) text += " NOMOVE";
        return text;
    };
    const std::string tooLong =
        "The job's keywords take 516 characters with single blanks between the words; a job holds at most 509.";
    const struct {
        int nomoves;
        std::string refusal;
    } cases[] = {{35, ""}, {42, ""}, {71, ""}, {72, tooLong}};
    for (const auto& c : cases) {
        const std::string keywords = nomoves(c.nomoves);
        SCOPED_TRACE(std::to_string(keywords.size()) + " characters");
        WriteInputSection(memberPath(), WaterInputSection(keywords, "\n"));
        EXPECT_EQ(SavedListRefusal(package.c_str()), c.refusal) << "the check before submission";
        std::string input;
        const RouteReading run = runListProgram(&input);
        EXPECT_EQ(run.refusal, c.refusal) << "run-list program";
        EXPECT_EQ(engineStep(input).refusal, c.refusal) << "engine step";
        // The document reader keeps every word in the set-up, whose check
        // (the dialog's OK and Submit) gives the same verdict.
        _Molecule* m = NewListMolecule(list, pools, nullptr);
        TakeKeywordsLine(m, keywords.c_str());
        EXPECT_STREQ(m->calc.unkeptWord, "");
        OVClearAlerts();
        EXPECT_EQ(CheckJobRequest(m, &m->calc), c.refusal.empty() ? 1 : 0);
        EXPECT_EQ(lastAlert(), c.refusal) << "the dialog's check";
        OVString* line = nullptr;
        ASSERT_EQ(ComposeORVANTAKeywordsLine(&m->calc, &line), 0);
        EXPECT_EQ(CanonicalWordSet(GetOVStringBuffer(line)), CanonicalWordSet(keywords.c_str()));
        DisposeOVString(&line);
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
