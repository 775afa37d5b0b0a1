// The minimization driver of a mechanics run: doMinimize decides the
// symmetry, runs the force-field job once or in stages with tightening
// tolerances, relaxes temporary constraints, repeats runs to improve
// constraints or symmetry, prepares the Cartesian Hessian for frequencies
// and leaves a status and a run-result word in the record. mechWrapper adds
// the isomer check and the property output; destroy_hold frees what runs
// attached to a record.
#pragma once

#include <cstdint>

struct MmMolecule;

// Bits of the run-result word (MmMolecule::runResult) besides the status
// codes ORed into its low bits; see also ForceFieldJob.h.
constexpr int kResultSoftKill = 0x8000;
constexpr int kResultFailed = 0x10000;
constexpr int kResultOk = 0x20000;
constexpr int kResultSymmetryUnknown = 0x10000000;

// Driver statuses beyond those of the force-field job.
constexpr int kDriverResorted = 1;        // atoms must be re-sorted into charge groups
constexpr int kDriverEnergyTooHigh = 13;  // partial minimization above INITIAL energy
constexpr int kDriverIsomerChanged = 21;  // mechWrapper: a centre changed
constexpr int kDriverDynamics = 99;       // mechWrapper: dynamics requested

int doMinimize(MmMolecule* mol);
int mechWrapper(MmMolecule* mol);
// Whether a run that ended with this status of mechWrapper left a geometry
// and energy worth keeping: finished (0), out of cycles or constraints unmet
// (2, 20), stopped above the initial energy (13) or with a changed centre
// (21). Any other status ended the run before or in its force-field set-up.
bool mmRunHasResult(int status);
// Why a run ended with this status of mechWrapper, as one sentence for the
// job's output and return-code file ("" for 0).
const char* mmRunStatusReason(int status);
// The post-run solvation single point and the logP hook; returns the hook's
// result (0 when none ran) and may set *status when it was 0.
int singlePtCorrection(MmMolecule* mol, int* status);
// Releases the work record, the symmetry arrays, the Hessian, the per-run
// arrays, the index maps, the checkpoint buffers and the run's shared
// objects, nulling each pointer; returns MM_destroy_shared's result.
int destroy_hold(MmMolecule* mol);

// NO_NEG_HESS: the eigenvalues of a dense 3n x 3n Hessian (row-major,
// symmetric) made positive (see the driver) and the matrix rebuilt from
// them. Returns the number of values changed, or -12 when memory fails.
int adjustNegativeHessian(int n3, double* hessian, int printLevel);
