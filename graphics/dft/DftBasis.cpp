// Set-up of the frozen-core basis: the elements of the molecule, their
// radial functions read from the basis file and screened for the archive's
// basis class, the free-atom density and potential, and the two index lists
// (iso: archive basis order; jso: potential expansion order).
//
// Basis file BASIS.99au, little-endian, a sequence of element records, each
// followed by a 24-byte trailer:
//
//   SIZE        MEANING
//   16          name (label of the element's basis)
//   8           Z (double)
//   8           Eatom, free-atom total energy (double)
//   8           diadl, 1/h of the logarithmic grid (double)
//   8           reserved (double)
//   4           n, grid points (int32, 2..300)
//   8n          r[0..n-1], bohr, increasing
//   blocks      one or more:
//     4           m, functions in the block (int32)
//     8n          potential array: block 1 r V(r) of the free atom (with the
//                 local exchange-correlation potential), later blocks unused
//     m times     nq (int32), l (int32), occ (double), e (double), u (8n)
//     4           continuation: non-zero when another block follows
//   24          trailer: Z, offset of the record's first byte, offset just
//               after this trailer (three doubles)
//
// The first block holds the occupied (minimal-basis) functions, later blocks
// the unoccupied ones. Records are found by walking the trailers from the
// end of the file, so a later copy of an element wins.
#include "graphics/dft/DftBasis.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "graphics/ArchiveMolecule.h"
#include "graphics/EngineState.h"
#include "graphics/dft/DftRuntime.h"
#include "graphics/dft/RadialNumerics.h"

// The set-up steps hand results to one another through this object instead of return values, so
// each relies on what the earlier ones left here. A second set-up has to begin with
// dft_reset_setup, because screen_basis adds onto rho without clearing it.
DftSetup g_dft;

// Row i holds Z = i and setfrz indexes the table directly by atomic number, so the rows must stay
// in this order without gaps. The digits follow the order of the functions in the basis file.
// Hydrogen's 11848 selects 2 functions for DN and DN*, 3 for DN** and all 5 for DNP+.
const FrozenCoreRow frozenCoreTable[kFrozenCoreRows] = {
    {0, 0, "", "100"},
    {1, 5, "11848", "100"},
    {2, 5, "11848", "200"},
    {3, 10, "1111288888", "200"},
    {4, 10, "1111288888", "200"},
    {5, 11, "11111288888", "210"},
    {6, 10, "1111188828", "210"},
    {7, 10, "1111188828", "210"},
    {8, 10, "1111188828", "210"},
    {9, 10, "1111188828", "210"},
    {10, 10, "1111188828", "210"},
    {11, 10, "1111111182", "310"},
    {12, 8, "11111182", "310"},
    {13, 9, "111111182", "320"},
    {14, 9, "111111182", "320"},
    {15, 9, "111111182", "320"},
    {16, 9, "111111182", "320"},
    {17, 9, "111111182", "320"},
    {18, 9, "111111182", "320"},
    {19, 10, "1111111112", "420"},
    {20, 9, "111111112", "420"},
    {21, 10, "1111111112", "421"},
    {22, 10, "1111111112", "421"},
    {23, 10, "1111111112", "421"},
    {24, 10, "1111111112", "421"},
    {25, 10, "1111111112", "421"},
    {26, 10, "1111111112", "421"},
    {27, 10, "1111111112", "421"},
    {28, 10, "1111111112", "421"},
    {29, 10, "1111111112", "421"},
    {30, 10, "1111111112", "421"},
    {31, 12, "111111111112", "431"},
    {32, 12, "111111111112", "431"},
    {33, 12, "111111111112", "431"},
    {34, 12, "111111111112", "431"},
    {35, 12, "111111111112", "431"},
    {36, 12, "111111111112", "431"},
    {37, 13, "1111111111121", "531"},
    {38, 12, "111111111121", "531"},
    {39, 13, "1111111111111", "532"},
    {40, 13, "1111111111111", "532"},
    {41, 13, "1111111111111", "532"},
    {42, 13, "1111111111111", "532"},
    {43, 13, "1111111111111", "532"},
    {44, 13, "1111111111111", "532"},
    {45, 13, "1111111111111", "532"},
    {46, 13, "1111111111112", "532"},
    {47, 14, "11111111111112", "532"},
    {48, 13, "1111111111112", "532"},
    {49, 15, "111111111111112", "532"},
    {50, 15, "111111111111112", "532"},
    {51, 14, "11111111111112", "532"},
    {52, 14, "11111111111112", "532"},
    {53, 14, "11111111111112", "532"},
    {54, 14, "11111111111112", "532"},
};

namespace {

constexpr double kFourPi = 12.566370614359172;
// Absolute and close to exact equality: doubles between 32 and 64 lie about 7.1e-15 apart, so
// there a value may be off by one step at most. The same tolerance decides whether the occupations
// add up to Z.
constexpr double kZTolerance = 1e-14;
constexpr int kTrailerBytes = 24;

[[noreturn]] void fatalf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void fatalf(const char* format, ...) {
  char message[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);
  dft_fatal(message);
}

// Class 2 gives mask 1, class 3 gives 3, class 4 gives 7 and class 5 gives 15. The masks nest, so
// a digit that matches for one class also matches for the larger ones.
int class_mask(int basisClass) { return (1 << (basisClass - 1)) - 1; }

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // A character that is no hex digit counts as 0, which matches no mask and so leaves its function
  // out.
  return 0;
}

// Plain reads inside one element record; every byte counts down the record.
struct RecordReader {
  std::FILE* file;
  // Starts at the full record size, trailer included, so kTrailerBytes should remain once the last
  // block has been read.
  long countdown;

  void read(void* buffer, size_t size, size_t count) {
    dft_read(buffer, size, count, file, "in reading basis file");
    countdown -= static_cast<long>(size * count);
  }
  int32_t int32() {
    int32_t value = 0;
    read(&value, 4, 1);
    swap_int32(&value, 1);
    return value;
  }
  double real() {
    double value = 0;
    read(&value, 8, 1);
    swap_double(&value, 1);
    return value;
  }
  void reals(double* values, int n) {
    read(values, 8, static_cast<size_t>(n));
    swap_double(values, n);
  }
};

// Offsets of each element's record, found by the trailer walk.
struct RecordSpan {
  // -1 marks an element without a record; find_records returns only once all Nbas spans are
  // filled.
  long begin = -1;
  long size = 0;
};

// Reads the last trailer, then steps backwards: the trailer of the preceding record occupies the
// 24 bytes before the current record's first byte. A record that begins at 5000 sends the walk to
// offset 4976. It stops as soon as each element has a span, and ends the run if the front of the
// file comes first.
void find_records(std::FILE* file, RecordSpan* spans) {
  if (std::fseek(file, 0, SEEK_END) != 0) dft_fatal("in seeking end");
  const long fileSize = std::ftell(file);
  if (fileSize < kTrailerBytes || std::fseek(file, fileSize - kTrailerBytes, SEEK_SET) != 0)
    dft_fatal("in seeking end");
  double trailer[3];
  dft_read(trailer, 8, 3, file, "read 1 in read_basis");
  swap_double(trailer, 3);

  long trailerAt = fileSize - kTrailerBytes;
  // Upper bound on the records a file of this size can hold, since each one carries a trailer.
  const long maxSteps = fileSize / kTrailerBytes;
  int matched = 0;
  bool taken[NMBAS] = {};
  for (long step = 0;; ++step) {
    const double begin = trailer[1], end = trailer[2];
    for (int e = 0; e < g_dft.Nbas; ++e) {
      if (taken[e] || !(std::fabs(g_dft.basis[e].Z - trailer[0]) < kZTolerance)) continue;
      // Written as a negated conjunction so that a NaN offset is refused as well, before the
      // conversions to long below.
      if (!(begin >= 0 && end > begin && end <= static_cast<double>(fileSize))) {
        std::printf(" ibas=%d < Nbas=%d\n", matched, g_dft.Nbas);
        dft_fatal("check basis sets");
      }
      taken[e] = true;
      spans[e].begin = static_cast<long>(begin);
      spans[e].size = static_cast<long>(end) - spans[e].begin;
      ++matched;
      break;
    }
    if (matched == g_dft.Nbas) return;
    // The next trailer ends where this record begins; it must lie before
    // the current one, or the walk could go round for ever.
    if (!(begin >= kTrailerBytes && begin < static_cast<double>(trailerAt)) || step + 1 >= maxSteps) {
      std::printf(" ibas=%d < Nbas=%d\n", matched, g_dft.Nbas);
      dft_fatal("check basis sets");
    }
    trailerAt = static_cast<long>(begin) - kTrailerBytes;
    if (std::fseek(file, trailerAt, SEEK_SET) != 0) dft_fatal("in seeking offset");
    dft_read(trailer, 8, 3, file, "read 2 in read_basis");
    swap_double(trailer, 3);
  }
}

// Fills basis[e] from one record. setfrz must already have set Z, ndim and the function states,
// because they are compared with the file here and adjusted to it.
void read_element(std::FILE* file, int e, const RecordSpan& span) {
  DftAtomBasis& b = g_dft.basis[e];
  if (std::fseek(file, span.begin, SEEK_SET) != 0) dft_fatal("in seeking begin byte");
  RecordReader in{file, span.size};

  char name[16];
  in.read(name, 1, sizeof name);
  std::memcpy(b.name, name, sizeof name);
  b.name[16] = '\0';
  const double fileZ = in.real();
  // A different Z in the record head is reported and the run goes on; the element was matched by
  // the Z of the trailer.
  if (std::fabs(fileZ - b.Z) > kZTolerance)
    std::printf("bas%2d: ifile=%d but Z=%5.1f!\n", e, static_cast<int>(b.Z), fileZ);
  b.Eatom = in.real();
  b.diadl = in.real();
  b.reserved = in.real();
  const int n = in.int32();
  // Both limits are tested before the arrays are read. grid has room for n radii and n - 1 inverse
  // spacings, which is 599 values at n = 300.
  if (n >= kDftMaxGrid + 1) dft_fatal("n300 in read_basis() > 300");
  if (n < 2) dft_fatal("n<2 in read_basis()");
  b.n = n;
  in.reals(b.grid, n);
  for (int k = 0; k + 1 < n; ++k) {
    // A positive, strictly increasing grid rules out a zero divisor here and in screen_basis, and
    // the interval search of locate_radial relies on the order.
    if (!(b.grid[k] > 0 && b.grid[k + 1] > b.grid[k])) dft_fatal("grid not increasing in read_basis()");
    b.grid[n + k] = 1.0 / (b.grid[k + 1] - b.grid[k]);
  }

  double unused[kDftMaxGrid];
  double occSum = 0;
  int read = 0;
  for (bool first = true;; first = false) {
    const int m = in.int32();
    if (m < 0) dft_fatal("in reading basis file");
    // Tested before the functions are read: ndim starts from the table count, which is at most 15,
    // the size of the functions array.
    if (read + m > b.ndim) fatalf(" %d orbitals to be read for %s but B[%d].ndim=%d!\n", m, b.name, e, b.ndim);
    in.reals(first ? b.rV : unused, n);
    for (int i = 0; i < m; ++i) {
      DftRadialFunction& f = b.functions[read + i];
      f.nq = in.int32();
      f.l = in.int32();
      f.occ = in.real();
      f.e = in.real();
      in.reals(f.u, n);
      if (f.l < 0 || f.l > kDftMaxBasisL) dft_fatal("l>2 in read_basis()");
      if (first) {
        if (!(f.occ > 0)) dft_fatal("occ for minimal basis function");
        occSum += f.occ;
        // An occupied function enters the basis whatever its digit in the table says, since setfrz
        // does not assign kDftFrozen.
        if (f.state != kDftFrozen) f.state = kDftInBasis;
      } else if (std::fabs(occSum - b.Z) < kZTolerance) {
        // Reached when the first block's occupations add up to Z, a neutral atom. screen_basis
        // goes by this zero occupation when it picks the functions to orthogonalise and when it
        // leaves them out of the density.
        f.occ = 0;
        if (f.state == kDftFrozen) f.state = kDftEliminated;
      } else {
        std::printf(" sum of occ's = %d but B[%d].Z=%5.1f\n", static_cast<int>(occSum), e, b.Z);
      }
    }
    read += m;
    if (in.int32() == 0) break;
  }
  // A mismatch is reported without ending the run. The number printed is positive for bytes left
  // unread and negative for bytes read past the expected end.
  if (in.countdown != kTrailerBytes)
    std::printf(" bas%2d, %s Z=%5.1f, countdown=%8ld\n", e, b.name, b.Z, in.countdown - kTrailerBytes);
  if (read < b.ndim) {
    char message[128];
    std::snprintf(message, sizeof message, " less than B[%d].ndim= %d orbitals read in!\n", e, b.ndim);
    dft_warning(message);
    // Later loops run up to ndim, so lowering it keeps them off the entries that were not read.
    b.ndim = read;
  }
}

// Slot of (l, m) within its shell: p x, y, z; d 0, 2, -2, 1, -1.
int shell_position(int l, int m) {
  if (l == 1) return m == 1 ? 0 : m == -1 ? 1 : 2;
  if (l == 2) {
    switch (m) {
      case 0: return 0;
      case 2: return 1;
      case -2: return 2;
      case 1: return 3;
      default: return 4;
    }
  }
  return 0;
}

// M order of each L of the potential expansion.
const int kLoadOrder[5][9] = {
    {0},
    {1, -1, 0},
    {0, 1, -1, 2, -2},
    {0, 1, -1, 2, -2, 3, -3},
    {0, -1, 1, -2, 2, -3, 3, -4, 4},
};

}  // namespace

int dft_basis_class(const char* text) {
  if (!text) return -1;
  if (std::strcmp(text, "DN") == 0) return 2;
  if (std::strcmp(text, "DN*") == 0) return 3;
  if (std::strcmp(text, "DN**") == 0) return 4;
  if (std::strcmp(text, "DNP+") == 0) return 5;
  return -1;
}

std::string dft_basis_path() {
  const char* root = std::getenv(kDftBasisEnv);
  if (!root) {
    std::fprintf(stderr, "cannot find env variable %s\n", kDftBasisEnv);
    return std::string();
  }
  return std::string(root) + "/ov_dft_basis/frz/BASIS" + ".99au";
}

void serdft(const ArchiveMolecule* molecule, int* flag) {
  if (*flag == 2) return;
  const int atoms = molecule->atomCount;
  g_dft.atomCount = g_dft.Mcntr = g_dft.Nslice = atoms;
  if (atoms > NMATOM) dft_fatal("Natoms>NMATOM in serdft");
  if (atoms < 1 || static_cast<int>(molecule->atomicNumber.size()) < atoms) dft_fatal("Natoms<1 in serdft");
  for (int a = 0; a < atoms; ++a) g_dft.Z[a] = molecule->atomicNumber[a];
  // The order matters: setsym needs the element indices and final function states from setfrz, and
  // setlod needs lmax, which screen_basis computes inside setfrz.
  setfrz();
  setsym();
  char message[96];
  std::snprintf(message, sizeof message, "setdft: Norbs=%d while nbasis=%d", g_dft.Norbs, molecule->basisCount);
  // Coefficients and density matrix are indexed by basis function, so with a different count they
  // would be paired with the wrong functions.
  if (g_dft.Norbs != molecule->basisCount) dft_fatal(message);
  setlod();
  *flag = 2;
}

void setfrz() {
  bool present[kDftMaxZ + 1] = {};
  for (int a = 0; a < g_dft.atomCount; ++a) {
    if (g_dft.Z[a] < 0 || g_dft.Z[a] > kDftMaxZ) dft_fatal("Z>54 in setfrz");
    present[g_dft.Z[a]] = true;
  }
  int count = 0;
  // Going through Z in rising order gives one sorted record per distinct element. Water with atoms
  // 8, 1, 1 gives basis[0].Z = 1, basis[1].Z = 8 and elemIndex 1, 0, 0.
  for (int z = 0; z <= kDftMaxZ; ++z) {
    if (!present[z]) continue;
    if (count == NMBAS) dft_fatal("Nbas>NMBAS in setfrz");
    g_dft.basis[count++].Z = z;
  }
  g_dft.Nbas = count;
  for (int a = 0; a < g_dft.atomCount; ++a)
    for (int e = 0; e < count; ++e)
      if (g_dft.basis[e].Z == g_dft.Z[a]) g_dft.elemIndex[a] = e;

  g_dft.basisClass = dft_basis_class(g_dftBasisName);
  if (g_dft.basisClass == -1) fatalf(" invalid DftBasisType %s in setfrz", g_dftBasisName);
  const int mask = class_mask(g_dft.basisClass);
  for (int e = 0; e < count; ++e) {
    DftAtomBasis& b = g_dft.basis[e];
    const FrozenCoreRow& row = frozenCoreTable[static_cast<int>(b.Z)];
    b.ndim = row.count;
    // Carbon's 1111188828 keeps 5 functions with the DN mask, 6 with DN* or DN** and all 10 with
    // DNP+. These states are provisional: read_basis puts occupied functions back in, and
    // screen_basis may drop unoccupied ones.
    for (int k = 0; k < b.ndim; ++k)
      b.functions[k].state = (hex_digit(row.digits[k]) & mask) ? kDftInBasis : kDftEliminated;
  }
  read_basis();
  screen_basis();
}

void read_basis() {
  const std::string path = dft_basis_path();
  std::FILE* file = dft_open(path.c_str(), "rb", "read");
  RecordSpan spans[NMBAS];
  find_records(file, spans);
  // Runs in element order, not file order; each call seeks to its own span.
  for (int e = 0; e < g_dft.Nbas; ++e) read_element(file, e, spans[e]);
  dft_close(file);
}

// The first pass makes each unoccupied function orthonormal to the kept functions of the same l
// before it; the second builds splines, density and potential. They cannot be merged or swapped,
// because the splines must be taken from the final u.
void screen_basis() {
  double product[kDftRadialSize];
  double correction[kDftRadialSize];
  for (int e = 0; e < g_dft.Nbas; ++e) {
    DftAtomBasis& b = g_dft.basis[e];
    const int n = b.n;
    const double* r = b.grid;
    for (int f = 0; f < b.ndim; ++f) {
      DftRadialFunction& fn = b.functions[f];
      // Occupied functions stay as read, so the free-atom density comes from the file's own
      // tables.
      if (fn.state != kDftInBasis || fn.occ > 0) continue;
      std::fill(correction, correction + n, 0.0);
      for (int g = 0; g < f; ++g) {
        const DftRadialFunction& gn = b.functions[g];
        if (gn.state == kDftEliminated || gn.l != fn.l) continue;
        for (int k = 0; k < n; ++k) product[k] = fn.u[k] * gn.u[k];
        // Near the nucleus u goes as r^(l+1), so a product goes as r^(l+l'+2) and its integral
        // from zero as r^(l+l'+3), the power passed last: 7 for two d functions. The overlaps use
        // fn.u as it was before any subtraction, since the corrections are summed first. There is
        // no division by the norm of gn, so gn is taken to be normalised.
        const double s = radial_simpson(r, product, n, b.diadl, fn.l + gn.l + 3);
        for (int k = 0; k < n; ++k) correction[k] += s * gn.u[k];
      }
      for (int k = 0; k < n; ++k) fn.u[k] -= correction[k];
      for (int k = 0; k < n; ++k) product[k] = fn.u[k] * fn.u[k];
      const double norm = radial_simpson(r, product, n, b.diadl, 2 * fn.l + 3);
      // A small remainder means the function is nearly a combination of the earlier ones, and
      // scaling it up would mostly magnify numerical error. Dropping it also lowers Norbs, which
      // serdft compares with the archive's count.
      if (norm > 0.001) {
        const double scale = 1.0 / std::sqrt(norm);
        for (int k = 0; k < n; ++k) fn.u[k] *= scale;
      } else {
        std::printf(" rejected as basis function\n");
        fn.state = kDftEliminated;
      }
    }
  }
  for (int e = 0; e < g_dft.Nbas; ++e) {
    DftAtomBasis& b = g_dft.basis[e];
    const int n = b.n;
    const double* r = b.grid;
    b.lmax = 0;
    for (int f = 0; f < b.ndim; ++f) {
      DftRadialFunction& fn = b.functions[f];
      if (fn.state == kDftEliminated) continue;
      b.lmax = std::max(b.lmax, fn.l);
      spline_setup(r, fn.u, fn.u2, 1e60, 1e30, n);
      // Dividing by 4 pi spreads each shell evenly over the sphere. For normalised functions, 4 pi
      // times the integral of rho over r therefore gives the number of electrons.
      if (fn.occ > 0)
        for (int k = 0; k < n; ++k) b.rho[k] += fn.occ * fn.u[k] * fn.u[k] / kFourPi;
    }
    spline_setup(r, b.rho, b.rho2, 1e30, 1e30, n);
    for (int k = 0; k < n; ++k) {
      double exc, vup, vdown;
      hl_xc(b.rho[k] / (r[k] * r[k]), &exc, &vup, &vdown);
      // Takes the exchange-correlation part out of the file's potential and leaves the
      // electrostatic part. hl_xc is given the true density rho/r^2, and just its spin-up
      // potential is used.
      b.rV[k] -= vup * r[k];
    }
    spline_setup(r, b.rV, b.rV2, 1e30, 1e30, n);
  }
}

// Lays out the atoms in molecule order, then the radial functions in file order, then m in the
// slots of shell_position. An atom with two s functions and one p function takes 1 + 1 + 3 = 5
// entries.
void setsym() {
  g_dft.iso.clear();
  g_dft.isobegin.assign(g_dft.atomCount + 1, 0);
  int running = 0;
  for (int a = 0; a < g_dft.atomCount; ++a) {
    const DftAtomBasis& b = g_dft.basis[g_dft.elemIndex[a]];
    g_dft.isobegin[a] = running;
    for (int f = 0; f < b.ndim; ++f) {
      const DftRadialFunction& fn = b.functions[f];
      if (fn.state != kDftInBasis) continue;
      g_dft.iso.resize(running + 2 * fn.l + 1);
      for (int m = -fn.l; m <= fn.l; ++m) {
        DftIndexEntry& entry = g_dft.iso[running + shell_position(fn.l, m)];
        entry.l = fn.l;
        entry.m = m;
        entry.radial = f;
        entry.atom = a;
      }
      running += 2 * fn.l + 1;
    }
  }
  // The additional last entry makes isobegin[a + 1] valid for the last atom too; fill_atom_rows
  // uses it as its loop end.
  g_dft.isobegin[g_dft.atomCount] = running;
  g_dft.Norbs = running;
}

void setlod() {
  g_dft.jso.clear();
  g_dft.jsobegin.assign(g_dft.atomCount + 1, 0);
  const int extra = g_dft.basisClass == 5 ? 2 : 1;
  for (int a = 0; a < g_dft.atomCount; ++a) {
    g_dft.jsobegin[a] = static_cast<int>(g_dft.jso.size());
    // With lmax 2 the expansion reaches L = 3, which is 16 terms, or L = 4 and 25 terms for DNP+.
    // L = 4 is the last row of kLoadOrder, so a larger lmax or extra would need more rows.
    const int lload = g_dft.basis[g_dft.elemIndex[a]].lmax + extra;
    for (int L = 0; L <= lload; ++L)
      for (int k = 0; k < 2 * L + 1; ++k) {
        DftIndexEntry entry;
        entry.l = L;
        // Only the first 2L + 1 entries of a row are used; the rest are zero padding.
        entry.m = kLoadOrder[L][k];
        entry.atom = a;
        g_dft.jso.push_back(entry);
      }
  }
  g_dft.jsobegin[g_dft.atomCount] = static_cast<int>(g_dft.jso.size());
}

// The argument only picks the class name in the title. The remaining output comes from g_dft, so
// the call belongs after serdft.
void print_frozen_core(int basisClass) {
  static const char* const kClassNames[] = {"", "MIN", "DN", "DN*", "DN**", "DNP+"};
  static const char* const kStateNames[] = {"", "frozen", "eliminated"};
  const char* className = (basisClass >= 0 && basisClass <= 5) ? kClassNames[basisClass] : "";
  std::printf("\n frozen core specification for basis sets: %s\n", className);
  for (int e = 0; e < g_dft.Nbas; ++e) {
    const DftAtomBasis& b = g_dft.basis[e];
    std::printf(" Z = %2.0f  nbas =%2d  nfroz =%2d ", b.Z, e, b.ndim);
    for (int f = 0; f < b.ndim; ++f) std::printf("%2d", b.functions[f].state);
    std::printf("\n");
  }
  for (int e = 0; e < g_dft.Nbas; ++e) {
    const DftAtomBasis& b = g_dft.basis[e];
    // The reference energy beside Eatom: the record's reserved value, the
    // one per-element number the basis file carries besides Eatom.
    std::printf(" %-.10s  z=%2d  %2d radial functions, atomic energy=%10.5f (%6.3f)\n", b.name,
                static_cast<int>(b.Z), b.ndim, b.Eatom, b.reserved);
    for (int f = 0; f < b.ndim; ++f) {
      const DftRadialFunction& fn = b.functions[f];
      // A state outside 0..2 is printed with an empty name instead of indexing past kStateNames.
      const int state = (fn.state >= 0 && fn.state <= 2) ? fn.state : 0;
      // The second energy is the first one converted from hartree to electronvolts.
      std::printf("  n=%1d  L=%1d  occ=%5.2f  e=%15.6f%15.4f %-10s\n", fn.nq, fn.l, fn.occ, fn.e,
                  fn.e * 27.21165, kStateNames[state]);
    }
  }
  std::printf("\n");
}

// The flag given to serdft belongs to the caller. While it still holds 2, serdft returns before
// rebuilding what is cleared here.
void dft_reset_setup() {
  // Copying a default record over each entry brings back zeros throughout, rho included. A record
  // takes about 87 KB, which is a reason to keep this one off the stack.
  static const DftAtomBasis kEmptyBasis;
  g_dft.atomCount = g_dft.Mcntr = g_dft.Nslice = 0;
  std::fill(g_dft.Z, g_dft.Z + NMATOM, 0);
  std::fill(g_dft.elemIndex, g_dft.elemIndex + NMATOM, 0);
  g_dft.basisClass = -1;
  g_dft.Nbas = 0;
  for (DftAtomBasis& b : g_dft.basis) b = kEmptyBasis;
  g_dft.Norbs = 0;
  g_dft.iso.clear();
  g_dft.isobegin.clear();
  g_dft.jso.clear();
  g_dft.jsobegin.clear();
}
