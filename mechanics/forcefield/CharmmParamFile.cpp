// Reader of the CHARMM parameter file (fcharmm0) and the built-in CHARMM
// typing rules.
#include "mechanics/forcefield/CharmmParamFile.h"

#include "kx/KXFiles.h"
#include "kx/KXOutput.h"
#include "kx/KXRuntime.h"
#include "mechanics/forcefield/MmffTypeRules.h"
#include "mechanics/forcefield/MmffTyping.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

MerckParamFile gCharmmParamFile = {};
TypeTemplate charmmMap[kCharmmMapRows];
TypeTemplate charmmHmap[kCharmmHmapRows];
TypeDict* charmmDict = nullptr;
CharmmTypeProps* charmmProps = nullptr;

namespace {

// Built-in general rows (symbol, type, element, total, classes).
const RuleRow kCharmmBuiltin[] = {
    {"CTL1", 21, 6, 4, "sig 4: 1", 0},
    {"CTL2", 22, 6, 4, "sig 4: 1 1", 0},
    {"CTL3", 23, 6, 4, "sig 4: 1 1 1", 0},
    {"CTL5", 24, 6, 4, "sig 4: 7 1 1 1", 0},
    {"CEL1", 25, 6, 3, "sig 2: 1; dbl 1", 0},
    {"CEL2", 26, 6, 3, "sig 2: 1 1; dbl 1", 0},
    {"CL", 20, 6, 3, "sig 2: 8; dbl 1: 8", 0},
    {"OBL", 60, 8, 1, "dbl 1: 6", 0},
    {"OCL", 61, 8, 1, "aro 1: 6", 0},
    {"OT", 62, 8, 2, "sig 2: 1 1", 0},
    {"OSL", 63, 8, 2, "sig 2: 6 NONH", 0},
    {"O2L", 64, 8, 1, "dbl 1: 16", 0},
    {"O2L", 64, 8, 1, "dbl 1: 15", 0},
    {"OHL", 65, 8, 2, "sig 2: 1", 0},
    {"NTL", 40, 7, 4, "sig 4", 0},
    {"NH3L", 41, 7, 4, "sig 4: 1 1 1", 0},
    {"SL", 85, 16, 4, "sig 4", 0},
    {"PL", 80, 15, 4, "sig 4", 0},
    {"END1", 0, kMarkerGroup1End, 0, "", 0},
    {"END2", 0, kMarkerGroup2End, 0, "", 0},
    {"END3", 0, kMarkerGroup3End, 0, "", 0},
    {"CLA", 90, 17, 0, "", 0},
    {"SOD", 91, 11, 0, "", 0},
    {"MG", 94, 12, 0, "", 0},
    {"POT", 93, 19, 0, "", 0},
};
// Built-in hydrogen rows: element, total and classes describe the heavy
// atom; a negative element is "typed as".
const RuleRow kCharmmHBuiltin[] = {
    {"HL", 1, 0, -1, "", 0},
    {"HCL", 2, -40, -1, "", 0},
    {"HCL", 2, -41, -1, "", 0},
    {"HOL", 4, 8, 2, "sig 2: NONH 1", 0},
    {"HT", 3, -62, 0, "", 0},
    {"HAL1", 5, -21, 0, "", 0},
    {"HAL2", 6, -22, 0, "", 0},
    {"HAL3", 7, -23, 0, "", 0},
    {"HEL1", 8, -25, 0, "", 0},
    {"HEL2", 9, -26, 0, "", 0},
};
constexpr int kCharmmBuiltinRows = static_cast<int>(sizeof kCharmmBuiltin / sizeof kCharmmBuiltin[0]);
constexpr int kCharmmHBuiltinRows = static_cast<int>(sizeof kCharmmHBuiltin / sizeof kCharmmHBuiltin[0]);

// Set once resetCharmmTables has filled both tables; fcharmm0 fills them itself while this is
// still false.
bool gTablesMade = false;
// Rows in use, not counting the end row, so this is also the index where the next SYMB rule of the
// file lands. gHmapRows does the same for HDEF.
int gMapRows = kCharmmBuiltinRows;
int gHmapRows = kCharmmHBuiltinRows;

constexpr int kLineBuffer = kMerckLineMax + 2;

struct Keyword {
    const char* word;
    int kind;
};
const Keyword kKeywords[] = {
    {"SYMB", kSecSymb}, {"HDEF", kSecHdef}, {"AROM", kSecArom}, {"BONDS", kSecBond}, {"ANGLES", kSecAng},
    {"IMPROPER", kSecOop}, {"DIHEDRAL", kSecTor}, {"NONBONDED", kSecVdw},
};

// Stores one NONBONDED line under its type number. "CTL2 0.0 -0.05 2.0" gives eps -0.05 and r 2.0,
// and the 1-4 values repeat them; with "0.0 -0.01 1.9" added, eps14 becomes -0.01 and r14 1.9. A
// later line for the same type overwrites the earlier one.
int readNonbonded(const char* line) {
    char name[16];
    const char* p = firstWordOf(line, name, 15);
    double v[6];
    int got = 0;
    for (; got < 6; ++got) {
        char* end = nullptr;
        errno = 0;
        const double x = std::strtod(p, &end);
        // strtod leaves end at p when no number follows, so a trailing comment or the end of the
        // line stops the loop with got as the count of values read.
        if (end == p || !std::isfinite(x)) break;
        v[got] = x;
        p = end;
    }
    // Fields: ignored, eps, R, ignored, eps 1-4, R 1-4.
    if (name[0] == '\0' || got < 3) {
        KX_printf("cannot parse template in VDW section\n>> %s\n", line);
        return 6;
    }
    // The name must already be in the dictionary, so a SYMB or HDEF rule that introduces a type
    // has to come before its NONBONDED line. The range check keeps the index inside charmmProps.
    const int type = convTypeName2Num(name, charmmDict);
    if (type < 1 || type > kTypeDictMaxType) {
        KX_printf("Bad type name '%s' on line:\n>>%s\n", name, line);
        return 6;
    }
    CharmmTypeProps& row = charmmProps[type];
    row.hasVdw = true;
    row.eps = v[1];
    row.r = v[2];
    // The two 1-4 fields fall back separately: with exactly five numbers eps14 is taken from the
    // line while r14 still repeats r.
    row.eps14 = got >= 5 ? v[4] : v[1];
    row.r14 = got >= 6 ? v[5] : v[2];
    return 0;
}

// Enters a rule's name under its type number when that number has none
// (a refused entry prints its message): false on refusal.
bool enterRuleName(const TypeTemplate& row) {
    // The first name given to a number stays. O2L stands twice under 64, and its second row passes
    // here without a new entry, as do marker rows with type 0.
    if (row.type < 1 || row.type > kTypeDictMaxType || charmmDict->names[row.type][0] != '\0') return true;
    // Nine zeroed bytes, so a name that fills all eight copied bytes is still terminated.
    char name[9] = {};
    std::memcpy(name, row.name, 8);
    return addTypeSymbol(name, row.type, charmmDict) > 0;
}

// The dictionary and van der Waals rows of the run: built-in names, DUM 99.
int buildDictionary(const TypeTemplate* map, const TypeTemplate* hmap) {
    charmmDict = static_cast<TypeDict*>(std::malloc(sizeof(TypeDict)));
    // Indexed directly by type number, hence the extra row. The zero fill leaves hasVdw false
    // until a NONBONDED line sets it.
    charmmProps = static_cast<CharmmTypeProps*>(std::calloc(kTypeDictMaxType + 1, sizeof(CharmmTypeProps)));
    if (charmmDict == nullptr || charmmProps == nullptr) {
        KX_printf("Unable to allocate memory for charmm dictionary\n");
        freeCharmmDictionary();
        return 12;
    }
    initTypeDict(charmmDict);
    // Negative elements are group markers in the general table and are skipped. The hydrogen loop
    // below has no such test, because there a negative element means "typed as" and the row
    // carries a real type.
    for (int r = 0; r < kCharmmMapRows && map[r].pattern.element != kMarkerTableEnd; ++r)
        if (map[r].pattern.element >= 0 && !enterRuleName(map[r])) return 6;
    for (int r = 0; r < kCharmmHmapRows && hmap[r].pattern.element != kMarkerTableEnd; ++r)
        if (!enterRuleName(hmap[r])) return 6;
    return addTypeSymbol("DUM", 99, charmmDict) > 0 ? 0 : 6;
}

}  // namespace

namespace {
AromTypeRule gCharmmArom[kCharmmAromRows];
}  // namespace

int readCharmmAromRules(MerckParamFile* paramFile, int firstGeneralRow) {
    std::memset(gCharmmArom, 0, sizeof gCharmmArom);
    // Marks the table as empty before reading, so rules from an earlier file are gone even when
    // this one has no AROM section.
    gCharmmArom[0].ringSize = -1;
    return readAromSectionsInto(paramFile, charmmMap, kCharmmMapRows, firstGeneralRow, gCharmmArom, kCharmmAromRows);
}

// Counts up to the first row whose ring size is not positive, or to the end of a completely full
// table.
int charmmAromRuleCount() {
    int count = 0;
    while (count < kCharmmAromRows && gCharmmArom[count].ringSize > 0) ++count;
    return count;
}

// Clearing first removes rules appended from a file; the row counts and end rows must then be set
// together, since later appends start from the counts.
void resetCharmmTables() {
    std::memset(charmmMap, 0, sizeof charmmMap);
    std::memset(charmmHmap, 0, sizeof charmmHmap);
    for (int r = 0; r < kCharmmBuiltinRows; ++r) parseRuleRow(kCharmmBuiltin[r], &charmmMap[r]);
    for (int r = 0; r < kCharmmHBuiltinRows; ++r) parseRuleRow(kCharmmHBuiltin[r], &charmmHmap[r]);
    gMapRows = kCharmmBuiltinRows;
    gHmapRows = kCharmmHBuiltinRows;
    endTemplateTable(charmmMap, gMapRows);
    endTemplateTable(charmmHmap, gHmapRows);
    gTablesMade = true;
}

// Nulling the pointers matters: fcharmm0 takes a null charmmDict as the sign to build both blocks
// again. Calling this twice is harmless.
void freeCharmmDictionary() {
    std::free(charmmDict);
    std::free(charmmProps);
    charmmDict = nullptr;
    charmmProps = nullptr;
}

int fcharmm0(MerckParamFile* paramFile, TypeTemplate* map, TypeTemplate* hmap, uint32_t flags) {
    if (!gTablesMade) resetCharmmTables();
    // The load state has to survive the memset, because the caller and the typing and bond stages
    // decide by it whether the file is still being read.
    const int keptState = paramFile->loadState;
    // Must come before the memset, which would otherwise lose the handle of a file left open.
    closeMerckParamFile(paramFile);
    std::memset(paramFile, 0, sizeof *paramFile);
    paramFile->loadState = keptState;
    char path[kKXPathMax];
    int length = 0;
    getfilename2_("CHARMM", path, &length, 0, sizeof path);
    paramFile->file = length > 1 ? std::fopen(path, "rb") : nullptr;
    if (paramFile->file == nullptr) {
        KX_printf("Error opening CHARMM parameter file\n");
        return 6;
    }
    if (charmmDict == nullptr) {
        const int status = buildDictionary(map, hmap);
        if (status != 0) return status;
    } else {
        // Values of an earlier read must not outlive it.
        std::memset(charmmProps, 0, sizeof(CharmmTypeProps) * (kTypeDictMaxType + 1));
    }
    // Rules appended by an earlier read stay: a new read starts after the
    // built-in rows again.
    if (map == charmmMap) gMapRows = kCharmmBuiltinRows, endTemplateTable(map, gMapRows);
    // Count and end row go back together; the end row cuts off the appended rules that still lie
    // behind it.
    if (hmap == charmmHmap) gHmapRows = kCharmmHBuiltinRows, endTemplateTable(hmap, gHmapRows);

    char line[kLineBuffer];
    int kind = kSecNone;
    while (gFGETS(line, kLineBuffer, paramFile->file) != nullptr) {
        const size_t len = std::strlen(line);
        if (len > 0 && line[len - 1] == '\n') line[len - 1] = '\0';
        char word[16];
        firstWordOf(line, word, 15);
        if (word[0] == '\0' || word[0] == '!' || word[0] == '#' || word[0] == '*') continue;
        // Without the flag bit the read succeeds here and later sections are not indexed. With it,
        // the marker is passed over and the current section goes on.
        if (std::strncmp(word, "$EXTEND", 7) == 0) {
            if ((flags & 0x800000u) == 0) return 0;
            continue;
        }
        bool keyword = false;
        for (const Keyword& k : kKeywords) {
            if (strcasecmp(word, k.word) != 0) continue;
            keyword = true;
            kind = k.kind;
            if (paramFile->sectionCount[kind] >= kMaxSectionsPerKind) {
                KX_printf("Too many (%d) seperate '%s' sections\n", kMaxSectionsPerKind, k.word);
            } else {
                // The keyword line has been consumed, so the position is that of the line after
                // it, where a later seek can start reading rules directly.
                paramFile->sectionPos[kind][paramFile->sectionCount[kind]++] = gFTELL(paramFile->file);
            }
        }
        // Keyword lines are not counted as content, and anything before the first keyword is
        // ignored.
        if (keyword || kind == kSecNone) continue;
        if (strcasecmp(word, "CUTNB") == 0 || strcasecmp(word, "NBFIX") == 0 || strcasecmp(word, "HBOND") == 0 ||
            strcasecmp(word, "END") == 0)
            continue;
        // An upper limit on the rules of this kind; readBondRules sizes its list by it and stops
        // there.
        ++paramFile->lineCount[kind];
        int status = 0;
        if (kind == kSecSymb || kind == kSecHdef) {
            const bool general = kind == kSecSymb;
            TypeTemplate* table = general ? map : hmap;
            int* rows = general ? &gMapRows : &gHmapRows;
            // Appending puts a new rule at this index; if the count has not grown, there is no new
            // row to name.
            const int before = *rows;
            status = appendTemplateLine(line, nullptr, table, rows, general ? kCharmmMapRows : kCharmmHmapRows,
                                        general ? "Too many general atomic types (%d)\n"
                                                : "Too many general hydrogen types (%d)\n");
            // A new type of the file gets its name, so that its BONDS and
            // NONBONDED lines can name it.
            if (status == 0 && *rows > before && !enterRuleName(table[before])) status = 6;
        } else if (kind == kSecVdw) {
            status = readNonbonded(line);
        }
        // The first bad line ends the read with the file still open; fillCharmm closes it on
        // failure.
        if (status != 0) return status;
    }
    return 0;
}
