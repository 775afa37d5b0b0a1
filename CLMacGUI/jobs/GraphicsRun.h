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
