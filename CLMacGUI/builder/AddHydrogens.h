// Completing a structure before it is saved: terminal dummy atoms and free
// valences become hydrogens.
#pragma once

struct _Structure;

// Every centre of geometry code 1 that is a dummy (atomic number 0) or a
// free valence becomes a hydrogen; its free-valence flag stays. With mark,
// those centres get walk mark 1 and all others 0. Radii and labels are
// reloaded afterwards.
void addHydrogens(_Structure* structure, int mark);
