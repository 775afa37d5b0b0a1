// Words of a keywords line: finding and cutting an option, and the
// property and graphics vocabularies that the job set-up keeps apart from
// the words handed to the engines. Pure functions of their text arguments.
// Every predicate skips leading white space; a null or empty word gives 0
// and empty outputs.
#pragma once

#include <string>
#include <vector>

// Room the outputs of the predicates need, terminator included.
constexpr int kTheoryNameSize = 24;    // "Thermochemical Recipes"
constexpr int kMethodPrefixSize = 3;   // "RO"
constexpr int kMethodSuffixSize = 129;
constexpr int kTaskNameSize = 32;      // "Transition State Geometry"
constexpr int kPrestepValueSize = 48;

// Method class of a word: 1 mechanics, 2 semi-empirical, 3 Hartree-Fock,
// 4 density functional, 5 Moller Plesset, 6 and 7 advanced correlated, 8
// thermochemical recipes, 51 configuration interaction or perturbative
// DFT; 0 none. A one-character prefix and ':' are skipped. A word not
// found whole is tried once more without a spin prefix ("RO", "R", "U")
// and without a "(...)" or ";..." suffix, which then go to prefixOut and
// suffixOut. theoryOut gets the theory class name. Outputs may be null.
int IsMethod3(const char* word, char* theoryOut, char* prefixOut, char* suffixOut);
int IsMethod(const char* word, char* theoryOut);
int IsWordMethod(const char* word);
// Every method word of the table IsMethod reads, in table order (the
// mechanics engine's own force-field words, which it also takes, aside).
std::vector<std::string> MethodTableWords();
// 1 for MP2 with sw 0.
int IsMethodLocalizable(int sw, const char* word);
// 0 when the method has a density, 2 when not; for the correlated words
// with a relaxed density 1 when sw is 0 and 0 when it is set.
int IsDensityBad(int sw, const char* word);
int IsNMRAvailable(const char* word);
int IsUVAvailable(const char* word);
// Basis kind: 1 all-electron, 2-5 kinds of effective core potentials, 0 none.
// Besides the words of the vocabulary, every basis set of psi4's library
// here is one (IsPsi4Basis).
int IsBasis(const char* word);
// The name of the file of psi4's basis library that holds a basis word,
// without ".gbs", by psi4's rule: lower case, '*' as s, '+' as p, '(', ')'
// and ',' as '_' ("6-31+G*" -> "6-31pgs", "DEF2-SV(P)" -> "def2-sv_p_").
// The word ends at white space; out holds kMethodSuffixSize bytes.
void Psi4BasisStem(const char* word, char* out);
// 1 when psi4's library here holds the basis as an orbital basis set (not
// a fitting set); from the list tools/jobs/make_basis_functions.py makes.
int IsPsi4Basis(const char* word);
// A level written as one word, "METHOD/BASIS" (HF/6-31G*, B3LYP/3-21G):
// the position of its '/' when the text before it is a method word and the
// text after it a basis word; 0 otherwise. The word ends at white space.
int LevelSlashAt(const char* word);
// Task code 1-9 and the task name; 0 and an empty name for other words.
int IsTask(const char* word, char* taskOut);
int IsWordTask(const char* word);
// 1 for OPT and TSOPT.
int IsOpt(const char* word);
// 1 PREOPT=, 2 FINDBEST=, 3 FINDTS= followed by a value, which goes to
// valueOut (FINDBEST=MMFF as "MMFF Conformer", MMFFAQ as "MMFFaq
// Conformer"); 0 otherwise.
int IsPrestep(const char* word, char* valueOut);
int IsWordPrestep(const char* word);

// 1 when keyword stands in line as a whole word: at the start of the line
// or after a blank, and followed by the end, a blank or '='. With remove
// set, every such occurrence is cut out of line in place together with the
// '=' and value joined to it and one following blank; the result is then 1
// when anything was cut. 0 when either argument is null.
int FindOptionKeyword(char* line, const char* keyword, int remove);
int FindOptionKeyword(const char* line, const char* keyword);

// 1 when the word (leading white space skipped; it ends at white space, '='
// or after 31 characters) is a property keyword: "PROP:..." in any case, or
// a row of the property-keyword table. Else 0, also for null.
int IsProp(const char* word);
// Row index (0..77, 77 being the empty end row) of the property-keyword
// table; null otherwise.
const char* ListProp(int index);
// 1 when the word is a graphics keyword: "GRAPH:..." in any case, GRAPH
// and any character then ':' , or a row of the graphics-keyword table
// compared ignoring case. Else 0, also for null.
int IsWordGraph(const char* word);
