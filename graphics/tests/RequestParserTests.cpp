// The request language: keywords, actions, operands, definitions and the
// request record they build.
#include <cmath>

#include "graphics/Operands.h"
#include "graphics/tests/RequestFixture.h"

namespace {

using request_fixture::RequestTest;
// Bohrs in one ångström. Requests give box limits in ångströms and the record holds them in bohrs,
// so x=-5~5 becomes about -9.45 to 9.45.
constexpr float kBohr = 1.8897259885789233f;

// A keyword is matched on the part before "=", in either case, and may be shortened as long as one
// keyword fits: "de" fits both denmat and dependent and fails, "dep" fits one. Words such as
// "shell1:" and "a#b" share index 1, the label entry.
TEST(RequestKeywords, UniquePrefixesAndLabelWords) {
  struct Case {
    const char* word;
    int status, index;
  } cases[] = {
      {"res=med", 0, 3},      {"val=0.1", 0, 2},    {"v=0.1", 17, 0},      {"s=2", 17, 0},
      {"shell1:", 0, 1},      {"a#b", 0, 1},        {"#rename=x~y", 0, 0}, {"SURFACE=vdw", 0, 17},
      {"unknown", 17, 0},     {"x=1~2", 0, 6},      {"isurf", 0, 26},      {"de", 17, 0},
      {"dep", 0, 27},         {"=3", 17, 0},        {"writes=a", 0, 25},   {"w=a", 17, 0},
  };
  for (const Case& c : cases) {
    int index = -1;
    EXPECT_EQ(lookup_request_keyword(c.word, &index), c.status) << c.word;
    // The index has a meaning only on success, so failing rows leave it unchecked.
    if (c.status == 0) {
      EXPECT_EQ(index, c.index) << c.word;
    }
  }
}

TEST(RequestKeywords, NumbersRangesAndTrimming) {
  float v = 0, lo = 0, hi = 0;
  EXPECT_EQ(parse_float_value("value=0.25", &v), 0);
  EXPECT_FLOAT_EQ(v, 0.25f);
  // A missing "=" and a text that is no number both give -1, so callers cannot tell the two apart.
  EXPECT_EQ(parse_float_value("value", &v), -1);
  EXPECT_EQ(parse_float_value("value=abc", &v), -1);
  EXPECT_EQ(parse_float_range("x=-5~5", &lo, &hi), 0);
  EXPECT_FLOAT_EQ(lo, -5);
  EXPECT_FLOAT_EQ(hi, 5);
  // A range needs both the "=" and the "~"; a single number is not read as a range with equal
  // ends.
  EXPECT_EQ(parse_float_range("x=5", &lo, &hi), -1);
  EXPECT_EQ(parse_float_range("x5~6", &lo, &hi), -1);
  std::string text = "ABC  ";
  lowercase_trim(&text);
  EXPECT_EQ(text, "abc");
  text = "   ";
  trim_trailing_blanks(&text);
  EXPECT_EQ(text, " ");  // the first character stays
}

TEST_F(RequestTest, LinesToRequests) {
  g_graphicsSettings.pruneByVdw = 0;
  // One line with the status, record flags and message it must give. Status 0 does not promise a
  // record: a completed or dependent line succeeds with nothing stored, even with the unknown word
  // "foo" in it. Status 17 does not promise an empty slot either.
  struct Case {
    const char* line;
    int status;
    int flags;              // -1: nothing stored
    const char* message;    // part of the output, or ""
  } cases[] = {
      {"surface=density value=0.002 pending", 0, 6 | 0x80, ""},
      {"surface=density value=0.002 completed", 0, -1, ""},
      {"surface=density value=0.002 unknown", 17, -1, "\nInvalid or ambiguous command (unknown)\n"},
      {"surface=density foo dependent", 0, -1, ""},
      {"isurface surface=density pending", 0, -1, ""},
      {"surface=density v=0.1 pending", 17, -1, "\nInvalid or ambiguous command (v=0.1)\n"},
      {"surface=density x=5~-5 pending", 17, -1, "\nXmax must be greater than Xmin\n"},
      {"surface=density z=5 pending", 17, -1, "\nNumeric value must be specified\n"},
      {"surface=density resolution=0 pending", 17, -1, "\nResolution must be greater than 0.0\n"},
      {"surface=density size=-1 pending", 17, -1, "\nSize must be greater than 0.0\n"},
      {"surface=density volume=density pending", 17, -1,
       "\nSURFACE and VOLUME cannot be specified together\n"},
      {"volume=density property=elpot pending", 17, -1,
       "\nPROPERTY and VOLUME cannot be specified together\n"},
      {"value=0.1 pending", 17, -1, "\nA SURFACE, VOLUME or PROPERTY keyword must be specified\n"},
      {"none: surface=density pending", 17, -1, "\nInvalid label\n"},
      {"NONE: surface=density pending", 17, -1, "\nInvalid label\n"},
      {"surface=density exact dual pending", 0, 6 | 0x10, ""},
      {"volume=density writevolume=out(ascii) pending", 0, 0x22 | 0x40 | 0x80 | 0x100, ""},
      {"volume=density writevolume=my_grid pending", 17, -1, "\nInvalid filename specified\n"},
      {"volume=density writevolume=../x pending", 17, -1, "\nInvalid filename specified\n"},
      {"surface=density writesurface=out.txt,ascii pending", 0, 6 | 0x80 | 0x200, ""},
      {"surface=density writesurface pending", 17, -1, "\nFilename must be specified\n"},
      {"surface=density eadd pending", 17, -1, "\nMO must be specified\n"},
      {"surface=density edel pending", 17, -1, "\nInvalid mo specification\n"},
      {"surface=density readvolume pending", 17, -1, "\nFilename must be specified"},
      {"property=elpot pending", 3, -1, ""},
      {"surface=none property=elpot pending", 3, -1, ""},
      {"surface=density property=curvature pending", 0, 6 | 0x80, ""},
      {"surface= pending", 17, -1, "\nUnable to parse command\n"},
      {"volume=mo3.- pending", 17, -1, "\nBadly formed command\n"},
      {"volume=mo3.x.mo4 pending", 17, -1, "\nInvalid operator\n"},
      {"surface=mo0 pending", 17, -1, "\nInvalid MO specification (4)\n"},
      {"surface=mo11 pending", 17, -1, "\nInvalid MO specification (4)\n"},
      {"surface=density property=mo11 pending", 17, 6 | 0x80 | 0x8, "\nInvalid MO specification (5)\n"},
      {"surface=density(alpha pending", 17, -1, "\nUnable to parse command\n"},
      {"surface=density[mol2,alpha] pending", 17, -1, "\nUnable to parse command\n"},
      {"surface=density_mp2 pending", 17, -1, "\nUnable to find density matrix (1)\n"},
      {"surface=density property=elpot_beta pending", 17, 6 | 0x80 | 0x8,
       "\nUnable to find density matrix (2)\n"},
      {"surface=density SURFACE=density PENDING", 0, 6 | 0x80, ""},
      {"denmat[x]", 7, -1, "\nUnable to find specified molecule\n"},
  };
  for (const Case& c : cases) {
    // The output gathers over builds, so it is emptied to tie each message to its own line.
    request_fixture::captured().clear();
    EXPECT_EQ(build(c.line), c.status) << c.line << "\n" << output();
    if (c.flags < 0) {
      // The surface operand is checked before the record is stored and the property operand after.
      // A bad orbital in the surface thus leaves no record, while "property=mo11" fails with one
      // in the slot. Callers must go by the status and not by the pointer.
      EXPECT_EQ(request(), nullptr) << c.line;
    } else {
      ASSERT_NE(request(), nullptr) << c.line;
      EXPECT_EQ(request()->flags, c.flags) << c.line;
    }
    // An empty message matches whatever was printed, which is why the next check asks successful
    // lines for silence. Failing lines without a message, such as those with status 3, are not
    // checked for it.
    EXPECT_NE(output().find(c.message), std::string::npos) << c.line << "\n" << output();
    if (c.status == 0 && c.message[0] == '\0') {
      EXPECT_EQ(output(), "") << c.line;
    }
  }
}

TEST_F(RequestTest, DensitySurfaceRecord) {
  ASSERT_EQ(build("surface=density value=0.002 pending"), 0);
  // The reference ends with the next build, which clears requests_; the later checks call
  // request() again for that reason.
  const GraphicsRequest& r = *request();
  // Without x, y or z on the line the limits stay zero.
  EXPECT_EQ(r.xmin, 0);
  EXPECT_EQ(r.zmax, 0);
  EXPECT_FLOAT_EQ(r.stepX, 0.5f);
  EXPECT_FLOAT_EQ(r.stepZ, 0.5f);
  EXPECT_FLOAT_EQ(r.value, 0.002f);
  EXPECT_FLOAT_EQ(r.cutoff, 0.7f);
  // The formula is a lower bound: 0.261 - 0.279 * ln(0.002) = 1.995 is below 2.0, so 2.0 stands.
  EXPECT_FLOAT_EQ(r.size, 2.0f);  // formula A gives 1.995
  EXPECT_EQ(r.targetFile, "gr_request.1");
  ASSERT_EQ(r.terms.size(), 1u);
  const RequestTerm& t = *r.terms[0];
  EXPECT_EQ(t.kind, 1);
  EXPECT_EQ(t.propertyFlags, 1);
  EXPECT_EQ(t.a, 4);
  EXPECT_EQ(t.density, molecule_->densities[0].get());
  EXPECT_EQ(t.molecule, molecule_.get());
  // A smaller value reaches further out: ln(0.0001) = -9.21 gives 2.83, which now replaces the
  // 2.0.
  ASSERT_EQ(build("surface=density value=0.0001 pending"), 0);
  EXPECT_FLOAT_EQ(request()->size, 0.261f - 0.279f * std::log(0.0001f));
  // Orbitals have a bound of their own, here at the value 0.032 as the line names none: 0.826 +
  // 0.26 * 3.442 = 1.72. The requested size of 1 is below it and is raised.
  ASSERT_EQ(build("surface=homo size=1 pending"), 0);
  EXPECT_FLOAT_EQ(request()->size, 0.826f - 0.26f * std::log(0.032f));
}

TEST_F(RequestTest, BoxStepsSizeAndLabel) {
  ASSERT_EQ(build("shell1: surface=vdw x=-5~5 res=inter size=1.5 cutoff=9 pending  "), 0);
  const GraphicsRequest& r = *request();
  EXPECT_FLOAT_EQ(r.xmin, -5 * kBohr);
  EXPECT_FLOAT_EQ(r.xmax, 5 * kBohr);
  // Setting x alone leaves the other axes at zero; they are not filled from x.
  EXPECT_EQ(r.ymin, 0);
  // The resolution word sets the step of an axis even where the line gives it no limits: "inter"
  // makes 0.375 and "medium" 0.5.
  EXPECT_FLOAT_EQ(r.stepY, 0.375f);
  EXPECT_FLOAT_EQ(r.size, 1.5f);  // a surface grid sets no minimum size
  EXPECT_FLOAT_EQ(r.cutoff, 9);
  EXPECT_EQ(r.value, 0);
  EXPECT_EQ(r.label, "shell1");
  EXPECT_EQ(r.terms[0]->propertyFlags, 0x100000);
  // The vdw surface is made without a density, so code that follows the pointer must expect null
  // here.
  EXPECT_EQ(r.terms[0]->density, nullptr);
  ASSERT_EQ(build("label=Shell2 surface=density resolution=medium pending"), 0);
  // The label keeps its capital letter although keywords are matched without regard to case.
  EXPECT_EQ(request()->label, "Shell2");
  EXPECT_FLOAT_EQ(request()->stepX, 0.5f);
}

TEST_F(RequestTest, PropertyWords) {
  g_graphicsSettings.pruneByVdw = 1.5f;
  // One operand word and the term it must become; term 0 belongs to the surface and term 1 to the
  // property. For an orbital, a is its number and b its spin: with five occupied, homo-2 is 3 and
  // lumo+1 is 6 + 1 = 7. A "g" after the word adds 0x200. A word that fits nothing is no error: it
  // becomes a term with flags 8 and the word as label, to be looked up by name.
  struct Case {
    const char* line;
    int term;
    int flags, a, b, c;
    const char* density;  // name, or "" for none
    const char* label;
  } cases[] = {
      {"surface=homo pending", 0, 2, 5, 1, 0, "total", ""},
      {"surface=lumo+1 pending", 0, 2, 7, 1, 0, "total", ""},
      {"surface=homo-2 pending", 0, 2, 3, 1, 0, "total", ""},
      {"surface=mo12g pending", 0, 0x202, 0, 0, 0, "", ""},  // 12 > 10 orbitals: see below
      {"surface=mo7g pending", 0, 0x202, 7, 1, 0, "total", ""},
      {"surface=bhomo pending", 0, 8, 0, 0, 0, "total", "bhomo"},
      {"surface=lemon pending", 0, 8, 0, 0, 0, "total", "lemon"},
      {"surface=Shell1 pending", 0, 8, 0, 0, 0, "total", "Shell1"},
      {"surface=potential pending", 0, 4, 4, 203, 0, "total", ""},
      {"surface=pottrunc pending", 0, 4, 4, 303, 0, "total", ""},
      {"surface=density property=pottrunc pending", 1, 4, 4, 3, 0, "total", ""},
      {"surface=density property=elpot_mulliken pending", 1, 4, 0, 7, 2, "total", ""},
      {"surface=density property=elpot(charges) pending", 1, 4, 0, 7, 4, "total", ""},
      {"surface=density property=elpot_alpha pending", 1, 4, 4, 3, 0, "alpha", ""},
      {"surface=density property=elpotg_q2 pending", 1, 0x204, 0, 7, 7, "total", ""},
      {"surface=ionization3 pending", 0, 0x10, 4, 1, 3, "total", ""},
      {"surface=ionization pending", 0, 0x10, 4, 1, 0, "total", ""},
      {"surface=lipo3 pending", 0, 0x1020, 4, 1, 0, "total", ""},
      {"surface=sas pending", 0, 0x100000, 0, 0, 1, "", ""},
      {"surface=extreme1+3 pending", 0, 0x4000, 4, 0, 3, "total", ""},
      {"surface=spin pending", 0, 1, 8, 0, 0, "spin", ""},
      {"surface=densityg pending", 0, 0x201, 4, 0, 0, "total", ""},
      {"surface=fdensity pending", 0, 0x41, 4, 0, 0, "total", ""},
      {"surface=density[alpha] pending", 0, 1, 4, 0, 0, "alpha", ""},
      {"surface=density(alpha) pending", 0, 1, 4, 0, 0, "alpha", ""},
      {"surface=density property=vdw pending", 1, 8, 0, 0, 0, "total", "vdw"},
  };
  for (const Case& c : cases) {
    request_fixture::captured().clear();
    const int status = build(c.line);
    // The word itself is well formed, but the molecule has 10 orbitals, so the build refuses
    // number 12 and there is no term to compare.
    if (std::string(c.line) == "surface=mo12g pending") {
      EXPECT_EQ(status, 17);
      continue;
    }
    ASSERT_EQ(status, 0) << c.line << "\n" << output();
    // Stops before the index below would run past the terms.
    ASSERT_GT(request()->terms.size(), static_cast<size_t>(c.term)) << c.line;
    const RequestTerm& t = *request()->terms[c.term];
    EXPECT_EQ(t.propertyFlags, c.flags) << c.line;
    EXPECT_EQ(t.a, c.a) << c.line;
    EXPECT_EQ(t.b, c.b) << c.line;
    EXPECT_EQ(t.c, c.c) << c.line;
    // A term without a density counts as the empty name, which keeps the null pointer of the vdw
    // and sas rows from being followed.
    EXPECT_EQ(t.density ? t.density->name : std::string(), c.density) << c.line;
    EXPECT_EQ(t.label, c.label) << c.line;
  }
}

TEST_F(RequestTest, ExpressionsOperatorsAndSpin) {
  ASSERT_EQ(build("volume=mo3.-.mo4 pending"), 0);
  ASSERT_EQ(request()->terms.size(), 2u);
  // An operator is kept on the term to its left, so the last term of an expression has 0.
  EXPECT_EQ(request()->terms[0]->op, 2);
  EXPECT_EQ(request()->terms[1]->op, 0);
  EXPECT_EQ(request()->flags, 0x22 | 0x80);
  ASSERT_EQ(build("surface=density property=elpot_mulliken.+.elpot pending"), 0);
  // Index 0 is the surface; the two property operands follow it in the order written.
  EXPECT_EQ(request()->terms[1]->b, 7);
  EXPECT_EQ(request()->terms[2]->b, 3);  // the second is the wave-function potential
  EXPECT_EQ(request()->terms[1]->op, 1);
  const std::pair<const char*, int> operators[] = {{"+", 1}, {"-", 2}, {"*", 3}, {"/", 4},
                                                    {"r", 5}, {"p", 6}, {"x", 0}};
  // The unknown "x" gives 0, the same number that marks a term without an operator, so the parser
  // must refuse it before it is stored.
  for (const auto& op : operators) EXPECT_EQ(parse_operator(op.first), op.second) << op.first;
  // open shell: beta orbitals and the checks of polarization potentials
  auto open = request_fixture::small_molecule(true);
  // The list holds plain pointers, so the test keeps the molecule alive through open while it is
  // listed.
  g_moleculeList = {open.get()};
  ASSERT_EQ(build("surface=bhomo pending"), 0);
  // Four beta electrons make orbital 4 the highest occupied, with spin 2. On the closed-shell
  // molecule the same word became a label.
  EXPECT_EQ(request()->terms[0]->a, 4);
  EXPECT_EQ(request()->terms[0]->b, 2);
  EXPECT_EQ(build("surface=bsomo pending"), 0);
  EXPECT_EQ(request()->terms[0]->propertyFlags, 8);  // beta somo is no orbital
  EXPECT_EQ(build("surface=polpot pending"), 17);
  EXPECT_NE(output().find("\nNot supported for open-shell molecules\n"), std::string::npos);
  // Puts the fixture's molecule back, which also keeps the list from pointing at open once the
  // test has ended.
  g_moleculeList = {molecule_.get()};
  g_dftFlag = 1;
  EXPECT_EQ(build("surface=locali pending"), 17);
  EXPECT_NE(output().find("\nLOCALI is not supported at this time for DFT-based graphics\n"),
            std::string::npos);
  // POSTHF under DFT only prints a notice and the request is still built, whereas LOCALI above is
  // refused.
  EXPECT_EQ(build("surface=density posthf pending"), 0);
  EXPECT_NE(output().find("\nPOSTHF has no meaning for DFT-based graphics\n"), std::string::npos);
}

// A correlated result without a density of its own (CCSD(T) leaves its SCF
// orbitals) draws its SCF density and says so; NOPOSTHF asks for it.
TEST_F(RequestTest, PostHFDensities) {
  std::snprintf(molecule_->method, sizeof molecule_->method, "CCSD(T)");
  // With no correlated density in the molecule the build still succeeds, and the printed line is
  // the only sign of the substitution.
  ASSERT_EQ(build("surface=density pending"), 0);
  EXPECT_EQ(request()->terms[0]->density->name, "total");
  EXPECT_NE(output().find(" The archive holds no CCSD(T) density: the surface is of the SCF density.\n"),
            std::string::npos)
      << output();
  g_graphicsSettings.noPostHF = 1;
  ASSERT_EQ(build("surface=density pending"), 0);
  EXPECT_EQ(request()->terms[0]->density->name, "total");
  // The setting must be off again, or the requests below would go on asking for the SCF density.
  g_graphicsSettings.noPostHF = 0;
  // Now the molecule carries a correlated density, both as values and as a named matrix, and the
  // plain word "density" picks it over "total" without being asked.
  molecule_->postHFDensity.assign(5, 0.0f);
  auto mp2 = std::make_unique<DensityMatrix>();
  mp2->name = "total_mp2";
  mp2->values = {0.0f};
  molecule_->densities.push_back(std::move(mp2));
  ASSERT_EQ(build("surface=density pending"), 0);
  EXPECT_EQ(request()->terms[0]->density->name, "total_mp2");
  // The short form "_mp2" is completed to the stored name "total_mp2".
  ASSERT_EQ(build("surface=density_mp2 pending"), 0);
  EXPECT_EQ(request()->terms[0]->density->name, "total_mp2");
}

TEST_F(RequestTest, OrbitalSpecifications) {
  // Three outcomes: 0 for an orbital, -1 for a word that is none, and 3 for a beta orbital of a
  // closed-shell molecule. The range is not checked here, so mo12g passes with 10 orbitals and it
  // is the build that refuses it. In a closed shell somo counts from the same orbital 5 as homo.
  struct Case {
    const char* word;
    int status, orbital, spin, gradient;
  } cases[] = {
      {"homo", 0, 5, 1, 0},    {"ahomo", 0, 5, 1, 0},  {"lumo", 0, 6, 1, 0},   {"lumo+2", 0, 8, 1, 0},
      {"homo-1", 0, 4, 1, 0},  {"somo", 0, 5, 1, 0},   {"somo-1", 0, 4, 1, 0}, {"mo12g", 0, 12, 1, 1},
      {"bhomo", 3, 0, 0, 0},   {"density", -1, 0, 0, 0}, {"mox", -1, 0, 0, 0}, {"homo-", -1, 0, 0, 0},
      {"lemon", -1, 0, 0, 0},
  };
  for (const Case& c : cases) {
    int orbital = 0, spin = 0, gradient = 0;
    EXPECT_EQ(parse_mo_spec(c.word, &orbital, &spin, molecule_.get(), &gradient), c.status) << c.word;
    // The outputs are compared on success alone.
    if (c.status != 0) continue;
    EXPECT_EQ(orbital, c.orbital) << c.word;
    EXPECT_EQ(spin, c.spin) << c.word;
    EXPECT_EQ(gradient, c.gradient) << c.word;
  }
  auto open = request_fixture::small_molecule(true);
  int orbital = 0, spin = 0, gradient = 0;
  // Counts down from the highest occupied beta orbital: 4 - 2 = 2. Beta somo stays refused even in
  // an open shell.
  EXPECT_EQ(parse_mo_spec("bhomo-2", &orbital, &spin, open.get(), &gradient), 0);
  EXPECT_EQ(orbital, 2);
  EXPECT_EQ(spin, 2);
  EXPECT_EQ(parse_mo_spec("bsomo", &orbital, &spin, open.get(), &gradient), 3);
}

TEST_F(RequestTest, OperandWordForms) {
  std::vector<std::string> parts;
  ArchiveMolecule* m = nullptr;
  struct Case {
    const char* word;
    int status;
    std::vector<std::string> parts;
  } cases[] = {
      {"density", 0, {"density"}},
      {"elpot_mulliken", 0, {"elpot", "mulliken"}},
      {"elpot(nbo)", 0, {"elpot", "nbo"}},
      {"a(b_c)", 0, {"a(b", "c)"}},  // the first "_" separates, even after "("
      {"density_mp2", 0, {"density", "total_mp2"}},
      {"density[alpha]", 0, {"density", "alpha"}},
      {"density(alpha", 17, {}},
      {"density[x,alpha]", 17, {}},
  };
  for (const Case& c : cases) {
    // The word is split into a name and a qualifier, whichever of "_", "(" or "[" stands between
    // them, and the molecule is returned along with the parts.
    EXPECT_EQ(parse_request_tokens(c.word, &parts, &m), c.status) << c.word;
    if (c.status == 0) {
      EXPECT_EQ(parts, c.parts) << c.word;
      EXPECT_EQ(m, molecule_.get()) << c.word;
    }
  }
  // file names: no molecule, brackets hold the form, comma forms refused
  EXPECT_EQ(parse_request_tokens("out[ascii]", &parts, nullptr), 0);
  EXPECT_EQ(parts, (std::vector<std::string>{"out", "ascii"}));
  EXPECT_EQ(parse_request_tokens("out[a,ascii]", &parts, nullptr), 17);
  EXPECT_EQ(parse_request_tokens("out[eadd=1]", &parts, nullptr), 17);
  // A single operand of 80 characters is too long, whatever the length of the line around it.
  EXPECT_EQ(parse_request_tokens(std::string(80, 'a').c_str(), &parts, &m), 17);
}

TEST_F(RequestTest, TransitionDensities) {
  // Moves an electron from homo, 5, to lumo, 6. The term refers to a new density named by a
  // running number, which goes on with the next build and makes the second one DMAT#02. Orbitals
  // may be words, plain numbers or numbers with a spin letter.
  ASSERT_EQ(build("surface=density[eadd=lumo,edel=homo] pending"), 0);
  EXPECT_EQ(request()->terms[0]->density->name, "DMAT#01");
  ASSERT_EQ(build("surface=density[eadd=7,edel=a5] pending"), 0);
  EXPECT_EQ(request()->terms[0]->density->name, "DMAT#02");
  // Three ways out of range for this molecule: above its 10 orbitals, a beta orbital in a closed
  // shell, and below 1.
  for (const char* line : {"surface=density[eadd=11] pending", "surface=density[eadd=b6] pending",
                           "surface=density[eadd=0] pending"}) {
    EXPECT_EQ(build(line), 17) << line;
  }
  std::string name;
  // The list is given directly because the limit is on the entries of one list, not on the orbital
  // numbers: 6 is valid each time, and the repeats are counted one by one.
  EXPECT_EQ(build_transition_density("eadd=6,eadd=6,eadd=6,eadd=6,eadd=6,eadd=6,eadd=6,eadd=6,"
                                     "eadd=6,eadd=6,eadd=6",
                                     &name, molecule_.get()),
            17);  // an eleventh orbital in one list
}

TEST_F(RequestTest, DefinitionsGroupDenmatReadvolume) {
  table({{"group x=-4~4 size=5", "1"},
         {"surface=density x=-1~1 res=high size=9 pending", "gr_request.2"},
         {"Dm: denmat eadd=lumo edel=homo", "3"},
         {"denmat[nobody]=total", "4"},
         {"Dx: denmat eadd=11", "5"},
         {"Dy: denmat eadd=b6", "6"}});
  // A group line stores no record but changes the requests after it, so the lines must be built in
  // table order.
  EXPECT_EQ(build_request(0, &requests_), 0);
  EXPECT_EQ(requests_[0], nullptr);
  ASSERT_EQ(build_request(1, &requests_), 0);
  const GraphicsRequest& r = *requests_[1];
  // The group wins over the line's own words: the box is -4~4 and not -1~1, the size 5 and not 9.
  // The step is 0.5 in spite of res=high, since the group's resolution counts too and it names
  // none.
  EXPECT_FLOAT_EQ(r.xmin, -4 * kBohr);
  EXPECT_FLOAT_EQ(r.xmax, 4 * kBohr);
  // Axes the group leaves open are taken from the atoms, unlike a request without a group, whose
  // open axes stay at zero. The second atom lies at z = 1.8, so the upper limit must be beyond it.
  EXPECT_LT(r.ymin, 0);  // the atoms' box, radii times 3
  EXPECT_GT(r.zmax, 1.8f);
  EXPECT_FLOAT_EQ(r.stepX, 0.5f);
  EXPECT_FLOAT_EQ(r.size, 5);
  EXPECT_EQ(build_request(2, &requests_), 0);
  // The definition was labelled "Dm" and is found as "dm", so names differing only in case would
  // meet.
  EXPECT_NE(lookup_graphic_by_name(1, "dm", molecule_.get()), nullptr);
  // An unknown molecule has its own status, 7, apart from the 17 of a malformed line.
  EXPECT_EQ(build_request(3, &requests_), 7);
  EXPECT_NE(output().find("\nUnable to find specified molecule\n"), std::string::npos);
  EXPECT_EQ(build_request(4, &requests_), 17);
  EXPECT_NE(output().find("\nInvalid MO specification (3)\n"), std::string::npos);
  EXPECT_EQ(build_request(5, &requests_), 17);
  EXPECT_NE(output().find("\nClosed-shell molecule\n"), std::string::npos);
}

TEST_F(RequestTest, GridFileCounterAndReadSurface) {
  table({{"volume=density writevolume pending", "a"},
         {"volume=density writevolume completed", "b"},
         {"volume=density writevolume pending", "c"}});
  // The completed line succeeds without a record, yet takes number 2. A request therefore keeps
  // its file name when others before it are finished.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(build_request(i, &requests_), 0);
  EXPECT_EQ(requests_[0]->gridFile, "grid_file.1");
  EXPECT_EQ(requests_[2]->gridFile, "grid_file.3");  // completed lines count too

  // The point file starts with the number of points, followed by the coordinates of each. The bare
  // name is found because the scratch directory is the working directory.
  request_fixture::write_text(dir_ / "Points.dat", "1\n1.0 2.0 3.0\n");
  ASSERT_EQ(build("readsurface=Points.dat[ascii] property=elpot pending"), 0);
  EXPECT_EQ(request()->flags, 1 | 8 | 0x80);
  ASSERT_EQ(request()->terms.size(), 2u);
  // The points read become an object that term 0 refers to, and the property is evaluated as term
  // 1 on them.
  EXPECT_EQ(request()->terms[0]->kind, 4);
  EXPECT_EQ(request()->terms[0]->object->pointCount, 1);
  EXPECT_EQ(request()->terms[1]->kind, 2);
  // The file was written as "Points.dat"; were names put into lower case like keywords, this
  // request would succeed where it must fail.
  EXPECT_EQ(build("readsurface=points.dat[ascii] property=elpot pending"), 17);  // case kept
  EXPECT_NE(output().find("\nUnable to read list (1)\n"), std::string::npos);
}

TEST_F(RequestTest, RoomOfALine) {
  std::string many = "surface=density";
  for (int i = 0; i < 40; ++i) many += " pending";
  // 15 characters and 40 times 8 make 335, more than a request line may hold.
  EXPECT_EQ(build(many), 17);
  // The whole line has 157 characters and would fit; it is the single word of 141 that is too
  // long.
  EXPECT_EQ(build("surface=density " + std::string(140, 'x') + ":"), 17);
  table({{"surface=density pending", "gr"}});
  // The mark alone decides: this line is short, but one that an earlier edit could not fit must
  // not be built from its incomplete text.
  g_requestTable[0].tooLong = 1;
  EXPECT_EQ(build_request(0, &requests_), 17);
  EXPECT_NE(output().find("Request line too long"), std::string::npos);
  EXPECT_EQ(build("surface=density pending" + std::string(3, ' ')), 0);
  // The target becomes a file name, so it may not lead out of the working directory; the request
  // line itself is in order.
  table({{"surface=density pending", "../elsewhere"}});
  EXPECT_EQ(build_request(0, &requests_), 17);
  EXPECT_NE(output().find("\nInvalid filename specified\n"), std::string::npos);
}

}  // namespace
