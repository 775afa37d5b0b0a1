// What psi4 holds at most for a job, from the job's keywords line, its
// atoms and its memory setting: the one estimate the engine step uses to
// choose psi4's integrals, threads and Hessian, and that the engine step
// and the application both refuse a job by, before anything runs, when
// psi4 would outgrow the setting. Each term is calibrated on measured
// peaks (tools/engine/measure_psi4_memory.py; the account is in
// outside/engine/NOTES.md).
#pragma once

#include <cstdint>
#include <string>

// What a psi4 job computes besides its SCF energy, for its memory.
struct Psi4JobParts {
    long atoms = 0;                   // the density-functional grid grows with them
    long occupied = 0;                // doubly occupied orbitals (correlated amplitudes)
    bool twoSpins = false;            // an orbital set for each spin (UHF, ROHF, UKS)
    bool gradients = false;           // an optimisation: a gradient at every step
    bool densityFunctional = false;   // the functional's grid and psi4's cache of the functions on it
    bool correlated = false;          // MP2 and beyond: occupied-virtual amplitudes
    bool beyondMp2 = false;           // MP3 to CCSD(T): integrals over four empty orbitals too
    bool frequencies = false;         // FREQ: a Hessian
    bool transitionState = false;     // TSOPT: a Hessian before the first step
    long maxSteps = 50;               // the optimiser's steps at most (MAXCYCLE=, else psi4's 50)
    bool hessianByGradients = false;  // frequencies from differences of gradients
    bool analyticHessian = false;     // frequencies from psi4's analytic (RHF) Hessian
    bool excitedStates = false;       // UVVIS: CIS by psi4's determinant CI
};

// The parts of a psi4 job from its keywords line ("OPT FREQ B3LYP
// 6-31G*"), multiplicity, charge and atoms by atomic number (counts, slots
// entries): the level's spin treatment and class, and the job's tasks.
// The Hessian of frequencies and of a transition-state search comes, at
// RHF, from psi4's analytic Hessian where it fits the setting, else from
// differences of gradients, as at the other levels.
Psi4JobParts Psi4JobPartsOf(const char* keywords, int multiplicity, int charge, const int32_t* counts, int slots,
                            long basisFunctions, long settingMB);

// psi4's memory setting for a job limit: at least the 256 MB psi4 accepts.
long Psi4MemorySettingMB(long limitMB);
// psi4's memory when no job limit is set: the engines' default of
// 12582912 words (its setting is then psi4's least, 256 MB).
constexpr long kPsi4DefaultMemoryMB = 96;

// What psi4 takes for a job of that many basis functions under a memory
// setting on that many threads, in MB. `budget` is what psi4 counts
// against its setting: the SCF's square matrices and the J and K
// supermatrices when they fit (in-core PK); else the input asks for
// integral-direct J and K. `total` is what the process reaches, the
// largest of its phases (SCF with the job's other parts, the analytic
// Hessian, the CI). `scfShare` is the share of the setting psi4's SCF may
// give its J and K and its cache of the basis functions on a functional's
// grid (psi4's SCF_MEM_SAFETY_FACTOR): lowered for density functionals so
// that the cache leaves the process within the setting.
// By integrals: in-core PK where psi4's J and K supermatrices fit its share of the
// setting; else integral-direct, since psi4's out-of-core PK reads its
// supermatrices from disk in every iteration on one thread (7 times as
// long on 8 threads, aspirin HF/3-21G at 512 MB). Direct J and K take about
// 40 square matrices a thread that psi4 does not count (20 and 40 waters
// in 6-31G*, 1 and 8 threads: 167, 491, 357 and 1,651 MB). Direct on one
// thread, psi4's fitted guess keeps its three-index integrals and their
// occupied block through the direct iterations (631 functions at 512 MB
// held about 437 MB beyond the estimate and psi4 failed): it is taken only
// where the total with it stays within the setting. psi4's analytic RHF
// Hessian holds about 330 MB more than the program whatever the setting
// and the threads, a phase of its own after the SCF. psi4 keeps memory
// with every SCF it runs until its process ends: the job's SCFs
// (optimisation steps, displaced gradients, dipole steps) run in
// processes of at most `scfsPerProcess`, and the estimate is that of
// such a process.
struct Psi4Memory {
    long budgetMB = 0;
    long totalMB = 0;
    bool inCore = true;         // the integrals as PK supermatrices in memory, else direct
    bool fittedGuess = false;   // direct, with psi4's density-fitted guess first
    long guessMB = 0;           // what that guess keeps
    double scfShare = 0.75;     // psi4's SCF_MEM_SAFETY_FACTOR for the job
    long scfsPerProcess = 1;    // the job's SCFs one psi4 process runs at most (the estimate is a process's)
    long jobScfs = 1;           // the job's SCFs in all, at most
    long gridCacheMB = 0;       // what the functional's cache may hold
};
Psi4Memory Psi4MemoryMB(long basisFunctions, long settingMB, int threads, const Psi4JobParts& parts);
// The threads, at most `threads`, whose memory stays within the setting
// (psi4's direct J and K and its gradients grow with every thread); at
// least one.
int Psi4ThreadsWithinSetting(long basisFunctions, long settingMB, int threads, const Psi4JobParts& parts);

// The refusal of a job whose estimate (neededMB, for `size`: "120 basis
// functions") passes what a job may use or the machine's memory: the
// estimate, the setting and the setting to raise (the rc file's MEMORY
// that set the limit, else the preference), or the machine's memory when
// no setting would help. It fits the job's message line (131 characters
// for the usual sizes).
std::string JobMemoryRefusal(long neededMB, const std::string& size, long mayUseMB, long machineMB,
                             const std::string& limitFile);

// Why a psi4 job cannot run in its memory setting, or "": its keywords
// line, multiplicity, charge and atoms, its basis functions (0 when not
// known: no estimate), the job limit (MB, 0 when none is set: psi4 then
// gets kPsi4DefaultMemoryMB), the machine's memory and the rc file that
// set the limit. Estimated on one thread, the fewest a job gets.
std::string Psi4JobMemoryRefusal(const char* keywords, int multiplicity, int charge, const int32_t* counts, int slots,
                                 long basisFunctions, long limitMB, long machineMB, const std::string& limitFile);
