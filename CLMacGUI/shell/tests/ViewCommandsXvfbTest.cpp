// The view's commands on a screen (label xvfb: each test starts its own
// Xvfb and drives the staged program through XTEST as a person would).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/presenter/sdl/tests/support/ScreenSession.h"

namespace {

const std::string kProtein = std::string(OV_SOURCE_DIR) + "/CLMacGUI/formats/tests/data/pdb/1ubq.pdb";

// Pixels of two crops of one size that differ by more than 24 in a channel.
int Differing(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    int n = 0;
    for (size_t k = 0; k + 3 < a.size() && k + 3 < b.size(); k += 4) {
        int worst = 0;
        for (int i = 0; i < 3; ++i) worst = std::max(worst, std::abs(int(a[k + i]) - int(b[k + i])));
        n += worst > 24;
    }
    return n;
}

class ViewCommandsOnScreen : public ::testing::Test {
 protected:
    OVScreenSession s;

    // The questions of the PDB completion (missing bonds, hydrogens, water
    // hydrogens), each answered with Return as they come.
    void AnswerQuestions() {
        for (int asked = 0; asked < 5; ++asked) {
            const unsigned long w = s.FindWindow("appear to be missing|need hydrogens", asked == 0 ? 20 : 4);
            if (!w) return;
            const std::string title = s.WindowName(w);
            const OVScreenSession::Geometry g = s.WindowGeometry(w);
            s.Tool("xdotool mousemove " + OVScreenSession::At(g.x + 20, g.y + 20) + " key Return");
            s.WaitGone(title.substr(0, title.find('"')), 10);
        }
    }
    // The main view's region: below the menu strip, above the status bar.
    OVScreenSession::Geometry ViewRegion() const {
        const OVScreenSession::Geometry main = s.MainWindow();
        return {main.x + 4, main.y + 26, main.width - 8, main.height - 26 - 70};
    }
    std::vector<uint8_t> Crop(const OVScreenSession::Geometry& r) const {
        OVTestImage screen;
        if (!s.Screenshot(&screen)) return {};
        return OVCropTestImage(screen, r.x, r.y, r.width, r.height);
    }
    // Waits until the region differs from `from` in more (or, with fewer,
    // less) than `pixels` pixels; the last count.
    int WaitForChange(const OVScreenSession::Geometry& r, const std::vector<uint8_t>& from, int pixels, bool more) {
        int n = 0;
        OVScreenSession::WaitUntil(
            [&] {
                n = Differing(Crop(r), from);
                return more ? n > pixels : n < pixels;
            },
            10);
        return n;
    }
};

// A protein opens fitted into the view; Model > Ribbons draws its ribbons,
// and choosing it again takes them away.
TEST_F(ViewCommandsOnScreen, RibbonsOnAProteinComeAndGo) {
    ASSERT_TRUE(s.Start());
    s.StartProgram({kProtein});
    AnswerQuestions();
    const OVScreenSession::Geometry view = ViewRegion();
    ASSERT_TRUE(view.valid());
    const int area = view.width * view.height;
    // The atoms are drawn, and the frame settles.
    std::vector<uint8_t> atoms;
    ASSERT_TRUE(OVScreenSession::WaitUntil(
        [&] {
            std::vector<uint8_t> now = Crop(view);
            const bool settled = !atoms.empty() && Differing(now, atoms) < area / 1000;
            atoms = now;
            return settled;
        },
        20));

    // Fitted: the view's edges show only the background (its corner's colour).
    int edge = 0;
    const uint8_t* corner = &atoms[0];
    for (int y = 0; y < view.height; ++y)
        for (int x = 0; x < view.width; ++x) {
            if (x >= 10 && x < view.width - 10 && y >= 10 && y < view.height - 10) continue;
            const uint8_t* p = &atoms[(size_t(y) * view.width + x) * 4];
            edge += std::abs(p[0] - corner[0]) + std::abs(p[1] - corner[1]) + std::abs(p[2] - corner[2]) > 30;
        }
    EXPECT_LT(edge, 20) << "the protein fits the view";

    ASSERT_TRUE(s.ChooseMenuItem({"Model", "Ribbons"}));
    const int on = WaitForChange(view, atoms, area / 100, true);
    s.SaveScreen("ribbons-on");
    EXPECT_GT(on, area / 100) << "the ribbons cover a part of the view";

    ASSERT_TRUE(s.ChooseMenuItem({"Model", "Ribbons"}));
    const int off = WaitForChange(view, atoms, area / 1000, false);
    s.SaveScreen("ribbons-off");
    EXPECT_LT(off, area / 1000) << "the atoms alone again";
}

}  // namespace
