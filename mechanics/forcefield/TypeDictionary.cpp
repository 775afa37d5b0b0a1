// Type dictionaries and template lines of the AMBER and CHARMM files.
#include "mechanics/forcefield/TypeDictionary.h"

#include "geometry/ElementSymbols.h"
#include "kx/KXOutput.h"
#include "mechanics/forcefield/AtomTyping.h"
#include "mechanics/forcefield/MmffParamFile.h"
#include "mechanics/forcefield/MmffTypeRules.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

// The four leading fields and up to 18 class tokens are kept; tokens beyond that are still checked
// for length but then dropped.
constexpr int kMaxTemplateTokens = 4 + 18;

// Table of a name and the part of the name it stores.
int tableOf(const char* name, const char** rest) {
    // Only the first letter ignores case: "CT" and "cT" both give table 1 with the rest "T", while
    // "ct" leaves "t" and is a different name. "Zn" matches no letter and stays whole in table 4.
    const char first = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    const char* letters = "HCON";
    for (int t = 0; t < 4; ++t) {
        if (name[0] != '\0' && first == letters[t]) {
            *rest = name + 1;
            return t;
        }
    }
    *rest = name;
    return 4;
}

// The limit of eight is needed because a full slot has no terminator; names whose rests differ
// only after that count as equal.
bool sameRest(const char* stored, const char* rest) { return std::strncmp(stored, rest, 8) == 0; }

void storeName(char* slot, const char* text) {
    std::memset(slot, 0, 8);
    std::strncpy(slot, text, 8);
}

// A whole decimal integer (sign allowed) within int range.
bool wholeInt(const char* text, long* value) {
    if (text[0] == '\0') return false;
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it, so a leftover error would make a good
    // number fail below.
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno != 0 || v < INT_MIN || v > INT_MAX) return false;
    *value = v;
    return true;
}

}  // namespace

void initTypeDict(TypeDict* dict) {
    std::memset(dict, 0, sizeof *dict);
    // Type 0 marks the end of a table, so numbering has to start at 1.
    dict->nextFree = 1;
}

int convTypeName2Num(const char* name, const TypeDict* dict) {
    if (dict == nullptr || name == nullptr) return -999;
    const char* rest = nullptr;
    const int t = tableOf(name, &rest);
    // Entries are filled from the front without gaps, so the first zero type ends the search.
    for (int e = 0; e < kTypeDictEntries && dict->tables[t][e].type != 0; ++e)
        if (sameRest(dict->tables[t][e].rest, rest)) return dict->tables[t][e].type;
    return -999;
}

void getTypeStr(char* buffer, int type, const TypeDict* dict) {
    const char letters[kTypeDictTables] = {'H', 'C', 'O', 'N', '\0'};
    if (dict != nullptr && type != 0) {
        for (int t = 0; t < kTypeDictTables; ++t) {
            for (int e = 0; e < kTypeDictEntries && dict->tables[t][e].type != 0; ++e) {
                if (dict->tables[t][e].type != type) continue;
                // A stored rest of eight characters has no terminator, so it is copied into nine
                // zeroed bytes before printing.
                char rest[9] = {};
                std::memcpy(rest, dict->tables[t][e].rest, 8);
                if (letters[t] != '\0') std::snprintf(buffer, 12, "%c%.8s", letters[t], rest);
                else std::snprintf(buffer, 12, "%.8s", rest);
                return;
            }
        }
    }
    std::snprintf(buffer, 12, "%d", type);
}

// One walk through the name's table both checks and inserts: it stops at the entry that already
// has this number, which must then hold the same name, or at the first free entry, which it fills.
// Only this one table is checked for the number.
int addTypeSymbol(const char* name, int type, TypeDict* dict) {
    if (type < 1 || type > kTypeDictMaxType) {
        KX_printf("   Type number %d of '%.11s' is out of range\n", type, name);
        return -1;
    }
    const char* rest = nullptr;
    const int t = tableOf(name, &rest);
    const char letter = t < 4 ? "HCON"[t] : '\0';
    for (int e = 0; e < kTypeDictEntries; ++e) {
        TypeDictEntry& entry = dict->tables[t][e];
        if (entry.type == 0) {
            storeName(entry.rest, rest);
            entry.type = type;
            // A filled name slot is also what marks the number as taken for nextFreeTypeNumber.
            storeName(dict->names[type], name);
            return type;
        }
        if (entry.type != type) continue;
        if (sameRest(entry.rest, rest)) return type;
        char stored[9] = {};
        std::memcpy(stored, entry.rest, 8);
        if (letter != '\0') KX_printf("   Atom type '%c%s' and '%s' have some type # (%d)\n", letter, stored, name, type);
        else KX_printf("   Atom type '%s' and '%s' have some type # (%d)\n", stored, name, type);
        return -1;
    }
    KX_printf("   Too many atom types allready found in\n");
    KX_printf("   parameter file at '%s' (%d)\n", name, type);
    return -1;
}

// Skips numbers that template lines have claimed explicitly: with 1 and 2 named and nextFree at 1,
// the name gets 3 and nextFree becomes 4. The highest number handed out is kTypeDictMaxType - 1,
// the same limit readTemplate sets.
int nextFreeTypeNumber(const char* name, TypeDict* dict) {
    int t = dict->nextFree > 0 ? dict->nextFree : 1;
    while (t < kTypeDictMaxType && dict->names[t][0] != '\0') ++t;
    if (t >= kTypeDictMaxType) {
        KX_printf("   Maximimum number of types allready found in\n");
        KX_printf("   parameter file at '%s' (%d)\n", name, t);
        return -1;
    }
    dict->nextFree = t + 1;
    return addTypeSymbol(name, t, dict);
}

// The order of the tests decides what a token means. A dictionary name hides an element of the
// same spelling, so "C" gives minus its type number once a type "C" is entered, and carbon's
// atomic number before that. "0" is not accepted as an integer code and normally ends as 0.
int getPatNum(const char* token, const TypeDict* dict) {
    if (token == nullptr || token[0] == '\0') return 0;
    long value = 0;
    if (wholeInt(token, &value) && value != 0) return static_cast<int>(value);
    if (dict != nullptr) {
        const int type = convTypeName2Num(token, dict);
        if (type > 0) return -type;
    }
    const int z = atomName2Num(token);
    if (z > 0) return z;
    if (strcasecmp(token, "NONH") == 0) return kCodeNotHydrogen;
    if (strcasecmp(token, "METAL") == 0) return kCodeMetal;
    if (strcasecmp(token, "LIGAND") == 0) return -1001;
    if (strcasecmp(token, "MMFFA") == 0) return kCodeMmffAtom;
    return 0;
}

// Works in stages: split the line, take geometry tokens off the end, settle the type number
// (entering a new name if needed), then turn the rest into codes for fillTemplateClasses. Entries
// made in dict stay there even if a later stage fails.
int readTemplate(const char* line, TypeTemplate* out, TypeDict* dict) {
    // Tokens, split at blanks and commas, up to a newline or a '#' token.
    char tokens[kMaxTemplateTokens][kTemplateTokenMax + 1];
    int count = 0;
    const char* p = line;
    for (;;) {
        while (*p == ' ' || *p == '\t' || *p == ',' || *p == '\r') ++p;
        // A '#' starts a comment only where a token would begin; inside a token it is an ordinary
        // character.
        if (*p == '\0' || *p == '\n' || *p == '#') break;
        const char* start = p;
        while (*p != '\0' && *p != '\n' && *p != ' ' && *p != '\t' && *p != ',' && *p != '\r') ++p;
        const size_t length = static_cast<size_t>(p - start);
        if (length > static_cast<size_t>(kTemplateTokenMax)) {
            KX_printf("Bad token '%.*s' in parameter file\n>> %s\n", static_cast<int>(length < 40 ? length : 40), start,
                      line);
            return 6;
        }
        if (count < kMaxTemplateTokens) {
            std::memcpy(tokens[count], start, length);
            tokens[count][length] = '\0';
            ++count;
        }
    }
    if (count == 0) return 0;
    if (count < 4) {
        KX_printf("cannot parse template in template\n>> %s\n", line);
        return 6;
    }
    // Clearing waits until the line is known to hold a template, since appendTemplateLine
    // recognises a comment line by its untouched, empty name.
    std::memset(out, 0, sizeof *out);
    // Geometry tokens "xN" at the end; the first of them on the line wins.
    while (count > 4 && tokens[count - 1][0] == 'x') {
        out->pattern.geometry = static_cast<int32_t>(std::atoi(tokens[count - 1] + 1));
        --count;
    }
    std::memcpy(out->name, tokens[0], std::min(std::strlen(tokens[0]), sizeof out->name));

    const char* typeField = tokens[1];
    // The minus sign is a priority mark and not part of the number: "-12" gives type 12 with
    // priority -1, and "-CT" looks up "CT".
    if (typeField[0] == '-') {
        ++typeField;
        out->priority = -1;
    }
    long type = 0;
    if (std::isdigit(static_cast<unsigned char>(typeField[0]))) {
        // A field such as "12a" is no whole number; the huge value sends it into the error branch
        // below.
        if (!wholeInt(typeField, &type)) type = LONG_MAX;
        if (type > kTypeDictMaxType - 1) {
            KX_printf("Type number '%ld' is too large. Max is %d\n>>%s\n", type, kTypeDictMaxType, line);
            return 6;
        }
        // A number that already has a name is left alone, so several template lines can share one
        // type and the first name stays.
        if (dict != nullptr && type > 0 && dict->names[type][0] == '\0' && addTypeSymbol(tokens[0], static_cast<int>(type), dict) < 0)
            return 6;
    } else {
        // A positive code here is an element or a signed integer, which cannot name a type.
        // Because elements are tried before a new name is made, an element symbol works as a type
        // field only once the dictionary holds it.
        const int code = getPatNum(typeField, dict);
        if (code > 0) {
            KX_printf("Expected type a type name in template, but found '%s'\n>>  %s\n", typeField, line);
            return 6;
        }
        if (code < 0) {
            type = -code;
        } else {
            if (dict == nullptr) {
                KX_printf("cannot parse template in template\n>> %s\n", line);
                return 6;
            }
            // The new number is entered under the line's first token, not under the text of the
            // type field.
            type = nextFreeTypeNumber(tokens[0], dict);
            if (type < 0) return 6;
        }
        if (type > kTypeDictMaxType - 1) {
            KX_printf("Type number '%ld' is too large. Max is %d\n>>%s\n", type, kTypeDictMaxType, line);
            return 6;
        }
    }
    out->type = static_cast<int32_t>(type);
    out->pattern.element = getPatNum(tokens[2], dict);
    long total = 0;
    out->pattern.total = wholeInt(tokens[3], &total) ? static_cast<int32_t>(total) : 0;

    // Classes: a count, then up to that many codes (0 ends a list early).
    long numbers[kMaxTemplateTokens];
    // Without dictionary names, the tokens "1 H 2 C C" become 1, 1, 2, 6, 6. Each value uses up
    // one token, so the array cannot overflow.
    int used = 0;
    int next = 4;
    for (int c = 0; c < 6 && next < count; ++c) {
        long n = 0;
        if (!wholeInt(tokens[next], &n)) n = 0;
        ++next;
        numbers[used++] = n;
        // The size of a negative count says how many codes follow, while its sign is passed on in
        // numbers.
        for (long k = 0; k < std::labs(n) && next < count; ++k) {
            const int code = getPatNum(tokens[next++], dict);
            numbers[used++] = code;
            if (code == 0) break;
        }
    }
    if (!fillTemplateClasses(out, numbers, used)) {
        KX_printf("  Type may not have quad-bonds && ligand bonds\n>> %s\n", line);
        return 6;
    }
    return 0;
}

void endTemplateTable(TypeTemplate* table, int row) {
    std::memset(&table[row], 0, sizeof table[row]);
    table[row].pattern.element = kMarkerTableEnd;
}

int appendTemplateLine(const char* line, TypeDict* dict, TypeTemplate* table, int* rows, int capacity,
                       const char* tooManyFormat) {
    // One row is held back for the end marker, so a table of capacity 100 takes 99 rules.
    if (*rows >= capacity - 1) {
        KX_printf(tooManyFormat, capacity);
        KX_printf(">> %s\n", line);
        return 6;
    }
    // Parsing into a local row keeps a failed line from disturbing the table or its end marker.
    TypeTemplate row{};
    const int status = readTemplate(line, &row, dict);
    if (status != 0) return status;
    if (row.name[0] == '\0') return 0;   // a line of only a comment
    table[*rows] = row;
    ++*rows;
    endTemplateTable(table, *rows);
    return 0;
}

const char* firstWordOf(const char* line, char* word, int maxLength) {
    while (*line == ' ' || *line == '\t') ++line;
    int n = 0;
    while (*line != '\0' && *line != ' ' && *line != '\t' && *line != '\n' && *line != '\r') {
        // An overlong word is cut but still skipped to its end, so the returned text never starts
        // in the middle of a word.
        if (n < maxLength) word[n++] = *line;
        ++line;
    }
    word[n] = '\0';
    return line;
}
