// The job an engine step is given (the molecule folder's `input`) and the
// engine that can carry out its level of theory. Pure text processing: no
// file is read or written here.
//
// input: keyword lines (a line beginning "C " continues the one before),
// a title, "charge multiplicity", one "Z x y z" line per atom (angstrom),
// "ENDCART", then the structure's blocks (FROZEN ... ENDFROZEN serials,
// BEGINCONSTRAINTS ... ENDCONSTRAINTS with DIST, ANGL and TORS lines) and
// the property keywords.
#pragma once

#include <string>
#include <vector>

struct EngineAtom {
    int z = 0;
    double x = 0, y = 0, z3 = 0;  // angstrom
};

// A geometric constraint of the job: a distance (angstrom), bend or
// dihedral (degrees) held at value during an optimisation.
struct EngineConstraint {
    std::vector<int> atoms;  // 2, 3 or 4 indices into EngineJob::atoms
    double value = 0;
};

struct EngineJob {
    std::vector<std::string> words;          // the job's words (keywords), upper-case outside quotes
    std::vector<std::string> propertyWords;  // property keywords of the BEGINPROPIN block, else of the lines after ENDCART
    // The job's words as written: the keyword lines joined, "BE:" tags
    // stripped, and the block's words that are no property keywords
    // (SortJobInputWords).
    std::string keywords;
    std::string propertyKeywords;            // the property keywords, as written
    std::string title;                       // as written; never engine input
    int charge = 0;
    int multiplicity = 1;
    std::vector<EngineAtom> atoms;
    // Read only when the keywords ask for them (PARTIAL, CONSTRAIN).
    std::vector<int> frozen;                    // indices into atoms
    std::vector<EngineConstraint> constraints;  // fixed ones; NOE bounds are not constraints
};

// Reads the text of `input`. Returns "" or the reason it cannot be used.
std::string ReadEngineJob(const std::string& text, EngineJob* job);

// The value of KEY=value among words ("" when absent).
std::string KeywordValue(const std::vector<std::string>& words, const char* key);
bool HasKeyword(const std::vector<std::string>& words, const char* word);
// The number of a keyword's value, read as every check reads one
// (KXReadNumber). False for anything else (nan, inf, hexadecimal, "40x").
bool ReadKeywordNumber(const std::string& text, bool integer, double* value);
// The property keywords of the job as one line, as written, as the checks
// before submission judge them.
std::string PropertyKeywordsOf(const EngineJob& job);

enum class EngineKind { kNone, kPsi4, kMopac };
enum class EngineTask { kEnergy, kOptimize, kTransitionState };

// What the job asks for and which engine does it.
struct EngineLevel {
    std::string method;      // method word as written ("B3LYP", "UHF", "AM1")
    std::string basis;       // basis word as written ("6-31G*"; semi-empirical: the method)
    std::string pretty;      // readable level ("B3LYP/6-31G*")
    EngineKind engine = EngineKind::kNone;
    std::string refusal;     // non-empty: why no engine runs it
    // psi4: the method name of its driver, its reference and basis.
    std::string psi4Method;  // "scf", "b3lyp", "mp2", "ccsd(t)" ...
    std::string reference;   // "rhf", "uhf", "rohf", "rks", "uks"
    std::string psi4Basis;   // "6-31g*"
    std::string psi4Option;  // one more "name value" option of the method, or ""
    bool correlated = false; // a second (correlated) energy follows the SCF one
    bool density = false;    // a density functional
    // MOPAC: the method keyword ("AM1", "PM3", "MNDO", "RM1", "MNDOD", "PM6" ...).
    std::string mopacMethod;
    EngineTask task = EngineTask::kEnergy;
    bool frequencies = false;  // FREQ: vibrations and thermochemistry
};

// Dispatch by the class of the level: quantum levels psi4 has go to psi4,
// semi-empirical levels MOPAC has go to MOPAC; anything else is refused
// with "<level> is not available on this system".
EngineLevel ChooseEngineLevel(const EngineJob& job);

// The file of psi4's basis library that holds a basis ("6-31G*" ->
// "6-31gs.gbs"), by psi4's naming rule.
std::string Psi4BasisFileName(const std::string& basis);
