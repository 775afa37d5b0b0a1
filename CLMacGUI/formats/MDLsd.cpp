// MDL molfiles and SD files; see MDLsd.h for the layouts.
#include "CLMacGUI/formats/MDLsd.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <ctime>
#include <utility>

#include "CLMacGUI/documents/CStream.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/formats/ForeignLines.h"
#include "CLMacGUI/formats/ForeignText.h"
#include "CLMacGUI/formats/Radicals.h"
#include "CLMacGUI/formats/StringUtils.h"
#include "CLMacGUI/model/CalcSetup.h"
#include "CLMacGUI/model/Elements.h"
#include "CLMacGUI/model/FreeLabel.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/RecordArena.h"
#include "CLMacGUI/documents/CellFiles.h"

namespace {

const char* const kBlank = " \t\r\n";

// The largest formal charge a table may give an atom (MDL's own limit).
constexpr int kLargestCharge = 15;

// Link order -> MDL bond type written.
const int kWrittenBondType[8] = {1, 1, 2, 3, 1, 4, 1, 1};
// MDL bond type read (0-8) -> link order.
const int kReadBondOrder[9] = {1, 1, 2, 3, 5, 1, 1, 1, 1};
// MDL charge code (0-7) -> charge; 0x7fff for none.
const int kUnset = 0x7fff;
const int kCodeCharge[8] = {kUnset, 3, 2, 1, kUnset, -1, -2, -3};

int ReadOrder(int type) { return type >= 0 && type <= 8 ? kReadBondOrder[type] : kReadBondOrder[0]; }

int ChargeCode(const _Center* atom) {
    if (!CenterHasFormalCharge(atom) || atom->formalCharge.denominator != 1) return 0;
    switch (atom->formalCharge.numerator) {
    case 3: return 1;
    case 2: return 2;
    case 1: return 3;
    case -1: return 5;
    case -2: return 6;
    case -3: return 7;
    default: return 0;
    }
}

// Whether the atom gets an "M  CHG" entry.
bool WritesCharge(const _Center* atom) {
    return CenterHasFormalCharge(atom) && atom->formalCharge.denominator == 1 && atom->formalCharge.numerator > -16 &&
           atom->formalCharge.numerator < 16;
}

// Columns [from, from + width) of a line, cut at its end (empty beyond it).
struct ColumnField {
    const char* begin;
    const char* end;
};

ColumnField Columns(const std::string& line, size_t from, size_t width) {
    const size_t start = std::min(from, line.size()), stop = std::min(from + width, line.size());
    return {line.data() + start, line.data() + stop};
}

// Fields as the tables write them nearly always: blanks, an optional sign,
// digits with at most one point ("   -1.2345"), blanks. Their values come
// straight from the digits; every other field (exponents, tabs, damage)
// goes to the full reading, which gives the same values and the reasons.
constexpr int kPlainDigitsMax = 15;  // a mantissa below 2^53

// The digits of a plain field: false for any other field.
bool PlainDigits(const char* begin, const char* end, bool* negative, int64_t* mantissa, int* fractionDigits) {
    while (begin < end && *begin == ' ') ++begin;
    while (end > begin && end[-1] == ' ') --end;
    *negative = false;
    if (begin < end && (*begin == '-' || *begin == '+')) *negative = *begin++ == '-';
    int64_t m = 0;
    int digits = 0, fraction = -1;
    for (const char* p = begin; p < end; ++p) {
        if (*p >= '0' && *p <= '9') {
            if (++digits > kPlainDigitsMax) return false;
            m = 10 * m + (*p - '0');
            if (fraction >= 0) ++fraction;
        } else if (*p == '.' && fraction < 0) {
            fraction = 0;
        } else {
            return false;
        }
    }
    if (digits == 0) return false;
    *mantissa = m;
    *fractionDigits = fraction < 0 ? 0 : fraction;
    return true;
}

// A plain decimal field's value: the double strtod gives, since the
// mantissa and the power of ten are exact and one division rounds once.
bool PlainReal(const char* begin, const char* end, double* value) {
    static const double kPowers[kPlainDigitsMax + 1] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                        1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    bool negative = false;
    int64_t mantissa = 0;
    int fraction = 0;
    if (!PlainDigits(begin, end, &negative, &mantissa, &fraction)) return false;
    const double magnitude = double(mantissa) / kPowers[fraction];
    *value = negative ? -magnitude : magnitude;
    return true;
}

// A plain whole number's value (no point).
bool PlainInteger(const char* begin, const char* end, long* value) {
    bool negative = false;
    int64_t mantissa = 0;
    int fraction = 0;
    for (const char* p = begin; p < end; ++p)
        if (*p == '.') return false;
    if (!PlainDigits(begin, end, &negative, &mantissa, &fraction)) return false;
    *value = long(negative ? -mantissa : mantissa);
    return true;
}

// Whether a line reads as a V2000 bond line of a table of `atoms` atoms:
// two atom numbers of the table and a bond type (1-8) in columns 1-9, at
// most the seven fields of a bond line. Where the property lines should
// begin, such a line is a bond the counts line left out.
// Whether the line is a molfile's counts line: two counts of three
// columns and "V2000" or "V3000" in columns 35-39.
bool IsCountsLine(const std::string& line) {
    if (line.size() < 39) return false;
    const std::string version = ToUpper(line.substr(34, 5));
    if (version != "V2000" && version != "V3000") return false;
    long count = 0;
    for (size_t k = 0; k < 2; ++k) {
        const ColumnField f = Columns(line, 3 * k, 3);
        if (!PlainInteger(f.begin, f.end, &count)) return false;
    }
    return true;
}

bool LooksLikeBondLine(const std::string& line, int atoms) {
    if (line.size() < 9 || line.size() > 21) return false;
    long field[3] = {0, 0, 0};
    for (size_t k = 0; k < 3; ++k) {
        const ColumnField f = Columns(line, 3 * k, 3);
        if (!PlainInteger(f.begin, f.end, &field[k])) return false;
    }
    return field[0] >= 1 && field[0] <= atoms && field[1] >= 1 && field[1] <= atoms && field[2] >= 1 && field[2] <= 8;
}

// "columns 1-10" of a field, counted from 1 as a person reads the line.
std::string ColumnsText(size_t from, size_t width) {
    return ForeignFormat("columns %zu-%zu", from + 1, from + width);
}

// Elements the MDL readers give implicit hydrogens by their default
// valences, which our explicit-hydrogen molecules fill with written atoms.
bool OrganicSubset(int atomicNumber) {
    switch (atomicNumber) {
    case 1: case 5: case 6: case 7: case 8: case 9: case 15: case 16: case 17: case 35: case 53: return true;
    default: return false;
    }
}

// The valence an atom's written bonds give it (aromatic 1.5, rounded
// down), or -1 when the atom needs no valence mark: a metal or metalloid
// ("[Li]", "[Si]") would otherwise be read with the hydrogens of its
// element's default valence.
int MarkedValence(const _Center* atom) {
    if (OrganicSubset(atom->atomicNumber)) return -1;
    int halves = 0;
    for (int32_t i = 0; i < atom->linkCount; ++i) {
        const _Link* link = atom->links[i];
        if (!link || !link->a || !link->b || link->a->atomicNumber == 0 || link->b->atomicNumber == 0) continue;
        const int order = link->order >= 0 && link->order <= 7 ? link->order : 1;
        const int type = kWrittenBondType[order];
        halves += type == 4 ? 3 : 2 * type;
    }
    return halves / 2;
}

bool LinkWritten(const _Link* link) {
    return link && link->a && link->b && link->a->atomicNumber != 0 && link->b->atomicNumber != 0;
}

void SetCharge(_Center* atom, int charge) { atom->formalCharge = CFraction(charge, 1); }

// A table of more than one atom whose z are all 0 and with a wedged bond:
// a drawing, whatever its header says.
bool FlatWithWedges(const _Structure* main) {
    bool wedged = false;
    for (int32_t i = 0; i < main->linkCount && !wedged; ++i) wedged = main->links[i]->wedge != 0;
    if (!wedged || main->centreCount < 2) return false;
    for (int32_t i = 0; i < main->centreCount; ++i)
        if (main->centres[i]->z != 0) return false;
    return true;
}

// The main structure's centre or link array of a molecule that has none
// yet, made at exactly `count` slots (zeroed) instead of the 50 and 100 of
// its first growth: most records are far smaller. Growth past it goes on as
// usual; without the memory the array is left to grow as it would.
template <typename T>
void ReserveMainArray(T*** array, int32_t used, int32_t* capacity, int32_t count) {
    if (used != 0 || count <= *capacity) return;
    T** sized = static_cast<T**>(realloc(*array, size_t(count) * sizeof(T*)));
    if (!sized) return;
    memset(sized, 0, size_t(count) * sizeof(T*));
    *array = sized;
    *capacity = count;
}

// A bond as insertLink makes it ("Bond" label) but for its drawing
// orientation: a read structure has all its bonds oriented once its atoms
// are final (geometry codes, the scale of a drawing), and an orientation
// made at insertion, before the atom's other bonds and geometry are known,
// would be made again.
_Link* InsertReadLink(_Molecule* molecule, _Center* a, _Center* b, int order) {
    _Link* link = insertUnlabelledLink(molecule, a, b, order);
    if (!link) return nullptr;
    char label[kFreeLabelBufSize];
    nextFreeString(&molecule->labels, "Bond", label);
    SetLinkLabel(link, label);
    return link;
}

// Every atom's bond array cut to its bonds (one slot at least): insertAtom
// makes room for eight, most atoms have one to four, and a list read keeps
// thousands of molecules, each array first-touched memory. The arrays given
// back are taken again by the next record's atoms. Growth past the fitted
// size goes on as usual; without the memory an array stays as it is.
void FitLinkArrays(_Structure* main) {
    for (int32_t i = 0; i < main->centreCount; ++i) {
        _Center* atom = main->centres[i];
        const int32_t wanted = std::max<int32_t>(atom->linkCount, 1);
        if (wanted >= atom->linkCapacity) continue;
        _Link** fitted = static_cast<_Link**>(std::malloc(size_t(wanted) * sizeof(_Link*)));
        if (!fitted) continue;
        fitted[0] = nullptr;
        std::memcpy(fitted, atom->links, size_t(atom->linkCount) * sizeof(_Link*));
        std::free(atom->links);
        atom->links = fitted;
        atom->linkCapacity = wanted;
    }
}

// The mass number of an "M  ISO" entry, read after the geometry codes: a
// hydrogen it labels stops being a free valence.
void SetMassNumber(_Center* atom, int mass) {
    atom->isotope = mass;
    if (ForeignLabelledHydrogen(atom)) atom->flags &= ~kCenterFreeValence;
}

}  // namespace

// ============================================================== writing

void CMDLsd::Put(CStream* stream, const std::string& text) {
    if (!stream->WriteString(text.c_str())) writeFailed_ = true;
}

int CMDLsd::WriteSDList(CStream* stream, _MoleculeList* list) {
    writeFailed_ = false;
    for (int32_t i = 0; list && i < list->count; ++i)
        if (list->molecules[i]) WriteSDfile(stream, list->molecules[i]);
    return writeFailed_ ? -36 : 0;
}

int CMDLsd::WriteSDfile(CStream* stream, _Molecule* molecule) {
    WriteMolfile(stream, molecule, molecule->name ? molecule->name : "");
    Put(stream, "$$$$\n");
    return writeFailed_ ? -36 : 0;
}

int MolfileText(_Molecule* molecule, std::string* text) {
    if (!molecule || !molecule->main || !text) return -50;
    // A memory stream has a fixed size: room for the longest lines of every
    // atom and bond and the property lines, doubled when it was too small.
    int64_t capacity = 4096 + 160 * (int64_t(molecule->main->centreCount) + molecule->main->linkCount);
    for (int attempt = 0; attempt < 4 && capacity < INT32_MAX; ++attempt, capacity *= 2) {
        std::string buffer(size_t(capacity), '\0');
        CStream stream;
        if (!stream.fopen(buffer.data(), "w", int32_t(capacity))) return -108;
        CMDLsd codec;
        codec.WriteMolfile(&stream, molecule, molecule->name ? molecule->name : "");
        if (codec.writeFailed_) continue;
        // Memory streams write CR LF; the desktop's text ends lines with LF.
        text->clear();
        for (size_t k = 0; k < buffer.size() && buffer[k] != '\0'; ++k)
            if (buffer[k] != '\r') *text += buffer[k];
        return 0;
    }
    return -108;
}

void CMDLsd::WriteMolfile(CStream* stream, _Molecule* molecule, const std::string& name) {
    WriteHeader(stream, molecule, name);
    _Structure* main = molecule->main;
    atomsWritten_ = linksWritten_ = 0;
    for (int32_t i = 0; i < main->centreCount; ++i)
        if (main->centres[i]->atomicNumber != 0) main->centres[i]->serial = ++atomsWritten_;
    for (int32_t i = 0; i < main->linkCount; ++i)
        if (LinkWritten(main->links[i])) ++linksWritten_;
    radicals_ = RadicalElectronsByAtom(molecule);
    if (atomsWritten_ > 999 || linksWritten_ > 999)
        WriteCTABV3(stream, molecule);
    else
        WriteCTABV2(stream, molecule);
}

void CMDLsd::WriteHeader(CStream* stream, _Molecule* molecule, const std::string& name) {
    (void)molecule;
    Put(stream, name.substr(0, 80) + "\n");
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    Put(stream, ForeignFormat("  Orvanta %02d%02d%02d%02d%02d%2s\n", local.tm_mon + 1, local.tm_mday, local.tm_year % 100,
                       local.tm_hour, local.tm_min, "3D"));
    Put(stream, name + "\n");
}

void CMDLsd::WriteCTABV2(CStream* stream, _Molecule* molecule) {
    _Structure* main = molecule->main;
    Put(stream, ForeignFormat("%3d%3d%3d%3d%3d%3d%3d%3d%3d%3d%3d V2000\n", atomsWritten_, linksWritten_, 0, 0, 0, 0, 0, 0, 0, 0, 999));
    for (int32_t i = 0; i < main->centreCount; ++i) {
        _Center* atom = main->centres[i];
        if (atom->atomicNumber == 0) continue;
        int difference = atom->isotope - ForeignDefaultMass(atom->atomicNumber);
        if (difference < -3 || difference > 4) difference = 0;
        // The valence field (columns 49-51): 15 is a valence of 0.
        const int valence = MarkedValence(atom);
        const int valenceField = valence < 0 ? 0 : valence == 0 ? 15 : std::min(valence, 14);
        Put(stream, ForeignFormat("%10.4f%10.4f%10.4f %-3s%2d%3d  0  0  0%3d  0  0  0  0  0  0\n", atom->x, atom->y, atom->z,
                           ForeignElementSymbol(atom->atomicNumber), difference, ChargeCode(atom), valenceField));
    }
    for (int32_t i = 0; i < main->linkCount; ++i) {
        _Link* link = main->links[i];
        if (!LinkWritten(link)) continue;
        int order = link->order >= 0 && link->order <= 7 ? link->order : 1;
        Put(stream, ForeignFormat("%3d%3d%3d  0  0  0  0\n", link->a->serial, link->b->serial, kWrittenBondType[order]));
    }
    LineInit("CHG", 8);
    for (int32_t i = 0; i < main->centreCount; ++i) {
        _Center* atom = main->centres[i];
        if (atom->atomicNumber != 0 && WritesCharge(atom)) LineAddField(stream, atom->serial, atom->formalCharge.numerator);
    }
    LineEnd(stream);
    LineInit("ISO", 8);
    for (int32_t i = 0; i < main->centreCount; ++i) {
        _Center* atom = main->centres[i];
        if (atom->atomicNumber != 0 && atom->isotope != ForeignDefaultMass(atom->atomicNumber))
            LineAddField(stream, atom->serial, atom->isotope);
    }
    LineEnd(stream);
    LineInit("RAD", 8);
    for (int32_t i = 0; i < main->centreCount; ++i)
        if (const int code = RadicalCode(i)) LineAddField(stream, main->centres[i]->serial, code);
    LineEnd(stream);
    Put(stream, "M  END\n");
}

void CMDLsd::WriteCTABV3(CStream* stream, _Molecule* molecule) {
    _Structure* main = molecule->main;
    Put(stream, ForeignFormat("%3d%3d%3d%3d%3d%3d%3d%3d%3d%3d%3d V3000\n", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 999));
    Put(stream, "M  V30 BEGIN CTAB\n");
    Put(stream, ForeignFormat("M  V30 COUNTS %d %d %d %d %d\n", atomsWritten_, linksWritten_, 0, 0, 0));
    Put(stream, "M  V30 BEGIN ATOM\n");
    for (int32_t i = 0; i < main->centreCount; ++i) {
        _Center* atom = main->centres[i];
        if (atom->atomicNumber == 0) continue;
        std::string line = ForeignFormat("M  V30 %d %s %.4f %.4f %.4f %d", atom->serial, ForeignElementSymbol(atom->atomicNumber), atom->x,
                                  atom->y, atom->z, 0);
        if (WritesCharge(atom)) line += ForeignFormat(" CHG=%d", atom->formalCharge.numerator);
        if (atom->isotope != ForeignDefaultMass(atom->atomicNumber)) line += ForeignFormat(" MASS=%d", atom->isotope);
        if (const int code = RadicalCode(i)) line += ForeignFormat(" RAD=%d", code);
        const int valence = MarkedValence(atom);
        if (valence >= 0) line += ForeignFormat(" VAL=%d", valence == 0 ? -1 : valence);  // -1: a valence of 0
        Put(stream, line + "\n");
    }
    Put(stream, "M  V30 END ATOM\n");
    Put(stream, "M  V30 BEGIN BOND\n");
    int number = 0;
    for (int32_t i = 0; i < main->linkCount; ++i) {
        _Link* link = main->links[i];
        if (!LinkWritten(link)) continue;
        int order = link->order >= 0 && link->order <= 7 ? link->order : 1;
        Put(stream, ForeignFormat("M  V30 %d %d %d %d\n", ++number, kWrittenBondType[order], link->a->serial, link->b->serial));
    }
    Put(stream, "M  V30 END BOND\n");
    Put(stream, "M  V30 END CTAB\n");
    Put(stream, "M  END\n");
}

int CMDLsd::RadicalCode(int32_t atom) const {
    const int unpaired = size_t(atom) < radicals_.size() ? radicals_[size_t(atom)] : 0;
    return unpaired == 1 ? 2 : unpaired == 2 ? 3 : 0;
}

void CMDLsd::LineInit(const char* name, int limit) {
    linePrefix_ = std::string("M  ") + name;
    lineCount_ = 0;
    lineLimit_ = limit;
    lineFields_.clear();
}

void CMDLsd::LineAddField(CStream* stream, int atom, int value) {
    if (lineCount_ == lineLimit_) {
        Put(stream, ForeignFormat("%s%3d%s\n", linePrefix_.c_str(), lineCount_, lineFields_.c_str()));
        lineCount_ = 0;
        lineFields_.clear();
    }
    lineFields_ += ForeignFormat(" %3d %3d", atom, value);
    ++lineCount_;
}

void CMDLsd::LineEnd(CStream* stream) {
    if (lineCount_ > 0) Put(stream, ForeignFormat("%s%3d%s\n", linePrefix_.c_str(), lineCount_, lineFields_.c_str()));
    lineCount_ = 0;
    lineFields_.clear();
    lineLimit_ = 0;
    linePrefix_.clear();
}

// ============================================================== reading

bool CMDLsd::NextLine(CStream* stream, std::string& line) {
    if (!ReadWholeLine(stream, line)) return false;
    if (++lineNumber == 1) line.erase(0, ForeignByteOrderMark(line.c_str()));
    if (blankOnly && line.find_first_not_of(kBlank) != std::string::npos) blankOnly = false;
    return true;
}

bool CMDLsd::RecordFollows(CStream* stream) {
    const int64_t offset = stream->GetOffset();
    const int number = lineNumber;
    const bool blank = blankOnly;
    std::string line;
    bool follows = false, text = false, ended = true;
    for (int k = 1; NextLine(stream, line); ++k) {
        TrimRight(line, kBlank);
        if (k == 4 && IsCountsLine(line)) {
            follows = true;
            break;
        }
        text = text || !line.empty();
        if (text && k >= 4) {
            ended = false;
            break;
        }
    }
    stream->Seek(offset, 0);
    lineNumber = number;
    blankOnly = blank;
    return follows || (ended && !text);
}

int CMDLsd::Fail(const char* what) {
    error = ForeignFormat("line %d: %s", lineNumber, what);
    return 0;
}

int CMDLsd::Refuse(const char* what) {
    refused = true;
    return Fail(what);
}

int CMDLsd::ReadHeader(CStream* stream, _Molecule* molecule, std::string& name) {
    (void)molecule;
    std::string line;
    if (!NextLine(stream, line)) {
        atEnd = true;
        return Fail("the file ends before the header");
    }
    TrimRight(line, kBlank);
    if (!line.empty()) name = line;
    if (!NextLine(stream, line)) return Fail("the file ends inside the header");
    line.append(25, ' ');
    if (line.compare(20, 2, "2D") == 0) dimension = 2;
    if (!NextLine(stream, line)) return Fail("the file ends inside the header");
    return 1;
}

int CMDLsd::ReadMolfile(CStream* stream, _Molecule* molecule, std::string& name) {
    error.clear();
    atEnd = false;
    blankOnly = true;
    refused = false;
    if (!ReadHeader(stream, molecule, name)) return 0;
    std::string counts;
    if (!NextLine(stream, counts)) return Fail("the file ends before the counts line");
    TrimRight(counts, kBlank);
    std::string version = counts.size() > 34 ? ToUpper(counts.substr(34, 5)) : "";
    radicalElectrons_ = 0;
    const int read = version == "V3000" ? ReadCTABV3(stream, molecule) : ReadCTABV2(stream, molecule, counts);
    if (read == 1) SetMultiplicityFromRadicals(molecule, radicalElectrons_);
    return read;
}

bool CMDLsd::ColumnInteger(const std::string& line, size_t from, size_t width, const char* what, int* value) {
    const ColumnField field = Columns(line, from, width);
    long number = 0;
    if (!PlainInteger(field.begin, field.end, &number) && !ForeignBlankField(field.begin, field.end) &&
        !ForeignWholeInteger(field.begin, field.end, &number)) {
        Refuse(ForeignFormat("the %s (%s) is not a whole number", what, ColumnsText(from, width).c_str()).c_str());
        return false;
    }
    *value = int(std::clamp(number, long(INT_MIN / 2), long(INT_MAX / 2)));
    return true;
}

CMDLsd::AtomSymbol CMDLsd::ReadAtomSymbol(const std::string& symbol) {
    // Query and pseudo atoms of connection tables: atom classes (A, Q, M,
    // X, with or without H), any atom, atom lists, lone pairs, R groups,
    // and our own dummy atom "?". They carry no element.
    static const char* const kPseudo[] = {"A", "AH", "Q", "QH", "M", "MH", "X", "XH", "*", "L", "LP", "R", "R#", "?"};
    for (const char* pseudo : kPseudo)
        if (strcasecmp(symbol.c_str(), pseudo) == 0) return {0, 0, true};
    // A V3000 atom list in the symbol's place ("[C,N,O]", "NOT[C,N]"), or a
    // quoted pseudo-atom name.
    if (symbol[0] == '[' || symbol[0] == '"' || strncasecmp(symbol.c_str(), "NOT[", 4) == 0) return {0, 0, true};
    if (strcasecmp(symbol.c_str(), "D") == 0) return {1, 2, true};
    if (strcasecmp(symbol.c_str(), "T") == 0) return {1, 3, true};
    const int z = CenterElementToAtomicNumber(symbol.c_str());
    return {z, 0, z != 0};
}

CMDLsd::AtomSymbol CMDLsd::ElementOfField(const std::string& line) {
    uint32_t key = 0;
    for (size_t k = 31; k < 34; ++k) key = key << 8 | static_cast<unsigned char>(k < line.size() ? line[k] : ' ');
    ElementMemo& memo = elementMemo_[(key ^ key >> 8 ^ key >> 16) & 31u];
    if (key != 0 && memo.key == key) return memo.symbol;
    std::string symbol = line.substr(31, 3);
    TrimRight(symbol, " ");
    memo = {key, ReadAtomSymbol(symbol)};
    return memo.symbol;
}

bool CMDLsd::ColumnReal(const std::string& line, size_t from, size_t width, const char* what, double* value) {
    const ColumnField field = Columns(line, from, width);
    if (PlainReal(field.begin, field.end, value) || ForeignWholeReal(field.begin, field.end, value)) return true;
    Refuse(ForeignFormat("the %s (%s) is not a number", what, ColumnsText(from, width).c_str()).c_str());
    return false;
}

int CMDLsd::ReadCTABV2(CStream* stream, _Molecule* molecule, const std::string& counts) {
    if (counts.size() < 6) return Refuse("the counts line is too short for its atom and bond counts");
    int atomCount = 0, bondCount = 0;
    if (!ColumnInteger(counts, 0, 3, "atom count", &atomCount) || !ColumnInteger(counts, 3, 3, "bond count", &bondCount))
        return 0;
    if (atomCount < 0 || bondCount < 0) return Fail("the counts line holds a negative count");
    bondLinesByPair_.clear();
    // A fresh molecule's records in one block each, sized by the counts
    // (at most 999 of each): a list of thousands of records then holds no
    // half-used blocks. Without the memory the records come as they would.
    reservePoolRecordsFrom(arena, &molecule->centrePool, atomCount, int32_t(sizeof(_Center)));
    reservePoolRecordsFrom(arena, &molecule->linkPool, bondCount, int32_t(sizeof(_Link)));
    _Structure* main = molecule->main;
    ReserveMainArray(&main->centres, main->centreCount, &molecule->centreCapacity, atomCount);
    ReserveMainArray(&main->links, main->linkCount, &molecule->linkCapacity, bondCount);
    std::string line;
    // Atoms by their position in this table (insertAtom may fail: null).
    std::vector<_Center*> atoms;
    atoms.reserve(size_t(atomCount));
    for (int i = 0; i < atomCount; ++i) {
        if (!NextLine(stream, line)) return Fail("the file ends inside the atom block");
        TrimRight(line, kBlank);
        if (line.size() < 34) return Refuse("the atom line is too short for its coordinates and element");
        const AtomSymbol symbol = ElementOfField(line);
        if (!symbol.known) {
            std::string written = line.substr(31, 3);
            TrimRight(written, " ");
            if (written.find_first_not_of(' ') == std::string::npos)
                return Refuse("the element (columns 32-34) is blank");
            return Refuse(ForeignFormat("the element \"%s\" (columns 32-34) is not known", written.c_str()).c_str());
        }
        const int z = symbol.atomicNumber;
        double x, y, zc;
        if (!ColumnReal(line, 0, 10, "x coordinate", &x) || !ColumnReal(line, 10, 10, "y coordinate", &y) ||
            !ColumnReal(line, 20, 10, "z coordinate", &zc))
            return 0;
        if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(zc)) return Refuse("a coordinate is not a finite number");
        int massDifference = 0, code = 0;
        if (!ColumnInteger(line, 34, 2, "mass difference", &massDifference) ||
            !ColumnInteger(line, 36, 3, "charge code", &code))
            return 0;
        _Center* atom = insertAtom(molecule, nullptr, z, 0, 0, x, y, zc);
        atoms.push_back(atom);
        if (!atom) continue;
        int charge = code >= 0 && code <= 7 ? kCodeCharge[code] : kUnset;
        if (charge != kUnset) SetCharge(atom, charge);
        atom->isotope = (symbol.mass ? symbol.mass : ForeignDefaultMass(z)) + massDifference;
    }
    for (int i = 0; i < bondCount; ++i) {
        if (!NextLine(stream, line)) return Fail("the file ends inside the bond block");
        TrimRight(line, kBlank);
        if (line.size() < 9) return Refuse("the bond line is too short for its atoms and type");
        int first = 0, second = 0, type = 0, stereo = 0;
        if (!ColumnInteger(line, 0, 3, "first atom", &first) || !ColumnInteger(line, 3, 3, "second atom", &second) ||
            !ColumnInteger(line, 6, 3, "bond type", &type) || !ColumnInteger(line, 9, 3, "stereo code", &stereo))
            return 0;
        for (int end : {first, second})
            if (end < 1 || end > atomCount)
                return Refuse(ForeignFormat("the bond names atom %d of %d", end, atomCount).c_str());
        if (first == second) return Refuse(ForeignFormat("the bond joins atom %d to itself", first).c_str());
        if (!NoteBond(first, second)) return 0;
        _Center* a = atoms[size_t(first - 1)];
        _Center* b = atoms[size_t(second - 1)];
        if (!a || !b) continue;
        _Link* link = InsertReadLink(molecule, a, b, ReadOrder(type));
        if (!link) continue;
        link->wedge = stereo == 1 ? 1 : stereo == 6 ? 2 : 0;
    }
    FitLinkArrays(main);
    ForeignSetGeometryCodes(molecule->main);
    bool afterBonds = true;  // the line right after the bond block
    while (NextLine(stream, line)) {
        TrimRight(line, kBlank);
        if (std::exchange(afterBonds, false) && LooksLikeBondLine(line, atomCount))
            return Refuse(("a bond line follows the " + ForeignCount(bondCount, "bond") + " of the counts line").c_str());
        MakeUpper(line);
        if (line.compare(0, 6, "M  CHG") == 0) {
            if (!ReadProperty(molecule, line, Property::kCharge)) return 0;
        } else if (line.compare(0, 6, "M  ISO") == 0) {
            if (!ReadProperty(molecule, line, Property::kIsotope)) return 0;
        } else if (line.compare(0, 6, "M  RAD") == 0) {
            if (!ReadProperty(molecule, line, Property::kRadical)) return 0;
        } else if (line == "M  END") {
            // A drawing without the "2D" mark (z all 0, as PubChem writes
            // them) keeps its wedges: it is built in 3-D like a marked one.
            if (dimension != 2 && FlatWithWedges(molecule->main)) dimension = 2;
            return 1;
        }
    }
    return Fail("the file ends before \"M  END\"");
}

namespace {
// Unpaired electrons of an MDL radical code: 1 singlet, 2 doublet, 3 triplet.
int radicalElectrons(int code) { return code == 2 ? 1 : code == 3 ? 2 : 0; }
}  // namespace

bool CMDLsd::NoteBond(int first, int second) {
    const auto [at, added] = bondLinesByPair_.emplace(std::make_pair(std::min(first, second), std::max(first, second)),
                                                      lineNumber);
    if (added) return true;
    Refuse(ForeignFormat("the bond joins atoms %d and %d, which the bond of line %d joins already", first, second,
                         at->second)
               .c_str());
    return false;
}

bool CMDLsd::ChargeInRange(int charge) {
    if (charge >= -kLargestCharge && charge <= kLargestCharge) return true;
    Refuse(ForeignFormat("the charge %d is outside %d to %d", charge, -kLargestCharge, kLargestCharge).c_str());
    return false;
}

int CMDLsd::ReadProperty(_Molecule* molecule, const std::string& line, Property kind) {
    const bool charge = kind == Property::kCharge;
    if (line.size() < 9) return Refuse("the property line is too short for its count");
    int n = 0;
    if (!ColumnInteger(line, 6, 3, "entry count", &n)) return 0;
    _Structure* main = molecule->main;
    for (int i = 0; i < n && i < 8; ++i) {
        size_t at = size_t(10 + 8 * i);
        if (line.size() < at + 3) return Refuse("the property line is shorter than its count");
        int atom = 0, value = 0;
        // The blanks around an entry's atom number keep it in its columns: a
        // number moved by one column would name another atom.
        for (size_t blank : {at - 1, at + 3})
            if (blank < line.size() && line[blank] != ' ')
                return Refuse(ForeignFormat("entry %d is out of its columns: column %zu should be blank", i + 1,
                                            blank + 1)
                                  .c_str());
        if (!ColumnInteger(line, at, 3, "atom number", &atom)) return 0;
        if (atom < 1 || atom > main->centreCount) break;
        // A value must be there, and the last one read takes the rest of
        // the line: "  1     x" is no charge 0.
        const char* what = charge ? "charge" : kind == Property::kRadical ? "radical" : "mass number";
        const size_t valueAt = at + 4;
        const bool last = i + 1 == std::min(n, 8);
        const size_t width = last && line.size() > valueAt + 3 ? line.size() - valueAt : 3;
        const ColumnField field = Columns(line, valueAt, width);
        if (ForeignBlankField(field.begin, field.end))
            return Refuse(ForeignFormat("the %s (%s) is missing", what, ColumnsText(valueAt, 3).c_str()).c_str());
        if (!ColumnInteger(line, valueAt, width, what, &value)) return 0;
        if (charge && !ChargeInRange(value)) return 0;
        if (charge)
            SetCharge(main->centres[atom - 1], value);
        else if (kind == Property::kRadical)
            radicalElectrons_ += radicalElectrons(value);
        else
            SetMassNumber(main->centres[atom - 1], int(value));
    }
    return 1;
}

void CMDLsd::ParseInit() {
    inAtomBlock_ = inBondBlock_ = false;
    declaredAtoms_ = declaredBonds_ = -1;
    atomLines_ = bondLines_ = 0;
    atomNumbers_.clear();
    bondLinesByPair_.clear();
}

void CMDLsd::LexicalInit() {
    token_.clear();
    tokens_.clear();
    lexState_ = 0;
}

int CMDLsd::Lexical(const std::string& line) {
    auto flush = [&] {
        if (!token_.empty()) tokens_.push_back(token_);
        token_.clear();
    };
    for (size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (c == '-' && i + 1 == line.size()) return 1;
        const bool blank = c == ' ' || c == '\t' || c == '\r';
        const bool single = c == '(' || c == ')' || c == '=';
        if (lexState_ == 1) {
            token_ += c;
            if (c == '"') lexState_ = 2;
        } else if (lexState_ == 2) {
            if (c == '"') {
                token_ += c;
                lexState_ = 1;
            } else if (blank) {
                flush();
                lexState_ = 0;
            } else if (single) {
                flush();
                tokens_.push_back(std::string(1, c));
                lexState_ = 0;
            } else {
                flush();
                token_ = std::string(1, c);
                lexState_ = 0;
            }
        } else if (blank) {
            flush();
        } else if (single) {
            flush();
            tokens_.push_back(std::string(1, c));
        } else if (c == '"') {
            flush();
            token_ = "\"";
            lexState_ = 1;
        } else {
            token_ += c;
        }
    }
    flush();
    return 0;
}

void CMDLsd::Parse(_Molecule* molecule) {
    if (tokens_.size() < 2) return;
    if (tokens_[0] == "BEGIN" || tokens_[0] == "END") {
        const bool begin = tokens_[0] == "BEGIN";
        if (tokens_[1] == "ATOM") {
            inAtomBlock_ = begin;
            inBondBlock_ = false;
            return;
        }
        if (tokens_[1] == "BOND") {
            inBondBlock_ = begin;
            inAtomBlock_ = false;
            return;
        }
    }
    if (tokens_[0] == "COUNTS" && tokens_.size() >= 3) {
        if (!TokenInteger(1, "atom count", &declaredAtoms_) || !TokenInteger(2, "bond count", &declaredBonds_)) return;
        if (declaredAtoms_ < 0 || declaredBonds_ < 0) Refuse("the COUNTS line holds a negative count");
        return;
    }
    if (inAtomBlock_ && tokens_.size() >= 5) {
        ++atomLines_;
        const AtomSymbol symbol = ReadAtomSymbol(tokens_[1]);
        if (!symbol.known) {
            Refuse(ForeignFormat("the element \"%s\" is not known", tokens_[1].c_str()).c_str());
            return;
        }
        int charge = kUnset, mass = symbol.mass, number = 0, radical = 0;
        if (!TokenInteger(0, "atom number", &number)) return;
        for (size_t i = 5; i + 2 < tokens_.size(); ++i) {
            if (tokens_[i + 1] != "=") continue;
            if (tokens_[i] == "CHG" && (!TokenInteger(i + 2, "charge", &charge) || !ChargeInRange(charge))) return;
            if (tokens_[i] == "RAD" && !TokenInteger(i + 2, "radical", &radical)) return;
            if (tokens_[i] == "MASS" && !TokenInteger(i + 2, "mass number", &mass)) return;
        }
        double x, y, zc;
        if (!TokenReal(2, "x coordinate", &x) || !TokenReal(3, "y coordinate", &y) || !TokenReal(4, "z coordinate", &zc))
            return;
        if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(zc)) {
            Refuse("a coordinate is not a finite number");
            return;
        }
        atomNumbers_.insert(number);
        _Center* atom = insertAtom(molecule, nullptr, symbol.atomicNumber, 0, 0, x, y, zc);
        if (!atom) return;
        if (charge != kUnset) SetCharge(atom, charge);
        if (mass != 0) atom->isotope = mass;
        radicalElectrons_ += radicalElectrons(radical);
    } else if (inBondBlock_ && tokens_.size() >= 4) {
        ++bondLines_;
        int type = 0, first = 0, second = 0;
        if (!TokenInteger(1, "bond type", &type) || !TokenInteger(2, "first atom", &first) ||
            !TokenInteger(3, "second atom", &second))
            return;
        _Structure* main = molecule->main;
        // The ends are positions in reading order. A number that is no
        // position but an atom's own number (a table numbered 5, 6, 7) is
        // passed over as before; one that names no atom at all is damage.
        for (int end : {first, second}) {
            if ((end < 1 || end > main->centreCount) && !atomNumbers_.count(end)) {
                Refuse(ForeignFormat("the bond names atom %d, which the table does not hold", end).c_str());
                return;
            }
        }
        if (first == second) {
            Refuse(ForeignFormat("the bond joins atom %d to itself", first).c_str());
            return;
        }
        if (!NoteBond(first, second)) return;
        if (first < 1 || first > main->centreCount || second < 1 || second > main->centreCount) return;
        InsertReadLink(molecule, main->centres[first - 1], main->centres[second - 1], ReadOrder(type));
    }
}

bool CMDLsd::TokenInteger(size_t index, const char* what, int* value) {
    long number = 0;
    if (!ForeignWholeInteger(tokens_[index], &number)) {
        Refuse(ForeignFormat("the %s \"%s\" is not a whole number", what, tokens_[index].c_str()).c_str());
        return false;
    }
    *value = int(std::clamp(number, long(INT_MIN / 2), long(INT_MAX / 2)));
    return true;
}

bool CMDLsd::TokenReal(size_t index, const char* what, double* value) {
    if (ForeignWholeReal(tokens_[index], value)) return true;
    Refuse(ForeignFormat("the %s \"%s\" is not a number", what, tokens_[index].c_str()).c_str());
    return false;
}

int CMDLsd::ReadCTABV3(CStream* stream, _Molecule* molecule) {
    ParseInit();
    LexicalInit();
    std::string line;
    int result = -1;
    while (result < 0) {
        if (!NextLine(stream, line)) {
            result = Fail("the file ends before \"M  END\"");
            break;
        }
        TrimRight(line, kBlank);
        MakeUpper(line);
        if (line.compare(0, 6, "M  END") == 0) {
            result = 1;
        } else if (line.compare(0, 7, "M  V30 ") == 0) {
            if (Lexical(line.substr(7)) == 0) {
                Parse(molecule);
                LexicalInit();
                if (refused) result = 0;
            }
        }
    }
    // The table's own counts: a table that holds other numbers of atom or
    // bond lines is damaged.
    if (result == 1 && declaredAtoms_ >= 0 && (atomLines_ != declaredAtoms_ || bondLines_ != declaredBonds_))
        result = Refuse(ForeignFormat("the table holds %d atoms and %d bonds where its COUNTS line says %d and %d",
                                      atomLines_, bondLines_, declaredAtoms_, declaredBonds_)
                            .c_str());
    ForeignSetGeometryCodes(molecule->main);
    return result;
}

std::string CMDLsd::MakeRule(const std::string& text) {
    std::string rule = "='";
    for (char c : text) {
        if (c == '\'' || c == '\\') rule += '\\';
        rule += c;
    }
    return rule + "'";
}

bool CMDLsd::DecodeRule(const char* rule, std::string* text) {
    text->clear();
    if (!rule || rule[0] != '=' || rule[1] != '\'') return false;
    for (const char* p = rule + 2; *p; ++p) {
        if (*p == '\'') return true;
        if (*p == '\\' && (p[1] == '\'' || p[1] == '\\')) ++p;
        *text += *p;
    }
    text->clear();
    return false;
}

int CMDLsd::ReadMolfileData(CStream* stream, __OVCell** cells) {
    std::string line, name, value;
    bool inItem = false;
    auto close = [&] {
        if (inItem && !name.empty() && !value.empty()) AddCachedCell(cells, name.c_str(), MakeRule(value).c_str());
        inItem = false;
        name.clear();
        value.clear();
    };
    // Where each of the last three lines began (stream offset, the line
    // count before it, the item's value before it, whether it was text of
    // an item): a record that follows without the "$$$$" line shows itself
    // by its counts line, and is read again from its header as the next
    // record. Text of an item (from its "> <name>" line to the blank line)
    // is data, whatever it looks like: a note quoting a molfile's first
    // lines is no record.
    struct LineStart {
        int64_t offset;
        int lineNumber;
        size_t valueSize;
        bool inItem;
    };
    std::vector<LineStart> starts;
    auto headerOutsideItems = [&] {
        return !inItem && starts.size() == 3 &&
               std::none_of(starts.begin(), starts.end(), [](const LineStart& s) { return s.inItem; });
    };
    for (;;) {
        LineStart start{stream->GetOffset(), lineNumber, value.size(), inItem};
        if (!NextLine(stream, line)) break;
        TrimRight(line, kBlank);
        // An item's text runs from its header to the blank line, whatever
        // its lines begin with ('>', "$$$$", "$$$$ " with blanks after).
        // A "$$$$" line ends the record there only where the item cannot
        // go on: the item lacks its blank line and the next record, or the
        // end of the file, follows.
        const bool endLine = line.compare(0, 4, "$$$$") == 0;
        const bool itemText = inItem && !line.empty() && !(endLine && RecordFollows(stream));
        if (!itemText && endLine) {
            close();
            return 1;
        }
        start.inItem = start.inItem || (!line.empty() && line[0] == '>');
        if (headerOutsideItems() && IsCountsLine(line) && stream->Seek(starts[0].offset, 0) == 0) {
            lineNumber = starts[0].lineNumber;
            value.resize(starts[0].valueSize);
            close();
            return 1;
        }
        starts.push_back(start);
        if (starts.size() > 3) starts.erase(starts.begin());
        if (itemText) {
            value += line;
        } else if (!line.empty() && line[0] == '>') {
            inItem = true;
            size_t open = line.find('<');
            size_t shut = open == std::string::npos ? open : line.find('>', open + 1);
            if (open != std::string::npos && shut != std::string::npos) {
                for (size_t i = open + 1; i < shut; ++i)
                    if (line[i] != '<') name += line[i];
            }
        } else if (line.empty()) {
            close();
        }
    }
    close();
    return 1;
}

int CMDLsd::ReadSDfile(CStream* stream, _Molecule* molecule, std::string& name) {
    if (!ReadMolfile(stream, molecule, name)) return 0;
    ReadMolfileData(stream, &molecule->cells);
    if (name.empty()) {
        const char* rule = GetNamedCachedCellRule(molecule->cells, "product_name");
        if (!rule) rule = GetNamedCachedCellRule(molecule->cells, "name");
        std::string text;
        if (rule && DecodeRule(rule, &text)) name = text;
    }
    return 1;
}
