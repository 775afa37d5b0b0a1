// The cut-off grid route of the non-bonded energy (FARMPM with FARELECT):
// charge groups in the cells of pars->sortGrid (edge GRID_STEP) and five
// levels, each with its own components and gradient slot:
//   0  pairs14 (1-4 scaled) and pairs15x          eComp 5, 6   slot 1
//   1  touching group pairs (cutGridPairs)         eComp 7, 8   slot 2
//   2  other group pairs of neighbouring cells     eComp 9, 10  slot 3
//   3  near relative cells                          eComp 11, 12 slot 4
//   4  mid and far relative cells, charges only     eComp 13     slot 5
// Levels 1 and 2 exist at FARMPM=1 only. Group pairs of one fragment that
// share a 1-2, 1-3 or 1-4 pair (pars->ignoredGroupPairs) and the pairs
// inside a group are left to level 0 through pairs15x.
#pragma once

struct MerckPars;

// The grid set-up of the pair classes: multipole tables, group exclusions,
// pairs15x, the sort grid over the groups and the touching pairs. 0, or 12
// after a message (no groups, no memory).
int setupCutGrid(MerckPars* pars, const double* x);

// Bits of the evaluation word read by the cut-off grid: save level L
// (kEvalGridSaveLevel1 << (L - 1), L = 1 .. 4), and take the levels not
// evaluated from their saved models.
constexpr int kEvalGridExtrapolate = 0x20000;
constexpr int kEvalGridSaveLevel1 = 0x100000;

// Evaluates levels 0 .. levels-1 (5: all). Returns 0; 1 after a message when
// the FARMPM level cannot be used with cut-offs (3, 4 and 5); 12 after a
// message when the relative cells cannot be held, the periodic box is too
// small for them or the level store cannot be made.
//
// Second derivatives (wantHessian with Mtype above 1): levels 0 and 1 into
// the packed Hessian (the 1-4 and touching pairs are in its map), the
// diagonal blocks of pairs15x and of levels 2 to 4 into slice L of farDiag
// (6n + 9 doubles per slice).
//
// Level store: a saved level keeps its coordinates (slice L of
// farCoordsSaved), gradient (farGradSaved), per-atom electrostatic and van
// der Waals energies (atomEnergies, 2n per slice) and diagonal blocks
// (farDiag). Extrapolated, it gives its saved energies in its components,
// g = g_saved + H_diag d per atom in its gradient slot, the model
// correction d . g_saved + d . (g - g_saved) / 2 in component 24 + L, and in
// approxStats[L - 1] the largest and RMS gradient change and displacement
// (element 8 marks a saved model). A level asked to extrapolate without a
// saved model is evaluated directly; a direct Hessian evaluation of a level
// replaces its diagonal blocks and so drops its model.
int calcEGnbGridCut(int n, int track, int wantGradient, int wantHessian, const double* x, double* hessBlocks,
                    int evalWord, int levels, MerckPars* pars);
// Sorts the groups into cells again; returns the number that changed cell.
int resortCutGrid2(MerckPars* pars, const double* x);
// Rebuilds the touching group pairs (an atom pair closer than TOUCH R*),
// and touchPairs from them when rebuild is set; *touchChanged (may be
// null) gets 1 when the touching pairs changed. Returns their count.
int resortGrid2TouchNear(MerckPars* pars, const double* x, int rebuild, int* touchChanged);
