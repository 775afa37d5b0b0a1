// The File menu on a screen (label xvfb: each test starts its own Xvfb and
// drives the staged program as a person does, through XTEST): the open
// dialog opens an SD file of three molecules as a list, Save As writes it
// under a new name in another folder, Ctrl+Q quits, and the saved list
// opens again with its three molecules; Escape leaves the document as it
// was. A collection with a missing member and an absolute path line opens
// the rest and names both in one alert.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/presenter/sdl/tests/support/ScreenSession.h"
#include "platform/presenter/sdl/tests/support/ShownWindows.h"

namespace {

namespace fs = std::filesystem;

// Three small molecules in one SD file.
const char kThreeMolecules[] =
    "water\n  hand\n\n  3  2  0  0  0  0  0  0  0  0999 V2000\n"
    "    0.0000    0.0000    0.1173 O   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    0.0000    0.7572   -0.4692 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    0.0000   -0.7572   -0.4692 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "  1  2  1  0\n  1  3  1  0\nM  END\n$$$$\n"
    "ammonia\n  hand\n\n  4  3  0  0  0  0  0  0  0  0999 V2000\n"
    "    0.0000    0.0000    0.1100 N   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    0.0000    0.9377   -0.2567 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    0.8121   -0.4689   -0.2567 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "   -0.8121   -0.4689   -0.2567 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "  1  2  1  0\n  1  3  1  0\n  1  4  1  0\nM  END\n$$$$\n"
    "methane\n  hand\n\n  5  4  0  0  0  0  0  0  0  0999 V2000\n"
    "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    0.6291    0.6291    0.6291 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "   -0.6291   -0.6291    0.6291 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "   -0.6291    0.6291   -0.6291 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    0.6291   -0.6291   -0.6291 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "  1  2  1  0\n  1  3  1  0\n  1  4  1  0\n  1  5  1  0\nM  END\n$$$$\n";

// Where things are in the dialog (its content coordinates; see
// Resources/ui/NavWindow.json): the list's first row under its header,
// the name field, the action and New Folder buttons.
constexpr int kRowTop = 66 + 18, kRowHeight = 18;
constexpr int kNameX = 300, kNameY = 390;
constexpr int kActionX = 564, kActionY = 420;
constexpr int kNewFolderX = 68, kNewFolderY = 420;

class FileDialogsOnScreen : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(s.Start()) << "Xvfb did not start"; }

  // File → Open… in a folder: the folder typed into the name field and
  // Return go there. A new user's dialog lists every file. The dialog.
  OVScreenSession::Geometry OpenDialogIn(const std::string& folder) {
    if (!s.ChooseMenuItem({"File", "Open\xE2\x80\xA6"})) return {};
    const OVScreenSession::Geometry d = Dialog("^Open$");
    if (!d.valid()) return d;
    ClickIn(d, kNameX, kNameY);
    s.Type(folder);
    s.Key("Return");
    return d;
  }
  // Dark (text) pixels in row k of the dialog's list.
  int TextPixelsInRow(const OVScreenSession::Geometry& d, int k) {
    OVTestImage screen;
    if (!s.Screenshot(&screen)) return 0;
    const int width = 400, height = kRowHeight - 4;
    const std::vector<uint8_t> row = OVCropTestImage(screen, d.x + 14, d.y + RowY(k) - height / 2, width, height);
    int dark = 0;
    for (size_t p = 0; p + 3 < row.size(); p += 4) dark += row[p] < 100 && row[p + 1] < 100 && row[p + 2] < 100;
    return dark;
  }
  // The dialog window once it is up (title a regular expression).
  OVScreenSession::Geometry Dialog(const std::string& title) {
    const unsigned long id = s.FindWindow(title, 15);
    return id ? s.WindowGeometry(id) : OVScreenSession::Geometry();
  }
  void ClickIn(const OVScreenSession::Geometry& g, int x, int y, bool twice = false) {
    if (twice)
      s.DoubleClick(g.x + x, g.y + y);
    else
      s.Click(g.x + x, g.y + y);
  }
  // Row k of the list (0 is the ".." row).
  int RowY(int k) const { return kRowTop + k * kRowHeight + kRowHeight / 2; }
  // The main window's title, once it matches.
  bool TitleBecomes(const std::string& title, double seconds = 15) {
    return s.WaitUntil(
        [&] { return !s.Tool("xdotool search --onlyvisible --name '^" + title + "$'").empty(); }, seconds);
  }
  // File → Save As…: the name typed replaces the default one chosen in the
  // name field; a double-click on row `folderRow` (-1: none) goes into
  // that folder; the Save button saves.
  void SaveAs(const std::string& name, int folderRow) {
    ASSERT_TRUE(s.ChooseMenuItem({"File", "Save As\xE2\x80\xA6"}));
    const OVScreenSession::Geometry d = Dialog("^Save As$");
    ASSERT_TRUE(d.valid()) << s.ProgramLog();
    // A click sent while typed keys are still being drawn can be lost: the
    // dialog takes each step before the next, as a person sees it.
    s.WaitIdle(5);
    s.MoveTo(d.x + kNameX, d.y + kNameY);
    s.Type(name);
    s.WaitIdle(5);
    if (folderRow >= 0) ClickIn(d, 60, RowY(folderRow), true);
    s.WaitIdle(5);
    s.SaveScreen("save_dialog");
    ClickIn(d, kActionX, kActionY);
    ASSERT_TRUE(s.WaitGone("^Save As$")) << s.ProgramLog();
  }
  std::vector<std::string> Members(const std::string& package) {
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& e : fs::directory_iterator(package, ignored))
      if (e.path().extension() == ".omol") names.push_back(e.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  OVScreenSession s;
};

TEST_F(FileDialogsOnScreen, OpenAnSDFileSaveItAsAListQuitAndOpenItAgain) {
  // Capitals in the folder typed: shifted letters must arrive as typed.
  const std::string molecules = s.dir + "/Molecules";
  fs::create_directories(molecules + "/saved");
  std::ofstream(molecules + "/three.sdf") << kThreeMolecules;
  s.StartProgram({});
  const OVScreenSession::Geometry main = s.MainWindow();
  ASSERT_TRUE(main.valid()) << s.ProgramLog();

  OVScreenSession::Geometry d = OpenDialogIn(molecules);
  ASSERT_TRUE(d.valid()) << s.ProgramLog();
  // Folders first: "..", "saved", then the SD file; a double-click opens it.
  s.SaveScreen("open_dialog");
  ClickIn(d, 60, RowY(2), true);
  ASSERT_TRUE(s.WaitGone("^Open$")) << s.ProgramLog();
  s.SaveScreen("opened");
  // The list opens on its first member, which names the main window.
  EXPECT_TRUE(TitleBecomes("water")) << s.ProgramLog();

  // File → Save As…: the default name is chosen in the name field; the
  // new name replaces it, a double-click goes into "saved", Save writes
  // the list as a package of its three molecules.
  const std::string package = molecules + "/saved/three kept.olst";
  SaveAs("three kept", 1);
  ASSERT_TRUE(s.WaitUntil([&] { return Members(package).size() == 3; }, 10)) << s.ProgramLog();
  EXPECT_EQ(Members(package), (std::vector<std::string>{"ammonia", "methane", "water"}));

  // File → Export → PDB…: the save dialog starts in the list's folder
  // with the molecule's name; Return writes it. Again: the name is taken,
  // the replace question comes, Return replaces.
  const std::string pdb = molecules + "/saved/water.pdb";
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(s.ChooseMenuItem({"File", "Export", "PDB\xE2\x80\xA6"}));
    const OVScreenSession::Geometry e = Dialog("^Export as PDB$");
    if (!e.valid()) s.SaveScreen("export_missing");
    ASSERT_TRUE(e.valid()) << s.ProgramLog();
    s.MoveTo(e.x + kNameX, e.y + kNameY);
    s.Key("Return");
    if (round == 1) {
      const unsigned long question = s.FindWindow("already exists", 10);
      ASSERT_NE(question, 0u) << s.ProgramLog();
      s.Key("Return");
    }
    ASSERT_TRUE(s.WaitGone("^Export as PDB$")) << s.ProgramLog();
    ASSERT_TRUE(s.WaitUntil([&] { return fs::exists(pdb); }, 10));
    std::error_code ignored;
    if (round == 0) fs::last_write_time(pdb, fs::file_time_type::clock::now() - std::chrono::hours(1), ignored);
  }
  EXPECT_NE(OVScreenSession::ReadFile(pdb).find("HETATM"), std::string::npos);
  EXPECT_GT(fs::last_write_time(pdb), fs::file_time_type::clock::now() - std::chrono::minutes(5)) << "replaced";

  // Ctrl+Q quits in order.
  s.MoveTo(main.x + 400, main.y + 300);
  s.Key("ctrl+q");
  ASSERT_EQ(s.WaitForExit(15), 0) << s.ProgramLog();

  // The saved list opens again with its three molecules: saved once more
  // (the dialog starts in the folder of the list), all three are written.
  s.StartProgram({package});
  ASSERT_TRUE(s.MainWindow().valid()) << s.ProgramLog();
  const std::string again = molecules + "/saved/again.olst";
  SaveAs("again", -1);
  EXPECT_TRUE(s.WaitUntil([&] { return Members(again).size() == 3; }, 10)) << s.ProgramLog();
  EXPECT_EQ(Members(again), (std::vector<std::string>{"ammonia", "methane", "water"}));
  s.MoveTo(main.x + 400, main.y + 300);
  s.Key("ctrl+q");
  EXPECT_EQ(s.WaitForExit(15), 0) << s.ProgramLog();
  EXPECT_EQ(Members(package).size(), 3u);
}

// The status bar's popup of a list's members, in the main window (menu
// strip included): choosing the third member shows it in the view and
// names the window after it.
constexpr int kListPopupX = 298, kListPopupY = 607;
TEST_F(FileDialogsOnScreen, AMemberChosenInTheStatusBarPopupIsShownAndNamesTheWindow) {
  const std::string sdf = s.dir + "/three.sdf";
  std::ofstream(sdf) << kThreeMolecules;
  s.StartProgram({sdf});
  const OVScreenSession::Geometry main = s.MainWindow();
  ASSERT_TRUE(main.valid()) << s.ProgramLog();
  const OVScreenSession::Geometry view = {main.x, main.y + kOVMenuStripHeight, 800, 540};
  auto oxygenRed = [](const uint8_t* p) { return p[0] > 110 && p[1] < 60 && p[2] < 60; };
  ASSERT_TRUE(s.WaitUntil([&] { return !s.Blobs(view, oxygenRed).empty(); }, 15))
      << "the list opens on its first member, water";
  ASSERT_TRUE(s.WaitIdle());
  auto viewPixels = [&] {
    OVTestImage screen;
    return s.Screenshot(&screen) ? OVCropTestImage(screen, view.x, view.y, view.width, view.height)
                                 : std::vector<uint8_t>();
  };
  const std::vector<uint8_t> water = viewPixels();
  ASSERT_FALSE(water.empty());
  ASSERT_TRUE(s.ChoosePopupItem(main.x + kListPopupX, main.y + kListPopupY, {"water", "ammonia", "methane"},
                                "methane"));
  EXPECT_TRUE(TitleBecomes("methane")) << s.ProgramLog();
  EXPECT_EQ(s.MainWindowId(), s.FindWindow("^methane$")) << "the main window keeps its role under a new title";
  EXPECT_TRUE(s.WaitUntil([&] { return viewPixels() != water && s.Blobs(view, oxygenRed).empty(); }, 5))
      << "the view shows methane";
  s.SaveScreen("methane");
}

// A SMILES file of 300 molecules opened from File > Open...: the progress
// window shows while it reads, and the list has every molecule (saved as a
// package of 300 members).
TEST_F(FileDialogsOnScreen, ALongFileShowsTheProgressWindowAndOpensWhole) {
  const std::string folder = s.dir + "/smiles";
  fs::create_directories(folder);
  {
    std::ofstream out(folder + "/many.smiles");
    const char* const kinds[] = {"CCCCCCC(=O)O", "c1ccccc1CCN", "OCC(O)CO", "CC(C)Cc1ccc(cc1)C(C)C(=O)O"};
    for (int i = 0; i < 300; ++i) out << kinds[i % 4] << " m" << i << "\n";
  }
  s.StartProgram({});
  ASSERT_TRUE(s.MainWindow().valid()) << s.ProgramLog();
  ASSERT_TRUE(s.ChooseMenuItem({"File", "Open\xE2\x80\xA6"}));
  const OVScreenSession::Geometry d = Dialog("^Open$");
  ASSERT_TRUE(d.valid()) << s.ProgramLog();
  ClickIn(d, kNameX, kNameY);
  s.Type(folder);
  s.Key("Return");
  ClickIn(d, 60, RowY(1), true);  // "..", then the file
  ASSERT_TRUE(s.WaitGone("^Open$")) << s.ProgramLog();
  // "Don't Optimize", the alert's other button, at its left.
  const unsigned long question = s.FindWindow("auto-optimize", 15);
  ASSERT_NE(question, 0u) << s.ProgramLog();
  const OVScreenSession::Geometry q = s.WindowGeometry(question);
  // The bar may stay for less than one look at the screen takes on a busy
  // machine: every window mapped from the click on is recorded.
  const OVShownWindows shown(s.display);
  s.Click(q.x + 68 + 30, q.y + q.height - 20 - 12);
  const bool progress = shown.Seen("^Reading SMILES File", 20);
  s.SaveScreen("progress");
  ASSERT_TRUE(progress) << s.ProgramLog();
  ASSERT_TRUE(s.WaitGone("^Reading SMILES File", 30)) << s.ProgramLog();
  const std::string package = folder + "/all.olst";
  SaveAs("all", -1);
  EXPECT_TRUE(s.WaitUntil([&] { return Members(package).size() == 300; }, 15))
      << Members(package).size() << s.ProgramLog();
  s.Key("ctrl+q");
  EXPECT_EQ(s.WaitForExit(15), 0) << s.ProgramLog();
}

// A new user's Open dialog lists the SD and PDB files of a folder; a name
// typed while a folder's row is chosen is what Return opens.
TEST_F(FileDialogsOnScreen, FirstOpenListsStructureFilesAndReturnOpensTheNameTyped) {
  const std::string molecules = s.dir + "/Molecules";
  fs::create_directories(molecules + "/saved");
  std::ofstream(molecules + "/three.sdf") << kThreeMolecules;
  std::ofstream(molecules + "/water.pdb") << "HETATM    1  O   HOH A   1       0.000   0.000   0.117  1.00  0.00           O\n"
                                             "HETATM    2  H1  HOH A   1       0.000   0.757  -0.469  1.00  0.00           H\n"
                                             "HETATM    3  H2  HOH A   1       0.000  -0.757  -0.469  1.00  0.00           H\n"
                                             "END\n";
  s.StartProgram({});
  ASSERT_TRUE(s.MainWindow().valid()) << s.ProgramLog();
  const OVScreenSession::Geometry d = OpenDialogIn(molecules);
  ASSERT_TRUE(d.valid()) << s.ProgramLog();
  ASSERT_TRUE(s.WaitIdle(10));
  s.SaveScreen("first_open");
  // "..", "saved/", "three.sdf", "water.pdb"; nothing after them.
  EXPECT_GT(TextPixelsInRow(d, 2), 20) << "three.sdf is listed";
  EXPECT_GT(TextPixelsInRow(d, 3), 20) << "water.pdb is listed";
  EXPECT_EQ(TextPixelsInRow(d, 4), 0);
  // The folder's row chosen, then the file's name typed: Return opens it.
  ClickIn(d, 60, RowY(1));
  s.WaitIdle(5);
  ClickIn(d, kNameX, kNameY);
  s.Type("three.sdf");
  s.WaitIdle(5);
  s.Key("Return");
  ASSERT_TRUE(s.WaitGone("^Open$")) << s.ProgramLog();
  EXPECT_TRUE(TitleBecomes("water")) << s.ProgramLog();
}

// Save As makes a folder with New Folder and saves into it; a path typed
// as the name (relative to the folder shown) saves there.
TEST_F(FileDialogsOnScreen, SaveAsMakesANewFolderAndTakesAPathTypedAsTheName) {
  const std::string molecules = s.dir + "/Molecules";
  fs::create_directories(molecules + "/typed");
  std::ofstream(molecules + "/three.sdf") << kThreeMolecules;
  s.StartProgram({molecules + "/three.sdf"});
  ASSERT_TRUE(s.MainWindow().valid()) << s.ProgramLog();
  ASSERT_TRUE(TitleBecomes("water")) << s.ProgramLog();

  ASSERT_TRUE(s.ChooseMenuItem({"File", "Save As\xE2\x80\xA6"}));
  OVScreenSession::Geometry d = Dialog("^Save As$");
  ASSERT_TRUE(d.valid()) << s.ProgramLog();
  s.WaitIdle(5);
  ClickIn(d, kNewFolderX, kNewFolderY);
  ASSERT_NE(s.FindWindow("^New Folder$", 10), 0u) << s.ProgramLog();
  s.WaitIdle(5);
  s.Type("results");  // replaces the offered name
  s.Key("Return");    // Create, the default button
  ASSERT_TRUE(s.WaitGone("^New Folder$")) << s.ProgramLog();
  EXPECT_TRUE(fs::is_directory(molecules + "/results"));
  s.WaitIdle(5);
  s.SaveScreen("new_folder");
  ClickIn(d, kActionX, kActionY);
  ASSERT_TRUE(s.WaitGone("^Save As$")) << s.ProgramLog();
  EXPECT_TRUE(s.WaitUntil([&] { return Members(molecules + "/results/three.olst").size() == 3; }, 10))
      << s.ProgramLog();

  // The dialog starts in "results"; "../typed/kept" saves beside it.
  SaveAs("../typed/kept", -1);
  EXPECT_TRUE(s.WaitUntil([&] { return Members(molecules + "/typed/kept.olst").size() == 3; }, 10))
      << s.ProgramLog();
}

TEST_F(FileDialogsOnScreen, EscapeInTheOpenDialogLeavesEverythingAsItWas) {
  s.StartProgram({});
  const OVScreenSession::Geometry main = s.MainWindow();
  ASSERT_TRUE(main.valid()) << s.ProgramLog();
  ASSERT_TRUE(s.ChooseMenuItem({"File", "Open\xE2\x80\xA6"}));
  const OVScreenSession::Geometry d = Dialog("^Open$");
  ASSERT_TRUE(d.valid()) << s.ProgramLog();
  s.MoveTo(d.x + 100, d.y + 150);
  s.Key("Escape");
  ASSERT_TRUE(s.WaitGone("^Open$")) << s.ProgramLog();
  EXPECT_TRUE(TitleBecomes("OrvantaModel"));
  // The program goes on as before: Ctrl+Q quits.
  s.MoveTo(main.x + 400, main.y + 300);
  s.Key("ctrl+q");
  EXPECT_EQ(s.WaitForExit(15), 0) << s.ProgramLog();
}

// File > Page Setup… over a molecule shows its sheet, which a person
// answers: the paper popup and OK, or Escape. It showed nothing, the
// dialog cancelled unseen for want of a test's answer.
TEST_F(FileDialogsOnScreen, PageSetupShowsItsSheetAndAPersonAnswersIt) {
  const std::string sdf = s.dir + "/three.sdf";
  std::ofstream(sdf) << kThreeMolecules;
  s.StartProgram({sdf});
  const OVScreenSession::Geometry main = s.MainWindow();
  ASSERT_TRUE(main.valid()) << s.ProgramLog();
  for (const char* answer : {"Escape", "Return"}) {
    SCOPED_TRACE(answer);
    ASSERT_TRUE(s.ChooseMenuItem({"File", "Page Setup\xE2\x80\xA6"})) << s.ProgramLog();
    const OVScreenSession::Geometry d = Dialog("^Page Setup$");
    ASSERT_TRUE(d.valid()) << s.ProgramLog();
    s.SaveScreen(std::string("page_setup_") + answer);
    s.MoveTo(d.x + 200, d.y + 20);
    s.Key(answer);
    ASSERT_TRUE(s.WaitGone("^Page Setup$")) << s.ProgramLog();
  }
  EXPECT_EQ(s.ProgramLog().find("nobody to answer"), std::string::npos) << s.ProgramLog();
  s.MoveTo(main.x + 400, main.y + 300);
  s.Key("ctrl+q");
  EXPECT_EQ(s.WaitForExit(15), 0) << s.ProgramLog();
}

}  // namespace

namespace {

// TERM while the open dialog is up: the dialog is cancelled and the
// program ends in the orderly quit.
TEST_F(FileDialogsOnScreen, TermWhileTheOpenDialogIsUpQuitsInOrder) {
  s.StartProgram({});
  ASSERT_TRUE(s.MainWindow().valid()) << s.ProgramLog();
  ASSERT_TRUE(s.ChooseMenuItem({"File", "Open\xE2\x80\xA6"}));
  ASSERT_TRUE(Dialog("^Open$").valid()) << s.ProgramLog();
  kill(s.program, SIGTERM);
  EXPECT_EQ(s.WaitForExit(15), 0) << s.ProgramLog();
}

}  // namespace

namespace {

// Pixels of two equal-sized crops, rows `shift` apart, that differ by more
// than 24 in a channel: row y of `after` against row y + shift of `before`.
int DifferingShifted(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after, int width, int height,
                     int shift) {
  int n = 0;
  for (int y = 0; y + shift < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint8_t* a = &after[(size_t(y) * width + x) * 4];
      const uint8_t* b = &before[(size_t(y + shift) * width + x) * 4];
      int worst = 0;
      for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(int(a[c]) - int(b[c])));
      n += worst > 24;
    }
  return n;
}

// One notch of the wheel over a long file list scrolls it three rows.
TEST_F(FileDialogsOnScreen, ANotchOfTheWheelScrollsTheFileListThreeRows) {
  const std::string folder = s.dir + "/many";
  fs::create_directories(folder);
  for (int i = 0; i < 30; ++i) {
    char name[32];
    snprintf(name, sizeof name, "/molecule%02d.sdf", i);
    std::ofstream(folder + name) << kThreeMolecules;
  }
  s.StartProgram({});
  ASSERT_TRUE(s.MainWindow().valid()) << s.ProgramLog();
  const OVScreenSession::Geometry d = OpenDialogIn(folder);
  ASSERT_TRUE(d.valid()) << s.ProgramLog();
  ASSERT_TRUE(s.WaitIdle());
  // The rows' area: under the header, left of the scroll bar, 14 rows.
  const OVScreenSession::Geometry rows = {d.x + 14, d.y + kRowTop, 560, 14 * kRowHeight};
  auto crop = [&] {
    OVTestImage screen;
    return s.Screenshot(&screen) ? OVCropTestImage(screen, rows.x, rows.y, rows.width, rows.height)
                                 : std::vector<uint8_t>();
  };
  const std::vector<uint8_t> before = crop();
  ASSERT_FALSE(before.empty());
  // Button 5 is a notch towards the person: the list moves up.
  s.Tool("xdotool mousemove " + OVScreenSession::At(rows.x + 200, rows.y + 100) + " click 5");
  std::vector<uint8_t> after;
  ASSERT_TRUE(s.WaitUntil(
      [&] {
        after = crop();
        return DifferingShifted(before, after, rows.width, rows.height, 0) > 0;
      },
      10))
      << "the list did not move";
  ASSERT_TRUE(s.WaitIdle());
  after = crop();
  s.SaveScreen("wheel_list");
  int best = -1, fewest = 0;
  for (int shifted = 0; shifted <= 6; ++shifted) {
    const int n = DifferingShifted(before, after, rows.width, rows.height, shifted * kRowHeight);
    if (best < 0 || n < fewest) best = shifted, fewest = n;
  }
  EXPECT_EQ(best, 3) << "rows moved by one notch";
  EXPECT_LE(fewest, 2 * rows.width) << "the rows moved whole (a line at the list's edge aside)";
}

}  // namespace

// A collection of four lists whose second member file is gone and whose
// third line is an absolute path (refused: a collection opens only its own
// folder's files), opened from File > Open...: the first and the last
// lists open (their waters are drawn) and one alert names the two others
// (it stopped at the missing one and said nothing).
TEST_F(FileDialogsOnScreen, ACollectionOpensEveryMemberItCanAndNamesTheOthersInOneAlert) {
  const std::string golden = std::string(OV_SOURCE_DIR) + "/CLMacGUI/documents/tests/data/exchange/golden.oxf";
  const std::string folder = s.dir + "/collections", members = folder + "/Molecule Data/Set";
  fs::create_directories(members);
  fs::create_directories(s.dir + "/elsewhere");
  fs::copy_file(golden, members + "/alpha.oxf");
  fs::copy_file(golden, members + "/gamma.oxf");
  fs::copy_file(golden, s.dir + "/elsewhere/delta.oxf");
  {
    const std::string identity = "  1.00000000   0.00000000   0.00000000   0.00000000   0.00000000   1.00000000   "
                                 "0.00000000   0.00000000   0.00000000   0.00000000   1.00000000   0.00000000   "
                                 "0.00000000   0.00000000   0.00000000   1.00000000\n";
    std::ofstream out(folder + "/Set.ocol");
    out << "Ostp\n";
    out << ":Molecule Data:Set:alpha.oxf\n -4.00000000   0.00000000   0.00000000\n" << identity;
    out << ":Molecule Data:Set:beta.oxf\n  0.00000000   0.00000000   0.00000000\n" << identity;
    out << s.dir << "/elsewhere/delta.oxf\n  0.00000000   0.00000000   0.00000000\n" << identity;
    out << ":Molecule Data:Set:gamma.oxf\n  4.00000000   0.00000000   0.00000000\n" << identity;
  }
  s.StartProgram({});
  const OVScreenSession::Geometry main = s.MainWindow();
  ASSERT_TRUE(main.valid()) << s.ProgramLog();
  const OVScreenSession::Geometry d = OpenDialogIn(folder);
  ASSERT_TRUE(d.valid()) << s.ProgramLog();
  // "..", "Molecule Data", then the collection.
  ClickIn(d, 60, RowY(2), true);
  const unsigned long alert = s.FindWindow("2 of the 4 lists of the collection .Set. could not be opened", 20);
  s.SaveScreen("collection_alert");
  ASSERT_NE(alert, 0u) << s.ProgramLog() << s.VisibleTitles();
  EXPECT_EQ(s.FindWindow("^Open$", 0.1), 0u) << "the dialog is gone";
  const OVScreenSession::Geometry a = s.WindowGeometry(alert);
  s.Tool("xdotool mousemove " + OVScreenSession::At(a.x + 20, a.y + 20) + " key Return");
  ASSERT_TRUE(s.WaitGone("could not be opened")) << s.ProgramLog();
  EXPECT_EQ(s.FindWindow("Exchange|recognized|couldn.t be opened", 1), 0u) << "no second alert";
  // Two lists drawn apart (each water with its surface): two runs of
  // columns that hold something other than the background.
  const OVScreenSession::Geometry view = {main.x, main.y + kOVMenuStripHeight, 800, 540};
  auto drawnGroups = [&] {
    OVTestImage screen;
    if (!s.Screenshot(&screen)) return -1;
    const std::vector<uint8_t> v = OVCropTestImage(screen, view.x, view.y, view.width, view.height);
    const uint8_t* background = &v[0];
    int groups = 0, gap = 1000;
    for (int x = 0; x < view.width; ++x) {
      bool drawn = false;
      for (int y = 0; y < view.height && !drawn; ++y) {
        const uint8_t* p = &v[(size_t(y) * view.width + x) * 4];
        for (int k = 0; k < 3; ++k) drawn = drawn || std::abs(int(p[k]) - int(background[k])) > 30;
      }
      if (drawn && gap > 40) ++groups;
      gap = drawn ? 0 : gap + 1;
    }
    return groups;
  };
  EXPECT_TRUE(s.WaitUntil([&] { return drawnGroups() == 2; }, 15))
      << "the lists of alpha and gamma; " << drawnGroups() << " drawn";
  s.SaveScreen("collection_opened");
}
