// Graphics-engine runs for retrieved molecules: ov_graphics started on a
// molecule's document as a child of the application, its end seen on the
// main event loop.
#pragma once

#include <sys/types.h>

#include <string>

// The engine folder: sharedSupport + "/P4/" when the back-end choice
// begins with "P", else "/G3/".
std::string GraphicsEngineFolder(const char* sharedSupport, const char* choice);

// Called on the main thread once the child has ended and was reaped.
typedef void (*GraphicsRunEndProc)(pid_t pid, int waitStatus, void* userData);

// Starts engineFolder/ov_graphics with the document path as its one
// argument, ORVA_EXEC set to the engine folder in the child's environment
// only, and the document's folder as the child's working folder; watches
// its end. 0 with the pid, or the start status.
int SubmitModelGraphics(const char* engineFolder, const char* documentPath, GraphicsRunEndProc done,
                        void* userData, pid_t* pid);
// The end of a child started here is seen through the event loop.
int WatchChildUsingKqueue(pid_t pid, GraphicsRunEndProc done, void* userData);
// No task ports on this system: -3.
int InstallMachTerminationNotifier(pid_t pid, void (*callback)(pid_t), void* source, int* systemError);
// Logs how the child ended (the lines of the end of a run).
void TerminateFunction(pid_t pid, int waitStatus);

struct _Molecule;
struct _MoleculeList;
// The list's temporary folder, then the graphics run of each molecule: the
// first failure of the folder, or the last molecule's result.
int OrvantaModelAutogenSurfacesForList(_MoleculeList* list);
// The molecule's directory in its list's temporary folder, named after the
// molecule (nothing more happens when it exists), with its input and the
// default surface request, and ov_graphics of the engine build started on
// it (sharedSupport: the bundle's, when null). The child's pid is kept in
// the molecule and negated when it has ended. 0 or a status; a name that
// cannot be one folder name is refused (-37).
int OrvantaModelAutogenSurfacesForMol(_Molecule* molecule, const char* sharedSupport = nullptr);
class CNameCluster;
class CNameEntry;
// The entry of the cluster with the lowest energy, the later of equal
// ones; null for none.
CNameEntry* LowestEnergyEntry(const CNameCluster* cluster);
// The retrieve button of the main palette (and Search > Retrieve Molecule):
// the lowest-energy entry of the current molecule's name cluster (the later
// of equal ones) is built into the molecule, undoably, and its graphics run
// started. 0; -50 without a current molecule, a loaded database or a
// cluster; -54 when the molecule's document is read-only; else the status
// of the graphics run.
int OrvantaModelDatabaseRetrieveButton();
// Whether the database is loaded and the molecule's name cluster holds a
// hit to retrieve (what Retrieve Molecule needs).
bool MoleculeHasDatabaseHits(const _Molecule* molecule);
