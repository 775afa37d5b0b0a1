// What happens after a pick in the build modes: the add-fragment click,
// the double-click edits (bond order, element, Sybyl type), making,
// breaking and deleting from the pick stack, and the poof shown where
// something was deleted. Main thread only.
#pragma once

#include <cstdint>

#include "CLMacGUI/builder/PickStack.h"
#include "platform/carbon/qd/QDTypes.h"

struct _Molecule;

// Mode indexes of the build modes.
constexpr int kModeIndexAddFragment = 8;
constexpr int kModeIndexMakeBond = 9;
constexpr int kModeIndexMinimize = 15;
constexpr int kModeIndexGroup = 16;

// Modifier key of the double-click chirality toggle and of collecting.
constexpr uint32_t kCommandKey = 0x100;
constexpr uint32_t kControlKey = 0x1000;

// The steps of a build-mode click after the pick: `pick` is what lay under
// the mouse (kind 0 or -1 for nothing), place the mouse point at depth 0.
// 1 when something happened, 0 when the caller should ring the bell.
// The view's build click (GLXMainView) picks at the mouse point, forgets
// the measurement picks, calls this and redraws; `point` is the click's
// view point (the delete mode's poof goes there).
int pickBuildEntityAfterPick(_Molecule* m, const PickRecord& pick, const double* place, uint32_t modifiers,
                             int modeIndex, int doubleClick, Point point = Point{0, 0});
// A double click on the atom or bond of the click before; modifiers are
// the keys held. 1 when an edit was made.
int BuilderDoubleClick(_Molecule* m, const PickRecord& pick, uint32_t modifiers);
// Act on the pick stack; 1 when done, else 0.
int handleMakeBond(_Molecule* m);
int handleBreakBond(_Molecule* m);
// global: the mouse point in global screen coordinates (the poof's place).
int handlePickDelete(_Molecule* m, int16_t globalH, int16_t globalV);
// Deletes the marked atoms of the molecule as the delete mode deletes one
// (their partners keep free valences), as one edit for undo; the marks
// are cleared. The number of atoms deleted (0: nothing changed).
int DeleteMarkedAtoms(_Molecule* m);
// The poof: the five frames of "ToolbarPoof.png" over an overlay window
// centred on the point; nothing without the image. Returns the frames shown.
int PlayPoof(int16_t globalH, int16_t globalV);
