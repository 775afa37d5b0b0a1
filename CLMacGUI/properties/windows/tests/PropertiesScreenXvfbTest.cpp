// The properties palette on a screen (label xvfb): the staged program opens
// ethane; a person clicks the C-C bond in the middle of the view, opens
// Display > Properties, chooses Double in the bond-type popup (the view
// draws the bond double), undoes it with Edit > Undo (the view draws it as
// before), then clicks an atom: the palette shows the atom pane, and a new
// x typed into its field moves the atom in the view; Edit > Undo moves it
// back and the field shows the old x. Nothing hands the
// keyboard back between steps: the program keeps it across its menus.
// Then the molecule pane's energy caption dragged onto the spreadsheet
// makes the energy column, whose value is copied out of the sheet. Water
// with a job's dipole: ticking the molecule pane's dipole box draws the
// arrow in the view.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>

#include "CLMacGUI/MacGLX/OpenGL/tests/ViewScene.h"
#include "CLMacGUI/documents/CmdList.h"
#include "CLMacGUI/documents/OmolFile.h"
#include "CLMacGUI/documents/SectionFile.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/OVString.h"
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

// Water (HF/6-31G* geometry) as a document whose property archive holds
// the dipole a job left, in the job's own block form.
bool SaveWaterAfterAJob(const std::string& path) {
    ViewScene scene;
    if (scene.open(64, 64) != 0) return false;
    _Molecule* m = scene.molecule;
    const double atoms[3][4] = {{8, 0, 0, 0.06414071}, {1, 0, 0.75432585, -0.50897980}, {1, 0, -0.75432585, -0.50897980}};
    for (const auto& a : atoms) insertAtom(m, nullptr, int(a[0]), a[0] == 1 ? 1 : 4, 0, a[1], a[2], a[3]);
    free(m->name);
    m->name = strdup("water");
    const char* archive =
        " Orvanta Properties Archive 117\n    \nDIPOLE\n        0.00000000         0.00000000        -2.19000000\n"
        "ENDPROPARC\n";
    OVString* keywords = nullptr;
    OVString* text = nullptr;
    const bool ok = ComposeKeywordsLine(m, &keywords) == 0 && SetOVString(&text, archive) == 0 &&
                    MakeProparcInitKeywordsBuffer(&text, GetOVStringBuffer(keywords)) == 0 &&
                    SetOVString(&m->cachedSections[kSectionPropArchive], GetOVStringBuffer(text)) == 0 &&
                    SaveOmolToPath(m, nullptr, path.c_str()) == 0;
    DisposeOVString(&keywords);
    DisposeOVString(&text);
    scene.close();
    return ok;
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

// The text the desktop clipboard holds (UTF8_STRING), asked for as any
// program asks; empty when nobody answers within 5 seconds.
std::string ClipboardText(const std::string& display) {
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return "";
    const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    const Atom clipboard = XInternAtom(d, "CLIPBOARD", False), utf8 = XInternAtom(d, "UTF8_STRING", False),
               property = XInternAtom(d, "OV_CLIPBOARD_TEXT", False);
    XConvertSelection(d, clipboard, utf8, property, w, CurrentTime);
    XFlush(d);
    std::string text;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    bool answered = false;
    while (!answered && std::chrono::steady_clock::now() < end) {
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type != SelectionNotify) continue;
            answered = true;
            if (e.xselection.property == None) break;
            Atom type = None;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(d, w, property, 0, 1 << 16, False, AnyPropertyType, &type, &format, &count, &after,
                                   &data) == Success && data) {
                text.assign(reinterpret_cast<char*>(data), count);
                XFree(data);
            }
        }
        if (!answered) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    XDestroyWindow(d, w);
    XCloseDisplay(d);
    return text;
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
    ASSERT_TRUE(s.WaitUntil([&] { return s.CountColour(Shot(s), bondRegion, 0x000000, 250) > 0; }, 20));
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
    ASSERT_TRUE(s.WaitUntil([&] { return Differing(single, Shot(s), bondRegion) > 30; }, 10))
        << "the view draws the bond double";
    ASSERT_TRUE(s.WaitIdle());
    s.SaveScreen("double");

    const OVTestImage doubled = Shot(s);
    ASSERT_TRUE(s.ChooseMenuItem({"Edit", "Undo"}));
    ASSERT_TRUE(s.WaitUntil([&] { return Differing(doubled, Shot(s), bondRegion) > 30; }, 10));
    // The undo rebuilt the molecule and dropped the pick: picked again, the
    // bond looks as it did before the change.
    s.Click(cx, cy);
    ASSERT_TRUE(s.WaitUntil([&] { return Differing(single, Shot(s), bondRegion) < 10; }, 10))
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
    ASSERT_TRUE(s.WaitUntil([&] { return Differing(before, Shot(s), viewRegion) > 30; }, 10))
        << "the typed x moves the atom" << s.ProgramLog();
    ASSERT_TRUE(s.WaitIdle());
    s.SaveScreen("moved");

    // Edit > Undo: the atom goes back in the view, the palette stays on the
    // atom and its x field shows the old value again.
    const OVTestImage moved = Shot(s);
    const OVScreenSession::Geometry xField = {a.x + 122, a.y + 158, 100, 20};
    ASSERT_TRUE(s.ChooseMenuItem({"Edit", "Undo"}));
    EXPECT_TRUE(s.WaitUntil([&] { return Differing(before, Shot(s), viewRegion) < 10; }, 10))
        << "the atom is back where it was";
    EXPECT_TRUE(s.WaitUntil([&] { return Differing(moved, Shot(s), xField) > 10; }, 10))
        << "the x field changed back";
    EXPECT_EQ(s.FindWindow("^Atom Properties$", 2), atomPane) << "the pane still shows the atom";
    ASSERT_TRUE(s.WaitIdle());
    s.SaveScreen("undone_move");
}

// The molecule pane's "Energy:" caption pressed and dragged onto the open
// spreadsheet adds the column "E (kcal/mol)": water's RHF/6-31G* energy of
// -76.0105049882 hartree shows as -47697.35 in it.
TEST(PropertiesOnScreen, TheEnergyCaptionDraggedOntoTheSheetMakesItsColumn) {
    OVScreenSession s;
    ASSERT_TRUE(s.Start());
    const std::string document = s.dir + "/water.omol";
    std::filesystem::copy_file(std::string(OV_SOURCE_DIR) + "/CLMacGUI/surfaces/windows/tests/data/water.omol",
                               document);
    s.StartProgram({document});
    const OVScreenSession::Geometry main = s.MainWindow();
    ASSERT_TRUE(main.valid()) << s.ProgramLog();
    ASSERT_TRUE(s.ChooseMenuItem({"Display", "Spreadsheet"}));
    const unsigned long sheetId = s.FindOtherWindow("water");
    ASSERT_NE(sheetId, 0ul) << s.ProgramLog();
    ASSERT_TRUE(s.ChooseMenuItem({"Display", "Properties"}));
    const unsigned long palette = s.FindWindow("^Molecule Properties$");
    ASSERT_NE(palette, 0ul) << s.ProgramLog();
    ASSERT_TRUE(s.WaitIdle());
    const OVScreenSession::Geometry sheet = s.WindowGeometry(sheetId), p = s.WindowGeometry(palette);
    s.SaveScreen("energy_drag_before");

    // The caption (content 232..248 x 14..80) dragged to the sheet's first
    // empty column (the legend column and the title row come first).
    const int fromX = p.x + 40, fromY = p.y + 240;
    const int toX = sheet.x + 160, toY = sheet.y + 30 + 22 + 11;
    ASSERT_TRUE(toX < p.x || toY < p.y || toY > p.y + p.height) << "the palette covers the sheet";
    s.Drag(fromX, fromY, toX, toY, 12);
    ASSERT_TRUE(s.WaitIdle());
    s.SaveScreen("energy_dropped");

    // The new column's cell in the molecule's row, chosen and copied.
    s.Click(toX, toY);
    ASSERT_TRUE(s.WaitIdle());
    ASSERT_TRUE(s.ChooseMenuItem({"Edit", "Copy"}));
    std::string copied;
    EXPECT_TRUE(s.WaitUntil([&] { return (copied = ClipboardText(s.display)).find("-47697.35") != std::string::npos; }, 10))
        << "copied: " << copied << "\n" << s.ProgramLog();
}

// Water opened after a job that computed its dipole: the view draws no
// arrow until the molecule pane's dipole box is ticked; then the yellow
// arrow (200, 200, 0) appears at the molecule, and goes with a second click.
TEST(PropertiesOnScreen, TickingTheDipoleBoxDrawsTheArrow) {
    OVScreenSession s;
    ASSERT_TRUE(s.Start());
    const std::string document = s.dir + "/water.omol";
    ASSERT_TRUE(SaveWaterAfterAJob(document));
    s.StartProgram({document});
    const OVScreenSession::Geometry main = s.MainWindow();
    ASSERT_TRUE(main.valid()) << s.ProgramLog();
    ASSERT_TRUE(s.ChooseMenuItem({"Display", "Properties"}));
    const unsigned long palette = s.FindWindow("^Molecule Properties$");
    ASSERT_NE(palette, 0ul) << s.ProgramLog();
    ASSERT_TRUE(s.WaitIdle());
    // The part of the view left of the palette, which opens at its right.
    const OVScreenSession::Geometry view = {main.x, main.y + kOVMenuStripHeight, 600, 540};
    constexpr uint32_t kArrowYellow = 0xC8C800;
    EXPECT_EQ(s.CountColour(Shot(s), view, kArrowYellow, 30), 0) << "no arrow before the box is ticked";
    s.SaveScreen("dipole_before");

    // The box: content 101..119 x 310..455.
    const OVScreenSession::Geometry p = s.WindowGeometry(palette);
    s.Click(p.x + 318, p.y + 110);
    EXPECT_TRUE(s.WaitUntil([&] { return s.CountColour(Shot(s), view, kArrowYellow, 30) > 40; }, 10))
        << "the arrow is drawn\n" << s.ProgramLog();
    s.SaveScreen("dipole_shown");
    s.Click(p.x + 318, p.y + 110);
    EXPECT_TRUE(s.WaitUntil([&] { return s.CountColour(Shot(s), view, kArrowYellow, 30) == 0; }, 10))
        << "a second click takes the arrow away";
}

}  // namespace
