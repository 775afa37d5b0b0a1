// Pharmacophore matcher: descriptions, error codes, the enumeration and a
// synthetic molecule made from the pharmacophore by a known motion.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "geometry/Pharm.h"
#include "geometry/Superpose.h"
#include "kx/KXOutput.h"

namespace {

// The template asks for kHPhobe while the molecules supply kHPhobeRing, whose bit 0x800 lies
// inside the 0xFF00 of kHPhobe; the match tests need the two to be accepted as one type.
constexpr uint32_t kHBA = 0x80000001u, kHBAlp = 0x80000002u, kHBD = 0x80000010u, kHPhobe = 0x8000FF00u,
                   kHPhobeRing = 0x80000800u, kRing = 0x80010000u, kVolume = 0xC0000000u;

// Fills CfdCenter by position, so the arguments must stay in that struct's member order. Priority
// 0 is neither optional nor MUST_FIT; the trace shows it as MUST_EXIST.
CfdCenter rec(uint32_t code, int group, double x, double y, double z, double radius = 1.0, double weight = 1.0,
              int priority = 0) {
  return CfdCenter{code, group, x, y, z, radius, weight, priority};
}

// Acceptor with an optional lone pair, donor, two hydrophobes, an optional
// aromatic ring and an excluded volume.
std::vector<CfdCenter> templateRecords() {
  // Group 1 ties the lone pair to its acceptor. Tests address these records by index and count
  // them, so a new record changes their expected numbers.
  return {rec(kHBA, 1, 0, 0, 0),
          rec(kHBAlp, 1, 0, -1, 0, 0.8, 0.5, kCfdOkToMiss),
          rec(kHBD, 2, 4, 0, 0),
          rec(kHPhobe, 3, 2, 3.5, 0.5),
          rec(kHPhobe, 4, -1.5, 3, 2),
          rec(kRing, 5, 5, 3, -1, 1.0, 1.0, kCfdOkToMiss),
          rec(kVolume, 6, 2, -4, 0, 1.5)};
}

// The known motion that makes the molecule from the template (row-major).
void motion(double* m) { Trans4(m, 2.0, -1.0, 3.0, 0.6, -0.4, 1.1); }

// p is both source and destination, so Trans4x3 must read the whole point before overwriting it.
// Radius and weight fall back to 1.0 whatever the template has.
CfdCenter movedRec(const double* m, uint32_t code, int group, double x, double y, double z) {
  double p[3] = {x, y, z};
  Trans4x3(m, p, p);
  return rec(code, group, p[0], p[1], p[2]);
}

// The molecule: the template's centres moved, plus decoys. withRing false
// leaves the optional ring out.
std::vector<CfdCenter> moleculeRecords(bool withRing) {
  double m[16];
  motion(m);
  // Tests rely on these positions. The ring goes last, as record 8, so that leaving it out shifts
  // no other index. Before the motion the carbon is 0.5 from the volume's centre at (2, -4, 0),
  // inside its radius of 1.5.
  std::vector<CfdCenter> r = {movedRec(m, kHBA, 1, 0, 0, 0),
                              movedRec(m, kHBAlp, 1, 0, -1, 0),
                              movedRec(m, kHBD, 2, 4, 0, 0),
                              movedRec(m, kHPhobeRing, 3, 2, 3.5, 0.5),
                              movedRec(m, kHPhobeRing, 4, -1.5, 3, 2),
                              movedRec(m, kHBA, 10, 9, 9, 9),          // decoy acceptor
                              movedRec(m, kHPhobeRing, 11, -8, 0, 6),  // decoy hydrophobe
                              movedRec(m, 6, 12, 2, -4.5, 0)};         // a carbon inside the excluded volume
  if (withRing) r.push_back(movedRec(m, kRing, 5, 5, 3, -1));
  return r;
}

// The output callback is a bare function pointer and can't carry a string of its own, hence this
// global. It keeps growing, so clear it before each step whose text is searched.
std::string gOut;
void capture(const char* text) { gOut += text; }

struct Match {
  int status;
  double quality, plain, exclusion, matrix[16];
  int within;
  std::vector<int> assignment;
};

// The -9 fill tells slots that were not written from the -1 that stands for a missing centre.
Match readMatch(Pharm* p, int index) {
  Match m{};
  m.assignment.assign(p->inputCount, -9);
  m.status = getAlignRotx2(p, index, &m.quality, &m.plain, &m.within, m.matrix, m.assignment.data(), &m.exclusion);
  return m;
}

}  // namespace

TEST(Pharm, NextCombinationEnumeratesOrderedSelections) {
  std::vector<std::vector<int>> seen;
  // A leading -1 means "before the first selection", so the first call yields (0, 1, 2).
  int v[3] = {-1, 0, 0};
  ASSERT_EQ(nextCombination(3, 3, v, nullptr), 0);
  // The assertion above has already produced a selection, so it must be stored before the next
  // step.
  do seen.push_back({v[0], v[1], v[2]});
  while (nextCombination(3, 3, v, nullptr) == 0);
  const std::vector<std::vector<int>> all = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
  EXPECT_EQ(seen, all);
  EXPECT_EQ(std::vector<int>(v, v + 3), std::vector<int>({0, 0, 0}));  // wrapped

  int w[2] = {-1, 0}, mark[2] = {0, 0};
  int count = nextCombination(4, 2, w, nullptr) == 0;
  // Cleared so that the marks come from the next step alone: slot 0 keeps its value, slot 1
  // changes, and only mark[1] is set.
  mark[0] = mark[1] = 0;
  EXPECT_EQ(nextCombination(4, 2, w, mark), 0);  // (0,1) -> (0,2)
  EXPECT_EQ(mark[0], 0);
  EXPECT_EQ(mark[1], 1);
  ++count;
  while (nextCombination(4, 2, w, nullptr) == 0) ++count;
  // One from the first call, one from the marked step and ten from the loop: 4 * 3 = 12 ordered
  // pairs without repeats.
  EXPECT_EQ(count, 12);
  // Three different items can't be drawn from two, so even the first call fails.
  int x[3] = {-1, 0, 0};
  EXPECT_EQ(nextCombination(2, 3, x, nullptr), -1);
}

TEST(Pharm, PharmacophoreDescription) {
  char err[kPharmErrorSize];
  const std::vector<CfdCenter> t = templateRecords();
  Pharm* p = getPharm(static_cast<int>(t.size()), t.data(), 0, err);
  ASSERT_NE(p, nullptr) << err;
  EXPECT_STREQ(err, "");
  // The seven records split into 5 centres, 1 lone pair (emptyTotal) and 1 volume. The two
  // hydrophobes share a set, giving 4 sets and a multiCount of 1. The lone pair may also be
  // missed, yet optionalCount covers just the ring.
  EXPECT_EQ(p->inputCount, 7);
  EXPECT_EQ(p->centerCount, 5);
  EXPECT_EQ(p->setCount, 4);
  EXPECT_EQ(p->optionalCount, 1);
  EXPECT_EQ(p->multiCount, 1);
  EXPECT_EQ(p->emptyTotal, 1);
  EXPECT_EQ(p->volumeCount, 1);
  EXPECT_EQ(p->hydrophobeSet, 2);
  EXPECT_EQ(p->setFirst[2], 2);
  // setLast is inclusive: set 2 holds centres 2 and 3.
  EXPECT_EQ(p->setLast[2], 3);
  // The hydrophobes differ by (3.5, 0.5, -1.5), about 3.84 apart. Less 2.4 that leaves 1.44, and
  // the field holds its square, about 2.075.
  const double gap = std::sqrt(3.5 * 3.5 + 0.5 * 0.5 + 1.5 * 1.5) - 2.4;
  EXPECT_NEAR(p->hydrophobeExclusion, gap * gap, 1e-12);
  // Distance rules: plain above the diagonal, squared below.
  const int cc = p->centerCount;
  // Acceptor and donor are 4.0 apart with a slack of 2.1, so the range is 1.9 to 6.1. Code that
  // compares squared distances must read the mirrored cell, 37.21 here.
  EXPECT_NEAR(p->maxDistance[0 * cc + 1], 4.0 + 2.1, 1e-12);
  EXPECT_NEAR(p->maxDistance[1 * cc + 0], 6.1 * 6.1, 1e-12);
  EXPECT_NEAR(p->minDistance[0 * cc + 1], 4.0 - 2.1, 1e-12);
  EXPECT_EQ(releasePharm(p), 0);
  EXPECT_EQ(releasePharm(nullptr), 0);
}

TEST(Pharm, MustFitCentresComeFirst) {
  char err[kPharmErrorSize];
  const std::vector<CfdCenter> t = {rec(kHBD, 1, 0, 0, 0),  rec(kHBA, 2, 3, 0, 0, 1, 1, kCfdMustFit),
                                    rec(kHBD, 3, 0, 3, 0),  rec(kHBD, 4, 0, 0, 3, 1, 1, kCfdMustFit),
                                    rec(kHBA, 5, 3, 3, 0, 1, 1, kCfdMustFit)};
  Pharm* p = getPharm(static_cast<int>(t.size()), t.data(), 0, err);
  ASSERT_NE(p, nullptr) << err;
  // The all-MUST_FIT acceptor set first; in the donor set the MUST_FIT
  // centre moves to the front.
  EXPECT_EQ(p->setCode[0], kHBA);
  // The acceptors, groups 2 and 5, take centres 0 and 1, so the donors start at centre 2, with
  // group 4 ahead of groups 1 and 3.
  EXPECT_EQ(p->centers[2].group, 4);
  EXPECT_EQ(p->mustFitCount, 3);
  // A 5 by 5 table over the reordered centres: 0 and 1 are both MUST_FIT, while centre 3 is a
  // plain donor.
  EXPECT_EQ(p->mustFitPair[0 * 5 + 1], 1);
  EXPECT_EQ(p->mustFitPair[0 * 5 + 3], 0);
  releasePharm(p);
}

TEST(Pharm, DescriptionErrors) {
  struct Case {
    const char* name;
    std::vector<CfdCenter> records;
    const char* message;
  };
  // One acceptor and nine lone pairs make ten records; the ninth lone pair, record 10, is the one
  // refused.
  std::vector<CfdCenter> nine = {rec(kHBA, 1, 0, 0, 0)};
  for (int i = 0; i < 9; ++i) nine.push_back(rec(kHBAlp, 1, 0, 0, i));
  // These messages count records from 1: the lone pair at index 1 is center #2. The first case
  // also has a lone pair without its acceptor, but the lack of any centre is what gets reported.
  const Case cases[] = {
      {"only parts, volumes and ignored records",
       {rec(kHBAlp, 1, 0, 0, 0), rec(kVolume, 2, 0, 0, 0), rec(0, 3, 0, 0, 0), rec(kHBA, 4, 0, 0, 0, 1, 1, 5)},
       "No legal pharmacaphore centers found."},
      {"part without its centre",
       {rec(kHBA, 1, 0, 0, 0), rec(kHBAlp, 7, 0, 0, 0)},
       "Part 1 of 2 part HBA_lp group not found. center #2 group 7"},
      {"nine empties", nine, "Too many parts for group 1, with center 10"},
      {"mixed empty priorities",
       {rec(kHBA, 1, 0, 0, 0), rec(kHBAlp, 1, 0, 0, 1), rec(kHBAlp, 1, 0, 1, 0, 1, 1, kCfdOkToMiss)},
       " All empties in a group must have the same priority.  Group 1 (center=3), HBA_lp does not"},
  };
  for (const Case& c : cases) {
    // The old text must be replaced by the message, not kept or extended.
    char err[kPharmErrorSize] = "stale";
    EXPECT_EQ(getPharm(static_cast<int>(c.records.size()), c.records.data(), 0, err), nullptr) << c.name;
    EXPECT_STREQ(err, c.message) << c.name;
  }
  // The codes behind the messages.
  Pharm p;
  // getPharm returns just null on failure, so the codes are read from pharmParse. One Pharm is
  // reused, so pharmInit must drop what the last parse left.
  pharmInit(&p);
  char err[kPharmErrorSize];
  EXPECT_EQ(pharmParse(&p, 2, cases[1].records.data(), 0, err), 5);
  pharmInit(&p);
  EXPECT_EQ(pharmParse(&p, 10, nine.data(), 0, err), 6);
  pharmInit(&p);
  EXPECT_EQ(pharmParse(&p, 3, cases[3].records.data(), 0, err), 4);
  pharmInit(&p);
  EXPECT_EQ(cfdParse(&p, 0, nullptr, err), 7);
  EXPECT_STREQ(err, "No valid pharmacaphore centers\n");
}

TEST(Pharm, MoleculeErrors) {
  char err[kPharmErrorSize];
  const std::vector<CfdCenter> t = templateRecords();
  Pharm* p = getPharm(static_cast<int>(t.size()), t.data(), 0, err);
  ASSERT_NE(p, nullptr);
  std::vector<CfdCenter> tooMany = {rec(kHBA, 1, 0, 0, 0)};
  for (int i = 0; i < 9; ++i) tooMany.push_back(rec(kHBAlp, 1, 0, 0, i));
  struct Case {
    const char* name;
    std::vector<CfdCenter> records;
    int code;
    const char* message;
  };
  // Codes repeat: 8 stands for a bad group number and for too few candidates, so the message is
  // compared too. The bad group messages count records from 0, those for repeated groups and
  // second parts from 1.
  const Case cases[] = {
      {"negative group", {rec(kHBA, 1, 0, 0, 0), rec(kHBD, -1, 0, 0, 0)}, 8, "Bad group number (-1) for center #1"},
      {"huge group", {rec(kHBA, 2147483647, 0, 0, 0)}, 8, "Bad group number (2147483647) for center #0"},
      {"group used twice", {rec(kHBA, 1, 0, 0, 0), rec(kHBD, 1, 0, 0, 0)}, 9,
       "Group number 1 used multiple times in CFD. (center #2)"},
      {"too many second parts", tooMany, 7, "Too many 2nd parts for group 1 with center #10"},
      {"too few candidates", {rec(kHBA, 1, 0, 0, 0), rec(kHBD, 2, 0, 0, 0), rec(kHPhobeRing, 3, 0, 0, 0)}, 8,
       "Not enough centers for type HPHOBE. Template needs 2 but only have 1\n"},
  };
  for (const Case& c : cases) {
    // The -5 shows that a failing call sets the count to 0. The same p serves every case, so it
    // must stay usable after an error.
    int n = -5;
    EXPECT_EQ(getCfdMatches(p, static_cast<int>(c.records.size()), c.records.data(), 4, 0, &n, err), c.code) << c.name;
    EXPECT_STREQ(err, c.message) << c.name;
    EXPECT_EQ(n, 0) << c.name;
  }
  // Two records of one group are fine when neither matches a set, and a
  // second part of a group outside the range is dropped.
  const std::vector<CfdCenter> quiet = {rec(6, 1, 0, 0, 0), rec(7, 1, 0, 0, 0), rec(kHBAlp, 99, 0, 0, 0)};
  int n = -5;
  // Getting as far as the candidate check shows that neither the shared group 1, which gave code 9
  // above, nor group 99 stopped the parse.
  EXPECT_EQ(getCfdMatches(p, 3, quiet.data(), 4, 0, &n, err), 8);  // no candidates for the sets
  EXPECT_EQ(std::string(err).rfind("Not enough centers", 0), 0u) << err;
  releasePharm(p);
}

TEST(Pharm, BestMatchUndoesTheMotion) {
  char err[kPharmErrorSize];
  const std::vector<CfdCenter> t = templateRecords();
  Pharm* p = getPharm(static_cast<int>(t.size()), t.data(), 0, err);
  ASSERT_NE(p, nullptr);
  const std::vector<CfdCenter> mol = moleculeRecords(true);
  double m[16];
  motion(m);
  // The types share one p, so each call must replace the matches of the one before.
  for (int type : {0, 1, 2, 3, 5}) {
    int nMatches = 0;
    ASSERT_EQ(getCfdMatches(p, static_cast<int>(mol.size()), mol.data(), type, 0, &nMatches, err), 0)
        << type << " " << err;
    ASSERT_GT(nMatches, 0) << type;
    const Match best = readMatch(p, 0);
    ASSERT_EQ(best.status, 0);
    EXPECT_EQ(best.within, 6) << type;  // five centres and the lone pair
    EXPECT_NEAR(best.quality, 1.0, 1e-6) << type;
    EXPECT_NEAR(best.plain, 0.0, 1e-8) << type;
    EXPECT_EQ(best.exclusion, 1.0) << type;  // the carbon in the excluded volume
    // The slots hold group numbers, not record indices: the ring is record 8 but reads 5.
    EXPECT_EQ(std::vector<int>(best.assignment.begin(), best.assignment.begin() + 5),
              std::vector<int>({1, 2, 3, 4, 5}))
        << type;
    // The matrix takes the molecule back onto the pharmacophore.
    const int pairs[][2] = {{0, 0}, {2, 2}, {3, 3}, {4, 4}, {8, 5}};
    // Each pair is a molecule record, then a template record.
    for (const auto& pr : pairs) {
      const CfdCenter& a = mol[pr[0]];
      const CfdCenter& b = t[pr[1]];
      const double* M = best.matrix;
      // The translation sits in elements 12 to 14, so the point acts as a row vector; swapping the
      // indices would apply the inverse rotation.
      const double q[3] = {M[0] * a.x + M[4] * a.y + M[8] * a.z + M[12], M[1] * a.x + M[5] * a.y + M[9] * a.z + M[13],
                           M[2] * a.x + M[6] * a.y + M[10] * a.z + M[14]};
      EXPECT_NEAR(q[0], b.x, 1e-5) << type;
      EXPECT_NEAR(q[1], b.y, 1e-5) << type;
      EXPECT_NEAR(q[2], b.z, 1e-5) << type;
    }
    // Best first: the within-counts never rise, and the keep band holds.
    int previous = best.within;
    for (int i = 1; i < nMatches; ++i) {
      const Match next = readMatch(p, i);
      ASSERT_EQ(next.status, 0);
      EXPECT_LE(next.within, previous);
      previous = next.within;
      if (type != 5) {
        // With a best count of 6, matches with 6 or 5 stay, and 4 is already out.
        EXPECT_GT(next.within, p->bestWithin - 2) << type;
      }
    }
  }
  double q;
  int w;
  double mat[16];
  // An index past the last match gives 1; the assignment pointer may be null here.
  EXPECT_EQ(getAlignRotx(p, 100000, &q, &q, &w, mat, nullptr), 1);
  releasePharm(p);
}

TEST(Pharm, AMissingOptionalCentreCostsItsWeight) {
  char err[kPharmErrorSize];
  const std::vector<CfdCenter> t = templateRecords();
  Pharm* p = getPharm(static_cast<int>(t.size()), t.data(), 0, err);
  ASSERT_NE(p, nullptr);
  const std::vector<CfdCenter> mol = moleculeRecords(false);
  int nMatches = 0;
  ASSERT_EQ(getCfdMatches(p, static_cast<int>(mol.size()), mol.data(), 3, 0, &nMatches, err), 0) << err;
  ASSERT_GT(nMatches, 0);
  const Match best = readMatch(p, 0);
  // Four centres and the lone pair match, with weight 4.5 out of 5.5, so the quality is about
  // 0.818.
  EXPECT_EQ(best.within, 5);
  EXPECT_EQ(best.assignment[4], -1);  // the ring slot holds its placeholder
  // W = five centres and the lone pair (0.5); the ring's weight is missing.
  EXPECT_NEAR(best.quality, 1.0 - 1.0 / 5.5, 1e-6);
  releasePharm(p);
}

TEST(Pharm, TracesAndCombinationText) {
  char err[kPharmErrorSize];
  const std::vector<CfdCenter> t = templateRecords();
  gOut.clear();
  // The callback must be in place before getPharm, which writes the parse trace while it runs.
  SetAlignOutputCB(capture);
  EXPECT_TRUE(isSetAlignOutputSet());
  Pharm* p = getPharm(static_cast<int>(t.size()), t.data(), 3, err);
  ASSERT_NE(p, nullptr);
  EXPECT_NE(gOut.find("\n Pharmacaphore parsed:\n"), std::string::npos);
  EXPECT_NE(gOut.find(" Set  1   HBA_center  1/1  1.00 1.00  MUST_EXIST 1 paired Empties  OK_TO_MISS\n"),
            std::string::npos)
      << gOut;
  EXPECT_NE(gOut.find(" Excluded Volumes : 1 centers\n"), std::string::npos);
  gOut.clear();
  const std::vector<CfdCenter> mol = moleculeRecords(true);
  int nMatches = 0;
  ASSERT_EQ(getCfdMatches(p, static_cast<int>(mol.size()), mol.data(), 3, 0, &nMatches, err), 0);
  // The callback outlives this test unless it is removed.
  SetAlignOutputCB(nullptr);
  // The carbon's group is the one of the eight not used. Center numbers in the lines below count
  // from 0, type numbers from 1.
  EXPECT_NE(gOut.find("\n CFD parsed.  Used 7 of 8 groups (9 centers) : \n"), std::string::npos) << gOut;
  EXPECT_NE(gOut.find(" Center  5 (group 10) HBA_center matches type 1 (HBA_center)\n"), std::string::npos) << gOut;
  EXPECT_NE(gOut.find(" Center  7 (group 12)        C is not used\n"), std::string::npos) << gOut;
  EXPECT_NE(gOut.find(" Score   S1      Dist^2   RMS    M    Excl Vol.\n"), std::string::npos) << gOut;
  EXPECT_NE(gOut.find("  Attempted "), std::string::npos);
  EXPECT_NE(gOut.find("  Kept "), std::string::npos);

  char text[256];
  // -1 prints as a star, for a missing centre; -2 and 40 print as question marks. The molecule's
  // highest group number is 12.
  const int assignment[5] = {3, -1, -2, 12, 40};
  EXPECT_STREQ(formatCombination(p, text, 7, 5, assignment), "    7)  3  *  ? 12  ? > ");
  releasePharm(p);
}

TEST(Pharm, ExcludedVolumeCount) {
  const double points[] = {0, 0, 0, 3, 0, 0};
  const double volumes[] = {1.5, 0, 0};
  const double volumeRadius[] = {1.0};
  double out = -1;
  // Both points are 1.5 from the volume. Without point radii the limit is 1.0 + 1.0, so both
  // count; with 0.2 it drops to 1.2 and neither does.
  calcExclE(2, points, nullptr, 1, volumes, volumeRadius, nullptr, &out);
  EXPECT_EQ(out, 2.0);  // both within 1.0 + 1.0
  const double radius[] = {0.2, 0.2};
  calcExclE(2, points, radius, 1, volumes, volumeRadius, nullptr, &out);
  EXPECT_EQ(out, 0.0);
}

TEST(Pharm, KeepBandCounting) {
  struct Case {
    int bestWithin, keepBand, inputCount;
    std::vector<int> sizes;  // list sizes by within-count 0, 1, 2, ...
    int expected;
  } cases[] = {
      {2, 2, 4, {3, 4, 5, 0, 0}, 5},     // only list 2: lists 1 and 0 never count
      {4, 2, 4, {1, 1, 6, 2, 3}, 5},     // lists 4 and 3; list 2 equals best - band
      {4, 99, 4, {1, 1, 6, 2, 3}, 11},   // everything down to 2
      {1, 2, 1, {0, 2, 0}, 2},           // a one-record pharmacophore keeps list 1
      {1, 2, 3, {0, 2, 0, 0}, 0},
  };
  // Filling the fields by hand is enough, since the count depends on list sizes. For best 4 and
  // band 2, lists 4 and 3 give 3 + 2 = 5; band 99 adds the 6 of list 2 but still stops there.
  for (const Case& c : cases) {
    Pharm p;
    p.bestWithin = c.bestWithin;
    p.keepBand = c.keepBand;
    p.inputCount = c.inputCount;
    p.matchLists.resize(c.sizes.size());
    for (size_t w = 0; w < c.sizes.size(); ++w) p.matchLists[w].resize(c.sizes[w]);
    EXPECT_EQ(keptMatchCount(&p), c.expected) << c.bestWithin << "/" << c.keepBand;
  }
}
