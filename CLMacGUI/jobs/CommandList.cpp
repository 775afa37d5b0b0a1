// Command list of a molecule's job; see CommandList.h.
#include "CLMacGUI/jobs/CommandList.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "CLMacGUI/documents/CmdList.h"
#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/model/JobWords.h"
#include "CLMacGUI/model/Keywords.h"
#include "CLMacGUI/jobs/Steps.h"
#include "CLMacGUI/jobs/Tasks.h"
#include "CLMacGUI/model/Elements.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/Propin.h"
#include "CLMacGUI/model/Properties.h"
#include "CLMacGUI/surfaces/Surfaces.h"
#include "kx/KXTokens.h"

// Turns a molecule's keywords, its earlier results and its graphics requests into the text list of
// engine commands for its job, and returns the job's state. CmdList5 sorts the keywords into root
// keys, compares them with those of the earlier results, decides what must run, and prints a
// commented header, one block per step from getTasksU and the graphics commands. The two other
// entry points fill its input from a plan or a parameter record. Printing goes through
// CmdPrintfn2, whose running length also records an overflow, which CmdList5 checks last.
const char kCmdOverflowMarker[] = "\n#$Overflow$\n";

// Appends at *length, or at the terminator when no length is passed. The return value is the full
// length of the formatted text, even when less or nothing was stored; 0 means no buffer or a
// format error.
int CmdPrintfn2(char* buffer, int size, int* length, const char* format, ...) {
    if (!buffer || size <= 0) return 0;
    char piece[2080];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(piece, sizeof piece, format, args);
    va_end(args);
    if (n < 0) return 0;
    // vsnprintf reports the length it wanted, not the one it wrote, so it is limited to what the
    // piece holds: 2079 characters in one call.
    int pieceLength = std::min<int>(n, int(sizeof piece) - 1);
    int here = length ? *length : int(strnlen(buffer, size_t(size)));
    // After an overflow the length lies beyond the buffer, so each later call ends here and the
    // marker stays the last text.
    if (here < 0 || here >= size) return n;
    // Four bytes are kept spare. With size 100 and 90 characters written, a piece of 5 still fits
    // (99 < 100), while one of 6 counts as an overflow.
    if (here + pieceLength + 4 < size) {
        std::memcpy(buffer + here, piece, size_t(pieceLength) + 1);
        if (length) *length = here + pieceLength;
        return n;
    }
    // The marker always ends a cut list, over its last characters when
    // the room is gone, so no reader takes the list for whole.
    int marker = int(sizeof kCmdOverflowMarker) - 1;
    // The marker has 13 characters and needs 14 bytes. With size 100 and 95 characters written it
    // starts at 86, over the end of the list, and its terminator takes the last byte. A buffer too
    // small for it gets none.
    if (size > marker) std::memcpy(buffer + std::min(here, size - marker - 1), kCmdOverflowMarker, size_t(marker) + 1);
    // Past the end: nothing more is appended.
    if (length) *length = 2 * std::max(here, size);
    return n;
}

// Makes keyword lines comparable whatever their word order and spacing: "C OPT HF" and "HF  OPT"
// both give "HF OPT". The lone C is the continuation mark, not a keyword. Case matters, and
// repeated words stay repeated.
std::string CanonicalWordSet(const char* text) {
    std::vector<std::string> words;
    std::string word;
    for (const char* p = text ? text : "";; ++p) {
        // The terminator counts as a separator, so the last word is stored before the loop ends.
        if (!*p || std::isspace(static_cast<unsigned char>(*p))) {
            if (!word.empty() && word != "C") words.push_back(word);
            word.clear();
            if (!*p) break;
        } else {
            word += *p;
        }
    }
    std::sort(words.begin(), words.end());
    std::string out;
    for (const std::string& w : words) out += (out.empty() ? "" : " ") + w;
    return out;
}

const char* JobStateName(int state) {
    switch (state) {
    case kJobCompleted: return "Completed";
    case kJobRetry: return "Retry";
    case kJobRerun: return "Rerun";
    case kJobPending: return "Pending";
    case kJobPendingWithArchive: return "Pending With Archive";
    case kJobPropertyPending: return "Property Pending";
    case kJobGraphicsPending: return "Graphics Pending";
    case kJobError: return "Error";
    default: return "Unknown";
    }
}

namespace {

bool isWhite(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// Blanks the word starting at text[at + 1] (after its leading blank) up to white space.
void blankFrom(std::string* text, size_t at) {
    // Overwriting instead of erasing keeps the line's length, so positions found earlier stay
    // valid.
    for (size_t i = at + 1; i < text->size() && !isWhite((*text)[i]); ++i) (*text)[i] = ' ';
}

// The word at the start of text or after a blank, followed by the end,
// white space or '='; npos when absent.
size_t findWord(const std::string& written, const char* word) {
    // The program's own words in any case, as the table of job words takes them.
    std::string text = written;
    // The copy has the same length, so a position found in it also fits the text passed in. The
    // word looked for must be given in capitals.
    for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
    size_t length = std::strlen(word);
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        size_t end = at + length;
        // A hit inside a longer word is passed over and the search goes on one character later.
        // Allowing "=" after the word lets PRUNEARCHIVE match PRUNEARCHIVE=NO.
        if ((at == 0 || text[at - 1] == ' ') && (end >= text.size() || isWhite(text[end]) || text[end] == '='))
            return at;
    }
    return std::string::npos;
}

double elementMass(int z) {
    // The table is used up to element 88. CmdList5 asks for 1 to 102, so there the elements from
    // 89 on weigh 299 each.
    if (z >= 1 && z <= 88) return atomLUT[z].mass;
    return z > 102 ? 300.0 : 299.0;
}

// Whether a pending request needs the engines: a volume, surface or
// property item whose value the graphics engine cannot make alone.
bool graphicsNeedEngines(const char* info) {
    // Values that need no engine run. "surface=vdw pending" is met by the graphics alone, whereas
    // "surface=density pending" makes the function return true.
    static const char* const own[] = {"potential_mech",   "potential(mech)", "potential_approx",
                                      "potential(approx)", "potential_q2",    "potential(q2)",
                                      "vdw",              "sasa",            "none"};
    const char* line = info ? info : "";
    while (*line) {
        const char* end = std::strchr(line, '\n');
        std::string text = end ? std::string(line, size_t(end - line)) : std::string(line);
        // Moved on before the tests, so that skipping a line cannot repeat it.
        line = end ? end + 1 : line + text.size();
        if (!contains(text, "pending") && !contains(text, "Pending")) continue;
        const char* p = text.c_str();
        char token[256], value[256];
        while ((p = nextKeyToken(p, token, value, sizeof token))) {
            // Items stand before the status word; what follows it on the line is not looked at.
            if (!strcasecmp(token, "PENDING") || !strcasecmp(token, "COMPLETED")) break;
            if (strncasecmp(token, "VOLUME=", 7) && strncasecmp(token, "SURFACE=", 8) &&
                strncasecmp(token, "PROPERTY=", 9))
                continue;
            // One of the three prefixes has just matched, so the token is sure to hold a "=".
            const char* v = std::strchr(token, '=') + 1;
            bool ownWork = false;
            for (const char* o : own)
                if (strcasecmp(v, o) == 0) ownWork = true;
            if (!ownWork) return true;
        }
    }
    return false;
}

const char* commandOfTag(const std::string& tag) {
    static const struct {
        const char* tag;
        const char* command;
    } table[] = {{"mech", "RunMechanics"},     {"mmx", "RunMechanics"},     {"mechP", "RunMechanics"},
                 {"semi", "RunSemiempirical"}, {"semiP", "RunSemiempirical"}, {"semig", "RunSemiempirical"},
                 {"ab", "RunAbinitio"},        {"dft", "RunLDFT"},           {"dftP", "RunLDFT"},
                 {"g9x", "RunG9x"},            {"psgvb", "RunMorvel"},       {"qchem", "RunQChem"},
                 {"qchrp", "RunQChem"},        {"dyncon", "RunDyncon"},      {"sconh", "RunConfanal"},
                 {"conh", "RunConfanal"},      {"confP", "RunConfanal"},     {"prop", "RunProperty"},
                 {"qmmm", "RunQmMmDriver"},    {"align", "RunAlign"}};
    for (const auto& row : table)
        if (tag == row.tag) return row.command;
    return nullptr;
}

}  // namespace

int CmdList5(const CmdList5Input* in, char* commandText, int commandSize) {
    if (!in || !commandText || commandSize <= 0) return kJobError;
    commandText[0] = '\0';
    int length = 0;
    // Each print goes through the one running length. Keywords and names are passed as arguments,
    // not as the format, so a percent sign in them is printed as it is.
    auto print = [&](const char* format, auto... args) {
        CmdPrintfn2(commandText, commandSize, &length, format, args...);
    };
    auto text = [](const char* t) { return t ? t : ""; };
    const char* keywordsLine = text(in->keywordsLine);
    const char* oldKeywords = text(in->oldKeywords);
    int archiveState = in->archiveState;

    // 1. Element rows and weight.
    int rows[4] = {0, 0, 0, 0}, atoms = 0;
    double weight = 0;
    if (in->elementCounts)
        for (int z = 1; z <= 102; ++z) {
            int n = in->elementCounts[z];
            if (n <= 0) continue;
            // Counts atoms by period: H to He, Li to Ne, Na to Ar, and the rest. Benzene gives
            // rows 6, 6, 0, 0 and 12 atoms. The table of counts is indexed by atomic number and
            // must reach 102.
            rows[z <= 2 ? 0 : z <= 10 ? 1 : z <= 18 ? 2 : 3] += n;
            atoms += n;
            weight += n * elementMass(z);
        }

    // 2-3. Working line and switch words.
    bool continued = keywordsLine[0] == 'C' && isWhite(keywordsLine[1]);
    // The added blanks let a search for " WORD " also find the first and last word. A continued
    // line needs none in front, because the white space after its C serves.
    std::string line = (continued ? "" : " ") + std::string(keywordsLine) + " ";
    // Words split at any white space, and each word tagged "BE:" (any
    // case) stands as itself, as every check of the job reads them.
    for (char& c : line)
        if (isWhite(c)) c = ' ';
    BlankBackEndTags(&line);
    // The switch words in any case, as every other word of the line.
    auto find = [&line](const char* word) {
        std::string upper = line;
        for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
        return upper.find(word);
    };
    bool skip = false, useCurrent = false;
    // Two of the spellings end in a blank and match whole words; the other two are beginnings, so
    // SKIPCALCULATION is caught as well. blankFrom then takes out the whole word, whatever its
    // ending.
    for (const char* w : {" SKIP ", " SKIPCALC ", " SKIPCALCU", " EXECUTE=SKIPCAL"}) {
        size_t at = find(w);
        if (at == std::string::npos) continue;
        skip = true;
        blankFrom(&line, at);
        break;
    }
    {
        size_t at = find(" REGENERATE_AR");
        if (at == std::string::npos) at = find(" REGENERATE ");
        if (at != std::string::npos) {
            skip = false;
            // A regeneration cancels the skip. State 1 also makes runNeeded true below even for
            // unchanged keys, which need state 0 to go without a run, and keeps step 11 from
            // setting the skip again.
            if (archiveState == kArchiveStateAbbreviated || archiveState == 0) archiveState = 1;
            blankFrom(&line, at);
        }
        at = find(" USECURRENTARCHIVE");
        if (at != std::string::npos) {
            useCurrent = true;
            blankFrom(&line, at);
        }
    }

    // Control characters, or keywords longer than an engine step holds,
    // refuse the job: a cut or altered keyword must never run.
    for (const char* p = keywordsLine; *p; ++p)
        if (std::iscntrl(static_cast<unsigned char>(*p)) && *p != '\t') {
            print("# Refused: control characters in the keywords\n");
            print("# Molecule Mode: '%s' [%d] \n", JobStateName(kJobError), kJobError);
            return kJobError;
        }
    if (line.size() > size_t(kJoinedKeywordsMax)) {
        // The line carries one added blank at each end, hence the 2 taken off the limit that is
        // reported.
        print("# Refused: keywords longer than %d characters\n", kJoinedKeywordsMax - 2);
        print("# Molecule Mode: '%s' [%d] \n", JobStateName(kJobError), kJobError);
        return kJobError;
    }

    // 4-5. Root keys and the rebuilt line. A second, different method or
    // basis word stays among the other words: the engine refuses the
    // conflict by name rather than one level running silently.
    std::string task, method, basis, preStep, preOpt, others;
    {
        const char* p = line.c_str();
        char token[kStepTextSize], value[kStepTextSize];
        while ((p = nextKeyToken(p, token, value, sizeof token))) {
            if (!token[0]) continue;
            // Root keys are cut to 31 characters; a word that ends among the others keeps its full
            // length.
            std::string word = std::string(token).substr(0, 31);
            if (IsWordTask(token)) {
                // The last task word wins, except that OPT does not replace a conformer or profile
                // task: "SCONFANAL OPT" stays SCONFANAL, and the OPT drops out of the rebuilt
                // line.
                bool keep = word == "OPT" && (task == "CONFANAL" || task == "SCONFANAL" || task == "SLCONFANAL" ||
                                              task == "DYNCON" || task == "SDYNCON");
                if (!keep) task = word;
            } else if (int c = IsWordMethod(token); c && (method.empty() || method == word)) {
                method = word;
                // A method rated 8 turns the task into OPT unless SOPT was read before it. A task
                // word further along the line can still change that.
                if (c == 8 && task != "SOPT") task = "OPT";
            } else if (IsBasis(token) && (basis.empty() || basis == word)) {
                basis = word;
            } else if (IsPrestep(token, nullptr) == 1) {
                preOpt = word;
            } else if (int k = IsPrestep(token, nullptr); k == 2 || k == 3) {
                preStep = word;
            } else {
                others += (others.empty() ? "" : " ") + std::string(token);
            }
        }
    }
    {
        std::string rebuilt;
        // Gives a fixed order whatever was typed: "6-31G* FREQ HF OPT" becomes " OPT HF 6-31G*
        // FREQ ". The leading and trailing blanks are needed again by the searches below.
        for (const std::string* piece : {&task, &method, &basis, &preStep, &preOpt, &others})
            if (!piece->empty()) rebuilt += *piece + " ";
        line = " " + rebuilt;
        // The default is set after the rebuild, so the header shows SOPT while the line itself
        // holds no such word; step 12 depends on the difference.
        if (task.empty()) task = "SOPT";
    }

    // 6. Keys compared.
    bool keysUnchanged = false;
    if (oldKeywords[0]) {
        std::string newLine = line.substr(1), old = oldKeywords;
        if (archiveState == kArchiveStateAbbreviated) {
            // For an abbreviated archive, a single point is met by an optimisation at the same
            // level: cutting the S makes "SOPT HF 3-21G" equal to "OPT HF 3-21G". In the same way,
            // frequencies the archive has but the job does not ask for are blanked out of the old
            // keys.
            if (newLine.compare(0, 5, "SOPT ") == 0 && old.compare(0, 4, "OPT ") == 0) newLine = newLine.substr(1);
            if (!contains(" " + newLine, " FREQ")) {
                size_t at = old.find(" FREQ");
                if (at != std::string::npos && (at + 5 == old.size() || old[at + 5] == ' '))
                    old.replace(at + 1, 4, "    ");
            }
        }
        keysUnchanged = CanonicalWordSet(newLine.c_str()) == CanonicalWordSet(old.c_str());
    }

    // 7. Binary directory, its case as written: it names a folder.
    std::string binaryDir;
    {
        size_t at = line.find(" BINARYDIR=");
        if (at != std::string::npos) {
            size_t wordEnd = at + 1;
            while (wordEnd < line.size() && !isWhite(line[wordEnd])) ++wordEnd;
            // Taken out after the comparison above, so a changed directory still counts as changed
            // keys. RunInitializeJob gets it back separately.
            line.erase(at, wordEnd - at);
            // The value comes from the keywords as typed, searched without regard to case. The
            // blank in front lets the word match at the very start too.
            std::string original = " " + std::string(keywordsLine);
            size_t from = std::string::npos;
            for (size_t i = 0; i + 11 <= original.size(); ++i)
                if (strncasecmp(original.c_str() + i, " BINARYDIR=", 11) == 0) {
                    from = i + 11;
                    break;
                }
            if (from != std::string::npos)
                for (size_t i = from; i < original.size() && !isWhite(original[i]) && binaryDir.size() < 31; ++i)
                    binaryDir += original[i];
        }
    }

    // 8. Decisions.
    bool chargeSame = in->charge == in->oldCharge && in->multiplicity == in->oldMultiplicity;
    // A run is spared when the keys match, the archive state is 0 and the charge and multiplicity
    // are the same. An old multiplicity below 1 means that the old values are unknown, and they
    // are then not held against the results.
    bool runNeeded = !(keysUnchanged && archiveState == 0 && (in->oldMultiplicity < 1 || chargeSame));
    bool hessianUsable = text(in->hessianName)[0] != '\0';
    // Orbitals belong to one electron count and spin, so unlike the Hessian they also need a known
    // and equal charge and multiplicity.
    bool orbitalsUsable = text(in->orbitalSetName)[0] != '\0' && in->oldMultiplicity >= 1 && chargeSame;
    bool propChanged = false;
    if (in->propKeywords && in->oldPropKeywords) {
        std::string oldProp = in->oldPropKeywords, newProp = in->propKeywords;
        // PROPRERUN is a request, not a property. In the old words it is blanked so that it makes
        // no difference by itself; in the new ones it counts as a change.
        size_t at = findWord(oldProp, "PROPRERUN");
        if (at != std::string::npos)
            for (size_t i = at; i < oldProp.size() && !isWhite(oldProp[i]); ++i) oldProp[i] = ' ';
        // Tags of PROP: words dropped.
        for (size_t i = 0; i < newProp.size(); ++i) {
            if (i > 0 && !isWhite(newProp[i - 1])) continue;
            // Tags are removed at the start of a word, so PROP:POP compares as POP. The branch
            // below does the same for a tag with one more character before its colon.
            if (newProp.compare(i, 5, "PROP:") == 0) newProp.replace(i, 5, "     ");
            else if (newProp.compare(i, 4, "PROP") == 0 && i + 5 < newProp.size() && newProp[i + 5] == ':')
                newProp.replace(i, 6, "      ");
        }
        propChanged = CanonicalWordSet(oldProp.c_str()) != CanonicalWordSet(newProp.c_str()) ||
                      findWord(in->propKeywords, "PROPRERUN") != std::string::npos;
    } else if (in->propKeywords) {
        propChanged = in->propKeywords[0] != '\0';
    } else if (in->oldPropKeywords) {
        propChanged = in->oldPropKeywords[0] != '\0';
    }
    bool propNeeded = runNeeded || propChanged;
    // The current archive is taken as it stands, so nothing is rerun. propNeeded was worked out
    // before runNeeded is cleared here, so properties still follow when the keys had changed;
    // without old keywords they are requested outright.
    if (useCurrent) {
        keysUnchanged = true;
        runNeeded = false;
        hessianUsable = orbitalsUsable = true;
        if (!propNeeded && !oldKeywords[0]) propNeeded = true;
    }
    bool archiveUsable = runNeeded && (hessianUsable || orbitalsUsable);
    bool prune = false;
    if (in->propKeywords) {
        std::string props = in->propKeywords;
        size_t at = findWord(props, "PRUNEARCHIVE");
        // The 15 characters compared are "PRUNEARCHIVE=NO"; the bare word or another value turns
        // pruning on.
        prune = at != std::string::npos && strncasecmp(props.c_str() + at, "PRUNEARCHIVE=NO", 15) != 0;
    }

    // 9. Header.
    long memory = readmaxmemory_(nullptr);
    print("# Verbose Mode: 1\n");
    print("# version: %s %s %s %s\n", "ORVANTA MODEL", "126", " 126x", "PowerPC(Darwin)");
    print("# rootKeys: '%s' '%s' '%s' '%s' '%s'\n", task.c_str(), method.c_str(), basis.c_str(), preStep.c_str(),
          preOpt.c_str());
    print("# new Keys: '%s'\n", keywordsLine);
    print("# old Keys: '%s'\n", oldKeywords);
    print("# new Prop: '%s'\n", text(in->propKeywords));
    print("# old Prop: '%s'\n", text(in->oldPropKeywords));
    print("# hessian : '%s' (%d)\n", text(in->hessianName), int(hessianUsable));
    print("# wavefn  : '%s' (%d)\n", text(in->orbitalSetName), int(orbitalsUsable));
    print("# IRS     :  %d\n", archiveState);
    print("# Graphic :  %d\n", in->graphicsCount);
    if (in->graphicsInfo) print("# graphinf:  '%s'\n", in->graphicsInfo);
    if (in->graphicsOptions) print("# graphopt:  '%s'\n", in->graphicsOptions);
    print("# Atoms   :  %d (%d,%d,%d,%d)\n", atoms, rows[0], rows[1], rows[2], rows[3]);
    // Dividing by 131072 turns 8-byte words into megabytes, as 131072 * 8 = 1048576: a value of
    // 1310720 prints as 10.00.
    print("# Avail RAM: %5.2f Mb\n", double(memory) / 131072.0);
    print("# Method  :  %s (%d)\n", method.c_str(), IsWordMethod(method.c_str()));
    print("# ..Local?:  %d %d\n", IsMethodLocalizable(0, method.c_str()), IsMethodLocalizable(1, method.c_str()));
    print("# ..Dense?:  %d %d\n", IsDensityBad(0, method.c_str()), IsDensityBad(1, method.c_str()));

    // 10. QM/MM words.
    std::string qmmm;
    for (size_t at = line.find(" QMMM:"); at != std::string::npos; at = line.find(" QMMM:", at + 1)) {
        size_t end = at + 1;
        while (end < line.size() && !isWhite(line[end])) ++end;
        std::string word = line.substr(at, end - at);
        // Each word is stored with its leading blank, so the collection can be printed straight
        // after the body of the qmmm step.
        if (qmmm.size() + word.size() <= 2047) qmmm += word;
        blankFrom(&line, at);
    }

    // 11. A name-database archive with the same keys needs no run unless a
    // pending graphics request needs the engines.
    if (archiveState == kArchiveStateAbbreviated && keysUnchanged) {
        skip = true;
        if (in->graphicsCount && graphicsNeedEngines(in->graphicsInfo)) skip = false;
    }

    // 12. A single point with a pre-optimisation at its own level is an optimisation.
    std::string initLine = line;
    {
        bool sameLevel = (preOpt == "PREOPT=PM3" && method == "PM3") ||
                         (!basis.empty() && preOpt == "PREOPT=" + basis && method == "HF");
        size_t sopt = line.find("SOPT");
        // " SOPT HF 3-21G PREOPT=3-21G " loses its PREOPT word and the S, which leaves OPT. The
        // position is tested because a defaulted SOPT is not in the line; such a job stays a
        // single point.
        if (task == "SOPT" && sameLevel && sopt != std::string::npos) {
            size_t at = line.find(" " + preOpt);
            if (at != std::string::npos) blankFrom(&line, at);
            line[sopt] = ' ';
        }
    }

    // 13.
    if (!binaryDir.empty()) print("SetBinaryDirectory %s\n", binaryDir.c_str());

    int commands = 0;
    bool forcedRerun = false, propertyWritten = false, graphicsWritten = false, resultsEnded = false;
    if (!skip) {
        const char* lines[] = {line.c_str()};
        // Filled by position, so the values must keep the order of the fields in TaskListInput.
        TaskListInput task5 = {lines, 1, method.c_str(), in->propKeywords, in->oldPropKeywords, int(runNeeded),
                               int(propNeeded), int(hessianUsable), int(orbitalsUsable), 0,
                               {rows[0], rows[1], rows[2], rows[3]}, weight, int(in->multiplicity > 1), 1};
        TaskListOutput tasks;
        getTasksU(&task5, &tasks);
        if (tasks.saveFiles) {
            print("SaveDebugFiles\n");
        }
        // The earlier results are saved as the previous archive before a step can overwrite them,
        // so later merges can draw on them.
        if (archiveUsable) {
            print("MarkArchiveIncomplete (A)\n");
            print("CopyArchiveToPreviousArchive\n");
            ++commands;
        }
        // A forced rerun counts just for jobs of more than one step. The step list has already
        // been made, so this changes the initialisation, the graphics and the final state, not the
        // steps themselves.
        if (tasks.totalSteps > 1 && (contains(line, " RERUN") || contains(line, " EXECUTE=FORCE") ||
                                     contains(line, " EXECUTE=RERUN"))) {
            keysUnchanged = false;
            hessianUsable = false;
            runNeeded = true;
            forcedRerun = true;
        }
        // The job starts afresh unless there are earlier results with the same keys and a Hessian;
        // with those it carries on from the archive.
        if (runNeeded && (archiveState == 0 || !keysUnchanged || !hessianUsable)) {
            print("RunInitializeJob\n");
            print("  %s", initLine.c_str());
            if (!binaryDir.empty()) print(" BINARYDIR=%s ", binaryDir.c_str());
            print("\nEndStep\n");
            print("CopyArchiveToPreviousArchive\n");
            ++commands;
        }
        const int E = tasks.engineSteps, P = tasks.withAdditions;
        const char* cursor = tasks.listing.c_str();
        for (int i = 0; *cursor && !resultsEnded; ++i) {
            const char* end = std::strchr(cursor, '\n');
            std::string stepLine = end ? std::string(cursor, size_t(end - cursor)) : std::string(cursor);
            cursor = end ? end + 1 : cursor + stepLine.size();
            // Continuation lines of a step belong to it.
            while (*cursor == ' ') {
                const char* e = std::strchr(cursor, '\n');
                cursor = e ? e + 1 : cursor + std::strlen(cursor);
            }
            char tagBuffer[8];
            std::string tag = GetTaskToken(stepLine.c_str(), tagBuffer);
            // The first nine columns of a step line hold its tag, and the command's input follows
            // them.
            std::string body = stepLine.size() > 9 ? stepLine.substr(9) : "";
            const char* command = commandOfTag(tag);
            if (command) print("%s\n", command);
            else print("Run???%.8s???\n", stepLine.c_str());
            print("%s", body.c_str());
            if (tag == "ab") print(" AVAILRAM=%ld ", memory);
            if (tag == "qmmm") print("%s", qmmm.c_str());
            print("\nEndStep\n");
            ++commands;
            if (tag == "prop") {
                propertyWritten = true;
                // Pruning follows the property step, with the full archive copied to the previous
                // one first.
                if (prune) {
                    print("CopyArchiveToPreviousArchive\n");
                    print("RunPruneArchive\n");
                    print("%s", body.c_str());
                    print("\nEndStep\n");
                }
            }
            // Archive handling between steps, none after the last. With E = 2, P = 3 and no usable
            // archive, step 0 marks the archive (B) and copies it, step 1 merges and copies, and
            // step 2 does nothing. With a usable archive, step 0 merges, marks (C) and copies,
            // since there are already results to merge.
            if (i + 1 < P) {
                if (i == 0 && !archiveUsable) {
                    if (E > 1) print("MarkArchiveIncomplete (B)\n");
                } else {
                    if (i + 1 <= E) print("MergePreviousArchiveIntoArchive\n");
                    if (i + 1 < E) print("MarkArchiveIncomplete (C)\n");
                }
                print("CopyArchiveToPreviousArchive\n");
            }
            // Results lines.
            if (tag == "qchrp") {
                print("PackResults IRC\n");
            } else if (tag == "dyncon") {
                print("PackResults Profile\n");
                // Ends the step loop and also keeps the graphics commands below from being
                // written, because the results of this job are a list.
                resultsEnded = true;
            } else if (tag == "conh") {
                // The body is padded so that the word also matches at its ends, and no longer word
                // containing it does.
                if (contains(" " + body + " ", " DYNCON ")) {
                    if (contains(" " + body + " ", " SDYNCON ")) {
                        print("# Ignoring list resultPackResults Profile\n");
                    } else {
                        print("PackResults Profile\n");
                        resultsEnded = true;
                    }
                } else {
                    print("PackResults Conformer\n");
                    resultsEnded = true;
                }
            } else if (tag == "confP") {
                std::string props = in->propKeywords ? in->propKeywords : "";
                size_t at = props.find("PROP:CONF:NAMEPREF=");
                if (at != std::string::npos && (at == 0 || isWhite(props[at - 1]))) {
                    // 19 is the length of "PROP:CONF:NAMEPREF=". With the value Low the line
                    // becomes "PackResults Low"; an empty value or NO leaves a comment instead.
                    size_t from = at + 19, to = from;
                    while (to < props.size() && !isWhite(props[to])) ++to;
                    std::string value = props.substr(from, to - from);
                    if (value.empty() || value == "NO") print("# Ignoring list results for properties conformation run\n");
                    else print("PackResults %s\n", value.c_str());
                }
            } else if (tag == "qmmm") {
                bool no = false;
                for (const char* w : {"QMMM:SHOWCONFIG=NO", "QMMM:SAVECONFIG=NO"})
                    if (contains(qmmm, w)) no = true;
                print(no ? "# Ignoring list results for Dynamics (2)\n" : "PackResults DynamicConfigs\n");
            }
        }
    }

    // 15. Graphics.
    if (in->graphicsCount && !resultsEnded) {
        std::string info = text(in->graphicsInfo), options = text(in->graphicsOptions);
        // Graphics are left out when the request text exists but nothing in it is pending, no
        // rerun is asked for, and no completed graphics would be outdated by a run. A missing text
        // counts as work to do.
        bool nothing = in->graphicsInfo && !contains(info, "pending") && !contains(options, " RERUNGRAPH") &&
                       !contains(options, "GRAPHRERUN") && (!contains(info, "completed") || !runNeeded);
        if (!nothing) {
            if (in->graphicsMode == 1) {
                print("UpdateGraphics\n");
            } else if (in->graphicsMode == 2) {
                print("UnPackGraphics\n");
                print("RunGraphics\n");
                print(" %s\n", keywordsLine);
                print("EndStep\n");
                print("PackGraphics\n");
            } else {
                print("RunGraphics\n");
                // Completed graphics belong to the results being replaced, so GRAPHRERUN is added
                // to have them made again.
                if (contains(info, "completed") && runNeeded) print(" %s GRAPHRERUN\n", keywordsLine);
                else print(" %s\n", keywordsLine);
                print("EndStep\n");
            }
            graphicsWritten = true;
            ++commands;
        }
    }

    // 16. State.
    int state;
    // The order of the tests sets the priority. SaveDebugFiles and SetBinaryDirectory are not
    // counted as commands, so a list with nothing else is Completed. Without a run the state names
    // the first kind of work written, property before graphics; a new run is Pending, or Pending
    // With Archive when a Hessian or orbitals can be reused.
    if (commands == 0) state = kJobCompleted;
    else if (forcedRerun || archiveState == kArchiveStateAbbreviated) state = kJobRerun;
    else if (!runNeeded) state = propertyWritten ? kJobPropertyPending : graphicsWritten ? kJobGraphicsPending : kJobError;
    else if (archiveState != 0 && keysUnchanged) state = kJobRetry;
    else state = hessianUsable || orbitalsUsable ? kJobPendingWithArchive : kJobPending;
    print("# Molecule Mode: '%s' [%d] \n", JobStateName(state), state);
    // A cut list must not run.
    if (length > commandSize) state = kJobError;
    // Without an overflow the length stays below commandSize; after one it is at least twice that,
    // which is what the test above looks for.
    return state;
}

int CmdList5ForPlan(const JobPlanInput* plan, int graphicsMode, char* commandText, int commandSize) {
    if (!plan) return kJobError;
    // Zeroed so that inputs a plan does not set, such as the graphics options, are null and read
    // as empty.
    CmdList5Input in = {};
    in.keywordsLine = plan->keywordsLine ? plan->keywordsLine : "";
    // Results made for another charge or multiplicity are not a retry of
    // these settings: they count as made with other keywords.
    in.oldKeywords = plan->archiveMismatch ? nullptr : plan->oldKeywords;
    in.propKeywords = plan->propKeywords;
    in.oldPropKeywords = plan->oldPropKeywords;
    // The length of the text serves as the count, because CmdList5 tests it for zero or not: an
    // empty request writes no graphics commands.
    in.graphicsCount = plan->graphicsInfo ? int(std::strlen(plan->graphicsInfo)) : 0;
    in.graphicsInfo = plan->graphicsInfo;
    in.hessianName = plan->hessianName ? plan->hessianName : "";
    in.orbitalSetName = plan->orbitalSetName ? plan->orbitalSetName : "";
    in.elementCounts = plan->elementCounts;
    in.charge = plan->charge;
    in.multiplicity = plan->multiplicity;
    in.archiveState = plan->archiveState;
    // A plan carries no old charge; a difference is reported by archiveMismatch above. The current
    // values are therefore passed as the old ones, with multiplicity 0 when there is no archive,
    // which makes orbitals unusable.
    in.oldCharge = plan->charge;
    in.oldMultiplicity = plan->archiveState == kArchiveStateNone ? 0 : plan->multiplicity;
    in.graphicsMode = graphicsMode;
    return CmdList5(&in, commandText, commandSize);
}

int CmdList5ForParams(const CmdListParams* params, int graphicsMode, char* commandText, int commandSize) {
    if (!params) return kJobError;
    // Null is passed on as null, since CmdList5 treats absent property words differently from an
    // empty text when it looks for changes.
    auto text = [](OVString* s) -> const char* { return s ? GetOVStringBuffer(s) : nullptr; };
    // Filled by position, so the order must follow the fields of JobPlanInput. Missing keywords
    // become an empty line rather than null.
    JobPlanInput plan = {params->keywords ? GetOVStringBuffer(params->keywords) : "",
                         params->archiveState,
                         0,
                         0,
                         text(params->initialKeywords),
                         text(params->propin),
                         text(params->propKeywords),
                         text(params->isoInfo),
                         params->hessian,
                         params->wfnName,
                         params->counts,
                         params->charge,
                         params->multiplicity};
    return CmdList5ForPlan(&plan, graphicsMode, commandText, commandSize);
}
