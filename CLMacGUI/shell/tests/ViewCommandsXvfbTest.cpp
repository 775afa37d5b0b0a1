// The view's commands on a screen (label xvfb: each test starts its own
// Xvfb and drives the staged program through XTEST as a person would).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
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
    // The PDB file's questions, then the software renderer's note, which
    // waits for them (no alert starts inside another).
    void AnswerQuestions() {
        s.AnswerQuestions("appear to be missing|need hydrogens", 5);
        s.AnswerRendererNote(5);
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
        s.WaitUntil(
            [&] {
                n = Differing(Crop(r), from);
                return more ? n > pixels : n < pixels;
            },
            10);
        return n;
    }
    // Waits until two grabs in a row differ in fewer than `pixels` pixels
    // (the frame is drawn and stays); the last grab in *frame.
    bool Settled(const OVScreenSession::Geometry& r, int pixels, std::vector<uint8_t>* frame) {
        std::vector<uint8_t> last;
        return s.WaitUntil(
            [&] {
                *frame = Crop(r);
                const bool same = !last.empty() && Differing(*frame, last) < pixels;
                last = *frame;
                return same;
            },
            20);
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
    ASSERT_TRUE(Settled(view, area / 1000, &atoms));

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

// The bounding box of what differs from the view's background (its
// corner's colour), as {left, top, right, bottom}; empty when nothing does.
std::vector<int> Extent(const std::vector<uint8_t>& crop, int width, int height) {
    int left = width, top = height, right = -1, bottom = -1;
    const uint8_t* corner = &crop[0];
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = &crop[(size_t(y) * width + x) * 4];
            if (std::abs(p[0] - corner[0]) + std::abs(p[1] - corner[1]) + std::abs(p[2] - corner[2]) <= 30) continue;
            left = std::min(left, x), right = std::max(right, x);
            top = std::min(top, y), bottom = std::max(bottom, y);
        }
    if (right < 0) return {};
    return {left, top, right, bottom};
}

// One notch of the wheel over the view zooms in by 3 %: the protein's
// drawn extent grows by that much.
TEST_F(ViewCommandsOnScreen, ANotchOfTheWheelZoomsThreePercent) {
    ASSERT_TRUE(s.Start());
    s.StartProgram({kProtein});
    AnswerQuestions();
    const OVScreenSession::Geometry view = ViewRegion();
    ASSERT_TRUE(view.valid());
    const int area = view.width * view.height;
    std::vector<uint8_t> before, after;
    ASSERT_TRUE(Settled(view, area / 2000, &before));
    const std::vector<int> from = Extent(before, view.width, view.height);
    ASSERT_EQ(from.size(), 4u);

    // Button 4 is a notch away from the person: zoom in.
    s.Tool("xdotool mousemove " + OVScreenSession::At(view.x + view.width / 2, view.y + view.height / 2) + " click 4");
    WaitForChange(view, before, area / 1000, true);
    ASSERT_TRUE(Settled(view, area / 2000, &after));
    s.SaveScreen("wheel-notch");
    const std::vector<int> to = Extent(after, view.width, view.height);
    ASSERT_EQ(to.size(), 4u);
    const double wide = double(to[2] - to[0]) / (from[2] - from[0]);
    const double high = double(to[3] - to[1]) / (from[3] - from[1]);
    EXPECT_NEAR(wide, 1.03, 0.008) << "width " << from[2] - from[0] << " -> " << to[2] - to[0];
    EXPECT_NEAR(high, 1.03, 0.008) << "height " << from[3] - from[1] << " -> " << to[3] - to[1];
}

// A list of three molecules of different sizes: Play steps the view
// through them with the list's name as the window's title, Pause stops;
// the slider clicked at its right end shows the last molecule and dragged
// to its left end the first again.
TEST_F(ViewCommandsOnScreen, PlayAListThenDragItsSlider) {
    ASSERT_TRUE(s.Start());
    const std::string three = s.dir + "/three.sdf";
    {
        std::ofstream out(three);
        for (int atoms : {3, 6, 9}) {
            // A zigzag chain of carbons: each molecule draws wider than the last.
            out << "chain" << atoms << "\n  hand\n\n";
            char counts[64];
            snprintf(counts, sizeof counts, "%3d%3d  0  0  0  0  0  0  0  0999 V2000\n", atoms, atoms - 1);
            out << counts;
            for (int i = 0; i < atoms; ++i) {
                char line[96];
                snprintf(line, sizeof line, "%10.4f%10.4f%10.4f C   0  0  0  0  0  0  0  0  0  0  0  0\n",
                         1.3 * i, 0.8 * (i % 2), 0.0);
                out << line;
            }
            for (int i = 1; i < atoms; ++i) {
                char line[32];
                snprintf(line, sizeof line, "%3d%3d  1  0\n", i, i + 1);
                out << line;
            }
            out << "M  END\n$$$$\n";
        }
    }
    s.StartProgram({three});
    const OVScreenSession::Geometry main = s.MainWindow();
    ASSERT_TRUE(main.valid()) << s.ProgramLog();
    const OVScreenSession::Geometry view = ViewRegion();
    // The status bar's second row (content coordinates from the left): Play
    // (and Pause in its place) at 44-68, the slider at 73-193.
    const int row = main.y + main.height - 14;
    const int play = main.x + 56, sliderLeft = main.x + 75, sliderRight = main.x + 191;
    ASSERT_TRUE(s.WaitIdle());
    const std::vector<uint8_t> first = Crop(view);
    const int some = view.width * view.height / 4000;
    // The drawn length of a chain (its larger side on the screen).
    auto length = [&](const std::vector<uint8_t>& crop) {
        const std::vector<int> e = Extent(crop, view.width, view.height);
        return e.empty() ? 0 : std::max(e[2] - e[0], e[3] - e[1]);
    };
    auto settledLength = [&] {
        std::vector<uint8_t> now;
        Settled(view, 1, &now);
        return length(now);
    };
    const int firstLength = length(first);
    ASSERT_GT(firstLength, 0) << "the first molecule is drawn";

    s.Click(play, row);
    EXPECT_NE(s.FindWindow("^three$", 10), 0u) << "a playing list is titled with its name";
    EXPECT_GT(WaitForChange(view, first, some, true), some) << "the next molecule is drawn";
    s.SaveScreen("playing");
    s.Click(play, row);  // Pause, in Play's place
    EXPECT_TRUE(s.WaitGone("^three$", 10)) << "a paused list is titled with its molecule";

    s.Click(sliderRight, row);
    const int lastLength = settledLength();
    s.SaveScreen("slider-right");
    EXPECT_GT(lastLength, 2 * firstLength) << "the slider's right end shows the longest chain";
    s.Drag(sliderRight, row, sliderLeft, row);
    const int backLength = settledLength();
    s.SaveScreen("slider-left");
    EXPECT_NEAR(backLength, firstLength, 3) << "dragged to its left end: the shortest chain again";
}

// A molecule file of one straight chain of `atoms` atoms of one element,
// centred on the origin as read.
void WriteChain(const std::string& path, const std::string& name, const char* symbol, int atoms, double spacing) {
    std::ofstream out(path);
    out << name << "\n  hand\n\n";
    char line[96];
    snprintf(line, sizeof line, "%3d%3d  0  0  0  0  0  0  0  0999 V2000\n", atoms, atoms - 1);
    out << line;
    for (int i = 0; i < atoms; ++i) {
        snprintf(line, sizeof line, "%10.4f%10.4f%10.4f %-3s 0  0  0  0  0  0  0  0  0  0  0  0\n",
                 spacing * (i - (atoms - 1) / 2.0), 0.0, 0.0, symbol);
        out << line;
    }
    for (int i = 1; i < atoms; ++i) {
        snprintf(line, sizeof line, "%3d%3d  1  0\n", i, i + 1);
        out << line;
    }
    out << "M  END\n$$$$\n";
}

bool IsOxygenRed(const uint8_t* p) { return p[0] > 110 && p[1] < 80 && p[2] < 80; }
bool IsNitrogenBlue(const uint8_t* p) {
    return p[2] > 95 && p[2] > p[0] + 25 && p[2] > p[1] + 25 && std::abs(int(p[0]) - int(p[1])) < 20;
}

// Two documents open at once stand side by side in the one view, and a
// click on either makes it current, the window's title following. The
// atom clicked is selected: the delete key deletes it. Zoomed in, Center
// brings what is shown back to fill the view.
TEST_F(ViewCommandsOnScreen, TwoDocumentsStandSideBySideAndTakeTheirClicks) {
    ASSERT_TRUE(s.Start());
    const std::string left = s.dir + "/left.sdf", right = s.dir + "/right.sdf";
    WriteChain(left, "ozone", "O", 3, 1.3);
    WriteChain(right, "dinitrogen", "N", 2, 1.1);
    s.StartProgram({left, right});
    ASSERT_TRUE(s.MainWindow().valid()) << s.ProgramLog();
    const OVScreenSession::Geometry view = ViewRegion();
    const int area = view.width * view.height;
    std::vector<uint8_t> frame;
    ASSERT_TRUE(s.WaitUntil(
        [&] { return s.Blobs(view, IsOxygenRed).size() >= 3 && s.Blobs(view, IsNitrogenBlue).size() >= 2; }, 30))
        << s.ProgramLog();
    ASSERT_TRUE(Settled(view, area / 2000, &frame));
    s.SaveScreen("two-documents");
    const std::vector<OVScreenSession::Blob> oxygens = s.Blobs(view, IsOxygenRed);
    const std::vector<OVScreenSession::Blob> nitrogens = s.Blobs(view, IsNitrogenBlue);
    double oxygenRight = 0, nitrogenLeft = 1e9;
    for (const auto& b : oxygens) oxygenRight = std::max(oxygenRight, b.x);
    for (const auto& b : nitrogens) nitrogenLeft = std::min(nitrogenLeft, b.x);
    EXPECT_LT(oxygenRight + 20, nitrogenLeft) << "the second document stands to the right of the first";

    auto title = [&] { return s.WindowName(s.MainWindowId(5)); };
    auto titleSays = [&](const std::string& name) {
        return s.WaitUntil([&] { return title().find(name) != std::string::npos; }, 10);
    };
    EXPECT_TRUE(titleSays("dinitrogen")) << "the last opened is current: " << title();
    // One click on an oxygen: the first document is current.
    s.Click(int(oxygens[0].x), int(oxygens[0].y));
    EXPECT_TRUE(titleSays("ozone")) << title();
    // One click on a nitrogen: the second again, with that atom selected.
    const OVScreenSession::Blob nitrogen = nitrogens[0];
    s.Click(int(nitrogen.x), int(nitrogen.y));
    EXPECT_TRUE(titleSays("dinitrogen")) << title();
    ASSERT_TRUE(s.WaitIdle());
    s.SaveScreen("nitrogen-selected");

    // The delete key deletes the selected atom; its partner stays.
    s.FocusMain();
    s.Key("BackSpace");
    EXPECT_TRUE(s.WaitUntil([&] { return s.Blobs(view, IsNitrogenBlue).size() == 1; }, 10))
        << s.Blobs(view, IsNitrogenBlue).size() << " nitrogens";
    EXPECT_EQ(s.Blobs(view, IsOxygenRed).size(), 3u) << "the other document is not touched";
    s.SaveScreen("nitrogen-deleted");

    // Five notches of the wheel zoom the scene in; Model > Center fits it:
    // centred, its spheres' larger side nine tenths of the view's (the
    // atoms drawn inside them a little less).
    ASSERT_TRUE(Settled(view, area / 2000, &frame));
    for (int notch = 0; notch < 5; ++notch) {
        const std::vector<uint8_t> before = Crop(view);
        s.Tool("xdotool mousemove " + OVScreenSession::At(view.x + view.width / 2, view.y + view.height / 2) +
               " click 4");
        WaitForChange(view, before, area / 4000, true);
    }
    ASSERT_TRUE(Settled(view, area / 2000, &frame));
    const std::vector<int> zoomed = Extent(frame, view.width, view.height);
    ASSERT_TRUE(s.ChooseMenuItem({"Model", "Center"}));
    WaitForChange(view, frame, area / 1000, true);
    ASSERT_TRUE(Settled(view, area / 2000, &frame));
    s.SaveScreen("centred");
    const std::vector<int> fitted = Extent(frame, view.width, view.height);
    ASSERT_EQ(fitted.size(), 4u);
    ASSERT_EQ(zoomed.size(), 4u);
    const double wide = double(fitted[2] - fitted[0]) / view.width, high = double(fitted[3] - fitted[1]) / view.height;
    EXPECT_GT(std::max(wide, high), 0.6) << "fills the view";
    EXPECT_LT(std::max(wide, high), 0.92) << "with room to spare";
    // The spheres' box is centred: the atoms, level with each other, are
    // centred up and down, and stand clear of both sides.
    EXPECT_NEAR((fitted[1] + fitted[3]) / 2.0, view.height / 2.0, view.height * 0.04) << "centred up and down";
    EXPECT_GT(fitted[0], view.width / 25) << "clear of the left side";
    EXPECT_LT(fitted[2], view.width - view.width / 25) << "clear of the right side";
}

}  // namespace

namespace {

// The blob whose centre is nearest to another blob of the list (two
// neighbours of one chain): the pair, for the bond between them.
std::pair<OVScreenSession::Blob, OVScreenSession::Blob> Neighbours(const std::vector<OVScreenSession::Blob>& blobs) {
    std::pair<OVScreenSession::Blob, OVScreenSession::Blob> best;
    double nearest = 1e18;
    for (size_t i = 0; i < blobs.size(); ++i)
        for (size_t j = i + 1; j < blobs.size(); ++j) {
            const double d = std::hypot(blobs[i].x - blobs[j].x, blobs[i].y - blobs[j].y);
            if (d < nearest) nearest = d, best = {blobs[i], blobs[j]};
        }
    return best;
}

}  // namespace

// Closing the document that holds the selection, the ways a person does:
// an atom clicked, then Ctrl+W; a bond clicked, then File > Close; several
// atoms shift-clicked, then Ctrl+Q. The program stays up with the other
// documents shown and titled after what it shows, and at last quits
// cleanly.
TEST_F(ViewCommandsOnScreen, ClosingTheDocumentWithASelectionKeepsTheOthers) {
    ASSERT_TRUE(s.Start());
    const std::string ozone = s.dir + "/ozone.sdf", dinitrogen = s.dir + "/dinitrogen.sdf", azide = s.dir + "/azide.sdf";
    WriteChain(ozone, "ozone", "O", 3, 1.3);
    WriteChain(dinitrogen, "dinitrogen", "N", 2, 2.4);
    WriteChain(azide, "azide", "N", 3, 1.2);
    s.StartProgram({ozone, dinitrogen, azide});
    ASSERT_TRUE(s.MainWindow().valid()) << s.ProgramLog();
    const OVScreenSession::Geometry view = ViewRegion();
    const int area = view.width * view.height;
    auto oxygens = [&] { return s.Blobs(view, IsOxygenRed); };
    auto nitrogens = [&] { return s.Blobs(view, IsNitrogenBlue); };
    auto alive = [&] { return OVWaitForProcess(s.program, 0) == -1000; };
    auto title = [&] { return s.WindowName(s.MainWindowId(5)); };
    std::vector<uint8_t> frame;
    ASSERT_TRUE(s.WaitUntil([&] { return oxygens().size() >= 3 && nitrogens().size() >= 5; }, 30)) << s.ProgramLog();
    ASSERT_TRUE(Settled(view, area / 2000, &frame));
    s.SaveScreen("closing-three-documents");

    // The azide stands rightmost: one of its atoms clicked, then Ctrl+W.
    std::vector<OVScreenSession::Blob> n = nitrogens();
    const OVScreenSession::Blob rightmost =
        *std::max_element(n.begin(), n.end(), [](const auto& a, const auto& b) { return a.x < b.x; });
    s.Click(int(rightmost.x), int(rightmost.y));
    ASSERT_TRUE(s.WaitIdle());
    s.SaveScreen("closing-azide-atom-selected");
    s.FocusMain();
    s.Key("ctrl+w");
    EXPECT_TRUE(s.WaitUntil([&] { return nitrogens().size() == 2; }, 15)) << nitrogens().size() << " nitrogens";
    ASSERT_TRUE(alive()) << s.ProgramLog();
    EXPECT_EQ(oxygens().size(), 3u) << "the ozone stays";
    EXPECT_TRUE(s.WaitUntil([&] { return title().find("azide") == std::string::npos; }, 10)) << title();
    s.SaveScreen("closing-azide-closed");

    // The dinitrogen's bond clicked between its atoms, then File > Close.
    const auto pair = Neighbours(nitrogens());
    s.Click(int((pair.first.x + pair.second.x) / 2), int((pair.first.y + pair.second.y) / 2));
    EXPECT_TRUE(s.WaitUntil([&] { return title().find("dinitrogen") != std::string::npos; }, 10)) << title();
    ASSERT_TRUE(s.WaitIdle());
    s.SaveScreen("closing-dinitrogen-bond-selected");
    ASSERT_TRUE(s.ChooseMenuItem({"File", "Close"}));
    EXPECT_TRUE(s.WaitUntil([&] { return nitrogens().empty(); }, 15)) << nitrogens().size() << " nitrogens";
    ASSERT_TRUE(alive()) << s.ProgramLog();
    EXPECT_EQ(oxygens().size(), 3u) << "the ozone stays";
    EXPECT_TRUE(s.WaitUntil([&] { return title().find("ozone") != std::string::npos; }, 10)) << title();
    s.SaveScreen("closing-dinitrogen-closed");

    // Two oxygens, the second shift-clicked, then Ctrl+Q: the program ends.
    const std::vector<OVScreenSession::Blob> o = oxygens();
    ASSERT_GE(o.size(), 2u);
    s.Click(int(o[0].x), int(o[0].y));
    ASSERT_TRUE(s.WaitIdle());
    s.Tool("xdotool mousemove " + OVScreenSession::At(int(o[1].x), int(o[1].y)) +
           " keydown shift click 1 keyup shift");
    ASSERT_TRUE(s.WaitIdle());
    s.SaveScreen("closing-ozone-atoms-selected");
    s.FocusMain();
    s.Key("ctrl+q");
    EXPECT_EQ(s.WaitForExit(20), 0) << s.ProgramLog();
}
