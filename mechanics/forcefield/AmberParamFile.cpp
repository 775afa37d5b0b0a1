// Reader of the AMBER parameter files (famberb0), the type-name lists of
// their rule lines and the built-in AMBER typing rules.
#include "mechanics/forcefield/AmberParamFile.h"

#include "kx/KXFiles.h"
#include "kx/KXOutput.h"
#include "kx/KXRuntime.h"
#include "kx/PropArchive.h"
#include "mechanics/forcefield/MmffParamFile.h"
#include "mechanics/forcefield/MmffTypeRules.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

AmberParamFile gAmberParamFile = {};
// Both tables hold the built-in rows first, then the rows a parameter file adds, then an end
// marker. gMapRows and gHMapRows count the rows in front of that marker.
TypeTemplate amberMap[kAmberMapRows];
TypeTemplate amberHMap[kAmberHMapRows];
// Null until famberb0 builds it. It then outlives further reads, so names keep their type numbers
// until freeAmberb0.
TypeDict* amberDict = nullptr;

namespace {

// Built-in general rows. Chloride ion and sulphur hydrogen, argon and
// calcium would share type numbers; the later rows of each pair (C0, HS)
// have numbers of their own.
const RuleRow kAmberBuiltin[] = {
    {"****", 0, 0, 0, "", 0},
    {"CA", 3, 6, -1, "", 0},
    {"CT", 1, 6, 4, "sig 4", 0},
    {"C", 2, 6, 3, "sig 2; dbl 1: 8", 0},
    {"CA", 3, 6, 3, "sig 2; dbl 1", 0},
    {"CA", 3, 6, 3, "sig 1; aro 2", 0},
    {"CZ", 4, 6, 2, "sig 1; tri 1", 0},
    {"OS", 15, 8, -1, "", 0},
    {"OS", 15, 8, 2, "sig 2: NONH NONH", 0},
    {"OH", 16, 8, 2, "sig 2: NONH 1", 0},
    {"O", 17, 8, 1, "dbl 1", 0},
    {"OW", 18, 8, 2, "sig 2: 1 1", 0},
    {"NT", 20, 7, -1, "", 0},
    {"NT", 20, 7, 3, "sig 3: 1", 0},
    {"N*", 21, 7, 2, "sig 1; dbl 2", 0},
    {"N*", 21, 7, 2, "sig 1; aro 1", 0},
    {"N*", 21, 7, 2, "aro 2", 0},
    {"N3", 22, 7, 4, "sig 4", 0},
    {"S", 25, 16, -1, "", 0},
    {"S", 25, 16, 2, "sig 2: 8", 0},
    {"SZ", 26, 16, 3, "sig 2; dbl 1", 0},
    {"SH", 27, 16, 2, "sig 2: 1", 0},
    {"Br", 31, 35, 1, "sig 1", 0},
    {"I", 32, 53, 1, "sig 1", 0},
    {"F", 33, 9, 1, "sig 1", 0},
    {"CL", 34, 17, 1, "sig 1", 0},
    {"END1", 0, kMarkerGroup1End, 0, "", 0},
    {"SH", 27, 16, 2, "sig 2: 1 t1", 0},
    {"END2", 0, kMarkerGroup2End, 0, "", 0},
    {"END3", 0, kMarkerGroup3End, 0, "", 0},
    {"IM", 45, 17, 0, "", 0},
    {"Na", 46, 11, -1, "", 0},
    {"Ar", 47, 18, 0, "", 0},
    {"C0", 48, 20, -1, "", 0},
};
// Built-in hydrogen rows: element, total and classes describe the heavy
// atom; a negative element is "typed as".
const RuleRow kAmberHBuiltin[] = {
    {"HC", 54, 0, -1, "", 0},
    {"H", 42, 7, -3, "", 0},
    {"HO", 43, 8, -1, "", 0},
    {"HW", 44, 8, 2, "sig 2: 1 1", 0},
    {"HS", 49, 16, -1, "", 0},
    {"HZ", 50, 6, 2, "sig 1: 1; dbl 1", 0},
    {"HZ", 50, 6, 2, "sig 1: 1; tri 1", 0},
    {"HC", 54, 6, 4, "sig 4", 0},
    {"H3", 51, 6, 4, "sig 4: OXHAL OXHAL OXHAL 1", 0},
    {"H2", 52, 6, 4, "sig 4: OXHAL OXHAL 1 1", 0},
    {"H1", 53, 6, 4, "sig 4: OXHAL 1 1 1", 0},
    {"H1", 53, 6, 4, "sig 4: OXHAL 6 1 1", 0},
    {"H1", 53, 6, 4, "sig 4: t21 1 1", 0},
    {"HC", 54, 6, 4, "sig 4: t2 1 1", 0},
    {"HC", 54, 6, 4, "sig 4: t16 1 1", 0},
};
constexpr int kBuiltinRows = static_cast<int>(sizeof kAmberBuiltin / sizeof kAmberBuiltin[0]);
constexpr int kBuiltinHRows = static_cast<int>(sizeof kAmberHBuiltin / sizeof kAmberHBuiltin[0]);

constexpr int kMaxAmberType = 300;
constexpr int kVdwAliasRecords = 10;
constexpr int kVdwAliases = 18;
// Two characters more than the longest line, for the newline and the terminating zero.
constexpr int kLineBuffer = kMerckLineMax + 2;

// The index is type + 1, so type -1 sits at 0 and type 300 at 301. amberProps does the shift and
// the range check.
AmberTypeProps gProps[kMaxAmberType + 2];   // types -1..300
// Highest type number in use so far. readMass gives an unknown name the number after it, so
// whatever adds a type must raise it too.
int gLastType = 0;
// Lets famberb0 fill the tables on its first call if resetAmberTables has not run yet.
bool gTablesMade = false;
int gMapRows = kBuiltinRows;
int gHMapRows = kBuiltinHRows;
char gLoadedSet[24] = "";

struct Kind {
    const char* name;
    int kind;
};
// Section names after $BEGIN, matched whole and without regard to case. Several spellings share a
// kind, so MASS and PROP sections go to the same reader.
const Kind kKinds[] = {
    {"SYMB", kAmbSymb}, {"HDEF", kAmbHdef}, {"DEF", kAmbDef}, {"PROP", kAmbProp}, {"MASS", kAmbProp},
    {"BOND", kAmbBond}, {"ANG", kAmbAng}, {"ANGLE", kAmbAng}, {"OOP", kAmbOop}, {"TOR", kAmbTor},
    {"DIHE", kAmbTor}, {"VDW", kAmbVdw}, {"NONBON", kAmbVdw}, {"CHG", kAmbChg}, {"CHARGE", kAmbChg},
    {"PBCI", kAmbPbci}, {"VDWALIAS", kAmbVdwAlias},
};

// One rename record: the VDW values read for name are also given to each alias. An alias holds at
// most three characters and its terminating zero.
struct VdwAlias {
    char name[17];
    int count;
    char aliases[kVdwAliases][4];
};

// A variant text of a job: letters, digits and "_", 1 to 8 of them, so it
// can only ever name a file of the parameter folder.
bool safeVariant(const char* v) {
    const size_t n = std::strlen(v);
    if (n < 1 || n > 8) return false;
    // The cast matters: isalnum is undefined for a negative char, which a byte above 127 can be.
    for (size_t k = 0; k < n; ++k)
        if (!std::isalnum(static_cast<unsigned char>(v[k])) && v[k] != '_') return false;
    return true;
}

// The position of "AMBER99" in the file name of the path (not in its
// folders), or npos.
size_t amber99InName(const std::string& path) {
    const size_t slash = path.rfind('/');
    const size_t from = slash == std::string::npos ? 0 : slash + 1;
    // Looking for the last occurrence is enough: if that one lies before the file name, the file
    // name has none. "/AMBER99/x.par" therefore gives npos.
    const size_t at = path.rfind("AMBER99");
    return at != std::string::npos && at >= from ? at : std::string::npos;
}

// Enters the names of both tables so that file lines can refer to types by name, and leaves
// gLastType at the highest number met. With the built-in rows alone that is 54, so the first new
// name of a MASS line becomes type 55. Returns 12 if memory runs out.
int buildDictionary(const TypeTemplate* map, const TypeTemplate* hmap) {
    amberDict = static_cast<TypeDict*>(std::malloc(sizeof(TypeDict)));
    if (amberDict == nullptr) {
        KX_printf("Not able to allocate basic AMBER parts\n");
        return 12;
    }
    initTypeDict(amberDict);
    addTypeSymbol("LP", 10, amberDict);
    auto enter = [](const TypeTemplate& row) {
        if (row.type < 1 || row.type > kMaxAmberType) return;
        // The first row of a type names it; later rows with the same number, such as the repeated
        // CA rows, add nothing.
        if (amberDict->names[row.type][0] == '\0') {
            // Copying eight bytes into nine zeroed ones keeps the name terminated even if it fills
            // all eight.
            char name[9] = {};
            std::memcpy(name, row.name, 8);
            addTypeSymbol(name, row.type, amberDict);
        }
        if (row.type > gLastType) gLastType = row.type;
    };
    for (int r = 0; r < kAmberMapRows && map[r].pattern.element != kMarkerTableEnd; ++r)
        if (map[r].pattern.element > 0) enter(map[r]);
    for (int r = 0; r < kAmberHMapRows && hmap[r].pattern.element != kMarkerTableEnd; ++r) enter(hmap[r]);
    return 0;
}

// Adds one rule line through appendTemplateLine and raises gLastType to the type of the table's
// last row, so that a later MASS line cannot hand the same number to another name.
int appendRule(const char* line, TypeTemplate* table, int* rows, int capacity, const char* tooMany) {
    const int status = appendTemplateLine(line, amberDict, table, rows, capacity, tooMany);
    if (status == 0 && *rows > 0) {
        const int type = table[*rows - 1].type;
        if (type > gLastType && type <= kMaxAmberType) gLastType = type;
    }
    return status;
}

// Up to count numbers after position p; returns how many were read.
int numbers(const char* p, double* out, int count) {
    int got = 0;
    for (; got < count; ++got) {
        char* end = nullptr;
        const double x = std::strtod(p, &end);
        // strtod leaves end at p when it finds no number. It also accepts "nan" and "inf", which
        // are refused here, so no such value reaches the tables.
        if (end == p || !std::isfinite(x)) break;
        out[got] = x;
        p = end;
    }
    return got;
}

// Reads a name, a mass and an optional polarizability. The mass must be there but is not stored. A
// name not yet in the dictionary gets the next free type number.
int readMass(const char* line) {
    char name[17];
    double v[2] = {0.0, 0.0};
    const char* rest = firstWordOf(line, name, 16);
    // The name counts as one item: "CT 12.0 0.9" gives 3, and "CT" alone gives 1 and is refused.
    const int got = name[0] != '\0' ? 1 + numbers(rest, v, 2) : 0;
    if (got < 2) {
        KX_printf("cannot parse template MASS/POL/PROP section\n>> %s\n", line);
        return 6;
    }
    int type = convTypeName2Num(name, amberDict);
    if (type <= 0) {
        type = gLastType + 1;
        // New numbers stop at 298, two below the top of the table.
        if (type > kMaxAmberType - 2) {
            KX_printf("Type number '%d' is too large.  Max is %d\n>>%s\n", type, kMaxAmberType, line);
            return 6;
        }
        if (addTypeSymbol(name, type, amberDict) != type) {
            KX_printf("cannot parse template MASS/POL/PROP section\n>> %s\n", line);
            return 6;
        }
        gLastType = type;
    }
    AmberTypeProps& row = *amberProps(type);
    // Clears the whole row, charge and VDW values included, so the MASS line of a type has to come
    // before its VDW and CHG lines.
    row = AmberTypeProps{};
    if (got >= 3) row.polarizability = v[1];
    return 0;
}

// Reads a name, r, eps and an optional polarizability into the row of a known type. Unlike
// readMass it never creates a type: an unknown name ends the read with status 6.
int readVdw(const char* line, const std::vector<VdwAlias>& aliases) {
    char name[17];
    double v[3] = {0.0, 0.0, 0.0};
    const char* rest = firstWordOf(line, name, 16);
    const int got = name[0] != '\0' ? 1 + numbers(rest, v, 3) : 0;
    if (got < 3) {
        KX_printf("cannot parse template in VDW section\n>> %s\n", line);
        return 6;
    }
    const int type = convTypeName2Num(name, amberDict);
    if (type > kMaxAmberType - 2) {
        KX_printf("Type number '%d' is too large.  Max is %d\n>>%s\n", type, kMaxAmberType, line);
        return 6;
    }
    if (type <= 0) {
        KX_printf("Could not find atom type '%s' in AMBER file\n>>%s\n", name, line);
        return 6;
    }
    AmberTypeProps& row = *amberProps(type);
    row.r = v[0];
    row.eps = v[1];
    // Without a third number this becomes 0, which also replaces a value set earlier by a MASS
    // line.
    row.polarizability = got >= 4 ? v[2] : 0.0;
    // Only alias records read so far are applied, so a VDWALIAS section has to precede the VDW
    // lines it refers to.
    for (const VdwAlias& a : aliases) {
        if (std::strcmp(a.name, name) != 0) continue;
        for (int k = 0; k < a.count; ++k) {
            const int t = convTypeName2Num(a.aliases[k], amberDict);
            // The copy takes the whole row as it stands now, charge included. Unknown aliases are
            // skipped, and a later VDW line of the alias itself overrides the copied values.
            if (t > 0 && t <= kMaxAmberType) *amberProps(t) = row;
        }
    }
    return 0;
}

int readCharge(const char* line) {
    char name[17];
    double q = 0.0;
    const char* rest = firstWordOf(line, name, 16);
    const int got = name[0] != '\0' ? 1 + numbers(rest, &q, 1) : 0;
    // The text after the name is read again with room for two numbers, so that a second one shows:
    // "CT 0.1 0.2" gives 2 and is refused.
    double extra[2] = {0.0, 0.0};
    const int type = convTypeName2Num(name, amberDict);
    if (got == 2 && type < 0) KX_printf(" Bad type name '%s'\n", name);
    // Exactly a name and a number: anything after the charge is refused.
    if (got != 2 || type <= 0 || type > kMaxAmberType || numbers(rest, extra, 2) != 1) {
        KX_printf("Unable to parse Charge line\n>>%s\n", line);
        return 6;
    }
    amberProps(type)->charge = q;
    return 0;
}

int readAlias(const char* line, std::vector<VdwAlias>* aliases) {
    // Room for more words than a record may have (a name and 18 aliases), so an overlong line can
    // be counted and reported.
    char words[23][17];
    int count = 0;
    const char* p = line;
    while (count < 23) {
        p = firstWordOf(p, words[count], 16);
        if (words[count][0] == '\0') break;
        ++count;
    }
    // A blank line or a name without aliases is passed over without an error.
    if (count < 2) return 0;
    if (static_cast<int>(aliases->size()) >= kVdwAliasRecords) {
        KX_printf("\n Too many VDW-RENAME records in file\n>> %s\n", line);
        return 6;
    }
    if (count - 1 > kVdwAliases) {
        KX_printf("\n Too many VDW-RENAME aliases (%d)\n>> %s\n", count - 1, line);
        KX_printf("...break into two lines.\n");
        return 6;
    }
    VdwAlias a{};
    std::memcpy(a.name, words[0], sizeof a.name);
    a.count = count - 1;
    // At most three characters are copied into a zeroed array of four, so the alias stays
    // terminated; longer words are cut.
    for (int k = 1; k < count; ++k) std::strncpy(a.aliases[k - 1], words[k], 3);
    aliases->push_back(a);
    return 0;
}

// "ADJUST_FF": rows tagged with one type name set its R, eps and
// polarizability.
void applyAdjustments(PropDict* properties) {
    if (properties == nullptr) return;
    const PropEntry* e = findProp("ADJUST_FF", properties);
    if (e == nullptr || e->propClass != kPropTagged) return;
    const int rows = e->count < 98 ? e->count : 98;
    for (int r = 0; r < rows && r < static_cast<int>(e->texts.size()); ++r) {
        int type = 0;
        // The null second output makes the parser stop after one name. The next call offers room
        // for two and must still find just one, so a row tagged "CT-CA" is skipped.
        if (parseAmberTypes(e->texts[r].c_str(), amberDict, &type, nullptr, nullptr, nullptr, nullptr) != 1) continue;
        int second = 0;
        if (parseAmberTypes(e->texts[r].c_str(), amberDict, &type, &second, nullptr, nullptr, nullptr) != 1) continue;
        if (type <= 0 || type > kMaxAmberType) continue;
        auto value = [&](int c) {
            // Values are stored row by row: with width 3, column 1 of row 2 is at 2 * 3 + 1 = 7. A
            // column that is not there reads as 0.
            const size_t at = static_cast<size_t>(r) * e->width + c;
            return c < e->width && at < e->values.size() ? e->values[at] : 0.0;
        };
        AmberTypeProps& row = *amberProps(type);
        row.r = value(0);
        row.eps = value(1);
        row.polarizability = value(2);
    }
}

}  // namespace

AmberTypeProps* amberProps(int type) {
    // Callers get null for a type outside -1 to 300 and must check the number or the pointer
    // before use.
    return type >= -1 && type <= kMaxAmberType ? &gProps[type + 1] : nullptr;
}

int lastAmberType() { return gLastType; }

const char* loadedAmberSet() { return gLoadedSet; }

// Puts both tables back to the built-in rows, clears the per-type values and the set name. The
// dictionary and gLastType are left alone; freeAmberb0 deals with those.
void resetAmberTables() {
    std::memset(amberMap, 0, sizeof amberMap);
    std::memset(amberHMap, 0, sizeof amberHMap);
    for (int r = 0; r < kBuiltinRows; ++r) parseRuleRow(kAmberBuiltin[r], &amberMap[r]);
    for (int r = 0; r < kBuiltinHRows; ++r) parseRuleRow(kAmberHBuiltin[r], &amberHMap[r]);
    gMapRows = kBuiltinRows;
    gHMapRows = kBuiltinHRows;
    endTemplateTable(amberMap, gMapRows);
    endTemplateTable(amberHMap, gHMapRows);
    std::memset(gProps, 0, sizeof gProps);
    gLoadedSet[0] = '\0';
    gTablesMade = true;
}

// Can be called repeatedly, since each handle is set to null once closed. famberb0 returns with
// its files open, so closing them is up to the caller or the next read.
void closeAmberParamFiles(AmberParamFile* paramFile) {
    for (std::FILE*& f : paramFile->files) {
        if (f != nullptr) std::fclose(f);
        f = nullptr;
    }
}

// With the pointer null again, the next famberb0 builds a new dictionary and counts type numbers
// afresh.
void freeAmberb0() {
    std::free(amberDict);
    amberDict = nullptr;
    gLastType = 0;
}

// Reads up to four type names separated by dashes, blanks or tabs, stopping at the first null
// output, and returns how many it read. An unknown name still counts; its output is whatever the
// dictionary lookup returns. With two outputs, "CT-OS 320.0" gives 2 and position 5, where the
// numbers start.
int parseAmberTypes(const char* text, const TypeDict* dict, int* first, int* second, int* third, int* fourth,
                    int* position) {
    int* outputs[4] = {first, second, third, fourth};
    const char* p = text;
    while (*p == ' ' || *p == '\t') ++p;
    int count = 0;
    if (position != nullptr) *position = static_cast<int>(p - text);
    // Blank lines and comment lines hold no names, and the outputs are left untouched.
    if (*p == '\0' || *p == '#' || *p == '\n') return 0;
    while (count < 4 && outputs[count] != nullptr) {
        char name[11] = {};
        int n = 0;
        while (n < 10 && *p != '\0' && *p != '-' && *p != ' ' && *p != '\t' && *p != '\n' && *p != '\r')
            name[n++] = *p++;
        *outputs[count] = convTypeName2Num(name, dict);
        ++count;
        if (position != nullptr) *position = static_cast<int>(p - text);
        // Stops before skipping separators, so position stays directly behind the last name read.
        if (count == 4 || outputs[count] == nullptr) break;
        while (*p == '-' || *p == ' ' || *p == '\t') ++p;
        if (*p == '\0' || *p == '\n' || *p == '\r') break;
    }
    return count;
}

// Opens the base file and, if a variant is given, a second file, then goes through them line by
// line. Rules, masses, VDW values, charges and aliases are stored at once; for every section the
// position and line count are recorded. Returns 0, 6 for a bad name, file or line, or 12 if memory
// runs out.
int famberb0(AmberParamFile* paramFile, TypeTemplate* map, TypeTemplate* hmap, uint32_t flags,
             uint32_t engineFlags, PropDict* properties, const char* variant) {
    if (!gTablesMade) resetAmberTables();
    const int keptState = paramFile->loadState;
    // The handles must be closed before the record is zeroed, or they would be lost. Only
    // loadState is carried over.
    closeAmberParamFiles(paramFile);
    std::memset(paramFile, 0, sizeof *paramFile);
    paramFile->loadState = keptState;
    if (variant == nullptr) variant = "";
    if (variant[0] != '\0' && !safeVariant(variant)) {
        KX_printf("Bad AMBER parameter variant '%.16s': 1 to 8 letters, digits or '_'\n", variant);
        return 6;
    }

    char resolved[kKXPathMax];
    int length = 0;
    getfilename2_("AMBER", resolved, &length, 0, sizeof resolved);
    const std::string path(resolved, length > 0 ? static_cast<size_t>(length) : 0);
    const size_t at = amber99InName(path);
    const bool want99 = (engineFlags & 0x4000u) != 0;
    std::string base = path;
    // at + 6 is the second 9, so "AMBER99.par" becomes "AMBER98.par". A file name without
    // "AMBER99" is opened as it stands.
    if (!want99 && at != std::string::npos) base[at + 6] = '8';
    paramFile->files[0] = path.empty() ? nullptr : std::fopen(base.c_str(), "rb");
    if (paramFile->files[0] == nullptr) {
        KX_printf("Error opening AMBER parameter file (0)\n");
        return 6;
    }
    if (variant[0] != '\0') {
        if (at == std::string::npos) {
            KX_printf("Badly formed path name for AMBER file '%s'\n", path.c_str());
            return 6;
        }
        // Replaces the two digits by the variant: "AMBER99.par" with variant "03" gives
        // "AMBER03.par".
        const std::string second = path.substr(0, at + 5) + variant + path.substr(at + 7);
        paramFile->files[1] = std::fopen(second.c_str(), "rb");
        if (paramFile->files[1] == nullptr) {
            KX_printf("Error opening AMBER parameter file '%s'\n", second.c_str());
            return 6;
        }
    }

    if (amberDict == nullptr) {
        const int status = buildDictionary(map, hmap);
        if (status != 0) return status;
    }
    // A new read writes its file rows from the built-in rows on and fills
    // the per-type values afresh.
    if (map == amberMap) gMapRows = kBuiltinRows, endTemplateTable(map, gMapRows);
    if (hmap == amberHMap) gHMapRows = kBuiltinHRows, endTemplateTable(hmap, gHMapRows);
    std::memset(gProps, 0, sizeof gProps);
    // Stays empty until the read has succeeded, so after a failure loadedAmberSet names no set.
    gLoadedSet[0] = '\0';

    std::vector<VdwAlias> aliases;
    char line[kLineBuffer];
    // The base file comes first, so lines of the variant file add to its values or replace them.
    for (int f = 0; f < kAmberFiles; ++f) {
        std::FILE* file = paramFile->files[f];
        if (file == nullptr) continue;
        int kind = kAmbNone;
        while (gFGETS(line, kLineBuffer, file) != nullptr) {
            const size_t len = std::strlen(line);
            if (len > 0 && line[len - 1] == '\n') line[len - 1] = '\0';
            if (line[0] == '\0' || line[0] == '#' || line[0] == '*') continue;
            if (line[0] == '$') {
                if (strncasecmp(line, "$BEGIN", 6) == 0) {
                    char name[33] = {};
                    std::sscanf(line + 6, "%32s", name);
                    // An unknown section leaves the kind at none, so its lines are counted but
                    // otherwise ignored.
                    kind = kAmbNone;
                    for (const Kind& k : kKinds)
                        if (strcasecmp(name, k.name) == 0) kind = k.kind;
                    if (kind == kAmbNone) {
                        if ((flags & 0x1u) != 0) KX_printf("unexpected section '%s' in params.MERK\n", name);
                        continue;
                    }
                    const int n = paramFile->sectionCount[kind];
                    if (n >= 4) {
                        KX_printf("Too many (%d) seperate '%s' sections\n", 4, name);
                        continue;
                    }
                    // The $BEGIN line has been consumed, so this is the offset of the first line
                    // inside the section; sectionFile tells which file it belongs to.
                    paramFile->sectionPos[kind][n] = gFTELL(file);
                    paramFile->sectionFile[kind][n] = f;
                    paramFile->sectionCount[kind] = n + 1;
                } else if (strncasecmp(line, "$END", 4) == 0) {
                    kind = kAmbNone;
                } else if (strncasecmp(line, "$EXTEND", 7) == 0) {
                    // Without this flag the rest of the current file is left unread; the loop then
                    // goes on to the next file.
                    if ((flags & 0x800000u) == 0) break;
                }
                continue;
            }
            ++paramFile->lineCount[kind];
            int status = 0;
            switch (kind) {
                case kAmbSymb:
                    status = appendRule(line, map, &gMapRows, kAmberMapRows, "Too many general atomic types (%d)\n");
                    break;
                case kAmbHdef:
                    status = appendRule(line, hmap, &gHMapRows, kAmberHMapRows,
                                        "Too many general hydrogen types (%d)\n");
                    break;
                case kAmbProp: status = readMass(line); break;
                case kAmbVdw: status = readVdw(line, aliases); break;
                case kAmbChg: status = readCharge(line); break;
                case kAmbVdwAlias: status = readAlias(line, &aliases); break;
                // Kinds without a reader here, such as BOND, ANG and TOR, are only located and
                // counted.
                default: break;
            }
            // The first bad line ends the read. Rows and values stored before it stay in the
            // tables until the next read starts over.
            if (status != 0) return status;
        }
    }
    // Runs after both files, so the adjustments have the last word over VDW and MASS lines.
    applyAdjustments(properties);
    // Gives for example "AMBER99=03", or plain "AMBER98" without a variant. The longest text, 7 +
    // 1 + 8 characters, fits the buffer.
    std::snprintf(gLoadedSet, sizeof gLoadedSet, "%s%s%s", want99 ? "AMBER99" : "AMBER98", variant[0] ? "=" : "",
                  variant);
    return 0;
}
