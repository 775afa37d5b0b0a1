// Non-bonded pair classes, charge groups and the preconditioner's atom set.
// sortNonBonded sorts every non-bonded pair (not in shortPairs) into
// touching (d < TOUCH r*), near (d < NEAR), mid (d < FAR) or far (counted
// only), on squared distances, strictly. getMatoms chooses the pairs of the
// sparse Hessian (pcgPairs) by the level Mtype and allocates the map.
#pragma once

#include <cstdint>

struct MerckPars;
struct MmMolecule;
struct MmChargeGroups;
struct PairList;

// Copies the molecule's ranges, sets the charge switch, sorts the pairs and
// (Verlet-list path) makes the Verlet list.
void reset_nb_ranges(const double* x, MmMolecule* mol, MerckPars* pars);
// Sorts the pairs into classes once (nbSorted); pair mode only.
void sortNonBonded(MerckPars* pars, const double* x);

// Groups the atoms into charge groups (see orderAtoms4Groups) and stores
// them in mol->groups. 0 when the atoms are already in group order, -1 when
// not (the groups are stored all the same), 12 out of memory.
int sortIntoChargeGroups(MmMolecule* mol, int n);
// A charge group is a heavy atom with its terminal neighbours (and those
// neighbours whose other neighbours are all of atomic number 0). Outputs
// are arrays of n ints; positions are the new atom order. Returns 0.
int orderAtoms4Groups(const int32_t* bondTable, int n, const int32_t* atomicNumbers, int32_t* newOrder,
                      int32_t* position, int* fragmentCount, int32_t* fragmentFirst, int32_t* fragmentLast,
                      int* groupCount, int32_t* groupFirst, int32_t* groupLast, int32_t* fragmentOfGroup,
                      int32_t* groupOfPosition);
void freeChargeGroups(MmChargeGroups* groups);

// Chooses pcgPairs by Mtype and allocates the map arrays. 0, 12 (message)
// or the failure code of the map layout.
int getMatoms(MerckPars* pars);
// Releases the map arrays getMatoms made (null allowed).
void freePatMstuff(MerckPars* pars);
// The near/touching block store of the cut-off grid, once. 0 or 12.
int initOffDiagGridVars(MerckPars* pars);
void freeOffDiagGridVars(MerckPars* pars);
// Debugging print of a pair list.
int dumpPairList(const char* label, const PairList* list);
