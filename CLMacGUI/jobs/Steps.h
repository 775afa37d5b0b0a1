// Engine steps of a job: which engine runs a keywords text, the steps that
// must run before it (pre-optimisation, Hessian, guess wave function), and
// the memory a job may use. Step codes and their tags are procTokenArray.
#pragma once

#include <string>

#include <cstdio>

struct ProcToken {
    int code;  // 0 ends the table
    const char* tag;
    const char* engine;
};
extern const ProcToken procTokenArray[];
// The tag of a step code, "?????" when unknown.
const char* ProcTokenTag(int code);

constexpr int kStepTextSize = 512;
constexpr int kMaxJobSteps = 16;

// The word at the first " " + keyword in text: a keyword ending in '*'
// matches a word starting with the rest, one ending in '=' the word that
// starts with it, any other only when white space follows. Null otherwise.
const char* find_step_keyword(const char* text, const char* keyword);

// Judges one step (texts joined as one). printLevel is raised to the
// step's; optKind gets 1 OPT or 2 TSOPT when the step names one. Analysis
// mode 0 judges fully, 1 without a guess step, 2 only classifies. counts
// (4 rows, may be null) size the basis for the automatic engine choice.
// engineChoice is in/out. generated (kStepTextSize bytes, may be null)
// receives the step to run first; code the step's code. Returns 0 nothing
// generated, 1 a pre-step, 2 a guess step.
int get_subp(const char* const* texts, int count, int* printLevel, int* optKind, int mode, int hessianUsable,
             int guessUsable, const int* counts, int unrestricted, int* engineChoice, char* generated, int* code);

// Splits joined upper-case keywords into engine steps: texts[i] (each
// kStepTextSize bytes) and codes[i]; position 0 is the main step and the
// steps run from the last position to 0. Returns get_subp's last result.
int get_joblist(const char* keywords, int maxSteps, int* stepCount, char (*texts)[kStepTextSize], int* codes,
                int hessianUsable, int guessUsable, const int* counts, int unrestricted, int engineChoice);

// The memory a job may use, in 8-byte words: the "JobMaxMemoryMB"
// preference, then the $rem MEMORY of the engine rc files; else the
// default (may be null) when positive, else 12582912.
long readmaxmemory_(const long* defaultWords);
// Where the job memory limit of readmaxmemory_ comes from: the path of the
// rc file whose MEMORY sets it, or "" for the preference (or no limit).
std::string JobMemoryLimitFile();
// The job memory limit of readmaxmemory_ in MB, 0 when none is set; and
// the machine's memory in MB (0 when not known). The engine step and the
// check before submission size a job's memory by them.
long JobMemoryLimitMB();
long MachineMemoryMB();
// The largest basis whose integral storage fits memory words (9..201).
int maxbfn_(const long* memory);
int maxbfnc(long memory);
// The diagnostic table of maxbfnc for memory sizes from 64 KB to 8 GB and
// five partitions of 256 MB, one line each, to out (standard output for
// the engine calling form).
void printMemFactors(FILE* out);
void printmemfactors_();
// An integer preference of the application: "JobMemory" reads
// "JobMaxMemoryMB", "JobDisk" "JobMaxDiskMB", any other the key itself;
// 0 when absent.
long GetKXParameter(const char* name);
