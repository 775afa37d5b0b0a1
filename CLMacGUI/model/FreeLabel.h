// FreeLabelList: the per-molecule register of labels. A label is a prefix
// and a positive number (C7, Bond12, Pln1); the register records, for every
// prefix, which numbers are still free, so a new object takes the lowest
// free number and a deleted one gives its number back. Element labels (C12,
// Cl3) use one chain per atomic number; other prefixes live in a hash table
// of FreeString entries that starts at 64 buckets and grows with them (a
// protein's residue labels are thousands of prefixes). Molecule lists keep one register (with
// no element slots) for their "M" + number molecule names.
#pragma once

// One range of free numbers; chains are sorted and do not overlap. In the
// last range of a chain first == last and it means first and every number
// above it.
struct FreeLabel {
    int first;
    int last;
    FreeLabel* next;
};

// One prefix that is not an element symbol.
struct FreeString {
    char* prefix;       // heap copy
    int length;
    int used;           // 1 while the bare prefix (no number) is in use
    FreeLabel* ranges;  // starts as 1 and above
    FreeString* next;   // next entry of the same bucket
};

constexpr int kFreeLabelBuckets = 64;  // the table's first size
constexpr int kMoleculeElementSlots = 110;
// Size of the buffers that nextFreeRec and nextFreeString write into.
constexpr int kFreeLabelBufSize = 256;

struct FreeLabelList {
    int elementSlotCount;     // 110 for a molecule, 0 for a list's names
    FreeLabel** elementSlots; // chains indexed by atomic number; null until the element's first label (elementChain)
    FreeString** buckets;     // bucketCount chains
    int bucketCount;          // a power of two
    int entryCount;           // FreeString entries in the table
};

// 1 on success, 0 on failure (the list is left empty).
int addFreeLabelList(FreeLabelList* list, int elementSlots);
void freeFreeLabelList(FreeLabelList* list);
// Frees every label back to the state addFreeLabelList leaves, keeping the
// element chains' first ranges and the bucket table (a scratch molecule
// filled again and again then allocates no register).
void resetFreeLabelList(FreeLabelList* list);
// The chain of an element slot, made with every number free on first use
// (most molecules meet a few of the 110 elements); null when the slot is
// outside the register or memory runs out.
FreeLabel* elementChain(FreeLabelList* list, int slot);
FreeLabel* newFreeLabel();
FreeString* newFreeString();

// The label's number, or -1 when it has none. Sets the element slot (0 when
// not an element label), the chain and the prefix entry (null for element
// labels; created when missing). Returns 0 with chain and entry null when
// that allocation fails. Numbers above 999999999 count as no number.
int parseLabel(FreeLabelList* list, const char* label, int* slot, FreeLabel** ranges, FreeString** entry);
// 1 when the label is now reserved, 0 when it was already taken.
int reserveLabel(FreeLabelList* list, const char* label);
void releaseLabel(FreeLabelList* list, const char* label);
// Takes the lowest free number n of the chain and writes prefix + n into
// buf (kFreeLabelBufSize bytes); returns the length written.
int nextFreeRec(char* buf, FreeLabel* ranges, const char* prefix);
// parseLabel on the prefix, then nextFreeRec with the prefix text as given.
// Writes an empty text when the register could not make the entry.
void nextFreeString(FreeLabelList* list, const char* prefix, char* buf);
// As nextFreeString, returned as a new heap string (free() it), or null.
char* LabelGetNextFreeString(FreeLabelList* list, const char* prefix);
// The label itself when it can be reserved; else its prefix followed by the
// lowest free number of that prefix. New heap string, or null.
char* OVLabelNextFreeIndexedString(FreeLabelList* list, const char* label);
