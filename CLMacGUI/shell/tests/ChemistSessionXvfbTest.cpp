// A chemist's session through the screen alone (labels xvfb and engines):
// the program starts with no file; File > New opens the model kit; a phenyl
// ring and an sp3 oxygen placed with the mouse make phenol; Build >
// Minimize ends with its last step shown in the status bar. Setup >
// Calculations… runs a Hartree-Fock/3-21G optimisation through the monitor
// with psi4, whose results come back into the view at the size it had;
// Display > Surfaces adds the HOMO; the molecule pane and the
// sheet show psi4's energy; Save As into a fresh folder, quit, File > Open…
// bring the energy, the orbital and the sheet's column back; File > Export
// writes the view as a PNG.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "CLMacGUI/documents/SectionFile.h"
#include "CLMacGUI/jobs/CalcDialogModel.h"
#include "CLMacGUI/model/DocumentRecords.h"
#include "CLMacGUI/jobs/tests/support/ScreenJobs.h"
#include "CLMacGUI/shell/tests/support/JobSession.h"
#include "platform/presenter/sdl/tests/support/ScreenSession.h"
#include "platform/system/Processes.h"

namespace {

namespace fs = std::filesystem;
using Geometry = OVScreenSession::Geometry;
using Blob = OVScreenSession::Blob;

// Controls of the model kit, in its content.
constexpr int kRingX = 40, kRingY = 298;
constexpr int kOxygenX = 74, kOxygenY = 205;
constexpr uint32_t kChosenButton = 0xB4C4DE;
// The status bar's prompt, in the main window: its first words.
constexpr int kPromptX = 2, kPromptY = 569, kPromptWidth = 66, kPromptHeight = 16;

bool IsValenceYellow(const uint8_t* p) {
    return p[0] > 110 && p[1] > 110 && p[2] < 90 && std::abs(int(p[0]) - int(p[1])) < 70;
}
bool IsOxygenRed(const uint8_t* p) { return p[0] > 110 && p[1] < 60 && p[2] < 60; }
// The two lobes of an orbital surface, lit and shaded, against the view's
// blue-green background or the white of an exported image.
bool IsBlueLobe(const uint8_t* p) { return p[2] > p[1] + 25 && p[2] > p[0] + 40; }
bool IsRedLobe(const uint8_t* p) { return p[0] > p[1] + 40 && p[0] > p[2] + 40; }
// The view's background.
bool IsBackground(const uint8_t* p) { return p[0] < 16 && std::abs(int(p[1]) - 0x44) < 16 && std::abs(int(p[2]) - 0x44) < 16; }

// The dialogs' controls, in their content (see resources/ui/*.json).
constexpr int kTaskPopupX = 200, kTaskPopupY = 42, kTheoryPopupX = 170, kTheoryPopupY = 70;
constexpr int kBasisPopupX = 330, kBasisPopupY = 70, kSubmitX = 310, kSubmitY = 450;
constexpr int kWhereX = 300, kWhereY = 45, kNameX = 300, kNameY = 390, kActionX = 564, kActionY = 420;
constexpr int kKindPopupX = 200, kKindPopupY = 358, kFirstRowY = 66 + 18 + 18 + 9;
// The monitor's first row: its status cell.
constexpr int kStatusCellX = 305, kStatusCellY = 58, kStatusCellWidth = 100, kRowHeight = 16;
// The surface palette's Add… button; the add dialog's kind popup and OK.
constexpr int kSurfaceAddX = 48, kSurfaceAddY = 196, kSurfaceKindX = 179, kSurfaceKindY = 21;
constexpr int kSurfaceOkX = 383, kSurfaceOkY = 192;
// The molecule pane's gas-phase energy; the sheet's first data cell, its
// Add… button, and the column palette's energy unit popup and "E" item.
constexpr int kEnergyX = 78, kEnergyY = 231, kEnergyWidth = 120, kEnergyHeight = 18;
constexpr int kCellX = 80, kCellY = 55, kCellWidth = 78, kCellHeight = 16;
constexpr int kSheetAddX = 40, kSheetAddFromBottom = 12;
constexpr int kUnitPopupX = 138, kUnitPopupY = 117, kEnergyItemX = 12, kEnergyItemY = 28;

// The first molecule document (*.omol) under a folder, or "".
std::string MoleculeDocument(const std::string& folder) {
    std::error_code ignored;
    for (const auto& e : fs::recursive_directory_iterator(folder, ignored))
        if (e.path().extension() == ".omol") return e.path().string();
    return std::string();
}

// A section of a molecule document, or "".
std::string DocumentSection(const std::string& path, int index) {
    std::string text;
    FILE* file = std::fopen(path.c_str(), "r");
    HeaderSectionRec table[kSectionCount];
    char* buffer = nullptr;
    if (file && ParseHeaderRecordPOSIX(file, table) == 0 && MakeSectionBufPOSIX(file, table, index, &buffer) == 0 &&
        buffer)
        text = buffer;
    std::free(buffer);
    if (file) std::fclose(file);
    return text;
}

// The last lines of a text.
std::string Tail(const std::string& text, int lines) {
    if (text.empty()) return text;
    size_t at = text.size();
    for (int n = 0; n <= lines && at > 0; ++n) {
        const size_t newline = text.rfind('\n', at - 1);
        if (newline == std::string::npos) return text;
        at = newline;
    }
    return text.substr(at + 1);
}

// What tells how a job went: the program's transaction log, the monitor's
// database and log, the run-list program's log, and each molecule's return
// code and last output, from its document and from any working folder left
// in the private folder.
std::string JobAccount(const std::string& sessionFolder, const std::string& listFolder) {
    const std::string folder = sessionFolder + "/ORVANTA";
    std::string text = "--- program's transaction log\n" + OVScreenSession::ReadFile(folder + "/FEXactionLog") +
                       "--- monitor database\n" + OVScreenSession::ReadFile(folder + "/ORVANTA_Monitor_DB") +
                       "--- monitor log\n" + OVScreenSession::ReadFile(folder + "/OrvantaJobMonitor.log") +
                       "--- run-list program log\n" + OVScreenSession::ReadFile(folder + "/ov_batcher.log");
    std::error_code ignored;
    for (const auto& e : fs::recursive_directory_iterator(listFolder, ignored))
        if (e.path().extension() == ".omol")
            text += "--- " + e.path().string() + ": return code\n" + DocumentSection(e.path(), kSectionRetCode) +
                    "--- its output, last lines\n" + Tail(DocumentSection(e.path(), kSectionOutput), 40);
    for (const auto& e : fs::directory_iterator(folder, ignored))
        if (e.path().filename().string().find("_Fld.") != std::string::npos)
            text += "--- working folder " + e.path().string() + ": return code\n" +
                    OVScreenSession::ReadFile(e.path() / "ret_code") + "--- its output, last lines\n" +
                    Tail(OVScreenSession::ReadFile(e.path() / "output"), 40);
    return text;
}

class ChemistSession : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(s.Start()); }
    // The job monitor the program started for this session's folder stays
    // for ten idle minutes: it goes with the session.
    void TearDown() override { EndSessionJobMonitor(s); }

    // A menu item; the main window gets the keyboard back afterwards, as a
    // window manager would give it when the list closes.
    bool Choose(const std::vector<std::string>& path) const {
        if (!s.ChooseMenuItem(path)) return false;
        s.WaitUntil([&] { return !s.MenuListOpen(0.1); }, 3);
        s.FocusMain();
        return true;
    }
    Geometry View() const { return {main.x, main.y + kOVMenuStripHeight, main.width, 540}; }
    void ClickView(double x, double y) const {
        s.FocusMain();
        s.Click(int(std::lround(x)), int(std::lround(y)));
    }

    // Presses a button of the kit once; true when it is drawn chosen.
    bool ClickKitButton(const Geometry& kit, int x, int y) const {
        const Geometry button = {kit.x + x - 15, kit.y + y - 6, 30, 12};
        s.Click(kit.x + x, kit.y + y);
        return s.WaitUntil(
            [&] {
                OVTestImage screen;
                return s.Screenshot(&screen) && s.CountColour(screen, button, kChosenButton, 10) > 200;
            },
            10);
    }

    // Chooses a menu item; the id of the window of that title it opens, or
    // 0. The new window gets the keyboard, as a window manager gives it.
    unsigned long OpenWindow(const std::vector<std::string>& path, const std::string& title) const {
        if (!Choose(path)) return 0;
        const unsigned long window = s.FindOtherWindow(title);
        if (window) s.Tool("xdotool windowfocus --sync " + std::to_string(window));
        return window;
    }
    // Presses a button once; true when the window of that title goes.
    bool PressAndWaitGone(int x, int y, const std::string& title) const {
        s.Click(x, y);
        return s.WaitGone(title);
    }
    // In a save dialog: the name typed over the chosen default, the folder
    // typed into the Where line, then Save.
    bool SaveInto(unsigned long dialog, const std::string& name, const std::string& folder) const {
        const Geometry d = s.WindowGeometry(dialog);
        const std::string title = "^" + s.WindowName(dialog) + "$";
        // Each step waits until the dialog has taken the one before, as a
        // person sees the field change before going on: a click sent while
        // typed keys are still being drawn can be lost.
        s.WaitIdle(5);
        s.MoveTo(d.x + kNameX, d.y + kNameY);
        s.Type(name);
        s.WaitIdle(5);
        s.Click(d.x + kWhereX, d.y + kWhereY);
        s.WaitIdle(5);
        s.Tool("xdotool key --repeat 120 --delay 5 BackSpace key --repeat 120 --delay 5 Delete");
        s.Type(folder);
        s.Key("Return");
        s.WaitIdle(5);
        s.MoveTo(d.x + kNameX, d.y + kNameY);
        s.SaveScreen("session_save_" + name);
        return PressAndWaitGone(d.x + kActionX, d.y + kActionY, title);
    }
    // Pixels of a region for which `kind` holds.
    int Count(const Geometry& r, bool (*kind)(const uint8_t*)) const { return CountScreenPixels(s, r, kind); }
    // The part of the view left of the palettes, which open at its right.
    Geometry OpenView() const { return {View().x, View().y, 600, View().height}; }
    // The bounding box of what the view draws (its pixels that are not
    // background), in screen coordinates.
    Geometry Drawn() const {
        OVTestImage screen;
        Geometry box;
        if (!s.Screenshot(&screen)) return box;
        const Geometry v = View();
        int left = v.x + v.width, right = -1, top = v.y + v.height, bottom = -1;
        for (int y = v.y; y < std::min(v.y + v.height, screen.height); ++y)
            for (int x = v.x; x < std::min(v.x + v.width, screen.width); ++x)
                if (!IsBackground(&screen.rgba[(size_t(y) * size_t(screen.width) + size_t(x)) * 4]))
                    left = std::min(left, x), right = std::max(right, x), top = std::min(top, y),
                    bottom = std::max(bottom, y);
        if (right >= left && bottom >= top) box = {left, top, right - left + 1, bottom - top + 1};
        return box;
    }

    OVScreenSession s;
    Geometry main;
};

TEST_F(ChemistSession, PhenolIsBuiltWithTheKitAndMinimized) {
    // The monitor's and the run-list program's folder is the session's own;
    // the program keeps its transaction log there ("FEXactionDebug").
    fs::create_directories(s.dir + "/config/orvanta");
    std::FILE* preferences = std::fopen((s.dir + "/config/orvanta/com.orvanta.OrvantaModel.json").c_str(), "w");
    ASSERT_NE(preferences, nullptr);
    std::fputs(R"({"format": "orvanta-preferences", "version": 1, "values": {"FEXactionDebug": {"bool": true}}})",
               preferences);
    std::fclose(preferences);
    s.StartProgram({}, {"XDG_RUNTIME_DIR=" + s.dir});
    main = s.MainWindow();
    ASSERT_TRUE(main.valid()) << s.ProgramLog();

    // File > New: an empty molecule in the add mode, with the model kit.
    ASSERT_TRUE(Choose({"File", "New"}));
    const unsigned long kitWindow = s.FindWindow("^Model Kit$");
    ASSERT_NE(kitWindow, 0u) << s.ProgramLog();
    const Geometry kit = s.WindowGeometry(kitWindow);

    // The ring button (phenyl) and a click in the empty view: benzene with
    // a free valence on each carbon.
    ASSERT_TRUE(ClickKitButton(kit, kRingX, kRingY));
    ClickView(View().x + View().width / 2, View().y + View().height / 2);
    ASSERT_TRUE(s.WaitUntil([&] { return s.Blobs(View(), IsValenceYellow).size() >= 2; }, 10)) << "the ring's valences";
    s.SaveScreen("session_benzene");

    // The sp3 oxygen, then a click on the free valence farthest from the
    // ring's middle: phenol.
    ASSERT_TRUE(ClickKitButton(kit, kOxygenX, kOxygenY));
    std::vector<Blob> valences = s.Blobs(View(), IsValenceYellow);
    double mx = 0, my = 0;
    for (const Blob& b : valences) mx += b.x / valences.size(), my += b.y / valences.size();
    std::sort(valences.begin(), valences.end(), [&](const Blob& a, const Blob& b) {
        return std::hypot(a.x - mx, a.y - my) > std::hypot(b.x - mx, b.y - my);
    });
    const Blob& v = valences[0];
    ClickView(mx + (v.x - mx) * 1.04, my + (v.y - my) * 1.04);
    ASSERT_TRUE(s.WaitUntil([&] { return !s.Blobs(View(), IsOxygenRed).empty(); }, 10)) << "the hydroxyl's oxygen";
    s.SaveScreen("session_phenol");

    // Build > Minimize: the status bar tells how the run ended.
    const Geometry prompt = {main.x + kPromptX, main.y + kPromptY, kPromptWidth, kPromptHeight};
    ASSERT_TRUE(Choose({"Build", "Minimize"}));
    EXPECT_TRUE(s.WaitForRegion("session_minimized.png", prompt, 12, 0.01, 30)) << "Iterations: in the prompt";
    s.SaveScreen("session_minimized");


    // Build > View leaves the build mode, whose model shows free valences
    // and no surfaces.
    ASSERT_TRUE(Choose({"Build", "View"}));
    ASSERT_TRUE(s.WaitIdle());
    const Geometry beforeJob = Drawn();

    // Setup > Calculations…: an equilibrium geometry by Hartree-Fock/3-21G,
    // submitted. The monitor, opened first, shows the job from its start.
    std::string psi4;
    if (!OVFindProgram("psi4", &psi4)) GTEST_SKIP() << "psi4 is not installed";
    const unsigned long monitor = OpenWindow({"Activities", "Monitor"}, "^Monitor$");
    ASSERT_NE(monitor, 0u) << s.ProgramLog();
    const unsigned long calculations = OpenWindow({"Setup", "Calculations\xE2\x80\xA6"}, "^Calculations$");
    ASSERT_NE(calculations, 0u) << s.ProgramLog();
    const Geometry c = s.WindowGeometry(calculations);
    ASSERT_TRUE(s.ChoosePopupItem(c.x + kTaskPopupX, c.y + kTaskPopupY, PopupItems(kCalcTaskMenu), "Equilibrium Geometry"));
    ASSERT_TRUE(s.ChoosePopupItem(c.x + kTheoryPopupX, c.y + kTheoryPopupY, PopupItems(kCalcTheoryMenu), "Hartree-Fock"));
    ASSERT_TRUE(s.ChoosePopupItem(c.x + kBasisPopupX, c.y + kBasisPopupY, PopupItems(kCalcBasisMenu), "3-21G"));
    s.SaveScreen("session_calculations");
    ASSERT_TRUE(PressAndWaitGone(c.x + kSubmitX, c.y + kSubmitY, "^Calculations$")) << s.ProgramLog();

    // The new document is saved before the job takes it: the question,
    // then the save dialog, into the session's folder as "phenol".
    ASSERT_NE(s.FindWindow("save the changes", 10), 0u) << s.ProgramLog();
    s.Key("Return");
    ASSERT_TRUE(s.WaitGone("save the changes")) << s.ProgramLog();
    const unsigned long saveDialog = s.FindWindow("^Save As$", 15);
    ASSERT_NE(saveDialog, 0u) << s.ProgramLog();
    ASSERT_TRUE(SaveInto(saveDialog, "phenol", s.dir)) << s.ProgramLog();
    const auto submitted = std::chrono::steady_clock::now();
    ASSERT_NE(s.FindWindow("^Job Status$", 20), 0u) << s.ProgramLog() << JobAccount(s.dir, s.dir + "/phenol.olst");
    s.SaveScreen("session_job_started");
    // The status window holds the program as a modal window does (the menus
    // are off under it): its OK lets the session go on.
    s.Key("Return");
    ASSERT_TRUE(s.WaitGone("^Job Status$")) << s.ProgramLog();

    // The monitor, brought forward again from its menu, shows the list
    // completed; the optimised energy is in the document, equal to psi4's
    // own.
    ASSERT_TRUE(s.ChooseMenuItem({"Activities", "Monitor"}));
    const Geometry m = s.WindowGeometry(monitor);
    const Geometry status = {m.x + kStatusCellX, m.y + kStatusCellY, kStatusCellWidth, kRowHeight};
    ASSERT_TRUE(s.WaitForRegion("session_monitor_completed.png", status, 12, 0.01, 120))
        << s.ProgramLog() << JobAccount(s.dir, s.dir + "/phenol.olst");
    std::printf("[ session  ] the HF/3-21G optimisation took %.0f s\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - submitted).count());
    s.SaveScreen("session_job_ended");
    const double reference =
        std::stod(OVScreenSession::ReadFile(std::string(OV_TEST_DATA_DIR) + "/phenol_hf321g_energy.txt"));
    std::string document;
    ASSERT_TRUE(s.WaitUntil([&] { return DocumentEnergy(document = MoleculeDocument(s.dir + "/phenol.olst")) != 0; },
                            10))
        << s.ProgramLog();
    EXPECT_NEAR(DocumentEnergy(document), reference, 1e-5);
    // Return dismisses the status window; the monitor is closed as a
    // person closes a window.
    s.FocusWindow("^Job Status$");
    s.Key("Return");
    EXPECT_TRUE(s.WaitGone("^Job Status$")) << "the status window goes with Return";
    s.SendDeleteWindow(monitor);
    EXPECT_TRUE(s.WaitGone("^Monitor$"));
    // The results came back into the view as the person left it: the
    // optimised molecule is drawn at the size it had, not zoomed in on.
    ASSERT_TRUE(s.WaitIdle());
    const Geometry afterJob = Drawn();
    s.SaveScreen("session_after_job");
    // Seen edge-on, the ring's length across the view measures the zoom; the
    // height is no measure, as the hydrogens and the dipole arrow that come
    // with the results stand out of the ring's plane.
    EXPECT_NEAR(afterJob.width, beforeJob.width, 0.15 * beforeJob.width);

    // Display > Surfaces, Add…, the HOMO: the view shows its lobes.
    const unsigned long surfaces = OpenWindow({"Display", "Surfaces"}, "^Surfaces$");
    ASSERT_NE(surfaces, 0u) << s.ProgramLog();
    const Geometry p = s.WindowGeometry(surfaces);
    s.Click(p.x + kSurfaceAddX, p.y + kSurfaceAddY);
    const unsigned long add = s.FindWindow("^Add Surface$");
    ASSERT_NE(add, 0u) << s.ProgramLog();
    const Geometry a = s.WindowGeometry(add);
    const std::vector<std::string> kinds = {"density", "density (bond)", "HOMO-",     "HOMO",       "LUMO", "LUMO+",
                                            "SOMO",    "potential",      "ionization", "spin", "Slice"};
    ASSERT_TRUE(s.ChoosePopupItem(a.x + kSurfaceKindX, a.y + kSurfaceKindY, kinds, "HOMO"));
    ASSERT_TRUE(PressAndWaitGone(a.x + kSurfaceOkX, a.y + kSurfaceOkY, "^Add Surface$"));
    const bool drawnHomo = s.WaitUntil([&] { return Count(OpenView(), IsBlueLobe) > 1500; }, 40);
    s.SaveScreen("session_homo");
    ASSERT_TRUE(drawnHomo) << Count(OpenView(), IsBlueLobe) << " blue pixels\n" << s.ProgramLog();
    EXPECT_GT(Count(OpenView(), IsRedLobe), 500);
    s.SendDeleteWindow(surfaces);
    EXPECT_TRUE(s.WaitGone("^Surfaces$"));

    // Display > Properties: the molecule pane shows the energy.
    const unsigned long properties = OpenWindow({"Display", "Properties"}, "^Molecule Properties$");
    ASSERT_NE(properties, 0u) << s.ProgramLog();
    const Geometry q = s.WindowGeometry(properties);
    const Geometry energy = {q.x + kEnergyX, q.y + kEnergyY, kEnergyWidth, kEnergyHeight};
    EXPECT_TRUE(s.WaitForRegion("session_energy.png", energy)) << "\"-303.856434 au\"";
    s.SaveScreen("session_properties");
    s.SendDeleteWindow(properties);
    EXPECT_TRUE(s.WaitGone("^Molecule Properties$"));

    // Display > Spreadsheet, the molecule's row; Add… and the palette's "E"
    // in au dragged onto the sheet: its energy column.
    const unsigned long sheet = OpenWindow({"Display", "Spreadsheet"}, "^phenol$");
    ASSERT_NE(sheet, 0u) << s.ProgramLog();
    const Geometry g = s.WindowGeometry(sheet);
    s.Click(g.x + kSheetAddX, g.y + g.height - kSheetAddFromBottom);
    const unsigned long palette = s.FindWindow("^Add Column$");
    ASSERT_NE(palette, 0u) << s.ProgramLog();
    const Geometry c2 = s.WindowGeometry(palette);
    ASSERT_TRUE(s.ChoosePopupItem(c2.x + kUnitPopupX, c2.y + kUnitPopupY, {"kcal/mol", "au", "kJ/mol", "eV"}, "au"));
    s.Click(c2.x + kEnergyItemX, c2.y + kEnergyItemY);
    s.Drag(c2.x + kEnergyItemX, c2.y + kEnergyItemY, g.x + 260, g.y + kCellY + 8, 12);
    const Geometry cell = {g.x + kCellX, g.y + kCellY, kCellWidth, kCellHeight};
    EXPECT_TRUE(s.WaitForRegion("session_sheet_energy.png", cell)) << "\"-303.856434\"";
    s.SaveScreen("session_sheet");
    s.SendDeleteWindow(palette);
    s.SendDeleteWindow(sheet);

    // File > Save As… into a fresh folder, then quit.
    const std::string fresh = s.dir + "/fresh";
    fs::create_directories(fresh);
    const unsigned long saveAs = OpenWindow({"File", "Save As\xE2\x80\xA6"}, "^Save As$");
    ASSERT_NE(saveAs, 0u) << s.ProgramLog();
    ASSERT_TRUE(SaveInto(saveAs, "session", fresh)) << s.ProgramLog();
    ASSERT_TRUE(s.WaitUntil([&] { return DocumentEnergy(MoleculeDocument(fresh + "/session.olst")) != 0; }, 10))
        << s.ProgramLog();
    s.MoveTo(main.x + 300, main.y + 300);
    s.FocusMain();
    s.Key("ctrl+q");
    ASSERT_EQ(s.WaitForExit(20), 0) << s.ProgramLog();

    // Started again, File > Open… the saved list: the orbital is drawn, the
    // pane and the sheet show the energy again.
    s.StartProgram({}, {"XDG_RUNTIME_DIR=" + s.dir});
    main = s.MainWindow();
    ASSERT_TRUE(main.valid()) << s.ProgramLog();
    const unsigned long open = OpenWindow({"File", "Open\xE2\x80\xA6"}, "^Open$");
    ASSERT_NE(open, 0u) << s.ProgramLog();
    const Geometry o = s.WindowGeometry(open);
    // The fresh folder typed into the name field and Return go there; the
    // list is its only document, the row under "..".
    s.WaitIdle(5);
    s.Click(o.x + kNameX, o.y + kNameY);
    s.Type(fresh);
    s.Key("Return");
    s.WaitIdle(5);
    s.SaveScreen("session_open_fresh");
    s.DoubleClick(o.x + 60, o.y + kFirstRowY);
    ASSERT_TRUE(s.WaitGone("^Open$")) << s.ProgramLog();
    ASSERT_TRUE(s.WaitUntil([&] { return Count(OpenView(), IsBlueLobe) > 1500; }, 20))
        << Count(OpenView(), IsBlueLobe) << " blue pixels\n" << s.ProgramLog();
    s.SaveScreen("session_reopened");
    const Geometry drawn = Drawn();
    const unsigned long againProperties = OpenWindow({"Display", "Properties"}, "^Molecule Properties$");
    ASSERT_NE(againProperties, 0u) << s.ProgramLog();
    const Geometry q2 = s.WindowGeometry(againProperties);
    EXPECT_TRUE(s.WaitForRegion("session_energy.png", {q2.x + kEnergyX, q2.y + kEnergyY, kEnergyWidth, kEnergyHeight}));
    s.SendDeleteWindow(againProperties);
    EXPECT_TRUE(s.WaitGone("^Molecule Properties$"));
    const unsigned long againSheet = OpenWindow({"Display", "Spreadsheet"}, "^session$");
    ASSERT_NE(againSheet, 0u) << s.ProgramLog();
    const Geometry g2 = s.WindowGeometry(againSheet);
    EXPECT_TRUE(s.WaitForRegion("session_sheet_energy.png", {g2.x + kCellX, g2.y + kCellY, kCellWidth, kCellHeight}));
    s.SaveScreen("session_reopened_sheet");
    s.SendDeleteWindow(againSheet);
    EXPECT_TRUE(s.WaitGone("^session$"));

    // File > Export > PNG Image… at screen size: the picture of what the
    // view draws (cut to it, on white), both lobes in it.
    const unsigned long export_ = OpenWindow({"File", "Export", "PNG Image\xE2\x80\xA6"}, "^Export as PNG$");
    ASSERT_NE(export_, 0u) << s.ProgramLog();
    const Geometry e = s.WindowGeometry(export_);
    ASSERT_TRUE(s.ChoosePopupItem(e.x + kKindPopupX, e.y + kKindPopupY, {"High resolution (4x)", "Screen Size"},
                                  "Screen Size"));
    s.MoveTo(e.x + kNameX, e.y + kNameY);
    s.Type("view.png");
    s.Key("Return");
    ASSERT_TRUE(s.WaitGone("^Export as PNG$")) << s.ProgramLog();
    const std::string picture = fresh + "/view.png";
    OVTestImage image;
    ASSERT_TRUE(s.WaitUntil([&] { return OVReadPNGFile(picture, &image); }, 20)) << s.ProgramLog();
    // Two pixels of margin on each side of what the view draws.
    EXPECT_NEAR(image.width, drawn.width + 4, 6);
    EXPECT_NEAR(image.height, drawn.height + 4, 6);
    int blue = 0, red = 0;
    for (size_t k = 0; k + 3 < image.rgba.size(); k += 4)
        blue += IsBlueLobe(&image.rgba[k]), red += IsRedLobe(&image.rgba[k]);
    EXPECT_GT(blue, 1000);
    EXPECT_GT(red, 1000);
    EXPECT_EQ(image.rgba[0] & image.rgba[1] & image.rgba[2], 255) << "white around the picture";
}

}  // namespace
