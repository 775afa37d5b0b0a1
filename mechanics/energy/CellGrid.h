// The multipole grid route of the non-bonded energy (FARMPM without an
// electrostatic cut-off): the 1-4 pairs, pairs15x and the groups of
// neighbouring cells directly; every other leaf cell by a walk of the sort
// grid's oct-tree from each leaf. Nodes that are close by the acceptance
// test (distance of centres less both radii below GRID_ALPHA times the
// node's radius) are descended into, and close leaves summed directly
// (mid cells); well-separated nodes are summed directly at FARMPM=1,
// skipped at FARMPM=2, and taken through multipole-to-local translations
// at FARMPM=3 and 4. At those levels a node is also near when the extents
// of its atoms and the leaf's fill half the distance of their expansion
// centres or bring atoms within the van der Waals cut-off, so that order 7
// converges and no 6-12 pair is lost. Each leaf sums its far cells from its own side (half
// energies, forces on its own atoms), as its local expansion does, so every
// cell pair counts once whichever way each side sees it; a mid pair that
// both sides take as mid is summed once in full, any other from its side.
// Components 5, 6 (1-4), 9, 10 (pairs15x and neighbours), 11, 12 (mid),
// 13, 14 (far); slots 1, 3, 4, 5. No second derivatives.
#pragma once

#include <cstdint>
#include <vector>

struct MerckPars;
struct SortGrid;

// Returns 0; 1 after a message for FARMPM=5 or a periodic box.
int calcEGnbGrid(int n, int track, int wantGradient, int wantHessian, const double* x, double* hessBlocks,
                 int evalWord, int classes, MerckPars* pars);
// Appends the heads of the non-empty leaf cells below node (at level) to
// heads.
void allLeafs(int level, int leafLevel, int node, const SortGrid* grid, std::vector<int32_t>* heads);
// Diagnostic: the near count and the corner distances for an edge and alpha.
void testNearAlpha(double a, double alpha);
