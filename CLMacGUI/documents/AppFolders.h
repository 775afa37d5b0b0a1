// The application's folder and its temporary area.
//
// Each run keeps its temporary files in a folder of its own, made with
// mkdtemp under OrvantaModel/ of the per-user 0700 temporary folder, and
// holds an flock on the folder's "lock" file for the life of the run. A
// start-up clean removes only the folders of runs that have ended (their
// lock is free), never following links and only folders the user owns, so
// two instances keep each other's files.
#pragma once

#include <cstddef>

#include "platform/files/Files.h"

// POSIX path of the folder holding the running executable: 0, or -43 when
// it cannot be found, -37 when it does not fit in size bytes.
OSStatus GetImagePath(char* buffer, size_t size);

// This run's temporary folder, made (and locked) on first use: 0 or the
// error.
OSStatus GetAppTempArea(FSRef* folder);
// The same as a path; an empty string when it cannot be made.
const char* AppTempAreaPath();
// Removes the folders of runs that have ended, beside this run's; returns
// how many were removed. Folders whose lock file is missing are left alone
// for a minute after they were made (a run may be creating its lock).
int CleanAppTempArea();
// Removes this run's folder at quit and lets its lock go.
void ReleaseAppTempArea();
