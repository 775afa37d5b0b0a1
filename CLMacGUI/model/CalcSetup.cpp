// Default calculation set-up.
#include "CLMacGUI/model/CalcSetup.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/model/FixedText.h"
#include "CLMacGUI/model/JobWords.h"
#include "CLMacGUI/model/Keywords.h"
#include "CLMacGUI/model/Molecule.h"
#include "mechanics/driver/MmOptions.h"

namespace {
CalcSetup makeDefault() {
    CalcSetup setup;
    CalcSetupSetDefaults(&setup);
    return setup;
}
}  // namespace

CalcSetup gDefaultCalcSetup = makeDefault();

void CalcSetupSetDefaults(CalcSetup* setup) {
    std::memset(setup, 0, sizeof *setup);
    std::strcpy(setup->task, "Equilibrium Geometry");
    std::strcpy(setup->theory, "Hartree-Fock");
    std::strcpy(setup->method, "HF");
    std::strcpy(setup->basis, "3-21G");
    std::strcpy(setup->state, "Ground");
    std::strcpy(setup->conformerMethod, "MONTECARLO");
    std::strcpy(setup->pointGroup, "---");
    setup->archiveState = -99;
    setup->multiplicity = 1;
    setup->useSymmetry = 1;
}

namespace {

const struct {
    const char* task;
    const char* keyword;
} taskKeywordTable[] = {
    {"Energy", "SOPT "},
    {"Equilibrium Geometry", "OPT "},
    {"Transition State Geometry", "TSOPT "},
    {"Equilibrium Conformer", "SCONFANAL "},
    {"Conformer Distribution", " CONFANAL "},
    {"Energy Profile", "DYNCON "},
};

// Words of text, split at any white space as every reader of a job's
// words splits them.
std::vector<std::string> splitWords(const char* text) { return KeywordWords(text); }

// The text without its bare word `word` (any case); a word with a value
// (AM1=1 beside AM1) stays, for the checks to judge.
std::string withoutBareWord(const char* text, const char* word) {
    std::string kept;
    for (const std::string& w : KeywordWords(text))
        if (strcasecmp(w.c_str(), word) != 0) kept += (kept.empty() ? "" : " ") + w;
    return kept;
}

bool startsWithNoCase(const std::string& word, const char* prefix) {
    return strncasecmp(word.c_str(), prefix, std::strlen(prefix)) == 0;
}

bool isMethodOrBasis(const char* word) { return IsWordMethod(word) || IsBasis(word); }

// The unit a UNITS= value gives the coordinates of a keywords text: 1
// angstrom (ANG, ANGSTROM), 2 bohr (AU, BOHR), 0 for a value that names
// no unit.
int coordinateUnit(const char* value) {
    for (const char* angstrom : {"ANG", "ANGSTROM"})
        if (strcasecmp(value, angstrom) == 0) return 1;
    for (const char* bohr : {"AU", "BOHR"})
        if (strcasecmp(value, bohr) == 0) return 2;
    return 0;
}

}  // namespace

void NoteUnkeptOptionWord(CalcSetup* setup, const std::string& word) {
    if (setup && !setup->unkeptWord[0]) SetFixedText(setup->unkeptWord, word.c_str());
}

bool TakeUnkeptWordIntoOptions(CalcSetup* setup) {
    if (!setup || !setup->unkeptWord[0]) return true;
    std::string options = setup->options;
    options += (options.empty() ? "" : " ") + std::string(setup->unkeptWord);
    if (options.size() >= sizeof setup->options) return false;
    SetFixedText(setup->options, options.c_str());
    setup->unkeptWord[0] = '\0';
    return true;
}

std::string UnkeptWordRefusal(const char* moleculeName, const CalcSetup* setup) {
    if (!setup || !setup->unkeptWord[0]) return "";
    return std::string(setup->unkeptWord) + " does not fit among the options of \u201c" + (moleculeName ? moleculeName : "") +
           "\u201d (" + std::to_string(sizeof setup->options - 1) +
           " characters): remove other options in the Calculations dialog to make room for it.";
}

int ComposeORVANTAKeywordsLine(const CalcSetup* setup, OVString** line) {
    if (!setup || !line) return -50;
    std::string text;
    for (const auto& row : taskKeywordTable)
        if (std::strcmp(setup->task, row.task) == 0) {
            text += row.keyword;
            break;
        }
    text += setup->method;
    text += ' ';
    if (setup->basis[0]) text += std::string(setup->basis) + " ";
    if (std::strcmp(setup->task, "Conformer Distribution") != 0 && setup->preStep[0]) {
        bool mmff = std::strcmp(setup->preStep, "MMFF Conformer") == 0;
        bool mmffaq = std::strcmp(setup->preStep, "MMFFaq Conformer") == 0;
        if (mmff || mmffaq) {
            text += mmff ? "FINDBEST=MMFF " : "FINDBEST=MMFFaq ";
            if (setup->preOptMethod[0]) text += std::string("PREOPT=") + setup->preOptMethod + " ";
        } else if (std::strcmp(setup->preStep, "Initial") != 0) {
            text += std::string("PREOPT=") + setup->preStep + " ";
        }
    }
    if (std::strcmp(setup->state, "First Excited") == 0) text += "ESTATE=1 ";
    if (setup->constrain) text += "CONSTRAIN ";
    if (setup->partial) text += "PARTIAL ";
    if (setup->converge && !std::strstr(setup->options, "CONVERGE")) text += "CONVERGE ";
    if (setup->useSymmetry == 0) text += "NOSYMTRY ";
    if (setup->calcFlags & 4) text += "FREQ ";
    if (setup->onlyEnergy == 1) text += "ONLYENERGY ";
    if (setup->localized == 1) text += "LOCALIZED ";
    if (setup->stdEcp == 1) text += "STDECP ";
    if (setup->irc == 1) text += "IRC ";
    if (int status = AddToOVString(line, text.c_str())) return status;
    for (const std::string& word : splitWords(setup->options)) {
        if (IsProp(word.c_str()) || IsWordGraph(word.c_str())) continue;
        if (int status = AddToOVString(line, (" " + word).c_str())) return status;
    }
    // A word the options could not hold still travels with the job.
    if (setup->unkeptWord[0] && !IsProp(setup->unkeptWord) && !IsWordGraph(setup->unkeptWord))
        if (int status = AddToOVString(line, (std::string(" ") + setup->unkeptWord).c_str())) return status;
    return 0;
}

void XlateORVANTAKeywordsLine(_Molecule* molecule, char* text, double* lengthFactor) {
    if (!molecule || !text) return;
    CalcSetup& setup = molecule->calc;
    setup.unkeptWord[0] = '\0';
    // A level written as one word is its method and its basis.
    for (char* at = text; *at;) {
        at += std::strspn(at, " \t");
        if (int slash = LevelSlashAt(at)) at[slash] = ' ';
        at += std::strcspn(at, " \t");
    }
    for (const std::string& word : splitWords(text)) {
        char theory[kTheoryNameSize];
        if (IsJobLevelWord(word.c_str()) && IsMethod(word.c_str(), theory)) {
            SetFixedText(setup.theory, theory);
            SetFixedText(setup.method, word.c_str());
            break;
        }
    }
    // Only the method word leaves the text: every other word the set-up
    // has no field for stays among its options (DFUNCTION too), where the
    // checks of the job judge it by name as the dialogs do.
    const std::string rest = setup.method[0] ? withoutBareWord(text, setup.method) : std::string(text);
    std::strcpy(text, rest.c_str());  // never longer: words only leave, blanks only collapse
    SetFixedText(setup.task, "Energy");
    const std::string theory = setup.theory;
    if (theory == "Molecular Mechanics" || theory == "Semi-Empirical")
        SetFixedText(setup.basis, "");
    else if (theory == "Hartree-Fock")
        SetFixedText(setup.basis, "3-21G");
    else if (theory == "Density-Functional" || theory == "Moller Plesset" || theory == "Advanced Correlated" ||
             theory == "Config. Interaction")
        SetFixedText(setup.basis, "6-31G*");
    std::string preOpt, conformer, further, basis, task;
    for (const std::string& word : splitWords(rest.c_str())) {
        const char* w = word.c_str();
        auto is = [&](const char* name) { return strcasecmp(w, name) == 0; };
        const bool secondTask = IsOneTaskWord(w) && !task.empty() && strcasecmp(w, task.c_str()) != 0;
        if (IsOneTaskWord(w) && task.empty()) task = word;
        if (secondTask) {
            if (further.size() + 1 + word.size() >= sizeof setup.options) NoteUnkeptOptionWord(&setup, word);
            else further += (further.empty() ? "" : " ") + word;
        } else if (is("CONSTRAIN")) setup.constrain = 1;
        else if (is("DYNCON")) SetFixedText(setup.task, "Energy Profile");
        else if (is("SOPT")) SetFixedText(setup.task, "Energy");
        else if (is("OPT")) {
            if (std::strcmp(setup.task, "Energy Profile") != 0) SetFixedText(setup.task, "Equilibrium Geometry");
        } else if (is("TSOPT")) SetFixedText(setup.task, "Transition State Geometry");
        else if (is("PARTIAL")) setup.partial = 1;
        else if (is("CONVERGE")) setup.converge = 1;
        else if (is("NOSYMTRY")) setup.useSymmetry = 0;
        else if (is("FREQ")) setup.calcFlags |= 4;
        else if (is("CONFANAL") || is("SCONFANAL")) {
            SetFixedText(setup.task, is("CONFANAL") ? "Conformer Distribution" : "Equilibrium Conformer");
            SetFixedText(setup.preStep, "Initial");
        } else if (is("ONLYENERGY")) setup.onlyEnergy = 1;
        else if (is("LOCALIZED")) setup.localized = 1;
        else if (is("STDECP")) setup.stdEcp = 1;
        else if (is("IRC")) setup.irc = 1;
        else if (is("ESTATE=1")) SetFixedText(setup.state, "First Excited");
        else if (IsJobLevelWord(w) && IsBasis(w) && basis.empty()) {
            basis = word;
            SetFixedText(setup.basis, w);
        } else if (IsJobLevelWord(w) && IsBasis(w) && strcasecmp(w, basis.c_str()) == 0) {
            // The same basis again is no second basis.
        } else if (startsWithNoCase(word, "UNITS=") && coordinateUnit(w + 6) > 0) {
            // The unit of the text's own coordinates, which the reader
            // converts: the molecule's are angstrom whatever it said.
            if (lengthFactor) *lengthFactor = coordinateUnit(w + 6) == 2 ? 0.529177 : 1.0;
        } else if (startsWithNoCase(word, "PREOPT=") && isMethodOrBasis(w + 7) && preOpt.empty()) {
            preOpt = w + 7;
        } else if (startsWithNoCase(word, "FINDBEST=") && isMethodOrBasis(w + 9) && conformer.empty()) {
            conformer = std::string(w + 9) + " Conformer";
        } else {
            // A second PREOPT= or FINDBEST= stays among the options, where
            // the checks refuse the pair by name as every route does.
            // A PREOPT=, FINDBEST= or UNITS= the set-up cannot hold stays
            // too: the checks refuse it by name rather than the job
            // running without it. A word past the options' room is noted,
            // never cut.
            if (further.size() + 1 + word.size() >= sizeof setup.options) NoteUnkeptOptionWord(&setup, word);
            else further += (further.empty() ? "" : " ") + word;
        }
    }
    if (!conformer.empty()) {
        SetFixedText(setup.preStep, conformer.c_str());
        SetFixedText(setup.preOptMethod, preOpt.c_str());
    } else if (!preOpt.empty()) {
        SetFixedText(setup.preStep, preOpt.c_str());
    } else {
        SetFixedText(setup.preStep, "Initial");
    }
    SetFixedText(setup.options, further.c_str());
}

int translateTheory(const char* theory) {
    if (!theory) return 8;
    if (std::strcmp(theory, "Molecular Mechanics") == 0) return 2;
    if (std::strcmp(theory, "Semi-Empirical") == 0) return 8;
    if (std::strcmp(theory, "Hartree-Fock") == 0) return 4;
    if (std::strcmp(theory, "MP2") == 0) return 16;
    if (std::strcmp(theory, "SVWN") == 0 || std::strcmp(theory, "pBP") == 0) return 32;
    return 8;
}

int IsCalcTaskDescription(const char* word) {
    if (!word) return 0;
    for (const char* task : {"SOPT", "OPT", "TSOPT", "CONFANAL", "SCONFANAL", "DYNCON", "FINDBEST"})
        if (strcasecmp(word, task) == 0) return 1;
    return 0;
}

// ---------------------------------------------------------------- charge

namespace {

// Valence electrons by atomic number 0..103.
constexpr int kValence[104] = {
    0,                                                           // ?
    1, 2,                                                        // H He
    1, 2, 3, 4, 5, 6, 7, 8,                                      // Li-Ne
    1, 2, 3, 4, 5, 6, 7, 8,                                      // Na-Ar
    1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 2, 3, 4, 5, 6, 7, 8,      // K-Kr
    1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 2, 3, 4, 5, 6, 7, 8,      // Rb-Xe
    1, 2, 3, 2, 2, 2, 2, 2, 2, 3, 2, 2, 2, 2, 2, 2, 3,           // Cs-Lu
    4, 5, 6, 7, 8, 9, 10, 11, 2, 3, 4, 5, 6, 7, 8,               // Hf-Rn
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};          // Fr-Lr
static_assert(sizeof kValence / sizeof kValence[0] == 104, "one row per atomic number");

}  // namespace

int ValenceElectrons(int atomicNumber) {
    return atomicNumber > 0 && atomicNumber < 104 ? kValence[atomicNumber] : 0;
}

bool ChargeFitsMultiplicity(int valenceElectrons, int charge, int multiplicity) {
    const long electrons = long(valenceElectrons) - charge;
    return std::labs(electrons % 2) != std::labs(long(multiplicity) % 2);
}

std::string ChargeMultiplicityRefusal(const char* moleculeName, int charge, int multiplicity) {
    char text[400];
    std::snprintf(text, sizeof text, "The multiplicity value [%d] is not valid for \"%s\" with a charge value of [%d].",
                  multiplicity, moleculeName ? moleculeName : "", charge);
    return text;
}

namespace {

constexpr int kLastAtomicNumber = 103;  // the valence table's last row

// The functions psi4 gives each element in the basis sets of its library.
struct BasisFunctionsRow {
    const char* basis;      // upper case
    const char* functions;  // "Z:count" words
};
const BasisFunctionsRow kBasisFunctions[] = {
#include "CLMacGUI/model/BasisFunctions.inc"
};

// The functions of each element in a basis (index = atomic number), empty
// when the basis is not in the table.
std::vector<int> basisFunctions(const char* basis) {
    std::string word = basis ? basis : "";
    for (char& c : word) c = char(std::toupper(static_cast<unsigned char>(c)));
    for (const BasisFunctionsRow& row : kBasisFunctions) {
        if (word != row.basis) continue;
        std::vector<int> perElement(kLastAtomicNumber + 1, 0);
        int z = 0, n = 0, used = 0;
        for (const char* at = row.functions; std::sscanf(at, "%d:%d%n", &z, &n, &used) == 2; at += used)
            if (z > 0 && z <= kLastAtomicNumber) perElement[size_t(z)] = n;
        return perElement;
    }
    return {};
}

}  // namespace

int SemiEmpiricalOrbitals(int z, const char* method) {
    const bool transition = (z >= 21 && z <= 30) || (z >= 39 && z <= 48) || (z >= 57 && z <= 80);
    const bool dShells = method && strcasecmp(method, "MNDOD") == 0 && z >= 11;  // MNDO-d from the third row on
    return z <= 2 ? 1 : transition || dShells ? 9 : 4;
}

LevelElectrons CountLevelElectrons(bool semiEmpirical, const char* method, const char* basis, const int32_t* counts,
                                   int slots) {
    LevelElectrons level;
    level.valenceOnly = semiEmpirical;
    level.level = semiEmpirical ? (method ? method : "") : (basis ? basis : "");
    const std::vector<int> functions = semiEmpirical ? std::vector<int>() : basisFunctions(basis);
    bool known = semiEmpirical || !functions.empty();
    for (int z = 1; z < slots && z <= kLastAtomicNumber; ++z) {
        if (counts[z] <= 0) continue;
        level.electrons += long(counts[z]) * (semiEmpirical ? ValenceElectrons(z) : z);
        const int orbitals = semiEmpirical ? SemiEmpiricalOrbitals(z, method) : known ? functions[size_t(z)] : 0;
        if (orbitals <= 0) known = false;  // the engine names the element it lacks
        level.orbitals += long(counts[z]) * orbitals;
    }
    if (!known) level.orbitals = 0;
    return level;
}

std::string MultiplicityRefusal(const char* moleculeName, const LevelElectrons& level, int charge, int multiplicity) {
    const long electrons = level.electrons - charge, unpaired = long(multiplicity) - 1;
    const std::string refusal = ChargeMultiplicityRefusal(moleculeName, charge, multiplicity);
    const char* kind = level.valenceOnly ? "valence electron" : "electron";
    auto plural = [](long n) { return n == 1 ? "" : "s"; };
    const long left = std::max(electrons, 0L), alpha = (electrons + unpaired) / 2;
    char why[200] = "";
    const std::string has = level.valenceOnly ? level.level + " treats" : std::string("it has");
    if (!ChargeFitsMultiplicity(int(level.electrons), charge, multiplicity) && electrons >= 0)
        // Paired electrons add nothing to the spin: an even count has an
        // even number unpaired, whose multiplicity is odd.
        std::snprintf(why, sizeof why, ": its %ld %s%s make %s multiplicities only", electrons, kind, plural(electrons),
                      electrons % 2 == 0 ? "odd (singlet, triplet ...)" : "even (doublet, quartet ...)");
    else if (electrons < 0 || unpaired > electrons)
        std::snprintf(why, sizeof why, ": a multiplicity of %d needs %ld unpaired electron%s and %s %ld %s%s",
                      multiplicity, unpaired, plural(unpaired), has.c_str(), left, kind, plural(left));
    else if (level.orbitals > 0 && alpha > level.orbitals)
        std::snprintf(why, sizeof why, ": %ld of its %ld %ss would have one spin and %s has %ld orbitals", alpha,
                      electrons, kind, level.level.c_str(), level.orbitals);
    else if (level.valenceOnly && multiplicity > kMopacMultiplicityMax)
        std::snprintf(why, sizeof why, ": MOPAC takes multiplicities up to %d (nonet)", kMopacMultiplicityMax);
    if (!why[0]) return "";
    return refusal.substr(0, refusal.size() - 1) + why + ".";
}

namespace {

// Whether a word stands whole in a keywords line, in any case.
bool hasWordNoCase(const char* text, const char* word) {
    for (const std::string& w : KeywordWords(text))
        if (strcasecmp(w.c_str(), word) == 0) return true;
    return false;
}

}  // namespace

JobLevelWords ReadJobLevelWords(const char* keywords) {
    JobLevelWords level;
    std::string spinWord;  // UHF, RHF, ROHF: the method only when no other is named
    for (std::string word : KeywordWords(keywords)) {
        if (word.find('=') != std::string::npos) continue;  // PREOPT=AM1 is no level of the job
        if (const int slash = LevelSlashAt(word.c_str())) {  // METHOD/BASIS
            if (level.basis.empty()) level.basis = word.substr(size_t(slash) + 1);
            word.erase(size_t(slash));
        }
        char theory[kTheoryNameSize] = "";
        if (IsSpinReferenceWord(word.c_str())) {
            if (spinWord.empty()) spinWord = word;
        } else if (level.method.empty() && IsMethod(word.c_str(), theory) > 0) {
            level.method = word;
            level.theory = theory;
        } else if (level.basis.empty() && IsBasis(word.c_str()) > 0) {
            level.basis = word;
        }
    }
    if (level.method.empty() && !spinWord.empty()) {
        level.method = spinWord;
        level.theory = "Hartree-Fock";
    }
    if (level.method.empty() && !level.basis.empty()) {  // a basis alone is Hartree-Fock
        level.method = "HF";
        level.theory = "Hartree-Fock";
    }
    level.mechanics = level.theory == "Molecular Mechanics";
    level.semiEmpirical = level.theory == "Semi-Empirical";
    return level;
}

namespace {

// The reference a job asks for: the method's spin prefix ("U", "R", "RO")
// or a reference word beside the method (UHF, RHF, ROHF); two different
// ones conflict. A word asks for what the level's engine can give: MOPAC
// runs open shells unrestricted, psi4 a restricted open shell at
// Hartree-Fock only and the levels beyond MP2 on closed-shell references.
// (A prefixed method psi4 cannot take is the engine's to refuse by name.)
std::string spinReferenceRefusal(const char* keywords, const JobLevelWords& level, int multiplicity,
                                 std::string* reference) {
    char prefix[kMethodPrefixSize] = "";
    if (!IsSpinReferenceWord(level.method.c_str())) IsMethod3(level.method.c_str(), nullptr, prefix, nullptr);
    *reference = prefix;
    std::string word;  // the reference word beside the method
    for (const std::string& w : KeywordWords(keywords)) {
        if (!IsSpinReferenceWord(w.c_str())) continue;
        std::string spin = w;
        for (char& c : spin) c = char(std::toupper(static_cast<unsigned char>(c)));
        spin.erase(spin.size() - 2);  // UHF -> U, ROHF -> RO
        if (!reference->empty() && *reference != spin)
            return "The reference words " + (word.empty() ? level.method : word) + " and " + w +
                   " conflict: a job runs one reference.";
        *reference = spin;
        word = w;
    }
    if (word.empty() || IsSpinReferenceWord(level.method.c_str())) return "";
    const std::string at = word + (multiplicity > 1 ? " for an open shell (multiplicity " +
                                                          std::to_string(multiplicity) + ")" : "") +
                           " at " + level.method + (level.semiEmpirical || level.basis.empty() ? "" : "/" + level.basis) +
                           " is not available on this system: ";
    const bool restrictedOpen = *reference == "RO" || (*reference == "R" && multiplicity > 1);
    const int methodClass = IsWordMethod(level.method.c_str());
    if (level.semiEmpirical && restrictedOpen) return at + "MOPAC here runs open shells unrestricted.";
    if (!level.semiEmpirical && restrictedOpen && level.theory != "Hartree-Fock")
        return at + "psi4 here runs a restricted open shell at Hartree-Fock only.";
    if ((methodClass == 6 || methodClass == 7) && *reference != "R")
        return at + "psi4 runs the correlated levels beyond MP2 on closed shells only.";
    return "";
}

}  // namespace

std::string JobLevelOfMethodWord(const std::string& word) {
    // A force field is the mechanics engine's to name: MERCK runs MMFF94.
    if (IsWordMethod(word.c_str()) == 1)
        if (const int field = mmKeywordForceField(word.c_str())) return "force field " + std::to_string(field);
    std::string upper = word;
    for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

std::string JobLevelWordsConflict(const std::vector<std::string>& words, std::string* method, std::string* basis) {
    method->clear();
    basis->clear();
    std::vector<std::string> methodWords, basisWords;  // as written, each once
    auto add = [](std::vector<std::string>* list, const std::string& word) {
        for (const std::string& w : *list)
            if (w == word) return;
        list->push_back(word);
    };
    // UHF, RHF and ROHF beside another method are its reference, not a
    // second method.
    bool otherMethod = false;
    for (const std::string& word : words)
        otherMethod |= word.find('=') == std::string::npos && !IsSpinReferenceWord(word.c_str()) &&
                       (IsWordMethod(word.c_str()) || LevelSlashAt(word.c_str()));
    bool twoMethods = false, twoBases = false;
    for (const std::string& word : words) {
        if (word.find('=') != std::string::npos || IsWordTask(word.c_str())) continue;
        if (otherMethod && IsSpinReferenceWord(word.c_str())) continue;
        std::string m, b;
        if (size_t slash = size_t(LevelSlashAt(word.c_str()))) {
            m = word.substr(0, slash);
            b = word.substr(slash + 1);
        } else if (IsWordMethod(word.c_str())) {
            m = word;
        } else if (IsBasis(word.c_str())) {
            b = word;
        }
        if (!m.empty()) {
            if (method->empty()) *method = m;
            else twoMethods |= JobLevelOfMethodWord(*method) != JobLevelOfMethodWord(m);
            add(&methodWords, word);
        }
        if (!b.empty()) {
            if (basis->empty()) *basis = b;
            else twoBases |= strcasecmp(basis->c_str(), b.c_str()) != 0;
            add(&basisWords, word);
        }
    }
    const std::vector<std::string>* conflict = twoMethods ? &methodWords : twoBases ? &basisWords : nullptr;
    if (!conflict) return "";
    std::string named;
    for (size_t k = 0; k < conflict->size(); ++k)
        named += (k == 0 ? "" : k + 1 == conflict->size() ? " and " : ", ") + (*conflict)[k];
    method->clear();
    basis->clear();
    return "The level words " + named + " conflict: a job runs one method in one basis set.";
}

std::string JobRequestRefusal(const char* keywordsLine, int multiplicity, const char* propertyText) {
    // The job's words wherever they stand: the property block's FREQ or
    // level word asks what it asks on the line.
    const JobInputWords input = SortJobInputWords(keywordsLine, propertyText);
    const char* keywords = input.keywords.c_str();
    const char* propertyKeywords = input.properties.c_str();
    const JobLevelWords level = ReadJobLevelWords(keywords);
    {
        // One method in one basis, wherever the words stand.
        std::string method, basis;
        if (std::string conflict = JobLevelWordsConflict(KeywordWords(keywords), &method, &basis); !conflict.empty())
            return conflict;
        if (level.semiEmpirical && !basis.empty())
            return "The level words " + method + " and " + basis + " conflict: " + method + " takes no basis set.";
    }
    const bool quantum = !level.mechanics && !level.method.empty();
    const std::string named = level.semiEmpirical || level.basis.empty() ? level.method : level.method + "/" + level.basis;
    const std::string shell = "an open shell (multiplicity " + std::to_string(multiplicity) + ")";
    if (quantum && !level.semiEmpirical && !level.basis.empty() && !IsPsi4Basis(level.basis.c_str()))
        return level.basis + " is not available on this system: psi4 here has no basis set of that name.";
    const int methodClass = IsWordMethod(level.method.c_str());
    if (quantum && multiplicity > 1 && (methodClass == 6 || methodClass == 7))
        return named + " is not available on this system for " + shell +
               ": psi4 runs the correlated levels beyond MP2 on closed shells only.";
    // Every word against the steps the job has (NMR, POLAR, ADDSOLVENT= ...).
    if (std::string words = JobWordRefusal(keywords, propertyKeywords); !words.empty()) return words;
    // The isotopes of the molecule (WT=atom~mass) matter to its vibrations only.
    if (hasWordNoCase(keywords, "FREQ"))
        for (const std::string& w : KeywordWords((input.keywords + " " + input.properties).c_str()))
            if (startsWithNoCase(w, "WT="))
                return w + " is not available on this system: the vibrations here use the most common isotope "
                           "of each element.";
    if (!quantum) return "";
    std::string reference;
    if (std::string spin = spinReferenceRefusal(keywords, level, multiplicity, &reference); !spin.empty())
        return spin;
    if (hasWordNoCase(keywords, "UVVIS")) {
        if (!level.semiEmpirical && level.theory != "Hartree-Fock")
            return "UVVIS at " + named + " is not available on this system: " +
                   (level.theory == "Density-Functional" ? "psi4 here has no time-dependent DFT, and " : "") +
                   "UV-vis spectra come from CIS at Hartree-Fock and semi-empirical levels only.";
        if (multiplicity > 1 || reference == "U" || reference == "RO")
            return "UVVIS for " +
                   (multiplicity > 1      ? shell
                    : reference == "U" ? std::string("an unrestricted reference")
                                       : std::string("a restricted open-shell reference")) +
                   " is not available on this system: the CIS spectra here take closed shells only.";
    }
    return "";
}

std::string JobRefusal(const char* moleculeName, const char* keywords, const char* propertyKeywords,
                       const int32_t* counts, int slots, int charge, int multiplicity) {
    const JobLevelWords level = ReadJobLevelWords(SortJobInputWords(keywords, propertyKeywords).keywords.c_str());
    if (!level.mechanics) {  // mechanics has no electrons to count
        const LevelElectrons electrons =
            CountLevelElectrons(level.semiEmpirical, level.method.c_str(), level.basis.c_str(), counts, slots);
        const std::string refusal = MultiplicityRefusal(moleculeName, electrons, charge, multiplicity);
        if (!refusal.empty()) return refusal;
    }
    return JobRequestRefusal(keywords, multiplicity, propertyKeywords);
}

int MoleculeFormalCharge(const _Molecule* molecule) {
    if (!molecule || !molecule->main) return 0;
    CFraction total;
    for (int i = 0; i < molecule->main->centreCount; ++i)
        if (const _Center* c = molecule->main->centres[i]; c && c->atomicNumber > 0 && CenterHasFormalCharge(c))
            total += c->formalCharge;
    return total.denominator > 0 ? int(std::lround(double(total.numerator) / total.denominator)) : 0;
}

void SetChargeFromFormalCharges(_Molecule* molecule) {
    if (molecule) molecule->calc.charge = MoleculeFormalCharge(molecule);
}

void SetMultiplicityFromRadicals(_Molecule* molecule, int unpairedElectrons) {
    if (molecule && unpairedElectrons > 0) molecule->calc.multiplicity = unpairedElectrons + 1;
}

int UnpairedElectrons(const _Molecule* molecule) {
    return molecule && molecule->calc.multiplicity > 1 ? molecule->calc.multiplicity - 1 : 0;
}
