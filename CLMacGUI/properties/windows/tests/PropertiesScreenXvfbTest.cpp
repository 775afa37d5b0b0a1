// The properties palette on a screen (label xvfb): the staged program opens
// ethane; a person clicks the C-C bond in the middle of the view, opens
// Display > Properties, chooses Double in the bond-type popup (the view
// draws the bond double), undoes it with Edit > Undo (the view draws it as
// before), then clicks an atom: the palette shows the atom pane, and a new
// x typed into its field moves the atom in the view. Nothing hands the
// keyboard back between steps: the program keeps it across its menus.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "CLMacGUI/MacGLX/OpenGL/tests/ViewScene.h"
#include "CLMacGUI/documents/OmolFile.h"
#include "CLMacGUI/shell/WindowHelpers.h"
#include "platform/presenter/sdl/tests/support/ScreenSession.h"

namespace {

const std::string kEthane = std::string(OV_TEST_DATA_DIR) + "/ethane.mol3d";

// Ethane as a document of the session's folder.
std::string SaveEthane(const std::string& folder) {
    const std::string path = folder + "/ethane.omol";
    ViewScene scene;
    if (scene.open(64, 64) != 0 || !scene.load(kEthane, 3)) return "";
    free(scene.molecule->name);
    scene.molecule->name = strdup("ethane");
    const int status = SaveOmolToPath(scene.molecule, nullptr, path.c_str());
    scene.close();
    return status == 0 ? path : "";
}

// The middle of an item of a popup list opened with its top left at the
// mouse (items as the nib gives them).
int ItemMiddle(const char* items, MenuItemIndex item) {
    MenuRef menu = nullptr;
    CreateNewMenu(9900, 0, &menu);
    MakeMenuFromString(menu, items);
    OVImage list;
    std::vector<int> tops;
    OVComposeMenu(menu, 0, &list, &tops);
    DisposeMenu(menu);
    return item < tops.size() ? (tops[item - 1] + tops[item]) / 2 : 0;
}

OVTestImage Shot(const OVScreenSession& s) {
    OVTestImage image;
    s.Screenshot(&image);
    return image;
}

// Pixels of a region that differ between two shots.
int Differing(const OVTestImage& a, const OVTestImage& b, const OVScreenSession::Geometry& r) {
    const std::vector<uint8_t> x = OVCropTestImage(a, r.x, r.y, r.width, r.height);
    const std::vector<uint8_t> y = OVCropTestImage(b, r.x, r.y, r.width, r.height);
    int n = 0;
    for (size_t k = 0; k + 3 < x.size() && k + 3 < y.size(); k += 4)
        n += std::abs(int(x[k]) - int(y[k])) + std::abs(int(x[k + 1]) - int(y[k + 1])) +
                 std::abs(int(x[k + 2]) - int(y[k + 2])) > 40;
    return n;
}

TEST(PropertiesOnScreen, BondOrderWithUndoThenAnAtom) {
    OVScreenSession s;
    ASSERT_TRUE(s.Start());
    const std::string document = SaveEthane(s.dir);
    ASSERT_FALSE(document.empty());
    s.StartProgram({document});
    const OVScreenSession::Geometry main = s.MainWindow();
    ASSERT_TRUE(main.valid());
    // The view is 800 x 540 under the menu strip; ethane's C-C bond lies
    // along x through its middle.
    const int cx = main.x + 400, cy = main.y + kOVMenuStripHeight + 270;
    const OVScreenSession::Geometry bondRegion = {cx - 60, cy - 40, 120, 80};
    ASSERT_TRUE(OVScreenSession::WaitUntil([&] { return s.CountColour(Shot(s), bondRegion, 0x000000, 250) > 0; }, 20));
    s.Click(cx, cy);
    ASSERT_TRUE(s.ChooseMenuItem({"Display", "Properties"}));
    const unsigned long palette = s.FindWindow("^Bond Properties$");
    ASSERT_NE(palette, 0ul) << s.ProgramLog();
    // The pictures compared below are taken once the program has drawn
    // everything (the view under the closed menu list included).
    ASSERT_TRUE(s.WaitIdle());
    s.SaveScreen("bond_pane");
    const OVTestImage single = Shot(s);

    // The bond-type popup (content 86..106 x 122..262) and its fourth item.
    const OVScreenSession::Geometry p = s.WindowGeometry(palette);
    const char* kTypes = "Ligand Bond~Single~Aromatic~Double~Triple~Quadruple~";
    const int px = p.x + 190, py = p.y + 96;
    s.Click(px, py);
    ASSERT_TRUE(s.MenuListOpen());
    s.Tool("xdotool mousemove " + OVScreenSession::At(px + 30, py + ItemMiddle(kTypes, 4)) +
           " sleep 0.15 mousemove_relative 1 0 sleep 0.1 click 1");
    ASSERT_TRUE(OVScreenSession::WaitUntil([&] { return Differing(single, Shot(s), bondRegion) > 30; }, 10))
        << "the view draws the bond double";
    ASSERT_TRUE(s.WaitIdle());
    s.SaveScreen("double");

    const OVTestImage doubled = Shot(s);
    ASSERT_TRUE(s.ChooseMenuItem({"Edit", "Undo"}));
    ASSERT_TRUE(OVScreenSession::WaitUntil([&] { return Differing(doubled, Shot(s), bondRegion) > 30; }, 10));
    // The undo rebuilt the molecule and dropped the pick: picked again, the
    // bond looks as it did before the change.
    s.Click(cx, cy);
    ASSERT_TRUE(OVScreenSession::WaitUntil([&] { return Differing(single, Shot(s), bondRegion) < 10; }, 10))
        << "Undo draws the single bond again";
    s.SaveScreen("undone");

    // The view shows the bond upright: picking the upper carbon shows the
    // atom pane with its position.
    s.Click(cx, cy - 29);
    const unsigned long atomPane = s.FindWindow("^Atom Properties$", 10);
    ASSERT_NE(atomPane, 0ul);
    s.SaveScreen("atom");

    // A click in the x field (content 158..178 x 122..222), the old text
    // deleted, a new x typed and Return: the atom moves in the view.
    const OVTestImage before = Shot(s);
    const OVScreenSession::Geometry a = s.WindowGeometry(atomPane);
    s.Click(a.x + 200, a.y + 168);
    s.Tool("xdotool sleep 0.2 key --delay 30 End BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace "
           "BackSpace BackSpace BackSpace BackSpace type --delay 30 3.5");
    s.Tool("xdotool key Return");
    const OVScreenSession::Geometry viewRegion = {main.x + 100, main.y + kOVMenuStripHeight + 60, 600, 420};
    EXPECT_TRUE(OVScreenSession::WaitUntil([&] { return Differing(before, Shot(s), viewRegion) > 30; }, 10))
        << "the typed x moves the atom" << s.ProgramLog();
    s.SaveScreen("moved");
}

}  // namespace
