// Capture record, frames and the movie file.
#include "CLMacGUI/shell/MovieCapture.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/shell/ExportFile.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/shell/Alerts.h"
#include "CLMacGUI/shell/App.h"
#include "CLMacGUI/shell/MainWindow.h"
#include "CLMacGUI/shell/ProgressWindow.h"
#include "CLMacGUI/shell/StatusBar.h"
#include "platform/agl/AGL.h"
#include "platform/carbon/events/OVEventHarness.h"
#include "platform/quicktime/MovieWriter.h"
#include "platform/system/SystemInfo.h"

namespace {

// Holds the frames of one recording in memory and turns them into a movie file when the user
// saves. StartQTCapture hangs a QTCaptureRec on the view, CaptureFrame appends to it at redraw,
// and EndQTCaptureToMovie feeds the frames to the movie writer. AbortQTCapture is the common way
// out: a finished save, a discard and a refused low-memory save all end there. The record's
// `paused` flag stops CaptureFrame while a save or a low-memory question is pending.
uint64_t gBudget = 0;  // 0: automatic

void DefaultLowMemory(_glx* glx);
MovieLowMemoryProc gLowMemory = DefaultLowMemory;

// The title is set from the current view's molecule, or from null when no view is current. Callers
// run it after glx->capture has changed.
void RetitleMainWindow() {
    _MoleculeView* view = GetCurrentMoleculeView();
    SetOrvantaMainWindowName(view ? view->molecule : nullptr);
}

// Frees the frames below `count`, then the slot array and the record. It cannot clear the view's
// pointer, so the caller must replace glx->capture at once.
void FreeRecord(QTCaptureRec* rec) {
    if (!rec) return;
    for (int32_t i = 0; i < rec->count; ++i) free(rec->frames[i]);
    free(rec->frames);
    free(rec);
}

// The note and the save dialog of a recording that reached its budget.
void SayLowMemory(void* data) {
    _glx* glx = static_cast<_glx*>(data);
    // This runs later than the frame that asked for it, so the view may be gone by then. The
    // pointer is looked up in gGLXArray before anything is read through it.
    if (std::find(std::begin(gGLXArray), std::end(gGLXArray), glx) == std::end(gGLXArray) || !glx->capture) return;
    NewCenteredAlert(kAlertNoteAlert, "The system is running dangerously low on memory. Please save this sequence now.",
                     nullptr, nullptr, nullptr, nullptr, 8, 0);
    // The recording is saved where the user says; a cancelled dialog
    // discards it so that memory is given back.
    if (glx == GetMainGLX() && glx->capture) ExportFile('MooV');
    // A successful export has already ended the recording and cleared `capture`; what is still
    // there was cancelled or failed, and is dropped.
    if (glx->capture) AbortQTCapture(glx);
}

// A frame is taken wherever a view is drawn, under a menu or an alert too:
// the recording pauses at once, and the note and the save dialog are
// modal work, which waits until no other loop holds the program.
void DefaultLowMemory(_glx* glx) {
    // Once paused, further calls return here, so the alert is queued one time for a recording.
    if (!glx->capture || glx->capture->paused) return;
    glx->capture->paused = 1;
    SetQTCaptureIndicator(false);
    OVRunModalWork(SayLowMemory, glx);
}

void MovieAlert(const char* call, OSStatus error) {
    char explanation[300];
    snprintf(explanation, sizeof explanation,
             " %s returned an error value of %d. The recording is kept: choose Export as QuickTime again to save it.",
             call, int(error));
    NewCenteredAlert(kAlertNoteAlert, "Your Quicktime file was not created.", explanation, nullptr, nullptr, nullptr, 8,
                     0);
}

}  // namespace

// Example: 8 GiB of memory gives 2 GiB, while 32 GiB would give 8 and is capped at 4. If the
// system cannot tell its size, 4 GiB is assumed, which gives 1 GiB.
uint64_t MovieCaptureBudget() {
    if (gBudget) return gBudget;
    int name[2] = {CTL_HW, HW_MEMSIZE};
    uint64_t physical = 0;
    size_t size = sizeof physical;
    if (sysctl(name, 2, &physical, &size, nullptr, 0) != 0 || physical == 0) physical = 1ull << 32;
    uint64_t quarter = physical / 4, cap = 4ull << 30;
    return quarter < cap ? quarter : cap;
}

// Takes effect with the next frame, even in the middle of a recording, because CaptureFrame asks
// for the budget each time.
void SetMovieCaptureBudget(uint64_t bytes) { gBudget = bytes; }

// Returns the former handler so that the caller can put it back. Null selects the default, which
// keeps gLowMemory callable without a test.
MovieLowMemoryProc SetMovieLowMemoryProc(MovieLowMemoryProc proc) {
    MovieLowMemoryProc old = gLowMemory;
    gLowMemory = proc ? proc : DefaultLowMemory;
    return old;
}

bool IsCapturing(const _glx* glx) { return glx && glx->capture && !glx->capture->paused; }

void AskToSaveMovieWithNothingLeft(_glx* glx) {
    if (!IsCapturing(glx) || gTryingToQuit) return;
    const int answer = NewCenteredAlert(kAlertNoteAlert, "There is nothing left to record in your QuickTime Movie.",
                                        "Would you like to save it now?", "Save", "Don't Save", nullptr, 9, 0);
    // ExportFile takes no view as argument, so it is called only when this view is the main one.
    if (answer == kAlertResultDefault && glx == GetMainGLX()) ExportFile('MooV');
    if (glx->capture) AbortQTCapture(glx);
}

OSStatus StartQTCapture(_glx* glx) {
    if (!glx) return paramErr;
    // Both blocks are obtained before the old recording is freed, so a failed start leaves that
    // one intact. calloc also provides the starting state: not paused, no frames, zero bytes.
    auto* rec = static_cast<QTCaptureRec*>(calloc(1, sizeof(QTCaptureRec)));
    auto** frames = static_cast<uint8_t**>(calloc(kCaptureSlotStep, sizeof(uint8_t*)));
    if (!rec || !frames) {
        free(rec);
        free(frames);
        return memFullErr;
    }
    FreeRecord(glx->capture);
    rec->frames = frames;
    rec->capacity = kCaptureSlotStep;
    glx->capture = rec;
    SetQTCaptureIndicator(true);
    RetitleMainWindow();
    return noErr;
}

int AbortQTCapture(_glx* glx) {
    if (!glx || !glx->capture) return 0;
    FreeRecord(glx->capture);
    glx->capture = nullptr;
    SetQTCaptureIndicator(false);
    RetitleMainWindow();
    return 1;
}

OSStatus CaptureFrame(_glx* glx) {
    if (!IsCapturing(glx)) return noErr;
    QTCaptureRec* rec = glx->capture;
    int32_t width = glx->rect.right - glx->rect.left, height = glx->rect.bottom - glx->rect.top;
    if (width <= 0 || height <= 0) return paramErr;
    if (rec->count == 0) {
        rec->width = width;
        rec->height = height;
    } else if (width != rec->width || height != rec->height) {
        return paramErr;  // the window must keep its size while recording (the resize handler aborts)
    }
    // The product is formed in 64 bits so that it cannot overflow. An 800 x 600 view takes
    // 1,920,000 bytes a frame, so a 4 GiB budget holds 2236 frames, almost 224 seconds of movie.
    uint64_t frameBytes = uint64_t(width) * uint64_t(height) * 4;
    if (rec->bytes + frameBytes > MovieCaptureBudget()) {
        gLowMemory(glx);
        return memFullErr;
    }
    auto* frame = static_cast<uint8_t*>(malloc(frameBytes));
    if (!frame) return memFullErr;
    if (glx->aglContext) aglSetCurrentContext(glx->aglContext);
    // The loop is bounded because glGetError can go on reporting an error, for instance without a
    // usable context, and would then hang the redraw.
    for (int i = 0; i < 8 && glGetError() != GL_NO_ERROR; ++i) {
    }  // errors of earlier calls are not this read's
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, frame);
    GLenum error = glGetError();
    if (error != GL_NO_ERROR) printf("Error: glReadPixels() failed : %d\n", int(error));
    rec->frames[rec->count++] = frame;
    rec->bytes += frameBytes;
    // The array grows right after its last slot is filled, so the next frame finds room. If growth
    // fails, the old array stays valid with its frames, and the default handler pauses the
    // recording so that nothing is stored past the end.
    if (rec->count == rec->capacity) {
        auto** grown = static_cast<uint8_t**>(realloc(rec->frames, size_t(rec->capacity + kCaptureSlotStep) * sizeof(uint8_t*)));
        if (!grown) {
            gLowMemory(glx);
        } else {
            memset(grown + rec->capacity, 0, kCaptureSlotStep * sizeof(uint8_t*));
            rec->frames = grown;
            rec->capacity += kCaptureSlotStep;
        }
    }
    // GL errors are positive numbers and are negated to look like other failures:
    // GL_INVALID_OPERATION, 1282, comes back as -1282.
    return error == GL_NO_ERROR ? noErr : OSStatus(-int(error));
}

OSStatus EndQTCaptureToMovie(const char* name, const FSRef* folder, _glx* glx) {
    if (!glx || !glx->capture || !name || !folder) return paramErr;
    // The name is joined to the folder's path below, so anything that is not a plain leaf would
    // lead to another place.
    if (!*name || strchr(name, '/') || !strcmp(name, ".") || !strcmp(name, "..")) return bdNamErr;
    QTCaptureRec* rec = glx->capture;
    // Pausing first keeps `count` and the frames array unchanged while the loop below walks them,
    // should the view be redrawn meanwhile.
    rec->paused = 1;
    // Until the movie is whole, a failure keeps the frames for another save.
    rec->writeFailed = 1;
    UInt8 dir[4096];
    OSStatus status = FSRefMakePath(folder, dir, sizeof dir);
    if (status != noErr) return status;
    std::string path = std::string(reinterpret_cast<char*>(dir)) + "/" + name;
    // A recording without frames has no size of its own yet, so the view's present size is used.
    int32_t width = rec->count ? rec->width : glx->rect.right - glx->rect.left;
    int32_t height = rec->count ? rec->height : glx->rect.bottom - glx->rect.top;
    OVMovieWriter* writer = nullptr;
    status = OVMovieWriterOpen(path.c_str(), width, height, kMovieTimeScale, &writer);
    if (status != noErr) {
        MovieAlert("CreateMovieFile", status);
        return status;
    }
    CFStringRef message = CFStringCreateWithFormat(nullptr, nullptr, CFSTR("Saving \"%s\""), name);
    ProgressBarRec* bar = nullptr;
    NewProgressBarWithCFString(&bar, message, rec->count);
    if (message) CFRelease(message);
    // Stops at the first frame that fails. 25 frames of 60 units make 1500 units, or 2.5 seconds
    // at 600 units a second.
    for (int32_t i = 0; i < rec->count && status == noErr; ++i) {
        status = OVMovieWriterAddFrame(writer, rec->frames[i], size_t(width) * 4, true, kMovieFrameDuration,
                                       codecNormalQuality);
        SetProgress(bar, i + 1);
    }
    DisposeProgressBar(&bar);
    if (status != noErr) {
        OVMovieWriterAbort(writer);
        MovieAlert("CompressImage", status);
        return status;
    }
    status = OVMovieWriterClose(writer);
    if (status != noErr) {
        MovieAlert("AddMovieResource", status);
        return status;
    }
    // The file is complete here, so this only frees the frames and resets the indicator and the
    // title.
    AbortQTCapture(glx);
    return noErr;
}
