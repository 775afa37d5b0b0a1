// MOPAC behind the engine program: its input (keywords from a table, the
// title on its own comment line with printable characters only), its
// auxiliary output (AUX) read with bounds, and the archive made from it:
// the Slater valence functions expanded in six Gaussians each, the
// orbitals carried from MOPAC's orthogonal basis onto those functions
// (S^-1/2 C), so that the valence density integrates to the valence
// electron count. Frequencies come from a FORCE job after the job's own:
// its modes turned from MOPAC's principal-axes orientation back into the
// job's frame, its transition dipoles made km/mol intensities.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "outside/engine/EngineJob.h"
#include "outside/engine/OrbitalArchive.h"

// The MOPAC input of a job whose level MOPAC has; "" and *error on a
// refused value. A job with frequencies is two MOPAC jobs in one input:
// the job's own task, then FORCE and THERMO at its final geometry
// (OLDGEO), since MOPAC's FORCE does not optimise. threads: MOPAC's
// THREADS= for both jobs.
std::string MakeMopacInput(const EngineJob& job, const EngineLevel& level, std::string* error, int threads = 1);

// MOPAC's valence orbitals for the job's atoms (an s for hydrogen and
// helium, s and p for the others, and d as well for transition metals).
long MopacOrbitalCount(const EngineJob& job);
// The memory MOPAC takes for that many orbitals, in megabytes: about
// sixteen square matrices of doubles and a fixed part (measured on water
// clusters of 300 and 600 atoms with all orbitals written).
long MopacMemoryMB(long orbitals);

// The temperature of a job's thermochemistry in kelvin: TEMPERATURE= of
// its keywords or property keywords, else 298. MOPAC takes whole kelvins,
// so the value is rounded. 0 and *error when the value is refused.
int MopacTemperature(const EngineJob& job, std::string* error);

// The AUX text of each job of a MOPAC run, in order (each begins at
// "START OF MOPAC FILE").
std::vector<std::string> SplitAuxJobs(const std::string& text);

// AUX fields by name (the text before "[" or "=", units included, as
// "HEAT_OF_FORMATION:KCAL/MOL"); values as words, D exponents as E. A name
// met again (each optimisation cycle writes its block) keeps the last.
using AuxFields = std::map<std::string, std::vector<std::string>>;
std::string ReadAux(const std::string& text, AuxFields* fields);

// Numbers of a field (empty when absent or not numbers).
std::vector<double> AuxNumbers(const AuxFields& fields, const char* name);

// What MOPAC's FORCE and THERMO give, laid out as the psi4 path's
// vibrations: the genuine vibrations only (3N-6, 3N-5 when linear), in
// MOPAC's order (imaginary ones first, as negative numbers).
struct MopacVibrations {
    std::vector<double> frequencies;  // cm-1
    std::vector<std::string> labels;  // symmetry species ("A1", "B2"), "A" when MOPAC has none
    std::vector<double> modes;        // per vibration 3 x atoms Cartesian displacements, unit length, job frame
    std::vector<double> intensities;  // km/mol
    bool hasZeroPoint = false;
    double zeroPoint = 0;             // kcal/mol
    bool hasThermo = false;           // at the job's temperature
    double enthalpy = 0;              // thermal enthalpy without the zero-point energy, cal/mol
    double entropy = 0;               // cal/(mol K)
};

// Reads the AUX fields of the FORCE job. geometry is the job's final
// geometry (angstrom, 3 per atom), the frame the modes are turned into
// from MOPAC's principal-axes orientation. Returns "" or the reason.
std::string ReadMopacVibrations(const AuxFields& force, const std::vector<double>& geometry, int temperature,
                                MopacVibrations* vibrations);

// The translational, rotational and vibrational entropies (cal/(mol K))
// of MOPAC's thermodynamics table at temperature; false when it has no
// row for it.
bool ReadMopacEntropies(const std::string& output, int temperature, double entropies[3]);

// Six Gaussians for the Slater function of quantum numbers n, l and
// exponent zeta (bohr^-1): exponents and coefficients for normalised
// primitives. False for n or l the table has not.
bool SlaterAsGaussians(int n, int l, double zeta, std::vector<double>* exponents, std::vector<double>* coefficients);

// Fills archive (geometry, orbitals) from the AUX fields; atomicNumbers
// are the job's. Orbitals that cannot be carried (d functions, quantum
// numbers beyond the table) are left out with the reason in *note.
std::string ArchiveFromAux(const AuxFields& fields, const std::vector<int>& atomicNumbers, OrbitalArchive* archive,
                           std::string* note);

// The molecule's orbital-energy properties from MOPAC's eigenvalues (eV)
// and occupancies (AddOrbitalEnergies): the HOMO is the highest orbital
// that holds electrons; an unrestricted run gives the alpha set and the
// "_BETA" set. The energies are made hartree with the application's own
// factor, so that the molecule pane and the sheet (which multiply by it)
// show MOPAC's numbers. Nothing for a set whose counts do not agree.
constexpr double kMopacElectronVoltsPerHartree = 27.212;
void AddMopacOrbitalEnergies(const AuxFields& fields, PropDict* dict);

// MOPAC's own reason for stopping a job, from its printed output: the
// messages of the box it closes with ("Error and normal termination
// messages reported in this calculation") less "JOB ENDED NORMALLY",
// joined into one line with single blanks, at most 225 characters; "" when
// it reports none (a run that ended well has no such box).
std::string MopacStopReason(const std::string& output);

// UV-vis spectra at MOPAC levels: CIS over the highest occupied and lowest
// empty orbitals of a closed shell, at the job's final geometry, as a
// MOPAC job of its own (C.I.=(n,m), MECI prints the state table). MOPAC's
// time grows about tenfold with each orbital added to both sets (acrolein
// at AM1: 6 and 6 in 2.2 s, 7 and 7 in 22 s, 8 and 8 in 200 s), so a job
// takes at most kMopacCisOrbitals of each unless OCCUPIED= and UNOCCUPIED=
// ask for others. The active space's edges never split orbitals of equal
// energy (within 0.02 eV, where MOPAC stops rather than run): an edge that
// would moves inward, so the space holds at most the orbitals asked for.
constexpr int kMopacCisOrbitals = 6;
// The occupied (first) and empty orbitals of the active space, at most
// wantedOccupied and wantedEmpty, from the orbital energies (eV,
// ascending) and the count of occupied orbitals; false when no edge avoids
// equal energies.
bool MopacCisActiveSpace(const std::vector<double>& energies, int occupied, int wantedOccupied, int wantedEmpty,
                         int* active, int* empty);
// The orbitals a job asks CIS to take: OCCUPIED=n and UNOCCUPIED=n of its
// keywords (whole numbers from 1 to kMopacCisOrbitalsMax), each
// kMopacCisOrbitals when absent. "" or the refusal of a value.
std::string MopacCisOrbitalsAsked(const EngineJob& job, int* occupied, int* empty);
constexpr int kMopacCisOrbitalsMax = 50;
// The active space as the output names it: "6 occupied and 6 empty
// orbitals (orbitals 6 to 17 of 20; ...)", with how to choose more where
// orbitals were left out.
std::string MopacCisSpaceText(int active, int empty, int occupied, int orbitals);
// The input of the CIS job; geometry in angstrom, 3 per atom.
std::string MakeMopacSpectrumInput(const EngineJob& job, const EngineLevel& level, const std::vector<double>& geometry,
                                   int active, int empty, int threads);
// An excited singlet of the CIS job's state table: its energy above the
// ground state and MOPAC's "POLARIZATION", the squares of the transition
// dipole's components <0|x|n>^2 in angstrom^2 (checked on H2: sqrt(2) R/2
// for the sigma-sigma* singlet), summed over a degenerate set.
struct MopacExcitedState {
    double energyEV = 0;
    double dipole2[3] = {0, 0, 0};
};
// The excited singlets of MOPAC's state table (the last one printed), in
// order of energy; "" or the reason there are none.
std::string ReadMopacExcitedStates(const std::string& output, std::vector<MopacExcitedState>* states);
// Oscillator strength, 2/3 dE |<0|r|n>|^2 in atomic units.
double MopacOscillatorStrength(const MopacExcitedState& state);
