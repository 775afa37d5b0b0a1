// The image and movie kinds of the export command.
#include "CLMacGUI/formats/ExportFile.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/shell/Documents.h"
#include "CLMacGUI/shell/ImageExport.h"
#include "CLMacGUI/shell/MainWindow.h"
#include "CLMacGUI/shell/MovieCapture.h"
#include "CLMacGUI/shell/StatusBar.h"

namespace {

// TODO(documents): the Navigation Services save dialog (NavCreatePutFileDialog)
// asks for the folder and name; until it exists the export says so.
OSStatus NoSaveDialog(OSType, const char*, FSRef*, char*, size_t) { return AlertNotAvailable("Save dialog"); }

// Never null, since the setter puts NoSaveDialog in place of a null; ExportFile calls it without a
// check.
ExportDestinationProc gDestination = NoSaveDialog;

const char* Extension(OSType kind) {
    switch (kind) {
    case 'JPEG': return ".jpg";
    case 'PNGf': return ".png";
    case 'PICT': return ".pict";
    case 'MooV': return ".mov";
    default: return "";
    }
}

// The name must be a single path component, because ExportFile appends it to the chosen folder's
// path; a slash or ".." would lead elsewhere.
bool SafeName(const char* name) {
    return name && *name && !strchr(name, '/') && strcmp(name, ".") != 0 && strcmp(name, "..") != 0;
}

}  // namespace

ExportDestinationProc SetExportDestinationProc(ExportDestinationProc proc) {
    ExportDestinationProc old = gDestination;
    gDestination = proc ? proc : NoSaveDialog;
    return old;
}

// A missing view, molecule or name, or an empty name, falls back to "untitled".
void ExportDefaultName(OSType kind, char* out, size_t size) {
    if (!out || size == 0) return;
    _MoleculeView* view = GetCurrentMoleculeView();
    std::string base = view && view->molecule && view->molecule->name && *view->molecule->name
                           ? view->molecule->name
                           : "untitled";
    // A slash would make SafeName refuse the proposed name, so "a/b" as a JPEG is proposed as
    // "a-b.jpg".
    for (char& c : base)
        if (c == '/') c = '-';
    snprintf(out, size, "%s%s", base.c_str(), Extension(kind));
}

// For 'MooV' the command is a toggle driven by glx->capture: the first call starts a recording and
// returns without asking for a file, the next one ends it. Pictures are asked for and written in
// one call.
OSStatus ExportFile(OSType kind) {
    _glx* glx = gMainWindow.view;
    // With nothing to export the command does nothing and reports no error.
    if (!glx || !GetCurrentMoleculeView()) return noErr;
    char defaultName[256];
    ExportDefaultName(kind, defaultName, sizeof defaultName);
    if (kind == 'MooV' && !glx->capture) {
        OSStatus status = StartQTCapture(glx);
        if (status == noErr) InvalGLXView(glx);  // the first frame is taken at once
        return status;
    }
    // The recording is paused before the destination is asked for, and each path below then
    // finishes, resumes or aborts it.
    if (kind == 'MooV') {
        SetQTCaptureIndicator(false);
        glx->capture->paused = 1;
    }
    FSRef folder;
    char name[256] = "";
    OSStatus status = gDestination(kind, defaultName, &folder, name, sizeof name);
    // A refused name becomes an error status, so for a movie it takes the same path as a cancelled
    // dialog.
    if (status == noErr && !SafeName(name)) status = bdNamErr;
    if (kind == 'MooV') {
        if (status == noErr) return EndQTCaptureToMovie(name, &folder, glx);
        if (status == kDocUnimplementedErr) {
            // No dialog to ask with: the frames are kept and recording goes on.
            glx->capture->paused = 0;
            SetQTCaptureIndicator(true);
            return status;
        }
        // Any other failure, cancelling included, discards the recorded frames.
        AbortQTCapture(glx);
        return status;
    }
    if (status != noErr) return status;
    if (kind != 'JPEG' && kind != 'PNGf' && kind != 'PICT') return paramErr;
    UInt8 dir[4096];
    status = FSRefMakePath(&folder, dir, sizeof dir);
    if (status != noErr) return status;
    // ImageToFile takes a full path, while the movie branch hands over the folder and name
    // separately.
    std::string path = std::string(reinterpret_cast<char*>(dir)) + "/" + name;
    return ImageToFile(glx, kind, path.c_str(), 0);
}
