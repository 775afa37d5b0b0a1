// The reaction mode's picks: the ends of a reaction arrow (ReactionArrows.h)
// from the atoms and bonds on the view's pick stack.
#pragma once

#include <cstdint>

#include "CLMacGUI/model/ReactionArrows.h"

// The pick handlers of the reaction mode. The source: a new head arrow from
// the atom or bond on top of the view's pick stack; 1, or 0 when no record
// can be made. The destination (modifiers: 0x200 Shift asks for a gap):
// 1, or 0 when the molecule has no arrow. The view's reaction-mode pick
// calls them (the destination while the head arrow has a source and is not
// complete), then SetReactionButton.
int AddTransitionSource(_Molecule* molecule);
int AddTransitionDest(_Molecule* molecule, uint32_t modifiers);
