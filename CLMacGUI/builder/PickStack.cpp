// The builder's picks on the main view's pick stack (see PickStack.h).
#include "CLMacGUI/builder/PickStack.h"

#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "CLMacGUI/model/Molecule.h"

namespace {

// Converts between PickRecord and the main view's stack element, so builder code can push, pop,
// count and clear picks without handling the entity addresses itself.
element toElement(const PickRecord& pick) {
    return element{pick.kind, reinterpret_cast<uintptr_t>(pick.object), reinterpret_cast<uintptr_t>(pick.second),
                   nullptr};
}

}  // namespace

void clearBuilderPicks() { clearPickStack(GetMainGLX()); }

void doStackAction(_Molecule* m, const PickRecord& pick) {
    element e = toElement(pick);
    doStackAction(GetMainGLX(), m ? m->view : nullptr, &e);
}

bool popBuilderPick(PickRecord* out) {
    element e{};
    // popPickStack returns 0 for success. On failure out is left untouched, so callers must test
    // the result before reading it.
    if (popPickStack(GetMainGLX(), &e) != 0) return false;
    markEntity(&e, 0);
    *out = PickRecord{e.kind, reinterpret_cast<void*>(e.entity), reinterpret_cast<void*>(e.part)};
    return true;
}

int builderPickCount() { return sizePickStack(GetMainGLX()); }
