// Sybyl atom typing: the 31 Sybyl types (C.3 .. N.4) assigned by a built-in
// table of bonding-pattern rules, with X types for atoms no rule fits.
// Also the Sybyl and generic labels of typed atoms.
#pragma once

#include <cstdint>

struct MerckPars;
struct TypeTemplate;

// Rows of the built-in rule table (heading row, element groups with their
// end rows, pass markers, the general rows, the table end).
constexpr int kSybTypeMapRows = 45;
// Row whose N.3_ result is resolved into N.3 or N.pl3.
constexpr int kSybProvisionalNitrogenRow = 15;

// The rule table and the single templates outside it (built on first use).
const TypeTemplate* sybTypeMap();
const TypeTemplate* sybN3Map();
const TypeTemplate* sybNplMap();
const TypeTemplate* sybAmideMap();

// Types the atoms (types in/out, 8-character labels out). 0 when every
// atom is typed, minus the number of untyped atoms, 12 when memory ran out.
// coordinates (three per atom) shape the X types;
// runFlags: low three bits the output level (rules and signatures dumped
// above 5). pars (may be null) gives labels and the print level.
int mmxtosybyl_(const int* atomCount, const int32_t* atomicNumbers, const int32_t* bondTable,
                const double* coordinates, const uint32_t* runFlags, int32_t* types, char* labels, const MerckPars* pars);

// Eight-character name of Sybyl types 1..31; other types the generic label
// of code -type on the element.
void labelSyb1(int type, int element, char* label);
// Clears n labels and writes each atom's Sybyl name (type 1..31 and element
// above 0) or generic label of |type| cut to 7 characters.
void labelSybyl(int n, const int32_t* types, const int32_t* elements, char* labels);
// Prints the rule table.
void dumpSybylRules();
