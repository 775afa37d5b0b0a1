// Test folders of the job machinery: a home folder of its own with no
// engine rc folders (so memory limits come from what a test puts there),
// and a private runtime folder for the token, the log and the shared files.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

class JobsSandbox {
  public:
    explicit JobsSandbox(const char* name) {
        root_ = std::filesystem::temp_directory_path() / (std::string(name) + "-" + std::to_string(getpid()));
        std::filesystem::create_directories(root_ / "home");
        std::filesystem::create_directories(root_ / "run" / "ORVANTA");
        chmod((root_ / "run").c_str(), 0700);
        chmod((root_ / "run" / "ORVANTA").c_str(), 0700);
        save("HOME", &home_);
        save("XDG_RUNTIME_DIR", &runtime_);
        setenv("HOME", (root_ / "home").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (root_ / "run").c_str(), 1);
        unsetenv("QC");
        unsetenv("ORVA_QCHEMRC");
    }
    ~JobsSandbox() {
        setenv("HOME", home_.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    std::filesystem::path home() const { return root_ / "home"; }
    std::filesystem::path root() const { return root_; }
    std::filesystem::path privateFolder() const { return root_ / "run" / "ORVANTA"; }

  private:
    static void save(const char* name, std::string* out) {
        const char* value = std::getenv(name);
        *out = value ? value : "";
    }
    std::filesystem::path root_;
    std::string home_, runtime_;
};
