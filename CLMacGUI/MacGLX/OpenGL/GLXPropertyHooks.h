// The view's calls into the properties palette, which lives in a layer above
// the view: a new pick asks for the pane of its kind, an edit made in the
// view (a bond's order from the contextual menu) asks for a refill. The
// palette installs the entries when it opens; a null entry does nothing, so
// the view runs and tests alone. Main thread only.
#pragma once

#include <cstdint>

struct _Molecule;

struct GLXPropertyHooks {
    // The pane of the pick kinds for the molecule (null: no molecule).
    void (*swap)(_Molecule* molecule, int32_t kinds);
    // The current pane again from the current pick.
    void (*update)();
};

// Installs the table and returns the previous one.
GLXPropertyHooks GLXSetPropertyHooks(const GLXPropertyHooks& hooks);
void GLXPropertiesSwap(_Molecule* molecule, int32_t kinds);
void GLXPropertiesUpdate();
