// The archive reader of ov_graphics.
#include "graphics/ArchiveReader.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>
#include <string>

#include "graphics/CoreCharges.h"
#include "graphics/DensityMatrices.h"
#include "graphics/EngineState.h"
#include "kx/KXFiles.h"
#include "kx/KXOutput.h"
#include "kx/KXRuntime.h"
#include "kx/KXStart.h"
#include "kx/PropArchive.h"
#include "kx/KXTokens.h"

namespace {

// Turns an orbital archive and the job's input text into one filled ArchiveMolecule.
// read_structure_and_archive opens the two files and passes them to read_archive_streams, where
// read_all parses strictly forward: header, method class, atoms, wave function, input text, then
// electron counts and densities. Each stage uses counts or flags set by the stages before it, so
// the order is fixed by the data as well as by the file format. A LineReader carries the position
// and the current line between the stages. The record reaches the caller only when read_all
// returns kArchiveOk, and the property charges are added after that.
constexpr int kLineSize = 260;               // gFGETS buffer: at most 258 characters a call
constexpr float kBohrPerAngstrom = 1.889726878f;
constexpr int kAbbreviatedFlag = -88;

// Lines of one text file with their 1-based numbers.
class LineReader {
 public:
  // Borrows the stream: whoever opened it closes it. The empty first text keeps text() printable
  // before any line has been read.
  explicit LineReader(std::FILE* file) : file_(file) { text_[0] = '\0'; }
  // The next line; false at end of file.
  bool next() {
    // The number advances only on success, so after a failed read number() is still the last line
    // obtained and number() + 1 is the one that was wanted.
    if (!gFGETS(text_, kLineSize, file_)) return false;
    ++number_;
    return true;
  }
  // The same buffer serves each line, so the pointer's contents change at the next call of next();
  // scan_floats also edits it in place.
  char* text() { return text_; }
  int number() const { return number_; }

 private:
  std::FILE* file_;
  char text_[kLineSize];
  int number_ = 0;
};

bool begins_with(const char* text, const char* prefix) {
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// Copies at most size - 1 characters of word and terminates the copy.
void copy_word(char* destination, size_t size, const char* word) {
  // size must be at least 1, since size - 1 is unsigned and would wrap at 0. Longer words are cut
  // without notice.
  const size_t length = std::min(std::strlen(word), size - 1);
  std::memcpy(destination, word, length);
  destination[length] = '\0';
}

// A damaged archive: says where and why.
int damaged(int line, const char* why) {
  KX_printf("Damaged archive at line %d: %s\n", line, why);
  return kArchiveBad;
}

// Scans n (1..4) floats from the line after D exponents are converted.
bool scan_floats(char* line, int n, float* out) {
  // The conversion changes the caller's buffer, so a line printed after a failed scan shows e
  // where the file had D. The format for n values consumes only the first n pointers, and further
  // numbers on the line are ignored.
  convert_d_exponents(line);
  static const char* const kFormats[] = {"%f", "%f %f", "%f %f %f", "%f %f %f %f"};
  return std::sscanf(line, kFormats[n - 1], &out[0], &out[1], &out[2], &out[3]) == n;
}

// The first word of a line, at most 31 characters; empty when none.
std::string first_word(const char* line) {
  char word[32] = {};
  if (std::sscanf(line, "%31s", word) != 1) return std::string();
  return word;
}

// --- Header -----------------------------------------------------------------

struct Header {
  int errFlag = 0;
};

// Reads the third line, on which the counts that size all later arrays stand, and checks four of
// them before anything is allocated. orbitalCount is left to read_all, because its limit depends
// on the method class and on basisCount.
int read_header(LineReader& lines, ArchiveMolecule& m, Header* header) {
  if (!lines.next() || !lines.next() || !lines.next()) return damaged(lines.number() + 1, "no header line");
  char* line = lines.text();
  const size_t length = std::strlen(line);
  int fields[8] = {};
  // A field that starts beyond the end of a short line becomes 0 instead of being read past the
  // terminator. A 20-character line thus gives five fields and three zeros.
  for (int i = 0; i < 8; ++i) fields[i] = 4 * i < static_cast<int>(length) ? read_archive_field(line, 4 * i) : 0;
  m.atomCount = fields[0];
  m.basisCount = fields[1];
  m.shellCount = fields[2];
  m.primitiveCount = fields[3];
  m.charge = fields[4];
  m.multiplicity = fields[5];
  m.orbitalCount = fields[6];
  header->errFlag = fields[7];

  char method[kLineSize] = {}, basis[kLineSize] = {};
  if (length > 32) std::sscanf(line + 32, "%259s %259s", method, basis);
  // The method column is 8 characters wide, so a longer word is method and basis run together. A
  // 12-character word gives an 8-character method and a 4-character basis, which replaces any
  // basis scanned after it. The tail must be copied before the terminator is put at index 8.
  if (std::strlen(method) > 8) {
    copy_word(basis, sizeof basis, method + 8);
    method[8] = '\0';
  }
  copy_word(m.method, sizeof m.method, method);
  copy_word(m.basis, sizeof m.basis, basis);

  if (m.atomCount < 1 || m.atomCount > kArchiveMaxAtoms)
    return damaged(3, "atom count out of range");
  if (m.basisCount < 0 || m.basisCount > kArchiveMaxBasis)
    return damaged(3, "basis count out of range");
  if (m.shellCount < 0 || m.shellCount > kArchiveMaxShells)
    return damaged(3, "shell count out of range");
  if (m.primitiveCount < 0 || m.primitiveCount > kArchiveMaxPrimitives)
    return damaged(3, "primitive count out of range");
  return kArchiveOk;
}

// Method class and density-functional flag from the method and basis words.
void classify(ArchiveMolecule& m) {
  // parselevel_ sorts the two words into bits of classWord; the three text results are not used
  // afterwards. The density-functional globals are written only when the kLevelDNBasis bit is set
  // and otherwise keep their values.
  char reference[4] = {}, methodName[kLevelTextMax + 1] = {}, options[kLevelTextMax + 1] = {};
  int classWord = 0;
  parselevel_(m.method, m.basis, reference, methodName, options, &classWord, 0, 0, 0, 0, 0);
  if (classWord & kLevelDNBasis) {
    g_dftFlag = 1;
    copy_word(g_dftBasisName, sizeof g_dftBasisName, m.basis);
  }
  m.methodClass = (classWord & kLevelQuantum) ? kMethodQuantum : kMethodMechanics;
}

// --- Geometry -----------------------------------------------------------------

int read_atoms(LineReader& lines, ArchiveMolecule& m) {
  // Coordinates are stored as they stand, already in bohr, unlike those of read_input_atoms.
  // nuclearCharge starts as the full atomic number; set_charges_and_occupations later replaces it
  // for quantum methods.
  for (int a = 0; a < m.atomCount; ++a) {
    int z = 0;
    float xyz[3];
    if (!lines.next() || std::sscanf(lines.text(), "%d %f %f %f", &z, &xyz[0], &xyz[1], &xyz[2]) != 4)
      return kArchiveBad;
    if (z < 1 || z > 86) return kArchiveBadElement;
    m.atomicNumber[a] = m.nuclearCharge[a] = z;
    std::copy(xyz, xyz + 3, &m.coordinates[3 * a]);
  }
  return kArchiveOk;
}

// --- Basis --------------------------------------------------------------------

int read_shells(LineReader& lines, ArchiveMolecule& m) {
  // Only the syntax is handled here; check_shells judges the values, so nothing may index with
  // them before it has run.
  for (int s = 0; s < m.shellCount; ++s) {
    if (!lines.next()) return kArchiveBad;
    BasisShell& b = m.shells[s];
    // Wide numbers can fill their 4-column fields and touch. "   0   61001  12   0" scans as only
    // four integers, so the line is cut by column instead, giving 0, 6, 1001, 12, 0. The fallback
    // rewrites all five fields, including those the scan had already set.
    if (std::sscanf(lines.text(), "%d %d %d %d %d", &b.type, &b.primitiveCount, &b.firstPrimitive,
                    &b.atom, &b.variant) != 5) {
      const char* line = lines.text();
      const int length = static_cast<int>(std::strlen(line));
      int* fields[5] = {&b.type, &b.primitiveCount, &b.firstPrimitive, &b.atom, &b.variant};
      for (int i = 0; i < 5; ++i) *fields[i] = 4 * i < length ? read_archive_field(line, 4 * i) : 0;
    }
  }
  return kArchiveOk;
}

// Every shell must be one the kernels evaluate, inside the primitive and
// atom tables, listed atom by atom, and the slots must add up to F.
int check_shells(ArchiveMolecule& m, int firstShellLine) {
  // Summed in 64 bits so that a long shell list cannot overflow the total before it is compared
  // with basisCount.
  int64_t slots = 0;
  int previousAtom = 0;
  for (int s = 0; s < m.shellCount; ++s) {
    const BasisShell& b = m.shells[s];
    const int line = firstShellLine + s;
    if (b.type == 3) {
      KX_printf("Archive shell %d at line %d has f functions, which cannot be drawn\n", s + 1, line);
      return kArchiveBad;
    }
    if (b.type < 0 || b.type > 2) return damaged(line, "unknown shell type");
    if (b.variant < 0 || b.variant > 1 || (b.type == 0 && b.variant != 0))
      return damaged(line, "unknown shell variant");
    // firstPrimitive is 1-based, so the last primitive used is first + count - 1. With 10
    // primitives, first 8 and count 3 end at 10 and pass, while count 4 ends at 11 and is refused.
    // The sum is widened to 64 bits because both numbers come straight from the file.
    if (b.primitiveCount < 1 || b.firstPrimitive < 1 ||
        int64_t{b.firstPrimitive} + b.primitiveCount - 1 > m.primitiveCount)
      return damaged(line, "primitives outside the primitive table");
    if (b.atom < 1 || b.atom > m.atomCount) return damaged(line, "atom outside the atom table");
    // An atom's shells must be contiguous, because build_atom_shells describes them by a start and
    // a length only. Atoms without shells may be skipped.
    if (b.atom < previousAtom) return damaged(line, "shells not listed atom by atom");
    previousAtom = b.atom;
    slots += shell_slot_count(b);
  }
  if (slots != m.basisCount) return damaged(3, "basis functions of the shells differ from the basis count");
  return kArchiveOk;
}

// Needs shells that passed check_shells, since the atom number is used as an index without a test.
// firstShell is 1-based, with 0 for none, and lastOffset is the shell count minus one. Shells on
// atoms 1, 1, 1, 2 give {1, 2} for the first atom and {4, 0} for the second; an atom without
// shells keeps {0, -1}.
void build_atom_shells(ArchiveMolecule& m) {
  m.atomShells.assign(m.atomCount, AtomShellRange{0, -1});
  for (int s = 0; s < m.shellCount; ++s) {
    AtomShellRange& r = m.atomShells[m.shells[s].atom - 1];
    if (r.firstShell == 0) r.firstShell = s + 1;
    ++r.lastOffset;
  }
}

// Each primitive takes two lines, the exponent and then its four coefficients. The exponent test
// is written as a negated comparison so that NaN is refused along with zero and negative values.
int read_primitives(LineReader& lines, ArchiveMolecule& m) {
  for (int q = 0; q < m.primitiveCount; ++q) {
    float c[4];
    if (!lines.next() || !scan_floats(lines.text(), 1, &m.exponents[q])) return kArchiveBad;
    // the kernels look exp(-alpha r^2) up in a table indexed by alpha r^2 >= 0
    if (!(m.exponents[q] > 0.0f) || !std::isfinite(m.exponents[q]))
      return damaged(lines.number(), "exponent not positive");
    if (!lines.next() || !scan_floats(lines.text(), 4, c)) return kArchiveBad;
    m.coefficients[q] = PrimitiveRow{c[0], c[1], c[2], c[3]};
  }
  return kArchiveOk;
}

// --- Orbitals -----------------------------------------------------------------

// J orbital energies, four a line; entries J..F-1 stay 0.
int read_orbital_energies(LineReader& lines, ArchiveMolecule& m, float* energies, bool messages) {
  // Six orbitals take a line of four and a line of two. messages is true for the alpha set and
  // false for the beta set, whose failures are reported by status alone.
  const int count = m.orbitalCount;
  for (int first = 0; first < count; first += 4) {
    const int n = std::min(4, count - first);
    float v[4];
    const bool read = lines.next() && scan_floats(lines.text(), n, v);
    if (!read) {
      if (messages && n == 4) {
        KX_printf("Error reading in wavefunction line %d\n", lines.number());
        KX_printf("...[%d %d %d]\n", m.orbitalCount, m.basisCount, first + 1);
        KX_printf("...> %s\n", lines.text());
      } else if (messages) {
        KX_printf("Error reading in wavefunction (%d)\n", n);
      }
      return kArchiveBad;
    }
    std::copy(v, v + n, energies + first);
  }
  return kArchiveOk;
}

// J orbitals of F coefficients each, four a line.
int read_orbitals(LineReader& lines, ArchiveMolecule& m, float* coefficients, bool messages) {
  // Orbitals are stored one after another: coefficient k of orbital i is at i * nbf + k, the
  // layout pair_rule relies on. Since each orbital starts on a new line, nbf = 6 takes two lines
  // per orbital, with four and two values, and the remainder is never filled from the next
  // orbital.
  const int nbf = m.basisCount;
  const int fullLines = nbf / 4;
  for (int orbital = 0; orbital < m.orbitalCount; ++orbital) {
    float* column = coefficients + static_cast<size_t>(orbital) * nbf;
    for (int first = 0, row = 1; first < nbf; first += 4, ++row) {
      const int n = std::min(4, nbf - first);
      float v[4];
      if (!lines.next() || !scan_floats(lines.text(), n, v)) {
        if (messages && n == 4) {
          char where[128];
          KX_printf("Error reading in orbitals of wavefunction\n");
          std::snprintf(where, sizeof where, "--> line %d orb %d/%d, %d/%d\n", lines.number(),
                        orbital + 1, m.orbitalCount + 1, row, fullLines + 2);
          KXGenericStdout(where);
          KX_printf("==> %s\n", lines.text());
        }
        return kArchiveBad;
      }
      std::copy(v, v + n, column + first);
    }
  }
  return kArchiveOk;
}

// A packed triangle of F(F+1)/2 values, four a line, into F(F+1)/2 + 4 floats.
int read_triangle(LineReader& lines, const ArchiveMolecule& m, std::vector<float>* triangle) {
  // For three basis functions there are 6 values, on lines of four and two, in a vector of 10
  // floats. The four spare elements stay 0 and keep the address of out[3], which scan_floats
  // always forms, inside the vector even for a last line with one value.
  const int64_t n = packed_triangle_size(m.basisCount);
  triangle->assign(static_cast<size_t>(n + 4), 0.0f);
  for (int64_t first = 0; first < n; first += 4) {
    const int count = static_cast<int>(std::min<int64_t>(4, n - first));
    if (!lines.next() || !scan_floats(lines.text(), count, triangle->data() + first))
      return kArchiveBad;
  }
  return kArchiveOk;
}

// The optional sections after the alpha orbitals.
int read_sections(LineReader& lines, ArchiveMolecule& m) {
  // The end of the file is a valid end here, because all these sections are optional. An unknown
  // word also ends the reading with success, while an empty line counts as damage.
  if (!lines.next()) return kArchiveOk;
  std::string word = first_word(lines.text());
  if (word.empty()) return damaged(lines.number(), "empty line after the orbitals");
  if (word == "BETA") {
    // The BETA section alone makes the record unrestricted; the multiplicity has no say in it.
    // set_charges_and_occupations and build_standard_densities both branch on this flag.
    m.unrestricted = 1;
    m.betaEnergies.assign(m.basisCount, 0.0f);
    m.betaMO.assign(static_cast<size_t>(m.orbitalCount) * m.basisCount, 0.0f);
    if (read_orbital_energies(lines, m, m.betaEnergies.data(), false) != kArchiveOk ||
        read_orbitals(lines, m, m.betaMO.data(), false) != kArchiveOk)
      return kArchiveBad;
    if (!lines.next()) return kArchiveOk;
    word = first_word(lines.text());
    if (word.empty()) return damaged(lines.number(), "empty line after the beta orbitals");
  }
  if (word == "MP2DENS" || word == "POSTHFDENS") {
    if (read_triangle(lines, m, &m.postHFDensity) != kArchiveOk) return kArchiveBad;
    // After the first triangle a BETA line announces a second one. Any other line, or the end of
    // the file, leaves postHFBetaDensity empty, which build_standard_densities tests.
    if (!lines.next() || first_word(lines.text()) != "BETA") return kArchiveOk;
    if (read_triangle(lines, m, &m.postHFBetaDensity) != kArchiveOk) return kArchiveBad;
  }
  return kArchiveOk;
}

// The wave function: shells, primitives, energy, orbitals and sections.
int read_wave_function(LineReader& lines, ArchiveMolecule& m) {
  // The order follows the file, with one added constraint: check_shells must succeed before
  // build_atom_shells indexes by atom number. The first shell's line number is kept so that
  // check_shells, which runs after all shells are read, can still name the offending line.
  if (!lines.next()) return kArchiveBad;  // the line before the shells
  const int firstShellLine = lines.number() + 1;
  int status = read_shells(lines, m);
  if (status == kArchiveOk) status = check_shells(m, firstShellLine);
  if (status != kArchiveOk) return status;
  build_atom_shells(m);
  if ((status = read_primitives(lines, m)) != kArchiveOk) return status;
  if (!lines.next() || !begins_with(lines.text(), "ENER")) return kArchiveMissingEnergy;
  if (!lines.next() || !scan_floats(lines.text(), 2, m.energy)) return kArchiveBad;
  if (!lines.next()) return kArchiveBad;  // the line before the orbital energies
  if ((status = read_orbital_energies(lines, m, m.alphaEnergies.data(), true)) != kArchiveOk)
    return status;
  if ((status = read_orbitals(lines, m, m.alphaMO.data(), true)) != kArchiveOk) return status;
  return read_sections(lines, m);
}

// Runs after the header checks and after the method class is final, because it allocates directly
// from the counts. Mechanics and abbreviated records get the atom arrays only. alphaEnergies has
// basisCount entries although orbitalCount are read, which is why read_all first refuses more
// orbitals than basis functions.
void size_arrays(ArchiveMolecule& m) {
  m.atomicNumber.assign(m.atomCount, 0);
  m.nuclearCharge.assign(m.atomCount, 0);
  m.coordinates.assign(static_cast<size_t>(m.atomCount) * 3, 0.0f);
  m.atomShells.assign(m.atomCount, AtomShellRange{0, -1});
  if (m.methodClass != kMethodQuantum) return;
  m.shells.assign(m.shellCount, BasisShell{});
  m.exponents.assign(m.primitiveCount, 0.0f);
  m.coefficients.assign(m.primitiveCount, PrimitiveRow{});
  m.alphaEnergies.assign(m.basisCount, 0.0f);
  m.alphaMO.assign(static_cast<size_t>(m.orbitalCount) * m.basisCount, 0.0f);
}

// --- Input text ---------------------------------------------------------------

// PRINTLEV= above 0 sets the print level; SAVEFILES keeps the job's files.
void apply_keywords(const char* line, ArchiveMolecule& m) {
  // The offset 9 is the length of "PRINTLEV=". PRINTLEV=3 sets both the record's level and the
  // global one to 3, while 0, a negative number or text that atoi reads as 0 leaves both alone.
  if (const char* p = std::strstr(line, "PRINTLEV=")) {
    const int level = std::atoi(p + 9);
    if (level > 0) m.printLevel = g_graphicsPrintLevel = level;
  }
  if (std::strstr(line, "SAVEFILES")) setsavefileflag_(nullptr);
}

// A lone C, or C followed by white space, marks the line; a word such as CHARGE does not.
bool is_continuation(const char* line) {
  return line[0] == 'C' && (line[1] == '\0' || std::isspace(static_cast<unsigned char>(line[1])));
}

// Fills the atom arrays of an abbreviated archive, whose header gives only the count. Dummy atoms
// use up a line but no slot, so more than atomCount lines may be read. The END line right after
// the last real atom confirms that the count agrees with the input.
int read_input_atoms(LineReader& lines, ArchiveMolecule& m) {
  int taken = 0;
  while (taken < m.atomCount) {
    int z = 0;
    float xyz[3];
    if (!lines.next() ||
        std::sscanf(lines.text(), "%d %f %f %f", &z, &xyz[0], &xyz[1], &xyz[2]) != 4) {
      std::printf("Bad read of coordiantes in input file \n > %s\n", lines.text());
      return kArchiveBad;
    }
    if (z < 1) continue;  // dummy atom
    if (z > 86) return kArchiveBadElement;
    m.atomicNumber[taken] = m.nuclearCharge[taken] = z;
    // Brings the input's Angstrom to the bohr used by the rest of the record: 0.74 becomes about
    // 1.398.
    for (int k = 0; k < 3; ++k) m.coordinates[3 * taken + k] = xyz[k] * kBohrPerAngstrom;
    ++taken;
  }
  if (!lines.next() || !begins_with(lines.text(), "END")) {
    std::printf("Bad atom count in input file at line %d iline\n > %s\n", lines.number(),
                lines.text());
    return kArchiveBad;
  }
  return kArchiveOk;
}

// The input is required even when the archive supplies the atoms, so a null stream is an error for
// all method classes.
int read_input(std::FILE* input, const char* inputPath, ArchiveMolecule& m) {
  if (!input) {
    KX_printf("Unable to fine input file '%s'\n", inputPath ? inputPath : "");
    return kArchiveBad;
  }
  LineReader lines(input);
  while (lines.next()) {
    apply_keywords(lines.text(), m);
    // Keywords are applied before this test, so the first line that is not a continuation is still
    // searched and then ends the keyword part.
    if (!is_continuation(lines.text())) break;
  }
  lines.next();  // title
  lines.next();  // charge and multiplicity
  return m.methodClass == kMethodAbbreviated ? read_input_atoms(lines, m) : kArchiveOk;
}

// --- Charges, occupations, densities ---------------------------------------------

int semi_empirical_family(const char* basis) {
  // The whole word must match, unlike the prefix tests in core_charge_for_method. Names outside
  // the list give -1, which pair_rule passes on as no special rule.
  if (!std::strcmp(basis, "MNDO") || !std::strcmp(basis, "MNDOD")) return 0;
  if (!std::strcmp(basis, "AM1")) return 1;
  if (!std::strcmp(basis, "PM3") || !std::strcmp(basis, "PM3D")) return 2;
  return -1;
}

// Semi-empirical orbitals stored as the method has them, over its
// orthogonal basis, are orthonormal as plain vectors; carried onto the
// overlapping functions (S^-1/2 C, whose density holds the valence
// electrons) they are not. Only the former take the method's neglect of
// cross-atom overlap: one-atom pairs and diagonal densities.
int pair_rule(const ArchiveMolecule& m) {
  // alphaOccupied must be set before this call. The scan covers pairs of occupied alpha orbitals
  // with j <= i, enough because the product is symmetric, and expects 1 for i == j and 0
  // otherwise. One product off by more than the tolerance turns the rule off; with no occupied
  // orbitals the family is returned unchanged.
  if (m.semiEmpiricalFamily == -1) return -1;
  const int64_t nbf = m.basisCount;
  const int count = std::min(m.alphaOccupied, m.orbitalCount);
  constexpr double kOrthonormal = 1e-3;  // the archive's 10 digits, read as floats
  for (int i = 0; i < count; ++i) {
    for (int j = 0; j <= i; ++j) {
      double product = 0;
      for (int64_t k = 0; k < nbf; ++k) {
        product += double(m.alphaMO[static_cast<size_t>(i * nbf + k)]) * m.alphaMO[static_cast<size_t>(j * nbf + k)];
      }
      if (std::fabs(product - (i == j ? 1.0 : 0.0)) > kOrthonormal) return -1;
    }
  }
  return m.semiEmpiricalFamily;
}

// Counts electrons as the sum of the core charges minus the molecular charge, so cores replaced by
// a potential or a valence-only method do not contribute. maxReducedCoreZ keeps the highest atomic
// number whose charge was reduced.
int set_charges_and_occupations(ArchiveMolecule& m) {
  m.semiEmpiricalFamily = semi_empirical_family(m.basis);
  int64_t electrons = -int64_t{m.charge};
  for (int a = 0; a < m.atomCount; ++a) {
    const int z = m.atomicNumber[a];
    m.nuclearCharge[a] = core_charge_for_method(m.basis, z);
    if (m.nuclearCharge[a] != z) m.maxReducedCoreZ = std::max(m.maxReducedCoreZ, z);
    electrons += m.nuclearCharge[a];
  }
  const int64_t pairs = electrons / 2;
  // Together with the unrestricted branch this splits the electrons by multiplicity. Sixteen
  // electrons as a triplet give 8 pairs and spin 1, so 9 alpha and 7 beta. Seven electrons as a
  // quartet give 3 pairs and spin 2, so 5 alpha and 3 + 1 - 2 = 2 beta. A restricted record keeps
  // alpha equal to the pairs and beta at 0.
  const int64_t spin = m.multiplicity % 2 ? (m.multiplicity - 1) / 2 : m.multiplicity / 2;
  int64_t alpha = pairs, beta = 0;
  if (m.unrestricted) {
    alpha = pairs + spin;
    beta = m.multiplicity % 2 ? pairs - spin : pairs + 1 - spin;
  }
  // The density builds read this many orbitals: the archive must hold them.
  if (alpha < 0 || beta < 0 || alpha > m.orbitalCount || beta > m.orbitalCount) {
    KX_printf("Damaged archive: %lld alpha and %lld beta electrons do not fit its %d orbitals\n",
              static_cast<long long>(alpha), static_cast<long long>(beta), m.orbitalCount);
    return kArchiveBad;
  }
  m.alphaOccupied = static_cast<int>(alpha);
  m.betaOccupied = static_cast<int>(beta);
  m.pairRule = pair_rule(m);
  return kArchiveOk;
}

// Stops at the first density that cannot be built and reports kArchiveBadDensity, whatever code
// the selection returned. The all-zero kNone stands in for four transition lists that these
// densities do not use.
int build_standard_densities(ArchiveMolecule& m) {
  static const int kNone[kTransitionSlots] = {};
  auto make = [&](const char* name, int postHF) {
    return select_density_matrix(name, nullptr, &m, postHF, 0, kNone, kNone, kNone, kNone);
  };
  if (m.methodClass != kMethodQuantum) return make("total", 0) == kDensityOk ? kArchiveOk : kArchiveBadDensity;
  static const char* const kOpenShell[] = {"alpha", "beta", "total", "spin"};
  if (!m.unrestricted) {
    if (make("total", 0) != kDensityOk) return kArchiveBadDensity;
    if (!m.postHFDensity.empty() && make("total", 1) != kDensityOk) return kArchiveBadDensity;
    return kArchiveOk;
  }
  for (const char* name : kOpenShell) {
    if (make(name, 0) != kDensityOk) return kArchiveBadDensity;
  }
  // An unrestricted record needs both post-HF triangles for its second set of four densities; with
  // only one of them the set is skipped without an error.
  if (!m.postHFDensity.empty() && !m.postHFBetaDensity.empty()) {
    for (const char* name : kOpenShell) {
      if (make(name, 1) != kDensityOk) return kArchiveBadDensity;
    }
  }
  return kArchiveOk;
}

int read_all(const char* name, std::FILE* archive, std::FILE* input, const char* inputPath,
             ArchiveMolecule& m) {
  m.name = name ? name : "";
  LineReader lines(archive);
  Header header;
  int status = read_header(lines, m, &header);
  if (status != kArchiveOk) return status;
  classify(m);
  if (!lines.next() || !begins_with(lines.text(), "GEOMET")) {
    // Without a geometry line only the abbreviated flag is acceptable. The class found by classify
    // is then overridden, and basisCount is cleared because no wave function follows. A record
    // with the flag but also a geometry section is read in the normal way.
    if (header.errFlag != kAbbreviatedFlag) {
      std::printf("Missing 'GEOMETRY' section in archive at line %d\n", 4);
      return kArchiveBad;
    }
    m.methodClass = kMethodAbbreviated;
    m.basisCount = 0;
  }
  if (m.methodClass == kMethodQuantum && (m.orbitalCount < 0 || m.orbitalCount > m.basisCount))
    return damaged(3, "more orbitals than basis functions");
  size_arrays(m);
  if (m.methodClass != kMethodAbbreviated) {
    if ((status = read_atoms(lines, m)) != kArchiveOk) return status;
    // Tested after the atoms and before the wave function, so an incomplete archive is refused
    // before its shells and orbitals are parsed.
    if (header.errFlag != 0 && header.errFlag != kAbbreviatedFlag) {
      KX_printf(" Archive not complete!  ErrFlag=%d\n", header.errFlag);
      return kArchiveBad;
    }
    if (m.methodClass == kMethodQuantum && (status = read_wave_function(lines, m)) != kArchiveOk)
      return status;
  }
  if ((status = read_input(input, inputPath, m)) != kArchiveOk) return status;
  // Must follow read_wave_function, which supplies the orbitals and the unrestricted flag, and
  // precede the densities, which read the occupied counts. Other classes keep the full atomic
  // numbers as nuclear charges.
  if (m.methodClass == kMethodQuantum &&
      (status = set_charges_and_occupations(m)) != kArchiveOk)
    return status;
  return build_standard_densities(m);
}

// --- Property archive -----------------------------------------------------------

// Per-atom values of the first of the properties that the archive holds.
void fill_from_properties(const ArchiveMolecule& m, std::initializer_list<const char*> names,
                          std::vector<float>* values) {
  for (const char* name : names) {
    // Names are tried in order and the first one present wins, so the later ones serve as
    // alternatives. The probe asks for atom 1, since property indices are 1-based. If no name is
    // found, the vector is left as it was.
    if (!propDGetValue(name, nullptr, 1, 1, 1, nullptr)) continue;
    values->assign(m.atomCount, 0.0f);
    for (int a = 0; a < m.atomCount; ++a) {
      (*values)[a] = static_cast<float>(propDGetDouble(name, a + 1, 1, 1, nullptr));
    }
    return;
  }
}

void load_property_charges(ArchiveMolecule& m) {
  // The run time reports 0 once it has read the archive (an absent or empty
  // one leaves the list empty and every lookup below finds nothing) and -1
  // when a list was already loaded, which is then not ours to use.
  int status = 0;
  initproparc_(&status);
  if (status < 0) return;
  fill_from_properties(m, {"CHELP", "ESPCHARGES"}, &m.chelpCharges);
  fill_from_properties(m, {"MULLIKEN", "MULCHARGES"}, &m.mullikenCharges);
  fill_from_properties(m, {"NPA", "NATCHARGES"}, &m.naturalCharges);
  fill_from_properties(m, {"MM_CHARGE"}, &m.mechanicsCharges);
  fill_from_properties(m, {"MM_VDWRAD"}, &m.mechanicsVdwRadii);
}

}  // namespace

int read_archive_field(const char* line, int column) {
  // The fifth, zeroed character always terminates the copy, and a blank field reads as 0. column
  // must not lie beyond the end of line; the callers here test that first.
  char field[5] = {};
  std::strncpy(field, line + column, 4);
  return std::atoi(field);
}

void convert_d_exponents(char* line) {
  for (char* p = line; *p; ++p) {
    if (*p == 'D' || *p == 'd') *p = 'e';
  }
}

int read_archive_streams(const char* moleculeName, std::FILE* archive, std::FILE* input,
                         const char* inputPath, std::unique_ptr<ArchiveMolecule>* molecule) {
  // A failed allocation anywhere in read_all ends here as a status code, and the partly filled
  // record is freed on the way out. The streams stay open for the caller to close.
  try {
    auto m = std::make_unique<ArchiveMolecule>();
    const int status = read_all(moleculeName, archive, input, inputPath, *m);
    if (status == kArchiveOk) *molecule = std::move(m);
    return status;
  } catch (const std::bad_alloc&) {
    return kArchiveNoMemory;
  }
}

int read_structure_and_archive(const char* moleculeName, ArchiveMolecule** molecule) {
  char archivePath[kKXPathMax], inputPath[kKXPathMax];
  getfilename2_("ARCHIVE", archivePath, nullptr, 0, kKXPathMax);
  getfilename2_("INPUT", inputPath, nullptr, 0, kKXPathMax);
  std::FILE* archive = std::fopen(archivePath, "r");
  if (!archive) {
    KX_printf("  Unable to find archive file\n");
    return kArchiveBad;
  }
  // May be null: the archive is still parsed, and read_input reports the missing file by its path.
  std::FILE* input = std::fopen(inputPath, "r");
  std::unique_ptr<ArchiveMolecule> loaded;
  int status = read_archive_streams(moleculeName, archive, input, inputPath, &loaded);
  // Both streams are closed before the status is examined, so a failed read leaves no file open.
  std::fclose(archive);
  if (input) std::fclose(input);
  if (status != kArchiveOk) return status;
  load_property_charges(*loaded);
  *molecule = loaded.release();
  return kArchiveOk;
}
