// A chemist's session through the screen alone (label xvfb):
// the program starts with no file; File > New opens the model kit; a phenyl
// ring and an sp3 oxygen placed with the mouse make phenol; Build >
// Minimize ends with its last step shown in the status bar.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "platform/presenter/sdl/tests/support/ScreenSession.h"

namespace {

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

class ChemistSession : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(s.Start()); }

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

    // Presses a button of the kit until it is drawn chosen (a click right
    // after the kit opened may be lost).
    bool ClickKitButton(const Geometry& kit, int x, int y) const {
        const Geometry button = {kit.x + x - 15, kit.y + y - 6, 30, 12};
        for (int attempt = 0; attempt < 3; ++attempt) {
            s.Click(kit.x + x, kit.y + y);
            if (s.WaitUntil(
                    [&] {
                        OVTestImage screen;
                        return s.Screenshot(&screen) && s.CountColour(screen, button, kChosenButton, 10) > 200;
                    },
                    2))
                return true;
        }
        return false;
    }

    OVScreenSession s;
    Geometry main;
};

TEST_F(ChemistSession, PhenolIsBuiltWithTheKitAndMinimized) {
    s.StartProgram({});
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
    bool oxygen = false;
    for (int attempt = 0; attempt < 3 && !oxygen; ++attempt) {
        const Blob& v = valences[0];
        ClickView(mx + (v.x - mx) * 1.04, my + (v.y - my) * 1.04);
        oxygen = s.WaitUntil([&] { return !s.Blobs(View(), IsOxygenRed).empty(); }, 4);
    }
    ASSERT_TRUE(oxygen) << "the hydroxyl's oxygen";
    s.SaveScreen("session_phenol");

    // Build > Minimize: the status bar tells how the run ended.
    const Geometry prompt = {main.x + kPromptX, main.y + kPromptY, kPromptWidth, kPromptHeight};
    ASSERT_TRUE(Choose({"Build", "Minimize"}));
    EXPECT_TRUE(s.WaitForRegion("session_minimized.png", prompt, 12, 0.01, 30)) << "Iterations: in the prompt";
    s.SaveScreen("session_minimized");

    // TODO(shell): File > Save As… into a fresh folder, Setup >
    // Calculations… with the monitor, the surfaces, properties and sheet
    // windows, reopening and the image export: the save dialog opened from
    // the menu at this point of the session draws but takes no clicks or
    // keys, and every later step needs the saved document.
}

}  // namespace
