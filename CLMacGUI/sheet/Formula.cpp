// The spreadsheet's formula evaluator (see Formula.h).
#include "CLMacGUI/sheet/Formula.h"

#include <strings.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "CLMacGUI/documents/CurrentMolecule.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/model/Elements.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/VectorMath.h"
#include "CLMacGUI/model/Properties.h"
#include "CLMacGUI/properties/Regression.h"
#include "CLMacGUI/sheet/Cells.h"
#include "CLMacGUI/sheet/LWGrid.h"
#include "CLMacGUI/sheet/Spreadsheet.h"
#include "CLMacGUI/surfaces/Surfaces.h"

namespace {

// ====================================================================
// The context
// ====================================================================

struct SheetFormulaContext {
  // formulaParse sets the list, the cell and the label for one evaluation. SetRow and RowScope
  // then move the row and its molecule while other rows are read.
  _MoleculeList* list = nullptr;
  _Molecule* molecule = nullptr;  // null for row 0 and custom rows
  Point cell = {0, 0};
  std::string label;              // the evaluated cell's name
  int ownRow = 1;                 // cleared by constructs that read other cells or rows
  int64_t budget = 0;             // label evaluations and row visits left (see kEvaluationBudget)
  // The text, the cursor and the active labels, shared by the evaluators that are nested in one
  // evaluation.
  FormulaState state;
};

// Label evaluations and row visits one cell may cost. Labels that fan out
// (A=B+B, B=C+C, ...) or nested aggregates grow exponentially; a rule from a
// document must not hang the program, so past the budget a cell ends with
// "Bad formula".
constexpr int64_t kEvaluationBudget = 2000000;



// One context serves the whole sheet, so evaluations may nest but must not run at the same time on
// two threads.
SheetFormulaContext gContext;

// The budget is lowered before it is tested, so exactly 2000000 calls succeed. Once it is below
// zero each later call fails too, and the evaluation unwinds quickly.
bool Spend() { return --gContext.budget >= 0; }

// A row that gives no number to an aggregate or a fit: its value is still
// to come, empty, or failed (a molecule whose job failed has no energy).
// It takes no part; the other rows go on.
bool RowHasNoValue(int code) {
  return code == kFormulaPending || code == kFormulaEmpty || code == kFormulaFailed;
}

// An entry from outside the evaluator starts a fresh budget; nested entries
// (regression loading inside a cell) share the running one.
class EntryScope {
 public:
  EntryScope() {
    // Only the outermost scope fills the budget. When formulaParse calls evalFormula the depth
    // goes from 0 to 1 to 2, and just the first step resets it.
    if (depth_++ == 0) gContext.budget = kEvaluationBudget;
  }
  ~EntryScope() { --depth_; }
  EntryScope(const EntryScope&) = delete;
  EntryScope& operator=(const EntryScope&) = delete;

 private:
  static int depth_;
};
int EntryScope::depth_ = 0;

// A missing list or array counts as no molecules, so loops over the rows need no test of their
// own.
int MoleculeCount() { return gContext.list != nullptr && gContext.list->molecules != nullptr ? gContext.list->count : 0; }

_Molecule* MoleculeOfRow(int row) {
  // Rows count from 1 and the array from 0. Row 0, negative rows and custom rows give null, which
  // the molecule functions report as kFormulaDomain.
  return row >= 1 && row <= MoleculeCount() ? gContext.list->molecules[row - 1] : nullptr;
}

void SetRow(int row) {
  // The row and its molecule must change together, because labels are looked up by the cell and
  // properties are read from the molecule. The column stays.
  gContext.cell.v = static_cast<int16_t>(row);
  gContext.molecule = MoleculeOfRow(row);
}

// Saves the context's row, molecule and cursor; restores row and molecule
// on leaving (the cursor only when asked).
class RowScope {
 public:
  // Create it before the first SetRow, and after the "(" when the argument is to be read again:
  // cursor() gives back the position held at this moment.
  RowScope() : cell_(gContext.cell), molecule_(gContext.molecule), cursor_(gContext.state.cursor) {}
  ~RowScope() {
    gContext.cell = cell_;
    gContext.molecule = molecule_;
  }
  RowScope(const RowScope&) = delete;
  RowScope& operator=(const RowScope&) = delete;
  const char* cursor() const { return cursor_; }

 private:
  Point cell_;
  _Molecule* molecule_;
  const char* cursor_;
};

// The end of a parenthesised argument that starts at p (just after "("):
// the ")" that closes it, quoted names skipped; null when there is none.
const char* ArgumentEnd(const char* p) {
  // Depth counts the parentheses opened inside the argument. In "B*(C+1))+2" the first ")" finds
  // depth 1 and lowers it to 0; the second finds 0 and is the end.
  int depth = 0;
  bool quoted = false;
  for (; *p != '\0'; ++p) {
    if (quoted) {
      // A backslash takes the next character with it, so an escaped quote does not end the name.
      if (*p == '\\' && p[1] != '\0') {
        ++p;
      } else if (*p == '"') {
        quoted = false;
      }
      continue;
    }
    if (*p == '"') quoted = true;
    else if (*p == '(') ++depth;
    else if (*p == ')' && depth-- == 0) return p;
  }
  return nullptr;
}

// The unset mark of a double: high 32 bits 0x7FF00000, low 32 bits 0.
double UnsetMark() {
  // In IEEE 754 these bits are positive infinity. Copying them with memcpy gives the exact pattern
  // without breaking the aliasing rules.
  const uint64_t bits = 0x7FF0000000000000ull;
  double v = 0.0;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

// ====================================================================
// The evaluator
// ====================================================================

class SheetEvaluator : public FormulaEvaluator {
 public:
  // Each evaluator works on the shared state, so a new one made for a nested call sees the labels
  // that are already active.
  SheetEvaluator() : FormulaEvaluator(&gContext.state) {}

  int labelValue(const std::string& name, double* value);

 protected:
  int label(const std::string& name, double* value) override { return labelValue(name, value); }
  bool trailingSpacesAllowed() const override { return true; }
  bool comparesByDifference() const override { return false; }
  int function(double* value) override;

 private:
  int Aggregate(int which, double* value);
  int Row(double* value);
  int Ref(double* value);
  int LastRC(double* value);
  int Boltzmann(double* value);
  int Fit(bool fittedValue, double* value);
  // Molecule data.
  int Energy(double* value);
  int Orbital(bool homo, bool beta, double* value);
  int MoleculeProperty(const char* name, double* value);
  int CpkMeasure(bool area, double* value);
  int SurfaceMeasure(bool area, double* value);
  int PolarArea(double* value);
  int Prop(double* value);
  int ObjectPosition(double xyz[3]);
  int Geometry(int objects, double* value);
  int NamedObject(int kind, void** object);
  int AtomValue(int what, double* value);
};

int SheetEvaluator::labelValue(const std::string& name, double* value) {
  // A label may lead to any other cell, so the result no longer counts as depending on its own row
  // alone.
  gContext.ownRow = 0;
  if (!Spend()) return kFormulaBad;
  std::vector<std::string>& active = gContext.state.activeLabels;
  // With A=B+1 and B=A, the second request for A finds it still active and ends as recursive. The
  // comparison is exact, while the grid look-up ignores case and trailing blanks; a cycle through
  // such spellings is stopped by the label limit below.
  for (const std::string& a : active) {
    if (a == name) return kFormulaRecursive;
  }
  if (active.size() >= kFormulaMaxLabels) return kFormulaRecursive;
  const char* found = GetRuleByName(gContext.list, gContext.cell, name.c_str());
  if (found == nullptr) return kFormulaLabel;
  const std::string rule = found;  // the cells may change while it is evaluated
  active.push_back(name);
  // evalFormula moves the shared text and cursor into the label's rule. Both are put back, also
  // after an error, so that the caller reads on just behind the label.
  const char* text = gContext.state.text;
  const char* cursor = gContext.state.cursor;
  const int code = evalFormula(rule.c_str(), value);
  gContext.state.text = text;
  gContext.state.cursor = cursor;
  active.pop_back();
  return code;
}

struct SheetConstant {
  const char* name;
  double value;
};
// Entries are reached by their position, which SheetFunctions records. The factors come in pairs
// that should stay reciprocal: 1 / 627.51 is 0.0015936, the value of KCAL2HART.
const SheetConstant kSheetConstants[] = {
    {"ANGS2AU", 1.889726878},   {"HART2KCAL", 627.51},      {"HART2KJ", 2625.5},        {"HART2EV", 27.212},
    {"KCAL2HART", 0.0015936001}, {"KCAL2KJ", 4.184},         {"KCAL2EV", 0.043365046},   {"KJ2HART", 0.0003808795},
    {"KJ2KCAL", 0.23900574},    {"KJ2EV", 0.010364495},     {"EV2HART", 0.036748493},   {"EV2KCAL", 23.060047},
    {"EV2KJ", 96.483237},       {"PI", 3.1415926536},
};

// Functions that read one property of the molecule at (1,1).
const char* const kPropertyFunctions[][2] = {
    {"AM1AQ", "SOLV_AM1_AQ"}, {"AM1HD", "SOLV_AM1_HD"},   {"AM1OCT", "SOLV_AM1_OCT"},
    {"AM1SM2", "SOLV_SM2"},   {"FREEENERGY", "G_THERMO"}, {"ZEROPOINT", "ZEROPOINT"},
};

// The sheet's own function names (after the mathematics ones), looked up
// once per call by their upper-case spelling.
enum class SheetFunction {
  kConstant, kAggregate, kRow, kCol, kRef, kLastRC, kBoltzmann, kFit, kFitValue, kEnergy, kHomo, kLumo, kHomoBeta,
  kLumoBeta, kDipole, kWeight, kEnergyAq, kProperty, kEntropy, kLogP, kCpkArea, kCpkVolume, kSArea, kSVolume, kPArea,
  kProp, kDistance, kAngle, kDihedral, kLength, kConstraint, kElectrostatic, kMulliken, kNatural, kChemShift
};
struct SheetFunctionEntry {
  SheetFunction kind;
  int index;  // into the constants, aggregates, property functions or log P properties
};

// The order must match the enum at the top of Aggregate, since the position in this array is
// passed there as its selector.
const char* const kAggregates[] = {"SUM", "AVG", "NUM", "MAX", "MIN", "STDEV"};
const char* const kLogPProperties[][2] = {{"LOGPC", "LOGP_GC"}, {"LOGPH", "LOGP_DIXON"}, {"LOGPV", "LOGP_V"}};

const std::unordered_map<std::string, SheetFunctionEntry>& SheetFunctions() {
  // Built once, at the first call, and only read afterwards.
  static const std::unordered_map<std::string, SheetFunctionEntry> table = [] {
    using F = SheetFunction;
    std::unordered_map<std::string, SheetFunctionEntry> t;
    // Keys must be in upper case, because function() converts the name before it searches. A key
    // entered twice would keep the later entry.
    for (int i = 0; i < int(std::size(kSheetConstants)); ++i) t[kSheetConstants[i].name] = {F::kConstant, i};
    for (int i = 0; i < int(std::size(kAggregates)); ++i) t[kAggregates[i]] = {F::kAggregate, i};
    for (int i = 0; i < int(std::size(kPropertyFunctions)); ++i) t[kPropertyFunctions[i][0]] = {F::kProperty, i};
    for (int i = 0; i < int(std::size(kLogPProperties)); ++i) t[kLogPProperties[i][0]] = {F::kLogP, i};
    const std::pair<const char*, F> named[] = {
        {"ROW", F::kRow},           {"COL", F::kCol},
        {"REF", F::kRef},           {"LASTRC", F::kLastRC},
        {"BOLTZDIST", F::kBoltzmann}, {"FIT", F::kFit},
        {"FITVAL", F::kFitValue},   {"ENERGY", F::kEnergy},
        {"HOMO", F::kHomo},         {"LUMO", F::kLumo},
        {"HOMOBETA", F::kHomoBeta}, {"LUMOBETA", F::kLumoBeta},
        {"DIPOLE", F::kDipole},     {"WEIGHT", F::kWeight},
        {"ENERGYAQ", F::kEnergyAq}, {"ENTROPY", F::kEntropy},
        {"CPKAREA", F::kCpkArea},   {"CPKVOLUME", F::kCpkVolume},
        {"SAREA", F::kSArea},       {"SVOLUME", F::kSVolume},
        {"PAREA", F::kPArea},       {"PROP", F::kProp},
        {"DISTANCE", F::kDistance}, {"ANGLE", F::kAngle},
        {"DIHEDRAL", F::kDihedral}, {"LENGTH", F::kLength},
        {"CONSTRAINT", F::kConstraint}, {"ELECTROSTATIC", F::kElectrostatic},
        {"MULLIKEN", F::kMulliken}, {"NATURAL", F::kNatural},
        {"CHEMSHIFT", F::kChemShift},
    };
    // These kinds make no use of the index, so it is 0.
    for (const auto& [name, kind] : named) t[name] = {kind, 0};
    return t;
  }();
  return table;
}

int SheetEvaluator::function(double* value) {
  std::string name;
  int code = readName(&name);
  if (code != 0) return code;
  bool handled = false;
  // The mathematics functions are asked first, with the name as typed. A sheet function given the
  // name of one of them would never be reached.
  code = mathFunction(name, value, &handled);
  if (handled) return code;
  // Only ASCII letters are converted, which keeps the result independent of the locale.
  for (char& c : name)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  const auto found = SheetFunctions().find(name);
  // An unknown name that ends the text may still be in the middle of being typed, so it counts as
  // incomplete and not as a wrong function.
  if (found == SheetFunctions().end()) return atEnd() ? kFormulaIncomplete : kFormulaFunction;
  const int index = found->second.index;
  using F = SheetFunction;
  switch (found->second.kind) {
    case F::kConstant: *value = kSheetConstants[index].value; return 0;
    case F::kAggregate: return Aggregate(index, value);
    case F::kRow: return Row(value);
    case F::kCol:
      // The result hangs on where the cell stands in the sheet and not just on its molecule's
      // data.
      gContext.ownRow = 0;
      *value = gContext.cell.h;
      return 0;
    case F::kRef: return Ref(value);
    case F::kLastRC: return LastRC(value);
    case F::kBoltzmann: return Boltzmann(value);
    case F::kFit: return Fit(false, value);
    case F::kFitValue: return Fit(true, value);
    case F::kEnergy: return Energy(value);
    case F::kHomo: return Orbital(true, false, value);
    case F::kLumo: return Orbital(false, false, value);
    case F::kHomoBeta: return Orbital(true, true, value);
    case F::kLumoBeta: return Orbital(false, true, value);
    case F::kDipole:
      if (gContext.molecule == nullptr) return kFormulaDomain;
      *value = 0.0;
      // The value is already 0 when the dipole is reported as pending, so a caller never sees an
      // old number.
      if (!gContext.molecule->archive.dipolePresent) return kFormulaPending;
      *value = gContext.molecule->archive.dipoleMagnitude;
      return 0;
    case F::kWeight: {
      if (gContext.molecule == nullptr) return kFormulaDomain;
      // A weight stored with the molecule goes before one computed from its atoms.
      const double* stored = propGetValue(gContext.molecule->properties, "WEIGHT", 1, 1);
      *value = stored != nullptr ? *stored : MolecularWeight(gContext.molecule);
      return 0;
    }
    case F::kEnergyAq: {
      if (gContext.molecule == nullptr) return kFormulaDomain;
      // The first property is preferred and the second stands in for it. The result is multiplied
      // by the KCAL2HART factor, so a stored -6.3 gives about -0.01004.
      const double* p = propGetValue(gContext.molecule->properties, "SOLV_SM54_A", 1, 1);
      if (p == nullptr) p = propGetValue(gContext.molecule->properties, "SOLV_SM54_P", 1, 1);
      if (p == nullptr) return kFormulaPending;
      *value = *p * 0.0015936001;
      return 0;
    }
    case F::kProperty: return MoleculeProperty(kPropertyFunctions[index][1], value);
    case F::kEntropy: {
      double t = 0, r = 0, v = 0;
      // The three parts are read in turn and the first one missing ends the call with its code, so
      // a partial sum is never given.
      if ((code = MoleculeProperty("S_TRAN", &t)) != 0 || (code = MoleculeProperty("S_ROT", &r)) != 0 ||
          (code = MoleculeProperty("S_VIB", &v)) != 0)
        return code;
      *value = t + r + v;
      return 0;
    }
    case F::kLogP: {
      if (gContext.molecule == nullptr) return kFormulaDomain;
      const char* property = kLogPProperties[index][1];
      // A text stored in place of the number marks a failed calculation; without this test the
      // cell would be shown as pending.
      if (propGetString(gContext.molecule->properties, property, 1, 1) != nullptr) return kFormulaFailed;
      return MoleculeProperty(property, value);
    }
    case F::kCpkArea: return CpkMeasure(true, value);
    case F::kCpkVolume: return CpkMeasure(false, value);
    case F::kSArea: return SurfaceMeasure(true, value);
    case F::kSVolume: return SurfaceMeasure(false, value);
    case F::kPArea: return PolarArea(value);
    case F::kProp: return Prop(value);
    case F::kDistance: return Geometry(2, value);
    case F::kAngle: return Geometry(3, value);
    case F::kDihedral: return Geometry(4, value);
    // AtomValue takes negative selectors for bonds and constraints, so they cannot collide with
    // the charge kinds, which index an array there.
    case F::kLength: return AtomValue(-1, value);
    case F::kConstraint: return AtomValue(-2, value);
    case F::kElectrostatic: return AtomValue(kChargeESP, value);
    case F::kMulliken: return AtomValue(kChargeMulliken, value);
    case F::kNatural: return AtomValue(kChargeNatural, value);
    case F::kChemShift: return AtomValue(3, value);
  }
  // Reached only if a kind is added to the enum without a case above.
  return kFormulaFunction;
}

// --------------------------------------------------------------- list functions

int SheetEvaluator::Aggregate(int which, double* value) {
  // Keep this order in step with kAggregates. With parentheses the argument's text is evaluated
  // again for each molecule row; without them the evaluated cell's own label is, so a bare SUM in
  // a custom row adds up its column.
  enum { kSum, kAvg, kNum, kMax, kMin, kStdev };
  *value = 0.0;
  const bool parenthesised = peek() == '(';
  if (parenthesised) {
    advance();
    if (atEnd()) return kFormulaIncomplete;
  }
  gContext.ownRow = 0;
  // Taken after the "(", so its cursor marks the start of the argument. On leaving, the row and
  // molecule return but the cursor stays where parsing ended.
  RowScope scope;
  const std::string ownLabel = gContext.label;
  const int n = MoleculeCount();
  std::vector<double> values;
  const char* end = nullptr;  // where a completed argument ended
  for (int row = 1; row <= n; ++row) {
    // Row visits are charged as well as labels, which bounds nested aggregates that use no label.
    if (!Spend()) return kFormulaBad;
    // Back to the start of the argument, since evaluating it for the previous row moved the cursor
    // on.
    s_->cursor = scope.cursor();
    SetRow(row);
    double v = 0.0;
    const int code = parenthesised ? expression(&v) : labelValue(ownLabel, &v);
    if (RowHasNoValue(code)) continue;
    // Any error other than a missing value ends the whole aggregate, so a wrong rule is shown and
    // not hidden in a partial result.
    if (code != 0) return code;
    end = s_->cursor;
    values.push_back(v);
  }
  if (parenthesised) {
    // Rows skipped as pending or empty may have stopped inside the
    // argument; the cursor goes to its end in every case.
    if (end == nullptr) end = ArgumentEnd(scope.cursor());
    // No row gave a value and the argument has no closing parenthesis. The cursor goes to the end
    // of the text and the formula counts as incomplete.
    if (end == nullptr) {
      s_->cursor = scope.cursor() + std::strlen(scope.cursor());
      return kFormulaIncomplete;
    }
    s_->cursor = end;
    const int code = expect(')');
    if (code != 0) return code;
  }
  // Only rows with a value count. For 2, a pending row and 4, SUM is 6, NUM 2, AVG 3 and STDEV the
  // root of 2. With no values SUM and NUM give 0, while the others have no result.
  const size_t count = values.size();
  double sum = 0.0;
  for (double v : values) sum += v;
  switch (which) {
    case kSum: *value = sum; return 0;
    case kNum: *value = static_cast<double>(count); return 0;
    case kMax:
    case kMin:
      if (count == 0) return kFormulaDomain;
      *value = values[0];
      for (double v : values) *value = which == kMax ? std::max(*value, v) : std::min(*value, v);
      return 0;
    case kAvg:
      if (n == 0 || count == 0) return kFormulaDomain;
      *value = sum / static_cast<double>(count);
      return 0;
    default: {
      // The divisor is count - 1, so a single value has no deviation.
      if (n == 0 || count < 2) return kFormulaDomain;
      const double mean = sum / static_cast<double>(count);
      double squares = 0.0;
      for (double v : values) squares += (v - mean) * (v - mean);
      *value = std::sqrt(squares / static_cast<double>(count - 1));
      return 0;
    }
  }
}

int SheetEvaluator::Row(double* value) {
  gContext.ownRow = 0;
  // Without an argument this is the row being visited, so inside an aggregate it runs through the
  // molecule rows.
  if (peek() != '(') {
    *value = gContext.cell.v;
    return 0;
  }
  advance();
  std::string name;
  int code = readName(&name);
  if (code != 0) return code;
  int found = 0;
  for (int i = 1; i <= MoleculeCount() && found == 0; ++i) {
    const _Molecule* m = MoleculeOfRow(i);
    // Case is ignored here, unlike in REF and LASTRC, and the first of several molecules with the
    // same name wins.
    if (m != nullptr && m->name != nullptr && strcasecmp(m->name, name.c_str()) == 0) found = i;
  }
  if (found == 0) return kFormulaDomain;
  *value = found;
  return expect(')');
}

int SheetEvaluator::Ref(double* value) {
  gContext.ownRow = 0;
  *value = 0.0;
  int code = expect('(');
  if (code != 0) return code;
  // Stays -1 when no molecule has the quoted name, which the range test below turns into
  // kFormulaDomain.
  double row = -1.0;
  if (peek() == '"') {
    std::string name;
    if ((code = readName(&name)) != 0) return code;
    for (int i = 1; i <= MoleculeCount(); ++i) {
      const _Molecule* m = MoleculeOfRow(i);
      if (m != nullptr && m->name != nullptr && name == m->name) {
        row = i;
        break;
      }
    }
  } else if ((code = expression(&row)) != 0) {
    return code;
  }
  // Written as a negation so that NaN is refused too. Fractions are cut off: 2.9 means row 2.
  if (!(row >= 1.0) || std::trunc(row) > MoleculeCount()) return kFormulaDomain;
  if ((code = expect(',')) != 0) return code;
  {
    // The second argument is evaluated as if its cell stood in the other row, so labels and
    // molecule functions inside it read that row. The scope's end brings back the row but leaves
    // the cursor behind the argument.
    RowScope scope;
    SetRow(static_cast<int>(row));
    code = expression(value);
  }
  if (code != 0) return code;
  return expect(')');
}

int SheetEvaluator::LastRC(double* value) {
  // Without an argument it gives the return code of the row's own molecule; with one, that of the
  // first molecule with exactly this name.
  if (peek() != '(') {
    if (gContext.molecule == nullptr) return kFormulaDomain;
    *value = gContext.molecule->jobRetCode;
    return 0;
  }
  advance();
  std::string name;
  int code = readQuotedName(&name);
  if (code != 0) return code;
  const _Molecule* found = nullptr;
  for (int i = 1; i <= MoleculeCount() && found == nullptr; ++i) {
    const _Molecule* m = MoleculeOfRow(i);
    if (m != nullptr && m->name != nullptr && name == m->name) found = m;
  }
  if (found == nullptr) return kFormulaDomain;
  *value = found->jobRetCode;
  return expect(')');
}

int SheetEvaluator::Boltzmann(double* value) {
  // The weight depends on every molecule's energy.
  gContext.ownRow = 0;
  double t = 298.15;
  if (peek() == '(') {
    const int code = readArgument(&t);
    if (code != 0) return code;
  }
  // Refuses zero, negative and NaN temperatures before the division by t below.
  if (!(t > 0.0)) return kFormulaDomain;
  const int n = MoleculeCount();
  std::vector<double> energies(static_cast<size_t>(n));
  double minimum = 2147483647.0;
  for (int j = 0; j < n; ++j) {
    _Molecule* m = MoleculeOfRow(j + 1);
    const double e = m != nullptr ? GetMolEnergy(m, 0) : UnsetMark();
    // One molecule without an energy makes each weight pending. Leaving it out, as the aggregates
    // do, would give weights over an incomplete set.
    if (formulaIsUnsetOrNaN(e)) return kFormulaPending;
    // The same factor as HART2KJ; the exponent below turns kilojoules into joules with its 1000.
    energies[static_cast<size_t>(j)] = e * 2625.5;
    minimum = std::min(minimum, energies[static_cast<size_t>(j)]);
  }
  const int row = gContext.cell.v;
  if (row < 1 || row > n) return kFormulaDomain;  // a custom row has no weight
  double sum = 0.0, own = 0.0;
  for (int j = 0; j < n; ++j) {
    // Energies are taken relative to the lowest, so no exponent is above 0 and the sum is at least
    // 1: nothing overflows or divides by zero. At 298.15 two molecules 2.479 apart get 1 and about
    // 0.368, so their shares are about 0.731 and 0.269.
    const double w = std::exp(1000.0 / (t * 8.31504041816) * (minimum - energies[static_cast<size_t>(j)]));
    sum += w;
    if (j + 1 == row) own = w;
  }
  *value = own / sum;
  return 0;
}

int SheetEvaluator::Fit(bool fittedValue, double* value) {
  *value = 0.0;
  std::string label;
  int code = expect('(');
  if (code == 0) code = readName(&label);
  if (code == 0) code = expect(')');
  // FIT ends here: it checks its argument's form and has the value 0. Only FITVAL goes on to the
  // regression.
  if (code != 0 || !fittedValue) return code;
  gContext.ownRow = 0;
  RegObject* regression = RegObjectByName(gContext.list, label.c_str());
  if (regression == nullptr) return kFormulaLabel;
  // A changed regression is loaded in the middle of this cell's evaluation. The loading shares the
  // cell's budget and restores the row, so the row passed below is still the cell's own.
  if (regression->dirty && (code = LoadRegression(regression)) != 0) return code;
  return regressionFittedValue(regression, gContext.cell.v, value);
}

// --------------------------------------------------------------- molecule data

int SheetEvaluator::MoleculeProperty(const char* name, double* value) {
  if (gContext.molecule == nullptr) return kFormulaDomain;
  const double* p = propGetValue(gContext.molecule->properties, name, 1, 1);
  // The output is left untouched when the property is missing, so callers must look at the code
  // first.
  if (p == nullptr) return kFormulaPending;
  *value = *p;
  return 0;
}

int SheetEvaluator::Energy(double* value) {
  // Kind 0 is used when there are no parentheses; written out, only 1 and 2 are accepted.
  int kind = 0;
  if (peek() == '(') {
    advance();
    int code = readInteger(&kind);
    if (code != 0) return code;
    if (kind != 1 && kind != 2) return kFormulaDomain;
    if ((code = expect(')')) != 0) return code;
  }
  if (gContext.molecule == nullptr) return kFormulaDomain;
  const double e = GetMolEnergy(gContext.molecule, kind);
  // No energy after a job that failed or was stopped: none is coming, and
  // "Pending" would say one is.
  if (formulaIsUnsetOrNaN(e)) return gContext.molecule->jobRetCode != 0 ? kFormulaFailed : kFormulaPending;
  *value = e;
  return 0;
}

int SheetEvaluator::Orbital(bool homo, bool beta, double* value) {
  const char* edge = homo ? (beta ? "E_HOMO_BETA" : "E_HOMO") : (beta ? "E_LUMO_BETA" : "E_LUMO");
  // Without an argument the stored edge energy is read directly and the orbital list is not
  // needed.
  if (peek() != '(') return MoleculeProperty(edge, value);
  double k = 0.0;
  const int code = readArgument(&k);
  if (code != 0) return code;
  double homoN = 0.0;
  if (int s = MoleculeProperty(beta ? "HOMO_N_BETA" : "HOMO_N", &homoN)) return s;
  // Both numbers are bounded before they are converted, and NaN fails the comparison as well. The
  // row is then at most 2000000001, which still fits the int it is cast to.
  if (!(std::fabs(k) < 1e9) || !(std::fabs(homoN) < 1e9)) return kFormulaPending;
  // The argument counts from the edge. With HOMO_N at 5, HOMO(-1) reads row 4, HOMO(0) row 5,
  // LUMO(0) row 6 and LUMO(1) row 7.
  const long long row = static_cast<long long>(k) + static_cast<long long>(homoN) + (homo ? 0 : 1);
  const double* e = propGetValue(gContext.molecule->properties, beta ? "MO_ENERGY_BETA" : "MO_ENERGY", static_cast<int>(row), 1);
  if (e == nullptr) return kFormulaPending;
  *value = *e;
  return 0;
}

int SheetEvaluator::CpkMeasure(bool area, double* value) {
  _Molecule* m = gContext.molecule;
  if (m == nullptr) return kFormulaDomain;
  const char* stored = area ? "CPKAREA" : "CPKVOLUME";
  const char* computed = area ? "SURF_1" : "VOLUME_1";
  // A stored value goes first, then one kept from an earlier computation, and only then is the
  // surface computed.
  const double* p = propGetValue(m->properties, stored, 1, 1);
  if (p == nullptr) p = propGetValue(m->properties, computed, 1, 1);
  if (p != nullptr) {
    *value = *p;
    return 0;
  }
  double volume = 0.0, a = 0.0;
  // The volume is passed before the area here, the reverse of calcSurfaceAreaVolume in
  // SurfaceMeasure; swapping the two would compile without complaint.
  if (!checkSurfaceAreaVolume(m, &volume, &a)) return kFormulaPending;
  // The number is handed to the molecule's property list and not freed here. If the allocation
  // fails, the result is still returned and is computed again at the next request.
  double* kept = static_cast<double*>(std::malloc(sizeof(double)));
  if (kept != nullptr) {
    *kept = area ? a : volume;
    propDeclareValue(&m->properties, computed, 1, 1, kept);
  }
  *value = area ? a : volume;
  return 0;
}

int SheetEvaluator::SurfaceMeasure(bool area, double* value) {
  int code = expect('(');
  if (code != 0) return code;
  std::string name;
  if ((code = readName(&name)) != 0) return code;
  if (gContext.molecule == nullptr) return kFormulaDomain;
  const _IsoEntity* found = nullptr;
  // Entities of other kinds are passed over even when their label matches, and the search goes on
  // behind them.
  for (const _IsoEntity* e = gContext.molecule->isoEntities; e != nullptr && found == nullptr; e = e->next) {
    if ((e->kind == kIsoEntityFixed || e->kind == kIsoEntityAdjustable) && e->label != nullptr &&
        strcasecmp(e->label, name.c_str()) == 0)
      found = e;
  }
  if (found == nullptr) return kFormulaLabel;
  // A negative state means that the surface is still to come, 1 that it is displayed; any other
  // state has its own error.
  if (found->disp < 0) return kFormulaPending;
  if (found->disp != 1) return kFormulaNotDisplayed;
  // The host's kind must be checked before its data is cast to a surface below.
  if (found->hostCount < 1 || found->hosts[0] == nullptr || found->hosts[0]->kind != kIsoHostSurface ||
      found->hosts[0]->data == nullptr)
    return kFormulaPending;
  double a = 0.0, v = 0.0;
  calcSurfaceAreaVolume(static_cast<const sur*>(found->hosts[0]->data), &a, &v);
  *value = area ? a : v;
  return expect(')');
}

int SheetEvaluator::PolarArea(double* value) {
  *value = 0.0;
  int code = expect('(');
  if (code != 0) return code;
  // Each turn reads one element, as a number or a symbol, and adds its area. PAREA(7,8:) takes
  // element 7 by itself and element 8 with its bonded hydrogens.
  while (true) {
    int element = 0;
    const char c = peek();
    if (c == '\0') return kFormulaIncomplete;
    if (c == '+' || (c >= '0' && c <= '9')) {
      if ((code = readInteger(&element)) != 0) return code;
      if (element < 1 || element > 103) return kFormulaDomain;
    } else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '"') {
      std::string symbol;
      if ((code = readQuotedName(&symbol)) != 0) return code;
      // The length test comes first, so a longer word is refused without asking for its atomic
      // number.
      if (symbol.size() > 2 || (element = CenterElementToAtomicNumber(symbol.c_str())) <= 0) return kFormulaElement;
    } else {
      return kFormulaBad;
    }
    bool hydrogens = false;
    if (peek() == ':') {
      advance();
      if (atEnd()) return kFormulaIncomplete;
      hydrogens = true;
    }
    if (gContext.molecule == nullptr) return kFormulaDomain;
    double area = 0.0;
    // Also pending when the molecule has no atom of this element, because the helper then reports
    // failure and not an area of 0.
    if (!MoleculeGetPolarCPKArea(gContext.molecule, element, &area, hydrogens)) return kFormulaPending;
    *value += area;
    if (peek() == ',') {
      advance();
      continue;
    }
    return expect(')');
  }
}

int SheetEvaluator::NamedObject(int kind, void** object) {
  std::string name;
  const int code = readName(&name);
  if (code != 0) return code;
  if (gContext.molecule == nullptr) return kFormulaDomain;
  void* found = nullptr;
  const int k = ObjPtrByName(gContext.molecule, name.c_str(), &found);
  // Kind 0 accepts any object. Otherwise the first object with the label must be of the wanted
  // kind: a bond that shares its label with an atom is not found, since atoms are searched first.
  if (k == kEntityNone || (kind != 0 && k != kind)) return kFormulaLabel;
  *object = found;
  return 0;
}

int SheetEvaluator::ObjectPosition(double xyz[3]) {
  std::string name;
  const int code = readName(&name);
  if (code != 0) return code;
  if (gContext.molecule == nullptr) return kFormulaDomain;
  void* found = nullptr;
  const int kind = ObjPtrByName(gContext.molecule, name.c_str(), &found);
  // Only atoms and points have a position to measure from; a bond, constraint or surface with this
  // label counts as an unknown label.
  if (kind == kEntityAtom) {
    GetCenterXYZ(static_cast<_Center*>(found), xyz);
  } else if (kind == kEntityPoint) {
    std::memcpy(xyz, static_cast<_Point*>(found)->position, 3 * sizeof(double));
  } else {
    return kFormulaLabel;
  }
  return 0;
}

int SheetEvaluator::Geometry(int objects, double* value) {
  // Room for the four objects of a dihedral. Only the first "objects" rows are filled, and the
  // branches below read no others.
  double p[4][3];
  if (int code = readArgumentList(objects, [&](int i) { return ObjectPosition(p[i]); })) return code;
  constexpr double kRadToDeg = 57.29577951308232;
  if (objects == 2)
    *value = V_Distd(p[0], p[1]);
  else if (objects == 3)
    *value = V_Angle3d(p[0], p[1], p[2]) * kRadToDeg;
  else
    *value = V_Dihedrald(p[0], p[1], p[2], p[3]) * kRadToDeg;
  return 0;
}

// what: -1 bond length, -2 constraint value, 0-2 a charge kind, 3 chemical shift.
int SheetEvaluator::AtomValue(int what, double* value) {
  int code = expect('(');
  if (code != 0) return code;
  void* object = nullptr;
  const int kind = what == -1 ? kEntityBond : (what == -2 ? kEntityConstraint : kEntityAtom);
  // NamedObject has checked the kind, which is what makes the casts below valid.
  if ((code = NamedObject(kind, &object)) != 0) return code;
  if ((code = expect(')')) != 0) return code;
  if (what == -1) {
    *value = static_cast<_Link*>(object)->length;
    return 0;
  }
  if (what == -2) {
    *value = static_cast<_Constraint*>(object)->value;
    return 0;
  }
  _Center* atom = static_cast<_Center*>(object);
  const double* v = nullptr;
  if (what == 3) {
    v = propGetValue(atom->properties, "NMR_SHIFTS", 1, 1);
  } else if (atom->chargeProps[what] != nullptr && atom->chargeProps[what]->values != nullptr &&
             atom->chargeProps[what]->rows * atom->chargeProps[what]->cols > 0) {
    // Only the first value of the charge property is used; the test on rows and columns makes sure
    // that there is one.
    v = atom->chargeProps[what]->values;
  }
  if (v == nullptr) return kFormulaPending;
  *value = *v;
  return 0;
}

int SheetEvaluator::Prop(double* value) {
  *value = 0.0;
  int code = expect('(');
  if (code != 0) return code;
  std::string name;
  if ((code = readName(&name)) != 0) return code;
  if (gContext.molecule == nullptr) return kFormulaDomain;
  PropRec* list = gContext.molecule->properties;
  double row = 1.0, column = 1.0;
  if (peek() == ',') {
    advance();
    // The second argument may be an atom's label or a row number. It is tried as a label first,
    // and the cursor comes back here when no atom matches.
    const char* afterComma = s_->cursor;
    std::string atom;
    void* object = nullptr;
    if (readName(&atom) == 0 && ObjPtrByName(gContext.molecule, atom.c_str(), &object) == kEntityAtom) {
      // With an atom the row stays 1 and a further argument is the column: (name, 3, 2) reads row
      // 3, column 2 of the molecule's property, and (name, atom, 2) reads row 1, column 2 of the
      // atom's.
      list = static_cast<_Center*>(object)->properties;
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
  if (list == nullptr) return kFormulaPending;
  // Keeps the conversions to int within range and refuses NaN. A cell of the table that does not
  // exist is a label error here, not a pending value as in MoleculeProperty.
  if (!(std::fabs(row) < 1e9) || !(std::fabs(column) < 1e9)) return kFormulaLabel;
  const double* p = propGetValue(list, name.c_str(), static_cast<int>(row), static_cast<int>(column));
  if (p == nullptr) return kFormulaLabel;
  *value = *p;
  return 0;
}

}  // namespace

// ====================================================================
// Entry points
// ====================================================================

int evalFormula(const char* rule, double* value) {
  // Uses the list, row and molecule already in the context, so formulaParse must have set them for
  // this sheet.
  EntryScope entry;
  SheetEvaluator evaluator;
  return evaluator.evalFormula(rule, value);
}

int evalFormulaLabel(double* value, const char* label) {
  EntryScope entry;
  *value = 0.0;
  SheetEvaluator evaluator;
  // A null label becomes an empty name and is looked up like any other.
  return evaluator.labelValue(label != nullptr ? label : "", value);
}

void GetEvalCell(Point* cell) {
  // While an aggregate, REF or a regression reads other rows, this is the row being visited and
  // not the cell that was asked for.
  if (cell != nullptr) *cell = gContext.cell;
}

// Describes the latest evaluation, so read it before another one starts.
int FormulaOwnRowFlag() { return gContext.ownRow; }

int formulaParse(_MoleculeList* list, Point cell, const char* label, const char* rule, std::string* text) {
  gContext.list = list;
  // Without molecules the cell shows a blank and succeeds; the rest of the context keeps its
  // former contents.
  if (list == nullptr || list->molecules == nullptr) {
    *text = " ";
    return 0;
  }
  gContext.cell = cell;
  gContext.molecule = MoleculeOfRow(cell.v);
  // Starts as true, and the constructs that look beyond the row clear it while the rule is
  // evaluated.
  gContext.ownRow = 1;
  // The length is bounded because the label may lack a terminator within the limit.
  gContext.label = label != nullptr ? std::string(label, strnlen(label, kFormulaMaxText)) : std::string();
  gContext.state.activeLabels.clear();
  gContext.state.depth = 0;
  EntryScope entry;
  double value = 0.0;
  int code = evalFormula(rule, &value);
  // The display text is made from the code and the value together, and the code it returns
  // replaces the evaluator's.
  code = formulaDisplayText(code, value, text);
  // After an error the cell keeps its earlier flag: an evaluation that stopped early may not have
  // reached the part that reads other rows.
  if (code == 0) {
    if (SSCellRec* own = SheetCell(SpreadsheetGridOfList(list), cell)) {
      if (gContext.ownRow)
        own->flags |= kCellRowLocal;
      else
        own->flags &= ~kCellRowLocal;
    }
  }
  return code;
}

int regressionFittedValue(RegObject* regression, int row, double* value) {
  *value = 0.0;
  if (regression == nullptr) return kFormulaLabel;
  // Custom rows lie beyond the regression's rows and have no fitted value.
  if (row < 1 || row > regression->rowCount) return kFormulaDomain;
  const int code = RegObjectFitValue(regression, row, value);
  if (code != 0) *value = 0.0;
  return code;
}

int loadRegressionColumn(const char* title, double* values) {
  EntryScope entry;
  gContext.ownRow = 0;
  RowScope scope;
  const int n = MoleculeCount();
  if (n == 0) return kFormulaBad;
  for (int row = 1; row <= n; ++row) {
    // Each row starts from the cursor of the formula that asked for the regression, so that
    // formula can be read on afterwards.
    gContext.state.cursor = scope.cursor();
    SetRow(row);
    double v = 0.0;
    const int code = evalFormulaLabel(&v, title);
    if (RowHasNoValue(code)) {
      // A row without a value takes no part in the fit; the others load on.
      values[row - 1] = UnsetMark();
      continue;
    }
    if (code != 0) return code;
    // The unset mark stands for a skipped row in this array, so a successful result must not carry
    // it, nor NaN.
    if (formulaIsUnsetOrNaN(v)) return kFormulaBadNumber;
    values[row - 1] = v;
  }
  return 0;
}

int LoadRegression(RegObject* regression) {
  EntryScope entry;
  if (regression == nullptr) return kFormulaLabel;
  // Set first and cleared only at the very end, so a return halfway leaves the regression marked
  // and the next use loads it again.
  regression->dirty = 1;
  if (regression->terms == nullptr) return kFormulaDomain;
  gContext.ownRow = 0;
  if (RegObjectFitRows(regression) != 0) return kFormulaMemSpace;
  // The columns are filled for each molecule of the list, so fewer rows than molecules would mean
  // writing past their ends.
  if (regression->rowCount < MoleculeCount()) return kFormulaMemSpace;
  for (int k = 0; k < regression->termCount; ++k) {
    RegColumn* term = regression->terms[k];
    if (int code = loadRegressionColumn(term->title, term->values)) return code;
  }
  // The error column is optional; the terms and the dependent column are required.
  if (regression->errorColumn != nullptr && regression->errorColumn->title != nullptr) {
    if (int code = loadRegressionColumn(regression->errorColumn->title, regression->errorColumn->values)) return code;
  }
  if (regression->dependent == nullptr) return kFormulaDomain;
  if (int code = loadRegressionColumn(regression->dependent->title, regression->dependent->values)) return code;
  // The coefficients need all columns loaded, so this comes last.
  if (int code = RegObjectComputeCoefficients(regression)) return code;
  regression->dirty = 0;
  return 0;
}

int MoleculeGetPolarCPKArea(_Molecule* molecule, int element, double* area, int withHydrogens) {
  *area = 0.0;
  // Returns 1 only when at least one atom of the element was found and each such atom has an area.
  // On 0 the area may hold a partial sum and must not be used.
  if (molecule == nullptr || molecule->main == nullptr) return 0;
  int atoms = 0;
  const _Structure* main = molecule->main;
  for (int32_t i = 0; i < main->centreCount; ++i) {
    const _Center* atom = main->centres[i];
    if (atom == nullptr || atom->atomicNumber != element) continue;
    const double* a = propGetValue(atom->properties, "ATOMIC_CPK_AREA", 1, 1);
    if (a == nullptr) return 0;
    *area += *a;
    ++atoms;
    // With areas of 12 for an oxygen and 3 for each of its two hydrogens, the result is 12 without
    // them and 18 with them.
    if (!withHydrogens) continue;
    for (int32_t l = 0; l < atom->linkCount; ++l) {
      const _Link* link = atom->links[l];
      // A link does not say which of its ends is this atom, so the other end is picked by
      // comparison.
      const _Center* other = link->a == atom ? link->b : link->a;
      if (other == nullptr || other->atomicNumber != 1) continue;
      const double* h = propGetValue(other->properties, "ATOMIC_CPK_AREA", 1, 1);
      // A hydrogen without an area is left out, while an atom of the element itself without one
      // ends the call.
      if (h != nullptr) *area += *h;
    }
  }
  return atoms > 0 ? 1 : 0;
}
