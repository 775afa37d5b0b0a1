// The input text's head and property block; see InputText.h.
#include "CLMacGUI/model/InputText.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr int kTextEnded = 404;

bool startsWithNoCase(const std::string& line, const char* key) {
    return strncasecmp(line.c_str(), key, std::strlen(key)) == 0;
}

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

}  // namespace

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
    if (input->refusal.empty() && input->keywords.size() > kInputKeywordsMax)
        input->refusal = "The job's keywords take " + std::to_string(input->keywords.size()) +
                         " characters with single blanks between the words; a job holds at most " +
                         std::to_string(kInputKeywordsMax) + ".";
    input->titleAt = at;
    if (!NextInputLine(text, length, &at, &input->title) || input->title.find("ENDINPUT") != std::string::npos)
        return kTextEnded;
    if (!NextInputLine(text, length, &at, &input->chargeLine) ||
        input->chargeLine.find("ENDINPUT") != std::string::npos)
        return kTextEnded;
    input->structureAt = at;
    // The property block: its lines as written; a line after it that no
    // reader takes is refused by name rather than passed over.
    enum { kBefore, kInBlock, kAfter } place = kBefore;
    std::string blockWords;
    while (NextInputLine(text, length, &at, &line) && line.find("ENDINPUT") == std::string::npos) {
        if (place != kInBlock && startsWithNoCase(line, "BEGINPROPIN")) {
            place = kInBlock;
            input->hasPropertyBlock = true;
            input->propertyBlockEnded = false;
        } else if (place == kInBlock && startsWithNoCase(line, "ENDPROPIN")) {
            place = kAfter;
            input->propertyBlockEnded = true;
        } else if (place == kInBlock) {
            input->propertyBlock += line + "\n";
            appendWords(line, &blockWords, &input->refusal);
        } else if (place == kAfter && !firstWord(line).empty() && input->refusal.empty()) {
            input->refusal = "\u201c" + firstWord(line) +
                             "\u201d stands after ENDPROPIN, where no step of a job reads it: a job's words stand "
                             "on its keyword lines or in its property block.";
        }
    }
    return 0;
}
