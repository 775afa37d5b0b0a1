// Line-by-line reading of a foreign text file for the Sybyl and MacroModel
// readers: one physical line per call, whatever its length (the part
// beyond the buffer is dropped, so a long line never reads as two), with
// its number for messages.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>

#include "kx/KXRuntime.h"

class ForeignLines {
  public:
    explicit ForeignLines(FILE* file) : file_(file) {}
    // The next line (ending in "\n" unless it was cut), or null at the end.
    const char* next() {
        if (!gFGETS(line_, sizeof line_, file_)) return nullptr;
        ++number_;
        if (!strchr(line_, '\n')) {
            char rest[sizeof line_];
            while (gFGETS(rest, sizeof rest, file_) && !strchr(rest, '\n')) {
            }
        }
        return line_;
    }
    // Skips to the first line holding text; false at the end of the file.
    bool skipTo(const char* text) {
        while (const char* line = next())
            if (strstr(line, text)) return true;
        return false;
    }
    int number() const { return number_; }
    // "line N: what".
    std::string at(const std::string& what) const { return "line " + std::to_string(number_) + ": " + what; }
    const char* line() const { return line_; }

  private:
    FILE* file_;
    char line_[256] = "";
    int number_ = 0;
};
