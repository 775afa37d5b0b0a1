// Sybyl atom type numbers to the program's atoms (atomic number and
// geometry code), for the Sybyl readers and the builder's Sybyl atoms, and
// the typing of a structure for the Sybyl writers (`xtosybyl`).
#pragma once

#include <vector>

// Classic type numbers 1-31 ("C.3" ... "N.4"); above 34, atomic number + 34.
constexpr int kSybylClassicTypes = 32;
// The bare-element types: atomic number + 34, up to element 109.
constexpr int kSybylElementBase = 34;
constexpr int kSybylLastType = kSybylElementBase + 109;
// The dummy type "Du", given to untyped atoms on export.
constexpr int kSybylDummy = 26;
// Bond types written: 1, 2, 3, "am" 4, "ar" 5, "un" 9; "nc" (10) is no bond.
constexpr int kSybylBondAmide = 4;
constexpr int kSybylBondUnknown = 9;
constexpr int kSybylBondNone = 10;

// Atomic number: 0 for negative numbers and 32-34; the table for 0-31;
// number - 34 above 34.
int sybyl2Xan(int number);
// Geometry code: the table for 0-31, else 0.
int sybyl2Xat(int number);
// The classic type text ("C.ar"), "" for 0 and numbers outside 0-31.
const char* sybylTypeText(int number);
// Type text to number: a classic type text (case ignored), else the
// element symbol before the first "." (at most two letters) as element
// type, else 0.
int sybylmne2sybyl(const char* text);
// The element symbol used in atom names ("C" for "C.ar", "Du", "Fe") and
// the type text written to mol2 files ("C.ar", "Fe"); "" outside 0-143.
const char* sybylAtomSymbol(int number);
const char* sybylAtomTypeText(int number);
// The mol2 text of a bond type ("1", "am", "ar", "un", "nc"); "" for none.
const char* sybylBondText(int number);

// One atom and one bond as xtosybyl sees them: bond ends are 0-based atom
// indexes, orders those of the model (5 aromatic).
struct SybylAtomIn {
    int atomicNumber;
    int geometry;
};
struct SybylBondIn {
    int a;
    int b;
    int order;
};
// Sybyl types of a structure: per atom a type number (0 or below when
// untyped: minus its geometry code) and per bond a bond type (9 when
// untyped). The number of untyped atoms plus untyped bonds, or -1 when
// memory runs out. Bond ends outside the atoms are not counted.
int xtosybyl(const std::vector<SybylAtomIn>& atoms, const std::vector<SybylBondIn>& bonds, std::vector<int>* types,
             std::vector<int>* bondTypes, int* unknownAtoms, int* unknownBonds);
