// Helpers shared by the run-time tests: capture of engine output and a
// scratch folder per test.
#pragma once

#include <string>

#include "mechanics/driver/KXOutput.h"

// Collects everything KX_printf hands out while it lives.
class CapturedOutput {
 public:
  CapturedOutput() {
    text().clear();
    OVSetOutputCB(&CapturedOutput::append);
  }
  ~CapturedOutput() { OVSetOutputCB(nullptr); }
  CapturedOutput(const CapturedOutput&) = delete;
  CapturedOutput& operator=(const CapturedOutput&) = delete;

  // Returns what was printed so far and starts afresh.
  std::string take() {
    std::string result = text();
    text().clear();
    return result;
  }

 private:
  static std::string& text() {
    static std::string collected;
    return collected;
  }
  static void append(const char* piece) { text() += piece; }
};
