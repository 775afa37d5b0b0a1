// Keyword tokens and levels of theory. Keyword lines of the engines are
// blank-separated words (OPT, PRINTLEV=3, LABEL='a b'); levels of theory are
// a method word and a basis word (RHF and 6-31G*, B3LYP and DN*).
#pragma once

// Takes the next token of line into token and the text after its first '='
// into value (may be null); both are buffers of size bytes. Outside quotes
// letters are upper-cased; a value opened by a quote right after the '='
// is kept as written, with \" and \\ as escapes. Returns the position after
// the token, or null when no token is left.
const char* nextKeyToken(const char* line, char* token, char* value, int size);

// A keyword's value read as a number, the one reader of every value the
// checks and the engines take: decimal digits with an optional sign,
// point and exponent (E or the Fortran D, either case), at most 24
// characters, finite, and a whole number when whole is set ("5.0" and
// "1e3" are; "1.5" is not). 0 for anything else (empty, blanks, nan, inf,
// hexadecimal, "40x"), *value then unchanged; else 1.
int KXReadNumber(const char* text, int whole, double* value);
// KXReadNumber of a whole number that fits an int.
int KXReadInt(const char* text, int* value);

// 1 when word matches one of the '|'-separated alternatives of pattern:
// an upper-case pattern letter matches either case, '?' any one character,
// '*' one or more remaining characters. Otherwise 0.
int tokcmp(const char* pattern, const char* word);

// Class-word bits of parselevel_.
enum KXLevelClass {
  kLevelQuantum = 0x1,         // any quantum method
  kLevelCorrelated = 0x2,      // MP2, CCSD, QCISD, CIS with order ...
  kLevelMechanics = 0x8,       // MMFF, SYBYL, AMBER, CHARMM, MM2 ...
  kLevelSemiEmpirical = 0x1c,  // AM1, PM3, MNDO, RM1
  kLevelLAV = 0x10,            // LAV* basis
  kLevelLACV = 0x20,           // LACV* basis
  kLevelDNBasis = 0x100,       // numerical density-functional basis DN, DN*
};

// Largest number of characters a parselevel_ result holds.
constexpr int kLevelTextMax = 31;
// Largest number of characters of a prettyprintmethod_ result.
constexpr int kPrettyLevelMax = 62;

// Takes a level of theory apart. Input lengths of 0 or less mean
// NUL-terminated texts. An output length above 0 gives a blank-padded
// result of that width; 0 or less a NUL-terminated result, for which the
// buffer must hold kLevelTextMax + 1 bytes (reference: 3 bytes).
void parselevel_(const char* method, const char* basis, char* reference, char* methodName,
                 char* options, int* classWord, int methodLength, int basisLength,
                 int referenceLength, int methodNameLength, int optionsLength);

// The readable level of theory ("B3LYP/6-31G*", "6-31G*" for RHF, "QM?").
// With outputLength 0 or less the result is NUL-terminated and output must
// hold kPrettyLevelMax + 1 bytes.
void prettyprintmethod_(const char* method, const char* basis, char* output, int methodLength,
                        int basisLength, int outputLength);

// Removes every white-space character from text in place.
void stripWhiteSpace(char* text);
