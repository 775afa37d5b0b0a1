// Entry records of the term lists that the force-field set-up fills and the
// energy terms read. All ints are 32-bit, all reals doubles; atoms are
// numbered from 0. Units: lengths in Angstrom, bond constants in
// mdyn/Angstrom, angle and out-of-plane constants in mdyn*Angstrom/rad^2.
#pragma once

#include <cstdint>

// 143.9325 converts mdyn*Angstrom to kcal/mol; 71.96625 is its half.
constexpr double kMdynAToKcal = 143.9325;
constexpr double kMdynAToKcalHalf = 71.96625;

// One bond-list entry. Its index in the bond arrays is its bond index, by
// which angle, out-of-plane and torsion entries refer to it.
struct BondTerm {
    int32_t i;  // first atom
    int32_t j;  // second atom
};

// r and 1/r of one bond entry, written by the bond terms at every
// evaluation and read by the angle, out-of-plane and torsion terms of the
// same evaluation.
struct BondGeometry {
    double r;     // Angstrom
    double invR;  // 1/Angstrom
};

// One angle entry. The angle is at vertex j between j->i and j->k. In the
// cosine-series list i and k may be -c-1, naming centroid record c.
struct AngleTerm {
    int32_t bondIJ;  // bond index of i-j, -1 when there is none
    int32_t bondKJ;  // bond index of k-j, -1 when there is none
    int32_t i;
    int32_t j;       // vertex
    int32_t k;
};

// Parameters of an MMFF94 angle entry; linear entries use theta0 and ka.
struct MmffAngleParams {
    double theta0;  // radians
    double ka;      // mdyn*Angstrom/rad^2
    double kbaIJK;  // stretch-bend constant of the i-j bond, mdyn/rad
    double kbaKJI;  // stretch-bend constant of the k-j bond, mdyn/rad
};

struct HarmonicAngleParams {
    double theta0;  // radians
    double k;       // mdyn*Angstrom/rad^2
};

struct CosineAngleParams {
    double k;  // mdyn*Angstrom
    double c0, c1, c2, c3;
};

// One out-of-plane entry; force constants are one double per entry.
struct OopTerm {
    int32_t a;        // first outer atom
    int32_t centre;
    int32_t c;        // second outer atom
    int32_t d;        // third outer atom
    int32_t bondA;    // bond index centre-A
    int32_t bondC;    // bond index centre-C
    int32_t bondD;    // bond index centre-D
    int32_t unused;   // not read by the terms
};

// A ligand point (tethered atom) kept at the centroid of up to 30 members.
constexpr int kCentroidMaxMembers = 30;
struct CentroidRecord {
    int32_t tethered;                       // the point's atom
    int32_t memberCount;                    // at most kCentroidMaxMembers
    int32_t members[kCentroidMaxMembers];   // the first memberCount are used
};
