// The connection table of a mechanics run (BondTable) and the force-field
// hint table. Layout of the table (one array of 32-bit ints):
//   [0] atom capacity + 4   [1] rows R   [2] pairs per row w (>= 4)
//   [3] overflow rows in use [4] total ints [5] bond count
// Row r occupies the 2w ints from r*2w; row 0 is the header and row a
// belongs to atom a (1-based). A row holds w pairs (partner, bond type);
// partner 0 marks the first free pair; partner -k in the last pair chains
// on to overflow row R - k (overflow rows are taken from the end).
// R = (int)((capacity + 4) * factor) + 1 (single precision); the array
// has (8R + 16) * w ints. Readers walk it with forEachBond
// (mechanics/forcefield/BondTableRows.h).
#pragma once

#include <cstdint>

#include "mechanics/driver/MmOptions.h"

// Most partners connected_atoms_ returns.
constexpr int kMaxConnected = 30;

enum BondTableHeader {
  kBtCapacity = 0,   // atom capacity + 4
  kBtRows = 1,
  kBtWidth = 2,
  kBtOverflow = 3,
  kBtTotal = 4,
  kBtBonds = 5
};

// A zeroed table with its header, or null (width below 4, no memory).
int32_t* mallocBondTable(int capacity, int width, double factor);
// Zeroes all but capacity, rows, width and total.
void clearBondTable(int32_t* table);
int32_t* dupBondTable(const int32_t* table);
void freeBondTable(int32_t* table);

// Enters the bond a-b (1-based) of the type in both rows and counts it.
// 0, or 12 when the table is full or the bond has no place.
int add_bondType_(int32_t* table, const int* a, const int* b, const int* type);
// Enters b in a's chain (or replaces its type). 0 or 12.
int add1Bond_(int32_t* table, const int* a, const int* b, const int* type);
// Removes a-b from both chains. 1 when a removal succeeded, else 0.
int del_bond_(int32_t* table, const int* a, const int* b);
// Removes b from a's chain: 0 done, 1 not found.
int delBondEntry(int32_t* table, int a, int b);
// The partners of atom (1-based) in chain order, at most 30, ended by 0
// when fewer. 0, or 12 with a message for a 31st partner.
int connected_atoms_(const int32_t* table, const int* atom, int* count, int* list);
// The bond type between two atoms (1-based / 0-based), 0 when not bonded.
int isConn_(const int32_t* table, const int* a, const int* b);
int isConnc(const int32_t* table, int a, int b);

// --- Hint table ----------------------------------------------------------
// Enters a hint for atom (0-based, or -1 for none): a positive unsigned
// number becomes the atom's code -1000 - number; any other text a new
// entry (quotes removed, at most 31 characters) and the code -2000 - count.
void addHint(int atom, const char* text, MmHintText** hints, int* count, int* capacity, int32_t* codes);
// Entry of a 0-based hint index (code -2000-k is entry k-1), null for an
// index outside the table or a missing table.
const char* getHintStr(int index, const MmHintText* hints, int count);
// Resolves "name~~value" entries against the atom names.
void cleanHints(int atomCount, int32_t* codes, const char* names, int nameWidth, MmHintText* hints, int count);
