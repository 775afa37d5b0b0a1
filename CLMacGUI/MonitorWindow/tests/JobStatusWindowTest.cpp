// The job status window: its texts, words that wait their turn while it is
// up, its size around long texts, and its keys.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CLMacGUI/MonitorWindow/JobStatusWindow.h"
#include "CLMacGUI/shell/DocWindows.h"
#include "CLMacGUI/shell/WindowHelpers.h"
#include "platform/carbon/appleevents/AppleEvents.h"
#include "platform/carbon/events/OVEventHarness.h"
#include "platform/carbon/windows/OVInput.h"
#include "platform/cf/CFBundle.h"

namespace {

class JobStatusWindowTest : public testing::Test {
  protected:
    void SetUp() override { OVSetMainBundlePath(OV_BUNDLE_DIR); }
    void TearDown() override {
        if (WindowRef w = IsJobStatusWindowVisible()) DisposeDocumentWindow(w);
    }
    // The window as the status event opens it, without its modal loop.
    WindowRef open(const ListEndWords& words) {
        WindowRef window = nullptr;
        EXPECT_EQ(NewDocumentNibWindow('Jsts', &window, true, &words, CFSTR("JobStatus"), CFSTR("JobStatus")), noErr);
        return IsJobStatusWindowVisible();
    }
    static std::string text(SInt32 id) { return OVControlText(GetControlByRefID(IsJobStatusWindowVisible(), id)); }
    static bool shown(SInt32 id) { return IsControlVisible(GetControlByRefID(IsJobStatusWindowVisible(), id)); }
    static int width() {
        Rect r;
        GetWindowBounds(IsJobStatusWindowVisible(), kWindowContentRgn, &r);
        return r.right - r.left;
    }
};

TEST_F(JobStatusWindowTest, ChangedTextsSizeTheWindow) {
    EXPECT_EQ(ChangeJobStatusMessage({"unseen", "", 0}), 0) << "no window: nothing shown";
    ASSERT_NE(open({" List \"water\" has started.", "", 3}), nullptr);
    EXPECT_EQ(text(kJobStatusMessage), " List \"water\" has started.");
    EXPECT_FALSE(shown(kJobStatusExplanation));
    const int narrow = width();
    EXPECT_LT(narrow, 500);

    const std::string failed = "Job \"water\" terminated with errors.";
    const std::string why = "For more information, please reopen \"water\" and choose Output from the Display menu.";
    EXPECT_EQ(ChangeJobStatusMessage({failed, why, 5}), 1);
    EXPECT_EQ(text(kJobStatusMessage), failed);
    EXPECT_EQ(text(kJobStatusExplanation), why);
    EXPECT_TRUE(shown(kJobStatusExplanation));
    EXPECT_GE(width(), 500) << "a long explanation widens the window to about 500 pixels of text";
}

TEST_F(JobStatusWindowTest, LayoutOfLongTexts) {
    const JobStatusLayout shortText = JobStatusLayoutFor(310, "Job \"a\" has completed.", "");
    EXPECT_EQ(shortText.textWidth, 310);
    const JobStatusLayout longText = JobStatusLayoutFor(310, std::string(40, 'W') + " " + std::string(40, 'W'), "");
    EXPECT_EQ(longText.textWidth, 500);
    EXPECT_EQ(longText.windowHeight, longText.messageHeight + longText.explanationHeight + 58);
}

TEST_F(JobStatusWindowTest, ReturnAndCommandPeriodDismiss) {
    const struct {
        UInt16 key, character;
        UInt32 modifiers;
    } keys[] = {{36, 13, 0}, {47, '.', cmdKey}, {76, 3, 0}};
    for (const auto& k : keys) {
        ASSERT_NE(open({"Job \"water\" has completed.", "", 4}), nullptr);
        SelectWindow(IsJobStatusWindowVisible());
        OVPressKey(k.key, k.character, k.modifiers);
        EXPECT_EQ(IsJobStatusWindowVisible(), nullptr) << k.key;
    }
}

// Words that come while the window is up wait behind those shown, however
// many: each dismissal (OK, Return, Command-Q) shows the next, in the order
// they came, and the last closes the window. (The newest words replaced the
// shown ones: of two jobs that ended together only the later was told.)
// Command-Q also asks the quit, which waits for the window to close.
namespace {
int gQuitsAsked = 0;
OSErr countQuit(const AppleEvent*, AppleEvent*, SRefCon) {
    ++gQuitsAsked;
    return noErr;
}
}  // namespace

TEST_F(JobStatusWindowTest, WordsThatComeWhileItIsUpWaitTheirTurn) {
    ASSERT_EQ(AEInstallEventHandler(kCoreEventClass, kAEQuitApplication, NewAEEventHandlerUPP(countQuit), nullptr,
                                    false),
              noErr);
    gQuitsAsked = 0;
    const std::vector<std::string> words = {" List \"acetone\" has started.", " List \"pyrrole\" has started.",
                                            "Analysis for job \"acetone\" has completed.",
                                            "Analysis for job \"pyrrole\" has completed."};
    ASSERT_NE(open({words[0], "", 3}), nullptr);
    for (size_t k = 1; k < words.size(); ++k) ShowJobStatusWords({words[k], "", 4});
    EXPECT_EQ(text(kJobStatusMessage), words[0]) << "the words shown stay until they are dismissed";

    const struct {
        UInt16 key, character;
        UInt32 modifiers;
        const char* shownAfter;  // null: the window closed
    } presses[] = {{36, 13, 0, words[1].c_str()},
                   {12, 'q', cmdKey, words[2].c_str()},
                   {76, 3, 0, words[3].c_str()},
                   {36, 13, 0, nullptr}};
    for (const auto& p : presses) {
        SelectWindow(IsJobStatusWindowVisible());
        OVPressKey(p.key, p.character, p.modifiers);
        if (!p.shownAfter) {
            EXPECT_EQ(IsJobStatusWindowVisible(), nullptr);
            break;
        }
        ASSERT_NE(IsJobStatusWindowVisible(), nullptr) << p.shownAfter;
        EXPECT_EQ(text(kJobStatusMessage), p.shownAfter);
    }
    EXPECT_EQ(gQuitsAsked, 1) << "Command-Q asked the quit";
    AERemoveEventHandler(kCoreEventClass, kAEQuitApplication, nullptr, false);
}

// What the job status window shows now, for the test below.
std::vector<std::string> gSeen;
void lookAtTheWindow() {
    WindowRef w = IsJobStatusWindowVisible();
    gSeen.push_back(w ? OVControlText(GetControlByRefID(w, kJobStatusMessage)) : "no window");
}
void after(EventTime seconds, EventLoopTimerProcPtr proc) {
    InstallEventLoopTimer(GetMainEventLoop(), seconds, 0, proc, nullptr, nullptr);
}

// The job's words arrive ('JSup') wherever the loop runs. Inside another
// modal loop (the Calculations dialog, a popup, an alert) they wait, and
// open the window once that loop has ended; while the job status window is
// up, further words go to it at once and wait their turn there. (The
// window's modal loop ran inside a popup's, which kept every key and
// click: the program froze.)
TEST_F(JobStatusWindowTest, WordsWaitForAnotherLoopAndGoToTheOpenWindow) {
    OVEventLoopReset();
    OVEventUseVirtualClock(true);
    const EventTypeSpec status = {'Orvt', 'JSup'};
    EventHandlerRef handler = nullptr;
    InstallApplicationEventHandler([](EventHandlerCallRef, EventRef e, void*) { return HandleJobStatusEvent(e); }, 1,
                                   &status, nullptr, &handler);
    static int otherLoop;
    gSeen.clear();
    after(0.1, [](EventLoopTimerRef, void*) { NewJobStatusDialogEvent({"Job \"water\" has completed.", "", 4}); });
    after(0.3, [](EventLoopTimerRef, void*) {
        lookAtTheWindow();
        OVQuitRunFrame(&otherLoop);
    });
    OVRunFrameUntilQuit(&otherLoop);
    lookAtTheWindow();
    // Out of the other loop the window opens and runs its own, in which
    // the next words wait behind the first; Return shows them, and Return
    // again dismisses the window.
    after(0.1, [](EventLoopTimerRef, void*) {
        lookAtTheWindow();
        NewJobStatusDialogEvent({"There were no new tasks to perform for job \"ice\".", "", 4});
    });
    after(0.3, [](EventLoopTimerRef, void*) {
        lookAtTheWindow();
        OVPressKey(36, 13, 0);
        lookAtTheWindow();
        OVPressKey(36, 13, 0);
    });
    OVRunEventLoopUntilIdle(2.0);
    lookAtTheWindow();
    EXPECT_EQ(gSeen, (std::vector<std::string>{"no window", "no window", "Job \"water\" has completed.",
                                              "Job \"water\" has completed.",
                                              "There were no new tasks to perform for job \"ice\".", "no window"}));
    RemoveEventHandler(handler);
    OVEventLoopReset();
    OVEventUseVirtualClock(false);
}

}  // namespace
