// The shared progress window: bars, stacking, redraw pacing and closing.
#include <gtest/gtest.h>

#include <vector>

#include "CLMacGUI/shell/DocWindows.h"
#include "CLMacGUI/shell/ProgressWindow.h"
#include "CLMacGUI/model/ModelHooks.h"
#include "platform/carbon/windows/OVInput.h"
#include "platform/carbon/controls/Controls.h"
#include "platform/carbon/events/OVEventHarness.h"
#include "platform/carbon/ui/Nib.h"
#include "platform/cf/CFBundle.h"

namespace {

// Drives the shared progress window through its two ways in: bars made directly, and a model
// operation that reports begin, step and end. The first bar opens the window, later ones stack
// below it, and disposing of the last closes it, so each test must dispose of its bars or the next
// finds a window already open. Time is a virtual clock that the tests advance by hand, which makes
// redraw pacing and tick values exact. A last test, outside the fixture, loads the shell's window
// and control resources.
struct ProgressTest : ::testing::Test {
    void SetUp() override {
        OVSetMainBundlePath(OV_BUNDLE_DIR);
        OVEventLoopReset();
        OVEventUseVirtualClock(true);
    }
    // The clock setting outlives the test, so it is put back for tests that need real time.
    void TearDown() override { OVEventUseVirtualClock(false); }
    static Rect Box(const ProgressBarRec* bar) {
        Rect r;
        GetControlBounds(bar->groupBox, &r);
        return r;
    }
    static int16_t ContentHeight() {
        Rect r;
        GetWindowBounds(GetProgressWindow(), kWindowContentRgn, &r);
        return int16_t(r.bottom - r.top);
    }
};

TEST_F(ProgressTest, ValuesArePercentagesOfTheMaximumAndRedrawsArePaced) {
    ProgressBarRec* bar = nullptr;
    ASSERT_EQ(NewProgressBarWithCFString(&bar, CFSTR("Opening"), 200), noErr);
    ASSERT_NE(bar, nullptr);
    // The control runs to 100 whatever maximum the caller gave; the caller's 200 is kept in the
    // record and used for scaling, so 50 becomes 50 * 100 / 200 = 25.
    EXPECT_EQ(GetControl32BitMaximum(bar->bar), 100);
    uint32_t drawn = bar->lastDrawTick;
    SetProgress(bar, 50);
    EXPECT_EQ(GetControl32BitValue(bar->bar), 25);
    // The control already holds the new value; just the drawing is put off.
    EXPECT_EQ(bar->lastDrawTick, drawn) << "within 60 ticks: no redraw";
    // 1.5 seconds are about 90 ticks, past the limit of 60.
    OVEventAdvanceClock(1.5);
    SetProgress(bar, 100);
    EXPECT_EQ(GetControl32BitValue(bar->bar), 50);
    EXPECT_NE(bar->lastDrawTick, drawn) << "later than 60 ticks: drawn";
    DisplayCFStringProgressMessage(bar, CFSTR("Saving"), 0);
    EXPECT_EQ(bar->maximum, 100) << "0 or less means 100";
    SetProgress(bar, 7);
    EXPECT_EQ(GetControl32BitValue(bar->bar), 7);
    // Takes the address of the pointer so that it can be set to null, which leaves the caller no
    // stale bar.
    DisposeProgressBar(&bar);
    EXPECT_EQ(bar, nullptr);
    EXPECT_EQ(GetProgressWindow(), nullptr) << "the last bar closes the window";
    SetProgress(nullptr, 5);  // nothing for a missing bar
}

TEST_F(ProgressTest, BarsStackAndCloseUpWhenOneGoes) {
    ProgressBarRec *a = nullptr, *b = nullptr, *c = nullptr;
    ASSERT_EQ(NewProgressBarWithCFString(&a, CFSTR("one"), 10), noErr);
    ASSERT_EQ(NewProgressBarWithCFString(&b, CFSTR("two"), 10), noErr);
    ASSERT_EQ(NewProgressBarWithCFString(&c, CFSTR("three"), 10), noErr);
    const int16_t T = Box(a).top, h = int16_t(Box(a).bottom - Box(a).top);
    // Each bar starts T + h + 3 below the one before. With T = 10 and h = 40, the tops are 10, 63
    // and 116, and the content is 116 + 40 + 4 = 160 high.
    EXPECT_EQ(Box(b).top, 2 * T + h + 3);
    EXPECT_EQ(Box(c).top, 3 * T + 2 * h + 6);
    int16_t before = ContentHeight();
    EXPECT_EQ(before, Box(c).bottom + 4);
    DisposeProgressBar(&b);
    // With the same numbers c goes from 116 to 76 and the content from 160 to 120, so 4 still
    // remain below the last bar.
    EXPECT_EQ(Box(c).top, 3 * T + 2 * h + 6 - h) << "the newer bar moves up by the height";
    EXPECT_EQ(ContentHeight(), before - h);
    // Kept to show that the same window stays open while c is left, although the bar that opened
    // it goes.
    WindowRef window = GetProgressWindow();
    DisposeProgressBar(&a);
    EXPECT_EQ(GetProgressWindow(), window);
    DisposeProgressBar(&c);
    EXPECT_EQ(GetProgressWindow(), nullptr);
    ProgressBarRec* again = nullptr;
    // A null message and a maximum of 0 are both accepted.
    ASSERT_EQ(NewProgressBarWithCFString(&again, nullptr, 0), noErr);
    EXPECT_NE(GetProgressWindow(), nullptr) << "a new bar opens a new window";
    DisposeProgressBar(&again);
}

TEST_F(ProgressTest, AnItemRecordTitlesTheWindowAndOwnsItsTexts) {
    ItemProgressRec record;
    // The return value is the starting tick. It can be compared exactly because the virtual clock
    // stands still between the two calls.
    EXPECT_EQ(InitItemProgressRec(&record, CFSTR("Opening"), CFSTR("list"), CFSTR("Amides")), TickCount());
    // Set before MakeProgressWindow, which takes the bar's maximum from it.
    record.itemCount = 40;
    MakeProgressWindow(&record);
    ASSERT_NE(record.bar, nullptr);
    EXPECT_EQ(record.bar->maximum, 40);
    CFStringRef title = nullptr;
    CopyWindowTitleAsCFString(GetProgressWindow(), &title);
    char text[128];
    CFStringGetCString(title, text, sizeof text, kCFStringEncodingUTF8);
    // A Copy call passes ownership to the caller.
    CFRelease(title);
    EXPECT_STREQ(text, "Opening list \"Amides\"");
    // The bar and the texts are freed separately: disposing of the bar closes the window, and the
    // record's strings go with ReleaseItemProgressRec.
    DisposeProgressBar(&record.bar);
    ReleaseItemProgressRec(&record);
    EXPECT_EQ(record.parts[0], nullptr);
}

// The window and control resources of the shell's windows read back from
// the staged bundle.
// A long operation that can stop (a minimisation waited for, a long read)
// shows its bar with an active Stop button; Stop, Escape and
// Command-period each reach it, and its next step says so. One that
// cannot stop takes none of them, and nobody asking stops nothing.
TEST_F(ProgressTest, AStoppableOperationStopsOnItsStopButtonEscapeOrCommandPeriod) {
    enum Way { kNone, kStopButton, kEscape, kCommandPeriod };
    // The last row sends the same Escape as the third, so the different result comes from canStop
    // alone.
    const struct {
        const char* name;
        Way way;
        int32_t canStop;
        int32_t stopped;
    } cases[] = {
        {"nobody asks", kNone, 1, 0},        {"Stop button", kStopButton, 1, 1},
        {"Escape", kEscape, 1, 1},           {"Command-period", kCommandPeriod, 1, 1},
        {"Escape, cannot stop", kEscape, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Zeroed for each case, so a stop from the case before can't carry over.
        OVProgress p = {};
        p.verb = "Minimizing";
        p.maximum = 100;
        // Asks for the window at once; the check after the first step relies on it.
        p.showNow = 1;
        p.canStop = c.canStop;
        OVModelProgress(&p, kProgressBegin);
        p.value = 1;
        OVModelProgress(&p, kProgressStep);
        WindowRef window = GetProgressWindow();
        ASSERT_NE(window, nullptr) << "the bar shows at once";
        // The operation carries its record as an untyped pointer; the bar and its Stop button are
        // reached through it.
        auto* record = static_cast<ItemProgressRec*>(p.bar);
        ASSERT_TRUE(record && record->bar && record->bar->stop);
        ControlRef stop = record->bar->stop;
        // The button exists in either case; an operation that can't stop has it inactive.
        EXPECT_EQ(bool(IsControlActive(stop)), c.canStop == 1);
        switch (c.way) {
            case kNone: break;
            case kStopButton: {
                Rect b;
                GetControlBounds(stop, &b);
                OVClickWindow(window, Point{SInt16((b.top + b.bottom) / 2), SInt16((b.left + b.right) / 2)}, 0,
                              kEventMouseButtonPrimary, 1);
                break;
            }
            case kEscape: OVPressKey(kOVKeyCodeEscape, 27, 0); break;
            case kCommandPeriod: OVPressKey(47, '.', cmdKey); break;
        }
        OVEventAdvanceClock(0.1);  // the next step serves the input
        p.value = 2;
        OVModelProgress(&p, kProgressStep);
        // The input has merely been queued until the step above, so the answer must be read after
        // it. The operation itself has to look at stopped and end.
        EXPECT_EQ(p.stopped, c.stopped);
        // Needed after a stop too: it closes the window, and the next case starts without one.
        OVModelProgress(&p, kProgressEnd);
        EXPECT_EQ(GetProgressWindow(), nullptr);
    }
}

// Without the fixture, so the bundle path is set here.
TEST(ShellResources, WindowsAndControlsOfTheShellLoad) {
    OVSetMainBundlePath(OV_BUNDLE_DIR);
    for (SInt16 id : {131, 146, 180}) {
        OVWindowResource r;
        EXPECT_EQ(OVGetWindowResource(id, &r), noErr) << "WIND " << id;
        // The title read from the resource belongs to the caller, and a window may have none.
        if (r.title) CFRelease(r.title);
    }
    Rect b = {40, 40, 400, 700};
    WindowRef w = nullptr;
    ASSERT_EQ(CreateNewWindow(kDocumentWindowClass, 0, &b, &w), noErr);
    std::vector<SInt16> ids = {350, 351, 352, 353, 851, 6200, 6210};
    // The range has gaps, such as 4509, 4513 and 4514, which the condition leaves out.
    for (SInt16 id = 4500; id <= 4531; ++id)
        if ((id >= 4500 && id <= 4508) || (id >= 4510 && id <= 4512) || (id >= 4515 && id <= 4517) ||
            (id >= 4520 && id <= 4522) || id == 4530 || id == 4531)
            ids.push_back(id);
    // EXPECT rather than ASSERT, so one run names every control that fails to load. The controls
    // belong to w and go with it in DisposeWindow.
    for (SInt16 id : ids) EXPECT_NE(GetNewControl(id, w), nullptr) << "CNTL " << id;
    DisposeWindow(w);
}

}  // namespace
