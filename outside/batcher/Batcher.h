// ov_batcher's pieces that need no running job: the command list read into
// steps, the choice of programs and the binary-directory rule.
#pragma once

#include <sys/time.h>
#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

// One command of a command list; commands of the "Run..." family carry the
// text up to their "EndStep" line.
struct BatcherStep {
    std::string command;  // first word of the line
    std::string argument; // the rest of the command line
    std::string text;     // the step's keywords (lines up to EndStep, joined)
};

// Reads a command list: comment and empty lines are skipped. A list that
// holds the overflow marker, or a step without its EndStep, is refused
// (-1): a cut list never runs.
int ReadCommandList(const char* text, std::vector<BatcherStep>* steps);

// The folder a SetBinaryDirectory value names, accepted only when it is a
// real folder inside sharedSupport (links resolved); -1 otherwise (the
// caller logs and keeps the default).
int BatcherBinaryDirectory(const char* sharedSupport, const char* value, std::string* folder);

// The program file name that carries out a step command, or "" for a
// command carried out as file operations (or not at all) by ov_batcher.
const char* BatcherProgramFor(const std::string& command);

// What ov_batcher does with a command of the list.
enum class BatcherAction {
    kCommand,          // no program: file operations, or only logged
    kMainStep,         // the job's calculation: its program with the step's keywords
    kPreOptimisation,  // run with its own keywords; the job goes on from its geometry
    kNotRun,           // guesses and Hessians the engines make themselves, and the
                       // property pre-steps and step: the main step's program writes
                       // the property archive
    kGraphics,         // ov_graphics on the job's requests
};
struct BatcherPlanItem {
    BatcherAction action = BatcherAction::kCommand;
    std::string keywords;  // the step's keyword line for the program (run steps)
    std::string why;       // for kNotRun: why, for the log
};
// The action of every command of a list. The main step is the last engine
// step that is no property pre-step (ONLYPROPIN); the engine steps before
// it are pre-steps, run only when they optimise (OPT, TSOPT). A main
// mechanics step followed by the property step is also the property pass
// (DO_PROPARC). A list without engine steps runs its property step. An
// engine step's keywords lose the words the composition writes into every
// step that its program does not honour (KeywordsForStepProgram).
std::vector<BatcherPlanItem> PlanCommandList(const std::vector<BatcherStep>& steps);

// The keywords of a main step whose program reads its keyword line alone
// (ov_mechanics): the step's keywords with the words of the input's
// property block that are the job's (SortJobInputWords: FREQ, OPTCYCLE=
// ... but no property keywords) and not already there, as the steps'
// programs honour them (KeywordsForStepProgram). ov_engine reads the block
// itself.
std::string KeywordsWithBlockWords(const std::string& stepKeywords, const std::string& input);

// The job's input (the molecule folder's `input`) with its keyword lines
// (the first line and the "C " lines that continue it) replaced by keywords.
std::string InputWithKeywords(const std::string& input, const std::string& keywords);

// The job's input with its atoms (atomic number above 0, in order) moved to
// the GEOMETRY of an archive (bohr), the rest of each atom line kept. ""
// and *why when the archive has no geometry of the same atoms.
std::string InputWithArchiveGeometry(const std::string& input, const std::string& archive, std::string* why);

// A single path component made of a molecule name: letters, digits, '-',
// '_' and '.', at most 64 characters, never "." or ".." or empty.
std::string SafeFolderComponent(const std::string& name);

// The processor time (user and system) of this program's ended children
// and of what they waited for: a step's engine runs as the step's own
// child, so its time counts only here, never in the step's own.
timeval ChildrenCpuTime();

// The processor time of the children that ended since `before` (a
// ChildrenCpuTime), as the monitor's records write times: "s~us".
std::string ChildrenCpuSince(const timeval& before);

// Ends what a step left running in the process group `group` (an engine's
// children when the engine itself was killed): every member but `keep`
// gets KILL, and the call returns once none is left, or after
// timeoutMs. The number of processes that were ended.
int EndLeftoverProcesses(pid_t group, pid_t keep, int timeoutMs);

// The return code and output of a step that a signal ended before it
// could write its own: the code stays 125 (terminated by a signal), the
// reason names the program and the signal, and the output adds the reason
// and the last lines of each engine log that holds any (name, text), so
// that "see output" finds something.
struct BatcherKilledStep {
    std::string retCode;  // the whole return-code file
    std::string output;   // the whole output file
};
BatcherKilledStep KilledStepFiles(const std::string& program, int signal, const std::string& output,
                                  const std::vector<std::pair<std::string, std::string>>& engineLogs);
