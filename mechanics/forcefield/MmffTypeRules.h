// The built-in MMFF94 typing rules: the general, hydrogen, ligand and
// neighbour-dependent TypeTemplate tables and the aromatic retyping rules.
// The tables are process-wide and writable: the parameter file appends its
// SYMB, HDEF and AROM rows after the built-in ones. resetMmffTypeTables
// restores the built-in state.
#pragma once

#include "mechanics/forcefield/AtomTyping.h"

// Table sizes (rows beyond the built-in ones are empty).
constexpr int kGenTypeMapRows = 400;
constexpr int kHTypeMapRows = 50;
constexpr int kHoTypeMapRows = 9;
constexpr int kLigMapRows = 14;
constexpr int kXTypeMapRows = 112;
constexpr int kAromDRows = 100;

// Marker element values of the rule tables.
constexpr int kMarkerBlockEnd = -500;
constexpr int kMarkerGroup1End = -32768;
constexpr int kMarkerGroup2End = -32769;
constexpr int kMarkerGroup3End = -32770;
constexpr int kMarkerTableEnd = -40000;

extern TypeTemplate genTypeMap[kGenTypeMapRows];
extern TypeTemplate hTypeMap[kHTypeMapRows];
extern TypeTemplate hoTypeMap[kHoTypeMapRows];
extern TypeTemplate LigMap[kLigMapRows];
extern TypeTemplate xTypeMap[kXTypeMapRows];
extern TypeTemplate st1[5], st2[15], st3[11], st4[4], st5[13], st6[3], st7[18], st8[13], st9[6];
extern TypeTemplate stCrings[7];
extern TypeTemplate O2CM[1], NNeN[1], NCNp[1], CNNp[1], NGDp[1], CGDp[1];

// One aromatic retyping rule; the rules end at the first row whose ring
// size is not positive.
struct AromTypeRule {
    char pattern[12];       // compared with the atom's symbol over at most 5 characters; "*" matches the rest
    TypeTemplate target;    // the type given (name and type number)
    int32_t element;
    int32_t ringSize;
    int32_t position;       // 0 any; 5-rings: 1 the lone-pair atom, 2 next to it, 3 two away, 4 no lone-pair atom
    int32_t cationic;
    int32_t anionic;
    int32_t special;        // 0 none, 1 five three-connected carbons, 2 all bonded to one ligand point
};
extern AromTypeRule aromD[kAromDRows];
// Priority of the built-in six-ring aromatic targets (five-ring targets: one
// more): above every neighbourhood rule.
constexpr int kAromaticTargetPriority = 5;

// A rule row in the notation of the transcribed tables: element values
// as stored (tN as -N, markers as their value); lists as "sig 2: 7 0;
// dbl 1: 8", with codes NONH, METAL, MMFFA, OXHAL and tN, and "lp N".
struct RuleRow {
    const char* symbol;
    int type;
    int element;
    int total;
    const char* lists;
    int priority;
};
// Fills a template from a row; false when the lists text is malformed.
bool parseRuleRow(const RuleRow& row, TypeTemplate* out);

// Restores every rule table to its built-in rows (the X types are cleared)
// and rebuilds the typing's index of them (MmffRuleIndex.h).
void resetMmffTypeTables();

// Number of built-in rows of each table (for tests and the file reader).
struct BuiltinTable {
    const char* name;
    TypeTemplate* rows;
    int capacity;
    int builtinRows;
};
int builtinTableCount();
const BuiltinTable& builtinTable(int index);
int builtinAromRuleCount();
