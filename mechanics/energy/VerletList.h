// Verlet neighbour lists of the explicit-list non-bonded terms, in
// compressed rows: row r's partners are partners[start[r] .. start[r+1]-1],
// each larger than r (group rows also list the group itself), ascending.
// A pair is listed when its distance is at most the cut-off; in a periodic
// box the difference is folded to the nearest image along every axis that
// is not open.
//
// The "Into" builders fill arrays the caller provides: the start array
// needs rows + 1 entries. They return 0, or 12 after a message when an
// array is too short (the arrays then hold no usable list).
#pragma once

#include <cstdint>

struct MerckPars;
struct MmMolecule;

// Margin added to the vdW cut-off when the molecule's skin is 0.
constexpr double kDefaultVerletSkin = 2.0;

// Atom rows: partners v > j within the cut-off, pairs of pars->shortPairs
// left out.
int verletAtomsInto(const MerckPars* pars, const double* x, double cutoff, int32_t* start, int64_t startLength,
                    int32_t* partners, int64_t partnerLength);
// Unit rows over given centres: partners t >= j within the cut-off, no
// exclusions.
int verletCentresInto(const MerckPars* pars, const double* centres, int units, double cutoff, int32_t* start,
                      int64_t startLength, int32_t* partners, int64_t partnerLength);
// Atom rows of whole fragments: for atom k, every atom > k of a fragment
// that has an atom > k, not a short pair of k, within the cut-off.
int verletlist1_new(const MerckPars* pars, const double* x, double cutoff, int32_t* start, int64_t startLength,
                    int32_t* partners, int64_t partnerLength);

// The builders of a run: cut-off nbRanges[5] plus the skin, lists made to
// measure in the molecule's explicitNb.verletStart / verletList, and x
// copied as the reference of the refresh test. verletlist1 lists atoms,
// verletlist the charge groups (from their weighted centres at x, which the
// group terms walk). Return 0, or 12 after a message when memory runs out
// (the old list is then kept).
int verletlist1(MmMolecule* mol, MerckPars* pars, const double* x);
int verletlist(MmMolecule* mol, MerckPars* pars, const double* x);
