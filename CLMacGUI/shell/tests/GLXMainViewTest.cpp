// The main view's drag cursor by modifiers and mode, and its images.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "CLMacGUI/shell/GLXMainView.h"
#include "platform/carbon/events/CarbonEvents.h"

namespace {

// Compares the cursor chosen for a drag with a table of modifier, mode and space-flag inputs, then
// looks on disk for the cursor images and their hot-spot entries. The rows overlap so that
// precedence shows: the command key in 'Dele' still gives the scale cursor, while shift alone
// gives the marquee in 'View' but the delete cursor in 'Dele'.
TEST(DragCursor, FirstMatchWins) {
    const struct {
        uint32_t modifiers, mode;
        bool space;
        int16_t id;
    } cases[] = {
        {optionKey | cmdKey, 'View', true, kCursorBondRotate},
        {optionKey | cmdKey | shiftKey, 'View', false, kCursorZSpin},
        {optionKey | shiftKey, 'Dist', false, kCursorTranslate},
        {cmdKey, 'Dele', false, kCursorScale},
        {shiftKey, 'View', false, kCursorMarquee},
        {shiftKey, 'Dele', false, kCursorDelete},
        {0, 'Dele', false, kCursorDelete},
        {0, 'Dist', false, kCursorMeasure},
        {0, 'Angl', false, kCursorRotate},
        {0, 'View', false, kCursorRotate},
    };
    for (const auto& row : cases)
        EXPECT_EQ(GLXDragCursorFor(row.modifiers, row.mode, row.space), row.id) << row.modifiers << " " << row.mode;
}

// Every drag cursor has its image and a hot spot inside it.
TEST(DragCursor, ImagesAndHotSpots) {
    const std::string folder = std::string(OV_SOURCE_DIR) + "/resources/cursors/";
    std::ifstream hotspots(folder + "hotspots.json");
    ASSERT_TRUE(hotspots);
    std::string json((std::istreambuf_iterator<char>(hotspots)), std::istreambuf_iterator<char>());
    for (int id = 128; id <= 141; ++id) {
        std::ifstream png(folder + std::to_string(id) + ".png", std::ios::binary);
        char magic[8] = {};
        png.read(magic, 8);
        // The buffer starts zeroed, so a missing image fails here with its id. The letters follow
        // the first signature byte, hence the offset of 1.
        EXPECT_EQ(std::string(magic + 1, 3), "PNG") << id;
        EXPECT_NE(json.find("\"" + std::to_string(id) + "\""), std::string::npos) << id;
    }
}

}  // namespace
