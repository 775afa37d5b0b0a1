// One quantum engine step in a molecule folder: the job read, the engine
// chosen, run as a child in the folder, and its results converted into the
// files the application and ov_graphics read (archive, proparc, output).
// On any failure the archive and property archive are left as they were
// and the output keeps the engine's last lines.
#pragma once

#include <sys/types.h>

#include <string>

// Return-code statuses of the step.
enum EngineStatus {
    kEngineDone = 0,
    kEngineBadInput = 2,      // the job's input cannot be used
    kEngineStopped = 4,       // the step was stopped (TERM)
    kEngineNotAvailable = 7,  // no engine here for the level, or the engine is not installed
    kEngineFailed = 8,        // the engine failed, was killed, or left results that cannot be read
};

struct EngineOutcome {
    int status = kEngineDone;
    std::string message;  // the return code's reason
};

// What a running engine has done so far, read from its output as it grows:
// SCF iterations and geometry steps (psi4), SCF iterations, optimisation
// cycles and the heat of formation, then the steps of the force constants
// (MOPAC). Shown by the job monitor as the step's second line.
class EngineProgress {
  public:
    // Reads more of the engine's output (any cut; a partial line waits).
    void Feed(const std::string& more);
    // "" until something is known; "Geometry step 2, SCF iteration 5",
    // "Cycle 4, heat of formation -59.25 kcal/mol, SCF iteration 3",
    // "Force constants, step 3" ...
    std::string Text() const;

  private:
    void readLine(const std::string& line);
    std::string partial_;
    int geometryStep_ = 0;   // psi4: optimiser steps finished
    int scfIteration_ = -1;  // last SCF iteration of the current geometry
    int cycle_ = 0;          // MOPAC: last optimisation cycle
    double heat_ = 0;        // MOPAC: its heat of formation, kcal/mol
    int forceStep_ = 0;      // MOPAC: last step of its force constants (one per coordinate)
};

// The file in the molecule folder that holds the progress text while the
// engine runs.
constexpr const char* kEngineProgressFile = "progress";

// What a running process and every process it started (and theirs) hold
// now, in kB: the sum of their resident sizes, and the largest high-water
// mark of any one of them. An engine run is several processes at once
// where its program starts helpers; its peak is what the tree held
// together. Zeros once the process has ended.
struct ProcessTreeMemory {
    long residentKB = 0;
    long largestHighWaterKB = 0;
};
ProcessTreeMemory ProcessTreeMemoryKB(pid_t root);

// folder ends with '/'.
EngineOutcome RunEngineStep(const std::string& folder);

// The job of the text of `input` and the engine chosen for its level, as
// the step reads them before anything runs: kEngineDone, or the status and
// reason of a job that cannot run (kEngineBadInput, kEngineNotAvailable)
// with the step's output text in *output. The run-list program asks this
// before the job's first step.
struct EngineJob;
struct EngineLevel;
EngineOutcome ReadEngineStep(const std::string& inputText, EngineJob* job, EngineLevel* level, std::string* output);

// Why a job cannot run in the memory it may use, before anything runs, or
// "" when it can: the estimate, what a job may use and the machine's
// memory (megabytes; limitMB 0 when no job limit is set). MOPAC takes what
// its matrices need: refused above the job limit, or without one above
// the machine's memory. psi4 runs in the memory setting of its input (the
// job limit, else kPsi4DefaultMemoryMB, at least 256 MB): refused when the
// whole process would outgrow that setting or the machine
// (Psi4JobMemoryRefusal, the application's own check before submission).
// basisText is the psi4 basis file of the job's level ("": no estimate).
// limitFile: the rc file whose MEMORY set the limit, "" for the
// preference; the refusal names it as the setting to raise when the
// machine could hold the job.
std::string EngineMemoryRefusal(const EngineJob& job, const EngineLevel& level, long limitMB, long machineMB,
                                const std::string& basisText, const std::string& limitFile = "");

// The threads an engine step may use: the processors shared among the
// jobs running at once (this one among them), all of them for one job;
// never more than are idle (idleProcessors, -1 when not known), since
// threads on busy processors wait on each other; at least one.
int EngineThreadShare(int processors, int jobsRunning, int idleProcessors);
// The lists the job monitor runs now: the live processes of its list table
// that were let run (lists waiting for their turn take no processors).
int MonitorListsRunning();
// MOPAC gets its share of threads from this many orbitals on, where its
// diagonalisations are large enough to gain; smaller jobs keep one thread
// (the bound is a judgement, not yet measured).
constexpr long kMopacThreadedOrbitals = 400;

// The last count lines of text.
std::string LastLines(const std::string& text, int count);
