// The words the application shows when a list's job has ended.
#pragma once

#include <string>
#include <vector>

// The status of a list job whose job monitor ended while it ran (the
// monitor reports exit statuses, never negative ones).
constexpr int kJobMonitorEnded = -2;

struct ListEndWords {
    std::string message;
    std::string explanation;
    int sound;
};

// A member of a list whose job failed: its name and the reason its return
// code gives (the whole line, not the molecule field's 131 characters).
struct FailedMember {
    std::string name;
    std::string message;
};

// The members of a list package whose documents hold a non-zero job return
// code, in the package's order. listPath is the package folder or a file in
// it (its listoutput). The run-list program ends a list with status 0 when
// its members' failures are written in their documents, so these, not the
// list's status, say whether a member failed.
std::vector<FailedMember> FailedListMembers(const char* listPath);

// Message, explanation (empty for none) and alert sound for the end of the
// list job listName with status (109: no new tasks); failed are the
// members that ended with a non-zero return code, each named.
ListEndWords ListEndMessage(const char* listName, int status, const std::vector<FailedMember>& failed);

// What the job status window shows for a record of a list job, by its
// process id: negative, just started (the record stays, its pid made
// positive by the caller); zero, a job the monitor reported without a list
// of ours (the record is then deleted). Positive records go through the
// list-end work instead (ListEndMessage). keep says whether the record
// stays after it was shown.
struct JobStatusWords {
    ListEndWords words;
    bool keep;
};
JobStatusWords JobStatusMessage(int pid, int status, const char* jobName);
