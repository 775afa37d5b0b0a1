// Option words and the property and graphics keyword tables.
#include "CLMacGUI/jobs/Keywords.h"

#include "kx/KXTokens.h"

#include <cctype>
#include <cstring>
#include <strings.h>

namespace {

// Finds and cuts option words in a keywords line, and tells whether a single word belongs to the
// property or the graphics vocabulary. The option search walks a whole line, matching case exactly
// and taking blanks as borders. The vocabulary tests first copy one word, ended by white space,
// '=' or this length limit, then scan a table up to its empty row. Nothing is kept between calls.
constexpr int kVocabularyWordMax = 31;

// Rows of 20 bytes; a row may be a tokcmp pattern; the empty row ends it.
const char propKeywordTable[78][20] = {
    "PRINTMO", "POSTHF", "NBO", "MULPOP", "POP", "DEORTHOG", "DIPOLE", "PRINTMODE", "BONDORDER",
    "ELCHARGE", "TEMPERATURE", "PRESSURE", "APPROXFREQ", "PRINTNBO", "FSCALE", "QSAR", "MOMENTS",
    "ELP", "SOLVENT", "WT", "BTABLE", "NEAREST", "SOLVRAD", "PRINTS", "ORBE", "VPTS", "AARCS",
    "APTS", "PRINTFREQ", "TIDYSYM", "SVD", "SHELL", "WITHIN", "SVDTHRESH", "NOQSAR", "NODIPOLE",
    "NOMULPOP", "NOPOP", "NOFREQ", "THERMO", "LOGP", "PRINTIR", "AVGMASS", "PROPPRINT",
    "PROPPRINTLEV", "PRINTCOORDS", "FREQSCALE", "MAXVOLSIZE", "CHELPXTRA", "CHELPEXTRA",
    "PRUNEARCHIVE", "PROPRERUN", "CHELPPOINTS", "CHELPWEIGHTS", "DROPVIBS", "NOELCHARGE",
    "NONATCHARGE", "NOMULCHARGE", "CHELPPRINT", "TESTPROPS", "PARCFORMAT", "DEFUNITS",
    "CHELPDENSITY", "REPRUNECONFS", "USEBADWAVEFN", "CLAMPTHERMO", "PRINTOVERLAP", "PRINTVIB*",
    "MAXPROPW*", "NOAREAVOL*", "GXTHERMO", "CHELPGRID", "CHELPXTND", "PRINTEIG", "PRINTXCSF",
    "NOSOLVENT", "NOCTSOLVENT", ""};

const char graphKeywordTable[9][20] = {"GRAPHPRINT", "GRAPHPRINTLEV", "SOLVENT_RADIUS", "DUMPVOLUME",
                                       "NEW_MC",     "GRAPHRERUN",    "PRUNEBYVDW",     "ISA_SCALE",
                                       ""};

bool isWhite(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Skips leading white space and copies the word (up to white space, '=' or
// 31 characters) into out; returns where the word began.
const char* takeWord(const char* text, char (&out)[kVocabularyWordMax + 1]) {
    while (isWhite(*text)) ++text;
    int n = 0;
    while (n < kVocabularyWordMax && text[n] && !isWhite(text[n]) && text[n] != '=') {
        out[n] = text[n];
        ++n;
    }
    out[n] = '\0';
    return text;
}

// Where the next whole-word occurrence of keyword starts in line, or null.
char* findWhole(const char* line, const char* keyword, size_t from) {
    size_t length = std::strlen(keyword);
    // strstr matches an empty keyword at every position, so it is refused first.
    if (length == 0) return nullptr;
    // A hit inside a longer word is passed over: for POP in "NOPOP POP=FULL" the hit at 2 fails
    // because 'O' stands before it, and the one at 6 is returned.
    for (const char* p = std::strstr(line + from, keyword); p; p = std::strstr(p + 1, keyword)) {
        bool starts = p == line || p[-1] == ' ';
        char after = p[length];
        if (starts && (after == '\0' || after == ' ' || after == '=')) return const_cast<char*>(p);
    }
    return nullptr;
}

}  // namespace

int FindOptionKeyword(const char* line, const char* keyword) {
    if (!line || !keyword) return 0;
    return findWhole(line, keyword, 0) != nullptr;
}

int FindOptionKeyword(char* line, const char* keyword, int remove) {
    if (!line || !keyword) return 0;
    if (!remove) return FindOptionKeyword(static_cast<const char*>(line), keyword);
    int cut = 0;
    size_t from = 0;
    // Cutting POP from "OPT POP=FULL FREQ": p is at 4, q runs to the blank at 12 and past it to
    // 13, and moving the tail down leaves "OPT FREQ".
    while (char* p = findWhole(line, keyword, from)) {
        char* q = p + std::strlen(keyword);
        if (*q == '=')
            while (*q && *q != ' ') ++q;
        if (*q == ' ') ++q;
        std::memmove(p, q, std::strlen(q) + 1);
        // Resuming at the cut, not after it, catches a repeat that has just moved into this place.
        from = size_t(p - line);
        cut = 1;
    }
    return cut;
}

int IsProp(const char* word) {
    if (!word) return 0;
    char w[kVocabularyWordMax + 1];
    const char* start = takeWord(word, w);
    if (!w[0]) return 0;
    if (strncasecmp(start, "PROP:", 5) == 0) return 1;
    for (int i = 0; propKeywordTable[i][0]; ++i)
        if (tokcmp(propKeywordTable[i], w)) return 1;
    return 0;
}

const char* ListProp(int index) {
    // The bound counts all 78 rows, so index 77 gives an empty string, not null.
    if (index < 0 || index >= int(sizeof propKeywordTable / sizeof propKeywordTable[0])) return nullptr;
    return propKeywordTable[index];
}

int IsWordGraph(const char* word) {
    if (!word) return 0;
    char w[kVocabularyWordMax + 1];
    const char* start = takeWord(word, w);
    if (!w[0]) return 0;
    // start[5] is tested before start[6] so that a text ending right after GRAPH is not read past
    // its terminator. Both "GRAPH:" and "GRAPHS:" pass.
    if (strncasecmp(start, "GRAPH", 5) == 0 && (start[5] == ':' || (start[5] && start[6] == ':'))) return 1;
    for (int i = 0; graphKeywordTable[i][0]; ++i)
        if (strcasecmp(graphKeywordTable[i], w) == 0) return 1;
    return 0;
}
