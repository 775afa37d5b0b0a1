// Vibration frame lists: a molecule's normal mode played as a list of copies
// of the molecule displaced along the mode, and that list turned into an
// ordinary list document.
//
// A molecule is idle (mode -1, no frame list) or animating (mode set, frame
// list and its document stored, animating flag set). Turning another mode
// on frees the old list first; turning off frees it.
#pragma once

struct _Molecule;

// Builds the frame list of mode (from 0) and starts the animation; does
// nothing (0) for a molecule without usable modes or a mode out of range.
// 0 or the failure of building.
int VibrationTurnMolAnimationOn(_Molecule* molecule, int mode);
// Frees the frame list and stops the animation.
void VibrationTurnMolAnimationOff(_Molecule* molecule);
// Builds the frame list of a mode: frameSteps frames displaced by
// -v*(d/2), d running from -amplitude in steps of amplitude/(frames/2).
// 0 or a failure code; on failure no list is stored.
int NewVibrationList(_Molecule* molecule, int mode);
// Disposes of the frame list document, if any, and clears the molecule's
// frame list and its document.
void freeVibrationList(_Molecule* molecule);
// Hands the frame list over as a list document of its own; the molecule
// returns to idle.
void VibrationMakeStandaloneMoleculeList(_Molecule* molecule);
