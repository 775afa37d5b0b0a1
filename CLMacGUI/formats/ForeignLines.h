// Line-by-line reading of a foreign text file for the XYZ, Sybyl and
// MacroModel readers: one physical line per call, whatever its length (the
// part beyond the characters kept is read and dropped, so a long line never
// reads as two), with its number for messages. A byte-order mark before
// the first line is skipped.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "CLMacGUI/formats/ForeignText.h"
#include "kx/KXRuntime.h"

class ForeignLines {
  public:
    // keep: characters of a line kept, its line end included (255 for the
    // 256-byte line buffers of the Sybyl and MacroModel formats).
    explicit ForeignLines(FILE* file, size_t keep = 255) : file_(file), keep_(keep) {}
    // The next line (ending in "\n" unless it was cut), or null at the end.
    const char* next() {
        char chunk[256];
        if (!gFGETS(chunk, sizeof chunk, file_)) return nullptr;
        ++number_;
        line_.clear();
        const char* from = chunk + (number_ == 1 ? ForeignByteOrderMark(chunk) : 0);
        for (;;) {
            if (line_.size() < keep_) line_.append(from, std::min(strlen(from), keep_ - line_.size()));
            from = chunk;
            if (strchr(chunk, '\n') || !gFGETS(chunk, sizeof chunk, file_)) break;
        }
        return line_.c_str();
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
    const char* line() const { return line_.c_str(); }

  private:
    FILE* file_;
    size_t keep_;
    std::string line_;
    int number_ = 0;
};
