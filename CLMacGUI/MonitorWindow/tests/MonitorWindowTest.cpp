// The monitor window on a monitor database: rows of lists, molecules and
// steps as a tree, the header's count of running molecules, updates when the
// monitor says the database changed, and nothing done while it is closed.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "CLMacGUI/MonitorWindow/MonitorWindow.h"
#include "CLMacGUI/jobs/tests/support/JobsSandbox.h"
#include "CLMacGUI/shell/DocWindows.h"
#include "CLMacGUI/shell/WindowHelpers.h"
#include "CLMacGUI/model/tests/support/PreferencesSandbox.h"
#include "platform/carbon/controls/DataBrowser.h"
#include "platform/carbon/events/OVEventHarness.h"
#include "platform/carbon/windows/OVInput.h"
#include "platform/cf/CFBundle.h"

namespace {

// A database line: the list's key part, the level numbers and the fields.
std::string line(const char* levels, const std::string& fields) {
    return std::string("ORVANTA1797248287             000062D2     ") + levels + fields + "\n";
}

class MonitorWindowTest : public testing::Test {
  protected:
    void SetUp() override {
        OVSetMainBundlePath(OV_BUNDLE_DIR);
        // As at start-up: a closed window frees its document.
        EventTypeSpec closed = {kEventClassWindow, kEventWindowClosed};
        ASSERT_EQ(InstallApplicationEventHandler(WindowFreeWindow, 1, &closed, nullptr, &closeHandler), noErr);
    }
    void TearDown() override {
        if (WindowRef w = IsMonitorVisible()) DisposeDocumentWindow(w);
        RemoveEventHandler(closeHandler);
        OVEventLoopReset();
    }
    EventHandlerRef closeHandler = nullptr;
    void writeDatabase(const std::string& text) {
        std::ofstream(sandbox.privateFolder() / "ORVANTA_Monitor_DB") << text;
    }
    ControlRef list() const { return GetControlByRefID(IsMonitorVisible(), kMonitorList); }
    std::string header() const { return OVControlText(GetControlByRefID(IsMonitorVisible(), kMonitorHeader)); }
    std::vector<DataBrowserItemID> rows() const {
        std::vector<DataBrowserItemID> items;
        GetDataBrowserItems(list(), kDataBrowserNoItem, true, kDataBrowserItemAnyState, &items);
        return items;
    }
    std::string cell(DataBrowserItemID item, DataBrowserPropertyID column) const {
        std::string text;
        OVDataBrowserCellText(list(), item, column, &text);
        return text;
    }

    JobsSandbox sandbox{"ov-monitor-window"};
};

TEST_F(MonitorWindowTest, RowsFollowTheDatabase) {
    writeDatabase(line("0000.0000.0000.0000", "DESC=\"/w/Pair.olst\"JSTAT=\"In Progress\"WSTART=\"100~0\"") +
                  line("0001.0000.0000.0000", "DESC=\"/w/water.omol\"JSTAT=\"In Progress\"WSTART=\"100~0\"") +
                  line("0001.0001.0000.0000", "DESC=\"RunAbinitio\"JSTAT=\"In Progress\"WSTART=\"100~0\"") +
                  line("0002.0000.0000.0000", "DESC=\"/w/ammonia.omol\"JSTAT=\"In Progress\"WSTART=\"100~0\""));
    ASSERT_EQ(ShowMonitor(), noErr);
    ASSERT_NE(IsMonitorVisible(), nullptr);
    // The list is open at once; its molecules' steps wait for their triangles.
    std::vector<DataBrowserItemID> shown = rows();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(cell(shown[0], 'Desc'), "/w/Pair") << "documents without their extensions";
    EXPECT_EQ(cell(shown[1], 'Desc'), "/w/water");
    EXPECT_EQ(cell(shown[1], 'Stat'), "In Progress");
    EXPECT_EQ(cell(shown[2], 'Desc'), "/w/ammonia");
    ASSERT_EQ(OpenDataBrowserContainer(list(), shown[1]), noErr);
    shown = rows();
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(cell(shown[2], 'Desc'), "RunAbinitio");
    OVRunEventLoopIterations(3);  // the timer counts the running molecules
    EXPECT_EQ(header().rfind("2 tasks running on \"", 0), 0u) << header();

    // The monitor's news: the water is done, the ammonia gone from the database.
    writeDatabase(line("0000.0000.0000.0000", "DESC=\"/w/Pair.olst\"JSTAT=\"In Progress\"WSTART=\"100~0\"") +
                  line("0001.0000.0000.0000",
                       "DESC=\"/w/water.omol\"JSTAT=\"Completed\"WSTART=\"100~0\"WEND=\"103~500000\"") +
                  line("0001.0001.0000.0000",
                       "DESC=\"RunAbinitio\"JSTAT=\"Completed\"WSTART=\"100~0\"WEND=\"103~0\""));
    EXPECT_EQ(DoMonXaction(MonitorGetBlock, "", 0), 0);
    shown = rows();
    ASSERT_EQ(shown.size(), 3u) << "the opened molecule stays open";
    EXPECT_EQ(cell(shown[1], 'Stat'), "Completed");
    EXPECT_EQ(cell(shown[1], 'Time'), "03.50/00.00");
    EXPECT_EQ(header().rfind("0 tasks running", 0), 0u) << header();

    // Closed, the window's news are not taken.
    OVClickCloseBox(IsMonitorVisible());
    EXPECT_EQ(IsMonitorVisible(), nullptr);
    EXPECT_EQ(MonitorWindowRecords(), nullptr);
    EXPECT_EQ(DoMonXaction(MonitorGetBlock, "", 0), 0);
}

TEST_F(MonitorWindowTest, EmptyDatabaseAndOneRunningMolecule) {
    ASSERT_EQ(ShowMonitor(), noErr);
    EXPECT_TRUE(rows().empty());
    EXPECT_EQ(header(), "No jobs running");
    WindowRef first = IsMonitorVisible();
    // Resized, the rows follow the window.
    ASSERT_EQ(OVResizeWindow(first, 800, 400), noErr);
    Rect rows;
    GetControlBounds(list(), &rows);
    EXPECT_EQ(rows.right, 800);
    EXPECT_EQ(rows.bottom, 400);
    ASSERT_EQ(ShowMonitor(), noErr);
    EXPECT_EQ(IsMonitorVisible(), first) << "one monitor window";
    MonitorDoc records = {};
    records.runningTasks = 1;
    MonitorRec one = {};
    records.head = &one;
    EXPECT_EQ(MonitorHeaderText(&records, "host", "cpu"), "1 task running on \"host\" (cpu)");
}

TEST(MonitorContextMenu, WhatARowOffers) {
    MonitorRec list = {}, water = {}, step = {}, ammonia = {};
    std::strcpy(list.description, "/w/Pair");
    std::strcpy(list.status, "In Progress");
    std::strcpy(water.description, "/w/water");
    std::strcpy(water.status, "In Progress");
    std::strcpy(step.description, "RunAbinitio");
    std::strcpy(ammonia.description, "/w/ammonia");
    std::strcpy(ammonia.status, "Pending");
    water.level = 1, step.level = 2, ammonia.level = 1;
    water.previous = &list, step.previous = &water, ammonia.previous = &step;
    // A step's row stops its molecule or the whole list.
    std::vector<MonitorContextItem> items = MonitorContextItems(MonitorContextFor(&step));
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].text, "Stop Molecule \"/w/water\"");
    EXPECT_EQ(items[1].text, "Stop List \"/w/Pair\"");
    // The pending molecule's row finds the running one before it.
    EXPECT_EQ(MonitorContextFor(&ammonia).molecule, &water);
    // A pending list can only be started.
    std::strcpy(list.status, "Pending");
    items = MonitorContextItems(MonitorContextFor(&list));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].text, "Start List \"/w/Pair\"");
    EXPECT_EQ(items[0].command, UInt32('StaL'));
    EXPECT_TRUE(MonitorContextItems(MonitorContextFor(nullptr)).empty());
}

}  // namespace
