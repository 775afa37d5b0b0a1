// The palettes that follow the current molecule on a screen (label xvfb):
// the staged program opens two saved lists, the Regression and Labels
// palettes show the list made current when the other one closes, and with
// every palette open the last list closes without harm, taking the
// palettes of a molecule with it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "CLMacGUI/documents/DocumentFiles.h"
#include "CLMacGUI/documents/ListPackage.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/model/Molecule.h"
#include "platform/presenter/sdl/tests/support/ScreenSession.h"
#include "platform/quicktime/tests/support/GoldenImage.h"

namespace {

// A saved list of one water molecule with these atom labels (label kind)
// and these sheet columns.
bool WriteList(const std::string& package, int32_t labelKind, const std::vector<const char*>& columns) {
    RegisterListDocumentTypes();
    MolEntityPools* pools = initMolEntityPools();
    _DocInfo* doc = nullptr;
    _MoleculeList* list = nullptr;
    bool ok = pools && NewListDocument(&doc, &list, pools) == 0;
    _Molecule* m = ok ? NewListMolecule(list, pools, nullptr) : nullptr;
    if (m) {
        insertAtom(m, nullptr, 8, 4, 0, 0, 0, 0.1173);
        insertAtom(m, nullptr, 1, 1, 0, 0, 0.7572, -0.4692);
        insertAtom(m, nullptr, 1, 1, 0, 0, -0.7572, -0.4692);
        m->labelKind = labelKind;
        for (const char* title : columns) AddListCell(&list->columnCells, title, "MolWt()");
        ok = SaveListPackage(list, package.c_str(), false) == 0;
    } else {
        ok = false;
    }
    if (doc) DisposeDocument(&doc);
    if (pools) freeMolEntityPools(pools);
    return ok;
}

// The pixels of a window's area on the screen.
std::vector<uint8_t> Area(const OVScreenSession& s, const OVScreenSession::Geometry& g) {
    OVTestImage screen;
    std::vector<uint8_t> out;
    if (!s.Screenshot(&screen)) return out;
    for (int y = std::max(g.y, 0); y < std::min(g.y + g.height, screen.height); ++y)
        for (int x = std::max(g.x, 0); x < std::min(g.x + g.width, screen.width); ++x) {
            const size_t k = (size_t(y) * screen.width + x) * 4;
            out.insert(out.end(), screen.rgba.begin() + long(k), screen.rgba.begin() + long(k) + 3);
        }
    return out;
}

// File → Close List, saving the list when asked (a list opened from its
// package is asked about).
::testing::AssertionResult CloseList(const OVScreenSession& s) {
    if (!s.ChooseMenuItem({"File", "Close List"})) return ::testing::AssertionFailure() << "no File → Close List";
    if (s.FindWindow("save the changes", 5) != 0) {
        s.Key("Return");
        if (!s.WaitGone("save the changes")) return ::testing::AssertionFailure() << "the question stays";
    }
    return ::testing::AssertionSuccess();
}

TEST(PalettesOnScreen, PalettesFollowTheListMadeCurrentAndCloseWithTheLastList) {
    OVScreenSession s;
    ASSERT_TRUE(s.Start());
    const std::string first = s.dir + "/first.olst", second = s.dir + "/second.olst";
    // Display → Regression wants three data columns.
    ASSERT_TRUE(WriteList(first, 1, {"Energy", "Volume", "Area"}));
    ASSERT_TRUE(WriteList(second, 4, {"Dipole", "Weight", "Charge"}));
    s.StartProgram({first, second});
    ASSERT_TRUE(s.MainWindow().valid()) << s.ProgramLog();
    s.WaitIdle(10);

    // The last list opened is current.
    const unsigned long regression = s.OpenFromMenu({"Display", "Regression"}, "^Regression$");
    ASSERT_NE(regression, 0u) << s.ProgramLog();
    const unsigned long labels = s.OpenFromMenu({"Options", "Labels…"}, "^Labels$");
    ASSERT_NE(labels, 0u) << s.ProgramLog();
    s.WaitIdle(10);
    const OVScreenSession::Geometry regressionArea = s.WindowGeometry(regression);
    const OVScreenSession::Geometry labelsArea = s.WindowGeometry(labels);
    const std::vector<uint8_t> regressionBefore = Area(s, regressionArea), labelsBefore = Area(s, labelsArea);
    s.SaveScreen("second_current");

    // Closing it makes the first list current: both palettes show it.
    ASSERT_TRUE(CloseList(s)) << s.ProgramLog();
    EXPECT_TRUE(s.WaitUntil([&] { return Area(s, regressionArea) != regressionBefore; }, 10))
        << "the regression palette still shows the closed list";
    EXPECT_TRUE(s.WaitUntil([&] { return Area(s, labelsArea) != labelsBefore; }, 10))
        << "the labels palette still shows the closed list's labels";
    s.SaveScreen("first_current");

    // Every palette the molecule allows open (it has no spectra), the last
    // list closes.
    for (const auto& [path, title] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"Display", "Surfaces"}, "^Surfaces$"},
             {{"Display", "Properties"}, "Properties$"}}) {
        SCOPED_TRACE(title);
        ASSERT_NE(s.OpenFromMenu(path, title), 0u) << s.ProgramLog();
    }
    s.WaitIdle(10);
    ASSERT_TRUE(CloseList(s)) << s.ProgramLog();
    for (const char* title : {"^Regression$", "^Labels$", "^Surfaces$", "Properties$"}) {
        SCOPED_TRACE(title);
        EXPECT_TRUE(s.WaitGone(title, 10)) << s.ProgramLog();
    }
    s.SaveScreen("no_list");
    EXPECT_TRUE(s.WaitIdle(10)) << "the program is gone\n" << s.ProgramLog();
    EXPECT_TRUE(s.MainWindow(5).valid()) << s.ProgramLog();
}

}  // namespace
