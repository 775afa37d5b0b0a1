// A small valid archive (LiH, a 6-function basis) as text, for tests that
// damage one thing at a time, and helpers to read archives from memory.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "graphics/ArchiveReader.h"
#include "graphics/EngineState.h"

namespace archive_text {

// Header: N F S P charge multiplicity J ErrFlag, method and basis words.
inline std::string header(int n, int f, int s, int p, int charge, int mult, int j, int err,
                          const char* words = "RHF 3-21G") {
  char line[128];
  std::snprintf(line, sizeof line, "%4d%4d%4d%4d%4d%4d%4d%4d%s", n, f, s, p, charge, mult, j, err,
                words);
  return line;
}

// Li at the origin, H at z = 3 bohr; shells: Li s (2 primitives), Li
// combined s+p (1), H s (1): 6 functions, 6 orbitals, 2 doubly occupied.
inline std::string lih(const std::string& head = header(2, 6, 3, 4, 0, 1, 6, 0)) {
  std::string t = "LiH test archive\nsecond line\n" + head + "\nGEOMETRY\n";
  t += "  3 0.0 0.0 0.0\n  1 0.0 0.0 3.0\n";
  t += "BASIS\n   0   2   1   1   0\n   1   1   3   1   0\n   0   1   4   2   0\n";
  t += "16.1195750\n0.1543290D+01 0.0 0.0 0.0\n2.9362007\n0.5353281D+00 0.0 0.0 0.0\n";
  t += "0.6362897\n0.4 0.3 0.0 0.0\n";
  t += "1.24\n0.4 0.0 0.0 0.0\n";
  t += "ENERGY\n-7.86 0.0\nORBITALS\n";
  t += "-2.4 -0.3 0.05 0.1\n0.2 0.6\n";  // J = 6: a line of four and one of two
  for (int m = 0; m < 6; ++m) {
    char row[160];
    std::snprintf(row, sizeof row, "%g %g %g %g\n%g %g\n", 0.9 - 0.1 * m, 0.1 * m, 0.0,
                  0.05 * (m + 1), 0.01 * m, 0.2 + 0.1 * m);
    t += row;
  }
  return t;
}

inline std::string input(const std::string& keywords = "RHF 3-21G") {
  return keywords + "\nLiH\n0 1\n";
}

// Reads archive and input texts from memory.
inline int read(const std::string& archive, const std::string& inputText,
                std::unique_ptr<ArchiveMolecule>* molecule) {
  g_dftFlag = 0;
  g_dftBasisName[0] = '\0';
  g_graphicsPrintLevel = 1;
  std::FILE* a = fmemopen(const_cast<char*>(archive.data()), archive.size(), "r");
  std::FILE* i = inputText.empty()
                     ? nullptr
                     : fmemopen(const_cast<char*>(inputText.data()), inputText.size(), "r");
  const int status = read_archive_streams("", a, i, "input", molecule);
  std::fclose(a);
  if (i) std::fclose(i);
  return status;
}

// Replaces the first occurrence of what in text.
inline std::string replace(std::string text, const std::string& what, const std::string& with) {
  const size_t at = text.find(what);
  if (at != std::string::npos) text.replace(at, what.size(), with);
  return text;
}

}  // namespace archive_text
