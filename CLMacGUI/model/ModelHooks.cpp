// The model's table of calls into the layers above it (see ModelHooks.h).
#include "CLMacGUI/model/ModelHooks.h"

#include <cstdarg>
#include <cstdio>

namespace {

// Starts with every entry null, so each call below is harmless before anything is installed.
OVModelHooks gHooks{};

}  // namespace

// Replaces the whole table, not single entries. To change one entry, copy the table from
// OVGetModelHooks, alter the copy and install that.
OVModelHooks OVSetModelHooks(const OVModelHooks& hooks) {
    OVModelHooks previous = gHooks;
    gHooks = hooks;
    return previous;
}

// The reference is to the live table, so it shows a later installation too; copy it to keep a
// state.
const OVModelHooks& OVGetModelHooks() { return gHooks; }

int OVModelAlert(AlertType type, const char* message, const char* explanation, const char* defaultText,
                 const char* cancelText, const char* otherText, short sound) {
    // Without an alert function the result is 0, which matches none of the button results, so a
    // caller cannot take it for a user's choice.
    return gHooks.alert ? gHooks.alert(type, message, explanation, defaultText, cancelText, otherText, sound) : 0;
}

void OVModelBeep() {
    if (gHooks.beep) gHooks.beep();
}

void OVModelBusy() {
    if (gHooks.busy) gHooks.busy();
}

void OVModelStatusText(int32_t control, int32_t length, const char* text) {
    if (gHooks.statusText) gHooks.statusText(control, length, text);
}

void OVModelProgress(OVProgress* progress, int32_t step) {
    // A null progress is accepted, so an operation can run without a bar.
    if (gHooks.progress && progress) gHooks.progress(progress, step);
}

void OVModelLog(const char* format, ...) {
    if (!gHooks.log) return;
    // A local buffer, so threads logging at the same time do not share it. Longer text is cut to
    // 8191 characters.
    char text[8192];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    gHooks.log(text);
}

void OVModelChanged(_Molecule* molecule, uint32_t what) {
    if (gHooks.changed) gHooks.changed(molecule, what);
}

void OVModelDocumentChanged(_Molecule* molecule) {
    if (gHooks.documentChanged) gHooks.documentChanged(molecule);
}

void OVModelRetitle(_Molecule* molecule) {
    if (gHooks.retitle) gHooks.retitle(molecule);
}

int OVModelReloadResults(_Molecule* molecule, int archive, int properties) {
    // With no entry installed the 0 reads as success, although nothing was read again.
    return gHooks.reloadResults ? gHooks.reloadResults(molecule, archive, properties) : 0;
}

void OVModelRedraw(_Molecule* molecule) {
    // The flag 1 asks the fitView entry to draw as well; OVModelFitView passes 0 to the same
    // entry.
    if (gHooks.fitView) gHooks.fitView(molecule, 1);
}

void OVModelFitView(_Molecule* molecule) {
    if (gHooks.fitView) gHooks.fitView(molecule, 0);
}

void OVModelDrawAgain(_Molecule* molecule) {
    if (gHooks.drawAgain) gHooks.drawAgain(molecule);
}

void OVModelReleaseView(_Molecule* molecule) {
    if (gHooks.releaseView) gHooks.releaseView(molecule);
}

void OVModelReleaseMechanics(_Molecule* molecule) {
    if (gHooks.releaseMechanics) gHooks.releaseMechanics(molecule);
}

void OVModelReleaseResults(_Molecule* molecule, uint32_t what) {
    if (gHooks.releaseResults) gHooks.releaseResults(molecule, what);
}

float OVModelSurfaceReach(const _Molecule* molecule) {
    // The fallback 0 is the same answer as for a molecule showing no surface.
    return gHooks.surfaceReach ? gHooks.surfaceReach(molecule) : 0;
}

void OVModelSurfaceOn(_Molecule* molecule, _IsoEntity* entity, sur* mesh) {
    if (gHooks.surfaceOn) gHooks.surfaceOn(molecule, entity, mesh);
}

void OVModelSurfaceOff(_Molecule* molecule, _IsoEntity* entity) {
    if (gHooks.surfaceOff) gHooks.surfaceOff(molecule, entity);
}

void OVModelInvalidateSurfaces(_Molecule* molecule) {
    if (gHooks.invalidateSurfaces) gHooks.invalidateSurfaces(molecule);
}
