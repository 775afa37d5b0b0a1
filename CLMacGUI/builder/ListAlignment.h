// The superposition of a list's molecules on the atoms marked for alignment.
#pragma once

struct _MoleculeList;

// Superposes every molecule of the list on the current one through the
// atoms marked for alignment; the molecules keep their coordinates and are
// shown through their display transforms. 1 after success (the mode then
// becomes 'View'); 0 after the alert "Cannot align molecules using selected
// atoms." (the molecules' geometry stays saved for undo, except when a
// library molecule could not be made).
int AlignMoleculeList(_MoleculeList* list);
