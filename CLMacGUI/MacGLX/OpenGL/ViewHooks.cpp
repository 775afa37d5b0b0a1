// The view's hook entries (see ViewHooks.h).
#include "CLMacGUI/MacGLX/OpenGL/ViewHooks.h"

#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "CLMacGUI/model/EntityPools.h"
#include "CLMacGUI/model/ModelHooks.h"
#include "CLMacGUI/model/Molecule.h"

namespace {

_glx* viewOf(const _Molecule* molecule) {
    return molecule && molecule->view ? molecule->view->glx : nullptr;
}

void redraw(_Molecule* molecule) {
    if (_glx* glx = viewOf(molecule)) {
        setNearAndFar(molecule, glx);
        InvalGLXView(glx);
    }
}

void releaseView(_Molecule* molecule) {
    if (_glx* glx = viewOf(molecule)) clearPickStack(glx);
}

}  // namespace

void OVInstallViewHooks() {
    OVModelHooks hooks = OVGetModelHooks();
    hooks.redraw = redraw;
    hooks.releaseView = releaseView;
    OVSetModelHooks(hooks);
}
