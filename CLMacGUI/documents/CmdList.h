// The facts a job planner needs about a molecule's stored results (its
// input keywords, charge and multiplicity, element counts, archive state,
// property-archive records) and the carry-over table: which stored
// sections survive into the next saved document for a given job state.
//
// Job states: -1 Error, 0 Completed, 1 Retry, 2 Rerun, 3 Pending,
// 4 Pending With Archive, 5 Property Pending, 6 Graphics Pending.
// Archive state: -99 no usable archive (or charge/multiplicity differ),
// -88 abbreviated archive, otherwise the archive's own value.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "CLMacGUI/documents/SectionFile.h"

struct OVString;
struct _Molecule;
struct CalcSetup;

constexpr int kCmdElementSlots = 104;  // counts indexed by atomic number; 1-102 counted
constexpr int kArchiveStateNone = -99;
constexpr int kArchiveStateAbbreviated = -88;

enum : int {
    kJobError = -1, kJobCompleted = 0, kJobRetry = 1, kJobRerun = 2, kJobPending = 3,
    kJobPendingWithArchive = 4, kJobPropertyPending = 5, kJobGraphicsPending = 6
};

// The facts of an input section read as every route reads it
// (ReadInputText): its keywords appended to *keywords, its property block
// to *propin, atoms by atomic number added to counts, the charge and
// multiplicity; *refusal (may be null) gets why no job can run the section
// as written, or "". 0, or kDocEndOfData for a text that ends early or a
// property block not closed.
int ParseInputForCmdList(const char* body, OVString** keywords, OVString** propin, int32_t* counts, int* charge,
                         int* multiplicity, std::string* refusal = nullptr);
// hessian and wfnName hold at least 64 bytes each.
int ParseArchiveForCmdList(const char* body, int charge, int multiplicity, int* archiveState, char* wfnName,
                           char* hessian);
int ParseProparcForCmdList(const char* body, OVString** initialKeywords, OVString** propKeywords, int* hasRecords,
                           int* hasInitial, int* hasMarker);
// Writes "-88 " into columns 28-31 of the third line, in place.
int ResetAbbreviatedArchiveFlag(char* body);
// The INITIAL_KEYWORDS record (and the marker record) for the keywords,
// put before target. Nothing for empty keywords.
int MakeProparcInitKeywordsBuffer(OVString** target, const char* keywords);

// Copies the rows the job state carries from the molecule's table into
// carry (the others absent) and clears keepGraphics for states 2-4.
void FillCarryOverTable(int jobState, int archiveState, const HeaderSectionRec molecule[kSectionCount],
                        HeaderSectionRec carry[kSectionCount], int* keepGraphics);

// The job state of a molecule's stored results.
struct JobPlanInput {
    const char* keywordsLine;
    int archiveState;
    int archiveMismatch;  // the archive's charge or multiplicity differ from the molecule's
    uint32_t editFlags;
    const char* oldKeywords;      // keywords of the stored results (INITIAL_KEYWORDS), or null
    const char* propKeywords;     // the property input now, or null
    const char* oldPropKeywords;  // property keywords of the stored results, or null
    const char* graphicsInfo;     // the surface requests with their status words, or null
    const char* hessianName;      // "" when none
    const char* orbitalSetName;   // "" when none
    const int32_t* elementCounts; // kCmdElementSlots, or null
    int charge;
    int multiplicity;
};
int PlanJobState(const JobPlanInput* input);
// The same, with the command list written into commandText (emptied first).
// The jobs' planner (IoHooks.h planJob) makes the plan; without it nothing
// is planned and the state is kJobCompleted.
int PlanJobCommands(const JobPlanInput* input, char* commandText, int commandSize);
// The job of one molecule with the set-up: its keywords line, property
// input, surface requests, element counts, the set-up's archive facts and
// the keywords of the present results (the INITIAL_KEYWORDS and
// PROP_KEYWORDS properties), planned as the saved job state is. The state
// goes to *state and the command list into commandText. 0 or the error of
// composing the keywords line.
int RunCmdList(_Molecule* molecule, const CalcSetup* setup, int* state, char* commandText, int commandSize);

// Atoms of the main structure by atomic number (1-102 counted).
void CountElements(const _Molecule* molecule, int32_t counts[kCmdElementSlots]);

// The keywords line of the molecule's calculation settings.
int ComposeKeywordsLine(const _Molecule* molecule, OVString** line);
// Takes the calculation settings of a keywords line read from a document.
void TakeKeywordsLine(_Molecule* molecule, const char* keywords);

// Composes the keywords line, decides the job state and fills the
// carry-over table. previous is the molecule's single-file document or null.
int BuildSectionTableFromCmdList(_Molecule* molecule, FILE* previous, OVString** keywordsLine, int* keepGraphics,
                                 OVString** initialRecord, HeaderSectionRec table[kSectionCount]);

// The same facts read from a single-file document for a job.
struct CmdListParams {
    OVString* keywords;
    OVString* initialKeywords;
    OVString* propin;
    OVString* propKeywords;
    OVString* isoInfo;
    char hessian[64];
    char wfnName[64];
    int32_t counts[kCmdElementSlots];
    int multiplicity;
    int charge;
    int archiveState;
    std::string inputRefusal;  // why the input section cannot run as written (ReadInputText), or ""
};
int GetCmdListParams(FILE* document, CmdListParams* params);
void DisposeCmdListParams(CmdListParams* params);
// Why the stored job cannot run: its input section as written
// (inputRefusal), then JobRefusal: its charge and multiplicity, naming
// both, or what it asks of the engines at its level, a word of its
// keywords or property keywords no step of it honours included; "" when
// it can.
std::string CmdListChargeRefusal(const CmdListParams* params, const char* moleculeName);
// The same verdict on the molecule document saved at path, read as the
// run-list program reads it: what a submission will run. A document that
// cannot be read gives "" (the run-list program reports it).
std::string SavedJobRefusal(const char* path, const char* moleculeName);
// The folder of a submitted list's members: the list package itself, or
// the folder of a document inside it.
std::string SubmittedListFolder(const char* listPath);
// The first refusal of the members of the list saved at listPath
// (SavedJobRefusal of each, in the run-list program's order), or "".
std::string SavedListRefusal(const char* listPath);
