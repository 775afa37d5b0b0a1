// The browser's options (theory filter, retrieve destination), the column
// widths and the rows the hit table makes from a search's hits.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <thread>
#include <string>
#include <vector>

#include "CLMacGUI/formats/windows/DBHitTable.h"
#include "CLMacGUI/formats/windows/DBOptions.h"
#include "CLMacGUI/formats/windows/RetrieveByName.h"
#include "CLMacGUI/shell/Documents.h"
#include "platform/carbon/events/OVEventHarness.h"
#include "platform/carbon/windows/OVInput.h"
#include "platform/cf/CFBundle.h"
#include "platform/carbon/windows/MacWindows.h"

namespace {

// Exercises the search options, the hit table and the retrieve-by-name window through their
// functions and simulated keys. The theory filter and destination live in one shared DBOptions,
// reached by DBCurrentOptions() and read by the matching function, so tests assign it before
// asking and put the default back. The row tests build a small database and a real data browser,
// then turn ranges of the database's hits into rows. The last tests list names from the shipped
// database and run the modal window twice, with a timer pressing its keys.
TEST(DBOptionsTest, TheoryFilterAndDestination) {
    // A filter text alternates names and values, each ended by "~". Names match in any case, and a
    // theory without an item of its own gets the value of "Other": with "3-21g~1~Other~1~", PM3
    // passes that way.
    struct Case {
        const char* filter;
        const char* theory;
        bool accepted;
    } cases[] = {
        {kDBTheoryFilterDefault, "3-21G", true},
        {kDBTheoryFilterDefault, "6-31G*", false},
        {kDBTheoryFilterDefault, "MP2/6-31G*", false},
        {kDBTheoryFilterDefault, "PM3", false},
        {"3-21g~1~Other~1~", "3-21G", true},
        {"3-21g~1~Other~1~", "PM3", true},
        {"3-21G~0~Other~1~", "3-21G", false},
        // The last name has no value and is dropped.
        {"3-21G~1~PM3~", "PM3", false},
    };
    for (const Case& c : cases) {
        // The match function takes no options argument, so each case has to become the current
        // options first.
        DBCurrentOptions() = DBOptionsParse(c.filter, "NewDocument");
        EXPECT_EQ(DBOptionsDialogMatchTheory(c.theory), c.accepted) << c.filter << " " << c.theory;
    }
    EXPECT_EQ(DBOptionsParse(kDBTheoryFilterDefault, "currdocument").retrieveDestination, 1);
    EXPECT_EQ(DBOptionsParse(kDBTheoryFilterDefault, "NewDocument").retrieveDestination, 0);
    EXPECT_EQ(DBOptionsParse(kDBTheoryFilterDefault, "").retrieveDestination, 0);
    // The current options outlast the test; without this the last case's filter would stay in
    // force for whatever runs next.
    DBCurrentOptions() = DBOptionsParse(kDBTheoryFilterDefault, "NewDocument");
}

// The options dialog's copies: the boxes named by their titles, loaded from
// the items and stored back into them with the filter text that results.
TEST(DBOptionsTest, CheckBoxesLoadAndStoreTheFilter) {
    // All values start at 0, so a 1 found after loading can only come from the options.
    const std::vector<DBOptionsBox> titles = {{"3-21G", 0},        {"6-31G*", 0},     {"EDF1/6-31G*", 0},
                                              {"B3LYP/6-31G*", 0}, {"MP2/6-31G*", 0}, {"Other", 0}};
    DBOptions options = DBOptionsParse(kDBTheoryFilterDefault, "NewDocument");
    std::vector<DBOptionsBox> boxes = titles;
    DBOptionsLoadBoxes(options, boxes);
    EXPECT_EQ(boxes[0].value, 1);
    for (size_t i = 1; i < boxes.size(); ++i) EXPECT_EQ(boxes[i].value, 0) << boxes[i].title;
    // Loading appends titles the filter lacks, so unchanged text also shows that all six titles
    // are items of the default filter.
    EXPECT_EQ(DBOptionsFilterText(options), kDBTheoryFilterDefault) << "loading adds nothing";

    // "6-31G*" turned on, "Current document" chosen.
    boxes[1].value = 1;
    // The last argument says whether a new document is the destination: false stores 1, true
    // stores 0.
    DBOptionsStoreBoxes(options, boxes, false);
    EXPECT_EQ(DBOptionsFilterText(options), "3-21G~1~6-31G*~1~EDF1/6-31G*~0~B3LYP/6-31G*~0~MP2/6-31G*~0~Other~0~");
    EXPECT_EQ(options.retrieveDestination, 1);
    // Storing changed just the local copy; the matching below sees the new filter only after this
    // assignment.
    DBCurrentOptions() = options;
    EXPECT_TRUE(DBOptionsDialogMatchTheory("6-31g*"));
    EXPECT_FALSE(DBOptionsDialogMatchTheory("PM3"));

    // Turning "Other" on lets theories without an item pass.
    boxes[5].value = 1;
    // This time the boxes are stored straight into the current options, so no copying is needed
    // before matching.
    DBOptionsStoreBoxes(DBCurrentOptions(), boxes, true);
    EXPECT_TRUE(DBOptionsDialogMatchTheory("PM3"));
    EXPECT_EQ(DBCurrentOptions().retrieveDestination, 0);

    // A box whose title is no item yet becomes one, in both directions.
    DBOptions few = DBOptionsParse("3-21G~1~", "NewDocument");
    std::vector<DBOptionsBox> extra = {{"3-21G", 0}, {"PM3", 1}};
    DBOptionsLoadBoxes(few, extra);
    // The item's 1 wins over the 0 of the 3-21G box, while PM3, which the filter lacked, is
    // appended with its box's own 1.
    EXPECT_EQ(DBOptionsFilterText(few), "3-21G~1~PM3~1~");
    DBCurrentOptions() = DBOptionsParse(kDBTheoryFilterDefault, "NewDocument");
}

TEST(DBHitTableTest, ColumnWidthsFollowTheTableWidth) {
    // At 385 and 600 the shown columns add up to the table width less 30: 205 + 80 + 70 = 355 for
    // three columns, 250 + 105 = 355 for two. At 200 they stop at 150, 80 and 70 and together
    // exceed the table. The theory width is reported as 70 even when only two columns are asked
    // for.
    struct Case {
        int d, columns, name, weight, theory;
    } cases[] = {
        {385, 3, 205, 80, 70}, {385, 2, 250, 105, 70}, {200, 3, 150, 80, 70},
        {200, 2, 150, 80, 70}, {600, 3, 390, 110, 70}, {600, 2, 460, 110, 70},
    };
    for (const Case& c : cases) {
        int name = 0, weight = 0, theory = 0;
        DBHitTableColumnWidths(c.d, c.columns, &name, &weight, &theory);
        EXPECT_EQ(name, c.name) << c.d << "/" << c.columns;
        EXPECT_EQ(weight, c.weight) << c.d << "/" << c.columns;
        EXPECT_EQ(theory, c.theory) << c.d << "/" << c.columns;
    }
}

// Holds a window with a three-column table and a database whose hits stand at fixed positions: 0
// toluene, 1 benzene, 2 phenol. The tests name hits to the table by these positions.
class DBHitTableRowsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        OVEventLoopReset();
        DBCurrentOptions() = DBOptionsParse(kDBTheoryFilterDefault, "NewDocument");
        Rect r = {100, 100, 400, 600};
        CreateNewWindow(kDocumentWindowClass, kWindowStandardHandlerAttribute, &r, &window);
        Rect b = {10, 10, 280, 480};
        ASSERT_EQ(CreateDataBrowserControl(window, &b, kDataBrowserListView, &table), noErr);
        for (DataBrowserPropertyID p : {DataBrowserPropertyID('CNam'), DataBrowserPropertyID('Wght'),
                                        DataBrowserPropertyID('Bsis')}) {
            DataBrowserListViewColumnDesc d = {};
            d.propertyDesc = {p, kDataBrowserTextType, kDataBrowserListViewSortableColumn};
            d.headerBtnDesc.minimumWidth = 100;
            ASSERT_EQ(AddDataBrowserListViewColumn(table, &d, kDataBrowserListViewAppendColumn), noErr);
        }
        ASSERT_EQ(DBBrowserDBTableSetup(table), noErr);
        // Toluene at 3-21G and 6-31G*, benzene only at MP2, phenol at 3-21G.
        addCluster("Cc1ccccc1", "Toluene", 92.141, {"3-21G", "6-31G*"});
        addCluster("c1ccccc1", "Benzene", 78.114, {"MP2/6-31G*"});
        addCluster("Oc1ccccc1", "Phenol", 94.113, {"3-21G"});
    }
    void TearDown() override {
        // The database is a member and is destroyed after TearDown, so the rows, which point at
        // its entries, go before the entries do.
        DisposeWindow(window);  // the rows go with the table
        DBCurrentOptions() = DBOptionsParse(kDBTheoryFilterDefault, "NewDocument");
    }
    // The list of theories must not be empty: the first goes to the cluster's constructor, and the
    // loop adds an entry for each further one.
    void addCluster(const std::string& smiles, const char* name, double weight, std::vector<std::string> theories) {
        CFStringRef text = CFStringCreateWithCString(nullptr, name, kCFStringEncodingUTF8);
        auto* cluster = new CNameCluster(smiles, text, 0, theories[0], 0, weight, 0.0, 0, 0);
        for (size_t i = 1; i < theories.size(); ++i)
            cluster->entries.push_back(new CNameEntry(nullptr, cluster, 0, theories[i], 0, 0.0, 0));
        // Gives up this function's own reference; the tests read the name later through the
        // entries, so the cluster has to keep its own hold on it.
        CFRelease(text);
        // The map and the hit list share one pointer. Repeating a SMILES would replace the map's
        // pointer while the hit list kept the earlier one.
        database.clusters[smiles] = cluster;
        database.hits.push_back(cluster);
    }
    std::vector<DBHitRow*> rows(DataBrowserItemID container = kDataBrowserNoItem) {
        std::vector<DataBrowserItemID> items;
        // The false keeps the listing to the container's direct items, so child rows don't appear
        // among the top rows.
        GetDataBrowserItems(table, container, false, kDataBrowserItemAnyState, &items);
        std::vector<DBHitRow*> out;
        // An item's ID is the address of its DBHitRow, so the pointers are good only as long as
        // the rows stay in the table.
        for (DataBrowserItemID item : items) out.push_back(reinterpret_cast<DBHitRow*>(item));
        return out;
    }
    static std::string text(CFStringRef s) {
        char buffer[128] = "";
        CFStringGetCString(s, buffer, sizeof buffer, kCFStringEncodingUTF8);
        return buffer;
    }
    CNameDatabase database;
    WindowRef window = nullptr;
    ControlRef table = nullptr;
};

TEST_F(DBHitTableRowsTest, OneRowPerHitThatPassesTheFilterSortedByName) {
    // Start position 0 and count 3 offer all the hits.
    ASSERT_EQ(DBBrowserDBTableAddHit(table, &database, 0, 3), noErr);
    std::vector<DBHitRow*> top = rows();
    ASSERT_EQ(top.size(), 2u) << "benzene has no entry of an enabled theory";
    EXPECT_EQ(text(top[0]->entry->GetCompoundName()), "Phenol");
    EXPECT_EQ(text(top[1]->entry->GetCompoundName()), "Toluene");
    // The weight has three decimals and is padded on the left to eight characters: two spaces
    // before "92.141".
    EXPECT_EQ(text(top[1]->weightText), "  92.141");
    EXPECT_EQ(text(top[1]->theoryText), "3-21G");
    // Toluene's 6-31G* entry is turned off in the default filter, so it makes no child row.
    EXPECT_TRUE(top[1]->children.empty());
    // With no selection the search's end selects the last row.
    DBBrowserDBTableSelectDefaultItem(table);
    EXPECT_EQ(DBBrowserDBTableSelectedEntries(table), std::vector<CNameEntry*>{top[1]->entry});
    EXPECT_EQ(DBBrowserDBTableSingleSelection(table), top[1]->entry);
}

TEST_F(DBHitTableRowsTest, FurtherEnabledTheoriesBecomeChildRows) {
    DBCurrentOptions() = DBOptionsParse("3-21G~1~6-31G*~1~Other~0~", "NewDocument");
    // Of positions 0 and 1, benzene has only MP2/6-31G*, which falls under "Other" with value 0,
    // so toluene alone gets a row.
    ASSERT_EQ(DBBrowserDBTableAddHit(table, &database, 0, 2), noErr);
    std::vector<DBHitRow*> top = rows();
    ASSERT_EQ(top.size(), 1u);
    ASSERT_EQ(top[0]->children.size(), 1u);
    EXPECT_EQ(top[0]->children[0]->theory, "6-31G*");
    ASSERT_EQ(OpenDataBrowserContainer(table, reinterpret_cast<DataBrowserItemID>(top[0])), noErr);
    std::vector<DBHitRow*> inside = rows(reinterpret_cast<DataBrowserItemID>(top[0]));
    ASSERT_EQ(inside.size(), 1u);
    EXPECT_EQ(text(inside[0]->theoryText), "6-31G*");
    // Sorting by weight compares the numbers, not the texts.
    addCluster("C", "Methane", 16.043, {"3-21G"});
    // Methane was appended at position 3. Phenol at position 2 is never offered, so two top rows
    // are expected.
    ASSERT_EQ(DBBrowserDBTableAddHit(table, &database, 3, 1), noErr);
    SetDataBrowserSortProperty(table, 'Wght');
    SortDataBrowserContainer(table, kDataBrowserNoItem, false);
    top = rows();
    ASSERT_EQ(top.size(), 2u);
    EXPECT_EQ(text(top[0]->entry->GetCompoundName()), "Methane");
}

}  // namespace

namespace {

// The names the retrieve-by-name window lists, over the shipped database.
TEST(RetrieveByNameTest, ListsTheEntriesWhoseNamesContainTheQuery) {
    CNameDatabase database;
    const std::string folder = std::string(OV_SOURCE_DIR) + "/resources/data/Names.ovdatabase";
    ASSERT_EQ(database.GetFromFile(folder, "Names.ovindex"), 0);
    const size_t all = RetrieveByNameMatches(&database, nullptr).size();
    // A null query lists every 3-21G entry, so the count must agree with the database's own.
    EXPECT_EQ(int(all), database.GetNumEntriesforTheory("3-21G"));
    EXPECT_GT(all, 500u);
    std::vector<CNameEntry*> benz = RetrieveByNameMatches(&database, CFSTR("BENZ"));
    ASSERT_FALSE(benz.empty());
    EXPECT_LT(benz.size(), all);
    bool hasBenzene = false;
    for (CNameEntry* e : benz) {
        char name[256] = "";
        CFStringGetCString(e->GetCompoundName(), name, sizeof name, kCFStringEncodingUTF8);
        std::string lower(name);
        // The cast is needed because bytes of non-ASCII UTF-8 characters can be negative as char,
        // and tolower is undefined for such values.
        for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_NE(lower.find("benz"), std::string::npos) << name;
        EXPECT_EQ(e->theory, "3-21G");
        hasBenzene = hasBenzene || lower == "benzene";
    }
    EXPECT_TRUE(hasBenzene);
    EXPECT_TRUE(RetrieveByNameMatches(&database, CFSTR("no such compound")).empty());
}

// In the window: a letter typed into the search field, then Escape.
void TypeThenEscape(EventLoopTimerRef timer, void* shown) {
    // The timer repeats every 10 ms and may fire before the window is up; it then does nothing and
    // waits for the next turn.
    if (!OVCurrentModalWindow()) return;
    // Removed before the keys are pressed, so that they are sent once per window.
    RemoveEventLoopTimer(timer);
    ++*static_cast<int*>(shown);
    OVPressKey(0, 'b', 0);
    OVPressKey(kOVKeyCodeEscape, 27, 0);
}

// The window closed with Escape takes its typing pause with it (the pause
// used to end after the window and read its freed search field), and it
// opens again the next time.
TEST(RetrieveByNameTest, EscapeEndsTheTypingPauseAndTheWindowOpensAgain) {
    OVSetMainBundlePath(OV_BUNDLE_DIR);
    InstallShellDocumentTypes();
    for (int run = 1; run <= 2; ++run) {
        int shown = 0;
        EventLoopTimerRef timer = nullptr;
        // Has to be installed first, since RunRetrieveByName returns only when its modal loop
        // ends, and the Escape that ends it comes from this timer.
        InstallEventLoopTimer(GetMainEventLoop(), 0.01, 0.01, TypeThenEscape, &shown, &timer);
        EXPECT_EQ(RunRetrieveByName(), noErr);
        EXPECT_EQ(shown, 1) << "run " << run << ": the window did not open";
        // If no window appeared, the timer is still running with the address of the local counter
        // and must go before that leaves scope. Otherwise the callback has already removed it.
        if (!shown) RemoveEventLoopTimer(timer);
        EXPECT_EQ(OVCurrentModalWindow(), nullptr);
        // The typing pause runs out after the window is gone.
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        // Sleeping fires no timers; these turns of the loop are what would let a leftover typing
        // pause run.
        OVRunEventLoopIterations(10);
    }
    OVEventLoopReset();
}

}  // namespace
