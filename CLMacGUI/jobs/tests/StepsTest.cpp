/*
 * Checks how a line of job keywords is turned into engine steps. get_joblist fills two parallel
 * arrays, step texts and engine codes, in reverse running order: entry 0 is the requested job and
 * the last entry runs first. Extra steps for a guess, a Hessian or a pre-optimisation are added
 * depending on the method and on what is already usable. The automatic engine choice also depends
 * on a memory limit taken from a preference and from rc files in the home folder, so the tests
 * control both.
 */
#include "CLMacGUI/jobs/Steps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/cf/CFNumber.h"
#include "platform/cf/CFPreferences.h"
#include "platform/cf/CFString.h"
#include "CLMacGUI/jobs/tests/support/JobsSandbox.h"
#include "CLMacGUI/model/tests/ModelFixture.h"

namespace {

// A home folder of its own and no engine rc folders, so that the memory
// limit comes from what the test puts there.
class StepsTest : public testing::Test {
  protected:
    // The preference belongs to the whole application, so it is cleared before and after each test
    // to keep a value from leaking between them.
    void SetUp() override { setMemoryPreference(0); }
    void TearDown() override { setMemoryPreference(0); }
    // Zero means no preference at all: a null value removes the key instead of storing 0.
    void setMemoryPreference(int megabytes) {
        if (megabytes == 0) {
            CFPreferencesSetAppValue(CFSTR("JobMaxMemoryMB"), nullptr, kCFPreferencesCurrentApplication);
            return;
        }
        CFNumberRef value = CFNumberCreate(nullptr, kCFNumberIntType, &megabytes);
        CFPreferencesSetAppValue(CFSTR("JobMaxMemoryMB"), value, kCFPreferencesCurrentApplication);
        CFRelease(value);
    }
    // Everything starts zeroed, so unused steps read as empty texts with code 0.
    struct Jobs {
        int count = 0;
        char texts[kMaxJobSteps][kStepTextSize] = {};
        int codes[kMaxJobSteps] = {};
    };
    Jobs split(const char* keywords, int engine, int hessianUsable = 0, int guessUsable = 0,
               const int* counts = nullptr) {
        Jobs j;
        get_joblist(keywords, kMaxJobSteps, &j.count, j.texts, j.codes, hessianUsable, guessUsable, counts, 0, engine);
        return j;
    }
    JobsSandbox sandbox{"ov-steps"};
    std::filesystem::path home = sandbox.home();
};

bool Has(const char* text, const char* part) { return std::string(text).find(part) != std::string::npos; }

}  // namespace

// Step keywords must be surrounded by word limits, so MP2 is not found in MP2X. A pattern ending
// in "=" or "=*" matches the keyword together with a value.
TEST(Steps, FindStepKeywordAndTags) {
    EXPECT_EQ(find_step_keyword(" OPT MP2X ", "MP2"), nullptr);
    EXPECT_NE(find_step_keyword(" OPT MP2 ", "MP2"), nullptr);
    EXPECT_NE(find_step_keyword(" BIGMOLECULE=400 ", "BIGMOLECULE=*"), nullptr);
    EXPECT_NE(find_step_keyword(" PREOPT=AM1 ", "PREOPT="), nullptr);
    EXPECT_EQ(find_step_keyword(" SOPT ", "OPT"), nullptr);
    EXPECT_STREQ(ProcTokenTag(20), "qchem");
    EXPECT_STREQ(ProcTokenTag(16), "align");
    EXPECT_STREQ(ProcTokenTag(99), "?????");
}

TEST_F(StepsTest, PreOptimisationMakesGuessAndPreSteps) {
    Jobs j = split(" OPT HF/6-31G* PREOPT=MMFF ", 0);
    // One requested optimisation becomes three steps. Read from the end, they are the MMFF
    // optimisation, a PM3 step that only makes the guess, and the HF job itself.
    ASSERT_EQ(j.count, 3);
    EXPECT_EQ(j.codes[0], 4);
    EXPECT_EQ(j.codes[1], 26);
    EXPECT_EQ(j.codes[2], 2);
    // Searching backwards from position 0 can match only there, so this tests for a prefix.
    EXPECT_EQ(std::string(j.texts[1]).rfind(" SOPT PM3 DFUNCTION GUESSONLY", 0), 0u) << j.texts[1];
    EXPECT_TRUE(Has(j.texts[1], " PRINTLEV=0"));
    EXPECT_TRUE(Has(j.texts[2], " MMFF94 EXTEND NO_PROPARC NO_NEG_HESS OPT FREQ PRINTLEV=0")) << j.texts[2];
}

// A transition state search with HF first gets a PM3 frequency step for its Hessian. HESS=READ, a
// usable Hessian or RESTART makes that step unnecessary, and AM1 runs without it.
TEST_F(StepsTest, HessianGuessAndRestartRules) {
    struct Row {
        const char* keywords;
        int hessianUsable;
        int guessUsable;
        int count;
        const char* firstStep;  // part of the step to run first, or null
    } rows[] = {
        {" TSOPT AM1 ", 0, 0, 1, nullptr},
        {" TSOPT HF/3-21G ", 0, 0, 2, " PM3 DFUNCTION FREQ"},
        {" TSOPT HF/3-21G HESS=READ ", 0, 1, 1, nullptr},
        {" TSOPT HF/3-21G ", 1, 1, 1, nullptr},
        {" TSOPT HF/3-21G RESTART ", 0, 0, 1, nullptr},
        // The AM1 pre-optimisation itself starts from a mechanics Hessian.
        {" OPT HF/3-21G PREOPT=AM1 ", 0, 0, 3, " MMFF94 EXTEND NO_PROPARC NO_NEG_HESS FREQ SECOND"},
        {" DYNCON MMFF ", 0, 0, 1, nullptr},
    };
    for (const Row& r : rows) {
        Jobs j = split(r.keywords, 0, r.hessianUsable, r.guessUsable);
        EXPECT_EQ(j.count, r.count) << r.keywords;
        // The step to run first is the last entry. The count check keeps the index from going
        // below zero if no step was made.
        if (r.firstStep && j.count > 1) {
            EXPECT_TRUE(Has(j.texts[j.count - 1], r.firstStep)) << j.texts[j.count - 1];
        }
    }
    EXPECT_EQ(split(" OPT MMFF ", 0).codes[0], 2);
    EXPECT_EQ(split(" SOPT PM3 ", 0).codes[0], 1);
    EXPECT_EQ(split(" SOPT B3LYP 6-31G* ", 0).codes[0], 20);
    EXPECT_EQ(split(" SOPT HF 3-21G G98 ", 0, 0, 1).codes[0], 6);
    EXPECT_EQ(split(" ALIGN ", 0).codes[0], 16);
}

TEST_F(StepsTest, AutomaticEngineFollowsBasisSizeAndMemory) {
    EXPECT_EQ(readmaxmemory_(nullptr), 12582912);
    long fallback = 1000;
    EXPECT_EQ(readmaxmemory_(&fallback), 1000);
    setMemoryPreference(512);
    // The limit is counted in 8-byte words: 512 MB is 536870912 bytes, or 67108864 words. The
    // default of 12582912 words is 96 MB.
    EXPECT_EQ(readmaxmemory_(nullptr), 67108864);
    std::ofstream(home / ".orvantarc/qchemrc");  // folder missing: not read
    std::filesystem::create_directories(home / ".orvantarc");
    // The 512 MB preference is still set, so this result shows that an rc file wins over it.
    std::ofstream(home / ".orvantarc/qchemrc") << "$rem\nmemory 4000000\n$end\n";
    EXPECT_EQ(readmaxmemory_(nullptr), 4000000);
    // The keyword may be in either case but counts only between $rem and $end, so the later
    // "MEMORY 5" is ignored.
    std::ofstream(home / ".qchemrc") << "x\n$rem\nMEMORY 300\n$end\nMEMORY 5\n";
    EXPECT_EQ(readmaxmemory_(nullptr), 300);  // the own file wins over the other
    // The engine choices below rely on the default limit, so the preference and both files are
    // removed first.
    setMemoryPreference(0);
    std::filesystem::remove(home / ".qchemrc");
    std::filesystem::remove(home / ".orvantarc/qchemrc");

    EXPECT_EQ(maxbfnc(0), 9);
    EXPECT_EQ(maxbfnc(1L << 40), 201);
    long m = 25165824;
    EXPECT_EQ(maxbfn_(&m), maxbfnc(m));

    // 10 carbons and 12 hydrogens in 6-31G*: 174 functions, over the limit.
    int decane[4] = {12, 10, 0, 0};
    ASSERT_LT(maxbfnc(2 * 12582912L) - 2, 174);
    EXPECT_EQ(split(" SOPT HF 6-31G* ", 5, 0, 0, decane).codes[0], 20);
    int hydrogen[4] = {2, 0, 0, 0};
    // Two hydrogens need only 4 functions and stay with engine 4, but adding FREQ moves even this
    // small job to engine 20.
    EXPECT_EQ(split(" SOPT HF 6-31G* ", 5, 0, 0, hydrogen).codes[0], 4);
    EXPECT_EQ(split(" SOPT HF/6-31G* FREQ ", 5, 0, 0, hydrogen).codes[0], 20);
}

TEST(MemoryLimits, MemFactorTable) {
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    printMemFactors(out);
    // The memory stream sets text and size for good only when it is closed, so this must come
    // before they are read. The buffer then belongs to the caller and is freed after copying.
    std::fclose(out);
    const std::string table(text, size);
    std::free(text);
    EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 25);
    // Sizes are converted to 8-byte words, so 1 Kb is 128 words. The row "256-48/2" stands for
    // (256 - 48) / 2 = 104 Mb.
    EXPECT_EQ(table.rfind("  64 Kb -> " + std::to_string(maxbfnc(64 * 128)) + " \n", 0), 0u) << table;
    EXPECT_NE(table.find("   8 Gb -> " + std::to_string(maxbfnc(8L * 1024 * 1024 * 128)) + " \n"), std::string::npos);
    EXPECT_NE(table.find("256-48/2>> " + std::to_string(maxbfnc(104L * 1024 * 128)) + " \n"), std::string::npos);
}
