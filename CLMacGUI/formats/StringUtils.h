// Small byte-string helpers shared by the structure readers and writers.
// Strings are plain byte sequences: no encoding is interpreted, and case
// mapping is the C library's tolower/toupper in the current C locale.
#pragma once

#include <string>

// The blank characters the format readers trim.
extern const char kWhitespaceSet[];  // " \t\n\r"

std::string ToLower(const std::string& text);
std::string ToUpper(const std::string& text);
void MakeLower(std::string& text);
void MakeUpper(std::string& text);

// Remove the longest trailing (leading) run of bytes found in `set`.
void TrimRight(std::string& text, std::string set);
void TrimLeft(std::string& text, std::string set);

// The last n bytes (the whole text when n is at least its length).
std::string Right(std::string text, int n);
// The bytes before the first byte that is in `set`.
std::string SpanExcluding(std::string text, std::string set);
// Removes every occurrence of one byte.
void Remove(std::string& text, char byte);
// Replaces the first occurrence of `pattern`, searching again from the
// start after each replacement, until none is left. Does nothing when the
// replacement contains the pattern (or the pattern is empty), which keeps
// the repetition finite.
void Replace(std::string& text, std::string pattern, std::string replacement);
