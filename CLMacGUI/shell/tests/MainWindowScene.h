// The application's main window as the program opens it (menu bar, modes,
// status bar, the main view), with a molecule of a ViewScene in the main
// view, and gestures on the window through the event harness.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "CLMacGUI/MacGLX/OpenGL/tests/ViewScene.h"
#include "CLMacGUI/documents/FileType.h"
#include "CLMacGUI/model/Undo.h"
#include "CLMacGUI/shell/Alerts.h"
#include "CLMacGUI/shell/App.h"
#include "CLMacGUI/documents/DocumentFiles.h"
#include "CLMacGUI/shell/MainWindow.h"
#include "CLMacGUI/shell/ViewFocus.h"
#include "CLMacGUI/shell/Modes.h"
#include "CLMacGUI/model/Preferences.h"
#include "CLMacGUI/shell/StatusBar.h"
#include "CLMacGUI/model/tests/support/PreferencesSandbox.h"
#include "platform/carbon/events/OVEventHarness.h"
#include "platform/carbon/menus/Menus.h"
#include "platform/carbon/windows/OVInput.h"
#include "platform/cf/CFBundle.h"

// The application is initialised once for the suite, while the window, the preferences and the
// temporary directory are made anew for each test. gMainWindow is filled by the open-application
// event, so window() and glx() are of use only from then until the quit event in TearDown.
class MainWindowScene : public ::testing::Test {
public:
    static void SetUpTestSuite() {
        OVSetMainBundlePath(OV_BUNDLE_DIR);
        Initialize(500);
    }
    static void TearDownTestSuite() { ClearMenuBar(); }
    void SetUp() override {
        // mkdtemp writes the finished name over the X's, so the pattern must be a writable array.
        // TMPDIR then points at that directory and TearDown removes it whole.
        char pattern[] = "/tmp/ov_view_test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        setenv("TMPDIR", dir_.c_str(), 1);
        PrefsForgetAll();
        OVClearAlerts();
        OVEventUseVirtualClock(true);
        gHardwareWarningShown = 1;
        // The handlers have to be in place before the open-application event is sent below,
        // because it is that event that makes the main window.
        ASSERT_EQ(InstallDocumentHandlers(), noErr);
        ASSERT_EQ(InitRequiredAppleEvents(), noErr);
        getMainPreferences();
        ASSERT_EQ(InitGlobals(), noErr);
        AppleEvent event;
        AECreateAppleEvent(kCoreEventClass, kAEOpenApplication, nullptr, kAutoGenerateReturnID, kAnyTransactionID,
                           &event);
        ASSERT_EQ(OVSendAppleEvent(&event, nullptr), noErr);
        AEDisposeDesc(&event);
        ASSERT_NE(gMainWindow.window, nullptr);
        ASSERT_NE(gMainWindow.view, nullptr);
        SetUserFocusWindow(gMainWindow.window);
        ASSERT_EQ(scene.attach(gMainWindow.view), 0);
        setCurrentMoleculeView(scene.view);
    }
    void TearDown() override {
        OVClearMouseTrackingScript();
        OVClearMenuScript();
        // The molecule goes before the quit event, while the view and window that show it still
        // exist.
        DropMolecule();
        if (gMainWindow.window) {
            AppleEvent event;
            AECreateAppleEvent(kCoreEventClass, kAEQuitApplication, nullptr, kAutoGenerateReturnID,
                               kAnyTransactionID, &event);
            OVSendAppleEvent(&event, nullptr);
            AEDisposeDesc(&event);
        }
        OVEventLoopReset();
        OVClearAlerts();
        OVSetKeyModifiers(0);
        OVEventUseVirtualClock(false);
        unsetenv("TMPDIR");
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    _glx* glx() const { return gMainWindow.view; }
    WindowRef window() const { return gMainWindow.window; }
    void DropMolecule() {
        if (!scene.molecule) return;
        // The order matters: the view gives up its focus and the undo records kept under this
        // molecule's address are dropped while the molecule still exists; only then is the scene
        // closed.
        ViewLosingFocus(scene.view);
        ClearUndo(kUndoStructure, long(scene.molecule));
        scene.close();
    }
    void LoadDipeptide() {
        const std::string data = std::string(OV_SOURCE_DIR) + "/CLMacGUI/MacGLX/OpenGL/tests/data";
        ASSERT_TRUE(scene.load(data + "/dipeptide.mol3d", 3));
        scene.draw();
    }
    // A view point as a global point of the screen.
    Point global(Point view) const {
        // The view lies inside the window's content, so both origins are added: with content top
        // 50 and view top 5, view row 10 is screen row 65.
        Rect content;
        GetWindowBounds(window(), kWindowContentRgn, &content);
        return Point{int16_t(view.v + content.top + glx()->originTop),
                     int16_t(view.h + content.left + glx()->originLeft)};
    }
    void click(Point at, UInt32 modifiers = 0, UInt32 clicks = 1) {
        OVClearMouseTrackingScript();
        // The release is queued before the press, since the press is tracked to its end inside
        // OVClickWindow and takes its events from this queue. Queued points are global, the press
        // itself is in window coordinates.
        OVPostMouseTrackingEvent(kMouseTrackingMouseUp, global(at), modifiers, 0.05);
        OVClickWindow(window(), Point{int16_t(at.v + glx()->originTop), int16_t(at.h + glx()->originLeft)}, modifiers,
                      kEventMouseButtonPrimary, clicks);
    }
    // Press at from, move to to in one step, release.
    void drag(Point from, Point to, UInt32 modifiers) {
        OVClearMouseTrackingScript();
        OVPostMouseTrackingEvent(kMouseTrackingMouseDragged, global(to), modifiers, 0.05);
        OVPostMouseTrackingEvent(kMouseTrackingMouseUp, global(to), modifiers, 0.05);
        // The modifiers are also set as the keyboard's state for the length of the drag, then
        // cleared so that the next gesture starts without them.
        OVSetKeyModifiers(modifiers);
        OVClickWindow(window(), Point{int16_t(from.v + glx()->originTop), int16_t(from.h + glx()->originLeft)},
                      modifiers, kEventMouseButtonPrimary, 1);
        OVSetKeyModifiers(0);
    }
    // The button held still for seconds, then released.
    void stillPress(Point at, double seconds) {
        OVClearMouseTrackingScript();
        // The release carries the whole waiting time as its delay; with no drag event before it,
        // the pointer does not move.
        OVPostMouseTrackingEvent(kMouseTrackingMouseUp, global(at), 0, seconds);
        OVClickWindow(window(), Point{int16_t(at.v + glx()->originTop), int16_t(at.h + glx()->originLeft)}, 0,
                      kEventMouseButtonPrimary, 1);
        OVClearMouseTrackingScript();
    }
    ViewScene scene;
    std::string dir_;
};
