// Open-length lists of interacting pair records (hydrogen-bond partners,
// close contacts) collected during an evaluation. A list is a head pointer
// owned by the caller, empty when null; records are added at the front.
#pragma once

#include <cstdint>

struct PairRecord {
    int32_t groupA;      // group of the first atom
    int32_t groupB;      // group of the second atom
    int32_t atomA;
    int32_t atomB;
    int32_t imageFlags;  // x +1 -> 32, x -1 -> 16; y +1 -> 8, y -1 -> 4; z +1 -> 2, z -1 -> 1
    double weight;       // a value carried with the pair
    PairRecord* next;    // the record added before this one, null at the end
    PairRecord* previous;// the record added after this one, null for the head
    int32_t ordinal;     // 0 for the first record; head ordinal + 1 is the length
};

// Image flags of three signs; signs other than +1 and -1 count as 0.
int pairImageFlags(int xSign, int ySign, int zSign);

// Puts a new record at the front of the list and returns it. When memory
// runs out: a message, OV_GLB_EXIT(12), and null (the list is unchanged).
PairRecord* Add_Array(PairRecord** head, int groupA, int groupB, int atomA, int atomB, int xSign, int ySign,
                      int zSign, double weight);
// Releases every record and sets the head to null.
void Free_Array(PairRecord** head);
