// The model's table of calls into the layers above it (see ModelHooks.h).
#include "CLMacGUI/model/ModelHooks.h"

namespace {

OVModelHooks gHooks{};

}  // namespace

OVModelHooks OVSetModelHooks(const OVModelHooks& hooks) {
    OVModelHooks previous = gHooks;
    gHooks = hooks;
    return previous;
}

const OVModelHooks& OVGetModelHooks() { return gHooks; }

int OVModelAlert(AlertType type, const char* message, const char* explanation, const char* defaultText,
                 const char* cancelText, const char* otherText, short sound) {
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

void OVModelChanged(_Molecule* molecule, uint32_t what) {
    if (gHooks.changed) gHooks.changed(molecule, what);
}

void OVModelRedraw(_Molecule* molecule) {
    if (gHooks.redraw) gHooks.redraw(molecule);
}

void OVModelReleaseView(_Molecule* molecule) {
    if (gHooks.releaseView) gHooks.releaseView(molecule);
}

void OVModelReleaseResults(_Molecule* molecule, uint32_t what) {
    if (gHooks.releaseResults) gHooks.releaseResults(molecule, what);
}

float OVModelSurfaceReach(const _Molecule* molecule) {
    return gHooks.surfaceReach ? gHooks.surfaceReach(molecule) : 0;
}
