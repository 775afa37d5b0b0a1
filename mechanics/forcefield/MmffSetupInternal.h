// Helpers shared by the MMFF94 set-up stages (MmffBonds, MmffAngles,
// MmffTorsions). Internal to the set-up.
#pragma once

#include "geometry/ElementSymbols.h"
#include "mechanics/forcefield/MerckPars.h"
#include "mechanics/forcefield/MmffTypeProps.h"

#include <cstdint>
#include <vector>

// The row of a type in the caller's aProps table (row of type t at t + 1);
// a zero row outside -1..300.
const MerckTypeProps& setupProps(const MerckTypeProps* aProps, int type);

// An atom's bonded partners (0-based) with the bond kinds, in BondTable
// order (every entry of the chain, zero-order and special links included).
struct MmffNeighbour {
    int32_t atom;
    int32_t kind;
};
std::vector<std::vector<MmffNeighbour>> mmffNeighbours(const MerckPars* pars);

// The label of an atom for printouts (at most 39 characters).
struct SetupLabel {
    char text[40];
};
SetupLabel setupLabel(const MerckPars* pars, int atom);

// Transition row of an atomic number (the periodic row is in
// geometry/ElementSymbols.h).
int transitionRow(int z);
// Electronegativity by atomic number (0 outside 0..109).
double mmffElectronegativity(int z);

// Whether the atom's ring table (kRingSlotsPerAtom per atom) lists the ring.
bool atomInRing(const int32_t* atomRings, int atom, int ring);

// Cosine-series angle constants (C0, C1, C2, C3 = 0) whose minimum lies at
// theta0 (radians); an angle near 0 or 180 degrees takes 1 - cos(2 theta).
void cosineSeriesMinimum(double theta0, double k, CosineAngleParams* p);

// The solvation model of a job: the method bits of its second flag word, or
// the post-run solvent method when those are 0.
int solventModelOf(const MerckPars* pars);

// Job print level of the first flag word.
inline int flagPrintLevel(const uint32_t* flags) { return flags != nullptr ? static_cast<int>(*flags & 7u) : 0; }
