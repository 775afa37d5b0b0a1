// One-level structure undo, least form (see UndoGeometry.h).
#include "CLMacGUI/builder/UndoGeometry.h"

#include <cstdio>

#include "CLMacGUI/documents/OVString.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/StructureText.h"

// Undo passes through two slots: saveUndoGeometry writes the structure's text into undo[1] before
// an edit, and GeometryChange afterwards moves it to undo[0], so an edit needs both calls in that
// order.
int saveUndoGeometry(_Molecule* m) {
    if (!m) return 0;
    MolUndoSlot& pending = m->undo[1];
    if (pending.text) ClearOVString(pending.text);
    pending.editFlags = m->editFlags;
    int status = SaveStructure(&pending.text, m->main, 1);
    if (status && pending.text) ClearOVString(pending.text);
    return status;
}

_Molecule* GeometryChange(_Molecule* m, const char* title) {
    if (!m) return m;
    MolUndoSlot& undo = m->undo[0];
    MolUndoSlot& pending = m->undo[1];
    if (undo.text) ClearOVString(undo.text);
    OVString* emptied = undo.text;
    undo.text = pending.text;
    undo.editFlags = pending.editFlags;
    // The strings are swapped, not copied, so the two slots never share one and the emptied string
    // serves the next save.
    pending.text = emptied;
    std::snprintf(undo.title, sizeof undo.title, "%s", title ? title : "");
    m->main->changed = 1;
    UpdateLigandCoords(m->main);
    return m;
}
