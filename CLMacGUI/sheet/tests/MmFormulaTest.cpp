// The mechanics-side evaluator: the language cases, its fixed answers for
// functions that need a sheet, atom labels, geometry and the dictionary.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <atomic>

#include "kx/PropArchive.h"
#include "mechanics/driver/MmFormula.h"
#include "mechanics/driver/tests/MmTestMolecules.h"

namespace {

// A context over blank-padded 8-character labels and bohr coordinates.
struct BohrJob {
  // The context holds bare pointers into the members of this struct, and head points at its own
  // dict. A copy would still point into the original, so a job has to stay where it was built for
  // as long as it is used.
  std::string labels;
  std::vector<double> coords;
  PropDict dict;
  PropDict* head = &dict;
  MmFormulaContext context;

  BohrJob(const std::vector<std::string>& names, const std::vector<double>& xyz) : coords(xyz) {
    for (const std::string& n : names) {
      std::string slot = n;
      // Pads a short name with blanks and cuts a long one, so that atom i's label begins at
      // exactly 8 * i.
      slot.resize(8, ' ');
      labels += slot;
    }
    // The pointers are taken only after the last label is appended, because growing the string may
    // move its storage.
    context.dictionary = &head;
    context.coords = coords.data();
    context.coordsToAngstrom = 0.529177249;
    context.labels = labels.data();
    context.labelWidth = 8;
    context.nAtoms = static_cast<int>(names.size());
  }
  // Releases what add2propCg put into the dictionary; dict itself is a member.
  ~BohrJob() { deletePropDict(&dict); }
  int Eval(const char* rule, std::string* text, double* value = nullptr) {
    return formulaEvaluate(&context, rule, text, value);
  }
};

// Code 0 means a value was computed and text is that number; other codes come with the message a
// cell shows.
struct LanguageCase {
  const char* rule;
  int code;
  const char* text;
};

// The language on a job without data.
TEST(MmFormula, LanguageCases) {
  // The table fixes some unusual rules. Powers group from the left, so 2^3^2 is 8^2 = 64, and a
  // minus sign binds tighter, so -2^2 is 4. Comparisons bind tighter than &, and a zero on its
  // left gives 0 whatever stands on the right, even 1/0. A syntax error is 2 where the rule ends
  // too early and 1 where a wrong character stands. Angles are in degrees, and function names may
  // be in lower case.
  const LanguageCase cases[] = {
      {"=1+2*3", 0, "7.00000000"},
      {"=(1+2)*3", 0, "9.00000000"},
      {"=2^3^2", 0, "64.0000000"},
      {"=-2^2", 0, "4.00000000"},
      {"=2^-1", 0, "0.500000000"},
      {"=1<2&2<3", 0, "1.00000000"},
      {"=1|0", 0, "1.00000000"},
      {"=0&1/0", 0, "0.00000000"},
      {"=1/0", 9, "Huge!"},
      {"=0/0", 10, "Bad Number!"},
      {"=1+", 2, "Bad formula"},
      {"=1 2", 1, "Bad formula"},
      {"=(1", 2, "Bad formula"},
      {"=(1]", 1, "Bad formula"},
      {"=1=2", 1, "Bad formula"},
      {"=1=", 2, "Bad formula"},
      {"=1!=1", 0, "0.00000000"},
      {"=2>=2", 0, "1.00000000"},
      {"=2>2", 0, "0.00000000"},
      {"=1<", 2, "Bad formula"},
      {"=1<=", 2, "Bad formula"},
      {"", 6, " "},
      {"=", 6, " "},
      {"1+2", 1, "Bad formula"},
      {"=--2", 0, "2.00000000"},
      {"=+2", 0, "2.00000000"},
      {"=-", 2, "Bad formula"},
      {"=+", 2, "Bad formula"},
      {"=@", 2, "Bad formula"},
      {"=1+2 ", 1, "Bad formula"},  // no trailing text at all on this side
      {"=E", 5, "Label?"},
      {"=\"a label\"", 5, "Label?"},
      {"=\"open", 2, "Bad formula"},
      {"=@SUM(@ENERGY)", 4, "Pending"},
      {"=@SUM", 4, "Pending"},
      {"=@NUM", 8, "Domain!"},
      {"=@ROW", 8, "Domain!"},
      {"=@COL", 8, "Domain!"},
      {"=@WEIGHT", 0, "0.00000000"},
      {"=@DIPOLE", 4, "Pending"},
      {"=@SAREA(x)", 8, "Domain!"},
      {"=@REF(1,2)", 2, "Bad formula"},
      {"=@FIT(reg)", 0, "0.00000000"},
      {"=@FIT(reg", 2, "Bad formula"},
      {"=@ENERGY", 0, "0.00000000"},
      {"=@LASTRC(1)", 3, "Function?"},
      {"=@LASTRC", 2, "Bad formula"},
      {"=@ANGS2AU", 2, "Bad formula"},
      {"=@BOLTZDIST+1", 3, "Function?"},
      {"=@NOSUCH", 2, "Bad formula"},
      {"=@NOSUCH(1)", 3, "Function?"},
      {"=@HOMO", 4, "Pending"},
      {"=@CPKAREA", 4, "Pending"},
      {"=@SQRT(-1)", 8, "Domain!"},
      {"=@ACOS(2)", 8, "Domain!"},
      {"=@LOG(0)", 8, "Domain!"},
      {"=@EXP(1000)", 9, "Huge!"},
      {"=@ABS(-3)", 0, "3.00000000"},
      {"=@COS(60)", 0, "0.499999975"},
      {"=@atan(1)", 0, "45.0000004"},
      {"=@PI", 0, "3.14159265"},
      {"=@HART2KCAL", 0, "627.509560"},
      {"=@SQRT", 2, "Bad formula"},
      {"=@SQRT 4", 1, "Bad formula"},
  };
  // No atoms and an empty dictionary, so functions that need data show what they answer without
  // it.
  BohrJob job({}, {});
  for (const LanguageCase& c : cases) {
    SCOPED_TRACE(c.rule);
    // Filled beforehand to prove that failures, too, replace the text.
    std::string text = "stale";
    EXPECT_EQ(job.Eval(c.rule, &text), c.code);
    EXPECT_EQ(text, c.text);
  }
}

// Shown numbers are "%#.9g": the formatter must agree with printf digit
// for digit, at the switch between fixed and exponent forms, where rounding
// carries into a new digit, and on random values of every magnitude.
TEST(MmFormula, NumbersFormatLikePrintf) {
  // The reference: the C library's own output for the same value.
  auto printfText = [](double v) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%#.9g", v);
    return std::string(buffer);
  };
  const double table[] = {0.0,           -0.0,          1.0,           -1.0,         0.5,          2.0 / 3.0,
                          123456789.0,   999999999.0,   999999999.4,   1e9,          9.9999999995, 0.0001,
                          0.00009999999995, 0.000099999999949, 1e-5,  -2625.5 * 1.2345, 1e300,       4.9e-324,
                          1.7976931348623157e308,       123.456789012, 0.1 + 0.2,   -1e-300};
  for (double v : table) EXPECT_EQ(formulaFormatNumber(v), printfText(v)) << v;
  // Rounding up into the exponent form keeps all nine digits, as the C
  // format says (this C library's printf drops the zeros there).
  EXPECT_EQ(formulaFormatNumber(999999999.5), "1.00000000e+09");
  // Nine digits of 9.9999999995e-5 round up to 1e-4, where the format is still fixed. The carry
  // adds a digit in front, and the text must keep nine significant digits.
  EXPECT_EQ(formulaFormatNumber(-0.000099999999995), "-0.000100000000");
  // A fixed seed makes the random values the same in each run, so a failure can be repeated.
  uint64_t state = 88172645463325252ull;
  auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  for (int i = 0; i < 200000; ++i) {
    double v = 0;
    // Even rounds use random bits as a double, which covers the whole exponent range; infinities
    // and NaNs are passed over. Odd rounds scale a whole number between -1e9 and 1e9 by a power of
    // two from -60 to 19, which lands far more often near the switch between the two forms.
    if (i % 2 == 0) {
      const uint64_t bits = next();
      std::memcpy(&v, &bits, sizeof v);
      if (!std::isfinite(v)) continue;
    } else {
      v = std::ldexp(double(next() % 2000000001) - 1e9, int(next() % 80) - 60);
    }
    // Stops at the first difference, as a fault could otherwise report up to 200,000 lines.
    ASSERT_EQ(formulaFormatNumber(v), printfText(v)) << v;
  }
  // Only the word is checked for these, not the sign or the rest of the text.
  EXPECT_NE(formulaFormatNumber(std::nan("")).find("nan"), std::string::npos);
  EXPECT_NE(formulaFormatNumber(-HUGE_VAL).find("inf"), std::string::npos);
}

// Coordinates are in bohr and results in Angstrom, so 2 bohr give 2 * 0.529177249 = 1.058354498.
// The last label, C2X, begins with another label and shows that lookups match whole labels.
TEST(MmFormula, AtomLabelsAndGeometry) {
  // C1 and C2 2 bohr apart on x; H3 above C2; H4 so that C1-C2-H3-H4 is -90 degrees.
  BohrJob job({"C1", "C2", "H3", "H4", "C2X"}, {0, 0, 0, 2, 0, 0, 2, 2, 0, 2, 2, -2, 9, 9, 9});
  struct Case {
    const char* rule;
    int code;
    double value;
  } cases[] = {
      {"=@DISTANCE(C1,C2)", 0, 1.058354498},
      {"=@ANGLE(C1,C2,H3)", 0, 90.0},
      {"=@DIHEDRAL(C1,C2,H3,H4)", 0, -90.0},
      {"=@DIH360(C1,C2,H3,H4)", 0, 270.0},
      {"=@DISTANCE(C1,C9)", 5, 0.0},
      {"=@DISTANCE(C1,C2X)", 0, 0.529177249 * std::sqrt(243.0)},
      {"=@DISTANCE(C1,C2", 2, 0.0},
      {"=@DISTANCE(C1;C2)", 1, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    std::string text;
    // On failure only the code is compared, so the table's 0.0 in those rows means nothing.
    double value = -1;
    EXPECT_EQ(job.Eval(c.rule, &text, &value), c.code);
    if (c.code == 0) {
      EXPECT_NEAR(value, c.value, 1e-9);
    }
  }
  std::string text;
  job.Eval("=@DISTANCE(C1,C2)", &text);
  EXPECT_EQ(text, "1.05835450");
  int index = -1;
  // A nonzero result means the label was found, and index is then the atom's position from 0. "C"
  // is merely the start of several labels and nine characters cannot fit a slot of eight, so both
  // give 0.
  EXPECT_EQ(findMmAtomLabel(&job.context, "C2", &index), 3);
  EXPECT_EQ(index, 1);  // not "C2X", which continues with a letter
  EXPECT_EQ(findMmAtomLabel(&job.context, "C", &index), 0);
  EXPECT_EQ(findMmAtomLabel(&job.context, "C2XYZABCD", &index), 0);
}

// Answers come from named entries in the job's dictionary. A missing entry is Pending (4), an
// unknown atom label or an index outside the table is 5, and an entry that holds text instead of a
// number is 11.
TEST(MmFormula, DictionaryFunctions) {
  BohrJob job({"C1", "O2"}, {0, 0, 0, 0, 0, 2});
  const double homo = -0.35, lumo = 0.12, homoN = 3, cpk = 120.5, aq = -6.5;
  // HOMO_N is 3, so @HOMO(0) is the third orbital, -0.35, @HOMO(-1) the one below and @LUMO(0) the
  // fourth, 0.12. @LUMO(5) would be the ninth of five and is Pending.
  const double mo[] = {-1.0, -0.8, -0.35, 0.12, 0.3};
  const double charges[] = {0.25, -0.25};
  // Three rows of two, stored row by row: (3,2) is entry (3 - 1) * 2 + 2 = 6. An atom label stands
  // for the atom's number, so O2 selects row 2, which holds 3 and 4.
  const double table[] = {1, 2, 3, 4, 5, 6};
  add2propCg(&job.dict, "E_HOMO", 1, 1, 1, &homo, nullptr);
  add2propCg(&job.dict, "E_LUMO", 1, 1, 1, &lumo, nullptr);
  add2propCg(&job.dict, "HOMO_N", 1, 1, 1, &homoN, nullptr);
  add2propCg(&job.dict, "MO_ENERGY", 5, 1, 4, mo, nullptr);
  add2propCg(&job.dict, "CPKAREA", 1, 1, 1, &cpk, nullptr);
  add2propCg(&job.dict, "SOLV_SM54_P", 1, 1, 1, &aq, nullptr);
  add2propCg(&job.dict, "MULCHARGES", 2, 1, 2, charges, nullptr);
  add2propCg(&job.dict, "TABLE", 3, 2, 4, table, nullptr);
  add2propCg(&job.dict, "LOGP_GC", 1, 1, 5, nullptr, "n/a");
  struct Case {
    const char* rule;
    int code;
    double value;
  } cases[] = {
      {"=@HOMO", 0, homo},
      {"=@LUMO", 0, lumo},
      {"=@HOMO(0)", 0, -0.35},
      {"=@HOMO(-1)", 0, -0.8},
      {"=@LUMO(0)", 0, 0.12},
      {"=@LUMO(1)", 0, 0.3},
      {"=@LUMO(5)", 4, 0},
      {"=@HOMOBETA", 4, 0},
      {"=@CPKAREA", 0, cpk},
      {"=@CPKVOLUME", 4, 0},
      {"=@ENERGYAQ", 0, aq * 0.0015936012188902426},
      {"=@MULLIKEN(O2)", 0, -0.25},
      {"=@MULLIKEN(N7)", 5, 0},
      {"=@NATURAL(C1)", 4, 0},
      {"=@PROP(TABLE)", 0, 1},
      {"=@PROP(TABLE,3,2)", 0, 6},
      {"=@PROP(TABLE,O2)", 0, 3},
      {"=@PROP(TABLE,O2,2)", 0, 4},
      {"=@PROP(TABLE,9)", 5, 0},
      {"=@PROP(NONE)", 5, 0},
      {"=@LOGPC", 11, 0},
      {"=@LOGPV", 4, 0},
      {"=@ENTROPY", 4, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    std::string text;
    double value = -1;
    EXPECT_EQ(job.Eval(c.rule, &text, &value), c.code);
    if (c.code == 0) {
      EXPECT_DOUBLE_EQ(value, c.value);
    }
  }
}

TEST(MmFormula, JobRecordsThroughTheInterface) {
  // Labels of a job record are NUL-terminated in wide slots; coordinates Angstrom.
  MmMolPtr mol = buildMolecule({{6, 0, 0, 0}, {8, 0, 0, 1.25}}, {});
  char text[64];
  double value = 0;
  // This entry takes the rule without its leading equals sign, BDformulaParse2 below takes it with
  // one. The distance comes out as 1.25 unchanged, since these coordinates need no conversion.
  EXPECT_EQ(getMmProp(mol.get(), "@DISTANCE(C1,O2)", text, 0, &value), 0);
  EXPECT_DOUBLE_EQ(value, 1.25);
  EXPECT_STREQ(text, "1.25000000");
  EXPECT_EQ(BDformulaParse2("=@ENERGY*2", text, 0, &value, nullptr), 0);
  EXPECT_STREQ(text, "0.00000000");
}

TEST(MmFormula, HostileRulesEndWithCodes) {
  BohrJob job({}, {});
  std::string text;
  // Nesting is limited so that a rule cannot exhaust the stack. Fifty brackets pass and 200 are
  // refused, so the limit lies somewhere between; nested function calls and very long numbers are
  // refused with the same code.
  const std::string deep = "=" + std::string(5000, '(') + "1" + std::string(5000, ')');
  EXPECT_EQ(job.Eval(deep.c_str(), &text), 1);
  const std::string nested = "=" + std::string(200, '(') + "1" + std::string(200, ')');
  EXPECT_EQ(job.Eval(nested.c_str(), &text), 1);
  const std::string ok = "=" + std::string(50, '(') + "1" + std::string(50, ')');
  EXPECT_EQ(job.Eval(ok.c_str(), &text), 0);
  std::string functions = "=";
  for (int i = 0; i < 300; ++i) functions += "@ABS(";
  functions += "1" + std::string(300, ')');
  EXPECT_EQ(job.Eval(functions.c_str(), &text), 1);
  const std::string longRule = "=" + std::string(2000, '1');
  EXPECT_EQ(job.Eval(longRule.c_str(), &text), 1);
}

// The shared context of calls without a job is per thread.
TEST(MmFormula, SharedContextPerThread) {
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 4; ++t) {
    // Each thread evaluates its own sums t + i, so text or state leaking from another thread shows
    // up as a wrong value. Small whole numbers are exact, which allows comparing with !=.
    threads.emplace_back([&failures, t] {
      for (int i = 0; i < 200; ++i) {
        char text[64];
        double value = 0;
        const std::string rule = "=" + std::to_string(t) + "+" + std::to_string(i);
        if (BDformulaParse2(rule.c_str(), text, 0, &value, nullptr) != 0 || value != t + i) ++failures;
      }
    });
  }
  // All threads must have ended before the count is final; failures are gathered in an atomic
  // because they come from several threads.
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
