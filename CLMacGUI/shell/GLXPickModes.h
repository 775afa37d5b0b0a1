// What a click means in the current mode: the mode pick at mouse-up
// (pickEntity, ProcessPickedEntity), the focus pick at mouse-down, the
// still press's contextual pick, the marquee, the bonded-path pick; the
// acceptance of a pick by the mode (handlePickMode), the completion of the
// mode (HandlePickResult: measuring, defining, freezing, aligning), values
// typed into the status bar, the live measurement and the spreadsheet
// formula of a measurement; and the marks that follow the pick stack.
//
// Mode arguments are mode indexes (rows of modeSelectivity): 1 View, 2 Dist,
// 3 Angl, 4 Dihd, 5 Dfpt, 6 Dflg, 7 Dfpl, 9 Mbnd, 10 Bbnd, 11 Dele, 12 Frez,
// 14 Acnf, 17 Reac, 18 Algn, 19 SrDB. Points are view coordinates. Main
// thread only.
#pragma once

#include <cstdint>
#include <string>

#include "CLMacGUI/MacGLX/OpenGL/GLXPickStack.h"
#include "platform/carbon/qd/QDTypes.h"
#include "platform/carbon/windows/MacWindows.h"

struct _Link;

// Makes the molecule view current with its main-window controls: the
// status bar points at it, the tools palette enables what suits it and
// the window is titled with its name.
void GLXMakeMoleculeViewCurrent(_MoleculeView* view);
// The mode pick at mouse-up: the kind picked (0 nothing); out gets the pick.
int32_t pickEntity(_glx* glx, Point point, uint32_t modifiers, int mode, element* out);
// Applies the pick of pickEntity.
void ProcessPickedEntity(_glx* glx, Point point, uint32_t modifiers, int mode, const element* e, int doubleClick);
// At mouse-down in modes that may change the molecule: 1 when the molecule
// under the point became current.
int PickMolFocus(_glx* glx, Point point);
// The still press: the contextual menu of what lies under the point; -1
// when nothing of the view's molecule is there, 0 without a view, else the
// menu's result.
int pickCMMOnly(_MoleculeView* view, Point point);
// Replaces the pick stack with every atom whose drawn shape meets the
// marquee (antsRect).
void pickFromAntBox(_glx* glx);
// A shift-click in View mode: the atoms of the shortest bonded path from
// the newest picked atom to the clicked one are toggled, then the atom.
void PickGetBackbone(_glx* glx, _MoleculeView* view, const element* atom);
// The pick stack as text, oldest first, joined by " - ".
std::string getStackLabels(const _glx* glx);

int handlePickMode(_glx* glx, const element* e, int mode, uint32_t modifiers);
int handlePickBond(_glx* glx, _Link* bond, int mode);
int HandlePickResult(_glx* glx, uint32_t modifiers, int mode, Point point, int doubleClick);

// The measure object: the picks of the last completed measurement.
struct MeasureObject {
    element pick[4];  // A, B, C, D; kind 0 unused
    double axis[3];   // scratch reference axis of angle settings
    double perpendicular[3];
};
const MeasureObject* GetMeasureObject();
void PickClearMeasureObject();

// A value typed into the status bar's numeric field in mode 2, 3, 4 or 14.
// 0.
int ProcessNumericTextData(WindowRef window, const char* text, int mode);
// The live value of the measure object in the numeric field.
void TrackMeasureMouse();
// The spreadsheet formula of the current measurement (the caller frees it
// with free), or null.
char* BuildModeFormula();
// The formula copied into formula (size bytes, cut at size - 1): its
// length, 0 when there is none. The status bar's drag of the value calls it.
int GLXInfoDragFormula(char* formula, int size);

// Clears the molecule's marks, then marks what the stack holds; 1 when
// anything is marked.
int MarkFromPickStack(_glx* glx, _Molecule* molecule);
// Marks every atom, point and plane of the molecule.
void markAll(_Molecule* molecule);
