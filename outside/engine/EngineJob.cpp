// The job's input and the choice of engine; see EngineJob.h.
#include "outside/engine/EngineJob.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "CLMacGUI/documents/Archive.h"
#include "CLMacGUI/model/CalcSetup.h"
#include "CLMacGUI/model/InputText.h"
#include "CLMacGUI/model/Keywords.h"
#include "CLMacGUI/model/JobWords.h"
#include "kx/KXTokens.h"

namespace {

constexpr size_t kMaxInputLines = 200000;
constexpr size_t kMaxAtoms = 10000;
constexpr int kWordSize = 256;

std::vector<std::string> wordsOf(const std::string& text) {
    std::vector<std::string> words;
    char token[kWordSize];
    const char* at = text.c_str();
    while ((at = nextKeyToken(at, token, nullptr, kWordSize)) != nullptr)
        if (token[0]) words.push_back(token);
    return words;
}

std::string upper(std::string text) {
    for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string lower(std::string text) {
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool isBlankLine(const std::string& line) { return line.find_first_not_of(" \t\r") == std::string::npos; }


struct Psi4Method {
    const char* word;    // the method name without spin prefix
    const char* driver;  // psi4's name of it
    int kind;            // 0 SCF, 1 density functional, 2 MP2, 3 advanced (closed shells)
    const char* option;  // an extra "name value" psi4 option, or ""
};

// The levels psi4 computes, by the method words of the keyword vocabulary.
const Psi4Method kPsi4Methods[] = {
    {"HF", "scf", 0, ""},
    {"SVWN", "svwn", 1, ""},
    {"LOCAL", "svwn", 1, ""},
    {"BLYP", "blyp", 1, ""},
    {"B3LYP", "b3lyp", 1, ""},
    {"BP", "bp86", 1, ""},
    {"PW91", "pw91", 1, ""},
    {"MP2", "mp2", 2, "mp2_type conv"},
    {"RIMP2", "mp2", 2, "mp2_type df"},
    {"RI-MP2", "mp2", 2, "mp2_type df"},
    {"MP3", "mp3", 3, "mp_type conv"},
    {"MP4", "mp4", 3, ""},
    {"MP4SDQ", "mp4(sdq)", 3, ""},
    {"CCSD", "ccsd", 3, ""},
    {"CCSD(T)", "ccsd(t)", 3, ""},
    {"QCISD", "qcisd", 3, ""},
    {"QCISD(T)", "qcisd(t)", 3, ""},
};

// MOPAC's keywords for the semi-empirical words it has.
const struct {
    const char* word;
    const char* keyword;
} kMopacMethods[] = {{"MNDO", "MNDO"}, {"MNDOD", "MNDOD"}, {"AM1", "AM1"}, {"PM3", "PM3"}, {"RM1", "RM1"}};

// The level as the job wrote it: "UCCSD/6-31G*", "AM1D", or the basis alone
// when it stands for Hartree-Fock.
std::string notAvailable(const EngineLevel& level, bool impliedMethod = false) {
    std::string written = impliedMethod ? level.basis : level.method;
    if (!impliedMethod && !level.basis.empty() && level.basis != level.method) written += "/" + level.basis;
    return written + " is not available on this system";
}

void choosePsi4(const EngineJob& job, std::string reference, const std::string& name, EngineLevel* level) {
    const Psi4Method* found = nullptr;
    for (const Psi4Method& m : kPsi4Methods)
        if (name == m.word) found = &m;
    for (const Psi4Method& m : kPsi4Methods)
        if (level->method == m.word) {  // a whole word that only looks prefixed (RIMP2)
            found = &m;
            reference.clear();
        }
    if (!found) {
        level->refusal = notAvailable(*level);
        return;
    }
    // The spin treatment: the prefix, else a reference word beside the
    // method (UHF, RHF, ROHF), else UHF for open shells.
    for (const char* word : {"UHF", "RHF", "ROHF"})
        if (reference.empty() && HasKeyword(job.words, word) && level->method != word)
            reference = std::string(word, std::strlen(word) - 2);
    const bool open = job.multiplicity > 1;
    std::string spin = reference == "RO" ? "ro" : reference == "U" || (reference.empty() && open) ? "u" : "r";
    if (found->kind >= 2 && spin == "ro") spin = "";  // ROHF-based correlation: not offered
    if (found->kind == 3 && spin != "r") spin = "";  // the advanced methods take closed shells
    if (found->kind == 1 && spin == "ro") spin = "";
    if (spin.empty() || (spin == "r" && job.multiplicity > 1 && found->kind != 0)) {
        // Closed shells beyond MP2 are refused with their reason before
        // this (JobRequestRefusal); what is left is a spin prefix psi4
        // has no reference for at this level.
        const char* references = found->kind == 3   ? "closed shells only"
                                 : found->kind == 2 ? "RHF and UHF references (U for open shells)"
                                                    : "restricted and unrestricted Kohn-Sham references (U for open shells)";
        level->refusal = notAvailable(*level) + ": psi4 runs " + found->word + " on " + references + ".";
        return;
    }
    if (spin == "r" && job.multiplicity > 1) spin = "ro";  // RHF of an open shell: restricted open
    level->engine = EngineKind::kPsi4;
    level->psi4Method = found->driver;
    level->reference = spin + (found->kind == 1 ? "ks" : "hf");
    level->density = found->kind == 1;
    level->correlated = found->kind >= 2;
    level->psi4Option = found->option;
}

// The atom index of a serial of the structure text; -1 when it names no
// atom of the calculation.
int atomOfSerial(const std::vector<int>& serialIndex, long serial) {
    return serial >= 1 && serial <= long(serialIndex.size()) ? serialIndex[size_t(serial - 1)] : -1;
}

// A BEGINCONSTRAINTS line: DIST a b value, ANGL a b c value, TORS a b c d
// value. NOE bounds (NOE1) are not fixed values: *skip.
std::string readConstraint(const std::string& line, const std::vector<int>& serialIndex, EngineConstraint* c,
                           bool* skip) {
    std::istringstream in(line);
    std::string kind;
    in >> kind;
    *skip = kind == "NOE1";
    if (*skip) return "";
    const size_t count = kind == "DIST" ? 2 : kind == "ANGL" ? 3 : kind == "TORS" ? 4 : 0;
    if (!count) return "The constraint \"" + kind + "\" of the job's input is not known.";
    for (size_t k = 0; k < count; ++k) {
        long serial = 0;
        in >> serial;
        int atom = atomOfSerial(serialIndex, serial);
        if (!in || atom < 0) return "A constraint of the job's input names no atom of the calculation.";
        c->atoms.push_back(atom);
    }
    if (!(in >> c->value) || !std::isfinite(c->value) || (count == 2 && c->value <= 0))
        return "A constraint of the job's input has no usable value.";
    return "";
}

// The lines after ENDCART: the frozen atoms and constraints (kept only when
// the keywords use them) and the property keywords: those of the
// BEGINPROPIN block where the input has one (a document's input holds its
// other blocks too: labels, fonts, alignment), else every other word. The
// block's words that are no property keywords are the job's, as on the
// keywords line (SortJobInputWords).
std::string readAfterAtoms(const std::vector<std::string>& lines, size_t first, const std::vector<int>& serialIndex,
                           const InputText& input, EngineJob* job) {
    const bool propinBlock = input.hasPropertyBlock;
    if (propinBlock) {
        const JobInputWords sorted = SortJobInputWords(job->keywords.c_str(), input.propertyBlock.c_str());
        job->keywords = sorted.keywords;
        job->words = wordsOf(sorted.keywords);
        job->propertyWords = wordsOf(sorted.properties);
        job->propertyKeywords = sorted.properties;
    }
    const bool useFrozen = HasKeyword(job->words, "PARTIAL"), useConstraints = HasKeyword(job->words, "CONSTRAIN");
    enum { kProperty, kFrozen, kConstraints, kPropin } block = kProperty;
    for (size_t i = first; i < lines.size(); ++i) {
        const std::vector<std::string> words = wordsOf(lines[i]);
        const std::string head = words.empty() ? "" : words[0];
        if (block == kProperty && PropertyMarkerLine(lines[i], "BEGINPROPIN", nullptr)) block = kPropin;
        else if (block == kPropin && PropertyMarkerLine(lines[i], "ENDPROPIN", nullptr)) block = kProperty;
        else if (block == kPropin) continue;
        else if (block == kProperty && head == "FROZEN") block = kFrozen;
        else if (block == kProperty && head == "BEGINCONSTRAINTS") block = kConstraints;
        else if (head == "ENDFROZEN" || head == "ENDCONSTRAINTS") block = kProperty;
        else if (block == kFrozen && useFrozen) {
            for (const std::string& w : words) {
                int atom = atomOfSerial(serialIndex, std::strtol(w.c_str(), nullptr, 10));
                if (atom < 0) return "A frozen atom of the job's input is not an atom of the calculation.";
                job->frozen.push_back(atom);
            }
        } else if (block == kConstraints && useConstraints && !head.empty()) {
            EngineConstraint c;
            bool skip = false;
            std::string why = readConstraint(lines[i], serialIndex, &c, &skip);
            if (!why.empty()) return why;
            if (!skip) job->constraints.push_back(c);
        } else if (block == kProperty && !propinBlock) {
            for (const std::string& w : words) job->propertyWords.push_back(w);
            for (const std::string& w : KeywordWords(lines[i].c_str()))
                job->propertyKeywords += (job->propertyKeywords.empty() ? "" : " ") + w;
        }
    }
    if (job->atoms.empty()) return "The job has no atoms.";
    return "";
}

}  // namespace

std::string ReadEngineJob(const std::string& text, EngineJob* job) {
    *job = EngineJob();
    if (text.empty()) return "The job's input is empty.";
    // The keyword lines as every route reads them; the lines from the
    // title on for the rest.
    InputText input;
    const bool headRead = ReadInputText(text.data(), text.size(), &input) == 0;
    if (!input.refusal.empty()) return input.refusal;
    std::vector<std::string> lines;
    size_t at = input.titleAt;
    for (std::string line;
         at > 0 && lines.size() < kMaxInputLines && NextInputLine(text.data(), text.size(), &at, &line);)
        lines.push_back(line);
    size_t i = 0;
    job->keywords = SortJobInputWords(input.keywords.c_str(), nullptr).keywords;  // tags stripped
    job->words = wordsOf(job->keywords);
    if (!headRead || i + 1 >= lines.size()) return "The job's input has no charge and multiplicity line.";
    job->title = lines[i];
    job->charge = input.charge;
    job->multiplicity = input.multiplicity;
    if (!input.chargeRead || job->multiplicity < 1 || job->multiplicity > 20 || std::abs(job->charge) > 1000)
        return "The job's charge and multiplicity line cannot be read.";
    std::vector<int> serialIndex;  // atom line k (serial k + 1) -> atom index, -1 when not an atom
    for (i += 2; i < lines.size() && lines[i].find("ENDCART") == std::string::npos; ++i) {
        if (isBlankLine(lines[i])) continue;
        EngineAtom a;
        if (std::sscanf(lines[i].c_str(), "%d %lf %lf %lf", &a.z, &a.x, &a.y, &a.z3) != 4 || a.z < 0 || a.z > 118)
            return "Atom line " + std::to_string(job->atoms.size() + 1) + " of the job's input cannot be read.";
        serialIndex.push_back(a.z == 0 ? -1 : int(job->atoms.size()));
        if (a.z == 0) continue;  // ligand points and dummies are not atoms of the calculation
        if (job->atoms.size() >= kMaxAtoms) return "The job has too many atoms.";
        job->atoms.push_back(a);
    }
    if (i >= lines.size()) return "The job's input has no ENDCART line.";
    return readAfterAtoms(lines, i + 1, serialIndex, input, job);
}

std::string KeywordValue(const std::vector<std::string>& words, const char* key) {
    const size_t n = std::strlen(key);
    for (const std::string& w : words)
        if (w.size() > n && w.compare(0, n, key) == 0 && w[n] == '=') return w.substr(n + 1);
    return "";
}

bool HasKeyword(const std::vector<std::string>& words, const char* word) {
    for (const std::string& w : words)
        if (w == word) return true;
    return false;
}

bool ReadKeywordNumber(const std::string& text, bool integer, double* value) {
    return KXReadNumber(text.c_str(), integer ? 1 : 0, value) == 1;
}

std::string PropertyKeywordsOf(const EngineJob& job) {
    if (!job.propertyKeywords.empty() || job.propertyWords.empty()) return job.propertyKeywords;
    std::string text;  // a job made in code: its words alone
    for (const std::string& w : job.propertyWords) text += (text.empty() ? "" : " ") + w;
    return text;
}

EngineLevel ChooseEngineLevel(const EngineJob& job) {
    EngineLevel level;
    level.refusal = JobLevelWordsConflict(job.words, &level.method, &level.basis);
    if (!level.refusal.empty()) {
        level.pretty = "no level";
        return level;
    }
    const bool impliedMethod = level.method.empty() && !level.basis.empty();
    if (impliedMethod) level.method = "HF";  // a basis alone means Hartree-Fock
    level.pretty = EnergyLevelLabel(level.method.c_str(), level.basis.c_str());
    if (HasKeyword(job.words, "TSOPT")) level.task = EngineTask::kTransitionState;
    else if (HasKeyword(job.words, "OPT")) level.task = EngineTask::kOptimize;
    level.frequencies = HasKeyword(job.words, "FREQ");
    // Every word as the checks before submission judge it, in their
    // words: a word no part of the system knows (PM6, SCF_TYPE=DF) or a
    // task no step here runs (SCONFANAL) is refused by name, never left
    // out; so are results no engine makes and open shells the level takes
    // not.
    if (level.method.empty()) {
        // A bare word no part knows is then most often the level no engine
        // here has (SOPT PM6).
        const std::string unknown = UnknownJobWord(job.keywords.c_str());
        level.refusal = unknown.empty() ? "The job names no level of theory."
                                        : unknown + " is not available on this system.";
        return level;
    }
    level.refusal = JobRequestRefusal(job.keywords.c_str(), job.multiplicity, PropertyKeywordsOf(job).c_str());
    if (!level.refusal.empty()) return level;
    char reference[3], name[kLevelTextMax + 1], options[kLevelTextMax + 1];
    int classWord = 0;
    parselevel_(level.method.c_str(), level.basis.c_str(), reference, name, options, &classWord, 0, 0, 0, 0, 0);
    std::string methodName = name;
    if (options[0]) methodName += std::string("(") + options + ")";
    const int theory = IsWordMethod(level.method.c_str());
    if ((classWord & kLevelSemiEmpirical) == kLevelSemiEmpirical || theory == 2) {
        if (!level.basis.empty()) {
            level.refusal = "The level words " + level.method + " and " + level.basis + " conflict: " +
                            level.method + " takes no basis set.";
            return level;
        }
        for (const auto& m : kMopacMethods)
            if (upper(level.method) == m.word) {
                level.engine = EngineKind::kMopac;
                level.mopacMethod = m.keyword;
                level.basis = level.method;  // the archive's basis word of a semi-empirical level
            }
        if (level.engine == EngineKind::kNone) level.refusal = notAvailable(level);
        return level;
    }
    if (theory == 8) {  // a thermochemical recipe (G2, G3) brings its own bases
        level.refusal = level.method + " is not available on this system";
        return level;
    }
    if (!(classWord & kLevelQuantum) || !(theory >= 3 && theory <= 7)) {
        level.refusal = notAvailable(level);
        return level;
    }
    choosePsi4(job, reference, methodName, &level);
    if (level.engine != EngineKind::kPsi4) return level;
    if (level.basis.empty() || IsBasis(level.basis.c_str()) != 1 || level.basis.size() > 31 ||
        level.basis.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789*+-(),") !=
            std::string::npos) {
        EngineLevel refused;
        refused.method = level.method;
        refused.basis = level.basis;
        refused.pretty = level.pretty;
        refused.refusal = notAvailable(level, impliedMethod);
        return refused;
    }
    level.psi4Basis = lower(level.basis);
    return level;
}

std::string Psi4BasisFileName(const std::string& basis) {
    char stem[kMethodSuffixSize];
    Psi4BasisStem(basis.c_str(), stem);
    return std::string(stem) + ".gbs";
}
