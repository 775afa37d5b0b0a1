// The table of job words: every word typed or written is honoured by a
// step of its job or refused with its reason, in every spelling.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "CLMacGUI/jobs/Options.h"
#include "CLMacGUI/model/CalcSetup.h"
#include "CLMacGUI/model/JobWords.h"
#include "CLMacGUI/model/Keywords.h"
#include "mechanics/driver/MmOptions.h"

namespace {

// The refusal of a set-up's words ("" when the job's steps honour them).
std::string refusal(const char* keywords, const char* properties = nullptr, int multiplicity = 1) {
    return JobRequestRefusal(keywords, multiplicity, properties);
}

const char kNmr[] = "neither psi4 nor MOPAC here computes NMR shieldings.";
const char kIrc[] = "the engine steps here follow no reaction path.";
const char kLocalized[] = "the engine steps here write canonical orbitals only.";
const char kPolar[] = "POLAR is not available on this system: no engine step here computes polarizabilities.";
const char kUvVis[] = "UV-vis spectra come from CIS at Hartree-Fock and semi-empirical levels only.";

}  // namespace

// NMR=1, IRC=5, LOCALIZED=1, UVVIS=1, ADDSOLVENT=WATER and POLAR typed at
// AM1 ended in "Successful completion" with nothing of them done; at MMFF
// they passed and failed during the run, three of them as "MMFF is not
// available on this system". Each word, bare, with a value, in lower case
// or on a continuation line, at a semi-empirical or a mechanics level, is
// refused by name and reason, or honoured by a step of the job.
TEST(JobWords, TypedWordsAreHonouredOrRefusedWithTheirReason) {
    const struct {
        const char* keywords;
        const char* properties;
        const char* refusal;  // "" honoured
    } rows[] = {
        // The words of the report at AM1.
        {"OPT AM1 NMR=1", nullptr, "NMR=1 is not available on this system: "},
        {"OPT AM1 IRC=5", nullptr, "IRC=5 is not available on this system: "},
        {"OPT AM1 LOCALIZED=1", nullptr, "LOCALIZED=1 is not available on this system: "},
        {"OPT AM1 UVVIS=1", nullptr, "UVVIS=1 is not available on this system: UVVIS is written without a value."},
        {"OPT AM1 ADDSOLVENT=WATER", nullptr,
         "ADDSOLVENT=WATER at AM1 is not available on this system: psi4 and MOPAC here have no solvent model."},
        {"OPT AM1 POLAR", nullptr, kPolar},
        {"OPT AM1 nmr", nullptr, "nmr is not available on this system: "},
        {"OPT AM1 polar", nullptr,
         "polar is not available on this system: no engine step here computes polarizabilities."},
        {"OPT AM1\nC nmr=1", nullptr, "nmr=1 is not available on this system: "},
        {"OPT AM1 BE:IRC", nullptr, "IRC is not available on this system: "},
        // ... and at MMFF, where the mechanics engine's own scan judges.
        {"OPT MMFF NMR=1", nullptr, "NMR=1 is not available on this system: "},
        {"OPT MMFF IRC=5", nullptr, "IRC=5 is not available on this system: "},
        {"OPT MMFF LOCALIZED", nullptr, "LOCALIZED is not available on this system: "},
        {"OPT MMFF UVVIS", nullptr, "UVVIS at MMFF is not available on this system: "},
        {"OPT MMFF ADDSOLVENT=WATER", nullptr,
         "ADDSOLVENT=WATER at MMFF is not available on this system: the mechanics engine here does not take that "
         "value."},
        {"OPT MMFF POLAR", nullptr, kPolar},
        // A range is the whole value: two ranges are not one.
        {"OPT MMFF FREEZE=1-5,8-9", nullptr, "FREEZE=1-5,8-9 is not available on this system."},
        {"OPT MMFF MAXCYCLE=50", nullptr,
         "MAXCYCLE=50 at MMFF is not available on this system: only psi4 and MOPAC take it."},
        {"OPT MMFF UHF", nullptr, "UHF at MMFF is not available on this system: only psi4 and MOPAC take it."},
        {"OPT MMFF CONVERGE", nullptr,
         "CONVERGE is not available on this system: psi4 and MOPAC here always converge with their own "
         "accelerators (DIIS)."},
        // What the steps honour passes, in any case.
        {"OPT AM1 UVVIS", nullptr, ""},
        {"OPT AM1 uvvis", nullptr, ""},
        {"OPT AM1 FREQ MAXCYCLE=50 UHF", "TEMPERATURE=400", ""},
        {"OPT MMFF ADDSOLVENT=SM50R OPTCYCLE=50 FREEZE=1-2 FREQ", "DIPOLE", ""},
        {"OPT HF 3-21G PREOPT=MMFF OPTCYCLE=50", nullptr, ""},
        {"OPT HF 3-21G NOSYMTRY PARTIAL CONSTRAIN SAVEFILES", nullptr, ""},
        // The orbitals of MOPAC's CIS qualify UVVIS at MOPAC levels only.
        {"OPT AM1 UVVIS OCCUPIED=8 UNOCCUPIED=7", nullptr, ""},
        {"OPT PM3 uvvis occupied=50\nC unoccupied=1", nullptr, ""},
        {"OPT AM1 OCCUPIED=8", nullptr,
         "OCCUPIED=8 at AM1 is not available on this system: OCCUPIED= and UNOCCUPIED= choose the orbitals of the "
         "CIS of UVVIS at MOPAC levels."},
        {"OPT HF 6-31G* UVVIS UNOCCUPIED=8", nullptr, "UNOCCUPIED=8 at HF/6-31G* is not available on this system: "},
        {"OPT MMFF occupied=4", nullptr, "occupied=4 at MMFF is not available on this system: "},
        {"OPT AM1 UVVIS OCCUPIED=0", nullptr, "The value of OCCUPIED= is not a whole number from 1 to 50."},
        {"OPT AM1 UVVIS UNOCCUPIED=51", nullptr, "The value of UNOCCUPIED= is not a whole number from 1 to 50."},
        {"OPT AM1 UVVIS OCCUPIED=2.5", nullptr, "The value of OCCUPIED= is not a whole number from 1 to 50."},
        {"OPT AM1 UVVIS OCCUPIED", nullptr,
         "OCCUPIED is not available on this system: OCCUPIED needs a value (OCCUPIED=...)."},
        // A word with a value it does not take, or without one it needs.
        {"OPT AM1 FREQ=1", nullptr, "FREQ=1 is not available on this system: FREQ is written without a value."},
        // EXECUTE= is read by the start of its value: what follows a choice
        // passed unread (FREQ after a no-break space ran no frequencies).
        {"OPT AM1 EXECUTE=FORCE\u00a0FREQ", nullptr,
         "EXECUTE=FORCE\u00a0FREQ is not available on this system: EXECUTE= takes FORCE, RERUN, SKIPCALC or "
         "SKIPPROP."},
        {"OPT AM1 EXECUTE=rerun", nullptr, ""},
        {"OPT AM1 MAXCYCLE", nullptr,
         "MAXCYCLE is not available on this system: MAXCYCLE needs a value (MAXCYCLE=...)."},
        {"OPT AM1 OPTCYCLE=50", nullptr,
         "OPTCYCLE=50 at AM1 is not available on this system: psi4 and MOPAC take MAXCYCLE= for their "
         "optimisation cycles."},
        // Words no part knows, and the mechanics engine's own elsewhere.
        {"OPT AM1 SCFTOL=7", nullptr, "SCFTOL=7 is not available on this system."},
        {"OPT AM1 FREEZE=1-2", nullptr, "FREEZE=1-2 is not available on this system."},
        // Steps the program would write, but no engine here runs.
        {"OPT HF 3-21G FINDBEST=MMFF", nullptr,
         "FINDBEST=MMFF is not available on this system: no engine step here searches conformers."},
        {"SCONFANAL AM1", nullptr, "SCONFANAL is not available on this system: no engine step here searches conformers."},
        {"OPT HF 3-21G PREOPT=FOO", nullptr,
         "PREOPT=FOO is not available on this system: a pre-optimisation runs at a mechanics level (MMFF, SYBYL), a "
         "MOPAC level (AM1, PM3, MNDO, RM1) or Hartree-Fock in a basis set."},
        {"OPT HF 3-21G GUESS=CORE", nullptr,
         "GUESS=CORE is not available on this system: psi4 and MOPAC here make their own starting orbitals."},
        // The property keywords of the options and the dialog's boxes.
        {"OPT MMFF", "PRINTMO", "PRINTMO at MMFF is not available on this system: the mechanics engine has no orbitals."},
        {"OPT AM1", "SOLVENT=SM54", "SOLVENT=SM54 is not available on this system: the engine steps here have no solvent "
                                    "model."},
        {"OPT AM1", "PRINTMO THERMO POP MULPOP WT=3~2", ""},
        {"OPT AM1 FREQ", "WT=3~2",
         "WT=3~2 is not available on this system: the vibrations here use the most common isotope of each element."},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.keywords);
        const std::string why = refusal(r.keywords, r.properties);
        if (!r.refusal[0]) {
            EXPECT_EQ(why, "");
        } else if (r.refusal[std::strlen(r.refusal) - 1] == ' ') {  // the word's own reason follows
            EXPECT_EQ(why.compare(0, std::strlen(r.refusal), r.refusal), 0) << why;
        } else {
            EXPECT_EQ(why, r.refusal);
        }
    }
    // The reasons of the words no engine step gives, whatever the level.
    EXPECT_EQ(refusal("OPT MMFF NMR=1"), std::string("NMR=1 is not available on this system: ") + kNmr);
    EXPECT_EQ(refusal("OPT AM1 IRC=5"), std::string("IRC=5 is not available on this system: ") + kIrc);
    EXPECT_EQ(refusal("OPT MMFF LOCALIZED"), std::string("LOCALIZED is not available on this system: ") + kLocalized);
    EXPECT_EQ(refusal("OPT MMFF UVVIS"), std::string("UVVIS at MMFF is not available on this system: ") + kUvVis);
}

// UHF typed beside AM1 on a singlet was dropped and the job ran RHF. A
// reference word beside another method is that method's reference; the
// engines take what they can run and the rest is refused before
// submission by the word.
TEST(JobWords, AReferenceWordBesideTheMethodIsItsReference) {
    const struct {
        const char* keywords;
        int multiplicity;
        const char* method;  // the job's level
        const char* refusal;
    } rows[] = {
        {"OPT AM1 UHF", 1, "AM1", ""},
        {"OPT HF 3-21G UHF", 1, "HF", ""},
        {"OPT HF 3-21G uhf", 1, "HF", ""},
        {"SOPT UHF 6-31G*", 1, "UHF", ""},
        {"SOPT HF 3-21G RHF", 3, "HF", ""},
        {"SOPT HF 3-21G ROHF", 1, "HF", ""},
        {"SOPT B3LYP 6-31G* UHF", 1, "B3LYP", ""},
        {"SOPT AM1 RHF", 3, "AM1",
         "RHF for an open shell (multiplicity 3) at AM1 is not available on this system: MOPAC here runs open shells "
         "unrestricted."},
        {"SOPT AM1 ROHF", 1, "AM1", "ROHF at AM1 is not available on this system: only psi4 takes it."},
        {"SOPT B3LYP 6-31G* RHF", 3, "B3LYP",
         "RHF for an open shell (multiplicity 3) at B3LYP/6-31G* is not available on this system: psi4 here runs a "
         "restricted open shell at Hartree-Fock only."},
        {"SOPT CCSD 6-31G* UHF", 1, "CCSD",
         "UHF at CCSD/6-31G* is not available on this system: psi4 runs the correlated levels beyond MP2 on closed "
         "shells only."},
        {"SOPT HF 3-21G UHF RHF", 1, "HF", "The reference words UHF and RHF conflict: a job runs one reference."},
        {"SOPT UB3LYP 6-31G* RHF", 1, "UB3LYP",
         "The reference words UB3LYP and RHF conflict: a job runs one reference."},
        {"SOPT AM1 UHF UVVIS", 1, "AM1",
         "UVVIS for an unrestricted reference is not available on this system: the CIS spectra here take closed "
         "shells only."},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.keywords);
        EXPECT_EQ(ReadJobLevelWords(r.keywords).method, r.method);
        EXPECT_EQ(refusal(r.keywords, nullptr, r.multiplicity), r.refusal);
    }
}

// The engine step took every word the job's composition writes into steps
// (GUESSONLY, DFUNCTION, AVAILRAM=, FINDBEST=1 and OPT=1 ended in
// "Successful completion" with nothing of them done). Now a step's program
// gets only the words it honours of those the composition writes for
// every kind of step (a MOPAC pre-optimisation's PRINTLEV=1, DFUNCTION;
// an ab initio step's AVAILRAM=), and judges the rest as the set-up is
// judged. The user's own words stay for the program to refuse.
TEST(JobWords, AStepsProgramGetsOnlyTheCompositionsWordsItHonours) {
    const struct {
        const char* step;
        const char* kept;
    } steps[] = {
        {"OPT PM3 DFUNCTION NOSYMTRY OPTCYCLE=50 MAXCYCLE=40 PRINTLEV=1 PRINTCOORDS", "OPT PM3 NOSYMTRY MAXCYCLE=40 PRINTCOORDS"},
        {"OPT HF 3-21G  AVAILRAM=12582912", "OPT HF 3-21G"},
        {"OPT MMFF94 EXTEND NO_PROPARC NO_NEG_HESS OPTCYCLE=50 FREQ PRINTLEV=1",
         "OPT MMFF94 EXTEND NO_PROPARC NO_NEG_HESS OPTCYCLE=50 FREQ PRINTLEV=1"},
        // Honoured through the pre-optimisation the step names.
        {"OPT HF 3-21G PREOPT=MMFF OPTCYCLE=50 PRINTLEV=0", "OPT HF 3-21G PREOPT=MMFF OPTCYCLE=50 PRINTLEV=0"},
        // Words the composition never writes, or writes with a value it
        // honours, stay: the program refuses them by name.
        {"SOPT AM1 NMR OPT=1 FREQ=1 GUESS=CORE", "SOPT AM1 NMR OPT=1 FREQ=1"},
        {"SOPT AM1 MAXCYCLE=0", "SOPT AM1 MAXCYCLE=0"},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.step);
        EXPECT_EQ(KeywordsForStepProgram(s.step), s.kept);
    }
    for (const char* kept : {"OPT PM3 NOSYMTRY MAXCYCLE=40 PRINTCOORDS", "OPT HF 3-21G", "OPT HF 3-21G PREOPT=MMFF OPTCYCLE=50"})
        EXPECT_EQ(JobWordRefusal(kept, nullptr), "") << kept;
    EXPECT_EQ(JobWordRefusal("OPT AM1 PRINTLEV=1", nullptr),
              "PRINTLEV=1 at AM1 is not available on this system: only the mechanics engine takes it.");
    EXPECT_EQ(JobWordRefusal("OPT AM1 NMR", nullptr), std::string("NMR is not available on this system: ") + kNmr);
}

// Every word the program writes or accepts has its row: the options of the
// option table, the property and graphics keywords, and the words the
// command list, the task list and the engine steps write into steps.
TEST(JobWords, EveryWordTheProgramWritesOrAcceptsHasItsRow) {
    auto covered = [](const std::string& word) {
        return FindJobWord(word.c_str()) != nullptr || IsWordMethod(word.c_str()) > 0;
    };
    for (const OptRow* row = optArray; row->name; ++row) {
        std::string word = row->name;
        // A row compared on fewer characters than its name takes every word
        // that starts with them (SYMTOL as SYMT...).
        if (size_t(row->compareLength) < word.size()) word = word.substr(0, size_t(row->compareLength)) + "X";
        EXPECT_TRUE(covered(word)) << row->name;
    }
    for (int i = 0; ListProp(i) && ListProp(i)[0]; ++i) {
        std::string word = ListProp(i);
        if (word.back() == '*') word.back() = 'X';
        EXPECT_TRUE(covered(word)) << word;
    }
    for (const char* w : {"GRAPHPRINT", "GRAPHPRINTLEV", "SOLVENT_RADIUS", "DUMPVOLUME", "NEW_MC", "GRAPHRERUN",
                          "PRUNEBYVDW", "ISA_SCALE", "GRAPH:RERUN", "QMMM:SHOWCONFIG", "PROP:X"})
        EXPECT_TRUE(covered(w)) << w;
    for (const char* w : {"SOPT", "GUESSONLY", "EXTEND", "NO_PROPARC", "NO_NEG_HESS", "SECOND", "DFUNCTION",
                          "DOPROPIN", "ONLYPROPIN", "DO_PROPARC", "AVAILRAM", "SCONFANAL", "FINDBEST", "BINARYDIR",
                          "SPIN_AND_WATCH", "RERUNGRAPH", "REGENERATE_ARCHIVE", "USECURRENTARCHIVE"})
        EXPECT_TRUE(covered(w)) << w;
    // No row twice.
    int count = 0;
    const JobWord* table = JobWordTable(&count);
    std::map<std::string, int> seen;
    for (int i = 0; i < count; ++i) EXPECT_EQ(++seen[table[i].name], 1) << table[i].name;
}

// The table's mechanics column says what the mechanics engine's own scan
// does with each word of a keywords line: applied, or passed over or
// refused. (Property keywords never reach the scan; the mechanics
// property pass writes the dipole and charges whatever they say.)
TEST(JobWords, TheMechanicsColumnIsTheMechanicsEngines) {
    // A value the scan takes for the rows that need one.
    const std::map<std::string, std::string> values = {{"ADDSOLVENT", "SM50R"}, {"PREOPT", "MMFF"},
                                                       {"FINDBEST", "MMFF"}};
    // The scan starts dynamics, which ends a job's run with status 99.
    const std::map<std::string, std::string> exceptions = {{"DYNAMICS", "dynamics end the run with status 99"}};
    int count = 0;
    const JobWord* table = JobWordTable(&count);
    for (int i = 0; i < count; ++i) {
        const JobWord& row = table[i];
        std::string word = row.name;
        if (word.back() == '*' || IsProp(word.c_str()) || IsWordGraph(word.c_str())) continue;
        if (row.value == JobWordValue::kRequired)
            word += "=" + (values.count(word) ? values.at(word) : std::string("1"));
        const bool applied = mmKeywordUse(word.c_str()) == kMmKeywordApplied;
        if (exceptions.count(row.name)) {
            EXPECT_TRUE(applied && !(row.honouredBy & kStepMechanics)) << word;
            continue;
        }
        EXPECT_EQ((row.honouredBy & kStepMechanics) != 0, applied) << word;
    }
}
