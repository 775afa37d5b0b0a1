// The spectra palette on a screen (label xvfb): the staged program opens a
// water document with computed vibrations, Display → Spectra opens the
// palette, ticking the strongest band plays it in the view, and the pointer
// resting on a cell of the table shows the cell's text as a help tag.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "CLMacGUI/MacGLX/OpenGL/tests/ViewScene.h"
#include "CLMacGUI/documents/CmdList.h"
#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/documents/OmolFile.h"
#include "CLMacGUI/documents/PropArchiveReader.h"
#include "CLMacGUI/documents/SectionFile.h"
#include "CLMacGUI/model/Molecule.h"
#include "platform/carbon/qd/QDCanvas.h"
#include "platform/carbon/qd/QDThemeText.h"
#include "platform/presenter/sdl/tests/support/ScreenSession.h"
#include "platform/quicktime/tests/support/GoldenImage.h"

namespace {

const std::string kFixtures = std::string(OV_SOURCE_DIR) + "/CLMacGUI/properties/tests/data";

std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Writes the psi4 water fixture (atoms and property archive with three
// modes and their IR intensities) as a molecule document; with a playing
// mode (from 0) the document says that mode was playing when it was saved.
bool WriteWaterDocument(const std::string& path, int playingMode = -1) {
    ViewScene scene;
    if (scene.open(64, 64) != 0) return false;
    _Molecule* m = scene.molecule;
    std::istringstream xyz(ReadText(kFixtures + "/water.xyz"));
    int atoms = 0;
    std::string line, symbol;
    xyz >> atoms;
    std::getline(xyz, line);
    std::getline(xyz, line);
    for (int i = 0; i < atoms; ++i) {
        double x, y, z;
        xyz >> symbol >> x >> y >> z;
        const int number = symbol == "H" ? 1 : 8;
        insertAtom(m, nullptr, number, number == 1 ? 1 : 4, 0, x, y, z);
    }
    free(m->name);
    m->name = strdup("water");
    m->calc.calcFlags |= 4;  // frequencies
    // The results were made with the document's own keywords.
    OVString* keywords = nullptr;
    OVString* archive = nullptr;
    std::string text = ReadText(kFixtures + "/water.proparc");
    const size_t end = text.find("ENDPROPARC");
    if (end != std::string::npos) text.erase(end);
    if (playingMode >= 0) {
        // The modes known in memory, one of them playing, as when it was saved.
        if (readOldProparcData(m, text.c_str()) != 0) return false;
        m->vibration.mode = playingMode;
        m->vibration.animating = 1;
    }
    bool ok = ComposeKeywordsLine(m, &keywords) == 0 && SetOVString(&archive, (text + "ENDPROPARC\n").c_str()) == 0 &&
              MakeProparcInitKeywordsBuffer(&archive, GetOVStringBuffer(keywords)) == 0 &&
              SetOVString(&m->cachedSections[kSectionPropArchive], GetOVStringBuffer(archive)) == 0 &&
              SaveOmolToPath(m, nullptr, path.c_str()) == 0;
    DisposeOVString(&keywords);
    DisposeOVString(&archive);
    scene.close();
    return ok;
}

// Pixels of a region that differ by more than 12 in a channel.
int Differing(const OVTestImage& a, const OVTestImage& b, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const size_t k = (size_t(y) * a.width + x) * 4;
            int worst = 0;
            for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(int(a.rgba[k + c]) - int(b.rgba[k + c])));
            n += worst > 12;
        }
    return n;
}

// Waits until the region [left, right) x [top, bottom) of the screen moves
// between two grabs 150 ms apart (a played mode); the grabs in a and b.
bool WaitForMotion(const OVScreenSession& s, int left, int top, int right, int bottom, OVTestImage* a,
                   OVTestImage* b) {
    return s.WaitUntil(
        [&] {
            if (!s.Screenshot(a)) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            return s.Screenshot(b) && Differing(*a, *b, left, top, right, bottom) > 20;
        },
        20);
}

// A text as the lists draw their cells (the small system font, black on
// white), cut to its ink.
OVTestImage CellText(const std::string& text) {
    OVTestImage out;
    GWorldPtr world = nullptr;
    Rect bounds = {0, 0, 24, 120};
    if (NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0) != noErr) return out;
    CGrafPtr port = nullptr;
    GDHandle device = nullptr;
    GetGWorld(&port, &device);
    SetGWorld(world, nullptr);
    const RGBColor black = {0, 0, 0}, white = {0xffff, 0xffff, 0xffff};
    RGBForeColor(&black);
    RGBBackColor(&white);
    EraseRect(&bounds);
    DrawThemeTextBox(text, kThemeSmallSystemFont, kThemeStateActive, false, &bounds, teFlushDefault, nullptr);
    SetGWorld(port, device);
    const PixMap* pm = GetPortBitMapForCopyBits(world);
    const auto* base = static_cast<const uint8_t*>(static_cast<const void*>(pm->baseAddr));
    int left = bounds.right, right = -1, top = bounds.bottom, bottom = -1;
    for (int y = 0; y < bounds.bottom; ++y)
        for (int x = 0; x < bounds.right; ++x)
            if (base[size_t(y) * pm->rowBytes + size_t(x) * 4] < 200)
                left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
    if (right >= left) {
        out.width = right - left + 1;
        out.height = bottom - top + 1;
        for (int y = top; y <= bottom; ++y)
            out.rgba.insert(out.rgba.end(), base + size_t(y) * pm->rowBytes + size_t(left) * 4,
                            base + size_t(y) * pm->rowBytes + size_t(right + 1) * 4);
    }
    DisposeGWorld(world);
    return out;
}

// Whether the text's pixels stand somewhere in a region of the screen.
bool ShowsText(const OVTestImage& screen, int x0, int y0, int x1, int y1, const OVTestImage& text) {
    for (int y = y0; y + text.height <= y1; ++y)
        for (int x = x0; x + text.width <= x1; ++x) {
            bool same = true;
            for (int ty = 0; same && ty < text.height; ++ty)
                for (int tx = 0; same && tx < text.width; ++tx) {
                    const uint8_t* a = &screen.rgba[(size_t(y + ty) * screen.width + size_t(x + tx)) * 4];
                    const uint8_t* b = &text.rgba[(size_t(ty) * text.width + size_t(tx)) * 4];
                    same = std::abs(int(a[0]) - int(b[0])) < 40;
                }
            if (same) return true;
        }
    return false;
}

// The table lists water's modes by their species in C2v, as the fixture
// stores them: the bend and the symmetric stretch A1, the other stretch B2.
TEST(SpectraOnScreen, WatersModesAreListedAsA1A1B2) {
    OVScreenSession s;
    ASSERT_TRUE(s.Start());
    const std::string document = s.dir + "/water.omol";
    ASSERT_TRUE(WriteWaterDocument(document));
    s.StartProgram({document});
    ASSERT_TRUE(s.MainWindow().valid()) << s.ProgramLog();
    const unsigned long id = s.OpenFromMenu({"Display", "Spectra"}, "^Spectra$");
    ASSERT_NE(id, 0u) << "Display → Spectra opened no palette\n" << s.ProgramLog();
    const OVScreenSession::Geometry palette = s.WindowGeometry(id);
    const OVTestImage a1 = CellText("A1"), b2 = CellText("B2");
    ASSERT_GT(a1.width, 0);
    ASSERT_GT(b2.width, 0);
    // The rows (18 pixels each, by frequency) under the table's header at
    // (8, 36); the mode is the last column, from 245 pixels in.
    auto modeCell = [&](const OVTestImage& screen, int row, const OVTestImage& text) {
        const int x0 = palette.x + 8 + 245, y0 = palette.y + 36 + 18 + 18 * row;
        return ShowsText(screen, x0, y0, x0 + 120, y0 + 18, text);
    };
    OVTestImage screen;
    ASSERT_TRUE(s.WaitUntil(
        [&] { return s.Screenshot(&screen) && modeCell(screen, 0, a1); }, 10))
        << "the first mode is A1";
    s.SaveScreen("modes");
    EXPECT_TRUE(modeCell(screen, 1, a1)) << "the second mode is A1";
    EXPECT_TRUE(modeCell(screen, 2, b2)) << "the third mode is B2";
    EXPECT_FALSE(modeCell(screen, 2, a1));
}

TEST(SpectraOnScreen, TickingTheStrongestBandPlaysItInTheView) {
    OVScreenSession s;
    ASSERT_TRUE(s.Start());
    const std::string document = s.dir + "/water.omol";
    ASSERT_TRUE(WriteWaterDocument(document));
    s.StartProgram({document});
    const OVScreenSession::Geometry main = s.MainWindow();
    ASSERT_TRUE(main.valid()) << s.ProgramLog();

    const unsigned long id = s.OpenFromMenu({"Display", "Spectra"}, "^Spectra$");
    ASSERT_NE(id, 0u) << "Display → Spectra opened no palette\n" << s.ProgramLog();
    const OVScreenSession::Geometry palette = s.WindowGeometry(id);
    s.SaveScreen("palette");

    // The rows sort by frequency; the strongest band (1826, 107 km/mol) is
    // the first row, under the 18-pixel header of the table at (8, 36).
    const int boxX = palette.x + 8 + 13, boxY = palette.y + 36 + 18 + 9;
    OVTestImage before;
    ASSERT_TRUE(s.Screenshot(&before));
    s.Click(boxX, boxY);

    // The view plays the mode: the molecule moves between two grabs, and
    // nothing outside the view (800 x 540 under the menu strip) changes.
    const int left = main.x, top = main.y + 22, right = main.x + 800, bottom = top + 540;
    OVTestImage a, b;
    ASSERT_TRUE(WaitForMotion(s, left, top, right, bottom, &a, &b)) << "the view does not play the mode";
    s.SaveScreen("playing");
    EXPECT_EQ(Differing(a, b, 0, 0, a.width, a.height), Differing(a, b, left, top, right, bottom))
        << "only the molecule's region changes while the view plays";
    EXPECT_GT(Differing(before, a, palette.x, palette.y, palette.x + palette.width, palette.y + palette.height), 0)
        << "the ticked box shows in the palette";
}

TEST(SpectraOnScreen, ThePointerRestingOnAFrequencyShowsItAsAHelpTag) {
    OVScreenSession s;
    ASSERT_TRUE(s.Start());
    const std::string document = s.dir + "/water.omol";
    ASSERT_TRUE(WriteWaterDocument(document));
    s.StartProgram({document});
    ASSERT_TRUE(s.MainWindow().valid()) << s.ProgramLog();
    const unsigned long id = s.OpenFromMenu({"Display", "Spectra"}, "^Spectra$");
    ASSERT_NE(id, 0u) << s.ProgramLog();
    const OVScreenSession::Geometry palette = s.WindowGeometry(id);
    s.WaitIdle(10);
    // The first row (the lowest frequency, 1826.10) under the table's
    // header; the frequency column follows the 26-pixel check boxes.
    const int x = palette.x + 8 + 26 + 40, y = palette.y + 36 + 18 + 9;
    s.MoveTo(x - 3, y - 3);
    s.MoveTo(x, y);
    const unsigned long tag = s.FindWindow("^Help tag: 1826\\.1", 10);
    s.SaveScreen("frequency_tag");
    ASSERT_NE(tag, 0u) << s.ProgramLog();
    // The check box column has no tag: moving there hides it.
    s.MoveTo(palette.x + 8 + 13, y);
    EXPECT_TRUE(s.WaitGone("^Help tag:", 5));
}

// A document saved while a mode played plays it again when it is opened,
// with nothing clicked.
TEST(SpectraOnScreen, ADocumentSavedWhileAModePlayedPlaysItWhenOpened) {
    OVScreenSession s;
    ASSERT_TRUE(s.Start());
    const std::string document = s.dir + "/water.omol";
    ASSERT_TRUE(WriteWaterDocument(document, 0));
    s.StartProgram({document});
    const OVScreenSession::Geometry main = s.MainWindow();
    ASSERT_TRUE(main.valid()) << s.ProgramLog();
    const int left = main.x, top = main.y + 22, right = main.x + main.width, bottom = main.y + main.height - 60;
    OVTestImage a, b;
    ASSERT_TRUE(WaitForMotion(s, left, top, right, bottom, &a, &b)) << "the view does not play the saved mode";
    s.SaveScreen("replaying");
}

}  // namespace
