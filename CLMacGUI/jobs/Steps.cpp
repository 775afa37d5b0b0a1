// Engine steps and memory limits; see Steps.h.
#include "CLMacGUI/jobs/Steps.h"

#include <strings.h>

#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "CLMacGUI/model/Keywords.h"
#include "kx/KXTokens.h"
#include "platform/cf/CFPreferences.h"
#include "platform/cf/CFString.h"
#include "platform/system/SystemInfo.h"

// The rows are in no numeric order and end with code 0, so a lookup has to go through them one by
// one. Every code that get_subp and get_joblist assign to a step has a row here; a new step code
// needs one too, or ProcTokenTag gives its question marks.
const ProcToken procTokenArray[] = {
    {1, "semi", "Semi Empirical Engine"},   {2, "mech", "Mechanics Engine"},
    {3, "mmx", "MMX Engine"},               {4, "ab", "Ab Initio Engine"},
    {5, "conh", "Conformation Engine"},     {51, "sconh", "Conformation Engine"},
    {6, "g9x", "G9x Interface"},            {10, "dft", "DFT Engine"},
    {28, "dftP", "DFT Engine"},             {14, "dyncon", "Dynamic Constraints"},
    {15, "psgvb", "PSGVB Interface"},       {20, "qchem", "QCHEM Interface"},
    {26, "semig", "Semi Empirical Engine"}, {27, "semiP", "Semi Empirical Engine"},
    {29, "mechP", "Mechanics Engine"},      {30, "confP", "Conformation Engine"},
    {61, "graph", "Graphics Engine"},       {60, "prop", "Properties Engine"},
    {80, "qmmm", "QM-MM Driver"},           {21, "qchrp", "IRC Calculation"},
    {16, "align", "Alignment Search"},      {0, "", ""},
};

const char* ProcTokenTag(int code) {
    for (int i = 0; i < 100 && procTokenArray[i].code; ++i)
        if (procTokenArray[i].code == code) return procTokenArray[i].tag;
    return "?????";
}

namespace {

bool isWhite(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool has(const char* text, const char* keyword) { return find_step_keyword(text, keyword) != nullptr; }

// The array is taken by reference, so its length comes from its type and a keyword table can grow
// without a count to keep in step.
template <size_t N>
bool hasAny(const char* text, const char* const (&keywords)[N]) {
    for (const char* k : keywords)
        if (has(text, k)) return true;
    return false;
}

// The word at keyword (value from after keyword) up to white space, at most max characters.
std::string wordAfter(const char* at, size_t skip, size_t max) {
    // A word longer than max is cut rather than refused.
    std::string out;
    for (const char* p = at + skip; *p && !isWhite(*p) && out.size() < max; ++p) out += *p;
    return out;
}

// Kind and variant of a pre-optimisation or Hessian method name.
void methodKind(const std::string& name, bool preopt, int* kind, int* variant) {
    // Kind and variant are the row and column of the words table in get_subp: PM3 gives 1 and 3,
    // which stands for " PM3 DFUNCTION". Variant 0 means the table has no entry and the method is
    // written by its own name. The names are compared as prefixes, so endings such as a basis set
    // do not matter.
    auto starts = [&](const char* p) { return name.compare(0, std::strlen(p), p) == 0; };
    if (starts("MERCK") || starts("MMFF")) *kind = 2, *variant = 1;
    else if (starts("SYBYL")) *kind = 2, *variant = 2;
    else if (starts("MM2")) *kind = 3, *variant = 1;
    else if (starts("MM3")) *kind = 3, *variant = 2;
    else if (starts("MNDO")) *kind = 1, *variant = 1;
    else if (starts("AM1") || starts("RM1")) *kind = 1, *variant = 2;
    else if (starts("PM3")) *kind = 1, *variant = 3;
    else if (!preopt) *kind = 4, *variant = 0;
    else {
        // For a pre-optimisation a name not in the list is still sorted by its method class: class
        // 1 becomes kind 2, class 2 becomes kind 1, and the rest kind 4.
        int c = IsWordMethod(name.c_str());
        *kind = c == 1 ? 2 : c == 2 ? 1 : 4;
        *variant = 0;
    }
}

// Estimates the number of basis functions from atom counts in four groups. For counts {2, 1, 0, 0}
// and "6-31G**" the row gives 2*2 + 1*9 = 13, the first star adds 6 for the one atom outside the
// first group, and the second adds 3 for each of the two atoms in it: 25.
int basisSize(const char* text, const int* counts) {
    static const struct {
        const char* keyword;
        int perAtom[4];
    } rows[] = {{"STO-3G*", {1, 5, 9, 18}},
                {"3-21G*", {2, 9, 19, 27}},
                {"3-21G(*)", {2, 9, 19, 27}},
                {"6-31G*", {2, 9, 13, 299}},
                {"6-311G*", {3, 13, 17, 299}}};
    for (const auto& row : rows) {
        // A basis stands alone or after the method and '/'.
        const char* at = find_step_keyword(text, row.keyword);
        if (!at) {
            std::string slash = std::string("/") + row.keyword;
            size_t length = std::strlen(row.keyword);
            // A star at the end of a row's keyword is a wildcard, so "6-31G*" also finds
            // "HF/6-31G**". "3-21G(*)" ends in ')' and has to match as a whole word.
            bool prefix = row.keyword[length - 1] == '*';
            std::string key = prefix ? slash.substr(0, slash.size() - 1) : slash;
            const char* p = std::strstr(text, key.c_str());
            if (p && (prefix || isWhite(p[key.size()]) || !p[key.size()])) at = p + 1;
        }
        if (!at) continue;
        int size = 0;
        for (int i = 0; i < 4; ++i) size += counts[i] * row.perAtom[i];
        // The stars are counted in the word as the user wrote it, because the row's own star says
        // nothing about them.
        std::string word = wordAfter(at, 0, 64);
        size_t g = word.find('G');
        if (g != std::string::npos && word.compare(g, 2, "G*") == 0) {
            size += 6 * (counts[1] + counts[2] + counts[3]);
            if (word.compare(g, 3, "G**") == 0) size += 3 * counts[0];
        }
        return size;
    }
    // 0 means no known basis was found, and get_subp does not choose the in-house engine on such a
    // size.
    return 0;
}

}  // namespace

// Returns a pointer to the keyword itself, past the blank before it. That blank is required, so a
// text must start with one for its first word to be found. A keyword ending in '*' matches as a
// prefix and one ending in '=' may be followed by anything; others must end at white space or the
// end of the text, so "MP2" is found in " HF MP2 " but not in " MP2/6-31G ".
const char* find_step_keyword(const char* text, const char* keyword) {
    if (!text || !keyword || !*keyword) return nullptr;
    std::string key(keyword);
    char last = key.back();
    if (last == '*') key.pop_back();
    std::string pattern = " " + key;
    const char* p = std::strstr(text, pattern.c_str());
    if (!p) return nullptr;
    const char* after = p + pattern.size();
    if (last == '*' || last == '=' || *after == '\0' || isWhite(*after)) return p + 1;
    return nullptr;
}

// Decides which engine runs the step and whether another step has to supply something to it first.
// The step's code goes to *code. The result is 0 when nothing more is needed, 1 when generated
// holds a pre-optimisation or Hessian step, and 2 when it holds a guess step. Mode 0 allows all of
// these, mode 1 no guess step, and mode 2 neither, which leaves just the classification.
int get_subp(const char* const* texts, int count, int* printLevel, int* optKind, int mode, int hessianUsable,
             int guessUsable, const int* counts, int unrestricted, int* engineChoice, char* generated, int* code) {
    // The blanks around each text let the searches for " WORD" find the first and last words as
    // well.
    std::string joined = " ";
    for (int i = 0; texts && i < count; ++i)
        if (texts[i]) joined += std::string(texts[i]) + " ";
    for (char& c : joined) c = char(std::toupper(static_cast<unsigned char>(c)));
    if (joined.size() > 2047) joined.resize(2047);
    const char* t = joined.c_str();
    // An engine choice of 5 leaves the engine open, to be settled by keywords or by the size of
    // the molecule.
    const int callerEngine = engineChoice ? *engineChoice : 5;
    int engine = callerEngine;
    int step = -1, forced = 0;
    bool quantum = false, noPre = false, noGuess = false, again = false, dftOrAlign = false;

    // First classification.
    static const char* const dyn[] = {"DYNCON2", "DYNCON2=GRID", "DYNCON"};
    static const char* const conf[] = {"CONFANAL", "MCONFANAL"};
    static const char* const sconf[] = {"SCONFANAL", "SLCONFANAL"};
    static const char* const gauss[] = {"G92", "G94", "G98", "GAUSSIAN"};
    static const char* const qchem[] = {"QCHEM", "BIGMOLECULE", "BIGMOLECULE=*"};
    static const char* const small[] = {"SMALLMOLECULE", "SMALLMEMORY"};
    static const char* const fastOn[] = {"FASTHF=ON", "FASTHF", "TESTMEMORY"};
    static const char* const jaguar[] = {"PSGVB", "JAGUAR"};
    static const char* const inHouse[] = {"ORVANTA", "ORVANTA=*"};
    static const char* const correlated[] = {
        "LMP2", "MP2",   "MP3",     "MP4",   "MP4SDQ", "CCD",  "CCD(2)", "CCSD", "CCSD(T)", "CCSD(2)",
        "QCISD", "QCISD(T)", "OD",  "OD(2)", "OD(T)",  "VOD",  "VOD(2)", "QCCD", "VQCCD",   "SVWN",
        "BP",   "LOCAL", "BLYP",    "B3LYP", "EDF1",   "ESTATE", "CIS",  "CIS(D)", "XCIS",  "RXCIS",
        "RPA",  "RRPA",  "ROHF",    "LOCALIZED", "G3", "G3(*", "G3=*", "G2=*", "G2"};
    // The first match wins, so the order of these tests is their priority. forced fixes the engine
    // for good: 2, 3 and 4 become steps 6, 15 and 20 below. again marks words that name the
    // in-house engine but leave the method open, so that the second classification still runs.
    if (hasAny(t, dyn)) step = 5, noPre = true;
    else if (has(t, "SDYNCON")) step = 51, noPre = true;
    else if (hasAny(t, conf)) step = 5, noPre = true;
    else if (hasAny(t, sconf)) step = 51, noPre = true;
    else if (has(t, "SUBSTRUCT")) step = 5, noPre = true;
    else if (has(t, "ALIGN")) step = 16, noPre = noGuess = dftOrAlign = true;
    else if (hasAny(t, gauss)) quantum = true, engine = 2, forced = 2;
    else if (has(t, "DFT")) step = 10, noGuess = dftOrAlign = true;
    else if (hasAny(t, qchem)) quantum = true, engine = 4, forced = 4;
    else if (hasAny(t, small)) quantum = true, engine = 0, again = true;
    else if (has(t, "FASTHF=OFF")) quantum = true, engine = 4, forced = 4;
    else if (hasAny(t, fastOn)) quantum = true, engine = 0, again = true;
    else if (has(t, "STDECP")) quantum = true, engine = 4, forced = 4;
    else if (hasAny(t, jaguar)) quantum = true, engine = 3, forced = 3;
    else if (hasAny(t, inHouse)) quantum = true, engine = 0, again = true;
    else if (hasAny(t, correlated)) quantum = true, forced = 4;

    // The size is of use only while the engine is open, and stays 0 otherwise.
    int size = counts && callerEngine == 5 ? basisSize(t, counts) : 0;

    // Second classification.
    bool dftRule = step == 10;
    // Runs when no word has decided yet, or after an in-house word: "SMALLMOLECULE AM1" is quantum
    // at first and becomes step 1 here.
    if ((step < 0 && !quantum) || again) {
        static const char* const semi[] = {"AM1", "PM3", "MNDO", "RM1"};
        static const char* const mmx[] = {"MM2", "MM3"};
        static const char* const mech[] = {"MERCK", "MMF*", "SYBYL", "XONLY", "MM4"};
        static const char* const dft[] = {"SVWN", "LOCAL", "LSDA/VWN", "BP", "PBP", "P-BP86"};
        static const char* const hdft[] = {"H:SVWN", "H:LSDA/*", "H:BP", "H:PB*"};
        if (hasAny(t, semi)) step = 1, quantum = false;
        else if (hasAny(t, mmx)) step = 3, quantum = false;
        else if (hasAny(t, mech)) step = 2, quantum = false;
        else if (hasAny(t, dft)) step = 10, quantum = false, dftRule = true;
        else if (has(t, "G:*")) quantum = true, engine = 2;
        else if (has(t, "T:*")) quantum = true, engine = 3;
        else if (has(t, "Q:*")) quantum = true, engine = 4, forced = 4;
        else if (hasAny(t, hdft)) step = 10, quantum = false, dftRule = true;
        else if (has(t, "H:*")) quantum = true, engine = 0;
        else {
            // As a last resort the first six tokens are looked up, and the first one that is a
            // method decides. If it sets no step, the test after this block makes the job a
            // quantum one.
            const char* p = t;
            char token[256], value[256];
            for (int i = 0; i < 6 && (p = nextKeyToken(p, token, value, sizeof token)); ++i) {
                int c = IsWordMethod(token);
                if (c == 0) continue;
                if (c == 1) step = 2, quantum = false;
                else if (c == 2) step = 1, quantum = false;
                else if (c >= 4 && c <= 8) quantum = true, forced = 4;
                else if (c == 51) quantum = true, forced = 4;
                break;
            }
        }
        if (step < 0) quantum = true;
    }
    // DFT rule.
    if (dftRule && step == 10 && (engine == 4 || engine == 5)) step = -1, quantum = true, forced = 4;
    if (quantum && engine == 4) forced = 4;

    int kind = 0;
    if (has(t, "OPT")) kind = 1;
    else if (has(t, "TSOPT")) kind = 2;
    else if (has(t, "G2") || has(t, "G3")) kind = 1;
    // Written only when an optimisation was found, so the caller's earlier value survives a step
    // without one.
    if (kind && optKind) *optKind = kind;

    if (quantum) {
        if (forced == 2) step = 6;
        else if (forced == 3) step = 15;
        else if (forced == 4) step = 20;
        else if (forced == 0 && engine == 5) {
            long m = readmaxmemory_(nullptr);
            // The limit depends on the memory in words. With 12582912 words it is 118 - 2 = 116
            // functions, or 83 - 1 = 82 when unrestricted. Below the limit the in-house engine
            // takes the job; an unknown size of 0 or a larger one goes to step 20.
            int limit = unrestricted ? maxbfnc(m / 2) - 1 : maxbfnc(2 * m) - 2;
            if (!kind && std::strstr(t, " FREQ ")) step = 20, forced = 4, engine = 4;
            else if (size > 0 && size < limit) step = 4, forced = 1, engine = 0;
            else step = 20, forced = 4, engine = 4;
        } else {
            step = 4;
        }
    }
    if (code) *code = step;
    // The caller's choice changes only when a keyword or the size test has forced an engine.
    if (forced && engineChoice && engine != callerEngine) *engineChoice = engine;

    int level = 0;
    if (std::strstr(t, "PRINTLEV=1") || std::strstr(t, "PRINTLEV=NORMAL")) level = 1;
    else if (std::strstr(t, "PRINTLEV=2") || std::strstr(t, "PRINTLEV=VERBOSE")) level = 2;
    else if (std::strstr(t, "PRINTLEV=3") || std::strstr(t, "PRINTLEV=DEBUG")) level = 3;
    else if (std::strstr(t, "PRINTLEV=0")) level = 0;
    else if (std::strstr(t, "PRINTLEV=")) level = 4;
    // The level is only raised, so the highest one of several calls remains.
    if (printLevel && *printLevel < level) *printLevel = level;

    bool preAllowed = mode != 2 && step != 5 && step != 51 && step != 16 && !noPre;
    bool constrain = false, nosym = false, partial = false, printCoords = false, saveFiles = false;
    std::string optCycle, maxCycle;
    if (preAllowed) {
        constrain = std::strstr(t, "CONSTRAIN");
        nosym = std::strstr(t, "NOSYMTRY");
        partial = std::strstr(t, "PARTIAL");
        printCoords = std::strstr(t, "PRINTCOORDS");
        saveFiles = std::strstr(t, "SAVEFILES");
        // The cycle limits are kept with a leading blank, ready to be appended to the text of a
        // generated step; an empty string adds nothing.
        if (const char* p = std::strstr(t, "OPTCYCLE=")) optCycle = " " + wordAfter(p, 0, 47);
        if (const char* p = std::strstr(t, "MAXCYCLE=")) maxCycle = " " + wordAfter(p, 0, 47);
    }

    // Pre-optimisation.
    bool pre = false, findBest = false;
    std::string preMethod, preExtra, keptFindBest;
    int preKind = 0, preVariant = 0;
    if (preAllowed) {
        // PREOPT goes before FINDBEST when both carry a value. The skips of 8 and 10 are the
        // lengths of the two search texts, blank and '=' included.
        const char* p = std::strstr(t, " PREOPT=");
        size_t skip = 8;
        if (!p && (p = std::strstr(t, " FINDBEST="))) skip = 10, findBest = true;
        if (p) {
            pre = true;
            const char* q = p + skip;
            if (*q == '(') ++q;
            while (*q && !isWhite(*q) && *q != ',' && preMethod.size() < 31) {
                // "(*)" is part of a basis name such as 3-21G(*) and stays in the method. Another
                // '(' ends the name and opens the extra keywords.
                if (*q == '(') {
                    if (std::strncmp(q, "(*)", 3) != 0) break;
                    preMethod += "(*)";
                    q += 3;
                    continue;
                }
                preMethod += *q++;
            }
            if (*q == ',' || *q == '(') {
                // Extra keywords: outer ',' a blank, outer '(' a ',', inner
                // parentheses kept, the closing outer ')' dropped.
                int depth = 0;
                // "PREOPT=HF,SCF(A,B),MAXCYCLE=50" gives "SCF,A,B MAXCYCLE=50": the '(' becomes a
                // comma, the comma inside it stays, the ')' is dropped and the outer comma turns
                // into a blank.
                for (++q; *q && !isWhite(*q) && preExtra.size() < 127; ++q) {
                    char c = *q;
                    if (c == '(' && depth++ == 0) {
                        if (!preExtra.empty() && preExtra.back() != '=') preExtra += ',';
                        continue;
                    }
                    if (c == ')' && (depth == 0 || --depth == 0)) continue;
                    preExtra += c == ',' && depth == 0 ? ' ' : c;
                }
            }
            methodKind(preMethod, true, &preKind, &preVariant);
            // A FINDBEST word standing beside PREOPT is handed on to the generated step. When
            // FINDBEST= itself gave the method, SCONFANAL is added instead.
            if (!findBest)
                if (const char* f = std::strstr(t, " FINDBEST")) keptFindBest = " " + wordAfter(f, 1, 31);
        }
    }

    // Hessian.
    bool hess = false;
    std::string hessValue;
    int hessKind = 0, hessVariant = 0;
    if (preAllowed) {
        if (const char* h = std::strstr(t, "HESS=")) {
            std::string v = wordAfter(h, 5, 31);
            // compare gives 0 on a match, so a Hessian step is made only for a value that starts
            // with none of the three words; those name a source, not a method.
            if (v.compare(0, 4, "UNIT") && v.compare(0, 4, "READ") && v.compare(0, 4, "ARCH")) {
                hess = true;
                hessValue = v;
                methodKind(v, false, &hessKind, &hessVariant);
            }
        } else if (kind && !pre && !hessianUsable) {
            // An optimisation without a Hessian or pre-optimisation gets a cheap one by default:
            // PM3 for a transition state, unless the step is already semi-empirical, and MMFF94
            // for a minimum, unless it is already a mechanics step.
            if (kind == 2 && step != 1) hess = true, hessKind = 1, hessVariant = 3;
            if (kind == 1 && step != 2) hess = true, hessKind = 2, hessVariant = 1;
        }
    } else {
        pre = false;
    }

    // Guess.
    int guess = 0;
    std::string guessValue, guessExtra;
    bool guessAllowed = mode == 0 && !dftOrAlign && !noGuess;
    if (guessAllowed) {
        const char* g = std::strncmp(t + 1, "GUESS=", 6) == 0 ? t + 1 : std::strstr(t, " GUESS=");
        if (g && *g == ' ') ++g;
        if (g) {
            const char* q = g + 6;
            while (*q && !isWhite(*q) && *q != ',' && guessValue.size() < 31) guessValue += *q++;
            if (*q == ',')
                for (++q; *q && !isWhite(*q) && guessExtra.size() < 127; ++q) guessExtra += *q == ',' ? ' ' : *q;
            static const struct {
                const char* word;
                int kind;
            } kinds[] = {{"CORE", 1}, {"HUCKEL", 2}, {"SE", 3}, {"PM3", 3}, {"AM1", 4},
                         {"RM1", 4},  {"MNDO", 5},   {"READ", 6}, {"SAD", 1}, {"GWH", 1}};
            // 10 stands for a word not in the list, which is then taken as a method of its own. Of
            // the other kinds, just 3, 4 and 5 lead to a guess step.
            guess = 10;
            for (const auto& k : kinds)
                if (guessValue.compare(0, std::strlen(k.word), k.word) == 0) {
                    guess = k.kind;
                    break;
                }
        } else if (step == 4 && (forced == 0 || forced == 1)) {
            // An in-house step without a GUESS word gets a PM3 guess step. None is made when a
            // usable guess exists, or when the step before it is of kind 1 or 4; kind 6 then
            // stands for reading the guess.
            bool kind14 = (hess && (hessKind == 1 || hessKind == 4)) || (pre && (preKind == 1 || preKind == 4));
            guess = kind14 || guessUsable ? 6 : 3;
        }
    }
    // A restarted job goes on from its own files, so all preparing steps are dropped and the
    // result is 0.
    if (find_step_keyword(t, "RESTART")) preAllowed = false, guessAllowed = false, pre = hess = false;
    if (!kind) hess = false;

    // The generated step prints at level 0 or 1, however high the level of the job itself is.
    auto printWords = [&](std::string* out) {
        if (level == 0) {
            *out += " PRINTLEV=0";
        } else {
            *out += " PRINTLEV=1";
            if (printCoords) *out += " PRINTCOORDS";
        }
    };
    auto bounded = [&](const std::string& text) {
        std::snprintf(generated, kStepTextSize, "%s", text.c_str());
    };

    // The guess step is tested first. get_joblist then asks again in mode 1, and the Hessian or
    // pre-optimisation comes out of that second call.
    if (preAllowed && guessAllowed && generated && (guess == 3 || guess == 4 || guess == 5 || guess >= 10)) {
        std::string g = " SOPT";
        if (guess == 3) g += " PM3 DFUNCTION GUESSONLY";
        else if (guess == 4) g += " AM1";
        else if (guess == 5) g += " MNDO";
        else g += " " + guessValue + " GUESS=PM3";
        if (!guessExtra.empty()) g += " " + guessExtra;
        if (nosym) g += " NOSYMTRY";
        if (constrain) g += " CONSTRAIN";
        if (partial) g += " PARTIAL";
        g += maxCycle;
        if (saveFiles) g += " SAVEFILES";
        printWords(&g);
        bounded(g);
        return 2;
    }
    if (preAllowed && generated && (hess || pre)) {
        // With both present the step is built for the Hessian's method, and the pre-optimisation
        // is merged in or passed on further down.
        int k = hess ? hessKind : preKind, v = hess ? hessVariant : preVariant;
        std::string s = " ";
        if (v == 0 || k == 4) {
            if (!hessValue.empty()) {
                s += hessValue;
            } else {
                s += preMethod;
                if (!preExtra.empty()) s += " " + preExtra;
                if (IsWordMethod(preMethod.c_str()) == 1 &&
                    (preExtra.empty() || preExtra.find("FREQ") != std::string::npos))
                    s += " FREQ ";
            }
        }
        if (findBest) s += " SCONFANAL";
        static const char* const words[4][4] = {{"", "", "", ""},
                                                {"", " MNDO DFUNCTION", " AM1", " PM3 DFUNCTION"},
                                                {"", " MMFF94 EXTEND NO_PROPARC NO_NEG_HESS", " SYBYL NO_PROPARC", ""},
                                                {"", " SYBYL MM2", " SYBYL MM3", ""}};
        if (k >= 1 && k <= 3 && v >= 1 && v <= 3) s += words[k][v];
        if (nosym) s += " NOSYMTRY";
        if (constrain) s += " CONSTRAIN";
        if (partial) s += " PARTIAL";
        // OPTCYCLE belongs to a pre-optimisation only, and MAXCYCLE is left out for mechanics
        // methods, kind 2.
        if (pre) s += optCycle;
        if (k != 2) s += maxCycle;
        std::string optWords;
        if (kind == 2) optWords = " TSOPT";
        else if (preExtra.compare(0, 4, "SOPT") != 0) optWords = " OPT";
        if (hess && !pre) {
            s += " FREQ";
            if (hessKind == 2) s += " SECOND";
        } else if (hess && pre) {
            // One step does both when the two methods are the same. Otherwise the Hessian step
            // carries its own PREOPT=, which get_joblist turns into a further step when it
            // examines this text.
            if (preMethod == hessValue) s += " FREQ" + optWords;
            else s += " FREQ PREOPT=" + preMethod;
        } else {
            s += optWords;
            if (preKind == 2) s += " FREQ";
        }
        s += keptFindBest;
        if (saveFiles) s += " SAVEFILES";
        printWords(&s);
        bounded(s);
        return 1;
    }
    return 0;
}

// Starts with the requested job in texts[0] and lets get_subp add the step each one needs, until a
// call returns 0 or the room is used up. The texts are therefore in order of need: a later one
// prepares something for an earlier one.
int get_joblist(const char* keywords, int maxSteps, int* stepCount, char (*texts)[kStepTextSize], int* codes,
                int hessianUsable, int guessUsable, const int* counts, int unrestricted, int engineChoice) {
    if (stepCount) *stepCount = 0;
    if (!keywords || !texts || !codes || maxSteps < 1) return 0;
    std::snprintf(texts[0], kStepTextSize, "%s", keywords);
    // A guess kept from before is not used when the job asks for a pre-optimisation.
    if (std::strstr(keywords, " PREOPT=") || std::strstr(keywords, " FINDBEST=")) guessUsable = 0;
    int current = 0, next = 1, mode = 0, result = 0, lastCode = 0;
    bool currentIsGuess = false;
    int engine = engineChoice, inForce = engineChoice;
    int printLevel = 0, optKind = 0;
    while (next - 1 < maxSteps - 1) {
        const char* text = texts[current];
        int code = 0;
        result = get_subp(&text, 1, &printLevel, &optKind, mode, hessianUsable, guessUsable, counts, unrestricted,
                          &engine, next < maxSteps ? texts[next] : nullptr, &code);
        // Only the first step, the job itself, may change the engine. For later steps the choice
        // is put back, so a generated text cannot move the job to another engine.
        if (current == 0 && engine != inForce) inForce = engine;
        else engine = inForce;
        lastCode = code;
        if (mode == 0) codes[current] = code;
        if (next < maxSteps) codes[next] = 0;
        if (result == 0) break;
        if (result == 1) {
            // The new step is examined next in mode 0, as it may need a guess or a
            // pre-optimisation of its own.
            current = next++;
            mode = 0;
            currentIsGuess = false;
        } else {
            const char* guessText = texts[next];
            int guessCode = 0, level = 0, kindOut = 0, e = engine;
            // Asks only for the code of the guess step: mode 2 and the null text keep it from
            // generating anything. Locals take the outputs, so the job's own levels and engine
            // stay as they are.
            get_subp(&guessText, 1, &level, &kindOut, 2, hessianUsable, guessUsable, counts, unrestricted, &e,
                     nullptr, &guessCode);
            // A semi-empirical step that serves as a guess has a code of its own, 26 instead of 1.
            codes[next] = guessCode == 1 ? 26 : guessCode;
            int guessAt = next++;
            if (currentIsGuess) {
                // A guess step has been given its own guess, so control returns to the step before
                // it, the one that asked first, and goes on in mode 1 to look for its Hessian or
                // pre-optimisation.
                current -= 1;
                mode = 1;
                currentIsGuess = false;
            } else if (guessCode == 4) {
                // An ab initio guess step may need a guess itself and is examined before the step
                // that asked for it.
                current = guessAt;
                mode = 0;
                currentIsGuess = true;
            } else {
                mode = 1;
            }
        }
    }
    codes[current] = lastCode;
    if (stepCount) *stepCount = next;
    // A result other than 0 means the loop stopped at maxSteps, so the chain may not be finished.
    return result;
}

long GetKXParameter(const char* name) {
    if (!name) return 0;
    // The two short names stand for preference keys; any other name is used as the key itself.
    const char* key = std::strcmp(name, "JobMemory") == 0 ? "JobMaxMemoryMB"
                      : std::strcmp(name, "JobDisk") == 0 ? "JobMaxDiskMB"
                                                          : name;
    CFStringRef keyString = CFStringCreateWithCString(nullptr, key, kCFStringEncodingUTF8);
    if (!keyString) return 0;
    Boolean valid = false;
    CFIndex value = CFPreferencesGetAppIntegerValue(keyString, kCFPreferencesCurrentApplication, &valid);
    CFRelease(keyString);
    // A missing key, or one that is not a number, gives 0 and cannot be told from a stored 0.
    return valid ? long(value) : 0;
}

namespace {

// The MEMORY of the $rem block of an rc file, or the limit as it was;
// *from names the file when it sets one.
long readRemMemory(const std::string& path, long limit, std::string* from = nullptr) {
    FILE* file = std::fopen(path.c_str(), "r");
    if (!file) return limit;
    char line[1024];
    bool inRem = false;
    while (std::fgets(line, sizeof line, file)) {
        if (!inRem) {
            inRem = std::strncmp(line, "$rem", 3) == 0;
            continue;
        }
        if (std::strncmp(line, "$end", 3) == 0) break;
        char word[1024];
        int number = 0;
        if (std::sscanf(line, "%1023s %d", word, &number) == 2 && strcasecmp(word, "MEMORY") == 0) {
            // The last MEMORY line of the block counts. A value of 0 also replaces the limit, and
            // readmaxmemory_ then falls back to its default.
            limit = number;
            if (from) *from = path;
        }
    }
    std::fclose(file);
    return limit;
}

// The limit of the preference and the rc files, a later one overriding;
// *from names the rc file that set it last.
long readLimit(std::string* from) {
    long limit = 0;
    long megabytes = GetKXParameter("JobMemory");
    // The preference is in megabytes and the limit in 8-byte words, 131072 to the megabyte: 512
    // becomes 67108864.
    if (megabytes > 0) limit = megabytes * 131072;
    if (const char* qc = std::getenv("QC")) limit = readRemMemory(std::string(qc) + "/config/preferences", limit, from);
    if (const char* rc = std::getenv("ORVA_QCHEMRC")) limit = readRemMemory(std::string(rc) + "/qchemrc", limit, from);
    if (const char* home = std::getenv("HOME")) {
        // Only one of the two files under HOME is read; the second is used when .qchemrc cannot be
        // opened.
        std::string own = std::string(home) + "/.qchemrc";
        FILE* probe = std::fopen(own.c_str(), "r");
        if (probe) std::fclose(probe);
        limit = readRemMemory(probe ? own : std::string(home) + "/.orvantarc/qchemrc", limit, from);
    }
    return limit;
}

}  // namespace

std::string JobMemoryLimitFile() {
    std::string from;
    // An empty name has two meanings: there is no limit, or it came from the preference and no rc
    // file changed it.
    return readLimit(&from) > 0 ? from : "";
}

long JobMemoryLimitMB() {
    std::string unused;
    const long words = readLimit(&unused);
    // Rounds down to whole megabytes, so 200000 words give 1 and a limit below 131072 words gives
    // 0.
    return words > 0 ? words / 131072 : 0;
}

long MachineMemoryMB() {
    int name[2] = {CTL_HW, HW_MEMSIZE};
    uint64_t bytes = 0;
    size_t size = sizeof bytes;
    // hw.memsize is a 64-bit count of bytes. A failed call gives 0, which callers must take as
    // unknown.
    return sysctl(name, 2, &bytes, &size, nullptr, 0) == 0 ? long(bytes / 1048576) : 0;
}

long readmaxmemory_(const long* defaultWords) {
    std::string unused;
    const long limit = readLimit(&unused);
    if (limit > 0) return limit;
    if (defaultWords && *defaultWords > 0) return *defaultWords;
    // 12582912 words are 96 MB. get_subp passes null and so gets this value when no limit is set.
    return 12582912;
}

// Finds the largest n whose integral storage fits into memory, given in words. a is the number of
// pairs of n functions and a(a + 1)/2 the number of pairs of those pairs. For 12582912 words n =
// 99 needs 12263625 and fits, n = 100 needs 12763875 and does not, so the result is 99. The search
// starts at 10, so too little memory gives 9.
int maxbfnc(long memory) {
    for (long n = 10; n <= 200; ++n) {
        long long a = n * (n + 1) / 2;
        long long b = a + a * (a + 1) / 2;
        if (b > INT_MAX || b + a > memory) return int(n - 1);
    }
    // From 202055250 words on, every n up to 200 fits and the result stays at 201.
    return 201;
}

// Takes its argument by pointer; null counts as no memory and gives 9.
int maxbfn_(const long* memory) { return maxbfnc(memory ? *memory : 0); }

void printMemFactors(FILE* out) {
    // The factors are for 8-byte words, the unit maxbfnc expects: 128 to the kilobyte.
    constexpr long kWordsPerKB = 1024 / 8, kWordsPerMB = 1024 * kWordsPerKB, kWordsPerGB = 1024 * kWordsPerMB;
    for (long kb : {64, 128, 256, 512}) std::fprintf(out, "%4ld Kb -> %d \n", kb, maxbfnc(kb * kWordsPerKB));
    for (long mb : {1, 2, 4, 8, 16, 32, 64, 128, 256, 512})
        std::fprintf(out, "%4ld Mb -> %d \n", mb, maxbfnc(mb * kWordsPerMB));
    for (long gb : {1, 2, 4, 6, 7, 8}) std::fprintf(out, "%4ld Gb -> %d \n", gb, maxbfnc(gb * kWordsPerGB));
    // The sizes are the differences in the labels worked out: 256 - 48 = 208, doubled to 416 and
    // halved to 104, as get_subp doubles or halves its memory for restricted and unrestricted
    // jobs.
    const struct {
        const char* label;
        long mb;
    } partitions[] = {{"256-32 ->>", 224}, {"256-48 ->>", 208}, {"256-48*2>>", 416}, {"256-48/2>>", 104},
                      {"256-64 ->>", 192}};
    for (const auto& p : partitions) std::fprintf(out, "%s %d \n", p.label, maxbfnc(p.mb * kWordsPerMB));
}

void printmemfactors_() { printMemFactors(stdout); }
