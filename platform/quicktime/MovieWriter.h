// QuickTime movie writer: a 'MooV' file with one video ('vide') track of
// JPEG ('jpeg') samples, built from frames given one at a time.
//
//   [x] open, add frames (RGBA, compressed here) or ready JPEG samples, close
//   [x] per-frame durations in the movie's time scale (600 by default)
//   [x] written incrementally: each sample goes to the file as it comes;
//       only 12 bytes of bookkeeping per frame stay in memory
//   [x] written to a temporary file in the target's folder and renamed over
//       the target when complete; abort removes it
//   [ ] sound tracks, edits other than the whole media at time 0, files over
//       4 GB (refused with a status)
//
// The file's atoms are described at the top of MovieWriter.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/carbon/qd/QDTypes.h"
#include "platform/quicktime/GraphicsExport.h"

struct OVMovieWriter;

enum : int32_t {
  movieToolboxUninitialized = -2020,
  badDataRefIndex = -2049,
  movieTooLargeErr = -2050  // the file would pass 4 GB
};

// Starts a movie of frames `width` x `height` pixels (1 to 65535) with time
// scale `timeScale` (units per second, 600 for QuickTime's default) at
// `path`. On success *writer owns the open temporary file.
OSStatus OVMovieWriterOpen(const char* path, int width, int height, int32_t timeScale, OVMovieWriter** writer);

// Appends one frame of the movie's size (RGBA, rows top first unless
// `bottomUp`, as glReadPixels gives them) compressed as JPEG at `quality`,
// lasting `duration` time-scale units (> 0).
OSStatus OVMovieWriterAddFrame(OVMovieWriter* writer, const uint8_t* rgba, size_t rowBytes, bool bottomUp,
                               int32_t duration, CodecQ quality);

// Appends one ready JPEG sample.
OSStatus OVMovieWriterAddJPEG(OVMovieWriter* writer, const uint8_t* data, size_t size, int32_t duration);

// Frames added so far.
uint32_t OVMovieWriterFrameCount(const OVMovieWriter* writer);

// Writes the movie atom, flushes and renames the file over the target, and
// frees the writer (also on failure, after removing the temporary file).
OSStatus OVMovieWriterClose(OVMovieWriter* writer);

// Discards the movie: removes the temporary file and frees the writer.
void OVMovieWriterAbort(OVMovieWriter* writer);  // null accepted
