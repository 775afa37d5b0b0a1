// Per-type property rows of the MMFF94 family (aProps), one per type
// number -1..300, and the highest type number in use. The parameter-file
// reader fills the rows from its DEF, PROP, VDW and PBCI sections; X types
// add rows of their own.
#pragma once

#include <cstdint>

constexpr int kMinMerckType = -1;
constexpr int kMaxMerckType = 300;

struct MerckTypeProps {
    int32_t equiv[4];       // equivalence types of levels 2 to 5
    int32_t unused;
    int32_t atomicNumber;
    int32_t crd;            // number of connected neighbours
    int32_t val;            // valence
    int32_t pilp;           // pi lone pair flag
    int32_t mltb;           // multiple-bond code
    int32_t arom;           // aromatic flag
    int32_t lin;            // linear flag
    int32_t sbmb;           // single-bond/multiple-bond flag
    int32_t dativeMark;     // 0, +1 "+", -1 "-", -33 "*"
    double formalCharge;    // above 99: decided by the typing from the neighbourhood
    double alpha, N, A, G;  // van der Waals columns
    char donorAcceptor;     // mark of the VDW line
    double pbci;            // partial-bond charge increment
    double pbciAdjust;      // its formal-charge adjustment
    int32_t geometry;       // coordination-geometry code, 0 none
    double extraDouble;
    int32_t extraInt;
};

// Rows for types kMinMerckType..kMaxMerckType.
extern MerckTypeProps aProps[kMaxMerckType - kMinMerckType + 1];

// The row of a type number, or null outside -1..300.
MerckTypeProps* typeProps(int type);

// Highest type number in use (file types, then X types).
int lastMerckType();
void setLastMerckType(int type);

// Clears every row and the highest type (tests; resetForceFieldStatics).
void resetMerckTypeProps();
