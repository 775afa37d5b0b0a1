// The classic Sybyl atom types (see SybylTypes.h).
#include "CLMacGUI/model/SybylTypes.h"

#include <strings.h>

#include <cstring>
#include <new>
#include <string>

#include "CLMacGUI/model/Elements.h"

namespace {

// One row of the table that both directions of the type conversion share. The row's index is the
// Sybyl type number itself, so lookups by number index the table directly and lookups by text
// search it and return the position found.
struct SybylType {
    const char* text;
    int atomicNumber;
    int geometry;
};

// The order is fixed: Typing::type returns these positions as bare numbers, for example 28 for
// "N.am" and 31 for "N.4". Moving or inserting a row would silently change the meaning of those
// returns.
const SybylType kTypes[kSybylClassicTypes] = {
    {"", 0, 0},       {"C.3", 6, 4},   {"C.2", 6, 3},   {"C.ar", 6, 3}, {"C.1", 6, 2},  {"N.3", 7, 4},
    {"N.2", 7, 3},    {"N.1", 7, 2},   {"O.3", 8, 4},   {"O.2", 8, 3},  {"S.3", 16, 4}, {"N.ar", 7, 3},
    {"P.3", 15, 4},   {"H", 1, 1},     {"Br", 35, 1},   {"Cl", 17, 1},  {"F", 9, 1},    {"I", 53, 1},
    {"S.2", 16, 3},   {"N.pl3", 7, 3}, {"LP", 0, 1},    {"Na", 11, 1},  {"K", 19, 1},   {"Ca", 20, 2},
    {"Li", 3, 1},     {"Al", 13, 4},   {"Du", 0, 0},    {"Si", 14, 4},  {"N.am", 7, 3}, {"S.O", 16, 4},
    {"S.O2", 16, 4},  {"N.4", 7, 4},
};

// Element symbols beyond the element table, 104 to 109.
const char* const kHeavySymbols[] = {"Rf", "Ha", "Unh", "Uns", "Uno", "Une"};
constexpr int kElementTableEnd = 103;  // the program's element table ends at Lr
// Elements a mol2 type text may name: "Du" (0) to "Uno" (108).
constexpr int kMol2Elements = 109;

// Elements up to 103 come from the shared table and heavier ones from kHeavySymbols, so 104 gives
// index 0, "Rf". There is no upper check: callers must not pass more than 109.
const char* ElementSymbol(int atomicNumber) {
    if (atomicNumber == 0) return "Du";
    if (atomicNumber <= kElementTableEnd) return atomicNumber > 0 ? atomLUT[atomicNumber].label : "?";
    return kHeavySymbols[atomicNumber - kElementTableEnd - 1];
}

// Indexed by bond type number; the empty texts at 6 and 7 keep "du", "un" and "nc" at 8, 9 and 10.
const char* const kBondTexts[] = {"", "1", "2", "3", "am", "ar", "", "", "du", "un", "nc"};

// Bonds of one atom counted by order.
struct BondCounts {
    // Orders other than 1, 2, 3 and 5 go to other. They still raise total(), so a test such as
    // total 4 with 4 single bonds fails for an atom that also has an odd bond.
    int single = 0, dbl = 0, triple = 0, aromatic = 0, other = 0;
    int total() const { return single + dbl + triple + aromatic + other; }
};

// Holds references to the caller's atoms and bonds, so it must not outlive them. The counts need
// to be complete for the whole molecule before type() is called, because the nitrogen and sulfur
// rules look at neighbours' counts too.
struct Typing {
    const std::vector<SybylAtomIn>& atoms;
    const std::vector<SybylBondIn>& bonds;
    std::vector<BondCounts> counts;

    bool valid(const SybylBondIn& b) const {
        const int n = int(atoms.size());
        return b.a >= 0 && b.a < n && b.b >= 0 && b.b < n;
    }
    // Assumes the atom is one end of the bond; for an atom that is not, it would return b.a.
    int other(const SybylBondIn& b, int atom) const { return b.a == atom ? b.b : b.a; }
    bool isTerminalOxygen(int atom) const { return atoms[atom].atomicNumber == 8 && counts[atom].total() == 1; }
    // Whether the atom's double bonds (in bond order) go to terminal
    // oxygens: any of them, or all of them.
    bool doubleToTerminalOxygen(int atom, bool all) const {
        for (const SybylBondIn& b : bonds) {
            if (b.order != 2 || !valid(b) || (b.a != atom && b.b != atom)) continue;
            const bool oxygen = isTerminalOxygen(other(b, atom));
            if (oxygen && !all) return true;
            if (!oxygen && all) return false;
        }
        // Reached when no bond settled the question. With all set, an atom without double bonds
        // therefore gives true, which is why the sulfone rule checks for two double bonds first.
        return all;
    }
    // A carbonyl carbon: C, trigonal, two single bonds and a double bond to
    // a terminal oxygen.
    bool isCarbonylCarbon(int atom) const {
        const BondCounts& c = counts[atom];
        return atoms[atom].atomicNumber == 6 && atoms[atom].geometry == 3 && c.total() == 3 && c.single == 2 &&
               c.dbl == 1 && doubleToTerminalOxygen(atom, false);
    }
    // In acetamide the carbon has single bonds to CH3 and N and a double bond to an oxygen with no
    // other bond, so the nitrogen qualifies. A C=S or C=N neighbour does not.
    bool isAmideNitrogen(int atom) const {
        for (const SybylBondIn& b : bonds)
            if (b.order == 1 && valid(b) && (b.a == atom || b.b == atom) && isCarbonylCarbon(other(b, atom)))
                return true;
        return false;
    }
    int type(int atom) const;
};

// Returns a position in kTypes when the element, bond counts and, for many elements, the geometry
// code fit a rule.
int Typing::type(int atom) const {
    const BondCounts& c = counts[atom];
    const int s = c.single, d = c.dbl, t = c.triple, a = c.aromatic, total = c.total();
    const int g = atoms[atom].geometry;
    switch (atoms[atom].atomicNumber) {
    case 0: if (total == 0) return 26; break;
    case 1: if (total == 1 && s == 1) return 13; break;
    case 3: if (total == 1 && s == 1) return 24; break;
    case 6:
        if (total == 4 && g == 4 && s == 4) return 1;
        if (total == 3 && g == 3 && s == 2 && d == 1) return 2;
        // A benzene carbon has one single and two aromatic bonds, which sum to 3. Three single
        // bonds on a trigonal carbon pass as well.
        if (total == 3 && g == 3 && s + a == 3) return 3;
        if (total == 2 && g == 2 && s == 1 && t == 1) return 4;
        break;
    case 7:
        if (total == 4 && g == 4 && s == 4) return 31;
        if (total == 3 && g == 4 && s == 3) return 5;
        if (total == 3 && g == 3 && s == 1 && a == 2) return 19;
        // Only a trigonal nitrogen with three single bonds is tested as an amide; a pyramidal one
        // was already typed 5 above.
        if (total == 3 && g == 3 && s == 3) return isAmideNitrogen(atom) ? 28 : 19;
        if (total == 2 && g == 3 && s == 1 && d == 1) return 6;
        if (total == 2 && g == 3 && s + a == 2) return 11;
        if (total == 1 && t == 1) return 7;
        break;
    // Two single bonds make an oxygen or a sulfur sp3 whatever geometry
    // code the coordinates gave it (a short O-H and C-O read as trigonal).
    case 8:
        if (total == 2 && s == 2) return 8;
        if (total == 1 && (d == 1 || a == 1)) return 9;
        break;
    case 9: if (total == 1 && s == 1) return 16; break;
    case 11: if (total == 1 && s == 1) return 21; break;
    case 13: if (total == 4 && g == 4 && s == 4) return 25; break;
    case 14: if (total == 4 && g == 4 && s == 4) return 27; break;
    case 15: if (total == 3 && g == 4 && s == 3) return 12; break;
    case 16:
        // Both double bonds must end on terminal oxygens here, while the sulfoxide rule below has
        // just one double bond to check.
        if (total == 4 && g == 4 && s == 2 && d == 2 && doubleToTerminalOxygen(atom, true)) return 30;
        if (total == 3 && g == 4 && s == 2 && d == 1 && doubleToTerminalOxygen(atom, false)) return 29;
        if (total == 2 && s == 2) return 10;
        if (total == 1 && d == 1) return 18;
        break;
    case 17: if (total == 1 && s == 1) return 15; break;
    case 19: if (total == 1 && s == 1) return 22; break;
    case 20: if (total == 2 && g == 2 && s == 2) return 23; break;
    case 35: if (total == 1 && s == 1) return 14; break;
    case 53: if (total == 1 && s == 1) return 17; break;
    default: break;
    }
    // No rule fitted. The negated geometry code is never positive for a code of 0 or more, so
    // xtosybyl counts the atom as unknown: a carbon of geometry 4 with three single bonds gives
    // -4.
    return -g;
}

}  // namespace

int sybyl2Xan(int number) {
    if (number < 0) return 0;
    if (number < kSybylClassicTypes) return kTypes[number].atomicNumber;
    // Numbers from the end of the classic table to 34 stand for no element; above that the atomic
    // number is the number less 34, so 40 gives 6.
    if (number <= 34) return 0;
    return number - 34;
}

int sybyl2Xat(int number) {
    if (number < 0 || number >= kSybylClassicTypes) return 0;
    return kTypes[number].geometry;
}

const char* sybylTypeText(int number) {
    if (number < 0 || number >= kSybylClassicTypes) return "";
    return kTypes[number].text;
}

int sybylmne2sybyl(const char* text) {
    if (!text || !*text) return 0;
    // Classic types are tried first, ignoring case, so "Na" gives 21 and not an element number.
    // The search starts at 1 because row 0 is the empty text.
    for (int i = 1; i < kSybylClassicTypes; ++i)
        if (strcasecmp(text, kTypes[i].text) == 0) return i;
    // Otherwise only the part before the first dot counts: "C.cat" is looked up as "C" and gives
    // carbon's element number.
    std::string symbol(text, strcspn(text, "."));
    if (symbol.empty() || symbol.size() > 2) return 0;
    for (int z = 0; z < kMol2Elements; ++z)
        if (strcasecmp(symbol.c_str(), ElementSymbol(z)) == 0) return z + kSybylElementBase;
    return 0;
}

const char* sybylAtomSymbol(int number) {
    if (number >= 0 && number < kSybylClassicTypes) {
        const char* text = kTypes[number].text;
        if (number == 20 || number == kSybylDummy) return text;  // "LP" and "Du" name no element
        return number == 0 ? "" : ElementSymbol(kTypes[number].atomicNumber);
    }
    if (number > kSybylElementBase && number <= kSybylLastType) return ElementSymbol(number - kSybylElementBase);
    return "";
}

// Differs from sybylAtomSymbol only for classic types: number 2 gives "C.2" here and "C" there.
const char* sybylAtomTypeText(int number) {
    if (number >= 0 && number < kSybylClassicTypes) return kTypes[number].text;
    return sybylAtomSymbol(number);
}

const char* sybylBondText(int number) {
    const int count = int(sizeof kBondTexts / sizeof kBondTexts[0]);
    return number >= 0 && number < count ? kBondTexts[number] : "";
}

// Works in three passes, each needing the one before: count bonds per atom, type the atoms, then
// type the bonds. Returns the number of untyped atoms and bonds together, 0 when everything was
// typed, or -1 when memory ran out.
int xtosybyl(const std::vector<SybylAtomIn>& atoms, const std::vector<SybylBondIn>& bonds, std::vector<int>* types,
             std::vector<int>* bondTypes, int* unknownAtoms, int* unknownBonds) {
    *unknownAtoms = *unknownBonds = 0;
    try {
        types->assign(atoms.size(), 0);
        bondTypes->assign(bonds.size(), kSybylBondUnknown);
        Typing typing{atoms, bonds, std::vector<BondCounts>(atoms.size())};
        for (const SybylBondIn& b : bonds) {
            // Bonds of order 0 or with an atom index out of range add nothing to the counts, but
            // they keep their entry in bondTypes.
            if (!typing.valid(b) || b.order == 0) continue;
            for (int end : {b.a, b.b}) {
                BondCounts& c = typing.counts[end];
                switch (b.order) {
                case 1: ++c.single; break;
                case 2: ++c.dbl; break;
                case 3: ++c.triple; break;
                case 5: ++c.aromatic; break;
                default: ++c.other; break;
                }
            }
        }
        for (size_t i = 0; i < atoms.size(); ++i) {
            (*types)[i] = typing.type(int(i));
            if ((*types)[i] <= 0) ++*unknownAtoms;
        }
        for (size_t i = 0; i < bonds.size(); ++i) {
            const SybylBondIn& b = bonds[i];
            int& type = (*bondTypes)[i];
            switch (b.order) {
            case 1: {
                type = 1;
                if (!typing.valid(b)) break;
                const int ta = (*types)[b.a], tb = (*types)[b.b];
                // The nitrogen may be at either end. In N-methylacetamide only the bond from N to
                // the carbonyl carbon becomes an amide bond; the one to the methyl carbon, type 1,
                // stays single.
                if ((ta == 28 && tb == 2 && typing.doubleToTerminalOxygen(b.b, false)) ||
                    (tb == 28 && ta == 2 && typing.doubleToTerminalOxygen(b.a, false)))
                    type = kSybylBondAmide;
                break;
            }
            case 2:
            case 3:
            case 5: type = b.order; break;
            default: type = kSybylBondUnknown; ++*unknownBonds; break;
            }
        }
    } catch (const std::bad_alloc&) {
        // All allocation happens before anything is counted, so both unknown counts are still 0
        // here.
        return -1;
    }
    return *unknownAtoms + *unknownBonds;
}
