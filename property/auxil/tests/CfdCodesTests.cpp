// Names of alignment-centre codes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "property/auxil/CfdCodes.h"

TEST(CfdCodes, NamesWithABuffer) {
  // The rows cover both unused codes, single flags, combined names, joined names, a flag without a
  // name, and atomic numbers with and without a symbol. In 0x80000810 the flags 0x10 and 0x800 are
  // joined in table order.
  struct Row {
    uint32_t code;
    const char* name;
  } rows[] = {
      {0, "UNUSED_CFD"},
      {0x80000000u, "UNUSED_CFD"},
      {0x80000001u, "HBA_center"},
      {0x80000003u, "HBA_center|HBA_lp"},
      {0x80000011u, "HB_center"},           // the combined table wins over joining
      {0x8000FF00u, "HPHOBE"},              // never HPHOBE_wildcard
      {0x80040000u, "POS"},
      {0x80040011u, "POS_HB_center"},
      {0x80000810u, "HBD_CENTER|HPHOBE_ring"},
      {0x80100000u, " 0x80100000"},
      {6, "C"},
      {112, " 112"},  // no symbol
      {200, " 200"},
  };
  for (const Row& row : rows) {
    char text[256];
    EXPECT_STREQ(getCFDstring(static_cast<int32_t>(row.code), text, sizeof text), row.name) << std::hex << row.code;
  }
}

TEST(CfdCodes, ConstantNamesWithoutABuffer) {
  EXPECT_STREQ(getCFDstring(static_cast<int32_t>(0x80000800u), nullptr, 0), "HPHOBE_ring");
  // Both flags have names, but a joined name needs a buffer to be built in, so the constant is
  // returned instead.
  EXPECT_STREQ(getCFDstring(static_cast<int32_t>(0x80000003u), nullptr, 0), "UNKNOWN_CFD");
  EXPECT_STREQ(getCFDstring(0, nullptr, 0), "UNUSED_CFD");
}

TEST(CfdCodes, CodesOfNames) {
  // The rows follow the order of the readings: exact unused name, whole table name, joined parts,
  // element symbol, then number. "HPHOBE_wildcard|AROMATIC" must match as a whole, since AROMATIC
  // alone has no code.
  struct Row {
    const char* name;
    uint32_t code;
  } rows[] = {
      {"UNUSED_CFD", 0x80000000u},
      {"unused_cfd", 0},  // only the exact spelling
      {"HPHOBE", 0x8000FF00u},
      {"hphobe_wildcard", 0x8000FF00u},
      {"HPHOBE_wildcard|AROMATIC", 0x8001FF00u},
      {"HBA_center|HBA_lp", 0x80000003u},  // joined names: the union
      {"HBA_center|nonsense", 0},
      {"hbd_center", 0x80000010u},
      {"Cl", 17},
      {"0x80100000", 0x80100000u},
      {"010", 8},
      {"42", 42},
      {"", 0},
      {"?!", 0},
  };
  for (const Row& row : rows) EXPECT_EQ(getCFDcode(row.name), row.code) << row.name;
  // Every name of the tables maps back to its code.
  char text[256];
  for (uint32_t code : {0x80000001u, 0x80000040u, 0x80080000u, 0xC0000000u, 0x80040001u, 0x80010800u}) {
    // The inner call returns text itself, so the name just written is what gets parsed back.
    EXPECT_EQ(getCFDcode(getCFDstring(static_cast<int32_t>(code), text, sizeof text)), code) << std::hex << code;
  }
}

TEST(CfdCodes, JoinedNamesAreCutToTheBuffer) {
  char wide[256], narrow[20];
  // The filling makes a write beyond the stated size visible at narrow[12].
  std::memset(narrow, 'x', sizeof narrow);
  // This is 0xBFFFFFFF: every flag except that of EMPTY, which gives a long joined name.
  const int32_t all = static_cast<int32_t>(0xFFFFFFFFu & ~0x40000000u);
  getCFDstring(all, wide, sizeof wide);
  EXPECT_GT(std::strlen(wide), 100u);
  // The size passed is 12 although the array has 20 bytes. HBA_center and its null take 11, so no
  // second name can follow.
  getCFDstring(all, narrow, 12);
  EXPECT_STREQ(narrow, "HBA_center");  // the next name would not fit
  EXPECT_EQ(narrow[12], 'x');
}

TEST(CfdCodes, PriorityNames) {
  // Sixteen bytes hold the longest priority name and also any int in decimal.
  char text[16];
  EXPECT_STREQ(getCFDpriorityString(3, text), "MUST_EXIST");
  EXPECT_STREQ(getCFDpriorityString(0, nullptr), "MUST_EXIST");
  EXPECT_STREQ(getCFDpriorityString(1, nullptr), "MUST_FIT");
  EXPECT_STREQ(getCFDpriorityString(4, text), "OK_TO_MISS");
  // Key 7 has no name: with a buffer its number is written, without one the constant is returned.
  EXPECT_STREQ(getCFDpriorityString(7, text), "7");
  EXPECT_STREQ(getCFDpriorityString(7, nullptr), "????");
}
