// The one reader of an input text's head and property block: the keyword
// lines, the title, the charge and multiplicity line and the words between
// BEGINPROPIN and ENDPROPIN. The document reader, the checks before a
// submission, the run-list program and the engine step all read a job's
// input through it, so that what a check judges is what runs.
//
// Lines end with LF, CR LF or CR and may be of any length. A keyword line
// that begins with "C" (any case) followed by a blank, a tab or its end is
// continued by the next line; the first line that does not begin so is the
// last keyword line. A line holding "ENDINPUT" ends the text.
#pragma once

#include <cstddef>
#include <string>

// The most characters of a job's keywords (its words joined by single
// blanks): the command list holds them in a text of 511 characters that
// begins and ends with a blank.
constexpr size_t kInputKeywordsMax = 509;

struct InputText {
    std::string keywords;        // the keyword lines' words joined by one blank; marks dropped, case kept
    size_t titleAt = 0;          // offset of the title line, the first after the keyword lines
    std::string title;           // the title line as written
    std::string chargeLine;      // the charge and multiplicity line as written
    size_t structureAt = 0;      // offset of the line after the charge line
    bool hasPropertyBlock = false;
    bool propertyBlockEnded = false;  // its ENDPROPIN line was read
    std::string propertyBlock;   // the lines between BEGINPROPIN and ENDPROPIN, each ending in LF
    // Why no job can run the text as written, naming what; "" when one can:
    // a control character among the job's words, keywords longer than a
    // job holds, or a line after the property block that nothing reads.
    std::string refusal;
};

// Reads text (length bytes) into *input. 0, or 404 when the text ends
// before its charge and multiplicity line (what was read stays in *input).
int ReadInputText(const char* text, size_t length, InputText* input);

// The keywords as one keyword line that reads back as the last (a blank
// in front where the first word is a lone "C" or "c", which would mark the
// line as continued).
std::string InputKeywordLine(const std::string& keywords);

// The line of text that starts at *at, without its end; *at moves past its
// end (LF, CR LF or CR). False at the end of the text.
bool NextInputLine(const char* text, size_t length, size_t* at, std::string* line);
