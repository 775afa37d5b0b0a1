// The focus of molecule views in the main view: the view losing it leaves
// its bond rotation and picks, the view gaining it becomes current, moves
// to the end of the focus stack, shows its molecule (the only one outside
// the list's multiple mode), brings the list's frequency plots and output
// window to it and shows it in the palettes. setCurrentMoleculeView of the
// documents (MoleculeViews.h) comes here once OVInstallViewFocus has run
// (OVInstallAppHooks calls it).
#pragma once

struct _MoleculeView;
struct _glx;

int ViewLosingFocus(_MoleculeView* view);
int ViewGainingFocus(_MoleculeView* view);
// The most recently focused view of the GL view gains the focus.
void SetToLastView(_glx* glx);
// Model > Center: the view's molecule (its whole list when coupled) moves
// to the centre when no other list is shown beside it; then the view fits
// everything shown, zooming in or out.
void MoleculeViewCenterModel(_MoleculeView* view);
void OVInstallViewFocus();
