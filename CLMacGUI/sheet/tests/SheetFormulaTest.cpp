// The spreadsheet evaluator over a five-molecule list with a custom row:
// the language beside the mechanics side, labels, list functions, rows,
// regression and molecule data.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <numeric>
#include <string>
#include <vector>

#include "CLMacGUI/model/VectorMath.h"
#include "CLMacGUI/model/Properties.h"
#include "CLMacGUI/properties/Regression.h"
#include "CLMacGUI/sheet/Formula.h"
#include "CLMacGUI/sheet/LWGrid.h"
#include "CLMacGUI/sheet/Spreadsheet.h"
#include "CLMacGUI/sheet/tests/SheetFixture.h"
#include "mechanics/driver/MmFormula.h"

namespace {

// Returns a malloc array for propDeclareValue, which is given the pointer itself; the tests do not
// free it afterwards.
double* Values(std::initializer_list<double> v) {
  double* out = static_cast<double*>(std::malloc(sizeof(double) * v.size()));
  std::copy(v.begin(), v.end(), out);
  return out;
}

// Energies of M1..M5 in hartree; M3 has none.
const double kEnergies[] = {-1.0, -1.001, NAN, -0.999, -1.002};

// Adds energies and rules to the five molecules. Rows 1 to 5 are molecules and row 6 is the custom
// row. The columns take 1 to 6, so tests use column 7 as a cell of their own that no column rule
// fills.
class SheetFormula : public SheetFixture {
 protected:
  void SetUp() override {
    SheetFixture::SetUp();
    for (int i = 0; i < 5; ++i) {
      // M3 is left without an energy, which makes it the pending row of the tests below.
      if (!std::isnan(kEnergies[i])) SetEnergy(i + 1, kEnergies[i]);
    }
    // Columns 1..6 and one custom row (row 6).
    const char* columns[][2] = {{"E", "=@ENERGY"}, {"K", "=E*@HART2KCAL"}, {"Self", "=Self"},
                                {"H", "=@HOMO"},   {"Blank", "="},           {"Two words", "=2"}};
    for (const auto& c : columns) AddListCell(&list->columnCells, c[0], c[1]);
    AddListCell(&list->customRowCells, "Total", "=@SUM(E)");
  }
  // Evaluates a rule as if it stood in the given cell, without storing it. The label matters: it
  // is the name that counts as the cell's own, so "=Self" under another label is still caught as
  // recursive, and an aggregate without an argument runs over the column of that name.
  int Eval(int row, int col, const char* label, const char* rule, std::string* text) {
    return formulaParse(list, LWCell(row, col), label, rule, text);
  }
};

struct Case {
  int row;
  int col;
  const char* label;
  const char* rule;
  int code;
  const char* text;
};

TEST_F(SheetFormula, RulesOfTheList) {
  // The four energies add up to -4.002 with an average of -1.0005; M3 is passed over and not
  // counted as zero. A maximum over no values is Domain!, not 0. Quoted molecule names in @REF and
  // @LASTRC must match in case, while @ROW(m4) finds M4. @REF reaches only molecules, so row 0 and
  // the custom row 6 are both Domain!.
  const Case cases[] = {
      {1, 1, "E", "=@ENERGY", 0, "-1.00000000"},
      {3, 1, "E", "=@ENERGY", 4, "Pending"},
      {1, 2, "K", "=E*@HART2KCAL", 0, "-627.510000"},
      {2, 7, "X", "=K", 0, "-628.137510"},
      {1, 7, "X", "=Self", 7, "Recursive!"},
      {1, 7, "X", "=Nope", 5, "Label?"},
      {1, 7, "X", "=\"Two words\"+1", 0, "3.00000000"},
      {1, 7, "X", "=1+2 ", 0, "3.00000000"},  // trailing spaces pass here
      {1, 7, "X", "=1+2 3", 1, "Bad formula"},
      {1, 7, "X", "=@SUM(E)", 0, "-4.00200000"},
      {1, 7, "X", "=@NUM(E)", 0, "4.00000000"},
      {1, 7, "X", "=@AVG(@ENERGY)", 0, "-1.00050000"},
      {1, 7, "X", "=@MAX(E)", 0, "-0.999000000"},
      {1, 7, "X", "=@MIN(E)", 0, "-1.00200000"},
      {1, 7, "X", "=@MAX(@HOMO)", 8, "Domain!"},
      {1, 7, "H", "=@MAX", 8, "Domain!"},
      {1, 7, "Nope", "=@SUM", 5, "Label?"},
      {6, 1, "E", "=@SUM", 0, "-4.00200000"},
      {6, 7, "Total", "=Total", 0, "-4.00200000"},  // the row rule, not itself
      {1, 7, "X", "=@REF(@ROW-1,E)", 8, "Domain!"},
      {2, 7, "X", "=@REF(@ROW-1,E)", 0, "-1.00000000"},
      {1, 7, "X", "=@REF(\"M2\",E)", 0, "-1.00100000"},
      {1, 7, "X", "=@REF(\"m2\",E)", 8, "Domain!"},
      {1, 7, "X", "=@REF(6,E)", 8, "Domain!"},
      {1, 7, "X", "=@ROW(m4)", 0, "4.00000000"},
      {1, 7, "X", "=@ROW(none)", 8, "Domain!"},
      {2, 3, "X", "=@ROW*10+@COL", 0, "23.0000000"},
      {1, 7, "X", "=@LASTRC", 0, "0.00000000"},
      {1, 7, "X", "=@LASTRC(\"M2\")", 0, "7.00000000"},
      {1, 7, "X", "=@LASTRC(\"m2\")", 8, "Domain!"},
      {6, 7, "X", "=@LASTRC", 8, "Domain!"},  // a custom row has no molecule
      {6, 7, "X", "=@ENERGY", 8, "Domain!"},
      {6, 7, "X", "=@BOLTZDIST", 4, "Pending"},
      {1, 7, "X", "=@BOLTZDIST(0)", 8, "Domain!"},
      {1, 7, "X", "=@FIT(Fit9)", 0, "0.00000000"},
      {1, 7, "X", "=@FITVAL(Fit9)", 5, "Label?"},
      {1, 7, "X", "=@ENERGY(3)", 8, "Domain!"},
      {1, 7, "X", "=@ENERGY(0)", 8, "Domain!"},
      {1, 7, "X", "=@ENERGY(1)", 0, "-1.00000000"},
      {1, 7, "X", "=@ANGS2AU", 0, "1.88972688"},
      {1, 7, "X", "=@NOSUCH", 2, "Bad formula"},
      {1, 7, "X", "=@NOSUCH+1", 3, "Function?"},
      {1, 7, "X", "=@ATAN(2)", 0, "63.4349494"},
      {1, 7, "X", "=@DIPOLE", 4, "Pending"},
      {1, 7, "X", "=@LOGPC", 4, "Pending"},
      {1, 7, "X", "", 6, " "},
  };
  // Gives @LASTRC("M2") something to read. M2 still has its energy, so the sums are unaffected.
  mol(2)->jobRetCode = 7;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.rule) + " in row " + std::to_string(c.row));
    std::string text = "stale";
    EXPECT_EQ(Eval(c.row, c.col, c.label, c.rule, &text), c.code);
    EXPECT_EQ(text, c.text);
  }
}

// A molecule whose job failed or was stopped has no energy, and none is
// coming: its cell says "Failed!", not "Pending" (the energy column stayed
// "Pending" after a terminated job). Aggregates pass over it as over a row
// still pending.
TEST_F(SheetFormula, EnergyOfAMoleculeWhoseJobFailed) {
  // Return code 0 leaves a missing energy Pending; 7 and 125 both turn it into Failed!.
  const struct {
    int retCode;  // M3's job return code (M3 has no energy)
    int code;
    const char* text;
  } rows[] = {{0, 4, "Pending"}, {125, 11, "Failed!"}, {7, 11, "Failed!"}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.retCode);
    mol(3)->jobRetCode = r.retCode;
    std::string text;
    EXPECT_EQ(Eval(3, 1, "E", "=@ENERGY", &text), r.code);
    EXPECT_EQ(text, r.text);
    // Summed from another row, so the failed molecule is seen only as one of the rows: the total
    // stays that of the other four.
    EXPECT_EQ(Eval(1, 7, "X", "=@SUM(E)", &text), 0);
    EXPECT_EQ(text, "-4.00200000");
  }
}

// Regression: labels that fan out, and nested aggregates, grew without
// bound; a cell now ends within its budget.
TEST_F(SheetFormula, HostileRulesEnd) {
  // L0 to L39 each name the next label twice, so the work doubles with every step down to L40.
  for (int i = 0; i < 40; ++i) {
    const std::string name = "L" + std::to_string(i);
    const std::string next = "L" + std::to_string(i + 1);
    const std::string rule = "=" + next + "+" + next;
    AddListCell(&list->columnCells, name.c_str(), rule.c_str());
  }
  AddListCell(&list->columnCells, "L40", "=1");
  std::string text;
  EXPECT_EQ(Eval(1, 7, "X", "=L30", &text), 0);  // 2^10 evaluations
  EXPECT_EQ(text, "1024.00000");
  // From L0 the chain would take 2^40 evaluations, so it must be cut off with a code.
  EXPECT_EQ(Eval(1, 7, "X", "=L0", &text), 1);
  // Each @SUM runs its argument once per molecule, so 30 levels would mean 5^30 evaluations. The
  // two levels below cost only 5 * 5 and give 25.
  std::string nested = "=";
  for (int i = 0; i < 30; ++i) nested += "@SUM(";
  nested += "1" + std::string(30, ')');
  EXPECT_EQ(Eval(1, 7, "X", nested.c_str(), &text), 1);
  EXPECT_EQ(Eval(1, 7, "X", "=@SUM(@SUM(1))", &text), 0);
  EXPECT_EQ(text, "25.0000000");
}

// The two evaluators side by side where they differ: trailing text,
// labels, constants and the functions that need a sheet.
TEST_F(SheetFormula, BothEvaluatorsSideBySide) {
  // Each rule runs through both evaluators, and the table records where they are meant to differ.
  // The sheet has rounder constants, 627.51 against 627.50956, and knows the list's labels and
  // rows. @ENERGY is M1's -1 in the sheet and 0 on the other side. Both treat 0/0 as unequal to
  // itself.
  struct Pair {
    const char* rule;
    int sheetCode;
    const char* sheetText;
    int mmCode;
    const char* mmText;
  } cases[] = {
      {"=1+2 ", 0, "3.00000000", 1, "Bad formula"},
      {"=E", 0, "-1.00000000", 5, "Label?"},
      {"=@HART2KCAL", 0, "627.510000", 0, "627.509560"},
      {"=@HART2KJ", 0, "2625.50000", 0, "2625.50000"},
      {"=@HART2EV", 0, "27.2120000", 0, "27.2113961"},
      {"=@KCAL2HART", 0, "0.00159360010", 0, "0.00159360122"},
      {"=@EV2KJ", 0, "96.4832370", 0, "96.4853104"},
      {"=@PI", 0, "3.14159265", 0, "3.14159265"},
      {"=@ANGS2AU", 0, "1.88972688", 2, "Bad formula"},
      {"=@ROW", 0, "1.00000000", 8, "Domain!"},
      {"=@COL", 0, "7.00000000", 8, "Domain!"},
      {"=@NUM(E)", 0, "4.00000000", 8, "Domain!"},
      {"=@SUM(E)", 0, "-4.00200000", 4, "Pending"},
      {"=@ENERGY", 0, "-1.00000000", 0, "0.00000000"},
      {"=@DIPOLE", 4, "Pending", 4, "Pending"},
      {"=@WEIGHT", 0, "0.00000000", 0, "0.00000000"},
      {"=@SAREA(x)", 5, "Label?", 8, "Domain!"},
      {"=@REF(1,E)", 0, "-1.00000000", 2, "Bad formula"},
      {"=@LASTRC", 0, "0.00000000", 2, "Bad formula"},
      {"=@BOLTZDIST+1", 4, "Pending", 3, "Function?"},
      {"=@FITVAL(F)", 5, "Label?", 3, "Function?"},
      {"=@SM54A", 2, "Bad formula", 4, "Pending"},
      {"=@DIH360(a,b,c,d)", 3, "Function?", 5, "Label?"},
      {"=1<2", 0, "1.00000000", 0, "1.00000000"},
      {"=0/0==0/0", 0, "0.00000000", 0, "0.00000000"},
  };
  // Left at its defaults, with no labels, coordinates or dictionary, so the mechanics side answers
  // as it does without a job.
  MmFormulaContext mm;
  for (const Pair& c : cases) {
    SCOPED_TRACE(c.rule);
    std::string sheetText, mmText;
    EXPECT_EQ(Eval(1, 7, "X", c.rule, &sheetText), c.sheetCode);
    EXPECT_EQ(sheetText, c.sheetText);
    EXPECT_EQ(formulaEvaluate(&mm, c.rule, &mmText, nullptr), c.mmCode);
    EXPECT_EQ(mmText, c.mmText);
  }
}

TEST_F(SheetFormula, ConstantsAgree) {
  std::string text;
  double value = 0;
  ASSERT_EQ(Eval(1, 1, "X", "=@EV2KJ*@KJ2EV", &text), 0);
  value = std::stod(text);
  // Only the product is checked, so the two constants must be inverses of each other whatever
  // their exact values.
  EXPECT_NEAR(value, 1.0, 1e-7);
}

TEST_F(SheetFormula, StandardDeviation) {
  // M3 is left out, as the aggregate does. Four values remain, and the sum of squares is divided
  // by 3, one less than their number.
  std::vector<double> e = {-1.0, -1.001, -0.999, -1.002};
  const double mean = std::accumulate(e.begin(), e.end(), 0.0) / 4;
  double sq = 0;
  for (double v : e) sq += (v - mean) * (v - mean);
  std::string text;
  // Scaled by 1000, so the tolerance of 1e-6 below is 1e-9 in hartree.
  ASSERT_EQ(Eval(1, 7, "X", "=@STDEV(E)*1000", &text), 0);
  EXPECT_NEAR(std::stod(text), std::sqrt(sq / 3) * 1000, 1e-6);
  // One contributing row is not enough.
  ASSERT_EQ(Eval(1, 7, "X", "=@STDEV(@REF(1,E))", &text), 0);  // five equal values
  EXPECT_EQ(text, "0.00000000");
}

// Regression: a pending last row left the cursor inside the argument and
// failed the whole aggregate.
TEST_F(SheetFormula, AggregateWithPendingLastRow) {
  std::string text;
  // The argument refers back to the row being summed: twice the energies gives 2 * -4.002 =
  // -8.004, and the last term adds nothing.
  EXPECT_EQ(Eval(1, 7, "X", "=@SUM(@REF(@ROW,E)*2+@ENERGY(1)*0)", &text), 0);
  EXPECT_EQ(text, "-8.00400000");
  // Makes the last row pending as well. M1, M2 and M4 are left with -999, -1000 and -998, together
  // -2997, and the +1 after the bracket is read only if parsing resumes behind it.
  freeEnergy(mol(5));
  EXPECT_EQ(Eval(1, 7, "X", "=@SUM(@ENERGY*1000+1)+1", &text), 0);
  EXPECT_EQ(text, "-2996.00000");
  EXPECT_EQ(Eval(1, 7, "X", "=@SUM(@HOMO+1)+1", &text), 0);  // no row completes
  EXPECT_EQ(text, "1.00000000");
}

// The flag is 1 where a rule reads the molecule of its own row directly. It stays 0 for a label,
// even if that label's rule does so, and for functions over other rows.
TEST_F(SheetFormula, OwnRowFlag) {
  struct FlagCase {
    const char* rule;
    int ownRow;
  } cases[] = {{"=@ENERGY", 1}, {"=E", 0}, {"=@ROW", 0}, {"=@COL", 0}, {"=@SUM(E)", 0}, {"=@REF(1,E)", 0},
               {"=@FITVAL(x)", 0}, {"=@WEIGHT+1", 1}};
  for (const auto& c : cases) {
    std::string text;
    // The result is ignored because some of these rules fail; the flag describes the latest
    // evaluation and must be read before the next.
    Eval(1, 7, "X", c.rule, &text);
    EXPECT_EQ(FormulaOwnRowFlag(), c.ownRow) << c.rule;
  }
  // BOLTZDIST reads every molecule's energy.
  for (int i : {3}) SetEnergy(i, -1.0);
  std::string text;
  EXPECT_EQ(Eval(1, 7, "X", "=@BOLTZDIST", &text), 0);
  EXPECT_EQ(FormulaOwnRowFlag(), 0);
}

// A molecule's share is exp((emin - e) / RT) divided by the sum over all five. At 298.15 K, RT is
// about 2.479 kJ/mol, so M2, 0.001 hartree or 2.6255 kJ/mol above M5, has about 0.35 times M5's
// share.
TEST_F(SheetFormula, Boltzmann) {
  SetEnergy(3, -1.0005);
  std::vector<double> e;
  // M3's gap gets the same -1.0005 that was set above, and hartree become kJ/mol; the factor 1000
  // below turns these into J/mol.
  for (int i = 0; i < 5; ++i) e.push_back((std::isnan(kEnergies[i]) ? -1.0005 : kEnergies[i]) * 2625.5);
  const double emin = *std::min_element(e.begin(), e.end());
  for (double t : {298.15, 500.0}) {
    double sum = 0;
    for (double v : e) sum += std::exp(1000.0 / (t * 8.31504041816) * (emin - v));
    double total = 0;
    for (int row = 1; row <= 5; ++row) {
      std::string text;
      // Leaving out the argument must mean 298.15 K, so that temperature is tested without one.
      const std::string rule = t == 298.15 ? "=@BOLTZDIST*1000000" : "=@BOLTZDIST(500)*1000000";
      ASSERT_EQ(Eval(row, 7, "X", rule.c_str(), &text), 0);
      const double expected = std::exp(1000.0 / (t * 8.31504041816) * (emin - e[row - 1])) / sum;
      EXPECT_NEAR(std::stod(text) / 1e6, expected, 1e-9 * std::max(1.0, expected * 1e3));
      total += std::stod(text) / 1e6;
    }
    // Shares of all rows add up to 1, which would expose a wrong divisor.
    EXPECT_NEAR(total, 1.0, 1e-6);
  }
}

TEST_F(SheetFormula, RegressionFittedValues) {
  // y = 2 + 3 x over rows with x = row, M3's y missing (pending).
  const char* columns[][2] = {{"x", "=@ROW"}, {"y", "=@PROP(Y)"}};
  for (const auto& c : columns) AddListCell(&list->columnCells, c[0], c[1]);
  // The values are 5, 8, 14.5 and 17; the extra 0.5 in row 4 keeps the points off a line, so a
  // fitted value differs from the measured one.
  for (int row : {1, 2, 4, 5}) propDeclareValue(&mol(row)->properties, "Y", 1, 1, Values({2.0 + 3.0 * row + (row == 4 ? 0.5 : 0.0)}));
  SpreadsheetRec* sheet = nullptr;
  ASSERT_EQ(addSpreadsheet(&sheet), 0);
  // The evaluator is handed only the list, so the sheet that holds the fit is tied to it before
  // @FITVAL is used.
  sheet->list = list;
  // Named Fit1 but also asked for as fit1 below: case does not matter here.
  sheet->regression = RegObjectNew(list, "Fit1");
  ASSERT_NE(sheet->regression, nullptr);
  ASSERT_NE(RegObjectAddColumn(sheet->regression, &sheet->regression->termChain, "x"), nullptr);
  ASSERT_EQ(sheet->regression->termCount, 1);
  RegObjectAddColumn(sheet->regression, &sheet->regression->dependent, "y");
  // Least squares on x = 1 2 4 5, y = 5 8 14.5 17: intercept 1.975, slope 3.05.
  std::string text;
  // Row 1 gives 1.975 + 3.05 = 5.025 and row 5 gives 1.975 + 15.25 = 17.225.
  ASSERT_EQ(Eval(1, 7, "Fit", "=@FITVAL(fit1)", &text), 0);
  EXPECT_EQ(text, "5.02500000");
  EXPECT_EQ(Eval(3, 7, "Fit", "=@FITVAL(Fit1)", &text), 6);  // takes no part in the fit
  EXPECT_EQ(text, " ");
  EXPECT_EQ(Eval(5, 7, "Fit", "=@FITVAL(Fit1)", &text), 0);
  EXPECT_EQ(text, "17.2250000");
  // Nothing here runs the fit explicitly; after the @FITVAL calls it is up to date.
  EXPECT_EQ(sheet->regression->dirty, 0);
  // Freed while the list it points to still exists, as TearDown disposes of the document.
  freeSpreadsheet(&sheet);
}

// Properties are stored on the molecule and on single atoms, and the rules must read the right
// one. E_LUMO is left out on purpose of the table: @LUMO is Pending, while @LUMO(0) finds 0.12 in
// MO_ENERGY through HOMO_N.
TEST_F(SheetFormula, MoleculeData) {
  _Molecule* m = mol(1);
  propDeclareValue(&m->properties, "E_HOMO", 1, 1, Values({-0.35}));
  propDeclareValue(&m->properties, "HOMO_N", 1, 1, Values({3}));
  propDeclareValue(&m->properties, "MO_ENERGY", 5, 1, Values({-1.0, -0.8, -0.35, 0.12, 0.3}));
  propDeclareValue(&m->properties, "TABLE", 3, 2, Values({1, 2, 3, 4, 5, 6}));
  propDeclareValue(&m->properties, "SOLV_SM54_P", 1, 1, Values({-6.5}));
  // The three parts add up to the 1 + 2 + 4 = 7 of @ENTROPY.
  propDeclareValue(&m->properties, "S_TRAN", 1, 1, Values({1}));
  propDeclareValue(&m->properties, "S_ROT", 1, 1, Values({2}));
  propDeclareValue(&m->properties, "S_VIB", 1, 1, Values({4}));
  // A text where a number is expected, which makes @LOGPC fail with 11 instead of being Pending.
  char** logp = static_cast<char**>(std::calloc(1, sizeof(char*)));
  logp[0] = strdup("n/a");
  propDeclareString(&m->properties, "LOGP_GC", 1, 1, logp);
  _Center* c1 = insertAtom(m, nullptr, 6, kGeometryTetrahedral, 0, 0, 0, 0);
  _Center* o2 = insertAtom(m, nullptr, 8, kGeometryTetrahedral, 0, 1.2, 0, 0);
  _Center* h3 = insertAtom(m, nullptr, 1, kGeometryTerminal, 0, 1.5, 0.9, 0);
  _Center* h4 = insertAtom(m, nullptr, 1, kGeometryTerminal, 0, -0.3, -0.9, 0.5);
  SetCenterLabel(m, c1, "C1");
  SetCenterLabel(m, o2, "O2");
  SetCenterLabel(m, h3, "H3");
  SetCenterLabel(m, h4, "H4");
  _Link* co = insertLink(m, c1, o2, 2);
  // A link's label is no atom's label: @DISTANCE(C1,CO) and @MULLIKEN(CO) both end with 5.
  SetLinkLabel(co, "CO");
  insertLink(m, o2, h3, 1);
  addChargeProperty(o2, -0.4, kChargeMulliken);
  // With an atom label, @PROP reads the atom's own entry, 42, and not row 2 of the molecule's
  // table, which is what the mechanics side does.
  propDeclareValue(&o2->properties, "TABLE", 1, 1, Values({42}));
  // "O" counts the oxygen alone, 10.0; "O:" adds the hydrogen bonded to it, 10.0 + 2.5 = 12.5. The
  // atomic number 8 works like the symbol.
  propDeclareValue(&o2->properties, "ATOMIC_CPK_AREA", 1, 1, Values({10.0}));
  propDeclareValue(&h3->properties, "ATOMIC_CPK_AREA", 1, 1, Values({2.5}));
  // The same coordinates as the atoms above; they must be changed together. The expected angles
  // are turned from radians into degrees.
  const double p1[3] = {0, 0, 0}, p2[3] = {1.2, 0, 0}, p3[3] = {1.5, 0.9, 0}, p4[3] = {-0.3, -0.9, 0.5};
  const double angle = V_Angle3d(p1, p2, p3) * 57.29577951308232;
  const double dihedral = V_Dihedrald(p4, p1, p2, p3) * 57.29577951308232;
  struct DataCase {
    const char* rule;
    int code;
    double value;
  } cases[] = {
      {"=@HOMO", 0, -0.35},
      {"=@HOMO(-1)", 0, -0.8},
      {"=@LUMO(0)", 0, 0.12},
      {"=@LUMO", 4, 0},
      {"=@HOMOBETA(0)", 4, 0},
      {"=@PROP(TABLE)", 0, 1},
      {"=@PROP(TABLE,3,2)", 0, 6},
      {"=@PROP(TABLE,O2)", 0, 42},
      {"=@PROP(TABLE,9)", 5, 0},
      {"=@ENERGYAQ", 0, -6.5 * 0.0015936001},
      {"=@ENTROPY", 0, 7},
      {"=@LOGPC", 11, 0},
      {"=@DISTANCE(C1,O2)", 0, 1.2},
      {"=@DISTANCE(C1,CO)", 5, 0},
      {"=@ANGLE(C1,O2,H3)", 0, angle},
      {"=@DIHEDRAL(H4,C1,O2,H3)", 0, dihedral},
      {"=@LENGTH(C1)", 5, 0},
      {"=@MULLIKEN(O2)", 0, -0.4},
      {"=@MULLIKEN(C1)", 4, 0},
      {"=@MULLIKEN(CO)", 5, 0},
      {"=@CHEMSHIFT(C1)", 4, 0},
      {"=@PAREA(O)", 0, 10.0},
      {"=@PAREA(O:)", 0, 12.5},
      {"=@PAREA(8:)", 0, 12.5},
      {"=@PAREA(O:,N:)", 4, 0},
      {"=@PAREA(Xx)", 19, 0},
      {"=@PAREA(200)", 8, 0},
      {"=@SAREA(none)", 5, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    std::string text;
    EXPECT_EQ(Eval(1, 7, "X", c.rule, &text), c.code);
    if (c.code == 0) {
      // The shown text has nine digits, so the value read back from it is compared with a
      // tolerance relative to its size.
      EXPECT_NEAR(std::stod(text), c.value, 1e-7 * std::max(1.0, std::fabs(c.value)));
    }
  }
}

TEST_F(SheetFormula, CpkAreaIsComputedOnceAndStored) {
  _Molecule* m = mol(2);
  insertAtom(m, nullptr, 6, kGeometryTetrahedral, 0, 0, 0, 0);
  insertAtom(m, nullptr, 8, kGeometryTetrahedral, 0, 1.2, 0, 0);
  std::string first, second;
  ASSERT_EQ(Eval(2, 7, "X", "=@CPKAREA", &first), 0);
  // The first evaluation leaves its result in the molecule's properties under SURF_1. Overwriting
  // it with a value no calculation would give shows that the second evaluation reads the stored
  // number.
  const double* stored = propGetValue(m->properties, "SURF_1", 1, 1);
  ASSERT_NE(stored, nullptr);
  EXPECT_GT(*stored, 0.0);
  *propGetValue(m->properties, "SURF_1", 1, 1) = 99.0;  // read, not computed, from now on
  ASSERT_EQ(Eval(2, 7, "X", "=@CPKAREA", &second), 0);
  EXPECT_EQ(second, "99.0000000");
}

}  // namespace
