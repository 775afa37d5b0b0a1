#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/carbon/printing/Printing.h"
#include "platform/carbon/printing/tests/support/CupsStandIn.h"
#include "platform/carbon/printing/tests/support/PDFReader.h"

namespace {

TEST(Printing, ThePrinterItsResolutionsAndPaperComeFromCups) {
  CupsStandIn cups;
  PMPrintSession session = nullptr;
  ASSERT_EQ(PMCreateSession(&session), noErr);
  PMPrinter printer = nullptr;
  ASSERT_EQ(PMSessionGetCurrentPrinter(session, &printer), noErr);
  char name[64];
  ASSERT_TRUE(CFStringGetCString(PMPrinterGetName(printer), name, sizeof name, kCFStringEncodingUTF8));
  EXPECT_STREQ(name, "OvTestPrinter");
  UInt32 count = 0;
  ASSERT_EQ(PMPrinterGetPrinterResolutionCount(printer, &count), noErr);
  ASSERT_EQ(count, 2u);
  PMResolution r{};
  ASSERT_EQ(PMPrinterGetIndexedPrinterResolution(printer, 2, &r), noErr);
  EXPECT_EQ(r.hRes, 600);
  EXPECT_EQ(PMPrinterGetIndexedPrinterResolution(printer, 3, &r), kPMNoSuchEntry);
  EXPECT_EQ(PMPrinterGetIndexedPrinterResolution(printer, 0, &r), kPMNoSuchEntry) << "indices start at 1";

  PMPageFormat format = nullptr;
  PMCreatePageFormat(&format);
  PMRect rect;
  // A format that was created but not yet filled has no paper, so its rectangles are refused.
  EXPECT_EQ(PMGetAdjustedPageRect(format, &rect), kPMInvalidPageFormat);
  Boolean changed = false;
  ASSERT_EQ(PMSessionValidatePageFormat(session, format, &changed), noErr);
  // Validation filled the empty format, which counts as a change.
  EXPECT_TRUE(changed);
  ASSERT_EQ(PMGetAdjustedPageRect(format, &rect), noErr);
  EXPECT_EQ(rect.right, 595 - 36) << "A4, the stand-in's default paper, less the margins";
  EXPECT_EQ(rect.bottom, 842 - 36);
  PMResolution hi{144, 144};
  ASSERT_EQ(PMSetResolution(format, &hi), noErr);
  ASSERT_EQ(PMGetAdjustedPageRect(format, &rect), noErr);
  // 144 / 72 = 2, so the 559 point width becomes 1118 units.
  EXPECT_EQ(rect.right, (595 - 36) * 2) << "drawing units follow the resolution";
  ASSERT_EQ(PMGetAdjustedPaperRect(format, &rect), noErr);
  // The 18 point left margin doubles as well, and the paper starts that far left of the page's
  // origin.
  EXPECT_EQ(rect.left, -36);
  PMRelease(format);
  PMRelease(session);
}

// A session with a page format and print settings, released at the end;
// `filled` gives both their defaults.
struct Job {
  PMPrintSession session = nullptr;
  PMPageFormat format = nullptr;
  PMPrintSettings settings = nullptr;
  // Passing false leaves the format and settings empty, for tests that need them refused or that
  // check the filling calls themselves.
  explicit Job(bool filled) {
    PMCreateSession(&session);
    PMCreatePageFormat(&format);
    PMCreatePrintSettings(&settings);
    if (filled) {
      PMSessionDefaultPageFormat(session, format);
      PMSessionDefaultPrintSettings(session, settings);
    }
  }
  // Also runs when a failed ASSERT returns early from a test. PMRelease accepts null, so a create
  // that gave nothing does no harm here.
  ~Job() {
    PMRelease(settings);
    PMRelease(format);
    PMRelease(session);
  }
};

// Globals, because the sheet-done procedure is a plain function pointer with no argument for
// caller data.
int gDoneCalls = 0;
Boolean gDoneAccepted = false;
void CountDone(PMPrintSession, WindowRef, Boolean accepted) {
  ++gDoneCalls;
  gDoneAccepted = accepted;
}

TEST(Printing, DialogsFollowTheScriptAndCallTheSheetDoneProcedure) {
  CupsStandIn cups;
  Job job(false);
  PMPrintSession session = job.session;
  PMPageFormat format = job.format;
  PMPrintSettings settings = job.settings;
  Boolean accepted = true;
  // Refused before a dialog is shown: the list checked at the end holds only the two later ones.
  EXPECT_EQ(PMSessionPrintDialog(session, settings, format, &accepted), kPMInvalidPrintSettings);
  PMSessionDefaultPageFormat(session, format);
  PMSessionDefaultPrintSettings(session, settings);
  gDoneCalls = 0;
  ASSERT_EQ(PMSessionUseSheets(session, nullptr, CountDone), noErr);
  // Answers are used in the order pushed: the print dialog takes false, the page setup dialog
  // takes true.
  OVPushPrintDialogAnswer(false);
  OVPushPrintDialogAnswer(true);
  ASSERT_EQ(PMSessionPrintDialog(session, settings, format, &accepted), noErr);
  EXPECT_FALSE(accepted);
  // Can be checked straight after the call, since the procedure runs before the dialog call
  // returns.
  EXPECT_EQ(gDoneCalls, 1);
  EXPECT_FALSE(gDoneAccepted);
  ASSERT_EQ(PMSessionPageSetupDialog(session, format, &accepted), noErr);
  EXPECT_TRUE(accepted);
  // The flag was false after the first dialog, so true shows that the procedure ran again.
  EXPECT_TRUE(gDoneAccepted);
  std::vector<OSType> shown = OVPrintDialogsShown();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0], OVFourCC('p', 'r', 'n', 't'));
  EXPECT_EQ(shown[1], OVFourCC('p', 'a', 'g', 'e'));
}

// Without a scripted answer the presenter answers, as a person at the
// screen does, and sees what the dialog is for; the script still comes
// first; with neither the dialog is cancelled.
struct PresenterLog {
  static std::vector<OVPrintDialogRecord> seen;
  static bool answer;
  // Static, to fit the presenter's function pointer type. The stored record copies only the object
  // pointers, so compare them while the Job that owns them is alive. The paper changes only for an
  // accepted page setup, as a presenter is required to do.
  static bool Present(const OVPrintDialogRecord& r) {
    seen.push_back(r);
    if (answer && r.kind == OVFourCC('p', 'a', 'g', 'e')) OVSetPageFormatPaper(r.format, "Letter");
    return answer;
  }
};
std::vector<OVPrintDialogRecord> PresenterLog::seen;
bool PresenterLog::answer = false;

TEST(Printing, ThePresenterAnswersWhatTheScriptDoesNot) {
  CupsStandIn cups;
  Job job(true);
  // Starts the list of shown dialogs from zero, which the count of 4 at the end relies on.
  OVClearPrintDialogs();
  PresenterLog::seen.clear();
  OVSetPrintDialogPresenter(PresenterLog::Present);
  Boolean accepted = false;
  OVPushPrintDialogAnswer(false);
  ASSERT_EQ(PMSessionPageSetupDialog(job.session, job.format, &accepted), noErr);
  EXPECT_TRUE(PresenterLog::seen.empty()) << "the script answered";
  PresenterLog::answer = true;
  ASSERT_EQ(PMSessionPageSetupDialog(job.session, job.format, &accepted), noErr);
  EXPECT_TRUE(accepted);
  ASSERT_EQ(PresenterLog::seen.size(), 1u);
  EXPECT_EQ(PresenterLog::seen[0].format, job.format);
  EXPECT_EQ(PresenterLog::seen[0].settings, nullptr);
  EXPECT_EQ(OVGetPageFormatPaper(job.format), "Letter");
  PresenterLog::answer = false;
  ASSERT_EQ(PMSessionPrintDialog(job.session, job.settings, job.format, &accepted), noErr);
  EXPECT_FALSE(accepted);
  ASSERT_EQ(PresenterLog::seen.size(), 2u);
  EXPECT_EQ(PresenterLog::seen[1].kind, OVFourCC('p', 'r', 'n', 't'));
  EXPECT_EQ(PresenterLog::seen[1].settings, job.settings);
  EXPECT_EQ(OVCurrentPrinterName(job.session), "OvTestPrinter");
  // The presenter outlives the session, so it is removed here, both for the last case and for
  // later tests.
  OVSetPrintDialogPresenter(nullptr);
  // Preset to true so that the false below must have been written by the call.
  accepted = true;
  ASSERT_EQ(PMSessionPageSetupDialog(job.session, job.format, &accepted), noErr);
  EXPECT_FALSE(accepted) << "nobody to answer: cancelled";
  // Scripted, accepted, declined and unanswered dialogs all count as shown.
  EXPECT_EQ(OVPrintDialogsShown().size(), 4u);
  OVClearPrintDialogs();
}

// The paper and orientation chosen in page setup give the page its size:
// the drawing rectangle and the printed sheet.
TEST(Printing, ThePaperAndOrientationShapeThePage) {
  struct Row {
    const char* paper;
    PMOrientation orientation;
    // Landscape swaps the sheet's sides before the margins come off: A4 gives 842 - 36 = 806 by
    // 595 - 36 = 559.
    double pageWidth, pageHeight;    // drawing units at 72 dpi
    double mediaWidth, mediaHeight;  // the PDF's sheet, points
  } rows[] = {
      {"A4", kPMPortrait, 595 - 36, 842 - 36, 595, 842},
      {"A4", kPMLandscape, 842 - 36, 595 - 36, 842, 595},
      {"Letter", kPMPortrait, 612 - 36, 792 - 36, 612, 792},
      {"A5", kPMLandscape, 595 - 36, 420 - 36, 595, 420},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.paper) + (r.orientation == kPMLandscape ? " landscape" : " portrait"));
    CupsStandIn cups;
    Job job(true);
    ASSERT_EQ(OVSetPageFormatPaper(job.format, r.paper), noErr);
    ASSERT_EQ(PMSetOrientation(job.format, r.orientation, false), noErr);
    PMRect page;
    ASSERT_EQ(PMGetAdjustedPageRect(job.format, &page), noErr);
    EXPECT_EQ(page.right, r.pageWidth);
    EXPECT_EQ(page.bottom, r.pageHeight);
    // With no drawing procedure the loop still sends the page, left blank, which is enough to
    // measure the sheet.
    ASSERT_EQ(OVPrintPages(job.session, job.settings, job.format, 1, nullptr, nullptr), noErr);
    std::vector<PDFPageImage> pages;
    std::string why;
    ASSERT_TRUE(ReadPDFPages(ReadFileBytes(cups.spool + "/job-1.pdf"), &pages, &why)) << why;
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].mediaWidth, r.mediaWidth);
    EXPECT_EQ(pages[0].mediaHeight, r.mediaHeight);
    // At 72 dpi one drawing unit is one pixel, so the image is as wide as the page rectangle.
    EXPECT_EQ(pages[0].width, int(r.pageWidth));
  }
  CupsStandIn none(false);
  Job job(true);
  EXPECT_EQ(OVSetPageFormatPaper(job.format, "Tabloid"), kPMValueOutOfRange);
  EXPECT_EQ(OVGetPageFormatPaper(job.format), "A4") << "a refused paper leaves the one chosen";
  // 3 is neither kPMPortrait (1) nor kPMLandscape (2).
  EXPECT_EQ(PMSetOrientation(job.format, 3, false), kPMValueOutOfRange);
}

TEST(Printing, AJobReachesLpAsOnePdfPageOfTheDrawnCanvas) {
  CupsStandIn cups;
  Job job(true);
  PMPrintSession session = job.session;
  PMPageFormat format = job.format;
  PMPrintSettings settings = job.settings;
  // A shell would act on the semicolon, spaces and tilde, so the log shows whether the name
  // arrives unsplit and unchanged.
  PMSetJobNameCFString(settings, CFSTR("Benzene; rm -rf ~"));
  // This refusal must not spoil the session: the document below still begins, and the session's
  // error is noErr at the end.
  EXPECT_EQ(PMSessionBeginPage(session, format, nullptr), kPMOutOfScope) << "a page outside a document";
  ASSERT_EQ(PMSessionBeginDocument(session, settings, format), noErr);
  ASSERT_EQ(PMSessionBeginPage(session, format, nullptr), noErr);
  void* context = nullptr;
  ASSERT_EQ(PMSessionGetGraphicsContext(session, kPMGraphicsContextQuickDraw, &context), noErr);
  GWorldPtr page = static_cast<GWorldPtr>(context);
  Rect bounds;
  GetPortBounds(page, &bounds);
  EXPECT_EQ(bounds.right, 595 - 36);
  // The current port is shared state, so it is saved and put back before the page ends; otherwise
  // drawing would stay directed at the page's canvas.
  CGrafPtr savedPort;
  GDHandle savedDevice;
  GetGWorld(&savedPort, &savedDevice);
  SetGWorld(page, nullptr);
  RGBColor red = {0xFFFF, 0, 0};
  RGBForeColor(&red);
  // A Rect lists top, left, bottom, right, so this covers x from 20 to 59 and y from 10 to 29. The
  // sample at (25, 15) would miss the box if the axes were swapped.
  Rect box = {10, 20, 30, 60};
  PaintRect(&box);
  SetGWorld(savedPort, savedDevice);
  ASSERT_EQ(PMSessionEndPage(session), noErr);
  ASSERT_EQ(PMSessionEndDocument(session), noErr);
  EXPECT_EQ(PMSessionError(session), noErr);
  EXPECT_EQ(cups.Log(), "OvTestPrinter\tBenzene; rm -rf ~\tjob-1.pdf\n") << "the title travels as one argument";

  std::vector<PDFPageImage> pages;
  std::string why;
  ASSERT_TRUE(ReadPDFPages(ReadFileBytes(cups.spool + "/job-1.pdf"), &pages, &why)) << why;
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].width, 595 - 36);
  EXPECT_EQ(pages[0].mediaWidth, 595);
  // Three bytes per pixel with no row padding: (25, 15) starts at (15 * 559 + 25) * 3 = 25230.
  auto at = [&](int x, int y) { return &pages[0].rgb[(size_t(y) * size_t(pages[0].width) + size_t(x)) * 3]; };
  EXPECT_EQ(at(25, 15)[0], 255);
  EXPECT_EQ(at(25, 15)[1], 0) << "inside the red box";
  // Green tells white from red here, since the red byte is 255 in both.
  EXPECT_EQ(at(5, 5)[1], 255) << "the rest of the page stays white";
}

// Records the pages the print loop asks for; fails at page `failAt`.
struct PageLog {
  std::vector<UInt32> drawn;
  // Pages count from 1, so 0 means no page fails.
  UInt32 failAt = 0;
  static OSStatus Draw(void* refCon, UInt32 page) {
    auto* log = static_cast<PageLog*>(refCon);
    // Recorded before the result is chosen, so a failing page appears in the list too.
    log->drawn.push_back(page);
    return page == log->failAt ? OSStatus(kPMGeneralError) : OSStatus(noErr);
  }
};

TEST(Printing, ThePrintLoopDrawsTheChosenPagesAndStopsAtAFailure) {
  // An empty log means that nothing reached lp. The last row fails at page 2, so page 3 is not
  // drawn and pages 1 and 2 are not sent.
  struct Row {
    const char* name;
    UInt32 first, last, pages, failAt;
    std::vector<UInt32> drawn;
    OSStatus status;
    const char* log;
  } rows[] = {
      {"all pages", 1, kPMPrintAllPages, 3, 0, {1, 2, 3}, noErr, "OvTestPrinter\tOrvantaModel\tjob-1.pdf\n"},
      {"a range within the document", 2, 2, 3, 0, {2}, noErr, "OvTestPrinter\tOrvantaModel\tjob-1.pdf\n"},
      {"a range past the end is cut to it", 2, 9, 3, 0, {2, 3}, noErr, "OvTestPrinter\tOrvantaModel\tjob-1.pdf\n"},
      {"a failing page ends the job unsent", 1, 3, 3, 2, {1, 2}, kPMGeneralError, ""},
  };
  for (const Row& r : rows) {
    CupsStandIn cups;
    Job job(true);
    PMSetFirstPage(job.settings, r.first, false);
    PMSetLastPage(job.settings, r.last, false);
    PageLog log;
    log.failAt = r.failAt;
    EXPECT_EQ(OVPrintPages(job.session, job.settings, job.format, r.pages, PageLog::Draw, &log), r.status) << r.name;
    EXPECT_EQ(log.drawn, r.drawn) << r.name;
    EXPECT_EQ(cups.Log(), r.log) << r.name;
    UInt32 last = 0;
    PMGetLastPage(job.settings, &last);
    // Holds for the failing row too. For all pages, min(0xFFFFFFFF, 3) stores 3.
    EXPECT_EQ(last, std::min(r.last, r.pages)) << r.name << ": the last page is stored back";
    // A failed job leaves no PDF in the spool to read.
    if (r.status == noErr) {
      std::vector<PDFPageImage> pages;
      std::string why;
      ASSERT_TRUE(ReadPDFPages(ReadFileBytes(cups.spool + "/job-1.pdf"), &pages, &why)) << why;
      EXPECT_EQ(pages.size(), r.drawn.size()) << r.name;
    }
  }
}

TEST(Printing, TheBestSquareResolutionIsSetOnTheFormat) {
  CupsStandIn cups;
  Job job(true);
  PMResolution best{};
  ASSERT_EQ(OVSetBestSquareResolution(job.session, job.format, &best), noErr);
  EXPECT_EQ(best.hRes, 600);
  PMResolution set{};
  // Read back from the format, to show that the resolution was stored there and not just returned.
  PMGetResolution(job.format, &set);
  EXPECT_EQ(set.vRes, 600);
  CupsStandIn none(false);
  Job without(true);
  EXPECT_EQ(OVSetBestSquareResolution(without.session, without.format, &best), kPMNoDefaultPrinter);
  // best still held 600 from the first call, so 0 shows that a failure clears it.
  EXPECT_EQ(best.hRes, 0);
}

TEST(Printing, WithoutLpThereIsNoPrinterAndNothingIsSent) {
  CupsStandIn cups(false);
  // Left unfilled so that the status of the default page format call can be checked below.
  Job job(false);
  PMPrinter printer = nullptr;
  EXPECT_EQ(PMSessionGetCurrentPrinter(job.session, &printer), kPMNoDefaultPrinter);
  EXPECT_EQ(PMSessionDefaultPageFormat(job.session, job.format), noErr) << "page set-up still works, on A4";
  PMSessionDefaultPrintSettings(job.session, job.settings);
  // Format and settings are filled by now, so the missing printer is what stops the document.
  EXPECT_EQ(PMSessionBeginDocument(job.session, job.settings, job.format), kPMNoDefaultPrinter);
  // The session keeps the status of the failed begin for a later query.
  EXPECT_EQ(PMSessionError(job.session), kPMNoDefaultPrinter);
  EXPECT_EQ(cups.Log(), "");
}

}  // namespace
