// Collections: the file of three lists, member files and their folders, a
// ':' in a list name, reopening with the views restored and the scene
// centred, refused path lines, the zoom-out fit and a failed member.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "CLMacGUI/shell/Collection.h"
#include "CLMacGUI/documents/ExchangeFile.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/documents/SafeWrite.h"
#include "CLMacGUI/documents/tests/TempFolder.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/shell/Documents.h"
#include "platform/carbon/dialogs/Alerts.h"

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened gives an empty vector, not an error, and the newline that ends the
// last line adds no empty entry. Callers therefore check the size or compare the whole vector
// before relying on an index.
std::vector<std::string> Lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace

// Each test gets a fresh fixture: empty pools, a main view filled in by hand instead of opened in
// a window, and a folder of its own. Tests add lists with AddList, save them, empty the scene with
// CloseAll and open the collection again.
class CollectionTest : public testing::Test {
  protected:
    void SetUp() override {
        RegisterListDocumentTypes();
        pools = initMolEntityPools();
        ASSERT_NE(pools, nullptr);
        main.pools = pools;
        main.isMain = 1;
        main.aspect = 1;
        main.scale = 1;
        // The view is a member of the fixture, so this global pointer is good only until the
        // fixture dies; TearDown resets it.
        gGLXArray[0] = &main;
        OVClearAlerts();
    }
    void TearDown() override {
        // The lists go before the pools, because CloseAll reads the pools to find them.
        CloseAll();
        gGLXArray[0] = nullptr;
        freeMolEntityPools(pools);
    }
    // Works from the last list back and counts on DisposeDocument taking the list out of the
    // pools, which is what ends the loop. A list without a document stops it early, since nothing
    // here could dispose it and the count would never fall.
    void CloseAll() {
        while (pools->listCount > 0) {
            _DocInfo* d = pools->lists[pools->listCount - 1]->document;
            if (!d) break;
            DisposeDocument(&d);
        }
    }
    // Makes a document, a list in it and one molecule of two atoms. The translation and radius are
    // set by hand so that tests know the numbers that a collection saves and restores for the
    // view.
    _MoleculeList* AddList(const char* name, float x) {
        _DocInfo* d = nullptr;
        EXPECT_EQ(NewDocument(&d, 'Olst', nullptr), noErr);
        _MoleculeList* l = nullptr;
        EXPECT_EQ(addMoleculeList(&l, d, pools), 0);
        MoleculeListCopyName(l, name);
        _Molecule* m = NewListMolecule(l, pools, nullptr);
        insertAtom(m, nullptr, 6, 4, 0, 0, 0, 0);
        insertAtom(m, nullptr, 8, 1, 0, 0, 1.2, 0);
        l->current = 0;
        m->view->record->translation[0] = x;
        m->view->record->radius = 2;
        return l;
    }
    MolEntityPools* pools = nullptr;
    _glx main{};
    TempFolder folder;
};

TEST_F(CollectionTest, ThreeListsGiveTenLinesAndReopen) {
    AddList("alpha", 1.5f);
    AddList("be:ta", -3.0f);
    AddList("gamma", 0.25f);
    const std::string path = folder.File("Set.ocol");
    ASSERT_EQ(SaveCollectionFile(path.c_str()), 0) << OVShownAlerts().size();
    auto lines = Lines(path);
    // One heading line, then three lines for each list: its path, its translation and a row of 16
    // numbers. The paths are thus at 1, 4 and 7.
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[0], "Ostp");
    EXPECT_EQ(lines[1], ":Molecule Data:Set:alpha.oxf");
    EXPECT_EQ(lines[4], ":Molecule Data:Set:be/ta.oxf");  // ':' written as '/'
    EXPECT_EQ(lines[2], "  1.50000000   0.00000000   0.00000000");
    // Sixteen fields of 12 characters with one blank between neighbours: 192 + 15 = 207.
    EXPECT_EQ(lines[3].size(), 16u * 12 + 15);
    // On disk the name keeps its ':'. Only the path line swaps it for '/', because there ':'
    // separates the folders.
    EXPECT_TRUE(fs::exists(folder.File("Molecule Data/Set/be:ta.oxf")));

    // Saving again reuses the folders and overwrites the members.
    ASSERT_EQ(SaveCollectionFile(path.c_str()), 0);
    EXPECT_EQ(Lines(path), lines);

    // Reopened into an empty scene: the lists come back with their views,
    // centred on the box of the translations.
    CloseAll();
    ASSERT_EQ(pools->listCount, 0);
    // The result is -128 even when every list opens, so it cannot tell success from failure; the
    // lists and the alerts have to.
    EXPECT_EQ(OpenCollectionFile(path.c_str()), -128);
    ASSERT_EQ(pools->listCount, 3);
    std::vector<float> xs;
    for (int i = 0; i < 3; ++i) {
        _MoleculeList* l = pools->lists[i];
        ASSERT_EQ(l->count, 1);
        xs.push_back(l->molecules[0]->view->record->translation[0]);
    }
    // Translations 1.5, -3, 0.25: box centre -0.75.
    EXPECT_FLOAT_EQ(xs[0], 2.25f);
    EXPECT_FLOAT_EQ(xs[1], -2.25f);
    EXPECT_FLOAT_EQ(xs[2], 1.0f);
    EXPECT_STREQ(pools->lists[1]->name, "be:ta");
    EXPECT_TRUE(OVShownAlerts().empty()) << "all opened: nothing to say";
}

TEST_F(CollectionTest, RefusedPathLines) {
    // The files really exist, so a refusal comes from the rule under test and not from a missing
    // file. Their content is just "x": the path check does not look inside.
    fs::create_directories(folder.File("Molecule Data/Set"));
    std::ofstream(folder.File("Molecule Data/Set/a.oxf")) << "x";
    std::ofstream(folder.File("Molecule Data/Set/a.txt")) << "x";
    std::ofstream(folder.File("outside.oxf")) << "x";
    ASSERT_EQ(symlink(folder.File("outside.oxf").c_str(), folder.File("Molecule Data/Set/link.oxf").c_str()), 0);
    struct Case {
        const char* line;
        int status;
        const char* why;
    };
    // These strings must outlive the table below, which keeps only pointers into them.
    const std::string absolute = "An absolute path is not opened: a collection opens only the files in \"Molecule "
                                 "Data/Set\" beside the collection.";
    const std::string outside = "It lies outside \"Molecule Data/Set\" beside the collection.";
    const Case cases[] = {
        {":Molecule Data:Set:a.oxf", 0, ""},
        {"/etc/passwd", -37, absolute.c_str()},
        {"Molecule Data:Set:a.oxf", -37, absolute.c_str()},  // no leading separator
        {":Molecule Data:Set:..:..:outside.oxf", -37, outside.c_str()},
        {":Molecule Data:Set:a.txt", -37, "It is not an exchange file (.oxf)."},
        {":Molecule Data:Other:a.oxf", -37, outside.c_str()},
        {":Molecule Data:Set:link.oxf", -37, outside.c_str()},  // a link leading out
        {":Molecule Data:Set:missing.oxf", -43, "The file is missing."},
    };
    for (const Case& c : cases) {
        // Starting from "unset" shows that an accepted line also clears the reason.
        std::string out, why = "unset";
        EXPECT_EQ(CollectionMemberPath(folder.path.c_str(), "Set", c.line, &out, &why), c.status) << c.line;
        EXPECT_EQ(why, c.why) << c.line;
    }
}

TEST_F(CollectionTest, FitScale) {
    GLXViewRec a{}, b{};
    a.radius = b.radius = 1;
    a.translation[0] = 10;
    b.translation[0] = -10;
    GLXViewRec* records[] = {&a, &b};
    // Square view of size 14: width 22 does not fit 14 / 1.
    EXPECT_FLOAT_EQ(CollectionFitScale(records, 2, 1.0f, 14.0f, 1.0f), float(0.9 * 14 / 22));
    // Already small enough: unchanged.
    EXPECT_FLOAT_EQ(CollectionFitScale(records, 2, 1.0f, 14.0f, 0.1f), 0.1f);
    // A tall box in a wide view: the height decides.
    a.translation[0] = b.translation[0] = 0;
    // The expected height is 42, not the 22 from -1 to 21: the farthest edge, 20 + 1, is counted
    // on both sides of the origin.
    a.translation[1] = 20;
    EXPECT_FLOAT_EQ(CollectionFitScale(records, 2, 0.5f, 14.0f, 1.0f), float(0.9 * 14 / 42));
}

TEST_F(CollectionTest, FailedMemberKeepsThePreviousCollectionFile) {
    AddList("one", 0);
    const std::string path = folder.File("Keep.ocol");
    std::ofstream(path) << "Ostp\nold\n";
    OVDocFileMethods failing{};
    failing.rename = [](const char*, const char*) { return -1; };
    OVDocFileMethods saved = OVDocSetFileMethods(&failing);
    // An EXPECT, not an ASSERT: an early return would leave the failing rename installed for later
    // tests.
    EXPECT_NE(SaveCollectionFile(path.c_str()), 0);
    OVDocSetFileMethods(&saved);
    EXPECT_EQ(Lines(path), (std::vector<std::string>{"Ostp", "old"}));
}

// A member that cannot be opened no longer ends the opening in silence:
// every other member opens, in order, and one alert names each one that
// did not and why (the reader's own note for a file that is no list, which
// is not shown apart).
TEST_F(CollectionTest, EveryMemberThatCanOpenOpensAndOneAlertNamesTheOthers) {
    const std::string path = folder.File("Set.ocol");
    const std::string beta = folder.File("Molecule Data/Set/beta.oxf");
    // Reads the whole file before the output stream empties it. Lines count from 0 and k is not
    // checked; 4 is the path of the second list.
    auto replaceLine = [&](int k, const std::string& text) {
        std::vector<std::string> lines = Lines(path);
        lines[size_t(k)] = text;
        std::ofstream out(path);
        for (const std::string& l : lines) out << l << "\n";
    };
    struct Case {
        const char* label;
        std::function<void()> damage;
        std::vector<std::string> opened;
        std::string message;
        std::string explanation;
    };
    const Case cases[] = {
        {"middle member missing", [&] { fs::remove(beta); }, {"alpha", "gamma"},
         "1 of the 3 lists of the collection \"Set\" could not be opened.", "beta.oxf: The file is missing."},
        {"an absolute line", [&] { replaceLine(4, beta); }, {"alpha", "gamma"},
         "1 of the 3 lists of the collection \"Set\" could not be opened.",
         beta + ": An absolute path is not opened: a collection opens only the files in \"Molecule Data/Set\" beside "
                "the collection."},
        {"a member that is no list", [&] { std::ofstream(beta) << "not an exchange file"; }, {"alpha", "gamma"},
         "1 of the 3 lists of the collection \"Set\" could not be opened.",
         "beta.oxf: This version of OrvantaModel cannot read this version of the Orvanta Exchange file."},
        {"every member gone",
         [&] { fs::remove_all(folder.File("Molecule Data/Set")); }, {},
         "None of the lists of the collection \"Set\" could be opened.",
         "alpha.oxf: The file is missing.\nbeta.oxf: The file is missing.\ngamma.oxf: The file is missing."},
    };
    // Every round saves the three lists afresh, which also repairs what the round before damaged.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        AddList("alpha", 1);
        AddList("beta", 2);
        AddList("gamma", 3);
        ASSERT_EQ(SaveCollectionFile(path.c_str()), 0);
        CloseAll();
        c.damage();
        // Cleared after the damage, so the single alert counted below comes from the opening.
        OVClearAlerts();
        EXPECT_EQ(OpenCollectionFile(path.c_str()), -128);
        std::vector<std::string> opened;
        for (int32_t i = 0; i < pools->listCount; ++i) opened.push_back(pools->lists[i]->name);
        EXPECT_EQ(opened, c.opened);
        const std::vector<OVAlertRecord> shown = OVShownAlerts();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].message, c.message);
        EXPECT_EQ(shown[0].explanation, c.explanation);
        // Without this the next round would save the reopened lists along with its own three.
        CloseAll();
    }
}
