// The view's entries into the properties palette (see GLXPropertyHooks.h).
#include "CLMacGUI/MacGLX/OpenGL/GLXPropertyHooks.h"

namespace {
// Forwards the view's calls through one table, zeroed at start so both entries are null until a
// table is installed.
GLXPropertyHooks gHooks = {};
}

GLXPropertyHooks GLXSetPropertyHooks(const GLXPropertyHooks& hooks) {
    // A copy, so the caller can reinstall it later.
    GLXPropertyHooks previous = gHooks;
    gHooks = hooks;
    return previous;
}

void GLXPropertiesSwap(_Molecule* molecule, int32_t kinds) {
    if (gHooks.swap) gHooks.swap(molecule, kinds);
}

void GLXPropertiesUpdate() {
    if (gHooks.update) gHooks.update();
}
