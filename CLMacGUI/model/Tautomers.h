// Tautomers: structures made by moving hydrogens from donor atoms (N, P, O,
// S bearing a hydrogen) to acceptor atoms (doubly bonded N, P, O, S) along
// chains of alternating double and single bonds. The mode 'Taut' calls
// IsTautomer on entry; 'Tfwd' and 'Tbak' step through the tautomers, each
// made from the structure the mode was entered with. The first step of a
// visit is one undoable edit ("Undo Tautomer").
//
// A tautomer is a pair (donor subset i, acceptor subset j) of equal size k:
// the m-th chosen donor gives its hydrogen to the m-th chosen acceptor.
// Pairs are tried in the order of i, then j. One step tries at most
// kTautomerStepBudget pairs (or one second); when that is spent the shown
// structure stays, the step beeps, and the next step goes on from there.
#pragma once

#include <cstdint>

struct _Molecule;

constexpr int kTautomerMaxAtoms = 100;
constexpr int kTautomerStepBudget = 2000;

// 1 when the molecule has tautomers, else 0; sets up the tautomer state.
int IsTautomer(_Molecule* m);
// Whether the molecule has tautomers, asked of a copy of its structure: the
// molecule, its bonds' marks and its tautomer state stay as they are, so the
// Tautomers command can be offered before the mode has ever been entered.
bool MoleculeHasTautomers(_Molecule* m);
// Whether the next and previous steps act: the tautomer state is set up
// (IsTautomer) with donors and acceptors to move hydrogens between.
bool TautomerCanStep(const _Molecule* m);
// Show the next or previous tautomer; nothing without donors or acceptors.
void TautomerNext(_Molecule* m);
void TautomerPrev(_Molecule* m);

// Subsets of n <= 32 sites with k members, for the stepping order; kNoSubset
// when there is none.
constexpr uint64_t kNoSubset = ~uint64_t(0);
// The smallest subset >= x with k members.
uint64_t TautSubsetAtLeast(uint64_t x, int k, int n);
// The largest subset <= x with k members.
uint64_t TautSubsetAtMost(uint64_t x, int k, int n);
