// Run modes of a mechanics run: in the caller's thread, on a minimizer
// thread of its own, or in the separate program ov_mechanics over a POSIX
// shared segment; the MM lock that guards what the run publishes
// (coordinates in the caller's atom order, energy, gradient, step), the
// progress callback, the stop request and the release of a run's objects.
//
//   mode  start                                lock            finish
//   0     nothing is run (caller runs it)      none            0
//   1     ov_mechanics on a shared segment     process mutex   its exit
//   2     minimizer thread                     mutex           join; 14 when stopped
//   3     refused (16)                         warning         -1
//   4, 5  refused (-1)                         none            0
//   6     new coordinate buffer, run here      none            0
//   7     nothing is run                       warning         -1
//   8     run here                             none            0
//
// Stopping never cancels a thread: interruptMmMinimizer sets the run's stop
// request, which the driver and the minimizer poll once per cycle; the run
// then ends at a whole step with status 4 and result 14.
#pragma once

#include <cstdint>

struct MmMolecule;
struct MerckPars;

// Result of finishMmMinimize when a run was stopped.
constexpr int kMmStopped = 14;

typedef int (*MmMinimizeCB)(double* coords, double* energy, double* gradient, int32_t* iteration);

// Starts a run in the given mode (table above). Every output may be null:
// iteration, status, energy, gradient receive the addresses of the record's
// published fields; coordBuffer, backRotation and hessian the current
// pointers. Returns 0, -1 (mode not accepted) or 16 (could not start).
int startMmMinimize(MmMolecule* mm, int mode, int32_t** iteration, int32_t** status, double** energy,
                    double** gradient, double** coordBuffer, double** backRotation, double** hessian);
// The same with the further outputs of the interactive run: extraCopyA and
// extraCopyB get new arrays of 3n doubles that later publications fill;
// the checkpoint outputs are set only when checkpoints are kept.
int startMmMinimize2(MmMolecule* mm, int mode, int32_t** iteration, int32_t** status, double** energy,
                     double** gradient, double** coordBuffer, double** backRotation, double** hessian,
                     double** extraCopyA, double** extraCopyB, void* unused, double** stepValue,
                     int32_t** nCheckpoints, unsigned char** checkpointFrames, unsigned char** checkpointRecords);
// Ends a run: 0, kMmStopped (mode 2 stopped), -1 (modes 1, 3, 7) or 16.
int finishMmMinimize(MmMolecule* mm);
// True while the thread of a mode-2 run works (finishMmMinimize would
// block until it ends); false for every other mode and a run not started.
bool mmThreadWorking(const MmMolecule* mm);
// Asks a running minimization (mode 2, or the engine of mode 1) to stop at
// the end of its current cycle.
void interruptMmMinimizer(MmMolecule* mm);
// Prepares a mode (see the table); pid receives the engine's process id
// in mode 1. 0 or 16.
int MM_init_shared(int mode, MmMolecule* mm, int* pid);
int MM_finish_shared(MmMolecule* mm);
// Mode 1: makes the record's private shared segment (0 or 16), and starts
// $ORVA_MECHANICS/ov_mechanics on it (0 or 16; pid may be null).
int MM_create_shared_mem(MmMolecule* mm);
int launch_shm(MmMolecule* mm, int* pid);
int MM_destroy_shared(MmMolecule* mm);

// The MM lock of the record.
void grab_sm(MmMolecule* mm);
void release_sm(MmMolecule* mm);

// Publication of one step under the MM lock: coordinates (may be null) in
// the caller's atom order (curToOrig), rotated back under UNROTATE.
void copyToShared(const double* coords, const double* energy, const double* gradient, const int* step,
                  MmMolecule* mm, MerckPars* pars);
// Publication of Cartesian coordinates followed by the progress callback
// (update_shared_ is the form for the minimizer's variables).
int mmPublish(MmMolecule* mm, const double* cart, const double* energy, const double* gradient, const int* step);
void MM_SetMinimizeCB(MmMinimizeCB callback);

// Run mode of the last successful MM_init_shared in the process.
extern int MM_shm_mode;
// The engine program's record (ov_mechanics sets it).
extern MmMolecule* MM_glbl_FF;
// Detaches an engine process from its segment at exit.
void MM_shm_exit();
