// A scratch folder for one test program, removed when the program ends.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

inline std::string OVTestScratchDir() {
  struct ScratchDir {
    std::string path;
    ~ScratchDir() {
      if (!path.empty()) std::filesystem::remove_all(path);
    }
  };
  static ScratchDir dir{[] {
    char tmpl[] = "/tmp/ov-qt-test-XXXXXX";
    return std::string(mkdtemp(tmpl));
  }()};
  return dir.path;
}
