// Rule-driven atom typing: each atom is summarised by an AtomSignature built
// from the job's connection table, and a force field's atom types are
// TypeTemplate rows whose pattern has the same fields. matchApat decides
// whether one atom fits one pattern; getTypeMatch picks the best row of a
// block. Used by the MMFF94, AMBER and CHARMM typings and the X types.
#pragma once

#include <cstdint>

struct MerckPars;
struct TypeTemplate;

// Neighbour slots of each bond class (neighbours are 1-based atom numbers).
constexpr int kSigmaSlots = 9;
constexpr int kDoubleSlots = 4;
constexpr int kTripleSlots = 2;
constexpr int kQuadSlots = 9;      // shared by quadruple and ligand bonds
constexpr int kAromaticSlots = 4;
constexpr int kLonePairSlots = 14;

// Bond classes in matching order.
enum BondClass { kSigma, kDouble, kTriple, kQuadruple, kAromatic, kBondClassCount };

// Neighbour codes of a pattern's class lists (besides element numbers and
// -t, "already typed t").
constexpr int kCodeNotHydrogen = -999;
constexpr int kCodeMetal = -1000;
constexpr int kCodeMmffAtom = -1002;     // 1, 6-9, 14-17, 35, 53; first unclaimed neighbour only
constexpr int kCodeOxygenOrHalogen = -1003;
constexpr int kCodeCarbonOrHydrogen = -1004;
constexpr int kCodeHalogen = -1005;

// Element fields at or below this end a scan block (block ends, group
// separators and table ends).
constexpr int kBlockEnd = -400;

// The bonding summary of one atom, or (inside a TypeTemplate) a pattern.
// As a pattern: element > 0 the atomic number required, < 0 the atom must
// already carry type -element, 0 any; negative counts mean "at least".
struct AtomSignature {
    int32_t element;               // atomic number; 0 for a ligand point
    int32_t total;                 // sigma + double + triple + quadruple + aromatic bonds
    int32_t sigmaCount;
    int32_t sigma[kSigmaSlots];
    int32_t doubleCount;
    int32_t doubles[kDoubleSlots];
    int32_t tripleCount;
    int32_t triple[kTripleSlots];
    int32_t quadCount;
    int32_t quad[kQuadSlots];      // quadruple neighbours and ligand neighbours
    int32_t aromaticCount;
    int32_t aromatic[kAromaticSlots];
    int32_t ligandCount;           // its neighbours are in quad[]
    int32_t lonePairCount;
    int32_t lonePair[kLonePairSlots];
    const TypeTemplate* assigned;  // the template the atom was typed with; null when untyped
    int32_t geometry;              // coordination-geometry code; 0 when not computed
};

// One typing rule. type <= 0 cancels a match (-1 is the ligand-point type).
struct TypeTemplate {
    char name[8];           // symbolic type, not terminated when all 8 are used
    int32_t type;
    AtomSignature pattern;
    int32_t priority;       // higher wins; equal: the later row wins
};

// Count and slots of one bond class of a signature or pattern.
struct ClassView {
    int32_t* count;
    int32_t* slots;
    int capacity;
};
inline ClassView bondClass(AtomSignature* s, BondClass c) {
    switch (c) {
        case kSigma: return {&s->sigmaCount, s->sigma, kSigmaSlots};
        case kDouble: return {&s->doubleCount, s->doubles, kDoubleSlots};
        case kTriple: return {&s->tripleCount, s->triple, kTripleSlots};
        case kQuadruple: return {&s->quadCount, s->quad, kQuadSlots};
        default: return {&s->aromaticCount, s->aromatic, kAromaticSlots};
    }
}
inline const ClassView bondClass(const AtomSignature* s, BondClass c) {
    return bondClass(const_cast<AtomSignature*>(s), c);
}

// Fills one signature per atom from the atomic numbers and the connection
// table. A non-zero dump flag prints the table. Labels for messages come
// from pars (null pars: atom numbers). Over-full classes are reported and
// clamped: the count keeps the real number, the slots only what fits.
void setMapSignatures(int atomCount, const int32_t* elements, const int32_t* bondTable,
                      AtomSignature* signatures, int dump, const MerckPars* pars);

// 1 when the atom fits the pattern, else 0.
int matchApat(const AtomSignature* signatures, const AtomSignature* atom, const AtomSignature* pattern);

// True when the atom cannot fit the pattern by its element, type or exact
// counts alone: the first tests of matchApat, cheap enough to run before it.
inline bool patternQuickReject(const AtomSignature* atom, const AtomSignature* p) {
    if (p->element > 0) {
        if (p->element != atom->element) return true;
        return p->total >= 0 && (atom->total != p->total || atom->sigmaCount != p->sigmaCount ||
                                 atom->doubleCount != p->doubleCount || atom->tripleCount != p->tripleCount ||
                                 atom->quadCount != p->quadCount || atom->aromaticCount != p->aromaticCount);
    }
    if (p->element < 0) return atom->assigned == nullptr || atom->assigned->type != -p->element;
    return false;
}

// The best row of the block that starts at firstRow (0-based atom), or null.
// The walk stops at row 399, at rowCount, or before an element field of
// kBlockEnd or below.
const TypeTemplate* getTypeMatch(const AtomSignature* signatures, const TypeTemplate* table, int firstRow,
                                 int atom, int rowCount = 400);

// True when no atom can ever fit the row: its total (non-negative) differs
// from the sum of its class counts, or a class list holds more codes than
// its class has slots.
bool templateCanNeverMatch(const TypeTemplate& row);
