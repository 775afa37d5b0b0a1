// Task list of a job: the engine steps of its keywords, then the separate
// spectrum, property and graphics steps the keywords ask for, listed one
// line per step as "<  tag> keywords" in running order.
#pragma once

#include <string>

#include "CLMacGUI/model/InputText.h"

struct TaskListInput {
    const char* const* lines;  // keyword lines; "C " continues the previous one
    int lineCount;
    const char* method;
    const char* propKeywords;      // may be null
    const char* prevPropKeywords;  // may be null; already normalised
    int runEngineSteps;
    int considerProperty;
    int hessianUsable;
    int guessUsable;
    int graphicsWanted;
    int counts[4];  // atoms of Z 1-2, 3-10, 11-18, 19 and above
    double weight;
    int unrestricted;
    int engineChoice;  // 0 or less: automatic (5)
};

struct TaskListOutput {
    std::string summary;
    std::string listing;
    std::string tags;
    int totalSteps;
    int engineSteps;
    int withAdditions;  // engine steps and the added steps run with them
    int saveFiles;
};

constexpr int kTaskStepMax = 21;
// The keywords' words (kInputKeywordsMax) with a blank before and after.
constexpr int kJoinedKeywordsMax = int(kInputKeywordsMax) + 2;

// The joined keywords of lines: " WORD WORD ... ", upper-cased outside
// quotes, cut to kJoinedKeywordsMax characters.
std::string JoinTaskKeywords(const char* const* lines, int count);

void getTasksU(const TaskListInput* input, TaskListOutput* output);

// The tag of a listing line into tag (at least 8 bytes): empty for an empty
// or "#" line. Returns tag, or line when the line has no tag.
const char* GetTaskToken(const char* line, char* tag);
