// The connection table with its overflow rows, and the hint table.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "mechanics/driver/BondTable.h"
#include "kx/tests/KXTestSupport.h"

namespace {

// Checks the connection table through its raw integers as well as through its calls, then the hint
// table that turns atom hints into codes. A table row is eight integers, four partner and type
// pairs; when an atom outgrows its row, the last pair becomes a negative link to an overflow row
// taken from the end of the table. Tables are owned by a smart pointer that frees them, while the
// hint array grows inside addHint and is released by the test with std::free.
struct TableDeleter {
  void operator()(int32_t* t) const { freeBondTable(t); }
};
using TablePtr = std::unique_ptr<int32_t, TableDeleter>;

// The table calls take their arguments by address; these wrappers let the tests pass plain values
// with atoms numbered from 1.
int add(int32_t* table, int a, int b, int type) { return add_bondType_(table, &a, &b, &type); }
int del(int32_t* table, int a, int b) { return del_bond_(table, &a, &b); }
int conn(const int32_t* table, int a, int b) { return isConn_(table, &a, &b); }

std::vector<int> partners(const int32_t* table, int atom) {
  int count = 0;
  int list[kMaxConnected];
  connected_atoms_(table, &atom, &count, list);
  return std::vector<int>(list, list + count);
}

}  // namespace

TEST(BondTable, HeaderAndSize) {
  TablePtr t(mallocBondTable(10, 4, 2.0));
  ASSERT_NE(t, nullptr);
  const int32_t* h = t.get();
  // The sizes fit capacity = atoms + 4 and rows = capacity * factor + 1: 10 atoms give 14, and 14
  // * 2 + 1 = 29.
  EXPECT_EQ(h[kBtCapacity], 14);
  EXPECT_EQ(h[kBtRows], 29);
  EXPECT_EQ(h[kBtWidth], 4);
  EXPECT_EQ(h[kBtOverflow], 0);
  EXPECT_EQ(h[kBtTotal], (8 * 29 + 16) * 4);
  EXPECT_EQ(h[kBtBonds], 0);
  CapturedOutput out;
  EXPECT_EQ(mallocBondTable(10, 3, 2.0), nullptr);
  EXPECT_EQ(out.take(), "Bond Connection Table (ic) must have at least 4 bonds/atoms\n");
}

TEST(BondTable, FifthBondOpensAnOverflowRowAndDeletingUnchainsIt) {
  TablePtr t(mallocBondTable(10, 4, 2.0));
  int32_t* table = t.get();
  const int rows = table[kBtRows];
  // Partners 2 to 5 would fill the four pairs of row 1; the fifth bond pushes partner 5 out to
  // make room for the link.
  for (int partner = 2; partner <= 6; ++partner) ASSERT_EQ(add(table, 1, partner, 1), 0);
  EXPECT_EQ(table[kBtOverflow], 1);
  EXPECT_EQ(table[kBtBonds], 5);
  // Row 1: partners 2, 3, 4 and the chain -1; row R-1: 5, then 6.
  EXPECT_EQ(table[1 * 8 + 6], -1);
  EXPECT_EQ(table[(rows - 1) * 8 + 0], 5);
  EXPECT_EQ(table[(rows - 1) * 8 + 2], 6);
  EXPECT_EQ(conn(table, 1, 6), 1);
  EXPECT_EQ(conn(table, 6, 1), 1);
  EXPECT_EQ(partners(table, 1), (std::vector<int>{2, 3, 4, 5, 6}));

  EXPECT_EQ(del(table, 1, 6), 1);
  EXPECT_EQ(del(table, 1, 5), 1);
  EXPECT_EQ(table[1 * 8 + 6], 0);  // the overflow row left the chain
  EXPECT_EQ(table[(rows - 1) * 8 + 0], 0);
  EXPECT_EQ(partners(table, 1), (std::vector<int>{2, 3, 4}));
  EXPECT_EQ(table[kBtBonds], 3);
  EXPECT_EQ(conn(table, 1, 5), 0);
  // Deleting from the middle moves the last partner into the gap.
  EXPECT_EQ(del(table, 1, 2), 1);
  EXPECT_EQ(partners(table, 1), (std::vector<int>{4, 3}));
  // Deleting a bond that is not there returns 0 and leaves the counter alone.
  EXPECT_EQ(del(table, 1, 9), 0);
  EXPECT_EQ(table[kBtBonds], 2);
}

TEST(BondTable, SameBondTwiceChangesTheTypeAndCountsBothCalls) {
  TablePtr t(mallocBondTable(4, 4, 2.0));
  EXPECT_EQ(add(t.get(), 1, 2, 1), 0);
  // The reversed pair is recognised as the same bond, so type 2 replaces type 1 and no second
  // partner appears, yet the counter goes up.
  EXPECT_EQ(add(t.get(), 2, 1, 2), 0);
  EXPECT_EQ(conn(t.get(), 1, 2), 2);
  EXPECT_EQ(partners(t.get(), 1), (std::vector<int>{2}));
  EXPECT_EQ(t.get()[kBtBonds], 2);
  // This variant counts atoms from 0, so 0 and 1 are the atoms 1 and 2 above.
  EXPECT_EQ(isConnc(t.get(), 0, 1), 2);
}

TEST(BondTable, ThirtyOnePartnersAreTooMany) {
  TablePtr t(mallocBondTable(40, 4, 2.0));
  // Adding has no limit of 30; only collecting the partners does, which then returns 12 and drops
  // the 31st.
  for (int p = 2; p <= 32; ++p) ASSERT_EQ(add(t.get(), 1, p, 1), 0) << p;
  CapturedOutput out;
  int atom = 1, count = 0;
  int list[kMaxConnected];
  EXPECT_EQ(connected_atoms_(t.get(), &atom, &count, list), 12);
  EXPECT_EQ(count, 30);
  EXPECT_EQ(out.take(),
            "Atom number 1 is connected by more than 30 atoms\n"
            "         Possibly too many ligand points.\n"
            "         Ignoring bond 1-32 (maybe others)\n");
  atom = 2;
  EXPECT_EQ(connected_atoms_(t.get(), &atom, &count, list), 0);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(list[1], 0);  // ended by 0
}

TEST(BondTable, FullTableReportsTwelve) {
  TablePtr t(mallocBondTable(1, 4, 1.0));  // R = 6: no room for overflow rows
  CapturedOutput out;
  for (int p = 2; p <= 4; ++p) ASSERT_EQ(add(t.get(), 1, p, 1), 0);
  // The fourth partner still fits in the atom's own row; the fifth needs an overflow row and
  // fails.
  EXPECT_EQ(add(t.get(), 1, 5, 1), 0);
  EXPECT_EQ(add(t.get(), 1, 6, 1), 12);
  EXPECT_EQ(out.take().substr(0, 27), "Too Many Bonds In Molecule\n");
  EXPECT_EQ(add(t.get(), 99, 2, 1), 12);  // no row for atom 99
  EXPECT_NE(out.take().find("Didn't add bond 99 2 1 (IC data overwritten?)\n"), std::string::npos);
}

TEST(BondTable, ClearAndDuplicate) {
  TablePtr t(mallocBondTable(4, 4, 2.0));
  add(t.get(), 1, 2, 1);
  TablePtr copy(dupBondTable(t.get()));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(conn(copy.get(), 1, 2), 1);
  clearBondTable(t.get());
  EXPECT_EQ(conn(t.get(), 1, 2), 0);
  EXPECT_EQ(t.get()[kBtBonds], 0);
  // Clearing drops the bonds but keeps the dimensions, and the copy does not share storage with
  // the original.
  EXPECT_EQ(t.get()[kBtRows], copy.get()[kBtRows]);
  EXPECT_EQ(t.get()[kBtTotal], copy.get()[kBtTotal]);
  freeBondTable(nullptr);
}

TEST(HintTable, NumbersTextsAndQuotes) {
  MmHintText* hints = nullptr;
  int count = 0, capacity = 0;
  int32_t codes[5] = {1, 1, 1, 1, 1};
  addHint(2, "37", &hints, &count, &capacity, codes);
  // A plain number is coded as -(1000 + number) and takes up no entry in the table.
  EXPECT_EQ(codes[2], -1037);
  EXPECT_EQ(count, 0);
  addHint(2, "+37", &hints, &count, &capacity, codes);
  // A text is coded as -(2000 + its position counted from 1), so -2001 belongs to getHintStr index
  // 0. The plus sign makes this a text.
  EXPECT_EQ(codes[2], -2001);
  addHint(3, "C=O", &hints, &count, &capacity, codes);
  EXPECT_EQ(codes[3], -2002);
  // With atom -1 the text is stored without writing a code, so the code array may also be null.
  addHint(-1, "\"N.am\"", &hints, &count, &capacity, codes);
  addHint(4, "\"12\"", &hints, &count, &capacity, codes);  // quoted: a text
  EXPECT_EQ(codes[4], -2004);
  addHint(-1, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", &hints, &count, &capacity, nullptr);
  ASSERT_EQ(count, 5);
  EXPECT_STREQ(getHintStr(0, hints, count), "+37");
  EXPECT_STREQ(getHintStr(2, hints, count), "N.am");
  EXPECT_STREQ(getHintStr(3, hints, count), "12");
  // The 36 characters are cut to 31.
  EXPECT_EQ(std::string(getHintStr(4, hints, count)).size(), 31u);
  EXPECT_EQ(getHintStr(-1, hints, count), nullptr);
  EXPECT_EQ(getHintStr(5, hints, count), nullptr);
  EXPECT_EQ(getHintStr(0, nullptr, count), nullptr);
  for (int i = 0; i < 30; ++i) addHint(-1, "x", &hints, &count, &capacity, nullptr);
  EXPECT_EQ(count, 35);
  EXPECT_GE(capacity, 35);
  std::free(hints);
}

TEST(HintTable, CleanHintsResolvesNamedEntries) {
  MmHintText* hints = nullptr;
  int count = 0, capacity = 0;
  addHint(-1, "O2~~37", &hints, &count, &capacity, nullptr);
  addHint(-1, "C1~~C.ar", &hints, &count, &capacity, nullptr);
  addHint(-1, "X9~~5", &hints, &count, &capacity, nullptr);
  addHint(-1, "plain", &hints, &count, &capacity, nullptr);
  const char names[3 * 4] = {'C', '1', 0, 0, 'O', '2', 0, 0, 'N', '3', 0, 0};
  int32_t codes[3] = {1, 1, 1};
  cleanHints(3, codes, names, 4, hints, count);
  // The part before ~~ is looked up among the 4-byte names: O2 is atom index 1, and its 37 becomes
  // a numeric code.
  EXPECT_EQ(codes[1], -1037);
  EXPECT_EQ(codes[0], -2002);
  // X9 matches no name, so neither the codes nor its stored text change.
  EXPECT_EQ(codes[2], 1);
  EXPECT_STREQ(hints[0], "37");
  EXPECT_STREQ(hints[1], "C.ar");
  EXPECT_STREQ(hints[2], "X9~~5");
  EXPECT_STREQ(hints[3], "plain");
  std::free(hints);
}
