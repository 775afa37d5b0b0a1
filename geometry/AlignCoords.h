// Anchored alignment of a molecule's centres onto a pharmacophore's: both
// sets are put into the frame of three anchor points and fitted there;
// depending on the mode further anchor triples are tried and the best fit
// is kept. Called by the pharmacophore matcher for every assignment.
#pragma once

#include <atomic>

// Alignment modes.
//   <= 0  no fit: the matrix only carries the two orientations
//   1     plain least squares, anchors (0, 1, 2)
//   2     soft score, anchors (0, 1, 2)
//   3     soft score, then the search over anchor triples
//   4     as 3 with the must-fit rules, without re-anchoring
//   5     as 3 with anchors from the leading must-fit points and a must-fit
//         check at the end

// Superposes mov (n xyz) onto ref (n xyz) pair by pair.
//   mustFitCount, mustFit: must-fit count and flags (1 = must fit; handed
//     to the fit only when the count exceeds 2)
//   orientRef: non-zero orients a copy of ref in refWork (n xyz)
//   mov is saved in movSave (n xyz) and used as work space
//   status (n): flags of the last evaluation (0 within tolerance)
//   bestScore, otherScore, within: may be null; otherScore is the best
//     transform evaluated in the other score form
//   matrix[16]: column-major transform taking the given moving points onto
//     the given reference points
// Returns 0; -1 when the must-fit rule of mode 4 or 5 fails (outputs still
// written); 3 when the pattern store cannot be allocated (outputs not
// written).
int alignCoordsC(int n, int mode, int mustFitCount, int orientRef, const double* ref, double* mov,
                 const double* radius, const double* weight, const int* mustFit, double* movSave, double* refWork,
                 char* status, double* bestScore, double* otherScore, double* matrix, int* within, int verbosity);

struct SuperposeResult;
// Trace line of one anchored fit.
void printResults(int i, int j, int k, int n, const char* status, const SuperposeResult* result);

// Calls of alignCoordsC in this process (shown in the trace).
extern std::atomic<int> gAlignCoordsCalls;

// Test hook: when set, the pattern store allocation fails.
extern bool gAlignCoordsFailAllocation;
