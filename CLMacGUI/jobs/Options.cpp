// The calculation options and their values.
#include "CLMacGUI/jobs/Options.h"

#include <cstdio>
#include <cstring>

// Rows in the order the engines list them; a word may appear twice with
// different step masks (NODAMP, TSOPT, ACCEPT): the first row wins.
const OptRow optArray[kOptArrayRows] = {
    {"NOSYMTRY", "", 8, 127, 0, 0},
    {"SYMTHRSH", "1.0E-05", 8, 127, 1, 1},
    {"PRINTLEV", "1", 8, 127, 1, 1},
    {"NOMOVE", "", 6, 127, 0, 0},
    {"TIDYSYM", "", 7, 127, 0, 0},
    {"SAVEFILES", "", 9, 126, 0, 0},
    {"RESTART", "", 7, 126, 0, 0},
    {"PRINTCOORDS", "", 11, 126, 0, 0},
    {"CONSTRAIN", "", 9, 126, 0, 0},
    {"MAXCYCLE", "200", 8, 126, 1, 1},
    {"OPTCYCLE", "200", 8, 126, 1, 1},
    {"TOLBOND", "3.0E-03", 7, 126, 1, 1},
    {"TOLANG", "0.05", 6, 126, 1, 1},
    {"TOLDIH", "0.05", 6, 126, 1, 1},
    {"TOLE", "1.0E-03", 4, 126, 1, 1},
    {"TOLG", "1.0E-04", 4, 126, 1, 1},
    {"SYMTOL", "8.0E-02", 4, 126, 1, 1},
    {"CONVERGE", "", 8, 126, 1, 1},
    {"PREOPT", "", 6, 126, 1, 0},
    {"FINDBEST", "", 8, 126, 1, 0},
    {"UHF", "", 3, 60, 0, 0},
    {"RHF", "", 3, 60, 0, 0},
    {"TSOPT", "", 5, 60, 0, 0},
    {"MP2", "", 3, 60, 1, 0},
    {"UMP2", "", 4, 60, 1, 0},
    {"RMP2", "", 4, 60, 1, 0},
    {"DAMP", "1.0", 4, 44, 1, 1},
    {"NODAMP", "", 6, 44, 0, 0},
    {"DIIS", "5", 4, 44, 1, 1},
    {"NODIIS", "", 6, 44, 0, 0},
    {"EXCHANGE", "A", 8, 60, 1, 0},
    {"ENERGY", "1.0E-05", 6, 44, 1, 1},
    {"LEVSHIFT", "", 8, 44, 1, 1},
    {"MODE", "", 4, 44, 1, 1},
    {"NOGDIIS", "", 7, 12, 0, 0},
    {"NODAMP", "", 6, 12, 0, 0},
    {"GRADIENT", "", 8, 12, 0, 0},
    {"GRADSCF", "SCF", 7, 12, 1, 0},
    {"MIX", "", 3, 12, 0, 0},
    {"PARTIAL", "", 7, 12, 0, 0},
    {"MAXSTEP", "3.0E-01", 7, 12, 1, 1},
    {"EIGMIN", "1.0E-05", 6, 12, 1, 1},
    {"GUESS", "HUCKEL", 5, 12, 1, 0},
    {"TSOPT", "", 5, 12, 0, 0},
    {"FREQ", "", 4, 12, 0, 0},
    {"HESS", "UNIT", 4, 12, 1, 0},
    {"GDIIS", "ALL", 5, 12, 1, 0},
    {"STEP", "", 4, 12, 1, 0},
    {"FD", "", 2, 12, 1, 1},
    {"UNITS", "", 5, 12, 1, 0},
    {"NOARC", "", 5, 12, 0, 0},
    {"CHECK", "", 5, 12, 0, 0},
    {"ACCEPT", "", 6, 12, 0, 0},
    {"INCORE", "", 6, 4, 0, 0},
    {"DIRECT", "", 6, 4, 0, 0},
    {"TESTMEMORY", "", 10, 4, 0, 0},
    {"MEMORY", "", 6, 4, 1, 1},
    {"EXTRAMEM", "", 8, 4, 1, 1},
    {"LST", "", 3, 4, 0, 0},
    {"QST", "", 3, 4, 0, 0},
    {"READGEOM", "", 8, 4, 0, 0},
    {"ABEL", "", 4, 4, 0, 0},
    {"PARALLEL", "", 8, 4, 0, 0},
    {"SAVETEMP", "", 8, 72, 1, 1},
    {"ADDSOLVENT", "", 10, 8, 1, 0},
    {"SEMIGRAD", "5.0E-03", 8, 8, 1, 1},
    {"NOPSEUDO", "", 8, 8, 0, 0},
    {"CRAMER", "", 6, 8, 0, 0},
    {"GRADUAL", "", 7, 8, 0, 0},
    {"DFUNCTION", "", 9, 8, 0, 0},
    {"MMOK", "", 4, 8, 0, 0},
    {"HHON", "", 4, 8, 0, 0},
    {"HHOFF", "", 5, 8, 0, 0},
    {"NOSUFF", "", 6, 8, 0, 0},
    {"NUMERICAL", "", 9, 8, 0, 0},
    {"ANALYTICAL", "", 10, 8, 0, 0},
    {"INTENSITY", "", 10, 8, 0, 0},
    {"POLAR", "", 5, 8, 0, 0},
    {"CIPRINT", "", 7, 8, 0, 0},
    {"CISD", "", 4, 8, 1, 0},
    {"CI", "", 2, 8, 1, 0},
    {"OCCUPIED", "", 8, 8, 1, 1},
    {"UNOCCUPIED", "", 10, 8, 1, 1},
    {"WRITEARCH", "", 8, 8, 1, 1},
    {"DOPROPIN", "", 8, 8, 0, 0},
    {"ONLYPROPIN", "", 10, 8, 0, 0},
    {"BP", "", 2, 32, 0, 0},
    {"BADSTEPS", "", 8, 32, 1, 1},
    {"MESH", "F", 4, 32, 1, 0},
    {"MAXCONFS", "255", 8, 64, 1, 1},
    {"MAXITR", "1000", 6, 64, 1, 1},
    {"WINDOW", "10", 6, 64, 1, 1},
    {"CMETHOD", "MONTECARLO", 7, 64, 1, 0},
    {"METHOD", "MONTECARLO", 6, 64, 1, 0},
    {"OPT", "", 3, 126, 0, 0},
    {"HF", "", 2, 4, 0, 0},
    {"MAXSYMATOMS", "", 11, 2, 1, 1},
    {"VDW", "", 3, 2, 1, 1},
    {"VDW2", "", 4, 2, 1, 1},
    {"TOUCH", "", 5, 2, 1, 1},
    {"NEAR", "", 4, 2, 1, 1},
    {"FAR", "", 3, 2, 1, 1},
    {"LONGVDW", "", 7, 2, 1, 1},
    {"BUFFER", "", 6, 2, 1, 1},
    {"AROMOOPSUM", "", 10, 2, 1, 1},
    {"NO_PROPARC", "", 10, 2, 0, 0},
    {"NOCOORDS", "", 8, 2, 0, 0},
    {"DUMPINPUT", "", 9, 2, 0, 0},
    {"FARELECT", "", 8, 2, 1, 1},
    {"FARELECT2", "", 9, 2, 1, 1},
    {"KEEPFARELECT", "", 12, 2, 0, 0},
    {"FARMPM", "", 6, 2, 0, 0},
    {"TENSOR_MODEL", "", 12, 2, 0, 0},
    {"FREQ_APPROX", "", 11, 2, 0, 0},
    {"THAW", "", 4, 2, 0, 0},
    {"SOLVENT", "", 7, 9, 1, 0},
    {"PRINTMO", "", 7, 1, 0, 0},
    {"POSTHF", "", 6, 1, 0, 0},
    {"NBO", "", 3, 1, 0, 0},
    {"MULPOP", "", 6, 1, 0, 0},
    {"POP", "", 6, 1, 0, 0},
    {"DEORTHOG", "", 8, 1, 0, 0},
    {"DIPOLE", "", 6, 1, 0, 0},
    {"BONDORDER", "", 9, 1, 0, 0},
    {"ELCHARGE", "", 8, 1, 0, 0},
    {"TEMPERATURE", "298", 11, 1, 1, 1},
    {"PRESSURE", "1", 8, 1, 1, 1},
    {"APPROXFREQ", "", 10, 1, 0, 0},
    {"PRINTNBO", "", 8, 1, 0, 0},
    {"FSCALE", "1.0", 6, 1, 1, 1},
    {"QSAR", "", 4, 1, 0, 0},
    {"MOMENTS", "", 7, 1, 0, 0},
    {"ELP", "", 3, 1, 0, 0},
    {"WT", "", 2, 1, 1, 0},
    {"BTABLE", "B", 6, 1, 1, 0},
    {"NEAREST", "1.2", 7, 1, 1, 1},
    {"SOLVRAD", "", 7, 1, 0, 0},
    {"PRINTS", "", 6, 1, 0, 0},
    {"ORBE", "", 4, 1, 0, 0},
    {"VPTS", "", 4, 1, 1, 1},
    {"AARCS", "", 5, 1, 1, 1},
    {"APTS", "", 4, 1, 1, 1},
    {"PRINTFREQ", "", 6, 1, 0, 0},
    {"SVD", "", 3, 1, 0, 0},
    {"SHELL", "", 5, 1, 1, 1},
    {"WITHIN", "", 6, 1, 1, 1},
    {"SVDTHRESH", "", 9, 1, 1, 1},
    {"NOQSAR", "", 6, 1, 0, 0},
    {"NODIPOLE", "", 8, 1, 0, 0},
    {"NOMULPOP", "", 8, 1, 0, 0},
    {"NOPOP", "", 5, 1, 0, 0},
    {"NOFREQ", "", 6, 1, 0, 0},
    {"THERMO", "", 6, 1, 0, 0},
    {"LOGP", "", 4, 1, 0, 0},
    {"PRINTIR", "", 7, 1, 0, 0},
    {"AVGMASS", "", 7, 1, 0, 0},
    {"PROPPRINTLEV", "1", 12, 1, 1, 1},
    {"PROPPRINT", "1", 9, 1, 1, 1},
    {"ACCEPT", "", 6, 1, 0, 0},
    {"CHELPGRID", "", 9, 1, 1, 1},
    {"CHELPXTND", "", 9, 1, 1, 1},
    {"PRINTEIG", "", 8, 1, 0, 0},
    {"PRINTXSCF", "", 9, 1, 0, 0},
    {nullptr, "", 0, 0, 0, 0},
};

int OptionSupplyValue(const OptRow* row, const char* word, char* value) {
    // The end row has a null name, so a search that ran to the end of the table can pass its row
    // here and get 0.
    if (!row || !row->name) return 0;
    // A row without a value accepts the word as it is. Text after an '=' is not looked at, and
    // value is left untouched, so the caller must not read it in this case.
    if (!row->takesValue) return 1;
    const char* equals = word ? std::strchr(word, '=') : nullptr;
    // "MAXCYCLE" and "MAXCYCLE=" are treated alike: both take the default "200". The default is
    // not put through the number check below, and a row whose default is "" gives an empty value
    // and still returns 1.
    if (!equals || !equals[1]) {
        if (value) std::snprintf(value, kOptionValueSize, "%s", row->defaultValue);
        return 1;
    }
    const char* text = equals + 1;
    // The text is copied before it is checked, so after a result of 0 the buffer holds the refused
    // text. Anything beyond 255 characters is cut in the copy, while the check below still reads
    // the whole text.
    if (value) std::snprintf(value, kOptionValueSize, "%s", text);
    if (!row->numeric) return 1;
    // Only the characters are checked, not their order or the size of the number: "1.0E-05" passes
    // and "12x" fails at the 'x'. The loop stops before the terminator, which strchr would
    // otherwise report as found.
    for (const char* p = text; *p; ++p)
        if (!(*p >= '0' && *p <= '9') && !std::strchr("+-.DEde", *p)) return 0;
    return 1;
}

// Works in two stages: first a search for the word in the options already present, then a search
// of the table for a row of the property step. The result says whether the word can be added; text
// itself is not changed.
int ProcessPropOptions(const char* word, const char* text) {
    if (!word || !text) return 0;
    size_t length = std::strlen(word);
    // An empty word is kept out of the search, since strstr finds it at every position and p + 1
    // would run past the terminator. It matches no row later and so gives 0.
    if (length)
        for (const char* p = std::strstr(text, word); p; p = std::strstr(p + 1, word))
            if ((p == text || p[-1] == ' ') && (p[length] == '\0' || p[length] == ' ')) return 0;
    // Rows are tried in table order up to the null name. A mask of 127 or 9 has bit 1 set and
    // takes part, 126 does not. The comparison covers the start of the word, so "PRESSURE=2" finds
    // the PRESSURE row by its 8 characters. Where compareLength is greater than the name, as for
    // POP with 6, the terminator is compared too and the word must match exactly.
    for (const OptRow* row = optArray; row->name; ++row)
        if ((row->stepMask & 1) && std::strncmp(row->name, word, size_t(row->compareLength)) == 0) {
            // The value is needed here only for its check and is dropped on return; a caller that
            // wants the text must call OptionSupplyValue with a buffer of its own.
            char value[kOptionValueSize];
            return OptionSupplyValue(row, word, value);
        }
    // The word belongs to no option of the property step, for instance because its row has a mask
    // without bit 1.
    return 0;
}
