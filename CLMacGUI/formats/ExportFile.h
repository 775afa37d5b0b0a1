// Export of the current list as a picture ('JPEG', 'PNGf', 'PICT') or as a
// QuickTime movie ('MooV'): the least the image and movie kinds need.
// TODO(formats): the structure kinds, the export dialog with its resolution
// menu (SetCustomHiRezMenuChoice) and the list-wide exports.
#pragma once

#include <cstddef>

#include "platform/files/Files.h"
#include "platform/system/MacTypes.h"

// Asks where to save: fills the folder and a file name (one path component,
// UTF-8, at most `size` bytes with its terminator) proposed as
// `defaultName`. 0, -128 when cancelled, or another status.
typedef OSStatus (*ExportDestinationProc)(OSType kind, const char* defaultName, FSRef* folder, char* name, size_t size);
// Replaces the save dialog (tests); null restores it. Returns the old one.
ExportDestinationProc SetExportDestinationProc(ExportDestinationProc proc);

// The file name proposed for a kind: the current molecule's name (or
// "untitled") with ".jpg", ".png", ".pict" or ".mov".
void ExportDefaultName(OSType kind, char* out, size_t size);

// Runs the export command of a kind for the main view. 'MooV' starts a
// recording when none runs (the next frame is its first) and otherwise ends
// it: the recording is paused, a file is asked for and the movie written;
// a cancelled dialog discards it.
OSStatus ExportFile(OSType kind);
