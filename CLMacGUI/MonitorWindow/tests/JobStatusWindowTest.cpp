// The job status window: its texts, words that wait their turn while it is
// up, its size around long texts, and its keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "CLMacGUI/MonitorWindow/JobStatusWindow.h"
#include "CLMacGUI/shell/DocWindows.h"
#include "CLMacGUI/shell/WindowHelpers.h"
#include "platform/carbon/appleevents/AppleEvents.h"
#include "platform/carbon/events/OVEventHarness.h"
#include "platform/carbon/windows/OVInput.h"
#include "platform/carbon/controls/ControlFonts.h"
#include "platform/carbon/qd/QDTextBox.h"
#include "platform/carbon/qd/QDThemeText.h"
#include "platform/presenter/Compositor.h"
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
    const OVFontSpec system = OVThemeFontSpec(kThemeSystemFont), small = OVThemeFontSpec(kThemeSmallSystemFont);
    const JobStatusLayout shortText = JobStatusLayoutFor(system, small, 310, "Job \"a\" has completed.", "");
    EXPECT_EQ(shortText.textWidth, 310);
    const JobStatusLayout longText =
        JobStatusLayoutFor(system, small, 310, std::string(40, 'W') + " " + std::string(40, 'W'), "");
    EXPECT_EQ(longText.textWidth, 500);
    EXPECT_EQ(longText.windowHeight, longText.messageHeight + longText.explanationHeight + 58);
}

// The lines of text drawn in a control of the composed window: bands of
// rows holding dark pixels, separated by blank rows.
int drawnLines(WindowRef window, SInt32 id) {
    const OVImage* image = OVComposeWindow(window);
    Rect b;
    GetControlBounds(GetControlByRefID(window, id), &b);
    if (!image) return -1;
    int lines = 0;
    bool inLine = false;
    for (int y = std::max<int>(b.top, 0); y < std::min<int>(b.bottom, image->height); ++y) {
        bool ink = false;
        for (int x = std::max<int>(b.left, 0); x < std::min<int>(b.right, image->width) && !ink; ++x)
            ink = image->rgba[(size_t(y) * image->width + x) * 4] < 128;
        if (ink && !inLine) ++lines;
        inLine = ink;
    }
    return lines;
}

// The lines a text takes wrapped at the control's width in its font.
int wrappedLines(WindowRef window, SInt32 id) {
    ControlRef control = GetControlByRefID(window, id);
    Rect b;
    GetControlBounds(control, &b);
    const OVFontSpec font = OVControlFontSpec(control);
    const int one = OVWrappedTextHeight(font, "Xg", 1000);
    const int all = OVWrappedTextHeight(font, OVControlText(control), b.right - b.left);
    return one > 0 ? (all + one / 2) / one : 0;
}

// The end of a list whose members failed names each member and its reason;
// the window is sized for the wrapped texts and draws every line of them.
// (A text two lines tall was drawn as one line cut with an ellipsis: the
// second member's reason never showed.)
TEST_F(JobStatusWindowTest, EveryFailedMemberAndItsReasonIsDrawnWhole) {
    const std::string reason = "the SCF did not converge within 100 cycles; try another guess or damping";
    const struct {
        const char* name;
        std::vector<FailedMember> failed;
    } cases[] = {
        {"one member: its reason in the message", {{"water", reason}}},
        // Two lines exactly: drawn as one, cut with an ellipsis.
        {"two members in two lines", {{"water", "SCF failed to converge"}, {"ammonia", "no basis functions for Xe"}}},
        {"two members with long reasons",
         {{"water", reason}, {"ammonia", "the basis set 6-311++G(3df,3pd) has no functions for Xe"}}},
        {"three members", {{"a", reason}, {"b", reason}, {"c", "ended by a signal (9) after 3 minutes 20 seconds"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ListEndWords words = ListEndMessage("set", 0, c.failed);
        WindowRef window = open(words);
        ASSERT_NE(window, nullptr);
        for (const FailedMember& m : c.failed) {
            EXPECT_NE((text(kJobStatusMessage) + text(kJobStatusExplanation)).find(m.message), std::string::npos)
                << m.name;
        }
        const int explanationLines = wrappedLines(window, kJobStatusExplanation);
        const int messageLines = wrappedLines(window, kJobStatusMessage);
        EXPECT_GE(explanationLines + messageLines, 3) << "the fixture's reasons must wrap";
        EXPECT_EQ(drawnLines(window, kJobStatusExplanation), explanationLines) << text(kJobStatusExplanation);
        EXPECT_EQ(drawnLines(window, kJobStatusMessage), messageLines) << text(kJobStatusMessage);
        Rect content, ok;
        GetWindowBounds(window, kWindowContentRgn, &content);
        GetControlBounds(GetControlByRefID(window, kJobStatusOK), &ok);
        EXPECT_LE(ok.bottom, content.bottom - content.top) << "the OK button stays inside the window";
        DisposeDocumentWindow(window);
    }
}

// The lines the window draws of a control's text when its box has room to
// spare: the truth its own box is held to. The controls below it are
// hidden meanwhile so that only its text leaves ink there.
int linesDrawnWithRoom(WindowRef window, SInt32 id) {
    ControlRef control = GetControlByRefID(window, id);
    std::vector<ControlRef> below;
    for (SInt32 other : {kJobStatusExplanation, kJobStatusOK})
        if (other != id && IsControlVisible(GetControlByRefID(window, other)))
            below.push_back(GetControlByRefID(window, other));
    Rect content, box;
    GetWindowBounds(window, kWindowContentRgn, &content);
    GetControlBounds(control, &box);
    const short room = 400;
    SizeWindow(window, short(content.right - content.left), short(content.bottom - content.top + room), false);
    Rect tall = box;
    tall.bottom = short(tall.bottom + room);
    SetControlBounds(control, &tall);
    for (ControlRef c : below) SetControlVisibility(c, false, false);
    const int lines = drawnLines(window, id);
    for (ControlRef c : below) SetControlVisibility(c, true, false);
    SetControlBounds(control, &box);
    SizeWindow(window, short(content.right - content.left), short(content.bottom - content.top), false);
    return lines;
}

// The end note of a list with one, two or three failed members, over a
// range of name lengths: each text box is as tall as its wrapped text in the
// font it is drawn in, so its last words ("details.") show. (The box was
// measured in a lighter font than the one drawn: two failed members named
// "fa30638" and "fb30638" needed three lines, the box held two.)
TEST_F(JobStatusWindowTest, ListEndNotesAreDrawnWholeForAnyNamesAndCount) {
    const std::vector<std::string> names = {"w", "fa30638", "benzoic_acid_conf12", std::string(40, 'n')};
    const std::vector<std::string> reasons = {"SCF failed", "MOPAC ended: the SCF field was not achieved"};
    for (size_t count = 1; count <= 3; ++count) {
        for (const std::string& name : names) {
            for (const std::string& reason : reasons) {
                std::vector<FailedMember> failed;
                for (size_t k = 0; k < count; ++k) failed.push_back({std::string(1, char('a' + k)) + name, reason});
                const ListEndWords words = ListEndMessage("set", 0, failed);
                SCOPED_TRACE(words.message + " | " + words.explanation);
                WindowRef window = open(words);
                ASSERT_NE(window, nullptr);
                for (SInt32 id : {kJobStatusMessage, kJobStatusExplanation}) {
                    const int whole = linesDrawnWithRoom(window, id);
                    EXPECT_GE(whole, 1) << id;
                    EXPECT_EQ(drawnLines(window, id), whole) << "control " << id << " cut";
                }
                Rect content, ok, explanation;
                GetWindowBounds(window, kWindowContentRgn, &content);
                GetControlBounds(GetControlByRefID(window, kJobStatusOK), &ok);
                GetControlBounds(GetControlByRefID(window, kJobStatusExplanation), &explanation);
                EXPECT_LE(ok.bottom, content.bottom - content.top) << "the OK button stays inside the window";
                EXPECT_GE(ok.top, explanation.bottom) << "the OK button stays below the text";
                DisposeDocumentWindow(window);
            }
        }
    }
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
