// Engine start, exit and the return-code file. An engine program hands its
// command line to initKX6, which finds the program's folders, the molecule
// directory or file of the job, the input/output overrides and the
// file-name mode, and writes a provisional return-code file (status 125);
// it ends through exitWithReturnCode, which prints the reason and the run
// times, rewrites the return-code file and ends the process.
//
// Return-code file (logical name RETURN, "ret_code" in a molecule
// directory), two text lines, written whole each time:
//   " %4d %d %3d %s\n"  status, 0, task number, program file name
//   "%s\n"              reason
// Provisional form: " 125 0 %3d %s (This should be rewritten when task
// finishes)\n" and " Job terminated via a system signal, see output.\n".
#pragma once

#include <csignal>
#include <cstdio>
#include <string>

// --- Job globals (main thread; set by initKX6, read by the resolver).
extern std::string KX_BE_exePath;         // folder of the program (<= 511 characters)
extern std::string KX_BE_exe_Name;        // file name of the program
extern std::string KX_BE_root;            // engine root: folder less a short last component
extern std::string KX_BE_cpuPrefix;       // that component (P4, G3), <= 5 characters
extern std::string KX_BE_Current_Dir;     // molecule directory with its separator ("./")
extern std::string KX_BE_prefix;          // text after the directory (molecule file base name)
extern std::string KX_BE_input;           // -i override, empty when not given
extern std::string KX_BE_output;          // -o override, empty when not given
extern int KX_BE_fileNameMode;            // 0 molecule directory, 1 single file, 2 alternate (2)
extern std::string KX_BE_Mol_Name;        // molecule name from a "_Fld" path ("tempMol")
extern std::string KX_BE_Monitor_Header;  // job header for the monitor (<= 1024)
extern std::string KX_BE_prettyName;      // readable program name ("Orvanta Back-end")
extern int KX_BE_win32ID;                 // task number of the job step (0)
extern int KX_AbortOnExec;                // -1 after option -A (0)

// Puts every job global back to its initial value (a new run in the same
// process, and tests).
void resetKX_BE_globals();

// --- Start.
// Consumes the recognised options; newArgc/newArgv (each may be null)
// receive argument 0, the unrecognised arguments and everything from "--"
// on. The list stays valid until the next start. taskNumber -1: exits
// return to the caller and no return-code file is written.
void initKX6(int argc, char** argv, int* newArgc, char*** newArgv, int taskNumber,
             const char* prettyName);
void initKX4(int argc, char** argv, int* newArgc, char*** newArgv);
void initKX2(int argc, char** argv);
// By-reference forms: the process's own arguments (from /proc/self/cmdline).
void initkx_fort_(const int* taskNumber, const char* name, int length);
void initkx_();
// 1 once an engine start has run in this process.
int KXEngineStarted();
// From now on this process gets TERM when its parent (the run-list
// program) ends, and at once when the parent has already ended: a step
// whose runner dies does not run on as an orphan. The program's TERM
// handling decides what it does then.
void KXTermWithParent();

// --- Exit.
// Called with the status and the reason before the process ends.
typedef void (*KXExitCallback)(int status, const char* reason);
// Installs the exit callback; with exitFlag 0 the exit routine returns
// instead of ending the process.
void KXSetExitCB(KXExitCallback callback, int exitFlag);

// The exit routine. message: length < 1 means NUL-terminated (at most 255
// characters). Without a message the reason is "Successful completion" for
// status 0, else "No Message Returned" (the exit callback and the printed
// reason line) with "Error Occurred, see output for details" in the
// return-code file. mode > 0 prints the reason and the run times. The
// return-code file is rewritten when mode is not 0 or when the start wrote
// a provisional one.
void exitWithReturnCode(int status, const char* message, int length, int taskNumber, int mode,
                        const char* name);
void exitKXTask(int status, const char* message, int length);
void exitkx_(const int* status);
void exitkxs_(const int* status, const char* message, int length);
void exitKXc(int status, const char* message);
void exitKX(int status, const char* message, int length, int taskNumber, int mode, const char* name);

// Writes the return-code file at RETURN (through a temporary file renamed
// over it). Returns 0 or a negative errno.
int writeReturnCodeFile(int status, int taskNumber, const char* reason);

// Writes the job globals to file (stderr when null).
void dumpKX_BE_globals(std::FILE* file);

// Copies KX_BE_cpuPrefix into buffer (at least 6 bytes) and returns it;
// with no buffer returns the global's text, or null when it is empty.
const char* getCpuDir(char* buffer);

// --- Cleaning a molecule directory.
// Level 0 removes every regular file; level 1 keeps the job files (input,
// info ...); level 2 and above also keeps the results (output, archive,
// proparc, ret_code, gr_req*, Graphi* ...). Scratch folders ("scratch",
// "ov_conf_scratch", "QmMm_scratch", "save.*") are removed with their
// contents. Symbolic links are never followed and never leave the folder.
// Returns 0 or a negative errno when the folder cannot be opened.
int clean_ov_dir(const char* folder, int level);
void setsavefileflag_(const int* ignored);
int isSavefileFlagSet();
void cleandir(const int* ignored);

// --- Soft kill and the monitor test step.
// The number of the last signal caught by the engine's soft-kill handlers,
// 0 when none; whoever acts on it clears it.
extern volatile std::sig_atomic_t KX_softKill;

// Test step for the job monitor: spins until the SPIN file holds two
// integers on its first line (the first is the status), seconds have passed
// (when > 0), termLimit TERM signals were caught, or SIGUSR1 (status 0) or
// SIGUSR2 (status 14) arrives. Catches TERM, USR1 and USR2 while it runs.
int spin_and_watch(double seconds, int termLimit);
