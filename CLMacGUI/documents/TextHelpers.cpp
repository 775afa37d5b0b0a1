// Token, title and quoting helpers for keyword texts.
#include "CLMacGUI/documents/TextHelpers.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// Cuts words, quoted strings and titles out of keyword text, escapes and unquotes strings, and
// evens out line ends. The token parsers share one pattern: clear the output, gather the token in
// a string, copy what fits and move the caller's cursor. The ND forms work on a copy of the
// pointer, so their caller's position stays put. Letter tests cover ASCII alone, which leaves the
// bytes of UTF-8 characters untouched.
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The result is terminated even when cut: size 4 and "abcdef" give "abc". A null buffer or size 0
// is a no-op, so a caller may skip a token without storing it.
void CopyOut(const std::string& s, char* out, size_t outSize) {
    if (!out || outSize == 0) return;
    size_t n = std::min(s.size(), outSize - 1);
    memcpy(out, s.data(), n);
    out[n] = '\0';
}

}  // namespace

// The cursor moves just when a token is found. On kTokenNone the output is empty and the caller
// must step on by itself.
int parseString(const char** cursor, char* out, size_t outSize) {
    CopyOut("", out, outSize);
    if (!cursor || !*cursor) return kTokenNone;
    const char* p = *cursor;
    std::string token;
    if (IsLetter(*p)) {
        while (IsLetter(*p) || IsDigit(*p) || *p == '_') token += *p++;
        CopyOut(token, out, outSize);
        *cursor = p;
        return kTokenWord;
    }
    if (*p != '"') return kTokenNone;
    for (++p; *p; ++p) {
        // The backslash is dropped and the next character taken as it is, so an escaped quote does
        // not end the string.
        if (*p == '\\' && (p[1] == '"' || p[1] == '\\')) {
            token += *++p;
        } else if (*p == '"') {
            CopyOut(token, out, outSize);
            *cursor = p + 1;
            return kTokenQuoted;
        } else {
            token += *p;
        }
    }
    return kTokenNone;  // the text ended inside the quotes
}

int NDParseString(const char* text, char* out, size_t outSize) { return parseString(&text, out, outSize); }

int parseTitle(const char** cursor, char* out, size_t outSize) {
    CopyOut("", out, outSize);
    if (!cursor || !*cursor) return 2;
    const char* p = *cursor;
    std::string title;
    while (*p && *p != '=') {
        if (*p == '\\' && p[1] == '"') {
            title += '"';
            p += 2;
        } else if (*p == '"') {
            // A quote before any title text ends the parse with an empty title; a later one
            // becomes "_", so ab"c=1 gives ab_c.
            if (title.empty()) break;
            title += '_';
            ++p;
        } else {
            title += *p++;
        }
    }
    while (!title.empty() && (title.back() == ' ' || title.back() == '\t' || title.back() == '\n' ||
                              title.back() == '\r')) {
        title.pop_back();
        // Each trimmed character came from one source byte, so stepping back in parallel puts the
        // cursor right after the last one kept.
        --p;
    }
    CopyOut(title, out, outSize);
    *cursor = p;
    return 2;
}

int NDParseTitle(const char* text, char* out, size_t outSize) { return parseTitle(&text, out, outSize); }

void MakeEscapedQuotedString(const char* text, char* out, size_t outSize) {
    std::string escaped;
    for (const char* p = text ? text : ""; *p; ++p) {
        // A pair that already forms an escape is copied unchanged, so a\"b stays a\"b, while the
        // lone backslash in a\b is doubled.
        if (*p == '\\' && (p[1] == '\\' || p[1] == '"')) {
            escaped += *p;
            escaped += *++p;
        } else if (*p == '\\') {
            escaped += "\\\\";
        } else if (*p == '"') {
            escaped += "\\\"";
        } else {
            escaped += *p;
        }
    }
    CopyOut(escaped, out, outSize);
}

int quotedLine(char* line) {
    if (!line) return 0;
    size_t length = strlen(line);
    // An empty line or one above 1024 bytes is refused. The line is left unchanged whenever 0 is
    // returned.
    if (length < 1 || length > 1024) return 0;
    size_t first = 0;
    while (first < length && (line[first] == ' ' || line[first] == '\t')) ++first;
    size_t last = length;
    while (last > 0 && (line[last - 1] == ' ' || line[last - 1] == '\t' || line[last - 1] == '\n' ||
                        line[last - 1] == '\r'))
        --last;
    if (first >= length || line[first] != '"' || last == 0 || last - 1 <= first || line[last - 1] != '"')
        return 0;
    // For two blanks, "ab" in quotes and a newline, first is 2 and last is 6, so n is 5 - 3 = 2.
    size_t n = last - 1 - (first + 1);
    memmove(line, line + first + 1, n);
    line[n] = '\0';
    return 1;
}

void upcase(char* text) {
    for (char* p = text; p && *p; ++p)
        if (*p >= 'a' && *p <= 'z') *p = char(*p - 'a' + 'A');
}

void downcase(char* text) {
    for (char* p = text; p && *p; ++p)
        if (*p >= 'A' && *p <= 'Z') *p = char(*p - 'A' + 'a');
}

void TrimSpaces(char* text) {
    if (!text) return;
    size_t n = strlen(text);
    while (n > 0) {
        // Unsigned, because as negative values the bytes of UTF-8 characters would count as
        // control characters and be cut.
        unsigned char c = static_cast<unsigned char>(text[n - 1]);
        if (c > 32 && c != 127) break;
        --n;
    }
    text[n] = '\0';
}

char* TermNextSpace(char* text) {
    if (!text) return nullptr;
    char* blank = strchr(text, ' ');
    if (!blank) return text + strlen(text);
    *blank = '\0';
    // Points at the NUL just written, or at the end of the text when there was no blank.
    return blank;
}

// ------------------------------------------------------------ line ends

size_t ToLFLineEnds(char* bytes, size_t size) {
    // out never passes in, since a line end shrinks or keeps its size, so the bytes can be
    // rewritten in place.
    size_t out = 0;
    for (size_t in = 0; in < size; ++in) {
        if (bytes[in] == '\r') {
            bytes[out++] = '\n';
            if (in + 1 < size && bytes[in + 1] == '\n') ++in;
        } else {
            bytes[out++] = bytes[in];
        }
    }
    return out;
}

bool ReadDocumentLine(FILE* file, std::string* line) {
    line->clear();
    int c;
    while ((c = getc(file)) != EOF) {
        if (c == '\r') {
            const int next = getc(file);
            // One character must be read ahead to recognise CR LF; anything else belongs to the
            // next line and goes back.
            if (next != '\n' && next != EOF) ungetc(next, file);
            c = '\n';
        }
        line->push_back(char(c));
        if (c == '\n') break;
    }
    return !line->empty();
}
