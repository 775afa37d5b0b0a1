// Helpers of the foreign structure codecs; see ForeignText.h.
#include "CLMacGUI/formats/ForeignText.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <strings.h>

#include "CLMacGUI/model/Elements.h"
#include "CLMacGUI/model/Molecule.h"

// Shared plumbing for the readers and writers of foreign structure files: message text, strict
// number fields, word splitting, element facts, and finishing or undoing a molecule that was read.
// A number field goes through FieldText, which trims it and makes a terminated copy, then through
// DecimalText for reals, and then to strtod or strtol, which must consume the whole copy. The
// string overloads pass their bytes to the pointer versions. ForeignSetGeometryCodes needs the
// bonds in place, so it comes after reading, while DiscardAtomsFrom is the way back when a file is
// refused. No state is kept between calls.
std::string ForeignFormat(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // The first vsnprintf uses up args, so the second pass for long text needs a copy taken
    // beforehand.
    va_list again;
    va_copy(again, args);
    char small[256];
    int length = vsnprintf(small, sizeof small, format, args);
    va_end(args);
    std::string out;
    // A negative length is a formatting error and gives an empty string.
    if (length < 0) {
        out.clear();
    } else if (size_t(length) < sizeof small) {
        out.assign(small, size_t(length));
    } else {
        // One byte more than the text, for the terminator vsnprintf writes: 300 characters need
        // 301 bytes, and the string is then cut back to 300.
        out.resize(size_t(length) + 1);
        vsnprintf(&out[0], out.size(), format, again);
        out.resize(size_t(length));
    }
    va_end(again);
    return out;
}

namespace {

bool IsFieldBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The field without its surrounding blanks, as a NUL-terminated copy in
// `small` (or `large` when it does not fit); false when nothing is left.
const char* FieldText(const char* begin, const char* end, char (&small)[64], std::string& large) {
    while (begin < end && IsFieldBlank(*begin)) ++begin;
    while (end > begin && IsFieldBlank(end[-1])) --end;
    const size_t length = size_t(end - begin);
    if (length == 0) return nullptr;
    // Up to 63 characters fit beside the terminator. The pointer returned points into the caller's
    // small or large, so both must outlive its use.
    if (length < sizeof small) {
        memcpy(small, begin, length);
        small[length] = '\0';
        return small;
    }
    large.assign(begin, length);
    return large.c_str();
}

// Whether the text is a decimal number as files write them: a sign,
// digits with at most one point, an exponent ("1.5e-3"); or one of the
// words strtod takes for infinity and not-a-number, which the readers
// refuse as not finite. strtod also reads hexadecimal ("0x1A" as 26,
// "0x1p3" as 8), which no structure file writes: a damaged field.
bool DecimalText(const char* text) {
    const char* p = text;
    if (*p == '+' || *p == '-') ++p;
    // Only the first three letters are compared, so "info" gets through here; strtod then stops at
    // the "o" and ForeignWholeReal refuses the field.
    if (strncasecmp(p, "inf", 3) == 0 || strncasecmp(p, "nan", 3) == 0) return true;
    int digits = 0;
    for (; isdigit(static_cast<unsigned char>(*p)); ++p) ++digits;
    if (*p == '.')
        for (++p; isdigit(static_cast<unsigned char>(*p)); ++p) ++digits;
    // ".5" and "5." pass, a lone "." or "-" does not.
    if (digits == 0) return false;
    if (*p == 'e' || *p == 'E') {
        ++p;
        if (*p == '+' || *p == '-') ++p;
        // An exponent needs a digit of its own: "1e" and "1e+" are refused.
        if (!isdigit(static_cast<unsigned char>(*p))) return false;
        while (isdigit(static_cast<unsigned char>(*p))) ++p;
    }
    return *p == '\0';
}

}  // namespace

std::string ForeignCount(long count, const char* noun) {
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

size_t ForeignByteOrderMark(const char* line) {
    return line && strncmp(line, "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
}

bool ForeignBlankField(const char* begin, const char* end) {
    for (; begin < end; ++begin)
        if (!IsFieldBlank(*begin)) return false;
    return true;
}

// The value counts only when the result is true, since strtod may store one before the end check
// fails. A number too large for a double becomes infinity and still returns true.
bool ForeignWholeReal(const char* begin, const char* end, double* value) {
    char small[64];
    std::string large;
    const char* text = FieldText(begin, end, small, large);
    if (!text || !DecimalText(text)) return false;
    char* stop = nullptr;
    *value = strtod(text, &stop);
    return stop != text && *stop == '\0';
}

// Base 10 throughout, so "010" is 10, and "0x1A" stops at the "x" and is refused. A number outside
// the range of long is returned as LONG_MAX or LONG_MIN.
bool ForeignWholeInteger(const char* begin, const char* end, long* value) {
    char small[64];
    std::string large;
    const char* text = FieldText(begin, end, small, large);
    if (!text) return false;
    char* stop = nullptr;
    *value = strtol(text, &stop, 10);
    return stop != text && *stop == '\0';
}

bool ForeignWholeReal(const std::string& field, double* value) {
    return ForeignWholeReal(field.data(), field.data() + field.size(), value);
}

bool ForeignWholeInteger(const std::string& field, long* value) {
    return ForeignWholeInteger(field.data(), field.data() + field.size(), value);
}

std::vector<std::string> ForeignWords(const char* line) {
    std::vector<std::string> words;
    const char* p = line;
    for (;;) {
        while (*p && IsFieldBlank(*p)) ++p;
        if (!*p) return words;
        const char* start = p;
        while (*p && !IsFieldBlank(*p)) ++p;
        words.emplace_back(start, size_t(p - start));
    }
}

const char* ForeignElementSymbol(int atomicNumber) {
    return atomicNumber >= 0 && atomicNumber < kAtomLUTRows ? atomLUT[atomicNumber].label : "?";
}

int ForeignDefaultMass(int atomicNumber) {
    return atomicNumber >= 0 && atomicNumber < kAtomLUTRows ? gAtomIsotopes[atomicNumber][0] : 0;
}

bool ForeignLabelledHydrogen(const _Center* atom) {
    return atom->atomicNumber == 1 && atom->isotope != ForeignDefaultMass(1);
}

void ForeignSetGeometryCodes(_Structure* structure) {
    for (int32_t i = 0; i < structure->centreCount; ++i) {
        _Center* atom = structure->centres[i];
        if (atom->atomicNumber == 1 && GetCenterBondProfile(atom) == 0x10) {
            atom->geometry = kGeometryTerminal;
            // Deuterium or tritium with one single bond becomes terminal too but goes without the
            // flag, so it still counts as an atom.
            if (!ForeignLabelledHydrogen(atom)) atom->flags |= kCenterFreeValence;
        } else {
            atom->geometry = CenterDeduceType(atom);
        }
    }
}

void DiscardAtomsFrom(_Molecule* molecule, int keep) {
    if (!molecule || !molecule->main) return;
    if (keep <= 0) {
        const MoleculeDefaults defaults = SnapshotMoleculeDefaults();
        recycleMolecule(molecule, &defaults);
        return;
    }
    _Structure* main = molecule->main;
    // From the last atom down, so the indexes still to be visited stay valid: with 5 atoms and
    // keep 2 it removes 4, 3 and 2.
    for (int32_t i = main->centreCount - 1; i >= keep; --i) {
        _Center* atom = main->centres[i];
        while (atom->linkCount > 0) removeLink(molecule, atom->links[atom->linkCount - 1]);
        while (atom->hLinkCount > 0) removeHLink(molecule, atom->hLinks[atom->hLinkCount - 1]);
        removeAtom(molecule, atom);
    }
}
