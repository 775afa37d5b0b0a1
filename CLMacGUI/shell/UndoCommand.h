// The Edit menu's Undo command over the model's one-level undo (Undo.h).
#pragma once

// Undoes what the Undo item names (the builder's picks are dropped first);
// leaves the tautomer mode for View and shows the mode's prompt again.
int DoUndo();
