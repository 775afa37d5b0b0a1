// The words of a calculation and the engine steps that honour them.
#include "CLMacGUI/model/JobWords.h"

#include <strings.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "CLMacGUI/model/CalcSetup.h"
#include "CLMacGUI/model/Keywords.h"
#include "kx/KXTokens.h"
#include "mechanics/driver/MmOptions.h"

namespace {

constexpr JobWordValue N = JobWordValue::kNone, R = JobWordValue::kRequired, O = JobWordValue::kOptional;
constexpr unsigned P = kStepPsi4, M = kStepMopac, K = kStepMechanics, X = kStepProgram, Q = P | M;
constexpr unsigned W = kWordWrittenForSteps, S = kWordReachesPreSteps;

// Reasons shared by several words.
const char kNoStep[] = "no engine step here takes it";
const char kScf[] = "psi4 and MOPAC here choose their own SCF procedure";
const char kOptimiser[] = "the optimisers of psi4 and MOPAC here choose their own steps";
const char kCriteria[] = "the engine steps here use their own convergence criteria";
const char kEngineChoice[] = "the engine step runs psi4 or MOPAC by the level of theory";
const char kMemory[] = "a job's memory is set by Job memory (MB) in Preferences";
const char kConformers[] = "no engine step here searches conformers";
const char kGuess[] = "psi4 and MOPAC here make their own starting orbitals";
const char kHessian[] = "psi4 and MOPAC here make their own Hessian";
const char kCi[] = "the engine steps here run no configuration interaction but the CIS of UVVIS";
const char kCisOrbitals[] = "OCCUPIED= and UNOCCUPIED= choose the orbitals of the CIS of UVVIS at MOPAC levels";
const char kSymmetry[] = "the engine steps here use no symmetry";
const char kSolvent[] = "the engine steps here have no solvent model";
const char kQuantumSolvent[] = "psi4 and MOPAC here have no solvent model";
const char kChargeFit[] = "no engine step here fits charges to the electrostatic potential";
const char kNbo[] = "no engine step here computes natural bond orbitals";
const char kFrequencyMethod[] = "the engine steps here choose how they compute frequencies";
const char kUnscaled[] = "the frequencies here are written unscaled";
const char kIsotopes[] = "the vibrations here use the most common isotope of each element";
const char kNoOrbitals[] = "the mechanics engine has no orbitals";
const char kAlwaysCharges[] = "the engine steps here always write the atomic charges";
const char kTransitionGuess[] = "no engine step here builds a transition-state guess";
const char kGraphics[] = "the graphics steps here take no keywords from the calculation's options";

// Every keyword the program writes into a job or takes from the user
// besides the level words (methods and basis sets, which the level's
// engine judges). Honoured means the step does what the word asks: psi4
// and MOPAC only as ov_engine passes words on (MAXCYCLE=, TEMPERATURE=,
// UHF, FREQ, UVVIS, PARTIAL, CONSTRAIN) or always does (no symmetry, the
// frame kept, dipole and charges written); the mechanics engine as its
// keyword scan applies the word (words it passes over are not honoured);
// the program as the command list, the task list and the run-list program
// act on it. The property keywords (IsProp) travel in the property input,
// which no engine reads but for TEMPERATURE= and the isotopes (WT=); the
// mechanics engine's property pass writes its dipole and charges.
const JobWord kJobWords[] = {
    // Tasks.
    {"SOPT", N, Q | K, W, nullptr},
    {"OPT", N, Q | K, W, nullptr},
    {"TSOPT", N, Q, W, nullptr},  // the mechanics engine takes TSOPT=mix only
    {"SCONFANAL", N, 0, W, kConformers},
    {"SLCONFANAL", N, 0, 0, kConformers},
    {"CONFANAL", N, 0, 0, kConformers},
    {"DYNCON", N, 0, 0, "no engine step here follows an energy profile"},
    {"SDYNCON", N, 0, 0, "no engine step here searches an energy profile for its extremum"},
    {"ALIGN", N, 0, 0, "no engine step here runs the alignment search"},
    {"DYNAMICS", N, 0, 0, "no engine step here runs molecular dynamics"},
    // Pre-steps: PREOPT= is judged by its level (see below).
    {"PREOPT", R, X, 0, nullptr},
    {"FINDBEST", R, 0, W, kConformers},
    {"FINDTS", R, 0, 0, kTransitionGuess},
    // The reference beside a method word.
    {"UHF", N, Q, 0, nullptr},
    {"RHF", N, Q, 0, nullptr},
    {"ROHF", N, P, 0, nullptr},
    // Options of every step.
    {"NOSYMTRY", N, Q | K, W | S, nullptr},
    {"SYMTHRSH", R, 0, 0, kSymmetry},
    {"SYMT*", R, 0, 0, kSymmetry},
    {"TIDYSYM", N, 0, 0, "no engine step here symmetrizes the geometry"},
    {"NOMOVE", N, Q | K, 0, nullptr},
    {"PRINTLEV", R, K, W | S, nullptr},
    {"PRINTCOORDS", N, Q | K, W | S, nullptr},
    {"SAVEFILES", O, X | K, W | S, nullptr},
    {"RESTART", N, 0, 0, "the engine steps here start every job afresh"},
    {"CONSTRAIN", N, Q | K, W | S, nullptr},
    {"PARTIAL", N, Q | K, W | S, nullptr},
    {"FREQ", N, Q | K, W, nullptr},
    {"MAXCYCLE", R, Q, W | S, nullptr, nullptr, 1, 10000, true},
    {"OPTCYCLE", R, K, W | S, "psi4 and MOPAC take MAXCYCLE= for their optimisation cycles", nullptr, 1, 10000, true},
    {"TOLBOND", R, K, 0, nullptr},
    {"TOLE", R, K, 0, nullptr},
    {"TOLG", R, K, 0, nullptr},
    {"TOLANG", R, 0, 0, kCriteria},
    {"TOLDIH", R, 0, 0, kCriteria},
    {"ENERGY", R, 0, 0, kCriteria},
    {"CONVERGE", O, 0, 0, "psi4 and MOPAC here always converge with their own accelerators (DIIS)"},
    {"DAMP", O, 0, 0, kScf},
    {"NODAMP", N, 0, 0, kScf},
    {"DIIS", O, 0, 0, kScf},
    {"NODIIS", N, 0, 0, kScf},
    {"LEVSHIFT", O, 0, 0, kScf},
    {"GRADSCF", R, 0, 0, kScf},
    {"EXCHANGE", R, 0, 0, "the density functionals here take their exchange from the method word"},
    {"MODE", R, 0, 0, "the transition-state searches here follow the lowest mode"},
    {"NOGDIIS", N, 0, 0, kOptimiser},
    {"GDIIS", O, 0, 0, kOptimiser},
    {"MAXSTEP", R, 0, 0, kOptimiser},
    {"EIGMIN", R, 0, 0, kOptimiser},
    {"STEP", R, 0, 0, kOptimiser},
    {"BADSTEPS", R, 0, 0, kOptimiser},
    {"GRADIENT", N, 0, 0, "no engine step here stops after the gradient"},
    {"MIX", N, 0, 0, kGuess},
    {"GUESS", R, 0, W, kGuess},
    {"GUESSONLY", N, 0, W, kGuess},
    {"HESS", R, 0, 0, kHessian},
    {"FD", R, 0, 0, kFrequencyMethod},
    {"NUMERICAL", N, 0, 0, kFrequencyMethod},
    {"ANALYTICAL", N, 0, 0, kFrequencyMethod},
    {"UNITS", R, 0, 0, "the job's coordinates are always written in angstrom"},
    {"NOARC", N, 0, 0, "every engine step here writes its archive"},
    {"CHECK", N, 0, 0, kNoStep},
    {"ACCEPT", N, 0, 0, kNoStep},
    {"READGEOM", N, 0, 0, kNoStep},
    {"SEMIGRAD", R, 0, 0, kNoStep},
    {"NOPSEUDO", N, 0, 0, kNoStep},
    {"GRADUAL", N, 0, 0, kNoStep},
    {"HHON", N, 0, 0, kNoStep},
    {"HHOFF", N, 0, 0, kNoStep},
    {"NOSUFF", N, 0, 0, kNoStep},
    {"SUBSTRUCT", N, 0, 0, kNoStep},
    {"WRITEARC*", O, 0, 0, kNoStep},
    {"LST", N, 0, 0, kTransitionGuess},
    {"QST", N, 0, 0, kTransitionGuess},
    {"ABEL", N, 0, 0, kSymmetry},
    {"PARALLEL", N, Q, 0, nullptr},
    {"INCORE", N, 0, 0, "the engine step chooses in-core or direct integrals by the job's memory"},
    {"DIRECT", N, 0, 0, "the engine step chooses in-core or direct integrals by the job's memory"},
    {"TESTMEMORY", N, 0, 0, kMemory},
    {"MEMORY", R, 0, 0, kMemory},
    {"EXTRAMEM", R, 0, 0, kMemory},
    {"AVAILRAM", R, 0, W, kMemory},
    {"DFUNCTION", N, 0, W, "MOPAC here takes d functions at MNDOD"},
    {"MMOK", N, 0, 0, "MOPAC here runs without its amide correction"},
    {"MESH", R, 0, 0, "psi4 here chooses its own DFT grid"},
    {"STDECP", N, 0, 0, "no engine step here takes effective core potentials"},
    {"ONLYENERGY", N, 0, 0, "the engine steps here always give the dipole, charges and orbitals with the energy"},
    {"SPIN_AND_WATCH", O, Q | K, 0, nullptr},
    // Results besides the energy.
    {"UVVIS", N, Q, 0, "UV-vis spectra come from CIS at Hartree-Fock and semi-empirical levels only"},
    {"INTENSITY", N, Q, 0, nullptr},
    {"NMR", N, 0, 0, "neither psi4 nor MOPAC here computes NMR shieldings"},
    {"LOCALIZED", N, 0, 0, "the engine steps here write canonical orbitals only"},
    {"IRC", N, 0, 0, "the engine steps here follow no reaction path"},
    {"ESTATE", R, Q, 0, "the engine steps here compute the ground state only"},
    {"POLAR", N, 0, 0, "no engine step here computes polarizabilities"},
    {"CIPRINT", N, 0, 0, kCi},
    {"CISD", O, 0, 0, kCi},
    {"CI", O, 0, 0, kCi},
    {"OCCUPIED", R, M, 0, kCisOrbitals, "UVVIS", 1, kMopacCisOrbitalsMax, true},
    {"UNOCCUPIED", R, M, 0, kCisOrbitals, "UVVIS", 1, kMopacCisOrbitalsMax, true},
    {"QMMMSOLVENT", R, 0, 0, kSolvent},
    {"QMMM:*", O, 0, 0, "the engine steps here have no QM/MM driver"},
    {"ADDSOLVENT", R, K, 0, kQuantumSolvent},
    {"CRAMER", N, 0, 0, kQuantumSolvent},
    // Engine choices: the level decides.
    {"SMALLMOLECULE", N, 0, 0, kEngineChoice},
    {"SMALLMEMORY", N, 0, 0, kEngineChoice},
    {"BIGMOLECULE", O, 0, 0, kEngineChoice},
    {"QCHEM", N, 0, 0, kEngineChoice},
    {"FASTHF", O, 0, 0, kEngineChoice},
    {"PSGVB", N, 0, 0, kEngineChoice},
    {"JAGUAR", N, 0, 0, kEngineChoice},
    {"ORVANTA", O, 0, 0, kEngineChoice},
    {"G92", N, 0, 0, kEngineChoice},
    {"G94", N, 0, 0, kEngineChoice},
    {"G98", N, 0, 0, kEngineChoice},
    {"GAUSSIAN", N, 0, 0, kEngineChoice},
    {"DFT", N, 0, 0, kEngineChoice},
    // The program's own: the command list, the task list, the run-list program.
    {"BINARYDIR", R, X, 0, nullptr},
    {"RERUN", O, X, 0, nullptr},
    {"EXECUTE", R, X, 0, nullptr},
    {"SKIP", N, X, 0, nullptr},
    {"SKIPCALC", N, X, 0, nullptr},
    {"SKIPPROP", N, X, 0, nullptr},
    {"REGENERATE", N, X, 0, nullptr},
    {"REGENERATE_ARCHIVE", N, X, 0, nullptr},
    {"USECURRENTARCHIVE", N, X, 0, nullptr},
    {"PROPRERUN", N, X, 0, nullptr},
    {"DOPROPIN", N, X, W, nullptr},
    {"ONLYPROPIN", N, X | K, W, nullptr},
    {"NO_PROPARC", N, X | K, W, nullptr},
    {"DO_PROPARC", N, X | K, W, nullptr},
    {"DOPROPARC", N, X | K, W, nullptr},
    {"INPUTONLY", N, 0, 0, "the job's steps always run"},
    {"INPUT_ONLY", N, 0, 0, "the job's steps always run"},
    {"PRUNEARCHIVE", O, 0, 0, "the archive is kept whole"},
    {"MAXPROPW*", R, 0, 0, "the main step writes the properties, whatever the molecule's weight"},
    {"REPRUNECONFS", O, 0, 0, kConformers},
    {"MAXCONFS", R, 0, 0, kConformers},
    {"MAXITR", R, 0, 0, kConformers},
    {"WINDOW", R, 0, 0, kConformers},
    {"CMETHOD", R, 0, 0, kConformers},
    {"METHOD", R, 0, 0, kConformers},
    // The mechanics engine's.
    {"EXTEND", N, K, W, nullptr},
    {"NO_NEG_HESS", N, K, W, nullptr},
    {"SECOND", N, K, W, nullptr},
    {"SAVETEMP", R, K, 0, nullptr},
    {"MAXSYMATOMS", R, K, 0, nullptr},
    {"VDW", R, K, 0, nullptr},
    {"VDW2", R, K, 0, nullptr},
    {"TOUCH", R, K, 0, nullptr},
    {"NEAR", R, K, 0, nullptr},
    {"FAR", R, K, 0, nullptr},
    {"LONGVDW", N, K, 0, nullptr},
    {"BUFFER", R, K, 0, nullptr},
    {"AROMOOPSUM", R, K, 0, nullptr},
    {"NOCOORDS", N, K, 0, nullptr},
    {"FARELECT", O, K, 0, nullptr},
    {"FARELECT2", R, K, 0, nullptr},
    {"KEEPFARELECT", N, K, 0, nullptr},
    {"FARMPM", O, K, 0, nullptr},
    {"FREQ_APPROX", N, K, 0, nullptr},
    {"THAW", O, K, 0, nullptr},
    {"DUMPINPUT", N, 0, 0, kNoStep},
    {"TENSOR_MODEL", N, 0, 0, kNoStep},
    // Property keywords.
    {"TEMPERATURE", R, Q, 0, nullptr, nullptr, 1, 100000, false},
    {"WT", R, Q | K, 0, nullptr},
    {"DIPOLE", N, Q | K, 0, nullptr},
    {"PRINTMO", N, Q, 0, kNoOrbitals},
    {"ORBE", N, Q, 0, kNoOrbitals},
    {"PRINTEIG", N, Q, 0, kNoOrbitals},
    {"MULPOP", N, Q | K, 0, nullptr},  // the mechanics property pass writes its atomic charges
    {"POP", N, Q | K, 0, nullptr},
    {"THERMO", N, Q, 0, nullptr},
    {"PRINTF*", N, Q, 0, nullptr},
    {"PRINTMODE", N, Q, 0, nullptr},
    {"PRINTVIB*", O, Q, 0, nullptr},
    {"PRINTIR", N, Q, 0, nullptr},
    {"NOSOLVENT", N, Q | K, 0, nullptr},
    {"NOCTSOLVENT", N, Q | K, 0, nullptr},
    {"NOQSAR", N, Q | K, 0, nullptr},
    {"NOELCHARGE", N, Q | K, 0, nullptr},
    {"NONATCHARGE", N, Q | K, 0, nullptr},
    {"NOAREAVOL*", O, Q | K, 0, nullptr},
    {"NOFREQ", N, Q | K, 0, nullptr},
    {"NODIPOLE", N, 0, 0, "the engine steps here always write the dipole"},
    {"NOMULPOP", N, 0, 0, kAlwaysCharges},
    {"NOPOP", N, 0, 0, kAlwaysCharges},
    {"NOMULCHARGE", N, 0, 0, kAlwaysCharges},
    {"SOLVENT", R, 0, 0, kSolvent},
    {"SOLVRAD", O, 0, 0, kSolvent},
    {"ELCHARGE", N, 0, 0, kChargeFit},
    {"CHELPGRID", R, 0, 0, kChargeFit},
    {"CHELPXTND", R, 0, 0, kChargeFit},
    {"CHELPXTRA", O, 0, 0, kChargeFit},
    {"CHELPEXTRA", O, 0, 0, kChargeFit},
    {"CHELPPOINTS", O, 0, 0, kChargeFit},
    {"CHELPWEIGHTS", O, 0, 0, kChargeFit},
    {"CHELPPRINT", O, 0, 0, kChargeFit},
    {"CHELPDENSITY", O, 0, 0, kChargeFit},
    {"NBO", N, 0, 0, kNbo},
    {"PRINTNBO", N, 0, 0, kNbo},
    {"BONDORDER", N, 0, 0, "no engine step here writes bond orders"},
    {"MOMENTS", N, 0, 0, "the engine steps here write the dipole only"},
    {"PRESSURE", R, 0, 0, "the thermochemistry here is at 1 atm"},
    {"FSCALE", R, 0, 0, kUnscaled},
    {"FREQSCALE", R, 0, 0, kUnscaled},
    {"AVGMASS", N, 0, 0, kIsotopes},
    {"LOGP", O, 0, 0, "no engine step here has a logP model"},
    {"QSAR", N, 0, 0, "no engine step here computes QSAR descriptors"},
    {"DEFUNITS", R, 0, 0, "the property archive is written in its own units"},
    {"POSTHF", N, 0, 0, kNoStep},
    {"DEORTHOG", N, 0, 0, kNoStep},
    {"APPROXFREQ", N, 0, 0, kNoStep},
    {"ELP", N, 0, 0, kNoStep},
    {"BTABLE", R, 0, 0, kNoStep},
    {"NEAREST", R, 0, 0, kNoStep},
    {"PRINTS", N, 0, 0, kNoStep},
    {"VPTS", R, 0, 0, kNoStep},
    {"AARCS", R, 0, 0, kNoStep},
    {"APTS", R, 0, 0, kNoStep},
    {"SVD", N, 0, 0, kNoStep},
    {"SHELL", R, 0, 0, kNoStep},
    {"WITHIN", R, 0, 0, kNoStep},
    {"SVDTHRESH", R, 0, 0, kNoStep},
    {"PROPPRINT", O, 0, 0, kNoStep},
    {"PROPPRINTLEV", O, 0, 0, kNoStep},
    {"PRINTXSCF", N, 0, 0, kNoStep},
    {"PRINTXCSF", N, 0, 0, kNoStep},
    {"MAXVOLSIZE", R, 0, 0, kNoStep},
    {"DROPVIBS", N, 0, 0, kNoStep},
    {"TESTPROPS", N, 0, 0, kNoStep},
    {"PARCFORMAT", R, 0, 0, kNoStep},
    {"USEBADWAVEFN", N, 0, 0, kNoStep},
    {"CLAMPTHERMO", N, 0, 0, kNoStep},
    {"PRINTOVERLAP", N, 0, 0, kNoStep},
    {"GXTHERMO", N, 0, 0, kNoStep},
    {"PROP:*", O, 0, 0, kNoStep},
    // Graphics keywords and the graphics steps' switches.
    {"GRAPHPRINT", O, 0, 0, kGraphics},
    {"GRAPHPRINTLEV", O, 0, 0, kGraphics},
    {"SOLVENT_RADIUS", R, 0, 0, kGraphics},
    {"DUMPVOLUME", N, 0, 0, kGraphics},
    {"NEW_MC", N, 0, 0, kGraphics},
    {"GRAPHRERUN", N, 0, 0, kGraphics},
    {"RERUNGRAPH", N, 0, 0, kGraphics},
    {"PRUNEBYVDW", R, 0, 0, kGraphics},
    {"ISA_SCALE", R, 0, 0, kGraphics},
    {"GRAPH:*", O, 0, 0, kGraphics},
};

// Words that ask for opposite things: a job holding both is refused.
const struct {
    const char* first;
    const char* second;
    const char* why;
} kContradictions[] = {
    {"SOPT", "OPT", "a job runs one task"},
    {"SOPT", "TSOPT", "a job runs one task"},
    {"OPT", "TSOPT", "a job runs one task"},
    {"FREQ", "NOFREQ", "a job computes its frequencies or not"},
};

std::string upper(std::string text) {
    for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

bool startsWithNoCase(const std::string& word, const char* prefix) {
    return strncasecmp(word.c_str(), prefix, std::strlen(prefix)) == 0;
}

// The words of a keywords line other than a continuation mark ("C") and
// without the "BE:" tag the command list blanks.
std::vector<std::string> jobWordsOf(const char* text) {
    std::vector<std::string> words;
    for (std::string w : KeywordWords(text)) {
        while (HasBackEndTag(w.c_str())) w.erase(0, 3);
        if (!w.empty() && strcasecmp(w.c_str(), "C") != 0) words.push_back(w);
    }
    return words;
}

void appendWord(std::string* text, const std::string& word) { *text += (text->empty() ? "" : " ") + word; }

// The engine that runs a level word: a mechanics method the mechanics
// engine applies, a method MOPAC has, or Hartree-Fock in a basis set of
// psi4's library; 0 for any other.
unsigned stepOfLevelWord(const std::string& word) {
    const int theory = IsWordMethod(word.c_str());
    if (theory == 1) return mmKeywordUse(word.c_str()) == kMmKeywordApplied ? K : 0;
    for (const char* mopac : {"MNDO", "MNDOD", "AM1", "PM3", "RM1"})
        if (strcasecmp(word.c_str(), mopac) == 0) return M;
    return theory == 0 && IsPsi4Basis(word.c_str()) ? P : 0;
}

// The step of a job's level: its engine, none when it names no level.
unsigned stepOfLevel(const JobLevelWords& level) {
    if (level.mechanics) return K;
    if (level.semiEmpirical) return M;
    return level.method.empty() ? 0 : P;
}

// "AM1", "MMFF", "HF/6-31G*": the level as the job names it.
std::string levelName(const JobLevelWords& level) {
    if (level.semiEmpirical || level.mechanics || level.basis.empty()) return level.method;
    return level.method + "/" + level.basis;
}

// "only psi4 and MOPAC take it".
std::string onlyTheSteps(unsigned steps) {
    std::vector<std::string> names;
    if (steps & P) names.push_back("psi4");
    if (steps & M) names.push_back("MOPAC");
    if (steps & K) names.push_back("the mechanics engine");
    if (steps & X) names.push_back("the job's own steps");
    std::string text = "only ";
    for (size_t k = 0; k < names.size(); ++k)
        text += (k == 0 ? "" : k + 1 == names.size() ? " and " : ", ") + names[k];
    return text + (names.size() == 1 ? " takes it" : " take it");
}

// The values of EXECUTE= the job's composition acts on, whole: it looks
// at their start only, so anything after one would pass unread.
bool executeChoice(const std::string& value) {
    for (const char* choice : {"FORCE", "RERUN", "SKIPCALC", "SKIPPROP"})
        if (strcasecmp(value.c_str(), choice) == 0) return true;
    return false;
}

std::string notAvailable(const std::string& word, const std::string& why) {
    return word + " is not available on this system" + (why.empty() ? "" : ": " + why) + ".";
}

// What the job's steps make of one word; "" when it is honoured.
struct WordJudge {
    JobLevelWords level;
    unsigned steps = 0;     // the job's steps
    unsigned preSteps = 0;  // the pre-optimisation's engine
    std::vector<std::string> words;  // the job's, to find a word another one needs beside it

    explicit WordJudge(const char* keywords) {
        level = ReadJobLevelWords(keywords);
        steps = stepOfLevel(level) | X;
        words = jobWordsOf(keywords);
        for (const std::string& w : words)
            if (startsWithNoCase(w, "PREOPT=")) preSteps |= stepOfLevelWord(w.substr(7));
    }

    // The steps a word of a row reaches: the job's, and its
    // pre-optimisation's for the words copied there.
    unsigned reach(const JobWord& row) const { return steps | ((row.flags & kWordReachesPreSteps) ? preSteps : 0); }

    // The steps of the job that do what the word asks (kStep... bits); the
    // mechanics engine's scan judges the word as written, its value too,
    // and a word that only qualifies another (OCCUPIED= of UVVIS) does
    // nothing alone.
    unsigned honouring(const JobWord& row, const std::string& word, bool property) const {
        unsigned honoured = row.honouredBy & reach(row);
        if ((honoured & K) && !property && mmKeywordUse(word.c_str()) != kMmKeywordApplied) honoured &= ~K;
        if (row.alongWith && !holds(row.alongWith)) honoured = 0;
        return honoured;
    }

    std::string judge(const std::string& word, bool property) const {
        const std::string name = upper(word.substr(0, word.find('=')));
        const bool valued = word.find('=') != std::string::npos;
        // Level words are the level's to judge; a reference word beside
        // another method is an option of that method.
        if (IsJobLevelWord(word.c_str()) && !(IsSpinReferenceWord(word.c_str()) && upper(level.method) != name))
            return "";
        const JobWord* row = FindJobWord(word.c_str());
        if (!row) {
            const bool mechanics = (steps & K) && !property;
            if (mechanics && mmKeywordUse(word.c_str()) == kMmKeywordApplied) return "";  // the mechanics engine's own
            return notAvailable(word, "");
        }
        if (name == "ESTATE" && valued && word.find_first_not_of("0", 7) != std::string::npos)
            return notAvailable(word, row->reason);  // ESTATE=0 is the ground state; no excited one
        if (name == "PREOPT" && !(valued && stepOfLevelWord(word.substr(7)))) {
            return notAvailable(word, "a pre-optimisation runs at a mechanics level (MMFF, SYBYL), a MOPAC level "
                                      "(AM1, PM3, MNDO, RM1) or Hartree-Fock in a basis set");
        }
        const bool byMechanics = (row->honouredBy & reach(*row) & K) && !property;
        const unsigned honoured = honouring(*row, word, property);
        double number = 0;
        std::string why;
        // A value the table bounds is refused in the table's words on
        // every route, whichever engine would read it.
        if (byMechanics && !JobWordNumber(word, &number, &why)) return why;
        if (!honoured && byMechanics)
            return word + " at " + levelName(level) +
                   " is not available on this system: the mechanics engine here does not take that value.";
        if (!honoured) {
            const std::string why = row->reason ? row->reason : onlyTheSteps(row->honouredBy);
            if (!row->honouredBy || !stepOfLevel(level)) return notAvailable(word, why);
            return word + " at " + levelName(level) + " is not available on this system: " + why + ".";
        }
        // The mechanics scan took the value, within the table's bounds
        // (OPTCYCLE=0 would optimise nothing).
        if (byMechanics && (honoured & K)) return "";
        if (name == "EXECUTE" && valued && !executeChoice(word.substr(8)))
            return notAvailable(word, "EXECUTE= takes FORCE, RERUN, SKIPCALC or SKIPPROP");
        if (row->value == JobWordValue::kNone && valued)
            return notAvailable(word, name + " is written without a value");
        if (row->value == JobWordValue::kRequired && (!valued || word.back() == '='))
            return notAvailable(word, name + " needs a value (" + name + "=...)");
        return JobWordNumber(word, &number, &why) ? "" : why;
    }

    bool holds(const char* bare) const {
        for (const std::string& w : words)
            if (strcasecmp(w.c_str(), bare) == 0) return true;
        return false;
    }
};

// Two words of the job that ask for opposite things, as "The words FREQ
// and NOFREQ contradict each other: ...", or "".
std::string contradiction(const std::vector<std::string>& words) {
    auto written = [&](const char* bare) -> const std::string* {
        for (const std::string& w : words)
            if (strcasecmp(w.c_str(), bare) == 0) return &w;
        return nullptr;
    };
    for (const auto& c : kContradictions) {
        const std::string* first = written(c.first);
        const std::string* second = written(c.second);
        if (first && second)
            return "The words " + *first + " and " + *second + " contradict each other: " + c.why + ".";
    }
    return "";
}

// Words a job gives once for each thing they are about, each adding to
// the others: the isotope of an atom (WT=atom~mass), the mechanics
// engine's force-field hints.
constexpr const char* kWordsGivenPerItem[] = {"WT", "FFHINT"};

// A word given twice with a value, wherever the two stand (the line, a
// continuation line, the property block, the dialog's fields and its
// options), as "The word MAXCYCLE= is given twice, as ...", or "". Each
// engine keeps one of the values and drops the other, and not the same
// one: psi4 and MOPAC the first, the mechanics engine the last.
std::string repeatedWord(const std::vector<std::string>& words) {
    auto nameOf = [](const std::string& w) { return upper(w.substr(0, w.find('='))); };
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string name = nameOf(words[i]);
        bool perItem = false;
        for (const char* item : kWordsGivenPerItem) perItem = perItem || name == item;
        if (perItem) continue;
        for (size_t j = i + 1; j < words.size(); ++j) {
            const bool valued = words[i].find('=') != std::string::npos || words[j].find('=') != std::string::npos;
            if (valued && nameOf(words[j]) == name)
                return "The word " + name + "= is given twice, as " + words[i] + " and " + words[j] +
                       ": a job takes one value of a word.";
        }
    }
    return "";
}

}  // namespace

std::vector<std::string> KeywordWords(const char* text) {
    std::vector<std::string> words;
    for (const char* at = text ? text : ""; *at;) {
        at += std::strspn(at, " \t\r\n");
        const size_t length = std::strcspn(at, " \t\r\n");
        if (length) words.emplace_back(at, length);
        at += length;
    }
    return words;
}

int HasBackEndTag(const char* word) { return word && strncasecmp(word, "BE:", 3) == 0 ? 1 : 0; }

void BlankBackEndTags(std::string* line) {
    for (size_t at = 0; at + 3 <= line->size(); ++at) {
        const bool wordStart = at == 0 || std::isspace(static_cast<unsigned char>((*line)[at - 1]));
        if (wordStart && HasBackEndTag(line->c_str() + at)) line->replace(at, 3, "   ");
    }
}

JobInputWords SortJobInputWords(const char* keywordsLine, const char* propertyText) {
    JobInputWords sorted;
    for (const std::string& w : jobWordsOf(keywordsLine)) appendWord(&sorted.keywords, w);
    for (const std::string& w : jobWordsOf(propertyText)) {
        const bool property = IsProp(w.c_str()) || IsWordGraph(w.c_str());
        appendWord(property ? &sorted.properties : &sorted.keywords, w);
    }
    return sorted;
}

const JobWord* JobWordTable(int* count) {
    if (count) *count = int(sizeof kJobWords / sizeof *kJobWords);
    return kJobWords;
}

const JobWord* FindJobWord(const char* word) {
    if (!word) return nullptr;
    const std::string written(word);
    const std::string name = upper(written.substr(0, written.find('=')));
    if (name.empty()) return nullptr;
    for (const JobWord& row : kJobWords)
        if (name == row.name) return &row;
    for (const JobWord& row : kJobWords) {
        const size_t length = std::strlen(row.name);
        if (row.name[length - 1] == '*' && name.compare(0, length - 1, row.name, length - 1) == 0) return &row;
    }
    return nullptr;
}

int IsOneTaskWord(const char* word) {
    if (!word) return 0;
    for (const char* task : {"SOPT", "OPT", "TSOPT"})
        if (strcasecmp(word, task) == 0) return 1;
    return 0;
}

int IsSpinReferenceWord(const char* word) {
    if (!word) return 0;
    for (const char* spin : {"UHF", "RHF", "ROHF"})
        if (strcasecmp(word, spin) == 0) return 1;
    return 0;
}

int IsJobLevelWord(const char* word) {
    if (!word || std::strchr(word, '=')) return 0;
    return IsWordMethod(word) || IsBasis(word) || LevelSlashAt(word) ? 1 : 0;
}

bool JobWordNumber(const std::string& word, double* number, std::string* why) {
    *number = 0;
    const JobWord* row = FindJobWord(word.c_str());
    if (!row || row->high <= 0) return true;
    const size_t equals = word.find('=');
    double value = 0;
    if (equals != std::string::npos && KXReadNumber(word.c_str() + equals + 1, row->whole ? 1 : 0, &value) &&
        value >= row->low && value <= row->high) {
        *number = value;
        return true;
    }
    char text[160];
    std::snprintf(text, sizeof text, "The value of %s= is not a %snumber from %g to %g.", row->name,
                  row->whole ? "whole " : "", row->low, row->high);
    *why = text;
    return false;
}

int IsKnownJobWord(const char* word) {
    if (!word) return 0;
    std::string w;
    for (const char* p = word; *p && *p != ' ' && *p != '\t'; ++p) w += char(std::toupper(static_cast<unsigned char>(*p)));
    if (w.empty()) return 0;
    auto levelWord = [](const char* text) {
        return IsWordTask(text) || IsWordMethod(text) || IsBasis(text) || IsWordPrestep(text);
    };
    if (levelWord(w.c_str()) || IsProp(w.c_str()) || IsWordGraph(w.c_str())) return 1;
    if (w == "C" || w.compare(0, 3, "BE:") == 0) return 1;
    const size_t slash = w.find('/');
    if (slash != std::string::npos && w.find('=') == std::string::npos)
        return levelWord(w.substr(0, slash).c_str()) && IsBasis(w.c_str() + slash + 1) ? 1 : 0;
    return FindJobWord(w.c_str()) ? 1 : 0;
}

std::string UnknownJobWord(const char* keywords) {
    const bool mechanics = ReadJobLevelWords(keywords).mechanics;
    for (const std::string& w : jobWordsOf(keywords))
        if (!IsKnownJobWord(w.c_str()) && !(mechanics && mmKeywordUse(w.c_str()) == kMmKeywordApplied)) return w;
    return "";
}

std::string JobWordRefusal(const char* keywords, const char* propertyKeywords) {
    const JobInputWords input = SortJobInputWords(keywords, propertyKeywords);
    const WordJudge judge(input.keywords.c_str());
    for (const std::string& w : judge.words)
        if (std::string why = judge.judge(w, false); !why.empty()) return why;
    std::vector<std::string> all = judge.words;
    for (const std::string& w : jobWordsOf(input.properties.c_str())) {
        if (std::string why = judge.judge(w, true); !why.empty()) return why;
        all.push_back(w);
    }
    if (std::string twice = repeatedWord(all); !twice.empty()) return twice;
    return contradiction(all);
}

std::string KeywordsForStepProgram(const std::string& stepKeywords) {
    const WordJudge judge(stepKeywords.c_str());
    std::string kept;
    for (const std::string& w : KeywordWords(stepKeywords.c_str())) {
        const JobWord* row = FindJobWord(w.c_str());
        const bool forOtherSteps = row && (row->flags & kWordWrittenForSteps) && !IsJobLevelWord(w.c_str()) &&
                                   !judge.honouring(*row, w, false);
        if (!forOtherSteps) kept += (kept.empty() ? "" : " ") + w;
    }
    return kept;
}
