// Which small rings a set of atoms shares, from the per-atom ring table of
// buildRingDS (kRingSlotsPerAtom ring indices per atom, -1 empty).
#pragma once

#include <cstdint>

struct Ring;

// Sets the four outputs to -1, then reports rings by size (3, 4, 5, 6; the
// last found of each size) and returns the number of matches. With b
// negative: every ring of a. Otherwise nothing unless a and b both lie in
// rings; then each ring of a of size below 9 that b also has, that c has
// when c lies in rings and that d has when d lies in rings (a 3-ring as
// soon as a, b and c share it); when no 3-ring was found, a 3-ring that b,
// c and d share. Atoms 0-based; -1 = not given.
int isring456(const int32_t* atomRings, const Ring* rings, int a, int b, int c, int d, int* ring3, int* ring4,
              int* ring5, int* ring6);

// Rings of size 3 to 5 that the torsion i-j-k-l lies in: a 3-ring holding
// i, j, k or j, k, l; a 4- or 5-ring holding all four atoms. (A ring of the
// first two atoms alone says nothing about the torsion; an atom outside
// every ring is outside the ring.) The 1-4 pairs of the MMFF94 and AMBER
// fields leave out the torsions that lie in such a ring.
void torsionRings(const int32_t* atomRings, const Ring* rings, int i, int j, int k, int l, bool* in3, bool* in4,
                  bool* in5);
