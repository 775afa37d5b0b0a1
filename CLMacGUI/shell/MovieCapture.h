// Movie capture of the main 3-D view: every frame the view draws is read
// back and kept; saving writes them as a QuickTime movie of JPEG samples at
// 10 frames per second (time scale 600, 60 units a frame).
//
//   idle --StartQTCapture--> recording --(paused = 1; file dialog)--> saving
//     ^                          |                                      |
//     +------AbortQTCapture------+-------EndQTCaptureToMovie------------+
//
// Frames are held in memory up to a budget (a quarter of physical memory, at
// most 4 GiB): Linux ends a process that takes too much instead of failing
// an allocation, so the budget stands in for the failed allocation and the
// user is asked to save at once.
//
// Main thread only; frames are taken inside the main view's redraw.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/files/Files.h"
#include "platform/system/MacTypes.h"

struct _glx;

// One recording (`capture` of the view).
struct QTCaptureRec {
    uint8_t** frames;   // one RGBA buffer per frame (width x height x 4, rows bottom first, as OpenGL reads)
    int32_t paused;     // 1 once saving has begun: frames drawn from then on are not kept
    int32_t capacity;   // slots of frames: starts at 1000, grows by 1000
    int32_t count;      // frames kept
    int32_t width;      // frame size in pixels, from the view's rect at the first frame
    int32_t height;
    uint64_t bytes;     // bytes held by the frames
    int32_t writeFailed;  // 1 when the last save failed: the frames are kept for another save
};

constexpr int32_t kCaptureSlotStep = 1000;
constexpr int32_t kMovieTimeScale = 600;
constexpr int32_t kMovieFrameDuration = 60;  // 0.1 second

// Begins a recording, discarding any earlier one. 0 or -108.
OSStatus StartQTCapture(_glx* glx);
// Ends the recording without writing. 1 when one was discarded, else 0.
int AbortQTCapture(_glx* glx);
// Keeps the frame just drawn (read from the current context's buffer).
// 0, -108 when the frame cannot be kept, or the read error.
OSStatus CaptureFrame(_glx* glx);
// Writes the movie `name` (UTF-8, one path component) into `folder` and
// ends the recording. The status of the first failing step; a movie that
// cannot be written leaves no file, and the recording is kept (paused,
// writeFailed set) for another save, as the alert says.
OSStatus EndQTCaptureToMovie(const char* name, const FSRef* folder, _glx* glx);
// True while the view records (and is not yet saving).
bool IsCapturing(const _glx* glx);
// The view's last molecule went away while it records (and the program is
// not quitting): asks whether to save the movie now; "Save" goes to the
// movie export, "Don't Save" (or a cancelled export) discards it.
void AskToSaveMovieWithNothingLeft(_glx* glx);

// The memory budget of frames in bytes; 0 restores the automatic one.
void SetMovieCaptureBudget(uint64_t bytes);
uint64_t MovieCaptureBudget();
// Called when the budget is reached: asks to save now. Tests replace it;
// the default starts the movie export of the current list.
typedef void (*MovieLowMemoryProc)(_glx* glx);
MovieLowMemoryProc SetMovieLowMemoryProc(MovieLowMemoryProc proc);
