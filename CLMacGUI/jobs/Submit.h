// The engine build of this machine (from the ov_arch tool), the job
// records of submitted lists, and the start of the run-list program.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

struct _DocInfo;

// Back-end choice ("G4" until the tool says otherwise; "P4", "G3", ...)
// and the monitor architecture (the processor's name, empty until the tool
// gives it).
const char* SubmitOptionsGetDefault();
const char* MonitorArchGetDefault();
void SubmitOptionsSetChoice(const char* choice);
// Runs SharedSupport/ov_arch -v (never through a shell) and takes both
// texts from its output. 0, -43 when the tool is missing or not executable.
int getNativeArch();
int getNativeArchFrom(const char* toolPath);
void SubmitOptionsSetDefault();
// Takes the two texts from the tool's output; unchanged when the output
// has neither form. An x86 report (vendor "GenuineIntel" or "AuthenticAMD")
// gives the processor's name and the engine class.
void ParseNativeArchOutput(const char* output, std::string* choice, std::string* monitor);

// A document the job marked in use (kDocReadOnlyInUse) at its start, with
// the file it had then, where the job writes its results. The mark is the
// job's to take off at its end, whatever the document's name or file has
// become meanwhile.
struct JobDocMark {
    _DocInfo* doc;     // not owned; dropped from the record when it closes
    std::string path;  // its file at submission
};

// One submitted list job.
struct JobRec {
    int pid;  // negated launcher pid for jobs started here
    std::string listPath;
    std::string name;  // "<unknown>" when none
    int status;        // 109: no new tasks
    _DocInfo* listDoc;  // not owned
    JobRec* next;
    std::vector<JobDocMark> marks;  // the documents this job marked in use
};
extern JobRec* gJobListHead;
JobRec* NewJobRec(int pid, const char* listPath, const char* name, _DocInfo* listDoc);
// Unlinks and frees the record; null frees every record.
void deleteJobRec(JobRec* record);
JobRec* findJobRecForPID(int pid);
JobRec* findJobRecForPath(const char* listPath);
JobRec* findJobRecForListDocPtr(const _DocInfo* document);

// The run-list program's argument vector: program, list path, -g pid,
// -r choice, -m port.
std::vector<std::string> BatcherArguments(const char* program, const char* listPath, int guiPid,
                                          const char* choice, int monitorPort);
// The launcher's exit status when the monitor took the RUNLST transaction
// and did not answer in time: it may run the list, so the list counts as
// submitted (its files are never taken back while the monitor may write them).
constexpr int kBatcherLaunchUnanswered = 3;

// Starts sharedSupport/ov_batcher for the list and waits for its launcher
// (the program detaches). 0 with the launcher's pid (also when the monitor
// did not answer: kBatcherLaunchUnanswered), the spawn status, or -1 when
// the launcher failed (the monitor refused the list or could not be
// reached): the caller marks documents submitted only after a start.
int StartBatcher(const char* sharedSupport, const char* listPath, int monitorPort, pid_t* pid);
