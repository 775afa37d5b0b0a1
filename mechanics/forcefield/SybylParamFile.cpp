// Reader of the Sybyl parameter file; layout in SybylParamFile.h.
#include "mechanics/forcefield/SybylParamFile.h"

#include "kx/KXFiles.h"
#include "kx/KXOutput.h"
#include "kx/KXRuntime.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// One field of a data line: 'i' an int, 'd' a finite double.
struct Field {
    char kind;
    // Must point to an int for 'i' and to a double for 'd', since parseFields casts on the
    // strength of kind alone.
    void* target;
};

// Reads the fields of a line in order; false when one is missing, out of
// the int range or not finite. Text after the last field is ignored.
bool parseFields(const char* line, const Field* fields, int count) {
    // Each conversion skips leading blanks and p moves to where it stopped, so the fields need no
    // fixed columns. "1 2 1 1.54 600" fills three ints and two doubles. Targets filled before a
    // failure keep their new values.
    const char* p = line;
    for (int f = 0; f < count; ++f) {
        char* end = nullptr;
        errno = 0;
        if (fields[f].kind == 'i') {
            const long v = std::strtol(p, &end, 10);
            // end == p means that no digits were found. An int stops at a decimal point, so "1.5"
            // in an int field yields 1 and leaves ".5" for the next field.
            if (end == p || errno != 0 || v < -1000000 || v > 1000000) return false;
            *static_cast<int*>(fields[f].target) = static_cast<int>(v);
        } else {
            const double v = std::strtod(p, &end);
            // The finite test turns down written infinities and NaNs as well as numbers too large
            // for a double.
            if (end == p || !std::isfinite(v)) return false;
            *static_cast<double*>(fields[f].target) = v;
        }
        p = end;
    }
    return true;
}

// Compares a prefix only, so text may follow the keyword, but the keyword has to start in the
// first column. ENDSTRETCH therefore does not pass for STRETCH.
bool startsWith(const char* line, const char* word) { return std::strncmp(line, word, std::strlen(word)) == 0; }

// Reads lines until one begins with the keyword; false at the end of file.
bool findSection(std::FILE* file, const char* keyword, int* lineNo) {
    char line[kSybylLineBuffer];
    // The search goes forward from the present position and does not rewind, so a section that
    // lies before it is not found.
    while (gFGETS(line, sizeof line, file) != nullptr) {
        ++*lineNo;
        if (startsWith(line, keyword)) return true;
    }
    return false;
}

bool validType(int t) { return t >= 0 && t <= kSybylVdwRows; }
bool validKind(int k) { return k >= 1 && k <= 5; }

// Hands back the error status, so that readers can report a line and return in one statement.
int badLine(const char* section, int lineNo, const char* line) {
    KX_printf("Bad %s line %d in the Sybyl parameter file: '%.60s'\n", section, lineNo, line);
    return 6;
}

// Walks the data lines of a section up to its closing line; parse returns
// false for a bad line. Lines are counted from the section's opening.
template <typename Parse>
int readSection(std::FILE* file, const char* section, const char* closing, Parse parse) {
    char line[kSybylLineBuffer];
    int lineNo = 0;
    while (gFGETS(line, sizeof line, file) != nullptr) {
        ++lineNo;
        const size_t len = std::strlen(line);
        // Cut off so that the error message stays on one line; the last line of a file may have no
        // newline.
        if (len > 0 && line[len - 1] == '\n') line[len - 1] = '\0';
        // The closing line is tested before parsing, where it would fail as data. Only a '#' in
        // the first column marks a comment, and a blank line goes to parse and counts as bad with
        // the parsers used here.
        if (startsWith(line, closing)) return 0;
        if (line[0] == '#') continue;
        if (!parse(line)) return badLine(section, lineNo, line);
    }
    KX_printf("The Sybyl parameter file ends inside its %s section\n", section);
    return 6;
}

}  // namespace

std::FILE* openSybylParamFile(int printLevel) {
    char path[kKXPathMax];
    int length = 0;
    getfilename2_("SYBYL", path, &length, 0, sizeof path);
    // Null comes back both when no usable name is found and when the file does not open. The
    // caller owns the open file and has to close it.
    std::FILE* file = length > 1 ? std::fopen(path, "rb") : nullptr;
    if (file != nullptr && printLevel > 5) KX_printf("  Reading '%s' for Sybyl parameters\n", path);
    return file;
}

int readSybylStretch(std::FILE* file, std::vector<SybBondParam>* out) {
    // Cleared even if the section turns out to be missing. After a bad line, out keeps the rows
    // read before it.
    out->clear();
    int at = 0;
    if (!findSection(file, "STRETCH", &at)) {
        KX_printf("No bond-stretch information was found\n");
        return 6;
    }
    return readSection(file, "STRETCH", "ENDSTRETCH", [&](const char* line) {
        SybBondParam p{};
        const Field f[] = {{'i', &p.t1}, {'i', &p.t2}, {'i', &p.kind}, {'d', &p.r0}, {'d', &p.k}};
        if (!parseFields(line, f, 5) || !validType(p.t1) || !validType(p.t2) || !validKind(p.kind)) return false;
        out->push_back(p);
        return true;
    });
}

int readSybylVdw(std::FILE* file, SybVdwParam rows[kSybylVdwRows + 1]) {
    int at = 0;
    if (!findSection(file, "VDW", &at)) {
        KX_printf("No VdW information is present\n");
        return 6;
    }
    // Row 0 is not in the file. It gets zeros so that type 0, which validType accepts, has a
    // defined row.
    rows[0] = {0.0, 0.0};
    char line[kSybylLineBuffer];
    // This section has no closing line: exactly kSybylVdwRows lines must follow the keyword, with
    // no comments between them.
    for (int t = 1; t <= kSybylVdwRows; ++t) {
        if (gFGETS(line, sizeof line, file) == nullptr) {
            KX_printf("Insufficient VdW information is present\n");
            return 6;
        }
        int number = 0;
        SybVdwParam p{};
        const Field f[] = {{'i', &number}, {'d', &p.r}, {'d', &p.eps}};
        // The number on the line must equal its position, so rows can be indexed by type directly;
        // a skipped or repeated type is an error.
        if (!parseFields(line, f, 3) || number != t || p.r < 0.0 || p.eps < 0.0) return badLine("VDW", t, line);
        rows[t] = p;
    }
    return 0;
}

int readSybylBend(std::FILE* file, std::vector<SybAngleParam>* out) {
    out->clear();
    int at = 0;
    if (!findSection(file, "BEND", &at)) {
        KX_printf("No angle-bending information was found\n");
        return 6;
    }
    return readSection(file, "BEND", "ENDBEND", [&](const char* line) {
        SybAngleParam p{};
        const Field f[] = {{'i', &p.t1}, {'i', &p.tc}, {'i', &p.t3}, {'d', &p.k}, {'d', &p.theta0}};
        if (!parseFields(line, f, 5) || !validType(p.t1) || !validType(p.tc) || !validType(p.t3)) return false;
        out->push_back(p);
        return true;
    });
}

int readSybylOoplane(std::FILE* file, std::vector<SybOopParam>* out, bool* found) {
    out->clear();
    int at = 0;
    *found = findSection(file, "OOPLANE", &at);
    // Unlike the other sections this one may be absent: the status is then 0 with *found false and
    // out empty. Once it is opened, a bad line still gives 6.
    if (!*found) return 0;
    return readSection(file, "OOPLANE", "END-OOPLANE", [&](const char* line) {
        SybOopParam p{};
        const Field f[] = {{'i', &p.type}, {'d', &p.k}};
        if (!parseFields(line, f, 2) || !validType(p.type)) return false;
        out->push_back(p);
        return true;
    });
}

int readSybylTorsion(std::FILE* file, std::vector<SybTorsionParam>* out) {
    out->clear();
    int at = 0;
    if (!findSection(file, "TORSION", &at)) {
        KX_printf("No torsional information was found\n");
        return 6;
    }
    return readSection(file, "TORSION", "ENDTORSION", [&](const char* line) {
        SybTorsionParam p{};
        const Field f[] = {{'i', &p.t1}, {'i', &p.t2}, {'i', &p.t3}, {'i', &p.t4},
                           {'i', &p.kind}, {'d', &p.v}, {'i', &p.n}};
        if (!parseFields(line, f, 7) || !validType(p.t1) || !validType(p.t2) || !validType(p.t3) ||
            !validType(p.t4) || !validKind(p.kind))
            return false;
        // Periodicities the stored form has no place for.
        if (p.n == 0 || p.n == -1 || p.n == -4 || p.n < -4 || p.n > 4) {
            KX_printf("Unexpected periodicity %d of a Sybyl torsion\n", p.n);
            return false;
        }
        out->push_back(p);
        return true;
    });
}
