// The model kit on a screen (label xvfb: each test starts its own Xvfb):
// a person opens a document, clears it in the add mode and builds with the
// mouse from the kit: phenylacetic acid from an sp3 carbon, a phenyl ring
// and a carboxyl group, minimized; benzene saved under a new name through
// the save dialog; and a tripeptide from the amino-acid pane's sequence.
// Ethane's bond broken by a click in the break-bond mode. The molecule is
// read back from the saved document. A SMILES fragment of the kit's
// library shown in the preview and joined; one without hydrogens placed,
// and one that cannot join saying so.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/presenter/sdl/tests/support/ScreenSession.h"

namespace {

namespace fs = std::filesystem;

struct Atom {
    int element;
    double x, y, z;
};

// The atoms of the first molecule of a saved document: the lines
// "Z x y z" of its input section, up to ENDCART.
std::vector<Atom> SavedAtoms(const std::string& text) {
    std::vector<Atom> atoms;
    size_t at = text.find("BEGININPUT");
    if (at == std::string::npos) return atoms;
    std::istringstream in(text.substr(at, text.find("ENDCART", at) - at));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        Atom a;
        std::string rest;
        if (fields >> a.element >> a.x >> a.y >> a.z && !(fields >> rest)) atoms.push_back(a);
    }
    return atoms;
}

std::map<int, int> Formula(const std::vector<Atom>& atoms) {
    std::map<int, int> f;
    for (const Atom& a : atoms) ++f[a.element];
    return f;
}

double ShortestDistance(const std::vector<Atom>& atoms) {
    double best = 1e9;
    for (size_t i = 0; i < atoms.size(); ++i)
        for (size_t j = i + 1; j < atoms.size(); ++j)
            best = std::min(best, std::hypot(atoms[i].x - atoms[j].x, atoms[i].y - atoms[j].y, atoms[i].z - atoms[j].z));
    return best;
}

using Blob = OVScreenSession::Blob;

class KitScreen : public ::testing::Test {
  protected:
    using Geometry = OVScreenSession::Geometry;

    // Whether openbox runs on the display before the program starts.
    virtual bool UnderAWindowManager() const { return false; }

    void SetUp() override {
        ASSERT_TRUE(s.Start());
        if (UnderAWindowManager()) {
            ASSERT_TRUE(s.StartWindowManager());
        }
        document = s.dir + "/water.omol";
        fs::copy_file(std::string(OV_SOURCE_DIR) + "/CLMacGUI/documents/tests/data/omol/first_save.omol", document);
        s.StartProgram({document});
        main = s.MainWindow();
        ASSERT_TRUE(main.valid()) << s.ProgramLog();
        // The view: the main window's content under its 22-pixel strip.
        view = {main.x, main.y + 22, main.width, 540};
    }

    // Chooses a menu item; the main window is focused again as a window
    // manager would.
    bool Choose(const std::vector<std::string>& path) const {
        if (!s.ChooseMenuItem(path)) return false;
        s.WaitUntil([&] { return !s.MenuListOpen(0.1); }, 3);
        FocusMain();
        return true;
    }

    void CannotJoinThenPlaceBeside(const std::string& keys);
    // The add mode shows the kit; Clear empties the molecule.
    void OpenKitOnAnEmptyMolecule() {
        ASSERT_TRUE(Choose({"Build", "Add Fragment"}));
        ASSERT_NE(s.FindWindow("^Model Kit$"), 0u) << s.ProgramLog();
        ASSERT_TRUE(Choose({"Edit", "Clear"}));
        ASSERT_TRUE(s.WaitUntil([&] { return Blobs(IsAtomGrey).empty() && Blobs(IsOxygenRed).empty(); }, 10))
            << "the water is cleared away";
        const unsigned long kitWindow = s.FindWindow("^Model Kit$");
        ASSERT_NE(kitWindow, 0u);
        kit = s.WindowGeometry(kitWindow);
    }

    // A control of the kit at its content point.
    void ClickKit(int x, int y) const { s.Click(kit.x + x, kit.y + y); }
    // The kit's SMILES button, the text typed into its dialog, "Optimize
    // the fragment" off (the fragment as read), OK; the dialog closes.
    void TypeSmiles(const std::string& smiles) const {
        ClickKit(175, 373);  // "SMILES…"
        const unsigned long dialog = s.FindWindow("^Custom SMILES$", 10);
        ASSERT_NE(dialog, 0u) << s.ProgramLog();
        const Geometry d = s.WindowGeometry(dialog);
        s.Type(smiles);
        s.Click(d.x + 20, d.y + 112);   // "Optimize the fragment" off
        s.Click(d.x + 267, d.y + 146);  // OK
        ASSERT_TRUE(s.WaitUntil([&] { return s.FindWindow("^Custom SMILES$", 0.1) == 0; }, 20)) << s.ProgramLog();
    }
    // The charge and multiplicity of a saved document's input section (the
    // line of two numbers after its keywords and title).
    static std::pair<int, int> ChargeAndMultiplicity(const std::string& saved) {
        std::istringstream in(saved.substr(std::min(saved.size(), saved.find("BEGININPUT"))));
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string rest;
            int charge = 0, multiplicity = 0;
            if (fields >> charge >> multiplicity && !(fields >> rest)) return {charge, multiplicity};
        }
        return {-99, -99};
    }
    // A click in the main view, its window focused first as a window
    // manager focuses the window clicked.
    void ClickView(double x, double y) const {
        FocusMain();
        s.Click(int(std::lround(x)), int(std::lround(y)));
    }
    void FocusMain() const { s.FocusMain(); }

    static bool IsValenceYellow(const uint8_t* p) {
        return p[0] > 110 && p[1] > 110 && p[2] < 90 && std::abs(int(p[0]) - int(p[1])) < 70;
    }
    static bool IsAtomGrey(const uint8_t* p) {
        return p[0] > 25 && p[0] < 130 && std::abs(int(p[0]) - int(p[1])) < 12 && std::abs(int(p[1]) - int(p[2])) < 12;
    }
    static bool IsOxygenRed(const uint8_t* p) { return p[0] > 110 && p[1] < 60 && p[2] < 60; }

    // The view's connected patches of a kind of pixel, largest first.
    std::vector<Blob> Blobs(bool (*kind)(const uint8_t*)) const { return s.Blobs(view, kind); }

    // The outer end of a free valence drawn as a stub: of the stub's yellow
    // pixels (those joined to the one nearest its centre, within 40 pixels
    // of it) the one farthest from any atom's pixel. The valence is picked
    // at its end; its middle lies nearer its atom.
    std::pair<int, int> StubEnd(const Blob& stub) const {
        OVTestImage screen;
        if (!s.Screenshot(&screen)) return {int(stub.x), int(stub.y)};
        const auto at = [&](int x, int y) { return &screen.rgba[(size_t(y) * size_t(screen.width) + size_t(x)) * 4]; };
        const auto inside = [&](int x, int y, int reach) {
            return x >= 0 && y >= 0 && x < screen.width && y < screen.height && std::abs(x - int(stub.x)) <= reach &&
                   std::abs(y - int(stub.y)) <= reach;
        };
        std::pair<int, int> start{-1, -1};
        double nearest = 1e9;
        for (int y = int(stub.y) - 40; y <= int(stub.y) + 40; ++y)
            for (int x = int(stub.x) - 40; x <= int(stub.x) + 40; ++x)
                if (inside(x, y, 40) && IsValenceYellow(at(x, y)) &&
                    std::hypot(x - stub.x, y - stub.y) < nearest)
                    nearest = std::hypot(x - stub.x, y - stub.y), start = {x, y};
        if (start.first < 0) return {int(stub.x), int(stub.y)};
        std::vector<std::pair<int, int>> pixels, stack = {start}, atomPixels;
        std::set<std::pair<int, int>> seen = {start};
        while (!stack.empty()) {
            const auto p = stack.back();
            stack.pop_back();
            pixels.push_back(p);
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const std::pair<int, int> q{p.first + dx, p.second + dy};
                    if (inside(q.first, q.second, 40) && !seen.count(q) && IsValenceYellow(at(q.first, q.second)))
                        seen.insert(q), stack.push_back(q);
                }
        }
        for (int y = int(stub.y) - 80; y <= int(stub.y) + 80; ++y)
            for (int x = int(stub.x) - 80; x <= int(stub.x) + 80; ++x)
                if (inside(x, y, 80) && (IsAtomGrey(at(x, y)) || IsOxygenRed(at(x, y)))) atomPixels.push_back({x, y});
        std::pair<int, int> end = start;
        double farthest = -1;
        for (const auto& p : pixels) {
            double toAtom = 1e9;
            for (const auto& a : atomPixels)
                toAtom = std::min(toAtom, std::hypot(p.first - a.first, p.second - a.second));
            if (toAtom > farthest) farthest = toAtom, end = p;
        }
        return end;
    }
    // Clicks once at the outer end of a free valence and waits until `added`
    // holds.
    bool ClickValence(const Blob& stub, const std::function<bool()>& added) const {
        const std::pair<int, int> end = StubEnd(stub);
        ClickView(end.first, end.second);
        return s.WaitUntil(added, 20);
    }
    // The first of `valences` (in the caller's order of preference) drawn
    // at least half as large as the largest: a stub seen end-on or mostly
    // behind its atom is a poor target.
    static Blob WellShown(const std::vector<Blob>& valences) {
        int largest = 0;
        for (const Blob& b : valences) largest = std::max(largest, b.pixels);
        for (const Blob& b : valences)
            if (2 * b.pixels >= largest) return b;
        return valences.front();
    }

    // Waits until the program has done all it was given and two screenshots
    // of the view agree: a minimization or a redraw has ended.
    bool WaitForStillView(double seconds) const {
        std::vector<uint8_t> last;
        return s.WaitUntil(
            [&] {
                OVTestImage screen;
                if (!s.ProgramIdle() || !s.Screenshot(&screen)) return false;
                std::vector<uint8_t> now = OVCropTestImage(screen, view.x, view.y, view.width, view.height);
                const bool same = now == last;
                last = std::move(now);
                return same;
            },
            seconds);
    }

    // Closing the main window asks to save the changed document; Return
    // saves it and the program ends.
    std::string SaveByClosing() {
        const unsigned long window = s.MainWindowId();
        EXPECT_TRUE(s.SendDeleteWindow(window));
        const unsigned long prompt = s.FindWindow("save the changes");
        EXPECT_NE(prompt, 0u) << s.ProgramLog();
        const Geometry p = s.WindowGeometry(prompt);
        s.Tool("xdotool mousemove " + OVScreenSession::At(p.x + 20, p.y + 20) + " key Return");
        EXPECT_EQ(s.WaitForExit(20), 0) << s.ProgramLog();
        return OVScreenSession::ReadFile(document);
    }

    // The open menu list (the program's only window without a title).
    Geometry OpenMenuList(double seconds) const {
        Geometry found;
        s.WaitUntil(
            [&] {
                std::istringstream in(s.Tool("xdotool search --onlyvisible --class ."));
                std::string id;
                while (in >> id) {
                    const unsigned long window = std::strtoul(id.c_str(), nullptr, 10);
                    if (!s.WindowName(window).empty()) continue;
                    found = s.WindowGeometry(window);
                    return found.valid();
                }
                return false;
            },
            seconds);
        return found;
    }

    OVScreenSession s;
    std::string document;
    Geometry main, view, kit;
};

TEST_F(KitScreen, PhenylaceticAcidIsDrawnWithTheMouseAndMinimized) {
    OpenKitOnAnEmptyMolecule();
    // The sp3 carbon button is chosen at the start: a click in the empty
    // view places a carbon with four free valences.
    ClickKit(31, 154);
    ClickView(view.x + view.width / 2, view.y + view.height / 2);
    ASSERT_TRUE(s.WaitUntil([&] { return Blobs(IsValenceYellow).size() >= 3; }, 10)) << "the carbon's valences";
    std::vector<Blob> carbons = Blobs(IsAtomGrey);
    ASSERT_FALSE(carbons.empty());
    const Blob methylene = carbons[0];
    std::vector<Blob> valences = Blobs(IsValenceYellow);

    // The ring button with its start item, phenyl, then a click on a
    // free valence of the carbon.
    ClickKit(40, 298);
    s.SaveScreen("carbon");
    auto greyPixels = [&] {
        int n = 0;
        for (const Blob& b : Blobs(IsAtomGrey)) n += b.pixels;
        return n;
    };
    const int oneCarbon = greyPixels();
    const bool ring = ClickValence(WellShown(valences), [&] { return greyPixels() > 3 * oneCarbon; });
    s.SaveScreen("phenyl");
    ASSERT_TRUE(ring) << "the ring's valences";

    // The group button with its start item, carboxyl, then a click on the
    // free valence nearest the first carbon.
    ClickKit(40, 261);
    valences = Blobs(IsValenceYellow);
    std::sort(valences.begin(), valences.end(), [&](const Blob& a, const Blob& b) {
        return std::hypot(a.x - methylene.x, a.y - methylene.y) < std::hypot(b.x - methylene.x, b.y - methylene.y);
    });
    ASSERT_FALSE(valences.empty());
    ASSERT_TRUE(ClickValence(WellShown(valences), [&] { return !Blobs(IsOxygenRed).empty(); }))
        << "the carboxyl group's oxygens";
    s.SaveScreen("acid");

    ASSERT_TRUE(Choose({"Build", "Minimize"}));
    ASSERT_TRUE(WaitForStillView(40)) << "the minimization ends";
    s.SaveScreen("minimized");

    const std::vector<Atom> atoms = SavedAtoms(SaveByClosing());
    EXPECT_EQ(Formula(atoms), (std::map<int, int>{{1, 8}, {6, 8}, {8, 2}})) << "C8H8O2";
    EXPECT_GT(ShortestDistance(atoms), 0.9);
}

// A fragment of the kit's library: the SMILES button's dialog builds
// ethanol, which the preview shows whole; a click in the empty view places
// it, and a click on a free valence of its methyl joins a second ethanol
// there, at the atom the preview has picked.
TEST_F(KitScreen, ASmilesFragmentIsShownWholeInThePreviewAndJoined) {
    OpenKitOnAnEmptyMolecule();
    TypeSmiles("CCO");

    // The preview shows the whole fragment inside its frame.
    const Geometry preview = {kit.x + 10, kit.y + 30, 220, 102};
    ASSERT_TRUE(s.WaitUntil([&] { return !s.Blobs(preview, IsOxygenRed).empty(); }, 10)) << "ethanol in the preview";
    s.SaveScreen("preview");
    OVTestImage screen;
    ASSERT_TRUE(s.Screenshot(&screen));
    const std::vector<uint8_t> well = OVCropTestImage(screen, preview.x, preview.y, preview.width, preview.height);
    int left = preview.width, right = -1, top = preview.height, bottom = -1;
    for (int y = 0; y < preview.height; ++y)
        for (int x = 0; x < preview.width; ++x) {
            const uint8_t* p = &well[(size_t(y) * preview.width + x) * 4];
            if (p[0] + p[1] + p[2] < 60) continue;  // the black background
            left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
        }
    ASSERT_GE(right, 0) << "something is drawn";
    EXPECT_GT(left, 2);
    EXPECT_GT(top, 2);
    EXPECT_LT(right, preview.width - 3);
    EXPECT_LT(bottom, preview.height - 3);
    EXPECT_GT(bottom - top, preview.height / 3) << "fitted to the frame, not a speck";

    ClickView(view.x + view.width / 2, view.y + view.height / 2);
    ASSERT_TRUE(s.WaitUntil([&] { return !Blobs(IsOxygenRed).empty(); }, 10)) << "ethanol in the view";
    // The methyl's valences are those farthest from the oxygen; the two
    // carbons and their bond make one grey patch.
    const Blob oxygen = Blobs(IsOxygenRed)[0];
    const std::vector<Blob> carbons = Blobs(IsAtomGrey);
    ASSERT_FALSE(carbons.empty());
    std::vector<Blob> valences = Blobs(IsValenceYellow);
    const auto fromOxygen = [&](const Blob& b) { return std::hypot(b.x - oxygen.x, b.y - oxygen.y); };
    std::sort(valences.begin(), valences.end(), [&](const Blob& a, const Blob& b) { return fromOxygen(a) > fromOxygen(b); });
    ASSERT_FALSE(valences.empty());
    const bool joined = ClickValence(WellShown(valences), [&] { return Blobs(IsOxygenRed).size() >= 2; });
    s.SaveScreen("joined");
    ASSERT_TRUE(joined) << "the second ethanol's oxygen";

    const std::vector<Atom> atoms = SavedAtoms(SaveByClosing());
    EXPECT_EQ(Formula(atoms), (std::map<int, int>{{1, 10}, {6, 4}, {8, 2}})) << "butane-1,4-diol, C4H10O2";
    EXPECT_GT(ShortestDistance(atoms), 0.9);
}

// A radical typed in the SMILES dialog and put into the empty molecule
// with one click keeps its unpaired electron: the saved document's input
// says charge 0 and multiplicity 2 for the methyl radical, which Submit
// accepts (it arrived as a singlet, which Submit refused).
TEST_F(KitScreen, AMethylRadicalTypedAsSmilesArrivesAsADoublet) {
    OpenKitOnAnEmptyMolecule();
    TypeSmiles("[CH3]");
    const Geometry preview = {kit.x + 10, kit.y + 30, 220, 102};
    ASSERT_TRUE(s.WaitUntil([&] { return !s.Blobs(preview, IsAtomGrey).empty(); }, 10)) << "the methyl in the preview";
    ClickView(view.x + view.width / 2, view.y + view.height / 2);
    ASSERT_TRUE(s.WaitUntil([&] { return !Blobs(IsAtomGrey).empty(); }, 10)) << "the methyl in the view";
    s.SaveScreen("methyl");
    const std::string saved = SaveByClosing();
    EXPECT_EQ(Formula(SavedAtoms(saved)), (std::map<int, int>{{1, 3}, {6, 1}})) << "CH3";
    EXPECT_EQ(ChargeAndMultiplicity(saved), std::make_pair(0, 2));
}

// Oxygen typed as [O][O], which has no hydrogen, is placed by one click in
// the empty view (it beeped and placed nothing) and kept as the triplet
// its two unpaired electrons make.
TEST_F(KitScreen, OxygenTypedAsSmilesWithoutHydrogensIsPlacedWithOneClick) {
    OpenKitOnAnEmptyMolecule();
    TypeSmiles("[O][O]");
    const Geometry preview = {kit.x + 10, kit.y + 30, 220, 102};
    ASSERT_TRUE(s.WaitUntil([&] { return !s.Blobs(preview, IsOxygenRed).empty(); }, 10)) << "O2 in the preview";
    s.SaveScreen("preview");
    ClickView(view.x + view.width / 2, view.y + view.height / 2);
    ASSERT_TRUE(s.WaitUntil([&] { return !Blobs(IsOxygenRed).empty(); }, 10)) << "O2 in the view";
    s.SaveScreen("placed");
    EXPECT_EQ(s.FindWindow("cannot be joined", 0.5), 0u) << "no alert";
    const std::string saved = SaveByClosing();
    EXPECT_EQ(Formula(SavedAtoms(saved)), (std::map<int, int>{{8, 2}})) << "O2";
    EXPECT_EQ(ChargeAndMultiplicity(saved), std::make_pair(0, 3));
}

// O=O has nothing to join a carbon's free valence with: a click on the
// valence says so in an alert (it beeped) and advises the click that places
// it; that click in empty space (`keys` held) then places it beside the
// carbon.
void KitScreen::CannotJoinThenPlaceBeside(const std::string& keys) {
    OpenKitOnAnEmptyMolecule();
    ClickKit(31, 154);  // the sp3 carbon
    ClickView(view.x + view.width / 2, view.y + view.height / 2);
    ASSERT_TRUE(s.WaitUntil([&] { return Blobs(IsValenceYellow).size() >= 3; }, 10)) << "the carbon's valences";
    const std::vector<Blob> valences = Blobs(IsValenceYellow);
    TypeSmiles("O=O");
    const std::pair<int, int> end = StubEnd(WellShown(valences));
    ClickView(end.first, end.second);
    const unsigned long alert = s.FindWindow("O=O.*cannot be joined to an atom", 10);
    s.SaveScreen("refused");
    ASSERT_NE(alert, 0u) << s.ProgramLog();
    EXPECT_TRUE(Blobs(IsOxygenRed).empty()) << "nothing added";
    std::string advice;
    for (const auto& a : s.ReadReport().record.value("alerts", nlohmann::json::array()))
        advice += a.value("explanation", "");
    EXPECT_NE(advice.find("Alt-click in empty space"), std::string::npos) << advice;
    EXPECT_NE(advice.find("Shift-Alt-click where the window manager takes Alt-clicks"), std::string::npos) << advice;
    const Geometry a = s.WindowGeometry(alert);
    s.Tool("xdotool mousemove " + OVScreenSession::At(a.x + 20, a.y + 20) + " key Return");
    ASSERT_TRUE(s.WaitGone("cannot be joined")) << s.ProgramLog();
    FocusMain();
    ASSERT_TRUE(s.WaitIdle());
    std::string down, up;
    for (const std::string& key : {std::string("shift"), std::string("alt")})
        if (keys.find(key) != std::string::npos) down += " keydown " + key, up = " keyup " + key + up;
    s.Tool("xdotool mousemove " + OVScreenSession::At(view.x + view.width / 4, view.y + view.height / 4) + down +
           " click 1" + up);
    ASSERT_TRUE(s.WaitUntil([&] { return !Blobs(IsOxygenRed).empty(); }, 10)) << "O=O beside the carbon";
    s.SaveScreen("beside");
    EXPECT_EQ(Formula(SavedAtoms(SaveByClosing())), (std::map<int, int>{{1, 4}, {6, 1}, {8, 2}})) << "CH4 and O2";
}

TEST_F(KitScreen, AFragmentThatCannotJoinSaysSoAndIsPlacedBeside) { CannotJoinThenPlaceBeside("alt"); }

// Under a window manager that takes Alt-clicks (openbox moves the window
// with them) the advised Shift-Alt-click reaches the view and places the
// fragment. (The note advised the Alt-click alone: nothing was placed and
// nothing said.)
class KitScreenUnderAWindowManager : public KitScreen {
  protected:
    bool UnderAWindowManager() const override { return true; }
};

TEST_F(KitScreenUnderAWindowManager, AFragmentThatCannotJoinIsPlacedBesideWithShiftAlt) {
    CannotJoinThenPlaceBeside("shift+alt");
}

// The element button of the hybrid level drops the periodic table (a menu
// the kit draws itself); nitrogen clicked there is what the next click in
// the view adds.
TEST_F(KitScreen, TheElementButtonShowsThePeriodicTableAndTheChosenElementIsAdded) {
    OpenKitOnAnEmptyMolecule();
    ClickKit(97, 15);   // the hybrid level
    // Its element button, carbon at the start.
    ClickKit(33, 166);
    const Geometry table = OpenMenuList(20);
    ASSERT_TRUE(table.valid()) << s.ProgramLog();
    EXPECT_EQ(table.width, 380) << "the table's own size, not an empty text list";
    EXPECT_EQ(table.height, 210);
    s.SaveScreen("table");
    // Nitrogen: period 2, group 15.
    s.Tool("xdotool mousemove " + OVScreenSession::At(table.x + 300, table.y + 40) +
           " sleep 0.15 mousemove_relative 1 0 sleep 0.1 click 1");
    ASSERT_TRUE(s.WaitUntil([&] { return !s.MenuListOpen(0.1); }, 10)) << "the choice closes the table";
    // The nitrogen, tetrahedral with its lone pair: three free valences.
    ClickView(view.x + view.width / 2, view.y + view.height / 2);
    ASSERT_TRUE(s.WaitUntil([&] { return Blobs(IsValenceYellow).size() >= 2; }, 10)) << "the atom's valences";
    s.SaveScreen("nitrogen");
    const std::map<int, int> formula = Formula(SavedAtoms(SaveByClosing()));
    EXPECT_EQ(formula.count(7) ? formula.at(7) : 0, 1) << "a nitrogen";
    EXPECT_EQ(formula.count(6), 0u) << "no carbon";
}

// Without a window manager, a click in a palette's text field gives it the
// keys: a sequence typed into the amino-acid pane's box reaches the builder,
// which refuses the unknown residue by its name.
TEST_F(KitScreen, KeysTypedAfterAClickInTheSequenceBoxReachIt) {
    OpenKitOnAnEmptyMolecule();
    ClickKit(153, 15);  // the amino-acid level
    ClickKit(120, 80);  // its sequence box
    s.Type("xyz");
    ClickView(view.x + view.width / 2, view.y + view.height / 2);
    EXPECT_NE(s.FindWindow("xyz.*valid peptide name", 10), 0u) << s.ProgramLog();
    s.SaveScreen("typed");
}

// A new document, built in the kit as it opens.
class KitScreenOnANewDocument : public KitScreen {
  protected:
    void SetUp() override {
        ASSERT_TRUE(s.Start());
        s.StartProgram({});
        main = s.MainWindow();
        ASSERT_TRUE(main.valid()) << s.ProgramLog();
        view = {main.x, main.y + 22, main.width, 540};
        ASSERT_TRUE(s.ChooseMenuItem({"File", "New"}));
        const unsigned long kitWindow = s.FindWindow("^Model Kit$");
        ASSERT_NE(kitWindow, 0u) << s.ProgramLog();
        kit = s.WindowGeometry(kitWindow);
    }
};

// A save dialog over a document built in the kit takes the name typed and
// the Save button: the molecule is written under the new name.
TEST_F(KitScreenOnANewDocument, BenzeneBuiltInTheKitIsSavedUnderANewNameThroughSaveAs) {
    ClickKit(40, 298);  // the ring button, phenyl
    ClickView(view.x + view.width / 2, view.y + view.height / 2);
    ASSERT_TRUE(s.WaitUntil([&] { return Blobs(IsAtomGrey).size() >= 2; }, 10)) << "the ring's carbons";

    ASSERT_TRUE(s.ChooseMenuItem({"File", "Save As\xE2\x80\xA6"}));
    const unsigned long dialog = s.FindWindow("^Save As$", 15);
    ASSERT_NE(dialog, 0u) << s.ProgramLog();
    const Geometry d = s.WindowGeometry(dialog);
    // The name field has the document's name chosen: typing replaces it.
    s.Type("benzene");
    // The dialog starts in the program's folder: the session's is typed
    // into the folder line in place of it.
    s.Click(d.x + 300, d.y + 45);
    s.Tool("xdotool key --repeat 120 --delay 5 BackSpace key --repeat 120 --delay 5 Delete");
    s.Type(s.dir);
    s.Key("Return");
    s.MoveTo(d.x + 300, d.y + 390);
    s.SaveScreen("save_as");
    s.Click(d.x + 564, d.y + 420);  // Save
    ASSERT_TRUE(s.WaitGone("^Save As$")) << s.ProgramLog();

    // The molecule written under the new name (a document, or a member of
    // the list's package).
    std::string saved;
    auto written = [&] {
        std::error_code ignored;
        for (const auto& e : fs::recursive_directory_iterator(s.dir, ignored))
            if (e.path().string().find("/benzene") != std::string::npos && e.path().extension() == ".omol")
                saved = e.path().string();
        return !saved.empty() && Formula(SavedAtoms(OVScreenSession::ReadFile(saved))).size() == 2;
    };
    ASSERT_TRUE(s.WaitUntil(written, 10)) << s.ProgramLog();
    EXPECT_EQ(Formula(SavedAtoms(OVScreenSession::ReadFile(saved))), (std::map<int, int>{{1, 6}, {6, 6}})) << "C6H6";
}

// Ethane drawn with the mouse, then Build ▸ Break Bond and a click on its
// C-C bond: the bond is broken at once, and the two methyls are saved as
// methanes.
TEST_F(KitScreen, AClickOnABondInTheBreakBondModeBreaksIt) {
    OpenKitOnAnEmptyMolecule();
    ClickKit(31, 154);  // the sp3 carbon
    ClickView(view.x + view.width / 2, view.y + view.height / 2);
    ASSERT_TRUE(s.WaitUntil([&] { return Blobs(IsValenceYellow).size() >= 3; }, 10)) << "the carbon's valences";
    const std::vector<Blob> valences = Blobs(IsValenceYellow);
    ASSERT_FALSE(valences.empty());
    auto greyPixels = [&] {
        int n = 0;
        for (const Blob& b : Blobs(IsAtomGrey)) n += b.pixels;
        return n;
    };
    const int oneCarbon = greyPixels();
    ASSERT_TRUE(ClickValence(WellShown(valences), [&] { return 2 * greyPixels() > 3 * oneCarbon; }))
        << "the second carbon";
    ASSERT_TRUE(WaitForStillView(30));
    // The bond: midway between the two carbons, or in the middle of their
    // patch where the bond's shading joins them.
    const std::vector<Blob> carbons = Blobs(IsAtomGrey);
    ASSERT_FALSE(carbons.empty());
    const double bondX = carbons.size() >= 2 ? (carbons[0].x + carbons[1].x) / 2 : carbons[0].x;
    const double bondY = carbons.size() >= 2 ? (carbons[0].y + carbons[1].y) / 2 : carbons[0].y;
    s.SaveScreen("ethane");

    ASSERT_TRUE(Choose({"Build", "Break Bond"}));
    ClickView(bondX, bondY);
    ASSERT_TRUE(WaitForStillView(30));
    s.SaveScreen("broken");
    ASSERT_GE(Blobs(IsAtomGrey).size(), 2u) << "both carbons stay, apart";

    const std::vector<Atom> atoms = SavedAtoms(SaveByClosing());
    EXPECT_EQ(Formula(atoms), (std::map<int, int>{{1, 8}, {6, 2}})) << "two methanes: the C-C bond is gone";
}

TEST_F(KitScreen, ATripeptideIsBuiltFromTheSequenceOfTheAminoAcidPane) {
    OpenKitOnAnEmptyMolecule();
    // The amino-acid level; sequence mode is on at the start, so the
    // residue buttons write the sequence: Ala, Gly, Ser.
    ClickKit(153, 15);
    ClickKit(74, 152);
    ClickKit(30, 152);
    ClickKit(30, 176);
    s.SaveScreen("sequence");
    ClickView(view.x + view.width / 2, view.y + view.height / 2);
    ASSERT_TRUE(s.WaitUntil([&] { return Blobs(IsOxygenRed).size() >= 3; }, 10)) << "the chain's oxygens";
    s.SaveScreen("tripeptide");

    const std::string saved = SaveByClosing();
    const std::vector<Atom> atoms = SavedAtoms(saved);
    const std::map<int, int> formula = Formula(atoms);
    // Ala-Gly-Ser: eight carbons, three nitrogens; the ends' free valences
    // are saved as hydrogens.
    EXPECT_EQ(formula.count(6) ? formula.at(6) : 0, 8);
    EXPECT_EQ(formula.count(7) ? formula.at(7) : 0, 3);
    // Three residues in the document's residue block.
    const size_t begin = saved.find("BEGINRES"), end = saved.find("ENDRES");
    ASSERT_NE(begin, std::string::npos);
    const std::string residues = saved.substr(begin, end - begin);
    for (const char* name : {"ALA", "GLY", "SER"}) EXPECT_NE(residues.find(name), std::string::npos) << name;
}

}  // namespace
