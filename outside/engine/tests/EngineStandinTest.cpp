#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string Slurp(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

TEST(EngineStandin, WritesTheProtocolFilesAndInventsNothing) {
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("ov-standin-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    // The temporary stream closes at the end of this statement, so the whole input is on disk
    // before the child starts.
    std::ofstream(dir / "input") << "OPT HF 6-31G*\nwater\n0 1\n8 0 0 0.1173\n1 0 0.7572 -0.4692\n"
                                    "1 0 -0.7572 -0.4692\nENDCART\n";
    std::string program = std::string(OV_BUNDLE_DIR) + "/SharedSupport/ov_engine_standin";
    std::string folder = dir.string() + "/";
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        execl(program.c_str(), program.c_str(), "-d", folder.c_str(), static_cast<char*>(nullptr));
        // Reached only if execl fails: 127 cannot pass for the expected 7, and _exit skips the
        // exit handlers and buffered output copied from the test process.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 7);
    std::string archive = Slurp(dir / "archive");
    EXPECT_NE(archive.find("   3   0   0   0   0   1   0   0 HF 6-31G*\nGEOMETRY\n"), std::string::npos) << archive;
    // Coordinates go in as angstrom and come out in bohr: 0.1173 / 0.529177 is about 0.22166.
    EXPECT_NE(archive.find("  8       0.0000000000       0.0000000000       0.2216649"), std::string::npos)
        << archive;
    for (const char* absent : {"ENERGY", "WAVEFUNC", "HESSIAN"}) EXPECT_EQ(archive.find(absent), std::string::npos);
    EXPECT_NE(Slurp(dir / "output").find("stand-in"), std::string::npos);
    std::string retcode = Slurp(dir / "ret_code");
    EXPECT_NE(retcode.find("   7 0"), std::string::npos) << retcode;
    EXPECT_NE(retcode.find("stand-in"), std::string::npos) << retcode;
    std::filesystem::remove_all(dir);
}
