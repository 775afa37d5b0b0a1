// The surface add dialog ('Sfad'): the kind of surface, the mapped
// property, the isovalue and the resolution of a new surface or slice of
// the current molecule (or of every molecule of its list). OK adds the
// request and starts the graphics engine on it.
#pragma once

#include "CLMacGUI/surfaces/SurfaceRequests.h"
#include "platform/carbon/windows/MacWindows.h"

struct _DocInfo;
struct _Molecule;

// Control ids of the dialog ({'OvPr', id}).
enum : SInt32 {
    kSfadKindPopup = 4110,
    kSfadPropertyPopup = 4111,
    kSfadResolutionPopup = 4112,
    kSfadKindOffsetGroup = 4120,
    kSfadKindOffsetField = 4121,
    kSfadKindOffsetArrows = 4122,
    kSfadPropertyOffsetGroup = 4146,
    kSfadPropertyOffsetField = 4147,
    kSfadPropertyOffsetArrows = 4148,
    kSfadSpinGroup = 4130,
    kSfadAlphaBox = 4131,
    kSfadBetaBox = 4132,
    kSfadFixedIsovalueBox = 4140,
    kSfadIsovalueField = 4141,
    kSfadIsovaluePopup = 4143,
    kSfadApplyToAllBox = 4150,
};

// The request lists of the dialog ('~'-separated items).
extern const char kSurfaceKinds[];

OSStatus SurfaceAddDialogNibInitDocument(_DocInfo* doc, const void* data);
// Makes the dialog's window for the current molecule view (not yet modal);
// null when there is no view or the window cannot be made, and null after
// a note saying what is missing when the molecule has no calculation
// results to compute surfaces from.
WindowRef OpenSurfaceAddDialog();
// Opens the dialog and runs it as an application-modal window; noErr also
// when it could not open.
OSStatus RunSurfaceAddDialog();
// The open dialog's window, or null.
WindowRef SurfaceAddDialogWindow();
// The request the dialog's controls describe now.
SurfaceRequestChoice SurfaceAddDialogChoice();
// The molecule's results changed (a job's read back, or dropped by an
// edit) while the dialog is open for it: the choices follow what the
// results can give now; a chosen kind or property they can no longer give
// falls back to the first one they can.
void SurfaceAddDialogMoleculeChanged(_Molecule* molecule);
