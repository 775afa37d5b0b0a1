// One quantum engine step in a molecule folder: the job read, the engine
// chosen, run as a child in the folder, and its results converted into the
// files the application and ov_graphics read (archive, proparc, output).
// On any failure the archive and property archive are left as they were
// and the output keeps the engine's last lines.
#pragma once

#include <string>

// Return-code statuses of the step.
enum EngineStatus {
    kEngineDone = 0,
    kEngineBadInput = 2,      // the job's input cannot be used
    kEngineStopped = 4,       // the step was stopped (TERM)
    kEngineNotAvailable = 7,  // no engine here for the level, or the engine is not installed
    kEngineFailed = 8,        // the engine failed, was killed, or left results that cannot be read
};

struct EngineOutcome {
    int status = kEngineDone;
    std::string message;  // the return code's reason
};

// folder ends with '/'.
EngineOutcome RunEngineStep(const std::string& folder);

// The last count lines of text.
std::string LastLines(const std::string& text, int count);
