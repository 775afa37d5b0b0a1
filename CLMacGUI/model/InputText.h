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
//
// The property block opens at a line whose first word (blanks and tabs
// before it allowed, any case) is BEGINPROPIN and closes at the first line
// whose first word is ENDPROPIN. The rest of a marker line is read as the
// line after it would be: after BEGINPROPIN as the block's first line,
// after ENDPROPIN as a line after the block, where a word is refused.
#pragma once

#include <cstddef>
#include <string>

// The most characters of a job's keywords (its words joined by single
// blanks): the command list holds them in a text of 511 characters that
// begins and ends with a blank. The one limit of a saved keywords line and
// of a set-up's options on every route.
constexpr size_t kInputKeywordsMax = 509;

struct InputText {
    std::string keywords;        // the keyword lines' words joined by one blank; marks dropped, case kept
    size_t titleAt = 0;          // offset of the title line, the first after the keyword lines
    std::string title;           // the title line as written
    std::string chargeLine;      // the charge and multiplicity line as written
    bool chargeRead = false;     // the charge line begins with two whole numbers
    int charge = 0;              // they, when read
    int multiplicity = 0;
    size_t structureAt = 0;      // offset of the line after the charge line
    bool hasPropertyBlock = false;
    bool propertyBlockEnded = false;  // its ENDPROPIN line was read
    size_t blockAt = 0;          // offset of the BEGINPROPIN line, when there is one
    size_t blockEnd = 0;         // offset after the ENDPROPIN line (the text's end when none)
    std::string propertyBlock;   // the lines between BEGINPROPIN and ENDPROPIN, each ending in LF
    std::string blockEndRest;    // the rest of the ENDPROPIN line, with LF, when it holds a word (refused)
    // Why no job can run the text as written, naming what; "" when one can:
    // a control character among the job's words, keywords longer than a
    // job holds, a charge line without two whole numbers, a property block
    // never closed, or a line after the property block that nothing reads.
    std::string refusal;
    // Why no document can be made of the text: its charge line or its
    // property block cannot be read (then also the refusal); "" otherwise.
    std::string unreadable;
};

// Reads text (length bytes) into *input. 0, or 404 when the text ends
// before its charge and multiplicity line (what was read stays in *input).
int ReadInputText(const char* text, size_t length, InputText* input);

// True when the line's first word is the marker (BEGINPROPIN, ENDPROPIN),
// any case, after blanks and tabs; *rest (may be null) gets what follows it.
bool PropertyMarkerLine(const std::string& line, const char* marker, std::string* rest);

// The property block whose BEGINPROPIN line starts at *at: its lines, each
// ending in LF, into *block; *at moves past its ENDPROPIN line (or to the
// end). *refusal (kept when it holds one already) gets why no job can run
// the block as written; *after (may be null) the rest of the ENDPROPIN line
// as a line of its own, when it holds a word. True when the block is closed.
bool ReadPropertyBlock(const char* text, size_t length, size_t* at, std::string* block, std::string* refusal,
                       std::string* after = nullptr);

// A property input kept in a section of its own (a document's PROPIN
// section, a molecule directory's "propin" file): the lines of its block,
// each ending in LF, into *block. The text may hold its BEGINPROPIN and
// ENDPROPIN lines or the block's lines alone; lines end as in an input
// text. *refusal gets why no job can run it as written, naming what, or "".
// False when its BEGINPROPIN line is never closed (no document is made of
// it, as of an input whose block is not closed). *after (may be null) gets
// what stands after its ENDPROPIN marker, as lines (words there are refused).
bool ReadPropertySection(const char* text, size_t length, std::string* block, std::string* refusal,
                         std::string* after = nullptr);

// Why no document can be made of an input text and the property input kept
// beside it (section, may be null): InputText::unreadable, or a PROPIN
// section never closed; "" when one can.
std::string UnreadableInput(const char* text, size_t length, const char* section, size_t sectionLength);

// A job's property input from its two places: the input's own block, then
// a PROPIN section's lines. Both are the job's, each word counting where it
// stands (a word with a value in both is given twice).
std::string JoinedPropertyInput(const std::string& inputBlock, const std::string& sectionBlock);

// Why a job's keywords (words joined by single blanks) cannot run: longer
// than kInputKeywordsMax, named with their length; "" when they fit.
std::string KeywordsLengthRefusal(const std::string& keywords);

// The keywords as one keyword line that reads back as the last (a blank
// in front where the first word is a lone "C" or "c", which would mark the
// line as continued).
std::string InputKeywordLine(const std::string& keywords);

// The line of text that starts at *at, without its end; *at moves past its
// end (LF, CR LF or CR). False at the end of the text.
bool NextInputLine(const char* text, size_t length, size_t* at, std::string* line);
