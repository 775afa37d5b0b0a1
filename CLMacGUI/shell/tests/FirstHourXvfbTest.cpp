// A chemist's first hour with a saved water list, through the screen alone
// (label xvfb; each test starts its own Xvfb): an atom deleted with the
// Delete tool and brought back by Ctrl+Z, the water staying where it was
// drawn; the molecule copied and pasted into a new document; AM1 chosen
// for water in the Calculations dialog; and
// two jobs in a row from the same saved list, the second with IR; ethanol
// built with the kit and exported as an SD file.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "CLMacGUI/jobs/CalcDialogModel.h"
#include "platform/presenter/sdl/tests/support/ClipboardPeer.h"
#include "CLMacGUI/jobs/tests/support/ScreenJobs.h"
#include "CLMacGUI/shell/tests/support/JobSession.h"
#include "platform/presenter/sdl/tests/support/ScreenSession.h"
#include "platform/system/Processes.h"

namespace {

namespace fs = std::filesystem;
using Geometry = OVScreenSession::Geometry;

// The Calculations dialog's controls, in its content (resources/ui/Calculations.json).
constexpr int kTheoryPopupX = 170, kTheoryPopupY = 70, kBasisPopupX = 330, kBasisPopupY = 70;
constexpr int kInfraredX = 290, kInfraredY = 193, kSubmitX = 310, kSubmitY = 450, kOkX = 490, kOkY = 450;

// The model kit's sp3 carbon and oxygen buttons, in its content.
constexpr int kCarbonX = 30, kCarbonY = 153, kOxygenX = 74, kOxygenY = 205;

bool IsOxygenRed(const uint8_t* p) { return p[0] > 110 && p[1] < 60 && p[2] < 60; }
bool IsCarbonGrey(const uint8_t* p) {
    return p[0] > 25 && p[0] < 130 && std::abs(int(p[0]) - int(p[1])) < 12 && std::abs(int(p[1]) - int(p[2])) < 12;
}
bool IsHydrogenGrey(const uint8_t* p) {
    return p[0] >= 100 && p[0] <= 185 && std::abs(int(p[0]) - int(p[1])) < 6 && std::abs(int(p[1]) - int(p[2])) < 6;
}
bool IsValenceYellow(const uint8_t* p) {
    return p[0] > 110 && p[1] > 110 && p[2] < 90 && std::abs(int(p[0]) - int(p[1])) < 70;
}
int Pixels(const std::vector<OVScreenSession::Blob>& blobs) {
    int n = 0;
    for (const auto& b : blobs) n += b.pixels;
    return n;
}

class FirstHour : public ::testing::Test {
  protected:
    // A saved list package "water.olst" holding one water molecule, opened
    // at start; the job programs' folder is the session's own.
    void SetUp() override {
        ASSERT_TRUE(s.Start());
        package = s.dir + "/water.olst";
        fs::create_directories(package);
        fs::copy_file(std::string(OV_SOURCE_DIR) + "/CLMacGUI/documents/tests/data/omol/first_save.omol",
                      member());
        std::FILE* list = std::fopen((package + "/listoutput").c_str(), "w");
        ASSERT_NE(list, nullptr);
        std::fclose(list);
        KeepTransactionLog();
        s.StartProgram({package}, {"XDG_RUNTIME_DIR=" + s.dir});
        main = s.MainWindow();
        ASSERT_TRUE(main.valid()) << s.ProgramLog();
        ASSERT_TRUE(s.WaitUntil([&] { return !Oxygens().empty(); }, 20)) << "the water is drawn\n" << s.ProgramLog();
    }
    // A job monitor started for this session's folder stays for ten idle
    // minutes: it goes with the session.
    void TearDown() override { EndSessionJobMonitor(s); }

    // The program's transaction log ("FEXactionDebug"), where the job status
    // window's messages and dismissals are written in their order.
    void KeepTransactionLog() const { ::KeepTransactionLog(s); }
    std::string TransactionLog() const { return ::TransactionLog(s); }
    bool EndShownBeforeDismissal(size_t from) const { return JobEndShownBeforeDismissal(s, from); }
    size_t Logged(const std::string& what, size_t from) const { return LoggedTimes(s, what, from); }

    std::string member() const { return package + "/water.omol"; }
    // The part of the view left of the palettes, which open at its right.
    Geometry View() const { return {main.x, main.y + kOVMenuStripHeight, 600, 540}; }
    std::vector<OVScreenSession::Blob> Oxygens() const { return s.Blobs(View(), IsOxygenRed); }
    // The hydrogens' balls; the bonds' shaded sides show small patches of
    // the same grey.
    std::vector<OVScreenSession::Blob> Hydrogens() const {
        std::vector<OVScreenSession::Blob> balls = s.Blobs(View(), IsHydrogenGrey);
        balls.erase(std::remove_if(balls.begin(), balls.end(), [](const auto& b) { return b.pixels < 100; }),
                    balls.end());
        return balls;
    }

    // A menu item; the main window gets the keyboard back afterwards, as a
    // window manager would give it when the list closes.
    bool Choose(const std::vector<std::string>& path) const {
        if (!s.ChooseMenuItem(path)) return false;
        s.WaitUntil([&] { return !s.MenuListOpen(0.1); }, 3);
        s.FocusMain();
        return true;
    }
    // Setup > Calculations…, its window given the keyboard; its geometry.
    Geometry OpenCalculations() const {
        const unsigned long window = s.OpenFromMenu({"Setup", "Calculations\xE2\x80\xA6"}, "^Calculations$");
        if (!window) return {};
        s.Tool("xdotool windowfocus --sync " + std::to_string(window));
        s.WaitIdle(5);
        return s.WindowGeometry(window);
    }
    // Submit in the Calculations dialog, the question to save answered
    // Save: the job starts, its status window is dismissed, and so is the
    // status window of its end. A job that ends before its start window is
    // dismissed puts its end words into that same window.
    void SubmitAndWaitForTheEnd(const Geometry& c) const {
        const size_t logged = TransactionLog().size();
        s.SaveScreen("first_hour_submit");
        s.Click(c.x + kSubmitX, c.y + kSubmitY);
        const bool gone = s.WaitGone("^Calculations$");
        s.SaveScreen("first_hour_submitted");
        ASSERT_TRUE(gone) << s.ProgramLog();
        ASSERT_NE(s.FindWindow("save the changes", 10), 0u) << s.ProgramLog();
        s.Key("Return");
        ASSERT_TRUE(s.WaitGone("save the changes")) << s.ProgramLog();
        EXPECT_EQ(s.FindWindow("couldn.t be saved", 1), 0u) << "the list's file is free to save";
        ASSERT_NE(s.FindWindow("^Job Status$", 20), 0u) << "the job started\n" << s.ProgramLog();
        ASSERT_NE(TransactionLog().find("Job status shown", logged), std::string::npos) << "the log is kept";
        s.FocusWindow("^Job Status$");
        s.WaitIdle(5);
        s.Key("Return");
        // The log, not the window's title, tells the dismissal: the end's
        // window, of the same title, can open as the start's closes.
        ASSERT_TRUE(s.WaitUntil([&] { return Logged("Job status dismissed", logged) >= 1; }, 20))
            << s.ProgramLog() << TransactionLog();
        if (EndShownBeforeDismissal(logged)) return;
        ASSERT_TRUE(s.WaitUntil([&] { return Logged("Job status shown", logged) >= 2; }, 120))
            << "the job ended\n" << s.ProgramLog() << TransactionLog();
        ASSERT_NE(s.FindWindow("^Job Status$", 20), 0u) << s.ProgramLog();
        s.FocusWindow("^Job Status$");
        s.WaitIdle(5);
        s.Key("Return");
        ASSERT_TRUE(s.WaitUntil([&] { return Logged("Job status dismissed", logged) >= 2; }, 20)) << s.ProgramLog();
        ASSERT_TRUE(s.WaitGone("^Job Status$")) << s.ProgramLog();
    }

    // A click on the outer end of the free valence drawn longest out of
    // its atom (the one seen most side-on).
    void ClickOuterValence() const {
        const std::vector<OVScreenSession::Blob> stubs = s.Blobs(View(), IsValenceYellow);
        const std::vector<OVScreenSession::Blob> atoms = s.Blobs(View(), IsCarbonGrey);
        ASSERT_FALSE(stubs.empty());
        ASSERT_FALSE(atoms.empty());
        auto nearestAtom = [&](const OVScreenSession::Blob& b) {
            return *std::min_element(atoms.begin(), atoms.end(), [&](const auto& p, const auto& q) {
                return std::hypot(b.x - p.x, b.y - p.y) < std::hypot(b.x - q.x, b.y - q.y);
            });
        };
        auto length = [&](const OVScreenSession::Blob& b) {
            const OVScreenSession::Blob a = nearestAtom(b);
            return std::hypot(b.x - a.x, b.y - a.y);
        };
        const auto far = std::max_element(stubs.begin(), stubs.end(),
                                           [&](const auto& a, const auto& b) { return length(a) < length(b); });
        // Just outside its middle, away from the atoms: a fixed step, as
        // the atoms' blob may be two bonded atoms seen as one, whose middle
        // is not the stub's atom.
        const OVScreenSession::Blob from = nearestAtom(*far);
        const double reach = std::max(1.0, std::hypot(far->x - from.x, far->y - from.y));
        s.FocusMain();
        s.Click(int(std::lround(far->x + (far->x - from.x) / reach * 4)),
                int(std::lround(far->y + (far->y - from.y) / reach * 4)));
    }

    OVScreenSession s;
    std::string package;
    Geometry main;
};

// The Delete tool takes the oxygen away; Ctrl+Z brings it back at once,
// with no alert, while the tool is still chosen.
TEST_F(FirstHour, AnAtomDeletedWithTheDeleteToolComesBackWithUndo) {
    ASSERT_TRUE(Choose({"Build", "Delete"}));
    const OVScreenSession::Blob oxygen = Oxygens().front();
    s.FocusMain();
    s.Click(int(std::lround(oxygen.x)), int(std::lround(oxygen.y)));
    ASSERT_TRUE(s.WaitUntil([&] { return Oxygens().empty(); }, 10)) << "the oxygen is deleted\n" << s.ProgramLog();
    s.Key("ctrl+z");
    EXPECT_TRUE(s.WaitUntil([&] { return !Oxygens().empty(); }, 10)) << "the view shows the oxygen again";
    s.WaitIdle(5);
    s.SaveScreen("first_hour_undone");
    EXPECT_EQ(s.FindWindow("could not be undone", 1), 0u) << s.ProgramLog();
    // The item now redoes the deletion, and undoes it again.
    s.Key("ctrl+z");
    EXPECT_TRUE(s.WaitUntil([&] { return Oxygens().empty(); }, 10)) << "redone";
    s.Key("ctrl+z");
    EXPECT_TRUE(s.WaitUntil([&] { return !Oxygens().empty(); }, 10)) << "undone again";
    s.WaitIdle(5);
    EXPECT_EQ(s.FindWindow("could not be undone", 1), 0u) << s.ProgramLog();
}

// Each blob drawn before has one now within 2 pixels, and there are as many.
void ExpectSamePlaces(const std::vector<OVScreenSession::Blob>& was, const std::vector<OVScreenSession::Blob>& now,
                      const char* what) {
    ASSERT_EQ(now.size(), was.size()) << what;
    for (const OVScreenSession::Blob& b : was) {
        double nearest = 1e9;
        for (const OVScreenSession::Blob& n : now) nearest = std::min(nearest, std::hypot(n.x - b.x, n.y - b.y));
        EXPECT_LT(nearest, 2.0) << what << " drawn at (" << b.x << ", " << b.y << ") moved";
    }
}

// A hydrogen deleted with the Delete tool and brought back with Ctrl+Z:
// the water is drawn where it was before, atom for atom; Ctrl+Z again
// deletes it anew and the rest stays where the first deletion left it.
TEST_F(FirstHour, UndoAndRedoLeaveTheWaterWhereItWasDrawn) {
    ASSERT_TRUE(Choose({"Build", "Delete"}));
    s.WaitIdle(5);
    const std::vector<OVScreenSession::Blob> oxygen = Oxygens(), hydrogens = Hydrogens();
    ASSERT_EQ(oxygen.size(), 1u);
    ASSERT_EQ(hydrogens.size(), 2u);
    s.FocusMain();
    s.Click(int(std::lround(hydrogens[0].x)), int(std::lround(hydrogens[0].y)));
    ASSERT_TRUE(s.WaitUntil([&] { return Hydrogens().size() == 1; }, 10)) << "the hydrogen is deleted\n"
                                                                          << s.ProgramLog();
    s.WaitIdle(5);
    const std::vector<OVScreenSession::Blob> oxygenLeft = Oxygens(), hydrogenLeft = Hydrogens();
    s.Key("ctrl+z");
    ASSERT_TRUE(s.WaitUntil([&] { return Hydrogens().size() == 2; }, 10)) << "undone\n" << s.ProgramLog();
    s.WaitIdle(5);
    s.SaveScreen("first_hour_undo_in_place");
    ExpectSamePlaces(oxygen, Oxygens(), "undone: the oxygen");
    ExpectSamePlaces(hydrogens, Hydrogens(), "undone: a hydrogen");
    s.Key("ctrl+z");
    ASSERT_TRUE(s.WaitUntil([&] { return Hydrogens().size() == 1; }, 10)) << "redone\n" << s.ProgramLog();
    s.WaitIdle(5);
    ExpectSamePlaces(oxygenLeft, Oxygens(), "redone: the oxygen");
    ExpectSamePlaces(hydrogenLeft, Hydrogens(), "redone: the hydrogen");
}

// Edit > Copy, File > New, Edit > Paste: the water is in the new document.
TEST_F(FirstHour, AMoleculeCopiedFromOneDocumentIsPastedIntoAnother) {
    ASSERT_TRUE(Choose({"Edit", "Copy"}));
    s.WaitIdle(10);
    ASSERT_TRUE(Choose({"File", "New"}));
    ASSERT_TRUE(s.WaitUntil([&] { return Oxygens().empty(); }, 10)) << "the new document is empty";
    s.WaitIdle(5);
    ASSERT_TRUE(Choose({"Edit", "Paste"}));
    EXPECT_TRUE(s.WaitUntil([&] { return !Oxygens().empty(); }, 10)) << "the pasted water\n" << s.ProgramLog();
    s.SaveScreen("first_hour_pasted");
}

// Ctrl+C offers the water to other programs too (one of them reads it as
// a molfile); Ctrl+N makes a new document and Ctrl+V adds the water to it.
TEST_F(FirstHour, AMoleculeCopiedWithTheKeysIsAMolfileForOthersAndPastesIntoANewDocument) {
    s.FocusMain();
    s.Key("ctrl+c");
    OVClipboardReader other(s.display);
    std::string molfile;
    ASSERT_TRUE(s.WaitUntil(
        [&] { return other.ReadText("chemical/x-mdl-molfile", &molfile) && molfile.find("M  END") != std::string::npos; },
        20))
        << s.ProgramLog();
    // A V2000 table of one oxygen bonded to two hydrogens.
    std::istringstream lines(molfile);
    std::string line;
    std::vector<std::string> symbols;
    int bonds = 0;
    for (int n = 0; std::getline(lines, line); ++n) {
        if (n == 3) {
            EXPECT_NE(line.find("V2000"), std::string::npos) << molfile;
        }
        if (n < 4 || line.rfind("M  ", 0) == 0) continue;
        if (line.size() >= 34 && line[31] != ' ')
            symbols.push_back(line.substr(31, 3));
        else if (line.size() >= 9)
            ++bonds;
    }
    std::sort(symbols.begin(), symbols.end());
    EXPECT_EQ(symbols, (std::vector<std::string>{"H  ", "H  ", "O  "})) << molfile;
    EXPECT_EQ(bonds, 2) << molfile;
    std::string smiles;
    EXPECT_TRUE(other.ReadText("UTF8_STRING", &smiles));
    EXPECT_NE(smiles.find('O'), std::string::npos) << smiles;

    s.Key("ctrl+n");
    ASSERT_TRUE(s.WaitUntil([&] { return Oxygens().empty(); }, 10)) << "the new document is empty";
    s.WaitIdle(5);
    s.Key("ctrl+v");
    EXPECT_TRUE(s.WaitUntil([&] { return !Oxygens().empty(); }, 10)) << "the pasted water\n" << s.ProgramLog();
    s.SaveScreen("first_hour_key_pasted");
}

// Methanol copied as a molfile in another program: Ctrl+V adds it to a new
// document.
TEST_F(FirstHour, AMolfileCopiedInAnotherProgramIsPastedIntoANewDocument) {
    // As RDKit writes it.
    const std::string methanol =
        "methanol\n     RDKit          3D\n\n  6  5  0  0  0  0  0  0  0  0999 V2000\n"
        "   -0.3883    0.0022    0.0052 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
        "    0.9066   -0.4213   -0.3745 O   0  0  0  0  0  0  0  0  0  0  0  0\n"
        "   -0.4354   -0.1284    1.1002 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
        "   -1.0791   -0.6894   -0.5399 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
        "   -0.5236    1.0459   -0.3126 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
        "    1.5198    0.1910    0.1215 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
        "  1  2  1  0\n  1  3  1  0\n  1  4  1  0\n  1  5  1  0\n  2  6  1  0\nM  END\n";
    s.FocusMain();
    s.Key("ctrl+n");
    ASSERT_TRUE(s.WaitUntil([&] { return Oxygens().empty(); }, 10)) << "the new document is empty";
    s.WaitIdle(5);
    OVClipboardOwner other(s.display, "chemical/x-mdl-molfile", methanol);
    s.FocusMain();
    s.Key("ctrl+v");
    EXPECT_TRUE(s.WaitUntil([&] { return !Oxygens().empty() && !s.Blobs(View(), IsCarbonGrey).empty(); }, 10))
        << "the pasted methanol\n" << s.ProgramLog();
    s.SaveScreen("first_hour_molfile_pasted");
    EXPECT_GT(other.answered(), 0);
}

// Semi-empirical theory picks AM1; OK takes it for water without a word.
TEST_F(FirstHour, AM1IsAcceptedForWaterInTheCalculationsDialog) {
    const Geometry c = OpenCalculations();
    ASSERT_TRUE(c.valid()) << s.ProgramLog();
    ASSERT_TRUE(s.ChoosePopupItem(c.x + kTheoryPopupX, c.y + kTheoryPopupY, PopupItems(kCalcTheoryMenu), "Semi-Empirical"));
    s.WaitIdle(5);
    s.SaveScreen("first_hour_am1");
    s.Click(c.x + kOkX, c.y + kOkY);
    EXPECT_TRUE(s.WaitGone("^Calculations$")) << s.ProgramLog();
    EXPECT_EQ(s.FindWindow("does not support", 2), 0u) << s.ProgramLog();
}

// An HF/3-21G energy job on the saved list, then the same with IR: the
// second save and job go as the first did.
TEST_F(FirstHour, ASavedListRunsASecondJobWithInfrared) {
    std::string psi4;
    if (!OVFindProgram("psi4", &psi4)) GTEST_SKIP() << "psi4 is not installed";
    Geometry c = OpenCalculations();
    ASSERT_TRUE(c.valid()) << s.ProgramLog();
    ASSERT_TRUE(s.ChoosePopupItem(c.x + kTheoryPopupX, c.y + kTheoryPopupY, PopupItems(kCalcTheoryMenu), "Hartree-Fock"));
    ASSERT_TRUE(s.ChoosePopupItem(c.x + kBasisPopupX, c.y + kBasisPopupY, PopupItems(kCalcBasisMenu), "3-21G"));
    s.WaitIdle(5);
    SubmitAndWaitForTheEnd(c);
    ASSERT_FALSE(HasFatalFailure());
    const std::string first = OVScreenSession::ReadFile(member());
    EXPECT_NE(first.find("\nENERGY\n"), std::string::npos) << "the first job's energy";

    c = OpenCalculations();
    ASSERT_TRUE(c.valid()) << s.ProgramLog();
    s.Click(c.x + kInfraredX, c.y + kInfraredY);
    s.WaitIdle(5);
    s.SaveScreen("first_hour_infrared");
    SubmitAndWaitForTheEnd(c);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_NE(OVScreenSession::ReadFile(member()), first) << "the second job wrote its results";
}

// Ethanol built with the kit's sp3 carbon and oxygen in place of the water
// and exported as an SD file: no atom is marked as an isotope.
TEST_F(FirstHour, KitBuiltEthanolIsExportedWithoutIsotopes) {
    ASSERT_TRUE(Choose({"Build", "Add Fragment"}));
    const unsigned long kitWindow = s.FindWindow("^Model Kit$");
    ASSERT_NE(kitWindow, 0u) << s.ProgramLog();
    const Geometry kit = s.WindowGeometry(kitWindow);
    ASSERT_TRUE(Choose({"Edit", "Clear"}));
    ASSERT_TRUE(s.WaitUntil([&] { return Oxygens().empty(); }, 10)) << "the water is cleared away";
    s.WaitIdle(5);
    s.Click(kit.x + kCarbonX, kit.y + kCarbonY);
    s.WaitIdle(5);
    s.FocusMain();
    s.Click(View().x + 300, View().y + 270);
    ASSERT_TRUE(s.WaitUntil([&] { return !s.Blobs(View(), IsValenceYellow).empty(); }, 10)) << "methane";
    s.WaitIdle(5);
    const int methane = Pixels(s.Blobs(View(), IsCarbonGrey));
    s.SaveScreen("first_hour_methane");
    ClickOuterValence();
    const bool ethane = s.WaitUntil([&] { return Pixels(s.Blobs(View(), IsCarbonGrey)) > methane * 3 / 2; }, 10);
    s.SaveScreen("first_hour_ethane");
    ASSERT_TRUE(ethane) << methane << " grey pixels before, " << Pixels(s.Blobs(View(), IsCarbonGrey)) << " after";
    s.WaitIdle(5);
    s.Click(kit.x + kOxygenX, kit.y + kOxygenY);
    s.WaitIdle(5);
    ClickOuterValence();
    const bool ethanol = s.WaitUntil([&] { return !Oxygens().empty(); }, 10);
    s.WaitIdle(5);
    s.SaveScreen("first_hour_ethanol");
    ASSERT_TRUE(ethanol) << "ethanol";

    ASSERT_TRUE(s.ChooseMenuItem({"File", "Export", "SD File\xE2\x80\xA6"}));
    const unsigned long dialog = s.FindWindow("^Export as .*SD$", 15);
    ASSERT_NE(dialog, 0u) << s.ProgramLog();
    s.WaitIdle(5);
    s.Key("Return");
    ASSERT_TRUE(s.WaitGone("^Export as .*SD$")) << s.ProgramLog();
    std::string sd;
    ASSERT_TRUE(s.WaitUntil(
        [&] {
            std::error_code ignored;
            for (const auto& e : fs::recursive_directory_iterator(s.dir, ignored))
                if (e.path().extension() == ".sdf" || e.path().extension() == ".sd")
                    sd = OVScreenSession::ReadFile(e.path().string());
            return sd.find("M  END") != std::string::npos;
        },
        10))
        << s.ProgramLog();
    EXPECT_EQ(sd.find("M  ISO"), std::string::npos) << sd;
    // The atom block: two carbons, an oxygen, six hydrogens, no mass differences.
    std::istringstream lines(sd);
    std::string line;
    int carbons = 0, oxygens = 0, hydrogens = 0;
    for (int n = 0; std::getline(lines, line); ++n) {
        if (n < 4 || line.size() < 36 || line[0] == 'M') continue;
        const std::string symbol = line.substr(31, 3);
        carbons += symbol == "C  ", oxygens += symbol == "O  ", hydrogens += symbol == "H  ";
        if (symbol[0] != ' ') {
            EXPECT_EQ(line.substr(34, 2), " 0") << line;
        }
    }
    EXPECT_EQ(carbons, 2);
    EXPECT_EQ(oxygens, 1);
    EXPECT_EQ(hydrogens, 6);
}

}  // namespace
