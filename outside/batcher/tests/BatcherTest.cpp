// ov_batcher's command lists, program choice and binary-directory rule.
#include "outside/batcher/Batcher.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>

#include <filesystem>

namespace fs = std::filesystem;

TEST(Batcher, CommandListsReadIntoSteps) {
    const char* text =
        "# Verbose Mode: 1\n"
        "SetBinaryDirectory /x/y\n"
        "RunInitializeJob\n"
        "  OPT MMFF \n"
        "EndStep\n"
        "CopyArchiveToPreviousArchive\n"
        "RunMechanics\n"
        " OPT MMFF\n"
        " SPIN_AND_WATCH=2\n"
        "EndStep\n"
        "# Molecule Mode: 'Pending' [3] \n";
    std::vector<BatcherStep> steps;
    ASSERT_EQ(ReadCommandList(text, &steps), 0);
    ASSERT_EQ(steps.size(), 4u);
    EXPECT_EQ(steps[0].command, "SetBinaryDirectory");
    EXPECT_EQ(steps[0].argument, "/x/y");
    EXPECT_EQ(steps[1].command, "RunInitializeJob");
    EXPECT_EQ(steps[1].text, "OPT MMFF ");
    EXPECT_EQ(steps[2].command, "CopyArchiveToPreviousArchive");
    EXPECT_EQ(steps[3].text, "OPT MMFF SPIN_AND_WATCH=2");

    // A cut list never runs: the overflow marker, or a step without its end.
    EXPECT_EQ(ReadCommandList("RunMechanics\n OPT\nEndStep\n\n#$Overflow$\n", &steps), -1);
    EXPECT_EQ(ReadCommandList("RunMechanics\n OPT\n", &steps), -1);
    EXPECT_EQ(ReadCommandList(nullptr, &steps), -1);
}

TEST(Batcher, ProgramsOfTheCommands) {
    struct Case {
        const char* command;
        const char* program;
    } cases[] = {
        {"RunMechanics", "ov_mechanics"},   {"RunGraphics", "ov_graphics"},
        {"RunSemiempirical", "ov_engine"}, {"RunAbinitio", "ov_engine"},
        {"RunProperty", "ov_engine"}, {"RunInitializeJob", ""},
        {"RunPruneArchive", ""},            {"CopyArchiveToPreviousArchive", ""},
    };
    for (const Case& c : cases) EXPECT_STREQ(BatcherProgramFor(c.command), c.program) << c.command;
}

TEST(Batcher, BinaryDirectoryOnlyInsideSharedSupport) {
    fs::path root = fs::temp_directory_path() / ("ov-bindir-" + std::to_string(getpid()));
    fs::create_directories(root / "SharedSupport" / "P4");
    fs::create_directories(root / "elsewhere");
    fs::create_directory_symlink(root / "elsewhere", root / "SharedSupport" / "link");
    const std::string shared = (root / "SharedSupport").string();
    std::string folder;
    EXPECT_EQ(BatcherBinaryDirectory(shared.c_str(), (shared + "/P4").c_str(), &folder), 0);
    EXPECT_EQ(folder, fs::canonical(root / "SharedSupport" / "P4").string());
    EXPECT_EQ(BatcherBinaryDirectory(shared.c_str(), shared.c_str(), &folder), 0);
    struct Case {
        std::string value;
        const char* why;
    } refused[] = {
        {(root / "elsewhere").string(), "outside"},
        {shared + "/link", "a link out of the folder"},
        {shared + "/../elsewhere", "climbs out"},
        {shared + "/missing", "missing"},
        {shared + "2", "a sibling sharing the prefix"},
        {"", "empty"},
    };
    fs::create_directories(shared + "2");
    for (const Case& c : refused) EXPECT_EQ(BatcherBinaryDirectory(shared.c_str(), c.value.c_str(), &folder), -1) << c.why;
    fs::remove_all(root);
}

TEST(Batcher, MoleculeNamesBecomeOneComponent) {
    struct Case {
        const char* name;
        const char* component;
    } cases[] = {
        {"benzene", "benzene"}, {"../etc", ".._etc"}, {"a/b", "a_b"}, {"..", "molecule"},
        {"", "molecule"},       {"tab\there", "tab_here"}, {"2-butene.1", "2-butene.1"},
    };
    for (const Case& c : cases) EXPECT_EQ(SafeFolderComponent(c.name), c.component) << c.name;
    EXPECT_EQ(SafeFolderComponent(std::string(300, 'x')).size(), 64u);
}

namespace {

std::vector<BatcherStep> steps(const char* list) {
    std::vector<BatcherStep> out;
    EXPECT_EQ(ReadCommandList(list, &out), 0);
    return out;
}

std::string actions(const std::vector<BatcherPlanItem>& plan) {
    std::string out;
    for (const BatcherPlanItem& item : plan)
        out += "CMPNG"[int(item.action)];
    return out;
}

}  // namespace

// The command list of OPT HF 3-21G: a mechanics Hessian and a guess before
// the quantum step, a semi-empirical property pre-step and the property
// step after it. Only the quantum step runs, with its own keywords.
TEST(BatcherPlan, OnlyTheMainStepAndPreOptimisationsRun) {
    const struct {
        const char* name;
        const char* list;
        const char* actions;  // per command: C command, M main, P pre-optimisation, N not run, G graphics
        int main;             // the main step's index
        const char* keywords; // its keywords
    } cases[] = {
        {"quantum optimisation",
         "RunInitializeJob\n   OPT HF 3-21G \nEndStep\nCopyArchiveToPreviousArchive\n"
         "RunMechanics\n  MMFF94 EXTEND NO_PROPARC NO_NEG_HESS FREQ SECOND PRINTLEV=0\nEndStep\n"
         "RunSemiempirical\n SOPT PM3 DFUNCTION GUESSONLY PRINTLEV=0\nEndStep\n"
         "RunAbinitio\n OPT HF 3-21G  AVAILRAM=12582912 \nEndStep\n"
         "RunSemiempirical\n AM1 ONLYPROPIN\nEndStep\nRunProperty\n OPT HF 3-21G \nEndStep\nRunGraphics\n x\nEndStep\n",
         "CCNNMNNG", 4, "OPT HF 3-21G"},
        {"mechanics pre-optimisation",
         "RunMechanics\n  MMFF94 EXTEND NO_PROPARC NO_NEG_HESS OPT FREQ PRINTLEV=0\nEndStep\n"
         "RunSemiempirical\n SOPT PM3 DFUNCTION GUESSONLY PRINTLEV=0\nEndStep\n"
         "RunAbinitio\n OPT HF 3-21G PREOPT=MMFF\nEndStep\nRunProperty\n x\nEndStep\n",
         "PNMN", 2, "OPT HF 3-21G PREOPT=MMFF"},
        {"semi-empirical main step", "RunMechanics\n MMFF94 FREQ SECOND\nEndStep\n"
                                     "RunSemiempirical\n OPT AM1  DOPROPIN\nEndStep\nRunProperty\n OPT AM1\nEndStep\n",
         "NMN", 1, "OPT AM1 DOPROPIN"},
        {"mechanics job: its step is the property pass", "RunMechanics\n OPT MMFF94 \nEndStep\nRunProperty\n OPT MMFF94\nEndStep\n",
         "MN", 0, "OPT MMFF94 DO_PROPARC"},
        {"mechanics job without property step", "RunMechanics\n OPT MMFF94 NO_PROPARC\nEndStep\n", "M", 0,
         "OPT MMFF94 NO_PROPARC"},
        {"properties alone", "RunProperty\n SOPT AM1\nEndStep\n", "M", 0, "SOPT AM1"},
    };
    for (const auto& c : cases) {
        std::vector<BatcherPlanItem> plan = PlanCommandList(steps(c.list));
        EXPECT_EQ(actions(plan), c.actions) << c.name;
        ASSERT_LT(size_t(c.main), plan.size()) << c.name;
        EXPECT_EQ(plan[size_t(c.main)].keywords, c.keywords) << c.name;
    }
}

TEST(BatcherPlan, StepInputsCarryTheStepsKeywordsAndThePreOptimisedGeometry) {
    const std::string input =
        "C OPT HF 3-21G PREOPT=MMFF\n  SAVEFILES\nwater\n0 1\n8 0.0 0.0 0.0 \"O1\"\n0 1.0 1.0 1.0\n"
        "1 0.96 0.0 0.0\n1 -0.24 0.93 0.0\nENDCART\nSOLVENT=NONE\n";
    EXPECT_EQ(InputWithKeywords(input, "MMFF94 OPT"),
              "MMFF94 OPT\nwater\n0 1\n8 0.0 0.0 0.0 \"O1\"\n0 1.0 1.0 1.0\n1 0.96 0.0 0.0\n1 -0.24 0.93 0.0\n"
              "ENDCART\nSOLVENT=NONE\n");
    // The pre-optimisation's archive (bohr); the dummy keeps its place.
    const std::string archive = "title\ntext\n   3   0\nGEOMETRY\n  8     0.0000000     0.0000000     0.1889727\n"
                                "  1     1.8897269     0.0000000     0.0000000\n"
                                "  1    -0.3779454     1.8897269     0.0000000\nENERGY  \n      -1.0   0.0\n";
    std::string why;
    EXPECT_EQ(InputWithArchiveGeometry(input, archive, &why),
              "C OPT HF 3-21G PREOPT=MMFF\n  SAVEFILES\nwater\n0 1\n8 0.0000000000 0.0000000000 0.1000000065 \"O1\"\n"
              "0 1.0 1.0 1.0\n1 1.0000000116 0.0000000000 0.0000000000\n1 -0.2000000129 1.0000000116 0.0000000000\n"
              "ENDCART\nSOLVENT=NONE\n")
        << why;
    const struct {
        std::string archive;
        const char* why;
    } refused[] = {
        {"no geometry\n", "The pre-optimisation left no geometry."},
        {archive.substr(0, archive.find("  1    -0.37")), "The pre-optimisation's geometry is not of the job's atoms."},
        {"GEOMETRY\n  8 0 0 0\n  8 0 0 0\n  1 0 0 0\n", "The pre-optimisation's geometry is not of the job's atoms."},
        {archive.substr(0, archive.find("ENERGY")) + "  1 0 0 0\n", "The pre-optimisation's geometry is not of the job's atoms."},
    };
    for (const auto& r : refused) {
        EXPECT_EQ(InputWithArchiveGeometry(input, r.archive, &why), "") << r.why;
        EXPECT_EQ(why, r.why);
    }
}

// The mechanics program reads its keyword line alone: the property
// block's FREQ or OPTCYCLE= passed every check and the job ended
// "completed" without them. Its main step gets the block's job words
// (not its property keywords, nor a word the line holds already).
TEST(BatcherPlan, MechanicsStepGetsThePropertyBlocksJobWords) {
    const std::string water = "water\n0 1\n8 0 0 0\n1 0.96 0 0\n1 -0.24 0.93 0\nENDCART\n";
    const struct {
        const char* block;  // null: no block
        const char* keywords;
    } rows[] = {
        {"FREQ THERMO\nC  OPTCYCLE=5", "OPT MMFF DO_PROPARC FREQ OPTCYCLE=5"},
        {"freq\tbe:NOSYMTRY", "OPT MMFF DO_PROPARC freq NOSYMTRY"},
        {"OPT", "OPT MMFF DO_PROPARC"},
        {"", "OPT MMFF DO_PROPARC"},
        {nullptr, "OPT MMFF DO_PROPARC"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.block ? r.block : "(none)");
        std::string input = "OPT MMFF\n" + water;
        if (r.block) input += std::string("BEGINPROPIN\n") + r.block + "\nENDPROPIN\nENDINPUT\n";
        EXPECT_EQ(KeywordsWithBlockWords("OPT MMFF DO_PROPARC", input), r.keywords);
    }
}

// A step's time is its engine's: the grandchild the step waited for counts,
// though the step itself only waited.
// A step killed by a signal (kill -9 of ov_engine) wrote neither its
// return code nor its output: the code names what ended it, never the
// provisional "(This should be rewritten ...)" line, and the output the
// reason says to see holds the engine's last lines.
TEST(Batcher, KilledStepLeavesItsReasonAndTheEnginesLastLines) {
    std::string psi4Log;
    for (int k = 1; k <= 40; ++k) psi4Log += "psi4 line " + std::to_string(k) + "\n";
    const BatcherKilledStep killed = KilledStepFiles("ov_engine", 9, "", {{"psi4.out", psi4Log}, {"mopac.out", ""}});
    EXPECT_EQ(killed.retCode, "  125 0   0 ov_engine\nov_engine was killed by signal 9.\n");
    EXPECT_EQ(killed.retCode.find("rewritten"), std::string::npos);
    EXPECT_EQ(killed.output.compare(0, 35, " ov_engine was killed by signal 9.\n"), 0) << killed.output;
    EXPECT_NE(killed.output.find("Last lines of psi4.out:\npsi4 line 11\n"), std::string::npos) << killed.output;
    EXPECT_EQ(killed.output.find("psi4 line 10\n"), std::string::npos);
    EXPECT_NE(killed.output.find("psi4 line 40\n"), std::string::npos);
    EXPECT_EQ(killed.output.find("mopac.out"), std::string::npos);  // an empty log adds nothing
    // What an earlier step wrote stays before the reason.
    const BatcherKilledStep after = KilledStepFiles("ov_engine", 15, " pre-optimised", {});
    EXPECT_EQ(after.output, " pre-optimised\n ov_engine was killed by signal 15.\n");
}

TEST(Batcher, ChildrenCpuCountsTheEngineTheStepWaitedFor) {
    const timeval before = ChildrenCpuTime();
    const pid_t step = fork();
    ASSERT_GE(step, 0);
    if (step == 0) {
        const pid_t engine = fork();
        if (engine == 0) {
            // 300 ms of its own processor time, however busy the machine is.
            volatile unsigned long spin = 0;
            timespec used = {};
            while (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used) == 0 && used.tv_sec * 1000 + used.tv_nsec / 1000000 < 300)
                ++spin;
            _exit(0);
        }
        int status = 0;
        waitpid(engine, &status, 0);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(step, &status, 0), step);
    const std::string cpu = ChildrenCpuSince(before);
    const size_t tilde = cpu.find('~');
    ASSERT_NE(tilde, std::string::npos) << cpu;
    const double seconds = std::atof(cpu.c_str()) + std::atof(cpu.c_str() + tilde + 1) / 1e6;
    EXPECT_GT(seconds, 0.1) << cpu;
    EXPECT_LT(seconds, 5.0) << cpu;
    EXPECT_EQ(ChildrenCpuSince(ChildrenCpuTime()).substr(0, 2), "0~") << "nothing ended since";
}
