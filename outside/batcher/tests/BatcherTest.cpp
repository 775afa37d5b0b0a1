// ov_batcher's command lists, program choice and binary-directory rule.
#include "outside/batcher/Batcher.h"

#include <gtest/gtest.h>
#include <unistd.h>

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
