// What was saved stays saved and what was made is seen, through the screen
// alone (labels xvfb and engines; psi4 runs the jobs): a molecule pasted
// into a new document and saved has no undo that empties it, before or
// after its job; the HOMO of a document built in the kit is drawn right
// after its job while the kit's Add Fragment tool is still chosen.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "CLMacGUI/jobs/tests/support/ScreenJobs.h"
#include "CLMacGUI/shell/tests/support/JobSession.h"
#include "platform/presenter/sdl/tests/support/ScreenSession.h"
#include "platform/system/Processes.h"

namespace {

namespace fs = std::filesystem;
using Geometry = OVScreenSession::Geometry;

// The save dialog's folder line and Save button, in its content
// (resources/ui/NavDialogs.json).
constexpr int kFolderX = 300, kFolderY = 45, kActionX = 564, kActionY = 420;
// The surface palette's Add… button; the add dialog's kind popup and OK.
constexpr int kSurfaceAddX = 48, kSurfaceAddY = 196, kSurfaceKindX = 179, kSurfaceKindY = 21;
constexpr int kSurfaceOkX = 383, kSurfaceOkY = 192;
// The Edit menu list's first item, its text and shortcut only: below the menu
// strip, within the list (which ends left of the view's dark background).
constexpr int kEditMenuLeft = 60, kFirstItemTop = kOVMenuStripHeight + 3, kItemHeight = 20, kItemWidth = 160;

// Formic acid, as a person would have it from elsewhere.
const char kFormicAcid[] =
    "5\nformic acid\n"
    "C    0.000   0.000   0.000\n"
    "O    1.203   0.000   0.000\n"
    "O   -0.770   1.100   0.000\n"
    "H   -0.550  -0.940   0.000\n"
    "H   -0.200   1.880   0.000\n";

bool IsOxygenRed(const uint8_t* p) { return p[0] > 110 && p[1] < 60 && p[2] < 60; }
bool IsCarbonGrey(const uint8_t* p) {
    return p[0] > 25 && p[0] < 130 && std::abs(int(p[0]) - int(p[1])) < 12 && std::abs(int(p[1]) - int(p[2])) < 12;
}
// An orbital's lobes, lit and shaded, against the view's background.
bool IsBlueLobe(const uint8_t* p) { return p[2] > p[1] + 25 && p[2] > p[0] + 40; }
// The black of an enabled menu item's text; a disabled one is grey.
bool IsMenuInk(const uint8_t* p) { return p[0] < 70 && p[1] < 70 && p[2] < 70; }
bool IsDimmedText(const uint8_t* p) {
    return p[0] > 120 && p[0] < 200 && std::abs(int(p[0]) - int(p[1])) < 8 && std::abs(int(p[1]) - int(p[2])) < 8;
}

class SavedAndSeen : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string psi4;
        if (!OVFindProgram("psi4", &psi4)) GTEST_SKIP() << "psi4 is not installed";
        ASSERT_TRUE(s.Start());
        KeepTransactionLog(s);
    }
    void TearDown() override { EndSessionJobMonitor(s); }

    void Start(const std::vector<std::string>& files) {
        s.StartProgram(files, {"XDG_RUNTIME_DIR=" + s.dir});
        main = s.MainWindow();
        ASSERT_TRUE(main.valid()) << s.ProgramLog();
    }
    Geometry View() const { return {main.x, main.y + kOVMenuStripHeight, 600, 540}; }
    int Count(bool (*kind)(const uint8_t*)) const { return CountScreenPixels(s, View(), kind); }
    size_t Logged(const std::string& what, size_t from) const { return LoggedTimes(s, what, from); }
    // A menu item; the main window gets the keyboard back afterwards.
    bool Choose(const std::vector<std::string>& path) const {
        if (!s.ChooseMenuItem(path)) return false;
        s.WaitUntil([&] { return !s.MenuListOpen(0.1); }, 3);
        s.FocusMain();
        return true;
    }
    // The Edit menu's first item (Undo), drawn enabled (black text) or
    // dimmed; the menu is closed again.
    bool UndoOffered(const std::string& shot) const {
        s.FocusMain();
        s.Click(main.x + kEditMenuLeft + 10, main.y + kOVMenuStripHeight / 2);
        EXPECT_TRUE(s.MenuListOpen(5));
        s.WaitIdle(5);
        const Geometry item = {main.x + kEditMenuLeft, main.y + kFirstItemTop, kItemWidth, kItemHeight};
        const int ink = CountScreenPixels(s, item, IsMenuInk), dimmed = CountScreenPixels(s, item, IsDimmedText);
        s.SaveScreen(shot);
        s.Key("Escape");
        s.WaitUntil([&] { return !s.MenuListOpen(0.1); }, 3);
        s.FocusMain();
        EXPECT_GT(ink + dimmed, 20) << "the item is drawn";
        return ink > dimmed;
    }

    // The open Save As dialog saves into the session's folder (it starts in
    // the program's working folder) under the name it offers.
    void SaveAsInTheSessionFolder(unsigned long dialog) const {
        const Geometry d = s.WindowGeometry(dialog);
        s.WaitIdle(5);
        s.Click(d.x + kFolderX, d.y + kFolderY);
        s.Tool("xdotool key --repeat 120 --delay 5 BackSpace key --repeat 120 --delay 5 Delete");
        s.Type(s.dir);
        s.Key("Return");
        s.WaitIdle(5);
        s.Click(d.x + kActionX, d.y + kActionY);
        ASSERT_TRUE(s.WaitGone("^Save As$")) << s.ProgramLog();
    }

    // Submit in the Calculations dialog opened at `c`; a question to save
    // is answered Save, a Save As dialog with its Save button; then the
    // job's status windows are dismissed until its end has been shown.
    void SubmitAndWaitForTheEnd(const Geometry& c) const {
        const size_t logged = TransactionLog(s).size();
        s.Click(c.x + kCalcScreenSubmitX, c.y + kCalcScreenSubmitY);
        ASSERT_TRUE(s.WaitGone("^Calculations$")) << s.ProgramLog();
        if (s.FindWindow("save the changes", 5)) {
            s.Key("Return");
            ASSERT_TRUE(s.WaitGone("save the changes")) << s.ProgramLog();
        }
        if (const unsigned long save = s.FindWindow("^Save As$", 5)) SaveAsInTheSessionFolder(save);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(DismissTheJobsStatus(s, logged, 180), "");
        s.FocusMain();
    }

    OVScreenSession s;
    Geometry main;
};

// Formic acid from an XYZ file: Ctrl+A, Ctrl+C, Ctrl+N, Ctrl+V, Ctrl+S and
// Save in Save As. The Edit menu then offers no undo of the paste, and
// Ctrl+Z leaves the saved molecule alone, before its job and after it (an
// undo past the save emptied the computed document and called its archive
// corrupted).
TEST_F(SavedAndSeen, APastedMoleculeOnceSavedHasNoUndoBeforeOrAfterItsJob) {
    const std::string file = s.dir + "/formic_acid.xyz";
    std::ofstream(file) << kFormicAcid;
    Start({file});
    // A file of coordinates states no bond orders: the note of those placed,
    // then the software renderer's, which waits for it.
    ASSERT_TRUE(s.AnswerNote("modifications have been made to .formic_acid.xyz", 15)) << s.ProgramLog();
    s.AnswerRendererNote(15);
    ASSERT_TRUE(s.WaitUntil([&] { return Count(IsOxygenRed) > 20; }, 20)) << s.ProgramLog();
    s.FocusMain();
    s.Key("ctrl+a");
    s.Key("ctrl+c");
    s.WaitIdle(5);
    s.Key("ctrl+n");
    ASSERT_TRUE(s.WaitUntil([&] { return Count(IsOxygenRed) == 0; }, 10)) << "the new document is empty";
    s.WaitIdle(5);
    s.Key("ctrl+v");
    ASSERT_TRUE(s.WaitUntil([&] { return Count(IsOxygenRed) > 20; }, 10)) << "the pasted acid\n" << s.ProgramLog();
    s.WaitIdle(5);
    EXPECT_TRUE(UndoOffered("saved_stays_pasted")) << "Undo Paste, before the save";
    s.Key("ctrl+s");
    const unsigned long save = s.FindWindow("^Save As$", 15);
    ASSERT_NE(save, 0u) << s.ProgramLog();
    SaveAsInTheSessionFolder(save);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(fs::exists(s.dir + "/Formic acid.olst")) << s.ProgramLog();
    s.WaitIdle(5);
    EXPECT_FALSE(UndoOffered("saved_stays_saved")) << "no undo of the saved document";
    const int oxygen = Count(IsOxygenRed);
    s.Key("ctrl+z");
    s.WaitIdle(5);
    EXPECT_GT(Count(IsOxygenRed), oxygen / 2) << "the saved acid stays";

    const Geometry c = OpenCalculationsWithHartreeFock(s, "Energy", "STO-3G");
    ASSERT_TRUE(c.valid()) << s.ProgramLog();
    SubmitAndWaitForTheEnd(c);
    ASSERT_FALSE(HasFatalFailure());
    s.SaveScreen("saved_stays_computed");
    EXPECT_FALSE(UndoOffered("saved_stays_computed_edit_menu")) << "no undo after the job";
    s.Key("ctrl+z");
    s.WaitIdle(5);
    EXPECT_EQ(s.FindWindow("appears to be corrupted", 2), 0u) << s.ProgramLog();
    EXPECT_GT(Count(IsOxygenRed), oxygen / 2) << "the computed acid stays";
    s.SaveScreen("saved_stays_after_undo");
}

// A new document built in the kit (it starts in the Add Fragment tool) is
// computed (Submit leaves the tool while the job has the molecule, and the
// tool is chosen again after it); Display > Surfaces, Add…, the HOMO, OK:
// the lobes are drawn at once, the tool chosen (they showed only after
// Tools > View). The methane stands under the click that made it, before
// and after the job (the read-back moved it to its list's place).
TEST_F(SavedAndSeen, TheHomoOfAKitDocumentIsDrawnRightAfterItsJob) {
    Start({});
    s.FocusMain();
    s.Key("ctrl+n");
    ASSERT_NE(s.FindWindow("^Model Kit$", 15), 0u) << "the kit comes with the new document\n" << s.ProgramLog();
    s.WaitIdle(5);
    s.FocusMain();
    s.Click(View().x + 300, View().y + 250);
    ASSERT_TRUE(s.WaitUntil([&] { return Count(IsCarbonGrey) > 20; }, 10)) << "methane\n" << s.ProgramLog();
    s.WaitIdle(5);
    // The carbon lands under the pointer, and stays there through the job.
    auto carbon = [&] {
        const std::vector<OVScreenSession::Blob> blobs = s.Blobs(View(), IsCarbonGrey);
        return blobs.empty() ? OVScreenSession::Blob{} : blobs[0];
    };
    const OVScreenSession::Blob placed = carbon();
    EXPECT_NEAR(placed.x, View().x + 300, 15);
    EXPECT_NEAR(placed.y, View().y + 250, 15);

    const Geometry c = OpenCalculationsWithHartreeFock(s, "Energy", "STO-3G");
    ASSERT_TRUE(c.valid()) << s.ProgramLog();
    SubmitAndWaitForTheEnd(c);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(s.FindWindow("^Model Kit$", 1), 0u) << "Submit left the Add Fragment tool";
    ASSERT_TRUE(Choose({"Build", "Add Fragment"}));
    ASSERT_NE(s.FindWindow("^Model Kit$", 15), 0u) << "the Add Fragment tool is chosen again\n" << s.ProgramLog();
    s.WaitIdle(5);
    const OVScreenSession::Blob computed = carbon();
    EXPECT_NEAR(computed.x, placed.x, 6) << "the computed methane stays where it was put";
    EXPECT_NEAR(computed.y, placed.y, 6);

    ASSERT_TRUE(Choose({"Display", "Surfaces"}));
    const unsigned long palette = s.FindOtherWindow("^Surfaces$");
    ASSERT_NE(palette, 0u) << s.ProgramLog();
    s.WaitIdle(5);
    const Geometry p = s.WindowGeometry(palette);
    s.Click(p.x + kSurfaceAddX, p.y + kSurfaceAddY);
    const unsigned long add = s.FindWindow("^Add Surface$");
    ASSERT_NE(add, 0u) << s.ProgramLog();
    const Geometry a = s.WindowGeometry(add);
    const std::vector<std::string> kinds = {"density", "density (bond)", "HOMO-",     "HOMO", "LUMO", "LUMO+",
                                            "SOMO",    "potential",      "ionization", "spin", "Slice"};
    ASSERT_TRUE(s.ChoosePopupItem(a.x + kSurfaceKindX, a.y + kSurfaceKindY, kinds, "HOMO"));
    s.Click(a.x + kSurfaceOkX, a.y + kSurfaceOkY);
    ASSERT_TRUE(s.WaitGone("^Add Surface$")) << s.ProgramLog();
    const bool drawn = s.WaitUntil([&] { return Count(IsBlueLobe) > 500; }, 60);
    s.SaveScreen("kit_homo_after_job");
    EXPECT_TRUE(drawn) << Count(IsBlueLobe) << " blue pixels\n" << s.ProgramLog();
    EXPECT_NE(s.FindWindow("^Model Kit$", 1), 0u) << "drawn with the Add Fragment tool chosen";
}

}  // namespace
