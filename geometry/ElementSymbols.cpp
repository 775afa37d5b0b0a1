// Element symbols by atomic number.
#include "geometry/ElementSymbols.h"

#include <cctype>
#include <cstring>

namespace {

// Symbols of 1..114; 112 has none, 113 and 114 carry the program's own
// placeholder symbols.
const char* const kSymbols[115] = {
    "Du", "H",  "He", "Li", "Be", "B",  "C",  "N",  "O",  "F",  "Ne", "Na",  "Mg", "Al", "Si", "P",  "S",
    "Cl", "Ar", "K",  "Ca", "Sc", "Ti", "V",  "Cr", "Mn", "Fe", "Co", "Ni",  "Cu", "Zn", "Ga", "Ge", "As",
    "Se", "Br", "Kr", "Rb", "Sr", "Y",  "Zr", "Nb", "Mo", "Tc", "Ru", "Rh",  "Pd", "Ag", "Cd", "In", "Sn",
    "Sb", "Te", "I",  "Xe", "Cs", "Ba", "La", "Ce", "Pr", "Nd", "Pm", "Sm",  "Eu", "Gd", "Tb", "Dy", "Ho",
    "Er", "Tm", "Yb", "Lu", "Hf", "Ta", "W",  "Re", "Os", "Ir", "Pt", "Au",  "Hg", "Tl", "Pb", "Bi", "Po",
    "At", "Rn", "Fr", "Ra", "Ac", "Th", "Pa", "U",  "Np", "Pu", "Am", "Cm",  "Bk", "Cf", "Es", "Fm", "Md",
    "No", "Lr", "Rf", "Db", "Sg", "Bh", "Hs", "Mt", "Ds", "Rg", "",   "ABC", "J"};

// Symbols of the table that atomName2Num reads back (1..103).
constexpr int kNamedElements = 104;

}  // namespace

int atomName2Num(const char* symbol) {
  // Null, an empty string and a leading digit or blank all give 0. The casts keep high-bit
  // characters inside the range isalpha accepts.
  if (!symbol || !std::isalpha(static_cast<unsigned char>(symbol[0]))) return 0;
  if (symbol[1] && symbol[2]) return 0;
  // Normalises case to the table's spelling, so "cL" and "CL" both find "Cl" and give 17. For one
  // letter the second element is zero and ends the string there.
  const char wanted[3] = {static_cast<char>(std::toupper(static_cast<unsigned char>(symbol[0]))),
                          static_cast<char>(std::tolower(static_cast<unsigned char>(symbol[1]))), 0};
  if (wanted[1] && !std::isalpha(static_cast<unsigned char>(wanted[1]))) return 0;
  // Starting at 1 keeps "Du" from matching, so it gives 0 like an unknown symbol.
  for (int z = 1; z < kNamedElements; ++z) {
    if (std::strcmp(kSymbols[z], wanted) == 0) return z;
  }
  if (std::strcmp(wanted, "Rf") == 0) return 104;
  if (std::strcmp(wanted, "Ha") == 0) return 105;
  return 0;
}

const char* getAtomLabel(int atomicNumber, char* buffer) {
  if (atomicNumber < 0 || atomicNumber > 114) return nullptr;
  // 112 yields an empty string, not null. Without a buffer the result points into the static table
  // and must not be written or freed.
  const char* symbol = kSymbols[atomicNumber];
  if (buffer) {
    std::strcpy(buffer, symbol);
    return buffer;
  }
  return symbol;
}

// Each bound is the last atomic number of its row, so 17 passes the first two tests and returns 2;
// zero and negative numbers land in row 0.
int periodicRow(int z) {
  if (z <= 2) return 0;
  if (z <= 10) return 1;
  if (z <= 18) return 2;
  if (z <= 36) return 3;
  if (z <= 54) return 4;
  if (z <= 86) return 5;
  return 6;
}
