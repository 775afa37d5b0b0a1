// The compositor: goldens of every control kind and state, of the menu strip
// with an open menu and of an alert; damage tracking; the screen and PNG.
#include <gtest/gtest.h>

#include <cstring>

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <tuple>

#include "platform/carbon/controls/Controls.h"
#include "platform/carbon/controls/DataBrowser.h"
#include "platform/carbon/events/OVEventHarness.h"
#include "platform/carbon/hiview/HIView.h"
#include "platform/carbon/menus/Menus.h"
#include "platform/carbon/qd/QDCanvas.h"
#include "platform/carbon/windows/Appearance.h"
#include "platform/presenter/Compositor.h"
#include "platform/quicktime/tests/support/GoldenImage.h"

namespace {

// A pane that draws itself: a solid teal rectangle.
OSStatus DrawTeal(EventHandlerCallRef, EventRef e, void*) {
  // The port to paint comes with the draw event and need not be the current one. The current port
  // is therefore saved, swapped for the canvas and put back, so that drawing done after this
  // handler does not land in the pane.
  CGrafPtr canvas = nullptr;
  GetEventParameter(e, kEventParamGrafPort, typeGrafPtr, nullptr, sizeof canvas, nullptr, &canvas);
  CGrafPtr saved = nullptr;
  GetPort(&saved);
  SetPort(canvas);
  // Colour channels are 16 bits wide. 0x8000 is half of full scale and reads back as 128 in the
  // composed 8-bit pixels, which is what the golden test checks.
  RGBColor teal = {0, 0x8000, 0x8000};
  RGBForeColor(&teal);
  Rect all;
  GetPortBounds(canvas, &all);
  PaintRect(&all);
  SetPort(saved);
  return noErr;
}

// A hit table's rows: a container (open, with two children) and plain rows
// with a check box, one of them selected and one inactive.
OSStatus BrowserData(ControlRef, DataBrowserItemID item, DataBrowserPropertyID property, DataBrowserItemDataRef data,
                     Boolean setValue) {
  // Indexed directly by item ID. IDs start at 1, so entry 0 only fills the gap, and 8 and 9 are
  // the children that BrowserOpened adds. An item with ID 10 or more would need a name here first,
  // or the lookup reads past the end.
  static const char* names[] = {"", "Benzoic acid", "Phenol", "Aniline", "Toluene", "Anisole", "Styrene",
                                "Naphthalene", "Pyridine", "Indole"};
  // The table is read-only: a request to store a value is refused, so what the rows show follows
  // from the item ID alone.
  if (setValue) return errDataBrowserPropertyNotSupported;
  switch (property) {
    case 'CNam': {
      // The Create call hands this function a reference, which it gives back once the text has
      // been passed on. Without the release each request for a name would leak a string.
      CFStringRef text = CFStringCreateWithCString(nullptr, names[item], kCFStringEncodingUTF8);
      SetDataBrowserItemDataText(data, text);
      CFRelease(text);
      return noErr;
    }
    // Odd items are ticked and even ones are not, so the golden holds both states of the box side
    // by side.
    case 'sfCk': return SetDataBrowserItemDataButtonValue(data, item % 2 ? kThemeButtonOn : kThemeButtonOff);
    // Item 1 is the one row that can be opened, and item 5 below is the one drawn inactive.
    case kDataBrowserItemIsContainerProperty: return SetDataBrowserItemDataBooleanValue(data, item == 1);
    case kDataBrowserItemIsActiveProperty: return SetDataBrowserItemDataBooleanValue(data, item != 5);
    default: return errDataBrowserPropertyNotSupported;
  }
}

// Supplies a container's rows when it is opened, not beforehand. The new rows go under the item
// named in the notification, so the callback has to be installed before the test opens item 1.
void BrowserOpened(ControlRef browser, DataBrowserItemID item, DataBrowserItemNotification message) {
  if (message != kDataBrowserContainerOpened) return;
  const DataBrowserItemID children[] = {8, 9};
  AddDataBrowserItems(browser, item, 2, children, 0);
}

// Gives each test a fresh, visible document window and takes it down again together with its
// cached image. Controls made through Make belong to that window and are not disposed one by one.
class CompositorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    OVEventLoopReset();
    // A Rect runs top, left, bottom, right: 400 - 100 gives a height of 300 and 560 - 100 a width
    // of 460, the size the golden test expects of the image.
    Rect r = {100, 100, 400, 560};
    ASSERT_EQ(CreateNewWindow(kDocumentWindowClass, kWindowStandardDocumentAttributes, &r, &window_), noErr);
    SetWindowTitleWithCFString(window_, CFSTR("Controls"));
    ShowWindow(window_);
  }
  void TearDown() override {
    DisposeWindow(window_);
    // A cached image can outlive its window, so the cache is cleared as a separate step after the
    // window is gone. Otherwise the next test would start with this one's leftovers.
    OVForgetWindowImages(true);
  }
  // Bounds are in the window's own coordinates. A failure is reported with EXPECT because an
  // ASSERT cannot be used in a function that returns a value; the test then goes on with a null
  // control.
  ControlRef Make(OSType kind, Rect bounds, CFStringRef title) {
    ControlRef c = nullptr;
    EXPECT_EQ(OVCreateControl(window_, &bounds, kind, title, &c), noErr);
    return c;
  }
  // Every control kind, in the states that change how it looks.
  void BuildEveryKind() {
    // The positions below are part of the golden picture and some are probed by number: the slider
    // is looked up at a fixed point and the teal pane at a fixed pixel. Moving a control means
    // updating those as well.
    Make(kControlKindPushButton, {10, 10, 30, 90}, CFSTR("OK"));
    ControlRef pressed = Make(kControlKindPushButton, {10, 100, 30, 180}, CFSTR("Pressed"));
    // Highlighting a part is what makes a control look held down; no mouse event is involved.
    HiliteControl(pressed, kControlButtonPart);
    ControlRef disabled = Make(kControlKindBevelButton, {10, 190, 30, 270}, CFSTR("Off"));
    DisableControl(disabled);
    ControlRef check = Make(kControlKindCheckBox, {40, 10, 58, 120}, CFSTR("Checked"));
    // The maximum goes up to 2 before the value is set, since a value is kept within the control's
    // range. In a check box 1 means checked and 2 means mixed, so the next box needs the same
    // maximum.
    SetControl32BitMaximum(check, 2);
    SetControl32BitValue(check, 1);
    ControlRef mixed = Make(kControlKindCheckBox, {40, 130, 58, 240}, CFSTR("Mixed"));
    SetControl32BitMaximum(mixed, 2);
    SetControl32BitValue(mixed, 2);
    ControlRef radio = Make(kControlKindRadioButton, {62, 10, 80, 120}, CFSTR("Radio"));
    SetControl32BitMaximum(radio, 1);
    SetControl32BitValue(radio, 1);
    ControlRef inactive = Make(kControlKindRadioButton, {62, 130, 80, 240}, CFSTR("Inactive"));
    DeactivateControl(inactive);

    MenuRef menu = nullptr;
    CreateNewMenu(300, 0, &menu);
    AppendMenuItemTextWithCFString(menu, CFSTR("Ball and Stick"), 0, 0, nullptr);
    AppendMenuItemTextWithCFString(menu, CFSTR("Tube"), 0, 0, nullptr);
    ControlRef popup = Make(kControlKindPopupButton, {90, 10, 110, 220}, CFSTR("Model:"));
    // The popup keeps using the menu after this function gives up its own reference below. Value 2
    // then chooses the second item, "Tube", as popup values count menu items from 1.
    SetControlPopupMenuHandle(popup, menu);
    SetControl32BitMaximum(popup, 2);
    SetControl32BitValue(popup, 2);
    ReleaseMenu(menu);

    ControlFontStyleRec bold = {};
    // The flags say which fields of the record count: here just the face and the text colour,
    // leaving font and size alone. The colour is red at 0xC000, three quarters of full scale, with
    // green and blue left at zero.
    bold.flags = kControlUseFaceMask | kControlUseForeColorMask;
    bold.style = 1;
    bold.foreColor[0] = 0xC000;
    ControlRef label = Make(kControlKindStaticText, {120, 10, 138, 220}, nullptr);
    CFStringRef labelText = CFSTR("Static label");
    // For a CFString tag the data is the reference itself, so the call takes the address of the
    // variable and the size of a pointer, not the characters and their length.
    SetControlData(label, 0, kControlStaticTextCFStringTag, sizeof labelText, &labelText);
    SetControlFontStyle(label, &bold);

    edit_ = Make(kControlKindEditUnicodeText, {145, 10, 167, 220}, nullptr);
    CFStringRef text = CFSTR("C6H6 benzene");
    SetControlData(edit_, 0, kControlEditTextCFStringTag, sizeof text, &text);
    SetKeyboardFocus(window_, edit_, kControlEditTextPart);
    // Offsets run from the first selected character to just past the last. In "C6H6 benzene" the
    // word "benzene" starts at 5 and ends at 12, so the golden shows a partial selection in a
    // focused field.
    ControlEditTextSelectionRec sel = {5, 12};
    SetControlData(edit_, 0, kControlEditTextSelectionTag, sizeof sel, &sel);
    Make(kControlKindSearchField, {175, 10, 197, 220}, CFSTR("Search"));

    ControlRef arrows = Make(kControlKindLittleArrows, {10, 290, 32, 303}, nullptr);
    HiliteControl(arrows, kControlUpButtonPart);
    ControlRef slider = Make(kControlKindSlider, {40, 290, 60, 430}, nullptr);
    SetControl32BitMaximum(slider, 100);
    SetControl32BitValue(slider, 25);
    ControlRef progress = Make(kControlKindProgressBar, {70, 290, 84, 430}, nullptr);
    SetControl32BitMaximum(progress, 10);
    SetControl32BitValue(progress, 7);
    ControlRef bar = Make(kControlKindScrollBar, {10, 440, 290, 455}, nullptr);
    SetControl32BitMaximum(bar, 300);
    // The view size is the amount visible at once and makes the thumb proportional. The value of
    // 150 then puts it halfway along the range of 0 to 300.
    SetControlViewSize(bar, 100);
    SetControl32BitValue(bar, 150);

    ControlTabEntry tabs[2] = {{nullptr, CFSTR("Atoms"), true}, {nullptr, CFSTR("Bonds"), true}};
    ControlRef tabControl = nullptr;
    Rect tb = {95, 240, 180, 430};
    CreateTabsControl(window_, &tb, 0, 0, 2, tabs, &tabControl);
    // Tabs are numbered from 1, so this brings "Bonds" to the front and leaves "Atoms" as the tab
    // behind.
    SetControl32BitValue(tabControl, 2);
    Make(kControlKindGroupBox, {205, 10, 285, 220}, CFSTR("Group"));
    // The separator lies within the group box made just before it, so the golden also shows a
    // control drawn over a group's interior.
    Make(kControlKindSeparator, {240, 20, 242, 200}, nullptr);
    Make(kControlKindImageWell, {190, 240, 250, 300}, nullptr);
    ControlRef pane = Make(kControlKindUserPane, {190, 310, 250, 430}, nullptr);
    // A user pane has no look of its own. The draw handler is attached to this one control's event
    // target, so DrawTeal paints it and no other control.
    EventTypeSpec draw = {kEventClassControl, kEventControlDraw};
    InstallEventHandler(GetControlEventTarget(pane), DrawTeal, 1, &draw, nullptr, nullptr);
  }
  WindowRef window_ = nullptr;
  ControlRef edit_ = nullptr;
};

TEST_F(CompositorTest, EveryControlKindAndStateMatchesItsGolden) {
  BuildEveryKind();
  const OVImage* image = OVComposeWindow(window_);
  ASSERT_NE(image, nullptr);
  // The size is asserted before any pixel is read, because the offset below is computed from the
  // width and a smaller image would be read out of bounds.
  ASSERT_EQ(image->width, 460);
  ASSERT_EQ(image->height, 300);
  EXPECT_TRUE(OVMatchesGolden("controls.png", image->rgba.data(), image->width, image->height, image->width * 4));
  // The self-drawing pane shows its own pixels.
  const uint8_t* teal = image->rgba.data() + (size_t(220) * image->width + 370) * 4;
  // The probe is the middle of the pane: x is (310 + 430) / 2 = 370 and y is (190 + 250) / 2 =
  // 220. At four bytes a pixel and 460 pixels a row this is byte 406280.
  EXPECT_EQ(teal[0], 0);
  EXPECT_EQ(teal[1], 128);
  EXPECT_EQ(teal[2], 128);
}

// Relies on the flag that OVComposeWindow sets to tell a fresh composition from a cached image.
// The total count is compared too, so work done behind a false flag would still show.
TEST_F(CompositorTest, OnlyDamagedWindowsAreComposedAgain) {
  BuildEveryKind();
  bool composed = false;
  ASSERT_NE(OVComposeWindow(window_, &composed), nullptr);
  EXPECT_TRUE(composed);
  const uint64_t before = OVCompositionCount();
  OVComposeWindow(window_, &composed);
  EXPECT_FALSE(composed) << "nothing changed";
  EXPECT_FALSE(OVWindowNeedsCompose(window_));
  EXPECT_EQ(OVCompositionCount(), before);

  ControlRef slider = nullptr;
  // A Point is vertical first: 50 down and 300 across falls inside the slider, whose bounds are 40
  // to 60 by 290 to 430. BuildEveryKind keeps no reference to the slider, so it is found by
  // position.
  Point where = {50, 300};
  slider = FindControlUnderMouse(where, window_, nullptr);
  ASSERT_NE(slider, nullptr);

  // Each way of damaging a window as a plain function. The lambdas capture nothing, which is what
  // lets them convert to function pointers, so all they need comes in as the window and the
  // slider.
  struct Change {
    const char* what;
    void (*apply)(WindowRef w, ControlRef c);
  };
  // The order matters at the end: the resize comes last because the checks after the loop read the
  // size it leaves. The value change goes from 25 to 80, so there is a real difference to notice.
  const Change changes[] = {
      {"control value", [](WindowRef, ControlRef c) { SetControl32BitValue(c, 80); }},
      {"needs display", [](WindowRef, ControlRef c) { HIViewSetNeedsDisplay(c, true); }},
      {"window title", [](WindowRef w, ControlRef) { SetWindowTitleWithCFString(w, CFSTR("Renamed")); }},
      {"drawing into the port",
       [](WindowRef w, ControlRef) {
         // Plain drawing into the window's port has to count as damage by itself: nothing here
         // tells the compositor about the four by four pixel square.
         CGrafPtr saved = nullptr;
         GetPort(&saved);
         SetPort(GetWindowPort(w));
         Rect r = {0, 0, 4, 4};
         PaintRect(&r);
         SetPort(saved);
       }},
      {"window size", [](WindowRef w, ControlRef) { SizeWindow(w, 300, 200, true); }},
  };
  for (const Change& change : changes) {
    change.apply(window_, slider);
    EXPECT_TRUE(OVWindowNeedsCompose(window_)) << change.what;
    const OVImage* image = OVComposeWindow(window_, &composed);
    EXPECT_TRUE(composed) << change.what;
    ASSERT_NE(image, nullptr);
    // The second composition proves that the first one used up the damage. If it lingered, the
    // next change in the table would pass without having caused any.
    OVComposeWindow(window_, &composed);
    EXPECT_FALSE(composed) << "once composed after " << change.what;
  }
  const OVImage* resized = OVComposeWindow(window_);
  EXPECT_EQ(resized->width, 300);
  EXPECT_EQ(resized->height, 200);
}

// A program that ends with a window's image still cached (its window gone,
// the cache not yet told) frees the canvas with the cache (under the
// sanitizer build's leak checker the child's exit fails otherwise).
TEST_F(CompositorTest, WindowImagesStillCachedAtExitAreFreed) {
  // The block runs in a child process, so disposing of the window there leaves the fixture's own
  // window intact for TearDown. Composing first puts an image in the cache, and std::exit, unlike
  // an abrupt end, runs the destructors of static objects.
  EXPECT_EXIT(
      {
        OVComposeWindow(window_);
        DisposeWindow(window_);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(CompositorTest, ViewContentCanvasesShowAndDamageTheirWindow) {
  ControlRef view = Make(kControlKindUserPane, {10, 10, 30, 40}, nullptr);
  GWorldPtr canvas = nullptr;
  // The canvas is 30 wide and 20 high, exactly the size of the view, so its pixels appear unscaled
  // and canvas pixel (0, 0) lands on window pixel (10, 10).
  Rect cb = {0, 0, 20, 30};
  ASSERT_EQ(NewGWorld(&canvas, 32, &cb, nullptr, nullptr, 0), noErr);
  OVHIViewSetContentCanvas(view, canvas);
  // Composing here clears the damage left by making the view and attaching the canvas. The later
  // check that nothing needs composing would fail without it.
  OVComposeWindow(window_);
  // The renderer writes pixels directly and says so, as a buffer swap does.
  uint8_t* pixels = reinterpret_cast<uint8_t*>(GetPixBaseAddr(GetGWorldPixMap(canvas)));
  pixels[0] = 10;
  pixels[1] = 20;
  pixels[2] = 30;
  // Memory written through the pixel pointer passes through no drawing call, so the compositor
  // cannot know of it until OVCanvasChanged is called. A renderer that forgets that call keeps
  // showing the old picture.
  EXPECT_FALSE(OVWindowNeedsCompose(window_)) << "not yet told";
  OVCanvasChanged(canvas);
  EXPECT_TRUE(OVWindowNeedsCompose(window_));
  const OVImage* image = OVComposeWindow(window_);
  const uint8_t* at = image->rgba.data() + (size_t(10) * image->width + 10) * 4;
  EXPECT_EQ(at[0], 10);
  EXPECT_EQ(at[1], 20);
  EXPECT_EQ(at[2], 30);
  // The view lives on until TearDown, while the canvas belongs to this test. It is detached first
  // so that the view is not left holding a disposed canvas.
  OVHIViewSetContentCanvas(view, nullptr);
  DisposeGWorld(canvas);
}

// A dialog's window shows its background, and its default button a ring
// that another push button has not.
TEST_F(CompositorTest, ADialogBackgroundAndTheDefaultButtonsRing) {
  ControlRef ok = Make(kControlKindPushButton, {100, 300, 120, 380}, CFSTR("OK"));
  Make(kControlKindPushButton, {100, 200, 120, 280}, CFSTR("Cancel"));
  ASSERT_EQ(SetThemeWindowBackground(window_, kThemeBrushDialogBackgroundActive, true), noErr);
  ASSERT_EQ(SetWindowDefaultButton(window_, ok), noErr);
  const OVImage* image = OVComposeWindow(window_);
  ASSERT_NE(image, nullptr);
  // Row first, then column, times four bytes for RGBA. The lambda reads through the image pointer,
  // so it is good only while that image stays as composed.
  auto at = [&](int x, int y) { return image->rgba.data() + (size_t(y) * image->width + x) * 4; };
  EXPECT_EQ(at(10, 10)[0], 0xEE) << "the dialog background";
  // Columns 300 and 301 are the first two of the OK button, at half its height, where the ring
  // runs straight. Checking both pins the ring's thickness to at least two pixels.
  for (int edge : {300, 301}) {
    const uint8_t* ring = at(edge, 110);
    EXPECT_EQ(ring[0], 56) << edge;
    EXPECT_EQ(ring[1], 117) << edge;
    EXPECT_EQ(ring[2], 215) << edge;
  }
  // x = 200 is the same spot on the left edge of Cancel, so the two buttons are compared at
  // matching places.
  EXPECT_NE(at(200, 110)[2], 215) << "the other button has no ring";
}

// A one-line text too long for its field (the status bar's measurements)
// ends at a whole word with an ellipsis: "Distance 1.234…", never a unit
// cut to "Angstro".
TEST_F(CompositorTest, OneLineTextTooLongForItsFieldEndsAtAWordWithAnEllipsis) {
  // Measures with the theme's own text call and no wrapping, so the field below is sized from the
  // font in use instead of from fixed pixel counts.
  auto width = [](const char* text) {
    Point size = {0, 0};
    int16_t baseline = 0;
    GetThemeTextDimensions(std::string(text), kThemeSystemFont, kThemeStateActive, false, &size, &baseline);
    return int(size.h);
  };
  const char* full = "Distance 1.234 Angstroms";
  const char* cut = "Distance 1.234\xE2\x80\xA6";
  // The field starts at 20 and is four pixels wider than the shortened text. If that text measured
  // 90, the right edge would be 114 and the field 94 wide: room for the cut version but not for
  // the full one.
  const SInt16 right = SInt16(20 + width(cut) + 4);
  ASSERT_GT(width(full), right - 20) << "the fixture's field must be too narrow for the whole text";
  ControlRef longText = Make(kControlKindStaticText, {20, 20, 40, right}, nullptr);
  ControlRef shortText = Make(kControlKindStaticText, {60, 20, 80, right}, nullptr);
  // One label gets the long text and the other the exact text it should shorten to. Comparing the
  // two drawings tests the cut without a golden and without knowing how the glyphs look.
  for (auto [c, text] : {std::make_pair(longText, full), std::make_pair(shortText, cut)}) {
    CFStringRef t = CFStringCreateWithCString(nullptr, text, kCFStringEncodingUTF8);
    SetControlData(c, kControlEntireControl, kControlStaticTextCFStringTag, sizeof t, &t);
    CFRelease(t);
  }
  const OVImage* image = OVComposeWindow(window_);
  ASSERT_NE(image, nullptr);
  // The labels are 20 rows high and start at rows 20 and 60, so row y of one is matched with row y
  // of the other across the full field width. The first differing row ends the test.
  for (int y = 0; y < 20; ++y) {
    const uint8_t* a = image->rgba.data() + (size_t(20 + y) * image->width + 20) * 4;
    const uint8_t* b = image->rgba.data() + (size_t(60 + y) * image->width + 20) * 4;
    ASSERT_EQ(std::memcmp(a, b, size_t(right - 20) * 4), 0) << "row " << y << " differs from \"" << cut << "\"";
  }
}

TEST_F(CompositorTest, ImageViewsShowTheirPictureScaledToTheirBounds) {
  GWorldPtr picture = nullptr;
  Rect pb = {0, 0, 2, 2};
  ASSERT_EQ(NewGWorld(&picture, 32, &pb, nullptr, nullptr, 0), noErr);
  uint8_t* pixels = reinterpret_cast<uint8_t*>(GetPixBaseAddr(GetGWorldPixMap(picture)));
  // Rows are stepped by the pixmap's own row length, which may be more than the 8 bytes that two
  // pixels take.
  const size_t rowBytes = size_t(GetPixRowBytes(GetGWorldPixMap(picture)));
  const uint8_t red[4] = {200, 0, 0, 255}, blue[4] = {0, 0, 200, 255};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) std::memcpy(pixels + size_t(y) * rowBytes + size_t(x) * 4, y ? blue : red, 4);
  HIViewRef view = nullptr;
  ASSERT_EQ(HIImageViewCreate(picture, &view), noErr);
  // The view is 40 by 20 and the picture 2 by 2, so each picture row is stretched over ten window
  // rows: red from 20 to 29, blue from 30 to 39. The probes at 22 and 37 stay clear of the seam.
  Rect bounds = {20, 20, 40, 60};
  SetControlBounds(view, &bounds);
  // An image view is created without a window and hidden. It has to be embedded under the window's
  // root control and shown before it can appear in the composed image.
  ControlRef root = nullptr;
  GetRootControl(window_, &root);
  EmbedControl(view, root);
  ShowControl(view);
  // The same pointer comes back, so the view has taken over the picture itself and has not made a
  // copy.
  EXPECT_EQ(OVImageViewGetImage(view), picture);
  const OVImage* image = OVComposeWindow(window_);
  auto at = [&](int x, int y) { return image->rgba.data() + (size_t(y) * image->width + x) * 4; };
  EXPECT_EQ(at(25, 22)[0], 200) << "top half red";
  EXPECT_EQ(at(55, 37)[2], 200) << "bottom half blue";
  // A new picture replaces (and frees) the old one; the view frees the last.
  GWorldPtr other = nullptr;
  ASSERT_EQ(NewGWorld(&other, 32, &pb, nullptr, nullptr, 0), noErr);
  // From here `picture` must not be touched again. `other` now belongs to the view in turn, which
  // is why this test never calls DisposeGWorld on either.
  EXPECT_EQ(HIImageViewSetImage(view, other), noErr);
  EXPECT_EQ(OVImageViewGetImage(view), other);
  EXPECT_EQ(HIImageViewSetImage(root, other), paramErr) << "not an image view";
  DisposeControl(view);
}

// Builds a two-menu bar. File has six items, which the tests address by number from 1: Open, a
// separator, Save As with Shift, a disabled Revert, a checked Show Hydrogens and Open Recent with
// its submenu.
class MenuCompositorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Menus left in the bar by an earlier test would shift the titles and change the number of
    // edges the strip reports.
    ClearMenuBar();
    CreateNewMenu(200, 0, &file_);
    SetMenuTitleWithCFString(file_, CFSTR("File"));
    AppendMenuItemTextWithCFString(file_, CFSTR("Open..."), 0, 'open', nullptr);
    // The item is named by its position, not by its command, so inserting one earlier in the list
    // means renumbering the calls that follow and the tests that use them.
    SetItemCmd(file_, 1, 'O');
    AppendMenuItemTextWithCFString(file_, CFSTR("-"), kMenuItemAttrSeparator, 0, nullptr);
    AppendMenuItemTextWithCFString(file_, CFSTR("Save As..."), 0, 'svas', nullptr);
    SetItemCmd(file_, 3, 'S');
    SetMenuItemModifiers(file_, 3, kMenuShiftModifier);
    AppendMenuItemTextWithCFString(file_, CFSTR("Revert"), 0, 'rvrt', nullptr);
    DisableMenuItem(file_, 4);
    AppendMenuItemTextWithCFString(file_, CFSTR("Show Hydrogens"), 0, 'shyd', nullptr);
    CheckMenuItem(file_, 5, true);
    CreateNewMenu(201, 0, &recent_);
    AppendMenuItemTextWithCFString(recent_, CFSTR("benzene.ovm"), 0, 0, nullptr);
    AppendMenuItemTextWithCFString(file_, CFSTR("Open Recent"), 0, 0, nullptr);
    // The recent menu hangs from item 6 and is not inserted into the bar, so the strip has two
    // titles and not three.
    SetMenuItemHierarchicalMenu(file_, 6, recent_);
    // Inserting before menu ID 0 appends at the end of the bar, so File comes first and Model
    // second.
    InsertMenu(file_, 0);
    CreateNewMenu(202, 0, &model_);
    SetMenuTitleWithCFString(model_, CFSTR("Model"));
    InsertMenu(model_, 0);
  }
  void TearDown() override {
    // The bar lets go of the menus first; after that the fixture gives up the references it got
    // from creating them.
    ClearMenuBar();
    ReleaseMenu(file_);
    ReleaseMenu(recent_);
    ReleaseMenu(model_);
  }
  MenuRef file_ = nullptr, recent_ = nullptr, model_ = nullptr;
};

TEST_F(MenuCompositorTest, MenuStripWithAnOpenMenuMatchesItsGolden) {
  std::vector<int> lefts;
  OVImage strip;
  OVComposeMenuStrip(400, 0, &strip, &lefts);
  ASSERT_EQ(strip.height, kOVMenuStripHeight);
  // One left edge for each title plus the strip's right edge, so the extent of title n runs from
  // entry n to entry n + 1.
  ASSERT_EQ(lefts.size(), 3u) << "two titles and the right edge";
  EXPECT_LT(lefts[0], lefts[1]);
  std::vector<int> tops;
  OVImage list;
  OVComposeMenu(file_, 3, &list, &tops);
  // Six row tops and then the bottom of the list, by the same scheme as the titles. Item n,
  // counted from 1, begins at entry n - 1.
  ASSERT_EQ(tops.size(), 7u);
  EXPECT_EQ(tops[6], list.height);
  // The strip with the list hanging below the open title, as on screen.
  OVImage both;
  both.width = 400;
  both.height = kOVMenuStripHeight + list.height;
  // Filling with 255 makes the canvas opaque white, so the area beside the list is the same on
  // each run and can be part of the golden.
  both.rgba.assign(size_t(both.width) * both.height * 4, 255);
  OVBlitImage(strip, &both, 0, 0);
  OVBlitImage(list, &both, lefts[0], kOVMenuStripHeight);
  EXPECT_TRUE(OVMatchesGolden("menu_open.png", both.rgba.data(), both.width, both.height, both.width * 4));
}

TEST_F(MenuCompositorTest, AnOpenSubmenuCascadesBesideItsItemAndMatchesItsGolden) {
  std::vector<int> tops;
  OVImage list;
  OVComposeMenu(file_, 6, &list, &tops);
  int left = 0, top = 0;
  OVSubmenuPlace(list.width, tops, 6, &left, &top);
  // The submenu overlaps its parent by two pixels. It also starts four pixels above the item's
  // row, which makes up for the margin over its own first row.
  EXPECT_EQ(left, list.width - 2) << "beside the parent list";
  EXPECT_EQ(top + 4, tops[5]) << "the submenu's first row level with its item";
  OVImage cascade;
  // The path gives the highlighted item at each level: item 6 of File, then item 1 of the submenu
  // it opens.
  OVComposeMenuCascade(file_, {6, 1}, &cascade);
  OVImage sub;
  OVComposeMenu(recent_, 1, &sub);
  // The submenu is composed alone just to learn its width. With a list 200 wide and a submenu of
  // 120, the cascade would be 198 + 120 = 318 wide.
  EXPECT_EQ(cascade.width, left + sub.width);
  EXPECT_EQ(cascade.height, list.height) << "a short submenu low in the list stays within it";
  EXPECT_TRUE(OVMatchesGolden("menu_submenu.png", cascade.rgba.data(), cascade.width, cascade.height, cascade.width * 4));
  // A disabled item opens nothing; nor does an item without a submenu.
  DisableMenuItem(file_, 6);
  OVImage closed;
  OVComposeMenuCascade(file_, {6, 1}, &closed);
  EXPECT_EQ(closed.width, list.width);
  // Item 3 has no submenu, so the second number of the path has nothing to apply to and the result
  // is the single list.
  OVComposeMenuCascade(file_, {3, 1}, &closed);
  EXPECT_EQ(closed.width, list.width);
}

// A custom menu's content: a 120 x 30 strip of four cells, the highlighted
// cell (the view's hilite) drawn teal, the others left as they are.
OSStatus CellStrip(EventHandlerCallRef next, EventRef e, void*) {
  // Object events come before there is a view to draw. Initialization has to be passed on so that
  // the base menu view can set itself up; construct and destruct need no work, as this class keeps
  // no data of its own.
  if (GetEventClass(e) == kEventClassHIObject)
    return GetEventKind(e) == kEventHIObjectInitialize ? CallNextEventHandler(next, e) : noErr;
  HIViewRef view = nullptr;
  GetEventParameter(e, kEventParamDirectObject, typeControlRef, nullptr, sizeof view, nullptr, &view);
  if (GetEventKind(e) == kEventControlGetOptimalBounds) {
    Rect r = {0, 0, 30, 120};
    SetEventParameter(e, kEventParamControlOptimalBounds, typeQDRectangle, sizeof r, &r);
    return noErr;
  }
  CGrafPtr canvas = nullptr;
  GetEventParameter(e, kEventParamGrafPort, typeGrafPtr, nullptr, sizeof canvas, nullptr, &canvas);
  // The hilite is the number of the highlighted item, counted from 1, with 0 for none. In that
  // case nothing is painted and the white background put there by the caller remains.
  const int cell = GetControlHilite(view);
  if (!canvas || cell < 1) return noErr;
  CGrafPtr saved = nullptr;
  GetPort(&saved);
  SetPort(canvas);
  RGBColor teal = {0, 0x8000, 0x8000};
  RGBForeColor(&teal);
  // Cell 3 spans (3 - 1) * 30 = 60 to 90 across, so the test's probe at x = 75 hits its middle.
  Rect r = {0, short((cell - 1) * 30), 30, short(cell * 30)};
  PaintRect(&r);
  SetPort(saved);
  return noErr;
}

TEST(CustomMenuCompositor, TheContentViewDrawsTheListAtItsOwnSizeWithTheHighlightedItem) {
  const EventTypeSpec events[] = {{kEventClassHIObject, kEventHIObjectConstruct},
                                  {kEventClassHIObject, kEventHIObjectInitialize},
                                  {kEventClassHIObject, kEventHIObjectDestruct},
                                  {kEventClassControl, kEventControlGetOptimalBounds},
                                  {kEventClassControl, kEventControlDraw}};
  // The class has to be registered before a menu can name it, and the identifier must match the
  // one in the menu definition below. The 5 is the length of the event table and has to grow with
  // it.
  ASSERT_EQ(HIObjectRegisterSubclass(CFSTR("com.orvanta.test.cellstrip"), kHIMenuViewClassID, 0, CellStrip, 5, events,
                                     nullptr, nullptr),
            noErr);
  MenuDefSpec def = {kMenuDefClassID, {CFSTR("com.orvanta.test.cellstrip"), nullptr}};
  MenuRef menu = nullptr;
  ASSERT_EQ(CreateCustomMenu(&def, 310, 0, &menu), noErr);
  // Four items for the four 30-pixel cells of the strip, so that item 3 exists to be highlighted.
  for (int k = 0; k < 4; ++k) AppendMenuItemTextWithCFString(menu, CFSTR(""), 0, 0, nullptr);
  auto pixel = [](const OVImage& image, int x, int y) {
    const uint8_t* p = image.rgba.data() + (size_t(y) * image.width + x) * 4;
    // The bytes are widened to int so that a failed comparison prints numbers and not characters.
    return std::make_tuple(int(p[0]), int(p[1]), int(p[2]));
  };
  std::vector<int> tops;
  OVImage list;
  OVComposeMenu(menu, 3, &list, &tops);
  ASSERT_EQ(list.width, 120) << "the size the view asks for, not a text list's";
  ASSERT_EQ(list.height, 30);
  EXPECT_EQ(tops, std::vector<int>{30}) << "no rows, only the height";
  EXPECT_EQ(pixel(list, 75, 15), std::make_tuple(0, 128, 128)) << "item 3 highlighted by the view";
  EXPECT_EQ(pixel(list, 15, 15), std::make_tuple(255, 255, 255)) << "the rest on the list's white";
  OVImage plain;
  // Highlight 0 on the same menu shows that the teal comes from the highlighted item passed to the
  // call and is not a fixed part of the view.
  OVComposeMenu(menu, 0, &plain);
  EXPECT_EQ(pixel(plain, 75, 15), std::make_tuple(255, 255, 255)) << "nothing highlighted";
  DisposeMenu(menu);
}

TEST(MenuPlacement, ListsStayOnTheScreenAndSubmenusFlipPastTheRightEdge) {
  const Rect screen = {0, 0, 600, 800};  // top, left, bottom, right
  // A list's wished-for place and the place it should get. A parentLeft equal to left marks a
  // top-level list, which slides sideways; a different one marks a submenu, which flips to the
  // parent's other side.
  struct Case {
    const char* what;
    int parentLeft, left, top, width, height;
    int wantLeft, wantTop;
  } cases[] = {
      {"fits: unchanged", 100, 298, 50, 150, 200, 298, 50},
      {"submenu past the right edge opens left of its parent", 600, 798, 50, 150, 200, 452, 50},
      {"flipped past the left edge is pulled back in", 100, 790, 50, 300, 200, 0, 50},
      {"top-level list past the right edge slides left", 700, 700, 50, 150, 200, 650, 50},
      {"past the bottom moves up", 100, 298, 500, 150, 200, 298, 400},
      {"taller than the screen keeps its top on it", 100, 298, 100, 150, 900, 298, 0},
  };
  // A worked flip: 798 + 150 passes the right edge at 800, so the list goes to 600 - 150 + 2 =
  // 452, keeping the two-pixel overlap. With a parent at 100 and a width of 300 that gives -198,
  // which is raised to 0.
  for (const Case& c : cases) {
    int left = c.left, top = c.top;
    OVFitMenuOnScreen(screen, c.parentLeft, c.width, c.height, &left, &top);
    EXPECT_EQ(left, c.wantLeft) << c.what;
    EXPECT_EQ(top, c.wantTop) << c.what;
  }
}

TEST_F(MenuCompositorTest, KeyEquivalentsReadAsCtrlCombinations) {
  struct Case {
    MenuItemIndex item;
    const char* text;
  } cases[] = {{1, "Ctrl+O"}, {3, "Ctrl+Shift+S"}, {4, ""}, {2, ""}};
  // An item without a key gives an empty text, and so does the separator, instead of a bare
  // "Ctrl+".
  for (const Case& c : cases) EXPECT_EQ(OVMenuItemKeyText(file_, c.item), c.text) << "item " << c.item;
  SetItemCmd(file_, 4, 'r');
  // The no-command flag removes the Ctrl that a key otherwise implies, and Option reads as Alt.
  // The key was set in lower case but is shown as a capital, and a disabled item still reports it.
  SetMenuItemModifiers(file_, 4, kMenuOptionModifier | kMenuNoCommandModifier);
  EXPECT_EQ(OVMenuItemKeyText(file_, 4), "Alt+R");
}

TEST(AlertCompositor, AnAlertMatchesItsGolden) {
  OVAlertRecord alert;
  alert.type = 2;
  alert.message = "Do you want to save the changes to \"benzene\"?";
  alert.explanation = "Your changes will be lost if you don't save them.";
  // The order is default, cancel, other, and the rectangles come back in that same order. On
  // screen they run the opposite way: Don't Save, Cancel, Save from left to right.
  alert.buttons = {"Save", "Cancel", "Don't Save"};
  alert.answer = 0;
  std::vector<Rect> rects;
  OVImage image;
  OVComposeAlert(alert, &image, &rects);
  ASSERT_EQ(rects.size(), 3u);
  EXPECT_GT(rects[0].left, rects[1].left) << "the default button at the right";
  EXPECT_LT(rects[2].left, rects[1].left) << "the other button at the left";
  EXPECT_TRUE(OVMatchesGolden("alert.png", image.rgba.data(), image.width, image.height, image.width * 4));
}

// Three long button texts widen the alert: no button covers another and
// all stay inside it.
TEST(AlertCompositor, LongButtonsNeverOverlap) {
  OVAlertRecord alert;
  alert.type = 1;
  alert.message = "Should hydrogens be added to the waters of \"1d3z\"?";
  alert.buttons = {"Don't Add Hydrogens", "Add Hydrogens", "Delete Waters"};
  alert.answer = 0;
  std::vector<Rect> rects;
  OVImage image;
  OVComposeAlert(alert, &image, &rects);
  ASSERT_EQ(rects.size(), 3u);
  for (size_t a = 0; a < rects.size(); ++a) {
    EXPECT_GE(rects[a].left, 0);
    EXPECT_LE(rects[a].right, image.width);
    // Each pair is looked at once. Either button may be the one on the left, since the rectangles
    // are not in left-to-right order, and edges that merely touch are allowed.
    for (size_t b = a + 1; b < rects.size(); ++b)
      EXPECT_TRUE(rects[a].right <= rects[b].left || rects[b].right <= rects[a].left) << a << " and " << b;
  }
}

// Every word of an alert's explanation is drawn, however many lines it
// wraps to: taking its last word away changes the picture. (A box sized a
// line short cuts that word away unseen, and both pictures are the same.)
TEST(AlertCompositor, TheLastWordOfAnExplanationIsDrawnAtAnyLength) {
  // Twelve texts of different lengths move the last word to different places on its line, which is
  // where an error in the line count would show.
  for (int members = 1; members <= 3; ++members) {
    for (size_t nameLength : {1u, 7u, 20u, 40u}) {
      // With one member and a name length of 1 this yields "fa3" terminated with "SCF failed";
      // more members add "fb", "fc" and so on.
      std::string members_text;
      for (int k = 0; k < members; ++k)
        members_text += "\"f" + std::string(1, char('a' + k)) + std::string(nameLength, '3') +
                        "\" terminated with \"SCF failed\". ";
      // The leading space belongs to the word, so cutting it off leaves no trailing blank that
      // could affect the wrapping.
      const std::string lastWord = " details.";
      const std::string full = members_text + "Display the output window for" + lastWord;
      SCOPED_TRACE(full);
      auto compose = [](const std::string& explanation) {
        OVAlertRecord alert;
        alert.type = 2;
        alert.message = "2 molecules in list \"set\" terminated with error conditions.";
        alert.explanation = explanation;
        alert.buttons = {"OK"};
        OVImage image;
        OVComposeAlert(alert, &image, nullptr);
        return image;
      };
      const OVImage whole = compose(full), shorter = compose(full.substr(0, full.size() - lastWord.size()));
      // A last word alone on its line changes the height when removed; one that shares a line
      // changes only pixels. Either difference proves that it was drawn.
      EXPECT_TRUE(whole.height != shorter.height || whole.rgba != shorter.rgba) << "the last word is not drawn";
    }
  }
}

TEST(ScreenCompositor, WindowsStackBackToFrontUnderTheMenuStripAndWriteAPNG) {
  OVEventLoopReset();
  // In x and y the back window's content covers 50 to 350 by 100 to 300 and the front one's 200 to
  // 500 by 150 to 350. They overlap from 200 to 350 by 150 to 300, where the stacking can be seen.
  Rect back = {100, 50, 300, 350}, front = {150, 200, 350, 500};
  WindowRef a = nullptr, b = nullptr;
  CreateNewWindow(kDocumentWindowClass, kWindowStandardDocumentAttributes, &back, &a);
  CreateNewWindow(kDocumentWindowClass, kWindowStandardDocumentAttributes, &front, &b);
  ShowWindow(a);
  ShowWindow(b);
  SelectWindow(b);
  // Paint each port its own colour.
  const RGBColor red = {0xFFFF, 0, 0}, blue = {0, 0, 0xFFFF};
  CGrafPtr saved = nullptr;
  GetPort(&saved);
  // Larger than either window on purpose: each port clips the fill to its own area, so one
  // rectangle serves for both.
  Rect all = {0, 0, 1000, 1000};
  SetPort(GetWindowPort(a));
  RGBForeColor(&red);
  PaintRect(&all);
  SetPort(GetWindowPort(b));
  RGBForeColor(&blue);
  PaintRect(&all);
  SetPort(saved);
  OVImage screen;
  OVComposeScreen(640, 480, &screen);
  auto pixel = [&](int x, int y) { return screen.rgba.data() + (size_t(y) * screen.width + x) * 4; };
  EXPECT_EQ(pixel(100, 120)[0], 255) << "the back window where nothing covers it";
  EXPECT_EQ(pixel(250, 200)[2], 255) << "the front window covers the back one";
  EXPECT_EQ(pixel(250, 200)[0], 0);
  // Window bounds describe the content, and the title bar sits above them. Row 140 is ten rows
  // over the front content's top at 150, so the blue fill must not reach it.
  EXPECT_NE(pixel(250, 140)[2], 255) << "the front window's title bar is not content";
  EXPECT_EQ(pixel(5, 400)[0], 96) << "the desktop";
  EXPECT_EQ(pixel(5, 5)[0], 244) << "the menu strip";

  // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
  // pointer to a literal. The unique directory keeps parallel runs apart.
  char dir[] = "/tmp/ov_compositor.XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/screen.png";
  ASSERT_EQ(OVWriteImagePNG(screen, path), 0);
  OVTestImage read;
  ASSERT_TRUE(OVReadPNGFile(path, &read));
  EXPECT_EQ(read.width, 640);
  // PNG is lossless, so the pixels read back must equal the composed ones byte for byte, alpha
  // included.
  EXPECT_EQ(read.rgba, screen.rgba);
  // The file goes first because rmdir removes only an empty directory.
  unlink(path.c_str());
  rmdir(dir);
  DisposeWindow(a);
  DisposeWindow(b);
  OVForgetWindowImages(false);
}

TEST_F(CompositorTest, DataBrowserRowsHeaderAndScrollBarMatchTheirGolden) {
  SizeWindow(window_, 260, 160, false);
  // The browser leaves a ten-pixel margin on all sides of the 260 by 160 window: 240 wide and 140
  // high.
  Rect b = {10, 10, 150, 250};
  ControlRef browser = nullptr;
  ASSERT_EQ(CreateDataBrowserControl(window_, &b, kDataBrowserListView, &browser), noErr);
  DataBrowserCallbacks callbacks;
  // The record is initialized before the two callbacks are filled in; the other way round would
  // wipe them. They are installed ahead of the columns and rows because the browser gets its cell
  // contents through them.
  InitDataBrowserCallbacks(&callbacks);
  callbacks.itemDataCallback = BrowserData;
  callbacks.itemNotificationCallback = BrowserOpened;
  SetDataBrowserCallbacks(browser, &callbacks);
  for (auto [property, type, title, width] :
       {std::tuple<DataBrowserPropertyID, DataBrowserPropertyType, const char*, UInt16>{'sfCk', kDataBrowserCheckboxType, "", 22},
        {'CNam', kDataBrowserTextType, "Compound", 150}}) {
    DataBrowserListViewColumnDesc d = {};
    d.propertyDesc = {property, type, kDataBrowserListViewSortableColumn};
    d.headerBtnDesc.minimumWidth = width;
    // Each title is created for its column and released once the column has been added, so the
    // loop leaves no string behind.
    d.headerBtnDesc.titleString = CFStringCreateWithCString(nullptr, title, kCFStringEncodingUTF8);
    AddDataBrowserListViewColumn(browser, &d, kDataBrowserListViewAppendColumn);
    CFRelease(d.headerBtnDesc.titleString);
  }
  // The disclosure triangle needs a column that already exists, so this follows the loop. It
  // belongs to the name column and not to the check box column on its left.
  SetDataBrowserListViewDisclosureColumn(browser, 'CNam', true);
  const DataBrowserItemID items[] = {1, 2, 3, 4, 5, 6, 7};
  AddDataBrowserItems(browser, kDataBrowserNoItem, 7, items, 0);
  // The rows have to be in place before one of them can be opened. Opening item 1 calls
  // BrowserOpened, which adds items 8 and 9 under it.
  OpenDataBrowserContainer(browser, 1);
  DataBrowserItemID aniline = 3;
  // Assign replaces whatever was selected, so item 3 is the sole selected row. The focus given
  // next is part of the picture too, as the browser is composed as the window's focused control.
  SetDataBrowserSelectedItems(browser, 1, &aniline, kDataBrowserItemsAssign);
  SetKeyboardFocus(window_, browser, kControlFocusNextPart);
  SetDataBrowserSortProperty(browser, 'CNam');
  const OVImage* image = OVComposeWindow(window_);
  ASSERT_NE(image, nullptr);
  EXPECT_TRUE(OVMatchesGolden("data_browser.png", image->rgba.data(), image->width, image->height, image->width * 4));
}

}  // namespace
