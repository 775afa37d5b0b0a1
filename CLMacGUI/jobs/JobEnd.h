// The words the application shows when a list's job has ended.
#pragma once

#include <string>

// Message, explanation (empty for none) and alert sound for the end of the
// list job listName with status (109: no new tasks). failed molecules
// ended with a non-zero return code; lastName and lastMessage are the last
// of them.
struct ListEndWords {
    std::string message;
    std::string explanation;
    int sound;
};
ListEndWords ListEndMessage(const char* listName, int status, int failed, const char* lastName,
                            const char* lastMessage);
