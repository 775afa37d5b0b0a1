// Line-by-line reading of a foreign text file for the XYZ, Sybyl,
// MacroModel and PDB readers: one physical line per call, whatever its
// length (the part beyond the characters kept is read and dropped, so a
// long line never reads as two), with its number for messages. Lines end
// at LF, CR, CR LF or a form feed. A byte-order mark before the first line
// is skipped. A NUL byte does not end a line; where the line holds one is
// noted (the line's C text ends there).
#pragma once

#include <cstdio>
#include <cstring>
#include <string>

#include "CLMacGUI/documents/CStream.h"
#include "CLMacGUI/formats/ForeignText.h"

class ForeignLines {
  public:
    // keep: characters of a line kept, its line end included (255 for the
    // 256-byte line buffers of the Sybyl and MacroModel formats).
    explicit ForeignLines(FILE* file, size_t keep = 255) : file_(file), keep_(keep) {}
    // The next line (ending in "\n" unless it was cut), or null at the end.
    const char* next() {
        int c = fgetc(file_);
        if (c == EOF) return nullptr;
        ++number_;
        line_.clear();
        nul_ = -1;
        for (long column = 0; c != EOF; c = fgetc(file_), ++column) {
            if (c == '\n' || c == '\f') break;
            if (c == '\r') {
                const int after = fgetc(file_);
                if (after != '\n' && after != EOF) ungetc(after, file_);
                break;
            }
            if (c == '\0' && nul_ < 0) nul_ = column;
            if (line_.size() < keep_) line_ += char(c);
        }
        if (number_ == 1) line_.erase(0, ForeignByteOrderMark(line_.c_str()));
        if (line_.size() < keep_) line_ += '\n';
        return line_.c_str();
    }
    // Skips to the first line holding text; false at the end of the file.
    bool skipTo(const char* text) {
        while (const char* line = next())
            if (strstr(line, text)) return true;
        return false;
    }
    int number() const { return number_; }
    // The column (from 0) of the line's first NUL byte, or -1.
    long nulColumn() const { return nul_; }
    // "line N: what".
    std::string at(const std::string& what) const { return "line " + std::to_string(number_) + ": " + what; }
    const char* line() const { return line_.c_str(); }

  private:
    FILE* file_;
    size_t keep_;
    std::string line_;
    int number_ = 0;
    long nul_ = -1;
};

// One line of a stream, whole: CStream gives lines of at most 2,047 bytes
// and the rest of a longer one as the next line, which would read as a
// record of its own. false at the end of the stream.
inline bool ReadWholeLine(CStream* stream, std::string& line) {
    constexpr size_t kStreamLine = 2047;
    if (!stream->ReadString(line)) return false;
    std::string more;
    while (line.size() >= kStreamLine && line.back() != '\n' && stream->ReadString(more)) line += more;
    return true;
}
