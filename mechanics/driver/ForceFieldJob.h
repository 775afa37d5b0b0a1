// The force-field job of one MmMolecule (doFF_): makes or reuses the work
// record MerckPars, has the force field chosen and filled, prints the run
// summary, builds the short-range and group pair lists, installs the user
// constraints as restraints, builds the preconditioner's atom set and the
// coordinate map, runs the truncated-Newton minimizer and evaluates the
// final energy. The minimization driver calls it once per stage.
#pragma once

#include <cstdint>

struct MmMolecule;

// Result flags the job ORs into the run-result word.
constexpr int kResultSybylExtended = 0x60000000;   // Sybyl field filled with extensions (two bits)
constexpr int kResultSymmetryBroken = 0x8000000;   // minimized gradient lacks the structure's symmetry

// Every argument by reference (see the argument table in NOTES.md):
//  mol            the run record
//  x              3n Cartesian coordinates in; minimized coordinates out
//  g              gradient over the variables (3n doubles), may be null
//  consCount      user constraints of mol->cons in force
//  cycleLimit     the run's cycle limit (raised by extraCycles when reached)
//  firstClass, lastClass   pair-class letters of the stage (not used)
//  pass           stage code of the caller; term counts printed when its low four bits are 0
//  extraCycles    cycles added when the limit was reached before the job
//  cycleCounter   cycles done so far (advanced by the minimizer)
//  energy         final total energy, kcal/mol
//  gradNorm       weighted gradient norm per variable atom, may be null
//  totalCharge    rounded sum of formal charges
//  status         the job's status (also returned)
//  resultFlags    kResult* bits ORed in
// Status: 0; 2 cycle limit or PCGMETHOD; 4 unknown force field; 5 extensions
// needed but not allowed, or MM4; 12 memory; 20 minimizer's line search; else
// the status of the set-up step that failed.
int doFF_(MmMolecule* mol, double* x, double* g, const int* consCount, int* cycleLimit, const char* firstClass,
          const char* lastClass, const int* pass, const int* unused, const int* extraCycles, int* cycleCounter,
          double* energy, double* gradNorm, int* totalCharge, int* status, int* resultFlags);

// The set-up part of the job, without constraints, map or minimizer: the
// record (made or reused), its arrays, the force field, the summary, the
// short-range and group pair lists, the charges and the pair classes at x.
// Evaluations through calceg_ at Cartesian coordinates may follow (after
// the caller gave the record its diagonal stores). Returns 0, -1000 for a
// typing-only run (done), or the job's failure status. reused may be null.
int doFFSetUp(MmMolecule* mol, const double* x, int consCount, int* totalCharge, int* resultFlags, int* reused);

// Maps a status of outer2_ onto the job's: 0, 1 -> 0; -6, -5 -> 2; 2, 3 -> 20;
// -4, -3 -> 12; other values kept.
int mapMinimizerStatus(int status);

// The force-field name of a code ("MMFF94s", "Amber99", "X???" when unknown)
// into name (33 bytes). Returns 0, or 4 for an unknown code. The job's
// method name (MmMolecule::methodName) adds kWithExtensions when some
// parameters were estimated (X types, or the generic field after Sybyl).
constexpr const char* kWithExtensions = " (with extensions)";
int forceFieldMethodName(int code, int engineFlags, const char* amberVariant, char* name);
