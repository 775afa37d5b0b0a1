// Shared state of one xtomerck_ call and the helpers its steps use
// (aromaticity, formal charges). Internal to the MMFF94 typing.
#pragma once

#include "mechanics/forcefield/AtomTyping.h"
#include "mechanics/forcefield/MmffTypeProps.h"

#include <cstdint>
#include <cstring>

struct AtomRuleKeys;
struct MerckPars;
struct Ring;

struct MmffTypingJob {
    int n;                          // atoms
    AtomSignature* sig;             // one per atom
    int32_t* bondTable;
    const int32_t* atomicNumbers;
    const double* coords;
    double aromOopSum;              // degrees
    uint32_t runFlags, engineFlags;
    int flagLevel;                  // low three bits of runFlags
    int printLevel;                 // job print level
    MerckTypeProps* props;          // aProps (row of type t at t + 1)
    const MerckPars* pars;          // labels (may be null)
    Ring* rings;
    int ringCount;
    int32_t* atomRings;             // kRingSlotsPerAtom per atom
    const AtomRuleKeys* ruleKeys;   // one per atom, set once the signatures are final
};

inline int typeOf(const MmffTypingJob& job, int atom) {
    const TypeTemplate* t = job.sig[atom].assigned;
    return t != nullptr ? t->type : 0;
}

// The properties of the atom's current type (the zero row when untyped or
// out of range).
const MerckTypeProps& propsOf(const MmffTypingJob& job, int atom);
const MerckTypeProps& propsOfType(const MmffTypingJob& job, int type);

// The formal charge of the atom's type: its charge column (above 99 when
// the formal-charge step decides it from the neighbourhood), or the charge
// of a centre typed by a fall-back row, which shares its type with neutral
// centres: +1 for the S+ rows of a double bond, -1 for the N- and P- rows,
// 0 for the N-H of P=NH (typed as the anion NM) and for a sulfonium S+ of
// three sigma bonds (type 17, whose charge is 0).
double typeFormalCharge(const MmffTypingJob& job, int atom);
// The charge the aromaticity's ring count takes for the atom: the formal
// charge, but +1 for every S+ of the fall-back rows (a ring's sulfonium
// counts as the cation it is).
double typeRingCharge(const MmffTypingJob& job, int atom);

// The atom's symbol, terminated (empty when untyped).
struct Symbol {
    char text[9];
};
Symbol symbolOf(const MmffTypingJob& job, int atom);
inline bool symbolIs(const MmffTypingJob& job, int atom, const char* s) {
    return std::strcmp(symbolOf(job, atom).text, s) == 0;
}
inline bool symbolBegins(const MmffTypingJob& job, int atom, const char* s) {
    return std::strncmp(symbolOf(job, atom).text, s, std::strlen(s)) == 0;
}

// Fixed-width atom label for messages.
struct AtomLabel {
    char text[40];
};
AtomLabel labelOf(const MmffTypingJob& job, int atom);

// Replaces the atom's template when it is untyped or its priority is not
// above the candidate's; true when it did.
bool replaceWhenNotWeaker(AtomSignature* s, const TypeTemplate* candidate);

// Aromaticity and small-ring types (after the pattern passes).
void mmffAromaticity(MmffTypingJob& job);
// Formal charges and the net-charge removal.
void mmffFormalCharges(const MmffTypingJob& job, double* charges);
