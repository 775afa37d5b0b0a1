/*
 * Tests the submitting side of jobs: reading the machine type from a tool's output, keeping job
 * records, and starting the run-list program. The job records hang off one global head, so their
 * test has to empty the list before it ends. The launch test puts a shell script where the program
 * would be and compares the arguments the script recorded.
 */
#include "CLMacGUI/jobs/Submit.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

TEST(Submit, MachineIdentification) {
    struct Row {
        const char* output;
        const char* choice;
        const char* monitor;
    } rows[] = {
        {"Mac OSX 10.4\nG5\n", "G5", "G5"},
        {"GenuineIntel\nExtensions\nfamily\nIntel(R) Xeon(R) Processor X\nP4\n", "P4", "Intel(R) Xeon(R) Pro"},
        {"AuthenticAMD\nExtensions\nfamily\nAMD EPYC 7B13 64-Core Processor\nP4\n", "P4", "AMD EPYC 7B13 64-Cor"},
        {"something else\nP4\n", "G4", ""},
        {"", "G4", ""},
    };
    for (const Row& r : rows) {
        std::string choice = "G4", monitor;
        // The monitor text is the processor line cut to 20 characters, so "AMD EPYC 7B13 64-Core
        // Processor" becomes "AMD EPYC 7B13 64-Cor". A closing P4 line under an unknown first line
        // does not change the choice.
        ParseNativeArchOutput(r.output, &choice, &monitor);
        EXPECT_EQ(choice, r.choice) << r.output;
        EXPECT_EQ(monitor, r.monitor) << r.output;
    }
    EXPECT_EQ(getNativeArchFrom("/nonexistent/ov_arch"), -43);
    std::string tool = std::string(OV_BUNDLE_DIR) + "/SharedSupport/ov_arch";
    if (access(tool.c_str(), X_OK) != 0) GTEST_SKIP() << "ov_arch not built";
    EXPECT_EQ(getNativeArchFrom(tool.c_str()), 0);
    EXPECT_GT(std::strlen(SubmitOptionsGetDefault()), 0u);
    SubmitOptionsSetChoice("G4");
}

TEST(Submit, JobRecordsInOrder) {
    JobRec* a = NewJobRec(-10, "/w/a.olst", "a", nullptr);
    JobRec* b = NewJobRec(11, "/w/b.olst", nullptr, reinterpret_cast<_DocInfo*>(0x10));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(gJobListHead, a);
    EXPECT_EQ(a->next, b);
    EXPECT_EQ(b->name, "<unknown>");
    EXPECT_EQ(findJobRecForPID(11), b);
    EXPECT_EQ(findJobRecForPath("/w/a.olst"), a);
    EXPECT_EQ(findJobRecForListDocPtr(reinterpret_cast<_DocInfo*>(0x10)), b);
    deleteJobRec(a);
    EXPECT_EQ(gJobListHead, b);
    // A null record empties the whole list, here the remaining b.
    deleteJobRec(nullptr);
    EXPECT_EQ(gJobListHead, nullptr);
}

TEST(Submit, RunListProgramGetsItsArguments) {
    std::filesystem::path folder = std::filesystem::temp_directory_path() / ("ov-submit-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    EXPECT_NE(StartBatcher(folder.c_str(), "/w/set.olst", 5151, nullptr), 0);  // no program: the failure returns

    std::filesystem::path record = folder / "args";
    std::ofstream(folder / "ov_batcher") << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << record.string() << "'\n";
    // A file made by ofstream has no execute permission, and the launch needs it.
    chmod((folder / "ov_batcher").c_str(), 0700);
    pid_t pid = 0;
    // The space in the path shows that it arrives as one argument.
    ASSERT_EQ(StartBatcher(folder.c_str(), "/w/my list.olst", 5151, &pid), 0);
    EXPECT_GT(pid, 0);
    std::ifstream in(record);
    std::stringstream s;
    s << in.rdbuf();
    EXPECT_EQ(s.str(), "/w/my list.olst\n-g\n" + std::to_string(getpid()) + "\n-r\n" +
                           SubmitOptionsGetDefault() + "\n-m\n5151\n");
    std::filesystem::remove_all(folder);
}
