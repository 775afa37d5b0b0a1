// Byte-string helpers of the structure formats (see StringUtils.h).
#include "CLMacGUI/formats/StringUtils.h"

#include <cctype>

// Changes case, trims, cuts and substitutes in byte strings. Functions taking a non-const
// reference edit the caller's string; ToLower and ToUpper copy it and run the in-place versions,
// so both forms agree.
const char kWhitespaceSet[] = " \t\n\r";

namespace {

// Without the cast, a byte above 127 is negative where char is signed, and tolower is undefined
// for negatives other than EOF.
char lowerByte(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }
char upperByte(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

}  // namespace

std::string ToLower(const std::string& text) {
    std::string out = text;
    MakeLower(out);
    return out;
}

std::string ToUpper(const std::string& text) {
    std::string out = text;
    MakeUpper(out);
    return out;
}

void MakeLower(std::string& text) {
    for (char& c : text) c = lowerByte(c);
}

void MakeUpper(std::string& text) {
    for (char& c : text) c = upperByte(c);
}

void TrimRight(std::string& text, std::string set) {
    size_t last = text.find_last_not_of(set);
    // Also reached for an empty text, which stays empty.
    if (last == std::string::npos)
        text.clear();
    else
        text.erase(last + 1);
}

void TrimLeft(std::string& text, std::string set) {
    size_t first = text.find_first_not_of(set);
    if (first == std::string::npos)
        text.clear();
    else
        text.erase(0, first);
}

std::string Right(std::string text, int n) {
    if (n <= 0) return std::string();
    if (static_cast<size_t>(n) >= text.size()) return text;
    return text.substr(text.size() - static_cast<size_t>(n));
}

std::string SpanExcluding(std::string text, std::string set) {
    size_t stop = text.find_first_of(set);
    if (stop == std::string::npos) return text;
    return text.substr(0, stop);
}

void Remove(std::string& text, char byte) {
    size_t kept = 0;
    // kept never passes the read position, so one buffer serves: removing '-' from "a-b" leaves
    // "abb", which resize cuts to "ab".
    for (char c : text)
        if (c != byte) text[kept++] = c;
    text.resize(kept);
}

void Replace(std::string& text, std::string pattern, std::string replacement) {
    if (replacement.find(pattern) != std::string::npos) return;
    // Restarting at the front catches matches a replacement creates: "ab" to "b" turns "aab" into
    // "ab", then "b".
    for (size_t at = text.find(pattern); at != std::string::npos; at = text.find(pattern))
        text.replace(at, pattern.size(), replacement);
}
