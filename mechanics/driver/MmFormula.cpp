// Property formulas of a mechanics molecule: the evaluation context and a
// small arithmetic evaluator.
//
// TODO(sheet): the formula language of the spreadsheet (formulaEvaluate,
// with property names, functions and atom references) replaces
// evaluateFormula below once it exists; until then a formula may hold
// numbers, + - * /, unary signs and parentheses only.
#include "mechanics/driver/MmFormula.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "mechanics/driver/MmMolecule.h"

namespace {

// What a formula may refer to: the molecule with its property dictionary,
// coordinates, labels and atom count.
struct FormulaContext {
  MmMolecule* mol = nullptr;
  PropDict* dict = nullptr;
  const double* coords = nullptr;
  const char* labels = nullptr;
  int nAtoms = 0;
};

// Recursive-descent arithmetic over the text after '='.
class Arithmetic {
 public:
  explicit Arithmetic(const char* text) : p_(text) {}

  bool parse(double* out) {
    if (!expression(out)) return false;
    skipBlanks();
    return *p_ == '\0';
  }

 private:
  const char* p_;
  int depth_ = 0;

  void skipBlanks() {
    while (std::isspace(static_cast<unsigned char>(*p_))) ++p_;
  }
  bool expression(double* out) {
    if (!term(out)) return false;
    while (true) {
      skipBlanks();
      const char op = *p_;
      if (op != '+' && op != '-') return true;
      ++p_;
      double rhs = 0;
      if (!term(&rhs)) return false;
      *out = op == '+' ? *out + rhs : *out - rhs;
    }
  }
  bool term(double* out) {
    if (!factor(out)) return false;
    while (true) {
      skipBlanks();
      const char op = *p_;
      if (op != '*' && op != '/') return true;
      ++p_;
      double rhs = 0;
      if (!factor(&rhs)) return false;
      if (op == '/' && rhs == 0.0) return false;
      *out = op == '*' ? *out * rhs : *out / rhs;
    }
  }
  bool factor(double* out) {
    skipBlanks();
    if (*p_ == '+' || *p_ == '-') {
      const bool negative = *p_ == '-';
      ++p_;
      if (!factor(out)) return false;
      if (negative) *out = -*out;
      return true;
    }
    if (*p_ == '(') {
      if (++depth_ > 64) return false;
      ++p_;
      if (!expression(out)) return false;
      skipBlanks();
      if (*p_ != ')') return false;
      ++p_;
      --depth_;
      return true;
    }
    char* end = nullptr;
    *out = std::strtod(p_, &end);
    if (end == p_) return false;
    p_ = end;
    return true;
  }
};

int evaluateFormula(const FormulaContext& /*context*/, const char* formula, char* result, double* value) {
  if (value != nullptr) *value = 0.0;
  double number = 0.0;
  if (formula[0] != '=' || !Arithmetic(formula + 1).parse(&number)) {
    std::strcpy(result, "Syntax Error");
    return 2;
  }
  std::snprintf(result, 64, "%#.9g", number);
  if (value != nullptr) *value = number;
  return 0;
}

}  // namespace

int BDformulaParse2(const char* formula, char* result, int /*evaluatorArg*/, double* value, MmMolecule* mol) {
  std::string text = formula != nullptr ? formula : "";
  if (text.empty() || text[0] != '=') text.insert(0, "=");
  if (text.size() > 1022) text.resize(1022);
  static std::unique_ptr<FormulaContext> shared;
  std::unique_ptr<FormulaContext> fresh;
  FormulaContext* context = nullptr;
  if (mol != nullptr) {
    fresh.reset(new (std::nothrow) FormulaContext());
    if (fresh != nullptr) {
      fresh->mol = mol;
      fresh->dict = mol->propDict;
      fresh->coords = mol->coords;
      fresh->labels = mol->labels;
      fresh->nAtoms = mol->nAtoms;
    }
    context = fresh.get();
  } else {
    if (shared == nullptr) shared.reset(new (std::nothrow) FormulaContext());
    context = shared.get();
  }
  if (context == nullptr) {
    std::strcpy(result, "Init Error");
    return 1;
  }
  return evaluateFormula(*context, text.c_str(), result, value);
}

int getMmProp(MmMolecule* mol, const char* formula, char* out, int n, double* values) {
  return BDformulaParse2(formula, out, n, values, mol);
}
