// Names of alignment-centre codes.
#include <gtest/gtest.h>

#include <string>

#include "property/auxil/CfdCodes.h"

TEST(CfdCodes, NamesWithABuffer) {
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
  EXPECT_STREQ(getCFDstring(static_cast<int32_t>(0x80000003u), nullptr, 0), "UNKNOWN_CFD");
  EXPECT_STREQ(getCFDstring(0, nullptr, 0), "UNUSED_CFD");
}
