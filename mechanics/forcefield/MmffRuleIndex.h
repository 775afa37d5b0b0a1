// The MMFF94 typing's view of its rule tables, built when the tables are
// set or read (resetMmffTypeTables, readMerckParams) and only read while
// atoms are typed: for each scan of genTypeMap or hTypeMap (a start row,
// read to its block end) and each element, the rows an atom of that
// element could fit, as 32-byte records in row order. The matcher walks
// one such run instead of the 250-byte table rows, and opens a full row
// only when the atom passes the record's tests (counts, neighbour elements
// and types, or the atom's own type).
#pragma once

#include <cstdint>

struct AtomSignature;
struct TypeTemplate;

// Element classes of the group starts (ruleElementClass).
constexpr int kRuleClasses = 6;
constexpr int kRuleGroups = 3;

// Scans: group g, class c is scan g * kRuleClasses + c; then the extra
// rules (after the group-3 end) and the hydrogen rules (hTypeMap from row 0).
constexpr int kScanExtra = kRuleGroups * kRuleClasses;
constexpr int kScanHydrogen = kScanExtra + 1;
constexpr int kRuleScans = kScanHydrogen + 1;

// Atoms of elements 0..kRuleIndexElements-1 are served by the index; any
// other element walks the table itself.
constexpr int kRuleIndexElements = 128;

// How a record rejects an atom before the full match.
enum RuleKeyMode : uint8_t {
    kRuleExact,     // element and exact total: `test` must equal the atom's counts key
    kRuleTyped,     // "already typed": `test` is the type the atom must carry
    kRuleOpen,      // element 0 or "at least" total: no cheap test
    kRuleWide,      // counts beyond a byte: the row's own quick test
};

struct RuleKey {
    uint64_t test;      // kRuleExact: total, sigma, double, triple, quadruple, aromatic, a byte each;
                        // kRuleTyped: the type
    uint64_t needs;     // kRuleExact: bit (z & 63) of each element z the class lists name before
                        // their first 0; the atom's neighbours must show them all
    uint64_t needsTyped;   // kRuleExact: the same for the types t of "already typed t" codes
    int32_t priorMax;   // highest priority of the records before this one in its run (INT32_MIN: none)
    uint16_t row;       // row in its table
    RuleKeyMode mode;
};

// The counts key of an atom (counts above 254 stand as 255, which no
// record of mode kRuleExact holds).
uint64_t ruleCountsKey(const AtomSignature& atom);
// Bit (z & 63) of the element z of each neighbour the class lists of the
// atom show (what a kRuleExact record's needs are tested against).
uint64_t ruleNeighbourMask(const AtomSignature* signatures, const AtomSignature& atom);
// The same for the types of the neighbours (0 bits for untyped ones).
uint64_t ruleNeighbourTypeMask(const AtomSignature* signatures, const AtomSignature& atom);
// The key a kRuleTyped record compares with: the atom's type (none for an
// untyped atom or a type that is not positive).
uint64_t ruleTypeKey(const AtomSignature& atom);

// One run of records.
struct RuleRun {
    const RuleKey* keys;
    int count;
};

// The records of the scan for an atom of the element with that counts key
// (ruleCountsKey): rows of exact counts only when the counts are the
// atom's, and every other row; none when the scan has no start row. Count
// -1 when the element is outside the index: walk the table from
// mmffScanStart.
RuleRun mmffRuleRun(int scan, int element, uint64_t counts);
// First row of a scan, -1 when the table has none.
int mmffScanStart(int scan);

// Rebuilds the index from genTypeMap and hTypeMap. Called by the writers of
// those tables; must not run while a typing reads the index (the parameter
// file's tables lock serialises the two).
void rebuildMmffRuleIndex();
