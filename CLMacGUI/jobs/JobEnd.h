// The words the application shows when a list's job has ended.
#pragma once

#include <string>

// Message, explanation (empty for none) and alert sound for the end of the
// list job listName with status (109: no new tasks). failed molecules
// ended with a non-zero return code; lastName and lastMessage are the last
// of them.
// The status of a list job whose job monitor ended while it ran (the
// monitor reports exit statuses, never negative ones).
constexpr int kJobMonitorEnded = -2;

struct ListEndWords {
    std::string message;
    std::string explanation;
    int sound;
};
ListEndWords ListEndMessage(const char* listName, int status, int failed, const char* lastName,
                            const char* lastMessage);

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
