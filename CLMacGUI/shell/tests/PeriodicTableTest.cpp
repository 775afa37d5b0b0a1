// The periodic-table layout, the parameter-file level sets and the popup
// menu's hit test.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "CLMacGUI/shell/DocWindows.h"
#include "CLMacGUI/shell/PeriodicTable.h"
#include "platform/carbon/controls/Controls.h"
#include "platform/carbon/hiview/HIView.h"
#include "platform/carbon/menus/Menus.h"
#include "CLMacGUI/shell/WindowHelpers.h"
#include "platform/cf/CFBundle.h"

namespace {

// Cells lie on a grid of 20 pixels that starts at (10, 10): helium's left of 350 is column (350 -
// 10) / 20 = 17 counted from 0, and iron's corner (150, 70) is column 7, row 3. The lanthanide and
// actinide rows start at 160 and 180, off that grid by a gap of 10 pixels, so a cell's place
// cannot be worked out from one formula.
TEST(PeriodicTable, CellsColoursAndAvailability) {
    struct Row {
        int z;
        const char* symbol;
        int left, top;  // the cell's corner (left - 2, top - 2)
        float red, green, blue;
        int available;
    } rows[] = {
        {1, "H", 10, 10, 0.666f, 0.666f, 0.666f, 1},  {2, "He", 350, 10, 1.0f, 0.6f, 0.0f, 1},
        {6, "C", 270, 30, 0.666f, 0.666f, 0.666f, 1}, {26, "Fe", 150, 70, 0.0f, 0.733f, 0.0f, 1},
        {57, "La", 50, 110, 0.0f, 0.733f, 0.0f, 1},   {58, "Ce", 70, 160, 0.8f, 0.0f, 1.0f, 1},
        {71, "Lu", 330, 160, 0.8f, 0.0f, 1.0f, 1},    {72, "Hf", 70, 110, 0.0f, 0.733f, 0.0f, 1},
        {87, "Fr", 10, 130, 1.0f, 1.0f, 0.2f, 0},     {89, "Ac", 50, 130, 0.0f, 0.733f, 0.0f, 0},
        {90, "Th", 70, 180, 0.0f, 0.4f, 1.0f, 1},     {103, "Lr", 330, 180, 0.0f, 0.4f, 1.0f, 1},
    };
    for (const Row& r : rows) {
        const ElementCell& c = elementLUT[r.z];
        EXPECT_STREQ(c.symbol, r.symbol);
        EXPECT_EQ(c.left - 2, r.left) << r.symbol;
        EXPECT_EQ(c.top - 2, r.top) << r.symbol;
        EXPECT_FLOAT_EQ(c.red, r.red) << r.symbol;
        EXPECT_FLOAT_EQ(c.green, r.green) << r.symbol;
        EXPECT_FLOAT_EQ(c.blue2, r.blue) << r.symbol;
        EXPECT_EQ(c.available, r.available) << r.symbol;
    }
    // Entry 0 is a placeholder, which lets an atomic number index the table directly. It counts as
    // available although it stands for no element.
    EXPECT_STREQ(elementLUT[0].symbol, "?");
    EXPECT_EQ(elementLUT[0].available, 1);
}

// A cell takes in its left and top edges but not its right and bottom ones: x = 10 would hit
// hydrogen while 9 misses, and helium ends before 350 + 20 = 370. The main grid ends at 130 + 20 =
// 150 and the lower one starts at 160, so y = 155 falls between them. The answer is the atomic
// number, or 0 for a miss and for an element that is not available.
TEST(PeriodicTable, MenuHitTestPoints) {
    struct Row {
        int x, y, part;
    } rows[] = {
        {15, 15, 1},    // hydrogen
        {365, 15, 2},   // helium
        {75, 165, 58},  // cerium
        {15, 135, 0},   // francium's cell: not available
        {15, 155, 0},   // between the grids
        {35, 15, 0},    // an empty cell of period 1
        {9, 15, 0},     {370, 15, 0},  // outside
        {369, 199, 0},  // past lawrencium on the actinide row
        {335, 195, 103},
    };
    for (const Row& r : rows) EXPECT_EQ(PerTableMenuHitTest(r.x, r.y), r.part) << r.x << "," << r.y;
    // The rectangle starts at the cell's corner (70, 160) and spans the full 20 pixels, hence the
    // bottom of 180.
    Rect cerium = PerTableCellRect(58);
    EXPECT_EQ(cerium.left, 70);
    EXPECT_EQ(cerium.bottom, 180);
}

// A bundle whose SharedSupport/params holds the given text as params.TEST.
struct ParamBundle {
    std::string root;
    // mkdtemp writes the unique name over the X characters, so the pattern must be a writable
    // array and not a literal. The bundle path is switched last, once the parameter file is
    // complete on disk.
    explicit ParamBundle(const char* text) {
        char dir[] = "/tmp/ov-params-XXXXXX";
        root = mkdtemp(dir);
        std::string params = root + "/SharedSupport/params";
        std::filesystem::create_directories(params);
        FILE* f = fopen((params + "/params.TEST").c_str(), "w");
        fputs(text, f);
        fclose(f);
        OVSetMainBundlePath(root.c_str());
    }
    // The bundle path is process-wide, so it goes back to the staged bundle before the directory
    // is deleted; otherwise later tests would look up resources in a folder that is gone. The
    // error_code overload reports a failure without throwing, which a destructor must not do.
    ~ParamBundle() {
        OVSetMainBundlePath(OV_BUNDLE_DIR);
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
};

// Just 1, 6, 8 and 102 may be set. Extra words and extra spaces are accepted, while a longer
// keyword, a missing number, 0 and a number with letters attached are skipped. 102 is the highest
// number taken: 103 is refused here although the table has a cell for lawrencium.
TEST(PeriodicTable, FillSETableReadsAtnumLines) {
    ParamBundle bundle(
        "# comment line\n"
        "atnum 6\n"
        "atnum 103\n"
        "atnumber 7\n"
        "atnum\n"
        "atnum 8 extra words\n"
        "  atnum   1\n"
        "atnum 0\n"
        "atnum 9x\n"
        "atnum 102\n");
    // The array has to start zeroed, because fillSETable sets flags for the lines it finds and
    // does not clear the others.
    int32_t flags[kElementLUTRows] = {};
    EXPECT_EQ(fillSETable("TEST", flags), 0);
    for (int z = 0; z < kElementLUTRows; ++z)
        EXPECT_EQ(flags[z], (z == 1 || z == 6 || z == 8 || z == 102) ? 1 : 0) << z;
    EXPECT_EQ(fillSETable("MISSING", flags), 0) << "a missing file changes nothing";
    EXPECT_EQ(flags[6], 1);
    EXPECT_EQ(fillSETable("../params/params.TEST", flags), 0) << "a name, not a path";
}

// Each level is an array of flags indexed by atomic number, and a level without one stays null, as
// level 0 does. The neighbouring pairs 54/55 and 36/37 pin where levels 5 and 6 stop.
TEST(PeriodicTable, LevelsFromTheStagedParameterFiles) {
    OVSetMainBundlePath(OV_BUNDLE_DIR);
    LevelTable table = {};
    LoadLevelElements(&table);
    // This must be an ASSERT, since the next lines read through the pointer.
    ASSERT_NE(table.levels[3], nullptr);
    EXPECT_EQ(table.levels[3][6], 1) << "carbon has PM3 parameters";
    EXPECT_EQ(table.levels[3][83], 1) << "bismuth, in both files";
    EXPECT_EQ(table.levels[3][86], 0) << "radon has none";
    EXPECT_EQ(table.levels[0], nullptr);
    EXPECT_EQ(table.levels[5][54], 1);
    EXPECT_EQ(table.levels[5][55], 0);
    EXPECT_EQ(table.levels[6][36], 1);
    EXPECT_EQ(table.levels[6][37], 0);
    // Freeing also nulls the pointers, so a table that has been freed reads as one without levels.
    FreeLevelElements(&table);
    EXPECT_EQ(table.levels[3], nullptr);
}

TEST(PeriodicTable, CellsDrawAtFullOrHalfAlpha) {
    // A Rect is written top, left, bottom, right: this one is 210 high and 380 wide.
    Rect bounds = {0, 0, 210, 380};
    GWorldPtr canvas = nullptr;
    ASSERT_EQ(NewGWorld(&canvas, 32, &bounds, nullptr, nullptr, 0), noErr);
    PixMapHandle pm = GetGWorldPixMap(canvas);
    // White everywhere gives the half-transparent cells a known background and makes untouched
    // pixels recognisable. The 210 rows must match the height of the bounds.
    memset(GetPixBaseAddr(pm), 0xFF, size_t(GetPixRowBytes(pm)) * 210);
    // With no level given, the table's own availability decides the alpha, so francium is drawn at
    // half. The last argument is the highlighted element, here helium.
    PerTableDrawCells(canvas, nullptr, bounds, 2);
    // Rows are stepped by the pixmap's row bytes, which may exceed width x 4. Within a pixel, byte
    // 2 is blue: francium's red and green are both 1.0 and would read 255 in the check below.
    auto px = [&](int x, int y) {
        return reinterpret_cast<uint8_t*>(GetPixBaseAddr(pm)) + size_t(y) * size_t(GetPixRowBytes(pm)) + size_t(x) * 4;
    };
    // The point is 3 right and 18 down from hydrogen's corner at (10, 10), inside the frame. 0.666
    // x 255 = 169.8, which rounds to 170.
    EXPECT_EQ(px(13, 28)[1], 170) << "hydrogen grey at full alpha";
    EXPECT_EQ(px(13, 148)[2], 0x99) << "francium at half alpha over white: 0.2 x 255 x 0.5 + 127.5";
    EXPECT_EQ(px(10, 10)[0], 0) << "black frame";
    EXPECT_EQ(px(351, 11)[0], 255) << "highlighted helium: white frame inset by one";
    EXPECT_EQ(px(35, 15)[0], 255) << "empty cells stay untouched";
    DisposeGWorld(canvas);
}

TEST(PeriodicTable, ThePopupMenuAnswersThroughItsContentClass) {
    MenuRef menu = nullptr, again = nullptr;
    ASSERT_EQ(PerTableMenuCreate(181, &menu), noErr);
    ASSERT_EQ(PerTableMenuCreate(181, &again), noErr);
    EXPECT_EQ(menu, again) << "made once";
    // There is one item for each element, so an item number and an atomic number are the same
    // thing.
    EXPECT_EQ(CountMenuItems(menu), 103);
    Rect optimal;
    ASSERT_EQ(OVMenuContentOptimalBounds(menu, &optimal), noErr);
    // The size leaves the same margin of 10 on the far sides: the last column ends at 370 and the
    // actinide row at 200.
    EXPECT_EQ(optimal.right, 380);
    EXPECT_EQ(optimal.bottom, 210);
    EXPECT_EQ(OVMenuContentHitTest(menu, Point{165, 75}), 58) << "(75, 165): cerium; Point is {v, h}";
    EXPECT_EQ(OVMenuContentHitTest(menu, Point{15, 15}), 1);
    EXPECT_EQ(OVMenuContentHitTest(menu, Point{135, 15}), 0) << "francium";
    Rect cell;
    ASSERT_EQ(OVMenuContentPartBounds(menu, 6, &cell), noErr);
    EXPECT_EQ(cell.left, 270);
    // Part 0 is the hit test's answer for a miss, so it has no bounds to give.
    EXPECT_EQ(OVMenuContentPartBounds(menu, 0, &cell), eventNotHandledErr);
    Rect bounds = {0, 0, 210, 380};
    GWorldPtr canvas = nullptr;
    ASSERT_EQ(NewGWorld(&canvas, 32, &bounds, nullptr, nullptr, 0), noErr);
    ASSERT_EQ(OVMenuContentDraw(menu, canvas, 2), noErr);
    PixMapHandle pm = GetGWorldPixMap(canvas);
    const uint8_t* helium = reinterpret_cast<uint8_t*>(GetPixBaseAddr(pm)) + size_t(11) * size_t(GetPixRowBytes(pm)) + 351 * 4;
    EXPECT_EQ(helium[0], 255) << "the highlighted element's white frame";
    DisposeGWorld(canvas);
}

// The view keeps the caller's pointer and not a copy of the flags, as the comparison with the
// array's address shows. The array must therefore stay alive as long as the view may draw.
TEST(PeriodicTable, TheViewKeepsItsLevelThroughItsDataTag) {
    HIViewRef view = nullptr;
    ASSERT_EQ(PerTableViewCreate(&view), noErr);
    int32_t flags[kElementLUTRows] = {};
    flags[6] = 1;
    ASSERT_EQ(PerTableViewSetLevel(view, flags), noErr);
    const int32_t* level = nullptr;
    Size actual = 0;
    ASSERT_EQ(GetControlData(view, 0, kPerTableLevelTag, sizeof level, &level, &actual), noErr);
    EXPECT_EQ(level, flags);
    EXPECT_EQ(GetControlDataSize(view, 0, kPerTableLevelTag, &actual), noErr);
    EXPECT_EQ(actual, Size(sizeof level));
    // An int32_t has 4 bytes and a pointer has 8 on a 64-bit build, so both the read and the write
    // are refused for their size. The refused write leaves the level alone: carbon still draws at
    // full alpha below.
    int32_t small = 0;
    EXPECT_EQ(GetControlData(view, 0, kPerTableLevelTag, sizeof small, &small, &actual), errDataSizeMismatch);
    EXPECT_EQ(actual, Size(sizeof level)) << "the size is still told";
    EXPECT_EQ(SetControlData(view, 0, kPerTableLevelTag, sizeof small, &small), errDataSizeMismatch);
    // The level decides the alpha: carbon full, nitrogen half.
    Rect bounds = {0, 0, 210, 380};
    GWorldPtr canvas = nullptr;
    ASSERT_EQ(NewGWorld(&canvas, 32, &bounds, nullptr, nullptr, 0), noErr);
    PixMapHandle pm = GetGWorldPixMap(canvas);
    memset(GetPixBaseAddr(pm), 0xFF, size_t(GetPixRowBytes(pm)) * 210);
    ASSERT_EQ(OVHIViewDraw(view, canvas), noErr);
    auto px = [&](int x, int y) {
        return reinterpret_cast<uint8_t*>(GetPixBaseAddr(pm)) + size_t(y) * size_t(GetPixRowBytes(pm)) + size_t(x) * 4;
    };
    EXPECT_EQ(px(273, 48)[1], 170) << "carbon supported";
    EXPECT_EQ(px(293, 48)[1], 212) << "nitrogen at half alpha over white: 0.666 x 255 x 0.5 + 127.5";
    DisposeGWorld(canvas);
    DisposeControl(view);
}

TEST(PeriodicTable, ThePaletteShowsTheChosenLevel) {
    OVSetMainBundlePath(OV_BUNDLE_DIR);
    PerTableShowPalette();
    // The result is the window itself and not a flag; it is null when no palette shows.
    WindowRef window = IsPerTablePaletteVisible();
    ASSERT_NE(window, nullptr);
    const int32_t* pm3 = PerTablePaletteLevel();
    ASSERT_NE(pm3, nullptr) << "the interface file starts on item 3, the PM3 level";
    EXPECT_EQ(pm3[6], 1);
    EXPECT_EQ(pm3[86], 0);
    ControlRef menu = GetControlByRefID(window, 1000);
    // Setting the value does not tell the palette about it. The command built below stands for the
    // one the control sends after a user's choice.
    SetControl32BitValue(menu, 5);
    HICommand command = {kHICommandFromControl, OVFourCC('P', 'T', 'l', 'v'), {}};
    EventRef e = nullptr;
    CreateEvent(nullptr, kEventClassCommand, kEventCommandProcess, 0, 0, &e);
    SetEventParameter(e, kEventParamDirectObject, typeHICommand, sizeof command, &command);
    // The handler changes the level and still answers that it did not handle the event, so the
    // status says nothing about whether the change took place.
    EXPECT_EQ(SendEventToEventTarget(e, GetWindowEventTarget(window)), eventNotHandledErr) << "passed on";
    ReleaseEvent(e);
    EXPECT_EQ(PerTablePaletteLevel()[54], 1);
    EXPECT_EQ(PerTablePaletteLevel()[55], 0);
    PerTableSelectLevelForMolecule();  // no current molecule: no item
    EXPECT_EQ(GetControl32BitValue(menu), 0);
    // The palette is shared by the whole process and would stay open for the next test.
    DisposeDocumentWindow(window);
    EXPECT_EQ(IsPerTablePaletteVisible(), nullptr);
}

// A palette window disposed without its closed callback (as
// DisposeDocumentWindow does) left the palette's record naming it: the
// Periodic Table item then selected the dead window and showed nothing.
TEST(PeriodicTable, APaletteDisposedWithoutItsCloseComesBackFromTheMenu) {
    OVSetMainBundlePath(OV_BUNDLE_DIR);
    PerTableShowPalette();
    WindowRef first = IsPerTablePaletteVisible();
    ASSERT_NE(first, nullptr);
    DisposeDocumentWindow(first);
    EXPECT_EQ(IsPerTablePaletteVisible(), nullptr);
    PerTableShowPalette();
    WindowRef again = IsPerTablePaletteVisible();
    ASSERT_NE(again, nullptr) << "a new palette shows";
    // The two window references are not compared, since a new window may be given the address of
    // the disposed one; being live is what counts.
    EXPECT_TRUE(OVIsLiveWindow(again));
    DisposeDocumentWindow(again);
}

}  // namespace
