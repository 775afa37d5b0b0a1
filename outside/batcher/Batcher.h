// ov_batcher's pieces that need no running job: the command list read into
// steps, the choice of programs and the binary-directory rule.
#pragma once

#include <string>
#include <vector>

// One command of a command list; commands of the "Run..." family carry the
// text up to their "EndStep" line.
struct BatcherStep {
    std::string command;  // first word of the line
    std::string argument; // the rest of the command line
    std::string text;     // the step's keywords (lines up to EndStep, joined)
};

// Reads a command list: comment and empty lines are skipped. A list that
// holds the overflow marker, or a step without its EndStep, is refused
// (-1): a cut list never runs.
int ReadCommandList(const char* text, std::vector<BatcherStep>* steps);

// The folder a SetBinaryDirectory value names, accepted only when it is a
// real folder inside sharedSupport (links resolved); -1 otherwise (the
// caller logs and keeps the default).
int BatcherBinaryDirectory(const char* sharedSupport, const char* value, std::string* folder);

// The program file name that carries out a step command, or "" for a
// command carried out as file operations (or not at all) by ov_batcher.
const char* BatcherProgramFor(const std::string& command);

// A single path component made of a molecule name: letters, digits, '-',
// '_' and '.', at most 64 characters, never "." or ".." or empty.
std::string SafeFolderComponent(const std::string& name);
