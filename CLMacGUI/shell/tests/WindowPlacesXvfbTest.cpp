// Where things stand on a screen (label xvfb: the staged program on its own
// Xvfb, with or without openbox, driven through XTEST one click per action):
// a new document's first atom drawn full size and Center bringing it to the
// middle; palettes above the spreadsheet; documents opened where the
// palettes leave room; the database browser's own close box; and a quit
// while a vibration plays.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/presenter/sdl/tests/support/ScreenSession.h"

namespace {

namespace fs = std::filesystem;
using Geometry = OVScreenSession::Geometry;
using Blob = OVScreenSession::Blob;

const std::string kSamples = std::string(OV_SOURCE_DIR) + "/resources/samples";

// Tools palette buttons (resources/ui/MainPalette.json): 36-pixel cells in
// pairs, laid out as columns of a horizontal palette.
constexpr int kCell = 36;
constexpr int kCalculations = 13;
Geometry PaletteButton(const Geometry& palette, int index) {
    return {palette.x + (index / 2) * kCell + kCell / 2, palette.y + (index % 2) * kCell + kCell / 2, 1, 1};
}
// The model kit's sp3 carbon (resources/ui/ModelKit.json), in its content.
constexpr int kCarbonX = 30, kCarbonY = 153;
// The spectra palette's first mode's box.
constexpr int kFirstModeX = 18, kFirstModeY = 63;
// The spectra palette's IR Plot button (resources/ui/Spectra.json).
constexpr int kIRPlotX = 322, kIRPlotY = 312;
// The open dialog's name field (resources/ui/NavWindow.json).
constexpr int kNameX = 300, kNameY = 390;
// The save question's Don't Save button, in its content.
constexpr int kDontSaveX = 115, kDontSaveY = 99;

bool IsOxygenRed(const uint8_t* p) { return p[0] > 110 && p[1] < 60 && p[2] < 60; }
bool IsCarbonGrey(const uint8_t* p) {
    return p[0] > 25 && p[0] < 130 && std::abs(int(p[0]) - int(p[1])) < 12 && std::abs(int(p[1]) - int(p[2])) < 12;
}

// A plot's axes, texts and curves: its standard colours, light red
// (255, 136, 136) and light green (their blend into the background left
// out). Red stays above 250: the oxygen's highlight, lit per pixel, reaches
// (244, 103, 103).
bool IsPlotColour(const uint8_t* p) {
    const bool red = p[0] >= 250 && p[1] > 100 && p[1] < 170 && std::abs(int(p[1]) - int(p[2])) < 20;
    const bool green = p[1] > 200 && p[0] > 100 && p[0] < 170 && std::abs(int(p[0]) - int(p[2])) < 20;
    return red || green;
}
// A lit atom or bond: oxygen's red or hydrogen's light grey.
bool IsWaterAtom(const uint8_t* p) {
    const bool grey = p[0] > 130 && std::abs(int(p[0]) - int(p[1])) < 8 && std::abs(int(p[1]) - int(p[2])) < 8;
    return IsOxygenRed(p) || grey;
}

// A straight chain of carbons, about 90 angstroms long: opened, it makes
// the view zoom far out.
std::string LongChain(const std::string& dir) {
    const std::string path = dir + "/chain.sdf";
    std::ofstream out(path);
    const int atoms = 60;
    char line[128];
    out << "chain\n  hand\n\n";
    std::snprintf(line, sizeof line, "%3d%3d  0  0  0  0  0  0  0  0999 V2000\n", atoms, atoms - 1);
    out << line;
    for (int i = 0; i < atoms; ++i) {
        std::snprintf(line, sizeof line, "%10.4f%10.4f%10.4f C   0  0  0  0  0  0  0  0  0  0  0  0\n", 1.54 * i,
                      0.0, 0.0);
        out << line;
    }
    for (int i = 1; i < atoms; ++i) {
        std::snprintf(line, sizeof line, "%3d%3d  1  0\n", i, i + 1);
        out << line;
    }
    out << "M  END\n$$$$\n";
    return path;
}

class WindowPlaces : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(s.Start()) << "Xvfb did not start"; }
    // The program with these files (openbox first when `windowManager`),
    // its main window once the program has settled.
    void Run(const std::vector<std::string>& files, bool windowManager = false,
             const std::vector<std::string>& env = {}) {
        if (windowManager) {
            ASSERT_TRUE(s.StartWindowManager()) << "openbox did not start";
        }
        s.StartProgram(files, env);
        main = s.MainWindow();
        ASSERT_TRUE(main.valid()) << s.ProgramLog();
        if (s.FindWindow("video hardware", 2)) {
            s.Key("Return");
            ASSERT_TRUE(s.WaitGone("video hardware"));
        }
        s.WaitIdle(10);
        s.FocusMain();
    }
    Geometry Window(const std::string& title, double seconds = 15) const {
        const unsigned long id = s.FindWindow(title, seconds);
        return id ? s.WindowGeometry(id) : Geometry();
    }
    // A menu item, the main window given the keyboard back afterwards.
    bool Choose(const std::vector<std::string>& path) const {
        if (!s.ChooseMenuItem(path)) return false;
        s.WaitUntil([&] { return !s.MenuListOpen(0.1); }, 3);
        s.FocusMain();
        return true;
    }
    // The saved list of water with its three vibrational modes.
    std::string WaterWithFrequencies() const {
        const std::string package = s.dir + "/water.olst";
        fs::create_directories(package);
        fs::copy_file(std::string(OV_SOURCE_DIR) + "/CLMacGUI/shell/tests/data/water_freq.omol",
                      package + "/water.omol");
        std::ofstream(package + "/listoutput");
        return package;
    }
    // Display > Spectra, its palette once drawn.
    Geometry OpenSpectra() const {
        if (!Choose({"Display", "Spectra"})) return {};
        const Geometry spectra = Window("^Spectra$");
        s.WaitIdle(5);
        return spectra;
    }
    void PalettesStayAboveTheClickedSheet(bool windowManager);
    void APlotStandsBesideTheMolecule(bool windowManager);
    // The main view below the menu strip.
    Geometry View() const { return {main.x, main.y + kOVMenuStripHeight, 800, 540}; }
    std::vector<Blob> Carbons() const { return s.Blobs(View(), IsCarbonGrey); }
    std::vector<Blob> Oxygens() const { return s.Blobs(View(), IsOxygenRed); }

    OVScreenSession s;
    Geometry main;
};

// After a long molecule zoomed the view far out: Ctrl+N, the kit's carbon,
// a click in the view. The atom is drawn at the size an opened small
// molecule gets (it was a few pixels wide); Center then brings it to the
// middle of the view and fits it there (it went to the right edge beside
// the chain, which the builder does not draw, without zooming).
TEST_F(WindowPlaces, ANewDocumentsFirstAtomIsDrawnFullSizeAndCenterBringsItToTheMiddle) {
    Run({LongChain(s.dir)});
    ASSERT_TRUE(s.WaitUntil([&] { return !Carbons().empty(); }, 20)) << "the chain is drawn\n" << s.ProgramLog();
    s.Key("ctrl+n");
    const Geometry kit = Window("^Model Kit$");
    ASSERT_TRUE(kit.valid()) << s.ProgramLog();
    ASSERT_TRUE(s.WaitUntil([&] { return Carbons().empty(); }, 10)) << "the new document is empty";
    s.WaitIdle(5);
    s.Click(kit.x + kCarbonX, kit.y + kCarbonY);
    s.WaitIdle(5);
    s.FocusMain();
    s.Click(View().x + 300, View().y + 270);
    ASSERT_TRUE(s.WaitUntil([&] { return !Carbons().empty(); }, 10)) << "the atom is drawn\n" << s.ProgramLog();
    s.WaitIdle(5);
    s.SaveScreen("new_document_atom");
    const Blob atom = Carbons().front();
    EXPECT_GT(atom.pixels, 600) << "a ball about 30 pixels wide or more";

    s.Key("ctrl+m");
    ASSERT_TRUE(s.WaitUntil([&] { return !Carbons().empty() && Carbons().front().pixels > 2 * atom.pixels; }, 10))
        << "Center zooms in on it: " << atom.pixels << " pixels before, "
        << (Carbons().empty() ? 0 : Carbons().front().pixels) << " after";
    s.WaitIdle(5);
    s.SaveScreen("new_document_centred");
    const Blob centred = Carbons().front();
    EXPECT_NEAR(centred.x, View().x + View().width / 2.0, 40) << "in the middle of the view";
    EXPECT_NEAR(centred.y, View().y + View().height / 2.0, 40);
}

// The spreadsheet clicked: the Tools palette stays above it, so the
// Calculations tool still takes its click (under openbox the sheet, in the
// palettes' layer, covered the palette).
void WindowPlaces::PalettesStayAboveTheClickedSheet(bool windowManager) {
    Run({kSamples + "/caffeine.sdf"}, windowManager);
    const unsigned long toolsId = s.FindWindow("^Tools$");
    ASSERT_NE(toolsId, 0u) << s.ProgramLog();
    const Geometry tools = s.WindowGeometry(toolsId);
    s.Key("ctrl+y");
    const unsigned long sheetId = s.FindOtherWindow("^caffeine");
    ASSERT_NE(sheetId, 0u) << s.ProgramLog();
    const Geometry sheet = s.WindowGeometry(sheetId);
    s.WaitIdle(5);
    s.Click(sheet.x + sheet.width / 2, sheet.y + sheet.height * 3 / 4);
    s.WaitIdle(5);
    s.SaveScreen(windowManager ? "sheet_clicked_openbox" : "sheet_clicked");
    EXPECT_TRUE(s.StackedAbove(toolsId, sheetId)) << "the palette above the sheet";
    EXPECT_TRUE(s.StackedAbove(sheetId, s.MainWindowId())) << "the sheet above the main window";
    const Geometry calculations = PaletteButton(tools, kCalculations);
    s.Click(calculations.x, calculations.y);
    EXPECT_NE(s.FindWindow("^Calculations$", 15), 0u) << "the tool took the click\n" << s.ProgramLog();
}

TEST_F(WindowPlaces, UnderAWindowManagerThePalettesStayAboveTheSpreadsheet) {
    PalettesStayAboveTheClickedSheet(true);
}

TEST_F(WindowPlaces, WithoutAWindowManagerThePalettesStayAboveTheSpreadsheet) {
    PalettesStayAboveTheClickedSheet(false);
}

// Under openbox the Tools palette stands where the screen report says, in
// every run: the report gives the place the X server has, read once the
// window manager has framed the palette and it stands where the program
// put it. (The report's place followed SDL's reading of configure events,
// which depended on when the manager framed the window: the palette stood
// 20 pixels higher in some runs than in others, and replays differed.)
TEST_F(WindowPlaces, UnderAWindowManagerTheToolsPaletteStandsWhereTheReportSaysInEveryRun) {
    std::vector<Geometry> places;
    for (int run = 0; run < 2; ++run) {
        Run({kSamples + "/caffeine.sdf"}, run == 0);
        const unsigned long id = s.FindWindow("^Tools$");
        ASSERT_NE(id, 0u) << s.ProgramLog();
        const Geometry server = s.WindowGeometry(id);
        Geometry reported;
        for (const auto& w : s.ReadReport().record.value("windows", nlohmann::json::array()))
            if (w.value("title", "") == "Tools") reported = {w.value("x", -1), w.value("y", -1), w.value("w", 0),
                                                             w.value("h", 0)};
        EXPECT_EQ(reported.x, server.x) << "run " << run;
        EXPECT_EQ(reported.y, server.y) << "run " << run;
        places.push_back(server);
        s.FocusMain();
        s.Key("ctrl+q");
        ASSERT_EQ(s.WaitForExit(30), 0) << s.ProgramLog();
    }
    EXPECT_EQ(places[0].x, places[1].x);
    EXPECT_EQ(places[0].y, places[1].y);
}

// Without a window manager, with the Surfaces palette over the right of the
// view: a third file opened then is shown with the others in the part of
// the view left of the palette (it took the next place to the right, under
// the palette).
TEST_F(WindowPlaces, WithoutAWindowManagerAnOpenedFileGoesWhereThePalettesLeaveRoom) {
    fs::copy_file(kSamples + "/aspirin.sdf", s.dir + "/aspirin.sdf");
    Run({kSamples + "/caffeine.sdf", kSamples + "/aspirin.sdf"});
    ASSERT_TRUE(Choose({"Display", "Surfaces"})) << s.ProgramLog();
    const Geometry surfaces = Window("^Surfaces$");
    ASSERT_TRUE(surfaces.valid()) << s.ProgramLog();
    ASSERT_LT(surfaces.x, main.x + 800) << "the palette stands over the view";
    s.WaitIdle(5);
    ASSERT_TRUE(s.ChooseMenuItem({"File", "Open\xE2\x80\xA6"})) << s.ProgramLog();
    const Geometry dialog = Window("^Open$");
    ASSERT_TRUE(dialog.valid()) << s.ProgramLog();
    // The folder, then the file's name, typed into the name field.
    for (const std::string& typed : {s.dir, std::string("aspirin.sdf")}) {
        s.WaitIdle(5);
        s.Click(dialog.x + kNameX, dialog.y + kNameY);
        s.Type(typed);
        s.Key("Return");
    }
    ASSERT_TRUE(s.WaitGone("^Open$")) << s.ProgramLog();
    s.WaitIdle(10);
    s.SaveScreen("opened_beside_palettes");
    // Caffeine's two oxygens and each aspirin's four, all drawn left of
    // the palette (whose close box is no oxygen).
    const std::vector<Blob> oxygens = Oxygens();
    EXPECT_GE(oxygens.size(), 8u) << "every oxygen in sight";
    for (const Blob& b : oxygens) EXPECT_LT(b.x, surfaces.x - 5) << "an oxygen at " << b.x << ", " << b.y;
}

// Without a window manager the database browser has a title bar of the
// program's own whose close box closes it, and the browser stays above the
// main window: a click in the main view (as when picking the query's free
// valences) raised the main window over the browser's close box.
TEST_F(WindowPlaces, WithoutAWindowManagerTheDatabaseBrowserClosesByItsOwnCloseBox) {
    Run({kSamples + "/caffeine.sdf"});
    ASSERT_TRUE(s.ChooseMenuItem({"Search", "Search Database"})) << s.ProgramLog();
    const unsigned long id = s.FindWindow("^Database Browser$");
    ASSERT_NE(id, 0u) << s.ProgramLog();
    const Geometry browser = s.WindowGeometry(id);
    ASSERT_TRUE(browser.valid()) << s.ProgramLog();
    s.WaitIdle(5);
    ASSERT_LT(browser.x + 12, main.x + main.width) << "the close box lies over the main window";
    s.Click(View().x + 40, View().y + 40);  // the main view, clear of the molecule and the browser
    s.WaitIdle(5);
    s.SaveScreen("browser_title_bar");
    EXPECT_TRUE(s.StackedAbove(id, s.MainWindowId())) << "the browser above the main window";
    s.Click(browser.x + 12, browser.y - 11);
    EXPECT_TRUE(s.WaitGone("^Database Browser$")) << s.ProgramLog();
}

// Quit while a vibrational mode plays, its changes not saved: the program
// ends cleanly (it crashed on the frame list's freed document; freed
// memory is filled so that a read of it shows).
TEST_F(WindowPlaces, QuittingWhileAModePlaysEndsCleanly) {
    Run({WaterWithFrequencies()}, false, {"MALLOC_PERTURB_=165"});
    const Geometry spectra = OpenSpectra();
    ASSERT_TRUE(spectra.valid()) << s.ProgramLog();
    s.Click(spectra.x + kFirstModeX, spectra.y + kFirstModeY);
    s.WaitIdle(5);
    s.SaveScreen("mode_playing");
    s.FocusMain();
    s.Key("ctrl+q");
    const Geometry question = Window("save the changes");
    ASSERT_TRUE(question.valid()) << s.ProgramLog();
    s.WaitIdle(5);
    s.Click(question.x + kDontSaveX, question.y + kDontSaveY);
    EXPECT_EQ(s.WaitForExit(60), 0) << s.ProgramLog();
}

// Display > Spectra, IR Plot: the plot is drawn beside water, not over it
// (it was drawn over the molecule in the middle of the view), both whole.
void WindowPlaces::APlotStandsBesideTheMolecule(bool windowManager) {
    Run({WaterWithFrequencies()}, windowManager);
    const Geometry spectra = OpenSpectra();
    ASSERT_TRUE(spectra.valid()) << s.ProgramLog();
    s.SaveScreen("before_ir_plot");
    s.Click(spectra.x + kIRPlotX, spectra.y + kIRPlotY);
    s.WaitIdle(5);
    s.SaveScreen(windowManager ? "ir_plot_openbox" : "ir_plot");
    OVTestImage screen;
    ASSERT_TRUE(s.Screenshot(&screen));
    const Geometry plot = s.Bounds(screen, View(), IsPlotColour), water = s.Bounds(screen, View(), IsWaterAtom);
    ASSERT_TRUE(plot.valid()) << "no plot was drawn\n" << s.ProgramLog();
    ASSERT_TRUE(water.valid()) << "water is not in the view";
    const bool apart = plot.x >= water.x + water.width || water.x >= plot.x + plot.width ||
                       plot.y >= water.y + water.height || water.y >= plot.y + plot.height;
    EXPECT_TRUE(apart) << "plot " << plot.x << ", " << plot.y << " " << plot.width << " x " << plot.height
                       << "; water " << water.x << ", " << water.y << " " << water.width << " x " << water.height;
    EXPECT_GT(plot.width, 200) << "the plot keeps its size";
    EXPECT_GT(water.width, 40) << "water keeps its size";
}

TEST_F(WindowPlaces, WithoutAWindowManagerANewPlotStandsBesideTheMolecule) { APlotStandsBesideTheMolecule(false); }
TEST_F(WindowPlaces, UnderAWindowManagerANewPlotStandsBesideTheMolecule) { APlotStandsBesideTheMolecule(true); }

// The items that act on a list's molecule, read from the program's own
// record of the menus it shows, over the database browser.
std::map<std::string, bool> MoleculeItemsOverTheBrowser(const OVScreenSession& s) {
    std::map<std::string, bool> items;
    if (!s.ChooseMenuItem({"Search", "Search Database"}) || !s.FindWindow("^Database Browser$")) return items;
    s.WaitIdle(5);
    for (const char* title : {"Setup", "Display", "Options"}) {
        if (!s.OpenMenuTitle(title)) return {};
        for (const auto& [text, on] : s.OpenMenuItems()) items[text] = on;
        s.Key("Escape");
        s.WaitUntil([&] { return !s.MenuListOpen(0.1); }, 3);
    }
    return items;
}

const char* const kMoleculeItems[] = {"Calculations\xE2\x80\xA6", "Calculation Settings\xE2\x80\xA6", "Output",
                                      "Properties", "Surfaces", "Spreadsheet", "Labels\xE2\x80\xA6"};

// With only the empty main window and the database browser in front, the
// items with no molecule to act on are off; with a molecule shown they are
// on. (They were on wherever a view was current, whatever it held:
// Setup > Calculations… over the browser showed nothing.)
class ItemsOverTheBrowser : public WindowPlaces {
  protected:
    void ExpectItems(const std::vector<std::string>& files, bool on, const std::string& shot) {
        Run(files);
        const std::map<std::string, bool> items = MoleculeItemsOverTheBrowser(s);
        s.SaveScreen(shot);
        for (const char* item : kMoleculeItems) {
            ASSERT_TRUE(items.count(item)) << item << "\n" << s.ProgramLog();
            EXPECT_EQ(items.at(item), on) << item;
        }
    }
};

TEST_F(ItemsOverTheBrowser, AreOffOverTheEmptyMainWindow) { ExpectItems({}, false, "items_over_browser_empty"); }

TEST_F(ItemsOverTheBrowser, AreOnWithAMoleculeShown) {
    ExpectItems({kSamples + "/caffeine.sdf"}, true, "items_over_browser_molecule");
}

}  // namespace
