// Peptide terminations: the open ends of template-built peptides become
// end groups, the carbonyl carbon a carboxylate (CO2-) or a carboxylic acid
// (CO2H), the first nitrogen an ammonium (NH3+) or an amine (NH2); and the
// 'Tpep' dialog that lets the user choose each end. Main thread only.
#pragma once

#include "platform/carbon/windows/MacWindows.h"

struct _Molecule;
struct _Center;
struct _Link;
struct _DocInfo;

// C terminus: 1 carboxylate, 2 carboxylic acid; N terminus: 1 ammonium,
// 2 amine; any other value leaves those ends.
enum : int { kTerminateCharged = 1, kTerminateNeutral = 2 };

// Terminates every valid peptide of the main view's current molecule as one
// undoable edit ("Undo Terminate Peptide"); nothing without one.
void TerminateFragment(int cTerminus, int nTerminus);
// The same on a molecule.
void TerminatePeptides(_Molecule* m, int cTerminus, int nTerminus);

// The open neighbour of an atom and its link (a later one wins), and up to
// two other neighbours with their links, in link order.
void findFreeValenceNeighbors(_Center* atom, _Center** open, _Link** openLink, int* count, _Center* nb[2],
                              _Link* links[2]);
void terminateCO2minus(_Molecule* m, _Center* open, _Link* openLink, _Link* links[2], _Center* nb[2]);
void terminateCO2H(_Molecule* m, _Center* carbon, _Center* open, _Link* openLink, _Center* nb[2]);
void terminateNH2(_Molecule* m, _Center* nitrogen, _Center* open, _Link* openLink, _Center* nb[2]);
void terminateNH3plus(_Molecule* m, _Center* nitrogen, _Center* open, _Link* openLink, _Center* nb[2]);

// The 'Tpep' dialog: window 160, controls 3900 (C terminus), 3910
// (N terminus), 3920 (OK, default) and 3921 (Cancel).
OSStatus TermPepDialogInitDocument(_DocInfo* doc, const void* data);
OSStatus TermPepDialogWindowSetup(_DocInfo* doc, WindowRef window);
OSStatus TermPepDialogWindowClosed(_DocInfo* doc, WindowRef window);
// Shows the dialog and runs it modally until OK or Cancel.
OSStatus OpenTerminatePeptideDialog();
