// The model kit window (document type 'FRAG', interface "ModelKit"): a
// floating palette with four build levels (Sybyl atoms, hybrid elements,
// amino acids, nucleotides), a preview area (picture, 3-D view of the
// library fragment or the sequence box) and an optional row of modal
// buttons. Its choices fill gModelKit (ModelKitState.h), which the add
// operation reads; choosing anything switches the main window to 'Addf'.
// Main thread only.
#pragma once

#include <string>

#include "CLMacGUI/shell/Documents.h"
#include "platform/carbon/controls/Controls.h"

struct _glx;

// Control ids of the shared controls.
constexpr SInt32 kKitLevelTabs = 1490;
constexpr SInt32 kKitPictureWell = 2000;
constexpr SInt32 kKitView = 2001;
constexpr SInt32 kKitSequenceBox = 3770;
constexpr SInt32 kKitModalGroup = 1499;
// The panes of levels 1-4.
constexpr SInt32 kKitPanes[5] = {0, 2999, 1999, 3499, 2700};

// Window heights with and without the modal row.
constexpr short kKitHeightWithModal = 471;
constexpr short kKitHeightWithoutModal = 410;

OSStatus ModelKitInitDocument(_DocInfo* doc, const void* data);
// The kit window (or null) in *window; 1 when it exists and is visible.
int IsModelKitVisible(WindowRef* window);
// Shows and selects the kit, making it first when it does not exist.
void ShowModelKit();
// Hides the kit window when it exists.
void HideModelKit();
int BuildModeLevel();
void HiliteModelKitBuildButtons(int off);
void ShowModelKitModalButtons(WindowRef window, bool show, bool redraw);
void SetModelKitModalButtons(OSType mode);
void ClearModelKitModalButtons();
void EnableModelKitModalButtons();
void SetModelKitSceneFromSmiles();
// Enables the clipboard items of a library popup that hold atoms; the popup
// and its button are active when any does. The copy command calls it.
void AdjustLibraryMenu(ControlRef popup, ControlRef button);
void ModelKitSetStrandID(int strand);
double ModelKitGetPeptideAngles();
double ModelKitGetNucleotideAngles();
// Copies what the kit's controls show into gModelKit before an add: the
// angle fields of the current level, the sequence box and its check box,
// the nucleotide kind. Nothing without the window.
void ModelKitReadControls();

// Rebuilds the library popups after a copy and makes the newest clipboard
// slot their chosen item.
void ModelKitShowNewestClipboard();
// The terminate button (3860) pops back out.
void ModelKitReleaseTerminateButton();

// What the preview shows: 0 the picture, 1 the 3-D view, 2 the sequence box.
int ModelKitPreviewState();
// The id and caption of the picture in the well (0 and "" for none).
int ModelKitShownPicture(std::string* caption);
// The kit view's `_glx`, or null.
_glx* ModelKitGLX();
