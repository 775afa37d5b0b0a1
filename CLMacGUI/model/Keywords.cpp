// Option words and the property and graphics keyword tables.
#include "CLMacGUI/model/Keywords.h"

#include "mechanics/driver/MmOptions.h"

#include "kx/KXTokens.h"

#include <cctype>
#include <cstring>
#include <strings.h>

#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

// takeWord cuts longer words at this length and its callers' buffers add one byte for the
// terminator. Table rows hold at most 19 characters, so a cut word can't equal a plain row.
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

// Laid out like propKeywordTable, with an empty row as the end mark, but IsWordGraph compares with
// strcasecmp, so a '*' in a row here would be an ordinary character and not a pattern.
const char graphKeywordTable[9][20] = {"GRAPHPRINT", "GRAPHPRINTLEV", "SOLVENT_RADIUS", "DUMPVOLUME",
                                       "NEW_MC",     "GRAPHRERUN",    "PRUNEBYVDW",     "ISA_SCALE",
                                       ""};

// The cast matters: isspace is undefined for negative values, which a plain char above 127 can
// have.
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
    // The returned pointer is into the caller's text, not the cut copy, so IsProp and IsWordGraph
    // can test a tag such as "PROP:" on the word as written.
    return text;
}

// Where the next whole-word occurrence of keyword starts in line, or null.
char* findWhole(const char* line, const char* keyword, size_t from) {
    size_t length = std::strlen(keyword);
    // An empty keyword would match at each position, the terminator included, and the search from
    // p + 1 would then run past the end of the line.
    if (length == 0) return nullptr;
    // A hit inside another word is passed over and the search goes on one character later. For
    // FREQ in "NOFREQ FREQ=1" the hit at offset 2 fails because 'O' precedes it, and the one at
    // offset 7 is returned.
    for (const char* p = std::strstr(line + from, keyword); p; p = std::strstr(p + 1, keyword)) {
        bool starts = p == line || p[-1] == ' ';
        char after = p[length];
        // The comparison is case-sensitive, and only a blank or the line's start counts as the
        // boundary before a word. The cast lets the removing overload of FindOptionKeyword edit
        // its own writable buffer through this pointer.
        if (starts && (after == '\0' || after == ' ' || after == '=')) return const_cast<char*>(p);
    }
    return nullptr;
}

}  // namespace

int FindOptionKeyword(const char* line, const char* keyword) {
    if (!line || !keyword) return 0;
    return findWhole(line, keyword, 0) != nullptr;
}

// With remove set, cuts out each whole-word occurrence together with its "=value", editing the
// line in place, and returns 1 if at least one was cut. Without it the line is left alone and this
// is the plain test.
int FindOptionKeyword(char* line, const char* keyword, int remove) {
    if (!line || !keyword) return 0;
    if (!remove) return FindOptionKeyword(static_cast<const char*>(line), keyword);
    int cut = 0;
    size_t from = 0;
    while (char* p = findWhole(line, keyword, from)) {
        // Removing MAXCYCLE from "OPT MAXCYCLE=50 FREQ": p is at 4, q runs over "=50" to the blank
        // at 15 and then steps past it, so the tail "FREQ" moves to 4 and gives "OPT FREQ". Taking
        // only the following blank keeps the one before, which still separates the neighbours.
        char* q = p + std::strlen(keyword);
        if (*q == '=')
            while (*q && *q != ' ') ++q;
        if (*q == ' ') ++q;
        // Source and destination overlap, hence memmove; the extra byte carries the terminator
        // along.
        std::memmove(p, q, std::strlen(q) + 1);
        // The next word now begins where the removed one stood, so the search resumes there and
        // not after it; otherwise a repeated keyword directly behind would be missed.
        from = size_t(p - line);
        cut = 1;
    }
    return cut;
}

int IsProp(const char* word) {
    if (!word) return 0;
    char w[kVocabularyWordMax + 1];
    const char* start = takeWord(word, w);
    // Empty for blank text and for a word that begins with '='; neither may reach the table.
    if (!w[0]) return 0;
    // A tagged word is accepted on its tag alone, without a look at the table. Untagged words are
    // looked up without their value, so TEMPERATURE=350 is judged as TEMPERATURE.
    if (strncasecmp(start, "PROP:", 5) == 0) return 1;
    for (int i = 0; propKeywordTable[i][0]; ++i)
        if (tokcmp(propKeywordTable[i], w)) return 1;
    return 0;
}

const char* ListProp(int index) {
    // The bound counts the closing empty row too: index 76 is the last word, 77 gives "" and 78
    // gives null, so a caller may stop at either.
    if (index < 0 || index >= int(sizeof propKeywordTable / sizeof propKeywordTable[0])) return nullptr;
    return propKeywordTable[index];
}

int IsWordGraph(const char* word) {
    if (!word) return 0;
    char w[kVocabularyWordMax + 1];
    const char* start = takeWord(word, w);
    if (!w[0]) return 0;
    // Accepts "GRAPH:" and also "GRAPH" with one more character before the colon. start[5] is
    // tested before start[6] is read so that a word ending after GRAPH is not read past its
    // terminator.
    if (strncasecmp(start, "GRAPH", 5) == 0 && (start[5] == ':' || (start[5] && start[6] == ':'))) return 1;
    for (int i = 0; graphKeywordTable[i][0]; ++i)
        if (strcasecmp(graphKeywordTable[i], w) == 0) return 1;
    return 0;
}

namespace {

constexpr int kMethodWordMax = 45;
// Limits a task word, and in IsPrestep the name, '=' and value taken together.
constexpr int kTaskWordMax = 47;

struct MethodList {
    // What IsMethod3 returns. IsDensityBad and IsNMRAvailable branch on these numbers, so
    // renumbering a row changes their answers; two rows may share a code and differ only in
    // theory.
    int code;
    const char* theory;
    const char* words;  // every word between blanks
};

// Searched from top to bottom, the first hit winning. The blanks at both ends of a list are
// needed, because findMethod looks for a word with a blank on each side.
const MethodList methodLists[] = {
    {1, "Molecular Mechanics",
     " MMFF MMFF94 MMFF94S MMFF94AQ SYBYL MM2 MM3 CHARMM MMFFUB MMFF94UB MMFF94SUB MM4 AMBER AMBER98 AMBER99 "},
    {2, "Semi-Empirical", " AM1 AM1D PM3 PM3D MNDO MNDOD RM1 "},
    {3, "Hartree-Fock", " HF "},
    {4, "Density-Functional", " LOCAL SVWN BP BLYP B3LYP EDF1 EDF2 PW91 "},
    {5, "Moller Plesset", " MP2 LMP2 LOCALMP2 RIMP2 RI-MP2 "},
    {6, "Advanced Correlated", " MP3 MP4 MP4SDQ CCD VOD VQCCD QCISD CCSD OD QCCD "},
    {7, "Advanced Correlated", " CCD(2) CCSD(T) CCSD(2) QCISD(T) OD(T) OD(2) VOD(2) VQCCD(2) QCCD(2) "},
    {8, "Thermochemical Recipes", " G1 G2 G3 G3(MP2) G3X G3SX G3X(MP2) G3SX(MP2) G3X(MP3) G3SX(MP3) T0 T1 T2 "},
    {51, "Config. Interaction", " CIS CIS(D) RCIS XCIS RXCIS RPA RRPA "},
    {51, "Perturbative DFT", " PBP P-BP86 "},
};

const char* const mechanicsPatterns[] = {"AMBER*", "MMFF*", "MM4*", "MECH"};

// A null destination is skipped, which lets callers that want only a code pass null for the texts;
// longer text is cut to size and still terminated.
void setText(char* out, int size, const char* text) {
    if (out) snprintf(out, size_t(size), "%s", text);
}

// Leading white space skipped, then a one-character prefix and ':' when
// skipPrefix is set.
const char* wordStart(const char* word, bool skipPrefix) {
    while (isWhite(*word)) ++word;
    // Any single character before the colon is dropped, and only once. A longer tag such as "BE:"
    // stays, since its second character is not a colon.
    if (skipPrefix && word[0] && word[1] == ':') word += 2;
    return word;
}

// Copies the word up to white space, '=' (when stopAtEquals) or max
// characters, upper-cased.
std::string upperWord(const char* p, int max, bool stopAtEquals) {
    std::string w;
    // One character is added for each one read, so the result's length is also the distance
    // covered in the source; IsMethod3 and IsPrestep rely on that.
    while (int(w.size()) < max && *p && !isWhite(*p) && !(stopAtEquals && *p == '='))
        w += char(std::toupper(static_cast<unsigned char>(*p++)));
    return w;
}

// Class of an upper-case word in the lists; raw is the word as written.
const MethodList* findMethod(const std::string& upper, const std::string& raw) {
    // The surrounding blanks make this a whole-word search: " MP2 " is found in the Moller Plesset
    // list but not inside "LMP2" or "RIMP2".
    std::string pattern = " " + upper + " ";
    for (const MethodList& list : methodLists) {
        if (std::strstr(list.words, pattern.c_str())) return &list;
        // The patterns and the mechanics engine's own names are tried while the first row is being
        // examined, so they take precedence over the lists below it.
        if (list.code == 1) {
            for (const char* p : mechanicsPatterns)
                if (tokcmp(p, raw.c_str())) return &list;
            // Every word the mechanics engine takes for a force field
            // (MERCK, SBYLX, XONLY) is a level word of its own.
            if (raw.find('=') == std::string::npos && mmKeywordForceField(upper.c_str())) return &list;
        }
    }
    return nullptr;
}

bool inList(const std::string& word, std::initializer_list<const char*> words) {
    for (const char* w : words)
        if (word == w) return true;
    return false;
}

}  // namespace

int IsMethod3(const char* word, char* theoryOut, char* prefixOut, char* suffixOut) {
    // The texts are cleared before the first return, so a word that is refused leaves them empty
    // and not with an earlier result.
    setText(theoryOut, kTheoryNameSize, "");
    setText(prefixOut, kMethodPrefixSize, "");
    setText(suffixOut, kMethodSuffixSize, "");
    if (!word) return 0;
    const char* p = wordStart(word, true);
    std::string upper = upperWord(p, kMethodWordMax, true);
    if (upper.empty()) return 0;
    std::string raw(p, upper.size());
    const MethodList* hit = findMethod(upper, raw);
    // The whole word is looked up first because listed names may begin with R or hold parentheses
    // themselves: RM1, RIMP2 and CCSD(T) must not be taken apart.
    if (!hit) {
        // Once more without the spin prefix and the parenthesised part.
        std::string prefix;
        // RO is tested before R, or ROB3LYP would be cut to OB3LYP and not found. UB3LYP gives
        // prefix "U" and core "B3LYP", hence code 4.
        if (upper.compare(0, 2, "RO") == 0) prefix = "RO";
        else if (upper[0] == 'R' || upper[0] == 'U') prefix = upper.substr(0, 1);
        const char* q = p + prefix.size();
        std::string core, suffix;
        int n = 0;
        while (n < kMethodWordMax && q[n] && !isWhite(q[n]) && q[n] != '=' && q[n] != '(' && q[n] != ';') {
            core += char(std::toupper(static_cast<unsigned char>(q[n])));
            ++n;
        }
        if (q[n] == '(' || q[n] == ';') {
            // The opening parenthesis is left out of the suffix but a semicolon is kept: MP2(X)
            // gives "X" and MP2;X gives ";X". The copy ends at ')' or when the suffix buffer is
            // full.
            const char* s = q[n] == '(' ? q + n + 1 : q + n;
            while (*s && *s != ')' && int(suffix.size()) < kMethodSuffixSize - 1) suffix += *s++;
        }
        // With nothing taken off, the core equals the word that has just failed, so a second
        // lookup can't succeed.
        if (prefix.empty() && suffix.empty()) return 0;
        if (core.empty()) return 0;
        hit = findMethod(core, std::string(q, size_t(n)));
        if (!hit) return 0;
        setText(prefixOut, kMethodPrefixSize, prefix.c_str());
        setText(suffixOut, kMethodSuffixSize, suffix.c_str());
    }
    setText(theoryOut, kTheoryNameSize, hit->theory);
    return hit->code;
}

int IsMethod(const char* word, char* theoryOut) { return IsMethod3(word, theoryOut, nullptr, nullptr); }

int IsWordMethod(const char* word) { return IsMethod3(word, nullptr, nullptr, nullptr); }

// Splits the lists at their blanks, in table order. Names accepted only through mechanicsPatterns
// or mmKeywordForceField are not in the result.
std::vector<std::string> MethodTableWords() {
    std::vector<std::string> out;
    for (const MethodList& list : methodLists)
        for (const char* p = list.words; *p;) {
            p += std::strspn(p, " ");
            const size_t n = std::strcspn(p, " ");
            // Zero after a list's closing blank: p then stands on the terminator and the loop ends
            // without adding an empty word.
            if (n) out.emplace_back(p, n);
            p += n;
        }
    return out;
}

// Returns the slash's offset in a METHOD/BASIS word, as 3 for MP2/6-31G*. Zero can mean "no such
// word" because a slash at offset 0 is refused. The text must start with the word itself, as
// leading white space gives length 0.
int LevelSlashAt(const char* word) {
    if (!word) return 0;
    const size_t length = std::strcspn(word, " \t\r\n");
    const std::string text(word, length);
    const size_t slash = text.find('/');
    // Both sides must be non-empty, with no '=' and no second slash, before the halves are judged
    // by IsWordMethod and IsBasis.
    if (slash == 0 || slash == std::string::npos || slash + 1 == length || text.find('=') != std::string::npos ||
        text.find('/', slash + 1) != std::string::npos)
        return 0;
    return IsWordMethod(text.substr(0, slash).c_str()) > 0 && IsBasis(text.c_str() + slash + 1) > 0 ? int(slash) : 0;
}

int IsMethodLocalizable(int sw, const char* word) {
    if (!word) return 0;
    // The value is not split off here and the spelling must be exactly MP2 in any case, so UMP2
    // and MP2=1 give 0.
    return sw == 0 && upperWord(wordStart(word, true), kMethodWordMax, false) == "MP2";
}

int IsDensityBad(int sw, const char* word) {
    if (!word) return 0;
    std::string w = upperWord(wordStart(word, true), kMethodWordMax, false);
    if (w.empty()) return 0;
    // The answer for the methods named below depends on sw: 1 when sw is 0, otherwise 0. Other
    // methods of codes 5 to 8 and 51 give 2 whatever sw is; codes 1 to 4 and unrecognised words
    // give 0.
    int relaxed = sw == 0 ? 1 : 0;
    // IsMethod3 sees through a spin prefix but inList compares the full spelling, so UMP2 falls
    // under code 5 and yields 2.
    switch (IsMethod3(w.c_str(), nullptr, nullptr, nullptr)) {
    case 5: return inList(w, {"MP2", "RIMP2", "RI-MP2"}) ? relaxed : 2;
    case 6: return inList(w, {"VOD", "VQCCD", "OD", "QCCD"}) ? relaxed : 2;
    case 7:
    case 8: return 2;
    case 51: return w == "CIS" ? relaxed : 2;
    default: return 0;
    }
}

int IsNMRAvailable(const char* word) {
    int code = IsMethod(word, nullptr);
    // Hartree-Fock and density-functional words only; spin prefixes are allowed, as UHF is
    // resolved to HF and code 3.
    return code == 3 || code == 4;
}

int IsUVAvailable(const char* word) { return IsNMRAvailable(word); }

int IsBasis(const char* word) {
    if (!word) return 0;
    std::string w = upperWord(wordStart(word, false), kMethodWordMax, true);
    if (w.empty()) return 0;
    // '=' marks a whole word, otherwise a prefix.
    struct Row {
        int code;
        // Sized for the longest row, 26 words and the closing null; a further word in that row
        // needs a larger array.
        const char* words[27];
    };
    // The first match decides, so order matters: STUTT alone meets "=STUTT" and gets 5, while a
    // longer name beginning with STUTT falls through to the last row and gets 4.
    static const Row rows[] = {
        {1, {"STO-3G", "6-311", "6-31", "3-21", "STO-", "4-31", "=SV", "SV+", "SV*", "SV(", "D95", "=DZ", "DZ+",
             "DZ*", "DZ(", "=TZ", "TZ+", "TZ*", "TZ(", "CC-PV", "CC-PCV", "AUG-CC-PV", "AUG-CC-PC", "TZV", "VDZ",
             "VTZ", nullptr}},
        {1, {"=G3LARGE", "=G3MP2LARGE", nullptr}},
        {2, {"HWMB", "CRENBS", nullptr}},
        {3, {"SBKJC", nullptr}},
        {4, {"LANL2DZ", "STEVENS", "SRLC", nullptr}},
        {5, {"CRENBL", "SRSC", "=STUTT", nullptr}},
        {4, {"ECP-", "=SHC", "=SEC", "LAV", "LACV", "=HWVDZ", "STUTT-", "STUTT", nullptr}},
    };
    for (const Row& row : rows)
        for (const char* const* p = row.words; *p; ++p) {
            bool whole = (*p)[0] == '=';
            const char* text = whole ? *p + 1 : *p;
            // "=SV" takes SV alone, so SVP is not caught by it and goes on to IsPsi4Basis, whereas
            // "6-31" takes 6-31G* by its beginning. A '*' or '(' in a row is an ordinary
            // character.
            if (whole ? w == text : w.compare(0, std::strlen(text), text) == 0) return row.code;
        }
    return IsPsi4Basis(w.c_str());
}

void Psi4BasisStem(const char* word, char* out) {
    std::string stem;
    for (const char* p = word ? wordStart(word, false) : ""; *p && !isWhite(*p); ++p) {
        const char c = char(std::tolower(static_cast<unsigned char>(*p)));
        // Turns a basis name into the file-name form of the psi4 list: 6-31+G(D,P) becomes
        // "6-31pg_d_p_" and 6-31G* becomes "6-31gs".
        stem += c == '*' ? 's' : c == '+' ? 'p' : c == '(' || c == ')' || c == ',' ? '_' : c;
    }
    // The caller's buffer must hold kMethodSuffixSize bytes; a longer stem is cut to fit.
    setText(out, kMethodSuffixSize, stem.c_str());
}

int IsPsi4Basis(const char* word) {
    // The orbital basis sets of psi4's library, by file name.
    static const char* const kPsi4Bases[] = {
#include "CLMacGUI/model/Psi4BasisSets.inc"
    };
    char stem[kMethodSuffixSize];
    Psi4BasisStem(word, stem);
    if (!stem[0]) return 0;
    // An exact comparison, so the included names must be in the lower-case form Psi4BasisStem
    // produces.
    for (const char* known : kPsi4Bases)
        if (std::strcmp(stem, known) == 0) return 1;
    return 0;
}

int IsTask(const char* word, char* taskOut) {
    setText(taskOut, kTaskNameSize, "");
    if (!word) return 0;
    static const struct {
        int code;
        const char* word;
        const char* task;
    } tasks[] = {{1, "SOPT", "Single Point Energy"},       {2, "OPT", "Equilibrium Geometry"},
                 {3, "TSOPT", "Transition State Geometry"}, {4, "SCONFANAL", "Equilibrium Conformer"},
                 {4, "SLCONFANAL", "Build Conformer Library"}, {5, "CONFANAL", "Conformer Distribution"},
                 {6, "DYNCON", "Energy Profile"},            {7, "SDYNCON", "Extremum"},
                 {8, "ALIGN", "Align"},                      {9, "DYNAMICS", "Dynamics Simulation"}};
    // The value is left off and the rest must match in full, so OPT=1 counts as OPT but SOPT does
    // not. SCONFANAL and SLCONFANAL share code 4 and only taskOut tells them apart.
    std::string w = upperWord(wordStart(word, false), kTaskWordMax, true);
    for (const auto& t : tasks)
        if (w == t.word) {
            setText(taskOut, kTaskNameSize, t.task);
            return t.code;
        }
    return 0;
}

int IsWordTask(const char* word) { return IsTask(word, nullptr); }

int IsOpt(const char* word) {
    int code = IsTask(word, nullptr);
    // SOPT has code 1 and is not counted as an optimisation here.
    return code == 2 || code == 3;
}

int IsPrestep(const char* word, char* valueOut) {
    setText(valueOut, kPrestepValueSize, "");
    if (!word) return 0;
    const char* p = wordStart(word, false);
    std::string name = upperWord(p, kTaskWordMax, true);
    // Lands on the character that ended the name; without '=' there, a bare PREOPT is no pre-step.
    p += name.size();
    if (*p != '=') return 0;
    ++p;
    // Keeps the case as written, unlike the name. Name, '=' and value share kTaskWordMax, so after
    // "PREOPT=" at most 40 characters of value are taken.
    std::string value;
    while (int(name.size() + 1 + value.size()) < kTaskWordMax && *p && !isWhite(*p)) value += *p++;
    if (value.empty()) return 0;
    int code = name == "PREOPT" ? 1 : name == "FINDBEST" ? 2 : name == "FINDTS" ? 3 : 0;
    // Only FINDBEST rewrites its value: FINDBEST=MMFF yields "MMFF Conformer", while PREOPT=MMFF
    // yields "MMFF". The comparison is case-sensitive, so other spellings pass through unchanged.
    if (code == 2) {
        if (value == "MMFF") value = "MMFF Conformer";
        else if (value == "MMFFAQ" || value == "MMFFaq") value = "MMFFaq Conformer";
    }
    // For an unknown name valueOut stays empty, as cleared at the start.
    if (code) setText(valueOut, kPrestepValueSize, value.c_str());
    return code;
}

int IsWordPrestep(const char* word) { return IsPrestep(word, nullptr); }
