// Printing the text object through the CUPS stand-ins: pagination at the
// printer's resolution, wrapping, cancel and the missing printer.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/carbon/mlte/MLTE.h"
#include "platform/carbon/printing/tests/support/CupsStandIn.h"
#include "platform/carbon/printing/tests/support/PDFReader.h"
#include "platform/carbon/qd/QDFonts.h"

namespace {

constexpr int kDPI = 600;  // the stand-in printer's best square resolution
constexpr int kMargin = 18;  // points around the page rectangle
// A4 less the margins, in printer pixels.
constexpr int kPageHeight = (842 - 2 * kMargin) * kDPI / 72;
// Integer division drops the fraction just as the canvas bounds do: 559 * 600 / 72 is 4658.33 and
// gives 4658 pixels, and the height 806 * 600 / 72 gives 6716.
constexpr int kPageWidth = (595 - 2 * kMargin) * kDPI / 72;

// The font as printed: courier 12 points at the printer's resolution.
const OVFontSpec kPrintFont = {kFontIDCourier, 0, int16_t(12 * kDPI / 72)};

// The vertical step between printed lines in pixels, on which the tests base their row slots. It
// uses EXPECT because a gtest ASSERT cannot stand in a function that returns a value.
int PrintedLineHeight() {
  OVFontMetrics m{};
  EXPECT_EQ(OVGetFontMetrics(kPrintFont, &m), noErr);
  return m.ascent + m.descent + m.leading;
}

// A text object in courier 12 inside a titled window.
struct PrintedText {
  WindowRef window = nullptr;
  TXNObject o = nullptr;
  explicit PrintedText(const std::string& text) {
    Rect bounds = {40, 40, 340, 440};
    EXPECT_EQ(CreateNewWindow(kDocumentWindowClass, 0, &bounds, &window), noErr);
    // The title becomes the job name; its quotes and space check that the title reaches the log
    // unchanged as one field.
    SetWindowTitleWithCFString(window, CFSTR("Output for \"water\""));
    Rect frame = {0, 0, 300, 400};
    EXPECT_EQ(TXNNewObject(nullptr, window, &frame, 0, 0, 'TEXT', 0, &o, nullptr, nullptr), noErr);
    EXPECT_EQ(TXNSetData(o, kTXNTextData, text.data(), ByteCount(text.size()), kTXNStartOffset, kTXNEndOffset),
              noErr);
    TXNTypeAttributes font[2] = {};
    font[0].tag = kTXNQDFontNameAttribute;
    font[0].data.dataPtr = "courier";
    font[1].tag = kTXNQDFontSizeAttribute;
    // The size is set in points. Printing scales it to the printer: 12 * 600 / 72 gives the 100
    // pixels of kPrintFont.
    font[1].data.dataValue = 12;
    EXPECT_EQ(TXNSetTypeAttributes(o, 2, font, kTXNStartOffset, kTXNEndOffset), noErr);
  }
  ~PrintedText() {
    TXNDeleteObject(o);
    DisposeWindow(window);
  }
};

std::vector<PDFPageImage> ReceivedPages(const CupsStandIn& cups) {
  std::vector<PDFPageImage> pages;
  std::string why;
  EXPECT_TRUE(ReadPDFPages(ReadFileBytes(cups.spool + "/job-1.pdf"), &pages, &why)) << why;
  return pages;
}

// The rightmost inked column of rows top .. bottom (-1: none).
int RightmostInk(const PDFPageImage& p, int top, int bottom) {
  // The red byte alone decides what counts as ink. Scanning each row from the right down to the
  // best column so far means later rows look only at columns that could improve the result.
  int right = -1;
  // Rows are clamped to the page, so a slot past the foot has nothing to scan and gives -1. That
  // is what ends the loop in InkedSlots on a full page.
  for (int y = std::max(0, top); y < std::min(bottom, p.height); ++y)
    for (int x = p.width - 1; x > right; --x)
      if (p.rgb[(size_t(y) * size_t(p.width) + size_t(x)) * 3] < 128) {
        right = x;
        break;
      }
  return right;
}

// Text lines printed on the page: the line slots from the top holding ink,
// and whether anything is inked below the last whole slot.
struct Slots {
  int inked = 0;            // slots from the top with ink, stopping at the first empty one
  bool inkBelow = false;    // ink in the rest of the page after that
};
// A blank text line would end the count early, so this suits fixtures whose lines all hold glyphs.
// The rest of the page after the first empty slot is then checked for stray ink.
Slots InkedSlots(const PDFPageImage& p, int lineHeight) {
  Slots s;
  while (RightmostInk(p, s.inked * lineHeight, (s.inked + 1) * lineHeight) >= 0) ++s.inked;
  s.inkBelow = RightmostInk(p, s.inked * lineHeight, p.height) >= 0;
  return s;
}

TEST(MLTEPrint, LongTextFillsWholePagesAtThePrintersResolution) {
  constexpr int kLines = 100;  // two pages; each page is a 600 dpi canvas
  CupsStandIn cups;
  std::string text;
  for (int i = 1; i <= kLines; ++i) text += "SCF iteration " + std::to_string(i) + "  energy -76.0266327\n";
  PrintedText t(text);
  // Answers are queued before the dialog runs; with an empty queue and no presenter TXNPrint would
  // return kPMCancel.
  OVPushPrintDialogAnswer(true);
  ASSERT_EQ(TXNPrint(t.o), noErr);
  EXPECT_EQ(cups.Log(), "OvTestPrinter\tOutput for \"water\"\tjob-1.pdf\n") << "the job is named after the window";

  const int lineHeight = PrintedLineHeight();
  const int perPage = kPageHeight / lineHeight;
  // Division rounded up: if 60 lines fit, (100 + 59) / 60 gives 2 pages. The newline after the
  // last line must not add another page.
  const int expectedPages = (kLines + perPage - 1) / perPage;
  ASSERT_GE(expectedPages, 2) << "the fixture must span pages";
  UInt32 minPage = 0, maxPage = 0;
  OVLastPrintDialogPageRange(&minPage, &maxPage);
  EXPECT_EQ(minPage, 1u);
  EXPECT_EQ(maxPage, UInt32(expectedPages)) << "the dialog knows the page count";

  std::vector<PDFPageImage> pages = ReceivedPages(cups);
  ASSERT_EQ(pages.size(), size_t(expectedPages));
  const PDFPageImage& first = pages[0];
  EXPECT_EQ(first.width, kPageWidth);
  EXPECT_EQ(first.height, kPageHeight);
  EXPECT_EQ(first.x, kMargin) << "the margins stay white paper";
  EXPECT_EQ(first.y, kMargin);
  EXPECT_GE(RightmostInk(first, 0, lineHeight), 0) << "the first line starts at the top left";
  EXPECT_EQ(first.rgb[0], 255) << "no ink above the first line's glyphs at the very corner";
  for (int i = 0; i < expectedPages; ++i) {
    Slots s = InkedSlots(pages[size_t(i)], lineHeight);
    // Pages before the last are full and the last takes the remainder; with 60 lines a page that
    // is 100 - 60 * 1 = 40.
    const int expected = i + 1 < expectedPages ? perPage : kLines - perPage * (expectedPages - 1);
    EXPECT_EQ(s.inked, expected) << "page " << i + 1;
    EXPECT_FALSE(s.inkBelow) << "page " << i + 1 << ": no line is cut at the page's foot";
  }
}

TEST(MLTEPrint, LongLinesWrapToThePageWidth) {
  const int lineHeight = PrintedLineHeight();
  const int advance = OVMeasureText(kPrintFont, "x");  // a monospaced face
  ASSERT_GT(advance, 0);
  const int perLine = kPageWidth / advance;
  CupsStandIn cups;
  // The four paragraphs print as 2 + 3 + 1 + 2 = 8 lines. In the first, the x run and its space
  // take perLine - 9 cells, so the 20 y do not fit and move down. The second is cut into perLine,
  // perLine and 5 characters.
  PrintedText t(std::string(size_t(perLine - 10), 'x') + " " + std::string(20, 'y') + "\n" +
                std::string(size_t(perLine * 2 + 5), 'x') + "\n" + "energy -76.0\n" +
                std::string(size_t(perLine), 'x') + " yyyy\n");
  OVPushPrintDialogAnswer(true);
  ASSERT_EQ(TXNPrint(t.o), noErr);
  std::vector<PDFPageImage> pages = ReceivedPages(cups);
  ASSERT_EQ(pages.size(), 1u);
  // Each printed line's ink ends within [from, below) characters.
  struct Row {
    const char* name;
    // Bounds in character cells, multiplied by the advance below. The last glyph need not fill its
    // cell, so the range allows for white at its right side: 12 characters must end between 10 and
    // 12 cells.
    int from, below;
  } rows[] = {
      {"a line breaks after the last space that fits", perLine - 12, perLine - 10},
      {"... and goes on in the next line", 18, 20},
      {"a line without spaces breaks at the last character that fits", perLine - 1, perLine},
      {"... fills the next line too", perLine - 1, perLine},
      {"... and ends in a third", 3, 5},
      {"a short line stays whole", 10, 12},
      {"a line that fills the width exactly before a space breaks there", perLine - 1, perLine},
      {"... and the space does not open the next line", 3, 4},
  };
  EXPECT_EQ(InkedSlots(pages[0], lineHeight).inked, 8);
  for (int i = 0; i < 8; ++i) {
    const int right = RightmostInk(pages[0], i * lineHeight, (i + 1) * lineHeight);
    EXPECT_GE(right, rows[i].from * advance) << rows[i].name;
    EXPECT_LT(right, rows[i].below * advance) << rows[i].name;
  }
}

TEST(MLTEPrint, CancelledOrUnansweredDialogsPrintNothing) {
  // The first pass queues a refusal; the second queues nothing, so the dialog falls back to a
  // cancel. Both must look the same to the caller.
  for (bool scripted : {true, false}) {
    CupsStandIn cups;
    PrintedText t("one line\n");
    if (scripted) OVPushPrintDialogAnswer(false);
    EXPECT_EQ(TXNPrint(t.o), kPMCancel) << (scripted ? "cancelled" : "unanswered");
    // The record of shown dialogs is global and grows until it is cleared, so a single entry on
    // both passes also requires that each pass starts with an empty record.
    EXPECT_EQ(OVPrintDialogsShown(), std::vector<OSType>{OVFourCC('p', 'r', 'n', 't')});
    EXPECT_EQ(cups.Log(), "");
  }
}

TEST(MLTEPrint, WithoutLpNoDialogIsShownAndPageSetupStillWorks) {
  CupsStandIn cups(false);
  PrintedText t("one line\n");
  EXPECT_EQ(TXNPrint(t.o), kPMNoDefaultPrinter);
  EXPECT_TRUE(OVPrintDialogsShown().empty());
  OVPushPrintDialogAnswer(true);
  EXPECT_EQ(TXNPageSetup(t.o), noErr) << "page setup needs no printer (A4)";
  // The first call used up the one queued answer, so this dialog goes unanswered. It is still
  // recorded as shown, which is why two entries are expected below.
  EXPECT_EQ(TXNPageSetup(t.o), kPMCancel) << "unanswered";
  EXPECT_EQ(OVPrintDialogsShown(), (std::vector<OSType>{OVFourCC('p', 'a', 'g', 'e'), OVFourCC('p', 'a', 'g', 'e')}));
  EXPECT_EQ(TXNPrint(nullptr), paramErr);
}

}  // namespace
