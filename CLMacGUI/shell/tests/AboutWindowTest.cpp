// The About window: picture, version and title from the bundle, OK, and a
// bundle without the picture.
#include <gtest/gtest.h>

#include <string>

#include "CLMacGUI/shell/AboutWindow.h"
#include "CLMacGUI/shell/WindowHelpers.h"
#include "CLMacGUI/shell/tests/support/SendCommand.h"
#include "platform/carbon/windows/OVInput.h"
#include "platform/carbon/controls/Controls.h"
#include "platform/cf/CFBundle.h"

namespace {

// Reads the control's string through a reference that this function must release. The null start
// value makes a failed read come back as empty text, so a comparison fails cleanly. The buffer
// holds 63 bytes and the closing zero, ample for a version text.
std::string TextOf(ControlRef c) {
    CFStringRef s = nullptr;
    GetControlData(c, 0, kControlStaticTextCFStringTag, sizeof s, &s, nullptr);
    char text[64] = "";
    if (s) CFStringGetCString(s, text, sizeof text, kCFStringEncodingUTF8), CFRelease(s);
    return text;
}


// Follows one window from opening to its end. OK closes the window itself, so there is no
// DisposeWindow here, and afterwards the handle is good for nothing but the OVIsLiveWindow
// question.
TEST(AboutWindow, ShowsThePictureAndVersionUntilOK) {
    OVSetMainBundlePath(OV_BUNDLE_DIR);
    WindowRef window = OpenAboutBox();
    ASSERT_NE(window, nullptr);
    CFStringRef title = nullptr;
    CopyWindowTitleAsCFString(window, &title);
    char text[64] = "";
    CFStringGetCString(title, text, sizeof text, kCFStringEncodingUTF8);
    CFRelease(title);
    EXPECT_STREQ(text, "About OrvantaModel");
    EXPECT_EQ(TextOf(GetControlByRefID(window, kAboutVersionText)), "v0.1");
    GWorldPtr picture = OVImageViewGetImage(GetControlByRefID(window, kAboutImageView));
    ASSERT_NE(picture, nullptr);
    Rect p, content;
    GetPortBounds(picture, &p);
    GetWindowBounds(window, kWindowContentRgn, &content);
    EXPECT_EQ(content.right - content.left, p.right - p.left) << "the window is the picture's size";
    EXPECT_EQ(content.bottom - content.top, p.bottom - p.top);
    // The unknown command goes first, because the window must still be live to show that it was
    // left alone.
    EXPECT_EQ(SendCommandToWindow(window, 'abcd'), eventNotHandledErr) << "other commands pass on";
    EXPECT_TRUE(OVIsLiveWindow(window));
    EXPECT_EQ(SendCommandToWindow(window, 'ok  '), noErr);
    EXPECT_FALSE(OVIsLiveWindow(window));
}

// Without a mouse: Return or Escape closes it.
TEST(AboutWindow, ReturnAndEscapeCloseIt) {
    OVSetMainBundlePath(OV_BUNDLE_DIR);
    for (UInt16 key : {UInt16(kOVKeyCodeReturn), UInt16(kOVKeyCodeEscape)}) {
        WindowRef window = OpenAboutBox();
        ASSERT_NE(window, nullptr);
        // OVPressKey takes no window, so the focus decides where the key goes.
        SetUserFocusWindow(window);
        OVPressKey(key, key == kOVKeyCodeReturn ? 13 : 27, 0);
        EXPECT_FALSE(OVIsLiveWindow(window)) << key;
    }
}

TEST(AboutWindow, WithoutThePictureNothingChanges) {
    // A Rect runs top, left, bottom, right: this one is 250 - 50 = 200 wide and 100 high, and the
    // 200 is checked again at the end.
    Rect bounds = {50, 50, 150, 250};
    WindowRef window = nullptr;
    ASSERT_EQ(CreateNewWindow(kMovableModalWindowClass, 0, &bounds, &window), noErr);
    HIViewRef view = nullptr;
    ASSERT_EQ(HIImageViewCreate(nullptr, &view), noErr);
    // LoadAboutImage is handed just the window, so the view has to carry the ID by which it can be
    // found.
    SetControlRefID(view, kAboutImageView);
    ControlRef root = nullptr;
    ASSERT_EQ(GetRootControl(window, &root), noErr);  // the window has made its root
    ASSERT_EQ(EmbedControl(view, root), noErr);
    OVSetMainBundlePath(OV_TEST_DATA_DIR "/bundle");  // no About.png there
    LoadAboutImage(window, CFSTR("v9"));
    // The bundle path is shared by the whole process, so it is set back for the tests that follow.
    OVSetMainBundlePath(OV_BUNDLE_DIR);
    EXPECT_EQ(OVImageViewGetImage(view), nullptr);
    Rect content;
    GetWindowBounds(window, kWindowContentRgn, &content);
    EXPECT_EQ(content.right - content.left, 200);
    DisposeWindow(window);
}

}  // namespace
