// The formula language (grammar, readers, result texts, formatting) and the
// mechanics-side evaluator over a job's property dictionary, coordinates
// and atom labels.
#include "mechanics/driver/MmFormula.h"

#include <locale.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

#include "kx/PropArchive.h"
#include "mechanics/driver/MmMolecule.h"

// ====================================================================
// Result codes, numbers and display text
// ====================================================================

const FormulaErr formulaErrs[21] = {
    {0, ""},
    {1, "Bad formula"},
    {2, "Bad formula"},
    {3, "Function?"},
    {4, "Pending"},
    {5, "Label?"},
    {6, " "},
    {7, "Recursive!"},
    {8, "Domain!"},
    {9, "Huge!"},
    {10, "Bad Number!"},
    {11, "Failed!"},
    {12, "Not Displayed"},
    {13, "N/A"},
    {14, "Under Construction"},
    {15, "Undefined!"},
    {16, "Truncated"},
    {17, "DOF!"},
    {18, "Type Conflict!"},
    {19, "Element?"},
    {20, "MemSpace Err"},
};

namespace {

// The C locale, made once; numbers never follow the process locale.
locale_t CLocale() {
  // A function-local static is initialised once even when threads race, and the object is never
  // freed, so the handle stays valid for every later call.
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return c;
}

}  // namespace

// Accepts whatever strtod does: leading blanks, exponents and hexadecimal such as 0x10 (16).
// Overflow yields infinity, not an error. When nothing converts, *end equals text, which is how
// readNumber detects failure.
double formulaStrtod(const char* text, char** end) { return strtod_l(text, end, CLocale()); }

// "%#.9g" built from the nine correctly rounded significant digits that
// to_chars gives (the same rounding as printf, without its locale and
// format parsing: the sheet formats every cell it shows). Values that are
// not finite go through printf.
std::string formulaFormatNumber(double value) {
  // Example: 1234.5 becomes "1.23450000e+03", so the digits are 123450000 and the exponent 3, and
  // the result is "1234.50000".
  constexpr int kDigits = 9;
  char sci[40];
  // The precision counts digits after the point, hence one less than kDigits. Infinity and NaN get
  // a made-up error so that they share the printf path below.
  const std::to_chars_result r = std::isfinite(value)
                                     ? std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific, kDigits - 1)
                                     : std::to_chars_result{sci, std::errc::value_too_large};
  if (r.ec != std::errc()) {
    // uselocale affects the calling thread alone; the previous locale must be put back before
    // returning, or the caller would go on in the C locale.
    const locale_t previous = uselocale(CLocale());
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%#.9g", value);
    uselocale(previous);
    return buffer;
  }
  *r.ptr = '\0';  // sci: [-]d.dddddddde[+-]xx
  const char* p = sci;
  std::string out;
  if (*p == '-') out.push_back(*p++);
  char digits[kDigits];
  digits[0] = *p++;
  ++p;  // the point
  for (int i = 1; i < kDigits; ++i) digits[i] = *p++;
  // p now stands on the 'e'. atoi starts at the sign behind it and relies on the terminator
  // written above.
  const std::string_view exponentText(p, size_t(r.ptr - p));  // "e+xx"
  const int exponent = std::atoi(p + 1);
  // The %g rule, applied to the exponent after rounding: 999999999.9 rounds to 1.00000000e+09, so
  // its exponent is 9 and it is written in scientific form.
  if (exponent < -4 || exponent >= kDigits) {
    out.append(digits, 1).push_back('.');
    out.append(digits + 1, kDigits - 1).append(exponentText);
  } else if (exponent < 0) {
    // For 0.00123 the exponent is -3: two zeros follow "0." and then all nine digits, giving
    // "0.00123000000".
    out.append("0.").append(size_t(-exponent - 1), '0').append(digits, kDigits);
  } else {
    // With exponent 8 all nine digits stand before the point and the second append adds nothing.
    // The bare point stays, as the '#' flag demands.
    out.append(digits, size_t(exponent) + 1).push_back('.');
    out.append(digits + exponent + 1, size_t(kDigits - 1 - exponent));
  }
  return out;
}

// The high word 0x7FF00000 matches plus infinity and those NaNs whose payload lies wholly in the
// low word; isnan catches the others. Minus infinity has the high word 0xFFF00000 and is not
// matched.
bool formulaIsUnsetOrNaN(double value) {
  uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return (bits >> 32) == 0x7FF00000u || std::isnan(value);
}

// Turns an evaluation result into cell text and may change the code: a successful evaluation whose
// value is NaN or infinite becomes an error here. The substring search is enough because a finite
// number's text has no letter but 'e'.
int formulaDisplayText(int code, double value, std::string* text) {
  if (code == 0) {
    const std::string formatted = formulaFormatNumber(value);
    if (formatted.find("nan") != std::string::npos) {
      code = kFormulaBadNumber;
    } else if (formatted.find("inf") != std::string::npos) {
      code = kFormulaHuge;
    } else {
      *text = formatted;
      return 0;
    }
  }
  // Every code writes its text, so a cell never keeps a stale one.
  *text = code >= 0 && code <= 20 ? formulaErrs[code].text : "Bad formula";
  return code;
}

// True only for equal lengths: the loop stops when wanted is the shorter one, and the final test
// rejects a name that is merely a prefix, such as "LOG" against "LOGPC".
bool formulaNameIs(const std::string& name, const char* wanted) {
  // ASCII case folding only: names are compared with the evaluators' own
  // (ASCII) names, most of them failing at the first letter.
  auto upper = [](unsigned char c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; };
  size_t i = 0;
  for (; i < name.size(); ++i) {
    if (wanted[i] == '\0' || upper(static_cast<unsigned char>(name[i])) != upper(static_cast<unsigned char>(wanted[i])))
      return false;
  }
  return wanted[i] == '\0';
}

// ====================================================================
// The grammar
// ====================================================================

namespace {

// Fixed ASCII ranges instead of isalpha, so the process locale cannot change which bytes start a
// name.
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Counts one level of nesting for the scope; Ok() is false past the cap.
class NestingGuard {
 public:
  // The depth goes up even when the cap is exceeded, and the destructor always takes it back, so
  // an early error return leaves the count balanced.
  explicit NestingGuard(FormulaState* s) : s_(s) { ++s_->depth; }
  ~NestingGuard() { --s_->depth; }
  NestingGuard(const NestingGuard&) = delete;
  NestingGuard& operator=(const NestingGuard&) = delete;
  bool Ok() const { return s_->depth <= kFormulaMaxNesting; }

 private:
  FormulaState* s_;
};

}  // namespace

// Evaluates while parsing, by recursive descent: each level reads its operands from the next
// tighter one, from '|' through '&', equality, relation, sum, product and '^' to unary minus.
// *value stays 0 unless the whole text was accepted.
int FormulaEvaluator::evalFormula(const char* rule, double* value) {
  *value = 0.0;
  if (rule == nullptr) rule = "";
  // The cursor walks the caller's own text, which must therefore stay alive and unchanged until
  // the evaluation ends.
  s_->text = s_->cursor = rule;
  if (rule[0] == '\0' || (rule[0] == '=' && rule[1] == '\0')) return kFormulaEmpty;
  if (rule[0] != '=' || std::strlen(rule) > kFormulaMaxText) return kFormulaBad;
  advance();
  double v = 0.0;
  const int code = expression(&v);
  if (code != 0) return code;
  if (trailingSpacesAllowed()) {
    while (peek() == ' ') advance();
  }
  // Leftover text spoils the formula even though a value was already computed: "=(1))" is bad, not
  // 1.
  if (!atEnd()) return kFormulaBad;
  *value = v;
  return 0;
}

// Parentheses and function arguments come back through here, so the guard bounds the recursion.
// Text nested too deeply ends as kFormulaBad instead of exhausting the stack.
int FormulaEvaluator::expression(double* v) {
  NestingGuard guard(s_);
  if (!guard.Ok()) return kFormulaBad;
  return orExpr(v);
}

// Reads the right-hand side of an operator. Testing for the end first makes "=1+" incomplete,
// whereas primary would call it bad.
int FormulaEvaluator::operand(int (FormulaEvaluator::*level)(double*), double* v) {
  if (atEnd()) return kFormulaIncomplete;
  return (this->*level)(v);
}

// There is no short circuit, since the right side has to be parsed anyway: "=1|@SQRT(-1)" fails
// with kFormulaDomain although the left side is true. A lone operand passes through unchanged, not
// reduced to 0 or 1.
int FormulaEvaluator::orExpr(double* v) {
  int code = andExpr(v);
  while (code == 0 && peek() == '|') {
    advance();
    double rhs = 0.0;
    if ((code = operand(&FormulaEvaluator::andExpr, &rhs)) != 0) break;
    *v = (*v != 0.0 || rhs != 0.0) ? 1.0 : 0.0;
  }
  return code;
}

// Binds tighter than '|': "=1|0&0" is 1|(0&0), which gives 1.
int FormulaEvaluator::andExpr(double* v) {
  int code = equality(v);
  while (code == 0 && peek() == '&') {
    advance();
    double rhs = 0.0;
    if ((code = operand(&FormulaEvaluator::equality, &rhs)) != 0) break;
    *v = (*v != 0.0 && rhs != 0.0) ? 1.0 : 0.0;
  }
  return code;
}

int FormulaEvaluator::equality(double* v) {
  int code = relation(v);
  while (code == 0 && (peek() == '=' || peek() == '!')) {
    const bool equal = peek() == '=';
    advance();
    // The first character is already consumed, so a single '=' or '!' between operands is an
    // error, and one at the end of the text is incomplete.
    if ((code = expect('=')) != 0) break;
    double rhs = 0.0;
    if ((code = operand(&FormulaEvaluator::relation, &rhs)) != 0) break;
    bool same;
    if (comparesByDifference()) {
      // -|d| >= 0 holds only for a zero difference. Two equal infinities subtract to NaN and so
      // count as different here, while == in the other branch finds them equal.
      const double d = *v - rhs;
      same = -std::fabs(d) >= 0.0;
    } else {
      same = *v == rhs;
    }
    *v = same == equal ? 1.0 : 0.0;
  }
  return code;
}

// Chains run left to right on the 0 or 1 of the step before: "=3>2>1" becomes 1>1 and gives 0.
int FormulaEvaluator::relation(double* v) {
  int code = sum(v);
  while (code == 0 && (peek() == '<' || peek() == '>')) {
    const bool less = peek() == '<';
    advance();
    if (atEnd()) return kFormulaIncomplete;
    const bool orEqual = peek() == '=';
    if (orEqual) advance();
    double rhs = 0.0;
    if ((code = operand(&FormulaEvaluator::sum, &rhs)) != 0) break;
    const double left = *v;
    bool result;
    // The strict forms are negations of a >= test on the difference. If that difference is NaN,
    // '<' and '>' yield 1 while "<=" and ">=" yield 0, unlike the direct comparisons below.
    if (comparesByDifference()) {
      if (less)
        result = orEqual ? rhs - left >= 0.0 : !(left - rhs >= 0.0);
      else
        result = orEqual ? left - rhs >= 0.0 : !(rhs - left >= 0.0);
    } else if (less) {
      result = orEqual ? left <= rhs : left < rhs;
    } else {
      result = orEqual ? left >= rhs : left > rhs;
    }
    *v = result ? 1.0 : 0.0;
  }
  return code;
}

// Folds from the left, so "=7-2-1" is (7-2)-1 = 4.
int FormulaEvaluator::sum(double* v) {
  int code = product(v);
  while (code == 0 && (peek() == '+' || peek() == '-')) {
    const bool plus = peek() == '+';
    advance();
    double rhs = 0.0;
    if ((code = operand(&FormulaEvaluator::product, &rhs)) != 0) break;
    *v = plus ? *v + rhs : *v - rhs;
  }
  return code;
}

// Dividing by zero raises no code here: "=1/0" carries infinity onward, and formulaDisplayText
// reports it at the end as kFormulaHuge.
int FormulaEvaluator::product(double* v) {
  int code = power(v);
  while (code == 0 && (peek() == '*' || peek() == '/')) {
    const bool times = peek() == '*';
    advance();
    double rhs = 0.0;
    if ((code = operand(&FormulaEvaluator::power, &rhs)) != 0) break;
    *v = times ? *v * rhs : *v / rhs;
  }
  return code;
}

// Groups from the left and takes signed operands: "=2^3^2" is (2^3)^2 = 64, "=-2^2" is (-2)^2 = 4
// and "=2^-1" is 0.5.
int FormulaEvaluator::power(double* v) {
  int code = unary(v);
  while (code == 0 && peek() == '^') {
    advance();
    double rhs = 0.0;
    if ((code = operand(&FormulaEvaluator::unary, &rhs)) != 0) break;
    *v = std::pow(*v, rhs);
  }
  return code;
}

// Takes one minus sign itself. In "=--5" the second sign belongs to the number that primary reads,
// giving 5; a third sign leaves nothing strtod can convert and is bad.
int FormulaEvaluator::unary(double* v) {
  if (peek() != '-') return primary(v);
  advance();
  if (atEnd()) return kFormulaIncomplete;
  const int code = primary(v);
  if (code == 0) *v = -*v;
  return code;
}

// The first character decides: '@' starts a function or constant, a letter or quote a label, '(' a
// nested expression. An empty rest falls through to kFormulaBad, so callers that want it reported
// as incomplete test for the end first.
int FormulaEvaluator::primary(double* v) {
  const char c = peek();
  if (c == '@') {
    advance();
    if (atEnd()) return kFormulaIncomplete;
    // A function whose argument is an expression uses two levels of the cap, one here and one in
    // expression.
    NestingGuard guard(s_);
    if (!guard.Ok()) return kFormulaBad;
    return function(v);
  }
  if (c == '.' || c == '-' || c == '+' || IsDigit(c)) return readNumber(v);
  if (IsLetter(c) || c == '"') {
    std::string name;
    const int code = readName(&name);
    if (code != 0) return code;
    return label(name, v);
  }
  if (c == '(') {
    advance();
    if (atEnd()) return kFormulaIncomplete;
    int code = expression(v);
    if (code != 0) return code;
    return expect(')');
  }
  return kFormulaBad;
}

// Keeps two failures apart: text that stops too early is incomplete, a different character is bad.
// The cursor moves only on a match.
int FormulaEvaluator::expect(char c) {
  if (atEnd()) return kFormulaIncomplete;
  if (peek() != c) return kFormulaBad;
  advance();
  return 0;
}

// A quoted name is taken as it stands up to the next quote, without escapes, and may be empty. An
// unquoted one starts with a letter and goes on with letters, digits and underscores.
int FormulaEvaluator::readName(std::string* name) {
  name->clear();
  const char c = peek();
  if (c == '\0') return kFormulaIncomplete;
  if (c == '"') {
    const char* start = s_->cursor + 1;
    const char* close = std::strchr(start, '"');
    if (close == nullptr) {
      s_->cursor = start + std::strlen(start);
      return kFormulaIncomplete;
    }
    name->assign(start, close);
    s_->cursor = close + 1;
    return 0;
  }
  if (!IsLetter(c)) return kFormulaBad;
  const char* start = s_->cursor;
  while (IsLetter(peek()) || IsDigit(peek()) || peek() == '_') advance();
  name->assign(start, s_->cursor);
  return 0;
}

// Unlike readName, this form knows the escapes \" and \\, so a name can contain a quote; a
// backslash before another character is bad. On failure the name may hold the part read so far.
int FormulaEvaluator::readQuotedName(std::string* name) {
  if (peek() != '"') return readName(name);
  name->clear();
  advance();
  while (true) {
    const char c = peek();
    if (c == '\0') return kFormulaIncomplete;
    advance();
    if (c == '"') return 0;
    if (c == '\\') {
      const char next = peek();
      if (next == '\0') return kFormulaIncomplete;
      if (next != '"' && next != '\\') return kFormulaBad;
      advance();
      name->push_back(next);
      continue;
    }
    name->push_back(c);
  }
}

int FormulaEvaluator::readNumber(double* v) {
  char* end = nullptr;
  const double number = formulaStrtod(s_->cursor, &end);
  // Nothing was converted. A lone sign at the end of the text could still become a number and is
  // incomplete; "+x" cannot and is bad.
  if (end == s_->cursor) {
    const char c = peek();
    if (c == '\0') return kFormulaIncomplete;
    if ((c == '+' || c == '-') && s_->cursor[1] == '\0') return kFormulaIncomplete;
    return kFormulaBad;
  }
  *v = number;
  s_->cursor = end;
  return 0;
}

// Out-of-range input saturates instead of failing: strtol stops at the limits of long, and the
// result is then clamped to those of int.
int FormulaEvaluator::readInteger(int* v) {
  char* end = nullptr;
  errno = 0;
  const long number = strtol_l(s_->cursor, &end, 10, CLocale());
  if (end == s_->cursor) {
    const char c = peek();
    if (c == '\0') return kFormulaIncomplete;
    if ((c == '+' || c == '-') && s_->cursor[1] == '\0') return kFormulaIncomplete;
    return kFormulaBad;
  }
  *v = number > INT_MAX ? INT_MAX : (number < INT_MIN ? INT_MIN : static_cast<int>(number));
  s_->cursor = end;
  return 0;
}

int FormulaEvaluator::readArgument(double* v) {
  int code = expect('(');
  if (code != 0) return code;
  if ((code = expression(v)) != 0) return code;
  return expect(')');
}

// *handled, not the return code, says whether the name was a math function: an unknown name also
// returns 0, with the cursor still behind the name so that the caller can try its own functions.
int FormulaEvaluator::mathFunction(const std::string& name, double* value, bool* handled) {
  static const char* const kNames[] = {"COS", "SIN", "TAN", "ACOS", "ASIN", "ATAN", "SQRT", "EXP", "LOG", "LN", "ABS"};
  int which = -1;
  // No math name is longer than four letters: the sheet's longer names
  // (ENERGY, HART2KCAL...) need not be compared with each.
  for (int i = 0; i < 11 && name.size() <= 4; ++i) {
    if (formulaNameIs(name, kNames[i])) {
      which = i;
      break;
    }
  }
  *handled = which >= 0;
  if (which < 0) return 0;
  double x = 0.0;
  const int code = readArgument(&x);
  if (code != 0) return code;
  // Angles are in degrees. These factors are rounded more coarsely than kMmRadToDeg, and it shows
  // in nine digits: "=@ACOS(-1)" prints 180.000002.
  constexpr double kDegToRad = 0.017453293;
  constexpr double kRadToDeg = 57.29578;
  switch (which) {
    case 0: *value = std::cos(x * kDegToRad); return 0;
    case 1: *value = std::sin(x * kDegToRad); return 0;
    case 2: *value = std::tan(x * kDegToRad); return 0;
    case 3:
    case 4:
      // NaN fails this comparison and goes on to acos or asin, whose NaN formulaDisplayText then
      // reports as kFormulaBadNumber.
      if (std::fabs(x) > 1.0) return kFormulaDomain;
      *value = (which == 3 ? std::acos(x) : std::asin(x)) * kRadToDeg;
      return 0;
    case 5: *value = std::atan(x) * kRadToDeg; return 0;
    case 6:
      // Written as a negation so that NaN is refused along with negative numbers.
      if (!(x >= 0.0)) return kFormulaDomain;
      *value = std::sqrt(x);
      return 0;
    case 7:
      *value = std::exp(x);
      // exp overflows a little above 709, so an argument of 710 is reported as huge.
      return std::isinf(*value) && *value > 0 ? kFormulaHuge : 0;
    case 8:
    case 9:
      if (x <= 0.0) return kFormulaDomain;
      *value = which == 8 ? std::log10(x) : std::log(x);
      return std::isinf(*value) && *value > 0 ? kFormulaHuge : 0;
    default: *value = std::fabs(x); return 0;
  }
}

// ====================================================================
// The mechanics-side evaluator
// ====================================================================

namespace {

// Used for @ANGLE and the dihedrals, at full double precision.
constexpr double kMmRadToDeg = 57.29577951308232;
// The same number as the KCAL2HART entry below; change both together.
constexpr double kMmKcalToHartree = 0.0015936012188902426;

struct MmConstant {
  const char* name;
  double value;
};
// Factors to multiply by, tied to one another: HART2KJ is HART2KCAL times KCAL2KJ, 627.5095602 *
// 4.184. Changing one means recomputing those derived from it.
const MmConstant kMmConstants[] = {
    {"HART2KCAL", 627.5095602},
    {"HART2KJ", 2625.4999998768003},
    {"HART2EV", 27.2113961},
    {"KCAL2HART", 0.0015936012188902426},
    {"KCAL2KJ", 4.184},
    {"KCAL2EV", 0.043364113992665196},
    {"KJ2HART", 0.0003808798324307463},
    {"KJ2KCAL", 0.2390057361376673},
    {"KJ2EV", 0.010364271986774663},
    {"EV2HART", 0.03674930886769165},
    {"EV2KCAL", 23.060542645219144},
    {"EV2KJ", 96.48531042759691},
    {"PI", 3.141592653589793},
};

// Borrows the context and its parser state, so the context must outlive the evaluator, and two
// evaluators must not run on one context at the same time.
class MmEvaluator : public FormulaEvaluator {
 public:
  explicit MmEvaluator(MmFormulaContext* context) : FormulaEvaluator(&context->state), c_(context) {}

 protected:
  // Bare names always fail here; atoms can be named only inside function arguments.
  int label(const std::string& /*name*/, double* /*value*/) override { return kFormulaLabel; }
  bool trailingSpacesAllowed() const override { return false; }
  bool comparesByDifference() const override { return true; }
  int function(double* value) override;

 private:
  MmFormulaContext* c_;

  // The context holds the address of the owner's dictionary pointer, so each lookup sees the
  // dictionary the owner has at that moment.
  PropDict* Dictionary() const { return c_->dictionary != nullptr ? *c_->dictionary : nullptr; }
  // A number of the dictionary at (row, column); null when missing or text.
  const double* Number(const char* name, int row, int column, bool* isText = nullptr) const {
    int text = 0;
    const void* p = propDGetValue(name, &text, row, column, 1, Dictionary());
    // Set only for an entry that exists as text, which lets the caller tell it from a missing one;
    // both return null.
    if (isText != nullptr) *isText = p != nullptr && text != 0;
    return p != nullptr && text == 0 ? static_cast<const double*>(p) : nullptr;
  }
  int Property11(const char* name, double* value) const {
    const double* p = Number(name, 1, 1);
    if (p == nullptr) return kFormulaPending;
    *value = *p;
    return 0;
  }
  int AtomPosition(double xyz[3]);
  int Geometry(int atoms, double* value);
  int Orbital(bool homo, bool beta, double* value);
  int Charge(const char* property, double* value);
  int Prop(double* value);
};

// Reads one atom name and gives its position in Angstrom. Coordinates are packed as x, y, z per
// atom with zero-based indices. Absent coordinates give the same code as an unknown atom.
int MmEvaluator::AtomPosition(double xyz[3]) {
  std::string name;
  const int code = readName(&name);
  if (code != 0) return code;
  int index = -1;
  if (findMmAtomLabel(c_, name.c_str(), &index) != 3 || c_->coords == nullptr) return kFormulaLabel;
  for (int k = 0; k < 3; ++k) xyz[k] = c_->coords[3 * index + k] * c_->coordsToAngstrom;
  return 0;
}

// Distance, angle or dihedral for 2, 3 or 4 atoms; p has room for no more. A failed argument ends
// the call before a point is used.
int MmEvaluator::Geometry(int atoms, double* value) {
  double p[4][3];
  if (int code = readArgumentList(atoms, [&](int i) { return AtomPosition(p[i]); })) return code;
  auto sub = [](const double* a, const double* b, double* out) {
    for (int k = 0; k < 3; ++k) out[k] = a[k] - b[k];
  };
  auto dot = [](const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
  auto cross = [](const double* a, const double* b, double* out) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
  };
  if (atoms == 2) {
    double d[3];
    sub(p[0], p[1], d);
    *value = std::sqrt(dot(d, d));
    return 0;
  }
  if (atoms == 3) {
    // Both vectors start at the second atom, so the middle argument is the vertex of the angle.
    double a[3], b[3];
    sub(p[0], p[1], a);
    sub(p[2], p[1], b);
    const double n = std::sqrt(dot(a, a) * dot(b, b));
    // Coinciding atoms give length 0 and, by choice of cosine 1, an angle of 0. The clamp is
    // needed because rounding can push the quotient just past 1, where acos returns NaN.
    double cosine = n > 0.0 ? dot(a, b) / n : 1.0;
    cosine = cosine > 1.0 ? 1.0 : (cosine < -1.0 ? -1.0 : cosine);
    *value = std::acos(cosine) * kMmRadToDeg;
    return 0;
  }
  double b1[3], b2[3], b3[3], n1[3], n2[3], m[3];
  sub(p[1], p[0], b1);
  sub(p[2], p[1], b2);
  sub(p[3], p[2], b3);
  // n1 and n2 are the normals of the two planes. Both atan2 arguments carry the same factor
  // |n1||n2|, so the normals need no scaling. The points (1,0,0), (0,0,0), (0,0,1), (0,1,1) give
  // n1 = (0,1,0), n2 = (-1,0,0), y = 1 and a dot product of 0, hence +90.
  cross(b1, b2, n1);
  cross(b2, b3, n2);
  cross(n1, n2, m);
  const double len2 = std::sqrt(dot(b2, b2));
  const double y = len2 > 0.0 ? dot(m, b2) / len2 : 0.0;
  *value = std::atan2(y, dot(n1, n2)) * kMmRadToDeg;
  return 0;
}

// Without parentheses the edge energy is read directly. With an argument k the row is counted from
// HOMO_N: if that is 5, @HOMO(-1) reads row 4 and @LUMO(1) reads row 7.
int MmEvaluator::Orbital(bool homo, bool beta, double* value) {
  const char* edge = homo ? (beta ? "E_HOMO_BETA" : "E_HOMO") : (beta ? "E_LUMO_BETA" : "E_LUMO");
  if (peek() != '(') return Property11(edge, value);
  double k = 0.0;
  const int code = readArgument(&k);
  if (code != 0) return code;
  const double* homoN = Number(beta ? "HOMO_N_BETA" : "HOMO_N", 1, 1);
  // Must come before the casts below, because converting a NaN or an out-of-range double to an
  // integer is undefined. The limits also keep the sum far inside long long.
  if (homoN == nullptr || !std::isfinite(k) || !std::isfinite(*homoN) || std::fabs(k) > 1e9 || std::fabs(*homoN) > 1e9)
    return kFormulaPending;
  const long long row = static_cast<long long>(k) + static_cast<long long>(*homoN) + (homo ? 0 : 1);
  if (row < INT_MIN || row > INT_MAX) return kFormulaPending;
  const double* e = Number(beta ? "MO_ENERGY_BETA" : "MO_ENERGY", static_cast<int>(row), 1);
  if (e == nullptr) return kFormulaPending;
  *value = *e;
  return 0;
}

int MmEvaluator::Charge(const char* property, double* value) {
  int code = expect('(');
  if (code != 0) return code;
  std::string name;
  if ((code = readName(&name)) != 0) return code;
  int index = -1;
  const bool found = findMmAtomLabel(c_, name.c_str(), &index) == 3;
  // The closing parenthesis is checked before the lookup result, so a syntax error takes
  // precedence over an unknown atom.
  if ((code = expect(')')) != 0) return code;
  if (!found) return kFormulaLabel;
  // Atom indices start at 0, dictionary rows at 1.
  const double* q = Number(property, index + 1, 1);
  if (q == nullptr) return kFormulaPending;
  *value = *q;
  return 0;
}

// Takes a property name, then optionally a row or an atom label, then optionally a column; both
// default to 1. A missing or text property yields kFormulaLabel here, not kFormulaPending as in
// Property11.
int MmEvaluator::Prop(double* value) {
  *value = 0.0;
  int code = expect('(');
  if (code != 0) return code;
  std::string name;
  if ((code = readName(&name)) != 0) return code;
  double row = 1.0, column = 1.0;
  if (peek() == ',') {
    advance();
    // The second argument is tried as an atom label first. If that fails, the cursor must return
    // here, since readName may already have moved it, and the text is read again as a number.
    const char* afterComma = s_->cursor;
    std::string atom;
    int index = -1;
    if (readName(&atom) == 0 && findMmAtomLabel(c_, atom.c_str(), &index) == 3) {
      row = index + 1;
    } else {
      s_->cursor = afterComma;
      if ((code = readNumber(&row)) != 0) return code;
    }
    if (peek() == ',') {
      advance();
      if ((code = readNumber(&column)) != 0) return code;
    }
  }
  if ((code = expect(')')) != 0) return code;
  // The negated tests also refuse NaN, and the bound keeps the casts below within int. Fractions
  // are cut off, so row 2.9 reads row 2.
  if (!(std::fabs(row) < 1e9) || !(std::fabs(column) < 1e9)) return kFormulaLabel;
  const double* p = Number(name.c_str(), static_cast<int>(row), static_cast<int>(column));
  if (p == nullptr) return kFormulaLabel;
  *value = *p;
  return 0;
}

// Dispatches on the name after '@': math functions first, then the names below, and the constants
// last, so a function would win over a constant of the same name. A nonzero code ends the parse,
// which is why some branches return without reading their arguments.
int MmEvaluator::function(double* value) {
  std::string name;
  int code = readName(&name);
  if (code != 0) return code;
  bool handled = false;
  code = mathFunction(name, value, &handled);
  if (handled) return code;
  auto is = [&name](const char* wanted) { return formulaNameIs(name, wanted); };
  if (is("SUM") || is("STDEV") || is("AVG") || is("MAX") || is("MIN")) return kFormulaPending;
  if (is("NUM")) return kFormulaDomain;
  if (is("ROW") || is("COL")) {
    *value = 1.0;
    return kFormulaDomain;
  }
  if (is("WEIGHT")) {
    *value = 0.0;
    return 0;
  }
  if (is("DIPOLE")) return kFormulaPending;
  if (is("SAREA") || is("SVOLUME")) return kFormulaDomain;
  if (is("REF")) return kFormulaIncomplete;
  // The argument must be a well-formed name, but it is not looked up; the value is 0.
  if (is("FIT")) {
    std::string regression;
    if ((code = expect('(')) != 0 || (code = readName(&regression)) != 0 || (code = expect(')')) != 0) return code;
    *value = 0.0;
    return 0;
  }
  if (is("ENERGY")) {
    *value = c_->energy;
    return 0;
  }
  if (is("DISTANCE")) return Geometry(2, value);
  if (is("ANGLE")) return Geometry(3, value);
  if (is("DIHEDRAL") || is("DIH360")) {
    code = Geometry(4, value);
    // Moves the negative half of the range up: -60 becomes 300.
    if (code == 0 && is("DIH360") && *value < 0.0) *value += 360.0;
    return code;
  }
  if (is("ELECTROSTATIC")) return Charge("ESPCHARGES", value);
  if (is("MULLIKEN")) return Charge("MULCHARGES", value);
  if (is("NATURAL")) return Charge("NATCHARGES", value);
  if (is("HOMO")) return Orbital(true, false, value);
  if (is("LUMO")) return Orbital(false, false, value);
  if (is("HOMOBETA")) return Orbital(true, true, value);
  if (is("LUMOBETA")) return Orbital(false, true, value);
  if (is("CPKAREA")) return Property11("CPKAREA", value);
  if (is("CPKVOLUME")) return Property11("CPKVOLUME", value);
  if (is("PROP")) return Prop(value);
  if (is("SM54A")) return Property11("SOLV_SM54_A", value);
  if (is("SM54P")) return Property11("SOLV_SM54_P", value);
  if (is("ENERGYAQ")) {
    // SOLV_SM54_A takes precedence, and SOLV_SM54_P is read only when the first is missing or
    // text. The kcal value is then converted to hartree.
    const double* p = Number("SOLV_SM54_A", 1, 1);
    if (p == nullptr) p = Number("SOLV_SM54_P", 1, 1);
    if (p == nullptr) return kFormulaPending;
    *value = *p * kMmKcalToHartree;
    return 0;
  }
  // Functions that read one dictionary property at (1,1).
  static const char* const kPropertyFunctions[][2] = {
      {"AM1AQ", "SOLV_AM1_AQ"}, {"AM1HD", "SOLV_AM1_HD"}, {"AM1OCT", "SOLV_AM1_OCT"},
      {"AM1SM2", "SOLV_SM2"},   {"FREEENERGY", "G_THERMO"}, {"ZEROPOINT", "ZEROPOINT"}};
  for (const auto& entry : kPropertyFunctions) {
    if (is(entry[0])) return Property11(entry[1], value);
  }
  if (is("ENTROPY")) {
    const double* t = Number("S_TRAN", 1, 1);
    const double* r = Number("S_ROT", 1, 1);
    const double* v = Number("S_VIB", 1, 1);
    // All three parts are required; a partial sum is never returned.
    if (t == nullptr || r == nullptr || v == nullptr) return kFormulaPending;
    *value = *t + *r + *v;
    return 0;
  }
  if (is("LOGPC") || is("LOGPH") || is("LOGPV")) {
    const char* property = is("LOGPC") ? "LOGP_GC" : (is("LOGPH") ? "LOGP_DIXON" : "LOGP_V");
    bool isText = false;
    const double* p = Number(property, 1, 1, &isText);
    // Must precede the null test: a text entry also gives a null pointer, but it means failed, not
    // pending.
    if (isText) return kFormulaFailed;
    if (p == nullptr) return kFormulaPending;
    *value = *p;
    return 0;
  }
  for (const MmConstant& constant : kMmConstants) {
    if (is(constant.name)) {
      *value = constant.value;
      return 0;
    }
  }
  // An unknown name at the end of the text may be the start of a longer one, so "=@DIST" is
  // incomplete, while "=@DIST(" is an unknown function.
  return atEnd() ? kFormulaIncomplete : kFormulaFunction;
}

// The shared context of calls without a job: one per thread, so that the
// minimizer thread may evaluate beside the main thread.
thread_local std::unique_ptr<MmFormulaContext> tSharedContext;

}  // namespace

// Returns 3 on a match and 0 otherwise, and writes *index only on a match. Labels lie in one block
// of fixed-width fields. The comparison is case-sensitive, unlike that of function names, and the
// first of several equal labels wins.
int findMmAtomLabel(const MmFormulaContext* context, const char* name, int* index) {
  if (context == nullptr || name == nullptr || context->labels == nullptr) return 0;
  const size_t n = std::strlen(name);
  const int width = context->labelWidth > 0 ? context->labelWidth : 8;
  if (n == 0 || n > 8 || static_cast<int>(n) > width) return 0;
  for (int i = 0; i < context->nAtoms; ++i) {
    // Widened before multiplying, so that a large atom count cannot overflow int.
    const char* label = context->labels + static_cast<int64_t>(i) * width;
    // Equal so far means only that the name is a prefix; the check of the following character
    // keeps "C1" from matching "C10".
    if (std::strncmp(label, name, n) != 0) continue;
    // The label ends after the name: blank-padded or NUL-terminated.
    const char next = static_cast<int>(n) < width ? label[n] : '\0';
    if (n == 8 || next == '\0' || std::isspace(static_cast<unsigned char>(next))) {
      *index = i;
      return 3;
    }
  }
  return 0;
}

// Resets the parser state first, so a context can be reused after a failed formula. *value follows
// the parser's code, not the returned one: for "=1/0" it receives infinity while the function
// returns kFormulaHuge. text must not be null.
int formulaEvaluate(MmFormulaContext* context, const char* rule, std::string* text, double* value) {
  if (value != nullptr) *value = 0.0;
  context->state.activeLabels.clear();
  context->state.depth = 0;
  MmEvaluator evaluator(context);
  double v = 0.0;
  int code = evaluator.evalFormula(rule, &v);
  if (code == 0 && value != nullptr) *value = v;
  return formulaDisplayText(code, v, text);
}

// Evaluates one formula, with or without its leading '=', for a job or, with a null mol, on the
// thread's shared context. result needs room for 64 bytes. A null or empty formula becomes "=" and
// returns kFormulaEmpty.
int BDformulaParse2(const char* formula, char* result, int /*evaluatorArg*/, double* value, MmMolecule* mol) {
  std::string text = formula != nullptr ? formula : "";
  if (text.empty() || text[0] != '=') text.insert(0, "=");
  // Counted with the '=' inserted above; anything beyond is dropped before parsing.
  if (text.size() > 1022) text.resize(1022);
  std::unique_ptr<MmFormulaContext> fresh;
  MmFormulaContext* context = nullptr;
  if (mol != nullptr) {
    // The context lives for this call only and borrows the job's arrays, so the job must not
    // change them meanwhile. A failed allocation leaves it null and ends in the "Init Error"
    // branch, where *value is not written.
    fresh.reset(new (std::nothrow) MmFormulaContext());
    if (fresh != nullptr) {
      fresh->job = mol;
      fresh->dictionary = &mol->propDict;
      fresh->coords = mol->coords;
      fresh->coordsToAngstrom = 1.0;  // the job record keeps Angstrom
      fresh->labels = mol->labels;
      fresh->labelWidth = mol->labelWidth;
      fresh->nAtoms = mol->nAtoms;
      fresh->energy = 0.0;
    }
    context = fresh.get();
  } else {
    // Created at the thread's first call without a job and kept for later ones; formulaEvaluate
    // clears what the previous formula left in its state.
    if (tSharedContext == nullptr) tSharedContext.reset(new (std::nothrow) MmFormulaContext());
    context = tSharedContext.get();
  }
  if (context == nullptr) {
    std::strcpy(result, "Init Error");
    return 1;
  }
  std::string display;
  const int code = formulaEvaluate(context, text.c_str(), &display, value);
  std::snprintf(result, 64, "%s", display.c_str());
  return code;
}

// n goes to a parameter that BDformulaParse2 ignores, so out must hold 64 bytes whatever n says.
int getMmProp(MmMolecule* mol, const char* formula, char* out, int n, double* values) {
  return BDformulaParse2(formula, out, n, values, mol);
}
