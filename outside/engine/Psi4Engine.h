// psi4 behind the engine program: its input (a Python program, written
// here from fixed text, a table of allowed keywords with checked values,
// and the job's numbers; text of the job reaches it only as an escaped
// string literal), and the results its fixed epilogue writes.
#pragma once

#include <string>
#include <vector>

#include "outside/engine/EngineJob.h"

// What a psi4 job computes besides its SCF energy, for its memory: each
// part is measured (tools/engine/measure_psi4_memory.py).
struct Psi4JobParts {
    long atoms = 0;                   // the density-functional grid grows with them
    long occupied = 0;                // doubly occupied orbitals (correlated amplitudes)
    bool gradients = false;           // an optimisation: a gradient at every step
    bool densityFunctional = false;   // the functional's grid
    bool correlated = false;          // MP2 and beyond: occupied-virtual amplitudes
    bool hessianByGradients = false;  // frequencies from differences of gradients
    bool analyticHessian = false;     // frequencies from psi4's analytic (RHF) Hessian
    bool excitedStates = false;       // UVVIS: CIS by psi4's determinant CI
};

struct Psi4Limits {
    long memoryMB = 100;  // the job's memory limit
    int threads = 1;
    long basisFunctions = 0;  // the job's in its basis; 0 when not known
};

// A Python string literal holding text: digits and blanks as they are,
// every other byte as \xNN. psi4 rewrites its input with patterns before
// Python reads it ("memory 1 kb", "set basis ..."): no word of the text
// may reach them, inside a string or not.
std::string PythonStringLiteral(const std::string& text);

// The psi4 input of a job whose level psi4 has. Returns "" and sets *error
// when a keyword value is refused.
std::string MakePsi4Input(const EngineJob& job, const EngineLevel& level, const Psi4Limits& limits,
                          std::string* error);

// psi4's memory setting for a job limit: at least the 256 MB psi4 accepts.
long Psi4MemorySettingMB(long limitMB);

// The basis functions of the atoms in a basis of psi4's library, counted
// from the text of its .gbs file: a shell of angular momentum l is 2l+1
// functions in a spherical file, (l+1)(l+2)/2 in a cartesian one, an SP
// shell an s and a p. 0, with the element's symbol in *missing, when an
// atom's element has no entry.
long Psi4BasisFunctionCount(const std::string& gbsText, const std::vector<EngineAtom>& atoms, std::string* missing);

// What psi4 takes for a job of that many basis functions under a memory
// setting on that many threads, in MB. `budget` is what psi4 counts
// against its setting: the SCF's square matrices (one-electron matrices,
// orbitals, density, Fock and the DIIS history; twice as many for two
// spins), and the J and K supermatrices when they fit in three quarters of
// the setting (in-core PK). When they do not, the input asks for
// integral-direct J and K, which keep no integrals: psi4's out-of-core PK
// reads its supermatrices from disk in every iteration on one thread, and
// took 7 times as long on 8 threads (aspirin HF/3-21G at 512 MB). `total`
// is what the process reaches: the budget, its program (interpreter and
// libraries) and, direct, about 40 square matrices a thread that psi4 does
// not count (20 and 40 waters in 6-31G*, 1 and 8 threads: 167, 491, 357
// and 1,651 MB; twice as many with two spins, not measured).
// Direct on one thread, psi4's fitted guess keeps its three-index integrals
// and their occupied block (about seven fitting functions, eight with
// psi4's buffers, and a quarter of an occupied orbital for each basis
// function; at most its J and K share, three quarters of the setting)
// through the direct iterations: 631 functions at 512 MB held about 437 MB
// beyond the estimate and psi4 failed; waters in 6-31G* at 256 MB with the
// guess held 260 MB (8 waters, estimated 272) and 299 MB (9, 306). The
// guess is taken only where the total with it stays within the setting,
// and is then counted in budget and total.
//
// Beyond the SCF, `total` counts what the job's other parts hold (parts):
// a gradient's integrals, the differences of gradients of a frequency job,
// the density functional's grid, correlated amplitudes. psi4's analytic
// RHF Hessian and its determinant CI each hold about 330 MB more than the
// program whatever the setting and the threads (water, ammonia, ethane and
// benzene in 6-31G* alike), a phase of their own after the SCF: the total
// is the larger of the phases. A frequency job at NH3 HF/6-31G* held 421
// MB at a 256 MB setting while the estimate said 100.
struct Psi4Memory {
    long budgetMB = 0;
    long totalMB = 0;
    bool inCore = true;         // the integrals as PK supermatrices in memory, else direct
    bool fittedGuess = false;   // direct, with psi4's density-fitted guess first
    long guessMB = 0;           // what that guess keeps
};
Psi4Memory Psi4MemoryMB(long basisFunctions, long settingMB, bool twoSpins, int threads = 1,
                        const Psi4JobParts& parts = Psi4JobParts());
// The threads, at most `threads`, whose memory stays within the setting
// (psi4's direct J and K grow with every thread); at least one.
int Psi4ThreadsWithinSetting(long basisFunctions, long settingMB, bool twoSpins, int threads,
                             const Psi4JobParts& parts = Psi4JobParts());
// The parts of a job: frequencies of RHF-SCF levels from psi4's analytic
// Hessian where it fits the setting (about 430 MB), else from differences
// of gradients (about 150 MB for small molecules), as the other levels.
// The choice does not depend on the threads (threads 1 is as good as any).
Psi4JobParts Psi4JobPartsFor(const EngineJob& job, const EngineLevel& level, long basisFunctions, long settingMB,
                             int threads);
// The output's line on psi4's memory: the algorithm and guess chosen, the
// Hessian of a frequency job, the estimate, the setting, and what psi4
// held at most (peakMB).
std::string Psi4MemoryLine(const Psi4Limits& limits, const EngineLevel& level, const Psi4JobParts& parts, long peakMB);
// Whether the level's SCF has an orbital set for each spin.
bool Psi4TwoSpins(const EngineLevel& level);

// The names of the files the input makes psi4 leave in its folder.
constexpr const char* kPsi4Output = "psi4.out";
constexpr const char* kPsi4Checkpoint = "psi4.fchk";
constexpr const char* kPsi4Results = "psi4_results.txt";

// What the input's epilogue wrote (psi4_results.txt); absent values stay empty.
struct Psi4Results {
    bool hasEnergy = false, hasScfEnergy = false;
    double energy = 0, scfEnergy = 0;  // hartree
    bool hasDipole = false;
    double dipole[3] = {0, 0, 0};      // debye
    std::vector<double> mulliken;
    std::vector<double> frequencies;   // cm-1, the vibrations only
    std::vector<double> intensities;   // km/mol, one per frequency; empty when psi4 gave none ("-")
    std::vector<double> modes;         // 3 x atoms per frequency
    std::vector<std::pair<std::string, double>> thermo;  // property name, value
    // UVVIS: the excited singlets of CIS, ascending.
    std::vector<double> excitations;  // hartree above the ground state
    std::vector<double> strengths;    // oscillator strengths
};

// The excited singlets a UV-vis spectrum at a psi4 level asks of CIS.
constexpr int kPsi4UvVisStates = 10;

// Reads psi4_results.txt. Returns "" or the reason it cannot be used.
std::string ReadPsi4Results(const std::string& text, size_t atoms, Psi4Results* results);

// The note a frequency job's output opens with when its geometry is not a
// stationary point: the rms of the gradient psi4 computes there before its
// Hessian exceeds kStationaryGradientRms (frequencies away from a
// stationary point are not a minimum's; above 1e-2 psi4 also leaves the
// rotations in the Hessian, so some "vibrations" are rotations, often
// imaginary); "" when it is one or psi4 did not say.
std::string Psi4NotStationaryNote(const std::string& output);
// Hartree/bohr: the largest force a converged optimisation leaves (the
// optimisers' usual 3e-4), the most a stationary point's gradient rms may be.
constexpr double kStationaryGradientRms = 3e-4;

// psi4's own reason for ending with an error, from its output: the
// exception that ended its input ("BasisSetNotFound: ..."; psi4's own
// errors with the message of the lines after "RuntimeError:"), one line
// of at most 225 characters (with "psi4 ended with status N: " it fits the
// 255 of the return code), or "" when the output names none.
std::string Psi4ErrorReason(const std::string& output);
// The message of a psi4 run that did not end well, however it ended:
// `ending` says how ("psi4 was killed by signal 6.", "psi4 ended with
// status 1.": psi4 may abort in its own clean-up after it printed why it
// stopped), followed by psi4's own reason (Psi4ErrorReason) from its
// output file, else from what it printed on the console (a psi4 that
// stopped before it opened its output).
std::string Psi4FailureMessage(const std::string& ending, const std::string& output, const std::string& console);
