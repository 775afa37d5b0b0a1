// Task list of a job; see Tasks.h.
#include "CLMacGUI/jobs/Tasks.h"

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "CLMacGUI/model/Keywords.h"
#include "CLMacGUI/jobs/Steps.h"
#include "kx/KXTokens.h"

namespace {

// Turns the keyword lines of a job into the list of steps to run, as text with a tag per step.
// getTasksU joins the lines into one blank-padded string, which its word tests rely on, and takes
// the engine steps from get_joblist. It then pushes spectrum, property and graphics steps behind
// them and writes the listing, tags and counts. Engine steps sit in the vector last-run first and
// are listed from the back, so steps[0] is the engine step that runs last; the others run in the
// order pushed. GetTaskToken reads a tag back from a listing line.
bool isWhite(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// " WORD" followed by white space or the end.
bool hasWord(const std::string& text, const char* word) {
    // A longer word with the same start does not end the search: in " RERUNX RERUN " the first hit
    // fails at the X and the second one counts. A word at the very start of the text, with no
    // blank before it, is not found.
    std::string key = std::string(" ") + word;
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
        size_t end = at + key.size();
        if (end >= text.size() || isWhite(text[end])) return true;
    }
    return false;
}

// Blanks the word that starts at the first " WORD" (prefix match) up to
// white space; true when found.
bool blankWord(std::string* text, const char* word) {
    size_t at = text->find(std::string(" ") + word);
    if (at == std::string::npos) return false;
    for (size_t i = at + 1; i < text->size() && !isWhite((*text)[i]); ++i) (*text)[i] = ' ';
    return true;
}

// Overwrites TSOPT or, failing that, OPT with blanks of the same length, so the other words keep
// their places. The blanks in the search keep it to the bare word: OPT=3 stays as it is.
void blankOpt(std::string* text) {
    size_t at = text->find(" TSOPT ");
    if (at != std::string::npos) {
        text->replace(at + 1, 5, 5, ' ');
        return;
    }
    at = text->find(" OPT ");
    if (at != std::string::npos) text->replace(at + 1, 3, 3, ' ');
}

// Drops white space at both ends and turns each inner run into one blank, so that a change of
// spacing alone does not count as new property keywords. A blank is held back until another
// character follows: "  A   B " gives "A B". Null gives an empty string.
std::string normalise(const char* text) {
    std::string out;
    bool blank = false;
    for (const char* p = text ? text : ""; *p; ++p) {
        if (isWhite(*p)) {
            blank = !out.empty();
            continue;
        }
        if (blank) out += ' ';
        blank = false;
        out += *p;
    }
    return out;
}

std::string upper(std::string text) {
    for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

struct Step {
    int code;
    std::string text;
};

}  // namespace

std::string JoinTaskKeywords(const char* const* lines, int count) {
    std::string out;
    for (int i = 0; lines && i < count; ++i) {
        const char* p = lines[i];
        if (!p) continue;
        if (p[0] == 'C' && isWhite(p[1])) ++p;
        for (;;) {
            while (isWhite(*p)) ++p;
            if (!*p) break;
            out += ' ';
            // Inside quotes white space does not end the word and case is kept: title='My job'
            // becomes TITLE='My job'. An unclosed quote runs to the end of its line and no
            // further.
            char quote = 0;
            while (*p && (quote || !isWhite(*p))) {
                char c = *p++;
                // An escaped quote is copied with its backslash and neither opens nor closes a
                // quoted part.
                if (c == '\\' && (*p == '\'' || *p == '"')) {
                    out += c;
                    out += *p++;
                    continue;
                }
                if (quote) {
                    if (c == quote) quote = 0;
                } else if (c == '\'' || c == '"') {
                    quote = c;
                } else {
                    c = char(std::toupper(static_cast<unsigned char>(c)));
                }
                out += c;
            }
        }
    }
    // The closing blank lets a test such as " UHF " match the last word too. It is added before
    // the cut, so a text that is too long may lose it.
    out += ' ';
    if (out.size() > kJoinedKeywordsMax) out.resize(kJoinedKeywordsMax);
    return out;
}

void getTasksU(const TaskListInput* in, TaskListOutput* out) {
    if (!in || !out) return;
    *out = TaskListOutput{};
    std::string joined = JoinTaskKeywords(in->lines, in->lineCount);
    int runEngine = in->runEngineSteps, considerProp = in->considerProperty;
    int hessianUsable = in->hessianUsable, guessUsable = in->guessUsable;
    bool graphics = in->graphicsWanted != 0;
    int unrestricted = in->unrestricted;
    int engine = in->engineChoice <= 0 ? 5 : in->engineChoice;
    // A forced run switches on both engine and property work and tells get_joblist that no earlier
    // Hessian or guess is usable. It has to come before skipProps, which reads runEngine.
    if (hasWord(joined, "RERUN") || hasWord(joined, "EXECUTE=FORCE") || hasWord(joined, "EXECUTE=RERUN")) {
        runEngine = considerProp = 1;
        hessianUsable = guessUsable = 0;
    }
    {
        // SAVEFILES counts as a whole word or with an equals sign after it; a hit inside a longer
        // word, as in NOSAVEFILES, moves the search on.
        size_t at = joined.find("SAVEFILES");
        for (; at != std::string::npos; at = joined.find("SAVEFILES", at + 1)) {
            size_t end = at + 9;
            if ((at == 0 || isWhite(joined[at - 1])) &&
                (end >= joined.size() || isWhite(joined[end]) || joined[end] == '='))
                break;
        }
        out->saveFiles = at != std::string::npos;
    }
    // INPUTONLY stops the property steps just when the engine is to run; the other words do so in
    // either case. These are prefix matches, so a longer word with the same start counts too.
    bool skipProps = (runEngine && (contains(joined, " INPUTONLY") || contains(joined, " INPUT_ONLY"))) ||
                     contains(joined, " SKIPPROP") || contains(joined, " EXECUTE=SKIPPROP") ||
                     contains(joined, " NO_PROPARC");
    if (skipProps) graphics = false;
    if (contains(joined, " UHF ")) unrestricted = 1;
    {
        // The first two words.
        const char* p = joined.c_str();
        // The blank after a word is added when more text follows: " HF 3-21G " gives "HF 3-21G".
        for (int w = 0; w < 2; ++w) {
            while (*p == ' ') ++p;
            if (!*p) break;
            const char* start = p;
            while (*p && *p != ' ') ++p;
            out->summary.append(start, size_t(p - start));
            while (*p == ' ') ++p;
            if (*p) out->summary += ' ';
        }
    }

    // Zeroed so that codes[0] and texts[0] can be read below even when there is no step.
    char texts[kMaxJobSteps][kStepTextSize] = {};
    int codes[kMaxJobSteps] = {};
    int n = 0;
    get_joblist(joined.c_str(), kMaxJobSteps, &n, texts, codes, hessianUsable, guessUsable, in->counts, unrestricted,
                engine);
    // Kept apart from n: with the engine off n drops to 0, yet the kind of job still decides which
    // property steps are added.
    const int code0 = codes[0];
    if (code0 == 16) {
        skipProps = true;
        graphics = false;
    }
    std::string step0 = texts[0];

    bool propWanted = false, semiWanted = false, mechWanted = false;
    std::string props = normalise(in->propKeywords);
    if (considerProp) {
        std::string up = upper(in->propKeywords ? in->propKeywords : "");
        double limit = 500;
        size_t at = up.find("MAXPROPWEIGHT=");
        if (at != std::string::npos) {
            // Steps over the 14 characters of the key: MaxPropWeight=750 gives a limit of 750, and
            // a value starting with NO gives one that no real weight reaches.
            const char* v = up.c_str() + at + 14;
            limit = std::strncmp(v, "NO", 2) == 0 ? 9.9e99 : std::atof(v);
        }
        propWanted = true;
        semiWanted = !(code0 == 2 || in->weight > limit || IsMethod(in->method, nullptr) == 8 ||
                       (code0 == 51 && (contains(joined, " MMFF") || contains(joined, " SYBYL") ||
                                        contains(joined, " MM4"))));
        if (!props.empty()) {
            size_t hit = std::string::npos;
            for (const char* w : {"SOLVENT=NONE", "NOSOLVENT", "NOCTSOLVENT"})
                if ((hit = props.find(w)) != std::string::npos) break;
            // Searching from 4 characters into the hit steps over the SOLVENT= of SOLVENT=NONE
            // itself. Alone, that word clears semiWanted; in "SOLVENT=NONE SOLVENT=SM50R" the
            // second one is found at 13, and both semiWanted and mechWanted are set.
            if (hit != std::string::npos && props.find("SOLVENT=", hit + 4) == std::string::npos) {
                semiWanted = false;
            } else if (contains(props, "SOLVENT=")) {
                semiWanted = true;
                if (contains(props, "SOLVENT=SM50R")) mechWanted = true;
            }
            if (contains(props, "LOGP=MMFF94")) mechWanted = true;
        }
        // Unchanged property keywords do not bring the property steps in by themselves; when
        // engine steps run, n > 0 still does.
        if (in->prevPropKeywords && props == in->prevPropKeywords) propWanted = false;
    }

    std::vector<Step> steps;
    if (!runEngine) {
        n = 0;
    } else if (code0 == 1 && semiWanted) {
        // The word added to the engine step takes the place of the separate step 27, which
        // clearing semiWanted leaves out.
        step0 += " DOPROPIN";
        semiWanted = false;
    } else if (code0 == 10) {
        step0 += " DOPROPIN";
    }
    for (int i = 0; i < n; ++i) steps.push_back({codes[i], i == 0 ? step0 : std::string(texts[i])});
    int added = 0;
    const std::string firstLine = in->lineCount > 0 && in->lines && in->lines[0] ? in->lines[0] : "";
    auto present = [&](const char* word) {
        const std::string& where = steps[0].text.empty() ? firstLine : steps[0].text;
        return contains(where, word);
    };
    // Builds a follow-up step from the whole joined text, less the optimisation word and the words
    // given. With code0 4, " HF OPT FREQ NMR " yields one step that keeps HF and FREQ, then one
    // that keeps HF and NMR, while steps[0] loses both spectrum words.
    auto spectrum = [&](int code, std::initializer_list<const char*> blanked) {
        std::string text = joined;
        blankOpt(&text);
        for (const char* w : blanked) blankWord(&text, w);
        steps.push_back({code, text});
        ++added;
    };
    if (n > 0 && engine == 5) {
        if ((code0 == 4 || code0 == 20) && present(" QMMMSOLVENT=")) {
            std::string& s = steps[0].text;
            size_t at = s.find(" QMMMSOLVENT=");
            size_t end = at + 1;
            while (end < s.size() && !isWhite(s[end])) ++end;
            std::string word = s.substr(at + 1, end - at - 1);
            // The word is copied before this erase, and s must not be used after spectrum, whose
            // push_back can move the steps in memory.
            s.erase(at, end - at);
            spectrum(80, {"NMR", "FREQ", "IRC", "UVVIS", "QMMMSOLVENT"});
            steps.back().text += " " + word;
        }
        if (code0 == 4 && present(" FREQ")) {
            size_t at = steps[0].text.find(" FREQ");
            steps[0].text.replace(at + 1, 4, 4, ' ');
            int code = contains(firstLine, "SMALLMOLECULE") || contains(steps[0].text, "SMALLMOLECULE") ? 4 : 20;
            spectrum(code, {"NMR", "IRC", "UVVIS", "QMMMSOLVENT"});
        }
        if (present(" IRC")) {
            blankWord(&steps[0].text, "IRC");
            spectrum(21, {"FREQ", "NMR", "UVVIS", "QMMMSOLVENT"});
        }
        if (code0 == 4 && present(" NMR")) {
            blankWord(&steps[0].text, "NMR");
            spectrum(20, {"FREQ", "IRC", "UVVIS", "QMMMSOLVENT"});
        }
        if (present(" UVVIS")) {
            blankWord(&steps[0].text, "UVVIS");
            spectrum(20, {"FREQ", "NMR", "IRC", "QMMMSOLVENT"});
        }
    }
    if ((n > 0 || propWanted) && code0 != 5 && code0 != 14 && !skipProps) {
        if (code0 == 10 && n == 0)
            for (const char* w : {"ELCHARGE", "PRINTMO", "CHELPGRID", "CHELPXTND", "BONDORDER", "DIPOLE", "MULPOP"})
                if (contains(props, w)) {
                    steps.push_back({28, ""});
                    break;
                }
        if (mechWanted && code0 != 2) {
            steps.push_back({29, " SOPT MMFF94 ONLYPROPIN"});
            ++added;
        }
        if (semiWanted) {
            size_t pm3 = firstLine.find("PM3");
            // Code 1 with semiWanted still set means the engine steps are off, since the branch
            // above clears it otherwise. An equals sign before PM3 makes it the value of another
            // keyword, as in GUESS=PM3, and AM1 is taken.
            bool usePM3 = code0 == 1 && pm3 != std::string::npos && (pm3 == 0 || firstLine[pm3 - 1] != '=');
            steps.push_back({27, usePM3 ? " PM3 ONLYPROPIN" : " AM1 ONLYPROPIN"});
            ++added;
        }
        size_t conf = props.find("REPRUNECONFS");
        if (conf != std::string::npos) {
            char token[64] = "", value[64] = "";
            nextKeyToken(props.c_str() + conf, token, value, sizeof token);
            std::string word = token;
            if (value[0]) word += std::string("=") + value;
            steps.push_back({30, (n > 0 ? std::string(texts[0]) : joined) + " " + word.substr(0, 63)});
            ++added;
        }
        // Closes the property part. This step, like 28 and 61, is not counted in added, so
        // withAdditions leaves it out.
        steps.push_back({60, ""});
        out->summary += " | PROP";
    }
    if (graphics) {
        steps.push_back({61, ""});
        out->summary += " | GRAPH";
    }
    // A list that is too long loses its tail, where the graphics and property steps stand.
    if (int(steps.size()) > kTaskStepMax) steps.resize(kTaskStepMax);

    for (int m = 0; m < int(steps.size()); ++m) {
        // Turns the engine part round: with n = 3 the indexes go 2, 1, 0, then 3, 4 and on.
        const Step& s = steps[size_t(m < n ? n - 1 - m : m)];
        const char* tag = ProcTokenTag(s.code);
        char line[kStepTextSize + 16];
        std::string text = s.text.substr(0, kJoinedKeywordsMax);
        if (!text.empty()) {
            std::snprintf(line, sizeof line, "<%6s> %s\n", tag, text.c_str());
            out->listing += line;
        } else {
            // A step without text of its own shows the job's lines as given. Dots fill the tag
            // column of the further lines, so GetTaskToken finds no closing bracket there and
            // returns the line itself.
            for (int i = 0; i < in->lineCount; ++i) {
                std::string l = in->lines[i] ? std::string(in->lines[i]).substr(0, kJoinedKeywordsMax) : "";
                if (i == 0) std::snprintf(line, sizeof line, "<%6s> %s\n", tag, l.c_str());
                else std::snprintf(line, sizeof line, " %6s  %s\n", "......", l.c_str());
                out->listing += line;
            }
            if (in->lineCount == 0) {
                std::snprintf(line, sizeof line, "<%6s> \n", tag);
                out->listing += line;
            }
        }
        out->tags += std::string(tag) + " ";
    }
    out->totalSteps = int(steps.size());
    out->engineSteps = n;
    out->withAdditions = n + added;
}

// A tag padded to six characters has its closing bracket as the eighth character of the line, so
// the first eight are enough to look at: three blanks and OPT between the brackets give "OPT".
// Callers tell the cases apart by the pointer returned; a null line gives tag, left empty.
const char* GetTaskToken(const char* line, char* tag) {
    if (!tag) return line;
    tag[0] = '\0';
    if (!line || !line[0] || line[0] == '#') return tag;
    char head[9] = {0};
    std::strncpy(head, line, 8);
    const char* p = head + 1;
    while (*p == ' ') ++p;
    const char* close = std::strchr(p, '>');
    if (!close) return line;
    std::snprintf(tag, 8, "%.*s", int(close - p), p);
    return tag;
}
