// The colour well: its data, regions, drops through the drag model, the
// space bar; and the palette's slider mapping.
#include <gtest/gtest.h>

#include "CLMacGUI/shell/ColorWell.h"
#include "platform/carbon/controls/Controls.h"
#include "platform/carbon/events/OVEventHarness.h"

namespace {

// Checks the conversion between colour components and percentages, then drives a colour well with
// hand-made control, drag and text events. The fixture makes one well with the command 'Swch' and
// listens for commands at the application target. A drop or key that takes effect is therefore
// seen twice, in the status the event returns and in gCommandSeen.
TEST(ColorPalette, SliderMapping) {
    struct Row {
        int component, percent;
    } rows[] = {{0, 0}, {128, 50}, {255, 100}, {1, 0}, {2, 1}, {254, 100}};
    // The percentage is rounded to the nearest whole: 1 of 255 is 0.39 and gives 0, 2 is 0.78 and
    // gives 1, 254 is 99.6 and gives 100.
    for (const Row& r : rows) EXPECT_EQ(ColorComponentToPercent(r.component), r.percent) << r.component;
    // Half of 255 is 127.5, which rounds up to 128; 128 in turn reads as 50, so the pair is
    // stable.
    EXPECT_EQ(PercentToColorComponent(50), 128);
    EXPECT_EQ(PercentToColorComponent(100), 255);
    EXPECT_EQ(PercentToColorComponent(0), 0);
}

// The last command recorded, or 0 when none has come since SetUp.
UInt32 gCommandSeen = 0;
OSStatus RecordCommand(EventHandlerCallRef, EventRef e, void*) {
    HICommand c;
    GetEventParameter(e, kEventParamDirectObject, typeHICommand, nullptr, sizeof c, nullptr, &c);
    gCommandSeen = c.commandID;
    return noErr;
}

struct WellTest : ::testing::Test {
    HIViewRef well = nullptr;
    EventHandlerRef handler = nullptr;
    void SetUp() override {
        OVEventLoopReset();
        ASSERT_EQ(ColorCubeCreate(&well), noErr);
        Rect b = {0, 0, 60, 60};
        SetControlBounds(well, &b);
        SetControlCommandID(well, OVFourCC('S', 'w', 'c', 'h'));
        EventTypeSpec spec = {kEventClassCommand, kEventCommandProcess};
        InstallEventHandler(GetApplicationEventTarget(), RecordCommand, 1, &spec, nullptr, &handler);
        gCommandSeen = 0;
    }
    void TearDown() override {
        RemoveEventHandler(handler);
        DisposeControl(well);
    }
    // Sends one drag event straight to the well and returns the well's answer. The caller keeps
    // the drag and disposes of it.
    OSStatus SendDrag(EventKind kind, DragRef drag) {
        EventRef e = nullptr;
        CreateEvent(nullptr, kEventClassControl, kind, 0, 0, &e);
        SetEventParameter(e, kEventParamDragRef, typeDragRef, sizeof drag, &drag);
        OSStatus st = SendEventToEventTarget(e, GetControlEventTarget(well));
        ReleaseEvent(e);
        return st;
    }
};

TEST_F(WellTest, DataSizesAndRegions) {
    // The result starts at 1 in each component, so the zero read for green must have been written
    // by the call.
    RGBColor red = {0xFFFF, 0, 0}, got = {1, 1, 1};
    ASSERT_EQ(ColorCubeSetColor(well, red), noErr);
    ASSERT_EQ(ColorCubeGetColor(well, &got), noErr);
    EXPECT_EQ(got.red, 0xFFFF);
    EXPECT_EQ(got.green, 0);
    Size actual = 0;
    uint8_t wrong[8];
    // The size must match exactly: a buffer that is too large is refused just as the 4 bytes below
    // are.
    EXPECT_EQ(GetControlData(well, 0, kColorCubeColorTag, 8, wrong, &actual), errDataSizeMismatch);
    EXPECT_EQ(actual, 6) << "the size is told";
    EXPECT_EQ(SetControlData(well, 0, kColorCubeColorTag, 4, wrong), errDataSizeMismatch);
    ASSERT_EQ(GetControlData(well, 0, kColorCubeKindTag, 8, wrong, &actual), noErr);
    EXPECT_EQ(actual, 8);
}

TEST_F(WellTest, DropsTakeASixByteColour) {
    // One item with 'TEXT' and a 6-byte 'colr': accepted.
    DragRef good = nullptr, bad = nullptr;
    NewDrag(&good);
    NewDrag(&bad);
    const uint16_t green[3] = {0, 0xFFFF, 0};
    AddDragItemFlavor(good, 1, OVFourCC('T', 'E', 'X', 'T'), "green", 5, 0);
    AddDragItemFlavor(good, 1, kColorCubeColorTag, green, 6, 0);
    const uint8_t eight[8] = {};
    // The tag is the right one and only the size is wrong, so a refusal can only be about the
    // size.
    AddDragItemFlavor(bad, 1, kColorCubeColorTag, eight, 8, 0);

    EXPECT_EQ(SendDrag(kEventControlDragEnter, bad), dragNotAcceptedErr);
    EXPECT_FALSE(ColorCubeAccepts(well)) << "an 8-byte 'colr' is no colour";
    // A receive is refused in its own right, and no command goes out for it.
    EXPECT_EQ(SendDrag(kEventControlDragReceive, bad), dragNotAcceptedErr);
    EXPECT_EQ(gCommandSeen, 0u);

    EXPECT_EQ(SendDrag(kEventControlDragEnter, good), noErr);
    EXPECT_TRUE(ColorCubeAccepts(well));
    EXPECT_EQ(SendDrag(kEventControlDragLeave, good), noErr);
    EXPECT_FALSE(ColorCubeAccepts(well));
    // The drag has left and the well no longer shows acceptance, yet the receive succeeds: it
    // judges the drag itself, not the state an enter left.
    EXPECT_EQ(SendDrag(kEventControlDragReceive, good), noErr);
    RGBColor got;
    ColorCubeGetColor(well, &got);
    EXPECT_EQ(got.green, 0xFFFF);
    EXPECT_EQ(gCommandSeen, OVFourCC('S', 'w', 'c', 'h')) << "the well's own command reaches the application";
    DisposeDrag(good);
    DisposeDrag(bad);
}

TEST_F(WellTest, TheSpaceBarActsAsAClick) {
    auto typed = [&](UniChar c) {
        EventRef e = nullptr;
        CreateEvent(nullptr, kEventClassTextInput, kEventTextInputUnicodeForKeyEvent, 0, 0, &e);
        SetEventParameter(e, kEventParamTextInputSendText, typeUnicodeText, sizeof c, &c);
        OSStatus st = SendEventToEventTarget(e, GetControlEventTarget(well));
        ReleaseEvent(e);
        return st;
    };
    // The other key goes first, while no command has been recorded, so the zero below shows that
    // it sent none. It is also reported as not handled.
    EXPECT_EQ(typed('x'), eventNotHandledErr);
    EXPECT_EQ(gCommandSeen, 0u);
    EXPECT_EQ(typed(' '), noErr);
    EXPECT_EQ(gCommandSeen, OVFourCC('S', 'w', 'c', 'h'));
}

}  // namespace
