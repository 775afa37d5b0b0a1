// The command list of a molecule's job: one command per line for the
// run-list program (initialise, run each engine step, keep and merge
// archives, pack results, run the graphics engine), and the job state that
// says what work is really needed.
#pragma once

#include <cstdint>
#include <string>

struct CmdList5Input {
    const char* keywordsLine;
    const char* oldKeywords;      // INITIAL_KEYWORDS of the present results, or null
    const char* propKeywords;     // new property input, or null
    const char* oldPropKeywords;  // PROP_KEYWORDS of the present results, or null
    int graphicsCount;            // non-zero when graphics requests exist
    const char* graphicsInfo;     // surface requests, one a line with its status word, or null
    const char* graphicsOptions;  // or null
    const char* hessianName;      // "" when the archive holds none
    const char* orbitalSetName;   // "" when the archive holds none
    const int32_t* elementCounts; // indexed 1..102 by atomic number, or null
    int charge;
    int multiplicity;
    int archiveState;
    int oldCharge;
    int oldMultiplicity;  // below 1: unknown
    int graphicsMode;     // 1 update only, 2 unpack-run-pack, else run in place
};

// Writes the command list into commandText (commandSize bytes, emptied
// first) and returns the job state (kJob* of CmdList.h). A list that does
// not fit ends with the overflow marker and the state -1: a cut list must
// never run.
int CmdList5(const CmdList5Input* input, char* commandText, int commandSize);

// Appends one formatted piece to buffer (size bytes) whose current length
// is *length (may be null: measured). Past the room the marker
// "\n#$Overflow$\n" ends the text once (over its last characters when it
// does not fit after them) and nothing more is appended. Returns the number
// of characters formatted; 0 for a null buffer.
int CmdPrintfn2(char* buffer, int size, int* length, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// The words of text split at white space, "C" dropped, sorted and joined
// with one blank.
std::string CanonicalWordSet(const char* text);

// Name of a job state: "Completed", "Retry", ... "Error", "Unknown".
const char* JobStateName(int state);

extern const char kCmdOverflowMarker[];

// The command list of a molecule from the facts read out of its document
// (documents/CmdList.h): the stored keywords as the new line, the archive's
// charge and multiplicity as the old ones (unknown when the archive did not
// match). The job state, as CmdList5.
struct CmdListParams;
struct JobPlanInput;
struct _Molecule;
int CmdList5ForParams(const CmdListParams* params, int graphicsMode, char* commandText, int commandSize);
// The same from the planner's record of the saved job state.
int CmdList5ForPlan(const JobPlanInput* plan, int graphicsMode, char* commandText, int commandSize);

