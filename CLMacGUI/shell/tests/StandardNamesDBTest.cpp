// The main window's name database: attached at start-up, replaced when
// another folder is chosen, disposed with the window.
#include <gtest/gtest.h>

#include "CLMacGUI/documents/tests/TempFolder.h"
#include "CLMacGUI/formats/NameDatabase.h"
#include "CLMacGUI/shell/MainWindow.h"
#include "CLMacGUI/shell/StandardNamesDB.h"
#include "platform/carbon/events/OVEventHarness.h"
#include "platform/carbon/windows/MacWindows.h"

TEST(StandardNamesDB, NoMainWindowNoDatabase) {
    EXPECT_EQ(GetStandardNamesDB(), nullptr);
    EXPECT_FALSE(OVDatabaseIsSearching());
    CNameDatabase db;
    EXPECT_NE(AttachStandardNamesDB(&db), 0);
}

namespace {

// A main window with its database started, as at start-up, on the virtual
// clock.
class MainWindowDatabase : public testing::Test {
  protected:
    void SetUp() override {
        OVEventUseVirtualClock(true);
        Rect bounds = {0, 0, 100, 100};
        ASSERT_EQ(CreateNewWindow(kDocumentWindowClass, 0, &bounds, &window), noErr);
        gMainWindow.window = window;
        ASSERT_EQ(StartDatabase(), noErr);
    }
    void TearDown() override {
        DisposeStandardNamesDB();  // waits for a loader
        gMainWindow.window = nullptr;
        DisposeWindow(window);
        OVEventUseVirtualClock(false);
    }
    WindowRef window = nullptr;
};

// The database of the main window: attached at start-up, found through the
// window, and disposed before its load timer fires without that timer ever
// reaching the freed database.
TEST_F(MainWindowDatabase, StartAndDisposeBeforeTheLoad) {
    CNameDatabase* database = GetStandardNamesDB();
    ASSERT_NE(database, nullptr);
    EXPECT_FALSE(OVDatabaseIsSearching());
    DisposeStandardNamesDB();
    EXPECT_EQ(GetStandardNamesDB(), nullptr);
    OVRunEventLoopUntilIdle(5.0);  // the load timer was removed with the database
}

// Choosing another database folder: the old database goes, a new one is
// attached and loads from the folder, or stays empty when the folder holds
// no index (no dialog asks for another).
TEST_F(MainWindowDatabase, ChoosingAnotherFolderReplacesTheDatabase) {
    TempFolder empty;
    EXPECT_NE(ReplaceStandardNamesDB(empty.path), 0);
    ASSERT_NE(GetStandardNamesDB(), nullptr) << "attached, not loaded";
    EXPECT_FALSE(OVDatabaseIsSearching());
    EXPECT_EQ(ReplaceStandardNamesDB(StandardDatabaseFolder()), 0);
    ASSERT_NE(GetStandardNamesDB(), nullptr);
    DisposeStandardNamesDB();
    EXPECT_EQ(GetStandardNamesDB(), nullptr);
    OVRunEventLoopUntilIdle(5.0);
}

}  // namespace
