// Reader of the MMFF94 parameter file: section index, typing rules of the
// SYMB and HDEF sections, and the per-type columns of DEF, PROP, VDW, PBCI.
#include "mechanics/forcefield/MmffParamFile.h"

#include "kx/KXFiles.h"
#include "kx/KXOutput.h"
#include "kx/KXRuntime.h"
#include "mechanics/forcefield/AtomTyping.h"
#include "mechanics/forcefield/MmffRuleIndex.h"
#include "mechanics/forcefield/MmffTypeProps.h"
#include "mechanics/forcefield/MmffTypeRules.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <strings.h>

// Makes one pass over the parameter file: fmerckb0 opens it, readMerckParams wraps the pass, and
// readMerckParamLines tracks the current section and hands each data line to the parser for that
// kind. Typing rules are appended behind the built-in rows of the two template tables, column
// values go into the rows typeProps returns, and other sections are only counted and their
// positions noted. The row counters, gMerckParamFile and the tables are process-wide and nothing
// here locks them; fillMerck holds its mutex around the call. After readMerckParams the file stays
// open, even when the read failed, until closeMerckParamFile.
MerckParamFile gMerckParamFile;
int MM_mxTypes = 200;

namespace {

constexpr int kLineBuffer = kMerckLineMax + 2;   // gFGETS keeps size - 2 characters
constexpr int kWordMax = 39;
constexpr int kMaxRuleNumbers = 17;              // numbers after type, element and total
// Both row limits include the end-marker row, so the tables hold at most 399 general and 49
// hydrogen rules, built-in ones counted.
constexpr int kGenRowLimit = 400;
constexpr int kHRowLimit = 50;
constexpr int kMaxColumnType = 298;              // highest type a column line may name
constexpr int kMaxRuleType = 299;                // highest type a rule line may name

// -1 means not yet counted. The count must be taken before the first file row is appended, because
// each append moves the end marker.
int gGenBuiltinRows = -1;   // built-in rows of genTypeMap, counted once
int gHBuiltinRows = -1;
int gGenRows = 0;           // rows in use (built-in + file) of the current read
int gHRows = 0;
int gLastTypeInFile = 0;

// Indexed by MerckSection, so the order must follow the enum. The last entry is empty because the
// solvent section's name depends on the method and comes from solventSectionName.
const char* const kSectionNames[kMerckSectionKinds] = {
    "", "SYMB", "HDEF", "AROM", "DEF", "PROP", "BOND", "BNDK", "ANG", "STBN", "DFSB", "OOP", "TOR", "VDW", "CHG",
    "PBCI", "",
};

int countRows(const TypeTemplate* table, int limit) {
    int n = 0;
    while (n < limit && table[n].pattern.element != kMarkerTableEnd) ++n;
    return n;
}

void raiseHighest(int type) {
    if (type > lastMerckType()) setLastMerckType(type);
}

// Splits a line into at most `max` words of at most kWordMax characters.
struct Words {
    char text[8][kWordMax + 1];
    int count = 0;
};

// Parses an integer word with C number syntax; false unless the whole word is a number.
bool parseInt(const char* word, long* value) {
    if (*word == '\0') return false;
    char* end = nullptr;
    errno = 0;
    // Base 0 also accepts hexadecimal and octal, so 010 gives 8. For 12a the end pointer stops at
    // the a and the word is refused; a value too large for long is caught through ERANGE, which is
    // why errno is cleared first.
    const long v = std::strtol(word, &end, 0);
    if (end == word || *end != '\0' || errno == ERANGE) return false;
    *value = v;
    return true;
}

// Next whitespace-separated word of at most kWordMax characters (longer
// words are cut); returns the position after it, or null at the end.
const char* nextWord(const char* p, char* word) {
    while (*p != '\0' && std::isspace(static_cast<unsigned char>(*p))) ++p;
    if (*p == '\0') return nullptr;
    int n = 0;
    while (*p != '\0' && !std::isspace(static_cast<unsigned char>(*p))) {
        // The excess of a long word is skipped but not stored, so it cannot be taken for the next
        // word.
        if (n < kWordMax) word[n++] = *p;
        ++p;
    }
    word[n] = '\0';
    return p;
}

// One SYMB or HDEF line into the next row of the table.
int readTemplateLine(const char* line, TypeTemplate* table, int* rows, bool hydrogen) {
    const int limit = hydrogen ? kHRowLimit : kGenRowLimit;
    // One row is kept back for the end marker: with a limit of 50, the 49th rule goes to index 48
    // with the marker at 49, and the next rule is refused.
    if (*rows >= limit - 1) {
        if (hydrogen) KX_printf("Too many general hydrogen types (%d)\n", kHRowLimit);
        else KX_printf("Too many general atomic types (%d)\n", kGenRowLimit);
        KX_printf(">> %s\n", line);
        return 6;
    }
    // The row is claimed and the end marker moved on before parsing, so the table stays terminated
    // whatever the parse does; a refused line leaves its partly filled row behind.
    TypeTemplate* row = &table[*rows];
    ++*rows;
    std::memset(row, 0, sizeof *row);
    std::memset(&table[*rows], 0, sizeof table[*rows]);
    table[*rows].pattern.element = kMarkerTableEnd;

    const char* p = line;
    while (*p != '\0' && std::isspace(static_cast<unsigned char>(*p))) ++p;
    if (*p == '\0' || *p == '#') return 0;

    char word[kWordMax + 1] = {};
    p = nextWord(p, word);
    // A symbol that fills the whole field has no terminating zero, so readers of name must stop at
    // its size.
    std::memcpy(row->name, word, std::min<size_t>(std::strlen(word), sizeof row->name));

    long numbers[3 + kMaxRuleNumbers];
    int count = 0;
    // Gathers up to 20 numbers. For "AB 12 6 4 2 1 6 x3" these are 12, 6, 4, 2, 1, 6, and x3 sets
    // geometry 3; the type is 12, the element 6, the total 4, and fillTemplateClasses gets 2, 1,
    // 6, meaning two sigma codes, 1 and 6.
    while (p != nullptr && count < 3 + kMaxRuleNumbers) {
        const char* after = nextWord(p, word);
        if (after == nullptr) break;
        long value;
        if (!parseInt(word, &value)) {
            if (word[0] == 'x' && std::isdigit(static_cast<unsigned char>(word[1]))) {
                const long geometry = std::strtol(word + 1, nullptr, 10);
                if (geometry != 0) row->pattern.geometry = static_cast<int32_t>(geometry);
            }
            // The first word that is not a number ends the line, so numbers after a geometry word
            // or a remark are not read.
            break;
        }
        numbers[count++] = value;
        p = after;
    }
    if (count < 3) {
        KX_printf("cannot parse template in template\n>> %s\n", line);
        return 6;
    }
    long type = numbers[0];
    // The sign is only a flag: -37 means type 37 with priority -1, while a positive type keeps
    // priority 0.
    if (type < 0) {
        type = -type;
        row->priority = -1;
    }
    if (type > kMaxRuleType) {
        KX_printf("Type number '%ld' is too large. Max is %d\n>>%s\n", type, kMaxMerckType, line);
        return 6;
    }
    row->type = static_cast<int32_t>(type);
    row->pattern.element = static_cast<int32_t>(numbers[1]);
    row->pattern.total = static_cast<int32_t>(numbers[2]);
    MerckTypeProps* props = typeProps(row->type);
    // A rule supplies the atomic number only while the type has none; a PROP line read later
    // overwrites it.
    if (props->atomicNumber == 0) props->atomicNumber = row->pattern.element;
    if (!fillTemplateClasses(row, numbers + 3, count - 3)) {
        KX_printf("  Type may not have quad-bonds && ligand bonds\n>> %s\n", line);
        return 6;
    }
    return 0;
}

// The type-number check of the column lines; prints and returns false when out of range.
bool columnTypeOk(int type, const char* line, const char* parseMessage) {
    if (type > kMaxColumnType) {
        KX_printf("Type number '%d' is too large.  Max is %d\n>>%s\n", type, kMaxMerckType, line);
        return false;
    }
    if (type < kMinMerckType) {
        // parseMessage is used as the format itself, so it must contain exactly one %s, for the
        // line.
        KX_printf(parseMessage, line);
        return false;
    }
    raiseHighest(type);
    return true;
}

int readDefLine(const char* line) {
    static const char* const kMessage = "cannot parse template in DEF section\n>> %s\n";
    char symbol[kWordMax + 1];
    int type, e[4];
    if (std::sscanf(line, "%39s %d %d %d %d %d", symbol, &type, &e[0], &e[1], &e[2], &e[3]) < 6) {
        KX_printf(kMessage, line);
        return 6;
    }
    if (!columnTypeOk(type, line, kMessage)) return 6;
    std::memcpy(typeProps(type)->equiv, e, sizeof e);
    return 0;
}

int readPropLine(const char* line) {
    static const char* const kMessage = "cannot parse template PROP section\n>> %s\n";
    int c[9];
    int used = 0;
    // %n stores where the nine required numbers end and does not add to the return value, so 9
    // means all were read. The optional words are split off from that position.
    if (std::sscanf(line, "%d %d %d %d %d %d %d %d %d%n", &c[0], &c[1], &c[2], &c[3], &c[4], &c[5], &c[6], &c[7],
                    &c[8], &used) < 9) {
        KX_printf(kMessage, line);
        return 6;
    }
    if (!columnTypeOk(c[0], line, kMessage)) return 6;
    MerckTypeProps* props = typeProps(c[0]);
    props->atomicNumber = c[1];
    props->crd = c[2];
    props->val = c[3];
    props->pilp = c[4];
    props->mltb = c[5];
    props->arom = c[6];
    props->lin = c[7];
    props->sbmb = c[8];
    // The optional fields are reset first, so a type listed twice does not keep the mark, charge
    // or geometry of its earlier line.
    props->dativeMark = 0;
    props->formalCharge = 0.0;
    props->geometry = 0;

    char words[3][kWordMax + 1] = {};
    const char* p = line + used;
    int n = 0;
    while (n < 3 && p != nullptr) {
        p = nextWord(p, words[n]);
        if (p != nullptr) ++n;
    }
    if (n == 0 || words[0][0] == '!' || words[0][0] == '#') return 0;

    int chargeIndex = 0;
    // A lone character that is not a digit is the dative mark and moves the charge to the next
    // word. "+ 1.0 x4" gives mark 1, charge 1.0 and geometry 4; "-0.5 x3" has no lone character
    // and gives charge -0.5 and geometry 3; a single 1 is a charge.
    if (words[0][1] == '\0' && !std::isdigit(static_cast<unsigned char>(words[0][0]))) {
        switch (words[0][0]) {
            case '+': props->dativeMark = 1; break;
            case '-': props->dativeMark = -1; break;
            case '*': props->dativeMark = -33; break;
            default:
                KX_printf("cannot parse charge dative bond '%c' in PROP section\n>> %s\n", words[0][0], line);
        }
        chargeIndex = 1;
    }
    const char* chargeWord = chargeIndex < n ? words[chargeIndex] : nullptr;
    // Points at the word that may hold the geometry: the one after the charge, or the charge's own
    // place when no charge is given, as in "+ x4".
    const char* current = chargeWord;
    if (chargeWord != nullptr && chargeWord[0] != '!' && chargeWord[0] != '#' && chargeWord[0] != 'x') {
        double charge;
        // An unreadable charge is reported and stays 0.0, but does not fail the line.
        if (std::sscanf(chargeWord, "%lf", &charge) == 1) props->formalCharge = charge;
        else KX_printf("cannot parse charge in PROP section\n>> %s\n", line);
        current = chargeIndex + 1 < n ? words[chargeIndex + 1] : nullptr;
    }
    if (current != nullptr && current[0] == 'x' && std::isdigit(static_cast<unsigned char>(current[1]))) {
        props->geometry = std::atoi(current + 1);
    }
    return 0;
}

int readVdwLine(const char* line) {
    static const char* const kMessage = "cannot parse template in VDW section\n>> %s\n";
    int type;
    double alpha, n, a, g;
    // The sixth field is optional; the mark stays zero when the line ends after five.
    char mark = '\0';
    if (std::sscanf(line, "%d %lf %lf %lf %lf %c", &type, &alpha, &n, &a, &g, &mark) < 5) {
        KX_printf(kMessage, line);
        return 6;
    }
    if (!columnTypeOk(type, line, kMessage)) return 6;
    MerckTypeProps* props = typeProps(type);
    props->alpha = alpha;
    props->N = n;
    props->A = a;
    props->G = g;
    props->donorAcceptor = mark;
    return 0;
}

int readPbciLine(const char* line) {
    static const char* const kMessage = "cannot parse template in PBCI section\n>> %s\n";
    int unused, type;
    double pbci, adjust;
    if (std::sscanf(line, "%d %d %lf %lf", &unused, &type, &pbci, &adjust) < 4) {
        KX_printf(kMessage, line);
        return 6;
    }
    if (!columnTypeOk(type, line, kMessage)) return 6;
    typeProps(type)->pbci = pbci;
    typeProps(type)->pbciAdjust = adjust;
    return 0;
}

// The section kind of a "$BEGIN" name.
int sectionKind(const char* name, const char* solventName) {
    for (int k = 1; k < kSecSolvent; ++k) {
        if (strcasecmp(name, kSectionNames[k]) == 0) return k;
    }
    // Solvent sections of other methods match nothing and become kSecNone, so their lines are
    // skipped.
    if (strcasecmp(name, solventName) == 0) return kSecSolvent;
    return kSecNone;
}

void stripLineEnd(char* line) {
    const size_t n = std::strlen(line);
    if (n > 0 && line[n - 1] == '\n') line[n - 1] = '\0';
}

}  // namespace

bool fillTemplateClasses(TypeTemplate* row, const long* numbers, int count) {
    AtomSignature& p = row->pattern;
    struct Target {
        int32_t* count;
        int32_t* slots;
        int capacity;
    };
    // Listed in the order the classes have on the line. Ligand codes share the quad slots, so one
    // row cannot hold both; the return value checks this.
    const Target classes[] = {
        {&p.sigmaCount, p.sigma, kSigmaSlots},       {&p.doubleCount, p.doubles, kDoubleSlots},
        {&p.tripleCount, p.triple, kTripleSlots},    {&p.quadCount, p.quad, kQuadSlots},
        {&p.aromaticCount, p.aromatic, kAromaticSlots}, {&p.ligandCount, p.quad, kQuadSlots},
    };
    int next = 0;
    for (const Target& c : classes) {
        // A line may stop early; the remaining classes keep what the row held, which is zero after
        // the memset in readTemplateLine.
        if (next >= count) break;
        *c.count = static_cast<int32_t>(numbers[next++]);
        // A negative count keeps its sign in the row while its size still tells how many codes
        // follow: -2 1 6 stores count -2 and slots 1 and 6.
        const long codes = std::labs(*c.count);
        for (long k = 0; k < codes && next < count; ++k) {
            const long code = numbers[next++];
            // Codes beyond the capacity are consumed without being stored, so the next number is
            // still the next class's count.
            if (k < c.capacity) c.slots[k] = static_cast<int32_t>(code);
            // The 0 itself is consumed. In 3 6 0 1 8 the sigma list ends at the 0, and 1 is then
            // the double count with code 8.
            if (code == 0) break;
        }
    }
    return !(p.quadCount != 0 && p.ligandCount != 0);
}


const char* solventSectionName(int method) {
    switch (method) {
        case 0: return "SASA_XX";
        case 1: return "SASA_FG";
        case 2:
        case 3: return "SASA_CT";
        default: return nullptr;
    }
}

int lastMerckTypeInFile() { return gLastTypeInFile; }

void closeMerckParamFile(MerckParamFile* paramFile) {
    if (paramFile == nullptr || paramFile->file == nullptr) return;
    std::fclose(paramFile->file);
    paramFile->file = nullptr;
}

void resetMerckParamStatics() {
    // Must come before the memset, which would lose the open FILE pointer.
    closeMerckParamFile(&gMerckParamFile);
    std::memset(&gMerckParamFile, 0, sizeof gMerckParamFile);
    MM_mxTypes = 200;
    // Makes the next read count the tables as they then stand, so file rows still in them would
    // count as built-in.
    gGenBuiltinRows = -1;
    gHBuiltinRows = -1;
    gGenRows = 0;
    gHRows = 0;
    gLastTypeInFile = 0;
}

namespace {

int readMerckParamLines(MerckParamFile* paramFile, std::FILE* file, TypeTemplate* generalRules,
                        TypeTemplate* hydrogenRules, uint32_t runFlags, uint32_t engineFlags, int solventSetting) {
    const int printLevel = static_cast<int>(runFlags & 7u);
    // The load state must outlive the memset: fillMerck sets kMerckLoading before the read and
    // tests it afterwards.
    const int keptState = paramFile->loadState;
    // Closes the file of an earlier read, so the file passed in must not be the one paramFile
    // already holds.
    closeMerckParamFile(paramFile);
    std::memset(paramFile, 0, sizeof *paramFile);
    paramFile->loadState = keptState;
    // Ownership passes before any check can return, so on an error too the caller releases the
    // file through closeMerckParamFile.
    paramFile->file = file;

    int method = static_cast<int>(engineFlags & 7u);
    if (method == 0) method = solventSetting;
    const char* solventName = solventSectionName(method);
    if (solventName == nullptr) {
        KX_printf("Unknown solvent method %d\n", method);
        return 1;
    }
    if (file == nullptr) {
        KX_printf("Error opening MMFF94 parameter file\n");
        return 6;
    }
    if (gGenBuiltinRows < 0) gGenBuiltinRows = countRows(generalRules, kGenRowLimit);
    if (gHBuiltinRows < 0) gHBuiltinRows = countRows(hydrogenRules, kHRowLimit);
    // Each read starts again behind the built-in rows, overwriting the rules of an earlier read
    // instead of adding them twice.
    gGenRows = gGenBuiltinRows;
    gHRows = gHBuiltinRows;

    char line[kLineBuffer];
    int kind = kSecNone;
    while (gFGETS(line, kLineBuffer, file) != nullptr) {
        stripLineEnd(line);
        if (line[0] == '\0' || line[0] == '#' || line[0] == '*') continue;
        if (line[0] == '$') {
            if (strncasecmp(line, "$BEGIN", 6) == 0) {
                char keyword[kWordMax + 1], name[kWordMax + 1];
                if (std::sscanf(line, "%39s %39s", keyword, name) < 2) continue;
                kind = sectionKind(name, solventName);
                if (kind == kSecNone) {
                    if (printLevel > 4 && strncasecmp(name, "SASA_", 5) != 0) {
                        KX_printf("unexpected section '%s' in params.MERK\n", name);
                    }
                    continue;
                }
                if (paramFile->sectionCount[kind] >= kMaxSectionsPerKind) {
                    KX_printf("Too many (%d) seperate '%s' sections\n", kMaxSectionsPerKind, name);
                    continue;
                }
                // The position is that of the first line after $BEGIN, where a later reader can
                // seek to start on the section's data.
                paramFile->sectionPos[kind][paramFile->sectionCount[kind]++] = gFTELL(file);
            } else if (strncasecmp(line, "$END", 4) == 0) {
                kind = kSecNone;
            } else if (strncasecmp(line, "$EXTEND", 7) == 0) {
                // Without the extension bit the pass ends at the first $EXTEND, so sections behind
                // it are neither parsed nor indexed.
                if ((runFlags & 0x800000u) == 0) return 0;
            }
            continue;
        }
        // Counts add up over all sections of a kind; lines outside any known section go to index
        // 0.
        ++paramFile->lineCount[kind];
        int status = 0;
        switch (kind) {
            case kSecSymb: status = readTemplateLine(line, generalRules, &gGenRows, false); break;
            case kSecHdef: status = readTemplateLine(line, hydrogenRules, &gHRows, true); break;
            case kSecDef: status = readDefLine(line); break;
            case kSecProp: status = readPropLine(line); break;
            case kSecVdw: status = readVdwLine(line); break;
            case kSecPbci: status = readPbciLine(line); break;
            default: break;
        }
        // The first refused line ends the read, and what earlier lines stored stays in the tables.
        if (status != 0) return status;
    }
    // Only a size of 119 or less is raised: 100 with highest type 99 becomes 209, while the
    // starting 200 is left alone.
    if (MM_mxTypes <= 119 && lastMerckType() + 110 > MM_mxTypes) MM_mxTypes = lastMerckType() + 110;
    gLastTypeInFile = lastMerckType();
    return 0;
}

}  // namespace

int readMerckParams(MerckParamFile* paramFile, std::FILE* file, TypeTemplate* generalRules,
                    TypeTemplate* hydrogenRules, uint32_t runFlags, uint32_t engineFlags, int solventSetting) {
    // The pass has several early returns; wrapping it brings each of them through the index
    // rebuild.
    const int status =
        readMerckParamLines(paramFile, file, generalRules, hydrogenRules, runFlags, engineFlags, solventSetting);
    // Whatever rows were read, complete or not, the typing's index follows them.
    rebuildMmffRuleIndex();
    return status;
}

int fmerckb0(MerckParamFile* paramFile, TypeTemplate* generalRules, TypeTemplate* hydrogenRules, uint32_t runFlags,
             uint32_t engineFlags, int solventSetting) {
    // The method is checked before opening, so an unknown one returns 1 without touching the rule
    // tables or their index.
    int method = static_cast<int>(engineFlags & 7u);
    if (method == 0) method = solventSetting;
    if (solventSectionName(method) == nullptr) {
        closeMerckParamFile(paramFile);
        KX_printf("Unknown solvent method %d\n", method);
        return 1;
    }
    char path[kKXPathMax];
    int length = 0;
    getfilename2_("MMFF94", path, &length, 0, sizeof path);
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        // Saved at once, because the printing call may change errno.
        const int error = errno;
        KX_printf(" Error opening parameter file '%s' (%d) '%s'\n", path, error, std::strerror(error));
    } else if ((runFlags & 7u) > 5) {
        KX_printf("  Reading '%s' for MMFF94 parameters\n", path);
    }
    // A null file is passed on too: the reader then clears the old section index and returns 6.
    return readMerckParams(paramFile, file, generalRules, hydrogenRules, runFlags, engineFlags, solventSetting);
}
