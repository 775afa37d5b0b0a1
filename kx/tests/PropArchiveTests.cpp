// Property dictionary and property archive.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kx/KXStart.h"
#include "kx/PropArchive.h"
#include "kx/tests/KXTestSupport.h"
#include "kx/tests/PropArchiveFuzzBody.h"

namespace {

// Gives each test one list to write from and one to read into. The global list, reached by passing
// null, and the reader's state outlive a test, so both are cleared before and after it.
class PropArchive : public testing::Test {
 protected:
  void SetUp() override {
    resetPropArchiveState();
    deletePropDict(nullptr);
  }
  void TearDown() override {
    deletePropDict(&list);
    deletePropDict(&readBack);
    deletePropDict(nullptr);
    resetPropArchiveState();
    // Some tests point KX_BE_Current_Dir into a scratch folder that is already removed when
    // TearDown runs, so the setting must not reach the next test.
    resetKX_BE_globals();
  }

  // Writes list, reads it back into readBack; returns the archive text.
  std::string roundTrip(int expectedEntries) {
    // A temporary file has no name to clean up and vanishes when it is closed.
    std::FILE* f = std::tmpfile();
    int written = 0;
    writePropArc(&list, f, &written);
    EXPECT_EQ(written, expectedEntries);
    std::string text = contents(f);
    // contents leaves the position at the end of the file, so the reader would otherwise find
    // nothing.
    std::rewind(f);
    // The reader must manage with the file alone, without anything remembered from earlier work in
    // this process.
    resetPropArchiveState();
    int read = 0;
    EXPECT_EQ(initPropArc(f, &readBack, &read, nullptr), 0) << text;
    EXPECT_EQ(read, expectedEntries) << text;
    std::fclose(f);
    return text;
  }

  static std::string contents(std::FILE* f) {
    // Besides going to the start, this is the repositioning that C demands between writing to a
    // stream and reading from it.
    std::rewind(f);
    std::string text;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    return text;
  }

  // Reads an archive text into readBack; returns the parser's result.
  int parse(const std::string& text, int* count = nullptr) {
    std::FILE* f = std::tmpfile();
    std::fwrite(text.data(), 1, text.size(), f);
    std::rewind(f);
    int n = 0;
    // Adds to readBack without clearing it or the reader's state; a test that parses more than
    // once has to do both itself.
    int result = initPropArc(f, &readBack, &n, nullptr);
    std::fclose(f);
    if (count != nullptr) *count = n;
    return result;
  }

  PropDict list;
  PropDict readBack;
};

// A failed ASSERT leaves only this function, so the caller goes on to its next entry. Texts and
// counts must match exactly, numbers within what the file's digits allow.
void expectSameEntry(const PropEntry* a, const PropEntry* b) {
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr) << a->name << " was not read back";
  const std::string n = a->name;
  EXPECT_EQ(a->name, b->name) << n;
  EXPECT_EQ(a->propClass, b->propClass) << n;
  EXPECT_EQ(a->count, b->count) << n;
  EXPECT_EQ(a->width, b->width) << n;
  EXPECT_EQ(a->byAtom, b->byAtom) << n;
  EXPECT_EQ(a->qualifiers, b->qualifiers) << n;
  EXPECT_EQ(a->tag, b->tag) << n;
  EXPECT_EQ(a->text, b->text) << n;
  EXPECT_EQ(a->texts, b->texts) << n;
  EXPECT_EQ(a->pairStart, b->pairStart) << n;
  EXPECT_EQ(a->pairPartner, b->pairPartner) << n;
  // Must stop here on a mismatch, since the loop below indexes both vectors by the length of the
  // first.
  ASSERT_EQ(a->values.size(), b->values.size()) << n;
  for (std::size_t i = 0; i < a->values.size(); ++i) {
    // The tolerance is relative for large numbers and absolute below 1: 1234567.0 may be off by
    // about 1.2, and 1e-7 by 1e-6. Blocks are written with seven decimals, so small numbers lose
    // digits.
    EXPECT_NEAR(a->values[i], b->values[i], 1e-6 * std::max(1.0, std::fabs(a->values[i]))) << n << " [" << i << "]";
  }
  // Single values are held to a tighter bound because they are written with ten significant
  // digits: -76.0234567891 becomes -76.02345679, off by 9e-10 where 7.6e-8 is allowed.
  EXPECT_NEAR(a->value, b->value, 1e-9 * std::max(1.0, std::fabs(a->value))) << n;
}

}  // namespace

TEST_F(PropArchive, EveryClassRoundTrips) {
  const double one = -76.0234567891;
  const std::vector<double> charges = {-0.834, 0.417, 0.417};
  const std::vector<double> coords = {0, 0, 0.1173, 0, 0.7572, -0.4692, 0, -0.7572, -0.4692};
  const std::vector<double> vec = {1e-7, 2.5, 1234567.0, -3.0, 0.0, 42.0, 7.0};
  const std::vector<double> bondOrders = {1, 2, 0.95, 2, 3, 0.95};         // (i, j, value)
  const std::vector<double> bondTwo = {3, 1, 1.5, 2.5, 2, 3, -0.25, 0.75};  // two values per pair, unsorted
  // The quote inside the last label, like the quotes and blanks in the tags below, has to survive
  // being written inside quotes.
  const char* labels[] = {"O", "H", "H\"q"};
  const char* pairLabels[] = {"single", "double bond"};
  const std::vector<double> pairAtoms = {1, 2, 2, 3};
  const char* tags[] = {"C1", "N\"2", "O 3"};
  const std::vector<double> tagged = {1.5, 2.5, 3.5, 4.5, 5.5, 6.5, 7.5, 8.5, 9.5, 10.5, 11.5, 12.5, 13.5, 14.5, 15.5,
                                      16.5, 17.5, 18.5, 19.5, 20.5, 21.5};
  const char* tagTexts[] = {"C1", "sp3", "ring", "N2", "sp2", "chain"};
  const std::vector<double> dipole = {0.1, -1.9, 0.0};
  // Each mode takes ten numbers: its frequency, then x, y and z for each of the three atoms.
  const std::vector<double> modes = {1648.3, 0.0, 0.07, -0.4, 0.0, -0.57, 0.4, 0.0, -0.57, 0.4,  //
                                     3832.2, 0.0, 0.05, 0.0, 0.0, 0.57, -0.4, 0.0, 0.57, 0.4};
  const char* modeLabels[] = {"A1", ""};
  const std::vector<double> manyAtoms(5 * 40, 0.25);

  // What the width argument counts depends on the class. For pairs it includes the two atom
  // numbers, so BONDORDER has 3 for one value and BONDTWO 4 for two. For SHIFTS it is the seven
  // numbers without the tag, but for HYBRID the tag is one of the three texts.
  add2propCg(&list, "ENERGY", 1, 1, kPropValue, &one, nullptr);
  add2propCg(&list, "CHARGES", 3, 1, kPropByAtom, charges.data(), nullptr);
  add2propCg(&list, "COORDS", 3, 3, kPropByAtom, coords.data(), nullptr);
  add2propCg(&list, "BONDORDER", 2, 3, kPropPairs, bondOrders.data(), nullptr);
  add2propCg(&list, "BONDTWO", 2, 4, kPropPairs, bondTwo.data(), nullptr);
  add2propCg(&list, "VECTOR", 7, 1, kPropVector, vec.data(), nullptr);
  add2propCg(&list, "MATRIX", 2, 3, kPropVector, vec.data(), nullptr);
  add2propCg(&list, "METHOD", 1, 1, kPropValueText, nullptr, "B3LYP/6-31G* \"tight\"");
  add2propCg(&list, "NAME", 1, 1, kPropText, nullptr, "water \\ H2O");
  add2propCg(&list, "LABELS", 3, 1, kPropTextByAtom, nullptr, labels);
  add2propCg(&list, "TEXTS", 1, 3, kPropTexts, nullptr, labels);
  add2propCg(&list, "BONDKIND", 2, 3, kPropTextPairs, pairAtoms.data(), pairLabels);
  add2propCg(&list, "SHIFTS", 3, 7, kPropTagged, tagged.data(), tags);
  add2propCg(&list, "HYBRID", 2, 3, kPropTextTagged, nullptr, tagTexts);
  add2propCg(&list, "DIPOLE", 1, 3, kPropBlock, dipole.data(), nullptr);
  add2propCg(&list, "VIBFREQ", 2, 10, kPropVibrations, modes.data(), modeLabels);
  add2propCg(&list, "WIDE", 40, 5, kPropByAtom, manyAtoms.data(), nullptr);
  // add2propCg has no argument for the tag, so it is set on the stored entry.
  findProp("VECTOR", &list)->tag = "kcal";

  std::string text = roundTrip(17);
  for (const PropEntry* e = list.first; e != nullptr; e = e->next) {
    const PropEntry* back = findProp(e->name.c_str(), &readBack);
    expectSameEntry(e, back);
  }
  // Pair and tagged values are found after the round trip.
  EXPECT_DOUBLE_EQ(propDGetDouble("BONDORDER", 2, 1, 1, &readBack), 0.95);
  // A pair is found in either order of its atoms: this one was stored as 3, 1. The last index
  // picks the value within the pair, counted from 1 after the atom numbers, so 2 gives 2.5.
  EXPECT_DOUBLE_EQ(propDGetDouble("BONDTWO", 1, 3, 2, &readBack), 2.5);
  EXPECT_DOUBLE_EQ(propDGetDouble("BONDTWO", 2, 3, 1, &readBack), -0.25);
  // A pair that was not stored yields null, which keeps it apart from a stored zero.
  EXPECT_EQ(propDGetValue("BONDORDER", nullptr, 1, 3, 1, &readBack), nullptr);
  double v = 0;
  char found[32];
  // Columns count from 1 after the tag. The second row of SHIFTS runs from 8.5 to 14.5, so column
  // 7 is 14.5.
  EXPECT_EQ(propDGetTaggedVal("SHIFTS", "N\"2", 7, &v, found, sizeof found, &readBack), 1);
  EXPECT_DOUBLE_EQ(v, 14.5);
  // Here too the tag is not counted as a column: in N2, sp2, chain the second column is chain.
  EXPECT_EQ(propDGetTaggedVal("HYBRID", "N2", 2, &v, found, sizeof found, &readBack), 1);
  EXPECT_STREQ(found, "chain");
  EXPECT_EQ(propDGetTaggedVal("HYBRID", "XX", 1, &v, found, sizeof found, &readBack), 0);
  // Order of the list is the order of the file.
  std::vector<std::string> names;
  for (const PropEntry* e = readBack.first; e != nullptr; e = e->next) names.push_back(e->name);
  EXPECT_EQ(names.front(), "ENERGY");
  EXPECT_EQ(names.back(), "WIDE");
}

TEST_F(PropArchive, WrittenText) {
  double e = 1.5;
  add2propCg(&list, "E", 1, 1, kPropValue, &e, nullptr);
  const std::vector<double> xyz = {0, 0, 0.1173, 0, 0.7572, -0.4692, 0, -0.7572, -0.4692};
  add2propCg(&list, "XYZ", 3, 3, kPropByAtom, xyz.data(), nullptr);
  const std::vector<double> pairs = {1, 2, 0.95};
  add2propCg(&list, "BO", 1, 3, kPropPairs, pairs.data(), nullptr);
  const char* tag[] = {"C1"};
  add2propCg(&list, "T", 1, 1, kPropTagged, &e, tag);
  add2propCg(&list, "S", 1, 1, kPropText, nullptr, "a \"b\"");
  std::FILE* f = std::tmpfile();
  int count = 0;
  writePropArc(&list, f, &count);
  // Pins the exact layout, since a round trip alone would not notice a change made to writer and
  // reader alike. Numbers of a by-atom block run on six to a line, so the nine coordinates fill
  // one line and half of the next, while each pair and each tag gets its own line.
  EXPECT_EQ(contents(f),
            " Orvanta Properties Archive 117\n"
            "    \n"
            "PROP VALUE E =       1.500000000 \n"
            "PROP VALUE:BYATOM XYZ 3  3 BEGIN\n"
            "        0.0000000       0.0000000       0.1173000       0.0000000       0.7572000      -0.4692000 \n"
            "        0.0000000      -0.7572000      -0.4692000 \n"
            "END\n"
            "PROP VALUE:SPARSE_ATOMPAIR BO 1 BEGIN\n"
            "    1   2       0.9500000 \n"
            "END\n"
            "PROP VALUE:TAGGED T 1 BEGIN\n"
            "            \"C1\"      1.5000000 \n"
            "END\n"
            "PROP STRING S = \"a \\\"b\\\"\"\n");
  std::fclose(f);
}

TEST_F(PropArchive, ShortRowsArePackedSixNumbersToALine) {
  const std::vector<double> v = {1, 2, 3, 4, 5, 6, 7, 8};
  add2propCg(&list, "P", 4, 2, kPropVector, v.data(), nullptr);
  std::FILE* f = std::tmpfile();
  // Writes the entry alone, without the two header lines that writePropArc puts first. The eight
  // numbers break after the sixth, which is the end of the third row, so readers must go by the
  // counts and not by the lines.
  writeprop2file(list.first, f);
  EXPECT_EQ(contents(f),
            "PROP VALUE P 4  2 BEGIN\n"
            "        1.0000000       2.0000000       3.0000000       4.0000000       5.0000000 "
            "      6.0000000 \n"
            "        7.0000000       8.0000000 \n"
            "END\n");
  std::fclose(f);
}

TEST_F(PropArchive, AddingReplacesInPlaceWithoutCase) {
  double a = 1, b = 2, c = 3;
  add2propC("ENERGY", 1, 1, kPropValue, &a, nullptr);
  add2propC("DIPOLE_X", 1, 1, kPropValue, &b, nullptr);
  // Names match without regard to case, so this takes over the first entry's place in the list.
  // The new spelling replaces the old one along with the value.
  add2propC("Energy", 1, 1, kPropValue, &c, nullptr);
  PropEntry* first = globalPropDict()->first;
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->name, "Energy");
  EXPECT_EQ(first->value, 3);
  EXPECT_EQ(first->next->name, "DIPOLE_X");
  EXPECT_EQ(first->next->next, nullptr);
  EXPECT_DOUBLE_EQ(propDGetDouble("energy", 1, 1, 0, nullptr), 3.0);
}

TEST_F(PropArchive, ByReferenceAdding) {
  const int count = 3, width = 1, packed = kPropPackedTexts, textClass = kPropTexts;
  // The name's length of 12 ends it before junk, and the text length of 4 cuts the second string
  // into C1, N22 and O3 with their padding removed.
  add2prop_("ATOMNAMES   junk", &count, &width, &textClass, nullptr, "C1  N22 O3  ", 12, 4);
  PropEntry* e = findProp("ATOMNAMES", nullptr);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->texts, (std::vector<std::string>{"C1", "N22", "O3"}));
  const int four = 4;
  // In the packed class the width carries the characters per text, here 4, because no lengths are
  // passed. The entry is stored as ordinary kPropTexts with width 1.
  add2prop_("CODES", &count, &four, &packed, nullptr, "ab  cd  ef  ", 0, 0);
  e = findProp("CODES", nullptr);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->propClass, kPropTexts);
  EXPECT_EQ(e->width, 1);
  EXPECT_EQ(e->texts, (std::vector<std::string>{"ab", "cd", "ef"}));
  const int one = 1, textOne = kPropText;
  EXPECT_STREQ(add2prop_("MISSING", &one, &one, &textOne, nullptr, nullptr, 0, 0), "?\?-error-?\?");
  CapturedOutput out;
  const int unknown = 12;
  // An unknown class is answered with null and a warning, and must leave no entry behind.
  EXPECT_EQ(add2prop_("ODD", &one, &one, &unknown, nullptr, nullptr, 0, 0), nullptr);
  EXPECT_EQ(out.take(), " WARNING: unknown property class 12\n");
  EXPECT_EQ(findProp("ODD", nullptr), nullptr);
}

TEST_F(PropArchive, ValueLookups) {
  double e = -40.5;
  add2propC("E", 1, 1, kPropValue, &e, nullptr);
  add2propC("NAME", 1, 1, kPropText, nullptr, "water");
  const std::vector<double> m = {1, 2, 3, 4, 5, 6};
  add2propC("M", 2, 3, kPropVector, m.data(), nullptr);
  int textFlag = -1, width = 0, cls = 0;
  EXPECT_EQ(propGetCount("M", &textFlag, &width, &cls, nullptr), 2);
  EXPECT_EQ(textFlag, 0);
  EXPECT_EQ(width, 3);
  EXPECT_EQ(cls, kPropVector);
  EXPECT_EQ(propGetCount("nosuch", &textFlag, &width, &cls, nullptr), 0);
  // Values lie row by row and both indexes start at 1, so row 2, column 1 of the 2 by 3 block is
  // the fourth number.
  EXPECT_DOUBLE_EQ(propDGetDouble("M", 2, 1, 0, nullptr), 4.0);
  // An index outside the block must give null rather than a neighbour: column 4 of row 1 would
  // otherwise reach the first value of row 2.
  EXPECT_EQ(propDGetValue("M", nullptr, 3, 1, 0, nullptr), nullptr) << "row past count";
  EXPECT_EQ(propDGetValue("M", nullptr, 1, 4, 0, nullptr), nullptr) << "column past width";
  EXPECT_EQ(propDGetValue("M", nullptr, 0, 1, 0, nullptr), nullptr);
  // propDGetDouble has no way to report a failure, so callers that must tell a text from a true
  // zero need propDGetValue and its flag.
  EXPECT_EQ(propDGetDouble("NAME", 1, 1, 0, nullptr), 0.0) << "a text reads as 0";
  const char* text = static_cast<const char*>(propDGetValue("NAME", &textFlag, 1, 1, 0, nullptr));
  EXPECT_EQ(textFlag, 1);
  EXPECT_STREQ(text, "water");
  const int i = 1, j = 1, k = 0;
  // The final 5 is the length of the blank-padded name.
  EXPECT_DOUBLE_EQ(propdgetreal8_("E    ", &i, &j, &k, 5), -40.5);
  char out[16];
  int length = 0;
  // The last two arguments are the lengths of the name and of the output; 0 again marks a
  // zero-terminated name. A number is turned into text with six decimals.
  propdgetname_("E", &i, &j, &k, out, &length, 0, sizeof out);
  EXPECT_STREQ(out, "-40.500000");
  // The output has room for three characters only, so water is cut to wat, the length reports what
  // was stored, and the comparison goes by length.
  propdgetname_("NAME", &i, &j, &k, out, &length, 4, 3);
  EXPECT_EQ(length, 3);
  EXPECT_EQ(std::string(out, 3), "wat");
  // This entry comes from reading an archive; adding properties by hand does not create it.
  EXPECT_EQ(propDGetValue("ORIGINAL_ATOM_COUNT", nullptr, 1, 1, 0, nullptr), nullptr);
}

TEST_F(PropArchive, PairsFromMatrix) {
  const int n = 3, format = 1;
  // Column-major symmetric matrix.
  const double matrix[] = {0, 0.9, 0.01, 0.9, 0, -1.2, 0.01, -1.2, 0};
  // The threshold exceeds every element, and then no entry is made at all, not even an empty one.
  double high = 5;
  addpairs2prop_("WIBERG", matrix, &n, &high, &format, 0);
  EXPECT_EQ(findProp("WIBERG", nullptr), nullptr) << "no pair above the threshold";
  // Magnitudes are compared, so -1.2 is kept and 0.01 dropped. Each pair is stored once although
  // the matrix holds it twice, which leaves a count of 2.
  double low = 0.1;
  addpairs2prop_("WIBERG", matrix, &n, &low, &format, 0);
  PropEntry* e = findProp("WIBERG", nullptr);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->count, 2);
  EXPECT_EQ(e->width, 3);
  EXPECT_EQ(e->atomCount, 3);
  EXPECT_DOUBLE_EQ(propDGetDouble("WIBERG", 1, 2, 1, nullptr), 0.9);
  EXPECT_DOUBLE_EQ(propDGetDouble("WIBERG", 3, 2, 1, nullptr), -1.2);
  EXPECT_EQ(propDGetValue("WIBERG", nullptr, 1, 3, 1, nullptr), nullptr);
  EXPECT_EQ(propDGetValue("WIBERG", nullptr, 1, 2, 2, nullptr), nullptr) << "one value per pair";
  CapturedOutput out;
  const int badFormat = 2;
  addpairs2prop_("OTHER", matrix, &n, &low, &badFormat, 0);
  EXPECT_EQ(out.take(), "ERROR: call to save pairs with unknown format\n");
}

TEST_F(PropArchive, AppendToVector) {
  // The first call creates the entry and the second extends it, so callers need not set up an
  // empty vector.
  appendPropArray("HISTORY", 1.0, &list);
  appendPropArray("HISTORY", 2.0, &list);
  PropEntry* e = findProp("HISTORY", &list);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->values, (std::vector<double>{1.0, 2.0}));
  EXPECT_EQ(findProp("HISTORY", nullptr), nullptr) << "the given list is updated, not the global one";
  double x = 9;
  add2propCg(&list, "SCALAR", 1, 1, kPropValue, &x, nullptr);
  appendPropArray("SCALAR", 5.0, &list);
  e = findProp("SCALAR", &list);
  EXPECT_EQ(e->propClass, kPropVector);
  EXPECT_EQ(e->values, (std::vector<double>{5.0, 0.0}));
}

TEST_F(PropArchive, Deleting) {
  double x = 1;
  add2propC("A", 1, 1, kPropValue, &x, nullptr);
  add2propC("B", 1, 1, kPropValue, &x, nullptr);
  // Removes the head of the list, so the list's own pointer has to move on to B. The name again
  // matches without regard to case.
  deleteDprop("a");
  EXPECT_EQ(globalPropDict()->first->name, "B");
  // An unknown name and a null entry are accepted and change nothing.
  deleteDprop("nosuch");
  deleteProp(nullptr, nullptr);
  deletePropDict(nullptr);
  EXPECT_EQ(globalPropDict()->first, nullptr);
}

TEST_F(PropArchive, ReadsWordFormsAndSpecialBlocks) {
  // The order of the blocks matters. CHARGE gives no count, yet its twelve numbers settle the
  // number of atoms, and MULLIKEN and VIBFREQ further down, which state no atom count either,
  // depend on it. The pair blocks show two spellings, with BEGIN on the same line or on the next.
  const std::string text =
      " Some engine archive\n"
      "\n"
      "PROP VALUE CHARGE BYATOM BEGIN\n"
      "  -0.8 0.4 0.4 0.1 0.1 0.1 0.1 0.1 0.1 0.1 0.1 -0.8\n"
      "END\n"
      "PROP VALUE BO BYBOND 2 1 BEGIN\n"
      " 1 2 0.95\n"
      " 3 1 1.05\n"
      "END\n"
      "PROP STRING:BYBOND BK SPARSE_ATOMPAIR 1 1\n"
      "BEGIN\n"
      " 2 3 \"a b\"\n"
      "END\n"
      "PROP VALUE NMR TAGGED 2 2 BEGIN\n"
      " C1 120.5 1.0\n"
      " \"H 2\" 7.2 2.0\n"
      "END\n"
      "PROP VALUE:kJ;TOOLONGQ HF 1 BEGIN\n"
      " -76.0\n"
      "END\n"
      "MULLIKEN\n"
      "  -0.8 0.4 0.4 0.0 0.0 0.0\n"
      "  0.0 0.0 0.0 0.0 0.0 0.0\n"
      "VIBFREQ\n"
      "   1\n"
      "   1648.30     A1\n"
      + std::string(4, ' ') + "0.1 0.2 0.3 0.1 0.2 0.3 0.1 0.2 0.3 0.1 0.2 0.3\n"
      "0.1 0.2 0.3 0.1 0.2 0.3 0.1 0.2 0.3 0.1 0.2 0.3\n"
      "0.1 0.2 0.3 0.1 0.2 0.3 0.1 0.2 0.3 0.1 0.2 0.3\n"
      "DIPOLE\n"
      "   0.1 -1.9 0.0\n"
      "END\n";
  int count = 0;
  CapturedOutput out;
  EXPECT_EQ(parse(text, &count), 0);
  EXPECT_EQ(out.take(), "");
  // The eight named blocks are counted; ORIGINAL_ATOM_COUNT, which the reader adds itself, is not.
  EXPECT_EQ(count, 8);
  EXPECT_EQ(propArchiveAtomCount(), 12);
  EXPECT_DOUBLE_EQ(propDGetDouble("ORIGINAL_ATOM_COUNT", 1, 1, 0, &readBack), 12.0);
  EXPECT_EQ(findProp("CHARGE", &readBack)->count, 12);
  EXPECT_DOUBLE_EQ(propDGetDouble("CHARGE", 12, 1, 0, &readBack), -0.8);
  EXPECT_DOUBLE_EQ(propDGetDouble("BO", 1, 3, 1, &readBack), 1.05);
  EXPECT_DOUBLE_EQ(propDGetDouble("BO", 2, 1, 1, &readBack), 0.95);
  EXPECT_STREQ(static_cast<const char*>(propDGetValue("BK", nullptr, 3, 2, 1, &readBack)), "a b");
  double v = 0;
  // The place for a found text may be null with size 0 when only the number is wanted.
  EXPECT_EQ(propDGetTaggedVal("NMR", "H 2", 1, &v, nullptr, 0, &readBack), 1);
  EXPECT_DOUBLE_EQ(v, 7.2);
  // Only the part before the semicolon becomes the tag.
  EXPECT_EQ(findProp("HF", &readBack)->tag, "kJ");
  EXPECT_EQ(findProp("MULLIKEN", &readBack)->count, 12);
  const PropEntry* vib = findProp("VIBFREQ", &readBack);
  ASSERT_NE(vib, nullptr);
  EXPECT_EQ(vib->count, 1);
  // One frequency and three displacements for each of twelve atoms: 1 + 3 * 12 = 37.
  EXPECT_EQ(vib->width, 37);
  EXPECT_EQ(vib->texts, std::vector<std::string>{"A1"});
  EXPECT_DOUBLE_EQ(propDGetDouble("DIPOLE", 1, 2, 0, &readBack), -1.9);
}

TEST_F(PropArchive, HostileInputsAreReportedAndSkipped) {
  struct Case {
    const char* name;
    const char* text;
    const char* warning;
  };
  // Each text holds one damaged entry. The huge count asks for 2000000000 * 1000 values, a product
  // far beyond an int, and must end like any other short block.
  const Case cases[] = {
      {"unsupported type", "PROP NUMBER X 1 BEGIN\n1\nEND\n", "Unsupported entry in proparc file X\n"},
      {"bad count", "PROP VALUE X -3 BEGIN\n1\nEND\n", "WARNING: bad value count in proparc\n"},
      {"word count", "PROP VALUE X many BEGIN\n1\nEND\n", "WARNING: bad value count in proparc\n"},
      {"bad width", "PROP VALUE X 2 0 BEGIN\n1\nEND\n", "WARNING: bad vector length in proparc (0)\n"},
      {"missing BEGIN", "PROP VALUE X 2\n1 2\nEND\n", "WARNING: Expected BEGIN in proparc \n"},
      {"bad pair count", "PROP VALUE X BYBOND 0 1 BEGIN\nEND\n", "WARNING: bad count in BYBOND line of proparc\n"},
      {"bad pair row", "PROP VALUE X BYBOND 1 1 BEGIN\n a b 1.0\nEND\n", "error reading start of byPair row\n"},
      {"short block", "PROP VALUE X 3 BEGIN\n1 2\nEND\n", "WARNING: proparc entry is short or holds a bad value\n"},
      {"bad number", "PROP VALUE X 2 BEGIN\n1 zz\nEND\n", "WARNING: proparc entry is short or holds a bad value\n"},
      {"huge count", "PROP VALUE X 2000000000 1000 BEGIN\n1\nEND\n",
       "WARNING: proparc entry is short or holds a bad value\n"},
      {"bad mode count", "VIBFREQ\nxx\n", "proparc error: Error reading modes in 'VIBFREQ'\n"},
      {"bad value", "PROP VALUE X = abc\n", "WARNING: bad value in proparc\n"},
  };
  for (const Case& c : cases) {
    // All cases read into the same list, so entries and reader state left by one case would blur
    // the next.
    deletePropDict(&readBack);
    resetPropArchiveState();
    CapturedOutput out;
    // A sound entry follows the damaged one to show that the reader finds its way back to the next
    // PROP line.
    std::string text = std::string(c.text) + "PROP VALUE GOOD = 1.0\n";
    int count = 0;
    // The result 1 says that something was wrong, although the remaining entries were read.
    EXPECT_EQ(parse(text, &count), 1) << c.name;
    // Searching backwards from position 0 can match only at the start, so the warning must come
    // first but more output may follow.
    EXPECT_EQ(out.take().rfind(c.warning, 0), 0u) << c.name;
    EXPECT_EQ(findProp("X", &readBack), nullptr) << c.name;
    EXPECT_NE(findProp("GOOD", &readBack), nullptr) << c.name << ": the rest of the file is still read";
  }
}

TEST_F(PropArchive, StopTextEndsReading) {
  std::FILE* f = std::tmpfile();
  const char text[] = "PROP VALUE A = 1\n$STOP\nPROP VALUE B = 2\n";
  // One less than the array size, to keep the terminating zero out of the file.
  std::fwrite(text, 1, sizeof text - 1, f);
  std::rewind(f);
  int count = 0;
  // Meeting the stop text is a normal end, so the result is 0 and the entry before it counts.
  EXPECT_EQ(parsePropArc(f, &readBack, &count, "$STOP"), 0);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(findProp("B", &readBack), nullptr);
  std::fclose(f);
}

TEST_F(PropArchive, GlobalArchiveInMoleculeDirectory) {
  ScratchFolder dir;
  KX_BE_fileNameMode = 0;
  // The folder setting includes its closing slash.
  KX_BE_Current_Dir = dir.path() + "/";
  // Neither of the results expected below is 99, so a status that was not set would show.
  int status = 99;
  initproparc_(&status);
  EXPECT_EQ(status, 0) << "a missing archive leaves the list empty";
  EXPECT_EQ(globalPropDict()->first, nullptr);
  finishprop_(&status);
  EXPECT_FALSE(std::filesystem::exists(dir / "proparc")) << "nothing added, nothing written";

  writeFile(dir / "proparc", "  Engine X archive 2\n    \nPROP VALUE E = -1.25\n");
  initproparc_(&status);
  EXPECT_EQ(status, 0);
  EXPECT_DOUBLE_EQ(propDGetDouble("E", 1, 1, 0, nullptr), -1.25);
  // Reading again is refused while the global list holds entries, and E from the first reading
  // stays, as the file written at the end proves.
  initproparc_(&status);
  EXPECT_EQ(status, -1) << "the global list is not empty";
  double g = 0.5;
  add2propC("GAP", 1, 1, kPropValue, &g, nullptr);
  finishprop_(&status);
  EXPECT_EQ(status, 0);
  // The file is rewritten as a whole, with the old entry before the new one. Its own header line
  // is kept instead of the default one, with the leading blanks reduced to one.
  EXPECT_EQ(readFile(dir / "proparc"),
            " Engine X archive 2\n"
            "    \n"
            "PROP VALUE E =      -1.250000000 \n"
            "PROP VALUE GAP =      0.5000000000 \n");
}

TEST_F(PropArchive, UnwritableArchiveIsReported) {
  ScratchFolder dir;
  KX_BE_fileNameMode = 0;
  // This folder is not created, so opening the archive for writing fails.
  KX_BE_Current_Dir = dir.path() + "/missing/";
  double g = 0.5;
  add2propC("GAP", 1, 1, kPropValue, &g, nullptr);
  CapturedOutput out;
  int count = 0;
  // With null for both, the global list is written to the archive in the current folder. The
  // failure comes back through the count, as -2.
  writePropArc(nullptr, nullptr, &count);
  EXPECT_EQ(count, -2);
  // Only the end of the message is looked for, whatever comes before it.
  EXPECT_NE(out.take().find("   property not saved. (b)\n"), std::string::npos);
}

TEST_F(PropArchive, PairsRoundTripWithoutAnyByAtomBlock) {
  const int n = 4, format = 1;
  const double matrix[] = {0, 0.9, 0, 0, 0.9, 0, 0, 0, 0, 0, 0, 1.1, 0, 0, 1.1, 0};
  const double threshold = 0.5;
  addpairs2prop_("WIBERG", matrix, &n, &threshold, &format, 0);
  PropEntry* made = findProp("WIBERG", nullptr);
  ASSERT_NE(made, nullptr);
  list.first = made;  // borrow the global entry for the writer
  // The entry must hang in one list only; otherwise TearDown would delete it through list and then
  // again through the global list.
  globalPropDict()->first = nullptr;
  // The file holds no by-atom block from which the number of atoms could be learned, and the pairs
  // must still be found.
  roundTrip(1);
  EXPECT_DOUBLE_EQ(propDGetDouble("WIBERG", 4, 3, 1, &readBack), 1.1);
  EXPECT_DOUBLE_EQ(propDGetDouble("WIBERG", 1, 2, 1, &readBack), 0.9);
  EXPECT_EQ(findProp("WIBERG", &readBack)->width, 3);
}

// Every archive of the corpus (seeds and inputs the fuzz target once broke)
// reads, writes and reads back to the same text.
TEST(PropArchiveCorpus, EveryArchiveRewritesUnchanged) {
  // This test runs without the fixture, so it silences the output and clears the global list
  // itself; the fuzz step resets the reader's state.
  CapturedOutput quiet;  // the broken inputs print their warnings
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(OV_TEST_DATA_DIR "/proparc_corpus")) {
    std::string bytes = readFile(entry.path().string());
    std::string failure =
        propArchiveFuzzStep(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    EXPECT_EQ(failure, "") << entry.path().filename();
    ++files;
  }
  // An empty folder would pass the loop without testing anything.
  EXPECT_GE(files, 2);
  deletePropDict(nullptr);
}
