/*
 * Checks how a job is turned into a list of commands. CmdList5 weighs the requested keywords,
 * charge and graphics against the results at hand, returns a job state and writes a script whose
 * steps fit that state. The fixture supplies one finished water job; a test alters a few of its
 * inputs, runs it, and then reads the state and the script, either whole or without its comment
 * lines. Tests without the fixture cover the bounded append, the word normalising and the choice
 * of engine steps by getTasksU.
 */
#include "CLMacGUI/jobs/CommandList.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "CLMacGUI/documents/CmdList.h"
#include "CLMacGUI/jobs/Tasks.h"
#include "CLMacGUI/jobs/tests/support/JobsSandbox.h"

namespace {

// No engine rc files: the memory limit is the built-in default.
class CommandListTest : public testing::Test {
  protected:
    void SetUp() override {
        // The index is the atomic number, so hydrogen is slot 1 and oxygen slot 8; the slots not
        // set here stay zero from the member initialiser.
        counts[1] = 2;  // water
        counts[8] = 1;
    }
    // Results of OPT HF 3-21G that ended normally, charge 0, singlet.
    CmdList5Input completed() {
        // The values are positional and must follow the field order of CmdList5Input. The struct
        // points at the fixture's counts and does not own them, so it must not outlive the test.
        // Old and new keywords are equal here, which is why a test that wants a new job has to
        // clear or change oldKeywords.
        CmdList5Input in = {"OPT HF 3-21G", "OPT HF 3-21G", "", "", 0, nullptr, nullptr, "", "wfn1", counts,
                            0, 1, 0, 0, 1, 0};
        return in;
    }
    int run(const CmdList5Input& in, int size = 16384) {
        // Filling with 'x' instead of zeros means the end of the text has to come from CmdList5
        // itself: a forgotten terminator would show as a tail of x's. The string's own terminator
        // after the last byte still bounds the read below.
        buffer.assign(size_t(size), 'x');
        int state = CmdList5(&in, &buffer[0], size);
        text = buffer.c_str();
        return state;
    }
    bool has(const char* part) const { return text.find(part) != std::string::npos; }
    std::string commands() const {  // the lines that are no comments
        std::istringstream in(text);
        std::string line, out;
        // Blank lines are kept, and every kept line gets a newline, so two lists compare equal
        // only if their blank lines match too.
        while (std::getline(in, line))
            if (line.empty() || line[0] != '#') out += line + "\n";
        return out;
    }
    JobsSandbox sandbox{"ov-cmdlist"};
    std::string buffer, text;
    int32_t counts[kCmdElementSlots] = {};
};

// A file that cannot be opened gives an empty string, so a missing golden file appears as a text
// mismatch and not as an error of its own.
std::string Slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

TEST(CmdPrintfn2, AppendsUntilTheMarkerOnce) {
    EXPECT_EQ(CmdPrintfn2(nullptr, 10, nullptr, "abc"), 0);
    char buffer[24] = "";
    int length = 0;
    EXPECT_EQ(CmdPrintfn2(buffer, sizeof buffer, &length, "%s-%d", "ab", 12), 5);
    EXPECT_STREQ(buffer, "ab-12");
    EXPECT_EQ(length, 5);
    // The 5 characters present, these 16 and the terminator make 22 bytes and would fit in 24. The
    // append is still refused, because room for the 13-character marker is held back: 5 + 16 + 13
    // + 1 = 35. Nothing of the refused text is written.
    CmdPrintfn2(buffer, sizeof buffer, &length, "%s", "0123456789abcdef");  // does not fit
    EXPECT_STREQ(buffer, "ab-12\n#$Overflow$\n");
    // One more character would fit in the bytes left, but the marker closes the buffer for good;
    // otherwise later commands could follow a gap in the list.
    CmdPrintfn2(buffer, sizeof buffer, &length, "z");
    EXPECT_STREQ(buffer, "ab-12\n#$Overflow$\n");
    // Words come back sorted by character code with single blanks between them, a tab counts as a
    // blank, and the word C is dropped wherever it stands.
    EXPECT_EQ(CanonicalWordSet("C  OPT  HF\t3-21G C"), "3-21G HF OPT");
    EXPECT_EQ(CanonicalWordSet(""), "");
}

TEST_F(CommandListTest, GoldenListsPerState) {
    struct Row {
        const char* name;
        void (*edit)(CmdList5Input*);
        int state;
        const char* golden;  // file under tests/data/cmdlist, or null
    } rows[] = {
        {"completed", [](CmdList5Input*) {}, kJobCompleted, "completed.txt"},
        {"fresh optimisation", [](CmdList5Input* in) {
             // Clearing oldKeywords alone would not give kJobPending: rows of the next test that
             // do so but keep the archive state and wfn1 expect kJobPendingWithArchive.
             in->oldKeywords = nullptr;
             in->archiveState = kArchiveStateNone;
             in->orbitalSetName = "";
         }, kJobPending, "pending.txt"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        CmdList5Input in = completed();
        r.edit(&in);
        EXPECT_EQ(run(in), r.state);
        std::string path = std::string(OV_TEST_DATA_DIR) + "/cmdlist/" + r.golden;
        // With the variable set, the golden file is rewritten first and then compared with itself,
        // so only the state check above can still fail. The temporary stream closes at the end of
        // this statement, so the text is on disk before Slurp reads it.
        if (std::getenv("OV_WRITE_GOLDENS")) std::ofstream(path) << text;
        EXPECT_EQ(text, Slurp(path));
    }
}

TEST_F(CommandListTest, DecisionsFromKeysChargeAndArchive) {
    struct Row {
        const char* name;
        void (*edit)(CmdList5Input*);
        int state;
        const char* present;
        const char* absent;
    } rows[] = {
        {"not ended normally, Hessian at hand: retry without initialising",
         [](CmdList5Input* in) {
             in->archiveState = 2;
             in->hessianName = "hess1";
         },
         kJobRetry, "MarkArchiveIncomplete (A)", "RunInitializeJob"},
        {"charge changed, Hessian at hand",
         [](CmdList5Input* in) {
             // This row and the next make the same charge change; only the Hessian differs, and it
             // alone decides between kJobPendingWithArchive and kJobPending.
             in->oldCharge = 1;
             in->hessianName = "hess1";
         },
         kJobPendingWithArchive, "RunInitializeJob", nullptr},
        {"charge changed, no Hessian: the orbitals do not serve",
         [](CmdList5Input* in) { in->oldCharge = 1; }, kJobPending, "# wavefn  : 'wfn1' (0)", nullptr},
        {"only a property keyword changed",
         [](CmdList5Input* in) { in->propKeywords = "PRINTMO"; }, kJobPropertyPending, "RunProperty\n",
         "RunInitializeJob"},
        {"same property words in another order",
         [](CmdList5Input* in) {
             // The PROP: prefix, the double blank and the order must all be ignored in the
             // comparison, or a finished job would run its property step again.
             in->propKeywords = "PROP:DIPOLE  PRINTMO";
             in->oldPropKeywords = "PRINTMO DIPOLE";
         },
         kJobCompleted, nullptr, "RunProperty"},
        {"SKIP with pending graphics",
         [](CmdList5Input* in) {
             // SKIP makes the new line differ from the old one, yet no engine step may result;
             // only the open graphics request is left to do.
             in->keywordsLine = "OPT HF 3-21G SKIP";
             in->oldKeywords = "OPT HF 3-21G";
             in->graphicsCount = 30;
             in->graphicsInfo = "surface=density pending";
         },
         kJobGraphicsPending, "RunGraphics\n OPT HF 3-21G SKIP\nEndStep\n", "RunInitializeJob"},
        {"graphics unpacked and packed",
         [](CmdList5Input* in) {
             // The expected text is one unbroken string, so it fixes the order as well: unpacking
             // comes directly before the graphics step and packing directly after it.
             in->graphicsCount = 30;
             in->graphicsInfo = "surface=density pending";
             in->graphicsMode = 2;
         },
         kJobGraphicsPending, "UnPackGraphics\nRunGraphics\n OPT HF 3-21G\nEndStep\nPackGraphics\n", nullptr},
        {"no task word is a single point",
         [](CmdList5Input* in) {
             in->keywordsLine = "HF 3-21G";
             in->oldKeywords = nullptr;
         },
         kJobPendingWithArchive, "# rootKeys: 'SOPT' 'HF' '3-21G' '' ''", nullptr},
        {"a second method or basis word stays beside the root keys, for the engine to refuse",
         [](CmdList5Input* in) {
             in->keywordsLine = "SOPT B3LYP 6-31G* HF 3-21G";
             in->oldKeywords = nullptr;
         },
         kJobPendingWithArchive, "# new Keys: 'SOPT B3LYP 6-31G* HF 3-21G'", nullptr},
        {"conformer distribution ends the list before graphics",
         [](CmdList5Input* in) {
             in->keywordsLine = "CONFANAL MMFF";
             in->graphicsCount = 30;
             in->graphicsInfo = "surface=density pending";
         },
         kJobPendingWithArchive, "RunConfanal\n", "RunGraphics"},
        {"name-database archive with the same keys needs no run",
         [](CmdList5Input* in) { in->archiveState = kArchiveStateAbbreviated; }, kJobCompleted, nullptr,
         "RunInitializeJob"},
        {"name-database archive and a density request",
         [](CmdList5Input* in) {
             // The archive state is that of the previous row, which needed no run. The graphics
             // request is what turns kJobCompleted into kJobRerun.
             in->archiveState = kArchiveStateAbbreviated;
             in->graphicsCount = 30;
             in->graphicsInfo = "surface=density pending";
         },
         kJobRerun, "RunGraphics", nullptr},
        {"binary directory",
         [](CmdList5Input* in) {
             // The path must keep its case in the command, and the word must not also remain, in
             // capitals, among the keywords.
             in->keywordsLine = "OPT HF 3-21G BINARYDIR=/opt/x";
             in->oldKeywords = nullptr;
         },
         kJobPendingWithArchive, "SetBinaryDirectory /opt/x\n", "BINARYDIR=/OPT"},
        {"control characters refuse the job",
         [](CmdList5Input* in) { in->keywordsLine = "OPT HF\x1b[2J 3-21G"; }, kJobError, nullptr,
         "RunInitializeJob"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        CmdList5Input in = completed();
        r.edit(&in);
        EXPECT_EQ(run(in), r.state) << text;
        // A null present or absent text means that the row makes no such check.
        if (r.present) {
            EXPECT_TRUE(has(r.present)) << text;
        }
        if (r.absent) {
            EXPECT_FALSE(has(r.absent)) << text;
        }
        // The state written into the list must agree with the one returned, for refused jobs too.
        EXPECT_TRUE(has((std::string("# Molecule Mode: '") + JobStateName(r.state) + "'").c_str())) << text;
    }
    CmdList5Input in = completed();
    EXPECT_EQ(run(in), kJobCompleted);
    EXPECT_EQ(commands(), "");
}

// "SOPT AM1 skip" and "skipcalc" passed every check and the calculation
// ran, while SKIP skipped it: the run-list program's own words act in any
// case, as every other word of the line does.
TEST_F(CommandListTest, OwnWordsActInAnyCase) {
    const struct {
        const char* line;
        bool runs;  // the engine step is in the list
    } rows[] = {
        {"SOPT AM1 SKIP", false},   {"SOPT AM1 skip", false},     {"skipcalc SOPT AM1", false},
        {"SOPT AM1 SkipCalc", false}, {"SOPT AM1 execute=skipcalc", false}, {"SOPT AM1", true},
        {"SOPT AM1 skip regenerate", true}, {"SOPT AM1 SKIPPING", true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.line);
        CmdList5Input in = completed();
        in.keywordsLine = r.line;
        // Without old keywords the job counts as new, so a missing engine step can only come from
        // the words on the line. The last rows show the limits: regenerate cancels skip, and
        // SKIPPING is not SKIP because the whole word must match.
        in.oldKeywords = nullptr;
        run(in);
        EXPECT_EQ(has("RunSemiempirical\n"), r.runs) << text;
    }
}

// The "BE:" tag marks a word for the engine step; the command list blanked
// it only in capitals after a blank, so "be:FREQ" reached the engine step
// as a word it ignored (no frequencies, rc 0), a mechanics step refused
// the whole line, and be:MAXCYCLE=1 was not applied. Tagged in any case
// and after any white space, the word reaches its step as itself, as it
// does untagged.
TEST_F(CommandListTest, TaggedWordsReachTheirStepAsThemselves) {
    const struct {
        const char* line;
        const char* untagged;  // the same job without tags
    } rows[] = {
        {"OPT AM1 BE:FREQ", "OPT AM1 FREQ"},
        {"OPT AM1 be:FREQ", "OPT AM1 FREQ"},
        {"OPT AM1\tBe:FREQ", "OPT AM1 FREQ"},
        {"SOPT HF 3-21G be:FREQ", "SOPT HF 3-21G FREQ"},
        {"OPT AM1 be:MAXCYCLE=1", "OPT AM1 MAXCYCLE=1"},
        {"OPT MMFF be:FREQ", "OPT MMFF FREQ"},
        {"be:SKIP SOPT AM1", "SKIP SOPT AM1"},
        {"OPT\tAM1\tMAXCYCLE=100", "OPT AM1 MAXCYCLE=100"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.line);
        CmdList5Input in = completed();
        in.oldKeywords = nullptr;
        in.keywordsLine = r.untagged;
        const int untaggedState = run(in);
        // The commands have to be copied out here, since the next run overwrites the text they are
        // taken from. Comment lines are left out of the comparison, so only the steps and their
        // input must agree.
        const std::string untagged = commands();
        in.keywordsLine = r.line;
        EXPECT_EQ(run(in), untaggedState);
        EXPECT_EQ(commands(), untagged);
    }
}

TEST_F(CommandListTest, OverflowAndLongKeywordsGiveError) {
    CmdList5Input in = completed();
    in.oldKeywords = nullptr;
    // The same input fits in the default 16384 bytes; with 600 the list is cut short, and the
    // error state keeps a partial list from passing for a runnable one.
    EXPECT_EQ(run(in, 600), kJobError);
    // The length is unsigned, so for a text shorter than the 13-character marker the subtraction
    // below would wrap round and substr would throw.
    ASSERT_GE(text.size(), 13u);
    EXPECT_EQ(text.substr(text.size() - 13), "\n#$Overflow$\n");
    EXPECT_EQ(text.find("#$Overflow$"), text.rfind("#$Overflow$"));

    // The line has 13 + 600 = 613 characters, far below the buffer size, so the error comes from
    // the limit on keywords and not from overflow.
    std::string longLine = "OPT HF 3-21G " + std::string(600, 'X');
    in.keywordsLine = longLine.c_str();
    EXPECT_EQ(run(in), kJobError);
    EXPECT_TRUE(has("# Refused: keywords longer than"));
}

TEST(Tasks, JoinedKeywordsAndListing) {
    const char* lines[] = {"opt hf 3-21G TITLE='a b'", "C  PM3", "x\\'y"};
    // Everything is put in capitals except text in quotes, so 'a b' survives. An escaped quote
    // opens no quoted text, which is why the y after it is raised. The leading C of the second
    // line is dropped, and the result has a blank at both ends.
    EXPECT_EQ(JoinTaskKeywords(lines, 3), " OPT HF 3-21G TITLE='a b' PM3 X\\'Y ");

    char tag[8];
    // A tag in angle brackets is returned without its padding; a line without brackets gives its
    // first word, and a comment gives an empty tag.
    EXPECT_STREQ(GetTaskToken("<  semi> SOPT AM1", tag), "semi");
    EXPECT_STREQ(GetTaskToken("# comment", tag), "");
    EXPECT_STREQ(GetTaskToken("plain", tag), "plain");

    struct Row {
        const char* name;
        const char* line;
        int run;
        int considerProp;
        const char* props;
        const char* prevProps;
        double weight;
        int graphics;
        int engine;
        const char* tags;
    } rows[] = {
        {"no run, same properties: only graphics", " OPT HF 3-21G ", 0, 1, "PRINTMO", "PRINTMO", 10, 1, 5, "graph "},
        {"RERUN forces the engine steps", " OPT HF 3-21G RERUN ", 0, 0, "", nullptr, 10, 0, 1, "mech semig ab semiP prop "},
        {"PROPRERUN is no rerun", " OPT HF 3-21G PROPRERUN ", 0, 0, "", nullptr, 10, 0, 1, ""},
        {"heavy molecule: no semi-empirical property step", " SOPT MMFF ", 1, 1, "", nullptr, 600, 0, 1,
         "mech prop "},
        {"weight limit off", " SOPT HF 3-21G ", 1, 1, "MAXPROPWEIGHT=NO", nullptr, 600, 0, 1, "ab semiP prop "},
        {"default weight limit", " SOPT HF 3-21G ", 1, 1, "", nullptr, 600, 0, 1, "ab prop "},
        {"frequencies split off with the automatic engine", " OPT HF 3-21G FREQ ", 1, 0, "", nullptr, 10, 0, 5,
         "mech ab qchem prop "},
        {"frequencies stay with an engine chosen", " OPT HF 3-21G FREQ ", 1, 0, "", nullptr, 10, 0, 1,
         "mech ab prop "},
        {"alignment: no property or graphics step", " ALIGN ", 1, 1, "", nullptr, 10, 1, 1, "align "},
    };
    // Several rows form pairs that differ in one input. At weight 600, MAXPROPWEIGHT=NO brings
    // semiP back; for the FREQ line, engine 5 adds qchem and engine 1 does not. RERUN and
    // PROPRERUN show that the word is matched whole.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const char* one[] = {r.line};
        // These values are positional as well and must follow the field order of TaskListInput;
        // the line pointer in one has to stay valid until getTasksU returns.
        TaskListInput in = {one, 1, "HF", r.props, r.prevProps, r.run, r.considerProp, 0, 1, r.graphics,
                            {2, 1, 0, 0}, r.weight, 0, r.engine};
        TaskListOutput out;
        getTasksU(&in, &out);
        EXPECT_EQ(out.tags, r.tags) << out.listing;
    }
}
