// Choices of the atom's contextual menu (see GLXPickMenus.h).
#include "CLMacGUI/MacGLX/OpenGL/GLXPickMenus.h"

#include <cstdio>
#include <cstdlib>

#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "CLMacGUI/documents/OVString.h"
#include "CLMacGUI/model/Elements.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/Undo.h"

// Backs the atom's contextual menu: it builds the isotope list, applies a menu choice as an
// undoable edit, and picks a whole fragment. The list and the choice both index gAtomIsotopes by
// element row, so menu item n stands for entry n - 1 and a zero entry ends the list. An edit runs
// in a fixed order: save the undo geometry, change the atom, flag the molecule, report the change,
// redraw.
int BuildIsotopeMenuString(OVString** text, const _Center* atom, int* index) {
    *index = 0;
    if (SetOVString(text, "")) return -108;
    int z = atom ? atom->atomicNumber : 0;
    if (z < 0 || z >= kAtomLUTRows) return 0;
    for (int i = 0; i < kIsotopesPerElement && gAtomIsotopes[z][i]; ++i) {
        char entry[16];
        std::snprintf(entry, sizeof entry, "%d~", gAtomIsotopes[z][i]);
        if (AddToOVString(text, entry)) return -108;
        if (gAtomIsotopes[z][i] == atom->isotope) *index = i + 1;
    }
    return 0;
}

int DoAtomMenuItem(_glx* glx, _Molecule* m, _Center* atom, int16_t menuID, int item) {
    if (!m || !atom) return 0;
    const char* title = nullptr;
    uint32_t flag = 0;
    int z = atom->atomicNumber;
    if (menuID == kIsotopeMenuID) {
        if (item < 1 || item > kIsotopesPerElement || z < 0 || z >= kAtomLUTRows) return 0;
        int mass = gAtomIsotopes[z][item - 1];
        if (mass == 0 || mass == atom->isotope) return 0;
        // The save has to precede the change, and it follows the tests above so that choosing the
        // present isotope adds no undo step.
        saveUndoGeometry(m);
        atom->isotope = mass;
        flag = kEditIsotopes;
        title = "Undo Isotope Change";
    } else if (menuID == kElementMenuID) {
        if (item < 1 || item >= kAtomLUTRows || item == z) return 0;
        saveUndoGeometry(m);
        atom->atomicNumber = item;
        atom->isotope = gAtomIsotopes[item][0];
        // This label was made for the old element, so it is freed and its pointer cleared before
        // SetCenterUniqueLabel runs.
        std::free(atom->shortLabel);
        atom->shortLabel = nullptr;
        SetCenterUniqueLabel(m, atom);
        flag = kEditStructure;
        title = "Undo Element Change";
    } else if (menuID == kAtomMenuID && item == 3) {
        bool wasFrozen = atom->flags & kCenterFrozen;
        saveUndoGeometry(m);
        atom->flags ^= kCenterFrozen;
        flag = kEditFrozen;
        // The title names what undo will do: a frozen atom has just been unfrozen, so undoing
        // freezes it again.
        title = wasFrozen ? "Re-freeze Atom" : "Unfreeze Atom";
    } else if (menuID == kAtomMenuID && item == 7) {
        SelectSegment(glx, atom->fragment);
        return 0;
    } else {
        // TODO(properties): item 5 opens the properties palette;
        // TODO(builder): item 8 selects the atom's residue.
        return 0;
    }
    m->editFlags |= flag;
    GeometryChange(m, title);
    if (m->main) m->main->changed = 1;
    if (glx) InvalGLXView(glx);
    return 1;
}

void SelectSegment(_glx* glx, _Structure* fragment) {
    if (!glx || !fragment) return;
    for (int32_t i = 0; i < fragment->centreCount; ++i) {
        element e{kElemAtom, reinterpret_cast<uintptr_t>(fragment->centres[i]), 0, nullptr};
        // Atoms already picked are skipped, so a repeated call adds no second entry for them.
        if (findOnStack(glx, &e)) continue;
        if (pushPickStack(glx, &e) == 0) markEntity(&e, 1);
    }
    InvalGLXView(glx);
}
