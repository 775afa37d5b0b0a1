// Files named by requests. Request lists travel with documents from other
// people, so every file a request names must be one path component of the
// molecule directory (the working directory): not empty, no "/", not "."
// or "..". Files are opened without following a final symbolic link, and
// written to a temporary file in the directory that is renamed over the
// target only when everything was written.
#pragma once

#include <cstdio>
#include <string>

// 1 when name is a single path component, else 0.
int valid_request_file_name(const char* name);

// The file opened for reading, or null (bad name, missing, a link).
std::FILE* open_request_file(const char* name);

// A file being written in place of a target of the working directory.
struct RequestOutput {
  std::FILE* file = nullptr;  // the temporary file, open for writing
  std::string temp;           // its name
  std::string target;         // the name it takes when finished
};

// Creates the temporary file for target. 0, or a negative errno (also
// -EINVAL for a bad name).
int begin_request_output(const char* target, RequestOutput* out);
// Flushes, syncs, closes and renames the file over its target. 0, or a
// negative errno; on failure the temporary file is removed and the target
// is left as it was.
int finish_request_output(RequestOutput* out);
// Closes and removes the temporary file (null file ignored).
void abandon_request_output(RequestOutput* out);
