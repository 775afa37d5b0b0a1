// The input text's head and property block; see InputText.h.
#include "CLMacGUI/model/InputText.h"

#include <strings.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kTextEnded = 404;

bool isWordGap(char c) { return c == ' ' || c == '\t'; }

bool isControl(unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7F; }

// A keyword line continued by the next one: "C" or "c", then a blank, a
// tab or the line's end.
bool continuedLine(const std::string& line) {
    return !line.empty() && (line[0] == 'C' || line[0] == 'c') && (line.size() == 1 || isWordGap(line[1]));
}

// The words of text appended to *joined, one blank before each but the
// first; the first control character among them noted in *refusal.
void appendWords(const std::string& text, std::string* joined, std::string* refusal) {
    std::string word;
    auto flush = [&] {
        if (word.empty()) return;
        if (!joined->empty()) *joined += ' ';
        *joined += word;
        word.clear();
    };
    for (char c : text) {
        if (isWordGap(c)) {
            flush();
            continue;
        }
        if (isControl(static_cast<unsigned char>(c)) && refusal->empty()) {
            char code[8];
            std::snprintf(code, sizeof code, "0x%02X", unsigned(static_cast<unsigned char>(c)));
            const std::string before = word.empty() ? *joined : *joined + " " + word;
            const size_t last = before.rfind(' ');
            const std::string where = before.empty() ? "before the first word"
                                                     : "after \u201c" + before.substr(last == std::string::npos ? 0 : last + 1) + "\u201d";
            *refusal = std::string("The job's words hold a control character (") + code + ") " + where +
                       ": a job's words are parted by blanks and tabs only.";
        }
        word += c;
    }
    flush();
}

std::string firstWord(const std::string& line) {
    const size_t from = line.find_first_not_of(" \t");
    if (from == std::string::npos) return "";
    return line.substr(from, line.find_first_of(" \t", from) - from);
}

// A line after the property block: a word there is refused by name.
void refuseAfterBlock(const std::string& line, std::string* refusal) {
    const std::string word = firstWord(line);
    if (word.empty() || !refusal->empty()) return;
    *refusal = "\u201c" + word +
               "\u201d stands after ENDPROPIN, where no step of a job reads it: a job's words stand on its keyword "
               "lines or in its property block.";
}

const char kBlockNotClosed[] =
    "The property block of the job's input is not closed: no line begins with ENDPROPIN after its BEGINPROPIN "
    "line.";

// The lines of a property block from *at, the block's first line (the rest
// of its BEGINPROPIN line) given: each ending in LF into *block, its words
// judged into *refusal; *at moves past the ENDPROPIN line, whose rest is
// judged as a line after the block and, holding a word, goes to *after (may
// be null) as such a line. True when that line was found.
bool readBlockLines(const char* text, size_t length, size_t* at, const std::string& first, std::string* block,
                    std::string* refusal, std::string* after) {
    std::string words;
    auto take = [&](const std::string& line) {
        *block += line + "\n";
        appendWords(line, &words, refusal);
    };
    if (!firstWord(first).empty()) take(first);
    std::string line, rest;
    while (NextInputLine(text, length, at, &line)) {
        if (PropertyMarkerLine(line, "ENDPROPIN", &rest)) {
            refuseAfterBlock(rest, refusal);
            if (after && !firstWord(rest).empty()) *after += rest + "\n";
            return true;
        }
        take(line);
    }
    return false;
}

// The first two words of a charge line as whole numbers of the int range.
bool readChargeLine(const std::string& line, int* charge, int* multiplicity) {
    long values[2];
    const char* p = line.c_str();
    for (long& value : values) {
        while (isWordGap(*p)) ++p;
        char* after = nullptr;
        errno = 0;
        value = std::strtol(p, &after, 10);
        if (after == p || errno == ERANGE || value < INT_MIN || value > INT_MAX || (*after && !isWordGap(*after)))
            return false;
        p = after;
    }
    *charge = int(values[0]);
    *multiplicity = int(values[1]);
    return true;
}

}  // namespace

bool PropertyMarkerLine(const std::string& line, const char* marker, std::string* rest) {
    const size_t from = line.find_first_not_of(" \t");
    if (from == std::string::npos) return false;
    const size_t length = std::strlen(marker);
    if (strncasecmp(line.c_str() + from, marker, length) != 0) return false;
    const size_t after = from + length;
    if (after < line.size() && !isWordGap(line[after])) return false;
    if (rest) *rest = line.substr(after);
    return true;
}

std::string KeywordsLengthRefusal(const std::string& keywords) {
    if (keywords.size() <= kInputKeywordsMax) return "";
    return "The job's keywords take " + std::to_string(keywords.size()) +
           " characters with single blanks between the words; a job holds at most " +
           std::to_string(kInputKeywordsMax) + ".";
}

std::string InputKeywordLine(const std::string& keywords) {
    return continuedLine(keywords) ? " " + keywords : keywords;
}

bool NextInputLine(const char* text, size_t length, size_t* at, std::string* line) {
    if (!text || *at >= length) return false;
    size_t end = *at;
    while (end < length && text[end] != '\n' && text[end] != '\r') ++end;
    line->assign(text + *at, end - *at);
    if (end < length && text[end++] == '\r' && end < length && text[end] == '\n') ++end;
    *at = end;
    return true;
}

bool ReadPropertyBlock(const char* text, size_t length, size_t* at, std::string* block, std::string* refusal,
                       std::string* after) {
    block->clear();
    std::string line, rest;
    if (!NextInputLine(text, length, at, &line) || !PropertyMarkerLine(line, "BEGINPROPIN", &rest)) return false;
    return readBlockLines(text, length, at, rest, block, refusal, after);
}

bool ReadPropertySection(const char* text, size_t length, std::string* block, std::string* refusal,
                         std::string* after) {
    block->clear();
    refusal->clear();
    bool closed = true;
    size_t at = 0;
    std::string line, rest;
    // Up to its BEGINPROPIN line, where it has one; a file of the block's
    // lines alone is read from its start.
    while (NextInputLine(text, length, &at, &line) && firstWord(line).empty()) {
    }
    if (PropertyMarkerLine(line, "BEGINPROPIN", &rest)) {
        closed = readBlockLines(text, length, &at, rest, block, refusal, after);
        if (!closed) *refusal = kBlockNotClosed;
    } else {
        at = 0;
        readBlockLines(text, length, &at, "", block, refusal, after);
    }
    // Nothing but blank lines may follow.
    while (NextInputLine(text, length, &at, &line)) {
        refuseAfterBlock(line, refusal);
        if (after && !firstWord(line).empty()) *after += line + "\n";
    }
    return closed;
}

std::string UnreadableInput(const char* text, size_t length, const char* section, size_t sectionLength) {
    InputText input;
    if (ReadInputText(text, length, &input) == kTextEnded) return "";  // no input at all: the reader's own code
    if (!input.unreadable.empty()) return input.unreadable;
    std::string block, refusal;
    if (section && !ReadPropertySection(section, sectionLength, &block, &refusal)) return refusal;
    return "";
}

std::string JoinedPropertyInput(const std::string& inputBlock, const std::string& sectionBlock) {
    return inputBlock + sectionBlock;
}

int ReadInputText(const char* text, size_t length, InputText* input) {
    *input = InputText();
    size_t at = 0;
    std::string line;
    // Keyword lines: every one marked as continued, then the first other.
    for (;;) {
        if (!NextInputLine(text, length, &at, &line) || line.find("ENDINPUT") != std::string::npos) return kTextEnded;
        const bool continued = continuedLine(line);
        appendWords(continued ? line.substr(1) : line, &input->keywords, &input->refusal);
        if (!continued) break;
    }
    if (input->refusal.empty()) input->refusal = KeywordsLengthRefusal(input->keywords);
    input->titleAt = at;
    if (!NextInputLine(text, length, &at, &input->title) || input->title.find("ENDINPUT") != std::string::npos)
        return kTextEnded;
    if (!NextInputLine(text, length, &at, &input->chargeLine) ||
        input->chargeLine.find("ENDINPUT") != std::string::npos)
        return kTextEnded;
    input->chargeRead = readChargeLine(input->chargeLine, &input->charge, &input->multiplicity);
    if (!input->chargeRead)
        input->unreadable = "The charge and multiplicity line of the job's input, \u201c" + input->chargeLine +
                            "\u201d, does not begin with two whole numbers.";
    input->structureAt = at;
    // The property block: its lines as written; a line after it that no
    // reader takes is refused by name rather than passed over. The text's
    // end (ENDINPUT) is no line of the block.
    size_t end = length;
    for (size_t from = at, lineAt = at; NextInputLine(text, length, &from, &line); lineAt = from)
        if (line.find("ENDINPUT") != std::string::npos) {
            end = lineAt;
            break;
        }
    for (size_t lineAt = at; NextInputLine(text, end, &at, &line); lineAt = at) {
        if (input->hasPropertyBlock) {
            refuseAfterBlock(line, &input->refusal);
        } else if (PropertyMarkerLine(line, "BEGINPROPIN", nullptr)) {
            input->hasPropertyBlock = true;
            input->blockAt = at = lineAt;
            input->propertyBlockEnded =
                ReadPropertyBlock(text, end, &at, &input->propertyBlock, &input->refusal, &input->blockEndRest);
            input->blockEnd = at;
            if (!input->propertyBlockEnded && input->unreadable.empty()) input->unreadable = kBlockNotClosed;
        }
    }
    if (!input->unreadable.empty()) input->refusal = input->unreadable;
    return 0;
}
