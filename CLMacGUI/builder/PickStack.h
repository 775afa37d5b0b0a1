// The least of the view's pick stack that the builder needs: the entities a
// user picked in order, newest last, at most four.
// TODO(view): the view's pick stack replaces this (highlighting, the pick
// procedures, the stack actions of each mode, PickGetBackbone).
#pragma once

#include <cstdint>

struct _Molecule;

// Pick kinds.
constexpr int32_t kPickAtom = 1;
constexpr int32_t kPickPoint = 2;
constexpr int32_t kPickBond = 8;
constexpr int32_t kPickResidue = 0x400000;
constexpr int32_t kPickPlotAxes = 0x20000;
constexpr int32_t kPickPlotCurve = 0x40000;
constexpr int32_t kPickPlotCurve2 = 0x80000;

// One pick: its kind, the entity and, for a residue, the atom within it.
struct PickRecord {
    int32_t kind;
    void* object;
    void* second;
};

constexpr int kPickStackDepth = 4;

struct PickStack {
    _Molecule* molecule;             // picks belong to this molecule
    PickRecord entries[kPickStackDepth];
    int32_t count;
};

extern PickStack gBuilderPicks;

// Pushes a pick of the molecule (the oldest falls off a full stack; a
// pick of another molecule starts the stack afresh). Picking the newest
// entry again takes it off.
void doStackAction(_Molecule* m, const PickRecord& pick);
void clearBuilderPicks();
// Takes the newest pick off; false when the stack is empty.
bool popBuilderPick(PickRecord* out);
