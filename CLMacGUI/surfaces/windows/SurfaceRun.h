// Graphics-engine runs for the surface requests a person adds: ov_graphics
// started on the molecule's directory with its pending requests, and at its
// end the request statuses read back and the new surfaces shown.
#pragma once

#include <string>
#include <vector>

struct _Molecule;
struct _IsoEntity;

// Writes the molecule's request list ("info") into its directory and starts
// ov_graphics there. 0; -50 when the molecule has no directory to compute
// in, or the status of writing the list or starting the engine (said in an
// alert).
int StartSurfaceGraphics(_Molecule* molecule);
// Reads the rewritten request list of the molecule's directory: each
// record takes the status the engine gave its request, a mesh computed here
// the status of its volumes; entities follow their records. 0, or the
// status of reading the list.
int ReadSurfaceRequestStatuses(_Molecule* molecule, const std::string& folder);
// Shows those of the entities (of the molecule) that became displayable,
// and refreshes the surface palette.
void ShowCompletedSurfaces(_Molecule* molecule, const std::vector<_IsoEntity*>& entities);
// The request list text of the molecule (what StartSurfaceGraphics writes):
// records without a request file name get the next free "gr_request.<n>".
std::string SurfaceRequestListText(_Molecule* molecule);
