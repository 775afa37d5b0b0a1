// The data browser as its owners use it: items and containers, selection by
// clicks and keys with the notifications owners rely on, check boxes,
// sorting by the header, scrolling, help tags of cells, and the description
// loader.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/carbon/controls/DataBrowser.h"
#include "platform/carbon/events/OVEventHarness.h"
#include "platform/carbon/windows/MacWindows.h"
#include "platform/carbon/windows/MouseTracking.h"
#include "platform/carbon/windows/OVInput.h"

namespace {

constexpr DataBrowserPropertyID kName = 'Name';
constexpr DataBrowserPropertyID kShown = 'Show';

// The owner: a table of rows by item id; 100 and 200 are containers whose
// children (101, 102 / 201) are added when they open.
struct Owner {
  std::map<DataBrowserItemID, std::string> names;
  std::map<DataBrowserItemID, bool> shown;
  bool refuseChecks = false;
  std::vector<std::pair<DataBrowserItemID, DataBrowserItemNotification>> told;
};
// The callbacks here take no pointer of the owner's, so they reach it through this global. It is
// set before the browser exists and cleared only after the window is disposed, because disposal
// still sends notifications.
Owner* gOwner = nullptr;

// Serves both directions. With setValue the browser hands over a new value to store, otherwise it
// asks for one to show or for a trait of the item.
OSStatus ItemData(ControlRef browser, DataBrowserItemID item, DataBrowserPropertyID property,
                  DataBrowserItemDataRef data, Boolean setValue) {
  if (setValue) {
    // Refusing means returning an error before the stored value is touched, so a refused click
    // leaves `shown` as it was.
    if (property != kShown || gOwner->refuseChecks) return errDataBrowserPropertyNotSupported;
    ThemeButtonValue value = 0;
    GetDataBrowserItemDataButtonValue(data, &value);
    // Any value other than "on" is stored as false.
    gOwner->shown[item] = value == kThemeButtonOn;
    return noErr;
  }
  switch (property) {
    case kName: {
      // Indexing the map creates an empty name for an id it lacks, so a test can add rows without
      // naming them first.
      CFStringRef text = CFStringCreateWithCString(nullptr, gOwner->names[item].c_str(), kCFStringEncodingUTF8);
      SetDataBrowserItemDataText(data, text);
      // The Create call gave this function a reference of its own, which has to be dropped once
      // the text is handed over.
      CFRelease(text);
      return noErr;
    }
    case kShown: return SetDataBrowserItemDataButtonValue(data, gOwner->shown[item] ? kThemeButtonOn : kThemeButtonOff);
    // 100 and 200 leave no remainder and are containers; 101 leaves 1 and is a plain row.
    case kDataBrowserItemIsContainerProperty: return SetDataBrowserItemDataBooleanValue(data, item % 100 == 0);
    // Item 4 is the one row that clicks and keys must pass over.
    case kDataBrowserItemIsSelectableProperty: return SetDataBrowserItemDataBooleanValue(data, item != 4);
    default: (void)browser; return errDataBrowserPropertyNotSupported;
  }
}

// The name cells have their name as their tag (a string the owner makes and
// lets go of when told); the check boxes have none and want none of the
// embedder's; "water" has no tag of its own.
struct HelpCalls {
  // `supplied` counts every question about a cell, even one answered with no tag; `disposed`
  // counts only requests to let go.
  int supplied = 0, disposed = 0;
};
HelpCalls gHelp;

// Called in two roles, to supply a tag and later to dispose of it. The dispose request must be
// handled first, as it carries content to release and not a cell to describe.
void HelpContent(ControlRef, DataBrowserItemID item, DataBrowserPropertyID property, HMContentRequest request,
                 HMContentProvidedType* provided, HMHelpContentPtr content) {
  if (request == kHMDisposeContent) {
    ++gHelp.disposed;
    // The short and the long form share one string with one reference, so it is released once,
    // through the short form only.
    CFRelease(content->content[kHMMinimumContentIndex].tagCFString);
    return;
  }
  ++gHelp.supplied;
  // This answer also stops the search from going on to the pane around the browser, unlike the
  // plain "not provided" below.
  if (property == kShown) {
    *provided = kHMContentNotProvidedDontPropagate;
    return;
  }
  if (property != kName || gOwner->names[item] == "water") {
    *provided = kHMContentNotProvided;
    return;
  }
  CFStringRef text = CFStringCreateWithCString(nullptr, gOwner->names[item].c_str(), kCFStringEncodingUTF8);
  content->content[kHMMinimumContentIndex] = {kHMCFStringContent, text};
  content->content[kHMMaximumContentIndex] = {kHMCFStringContent, text};
  *provided = kHMContentProvided;
}

void Notification(ControlRef browser, DataBrowserItemID item, DataBrowserItemNotification message) {
  // Recorded before children are added, so the opening stands ahead of whatever the nested add
  // reports.
  gOwner->told.push_back({item, message});
  if (message == kDataBrowserContainerOpened) {
    std::vector<DataBrowserItemID> children = item == 100 ? std::vector<DataBrowserItemID>{101, 102}
                                                          : std::vector<DataBrowserItemID>{201};
    // This adds to the browser from inside its own notification, so the children are in place by
    // the time the call that opened the container returns.
    AddDataBrowserItems(browser, item, UInt32(children.size()), children.data(), kName);
  }
}

class DataBrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    OVEventLoopReset();
    gOwner = &owner_;
    Rect r = {100, 100, 400, 500};
    CreateNewWindow(kDocumentWindowClass, kWindowStandardHandlerAttribute, &r, &window_);
    ShowWindow(window_);
    // Top 10, then 18 for the header and 108 for the rows, gives a bottom of 136. The scrolling
    // tests depend on exactly six rows fitting.
    Rect b = {10, 10, 10 + 18 + 6 * 18, 310};  // header and six rows
    ASSERT_EQ(CreateDataBrowserControl(window_, &b, kDataBrowserListView, &browser_), noErr);
    DataBrowserCallbacks callbacks;
    InitDataBrowserCallbacks(&callbacks);
    callbacks.itemDataCallback = ItemData;
    callbacks.itemNotificationCallback = Notification;
    SetDataBrowserCallbacks(browser_, &callbacks);
    // Columns are appended in call order, so the check boxes take x 0 to 24 and the names begin at
    // 24. The click positions in the tests count on this.
    AddColumn(kShown, kDataBrowserCheckboxType, "", 24, 0);
    AddColumn(kName, kDataBrowserTextType, "Name", 200, kDataBrowserListViewSortableColumn);
    SetDataBrowserListViewDisclosureColumn(browser_, kName, true);
    // The first letters matter to the sorting and type-select tests: only "methanol" starts with
    // m, and "acetone" comes before "ammonia".
    owner_.names = {{1, "ethane"}, {2, "benzene"}, {3, "acetone"}, {4, "water"}, {5, "methanol"},
                    {6, "ammonia"}, {7, "butane"}, {100, "peptides"}, {101, "Gly"}, {102, "Ala"},
                    {200, "bases"}, {201, "adenine"}};
  }
  void TearDown() override {
    HMHideTag();
    OVEventUseVirtualClock(false);
    // Null when the test has disposed of the window itself.
    if (window_) DisposeWindow(window_);
    // Must come after the disposal above, whose removal notices are written through this pointer.
    gOwner = nullptr;
  }
  // Returns void because ASSERT_EQ can only be used in a function that returns nothing.
  void AddColumn(DataBrowserPropertyID property, DataBrowserPropertyType type, const char* title, UInt16 width,
                 DataBrowserPropertyFlags flags) {
    DataBrowserListViewColumnDesc d = {};
    d.propertyDesc = {property, type, flags};
    d.headerBtnDesc.minimumWidth = width;
    d.headerBtnDesc.titleString = CFStringCreateWithCString(nullptr, title, kCFStringEncodingUTF8);
    ASSERT_EQ(AddDataBrowserListViewColumn(browser_, &d, kDataBrowserListViewAppendColumn), noErr);
    CFRelease(d.headerBtnDesc.titleString);
  }
  // Adds at the top level; children come only from the owner's answer to an opening.
  void Add(std::vector<DataBrowserItemID> items) {
    ASSERT_EQ(AddDataBrowserItems(browser_, kDataBrowserNoItem, UInt32(items.size()), items.data(), 0), noErr);
  }
  // Looks into containers too, so children of an open one follow their parent: 100, 101, 102, 200.
  std::vector<DataBrowserItemID> Items(DataBrowserItemState state = kDataBrowserItemAnyState) {
    std::vector<DataBrowserItemID> items;
    GetDataBrowserItems(browser_, kDataBrowserNoItem, true, state, &items);
    return items;
  }
  std::vector<DataBrowserItemID> Selection() { return Items(kDataBrowserItemIsSelected); }
  // A person's click on the k-th visible row (0 from the top), in a column
  // at x pixels from the browser's left.
  void ClickRow(int k, UInt32 modifiers = 0, UInt32 clicks = 1, int x = 60) {
    // A Point is vertical first. Row 2 gives 10 + 18 + 36 + 9 = 73, the middle of a row that spans
    // 64 to 82. A k past the last row lands in the empty space below.
    Point p = {SInt16(10 + 18 + k * 18 + 9), SInt16(10 + x)};
    OVClickWindow(window_, p, modifiers, kEventMouseButtonPrimary, clicks);
  }
  // Keys known by their character, such as Home and End, are passed with code 0 and the character
  // second.
  void Key(UInt16 code, UInt16 ch = 0, UInt32 modifiers = 0) { OVPressKey(code, ch, modifiers); }
  // Counts over all items and since the record was last cleared, so tests clear `told` before the
  // step they measure.
  int Told(DataBrowserItemNotification message) {
    int n = 0;
    for (auto& t : owner_.told) n += t.second == message;
    return n;
  }
  Owner owner_;
  WindowRef window_ = nullptr;
  ControlRef browser_ = nullptr;
};

TEST_F(DataBrowserTest, ItemsAreAddedOnceRemovedWithTheirChildrenAndCounted) {
  Add({1, 2, 3});
  // Neither an id already in the list nor zero, which stands for "no item", may be added.
  DataBrowserItemID dup = 2, zero = 0;
  EXPECT_EQ(AddDataBrowserItems(browser_, kDataBrowserNoItem, 1, &dup, 0), errDataBrowserItemNotAdded);
  EXPECT_EQ(AddDataBrowserItems(browser_, kDataBrowserNoItem, 1, &zero, 0), errDataBrowserItemNotAdded);
  // Used as parent and as item at once; the error is about the parent, which is not in the list.
  DataBrowserItemID missing = 9;
  EXPECT_EQ(AddDataBrowserItems(browser_, missing, 1, &missing, 0), errDataBrowserItemNotFound);
  EXPECT_EQ(Items(), (std::vector<DataBrowserItemID>{1, 2, 3}));
  Add({100});
  ASSERT_EQ(OpenDataBrowserContainer(browser_, 100), noErr);  // the owner adds 101 and 102
  EXPECT_EQ(Items(), (std::vector<DataBrowserItemID>{1, 2, 3, 100, 101, 102}));
  UInt32 count = 0;
  // Without recursion only the top level counts: 1, 2, 3 and 100, not the two children.
  GetDataBrowserItemCount(browser_, kDataBrowserNoItem, false, kDataBrowserItemAnyState, &count);
  EXPECT_EQ(count, 4u);
  DataBrowserItemID child = 101;
  EXPECT_EQ(RemoveDataBrowserItems(browser_, kDataBrowserNoItem, 1, &child, 0), errDataBrowserItemNotFound)
      << "a child is removed from its own container";
  DataBrowserItemID container = 100;
  ASSERT_EQ(RemoveDataBrowserItems(browser_, kDataBrowserNoItem, 1, &container, 0), noErr);
  EXPECT_EQ(Items(), (std::vector<DataBrowserItemID>{1, 2, 3}));
  EXPECT_EQ(Told(kDataBrowserItemRemoved), 3) << "the container and its two children";
  // A count of zero with no array means every item of the container, not none.
  ASSERT_EQ(RemoveDataBrowserItems(browser_, kDataBrowserNoItem, 0, nullptr, 0), noErr);
  EXPECT_TRUE(Items().empty());
}

// Owners keep their rows' records behind the item ids and free them when
// told of a removal: a browser disposed with its window tells of every
// item it still holds, children of open containers included.
TEST_F(DataBrowserTest, ADisposedBrowserTellsItsOwnerOfEveryItemItHeld) {
  Add({1, 2, 100});
  ASSERT_EQ(OpenDataBrowserContainer(browser_, 100), noErr);  // the owner adds 101 and 102
  // Drops the notices from adding and opening, leaving only what the disposal sends.
  owner_.told.clear();
  DisposeWindow(window_);
  // Keeps TearDown from disposing of the same window twice.
  window_ = nullptr;
  // A set, so the order in which the removals are told is left open.
  std::set<DataBrowserItemID> removed;
  for (auto& t : owner_.told)
    if (t.second == kDataBrowserItemRemoved) removed.insert(t.first);
  EXPECT_EQ(removed, (std::set<DataBrowserItemID>{1, 2, 100, 101, 102}));
}

// Clicks with their modifiers, in order, and the selection after each, with
// multiple selection and then with one row only.
TEST_F(DataBrowserTest, ClicksSelectAsAPersonExpects) {
  Add({1, 2, 3, 4, 5});
  struct Step {
    int row;
    UInt32 modifiers;
    std::vector<DataBrowserItemID> want;
  };
  // Each step starts from the selection the one before left. Shift reaches from the last plain
  // click: after row 1, Shift on row 4 spans items 2 to 5 and drops 4. A plain click on 4 itself
  // changes nothing, while one below the rows clears the selection.
  const Step multiple[] = {
      {0, 0, {1}},           {2, shiftKey, {1, 2, 3}}, {4, cmdKey, {1, 2, 3, 5}}, {1, cmdKey, {1, 3, 5}},
      {1, 0, {2}},           {4, shiftKey, {2, 3, 5}},  // 4 cannot be selected
      {3, 0, {2, 3, 5}},     {5, 0, {}},                // below the rows: nothing
  };
  for (const Step& s : multiple) {
    ClickRow(s.row, s.modifiers);
    EXPECT_EQ(Selection(), s.want) << "row " << s.row << " modifiers " << s.modifiers;
  }
  SetDataBrowserSelectionFlags(browser_, kDataBrowserSelectOnlyOne | kDataBrowserNeverEmptySelectionSet);
  // Shift and Command now act as plain clicks. Neither a click below the rows nor a Command-click
  // on the chosen row may empty the selection, so item 5 stays for the last three steps.
  const Step single[] = {{0, 0, {1}}, {2, shiftKey, {3}}, {4, cmdKey, {5}}, {5, 0, {5}}, {4, cmdKey, {5}}};
  for (const Step& s : single) {
    ClickRow(s.row, s.modifiers);
    EXPECT_EQ(Selection(), s.want) << "one only: row " << s.row << " modifiers " << s.modifiers;
  }
}

TEST_F(DataBrowserTest, OwnersAreToldOfSelectionChangesAndDoubleClicks) {
  Add({1, 2, 3});
  // Gives the double click below a row to deselect.
  ClickRow(0);
  owner_.told.clear();
  ClickRow(1, 0, 2);
  // The order is part of the check: the old row goes, the new one comes, the set as a whole is
  // reported with no item, and the double click is last, when the selection has settled.
  const std::vector<std::pair<DataBrowserItemID, DataBrowserItemNotification>> want = {
      {1, kDataBrowserItemDeselected}, {2, kDataBrowserItemSelected},
      {kDataBrowserNoItem, kDataBrowserSelectionSetChanged}, {2, kDataBrowserItemDoubleClicked}};
  EXPECT_EQ(owner_.told, want);
  owner_.told.clear();
  ClickRow(1);
  EXPECT_TRUE(owner_.told.empty()) << "a click on the only selected row changes nothing";
  DataBrowserItemID three = 3;
  // Adding keeps row 2 chosen and reports the change to the set once, not once per row.
  SetDataBrowserSelectedItems(browser_, 1, &three, kDataBrowserItemsAdd);
  EXPECT_EQ(Selection(), (std::vector<DataBrowserItemID>{2, 3}));
  EXPECT_EQ(Told(kDataBrowserSelectionSetChanged), 1);
}

TEST_F(DataBrowserTest, KeysMoveExtendAndTypeSelect) {
  Add({1, 2, 3, 4, 5, 6, 7});
  // Key presses reach the browser only while it has the focus.
  SetKeyboardFocus(window_, browser_, kControlFocusNextPart);
  Key(kOVKeyCodeDownArrow);
  EXPECT_EQ(Selection(), (std::vector<DataBrowserItemID>{1})) << "Down with nothing chosen picks the first row";
  Key(kOVKeyCodeDownArrow);
  Key(kOVKeyCodeDownArrow, 0, shiftKey);
  Key(kOVKeyCodeDownArrow, 0, shiftKey);
  EXPECT_EQ(Selection(), (std::vector<DataBrowserItemID>{2, 3, 5})) << "Shift extends; 4 is stepped over";
  Key(0, 4);  // End
  EXPECT_EQ(Selection(), (std::vector<DataBrowserItemID>{7}));
  UInt32 top = 0;
  // Seven rows are 126 pixels high and 108 show, so the end of the list is at 18.
  GetDataBrowserScrollPosition(browser_, &top, nullptr);
  EXPECT_EQ(top, 18u) << "the last row is revealed";
  Key(0, 1);  // Home
  EXPECT_EQ(Selection(), (std::vector<DataBrowserItemID>{1}));
  GetDataBrowserScrollPosition(browser_, &top, nullptr);
  EXPECT_EQ(top, 0u);
  Key(0, 'm');
  EXPECT_EQ(Selection(), (std::vector<DataBrowserItemID>{5})) << "typing picks the first name starting so";
  // The letter joins the m typed just before. Had it begun a new search, "benzene", item 2, would
  // have been picked.
  Key(0, 'B');
  EXPECT_EQ(Selection(), (std::vector<DataBrowserItemID>{5})) << "no name starts with \"mb\"";
  EXPECT_EQ(OVPressKey(kOVKeyCodeReturn, 13, 0), eventNotHandledErr) << "Return goes on to the dialog";
  // Where clicks toggle rows in and out, the arrows still move the choice.
  SetDataBrowserSelectionFlags(browser_, kDataBrowserCmdTogglesSelection);
  Key(kOVKeyCodeDownArrow);
  EXPECT_EQ(Selection(), (std::vector<DataBrowserItemID>{6})) << "Down moves, it does not add";
  Key(kOVKeyCodeDownArrow, 0, shiftKey);
  EXPECT_EQ(Selection(), (std::vector<DataBrowserItemID>{6, 7}));
}

TEST_F(DataBrowserTest, ContainersOpenByTriangleAndKeyAndCloseWithTheirChildren) {
  Add({100, 200});
  // Lands at x 32, which is 8 pixels into the name column.
  ClickRow(0, 0, 1, 4 + 24 + 4);  // the triangle at the left of the name column
  EXPECT_EQ(Items(), (std::vector<DataBrowserItemID>{100, 101, 102, 200}));
  DataBrowserItemState state = 0;
  GetDataBrowserItemState(browser_, 100, &state);
  EXPECT_TRUE(state & kDataBrowserContainerIsOpen);
  // Row 1 is now the first child, as the opened rows run 100, 101, 102, 200.
  ClickRow(1);  // Gly, a child
  EXPECT_EQ(Selection(), (std::vector<DataBrowserItemID>{101}));
  SetKeyboardFocus(window_, browser_, kControlFocusNextPart);
  // Two steps down lead from 101 past 102 to 200, which the right arrow then opens.
  Key(kOVKeyCodeDownArrow);
  Key(kOVKeyCodeDownArrow);
  Key(kOVKeyCodeRightArrow);  // on "bases"
  EXPECT_EQ(Items(), (std::vector<DataBrowserItemID>{100, 101, 102, 200, 201}));
  owner_.told.clear();
  ASSERT_EQ(CloseDataBrowserContainer(browser_, 100), noErr);
  // Closing removes 101 and 102 only; the other container stays open with its child.
  EXPECT_EQ(Items(), (std::vector<DataBrowserItemID>{100, 200, 201}));
  EXPECT_EQ(Told(kDataBrowserContainerClosed), 1);
  EXPECT_EQ(Told(kDataBrowserItemRemoved), 2);
}

TEST_F(DataBrowserTest, CheckBoxClicksAskTheOwnerWhoMayRefuse) {
  Add({1, 2});
  // At x 8 the click falls inside the 24 pixels of the check column. Row 1 holds item 2.
  ClickRow(1, 0, 1, 8);
  EXPECT_TRUE(owner_.shown[2]);
  EXPECT_TRUE(Selection().empty()) << "a check box click leaves the selection to the owner";
  ClickRow(1, 0, 1, 8);
  EXPECT_FALSE(owner_.shown[2]);
  // From here the owner answers the write with an error, so the click on item 1 must leave its
  // value off.
  owner_.refuseChecks = true;
  ClickRow(0, 0, 1, 8);
  EXPECT_FALSE(owner_.shown[1]);
}

TEST_F(DataBrowserTest, TheHeaderSortsBySortableColumnsBothWays) {
  Add({1, 2, 3, 5});
  // Halfway down the 18 pixel header and 40 pixels into the name column.
  Point header = {SInt16(10 + 9), SInt16(10 + 24 + 40)};
  OVClickWindow(window_, header, 0, kEventMouseButtonPrimary, 1);
  EXPECT_EQ(Items(), (std::vector<DataBrowserItemID>{3, 2, 1, 5}));  // acetone benzene ethane methanol
  OVClickWindow(window_, header, 0, kEventMouseButtonPrimary, 1);
  // A second click on the same header turns the order round.
  EXPECT_EQ(Items(), (std::vector<DataBrowserItemID>{5, 1, 2, 3}));
  EXPECT_EQ(Told(kDataBrowserContainerSorted), 2);
  Add({6});
  // In descending order "ammonia" falls between "benzene" and "acetone", so item 6 goes before 3.
  EXPECT_EQ(Items(), (std::vector<DataBrowserItemID>{5, 1, 2, 6, 3})) << "new items take their sorted place";
  Point checks = {SInt16(10 + 9), SInt16(10 + 8)};
  OVClickWindow(window_, checks, 0, kEventMouseButtonPrimary, 1);
  DataBrowserPropertyID property = 0;
  GetDataBrowserSortProperty(browser_, &property);
  EXPECT_EQ(property, kName) << "the check column is not sortable";
}

// A notch of the wheel moves a long list by three rows each way.
TEST_F(DataBrowserTest, ANotchOfTheWheelScrollsThreeRows) {
  std::vector<DataBrowserItemID> items;
  // Twenty rows with six showing leave 14 to scroll through, so the steps down never meet the end.
  for (DataBrowserItemID i = 1; i <= 20; ++i) items.push_back(i);
  Add(items);
  const Point middle = {SInt16(10 + 18 + 40), SInt16(60)};
  // `rowsDown` is the position after the step, counted from the top, not the distance moved. The
  // steps add up: 3, 6, back to 3, and then six rows up stop at 0.
  const struct {
    const char* name;
    SInt32 delta;
    UInt32 rowsDown;
  } steps[] = {
      {"a notch towards the user", -kWheelDeltaPerNotch, 3},
      {"another notch", -kWheelDeltaPerNotch, 6},
      {"a notch away", kWheelDeltaPerNotch, 3},
      {"two notches away stop at the top", 2 * kWheelDeltaPerNotch, 0},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    OVScrollWheel(window_, middle, kEventMouseWheelAxisY, step.delta, 0);
    UInt32 top = 0;
    GetDataBrowserScrollPosition(browser_, &top, nullptr);
    EXPECT_EQ(top, step.rowsDown * 18);
  }
}

TEST_F(DataBrowserTest, TheWheelAndTheScrollBarScrollByWholeRows) {
  Add({1, 2, 3, 4, 5, 6, 7, 8});
  owner_.names[8] = "propane";
  OVDataBrowserLayout l;
  ASSERT_TRUE(OVGetDataBrowserLayout(browser_, &l));
  // Eight rows need 144 pixels and only 108 are there. A bar of no width means there is none.
  EXPECT_GT(l.scrollBar.right, l.scrollBar.left) << "eight rows do not fit in six";
  EXPECT_EQ(l.visible.size(), 6u);
  Point middle = {SInt16(10 + 18 + 40), SInt16(60)};
  OVScrollWheel(window_, middle, kEventMouseWheelAxisY, -1, 0);  // towards the user: down, one unit
  UInt32 top = 0;
  GetDataBrowserScrollPosition(browser_, &top, nullptr);
  EXPECT_EQ(top, 18u) << "one row a unit";
  // Three rows on from row 1 would be 4, but with eight rows and six showing the furthest is 2, or
  // 36 pixels.
  OVScrollWheel(window_, middle, kEventMouseWheelAxisY, -kWheelDeltaPerNotch, 0);  // a notch
  GetDataBrowserScrollPosition(browser_, &top, nullptr);
  EXPECT_EQ(top, 2u * 18) << "three rows a notch, as far as the last row";
  // The layout is a snapshot, so it is fetched again after scrolling.
  ASSERT_TRUE(OVGetDataBrowserLayout(browser_, &l));
  EXPECT_EQ(l.visible.front().item, 3u);
  EXPECT_EQ(l.visible.back().item, 8u);
  Point upArrow = {SInt16(l.scrollBar.top + 4), SInt16(l.scrollBar.left + 4)};
  OVClickWindow(window_, upArrow, 0, kEventMouseButtonPrimary, 1);
  GetDataBrowserScrollPosition(browser_, &top, nullptr);
  EXPECT_EQ(top, 18u);
  RevealDataBrowserItem(browser_, 1, kName, 0);
  GetDataBrowserScrollPosition(browser_, &top, nullptr);
  EXPECT_EQ(top, 0u);
  DataBrowserItemID last[] = {7, 8};
  // Back to six rows, exactly what fits, so the bar must go.
  RemoveDataBrowserItems(browser_, kDataBrowserNoItem, 2, last, 0);
  ASSERT_TRUE(OVGetDataBrowserLayout(browser_, &l));
  EXPECT_EQ(l.scrollBar.right, l.scrollBar.left) << "six rows fit: no scroll bar";
}

}  // namespace

// A cell the pointer rests on shows the tag its owner supplies, asked once
// the pointer stops and let go of once copied; a cell without one shows the
// tag of what holds the table, unless its owner says no tag at all.
TEST_F(DataBrowserTest, ACellAtRestShowsTheTagItsOwnerSupplies) {
  // As large as the window's content, so the pane lies behind every point tried and its tag is the
  // fallback.
  Rect paneBounds = {0, 0, 300, 400};
  ControlRef pane = nullptr;
  CreateUserPaneControl(window_, &paneBounds, 0, &pane);
  EmbedControl(browser_, pane);
  HMHelpContentRec paneTag = {kMacHelpVersion, {0, 0, 0, 0}, kHMDefaultSide,
                              {{kHMCFStringContent, CFSTR("Molecules")}, {kHMCFStringContent, CFSTR("Molecules")}}};
  ASSERT_EQ(HMSetControlHelpContent(pane, &paneTag), noErr);
  // Setting callbacks replaces the whole record, so the data and notification callbacks are filled
  // in again beside the help one.
  DataBrowserCallbacks callbacks;
  InitDataBrowserCallbacks(&callbacks);
  callbacks.itemDataCallback = ItemData;
  callbacks.itemNotificationCallback = Notification;
  callbacks.itemHelpContentCallback = NewDataBrowserItemHelpContentUPP(HelpContent);
  SetDataBrowserCallbacks(browser_, &callbacks);
  Add({1, 2, 3, 4});
  // A global that outlives a single test, so the counts are zeroed here.
  gHelp = {};
  // Time now moves only when the test advances it, so no real waiting is needed; TearDown turns
  // this off again.
  OVEventUseVirtualClock(true);
  Duration delay = 0;
  HMGetTagDelay(&delay);

  struct Case {
    const char* where;
    int row, x;
    const char* tag;  // null: none
  };
  const Case cases[] = {
      {"a name", 1, 60, "benzene"},
      {"another row's name", 2, 120, "acetone"},
      {"a name without a tag of its own", 3, 60, "Molecules"},
      {"a check box", 0, 10, nullptr},
      {"below the rows", 5, 60, "Molecules"},
  };
  SInt16 jiggle = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    // The extra 0 or 1 pixel alternates between cases and stays within the 18 pixel row.
    const Point p = {SInt16(10 + 18 + c.row * 18 + 9 + (jiggle++ % 2)), SInt16(10 + c.x)};
    OVMoveMouse(window_, p, 0);
    // Twice the tag delay, so the pointer has surely rested long enough.
    OVEventAdvanceClock(2 * delay * kEventDurationMillisecond);
    // Lets the loop run what the advanced clock has made due.
    OVRunEventLoopIterations(2);
    if (c.tag) {
      ASSERT_NE(OVHelpTagWindow(), nullptr);
      EXPECT_EQ(OVHelpTagText(), c.tag);
    } else {
      EXPECT_EQ(OVHelpTagWindow(), nullptr);
    }
  }
  // Two names, "water" and the check box; the empty space below the rows is no cell and is not
  // asked about.
  EXPECT_EQ(gHelp.supplied, 4) << "asked for the cells only";
  // Only "benzene" and "acetone" handed over a string, so only they are let go of.
  EXPECT_EQ(gHelp.disposed, 2) << "told for what it supplied";
}
