// Degrees of freedom and equivalent-atom classes under a point group.
#include "kx/MMNumDof.h"

#include "kx/KXOutput.h"

#include <cstring>

namespace {

bool codeIs(const char* code, const char* name) { return std::strncmp(code, name, 3) == 0; }

// Contribution of one class with site order h; -1 for a code the table
// does not count.
int classContribution(const char* code, int h, int order) {
  if (h == 1) {
    static const char* const kCounted[] = {"CN ", "DN ", "S2N", "CS ", "TD ", "DND", "CNV", "CNH",
                                           "DNH", "OH ", "TH ", "DIH", "CI ", "O  ", "T  ", "IH "};
    for (const char* c : kCounted)
      if (codeIs(code, c)) return 3;
    return -1;
  }
  if (codeIs(code, "CN ") || codeIs(code, "DN ") || codeIs(code, "S2N")) return h == order ? 1 : 0;
  if (codeIs(code, "CS ")) return h == 2 ? 2 : 0;
  if (codeIs(code, "TD ")) return h == 2 ? 2 : h == 24 ? 0 : 1;
  if (codeIs(code, "DND") || codeIs(code, "CNV") || codeIs(code, "CNH") || codeIs(code, "DNH"))
    return h == 2 ? 2 : h == 4 * order ? 0 : 1;
  if (codeIs(code, "OH ") || codeIs(code, "TH ")) return h == 2 ? 2 : h >= 48 ? 0 : 1;
  // I_h sites: a mirror (2), C2v, C3v or C5v (1), the centre (0).
  if (codeIs(code, "IH ")) return h == 2 ? 2 : h >= 120 ? 0 : 1;
  if (codeIs(code, "DIH") || codeIs(code, "CI ") || codeIs(code, "O  ") || codeIs(code, "T  ")) return 0;
  return -1;
}

// Rigid-body motions that keep the group's symmetry.
int rigidMotions(const char* code) {
  if (codeIs(code, "CI ") || codeIs(code, "CS ")) return 3;
  if (codeIs(code, "CN ")) return 2;
  if (codeIs(code, "CNV") || codeIs(code, "CNH") || codeIs(code, "S2N")) return 1;
  return 0;
}

}  // namespace

void mmnumdof_(const int* n, const int* m, const char* code, const int* order, int* ndof, int* nclass,
               int* repr, const int* ieq, int* work, int* ierr, int /*codeLength*/) {
  *ierr = 0;
  const int atoms = *n;
  if (*m == 1 || codeIs(code, "CIV")) {
    for (int a = 0; a < atoms; ++a) repr[a] = a + 1;
    *nclass = atoms;
    *ndof = codeIs(code, "CIV") ? atoms - 1 : atoms == 1 ? 0 : 3 * atoms - 6;
    return;
  }
  // Orbit matrix: row i counts, per column, the operations carrying i there.
  auto cell = [&](int row, int col) -> int& { return work[size_t(row) * size_t(atoms) + size_t(col)]; };
  std::memset(work, 0, sizeof(int) * size_t(atoms) * size_t(atoms));
  for (int i = 0; i < atoms; ++i)
    for (int k = 0; k < *m; ++k) {
      int image = ieq[size_t(kSymMapStride) * size_t(i) + size_t(k)];
      if (image >= 1 && image <= atoms) ++cell(i, image - 1);
    }
  // Merge rows that share an atom; the rows left are the classes.
  int rows = atoms;
  for (int r = 0; r < rows; ++r) {
    for (int s = r + 1; s < rows;) {
      bool shares = false;
      for (int c = 0; c < atoms && !shares; ++c) shares = cell(r, c) != 0 && cell(s, c) != 0;
      if (!shares) {
        ++s;
        continue;
      }
      for (int t = s; t + 1 < rows; ++t)
        std::memcpy(&cell(t, 0), &cell(t + 1, 0), sizeof(int) * size_t(atoms));
      --rows;
    }
  }
  *nclass = rows;
  int sum = 0;
  for (int r = 0; r < rows; ++r) {
    int first = -1;
    for (int c = 0; c < atoms && first < 0; ++c)
      if (cell(r, c) > 0) first = c;
    if (first < 0) {
      println_("***ERROR***  Inexplicable error in NumDOF", 0);
      *ierr = 15;
      return;
    }
    repr[r] = first + 1;
    int contribution = classContribution(code, cell(r, first), *order);
    if (contribution < 0) {
      char text[64];
      std::snprintf(text, sizeof text, "This Point Group symmetry not yet coded %.3s", code);
      println_(text, 0);
      *ierr = 15;
      return;
    }
    sum += contribution;
  }
  *ndof = codeIs(code, "DIH") ? atoms / 2 : sum - rigidMotions(code);
}
