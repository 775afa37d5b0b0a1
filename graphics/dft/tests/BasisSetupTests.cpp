// The frozen-core basis set-up: the element table, the basis classes, the
// reading of basis files (good, odd and hostile) and the index lists.
#include <gtest/gtest.h>

#include <cstdio>

#include "graphics/dft/DftBasis.h"
#include "graphics/dft/RadialNumerics.h"
#include "graphics/dft/tests/DftTestSupport.h"

namespace {

using namespace dft_test;
using ::testing::ExitedWithCode;

// The table is indexed directly by atomic number, so a row out of place would give an element
// another element's digits. The fixed total of 596 catches a row whose digits and count were
// changed together.
TEST(FrozenCoreTable, RowsMatchTheirAtomicNumberAndCount) {
  int total = 0;
  for (int z = 0; z < kFrozenCoreRows; ++z) {
    const FrozenCoreRow& row = frozenCoreTable[z];
    EXPECT_EQ(row.z, z);
    EXPECT_EQ(static_cast<int>(std::strlen(row.digits)), row.count) << "Z " << z;
    EXPECT_EQ(std::strlen(row.shells), 3u) << "Z " << z;
    total += row.count;
  }
  EXPECT_EQ(total, 596);
  struct Spot {
    int z;
    int count;
    const char* digits;
    const char* shells;
  } spots[] = {
      {0, 0, "", "100"},          {1, 5, "11848", "100"},
      {2, 5, "11848", "200"},     {4, 10, "1111288888", "200"},
      {5, 11, "11111288888", "210"}, {8, 10, "1111188828", "210"},
      {11, 10, "1111111182", "310"}, {12, 8, "11111182", "310"},
      {17, 9, "111111182", "320"},   {19, 10, "1111111112", "420"},
      {20, 9, "111111112", "420"},   {26, 10, "1111111112", "421"},
      {35, 12, "111111111112", "431"}, {37, 13, "1111111111121", "531"},
      {38, 12, "111111111121", "531"}, {45, 13, "1111111111111", "532"},
      {46, 13, "1111111111112", "532"}, {47, 14, "11111111111112", "532"},
      {48, 13, "1111111111112", "532"}, {50, 15, "111111111111112", "532"},
      {54, 14, "11111111111112", "532"},
  };
  // The spot rows pin the digits themselves, which the consistency checks above cannot judge.
  for (const Spot& s : spots) {
    EXPECT_EQ(frozenCoreTable[s.z].count, s.count) << "Z " << s.z;
    EXPECT_STREQ(frozenCoreTable[s.z].digits, s.digits) << "Z " << s.z;
    EXPECT_STREQ(frozenCoreTable[s.z].shells, s.shells) << "Z " << s.z;
  }
}

// A lower-case name, a trailing space, a truncated name such as DNP and a null pointer all give
// -1; no prefix match is accepted.
TEST(DftBasisClass, ExactNamesOnly) {
  struct Case {
    const char* text;
    int basisClass;
  } cases[] = {{"DN", 2}, {"DN*", 3}, {"DN**", 4}, {"DNP+", 5}, {"dn", -1},
               {"DN ", -1}, {"", -1}, {"DNP", -1}, {"DN***", -1}};
  for (const Case& c : cases) EXPECT_EQ(dft_basis_class(c.text), c.basisClass) << '"' << c.text << '"';
  EXPECT_EQ(dft_basis_class(nullptr), -1);
}

using BasisSetup = DftFixture;

// Hydrogen with the table's five functions: the first block's 1s, then
// s, p, d, s. Which survive depends on the class mask and the digits 11848.
TEST_F(BasisSetup, HydrogenDigitsPerClass) {
  // In the expected states 0 is kept and 2 is left out. Digit 4 passes from DN** on and digit 8
  // with DNP+. norbs adds 2l + 1 for each kept function: DN** keeps s, s and d, so 1 + 1 + 5 = 7,
  // and DNP+ adds p and the last s for 11.
  struct Case {
    const char* basisName;
    int firstBlock;  // functions in the first block
    std::vector<int> states;
    int norbs;
  } cases[] = {
      {"DN", 1, {0, 0, 2, 2, 2}, 2},
      {"DN*", 1, {0, 0, 2, 2, 2}, 2},
      {"DN**", 1, {0, 0, 2, 0, 2}, 7},
      {"DNP+", 1, {0, 0, 0, 0, 0}, 11},
      // every function of the first block is in the basis whatever its digit
      {"DN", 3, {0, 0, 0, 2, 2}, 5},
  };
  const LogGrid g = log_grid(201);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.basisName) + " first block " + std::to_string(c.firstBlock));
    // Without the reset serdft would return at once and the state of the previous case would be
    // checked again.
    dft_reset_setup();
    std::strcpy(g_dftBasisName, c.basisName);
    Element h = simple_element(1, g, 4);
    // move functions from the second block into the first
    for (int k = 1; k < c.firstBlock; ++k) {
      // Taking from the front keeps the loading order, so the five functions still meet the digits
      // 11848 in the same sequence.
      h.blocks[0].functions.push_back(h.blocks[1].functions.front());
      h.blocks[1].functions.erase(h.blocks[1].functions.begin());
    }
    // The shares add up to the nuclear charge 1 and none is zero; a first-block function without
    // occupation ends the run.
    for (Function& f : h.blocks[0].functions) f.occ = 1.0 / c.firstBlock;
    set_up({h}, molecule_of({1}, c.norbs));
    ASSERT_EQ(g_dft.basis[0].ndim, 5);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(g_dft.basis[0].functions[k].state, c.states[k]) << "function " << k;
    EXPECT_EQ(g_dft.Norbs, c.norbs);
  }
}

TEST_F(BasisSetup, IndexListsFollowShellAndLoadingOrder) {
  std::strcpy(g_dftBasisName, "DNP+");
  const LogGrid g = log_grid(151);
  // O-like record: 1s occupied, then s p d unoccupied (digits 1111188828, 10 functions; 4 read)
  Element o = simple_element(8, g, 3);
  // The file lists H before O while the molecule has O first, so a mix-up of record order and atom
  // order would show.
  Element h = simple_element(1, g, 0);
  testing::internal::CaptureStderr();
  // The basis count is O's s, s, p and d (1 + 1 + 3 + 5) plus the single s of H. It has to equal
  // the number of kept functions or serdft stops.
  set_up({h, o}, molecule_of({8, 1}, 1 + 1 + 3 + 5 + 1));
  testing::internal::GetCapturedStderr();
  // atom 0 (O): s s p(x y z) d(0 2 -2 1 -1); atom 1 (H): s
  const int expected[][4] = {{0, 0, 0, 0}, {0, 0, 1, 0},  {1, 1, 2, 0},  {1, -1, 2, 0}, {1, 0, 2, 0},
                             {2, 0, 3, 0}, {2, 2, 3, 0},  {2, -2, 3, 0}, {2, 1, 3, 0},  {2, -1, 3, 0},
                             {0, 0, 0, 1}};
  ASSERT_EQ(g_dft.Norbs, 11);
  for (int k = 0; k < 11; ++k) {
    // Each expected row is l, m, radial function, atom. The radial number counts within the atom,
    // so it starts again at 0 for H.
    const DftIndexEntry& e = g_dft.iso[k];
    EXPECT_EQ(e.l, expected[k][0]) << k;
    EXPECT_EQ(e.m, expected[k][1]) << k;
    EXPECT_EQ(e.radial, expected[k][2]) << k;
    EXPECT_EQ(e.atom, expected[k][3]) << k;
  }
  // Offsets by atom with the total as last entry: O owns entries 0 to 9 and H entry 10.
  EXPECT_EQ(g_dft.isobegin, (std::vector<int32_t>{0, 10, 11}));
  EXPECT_EQ(g_dft.elemIndex[0], 1);  // records in increasing Z: H, O
  // DNP+: O loads L 0..4 (25 terms), H L 0..2 (9 terms)
  EXPECT_EQ(g_dft.jsobegin, (std::vector<int32_t>{0, 25, 34}));
  // The m order differs between shells and has to be matched exactly: L = 1 runs 1 -1 0, L = 2 and
  // 3 start at 0 and put the positive m first, L = 4 puts the negative m first. The L = 2 order
  // also differs from that of the d functions in iso.
  const int order[] = {0, 1, -1, 0, 0, 1, -1, 2, -2, 0, 1, -1, 2, -2, 3, -3, 0, -1, 1, -2, 2, -3, 3, -4, 4};
  for (int k = 0; k < 25; ++k) EXPECT_EQ(g_dft.jso[k].m, order[k]) << k;
  EXPECT_EQ(g_dft.jso[24].l, 4);
  // Entry 33 is the last of H's nine terms, 25 + 9 - 1, so it has L = 2 and belongs to atom 1.
  EXPECT_EQ(g_dft.jso[33].l, 2);
  EXPECT_EQ(g_dft.jso[33].atom, 1);
}

TEST_F(BasisSetup, FreeAtomDensityAndPotential) {
  const LogGrid g = log_grid(201);
  Element h = simple_element(1, g, 0);
  // file potential: r V of a point charge plus r v_xc of the 1s density
  for (size_t k = 0; k < g.r.size(); ++k) h.blocks[0].potential[k] = -1.0 + 0.01 * g.r[k];
  testing::internal::CaptureStderr();
  set_up({h}, molecule_of({1}, 1));
  testing::internal::GetCapturedStderr();
  const DftAtomBasis& b = g_dft.basis[0];
  EXPECT_EQ(b.lmax, 0);
  for (int k : {0, 50, 120, 200}) {
    const double r = g.r[k];
    // The normalised hydrogen 1s function times r; with one electron in it u^2 / (4 pi) is r^2
    // times the density.
    const double u = 2 * r * std::exp(-r);
    EXPECT_NEAR(b.rho[k], u * u / (4 * M_PI), 1e-15);
    double exc, vup, vdown;
    // rho is stored with the factor r^2, so it is divided out before the functional is called.
    hl_xc(u * u / (4 * M_PI) / (r * r), &exc, &vup, &vdown);
    // The set-up takes the exchange-correlation part out of the file's potential; since the file
    // holds r V, vup is multiplied by r before it is subtracted.
    EXPECT_NEAR(b.rV[k], -1.0 + 0.01 * r - vup * r, 1e-13) << k;
  }
  EXPECT_EQ(b.n, 201);
  // Checks the layout spline_eval depends on: the reciprocal spacing of interval 10 sits 10 places
  // after the 201 points.
  EXPECT_NEAR(b.grid[201 + 10], 1.0 / (g.r[11] - g.r[10]), 1e-6);
}

TEST_F(BasisSetup, OddButReadableFiles) {
  const LogGrid g = log_grid(300);
  {
    SCOPED_TRACE("an element twice: the later copy wins; 300 grid points");
    Element first = simple_element(1, g), second = simple_element(1, g);
    // Different energies mark the two copies, so the result shows which record was used.
    first.Eatom = -1.0;
    second.Eatom = -2.0;
    testing::internal::CaptureStderr();
    set_up({first, second}, molecule_of({1}, 1));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(g_dft.basis[0].Eatom, -2.0);
    EXPECT_EQ(g_dft.basis[0].n, 300);
  }
  {
    SCOPED_TRACE("record Z differs from its trailer: reported, still read");
    dft_reset_setup();
    Element h = simple_element(1, g, 1);
    // The trailer still says Z = 1, and that is the value the record is found by; the message
    // shows both numbers.
    h.fileZ = 1.5;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    set_up({h}, molecule_of({1}, 2));
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find("bas 0: ifile=1 but Z=  1.5!\n"), std::string::npos) << out;
    EXPECT_NE(err.find(" less than B[0].ndim= 5 orbitals read in!"), std::string::npos) << err;
    // The table lists five hydrogen functions and the record holds two, so ndim drops to the
    // number read.
    EXPECT_EQ(g_dft.basis[0].ndim, 2);
    EXPECT_EQ(g_dft.Norbs, 2);
  }
  {
    SCOPED_TRACE("bytes left over in a record are reported");
    dft_reset_setup();
    Element h = simple_element(1, g);
    // Eight surplus bytes in the record must come back as the countdown of 8 in the message.
    h.padding = 8;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    set_up({h}, molecule_of({1}, 1));
    const std::string out = testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find(" bas 0, Z1 Z=  1.0, countdown=       8\n"), std::string::npos) << out;
  }
  {
    SCOPED_TRACE("an unoccupied copy of an occupied function is rejected");
    dft_reset_setup();
    Element h = simple_element(1, g, 1);
    // A function equal to the occupied one has nothing left once it is made orthogonal to it, so
    // it cannot be normalised and is eliminated. The molecule is therefore declared with one basis
    // function, not two.
    h.blocks[1].functions[0].u = h.blocks[0].functions[0].u;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    set_up({h}, molecule_of({1}, 1));
    const std::string out = testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find(" rejected as basis function\n"), std::string::npos);
    EXPECT_EQ(g_dft.basis[0].functions[1].state, kDftEliminated);
    EXPECT_EQ(g_dft.Norbs, 1);
  }
  {
    SCOPED_TRACE("occupations that do not sum to Z are kept and reported");
    dft_reset_setup();
    Element h = simple_element(1, g, 1);
    h.blocks[0].functions[0].occ = 0.5;
    // The occupations sum to 0.75, which the message prints as 0; the value 0.25 must survive in
    // the basis unchanged.
    h.blocks[1].functions[0].occ = 0.25;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    set_up({h}, molecule_of({1}, 2));
    const std::string out = testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find(" sum of occ's = 0 but B[0].Z=  1.0\n"), std::string::npos) << out;
    EXPECT_EQ(g_dft.basis[0].functions[1].occ, 0.25);
  }
}

TEST_F(BasisSetup, UnoccupiedFunctionsAreOrthonormalised) {
  const LogGrid g = log_grid(251);
  // DNP+ keeps all five hydrogen functions, so both added s functions and the d function stay in.
  std::strcpy(g_dftBasisName, "DNP+");
  testing::internal::CaptureStderr();
  set_up({simple_element(1, g, 4)}, molecule_of({1}, 11));
  testing::internal::GetCapturedStderr();
  const DftAtomBasis& b = g_dft.basis[0];
  // functions 1 and 4 are s functions: orthogonal to the 1s and to each other, normalised
  std::vector<double> product(b.n);
  auto overlap = [&](int i, int j) {
    for (int k = 0; k < b.n; ++k) product[k] = b.functions[i].u[k] * b.functions[j].u[k];
    // p = 3 because the product of two s functions goes as r^2 near the nucleus, that is r^(p-1).
    return radial_simpson(b.grid, product.data(), b.n, b.diadl, 3);
  };
  EXPECT_NEAR(overlap(1, 1), 1.0, 1e-12);
  EXPECT_NEAR(overlap(4, 4), 1.0, 1e-12);
  EXPECT_NEAR(overlap(1, 0), 0.0, 1e-6);
  EXPECT_NEAR(overlap(4, 1), 0.0, 1e-6);
  // The kept d function sets the highest l of the atom to 2.
  EXPECT_EQ(b.lmax, 2);
}

TEST_F(BasisSetup, SecondCallReturnsAtOnce) {
  const LogGrid g = log_grid(101);
  testing::internal::CaptureStderr();
  set_up({simple_element(1, g)}, molecule_of({1}, 1));
  testing::internal::GetCapturedStderr();
  // With the files gone a second read would end the run, so coming back at all shows that nothing
  // was opened.
  std::filesystem::remove_all(dir_ / "ov_dft_basis");
  // Another atom count and a basis count of 99 would show up in g_dft, or end the run, if the call
  // did any work.
  const ArchiveMolecule other = molecule_of({6, 6}, 99);
  int flag = 2;
  serdft(&other, &flag);
  EXPECT_EQ(flag, 2);
  EXPECT_EQ(g_dft.atomCount, 1);
  EXPECT_EQ(g_dft.Norbs, 1);
}

TEST_F(BasisSetup, ManyAtomsAndElementsAtTheLimits) {
  const LogGrid g = log_grid(61);
  std::vector<Element> elements;
  for (int z = 1; z <= 12; ++z) elements.push_back(simple_element(z, g));
  // 200 atoms and 12 elements are the largest accepted sizes; 201 and 13 are among the stops
  // tested below.
  std::vector<int> z200(200, 1), z12;
  for (int z = 1; z <= 12; ++z) z12.push_back(z);
  testing::internal::CaptureStderr();
  // The file holds 12 elements but the molecule is all hydrogen, one s function for each atom,
  // hence Norbs = 200.
  set_up(elements, molecule_of(z200, 200));
  EXPECT_EQ(g_dft.Norbs, 200);
  dft_reset_setup();
  set_up(elements, molecule_of(z12, 12));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(g_dft.Nbas, 12);
  // Basis slots follow increasing Z, so the twelfth holds Z = 12.
  EXPECT_EQ(g_dft.basis[11].Z, 12);
}

// Each stop: its message on standard error and status 2.
TEST_F(BasisSetup, EveryStopEndsWithStatusTwo) {
  const LogGrid g = log_grid(61);
  struct Case {
    const char* name;
    std::vector<Element> elements;
    std::vector<int> atoms;
    int basisCount;
    const char* basisName;
    std::string message;
  };
  std::vector<Element> thirteen;
  std::vector<int> z13;
  for (int z = 1; z <= 13; ++z) {
    thirteen.push_back(simple_element(z, g));
    z13.push_back(z);
  }
  Element n301 = simple_element(1, log_grid(301));
  Element lThree = simple_element(1, g, 1);
  lThree.blocks[1].functions[0].l = 3;
  Element unoccupied = simple_element(1, g);
  unoccupied.blocks[0].functions[0].occ = 0;
  // One function in the first block and five in the second make six, against the five the table
  // allows for hydrogen.
  Element six = simple_element(1, g, 5);
  Element lost = simple_element(1, g);
  // The record's trailer now names Z = 2, so the search for hydrogen finds no match.
  lost.trailerZ = 2;
  Element tooFew = simple_element(1, g);
  // The record states one grid point although the grid has 61, which reaches the lower limit
  // check.
  tooFew.nOverride = 1;
  const std::vector<Case> cases = {
      {"201 atoms", {simple_element(1, g)}, std::vector<int>(201, 1), 201, "DN", "Natoms>NMATOM in serdft"},
      {"13 elements", thirteen, z13, 13, "DN", "Nbas>NMBAS in setfrz"},
      {"lower-case basis", {simple_element(1, g)}, {1}, 1, "dn", " invalid DftBasisType dn in setfrz"},
      {"n = 301", {n301}, {1}, 1, "DN", "n300 in read_basis() > 300"},
      {"n = 1", {tooFew}, {1}, 1, "DN", "n<2 in read_basis()"},
      {"Norbs mismatch", {simple_element(1, g)}, {1}, 2, "DN", "setdft: Norbs=1 while nbasis=2"},
      {"Z above 54", {simple_element(1, g)}, {55}, 1, "DN", "Z>54 in setfrz"},
      {"f function", {lThree}, {1}, 1, "DNP+", "l>2 in read_basis()"},
      {"unoccupied minimal function", {unoccupied}, {1}, 1, "DN", "occ for minimal basis function"},
      {"too many functions", {six}, {1}, 1, "DN", " 5 orbitals to be read for Z1 but B[0].ndim=5!\n"},
      {"element missing", {lost}, {1}, 1, "DN", "check basis sets"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_basis_file(dir_, basis_bytes(c.elements));
    const ArchiveMolecule m = molecule_of(c.atoms, c.basisCount);
    std::strcpy(g_dftBasisName, c.basisName);
    // The statement runs in a child process, so the exit does not end the test program and g_dft
    // stays untouched here; that is why the loop needs no reset between cases. The file is written
    // beforehand, in the parent.
    EXPECT_EXIT(
        {
          int flag = 1;
          serdft(&m, &flag);
        },
        ExitedWithCode(2), "\n Error: " + literal(c.message) + " \\.\\.\\. exit to system \\.\\.\\.\n");
  }
}

TEST_F(BasisSetup, HostileBasisFilesStop) {
  const LogGrid g = log_grid(61);
  const ArchiveMolecule m = molecule_of({1}, 1);
  // Writes the bytes as the basis file and expects the message somewhere in the child's standard
  // error, together with status 2.
  auto expect_stop = [&](const std::string& bytes, const std::string& message) {
    write_basis_file(dir_, bytes);
    EXPECT_EXIT(
        {
          int flag = 1;
          serdft(&m, &flag);
        },
        ExitedWithCode(2), literal(message));
  };
  std::string good = basis_bytes({simple_element(1, g)});
  // Sixteen bytes are fewer than the 24 of a trailer, so the seek back from the end of the file
  // fails.
  expect_stop(good.substr(0, 16), "in seeking end");
  // a trailer whose begin points at itself would walk for ever
  std::string loop = basis_bytes({simple_element(2, g)});
  // The trailer is three doubles, Z, begin and end. It starts 24 bytes before the end of the file,
  // and begin is the second double, 16 bytes before the end.
  const double self = static_cast<double>(loop.size() - 24);
  std::memcpy(&loop[loop.size() - 16], &self, 8);
  expect_stop(loop, "check basis sets");
  // a negative begin
  std::string negative = loop;
  const double minus = -48;
  std::memcpy(&negative[negative.size() - 16], &minus, 8);
  expect_stop(negative, "check basis sets");
  // the record is cut short: a read runs off the end
  std::string cut = basis_bytes({simple_element(1, g)});
  std::string shortRecord = cut.substr(0, 200);
  // A consistent trailer for the shortened file: hydrogen, begin 0, end at the new file size. The
  // search then succeeds and the failure comes later, when the data run out.
  double trailer[3] = {1.0, 0.0, static_cast<double>(shortRecord.size() + 24)};
  shortRecord.append(reinterpret_cast<const char*>(trailer), 24);
  expect_stop(shortRecord, "in reading basis file");
  // no basis file at all
  std::filesystem::remove_all(dir_ / "ov_dft_basis");
  EXPECT_EXIT(
      {
        int flag = 1;
        serdft(&m, &flag);
      },
      ExitedWithCode(2), literal("cannot open " + (dir_ / "ov_dft_basis/frz/BASIS.99au").string() + " to read"));
}

TEST_F(BasisSetup, UnsetEnvironmentVariable) {
  // The missing variable is reported but does not stop the run by itself; the exit comes from
  // dft_open, whose path is then empty, which explains the two spaces in the expected message.
  unsetenv("ORVA_DFT");
  const ArchiveMolecule m = molecule_of({1}, 1);
  EXPECT_EXIT(
      {
        int flag = 1;
        serdft(&m, &flag);
      },
      ExitedWithCode(2), "cannot find env variable ORVA_DFT\n(.|\n)*cannot open  to read");
}

TEST_F(BasisSetup, FrozenCoreReport) {
  const LogGrid g = log_grid(61);
  Element h = simple_element(1, g, 4);
  h.name = "H_DN";
  h.Eatom = -0.4787;
  std::strcpy(g_dftBasisName, "DN");
  testing::internal::CaptureStderr();
  // DN keeps two of hydrogen's five functions, both s, so the molecule has two basis functions.
  set_up({h}, molecule_of({1}, 2));
  testing::internal::GetCapturedStderr();
  testing::internal::CaptureStdout();
  print_frozen_core(2);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("\n frozen core specification for basis sets: DN\n"), std::string::npos) << out;
  // The five numbers after nfroz are the states of the functions in loading order: two kept, three
  // eliminated.
  EXPECT_NE(out.find(" Z =  1  nbas = 0  nfroz = 5  0 0 2 2 2\n"), std::string::npos) << out;
  EXPECT_NE(out.find(" H_DN  z= 1   5 radial functions, atomic energy=  -0.47870 ( 0.000)\n"), std::string::npos)
      << out;
  // The orbital energy is printed in hartree and again in electronvolts, -0.5 becoming -13.6058.
  // The last column is blank for a kept function and reads "eliminated" for a dropped one.
  EXPECT_NE(out.find("  n=1  L=0  occ= 1.00  e=      -0.500000       -13.6058           \n"), std::string::npos) << out;
  EXPECT_NE(out.find("  n=2  L=1  occ= 0.00  e=      -0.500000       -13.6058 eliminated\n"), std::string::npos)
      << out;
}

}  // namespace
