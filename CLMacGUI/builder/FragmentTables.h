// The builder's fragment templates (hybrid atoms, Sybyl atom types, groups,
// rings, ligands, chelates) and the transforms that bring a bond of the
// molecule or of a template onto the +z axis and back.
//
// Every template lies in a local frame: atom `attachDummy` (a free valence
// standing for the atom of the molecule it bonds to) at the origin and
// `attachAtom` on +z. Entry 0 of every table is empty (nothing chosen).
// The atom arrays are writable: the hybrid table's attach atom takes the
// element chosen in the kit, and an add moves a template in place and
// moves it back before it returns. Main thread only.
#pragma once

#include <cstdint>

struct _Center;
struct _Structure;

// One template atom. element 0 is a free valence when geometry is 1,
// otherwise a dummy (a ligand point when geometry is 7).
struct FragmentAtom {
    int32_t element;   // atomic number
    int32_t geometry;  // geometry code (kGeometry*)
    float x, y, z;     // angstrom, template frame
};

// One template bond; indices count from 0 (from 1 in the chelate table).
struct FragmentLink {
    int32_t a, b;
    int32_t order;     // 0 zero-order (ligand point), 1-3, 5 aromatic
};

struct FragmentInfo {
    int32_t atomCount;
    int32_t linkCount;
    int32_t attachDummy;  // template atom standing for the molecule's atom
    int32_t attachAtom;   // template atom that replaces the picked valence
    FragmentAtom* atoms;  // set by setFragments
    const FragmentLink* links;
};

constexpr int kHybridEntries = 13;
constexpr int kSybylEntries = 34;
constexpr int kGroupEntries = 16;
constexpr int kRingEntries = 18;
constexpr int kLigandEntries = 13;
constexpr int kChelateEntries = 2;

extern FragmentInfo hybridInfo[kHybridEntries];
extern FragmentInfo sybylInfo[kSybylEntries];
extern FragmentInfo groupInfo[kGroupEntries];
extern FragmentInfo ringInfo[kRingEntries];
extern FragmentInfo ligandInfo[kLigandEntries];
// The porphyrin chelate is not offered: entry 1 is empty.
extern FragmentInfo chelateInfo[kChelateEntries];

// Links every entry's atoms and links pointers into its table's arrays
// (entry after entry). Called once at start-up, before any add; calling it
// again is harmless.
void setFragments();

// The transform of move2Zaxis/moveGroup2Zaxis, kept to undo it. Points are
// row vectors: p' = (p - origin) * first * second.
struct ZAlignRec {
    double origin[3];
    double first[16];   // row-major rotation about x
    double second[16];  // row-major rotation about y
};

// Moves every centre of s so that `from` is at the origin and `to` on +z at
// its old distance. Coincident atoms: -1, nothing moved, rec zeroed.
int move2Zaxis(const _Center* from, const _Center* to, _Structure* s, ZAlignRec* rec);
// The inverse, on every centre of s (centres added since included). It
// transposes the rotations held in rec.
void unmove2Zaxis(_Structure* s, ZAlignRec* rec);
// The same for template atoms, in place (arithmetic in double).
int moveGroup2Zaxis(int from, int to, FragmentAtom* atoms, int count, ZAlignRec* rec);
void unmoveGroup2Zaxis(FragmentAtom* atoms, int count, ZAlignRec* rec);

// Turns the last n centres of s about c3 so that c3->c4 points along c2->c1.
void orientFragment(const _Center* c1, const _Center* c2, const _Center* c3, const _Center* c4, int n,
                    _Structure* s);
// A unit vector perpendicular to axis in out (axis is normalised in place);
// the value of normalising out (0 for a null vector).
int formAltRotateVector(double* axis, double* out);
