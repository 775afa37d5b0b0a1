/*
 * Checks the window layer by driving it as a person or program would and comparing what it reports
 * with expected values. A test creates windows through the fixture, sends clicks, keys, mouse
 * moves or clock time through OV calls, and reads results from direct queries or from a log. Logs
 * are plain structs, vectors or strings in the test body, passed to an event handler or timer as
 * its data pointer and filled while the call under test runs. Windows, the menu bar, the event
 * loop and the clock are shared by the whole process, so the fixture resets them around each test.
 */
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/carbon/controls/Controls.h"
#include "platform/carbon/events/OVEventHarness.h"
#include "platform/carbon/menus/Menus.h"
#include "platform/carbon/windows/Appearance.h"
#include "platform/carbon/windows/MacHelp.h"
#include "platform/carbon/windows/MacWindows.h"
#include "platform/carbon/windows/OVInput.h"
#include "platform/sound/Sound.h"

namespace {

// Gives each test an empty event loop on a virtual clock, and clears the windows, menus and
// application handlers it leaves behind.
class WindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    OVEventLoopReset();
    // With the virtual clock, tests of delays move time forward themselves instead of waiting for
    // it.
    OVEventUseVirtualClock(true);
  }
  // Application handlers are still installed while the remaining windows go, and by now the locals
  // of the test body have ended. A test that listens for the closed event therefore disposes its
  // window itself, while its log is still alive.
  void TearDown() override {
    while (GetWindowList()) DisposeWindow(GetWindowList());
    // Only handlers on the application target need this, because that target outlives the test. A
    // handler on a window is released with its window.
    for (EventHandlerRef h : handlers_) RemoveEventHandler(h);
    ClearMenuBar();
    OVEventLoopReset();
    OVEventUseVirtualClock(false);
  }
  // Creates a window and leaves it hidden. The Rect runs top, left, bottom, right and describes
  // the content, so the default is 200 high and 300 wide. EXPECT is used because the ASSERT macros
  // cannot appear in a function that returns a value.
  WindowRef NewWindow(WindowClass cls, Rect r = {100, 100, 300, 400},
                      WindowAttributes attrs = kWindowStandardHandlerAttribute) {
    WindowRef w = nullptr;
    EXPECT_EQ(CreateNewWindow(cls, attrs, &r, &w), noErr);
    return w;
  }
  // Installs a handler on the application target and keeps its reference for TearDown. The data
  // must stay valid for as long as the chosen event can arrive, since the handler writes through
  // that pointer.
  void OnApp(EventHandlerUPP proc, EventClass c, EventKind k, void* data) {
    EventTypeSpec spec = {c, k};
    EventHandlerRef h;
    InstallEventHandler(GetApplicationEventTarget(), proc, 1, &spec, data, &h);
    handlers_.push_back(h);
  }
  std::vector<EventHandlerRef> handlers_;
};

TEST_F(WindowsTest, FloatingWindowsStayInFrontAndClassesAreFound) {
  WindowRef doc1 = NewWindow(kDocumentWindowClass);
  WindowRef palette = NewWindow(kFloatingWindowClass);
  WindowRef doc2 = NewWindow(kDocumentWindowClass);
  // Showing a document window puts it in front of doc2, which was created later but is still
  // hidden.
  ShowWindow(doc1);
  ShowWindow(palette);
  EXPECT_EQ(FrontWindow(), palette);
  EXPECT_EQ(FrontNonFloatingWindow(), doc1);
  EXPECT_EQ(GetUserFocusWindow(), doc1);
  EXPECT_EQ(GetFrontWindowOfClass(kDocumentWindowClass, false), doc1) << "showing doc1 brought it forward";
  // The last argument asks for visible windows only. With false the hidden doc2 is found behind
  // doc1; with true the search passes over it and ends in null.
  EXPECT_EQ(GetNextWindowOfClass(doc1, kDocumentWindowClass, false), doc2) << "hidden windows count when asked";
  EXPECT_EQ(GetNextWindowOfClass(doc1, kAllWindowClasses, true), nullptr);
  EXPECT_EQ(GetNextWindowOfClass(palette, kAllWindowClasses, true), doc1);
  ShowWindow(doc2);
  // The newly shown document goes ahead of doc1 but stays behind the palette, so the two
  // front-window queries give different answers.
  EXPECT_EQ(FrontNonFloatingWindow(), doc2);
  EXPECT_EQ(FrontWindow(), palette);

  // Deactivating the application hides its palettes but remembers them as latently visible, which
  // is how activation knows to show them again. A palette that was never shown does not count as
  // latent.
  OVSetApplicationActive(false);
  EXPECT_FALSE(IsWindowVisible(palette));
  UInt32 flags = 0;
  EXPECT_TRUE(IsWindowLatentVisible(palette, &flags));
  EXPECT_FALSE(IsWindowLatentVisible(NewWindow(kFloatingWindowClass), nullptr));
  OVSetApplicationActive(true);
  EXPECT_TRUE(IsWindowVisible(palette));
}

// Keys follow the clicks: a palette's text field clicked takes them from the
// document window, a palette button does not, and a click in the document
// window takes them back.
TEST_F(WindowsTest, AClickInAPaletteFieldGivesItTheKeys) {
  WindowRef doc = NewWindow(kDocumentWindowClass);
  // Spans 500 to 700 across, clear of the document window at 100 to 400.
  WindowRef palette = NewWindow(kFloatingWindowClass, Rect{100, 500, 200, 700});
  ShowWindow(doc);
  ShowWindow(palette);
  // Points are given as vertical, then horizontal. The click at {60, 40} lands in the button,
  // which covers 50 to 70 down, and {20, 40} lands in the field, which covers 10 to 30.
  Rect fieldBounds = {10, 10, 30, 150}, buttonBounds = {50, 10, 70, 100};
  ControlRef field = nullptr, button = nullptr;
  ASSERT_EQ(CreateEditUnicodeTextControl(palette, &fieldBounds, CFSTR(""), false, nullptr, &field), noErr);
  ASSERT_EQ(CreatePushButtonControl(palette, &buttonBounds, CFSTR("Go"), &button), noErr);
  ASSERT_EQ(GetUserFocusWindow(), doc);
  OVClickWindow(palette, Point{60, 40}, 0, kEventMouseButtonPrimary, 1);
  EXPECT_EQ(GetUserFocusWindow(), doc) << "a button takes no keys";
  OVClickWindow(palette, Point{20, 40}, 0, kEventMouseButtonPrimary, 1);
  EXPECT_EQ(GetUserFocusWindow(), palette);
  // Both presses pass key code 0, so the field has to take its text from the character argument.
  OVPressKey(0, 'C', 0);
  OVPressKey(0, 'l', 0);
  CFStringRef text = nullptr;
  // The string comes back as a reference for the caller to release, hence the CFRelease once its
  // length is checked.
  GetControlData(field, kControlEditTextPart, kControlEditTextCFStringTag, sizeof text, &text, nullptr);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(CFStringGetLength(text), 2) << "the typed keys reach the field";
  CFRelease(text);
  OVClickWindow(doc, Point{20, 20}, 0, kEventMouseButtonPrimary, 1);
  EXPECT_EQ(GetUserFocusWindow(), doc);
  // Puts the keys back in the palette, so that hiding it has a focus to hand over.
  OVClickWindow(palette, Point{20, 40}, 0, kEventMouseButtonPrimary, 1);
  HideWindow(palette);
  EXPECT_EQ(GetUserFocusWindow(), doc) << "a hidden palette gives the keys back";
}

TEST_F(WindowsTest, PropertiesHoldPointerSizedDataKeyedByCreatorAndTag) {
  WindowRef w = NewWindow(kDocumentWindowClass);
  int record = 7;
  // The property's value is the pointer itself, not the record, so the calls pass the address of
  // the pointer and the size of a pointer.
  void* doc = &record;
  ASSERT_EQ(SetWindowProperty(w, 'OvPr', 'dPtr', sizeof doc, &doc), noErr);
  void* back = nullptr;
  UInt32 size = 0;
  EXPECT_EQ(GetWindowProperty(w, 'OvPr', 'dPtr', sizeof back, &size, &back), noErr);
  EXPECT_EQ(back, doc);
  EXPECT_EQ(size, sizeof(void*));
  // Four bytes cannot hold an eight-byte pointer, and the read fails instead of cutting the value
  // short. This expects a build with 64-bit pointers.
  UInt32 small;
  EXPECT_EQ(GetWindowProperty(w, 'OvPr', 'dPtr', sizeof small, nullptr, &small), errDataSizeMismatch);
  // First the tag differs, then the creator. Either mismatch alone means the property is not
  // found.
  EXPECT_EQ(GetWindowProperty(w, 'OvPr', 'cGLX', sizeof back, nullptr, &back), errWindowPropertyNotFound);
  EXPECT_EQ(GetWindowProperty(w, 'Othr', 'dPtr', sizeof back, nullptr, &back), errWindowPropertyNotFound);
  EXPECT_EQ(RemoveWindowProperty(w, 'OvPr', 'dPtr'), noErr);
  EXPECT_EQ(GetWindowPropertySize(w, 'OvPr', 'dPtr', &size), errWindowPropertyNotFound);
}

// Holds one entry for each event received, null where the property could not be read. The count
// shows that the event came, and the value shows that the window still had its data.
struct ClosedLog {
  std::vector<void*> docs;
};
// Takes the window from the event's direct object and looks up the document pointer stored on it,
// so it works only if the window is still usable during the event.
OSStatus RecordClosed(EventHandlerCallRef, EventRef e, void* data) {
  WindowRef w = nullptr;
  GetEventParameter(e, kEventParamDirectObject, typeWindowRef, nullptr, sizeof w, nullptr, &w);
  void* doc = nullptr;
  OSStatus st = GetWindowProperty(w, 'OvPr', 'dPtr', sizeof doc, nullptr, &doc);
  static_cast<ClosedLog*>(data)->docs.push_back(st == noErr ? doc : nullptr);
  return noErr;
}

TEST_F(WindowsTest, DisposingAWindowTellsTheApplicationWhileItsPropertiesAreReadable) {
  ClosedLog log;
  OnApp(RecordClosed, kEventClassWindow, kEventWindowClosed, &log);
  WindowRef w = NewWindow(kDocumentWindowClass);
  int record = 0;
  void* doc = &record;
  SetWindowProperty(w, 'OvPr', 'dPtr', sizeof doc, &doc);
  // Bounds never change in this test, so this handler is not expected to run. It exists to give a
  // reference whose fate can be checked after the window is gone; had it run, the log would hold
  // more than one entry.
  EventTypeSpec spec = {kEventClassWindow, kEventWindowBoundsChanged};
  EventHandlerRef windowHandler = nullptr;
  InstallEventHandler(GetWindowEventTarget(w), RecordClosed, 1, &spec, &log, &windowHandler);
  DisposeWindow(w);
  ASSERT_EQ(log.docs.size(), 1u);
  EXPECT_EQ(log.docs[0], doc);
  EXPECT_FALSE(OVIsLiveWindow(w));
  // A stale reference is refused with an error, so code that removes its handler late gets
  // paramErr.
  EXPECT_EQ(RemoveEventHandler(windowHandler), paramErr) << "released with the window";
}

TEST_F(WindowsTest, CloseBoxClosesOnlyWindowsWithTheStandardHandler) {
  // Attributes of 0 leave out the standard handler. With no handler of its own either, nothing
  // acts on the close box and the window stays open.
  WindowRef plain = NewWindow(kDocumentWindowClass, {100, 100, 200, 200}, 0);
  WindowRef standard = NewWindow(kDocumentWindowClass);
  EXPECT_EQ(OVClickCloseBox(plain), eventNotHandledErr);
  EXPECT_TRUE(OVIsLiveWindow(plain));
  EXPECT_EQ(OVClickCloseBox(standard), noErr);
  EXPECT_FALSE(OVIsLiveWindow(standard));
}

TEST_F(WindowsTest, PositioningOnTheConfigurableScreen) {
  // The screen bounds are global and TearDown does not restore them, so they are saved here and
  // put back on the last line.
  Rect original = (*GetMainDevice())->gdRect;
  Rect laptop = {0, 0, 800, 1280};
  OVSetScreenBounds(&laptop);
  Rect avail;
  ASSERT_EQ(GetAvailableWindowPositioningBounds(GetMainDevice(), &avail), noErr);
  // The top 22 rows of the main screen are not available for windows; the other edges match the
  // screen.
  EXPECT_EQ(avail.top, 22);
  EXPECT_EQ(avail.bottom, 800);
  EXPECT_EQ(avail.right, 1280);
  WindowRef parent = NewWindow(kDocumentWindowClass, {100, 100, 300, 400});
  WindowRef child = NewWindow(kDocumentWindowClass, {0, 0, 200, 300});
  // Cascading moves the child 20 down and 20 right of its parent, measured between the structure
  // regions. The child's own starting position plays no part.
  ASSERT_EQ(RepositionWindow(child, parent, kWindowCascadeOnParentWindow), noErr);
  Rect ps, cs;
  GetWindowBounds(parent, kWindowStructureRgn, &ps);
  GetWindowBounds(child, kWindowStructureRgn, &cs);
  EXPECT_EQ(cs.top, ps.top + 20);
  EXPECT_EQ(cs.left, ps.left + 20);
  // A content height of 200 plus a title bar of 22.
  EXPECT_EQ(cs.bottom - cs.top, 222) << "the title bar is part of the structure";
  Rect screen = {0, 0, 600, 800};
  OVSetScreenBounds(&screen);
  ASSERT_EQ(RepositionWindow(child, nullptr, kWindowCenterOnMainScreen), noErr);
  GetWindowBounds(child, kWindowStructureRgn, &cs);
  // Centering uses the available area, not the full screen. Across, (800 - 300) / 2 gives 250.
  // Down, 600 - 22 leaves 578, (578 - 222) / 2 gives 178, and adding back the 22 at the top gives
  // 200.
  EXPECT_EQ(cs.left, (800 - 300) / 2);
  EXPECT_EQ(cs.top, 22 + (578 - 222) / 2);
  OVSetScreenBounds(&original);
}

TEST_F(WindowsTest, TheWindowsPortIsACanvasOfItsContent) {
  // Content 200 high and 400 wide with its corner at 100 down and 50 across. The port's own
  // coordinates start at 0, so its bounds end at 400 and 200.
  WindowRef w = NewWindow(kDocumentWindowClass, {100, 50, 300, 450});
  CGrafPtr port = GetWindowPort(w);
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(GetWindowPort(w), port) << "made once";
  EXPECT_EQ(GetWindowFromPort(port), w);
  Rect bounds;
  GetPortBounds(port, &bounds);
  EXPECT_EQ(bounds.right, 400);
  EXPECT_EQ(bounds.bottom, 200);
  SizeWindow(w, 120, 80, true);
  GetPortBounds(GetWindowPort(w), &bounds);
  EXPECT_EQ(bounds.right, 120) << "the canvas follows the window";
  SetPort(GetWindowPort(w));
  // Local to global adds the content's corner: 10 + 100 is 110 down, 20 + 50 is 70 across.
  Point p = {10, 20};
  LocalToGlobal(&p);
  EXPECT_EQ(p.v, 110);
  EXPECT_EQ(p.h, 70);
  GlobalToLocal(&p);
  EXPECT_EQ(p.v, 10);
  // The window's port is still the current one here, so disposal has to clear it as well.
  DisposeWindow(w);
  // Starts from a value that is not null, so the check passes only if GetPort really writes null.
  GrafPtr current = reinterpret_cast<GrafPtr>(1);
  GetPort(&current);
  EXPECT_EQ(current, nullptr) << "no dangling current port";
}

// Keeps the values of the latest bounds event and a count of them all, so a test can tell one
// change from several.
struct BoundsLog {
  UInt32 attributes = 0;
  Rect previous = {0, 0, 0, 0};
  int count = 0;
};
OSStatus RecordBounds(EventHandlerCallRef, EventRef e, void* data) {
  auto* log = static_cast<BoundsLog*>(data);
  GetEventParameter(e, kEventParamAttributes, typeUInt32, nullptr, sizeof log->attributes, nullptr, &log->attributes);
  GetEventParameter(e, kEventParamPreviousBounds, typeQDRectangle, nullptr, sizeof log->previous, nullptr,
                    &log->previous);
  ++log->count;
  return noErr;
}

TEST_F(WindowsTest, ResizingReportsTheChangeAndResizesTheRootControl) {
  WindowRef w = NewWindow(kDocumentWindowClass, {100, 100, 300, 400});
  BoundsLog log;
  EventTypeSpec spec = {kEventClassWindow, kEventWindowBoundsChanged};
  // No reference is asked for, since the handler goes with the window.
  InstallEventHandler(GetWindowEventTarget(w), RecordBounds, 1, &spec, &log, nullptr);
  SizeWindow(w, 500, 260, true);
  EXPECT_EQ(log.count, 1);
  // Compared as a whole value, so a move flag or a user-resize flag would fail the test too. The
  // previous bounds are global: a top of 100 plus a height of 200 gives 300.
  EXPECT_EQ(log.attributes, UInt32(kWindowBoundsChangeSizeChanged));
  EXPECT_EQ(log.previous.bottom, 300);
  Rect port;
  GetWindowPortBounds(w, &port);
  EXPECT_EQ(port.right, 500);
  ControlRef root;
  GetRootControl(w, &root);
  Rect rootBounds;
  GetControlBounds(root, &rootBounds);
  EXPECT_EQ(rootBounds.bottom, 260);
  // The window is already at 100, 100, so this call changes nothing and the handler must stay
  // quiet.
  MoveWindow(w, 100, 100, false);
  EXPECT_EQ(log.count, 1) << "no change, no event";
}

struct ModalTicker {
  WindowRef window;
  int fired = 0;
};
// Ends the modal loop from inside it, on the third firing. The timer is removed first, so it
// cannot fire again once the loop has returned.
void ModalTick(EventLoopTimerRef t, void* data) {
  auto* ticker = static_cast<ModalTicker*>(data);
  if (++ticker->fired == 3) {
    RemoveEventLoopTimer(t);
    QuitAppModalLoopForWindow(ticker->window);
  }
}

TEST_F(WindowsTest, TimersKeepFiringInsideAModalLoop) {
  WindowRef dialog = NewWindow(kMovableModalWindowClass);
  ShowWindow(dialog);
  ModalTicker ticker{dialog};
  EventLoopTimerRef timer;
  // Fires first after 0.1 seconds and then every 0.1. The modal call returns only because
  // ModalTick quits it, so timers must run inside that loop for the test to finish.
  ASSERT_EQ(InstallEventLoopTimer(GetMainEventLoop(), 0.1, 0.1, ModalTick, &ticker, &timer), noErr);
  EXPECT_EQ(OVCurrentModalWindow(), nullptr);
  EXPECT_EQ(RunAppModalLoopForWindow(dialog), noErr);
  EXPECT_EQ(ticker.fired, 3);
  EXPECT_EQ(OVCurrentModalWindow(), nullptr);
  // Another five seconds of loop time would bring many more firings if the timer were still
  // installed.
  OVRunEventLoopUntilIdle(5.0);
  EXPECT_EQ(ticker.fired, 3);
}

// Records the ID of each command, in order, and returns noErr to claim it as handled.
OSStatus CountCommand(EventHandlerCallRef, EventRef e, void* data) {
  HICommand cmd;
  GetEventParameter(e, kEventParamDirectObject, typeHICommand, nullptr, sizeof cmd, nullptr, &cmd);
  static_cast<std::vector<UInt32>*>(data)->push_back(cmd.commandID);
  return noErr;
}

TEST_F(WindowsTest, KeysReachTheFocusedFieldTabMovesTheFocusAndCommandKeysReachMenus) {
  WindowRef w = NewWindow(kDocumentWindowClass);
  ShowWindow(w);
  Rect r1 = {10, 10, 30, 100}, r2 = {40, 10, 60, 100};
  ControlRef first, second;
  CreateEditUnicodeTextControl(w, &r1, CFSTR(""), false, nullptr, &first);
  CreateEditUnicodeTextControl(w, &r2, CFSTR(""), false, nullptr, &second);
  // The point lies inside the first field, so the click itself sets the keyboard focus that the
  // following keys depend on.
  ASSERT_EQ(OVClickWindow(w, Point{20, 50}, 0, kEventMouseButtonPrimary, 1), noErr);
  ControlRef focus = nullptr;
  GetKeyboardFocus(w, &focus);
  EXPECT_EQ(focus, first);
  OVPressKey(0, 'C', 0);
  OVTypeText(CFSTR("6H6"));
  EXPECT_EQ(OVControlText(first), "C6H6");
  OVPressKey(kOVKeyCodeTab, 9, 0);
  GetKeyboardFocus(w, &focus);
  EXPECT_EQ(focus, second);
  // With two fields, a second Tab goes past the last one and back to the first.
  OVPressKey(kOVKeyCodeTab, 9, 0);
  GetKeyboardFocus(w, &focus);
  EXPECT_EQ(focus, first) << "the Tab order wraps";

  MenuRef file;
  CreateNewMenu(129, 0, &file);
  MenuItemIndex item;
  AppendMenuItemTextWithCFString(file, CFSTR("Save"), 0, 'save', &item);
  // The key is set as a capital S while the press below sends a small s; the match must ignore
  // case.
  SetItemCmd(file, item, 'S');
  InsertMenu(file, 0);
  std::vector<UInt32> commands;
  OnApp(CountCommand, kEventClassCommand, kEventCommandProcess, &commands);
  OVPressKey(1, 's', cmdKey);
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0], UInt32('save'));
  EXPECT_EQ(OVControlText(first), "C6H6") << "a menu key is not typed into the field";
  // Gives up the reference from CreateNewMenu. TearDown takes the menu out of the menu bar.
  ReleaseMenu(file);
}

// A dialog's window: its content takes the dialog background (kept through
// a resize, and what the port erases to); Return and Enter press its
// default button as a click does, a menu key does not, and an inactive or
// gone button is not pressed.
TEST_F(WindowsTest, ADialogBackgroundAndTheDefaultButtonThatReturnPresses) {
  WindowRef w = NewWindow(kMovableModalWindowClass, {100, 100, 200, 300});
  ShowWindow(w);
  auto pixel = [&](int x, int y) {
    // Looks up the port's pixels on each call, so it still reads the right memory after SizeWindow
    // has changed the canvas. A pixel is four bytes; the offset is y rows plus x times 4.
    PixMapHandle pm = GetGWorldPixMap(GetWindowPort(w));
    return reinterpret_cast<const uint8_t*>(GetPixBaseAddr(pm)) + size_t(y) * size_t(GetPixRowBytes(pm)) + size_t(x) * 4;
  };
  // An unknown brush is refused and leaves the window as it was, which the white pixel below
  // confirms.
  EXPECT_EQ(SetThemeWindowBackground(w, ThemeBrush(99), true), paramErr);
  EXPECT_EQ(pixel(5, 5)[0], 0xFF) << "white until a background is given";
  ASSERT_EQ(SetThemeWindowBackground(w, kThemeBrushDialogBackgroundActive, true), noErr);
  EXPECT_EQ(pixel(5, 5)[0], 0xEE);
  // The last pixel of a window 200 wide and 100 high, so the fill reaches the far corner.
  EXPECT_EQ(pixel(199, 99)[2], 0xEE);
  SizeWindow(w, 260, 140, true);
  // This point lies outside the old 200 by 100 content, so only painting done for the resize can
  // have colored it.
  EXPECT_EQ(pixel(250, 130)[1], 0xEE) << "the new size is painted too";
  SetPort(GetWindowPort(w));
  // Painting the spot black first makes the erase visible; otherwise the pixel would already hold
  // the background value.
  RGBColor black = {0, 0, 0};
  RGBForeColor(&black);
  Rect dot = {1, 1, 3, 3};
  PaintRect(&dot);
  EraseRect(&dot);
  EXPECT_EQ(pixel(2, 2)[0], 0xEE) << "erased to the background";
  SetPort(nullptr);

  // Fits only the enlarged content, which is 140 high; at the original height of 100 the button
  // would lie below the window.
  Rect r = {100, 150, 120, 230};
  ControlRef ok = nullptr, other = nullptr;
  ASSERT_EQ(CreatePushButtonControl(w, &r, CFSTR("OK"), &ok), noErr);
  // A pressed button sends its command ID, which is how the test sees the press through
  // CountCommand.
  SetControlCommandID(ok, 'ok  ');
  WindowRef elsewhere = NewWindow(kDocumentWindowClass);
  ASSERT_EQ(CreatePushButtonControl(elsewhere, &r, CFSTR("Other"), &other), noErr);
  EXPECT_EQ(SetWindowDefaultButton(w, other), paramErr) << "not a control of the window";
  ASSERT_EQ(SetWindowDefaultButton(w, ok), noErr);
  ControlRef got = nullptr;
  GetWindowDefaultButton(w, &got);
  EXPECT_EQ(got, ok);
  std::vector<UInt32> commands;
  OnApp(CountCommand, kEventClassCommand, kEventCommandProcess, &commands);
  // Sends the keys to this window, whichever other windows exist.
  SetUserFocusWindow(w);
  struct Key {
    UInt16 code, character;
    UInt32 modifiers;
    bool active;
    // A running total, not a count for one key: the first two rows add a command each, and the
    // last two must leave the total at 2.
    size_t pressed;  // commands seen after the key
  };
  const Key keys[] = {
      {kOVKeyCodeReturn, 13, 0, true, 1},
      {kOVKeyCodeEnter, 3, 0, true, 2},
      {kOVKeyCodeReturn, 13, cmdKey, true, 2},  // a menu key, not the button
      {kOVKeyCodeReturn, 13, 0, false, 2},      // an inactive button is not pressed
  };
  for (const Key& k : keys) {
    SCOPED_TRACE(k.code);
    if (k.active) ActivateControl(ok);
    else DeactivateControl(ok);
    OVPressKey(k.code, k.character, k.modifiers);
    EXPECT_EQ(commands.size(), k.pressed);
    // Calling back() on an empty vector is undefined, so the check is skipped if the first press
    // produced nothing.
    if (!commands.empty()) {
      EXPECT_EQ(commands.back(), UInt32('ok  '));
    }
  }
  DisposeControl(ok);
  GetWindowDefaultButton(w, &got);
  EXPECT_EQ(got, nullptr) << "a disposed button is no longer the default";
  OVPressKey(kOVKeyCodeReturn, 13, 0);
  EXPECT_EQ(commands.size(), 2u);
}

}  // namespace

namespace {

// Joins the event names into one string, so a single comparison checks both which events came and
// in what order.
struct ResizeLog {
  std::string events;
  UInt32 attributes = 0;
};
OSStatus LogResize(EventHandlerCallRef, EventRef e, void* data) {
  auto* log = static_cast<ResizeLog*>(data);
  switch (GetEventKind(e)) {
    case kEventWindowResizeStarted: log->events += "started "; return noErr;
    case kEventWindowResizeCompleted: log->events += "completed "; return noErr;
    // Answers the query by writing the smallest size into the event, width first and then height.
    // It adds nothing to the log, so the expected string holds only the three notifications.
    case kEventWindowGetMinimumSize: {
      HIPoint minimum = {559, 60};  // the main window's status area needs this much
      SetEventParameter(e, kEventParamDimensions, typeHIPoint, sizeof minimum, &minimum);
      return noErr;
    }
    case kEventWindowBoundsChanged:
      log->events += "changed ";
      GetEventParameter(e, kEventParamAttributes, typeUInt32, nullptr, sizeof log->attributes, nullptr,
                        &log->attributes);
      return noErr;
  }
  return eventNotHandledErr;
}

// A File menu in the menu bar whose Close ('clos') has the key W.
MenuRef InsertFileMenuWithClose() {
  // The caller owns the returned reference and releases it at the end of the test, while TearDown
  // clears the menu bar.
  MenuRef file;
  CreateNewMenu(129, 0, &file);
  MenuItemIndex item;
  AppendMenuItemTextWithCFString(file, CFSTR("Close"), 0, 'clos', &item);
  SetItemCmd(file, item, 'W');
  InsertMenu(file, 0);
  return file;
}

// A modal state without a loop (a long operation's progress window): the
// window is the modal one with the user focus, menu keys are off; End
// gives the focus back, and a window disposed in the state leaves none.
TEST_F(WindowsTest, AModalStateTakesFocusAndMenuKeysUntilItEnds) {
  WindowRef document = NewWindow(kDocumentWindowClass);
  ShowWindow(document);
  // Gives the document the focus first, so there is a known window to return to when the state
  // ends.
  SelectWindow(document);
  WindowRef progress = NewWindow(kMovableModalWindowClass);
  ShowWindow(progress);
  MenuRef file = InsertFileMenuWithClose();
  std::vector<UInt32> commands;
  OnApp(CountCommand, kEventClassCommand, kEventCommandProcess, &commands);

  ASSERT_EQ(BeginAppModalStateForWindow(progress), noErr);
  EXPECT_TRUE(OVInAppModalState());
  EXPECT_EQ(OVCurrentModalWindow(), progress);
  EXPECT_EQ(GetUserFocusEventTarget(), GetWindowEventTarget(progress));
  OVPressKey(13, 'w', cmdKey);
  EXPECT_TRUE(commands.empty()) << "no menu command while the operation holds the program";
  // The refused call must leave the state in place, so that the next call can still end it.
  EXPECT_EQ(EndAppModalStateForWindow(document), paramErr) << "only the innermost state ends";
  ASSERT_EQ(EndAppModalStateForWindow(progress), noErr);
  EXPECT_FALSE(OVInAppModalState());
  EXPECT_EQ(OVCurrentModalWindow(), nullptr);
  EXPECT_EQ(GetUserFocusEventTarget(), GetWindowEventTarget(document));
  // The same key press now gives a command. This shows that the modal state stopped it earlier,
  // not a fault in the menu setup.
  OVPressKey(13, 'w', cmdKey);
  EXPECT_EQ(commands.size(), 1u);

  // Starts the state again and never calls End: disposing the window has to end it.
  ASSERT_EQ(BeginAppModalStateForWindow(progress), noErr);
  DisposeWindow(progress);
  EXPECT_FALSE(OVInAppModalState());
  EXPECT_EQ(OVCurrentModalWindow(), nullptr);
  ReleaseMenu(file);
}

// A key equivalent pressed while a modal dialog runs its loop (a prompt
// over a save dialog) is not a command: Close acted on there freed the
// document the dialog was saving. The dialog's fields still get the key.
TEST_F(WindowsTest, MenuKeysAreOffWhileAModalLoopRuns) {
  WindowRef document = NewWindow(kDocumentWindowClass);
  ShowWindow(document);
  SelectWindow(document);
  WindowRef prompt = NewWindow(kMovableModalWindowClass);
  ShowWindow(prompt);
  MenuRef file = InsertFileMenuWithClose();
  // Carries results out of the timer callback, which runs while the test body is still inside the
  // modal loop call.
  struct Run {
    WindowRef prompt;
    std::vector<UInt32> commands;
    bool heldInLoop = false;
    size_t beeps = 0;
  } run{prompt, {}, false, 0};
  OnApp(CountCommand, kEventClassCommand, kEventCommandProcess, &run.commands);
  EventLoopTimerRef timer = nullptr;
  // An interval of 0 makes the timer fire once. The lambda captures nothing, as it must to serve
  // as a plain function pointer, and reaches the test's data through the pointer argument.
  InstallEventLoopTimer(GetMainEventLoop(), 0.1, 0,
                        [](EventLoopTimerRef, void* data) {
                          auto* r = static_cast<Run*>(data);
                          r->heldInLoop = OVMenusHeldByModal();
                          // Emptying the log just before the key press makes the count cover the
                          // sound of that press alone.
                          OVClearSoundLog();
                          OVPressKey(13, 'w', cmdKey);
                          r->beeps = OVSoundLog().size();
                          // Without this the modal loop would have nothing to end it, so it comes
                          // after all the readings are taken.
                          QuitAppModalLoopForWindow(r->prompt);
                        },
                        &run, &timer);
  ASSERT_EQ(RunAppModalLoopForWindow(prompt), noErr);
  EXPECT_TRUE(run.heldInLoop);
  EXPECT_TRUE(run.commands.empty()) << "no menu command while the dialog runs";
  ASSERT_EQ(run.beeps, 1u) << "the refused menu key is heard";
  EXPECT_FALSE(OVMenusHeldByModal());
  // The same press after the loop does reach the menu, so the refusal ended with the dialog.
  OVPressKey(13, 'w', cmdKey);
  EXPECT_EQ(run.commands.size(), 1u);
  ReleaseMenu(file);
}

TEST_F(WindowsTest, AResizeByThePersonIsBracketedAndHonoursTheMinimumSize) {
  // Content 400 high and 700 wide. It needs the resizable attribute, because a resize by the
  // person is refused without it, as the second window below shows.
  WindowRef w = NewWindow(kDocumentWindowClass, {100, 100, 500, 800},
                          kWindowStandardHandlerAttribute | kWindowResizableAttribute);
  ResizeLog log;
  const EventTypeSpec specs[] = {{kEventClassWindow, kEventWindowResizeStarted},
                                 {kEventClassWindow, kEventWindowResizeCompleted},
                                 {kEventClassWindow, kEventWindowGetMinimumSize},
                                 {kEventClassWindow, kEventWindowBoundsChanged}};
  InstallEventHandler(GetWindowEventTarget(w), LogResize, 4, specs, &log, nullptr);
  // Both requested sizes are below the minimum that LogResize supplies, so 300 becomes 559 and 40
  // becomes 60.
  ASSERT_EQ(OVResizeWindow(w, 300, 40), noErr);
  EXPECT_EQ(log.events, "started changed completed ");
  // The user-resize flag sets this apart from a SizeWindow call, which reports the size flag
  // alone.
  EXPECT_EQ(log.attributes, UInt32(kWindowBoundsChangeUserResize | kWindowBoundsChangeSizeChanged));
  Rect port;
  GetWindowPortBounds(w, &port);
  EXPECT_EQ(port.right, 559);
  EXPECT_EQ(port.bottom, 60);
  WindowRef fixed = NewWindow(kDocumentWindowClass);
  EXPECT_EQ(OVResizeWindow(fixed, 300, 300), errUnsupportedWindowAttributesForClass);
}

}  // namespace

#include "platform/carbon/windows/MouseTracking.h"

namespace {

// Appends "enter" or "exit" and the region's number. Any kind other than entered is written as an
// exit, so install it for those two kinds only.
OSStatus LogTracking(EventHandlerCallRef, EventRef e, void* data) {
  MouseTrackingRef r = nullptr;
  GetEventParameter(e, kEventParamMouseTrackingRef, typeMouseTrackingRef, nullptr, sizeof r, nullptr, &r);
  MouseTrackingRegionID id;
  GetMouseTrackingRegionID(r, &id);
  *static_cast<std::string*>(data) +=
      (GetEventKind(e) == kEventMouseEntered ? "enter " : "exit ") + std::to_string(id.id) + " ";
  return noErr;
}

TEST_F(WindowsTest, TrackingRegionsReportEnteringAndLeaving) {
  WindowRef w = NewWindow(kDocumentWindowClass, {100, 100, 400, 600});
  std::string log;
  const EventTypeSpec specs[] = {{kEventClassMouse, kEventMouseEntered}, {kEventClassMouse, kEventMouseExited}};
  InstallEventHandler(GetWindowEventTarget(w), LogTracking, 2, specs, &log, nullptr);
  // The areas do not overlap: one ends at 240 down and the other starts at 250. The third move
  // jumps from the first into the second, and the exit must be reported before the entry.
  Rect gl = {0, 0, 240, 500}, field = {250, 100, 270, 200};
  MouseTrackingRef glArea, fieldArea;
  ASSERT_EQ(CreateMouseTrackingRegion(w, &gl, 0, {'OvPr', 0}, nullptr, nullptr, &glArea), noErr);
  ASSERT_EQ(CreateMouseTrackingRegion(w, &field, 0, {'OvPr', 1131}, nullptr, nullptr, &fieldArea), noErr);
  OVMoveMouse(w, Point{10, 10}, 0);
  OVMoveMouse(w, Point{20, 20}, 0);
  OVMoveMouse(w, Point{260, 150}, 0);
  EXPECT_EQ(log, "enter 0 exit 0 enter 1131 ") << "no event while the mouse stays inside";
}

// A region of several rectangles is entered in any of them and left between
// them; set to none, it is never entered.
TEST_F(WindowsTest, ARegionOfSeveralRectangles) {
  WindowRef w = NewWindow(kDocumentWindowClass, {50, 50, 250, 350});
  std::string log;
  const EventTypeSpec specs[] = {{kEventClassMouse, kEventMouseEntered}, {kEventClassMouse, kEventMouseExited}};
  InstallEventHandler(GetWindowEventTarget(w), LogTracking, 2, specs, &log, nullptr);
  // The region starts out empty and gets its real shape from the call below.
  const Rect none = {0, 0, 0, 0};
  MouseTrackingRef bands = nullptr;
  ASSERT_EQ(CreateMouseTrackingRegion(w, &none, 0, {'OvPr', 7}, nullptr, nullptr, &bands), noErr);
  const Rect parts[] = {{10, 0, 12, 80}, {30, 0, 32, 80}};
  ASSERT_EQ(OVSetMouseTrackingRegionRects(bands, parts, 2), noErr);
  // The points fall above the first band, in it, between the two, in the second, and past its
  // right edge at 80. That gives two entries and two exits.
  for (Point p : {Point{5, 5}, Point{11, 40}, Point{20, 40}, Point{31, 40}, Point{31, 90}}) OVMoveMouse(w, p, 0);
  EXPECT_EQ(log, "enter 7 exit 7 enter 7 exit 7 ");
  log.clear();
  // The mouse is outside at this moment, so emptying the region owes no exit event.
  ASSERT_EQ(OVSetMouseTrackingRegionRects(bands, nullptr, 0), noErr);
  for (Point p : {Point{11, 40}, Point{31, 40}}) OVMoveMouse(w, p, 0);
  EXPECT_EQ(log, "") << "an empty region";
}

// A press counts as moved once the mouse goes more than 2 pixels from the
// press with the button held; a release first, wherever it is, does not.
TEST_F(WindowsTest, WaitMouseMovedNeedsMotionWhileTheButtonIsHeld) {
  const Point press = {100, 100};
  struct Step {
    MouseTrackingResult kind;
    Point where;
  };
  // Points are vertical, then horizontal. {101, 101} is one pixel off on each axis and is too
  // little; {100, 103} is three across and counts. The release at {140, 160} is far away but still
  // gives false. With no steps at all the answer is false as well.
  const struct {
    std::vector<Step> steps;
    bool moved;
  } cases[] = {
      {{}, false},
      {{{kMouseTrackingMouseUp, {100, 100}}}, false},
      {{{kMouseTrackingMouseUp, {140, 160}}}, false},
      {{{kMouseTrackingMouseDragged, {101, 101}}, {kMouseTrackingMouseUp, {101, 101}}}, false},
      {{{kMouseTrackingMouseDragged, {101, 101}}, {kMouseTrackingMouseDragged, {100, 103}}}, true},
      {{{kMouseTrackingMouseDragged, {130, 90}}}, true},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    // Each case starts with an empty script, so steps that an earlier call left unread cannot
    // affect it.
    OVClearMouseTrackingScript();
    for (const Step& s : cases[i].steps) OVPostMouseTrackingEvent(s.kind, s.where, 0, 0);
    EXPECT_EQ(WaitMouseMoved(press), cases[i].moved) << i;
  }
  OVClearMouseTrackingScript();
}

TEST_F(WindowsTest, CursorsByThemeAndByMissingResource) {
  SetAnimatedThemeCursor(kThemeSpinningCursor, 3);
  EXPECT_EQ(OVCurrentCursor().id, SInt32(kThemeSpinningCursor));
  EXPECT_EQ(OVCurrentCursor().animationStep, 3u);
  // A failed lookup returns an error and keeps the cursor that was set before, so the themed one
  // stays current.
  EXPECT_EQ(OVSetResourceCursor(32000), resNotFound);
  EXPECT_FALSE(OVCurrentCursor().fromResource) << "unchanged when the cursor is missing";
  InitCursor();
  EXPECT_EQ(OVCurrentCursor().id, SInt32(kThemeArrowCursor));
}

}  // namespace

// A control's help tag shows after the pointer rests on it for the delay,
// near the pointer; motion, a click or a key hides it; a control without a
// tag (or an embedder's tag lent to its child) decides what shows.
TEST_F(WindowsTest, HelpTagShowsAfterARestAndHidesOnMotionClickOrKey) {
  WindowRef w = NewWindow(kFloatingWindowClass, {100, 100, 200, 300});
  ShowWindow(w);
  // The child covers the left half of the pane, and the bare button sits below both. Moves up to
  // 36 down and 36 across therefore land on the child, which has no tag of its own.
  Rect pane = {0, 0, 36, 72}, inner = {0, 0, 36, 36}, plain = {50, 0, 86, 36};
  ControlRef group = nullptr, child = nullptr, bare = nullptr;
  CreateUserPaneControl(w, &pane, 0, &group);
  CreateBevelButtonControl(w, &inner, CFSTR(""), 0, 0, nullptr, 0, 0, 0, &child);
  EmbedControl(child, group);
  CreateBevelButtonControl(w, &plain, CFSTR(""), 0, 0, nullptr, 0, 0, 0, &bare);
  HMHelpContentRec help = {kMacHelpVersion, {0, 0, 0, 0}, kHMDefaultSide,
                           {{kHMCFStringContent, CFSTR("Make Bond")}, {kHMCFStringContent, CFSTR("Make Bond")}}};
  ASSERT_EQ(HMSetControlHelpContent(group, &help), noErr);
  HMHelpContentRec read;
  ASSERT_EQ(HMGetControlHelpContent(group, &read), noErr);
  EXPECT_EQ(read.content[0].contentType, UInt32(kHMCFStringContent));
  // Both strings read back are released here, one for each content entry.
  CFRelease(read.content[0].tagCFString);
  CFRelease(read.content[1].tagCFString);
  Duration delay = 0;
  HMGetTagDelay(&delay);
  // Advancing the clock only makes timers due; running the loop afterwards is what lets them fire.
  const auto rest = [&](EventTime seconds) {
    OVEventAdvanceClock(seconds);
    OVRunEventLoopIterations(2);
  };

  OVMoveMouse(w, Point{10, 10}, 0);
  // The delay is in milliseconds and the clock in seconds, hence the factor. Half the delay must
  // show nothing; the full delay added next takes the rest past the limit.
  rest(delay * kEventDurationMillisecond / 2);
  EXPECT_EQ(OVHelpTagWindow(), nullptr) << "not before the delay";
  rest(delay * kEventDurationMillisecond);
  ASSERT_NE(OVHelpTagWindow(), nullptr) << "the child shows its embedder's tag";
  EXPECT_EQ(OVHelpTagText(), "Make Bond");
  Rect tag;
  GetWindowBounds(OVHelpTagWindow(), kWindowContentRgn, &tag);
  // The pointer is at 10, 10 in a window whose content starts at 100, 100, so it is at 110, 110 on
  // the screen and the tag must lie below and to the right.
  EXPECT_GT(tag.top, 110);
  EXPECT_GT(tag.left, 110);
  WindowClass cls = 0;
  GetWindowClass(OVHelpTagWindow(), &cls);
  EXPECT_EQ(cls, UInt32(kHelpWindowClass));

  struct Ending {
    const char* what;
    std::function<void()> act;
  } endings[] = {
      {"motion", [&] { OVMoveMouse(w, Point{12, 11}, 0); }},
      {"click", [&] { OVClickWindow(w, Point{10, 10}, 0, kEventMouseButtonPrimary, 1); }},
      {"key", [&] { OVPressKey(kOVKeyCodeTab, 9, 0); }},
  };
  // Changes the position on every round, so that each move is real motion and starts a new rest.
  // The positions 20, 21 and 22 all stay over the child.
  SInt16 across = 20;
  for (const Ending& e : endings) {
    SCOPED_TRACE(e.what);
    OVMoveMouse(w, Point{20, across++}, 0);
    rest(delay * kEventDurationMillisecond);
    ASSERT_NE(OVHelpTagWindow(), nullptr);
    e.act();
    EXPECT_EQ(OVHelpTagWindow(), nullptr);
  }
  // The pointer reported again where a click ended the rest is no new rest.
  OVMoveMouse(w, Point{25, 25}, 0);
  OVClickWindow(w, Point{25, 25}, 0, kEventMouseButtonPrimary, 1);
  OVMoveMouse(w, Point{25, 25}, 0);
  // Twice the delay would be ample for a tag, so its absence shows that the repeated position did
  // not start a rest.
  rest(2 * delay * kEventDurationMillisecond);
  EXPECT_EQ(OVHelpTagWindow(), nullptr) << "after a click, until the pointer moves";
  // Over a control without a tag nothing shows.
  OVMoveMouse(w, Point{60, 10}, 0);
  rest(2 * delay * kEventDurationMillisecond);
  EXPECT_EQ(OVHelpTagWindow(), nullptr);
}
