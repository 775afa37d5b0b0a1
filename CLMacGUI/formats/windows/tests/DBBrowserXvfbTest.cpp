// The database browser and the retrieve-by-name window on a screen (label
// xvfb: its own Xvfb), driven as a person does: a phenol opened, its
// hydrogens picked as free valences, the browser's search, the third hit
// chosen (a press held in its view starts the tumbling, and the molecule
// turns) and retrieved into a new list; a name typed and retrieved.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "platform/presenter/sdl/tests/support/ScreenSession.h"

namespace {

using Geometry = OVScreenSession::Geometry;

struct Spot {
    int x, y, size;
};

bool IsHydrogenGrey(const uint8_t* p) {
    return p[0] >= 155 && p[0] <= 175 && std::abs(int(p[0]) - int(p[1])) < 6 && std::abs(int(p[0]) - int(p[2])) < 6;
}

// Blobs of the hydrogens' grey inside a region: their centres and sizes.
std::vector<Spot> HydrogenSpots(const OVTestImage& screen, const Geometry& r) {
    std::vector<int> seen(size_t(screen.width) * size_t(screen.height), 0);
    std::vector<Spot> spots;
    auto at = [&](int x, int y) { return &screen.rgba[(size_t(y) * size_t(screen.width) + size_t(x)) * 4]; };
    for (int y = r.y; y < r.y + r.height; ++y)
        for (int x = r.x; x < r.x + r.width; ++x) {
            if (seen[size_t(y) * screen.width + x] || !IsHydrogenGrey(at(x, y))) continue;
            long sx = 0, sy = 0;
            int n = 0;
            std::vector<std::pair<int, int>> stack = {{x, y}};
            seen[size_t(y) * screen.width + x] = 1;
            while (!stack.empty()) {
                auto [px, py] = stack.back();
                stack.pop_back();
                sx += px, sy += py, ++n;
                const int dx[] = {1, -1, 0, 0}, dy[] = {0, 0, 1, -1};
                for (int k = 0; k < 4; ++k) {
                    const int qx = px + dx[k], qy = py + dy[k];
                    if (qx < r.x || qy < r.y || qx >= r.x + r.width || qy >= r.y + r.height) continue;
                    int& mark = seen[size_t(qy) * screen.width + qx];
                    if (mark || !IsHydrogenGrey(at(qx, qy))) continue;
                    mark = 1;
                    stack.push_back({qx, qy});
                }
            }
            if (n >= 50) spots.push_back({int(sx / n), int(sy / n), n});
        }
    return spots;
}

OVTestImage Shot(const OVScreenSession& s) {
    OVTestImage image;
    s.Screenshot(&image);
    return image;
}

// Pixels of a region that differ between two shots.
int Differing(const OVTestImage& a, const OVTestImage& b, const Geometry& r) {
    const std::vector<uint8_t> x = OVCropTestImage(a, r.x, r.y, r.width, r.height);
    const std::vector<uint8_t> y = OVCropTestImage(b, r.x, r.y, r.width, r.height);
    int n = 0;
    for (size_t k = 0; k + 3 < x.size() && k + 3 < y.size(); k += 4)
        n += std::abs(int(x[k]) - int(y[k])) + std::abs(int(x[k + 1]) - int(y[k + 1])) +
                 std::abs(int(x[k + 2]) - int(y[k + 2])) > 40;
    return n;
}

// The rows a search or a retrieve reported at its end ("ended <rows>"), or
// -1 while it has not ended.
int EndedWith(const std::string& state) {
    return state.rfind("ended ", 0) == 0 ? std::atoi(state.c_str() + 6) : -1;
}
bool Ended(const std::string& state) { return EndedWith(state) >= 0; }

// The middle of the first item of the views' menu, from the top of its
// list (the list opens with its top left at the mouse).
int FirstItemMiddle() {
    MenuRef menu = nullptr;
    CreateNewMenu(9901, 0, &menu);
    AppendMenuItemTextWithCFString(menu, CFSTR("Tumble"), 0, 0, nullptr);
    OVImage list;
    std::vector<int> tops;
    OVComposeMenu(menu, 0, &list, &tops);
    DisposeMenu(menu);
    return tops.size() > 1 ? (tops[0] + tops[1]) / 2 : 10;
}

TEST(DBBrowserOnScreen, FragmentSearchAndRetrieveOfTheThirdHit) {
    OVScreenSession s;
    ASSERT_TRUE(s.Start()) << "Xvfb did not start";
    s.StartProgram({std::string(OV_TEST_DATA_DIR) + "/phenol.sdf"});
    const Geometry main = s.MainWindow();
    ASSERT_TRUE(main.valid()) << s.ProgramLog();
    // The phenol's six hydrogens, found while the view draws them plainly.
    const Geometry view = {main.x, main.y + 30, main.width, main.height - 130};
    OVTestImage screen;
    std::vector<Spot> hydrogens;
    s.WaitUntil([&] {
        hydrogens = s.Screenshot(&screen) ? HydrogenSpots(screen, view) : std::vector<Spot>();
        return hydrogens.size() == 6;
    }, 8);
    if (hydrogens.size() != 6) s.SaveScreen("dbbrowser-hydrogens");
    ASSERT_EQ(hydrogens.size(), 6u);

    ASSERT_TRUE(s.ChooseMenuItem({"Search", "Search Database"}));
    const unsigned long browser = s.FindWindow("^Database Browser$");
    ASSERT_NE(browser, 0u) << s.ProgramLog();
    const Geometry b = s.WindowGeometry(browser);
    // Picked in the search mode, they become free valences (orange); the
    // browser leaves them uncovered.
    for (const Spot& h : hydrogens) {
        ASSERT_TRUE(h.x < b.x || h.y < b.y);
        s.Click(h.x, h.y);
    }
    const uint32_t freeValenceOrange = 0xA04020;
    ASSERT_TRUE(s.WaitUntil(
        [&] { return s.Screenshot(&screen) && s.CountColour(screen, view, freeValenceOrange, 40) > 400; }, 8))
        << "the picked hydrogens are drawn as free valences";

    // Search: the hit table fills, and at its end the last row is selected
    // (the selection's blue appears in the table).
    const Geometry table = {b.x + 308, b.y + 30, 372, 226};
    const uint32_t selectionBlue = 0x3E79D8;
    s.Click(b.x + 535, b.y + b.height - 26);  // Search
    ASSERT_TRUE(s.WaitForState("database.search", Ended)) << "the search did not end: " << s.State("database.search");
    ASSERT_GE(EndedWith(s.State("database.search")), 3) << "rows of hits";
    ASSERT_TRUE(s.Screenshot(&screen));
    EXPECT_GT(s.CountColour(screen, table, 0x000000, 60), 2000) << "the rows of hits are drawn";
    // The third row, chosen by a click, is the only one selected.
    const Geometry third = {table.x, table.y + 2 * 18, table.width - 20, 18};
    s.Click(third.x + 60, third.y + 9);
    ASSERT_TRUE(s.Screenshot(&screen));
    ASSERT_GT(s.CountColour(screen, third, selectionBlue, 30), 1000) << "the third row is selected";
    EXPECT_LT(s.CountColour(screen, table, selectionBlue, 30), 2 * s.CountColour(screen, third, selectionBlue, 30));

    // The hit's view (content 12..h-80 x 12..0.4 w+20): a press held still
    // opens its menu, whose item starts the tumbling; from then on the
    // molecule turns between two pictures.
    const Geometry hitView = {b.x + 12, b.y + 12, int(0.4 * b.width) + 8, b.height - 92};
    const int vx = hitView.x + hitView.width / 2, vy = hitView.y + hitView.height / 2;
    ASSERT_TRUE(s.WaitIdle());
    const OVTestImage still = Shot(s);
    s.Tool("xdotool mousemove " + OVScreenSession::At(vx, vy) + " mousedown 1");
    const bool menuOpen = s.ListShownWithin(20);
    s.Tool(menuOpen ? "xdotool mousemove " + OVScreenSession::At(vx + 30, vy + FirstItemMiddle()) + " sleep 0.3 mouseup 1"
                    : std::string("xdotool mouseup 1"));
    ASSERT_TRUE(menuOpen) << "the held press opens the view's menu";
    OVTestImage before = still;
    for (int turn = 0; turn < 2; ++turn) {
        OVTestImage now;
        EXPECT_TRUE(s.WaitUntil([&] { return (now = Shot(s)), Differing(before, now, hitView) > 200; }, 10))
            << "the molecule turns (" << turn << ")";
        before = now;
    }
    s.SaveScreen("dbbrowser-tumbling");

    // Retrieve: a new list whose molecule, (4-acetamidophenyl)
    // 2-hydroxybenzoate, is drawn in the view beside the phenol (the view
    // taking in both): more of the view is covered than by the phenol
    // alone, and the phenol's six hydrogens are still seen, not covered.
    const Geometry left = {view.x, view.y, b.x - view.x, view.height};
    const uint32_t background = 0x004242;
    ASSERT_TRUE(s.ChooseMenuItem({"Build", "View"}));
    ASSERT_TRUE(s.WaitUntil([&] { return s.Screenshot(&screen); }, 4));
    const int area = left.width * left.height;
    const int phenolCover = area - s.CountColour(screen, left, background, 40);
    ASSERT_GT(phenolCover, 2000);
    // The browser stays open in the view mode: a click on its hit count
    // brings it to the front.
    s.Click(b.x + 340, b.y + b.height - 92);
    s.Click(b.x + 635, b.y + b.height - 26);  // Retrieve
    EXPECT_TRUE(s.WaitForState("database.retrieve", Ended)) << "the retrieve did not end";
    int cover = 0;
    size_t spots = 0;
    EXPECT_TRUE(s.WaitUntil([&] {
        if (!s.Screenshot(&screen)) return false;
        cover = area - s.CountColour(screen, left, background, 40);
        spots = HydrogenSpots(screen, left).size();
        return cover > phenolCover * 11 / 10 && spots >= 7;
    }, 20)) << "covered " << cover << " of the phenol's " << phenolCover << ", hydrogens seen " << spots;
    s.SaveScreen("dbbrowser");
}

}  // namespace

namespace {

// Retrieve by name as a person does it: the name typed into the window's
// field filters the list, the name chosen in the list (typed again there)
// is retrieved into a new list, drawn in the main view: benzene's six
// hydrogens and no oxygen or nitrogen.
TEST(RetrieveByNameOnScreen, TypedNameFiltersTheListAndRetrieveBuildsIt) {
    OVScreenSession s;
    ASSERT_TRUE(s.Start()) << "Xvfb did not start";
    s.StartProgram({});
    const Geometry main = s.MainWindow();
    ASSERT_TRUE(main.valid()) << s.ProgramLog();
    ASSERT_TRUE(s.ChooseMenuItem({"Search", "Retrieve…"}));
    const unsigned long window = s.FindWindow("^Retrieve Molecule by Name$");
    ASSERT_NE(window, 0u) << s.ProgramLog();
    const Geometry w = s.WindowGeometry(window);
    const Geometry list = {w.x + 14, w.y + 62, 300, 234};
    OVTestImage screen;
    ASSERT_TRUE(s.WaitUntil([&] { return s.Screenshot(&screen); }, 4));
    const std::vector<uint8_t> before = screen.rgba;
    auto listChanged = [&] {
        if (!s.Screenshot(&screen)) return false;
        for (int y = list.y; y < list.y + list.height; ++y)
            for (int x = list.x; x < list.x + list.width; ++x) {
                const size_t at = (size_t(y) * size_t(screen.width) + size_t(x)) * 4;
                if (std::memcmp(&screen.rgba[at], &before[at], 3) != 0) return true;
            }
        return false;
    };
    // The typing pause is the program's own timer: the session's wait
    // after the keys ends once it has fired and the list is drawn again.
    s.Type("benzene");
    ASSERT_TRUE(listChanged()) << "the list is refilled after the typing pause";
    s.Click(list.x + 60, list.y + 9);
    s.Type("benzene");  // type-select in the list: the first name that begins so
    const uint32_t selectionBlue = 0x3E79D8;
    ASSERT_TRUE(s.Screenshot(&screen));
    ASSERT_GT(s.CountColour(screen, list, selectionBlue, 30), 1000) << "a name is chosen";
    s.Click(w.x + 306, w.y + 323);  // Retrieve
    ASSERT_TRUE(s.WaitGone("^Retrieve Molecule by Name$", 10)) << s.ProgramLog();
    const Geometry view = {main.x, main.y + 30, main.width, main.height - 130};
    std::vector<Spot> hydrogens;
    s.WaitUntil([&] {
        hydrogens = s.Screenshot(&screen) ? HydrogenSpots(screen, view) : std::vector<Spot>();
        return hydrogens.size() == 6;
    }, 10);
    s.SaveScreen("retrieve-by-name");
    EXPECT_EQ(hydrogens.size(), 6u);
    EXPECT_LT(s.CountColour(screen, view, 0xFF0000, 60), 50) << "no oxygen";
    EXPECT_LT(s.CountColour(screen, view, 0x0000FF, 60), 50) << "no nitrogen";
}

}  // namespace

namespace {

// Where the status bar's database button is, beside the list popup of a
// one-molecule list.
constexpr int kDatabaseButtonX = 372, kDatabaseButtonFromBottom = 15;
// Where the molecule's name shows, right of that button.
constexpr int kNameFieldX = 398;

// The mini browser as a person uses it: a phenol opened from a file is
// named by the database once it has loaded; the status bar's database
// button opens the mini browser, which shows the database's phenol; its
// Replace puts that structure into the view, undoably.
TEST(MiniDBBrowserOnScreen, StatusBarButtonShowsTheCompoundAndReplaceTakesIt) {
    OVScreenSession s;
    ASSERT_TRUE(s.Start()) << "Xvfb did not start";
    s.StartProgram({std::string(OV_TEST_DATA_DIR) + "/phenol.sdf"});
    const Geometry main = s.MainWindow();
    ASSERT_TRUE(main.valid()) << s.ProgramLog();
    // The database loads a second after the start; until then the button
    // is inactive and a click does nothing. Once it has loaded, it names the
    // molecule in the field beside the button.
    const Geometry name = {main.x + kNameFieldX, main.y + main.height - kDatabaseButtonFromBottom - 7, 100, 14};
    OVTestImage screen;
    ASSERT_TRUE(s.WaitForState("names.database", [](const std::string& v) { return v == "loaded"; }))
        << "the database did not load";
    ASSERT_TRUE(s.Screenshot(&screen));
    ASSERT_GT(s.CountColour(screen, name, 0x000000, 60), 20) << "the database names the phenol";
    s.Click(main.x + kDatabaseButtonX, main.y + main.height - kDatabaseButtonFromBottom);
    const unsigned long mini = s.FindOtherWindow("^Phenol$");
    if (!mini) s.SaveScreen("mini-browser-button");
    ASSERT_NE(mini, 0u) << s.ProgramLog();
    const Geometry w = s.WindowGeometry(mini);
    // The view draws the entry on its white background.
    const Geometry view = {w.x + 12, w.y + 12, int(0.4 * w.width + 8), w.height - 32};
    EXPECT_TRUE(s.WaitUntil([&] {
        return s.Screenshot(&screen) && view.width * view.height - s.CountColour(screen, view, 0xFFFFFF, 8) > 2000;
    }, 8)) << "the phenol in the mini browser's view";

    // Replace: the main view shows the database's phenol, turned as it was
    // stored (the view beside the mini browser changes).
    const Geometry beside = {w.x + w.width, main.y + 30, main.x + main.width - w.x - w.width, main.height - 130};
    ASSERT_TRUE(s.Screenshot(&screen));
    const OVTestImage before = screen;
    s.Click(w.x + int(0.4 * w.width) + 20 + 15 + 40, w.y + w.height - 30);  // Replace
    auto changed = [&] {
        if (!s.Screenshot(&screen)) return 0;
        int n = 0;
        for (int y = beside.y; y < beside.y + beside.height; ++y)
            for (int x = beside.x; x < beside.x + beside.width; ++x) {
                const size_t at = (size_t(y) * size_t(screen.width) + size_t(x)) * 4;
                n += std::memcmp(&screen.rgba[at], &before.rgba[at], 3) != 0;
            }
        return n;
    };
    EXPECT_TRUE(s.WaitUntil([&] { return changed() > 1500; }, 10)) << s.ProgramLog();
    s.SaveScreen("mini-browser");
}

}  // namespace

namespace {

// What comes before Quit, after a phenol was opened and the browser shown.
struct BeforeQuit {
    const char* name;
    bool search;        // the browser's Search clicked, its hits listed
    const char* front;  // where the last click went: "main" (the document's window), "browser", or
                        // "hidden" (a click into the browser, then Ctrl+W, which hides it)
};

const BeforeQuit kBeforeQuit[] = {
    {"SearchThenTheDocumentInFront", true, "main"},
    {"SearchThenTheBrowserInFront", true, "browser"},
    {"SearchThenTheBrowserHidden", true, "hidden"},
    {"NoSearchThenTheDocumentInFront", false, "main"},
};

// Rows are named in test output by their name alone.
void PrintTo(const BeforeQuit& row, std::ostream* out) { *out << row.name; }

class QuitAfterABrowserSearch : public ::testing::TestWithParam<BeforeQuit> {};

// The browser's working list outlives the windows around it whatever order
// Quit disposes them in: the program ends with status 0 and, under the
// sanitize build, without a report. (With the document's window in front,
// the main view's pools were freed first and the browser then freed its
// list from them; freed memory is filled so that such a read shows.)
TEST_P(QuitAfterABrowserSearch, EndsCleanly) {
    const BeforeQuit& row = GetParam();
    OVScreenSession s;
    ASSERT_TRUE(s.Start()) << "Xvfb did not start";
    s.StartProgram({std::string(OV_TEST_DATA_DIR) + "/phenol.sdf"}, {"MALLOC_PERTURB_=165"});
    const Geometry main = s.MainWindow();
    ASSERT_TRUE(main.valid()) << s.ProgramLog();
    if (s.FindWindow("video hardware", 2)) {
        s.Key("Return");
        ASSERT_TRUE(s.WaitGone("video hardware"));
    }
    s.WaitIdle(10);
    s.FocusMain();
    ASSERT_TRUE(s.ChooseMenuItem({"Search", "Search Database"}));
    const unsigned long browser = s.FindWindow("^Database Browser$");
    ASSERT_NE(browser, 0u) << s.ProgramLog();
    const Geometry b = s.WindowGeometry(browser);
    s.WaitIdle(10);
    if (row.search) {
        const Geometry table = {b.x + 308, b.y + 30, 372, 226};
        s.Click(b.x + 535, b.y + b.height - 26);  // Search
        // The phenol itself is the one hit; at the search's end its row is
        // selected (blue while the table is active, grey otherwise).
        ASSERT_TRUE(s.WaitForState("database.search", Ended)) << s.ProgramLog();
        OVTestImage screen;
        ASSERT_TRUE(s.Screenshot(&screen));
        s.SaveScreen(std::string("browser-search-") + row.name);
        EXPECT_EQ(EndedWith(s.State("database.search")), 1) << "the phenol's row";
        ASSERT_GT(s.CountColour(screen, table, 0x3E79D8, 30) + s.CountColour(screen, table, 0xA0A0A0, 8), 2000)
            << "a row of hits\n" << s.ProgramLog();
    }
    const std::string front = row.front;
    if (front == "main") {
        s.Click(main.x + 40, main.y + 60);  // an empty corner of the view
        s.FocusMain();
    } else if (front == "browser") {
        s.Click(b.x + 340, b.y + b.height - 92);  // the hit count
        s.FocusWindow("^Database Browser$");
    } else {
        s.Click(b.x + 340, b.y + b.height - 92);
        s.FocusWindow("^Database Browser$");
        s.Key("ctrl+w");
        ASSERT_TRUE(s.WaitGone("^Database Browser$")) << s.ProgramLog();
        s.FocusMain();
    }
    s.WaitIdle(10);
    s.SaveScreen(std::string("quit-after-browser-") + row.name);
    s.Key("ctrl+q");
    // A changed document asks first: Don't Save.
    int status = -1000;
    unsigned long question = 0;
    s.WaitUntil([&] {
        if ((status = s.WaitForExit(0)) != -1000) return true;
        return (question = s.FindWindow("save the changes", 0)) != 0;
    }, 60);
    if (status == -1000 && question) {
        const Geometry q = s.WindowGeometry(question);
        s.WaitIdle(5);
        s.Click(q.x + 115, q.y + 99);  // Don't Save
    }
    if (status == -1000) status = s.WaitForExit(60);
    const std::string log = s.ProgramLog();
    EXPECT_EQ(status, 0) << log;
    EXPECT_EQ(log.find("Sanitizer"), std::string::npos) << log;
    EXPECT_EQ(log.find("runtime error"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Rows, QuitAfterABrowserSearch, ::testing::ValuesIn(kBeforeQuit),
                         [](const ::testing::TestParamInfo<BeforeQuit>& info) { return std::string(info.param.name); });

}  // namespace
