// Interactive minimization of the molecule on screen: the run's record
// (MinRunRec) hung on the molecule, the start through the mechanics
// interface (run mode 2, the minimizer thread), the 0.1-second polls of the
// Minimize command and the SMILES dialog, the blocking end, the stop, and
// the debug log of a run started with the Option key held.
//
//   StartMinimize --0--> ScheduleMinimizeTimer --> minimizerPollTimer (0.1 s)
//        |                                            | status > 1: finish,
//        +--0--> WaitForMinimizer (blocking)          | energy (not when stopped),
//                                                     v free, previous mode
// At most one interactive minimization runs at a time (isMinimizerRunning).
#pragma once

#include <cstdint>

#include "platform/carbon/events/CarbonEvents.h"

struct _Molecule;
struct MmMolecule;

// The record of one interactive run, owned by the molecule (minRun).
struct MinRunRec {
    MmMolecule* mm;            // 1 the run
    EventLoopTimerRef timer;   // 2 the poll's timer, or null
    int32_t logOpen;           // 3 1 when the debug log was opened for this run
    int32_t lastStep;          // 4 step shown last
    int32_t* status;           // 5 the run's published status
    int32_t* iteration;        // 6 its step number
    double* energy;            // 7 kcal/mol
    double* coords;            // 8 published coordinates, the molecule's atom order
    double* backRotation;      // 9
    double* hessian;           // 10 (not used by the polls)
    double* gradient;          // 11
    EventTime energyShownAt;   // when the properties palette last showed the run's energy; 0 not yet
};
// The least time between two showings of a running energy in the
// properties palette (seconds): refilling the pane costs more than a poll.
constexpr EventTime kMinimizerEnergyShowInterval = 0.25;

// The energy stored in the molecule at the end of a run, hartree per kcal/mol.
constexpr double kMinimizerHartreePerKcal = 0.0015936001;

// Keyword lines of the callers.
extern const char* const kMinimizeKeywords;        // the Minimize command and the reaction search
extern const char* const kSmilesMinimizeKeywords;  // the SMILES dialog and the SMILES file reader

// Builds the run and starts it on the minimizer thread. keywords null: the
// Minimize command's line. 0; -108 no memory for the record; 1 no run
// record; else the error of the check or the start (the records stay on
// the molecule).
int StartMinimize(_Molecule* molecule, const char* keywords);
// Installs the poll of the Minimize command (0.1 s, no first delay).
OSStatus ScheduleMinimizeTimer(_Molecule* molecule);

// The Minimize command's menu text: "Stop Minimizer" while a run is polled.
void setMinimizeMenuText(const char* text);
// Installs the poll of the SMILES dialog.
OSStatus ScheduleSMILESMinimizeTimer(_Molecule* molecule);
// The polls, as their timers call them (also called directly by tests).
void minimizerPollTimer(EventLoopTimerRef timer, void* molecule);
void smilesMinimizerPollTimer(EventLoopTimerRef timer, void* molecule);
// Blocking end of a run: waits for it as a blocked wait of the main thread
// (OVWaitUntil: nothing is dispatched, the desktop is still answered),
// joins it, copies its coordinates, frees it. With keepEnergy 1 a run that
// was not stopped leaves its energy in the molecule, as the Minimize
// command's does; with 0 no energy is stored. Returns finishMmMinimize's
// result.
// With `stopped` the wait is a long operation the user can end: the run's
// cycles show in a progress bar once it has taken a while, and its Stop
// button (Escape, Command-period) stops the run where it got; *stopped
// tells whether it was stopped so.
int WaitForMinimizer(_Molecule* molecule, int keepEnergy = 0, bool* stopped = nullptr);
// Frees the run record a failed start left on the molecule (the caller has
// read its status); nothing for the running molecule.
void ReleaseMinimizerRun(_Molecule* molecule);
// The molecule goes away (its list closes, it leaves its list, it is
// freed): a run of it, polled or not, ends at once without touching it
// again, and its record is freed. Also the model's releaseMechanics hook.
void MinimizerMoleculeGone(_Molecule* molecule);
// Asks the running minimization to stop; its poll then ends it.
void cancelMinimizer();
// The molecule whose minimization runs, or null.
_Molecule* isMinimizerRunning();
// Result the SMILES poll gave its dialog last ('ok  ' or 'not!'), for the
// dialog's owner.
OSType lastSmilesMinimizeResult();

// The debug log: opened (appending) when the Option key is held as a run
// starts, in the per-user private folder; the engine's output goes to it.
void MinDebugKeys(MinRunRec* run);
void minimizerLogOutput(const char* text);
// Path of the debug log (for tests and the user's help text).
const char* minimizerLogPath();
