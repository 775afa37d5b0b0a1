// The properties palette (document type 'Prop', interface "PropPalette",
// window "Properties"): one floating window that shows what was picked last
// in the current molecule view (an atom, a bond, a constraint, ... or the
// molecule itself) on one of eleven panes stacked in the same place. Each
// pane is a module of its own that plugs into the palette through one
// PropertyPaneRec; the palette chooses the pane by the pick's kind bits.
//
// Edits made in a pane go through the molecule's structure undo and mark the
// molecule edited. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "CLMacGUI/model/ModelHooks.h"
#include "platform/carbon/controls/Controls.h"
#include "platform/carbon/events/CarbonEvents.h"
#include "platform/carbon/windows/MacWindows.h"

struct _DocInfo;
struct _Molecule;
struct _MoleculeView;

// One pane. `mask` is fixed by the palette's table; the pane's add function
// fills the rest (every procedure may be null).
struct PropertyPaneRec {
    uint32_t mask;         // pick kinds (GLXPickStack.h kElem* bits) that choose the pane
    ControlRef view;       // the pane's container; all its controls lie inside it
    // Refills the pane from the molecule's current pick (kinds: the pick's bits).
    void (*fill)(_Molecule* molecule, int32_t kinds);
    // Frees what the add function allocated.
    void (*dispose)();
    // A command sent to the palette while the pane is current (with where
    // it came from: a control's command takes that control's value);
    // eventNotHandledErr for the commands the pane does not know.
    OSStatus (*command)(const HICommand& command);
    // Return or Enter in a text field of the pane (or the shared label
    // field): true when the pane took the field's text.
    bool (*enter)(ControlRef field);
};
// A pane's set-up: finds its controls in the palette window, hides its view
// (all but the molecule pane) and fills the record. 0 or a status; 0 and
// nothing done for a null window.
typedef OSStatus (*PropertyPaneAddProc)(WindowRef window, PropertyPaneRec* pane);

// The panes in table order.
enum PropertyPaneIndex : int {
    kMolPane = 0, kAtomPane, kPointPane, kBondPane, kConstPane, kPlanePane, kSurfPane, kPlotPane, kCurvePane,
    kResPane, kSelectedItemsPane, kPropertyPaneCount
};

// Window size of every pane.
constexpr SInt16 kPropPaletteWidth = 465, kPropPaletteHeight = 290;
// Controls shared by all panes: the editable label field and the read-only
// label display with its caption.
enum : SInt32 { kPropLabelField = 451, kPropLabelCaption = 452, kPropLabelDisplay = 453 };

// The kind of the posted pane-switch event (class kEventClassOrvanta), with
// its parameters: the pick kinds and kEventParamMolecule.
constexpr EventKind kEventSwapPropPane = 'OVrp';
constexpr EventParamName kEventParamPickKinds = 'enTy';

OSStatus PropPaletteInitDocument(_DocInfo* doc, const void* data);
// Opens the palette on the current molecule view's pick, or shows, refills
// and brings it forward. 0 or the window's creation status.
OSStatus ShowPropPalette();
// Posts the switch to the pane of these pick kinds (done later, from the
// event loop); nothing while the palette does not exist.
OSStatus setVisiblePropPane(_Molecule* molecule, int32_t kinds);
// The switch itself: nothing while the palette does not exist, closes it for
// a null molecule, switches while it is visible.
OSStatus HandleSwapPropPaneEvent(_Molecule* molecule, int32_t kinds);
// Chooses the pane of the kinds and fills it (null molecule: closes).
void SwapPropPane(_Molecule* molecule, int32_t kinds);
// Refills the current pane from the current molecule view while the palette
// is visible; asked while a pane handles a key or a command (its own edit),
// once the pane is done.
void updatePropPalette();
// The palette window while it exists and is visible, else null.
WindowRef IsPropPaletteVisible();
// The palette window, or null while it does not exist.
WindowRef GetPropPaletteWindow();
// The current pane while the palette is visible, else -1.
int CurrentPropPaneID();
// The pane the table chooses for pick kinds (the molecule pane when none).
int PropPaneForKinds(int32_t kinds, int current);
// The molecule pane's energy rows from the molecule's energy records, when
// the pane is on screen showing the molecule; nothing otherwise.
void MolPropEnergy(_Molecule* molecule);
// The same while a minimization of the molecule runs: the rows show the
// run's present molecular-mechanics energy (kcal/mol), which is not stored.
void MolPropRunningEnergy(_Molecule* molecule, double kcal);

// ---------------------------------------------------- for the panes

// Shows the label editable (the field) or read-only (the display).
void PropPaletteEditableLabel(bool editable);
// Deactivates a control of a read-only document, activates it otherwise.
void SetControlStateByDocState(ControlRef control, const _DocInfo* doc);
// Return and Enter in the field go to the current pane's enter procedure.
void PropPaletteWatchField(ControlRef field);
void PropPaletteSetTitle(const char* title);
ControlRef PropPaletteLabelField();
// Text of an edit or static text field, and setting it (UTF-8).
std::string PropPaneText(ControlRef field);
void PropPaneSetText(ControlRef field, const char* text);
// The current molecule view when it shows a molecule, else null.
_MoleculeView* PropPaneCurrentView();
// The pane's fields and buttons are open for the molecule: its document
// may be edited (no document: yes), or is read-only only for its list's
// running job, whose refusal then says why a change is not made.
bool PropPaneWritable(const _Molecule* molecule);
// A change from the pane may be made now: false for a read-only document,
// and for a molecule whose list's job runs after the note saying so.
bool PropPaneMayChange(const _Molecule* molecule);
// The picked entity of the molecule's view when its kind has one of the
// bits and it still belongs to the molecule (an undo rebuilds the records).
void* PropPanePicked(const _Molecule* molecule, int32_t kinds);
// Draws the molecule's view again.
void PropPaneRedraw(_Molecule* molecule);
// The label the palette shows (the read-only display or the field,
// whichever is visible); false when neither is.
bool PropPaletteShownLabel(std::string* label);

// ---------------------------------------------------- value drags

// The value captions (energies, dipole, weight, CPK area and volume, an
// atom's charge, a bond's length, a constraint's value, a surface's area and
// volume) drag a ready-made column of the spreadsheet: a quoted title, "="
// and a formula, in which every "$" of the caption's template stands for
// the picked item's label (at most 256 bytes of it; the formula at most
// 1023 bytes).
std::string PropDragFormula(const char* formulaTemplate, const std::string& label);
// Set-up: makes the captions found in the window draggable (a press that
// moves drags, a click does nothing) and gives them and every edit field a
// cursor region.
OSStatus PropPaletteMakeDragSources(WindowRef window);
void PropPaletteForgetDragSources();
// Drags the caption's formula (flavour 'COL ', sender only, with its zero
// byte) from the press `event`; paramErr when the caption drags nothing or
// the palette shows no label, else the Drag Manager's status.
OSStatus DoPropDrag(EventRef event, WindowRef window, ControlRef control);
// Mouse entered and exited the palette's cursor regions: the open hand over
// a caption that drags, the I-beam over an active field, else the arrow.
OSStatus PropPaletteTrackingHandler(EventHandlerCallRef next, EventRef event, void* window);

// Refuses a typed value with a note alert saying why; the caller shows the
// old value again.
void PropPaneRefuse(const char* message, const char* explanation);
