// Point picks through GL selection: the molecules of a view are drawn again
// in selection mode under the names (molecule, kind, entity, part) around a
// small pick box, and the nearest hit is the result. Record names are
// 32-bit handles of the view's name table for the pass (GLXNameTable),
// checked when the hits are read; part numbers of surfaces and slices stay
// raw. Main thread only.
#pragma once

#include <cstdint>

#include "platform/carbon/qd/QDTypes.h"

struct _glx;
struct _Molecule;
struct _MoleculeView;

constexpr int32_t kPickHit = 5;
constexpr int32_t kPickMiss = -1;

// The result of the last pick (one per program).
struct PickResult {
    int32_t status;       // kPickHit or kPickMiss
    _Molecule* molecule;  // null on a miss
    int32_t kind;         // entity-type bit; 0 on a miss
    uintptr_t entity;
    uintptr_t part;
};

// Picks at point (view coordinates) over the view's own molecule, or over
// every shown molecule of its pools when all is set.
const PickResult* pickMolecule(_MoleculeView* view, Point point, int all);
// Whether a pick passes over the atoms and bonds whose pick shapes lie
// wholly outside the pick box (on by default; off draws every shape, the
// reference the tests compare with).
void GLXSetPickCulling(bool on);
// The largest selection buffer a pick may grow to, in 32-bit words; a pass
// that overflows it counts as a miss.
void GLXSetSelectBufferCap(uint32_t words);
// At quit: the selection buffer goes; a later pick makes a new one.
void GLXReleasePickBuffer();
// Words of the selection buffer held now (0 before the first pick).
uint32_t GLXPickBufferWords();
