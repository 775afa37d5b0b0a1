// The builder's fragment tables, their linking, and the z-axis alignment.
#include "CLMacGUI/builder/FragmentTables.h"

#include <cmath>
#include <cstring>

#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/VectorMath.h"

// The fused aromatic templates (naphthyl, anthracenyl, phenanthrenyl).
#include "CLMacGUI/builder/RingTemplates.inc"

// Atoms: {element, geometry, x, y, z}; element 0 with geometry 1 is a free
// valence. Links: {first, second, order}. The irregular values of some
// Sybyl entries (the short "S.O", the non-valence outer atoms of "K", "Ca",
// "Li", "Al", "N.am", "S.O", "S.O2") are kept as they are.

// ================================================================== hybrid

static FragmentAtom hybridCoords[] = {
    // 1 terminal
    {0, 1, 0.0f, 0.0f, 0.0f}, {0, 1, 0.0f, 0.0f, 1.0f},
    // 2 bent, 109.47°
    {0, 1, 0.0f, 0.0f, 0.0f}, {0, 4, 0.0f, 0.0f, 1.0f}, {0, 1, 0.9428f, 0.0f, 1.3333f},
    // 3 linear
    {0, 1, 0.0f, 0.0f, 0.0f}, {0, 2, 0.0f, 0.0f, 1.0f}, {0, 1, 0.0f, 0.0f, 2.0f},
    // 4 pyramidal
    {0, 1, 0.0f, 0.0f, 0.0f}, {0, 4, 0.0f, 0.0f, 1.0f}, {0, 1, -0.4714f, -0.8165f, 1.3333f}, {0, 1, -0.4714f, 0.8165f, 1.3333f},
    // 5 trigonal planar
    {0, 1, 0.0f, 0.0f, 0.0f}, {0, 3, 0.0f, 0.0f, 1.0f}, {0, 1, 0.866f, 0.0f, 1.5f}, {0, 1, -0.866f, 0.0f, 1.5f},
    // 6 tetrahedral
    {0, 1, 0.0f, 0.0f, 0.0f}, {0, 4, 0.0f, 0.0f, 1.0f}, {0, 1, 0.9428f, 0.0f, 1.3333f}, {0, 1, -0.4714f, -0.8165f, 1.3333f}, {0, 1, -0.4714f, 0.8165f, 1.3333f},
    // 7 square planar
    {0, 1, 0.0f, 0.0f, 0.0f}, {0, 6, 0.0f, 0.0f, 1.0f}, {0, 1, 0.0f, 0.0f, 2.0f}, {0, 1, -1.0f, 0.0f, 1.0f}, {0, 1, 1.0f, 0.0f, 1.0f},
    // 8 square pyramid, axial attachment
    {0, 1, 0.0f, 0.0f, 0.0f}, {0, 6, 0.0f, 0.0f, 1.0f}, {0, 1, -1.0f, 0.0f, 1.0f}, {0, 1, 1.0f, 0.0f, 1.0f}, {0, 1, 0.0f, 1.0f, 1.0f}, {0, 1, 0.0f, -1.0f, 1.0f},
    // 9 square pyramid, basal attachment
    {0, 1, 0.0f, 0.0f, 0.0f}, {0, 6, 0.0f, 0.0f, 1.0f}, {0, 1, -1.0f, 0.0f, 1.0f}, {0, 1, 1.0f, 0.0f, 1.0f}, {0, 1, 0.0f, 1.0f, 1.0f}, {0, 1, 0.0f, -1.0f, 1.0f},
    // 10 trigonal bipyramid, equatorial attachment
    {0, 1, 0.0f, 0.0f, 0.0f}, {0, 5, 0.0f, 0.0f, 1.0f}, {0, 1, 0.866f, 0.0f, 1.5f}, {0, 1, -0.866f, 0.0f, 1.5f}, {0, 1, 0.0f, 1.0f, 1.0f}, {0, 1, 0.0f, -1.0f, 1.0f},
    // 11 trigonal bipyramid, axial attachment
    {0, 1, 0.0f, 0.0f, 0.0f}, {0, 5, 0.0f, 0.0f, 1.0f}, {0, 1, 0.866f, 0.0f, 1.5f}, {0, 1, -0.866f, 0.0f, 1.5f}, {0, 1, 0.0f, 1.0f, 1.0f}, {0, 1, 0.0f, -1.0f, 1.0f},
    // 12 octahedral
    {0, 1, 0.0f, 0.0f, 0.0f}, {0, 6, 0.0f, 0.0f, 1.0f}, {0, 1, 0.0f, 0.0f, 2.0f}, {0, 1, -1.0f, 0.0f, 1.0f}, {0, 1, 1.0f, 0.0f, 1.0f}, {0, 1, 0.0f, 1.0f, 1.0f}, {0, 1, 0.0f, -1.0f, 1.0f},
};

// Atom indices are relative to the entry's own first atom, not to the whole table, because
// linkTable gives each entry its own atoms pointer. In entry 3, {1, 2, 1} joins its second and
// third atoms, which are elements 6 and 7 of hybridCoords. The entries must follow the order of
// hybridInfo without gaps, and each must hold exactly as many links as are counted there.
static const FragmentLink hybridLinks[] = {
    // 1
    {0, 1, 1},
    // 2
    {0, 1, 1}, {1, 2, 1},
    // 3
    {0, 1, 1}, {1, 2, 1},
    // 4
    {0, 1, 1}, {1, 2, 1}, {1, 3, 1},
    // 5
    {0, 1, 1}, {1, 2, 1}, {1, 3, 1},
    // 6
    {0, 1, 1}, {1, 2, 1}, {1, 3, 1}, {1, 4, 1},
    // 7
    {0, 1, 1}, {1, 2, 1}, {1, 3, 1}, {1, 4, 1},
    // 8
    {0, 1, 1}, {1, 2, 1}, {1, 3, 1}, {1, 4, 1}, {1, 5, 1},
    // 9
    {0, 1, 1}, {1, 2, 1}, {1, 3, 1}, {1, 4, 1}, {1, 5, 1},
    // 10
    {0, 1, 1}, {1, 2, 1}, {1, 3, 1}, {1, 4, 1}, {1, 5, 1},
    // 11
    {0, 1, 1}, {1, 2, 1}, {1, 3, 1}, {1, 4, 1}, {1, 5, 1},
    // 12
    {0, 1, 1}, {1, 2, 1}, {1, 3, 1}, {1, 4, 1}, {1, 5, 1}, {1, 6, 1},
};

// The first two numbers are the atom and link counts, from which linkTable works out where each
// entry starts. The third is the index of a free valence and the fourth the atom that valence is
// linked to. Entries 8 and 9 have identical coordinates and links and differ only there: valence 0
// stands on the axis of the pyramid, valence 2 in its base. Entries 10 and 11 differ in the same
// way, with valence 4 axial. The pointers stay null until setFragments runs.
FragmentInfo hybridInfo[13] = {
    {0, 0, 0, 0, nullptr, nullptr},  // 0 nothing chosen
    {2, 1, 0, 1, nullptr, nullptr},  // 1 terminal
    {3, 2, 0, 1, nullptr, nullptr},  // 2 bent, 109.47°
    {3, 2, 0, 1, nullptr, nullptr},  // 3 linear
    {4, 3, 0, 1, nullptr, nullptr},  // 4 pyramidal
    {4, 3, 0, 1, nullptr, nullptr},  // 5 trigonal planar
    {5, 4, 0, 1, nullptr, nullptr},  // 6 tetrahedral
    {5, 4, 0, 1, nullptr, nullptr},  // 7 square planar
    {6, 5, 0, 1, nullptr, nullptr},  // 8 square pyramid, axial attachment
    {6, 5, 2, 1, nullptr, nullptr},  // 9 square pyramid, basal attachment
    {6, 5, 0, 1, nullptr, nullptr},  // 10 trigonal bipyramid, equatorial attachment
    {6, 5, 4, 1, nullptr, nullptr},  // 11 trigonal bipyramid, axial attachment
    {7, 6, 0, 1, nullptr, nullptr},  // 12 octahedral
};

// ================================================================== sybyl

static FragmentAtom sybylCoords[] = {
    // 1 "C.3"
    {0, 1, 0.0f, 0.0f, 0.0f}, {6, 4, 0.0f, 0.0f, 1.09f}, {0, 1, 1.0277f, 0.0f, 1.4533f}, {0, 1, -0.5138f, -0.89f, 1.4533f}, {0, 1, -0.5138f, 0.89f, 1.4533f},
    // 2 "C.2"
    {0, 1, 0.0f, 0.0f, 0.0f}, {6, 3, 0.0f, 0.0f, 1.08f}, {0, 1, 0.9353f, 0.0f, 1.62f}, {0, 1, -0.9353f, 0.0f, 1.62f},
    // 3 "C.ar"
    {0, 1, 0.0f, 0.0f, 0.0f}, {6, 3, 0.0f, 0.0f, 1.084f}, {0, 1, 0.9388f, 0.0f, 1.626f}, {0, 1, -0.9388f, 0.0f, 1.626f},
    // 4 "C.1"
    {0, 1, 0.0f, 0.0f, 0.0f}, {6, 2, 0.0f, 0.0f, 1.056f}, {0, 1, 0.0f, 0.0f, 2.112f},
    // 5 "N.3"
    {0, 1, 0.0f, 0.0f, 0.0f}, {7, 4, 0.0f, 0.0f, 1.02f}, {0, 1, -0.9617f, 0.0f, 1.36f}, {0, 1, 0.4808f, -0.8328f, 1.36f},
    // 6 "N.2"
    {0, 1, 0.0f, 0.0f, 0.0f}, {7, 3, 0.0f, 0.0f, 1.02f}, {0, 1, 0.8833f, 0.0f, 1.53f},
    // 7 "N.1"
    {0, 1, 0.0f, 0.0f, 0.0f}, {7, 2, 0.0f, 0.0f, 1.0f},
    // 8 "O.3"
    {0, 1, 0.0f, 0.0f, 0.0f}, {8, 4, 0.0f, 0.0f, 0.96f}, {0, 1, 0.9273f, 0.0f, 1.2085f},
    // 9 "O.2"
    {0, 1, 0.0f, 0.0f, 0.0f}, {8, 3, 0.0f, 0.0f, 1.0f},
    // 10 "S.3"
    {0, 1, 0.0f, 0.0f, 0.0f}, {16, 4, 0.0f, 0.0f, 1.33f}, {0, 1, 1.3275f, 0.0f, 1.3702f},
    // 11 "N.ar"
    {0, 1, 0.0f, 0.0f, 0.0f}, {7, 3, 0.0f, 0.0f, 1.0f}, {0, 1, 0.866f, 0.0f, 1.5f},
    // 12 "P.3"
    {0, 1, 0.0f, 0.0f, 0.0f}, {15, 4, 0.0f, 0.0f, 1.43f}, {0, 1, -1.3482f, 0.0f, 1.9067f}, {0, 1, 0.6741f, -1.1676f, 1.9067f},
    // 13 "H"
    {0, 1, 0.0f, 0.0f, 0.0f}, {1, 1, 0.0f, 0.0f, 0.741f},
    // 14 "Br"
    {0, 1, 0.0f, 0.0f, 0.0f}, {35, 1, 0.0f, 0.0f, 1.408f},
    // 15 "Cl"
    {0, 1, 0.0f, 0.0f, 0.0f}, {17, 1, 0.0f, 0.0f, 1.274f},
    // 16 "F"
    {0, 1, 0.0f, 0.0f, 0.0f}, {9, 1, 0.0f, 0.0f, 0.978f},
    // 17 "I"
    {0, 1, 0.0f, 0.0f, 0.0f}, {53, 1, 0.0f, 0.0f, 1.608f},
    // 18 "S.2"
    {0, 1, 0.0f, 0.0f, 0.0f}, {16, 3, 0.0f, 0.0f, 1.33f},
    // 19 "N.pl3"
    {0, 1, 0.0f, 0.0f, 0.0f}, {7, 3, 0.0f, 0.0f, 1.02f}, {0, 1, 0.8833f, 0.0f, 1.53f}, {0, 1, -0.8833f, 0.0f, 1.53f},
    // 20 "LP"
    {0, 1, 0.0f, 0.0f, 0.0f}, {0, 1, 0.0f, 0.0f, 1.0f},
    // 21 "Na"
    {0, 1, 0.0f, 0.0f, 0.0f}, {11, 1, 0.0f, 0.0f, 1.887f},
    // 22 "K"
    {0, 0, 0.0f, 0.0f, 0.0f}, {19, 1, 0.0f, 0.0f, 2.244f},
    // 23 "Ca"
    {0, 0, 0.0f, 0.0f, 0.0f}, {20, 2, 0.0f, 0.0f, 2.002f}, {0, 0, 0.0f, 0.0f, 4.004f},
    // 24 "Li"
    {0, 0, 0.0f, 0.0f, 0.0f}, {3, 1, 0.0f, 0.0f, 1.595f},
    // 25 "Al"
    {0, 0, 0.0f, 0.0f, 0.0f}, {13, 4, 0.0f, 0.0f, 1.64f}, {0, 0, 1.4203f, 0.0f, 2.46f}, {0, 0, -1.4203f, 0.0f, 2.46f},
    // 26 "Du"
    {0, 1, 0.0f, 0.0f, 0.0f}, {0, 1, 0.0f, 0.0f, 1.0f},
    // 27 "Si"
    {0, 1, 0.0f, 0.0f, 0.0f}, {14, 4, 0.0f, 0.0f, 1.48f}, {0, 1, -1.3954f, 0.0f, 1.9733f}, {0, 1, 0.6977f, -1.2084f, 1.9733f}, {0, 1, 0.6977f, 1.2084f, 1.9733f},
    // 28 "N.am"
    {0, 0, 0.0f, 0.0f, 0.0f}, {7, 3, 0.0f, 0.0f, 1.02f}, {0, 0, 0.8833f, 0.0f, 1.53f}, {0, 0, -0.8833f, 0.0f, 1.53f},
    // 29 "S.O"
    {0, 0, 0.0f, 0.0f, 0.0f}, {16, 4, 0.0f, 0.0f, 0.33f}, {0, 0, 0.3275f, 0.0f, 0.3702f}, {0, 0, -0.3275f, 0.0f, 0.3702f},
    // 30 "S.O2"
    {0, 0, 0.0f, 0.0f, 0.0f}, {16, 4, 0.0f, 0.0f, 1.33f}, {0, 0, -1.2539f, 0.0f, 1.7733f}, {0, 0, 0.627f, -1.0859f, 1.7733f}, {0, 0, 0.627f, 1.0859f, 1.7733f},
    // 31 "N.4"
    {0, 1, 0.0f, 0.0f, 0.0f}, {7, 4, 0.0f, 0.0f, 1.02f}, {0, 1, -0.9617f, 0.0f, 1.36f}, {0, 1, 0.4808f, -0.8328f, 1.36f}, {0, 1, 0.4808f, 0.8328f, 1.36f},
    // 32 (none)
    {0, 1, 0.0f, 0.0f, 0.0f}, {6, 3, 0.0f, 0.0f, 1.02f}, {0, 1, 0.8833f, 0.0f, 1.53f}, {0, 1, -0.8833f, 0.0f, 1.53f},
    // 33 (none)
    {0, 1, 0.0f, 0.0f, 0.0f}, {8, 3, 0.0f, 0.0f, 1.02f}, {0, 1, 0.8833f, 0.0f, 1.53f}, {0, 1, -0.8833f, 0.0f, 1.53f},
};

// The order on an entry's first link belongs to free valence 0 itself: 1 for "C.3", 2 for "O.2", 3
// for "N.1" and 5 for "N.ar". Order 5 is the aromatic bond, the one used all round the phenyl ring
// in ringLinks. "C.2" has its double bond on valence 2, so its valence 0 is single.
static const FragmentLink sybylLinks[] = {
    // 1
    {0, 1, 1}, {1, 2, 1}, {1, 3, 1}, {1, 4, 1},
    // 2
    {0, 1, 1}, {1, 2, 2}, {1, 3, 1},
    // 3
    {0, 1, 1}, {1, 2, 5}, {1, 3, 5},
    // 4
    {0, 1, 1}, {1, 2, 3},
    // 5
    {0, 1, 1}, {1, 2, 1}, {1, 3, 1},
    // 6
    {0, 1, 1}, {1, 2, 2},
    // 7
    {0, 1, 3},
    // 8
    {0, 1, 1}, {1, 2, 1},
    // 9
    {0, 1, 2},
    // 10
    {0, 1, 1}, {1, 2, 1},
    // 11
    {0, 1, 5}, {1, 2, 5},
    // 12
    {0, 1, 1}, {1, 2, 1}, {1, 3, 1},
    // 13
    {0, 1, 1},
    // 14
    {0, 1, 1},
    // 15
    {0, 1, 1},
    // 16
    {0, 1, 1},
    // 17
    {0, 1, 1},
    // 18
    {0, 1, 2},
    // 19
    {0, 1, 1}, {1, 2, 1}, {1, 3, 1},
    // 20
    {0, 1, 1},
    // 21
    {0, 1, 1},
    // 22
    {0, 1, 1},
    // 23
    {0, 1, 1}, {1, 2, 1},
    // 24
    {0, 1, 1},
    // 25
    {0, 1, 1}, {1, 2, 1}, {1, 3, 1},
    // 26
    {0, 1, 1},
    // 27
    {0, 1, 1}, {1, 2, 1}, {1, 3, 1}, {1, 4, 1},
    // 28
    {0, 1, 1}, {1, 2, 1}, {1, 3, 1},
    // 29
    {0, 1, 1}, {1, 2, 1}, {1, 3, 1},
    // 30
    {0, 1, 1}, {1, 2, 1}, {1, 3, 1}, {1, 4, 1},
    // 31
    {0, 1, 1}, {1, 2, 1}, {1, 3, 1}, {1, 4, 1},
    // 32
    {0, 1, 1}, {1, 2, 1}, {1, 3, 1},
    // 33
    {0, 1, 1}, {1, 2, 1}, {1, 3, 1},
};

// No entry contains a ring, so each has one link fewer than atoms, which is a quick check after an
// edit. New rows in sybylCoords or sybylLinks need the matching count raised here. If a count is
// off by one, every later entry starts at the wrong row, because starts are sums of the counts
// before them: "C.2" begins at atom 5 and link 4 only because "C.3" has 5 and 4.
FragmentInfo sybylInfo[34] = {
    {0, 0, 0, 0, nullptr, nullptr},  // 0 nothing chosen
    {5, 4, 0, 1, nullptr, nullptr},  // 1 "C.3"
    {4, 3, 0, 1, nullptr, nullptr},  // 2 "C.2"
    {4, 3, 0, 1, nullptr, nullptr},  // 3 "C.ar"
    {3, 2, 0, 1, nullptr, nullptr},  // 4 "C.1"
    {4, 3, 0, 1, nullptr, nullptr},  // 5 "N.3"
    {3, 2, 0, 1, nullptr, nullptr},  // 6 "N.2"
    {2, 1, 0, 1, nullptr, nullptr},  // 7 "N.1"
    {3, 2, 0, 1, nullptr, nullptr},  // 8 "O.3"
    {2, 1, 0, 1, nullptr, nullptr},  // 9 "O.2"
    {3, 2, 0, 1, nullptr, nullptr},  // 10 "S.3"
    {3, 2, 0, 1, nullptr, nullptr},  // 11 "N.ar"
    {4, 3, 0, 1, nullptr, nullptr},  // 12 "P.3"
    {2, 1, 0, 1, nullptr, nullptr},  // 13 "H"
    {2, 1, 0, 1, nullptr, nullptr},  // 14 "Br"
    {2, 1, 0, 1, nullptr, nullptr},  // 15 "Cl"
    {2, 1, 0, 1, nullptr, nullptr},  // 16 "F"
    {2, 1, 0, 1, nullptr, nullptr},  // 17 "I"
    {2, 1, 0, 1, nullptr, nullptr},  // 18 "S.2"
    {4, 3, 0, 1, nullptr, nullptr},  // 19 "N.pl3"
    {2, 1, 0, 1, nullptr, nullptr},  // 20 "LP"
    {2, 1, 0, 1, nullptr, nullptr},  // 21 "Na"
    {2, 1, 0, 1, nullptr, nullptr},  // 22 "K"
    {3, 2, 0, 1, nullptr, nullptr},  // 23 "Ca"
    {2, 1, 0, 1, nullptr, nullptr},  // 24 "Li"
    {4, 3, 0, 1, nullptr, nullptr},  // 25 "Al"
    {2, 1, 0, 1, nullptr, nullptr},  // 26 "Du"
    {5, 4, 0, 1, nullptr, nullptr},  // 27 "Si"
    {4, 3, 0, 1, nullptr, nullptr},  // 28 "N.am"
    {4, 3, 0, 1, nullptr, nullptr},  // 29 "S.O"
    {5, 4, 0, 1, nullptr, nullptr},  // 30 "S.O2"
    {5, 4, 0, 1, nullptr, nullptr},  // 31 "N.4"
    {4, 3, 0, 1, nullptr, nullptr},  // 32 (none)
    {4, 3, 0, 1, nullptr, nullptr},  // 33 (none)
};

// ================================================================== group

static FragmentAtom groupCoords[] = {
    // 1 C≡C
    {0, 1, 0.0f, 0.0f, 0.0f}, {6, 2, 0.0f, 0.0f, 1.056f}, {6, 2, 0.0f, 0.0f, 2.26f}, {0, 1, 0.0f, 0.0f, 3.316f},
    // 2 allene C=C=C
    {0, 1, 0.0f, 0.0f, 0.0f}, {6, 3, 0.0f, 0.0f, 1.08f}, {6, 2, 1.1579f, 0.0f, 1.7485f}, {0, 1, -0.9353f, 0.0f, 1.62f}, {6, 3, 2.3158f, 0.0f, 2.417f}, {0, 1, 2.7834f, 0.9353f, 2.687f}, {0, 1, 2.7834f, -0.9353f, 2.687f},
    // 3 amide, attached at C
    {0, 1, 0.0f, 0.0f, 0.0f}, {6, 3, 0.0f, 0.0f, 1.09f}, {8, 3, 1.0652f, 0.0f, 1.705f}, {7, 3, -1.2557f, 0.0f, 1.815f}, {0, 1, -1.2557f, 0.0f, 2.835f}, {0, 1, -2.1391f, 0.0f, 1.305f},
    // 4 amide, attached at N
    {0, 1, 0.0f, 0.0f, 0.0f}, {6, 3, 0.0f, 0.0f, 1.09f}, {8, 3, 1.0652f, 0.0f, 1.705f}, {7, 3, -1.2557f, 0.0f, 1.815f}, {0, 1, -1.2557f, 0.0f, 2.835f}, {0, 1, -2.1391f, 0.0f, 1.305f},
    // 5 amide, attached at N (second valence)
    {0, 1, 0.0f, 0.0f, 0.0f}, {6, 3, 0.0f, 0.0f, 1.09f}, {8, 3, 1.0652f, 0.0f, 1.705f}, {7, 3, -1.2557f, 0.0f, 1.815f}, {0, 1, -1.2557f, 0.0f, 2.835f}, {0, 1, -2.1391f, 0.0f, 1.305f},
    // 6 carbonyl C=O
    {0, 1, 0.0f, 0.0f, 0.0f}, {6, 3, 0.0f, 0.0f, 1.09f}, {8, 3, 1.0652f, 0.0f, 1.705f}, {0, 1, -0.944f, 0.0f, 1.635f},
    // 7 nitrile C≡N
    {0, 1, 0.0f, 0.0f, 0.0f}, {6, 2, 0.0f, 0.0f, 1.056f}, {7, 2, 0.0f, 0.0f, 2.214f},
    // 8 carboxyl, attached at C
    {0, 1, 0.0f, 0.0f, 0.0f}, {6, 3, 0.0f, 0.0f, 1.09f}, {8, 3, 1.0652f, 0.0f, 1.705f}, {8, 4, -1.1553f, 0.0f, 1.757f}, {0, 1, -1.1553f, 0.0f, 2.717f},
    // 9 carboxyl, attached at O
    {0, 1, 0.0f, 0.0f, 0.0f}, {6, 3, 0.0f, 0.0f, 1.09f}, {8, 3, 1.0652f, 0.0f, 1.705f}, {8, 4, -1.1553f, 0.0f, 1.757f}, {0, 1, -1.1553f, 0.0f, 2.717f},
    // 10 nitro
    {0, 1, 0.0f, 0.0f, 0.0f}, {7, 3, 0.0f, 0.0f, 1.02f}, {8, 3, 1.0479f, 0.0f, 1.625f}, {8, 3, -1.0479f, 0.0f, 1.625f},
    // 11 nitroso
    {0, 1, 0.0f, 0.0f, 0.0f}, {7, 3, 0.0f, 0.0f, 1.02f}, {8, 3, 1.0566f, 0.0f, 1.63f},
    // 12 phosphoryl P=O
    {0, 1, 0.0f, 0.0f, 0.0f}, {15, 4, 0.0f, 0.0f, 1.4367f}, {8, 3, 0.6571f, 1.2606f, 2.0096f}, {0, 1, -1.3689f, -0.1319f, 1.8529f}, {0, 1, 0.6787f, -1.196f, 1.8527f},
    // 13 sulfonyl SO2
    {0, 1, 0.0f, 0.0f, 0.0f}, {16, 4, 0.0f, 0.0f, 1.33f}, {8, 3, 1.3671f, 0.0f, 1.8133f}, {8, 3, -0.6835f, 1.1839f, 1.8133f}, {0, 1, -0.627f, -1.0859f, 1.7733f},
    // 14 sulfinyl S=O
    {0, 1, 0.0f, 0.0f, 0.0f}, {16, 4, 0.0f, 0.0f, 1.33f}, {8, 3, 1.3671f, 0.0f, 1.8133f}, {0, 1, -0.627f, 1.0859f, 1.7733f},
    // 15 vinyl C=C
    {0, 1, 0.0f, 0.0f, 0.0f}, {6, 3, 0.0f, 0.0f, 1.08f}, {6, 3, 1.1579f, 0.0f, 1.7485f}, {0, 1, -0.9353f, 0.0f, 1.62f}, {0, 1, 2.0932f, 0.0f, 1.2085f}, {0, 1, 1.1579f, 0.0f, 2.8285f},
};

// The amide is written out three times and the carboxyl twice, since linkTable hands out
// consecutive rows and cannot let two entries share them. A change to one copy has to be made in
// the others as well, here and in groupCoords. The nitro group has order 5 on both of its oxygens,
// which makes them equivalent, while the sulfonyl has two double bonds.
static const FragmentLink groupLinks[] = {
    // 1
    {0, 1, 1}, {1, 2, 3}, {2, 3, 1},
    // 2
    {0, 1, 1}, {1, 2, 2}, {1, 3, 1}, {4, 5, 1}, {2, 4, 2}, {4, 6, 1},
    // 3
    {0, 1, 1}, {1, 2, 2}, {1, 3, 1}, {3, 4, 1}, {3, 5, 1},
    // 4
    {0, 1, 1}, {1, 2, 2}, {1, 3, 1}, {3, 4, 1}, {3, 5, 1},
    // 5
    {0, 1, 1}, {1, 2, 2}, {1, 3, 1}, {3, 4, 1}, {3, 5, 1},
    // 6
    {0, 1, 1}, {1, 2, 2}, {1, 3, 1},
    // 7
    {0, 1, 1}, {1, 2, 3},
    // 8
    {0, 1, 1}, {1, 2, 2}, {1, 3, 1}, {3, 4, 1},
    // 9
    {0, 1, 1}, {1, 2, 2}, {1, 3, 1}, {3, 4, 1},
    // 10
    {0, 1, 1}, {1, 2, 5}, {1, 3, 5},
    // 11
    {0, 1, 1}, {1, 2, 2},
    // 12
    {0, 1, 1}, {1, 2, 2}, {1, 3, 1}, {1, 4, 1},
    // 13
    {0, 1, 1}, {1, 2, 2}, {1, 3, 2}, {1, 4, 1},
    // 14
    {0, 1, 1}, {1, 2, 2}, {1, 3, 1},
    // 15
    {0, 1, 1}, {1, 3, 1}, {1, 2, 2}, {2, 4, 1}, {2, 5, 1},
};

// The attachment numbers choose which end of a group is joined. The amide uses valence 0 on carbon
// atom 1 in entry 3, but valence 4 or 5 on nitrogen atom 3 in entries 4 and 5. Those two valences
// are not interchangeable: valence 4 lies on the same side of the C-N bond as the oxygen, valence
// 5 on the opposite side. The carboxyl likewise goes from carbon atom 1 in entry 8 to oxygen atom
// 3 in entry 9.
FragmentInfo groupInfo[16] = {
    {0, 0, 0, 0, nullptr, nullptr},  // 0 nothing chosen
    {4, 3, 0, 1, nullptr, nullptr},  // 1 C≡C
    {7, 6, 0, 1, nullptr, nullptr},  // 2 allene C=C=C
    {6, 5, 0, 1, nullptr, nullptr},  // 3 amide, attached at C
    {6, 5, 4, 3, nullptr, nullptr},  // 4 amide, attached at N
    {6, 5, 5, 3, nullptr, nullptr},  // 5 amide, attached at N (second valence)
    {4, 3, 0, 1, nullptr, nullptr},  // 6 carbonyl C=O
    {3, 2, 0, 1, nullptr, nullptr},  // 7 nitrile C≡N
    {5, 4, 0, 1, nullptr, nullptr},  // 8 carboxyl, attached at C
    {5, 4, 4, 3, nullptr, nullptr},  // 9 carboxyl, attached at O
    {4, 3, 0, 1, nullptr, nullptr},  // 10 nitro
    {3, 2, 0, 1, nullptr, nullptr},  // 11 nitroso
    {5, 4, 0, 1, nullptr, nullptr},  // 12 phosphoryl P=O
    {5, 4, 0, 1, nullptr, nullptr},  // 13 sulfonyl SO2
    {4, 3, 0, 1, nullptr, nullptr},  // 14 sulfinyl S=O
    {6, 5, 0, 1, nullptr, nullptr},  // 15 vinyl C=C
};

// ================================================================== ring

static FragmentAtom ringCoords[] = {
    // 1 cyclopropyl
    {0, 1, 0.0f, 0.0f, 0.0f}, {6, 4, 0.0f, 0.0f, 1.08f}, {6, 4, -1.3689f, 0.2104f, 1.7954f}, {6, 4, -0.6976f, -1.1965f, 1.7954f}, {0, 1, 0.8761f, 0.418f, 1.5534f}, {0, 1, -2.2394f, 0.3442f, 1.1703f}, {0, 1, -1.3633f, 0.7623f, 2.7238f}, {0, 1, -1.1412f, -1.9573f, 1.1703f}, {0, 1, -0.2652f, -1.5393f, 2.7238f},
    // 2 cyclobutyl
    {0, 1, 0.0f, 0.0f, 0.0f}, {6, 4, 0.0f, 0.0f, 1.08f}, {6, 4, 0.6977f, -1.2157f, 1.7696f}, {6, 4, -1.335f, -0.4272f, 1.7696f}, {6, 4, -0.5183f, -1.3361f, 2.7513f}, {0, 1, -0.905f, -2.3332f, 2.9016f}, {0, 1, -0.3289f, -0.8479f, 3.6959f}, {0, 1, 0.3646f, 0.94f, 1.467f}, {0, 1, -1.9278f, 0.3448f, 2.2375f}, {0, 1, -1.9502f, -1.0103f, 1.1004f}, {0, 1, 1.6561f, -1.0454f, 2.2375f}, {0, 1, 0.7589f, -2.0611f, 1.1004f},
    // 3 cyclopentyl
    {0, 1, 0.0f, 0.0f, 0.0f}, {6, 4, 0.0f, 0.0f, 1.1161f}, {6, 4, 1.0947f, 0.8933f, 1.7116f}, {6, 4, 0.6499f, 1.0609f, 3.1716f}, {6, 4, -0.8896f, 1.0222f, 3.1397f}, {6, 4, -1.2811f, 0.597f, 1.7132f}, {0, 1, 0.1326f, -1.0495f, 1.4731f}, {0, 1, 1.0896f, 1.8844f, 1.1977f}, {0, 1, 2.1147f, 0.4504f, 1.6159f}, {0, 1, 1.0348f, 0.2009f, 3.7708f}, {0, 1, 1.0478f, 1.9993f, 3.6262f}, {0, 1, -1.3283f, 2.018f, 3.3884f}, {0, 1, -1.2727f, 0.288f, 3.8882f}, {0, 1, -1.5725f, 1.4971f, 1.1199f}, {0, 1, -2.1357f, -0.1204f, 1.6933f},
    // 4 cyclohexyl, equatorial
    {0, 1, 0.0f, 0.0f, 0.0f}, {6, 4, 0.0f, 0.0f, 1.08f}, {6, 4, 0.1425f, 1.5497f, 3.0512f}, {6, 4, -1.5203f, -0.3325f, 3.0512f}, {6, 4, -1.2649f, 1.1174f, 3.4928f}, {6, 4, -1.4074f, -0.4322f, 1.5215f}, {6, 4, 0.2553f, 1.45f, 1.5215f}, {0, 1, 0.9123f, 0.9784f, 3.5486f}, {0, 1, -0.8584f, -1.026f, 3.5486f}, {0, 1, -2.0255f, 1.7893f, 3.1234f}, {0, 1, -2.1773f, 0.1391f, 1.0242f}, {0, 1, -0.4066f, 2.1435f, 1.0242f}, {0, 1, 0.7606f, -0.6719f, 1.4494f}, {0, 1, 0.2387f, 2.5958f, 3.3019f}, {0, 1, -2.5465f, -0.557f, 3.3019f}, {0, 1, -1.2649f, 1.1174f, 4.5728f}, {0, 1, -1.5036f, -1.4783f, 1.2709f}, {0, 1, 1.2816f, 1.6745f, 1.2709f},
    // 5 cyclohexyl, axial
    {0, 1, 0.0f, 0.0f, 0.0f}, {6, 4, 0.0f, 0.0f, 1.08f}, {6, 4, 0.1425f, 1.5497f, 3.0512f}, {6, 4, -1.5203f, -0.3325f, 3.0512f}, {6, 4, -1.2649f, 1.1174f, 3.4928f}, {6, 4, -1.4074f, -0.4322f, 1.5215f}, {6, 4, 0.2553f, 1.45f, 1.5215f}, {0, 1, 0.9123f, 0.9784f, 3.5486f}, {0, 1, -0.8584f, -1.026f, 3.5486f}, {0, 1, -2.0255f, 1.7893f, 3.1234f}, {0, 1, -2.1773f, 0.1391f, 1.0242f}, {0, 1, -0.4066f, 2.1435f, 1.0242f}, {0, 1, 0.7606f, -0.6719f, 1.4494f}, {0, 1, 0.2387f, 2.5958f, 3.3019f}, {0, 1, -2.5465f, -0.557f, 3.3019f}, {0, 1, -1.2649f, 1.1174f, 4.5728f}, {0, 1, -1.5036f, -1.4783f, 1.2709f}, {0, 1, 1.2816f, 1.6745f, 1.2709f},
    // 6 placeholder
    {0, 1, 0.0f, 0.0f, 0.0f},
    // 7 phenyl
    {0, 1, 0.0f, 0.0f, 0.0f}, {6, 3, 0.0f, 0.0f, 1.0756f}, {6, 3, 0.0f, 0.0f, 3.848f}, {6, 3, 0.0f, -1.2005f, 1.7687f}, {6, 3, 0.0f, 1.2005f, 1.7687f}, {6, 3, 0.0f, 1.2005f, 3.1549f}, {6, 3, 0.0f, -1.2005f, 3.1549f}, {0, 1, 0.0f, -2.132f, 1.2309f}, {0, 1, 0.0f, 2.132f, 1.2309f}, {0, 1, 0.0f, 2.132f, 3.6927f}, {0, 1, 0.0f, -2.132f, 3.6927f}, {0, 1, 0.0f, 0.0f, 4.9236f},
    // 8
    OV_NAPHTHALENE_ATOMS,
    // 9
    OV_NAPHTHALENE_ATOMS,
    // 10
    OV_ANTHRACENE_ATOMS,
    // 11
    OV_ANTHRACENE_ATOMS,
    // 12
    OV_ANTHRACENE_ATOMS,
    // 13
    OV_PHENANTHRENE_ATOMS,
    // 14
    OV_PHENANTHRENE_ATOMS,
    // 15
    OV_PHENANTHRENE_ATOMS,
    // 16
    OV_PHENANTHRENE_ATOMS,
    // 17
    OV_PHENANTHRENE_ATOMS,
};

// The placeholder's {0, 0, 0} is a filler, not a bond, but it takes up a row that ringInfo counts.
// With it, phenyl starts at row 73 of both tables (9 + 12 + 15 + 18 + 18 + 1). The fused entries
// expand from the included macros, so the number of rows in those macros has to agree with the
// counts in ringInfo.
static const FragmentLink ringLinks[] = {
    // 1
    {0, 1, 1}, {1, 4, 1}, {1, 2, 1}, {1, 3, 1}, {2, 5, 1}, {2, 6, 1}, {2, 3, 1}, {3, 7, 1}, {3, 8, 1},
    // 2
    {0, 1, 1}, {1, 7, 1}, {1, 2, 1}, {1, 3, 1}, {2, 10, 1}, {2, 11, 1}, {2, 4, 1}, {3, 8, 1}, {3, 9, 1}, {3, 4, 1}, {4, 5, 1}, {4, 6, 1},
    // 3
    {0, 1, 1}, {1, 6, 1}, {1, 2, 1}, {1, 5, 1}, {2, 7, 1}, {2, 8, 1}, {2, 3, 1}, {3, 9, 1}, {3, 10, 1}, {3, 4, 1}, {4, 11, 1}, {4, 12, 1}, {4, 5, 1}, {5, 13, 1}, {5, 14, 1},
    // 4
    {0, 1, 1}, {1, 12, 1}, {1, 5, 1}, {1, 6, 1}, {2, 7, 1}, {2, 13, 1}, {2, 4, 1}, {2, 6, 1}, {3, 8, 1}, {3, 14, 1}, {3, 5, 1}, {3, 4, 1}, {4, 9, 1}, {4, 15, 1}, {5, 10, 1}, {5, 16, 1}, {6, 11, 1}, {6, 17, 1},
    // 5
    {0, 1, 1}, {1, 12, 1}, {1, 5, 1}, {1, 6, 1}, {2, 7, 1}, {2, 13, 1}, {2, 4, 1}, {2, 6, 1}, {3, 8, 1}, {3, 14, 1}, {3, 5, 1}, {3, 4, 1}, {4, 9, 1}, {4, 15, 1}, {5, 10, 1}, {5, 16, 1}, {6, 11, 1}, {6, 17, 1},
    // 6
    {0, 0, 0},
    // 7
    {0, 1, 1}, {1, 4, 5}, {4, 5, 5}, {2, 5, 5}, {2, 6, 5}, {3, 6, 5}, {1, 3, 5}, {5, 9, 1}, {6, 10, 1}, {2, 11, 1}, {3, 7, 1}, {4, 8, 1},
    // 8
    OV_NAPHTHALENE_LINKS,
    // 9
    OV_NAPHTHALENE_LINKS,
    // 10
    OV_ANTHRACENE_LINKS,
    // 11
    OV_ANTHRACENE_LINKS,
    // 12
    OV_ANTHRACENE_LINKS,
    // 13
    OV_PHENANTHRENE_LINKS,
    // 14
    OV_PHENANTHRENE_LINKS,
    // 15
    OV_PHENANTHRENE_LINKS,
    // 16
    OV_PHENANTHRENE_LINKS,
    // 17
    OV_PHENANTHRENE_LINKS,
};

// A single ring has as many links as atoms, two fused rings one link more (19 for 18) and three
// fused rings two more (26 for 24). Entries 4 and 5 are the same chair: valences 0 and 12 both sit
// on atom 1, and the choice between them makes the attachment equatorial or axial. Entries 8 and
// 9, 10 to 12, and 13 to 17 each repeat one template with different attachment numbers.
FragmentInfo ringInfo[18] = {
    {0, 0, 0, 0, nullptr, nullptr},  // 0 nothing chosen
    {9, 9, 0, 1, nullptr, nullptr},  // 1 cyclopropyl
    {12, 12, 0, 1, nullptr, nullptr},  // 2 cyclobutyl
    {15, 15, 0, 1, nullptr, nullptr},  // 3 cyclopentyl
    {18, 18, 0, 1, nullptr, nullptr},  // 4 cyclohexyl, equatorial
    {18, 18, 12, 1, nullptr, nullptr},  // 5 cyclohexyl, axial
    {1, 1, 0, 0, nullptr, nullptr},  // 6 placeholder
    {12, 12, 0, 1, nullptr, nullptr},  // 7 phenyl
    {18, 19, 0, 1, nullptr, nullptr},  // 8 fused aromatic
    {18, 19, 11, 3, nullptr, nullptr},  // 9 fused aromatic
    {24, 26, 0, 1, nullptr, nullptr},  // 10 fused aromatic
    {24, 26, 15, 3, nullptr, nullptr},  // 11 fused aromatic
    {24, 26, 18, 8, nullptr, nullptr},  // 12 fused aromatic
    {24, 26, 0, 1, nullptr, nullptr},  // 13 fused aromatic
    {24, 26, 17, 5, nullptr, nullptr},  // 14 fused aromatic
    {24, 26, 18, 9, nullptr, nullptr},  // 15 fused aromatic
    {24, 26, 15, 3, nullptr, nullptr},  // 16 fused aromatic
    {24, 26, 16, 4, nullptr, nullptr},  // 17 fused aromatic
};

// ================================================================== ligand

static FragmentAtom ligandCoords[] = {
    // 1 acetylene (η2)
    {0, 1, 0.0f, 0.0f, 0.0f}, {0, 7, 0.0f, 0.0f, 1.0f}, {6, 2, 0.602f, 0.0f, 1.0f}, {0, 1, 1.6579f, 0.0f, 1.0f}, {6, 2, -0.602f, 0.0f, 1.0f}, {0, 1, -1.6579f, 0.0f, 1.0f},
    // 2 ethylene (η2)
    {0, 1, 0.0f, 0.0f, 0.0f}, {0, 7, 0.0f, 0.0f, 1.0f}, {6, 3, 0.6686f, 0.0f, 1.0f}, {0, 1, 1.2256f, 0.9377f, 1.0f}, {0, 1, 1.2256f, -0.9377f, 1.0f}, {6, 3, -0.6686f, 0.0f, 1.0f}, {0, 1, -1.2256f, 0.9377f, 1.0f}, {0, 1, -1.2256f, -0.9377f, 1.0f},
    // 3 allyl (η3)
    {0, 1, 0.0f, 0.0f, 0.0f}, {0, 7, 0.0f, 0.0f, 1.0f}, {6, 3, 0.0f, 0.4621f, 1.0f}, {6, 3, 1.2005f, -0.231f, 1.0f}, {6, 3, -1.2005f, -0.231f, 1.0f}, {0, 1, -1.2005f, -1.231f, 1.0f}, {0, 1, -2.0665f, 0.269f, 1.0f}, {0, 1, 0.0f, 1.4621f, 1.0f}, {0, 1, 2.0665f, 0.269f, 1.0f}, {0, 1, 1.2005f, -1.231f, 1.0f},
    // 4 butadiene (η4)
    {0, 1, 0.0f, 0.0f, 0.0f}, {0, 7, 0.0f, 0.0f, 1.0f}, {6, 3, 0.7655f, 0.5768f, 1.0f}, {6, 3, -0.7655f, 0.5768f, 1.0f}, {6, 3, 1.4315f, -0.5767f, 1.0f}, {6, 3, -1.4315f, -0.5767f, 1.0f}, {0, 1, 1.2655f, 1.4429f, 1.0f}, {0, 1, -1.2655f, 1.4429f, 1.0f}, {0, 1, 0.9315f, -1.4427f, 1.0f}, {0, 1, -0.9315f, -1.4427f, 1.0f}, {0, 1, 2.4315f, -0.5767f, 1.0f}, {0, 1, -2.4315f, -0.5767f, 1.0f},
    // 5 cyclopentadienyl (η5)
    {0, 1, 0.0f, 0.0f, 0.0f}, {0, 7, 0.0f, 0.0f, 1.0f}, {0, 1, 2.1606f, 0.702f, 1.0f}, {6, 3, 1.128f, 0.3665f, 1.0f}, {6, 3, 0.6972f, -0.9595f, 1.0f}, {0, 1, 0.0f, 2.2718f, 1.0f}, {0, 1, 1.3353f, -1.8379f, 1.0f}, {6, 3, -0.6972f, -0.9595f, 1.0f}, {0, 1, -1.3353f, -1.8379f, 1.0f}, {6, 3, -1.128f, 0.3665f, 1.0f}, {0, 1, -2.1606f, 0.702f, 1.0f}, {6, 3, 0.0f, 1.1861f, 1.0f},
    // 6 benzene (η6)
    {0, 1, 0.0f, 0.0f, 0.0f}, {0, 7, 0.0f, 0.0f, 1.0f}, {0, 1, 2.4702f, 0.0f, 1.0f}, {6, 3, 1.3862f, 0.0f, 1.0f}, {6, 3, -1.3862f, 0.0f, 1.0f}, {6, 3, 0.6931f, -1.2005f, 1.0f}, {6, 3, 0.6931f, 1.2005f, 1.0f}, {6, 3, -0.6931f, 1.2005f, 1.0f}, {6, 3, -0.6931f, -1.2005f, 1.0f}, {0, 1, 1.2351f, -2.1392f, 1.0f}, {0, 1, 1.2351f, 2.1392f, 1.0f}, {0, 1, -1.2351f, 2.1392f, 1.0f}, {0, 1, -1.2351f, -2.1392f, 1.0f}, {0, 1, -2.4702f, 0.0f, 1.0f},
    // 7 placeholder
    {0, 0, 0.0f, 0.0f, 0.0f},
    // 8 carbonyl C≡O
    {0, 1, 0.0f, 0.0f, 0.0f}, {6, 2, 0.0f, 0.0f, 1.0f}, {8, 2, 0.0f, 0.0f, 2.1138f},
    // 9 nitrosyl N≡O
    {0, 1, 0.0f, 0.0f, 0.0f}, {7, 2, 0.0f, 0.0f, 1.0f}, {8, 3, 0.0f, 0.0f, 2.127f},
    // 10 ammine
    {0, 1, 0.0f, 0.0f, 0.0f}, {7, 4, 0.0f, 0.0f, 1.0f}, {0, 1, 1.0061f, 0.0f, 1.3557f}, {0, 1, -0.503f, -0.8713f, 1.3557f}, {0, 1, -0.503f, 0.8713f, 1.3557f},
    // 11 aqua
    {0, 1, 0.0f, 0.0f, 0.0f}, {8, 4, 0.0f, 0.0f, 1.0f}, {0, 1, 1.0061f, 0.0f, 1.3557f}, {0, 1, -0.503f, -0.8713f, 1.3557f},
    // 12 phosphine
    {0, 1, 0.0f, 0.0f, 0.0f}, {15, 4, 0.0f, 0.0f, 1.0f}, {0, 1, 1.3482f, 0.0f, 1.4766f}, {0, 1, -0.6741f, -1.1676f, 1.4766f}, {0, 1, -0.6741f, 1.1676f, 1.4766f},
};

// In entries 1 to 6 atom 1 is not a real atom but a centre of element 0 and geometry 7, placed on
// the axis at the level of the ligand. The order 0 links tie it to each carbon that takes part in
// the binding: two for ethylene, three for allyl, six for benzene. Entries 8 to 12 have a real
// donor atom at index 1 instead, so they need no such links.
static const FragmentLink ligandLinks[] = {
    // 1
    {0, 1, 1}, {2, 4, 3}, {2, 3, 1}, {4, 5, 1}, {1, 2, 0}, {1, 4, 0},
    // 2
    {0, 1, 1}, {2, 5, 2}, {2, 3, 1}, {2, 4, 1}, {5, 6, 1}, {5, 7, 1}, {1, 2, 0}, {1, 5, 0},
    // 3
    {0, 1, 1}, {2, 3, 5}, {2, 4, 5}, {2, 7, 1}, {3, 8, 1}, {3, 9, 1}, {4, 5, 1}, {4, 6, 1}, {1, 2, 0}, {1, 4, 0}, {1, 3, 0},
    // 4
    {0, 1, 1}, {2, 3, 1}, {2, 4, 2}, {2, 6, 1}, {3, 5, 2}, {3, 7, 1}, {4, 8, 1}, {5, 9, 1}, {5, 11, 1}, {4, 10, 1}, {1, 2, 0}, {1, 3, 0}, {1, 4, 0}, {1, 5, 0},
    // 5
    {0, 1, 1}, {2, 3, 1}, {3, 11, 5}, {9, 11, 5}, {7, 9, 5}, {4, 7, 5}, {3, 4, 5}, {4, 6, 1}, {7, 8, 1}, {9, 10, 1}, {5, 11, 1}, {1, 3, 0}, {1, 11, 0}, {1, 9, 0}, {1, 4, 0}, {1, 7, 0},
    // 6
    {0, 1, 1}, {2, 3, 1}, {3, 6, 5}, {6, 7, 5}, {4, 7, 5}, {4, 8, 5}, {5, 8, 5}, {3, 5, 5}, {7, 11, 1}, {8, 12, 1}, {4, 13, 1}, {5, 9, 1}, {6, 10, 1}, {1, 3, 0}, {1, 6, 0}, {1, 7, 0}, {1, 4, 0}, {1, 8, 0}, {1, 5, 0},
    // 7
    {0, 0, 0},
    // 8
    {0, 1, 1}, {1, 2, 3},
    // 9
    {0, 1, 1}, {1, 2, 3},
    // 10
    {0, 1, 1}, {1, 2, 1}, {1, 3, 1}, {1, 4, 1},
    // 11
    {0, 1, 1}, {1, 2, 1}, {1, 3, 1},
    // 12
    {0, 1, 1}, {1, 2, 1}, {1, 3, 1}, {1, 4, 1},
};

// The link counts of the first six entries include the order 0 links. Benzene's 19 are one to the
// free valence, six round the ring, six to its outer valences and six from the centre. The
// placeholder counts one atom and one link, like its filler rows; with zeros there, carbonyl would
// start one row too early.
FragmentInfo ligandInfo[13] = {
    {0, 0, 0, 0, nullptr, nullptr},  // 0 nothing chosen
    {6, 6, 0, 1, nullptr, nullptr},  // 1 acetylene (η2)
    {8, 8, 0, 1, nullptr, nullptr},  // 2 ethylene (η2)
    {10, 11, 0, 1, nullptr, nullptr},  // 3 allyl (η3)
    {12, 14, 0, 1, nullptr, nullptr},  // 4 butadiene (η4)
    {12, 16, 0, 1, nullptr, nullptr},  // 5 cyclopentadienyl (η5)
    {14, 19, 0, 1, nullptr, nullptr},  // 6 benzene (η6)
    {1, 1, 0, 0, nullptr, nullptr},  // 7 placeholder
    {3, 2, 0, 1, nullptr, nullptr},  // 8 carbonyl C≡O
    {3, 2, 0, 1, nullptr, nullptr},  // 9 nitrosyl N≡O
    {5, 4, 0, 1, nullptr, nullptr},  // 10 ammine
    {4, 3, 0, 1, nullptr, nullptr},  // 11 aqua
    {5, 4, 0, 1, nullptr, nullptr},  // 12 phosphine
};
// ================================================================== chelate

FragmentInfo chelateInfo[kChelateEntries] = {
    {0, 0, 0, 0, nullptr, nullptr},  // 0 nothing chosen
    {0, 0, 0, 0, nullptr, nullptr},  // 1 porphyrin: not offered
};

// ================================================================= linking

static void linkTable(FragmentInfo* info, int entries, FragmentAtom* atoms, const FragmentLink* links) {
    // Each entry starts where the counts of the entries before it end. For the hybrid table, entry
    // 1 has 2 atoms and 1 link and entry 2 has 3 and 2, so entry 3 starts at atom 5 and link 3.
    // Nothing checks the sums against the size of the tables.
    int32_t atomOffset = 0;
    int32_t linkOffset = 0;
    for (int i = 0; i < entries; ++i) {
        // Entry 0 has zero counts, so it gets the same start as entry 1; its count, not its
        // pointer, says that it is empty. The pointer leads into the shared table itself, so
        // whoever moves these atoms changes the table.
        info[i].atoms = atoms + atomOffset;
        info[i].links = links + linkOffset;
        atomOffset += info[i].atomCount;
        linkOffset += info[i].linkCount;
    }
}

// Has to run before any entry's atoms or links are followed. Running it again gives the same
// pointers, but it does not restore coordinates that moveGroup2Zaxis has changed in the meantime.
void setFragments() {
    linkTable(hybridInfo, kHybridEntries, hybridCoords, hybridLinks);
    linkTable(sybylInfo, kSybylEntries, sybylCoords, sybylLinks);
    linkTable(groupInfo, kGroupEntries, groupCoords, groupLinks);
    linkTable(ringInfo, kRingEntries, ringCoords, ringLinks);
    linkTable(ligandInfo, kLigandEntries, ligandCoords, ligandLinks);
    // The chelate entries have no coordinate or link table to point into, so they get null
    // pointers to go with their zero counts.
    for (FragmentInfo& entry : chelateInfo) {
        entry.atoms = nullptr;
        entry.links = nullptr;
    }
}

// =============================================================== alignment

// Fills rec for the direction from p to q; -1 when they coincide.
static int formZAlign(const double* p, const double* q, ZAlignRec* rec) {
    // Starting from zeros means that a failed call leaves both matrices zero as well. Such a
    // record must not be given to the undo functions, which would then collapse every position
    // onto the origin.
    std::memset(rec, 0, sizeof *rec);
    double n[3] = {q[0] - p[0], q[1] - p[1], q[2] - p[2]};
    double length = V_Magd(n);
    // Written as a negated comparison so that a NaN length, from NaN coordinates, is refused
    // together with zero; the divisions below need a positive length.
    if (!(length > 0)) return -1;
    n[0] /= length;
    n[1] /= length;
    n[2] /= length;
    std::memcpy(rec->origin, p, sizeof rec->origin);
    V_EmLoadIdentityd(rec->first);
    V_EmLoadIdentityd(rec->second);
    // h is the length of the direction's shadow on the yz plane. The first matrix turns about x
    // until y is gone, taking (nx, ny, nz) to (nx, 0, h). For n = (0, 0.6, 0.8), h is 1, y becomes
    // 0.6 * 0.8 - 0.8 * 0.6 = 0 and z becomes 0.36 + 0.64 = 1.
    double h = std::sqrt(n[1] * n[1] + n[2] * n[2]);
    // With h at 0 the direction lies along x and there is no y to remove, so the first matrix
    // stays the identity and the division by zero is avoided.
    if (h != 0) {
        rec->first[5] = n[2] / h;
        rec->first[6] = n[1] / h;
        rec->first[9] = -n[1] / h;
        rec->first[10] = n[2] / h;
    }
    // The second matrix turns about y and takes (nx, 0, h) to (0, 0, 1), since nx * nx + h * h is
    // 1. It also covers h = 0: for n = (1, 0, 0) the entries are 0, 1, -1 and 0, and x goes
    // straight to z.
    rec->second[0] = h;
    rec->second[2] = n[0];
    rec->second[8] = -n[0];
    rec->second[10] = h;
    return 0;
}

// p <- p * m, upper 3x3 of a row-major 4x4.
static void rowTimes(double* p, const double* m) {
    // All three sums are taken from the old p before any is stored, because p is both input and
    // result. The translation row of the matrix is not read; the shift is handled separately
    // through the record's origin.
    double x = p[0] * m[0] + p[1] * m[4] + p[2] * m[8];
    double y = p[0] * m[1] + p[1] * m[5] + p[2] * m[9];
    double z = p[0] * m[2] + p[1] * m[6] + p[2] * m[10];
    p[0] = x;
    p[1] = y;
    p[2] = z;
}

// Takes a point into the aligned frame. The shift has to come first, as the rotations turn about
// the coordinate origin, and the x turn has to precede the y turn, which was worked out for a
// direction that no longer has a y part.
static void forward(const ZAlignRec* rec, double* p) {
    p[0] -= rec->origin[0];
    p[1] -= rec->origin[1];
    p[2] -= rec->origin[2];
    rowTimes(p, rec->first);
    rowTimes(p, rec->second);
}

// Transposes both rotations (the entries step 3 and 4 set).
static void invert(ZAlignRec* rec) {
    // For a rotation the transpose is the inverse. The cosines on the diagonal are the same in
    // both, so changing the sign of the two sines in each matrix is enough. The record is changed
    // in place, and a second call would turn it back into the forward form.
    rec->first[6] = -rec->first[6];
    rec->first[9] = -rec->first[9];
    rec->second[2] = -rec->second[2];
    rec->second[8] = -rec->second[8];
}

// The exact reverse of forward: the y turn is undone first, then the x turn, then the shift. It
// expects a record that invert has already been applied to; with the forward matrices it would
// rotate further instead of back.
static void backward(const ZAlignRec* rec, double* p) {
    rowTimes(p, rec->second);
    rowTimes(p, rec->first);
    p[0] += rec->origin[0];
    p[1] += rec->origin[1];
    p[2] += rec->origin[2];
}

// Moves the whole structure so that from lands on the origin and to on the positive z axis, at its
// old distance. rec keeps what unmove2Zaxis needs to undo this, so the caller has to hold on to
// it.
int move2Zaxis(const _Center* from, const _Center* to, _Structure* s, ZAlignRec* rec) {
    const double p[3] = {from->x, from->y, from->z};
    const double q[3] = {to->x, to->y, to->z};
    // The record is complete before any centre moves, so from and to may themselves belong to s.
    // When the two coincide, -1 is returned with the structure untouched.
    if (formZAlign(p, q, rec)) return -1;
    for (int32_t i = 0; i < s->centreCount; ++i) {
        _Center* c = s->centres[i];
        double v[3] = {c->x, c->y, c->z};
        forward(rec, v);
        c->x = v[0];
        c->y = v[1];
        c->z = v[2];
    }
    return 0;
}

// Undoes move2Zaxis, once per move: rec is left inverted, so a second call with it would apply the
// forward rotations. The loop uses the present centre count, which means that centres added in the
// aligned frame since the move are carried back along with the old ones.
void unmove2Zaxis(_Structure* s, ZAlignRec* rec) {
    invert(rec);
    for (int32_t i = 0; i < s->centreCount; ++i) {
        _Center* c = s->centres[i];
        double v[3] = {c->x, c->y, c->z};
        backward(rec, v);
        c->x = v[0];
        c->y = v[1];
        c->z = v[2];
    }
}

// The same alignment for table atoms, with from and to as indices into atoms. For the carboxyl
// joined at oxygen (from 4, to 3) the direction is (0, 0, -1), so y and z change sign: the oxygen
// lands at (0, 0, 0.96) and the carbon, 1.627 below the valence, at (1.1553, 0, 1.627). That gives
// the layout of entries attached through valence 0 and atom 1, which already have the valence at
// the origin and the atom on +z.
int moveGroup2Zaxis(int from, int to, FragmentAtom* atoms, int count, ZAlignRec* rec) {
    const double p[3] = {atoms[from].x, atoms[from].y, atoms[from].z};
    const double q[3] = {atoms[to].x, atoms[to].y, atoms[to].z};
    if (formZAlign(p, q, rec)) return -1;
    for (int i = 0; i < count; ++i) {
        double v[3] = {atoms[i].x, atoms[i].y, atoms[i].z};
        forward(rec, v);
        // The result is written over the input. When atoms points into a fragment table, the table
        // stays in the moved position, for every later user of it, until unmoveGroup2Zaxis is
        // called.
        atoms[i].x = static_cast<float>(v[0]);
        atoms[i].y = static_cast<float>(v[1]);
        atoms[i].z = static_cast<float>(v[2]);
    }
    return 0;
}

// Needs the same atoms and count as the move, and the record that the move filled; like
// unmove2Zaxis it uses the record up. The coordinates are rounded to float on the way out and
// again on the way back, so they return close to the old values but not always bit for bit.
void unmoveGroup2Zaxis(FragmentAtom* atoms, int count, ZAlignRec* rec) {
    invert(rec);
    for (int i = 0; i < count; ++i) {
        double v[3] = {atoms[i].x, atoms[i].y, atoms[i].z};
        backward(rec, v);
        atoms[i].x = static_cast<float>(v[0]);
        atoms[i].y = static_cast<float>(v[1]);
        atoms[i].z = static_cast<float>(v[2]);
    }
}

// ================================================================ orienting

void orientFragment(const _Center* c1, const _Center* c2, const _Center* c3, const _Center* c4, int n,
                    _Structure* s) {
    // Turns the last n centres about c3 so that the direction from c3 to c4 becomes the direction
    // from c2 to c1. Here a is the present direction and b the wanted one. Only directions count:
    // the distances between the two pairs play no part, and nothing is shifted.
    double a[3] = {c4->x - c3->x, c4->y - c3->y, c4->z - c3->z};
    double b[3] = {c1->x - c2->x, c1->y - c2->y, c1->z - c2->z};
    // Without two usable directions there is no rotation to define, so the structure is left as it
    // is.
    if (!V_Normd(a) || !V_Normd(b)) return;
    double u[3];
    V_Crossd(a, b, u);
    // The cross product is the axis of the smallest turn from a to b, and it vanishes when the two
    // are parallel. If they already point the same way there is nothing to do. If they are
    // opposite, a half turn is needed and any axis perpendicular to a will serve.
    if (!V_Normd(u)) {
        if (V_Dotd(a, b) >= 0) return;
        double axis[3] = {0, 0, 0};
        // Picks the coordinate axis on which a has its smallest component, so that the cross
        // product with a cannot come out near zero. For a = (0, 0, -1) this is y, which gives u =
        // (1, 0, 0).
        double ax = std::fabs(a[0]), ay = std::fabs(a[1]), az = std::fabs(a[2]);
        if (ax < ay && ax < az) axis[0] = 1;
        else if (ay < az) axis[1] = 1;
        else axis[2] = 1;
        V_Crossd(a, axis, u);
        if (!V_Normd(u)) return;
    }
    // a, u and e form one right-angled frame and b, u and f the other. Both share the turning axis
    // u, and e and f are built with the same order of factors, so the two frames have the same
    // handedness and the matrix is a rotation, never a mirror image.
    double e[3], f[3];
    V_Crossd(u, a, e);
    V_Crossd(u, b, f);
    V_Normd(e);
    V_Normd(f);
    // R = F2 * F1^T with the frames as columns.
    double r[3][3];
    // The sum of the three products sends a to b, u to itself and e to f. In the opposite case
    // with a = (0, 0, -1) and u = (1, 0, 0) it comes to the diagonal 1, -1, -1, a half turn about
    // x.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r[i][j] = b[i] * a[j] + u[i] * u[j] + f[i] * e[j];
    // The centres to turn are taken to be the ones at the end of the list, so the fragment has to
    // be the last thing appended. With 20 centres and n = 5, those at 15 to 19 turn. An n above
    // the centre count turns the whole structure.
    int32_t first = s->centreCount - n;
    if (first < 0) first = 0;
    const double o[3] = {c3->x, c3->y, c3->z};
    for (int32_t k = first; k < s->centreCount; ++k) {
        _Center* c = s->centres[k];
        // Offsets are taken from c3, which is therefore the fixed point: if c3 is itself among the
        // turned centres, its offset is zero and it stays where it is.
        double p[3] = {c->x - o[0], c->y - o[1], c->z - o[2]};
        c->x = r[0][0] * p[0] + r[0][1] * p[1] + r[0][2] * p[2] + o[0];
        c->y = r[1][0] * p[0] + r[1][1] * p[1] + r[1][2] * p[2] + o[1];
        c->z = r[2][0] * p[0] + r[2][1] * p[1] + r[2][2] * p[2] + o[2];
    }
}

// Finds a unit vector perpendicular to axis, for callers that need some such direction and do not
// mind which. The caller's axis is normalised in place as a side effect.
int formAltRotateVector(double* axis, double* out) {
    V_Normd(axis);
    double a = std::fabs(axis[0]), b = std::fabs(axis[1]), c = std::fabs(axis[2]);
    double chosen[3] = {0, 0, 0};
    // The coordinate axis least aligned with axis is chosen, because removing the shared part from
    // a nearly parallel one would leave almost nothing to normalise. Equal components are settled
    // by falling through to y or z.
    if (a < b && a < c) chosen[0] = 1;
    else if (b < c) chosen[1] = 1;
    else chosen[2] = 1;
    // Takes away the part of chosen that lies along axis, which works only because axis has unit
    // length. For axis (1, 2, 2), normalised to thirds, x is chosen and d is 1/3, leaving (8/9,
    // -2/9, -2/9). Its product with axis is 8/27 - 4/27 - 4/27 = 0.
    double d = V_Dotd(axis, chosen);
    for (int i = 0; i < 3; ++i) out[i] = chosen[i] - d * axis[i];
    // What is left is shorter than one, about 0.943 in that example, so it has to be normalised
    // again; the result of that step is passed on to the caller.
    return V_Normd(out);
}
