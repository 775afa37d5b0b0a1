// psi4 behind the engine program: its input (a Python program, written
// here from fixed text, a table of allowed keywords with checked values,
// and the job's numbers; text of the job reaches it only as an escaped
// string literal), and the results its fixed epilogue writes.
#pragma once

#include <string>
#include <vector>

#include "CLMacGUI/model/Psi4Memory.h"
#include "outside/engine/EngineJob.h"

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

// The basis functions of the atoms in a basis of psi4's library, counted
// from the text of its .gbs file: a shell of angular momentum l is 2l+1
// functions in a spherical file, (l+1)(l+2)/2 in a cartesian one, an SP
// shell an s and a p. 0, with the element's symbol in *missing, when an
// atom's element has no entry.
long Psi4BasisFunctionCount(const std::string& gbsText, const std::vector<EngineAtom>& atoms, std::string* missing);

// The parts of the engine's job (Psi4JobPartsOf on its keywords, charge,
// multiplicity and atoms).
Psi4JobParts Psi4JobPartsFor(const EngineJob& job, long basisFunctions, long settingMB);
// The output's line on psi4's memory: the algorithm and guess chosen, the
// Hessian of a frequency job, the estimate, the setting, and what psi4
// held at most (peakMB).
std::string Psi4MemoryLine(const Psi4Limits& limits, const Psi4JobParts& parts, long peakMB);

// The names of the files the input makes psi4 leave in its folder.
constexpr const char* kPsi4Output = "psi4.out";
constexpr const char* kPsi4Checkpoint = "psi4.fchk";
constexpr const char* kPsi4Results = "psi4_results.txt";
// The job's work runs in psi4 processes of a bounded count of SCFs (psi4
// keeps memory with every SCF until its process ends), each taking it up
// where the last one left it: what is done (kPsi4Work), psi4's optimiser
// files and last orbitals (kPsi4CarriedPrefix), and what each ran
// (kPsi4Process).
constexpr const char* kPsi4Work = "ov_work.json";
constexpr const char* kPsi4Process = "ov_process.txt";
constexpr const char* kPsi4CarriedPrefix = "ov_carry.";

// What one psi4 process of a job ran, as it wrote in kPsi4Process.
struct Psi4Process {
    long scfs = 0;
    long firstStep = 0, lastStep = 0;  // the optimisation steps it took; 0 for none
    long gradients = 0;                // displaced gradients of the frequencies
    long dipoles = 0;                  // dipole steps of the IR intensities
    bool more = false;                 // the job goes on in a new process
};
// Reads a process's kPsi4Process text. Returns "" or the reason it cannot be used.
std::string ReadPsi4Process(const std::string& text, Psi4Process* process);
// The output's line on how psi4 ran a job of several processes ("" for
// one): the processes, the SCFs each ran at most, the optimisation steps
// each took and the processes of the displaced gradients and dipole steps.
std::string Psi4ProcessesLine(const std::vector<Psi4Process>& processes, long scfsPerProcess);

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
