// Sybyl atom typing (mmxtosybyl_) and its rule table.
#include "mechanics/forcefield/SybylTyping.h"

#include "kx/KXOutput.h"
#include "mechanics/forcefield/AtomTyping.h"
#include "mechanics/forcefield/GenericField.h"
#include "mechanics/forcefield/MerckPars.h"
#include "mechanics/forcefield/MmffSetupInternal.h"
#include "mechanics/forcefield/MmffTypeProps.h"
#include "mechanics/forcefield/MmffTypeRules.h"
#include "mechanics/forcefield/MmffTyping.h"
#include "mechanics/forcefield/XTypes.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace {

// Rule rows in the notation of MmffTypeRules (symbol, type, element, total,
// class lists). Groups of elements end with a -500 row; the general rows
// follow the END3 marker.
const RuleRow kSybRows[kSybTypeMapRows] = {
    {"****", 0, 0, 0, "", 0},
    {"C.3", 1, 6, 4, "sig 4: 0 0 0 0", 0},
    {"C.2", 2, 6, 3, "sig 2: 0 0; dbl 1: 0", 0},
    {"C.ar", 3, 6, 3, "sig 1: 0; aro 2: 0 0", 0},
    {"C.ar", 3, 6, 3, "aro 3: 0 0 0", 0},
    {"C.1", 4, 6, 2, "sig 1: 0; aro 1: 0", 0},
    {"C.1", 4, 6, 2, "sig 1: 0; quad 1: 0", 0},
    {"C.1", 4, 6, 2, "sig 1: 0; tri 1: 0", 0},
    {"...", 0, kMarkerBlockEnd, 0, "", 0},
    {"O.3", 8, 8, 2, "sig 2: 0 0", 0},
    {"O.2", 9, 8, 1, "sig 1: 0", 0},
    {"O.2", 9, 8, 1, "dbl 1: 0", 0},
    {"O.2", 9, 8, 1, "aro 1: 0", 0},
    {"...", 0, kMarkerBlockEnd, 0, "", 0},
    {"N.4", 31, 7, 4, "sig 4: 0 0 0 0", 0},
    {"N.3_", 19, 7, 3, "sig 3: 0 0 0", 0},
    {"N.pl3", 19, 7, 3, "sig 1: 0; aro 2: 0 0", 0},
    {"N.pl3", 19, 7, 3, "aro 3: 0 0 0", 0},
    {"N.ar", 11, 7, 2, "aro 2: 0 0", 0},
    {"N.ar", 11, 7, 2, "sig 1: 0; aro 1: 0", 0},
    {"N.2", 6, 7, 2, "sig 1: 0; dbl 1: 0", 0},
    {"N.1", 7, 7, 1, "tri 1: 0", 0},
    {"...", 0, kMarkerBlockEnd, 0, "", 0},
    {"S.O2", 30, 16, 4, "sig 2: 0 0; dbl 2: 8 0", 0},
    {"S.O", 29, 16, 3, "sig 2: 0 0; dbl 1: 8", 0},
    {"S.3", 10, 16, 2, "sig 2: 0 0", 0},
    {"S.2", 18, 16, 1, "dbl 1: 0", 0},
    {"...", 0, kMarkerBlockEnd, 0, "", 0},
    {"F", 16, 9, 1, "sig 1: 0", 0},
    {"Cl", 15, 17, 1, "sig 1: 0", 0},
    {"Br", 14, 35, 1, "sig 1: 0", 0},
    {"I", 17, 53, 1, "sig 1: 0", 0},
    {"...", 0, kMarkerBlockEnd, 0, "", 0},
    {"END1", 0, kMarkerGroup1End, 0, "", 0},
    {"END2", 0, kMarkerGroup2End, 0, "", 0},
    {"END3", 0, kMarkerGroup3End, 0, "", 0},
    {"H", 13, 1, 1, "sig 1: 0", 0},
    {"Li", 24, 3, 1, "sig 1: 0", 0},
    {"Na", 21, 11, 1, "sig 1: 0", 0},
    {"Al", 25, 13, 4, "sig 4: 0 0 0 0", 0},
    {"Si", 27, 14, 4, "sig 4: 0 0 0 0", 0},
    {"P.3", 12, 15, 3, "sig 3: 0 0 0", 0},
    {"K", 22, 19, 1, "sig 1: 0", 0},
    {"Ca", 23, 20, 2, "sig 2: 0 0", 0},
    {"END4", 0, kMarkerTableEnd, 0, "", 0},
};
// N.3 and N.pl3 carry the same pattern, three single bonds, so no row match can tell them apart.
// That is why they stand outside the table: mmxtosybyl_ first matches the provisional N.3_ row and
// then picks one of these two from the bonds of the neighbours.
const RuleRow kN3Row = {"N.3", 5, 7, 3, "sig 3: 0 0 0", 0};
const RuleRow kNplRow = {"N.pl3", 19, 7, 3, "sig 3: 0 0 0", 0};
const RuleRow kAmideRow = {"N.am", 28, 7, 3, "sig 2: 0 0; quad 1: t8", 0};

struct SybTables {
    TypeTemplate map[kSybTypeMapRows];
    TypeTemplate n3, npl, amide;
};

// The rule text is parsed once, on the first call from any thread; call_once makes concurrent
// callers wait until the parse is finished. The tables have static storage, so the row pointers
// kept in AtomSignature::assigned, and compared by address in mmxtosybyl_, stay valid and unique.
const SybTables& tables() {
    static SybTables t;
    static std::once_flag once;
    std::call_once(once, [] {
        std::memset(&t, 0, sizeof t);
        for (int r = 0; r < kSybTypeMapRows; ++r) parseRuleRow(kSybRows[r], &t.map[r]);
        parseRuleRow(kN3Row, &t.n3);
        parseRuleRow(kNplRow, &t.npl);
        parseRuleRow(kAmideRow, &t.amide);
    });
    return t;
}

constexpr int kGroupCount = 6;

// Element group of the first part of the table: carbon, oxygen, nitrogen,
// sulfur, phosphorus, halogens; -1 for the rest.
int elementGroup(int z) {
    switch (z) {
        case 6: return 0;
        case 8: return 1;
        case 7: return 2;
        case 16: return 3;
        case 15: return 4;
        case 9: case 17: case 35: case 53: return 5;
        default: return -1;
    }
}

// The last row of the block from `first` (up to an element of kBlockEnd or
// below) that the atom fits, or null.
const TypeTemplate* lastFit(const AtomSignature* sig, int atom, const TypeTemplate* map, int first) {
    const TypeTemplate* found = nullptr;
    // The scan does not stop at a fit, so row order is precedence: a more specific row must come
    // after the general one it refines. It ends at the first marker row, so a start in the
    // nitrogen block, row 14, looks at rows 14 to 21 and stops at the end row 22.
    for (int r = first; r < kSybTypeMapRows && map[r].pattern.element > kBlockEnd; ++r)
        if (!patternQuickReject(&sig[atom], &map[r].pattern) && matchApat(sig, &sig[atom], &map[r].pattern))
            found = &map[r];
    return found;
}

}  // namespace

const TypeTemplate* sybTypeMap() { return tables().map; }
const TypeTemplate* sybN3Map() { return &tables().n3; }
const TypeTemplate* sybNplMap() { return &tables().npl; }
const TypeTemplate* sybAmideMap() { return &tables().amide; }

void labelSyb1(int type, int element, char* label) {
    std::memset(label, 0, 8);
    if (type >= 1 && type <= kSybylTypeCount) {
        std::strncpy(label, sybylTypeNames[type], 8);
        return;
    }
    const int code = -type;
    getxtype(&code, &element, label);
}

void labelSybyl(int n, const int32_t* types, const int32_t* elements, char* labels) {
    std::memset(labels, 0, 8 * static_cast<size_t>(n > 0 ? n : 0));
    for (int a = 0; a < n; ++a) {
        char* label = labels + 8 * static_cast<size_t>(a);
        if (types[a] >= 1 && types[a] <= kSybylTypeCount && elements[a] > 0) {
            std::strncpy(label, sybylTypeNames[types[a]], 8);
        } else {
            // Unlike labelSyb1 this takes the absolute value, so types 40 and -40 give the same
            // generic label. A type in 1..31 also lands here when its element is 0 or below.
            const int code = std::abs(types[a]);
            getxtype(&code, &elements[a], label);
            label[7] = '\0';
        }
    }
}

void dumpSybylRules() {
    KX_printf("\n Rules used in typing Sybyl atoms:\n");
    KX_printf("Generic:\n");
    const TypeTemplate* map = sybTypeMap();
    int number = 0;
    bool afterEnd = false;
    for (int r = 0; r < 100 && r < kSybTypeMapRows && map[r].pattern.element > kMarkerTableEnd; ++r) {
        const int element = map[r].pattern.element;
        // Rules are told from markers by number: -499 and above is a rule, including the heading
        // row with element 0. The heading therefore prints as 1, C.3 (row 1) as 2, and O.3 (row 9)
        // as 9, because the end row 8 takes no number.
        if (element >= -499) {
            if (afterEnd) KX_printf("\n");
            KX_printf("%3d) ", ++number);
            printTM(&map[r]);
            afterEnd = false;
        } else if (element == kMarkerBlockEnd) {
            KX_printf(".");
            afterEnd = true;
        } else if (element <= kMarkerGroup1End) {
            KX_printf("\n");
        }
    }
    KX_printf("\n");
}

int mmxtosybyl_(const int* atomCount, const int32_t* atomicNumbers, const int32_t* bondTable,
                const double* coordinates, const uint32_t* runFlags, int32_t* types, char* labels, const MerckPars* pars) {
    const int n = *atomCount > 0 ? *atomCount : 0;
    const int level = static_cast<int>(*runFlags & 7u);
    // At least one record is requested even for an empty molecule, since calloc of zero bytes may
    // return null and would then look like a failure. The zeroed memory starts each record without
    // an assigned template.
    AtomSignature* sig = static_cast<AtomSignature*>(std::calloc(n > 0 ? n : 1, sizeof(AtomSignature)));
    if (sig == nullptr) {
        KX_printf("Unable to allocate atoms list\n");
        return 12;
    }
    if (level > 5) {
        KX_printf("Dumping Sybyl Rules\n");
        dumpSybylRules();
    }
    setMapSignatures(n, atomicNumbers, bondTable, sig, level > 5 ? 1 : 0, pars);
    const TypeTemplate* map = sybTypeMap();

    // First row of each element group.
    int groupStart[kGroupCount];
    for (int& g : groupStart) g = -1;
    int end3 = -1;
    // Row 0 is the heading, so the search starts at 1 and stops at END3, which keeps the general
    // rows out of the groups. Carbon starts at row 1, oxygen at 9, nitrogen at 14, sulfur at 23
    // and the halogens at 28. Phosphorus has no row here, keeps -1 and is typed by the general
    // rows.
    for (int r = 1; r < 100 && r < kSybTypeMapRows; ++r) {
        const int element = map[r].pattern.element;
        if (element == kMarkerGroup3End) {
            end3 = r;
            break;
        }
        const int g = element > 0 ? elementGroup(element) : -1;
        if (g >= 0 && groupStart[g] < 0) groupStart[g] = r;
    }

    for (int a = 0; a < n; ++a) {
        const int g = elementGroup(sig[a].element);
        if (g < 0 || groupStart[g] < 0) continue;
        const TypeTemplate* t = lastFit(sig, a, map, groupStart[g]);
        // The test is by address, so kSybProvisionalNitrogenRow must follow the N.3_ row whenever
        // rows are added or removed above it. A single-bonded neighbour with a double or
        // delocalised bond makes the nitrogen planar: the one in aniline becomes N.pl3 (type 19),
        // the one in methylamine N.3 (type 5).
        if (t == &map[kSybProvisionalNitrogenRow]) {
            bool conjugated = false;
            const int used = sig[a].sigmaCount < 3 ? sig[a].sigmaCount : 3;
            for (int s = 0; s < used; ++s) {
                // Signature slots hold 1-based atom numbers, while sig is indexed from 0.
                const int b = sig[a].sigma[s] - 1;
                if (b >= 0 && b < n && (sig[b].doubleCount > 0 || sig[b].aromaticCount > 0)) conjugated = true;
            }
            t = conjugated ? sybNplMap() : sybN3Map();
        }
        if (t != nullptr) sig[a].assigned = t;
    }
    // The general rows lie between END3 and END4 and are tried on every atom, whatever its
    // element. A fit here replaces the result of the element groups, and a miss leaves it alone.
    if (end3 >= 0) {
        for (int a = 0; a < n; ++a) {
            const TypeTemplate* t = lastFit(sig, a, map, end3 + 1);
            if (t != nullptr) sig[a].assigned = t;
        }
    }

    int untyped = 0;
    for (int a = 0; a < n; ++a) {
        if (sig[a].assigned == nullptr) {
            // X types made earlier are tried before a new one is built, and the first fit wins.
            // xTypeMap and numXtypes are also used by typeByTemplates, so a row added there can
            // match here.
            for (int r = 0; r < numXtypes && r < kMaxXTypes; ++r) {
                if (matchApat(sig, &sig[a], &xTypeMap[r].pattern)) {
                    sig[a].assigned = &xTypeMap[r];
                    break;
                }
            }
        }
        if (sig[a].assigned == nullptr) {
            int highest = lastMerckType();
            const TypeTemplate* made = nullptr;
            makeXtype(sig, a, coordinates, &made, &highest, xTypeMap, &numXtypes, kMaxXTypes);
            if (made != nullptr && pars != nullptr && pars->printLevel > 2)
                KX_printf("  Unknown atom type %s (%d).  Using X-type\n", setupLabel(pars, a).text, a + 1);
        }
        char* label = labels + 8 * static_cast<size_t>(a);
        if (sig[a].assigned != nullptr) {
            std::memcpy(label, sig[a].assigned->name, 8);
            // An atom of element 0 is reported as type -7 whatever template it matched, though its
            // label still comes from that template.
            types[a] = sig[a].element == 0 ? -7 : sig[a].assigned->type;
        } else {
            // types is input as well as output: an atom without a template keeps the number the
            // caller passed in, and its label is made from that number.
            labelSyb1(types[a], sig[a].element, label);
            ++untyped;
        }
    }
    std::free(sig);
    return -untyped;
}
