// The words of a calculation: every keyword the program writes into a job
// or takes from the user, the engine steps that do what each asks, and the
// check that refuses a word none of a job's steps honours, naming the word
// as written and why. The dialogs, the check of a saved list before
// submission, the run-list program and the engine step all judge by it.
#pragma once

#include <string>
#include <vector>

// The engine steps of a job (bits).
enum : unsigned {
    kStepPsi4 = 1u << 0,       // ov_engine at psi4's levels
    kStepMopac = 1u << 1,      // ov_engine at MOPAC's levels
    kStepMechanics = 1u << 2,  // ov_mechanics; its own keyword scan judges each value (mmKeywordUse)
    kStepProgram = 1u << 3,    // the job's composition (command and task lists) and the run-list program
};

enum class JobWordValue : unsigned char {
    kNone,      // written bare (FREQ)
    kRequired,  // written with "=value" (MAXCYCLE=50)
    kOptional,  // either (SAVEFILES, SAVEFILES=1)
};

// Flags of a word.
enum : unsigned {
    // The job's composition writes it into steps of its own (PRINTLEV=1 in
    // a pre-optimisation, DOPROPIN, GUESSONLY) whatever their level: the
    // run-list program leaves it out of a step whose program does not
    // honour it (KeywordsForStepProgram).
    kWordWrittenForSteps = 1u << 0,
    // Copied into the keywords of a pre-optimisation (PREOPT=), whose
    // engine may be the one that honours it (OPTCYCLE= for MMFF).
    kWordReachesPreSteps = 1u << 1,
};

struct JobWord {
    const char* name;        // upper case; a final '*' takes every word that starts so
    JobWordValue value;
    unsigned honouredBy;     // kStep... bits; 0 when no step here does what it asks
    unsigned flags;          // kWord... bits
    const char* reason;      // why a job without those steps is refused; null: "only <the steps> take it"
    const char* alongWith = nullptr;  // a word the job must hold too for its steps to honour this one
    // The range of a numeric value, low to high (whole numbers only when
    // whole); high 0: the value is not a number the table bounds.
    double low = 0, high = 0;
    bool whole = false;
};

// The most orbitals of each kind OCCUPIED= and UNOCCUPIED= may give the
// CIS of a UV-vis spectrum at MOPAC levels.
constexpr int kMopacCisOrbitalsMax = 50;

// The words of a keywords text, split at white space (a document's lines
// and continuation lines included).
std::vector<std::string> KeywordWords(const char* text);

// 1 when a word starts with the "BE:" tag (any case), which marks a word
// for the engine step: the word after it asks what it asks untagged.
int HasBackEndTag(const char* word);
// The tags of a keywords line blanked where they start a word (after any
// white space), so that each tagged word stands as itself.
void BlankBackEndTags(std::string* line);

// A job's words wherever its input holds them: the keywords line with its
// continuation lines, words tagged "BE:" in any case, and the property
// block. The block's property and graphics keywords (IsProp, IsWordGraph)
// stay the property input's; every other word there asks what it asks on
// the keywords line and joins the job's words, so FREQ, OPT, MAXCYCLE=,
// a level word or UHF in the block acts, or is refused, as on the line.
// Tags are stripped and continuation marks dropped; words keep their case.
// Every route (the checks, the run-list program, the engine step) reads a
// job's words through this.
struct JobInputWords {
    std::string keywords;    // the job's words, blank-separated
    std::string properties;  // the property input's words, blank-separated
};
JobInputWords SortJobInputWords(const char* keywordsLine, const char* propertyText);

// The row of a word as written (any case, with or without its value);
// null for a word the table does not hold (level words have none: the
// level's engine judges them).
const JobWord* FindJobWord(const char* word);
// Every row, for the tests: count rows from `first`.
const JobWord* JobWordTable(int* count);

// 1 when some part of the system knows the word: a task, method, basis
// (also METHOD/BASIS) or pre-step word, a row of the table, a property or
// graphics keyword, or a QMMM: or BE: word. 0 for a word no part knows,
// such as a method no engine here has (PM6).
int IsKnownJobWord(const char* word);

// The first word of a keywords line that no part of the system knows, as
// written, or "". At a mechanics level the mechanics engine's own words
// (FREEZE=1-5, FFHINT=...) are known too.
std::string UnknownJobWord(const char* keywords);

// SOPT, OPT and TSOPT in any case: the tasks a job runs one of. A reader
// that takes one into the set-up's task leaves a second, different one
// among the options, where the checks refuse the pair by name.
int IsOneTaskWord(const char* word);

// UHF, RHF and ROHF in any case. Beside another method word they are the
// reference of that method (AM1 UHF, B3LYP UHF); alone they are the
// method (UHF 6-31G*).
int IsSpinReferenceWord(const char* word);

// A level word as written: a method, a basis set or METHOD/BASIS, without
// a value (UHF=1 is no method: the table judges it as the word UHF with a
// value it does not take).
int IsJobLevelWord(const char* word);

// The number of a word whose row bounds its value (MAXCYCLE=50,
// TEMPERATURE=350.5, OCCUPIED=8): true with *number. False with *why, the
// words every route refuses it with: "The value of MAXCYCLE= is not a
// whole number from 1 to 10000." A word whose value the table does not
// bound is true with *number 0. The engine steps read their values here;
// the number itself is read by KXReadNumber, as the mechanics engine reads it.
bool JobWordNumber(const std::string& word, double* number, std::string* why);

// The first word of a keywords line (and of the property keywords, which
// may be null) that no step of the job honours, as "<word> is not
// available on this system: <why>." ("<word> at <level> is not ..." when
// other levels' steps honour it), a word no part of the system knows
// ("<word> is not available on this system."), a word written with a
// value it does not take, without one it needs or with one outside its
// range (JobWordNumber), a word given twice with a value (MAXCYCLE=100 on
// the line and MAXCYCLE=1 in the property block; WT= and FFHINT=, one an
// item, excepted), or two words that contradict each other (FREQ and
// NOFREQ, two tasks); "" when every word is honoured. A job's steps are its
// level's engine (psi4, MOPAC or the mechanics engine), its
// pre-optimisation's for the words copied there, and the program's own.
// Level words are the level checks' to judge. The dialogs, the check of a
// saved list, the run-list program and the engine step all judge by it,
// and get one verdict for one set of words.
std::string JobWordRefusal(const char* keywords, const char* propertyKeywords);

// The keywords of one step of a job's composition as its program gets
// them: the words the composition writes into steps of every kind
// (kWordWrittenForSteps: PRINTLEV=1 and OPTCYCLE= copied from a mechanics
// pre-optimisation into a MOPAC one, DFUNCTION, AVAILRAM=) are left out
// where no step of this one honours them; every other word stays, for the
// step's program to judge by JobWordRefusal. The user's own words were
// judged whole before any step runs, so only the composition's additions
// for other engines are ever left out.
std::string KeywordsForStepProgram(const std::string& stepKeywords);
