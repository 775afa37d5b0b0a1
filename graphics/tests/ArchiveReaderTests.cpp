// The archive reader: the fixtures made by psi4, the layout rules of the
// archive text, and a table of damaged archives.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "graphics/ArchiveReader.h"
#include "graphics/EngineState.h"
#include "graphics/ExpTable.h"
#include "graphics/GraphicObject.h"
#include "graphics/numerics/BasisBatch.h"
#include "graphics/numerics/DensityKernel.h"
#include "graphics/tests/ArchiveText.h"
#include "kx/KXStart.h"

namespace {

using archive_text::header;
using archive_text::lih;
using archive_text::read;
using archive_text::replace;

// Passes archive and input texts to the reader from memory, then checks the molecule or the status
// code that comes back. The texts are whole fixture files or the small LiH archive with a header
// field or a piece of text changed. read() resets the DFT globals and the graphics print level
// before each load, so values checked after it belong to that load; the savefile flag is not among
// them. The last test also runs accepted molecules through the density kernel, and fills the
// exponential table first.
std::string fixture(const std::string& molecule, const char* file) {
  std::ifstream in(std::string(OV_SOURCE_DIR) + "/graphics/numerics/tests/data/" + molecule + "/" + file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

const DensityMatrix* density(const ArchiveMolecule& m, const char* name) {
  return static_cast<const DensityMatrix*>(lookup_graphic_by_name(1, name, &m));
}

TEST(ArchiveReader, LoadsTheRestrictedFixture) {
  std::unique_ptr<ArchiveMolecule> m;
  ASSERT_EQ(read(fixture("h2o_631gs", "archive"), fixture("h2o_631gs", "input"), &m), kArchiveOk);
  EXPECT_EQ(m->atomCount, 3);
  // The sum of 15 functions on oxygen, with six Cartesian d functions among them, and 2 on each
  // hydrogen.
  EXPECT_EQ(m->basisCount, 19);
  EXPECT_EQ(m->orbitalCount, 19);
  EXPECT_EQ(m->methodClass, kMethodQuantum);
  EXPECT_EQ(m->semiEmpiricalFamily, -1);
  EXPECT_EQ(m->unrestricted, 0);
  EXPECT_EQ(m->alphaOccupied, 5);
  EXPECT_EQ(m->atomicNumber[0], 8);
  EXPECT_NEAR(m->coordinates[2], 0.22166487f, 1e-6);  // bohr, as written
  // Shell numbers start at 1: oxygen owns shells 1 to 6, so the first hydrogen begins at 7. Its
  // lastOffset is the shell count minus one, here 1 for two s shells.
  EXPECT_EQ(m->atomShells[0].firstShell, 1);
  EXPECT_EQ(m->atomShells[1].firstShell, 7);
  EXPECT_EQ(m->atomShells[1].lastOffset, 1);
  ASSERT_EQ(m->densities.size(), 1u);
  EXPECT_EQ(m->densities[0]->name, "total");
  // the trace of P S is the electron count only with S; here: P(1,1) of the
  // oxygen 1s is about 2
  EXPECT_NEAR(m->densities[0]->values[0], 2.1f, 0.1f);
  EXPECT_EQ(g_dftFlag, 0);
}

TEST(ArchiveReader, LoadsTheUnrestrictedFixtureWithItsFourDensities) {
  std::unique_ptr<ArchiveMolecule> m;
  ASSERT_EQ(read(fixture("ch2_uhf", "archive"), fixture("ch2_uhf", "input"), &m), kArchiveOk);
  EXPECT_EQ(m->unrestricted, 1);
  EXPECT_EQ(m->alphaOccupied, 5);  // triplet with 8 electrons
  EXPECT_EQ(m->betaOccupied, 3);
  const char* names[] = {"alpha", "beta", "total", "spin"};
  // Fatal on a mismatch, because the loop below indexes four entries. The order of the names is
  // part of what is checked.
  ASSERT_EQ(m->densities.size(), 4u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(m->densities[i]->name, names[i]);
  const auto& a = density(*m, "alpha")->values;
  const auto& b = density(*m, "beta")->values;
  for (size_t i = 0; i < a.size(); ++i) {
    // Holds element by element in the packed storage, so no index arithmetic is needed.
    // EXPECT_FLOAT_EQ leaves room for a few units in the last place.
    EXPECT_FLOAT_EQ(density(*m, "total")->values[i], a[i] + b[i]) << i;
    EXPECT_FLOAT_EQ(density(*m, "spin")->values[i], a[i] - b[i]) << i;
  }
}

TEST(ArchiveReader, LayoutRulesOfTheText) {
  std::unique_ptr<ArchiveMolecule> m;
  ASSERT_EQ(read(lih(), archive_text::input(), &m), kArchiveOk);
  EXPECT_NEAR(m->coefficients[0].s, 1.543290f, 1e-6);  // D exponent
  EXPECT_FLOAT_EQ(m->alphaEnergies[5], 0.6f);           // J = 6: lines of four and two
  // Coefficients are stored orbital by orbital, six at a time, so orbital 6 starts at 6 * 5 = 30.
  // lih() writes 0.2 + 0.1 * 5 = 0.7 as its last value.
  EXPECT_FLOAT_EQ(m->alphaMO[6 * 5 + 5], 0.7f);         // last coefficient of orbital 6
  EXPECT_EQ(m->alphaOccupied, 2);
  EXPECT_STREQ(m->method, "RHF");
  EXPECT_STREQ(m->basis, "3-21G");

  // end of file after the orbitals, or an unknown section word, ends well
  ASSERT_EQ(read(lih() + "SOMETHING else\n1 2 3\n", archive_text::input(), &m), kArchiveOk);
  // a post-HF density in a restricted archive gives "total" and "total_mp2"
  std::string mp2 = "MP2DENS\n";
  // Six functions pack into 6 * 7 / 2 = 21 elements, four to a line: i = 0 to 16 gives five full
  // lines, and i = 20 leaves a line with one value.
  for (int i = 0; i < 21; i += 4) mp2 += i + 4 <= 21 ? "0.1 0.1 0.1 0.1\n" : "0.1\n";
  ASSERT_EQ(read(lih() + mp2, archive_text::input(), &m), kArchiveOk);
  ASSERT_EQ(m->densities.size(), 2u);
  EXPECT_EQ(m->densities[1]->name, "total_mp2");
  // The section holds a correction, not a full density: the reader adds its 0.1 to the "total"
  // element.
  EXPECT_FLOAT_EQ(m->densities[1]->values[3], m->densities[0]->values[3] + 0.1f);

  // Fields are four characters wide and need no space between them. Offset 8 gives "1234", where
  // splitting at blanks would give 61234; offset 12 gives "  56".
  EXPECT_EQ(read_archive_field("   2   61234  56   0", 8), 1234);
  EXPECT_EQ(read_archive_field("   2   61234  56   0", 12), 56);
  // A writable array, since the conversion changes the text in place: the d becomes an exponent
  // mark strtof understands, and 0.1234 times 100 is 12.34.
  char value[] = "0.1234d+02";
  convert_d_exponents(value);
  EXPECT_FLOAT_EQ(std::strtof(value, nullptr), 12.34f);
}

TEST(ArchiveReader, MethodWordsAndClasses) {
  std::unique_ptr<ArchiveMolecule> m;
  // eleven characters in one word: the method and "DN*" after it
  ASSERT_EQ(read(lih(header(2, 6, 3, 4, 0, 1, 6, 0, "B3LYP   DN*")), archive_text::input(), &m),
            kArchiveOk);
  EXPECT_STREQ(m->method, "B3LYP");
  EXPECT_STREQ(m->basis, "DN*");
  // read() cleared both globals just before, so these values can only come from this archive's
  // header.
  EXPECT_EQ(g_dftFlag, 1);
  EXPECT_STREQ(g_dftBasisName, "DN*");

  // a mechanics archive stops after the atoms and gets a zero "total"
  ASSERT_EQ(read(lih(header(2, 0, 0, 0, 0, 1, 0, 0, "MMFF94 MMFF94")), archive_text::input(), &m),
            kArchiveOk);
  EXPECT_EQ(m->methodClass, kMethodMechanics);
  ASSERT_EQ(m->densities.size(), 1u);
  EXPECT_EQ(m->densities[0]->values, std::vector<float>{0.0f});

  // ErrFlag -88 without GEOMETRY: the atoms come from the input, in Angstrom
  const std::string abbreviated = header(2, 6, 0, 0, 0, 1, 0, -88) + "\n";
  // The line with atomic number 0 must not count as an atom. With it skipped, lithium is atom 0
  // and hydrogen atom 1, so coordinates[5] below is hydrogen's z of 1.5 Angstrom.
  const std::string input = "RHF 3-21G\nLiH\n0 1\n0 9 9 9\n3 0 0 0\n1 0 0 1.5\nENDCART\n";
  ASSERT_EQ(read("a\nb\n" + abbreviated + "NOTHING\n", input, &m), kArchiveOk);
  EXPECT_EQ(m->methodClass, kMethodAbbreviated);
  EXPECT_EQ(m->basisCount, 0);
  EXPECT_EQ(m->atomicNumber[1], 1);
  EXPECT_FLOAT_EQ(m->coordinates[5], 1.5f * 1.889726878f);
  // the same with ErrFlag 0 fails; GEOMETRY with ErrFlag -88 loads normally
  EXPECT_EQ(read("a\nb\n" + header(2, 6, 0, 0, 0, 1, 0, 0) + "\nNOTHING\n", input, &m), kArchiveBad);
  EXPECT_EQ(read(lih(header(2, 6, 3, 4, 0, 1, 6, -88)), archive_text::input(), &m), kArchiveOk);
  EXPECT_EQ(m->methodClass, kMethodQuantum);
}

// Semi-empirical orbitals that are orthonormal as plain vectors belong to
// the method's orthogonal basis: one-atom pairs and diagonal densities.
// Carried onto the overlapping functions they are not: every pair.
TEST(ArchiveReader, SemiEmpiricalPairRuleFollowsTheOrbitals) {
  std::unique_ptr<ArchiveMolecule> m;
  const std::string am1 = lih(header(2, 6, 3, 4, 0, 1, 6, 0, "AM1 AM1"));
  ASSERT_EQ(read(am1, archive_text::input("AM1"), &m), kArchiveOk);
  EXPECT_EQ(m->semiEmpiricalFamily, 1);
  // With a single occupied orbital, changing that one row decides the rule. The other rows of
  // lih() stay far from orthonormal and do not matter.
  ASSERT_EQ(m->alphaOccupied, 1);  // Li and H cores of charge 1
  // The first orbital is 0.9, 0, 0, 0.05, 0, 0.2, whose squares add up to 0.8525 and not 1. The
  // replacement below is a unit vector and gives rule 1.
  EXPECT_EQ(m->pairRule, -1);
  ASSERT_EQ(read(replace(am1, "0.9 0 0 0.05\n0 0.2\n", "1 0 0 0\n0 0\n"), archive_text::input("AM1"), &m),
            kArchiveOk);
  EXPECT_EQ(m->pairRule, 1);
  ASSERT_EQ(read(replace(lih(), "0.9 0 0 0.05\n0 0.2\n", "1 0 0 0\n0 0\n"), archive_text::input(), &m),
            kArchiveOk);
  EXPECT_EQ(m->pairRule, -1) << "not semi-empirical";
}

TEST(ArchiveReader, OccupationsFromChargeAndMultiplicity) {
  struct Case {
    int charge, multiplicity, alpha, beta;
  };
  // LiH has 4 electrons; the archive is read as unrestricted with a BETA section
  const Case cases[] = {{-1, 2, 3, 2}, {0, 3, 3, 1}, {0, 1, 2, 2}};
  // Laid out like the alpha orbitals: six energies, then six orbitals of six coefficients, in
  // lines of four and two. The numbers have no influence on the occupations.
  std::string beta = "BETA\n-2.4 -0.3 0.05 0.1\n0.2 0.6\n";
  for (int m = 0; m < 6; ++m) beta += "0.5 0.1 0 0.2\n0.1 0.3\n";
  for (const Case& c : cases) {
    std::unique_ptr<ArchiveMolecule> m;
    ASSERT_EQ(read(lih(header(2, 6, 3, 4, c.charge, c.multiplicity, 6, 0)) + beta,
                   archive_text::input(), &m),
              kArchiveOk);
    EXPECT_EQ(m->alphaOccupied, c.alpha) << c.charge << " " << c.multiplicity;
    EXPECT_EQ(m->betaOccupied, c.beta) << c.charge << " " << c.multiplicity;
  }
}

TEST(ArchiveReader, InputKeywords) {
  std::unique_ptr<ArchiveMolecule> m;
  ASSERT_EQ(read(lih(), "C PRINTLEV=3\nRHF 3-21G\nLiH\n0 1\n", &m), kArchiveOk);
  EXPECT_EQ(m->printLevel, 3);
  EXPECT_EQ(g_graphicsPrintLevel, 3);
  ASSERT_EQ(read(lih(), "RHF PRINTLEV=0\nLiH\n0 1\n", &m), kArchiveOk);
  EXPECT_EQ(m->printLevel, 0);
  // Level 0 reaches the molecule, while the global keeps the 1 that read() set before the load.
  EXPECT_EQ(g_graphicsPrintLevel, 1);
  EXPECT_EQ(read(lih(), "", &m), kArchiveBad);  // no input file
  // read() does not reset this flag, so its 0 has to be checked before the load with SAVEFILES.
  EXPECT_EQ(isSavefileFlagSet(), 0);
  ASSERT_EQ(read(lih(), "C\nRHF SAVEFILES\nLiH\n0 1\n", &m), kArchiveOk);
  EXPECT_EQ(isSavefileFlagSet(), 1);
}

TEST(ArchiveReader, DamagedArchivesFailWithTheirCodes) {
  const std::string good = lih();
  struct Case {
    const char* name;
    std::string archive;
    int status;
  };
  // Each case breaks one rule. Shell fields are type, primitive count, first primitive, atom and
  // variant: two primitives from number 4 run past P = 4, and F = 7 disagrees with 1 + 4 + 1 = 6
  // slots. J = 1 is too small for two occupied orbitals. replace() returns the text unchanged if
  // its pattern is absent, so a pattern that no longer matches lih() shows up as an unexpected
  // kArchiveOk. Keep the column widths when editing fixed-width fields.
  const Case cases[] = {
      {"atomic number above 86", replace(good, "  3 0.0", " 87 0.0"), kArchiveBadElement},
      {"atomic number 0", replace(good, "  3 0.0", "  0 0.0"), kArchiveBadElement},
      {"ENERGY missing", replace(good, "ENERGY\n", "ENRGY\n"), kArchiveMissingEnergy},
      {"GEOMETRY missing", replace(good, "GEOMETRY", "GEOM"), kArchiveBad},
      {"ErrFlag set", lih(header(2, 6, 3, 4, 0, 1, 6, 5)), kArchiveBad},
      {"truncated orbitals", good.substr(0, good.size() - 20), kArchiveBad},
      {"blank line after the orbitals", good + "\n", kArchiveBad},
      {"f shell", replace(good, "   0   1   4   2   0", "   3   1   4   2   0"), kArchiveBad},
      {"shell type 7", replace(good, "   0   1   4   2   0", "   7   1   4   2   0"), kArchiveBad},
      {"shell atom outside", replace(good, "   0   1   4   2   0", "   0   1   4   3   0"), kArchiveBad},
      {"primitive outside", replace(good, "   0   1   4   2   0", "   0   2   4   2   0"), kArchiveBad},
      {"no primitives", replace(good, "   0   1   4   2   0", "   0   0   4   2   0"), kArchiveBad},
      {"shells out of atom order", replace(replace(good, "   0   2   1   1   0", "   0   2   1   2   0"),
                                           "   0   1   4   2   0", "   0   1   4   1   0"), kArchiveBad},
      {"slots differ from F", lih(header(2, 7, 3, 4, 0, 1, 6, 0)), kArchiveBad},
      {"more orbitals than functions", lih(header(2, 6, 3, 4, 0, 1, 7, 0)), kArchiveBad},
      {"occupied beyond the stored orbitals", lih(header(2, 6, 3, 4, 0, 1, 1, 0)), kArchiveBad},
      {"huge basis count", lih(header(2, 9999, 3, 4, 0, 1, 6, 0)), kArchiveBad},
      {"negative atom count", lih(header(-2, 6, 3, 4, 0, 1, 6, 0)), kArchiveBad},
      {"bad atom line", replace(good, "  1 0.0 0.0 3.0", "  1 0.0 x 3.0"), kArchiveBad},
      {"negative exponent", replace(good, "1.24\n", "-1.24\n"), kArchiveBad},
      {"bad coefficient line", replace(good, "0.4 0.3 0.0 0.0", "0.4 0.3"), kArchiveBad},
      {"empty file", "", kArchiveBad},
  };
  for (const Case& c : cases) {
    // A new pointer for each case, so the null check proves that this failed read stored no
    // molecule.
    std::unique_ptr<ArchiveMolecule> m;
    const int status = read(c.archive, archive_text::input(), &m);
    EXPECT_EQ(status, c.status) << c.name;
    EXPECT_EQ(m, nullptr) << c.name;
  }
}

// Damage at random places: every variant is refused with a reader code or
// loads consistently; under the sanitize preset this also proves that no
// variant reads or writes outside its arrays.
TEST(ArchiveReader, RandomDamageIsRefusedOrLoadsConsistently) {
  // Needed before the first density_kernel call at the end of the loop.
  init_exp_table();
  const std::string good = lih();
  const std::string input = archive_text::input();
  // The fixed seed repeats the same damage on every run, so the variant number in a failure
  // message is enough to reproduce it.
  unsigned seed = 12345;
  // A linear congruential generator; unsigned overflow wraps by definition. The shift drops the
  // lowest bits, which repeat with short periods, and the mask leaves 24 bits.
  auto next = [&seed]() { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xffffff; };
  const char replacements[] = "0123456789 -.\nDEx";
  for (int variant = 0; variant < 3000; ++variant) {
    std::string text = good;
    const int edits = 1 + next() % 3;
    for (int e = 0; e < edits; ++e) {
      const size_t at = next() % text.size();
      switch (next() % 3) {
        // The - 1 keeps the string's terminating zero out of the choice.
        case 0: text[at] = replacements[next() % (sizeof replacements - 1)]; break;
        case 1: text.erase(at, 1 + next() % 8); break;
        // Cuts the file short at a random place; at 0 nothing is left.
        default: text.resize(at); break;
      }
      // Keeps the size above zero, because the next edit takes a remainder by text.size().
      if (text.empty()) text = "x";
    }
    std::unique_ptr<ArchiveMolecule> m;
    const int status = read(text, input, &m);
    ASSERT_TRUE(status == kArchiveOk || status == kArchiveBad || status == kArchiveBadElement ||
                status == kArchiveMissingEnergy)
        << "variant " << variant << " status " << status;
    if (status != kArchiveOk) continue;
    // Summed in 64 bits so that the check itself cannot overflow. The work array below is sized
    // from basisCount, so a difference would mean a kernel running past it.
    int64_t slots = 0;
    for (const BasisShell& s : m->shells) slots += shell_slot_count(s);
    ASSERT_EQ(slots, m->basisCount) << "variant " << variant;
    ASSERT_LE(m->alphaOccupied, m->orbitalCount) << "variant " << variant;
    // whatever the reader accepts, the kernels can evaluate
    const float x[] = {0, 1, -2}, y[] = {0, 0.5f, 1}, z[] = {0, 3, -1};
    float values[3] = {};
    // The + 1 keeps work non-empty for molecules that load without basis functions.
    std::vector<float> work(static_cast<size_t>(m->basisCount) * kBatchSize + 1), flags(kBatchSize);
    int n = 3, core = 1, unused = 0, diagonal = 0;
    const auto* total = static_cast<const DensityMatrix*>(lookup_graphic_by_name(1, "total", m.get()));
    ASSERT_NE(total, nullptr);
    if (m->basisCount > 0) {
      // The densities are not compared with anything; the call is there to exercise every index
      // the accepted molecule holds.
      density_kernel(m.get(), m->coordinates.data(), &n, x, y, z, values, &m->basisCount,
                     total->values.data(), m->shells.data(), m->exponents.data(),
                     m->coefficients.data(), m->atomShells.data(), &core, &unused,
                     core_radius_sq_table, m->atomicNumber.data(), flags.data(), work.data(),
                     &diagonal);
    }
  }
}

}  // namespace
