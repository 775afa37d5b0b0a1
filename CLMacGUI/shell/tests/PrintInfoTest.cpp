// Printing the main window's picture: sheets, the print loop through the
// CUPS stand-ins, the no-printer note and the error alert.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "CLMacGUI/shell/PrintInfo.h"
#include "CLMacGUI/shell/PrintSheet.h"
#include "CLMacGUI/shell/WindowHelpers.h"
#include "platform/carbon/controls/Controls.h"
#include "platform/carbon/events/OVEventHarness.h"
#include "platform/carbon/menus/Menus.h"
#include "platform/carbon/windows/OVInput.h"
#include "platform/cf/CFBundle.h"
#include "platform/carbon/dialogs/Alerts.h"
#include "platform/carbon/printing/tests/support/CupsStandIn.h"
#include "platform/carbon/printing/tests/support/PDFReader.h"

namespace {

struct PrintedWindow {
    WindowRef window = nullptr;
    // Static because DrawPage is a plain callback with no object to reach. Two of these windows
    // alive at once would share the count and the port.
    static int pagesDrawn;
    static Rect portSeen;
    PrintedWindow() {
        Rect bounds = {40, 40, 340, 440};
        EXPECT_EQ(CreateNewWindow(kDocumentWindowClass, 0, &bounds, &window), noErr);
        SetWindowTitleWithCFString(window, CFSTR("Caffeine"));
        pagesDrawn = 0;
        EXPECT_EQ(CreatePrintInfoForWindow(window, DrawPage, PageSetupDoneProc, PrintDialogDoneProc), noErr);
        // Alerts are recorded for the whole process, so those of an earlier test would otherwise
        // count in this one.
        OVClearAlerts();
    }
    ~PrintedWindow() {
        // The print info is found by its window, so it goes first, while the window still exists.
        EXPECT_EQ(DisposePrintInfoForWindow(window), noErr);
        EXPECT_EQ(GetPrintInfo(window), nullptr);
        DisposeWindow(window);
    }
    // A black square in the middle of the page.
    static OSStatus DrawPage(PrintInfo*, UInt32) {
        ++pagesDrawn;
        CGrafPtr port;
        GetPort(&port);
        GetPortBounds(port, &portSeen);
        // 100 by 100 pixels about the centre of whatever port the print loop set. In a port 4658
        // wide, left is 2329 - 50 = 2279 and right 2379.
        Rect r = {int16_t(portSeen.bottom / 2 - 50), int16_t(portSeen.right / 2 - 50), int16_t(portSeen.bottom / 2 + 50),
                  int16_t(portSeen.right / 2 + 50)};
        RGBColor black = {0, 0, 0};
        RGBForeColor(&black);
        PaintRect(&r);
        return noErr;
    }
};
int PrintedWindow::pagesDrawn = 0;
Rect PrintedWindow::portSeen;

TEST(Printing, PrintGivesOnePdfPageAtThePrintersBestResolution) {
    CupsStandIn cups;
    PrintedWindow w;
    // Queued before DoPrint, which asks for the answer while it runs: true prints, false cancels.
    OVPushPrintDialogAnswer(true);
    ASSERT_EQ(DoPrint(w.window), noErr);
    EXPECT_EQ(gMaxDPI, 600);
    EXPECT_EQ(PrintedWindow::pagesDrawn, 1);
    EXPECT_EQ(cups.Log(), "OvTestPrinter\tCaffeine\tjob-1.pdf\n") << "the job is named after the window";
    std::vector<PDFPageImage> pages;
    std::string why;
    ASSERT_TRUE(ReadPDFPages(ReadFileBytes(cups.spool + "/job-1.pdf"), &pages, &why)) << why;
    ASSERT_EQ(pages.size(), 1u);
    // 559 points * 600 / 72 is 4658 in whole numbers. The multiplication comes first; 600 / 72
    // alone would be cut to 8.
    EXPECT_EQ(pages[0].width, (595 - 36) * 600 / 72) << "A4 less margins at 600 dpi";
    EXPECT_EQ(pages[0].width, PrintedWindow::portSeen.right);
    const PDFPageImage& p = pages[0];
    // The image has three bytes a pixel, row after row, so the centre pixel starts at (row * width
    // + column) * 3. Its red byte is 0 in the black square; the first byte of the page, outside
    // it, is 255 for white paper.
    EXPECT_EQ(p.rgb[(size_t(p.height / 2) * size_t(p.width) + size_t(p.width / 2)) * 3], 0) << "the square";
    EXPECT_EQ(p.rgb[0], 255);
    EXPECT_TRUE(OVShownAlerts().empty());
    PrintInfo* info = GetPrintInfo(w.window);
    EXPECT_EQ(info->session, nullptr) << "the session ends with the job";
    EXPECT_NE(info->pageFormat, nullptr) << "the page format is kept";
}

TEST(Printing, CancelPrintsAndReportsNothing) {
    CupsStandIn cups;
    PrintedWindow w;
    OVPushPrintDialogAnswer(false);
    // A cancelled dialog comes back as noErr, so a caller can't tell it from a finished job by the
    // status. The page count and the empty log show the difference.
    ASSERT_EQ(DoPrint(w.window), noErr);
    EXPECT_EQ(PrintedWindow::pagesDrawn, 0);
    EXPECT_EQ(cups.Log(), "");
    EXPECT_TRUE(OVShownAlerts().empty());
    OVPushPrintDialogAnswer(true);
    ASSERT_EQ(DoPageSetup(w.window), noErr);
    EXPECT_EQ(GetPrintInfo(w.window)->session, nullptr) << "page set-up ends its session when done";
}

// What the person does at the printing sheet, one step per turn of its loop.
std::vector<std::function<void(WindowRef)>> gSheetSteps;
// Index of the next step to play. It moves on before the step runs, so a step is not played twice
// if the timer fires again during it.
size_t gSheetNext = 0;
std::vector<std::string> gSheetTexts;  // the sheet's lines, read at its first step

void PlaySheetStep(EventLoopTimerRef timer, void*) {
    WindowRef sheet = OVCurrentModalWindow();
    // The timer may fire while no sheet is up. No step is used up then; the next firing tries
    // again.
    if (!sheet) return;
    if (gSheetNext >= gSheetSteps.size()) {
        // Removed before the key is pressed, so Escape is sent once. Without this way out, a step
        // list that never confirms would leave the sheet waiting for good.
        RemoveEventLoopTimer(timer);
        OVPressKey(kOVKeyCodeEscape, 27, 0);  // nothing more to do: abandoned
        return;
    }
    gSheetSteps[gSheetNext++](sheet);
}

void ClickSheetControl(WindowRef w, SInt32 id) {
    Rect b;
    GetControlBounds(GetControlByRefID(w, id), &b);
    // Carbon's Point takes the vertical coordinate first.
    OVClickWindow(w, Point{SInt16((b.top + b.bottom) / 2), SInt16((b.left + b.right) / 2)}, 0,
                  kEventMouseButtonPrimary, 1);
}
// A popup's item chosen as a person does: a click on it, the item from its menu.
std::function<void(WindowRef)> ChoosePopupItem(SInt32 id, MenuItemIndex item) {
    // Captured by value, because the step runs long after this function has returned. The menu's
    // answer is set before the click, since the click is what opens the menu.
    return [id, item](WindowRef w) {
        OVScriptMenuAnswer(item);
        ClickSheetControl(w, id);
    };
}
void ReadSheetTexts(WindowRef w) {
    gSheetTexts.clear();
    // This order is the order of gSheetTexts: the title line, the printer, the page. A control
    // without text still adds an empty string, so the later lines keep their places.
    for (SInt32 id : {1010, 1003, 1004}) {
        ControlRef c = GetControlByRefID(w, id);
        CFStringRef text = nullptr;
        char buffer[256] = "";
        if (c && GetControlData(c, 0, kControlStaticTextCFStringTag, sizeof text, &text, nullptr) == noErr && text) {
            CFStringGetCString(text, buffer, sizeof buffer, kCFStringEncodingUTF8);
            // The control hands out a reference that the caller must release.
            CFRelease(text);
        }
        gSheetTexts.push_back(buffer);
    }
}

// Runs a command of the window with the printing sheet on screen, the
// person's steps played while it is up.
OSStatus WithSheet(std::vector<std::function<void(WindowRef)>> steps, OSStatus (*run)(WindowRef), WindowRef w) {
    gSheetSteps = std::move(steps);
    gSheetNext = 0;
    OVSetPrintDialogPresenter(PresentPrintSheet);
    EventLoopTimerRef timer = nullptr;
    // The timer must be running before the command starts, because run(w) does not return until
    // the sheet is answered.
    InstallEventLoopTimer(GetMainEventLoop(), 0.01, 0.01, PlaySheetStep, nullptr, &timer);
    const OSStatus status = run(w);
    RemoveEventLoopTimer(timer);
    // Back to no presenter, so that later tests are again answered by OVPushPrintDialogAnswer.
    OVSetPrintDialogPresenter(nullptr);
    EXPECT_EQ(OVCurrentModalWindow(), nullptr) << "the sheet is gone";
    return status;
}

// Page Setup shows a sheet that a person answers: the paper and the
// orientation chosen there shape the printed page; Escape leaves them as
// they were. Print names the printer and prints on Print.
TEST(Printing, PageSetupAndPrintAreSheetsAPersonAnswers) {
    OVSetMainBundlePath(OV_BUNDLE_DIR);
    CupsStandIn cups;
    PrintedWindow w;
    // Control 1005 confirms both sheets, Page Setup and Print.
    const auto ok = [](WindowRef sheet) { ClickSheetControl(sheet, 1005); };
    ASSERT_EQ(WithSheet({ChoosePopupItem(1001, 2), ChoosePopupItem(1002, 2), ok}, DoPageSetup, w.window), noErr);
    PMPageFormat format = GetPrintInfo(w.window)->pageFormat;
    EXPECT_EQ(OVGetPageFormatPaper(format), "Letter");
    PMOrientation orientation = 0;
    PMGetOrientation(format, &orientation);
    EXPECT_EQ(orientation, kPMLandscape);
    // Chosen, then abandoned with Escape: nothing changes.
    ASSERT_EQ(WithSheet({ChoosePopupItem(1001, 1)}, DoPageSetup, w.window), noErr);
    // The step list held no confirming click, so PlaySheetStep ran out of steps and pressed
    // Escape. The format is fetched anew from the print info, to see what the next print would
    // use.
    EXPECT_EQ(OVGetPageFormatPaper(GetPrintInfo(w.window)->pageFormat), "Letter");

    ASSERT_EQ(WithSheet({ReadSheetTexts, ok}, DoPrint, w.window), noErr);
    // The literal is split after \x9C because a hex escape takes every hex digit that follows, and
    // "Caffe" is made of them.
    EXPECT_EQ(gSheetTexts, (std::vector<std::string>{"Print \xE2\x80\x9C" "Caffeine\xE2\x80\x9D",
                                                     "Printer: OvTestPrinter", "Page 1: the picture of the view"}));
    EXPECT_EQ(cups.Log(), "OvTestPrinter\tCaffeine\tjob-1.pdf\n");
    std::vector<PDFPageImage> pages;
    std::string why;
    ASSERT_TRUE(ReadPDFPages(ReadFileBytes(cups.spool + "/job-1.pdf"), &pages, &why)) << why;
    ASSERT_EQ(pages.size(), 1u);
    // A Letter page is 612 by 792 points. Landscape swaps the sides, which shows that DoPrint used
    // the format Page Setup left in the print info.
    EXPECT_EQ(pages[0].mediaWidth, 792) << "Letter, turned";
    EXPECT_EQ(pages[0].mediaHeight, 612);
    EXPECT_TRUE(OVShownAlerts().empty());
}

TEST(Printing, WithoutLpANoteSaysSoAndNothingIsPrinted) {
    CupsStandIn cups(false);
    PrintedWindow w;
    EXPECT_EQ(DoPrint(w.window), kPMNoDefaultPrinter);
    EXPECT_TRUE(OVPrintDialogsShown().empty()) << "no print dialog without a printer";
    EXPECT_EQ(PrintedWindow::pagesDrawn, 0);
    std::vector<OVAlertRecord> alerts = OVShownAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].message, "No printer is available.");
    EXPECT_NE(alerts[0].explanation.find("cups-client"), std::string::npos);
}

TEST(Printing, ErrorsUseTheBundlesFormatAndCancelIsSilent) {
    // No PrintedWindow is made here to clear the alerts.
    OVClearAlerts();
    EXPECT_EQ(PostPrintingError(kPMCancel), 0);
    EXPECT_EQ(PostPrintingError(noErr), 0);
    EXPECT_TRUE(OVShownAlerts().empty());
    // The result is 0 even when an alert is shown, so it does not tell whether the person saw one.
    EXPECT_EQ(PostPrintingError(-30870), 0);
    std::vector<OVAlertRecord> alerts = OVShownAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].message, "Printing failed (error -30870).");
    EXPECT_EQ(alerts[0].type, kAlertStopAlert);
}

TEST(Printing, PrintedImagesArePlacedInThePort) {
    struct Row {
        const char* name;
        int iw, ih, pw, ph;
        // In Rect order: top, left, bottom, right.
        Rect expected;
    } rows[] = {
        {"fits: centred at its size", 100, 50, 300, 200, {75, 100, 125, 200}},
        {"too tall: scaled to the height", 100, 400, 300, 200, {0, 125, 200, 175}},
        {"too wide: scaled to the width", 600, 100, 300, 200, {75, 0, 125, 300}},
        {"both: the larger reduction", 900, 400, 300, 200, {33, 0, 166, 300}},
    };
    for (const Row& r : rows) {
        // The image keeps its proportions, is never enlarged in these rows, and is centred. In the
        // last row the width needs 300/900 and the height 200/400; the smaller factor, a third,
        // gives 300 by 133, so top is (200 - 133) / 2 = 33 and bottom 33 + 133 = 166.
        Rect got = PlacePrintedImage(r.iw, r.ih, r.pw, r.ph);
        EXPECT_EQ(got.top, r.expected.top) << r.name;
        EXPECT_EQ(got.left, r.expected.left) << r.name;
        EXPECT_EQ(got.bottom, r.expected.bottom) << r.name;
        EXPECT_EQ(got.right, r.expected.right) << r.name;
    }
}

}  // namespace
