// The formula language: one grammar with two evaluators.
//
// A rule is "=" followed by an expression over numbers, labels (other
// columns of the same row), parenthesised sub-expressions and @-functions.
// Levels, lowest precedence first: "|", "&", "==" "!=", "<" "<=" ">" ">=",
// "+" "-", "*" "/", "^" (left to right: 2^3^2 is 64), unary "-" (binds
// tighter than "^": -2^2 is 4), primary. All values are doubles;
// comparisons and logical operators give 1 or 0.
//
// This file holds the language (FormulaEvaluator: grammar, readers, the
// result codes `formulaErrs`, display formatting, the mathematics
// functions) and the mechanics-side evaluator (MmFormulaContext,
// formulaEvaluate, BDformulaParse2). The spreadsheet's evaluator derives
// from the same FormulaEvaluator in CLMacGUI/sheet.
//
// Rules come from documents and are untrusted: texts are bounded
// (kFormulaMaxText), nesting of parentheses and arguments is capped
// (deeper gives 1), active labels are capped (deeper gives 7), names are
// only looked up, never run, and numbers are read and written in the C
// locale whatever the process locale is.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct MmMolecule;
struct PropDict;

// ---------------------------------------------------------------- result codes

enum FormulaCode : int {
  kFormulaOK = 0,
  kFormulaBad = 1,          // "Bad formula": a character that cannot start or continue
  kFormulaIncomplete = 2,   // "Bad formula": the text ends where more is needed
  kFormulaFunction = 3,     // "Function?"
  kFormulaPending = 4,      // "Pending": the value does not exist yet
  kFormulaLabel = 5,        // "Label?"
  kFormulaEmpty = 6,        // " "
  kFormulaRecursive = 7,    // "Recursive!"
  kFormulaDomain = 8,       // "Domain!"
  kFormulaHuge = 9,         // "Huge!"
  kFormulaBadNumber = 10,   // "Bad Number!"
  kFormulaFailed = 11,      // "Failed!": text where a number is wanted
  kFormulaNotDisplayed = 12,
  kFormulaNA = 13,
  kFormulaDOF = 17,         // a regression with too few usable rows
  kFormulaElement = 19,     // "Element?"
  kFormulaMemSpace = 20
};

struct FormulaErr {
  int32_t code;
  const char* text;
};
// The 21 codes with their display texts, in code order.
extern const FormulaErr formulaErrs[21];

constexpr size_t kFormulaMaxText = 1023;  // longest rule or label text
constexpr int kFormulaMaxNesting = 100;   // parentheses and argument lists
constexpr size_t kFormulaMaxLabels = 64;  // labels being evaluated at once

// The display text of a result: code 0 formats the value "%#.9g" (a value
// that is not a number becomes code 10, an infinity code 9); every other
// code gives its table text. Returns the possibly changed code.
int formulaDisplayText(int code, double value, std::string* text);
// The value as "%#.9g" in the C locale.
std::string formulaFormatNumber(double value);
// strtod in the C locale; *end is set like strtod's.
double formulaStrtod(const char* text, char** end);
// True when the value is the positive infinity that marks a missing value
// (high 32 bits 0x7FF00000) or is not a number.
bool formulaIsUnsetOrNaN(double value);

// ---------------------------------------------------------------- the grammar

// What an evaluation keeps while it runs: the text, the cursor into it, the
// nesting depth and the labels being evaluated.
struct FormulaState {
  const char* text = "";  // the rule being parsed (NUL-terminated)
  const char* cursor = "";
  int depth = 0;
  std::vector<std::string> activeLabels;
};

// The grammar and readers; a context supplies labels and functions.
class FormulaEvaluator {
 public:
  explicit FormulaEvaluator(FormulaState* state) : s_(state) {}
  virtual ~FormulaEvaluator() = default;
  FormulaEvaluator(const FormulaEvaluator&) = delete;
  FormulaEvaluator& operator=(const FormulaEvaluator&) = delete;

  // "=" expression, then the trailing check of the context. value becomes
  // 0 first and holds the value when the result is 0. The cursor is left
  // where the evaluation stopped.
  int evalFormula(const char* rule, double* value);
  // A full expression at the cursor.
  int expression(double* value);

  // Readers at the cursor, each advancing past what it read.
  int readName(std::string* name);        // letter [letters digits _]*, or "..."
  int readQuotedName(std::string* name);  // the same; \" and \\ escapes inside quotes
  int readNumber(double* value);
  int readInteger(int* value);
  int readArgument(double* value);        // "(" expression ")"
  // The next character must be c: 0 and consumed; 2 at the end; 1 otherwise.
  int expect(char c);
  bool atEnd() const { return *s_->cursor == '\0'; }
  char peek() const { return *s_->cursor; }
  void advance() { ++s_->cursor; }
  FormulaState* state() const { return s_; }

  // "(" item "," item ... ")" with `count` items, each read by read(i)
  // (which returns a result code); the first failing code is returned.
  template <typename Read>
  int readArgumentList(int count, Read read) {
    int code = expect('(');
    for (int i = 0; code == 0 && i < count; ++i) {
      if (i > 0 && (code = expect(',')) != 0) break;
      code = read(i);
    }
    return code != 0 ? code : expect(')');
  }

  // Mathematics functions shared by both evaluators ("COS" ... "ABS");
  // *handled is false when the name is none of them.
  int mathFunction(const std::string& name, double* value, bool* handled);

 protected:
  // A label primary (name already read).
  virtual int label(const std::string& name, double* value) = 0;
  // An @-function; the cursor stands just after "@".
  virtual int function(double* value) = 0;
  // Spaces may follow the expression (the spreadsheet); else nothing may.
  virtual bool trailingSpacesAllowed() const = 0;
  // Comparisons by the difference left - right (the mechanics side).
  virtual bool comparesByDifference() const = 0;

  FormulaState* s_;

 private:
  int orExpr(double* v);
  int andExpr(double* v);
  int equality(double* v);
  int relation(double* v);
  int sum(double* v);
  int product(double* v);
  int power(double* v);
  int unary(double* v);
  int primary(double* v);
  // After a binary operator: 2 when the text ends.
  int operand(int (FormulaEvaluator::*level)(double*), double* v);
};

// Case-insensitive comparison of an ASCII name.
bool formulaNameIs(const std::string& name, const char* wanted);

// ---------------------------------------------------------------- mechanics side

// Everything one mechanics-side evaluation needs; two evaluations on
// different records never disturb each other.
struct MmFormulaContext {
  MmMolecule* job = nullptr;        // null for the shared context
  PropDict** dictionary = nullptr;  // slot of the job's dictionary; null slot or head: the global one
  const double* coords = nullptr;   // 3 per atom
  double coordsToAngstrom = 1.0;    // factor of the coordinates to Angstrom (1 for a job record, 0.529177249 for bohr)
  const char* labels = nullptr;     // labelWidth bytes per atom, blank-padded or NUL-terminated
  int labelWidth = 8;
  double energy = 0.0;              // the value of "ENERGY"
  int nAtoms = 0;
  FormulaState state;               // cursor and active labels
};

// Evaluates rule (which must begin with "=") in the context; text receives
// the display text, value (may be null) the value. Returns the result code.
int formulaEvaluate(MmFormulaContext* context, const char* rule, std::string* text, double* value);
// 3 when an atom has the label (its 0-based index stored), else 0.
int findMmAtomLabel(const MmFormulaContext* context, const char* name, int* index);

// Evaluates formula ("=" is put in front when missing; at most 1022
// characters of it are used) against the molecule, or against a shared
// empty context when mol is null. The result text (at least 64 bytes)
// receives the value as "%#.9g" or an error text; value (may be null) the
// number. Returns the evaluator's result (0 success), or 1 with
// "Init Error" when no context can be had. Thread-safe: the shared context
// is per thread.
int BDformulaParse2(const char* formula, char* result, int evaluatorArg, double* value, MmMolecule* mol);
// The same through the interface.
int getMmProp(MmMolecule* mol, const char* formula, char* out, int n, double* values);
