/*
 * Treats the scrap as a store of typed flavours and checks what comes back after a clear, a put
 * and a read. A ScrapRef is good until the next clear, so the tests that put flavours clear first
 * and fetch the ref afterwards. The last test covers the desktop side, where export and read
 * report fnfErr when no back end is installed.
 */
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "platform/carbon/scrap/Scrap.h"

namespace {

TEST(Scrap, FlavoursGoInAndComeOutAfterAClear) {
  ASSERT_EQ(ClearCurrentScrap(), noErr);
  ScrapRef scrap = nullptr;
  ASSERT_EQ(GetCurrentScrap(&scrap), noErr);
  Size size = 0;
  // An empty scrap answers noScrapErr; once it holds other flavours, a missing one gives
  // noTypeErr, as checked further down.
  EXPECT_EQ(GetScrapFlavorSize(scrap, kScrapFlavorTypeText, &size), noScrapErr);

  const char text[] = "C 0 0 0";
  const uint8_t pict[] = {0, 10, 0, 0, 0, 0, 0, 4, 0, 8};
  ASSERT_EQ(PutScrapFlavor(scrap, kScrapFlavorTypePicture, kScrapFlavorMaskNone, sizeof pict, pict), noErr);
  // strlen leaves out the NUL, so 7 bytes are stored and the read below must build its string from
  // the returned size.
  ASSERT_EQ(PutScrapFlavor(scrap, kScrapFlavorTypeText, kScrapFlavorMaskNone, Size(strlen(text)), text), noErr);
  // A second put of a type is refused, not taken as a replacement; the read below still finds the
  // first text.
  EXPECT_EQ(PutScrapFlavor(scrap, kScrapFlavorTypeText, kScrapFlavorMaskNone, 1, "x"), duplicateScrapFlavorErr);

  ASSERT_EQ(GetScrapFlavorSize(scrap, kScrapFlavorTypePicture, &size), noErr);
  EXPECT_EQ(size, Size(sizeof pict));
  char buffer[64] = {};
  // The size goes in as the room available (64) and comes out as the bytes copied (7).
  size = sizeof buffer;
  ASSERT_EQ(GetScrapFlavorData(scrap, kScrapFlavorTypeText, &size, buffer), noErr);
  EXPECT_EQ(std::string(buffer, size_t(size)), text);
  size = 3;  // a short buffer takes what fits
  ASSERT_EQ(GetScrapFlavorData(scrap, kScrapFlavorTypeText, &size, buffer), noErr);
  EXPECT_EQ(size, 3);
  EXPECT_EQ(GetScrapFlavorSize(scrap, kScrapFlavorTypeUnicode, &size), noTypeErr);

  // Also in and out: room for 8 entries goes in, the 2 present come out.
  UInt32 count = 8;
  ScrapFlavorInfo info[8];
  ASSERT_EQ(GetScrapFlavorInfoList(scrap, &count, info), noErr);
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(info[0].flavorType, kScrapFlavorTypePicture) << "in the order they were put";
  EXPECT_EQ(info[1].flavorType, kScrapFlavorTypeText);

  // A clear empties the scrap and makes the old ref stale.
  ASSERT_EQ(ClearCurrentScrap(), noErr);
  EXPECT_EQ(PutScrapFlavor(scrap, kScrapFlavorTypeText, 0, 1, "x"), scrapRefNotCurrentErr);
  EXPECT_EQ(GetScrapFlavorSize(scrap, kScrapFlavorTypeText, &size), scrapRefNotCurrentErr);
  ScrapRef fresh = nullptr;
  ASSERT_EQ(GetCurrentScrap(&fresh), noErr);
  EXPECT_EQ(GetScrapFlavorCount(fresh, &count), noErr);
  EXPECT_EQ(count, 0u);
}

TEST(Scrap, BadPutsAreRefused) {
  ClearCurrentScrap();
  ScrapRef scrap = nullptr;
  GetCurrentScrap(&scrap);
  struct Row {
    const char* name;
    ScrapFlavorType type;
    Size size;
    const void* data;
    OSStatus expected;
  } rows[] = {
      {"type 0", 0, 1, "x", illegalScrapFlavorTypeErr},
      {"negative size", kScrapFlavorTypeText, -1, "x", scrapFlavorSizeMismatchErr},
      {"size without data", kScrapFlavorTypeText, 4, nullptr, scrapFlavorSizeMismatchErr},
      {"empty flavour", kScrapFlavorTypeText, 0, nullptr, noErr},
  };
  // The rows share one scrap, so their order matters: had a refused text row left a flavour
  // behind, the last row would get duplicateScrapFlavorErr.
  for (const Row& r : rows) EXPECT_EQ(PutScrapFlavor(scrap, r.type, 0, r.size, r.data), r.expected) << r.name;
}

// Headless (no back end installed) the scrap is the whole clipboard.
TEST(Scrap, WithoutADesktopClipboardTheScrapIsAlone) {
  // Filled beforehand, so that finding them empty shows the calls clear their outputs even when
  // they fail.
  std::vector<std::string> types = {"left over"};
  std::vector<uint8_t> bytes = {1};
  EXPECT_EQ(OVScrapExportToDesktop({{"image/png", {1, 2, 3}}}), fnfErr);
  EXPECT_FALSE(OVDesktopClipboardForeignTypes(&types));
  EXPECT_TRUE(types.empty());
  EXPECT_EQ(OVDesktopClipboardRead("text/plain", &bytes), fnfErr);
  EXPECT_TRUE(bytes.empty());
}

}  // namespace
