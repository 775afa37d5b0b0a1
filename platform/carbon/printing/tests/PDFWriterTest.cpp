/*
 * Writes small PDF documents from RGBA pixel rows, reads them back and compares sheet sizes,
 * placement and every colour byte. Page data flows from a computed pattern through the writer into
 * a byte buffer, then through the reader, so no file on disk is needed.
 */
#include <gtest/gtest.h>

#include "platform/carbon/printing/PDFWriter.h"
#include "platform/carbon/printing/tests/support/PDFReader.h"

namespace {

// Needs rowBytes of at least w * 4. Values wrap at 256: with seed 1, x = 39 gives 39 * 7 + 1 =
// 274, stored as 18.
std::vector<uint8_t> Gradient(int w, int h, size_t rowBytes, int seed) {
  std::vector<uint8_t> rgba(rowBytes * size_t(h), 0xEE);  // pad bytes must be skipped
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &rgba[size_t(y) * rowBytes + size_t(x) * 4];
      p[0] = uint8_t(x * 7 + seed), p[1] = uint8_t(y * 5), p[2] = uint8_t(x + y), p[3] = 0;
    }
  return rgba;
}

TEST(PDFWriter, PagesReadBackWithTheirImagesAndPlacement) {
  OVPDFDocument doc;
  std::vector<uint8_t> a = Gradient(40, 30, 40 * 4 + 8, 1), b = Gradient(3, 2, 12, 9);
  // The 18 point margin on each side leaves 595 - 36 = 559 by 842 - 36 = 806.
  ASSERT_EQ(OVPDFAddImagePage(&doc, 595, 842, a.data(), 40, 30, 40 * 4 + 8, 18, 18, 559, 806), noErr);
  ASSERT_EQ(OVPDFAddImagePage(&doc, 612, 792, b.data(), 3, 2, 12, 0, 0, 612, 792), noErr);
  std::vector<uint8_t> file;
  ASSERT_EQ(OVPDFBytes(doc, &file), noErr);
  std::vector<PDFPageImage> pages;
  std::string why;
  ASSERT_TRUE(ReadPDFPages(file, &pages, &why)) << why;
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0].mediaWidth, 595);
  EXPECT_EQ(pages[0].mediaHeight, 842);
  EXPECT_EQ(pages[0].x, 18);
  EXPECT_EQ(pages[0].w, 559);
  EXPECT_EQ(pages[1].mediaWidth, 612);
  for (int p = 0; p < 2; ++p) {
    const std::vector<uint8_t>& src = p ? b : a;
    // Must match the stride given to the writer: 168 bytes for the padded first image, 12 for the
    // second.
    size_t rowBytes = p ? 12 : 40 * 4 + 8;
    const PDFPageImage& page = pages[size_t(p)];
    for (int y = 0; y < page.height; ++y)
      for (int x = 0; x < page.width; ++x)
        for (int c = 0; c < 3; ++c)
          ASSERT_EQ(page.rgb[(size_t(y) * size_t(page.width) + size_t(x)) * 3 + size_t(c)],
                    src[size_t(y) * rowBytes + size_t(x) * 4 + size_t(c)])
              << "page " << p << " pixel " << x << "," << y;
  }
}

TEST(PDFWriter, EmptyInputsAreRefused) {
  OVPDFDocument doc;
  uint8_t px[4] = {};
  EXPECT_EQ(OVPDFAddImagePage(&doc, 595, 842, px, 0, 1, 4, 0, 0, 1, 1), paramErr);
  EXPECT_EQ(OVPDFAddImagePage(&doc, 595, 842, px, 1, 1, 3, 0, 0, 1, 1), paramErr) << "row shorter than a pixel";
  EXPECT_EQ(OVPDFAddImagePage(&doc, 0, 842, px, 1, 1, 4, 0, 0, 1, 1), paramErr);
  std::vector<uint8_t> file;
  // Also shows that the three refused calls added no page.
  EXPECT_EQ(OVPDFBytes(doc, &file), paramErr) << "a document without pages";
}

}  // namespace
