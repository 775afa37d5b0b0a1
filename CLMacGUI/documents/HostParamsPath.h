// The per-user private folder that the application shares with the job
// machinery (the job monitor and run-list stand-ins use this same helper):
// "$XDG_RUNTIME_DIR/ORVANTA" when that variable names an absolute folder,
// else "/tmp/ORVANTA-<uid>". It is created with mode 0700 and accepted only
// when it is a real folder (never followed through a link), owned by the
// user, and closed to everyone else.
#pragma once

#include <cstddef>

// Writes the folder's path into path (size bytes; PATH_MAX suffice) and
// makes sure the folder exists as described. 0, or the system error number
// (EACCES for a folder that is not the user's own, ELOOP for a link,
// ENAMETOOLONG when path is too small).
int GetHostParamsPath(char* path, size_t size);

// Creates folder with mode 0700 unless it exists, then checks it as above;
// a folder of the user's own with a wider mode is narrowed to 0700.
int EnsurePrivateFolder(const char* folder);
