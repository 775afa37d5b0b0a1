// The builder's view of the pick stack: its picks go on the main view's pick
// stack (MacGLX/OpenGL/GLXPickStack.h), the one stack of the program, which
// marks them for drawing. A PickRecord is the builder's argument form of an
// `element`.
#pragma once

#include <cstdint>

#include "CLMacGUI/MacGLX/OpenGL/GLXPickStack.h"

struct _Molecule;

// Pick kinds: the view's entity-type bits.
constexpr int32_t kPickAtom = kElemAtom;
constexpr int32_t kPickPoint = kElemPoint;
constexpr int32_t kPickBond = kElemBond;
constexpr int32_t kPickResidue = kElemResidue;
constexpr int32_t kPickPlotAxes = kElemPlotAxes;
constexpr int32_t kPickPlotCurve = kElemPlotCurve;
constexpr int32_t kPickPlotCurve2 = kElemPlotCurve2;

// One pick: its kind, the entity and, for a residue or a bond, the atom
// within it.
struct PickRecord {
    int32_t kind;
    void* object;
    void* second;
};

// Toggles the pick on the main view's stack (pushed and marked when absent,
// else taken off); the molecule's view follows the top. Nothing without a
// main view.
void doStackAction(_Molecule* m, const PickRecord& pick);
// Empties the main view's stack, clearing the marks.
void clearBuilderPicks();
// Takes the newest pick off and unmarks it; false when the stack is empty.
bool popBuilderPick(PickRecord* out);
// The number of picks on the main view's stack.
int builderPickCount();
