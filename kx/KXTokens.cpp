// Keyword tokens and levels of theory.
#include "kx/KXTokens.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Splits keyword lines into tokens, matches words against patterns, takes a level of theory apart
// and reads numbers strictly. The by-reference routines accept texts that end at a NUL or at a
// given length, and they return results NUL-terminated or blank-padded in the same way.
// prettyprintmethod_ strips blanks from its texts and then relies on parselevel_ for the split,
// passing lengths of 0 because its copies end with a NUL. KXReadInt builds on KXReadNumber, so
// both accept the same notation.
bool isBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
// toupper is undefined for negative values other than EOF, hence the step through unsigned char
// for characters above 127.
char upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

// Copies a by-reference word (ends at NUL, a blank or length when > 0) of at
// most max characters into out (max + 1 bytes).
int takeWord(const char* text, int length, int max, char* out, bool toUpper) {
  int n = 0;
  while (text != nullptr && n < max && (length <= 0 || n < length) && text[n] != '\0' &&
         text[n] != ' ') {
    out[n] = toUpper ? upper(text[n]) : text[n];
    ++n;
  }
  out[n] = '\0';
  return n;
}

// Writes a result NUL-terminated (length <= 0, at most max characters) or
// blank-padded to length.
void putResult(const char* text, char* out, int length, int max) {
  // A null destination means that the caller does not want this result.
  if (out == nullptr) return;
  int n = static_cast<int>(std::strlen(text));
  if (length <= 0) {
    n = std::min(n, max);
    std::memcpy(out, text, static_cast<std::size_t>(n));
    out[n] = '\0';
    return;
  }
  // In the padded form a longer text is cut to length and no NUL is written; the caller must know
  // the length.
  n = std::min(n, length);
  std::memcpy(out, text, static_cast<std::size_t>(n));
  std::memset(out + n, ' ', static_cast<std::size_t>(length - n));
}

bool startsWith(const char* text, const char* prefix) {
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

bool startsWithAny(const char* text, std::initializer_list<const char*> prefixes) {
  for (const char* p : prefixes) {
    if (startsWith(text, p)) return true;
  }
  return false;
}

}  // namespace

// Returns the place to go on from, or null when no token is left, so a caller loops by feeding the
// result back in. The line basis='6-31G*' gives the token BASIS='6-31G*' and the value 6-31G*:
// text outside quotes is upper-cased, quoted text keeps its case. Each value character also goes
// into the token, so the value never outgrows it, and both buffers need size bytes.
const char* nextKeyToken(const char* line, char* token, char* value, int size) {
  if (token == nullptr || size < 1) return nullptr;
  token[0] = '\0';
  if (value != nullptr) value[0] = '\0';
  if (line == nullptr) return nullptr;
  const char* p = line;
  while (*p != '\0' && isBlank(*p)) ++p;

  const int max = size - 1;
  int t = 0;
  int v = 0;
  bool inValue = false;
  char quote = '\0';  // the open quote of a quoted value, else NUL
  while (*p != '\0' && t < max) {
    char c = *p;
    // A blank ends the token only outside quotes, so a quoted value may contain blanks.
    if (quote == '\0' && isBlank(c)) break;
    if (quote != '\0') {
      if (c == quote) {  // closing quote: kept in the token only
        token[t++] = c;
        quote = '\0';
        ++p;
        continue;
      }
      if (c == '\\' && (p[1] == quote || p[1] == '\\')) {
        if (t + 2 > max) break;  // never split an escape
        token[t++] = c;
        token[t++] = p[1];
        // The token keeps the backslash, while the value receives just the character behind it.
        if (value != nullptr) value[v++] = p[1];
        p += 2;
        continue;
      }
      token[t++] = c;
      if (value != nullptr) value[v++] = c;
      ++p;
      continue;
    }
    c = upper(c);
    token[t++] = c;
    ++p;
    // Only the first '=' starts the value; a later one becomes part of it. A quote opens a quoted
    // value only directly after that first '='.
    if (!inValue && c == '=') {
      inValue = true;
      if ((*p == '\'' || *p == '"') && t < max) {
        quote = *p;
        token[t++] = *p;
        ++p;
      }
      continue;
    }
    if (inValue && value != nullptr) value[v++] = c;
  }
  token[t] = '\0';
  if (value != nullptr) value[v] = '\0';
  return t > 0 ? p : nullptr;
}

// Tries the alternatives between '|' in turn and returns 1 at the first that fits the whole word.
// An upper-case letter in the pattern matches either case, any other character only itself, and
// '?' any one character. '*' accepts the rest but needs at least one character: "MAXC*" fits
// "maxcyc" and not "maxc". What follows '*' in the same alternative is not looked at.
int tokcmp(const char* pattern, const char* word) {
  if (pattern == nullptr || word == nullptr) return 0;
  const char* alt = pattern;
  while (true) {
    const char* p = alt;
    const char* w = word;
    bool matched = false;
    while (true) {
      char pc = *p;
      if (pc == '|' || pc == '\0') {
        matched = *w == '\0';
        break;
      }
      if (pc == '*') {
        matched = *w != '\0';
        break;
      }
      if (*w == '\0') break;
      bool same = pc == '?' || (std::isupper(static_cast<unsigned char>(pc)) ? upper(*w) == pc : *w == pc);
      if (!same) break;
      ++p;
      ++w;
    }
    if (matched) return 1;
    const char* bar = std::strchr(alt, '|');
    if (bar == nullptr) return 0;
    alt = bar + 1;
  }
}

// "UMP2(FC)" gives the reference "U", the name "MP2" and the options "FC". The class word starts
// as quantum or mechanics, and each later group adds at most one value to it.
void parselevel_(const char* method, const char* basis, char* reference, char* methodName,
                 char* options, int* classWord, int methodLength, int basisLength,
                 int referenceLength, int methodNameLength, int optionsLength) {
  char work[kLevelTextMax + 1];
  takeWord(method, methodLength, kLevelTextMax, work, true);
  const char* p = work;
  if (p[0] != '\0' && p[1] == ':') p += 2;  // one-letter prefix and colon

  const char* ref = "";
  // RO is tested before R, or "ROMP2" would be split into "R" and "OMP2".
  if (startsWith(p, "RO")) {
    ref = "RO";
    p += 2;
  } else if (*p == 'R') {
    ref = "R";
    p += 1;
  } else if (*p == 'U') {
    ref = "U";
    p += 1;
  }
  // Keeps the text from the name on with its parenthesis, which the test for "CIS(" below depends
  // on; the bare name has already lost it.
  const char* rest = p;  // method name and whatever follows it

  char name[kLevelTextMax + 1];
  int n = 0;
  while (*p != '\0' && *p != ' ' && *p != '(' && *p != ';') name[n++] = *p++;
  name[n] = '\0';
  char opts[kLevelTextMax + 1];
  int o = 0;
  int order = 0;
  if (*p == '(') {
    ++p;
    while (*p != '\0' && *p != ' ' && *p != ')') opts[o++] = *p++;
  } else if (*p == ';') {
    // A number after ';' matters only for CIS, which counts as correlated when it is above 0.
    order = std::atoi(p + 1);
  }
  opts[o] = '\0';

  // The basis as given (its end stands for the blank of a padded text).
  char basisText[kLevelTextMax + 2];
  int basisLen = 0;
  while (basis != nullptr && basisLen < kLevelTextMax && (basisLength <= 0 || basisLen < basisLength) &&
         basis[basisLen] != '\0') {
    basisText[basisLen] = basis[basisLen];
    ++basisLen;
  }
  // The added blank lets "DN " match a basis that is just "DN".
  basisText[basisLen] = ' ';
  basisText[basisLen + 1] = '\0';
  // The names MNDO and LACV may be cut to three letters: a basis "LAC" is compared over 3
  // characters and matches, while "LACX" is compared over 4 and does not.
  const std::size_t longForm = basisLen >= 4 ? 4 : 3;

  int bits = kLevelQuantum;
  // This looks at the whole word, before a prefix is taken off. "MM", "MM2" and "MM10" fit the
  // second rule; "MM2X" does not, because its fourth character is no digit.
  if (startsWithAny(work, {"MECH", "AMBER", "MMFF", "SYBYL", "CHAR"}) ||
      (startsWith(work, "MM") && (work[2] == '\0' || work[3] == '\0' ||
                                  std::isdigit(static_cast<unsigned char>(work[3]))))) {
    bits = kLevelMechanics;
  }
  if (startsWithAny(rest, {"AM1", "MNDO", "PM3", "RM1"}) ||
      startsWithAny(basisText, {"AM1", "PM3", "RM1"}) || std::strncmp(basisText, "MNDO", longForm) == 0) {
    bits += kLevelSemiEmpirical;
  }
  if (startsWithAny(rest, {"MP", "LMP2", "CCD", "QCIS", "VOD", "VQCC", "QCCD", "CCSD", "OD", "CIS(",
                           "RPA", "G2", "G3"}) ||
      (startsWith(rest, "CIS") && order > 0)) {
    bits += kLevelCorrelated;
  }
  if (startsWith(basisText, "LAV")) {
    bits += kLevelLAV;
  } else if (std::strncmp(basisText, "LACV", longForm) == 0) {
    bits += kLevelLACV;
  } else if (startsWithAny(basisText, {"DN ", "DN*"})) {
    bits += kLevelDNBasis;
  }

  putResult(ref, reference, referenceLength, 2);
  putResult(name, methodName, methodNameLength, kLevelTextMax);
  putResult(opts, options, optionsLength, kLevelTextMax);
  if (classWord != nullptr) *classWord = bits;
}

// Builds a short label without the reference or the options: "UMP2(FC)" with "6-31G*" gives
// "MP2/6-31G*". For HF and MECH the basis alone is shown, and for a name of G plus a digit the
// name alone.
void prettyprintmethod_(const char* method, const char* basis, char* output, int methodLength,
                        int basisLength, int outputLength) {
  auto copyStripped = [](const char* text, int length, char* out) {
    int n = 0;
    while (text != nullptr && n < kLevelTextMax && (length <= 0 || n < length) && text[n] != '\0') {
      out[n] = text[n];
      ++n;
    }
    out[n] = '\0';
    stripWhiteSpace(out);
  };
  char m[kLevelTextMax + 1];
  char b[kLevelTextMax + 1];
  copyStripped(method, methodLength, m);
  copyStripped(basis, basisLength, b);

  char ref[3];
  char name[kLevelTextMax + 1];
  char opts[kLevelTextMax + 1];
  int bits = 0;
  parselevel_(m, b, ref, name, opts, &bits, 0, 0, 0, 0, 0);

  // Exactly enough for two texts of full length, the slash and the NUL.
  char text[2 * kLevelTextMax + 2];  // cut to kPrettyLevelMax when stored
  if (name[0] == '\0' && m[0] == '\0' && b[0] == '\0') {
    std::snprintf(text, sizeof text, "QM?");
  } else if (name[0] == '\0' && b[0] != '\0') {
    std::snprintf(text, sizeof text, "%s", b);
  } else if (name[0] == '\0') {
    std::snprintf(text, sizeof text, "%s", m);
  } else if (b[0] == '\0') {
    std::snprintf(text, sizeof text, "%s", name);
  } else if (std::strcmp(name, "HF") == 0 || std::strcmp(name, "MECH") == 0) {
    std::snprintf(text, sizeof text, "%s", b);
  } else if (name[0] == 'G' && std::isdigit(static_cast<unsigned char>(name[1]))) {
    std::snprintf(text, sizeof text, "%s", name);
  } else {
    std::snprintf(text, sizeof text, "%s/%s", name, b);
  }
  putResult(text, output, outputLength, kPrettyLevelMax);
}

void stripWhiteSpace(char* text) {
  if (text == nullptr) return;
  char* out = text;
  for (const char* p = text; *p != '\0'; ++p) {
    // Works in place: out never gets ahead of p, so no character is overwritten before it has been
    // read.
    if (!isBlank(*p)) *out++ = *p;
  }
  *out = '\0';
}

int KXReadNumber(const char* text, int whole, double* value) {
  constexpr size_t kLongest = 24;
  if (text == nullptr || value == nullptr) return 0;
  const size_t length = std::strlen(text);
  // The character list keeps out forms that strtod would accept, such as "inf", "nan", hexadecimal
  // numbers and leading blanks.
  if (length == 0 || length > kLongest || std::strspn(text, "0123456789+-.EeDd") != length) return 0;
  char number[kLongest + 1];
  std::memcpy(number, text, length + 1);
  for (char* p = number; *p; ++p) {
    // strtod does not know the Fortran exponent letter D, so "1.5D3" is read as 1.5E3, which is
    // 1500.
    if (*p == 'D' || *p == 'd') *p = 'E';
  }
  char* end = nullptr;
  const double read = std::strtod(number, &end);
  // The whole text has to be used up, so "1-2" is refused, as is "1E999", which overflows to
  // infinity. With whole set, "2.0" still passes. The caller's value is written only on success.
  if (end != number + length || !std::isfinite(read) || (whole && read != std::floor(read))) return 0;
  *value = read;
  return 1;
}

int KXReadInt(const char* text, int* value) {
  double read = 0;
  // The range is tested while the number is still a double, because converting an out-of-range
  // double to int is undefined. "3E2" gives 300; "2147483648" is refused where int has 32 bits.
  if (value == nullptr || !KXReadNumber(text, 1, &read) || read < INT_MIN || read > INT_MAX) return 0;
  *value = static_cast<int>(read);
  return 1;
}
