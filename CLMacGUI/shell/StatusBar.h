// The status area of the main window: 60 pixels along its bottom edge in
// two rows of 30, holding the 37 controls {'OvPr', 1129 + index}: the mode
// prompt and info text, the numeric field and its units, the mode buttons,
// the molecule-list controls, the energy, point group and tautomer texts
// and the name-database fields. Main thread only.
#pragma once

#include <cstdint>

#include "platform/carbon/controls/Controls.h"
#include "platform/carbon/windows/MacWindows.h"

struct _DocInfo;
struct _Molecule;
struct _MoleculeView;
struct _MoleculeList;

typedef int32_t StatusControlIndex;
constexpr int kStatusControlCount = 37;
constexpr SInt32 kStatusFirstControlID = 1129;
constexpr int kStatusAreaHeight = 60;

enum InfoControlsState : int32_t {
    kInfoMeasure = 0,
    kInfoMinimize = 1,
    kInfoPlain = 2,
    kInfoBuild = 3,
    kInfoFreeze = 4,
    kInfoTransition = 5,
    kInfoAlign = 6,
    kInfoFolds = 7,
    kInfoTautomers = 8,
};

// Column widths of the status bar for a content width W and the widest
// list title L (85 .. 250).
struct StatusWidths {
    int32_t prompt, info, popup, database;
};
StatusWidths ComputeStatusWidths(int32_t width, int32_t widestTitle);

// Binds the 37 controls of the window: 0, or -192 at the first missing one.
OSStatus LoadStatusBarControls(_DocInfo* doc, WindowRef window);
// Forgets the window's controls (the main window is closing).
void UnloadStatusBarControls();
ControlRef StatusBarControl(StatusControlIndex index);
// Minimum size of the main window: 559 wide, 60 high.
OSStatus MainWindowMinWindowSize(EventHandlerCallRef handler, EventRef event, void* userData);
void ResizeGeomStatusControls(WindowRef window);

// Sets the text of control index (0, 1, 2, 3, 13, 16, 17, 22, 23, 27, 29,
// 34); 0, or the index when the control is missing.
int SetStatusBarControlText(StatusControlIndex index, int32_t length, const char* text);
// 0; -1 no text for the index or a missing control; -2 null buffer;
// -30591 when the text is longer than maximum (length still reported).
int GetStatusBarControlText(StatusControlIndex index, int32_t maximum, char* buffer, int32_t* length);
void BlankAllInfoControls(WindowRef window);

int32_t SetInfoControlsState(_Molecule* molecule, int32_t state);
int32_t GetInfoControlsState();
void InitInfoMessage(int32_t modeIndex);
void AddPickStringToInfoBox(int32_t modeIndex, const char* text);

void SetNumericalEditState(int32_t state);
int32_t GetNumericalEditState();
OSStatus GetNumericAnswerText(char* buffer, int32_t size);
void SetConstrainedState(int32_t state);
void EnableConstrainButton(bool on);
void SetMinimizeState(int32_t state);
void SetQTCaptureIndicator(bool on);
void EnableSliderControls(bool on);
void SetMultipleState(int32_t state, _Molecule* molecule);
void SetPlayPauseState(int32_t state);
void SetStatusBarEnergy(_Molecule* molecule);
// The point-group text (control 17); analyses a molecule not analysed yet.
void SetStatusBarPointGroup(_Molecule* molecule);
void SetReactionButton(_Molecule* molecule);
void SetAlignButton(_Molecule* molecule);
void SetAnimControlSliderMaximum(int32_t n);
// The list slider (control 9): its value shows molecule `value` of the
// current list (popup mark, title, point group, energy); the value is
// clamped to the slider's range; a measuring mode starts its picks afresh.
void SetAnimControlSliderValue(int32_t value);
// The animator's step: the popup mark, point group, energy and slider
// value of the list's molecule at index.
void SetSliderWhileAnimating(_Molecule* molecule, int32_t index);
// The slider's action: page parts step one molecule, the thumb goes to its
// value; the molecule there becomes current and is drawn.
void TrackAnimControlSlider(ControlRef control, ControlPartCode part);
// The current list plays backward (1) or forward (0); 1 when that changed
// the list's direction, 0 otherwise (and for any other value).
int SetAnimDirection(int direction);
// Shows the view's list in the status bar: its popup of molecule names
// with the current one marked, the constrain buttons reset, the single and
// multiple buttons and the list animation controls.
void StatusBarSetMoleculeView(_MoleculeView* view);

// Each list of the main view owns a popup of its members' names; the one
// of the current view's list is control 12. 0, or -1 without the main
// window's status bar or when the control cannot be made. The documents'
// list news (the io hooks' listNews) keep them: made and disposed with the lists,
// refreshed (StatusBarRefreshListPopups) once a command has changed them.
int addMoleculeListPopupMenu(_MoleculeList* list);
int deleteMoleculeListPopupMenu(_MoleculeList* list);
void StatusBarRefreshListPopups();
// Measures the list's popup (its widest name, arrow and margins); 1 when
// the width changed. Callers then call ResizeStatusIfTitleNeeds.
int CalcMoleculeListMaxLegendWidth(_MoleculeList* list);
// Lays the status bar out again when the widest list title now calls for
// another popup width; 1 when it did.
int ResizeStatusIfTitleNeeds(_MoleculeList* list);

// List popups: a new popup from 'CNTL' 1141 at the current popup's bounds,
// a fresh menu (ids 7000, 7001, ..., never reused) for it, item deletion
// and the checked item.
ControlRef GetNewPopupControl(WindowRef window);
MenuRef AddMenuToControl(ControlRef control);
void DeleteItemFromPopupControl(int item, ControlRef control);
void SetPopupControlItemSelected(ControlRef control, int item);
// Global position of control 35's top-left corner (where the mini database
// browser opens).
void GetBrowserLowerLeft(Point* point);
void StatusBarToggleBrowserButton();
// Control 34 shows the molecule's name-database text; the database button
// (36) is active when the database names the molecule and the molecule
// was not made from a database entry.
void SetDatabaseFieldsAndControls(_Molecule* molecule);
// The status bar's database button: hides the mini database browser when
// it is visible, else shows it for the molecule.
OSStatus StatusBarShowMiniDBBrowser(_Molecule* molecule);
void EnableStatusBarDDItem(int item, bool on);
bool StatusBarDragEnabled();

// The spreadsheet formula of the current measurement, written with its
// terminating zero into formula (size bytes); returns its length, 0 when
// there is none. The measuring code registers it (BuildModeFormula).
typedef int (*InfoDragFormulaProc)(char* formula, int size);
void SetInfoDragFormulaProc(InfoDragFormulaProc proc);
// Drags the info text's formula as flavor 'COL ' (promised; built again
// when a receiver asks). eventNotHandledErr when the drag is disabled or
// there is no formula; otherwise the drag's status.
OSStatus StatusBarInfoTextDrag(const EventRecord* event);
