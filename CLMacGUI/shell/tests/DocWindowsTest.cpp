/*
 * Exercises document windows from creation to disposal, using a resource window of type 'Outp' and
 * a nib palette of type 'Prop'. An init procedure registered for the type fills the document
 * record with callbacks, and the set-up callback then decides whether the window survives.
 * Disposing a window raises a closed event, which an application-wide handler passes on to the
 * closed callback, and that frees the record. Closing also saves the position in the preferences,
 * where the next window of the same type finds it. Call counters, the set-up result and the
 * preferences are shared between tests, so the fixture resets them each time.
 */
#include "CLMacGUI/shell/DocWindows.h"
#include "CLMacGUI/model/Preferences.h"
#include "CLMacGUI/shell/WindowHelpers.h"
#include "CLMacGUI/model/tests/support/PreferencesSandbox.h"
#include "platform/cf/CFBundle.h"

#include <gtest/gtest.h>

namespace {

int gSetUpCalls = 0;
OSStatus gSetUpResult = noErr;
int gClosedCalls = 0;

// Returns whatever gSetUpResult holds, so a test can make window creation fail at this step.
OSStatus SetUp(_DocInfo*, WindowRef) {
    ++gSetUpCalls;
    return gSetUpResult;
}

OSStatus Closed(_DocInfo* doc, WindowRef) {
    ++gClosedCalls;
    // doc is this function's own copy of the pointer, so the caller's pointer isn't changed and
    // must not be used after the callback.
    DisposeDocument(&doc);  // most closed callbacks free their record
    return noErr;
}

// A fixed-size resource window ('Outp') and a resizable nib palette ('Prop').
OSStatus ResourceWindowInit(_DocInfo* doc, const void*) {
    doc->windowResID = 1000;
    doc->windowClass = kDocumentWindowClass;
    doc->windowAttributes = kWindowCloseBoxAttribute | kWindowStandardHandlerAttribute;
    doc->setUp = SetUp;
    doc->closed = Closed;
    return noErr;
}

// Sets callbacks only; unlike the resource variant, it gives no window class or attributes.
OSStatus NibWindowInit(_DocInfo* doc, const void*) {
    doc->setUp = SetUp;
    doc->closed = Closed;
    return noErr;
}

class DocWindows : public ::testing::Test {
protected:
    void SetUp() override {
        // A position saved by an earlier test would otherwise move the first window opened here.
        PrefsForgetAll();
        OVSetMainBundlePath(OV_TEST_DATA_DIR "/bundle");
        // The call returns the procedure it replaces, which is kept so that TearDown can put it
        // back.
        oldOutp_ = SetDocumentInitProc('Outp', ResourceWindowInit);
        oldProp_ = SetDocumentInitProc('Prop', NibWindowInit);
        closedHandler_ = nullptr;
        EventTypeSpec closed = {kEventClassWindow, kEventWindowClosed};
        InstallApplicationEventHandler(WindowFreeWindow, 1, &closed, nullptr, &closedHandler_);
        gSetUpCalls = gClosedCalls = 0;
        gSetUpResult = noErr;
    }
    void TearDown() override {
        // Windows go first, while the closed handler is still installed, so that their callbacks
        // can free their records. The loop below then frees the records that remain, taking index
        // 0 each time because the list shrinks.
        DisposeAllWindows();
        RemoveEventHandler(closedHandler_);
        while (CountDocuments() > 0) {
            _DocInfo* d = GetIndDocument(0);
            DisposeDocument(&d);
        }
        SetDocumentInitProc('Outp', oldOutp_);
        SetDocumentInitProc('Prop', oldProp_);
        PrefsForgetAll();
    }
    Rect content(WindowRef w) {
        Rect r;
        GetWindowBounds(w, kWindowContentRgn, &r);
        return r;
    }
    DocInitProc oldOutp_ = nullptr, oldProp_ = nullptr;
    EventHandlerRef closedHandler_ = nullptr;
};

TEST_F(DocWindows, ResourceWindowCarriesItsDocumentAndCascades) {
    WindowRef first = nullptr, second = nullptr;
    ASSERT_EQ(NewDocumentWindow('Outp', &first, true), noErr);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(IsWindowVisible(first));
    EXPECT_EQ(gSetUpCalls, 1);
    _DocInfo* doc = GetWindowDocument(first);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->type, OSType('Outp'));
    EXPECT_EQ(doc->windowRect.top, 100);
    EXPECT_EQ(GetFrontWindowOfDocType('Outp'), first);
    EXPECT_EQ(GetFrontWindowOfDocType('Prop'), nullptr);

    ASSERT_EQ(NewDocumentWindow('Outp', &second, true), noErr);
    Rect a = content(first), b = content(second);
    // Only the position shifts for the second window; its height must stay the same.
    EXPECT_GT(b.top, a.top) << "cascaded below the open one";
    EXPECT_GT(b.left, a.left);
    EXPECT_EQ(b.bottom - b.top, a.bottom - a.top);
}

TEST_F(DocWindows, ClosingSavesThePositionTheNextWindowTakes) {
    WindowRef w = nullptr;
    ASSERT_EQ(NewDocumentWindow('Outp', &w, true), noErr);
    MoveWindow(w, 300, 250, false);
    Rect moved = content(w);
    // Disposal alone triggers both the closed callback and the saving of the position; the test
    // makes no explicit save.
    DisposeWindow(w);
    EXPECT_EQ(gClosedCalls, 1);
    EXPECT_EQ(CountDocuments(), 0) << "the closed callback freed its record";
    Rect stored;
    ASSERT_TRUE(ReadWindowPosPrefs('Outp', &stored));
    EXPECT_EQ(stored.top, moved.top);

    // A fixed-size window keeps its design size whatever size was saved.
    Rect big = {moved.top, moved.left, short(moved.top + 500), short(moved.left + 700)};
    WindowRef holder = nullptr;
    Rect hb = {0, 0, 1, 1};
    // A bare window made without a document, used only to carry the rectangle that
    // WriteWindowPosPrefs reads from it.
    CreateNewWindow(kDocumentWindowClass, 0, &hb, &holder);
    SetWindowBounds(holder, kWindowContentRgn, &big);
    WriteWindowPosPrefs('Outp', holder);
    DisposeWindow(holder);
    ASSERT_EQ(NewDocumentWindow('Outp', &w, true), noErr);
    Rect again = content(w);
    EXPECT_EQ(again.top, moved.top);
    EXPECT_EQ(again.left, moved.left);
    // The saved top and left are honoured, but the size remains 200 by 300 instead of 500 by 700.
    EXPECT_EQ(again.bottom - again.top, 200);
    EXPECT_EQ(again.right - again.left, 300);
}

TEST_F(DocWindows, SavedPositionsArePulledOnScreen) {
    Rect screen;
    GetAvailableWindowPositioningBounds(nullptr, &screen);
    struct Case {
        const char* label;
        Rect saved;
    } cases[] = {
        {"off to the right and below", {2000, 3000, 2200, 3300}},
        {"above and left", {-500, -400, -300, -100}},
        {"larger than the screen", {50, 50, 3000, 4000}},
    };
    // Each pass overwrites the saved position before opening the palette, so what the previous
    // palette saved on closing has no effect.
    for (const Case& c : cases) {
        WindowRef holder = nullptr;
        Rect hb = {0, 0, 1, 1};
        CreateNewWindow(kFloatingWindowClass, kWindowResizableAttribute, &hb, &holder);
        SetWindowBounds(holder, kWindowContentRgn, &c.saved);
        WriteWindowPosPrefs('Prop', holder);
        DisposeWindow(holder);
        WindowRef w = nullptr;
        ASSERT_EQ(NewDocumentNibWindow('Prop', &w, true, nullptr, CFSTR("TestWindows"), CFSTR("Palette")), noErr)
            << c.label;
        Rect s;
        // The structure region includes the title bar and frame, so the whole window has to fit,
        // not just its content. The last case, 2950 by 3950, can't be solved by moving alone and
        // must be shrunk too.
        GetWindowBounds(w, kWindowStructureRgn, &s);
        EXPECT_GE(s.top, screen.top) << c.label;
        EXPECT_GE(s.left, screen.left) << c.label;
        EXPECT_LE(s.bottom, screen.bottom) << c.label;
        EXPECT_LE(s.right, screen.right) << c.label;
        DisposeWindow(w);
    }
}

TEST_F(DocWindows, FailedSetUpLeavesNoWindow) {
    gSetUpResult = -108;
    // Starts as a non-null dummy, so the null check below proves that a failed call clears the
    // output.
    WindowRef w = reinterpret_cast<WindowRef>(1);
    EXPECT_EQ(NewDocumentNibWindow('Prop', &w, true, nullptr, CFSTR("TestWindows"), CFSTR("Palette")), -108);
    EXPECT_EQ(w, nullptr);
    EXPECT_EQ(GetWindowList(), nullptr);
    EXPECT_EQ(CountDocuments(), 0);
    // A missing nib window is returned as it is, with nothing left behind.
    gSetUpResult = noErr;
    EXPECT_NE(NewDocumentNibWindow('Prop', &w, true, nullptr, CFSTR("TestWindows"), CFSTR("Nothing")), noErr);
    EXPECT_EQ(GetWindowList(), nullptr);
    EXPECT_EQ(CountDocuments(), 0);
}

TEST_F(DocWindows, CloseAuxPalettesDisposesVisiblePalettes) {
    WindowRef w = nullptr;
    ASSERT_EQ(NewDocumentNibWindow('Prop', &w, true, nullptr, CFSTR("TestWindows"), CFSTR("Palette")), noErr);
    WindowRef out = nullptr;
    ASSERT_EQ(NewDocumentWindow('Outp', &out, true), noErr);
    // Only the 'Prop' palette is closed; the document window stays alive until DisposeAllWindows
    // removes it.
    CloseAuxPalettes();
    EXPECT_FALSE(OVIsLiveWindow(w));
    EXPECT_TRUE(OVIsLiveWindow(out));
    DisposeAllWindows();
    EXPECT_EQ(GetWindowList(), nullptr);
}

}  // namespace
